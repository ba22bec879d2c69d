// The exit status of a program whose `main` returns an error union, for
// every kind of value type: 0 for a value, the error's number in its set for
// an error (returned directly or passed on by `try`), with and without the
// start-block parameter. Each program is compiled by teskc1 and run.
#include <gtest/gtest.h>

#include <string>

#include "codegen_harness.h"

namespace {

using cgtest::shell;
using cgtest::TempDir;

struct ValueType {
    const char* type;   // the union's value type
    const char* value;  // an expression of that type
};

// Narrow unions come back in rax; the others through the hidden result
// pointer.
const ValueType kTypes[] = {
    {"u8", "7"},
    {"u32", "7"},
    {"bool", "true"},
    {"u64", "7"},
    {"i64", "-7"},
    {"usize", "7"},
    {"isize", "-7"},
    {"*u64", "&G"},
    {"f64", "2.5"},
    {"str", "\"abc\""},
    {"Gc[Node]", "gc_null[Node]()"},
    {"P", "P { a: 1, b: 2 }"},
    {"[u64; 5]", "[1, 2, 3, 4, 5]"},
};

enum Outcome { kValue, kError, kTry };

// make(1) fails with E::C (3); main returns a value, E::B (2), or make's
// error through `try`. With the start block, main reads the argument count
// (1) from it, so a wrong block pointer shows as a wrong status.
std::string program(const ValueType& t, Outcome o, bool start) {
    std::string ty = t.type;
    std::string s =
        "error E { A, B, C }\n"
        "struct P { a: u64, b: u64 }\n"
        "static mut G: u64 = 5\n";
    // Only this program needs the collector's runtime.
    if (ty == "Gc[Node]") s += "gc class Node { v: u64 }\n";
    s += "fn make(x: u64) -> E!" + ty + " {\n"
        "    if x == 1 { return E::C }\n"
        "    return " + t.value + "\n"
        "}\n";
    s += start ? "fn main(start: *u64) -> E!" + ty + " {\n" : "fn main() -> E!" + ty + " {\n";
    std::string argc = start ? "*start" : "1";
    if (start) s += "    if *start != 1 { return E::A }\n";
    switch (o) {
        case kValue: s += "    let v = try make(" + argc + " + 1)\n    return v\n"; break;
        case kError: s += "    return E::B\n"; break;
        case kTry: s += "    let v = try make(" + argc + ")\n    return v\n"; break;
    }
    s += "}\n";
    return s;
}

TEST(DriverMainResult, ErrorUnionStatusForEveryValueType) {
    TempDir dir;
    std::string src = dir.file("m.te");
    std::string exe = dir.file("m");
    for (const ValueType& t : kTypes) {
        for (Outcome o : {kValue, kError, kTry}) {
            for (bool start : {false, true}) {
                std::string text = program(t, o, start);
                cgtest::spit(src, text);
                std::string compile = cgtest::quoted(TESK_TESKC1) + " -o " + cgtest::quoted(exe) + " " + cgtest::quoted(src) +
                                      " 2>" + cgtest::quoted(dir.file("err"));
                ASSERT_EQ(shell(compile), 0) << text << cgtest::slurp(dir.file("err"));
                int want = o == kValue ? 0 : o == kError ? 2 : 3;
                // Several runs: a status read from the wrong place changes
                // with the stack's address.
                for (int run = 0; run < 3; ++run)
                    EXPECT_EQ(shell("env -i " + cgtest::quoted(exe) + " 2>/dev/null"), want) << text;
            }
        }
    }
}

}  // namespace
