// Name tables of registers and intrinsics shared by the checker, lowering
// and code generation: the caller-saved registers in their 64-, 32-, 16- and
// low 8-bit names, the callee-saved registers, the memory-mapped I/O builtins
// by width, and the number N of an inline-assembly call "asm$N".
#pragma once

#include "support/intern.h"

namespace tesk {

// The id's text equals the n bytes at p (an unknown id has the empty text).
bool core_name_equals(const Interner* in, SymbolId name, const void* p, u64 n);
// 0-based position of the first '|'-separated word of the list equal to the
// id's text, kNoId when none.
u32 core_word_index(const Interner* in, SymbolId name, const char* list, u64 list_len);
// The interned 64-bit name of a caller-saved register written in any width
// ("r8b" -> "r8", "eax" -> "rax"), else kNoId.
SymbolId asm_register_alias(Interner* in, SymbolId name);
// rbx, rbp, rsp and r12 to r15 in any width.
bool asm_is_callee_saved(const Interner* in, SymbolId name);
// 0 to 3 for "__mmio_read8" to "__mmio_read64", else kNoId.
u32 mmio_read_width(const Interner* in, SymbolId name);
// 0 to 3 for "__mmio_write8" to "__mmio_write64", else kNoId.
u32 mmio_write_width(const Interner* in, SymbolId name);
// N for "asm$" followed by one or more decimal digits, else kNoId.
u32 asm_block_index(const Interner* in, SymbolId name);

}  // namespace tesk
