// Name tables of registers and intrinsics shared with lowering and code
// generation: caller-saved register names in every width, the memory-mapped
// I/O builtins by width, and the number of an inline-assembly call.
#pragma once

#include "support/intern.h"

namespace tesk {

// The interned 64-bit name of a caller-saved register (rax, rcx, rdx, rsi,
// rdi, r8 to r11) written in any width, else kNoId.
SymbolId asm_register_alias(Interner* in, SymbolId name);
// 0 to 3 for "__mmio_read8" to "__mmio_read64", else kNoId.
u32 mmio_read_width(const Interner* in, SymbolId name);
// 0 to 3 for "__mmio_write8" to "__mmio_write64", else kNoId.
u32 mmio_write_width(const Interner* in, SymbolId name);
// N for "asm$" followed by decimal digits only, else kNoId.
u32 asm_block_index(const Interner* in, SymbolId name);

}  // namespace tesk
