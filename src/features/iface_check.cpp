// The checker's side of interfaces: the dyn structs, the resolution of the
// method signatures and the check of every `impl I for T`.
#include "features/iface.h"
#include "features/name_index.h"
#include "sema/types/types.h"

namespace tesk {

namespace {

// Packs the interface name into the high 32 bits and `second` into the low 32, so two different
// pairs cannot share a key; the cast has to come before the shift. impl_key(3, 7) is
// 0x0000000300000007. `second` is a type name in impl_by_type but a struct row in valid_by_struct,
// so keys of one map mean nothing in the other.
u64 impl_key(u32 iface_name, u32 second) { return static_cast<u64>(iface_name) << 32 | second; }

// The methods of an interface form one run in the m_ columns, and `j` counts from its start. The
// sum is made in 64 bits and narrowed with a check, so it cannot wrap to another interface's
// method. `j` itself is not compared with method_count here.
u32 method_at(const Iface* f, u32 iface, u32 j) {
    return ck_cast<u32>(static_cast<u64>(f->first_method.get(iface)) + j);
}

// The first function of that name, or kNoId.
u32 find_function(Iface* f, const AstStore* ast, u32 name) { return ast_fn_index_find(&f->fns, ast, name); }

// The struct an impl names: exactly or as a gc class. The parser gives the
// name the prefix of the module that declares the struct, as it gives it to
// the impl's methods, so two modules' structs of one name stay apart.
u32 resolve_impl_struct(Iface* f, const TypeTable* t, Interner* in, u32 name) {
    // The exact name wins over the gc spelling. The gc name is only looked up, not interned, so a
    // failed search adds no name.
    i64 s = tt_find_struct(t, name);
    if (s >= 0) return static_cast<u32>(s);
    f->scratch.clear();
    f->scratch.append("gc ");
    f->scratch.append(in->text(name));
    i64 gc_name = in->intern_find(f->scratch.view());
    if (gc_name >= 0) {
        s = tt_find_struct(t, static_cast<u32>(gc_name));
        if (s >= 0) return static_cast<u32>(s);
    }
    return kNoId;
}

// Undoes the gc spelling: for "gc Node" the result is the interned "Node". Method functions and
// duplicate claims therefore use the same name for both spellings.
u32 impl_type_of_struct(Interner* in, const TypeTable* t, u32 st) {
    u32 name = tt_struct_name(t, st);
    return in->text(name).starts_with("gc ") ? in->intern_suffix(name, 3) : name;
}

// Resolves a type expression with Self replaced by `self`. Only pointer and array layers are
// rebuilt here, to reach a Self beneath them; other kinds go to tt_resolve as they are. With
// `self` the struct Node, a pointer to an array of 4 Self becomes a pointer to an array of 4 Node.
// A missing node (kNoId) means void.
u32 resolve_with_self(TypeTable* t, const AstStore* ast, Interner* in, u32 node, u32 self, u32 depth) {
    if (node == kNoId) return tt_new(t, kTyVoid, 0, 0);
    // Bounds the recursion: after 256 pointer or array layers the remainder is handed to
    // tt_resolve without replacing Self.
    if (depth >= 256) return tt_resolve(t, ast, in, node);
    switch (ast_type_kind(ast, node)) {
        case type_kind::kPointer:
            return tt_new(t, kTyPtr, resolve_with_self(t, ast, in, ast_type_a(ast, node), self, depth + 1),
                          ast_type_b(ast, node) == 1 ? 1 : 0);
        case type_kind::kArray:
            return tt_new(t, kTyArray, resolve_with_self(t, ast, in, ast_type_a(ast, node), self, depth + 1),
                          ast_type_b(ast, node));
        case type_kind::kNamed:
            if (iface_is_self_name(in, ast_type_a(ast, node))) return self;
            [[fallthrough]];
        default:
            return tt_resolve(t, ast, in, node);
    }
}

// Compares one interface method with the function that implements it, stopping at the first
// mismatch. The function needs a receiver, a pointer to `self`, as parameter 0, so interface
// parameter k is matched with function parameter k + 1. Errors are counted by check_impl, not
// here.
bool check_method(Iface* f, TypeTable* t, const AstStore* ast, Interner* in, u32 iface, u32 j, u32 type_name,
                  u32 self) {
    u32 m = method_at(f, iface, j);
    u32 fn = find_function(f, ast, iface_method_fn_name(f, in, type_name, f->m_name.get(m)));
    // The zero-parameter test must come first, because the next line reads parameter 0.
    if (fn == kNoId || tt_decl_param_count(t, fn) == 0) return false;
    u32 recv = tt_decl_param(t, fn, 0);
    if (tt_kind(t, recv) != kTyPtr || !tt_equal(t, tt_a(t, recv), self)) return false;
    u32 n = f->m_param_count.get(m);
    // Widened before adding the receiver, so the largest u32 count does not wrap to 0.
    if (tt_decl_param_count(t, fn) != static_cast<u64>(n) + 1) return false;
    // A signature with Self has a different type for each impl, so it is resolved again from its
    // expressions; others reuse the types iface_check_all stored.
    bool uses_self = f->m_uses_self.get(m) == 1;
    for (u32 k = 0; k < n; ++k) {
        u64 pi = static_cast<u64>(f->m_first_param.get(m)) + k;
        u32 want = uses_self ? resolve_with_self(t, ast, in, f->param_expr.get(pi), self, 0) : f->param_type.get(pi);
        if (!tt_compatible(t, tt_decl_param(t, fn, k + 1), want)) return false;
    }
    u32 ret = uses_self ? resolve_with_self(t, ast, in, f->m_ret_expr.get(m), self, 0) : f->m_ret_type.get(m);
    return tt_compatible(t, tt_decl_ret(t, fn), ret);
}

// Takes impl row `r` through fixed steps: find the interface, resolve the type, claim the pair,
// record struct and method type, check the methods, mark it valid. The first three steps count one
// error and stop when they fail.
void check_impl(Iface* f, TypeTable* t, const AstStore* ast, Interner* in, u32 r) {
    u32 iname = f->impl_iface.get(r);
    u32 i = iface_find(f, iname);
    if (i == kNoId) {
        f->errors += 1;
        return;
    }
    u32 written = f->impl_type.get(r);
    u32 self, st, type_name;
    i32 prim = tt_primitive_kind(in, written);
    // A primitive has no struct row, so its impl is marked valid but gets no entry in
    // valid_by_struct.
    if (prim >= 0) {
        self = tt_new(t, static_cast<u32>(prim), 0, 0);
        st = kNoId;
        type_name = written;
    } else {
        st = resolve_impl_struct(f, t, in, written);
        // The dyn struct of an interface is refused as an impl target, just like an unknown name.
        if (st == kNoId || iface_of_dyn_name(f, tt_struct_name(t, st)) != kNoId) {
            f->errors += 1;
            return;
        }
        self = tt_new(t, kTyStruct, st, 0);
        type_name = impl_type_of_struct(in, t, st);
    }
    // One impl per interface and type name, and the lowest row keeps the claim: if row 2 holds it,
    // row 5 counts an error and stops. The claim precedes the method checks, so a failing impl
    // still blocks a later duplicate.
    auto [claim, fresh] = f->impl_by_type.try_emplace(impl_key(iname, type_name), r);
    if (!fresh && claim->second < r) {
        f->errors += 1;
        return;
    }
    claim->second = r;
    f->impl_struct.set(r, st);
    f->impl_method_type.set(r, type_name);
    bool ok = true;
    // Goes on after a failure so that each bad method is counted: two missing methods give two
    // errors.
    for (u32 j = 0; j < f->method_count.get(i); ++j) {
        if (!check_method(f, t, ast, in, i, j, type_name, self)) {
            f->errors += 1;
            ok = false;
        }
    }
    if (!ok) return;
    f->impl_valid.set(r, 1);
    if (st == kNoId) return;
    // Reached only when every method matched, so a lookup by struct finds no failed impl.
    auto [valid, first] = f->valid_by_struct.try_emplace(impl_key(iname, st), r);
    if (!first && r < valid->second) valid->second = r;
}

}  // namespace

// Gives each interface a 16-byte struct of two pointers, `data` at offset 0 and `table` at offset
// 8, aligned to 8. Rows that already have their struct are skipped, so a repeated call handles
// just the interfaces added since.
void iface_declare_dyn_types(Iface* f, TypeTable* t, Interner* in) {
    if (f->name.len() == 0) return;
    u32 ptr = tt_new(t, kTyPtr, tt_new(t, kTyU8, 0, 0), 1);
    u32 data = intern_or_die(in, "data"), table = intern_or_die(in, "table");
    for (u64 i = 0; i < f->name.len(); ++i) {
        if (f->dyn_struct.get(i) != kNoId) continue;
        u32 st = tt_declare_builtin_struct(t, f->dyn_name.get(i));
        VecU32 names, types;
        VecU64 offsets;
        names.push(data);
        names.push(table);
        types.push(ptr);
        types.push(ptr);
        offsets.push(0);
        offsets.push(8);
        tt_set_struct_layout(t, st, 16, 8, &names, &types, &offsets);
        f->dyn_struct.set(i, st);
    }
}

// Resolves signatures first, since check_method reads the stored types, and then checks the impls.
// Both loops mark the rows they finish, so a later call takes up only new rows, and the result is
// the number of errors this call added.
u64 iface_check_all(Iface* f, TypeTable* t, const AstStore* ast, Interner* in) {
    u64 before = f->errors;
    for (u64 m = 0; m < f->m_name.len(); ++m) {
        // No types are stored for these methods; check_method builds them for each impl.
        if (f->m_uses_self.get(m) == 1) {
            f->m_resolved.set(m, 1);
            continue;
        }
        if (f->m_resolved.get(m) == 1) continue;
        u64 first = f->m_first_param.get(m);
        for (u32 k = 0; k < f->m_param_count.get(m); ++k) {
            f->param_type.set(first + k, tt_resolve(t, ast, in, f->param_expr.get(first + k)));
        }
        u32 ret = f->m_ret_expr.get(m);
        f->m_ret_type.set(m, ret == kNoId ? tt_new(t, kTyVoid, 0, 0) : tt_resolve(t, ast, in, ret));
        f->m_resolved.set(m, 1);
    }
    for (u32 r = 0; r < f->impl_iface.len(); ++r) {
        if (f->impl_checked.get(r) == 1) continue;
        // Set before the check, so a failing impl is not counted again by the next call.
        f->impl_checked.set(r, 1);
        check_impl(f, t, ast, in, r);
    }
    return f->errors - before;
}

bool iface_has_valid_impl(const Iface* f, u32 iface, u32 st) {
    return iface_impl_type_name(f, iface, st) != kNoId;
}

// Gives the type name whose prefix the impl's method functions carry, or kNoId without a valid
// impl. The key takes the interface's name, not its row, to match what check_impl stored.
u32 iface_impl_type_name(const Iface* f, u32 iface, u32 st) {
    if (st == kNoId) return kNoId;
    auto it = f->valid_by_struct.find(impl_key(f->name.get(iface), st));
    return it == f->valid_by_struct.end() ? kNoId : f->impl_method_type.get(it->second);
}

// An index past the last parameter gives 0. For a signature that uses Self, iface_check_all stores
// no type to be read here.
u32 iface_method_param_type(const Iface* f, u32 iface, u32 j, u32 k) {
    u32 m = method_at(f, iface, j);
    if (k >= f->m_param_count.get(m)) return 0;
    return f->param_type.get(static_cast<u64>(f->m_first_param.get(m)) + k);
}

u32 iface_method_return_type(const Iface* f, u32 iface, u32 j) {
    return f->m_ret_type.get(method_at(f, iface, j));
}

// Joins type and method with two underscores: "Point" and "area" give "Point__area". It overwrites
// the shared scratch buffer, so a view into that buffer must not be held across the call.
u32 iface_method_fn_name(Iface* f, Interner* in, u32 type_name, u32 method) {
    f->scratch.clear();
    f->scratch.append(in->text(type_name));
    f->scratch.append("__");
    f->scratch.append(in->text(method));
    return intern_or_die(in, f->scratch.view());
}

bool iface_impl_valid(const Iface* f, u32 impl) { return f->impl_valid.get(impl) == 1; }
u32 iface_impl_type(const Iface* f, u32 impl) { return f->impl_method_type.get(impl); }
u32 iface_impl_struct(const Iface* f, u32 impl) { return f->impl_struct.get(impl); }
u32 iface_dyn_struct(const Iface* f, u32 iface) { return f->dyn_struct.get(iface); }
u64 iface_error_count(const Iface* f) { return f->errors; }

// Works on the impls as written, without asking whether they are valid, so it does not depend on
// iface_check_all having run. Asking for "gc Node" also matches an impl written for "Node".
bool iface_type_implements(const Iface* f, const Interner* in, u32 iface_name, u32 type_name) {
    std::string_view t = in->text(type_name);
    for (u64 r = 0; r < f->impl_iface.len(); ++r) {
        if (f->impl_iface.get(r) != iface_name) continue;
        u32 u = f->impl_type.get(r);
        std::string_view ut = in->text(u);
        if (u == type_name) return true;
        if (t.size() == ut.size() + 3 && t.starts_with("gc ") && t.substr(3) == ut) return true;
    }
    return false;
}

}  // namespace tesk
