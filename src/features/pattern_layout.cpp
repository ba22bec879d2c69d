// The checker's passes over enums: their struct types and their layout as a
// u32 tag followed by the payloads of all variants overlaid in one area.
#include "features/pattern.h"
#include "front/ast/ast.h"
#include "sema/types/types.h"

namespace tesk {

namespace {

u32 row_of(u64 len) { return ck_cast<u32>(len); }

bool in_list(const VecU32* v, u32 x) {
    for (u64 i = 0; i < v->len(); ++i)
        if (v->get(i) == x) return true;
    return false;
}

// Whether a type holds an enum by value (through arrays, not pointers).
bool holds_enum(const Pattern* p, const TypeTable* t, TypeId ty) {
    while (tt_kind(t, ty) == kTyArray) ty = tt_a(t, ty);
    // Goes by struct index, so it needs the indices that pattern_declare_enum_types stores in
    // enum_struct.
    return tt_kind(t, ty) == kTyStruct && pattern_enum_of_type(p, tt_a(t, ty)) != kNoId;
}

// The name a payload type expression refers to by value, or kNoId.
u32 payload_name(const AstStore* ast, u32 node) {
    // The guard allows at most as many steps as there are type rows, so array rows that lead back
    // to themselves cannot loop forever. An array of arrays of a named type yields that name; a
    // kind such as a pointer ends the walk with kNoId.
    for (u64 guard = 0; node != kNoId && guard < ast_type_count(ast); ++guard) {
        u32 k = ast_type_kind(ast, node);
        if (k == type_kind::kNamed) return ast_type_a(ast, node);
        if (k != type_kind::kArray) return kNoId;
        node = ast_type_a(ast, node);
    }
    return kNoId;
}

// Edges run from an enum to the enums it holds by value; enum e owns edge_count[e] entries of
// edges from edge_start[e]. State is 0 for untouched, 1 for on the stack and 2 for finished. post
// is the finishing order, so an acyclic enum comes after the enums it holds.
struct Graph {
    VecU32 edge_start, edge_count, edges;
    VecU8 state;
    VecU32 cyclic, post;
    // Explicit stack of (enum, next edge) so deep payload chains do not
    // deepen the native stack.
    VecU32 stack_enum, stack_edge;
};

void add_unique(VecU32* v, u32 x) {
    if (!in_list(v, x)) v->push(x);
}

// Depth-first walk that marks enums on a cycle and also those that lead to one, as neither can
// have a finite size. With A holding B and B holding B, B is marked when its edge meets state 1,
// and A when it looks back at its edge to B.
void visit(Graph* g, u32 root) {
    if (g->state.get(root) == 2) return;
    if (g->state.get(root) == 1) {
        add_unique(&g->cyclic, root);
        return;
    }
    g->state.set(root, 1);
    g->stack_enum.push(root);
    g->stack_edge.push(0);
    while (g->stack_enum.len() > 0) {
        u64 top = g->stack_enum.len() - 1;
        u32 n = g->stack_enum.get(top);
        u32 k = g->stack_edge.get(top);
        if (k > 0) {  // the edge just visited
            u32 c = g->edges.get(static_cast<u64>(g->edge_start.get(n)) + k - 1);
            // Also covers a target finished in an earlier visit, whose mark would otherwise not
            // reach n.
            if (in_list(&g->cyclic, c)) add_unique(&g->cyclic, n);
        }
        if (k >= g->edge_count.get(n)) {
            g->state.set(n, 2);
            g->post.push(n);
            g->stack_enum.pop();
            g->stack_edge.pop();
            continue;
        }
        // Advanced before the child is pushed, so n resumes past this edge and finds it again at k
        // - 1.
        g->stack_edge.set(top, k + 1);
        u32 c = g->edges.get(static_cast<u64>(g->edge_start.get(n)) + k);
        if (g->state.get(c) == 2) continue;
        if (g->state.get(c) == 1) {
            add_unique(&g->cyclic, c);
            continue;
        }
        g->state.set(c, 1);
        g->stack_enum.push(c);
        g->stack_edge.push(0);
    }
}

// i is the variant's place in its enum and j the payload's place in the variant: 1 and 0 give
// __v1_0. scratch is shared, so the name is interned before the next call clears it.
SymbolId field_name(Pattern* p, Interner* in, u32 i, u32 j) {
    p->scratch.clear();
    p->scratch.append("__v");
    p->scratch.append_u64(i);
    p->scratch.append("_");
    p->scratch.append_u64(j);
    return intern_or_die(in, p->scratch.view());
}

// The first pass resolves payloads and finds the largest alignment, which fixes where the shared
// area starts; the second places each variant from there. Variants of (1 byte) and (8 bytes, 1
// byte), aligned to their sizes, give base 8, offsets 8 and 8, 16, end 17, then size 24 and align
// 8.
void layout_enum(Pattern* p, TypeTable* t, const AstStore* ast, Interner* in, u32 e, TypeId u32_type) {
    u32 first = p->enum_first_variant.get(e);
    u32 nv = p->enum_variant_count.get(e);
    u64 max_align = 1;
    for (u32 v = first; v < first + nv; ++v) {
        p->var_field_start.set(v, row_of(p->field_type.len()));
        u32 ps = p->var_payload_start.get(v);
        for (u32 j = 0; j < p->var_payload_count.get(v); ++j) {
            TypeId ft = tt_resolve(t, ast, in, p->payload_type.get(static_cast<u64>(ps) + j));
            if (tt_kind(t, ft) == kTyVoid) p->errors += 1;
            u64 a = tt_align_of(t, ft);
            if (a == 0) a = 1;
            if (a > max_align) max_align = a;
            // Even a void payload gets a row, so var_field_start + j stays the row of payload j.
            p->field_type.push(ft);
            p->field_offset.push(0);
        }
    }
    u64 base = align_up(4, max_align);
    VecU32 names, types;
    VecU64 offsets;
    names.push(intern_or_die(in, "__tag"));
    types.push(u32_type);
    offsets.push(0);
    u64 end = base;
    bool fits = true;
    for (u32 v = first; v < first + nv; ++v) {
        u64 o = base;
        u32 fs = p->var_field_start.get(v);
        for (u32 j = 0; j < p->var_payload_count.get(v); ++j) {
            u64 f = static_cast<u64>(fs) + j;
            TypeId ft = p->field_type.get(f);
            u64 a = tt_align_of(t, ft);
            if (a == 0) a = 1;
            u64 size = 0, placed = 0;
            if (!tt_size_checked(t, ft, &size) || !align_up_checked(o, a, &placed) ||
                __builtin_add_overflow(placed, size, &o)) {
                fits = false;  // a payload past u64: counted once below
                // Keeps a wrapped sum out of end.
                o = placed;
            }
            p->field_offset.set(f, placed);
            names.push(field_name(p, in, v - first, j));
            types.push(ft);
            offsets.push(placed);
        }
        if (o > end) end = o;
    }
    // The tag needs 4 even when payloads need less; an enum without payloads gets size 4 and align
    // 4.
    u64 align = max_align > 4 ? max_align : 4;
    u64 size = 0;
    if (!fits || !align_up_checked(end, align, &size)) {
        p->errors += 1;
        size = align;
    }
    p->enum_size.set(e, size);
    p->enum_align.set(e, align);
    tt_set_struct_layout(t, p->enum_struct.get(e), size, align, &names, &types, &offsets);
}

}  // namespace

u32 pattern_enum_of_type(const Pattern* p, u32 st) {
    // Undeclared enums hold kNoId in enum_struct, so without this test a lookup of kNoId could
    // match one.
    if (st == kNoId) return kNoId;
    for (u64 i = 0; i < p->enum_struct.len(); ++i)
        if (p->enum_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

u64 pattern_enum_size(const Pattern* p, u32 e) { return p->enum_size.get(e); }
u64 pattern_enum_align(const Pattern* p, u32 e) { return p->enum_align.get(e); }
u32 pattern_variant_tag(const Pattern* p, u32 v) { return p->var_ordinal.get(v); }
u32 pattern_variant_field_start(const Pattern* p, u32 v) { return p->var_field_start.get(v); }
u32 pattern_field_type(const Pattern* p, u32 f) { return p->field_type.get(f); }
u64 pattern_field_offset(const Pattern* p, u32 f) { return p->field_offset.get(f); }

void pattern_declare_enum_types(Pattern* p, TypeTable* t) {
    for (u64 e = 0; e < p->enum_name.len(); ++e) {
        u32 name = p->enum_name.get(e);
        // A clash is only counted; the struct is declared anyway, so the enum still gets an index.
        if (tt_find_struct(t, name) >= 0) p->errors += 1;
        p->enum_struct.set(e, tt_declare_builtin_struct(t, name));
    }
}

u32 pattern_layout_enums(Pattern* p, TypeTable* t, const AstStore* ast, Interner* in) {
    u64 before = p->errors;
    u32 n = row_of(p->enum_name.len());
    if (n == 0) return 0;
    for (u64 s = 0; s < ast_struct_count(ast); ++s) {
        u32 first = ast_struct_fields_first(ast, s);
        for (u32 j = 0; j < ast_struct_field_count(ast, s); ++j) {
            TypeId ft = tt_resolve(t, ast, in, ast_field_type(ast, ck_cast<u32>(static_cast<u64>(first) + j)));
            if (holds_enum(p, t, ft)) p->errors += 1;
        }
    }
    Graph g;
    for (u32 e = 0; e < n; ++e) {
        g.edge_start.push(row_of(g.edges.len()));
        u32 count = 0;
        u32 fv = p->enum_first_variant.get(e);
        for (u32 v = fv; v < fv + p->enum_variant_count.get(e); ++v) {
            u32 ps = p->var_payload_start.get(v);
            for (u32 j = 0; j < p->var_payload_count.get(v); ++j) {
                // Edges come from the type expressions, so cycles are known before layout_enum
                // resolves a payload type.
                u32 name = payload_name(ast, p->payload_type.get(static_cast<u64>(ps) + j));
                u32 target = name == kNoId ? kNoId : pattern_find_enum(p, name);
                if (target == kNoId) continue;
                g.edges.push(target);
                count += 1;
            }
        }
        g.edge_count.push(count);
        g.state.push(0);
    }
    for (u32 e = 0; e < n; ++e) visit(&g, e);
    p->errors += g.cyclic.len();
    TypeId u32_type = tt_new(t, kTyU32, 0, 0);
    // In this order a held enum has its size and alignment before its holder asks for them.
    for (u64 i = 0; i < g.post.len(); ++i) {
        u32 e = g.post.get(i);
        if (in_list(&g.cyclic, e) || p->enum_struct.get(e) == kNoId) continue;
        layout_enum(p, t, ast, in, e, u32_type);
    }
    return static_cast<u32>(p->errors - before);
}

}  // namespace tesk
