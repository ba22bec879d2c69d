// Enums, error sets, `match` and patterns. None becomes a declaration row of
// the store: they are recorded in the pattern and errors contexts, and a
// `match` stays in its block as an expression statement calling
// "__match#" + its number.
#include "features/err.h"
#include "features/mono.h"
#include "features/pattern.h"
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

// Deepest variant-pattern nesting accepted.
constexpr u32 kMaxPatternDepth = 32;

// Pairs the error count with the kNoId result. A caller that receives kNoId can just stop, since
// the error behind it is already counted.
u32 fail_pattern(Parser* p) {
    parser_error(p);
    return kNoId;
}

}  // namespace

// Starts at the `enum` keyword. A bad head returns before anything is recorded; once `{` is seen
// the enum is declared first, because every variant is added under its id.
void parse_enum_decl(Parser* p) {
    Pattern* pat = parser_pattern_ctx(p);
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return;
    }
    u32 name = parser_peek_sym(p, 0);
    parser_advance(p);
    if (!parser_expect(p, tok::kLBrace)) return;
    u32 e = pattern_declare_enum(pat, name);
    for (;;) {
        // Commas are skipped in any number and are not required, so `{ A, , B C, }` gives the
        // three variants A, B and C.
        while (parser_accept(p, tok::kComma)) {
        }
        if (parser_check(p, tok::kRBrace) || parser_at_end(p)) break;
        u64 before = p->pos;
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            break;
        }
        u32 variant = parser_peek_sym(p, 0);
        parser_advance(p);
        // The payload types of all enums share one table, so a variant keeps only the start and
        // length of its run. From an empty table, `A(i32, u8), B(u64)` gives A start 0 and n 2,
        // then B start 2 and n 1.
        u32 start = pattern_payload_count(pat);
        u32 n = 0;
        if (parser_accept(p, tok::kLParen)) {
            while (!parser_check(p, tok::kRParen) && !parser_at_end(p)) {
                u32 t = parse_type(p);
                // A failed type ends only the payload list. The variant is still added below, with
                // the n types pushed before the failure, so start and n stay in step with the
                // table.
                if (t == kNoId) break;
                pattern_push_payload_type(pat, t);
                n += 1;
                if (!parser_accept(p, tok::kComma)) break;
            }
            parser_expect(p, tok::kRParen);
        }
        pattern_add_variant(pat, e, variant, start, n);
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBrace);
    // An enum without variants counts as a syntax error even when its braces are well formed, but
    // it stays declared in the context.
    if (pattern_enum_variant_count(pat, e) == 0) parser_error(p);
}

// Starts at the error-set keyword. Unlike an enum, the set itself can be refused; its body is then
// still parsed, so the cursor moves past the member names.
void parse_error_set(Parser* p) {
    Err* errs = parser_errors_ctx(p);
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return;
    }
    u32 name = parser_peek_sym(p, 0);
    parser_advance(p);
    if (!parser_expect(p, tok::kLBrace)) return;
    u32 set = err_declare_set(errs, name);
    // kNoId here means the context refused the set. It costs one error, and the member loop goes
    // on without adding anything.
    if (set == kNoId) parser_error(p);
    u64 members = 0;
    for (;;) {
        while (parser_accept(p, tok::kComma)) {
        }
        if (parser_check(p, tok::kRBrace) || parser_at_end(p)) break;
        u64 before = p->pos;
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            break;
        }
        u32 member = parser_peek_sym(p, 0);
        parser_advance(p);
        // The test on `set` comes first so that a refused set is not passed on and does not add
        // one more error for each member. With a valid set, each refused member counts one error.
        if (set != kNoId && !err_add_member(errs, set, member)) parser_error(p);
        // Counts the names written, including refused ones, so the check after the loop fires only
        // when no member name was read.
        members += 1;
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBrace);
    if (members == 0) parser_error(p);
}

// `::` reaches the parser as two kColon tokens, with k counted from the cursor. Code that consumes
// it must therefore advance twice.
bool at_path_sep(const Parser* p, u64 k) {
    return parser_peek_kind(p, k) == tok::kColon && parser_peek_kind(p, k + 1) == tok::kColon;
}

// The token holds an unsigned magnitude and the minus is a token of its own, so the sign is
// applied here. `*out` is written only when the result is true.
bool parse_pattern_int(Parser* p, i64* out) {
    bool negative = parser_accept(p, tok::kMinus);
    if (!parser_check(p, tok::kInt)) {
        parser_error(p);
        return false;
    }
    u64 v = parser_cur_value(p);
    parser_advance(p);
    if (!negative) {
        *out = static_cast<i64>(v);
        return true;
    }
    // The negation wraps, so -9223372036854775808 is the smallest i64; a
    // larger magnitude has no i64 value at all.
    if (v > (u64{1} << 63)) {
        parser_error(p);
        return false;
    }
    *out = static_cast<i64>(u64{0} - v);
    return true;
}

// Starts at the variant name, after any `::`. An enum_name of kNoId means that the pattern named
// no enum. Recursion goes through parse_pattern with depth + 1, which is where the nesting limit
// is checked.
u32 parse_variant_pattern(Parser* p, u32 enum_name, u32 depth) {
    Pattern* pat = parser_pattern_ctx(p);
    if (!parser_check(p, tok::kIdent)) return fail_pattern(p);
    u32 variant = parser_peek_sym(p, 0);
    parser_advance(p);
    u32 first = 0, count = 0;
    if (parser_accept(p, tok::kLParen)) {
        // Collected first so that this pattern's sub-patterns form one run
        // even when they hold variant patterns themselves.
        Scratch<VecU32> subs(&p->vecs);
        while (!parser_check(p, tok::kRParen) && !parser_at_end(p)) {
            u64 before = p->pos;
            u32 sub = parse_pattern(p, depth + 1);
            // A failed sub-pattern ends the list but not this pattern: a row is still made from
            // the sub-patterns read so far. The failure shows in the error count, not in the
            // returned id.
            if (sub == kNoId) break;
            subs->push(sub);
            if (!parser_accept(p, tok::kComma)) break;
            if (p->pos == before) parser_advance(p);
        }
        parser_expect(p, tok::kRParen);
        // Taken only after all sub-patterns are parsed, because nested variants append to the same
        // table. In `E::A(x, E::B(y))`, B stores y at index 0 of an empty table, then A stores x
        // and B's row at 1 and 2, so A has first 1 and count 2.
        first = pattern_subpattern_count(pat);
        for (u64 i = 0; i < subs->len(); ++i) pattern_push_subpattern(pat, subs->get(i));
        count = static_cast<u32>(subs->len());
    }
    return pattern_new_pattern(pat, kPatVariant, enum_name, variant, 0, 0, first, count);
}

// Picks the form from the current token. Depth starts at 0 in parse_match, so depths 0 to 32 are
// accepted and 33 fails, which bounds the recursion with parse_variant_pattern.
u32 parse_pattern(Parser* p, u32 depth) {
    Pattern* pat = parser_pattern_ctx(p);
    if (depth > kMaxPatternDepth) return fail_pattern(p);
    if (parser_check(p, tok::kTrue) || parser_check(p, tok::kFalse)) {
        u32 value = parser_check(p, tok::kTrue) ? 1 : 0;
        parser_advance(p);
        return pattern_new_pattern(pat, kPatBool, value, 0, 0, 0, 0, 0);
    }
    if (parser_check(p, tok::kInt) || parser_check(p, tok::kMinus)) {
        i64 lo = 0;
        if (!parse_pattern_int(p, &lo)) return kNoId;
        if (!parser_accept(p, tok::kDotDot)) return pattern_new_pattern(pat, kPatInt, 0, 0, lo, 0, 0, 0);
        // `..=` arrives as kDotDot followed by kAssign, so the inclusive form is found by
        // accepting one more token.
        bool inclusive = parser_accept(p, tok::kAssign);
        i64 hi = 0;
        if (!parse_pattern_int(p, &hi)) return kNoId;
        // Ranges that match nothing are refused: `3..3` fails because hi <= lo, while `3..=3`
        // passes and covers just 3.
        if (inclusive ? hi < lo : hi <= lo) return fail_pattern(p);
        return pattern_new_pattern(pat, kPatRange, inclusive ? 1 : 0, 0, lo, hi, 0, 0);
    }
    if (parser_check(p, tok::kIdent)) {
        u32 name = parser_peek_sym(p, 0);
        parser_advance(p);
        // `_` is an ordinary identifier token. It has to be tested before the binding case, or it
        // would be declared as a local.
        if (parser_sym_text(p, name) == "_") return pattern_new_pattern(pat, kPatWildcard, 0, 0, 0, 0, 0, 0);
        if (at_path_sep(p, 0)) {
            parser_advance(p);
            parser_advance(p);
            return parse_variant_pattern(p, name, depth);
        }
        // The name goes into the scope that parse_match opened for this arm, so the arm's block
        // can see it and it is gone when that scope is popped.
        parser_declare_local(p, name);
        return pattern_new_pattern(pat, kPatBinding, name, 0, 0, 0, 0, 0);
    }
    if (at_path_sep(p, 0)) {
        parser_advance(p);
        parser_advance(p);
        return parse_variant_pattern(p, kNoId, depth);
    }
    return fail_pattern(p);
}

// Starts at `match` and returns a statement row, not an expression row. The arms live in the
// pattern context, and the row reaches them only through the number in the callee name.
u32 parse_match(Parser* p) {
    AstStore* s = parser_store(p);
    Pattern* pat = parser_pattern_ctx(p);
    parser_advance(p);
    Mono* m = parser_generics_ctx(p);
    // A match inside a generic body sets the unsupported flag, but parsing goes on so that the
    // cursor still passes the whole construct.
    if (m != nullptr && mono_in_generic(m)) parser_unsupported_error(p);
    // Struct literals are off here; otherwise `match x {` would read `x {` as the start of a
    // literal and swallow the arms.
    u32 scrutinee = parse_expr_no_struct(p);
    if (!parser_expect(p, tok::kLBrace)) return parser_placeholder_stmt(p);
    // The arms are kept aside and recorded with the match after its closing
    // brace: a match inside an arm's body records its own arms first, and
    // each match's arms must stay one run.
    Scratch<VecU32> arm_patterns(&p->vecs);
    Scratch<VecU32> arm_bodies(&p->vecs);
    for (;;) {
        while (parser_accept(p, tok::kComma) || parser_accept(p, tok::kSemi)) {
        }
        if (parser_check(p, tok::kRBrace) || parser_at_end(p)) break;
        u64 before = p->pos;
        // Each arm gets a scope of its own for its bindings. Every way out of the loop body after
        // this point must pop it, or the names would leak into later arms.
        parser_scope_push(p);
        u32 pattern = parse_pattern(p, 0);
        if (pattern == kNoId) {
            parser_scope_pop(p);
            break;
        }
        // `=>` is not one token: it is matched as kAssign followed by kGt.
        if (!parser_check(p, tok::kAssign) || parser_peek_kind(p, 1) != tok::kGt) {
            parser_error(p);
            parser_scope_pop(p);
            break;
        }
        parser_advance(p);
        parser_advance(p);
        if (!parser_check(p, tok::kLBrace)) {
            parser_error(p);
            parser_scope_pop(p);
            break;
        }
        u32 body = parse_block(p);
        parser_scope_pop(p);
        arm_patterns->push(pattern);
        arm_bodies->push(body);
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBrace);
    u32 match = pattern_new_match(pat, scrutinee);
    for (u64 i = 0; i < arm_patterns->len(); ++i)
        pattern_add_arm(pat, match, arm_patterns->get(i), arm_bodies->get(i));
    if (arm_patterns->len() == 0) parser_error(p);
    // The scratch buffer is shared by all name building, including names built while the arms were
    // parsed, so it is cleared and filled only now.
    p->scratch.clear();
    p->scratch.append("__match#");
    p->scratch.append_u64(match);
    u32 name = parser_intern_scratch(p);
    u32 call = ast_add_expr(s, expr_kind::kCall, name, 0, 0, 0);
    return ast_add_stmt(s, stmt_kind::kExprStmt, call, 0, 0, 0);
}

}  // namespace tesk
