// The output step: hand-written assembly through /usr/bin/as and /usr/bin/ld.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver/output.h"
#include "driver/status.h"
#include "support/files.h"

namespace {

using tesk::emit_output;

// A program that exits with the given status through the exit system call.
std::string exit_program(int status) {
    // 60 is the exit call on x86-64 Linux and edi its argument. The code starts at _start and
    // makes the call itself, so it links without a C library.
    return ".intel_syntax noprefix\n"
           ".globl _start\n"
           ".text\n"
           "_start:\n"
           "    mov edi, " + std::to_string(status) + "\n"
           "    mov eax, 60\n"
           "    syscall\n";
}

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/tesk-toolchain-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// The status of running an executable with an empty environment.
tesk::i64 run(const std::string& p) {
    const char* argv[] = {p.c_str(), nullptr};
    return tesk::run_program(p.c_str(), argv);
}

std::string elf_type(const std::string& p) {
    tesk::ByteBuf b;
    // 18 bytes cover the magic and the two-byte e_type field at offset 16. In a little-endian file
    // its low byte comes first: 1 is a relocatable object, 2 an executable.
    if (!tesk::read_file(p.c_str(), &b) || b.len() < 18) return "";
    if (b.view().substr(0, 4) != "\x7f" "ELF") return "not elf";
    return b.byte_at(16) == 1 ? "rel" : b.byte_at(16) == 2 ? "exec" : "other";
}

TEST(Toolchain, LinksAnExecutableAndKeepsItsFiles) {
    TempDir dir;
    std::string out = dir.file("prog");
    EXPECT_EQ(emit_output(exit_program(42), true, out, false), tesk::kStatusOk);
    EXPECT_EQ(elf_type(out + ".o"), "rel");
    EXPECT_EQ(elf_type(out), "exec");
    EXPECT_EQ(run(out), 42);

    tesk::ByteBuf written;
    ASSERT_TRUE(tesk::read_file((out + ".s").c_str(), &written));
    EXPECT_EQ(written.view(), exit_program(42));
    struct stat st {};
    ASSERT_EQ(stat((out + ".s").c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put straight back. With a
    // mask of 022 the file must have mode 0755, with 077 mode 0700.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
}

TEST(Toolchain, ObjectModeAssemblesIntoOutItself) {
    TempDir dir;
    std::string out = dir.file("obj");
    EXPECT_EQ(emit_output(exit_program(3), true, out, true), tesk::kStatusOk);
    // In object mode the assembler's result is the output file itself and no link follows, so
    // there is no separate .o file.
    EXPECT_EQ(elf_type(out), "rel");
    EXPECT_TRUE(exists(out + ".s"));
    EXPECT_FALSE(exists(out + ".o"));
}

TEST(Toolchain, FailuresGiveTheirStatusesAndLeaveTheFiles) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        bool object;
        int status;
    } cases[] = {
        {"bad_mnemonic", ".intel_syntax noprefix\n.text\n    frobnicate rax\n", false,
         tesk::kStatusAssemblerFailed},
        {"undefined", ".intel_syntax noprefix\n.globl _start\n.text\n_start:\n    call nowhere\n",
         false, tesk::kStatusLinkerFailed},
        // An undefined symbol is no failure when only an object is wanted.
        {"undefined_obj",
         ".intel_syntax noprefix\n.globl _start\n.text\n_start:\n    call nowhere\n", true,
         tesk::kStatusOk},
    };
    for (const Case& c : cases) {
        std::string out = dir.file(c.name);
        EXPECT_EQ(emit_output(c.text, true, out, c.object), c.status) << c.name;
        EXPECT_TRUE(exists(out + ".s")) << c.name;
    }
    // Linking fails after assembling has succeeded, so the object file is already there and stays.
    EXPECT_TRUE(exists(dir.file("undefined.o")));
}

TEST(Toolchain, UnwritableOutputPathIsAUsageFailure) {
    TempDir dir;
    // The parent directory does not exist, so not even the .s file can be created.
    std::string out = dir.file("missing-dir/prog");
    EXPECT_EQ(emit_output(exit_program(0), true, out, false), tesk::kStatusUsage);
    EXPECT_FALSE(exists(out + ".s"));
}

TEST(Toolchain, WithoutOutputPathTheTextGoesToStandardOutput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Keeps the real standard output so it can be put back before the checks run.
    int saved = dup(1);
    dup2(fds[1], 1);
    int status = emit_output("hello asm\n", false, "", true);
    dup2(saved, 1);
    close(saved);
    // Descriptor 1 was restored above, so this closes the last write end. Without it read_fd_all
    // would wait for an end of file that does not come.
    close(fds[1]);
    tesk::ByteBuf got;
    ASSERT_TRUE(tesk::read_fd_all(fds[0], &got));
    close(fds[0]);
    EXPECT_EQ(status, tesk::kStatusOk);
    EXPECT_EQ(got.view(), "hello asm\n");

    // A closed standard output is a usage failure, not a signal.
    tesk::ignore_sigpipe();
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, a write to the pipe raises SIGPIPE or, when that is ignored, fails with
    // EPIPE.
    close(fds[0]);
    saved = dup(1);
    dup2(fds[1], 1);
    status = emit_output("lost\n", false, "", false);
    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    // Signal handling belongs to the whole process, so the default is put back for later tests.
    signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(status, tesk::kStatusUsage);
}

}  // namespace
