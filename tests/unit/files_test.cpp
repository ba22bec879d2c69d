// Files, processes and the start block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/files.h"

using namespace tesk;

namespace {

// A fresh directory for the files of one test, removed afterwards.
class TempDir : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array; its path is
        // copied to dir_ because the array ends with SetUp.
        char tmpl[] = "/tmp/tesk_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    // Passing content.size() keeps NUL bytes in the file. A fatal failure in here leaves only this
    // helper, and the calling test goes on.
    void make_file(const std::string& p, const std::string& content) const {
        ASSERT_TRUE(write_file(p.c_str(), content.data(), content.size()));
    }

    std::string dir_;
};

using ReadFile = TempDir;
using WriteFile = TempDir;

}  // namespace

TEST_F(ReadFile, EmptyFileAppendsNothing) {
    make_file(path("empty"), "");
    ByteBuf b;
    // The byte already held tells appending from replacing: the result must be "x", not "".
    b.append("x");
    EXPECT_TRUE(read_file(path("empty").c_str(), &b));
    EXPECT_EQ(b.view(), "x");
}

TEST_F(ReadFile, MissingFileFailsAndLeavesTheBufferAlone) {
    ByteBuf b;
    b.append("kept");
    // The capacity is compared as well, so a failed read may not even have grown the buffer.
    u64 cap = b.cap();
    EXPECT_FALSE(read_file(path("missing").c_str(), &b));
    EXPECT_EQ(b.view(), "kept");
    EXPECT_EQ(b.cap(), cap);
    ByteBuf fresh;
    EXPECT_FALSE(read_file(path("missing").c_str(), &fresh));
    EXPECT_EQ(fresh.cap(), 0u);
}

TEST_F(ReadFile, ContentIsAppendedAfterWhatTheBufferHolds) {
    // The explicit length 4 is needed: built from the bare literal, the string would end at the
    // NUL after 'a'. With "pre:" the buffer then holds 8 bytes.
    make_file(path("f"), std::string("a\0b\n", 4));
    ByteBuf b;
    b.append("pre:");
    EXPECT_TRUE(read_file(path("f").c_str(), &b));
    EXPECT_EQ(b.view(), std::string_view("pre:a\0b\n", 8));
}

// Each read keeps 64 KiB free: a 65536-byte file needs a second read to see
// the end, so the buffer reaches 131072 bytes.
TEST_F(ReadFile, ExactlyOneChunk) {
    std::string content(65536, 0);
    // Within 256 bytes each value occurs once, and i / 256 shifts the next block by one: byte 0 is
    // 0, byte 256 is 1792 + 1, which is 1 as a byte. A block copied to the wrong place therefore
    // shows.
    for (u64 i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 256);
    make_file(path("big"), content);
    ByteBuf b;
    EXPECT_TRUE(read_file(path("big").c_str(), &b));
    EXPECT_EQ(b.len(), 65536u);
    EXPECT_GE(b.cap(), 131072u);
    EXPECT_TRUE(b.view() == content);
}

TEST_F(ReadFile, LargerThanOneChunk) {
    // 200000 is three times 65536 plus 3392, so the loop has to go on past several full chunks and
    // end on a partial one, where the 'E' lies.
    std::string content(200000, 'z');
    content[199999] = 'E';
    make_file(path("bigger"), content);
    ByteBuf b;
    EXPECT_TRUE(read_file(path("bigger").c_str(), &b));
    EXPECT_TRUE(b.view() == content);
}

TEST_F(ReadFile, ADirectoryOpensButCannotBeRead) {
    ByteBuf b;
    // Opening a directory for reading succeeds and only read() fails, so this takes another
    // failure path than a missing file.
    EXPECT_FALSE(read_file(dir_.c_str(), &b));
    EXPECT_EQ(b.len(), 0u);
}

TEST_F(WriteFile, NewFileGetsMode755BeforeTheUmask) {
    // The umask clears bits from the mode a new file is created with; at 0 the file shows the mode
    // exactly as write_file passes it.
    mode_t old = ::umask(0);
    // The result is kept and asserted only after the umask is restored, because a failing ASSERT
    // returns at once and would leave the whole process with umask 0.
    bool ok = write_file(path("out.s").c_str(), "abc", 3);
    ::umask(old);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat(path("out.s").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_size, 3);
}

TEST_F(WriteFile, ExistingFileIsTruncated) {
    make_file(path("t"), "a much longer first content");
    // The first content has 27 bytes; without truncation the file would read as "short" followed
    // by 22 old bytes.
    make_file(path("t"), "short");
    ByteBuf b;
    ASSERT_TRUE(read_file(path("t").c_str(), &b));
    EXPECT_EQ(b.view(), "short");
    make_file(path("t"), "");
    // read_file appends, so without clear() the "short" of the first read would still be counted.
    b.clear();
    ASSERT_TRUE(read_file(path("t").c_str(), &b));
    EXPECT_EQ(b.len(), 0u);
}

TEST_F(WriteFile, UnwritablePathFails) {
    EXPECT_FALSE(write_file(path("no/such/dir").c_str(), "x", 1));
    // A directory cannot be opened for writing, while the path above fails because its parent is
    // missing.
    EXPECT_FALSE(write_file(dir_.c_str(), "x", 1));
}

TEST(WriteAll, WritesEveryByteThroughAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_TRUE(write_all(fds[1], "hello", 5));
    EXPECT_TRUE(write_all(fds[1], nullptr, 0));
    ::close(fds[1]);
    ByteBuf b;
    // The write end must be closed before this call: a pipe reports its end only when no writer is
    // left, and the read would otherwise block forever.
    EXPECT_TRUE(read_fd_all(fds[0], &b));
    ::close(fds[0]);
    EXPECT_EQ(b.view(), "hello");
}

TEST(WriteAll, ZeroBytesMakeNoCallAndABadDescriptorFails) {
    // A write on descriptor -1 would fail, so success shows that length 0 returns before any
    // system call.
    EXPECT_TRUE(write_all(-1, "x", 0));
    EXPECT_FALSE(write_all(-1, "x", 1));
    ByteBuf b;
    EXPECT_FALSE(read_fd_all(-1, &b));
}

TEST(RunProgram, ExitStatuses) {
    struct Case { const char* script; i64 want; };
    // In the last two scripts the shell kills itself with a signal; -1 keeps that apart from the
    // exit statuses 0 to 255.
    for (Case c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 255", 255}, Case{"kill -9 $$", -1},
                   Case{"kill -TERM $$", -1}}) {
        const char* argv[] = {"/bin/sh", "-c", c.script, nullptr};
        EXPECT_EQ(run_program("/bin/sh", argv), c.want) << c.script;
    }
}

TEST(RunProgram, MissingProgramYields127) {
    const char* argv[] = {"/nonexistent/tesk-tool", nullptr};
    EXPECT_EQ(run_program("/nonexistent/tesk-tool", argv), 127);
    EXPECT_EQ(run_program_args("/nonexistent/tesk-tool", nullptr, nullptr, nullptr), 127);
}

TEST(RunProgram, ArgsSkipTheNullOnes) {
    // If the null ended the list instead of being skipped, the shell would get "-c" without a
    // script and could not exit with 4.
    EXPECT_EQ(run_program_args("/bin/sh", "-c", nullptr, "exit 4"), 4);
    EXPECT_EQ(run_program_args("/bin/sh", nullptr, "-c", "exit $#"), 0);
    EXPECT_EQ(run_program_args("/bin/sh", "-c", "exit $#", "x"), 0);  // "x" becomes $0
}

TEST(RunProgram, ChildGetsAnEmptyEnvironment) {
    // The variable is set in this process first, so an inherited environment would make the test
    // -z in the child fail.
    ASSERT_EQ(::setenv("TESK_RUN_PROBE", "set", 1), 0);
    EXPECT_EQ(run_program_args("/bin/sh", "-c", "test -z \"$TESK_RUN_PROBE\" && test -z \"$HOME\"", nullptr),
              0);
    ::unsetenv("TESK_RUN_PROBE");
}

TEST(Cstr, Length) {
    EXPECT_EQ(cstr_len(nullptr), 0u);
    EXPECT_EQ(cstr_len(""), 0u);
    EXPECT_EQ(cstr_len("abc"), 3u);
    EXPECT_EQ(cstr_len("ab\0cd"), 2u);
}

TEST(StartBlock, Arguments) {
    const char* argv[] = {"teskc1", "-c", "main.te", nullptr};
    const char* envp[] = {nullptr};
    StartBlock sb{3, argv, envp};
    EXPECT_EQ(args_count(&sb), 3u);
    EXPECT_EQ(args_count(nullptr), 0u);
    EXPECT_STREQ(arg_at(&sb, 0), "teskc1");
    EXPECT_STREQ(arg_at(&sb, 2), "main.te");
    EXPECT_EQ(arg_at(&sb, 3), nullptr);
    // The largest index catches a bounds check that adds 1 to it, which would wrap to 0 and pass.
    EXPECT_EQ(arg_at(&sb, UINT64_MAX), nullptr);
    EXPECT_EQ(arg_at(nullptr, 0), nullptr);
}

TEST(StartBlock, EnvLookupMatchesTheWholeName) {
    const char* argv[] = {"teskc1", nullptr};
    // The longer and the shorter name stand before TESKLIB, so a lookup that compares only a
    // common prefix would stop at the wrong entry.
    const char* envp[] = {"TESKLIBX=/wrong", "TESK=/short", "TESKLIB=/lib/one", "TESKLIB=/lib/two",
                          "EMPTY=", "PATH=/bin", nullptr};
    StartBlock sb{1, argv, envp};
    EXPECT_STREQ(env_lookup(&sb, "TESKLIB"), "/lib/one");  // not TESKLIBX, first match wins
    EXPECT_STREQ(env_lookup(&sb, "TESK"), "/short");
    EXPECT_STREQ(env_lookup(&sb, "PATH"), "/bin");
    EXPECT_EQ(env_lookup(&sb, "TESKL"), nullptr);
    EXPECT_EQ(env_lookup(&sb, "PATHS"), nullptr);
    EXPECT_EQ(env_lookup(&sb, "HOME"), nullptr);
    // A variable set to nothing differs from a missing one: the result is a pointer to an empty
    // string, not null. It points into the entry itself, 6 bytes in, just behind "EMPTY=".
    const char* empty = env_lookup(&sb, "EMPTY");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty, envp[4] + 6);  // the entry's terminating NUL
    EXPECT_EQ(*empty, 0);
    EXPECT_EQ(env_lookup(nullptr, "PATH"), nullptr);
    StartBlock no_env{1, argv, nullptr};
    EXPECT_EQ(env_lookup(&no_env, "PATH"), nullptr);
}
