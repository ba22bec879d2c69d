#include "features/mono.h"

#include "front/lexer/lexer.h"

namespace tesk {

namespace {

bool vec_has(const VecU32* v, u32 x) {
    for (u64 i = 0; i < v->len(); ++i)
        if (v->get(i) == x) return true;
    return false;
}

u32 find_in(const VecU32* names, u32 name) {
    for (u64 i = 0; i < names->len(); ++i)
        if (names->get(i) == name) return static_cast<u32>(i);
    return kNoId;
}

u32 row_of(u64 len) { return ck_cast<u32>(len); }

// Token kinds the prescan looks for.
constexpr u32 kTokIdent = static_cast<u32>(TokenKind::Ident);
constexpr u32 kTokFn = static_cast<u32>(TokenKind::KwFn);
constexpr u32 kTokStruct = static_cast<u32>(TokenKind::KwStruct);
constexpr u32 kTokLBracket = static_cast<u32>(TokenKind::LBracket);

// Type nesting that mangling follows; the parser never builds deeper types,
// this only keeps a corrupted row graph from recursing without end.
constexpr u32 kMangleDepth = 4096;

void mangle(const Mono* m, ByteBuf* out, u32 row, u32 depth) {
    const AstStore* s = m->ast;
    if (depth > kMangleDepth) return;
    u32 kind = ast_type_kind(s, row);
    switch (kind) {
        case type_kind::kNamed:
            out->append(m->interner->text(ast_type_a(s, row)));
            return;
        case type_kind::kPointer:
            out->append(ast_type_b(s, row) == 0 ? "ptr_" : "ptrmut_");
            mangle(m, out, ast_type_a(s, row), depth + 1);
            return;
        case type_kind::kFunction: {
            u64 b = ast_type_b(s, row);
            u32 count = static_cast<u32>(b);
            u32 first = static_cast<u32>(b >> 32);
            out->append("fn");
            out->append_u64(count);
            for (u32 i = 0; i < count; ++i) {
                out->push('_');
                mangle(m, out, ast_list_get(s, static_cast<u32>(ck_add(first, i))), depth + 1);
            }
            out->append("_to_");
            u32 ret = ast_type_a(s, row);
            if (ret == kNoId)
                out->append("void");
            else
                mangle(m, out, ret, depth + 1);
            return;
        }
        default:  // arrays, and any other kind read as one
            out->append("arr");
            out->append_u64(ast_type_b(s, row));
            out->push('_');
            mangle(m, out, ast_type_a(s, row), depth + 1);
            return;
    }
}

}  // namespace

void mono_set_iface(Mono* m, Iface* iface) { m->iface = iface; }

void mono_prescan_generics(Mono* m, const Lexer* lx) {
    u64 n = lx->token_count();
    for (u64 i = 0; i + 2 < n; ++i) {
        u32 k = static_cast<u32>(lx->token_kind(i));
        if ((k != kTokFn && k != kTokStruct) || static_cast<u32>(lx->token_kind(i + 1)) != kTokIdent ||
            static_cast<u32>(lx->token_kind(i + 2)) != kTokLBracket)
            continue;
        VecU32* list = k == kTokFn ? &m->generic_fn_names : &m->generic_struct_names;
        u32 name = lx->token_sym(i + 1);
        if (!vec_has(list, name)) list->push(name);
    }
}

void mono_generic_enter(Mono* m) { m->depth = ck_add(m->depth, 1); }
void mono_generic_leave(Mono* m) {
    if (m->depth > 0) m->depth -= 1;
}
bool mono_in_generic(const Mono* m) { return m->depth > 0; }
bool mono_is_generic_fn(const Mono* m, u32 name) { return vec_has(&m->generic_fn_names, name); }
bool mono_is_generic_struct(const Mono* m, u32 name) {
    return vec_has(&m->generic_struct_names, name);
}

u32 mono_bound_kind(const Mono* m, u32 name) {
    std::string_view t = m->interner->text(name);
    if (t == "Any") return kBoundAny;
    if (t == "Int") return kBoundInt;
    if (t == "Scalar") return kBoundScalar;
    return kBoundIface;
}

u32 mono_param_count(const Mono* m) { return row_of(m->param_name.len()); }

bool mono_param_exists_from(const Mono* m, u32 start, u32 name) {
    for (u64 i = start; i < m->param_name.len(); ++i)
        if (m->param_name.get(i) == name) return true;
    return false;
}

void mono_param_add(Mono* m, u32 name) {
    m->param_name.push(name);
    m->param_first_bound.push(row_of(m->bound_kind.len()));
    m->param_bound_count.push(0);
}

bool mono_param_add_bound(Mono* m, u32 kind, u32 name) {
    u64 n = m->param_name.len();
    if (n == 0) return false;
    u64 p = n - 1;
    u64 first = m->param_first_bound.get(p);
    u64 count = m->param_bound_count.get(p);
    for (u64 i = first; i < first + count; ++i) {
        if (m->bound_kind.get(i) != kind) continue;
        if (kind != kBoundIface || m->bound_name.get(i) == name) return false;
    }
    m->bound_kind.push(kind);
    m->bound_name.push(name);
    m->param_bound_count.set(p, static_cast<u32>(ck_add(count, 1)));
    return true;
}

void mono_register_fn_template(Mono* m, u32 name, u32 first_gparam, u32 gparam_count,
                               u32 first_param, u32 param_count, u32 ret_type, u32 body) {
    if (find_in(&m->fn_name, name) != kNoId) {
        m->errors = ck_add(m->errors, 1);
        return;
    }
    m->fn_name.push(name);
    m->fn_first_gparam.push(first_gparam);
    m->fn_gparam_count.push(gparam_count);
    m->fn_first_param.push(first_param);
    m->fn_param_count.push(param_count);
    m->fn_ret.push(ret_type);
    m->fn_body.push(body);
}

void mono_register_struct_template(Mono* m, u32 name, u32 first_gparam, u32 gparam_count,
                                   u32 first_field, u32 field_count) {
    if (find_in(&m->st_name, name) != kNoId) {
        m->errors = ck_add(m->errors, 1);
        return;
    }
    m->st_name.push(name);
    m->st_first_gparam.push(first_gparam);
    m->st_gparam_count.push(gparam_count);
    m->st_first_field.push(first_field);
    m->st_field_count.push(field_count);
}

void mono_mangle_type(const Mono* m, ByteBuf* out, u32 type_row) { mangle(m, out, type_row, 0); }

u32 mono_instance_name(Mono* m, u32 template_name, u32 first_arg, u32 arg_count) {
    m->scratch.clear();
    m->scratch.append(m->interner->text(template_name));
    m->scratch.append("__");
    for (u32 i = 0; i < arg_count; ++i) {
        if (i > 0) m->scratch.push('_');
        mangle(m, &m->scratch, m->arg_pool.get(ck_add(first_arg, i)), 0);
    }
    return intern_or_die(m->interner, m->scratch.view());
}

u32 mono_register_instance(Mono* m, u32 template_name, const VecU32* args, bool is_function,
                           bool push) {
    u32 first = row_of(m->arg_pool.len());
    for (u64 i = 0; i < args->len(); ++i) m->arg_pool.push(args->get(i));
    u32 count = ck_cast<u32>(args->len());
    u32 name = mono_instance_name(m, template_name, first, count);
    u32 row = find_in(&m->inst_name, name);
    if (row != kNoId) {
        if (push)
            m->work_stack.push(row);
        else if (m->depth == 0)
            m->inst_in_generic.set(row, 0);
        return name;
    }
    row = row_of(m->inst_name.len());
    m->inst_name.push(name);
    m->inst_template.push(template_name);
    m->inst_first_arg.push(first);
    m->inst_arg_count.push(count);
    m->inst_in_generic.push(m->depth > 0 && !push ? 1 : 0);
    m->inst_is_fn.push(is_function ? 1 : 0);
    if (push) m->work_stack.push(row);
    return name;
}

u32 mono_request_instance(Mono* m, u32 template_name, const VecU32* args, bool is_function) {
    return mono_register_instance(m, template_name, args, is_function, false);
}

u32 mono_size_of_name(Mono* m, u32 type_row) {
    m->scratch.clear();
    m->scratch.append("size_of$");
    mangle(m, &m->scratch, type_row, 0);
    return intern_or_die(m->interner, m->scratch.view());
}

u32 mono_find_fn_template(const Mono* m, u32 name) { return find_in(&m->fn_name, name); }
u32 mono_find_struct_template(const Mono* m, u32 name) { return find_in(&m->st_name, name); }
u32 mono_find_instance(const Mono* m, u32 name) { return find_in(&m->inst_name, name); }

AstStore* mono_ast(const Mono* m) { return m->ast; }
Interner* mono_interner(const Mono* m) { return m->interner; }
u64 mono_error_count(const Mono* m) { return m->errors; }
u64 mono_fn_template_count(const Mono* m) { return m->fn_name.len(); }
u64 mono_struct_template_count(const Mono* m) { return m->st_name.len(); }
u64 mono_instance_count(const Mono* m) { return m->inst_name.len(); }
u64 mono_created_count(const Mono* m) { return m->created; }

}  // namespace tesk
