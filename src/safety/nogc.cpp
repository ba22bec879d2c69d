/*
 * Counts the constructs that a `no_gc` function may not contain. nogc_check_program first records
 * per function name whether some declaration carries the flag, then walks the flagged bodies; the
 * table has to be finished first, because a body can call a function declared further down. The
 * block, statement and expression walkers recurse into each other, passing store targets to
 * nogc_check_store and callees to nogc_check_call. Violations add up in one NoGcCheck record, and
 * the walk goes on after each of them. Types come from the checker, so it must have typed these
 * expressions before.
 */
#include "safety/nogc.h"

#include <string_view>
#include <vector>

#include "features/gc.h"
#include "features/pattern.h"
#include "front/ast/ast.h"
#include "sema/check/sema.h"
#include "sema/types/table_util.h"

namespace tesk {
namespace {

// Deeper than the checker follows an expression; such trees were refused there.
constexpr u32 kMaxWalkDepth = 4096;

// The GC runtime functions, in the order they are compared.
constexpr std::string_view kRuntimeFunctions[] = {
    "gc_init",          "gc_collect",      "__gc_alloc_raw",    "__gc_collect_now", "gc_set_max_bytes",
    "gc_max_bytes",     "gc_total_bytes",  "gc_collections",    "gc_live_objects",  "gc_heap_bytes",
    "gc_live_bytes",    "gc_pause_ns_last", "gc_pause_ns_max",  "gc_pause_ns_total", "gc_barriers",
    "__gc_state",       "__gc_save_regs",  "__gc_weak_raw",     "__gc_strong_raw",  "__gc_as_raw",
    "__gc_barrier",
};

// A missing name reads as empty text, which matches none of the prefix, marker or runtime name
// tests below.
std::string_view text_of(const Interner* in, SymbolId name) {
    return name == kNoId ? std::string_view{} : in->text(name);
}

// Entry i of a run of the expression-list pool.
u32 list_entry(const AstStore* ast, u32 first, u32 i) {
    // Adding in 64 bits keeps first + i from wrapping before ck_cast narrows it.
    return ast_list_get(ast, ck_cast<u32>(static_cast<u64>(first) + i));
}

bool target_is_gc_reference(NoGcCheck* c, u32 target) {
    // Without GC information no type counts as a gc reference, which leaves nogc_check_store with
    // its barrier test alone.
    if (c->gc == nullptr) return false;
    return gc_is_gc_reference(c->gc, nogc_types(c), sema_node_type(c->sema, target));
}

// Whether the place x is a part of a struct or array held by value in a
// named variable (`s.g`, `a[1]`, `s.arr[i].g`): a store into the frame.
bool part_of_named_value(NoGcCheck* c, const AstStore* ast, u32 x) {
    while (true) {
        u32 kind = ast_expr_kind(ast, x);
        if (kind == expr_kind::kName) return true;
        if (kind != expr_kind::kField && kind != expr_kind::kIndex) return false;
        u32 base = ast_expr_a(ast, x);
        // Goes inward one access at a time. For `s.arr[i].g` the bases are `s.arr[i]` (struct),
        // `s.arr` (array) and `s` (struct), and the name `s` then ends the loop with true. A base
        // of another type, such as a pointer, means that the store may land outside the frame.
        u32 base_kind = tt_kind(nogc_types(c), sema_node_type(c->sema, base));
        if (base_kind != kTyStruct && base_kind != kTyArray) return false;
        x = base;
    }
}

void walk_list(NoGcCheck* c, const AstStore* ast, u32 first, u32 count) {
    for (u32 i = 0; i < count; ++i) nogc_walk_expr(c, ast, list_entry(ast, first, i));
}

void walk_expr_kind(NoGcCheck* c, const AstStore* ast, u32 e) {
    u32 a = ast_expr_a(ast, e), b = ast_expr_b(ast, e), n = ast_expr_c(ast, e);
    switch (ast_expr_kind(ast, e)) {
        case expr_kind::kCall:
            nogc_check_call(c, a);
            // An assembly output is written through its argument without an assignment statement,
            // so nogc_check_store never sees it. Each argument that the checker reports barrier
            // words for counts once.
            for (u32 i = 0; i < n; ++i) {
                if (sema_asm_output_barrier_words(c->sema, e, i) != 0) c->violations += 1;
            }
            walk_list(c, ast, b, n);
            // A `match` appears as a call with a special callee name. Its scrutinee and arms are
            // kept by Pattern and not in the argument list, so they need this extra walk; other
            // callees return from it at once.
            nogc_walk_match(c, a);
            break;
        case expr_kind::kUnary:
            nogc_walk_expr(c, ast, b);
            break;
        case expr_kind::kBinary: {
            // A chain down the left operands, walked with an explicit stack
            // in the order of a recursion: the innermost left operand, then
            // the right operands from the bottom up.
            std::vector<u32> rights;
            // For `a + b + c` the returned node is `a` and rights holds c, b, so the loop from the
            // back visits b, then c. The whole chain costs one level of depth, however long it is.
            u32 node = ast_binary_chain(ast, e, &rights);
            nogc_walk_expr(c, ast, node);
            for (u64 i = rights.size(); i > 0; --i) nogc_walk_expr(c, ast, rights[i - 1]);
            break;
        }
        case expr_kind::kField:
        case expr_kind::kCast:
        case expr_kind::kText:
            nogc_walk_expr(c, ast, a);
            break;
        case expr_kind::kIndex:
        case expr_kind::kRepeat:
            nogc_walk_expr(c, ast, a);
            nogc_walk_expr(c, ast, b);
            break;
        case expr_kind::kSyscall:
        case expr_kind::kArrayLit:
            walk_list(c, ast, b, n);
            break;
        case expr_kind::kStructLit:
            // The list holds two entries per field and only the second is an expression to walk: j
            // = 0, 1, 2 reads entries 1, 3, 5.
            for (u32 j = 0; j < n; ++j)
                nogc_walk_expr(c, ast, list_entry(ast, b, ck_add(ck_mul(j, 2u), 1u)));
            break;
        default:  // literals, names; a closure's body is its own function
            break;
    }
}

void walk_stmt_kind(NoGcCheck* c, const AstStore* ast, u32 st) {
    u32 a = ast_stmt_a(ast, st), b = ast_stmt_b(ast, st), cc = ast_stmt_c(ast, st);
    switch (ast_stmt_kind(ast, st)) {
        case stmt_kind::kLet:
        case stmt_kind::kVar:
            nogc_walk_expr(c, ast, cc);
            break;
        case stmt_kind::kAssign:
        case stmt_kind::kCompoundAssign:
            // The target is tested as a store and then walked as an expression too, because it can
            // hold calls of its own, as in `a[f()] = x`.
            nogc_check_store(c, ast, a);
            nogc_walk_expr(c, ast, a);
            nogc_walk_expr(c, ast, b);
            break;
        case stmt_kind::kIncDec:
            nogc_check_store(c, ast, a);
            nogc_walk_expr(c, ast, a);
            break;
        case stmt_kind::kIf: {
            // The arms of an `else if` chain one after the other, at one
            // level of nesting.
            u32 last = st;
            for (u32 arm = st; arm != kNoId; arm = ast_else_if(ast, arm)) {
                nogc_walk_expr(c, ast, ast_stmt_a(ast, arm));
                nogc_walk_block(c, ast, ast_stmt_b(ast, arm));
                last = arm;
            }
            // Only the last arm can carry the final `else`. Without one the slot is kNoId, which
            // nogc_walk_stmt ignores.
            nogc_walk_stmt(c, ast, ast_stmt_c(ast, last));
            break;
        }
        case stmt_kind::kWhile:
            nogc_walk_expr(c, ast, a);
            nogc_walk_block(c, ast, b);
            break;
        case stmt_kind::kFor:
            nogc_walk_expr(c, ast, b);
            nogc_walk_expr(c, ast, cc);
            nogc_walk_block(c, ast, ast_stmt_d(ast, st));
            break;
        case stmt_kind::kReturn:
        case stmt_kind::kExprStmt:
            nogc_walk_expr(c, ast, a);
            break;
        case stmt_kind::kBlockStmt:
            nogc_walk_block(c, ast, a);
            break;
        case stmt_kind::kDefer:
        case stmt_kind::kErrdefer:
            nogc_walk_stmt(c, ast, a);
            break;
        default:  // break, continue
            break;
    }
}

}  // namespace

Interner* nogc_interner(const NoGcCheck* c) { return c->interner; }
GcInfo* nogc_gc(const NoGcCheck* c) { return c->gc; }
Pattern* nogc_pattern(const NoGcCheck* c) { return c->pattern; }
const TypeTable* nogc_types(const NoGcCheck* c) { return sema_types(static_cast<const Sema*>(c->sema)); }

u32 nogc_fn_status(const NoGcCheck* c, SymbolId name) {
    u32 row = c->fn_row.get(name);
    // Rows are stored plus one: a stored 1 means row 0, hence the row - 1 below.
    if (row == 0) return 0;
    return c->no_gc_flags.get(row - 1) == 1 ? 1 : 2;
}

bool nogc_is_method_name(const Interner* in, SymbolId name) {
    return text_of(in, name).starts_with("method ");
}

bool nogc_is_internal_name(const Interner* in, SymbolId name) {
    std::string_view t = text_of(in, name);
    return t.find('#') != std::string_view::npos || t.find("::") != std::string_view::npos;
}

bool nogc_is_gc_runtime_function(const Interner* in, SymbolId name) {
    std::string_view t = text_of(in, name);
    if (t.starts_with("gc ")) return true;
    // The part after the last "__" (pairs may overlap) names the function
    // behind a module prefix.
    u64 start = 0;
    // In "m__gc_collect" the pair at index 1 sets start to 3, and the rest is "gc_collect".
    // Writing the bound as i + 1 < size avoids a wrap on empty text.
    for (u64 i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == '_' && t[i + 1] == '_') start = i + 2;
    }
    for (std::string_view want : kRuntimeFunctions) {
        if (t == want) return true;
        // A pair found at index 0 already gives start 2, so 0 can only mean that there was no
        // pair.
        if (start != 0 && t.substr(start) == want) return true;
    }
    return false;
}

// Unlike the other two walkers this one neither tests for kNoId nor adds to the depth; the
// statements inside do both.
void nogc_walk_block(NoGcCheck* c, const AstStore* ast, u32 block) {
    u32 first = ast_block_first(ast, block), count = ast_block_count(ast, block);
    for (u32 i = 0; i < count; ++i)
        nogc_walk_stmt(c, ast, ast_stmt_list_get(ast, ck_cast<u32>(static_cast<u64>(first) + i)));
}

void nogc_walk_stmt(NoGcCheck* c, const AstStore* ast, u32 st) {
    // kNoId stands for an absent part, such as a missing initialiser. The depth is shared with
    // nogc_walk_expr, so the limit bounds statements and expressions together, and each increment
    // must be matched by its decrement.
    if (st == kNoId || c->depth >= kMaxWalkDepth) return;
    c->depth += 1;
    walk_stmt_kind(c, ast, st);
    c->depth -= 1;
}

void nogc_walk_expr(NoGcCheck* c, const AstStore* ast, u32 e) {
    if (e == kNoId || c->depth >= kMaxWalkDepth) return;
    c->depth += 1;
    walk_expr_kind(c, ast, e);
    c->depth -= 1;
}

void nogc_check_store(NoGcCheck* c, const AstStore* ast, u32 target) {
    if (target == kNoId) return;
    // Every store that lowering follows with the write barrier: references
    // of any type, whole arrays of them included.
    if (sema_store_barrier_words(c->sema, target, false) != 0) {
        c->violations += 1;
        return;
    }
    if (!target_is_gc_reference(c, target)) return;
    // What is left are references without barrier words. A plain name as target falls to the
    // default and is a permitted local store.
    switch (ast_expr_kind(ast, target)) {
        case expr_kind::kField:
        case expr_kind::kIndex:
            // A field or element of a local struct or array is a local store.
            if (!part_of_named_value(c, ast, target)) c->violations += 1;
            break;
        case expr_kind::kUnary:
            if (ast_expr_a(ast, target) == unary_op::kDeref) c->violations += 1;
            break;
        default:
            break;
    }
}

void nogc_check_call(NoGcCheck* c, SymbolId callee) {
    // Must precede the internal-name test: "gc m::C" holds "::" and would otherwise pass as an
    // internal name.
    if (nogc_is_gc_runtime_function(c->interner, callee) || nogc_is_method_name(c->interner, callee)) {
        c->violations += 1;
        return;
    }
    if (nogc_is_internal_name(c->interner, callee)) return;
    // Unknown names (intrinsics, builtins, function values) are allowed.
    if (nogc_fn_status(c, callee) == 2) c->violations += 1;
}

void nogc_walk_match(NoGcCheck* c, SymbolId callee) {
    if (c->pattern == nullptr || !pattern_is_match_name(c->interner, callee)) return;
    // This counter is separate from the walk depth and counts only matches inside matches.
    if (c->match_depth >= kNoGcMatchDepthLimit) return;
    u32 m = pattern_match_index(c->interner, callee);
    const AstStore* ast = sema_ast(c->sema);
    c->match_depth += 1;
    nogc_walk_expr(c, ast, pattern_match_scrutinee(c->pattern, m));
    u32 first = pattern_match_first_arm(c->pattern, m), count = pattern_match_arm_count(c->pattern, m);
    for (u32 i = 0; i < count; ++i)
        nogc_walk_block(c, ast, pattern_arm_body(c->pattern, ck_cast<u32>(static_cast<u64>(first) + i)));
    c->match_depth -= 1;
}

u64 nogc_check_program(Sema* sema, Pattern* pattern, GcInfo* gc, Interner* in) {
    NoGcCheck c(sema, pattern, gc, in);
    const AstStore* ast = sema_ast(sema);
    u64 fns = ast_func_count(ast);
    bool any = false;
    // A program without a flagged function ends here, before a table is built.
    for (u64 f = 0; f < fns && !any; ++f) any = ast_func_no_gc(ast, f) == 1;
    if (!any) return 0;
    for (u64 f = 0; f < fns; ++f) {
        SymbolId name = ast_func_name(ast, f);
        u32 flag = ast_func_no_gc(ast, f) == 1 ? 1 : 0;
        // An unnamed function gets no row, but its body is still walked below if it is flagged.
        if (name == kNoId) continue;
        while (c.fn_row.len() <= name) push_or_die(&c.fn_row, 0u);
        u32 row = c.fn_row.get(name);
        // A repeated name keeps its first row, and its flag is only ever raised: one flagged
        // declaration is enough, in whichever order they come.
        if (row != 0) {
            if (flag == 1) c.no_gc_flags.set(row - 1, 1);
            continue;
        }
        push_or_die(&c.fn_names, name);
        push_or_die(&c.no_gc_flags, flag);
        // The length after the push is the row plus one, so the first name stores 1 and 0 stays
        // free for "none".
        c.fn_row.set(name, ck_cast<u32>(c.fn_names.len()));
    }
    // Goes by declaration and not by name: an unflagged declaration is not walked even if another
    // one of the same name is flagged.
    for (u64 f = 0; f < fns; ++f) {
        if (ast_func_no_gc(ast, f) == 1) nogc_walk_block(&c, ast, ast_func_body(ast, f));
    }
    return c.violations;
}

}  // namespace tesk
