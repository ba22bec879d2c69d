// The escape analysis: reports addresses of a function's locals that can
// outlive its frame (returned, stored where the caller or another thread can
// see them, or handed to a function that keeps them).
//
// It is a flow-sensitive abstract interpretation of every function body over
// the syntax trees, with the checker's per-expression types, and carries what
// a function does with its parameters to its callers through per-parameter
// summaries iterated to a fixpoint (at most 12 rounds). Findings of the last,
// reporting pass are sorted, deduplicated and rendered as positioned
// diagnostics on standard error; their number is what the checker adds to
// its errors.
//
// The files: origins, locals, places, marks and deltas (escape_state.cpp), the
// transfer of statements and expressions (escape_transfer.cpp), the escape
// points, summaries and the program driver (escape_points.cpp), and the
// findings' texts, order and rendering (escape_report.cpp).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/name_stack.h"
#include "support/vec.h"

namespace tesk {

class AstStore;
class Pattern;
class Sema;

// Where a value may come from: parameters of the function under analysis
// (bit i for parameter i < 64) and at most one local whose address it holds.
struct EscapeOrigin {
    u64 mask = 0;
    u32 local = kNoId;
    u64 decl_pos = 0;  // the local's first declaration
    u64 addr_pos = 0;  // the `&` that took its address
};

// What a finding says about the escaping address.
enum EscapeKind : u32 {
    kEscapeReturn = 0,      // returned
    kEscapeParamStore = 1,  // stored through a parameter's pointer
    kEscapeOutside = 2,     // stored outside the frame
    kEscapeCallee = 3,      // passed to a function that keeps it
    kEscapeThread = 4,      // handed to a new thread
};

// Summary bits of one parameter.
inline constexpr u64 kSumReturned = 1;
inline constexpr u64 kSumEscapes = 2;
inline constexpr u64 kSumThread = 4;
inline constexpr u32 kSumStoreShift = 8;  // bit 8 + j: stored through parameter j < 56

inline constexpr u32 kEscapeMaxIterations = 12;
inline constexpr u32 kEscapeMatchDepthLimit = 256;

// The place table: per row a path (start and length in the path pool) and
// the origin the place holds. Also the form of the rows of a delta.
class EscapePlaces {
public:
    EscapePlaces() = default;
    EscapePlaces(const EscapePlaces&) = delete;
    EscapePlaces& operator=(const EscapePlaces&) = delete;

    VecU32 path_start, path_len;
    VecU64 mask;
    VecU32 local;
    VecU64 decl_pos, addr_pos;
};

// A point of the places' history that a branch goes back to: the length of
// the undo log and of the table at that point.
struct EscapeMark {
    u64 log_len = 0;
    u32 rows = 0;
};

// A state of the places told against the state at a mark: the rows of the
// mark's state that it changed (ascending, each with its path, its origin,
// and whether the state dropped it), then the rows it added, in table order.
class EscapeDelta {
public:
    EscapeDelta() = default;
    EscapeDelta(const EscapeDelta&) = delete;
    EscapeDelta& operator=(const EscapeDelta&) = delete;

    VecU32 row;
    VecU8 dead;
    EscapePlaces changed;
    EscapePlaces added;
};

class EscapeCheck {
public:
    EscapeCheck() = default;
    EscapeCheck(const EscapeCheck&) = delete;
    EscapeCheck& operator=(const EscapeCheck&) = delete;

    Sema* sema = nullptr;
    Pattern* pattern = nullptr;  // null: no match arm is analysed
    Interner* interner = nullptr;

    // Per AST function the index of its first parameter's summary, and the
    // committed summary of every parameter of every function.
    VecU32 param_bases;
    VecU64 summaries;
    // Per function name (a symbol id) the first AST function row of that
    // name plus one, 0 for none; built once before the first analysis.
    VecU32 fn_by_name;

    // The function under analysis, its row, and the functions whose
    // summaries its analysis read (in reading order, repeats kept apart).
    u32 cur_fn = kNoId;
    VecU32 cur_deps;
    // Per function the run of dep_pool that its latest analysis read: the
    // only inputs that change from one round of the fixpoint to the next.
    VecU32 dep_start, dep_len, dep_pool;
    SymbolId cur_name = kNoId;
    u64 cur_end = 0;
    u32 cur_param_count = 0;
    u32 cur_first_param = 0;
    VecU64 pending;

    // Locals: distinct names with the position of their first declaration.
    NameStack local_names;
    VecU64 local_pos;

    // Paths of the function (append-only), its places and the path at hand.
    VecU32 pool;
    EscapePlaces places;
    VecU32 scratch;
    // The index of the places: every path starts with its root (a name), and
    // only paths of one root can overlap, so each root (a slot of
    // place_roots) chains its rows in table order through place_next. A row
    // that a write removes leaves its chain at once and the table at the
    // next compaction (place_dead marks it until then).
    NameStack place_roots;
    VecU32 root_head, root_tail;
    VecU32 place_next, place_prev;
    VecU8 place_dead;
    u64 dead_rows = 0;
    // Beside the chains, per hash of a whole path its live rows (chained
    // through hash_next; one live row per path), and per hash of a path the
    // number of live rows whose paths strictly extend a path of that hash:
    // where that number is 0, the places that overlap a path are its
    // prefixes' rows alone, found without walking the root's chain.
    std::unordered_map<u64, u32> row_by_hash;
    VecU32 hash_next;
    std::unordered_map<u64, u32> rows_below;

    // Findings.
    VecU64 f_pos;
    VecU32 f_local;
    VecU64 f_decl_pos, f_addr_pos;
    VecU32 f_fn;
    VecU64 f_fn_end;
    VecU32 f_kind, f_name, f_arg;
    VecU32 f_owner;  // the row of the function whose analysis found it

    u8 report = 0;
    u32 match_depth = 0;

    // The deferred statements of the blocks being transferred, oldest first
    // (1 in defer_err for an errdefer), and the stack's length where each
    // enclosing loop's body begins. Each is transferred where it stands and
    // again, on the state at hand, at every exit where it runs; while one is
    // transferred at an exit, the exits inside it run nothing more.
    VecU32 defer_stmts;
    VecU8 defer_err;
    VecU32 defer_loop_marks;
    u8 at_exit = 0;

    // Guards of the analysis itself: the nesting of the walk, and the
    // statements a function's analysis may still transfer before loop
    // bodies stop being transferred a second time.
    u32 depth = 0;
    u64 budget = 0;

    // While a mark is held, each change of the places goes to the undo log:
    // a row added, a row removed, or a row's origin replaced (the old one
    // kept). Going back to a mark undoes the changes after it, newest first,
    // which leaves the rows and chains as they were; a compaction waits for
    // the last mark to go.
    VecU8 log_kind;
    VecU32 log_row;
    VecU64 log_mask;
    VecU32 log_local;
    VecU64 log_decl_pos, log_addr_pos;
    u32 marks_held = 0;
    // Per change of the log since a mark: the row << 32 | the entry's place
    // in the log; and the rows a merge joins in, in order.
    std::vector<u64> touched;
    EscapePlaces joining;
    // Deltas, reused in stack order by branches.
    std::vector<std::unique_ptr<EscapeDelta>> deltas;
    u64 delta_top = 0;
};

// ---- the program -------------------------------------------------------------

// The whole analysis; the number of findings after duplicates are removed.
// Writes the findings to standard error.
u64 escape_check_program(Sema* sema, Pattern* pattern, Interner* in);
// The same, with the rendered findings appended to `out` instead (null: none).
u64 escape_check_program_into(Sema* sema, Pattern* pattern, Interner* in, ByteBuf* out);

void escape_check_init(EscapeCheck* c, Sema* sema, Pattern* pattern, Interner* in);
void escape_check_free(EscapeCheck* c);
void escape_check_function(EscapeCheck* c, u32 fn, u8 report);
bool escape_skips_function(const EscapeCheck* c, u32 fn);
u32 escape_param_base(const EscapeCheck* c, u32 fn);
i64 escape_func_by_name(const EscapeCheck* c, SymbolId name);

// ---- origins -----------------------------------------------------------------

EscapeOrigin escape_origin_empty();
bool escape_origin_is_empty(const EscapeOrigin& o);
EscapeOrigin escape_origin_param(u32 i);
// Not symmetric: the masks are joined, the local comes from a when a has one.
EscapeOrigin escape_origin_union(const EscapeOrigin& a, const EscapeOrigin& b);

// ---- locals, paths and places ----------------------------------------------------

void escape_places_reset(EscapeCheck* c);
bool escape_is_local(const EscapeCheck* c, SymbolId name);
u64 escape_local_decl_pos(const EscapeCheck* c, SymbolId name);
void escape_declare_local(EscapeCheck* c, SymbolId name, u64 pos);
void escape_declare_block(EscapeCheck* c, u32 block);
bool escape_path_of(EscapeCheck* c, u32 expr);
u32 escape_path_commit(EscapeCheck* c);
u32 escape_path_extend(EscapeCheck* c, u32 start, u32 len, u32 element);
EscapeOrigin escape_place_read(const EscapeCheck* c, u32 start, u32 len);
void escape_place_write(EscapeCheck* c, u32 start, u32 len, const EscapeOrigin& o);
void escape_bind(EscapeCheck* c, u32 start, u32 len, u32 expr);

// Marks are held in stack order: each mark taken is dropped, the newest first.
EscapeMark escape_mark(EscapeCheck* c);
void escape_drop_mark(EscapeCheck* c);
// Undoes every change of the places after the mark.
void escape_undo_to(EscapeCheck* c, const EscapeMark& m);
// The state of the places against the mark's.
void escape_delta(EscapeCheck* c, const EscapeMark& m, EscapeDelta* out);
// Joins each row of a state into the place of the same path, or adds it, in
// the state's table order: the state is the mark's (d null) or d against it.
void escape_merge(EscapeCheck* c, const EscapeMark& m, const EscapeDelta* d);

// ---- transfer ----------------------------------------------------------------------

EscapeOrigin escape_origin_of(EscapeCheck* c, u32 expr);
EscapeOrigin escape_origin_of_address(EscapeCheck* c, u32 operand, u64 amp_pos);
void escape_block(EscapeCheck* c, u32 block);
void escape_stmt(EscapeCheck* c, u32 stmt);
void escape_expr(EscapeCheck* c, u32 expr);
void escape_match(EscapeCheck* c, SymbolId callee);

// ---- escape points and summaries -------------------------------------------------

u64 escape_store_bit(u32 param);
void escape_record(EscapeCheck* c, const EscapeOrigin& o, u64 bits, u32 kind, SymbolId name, u32 arg,
                   u64 pos);
// Kind 1 (with the parameter's name and store bit) or 2 (bits 2).
u32 escape_classify_pointer(const EscapeCheck* c, const EscapeOrigin& o, u64* bits, SymbolId* name);
// 0: a local name; 1: reached through the pointer expression in *through; 2: neither.
u32 escape_store_root(EscapeCheck* c, u32 target, u32* through);
void escape_store(EscapeCheck* c, u32 target, const EscapeOrigin& v, u64 pos);
void escape_store_through_arg(EscapeCheck* c, u32 arg, const EscapeOrigin& v, u64 pos, SymbolId callee,
                              u32 arg_number);
void escape_call(EscapeCheck* c, u32 call);
EscapeOrigin escape_origin_of_call(EscapeCheck* c, u32 call);

// ---- findings ------------------------------------------------------------------------

u64 escape_finding_count(const EscapeCheck* c);
// Removes the findings of function row fn (those of an earlier analysis).
void escape_drop_findings_of(EscapeCheck* c, u32 fn);
// Puts the findings in function order, each function's in finding order.
void escape_order_findings_by_function(EscapeCheck* c);
void escape_sort_findings(EscapeCheck* c);
// Renders every finding into `out` (what escape_emit writes to standard error).
void escape_render(const EscapeCheck* c, ByteBuf* out);
void escape_emit(const EscapeCheck* c);
void escape_display_name(const EscapeCheck* c, ByteBuf* out, SymbolId name);
void escape_append_line_col(ByteBuf* out, u64 pos);
void escape_message(const EscapeCheck* c, ByteBuf* out, u64 i);
void escape_note(const EscapeCheck* c, ByteBuf* out, u64 i);
void escape_help(const EscapeCheck* c, ByteBuf* out, u64 i);
void escape_help_allow(const EscapeCheck* c, ByteBuf* out, SymbolId fn);

}  // namespace tesk
