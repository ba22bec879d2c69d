/*
 * Gives table columns checked row ids and appends that either succeed or end the process with
 * status 2, so callers need no failure path of their own.
 */
#include "sema/types/table_util.h"

#include "support/files.h"

namespace tesk {

u32 next_id(u64 len) {
    // The last id given out is 0xFFFFFFFE.
    if (len >= kNoId) panic("integer overflow in type table row index", len, kNoId);
    return static_cast<u32>(len);
}

[[noreturn]] static void out_of_memory() {
    write_all(2, "error: out of memory\n");
    proc_exit(2);
}

void push_or_die(VecU32* v, u32 x) {
    if (!v->push(x)) out_of_memory();
}

void push_or_die(VecU64* v, u64 x) {
    if (!v->push(x)) out_of_memory();
}

void push_or_die(VecU8* v, u8 x) {
    if (!v->push(x)) out_of_memory();
}

void push_or_die(NameStack* v, u32 x) {
    if (!v->push(x)) out_of_memory();
}

}  // namespace tesk
