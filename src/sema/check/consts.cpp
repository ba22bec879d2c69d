// Constants: compile-time evaluation of integer, float and `str` expressions
// that the expression checker has typed, and the constants pass.
#include <bit>
#include <climits>
#include <vector>

#include "sema/check/sema_internal.h"

namespace tesk {

u64 f64_bits(double v) { return std::bit_cast<u64>(v); }
double f64_from_bits(u64 bits) { return std::bit_cast<double>(bits); }
u32 f32_bits(float v) { return std::bit_cast<u32>(v); }
float f32_from_bits(u32 bits) { return std::bit_cast<float>(bits); }

// Keeps the low bits that the type can hold and extends the sign for signed types. The value 200
// is 0xC8 in 8 bits: as i8 the top bit is set and the result is -56, as u8 it stays 200. Widths 0
// and 64 return early, and a shift by 64 would be undefined.
i64 sema_wrap_to_type(const Sema* s, i64 value, TypeId type) {
    u32 w = tt_int_bits(&s->types, type);
    if (w == 0 || w == 64) return value;
    u64 mask = (u64{1} << w) - 1;
    u64 low = static_cast<u64>(value) & mask;
    if (tt_is_signed(&s->types, type) && (low >> (w - 1)) != 0) low |= ~mask;
    return static_cast<i64>(low);
}

// The literal's width comes from its recorded node type, so the expression checker must have
// visited the node before.
i64 sema_int_literal_value(const Sema* s, u32 literal) {
    return sema_wrap_to_type(s, static_cast<i64>(ast_expr_value(s->ast, literal)), sema_node_type(s, literal));
}

namespace {

// The constant row of a name whose value is an integer, or kNoId.
u32 int_const_row(const Sema* s, SymbolId name) {
    u32 r = sema_const_row(s, name);
    // A length other than kNoId marks a string row, the empty string with length 0 included.
    if (r == kNoId || s->str_lengths.get(r) != kNoId) return kNoId;
    if (sema_is_float(s, s->const_types.get(r))) return kNoId;
    return r;
}

i64 eval_unary(Sema* s, u32 e, u8* ok) {
    u32 op = ast_expr_a(s->ast, e);
    if (op == unary_op::kAddr || op == unary_op::kDeref) {
        *ok = 0;
        return 0;
    }
    // A failing operand clears *ok and evaluation carries on with its 0. Nothing in the integer
    // evaluators sets the flag back to 1, so one failure anywhere marks the whole result.
    i64 v = sema_eval_int_const(s, ast_expr_b(s->ast, e), ok);
    switch (op) {
        case unary_op::kNeg:
            if (v == INT64_MIN) {  // no i64 result
                *ok = 0;
                return 0;
            }
            // Within the node's type, as the program computes it: -(128 as i8)
            // is -128 again.
            return sema_wrap_to_type(s, -v, sema_node_type(s, e));
        case unary_op::kBitNot:
            return sema_wrap_to_type(s, ~v, sema_node_type(s, e));
        default:
            // The operators not named above are evaluated as logical not.
            return v == 0 ? 1 : 0;
    }
}

// l op r in i64; false when the operator has no constant result for them.
bool int_binop(u32 op, i64 l, i64 r, i64* out) {
    u64 ul = static_cast<u64>(l), ur = static_cast<u64>(r);
    switch (op) {
        // The builtins return true on overflow, hence the negation. Only overflow of i64 fails
        // here; a result too wide for a narrower node type is wrapped by eval_binary.
        case bin_op::kAdd: return !__builtin_add_overflow(l, r, out);
        case bin_op::kSub: return !__builtin_sub_overflow(l, r, out);
        case bin_op::kMul: return !__builtin_mul_overflow(l, r, out);
        case bin_op::kDiv:
        case bin_op::kRem:
            // Both cases are undefined in C++ and would fault the compiler itself: division by
            // zero, and INT64_MIN / -1, whose quotient does not fit.
            if (r == 0 || (l == INT64_MIN && r == -1)) return false;
            *out = op == bin_op::kDiv ? l / r : l % r;
            return true;
        case bin_op::kBitAnd: *out = l & r; return true;
        case bin_op::kBitOr: *out = l | r; return true;
        case bin_op::kBitXor: *out = l ^ r; return true;
        // The shift is done unsigned, with the count taken modulo 64, so the C++ shift is defined
        // for every count: 1 << 65 gives 2.
        case bin_op::kShl: *out = static_cast<i64>(ul << (ur & 63)); return true;
        case bin_op::kShr: *out = l >> (ur & 63); return true;
        case bin_op::kEq: *out = l == r; return true;
        case bin_op::kNe: *out = l != r; return true;
        case bin_op::kLt: *out = l < r; return true;
        case bin_op::kLe: *out = l <= r; return true;
        case bin_op::kGt: *out = l > r; return true;
        case bin_op::kGe: *out = l >= r; return true;
        // Both operands have been evaluated by now, so an operand without a constant value fails
        // the expression even when the other one decides it.
        case bin_op::kAndAnd: *out = l != 0 && r != 0; return true;
        case bin_op::kOrOr: *out = l != 0 || r != 0; return true;
        // The wrapping operators compute in u64, where overflow is defined, so they have a result
        // for all operands.
        case bin_op::kWrapAdd: *out = static_cast<i64>(ul + ur); return true;
        case bin_op::kWrapSub: *out = static_cast<i64>(ul - ur); return true;
        case bin_op::kWrapMul: *out = static_cast<i64>(ul * ur); return true;
        default: return false;  // the saturating operators
    }
}

// The binary nodes from e down its left operands while they are binary,
// e first, and the innermost left operand.
u32 left_chain(const AstStore* ast, u32 e, std::vector<u32>* nodes) {
    // For a - b - c this collects the outer node, then the inner one, and returns a. An id past
    // the node count ends the walk before its kind is read.
    u32 n = e;
    while (n < ast_expr_count(ast) && ast_expr_kind(ast, n) == expr_kind::kBinary) {
        nodes->push_back(n);
        n = ast_expr_b(ast, n);
    }
    return n;
}

// A chain of binary nodes down the left operands is evaluated with an
// explicit stack, from the innermost left operand out, at one level of the
// nesting bound.
i64 eval_binary(Sema* s, u32 e, u8* ok) {
    std::vector<u32> nodes;
    i64 l = sema_eval_int_const(s, left_chain(s->ast, e, &nodes), ok);
    // The nodes are stored outermost first, so walking backwards applies the innermost operator
    // first: 10 - 3 - 2 becomes 7, then 5.
    for (u64 i = nodes.size(); i > 0; --i) {
        u32 n = nodes[i - 1];
        i64 r = sema_eval_int_const(s, ast_expr_c(s->ast, n), ok);
        i64 v = 0;
        // After a failure the loop continues from 0. The value no longer matters because *ok is
        // already cleared.
        if (!int_binop(ast_expr_a(s->ast, n), l, r, &v)) {
            *ok = 0;
            l = 0;
        } else {
            // Wrapping at every node, not just at the end, matches arithmetic in the node's type:
            // 100 + 100 in i8 is -56 before the next operator sees it.
            l = sema_wrap_to_type(s, v, sema_node_type(s, n));
        }
    }
    return l;
}

i64 eval_cast(Sema* s, u32 e, u8* ok) {
    // A float operand has no integer value in this evaluator, so casting one to an integer is not
    // a constant here.
    i64 v = sema_eval_int_const(s, ast_expr_a(s->ast, e), ok);
    TypeId t = sema_node_type(s, e);
    // Bool tests the whole value and does not cut it to its low bits: an i64 operand of 256
    // becomes 1, although its low 8 bits are 0.
    if (sema_is_bool(s, t)) return v != 0 ? 1 : 0;
    if (kind_of(s, t) == kTyPtr) {
        *ok = 0;
        return 0;
    }
    return sema_wrap_to_type(s, v, t);
}

// The checker's own bound on expression nesting.
constexpr u32 kMaxEvalDepth = 2048;

// Cases that return have settled *ok themselves; those that break reach the common failure at the
// end.
i64 eval_int_node(Sema* s, u32 e, u8* ok) {
    switch (ast_expr_kind(s->ast, e)) {
        case expr_kind::kInt:
            return sema_int_literal_value(s, e);
        case expr_kind::kBool:
            return ast_expr_a(s->ast, e) != 0 ? 1 : 0;
        case expr_kind::kName: {
            u32 r = int_const_row(s, ast_expr_a(s->ast, e));
            if (r == kNoId) break;
            return static_cast<i64>(s->const_values.get(r));
        }
        case expr_kind::kUnary:
            return eval_unary(s, e, ok);
        case expr_kind::kBinary:
            return eval_binary(s, e, ok);
        case expr_kind::kCast:
            return eval_cast(s, e, ok);
        case expr_kind::kCall:
            // A call raises the fatal flag in addition to failing, unlike the other kinds that
            // have no constant value.
            s->fatal = 1;
            break;
        default:
            break;
    }
    *ok = 0;
    return 0;
}

}  // namespace

// The caller sets *ok to 1 beforehand, since this only ever clears it. The depth counter is shared
// with the float evaluator and restored on return, and the bound is tested before it is raised, so
// a refusal leaves it unchanged.
i64 sema_eval_int_const(Sema* s, u32 e, u8* ok) {
    if (s->eval_depth >= kMaxEvalDepth) {
        *ok = 0;
        return 0;
    }
    s->eval_depth += 1;
    i64 v = eval_int_node(s, e, ok);
    s->eval_depth -= 1;
    return v;
}

namespace {

// This converts the number and not just the bit pattern: 1.0 goes from 0x3F800000 to
// 0x3FF0000000000000.
u64 f32_to_f64_bits(u64 bits32) {
    return f64_bits(static_cast<double>(f32_from_bits(static_cast<u32>(bits32))));
}

// Single operands are computed in float so that each step rounds as f32. Any operator other than
// add, subtract and multiply divides, so the caller must filter the operators first. Division by
// zero yields an IEEE infinity or NaN and is no failure, unlike the integer case.
u64 float_binop(u32 op, bool single, u64 l, u64 r) {
    if (single) {
        float x = f32_from_bits(static_cast<u32>(l)), y = f32_from_bits(static_cast<u32>(r));
        float z = op == bin_op::kAdd ? x + y : op == bin_op::kSub ? x - y : op == bin_op::kMul ? x * y : x / y;
        return f32_bits(z);
    }
    double x = f64_from_bits(l), y = f64_from_bits(r);
    double z = op == bin_op::kAdd ? x + y : op == bin_op::kSub ? x - y : op == bin_op::kMul ? x * y : x / y;
    return f64_bits(z);
}

// The result is a bit pattern: f32 bits in the low half when `single` is set, f64 bits otherwise.
// *out is written only on success.
bool eval_float_node(Sema* s, u32 e, bool single, u64* out) {
    switch (ast_expr_kind(s->ast, e)) {
        // The literal node carries both patterns, so an f32 use does not round the f64 value
        // again.
        case expr_kind::kFloat:
            *out = single ? ast_expr_a(s->ast, e) : ast_expr_value(s->ast, e);
            return true;
        case expr_kind::kF32: {
            u64 bits = ast_expr_value(s->ast, e) & 0xFFFFFFFFu;
            *out = single ? bits : f32_to_f64_bits(bits);
            return true;
        }
        case expr_kind::kName: {
            u32 r = sema_const_row(s, ast_expr_a(s->ast, e));
            if (r == kNoId || s->str_lengths.get(r) != kNoId) return false;
            TypeId t = s->const_types.get(r);
            u64 v = s->const_values.get(r);
            // An f32 constant widens to f64, but an f64 constant is not narrowed for an f32 use,
            // and an integer constant is not converted at all.
            if (sema_is_f64(s, t) && !single) {
                *out = v;
                return true;
            }
            if (sema_is_f32(s, t)) {
                *out = single ? v : f32_to_f64_bits(v);
                return true;
            }
            return false;
        }
        case expr_kind::kUnary: {
            if (ast_expr_a(s->ast, e) != unary_op::kNeg) return false;
            u64 v = 0;
            // Negation flips the sign bit, which turns 0.0 into -0.0; subtracting from zero would
            // lose that sign.
            if (!sema_eval_float_const(s, ast_expr_b(s->ast, e), single, &v)) return false;
            *out = v ^ (single ? u64{1} << 31 : u64{1} << 63);
            return true;
        }
        case expr_kind::kBinary: {
            // As a chain, like the integer evaluation; a node that fails
            // fails every node above it.
            std::vector<u32> nodes;
            u32 leaf = left_chain(s->ast, e, &nodes);
            // The comparison rests on the four arithmetic operators having the lowest numbers. The
            // whole chain is tested before any operand is evaluated.
            for (u32 n : nodes)
                if (ast_expr_a(s->ast, n) > bin_op::kDiv) return false;
            u64 l = 0;
            if (!sema_eval_float_const(s, leaf, single, &l)) return false;
            for (u64 i = nodes.size(); i > 0; --i) {
                u32 n = nodes[i - 1];
                u64 r = 0;
                if (!sema_eval_float_const(s, ast_expr_c(s->ast, n), single, &r)) return false;
                l = float_binop(ast_expr_a(s->ast, n), single, l, r);
            }
            *out = l;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool sema_eval_float_const(Sema* s, u32 e, bool single, u64* out) {
    if (s->eval_depth >= kMaxEvalDepth) return false;
    s->eval_depth += 1;
    bool ok = eval_float_node(s, e, single, out);
    s->eval_depth -= 1;
    return ok;
}

// Bytes are appended as they are found, so a failure can leave a partial string in `out` and the
// caller has to cut it back. The depth is this function's own and not eval_depth; both sides of a
// `+` recurse, so a left-leaning chain succeeds with up to 199 operators.
bool sema_eval_str_const(Sema* s, u32 e, ByteBuf* out, u32 depth) {
    if (depth >= 200) return false;
    switch (ast_expr_kind(s->ast, e)) {
        case expr_kind::kText: {
            if (ast_expr_b(s->ast, e) != 0) return false;
            // The text node refers to an array node whose elements are integer literals, one for
            // each byte.
            u32 array = ast_expr_a(s->ast, e);
            u32 first = ast_expr_b(s->ast, array);
            u32 n = ast_expr_c(s->ast, array);
            for (u32 i = 0; i < n; ++i) {
                u32 el = list_at(s->ast, first, i);
                if (ast_expr_kind(s->ast, el) != expr_kind::kInt) return false;
                u64 v = ast_expr_value(s->ast, el);
                // A value that does not fit in a byte fails instead of being cut.
                if (v >= 256) return false;
                out->push(static_cast<u8>(v));
            }
            return true;
        }
        case expr_kind::kName: {
            u32 r = sema_const_str_index(s, ast_expr_a(s->ast, e));
            if (r == kNoId) return false;
            u64 off = s->str_offsets.get(r);
            u64 len = s->str_lengths.get(r);
            // Byte by byte: `out` may be the string pool itself.
            for (u64 i = 0; i < len; ++i) out->push(s->str_pool.byte_at(off + i));
            return true;
        }
        case expr_kind::kBinary:
            if (ast_expr_a(s->ast, e) != bin_op::kAdd) return false;
            return sema_eval_str_const(s, ast_expr_b(s->ast, e), out, depth + 1) &&
                   sema_eval_str_const(s, ast_expr_c(s->ast, e), out, depth + 1);
        default:
            return false;
    }
}

namespace {

// The five columns are parallel and get one entry per constant. A length of kNoId says that the
// value column holds the constant; any other length says that the bytes are in the string pool.
void append_const(Sema* s, SymbolId name, TypeId t, u32 off, u32 len, u64 value) {
    u32 row = id_of(s->const_names.len());
    push_or_die(&s->const_names, name);
    push_or_die(&s->const_types, t);
    push_or_die(&s->str_offsets, off);
    push_or_die(&s->str_lengths, len);
    push_or_die(&s->const_values, value);
    sema_index_first(&s->const_by_name, name, row);
}

// Struct 0 of the type table is taken to be `str`.
bool is_str_itself(const Sema* s, TypeId t) { return struct_of(s, t) == 0; }

void check_constant(Sema* s, u64 row) {
    SymbolId name = ast_const_name(s->ast, row);
    TypeId t = sema_resolve_type(s, ast_const_type(s->ast, row));
    u32 value = ast_const_value(s->ast, row);
    // Checking comes before evaluation because the evaluators read the node types recorded here.
    TypeId v = sema_check_expr(s, value, t);
    if (!tt_compatible(&s->types, v, t)) sema_error(s);

    if (is_str_itself(s, t)) {
        u64 start = s->str_pool.len();
        if (!sema_eval_str_const(s, value, &s->str_pool, 0)) {
            // Drops the bytes of a partly evaluated string. The row is still appended, so later
            // uses find the name and its type.
            s->str_pool.set_len(start);
            sema_error(s);
            append_const(s, name, t, ck_cast<u32>(start), 0, 0);
            return;
        }
        u64 len = s->str_pool.len() - start;
        // A length equal to kNoId is refused too, because that value marks a constant that is not
        // a string. An offset has no such marker and may equal it.
        if (len >= kNoId || start > kNoId) {  // past the u32 columns
            s->str_pool.set_len(start);
            sema_error(s);
            append_const(s, name, t, kNoId, 0, 0);
            return;
        }
        append_const(s, name, t, static_cast<u32>(start), static_cast<u32>(len), 0);
        return;
    }
    u64 bits = 0;
    bool ok = true;
    if (sema_is_float(s, t)) {
        ok = sema_eval_float_const(s, value, sema_is_f32(s, t), &bits);
    } else {
        u8 flag = 1;
        i64 iv = sema_eval_int_const(s, value, &flag);
        ok = flag == 1;
        // The value is stored sign-extended: -1 in i8 is kept as 64 set bits, and readers cast it
        // back to i64.
        bits = static_cast<u64>(sema_wrap_to_type(s, iv, t));
    }
    if (!ok) {
        sema_error(s);
        bits = 0;
    }
    append_const(s, name, t, 0, kNoId, bits);
}

}  // namespace

// Each row is appended after its own value is evaluated, so an initialiser can use the constants
// handled before it but not itself or later ones.
void sema_check_constants(Sema* s) {
    u64 n = ast_const_count(s->ast);
    for (u64 i = 0; i < n; ++i) check_constant(s, i);
}

}  // namespace tesk
