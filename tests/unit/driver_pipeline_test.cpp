// The whole compilation with its assembly text handed to an in-memory sink,
// as the fuzz targets run it: the same text the compiler writes to standard
// output, and nothing in the sink when a stage fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/status.h"
#include "package/package.h"
#include "support/bytebuf.h"
#include "support/files.h"

namespace {

using namespace tesk;

// Runs compile_root in process with the assembly directed into a ByteBuf and checks that buffer in
// two ways. One test runs the compiler binary on the same source and requires identical text; the
// other requires an empty buffer after a failed stage. Both go through InMemory, which builds new
// options and a new package set for each compile but keeps the text as a member.
constexpr const char* kProgram =
    "struct P { x: i32, y: i32 }\n"
    "fn sum(p: P) -> i32 {\n"
    "    var s: i32 = 0\n"
    "    for i in 0 .. 4 { s += p.x * i }\n"
    "    return s + p.y\n"
    "}\n"
    "fn main() -> i32 { return sum(P { x: 1, y: 2 }) }\n";

struct InMemory {
    int compile(std::string_view source, bool kernel) {
        const char* const none[] = {nullptr};
        StartBlock sb;
        sb.argv = none;
        sb.envp = none;
        DriverOptions opts;
        opts.kernel_option = kernel ? 1 : 0;
        opts.asm_sink = &text;
        PackageSet pkgs;
        package_set_init(&pkgs);
        int r = compile_root(&sb, &opts, &pkgs, "f.te", source);
        package_set_free(&pkgs);
        return r;
    }
    // Outlives compile so that the caller can inspect it afterwards. Nothing here clears it
    // between calls, so each compile in these tests has its own InMemory.
    ByteBuf text;
};

TEST(DriverPipeline, SinkReceivesTheTextThatStandardOutputWouldGet) {
    char tmpl[] = "/tmp/tesk-sink-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string src = dir + "/f.te";
    ASSERT_TRUE(write_file(src.c_str(), kProgram, std::char_traits<char>::length(kProgram)));
    // The cd lets the binary be given the relative name f.te, the same name that InMemory passes
    // to compile_root.
    std::string cmd = "cd '" + dir + "' && '" TESK_TESKC1 "' f.te > out.s";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ByteBuf expected;
    ASSERT_TRUE(read_file((dir + "/out.s").c_str(), &expected));
    std::system(("rm -rf '" + dir + "'").c_str());

    InMemory m;
    ASSERT_EQ(m.compile(kProgram, false), kStatusOk);
    EXPECT_EQ(m.text.view(), expected.view());
    EXPECT_NE(m.text.view().find("_start"), std::string_view::npos);

    InMemory k;
    ASSERT_EQ(k.compile(kProgram, true), kStatusOk);
    EXPECT_EQ(k.text.view().find("_start"), std::string_view::npos);  // no entry in the kernel profile
}

TEST(DriverPipeline, FailedStageLeavesTheSinkEmpty) {
    struct Case {
        const char* source;
        int status;
    };
    const Case cases[] = {
        {"fn main() -> i32 { return 1 + }\n", kStatusCompileError},             // syntax
        {"fn main() -> i32 { let x: i64 = 1\n return x }\n", kStatusCompileError},  // checker
        {"fn main() -> i32 { syscall(60, 0)\n return 0 }\n", kStatusOk},
    };
    for (const Case& c : cases) {
        InMemory m;
        EXPECT_EQ(m.compile(c.source, false), c.status) << c.source;
        // Checks both directions: text must be present exactly when the expected status is
        // kStatusOk.
        EXPECT_EQ(m.text.len() != 0, c.status == kStatusOk) << c.source;
    }
    InMemory k;  // syscall is refused in the kernel profile
    // The loop has already compiled this source with kStatusOk, so the kernel option alone
    // accounts for the refusal.
    EXPECT_EQ(k.compile(cases[2].source, true), kStatusCompileError);
    EXPECT_EQ(k.text.len(), 0u);
}

}  // namespace
