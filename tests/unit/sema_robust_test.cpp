// The checker on damaged programs: every program that still parses after
// one word of a valid program is dropped or doubled is checked without a
// crash, hang or sanitizer report.
#include <sstream>

#include "sema_harness.h"

namespace tesk::testing {
namespace {

// Each seed is a whole program that checks with no error, which SeedsCheckClean holds it to. The
// words are set apart by single spaces and newlines, because that is where words() cuts.
const char* const kSeeds[] = {
    "struct P { x: i32, y: i32 }\n"
    "const K: i64 = 3 * 4\n"
    "const KU: usize = 4\n"
    "static mut G: [u8; 4] = [1, 2, 3, 4]\n"
    "fn add(a: i32, b: i32) -> i32 { return a + b }\n"
    "fn main() -> i32 {\n"
    "  var p = P { x: 1, y: 2 }\n"
    "  p.x = add(p.x, 3)\n"
    "  for i in 0 .. KU { G[i] = 0 }\n"
    "  let q = &p\n"
    "  if (*q).y > 1 && true { return 1 } else { return (5 as u8) as i32 }\n"
    "}\n",
    "enum E { A, B(u8, u16) }\n"
    "error Err { Bad }\n"
    "fn f(e: E, n: u8) -> Err!u16 {\n"
    "  match e { E::A => { return Err::Bad } E::B(x, y) => { return y } }\n"
    "  let c = fn(k: i32) -> i32 { k + 1 }\n"
    "  return 0\n"
    "}\n"
    "fn g() -> Err!u16 { let v = try f(E::A, 1)\n return v }\n",
    "error AllocError { OutOfMemory }\n"
    "gc class N { v: i32, next: Gc[N] }\n"
    "gc class M extends N { w: GcWeak[N] }\n"
    "fn h(n: Gc[N]) -> i32 {\n"
    "  let m = n.as?[M]\n"
    "  let w = weak(n)\n"
    "  let s = strong(w)\n"
    "  return s.v\n"
    "}\n",
};

// Separators stay in the result as one-character entries, so joining the list gives the text back
// byte for byte: "a b\n" becomes "a", " ", "b", "\n". A word is not a token; "x:" stays in one
// piece.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            out.push_back(std::string(1, ch));
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

TEST(SemaRobust, DamagedProgramsNeverCrash) {
    u64 checked = 0;
    for (const char* seed : kSeeds) {
        std::vector<std::string> w = words(seed);
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i] == " " || w[i] == "\n") continue;
            for (int mode = 0; mode < 2; ++mode) {
                std::string text;
                // Rebuilds the program with word i left out (mode 0) or written twice with a space
                // between (mode 1), so "return 0" becomes " 0" or "return return 0".
                for (size_t j = 0; j < w.size(); ++j) {
                    if (j == i && mode == 0) continue;
                    text += w[j];
                    if (j == i && mode == 1) text += " " + w[j];
                }
                CheckHarness c;
                c.h.load(text);
                parser_parse_module(c.h.p.get());
                // Text the parser rejects is skipped, since the checker is meant to see just the
                // trees of a clean parse.
                if (c.h.errors() != 0 || c.h.unsupported()) continue;
                // The error count is ignored, as a damaged program may still be valid; the test is
                // that the call returns.
                c.check();
                checked += 1;
            }
        }
    }
    // Keeps the test from passing with nothing done, as it would if no damaged text got past the
    // parser.
    EXPECT_GT(checked, 20u);
}

TEST(SemaRobust, SeedsCheckClean) {
    for (const char* seed : kSeeds) {
        CheckHarness c;
        EXPECT_EQ(c.check_module(seed), 0u) << seed;
    }
}

}  // namespace
}  // namespace tesk::testing
