// Enums, match, error sets and error unions as the checker sees them, with
// the layouts the feature modules give their structs.
#include "sema_harness.h"

namespace tesk::testing {
namespace {

// Checks enums, matches, error unions, gc classes and generic closures by their error counts,
// resulting types and struct layouts. The enum, match and error tests fill the harness's tables
// and build statements by hand; the later ones mostly start from source text. Declarations come
// first, then the check, and types and layouts are read after it. Call arguments, payload types
// and subpatterns sit in shared growing lists and are referred to by a start and a count, so the
// start must be read before the first push and nothing else may be pushed in between.
u32 raw_call(CheckHarness& c, std::string_view callee, const std::vector<u32>& args) {
    u32 first = ast_list_len(&c.h.store);
    for (u32 a : args) ast_list_push(&c.h.store, a);
    return ast_add_expr(&c.h.store, expr_kind::kCall, c.sym(callee), first, static_cast<u32>(args.size()), 0);
}

// enum Color { Red, Rgb(u8, u8, u8), Gray(u16) }
void declare_color(CheckHarness& c) {
    u32 e = pattern_declare_enum(&c.h.pat, c.sym("Color"));
    // Red has no payload, so its start is just the current end of the list with a count of 0.
    pattern_add_variant(&c.h.pat, e, c.sym("Red"), pattern_payload_count(&c.h.pat), 0);
    // Read before the pushes, since it is the index of the first one. With an empty list Rgb gets
    // start 0 and count 3, and Gray then starts at 3 with count 1.
    u32 start = pattern_payload_count(&c.h.pat);
    for (int i = 0; i < 3; ++i) pattern_push_payload_type(&c.h.pat, c.ty("u8"));
    pattern_add_variant(&c.h.pat, e, c.sym("Rgb"), start, 3);
    start = pattern_payload_count(&c.h.pat);
    pattern_push_payload_type(&c.h.pat, c.ty("u16"));
    pattern_add_variant(&c.h.pat, e, c.sym("Gray"), start, 1);
}

// Prints a struct's size, alignment and fields as `name:type@offset`. Enums, error sets and error
// unions are found here too, as structs under their own names, for example "E!u64". The rows exist
// in the checker's type table, so call this after `c.check()`.
std::string layout(CheckHarness& c, std::string_view name) {
    const TypeTable* t = sema_types(c.sema.get());
    i64 st = tt_find_struct(t, c.sym(name));
    // The lookup result is signed because a negative value means that there is no such struct.
    if (st < 0) return "<none>";
    std::string out = "size=" + std::to_string(tt_struct_size(t, st)) + " align=" + std::to_string(tt_struct_align(t, st));
    u32 first = tt_struct_first_field(t, st);
    for (u32 j = 0; j < tt_struct_field_count(t, st); ++j) {
        out += ' ';
        out += c.h.in.text(tt_field_name(t, first + j));
        out += ':';
        out += c.type_text(tt_field_type(t, first + j));
        out += '@';
        out += std::to_string(tt_field_offset(t, first + j));
    }
    return out;
}

// A known variant with wrong arguments still has the type Color, so one mistake does not spread;
// an unknown variant or enum gives <error>.
TEST(SemaEnums, LayoutAndConstruction) {
    struct Case {
        const char* expr;
        const char* type;
        u64 errors;
    } cases[] = {
        {"Color::Red", "Color", 0},
        {"Color::Rgb(1, 2, 3)", "Color", 0},
        {"Color::Rgb(1, 2)", "Color", 1},
        {"Color::Gray(true)", "Color", 1},
        {"Color::Blue", "<error>", 1},
        {"Shade::Red", "<error>", 1},
    };
    for (const auto& k : cases) {
        CheckHarness c;
        declare_color(c);
        u32 let = c.let("v", "", k.expr);
        c.fn("f", {}, "", {let});
        EXPECT_EQ(c.check(), k.errors) << k.expr;
        EXPECT_EQ(c.type_text(sema_node_type(c.sema.get(), ast_stmt_c(&c.h.store, let))), k.type) << k.expr;
        // The payloads of different variants overlap behind the tag: Rgb's bytes lie at 4, 5 and
        // 6, and Gray's u16 at 4 again. Tag and longest payload end at 7, which rounds up to 8 for
        // the alignment of 4. Names hold the variant and payload index, so `__v2_0` is the first
        // value of Gray. The layout must hold for the refused rows as well.
        EXPECT_EQ(layout(c, "Color"),
                  "size=8 align=4 __tag:u32@0 __v1_0:u8@4 __v1_1:u8@5 __v1_2:u8@6 __v2_0:u16@4");
    }
}

TEST(SemaEnums, RefusedLayouts) {
    CheckHarness c;
    // enum T { A(T) }: a payload cycle; enum U { B(*U) } is fine.
    u32 t = pattern_declare_enum(&c.h.pat, c.sym("T"));
    u32 start = pattern_payload_count(&c.h.pat);
    // T holds itself by value, so its size would depend on itself. U below holds a pointer, whose
    // size is known without U's.
    pattern_push_payload_type(&c.h.pat, c.ty("T"));
    pattern_add_variant(&c.h.pat, t, c.sym("A"), start, 1);
    u32 u = pattern_declare_enum(&c.h.pat, c.sym("U"));
    start = pattern_payload_count(&c.h.pat);
    pattern_push_payload_type(&c.h.pat, c.ty("*U"));
    pattern_add_variant(&c.h.pat, u, c.sym("B"), start, 1);
    // Uses U by value inside nested arrays and through a pointer.
    c.struct_("Holder", {{"e", "[[U; 2]; 3]"}, {"p", "*U"}});
    EXPECT_EQ(c.check(), 2u);
    // The pointer needs alignment 8, so it moves from offset 4 to 8 and the size becomes 16.
    EXPECT_EQ(layout(c, "U"), "size=16 align=8 __tag:u32@0 __v0_0:*U@8");
    // A refused enum keeps a row, with no fields, size 0 and alignment 1, so later lookups still
    // find it.
    EXPECT_EQ(layout(c, "T"), "size=0 align=1");
}

// A match over `scrutinee` with the given arms (pattern rows), each arm's
// body holding `let seen = <body expr>`.
u32 match_stmt(CheckHarness& c, std::string_view scrutinee, const std::vector<std::pair<u32, std::string>>& arms) {
    u32 m = pattern_new_match(&c.h.pat, c.ex(scrutinee));
    // Arms are added in the given order, which matters: an arm after a wildcard is an error.
    for (const auto& [pat, body] : arms) {
        std::vector<u32> stmts;
        // The `let` makes the checker type the body expression, so a name bound by the pattern
        // must be in scope there. An empty body gives an empty block.
        if (!body.empty()) stmts.push_back(c.let("seen", "", body));
        pattern_add_arm(&c.h.pat, m, pat, c.block(stmts));
    }
    // The statement refers to its match through the callee's name alone, which ends in the index
    // of the match; the call has no arguments.
    return c.stmt(stmt_kind::kExprStmt, raw_call(c, "__match#" + std::to_string(m), {}));
}

// The use of `a` and `b` depends on the kind: a variant takes enum name (or kNoId) and variant
// name, a binding its name in `a`, a bool 1 or 0 in `a`. An integer is passed in `lo`, a range in
// `lo` and `hi`. Nested patterns are arguments and so are finished before this body runs; their
// own subpatterns are already in the list when `first` is read, which keeps this pattern's entries
// together.
u32 pat(CheckHarness& c, u32 kind, u32 a = kNoId, u32 b = kNoId, i64 lo = 0, i64 hi = 0,
        const std::vector<u32>& subs = {}) {
    u32 first = pattern_subpattern_count(&c.h.pat);
    for (u32 sp : subs) pattern_push_subpattern(&c.h.pat, sp);
    return pattern_new_pattern(&c.h.pat, kind, a, b, lo, hi, first, static_cast<u32>(subs.size()));
}

TEST(SemaMatch, Rules) {
    using Build = u32 (*)(CheckHarness&);
    struct Case {
        const char* name;
        Build build;
        u64 errors;
    } cases[] = {
        {"all variants", [](CheckHarness& c) {
             // Mixes variants with and without the enum's name, and uses the payload binding r in
             // the arm's body.
             return match_stmt(c, "col", {{pat(c, kPatVariant, kNoId, c.sym("Red")), ""},
                                          {pat(c, kPatVariant, kNoId, c.sym("Rgb"), 0, 0,
                                               {pat(c, kPatBinding, c.sym("r")), pat(c, kPatWildcard), pat(c, kPatWildcard)}), "r + 1"},
                                          {pat(c, kPatVariant, c.sym("Color"), c.sym("Gray"), 0, 0, {pat(c, kPatWildcard)}), ""}}); }, 0},
        {"missing variants", [](CheckHarness& c) {
             // One error per uncovered variant: Rgb and Gray.
             return match_stmt(c, "col", {{pat(c, kPatVariant, kNoId, c.sym("Red")), ""}}); }, 2},
        {"refutable payload", [](CheckHarness& c) {
             // Gray(3) matches one payload value, so Gray counts as uncovered although it has an
             // arm.
             return match_stmt(c, "col", {{pat(c, kPatVariant, kNoId, c.sym("Gray"), 0, 0, {pat(c, kPatInt, kNoId, kNoId, 3)}), ""},
                                          {pat(c, kPatVariant, kNoId, c.sym("Red")), ""},
                                          {pat(c, kPatVariant, kNoId, c.sym("Rgb"), 0, 0, {pat(c, kPatWildcard), pat(c, kPatWildcard), pat(c, kPatWildcard)}), ""}}); }, 1},
        {"repeated arms, two variants missing", [](CheckHarness& c) {
             // The count stays at 2 for Rgb and Gray; repeating Red adds nothing.
             return match_stmt(c, "col", {{pat(c, kPatVariant, kNoId, c.sym("Red")), ""},
                                          {pat(c, kPatVariant, kNoId, c.sym("Red")), ""}}); }, 2},
        {"a refutable arm, then the same variant irrefutable", [](CheckHarness& c) {
             // The later Gray(_) covers what Gray(3) left open, so the refutable arm before it is
             // accepted.
             return match_stmt(c, "col", {{pat(c, kPatVariant, kNoId, c.sym("Gray"), 0, 0, {pat(c, kPatInt, kNoId, kNoId, 3)}), ""},
                                          {pat(c, kPatVariant, kNoId, c.sym("Rgb"), 0, 0, {pat(c, kPatWildcard), pat(c, kPatWildcard), pat(c, kPatWildcard)}), ""},
                                          {pat(c, kPatVariant, kNoId, c.sym("Gray"), 0, 0, {pat(c, kPatWildcard)}), ""},
                                          {pat(c, kPatVariant, kNoId, c.sym("Red")), ""}}); }, 0},
        {"bool exhaustive", [](CheckHarness& c) {
             // The two values cover bool without a wildcard.
             return match_stmt(c, "b", {{pat(c, kPatBool, 1), ""}, {pat(c, kPatBool, 0), ""}}); }, 0},
        {"u8 without wildcard", [](CheckHarness& c) {
             return match_stmt(c, "x", {{pat(c, kPatInt, kNoId, kNoId, 1), ""}}); }, 1},
        {"wildcard then arm", [](CheckHarness& c) {
             return match_stmt(c, "x", {{pat(c, kPatWildcard), ""}, {pat(c, kPatInt, kNoId, kNoId, 1), ""}}); }, 1},
        {"300 against u8", [](CheckHarness& c) {
             // An integer pattern must fit the scrutinee's type. Unlike a literal in an
             // expression, 300 is refused for u8 and not wrapped.
             return match_stmt(c, "x", {{pat(c, kPatInt, kNoId, kNoId, 300), ""}, {pat(c, kPatWildcard), ""}}); }, 1},
        {"range 0..=255", [](CheckHarness& c) {
             // A wildcard after a range that already spans u8 is accepted, while an arm after a
             // wildcard is not.
             return match_stmt(c, "x", {{pat(c, kPatRange, 1, kNoId, 0, 255), ""}, {pat(c, kPatWildcard), ""}}); }, 0},
        {"binding visible in its arm", [](CheckHarness& c) {
             // A binding matches everything, so it makes the match exhaustive on its own.
             return match_stmt(c, "x", {{pat(c, kPatBinding, c.sym("n")), "n + 1"}}); }, 0},
        {"plain struct", [](CheckHarness& c) {
             return match_stmt(c, "s", {{pat(c, kPatWildcard), ""}}); }, 1},
        {"wrong enum at top", [](CheckHarness& c) {
             // The wildcard arm covers the match, which leaves the foreign enum name as the one
             // error.
             return match_stmt(c, "col", {{pat(c, kPatVariant, c.sym("Other"), c.sym("Z")), ""}, {pat(c, kPatWildcard), ""}}); }, 1},
    };
    for (const auto& k : cases) {
        CheckHarness c;
        declare_color(c);
        c.struct_("S", {{"v", "u8"}});
        // Builds into this case's own harness, after Color and S are declared; `f` then supplies a
        // scrutinee of every kind the rows name.
        u32 st = k.build(c);
        c.fn("f", {{"col", "Color"}, {"b", "bool"}, {"x", "u8"}, {"s", "S"}}, "", {st});
        EXPECT_EQ(c.check(), k.errors) << k.name;
    }
}

// `try` hands the error on, so the enclosing function must return a union over the same error set:
// a plain i32 and F!i32 are both refused. `catch` supplies a fallback instead and works in a
// function without a return type. Its result keeps the union's value type, i32, even when the
// fallback is a bool and counts an error.
TEST(SemaErrors, UnionsTryCatchAndConversions) {
    struct Case {
        const char* name;
        const char* ret;
        const char* expr;   // as `let v = EXPR` unless a return
        bool is_return;
        const char* type;
        u64 errors;
        u32 conv;  // conversion kind recorded for the value (returns)
    } cases[] = {
        {"try ok", "E!i32", "try get()", false, "i32", 0, 0},
        {"try in plain fn", "i32", "try get()", false, "i32", 1, 0},
        {"try other set", "F!i32", "try get()", false, "i32", 1, 0},
        {"try non-union", "E!i32", "try 5", false, "<error>", 1, 0},
        {"catch", "", "get() catch |e| 0", false, "i32", 0, 0},
        {"catch bad value", "", "get() catch |e| true", false, "i32", 1, 0},
        {"return value", "E!i32", "7", true, "i32", 0, 1},
        {"return error", "E!i32", "E::NotFound", true, "E", 0, 2},
        {"return other error", "E!i32", "F::Other", true, "F", 1, 2},
        {"error with args", "", "E::NotFound(1)", false, "E", 1, 0},
        {"no member", "", "E::Missing", false, "<error>", 1, 0},
    };
    for (const auto& k : cases) {
        CheckHarness c;
        u32 e = err_declare_set(&c.h.err, c.sym("E"));
        err_add_member(&c.h.err, e, c.sym("NotFound"));
        u32 f = err_declare_set(&c.h.err, c.sym("F"));
        err_add_member(&c.h.err, f, c.sym("Other"));
        c.fn("get", {}, "E!i32", {c.ret("1")});
        u32 st = k.is_return ? c.ret(k.expr) : c.let("v", "", k.expr);
        // A return keeps its value in slot a, a `let` its initialiser in slot c.
        u32 root = k.is_return ? ast_stmt_a(&c.h.store, st) : ast_stmt_c(&c.h.store, st);
        std::vector<u32> body = {st};
        // Gives a `let` row in a function returning a union a final `return 1`. That value is
        // converted as well, but the conversion checked below is read from `root` and is not
        // affected.
        if (std::string_view(k.ret).find('!') != std::string_view::npos && !k.is_return) body.push_back(c.ret("1"));
        c.fn("f", {}, k.ret, body);
        EXPECT_EQ(c.check(), k.errors) << k.name;
        EXPECT_EQ(c.type_text(sema_node_type(c.sema.get(), root)), k.type) << k.name;
        // The rows show 0 for no conversion, 1 for a plain value returned as a union and 2 for an
        // error returned as one. The 2 is recorded even when the error belongs to another set and
        // is refused.
        EXPECT_EQ(err_coercion_kind(&c.h.err, root), k.conv) << k.name;
    }
}

TEST(SemaErrors, DiscardedUnionAndLayouts) {
    CheckHarness c;
    u32 e = err_declare_set(&c.h.err, c.sym("E"));
    err_add_member(&c.h.err, e, c.sym("A"));
    c.fn("get", {}, "E!u64", {c.ret("1")});
    // The bare call drops its union and counts the one error; binding the same result to `ok`
    // counts none.
    c.fn("f", {}, "", {c.expr_stmt("get()"), c.let("ok", "", "get()")});
    EXPECT_EQ(c.check(), 1u);
    EXPECT_EQ(layout(c, "E"), "size=4 align=4 __err:u32@0");
    // The u64 value needs alignment 8, so 4 bytes of padding follow the error code and the size is
    // 16.
    EXPECT_EQ(layout(c, "E!u64"), "size=16 align=8 __err:u32@0 __val:u64@8");
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

// gc classes C0 extends C1 ... C<n-1> extends C<n>, declared before their bases.
std::string gc_chain(int n) {
    // Gives n + 1 classes. Each base comes after the class that extends it, so the checker has to
    // resolve bases independently of declaration order.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "gc class C" + std::to_string(i) + " extends C" + std::to_string(i + 1) + " { f" +
             std::to_string(i) + ": i32 }\n";
    return s + "gc class C" + std::to_string(n) + " { }\n";
}

TEST(SemaGc, LongBaseChains) {
    CheckHarness ok;
    EXPECT_EQ(ok.check_module(gc_chain(1000)), 0u);
    CheckHarness refused;  // past the longest base chain
    // Asks for at least one error, not a fixed number. Together with the accepted 1000 this places
    // the limit between the two lengths.
    EXPECT_GT(refused.check_module(gc_chain(3000)), 0u);
}

// Field names are unique within a class and its bases, among many fields.
TEST(SemaGc, ManyFieldsAndRepeatedBaseFields) {
    std::string fields;
    for (int i = 0; i < 3000; ++i) fields += (i ? ", f" : "f") + std::to_string(i) + ": i32";
    const std::string base = "gc class A { " + fields + " }\n";
    CheckHarness ok;
    // C may reuse f0 because it does not extend A; uniqueness runs along a base chain, not across
    // the module.
    EXPECT_EQ(ok.check_module(base + "gc class B extends A { g: i32 }\ngc class C { f0: i32 }\n"), 0u);
    CheckHarness repeated;
    // f2999 is the last field of A, so finding the clash takes a lookup over the full set of
    // inherited fields.
    EXPECT_GT(repeated.check_module(base + "gc class B extends A { g: i32, f2999: i32 }\n"), 0u);
    // Works on the table directly, with plain numbers as symbols. Field 7 is accepted once in each
    // of the two classes, and the second 7 in d returns false.
    GcInfo g;
    u32 c = gc_declare_class(&g, 1), d = gc_declare_class(&g, 2);
    EXPECT_TRUE(gc_add_field(&g, c, 7, 0));
    EXPECT_TRUE(gc_add_field(&g, d, 7, 0));
    EXPECT_FALSE(gc_add_field(&g, d, 7, 0));
}

// A closure in a generic body is lifted once for the template (its types
// name T) and once per instance: the checker accepts the program and types
// only the instances' copies; the template's copy keeps an empty signature.
TEST(SemaGenerics, ClosuresInTemplates) {
    struct Case {
        std::string_view main;
        std::string_view sigs;
    };
    const Case cases[] = {
        {"fn main() -> i32 { return g[i32](1) + g[u8](2) as i32; }\n",
         "__closure#0() -> (); __closure#N(i32, *mut u8) -> i32; g__i32(i32) -> i32; "
         "__closure#N(u8, *mut u8) -> u8; g__u8(u8) -> u8; "},
        {"fn main() { }\n", "__closure#0() -> (); "},  // never instantiated
    };
    for (const Case& k : cases) {
        CheckHarness c;
        c.h.module(std::string("fn g[T: Int](x: T) -> T {\n"
                               "  let f: fn(T) -> T = fn(y: T) -> T { let z: *T = &y; return *z + *z; };\n"
                               "  return f(x);\n}\n") +
                   std::string(k.main));
        // An assertion ends the test here, because instantiating a module with parse errors would
        // make the later results meaningless.
        ASSERT_EQ(c.h.errors(), 0u) << k.main;
        // Must run between parsing and checking: it creates the instances `g__i32` and `g__u8` and
        // their closures, which the check then types and the loop below lists.
        mono_instantiate_all(&c.h.mono);
        ASSERT_EQ(mono_error_count(&c.h.mono), 0u) << k.main;
        EXPECT_EQ(c.check(), 0u) << k.main;
        const TypeTable* t = sema_types(c.sema.get());
        std::string sigs;
        // The same index f names a function in the tree and its signature in the type table, so
        // the text follows the order of the tree.
        for (u64 f = 0; f < ast_func_count(&c.h.store); ++f) {
            std::string name(c.h.in.text(ast_func_name(&c.h.store, f)));
            if (name == "main") continue;
            // The template's closure is function 0 and keeps its name. The numbers of the
            // instances' closures are replaced by N, so the expected text does not depend on how
            // they are numbered.
            if (f > 0 && name.starts_with("__closure#")) name = "__closure#N";
            sigs += name + "(";
            for (u32 j = 0; j < tt_decl_param_count(t, f); ++j)
                sigs += (j > 0 ? ", " : "") + c.type_text(tt_decl_param(t, f, j));
            sigs += ") -> " + c.type_text(tt_decl_ret(t, f)) + "; ";
        }
        EXPECT_EQ(sigs, k.sigs) << k.main;
    }
}

}  // namespace
}  // namespace tesk::testing
