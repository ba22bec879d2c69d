// Name tables of registers and intrinsics shared by the checker, lowering
// and code generation: the caller-saved registers in their 64-, 32-, 16- and
// low 8-bit names, the callee-saved registers, the memory-mapped I/O builtins
// by width, and the number N of an inline-assembly call "asm$N".
//
// asm_register_alias, mmio_read_width, mmio_write_width and asm_block_index
// are defined with the checker (sema/check/core_names.h), which needed them
// first; this module adds the word search and the callee-saved table.
#pragma once

#include "sema/check/core_names.h"
#include "support/intern.h"

namespace tesk {

// The id's text equals the n bytes at p (an unknown id has the empty text).
bool core_name_equals(const Interner* in, SymbolId name, const void* p, u64 n);
// 0-based position of the first '|'-separated word of the list equal to the
// id's text, kNoId when none.
u32 core_word_index(const Interner* in, SymbolId name, const char* list, u64 list_len);
// rbx, rbp, rsp and r12 to r15 in any width.
bool asm_is_callee_saved(const Interner* in, SymbolId name);

}  // namespace tesk
