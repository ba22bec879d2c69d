// Kind predicates, structural equality, compatibility, the shape of `str`
// and the source-form text of types.
#include "sema/types/types.h"

#include "sema/types/feature_hooks.h"
#include "sema/types/table_util.h"

namespace tesk {

// Compares and prints types by reading their table rows, where the meaning of the a and b columns
// depends on the kind: a is the pointee, element, function result or struct index, and b is the
// array length or, on a pointer, 1 for `mut`. tt_compatible is the widest test; it tries the
// error, `str` and gc rules before falling back on tt_equal. The integer test relies on the
// numbering of kinds, with all integer kinds at or below kTyIsize and bool and the floats above
// it.
bool tt_is_integer(const TypeTable* t, TypeId id) { return tt_kind(t, id) <= kTyIsize; }

bool tt_is_signed(const TypeTable* t, TypeId id) {
    u32 k = tt_kind(t, id);
    return k == kTyI8 || k == kTyI16 || k == kTyI32 || k == kTyI64 || k == kTyIsize;
}

bool tt_is_pointer(const TypeTable* t, TypeId id) { return tt_kind(t, id) == kTyPtr; }

// A nonzero width does not imply tt_is_integer: bool, pointers and functions have one too. Floats,
// structs, arrays and void give 0.
u32 tt_int_bits(const TypeTable* t, TypeId id) {
    switch (tt_kind(t, id)) {
        case kTyI8: case kTyU8: case kTyBool: return 8;
        case kTyI16: case kTyU16: return 16;
        case kTyI32: case kTyU32: return 32;
        case kTyI64: case kTyU64: case kTyUsize: case kTyIsize: case kTyPtr: case kTyFn: return 64;
        default: return 0;
    }
}

bool tt_equal(const TypeTable* t, TypeId x, TypeId y) {
    // Pointer and array chains are followed in a loop; only the parameters
    // and results of function types recurse.
    for (;;) {
        if (x == y) return true;
        u32 k = tt_kind(t, x);
        if (k != tt_kind(t, y)) return false;
        switch (k) {
            case kTyPtr:  // `*T` equals `*mut T`
                break;
            case kTyArray:
                if (tt_b(t, x) != tt_b(t, y)) return false;
                break;
            case kTyStruct:
                // Structs are equal by index alone, so two structs with identical fields remain
                // different types.
                return tt_a(t, x) == tt_a(t, y);
            case kTyFn: {
                u32 n = tt_fn_param_count(t, x);
                if (n != tt_fn_param_count(t, y)) return false;
                for (u32 j = 0; j < n; ++j) {
                    if (!tt_equal(t, tt_fn_param(t, x, j), tt_fn_param(t, y, j))) return false;
                }
                break;  // then compare the results
            }
            default:
                // The remaining kinds carry nothing more to compare, so equal kinds settle it.
                return true;
        }
        // Column a leads to the pointee, element or result. For [*u8; 4] against [*mut u8; 4], the
        // lengths match, the next round passes the pointers, and the last finds u8 on both sides:
        // equal.
        x = tt_a(t, x);
        y = tt_a(t, y);
    }
}

// Field names and the pointer's mutability play no part; only the count, types and offsets do. The
// count is tested first, so that row p + 1 is known to belong to this struct.
bool tt_struct_is_str_shaped(const TypeTable* t, u32 s) {
    if (tt_struct_field_count(t, s) != 2) return false;
    u32 p = tt_struct_first_field(t, s);
    u32 n = p + 1;
    TypeId pt = tt_field_type(t, p);
    return tt_kind(t, pt) == kTyPtr && tt_kind(t, tt_a(t, pt)) == kTyU8 && tt_field_offset(t, p) == 0 &&
           tt_kind(t, tt_field_type(t, n)) == kTyUsize && tt_field_offset(t, n) == 8;
}

bool tt_is_str(const TypeTable* t, TypeId id) {
    // Index 0 means `str` only once a struct has been declared.
    if (tt_struct_count(t) == 0 || tt_kind(t, id) != kTyStruct) return false;
    u32 s = tt_a(t, id);
    return s == 0 || tt_struct_is_str_shaped(t, s);
}

// Accepts struct 0 itself or one pointer to it, so `*str` passes and `**str` does not. Lookalike
// structs, which tt_is_str accepts, are refused.
bool tt_is_str_exact(const TypeTable* t, TypeId id) {
    if (tt_struct_count(t) == 0) return false;
    if (tt_kind(t, id) == kTyPtr) id = tt_a(t, id);
    return tt_kind(t, id) == kTyStruct && tt_a(t, id) == 0;
}

bool tt_str_compatible(const TypeTable* t, TypeId x, TypeId y) {
    if (tt_kind(t, x) != kTyStruct || tt_kind(t, y) != kTyStruct) return false;
    u32 sx = tt_a(t, x);
    u32 sy = tt_a(t, y);
    // One side must be struct 0 itself; two different lookalikes are not compatible with each
    // other. Identical structs return false here and are left to tt_equal.
    if (sx == sy || tt_struct_count(t) == 0) return false;
    return (sx == 0 && tt_struct_is_str_shaped(t, sy)) || (sy == 0 && tt_struct_is_str_shaped(t, sx));
}

bool tt_compatible(const TypeTable* t, TypeId value, TypeId expected) {
    // An error type fits everything, so one mistake does not set off further mismatches. Only the
    // outermost kind is looked at: a pointer to an error type still goes through the later tests.
    if (tt_kind(t, value) == kTyError || tt_kind(t, expected) == kTyError) return true;
    if (tt_str_compatible(t, value, expected)) return true;
    if (t->gc != nullptr && hook_gc_pointer_assignable(t->gc, t, value, expected)) return true;
    return tt_equal(t, value, expected);
}

void tt_render(const TypeTable* t, const Interner* in, ByteBuf* out, TypeId id) {
    while (tt_kind(t, id) == kTyPtr) {
        out->append(tt_b(t, id) == 1 ? std::string_view("*mut ") : std::string_view("*"));
        id = tt_a(t, id);
    }
    u32 k = tt_kind(t, id);
    switch (k) {
        case kTyArray:
            out->push('[');
            tt_render(t, in, out, tt_a(t, id));
            out->append("; ");
            out->append_u64(tt_b(t, id));
            out->push(']');
            return;
        case kTyStruct: {
            u32 s = tt_a(t, id);
            // An index outside the struct table falls through to `<error>` instead of reading a
            // name that does not exist.
            if (s >= tt_struct_count(t)) break;
            out->append(in->text(tt_struct_name(t, s)));
            return;
        }
        case kTyFn: {
            out->append("fn(");
            u32 n = tt_fn_param_count(t, id);
            for (u32 j = 0; j < n; ++j) {
                if (j > 0) out->append(", ");
                tt_render(t, in, out, tt_fn_param(t, id, j));
            }
            out->push(')');
            TypeId ret = tt_a(t, id);
            // A void result is left out, giving `fn(i32, *u8)`, whereas a bool result gives
            // `fn(i32, *u8) -> bool`.
            if (tt_kind(t, ret) != kTyVoid) {
                out->append(" -> ");
                tt_render(t, in, out, ret);
            }
            return;
        }
        case kTyVoid:
            out->append("()");
            return;
        default:
            if (k <= kTyF32) {
                out->append(primitive_text(k));
                return;
            }
            break;
    }
    out->append("<error>");
}

}  // namespace tesk
