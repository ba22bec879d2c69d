// Instantiation of generics: whole modules are parsed, the instances are
// made, and the functions and structs appended after the parsed ones are
// printed in their order of creation.
#include <gtest/gtest.h>

#include <string>

#include "features/iface.h"
#include "features/mono.h"
#include "parse_harness.h"

namespace tesk {
namespace {

using testing::ParseHarness;

// Modules are parsed into one store, the requested generic instances are cloned into the same
// tables, and the new rows are printed or walked and compared with what the template should give.
// Instances are appended behind the parsed rows, so the table sizes taken between parsing and
// instantiation separate the two groups. Most tests go through run and then read the created rows;
// others fill the request or binding tables by hand, or use a harness of their own per case so
// that counts start afresh. The tests at the end use very large templates to pin down row order
// and the limit on nesting.
class MonoInst : public ::testing::Test {
protected:
    ParseHarness h;
    u64 funcs_before = 0;
    u64 structs_before = 0;

    // Parses the module, records the table sizes, instantiates.
    void run(std::string_view text) {
        h.module(text);
        ASSERT_EQ(h.errors(), 0u) << text;
        // The sizes have to be read after parsing and before instantiation: rows from these
        // numbers on are the created ones, and the printing helpers start there.
        funcs_before = ast_func_count(&h.store);
        structs_before = ast_struct_count(&h.store);
        mono_instantiate_all(&h.mono);
    }

    std::string struct_text(u64 row) const {
        const AstStore* s = &h.store;
        auto pr = h.printer();
        std::string o = "struct " + pr.name(ast_struct_name(s, row)) + " {";
        // A struct's fields lie in one run of rows, so the first row and the count are enough to
        // reach them. A struct without fields prints as "struct X { }".
        u32 first = ast_struct_fields_first(s, row);
        for (u32 i = 0; i < ast_struct_field_count(s, row); ++i)
            o += std::string(i > 0 ? ", " : " ") + pr.name(ast_field_name(s, first + i)) + ": " +
                 pr.type(ast_field_type(s, first + i));
        return o + " }";
    }

    // The created structs, then the created functions, one per line.
    std::string created() const {
        // Structs and functions live in separate tables, so this text shows the order within each
        // table but not how the creation of structs and functions interleaved.
        std::string o;
        for (u64 i = structs_before; i < ast_struct_count(&h.store); ++i) o += struct_text(i) + "\n";
        for (u64 i = funcs_before; i < ast_func_count(&h.store); ++i) o += h.printer().func(i) + "\n";
        return o;
    }

    // Gives only the names, marked "s:" or "f:", and leaves a space after each one, so expected
    // texts end in a space as well.
    std::string created_names() const {
        std::string o;
        for (u64 i = structs_before; i < ast_struct_count(&h.store); ++i)
            o += "s:" + h.printer().name(ast_struct_name(&h.store, i)) + " ";
        for (u64 i = funcs_before; i < ast_func_count(&h.store); ++i)
            o += "f:" + h.printer().name(ast_func_name(&h.store, i)) + " ";
        return o;
    }

    u64 errors() const { return mono_error_count(&h.mono); }
};

TEST_F(MonoInst, InstanceOfInstanceIsFoundByCloning) {
    // The parsed code outside generics asks only for first[i64]. Box[i64] turns up while the body
    // of first is cloned with T = i64, which makes two created rows from one written request.
    run("struct Box[T] { v: T }\n"
        "fn first[T](p: *T) -> T { let b: Box[T] = Box[T] { v: *p }; return b.v; }\n"
        "fn main() -> i64 { let x: i64 = 3; return first[i64](&x); }\n");
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created(),
              "struct Box__i64 { v: i64 }\n"
              "fn first__i64(p: *i64) -> i64 {(let b Box__i64 (struct Box__i64 (v (* p)))); "
              "(return (. b v))}\n");
    EXPECT_EQ(mono_created_count(&h.mono), 2u);
    // The inside-a-generic row Box__T is never created.
    EXPECT_EQ(created_names().find("Box__T"), std::string::npos);
}

TEST_F(MonoInst, DepthFirstOrderAndSharedInstances) {
    run("fn leaf[T](x: T) -> T { return x; }\n"
        "fn mid[T](x: T) -> T { return leaf[T](x); }\n"
        "fn a() -> i32 { return mid[i32](1) + leaf[i32](2) + mid[u8](3) as i32; }\n"
        "fn b() -> i32 { return mid[i32](4); }\n");
    EXPECT_EQ(errors(), 0u);
    // mid__i32 first; its clone pushes leaf__i32, made before mid__u8.
    EXPECT_EQ(created_names(), "f:mid__i32 f:leaf__i32 f:mid__u8 f:leaf__u8 ");
    // The five are mid__i32, leaf__i32, mid__u8, leaf__u8 and leaf__T. The second request for
    // mid[i32], from b, finds the existing record and adds nothing.
    EXPECT_EQ(mono_instance_count(&h.mono), 5u);  // leaf__T inside mid counts too
}

// Without the lookup indices (when they could not grow) the columns are
// scanned and the result is the same.
TEST_F(MonoInst, ColumnScansGiveTheSameInstances) {
    // The flag is set before the module is parsed, so lookups made for requests during parsing go
    // without the indices too, not just those made while cloning.
    h.mono.index_incomplete = 1;
    run("struct Box[T] { v: T }\nfn leaf[T](x: T) -> Box[T] { return Box[T] { v: x }; }\n"
        "fn mid[T](x: T) -> T { return leaf[T](x).v; }\n"
        "fn a() -> i32 { return mid[i32](1) + leaf[i32](2).v + mid[u8](3) as i32; }\n");
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created_names(), "s:Box__i32 s:Box__u8 f:mid__i32 f:leaf__i32 f:mid__u8 f:leaf__u8 ");
}

TEST_F(MonoInst, BoundsDecideByTheWrittenType) {
    struct Case {
        const char* bound;
        const char* arg;
        bool ok;
    };
    // Bounds joined with "+" must all hold: bool satisfies Scalar but not Int, so "Int + Scalar"
    // refuses it, while u64 satisfies both.
    const Case cases[] = {
        {"Int", "i32", true},        {"Int", "usize", true},     {"Int", "int", true},
        {"Int", "bool", false},      {"Int", "*u8", false},      {"Int", "f64", false},
        {"Scalar", "bool", true},    {"Scalar", "*u8", true},    {"Scalar", "fn(i32)", true},
        {"Scalar", "f32", false},    {"Scalar", "[u8; 4]", false}, {"Scalar", "P", false},
        {"Any", "[u8; 4]", true},    {"Any", "P", true},         {"Int + Scalar", "u64", true},
        {"Int + Scalar", "bool", false},
    };
    for (const Case& c : cases) {
        ParseHarness local;
        // The call's argument stays `0 as *u8` whatever T is. Instantiation does not compare
        // argument types with parameters, so the bound alone decides the result.
        std::string text = std::string("struct P { x: i32 }\nfn g[T: ") + c.bound +
                           "](x: *T) { }\nfn main() { g[" + c.arg + "](0 as *u8); }\n";
        local.module(text);
        ASSERT_EQ(local.errors(), 0u) << text;
        u64 before = ast_func_count(&local.store);
        mono_instantiate_all(&local.mono);
        EXPECT_EQ(mono_error_count(&local.mono), c.ok ? 0u : 1u) << c.bound << " " << c.arg;
        // A refused bound leaves no function row behind; an accepted one adds exactly one, since
        // the body of g is empty and requests nothing more.
        EXPECT_EQ(ast_func_count(&local.store) - before, c.ok ? 1u : 0u) << c.bound << " " << c.arg;
    }
}

TEST_F(MonoInst, FailedInstancesCountOneErrorEach) {
    run("fn max[T: Int](a: T, b: T) -> T { return a; }\n"
        "fn pair[T, U](a: T, b: U) { }\n"
        "fn main() { max[i32](1, 2); max[f64](1.0, 2.0); pair[i32](1, 2); }\n");
    // max[f64] fails the bound Int, and pair[i32] gives one type argument where two are needed.
    // Neither stops max[i32] from being created.
    EXPECT_EQ(errors(), 2u);
    EXPECT_EQ(created_names(), "f:max__i32 ");
}

TEST_F(MonoInst, MissingTemplateIsAnError) {
    // No module is parsed here, so neither name has a template. The requests are entered directly,
    // one with each value of the last flag, and each counts one error without creating a row.
    VecU32 args;
    args.push(ast_add_type(&h.store, type_kind::kNamed, h.sym("i32"), 0));
    mono_request_instance(&h.mono, h.sym("nowhere"), &args, true);
    mono_request_instance(&h.mono, h.sym("Nowhere"), &args, false);
    mono_instantiate_all(&h.mono);
    EXPECT_EQ(errors(), 2u);
    EXPECT_EQ(mono_created_count(&h.mono), 0u);
}

TEST_F(MonoInst, InterfaceBounds) {
    struct Case {
        const char* arg;
        // When false, the interface table is not attached to the instantiation, and then even
        // Node, which has an impl, does not satisfy the bound.
        bool attach;
        bool ok;
    };
    // The impl is looked up for the type as named: "gc Node" is covered by the impl of Node, but a
    // pointer to Node is not. A prefix counts as part of the name, so the impl for i32 does not
    // cover geo__i32.
    const Case cases[] = {
        {"Node", true, true},        {"Node", false, false},  {"*Node", true, false},
        {"Point", true, true},       {"gc Node", true, true}, {"geo__i32", true, false},
        {"i32", true, true},         {"Other", true, false},  {"geo__Sq", true, true},
        // A claim names a module's struct with its prefix: the root's Point
        // and a module's Sq do not stand for each other's namesakes.
        {"geo__Point", true, false}, {"Sq", true, false},     {"box__Sq", true, false},
    };
    for (const Case& c : cases) {
        ParseHarness local;
        local.module("fn show[T: Show](x: *T) { }\nfn loose[T: Nowhere](x: *T) { }\n");
        u32 show = local.sym("Show");
        iface_declare(&local.iface, &local.in, show);
        iface_add_impl(&local.iface, show, local.sym("Node"));
        iface_add_impl(&local.iface, show, local.sym("Point"));
        iface_add_impl(&local.iface, show, local.sym("i32"));
        iface_add_impl(&local.iface, show, local.sym("geo__Sq"));
        if (c.attach) mono_set_iface(&local.mono, &local.iface);
        // A leading "*" builds a pointer node over the name that follows it. Any other text, "gc
        // Node" with its space included, becomes the symbol of a single named type.
        u32 arg = c.arg[0] == '*'
                      ? ast_add_type(&local.store, type_kind::kPointer,
                                     ast_add_type(&local.store, type_kind::kNamed, local.sym(c.arg + 1), 0), 0)
                      : ast_add_type(&local.store, type_kind::kNamed, local.sym(c.arg), 0);
        EXPECT_EQ(mono_check_iface_bound(&local.mono, arg, show), c.ok) << c.arg;
        // An interface that was never declared fails every argument.
        EXPECT_FALSE(mono_check_iface_bound(&local.mono, arg, local.sym("Nowhere"))) << c.arg;
    }
}

TEST_F(MonoInst, SelfReferentialStructThroughPointer) {
    // The field next names List[i32] while that very instance is being made. The request has to
    // resolve to the instance already recorded, otherwise cloning the fields would never end.
    run("struct List[T] { v: T, next: *List[T] }\n"
        "fn main() { let l: List[i32] = List[i32] { v: 1, next: 0 as *List[i32] }; }\n");
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created(), "struct List__i32 { v: i32, next: *List__i32 }\n");
}

TEST_F(MonoInst, SizeOfAndCastsAreSubstituted) {
    // The arguments are types without a plain name, so the mangled names spell them out: [u8; 3]
    // becomes arr3_u8 and *mut u8 becomes ptrmut_u8. With T = *mut u8 the cast to *T prints as
    // **mut u8.
    run("fn sz[T]() -> u64 { return size_of[T]() + (0 as *T) as u64; }\n"
        "fn main() { sz[[u8; 3]](); sz[*mut u8](); }\n");
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created(),
              "fn sz__arr3_u8() -> u64 {(return (+ (call size_of$arr3_u8 #size_of [u8; 3]) "
              "(as (as 0 *[u8; 3]) u64)))}\n"
              "fn sz__ptrmut_u8() -> u64 {(return (+ (call size_of$ptrmut_u8 #size_of *mut u8) "
              "(as (as 0 **mut u8) u64)))}\n");
    // The call's value is the substituted type + 1: the argument node itself.
    u32 body = ast_func_body(&h.store, funcs_before);
    u32 ret = ast_stmt_a(&h.store, ast_stmt_list_get(&h.store, ast_block_first(&h.store, body)));
    // The returned expression is the sum, and its left operand, read through ast_expr_b, is the
    // size_of call.
    u32 call = ast_expr_b(&h.store, ret);
    // The first entry of the instance's arguments in arg_pool is the type node bound to T. The
    // call must refer to that same node; an equal type in another row would not match.
    u32 arg = h.mono.arg_pool.get(h.mono.inst_first_arg.get(mono_find_instance(&h.mono, h.sym("sz__arr3_u8"))));
    EXPECT_EQ(ast_expr_value(&h.store, call), static_cast<u64>(arg) + 1);
}

TEST_F(MonoInst, ClonesKeepLiteralsPositionsAndClearAttributes) {
    run("#[no_gc]\nfn half[T](x: T) -> f32 {\n  var y: f32 = 0.5;\n  y += 1.25;\n  return y;\n}\n"
        "fn main() { half[i8](1); }\n");
    EXPECT_EQ(errors(), 0u);
    ASSERT_EQ(ast_func_count(&h.store) - funcs_before, 1u);
    u64 f = funcs_before;
    // The template carries #[no_gc], but the attribute is not copied to its instance. The cloned
    // parameter likewise has position 0, while the function takes the position of the template's
    // body block.
    EXPECT_EQ(ast_func_no_gc(&h.store, f), 0u);
    EXPECT_EQ(ast_param_pos(&h.store, ast_func_params_first(&h.store, f)), 0u);
    // half is the only function template of the module, so its body is entry 0 of fn_body.
    u32 tbody = h.mono.fn_body.get(0);
    u32 body = ast_func_body(&h.store, f);
    EXPECT_EQ(ast_func_pos(&h.store, f), ast_block_pos(&h.store, tbody));
    ASSERT_EQ(ast_block_count(&h.store, body), ast_block_count(&h.store, tbody));
    for (u32 i = 0; i < ast_block_count(&h.store, body); ++i) {
        u32 s0 = ast_stmt_list_get(&h.store, ast_block_first(&h.store, tbody) + i);
        u32 s1 = ast_stmt_list_get(&h.store, ast_block_first(&h.store, body) + i);
        // The clone must be a row of its own with the template's position. The test against 0
        // below keeps two unset positions from passing as equal.
        EXPECT_NE(s0, s1);
        EXPECT_EQ(ast_stmt_pos(&h.store, s1), ast_stmt_pos(&h.store, s0));
        EXPECT_NE(ast_stmt_pos(&h.store, s1), 0u);
    }
    // The float literal keeps both its f32 and its f64 bits.
    u32 let0 = ast_stmt_list_get(&h.store, ast_block_first(&h.store, tbody));
    u32 let1 = ast_stmt_list_get(&h.store, ast_block_first(&h.store, body));
    // Operand c of a variable statement is its initial value, here the literal 0.5 in the template
    // and in the clone.
    u32 e0 = ast_stmt_c(&h.store, let0), e1 = ast_stmt_c(&h.store, let1);
    EXPECT_EQ(ast_expr_kind(&h.store, e1), expr_kind::kFloat);
    EXPECT_EQ(ast_expr_a(&h.store, e1), ast_expr_a(&h.store, e0));
    EXPECT_EQ(ast_expr_value(&h.store, e1), ast_expr_value(&h.store, e0));
    EXPECT_EQ(ast_expr_pos(&h.store, e1), ast_expr_pos(&h.store, e0));
}

TEST_F(MonoInst, StatementsOfEveryKindAreCloned) {
    // The expected text also shows forms that change on the way: `else if` hangs directly under
    // the outer `if` while a plain `else` becomes a block statement, and the length `_` of the
    // text "hi" is printed as 2.
    run("fn all[T](p: *mut T, n: T) {\n"
        "  var i: u32 = 0;\n"
        "  while i < 3 { i += 1; if i == 2 { continue; } else if i == 5 { break; } else { i++; } }\n"
        "  for k in 0..4 { defer i--; }\n"
        "  { *p = n; }\n"
        "  let a: [T; 2] = [n, n];\n"
        "  let r: [T; 4] = [n; 4];\n"
        "  let f: fn(T, *T) -> T = 0 as fn(T, *T) -> T;\n"
        "  let t: [u8; _] = \"hi\";\n"
        "  syscall(60, a[0] as u64);\n"
        "  return;\n"
        "}\n"
        "fn main() { var x: u16 = 1; all[u16](&x, 2); }\n");
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created(),
              "fn all__u16(p: *mut u16, n: u16) {(var i u32 0); (while (< i 3) {(+= i 1); "
              "(if (== i 2) {(continue)} (if (== i 5) {(break)} (block {(++ i)})))}); "
              "(for k 0 4 {(defer (-- i))}); (block {(= (* p) n)}); (let a [u16; 2] (array n n)); "
              "(let r [u16; 4] (repeat n 4)); "
              "(let f fn(u16, *u16) -> u16 (as 0 fn(u16, *u16) -> u16)); "
              "(let t [u8; 2] (text 104 105)); (syscall 60 (as ([] a 0) u64)); (return)}\n");
    // Tests read a block's statements as consecutive entries from ast_block_first. The nested
    // blocks above would break this if cloning mixed the entries of an inner block into those of
    // the outer one.
    EXPECT_EQ(testing::check_block_runs(&h.store), "");
}

TEST_F(MonoInst, InsideRequestsBecomeNeededWhenRequestedFromOutside) {
    // Box[u8] is first requested inside unused, which is never instantiated, and that alone would
    // not create it. The request from main makes the same record needed. Box[T] is requested only
    // from inside and stays uncreated.
    run("struct Box[T] { v: T }\n"
        "fn unused[T]() { let b: Box[u8] = Box[u8] { v: 1 }; let c: Box[T] = Box[T] { v: 0 }; }\n"
        "fn main() { let b: Box[u8] = Box[u8] { v: 2 }; }\n");
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created_names(), "s:Box__u8 ");
}

TEST_F(MonoInst, RunawayPointerRecursionStopsAtTheLimit) {
    // Each clone of f asks for an instance with one more pointer level, so the requests never run
    // out. Creation stops exactly at the limit, and the stop counts as one error.
    run("fn f[T]() { f[*T](); }\nfn main() { f[u8](); }\n");
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(mono_created_count(&h.mono), kMonoMaxInstances);
}

// A runaway recursion over a large body is stopped by the budget of cloned
// rows before the instance limit: one error, and the clones stay bounded.
TEST_F(MonoInst, RunawayRecursionOverALargeBodyIsBounded) {
    std::string body;
    for (int i = 0; i < 40; ++i) body += "  x = x + 1;\n";
    // The budget is set before run because instantiation happens inside it. The bounds below allow
    // a clone to cost between 100 and 400 rows, as 20000 / 200 = 100 and 20000 / 50 = 400.
    h.mono.max_cloned_rows = 20000;
    run("fn f[T](p: *T) {\n  var x: u64 = 0;\n" + body + "  f[*T](0 as **T);\n}\n"
        "fn main() { f[u8](0 as *u8); }\n");
    EXPECT_EQ(errors(), 1u);
    EXPECT_LT(mono_created_count(&h.mono), 200u);
    EXPECT_GT(mono_created_count(&h.mono), 50u);
}

// Each level doubles the name: the size limit ends the loop long before the
// instance limit, with one error and bounded memory.
TEST_F(MonoInst, RunawayDoublingNamesAreRefused) {
    // The three programs double the name through a struct's arguments, through a function type,
    // and through two templates that call each other, so the limit cannot depend on one template
    // requesting itself.
    const char* programs[] = {
        "struct Pair[A, B] { a: A, b: B }\nfn f[T]() { f[Pair[T, T]](); }\nfn main() { f[u8](); }\n",
        "fn f[T]() { f[fn(T, T) -> T](); }\nfn main() { f[u8](); }\n",
        "fn f[T]() { let n: u64 = size_of[T](); g[fn(T, T)](); }\nfn g[T]() { f[fn(T, T)](); }\n"
        "fn main() { f[u8](); }\n",
    };
    for (const char* text : programs) {
        ParseHarness local;
        local.module(text);
        ASSERT_EQ(local.errors(), 0u) << text;
        mono_instantiate_all(&local.mono);
        EXPECT_EQ(mono_error_count(&local.mono), 1u) << text;
        EXPECT_LT(mono_created_count(&local.mono), 64u) << text;
        // The total must not pass the limit even after the refusal, so a name that is too long may
        // not be added to it first.
        EXPECT_LE(local.mono.name_bytes, kMonoMaxNameBytes);
    }
}

TEST_F(MonoInst, NamesThatMangleAlikeShareOneInstance) {
    // *u8 and the struct ptr_u8 both give id__ptr_u8, and the second request takes the first one's
    // instance. int and i32 stay apart because the mangled name follows the spelling.
    run("struct ptr_u8 { x: u8 }\nfn id[T](x: T) -> T { return x; }\n"
        "fn main() { id[*u8](0 as *u8); id[ptr_u8](ptr_u8 { x: 1 }); id[int](1); id[i32](2); }\n");
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created_names(), "f:id__ptr_u8 f:id__int f:id__i32 ");
}

TEST_F(MonoInst, GcNamesFollowTheirBinding) {
    u32 node = ast_add_type(&h.store, type_kind::kNamed, h.sym("Node"), 0);
    u32 ptr = ast_add_type(&h.store, type_kind::kPointer, node, 0);
    // bind_param and bind_type are parallel columns, so a parameter and its type must be pushed in
    // step.
    h.mono.bind_param.push(h.sym("T"));
    h.mono.bind_type.push(node);
    h.mono.bind_param.push(h.sym("P"));
    h.mono.bind_type.push(ptr);
    EXPECT_EQ(h.in.text(mono_subst_gc_name(&h.mono, h.sym("__gc#p:T"))), "__gc#p:Node");
    EXPECT_EQ(h.in.text(mono_subst_gc_name(&h.mono, h.sym("__gc#w:T"))), "__gc#w:Node");
    // P is bound to a pointer, which has no name to put in its place, so the text stays as it is.
    // The same holds for the unbound U, and for "gc T", which lacks the "__gc#" form.
    EXPECT_EQ(h.in.text(mono_subst_gc_name(&h.mono, h.sym("__gc#p:P"))), "__gc#p:P");
    EXPECT_EQ(h.in.text(mono_subst_gc_name(&h.mono, h.sym("__gc#p:U"))), "__gc#p:U");
    EXPECT_EQ(h.in.text(mono_subst_gc_name(&h.mono, h.sym("gc T"))), "gc T");
    // A named type of a bound parameter is the bound node itself.
    u32 t = ast_add_type(&h.store, type_kind::kNamed, h.sym("T"), 0);
    EXPECT_EQ(mono_subst_type(&h.mono, t), node);
    u32 other = ast_add_type(&h.store, type_kind::kNamed, h.sym("i32"), 0);
    // A name without a binding gives back the same node rather than a copy.
    EXPECT_EQ(mono_subst_type(&h.mono, other), other);
}

// Each instance gets its own lifted function for a closure of the template,
// named by its row like the parser's closures and typed by the instance.
TEST_F(MonoInst, ClosuresAreLiftedPerInstance) {
    run("fn g[T](x: T) -> T {\n  let c: fn(T) -> T = fn(y: T) -> T { let z: *T = &y; return *z; };\n"
        "  return x;\n}\nfn main() { g[i32](1); g[u8](2); }\n");
    EXPECT_EQ(errors(), 0u);
    // A lifted closure gets its row before the function that contains it. The order is therefore
    // closure, g__i32, closure, g__u8, which puts the closures at offsets 0 and 2 and g__i32 at
    // offset 1.
    std::string k1 = std::to_string(funcs_before), k2 = std::to_string(funcs_before + 2);
    EXPECT_EQ(created(),
              "fn __closure#" + k1 + "(y: i32, __env#: *mut u8) -> i32 {(let z *i32 (& y)); (return (* z))}\n"
              "fn g__i32(x: i32) -> i32 {(let c fn(i32) -> i32 (closure __closure#" + k1 +
                  ")); (return x)}\n"
              "fn __closure#" + k2 + "(y: u8, __env#: *mut u8) -> u8 {(let z *u8 (& y)); (return (* z))}\n"
              "fn g__u8(x: u8) -> u8 {(let c fn(u8) -> u8 (closure __closure#" + k2 + ")); (return x)}\n");
    // The template's own lifted function is marked; the instances' are not.
    for (u64 f = 0; f < ast_func_count(&h.store); ++f) {
        bool template_closure = f < funcs_before && h.in.text(ast_func_name(&h.store, f)).starts_with("__closure#");
        EXPECT_EQ(mono_is_template_fn(&h.mono, f), template_closure) << f;
        EXPECT_EQ(ast_func_is_template(&h.store, f), template_closure) << f;  // what later stages read
    }
    // The closure expression names the new parameters and return type.
    u64 inst = funcs_before + 1;
    u32 let = ast_stmt_list_get(&h.store, ast_block_first(&h.store, ast_func_body(&h.store, inst)));
    u32 clo = ast_stmt_c(&h.store, let);
    EXPECT_EQ(ast_expr_b(&h.store, clo), ast_func_params_first(&h.store, funcs_before));
    // The lifted function has two parameters, but the expression counts only the written one, y,
    // and leaves out the appended __env#.
    EXPECT_EQ(ast_expr_c(&h.store, clo), 1u);
    // The return type is stored as its row plus one, shifted left by one bit: type row 7 would be
    // stored as 16.
    EXPECT_EQ(ast_expr_value(&h.store, clo),
              (static_cast<u64>(ast_func_ret_type(&h.store, funcs_before)) + 1) << 1);
}

TEST_F(MonoInst, ClosuresOfTemplatesAreMarked) {
    // Nothing is instantiated here, so the marks come from parsing alone. The templates g, e and k
    // have no function row themselves, which is why only their closures appear in the list, and a
    // closure nested in another closure of k is marked like the outer one.
    h.module("fn a() { let c: fn() = fn() { }; }\n"
             "fn g[T](x: T) { let c: fn() = fn() { }; let d: fn(T) = fn(y: T) { }; }\n"
             "fn b() { let c: fn() = fn() { }; }\nfn e[T]() { }\n"
             "fn k[T]() { let c: fn() = fn() { let n: fn() = fn() { }; }; }\n");
    ASSERT_EQ(h.errors(), 0u);
    std::string marks;
    for (u64 f = 0; f < ast_func_count(&h.store); ++f)
        marks += h.printer().name(ast_func_name(&h.store, f)) +
                 (mono_is_template_fn(&h.mono, f) ? "* " : " ");
    EXPECT_EQ(marks, "__closure#0 a __closure#2* __closure#3* __closure#4 b __closure#6* __closure#7* ");
    // A row beyond the end of the function table counts as not belonging to a template.
    EXPECT_FALSE(mono_is_template_fn(&h.mono, 99));
}

TEST_F(MonoInst, ErrorUnionsOverAParameterAreDeclaredPerInstance) {
    // The error tables are attached before run, since run also instantiates. Declarations 0 and 1
    // come from the parser, and 2 and 3 are the ones for u8 and bool, which the printed names
    // __eu#2 and __eu#3 refer to.
    mono_set_err(&h.mono, &h.err);
    run("error E { Bad }\nfn wrap[T](x: T) -> E!T { let y: E!i32 = 1; return x; }\n"
        "fn main() { wrap[u8](1); wrap[bool](true); }\n");
    EXPECT_EQ(errors(), 0u);
    // Two unions were parsed (E!T and E!i32); each instance adds one for E!T
    // only, since E!i32 does not change.
    ASSERT_EQ(err_union_decl_count(&h.err), 4u);
    EXPECT_EQ(created(),
              "fn wrap__u8(x: u8) -> __eu#2 {(let y __eu#1 1); (return x)}\n"
              "fn wrap__bool(x: bool) -> __eu#3 {(let y __eu#1 1); (return x)}\n");
    EXPECT_EQ(h.printer().type(err_union_decl_value_type(&h.err, 2)), "u8");
    EXPECT_EQ(h.printer().type(err_union_decl_value_type(&h.err, 3)), "bool");
    EXPECT_EQ(err_union_decl_set_name(&h.err, 3), h.sym("E"));
}

TEST_F(MonoInst, CatchBindingsFollowTheirClones) {
    // The name bound by a catch is kept in the error tables under the row of the expression, not
    // in the expression itself. A clone has a new row, so the binding must be entered again for
    // it, or the lookup below would not find e.
    mono_set_err(&h.mono, &h.err);
    run("error E { Bad }\nfn mk() -> E!i32 { return 1; }\n"
        "fn h[T](x: T) -> i32 { return mk() catch |e| 0; }\nfn main() { h[u8](1); }\n");
    EXPECT_EQ(errors(), 0u);
    ASSERT_EQ(ast_func_count(&h.store) - funcs_before, 1u);
    u32 ret = ast_stmt_list_get(&h.store, ast_block_first(&h.store, ast_func_body(&h.store, funcs_before)));
    u32 call = ast_stmt_a(&h.store, ret);
    ASSERT_EQ(h.in.text(ast_expr_a(&h.store, call)), "__catch#");
    EXPECT_EQ(err_catch_binding(&h.err, call), h.sym("e"));
}

TEST_F(MonoInst, GenericUsedBeforeItsDeclarationAcrossModules) {
    // The imported module is parsed first and uses the root's template by
    // its plain name.
    h.declare_generics("fn twice[T](x: T) -> T { return x + x; }");
    h.module("fn helper() -> i32 { return twice[i32](2); }\n", {}, "util");
    h.module("fn twice[T](x: T) -> T { return x + x; }\nfn main() -> i32 { return twice[i32](1); }\n");
    ASSERT_EQ(h.errors(), 0u);
    // Two modules were parsed, which run does not do, so the size is recorded here by hand. Both
    // modules request the same instance, and one row is expected.
    funcs_before = ast_func_count(&h.store);
    mono_instantiate_all(&h.mono);
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(created_names(), "f:twice__i32 ");
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// A template holding a chain of 20 000 operators is cloned without a
// recursion per operator, its rows in the order a recursion makes them:
// each node after its left chain and after its right operand.
TEST_F(MonoInst, LongChainsAreClonedInOrder) {
    const int n = 20000;
    std::string text = "fn s[T: Int](a: T) -> T { return a";
    for (int i = 0; i < n; ++i) text += i % 2 == 0 ? " + a" : " - a";
    text += "; }\nfn main() -> i32 { return s[i32](1); }\n";
    run(text);
    EXPECT_EQ(errors(), 0u);
    ASSERT_EQ(ast_func_count(&h.store), funcs_before + 1);
    const AstStore* s = &h.store;
    u32 body = ast_func_body(s, funcs_before);
    u32 ret = ast_stmt_list_get(s, ast_block_first(s, body));
    u32 e = ast_stmt_a(s, ret);
    int links = 0;
    // The chain leans to the left, so the walk starts at the operator written last and moves
    // towards the first `a`.
    while (ast_expr_kind(s, e) == expr_kind::kBinary) {
        u32 left = ast_expr_b(s, e), right = ast_expr_c(s, e);
        // After `links` steps the operator is the one the loop above wrote for i = n - 1 - links.
        // The walk starts with i = 19999, which is odd and therefore a subtraction.
        u32 want_op = (n - 1 - links) % 2 == 0 ? bin_op::kAdd : bin_op::kSub;
        ASSERT_EQ(ast_expr_a(s, e), want_op);
        ASSERT_EQ(ast_expr_kind(s, right), expr_kind::kName);
        // Rows are numbered as they are made, so left < right < e says that both operands were
        // finished before their operator, the left one first.
        ASSERT_LT(left, right);
        ASSERT_LT(right, e);
        ASSERT_EQ(ast_expr_pos(s, e), ast_expr_pos(s, left));
        e = left;
        links += 1;
    }
    // The count proves that the walk reached the bottom; a clone cut short would pass the checks
    // inside the loop.
    EXPECT_EQ(links, n);
    EXPECT_EQ(ast_expr_kind(s, e), expr_kind::kName);
}

// Nesting that is no chain of binary operators (here 10 000 casts) is
// bounded: the clone counts one error instead of exhausting the stack.
TEST_F(MonoInst, DeepTemplatesCountAnErrorNotACrash) {
    std::string text = "fn c[T: Int](a: T) -> T { return a";
    for (int i = 0; i < 10000; ++i) text += " as T";
    text += "; }\nfn main() -> i32 { return c[i32](1); }\n";
    // run asserts that parsing gives no errors, so the one error counted below comes from cloning
    // the nested casts.
    run(text);
    EXPECT_EQ(errors(), 1u);
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// A template holding an `else if` chain of 200 000 arms is cloned without a
// recursion per arm, its rows in the order a recursion makes them: every
// arm's condition and block in source order, the final else, then the `if`
// rows from the innermost arm outwards, each at its arm's position.
TEST_F(MonoInst, LongElseIfChainsAreClonedInOrder) {
    const int n = 200000;
    std::string text = "fn pick[T: Int](a: T) -> T {\nif a == 0 { return 0; }";
    for (int i = 1; i < n; ++i) text += " else if a == 1 { return a; }";
    text += " else { return 1; }\n}\nfn main() -> i32 { return pick[i32](1); }\n";
    run(text);
    EXPECT_EQ(errors(), 0u);
    ASSERT_EQ(ast_func_count(&h.store), funcs_before + 1);
    const AstStore* s = &h.store;
    // The template and its clone are walked side by side, so each cloned arm is compared with the
    // arm it was made from.
    u32 tmpl = ast_stmt_list_get(s, ast_block_first(s, h.mono.fn_body.get(0)));
    u32 arm = ast_stmt_list_get(s, ast_block_first(s, ast_func_body(s, funcs_before)));
    u32 prev_then = 0;
    int arms = 0;
    while (ast_stmt_kind(s, arm) == stmt_kind::kIf) {
        u32 cond = ast_stmt_a(s, arm), then = ast_stmt_b(s, arm), other = ast_stmt_c(s, arm);
        ASSERT_EQ(ast_stmt_pos(s, arm), ast_stmt_pos(s, tmpl)) << arms;
        ASSERT_EQ(ast_expr_kind(s, cond), expr_kind::kBinary);
        // The first arm has no earlier block to compare with. From the second arm on, rising block
        // numbers show that the blocks were cloned in source order.
        if (arms > 0) {
            ASSERT_LT(prev_then, then);
        }
        // Here the order is reversed: the rest of the chain is finished first, so an inner `if`
        // has a lower row than the one around it.
        ASSERT_LT(other, arm);
        prev_then = then;
        tmpl = ast_stmt_c(s, tmpl);
        arm = other;
        arms += 1;
    }
    EXPECT_EQ(arms, n);
    EXPECT_EQ(ast_stmt_kind(s, arm), stmt_kind::kBlockStmt);
    EXPECT_EQ(ast_stmt_kind(s, tmpl), stmt_kind::kBlockStmt);
    // After the walk, arm is the final else, and its operand a is the block. That block must come
    // after the block of the last `if` arm.
    EXPECT_LT(prev_then, ast_stmt_a(s, arm));
}

}  // namespace
}  // namespace tesk
