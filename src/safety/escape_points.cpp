// Escape points (return, store, call), parameter summaries and the program
// fixpoint of the escape analysis.
#include "safety/escape_internal.h"

#include "sema/types/table_util.h"
#include "support/files.h"

namespace tesk {
namespace {

// escape_skips_function asks this so that a function whose name begins with "__closure#" gets no
// analysis of its own.
bool name_is_closure(const EscapeCheck* c, SymbolId name) { return esc_text(c, name).starts_with("__closure#"); }

bool name_is_thread_start(const EscapeCheck* c, SymbolId name) { return esc_text(c, name) == "__thread_start"; }

// One '#', '$' or "::" anywhere in the name is enough, so "a$1" and "a::b" both match; escape_call
// then records nothing for the arguments of such a call.
bool name_is_generated(const EscapeCheck* c, SymbolId name) {
    std::string_view t = esc_text(c, name);
    return t.find_first_of("#$") != std::string_view::npos || t.find("::") != std::string_view::npos;
}

u32 call_arg(const EscapeCheck* c, u32 call, u32 i) {
    return esc_list_entry(esc_ast(c), ast_expr_b(esc_ast(c), call), i);
}

// Summaries of all functions lie in one flat column, and a function owns the entries from its base
// up to its parameter count. A param beyond that count would read the next function's summary, so
// callers bound the index first.
u64 committed(const EscapeCheck* c, u32 fn, u32 param) {
    return c->summaries.get(static_cast<u64>(escape_param_base(c, fn)) + param);
}

u32 min_u32(u32 a, u32 b) { return a < b ? a : b; }

// Appends one row across ten parallel columns. Every push here must stay matched by copy_finding,
// truncate_findings and permute_findings, or the columns drift apart and a row mixes the data of
// several findings.
void push_finding(EscapeCheck* c, const EscapeOrigin& o, u32 kind, SymbolId name, u32 arg, u64 pos) {
    // A position of 0 counts as unset; the finding is then placed where the address was taken.
    c->f_pos.push(pos != 0 ? pos : o.addr_pos);
    c->f_local.push(o.local);
    c->f_decl_pos.push(o.decl_pos);
    c->f_addr_pos.push(o.addr_pos);
    c->f_fn.push(c->cur_name);
    c->f_fn_end.push(c->cur_end);
    c->f_kind.push(kind);
    c->f_name.push(name);
    c->f_arg.push(arg);
    // f_fn holds the name for the texts, while the owner is the function's row:
    // escape_drop_findings_of uses it to remove the findings of a function before that function is
    // analysed again.
    c->f_owner.push(c->cur_fn);
}

// The analysis at hand reads the summaries of function fn.
void note_dependency(EscapeCheck* c, u32 fn) {
    // Only the last entry is compared, so calls to a, b, a leave a twice. That costs space but no
    // correctness, since affected stops at the first changed entry it meets.
    if (c->cur_deps.len() == 0 || c->cur_deps.last() != fn) c->cur_deps.push(fn);
}

// Whether any pending summary of function fn differs from its committed one.
bool summaries_changed(const EscapeCheck* c, u32 fn) {
    // Valid only directly after fn was analysed: pending and cur_param_count describe the function
    // analysed last, whichever fn is passed.
    for (u32 i = 0; i < c->cur_param_count; ++i) {
        if (c->pending.get(i) != committed(c, fn, i)) return true;
    }
    return false;
}

}  // namespace

// ---- the record --------------------------------------------------------------

void escape_check_init(EscapeCheck* c, Sema* sema, Pattern* pattern, Interner* in) {
    c->sema = sema;
    c->pattern = pattern;
    c->interner = in;
    c->cur_name = kNoId;
}

void escape_check_free(EscapeCheck* c) {
    VecU32* u32s[] = {&c->param_bases, &c->fn_by_name, &c->pool,      &c->scratch,   &c->f_local,
                      &c->f_fn,        &c->f_kind,      &c->f_name,    &c->f_arg,     &c->f_owner,
                      &c->cur_deps,    &c->dep_start,   &c->dep_len,   &c->dep_pool,  &c->root_head,
                      &c->root_tail,   &c->place_next, &c->place_prev, &c->hash_next};
    for (VecU32* v : u32s) v->free();
    VecU64* u64s[] = {&c->summaries, &c->pending, &c->local_pos, &c->f_pos, &c->f_decl_pos, &c->f_addr_pos,
                      &c->f_fn_end};
    for (VecU64* v : u64s) v->free();
    c->local_names.free();
    c->place_roots.free();
    c->place_dead.free();
    c->row_by_hash.clear();
    c->rows_below.clear();
    c->dead_rows = 0;
    EscapePlaces* p = &c->places;
    p->path_start.free();
    p->path_len.free();
    p->mask.free();
    p->local.free();
    p->decl_pos.free();
    p->addr_pos.free();
    VecU32* log32[] = {&c->log_row, &c->log_local};
    for (VecU32* v : log32) v->free();
    VecU64* log64[] = {&c->log_mask, &c->log_decl_pos, &c->log_addr_pos};
    for (VecU64* v : log64) v->free();
    c->log_kind.free();
    c->marks_held = 0;
    c->touched.clear();
    c->deltas.clear();
    c->delta_top = 0;
}

u32 escape_param_base(const EscapeCheck* c, u32 fn) { return c->param_bases.get(fn); }

i64 escape_func_by_name(const EscapeCheck* c, SymbolId name) {
    // The column holds row + 1, so that 0 can mean "no such function": row 0 is stored as 1 and
    // comes back as 0, while a stored 0 comes back as -1.
    u32 row = c->fn_by_name.get(name);
    return row == 0 ? -1 : static_cast<i64>(row) - 1;
}

// A skipped function never enters the work list, so its summaries keep their initial zeros and
// callers see it as neither keeping nor returning its arguments.
bool escape_skips_function(const EscapeCheck* c, u32 fn) {
    const AstStore* ast = esc_ast(c);
    if (ast_func_is_extern(ast, fn) != 0 || ast_func_body(ast, fn) == kNoId) return true;
    if (ast_func_allow_escape(ast, fn) != 0) return true;
    return name_is_closure(c, ast_func_name(ast, fn));
}

// ---- escape points --------------------------------------------------------------

u64 escape_store_bit(u32 param) { return param < 56 ? u64{1} << (kSumStoreShift + param) : kSumEscapes; }

// An origin can name parameters and a local at once, and each half is used differently. Parameter
// bits go into the pending summaries, for callers to act on; a local of this frame becomes a
// finding at once. With mask 0b101 the bits are added to parameters 0 and 2.
void escape_record(EscapeCheck* c, const EscapeOrigin& o, u64 bits, u32 kind, SymbolId name, u32 arg,
                   u64 pos) {
    // The mask is 64 bits wide, and a shift by 64 or more would be undefined.
    u32 n = min_u32(c->cur_param_count, 64);
    for (u32 i = 0; i < n; ++i) {
        if ((o.mask >> i & 1) != 0) c->pending.set(i, c->pending.get(i) | bits);
    }
    if (o.local != kNoId && c->report == 1) push_finding(c, o, kind, name, arg, pos);
}

// Decides what a store through pointer o means to callers. A pointer that came from parameter 2
// (mask 0b100) yields the store bit of 2 and that parameter's name; one that came from no
// parameter yields a plain escape without a name.
u32 escape_classify_pointer(const EscapeCheck* c, const EscapeOrigin& o, u64* bits, SymbolId* name) {
    u32 n = min_u32(c->cur_param_count, 64);
    for (u32 i = 0; i < n; ++i) {
        if ((o.mask >> i & 1) == 0) continue;
        *bits = escape_store_bit(i);
        *name = ast_param_name(esc_ast(c), ck_add(c->cur_first_param, i));
        return kEscapeParamStore;
    }
    *bits = kSumEscapes;
    *name = kNoId;
    return kEscapeOutside;
}

// Walks from the assigned expression towards its base. The result is 0 for a place inside a local,
// 1 for a store through a pointer, which is then left in *through, and 2 for anything else, which
// escape_store treats as outside the frame. For p.x with a pointer p the result is 1 with p in
// *through; for a struct local s, s.x gives 0.
u32 escape_store_root(EscapeCheck* c, u32 target, u32* through) {
    const AstStore* ast = esc_ast(c);
    for (u32 steps = 0; steps < kEscapeMaxWalkDepth; ++steps) {
        u32 kind = ast_expr_kind(ast, target);
        if (target == kNoId) return 2;
        if (kind == expr_kind::kName) return escape_is_local(c, ast_expr_a(ast, target)) ? 0 : 2;
        if (kind == expr_kind::kUnary && ast_expr_a(ast, target) == unary_op::kDeref) {
            *through = ast_expr_b(ast, target);
            return 1;
        }
        if (kind != expr_kind::kField && kind != expr_kind::kIndex) return 2;
        u32 base = ast_expr_a(ast, target);
        // This test comes before the step to the base: a field or index on a pointer leaves the
        // variable's own storage, so the walk must not go on to the name and call the place local.
        if (esc_has_pointer_type(c, base)) {
            *through = base;
            return 1;
        }
        target = base;
    }
    return 2;
}

void escape_store(EscapeCheck* c, u32 target, const EscapeOrigin& v, u64 pos) {
    // A target with a path is tracked precisely: escape_path_of leaves the path in scratch, and
    // its length is read before the commit. This comes before the empty test below, because
    // storing a harmless value must still replace the origin the place held.
    if (escape_path_of(c, target)) {
        u32 len = ck_cast<u32>(c->scratch.len());
        escape_place_write(c, escape_path_commit(c), len, v);
        return;
    }
    if (escape_origin_is_empty(v)) return;
    u32 through = kNoId;
    u32 root = escape_store_root(c, target, &through);
    // The target lies in a local but has no path of its own. The value stays in this frame, so
    // nothing is recorded.
    if (root == 0) return;
    if (root == 2) {
        escape_record(c, v, kSumEscapes, kEscapeOutside, kNoId, 0, pos);
        return;
    }
    // The place written to is unknown, but the origin of the pointer tells whose memory it is:
    // this frame's, a parameter's or something outside.
    EscapeOrigin o = escape_origin_of(c, through);
    if (o.local != kNoId) return;  // the store lands in this frame
    u64 bits = 0;
    SymbolId name = kNoId;
    u32 kind = escape_classify_pointer(c, o, &bits, &name);
    escape_record(c, v, bits, kind, name, 0, pos);
}

// Plays out in the caller a store that the callee's summary describes: v is written through the
// argument arg. arg_number is the one-based position of the argument that is kept, not of the one
// written through.
void escape_store_through_arg(EscapeCheck* c, u32 arg, const EscapeOrigin& v, u64 pos, SymbolId callee,
                              u32 arg_number) {
    const AstStore* ast = esc_ast(c);
    if (ast_expr_kind(ast, arg) == expr_kind::kUnary && ast_expr_a(ast, arg) == unary_op::kAddr &&
        escape_path_of(c, ast_expr_b(ast, arg))) {
        // The callee writes into a place of this frame: a weak update.
        u32 len = ck_cast<u32>(c->scratch.len());
        u32 start = escape_path_commit(c);
        // The callee may store on some paths only, so the old origin has to survive beside the new
        // one; a plain write would forget an address the place may still hold.
        EscapeOrigin old = escape_place_read(c, start, len);
        escape_place_write(c, start, len, escape_origin_union(old, v));
        return;
    }
    EscapeOrigin o = escape_origin_of(c, arg);
    if (o.local != kNoId) return;
    u64 bits = 0;
    SymbolId name = kNoId;
    u32 kind = escape_classify_pointer(c, o, &bits, &name);
    // With no parameter to name, the report blames the callee and the argument it keeps. Otherwise
    // the value leaves through one of this function's own parameters, and the store bit passes
    // that fact on to its callers.
    if (kind == kEscapeOutside)
        escape_record(c, v, kSumEscapes, kEscapeCallee, callee, arg_number, pos);
    else
        escape_record(c, v, bits, kEscapeParamStore, name, 0, pos);
}

// Applies the callee's committed summaries to the arguments. Take f(p, q) that does *p = q: the
// summary of q carries the store bit of parameter 0. At f(&x, &y) the loop reaches i = 1, finds
// bit j = 0 set and writes the origin of &y into the place x, so a later return of x can be
// reported.
void escape_call(EscapeCheck* c, u32 call) {
    const AstStore* ast = esc_ast(c);
    SymbolId callee = ast_expr_a(ast, call);
    u32 argc = ast_expr_c(ast, call);
    u64 pos = ast_expr_pos(ast, call);
    // Tested before the lookup by name, so a thread start is judged here and not by a summary.
    // Only argument 0 is examined, and a parameter passed there gets kSumThread.
    if (name_is_thread_start(c, callee)) {
        if (argc > 0)
            escape_record(c, escape_origin_of(c, call_arg(c, call, 0)), kSumThread, kEscapeThread, kNoId, 0, pos);
        return;
    }
    if (name_is_generated(c, callee)) return;
    i64 found = escape_func_by_name(c, callee);
    if (found < 0) return;
    u32 fn = static_cast<u32>(found);
    // Noted even while the summaries are still zero: a later round may change them, and this
    // function is analysed again only if the dependency is on record.
    note_dependency(c, fn);
    // A call may hold more or fewer arguments than the callee has parameters; the smaller count
    // keeps both the summary index and the argument index in range.
    u32 n = min_u32(ast_func_param_count(ast, fn), argc);
    for (u32 i = 0; i < n; ++i) {
        u64 s = committed(c, fn, i);
        EscapeOrigin o = escape_origin_of(c, call_arg(c, call, i));
        if (escape_origin_is_empty(o)) continue;
        // For the caller it makes no difference whether the callee stored the pointer or gave it
        // to a thread: both become a plain escape. The argument number is one-based for the
        // message.
        if ((s & (kSumEscapes | kSumThread)) != 0) escape_record(c, o, kSumEscapes, kEscapeCallee, callee, i + 1, pos);
        // Only parameters 0 to 55 have a store bit. escape_store_bit turns 56 and above into
        // kSumEscapes, which the test above has already handled.
        u32 stores = min_u32(argc, 56);
        for (u32 j = 0; j < stores; ++j) {
            if ((s >> (kSumStoreShift + j) & 1) != 0)
                escape_store_through_arg(c, call_arg(c, call, j), o, pos, callee, i + 1);
        }
    }
}

// The result of a call may point wherever the arguments point that the callee returns. If only
// parameter 1 has kSumReturned, f(a, &x) has the origin of &x. An unknown callee gives an empty
// origin and so no finding.
EscapeOrigin escape_origin_of_call(EscapeCheck* c, u32 call) {
    const AstStore* ast = esc_ast(c);
    i64 found = escape_func_by_name(c, ast_expr_a(ast, call));
    if (found < 0) return escape_origin_empty();
    u32 fn = static_cast<u32>(found);
    note_dependency(c, fn);
    u32 n = min_u32(ast_func_param_count(ast, fn), ast_expr_c(ast, call));
    EscapeOrigin r;
    for (u32 i = 0; i < n; ++i) {
        if ((committed(c, fn, i) & kSumReturned) != 0)
            r = escape_origin_union(r, escape_origin_of(c, call_arg(c, call, i)));
    }
    return r;
}

// ---- functions and the program ------------------------------------------------------

void escape_check_function(EscapeCheck* c, u32 fn, u8 report) {
    const AstStore* ast = esc_ast(c);
    // All the state below belongs to one function and is reset here, so analyses may run in any
    // order and be repeated. Only the summaries, the findings and the dependency pool carry over
    // between them.
    c->cur_name = ast_func_name(ast, fn);
    c->cur_fn = fn;
    c->cur_deps.clear();
    // A function's position is its body's closing brace; where a builder left
    // it unset (methods of impl blocks), the body block holds the same one.
    c->cur_end = ast_func_pos(ast, fn) != 0 ? ast_func_pos(ast, fn) : ast_block_pos(ast, ast_func_body(ast, fn));
    c->cur_param_count = ast_func_param_count(ast, fn);
    c->cur_first_param = ast_func_params_first(ast, fn);
    c->report = report;
    c->match_depth = 0;
    c->depth = 0;
    c->budget = kEscapeStmtBudget;
    c->delta_top = 0;
    c->defer_stmts.clear();
    c->defer_err.clear();
    c->defer_loop_marks.clear();
    c->at_exit = 0;

    c->local_names.clear();
    c->local_pos.clear();
    escape_places_reset(c);
    c->pool.clear();
    c->pending.clear();
    // One zero per parameter: pending collects the bits of this run alone, and summaries_changed
    // compares it entry by entry with the committed values.
    for (u32 i = 0; i < c->cur_param_count; ++i) c->pending.push(0);

    for (u32 i = 0; i < c->cur_param_count; ++i) {
        u32 row = ck_add(c->cur_first_param, i);
        escape_declare_local(c, ast_param_name(ast, row), ast_param_pos(ast, row));
    }
    u32 body = ast_func_body(ast, fn);
    escape_declare_block(c, body);
    // Each parameter starts out holding its own origin, under a path of length 1 that is just its
    // name. This must precede the walk of the body, or uses of a parameter would have no origin
    // and its summary would stay zero.
    for (u32 i = 0; i < c->cur_param_count; ++i) {
        c->scratch.clear();
        c->scratch.push(ast_param_name(ast, ck_add(c->cur_first_param, i)));
        escape_place_write(c, escape_path_commit(c), 1, escape_origin_param(i));
    }
    escape_block(c, body);
}

// Fills fn_by_name: the first row wins, as a search from the start would.
static void index_functions(EscapeCheck* c) {
    const AstStore* ast = esc_ast(c);
    u32 fns = ck_cast<u32>(ast_func_count(ast));
    for (u32 f = 0; f < fns; ++f) {
        SymbolId name = ast_func_name(ast, f);
        if (name == kNoId) continue;
        while (c->fn_by_name.len() <= name) push_or_die(&c->fn_by_name, 0u);
        if (c->fn_by_name.get(name) == 0) c->fn_by_name.set(name, ck_cast<u32>(ck_add(f, 1)));
    }
}

namespace {

// Analyses function f again with the summaries as they stand, replacing the
// findings and the dependencies of its previous analysis.
void analyse(EscapeCheck* c, u32 f) {
    // The old findings go first; dropping them after the run would remove the new ones as well,
    // since both have the same owner.
    escape_drop_findings_of(c, f);
    escape_check_function(c, f, 1);
    // The start is taken before the pushes below. The pool only grows: the slice of an earlier
    // analysis stays behind, no longer referred to.
    c->dep_start.set(f, ck_cast<u32>(c->dep_pool.len()));
    c->dep_len.set(f, ck_cast<u32>(c->cur_deps.len()));
    for (u64 i = 0; i < c->cur_deps.len(); ++i) push_or_die(&c->dep_pool, c->cur_deps.get(i));
}

// The functions, in row order, whose latest analysis read a summary that
// the last round changed: every other function would repeat its analysis
// exactly, since the summaries it reads are its only inputs that change.
void affected(const EscapeCheck* c, const VecU32* changed, VecU8* marks, VecU32* out) {
    // marks has one entry per function and is all zero on entry and on exit. Only the entries set
    // here are cleared at the end, so the next round can reuse it.
    out->clear();
    for (u64 k = 0; k < changed->len(); ++k) marks->set(changed->get(k), 1);
    u32 fns = ck_cast<u32>(c->dep_start.len());
    for (u32 f = 0; f < fns; ++f) {
        u64 start = c->dep_start.get(f), len = c->dep_len.get(f);
        for (u64 i = 0; i < len; ++i) {
            if (marks->get(c->dep_pool.get(start + i)) == 0) continue;
            push_or_die(out, f);
            break;
        }
    }
    for (u64 k = 0; k < changed->len(); ++k) marks->set(changed->get(k), 0);
}

}  // namespace

// The rounds of the fixpoint: each analyses every function with the
// summaries committed by the round before and commits the changed ones
// afterwards, until a round changes nothing or the rounds run out; then the
// findings are those of every function analysed with the final summaries.
// A round analyses only the functions whose inputs changed, which gives the
// same summaries, and every function's findings are those of its latest
// analysis.
static void run_fixpoint(EscapeCheck* c) {
    const AstStore* ast = esc_ast(c);
    u32 fns = ck_cast<u32>(ast_func_count(ast));
    VecU32 changed, work;
    VecU64 values;
    VecU8 marks;
    // Skipped functions get a dependency row too, so that rows match function numbers. Its length
    // stays 0, which keeps affected from ever selecting them.
    for (u32 f = 0; f < fns; ++f) {
        push_or_die(&c->dep_start, 0u);
        push_or_die(&c->dep_len, 0u);
        push_or_die(&marks, u8{0});
        if (!escape_skips_function(c, f)) push_or_die(&work, f);
    }
    for (u32 round = 0; round < kEscapeMaxIterations; ++round) {
        changed.clear();
        values.clear();
        for (u64 k = 0; k < work.len(); ++k) {
            u32 f = work.get(k);
            analyse(c, f);
            if (!summaries_changed(c, f)) continue;
            push_or_die(&changed, f);
            // pending is overwritten by the next analysis, so its values are saved here. They are
            // not committed yet: every function of a round must read the same summaries, whatever
            // its place in the work list.
            for (u32 i = 0; i < c->cur_param_count; ++i) push_or_die(&values, c->pending.get(i));
        }
        if (changed.len() == 0) return;
        // values has no index of its own and is read back in the order it was filled. With changed
        // functions of 3 and 1 parameters, entries 0 to 2 belong to the first and entry 3 to the
        // second.
        u64 next = 0;
        for (u64 k = 0; k < changed.len(); ++k) {
            u32 f = changed.get(k);
            u32 base = escape_param_base(c, f), n = ast_func_param_count(ast, f);
            for (u32 i = 0; i < n; ++i) c->summaries.set(static_cast<u64>(base) + i, values.get(next++));
        }
        affected(c, &changed, &marks, &work);
    }
    // The rounds ran out: the reporting pass sees the last commits.
    for (u64 k = 0; k < work.len(); ++k) analyse(c, work.get(k));
}

static u64 check_program(Sema* sema, Pattern* pattern, Interner* in, ByteBuf* out) {
    EscapeCheck c;
    escape_check_init(&c, sema, pattern, in);
    const AstStore* ast = sema_ast(sema);
    u32 fns = ck_cast<u32>(ast_func_count(ast));
    u32 total = 0;
    // A base is the sum of the parameter counts before it: functions with 2, 0 and 3 parameters
    // get the bases 0, 2 and 2, and total ends at 5.
    for (u32 f = 0; f < fns; ++f) {
        c.param_bases.push(total);
        total = ck_add(total, ast_func_param_count(ast, f));
    }
    // Zero means that nothing escapes; the first round reads these values for every callee.
    for (u32 i = 0; i < total; ++i) c.summaries.push(0);
    index_functions(&c);
    run_fixpoint(&c);
    // Later rounds append their findings behind those of earlier ones. Ordering by function first
    // makes ties in the position sort, which is stable, fall in function order and not in the
    // order of the rounds.
    escape_order_findings_by_function(&c);
    escape_sort_findings(&c);
    u64 count = escape_finding_count(&c);
    if (count > 0) {
        if (out != nullptr)
            escape_render(&c, out);
        else
            escape_emit(&c);
    }
    escape_check_free(&c);
    return count;
}

u64 escape_check_program(Sema* sema, Pattern* pattern, Interner* in) {
    return check_program(sema, pattern, in, nullptr);
}

// The count returned excludes the repeats that the sort removed; out is left untouched when there
// are no findings. A null out sends the text to standard error instead.
u64 escape_check_program_into(Sema* sema, Pattern* pattern, Interner* in, ByteBuf* out) {
    return check_program(sema, pattern, in, out);
}

}  // namespace tesk
