// Generated programs that are deep where the source does not nest: long
// prefix chains, types declared one inside the next, postfix chains and
// format strings of many pieces. Each is compiled by the compiler process
// (in the sanitizer build, the sanitized one) and, when it compiles, run:
// a bound ends the compilation with status 1 and a message, never a crash.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/bytebuf.h"
#include "support/files.h"

namespace {

struct Outcome {
    int status = -1;      // the compiler's exit status, -1 for a signal
    int run_status = -1;  // the program's, when it was built
    std::string err;      // the compiler's standard error
};

int exit_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// Compiles `source` (importing the examples' io module when it asks for it)
// to an executable and runs it.
Outcome compile_and_run(const std::string& source) {
    char tmpl[] = "/tmp/tesk-deep-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string path = dir + "/deep.te";
    EXPECT_TRUE(tesk::write_file(path.c_str(), source.data(), source.size()));
    std::string cmd = "cd '" + dir + "' && TESKLIB='" TESK_SOURCE_DIR "/examples' '" TESK_TESKC1
                      "' -o out deep.te 2> err.txt";
    Outcome o;
    o.status = exit_status(std::system(cmd.c_str()));
    tesk::ByteBuf err;
    if (tesk::read_file((dir + "/err.txt").c_str(), &err)) o.err = std::string(err.view());
    if (o.status == 0) o.run_status = exit_status(std::system(("'" + dir + "/out' > /dev/null").c_str()));
    std::system(("rm -rf '" + dir + "'").c_str());
    return o;
}

// Structs S0 .. Sn, each S_i holding S_{i-1} by value, through a one-element
// array at every `array_every`-th level; the outermost is passed to and
// returned from a function, through a generic, an error union and an enum
// payload. The program ends with status 42.
std::string nested_structs(int n, int array_every) {
    std::string s = "error E { Bad }\nstruct S0 { x: i64 }\n";
    for (int i = 1; i <= n; ++i) {
        std::string inner = "S" + std::to_string(i - 1);
        if (i % array_every == 0) inner = "[" + inner + "; 1]";
        s += "struct S" + std::to_string(i) + " { s: " + inner + " }\n";
    }
    std::string t = "S" + std::to_string(n);
    s += "enum Holder { Has(" + t + "), Nothing }\n";
    s += "fn pass(s: " + t + ") -> " + t + " { return s }\n";
    s += "fn same[T](v: T) -> T { return v }\n";
    s += "fn wrap(s: " + t + ") -> E!" + t + " { return s }\n";
    s += "fn first(h: Holder) -> i64 {\n    match h {\n"
         "        Holder::Has(s) => {\n            let q: *i64 = (&s) as u64 as *i64\n            return *q\n        }\n"
         "        ::Nothing => { return 0 }\n    }\n    return 0\n}\n";
    s += "fn main() -> i32 {\n    var x: i64 = 40\n";
    s += "    let p: *" + t + " = (&x) as u64 as *" + t + "\n";
    s += "    let a: " + t + " = pass(*p)\n";
    s += "    let b: " + t + " = same[" + t + "](a)\n";
    s += "    let c: " + t + " = wrap(b) catch a\n";
    s += "    let q: *i64 = (&c) as u64 as *i64\n";
    s += "    return (*q + first(Holder::Has(c)) - 38) as i32\n}\n";
    return s;
}

std::string repeated(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

constexpr const char* kDepthMessage = "error: an expression is more than 2048 levels deep\n";

// Deep types declared one by one are walked without deepening the stack:
// 100 000 levels compile and the values travel through registers intact.
TEST(DeepPrograms, StructsNestedByValueAcrossDeclarations) {
    for (int array_every : {1, 3}) {
        Outcome o = compile_and_run(nested_structs(100000, array_every));
        EXPECT_EQ(o.status, 0) << "array every " << array_every << ": " << o.err.substr(0, 2000);
        EXPECT_EQ(o.run_status, 42) << "array every " << array_every;
    }
}

// `try` is a prefix like the unary operators: past the nesting bound the
// program is refused as every too deep nesting is.
TEST(DeepPrograms, TryChainPastTheNestingBoundIsRefused) {
    std::string src = "error E { A }\nfn g() -> E!i32 { return 1 }\nfn f() -> E!i32 {\n    return " +
                      repeated("try ", 35000) +
                      "g()\n}\nfn main() -> i32 {\n    let x: i32 = f() catch 0\n    return x\n}\n";
    Outcome o = compile_and_run(src);
    EXPECT_EQ(o.status, 1) << o.err.substr(0, 2000);
    Outcome one = compile_and_run("error E { A }\nfn g() -> E!i32 { return 7 }\nfn f() -> E!i32 {\n"
                                  "    return try g()\n}\nfn main() -> i32 {\n    return f() catch 0\n}\n");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.run_status, 7);
}

// A chain of casts and a format string of many pieces deepen the checked
// expression a level per step: up to the bound they compile and run, one
// step past it they are refused with the message.
TEST(DeepPrograms, PostfixChainsAndFormatStringsUpToTheCheckDepth) {
    struct Case {
        std::string source;
        int status;
        int run_status;
    };
    auto casts = [](int n) {
        return "fn main() -> i32 {\n    let x: u64 = 7\n    let y: u64 = x" + repeated(" as u64", n) +
               "\n    return y as i32\n}\n";
    };
    auto holes = [](int n) {
        return "import io\nfn main() -> i32 {\n    let x: u64 = 7\n    f\"" + repeated("{x} ", n) +
               "\\n\"\n    return 3\n}\n";
    };
    const Case cases[] = {
        {casts(2046), 0, 7},
        {casts(2047), 1, -1},
        {holes(1022), 0, 3},
        {holes(1023), 1, -1},
    };
    for (const Case& c : cases) {
        Outcome o = compile_and_run(c.source);
        EXPECT_EQ(o.status, c.status) << c.source.substr(0, 80) << "\n" << o.err.substr(0, 2000);
        EXPECT_EQ(o.run_status, c.run_status) << c.source.substr(0, 80);
        EXPECT_EQ(o.err, c.status == 0 ? std::string() : std::string(kDepthMessage));
    }
}

}  // namespace
