/*
 * Stores interfaces, their methods and the impl claims as parallel columns, where a row number
 * identifies an entry. iface_declare opens an interface at the current end of the method columns
 * and iface_add_method fills it, so an interface's methods are to be added before those of the
 * next. Name lookups use hash maps kept up to date during these calls, and scan the columns when
 * the maps do not cover them. Type columns start with placeholders that are filled in during
 * checking.
 */
#include "features/iface.h"

namespace tesk {

namespace {

u32 row_of(u64 len) { return ck_cast<u32>(len); }

u32 find_in(const VecU32* names, u32 name) {
    for (u64 i = 0; i < names->len(); ++i)
        if (names->get(i) == name) return static_cast<u32>(i);
    return kNoId;
}

// Row of method j of the interface, or kNoId when j is not one of its methods.
u32 method_row(const Iface* f, u32 iface, u32 j) {
    if (j >= f->method_count.get(iface)) return kNoId;
    // An interface's methods lie in consecutive rows: with first_method 5, method 2 is row 7.
    return static_cast<u32>(ck_add(f->first_method.get(iface), j));
}

// The interface fills the upper 32 bits and the name the lower, so different pairs never share a
// key: interface 2 with name 5 gives 0x200000005.
u64 method_key(u32 iface, u32 name) { return static_cast<u64>(iface) << 32 | name; }

// Pointers and arrays nest at most as deep as the parser built them.
constexpr u32 kSelfDepth = 4096;

}  // namespace

u32 iface_dyn_name(Iface* f, Interner* in, u32 name) {
    f->scratch.clear();
    f->scratch.append("dyn ");
    f->scratch.append(in->text(name));
    return intern_or_die(in, f->scratch.view());
}

u32 iface_declare(Iface* f, Interner* in, u32 name) {
    // A repeated name adds nothing and returns kNoId, so the first declaration stands.
    if (iface_find(f, name) != kNoId) return kNoId;
    u32 row = row_of(f->name.len());
    f->name.push(name);
    f->dyn_name.push(iface_dyn_name(f, in, name));
    f->first_method.push(row_of(f->m_name.len()));
    f->method_count.push(0);
    f->dyn_struct.push(kNoId);
    // The maps grow only while they cover every earlier row; after a gap they stay as they are and
    // the lookups scan.
    if (f->indexed == row) {
        f->by_name.emplace(name, row);
        f->by_dyn_name.emplace(f->dyn_name.get(row), row);
        f->indexed = ck_add(row, 1);
    }
    return row;
}

bool iface_add_method(Iface* f, u32 iface, u32 name, const VecU32* param_types, u32 ret_type,
                      bool uses_self) {
    // The range test comes first because iface_find_method may read the interface's method count.
    // A second method of the same name is refused.
    if (iface >= f->name.len() || iface_find_method(f, iface, name) != kNoId) return false;
    u32 j = f->method_count.get(iface);
    // With first_method 3 and two methods present, the next one belongs in row 5. Any other column
    // length means that methods of another interface came in between, so the method map is given
    // up.
    if (f->m_name.len() != ck_add(f->first_method.get(iface), j)) f->methods_indexed = false;
    u32 first = row_of(f->param_expr.len());
    for (u64 i = 0; i < param_types->len(); ++i) {
        f->param_expr.push(param_types->get(i));
        // Keeps param_type as long as param_expr, so one row number serves both.
        f->param_type.push(0);
    }
    f->m_name.push(name);
    f->m_first_param.push(first);
    f->m_param_count.push(ck_cast<u32>(param_types->len()));
    f->m_ret_expr.push(ret_type);
    f->m_ret_type.push(0);
    f->m_resolved.push(0);
    f->m_uses_self.push(uses_self ? 1 : 0);
    f->method_count.set(iface, static_cast<u32>(ck_add(j, 1)));
    if (f->methods_indexed) f->method_by_name.emplace(method_key(iface, name), j);
    return true;
}

void iface_add_impl(Iface* f, u32 iface_name, u32 type_name) {
    f->impl_iface.push(iface_name);
    f->impl_type.push(type_name);
    f->impl_struct.push(kNoId);
    f->impl_method_type.push(kNoId);
    f->impl_valid.push(0);
    f->impl_checked.push(0);
}

bool iface_is_self_name(const Interner* in, u32 name) { return in->text(name) == "Self"; }

// Follows pointers and arrays down to a named type, so a pointer to an array of Self counts. The
// depth limit ends the walk even if the rows form a loop.
bool iface_mentions_self(const AstStore* ast, const Interner* in, u32 type_row) {
    for (u32 depth = 0; depth < kSelfDepth && type_row != kNoId; ++depth) {
        if (type_row >= ast_type_count(ast)) return false;
        switch (ast_type_kind(ast, type_row)) {
            case type_kind::kNamed:
                return iface_is_self_name(in, ast_type_a(ast, type_row));
            case type_kind::kPointer:
            case type_kind::kArray:
                type_row = ast_type_a(ast, type_row);
                break;
            default:
                return false;
        }
    }
    return false;
}

u32 iface_find(const Iface* f, u32 name) {
    if (f->indexed != f->name.len()) return find_in(&f->name, name);
    auto it = f->by_name.find(name);
    return it == f->by_name.end() ? kNoId : it->second;
}

u32 iface_of_dyn_name(const Iface* f, u32 name) {
    if (f->indexed != f->dyn_name.len()) return find_in(&f->dyn_name, name);
    auto it = f->by_dyn_name.find(name);
    return it == f->by_dyn_name.end() ? kNoId : it->second;
}

u32 iface_find_method(const Iface* f, u32 iface, u32 name) {
    // The map holds the index j within the interface, the same value the scan below returns, not
    // the method's row.
    if (f->methods_indexed) {
        auto it = f->method_by_name.find(method_key(iface, name));
        return it == f->method_by_name.end() ? kNoId : it->second;
    }
    u32 count = f->method_count.get(iface);
    for (u32 j = 0; j < count; ++j)
        if (f->m_name.get(method_row(f, iface, j)) == name) return j;
    return kNoId;
}

u32 iface_count(const Iface* f) { return row_of(f->name.len()); }
bool iface_vec_nonempty(const Iface* f) { return f->name.len() > 0; }
u32 iface_vec_get(const Iface* f, u32 iface) { return f->name.get(iface); }
u32 iface_method_count(const Iface* f, u32 iface) { return f->method_count.get(iface); }
// `j` must be below iface_method_count, since the row is used here without a test for kNoId.
u32 iface_method_name(const Iface* f, u32 iface, u32 j) {
    return f->m_name.get(method_row(f, iface, j));
}
bool iface_method_uses_self(const Iface* f, u32 iface, u32 j) {
    return f->m_uses_self.get(method_row(f, iface, j)) == 1;
}
u32 iface_method_param_count(const Iface* f, u32 iface, u32 j) {
    return f->m_param_count.get(method_row(f, iface, j));
}
u32 iface_method_param_expr(const Iface* f, u32 iface, u32 j, u32 k) {
    u32 m = method_row(f, iface, j);
    // A parameter index past the end gives 0, whereas iface_method_return_expr gives kNoId for a
    // method that does not exist.
    if (k >= f->m_param_count.get(m)) return 0;
    return f->param_expr.get(static_cast<u64>(f->m_first_param.get(m)) + k);
}
u32 iface_method_return_expr(const Iface* f, u32 iface, u32 j) {
    u32 m = method_row(f, iface, j);
    return m == kNoId ? kNoId : f->m_ret_expr.get(m);
}
u32 iface_impl_count(const Iface* f) { return row_of(f->impl_iface.len()); }
u32 iface_impl_iface(const Iface* f, u32 impl) { return f->impl_iface.get(impl); }
u32 iface_impl_type_written(const Iface* f, u32 impl) { return f->impl_type.get(impl); }

}  // namespace tesk
