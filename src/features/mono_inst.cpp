// Instantiation of generics: every needed instance becomes an ordinary
// function or struct of the AstStore, cloned from its template with each
// generic parameter replaced by its type argument.
//
// Instances are taken from a work stack, depth first; cloning a template
// re-requests every instance name it mentions with substituted arguments,
// which pushes the instances of instances. Each name is created once, and
// the number of names taken is limited, so a recursion that asks for ever
// new instances ends with one counted error.
#include "features/err.h"
#include "features/iface.h"
#include "features/mono.h"
#include "features/name_index.h"
#include "sema/types/types.h"

namespace tesk {

namespace {

void count_error(Mono* m) { m->errors = ck_add(m->errors, 1); }

u32 list_start(const AstStore* s) { return ast_list_len(s); }

// Adds up the type, expression and statement rows, the measure that mono_instantiate_all uses to
// bound cloning. Blocks, parameters and list entries are not part of it.
u64 node_rows(const AstStore* s) {
    return ck_add(ck_add(ast_type_count(s), ast_expr_count(s)), ast_stmt_count(s));
}

// Called before the instance is built, so a request for the same name made while its body is
// cloned is dropped when it is popped. The name goes into the column as well as the flag table,
// because mono_is_done scans the column once index_incomplete is set.
void mark_done(Mono* m, u32 name) {
    m->done_names.push(name);
    // A push that cannot grow leaves the flags incomplete; the names are
    // then scanned in the column for good.
    while (m->done_by_name.len() <= name) {
        // Pads the flag table with zeros up to slot `name`: with 3 slots and name 5, three pushes
        // create slots 3 to 5, and slot 5 is set afterwards.
        if (!m->done_by_name.push(0)) {
            m->index_incomplete = 1;
            return;
        }
    }
    m->done_by_name.set(name, 1);
}

bool has_prefix(const Interner* in, u32 name, std::string_view prefix) {
    return in->intern_has_prefix(name, prefix.data(), prefix.size());
}

u32 named_type(Mono* m, u32 name) { return ast_add_type(m->ast, type_kind::kNamed, name, 0); }

// Returns the same row when nothing changed, so callers detect a change by comparing row numbers
// and no duplicate type is added. New parameter types wait on clone_stack above `base`, since
// substituting one of them can append another function type's parameters to the same AST list.
u32 subst_function_type(Mono* m, u32 t) {
    AstStore* s = m->ast;
    // The parameter run is packed into one value, the count in the low 32 bits and the first list
    // index in the high 32: count 2 at index 7 is stored as 30064771074.
    u64 b = ast_type_b(s, t);
    u32 count = static_cast<u32>(b);
    u32 first = static_cast<u32>(b >> 32);
    VecU32* params = &m->clone_stack;
    u64 base = params->len();
    bool changed = false;
    for (u32 i = 0; i < count; ++i) {
        u32 old = ast_list_get(s, static_cast<u32>(ck_add(first, i)));
        u32 now = mono_subst_type(m, old);
        changed = changed || now != old;
        params->push(now);
    }
    u32 ret = ast_type_a(s, t);
    u32 new_ret = mono_subst_type(m, ret);
    if (!changed && new_ret == ret) {
        params->truncate(base);
        return t;
    }
    // Read after the return type has been substituted, because that step can append to the list
    // too; taken earlier, `start` could point at the entries of another type.
    u32 start = list_start(s);
    for (u64 i = base; i < params->len(); ++i) ast_list_push(s, params->get(i));
    params->truncate(base);
    return ast_add_type(s, type_kind::kFunction, new_ret,
                        static_cast<u64>(count) | (static_cast<u64>(start) << 32));
}

// An error union "__eu#N" written in a template names its value type by a
// type expression that may use generic parameters: when substitution
// changes it, the instance gets a union declaration of its own over the
// same set. Without an Err record the name stays as it is.
u32 subst_union_name(Mono* m, u32 name) {
    if (m->err == nullptr) return name;
    i64 n = err_union_index_of_name(m->interner, name);
    if (n < 0 || static_cast<u64>(n) >= err_union_decl_count(m->err)) return name;
    u32 decl = static_cast<u32>(n);
    u32 value = err_union_decl_value_type(m->err, decl);
    u32 now = mono_subst_type(m, value);
    if (now == value) return name;
    u32 fresh = err_declare_union(m->err, err_union_decl_set_name(m->err, decl), now);
    // The scratch buffer is shared with the other name builders, so it is filled after the
    // recursive substitution of the value type, which may overwrite it. If the new declaration
    // gets index 8, the name becomes "__eu#8".
    m->scratch.clear();
    m->scratch.append("__eu#");
    m->scratch.append_u64(fresh);
    return intern_or_die(m->interner, m->scratch.view());
}

u32 clone_stmt_node(Mono* m, u32 st);
u32 clone_expr_node(Mono* m, u32 e);

u32 clone_opt_expr(Mono* m, u32 e) { return e == kNoId ? kNoId : mono_clone_expr(m, e); }

// The first function of that name, or kNoId.
u32 find_function(Mono* m, u32 name) { return ast_fn_index_find(&m->ast_fns, m->ast, name); }

// A closure in a template: its lifted function names the generic
// parameters, so every clone of the closure gets its own lifted function,
// substituted like the instance and named "__closure#" + its row, as the
// parser names closures.
u32 clone_closure(Mono* m, u32 e) {
    AstStore* s = m->ast;
    u32 lifted = find_function(m, ast_expr_a(s, e));
    // A missing lifted function is counted as an error and an integer literal 0 takes the place of
    // the closure, so the caller still receives a usable expression row and cloning goes on.
    if (lifted == kNoId) {
        count_error(m);
        return ast_add_expr(s, expr_kind::kInt, 0, 0, 0, 0);
    }
    // The parameters form one run of rows from `first`, so they are added before the body is
    // cloned: a closure nested in the body adds parameters of its own to the same table.
    u32 first = ast_param_count(s);
    u32 tfirst = ast_func_params_first(s, lifted);
    u32 count = ast_func_param_count(s, lifted);
    for (u32 i = 0; i < count; ++i) {
        u32 p = static_cast<u32>(ck_add(tfirst, i));
        u32 np = ast_add_param(s, ast_param_name(s, p), mono_subst_type(m, ast_param_type(s, p)));
        ast_param_set_pos(s, np, ast_param_pos(s, p));
    }
    u32 ret = ast_func_ret_type(s, lifted);
    ret = ret == kNoId ? kNoId : mono_subst_type(m, ret);
    u32 body = mono_clone_block(m, ast_func_body(s, lifted));
    m->scratch.clear();
    m->scratch.append("__closure#");
    // The function count is read after the body is cloned, since nested closures have added their
    // functions by then. At this point it equals the row that ast_add_func is about to fill.
    m->scratch.append_u64(ast_func_count(s));
    u32 name = intern_or_die(m->interner, m->scratch.view());
    ast_add_func(s, name, first, count, ret, body, 0, 0, 0, 0, 0, 0, 0);
    // The return type is stored as row + 1, so that 0 can mean none, and shifted past the low bit,
    // which is carried over from the template's closure. Row 6 with the bit set gives (7 << 1) | 1
    // = 15.
    u64 ret_term = ret == kNoId ? 0 : static_cast<u64>(ret) + 1;
    u64 value = (ret_term << 1) | (ast_expr_value(s, e) & 1);
    return ast_add_expr(s, expr_kind::kClosure, name, first, ast_expr_c(s, e), value);
}

}  // namespace

// ---- work loop ----------------------------------------------------------------

bool mono_is_done(const Mono* m, u32 name) {
    if (m->index_incomplete == 0) return m->done_by_name.get(name) != 0;
    for (u64 i = 0; i < m->done_names.len(); ++i)
        if (m->done_names.get(i) == name) return true;
    return false;
}

// Works until the stack is empty, the run is halted or a limit is reached. Rows flagged
// inst_in_generic are not started here; mono_subst_instance_name registers what they lead to, with
// substituted arguments, when a template that mentions them is cloned.
void mono_instantiate_all(Mono* m) {
    // The first row ends on top, so the rows start in registration order.
    for (u64 i = m->inst_name.len(); i > 0; --i)
        if (m->inst_in_generic.get(i - 1) == 0) m->work_stack.push(static_cast<u32>(i - 1));
    u64 taken = 0;
    u64 rows_at_start = node_rows(m->ast);
    while (m->work_stack.len() > 0 && m->halted == 0) {
        // The row budget is tested between instances, so the one being cloned is finished before
        // the limit takes effect. Rows that existed at the start are subtracted and do not use up
        // the budget.
        if (node_rows(m->ast) - rows_at_start > m->max_cloned_rows) {
            mono_halt(m);
            return;
        }
        u32 r = m->work_stack.pop();
        u32 name = m->inst_name.get(r);
        // A name that comes up again after it was handled is dropped here, and such a repeat does
        // not count towards kMonoMaxInstances.
        if (mono_is_done(m, name)) continue;
        mark_done(m, name);
        taken += 1;
        // Counts names taken, including those whose instantiation then fails. With a limit of N
        // the Nth name is still processed; the next one ends the loop with a single error, leaving
        // the rest of the stack untouched.
        if (taken > kMonoMaxInstances) {
            count_error(m);
            return;
        }
        if (m->inst_is_fn.get(r) != 0)
            mono_instantiate_fn(m, r);
        else
            mono_instantiate_struct(m, r);
    }
}

// Binds the arguments first, clones the signature and body under those bindings, and appends the
// function last. If the template is missing or the binding fails, no function is added and
// `created` stays as it was.
void mono_instantiate_fn(Mono* m, u32 row) {
    AstStore* s = m->ast;
    u32 t = mono_find_fn_template(m, m->inst_template.get(row));
    if (t == kNoId) {
        count_error(m);
        return;
    }
    // mono_bind_args has already counted the error when it returns false, so counting again here
    // would report one failed instance twice.
    if (!mono_bind_args(m, m->fn_first_gparam.get(t), m->fn_gparam_count.get(t),
                        m->inst_first_arg.get(row), m->inst_arg_count.get(row)))
        return;
    u32 first = ast_param_count(s);
    u32 tfirst = m->fn_first_param.get(t);
    u32 count = m->fn_param_count.get(t);
    for (u32 i = 0; i < count; ++i) {
        u32 p = static_cast<u32>(ck_add(tfirst, i));
        ast_add_param(s, ast_param_name(s, p), mono_subst_type(m, ast_param_type(s, p)));
    }
    u32 ret = m->fn_ret.get(t);
    ret = ret == kNoId ? kNoId : mono_subst_type(m, ret);
    u32 body = mono_clone_block(m, m->fn_body.get(t));
    // The function row is added after the body is cloned, so functions lifted from closures in the
    // body have lower rows. The row added here is the last one, which is how the next line finds
    // it to give it the position of the body.
    ast_add_func(s, m->inst_name.get(row), first, count, ret, body, 0, 0, 0, 0, 0, 0, 0);
    ast_func_set_pos(s, ast_func_count(s) - 1, ast_block_pos(s, body));
    m->created = ck_add(m->created, 1);
}

// Follows the same steps as a function instance, without a body. A field type that names another
// instance only registers it, so a struct that points to itself does not recurse: its name is
// already marked done when the request is popped.
void mono_instantiate_struct(Mono* m, u32 row) {
    AstStore* s = m->ast;
    u32 t = mono_find_struct_template(m, m->inst_template.get(row));
    if (t == kNoId) {
        count_error(m);
        return;
    }
    if (!mono_bind_args(m, m->st_first_gparam.get(t), m->st_gparam_count.get(t),
                        m->inst_first_arg.get(row), m->inst_arg_count.get(row)))
        return;
    u32 first = ast_field_count(s);
    u32 tfirst = m->st_first_field.get(t);
    u32 count = m->st_field_count.get(t);
    for (u32 i = 0; i < count; ++i) {
        u32 f = static_cast<u32>(ck_add(tfirst, i));
        ast_add_field(s, ast_field_name(s, f), mono_subst_type(m, ast_field_type(s, f)));
    }
    ast_add_struct(s, m->inst_name.get(row), first, count, 0);
    m->created = ck_add(m->created, 1);
}

// ---- binding and bounds -----------------------------------------------------------

bool mono_bind_args(Mono* m, u32 first_gparam, u32 gparam_count, u32 first_arg, u32 arg_count) {
    // There is one set of bindings, replaced for each instance. It stays valid while the instance
    // is cloned because nested instances wait on the work stack and are not built on the spot.
    m->bind_param.clear();
    m->bind_type.clear();
    if (gparam_count != arg_count) {
        count_error(m);
        return false;
    }
    for (u32 i = 0; i < arg_count; ++i) {
        // Arguments and parameters are paired by position: with first_arg 9 and first_gparam 4, i
        // = 1 pairs pool entry 10 with parameter row 5.
        u32 arg = m->arg_pool.get(ck_add(first_arg, i));
        u32 param = static_cast<u32>(ck_add(first_gparam, i));
        // The first argument that fails its bounds ends the binding. Pairs bound before it remain
        // in the columns, so a caller must not substitute after a false result.
        if (!mono_check_param_bounds(m, arg, param)) {
            count_error(m);
            return false;
        }
        m->bind_param.push(m->param_name.get(param));
        m->bind_type.push(arg);
    }
    return true;
}

// The bounds of a parameter are joined by "and": the first that fails decides. A parameter without
// bounds accepts whatever it is given, since the loop does not run.
bool mono_check_param_bounds(const Mono* m, u32 type_arg, u32 gparam) {
    u64 first = m->param_first_bound.get(gparam);
    u64 count = m->param_bound_count.get(gparam);
    for (u64 i = first; i < first + count; ++i) {
        u32 kind = m->bound_kind.get(i);
        bool ok = kind == kBoundIface ? mono_check_iface_bound(m, type_arg, m->bound_name.get(i))
                                      : mono_check_kind_bound(m, type_arg, kind);
        if (!ok) return false;
    }
    return true;
}

// Pointers and function types meet kBoundScalar but not kBoundInt. Arrays meet neither and pass
// under kBoundAny alone.
bool mono_check_kind_bound(const Mono* m, u32 type_arg, u32 kind) {
    if (kind == kBoundAny) return true;
    const AstStore* s = m->ast;
    switch (ast_type_kind(s, type_arg)) {
        case type_kind::kPointer:
        case type_kind::kFunction:
            return kind == kBoundScalar;
        case type_kind::kArray:
            return false;
        default: {  // named, and any other kind read as named
            // Codes 0 to 9 satisfy kBoundInt and 0 to 10 satisfy kBoundScalar, so code 10 passes
            // as scalar but not as int. A negative result satisfies neither.
            i32 pk = tt_primitive_kind(m->interner, ast_type_a(s, type_arg));
            if (kind == kBoundInt) return pk >= 0 && pk <= 9;
            if (kind == kBoundScalar) return pk >= 0 && pk <= 10;
            return false;
        }
    }
}

// An interface that cannot be found fails the bound instead of being ignored, and mono_bind_args
// then counts an error. Pointer, array and function arguments fail as well, because
// implementations are looked up by type name.
bool mono_check_iface_bound(const Mono* m, u32 type_arg, u32 iface_name) {
    if (m->iface == nullptr || iface_find(m->iface, iface_name) == kNoId) return false;
    if (ast_type_kind(m->ast, type_arg) != type_kind::kNamed) return false;
    return iface_type_implements(m->iface, m->interner, iface_name, ast_type_a(m->ast, type_arg));
}

// kNoId tells the caller that the name is not a generic parameter of the instance being built. The
// scan is linear over that instance's own parameters.
u32 mono_binding_of(const Mono* m, u32 name) {
    for (u64 i = 0; i < m->bind_param.len(); ++i)
        if (m->bind_param.get(i) == name) return m->bind_type.get(i);
    return kNoId;
}

// ---- substitution ------------------------------------------------------------------

u32 mono_subst_type(Mono* m, u32 type_row) {
    // An absent type stays absent, so a let or var statement can pass its type field on without
    // testing it first.
    if (type_row == kNoId) return kNoId;
    AstStore* s = m->ast;
    switch (ast_type_kind(s, type_row)) {
        case type_kind::kPointer:
        case type_kind::kArray: {
            u32 inner = ast_type_a(s, type_row);
            u32 now = mono_subst_type(m, inner);
            // An unchanged inner type keeps the whole row. For a pointer to a pointer to T, the
            // recursion replaces T first and then builds two new pointer rows from the inside out.
            if (now == inner) return type_row;
            return ast_add_type(s, ast_type_kind(s, type_row), now, ast_type_b(s, type_row));
        }
        case type_kind::kFunction:
            return subst_function_type(m, type_row);
        default: {
            // The steps run from special to general: a "__gc#" name has its parameter embedded in
            // the text, then the name may itself be a parameter, then a registered instance, then
            // an error union. A name that no step changes gives back the original row.
            u32 n = ast_type_a(s, type_row);
            u32 g = mono_subst_gc_name(m, n);
            if (g != n) return named_type(m, g);
            u32 bound = mono_binding_of(m, n);
            // This is the argument's own type row, so the uses of one parameter share it instead
            // of getting a copy each.
            if (bound != kNoId) return bound;
            u32 r = mono_subst_instance_name(m, n);
            if (r == n) r = subst_union_name(m, n);
            return r == n ? type_row : named_type(m, r);
        }
    }
}

// Handles names that carry a parameter behind a 7-character prefix: with T bound to the named type
// Node, "__gc#p:T" becomes "__gc#p:Node". A parameter bound to a pointer, array or function type
// has no name to append, so the original name is returned.
u32 mono_subst_gc_name(Mono* m, u32 name) {
    if (!has_prefix(m->interner, name, "__gc#p:") && !has_prefix(m->interner, name, "__gc#w:"))
        return name;
    u32 rest = m->interner->intern_suffix(name, 7);
    u32 bound = mono_binding_of(m, rest);
    if (bound == kNoId || ast_type_kind(m->ast, bound) != type_kind::kNamed) return name;
    m->scratch.clear();
    m->scratch.append(m->interner->text(name).substr(0, 7));
    m->scratch.append(m->interner->text(ast_type_a(m->ast, bound)));
    return intern_or_die(m->interner, m->scratch.view());
}

// A name that is not a registered instance comes back unchanged, so callers can pass ordinary
// function and struct names too. For an instance, the same template is requested again with
// substituted arguments, and the name of that request is what the clone must use.
u32 mono_subst_instance_name(Mono* m, u32 name) {
    u32 row = mono_find_instance(m, name);
    if (row == kNoId) return name;
    // Instance names written inside instance arguments nest only as deep as
    // the source wrote them; the guard keeps a pathological chain off the
    // native stack.
    if (m->subst_depth >= kMonoMaxSubstDepth) {
        mono_halt(m);
        return name;
    }
    m->subst_depth += 1;
    u32 first = m->inst_first_arg.get(row);
    u32 count = m->inst_arg_count.get(row);
    VecU32* args = &m->clone_stack;
    u64 base = args->len();
    // Substituting an argument may register further instances, which append to arg_pool. The
    // results are therefore held on clone_stack and written afterwards as one unbroken run
    // starting at `run`.
    for (u32 i = 0; i < count; ++i) args->push(mono_subst_type(m, m->arg_pool.get(ck_add(first, i))));
    u32 run = static_cast<u32>(m->arg_pool.len());
    for (u64 i = base; i < args->len(); ++i) m->arg_pool.push(args->get(i));
    args->truncate(base);
    u32 result = mono_register_instance_run(m, m->inst_template.get(row), run, count,
                                            m->inst_is_fn.get(row) != 0, true);
    m->subst_depth -= 1;
    return result;
}

// ---- cloning ------------------------------------------------------------------------

u32 mono_clone_block(Mono* m, u32 block) {
    AstStore* s = m->ast;
    u32 first = ast_block_first(s, block);
    u32 count = ast_block_count(s, block);
    VecU32* stmts = &m->clone_stack;
    // clone_stack is shared by the nested clones. Each user remembers the length it found, works
    // above it and truncates back to it before returning; without that, the entries of the callers
    // further out would be mixed up.
    u64 base = stmts->len();
    for (u32 i = 0; i < count; ++i)
        stmts->push(mono_clone_stmt(m, ast_stmt_list_get(s, static_cast<u32>(ck_add(first, i)))));
    // The list start is taken after the statements are cloned, because nested blocks append their
    // own runs to the same list.
    u32 start = ast_stmt_list_len(s);
    for (u64 i = base; i < stmts->len(); ++i) ast_stmt_list_push(s, stmts->get(i));
    stmts->truncate(base);
    u32 nb = ast_add_block(s, start, count);
    ast_block_set_pos(s, nb, ast_block_pos(s, block));
    return nb;
}

// Passing kNoId through lets an `if` without an else hand over its missing branch. The position is
// copied here for the statement as a whole, so clone_stmt_node need not do it for each kind.
u32 mono_clone_stmt(Mono* m, u32 stmt) {
    if (stmt == kNoId) return kNoId;
    u32 ns = clone_stmt_node(m, stmt);
    ast_stmt_set_pos(m->ast, ns, ast_stmt_pos(m->ast, stmt));
    return ns;
}

u32 mono_clone_expr(Mono* m, u32 expr) {
    if (expr == kNoId) return kNoId;
    // clone_depth bounds the recursion on nested expressions. Beyond the limit the subtree is
    // replaced by an integer literal 0 and an error is counted, so the parent still gets a row to
    // refer to.
    if (m->clone_depth >= kMonoMaxCloneDepth) {
        count_error(m);
        return ast_add_expr(m->ast, expr_kind::kInt, 0, 0, 0, 0);
    }
    m->clone_depth += 1;
    u32 ne = clone_expr_node(m, expr);
    m->clone_depth -= 1;
    ast_expr_set_pos(m->ast, ne, ast_expr_pos(m->ast, expr));
    return ne;
}

// Returns the start of the new run; its length is the same `count`, which the caller stores beside
// it. With a count of 0 nothing is appended and the result is the current end of the list.
u32 mono_clone_expr_list(Mono* m, u32 first, u32 count) {
    AstStore* s = m->ast;
    VecU32* items = &m->clone_stack;
    u64 base = items->len();
    for (u32 i = 0; i < count; ++i)
        items->push(mono_clone_expr(m, ast_list_get(s, static_cast<u32>(ck_add(first, i)))));
    u32 start = list_start(s);
    for (u64 i = base; i < items->len(); ++i) ast_list_push(s, items->get(i));
    items->truncate(base);
    return start;
}

u32 mono_clone_field_inits(Mono* m, u32 first, u32 pair_count) {
    AstStore* s = m->ast;
    VecU32* items = &m->clone_stack;
    u64 base = items->len();
    for (u32 i = 0; i < pair_count; ++i) {
        // Each initializer takes two list entries, the first copied as it is and the second cloned
        // as an expression. With first 10, pair 3 is read from entries 16 and 17.
        u32 at = static_cast<u32>(ck_add(first, ck_mul(i, 2u)));
        items->push(ast_list_get(s, at));
        items->push(mono_clone_expr(m, ast_list_get(s, static_cast<u32>(ck_add(at, 1u)))));
    }
    u32 start = list_start(s);
    for (u64 i = base; i < items->len(); ++i) ast_list_push(s, items->get(i));
    items->truncate(base);
    return start;
}

namespace {

// An `if` and the arms of its `else if` chain, cloned with the shared work
// stack: each arm's condition and then-block in source order, the last
// else, then the `if` rows from the innermost arm outwards, so the rows come
// in the order a recursion makes them. The top row's position is left to
// the caller.
u32 clone_if_chain(Mono* m, u32 st) {
    AstStore* s = m->ast;
    VecU32* arms = &m->clone_stack;
    u64 base = arms->len();
    u32 last = st;
    for (u32 arm = st; arm != kNoId; arm = ast_else_if(s, arm)) {
        u32 cond = mono_clone_expr(m, ast_stmt_a(s, arm));
        u32 then = mono_clone_block(m, ast_stmt_b(s, arm));
        arms->push(arm);
        arms->push(cond);
        arms->push(then);
        last = arm;
    }
    u32 other = mono_clone_stmt(m, ast_stmt_c(s, last));
    // Each arm left three entries, so the loop steps back by three. With base 4 and two arms the
    // length is 10: the inner arm is read from 7 to 9, the outer from 4 to 6, and `other` links
    // each new row in as the else of the next.
    for (u64 i = arms->len(); i > base; i -= 3) {
        u32 arm = arms->get(i - 3);
        other = ast_add_stmt(s, stmt_kind::kIf, arms->get(i - 2), arms->get(i - 1), other, 0);
        if (arm != st) ast_stmt_set_pos(s, other, ast_stmt_pos(s, arm));
    }
    arms->truncate(base);
    return other;
}

// A field that refers to a child row has to be cloned under the current bindings; copying its
// number would make the instance point back into the template. A new statement kind with operands
// needs a case of its own, since the default drops all four.
u32 clone_stmt_node(Mono* m, u32 st) {
    AstStore* s = m->ast;
    u32 kind = ast_stmt_kind(s, st);
    u32 a = ast_stmt_a(s, st), b = ast_stmt_b(s, st), c = ast_stmt_c(s, st), d = ast_stmt_d(s, st);
    switch (kind) {
        case stmt_kind::kLet:
        case stmt_kind::kVar: {
            u32 type = mono_subst_type(m, b);
            u32 init = clone_opt_expr(m, c);
            return ast_add_stmt(s, kind, a, type, init, 0);
        }
        case stmt_kind::kAssign: {
            // The target is cloned in a statement of its own because C++ leaves the order of
            // function arguments unspecified. Two cloning calls in one argument list would make
            // the order of the new rows unpredictable.
            u32 target = mono_clone_expr(m, a);
            return ast_add_stmt(s, kind, target, mono_clone_expr(m, b), 0, 0);
        }
        case stmt_kind::kIf:
            return clone_if_chain(m, st);
        case stmt_kind::kWhile: {
            u32 cond = mono_clone_expr(m, a);
            return ast_add_stmt(s, kind, cond, mono_clone_block(m, b), 0, 0);
        }
        case stmt_kind::kReturn:
            return ast_add_stmt(s, kind, clone_opt_expr(m, a), 0, 0, 0);
        case stmt_kind::kFor: {
            u32 lo = mono_clone_expr(m, b);
            u32 hi = mono_clone_expr(m, c);
            return ast_add_stmt(s, kind, a, lo, hi, mono_clone_block(m, d));
        }
        case stmt_kind::kDefer:
        case stmt_kind::kErrdefer:
            return ast_add_stmt(s, kind, mono_clone_stmt(m, a), 0, 0, 0);
        case stmt_kind::kExprStmt:
            return ast_add_stmt(s, kind, mono_clone_expr(m, a), 0, 0, 0);
        case stmt_kind::kBlockStmt:
            return ast_add_stmt(s, kind, mono_clone_block(m, a), 0, 0, 0);
        case stmt_kind::kCompoundAssign: {
            u32 target = mono_clone_expr(m, a);
            return ast_add_stmt(s, kind, target, mono_clone_expr(m, b), c, 0);
        }
        case stmt_kind::kIncDec:
            return ast_add_stmt(s, kind, mono_clone_expr(m, a), b, 0, 0);
        default:  // break, continue
            return ast_add_stmt(s, kind, 0, 0, 0, 0);
    }
}

// A binary node and the chain of binary nodes down its left operands,
// cloned with an explicit stack: the innermost left operand first, then
// from the bottom up each right operand and the node itself, so the rows
// come in the order a recursion makes them. The top node's position is left
// to the caller.
u32 clone_binary_chain(Mono* m, u32 e) {
    // For a + b + c the stack holds the outer node and then a + b. The rows are made as a, b, a +
    // b, c and finally the outer node.
    AstStore* s = m->ast;
    VecU32* nodes = &m->clone_stack;
    u64 base = nodes->len();
    u32 n = e;
    while (ast_expr_kind(s, n) == expr_kind::kBinary) {
        nodes->push(n);
        n = ast_expr_b(s, n);
    }
    u32 left = mono_clone_expr(m, n);
    // Clones of right operands use clone_stack above the collected nodes and truncate it again, so
    // the entries from `base` on stay in place. The whole left chain costs one level of
    // clone_depth, however long it is.
    for (u64 i = nodes->len(); i > base; --i) {
        u32 node = nodes->get(i - 1);
        u32 right = mono_clone_expr(m, ast_expr_c(s, node));
        left = ast_add_expr(s, expr_kind::kBinary, ast_expr_a(s, node), left, right, 0);
        if (node != e) ast_expr_set_pos(s, left, ast_expr_pos(s, node));
    }
    nodes->truncate(base);
    return left;
}

u32 clone_expr_node(Mono* m, u32 e) {
    AstStore* s = m->ast;
    u32 kind = ast_expr_kind(s, e);
    u32 a = ast_expr_a(s, e), b = ast_expr_b(s, e), c = ast_expr_c(s, e);
    u64 value = ast_expr_value(s, e);
    switch (kind) {
        case expr_kind::kInt:
        case expr_kind::kF32:
            return ast_add_expr(s, kind, 0, 0, 0, value);
        case expr_kind::kFloat:
            return ast_add_expr(s, kind, a, 0, 0, value);
        case expr_kind::kBool:
        case expr_kind::kName:
            return ast_add_expr(s, kind, a, 0, 0, 0);
        case expr_kind::kUnary:
            return ast_add_expr(s, kind, a, mono_clone_expr(m, b), 0, 0);
        case expr_kind::kBinary:
            return clone_binary_chain(m, e);
        case expr_kind::kField:
            return ast_add_expr(s, kind, mono_clone_expr(m, a), b, 0, 0);
        case expr_kind::kIndex: {
            u32 base = mono_clone_expr(m, a);
            return ast_add_expr(s, kind, base, mono_clone_expr(m, b), 0, 0);
        }
        case expr_kind::kCall: {
            // A nonzero value marks a call that carries a type, stored as its row + 1. Value 13
            // means type row 12; if substitution yields row 40, the clone stores 41 and gets its
            // name from mono_size_of_name for the new type.
            if (value != 0) {
                u32 t = mono_subst_type(m, static_cast<u32>(value - 1));
                return ast_add_expr(s, kind, mono_size_of_name(m, t), 0, 0, static_cast<u64>(t) + 1);
            }
            u32 callee = mono_subst_instance_name(m, a);
            u32 call = ast_add_expr(s, kind, callee, mono_clone_expr_list(m, b, c), c, 0);
            // Catch bindings are recorded by expression row, and the clone has a new row, so the
            // binding must be added again or it would be lost for the instance.
            if (m->err != nullptr && err_is_catch(m->interner, a)) {
                u32 binding = err_catch_binding(m->err, e);
                if (binding != kNoId) err_add_catch_binding(m->err, call, binding);
            }
            return call;
        }
        case expr_kind::kSyscall:
            return ast_add_expr(s, kind, 0, mono_clone_expr_list(m, b, c), c, 0);
        case expr_kind::kCast: {
            u32 operand = mono_clone_expr(m, a);
            return ast_add_expr(s, kind, operand, mono_subst_type(m, b), 0, 0);
        }
        case expr_kind::kStructLit: {
            u32 name = mono_subst_instance_name(m, a);
            return ast_add_expr(s, kind, name, mono_clone_field_inits(m, b, c), c, 0);
        }
        case expr_kind::kArrayLit:
            return ast_add_expr(s, kind, 0, mono_clone_expr_list(m, b, c), c, 0);
        case expr_kind::kRepeat: {
            u32 elem = mono_clone_expr(m, a);
            return ast_add_expr(s, kind, elem, mono_clone_expr(m, b), 0, 0);
        }
        case expr_kind::kText:
            return ast_add_expr(s, kind, mono_clone_expr(m, a), b, 0, 0);
        case expr_kind::kClosure:
            return clone_closure(m, e);
        default:
            return ast_add_expr(s, kind, 0, 0, 0, 0);
    }
}

}  // namespace

}  // namespace tesk
