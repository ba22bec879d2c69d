// Lowering of the feature constructs: gc allocation, capturing closures and
// write barriers; enum constructors and match; error unions, try and catch.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "features/err.h"
#include "features/gc.h"
#include "features/pattern.h"
#include "front/ast/ast.h"
#include "front/ast/ast_kinds.h"
#include "lower/lower_internal.h"
#include "sema/check/sema.h"

namespace tesk {

namespace {

const TypeTable* types(const LowerCtx* cx) { return lower_types(cx); }

u32 arg_at(const LowerCtx* cx, u32 call, u32 i) {
    // `ast_expr_b` is where the call's arguments start in the shared list and `ast_expr_c` is
    // their count. Nothing is checked here, so `i` must be below that count.
    return ast_list_get(cx->ast, ast_expr_b(cx->ast, call) + i);
}

// The code of AllocError::OutOfMemory, 0 when there is none.
u32 out_of_memory_code(LowerCtx* cx) {
    // Returning 0 for "none" is unambiguous because a union whose code word is 0 holds a value.
    // Callers must therefore treat 0 as a failure and not store it as an error code.
    if (cx->err == nullptr) return 0;
    i64 set = cx->interner->intern_find("AllocError");
    i64 member = cx->interner->intern_find("OutOfMemory");
    if (set < 0 || member < 0) return 0;
    u32 s = err_find_set(cx->err, static_cast<u32>(set));
    if (s == kNoId) return 0;
    return err_member_code(cx->err, s, static_cast<u32>(member));
}

// The allocation of an object of runtime type t and size s with its union
// written at d; returns the object pointer, valid in the success block that
// is current on return. *join receives the join block.
u32 alloc_sequence(LowerCtx* cx, u32 d, u64 t, u64 s, u64 o, u32 f, u32* join) {
    // The runtime call takes the type first and the size second, and the operand count of 2 in the
    // emit must match these pushes.
    Scratch<VecU32> ops(&cx->vecs);
    ops->push(lower_const(cx, kTirU64, t));
    ops->push(lower_const(cx, kTirU64, s));
    u32 start = lower_push_operands(cx, ops.vec());
    u32 p = lower_emit(cx, kOpCall, kTirPtr, lower_intern(cx, "__gc_alloc_raw"), 0, 0, 0, start, 2);
    u32 ok = lower_emit(cx, kOpCmp, kTirBool, p, lower_const(cx, kTirPtr, 0), kCmpNe, kTirPtr, 0, 0);
    u32 success = lower_new_block(cx);
    u32 failure = lower_new_block(cx);
    *join = lower_new_block(cx);
    lower_terminate(cx, kTermBrCond, ok, success, failure);
    // On the failure path the union gets code `f` and a null pointer, so both of its words are set
    // whichever way the allocation goes. This block is finished here, while the success block is
    // left open.
    cx->current_block = failure;
    lower_store(cx, kTirU32, d, lower_const(cx, kTirU32, f));
    lower_store(cx, kTirPtr, lower_ptr_offset(cx, d, o), lower_const(cx, kTirPtr, 0));
    lower_terminate(cx, kTermBr, *join, 0, 0);
    // The caller fills the object from this block on and must then end the block it is in with a
    // branch to `*join`. Code 0 marks the union as holding a value.
    cx->current_block = success;
    lower_store(cx, kTirU32, d, lower_const(cx, kTirU32, 0));
    lower_store(cx, kTirPtr, lower_ptr_offset(cx, d, o), p);
    return p;
}

// Whether lowering the node into a destination lets a callee write there
// through its hidden result pointer: a call with such a result, or an array
// literal with one among its elements.
bool built_through_hidden_pointer(const LowerCtx* cx, u32 node) {
    // A node that still has a coercion pending answers false whatever its kind, so this test has
    // to come before the look at calls and literals.
    if (cx->err != nullptr && err_pending_coercion(cx->err, node) != kNoId) return false;
    u32 kind = ast_expr_kind(cx->ast, node);
    if (kind == expr_kind::kArrayLit) {
        u32 first = ast_expr_b(cx->ast, node);
        // The recursion covers nested literals: in an array of arrays, one qualifying call at any
        // depth makes the whole literal count.
        for (u32 i = 0; i < ast_expr_c(cx->ast, node); ++i) {
            if (built_through_hidden_pointer(cx, ast_list_get(cx->ast, first + i))) return true;
        }
        return false;
    }
    if (kind != expr_kind::kCall || lower_call_is_size_of(cx, node)) return false;
    SymbolId n = ast_expr_a(cx->ast, node);
    // `try` and `catch` have the shape of calls in the tree but are lowered inline by `lower_try`
    // and `lower_catch`, so their type must not be put through the result convention test below.
    if (cx->err != nullptr && (lower_is_try_name(cx, n) || lower_is_catch_name(cx, n))) return false;
    TypeId t = lower_node_type(cx, node);
    return lower_is_aggregate(cx, t) && lower_abi_sret(cx, t);
}

bool is_path_name(const LowerCtx* cx, SymbolId name) {
    return lower_text(cx, name).find("::") != std::string_view::npos;
}

}  // namespace

// ---- gc allocation, closures and barriers ----------------------------------------------

void lower_gc_alloc_into(LowerCtx* cx, u32 call, u32 dest) {
    u32 cls = gc_class_of_prefixed(cx->gc, cx->interner, ast_expr_a(cx->ast, call));
    if (cls == kNoId || cx->err == nullptr) return lower_set_failed(cx);
    // The allocation's union is the call's recorded type; the class's cached
    // union row is the same one, but its accessor answers row + 1.
    u32 u = err_union_of_type(cx->err, types(cx), lower_node_type(cx, call));
    if (u == kNoId) return lower_set_failed(cx);
    // Code 0 would make a failed allocation look like a success to the code that tests the union,
    // so lowering stops instead.
    u32 f = out_of_memory_code(cx);
    if (f == 0) return lower_set_failed(cx);
    u32 join = 0;
    u32 p = alloc_sequence(cx, dest, gc_type_id(cx->gc, cls), gc_class_size(cx->gc, cls),
                           err_union_value_offset(cx->err, u), f, &join);
    // The new object is grey while a cycle runs and may be traced at the
    // first call an initialiser makes (an allocation, a lock): from then on
    // its reference fields are stored with the barrier of a field store.
    u64 calls_at_alloc = cx->calls;
    // Only a single struct literal argument is written field by field into the new object. With
    // any other argument shape this function emits the allocation and no initialising stores.
    if (ast_expr_c(cx->ast, call) == 1) {
        u32 lit = arg_at(cx, call, 0);
        if (ast_expr_kind(cx->ast, lit) == expr_kind::kStructLit) {
            u32 s = gc_class_struct(cx->gc, cls);
            // The literal's list holds name and value in turn, so field `i` has its name at `first
            // + 2 * i` and its value one further: field 1 is at `first + 2` and `first + 3`.
            u32 first = ast_expr_b(cx->ast, lit);
            for (u32 i = 0; i < ast_expr_c(cx->ast, lit); ++i) {
                SymbolId field = ast_list_get(cx->ast, first + 2 * i);
                u32 value = ast_list_get(cx->ast, first + 2 * i + 1);
                u32 at = lower_ptr_offset(cx, p, lower_field_offset(cx, s, field));
                TypeId ft = tt_field_type_by_name(types(cx), s, field);
                // A count of 0 words means that the field needs no barrier, so a plain store into
                // the object is enough whatever calls came before.
                u64 words = ft == kNoId ? 0 : sema_barrier_words(cx->sema, ft);
                if (words == 0) {
                    lower_expr_into(cx, at, value);
                    continue;
                }
                lower_expr_into_scanned(cx, at, value);
                // The count is compared after the value has been lowered, so a call made by this
                // very initialiser counts too. With fields a, b and c where only b's value makes a
                // call, a is stored bare, while b and c get a barrier if they hold references.
                if (cx->calls != calls_at_alloc) lower_gc_barrier(cx, at, ft, words);
            }
        }
    }
    // Initialisers may open blocks of their own, as a `catch` does, so the block closed here need
    // not be the success block that `alloc_sequence` left current.
    lower_close_br(cx, join);
    cx->current_block = join;
}

// Builds the closure's environment as a gc object and writes the allocation's union at `dest`. The
// first word of the object is the lifted function's pointer, and the captured values follow in
// 8-byte steps in the order of the closure's row. Whatever reads the environment must use the same
// layout.
void lower_closure_into(LowerCtx* cx, u32 node, u32 dest) {
    SymbolId lifted = ast_expr_a(cx->ast, node);
    u32 row = sema_closure_index(cx->sema, lifted);
    if (row == kNoId || cx->gc == nullptr || cx->err == nullptr) return lower_set_failed(cx);
    u32 u = err_union_of_type(cx->err, types(cx), lower_node_type(cx, node));
    if (u == kNoId) return lower_set_failed(cx);
    u32 f = out_of_memory_code(cx);
    if (f == 0) return lower_set_failed(cx);
    u32 join = 0;
    u32 p = alloc_sequence(cx, dest, sema_closure_env_type(cx->sema, row), sema_closure_env_size(cx->sema, row),
                           err_union_value_offset(cx->err, u), f, &join);
    // `kOpFnRef` gives the address of a cell that holds the function pointer, hence the load
    // before the pointer goes into the object.
    u32 cell = lower_emit(cx, kOpFnRef, kTirPtr, lifted, 0, 0, 0, 0, 0);
    lower_store(cx, kTirPtr, p, lower_load(cx, kTirPtr, cell));
    u32 n = sema_closure_capture_count(cx->sema, row);
    for (u32 j = 0; j < n; ++j) {
        // Captures are found by name in the scope where the closure is created, and their current
        // values are copied. Later assignments to the outer variable's slot do not reach the
        // environment.
        u32 slot = lower_lookup(cx, sema_closure_capture_name(cx->sema, row, j));
        u32 t = lower_tir_type(cx, sema_closure_capture_type(cx->sema, row, j));
        if (slot == kNoId || t == kNoId || t == kTirVoid) return lower_set_failed(cx);
        // Each capture takes a full 8 bytes whatever its type, after the function pointer: capture
        // 0 lies at offset 8 and capture 2 at 8 + 8 * 2 = 24.
        lower_store(cx, t, lower_ptr_offset(cx, p, 8 + 8ull * j), lower_load(cx, t, slot));
    }
    lower_close_br(cx, join);
    cx->current_block = join;
}

u64 lower_store_barrier_words(const LowerCtx* cx, u32 target) {
    if (cx->gc == nullptr) return 0;
    // A bare name can stand for a captured variable, which lies in a closure's environment and not
    // in the frame. The barrier decision is told so, because the target expression alone does not
    // show it.
    bool capture = ast_expr_kind(cx->ast, target) == expr_kind::kName &&
                   lower_is_capture(cx, ast_expr_a(cx->ast, target));
    return sema_store_barrier_words(cx->sema, target, capture);
}

void lower_expr_into_scanned(LowerCtx* cx, u32 dest, u32 node) {
    // The last argument is false when a callee would write straight into `dest` through its hidden
    // result pointer, and true for every other node.
    lower_expr_into_whole(cx, dest, node, lower_node_type(cx, node), !built_through_hidden_pointer(cx, node));
}

// Must be emitted after the store it belongs to, since the runtime gets the value now at `addr`: a
// single reference is loaded back from there, and for an array the address goes with the number of
// words. Both runtime functions take two operands, which the shared emit at the end relies on.
void lower_gc_barrier(LowerCtx* cx, u32 addr, TypeId t, u64 words) {
    if (cx->failed != 0 || words == 0) return;
    Scratch<VecU32> ops(&cx->vecs);
    ops->push(addr);
    const char* callee = "__gc_barrier";
    if (tt_kind(types(cx), t) == kTyArray) {
        ops->push(lower_const(cx, kTirU64, words));
        callee = "__gc_barrier_words";
    } else {
        ops->push(lower_load(cx, kTirPtr, addr));
    }
    u32 start = lower_push_operands(cx, ops.vec());
    lower_emit_void(cx, kOpCall, kTirVoid, lower_intern(cx, callee), 0, 0, 0, start, 2);
}

// ---- enum constructors and match -----------------------------------------------------------

bool lower_has_path(const LowerCtx* cx, SymbolId name) { return is_path_name(cx, name); }

namespace {

// The enum of a struct type, or kNoId.
u32 enum_of(const LowerCtx* cx, TypeId t) {
    // Enums appear in the type table as structs, so any other kind is ruled out before the
    // struct's index is looked up among the enums.
    if (cx->pattern == nullptr || tt_kind(types(cx), t) != kTyStruct) return kNoId;
    return pattern_enum_of_type(cx->pattern, tt_a(types(cx), t));
}

SymbolId variant_name_of_path(LowerCtx* cx, SymbolId name) {
    std::string_view t = lower_text(cx, name);
    // Takes what follows the first `::`, so `Shape::Circle` gives `Circle`. The name must contain
    // the separator, because the result of the search is not checked.
    size_t at = t.find("::");
    return lower_intern(cx, std::string(t.substr(at + 2)));
}

}  // namespace

// Writes an enum value in place: the variant's ordinal as a u32 at offset 0, then each argument at
// its field's offset. The tag is stored before the arguments are lowered, so `dest` must not be
// memory whose old content they still need. An unknown enum or variant raises the unsupported
// count and writes nothing.
void lower_enum_into(LowerCtx* cx, u32 call, u32 dest) {
    u32 e = enum_of(cx, lower_node_type(cx, call));
    if (e == kNoId) {
        ++cx->unsupported;
        return;
    }
    u32 v = pattern_find_variant(cx->pattern, e, variant_name_of_path(cx, ast_expr_a(cx->ast, call)));
    if (v == kNoId) {
        ++cx->unsupported;
        return;
    }
    lower_store(cx, kTirU32, dest, lower_const(cx, kTirU32, pattern_variant_ordinal(cx->pattern, v)));
    u32 fs = pattern_variant_field_start(cx->pattern, v);
    for (u32 i = 0; i < ast_expr_c(cx->ast, call); ++i) {
        u64 off = pattern_field_offset(cx->pattern, fs + i);
        lower_expr_into(cx, lower_ptr_offset(cx, dest, off), arg_at(cx, call, i));
    }
}

namespace {

// How one arm takes part in the dispatch. The two flags are independent: an integer is switchable
// without a test, a wide range has a test only, a variant with a refutable sub-pattern has both,
// and a plain binding has neither and so accepts whatever reaches it.
struct Arm {
    bool switchable = false;
    bool needs_test = false;
    std::vector<i64> cases;
    // The block of the arm's body, which several chains may branch to. It is 0 until `lower_match`
    // has created the blocks.
    u32 body = 0;
    u32 pattern = 0;
};

// What the tests and bindings of one match share. For an enum, `value` is the loaded tag and
// `addr` the place of the whole enum; otherwise `value` is the scalar itself and `addr` a
// temporary that holds a copy of it.
struct MatchState {
    u32 addr = 0;
    u32 value = 0;
    u32 type = 0;
    u32 enum_index = kNoId;
    // The own slot that the matched value lies in, kNoId when not known.
    u32 within = kNoId;
    TypeId scrutinee_type = kNoId;
    std::vector<Arm> arms;
};

bool refutable(const Pattern* p, u32 pat) {
    u32 k = pattern_pat_kind(p, pat);
    // Relies on the order of the pattern kinds: those that can fail to match must lie between
    // `kPatInt` and `kPatVariant`. A new kind placed outside that span would be treated as
    // matching everything.
    return k >= kPatInt && k <= kPatVariant;
}

i64 range_last(const Pattern* p, u32 pat) {
    i64 hi = pattern_pat_high(p, pat);
    // For a range the pattern's name field is a flag that says whether the upper bound is
    // included. With a high bound of 5, the last value is 5 when it is set and 4 when it is not.
    return pattern_pat_name(p, pat) != 0 ? hi : hi - 1;
}

void classify_arm(LowerCtx* cx, const MatchState* m, u32 pat, Arm* arm) {
    const Pattern* p = cx->pattern;
    switch (pattern_pat_kind(p, pat)) {
        case kPatInt:
            arm->switchable = true;
            arm->cases.push_back(pattern_pat_low(p, pat));
            break;
        case kPatBool:
            arm->switchable = true;
            arm->cases.push_back(pattern_pat_name(p, pat) != 0 ? 1 : 0);
            break;
        case kPatRange: {
            i64 lo = pattern_pat_low(p, pat);
            i64 last = range_last(p, pat);
            // n = last - lo + 1 counted without overflow.
            if (last >= lo && static_cast<u64>(last) - static_cast<u64>(lo) < 256) {
                arm->switchable = true;
                // The loop ends on equality and not on `x <= last`, because `last` may be the
                // largest i64 and stepping past it would overflow.
                for (i64 x = lo;; ++x) {
                    arm->cases.push_back(x);
                    if (x == last) break;
                }
            } else {
                // Empty ranges come here as well. With low 5 and last 4 the two comparisons can't
                // both hold, so the arm is never taken.
                arm->needs_test = true;
            }
            break;
        }
        case kPatVariant: {
            arm->switchable = true;
            u32 v = pattern_find_variant(p, m->enum_index, pattern_pat_variant(p, pat));
            arm->cases.push_back(v == kNoId ? -1 : pattern_variant_ordinal(p, v));
            u32 first = pattern_pat_first_sub(p, pat);
            // The switch settles only the tag. Sub-patterns that can't fail, such as bindings, ask
            // for nothing more, while a single refutable one makes the arm test its fields after
            // the switch.
            for (u32 i = 0; i < pattern_pat_sub_count(p, pat); ++i) {
                if (refutable(p, pattern_sub_at(p, first + i))) arm->needs_test = true;
            }
            break;
        }
        // The remaining kinds match every value. With both flags left false the arm lands in the
        // open list and ends every chain that reaches it.
        default: break;
    }
}

// The case values of a match and the arms that list each.
struct CaseTable {
    std::vector<i64> values;      // distinct, ascending
    std::vector<u32> hit_start;   // per value, its run of hits; one more at the end
    std::vector<u32> hits;        // switchable arms, ascending within a run
    std::vector<u32> open;        // the arms that are not switchable, ascending
};

// Turns the arms' case lists into one table. If arm 0 lists 1, arm 1 lists 1 and 2, and arm 2 is a
// plain binding, the pairs are (1,0), (1,1), (2,1), which gives values {1, 2}, hit_start {0, 2,
// 3}, hits {0, 1, 1} and open {2}.
void build_cases(const MatchState* m, CaseTable* t) {
    std::vector<std::pair<i64, u32>> pairs;
    for (u32 i = 0; i < m->arms.size(); ++i) {
        const Arm& a = m->arms[i];
        if (!a.switchable) {
            t->open.push_back(i);
            continue;
        }
        for (i64 c : a.cases) pairs.emplace_back(c, i);
    }
    // Sorting by value and then by arm puts equal values side by side and keeps the arms of each
    // run in source order, which `arm_chain` needs for its merge.
    std::sort(pairs.begin(), pairs.end());
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (k > 0 && pairs[k] == pairs[k - 1]) continue;
        if (t->values.empty() || t->values.back() != pairs[k].first) {
            t->values.push_back(pairs[k].first);
            t->hit_start.push_back(static_cast<u32>(t->hits.size()));
        }
        t->hits.push_back(pairs[k].second);
    }
    // The closing entry lets the last value's run end at `hit_start[v + 1]` like the others.
    t->hit_start.push_back(static_cast<u32>(t->hits.size()));
}

// The arms that can match case value number v of the table (or, with v
// kNoId, the default): its switchable arms and the arms that are not
// switchable, in arm order, up to the first that needs no further test.
std::vector<u32> arm_chain(const MatchState* m, const CaseTable* t, u32 v) {
    std::vector<u32> out;
    size_t h = v == kNoId ? 0 : t->hit_start[v];
    size_t h_end = v == kNoId ? 0 : t->hit_start[v + 1];
    size_t o = 0;
    while (h < h_end || o < t->open.size()) {
        // Merges two ascending lists, taking the smaller arm index first, so that an earlier arm
        // wins as written. With hits {0, 3} and open {2}, the order is 0, 2, 3.
        u32 i = o == t->open.size() || (h < h_end && t->hits[h] < t->open[o]) ? t->hits[h++] : t->open[o++];
        out.push_back(i);
        // An arm without a test takes everything that reaches it, so later arms can't be entered
        // for this value and are left out.
        if (!m->arms[i].needs_test) break;
    }
    return out;
}

// A comparison followed by a branch to a new success block or to `fail`.
void test_branch(LowerCtx* cx, u32 cond, u32 fail) {
    u32 t = lower_new_block(cx);
    lower_terminate(cx, kTermBrCond, cond, t, fail);
    cx->current_block = t;
}

u32 cmp_const(LowerCtx* cx, u32 v, u32 type, u32 code, i64 k) {
    return lower_emit(cx, kOpCmp, kTirBool, v, lower_const(cx, type, static_cast<u64>(k)), code, type, 0, 0);
}

// Emits the full test of a pattern against the value at `addr`. Control goes on in the current
// block when it matches and goes to `fail` at the first mismatch. It is used for nested values,
// which the switch has not looked at.
void pattern_test(LowerCtx* cx, u32 addr, u32 pat, TypeId t, u32 fail) {
    const Pattern* p = cx->pattern;
    switch (pattern_pat_kind(p, pat)) {
        case kPatInt: {
            u32 tt = lower_tir_type(cx, t);
            u32 v = lower_load(cx, tt, addr);
            test_branch(cx, cmp_const(cx, v, tt, kCmpEq, pattern_pat_low(p, pat)), fail);
            break;
        }
        case kPatBool: {
            u32 v = lower_load(cx, kTirBool, addr);
            test_branch(cx, cmp_const(cx, v, kTirBool, kCmpEq, pattern_pat_name(p, pat) != 0 ? 1 : 0), fail);
            break;
        }
        case kPatRange: {
            u32 tt = lower_tir_type(cx, t);
            u32 v = lower_load(cx, tt, addr);
            test_branch(cx, cmp_const(cx, v, tt, kCmpGe, pattern_pat_low(p, pat)), fail);
            test_branch(cx, cmp_const(cx, v, tt, kCmpLe, range_last(p, pat)), fail);
            break;
        }
        case kPatVariant: {
            u32 e = enum_of(cx, t);
            u32 var = e == kNoId ? kNoId : pattern_find_variant(p, e, pattern_pat_variant(p, pat));
            if (var == kNoId) {
                ++cx->unsupported;
                return;
            }
            // The tag is compared before any field is read, since the field offsets and types used
            // below hold only for this variant.
            u32 tag = lower_load(cx, kTirU32, addr);
            test_branch(cx, cmp_const(cx, tag, kTirU32, kCmpEq, pattern_variant_ordinal(p, var)), fail);
            u32 first = pattern_pat_first_sub(p, pat);
            u32 fs = pattern_variant_field_start(p, var);
            for (u32 i = 0; i < pattern_pat_sub_count(p, pat); ++i) {
                u32 sub = pattern_sub_at(p, first + i);
                if (!refutable(p, sub)) continue;
                // Each field is tested at its own address with its own type, so nested enums are
                // followed to any depth. All levels share `fail`, as one mismatch rejects the
                // whole arm.
                pattern_test(cx, lower_ptr_offset(cx, addr, pattern_field_offset(p, fs + i)), sub,
                             pattern_field_type(p, fs + i), fail);
            }
            break;
        }
        default: break;
    }
}

// Tests only what the switch has left open. For a variant the tag is not compared again, so this
// code must be reached only through the case of that variant. For a range it compares the value
// loaded before the switch.
void arm_rest_test(LowerCtx* cx, const MatchState* m, u32 pat, u32 fail) {
    const Pattern* p = cx->pattern;
    u32 k = pattern_pat_kind(p, pat);
    if (k == kPatRange) {
        test_branch(cx, cmp_const(cx, m->value, m->type, kCmpGe, pattern_pat_low(p, pat)), fail);
        test_branch(cx, cmp_const(cx, m->value, m->type, kCmpLe, range_last(p, pat)), fail);
        return;
    }
    if (k != kPatVariant) return;
    u32 var = pattern_find_variant(p, m->enum_index, pattern_pat_variant(p, pat));
    if (var == kNoId) {
        ++cx->unsupported;
        return;
    }
    u32 first = pattern_pat_first_sub(p, pat);
    u32 fs = pattern_variant_field_start(p, var);
    for (u32 i = 0; i < pattern_pat_sub_count(p, pat); ++i) {
        u32 sub = pattern_sub_at(p, first + i);
        if (!refutable(p, sub)) continue;
        pattern_test(cx, lower_ptr_offset(cx, m->addr, pattern_field_offset(p, fs + i)), sub,
                     pattern_field_type(p, fs + i), fail);
    }
}

// Lays out one chain as blocks and returns the first. Each tested arm branches to its body when it
// matches and otherwise to a fresh block for the next arm. If the chain runs out, control goes to
// `fallback`; an empty chain is a single block that does just that. The current block is changed,
// so the caller must restore its own.
u32 chain_blocks(LowerCtx* cx, const MatchState* m, const std::vector<u32>& chain, u32 fallback) {
    u32 first = lower_new_block(cx);
    cx->current_block = first;
    for (u32 i : chain) {
        const Arm& a = m->arms[i];
        if (!a.needs_test) {
            lower_terminate(cx, kTermBr, a.body, 0, 0);
            return first;
        }
        u32 next = lower_new_block(cx);
        arm_rest_test(cx, m, a.pattern, next);
        lower_terminate(cx, kTermBr, a.body, 0, 0);
        cx->current_block = next;
    }
    lower_terminate(cx, kTermBr, fallback, 0, 0);
    return first;
}

// Binds the names of the pattern to their places inside the matched value
// at addr, which lies in the own slot `within` (kNoId when not known).
void pattern_bind(LowerCtx* cx, u32 addr, u32 within, u32 pat, TypeId t, u32 e) {
    const Pattern* p = cx->pattern;
    u32 k = pattern_pat_kind(p, pat);
    if (k == kPatBinding) {
        // Typed, so that a bound function value can be called.
        lower_bind_alias(cx, pattern_pat_name(p, pat), addr, t, within);
        return;
    }
    if (k != kPatVariant) return;
    // The top-level call passes the enum already known to the match. Nested calls pass `kNoId` and
    // have it worked out from the field's type.
    if (e == kNoId) e = enum_of(cx, t);
    u32 var = e == kNoId ? kNoId : pattern_find_variant(p, e, pattern_pat_variant(p, pat));
    if (var == kNoId) return;
    u32 first = pattern_pat_first_sub(p, pat);
    u32 fs = pattern_variant_field_start(p, var);
    for (u32 i = 0; i < pattern_pat_sub_count(p, pat); ++i) {
        pattern_bind(cx, lower_ptr_offset(cx, addr, pattern_field_offset(p, fs + i)), within,
                     pattern_sub_at(p, first + i), pattern_field_type(p, fs + i), kNoId);
    }
}

}  // namespace

void lower_match(LowerCtx* cx, u32 match) {
    const Pattern* p = cx->pattern;
    if (match >= pattern_match_count(p)) {
        ++cx->unsupported;
        return;
    }
    MatchState m;
    u32 scrut = pattern_match_scrutinee(p, match);
    m.scrutinee_type = lower_node_type(cx, scrut);
    m.enum_index = enum_of(cx, m.scrutinee_type);
    // An enum is matched where it lies, and only its tag is loaded. A scalar is evaluated once and
    // stored in a temporary, so that a binding has an address to refer to.
    if (m.enum_index != kNoId) {
        m.addr = lower_addr_cached(cx, scrut);
        m.value = lower_load(cx, kTirU32, m.addr);
        m.type = kTirU32;
        m.within = lower_place_slot(cx, scrut);
    } else {
        m.type = lower_expr_value_type(cx, scrut);
        m.value = lower_expr_value(cx, scrut);
        m.addr = lower_temp(cx, m.scrutinee_type);
        lower_store(cx, m.type, m.addr, m.value);
        m.within = m.addr;
    }
    // Lowering the scrutinee may have moved to another block, and building the chains moves on
    // again. The switch belongs at the end of this block, so it is remembered here.
    u32 entry = cx->current_block;
    u32 first_arm = pattern_match_first_arm(p, match);
    u32 arm_count = pattern_match_arm_count(p, match);
    for (u32 i = 0; i < arm_count; ++i) {
        Arm a;
        a.pattern = pattern_arm_pattern(p, first_arm + i);
        classify_arm(cx, &m, a.pattern, &a);
        m.arms.push_back(a);
    }
    // The body blocks must exist before any chain is built, because the chains branch to them.
    // Their code is lowered last.
    for (Arm& a : m.arms) a.body = lower_new_block(cx);
    u32 join = lower_new_block(cx);
    CaseTable cases;
    build_cases(&m, &cases);
    const std::vector<i64>& values = cases.values;
    // The default chain holds only the open arms. When none of them matches, control skips the
    // bodies and goes to `join`.
    u32 default_block = chain_blocks(cx, &m, arm_chain(&m, &cases, kNoId), join);
    std::vector<u32> targets;
    // A case chain already contains the open arms in their order. If it still runs out, all of
    // them have failed, and the default block tests them again and ends at `join`.
    for (u32 v = 0; v < values.size(); ++v)
        targets.push_back(chain_blocks(cx, &m, arm_chain(&m, &cases, v), default_block));
    // The switch names its cases by first index and count, so they must be added in one run.
    // Matches nested in the arm bodies add theirs later, once this run is complete.
    u32 first_case = tir_case_count(&cx->module);
    for (size_t i = 0; i < values.size(); ++i) tir_add_case(&cx->module, values[i], targets[i]);
    cx->current_block = entry;
    if (cx->failed != 0) return;
    // Without case values, as when each arm is a binding or a wide range, there is nothing to
    // switch on and the default chain decides alone.
    if (!values.empty()) {
        tir_set_switch(&cx->module, cx->current_fn, entry, m.value, m.type, default_block, first_case,
                       static_cast<u32>(values.size()));
    } else {
        lower_terminate(cx, kTermBr, default_block, 0, 0);
    }
    for (u32 i = 0; i < arm_count; ++i) {
        cx->current_block = m.arms[i].body;
        // Each arm has its own scope, so names bound by its pattern are not seen by the other arms
        // or after the match.
        lower_scope_push(cx);
        pattern_bind(cx, m.addr, m.within, m.arms[i].pattern, m.scrutinee_type, m.enum_index);
        lower_block(cx, pattern_arm_body(p, first_arm + i));
        lower_scope_pop(cx);
        lower_close_br(cx, join);
    }
    cx->current_block = join;
}

// ---- error unions ---------------------------------------------------------------------------------

bool lower_is_try_name(const LowerCtx* cx, SymbolId name) { return err_is_try(cx->interner, name); }
bool lower_is_catch_name(const LowerCtx* cx, SymbolId name) { return err_is_catch(cx->interner, name); }

// Gives the code when the call is really an error path such as `AllocError::OutOfMemory`, and a
// negative number otherwise. The sign is tested before the result is used as a u32.
i64 lower_error_code_of_call(LowerCtx* cx, u32 call) {
    if (cx->err == nullptr || lower_call_is_size_of(cx, call)) return -1;
    SymbolId n = ast_expr_a(cx->ast, call);
    if (!is_path_name(cx, n)) return -1;
    return err_code_of_path(cx->err, cx->interner, n);
}

void lower_coerce_into(LowerCtx* cx, u32 dest, u32 node, u32 u) {
    // While the coercion is marked as begun, the same node can be lowered as a plain value.
    // Without the mark the nested lowering of `node` would find the coercion still pending and
    // wrap it again.
    err_coercion_begin(cx->err, node);
    if (err_coercion_kind(cx->err, node) == 1) {
        lower_store(cx, kTirU32, dest, lower_const(cx, kTirU32, 0));
        lower_expr_into(cx, lower_ptr_offset(cx, dest, err_union_value_offset(cx->err, u)), node);
    } else {
        // For an error only the code word is written; the value part of the union keeps whatever
        // it held, so readers must test the code first.
        lower_store(cx, kTirU32, dest, lower_error_code(cx, node));
    }
    err_coercion_end(cx->err, node);
}

u32 lower_error_code(LowerCtx* cx, u32 node) {
    if (ast_expr_kind(cx->ast, node) == expr_kind::kCall) {
        i64 code = lower_error_code_of_call(cx, node);
        if (code >= 0) return lower_const(cx, kTirU32, static_cast<u64>(code));
    }
    // Anything that is not a literal error path is read from memory, as a u32 at the start of the
    // node's place.
    return lower_load(cx, kTirU32, lower_addr_cached(cx, node));
}

u32 lower_error_const(LowerCtx* cx, u32 node, u32 code) {
    u32 slot = lower_temp(cx, lower_node_type(cx, node));
    lower_store(cx, kTirU32, slot, lower_const(cx, kTirU32, code));
    return slot;
}

void lower_copy_value(LowerCtx* cx, u32 dest, u32 src, TypeId t) {
    if (lower_is_aggregate(cx, t)) {
        lower_copy_mem(cx, dest, src, tt_size_of(types(cx), t));
        return;
    }
    u32 tt = lower_tir_type(cx, t);
    // A void value has nothing to copy, which lets callers such as `lower_catch` pass the value
    // type of any union without a check of their own.
    if (tt == kNoId || tt == kTirVoid) return;
    lower_store(cx, tt, dest, lower_load(cx, tt, src));
}

namespace {

// The 8-byte result slot of a union returned in one register, zeroed.
u32 small_result_slot(LowerCtx* cx) {
    u32 slot = lower_alloca(cx, 8, 8);
    // The code fills only 4 of the 8 bytes, while the return loads all 8. The zeros give the rest
    // a defined content.
    lower_store(cx, kTirI64, slot, lower_const(cx, kTirI64, 0));
    return slot;
}

}  // namespace

void lower_return_error(LowerCtx* cx, u32 code) {
    if (cx->sret == kNoId) {
        u32 slot = small_result_slot(cx);
        lower_store(cx, kTirU32, slot, code);
        // The result is loaded before the defers are emitted, so the value returned is fixed by
        // then and nothing they do changes it.
        u32 v = lower_load(cx, kTirI64, slot);
        lower_run_all_defers(cx);
        lower_terminate(cx, kTermRet, v, 0, 0);
        return;
    }
    // The caller's memory changes after the defers, which may read it.
    bool later = lower_defers_pending(cx, 0, true);
    if (!later) lower_store(cx, kTirU32, cx->sret, code);
    lower_run_all_defers(cx);
    if (later) lower_store(cx, kTirU32, cx->sret, code);
    // Functions with a hidden result pointer also return that pointer as their value, here and in
    // `lower_return_coerced`.
    lower_terminate(cx, kTermRet, cx->sret, 0, 0);
}

void lower_return_coerced(LowerCtx* cx, u32 node, u32 u) {
    // Kind 2 is an error and kind 1 a value. The flag goes to both the pending test and the run of
    // the defers, which must agree on which exit this is.
    bool error = err_coercion_kind(cx->err, node) == 2;
    if (cx->sret == kNoId) {
        u32 slot = small_result_slot(cx);
        lower_coerce_into(cx, slot, node, u);
        u32 r = lower_load(cx, kTirI64, slot);
        lower_run_defers(cx, 0, error);
        lower_terminate(cx, kTermRet, r, 0, 0);
        return;
    }
    // The caller's memory changes after the whole value, defers included:
    // an error's code is stored after the defers, and a value's union is
    // built in the frame first when a part may read the caller's memory
    // after its code is stored, or when defers run after it.
    bool later = lower_defers_pending(cx, 0, error);
    // Building directly in the caller's memory needs both conditions: no defer runs afterwards,
    // and no part of the value reads that memory once writing has begun.
    if (!later && lower_returns_in_place(cx, node)) {
        lower_coerce_into(cx, cx->sret, node, u);
        lower_run_defers(cx, 0, error);
    } else if (error) {
        // The code is taken without `lower_coerce_into`, so the begin and end marks have to be set
        // by hand around it. The code is kept as a value while the defers run and is stored only
        // after them.
        err_coercion_begin(cx->err, node);
        u32 code = lower_error_code(cx, node);
        err_coercion_end(cx->err, node);
        lower_run_defers(cx, 0, error);
        lower_store(cx, kTirU32, cx->sret, code);
    } else {
        // The union is completed in a temporary, then the defers run, and only then are its bytes
        // copied out, so a defer still sees the caller's old memory.
        TypeId t = err_union_type(cx->err, lower_types_mut(cx), u);
        u32 tmp = lower_temp(cx, t);
        lower_coerce_into(cx, tmp, node, u);
        lower_run_defers(cx, 0, error);
        lower_copy_mem(cx, cx->sret, tmp, tt_size_of(types(cx), t));
    }
    lower_terminate(cx, kTermRet, cx->sret, 0, 0);
}

// Returns the address of the value inside the operand's own union, without a copy. On return the
// current block is the one where the code was 0; the error block has already left the function
// with the same code, after running the defers.
u32 lower_try(LowerCtx* cx, u32 call) {
    u32 u = err_try_union(cx->err, call);
    if (u == kNoId) {
        lower_set_failed(cx);
        return 0;
    }
    u32 p = lower_addr_cached(cx, arg_at(cx, call, 0));
    u32 code = lower_load(cx, kTirU32, p);
    u32 cond = lower_emit(cx, kOpCmp, kTirBool, code, lower_const(cx, kTirU32, 0), kCmpNe, kTirU32, 0, 0);
    u32 eb = lower_new_block(cx);
    u32 cb = lower_new_block(cx);
    lower_terminate(cx, kTermBrCond, cond, eb, cb);
    cx->current_block = eb;
    lower_return_error(cx, code);
    cx->current_block = cb;
    return lower_ptr_offset(cx, p, err_union_value_offset(cx->err, u));
}

u32 lower_catch(LowerCtx* cx, u32 call) {
    u32 u = err_catch_union(cx->err, call);
    if (u == kNoId) {
        lower_set_failed(cx);
        return 0;
    }
    TypeId t = err_union_value_type(cx->err, u);
    // The result slot is made before the branch because both paths write it and the code after the
    // join reads it.
    u32 s = lower_temp(cx, t);
    u32 p = lower_addr_cached(cx, arg_at(cx, call, 0));
    u32 code = lower_load(cx, kTirU32, p);
    // The comparison is for equality, the reverse of `lower_try`, so here the first branch target
    // is the success block.
    u32 cond = lower_emit(cx, kOpCmp, kTirBool, code, lower_const(cx, kTirU32, 0), kCmpEq, kTirU32, 0, 0);
    u32 ok = lower_new_block(cx);
    u32 bad = lower_new_block(cx);
    u32 join = lower_new_block(cx);
    lower_terminate(cx, kTermBrCond, cond, ok, bad);
    cx->current_block = ok;
    lower_copy_value(cx, s, lower_ptr_offset(cx, p, err_union_value_offset(cx->err, u)), t);
    lower_close_br(cx, join);
    cx->current_block = bad;
    SymbolId name = err_catch_binding(cx->err, call);
    // The bound name gets its own 4-byte slot with a copy of the code, separate from the union.
    // Its scope covers just the fallback expression, which is why the pop below depends on the
    // same condition.
    if (name != kNoId) {
        lower_scope_push(cx);
        u32 slot = lower_alloca(cx, 4, 4);
        lower_store(cx, kTirU32, slot, code);
        lower_bind(cx, name, slot);
    }
    lower_expr_into(cx, s, arg_at(cx, call, 1));
    if (name != kNoId) lower_scope_pop(cx);
    // The fallback may have opened further blocks, so the branch to the join is made from the
    // block that is current now, not necessarily from `bad`.
    lower_close_br(cx, join);
    cx->current_block = join;
    return s;
}

}  // namespace tesk
