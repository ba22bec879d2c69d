// The checker's side of error sets and unions: the set structs, the union
// structs E!T with their layout, and the per-expression records of `try`,
// `catch` and implicit conversions that lowering reads.
#include "features/err.h"
#include "front/ast/ast.h"
#include "sema/types/types.h"

namespace tesk {

namespace {

u32 row_of(u64 len) { return ck_cast<u32>(len); }

// Strips every array level first, so an array of arrays of structs counts as holding a struct too.
bool holds_struct(const TypeTable* t, u32 ty) {
    while (tt_kind(t, ty) == kTyArray) ty = tt_a(t, ty);
    return tt_kind(t, ty) == kTyStruct;
}

// Offset of __val, alignment and size of the union over `value`; false when
// the size does not fit in u64.
bool union_layout(const TypeTable* t, u32 value, u64* offset, u64* align, u64* size) {
    // The u32 error code takes bytes 0 to 3, so the value starts at 4 rounded up to its own
    // alignment. An alignment reported as 0 is treated as 1 before it is used for rounding.
    u64 a = tt_align_of(t, value);
    if (a == 0) a = 1;
    *offset = align_up(4, a);
    *align = a > 4 ? a : 4;
    // A value of size 8 and alignment 8 gets offset 8, end 16 and size 16. A value of size 1 and
    // alignment 1 gets offset 4 and end 5, rounded up to size 8.
    u64 vs = 0, end = 0;
    // Each check needs the result of the one before it. The offset and alignment are already set
    // when one of them fails, and the caller goes on to use both.
    return tt_size_checked(t, value, &vs) && !__builtin_add_overflow(*offset, vs, &end) &&
           align_up_checked(end, *align, size);
}

// Rewrites the layout of an existing union struct in place. Its struct row does not change, so
// types that refer to it stay valid.
void set_union_layout(Err* e, TypeTable* t, u32 u) {
    u32 value = e->built_value_type.get(u);
    u64 offset = 0, align = 4, size = 0;
    if (!union_layout(t, value, &offset, &align, &size)) {
        e->errors += 1;
        size = align;
    }
    VecU32 names, types;
    VecU64 offsets;
    // The field names exist: the union was declared with them.
    u32 first = tt_struct_first_field(t, e->built_struct.get(u));
    names.push(tt_field_name(t, first));
    names.push(tt_field_name(t, first + 1));
    types.push(tt_field_type(t, first));
    types.push(value);
    offsets.push(0);
    offsets.push(offset);
    // The offset is kept here as well as in the struct, so that err_union_value_offset needs no
    // type table.
    e->built_value_offset.set(u, offset);
    tt_set_struct_layout(t, e->built_struct.get(u), size, align, &names, &types, &offsets);
}

// Grows the five per-node columns in step until node has a row, which is why the length of the
// first one stands for all. Node 7 on empty columns adds eight rows; the zeros mean that nothing
// is recorded.
void cover(Err* e, u32 node) {
    while (e->node_try_union.len() <= node) {
        e->node_try_union.push(0);
        e->node_catch_union.push(0);
        e->node_conv_kind.push(0);
        e->node_conv_union.push(0);
        e->node_lowering.push(0);
    }
}

}  // namespace

void err_declare_set_types(Err* e, TypeTable* t, Interner* in) {
    u32 u32_type = tt_new(t, kTyU32, 0, 0);
    u32 field = intern_or_die(in, "__err");
    for (u64 s = 0; s < e->set_name.len(); ++s) {
        u32 name = e->set_name.get(s);
        // The clash is only counted. The set still gets a struct below, so set_struct has a valid
        // row for each set after the loop.
        if (tt_find_struct(t, name) >= 0) e->errors += 1;
        u32 st = tt_declare_builtin_struct(t, name);
        e->set_struct.set(s, st);
        VecU32 names, types;
        VecU64 offsets;
        names.push(field);
        types.push(u32_type);
        offsets.push(0);
        // The struct is nothing but the code at offset 0, the same place where a union keeps its
        // __err field.
        tt_set_struct_layout(t, st, 4, 4, &names, &types, &offsets);
    }
}

void err_set_no_struct_value(Err* e, bool flag) { e->no_struct_value = flag ? 1 : 0; }

u32 err_resolve_union(Err* e, TypeTable* t, const AstStore* ast, Interner* in, u64 n) {
    if (n >= e->union_set_name.len()) {
        e->errors += 1;
        return tt_new(t, kTyError, 0, 0);
    }
    // The declaration stored only the set's name, so an E!T may stand in the source before the set
    // it names.
    u32 set = err_find_set(e, e->union_set_name.get(n));
    if (set == kNoId) {
        e->errors += 1;
        return tt_new(t, kTyError, 0, 0);
    }
    u32 value = tt_resolve(t, ast, in, e->union_value_type.get(n));
    u32 k = tt_kind(t, value);
    // An error type is passed on as it is, without counting a second error here for the same
    // cause.
    if (k == kTyError) return value;
    if (k == kTyVoid || (e->no_struct_value != 0 && holds_struct(t, value))) {
        e->errors += 1;
        return tt_new(t, kTyError, 0, 0);
    }
    return err_build_union_type(e, t, in, set, value);
}

// The struct's name is the identity of the union: a set IoErr over a value rendered as u32 is
// looked up as "IoErr!u32", so the same pair written twice shares one struct.
u32 err_build_union_type(Err* e, TypeTable* t, Interner* in, u32 set, u32 value) {
    e->scratch.clear();
    e->scratch.append(in->text(e->set_name.get(set)));
    e->scratch.append("!");
    tt_render(t, in, &e->scratch, value);
    u32 name = intern_or_die(in, e->scratch.view());
    i64 found = tt_find_struct(t, name);
    // Returning here adds no built row, so a union that is used again keeps its first row number.
    if (found >= 0) return tt_new(t, kTyStruct, static_cast<u32>(found), 0);
    u32 st = tt_declare_struct(t, name);
    // The four built columns grow together and u is the new row in each. The offset pushed as 0
    // holds only until set_union_layout fills it in.
    u32 u = row_of(e->built_set.len());
    e->built_set.push(set);
    e->built_struct.push(st);
    e->built_value_type.push(value);
    e->built_value_offset.push(0);
    // A first layout with placeholder names, then the real one.
    VecU32 names, types;
    VecU64 offsets;
    names.push(intern_or_die(in, "__err"));
    names.push(intern_or_die(in, "__val"));
    types.push(tt_new(t, kTyU32, 0, 0));
    types.push(value);
    offsets.push(0);
    offsets.push(0);
    // The struct needs its two fields before the next call, because set_union_layout reads their
    // names and the type of __err back from it. The size and offsets given here are replaced at
    // once.
    tt_set_struct_layout(t, st, 0, 1, &names, &types, &offsets);
    set_union_layout(e, t, u);
    return tt_new(t, kTyStruct, st, 0);
}

// Rows are in build order, and a union used as another's value was built before it, so the inner
// size is current when the outer union is laid out.
void err_relayout_unions(Err* e, TypeTable* t) {
    for (u32 u = 0; u < row_of(e->built_set.len()); ++u) set_union_layout(e, t, u);
}

u32 err_union_of_type(const Err* e, const TypeTable* t, u32 type) {
    if (tt_kind(t, type) != kTyStruct) return kNoId;
    // Struct rows are compared, not type rows, because the same struct can be reached through
    // several type rows made by tt_new.
    u32 st = tt_a(t, type);
    for (u64 i = 0; i < e->built_struct.len(); ++i)
        if (e->built_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

u32 err_set_of_type(const Err* e, const TypeTable* t, u32 type) {
    if (tt_kind(t, type) != kTyStruct) return kNoId;
    // Finds nothing useful until err_declare_set_types has run, since set_struct holds kNoId
    // before that.
    u32 st = tt_a(t, type);
    for (u64 i = 0; i < e->set_struct.len(); ++i)
        if (e->set_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

u32 err_union_count(const Err* e) { return row_of(e->built_set.len()); }
u32 err_union_set(const Err* e, u32 u) { return e->built_set.get(u); }
u32 err_union_struct(const Err* e, u32 u) { return e->built_struct.get(u); }
u32 err_union_value_type(const Err* e, u32 u) { return e->built_value_type.get(u); }
u64 err_union_value_offset(const Err* e, u32 u) { return e->built_value_offset.get(u); }
u32 err_union_type(const Err* e, TypeTable* t, u32 u) { return tt_new(t, kTyStruct, e->built_struct.get(u), 0); }
u32 err_set_type(const Err* e, TypeTable* t, u32 set) { return tt_new(t, kTyStruct, e->set_struct.get(set), 0); }

void err_split_path(Interner* in, u32 name, u32* head, u32* tail) {
    *head = kNoId;
    *tail = kNoId;
    // An id the interner does not hold leaves both results at kNoId instead of being looked up.
    if (name >= in->intern_count()) return;
    std::string_view text = in->text(name);
    // Only the first separator splits: "A::B::C" gives "A" and "B::C".
    size_t at = text.find("::");
    if (at == std::string_view::npos) return;
    // Copies: interning may move the pool the text lies in.
    ByteBuf first, second;
    first.append(text.substr(0, at));
    second.append(text.substr(at + 2));
    *head = intern_or_die(in, first.view());
    *tail = intern_or_die(in, second.view());
}

// With a set E { A, B }, the path "E::B" yields 2. A name without a separator, an unknown set and
// an unknown member all yield -1.
i64 err_code_of_path(const Err* e, Interner* in, u32 name) {
    u32 head = kNoId, tail = kNoId;
    err_split_path(in, name, &head, &tail);
    if (head == kNoId) return -1;
    u32 set = err_find_set(e, head);
    if (set == kNoId) return -1;
    u32 code = err_member_code(e, set, tail);
    return code == 0 ? -1 : static_cast<i64>(code);
}

void err_set_try_union(Err* e, u32 node, u32 u) {
    cover(e, node);
    // The row is stored plus one because 0 marks a node without a record: union 0 is kept as 1.
    e->node_try_union.set(node, ck_cast<u32>(static_cast<u64>(u) + 1));
}
// Undoes the shift; a stored 0 wraps around to the largest u32, which is no union row.
u32 err_try_union(const Err* e, u32 node) { return e->node_try_union.get(node) - 1; }

void err_set_catch_union(Err* e, u32 node, u32 u) {
    cover(e, node);
    e->node_catch_union.set(node, ck_cast<u32>(static_cast<u64>(u) + 1));
}
u32 err_catch_union(const Err* e, u32 node) { return e->node_catch_union.get(node) - 1; }

void err_set_coercion(Err* e, u32 node, u32 kind, u32 u) {
    cover(e, node);
    // Here the kind tells whether a record exists, so it must not be 0, and the union row is
    // stored without a shift.
    e->node_conv_kind.set(node, kind);
    e->node_conv_union.set(node, u);
}
u32 err_coercion_kind(const Err* e, u32 node) { return e->node_conv_kind.get(node); }
u32 err_pending_coercion(const Err* e, u32 node) {
    // A conversion is pending only if one was recorded and its lowering is not already under way.
    if (e->node_conv_kind.get(node) == 0 || e->node_lowering.get(node) != 0) return kNoId;
    return e->node_conv_union.get(node);
}
// Hides the node's conversion from err_pending_coercion until err_coercion_end, so that lowering
// the same node again inside the conversion does not apply it twice.
void err_coercion_begin(Err* e, u32 node) {
    cover(e, node);
    e->node_lowering.set(node, 1);
}
// Does not grow the columns, so err_coercion_begin must have run for this node first.
void err_coercion_end(Err* e, u32 node) { e->node_lowering.set(node, 0); }

}  // namespace tesk
