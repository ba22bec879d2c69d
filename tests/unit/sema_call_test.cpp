// Method calls, closures and their captures, the formatting rewrite,
// inline assembly and side-effect-free inference.
#include "sema_harness.h"

namespace tesk::testing {
namespace {

// A call row built directly (for reserved callee names the parser makes).
u32 raw_call(CheckHarness& c, std::string_view callee, const std::vector<u32>& args) {
    // The argument ids must form one run in the shared list, starting at its present length. The
    // caller therefore builds the arguments beforehand; building one between the pushes could put
    // its own entries into the run.
    u32 first = ast_list_len(&c.h.store);
    for (u32 a : args) ast_list_push(&c.h.store, a);
    return ast_add_expr(&c.h.store, expr_kind::kCall, c.sym(callee), first, static_cast<u32>(args.size()), 0);
}

u32 let_expr(CheckHarness& c, std::string_view name, u32 e) {
    return c.stmt(stmt_kind::kLet, c.sym(name), kNoId, e);
}

// A refused call is still printed with its receiver and arguments. Its type is the method's result
// when a method was found, as for s.grow() with its missing argument, and <error> when none was.
TEST(SemaMethods, Resolution) {
    struct Case {
        const char* params;
        const char* expr;
        const char* typed;
        u64 errors;
    } cases[] = {
        {"s: S", "s.len()", "(call method len s:S):usize", 0},
        {"p: *S", "p.len()", "(call method len p:*S):usize", 1},  // by value through a pointer
        {"s: S", "s.grow(1)", "(call method grow s:S 1:u8):()", 0},
        {"s: S", "make().grow(1)", "(call method grow (call make):S 1:u8):()", 1},
        {"p: *mut S", "p.grow(1)", "(call method grow p:*mut S 1:u8):()", 0},
        {"s: S", "s.grow()", "(call method grow s:S):()", 1},
        {"x: i32", "x.twice()", "(call method twice x:i32):i32", 0},
        {"t: str", "t.trim()", "(call method trim t:str):L", 0},
        {"l: L", "l.upper()", "(call method upper l:L):<error>", 1},
        {"r: R", "r.run(1)", "(call method run r:R 1:i32):i32", 0},
        {"s: S", "s.none(1)", "(call method none s:S 1:i64):<error>", 1},
        {"a: [u8; 2]", "a.len()", "(call method len a:[u8; 2]):<error>", 1},
    };
    for (const auto& k : cases) {
        CheckHarness c;
        c.struct_("S", {{"n", "usize"}});
        c.struct_("L", {{"p", "*u8"}, {"n", "usize"}});
        // R has no function R__run, so r.run(1) has to call through the field of function type.
        c.struct_("R", {{"run", "fn(i32) -> i32"}});
        // A method is a plain function named by type, two underscores and method, with the
        // receiver as its first parameter.
        c.fn("S__len", {{"self", "S"}}, "usize", {c.ret("self.n")});
        // The receiver is a pointer: s.grow(1) accepts the variable s, whose address can be taken,
        // while make().grow(1) is refused because a call result is not a place.
        c.fn("S__grow", {{"self", "*mut S"}, {"by", "u8"}}, "", {});
        c.fn("i32__twice", {{"self", "i32"}}, "i32", {c.ret("self")});
        // A str finds the methods of L, but not the reverse: t.trim() resolves here, while
        // l.upper() does not reach str__upper.
        c.fn("L__trim", {{"self", "L"}}, "L", {c.ret("self")});
        c.fn("str__upper", {{"self", "str"}}, "str", {c.ret("self")});
        c.fn("make", {}, "S", {c.ret("S { n: 1 }")});
        Params params;
        std::string_view text = k.params;
        size_t colon = text.find(": ");
        params.emplace_back(std::string(text.substr(0, colon)), std::string(text.substr(colon + 2)));
        u32 st = c.expr_stmt(k.expr);
        c.fn("f", params, "", {st});
        EXPECT_EQ(c.check(), k.errors) << k.expr;
        EXPECT_EQ(c.node(ast_stmt_a(&c.h.store, st)), k.typed) << k.expr;
    }
}

// A closure expression whose lifted body is `body`, with the given visible
// parameters and return type.
u32 closure(CheckHarness& c, const Params& params, std::string_view ret, const std::vector<u32>& body, bool gc) {
    // The number is the count of functions so far, so names follow the order of construction. A
    // function declared earlier in a test would shift the expected __closure# numbers.
    std::string name = "__closure#" + std::to_string(ast_func_count(&c.h.store));
    Params all = params;
    // The environment parameter comes last and is left out of the count stored in the closure row,
    // so the row covers only the visible parameters.
    all.emplace_back("__env#", "*u8");
    u32 row = c.fn(name, all, ret, body);
    u32 first = ast_func_params_first(&c.h.store, row);
    u32 r = c.ty(ret);
    // Bit 0 holds the gc mark and the bits above hold the return type plus one, so type id 0
    // differs from no type. Type id 5 with gc gives (5 + 1) * 2 + 1 = 13; no return type without
    // gc gives 0.
    u64 value = (r == kNoId ? 0 : (u64{r} + 1) * 2) + (gc ? 1 : 0);
    return ast_add_expr(&c.h.store, expr_kind::kClosure, c.sym(name), first, static_cast<u32>(params.size()), value);
}

// Prints one line per closure: name, environment type and size, then the captures as name:type, as
// in "__closure#1 env=1/24 a:i64 b:i64".
std::string closure_rows(CheckHarness& c) {
    const Sema* s = c.sema.get();
    std::string out;
    for (u32 i = 0; i < sema_closure_count(s); ++i) {
        out += std::string(c.h.in.text(s->closure_names.get(i))) + " env=" +
               std::to_string(sema_closure_env_type(s, i)) + "/" + std::to_string(sema_closure_env_size(s, i));
        for (u32 j = 0; j < sema_closure_capture_count(s, i); ++j) {
            out += ' ';
            out += c.h.in.text(sema_closure_capture_name(s, i, j));
            out += ':';
            out += c.type_text(sema_closure_capture_type(s, i, j));
        }
        out += "\n";
    }
    return out;
}

TEST(SemaClosures, PlainClosureIsAFunctionValue) {
    CheckHarness c;
    u32 cl = closure(c, {{"a", "i32"}}, "i32", {c.ret("a + 1")}, false);
    u32 use = c.let("r", "", "g(2)");
    c.fn("f", {}, "", {let_expr(c, "g", cl), use});
    EXPECT_EQ(c.check(), 0u);
    EXPECT_EQ(c.type_text(sema_node_type(c.sema.get(), cl)), "fn(i32) -> i32");
    EXPECT_EQ(c.node(ast_stmt_c(&c.h.store, use)), "(call g 2:i32):i32");
    EXPECT_EQ(closure_rows(c), "__closure#0 env=0/8\n");
    EXPECT_EQ(sema_closure_index(c.sema.get(), c.sym("__closure#0")), 0u);
    EXPECT_EQ(sema_closure_index(c.sema.get(), c.sym("__closure#9")), kNoId);
}

TEST(SemaClosures, Captures) {
    CheckHarness c;
    // The closures are numbered #0 to #4 as they are built. The inner one must exist before the
    // outer one whose body holds it, so inner is #3 and outer #4.
    u32 plain_gc = closure(c, {}, "", {}, true);                                    // gc without captures
    u32 capturing = closure(c, {}, "u8", {c.ret("x + x")}, false);                  // x once, not gc
    u32 big = closure(c, {}, "", {c.let("t", "", "s"), c.let("u", "", "x")}, true);  // str refused
    u32 inner = closure(c, {}, "u8", {c.ret("x")}, false);
    // The outer body does not name x itself; it captures x because the closure inside needs it.
    u32 outer = closure(c, {}, "", {let_expr(c, "h", inner)}, false);
    c.fn("f", {{"x", "u8"}, {"s", "str"}}, "",
         {let_expr(c, "a", plain_gc), let_expr(c, "b", capturing), let_expr(c, "d", big), let_expr(c, "e", outer)});
    // gc mark without captures, non-gc capture, the str capture, no
    // AllocError for the gc environment, inner and outer non-gc captures.
    EXPECT_EQ(c.check(), 6u);
    // x appears once in #1 although the body uses it twice, and the refused s is missing from #2.
    // A capture without the gc mark leaves type and size at 0.
    EXPECT_EQ(closure_rows(c),
              "__closure#0 env=0/8\n"
              "__closure#1 env=0/0 x:u8\n"
              "__closure#2 env=1/16 x:u8\n"
              "__closure#3 env=0/0 x:u8\n"
              "__closure#4 env=0/0 x:u8\n");
}

TEST(SemaClosures, GcEnvironment) {
    CheckHarness c;
    // Allocating the environment can fail, so AllocError must be declared before checking; the
    // closure then has an error union type instead of a plain function type.
    u32 set = err_declare_set(&c.h.err, c.sym("AllocError"));
    err_add_member(&c.h.err, set, c.sym("OutOfMemory"));
    u32 plain = closure(c, {}, "", {}, false);
    u32 cap = closure(c, {}, "i64", {c.ret("a + b")}, true);
    c.fn("f", {{"a", "i64"}, {"b", "i64"}}, "", {let_expr(c, "p", plain), let_expr(c, "q", cap)});
    EXPECT_EQ(c.check(), 0u);
    EXPECT_EQ(c.type_text(sema_node_type(c.sema.get(), cap)), "AllocError!fn() -> i64");
    EXPECT_EQ(closure_rows(c), "__closure#0 env=0/8\n__closure#1 env=1/24 a:i64 b:i64\n");
    // The environment class is named by the closure's row.
    EXPECT_EQ(gc_find_class(&c.h.gc, c.sym("__capture#1")), 0u);
}

TEST(SemaFormat, RewriteByValueType) {
    struct Case {
        const char* params;
        const char* typed;
        u64 errors;
        u64 int_args;
    } cases[] = {
        {"v: u8", "(call fmt_value f:u64 v:u8):u64", 0, 1},
        {"v: i64", "(call fmt_value f:u64 v:i64):u64", 1, 1},  // no narrowing to fmt_number's i32
        {"v: bool", "(call fmt_value f:u64 v:bool):u64", 0, 0},
        {"v: str", "(call fmt_value f:u64 v:str):u64", 0, 0},
        {"v: *u8", "(call fmt_value f:u64 v:*u8):<error>", 2, 0},  // refused, then no fmt_value
    };
    for (const auto& k : cases) {
        // fmt_value is not declared here, so the call resolves only by being directed to one of
        // the helpers below, according to the type of v. The printed row keeps the name fmt_value.
        CheckHarness c;
        c.fn("fmt_u64", {{"f", "u64"}, {"v", "u64"}}, "u64", {c.ret("f")});
        c.fn("fmt_number", {{"f", "u64"}, {"v", "i32"}}, "u64", {c.ret("f")});
        c.fn("fmt_bool", {{"f", "u64"}, {"v", "bool"}}, "u64", {c.ret("f")});
        c.fn("fmt_str", {{"f", "u64"}, {"v", "str"}}, "u64", {c.ret("f")});
        std::string_view p = k.params;
        u32 let = c.let("r", "", "fmt_value(f, v)");
        c.fn("g", {{"f", "u64"}, {std::string(p.substr(0, 1)), std::string(p.substr(3))}}, "", {let});
        EXPECT_EQ(c.check(), k.errors) << k.params;
        EXPECT_EQ(c.node(ast_stmt_c(&c.h.store, let)), k.typed) << k.params;
        // An integer argument is recorded even when the call is refused for its width, as with
        // i64; the bool, str and pointer values are not.
        EXPECT_EQ(c.sema->fmt_int_args.len(), k.int_args) << k.params;
    }
}

TEST(SemaAsm, RegistersAndOperands) {
    struct Case {
        const char* value_reg;
        std::vector<const char*> ins, outs;
        std::vector<const char*> args;
        const char* type;
        u64 errors;
    } cases[] = {
        {"rax", {"rdi"}, {}, {"x"}, "u64", 0},
        {"", {"rdi"}, {"rcx"}, {"x", "&w"}, "()", 0},
        {"rbx", {}, {}, {}, "<error>", 1},
        {"", {}, {"eax", "rax"}, {"&w", "&w"}, "<error>", 1},
        {"", {}, {"rax"}, {"&h"}, "<error>", 1},  // a 4-byte output place
    };
    for (const auto& k : cases) {
        CheckHarness c;
        VecU32 ins, outs, clobbers;
        for (const char* r : k.ins) ins.push(c.sym(r));
        for (const char* r : k.outs) outs.push(c.sym(r));
        // An empty value register becomes kNoId, and the asm expression then has type (); with rax
        // it is a u64.
        u32 rec = ast_add_asm(&c.h.store, c.sym("nop"), *k.value_reg ? c.sym(k.value_reg) : kNoId, &ins, &outs, &clobbers);
        std::vector<u32> args;
        // Arguments follow the registers: inputs first as values, then outputs as addresses to
        // store into, so rdi in and rcx out go with x and &w.
        for (const char* a : k.args) args.push_back(c.ex(a));
        // The row is tied to its record through the callee name, which is asm$ followed by the
        // record's number.
        u32 call = raw_call(c, "asm$" + std::to_string(rec), args);
        c.fn("f", {{"x", "u64"}, {"w", "u64"}, {"h", "u32"}}, "", {c.stmt(stmt_kind::kExprStmt, call)});
        EXPECT_EQ(c.check(), k.errors) << k.value_reg;
        EXPECT_EQ(c.type_text(sema_node_type(c.sema.get(), call)), k.type) << k.value_reg;
    }
}

TEST(SemaInfer, WithoutEffects) {
    struct Case {
        const char* expr;
        const char* inferred;  // "" for none
    } cases[] = {
        {"y + 1.5", "f32"}, {"y + d", "f64"}, {"1 + 2", ""}, {"&b", "*mut u8"},
        {"-(-(-b))", "u8"}, {"missing(1)", ""}, {"u\"abc\"", ""}, {"\"abc\"", "str"},
        {"b\"abc\"", "str"}, {"b == b", "bool"}, {"b << 1", "u8"}, {"[b, b]", "[u8; 2]"},
        {"5 as u16", "u16"}, {"p.x", "i32"}, {"one()", "i32"}, {"syscall(1)", "i64"},
        {"__atomic_swap(&b, 0, 1)", "u64"}, {"__atomic_add(&b, 1)", "u64"},
        {"__thread_start(1, 2, &b)", "i64"}, {"__thread_self()", "*mut u8"},
        {"__mmio_read16(&b)", "u16"}, {"__mmio_write8(&b, 1)", ""}, {"barrier(b)", ""},
    };
    for (const auto& k : cases) {
        CheckHarness c;
        c.struct_("P", {{"x", "i32"}});
        c.fn("one", {}, "i32", {c.ret("1")});
        u32 e = c.ex(k.expr);
        c.check();
        Sema* s = c.sema.get();
        u64 before = sema_error_count(s);
        sema_scope_open(s);
        sema_declare_local(s, c.sym("y"), s->ty_f32);
        sema_declare_local(s, c.sym("d"), s->ty_f64);
        sema_declare_local(s, c.sym("b"), tt_new(&s->types, kTyU8, 0, 0));
        sema_declare_local(s, c.sym("p"), tt_new(&s->types, kTyStruct, 1, 0));
        TypeId t = sema_infer(s, e);
        EXPECT_EQ(t == kNoId ? "" : c.type_text(t), k.inferred) << k.expr;
        EXPECT_EQ(sema_error_count(s), before) << k.expr;
    }
}

// A literal beside a built-in call takes the built-in's result type.
TEST(SemaInfer, BuiltinResultTypesSteerLiterals) {
    // The module defines its own __atomic_add with an i8 result, and g compares that result with
    // an i8 variable. This passes because the module's function takes precedence over the
    // built-in, whose result is u64.
    CheckHarness c;
    EXPECT_EQ(c.check_module("fn f(p: *mut u64) -> bool {\n"
                             "    return __atomic_swap(p, 0, 1) != 0 && 1 < __atomic_add(p, 1)\n"
                             "}\n"
                             "fn __atomic_add(p: *mut u64, v: u64) -> i8 {\n"
                             "    return 0\n"
                             "}\n"
                             "fn g(p: *mut u64) -> bool {\n"
                             "    let x: i8 = 1\n"
                             "    return __atomic_add(p, 1) == x\n"
                             "}\n"),
              0u);
}

TEST(SemaInfer, DepthLimit) {
    CheckHarness c;
    std::string text = "b";
    for (int i = 0; i < 210; ++i) text = "-" + text;
    u32 deep = 0;
    // Built directly: the parser's nesting bound is not what is tested here.
    deep = ast_add_expr(&c.h.store, expr_kind::kName, c.sym("b"), 0, 0, 0);
    for (int i = 0; i < 210; ++i) deep = ast_add_expr(&c.h.store, expr_kind::kUnary, unary_op::kNeg, deep, 0, 0);
    c.check();
    Sema* s = c.sema.get();
    // b has a known type, so kNoId can come only from the depth of 210 negations; the three in the
    // test above still give a type.
    sema_declare_local(s, c.sym("b"), s->ty_i64);
    EXPECT_EQ(sema_infer(s, deep), kNoId);
}

}  // namespace
}  // namespace tesk::testing
