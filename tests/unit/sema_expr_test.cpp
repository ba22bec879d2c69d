// Expression and operator checking: each case declares a function with the
// given parameters whose body is `let v[: T] = EXPR`, and compares the typed
// tree of EXPR and the error count.
#include <functional>

#include "sema_harness.h"

namespace tesk::testing {
namespace {

// Types one expression per table row and compares its annotated dump and the error count. `run`
// turns a row into a fresh harness: `common` adds the shared declarations, `parse_params` makes
// the parameters, and the expression becomes the initialiser of a `let` in a function `f`. The
// count covers the whole module, so the shared declarations must check cleanly or the rows'
// numbers shift. In the dumps a node is followed by `:type`, and `^` marks an f32 that is widened
// to f64. Tests that need other declarations, such as the str hooks or a 40-field struct, build
// their own harness instead of calling `run`.
struct ExprCase {
    const char* params;    // "x: u8, y: f32"
    const char* declared;  // type of v, "" for none
    const char* expr;
    const char* typed;
    u64 errors;
};

// Cuts at ", " first and at ": " second, so a type that itself contains ", " cannot be written in
// a row: `g: fn(u8) -> u16` works, a function type of two parameters would be split. "x: u8, y:
// f32" gives {x, u8}, then drops 7 characters and gives {y, f32}. Each piece must contain ": ";
// empty text gives no parameters.
Params parse_params(std::string_view text) {
    Params out;
    while (!text.empty()) {
        size_t comma = text.find(", ");
        std::string_view one = text.substr(0, comma);
        size_t colon = one.find(": ");
        out.emplace_back(std::string(one.substr(0, colon)), std::string(one.substr(colon + 2)));
        // The last piece has to leave here: npos + 2 wraps to 1, so the prefix removal below would
        // drop one character and the loop would go on with the rest.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 2);
    }
    return out;
}

// Declarations shared by the cases.
void common(CheckHarness& c) {
    c.struct_("P", {{"x", "i32"}, {"y", "i32"}});
    // S has the field names of `str`, a pointer `p` and a length `n`, yet is a type of its own:
    // comparing an S with a str counts an error.
    c.struct_("S", {{"p", "*u8"}, {"n", "usize"}});
    // Both constants are 4 and differ in type. K shows that a repeat count may be an i64, as in
    // `[0; K]` for a [u8; 4]; KU has the index type usize, so the error of `a[KU]` on a [u8; 3]
    // comes from its value.
    c.constant("K", "i64", "4");
    c.constant("KU", "usize", "4");
    c.constant("KF", "f64", "1.5");
    // G and GM differ in mutability alone, which is what separates `&G` (one error) from `&GM`
    // (none).
    c.static_("G", "u32", "7");
    c.static_("GM", "u32", "7", true);
    c.fn("add", {{"a", "i32"}, {"b", "i32"}}, "i32", {c.ret("a + b")});
    c.fn("nothing", {}, "", {});
}

void run(const ExprCase& k) {
    CheckHarness c;
    common(c);
    // The statement is built first and its id kept, because the dump below starts from this `let`
    // once `f` has been checked.
    u32 let = c.let("v", k.declared, k.expr);
    c.fn("f", parse_params(k.params), "", {let});
    u64 errors = c.check();
    // Slot c of a `let` statement is its initialiser. The types in the dump are the checker's
    // results, so this must come after `c.check()`.
    EXPECT_EQ(c.node(ast_stmt_c(&c.h.store, let)), k.typed) << k.expr;
    EXPECT_EQ(errors, k.errors) << k.expr;
}

// The declared type flows down into a literal: `1` is i32 on its own and u8 under a u8. It does
// not cross from integer to float, so `1` under f64 becomes <error>, while `1.5` under i32 keeps
// f64 and counts the mismatch. 300 under u8 is no error here; the constant tests show such a
// literal wrapping.
TEST(SemaExpr, Literals) {
    const ExprCase cases[] = {
        {"", "", "1", "1:i32", 0},
        {"", "u8", "1", "1:u8", 0},
        {"", "f64", "1", "1:<error>", 1},
        {"", "", "1.5", "float:f64", 0},
        {"", "f32", "1.5", "float:f32", 0},
        {"", "i32", "1.5", "float:f64", 1},
        {"", "", "true", "true:bool", 0},
        {"", "", "1.5f", "f32lit:f32", 0},
        {"", "f64", "1.5f", "f32lit:f32^", 0},
        {"y: f32", "f64", "y", "y:f32^", 0},
        {"", "u8", "300", "300:u8", 0},
    };
    for (const ExprCase& k : cases) run(k);
}

TEST(SemaExpr, Names) {
    const ExprCase cases[] = {
        {"x: u8", "", "x", "x:u8", 0},
        {"", "", "K", "K:i64", 0},
        {"", "", "G", "G:u32", 0},
        {"", "", "add", "add:fn(i32, i32) -> i32", 0},
        {"add: u8", "", "add", "add:u8", 0},  // a local hides the function
        {"", "", "nope", "nope:<error>", 1},
    };
    for (const ExprCase& k : cases) run(k);
}

// A literal takes the type of the other operand (`x + 1` gives 1:u8), and two integer literals
// fall back to i32. Mixed integer types are refused, but f32 beside f64 is widened. A shift count
// keeps its own type. A refused comparison still has type bool, whereas refused arithmetic such as
// `d % d` becomes <error>; changing either alters what enclosing expressions report.
TEST(SemaExpr, Operators) {
    const ExprCase cases[] = {
        {"x: u8", "", "x + 1", "(+ x:u8 1:u8):u8", 0},
        {"", "", "1 + 2", "(+ 1:i32 2:i32):i32", 0},
        {"", "", "1.5 + 2.5", "(+ float:f64 float:f64):f64", 0},
        {"y: f32", "", "y * 2.0", "(* y:f32 float:f32):f32", 0},
        {"x: i32, z: i64", "", "x + z", "(+ x:i32 z:i64):<error>", 1},
        {"y: f32, d: f64", "", "y + d", "(+ y:f32^ d:f64):f64", 0},
        {"y: f32, d: f64", "", "y < d", "(< y:f32^ d:f64):bool", 0},
        {"d: f64", "", "d % d", "(% d:f64 d:f64):<error>", 1},
        {"a: u32", "", "a +% a", "(+% a:u32 a:u32):u32", 0},
        {"d: f64", "", "d +| d", "(+| d:f64 d:f64):<error>", 1},
        {"a: u64, n: u8", "", "a << n", "(<< a:u64 n:u8):u64", 0},
        {"", "", "1 << 3", "(<< 1:i32 3:i32):i32", 0},
        {"p: *u8, q: *u8", "", "p == q", "(== p:*u8 q:*u8):bool", 0},
        {"s: P, t: P", "", "s == t", "(== s:P t:P):bool", 1},
        {"b: bool, c: bool", "", "b < c", "(< b:bool c:bool):bool", 1},
        {"b: bool, c: bool", "", "b == c", "(== b:bool c:bool):bool", 0},
        {"", "", "add == add", "(== add:fn(i32, i32) -> i32 add:fn(i32, i32) -> i32):bool", 0},
        {"a: u32", "", "-a", "(- a:u32):u32", 0},
        {"d: f64", "", "~d", "(~ d:f64):<error>", 1},
        {"a: u32", "", "!a", "(! a:u32):<error>", 1},
        {"b: bool, c: bool", "", "b && c", "(&& b:bool c:bool):bool", 0},
        {"a: u32", "", "a && true", "(&& a:u32 true:bool):bool", 1},
        {"x: u8", "", "&x", "(& x:u8):*mut u8", 0},
        {"", "", "&K", "(& K:i64):*mut i64", 0},
        {"", "", "&G", "(& G:u32):*mut u32", 1},
        {"", "", "&GM", "(& GM:u32):*mut u32", 0},
        {"", "", "&add(1, 2)", "(& (call add 1:i32 2:i32):i32):<error>", 1},
        {"p: *u8", "", "*p", "(* p:*u8):u8", 0},
        {"x: u8", "", "*x", "(* x:u8):<error>", 1},
        {"s: str, t: str", "", "s + t", "(+ s:str t:str):str", 1},
        {"s: str, t: str", "", "s == t", "(== s:str t:str):bool", 1},
        {"s: str, t: str", "", "s < t", "(< s:str t:str):bool", 1},
        {"s: S, t: str", "", "s == t", "(== s:S t:str):bool", 1},
    };
    for (const ExprCase& k : cases) run(k);
}

// The same str operators count one error apiece in the table above, where the hooks are not
// declared. The dump of `s + t` is identical in both cases, so the zero error count is what proves
// that the hooks were found.
TEST(SemaExpr, StrHooksFoundWhenDeclared) {
    CheckHarness c;
    c.fn("__str_eq", {{"a", "str"}, {"b", "str"}}, "bool", {c.ret("true")});
    c.fn("__str_concat", {{"a", "str"}, {"b", "str"}}, "str", {c.ret("a")});
    u32 l1 = c.let("e", "", "s == t");
    u32 l2 = c.let("j", "", "s + t");
    c.fn("f", {{"s", "str"}, {"t", "str"}}, "", {l1, l2});
    EXPECT_EQ(c.check(), 0u);
    EXPECT_EQ(c.node(ast_stmt_c(&c.h.store, l2)), "(+ s:str t:str):str");
}

// Constant indexes are checked against the length after evaluation: 3, -1 and KU (4) fail on a
// [u8; 3], while `(256 as u8) as usize` wraps to 0 and passes. An index that is not constant needs
// just the type usize. Field access and indexing do not look through a pointer, so `p.x` and
// `p[0]` are refused.
TEST(SemaExpr, FieldsIndexCasts) {
    const ExprCase cases[] = {
        {"s: P", "", "s.x", "(. x s:P):i32", 0},
        {"s: P", "", "s.z", "(. z s:P):<error>", 1},
        {"p: *P", "", "p.x", "(. x p:*P):<error>", 1},
        {"s: str", "", "s.n", "(. n s:str):usize", 0},
        {"a: [u8; 3]", "", "a[2]", "([] a:[u8; 3] 2:usize):u8", 0},
        {"a: [u8; 3]", "", "a[3]", "([] a:[u8; 3] 3:usize):u8", 1},
        {"a: [u8; 3]", "", "a[-1]", "([] a:[u8; 3] (- 1:usize):usize):u8", 1},
        {"a: [u8; 3]", "", "a[(256 as u8) as usize]", "([] a:[u8; 3] (as (as 256:u8):u8):usize):u8", 0},
        {"a: [u8; 3]", "", "a[KU]", "([] a:[u8; 3] KU:usize):u8", 1},
        {"a: [u8; 3], i: i32", "", "a[i]", "([] a:[u8; 3] i:i32):u8", 1},
        {"a: [u8; 3], i: usize", "", "a[i]", "([] a:[u8; 3] i:usize):u8", 0},
        {"p: *u8", "", "p[0]", "([] p:*u8 0:usize):<error>", 1},
        {"", "", "5 as u8", "(as 5:u8):u8", 0},
        {"", "", "true as i32", "(as true:bool):i32", 0},
        {"p: *u8", "", "p as usize", "(as p:*u8):usize", 0},
        {"s: P", "", "s as i32", "(as s:P):<error>", 1},
        {"", "", "0 as *u8", "(as 0:usize):*u8", 0},
    };
    for (const ExprCase& k : cases) run(k);
}

// Struct pairs may come in any order and are dumped as written. `P { x: 1, x: 2, x: 3 }` counts 4:
// the second x repeats one earlier pair, the third repeats two, and three pairs for two fields add
// one. With x and z the number of pairs is right, so the unknown z is the single error, and its
// literal falls back to i64.
TEST(SemaExpr, Aggregates) {
    const ExprCase cases[] = {
        {"", "", "[1, 2]", "(array 1:i64 2:i64):<error>", 1},
        {"", "[i32; 3]", "[1, 2]", "(array 1:i32 2:i32):[i32; 3]", 1},
        {"", "[u8; 2]", "[1, 2]", "(array 1:u8 2:u8):[u8; 2]", 0},
        {"", "[u8; 4]", "[0; K]", "(repeat 0:u8 K:i64):[u8; 4]", 0},
        {"", "[u8; 4]", "[0; 0]", "(repeat 0:u8 0:usize):<error>", 1},
        {"", "[u8; 4]", "[0; 3]", "(repeat 0:u8 3:usize):[u8; 3]", 2},
        {"", "", "P { x: 1, y: 2 }", "(struct P 1:i32 2:i32):P", 0},
        {"", "", "P { x: 1 }", "(struct P 1:i32):P", 1},
        {"", "", "P { x: 1, z: 2 }", "(struct P 1:i32 2:i64):P", 1},
        {"", "", "P { y: 1, x: 2 }", "(struct P 1:i32 2:i32):P", 0},
        {"", "", "P { x: 1, x: 2 }", "(struct P 1:i32 2:i32):P", 1},
        {"", "", "P { x: 1, x: 2, x: 3 }", "(struct P 1:i32 2:i32 3:i32):P", 4},
        {"", "", "Q { x: 1 }", "(struct Q 1:i64):<error>", 1},
        {"", "", "\"abc\"", "(text (array 97:u8 98:u8 99:u8):[u8; 3]):str", 0},
        {"", "[u8; 3]", "\"abc\"", "(text (array 97:u8 98:u8 99:u8):[u8; 3]):[u8; 3]", 0},
        {"", "[u8; 4]", "\"abc\"", "(text (array 97:u8 98:u8 99:u8):[u8; 4]):[u8; 4]", 1},
        {"", "[u8; 4]", "\"\"", "(text (array):<error>):<error>", 1},
        {"", "", "\"\"", "(text (array):<error>):str", 0},
        {"", "", "u\"ab\"", "(text (array 97:<error> 98:<error>):<error>):<error>", 1},
        {"", "[u16; 2]", "u\"ab\"", "(text (array 97:u16 98:u16):[u16; 2]):[u16; 2]", 0},
        {"", "", "syscall(60, 0)", "(syscall 60:i64 0:i64):i64", 0},
        {"", "", "syscall()", "(syscall):i64", 1},
        {"", "", "syscall(1, 2, 3, 4, 5, 6, 7, 8)",
         "(syscall 1:i64 2:i64 3:i64 4:i64 5:i64 6:i64 7:i64 8:i64):i64", 1},
    };
    for (const ExprCase& k : cases) run(k);
}

// Literals of many pairs: a repeated field counts one error per earlier pair
// of its name, a pair count other than the field count one more.
TEST(SemaExpr, WideStructLiterals) {
    // W has the fields f0 to f39, all i64, so the values in the literals cannot cause an error of
    // their own.
    std::string decl = "struct W { ";
    for (int i = 0; i < 40; ++i) decl += (i ? ", f" : "f") + std::to_string(i) + ": i64";
    decl += " }\n";
    // Writes one pair per entry of `fields`, in that order; the value is the pair's position, so
    // repeated fields get different values.
    auto literal = [](std::vector<int> fields) {
        std::string s = "W { ";
        for (size_t i = 0; i < fields.size(); ++i)
            s += (i ? ", f" : "f") + std::to_string(fields[i]) + ": " + std::to_string(i);
        return s + " }";
    };
    std::vector<int> all, reversed, thrice, missing, unknown;
    for (int i = 0; i < 40; ++i) all.push_back(i);
    reversed.assign(all.rbegin(), all.rend());
    thrice = all;
    // Makes 43 pairs. The first extra f7 repeats one earlier pair, f39 repeats one, the last f7
    // repeats two: 4 errors, and 43 pairs for 40 fields add the fifth.
    thrice.insert(thrice.end(), {7, 39, 7});
    // Leaves out f0: 39 pairs for 40 fields, one error.
    missing.assign(all.begin() + 1, all.end());
    unknown = all;
    // Replaces f20 with f40, which W does not have. The pair count stays 40, so the unknown name
    // is the one error and the absent f20 is not counted on top.
    unknown[20] = 40;
    struct Case {
        std::vector<int> fields;
        u64 errors;
    } cases[] = {{all, 0}, {reversed, 0}, {thrice, 5}, {missing, 1}, {unknown, 1}};
    for (const Case& k : cases) {
        CheckHarness c;
        std::string text = decl + "fn f() {\n  let w = " + literal(k.fields) + "\n}\n";
        EXPECT_EQ(c.check_module(text), k.errors) << text;
    }
}

// Arguments take the parameter types; a literal beyond the parameters, or passed to an unknown
// name, falls back to i64. A wrong argument count still yields the declared return type for `add`,
// but <error> for the built-in `barrier`. The built-ins need no declaration. `__mmio_read32`
// accepts a `*mut u8`, unlike the atomics below, which look at the pointer's target.
TEST(SemaExpr, Calls) {
    const ExprCase cases[] = {
        {"", "", "add(1, 2)", "(call add 1:i32 2:i32):i32", 0},
        {"", "", "add(1)", "(call add 1:i32):i32", 1},
        {"", "", "add(1, 2, 3)", "(call add 1:i32 2:i32 3:i64):i32", 1},
        {"", "", "missing(1)", "(call missing 1:i64):<error>", 1},
        {"g: fn(u8) -> u16", "", "g(1)", "(call g 1:u8):u16", 0},
        {"", "", "nothing()", "(call nothing):()", 1},  // a void initialiser
        {"", "", "__thread_self()", "(call __thread_self):*mut u8", 0},
        {"p: *mut u32", "", "__mmio_read32(p)", "(call __mmio_read32 p:*mut u32):u32", 0},
        {"p: *mut u8", "", "__mmio_read32(p)", "(call __mmio_read32 p:*mut u8):u32", 0},
        {"", "", "__mmio_read32(1)", "(call __mmio_read32 1:<error>):<error>", 1},
        {"p: *mut u64", "", "__atomic_add(p, 1)", "(call __atomic_add p:*mut u64 1:u64):u64", 0},
        {"", "", "__gc_state(1, 2)", "(call __gc_state 1:i64 2:i64):*mut u8", 0},
        {"x: u32", "", "barrier(x)", "(call barrier x:u32):u32", 0},
        {"b: bool, x: u8, y: u8", "", "select(b, x, y)", "(call select b:bool x:u8 y:u8):u8", 0},
        {"b: bool, x: u8, y: u16", "", "select(b, x, y)", "(call select b:bool x:u8 y:u16):<error>", 1},
        {"", "", "barrier()", "(call barrier):<error>", 1},
    };
    for (const ExprCase& k : cases) run(k);
}

// The atomics read and write the 8 bytes at their pointer: its target must be
// an 8-byte integer, and a refused pointer ends the check.
TEST(SemaExpr, AtomicsTakeAPointerToAWord) {
    // The value operands are u64 whatever integer the pointer names. Eight bytes alone are not
    // enough: `*mut u64` and `[u64; 1]` have that size and are still refused as targets. After a
    // refusal the remaining literals are typed <error> without adding to the count.
    const ExprCase cases[] = {
        {"p: *mut i64", "", "__atomic_add(p, 1)", "(call __atomic_add p:*mut i64 1:u64):u64", 0},
        {"p: *mut usize", "", "__atomic_swap(p, 0, 1)", "(call __atomic_swap p:*mut usize 0:u64 1:u64):u64", 0},
        {"p: *mut u32", "", "__atomic_add(p, 1)", "(call __atomic_add p:*mut u32 1:<error>):<error>", 1},
        {"p: *mut u8", "", "__atomic_swap(p, 0, 1)", "(call __atomic_swap p:*mut u8 0:<error> 1:<error>):<error>", 1},
        {"p: *mut *mut u64", "", "__atomic_add(p, 1)", "(call __atomic_add p:*mut *mut u64 1:<error>):<error>", 1},
        {"p: *mut [u64; 1]", "", "__atomic_swap(p, 0, 1)",
         "(call __atomic_swap p:*mut [u64; 1] 0:<error> 1:<error>):<error>", 1},
        {"", "", "__atomic_add(&GM, 1)", "(call __atomic_add (& GM:u32):*mut u32 1:<error>):<error>", 1},
    };
    for (const ExprCase& k : cases) run(k);
}

}  // namespace
}  // namespace tesk::testing
