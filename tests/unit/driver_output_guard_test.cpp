// An output path over a file the compilation reads is refused before
// anything is written: through the built compiler, every file of a package
// tree must be unchanged afterwards and no file may be added.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
        std::string rel = std::filesystem::relative(entry.path(), tree.root()).string();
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
// reads table.bin.
void make_tree(const TempTree& tree) {
    tree.write("app/tesk.package", "package app\nversion 1.0.0\nstart src/main.te\nsource src\n"
                                   "needs util ../util 0.1.0\n");
    tree.write("app/src/main.te", "import util.seven\nfn main() -> i32 { return seven.get() - 7 }\n");
    tree.write("util/tesk.package", "package util\nversion 0.1.0\nsource src\n");
    tree.write("util/src/seven.te", "fn get() -> i32 { return 7 }\n");
    tree.write("fresh/tesk.package", "package fresh\nversion 1.0.0\nstart src/main.te\nsource src\n");
    tree.write("fresh/src/main.te", "fn main() -> i32 { return 0 }\n");
    tree.write("table.bin", "abc");
    tree.write("ct.te", "comptime {\n"
                        "    emit_raw(\"fn size() -> i64 { return \")\n"
                        "    emit_number(file_size(\"table.bin\"))\n"
                        "    emit_raw(\" }\\n\")\n"
                        "}\n"
                        "fn main() -> i32 { return size() as i32 }\n");
    tree.mkdir("built");
    InDir in(tree.root());
    std::string err;
    ASSERT_EQ(compile({"--lock", "--package", "app", "-o", "built/app"}, &err), tesk::kStatusOk) << err;
    ASSERT_EQ(compile({"ct.te", "-o", "built/ct"}, &err), tesk::kStatusOk) << err;
}

TEST(DriverOutputGuard, AnOutputOverAFileReadLeavesTheTreeAsItWas) {
    const std::vector<std::vector<std::string>> cases = {
        {"--package", "app", "-o", "app/tesk.package"},
        {"--package", "app", "-o", "util/tesk.package"},
        // The manifest of the package enclosing a single file.
        {"app/src/main.te", "-o", "app/tesk.package"},
        {"--locked", "--package", "app", "-o", "app/tesk.lock"},
        {"--lock", "--package", "app", "-o", "app/tesk.lock"},
        // No lock file yet: neither it nor the output is made.
        {"--lock", "--package", "fresh", "-o", "fresh/tesk.lock"},
        {"ct.te", "-o", "table.bin"},
        {"-c", "ct.te", "-o", "table.bin"},
    };
    for (const std::vector<std::string>& args : cases) {
        const std::string& out = args[args.size() - 1];
        SCOPED_TRACE(args[0] + " ... -o " + out);
        TempTree tree;
        make_tree(tree);
        const std::map<std::string, std::string> before = snapshot(tree);
        InDir in(tree.root());
        std::string err;
        EXPECT_EQ(compile(args, &err), tesk::kStatusUsage);
        EXPECT_EQ(err.rfind("error: output path '" + out + "' is ", 0), 0u) << err;
        EXPECT_EQ(snapshot(tree), before);
    }
}

}  // namespace
