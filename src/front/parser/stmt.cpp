// Statements and blocks: every body of the language becomes one block row,
// a contiguous run of statement rows in the statement-list pool.
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

u32 add_stmt(Parser* p, u32 kind, u32 a, u32 b, u32 c, u32 d) {
    return ast_add_stmt(parser_store(p), kind, a, b, c, d);
}

u32 parse_break_continue(Parser* p, u32 kind) {
    parser_advance(p);
    statement_end(p);
    return add_stmt(p, kind, 0, 0, 0, 0);
}

// The keyword is consumed before the nesting check, so even the failing path has moved the cursor
// on. The inner statement goes through parse_statement_positioned because its row needs a position
// of its own; the caller positions only the outer defer row.
u32 parse_defer(Parser* p, u32 kind) {
    parser_advance(p);
    // `defer defer ...` nests without a block: bounded like the blocks.
    if (!parser_enter_nesting(p)) return parser_placeholder_stmt(p);
    u32 inner = parse_statement_positioned(p);
    parser_leave_nesting(p);
    return add_stmt(p, kind, inner, 0, 0, 0);
}

u32 parse_block_stmt(Parser* p) {
    u32 b = parse_block(p);
    return add_stmt(p, stmt_kind::kBlockStmt, b, 0, 0, 0);
}

// Reads a whole expression first and lets the token after it decide the statement: `x += 1` gives
// a compound assignment, `x++` an increment, `x = 1` an assignment, anything else an expression
// statement. The target is not examined here, so whatever parse_expr returned is stored as it is.
u32 parse_expr_stmt(Parser* p) {
    u32 target = parse_expr(p);
    u32 op = compound_assign_op(parser_peek_kind(p, 0));
    if (op != kNoId) {
        parser_advance(p);
        u32 value = parse_expr(p);
        statement_end(p);
        return add_stmt(p, stmt_kind::kCompoundAssign, target, value, op, 0);
    }
    if (parser_check(p, tok::kPlusPlus) || parser_check(p, tok::kMinusMinus)) {
        // The direction must be read before the advance, which moves past the operator; 1 stands
        // for `++` and 0 for `--`.
        u32 up = parser_check(p, tok::kPlusPlus) ? 1 : 0;
        parser_advance(p);
        statement_end(p);
        return add_stmt(p, stmt_kind::kIncDec, target, up, 0, 0);
    }
    if (parser_accept(p, tok::kAssign)) {
        u32 value = parse_expr(p);
        statement_end(p);
        return add_stmt(p, stmt_kind::kAssign, target, value, 0, 0);
    }
    statement_end(p);
    return add_stmt(p, stmt_kind::kExprStmt, target, 0, 0, 0);
}

}  // namespace

// Moves the rows from `mark` on into `out`, in order, and leaves those below it for an enclosing
// block. With mark 1 and pending rows 7, 8, 9, `out` receives 8 and 9 and 7 stays pending.
void parser_take_pending(Parser* p, u64 mark, VecU32* out) {
    for (u64 i = mark; i < p->pending_stmts.len(); ++i) out->push(p->pending_stmts.get(i));
    p->pending_stmts.truncate(mark);
}

// A real row for the paths that could not read a statement: callers set a position on the returned
// id and may store it in a block, so it has to name an existing statement.
u32 parser_placeholder_stmt(Parser* p) { return add_stmt(p, stmt_kind::kBreak, 0, 0, 0, 0); }

// A statement ends at one or more semicolons, or without one before `}`, at the end of input, or
// when the next token starts on a new line. Thus `a b` on one line is an error, while the same two
// names on two lines are two statements.
void statement_end(Parser* p) {
    bool consumed = false;
    while (parser_accept(p, tok::kSemi)) consumed = true;
    if (consumed) return;
    if (parser_check(p, tok::kRBrace) || parser_at_end(p) || parser_newline_before(p)) return;
    parser_error(p);
}

u32 parse_block(Parser* p) {
    AstStore* s = parser_store(p);
    if (!parser_expect(p, tok::kLBrace)) return ast_add_block(s, 0, 0);
    // Blocks nest through statements without passing the expression parser,
    // so they take part in the nesting bound themselves.
    if (!parser_enter_nesting(p)) return ast_add_block(s, 0, 0);
    parser_scope_push(p);
    // Rows already pending belong to the statement that encloses this
    // block (its header or an expression around a closure body): they go
    // ahead of that statement in the enclosing block, not into this one.
    u64 mark = p->pending_stmts.len();
    // Row ids are gathered here rather than pushed to the pool at once, because nested blocks
    // write their own runs to the pool while this block is still being read, which would split
    // this one.
    Scratch<VecU32> stmts(&p->vecs);
    while (!parser_check(p, tok::kRBrace)) {
        if (parser_at_end(p)) {
            parser_error(p);
            break;
        }
        if (parser_accept(p, tok::kSemi)) continue;
        // Once an error has been counted, no further statement is read; the loop may then stop
        // short of the closing brace, which is why the brace is merely accepted below.
        if (p->error_count != 0) break;
        u64 before = p->pos;
        u32 st = parse_statement_positioned(p);
        // Rows hoisted while parsing this statement must precede it, since it refers to the names
        // they declare.
        parser_take_pending(p, mark, stmts.vec());
        stmts->push(st);
        // A statement may return without consuming a token, as a stray `catch` does; stepping over
        // one token keeps the loop moving.
        if (p->pos == before) parser_advance(p);
    }
    // The block's position is that of its closing brace, or of the token where reading stopped, so
    // it is taken before the brace is consumed.
    u64 pos = parser_cur_pos(p);
    parser_accept(p, tok::kRBrace);
    // Taken after all nested blocks have written their runs. If an inner block of two statements
    // filled slots 0 and 1, an outer block of three starts at 2 and has count 3.
    u32 first = ast_stmt_list_len(s);
    for (u64 i = 0; i < stmts->len(); ++i) ast_stmt_list_push(s, stmts->get(i));
    parser_scope_pop(p);
    parser_leave_nesting(p);
    u32 b = ast_add_block(s, first, static_cast<u32>(ast_stmt_list_len(s) - first));
    ast_block_set_pos(s, b, pos);
    return b;
}

u32 parse_statement_positioned(Parser* p) {
    u64 pos = parser_cur_pos(p);
    u32 st = parse_statement(p);
    ast_stmt_set_pos(parser_store(p), st, pos);
    return st;
}

u32 parse_statement(Parser* p) {
    switch (parser_peek_kind(p, 0)) {
        case tok::kLet:
        case tok::kVar:
            return parse_let(p);
        case tok::kIf:
            return parse_if(p);
        case tok::kWhile:
            return parse_while(p);
        case tok::kFor:
            return parse_for(p);
        case tok::kReturn:
            return parse_return(p);
        case tok::kBreak:
            return parse_break_continue(p, stmt_kind::kBreak);
        case tok::kContinue:
            return parse_break_continue(p, stmt_kind::kContinue);
        case tok::kDefer:
            return parse_defer(p, stmt_kind::kDefer);
        case tok::kErrdefer:
            return parse_defer(p, stmt_kind::kErrdefer);
        case tok::kMatch:
            if (parser_has_pattern(p)) return parse_match(p);
            parser_unsupported_error(p);
            return parser_placeholder_stmt(p);
        case tok::kCatch:
            parser_error(p);
            return parser_placeholder_stmt(p);
        case tok::kLBrace:
            return parse_block_stmt(p);
        default:
            return parse_expr_stmt(p);
    }
}

// Returns the element count that can be read straight from the initialiser's form, or -1 if there
// is none. A repeat needs an integer literal as its count: 4 gives 4, a named count gives -1.
// Values above INT64_MAX are refused, as they do not fit the signed result.
i64 inferred_array_length(const Parser* p, u32 e) {
    const AstStore* s = p->shared_store != nullptr ? p->shared_store : &p->own_store;
    switch (ast_expr_kind(s, e)) {
        case expr_kind::kText: {
            u32 arr = ast_expr_a(s, e);
            if (ast_expr_kind(s, arr) != expr_kind::kArrayLit) return -1;
            return ast_expr_c(s, arr);
        }
        case expr_kind::kArrayLit:
            return ast_expr_c(s, e);
        case expr_kind::kRepeat: {
            u32 n = ast_expr_b(s, e);
            if (ast_expr_kind(s, n) != expr_kind::kInt) return -1;
            u64 v = ast_expr_value(s, n);
            return v > static_cast<u64>(INT64_MAX) ? -1 : static_cast<i64>(v);
        }
        default:
            return -1;
    }
}

u32 parse_let(Parser* p) {
    u32 kind = parser_check(p, tok::kVar) ? stmt_kind::kVar : stmt_kind::kLet;
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return parser_placeholder_stmt(p);
    }
    u32 name = parser_peek_sym(p, 0);
    parser_advance(p);
    u32 type = kNoId;
    if (parser_accept(p, tok::kColon)) {
        p->inferred_length_allowed = 1;
        type = parse_type(p);
        // Cleared before the result is tested, so a type that failed to parse does not leave the
        // permission on for later types.
        p->inferred_length_allowed = 0;
        if (type == kNoId) return parser_placeholder_stmt(p);
    }
    if (!parser_expect(p, tok::kAssign)) return parser_placeholder_stmt(p);
    u32 init = parse_expr(p);
    statement_end(p);
    AstStore* s = parser_store(p);
    // Only the outermost type is looked at. Its row is patched in place: an array literal of three
    // elements turns the inferred length into 3, and zero elements are accepted as length 0.
    if (type != kNoId && ast_type_kind(s, type) == type_kind::kArray &&
        ast_type_b(s, type) == kInferredLength) {
        i64 n = inferred_array_length(p, init);
        if (n < 0) {
            parser_error(p);
            return parser_placeholder_stmt(p);
        }
        ast_set_type_b(s, type, static_cast<u64>(n));
    }
    // Declared after the initialiser has been parsed, so the new name is not yet among the locals
    // while its own initialiser is read.
    parser_declare_local(p, name);
    return add_stmt(p, kind, name, type, init, 0);
}

u32 parse_if(Parser* p) {
    AstStore* s = parser_store(p);
    // An `else if` chain is read in a loop, not by recursion, so that a long
    // chain cannot exhaust the stack; the rows come out as the recursive
    // reading makes them: every condition and branch in source order, then
    // the `if` rows from the innermost outwards.
    Scratch<VecU32> conds(&p->vecs);
    Scratch<VecU32> thens(&p->vecs);
    Scratch<VecU64> positions(&p->vecs64);
    u32 other = kNoId;
    for (;;) {
        positions->push(parser_cur_pos(p));
        parser_advance(p);
        conds->push(parse_expr_no_struct(p));
        thens->push(parse_block(p));
        if (!parser_accept(p, tok::kElse)) break;
        // The `if` is left as the current token: the next round records its position and then
        // steps over it.
        if (parser_check(p, tok::kIf)) continue;
        u32 b = parse_block(p);
        other = add_stmt(p, stmt_kind::kBlockStmt, b, 0, 0, 0);
        break;
    }
    // Built backwards because each row needs the id of its else branch. For `if a {A} else if b
    // {B} else {C}`, `other` starts as the statement for C, then becomes the row for b, then the
    // row for a, which is returned.
    for (u64 i = conds->len(); i-- > 0;) {
        other = add_stmt(p, stmt_kind::kIf, conds->get(i), thens->get(i), other, 0);
        // The outermost `if` takes its position from the statement parser.
        if (i > 0) ast_stmt_set_pos(s, other, positions->get(i));
    }
    return other;
}

u32 parse_while(Parser* p) {
    parser_advance(p);
    u32 cond = parse_expr_no_struct(p);
    u32 body = parse_block(p);
    return add_stmt(p, stmt_kind::kWhile, cond, body, 0, 0);
}

u32 parse_for(Parser* p) {
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return parser_placeholder_stmt(p);
    }
    u32 name = parser_peek_sym(p, 0);
    parser_advance(p);
    if (!parser_expect(p, tok::kIn)) return parser_placeholder_stmt(p);
    u32 lo = parse_expr_no_struct(p);
    if (!parser_expect(p, tok::kDotDot)) return parser_placeholder_stmt(p);
    u32 hi = parse_expr_no_struct(p);
    // The scope opens after both bounds are read, so the loop name is not visible in them, and
    // after the last early return, so each push meets its pop.
    parser_scope_push(p);
    parser_declare_local(p, name);
    u32 body = parse_block(p);
    parser_scope_pop(p);
    return add_stmt(p, stmt_kind::kFor, name, lo, hi, body);
}

u32 parse_return(Parser* p) {
    parser_advance(p);
    u32 value = kNoId;
    // A line break ends a bare return: `return` with `x` on the next line yields no value, stored
    // as kNoId, and `x` is parsed as a separate statement.
    bool bare = parser_check(p, tok::kSemi) || parser_check(p, tok::kRBrace) || parser_at_end(p) ||
                parser_newline_before(p);
    if (!bare) value = parse_expr(p);
    statement_end(p);
    return add_stmt(p, stmt_kind::kReturn, value, 0, 0, 0);
}

}  // namespace tesk
