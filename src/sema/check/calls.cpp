// Calls: the order in which a callee is recognised, the built-in functions,
// the formatting rewrite, inline assembly, memory-mapped I/O and ordinary
// calls of functions and function values.
#include "features/err.h"
#include "features/gc.h"
#include "features/pattern.h"
#include "sema/check/core_names.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

namespace {

// Reports one error and yields the error type, which later tests let through so that the same
// mistake is not reported again.
TypeId fail(Sema* s) {
    sema_error(s);
    return s->ty_error;
}

bool declared(Sema* s, SymbolId name) { return sema_find_function(s, name) != kNoId; }

TypeId check_size_of(Sema* s, u32 call) {
    // The expression value holds the type reference plus one. sema_check_call comes here only for
    // a nonzero value, so the subtraction cannot wrap.
    TypeId t = sema_resolve_type(s, static_cast<u32>(ast_expr_value(s->ast, call) - 1));
    if (sema_is_error(s, t) || kind_of(s, t) == kTyVoid) return fail(s);
    return s->ty_usize;
}

// Argument tests of the built-in table. An atomic works on the 8 bytes at
// its pointer, so it takes a pointer to an 8-byte integer only.
enum Test : u8 { kTestInt, kTestPtr, kTestWordPtr };

bool passes(const Sema* s, TypeId t, Test test) {
    // An argument that already failed passes each test; check_builtin remembers it and turns the
    // result into the error type.
    if (sema_is_error(s, t)) return true;
    if (test == kTestInt) return sema_is_integer(s, t);
    if (kind_of(s, t) != kTyPtr) return false;
    if (test == kTestPtr) return true;
    TypeId word = tt_a(&s->types, t);
    // The width must be exactly 64 bits, but signedness is not asked: pointers to i64 and u64
    // pass, a pointer to u32 does not.
    return sema_is_error(s, word) || (sema_is_integer(s, word) && tt_int_bits(&s->types, word) == 64);
}

// Checks the arguments in order against their expected types and tests; the
// first failing test ends the check with the error type. `n` is the number
// of arguments the built-in takes.
TypeId check_builtin(Sema* s, u32 call, u32 n, const TypeId* expected, const Test* tests, TypeId result) {
    // With a wrong count the arguments are still checked, so that mistakes inside them are found
    // as well.
    if (call_argc(s, call) != n) {
        sema_check_args_i64(s, call, 0);
        return fail(s);
    }
    bool any_error = false;
    for (u32 i = 0; i < n; ++i) {
        // expected[i] is handed on as the wanted type, but the verdict here rests on the test: an
        // integer of another width still passes kTestInt.
        TypeId t = sema_check_expr(s, call_arg(s, call, i), expected[i]);
        if (!passes(s, t, tests[i])) return fail(s);
        any_error = any_error || sema_is_error(s, t);
    }
    return any_error ? s->ty_error : result;
}

TypeId u64_type(Sema* s) { return new_prim(s, kTyU64); }
TypeId mut_ptr_u64(Sema* s) { return new_ptr(s, u64_type(s), true); }

TypeId check_thread_atomic(Sema* s, SymbolId callee, u32 call) {
    if (name_is(s, callee, "__thread_start")) {
        TypeId ex[] = {u64_type(s), u64_type(s), new_ptr(s, new_prim(s, kTyU8), true)};
        Test ts[] = {kTestInt, kTestInt, kTestPtr};
        return check_builtin(s, call, 3, ex, ts, s->ty_i64);
    }
    if (name_is(s, callee, "__thread_self")) {
        // With n = 0 the argument loop never runs, so the null arrays are not read.
        return check_builtin(s, call, 0, nullptr, nullptr, new_ptr(s, new_prim(s, kTyU8), true));
    }
    if (name_is(s, callee, "__atomic_swap")) {
        TypeId ex[] = {mut_ptr_u64(s), u64_type(s), u64_type(s)};
        Test ts[] = {kTestWordPtr, kTestInt, kTestInt};
        return check_builtin(s, call, 3, ex, ts, u64_type(s));
    }
    // Reached for "__atomic_add", the one name left of those in is_thread_atomic. A name added
    // there needs its own case above, or it is checked as an addition.
    TypeId ex[] = {mut_ptr_u64(s), u64_type(s)};
    Test ts[] = {kTestWordPtr, kTestInt};
    return check_builtin(s, call, 2, ex, ts, u64_type(s));
}

bool is_thread_atomic(const Sema* s, SymbolId n) {
    return name_is(s, n, "__thread_start") || name_is(s, n, "__thread_self") ||
           name_is(s, n, "__atomic_swap") || name_is(s, n, "__atomic_add");
}

// Takes one integer, bool or pointer and returns the argument's own type, so the call can stand
// wherever its operand could.
TypeId check_barrier(Sema* s, u32 call) {
    if (call_argc(s, call) != 1) return fail(s);
    TypeId t = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    if (sema_is_error(s, t)) return t;
    if (sema_is_integer(s, t) || sema_is_bool(s, t) || kind_of(s, t) == kTyPtr) return t;
    return fail(s);
}

TypeId check_select(Sema* s, u32 call) {
    if (call_argc(s, call) != 3) return fail(s);
    TypeId c = sema_check_expr(s, call_arg(s, call, 0), s->ty_bool);
    // A wrong condition is reported without returning, so both values are still checked and the
    // call keeps their type.
    if (!sema_is_bool(s, c) && !sema_is_error(s, c)) sema_error(s);
    TypeId a = sema_check_expr(s, call_arg(s, call, 1), kNoId);
    TypeId b = sema_check_expr(s, call_arg(s, call, 2), a);
    if (sema_is_error(s, a) || sema_is_error(s, b)) return s->ty_error;
    if (!(sema_is_integer(s, a) || sema_is_bool(s, a) || kind_of(s, a) == kTyPtr)) return fail(s);
    // The first value's type is the wanted type for the second, but in the end the two must be
    // equal; there is no widening to a common type.
    if (!tt_equal(&s->types, a, b)) return fail(s);
    return a;
}

TypeId check_secure_zero(Sema* s, u32 call) {
    if (call_argc(s, call) != 2) return fail(s);
    TypeId p = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    // Both arguments are checked even if the first is wrong, and the result is void either way.
    if (!passes(s, p, kTestPtr)) sema_error(s);
    TypeId n = sema_check_expr(s, call_arg(s, call, 1), s->ty_usize);
    if (!passes(s, n, kTestInt)) sema_error(s);
    return s->ty_void;
}

TypeId check_gc_intrinsic(Sema* s, u32 call) {
    sema_check_args_i64(s, call, 0);
    return new_ptr(s, new_prim(s, kTyU8), true);
}

bool ends_with_fmt_value(const Sema* s, SymbolId n) {
    // The bound keeps text() from being asked for an id that the interner has not handed out.
    // Testing the ending alone lets a module prefix stand in front.
    return n < s->in->intern_count() && s->in->text(n).ends_with("fmt_value");
}

// Arguments of a call through a function type or to a declared function.
// Argument i (from `from` on) meets parameter base + i - from.
void check_args(Sema* s, u32 call, u32 from, u32 param_count, TypeId fn_type, u32 decl,
                bool fmt_width, u32 base = 0) {
    u32 n = call_argc(s, call);
    for (u32 i = from; i < n; ++i) {
        u32 arg = call_arg(s, call, i);
        // A method call uses from = 1 and base = 1, so argument 1 meets parameter 1, after the
        // receiver. A function-typed field uses from = 1 and base = 0, so argument 1 meets
        // parameter 0.
        u32 j = i - from;
        // Surplus arguments have no parameter to meet but are still checked. The wrong count is
        // not reported here; check_ordinary does that before the call.
        if (j >= param_count) {
            sema_check_expr_i64(s, arg);
            continue;
        }
        // Just one source of parameters is in use: a function type if given, otherwise the
        // declaration.
        TypeId p = fn_type != kNoId ? tt_fn_param(&s->types, fn_type, base + j)
                                    : tt_decl_param(&s->types, decl, base + j);
        sema_check_arg(s, arg, p, fmt_width);
    }
}

TypeId check_ordinary(Sema* s, SymbolId callee, u32 call) {
    sema_note_capture(s, callee);
    u32 n = call_argc(s, call);
    TypeId local = sema_lookup_local(s, callee);
    // A local hides a declared function of the same name only if it has a function type; with
    // another type the search goes on below.
    if (local != kNoId && kind_of(s, local) == kTyFn) {
        u32 pc = tt_fn_param_count(&s->types, local);
        // The result type is known despite a wrong count, so the check goes on and the call keeps
        // its return type.
        if (n != pc) sema_error(s);
        check_args(s, call, 0, pc, local, kNoId, false);
        return tt_a(&s->types, local);
    }
    u32 f = sema_find_function(s, callee);
    if (f == kNoId) {
        sema_check_args_i64(s, call, 0);
        return fail(s);
    }
    sema_check_interrupt_use(s, f, call, "is called");
    u32 pc = tt_decl_param_count(&s->types, f);
    if (n != pc) sema_error(s);
    // Passing true for fmt_width matters here because calls rewritten by sema_fmt_rewrite end up
    // as ordinary calls of declared functions.
    check_args(s, call, 0, pc, kNoId, f, true);
    return tt_decl_ret(&s->types, f);
}

}  // namespace

void sema_check_arg(Sema* s, u32 arg, TypeId p, bool fmt_width) {
    // Conversion to an error union gets the first try; if it takes the argument, the plain type
    // comparison below is skipped.
    if (s->err != nullptr && sema_coerce_error_union(s, arg, p)) return;
    TypeId t = sema_check_expr(s, arg, p);
    if (tt_compatible(&s->types, t, p)) return;
    // Only integers recorded by sema_fmt_rewrite may be narrower than their parameter: a 32-bit
    // value fits a 64-bit parameter, the reverse is an error. Other arguments need a compatible
    // type.
    if (fmt_width && sema_is_fmt_int_arg(s, arg) && sema_is_integer(s, t) && sema_is_integer(s, p) &&
        tt_int_bits(&s->types, p) >= tt_int_bits(&s->types, t)) {
        return;
    }
    sema_error(s);
}

void sema_check_method_args(Sema* s, u32 call, u32 decl) {
    u32 pc = tt_decl_param_count(&s->types, decl);
    // Parameter 0 is the receiver and is not checked here, so pc = 3 leaves two parameters for
    // arguments 1 and 2. The test for pc > 0 keeps the unsigned subtraction from wrapping.
    check_args(s, call, 1, pc > 0 ? pc - 1 : 0, kNoId, decl, true, 1);
}

// Arguments 1.. of a method call checked against a function type's
// parameters (a function-typed field or an interface method's types).
void sema_check_fn_value_args(Sema* s, u32 call, TypeId fn_type) {
    check_args(s, call, 1, tt_fn_param_count(&s->types, fn_type), fn_type, kNoId, false);
}

bool sema_is_fmt_int_arg(const Sema* s, u32 expr) {
    for (u64 i = 0; i < s->fmt_int_args.len(); ++i)
        if (s->fmt_int_args.get(i) == expr) return true;
    return false;
}

// Picks the formatter for the value's type and returns its name, or kNoId if the call keeps its
// callee. The value is checked without a wanted type, since its own type makes the choice; it is
// checked again later as an argument of the chosen function.
SymbolId sema_fmt_rewrite(Sema* s, SymbolId callee, u32 call) {
    if (!ends_with_fmt_value(s, callee) || call_argc(s, call) != 2) return kNoId;
    u32 value = call_arg(s, call, 1);
    TypeId t = sema_check_expr(s, value, kNoId);
    if (sema_is_error(s, t)) return kNoId;
    std::string_view suffix;
    bool integer = false;
    if (sema_is_str(s, t)) suffix = "fmt_str";
    else if (sema_is_bool(s, t)) suffix = "fmt_bool";
    else if (sema_is_f64(s, t)) suffix = "fmt_f64";
    else if (sema_is_f32(s, t)) suffix = "fmt_f32";
    else if (sema_is_integer(s, t)) {
        suffix = tt_is_signed(&s->types, t) ? "fmt_number" : "fmt_u64";
        integer = true;
    } else {
        sema_error(s);
        return kNoId;
    }
    // Recorded by expression id, so that sema_check_arg can later allow the widening for exactly
    // this argument.
    if (integer) push_or_die(&s->fmt_int_args, value);
    std::string_view text = s->in->text(callee);
    s->scratch.clear();
    // 9 is the length of "fmt_value", and the ending test above ensures that the text is that
    // long. For a bool, "m__fmt_value" becomes "m__fmt_bool".
    s->scratch.append(text.substr(0, text.size() - 9));
    s->scratch.append(suffix);
    return sema_intern_scratch(s);
}

bool sema_check_asm_reg(Sema* s, SymbolId reg, u32 role) {
    (void)role;  // outputs and inputs draw on the same caller-saved registers
    if (asm_register_alias(s->in, reg) != kNoId) return true;
    sema_error(s);
    return false;
}

TypeId sema_check_asm(Sema* s, u32 block, u32 call) {
    const AstStore* ast = s->ast;
    if (block >= ast_asm_count(ast)) {  // a call that no inline-assembly record stands behind
        sema_check_args_i64(s, call, 0);
        return fail(s);
    }
    // Collects failures instead of returning at the first, so that the remaining registers and
    // arguments are still checked.
    bool failed = false;
    SymbolId value_reg = ast_asm_value_reg(ast, block);
    bool has_value = value_reg != kNoId;
    if (has_value && !sema_check_asm_reg(s, value_reg, 0)) failed = true;
    u32 outs = ast_asm_out_count(ast, block);
    u32 ins = ast_asm_in_count(ast, block);
    for (u32 j = 0; j < outs; ++j)
        if (!sema_check_asm_reg(s, ast_asm_out_reg(ast, block, j), 0)) failed = true;
    for (u32 j = 0; j < ins; ++j)
        if (!sema_check_asm_reg(s, ast_asm_in_reg(ast, block, j), 1)) failed = true;
    // Registers are compared by alias and not by spelling, so two names with the same alias count
    // as one register.
    SymbolId value64 = has_value ? asm_register_alias(s->in, value_reg) : kNoId;
    for (u32 j = 0; j < outs; ++j) {
        SymbolId r = asm_register_alias(s->in, ast_asm_out_reg(ast, block, j));
        // An unknown register was reported above. Without this skip its kNoId would equal value64
        // when the block has no value, and raise a second error.
        if (r == kNoId) continue;
        bool clash = r == value64;
        // Looks only at earlier outputs, so two outputs sharing a register give one error, at the
        // later one.
        for (u32 k = 0; k < j && !clash; ++k) clash = asm_register_alias(s->in, ast_asm_out_reg(ast, block, k)) == r;
        if (clash) {
            sema_error(s);
            failed = true;
        }
    }
    u32 n = call_argc(s, call);
    // Inputs come first, then the pointers for the outputs: with two inputs and one output,
    // arguments 0 and 1 are inputs and 2 is a pointer. The minimum covers a call with fewer
    // arguments than inputs.
    u32 in_args = ins < n ? ins : n;
    for (u32 i = 0; i < n; ++i) {
        u32 arg = call_arg(s, call, i);
        if (i < in_args) {
            TypeId t = sema_check_expr(s, arg, u64_type(s));
            if (sema_is_error(s, t)) failed = true;
            else if (!(sema_is_integer(s, t) || sema_is_bool(s, t) || kind_of(s, t) == kTyPtr)) {
                sema_error(s);
                failed = true;
            }
            continue;
        }
        TypeId t = sema_check_expr(s, arg, mut_ptr_u64(s));
        if (sema_is_error(s, t)) {
            failed = true;
        } else if (kind_of(s, t) != kTyPtr) {
            sema_error(s);
            failed = true;
        } else {
            TypeId pt = tt_a(&s->types, t);
            // An output stores a full 8-byte register through the pointer, so a narrower pointee
            // would have its neighbouring bytes overwritten.
            bool word = (sema_is_integer(s, pt) || kind_of(s, pt) == kTyPtr) && tt_size_of(&s->types, pt) == 8;
            if (!word) {
                sema_error(s);
                failed = true;
            }
        }
    }
    if (failed) return s->ty_error;
    return has_value ? u64_type(s) : s->ty_void;
}

TypeId sema_mmio_type(Sema* s, u32 width) {
    static constexpr u32 kKinds[] = {kTyU8, kTyU16, kTyU32, kTyU64};
    // The width is an index and not a byte count: 0 to 3 give u8, u16, u32 and u64. The mask keeps
    // the index inside the table.
    return new_prim(s, kKinds[width & 3]);
}

// Gives the result type by name alone, without checking the call. The types must agree with those
// in check_thread_atomic and sema_check_mmio. kNoId means that the name is declared by the program
// or has no entry here.
TypeId sema_builtin_result_type(Sema* s, SymbolId callee) {
    if (declared(s, callee)) return kNoId;
    u32 w = mmio_read_width(s->in, callee);
    if (w != kNoId) return sema_mmio_type(s, w);
    if (name_is(s, callee, "__thread_start")) return s->ty_i64;
    if (name_is(s, callee, "__thread_self")) return new_ptr(s, new_prim(s, kTyU8), true);
    if (name_is(s, callee, "__atomic_swap") || name_is(s, callee, "__atomic_add")) return u64_type(s);
    return kNoId;
}

TypeId sema_check_mmio(Sema* s, u32 width, u32 call, bool write) {
    TypeId unit = sema_mmio_type(s, width);
    if (write) {
        TypeId ex[] = {new_ptr(s, unit, true), sema_mmio_type(s, width)};
        Test ts[] = {kTestPtr, kTestInt};
        return check_builtin(s, call, 2, ex, ts, s->ty_void);
    }
    TypeId ex[] = {new_ptr(s, unit, true)};
    Test ts[] = {kTestPtr};
    return check_builtin(s, call, 1, ex, ts, sema_mmio_type(s, width));
}

// The order of the tests decides what a name means, since special calls share one node kind and
// differ only in the callee text. A nonzero expression value marks a size query and comes before
// the callee is read.
TypeId sema_check_call(Sema* s, u32 call) {
    if (ast_expr_value(s->ast, call) != 0) return check_size_of(s, call);
    SymbolId callee = ast_expr_a(s->ast, call);
    if (ends_with_fmt_value(s, callee) && call_argc(s, call) == 2) {
        SymbolId r = sema_fmt_rewrite(s, callee, call);
        // Only the local variable changes; the call node keeps its old callee, so functions given
        // just the call still see that one.
        if (r != kNoId) callee = r;
    }
    if (sema_is_method_name(s->in, callee)) return sema_check_method_call(s, call);
    if (s->err != nullptr) {
        if (err_is_try(s->in, callee)) return sema_check_try(s, call);
        if (err_is_catch(s->in, callee)) return sema_check_catch(s, call);
        u32 set = sema_error_set_of_path(s, callee);
        if (set != kNoId) return sema_check_error_value(s, set, call);
    }
    if (s->pattern != nullptr) {
        if (pattern_is_match_name(s->in, callee)) {
            // The arms are checked as statements, so a match used as a call has no value and the
            // result is void.
            sema_check_match(s, pattern_match_index(s->in, callee));
            return s->ty_void;
        }
        if (pattern_has_path(s->in, callee)) return sema_check_variant_ctor(s, callee, call);
    }
    u32 block = asm_block_index(s->in, callee);
    if (block != kNoId) return sema_check_asm(s, block, call);
    // A function declared by the program takes precedence over the built-ins that are guarded by
    // this flag.
    bool own = declared(s, callee);
    if (!own) {
        u32 w = mmio_read_width(s->in, callee);
        if (w != kNoId) return sema_check_mmio(s, w, call, false);
        w = mmio_write_width(s->in, callee);
        if (w != kNoId) return sema_check_mmio(s, w, call, true);
        if (is_thread_atomic(s, callee)) return check_thread_atomic(s, callee, call);
    }
    if (s->gc != nullptr) {
        // These reserved spellings are tested without regard to own, unlike the plain words
        // further down, which a program may well declare itself.
        if (name_starts(s, callee, "gc ")) return sema_check_gc_alloc(s, call);
        if (name_is(s, callee, "__gc_state") || name_is(s, callee, "__gc_save_regs")) {
            return check_gc_intrinsic(s, call);
        }
        if (name_starts(s, callee, "__gc#as:")) return sema_check_downcast(s, call);
        if (!own) {
            if (name_is(s, callee, "weak")) return sema_check_weak_strong(s, call, true);
            if (name_is(s, callee, "strong")) return sema_check_weak_strong(s, call, false);
            if (name_is(s, callee, "barrier")) return check_barrier(s, call);
            if (name_is(s, callee, "select")) return check_select(s, call);
            if (name_is(s, callee, "secure_zero")) return check_secure_zero(s, call);
        }
    }
    // What no earlier test claimed is a local function value, a declared function, or an unknown
    // name, which is an error there.
    return check_ordinary(s, callee, call);
}

}  // namespace tesk
