// Helpers shared by the files of the types module.
#pragma once

#include <string_view>

#include "sema/types/types.h"
#include "support/name_stack.h"
#include "support/vec.h"

namespace tesk {

// The id that a row appended to a column of length len receives. Ids are
// u32 and 0xFFFFFFFF means "none", so a column stops one short of 2^32 rows
// (the compiler's overflow panic, status 101).
u32 next_id(u64 len);

// Appends to a column; a column that cannot grow ends the compilation, so
// that the columns of one table never differ in length.
void push_or_die(VecU32* v, u32 x);
void push_or_die(VecU64* v, u64 x);
void push_or_die(VecU8* v, u8 x);
void push_or_die(NameStack* v, u32 x);

// Adds one to the table's own error count.
void tt_count_error(TypeTable* t);

// The primitive name of kind 0 to 12 ("i8" ... "f32"); empty for other kinds.
std::string_view primitive_text(u32 kind);

}  // namespace tesk
