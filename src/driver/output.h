// The last step of a compilation: the assembly text goes to standard output,
// or to OUT.s, which /usr/bin/as turns into an object and /usr/bin/ld into a
// static executable.
#pragma once

#include <string_view>

#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

// What a file that an output must not be written over is to the
// compilation; the refusal says it.
enum class InputKind : u32 {
    Source,    // a module
    Manifest,  // the manifest of a package of the graph
    LockFile,  // the lock file that --locked reads or --lock writes
    Comptime,  // a file that a compile-time block read
};

// The files that an output must not be written over, in the order they were
// added; a path may occur more than once.
class InputFiles {
public:
    InputFiles() = default;
    InputFiles(const InputFiles&) = delete;
    InputFiles& operator=(const InputFiles&) = delete;

    void add(std::string_view path, InputKind kind);
    u64 count() const { return kind_.len(); }
    // Row i's path, a 0 byte after it. Valid until the next add.
    const char* path(u64 i) const;
    InputKind kind(u64 i) const { return static_cast<InputKind>(kind_.get(i)); }

private:
    ByteBuf paths_;  // every path followed by a 0 byte
    VecU32 start_;
    VecU32 kind_;
};

// Refuses an output path that would write over a file of the list: when
// OUT.s, OUT.o (outside object mode) or OUT is the same file as one of them,
// or leads to a file of the list that does not exist yet (by its directory
// and name, after following symbolic links), writes "error: output path 'P'
// is " and what the file is (for a module "a source file of the
// compilation") for the first such P and gives status 2. An OUT without a
// file name ("" or a name ending in "/") is refused the same way with
// "error: output path 'OUT' has no file name". 0 otherwise.
int check_output_paths(std::string_view out_path, bool object_mode, const InputFiles* inputs);

// Refuses a lock file that --lock would write over a file of the list, as
// check_output_paths does, with "error: lock path 'P' is ..."; 0 otherwise.
int check_lock_path(std::string_view lock_path, const InputFiles* inputs);

// Without an output path the text goes to standard output (status 0, or 2
// when the write fails). With one, OUT.s is written (mode 755; failure 2),
// assembled into OUT (object mode) or OUT.o (failure 7) and, outside object
// mode, linked into OUT (failure 8). Every file made stays on disk. A name
// that begins with "-" or "@" reaches the assembler and the linker behind
// "./", as a file name, never as an option or a file of further arguments.
int emit_output(std::string_view asm_text, bool has_output, std::string_view out_path,
                bool object_mode);
// The same with the text given as consecutive parts.
int emit_output_parts(const std::string_view* parts, u64 count, bool has_output, std::string_view out_path,
                      bool object_mode);

}  // namespace tesk
