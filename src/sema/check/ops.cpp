// Unary and binary operators and places.
#include <vector>

#include "features/err.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

namespace {

// Works out the types of unary operators, binary operators and places. The expectation for an
// operand comes from inference first and from the surrounding expression second; the operands are
// then checked and the operator's rule is applied to their types. For a binary chain, one frame
// per node is stacked on the way down the left operands, and the frames are finished from the
// innermost outward, each result being the left type of the next. In the valid operator forms an
// operand of the error type adds no further error, so one mistake is not counted again at each
// level.
TypeId fail(Sema* s) {
    sema_error(s);
    return s->ty_error;
}

bool is_num(const Sema* s, TypeId t) { return sema_is_integer(s, t) || sema_is_float(s, t); }

TypeId check_neg_or_bitnot(Sema* s, u32 op, u32 operand, TypeId e) {
    // An inferred type wins over the node's expectation: if x is inferred as i32, -x is checked as
    // i32 even where i64 is expected. A float expectation is used for negation only, because
    // bitwise not has no float form.
    TypeId want = sema_infer(s, operand);
    if (want == kNoId && sema_is_integer(s, e)) want = e;
    if (want == kNoId && op == unary_op::kNeg && sema_is_float(s, e)) want = e;
    TypeId t = sema_check_expr(s, operand, want);
    if (sema_is_error(s, t)) return s->ty_error;
    if (sema_is_integer(s, t)) return t;
    if (op == unary_op::kNeg && sema_is_float(s, t)) return t;
    return fail(s);
}

}  // namespace

TypeId sema_check_unary(Sema* s, u32 e, TypeId expected) {
    u32 op = ast_expr_a(s->ast, e);
    u32 operand = ast_expr_b(s->ast, e);
    switch (op) {
        case unary_op::kNeg:
        case unary_op::kBitNot:
            return check_neg_or_bitnot(s, op, operand, expected);
        case unary_op::kNot: {
            TypeId t = sema_check_expr(s, operand, s->ty_bool);
            if (sema_is_error(s, t)) return s->ty_error;
            return sema_is_bool(s, t) ? s->ty_bool : fail(s);
        }
        case unary_op::kAddr: {
            TypeId t = sema_check_place(s, operand);
            // kNoId means the operand is not a place; sema_check_place has counted that error
            // already, so none is added here.
            if (t == kNoId || sema_is_error(s, t)) return s->ty_error;
            return new_ptr(s, t, true);
        }
        case unary_op::kDeref: {
            // The node's expectation describes the pointee and not the pointer, so it is not
            // handed down.
            TypeId t = sema_check_expr(s, operand, kNoId);
            if (kind_of(s, t) == kTyPtr) return tt_a(&s->types, t);
            if (sema_is_error(s, t)) return s->ty_error;
            return fail(s);
        }
        default:
            sema_check_expr_i64(s, operand);
            return fail(s);
    }
}

TypeId sema_arith_type(Sema* s, u32 op, TypeId l, TypeId r) {
    if (op == bin_op::kShl || op == bin_op::kShr) {
        // The operand types of a shift may differ, and the left one is the result: an i32 shifted
        // by an i64 stays i32.
        return sema_is_integer(s, l) && sema_is_integer(s, r) ? l : fail(s);
    }
    if (sema_is_str(s, l) || sema_is_str(s, r)) {
        if (op != bin_op::kAdd) return fail(s);
        sema_require_str_hook(s, 1);
        return sema_str_type(s);
    }
    if (sema_is_float(s, l) || sema_is_float(s, r)) {
        // Relies on the order of bin_op: the operators numbered after kDiv are refused for floats.
        if (op > bin_op::kDiv) return fail(s);
        return tt_equal(&s->types, l, r) ? l : fail(s);
    }
    // Integer types do not mix: i32 + i64 is an error, whichever side is wider.
    if (sema_is_integer(s, l) && sema_is_integer(s, r) && tt_equal(&s->types, l, r)) return l;
    return fail(s);
}

namespace {

TypeId operand_join(Sema* s, u32 left, u32 right) {
    return sema_float_join(s, sema_infer(s, left), sema_infer(s, right));
}

// The forms of a binary check. Each form is split at its left operand: the
// step before it gives the type the left operand is checked against, the
// step after it takes the left operand's type and checks the right operand.
enum BinaryForm : u32 { kFormArith, kFormShift, kFormErrorCompare, kFormCompare, kFormLogic, kFormBad };

// The order of the tests matters: shifts, comparisons and logic must be picked out before the
// kCount test, which takes whatever remains below it as arithmetic. The comparison test also needs
// kEq to kGe to be contiguous in bin_op.
u32 binary_form(Sema* s, u32 op, u32 left, u32 right) {
    if (op == bin_op::kShl || op == bin_op::kShr) return kFormShift;
    if (op >= bin_op::kEq && op <= bin_op::kGe) {
        if (s->err != nullptr && (op == bin_op::kEq || op == bin_op::kNe) &&
            (sema_error_set_of_expr(s, left) != kNoId || sema_error_set_of_expr(s, right) != kNoId)) {
            return kFormErrorCompare;
        }
        return kFormCompare;
    }
    if (op == bin_op::kAndAnd || op == bin_op::kOrOr) return kFormLogic;
    if (op < bin_op::kCount) return kFormArith;
    return kFormBad;
}

// The type the left operand is checked against; `want` keeps what the step
// after it needs of the node's expectation.
TypeId before_left(Sema* s, u32 form, u32 left, u32 right, TypeId e, TypeId* want) {
    *want = kNoId;
    // Only the arithmetic and compare forms store a type in want, which after_left uses for the
    // right operand. The other forms leave it at kNoId and find the right operand's expectation
    // themselves.
    switch (form) {
        case kFormArith: {
            TypeId w = operand_join(s, left, right);
            // The result of arithmetic has the type of its operands, so the expectation can stand
            // in for them: if nothing is inferred for 1 + 2 and f64 is expected, both operands are
            // checked against f64.
            if (w == kNoId && is_num(s, e)) w = e;
            *want = w;
            return w;
        }
        case kFormShift: {
            // The right operand has no say here, since the result of a shift takes the left type
            // alone.
            TypeId lw = sema_infer(s, left);
            if (lw == kNoId && sema_is_integer(s, e)) lw = e;
            return lw;
        }
        case kFormCompare: {
            TypeId w = operand_join(s, left, right);
            // Only a float expectation is passed to the operands; a bool or integer one leaves
            // them without an expectation.
            if (w == kNoId && sema_is_float(s, e)) w = e;
            *want = w;
            return w;
        }
        case kFormLogic:
            return s->ty_bool;
        case kFormBad:
            return s->ty_i64;
        default:  // kFormErrorCompare
            return kNoId;
    }
}

// The result is bool on every path, so a bad comparison is counted here and does not spread to the
// expression around it.
TypeId after_compare(Sema* s, u32 op, TypeId l, u32 right, TypeId want) {
    TypeId r = sema_check_expr(s, right, want);
    if (sema_is_error(s, l) || sema_is_error(s, r)) return s->ty_bool;
    // Pointers to related gc classes may be compared although their types are not compatible.
    if (!tt_compatible(&s->types, l, r) && !sema_gc_pointers_related(s, l, r)) {
        sema_error(s);
        return s->ty_bool;
    }
    bool equality = op == bin_op::kEq || op == bin_op::kNe;
    // Must come before the tests by kind below. Strings have equality only, through hook 0;
    // ordering them is an error.
    if (sema_is_str(s, l) || sema_is_str(s, r)) {
        if (equality) sema_require_str_hook(s, 0);
        else sema_error(s);
        return s->ty_bool;
    }
    if (is_num(s, l)) return s->ty_bool;
    u32 k = kind_of(s, l);
    // Bools, pointers and functions can be tested for equality but not ordered. Other kinds that
    // get this far, such as structs, have no comparison at all.
    if (!equality || !(k == kTyBool || k == kTyPtr || k == kTyFn)) sema_error(s);
    return s->ty_bool;
}

// The node's type, from the left operand's type l.
TypeId after_left(Sema* s, u32 form, u32 op, TypeId l, u32 right, TypeId want) {
    switch (form) {
        case kFormArith: {
            TypeId r = sema_check_expr(s, right, want);
            if (sema_is_error(s, l) || sema_is_error(s, r)) return s->ty_error;
            return sema_arith_type(s, op, l, r);
        }
        case kFormShift: {
            TypeId rw = sema_infer(s, right);
            // A shift count with no inferred type follows the left operand if that is an integer,
            // else i64.
            if (rw == kNoId) rw = sema_is_integer(s, l) ? l : s->ty_i64;
            TypeId r = sema_check_expr(s, right, rw);
            if (sema_is_error(s, l)) return s->ty_error;
            // The count does not affect the result type, so a bad count still leaves the shift
            // with its left type.
            if (sema_is_error(s, r)) return l;
            return sema_arith_type(s, op, l, r);
        }
        case kFormErrorCompare: {
            TypeId r = sema_check_expr(s, right, kNoId);
            if (sema_is_error(s, l) || sema_is_error(s, r)) return s->ty_bool;
            u32 ls = sema_set_of(s, l), rs = sema_set_of(s, r);
            // The test for kNoId is needed because two operands that both lack an error set would
            // otherwise compare as equal.
            if (ls == kNoId || ls != rs) sema_error(s);
            return s->ty_bool;
        }
        case kFormCompare:
            return after_compare(s, op, l, right, want);
        case kFormLogic: {
            // Each side is judged by itself, so a bad left operand does not keep the right one
            // from being checked.
            if (!sema_is_bool(s, l) && !sema_is_error(s, l)) sema_error(s);
            TypeId r = sema_check_expr(s, right, s->ty_bool);
            if (!sema_is_bool(s, r) && !sema_is_error(s, r)) sema_error(s);
            return s->ty_bool;
        }
        default:  // kFormBad
            sema_check_expr_i64(s, right);
            return fail(s);
    }
}

// One binary node of a chain whose left operand is being checked.
struct ChainFrame {
    u32 node;
    u32 form;
    // What the node itself is checked against; sema_expr_result takes it once the node's type is
    // known.
    TypeId expected;
    // Saved by before_left for the right operand, which is checked only after everything to its
    // left.
    TypeId want;
};

}  // namespace

// A chain of binary nodes down the left operands (`a + b - c * d` and every
// other left-associative run of operators) is checked with an explicit
// stack: the steps before the left operands from the top down, the innermost
// left operand, then the steps after them from the bottom up, in the order
// and with the expectations a recursion through the left operands would
// have. The whole chain is one level of the nesting bound; the right
// operands are checked one level below it.
TypeId sema_check_binary_chain(Sema* s, u32 e, TypeId expected) {
    const AstStore* ast = s->ast;
    std::vector<ChainFrame> frames;
    u32 node = e;
    TypeId node_expected = expected;
    u32 leaf = kNoId;
    TypeId leaf_expected = kNoId;
    for (;;) {
        u32 op = ast_expr_a(ast, node);
        u32 left = ast_expr_b(ast, node);
        u32 right = ast_expr_c(ast, node);
        ChainFrame f{node, binary_form(s, op, left, right), node_expected, kNoId};
        TypeId left_expected = before_left(s, f.form, left, right, node_expected, &f.want);
        frames.push_back(f);
        // The range test guards the read of the kind. A left id past the end of the store stops
        // the descent and goes to sema_check_expr as the leaf.
        if (left >= ast_expr_count(ast) || ast_expr_kind(ast, left) != expr_kind::kBinary) {
            leaf = left;
            leaf_expected = left_expected;
            break;
        }
        node = left;
        node_expected = left_expected;
    }
    TypeId t = sema_check_expr(s, leaf, leaf_expected);
    // For a + b - c the frames are [-, +] and the leaf is a. The + frame runs first with the type
    // of a and checks b; its result becomes the left type for the - frame, which checks c.
    for (u64 i = frames.size(); i > 0; --i) {
        const ChainFrame& f = frames[i - 1];
        t = after_left(s, f.form, ast_expr_a(ast, f.node), t, ast_expr_c(ast, f.node), f.want);
        // The inner nodes of the chain do not pass through sema_check_expr, so each result is
        // completed here against the node's own expectation.
        t = sema_expr_result(s, f.node, f.expected, t);
    }
    return t;
}

// Has two failing results: kNoId if the expression, or the base under a field or index, is not a
// place, and the error type if it is a place whose type could not be found. In both cases callers
// can go on without counting the error again.
TypeId sema_check_place(Sema* s, u32 e) {
    TypeId t;
    switch (ast_expr_kind(s->ast, e)) {
        case expr_kind::kName: {
            SymbolId n = ast_expr_a(s->ast, e);
            sema_note_capture(s, n);
            // The first hit wins: a local hides a constant, and a constant hides a static. A
            // static that is not mut counts an error but keeps its type, so the expression around
            // it is checked as usual.
            t = sema_lookup_local(s, n);
            if (t == kNoId) t = sema_const_type(s, n);
            if (t == kNoId) {
                t = sema_static_type(s, n);
                if (t != kNoId && !sema_static_is_mut_name(s, n)) sema_error(s);
            }
            if (t == kNoId) t = fail(s);
            break;
        }
        case expr_kind::kField: {
            TypeId base = sema_check_place(s, ast_expr_a(s->ast, e));
            // Returns before the writes at the end, so a node over a base that is not a place gets
            // no type from this function.
            if (base == kNoId) return kNoId;
            t = sema_check_field(s, base, ast_expr_b(s->ast, e));
            break;
        }
        case expr_kind::kIndex: {
            TypeId base = sema_check_place(s, ast_expr_a(s->ast, e));
            if (base == kNoId) return kNoId;
            t = sema_check_index(s, base, ast_expr_b(s->ast, e));
            break;
        }
        case expr_kind::kUnary:
            if (ast_expr_a(s->ast, e) == unary_op::kDeref) {
                // The pointer itself may be any expression, not just a place; only what it points
                // to is the place.
                TypeId p = sema_check_expr(s, ast_expr_b(s->ast, e), kNoId);
                if (kind_of(s, p) == kTyPtr) t = tt_a(&s->types, p);
                else if (sema_is_error(s, p)) t = s->ty_error;
                else t = fail(s);
                break;
            }
            [[fallthrough]];
        default:
            // The expression is still checked as an ordinary one, so that errors inside it are
            // counted too.
            sema_check_expr_i64(s, e);
            sema_error(s);
            return kNoId;
    }
    // A place is typed without sema_check_expr, so its table entries are written here. Clearing
    // widened records that the node keeps its own type.
    s->widened.set(e, 0);
    sema_set_node_type(s, e, t);
    return t;
}

}  // namespace tesk

