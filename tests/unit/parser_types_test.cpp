// Type syntax and generic parameter lists.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

struct TypeCase {
    const char* src;
    const char* want;
    u64 errors;
    bool unsupported;
};

// Each row gets its own harness, so errors, the unsupported flag and declared instances of one row
// cannot reach the next.
void run_type_cases(const std::vector<TypeCase>& cases, Contexts c = {}, bool inferred = false) {
    for (const TypeCase& k : cases) {
        ParseHarness h;
        // The structs have to be declared before the type is read, since brackets after an
        // undeclared name are refused as unsupported. `Foo` is left out here, which is what the
        // `Foo[i32]` row relies on.
        h.declare_generics("struct Pair[A, B] {} struct Box[T] {}");
        EXPECT_EQ(h.type(k.src, c, inferred), k.want) << k.src;
        EXPECT_EQ(h.errors(), k.errors) << k.src;
        EXPECT_EQ(h.unsupported(), k.unsupported) << k.src;
    }
}

// The printed form is canonical: `0x10` comes back as 16 and the trailing comma of `fn(i32,)` is
// gone. A generic instance turns into one flat name, so `Pair[i32, *u8]` becomes
// `Pair__i32_ptr_u8`. The container forms drop their arguments: `GcVec[i32]` and `GcVec[*u8]`
// print alike.
TEST(ParserTypes, EveryForm) {
    run_type_cases({
        {"i32", "i32", 0, false},
        {"*u8", "*u8", 0, false},
        {"*mut *u8", "*mut *u8", 0, false},
        {"[u8; 0x10]", "[u8; 16]", 0, false},
        {"[[i64; 2]; 3]", "[[i64; 2]; 3]", 0, false},
        {"fn()", "fn()", 0, false},
        {"fn(i32,)", "fn(i32)", 0, false},
        {"fn(i32, *u8) -> bool", "fn(i32, *u8) -> bool", 0, false},
        {"fn(fn(u8) -> u8) -> fn()", "fn(fn(u8) -> u8) -> fn()", 0, false},
        {"Gc[Node]", "__gc#p:Node", 0, false},
        {"GcWeak[Node]", "__gc#w:Node", 0, false},
        {"GcVec[i32]", "__gc#p:GcVec", 0, false},
        {"GcVec[*u8]", "__gc#p:GcVec", 0, false},
        {"GcMap[str, Gc[Node]]", "__gc#p:GcMap", 0, false},
        {"dyn Show", "\"dyn Show\"", 0, false},
        {"*dyn Show", "*\"dyn Show\"", 0, false},
        {"Pair[i32, *u8]", "Pair__i32_ptr_u8", 0, false},
        {"Box[Box[i32]]", "Box__Box__i32", 0, false},
        {"Box[[u8; 4]]", "Box__arr4_u8", 0, false},
        {"Box[fn(u8)]", "Box__fn1_u8_to_void", 0, false},
    });
}

// One mistake gives exactly one error, with no follow-up reports. A wrong number of arguments for
// `GcVec` or `GcMap` still yields the container type, whereas empty brackets yield none.
TEST(ParserTypes, Refusals) {
    run_type_cases({
        {"GcVec[i32, i32]", "__gc#p:GcVec", 1, false},
        {"GcMap[i32]", "__gc#p:GcMap", 1, false},
        {"GcMap[i32, i32, i32]", "__gc#p:GcMap", 1, false},
        {"GcVec[]", "<none>", 1, false},
        {"Gc[*u8]", "<none>", 1, false},
        {"Foo[i32]", "<none>", 1, true},
        {"Box[]", "<none>", 1, false},
        {"[u8; n]", "<none>", 1, false},
        {"[u8 4]", "<none>", 1, false},
        {"fn(i32", "<none>", 1, false},
        {"fn(i32) ->", "<none>", 1, false},
        {")", "<none>", 1, false},
        // The all-ones length is the marker of an inferred length; written
        // out it is refused.
        {"[u8; 18446744073709551615]", "<none>", 1, false},
        {"[u8; 0xFFFFFFFFFFFFFFFF]", "<none>", 1, false},
        {"[u8; 18446744073709551614]", "[u8; 18446744073709551614]", 0, false},
    });
    // Without a gc context the gc forms are generic-looking instances of
    // unknown structs: unsupported.
    Contexts no_gc;
    no_gc.gc = false;
    run_type_cases({{"Gc[Node]", "<none>", 1, true}, {"GcVec[u8]", "<none>", 1, true}}, no_gc);
    // Without generics even a declared generic struct is unsupported.
    Contexts no_generics;
    no_generics.generics = false;
    run_type_cases({{"Box[i32]", "<none>", 1, true}}, no_generics);
}

// With no name behind it, `dyn` is read as an ordinary type name. It is therefore qualified like
// one: as a top-level name of module m it becomes `m__dyn`.
TEST(ParserTypes, DynAloneIsAName) {
    run_type_cases({{"dyn", "dyn", 0, false}});
    ParseHarness h;
    h.load("dyn");
    parser_add_module_name(h.p.get(), h.sym("dyn"));
    h.p->module_name = h.sym("m");
    EXPECT_EQ(h.printer().type(parse_type(h.p.get())), "m__dyn");
}

// The permission covers the outermost array's own length and is withdrawn for everything inside it
// or around it. `[[u8; 2]; _]` passes because the `_` belongs to the outer array; `[[u8; _]; 2]`
// fails because it sits in the element type.
TEST(ParserTypes, InferredLengthOnlyOnTheOutermostArray) {
    // The flag off: `_` is refused everywhere.
    run_type_cases({{"[u8; _]", "<none>", 1, false}});
    // With the flag (the declared type of `let` / `var`).
    run_type_cases(
        {
            {"[u8; _]", "[u8; _]", 0, false},
            {"[[u8; 2]; _]", "[[u8; 2]; _]", 0, false},
            {"[[u8; _]; 2]", "<none>", 1, false},
            {"[[u8; _]; _]", "<none>", 1, false},
            {"*[u8; _]", "<none>", 1, false},
            {"fn([u8; _])", "<none>", 1, false},
            {"Box[[u8; _]]", "<none>", 1, false},
            {"E![u8; _]", "<none>", 1, false},
        },
        {}, true);
    ParseHarness h;
    h.load("[u8; _]");
    u32 t = parse_type_snippet(h.p.get(), true);
    EXPECT_EQ(ast_type_b(&h.store, t), kInferredLength);
    // The flag is restored once the type is read.
    EXPECT_EQ(h.p->inferred_length_allowed, 0u);
    // The length lives in the b field of the type node, so an inferred length is filled in by
    // overwriting the marker in place; the same node then prints as `[u8; 3]`.
    ast_set_type_b(&h.store, t, 3);
    EXPECT_EQ(h.printer().type(t), "[u8; 3]");
}

// Equal unions are not merged. The two `E!i32` take rows 0 and 1 and `Io!*u8` takes row 2, in
// source order, and each row keeps its own set name and value type.
TEST(ParserTypes, ErrorUnionsDeclareOnePerOccurrence) {
    ParseHarness h;
    h.load("fn(E!i32, E!i32) -> Io!*u8");
    u32 t = parse_type_snippet(h.p.get(), false);
    EXPECT_EQ(h.printer().type(t), "fn(__eu#0, __eu#1) -> __eu#2");
    ASSERT_EQ(err_union_decl_count(&h.err), 3u);
    EXPECT_EQ(h.in.text(err_union_decl_set_name(&h.err, 0)), "E");
    EXPECT_EQ(h.in.text(err_union_decl_set_name(&h.err, 2)), "Io");
    EXPECT_EQ(h.printer().type(err_union_decl_value_type(&h.err, 0)), "i32");
    EXPECT_EQ(h.printer().type(err_union_decl_value_type(&h.err, 2)), "*u8");
    // The inner call reads the return type from the fn node, the outer one reads that type's name,
    // `__eu#2`. The declaration index is recovered from the name alone.
    EXPECT_EQ(err_union_index_of_name(&h.in, ast_type_a(&h.store, ast_type_a(&h.store, t))), 2);

    // Without the errors context the `!` is left over.
    ParseHarness plain;
    Contexts c;
    c.errors = false;
    plain.load("E!i32", c);
    // parse_type stops behind the name and consumes nothing more, so the `!` is the next token the
    // caller sees.
    EXPECT_EQ(plain.printer().type(parse_type(plain.p.get())), "E");
    EXPECT_EQ(plain.next_kind(), tok::kBang);
}

// `Point` is both a top-level name of geo and a local here, and the top-level meaning wins.
// Expressions differ: there a local in scope hides the module's name.
TEST(ParserTypes, NamesResolveWithoutLocals) {
    ParseHarness h;
    h.load("Point", {}, "geo");
    parser_add_module_name(h.p.get(), h.sym("Point"));
    parser_declare_local(h.p.get(), h.sym("Point"));
    EXPECT_EQ(h.printer().type(parse_type(h.p.get())), "geo__Point");

    ParseHarness q;
    q.load("io.File");
    parser_add_imported(q.p.get(), q.sym("io"));
    EXPECT_EQ(q.printer().type(parse_type(q.p.get())), "io__File");
    EXPECT_TRUE(parser_at_end(q.p.get()));
}

// The return value and the error count must agree. A failing list keeps the parameters read before
// the mistake: `[T, T]` leaves one row, `[1]` leaves none. An unknown bound such as `Nowhere` is
// accepted at this stage.
TEST(ParserTypes, GenericParams) {
    struct GpCase {
        const char* src;
        bool ok;
        u32 params;
        const char* after;  // the name of the first parameter, "" for none
    };
    const GpCase cases[] = {
        {"[T]", true, 1, "T"},
        {"[T, U: Int + Scalar, V: Show + Debug,]", true, 3, "T"},
        {"[T: Nowhere]", true, 1, "T"},
        {"[T, T]", false, 1, "T"},
        {"[T: Int + Int]", false, 1, "T"},
        {"[T: Show + Show]", false, 1, "T"},
        {"[]", false, 0, ""},
        {"[T: ]", false, 1, "T"},
        {"[1]", false, 0, ""},
    };
    for (const GpCase& k : cases) {
        ParseHarness h;
        h.load(k.src);
        EXPECT_EQ(parse_generic_params(h.p.get()), k.ok) << k.src;
        EXPECT_EQ(h.errors() == 0, k.ok) << k.src;
        EXPECT_EQ(mono_param_count(&h.mono), k.params) << k.src;
        // The start is the row count before the list, so the first list of a fresh harness begins
        // at 0, also when it fails.
        EXPECT_EQ(h.p->generic_param_start, 0u) << k.src;
        if (k.params > 0) {
            EXPECT_EQ(h.in.text(h.mono.param_name.get(0)), k.after) << k.src;
        }
    }
    // Bound rows of one parameter.
    ParseHarness h;
    // Bounds of all parameters share one table. A parameter owns a run in it, given by its first
    // row and its count, so B's two bounds are at first and first + 1, in source order.
    h.load("[A, B: Int + Show]");
    ASSERT_TRUE(parse_generic_params(h.p.get()));
    EXPECT_EQ(h.mono.param_bound_count.get(0), 0u);
    EXPECT_EQ(h.mono.param_bound_count.get(1), 2u);
    EXPECT_EQ(h.mono.bound_kind.get(h.mono.param_first_bound.get(1)), kBoundInt);
    EXPECT_EQ(h.mono.bound_kind.get(h.mono.param_first_bound.get(1) + 1), kBoundIface);
    // A second list is checked from its own start.
    ParseHarness two;
    // Parameter rows pile up from list to list. The second `T` lands in row 1 and is compared only
    // with rows from generic_param_start, now 1, so it is no duplicate of row 0.
    two.load("[T] [T]");
    EXPECT_TRUE(parse_generic_params(two.p.get()));
    EXPECT_TRUE(parse_generic_params(two.p.get()));
    EXPECT_EQ(two.p->generic_param_start, 1u);
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

// Text views into the pool do not outlive such a move. The container's name must still come out
// right after its arguments are read.
TEST(ParserTypes, GcTypeNameSurvivesInternerGrowth) {
    // Interning "__gc#p:" + a long class name inside the argument moves the
    // interner's pool while `GcVec` is being read.
    std::string cls(20000, 'N');
    ParseHarness h;
    EXPECT_EQ(h.type("GcVec[Gc[" + cls + "]]"), "__gc#p:GcVec");
    EXPECT_EQ(h.errors(), 0u);
    ParseHarness m;
    // Here the long name is the first of two arguments, so reading has to go on past the growth to
    // `i32` and the count check.
    EXPECT_EQ(m.type("GcMap[GcWeak[" + cls + "], i32]"), "__gc#p:GcMap");
    EXPECT_EQ(m.errors(), 0u);
}

}  // namespace
}  // namespace tesk::testing
