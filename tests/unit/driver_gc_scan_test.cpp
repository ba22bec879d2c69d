// The GC feature scan over the tokens of small modules.
#include <gtest/gtest.h>

#include <string>

#include "features/gc.h"
#include "features/gc_scan.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"

namespace {

using namespace tesk;

// Runs the lexer over small snippets and checks what two token scans report: a mask of GC
// features, and the names of gc classes declared outside brackets. Both helpers lex first and
// expect no lexer errors, then build the pattern names in that lexer's own interner, so the names
// and the tokens share one symbol numbering. The class scan fills a GcInfo, which is then asked
// about one symbol after another.
GcFeatures scan(std::string_view src) {
    Lexer lx(src, kKeywordText, "t.te");
    lx.run();
    EXPECT_EQ(lx.error_count(), 0u) << src;
    Interner* in = lx.interner();
    GcScanNames names = gc_scan_names(in);
    return gc_scan_features(&lx, in, &names);
}

TEST(GcScan, TokenPatterns) {
    struct Case {
        const char* src;
        // The whole mask is compared, so a bit too many fails a row as much as a missing one. Bits
        // combine: the __thread_work row expects 16 | 1, which is 17.
        GcFeatures bits;
    } cases[] = {
        {"", 0},
        {"let s: str = \"a\"", 1},
        {"str", 1},
        {"string x", 1},
        {"x.str", 0},
        {"str.len", 0},
        {"\"a\" + b", 1},
        {"b == \"a\"", 1},
        {"b != \"a\"", 1},
        {"f(\"a\")", 0},
        {"\"a\" - b", 0},
        {"f\"a\" + b", 0},  // a format text is no text literal here
        {"gc class Node { }", 1},
        {"gc fn f() { }", 1},
        {"gc", 0},
        {"gc Node { }", 0},
        {"error AllocError { OutOfMemory }", 2},
        {"AllocError", 0},
        {"fn __gc_finalize(kind: u64, p: *mut u8) { }", 4},
        {"fn __thread_work(kind: u64, arg: u64) -> u64 { }", 16 | 1},
        {"let v: GcVec[i32] = x", 8},
        {"GcMapThing", 8},
        {"gcvec_push(v)", 8},
        {"gcmap_get(m)", 8},
        {"gcvecpush", 0},
        {"thread_start(f)", 1},
        {"__thread_self()", 1},
        {"my_thread_start", 0},
        {"x + \"tail\"", 1},  // the literal is the last token before the end
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.src), c.bits) << c.src;
}

TEST(GcScan, NamesThatCouldNotBeInternedSwitchTheirPatternsOff) {
    Lexer lx("gc class N { } error AllocError { } fn __gc_finalize() { }", kKeywordText, "t.te");
    lx.run();
    // Never filled by gc_scan_names, so no name of this text was put into it. Similar snippets
    // give 1, 2 and 4 in the table above; here the result must be 0.
    GcScanNames none;
    EXPECT_EQ(gc_scan_features(&lx, lx.interner(), &none), 0u);
}

}  // namespace

namespace {

// The class names the scan announces, in the order of the module's text.
std::string announced(std::string_view src) {
    Lexer lx(src, kKeywordText, "t.te");
    lx.run();
    EXPECT_EQ(lx.error_count(), 0u) << src;
    Interner* in = lx.interner();
    GcScanNames names = gc_scan_names(in);
    GcInfo g;
    gc_scan_class_names(&lx, &names, &g);
    std::string out;
    // Walking the symbol numbers gives a class once even if it is announced twice, and sorts the
    // result by symbol number rather than by announcement.
    for (u64 sym = 0; sym < in->intern_count(); ++sym) {
        if (!gc_names_class(&g, static_cast<u32>(sym))) continue;
        if (!out.empty()) out += " ";
        out += in->text(static_cast<u32>(sym));
    }
    return out;
}

TEST(GcScan, ClassNamesOutsideAllBrackets) {
    struct Case {
        const char* src;
        const char* names;
    } cases[] = {
        {"", ""},
        {"gc class Node { v: i64 }", "Node"},
        {"impl Node { fn f(*self) { } }\ngc class Node { }\ngc class Leaf extends Node { }", "Node Leaf"},
        {"fn f() { gc class Inner { } }", ""},
        {"fn f(gc class P) { }", ""},
        {"#[x(gc class Q)]", ""},
        {"gc class", ""},
        {"gc class 5", ""},
        {"gc Node { }", ""},
        {"fn f() { } } gc class After { }", "After"},  // a stray brace does not hide the rest
    };
    for (const Case& c : cases) EXPECT_EQ(announced(c.src), c.names) << c.src;
}

}  // namespace
