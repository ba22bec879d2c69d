/*
 * Checks that a lock text depends on file contents and relative names, not on where the tree lies,
 * and that comparing it with a file's text gives either a match or one exact message. build_lock
 * loads a package, adds module files and builds the text, while hex, record and with_total
 * assemble the expected text separately. Relative paths resolve against the working directory, so
 * a test enters its tree through InDir before it builds. The comparison tests feed whole, edited
 * or malformed texts to compare_message, and some skip the build by filling the lock's text buffer
 * directly.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_tree.h"

#include "package/lock.h"
#include "package/path.h"
#include "package/sha256.h"

using namespace tesk;
using namespace std::string_literals;

namespace {

using tesk::testing::InDir;
using tesk::testing::TempTree;

// Has to be an absolute path, because one test still uses it with "/" as the working directory.
const std::string kTwo = TESK_SOURCE_DIR "/tests/fixtures/packages/two";

// The lock text of the two-package fixture, digests computed independently.
const std::string kTwoLock =
    "lock 1\n"
    "root app\n"
    "package app 1.4.0 . 7e0899ef2ce2ac4e12ad79d7be97a7dfe241dff0c231bf75229994f1311fa314\n"
    "package util 0.2.7 ../util 671087833711875eeade1e3730db8d636d6d48627c18cd4a909769af5a7d7a33\n"
    "outside 1 fb0db8ae9ec18c9ee8d6c4c158dd54e5310d623e53a4b320c8e288de435b79d6\n"
    "total 79086f246b093a77e7b9461c9484d1db7e46ce16a4c13a9ef488d9ac484a2c3d\n";

// SHA-256 of zero bytes, which the outside line carries when no file lies outside the packages.
const std::string kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The rest is appended as it stands, so it must consist of whole lines that each end in a line
// feed.
std::string manifest_text(const std::string& name, const std::string& version,
                          const std::string& rest = "") {
    return "package " + name + "\nversion " + version + "\n" + rest;
}

std::string cwd() {
    ByteBuf b;
    path_cwd(&b);
    return std::string(b.view());
}

// Loads the package in dir and builds the lock text over the files, with the
// current working directory.
std::string build_lock(const std::string& dir, const std::vector<std::string>& files,
                       LockState* lock) {
    // The set dies on return while callers go on reading names, paths and text from the lock.
    PackageSet set;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a string.
    EXPECT_TRUE(package_load_dir(&set, dir)) << package_set_message(&set)->view();
    // Files go in before the build, in the caller's order; lock_build then adds the manifests
    // behind them.
    for (const std::string& f : files) lock_add_file(lock, f);
    EXPECT_TRUE(lock_build(lock, &set, cwd()));
    return std::string(lock_text(lock)->view());
}

std::string build_lock(const std::string& dir, const std::vector<std::string>& files) {
    LockState lock;
    return build_lock(dir, files, &lock);
}

std::string hex(const std::string& bytes) {
    ByteBuf out;
    sha256_hex(&out, bytes.data(), bytes.size());
    return std::string(out.view());
}

// The digested form of one file: name, LF, size, LF, content, LF.
std::string record(const std::string& name, const std::string& content) {
    // The size is in bytes, so record("src/b.te", "b") is "src/b.te\n1\nb\n" and empty content
    // still leaves an empty line after the 0.
    return name + "\n" + std::to_string(content.size()) + "\n" + content + "\n";
}

// The total covers every byte before its own line, including the line feed that ends the outside
// line.
std::string with_total(const std::string& body) { return body + "total " + hex(body) + "\n"; }

// The path only labels the message; no file is read from it. A match returns "" without looking at
// the message buffer.
std::string compare_message(LockState* lock, const std::string& file_text) {
    if (lock_compare(lock, "pkg/tesk.lock", file_text)) return "";
    return std::string(lock_message(lock)->view());
}

// ---- building ---------------------------------------------------------------

TEST(LockBuild, TwoPackageFixture) {
    InDir in(kTwo);
    LockState lock;
    // The third file belongs to neither package, so it is counted on the outside line.
    EXPECT_EQ(build_lock("app", {"app/src/main.te", "util/src/strings.te", "lib/common.te"}, &lock),
              kTwoLock);
    // The manifests were added behind the modules, in package order.
    ASSERT_EQ(lock_file_count(&lock), 5u);
    // Manifest paths are stored absolute although the package was loaded as "app"; index 3 is
    // app's manifest and 4 is util's.
    EXPECT_STREQ(lock_file_path(&lock, 3), (kTwo + "/app/tesk.package").c_str());
    EXPECT_STREQ(lock_name(&lock, 0), "src/main.te");
    EXPECT_STREQ(lock_name(&lock, 2), "common.te");
    EXPECT_STREQ(lock_name(&lock, 4), "tesk.package");
    EXPECT_EQ(lock_name_len(&lock, 4), 12u);
    // An added path keeps the caller's spelling: "app/src/main.te" has 15 bytes.
    EXPECT_EQ(lock_file_path_len(&lock, 0), 15u);
    EXPECT_EQ(lock.file_pkg.get(2), kNoId);
    EXPECT_TRUE(lock_compare(&lock, "app/tesk.lock", kTwoLock));
    EXPECT_EQ(lock_message(&lock)->len(), 0u);
}

TEST(LockBuild, SameTextFromAnyWorkingDirectoryOrPlace) {
    {
        InDir in(kTwo + "/app");
        EXPECT_EQ(build_lock(".", {"src/main.te", "../util/src/strings.te", "../lib/common.te"}),
                  kTwoLock);
    }
    {
        InDir in("/");
        // The doubled slash and the ".." must vanish before names are formed, or the digests would
        // change.
        EXPECT_EQ(build_lock(kTwo + "/app", {kTwo + "/app/src/main.te",
                                             kTwo + "/util/src//strings.te",
                                             kTwo + "/lib/../lib/common.te"}),
                  kTwoLock);
    }
    // A copy elsewhere gives the same text, so no absolute path may enter it; util is located
    // relative to the root package.
    TempTree moved;
    moved.copy_from(kTwo);
    InDir in(moved.path("util"));
    EXPECT_EQ(build_lock("../app", {"../app/src/main.te", "src/strings.te", "../lib/common.te"}),
              kTwoLock);
}

TEST(LockBuild, DigestLayoutAndEdgeCases) {
    TempTree tree;
    // x is needed from two places, ../x1 here and ../x2 through y, so one of the two must drop
    // out.
    const std::string app = manifest_text("app", "1.4.0", "needs Zed ../zed\nneeds alpha ../alpha\n"
                                                          "needs x ../x1\nneeds y ../y\n");
    tree.write("app/tesk.package", app);
    tree.write("app/src/b.te", "b");
    tree.write("app/src/a.te", "aa");
    tree.write("zed/tesk.package", manifest_text("Zed", "1.0.0"));
    tree.write("alpha/tesk.package", manifest_text("alpha", "2.0.0"));
    tree.write("x1/tesk.package", manifest_text("x", "1.0.0"));
    tree.write("x1/lost.te", "not in the lock");
    tree.write("y/tesk.package", manifest_text("y", "1.0.0", "needs x ../x2\n"));
    tree.write("x2/tesk.package", manifest_text("x", "1.1.0"));
    tree.write("o1/same.te", "first");
    tree.write("o2/same.te", "second");
    InDir in(tree.root());
    // Files are added out of name order, and missing.te does not exist; the build still succeeds
    // and digests it as an empty file.
    std::string got = build_lock("app", {"app/src/b.te", "o2/same.te", "app/src/a.te",
                                         "x1/lost.te", "o1/same.te", "app/src/missing.te"});
    // Records within a package are sorted by name, so src/a.te precedes src/b.te although it was
    // added later.
    const std::string rec_app = record("src/a.te", "aa") + record("src/b.te", "b") +
                                record("src/missing.te", "") + record("tesk.package", app);
    auto manifest_only = [&](const std::string& dir) {
        return hex(record("tesk.package", tree.read(dir + "/tesk.package")));
    };
    // Upper-case Z sorts first; x resolves to the x2 package, x1 is not reached
    // and its file enters no digest; outside files with one name keep their
    // order of addition.
    const std::string body =
        "lock 1\nroot app\n"
        "package Zed 1.0.0 ../zed " + manifest_only("zed") + "\n"
        "package alpha 2.0.0 ../alpha " + manifest_only("alpha") + "\n"
        "package app 1.4.0 . " + hex(rec_app) + "\n"
        "package x 1.1.0 ../x2 " + manifest_only("x2") + "\n"
        "package y 1.0.0 ../y " + manifest_only("y") + "\n"
        "outside 2 " + hex(record("same.te", "second") + record("same.te", "first")) + "\n";
    EXPECT_EQ(got, with_total(body));
}

TEST(LockBuild, NoOutsideFilesAndNoPackages) {
    TempTree tree;
    tree.write("p/tesk.package", manifest_text("p", "0.0.1"));
    InDir in(tree.root());
    std::string got = build_lock("p", {});
    EXPECT_EQ(got, with_total("lock 1\nroot p\npackage p 0.0.1 . " +
                              hex(record("tesk.package", tree.read("p/tesk.package"))) +
                              "\noutside 0 " + kEmptyDigest + "\n"));
    PackageSet empty;
    LockState lock;
    lock_add_file(&lock, "x.te");
    // An empty set is no error: the text stays empty, no manifest is added, and the one file given
    // remains.
    EXPECT_TRUE(lock_build(&lock, &empty, cwd()));
    EXPECT_EQ(lock_text(&lock)->len(), 0u);
    EXPECT_EQ(lock_file_count(&lock), 1u);
}

TEST(LockBuild, HelpersAndReinit) {
    ByteBuf out;
    out.append("old");
    lock_base_name(&out, "/opt/lib/std/io.te");
    EXPECT_EQ(std::string(out.view()), "io.te");
    lock_base_name(&out, "plain");
    EXPECT_EQ(std::string(out.view()), "plain");
    // A path ending in a slash has an empty base name; each call replaces what the buffer held
    // before.
    lock_base_name(&out, "dir/");
    EXPECT_EQ(std::string(out.view()), "");
    LockState lock;
    lock_add_file(&lock, "a");
    lock_add_name(&lock, "n");
    EXPECT_EQ(lock_init(&lock), &lock);
    EXPECT_EQ(lock_file_count(&lock), 0u);
    // Reading past the count gives an empty string, so index 0 is valid to ask for even after a
    // reset.
    EXPECT_STREQ(lock_file_path(&lock, 0), "");
    EXPECT_STREQ(lock_name(&lock, 0), "");
}

// ---- one-byte edits -----------------------------------------------------------

// The fixture copied, locked, edited in one byte, and compared again.
struct EditCase {
    const char* what;
    const char* file;  // relative to the copy
    i64 offset;        // of the byte to change; negative: counted from the end
    u64 line;          // the lock line that must differ
};

TEST(LockCompare, OneByteEdits) {
    const EditCase cases[] = {
        {"module of the root", "app/src/main.te", 3, 3},
        {"module of the dependency", "util/src/strings.te", 0, 4},
        {"manifest comment", "app/tesk.package", 2, 3},
        {"dependency manifest", "util/tesk.package", -2, 4},
        {"outside module", "lib/common.te", 5, 5},
    };
    const std::vector<std::string> files = {"app/src/main.te", "util/src/strings.te",
                                            "lib/common.te"};
    for (const EditCase& c : cases) {
        TempTree tree;
        tree.copy_from(kTwo);
        InDir in(tree.root());
        std::string locked = build_lock("app", files);
        // Proves that the untouched copy locks like the fixture, so a later difference comes from
        // the edit alone.
        ASSERT_EQ(locked, kTwoLock) << c.what;
        std::string content = tree.read(c.file);
        // An offset of -2 in a file of 50 bytes picks index 48.
        size_t at = c.offset >= 0 ? static_cast<size_t>(c.offset)
                                  : content.size() - static_cast<size_t>(-c.offset);
        // Flipping the lowest bit always changes the byte and keeps the file size, so only the
        // content part of the record differs.
        content[at] = static_cast<char>(content[at] ^ 1);
        tree.write(c.file, content);
        LockState lock;
        std::string rebuilt = build_lock("app", files, &lock);
        u64 s = 0, n = 0, bs = 0, bn = 0;
        // lock_line_at counts from 0, while messages and the case table count from 1.
        ASSERT_TRUE(lock_line_at(locked, c.line - 1, &s, &n));
        ASSERT_TRUE(lock_line_at(rebuilt, c.line - 1, &bs, &bn));
        EXPECT_EQ(compare_message(&lock, locked),
                  "error: pkg/tesk.lock: the lock file does not match the sources\n"
                  "note: line " + std::to_string(c.line) + " of the file:  '" +
                      locked.substr(s, n) + "'\nnote: line " + std::to_string(c.line) +
                      " of the build: '" + rebuilt.substr(bs, bn) + "'\n")
            << c.what;
        EXPECT_NE(locked.substr(s, n), rebuilt.substr(bs, bn));
    }
}

TEST(LockCompare, EditedVersionChangesPackageLine) {
    TempTree tree;
    tree.copy_from(kTwo);
    tree.write("util/tesk.package", "package util\nversion 0.2.8\nsource src\npublic strings\n");
    InDir in(tree.root());
    std::string got = build_lock("app", {"app/src/main.te", "util/src/strings.te", "lib/common.te"});
    // The first 100 bytes end with app's digest: 7 for "lock 1", 9 for "root app", 20 up to the
    // digest and 64 digits.
    EXPECT_EQ(got.substr(0, 100), kTwoLock.substr(0, 100));
    EXPECT_NE(got.find("package util 0.2.8 ../util "), std::string::npos);
    // The last 65 bytes are the 64 digits of the total and its line feed.
    EXPECT_NE(got.substr(got.size() - 65), kTwoLock.substr(kTwoLock.size() - 65));
}

// ---- comparison of malformed lock files --------------------------------------------

TEST(LockCompare, MalformedFiles) {
    const std::string& t = kTwoLock;
    auto line = [&](u64 k) {
        u64 s = 0, n = 0;
        EXPECT_TRUE(lock_line_at(t, k, &s, &n));
        return t.substr(s, n);
    };
    const std::string head = "error: pkg/tesk.lock: the lock file does not match the sources\n";
    auto differs = [&](u64 n, const std::string& file_line) {
        return head + "note: line " + std::to_string(n) + " of the file:  '" + file_line +
               "'\nnote: line " + std::to_string(n) + " of the build: '" + line(n - 1) + "'\n";
    };
    std::string crlf;
    for (char c : t) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    std::string blank_inside = t;
    blank_inside.insert(t.find("package"), "\n");
    std::string edited = t;
    // The final byte is a line feed, so size - 2 is the last digit of the total.
    edited[edited.size() - 2] = edited[edited.size() - 2] == '0' ? '1' : '0';
    const std::string truncated = t.substr(0, t.find("total"));
    const std::string long_line(200000, 'q');
    // The s suffix keeps the leading NUL, which would otherwise end the string at once.
    const std::string binary = "\x00\xff\x01lock 1\n"s;
    struct Case {
        const char* what;
        std::string file;
        std::string want;
    };
    const Case cases[] = {
        {"identical", t, ""},
        {"no final line feed", t.substr(0, t.size() - 1), ""},
        {"several final line feeds", t + "\n\n\n", ""},
        {"empty", "", differs(1, "")},
        {"line feeds only", "\n\n", differs(1, "")},
        {"carriage returns", crlf, differs(1, "lock 1\r")},
        {"blank line inside", blank_inside, differs(3, "")},
        {"edited total", edited, differs(6, edited.substr(edited.find("total"), 70))},
        {"stops after the outside line", truncated,
         head + "note: line 6 is missing in the file: '" + line(5) + "'\n"},
        {"stops in the middle of a line", t.substr(0, 20), differs(3, "pack")},
        {"extra line", t + "extra\n", head + "note: line 7 of the file is superfluous: 'extra'\n"},
        {"extra blank line then text", t + "\nx", head +
                                                     "note: line 7 of the file is superfluous: ''\n"},
        {"very long line", long_line, differs(1, long_line)},
        {"binary bytes", binary, differs(1, "\x00\xff\x01lock 1"s)},
    };
    for (const Case& c : cases) {
        LockState lock;
        // The comparison needs only the text buffer, so no package is loaded.
        lock.text.append(t);
        // Stale text shows that a mismatch replaces the message, while a match leaves it
        // untouched.
        lock.message.append("stale");
        std::string got = compare_message(&lock, c.file);
        EXPECT_EQ(got, c.want) << c.what;
        if (c.want.empty()) {
            EXPECT_EQ(std::string(lock.message.view()), "stale") << c.what;
        }
    }
}

// Arbitrary file texts: a match only for the same lines, otherwise one
// complete message, never a crash.
TEST(LockCompare, PiecedFileTexts) {
    const std::string pieces[] = {"lock 1", "root app", "\n", "\r", "\0"s, "\xff", " ", "total ",
                                  kTwoLock.substr(0, 40), kTwoLock, "\n\n"};
    u32 x = 99;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        x = x * 1103515245u + 12345u;
        // A fixed seed makes each run identical. The high bits are used because the low bits of
        // such a generator repeat quickly; the first step from 99 gives 28592, so 28592 % 12 = 8
        // pieces.
        int count = static_cast<int>((x >> 16) % 12);
        for (int i = 0; i < count; ++i) {
            x = x * 1103515245u + 12345u;
            text += pieces[(x >> 16) % std::size(pieces)];
        }
        LockState lock;
        lock.text.append(kTwoLock);
        std::string msg = compare_message(&lock, text);
        // An independent model of equality: strip all final line feeds, put one back, and compare
        // whole texts.
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        bool same = trimmed + "\n" == kTwoLock;
        EXPECT_EQ(msg.empty(), same) << text;
        if (!same) {
            EXPECT_EQ(msg.rfind("error: pkg/tesk.lock: the lock file does not match the sources\n"
                                "note: line ", 0),
                      0u);
            EXPECT_EQ(msg.back(), '\n');
        }
    }
}

// A text has at least one line, final line feeds add none, and leading or inner blank lines count.
TEST(LockCompare, LineModel) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"\n\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb\n\n", {"a", "", "b"}},
        {"\na", {"", "a"}},
        {"a\r\nb", {"a\r", "b"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(lock_line_count(c.text), c.lines.size()) << c.text;
        for (u64 k = 0; k < c.lines.size(); ++k) {
            // Starting from 99 shows that both outputs are written, even for an empty line.
            u64 s = 99, n = 99;
            ASSERT_TRUE(lock_line_at(c.text, k, &s, &n));
            EXPECT_EQ(c.text.substr(s, n), c.lines[k]);
        }
        u64 s = 7, n = 8;
        // An index just past the last line fails and leaves both outputs alone.
        EXPECT_FALSE(lock_line_at(c.text, c.lines.size(), &s, &n));
        EXPECT_EQ(s, 7u);
        EXPECT_EQ(n, 8u);
    }
}

TEST(LockMessages, OptionMissingAndWrite) {
    LockState lock;
    // Each call replaces the previous message instead of adding to it.
    lock_error_needs_package(&lock, "--locked");
    EXPECT_EQ(std::string(lock_message(&lock)->view()),
              "error: --locked works only together with --package\n");
    lock_error_needs_package(&lock, "--lock");
    EXPECT_EQ(std::string(lock_message(&lock)->view()),
              "error: --lock works only together with --package\n");
    lock_error_missing(&lock, "pkg/tesk.lock");
    EXPECT_EQ(std::string(lock_message(&lock)->view()),
              "error: pkg/tesk.lock: the lock file is missing\nnote: '--lock' writes it\n");
    lock_error_cannot_write(&lock, "/ro/tesk.lock");
    EXPECT_EQ(std::string(lock_message(&lock)->view()), "error: cannot write '/ro/tesk.lock'\n");
    ByteBuf joined;
    path_join(&joined, "pkg/", "tesk.lock");
    EXPECT_EQ(std::string(joined.view()), "pkg/tesk.lock");
}

}  // namespace
