// Expression lowering: value, address and store forms.
#include <vector>

#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "front/ast/ast.h"
#include "front/ast/ast_kinds.h"
#include "lower/lower_internal.h"
#include "sema/check/sema.h"

namespace tesk {

namespace {

const TypeTable* types(const LowerCtx* cx) { return lower_types(cx); }

u32 fail(LowerCtx* cx) {
    lower_set_failed(cx);
    return 0;
}

bool is_call_with_err(const LowerCtx* cx, u32 node) {
    return cx->err != nullptr && ast_expr_kind(cx->ast, node) == expr_kind::kCall &&
           !lower_call_is_size_of(cx, node);
}

bool is_error_set_type(const LowerCtx* cx, TypeId t) {
    return cx->err != nullptr && err_set_of_type(cx->err, types(cx), t) != kNoId;
}

// The forms of binary lowering. The text forms and the error-set
// comparisons lower their operands as a whole; the others are split at the
// left operand's value, so that a chain of them down the left operands is
// lowered with an explicit stack.
enum BinaryForm : u32 { kFormLogic, kFormStrEq, kFormErrorEq, kFormCompare, kFormArith };

u32 binary_form(const LowerCtx* cx, u32 node) {
    u32 op = ast_expr_a(cx->ast, node);
    u32 l = ast_expr_b(cx->ast, node);
    u32 r = ast_expr_c(cx->ast, node);
    if (op == bin_op::kAndAnd || op == bin_op::kOrOr) return kFormLogic;
    TypeId lt = lower_node_type(cx, l);
    if (op == bin_op::kEq || op == bin_op::kNe) {
        if (tt_is_str(types(cx), lt)) return kFormStrEq;
        if (is_error_set_type(cx, lt) && is_error_set_type(cx, lower_node_type(cx, r))) return kFormErrorEq;
    }
    if (op >= bin_op::kEq && op <= bin_op::kGe) return kFormCompare;
    return kFormArith;
}

u32 lower_whole_binary(LowerCtx* cx, u32 node, u32 form) {
    u32 op = ast_expr_a(cx->ast, node);
    u32 l = ast_expr_b(cx->ast, node);
    u32 r = ast_expr_c(cx->ast, node);
    if (form == kFormStrEq) {
        u32 eq = lower_str_call(cx, false, l, r, kNoId);
        if (op == bin_op::kNe) eq = lower_emit(cx, kOpUnary, kTirBool, eq, 0, kUnaryNot, 0, 0, 0);
        return eq;
    }
    u32 a = lower_load(cx, kTirU32, lower_addr_cached(cx, l));
    u32 b = lower_load(cx, kTirU32, lower_addr_cached(cx, r));
    return lower_emit(cx, kOpCmp, kTirBool, a, b, op - bin_op::kEq, kTirU32, 0, 0);
}

// What a split form makes before its left operand: the temporary of a
// short circuit, the result type of an arithmetic node.
u32 before_left(LowerCtx* cx, u32 node, u32 form) {
    if (form == kFormLogic) return lower_alloca(cx, 1, 1);
    if (form == kFormArith) return lower_expr_tir_type(cx, node);
    return 0;
}

// The rest of a split form, from the left operand's value a.
u32 after_left(LowerCtx* cx, u32 node, u32 form, u32 before, u32 a) {
    u32 op = ast_expr_a(cx->ast, node);
    u32 l = ast_expr_b(cx->ast, node);
    u32 r = ast_expr_c(cx->ast, node);
    if (form == kFormLogic) {
        u32 tmp = before;
        lower_store(cx, kTirBool, tmp, a);
        u32 rb = lower_new_block(cx);
        u32 join = lower_new_block(cx);
        if (op == bin_op::kAndAnd) {
            lower_terminate(cx, kTermBrCond, a, rb, join);
        } else {
            lower_terminate(cx, kTermBrCond, a, join, rb);
        }
        cx->current_block = rb;
        u32 rv = lower_expr_value(cx, r);
        lower_store(cx, kTirBool, tmp, rv);
        lower_close_br(cx, join);
        cx->current_block = join;
        return lower_load(cx, kTirBool, tmp);
    }
    if (form == kFormCompare) {
        u32 b = lower_expr_value(cx, r);
        return lower_emit(cx, kOpCmp, kTirBool, a, b, op - bin_op::kEq, lower_expr_value_type(cx, l), 0, 0);
    }
    u32 t = before;
    u32 b = lower_expr_value(cx, r);
    if (op == bin_op::kShl || op == bin_op::kShr) b = lower_cast(cx, b, lower_expr_tir_type(cx, r), t);
    if (op <= bin_op::kShr) {
        u64 pos = ast_expr_pos(cx->ast, node);
        if (lower_needs_check(cx, t) && op <= bin_op::kMul) {
            u64 text = panic_text_overflow(&cx->panic, pos, op, t);
            return lower_emit(cx, kOpCheckedArith, t, a, b, op, text, 0, 0);
        }
        if (lower_needs_check(cx, t) && op <= bin_op::kRem) {
            u64 zero = panic_text_div_zero(&cx->panic, pos, op, t);
            u64 minus = panic_text_min_neg1(&cx->panic, pos, op, t);
            return lower_emit(cx, kOpCheckedDivRem, t, a, b, op, zero | (minus << 32), 0, 0);
        }
        return lower_emit(cx, kOpBinop, t, a, b, op, 0, 0, 0);
    }
    if (op >= bin_op::kWrapAdd && op <= bin_op::kSatMul) {
        u32 code = (op - bin_op::kWrapAdd) % 3;
        u64 sat = op >= bin_op::kSatAdd ? kWrapSatSat : kWrapSatWrap;
        return lower_emit(cx, kOpWrapSat, t, a, b, code, sat, 0, 0);
    }
    return fail(cx);
}

u32 widen_value(LowerCtx* cx, u32 node, u32 v) {
    if (cx->failed == 0 && sema_node_widened(cx->sema, node)) v = lower_cast(cx, v, kTirF32, kTirF64);
    return v;
}

struct ChainFrame {
    u32 node;
    u32 form;
    u32 before;
};

// A binary node and the chain of binary nodes down its left operands
// (`a + b - c`, `p && q || r`), lowered with an explicit stack: the parts
// before the left operands from the top down, the innermost left operand's
// value, then the rest of each node from the bottom up. The instructions,
// blocks and checks come in the order a recursion through the left operands
// makes them. The top node's own widening is left to the caller.
u32 lower_binary_chain(LowerCtx* cx, u32 node) {
    const AstStore* ast = cx->ast;
    std::vector<ChainFrame> frames;
    u32 n = node;
    u32 v = 0;
    for (;;) {
        u32 form = binary_form(cx, n);
        if (form == kFormStrEq || form == kFormErrorEq) {
            v = lower_whole_binary(cx, n, form);
            if (n != node) v = widen_value(cx, n, v);
            break;
        }
        frames.push_back(ChainFrame{n, form, before_left(cx, n, form)});
        u32 left = ast_expr_b(ast, n);
        if (ast_expr_kind(ast, left) != expr_kind::kBinary) {
            v = lower_expr_value(cx, left);
            break;
        }
        // The entry checks of a left operand's value.
        if (cx->failed != 0) break;
        if (lower_is_aggregate(cx, lower_node_type(cx, left))) {
            v = fail(cx);
            break;
        }
        n = left;
    }
    for (u64 i = frames.size(); i > 0; --i) {
        const ChainFrame& f = frames[i - 1];
        v = after_left(cx, f.node, f.form, f.before, v);
        if (f.node != node) v = widen_value(cx, f.node, v);
    }
    return v;
}

u32 lower_cast_expr(LowerCtx* cx, u32 node) {
    u32 operand = ast_expr_a(cx->ast, node);
    u32 from = lower_expr_value_type(cx, operand);
    u32 v = lower_expr_value(cx, operand);
    u32 to = lower_expr_tir_type(cx, node);
    if (from == to) return v;
    if (to == kTirBool) {
        u32 zero = lower_const(cx, from, 0);
        return lower_emit(cx, kOpCmp, kTirBool, v, zero, kCmpNe, from, 0, 0);
    }
    if (panic_cast_needs_check(cx->checks, from, to)) {
        u64 text = panic_text_cast(&cx->panic, ast_expr_pos(cx->ast, node), from, to);
        return lower_emit(cx, kOpCheckedCast, to, v, 0, from, text, 0, 0);
    }
    return lower_emit(cx, kOpCast, to, v, 0, from, 0, 0, 0);
}

u32 lower_name_value(LowerCtx* cx, u32 node, u32 t) {
    SymbolId name = ast_expr_a(cx->ast, node);
    u32 slot = lower_lookup(cx, name);
    if (slot != kNoId) return lower_load(cx, t, slot);
    if (tt_kind(types(cx), lower_node_type(cx, node)) == kTyFn && lower_find_function(cx, name) != kNoId) {
        return lower_emit(cx, kOpFnRef, kTirPtr, name, 0, 0, 0, 0, 0);
    }
    if (sema_static_index(cx->sema, name) != kNoId) {
        u32 addr = lower_emit(cx, kOpGlobalAddr, kTirPtr, name, 0, 0, 0, 0, 0);
        return lower_load(cx, t, addr);
    }
    return lower_const(cx, t, sema_const_value(cx->sema, name));
}

u32 lower_unary_value(LowerCtx* cx, u32 node, u32 t) {
    u32 op = ast_expr_a(cx->ast, node);
    u32 operand = ast_expr_b(cx->ast, node);
    switch (op) {
        case unary_op::kAddr: return lower_expr_addr(cx, operand);
        case unary_op::kDeref: return lower_load(cx, t, lower_expr_value(cx, operand));
        case unary_op::kNeg:
            return lower_emit(cx, kOpUnary, t, lower_expr_value(cx, operand), 0, kUnaryNeg, 0, 0, 0);
        default:
            return lower_emit(cx, kOpUnary, t, lower_expr_value(cx, operand), 0, kUnaryNot, 0, 0, 0);
    }
}

u32 lower_syscall(LowerCtx* cx, u32 node) {
    u32 first = ast_expr_b(cx->ast, node);
    u32 n = ast_expr_c(cx->ast, node);
    Scratch<VecU32> ops(&cx->vecs);
    for (u32 i = 0; i < n; ++i) {
        u32 arg = ast_list_get(cx->ast, first + i);
        u32 v = lower_expr_value(cx, arg);
        ops->push(lower_cast(cx, v, lower_expr_value_type(cx, arg), kTirI64));
    }
    u32 start = lower_push_operands(cx, ops.vec());
    return lower_emit(cx, kOpSyscall, kTirI64, 0, 0, 0, 0, start, n);
}

u32 lower_value_raw(LowerCtx* cx, u32 node) {
    TypeId st = lower_node_type(cx, node);
    if (lower_is_aggregate(cx, st)) return fail(cx);
    u32 t = lower_tir_type(cx, st);
    const AstStore* ast = cx->ast;
    switch (ast_expr_kind(ast, node)) {
        case expr_kind::kInt: return lower_const(cx, t, static_cast<u64>(sema_int_literal_value(cx->sema, node)));
        case expr_kind::kFloat:
            if (t == kTirF32) return lower_const(cx, kTirF32, ast_expr_a(ast, node));
            return lower_const(cx, kTirF64, ast_expr_value(ast, node));
        case expr_kind::kF32: return lower_const(cx, kTirF32, ast_expr_value(ast, node));
        case expr_kind::kBool: return lower_const(cx, kTirBool, ast_expr_a(ast, node));
        case expr_kind::kName: return lower_name_value(cx, node, t);
        case expr_kind::kClosure: return lower_emit(cx, kOpFnRef, kTirPtr, ast_expr_a(ast, node), 0, 0, 0, 0, 0);
        case expr_kind::kUnary: return lower_unary_value(cx, node, t);
        case expr_kind::kBinary: return lower_binary_chain(cx, node);
        case expr_kind::kField:
        case expr_kind::kIndex: return lower_load(cx, t, lower_expr_addr(cx, node));
        case expr_kind::kCall: {
            if (is_call_with_err(cx, node)) {
                SymbolId n = ast_expr_a(ast, node);
                if (lower_is_try_name(cx, n)) return lower_load(cx, t, lower_try(cx, node));
                if (lower_is_catch_name(cx, n)) return lower_load(cx, t, lower_catch(cx, node));
            }
            return lower_call_value(cx, node);
        }
        case expr_kind::kSyscall: return lower_syscall(cx, node);
        case expr_kind::kCast: return lower_cast_expr(cx, node);
        default: return fail(cx);
    }
}

// A stack temporary of the node's type filled by store lowering.
u32 materialise(LowerCtx* cx, u32 node) {
    u32 tmp = lower_temp(cx, lower_node_type(cx, node));
    lower_expr_into(cx, tmp, node);
    return tmp;
}

u32 lower_field_addr(LowerCtx* cx, u32 node) {
    u32 base = ast_expr_a(cx->ast, node);
    TypeId bt = lower_node_type(cx, base);
    u32 k = tt_kind(types(cx), bt);
    u32 addr, s;
    if (k == kTyStruct) {
        addr = lower_addr_cached(cx, base);
        s = tt_a(types(cx), bt);
    } else if (k == kTyPtr && tt_kind(types(cx), tt_a(types(cx), bt)) == kTyStruct) {
        addr = lower_expr_value(cx, base);
        s = tt_a(types(cx), tt_a(types(cx), bt));
    } else {
        return fail(cx);
    }
    return lower_ptr_offset(cx, addr, lower_field_offset(cx, s, ast_expr_b(cx->ast, node)));
}

u32 lower_index_addr(LowerCtx* cx, u32 node) {
    u32 base = ast_expr_a(cx->ast, node);
    u32 index = ast_expr_b(cx->ast, node);
    TypeId bt = lower_node_type(cx, base);
    u32 k = tt_kind(types(cx), bt);
    u32 addr;
    if (k == kTyArray) {
        addr = lower_addr_cached(cx, base);
    } else if (k == kTyPtr) {
        addr = lower_expr_value(cx, base);
    } else {
        return fail(cx);
    }
    TypeId elem = tt_a(types(cx), bt);
    u32 it = lower_expr_tir_type(cx, index);
    u32 iv = lower_expr_value(cx, index);
    if (k == kTyArray && cx->checks != 0) {
        u64 len = tt_b(types(cx), bt);
        // The length travels in a 32-bit operand; a longer array cannot be
        // checked faithfully, so it is refused.
        if (len > 0xFFFFFFFFull) return fail(cx);
        u64 text = panic_text_index(&cx->panic, ast_expr_pos(cx->ast, index), bt);
        iv = lower_emit(cx, kOpCheckedIdx, it, iv, 0, static_cast<u32>(len), text, 0, 0);
    }
    return lower_elem_addr(cx, addr, iv, it, lower_size_or_one(cx, elem));
}

u32 lower_call_addr(LowerCtx* cx, u32 node) {
    SymbolId n = ast_expr_a(cx->ast, node);
    if (is_call_with_err(cx, node)) {
        if (lower_is_try_name(cx, n)) return lower_try(cx, node);
        if (lower_is_catch_name(cx, n)) return lower_catch(cx, node);
        i64 code = lower_error_code_of_call(cx, node);
        if (code >= 0) return lower_error_const(cx, node, static_cast<u32>(code));
    }
    if (cx->pattern != nullptr && !lower_call_is_size_of(cx, node) && lower_has_path(cx, n)) {
        u32 tmp = lower_temp(cx, lower_node_type(cx, node));
        lower_enum_into(cx, node, tmp);
        return tmp;
    }
    TypeId t = lower_node_type(cx, node);
    if (!lower_is_aggregate(cx, t)) return fail(cx);
    u32 tmp = lower_temp(cx, t);
    lower_call_into(cx, node, tmp);
    return tmp;
}

// A str {ptr, len} of the given bytes at dest. The bytes are interned and
// addressed with textaddr, so the text lives in the program's read-only data
// for its whole run; no bytes gives {0, 0}.
void store_str_bytes(LowerCtx* cx, u32 dest, std::string_view bytes) {
    u32 ptr;
    if (bytes.empty()) {
        ptr = lower_const(cx, kTirPtr, 0);
    } else {
        ptr = lower_emit(cx, kOpTextAddr, kTirPtr, intern_or_die(cx->interner, bytes), 0, 0, 0, 0, 0);
    }
    lower_store(cx, kTirPtr, dest, ptr);
    lower_store(cx, kTirU64, lower_ptr_offset(cx, dest, 8), lower_const(cx, kTirU64, bytes.size()));
}

// The bytes of a text literal's array of byte literals; false when an element
// is no byte literal.
bool text_literal_bytes(const AstStore* ast, u32 array, ByteBuf* out) {
    u32 first = ast_expr_b(ast, array);
    u32 n = ast_expr_c(ast, array);
    for (u32 i = 0; i < n; ++i) {
        u32 elem = ast_list_get(ast, ck_add(first, i));
        if (ast_expr_kind(ast, elem) != expr_kind::kInt || ast_expr_value(ast, elem) > 0xFF) return false;
        out->push(static_cast<u8>(ast_expr_value(ast, elem)));
    }
    return out->len() == n;
}

void lower_repeat_into(LowerCtx* cx, u32 dest, u32 value, TypeId elem, u64 count) {
    u64 s = lower_size_or_one(cx, elem);
    bool agg = lower_is_aggregate(cx, elem);
    u32 et = lower_tir_type(cx, elem);
    u32 v = agg ? lower_addr_cached(cx, value) : lower_expr_value(cx, value);
    auto put = [&](u32 addr) {
        if (agg) {
            lower_copy_mem(cx, addr, v, s);
        } else {
            lower_store(cx, et, addr, v);
        }
    };
    if (count <= 8) {
        for (u64 i = 0; i < count; ++i) put(lower_elem_addr_const(cx, dest, s, i));
        return;
    }
    u32 counter = lower_alloca(cx, 8, 8);
    lower_store(cx, kTirU64, counter, lower_const(cx, kTirU64, 0));
    u32 head = lower_new_block(cx);
    u32 body = lower_new_block(cx);
    u32 exit = lower_new_block(cx);
    lower_terminate(cx, kTermBr, head, 0, 0);
    cx->current_block = head;
    u32 i = lower_load(cx, kTirU64, counter);
    u32 lt = lower_emit(cx, kOpCmp, kTirBool, i, lower_const(cx, kTirU64, count), kCmpLt, kTirU64, 0, 0);
    lower_terminate(cx, kTermBrCond, lt, body, exit);
    cx->current_block = body;
    u32 j = lower_load(cx, kTirU64, counter);
    put(lower_elem_addr(cx, dest, j, kTirU64, s));
    u32 next = lower_emit(cx, kOpBinop, kTirU64, j, lower_const(cx, kTirU64, 1), kBinAdd, 0, 0, 0);
    lower_store(cx, kTirU64, counter, next);
    lower_terminate(cx, kTermBr, head, 0, 0);
    cx->current_block = exit;
}

void lower_dyn_into(LowerCtx* cx, u32 dest, u32 node, TypeId target) {
    u32 iface = iface_of_dyn_name(cx->iface, tt_struct_name(types(cx), tt_a(types(cx), target)));
    u32 operand = ast_expr_a(cx->ast, node);
    TypeId ot = lower_node_type(cx, operand);
    if (iface == kNoId || tt_kind(types(cx), ot) != kTyPtr ||
        tt_kind(types(cx), tt_a(types(cx), ot)) != kTyStruct) {
        lower_set_failed(cx);
        return;
    }
    u32 s = tt_a(types(cx), tt_a(types(cx), ot));
    if (!iface_has_valid_impl(cx->iface, iface, s)) {
        lower_set_failed(cx);
        return;
    }
    SymbolId type_name = iface_impl_type_name(cx->iface, iface, s);
    lower_store(cx, kTirPtr, dest, lower_expr_value(cx, operand));
    u32 table = lower_emit(cx, kOpVtab, kTirPtr, iface_vec_get(cx->iface, iface), type_name, 0, 0, 0, 0);
    lower_store(cx, kTirPtr, lower_ptr_offset(cx, dest, 8), table);
}

bool is_str_concat(const LowerCtx* cx, u32 node) {
    return ast_expr_kind(cx->ast, node) == expr_kind::kBinary && ast_expr_a(cx->ast, node) == bin_op::kAdd &&
           tt_is_str(types(cx), lower_node_type(cx, node));
}

struct ConcatFrame {
    u32 right;
    u32 dest;
};

// A concatenation whose left operand is a concatenation, and so on down
// (`a + b + c` of `str`), stored into dest with an explicit stack: each
// left concatenation gets its temporary on the way down, as materialising
// it would, and the runtime calls are made from the innermost out.
void lower_concat_chain_into(LowerCtx* cx, u32 node, u32 dest) {
    const AstStore* ast = cx->ast;
    std::vector<ConcatFrame> frames;
    u32 left = ast_expr_b(ast, node);
    frames.push_back(ConcatFrame{ast_expr_c(ast, node), dest});
    u32 addr;
    for (;;) {
        // The address of the left operand, as lower_addr_cached gives it.
        if (cx->cached_node != kNoId && cx->cached_node == left) {
            addr = cx->cached_value;
            break;
        }
        bool pending = cx->failed == 0 && cx->err != nullptr && err_pending_coercion(cx->err, left) != kNoId;
        if (cx->failed != 0 || pending || !is_str_concat(cx, left)) {
            addr = lower_expr_addr(cx, left);
            break;
        }
        u32 tmp = lower_temp(cx, lower_node_type(cx, left));
        if (cx->failed != 0) {
            addr = tmp;
            break;
        }
        frames.push_back(ConcatFrame{ast_expr_c(ast, left), tmp});
        left = ast_expr_b(ast, left);
    }
    for (u64 i = frames.size(); i > 0; --i) {
        const ConcatFrame& f = frames[i - 1];
        lower_str_call_at(cx, true, addr, f.right, f.dest);
        addr = f.dest;
    }
}

// ---- literals stored over the place they read ------------------------------------------

// The storage a place lies in: a variable's own stack slot, a static, the
// caller's memory that a hidden result pointer addresses (apart from the
// function's own slots alone), a gc object (apart from every slot and
// static), or none known (memory through another pointer, an alias binding,
// anything else).
enum RootKind : u32 { kRootNone, kRootSlot, kRootStatic, kRootResult, kRootGcHeap };

struct PlaceRoot {
    u32 kind;
    u32 id;
};

PlaceRoot place_root(const LowerCtx* cx, u32 x) {
    const AstStore* ast = cx->ast;
    for (;;) {
        u32 kind = ast_expr_kind(ast, x);
        if (kind == expr_kind::kName) {
            SymbolId name = ast_expr_a(ast, x);
            if (lower_lookup(cx, name) != kNoId) {
                u32 slot = lower_lookup_own(cx, name);
                if (slot == kNoId) slot = lower_lookup_within(cx, name);
                return slot == kNoId ? PlaceRoot{kRootNone, 0} : PlaceRoot{kRootSlot, slot};
            }
            u32 index = sema_static_index(cx->sema, name);
            return index == kNoId ? PlaceRoot{kRootNone, 0} : PlaceRoot{kRootStatic, index};
        }
        if (kind != expr_kind::kField && kind != expr_kind::kIndex) return PlaceRoot{kRootNone, 0};
        TypeId base_type = lower_node_type(cx, ast_expr_a(ast, x));
        u32 base_kind = tt_kind(types(cx), base_type);
        if (kind == expr_kind::kField && cx->gc != nullptr && gc_is_gc_pointer(cx->gc, types(cx), base_type)) {
            return PlaceRoot{kRootGcHeap, 0};
        }
        if (base_kind != (kind == expr_kind::kField ? kTyStruct : kTyArray)) return PlaceRoot{kRootNone, 0};
        x = ast_expr_a(ast, x);
    }
}

// Pushes the parts of a struct, array or repeat literal, the last first, so
// that they come off the stack in the order store lowering evaluates them.
void push_parts(const AstStore* ast, u32 lit, VecU32* out) {
    u32 kind = ast_expr_kind(ast, lit);
    if (kind == expr_kind::kRepeat) {
        out->push(ast_expr_a(ast, lit));
        return;
    }
    u32 first = ast_expr_b(ast, lit);
    u32 stride = kind == expr_kind::kStructLit ? 2 : 1;
    for (u32 i = ast_expr_c(ast, lit); i > 0; --i) out->push(ast_list_get(ast, first + stride * i - 1));
}

bool has_pending_coercion(const LowerCtx* cx, u32 node) {
    return cx->err != nullptr && err_pending_coercion(cx->err, node) != kNoId;
}

// Whether evaluating e can neither read nor write the storage of `root`: it
// reads constants and variables held apart from that storage (each its own
// slot or a static) and makes no call. A pointer, a dereference, an alias
// binding, a call and whatever else count as touching it. With `unwrapped`,
// e itself is taken without its conversion into an error union.
bool reads_apart(const LowerCtx* cx, u32 e, PlaceRoot root, VecU32* work, bool unwrapped) {
    const AstStore* ast = cx->ast;
    work->clear();
    work->push(e);
    while (work->len() > 0) {
        u32 n = work->pop();
        if (has_pending_coercion(cx, n) && !(unwrapped && n == e)) return false;
        u32 kind = ast_expr_kind(ast, n);
        switch (kind) {
            case expr_kind::kInt:
            case expr_kind::kFloat:
            case expr_kind::kF32:
            case expr_kind::kBool:
            case expr_kind::kText: break;
            case expr_kind::kName: {
                SymbolId name = ast_expr_a(ast, n);
                // A constant or a function.
                if (lower_lookup(cx, name) == kNoId && sema_static_index(cx->sema, name) == kNoId) break;
                PlaceRoot r = place_root(cx, n);
                if (root.kind == kRootNone || r.kind == kRootNone) return false;
                if (root.kind == kRootResult ? r.kind != kRootSlot : r.kind == root.kind && r.id == root.id) {
                    return false;
                }
                break;
            }
            case expr_kind::kField:
            case expr_kind::kIndex: {
                u32 base = ast_expr_a(ast, n);
                u32 base_kind = tt_kind(types(cx), lower_node_type(cx, base));
                if (base_kind != (kind == expr_kind::kField ? kTyStruct : kTyArray)) return false;
                work->push(base);
                if (kind == expr_kind::kIndex) work->push(ast_expr_b(ast, n));
                break;
            }
            case expr_kind::kUnary:
                if (ast_expr_a(ast, n) == unary_op::kDeref) return false;
                work->push(ast_expr_b(ast, n));
                break;
            case expr_kind::kBinary:
                if (is_str_concat(cx, n) || binary_form(cx, n) == kFormStrEq) return false;
                work->push(ast_expr_b(ast, n));
                work->push(ast_expr_c(ast, n));
                break;
            case expr_kind::kCast:
                if (lower_is_dyn_type(cx, lower_node_type(cx, n))) return false;
                work->push(ast_expr_a(ast, n));
                break;
            case expr_kind::kStructLit:
            case expr_kind::kArrayLit:
            case expr_kind::kRepeat: push_parts(ast, n, work); break;
            case expr_kind::kCall:
                if (!lower_call_is_size_of(cx, n)) return false;
                break;
            case expr_kind::kClosure:
                if (lower_is_aggregate(cx, lower_node_type(cx, n))) return false;
                break;
            default: return false;
        }
    }
    return true;
}

bool is_literal_kind(u32 kind) {
    return kind == expr_kind::kStructLit || kind == expr_kind::kArrayLit || kind == expr_kind::kRepeat;
}

// Whether the call constructs an enum value (and is no error constant).
bool is_enum_constructor(LowerCtx* cx, u32 node) {
    if (cx->pattern == nullptr || ast_expr_kind(cx->ast, node) != expr_kind::kCall) return false;
    if (lower_call_is_size_of(cx, node) || !lower_has_path(cx, ast_expr_a(cx->ast, node))) return false;
    return lower_error_code_of_call(cx, node) < 0;
}

// The field literal of a gc allocation `gc C { ... }`, kNoId for any other
// node.
u32 gc_allocation_literal(const LowerCtx* cx, u32 node) {
    const AstStore* ast = cx->ast;
    if (cx->gc == nullptr || ast_expr_kind(ast, node) != expr_kind::kCall || ast_expr_c(ast, node) != 1) {
        return kNoId;
    }
    if (!gc_has_class_prefix(cx->interner, ast_expr_a(ast, node))) return kNoId;
    u32 lit = ast_list_get(ast, ast_expr_b(ast, node));
    return ast_expr_kind(ast, lit) == expr_kind::kStructLit ? lit : kNoId;
}

// Pushes the arguments of a call, the last first.
void push_args(const AstStore* ast, u32 call, VecU32* out) {
    u32 first = ast_expr_b(ast, call);
    for (u32 i = ast_expr_c(ast, call); i > 0; --i) out->push(ast_list_get(ast, first + i - 1));
}

// Whether the value may be store-lowered straight into a place in `root`:
// always, unless a part of it may read or change the place after the first
// store into it. Those stores come before the parts are evaluated in an
// aggregate literal (from its first part on), an enum constructor (its
// tag), a conversion into an error union (its code) and a gc allocation
// (the new object's union, before its fields are evaluated).
bool value_in_place(LowerCtx* cx, PlaceRoot root, u32 value) {
    const AstStore* ast = cx->ast;
    u32 vk = ast_expr_kind(ast, value);
    Scratch<VecU32> parts(&cx->vecs);
    Scratch<VecU32> work(&cx->vecs);
    bool stored = false;
    if (has_pending_coercion(cx, value)) {
        // An error value is read whole before its code is stored.
        if (err_coercion_kind(cx->err, value) != 1) return true;
        // A literal converted into a union is built first, as before.
        if (is_literal_kind(vk)) return false;
        stored = true;
        if (!is_enum_constructor(cx, value)) return reads_apart(cx, value, root, work.vec(), true);
    }
    if (is_enum_constructor(cx, value)) {
        stored = true;
        push_args(ast, value, parts.vec());
    } else if (u32 lit = gc_allocation_literal(cx, value); lit != kNoId) {
        // The fields are stored into the new object, not into the place,
        // but they are evaluated after the place holds it.
        stored = true;
        push_parts(ast, lit, parts.vec());
    } else if (is_literal_kind(vk)) {
        parts->push(value);
    } else {
        return true;
    }
    // A scalar part evaluated before the first store into the place cannot
    // see that store; every later part, and every aggregate part (copied
    // while the place is written), must read apart from the place.
    while (parts->len() > 0) {
        u32 n = parts->pop();
        if (has_pending_coercion(cx, n)) return false;
        u32 kind = ast_expr_kind(ast, n);
        if (kind == expr_kind::kStructLit || kind == expr_kind::kArrayLit) {
            push_parts(ast, n, parts.vec());
            continue;
        }
        u32 part = n;
        // A repeat of a scalar evaluates it once, before its stores.
        if (kind == expr_kind::kRepeat && !lower_is_aggregate(cx, lower_node_type(cx, ast_expr_a(ast, n)))) {
            part = ast_expr_a(ast, n);
        }
        bool early = !stored && !lower_is_aggregate(cx, lower_node_type(cx, part));
        if (!early && !reads_apart(cx, part, root, work.vec(), false)) return false;
        stored = true;
    }
    return true;
}

}  // namespace

u32 lower_place_slot(const LowerCtx* cx, u32 place) {
    PlaceRoot r = place_root(cx, place);
    return r.kind == kRootSlot ? r.id : kNoId;
}

bool lower_stores_in_place(LowerCtx* cx, u32 target, u32 value) {
    return value_in_place(cx, place_root(cx, target), value);
}

bool lower_returns_in_place(LowerCtx* cx, u32 value) {
    return value_in_place(cx, PlaceRoot{kRootResult, 0}, value);
}

bool lower_is_dyn_type(const LowerCtx* cx, TypeId t) {
    if (cx->iface == nullptr || tt_kind(types(cx), t) != kTyStruct) return false;
    return iface_of_dyn_name(cx->iface, tt_struct_name(types(cx), tt_a(types(cx), t))) != kNoId;
}

u64 lower_field_offset(const LowerCtx* cx, u32 s, SymbolId field) {
    u32 f = tt_field_by_name(types(cx), s, field);
    return f == kNoId ? 0 : tt_field_offset(types(cx), f);
}

u32 lower_elem_addr(LowerCtx* cx, u32 base, u32 index, u32 index_type, u64 elem_size) {
    u32 i = lower_cast(cx, index, index_type, kTirU64);
    u32 off = lower_emit(cx, kOpBinop, kTirU64, i, lower_const(cx, kTirU64, elem_size), kBinMul, 0, 0, 0);
    return lower_emit(cx, kOpPtrAdd, kTirPtr, base, off, 0, 0, 0, 0);
}

u32 lower_elem_addr_const(LowerCtx* cx, u32 base, u64 elem_size, u64 index) {
    return lower_ptr_offset(cx, base, ck_mul(elem_size, index));
}

void lower_copy_mem(LowerCtx* cx, u32 dest, u32 src, u64 size) {
    lower_emit_void(cx, kOpCopyMem, kTirVoid, dest, src, 0, size, 0, 0);
}

void lower_expr_into_whole(LowerCtx* cx, u32 dest, u32 node, TypeId t, bool in_place) {
    if (in_place) {
        lower_expr_into(cx, dest, node);
        return;
    }
    u32 tmp = lower_temp(cx, t);
    lower_expr_into(cx, tmp, node);
    lower_copy_mem(cx, dest, tmp, tt_size_of(types(cx), t));
}

u32 lower_expr_value(LowerCtx* cx, u32 node) {
    if (cx->failed != 0) return 0;
    u32 v = lower_value_raw(cx, node);
    if (cx->failed == 0 && sema_node_widened(cx->sema, node)) v = lower_cast(cx, v, kTirF32, kTirF64);
    return v;
}

u32 lower_expr_addr(LowerCtx* cx, u32 node) {
    if (cx->failed != 0) return 0;
    if (cx->err != nullptr) {
        u32 u = err_pending_coercion(cx->err, node);
        if (u != kNoId) {
            u32 tmp = lower_temp(cx, err_union_type(cx->err, lower_types_mut(cx), u));
            lower_coerce_into(cx, tmp, node, u);
            return tmp;
        }
    }
    const AstStore* ast = cx->ast;
    switch (ast_expr_kind(ast, node)) {
        case expr_kind::kName: {
            SymbolId name = ast_expr_a(ast, node);
            u32 slot = lower_lookup(cx, name);
            if (slot != kNoId) return slot;
            if (sema_static_index(cx->sema, name) != kNoId) {
                return lower_emit(cx, kOpGlobalAddr, kTirPtr, name, 0, 0, 0, 0, 0);
            }
            if (sema_const_str_len(cx->sema, name) != kNoId) return materialise(cx, node);
            return fail(cx);
        }
        case expr_kind::kUnary:
            if (ast_expr_a(ast, node) == unary_op::kDeref) return lower_expr_value(cx, ast_expr_b(ast, node));
            return fail(cx);
        case expr_kind::kField: return lower_field_addr(cx, node);
        case expr_kind::kIndex: return lower_index_addr(cx, node);
        case expr_kind::kStructLit:
        case expr_kind::kArrayLit:
        case expr_kind::kRepeat:
        case expr_kind::kText: return materialise(cx, node);
        case expr_kind::kBinary:
            if (is_str_concat(cx, node)) return materialise(cx, node);
            return fail(cx);
        case expr_kind::kClosure:
            if (lower_is_aggregate(cx, lower_node_type(cx, node))) return materialise(cx, node);
            return fail(cx);
        case expr_kind::kCast:
            if (lower_is_dyn_type(cx, lower_node_type(cx, node))) return materialise(cx, node);
            return fail(cx);
        case expr_kind::kCall: return lower_call_addr(cx, node);
        default: return fail(cx);
    }
}

void lower_expr_into(LowerCtx* cx, u32 dest, u32 node) {
    if (cx->failed != 0) return;
    const AstStore* ast = cx->ast;
    TypeId t = lower_node_type(cx, node);
    if (cx->err != nullptr) {
        u32 u = err_pending_coercion(cx->err, node);
        if (u != kNoId) {
            lower_coerce_into(cx, dest, node, u);
            return;
        }
        if (is_call_with_err(cx, node)) {
            SymbolId n = ast_expr_a(ast, node);
            i64 code = lower_error_code_of_call(cx, node);
            if (code >= 0) {
                lower_store(cx, kTirU32, dest, lower_const(cx, kTirU32, static_cast<u64>(code)));
                return;
            }
            if (lower_is_try_name(cx, n)) {
                lower_copy_value(cx, dest, lower_try(cx, node), t);
                return;
            }
            if (lower_is_catch_name(cx, n)) {
                lower_copy_value(cx, dest, lower_catch(cx, node), t);
                return;
            }
        }
    }
    u32 kind = ast_expr_kind(ast, node);
    switch (kind) {
        case expr_kind::kStructLit: {
            u32 first = ast_expr_b(ast, node);
            u32 n = ast_expr_c(ast, node);
            u32 s = tt_a(types(cx), t);
            for (u32 i = 0; i < n; ++i) {
                SymbolId field = ast_list_get(ast, first + 2 * i);
                u32 value = ast_list_get(ast, first + 2 * i + 1);
                lower_expr_into(cx, lower_ptr_offset(cx, dest, lower_field_offset(cx, s, field)), value);
            }
            return;
        }
        case expr_kind::kText: {
            u32 bytes = ast_expr_a(ast, node);
            if (tt_kind(types(cx), t) == kTyArray) {
                lower_expr_into(cx, dest, bytes);
                return;
            }
            ByteBuf text;
            if (!text_literal_bytes(ast, bytes, &text)) {
                fail(cx);
                return;
            }
            store_str_bytes(cx, dest, text.view());
            return;
        }
        case expr_kind::kName: {
            SymbolId name = ast_expr_a(ast, node);
            u32 len = sema_const_str_len(cx->sema, name);
            if (lower_lookup(cx, name) == kNoId && len != kNoId) {
                const u8* data = sema_const_str_data(cx->sema, name);
                if (data == nullptr && len > 0) {
                    fail(cx);
                    return;
                }
                store_str_bytes(cx, dest, {reinterpret_cast<const char*>(data), len});
                return;
            }
            break;
        }
        case expr_kind::kBinary:
            if (is_str_concat(cx, node)) {
                lower_concat_chain_into(cx, node, dest);
                return;
            }
            break;
        case expr_kind::kArrayLit: {
            u32 first = ast_expr_b(ast, node);
            u32 n = ast_expr_c(ast, node);
            u64 s = lower_size_or_one(cx, tt_a(types(cx), t));
            for (u32 i = 0; i < n; ++i) {
                lower_expr_into(cx, lower_elem_addr_const(cx, dest, s, i), ast_list_get(ast, first + i));
            }
            return;
        }
        case expr_kind::kRepeat:
            lower_repeat_into(cx, dest, ast_expr_a(ast, node), tt_a(types(cx), t), tt_b(types(cx), t));
            return;
        case expr_kind::kClosure:
            if (lower_is_aggregate(cx, t)) {
                lower_closure_into(cx, node, dest);
                return;
            }
            break;
        case expr_kind::kCall:
            if (cx->pattern != nullptr && !lower_call_is_size_of(cx, node) &&
                lower_has_path(cx, ast_expr_a(ast, node))) {
                lower_enum_into(cx, node, dest);
                return;
            }
            if (lower_is_aggregate(cx, t)) {
                lower_call_into(cx, node, dest);
                return;
            }
            break;
        case expr_kind::kCast:
            if (lower_is_dyn_type(cx, t)) {
                lower_dyn_into(cx, dest, node, t);
                return;
            }
            break;
        default: break;
    }
    if (lower_is_aggregate(cx, t)) {
        u32 src = lower_expr_addr(cx, node);
        lower_copy_mem(cx, dest, src, tt_size_of(types(cx), t));
        return;
    }
    u32 v = lower_expr_value(cx, node);
    lower_store(cx, lower_expr_value_type(cx, node), dest, v);
}

}  // namespace tesk
