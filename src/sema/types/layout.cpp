// Size, alignment and System V eightbyte classes of types.
#include "sema/types/types.h"

namespace tesk {

// Size of a type that is not an array; arrays are handled by tt_size_checked.
static u64 scalar_size(const TypeTable* t, TypeId id) {
    switch (tt_kind(t, id)) {
        case kTyI8: case kTyU8: case kTyBool: return 1;
        case kTyI16: case kTyU16: return 2;
        case kTyI32: case kTyU32: case kTyF32: return 4;
        case kTyI64: case kTyU64: case kTyUsize: case kTyIsize: case kTyF64: return 8;
        case kTyPtr: case kTyFn: return 8;
        case kTyStruct: return tt_struct_size(t, tt_a(t, id));
        default: return 0;  // void, the error type
    }
}

// The size of an array is element size x length, level by level from the
// innermost array out, and it has no layout as soon as one level does not fit.
// Walking from the outside in, a length of 0 makes every outer level 0, so
// only the lengths inside the innermost zero length have to fit together with
// the element size.
bool tt_size_checked(const TypeTable* t, TypeId id, u64* out) {
    u64 product = 1;
    bool product_overflow = false;
    bool zero_length = false;
    while (tt_kind(t, id) == kTyArray) {
        u64 len = tt_b(t, id);
        if (len == 0) {
            zero_length = true;
            product = 1;
            product_overflow = false;
        } else if (!product_overflow && __builtin_mul_overflow(product, len, &product)) {
            product_overflow = true;
        }
        id = tt_a(t, id);
    }
    u64 elem = scalar_size(t, id);
    if (elem == 0) {
        *out = 0;
        return true;
    }
    u64 size;
    if (product_overflow || __builtin_mul_overflow(elem, product, &size)) return false;
    *out = zero_length ? 0 : size;
    return true;
}

u64 tt_size_of(const TypeTable* t, TypeId id) {
    u64 size;
    return tt_size_checked(t, id, &size) ? size : ~0ull;
}

u64 tt_align_of(const TypeTable* t, TypeId id) {
    while (tt_kind(t, id) == kTyArray) id = tt_a(t, id);
    switch (tt_kind(t, id)) {
        case kTyStruct: return tt_struct_align(t, tt_a(t, id));
        case kTyVoid: case kTyError: return 1;
        default: {
            u64 size = scalar_size(t, id);
            return size == 0 ? 1 : size;
        }
    }
}

bool align_up_checked(u64 value, u64 align, u64* out) {
    if (align == 0 || value % align == 0) {
        *out = value;
        return true;
    }
    return !__builtin_add_overflow(value, align - value % align, out);
}

u64 align_up(u64 value, u64 align) {
    u64 r;
    if (!align_up_checked(value, align, &r)) panic("integer overflow in 'align_up'", value, align);
    return r;
}

bool tt_is_aggregate(const TypeTable* t, TypeId id) {
    u32 k = tt_kind(t, id);
    return k == kTyArray || k == kTyStruct;
}

u32 abi_eightbyte_count(const TypeTable* t, TypeId id) {
    u32 k = tt_kind(t, id);
    if (k == kTyVoid || k == kTyError) return 0;
    if (!tt_is_aggregate(t, id)) return 1;
    u64 size = tt_size_of(t, id);
    if (size == 0) return 0;
    if (size <= 16) return static_cast<u32>((size + 7) / 8);
    return kEbMemory;
}

static u32 merge_class(u32 so_far, u32 scalar) {
    if (so_far == kEbNone) return scalar;
    if (so_far == kEbSse && scalar == kEbSse) return kEbSse;
    return kEbInteger;
}

static u64 sat_add(u64 x, u64 y) {
    u64 r;
    return __builtin_add_overflow(x, y, &r) ? ~0ull : r;
}

u32 abi_classify(const TypeTable* t, TypeId id, u64 offset, u32 i, u32 so_far) {
    u32 k = tt_kind(t, id);
    if (k == kTyStruct) {
        u32 s = tt_a(t, id);
        u64 first = tt_struct_first_field(t, s);
        u64 count = tt_struct_field_count(t, s);
        for (u64 f = first; f < first + count; ++f) {
            so_far = abi_classify(t, tt_field_type(t, static_cast<u32>(f)),
                                  sat_add(offset, tt_field_offset(t, static_cast<u32>(f))), i, so_far);
        }
        return so_far;
    }
    if (k == kTyArray) {
        TypeId elem = tt_a(t, id);
        u64 elem_size = tt_size_of(t, elem);
        u64 len = tt_b(t, id);
        // Elements of size 0 all lie at the same offset and merge to the same
        // class, so one of them stands for all.
        if (elem_size == 0 && len > 0) len = 1;
        for (u64 j = 0; j < len; ++j) {
            u64 step;
            u64 at = __builtin_mul_overflow(j, elem_size, &step) ? ~0ull : sat_add(offset, step);
            if (at >= 16) break;
            so_far = abi_classify(t, elem, at, i, so_far);
        }
        return so_far;
    }
    u32 cls = (k == kTyF32 || k == kTyF64) ? kEbSse : kEbInteger;
    u64 size = tt_size_of(t, id);
    if (size == 0) size = 1;
    u64 last = sat_add(offset, size - 1);
    if (offset / 8 <= i && i <= last / 8) return merge_class(so_far, cls);
    return so_far;
}

bool abi_eightbyte_is_sse(const TypeTable* t, TypeId id, u32 i) {
    u32 k = tt_kind(t, id);
    if (k == kTyF32 || k == kTyF64) return true;
    if (!tt_is_aggregate(t, id)) return false;
    return abi_classify(t, id, 0, i, kEbNone) == kEbSse;
}

bool abi_is_large_aggregate(const TypeTable* t, TypeId id) {
    return tt_is_aggregate(t, id) && tt_size_of(t, id) > 8;
}

}  // namespace tesk
