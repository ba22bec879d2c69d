/*
 * Feeds tables of paths to the path functions and compares the bytes they leave in a caller's
 * ByteBuf. Each table that fills a buffer reuses one for all its rows, so a call that failed to
 * clear old output would spoil the next row. `result` is the common reader and also checks the
 * terminator. The last two tests work on the real file system, and the one for the working
 * directory moves the whole process, so it has to return to where it started.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "package/path.h"

using namespace tesk;

namespace {

struct Case2 {
    const char* a;
    const char* want;
};

// a and b follow the argument order of the function under test, so their roles change: directory
// and path for joining, path and working directory for path_absolute, base and target for
// path_relative.
struct Case3 {
    const char* a;
    const char* b;
    const char* want;
};

// The result must also be NUL-terminated behind its length.
std::string result(ByteBuf* out) {
    // The terminator is stored but not counted in len(), so this reads the byte just behind the
    // counted content.
    EXPECT_EQ(out->data()[out->len()], 0) << "missing NUL";
    return std::string(out->view());
}

// A `..` cancels the name before it, vanishes at the root, and stays when a relative path has no
// name left to cancel. In `../../a/../../b` the third `..` removes `a` and the fourth stays,
// giving `../../../b`. Names that merely contain dots, such as `...`, are ordinary, and an empty
// result is written as `.`.
TEST(PathNormalize, Table) {
    const Case2 cases[] = {
        {"", "."},          {".", "."},
        {"./", "."},        {"/", "/"},
        {"//", "/"},        {"/.", "/"},
        {"/..", "/"},       {"/../a", "/a"},
        {"/a/b/../../..", "/"}, {"/a/./b/../c//", "/a/c"},
        {"a/./b", "a/b"},   {"a//b/", "a/b"},
        {"a/b/..", "a"},    {"a/..", "."},
        {"a/../..", ".."},  {"../a", "../a"},
        {"../..", "../.."}, {"../a/..", ".."},
        {"x/../y/../..", ".."}, {"a/../../b/./c/", "../b/c"},
        {"..a/.b/...", "..a/.b/..."}, {"/a/b/c/../../d/../..", "/"},
        {"../../a/../../b", "../../../b"}, {"\xc3\xa4/./\xff", "\xc3\xa4/\xff"},
    };
    ByteBuf out;
    for (const Case2& c : cases) {
        path_normalize(&out, c.a);
        EXPECT_EQ(result(&out), c.want) << "input '" << c.a << "'";
    }
}

// An absolute second path replaces the directory. Otherwise the two are joined and then
// normalized: `/src/` with `../lib/x.te` loses `src` and gives `/lib/x.te`.
TEST(PathJoin, Table) {
    const Case3 cases[] = {
        {"/src", "main.te", "/src/main.te"}, {"/src/", "../lib/x.te", "/lib/x.te"},
        {"/src", "/etc/x", "/etc/x"},        {"", "a/./b", "a/b"},
        {"pkg", "", "pkg"},                  {"/", "..", "/"},
        {"a", "../..", ".."},                {"./p/", "./q", "p/q"},
    };
    ByteBuf out;
    for (const Case3& c : cases) {
        path_join(&out, c.a, c.b);
        EXPECT_EQ(result(&out), c.want) << "dir '" << c.a << "' path '" << c.b << "'";
    }
}

// For `../../..` the first two steps use up `u` and `home`; the third stays at the root.
TEST(PathAbsolute, Table) {
    const Case3 cases[] = {
        {"src/x.te", "/home/u", "/home/u/src/x.te"},
        {"/etc//x", "/home/u", "/etc/x"},
        {"../../..", "/home/u", "/"},
        {"", "/home/u", "/home/u"},
    };
    ByteBuf out;
    for (const Case3& c : cases) {
        path_absolute(&out, c.a, c.b);
        EXPECT_EQ(result(&out), c.want) << "path '" << c.a << "'";
    }
}

// This cuts at the last slash without normalizing, so `a//b` gives `a/` and `a/b/` gives `a/b`. No
// slash at all gives `.`.
TEST(PathDirectory, Table) {
    const Case2 cases[] = {
        {"", "."},   {"a", "."},    {"./x", "."},        {"/", "/"},      {"/a", "/"},
        {"a/b", "a"}, {"a/b/", "a/b"}, {"/a/b/c.te", "/a/b"}, {"a//b", "a/"},
    };
    ByteBuf out;
    for (const Case2& c : cases) {
        path_directory(&out, c.a);
        EXPECT_EQ(result(&out), c.want) << "input '" << c.a << "'";
    }
}

// Only the last component counts, and its last dot ends the stem unless it is the first byte. So
// `.te` stays whole, while `..` is cut at its second dot and leaves `.`.
TEST(PathStem, Table) {
    const Case2 cases[] = {
        {"main.te", "main"}, {"dir/main.te", "main"}, {"a.b.te", "a.b"}, {".te", ".te"},
        {"dir/.hidden", ".hidden"}, {"a.", "a"}, {"a.b/c", "c"}, {"/p/q.r/s.t", "s"},
        {"x/", ""}, {"", ""}, {"..", "."},
    };
    ByteBuf out;
    for (const Case2& c : cases) {
        path_stem(&out, c.a);
        EXPECT_EQ(result(&out), c.want) << "input '" << c.a << "'";
    }
}

// A match must end at a component border, which is why `/ab` is not under `/a`. A path is under
// itself.
TEST(PathIsUnder, Table) {
    struct Case {
        const char* path;
        const char* dir;
        bool want;
    };
    const Case cases[] = {
        {"/a/b", "/a", true}, {"/a", "/a", true}, {"/ab", "/a", false}, {"/a", "/a/b", false},
        {"/x", "/", true},    {"/", "/", true},   {"x", "/", false},    {"", "/", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_is_under(c.path, c.dir), c.want) << c.path << " under " << c.dir;
}

// Bytes compare as unsigned values: 0xc3 sorts behind `z` (0x7a), though it would be negative as a
// signed char. A prefix sorts before the longer text.
TEST(BytesLess, Table) {
    struct Case {
        // Views carry their length, which the last row needs: its texts differ only behind an
        // embedded NUL.
        std::string_view a;
        std::string_view b;
        bool want;
    };
    const Case cases[] = {
        {"a", "b", true},   {"b", "a", false}, {"a", "ab", true}, {"ab", "a", false},
        {"a", "a", false},  {"", "a", true},   {"", "", false},   {"Z", "a", true},
        {"z", "\xc3", true}, {"\xc3", "z", false},
        {std::string_view("a\0b", 3), std::string_view("a\0c", 3), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes_less(c.a, c.b), c.want) << "'" << c.a << "' < '" << c.b << "'";
}

// Shared leading components are dropped, then each one left in the base costs a `..`. From
// `/a/b/c` to `/a/x/y`, `b` and `c` give `../..`, followed by `x/y`.
TEST(PathRelative, Table) {
    const Case3 cases[] = {
        {"/a/b", "/a/b", "."},        {"/a", "/a/b/c", "b/c"},   {"/a/b/c", "/a", "../.."},
        {"/a/b/c", "/a/x/y", "../../x/y"}, {"/", "/a", "a"},      {"/a", "/", ".."},
        {"/a/b", "/a/bc", "../bc"},   {"/", "/", "."},
    };
    ByteBuf out;
    for (const Case3& c : cases) {
        path_relative(&out, c.a, c.b);
        EXPECT_EQ(result(&out), c.want) << "base '" << c.a << "' target '" << c.b << "'";
    }
}

// Only paths inside the working directory are rewritten. One that leads outside comes back exactly
// as written, so `/etc//x` keeps its double slash.
TEST(PathRelativeToCwd, Table) {
    const Case2 cases[] = {
        {"src/main.te", "src/main.te"}, {"/home/u/p/src/x.te", "src/x.te"},
        {"./a/../b", "b"},              {".", "."},
        {"../q/./x.te", "../q/./x.te"}, {"/etc//x", "/etc//x"},
        {"/home/u/p", "."},             {"/home/u/pq/x", "/home/u/pq/x"},
    };
    ByteBuf out;
    for (const Case2& c : cases) {
        path_relative_to_cwd(&out, c.a, "/home/u/p");
        EXPECT_EQ(result(&out), c.want) << "input '" << c.a << "'";
    }
}

TEST(PathBuffers, AppendAndTerminate) {
    ByteBuf b;
    buf_append_cstr(&b, nullptr);
    EXPECT_EQ(b.len(), 0u);
    buf_append_cstr(&b, "ab");
    buf_append_cstr(&b, "");
    buf_append_cstr(&b, "c");
    buf_terminate(&b);
    EXPECT_EQ(b.len(), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), "abc");
    // The output is cleared: an earlier, longer result leaves nothing behind.
    path_normalize(&b, "/a/very/long/path");
    path_normalize(&b, "x");
    EXPECT_EQ(result(&b), "x");
}

TEST(PathCwd, NormalAndTooLong) {
    // An open descriptor allows the return by fchdir, without needing the old directory's name.
    int saved = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(saved, 0);
    char tmpl[] = "/tmp/tesk-path-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    ASSERT_EQ(::chdir(tmpl), 0);
    ByteBuf out;
    path_cwd(&out);
    char real[4096];
    // /tmp may be a symbolic link, so the expected name is resolved before comparing.
    ASSERT_NE(::realpath(tmpl, real), nullptr);
    EXPECT_EQ(result(&out), real);

    // A working directory whose name needs more than 4095 bytes reads as '/'.
    std::string comp(200, 'd');
    // 25 levels of 201 bytes, slash included, make 5025 bytes, past the limit whatever the prefix.
    // Each step passes just one short relative name, so mkdir and chdir themselves stay within
    // their limits.
    int depth = 0;
    for (; depth < 25; ++depth) {
        ASSERT_EQ(::mkdir(comp.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(comp.c_str()), 0);
    }
    path_cwd(&out);
    EXPECT_EQ(result(&out), "/");
    // rmdir needs an empty directory, so the chain is removed from the innermost level outwards,
    // stepping out of each level first.
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ASSERT_EQ(::rmdir(comp.c_str()), 0);
    }
    ASSERT_EQ(::fchdir(saved), 0);
    ::close(saved);
    ::rmdir(tmpl);
}

TEST(PathExists, FilesAndFailures) {
    EXPECT_TRUE(path_exists("/"));
    EXPECT_TRUE(path_exists(TESK_SOURCE_DIR "/CMakeLists.txt"));
    EXPECT_FALSE(path_exists(TESK_SOURCE_DIR "/no-such-file"));
    EXPECT_FALSE(path_exists(""));
    EXPECT_FALSE(path_exists(nullptr));
    // 5000 bytes exceed what the system accepts as a name; the failed lookup must read as false.
    std::string long_name(5000, 'x');
    EXPECT_FALSE(path_exists(long_name.c_str()));
}

}  // namespace
