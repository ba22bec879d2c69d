// Expression checking: the entry point with its widening rule, the dispatch
// over expression kinds, literals, names, field access, indexing, casts,
// array and struct literals and `syscall`.
#include <unordered_map>

#include "features/iface.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"
#include "support/files.h"

namespace tesk {

namespace {

// The deepest expression checked, and so the deepest that lowering and the
// safety passes recurse through. The parser's nesting bound is lower, but a
// postfix chain (casts, field accesses, indexes, calls) and the nested calls
// of an expanded format string deepen the tree a level per step without
// nesting; a chain of binary operators counts as one level.
constexpr u32 kMaxCheckDepth = 2048;

// The message is printed once per Sema, but each refusal counts as an error.
TypeId refuse_too_deep(Sema* s) {
    if (s->depth_reported == 0) {
        s->depth_reported = 1;
        ByteBuf line;
        line.append("error: an expression is more than ");
        line.append_u64(kMaxCheckDepth);
        line.append(" levels deep\n");
        write_all(2, line.view());
    }
    sema_error(s);
    return s->ty_error;
}

TypeId fail(Sema* s) {
    sema_error(s);
    return s->ty_error;
}

// A literal takes the integer type its context expects, and i32 when there is none. An expected
// error type is passed on without counting another error; any other expectation, such as bool, is
// one.
TypeId check_int_literal(Sema* s, TypeId e) {
    if (e == kNoId) return s->ty_i32;
    if (sema_is_integer(s, e)) return e;
    if (sema_is_error(s, e)) return s->ty_error;
    return fail(s);
}

TypeId check_name(Sema* s, u32 e) {
    SymbolId n = ast_expr_a(s->ast, e);
    // Runs before the lookup and for every name, since it ignores whatever is not an enclosing
    // local. The lookups then go from locals to constants, statics and functions, so a local hides
    // the rest.
    sema_note_capture(s, n);
    TypeId t = sema_lookup_local(s, n);
    if (t != kNoId) return t;
    t = sema_const_type(s, n);
    if (t != kNoId) return t;
    t = sema_static_type(s, n);
    if (t != kNoId) return t;
    u32 f = sema_find_function(s, n);
    if (f == kNoId) return fail(s);
    // A function value is called as ordinary code calls: not a handler.
    sema_check_interrupt_use(s, f, e, "is taken as a value");
    return sema_decl_fn_type(s, f);
}

TypeId check_dyn_cast(Sema* s, u32 x, TypeId target, u32 iface) {
    TypeId xt = sema_check_expr(s, x, kNoId);
    // The operand's error has been counted already, so the cast yields its target type to keep the
    // expression around it from failing again.
    if (sema_is_error(s, xt)) return target;
    if (kind_of(s, xt) != kTyPtr) return fail(s);
    u32 st = struct_of(s, tt_a(&s->types, xt));
    if (st == kNoId) return fail(s);
    if (!sema_iface_has_valid_impl(s, iface, st)) return fail(s);
    return target;
}

TypeId check_cast(Sema* s, u32 e) {
    u32 x = ast_expr_a(s->ast, e);
    TypeId t = sema_resolve_type(s, ast_expr_b(s->ast, e));
    // Interface casts are decided by the target's struct name, before the scalar rule below, which
    // does not cover structs.
    if (s->iface != nullptr) {
        u32 st = struct_of(s, t);
        if (st != kNoId) {
            u32 iface = iface_of_dyn_name(s->iface, tt_struct_name(&s->types, st));
            if (iface != kNoId) return check_dyn_cast(s, x, t, iface);
        }
    }
    // The operand is checked with a type suggested by the target, so the literal in `256 as u8` is
    // itself a u8 and has the value 0. Float targets suggest nothing, which leaves an integer
    // literal as i32.
    TypeId want = kNoId;
    if (sema_is_integer(s, t)) want = t;
    else if (sema_is_bool(s, t)) want = s->ty_i64;
    else if (kind_of(s, t) == kTyPtr) want = s->ty_usize;
    TypeId xt = sema_check_expr(s, x, want);
    if (sema_is_error(s, xt) || sema_is_error(s, t)) return t;
    if (sema_is_scalar(s, xt) && sema_is_scalar(s, t)) return t;
    return fail(s);
}

TypeId check_array_lit(Sema* s, u32 e, TypeId expected) {
    u32 n = ast_expr_c(s->ast, e);
    if (expected != kNoId && kind_of(s, expected) == kTyArray) {
        TypeId elem = tt_a(&s->types, expected);
        u64 len = tt_b(&s->types, expected);
        // A wrong element count is one error, but the result keeps the expected length so that the
        // surrounding check does not report the mismatch again.
        if (n != len) sema_error(s);
        for (u32 i = 0; i < n; ++i) {
            TypeId v = sema_check_expr(s, call_arg(s, e, i), elem);
            if (!tt_compatible(&s->types, v, elem)) sema_error(s);
        }
        return tt_new(&s->types, kTyArray, elem, len);
    }
    // Without an expected array type the literal fails, yet its elements are still checked so that
    // their own errors are counted and their nodes get types.
    for (u32 i = 0; i < n; ++i) sema_check_expr_i64(s, call_arg(s, e, i));
    return fail(s);
}

TypeId check_repeat(Sema* s, u32 e, TypeId expected) {
    u32 count = ast_expr_b(s->ast, e);
    // The count must be typed before it is evaluated, because literal values depend on the node
    // type.
    TypeId ct = sema_check_expr(s, count, s->ty_usize);
    u64 len = 0;
    if (sema_is_error(s, ct)) {
        len = 0;
    } else if (!sema_is_integer(s, ct)) {
        sema_error(s);
    } else {
        u8 ok = 1;
        i64 v = sema_eval_int_const(s, count, &ok);
        // A count of 0 is refused. So is one of 2^63 or more, which reads as negative in i64. In
        // both cases len stays 0, the mark of an unusable count.
        if (ok == 0 || v < 1) {
            sema_error(s);
        } else {
            len = static_cast<u64>(v);
        }
    }
    bool arr = expected != kNoId && kind_of(s, expected) == kTyArray;
    // The element is checked even when the count is unusable, so errors inside it are still found.
    TypeId v = sema_check_expr(s, ast_expr_a(s->ast, e), arr ? tt_a(&s->types, expected) : kNoId);
    if (len == 0 || sema_is_error(s, v)) return s->ty_error;
    if (arr) {
        if (!tt_compatible(&s->types, v, tt_a(&s->types, expected))) sema_error(s);
        if (len != tt_b(&s->types, expected)) sema_error(s);
    }
    TypeId r = tt_new(&s->types, kTyArray, v, len);
    u64 size = 0;
    if (!tt_size_checked(&s->types, r, &size)) return fail(s);  // no size in u64
    return r;
}

TypeId check_syscall(Sema* s, u32 e) {
    u32 n = ast_expr_c(s->ast, e);
    if (s->kernel) sema_error(s);
    // One to seven operands are accepted: the call number and up to six arguments. The operands
    // are checked even after this error, and the result is i64 in any case.
    if (n == 0 || n > 7) sema_error(s);
    for (u32 i = 0; i < n; ++i) {
        TypeId t = sema_check_expr_i64(s, call_arg(s, e, i));
        if (!sema_is_integer(s, t) && kind_of(s, t) != kTyPtr && !sema_is_error(s, t)) sema_error(s);
    }
    return s->ty_i64;
}

// Only some kinds use the expected type; the others ignore it and leave the comparison to the
// caller. Any kind without a case of its own is handled as an array literal.
TypeId dispatch(Sema* s, u32 e, TypeId expected) {
    const AstStore* ast = s->ast;
    switch (ast_expr_kind(ast, e)) {
        case expr_kind::kInt:
            return check_int_literal(s, expected);
        case expr_kind::kFloat:
            return sema_is_f32(s, expected) ? s->ty_f32 : s->ty_f64;
        case expr_kind::kBool:
            return s->ty_bool;
        case expr_kind::kName:
            return check_name(s, e);
        case expr_kind::kUnary:
            return sema_check_unary(s, e, expected);
        case expr_kind::kBinary:
            return sema_check_binary_chain(s, e, expected);
        case expr_kind::kField: {
            // The base is checked without an expected type, since what the context wants applies
            // to the field and not to the struct.
            TypeId b = sema_check_expr(s, ast_expr_a(ast, e), kNoId);
            return sema_check_field(s, b, ast_expr_b(ast, e));
        }
        case expr_kind::kIndex: {
            TypeId b = sema_check_expr(s, ast_expr_a(ast, e), kNoId);
            return sema_check_index(s, b, ast_expr_b(ast, e));
        }
        case expr_kind::kCall:
            return sema_check_call(s, e);
        case expr_kind::kSyscall:
            return check_syscall(s, e);
        case expr_kind::kCast:
            return check_cast(s, e);
        case expr_kind::kStructLit:
            return sema_check_struct_lit(s, e);
        case expr_kind::kRepeat:
            return check_repeat(s, e, expected);
        case expr_kind::kClosure:
            return sema_check_closure(s, e);
        case expr_kind::kText:
            return sema_check_text(s, e, expected);
        case expr_kind::kF32:
            return s->ty_f32;
        default:
            return check_array_lit(s, e, expected);
    }
}

}  // namespace

TypeId sema_check_expr(Sema* s, u32 e, TypeId expected) {
    TypeId t;
    if (e >= ast_expr_count(s->ast)) {
        t = fail(s);
    } else if (s->depth >= kMaxCheckDepth) {
        // The subtree below a refused node is not visited, which is what bounds the recursion.
        t = refuse_too_deep(s);
    } else {
        s->depth += 1;
        t = dispatch(s, e, expected);
        s->depth -= 1;
        // A chain has recorded the types of all its nodes, this one included.
        if (ast_expr_kind(s->ast, e) == expr_kind::kBinary) return t;
    }
    return sema_expr_result(s, e, expected, t);
}

// Applies the implicit widening from f32 to f64. The node keeps f32 as its recorded type with the
// widened flag set, while the caller is told f64. The flag is written on both paths, so checking a
// node again under another expectation leaves no stale mark.
TypeId sema_expr_result(Sema* s, u32 e, TypeId expected, TypeId t) {
    if (expected != kNoId && sema_is_f32(s, t) && sema_is_f64(s, expected)) {
        s->widened.set(e, 1);
        sema_set_node_type(s, e, t);
        return s->ty_f64;
    }
    s->widened.set(e, 0);
    sema_set_node_type(s, e, t);
    return t;
}

TypeId sema_check_expr_i64(Sema* s, u32 e) { return sema_check_expr(s, e, s->ty_i64); }

// Checks the arguments from `from` onwards and discards their types; it serves to count their
// errors and record their node types.
void sema_check_args_i64(Sema* s, u32 call, u32 from) {
    u32 n = call_argc(s, call);
    for (u32 i = from; i < n; ++i) sema_check_expr_i64(s, call_arg(s, call, i));
}

TypeId sema_check_field(Sema* s, TypeId base, SymbolId field) {
    // The struct behind a GC pointer is tried first, then the base as a struct itself.
    u32 st = sema_gc_pointer_class_struct(s, base);
    if (st == kNoId) st = struct_of(s, base);
    if (st != kNoId) {
        TypeId t = tt_field_type_by_name(&s->types, st, field);
        return t == kNoId ? fail(s) : t;
    }
    // An error in the base has already been counted, so it is passed on without another.
    if (sema_is_error(s, base)) return s->ty_error;
    return fail(s);
}

// A literal and a negation are values of their node's type, as the program
// computes them: `(256 as u8) as usize` is index 0.
bool sema_const_index(Sema* s, u32 e, i64* out) {
    switch (ast_expr_kind(s->ast, e)) {
        case expr_kind::kInt:
            *out = sema_int_literal_value(s, e);
            return true;
        case expr_kind::kCast:
            // The operand's value passes through unchanged. A literal directly under the cast was
            // typed from the cast's target by check_cast, so its value is already wrapped.
            return sema_const_index(s, ast_expr_a(s->ast, e), out);
        case expr_kind::kUnary: {
            if (ast_expr_a(s->ast, e) != unary_op::kNeg) return false;
            i64 v = 0;
            // INT64_MIN has no negation in i64, so it is treated as not constant.
            if (!sema_const_index(s, ast_expr_b(s->ast, e), &v) || v == INT64_MIN) return false;
            *out = sema_wrap_to_type(s, -v, sema_node_type(s, e));
            return true;
        }
        case expr_kind::kName: {
            u32 r = sema_const_row(s, ast_expr_a(s->ast, e));
            if (r == kNoId || s->str_lengths.get(r) != kNoId) return false;
            if (sema_is_float(s, s->const_types.get(r))) return false;
            *out = static_cast<i64>(s->const_values.get(r));
            return true;
        }
        default:
            return false;
    }
}

TypeId sema_check_index(Sema* s, TypeId base, u32 index) {
    // This comes before the constant evaluation below, which reads the types it records. The index
    // must be exactly usize; other integer types are an error.
    TypeId it = sema_check_expr(s, index, s->ty_usize);
    if (!sema_is_error(s, it) && !tt_equal(&s->types, it, s->ty_usize)) sema_error(s);
    if (kind_of(s, base) == kTyArray) {
        i64 v = 0;
        // Bounds are tested only for an index whose value is known here: with length 4, index 3
        // passes and 4 is an error. The sign is tested first because a negative value would turn
        // into a huge one in u64. Any other index passes this check without a bounds test.
        if (sema_const_index(s, index, &v)) {
            if (v < 0) sema_error(s);
            else if (static_cast<u64>(v) >= tt_b(&s->types, base)) sema_error(s);
        }
        return tt_a(&s->types, base);
    }
    if (sema_is_error(s, base)) return s->ty_error;
    return fail(s);
}

// Literals of more pairs than this find repeated field names through a map.
constexpr u32 kScanPairs = 16;

TypeId sema_check_struct_lit(Sema* s, u32 e) {
    // The list alternates names and values, so pair i is at 2i and 2i + 1. The index is computed
    // in u64 to keep the doubling from overflowing u32.
    u32 first = ast_expr_b(s->ast, e);
    u32 pairs = ast_expr_c(s->ast, e);
    i64 found = tt_find_struct(&s->types, ast_expr_a(s->ast, e));
    if (found < 0) {
        // With no struct to give field types, the values are still checked, with i64 as the
        // expected type.
        for (u32 i = 0; i < pairs; ++i) sema_check_expr_i64(s, list_at(s->ast, first, 2 * u64{i} + 1));
        return fail(s);
    }
    u32 st = static_cast<u32>(found);
    // A field named twice would leave another one uninitialised behind a
    // matching pair count: each pair counts one error per earlier pair of
    // its name. Wide literals count the earlier pairs by name.
    std::unordered_map<SymbolId, u32> earlier;
    bool by_name = pairs > kScanPairs;
    for (u32 i = 0; i < pairs; ++i) {
        SymbolId fname = list_at(s->ast, first, 2 * u64{i});
        u32 value = list_at(s->ast, first, 2 * u64{i} + 1);
        if (by_name) {
            // A new map entry starts at 0, so the first use of a name adds no error. A field named
            // three times adds 0, 1 and 2 errors, the same 3 that the scan below counts.
            sema_add_errors(s, earlier[fname]++);
        } else {
            for (u32 k = 0; k < i; ++k)
                if (list_at(s->ast, first, 2 * u64{k}) == fname) sema_error(s);
        }
        TypeId ft = tt_field_type_by_name(&s->types, st, fname);
        if (ft == kNoId) {
            // The value of an unknown field is checked all the same, so that errors inside it are
            // counted too.
            sema_check_expr_i64(s, value);
            sema_error(s);
            continue;
        }
        // When the coercion accepts the value, the pair is finished and the ordinary check is
        // skipped.
        if (s->err != nullptr && sema_coerce_error_union(s, value, ft)) continue;
        TypeId v = sema_check_expr(s, value, ft);
        if (!tt_compatible(&s->types, v, ft)) sema_error(s);
    }
    // With unknown and repeated names already counted as errors, an equal count means that each
    // field is set exactly once. The struct type is returned even after errors, so the surrounding
    // expression can still be checked.
    if (pairs != tt_struct_field_count(&s->types, st)) sema_error(s);
    return tt_new(&s->types, kTyStruct, st, 0);
}

}  // namespace tesk
