// Size, alignment and System V eightbyte classes of types.
#include "sema/types/table_util.h"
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

namespace {

// One aggregate whose members abi_classify has yet to visit: the next field
// row (a struct) or element index (an array), and where it stops.
struct ClassifyFrame {
    TypeId id;
    u64 offset;
    u64 next;
    u64 end;
};

// The frames of a walk: a few inline, the rest in a column of four words per
// frame, so that a type nested however deep (structs holding structs by
// value, declared one by one) does not deepen the native stack.
class ClassifyStack {
public:
    bool empty() const { return len_ == 0; }
    ClassifyFrame top() const {
        if (len_ <= kInline) return inline_[len_ - 1];
        u64 w = 4 * (len_ - 1 - kInline);
        return {static_cast<TypeId>(heap_.get(w)), heap_.get(w + 1), heap_.get(w + 2), heap_.get(w + 3)};
    }
    // Moves the top frame on to its next member.
    void advance() {
        if (len_ <= kInline) {
            inline_[len_ - 1].next += 1;
        } else {
            u64 w = 4 * (len_ - 1 - kInline) + 2;
            heap_.set(w, heap_.get(w) + 1);
        }
    }
    void push(ClassifyFrame f) {
        if (len_ < kInline) {
            inline_[len_] = f;
        } else {
            push_or_die(&heap_, f.id);
            push_or_die(&heap_, f.offset);
            push_or_die(&heap_, f.next);
            push_or_die(&heap_, f.end);
        }
        ++len_;
    }
    void pop() {
        --len_;
        if (len_ >= kInline) heap_.truncate(4 * (len_ - kInline));
    }

private:
    static constexpr u64 kInline = 32;
    ClassifyFrame inline_[kInline];  // written before it is read
    VecU64 heap_;
    u64 len_ = 0;
};

// The class of a scalar of type id at `offset` merged into so_far, when it
// touches eightbyte i.
u32 classify_scalar(const TypeTable* t, TypeId id, u64 offset, u32 i, u32 so_far) {
    u32 k = tt_kind(t, id);
    u32 cls = (k == kTyF32 || k == kTyF64) ? kEbSse : kEbInteger;
    u64 size = tt_size_of(t, id);
    if (size == 0) size = 1;
    u64 last = sat_add(offset, size - 1);
    if (offset / 8 <= i && i <= last / 8) return merge_class(so_far, cls);
    return so_far;
}

// The frame that visits the members of an aggregate at `offset`.
ClassifyFrame frame_of(const TypeTable* t, TypeId id, u64 offset) {
    if (tt_kind(t, id) == kTyStruct) {
        u32 s = tt_a(t, id);
        u64 first = tt_struct_first_field(t, s);
        return {id, offset, first, first + tt_struct_field_count(t, s)};
    }
    u64 len = tt_b(t, id);
    // Elements of size 0 all lie at the same offset and merge to the same
    // class, so one of them stands for all.
    if (tt_size_of(t, tt_a(t, id)) == 0 && len > 0) len = 1;
    return {id, offset, 0, len};
}

}  // namespace

// The members of every aggregate are visited in order, depth first, as a
// recursion over fields and elements would; the frames live on an explicit
// stack. The merge is a join (none < SSE < INTEGER), so the result does not
// depend on the order anyway.
u32 abi_classify(const TypeTable* t, TypeId id, u64 offset, u32 i, u32 so_far) {
    if (!tt_is_aggregate(t, id)) return classify_scalar(t, id, offset, i, so_far);
    ClassifyStack stack;
    stack.push(frame_of(t, id, offset));
    while (!stack.empty()) {
        ClassifyFrame f = stack.top();
        if (f.next >= f.end) {
            stack.pop();
            continue;
        }
        TypeId member;
        u64 at;
        if (tt_kind(t, f.id) == kTyStruct) {
            u32 field = static_cast<u32>(f.next);
            member = tt_field_type(t, field);
            at = sat_add(f.offset, tt_field_offset(t, field));
        } else {
            member = tt_a(t, f.id);
            u64 step;
            at = __builtin_mul_overflow(f.next, tt_size_of(t, member), &step) ? ~0ull : sat_add(f.offset, step);
            if (at >= 16) {
                stack.pop();
                continue;
            }
        }
        // A frame whose last member is being visited is done: dropping it
        // first keeps a chain of single-field structs at one frame.
        if (f.next + 1 >= f.end) {
            stack.pop();
        } else {
            stack.advance();
        }
        if (tt_is_aggregate(t, member)) {
            stack.push(frame_of(t, member, at));
        } else {
            so_far = classify_scalar(t, member, at, i, so_far);
        }
    }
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
