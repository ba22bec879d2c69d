// An output path over a file the compilation reads is refused before
// anything is written: through the built compiler, every file of a package
// tree must be unchanged afterwards and no file may be added.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/status.h"
#include "support/files.h"
#include "temp_tree.h"

namespace {

using tesk::testing::InDir;
using tesk::testing::TempTree;

// Every file below the root by its relative path, with its bytes.
std::map<std::string, std::string> snapshot(const TempTree& tree) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
        // Lexically: a link is listed under its own name.
        std::string rel = entry.path().lexically_relative(tree.root()).string();
        files[rel] = entry.is_regular_file() ? tree.read(rel) : "(not a regular file)";
    }
    return files;
}

// Runs teskc1 in the working directory with the arguments; its standard
// error goes to *err.
tesk::i64 compile(const std::vector<std::string>& args, std::string* err) {
    std::vector<const char*> argv{TESK_TESKC1};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    tesk::i64 status = tesk::run_program(TESK_TESKC1, argv.data());
    *err = testing::internal::GetCapturedStderr();
    return status;
}

// Packages app (with a lock file that matches its sources), its dependency
// util and fresh (without a lock file), and ct.te, whose compile-time block
// reads table.bin. Links that a write follows: x.s leads through built/via
// to fresh/tesk.lock, which does not exist; the lock file of linked is a link
// to its source, that of dangling a link to made.s, which does not exist.
// The lock file of selflock is its entry module.
void make_tree(const TempTree& tree) {
    tree.write("app/tesk.package", "package app\nversion 1.0.0\nstart src/main.te\nsource src\n"
                                   "needs util ../util 0.1.0\n");
    tree.write("app/src/main.te", "import util.seven\nfn main() -> i32 { return seven.get() - 7 }\n");
    tree.write("util/tesk.package", "package util\nversion 0.1.0\nsource src\n");
    tree.write("util/src/seven.te", "fn get() -> i32 { return 7 }\n");
    tree.write("fresh/tesk.package", "package fresh\nversion 1.0.0\nstart src/main.te\nsource src\n");
    tree.write("fresh/src/main.te", "fn main() -> i32 { return 0 }\n");
    tree.write("linked/tesk.package", "package linked\nversion 1.0.0\nstart src/main.te\nsource src\n");
    tree.write("linked/src/main.te", "fn main() -> i32 { return 0 }\n");
    tree.write("dangling/tesk.package", "package dangling\nversion 1.0.0\nstart src/main.te\nsource src\n");
    tree.write("dangling/src/main.te", "fn main() -> i32 { return 0 }\n");
    tree.write("selflock/tesk.package", "package selflock\nversion 1.0.0\nstart tesk.lock\n");
    tree.write("selflock/tesk.lock", "fn main() -> i32 { return 0 }\n");
    tree.write("table.bin", "abc");
    tree.write("ct.te", "comptime {\n"
                        "    emit_raw(\"fn size() -> i64 { return \")\n"
                        "    emit_number(file_size(\"table.bin\"))\n"
                        "    emit_raw(\" }\\n\")\n"
                        "}\n"
                        "fn main() -> i32 { return size() as i32 }\n");
    tree.mkdir("built");
    ASSERT_EQ(::symlink("built/via", tree.path("x.s").c_str()), 0);
    ASSERT_EQ(::symlink("../fresh/tesk.lock", tree.path("built/via").c_str()), 0);
    ASSERT_EQ(::symlink("src/main.te", tree.path("linked/tesk.lock").c_str()), 0);
    ASSERT_EQ(::symlink("../made.s", tree.path("dangling/tesk.lock").c_str()), 0);
    InDir in(tree.root());
    std::string err;
    ASSERT_EQ(compile({"--lock", "--package", "app", "-o", "built/app"}, &err), tesk::kStatusOk) << err;
    ASSERT_EQ(compile({"ct.te", "-o", "built/ct"}, &err), tesk::kStatusOk) << err;
}

TEST(DriverOutputGuard, AnOutputOverAFileReadLeavesTheTreeAsItWas) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string kManifest = "' is a package manifest of the compilation\n";
    const std::string kLock = "' is the lock file of the compilation\n";
    const std::string kSource = "' is a source file of the compilation\n";
    const std::vector<Case> cases = {
        {{"--package", "app", "-o", "app/tesk.package"}, "error: output path 'app/tesk.package" + kManifest},
        {{"--package", "app", "-o", "util/tesk.package"}, "error: output path 'util/tesk.package" + kManifest},
        // The manifest of the package enclosing a single file.
        {{"app/src/main.te", "-o", "app/tesk.package"}, "error: output path 'app/tesk.package" + kManifest},
        {{"--locked", "--package", "app", "-o", "app/tesk.lock"}, "error: output path 'app/tesk.lock" + kLock},
        {{"--lock", "--package", "app", "-o", "app/tesk.lock"}, "error: output path 'app/tesk.lock" + kLock},
        // No lock file yet: neither it nor the output is made.
        {{"--lock", "--package", "fresh", "-o", "fresh/tesk.lock"}, "error: output path 'fresh/tesk.lock" + kLock},
        // The same through two links, the second one relative to its own
        // directory.
        {{"--lock", "--package", "fresh", "-o", "x"}, "error: output path 'x.s" + kLock},
        // The lock file is a link to a file not written yet.
        {{"--lock", "--package", "dangling", "-o", "made"}, "error: output path 'made.s" + kLock},
        {{"ct.te", "-o", "table.bin"}, "error: output path 'table.bin' is a file read by a compile-time block of "
                                       "the compilation\n"},
        {{"-c", "ct.te", "-o", "table.bin"}, "error: output path 'table.bin' is a file read by a compile-time "
                                             "block of the compilation\n"},
        // --lock would write its lock file over a source.
        {{"--lock", "--package", "selflock"}, "error: lock path 'selflock/tesk.lock" + kSource},
        {{"--lock", "--package", "linked"}, "error: lock path 'linked/tesk.lock" + kSource},
        // OUT.s and OUT.o would be hidden files.
        {{"fresh/src/main.te", "-o", ""}, "error: output path '' has no file name\n"},
        {{"-c", "fresh/src/main.te", "-o", "built/"}, "error: output path 'built/' has no file name\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " '" + a + "'";
        SCOPED_TRACE(line);
        TempTree tree;
        make_tree(tree);
        const std::map<std::string, std::string> before = snapshot(tree);
        InDir in(tree.root());
        std::string err;
        EXPECT_EQ(compile(c.args, &err), tesk::kStatusUsage);
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(snapshot(tree), before);
    }
}

}  // namespace
