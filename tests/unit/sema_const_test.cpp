// Constants and statics: the canonical dump of the constant table and of
// every static's row and initial bytes.
#include "sema_harness.h"

namespace tesk::testing {
namespace {

struct ConstCase {
    const char* type;
    const char* value;
    const char* dump;  // the last constant's line
    u64 errors;
};

TEST(SemaConst, IntegerFloatAndStr) {
    const ConstCase cases[] = {
        {"u8", "200 + 100", "const C: u8 = 44\n", 0},
        {"i8", "200", "const C: i8 = -56\n", 0},
        {"u8", "1 << 9", "const C: u8 = 0\n", 0},
        {"i64", "7 / 0", "const C: i64 = 0\n", 1},
        {"i64", "-7 / 2", "const C: i64 = -3\n", 0},
        {"i64", "-7 % 2", "const C: i64 = -1\n", 0},
        {"i64", "9223372036854775807 + 1", "const C: i64 = 0\n", 1},
        {"i64", "-9223372036854775807 - 2", "const C: i64 = 0\n", 1},
        {"i64", "9223372036854775807 +% 1", "const C: i64 = -9223372036854775808\n", 0},
        {"u64", "18446744073709551615 >> 60", "const C: u64 = -1\n", 0},
        {"bool", "1 < 2 && 3 > 2", "const C: bool = 1\n", 0},
        {"i64", "1 +| 2", "const C: i64 = 0\n", 1},
        {"i64", "(300 as u8) as i64", "const C: i64 = 44\n", 0},
        // A literal is a value of its type before any operator sees it, and
        // so is the result of `-` and `~`.
        {"u8", "300 / 2", "const C: u8 = 22\n", 0},
        {"i16", "70000 / 2", "const C: i16 = 2232\n", 0},
        {"bool", "300 > (255 as u8)", "const C: bool = 0\n", 0},
        {"i64", "(-128 as i8) as i64", "const C: i64 = -128\n", 0},
        {"i64", "(~(0 as u8)) as i64", "const C: i64 = 255\n", 0},
        {"bool", "5 as bool", "const C: bool = 1\n", 0},
        {"i32", "~0", "const C: i32 = -1\n", 0},
        {"u32", "~0 >> 16", "const C: u32 = 65535\n", 0},
        // A u64 of 2^63 or more is a negative i64: it shifts and compares so.
        {"u64", "H >> 60", "const C: u64 = -8\n", 0},
        {"bool", "H > 1", "const C: bool = 0\n", 0},
        {"u64", "0x7FFF_FFFF_FFFF_FFFF + 1", "const C: u64 = 0\n", 1},
        // The smallest i64: its digits read as the minimum, which has no negation.
        {"i64", "0x8000_0000_0000_0000", "const C: i64 = -9223372036854775808\n", 0},
        {"i64", "-9223372036854775808", "const C: i64 = 0\n", 1},
        {"i64", "A + 1", "const C: i64 = 11\n", 0},
        {"i64", "LATER", "const C: i64 = 0\n", 2},  // unknown name when checked, and not constant
        {"f64", "1.5 * 2.0", "const C: f64 = 0x4008000000000000\n", 0},
        {"f32", "1.5 * 2.0", "const C: f32 = 0x40400000\n", 0},
        {"f64", "F", "const C: f64 = 0x3ff8000000000000\n", 0},
        {"f64", "-1.0", "const C: f64 = 0xbff0000000000000\n", 0},
        {"f64", "1.0 / 0.0", "const C: f64 = 0x7ff0000000000000\n", 0},
        {"str", "\"ab\" + S", "const C: str = \"abcd\"\n", 1},  // no __str_concat declared
        {"str", "b\"ab\"", "const C: str = \"ab\"\n", 0},
        {"str", "u\"ab\"", "const C: str = \"\"\n", 2},
        {"i64", "add(1)", "const C: i64 = 0\n", 1},
    };
    for (const ConstCase& k : cases) {
        CheckHarness c;
        c.fn("add", {{"a", "i64"}}, "i64", {c.ret("a")});
        c.constant("A", "i64", "10");
        c.constant("F", "f32", "1.5");
        c.constant("S", "str", "\"cd\"");
        c.constant("H", "u64", "0x8000_0000_0000_0000");
        c.constant("C", k.type, k.value);
        c.constant("LATER", "i64", "1");
        u64 errors = c.check();
        std::string dump = c.constants();
        size_t at = dump.find("const C:");
        size_t end = dump.find('\n', at);
        EXPECT_EQ(dump.substr(at, end + 1 - at), k.dump) << k.value;
        EXPECT_EQ(errors, k.errors) << k.value;
        EXPECT_EQ(sema_fatal(c.sema.get()), std::string_view(k.value).starts_with("add")) << k.value;
    }
}

TEST(SemaConst, Accessors) {
    CheckHarness c;
    c.constant("N", "i64", "3");
    c.constant("T", "str", "\"xyz\"");
    c.constant("N", "i64", "4");
    EXPECT_EQ(c.check(), 0u);
    const Sema* s = c.sema.get();
    EXPECT_EQ(sema_const_value(s, c.sym("N")), 3u);  // the first of a name
    EXPECT_EQ(sema_const_value(s, c.sym("nobody")), 0u);
    EXPECT_EQ(sema_const_str_len(s, c.sym("N")), kNoId);
    EXPECT_EQ(sema_const_str_len(s, c.sym("nobody")), kNoId);
    EXPECT_EQ(sema_const_str_len(s, c.sym("T")), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sema_const_str_data(s, c.sym("T"))), 3), "xyz");
    EXPECT_EQ(sema_const_str_data(s, c.sym("N")), nullptr);
    EXPECT_FALSE(sema_node_widened(s, 1u << 30));
}

struct StaticCase {
    const char* type;
    const char* init;
    const char* dump;
    u64 errors;
};

TEST(SemaStatic, InitialBytes) {
    const StaticCase cases[] = {
        {"u32", "4294967301", "static X: u32 size=4 align=4 05 00 00 00\n", 0},
        {"i16", "-2", "static X: i16 size=2 align=2 fe ff\n", 0},
        // An integer literal where a pointer is expected counts an error; the
        // null pointer is written `0 as *T`, and any other value counts one.
        {"*u8", "0", "static X: *u8 size=8 align=8 00 00 00 00 00 00 00 00\n", 1},
        {"*u8", "1", "static X: *u8 size=8 align=8 00 00 00 00 00 00 00 00\n", 2},
        {"*u8", "0 as *u8", "static X: *u8 size=8 align=8 00 00 00 00 00 00 00 00\n", 0},
        {"*mut u8", "(2 - 2) as *mut u8", "static X: *mut u8 size=8 align=8 00 00 00 00 00 00 00 00\n", 0},
        {"*u8", "1 as *u8", "static X: *u8 size=8 align=8 00 00 00 00 00 00 00 00\n", 1},
        {"[u8; 3]", "\"abc\"", "static X: [u8; 3] size=3 align=1 61 62 63\n", 0},
        {"[u8; 3]", "[1, 2]", "static X: [u8; 3] size=3 align=1 00 00 00\n", 2},
        {"[u16; 3]", "[1, 2, 3]", "static X: [u16; 3] size=6 align=2 01 00 02 00 03 00\n", 0},
        {"[u16; 3]", "[258; 3]", "static X: [u16; 3] size=6 align=2 02 01 02 01 02 01\n", 0},
        {"[u16; 5]", "[258; 5]", "static X: [u16; 5] size=10 align=2 02 01 02 01 02 01 02 01 02 01\n", 0},
        {"[[u8; 3]; 3]", "[[1, 2, 3]; 3]", "static X: [[u8; 3]; 3] size=9 align=1 01 02 03 01 02 03 01 02 03\n", 0},
        {"[u8; 1]", "[7; 1]", "static X: [u8; 1] size=1 align=1 07\n", 0},
        {"Q", "Q { a: 1, b: 2, c: 3 }", "static X: Q size=12 align=4 01 00 00 00 02 00 00 00 03 00 00 00\n", 0},
        {"Q", "Q { a: 1, c: 3 }", "static X: Q size=12 align=4 01 00 00 00 00 00 00 00 03 00 00 00\n", 2},
        {"f64", "1.5", "static X: f64 size=8 align=8 00 00 00 00 00 00 f8 3f\n", 0},
        {"f32", "-1.5", "static X: f32 size=4 align=4 00 00 c0 bf\n", 0},
        {"str", "\"hi\"", "static X: str size=16 align=8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", 1},
        {"str", "str { p: 0 as *mut u8, n: 5 }",
         "static X: str size=16 align=8 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00\n", 0},
        {"E", "E {}", "static X: E size=0 align=1\n", 1},
        {"bool", "true", "static X: bool size=1 align=1 01\n", 0},
        {"u8", "K * 2", "static X: u8 size=1 align=1 0e\n", 0},
        {"[u8; 2]", "[300 / 2, 256 + 1]", "static X: [u8; 2] size=2 align=1 16 01\n", 0},
        {"u8", "nope", "static X: u8 size=1 align=1 00\n", 2},  // the name, then no constant
    };
    for (const StaticCase& k : cases) {
        CheckHarness c;
        c.struct_("Q", {{"a", "u8"}, {"b", "u32"}, {"c", "u8"}});
        c.struct_("E", {});
        c.constant("K", "u8", "7");
        c.static_("X", k.type, k.init);
        u64 errors = c.check();
        EXPECT_EQ(c.statics(), k.dump) << k.init;
        EXPECT_EQ(errors, k.errors) << k.init;
    }
}

TEST(SemaStatic, NamesAndOffsets) {
    CheckHarness c;
    c.constant("K", "u8", "1");
    c.static_("A", "u8", "1", true);
    c.static_("A", "u16", "2");
    c.static_("K", "u8", "3");
    c.static_("B", "u64", "4");
    EXPECT_EQ(c.check(), 2u);
    EXPECT_EQ(c.statics(),
              "static A: u8 mut size=1 align=1 01\n"
              "static A: u16 size=2 align=2 00 00\n"
              "static K: u8 size=1 align=1 00\n"
              "static B: u64 size=8 align=8 04 00 00 00 00 00 00 00\n");
    const Sema* s = c.sema.get();
    EXPECT_EQ(sema_static_index(s, c.sym("A")), 0u);
    EXPECT_EQ(sema_static_index(s, c.sym("B")), 3u);
    EXPECT_EQ(sema_static_index(s, c.sym("zz")), kNoId);
    // Back to back in declaration order.
    EXPECT_EQ(sema_static_data(s, 3) - sema_static_data(s, 0), 4);
}

TEST(SemaStatic, SelfPointingStructWalkEnds) {
    // A struct that points to itself is walked once.
    CheckHarness c;
    c.struct_("Node", {{"next", "*Node"}, {"v", "u64"}});
    c.static_("N", "Node", "Node { next: 0 as *Node, v: 9 }");
    EXPECT_EQ(c.check(), 0u);  // the null pointer field serialises
    EXPECT_EQ(c.statics(), "static N: Node size=16 align=8 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00\n");
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

TEST(SemaStatic, GcReferencesRefused) {
    CheckHarness c;
    // Refused: a struct holding a gc reference, a pointer to such a struct,
    // and an array of gc references; the self-pointing struct passes the walk.
    EXPECT_EQ(c.check_module("gc class N { v: i32 }\n"
                             "struct H { n: Gc[N] }\n"
                             "struct L { next: *L, v: u8 }\n"
                             "static A: H = H { n: 0 as Gc[N] }\n"
                             "static B: *H = 0\n"
                             "static C: [Gc[N]; 2] = [0 as Gc[N], 0 as Gc[N]]\n"
                             "static D: L = L { next: 0 as *L, v: 1 }\n"),
              // A, B (refused) + B's literal 0 where a pointer is expected,
              // and C; D's null pointer field serialises.
              4u);
    EXPECT_EQ(c.statics(),
              "static A: H size=8 align=8 00 00 00 00 00 00 00 00\n"
              "static B: *H size=8 align=8 00 00 00 00 00 00 00 00\n"
              "static C: [*mut gc N; 2] size=16 align=8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "static D: L size=16 align=8 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00\n");
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

TEST(SemaStatic, TooLargeForItsRowIsRefused) {
    CheckHarness c;
    EXPECT_EQ(c.check_module("static BIG: [u8; 4294967296] = [0; 4294967296]\n"
                             "static AFTER: u8 = 1\n"),
              1u);
    EXPECT_EQ(c.statics(),
              "static BIG: [u8; 4294967296] size=0 align=1\n"
              "static AFTER: u8 size=1 align=1 01\n");
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

// A left-deep chain of n operators: the parser takes it whole, and the
// expression check and the constant evaluators follow it without a
// recursion per operator.
std::string chain(const char* head, const char* term, int n) {
    std::string s = head;
    for (int i = 0; i < n; ++i) s += term;
    return s + "\n";
}

TEST(SemaConst, DeepChainsAreEvaluated) {
    const int n = 5000;
    struct Case {
        std::string text;
        bool is_static;
        const char* dump;
    };
    const Case cases[] = {
        {chain("const A: i64 = 1", " + 1", n), false, "const A: i64 = 5001\n"},
        {chain("const W: u8 = 1", " +% 1", n), false, "const W: u8 = 137\n"},
        {chain("const F: f64 = 1.0", " * 1.0", n), false, "const F: f64 = 0x3ff0000000000000\n"},
        {chain("static S: i64 = 1", " - 1", n), true, "static S: i64 size=8 align=8 79 ec ff ff ff ff ff ff\n"},
        {chain("static G: f32 = 1.0", " + 1.0", n), true, "static G: f32 size=4 align=4 00 48 9c 45\n"},
    };
    for (const Case& k : cases) {
        CheckHarness c;
        EXPECT_EQ(c.check_module(k.text), 0u) << k.dump;
        EXPECT_EQ(k.is_static ? c.statics() : c.constants(), k.dump);
    }
}

}  // namespace
}  // namespace tesk::testing
