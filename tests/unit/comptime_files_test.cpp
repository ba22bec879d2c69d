// The compile-time file cache: path rules, reads below the root directory,
// one file-system read per path, and the u32 range of the pools.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "front/comptime/file_cache.h"

using namespace tesk;

namespace {

const std::string kFixtures = std::string(TESK_SOURCE_DIR) + "/tests/fixtures/comptime/";

struct Loaded {
    i64 row;
    std::string message;
};

Loaded load(ComptimeFiles* files, std::string_view path) {
    const char* message = nullptr;
    i64 row = files->load(reinterpret_cast<const u8*>(path.data()), path.size(), &message);
    return {row, row < 0 && message != nullptr ? message : ""};
}

ComptimeFiles* open_cache(std::string_view dir) {
    return new ComptimeFiles(reinterpret_cast<const u8*>(dir.data()), dir.size());
}

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/comptime_files_XXXXXX";
        char* made = ::mkdtemp(tmpl);
        if (made != nullptr) path_ = made;
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string prefix() const { return path_ + "/"; }
    void write(const std::string& name, std::string_view bytes) const {
        int fd = ::open((prefix() + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

private:
    std::string path_;
};

}  // namespace

TEST(ComptimeFiles, PathRulesInTheirOrder) {
    struct Case {
        const char* path;
        u64 len;
        const char* message;
    };
    const char* kAbs = "absolute path — only paths relative to the source file are allowed";
    const char* kDots = "'..' in the path — access stays inside the directory of the source file";
    const Case cases[] = {
        {"", 0, "empty file name"},
        {"/etc/passwd", 11, kAbs},
        {"\\x", 2, kAbs},
        {"/../x", 5, kAbs},  // absolute wins over '..'
        {"..", 2, kDots},
        {"../three.bin", 12, kDots},
        {"a/../three.bin", 14, kDots},
        {"a/..", 4, kDots},
        {"x//../y", 7, kDots},
        // '..' only counts as a whole piece; these reach the file system.
        {"a..b", 4, "file not readable"},
        {"...", 3, "file not readable"},
        {"a\\..", 4, "file not readable"},
        {"three.bin\0x", 11, "file not readable"},  // NUL byte inside the path
    };
    ComptimeFiles* files = open_cache(kFixtures);
    for (const Case& c : cases) {
        Loaded r = load(files, std::string_view(c.path, c.len));
        EXPECT_EQ(r.row, -1) << c.path;
        EXPECT_EQ(r.message, c.message) << c.path;
    }
    EXPECT_EQ(files->count(), 0u);
    EXPECT_EQ(files->fs_reads(), 0u);
    delete files;
}

TEST(ComptimeFiles, SizeAndBytesOfAFixture) {
    ComptimeFiles* files = open_cache(kFixtures);
    Loaded r = load(files, "three.bin");
    ASSERT_EQ(r.row, 0) << r.message;
    EXPECT_EQ(files->size(0), 3u);
    EXPECT_EQ(files->byte_at(0, 0), 'A');
    EXPECT_EQ(files->byte_at(0, 1), 0);
    EXPECT_EQ(files->byte_at(0, 2), 0xFE);  // bytes read as 0..255
    EXPECT_EQ(files->byte_at(0, 3), -1);
    EXPECT_EQ(files->byte_at(0, -1), -1);
    EXPECT_EQ(files->byte_at(0, INT64_MIN), -1);
    EXPECT_EQ(files->byte_at(0, INT64_MAX), -1);
    EXPECT_EQ(files->byte_at(7, 0), -1);  // no such row
    delete files;
}

TEST(ComptimeFiles, EachDistinctPathIsReadOnce) {
    ComptimeFiles* files = open_cache(kFixtures);
    EXPECT_EQ(load(files, "three.bin").row, 0);
    EXPECT_EQ(load(files, "three.bin").row, 0);
    EXPECT_EQ(files->fs_reads(), 1u);
    // Paths are compared as written: "./three.bin" is a second entry.
    EXPECT_EQ(load(files, "./three.bin").row, 1);
    EXPECT_EQ(load(files, "two.txt").row, 2);
    EXPECT_EQ(load(files, "./three.bin").row, 1);
    EXPECT_EQ(load(files, "two.txt").row, 2);
    EXPECT_EQ(files->fs_reads(), 3u);
    EXPECT_EQ(files->count(), 3u);
    EXPECT_EQ(files->path(1), "./three.bin");
    EXPECT_EQ(files->size(2), 2u);
    EXPECT_EQ(files->byte_at(2, 1), 'i');
    EXPECT_EQ(files->byte_at(1, 2), 0xFE);
    // A failed read leaves no entry and is tried again next time.
    EXPECT_EQ(load(files, "missing").message, "file not readable");
    EXPECT_EQ(load(files, "missing").message, "file not readable");
    EXPECT_EQ(files->count(), 3u);
    delete files;
}

TEST(ComptimeFiles, EmptyPrefixReadsFromTheWorkingDirectory) {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(kFixtures.c_str()), 0);
    ComptimeFiles* files = open_cache("");
    Loaded r = load(files, "two.txt");
    EXPECT_EQ(r.row, 0) << r.message;
    EXPECT_EQ(files->size(0), 2u);
    delete files;
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST(ComptimeFiles, ReadsStayInsideTheRootDirectory) {
    TempDir root, outside;
    ASSERT_FALSE(root.path().empty());
    ASSERT_FALSE(outside.path().empty());
    root.write("data", "xyz");
    outside.write("secret", "s");
    ASSERT_EQ(::mkdir((root.prefix() + "sub").c_str(), 0755), 0);
    root.write("sub/inner", "in");
    ASSERT_EQ(::symlink((outside.prefix() + "secret").c_str(), (root.prefix() + "out").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (root.prefix() + "outdir").c_str()), 0);
    ASSERT_EQ(::symlink("sub/inner", (root.prefix() + "in").c_str()), 0);
    ASSERT_EQ(::symlink("..", (root.prefix() + "sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (root.prefix() + "abs").c_str()), 0);
    ASSERT_EQ(::mkfifo((root.prefix() + "fifo").c_str(), 0644), 0);

    struct Case {
        const char* path;
        bool readable;
    };
    const Case cases[] = {
        {"data", true},
        {"sub/inner", true},
        {"in", true},              // a link that stays inside
        {"sub/up/data", true},     // leaves "sub" through a link, lands inside the root
        {"out", false},            // a link to a file outside
        {"outdir/secret", false},  // through a linked directory outside
        {"abs", false},   // a link to an absolute path outside
        {"fifo", false},  // would wait for a writer
        {"sub", false},   // a directory
        {".", false},     // the root itself
        {"", false},
    };
    ComptimeFiles* files = open_cache(root.prefix());
    for (const Case& c : cases) {
        Loaded r = load(files, c.path);
        EXPECT_EQ(r.row >= 0, c.readable) << c.path << ": " << r.message;
        if (!c.readable && c.path[0] != 0) {
            EXPECT_EQ(r.message, "file not readable") << c.path;
        }
    }
    delete files;

    // A root reached through a symbolic link still reads its own files.
    ASSERT_EQ(::symlink(root.path().c_str(), (outside.prefix() + "root").c_str()), 0);
    files = open_cache(outside.prefix() + "root/");
    EXPECT_GE(load(files, "data").row, 0);
    EXPECT_EQ(load(files, "out").message, "file not readable");
    delete files;
}

TEST(ComptimeFiles, PoolsNeverPassTheirLimit) {
    const std::string kFull = "the files read at compile time do not fit the file cache (4 GiB)";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("a", "aaa");
    dir.write("b", "bb");
    dir.write("c", "c");
    dir.write("empty", "");

    // Contents: 3 + 2 would pass 4, 3 + 1 reaches it exactly.
    ComptimeFiles* files = open_cache(dir.prefix());
    files->set_limit(4);
    EXPECT_EQ(load(files, "a").row, 0);
    EXPECT_EQ(load(files, "b").message, kFull);
    EXPECT_EQ(files->fs_reads(), 1u);  // refused on its measured size, before reading
    EXPECT_EQ(load(files, "c").row, 1);
    EXPECT_EQ(files->size(1), 1u);
    // Names: 1 + 1 + 5 would pass 4.
    EXPECT_EQ(load(files, "empty").message, kFull);
    EXPECT_EQ(files->count(), 2u);
    EXPECT_EQ(files->fs_reads(), 2u);
    EXPECT_EQ(load(files, "a").row, 0);  // cached entries stay usable
    delete files;

    // The real limit: a sparse file of 2^32 bytes is refused without a read.
    int fd = ::open((dir.prefix() + "huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bool sparse = ::ftruncate(fd, static_cast<off_t>(1) << 32) == 0;
    ::close(fd);
    if (!sparse) GTEST_SKIP() << "no sparse files here";
    files = open_cache(dir.prefix());
    EXPECT_EQ(load(files, "huge").message, kFull);
    EXPECT_EQ(files->fs_reads(), 0u);
    EXPECT_EQ(load(files, "a").row, 0);
    delete files;
}
