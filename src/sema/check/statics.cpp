// Statics: one row per declaration and its initial value as the exact
// little-endian bytes of its memory image.
#include "features/gc.h"
#include "sema/check/sema_internal.h"

namespace tesk {

bool sema_is_gc_class_struct(const Sema* s, u32 st) {
    return name_starts(s, tt_struct_name(&s->types, st), "gc ");
}

namespace {

// Whether a gc class struct is reachable from the type through pointees,
// array elements and struct fields, or, in a program with the collector, a
// `str` (whose bytes may lie in the collected heap) through array elements
// and struct fields alone. The walk is a search with a worklist and visits
// every struct once, so a type that reaches itself through a pointer ends,
// and deep chains of nested structs do not deepen the stack.
bool holds_gc_ref(Sema* s, TypeId start) {
    bool collected_str = s->gc != nullptr && gcinfo_runtime_used(s->gc) != 0;
    // Beside each type on the worklist: 1 when it was reached through a pointer.
    VecU8 pointee;
    VecU32 work;
    VecU8 seen;
    push_or_die(&work, start);
    push_or_die(&pointee, 0);
    while (work.len() > 0) {
        TypeId t = work.pop();
        u8 via = pointee.pop();
        u32 k = kind_of(s, t);
        if (k == kTyPtr || k == kTyArray) {
            push_or_die(&work, tt_a(&s->types, t));
            push_or_die(&pointee, k == kTyPtr ? 1 : via);
            continue;
        }
        if (k != kTyStruct) continue;
        u32 st = tt_a(&s->types, t);
        if (sema_is_gc_class_struct(s, st)) return true;
        if (collected_str && via == 0 && tt_is_str_exact(&s->types, t)) return true;
        // A struct is walked once, by value first: its fields are pushed
        // again only when it was seen through pointers alone before.
        u8 mark = via == 0 ? 2 : 1;
        if (seen.get(st) >= mark) continue;
        while (seen.len() <= st) push_or_die(&seen, 0);
        seen.set(st, mark);
        u32 first = tt_struct_first_field(&s->types, st);
        u32 n = tt_struct_field_count(&s->types, st);
        for (u32 j = 0; j < n; ++j) {
            push_or_die(&work, tt_field_type(&s->types, ck_cast<u32>(static_cast<u64>(first) + j)));
            push_or_die(&pointee, via);
        }
    }
    return false;
}

void write_le(ByteBuf* out, u64 v, u64 size) {
    for (u64 i = 0; i < size; ++i) out->push(i < 8 ? static_cast<u8>(v >> (8 * i)) : 0);
}

// Sets the buffer to exactly `size` bytes from p: zeros added, surplus cut.
// The zeros go in at once: a static may span up to 2 GiB.
void fit(ByteBuf* out, u64 p, u64 size) {
    u64 want = ck_add(p, size);
    u64 have = out->len();
    if (have < want) {
        out->reserve(want);
        // No memory for all of it: the caller sees the short buffer.
        u64 end = out->cap() < want ? out->cap() : want;
        mem_fill(out->data() + have, 0, end - have);
        out->set_len(end);
        return;
    }
    out->set_len(want);
}

void serialize_array(Sema* s, u32 init, TypeId t, u8* ok) {
    TypeId elem = tt_a(&s->types, t);
    u64 n = tt_b(&s->types, t);
    if (ast_expr_kind(s->ast, init) == expr_kind::kText) init = ast_expr_a(s->ast, init);
    u32 k = ast_expr_kind(s->ast, init);
    if (k == expr_kind::kArrayLit) {
        if (ast_expr_c(s->ast, init) != n) {
            *ok = 0;
            return;
        }
        for (u64 i = 0; i < n; ++i) sema_serialize_static(s, call_arg(s, init, i), elem, ok);
        return;
    }
    if (k != expr_kind::kRepeat || n == 0) {
        if (k != expr_kind::kRepeat) *ok = 0;
        return;
    }
    // The value's bytes once, then copied n - 1 times, doubling the copied
    // run each time (the runs never overlap).
    ByteBuf* out = &s->static_data;
    u64 start = out->len();
    sema_serialize_static(s, ast_expr_a(s->ast, init), elem, ok);
    u64 esize = out->len() - start;
    u64 total = ck_mul(esize, n);
    out->reserve(ck_add(start, total));
    if (out->cap() < start + total) {
        // No memory for the whole array: as many whole copies as fit.
        for (u64 i = 1; i < n && out->len() + esize <= out->cap(); ++i) {
            mem_copy(out->data() + out->len(), out->data() + start, esize);
            out->set_len(out->len() + esize);
        }
        return;
    }
    for (u64 done = esize; done < total;) {
        u64 k = done < total - done ? done : total - done;
        mem_copy(out->data() + start + done, out->data() + start, k);
        done += k;
    }
    out->set_len(start + total);
}

// The value that a struct literal gives for a field: the last pair naming it.
u32 literal_value(const Sema* s, u32 lit, SymbolId field) {
    u32 first = ast_expr_b(s->ast, lit);
    u32 pairs = ast_expr_c(s->ast, lit);
    u32 found = kNoId;
    for (u64 i = 0; i < pairs; ++i) {
        if (list_at(s->ast, first, 2 * i) == field) found = list_at(s->ast, first, 2 * i + 1);
    }
    return found;
}

void serialize_struct(Sema* s, u32 init, TypeId t, u64 p, u64 size, u8* ok) {
    if (ast_expr_kind(s->ast, init) != expr_kind::kStructLit) {
        *ok = 0;
        return;
    }
    fit(&s->static_data, p, size);
    u32 st = tt_a(&s->types, t);
    u32 first = tt_struct_first_field(&s->types, st);
    u32 n = tt_struct_field_count(&s->types, st);
    for (u32 j = 0; j < n; ++j) {
        u32 f = ck_cast<u32>(static_cast<u64>(first) + j);
        u32 value = literal_value(s, init, tt_field_name(&s->types, f));
        if (value == kNoId) {
            *ok = 0;
            continue;
        }
        u64 q = s->static_data.len();
        TypeId ft = tt_field_type(&s->types, f);
        sema_serialize_static(s, value, ft, ok);
        u64 fs = s->static_data.len() - q;
        u64 dst = p + tt_field_offset(&s->types, f);
        u8* data = s->static_data.data();
        for (u64 i = 0; i < fs && dst + i < q; ++i) data[dst + i] = data[q + i];
        s->static_data.set_len(q);
    }
}

}  // namespace

bool sema_holds_gc_ref(Sema* s, TypeId type) { return holds_gc_ref(s, type); }

void sema_serialize_static(Sema* s, u32 init, TypeId t, u8* ok) {
    ByteBuf* out = &s->static_data;
    u64 p = out->len();
    u64 size = tt_size_of(&s->types, t);
    u32 k = kind_of(s, t);
    if (k == kTyArray) {
        serialize_array(s, init, t, ok);
    } else if (k == kTyStruct) {
        serialize_struct(s, init, t, p, size, ok);
    } else if (k == kTyF64 || k == kTyF32) {
        u64 bits = 0;
        if (sema_eval_float_const(s, init, k == kTyF32, &bits)) {
            write_le(out, bits, size);
        } else {
            *ok = 0;
        }
    } else if (k == kTyPtr) {
        // A pointer static holds the null pointer. An integer literal is no
        // pointer and a cast to a pointer is no integer constant, so the null
        // pointer is written as the cast of the constant 0 (`0 as *T`): look
        // through that cast, or no pointer static could ever be initialised.
        u32 value = init;
        if (ast_expr_kind(s->ast, init) == expr_kind::kCast &&
            kind_of(s, sema_node_type(s, init)) == kTyPtr)
            value = ast_expr_a(s->ast, init);
        u8 flag = 1;
        i64 v = sema_eval_int_const(s, value, &flag);
        if (flag == 0 || v != 0) *ok = 0;
    } else {
        u8 flag = 1;
        i64 v = sema_eval_int_const(s, init, &flag);
        if (flag == 0) {
            *ok = 0;
        } else {
            write_le(out, static_cast<u64>(sema_wrap_to_type(s, v, t)), size);
        }
    }
    fit(out, p, size);
}

namespace {

// Largest static whose bytes the checker holds; the row columns are u32.
constexpr u64 kMaxStaticBytes = u64{1} << 31;

// The byte that every byte of a static of type t takes when its initialiser
// is a repeat `[v; n]` (repeats nested in repeats too) whose innermost value's
// bytes are all that one byte; -1 otherwise. Only the innermost value is
// serialised, so a repeat of 2 GiB costs no memory; a failure there clears
// *ok and gives 0.
i32 repeated_byte(Sema* s, u32 init, TypeId t, u8* ok) {
    bool repeat = false;
    while (kind_of(s, t) == kTyArray && tt_b(&s->types, t) > 0 &&
           ast_expr_kind(s->ast, init) == expr_kind::kRepeat) {
        repeat = true;
        init = ast_expr_a(s->ast, init);
        t = tt_a(&s->types, t);
    }
    if (!repeat) return -1;
    ByteBuf* out = &s->static_data;
    u64 start = out->len();
    u8 fine = 1;
    sema_serialize_static(s, init, t, &fine);
    u64 n = out->len() - start;
    i32 byte = n > 0 ? out->data()[start] : -1;
    for (u64 k = 1; k < n && byte >= 0; ++k)
        if (out->data()[start + k] != byte) byte = -1;
    out->set_len(start);
    if (fine == 0) {
        *ok = 0;
        return 0;
    }
    return byte;
}

void check_static(Sema* s, u64 row) {
    SymbolId name = ast_global_name(s->ast, row);
    TypeId t = sema_resolve_type(s, ast_global_type(s->ast, row));
    bool refused = false;
    auto refuse = [&]() {
        sema_error(s);
        refused = true;
    };
    if (sema_holds_gc_ref(s, t)) refuse();
    u64 size = 0;
    bool sized = tt_size_checked(&s->types, t, &size);
    if (!sized || size == 0) refuse();
    bool too_big = !sized || size > kMaxStaticBytes || s->static_bytes + size > kMaxStaticBytes;
    if (too_big && sized && size != 0) refuse();
    if (too_big) size = 0;
    TypeId v = sema_check_expr(s, ast_global_init(s->ast, row), t);
    if (!tt_compatible(&s->types, v, t)) refuse();
    if (sema_static_row(s, name) != kNoId || sema_const_row(s, name) != kNoId) refuse();

    u64 offset = s->static_data.len();
    i32 fill = -1;
    if (!refused) {
        u8 ok = 1;
        fill = repeated_byte(s, ast_global_init(s->ast, row), t, &ok);
        if (fill < 0 && ok != 0) sema_serialize_static(s, ast_global_init(s->ast, row), t, &ok);
        if (ok == 0) {
            sema_error(s);
            fill = -1;
        }
    }
    if (fill < 0) {
        fit(&s->static_data, offset, size);
        if (s->static_data.len() != offset + size) {  // no memory for the bytes
            sema_error(s);
            s->static_data.set_len(offset);
            size = 0;
        }
    }
    s->static_bytes += size;
    u64 align = tt_align_of(&s->types, t);
    if (align == 0) align = 1;
    u32 index = id_of(s->static_names.len());
    push_or_die(&s->static_names, name);
    push_or_die(&s->static_types, t);
    push_or_die(&s->static_mut, ast_global_is_mut(s->ast, row) ? 1 : 0);
    push_or_die(&s->static_offsets, ck_cast<u32>(offset));
    push_or_die(&s->static_sizes, ck_cast<u32>(size));
    push_or_die(&s->static_fill, fill < 0 ? 0u : static_cast<u32>(fill) + 1);
    push_or_die(&s->static_aligns, ck_cast<u32>(align > kNoId ? u64{kNoId} : align));
    sema_index_first(&s->static_by_name, name, index);
}

}  // namespace

void sema_check_statics(Sema* s) {
    u64 n = ast_global_count(s->ast);
    for (u64 i = 0; i < n; ++i) check_static(s, i);
}

}  // namespace tesk
