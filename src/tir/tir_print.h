// The text form of a TirModule: one line per function header, block label,
// instruction and terminator. A dump for inspecting what lowering produced;
// the compilation itself never writes it.
#pragma once

#include "support/bytebuf.h"
#include "support/intern.h"
#include "tir/tir.h"

namespace tesk {

// Appends the text of every function of the module to `out`. Reads the module
// and the interner only.
void tir_print_module(const TirModule* m, const Interner* in, ByteBuf* out);

// Appends a double-quoted copy of `text` with \\, \", \n and \t escaped.
void tir_append_quoted(ByteBuf* out, std::string_view text);

}  // namespace tesk
