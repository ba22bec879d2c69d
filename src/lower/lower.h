// Lowering: every checked function with a body becomes one TIR function.
//
// The context holds the module being built and the working state of the
// function being lowered (current block, variable scopes, loop and defer
// stacks, the hidden result pointer). Failure is reported through two fields
// that the driver reads after lower_module: the failure flag (set on the first
// construct lowering cannot translate; nothing more is emitted, exit status 5)
// and the unsupported count (lowering goes on; exit status 1). Nothing is
// printed.
//
// Driver order: construct with the stores, lower_set_pattern, lower_set_err,
// lower_set_gc, lower_set_iface, lower_set_checks, lower_module, then
// lower_failed / lower_unsupported_count, and lower_module_ir for code
// generation. The destructor frees the module.
#pragma once

#include "lower/panic_text.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/name_stack.h"
#include "support/scratch.h"
#include "support/vec.h"
#include "tir/tir.h"

namespace tesk {

class AstStore;
class Sema;
class TypeTable;
class Pattern;
class Err;
class GcInfo;
class Iface;

class LowerCtx {
public:
    LowerCtx(const AstStore* ast, Interner* interner, Sema* sema);
    ~LowerCtx();
    LowerCtx(const LowerCtx&) = delete;
    LowerCtx& operator=(const LowerCtx&) = delete;

    u32 cached_node = kNoId;
    u32 cached_value = 0;
    const AstStore* ast;
    Interner* interner;
    Sema* sema;
    TirModule module;
    u32 current_fn = 0;
    u32 current_block = 0;
    NameStack scope_names;
    VecU32 scope_slots, scope_types, scope_marks;
    // 1 for a binding whose address lies in storage it does not own alone
    // (a parameter in the caller's memory, a capture, a match binding).
    VecU32 scope_aliases;
    // For an alias binding, the variable's own slot that it lies in (a match
    // binding inside a matched variable), kNoId when that is not known.
    VecU32 scope_within;
    VecU32 loop_break, loop_continue, loop_defer_depth;
    VecU32 defer_stmts, defer_kinds, defer_marks;
    // Per defer entry, the number of bindings in scope where it was written:
    // its statement reads the names of that place, whatever an exit binds.
    VecU32 defer_bindings;
    // Temporary operand lists, reused from one call to the next.
    ScratchPool<VecU32> vecs;
    // Entries [defer_skip_lo, defer_skip_hi) of the defer stack are being
    // replayed: an exit inside a deferred statement does not replay them
    // again (kNoId: none).
    u32 defer_skip_lo = kNoId;
    u32 defer_skip_hi = 0;
    u32 sret = kNoId;
    // Bindings [env_first, env_end) of the scope table are the captures of
    // the closure being lowered, which live in its environment object.
    u32 env_first = 0;
    u32 env_end = 0;
    Pattern* pattern = nullptr;
    Err* err = nullptr;
    GcInfo* gc = nullptr;
    Iface* iface = nullptr;
    u64 unsupported = 0;
    // Instructions emitted so far that may reach a collector safepoint: calls
    // and inline assembly.
    u64 calls = 0;
    u8 failed = 0;
    u8 checks = 1;
    // The message buffer of the panic texts with the stores they read.
    PanicTexts panic;
};

void lower_set_checks(LowerCtx* cx, u8 checks);
void lower_set_pattern(LowerCtx* cx, Pattern* p);
void lower_set_err(LowerCtx* cx, Err* e);
void lower_set_gc(LowerCtx* cx, GcInfo* g);
void lower_set_iface(LowerCtx* cx, Iface* f);
// Lowers every function of the syntax store that has a body.
void lower_module(LowerCtx* cx);
// Lowers AST function f when it has a body (lower_module calls it for each
// function in order); false once lowering has failed, here or before.
bool lower_function(LowerCtx* cx, u64 f);
bool lower_failed(const LowerCtx* cx);
u64 lower_unsupported_count(const LowerCtx* cx);
TirModule* lower_module_ir(LowerCtx* cx);

}  // namespace tesk
