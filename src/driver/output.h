// The last step of a compilation: the assembly text goes to standard output,
// or to OUT.s, which /usr/bin/as turns into an object and /usr/bin/ld into a
// static executable.
#pragma once

#include <string_view>

#include "driver/modules.h"
#include "support/rt.h"

namespace tesk {

// Refuses an output path that would write over a source: when OUT.s, OUT.o
// (outside object mode) or OUT is the same file as a module of the list,
// writes "error: output path 'P' is a source file of the compilation" for
// the first such P and gives status 2; 0 otherwise. Row 0 (the root) is
// compared only when it was read from a file.
int check_output_paths(std::string_view out_path, bool object_mode, const ModuleList* modules,
                       bool root_is_file);

// Without an output path the text goes to standard output (status 0, or 2
// when the write fails). With one, OUT.s is written (mode 755; failure 2),
// assembled into OUT (object mode) or OUT.o (failure 7) and, outside object
// mode, linked into OUT (failure 8). Every file made stays on disk.
int emit_output(std::string_view asm_text, bool has_output, std::string_view out_path,
                bool object_mode);
// The same with the text given as consecutive parts.
int emit_output_parts(const std::string_view* parts, u64 count, bool has_output, std::string_view out_path,
                      bool object_mode);

}  // namespace tesk
