// The checker's side of gc classes: the class and weak structs, the layout
// with base fields first and the pointer and weak offset lists, closure
// environments, the reserved type names and the pointer relations.
#include "features/gc.h"
#include "front/ast/ast.h"
#include "sema/types/types.h"

namespace tesk {

namespace {

// Caps how many base links the chain walks follow. gc_declare_class_types drops a base that
// already has 1024 or more ancestors, so a class keeps at most 1024 of them, exactly the number
// gc_is_ancestor can visit.
constexpr u64 kMaxChain = 1024;

u32 row_of(u64 len) { return ck_cast<u32>(len); }

// Interns prefix + name + suffix through the scratch buffer.
u32 built_name(GcInfo* g, Interner* in, std::string_view prefix, u32 name, std::string_view suffix) {
    // The scratch buffer is shared with other callers, so it is cleared first and its text
    // interned before the next use. With prefix "GcWeak[", the name Node and suffix "]", the
    // interned text is "GcWeak[Node]".
    g->scratch.clear();
    g->scratch.append(prefix);
    g->scratch.append(in->text(name));
    g->scratch.append(suffix);
    return intern_or_die(in, g->scratch.view());
}

// The class named by the text after `skip` bytes, looked up without adding it.
u32 class_after(const GcInfo* g, const Interner* in, u32 name, u64 skip) {
    // Names outside the interner give kNoId. The callers have already matched a prefix of exactly
    // `skip` bytes (7 for "__gc#p:", 8 for "__gc#as:", 3 for "gc "), which keeps substr within the
    // text.
    if (name >= in->intern_count()) return kNoId;
    std::string_view t = in->text(name);
    i64 rest = in->intern_find(t.substr(skip));
    return rest < 0 ? kNoId : gc_find_class(g, static_cast<u32>(rest));
}

bool starts(const Interner* in, u32 name, std::string_view prefix) {
    return name < in->intern_count() && in->text(name).starts_with(prefix);
}

bool equals(const Interner* in, u32 name, std::string_view text) {
    return name < in->intern_count() && in->text(name) == text;
}

// class_bases holds the base's name, not its row, with 0 for no base. The name is looked up on
// each call, and kNoId covers both a class without a base and a name that is no class.
u32 base_class(const GcInfo* g, u32 cls) {
    u32 base = g->class_bases.get(cls);
    return base == 0 ? kNoId : gc_find_class(g, base);
}

u32 gc_ptr_type(const GcInfo* g, TypeTable* t, u32 cls) {
    return tt_new(t, kTyPtr, tt_new(t, kTyStruct, g->class_struct.get(cls), 0), 1);
}

// The entries one class may add to the pointer and weak lists together: an
// array field has an entry per element, and a longer list would make the
// type table, and the compiler's memory, grow without bound.
constexpr u64 kMaxReferenceEntries = 65536;

struct ReferenceLists {
    u32 strong = 0, weak = 0;
    bool too_many = false;
};

// Appends to the class's lists every reference that a field of type `type`
// at `offset` holds: a gc pointer or a function value (which may be a
// closure's environment) to the pointer list, a weak reference to the weak
// list; an array, nested or not, adds one entry per element.
void list_references(GcInfo* g, const TypeTable* t, u32 type, u64 offset, ReferenceLists* out) {
    u64 count = 0;
    type = gc_array_element(t, type, &count);
    bool strong = gc_holds_strong_word(g, t, type);
    if (!strong && !gc_is_weak_type(g, t, type)) return;
    // Every append has passed this test, so the two counts never exceed the limit and the
    // subtraction cannot wrap. A field is listed whole or not at all: with 65000 entries present,
    // an array of 600 references exceeds the 536 left and adds none.
    if (count > kMaxReferenceEntries - out->strong - out->weak) {
        out->too_many = true;
        return;
    }
    // A strong reference is one 8-byte word and a weak one a 16-byte pair. Two weak elements at
    // offset 24 are therefore listed as 24 and 40.
    u64 stride = strong ? 8 : 16;
    for (u64 i = 0; i < count; ++i) {
        if (strong) {
            g->ptr_offsets.push(offset + i * stride);
            out->strong += 1;
        } else {
            g->weak_offsets.push(offset + i * stride);
            out->weak += 1;
        }
    }
}

// Builds the complete field list, places the fields, then records the reference offsets. The base
// must be laid out first, because its fields are read back from its struct in the type table.
void layout_class(GcInfo* g, TypeTable* t, const AstStore* ast, Interner* in, u32 cls) {
    VecU32 names, types;
    VecU64 offsets;
    u32 base = base_class(g, cls);
    u64 parent = 0;
    if (base != kNoId) {
        parent = gc_type_id(g, base);
        u32 st = g->class_struct.get(base);
        u32 first = tt_struct_first_field(t, st);
        // The base's struct already contains the fields of its own ancestors, so one level of
        // copying is enough. Keeping them first and in the same order gives them the same offsets
        // as in the base, so a pointer to the derived class also works as a pointer to the base.
        for (u32 j = 0; j < tt_struct_field_count(t, st); ++j) {
            names.push(tt_field_name(t, first + j));
            types.push(tt_field_type(t, first + j));
        }
    }
    // The names taken so far, base fields first: a set instead of a scan of
    // the names for every field.
    std::unordered_set<u32> taken;
    for (u64 k = 0; k < names.len(); ++k) taken.insert(names.get(k));
    u32 ff = g->field_first.get(cls);
    for (u32 j = 0; j < g->field_count.get(cls); ++j) {
        u32 name = g->field_names.get(static_cast<u64>(ff) + j);
        // A field that repeats a base field or an earlier field of the class is counted as an
        // error and left out. The name of a field refused below for its type stays in the set, so
        // a second field of that name is refused too.
        if (!taken.insert(name).second) {
            g->error_count += 1;
            continue;
        }
        u32 ft = tt_resolve(t, ast, in, g->field_type_exprs.get(static_cast<u64>(ff) + j));
        if (!gc_field_type_allowed(g, t, ft)) {
            g->error_count += 1;
            continue;
        }
        names.push(name);
        types.push(ft);
    }
    u64 offset = 0, align = 1;
    for (u64 k = 0; k < types.len(); ++k) {
        u32 ft = types.get(k);
        u64 a = tt_align_of(t, ft);
        // An alignment of 0 is raised to 1, so that the rounding below has a usable alignment.
        if (a == 0) a = 1;
        if (a > align) align = a;
        u64 size = 0, placed = 0, end = 0;
        // Rounds the offset up to the field's alignment and adds its size. Fields with size and
        // alignment 1, 8 and 4 are placed at 0, 8 and 16 and end at 20; rounding to the largest
        // alignment, 8, then makes the class 24 bytes.
        if (!tt_size_checked(t, ft, &size) || !align_up_checked(offset, a, &placed) ||
            __builtin_add_overflow(placed, size, &end)) {
            g->error_count += 1;  // no size in u64: the field takes none
            end = placed = offset;
        }
        offsets.push(placed);
        offset = end;
    }
    u64 size = 0;
    if (!align_up_checked(offset, align, &size)) {
        g->error_count += 1;
        size = offset;
    }
    tt_set_struct_layout(t, g->class_struct.get(cls), size, align, &names, &types, &offsets);
    // The start rows are taken before list_references appends anything, so that this class's
    // entries form one unbroken run from ptr_first and one from weak_first. Inherited fields are
    // in `types` as well, so the run is complete without consulting the base.
    g->ptr_first.set(cls, row_of(g->ptr_offsets.len()));
    g->weak_first.set(cls, row_of(g->weak_offsets.len()));
    ReferenceLists lists;
    for (u64 k = 0; k < types.len(); ++k) list_references(g, t, types.get(k), offsets.get(k), &lists);
    if (lists.too_many) g->error_count += 1;
    g->class_size.set(cls, size);
    g->parent_id.set(cls, parent);
    g->ptr_count.set(cls, lists.strong);
    g->weak_count.set(cls, lists.weak);
    // Lets gc_layout_classes go on to the classes derived from this one.
    g->laid_out.set(cls, 1);
}

}  // namespace

// Must run before gc_layout_classes, which fills in the structs declared here and relies on base
// chains without cycles. The first pass declares a strong and a weak struct per class, the second
// removes unusable bases.
void gc_declare_class_types(GcInfo* g, TypeTable* t, Interner* in) {
    u32 n = gc_class_count(g);
    for (u32 c = 0; c < n; ++c) {
        u32 name = g->class_names.get(c);
        // A struct that already has the plain class name counts as an error, but the class still
        // gets its own structs under the "gc " and "GcWeak[" names.
        if (tt_find_struct(t, name) >= 0) g->error_count += 1;
        g->class_struct.set(c, tt_declare_builtin_struct(t, built_name(g, in, "gc ", name, "")));
        u32 weak = tt_declare_builtin_struct(t, built_name(g, in, "GcWeak[", name, "]"));
        g->weak_struct.set(c, weak);
        VecU32 names, types;
        VecU64 offsets;
        u32 u64_type = tt_new(t, kTyU64, 0, 0);
        names.push(intern_or_die(in, "__p"));
        names.push(intern_or_die(in, "__s"));
        types.push(u64_type);
        types.push(u64_type);
        offsets.push(0);
        offsets.push(8);
        // Two u64 words at 0 and 8 make 16 bytes, the stride list_references uses for weak
        // elements.
        tt_set_struct_layout(t, weak, 16, 8, &names, &types, &offsets);
    }
    for (u32 c = 0; c < n; ++c) {
        u32 base = g->class_bases.get(c);
        if (base == 0) continue;
        u32 b = gc_find_class(g, base);
        // Clearing the base cuts a cycle at the first class that finds it. If A extends B and B
        // extends A, with A in the earlier row, A loses its base with one error; B's chain then
        // ends at A, and B keeps its base.
        if (b == kNoId || gc_base_chain_reaches(g, b, c)) {
            g->error_count += 1;
            g->class_bases.set(c, 0);
        }
    }
}

// Sweeps until nothing more can be laid out, since a class may stand before its base. With C
// extending B and B extending A in the row order C, B, A, the first sweep lays out A, the second B
// and the third C. Each useful sweep finishes at least one class, so n sweeps suffice.
void gc_layout_classes(GcInfo* g, TypeTable* t, const AstStore* ast, Interner* in) {
    u32 n = gc_class_count(g);
    for (u32 sweep = 0; sweep < n; ++sweep) {
        bool any = false;
        for (u32 c = 0; c < n; ++c) {
            if (g->laid_out.get(c) == 1 || g->class_struct.get(c) == kNoId) continue;
            u32 b = base_class(g, c);
            if (b != kNoId && g->laid_out.get(b) != 1) continue;
            layout_class(g, t, ast, in, c);
            any = true;
        }
        if (!any) break;
    }
}

// Adds a closure environment as a class row that is complete at once, so gc_layout_classes skips
// it. Each per-class column gets exactly one push, since they are all indexed by the same row
// number.
u32 gc_declare_closure_env(GcInfo* g, TypeTable* t, Interner* in, u32 name, const VecU32* captures) {
    u32 cls = row_of(g->class_names.len());
    g->class_names.push(name);
    gc_index_class_name(g, name, cls);
    g->class_bases.push(0);
    g->field_first.push(row_of(g->field_names.len()));
    g->field_count.push(0);
    u32 st = tt_declare_struct(t, built_name(g, in, "gc ", name, ""));
    g->class_struct.push(st);
    g->weak_struct.push(kNoId);
    // One word for the code and one 8-byte slot per capture, whatever its type: three captures
    // make 32 bytes, with slots at 8, 16 and 24.
    u64 size = ck_add(8, ck_mul(8, captures->len()));
    g->class_size.push(size);
    g->parent_id.push(0);
    g->alloc_union.push(0);
    g->laid_out.push(1);
    VecU32 names, types;
    VecU64 offsets;
    names.push(intern_or_die(in, "__code"));
    types.push(tt_new(t, kTyU64, 0, 0));
    offsets.push(0);
    g->ptr_first.push(row_of(g->ptr_offsets.len()));
    g->weak_first.push(row_of(g->weak_offsets.len()));
    u32 np = 0;
    for (u64 i = 0; i < captures->len(); ++i) {
        g->scratch.clear();
        g->scratch.append("__c");
        g->scratch.append_u64(i);
        names.push(intern_or_die(in, g->scratch.view()));
        types.push(captures->get(i));
        offsets.push(8 + 8 * i);
        // Captured gc pointers and function values enter the pointer list; the code word at offset
        // 0 does not.
        if (gc_holds_strong_word(g, t, captures->get(i))) {
            g->ptr_offsets.push(8 + 8 * i);
            np += 1;
        }
    }
    g->ptr_count.push(np);
    g->weak_count.push(0);
    tt_set_struct_layout(t, st, size, 8, &names, &types, &offsets);
    return cls;
}

// Turns "__gc#p:Node" into a pointer to the struct "gc Node" and "__gc#w:Node" into the struct
// "GcWeak[Node]". kNoId means the name has nothing to do with classes; an encoded name without a
// usable class gives the error type and counts an error.
u32 gc_resolve_type_name(GcInfo* g, TypeTable* t, Interner* in, u32 name) {
    bool strong = starts(in, name, "__gc#p:");
    if (strong || starts(in, name, "__gc#w:")) {
        u32 c = class_after(g, in, name, 7);
        if (c == kNoId || g->class_struct.get(c) == kNoId) {
            g->error_count += 1;
            return tt_new(t, kTyError, 0, 0);
        }
        if (strong) return gc_ptr_type(g, t, c);
        return tt_new(t, kTyStruct, g->weak_struct.get(c), 0);
    }
    // A bare class name is refused as a type: a class is reached through a pointer or a weak
    // reference, not held by value.
    if (gc_find_class(g, name) != kNoId) {
        g->error_count += 1;
        return tt_new(t, kTyError, 0, 0);
    }
    return kNoId;
}

u32 gc_class_struct(const GcInfo* g, u32 c) { return g->class_struct.get(c); }
u32 gc_class_weak_struct(const GcInfo* g, u32 c) { return g->weak_struct.get(c); }
u64 gc_class_size(const GcInfo* g, u32 c) { return g->class_size.get(c); }
u64 gc_class_parent_id(const GcInfo* g, u32 c) { return g->parent_id.get(c); }
u32 gc_class_alloc_union(const GcInfo* g, u32 c) { return g->alloc_union.get(c); }
// Stores row + 1, so that row 0 differs from the 0 a closure environment starts with.
// gc_class_alloc_union returns the stored number, still one too high. The sum is made in u64, so
// the largest u32 cannot wrap before the checked cast.
void gc_set_class_alloc_union(GcInfo* g, u32 c, u32 row) {
    g->alloc_union.set(c, ck_cast<u32>(static_cast<u64>(row) + 1));
}
u32 gc_class_ptr_count(const GcInfo* g, u32 c) { return g->ptr_count.get(c); }
u32 gc_class_weak_count(const GcInfo* g, u32 c) { return g->weak_count.get(c); }
// `k` counts within the class's own run and must be below gc_class_ptr_count; beyond that the rows
// belong to other classes.
u64 gc_class_ptr_offset(const GcInfo* g, u32 c, u32 k) {
    return g->ptr_offsets.get(static_cast<u64>(g->ptr_first.get(c)) + k);
}
u64 gc_class_weak_offset(const GcInfo* g, u32 c, u32 k) {
    return g->weak_offsets.get(static_cast<u64>(g->weak_first.get(c)) + k);
}

u32 gc_class_of_struct(const GcInfo* g, u32 st) {
    if (st == kNoId) return kNoId;
    for (u64 i = 0; i < g->class_struct.len(); ++i)
        if (g->class_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

u32 gc_class_of_weak_struct(const GcInfo* g, u32 st) {
    // Closure environments have kNoId in weak_struct, so without this test a search for kNoId
    // would return the first of them.
    if (st == kNoId) return kNoId;
    for (u64 i = 0; i < g->weak_struct.len(); ++i)
        if (g->weak_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

// Compares `start` itself before following any link, so a class that names itself as base is
// caught. Reaching the limit also answers true, which ends the walk when it enters a cycle that
// `target` is not part of.
bool gc_base_chain_reaches(const GcInfo* g, u32 start, u32 target) {
    u32 cur = start;
    for (u64 steps = 0;; ++steps) {
        if (steps >= kMaxChain || cur == target) return true;
        u32 b = base_class(g, cur);
        if (b == kNoId) return false;
        cur = b;
    }
}

// Whether b is a proper ancestor of a: the link is followed before the comparison, so a class is
// not its own ancestor.
bool gc_is_ancestor(const GcInfo* g, u32 a, u32 b) {
    u32 cur = a;
    for (u64 steps = 0; steps < kMaxChain; ++steps) {
        u32 base = base_class(g, cur);
        if (base == kNoId) return false;
        cur = base;
        if (cur == b) return true;
    }
    return false;
}

// Returns the struct index, not the class row; the class lookup only filters out pointers to
// ordinary structs.
u32 gc_pointer_class_struct(const GcInfo* g, const TypeTable* t, u32 type) {
    if (tt_kind(t, type) != kTyPtr) return kNoId;
    u32 pointee = tt_a(t, type);
    if (tt_kind(t, pointee) != kTyStruct) return kNoId;
    u32 st = tt_a(t, pointee);
    return gc_class_of_struct(g, st) == kNoId ? kNoId : st;
}

bool gc_is_gc_pointer(const GcInfo* g, const TypeTable* t, u32 type) {
    return gc_pointer_class_struct(g, t, type) != kNoId;
}

bool gc_is_weak_type(const GcInfo* g, const TypeTable* t, u32 type) {
    return tt_kind(t, type) == kTyStruct && gc_class_of_weak_struct(g, tt_a(t, type)) != kNoId;
}

bool gc_holds_strong_word(const GcInfo* g, const TypeTable* t, u32 type) {
    return gc_is_gc_pointer(g, t, type) || tt_kind(t, type) == kTyFn;
}

u32 gc_array_element(const TypeTable* t, u32 type, u64* count) {
    u64 n = 1;
    while (tt_kind(t, type) == kTyArray) {
        // The count saturates instead of wrapping, so list_references sees a huge array as too
        // long. An array of 2 arrays of 3 gives 6, and a length of 0 anywhere gives 0.
        if (__builtin_mul_overflow(n, tt_b(t, type), &n)) n = UINT64_MAX;
        type = tt_a(t, type);
    }
    *count = n;
    return type;
}

// The number of strong words in a value of this type: four for an array of four gc pointers, none
// for weak references. Function values count only when the program uses the runtime.
u64 gc_barrier_words(const GcInfo* g, const TypeTable* t, u32 type) {
    u64 words = 0;
    u32 elem = gc_array_element(t, type, &words);
    if (gc_is_gc_pointer(g, t, elem)) return words;
    return tt_kind(t, elem) == kTyFn && gcinfo_runtime_used(g) != 0 ? words : 0;
}

bool gc_is_gc_reference(const GcInfo* g, const TypeTable* t, u32 type) {
    return gc_is_gc_pointer(g, t, type) || gc_is_weak_type(g, t, type);
}

// Accepts the same class or a derived value where its base is expected, never the reverse;
// gc_pointers_related accepts both directions.
bool gc_pointer_assignable(const GcInfo* g, const TypeTable* t, u32 value, u32 expected) {
    u32 vs = gc_pointer_class_struct(g, t, value);
    u32 es = gc_pointer_class_struct(g, t, expected);
    if (vs == kNoId || es == kNoId) return false;
    u32 v = gc_class_of_struct(g, vs), e = gc_class_of_struct(g, es);
    return v == e || gc_is_ancestor(g, v, e);
}

bool gc_pointers_related(const GcInfo* g, const TypeTable* t, u32 a, u32 b) {
    return gc_pointer_assignable(g, t, a, b) || gc_pointer_assignable(g, t, b, a);
}

bool gc_field_type_allowed(const GcInfo* g, const TypeTable* t, u32 type) {
    while (tt_kind(t, type) == kTyArray) type = tt_a(t, type);
    switch (tt_kind(t, type)) {
        // Weak references are the only structs allowed as fields, which is why list_references
        // need not look inside structs.
        case kTyStruct: return gc_is_weak_type(g, t, type);
        case kTyVoid: return false;
        default: return true;
    }
}

bool gc_has_class_prefix(const Interner* in, u32 name) { return starts(in, name, "gc "); }

u32 gc_class_of_prefixed(const GcInfo* g, const Interner* in, u32 name) {
    return gc_has_class_prefix(in, name) ? class_after(g, in, name, 3) : kNoId;
}

bool gc_is_downcast_name(const Interner* in, u32 name) { return starts(in, name, "__gc#as:"); }

u32 gc_downcast_class(const GcInfo* g, const Interner* in, u32 name) {
    return gc_is_downcast_name(in, name) ? class_after(g, in, name, 8) : kNoId;
}

bool gc_is_weak_call(const Interner* in, u32 name) { return equals(in, name, "weak"); }
bool gc_is_strong_call(const Interner* in, u32 name) { return equals(in, name, "strong"); }

u32 gc_intrinsic_code(const Interner* in, u32 name) {
    if (equals(in, name, "__gc_state")) return 1;
    if (equals(in, name, "__gc_save_regs")) return 2;
    return 0;
}

// Gives the result type of a downcast, weak or strong call, or kNoId when the callee is none of
// these or the class does not fit. The downcast comes first because its class is in the callee's
// name and needs no argument type.
u32 gc_special_call_type(const GcInfo* g, TypeTable* t, const Interner* in, u32 callee, u32 arg) {
    if (gc_is_downcast_name(in, callee)) {
        u32 c = gc_downcast_class(g, in, callee);
        return c == kNoId || g->class_struct.get(c) == kNoId ? kNoId : gc_ptr_type(g, t, c);
    }
    if (arg == kNoId) return kNoId;
    if (gc_is_weak_call(in, callee)) {
        u32 st = gc_pointer_class_struct(g, t, arg);
        u32 c = gc_class_of_struct(g, st);
        // Closure environments are classes without a weak struct, so `weak` on a pointer to one
        // has no type here.
        if (c == kNoId || g->weak_struct.get(c) == kNoId) return kNoId;
        return tt_new(t, kTyStruct, g->weak_struct.get(c), 0);
    }
    if (gc_is_strong_call(in, callee)) {
        if (tt_kind(t, arg) != kTyStruct) return kNoId;
        u32 c = gc_class_of_weak_struct(g, tt_a(t, arg));
        return c == kNoId ? kNoId : gc_ptr_type(g, t, c);
    }
    return kNoId;
}

}  // namespace tesk
