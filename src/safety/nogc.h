// The no-GC check: a function with the attribute `no_gc` may not allocate GC
// objects, call the GC runtime, call methods, call functions that are not
// `no_gc` themselves, store a gc reference anywhere but into a local
// variable, or make any other store that is followed by the write barrier
// (a function value or an array of references through a pointer, when the
// program has the runtime).
//
// The check walks the syntax trees of the `no_gc` functions with the
// checker's per-expression types and only counts violations: it prints
// nothing and records no position. The checker adds the count to its errors.
#pragma once

#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class AstStore;
class GcInfo;
class Pattern;
class Sema;
class TypeTable;

// Nesting of `match` walks beyond which a nested match is not entered.
inline constexpr u32 kNoGcMatchDepthLimit = 256;

// The record of one run of the check; it lives inside nogc_check_program.
class NoGcCheck {
public:
    NoGcCheck(Sema* sema, Pattern* pattern, GcInfo* gc, Interner* in)
        : sema(sema), pattern(pattern), gc(gc), interner(in) {}
    NoGcCheck(const NoGcCheck&) = delete;
    NoGcCheck& operator=(const NoGcCheck&) = delete;

    Sema* sema;
    Pattern* pattern;  // null: match arms are not walked
    GcInfo* gc;
    Interner* interner;
    // Every distinct function name in order of first declaration, and per
    // name 1 when some declaration of it carries `no_gc`.
    VecU32 fn_names;
    VecU32 no_gc_flags;
    // Per name (a symbol id) its row in fn_names plus one, 0 for none.
    VecU32 fn_row;
    u64 violations = 0;
    u32 match_depth = 0;
    // Nesting of the walk itself; trees deeper than the checker accepts are
    // not followed further.
    u32 depth = 0;
};

// The whole check; the number of violations.
u64 nogc_check_program(Sema* sema, Pattern* pattern, GcInfo* gc, Interner* in);

Interner* nogc_interner(const NoGcCheck* c);
GcInfo* nogc_gc(const NoGcCheck* c);
Pattern* nogc_pattern(const NoGcCheck* c);
const TypeTable* nogc_types(const NoGcCheck* c);

// 0: no function of that name; 1: a `no_gc` function; 2: any other function.
u32 nogc_fn_status(const NoGcCheck* c, SymbolId name);
// The callee name of a method call: begins with "method ".
bool nogc_is_method_name(const Interner* in, SymbolId name);
// Lifted closures, matches, try/catch, downcasts, enum constructors and
// error constants: the name holds '#' or "::".
bool nogc_is_internal_name(const Interner* in, SymbolId name);
// One of the GC runtime functions (also behind a module prefix "<m>__") or
// an allocation literal "gc <Class>".
bool nogc_is_gc_runtime_function(const Interner* in, SymbolId name);

void nogc_walk_block(NoGcCheck* c, const AstStore* ast, u32 block);
void nogc_walk_stmt(NoGcCheck* c, const AstStore* ast, u32 stmt);
void nogc_walk_expr(NoGcCheck* c, const AstStore* ast, u32 expr);
void nogc_check_store(NoGcCheck* c, const AstStore* ast, u32 target);
void nogc_check_call(NoGcCheck* c, SymbolId callee);
void nogc_walk_match(NoGcCheck* c, SymbolId callee);

}  // namespace tesk
