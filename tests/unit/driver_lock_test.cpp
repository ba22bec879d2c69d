// --lock writes "tesk.lock" into the package directory and --locked verifies
// it, through the built compiler on a package in a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/status.h"
#include "support/files.h"

namespace {

using tesk::i64;

class Package {
public:
    Package() {
        char tmpl[] = "/tmp/tesk-lock-XXXXXX";
        root_ = mkdtemp(tmpl);
        std::system(("mkdir -p '" + root_ + "/app/src'").c_str());
        write("app/tesk.package", "package app\nversion 1.0.0\nstart src/main.te\nsource src\n");
        write("app/src/main.te", "import helper\nfn main() -> i32 { return 0 }\n");
        write("app/src/helper.te", "fn help() -> i32 { return 1 }\n");
    }
    ~Package() { std::system(("rm -rf '" + root_ + "'").c_str()); }
    void write(const std::string& rel, const std::string& text) {
        std::string p = root_ + "/" + rel;
        ASSERT_TRUE(tesk::write_file(p.c_str(), text.data(), text.size()));
    }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    i64 compile(std::vector<std::string> args) const {
        std::vector<const char*> argv{TESK_TESKC1};
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::string dir = path("app");
        argv.push_back("--package");
        argv.push_back(dir.c_str());
        argv.push_back(nullptr);
        return tesk::run_program(TESK_TESKC1, argv.data());
    }

private:
    std::string root_;
};

// Until code generation is wired, a compilation that passes every stage built
// so far ends with the code generation status.
bool passed_every_stage(i64 status) {
    return status == tesk::kStatusOk || status == tesk::kStatusCodegenFailed;
}

TEST(DriverLock, WriteThenVerify) {
    Package pkg;
    EXPECT_EQ(pkg.compile({"--locked"}), tesk::kStatusUsage) << "no lock file yet";
    EXPECT_TRUE(passed_every_stage(pkg.compile({"--lock"})));

    tesk::ByteBuf text;
    ASSERT_TRUE(tesk::read_file(pkg.path("app/tesk.lock").c_str(), &text));
    EXPECT_TRUE(text.view().starts_with("lock 1\nroot app\npackage app 1.0.0 . ")) << text.view();
    struct stat st {};
    ASSERT_EQ(stat(pkg.path("app/tesk.lock").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);

    EXPECT_TRUE(passed_every_stage(pkg.compile({"--locked"})));
    pkg.write("app/src/helper.te", "fn help() -> i32 { return 2 }\n");
    EXPECT_EQ(pkg.compile({"--locked"}), tesk::kStatusUsage) << "an imported file changed";
    EXPECT_TRUE(passed_every_stage(pkg.compile({"--lock"})));
    EXPECT_TRUE(passed_every_stage(pkg.compile({"--locked"})));
}

// With a compile-time block the lock file is written once the files the
// block reads are known: the same verified lock as before, and a lock file
// that leads to one of those files is refused with the file left whole.
TEST(DriverLock, CompileTimeBlockReadsAFile) {
    Package pkg;
    pkg.write("app/src/data.bin", "A");
    pkg.write("app/src/helper.te",
              "comptime {\n    emit_raw(\"fn first() -> i64 { return \")\n"
              "    emit_number(file_byte(\"data.bin\", 0))\n    emit_raw(\" }\\n\")\n}\n");
    EXPECT_TRUE(passed_every_stage(pkg.compile({"--lock"})));
    EXPECT_TRUE(passed_every_stage(pkg.compile({"--locked"})));
    tesk::ByteBuf text;
    ASSERT_TRUE(tesk::read_file(pkg.path("app/tesk.lock").c_str(), &text));
    EXPECT_TRUE(text.view().starts_with("lock 1\nroot app\npackage app 1.0.0 . ")) << text.view();

    ASSERT_EQ(std::system(("rm '" + pkg.path("app/tesk.lock") + "' && ln -s src/data.bin '" +
                           pkg.path("app/tesk.lock") + "'").c_str()), 0);
    EXPECT_EQ(pkg.compile({"--lock"}), tesk::kStatusUsage);
    tesk::ByteBuf data;
    ASSERT_TRUE(tesk::read_file(pkg.path("app/src/data.bin").c_str(), &data));
    EXPECT_EQ(data.view(), "A");
}

}  // namespace
