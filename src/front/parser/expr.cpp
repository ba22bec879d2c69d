// Expression grammar: the precedence levels from `catch` down to the prefix
// operators, the postfix chain, argument lists and struct literals.
//
// Levels, lowest first: catch, ||, &&, comparisons (not chainable), additive
// (+ - | ^ +% -% +| -|), multiplicative (* / % & << >> *% *|), prefix, and the
// postfix steps . [ ( as, so `as` binds tighter than every prefix operator.
#include "features/err.h"
#include "features/gc.h"
#include "features/mono.h"
#include "front/parser/env.h"
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

// Parses expressions by recursive descent, one function per precedence level, and returns the row
// of the node it added to the store. parse_expr enters at the lowest level; each binary level asks
// the next one for its operands, down to the prefix operators and the postfix chain, which comes
// back to parse_expr for arguments and indexes. Calls, method calls, `catch` and class casts all
// become call nodes, told apart by the callee's name. The bracket, struct and nesting depths in
// the parser are shared by all levels, so whatever raises one must restore it. Errors are counted
// and a usable node still comes back.
constexpr u32 kNotAnOp = kNoId;

u32 or_op(u32 kind) { return kind == tok::kOrOr ? bin_op::kOrOr : kNotAnOp; }
u32 and_op(u32 kind) { return kind == tok::kAndAnd ? bin_op::kAndAnd : kNotAnOp; }

u32 comparison_op(u32 kind) {
    switch (kind) {
        case tok::kEqEq: return bin_op::kEq;
        case tok::kNe: return bin_op::kNe;
        case tok::kLt: return bin_op::kLt;
        case tok::kLe: return bin_op::kLe;
        case tok::kGt: return bin_op::kGt;
        case tok::kGe: return bin_op::kGe;
        default: return kNotAnOp;
    }
}

// `|` and `^` rank with `+`, unlike in C. So `a == b | c` compares a with `b | c`, and `a | b & c`
// groups as `a | (b & c)`.
u32 additive_op(u32 kind) {
    switch (kind) {
        case tok::kPlus: return bin_op::kAdd;
        case tok::kMinus: return bin_op::kSub;
        case tok::kPipe: return bin_op::kBitOr;
        case tok::kCaret: return bin_op::kBitXor;
        case tok::kWrapAdd: return bin_op::kWrapAdd;
        case tok::kWrapSub: return bin_op::kWrapSub;
        case tok::kSatAdd: return bin_op::kSatAdd;
        case tok::kSatSub: return bin_op::kSatSub;
        default: return kNotAnOp;
    }
}

// Shifts and `&` rank with `*`. So `1 + 2 << 3` is 1 + (2 << 3) = 17, where C would give 24.
u32 multiplicative_op(u32 kind) {
    switch (kind) {
        case tok::kStar: return bin_op::kMul;
        case tok::kSlash: return bin_op::kDiv;
        case tok::kPercent: return bin_op::kRem;
        case tok::kAmp: return bin_op::kBitAnd;
        case tok::kShl: return bin_op::kShl;
        case tok::kShr: return bin_op::kShr;
        case tok::kWrapMul: return bin_op::kWrapMul;
        case tok::kSatMul: return bin_op::kSatMul;
        default: return kNotAnOp;
    }
}

// `-`, `&` and `*` are binary operators as well. This table is consulted only where an operand
// must start, so position alone decides which meaning applies.
u32 unary_op_of(u32 kind) {
    switch (kind) {
        case tok::kMinus: return unary_op::kNeg;
        case tok::kBang: return unary_op::kNot;
        case tok::kAmp: return unary_op::kAddr;
        case tok::kStar: return unary_op::kDeref;
        case tok::kTilde: return unary_op::kBitNot;
        default: return kNotAnOp;
    }
}

u32 binary_node(Parser* p, u32 op, u32 left, u32 right) {
    u32 e = ast_add_expr(parser_store(p), expr_kind::kBinary, op, left, right, 0);
    // The node takes the place of its left operand, so `a + b` is reported at `a`, not at the
    // operator.
    parser_copy_pos(p, e, left);
    return e;
}

using OpOf = u32 (*)(u32);
using Level = u32 (*)(Parser*);

// One left-associative binary level: operands from the next higher level,
// operators taken only where the newline rule lets the expression continue.
u32 binary_level(Parser* p, OpOf op_of, Level next) {
    u32 left = next(p);
    for (;;) {
        u32 op = op_of(parser_peek_kind(p, 0));
        // The operator is left in place when the newline rule ends the expression, so that the
        // next statement can begin with it.
        if (op == kNotAnOp || !parser_may_continue(p)) return left;
        parser_advance(p);
        u32 right = next(p);
        // The node so far becomes the left operand, which makes the level left-associative: `10 -
        // 4 - 3` is (10 - 4) - 3 = 3.
        left = binary_node(p, op, left, right);
    }
}

u32 parse_multiplicative(Parser* p) { return binary_level(p, multiplicative_op, parse_unary_positioned); }
u32 parse_additive(Parser* p) { return binary_level(p, additive_op, parse_multiplicative); }

// Comparisons do not chain: every comparison after the first counts an error
// and is then parsed with the node so far as its left operand.
u32 parse_comparison(Parser* p) {
    u32 left = parse_additive(p);
    bool first = true;
    for (;;) {
        u32 op = comparison_op(parser_peek_kind(p, 0));
        if (op == kNotAnOp || !parser_may_continue(p)) return left;
        // `a < b < c` counts one error and still yields `(a < b) < c`, so parsing goes on after
        // it.
        if (!first) parser_error(p);
        first = false;
        parser_advance(p);
        u32 right = parse_additive(p);
        left = binary_node(p, op, left, right);
    }
}

u32 parse_and(Parser* p) { return binary_level(p, and_op, parse_comparison); }
u32 parse_or(Parser* p) { return binary_level(p, or_op, parse_and); }

u32 call_node(Parser* p, u32 callee, const VecU32* args) {
    // All argument nodes must exist by now, because the list is written to the pool in one run.
    u32 first = parser_list_from_vec(p, args);
    return ast_add_expr(parser_store(p), expr_kind::kCall, callee, first, ck_cast<u32>(args->len()), 0);
}

// `x catch y`, `x catch |e| y`, left to right, regardless of line breaks.
u32 parse_catch_chain(Parser* p, u32 left) {
    while (parser_check(p, tok::kCatch)) {
        parser_advance(p);
        u32 binding = kNoId;
        if (parser_accept(p, tok::kPipe)) {
            if (!parser_check(p, tok::kIdent)) {
                parser_error(p);
                // The `catch` read so far is dropped and the expression to its left is returned,
                // with the cursor at the offending token.
                return left;
            }
            binding = parser_peek_sym(p, 0);
            parser_advance(p);
            if (!parser_expect(p, tok::kPipe)) return left;
        }
        if (binding != kNoId) {
            // The binding is visible in the handler only; the scope is closed before the next
            // `catch` of the chain is read.
            parser_scope_push(p);
            parser_declare_local(p, binding);
        }
        // The handler is read one level below `catch`, so `a catch b catch c` groups as `(a catch
        // b) catch c`.
        u32 handler = parse_or(p);
        if (binding != kNoId) parser_scope_pop(p);
        Scratch<VecU32> args(&p->vecs);
        args->push(left);
        args->push(handler);
        u32 node = call_node(p, parser_intern(p, "__catch#"), args.vec());
        parser_copy_pos(p, node, left);
        // The call node holds just the two operands, so the bound name is recorded beside it under
        // the node's row. It must therefore be added after the node exists.
        if (binding != kNoId) err_add_catch_binding(parser_errors_ctx(p), node, binding);
        left = node;
    }
    return left;
}

// `.as?[C]`, `.m(...)` or `.f`, after the `.` was consumed.
u32 parse_dot_step(Parser* p, u32 e) {
    // Without a garbage-collection context this form is not recognised, and the `as` after the dot
    // fails the identifier test below.
    if (parser_has_gc(p) && parser_check(p, tok::kAs) && parser_peek_kind(p, 1) == tok::kQuestion) {
        parser_advance(p);
        parser_advance(p);
        // Returning the unchanged expression tells parse_postfix that the step failed, here and at
        // the other early returns.
        if (!parser_expect(p, tok::kLBracket)) return e;
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            return e;
        }
        u32 cls = parser_peek_sym(p, 0);
        parser_advance(p);
        if (!parser_expect(p, tok::kRBracket)) return e;
        p->scratch.clear();
        p->scratch.append("__gc#as:");
        p->scratch.append(parser_sym_text(p, cls));
        Scratch<VecU32> args(&p->vecs);
        args->push(e);
        return call_node(p, parser_intern_scratch(p), args.vec());
    }
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return e;
    }
    u32 member = parser_peek_sym(p, 0);
    parser_advance(p);
    // The parenthesis must be on the same line unless brackets are open; otherwise `x.f` is a
    // field read and the next line starts on its own.
    if (parser_may_continue(p) && parser_check(p, tok::kLParen)) {
        parser_advance(p);
        Scratch<VecU32> args(&p->vecs);
        // The receiver is the first argument, so `x.get(1)` becomes a call of "method get" with
        // the arguments x and 1.
        args->push(e);
        parse_arg_list(p, args.vec());
        // The shared scratch buffer is filled only after the arguments are parsed, because a
        // method call among them uses the same buffer.
        p->scratch.clear();
        p->scratch.append("method ");
        p->scratch.append(parser_sym_text(p, member));
        return call_node(p, parser_intern_scratch(p), args.vec());
    }
    return ast_add_expr(parser_store(p), expr_kind::kField, e, member, 0, 0);
}

// `f[T, ...](...)` of a generic function, or an index `x[i]`; at `[`.
u32 parse_bracket_step(Parser* p, u32 e) {
    AstStore* s = parser_store(p);
    // Only a plain name known as a generic function takes type arguments; for anything else the
    // bracket is an index.
    if (parser_has_generics(p) && ast_expr_kind(s, e) == expr_kind::kName &&
        mono_is_generic_fn(parser_generics_ctx(p), ast_expr_a(s, e))) {
        Scratch<VecU32> targs(&p->vecs);
        if (!parse_type_args(p, targs.vec())) return e;
        u32 inst = mono_request_instance(parser_generics_ctx(p), ast_expr_a(s, e), targs.vec(), true);
        if (!parser_expect(p, tok::kLParen)) return e;
        u32 first = parse_call_args(p);
        // The argument list is the last thing written to the pool, so the pool's growth since
        // first is the argument count.
        u32 count = ast_list_len(s) - first;
        return ast_add_expr(s, expr_kind::kCall, inst, first, count, 0);
    }
    parser_advance(p);
    u32 index = parse_expr_in_brackets(p);
    parser_expect(p, tok::kRBracket);
    return ast_add_expr(s, expr_kind::kIndex, e, index, 0, 0);
}

}  // namespace

// Stands in for an expression that was refused, so callers get a valid row and need no test for
// failure. It counts no error itself.
u32 parser_zero_literal(Parser* p) { return ast_add_expr(parser_store(p), expr_kind::kInt, 0, 0, 0, 0); }

u32 parse_expr(Parser* p) {
    // At the nesting limit nothing is consumed and the depth is not raised, so
    // parser_leave_nesting must not be called on this path.
    if (!parser_enter_nesting(p)) return parser_zero_literal(p);
    u32 e = parse_or(p);
    // Without an error context `catch` is left unread for the caller to deal with.
    if (parser_has_errors(p)) e = parse_catch_chain(p, e);
    parser_leave_nesting(p);
    return e;
}

u32 parse_expr_no_struct(Parser* p) {
    // A counter rather than a flag, so that the inner of two nested calls does not lift the
    // restriction of the outer one.
    p->no_struct_depth = ck_add(p->no_struct_depth, 1);
    u32 e = parse_expr(p);
    p->no_struct_depth -= 1;
    return e;
}

// Brackets mark where the expression ends, so the struct literal restriction is lifted inside them
// and line breaks stop mattering. The old depth is saved and put back, because the outer
// expression may still be under the restriction once the bracket closes.
u32 parse_expr_in_brackets(Parser* p) {
    u64 saved = p->no_struct_depth;
    p->no_struct_depth = 0;
    p->bracket_depth = ck_add(p->bracket_depth, 1);
    u32 e = parse_expr(p);
    p->bracket_depth -= 1;
    p->no_struct_depth = saved;
    return e;
}

u32 parse_unary(Parser* p) {
    u32 op = unary_op_of(parser_peek_kind(p, 0));
    if (op == kNotAnOp) return parse_postfix(p);
    // A run of prefix operators recurses here without passing through parse_expr, so it has to
    // count its own nesting.
    if (!parser_enter_nesting(p)) return parser_zero_literal(p);
    u64 pos = parser_cur_pos(p);
    parser_advance(p);
    // The operand includes its whole postfix chain: `-x as T` negates the result of the cast, and
    // `*p.f` dereferences the field.
    u32 operand = parse_unary_positioned(p);
    u32 e = ast_add_expr(parser_store(p), expr_kind::kUnary, op, operand, 0, 0);
    parser_set_pos_if_unset(p, e, pos);
    parser_leave_nesting(p);
    return e;
}

u32 parse_unary_positioned(Parser* p) {
    u64 pos = parser_cur_pos(p);
    u32 e = parse_unary(p);
    parser_set_pos_if_unset(p, e, pos);
    return e;
}

u32 parse_postfix(Parser* p) {
    u32 e = parse_primary_positioned(p);
    // Every node of the chain is placed at the start of the primary, so in `a.b[i]` both the field
    // and the index are reported at `a`.
    u64 start = ast_expr_pos(parser_store(p), e);
    // At the start of a new line outside brackets, `.` and `as` extend the chain, while `(` and
    // `[` do not.
    while (parser_may_continue(p)) {
        u32 next;
        switch (parser_peek_kind(p, 0)) {
            case tok::kDot:
                parser_advance(p);
                next = parse_dot_step(p, e);
                break;
            case tok::kLBracket:
                next = parse_bracket_step(p, e);
                break;
            case tok::kLParen: {
                AstStore* s = parser_store(p);
                // Only a name can be called this way; method calls are handled in parse_dot_step.
                // `f(1)(2)` counts an error at the second parenthesis and returns `f(1)`.
                if (ast_expr_kind(s, e) != expr_kind::kName) {
                    parser_error(p);
                    return e;
                }
                parser_advance(p);
                u32 first = parse_call_args(p);
                u32 count = ast_list_len(s) - first;
                // The name node stays in the store, referenced by nothing. The
                // build-time environment builtins become literals here.
                u32 callee = ast_expr_a(s, e);
                u32 env_kind = env_builtin_kind(p, callee);
                // The arguments must already be in the list pool, because the builtins read them
                // from there by row.
                next = env_kind != 0 ? parse_env_builtin(p, env_kind, first, count)
                                     : ast_add_expr(s, expr_kind::kCall, callee, first, count, 0);
                break;
            }
            case tok::kAs: {
                parser_advance(p);
                u32 t = parse_type(p);
                if (t == kNoId) return e;
                next = ast_add_expr(parser_store(p), expr_kind::kCast, e, t, 0, 0);
                break;
            }
            default:
                return e;
        }
        parser_set_pos_if_unset(p, next, start);
        // A step that failed returns the expression so far; the chain ends there.
        if (next == e) return e;
        e = next;
    }
    return e;
}

// Accepts an empty list and a trailing comma, since the loop tests for `)` again after each comma.
// When the closing parenthesis is missing it returns false, but the arguments read so far stay in
// out.
bool parse_arg_list(Parser* p, VecU32* out) {
    while (!parser_check(p, tok::kRParen) && !parser_at_end(p)) {
        u64 before = p->pos;
        out->push(parse_expr_in_brackets(p));
        if (!parser_accept(p, tok::kComma)) break;
        if (p->pos == before) parser_advance(p);
    }
    return parser_expect(p, tok::kRParen);
}

u32 parse_call_args(Parser* p) {
    // Arguments are gathered outside the pool first, because nested calls write their own lists
    // while these are parsed. For `f(a, g(b))` on an empty pool, g's list takes row 0 and f's
    // takes rows 1 and 2, so each stays contiguous.
    Scratch<VecU32> args(&p->vecs);
    parse_arg_list(p, args.vec());
    return parser_list_from_vec(p, args.vec());
}

u32 parser_list_from_vec(Parser* p, const VecU32* v) {
    AstStore* s = parser_store(p);
    // An empty vector gives the current pool length as first, which is meaningful only together
    // with a count of 0.
    u32 first = ast_list_len(s);
    for (u64 i = 0; i < v->len(); ++i) ast_list_push(s, v->get(i));
    return first;
}

u32 parse_struct_literal(Parser* p, u32 name) {
    parser_advance(p);  // `{`
    Scratch<VecU32> entries(&p->vecs);
    while (!parser_check(p, tok::kRBrace) && !parser_at_end(p)) {
        u64 before = p->pos;
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            break;
        }
        u32 field = parser_peek_sym(p, 0);
        parser_advance(p);
        if (!parser_expect(p, tok::kColon)) break;
        u32 value = parse_expr_in_brackets(p);
        // Name and value are pushed together, after both were read, so a malformed entry cannot
        // leave half a pair and the length divided by 2 is the number of fields. Repeated names
        // are kept as written.
        entries->push(field);
        entries->push(value);
        if (!parser_accept(p, tok::kComma)) break;
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBrace);
    u32 first = parser_list_from_vec(p, entries.vec());
    return ast_add_expr(parser_store(p), expr_kind::kStructLit, name, first,
                        ck_cast<u32>(entries->len() / 2), 0);
}

// Gives the binary operator inside a compound assignment, `+` for `+=`. Plain `=` and every other
// token give kNoId, so the result also tells whether the token is a compound assignment at all.
u32 compound_assign_op(u32 token_kind) {
    switch (token_kind) {
        case tok::kPlusEq: return bin_op::kAdd;
        case tok::kMinusEq: return bin_op::kSub;
        case tok::kStarEq: return bin_op::kMul;
        case tok::kSlashEq: return bin_op::kDiv;
        case tok::kPercentEq: return bin_op::kRem;
        case tok::kAmpEq: return bin_op::kBitAnd;
        case tok::kPipeEq: return bin_op::kBitOr;
        case tok::kCaretEq: return bin_op::kBitXor;
        case tok::kShlEq: return bin_op::kShl;
        case tok::kShrEq: return bin_op::kShr;
        default: return kNoId;
    }
}

}  // namespace tesk
