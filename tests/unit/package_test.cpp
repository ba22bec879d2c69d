/*
 * Exercises package handling from the bottom up: the text pool and message builders, the manifest
 * parser, version keys, the graph loader, lookups by path and name, and the printed description. A
 * PackageSet carries all state: parsing and loading append to its lists, and a refused call
 * returns false and leaves its text in the set's message. Most error texts are checked by tables
 * of input and exact expected message, in which {M} or {T} stands for a path known only at run
 * time. The manifest table runs twice, first straight through the parser and then from disk
 * through the loader. Graph tests write a temporary tree, load its root package and address
 * packages by their load index, which follows breadth-first order.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "temp_tree.h"

#include "package/package.h"
#include "package/path.h"

using namespace tesk;
using namespace std::string_literals;

namespace {

using tesk::testing::InDir;
using tesk::testing::TempTree;

// Copies the text out of the set, so the result stays valid when a later call on the same set
// writes another message.
std::string message(PackageSet* set) { return std::string(package_set_message(set)->view()); }

// Replaces every occurrence of from, which must not be empty: an empty needle matches at every
// position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the needle
    // itself is not replaced again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// ---- record and message builders ----------------------------------------------

TEST(PackageSet, FreshRecordAndPool) {
    // A fresh set needs no init call before use. kNoId marks a current name, version or start that
    // has not been read yet, because 0 is a valid pool offset.
    PackageSet set;
    EXPECT_EQ(package_set_count(&set), 0u);
    EXPECT_TRUE(package_set_is_empty(&set));
    EXPECT_EQ(set.cur_name, kNoId);
    EXPECT_EQ(set.cur_version, kNoId);
    EXPECT_EQ(set.cur_start, kNoId);
    // Texts are stored one behind the other with a closing NUL and without merging equal ones:
    // "abc" takes offsets 0 to 3, the empty text takes 4, and the second "abc" starts at 5 and
    // ends the pool at 9 bytes.
    u32 a = package_pool_add(&set, "abc");
    u32 e = package_pool_add(&set, "");
    u32 b = package_pool_add(&set, "abc");
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(e, 4u);
    EXPECT_EQ(b, 5u);
    EXPECT_STREQ(package_pool_text(&set, a), "abc");
    EXPECT_STREQ(package_pool_text(&set, e), "");
    EXPECT_STREQ(package_pool_text(&set, b), "abc");
    EXPECT_EQ(set.pool.len(), 9u);
    // Offsets past the pool read as empty texts instead of stray memory.
    EXPECT_STREQ(package_pool_text(&set, 9), "");
    // kNoId goes through the same bounds check, so the text of an absent entry can be asked for
    // without a test beforehand.
    EXPECT_STREQ(package_pool_text(&set, kNoId), "");
    // Freeing empties the pool, and init then hands back the pointer it was given.
    package_set_free(&set);
    EXPECT_EQ(set.pool.len(), 0u);
    EXPECT_EQ(package_set_init(&set), &set);
}

// A line number of 0 leaves the number out and is used for errors about the manifest as a whole.
// The builders return false, and every call replaces the previous message instead of adding to it.
TEST(PackageSet, MessageBuilders) {
    PackageSet set;
    const char* m = "/w/app/tesk.package";
    EXPECT_FALSE(package_fail(&set, m, 3, "'start' expects exactly one path"));
    EXPECT_EQ(message(&set), "error: /w/app/tesk.package:3: 'start' expects exactly one path\n");
    EXPECT_FALSE(package_fail(&set, m, 0, "the manifest needs a line 'package <name>'"));
    EXPECT_EQ(message(&set),
              "error: /w/app/tesk.package: the manifest needs a line 'package <name>'\n");
    // The offending word is stored in the set first; package_fail_quoted then places it in single
    // quotes between its two text pieces.
    package_quote_word(&set, "9x");
    EXPECT_FALSE(package_fail_quoted(&set, m, 1, "invalid name ",
                                     " (letter first, then letters, digits, underscore)"));
    EXPECT_EQ(message(&set), "error: /w/app/tesk.package:1: invalid name '9x' (letter first, "
                             "then letters, digits, underscore)\n");
    EXPECT_FALSE(package_fail(&set, "", 0, "text"));
    EXPECT_EQ(message(&set), "error: : text\n");
    // The largest u32 must print as an unsigned number.
    EXPECT_FALSE(package_fail(&set, "p", 4294967295u, "x"));
    EXPECT_EQ(message(&set), "error: p:4294967295: x\n");
    // quoted keeps its word; a quoted word may come from the pool itself.
    u32 off = package_pool_add(&set, "pooled");
    // The view points into the set's own pool, so storing the word must cope with a source that
    // lives in the same set.
    package_quote_word(&set, package_pool_view(&set, off));
    package_fail_quoted(&set, "p", 0, "<", ">");
    EXPECT_EQ(message(&set), "error: p: <'pooled'>\n");
    // No new word was given, so the earlier one is used again.
    package_fail_quoted(&set, "p", 0, "again ", "");
    EXPECT_EQ(message(&set), "error: p: again 'pooled'\n");
}

// ---- manifest ---------------------------------------------------------------

struct ManifestCase {
    // Complete manifest text. It is a std::string, since some rows contain NUL bytes that would
    // cut a C string short.
    std::string text;
    std::string want;  // expected message with {M} for the manifest path; empty: accepted
};

// Endings shared by many expected messages. They are plain pointers, so the literal in front of
// them needs the s suffix: two C strings cannot be joined with +.
const char* const kName = " (letter first, then letters, digits, underscore)\n";
const char* const kVersion = " (expected number.number.number)\n";
const char* const kPath = " (relative, without '..')\n";
const char* const kKeys = " (allowed: package, version, start, source, public, needs)\n";

std::vector<ManifestCase> manifest_cases() {
    const std::string pv = "package demo\nversion 1.0.0\n";
    // Long enough to show that words have no small length limit, both when a name is accepted and
    // when an unknown key is quoted back in full.
    std::string long_word(100000, 'a');
    // Some rows fix the order of checks within a line. A second package line is reported as a
    // repeat even if its name is invalid, and "needs 9x p 1.0" complains about the version before
    // the name. A dependency named like the package itself is reported on its own line, but only
    // once the version is known to be present: without one, the missing version wins.
    std::vector<ManifestCase> cases = {
        // Layout: line ends, comments, blanks.
        {"", "error: {M}: the manifest needs a line 'package <name>'\n"},
        {"\n\n  \t\n# only comments\n", "error: {M}: the manifest needs a line 'package <name>'\n"},
        {pv, ""},
        {"package demo\r\nversion 1.0.0\r\n", ""},
        {"package demo\r\nversion 1.0.0\r", ""},
        {"package demo\nversion 1.0.0", ""},
        {"package demo # comment\nversion 1.0.0#x\n", ""},
        {"\tpackage\t demo  \n  version 1.0.0", ""},
        // A second carriage return before the line feed stays in the word.
        {"package demo\r\r\nversion 1.0.0\n", "error: {M}:1: invalid name 'demo\r'"s + kName},
        {"package a\rb\nversion 1.0.0\n", "error: {M}:1: invalid name 'a\rb'"s + kName},
        {"package #demo\n", "error: {M}:1: 'package' expects exactly one name\n"},
        {"package\n", "error: {M}:1: 'package' expects exactly one name\n"},
        {"package a b\n", "error: {M}:1: 'package' expects exactly one name\n"},
        {"package a\npackage a\n",
         "error: {M}:2: 'package' appears more than once in the manifest\n"},
        {"package a\npackage 9x\n",
         "error: {M}:2: 'package' appears more than once in the manifest\n"},
        {" \t \n# c\nPackage demo\n", "error: {M}:3: unknown key 'Package'"s + kKeys},
        {"\xEF\xBB\xBFpackage demo\n", "error: {M}:1: unknown key '\xEF\xBB\xBFpackage'"s + kKeys},
        {"unknown x\npackage 9x\n", "error: {M}:1: unknown key 'unknown'"s + kKeys},
        {"package _x\nversion 1.0.0\n", ""},
        {"package 9x\n", "error: {M}:1: invalid name '9x'"s + kName},
        {"package my-pkg\n", "error: {M}:1: invalid name 'my-pkg'"s + kName},
        {"package a\xc3\xa4\n", "error: {M}:1: invalid name 'a\xc3\xa4'"s + kName},
        {"package " + long_word + "\nversion 1.0.0\n", ""},
        // Versions.
        {"package demo\nversion\n", "error: {M}:2: 'version' expects exactly one version number\n"},
        {"package demo\nversion 1 2\n",
         "error: {M}:2: 'version' expects exactly one version number\n"},
        {pv + "version 1.0.0\n",
         "error: {M}:3: 'version' appears more than once in the manifest\n"},
        {"version 1.2\n", "error: {M}:1: invalid version '1.2'"s + kVersion},
        {"version 1.2.3.4\n", "error: {M}:1: invalid version '1.2.3.4'"s + kVersion},
        {"version 1..3\n", "error: {M}:1: invalid version '1..3'"s + kVersion},
        {"version 1.2.3-beta\n", "error: {M}:1: invalid version '1.2.3-beta'"s + kVersion},
        {"version .1.2\n", "error: {M}:1: invalid version '.1.2'"s + kVersion},
        {"version 1.2.\n", "error: {M}:1: invalid version '1.2.'"s + kVersion},
        {"package demo\nversion 01.002.0003\n", ""},
        {"version 1.0.0\n", "error: {M}: the manifest needs a line 'package <name>'\n"},
        {"package demo\n", "error: {M}: the manifest needs a line 'version <number.number.number>'\n"},
        // Start and source paths.
        {pv + "start\n", "error: {M}:3: 'start' expects exactly one path\n"},
        {pv + "start a b\n", "error: {M}:3: 'start' expects exactly one path\n"},
        {pv + "start a\nstart a\n", "error: {M}:4: 'start' appears more than once in the manifest\n"},
        {pv + "start /abs/x.te\n", "error: {M}:3: invalid path '/abs/x.te'"s + kPath},
        {pv + "start ../x.te\n", "error: {M}:3: invalid path '../x.te'"s + kPath},
        {pv + "start a/..\n", "error: {M}:3: invalid path 'a/..'"s + kPath},
        {pv + "start a//./b.te\n", ""},
        {pv + "source\n", "error: {M}:3: 'source' expects exactly one path\n"},
        {pv + "source a b\n", "error: {M}:3: 'source' expects exactly one path\n"},
        {pv + "source ../x\n", "error: {M}:3: invalid path '../x'"s + kPath},
        {pv + "source a/../b\n", "error: {M}:3: invalid path 'a/../b'"s + kPath},
        {pv + "source /abs\n", "error: {M}:3: invalid path '/abs'"s + kPath},
        {pv + "source ./\n", ""},
        {pv + "source src\nsource ./src/\n",
         "error: {M}:4: source './src/' appears more than once in the manifest\n"},
        {pv + "source .\nsource ./\n",
         "error: {M}:4: source './' appears more than once in the manifest\n"},
        // Public modules.
        {pv + "public\n", "error: {M}:3: 'public' expects at least one module name\n"},
        {pv + "public # none\n", "error: {M}:3: 'public' expects at least one module name\n"},
        {pv + "public a b a\n", "error: {M}:3: module 'a' appears more than once in 'public'\n"},
        {pv + "public a\npublic a\n",
         "error: {M}:4: module 'a' appears more than once in 'public'\n"},
        {pv + "public a 9b\n", "error: {M}:3: invalid name '9b'"s + kName},
        // Dependencies.
        {pv + "needs\n", "error: {M}:3: 'needs' expects a name and a path\n"},
        {pv + "needs core\n", "error: {M}:3: 'needs' expects a name and a path\n"},
        {pv + "needs core ../core 1.0.0 x\n",
         "error: {M}:3: 'needs' expects at most one version behind the path\n"},
        {pv + "needs 9x p 1.0\n", "error: {M}:3: invalid version '1.0'"s + kVersion},
        {pv + "needs 9x p\n", "error: {M}:3: invalid name '9x'"s + kName},
        {pv + "needs a p\nneeds a q\n",
         "error: {M}:4: package 'a' appears more than once as a dependency in the manifest\n"},
        {"package demo\nneeds demo ../demo\nversion 1.0.0\n",
         "error: {M}:2: dependency 'demo' has the same name as the package itself\n"},
        {"package demo\nneeds demo ../demo\n",
         "error: {M}: the manifest needs a line 'version <number.number.number>'\n"},
        // Binary bytes and NUL bytes are ordinary word bytes.
        {"\x01\xff\x7f x\n", "error: {M}:1: unknown key '\x01\xff\x7f'"s + kKeys},
        {"pack\0age demo\n"s, "error: {M}:1: unknown key 'pack\0age'"s + kKeys},
        {"package de\0mo\n"s, "error: {M}:1: invalid name 'de\0mo'"s + kName},
        {"package demo\n" + long_word + "\n", "error: {M}:2: unknown key '" + long_word + "'" + kKeys},
    };
    return cases;
}

TEST(Manifest, MessageTable) {
    const std::string m = "/w/app/tesk.package";
    for (const ManifestCase& c : manifest_cases()) {
        // A new set per row keeps entries and messages of earlier rows out of the result.
        PackageSet set;
        bool ok = manifest_parse(&set, c.text, m);
        // The label is cut to 80 bytes because some rows are 100 000 bytes long.
        std::string label = "manifest text: '" + c.text.substr(0, 80) + "'";
        if (c.want.empty()) {
            EXPECT_TRUE(ok) << label << "\n" << message(&set);
            // Success must also leave no message behind.
            EXPECT_EQ(message(&set), "") << label;
        } else {
            EXPECT_FALSE(ok) << label;
            EXPECT_EQ(message(&set), replace_all(c.want, "{M}", m)) << label;
        }
    }
}

// Repeats are found per manifest among many entries: a long manifest is
// accepted, its last line repeating its first is refused, and a second
// manifest read into the same set may name the same entries again.
TEST(Manifest, RepeatsAmongManyEntries) {
    // Two header lines and 3000 rounds of three entries give 9002 lines.
    std::string many = "package demo\nversion 1.0.0\n";
    for (int i = 0; i < 3000; ++i) {
        std::string k = std::to_string(i);
        many += "needs d" + k + " ../d" + k + "\npublic m" + k + "\nsource s" + k + "\n";
    }
    PackageSet set;
    EXPECT_TRUE(manifest_parse(&set, many, "m")) << message(&set);
    // Parsing the same text again into the same set succeeds, because repeats are looked for among
    // the entries of the current manifest and not among all that the set holds.
    EXPECT_TRUE(manifest_parse(&set, many, "m")) << message(&set);
    // The source row shows that paths are compared after cleaning, as ./s0/ equals s0, while the
    // message quotes the word as written.
    const std::pair<const char*, const char*> repeats[] = {
        {"needs d0 ../x\n", "package 'd0' appears more than once as a dependency in the manifest"},
        {"public m0\n", "module 'm0' appears more than once in 'public'"},
        {"source ./s0/\n", "source './s0/' appears more than once in the manifest"},
    };
    for (const auto& [line, want] : repeats) {
        // A new set for each repeat, so that the refused line is the only difference from the
        // accepted text.
        PackageSet one;
        EXPECT_FALSE(manifest_parse(&one, many + line, "m"));
        // The appended line follows the 9002 lines above, hence 9003.
        EXPECT_EQ(message(&one), "error: m:9003: " + std::string(want) + "\n");
    }
}

// The same table through the loader, one directory per case.
TEST(Manifest, MessageTableThroughLoader) {
    TempTree tree;
    int n = 0;
    for (const ManifestCase& c : manifest_cases()) {
        // An accepted text with a dependency would send the loader on to a directory that the tree
        // does not have, so such a row is left out. Refused texts stay in, since their error comes
        // before any dependency is looked up.
        if (c.text.find("needs") != std::string::npos && c.want.empty()) continue;
        std::string dir = "case" + std::to_string(n++);
        tree.write(dir + "/tesk.package", c.text);
        PackageSet set;
        bool ok = package_load_dir(&set, tree.path(dir));
        std::string label = "manifest text: '" + c.text.substr(0, 80) + "'";
        if (c.want.empty()) {
            EXPECT_TRUE(ok) << label << "\n" << message(&set);
            // Without dependencies the set holds just the root package.
            EXPECT_EQ(package_set_count(&set), 1u) << label;
        } else {
            EXPECT_FALSE(ok) << label;
            // The manifest path in the message is the full path of the file on disk, so {M}
            // differs for every directory.
            EXPECT_EQ(message(&set), replace_all(c.want, "{M}", tree.path(dir + "/tesk.package")))
                << label;
        }
    }
}

// One set is used for all three refused texts, which also shows that a new message replaces the
// old one.
TEST(Manifest, CarriageReturns) {
    PackageSet set;
    // One carriage return before the line end is dropped, a second one stays.
    EXPECT_FALSE(manifest_parse(&set, "package demo\r\r\n", "m"));
    EXPECT_EQ(message(&set), "error: m:1: invalid name 'demo\r'"s + kName);
    EXPECT_FALSE(manifest_parse(&set, "package a\rb\n", "m"));
    EXPECT_EQ(message(&set), "error: m:1: invalid name 'a\rb'"s + kName);
    // The end of the text counts as a line end, so this carriage return is dropped too. The name
    // is accepted, and the complaint moves on to the missing version.
    EXPECT_FALSE(manifest_parse(&set, "package a\r", "m"));
    EXPECT_EQ(message(&set), "error: m: the manifest needs a line 'version <number.number.number>'\n");
}

TEST(Manifest, RecordsCompleteManifest) {
    PackageSet set;
    // Every key occurs once, and source twice, so that each list of the set can be checked against
    // known words. The leading comment line counts for line numbers.
    const std::string text =
        "# demo package\n"
        "package demo\n"
        "version 1.2.0\n"
        "start src/main.te\n"
        "source src\n"
        "source ./lib//util/\n"
        "public app util\n"
        "needs core ../core 1.0.0\n";
    ASSERT_TRUE(manifest_parse(&set, text, "m")) << message(&set);
    EXPECT_STREQ(package_pool_text(&set, set.cur_name), "demo");
    EXPECT_STREQ(package_pool_text(&set, set.cur_version), "1.2.0");
    EXPECT_STREQ(package_pool_text(&set, set.cur_start), "src/main.te");
    ASSERT_EQ(set.sources.len(), 2u);
    EXPECT_STREQ(package_pool_text(&set, set.sources.get(0)), "src");
    // The path was written as ./lib//util/; the stored form has no leading ./, no doubled slash
    // and no slash at the end.
    EXPECT_STREQ(package_pool_text(&set, set.sources.get(1)), "lib/util");
    ASSERT_EQ(set.publics.len(), 2u);
    EXPECT_STREQ(package_pool_text(&set, set.publics.get(0)), "app");
    EXPECT_STREQ(package_pool_text(&set, set.publics.get(1)), "util");
    ASSERT_EQ(set.needs_name.len(), 1u);
    EXPECT_STREQ(package_pool_text(&set, set.needs_name.get(0)), "core");
    // The dependency path keeps its climbing part here, unlike start and source, where a .. part
    // is refused.
    EXPECT_STREQ(package_pool_text(&set, set.needs_path.get(0)), "../core");
    // The line of the entry is kept so that errors found while loading the graph can point to it.
    // It is 8 because the comment line is counted.
    EXPECT_EQ(set.needs_line.get(0), 8u);
    EXPECT_STREQ(package_pool_text(&set, set.needs_version.get(0)), "1.0.0");
}

TEST(Manifest, DefaultsAndPerManifestDuplicates) {
    PackageSet set;
    // The version is stored as written, leading zeros included. A missing start and a missing
    // required version are both kNoId.
    ASSERT_TRUE(manifest_parse(&set, "package a\nversion 01.002.0003\nneeds core ../core\n", "m"));
    EXPECT_STREQ(package_pool_text(&set, set.cur_version), "01.002.0003");
    EXPECT_EQ(set.cur_start, kNoId);
    ASSERT_EQ(set.sources.len(), 1u);
    // A manifest without a source line gets its own directory as the single source.
    EXPECT_STREQ(package_pool_text(&set, set.sources.get(0)), ".");
    EXPECT_EQ(set.publics.len(), 0u);
    EXPECT_EQ(set.needs_version.get(0), kNoId);
    // A second manifest may repeat the first one's entries.
    ASSERT_TRUE(manifest_parse(&set,
                               "package b\nversion 1.0.0\nsource .\npublic m\nneeds core /opt/c\n"
                               "needs x ../../x\n",
                               "m2"))
        << message(&set);
    // The lists grow across manifests: one default source plus one written gives 2, and one
    // dependency plus two gives 3. The cur_ fields are overwritten and describe the latest
    // manifest.
    EXPECT_EQ(set.sources.len(), 2u);
    EXPECT_EQ(set.needs_name.len(), 3u);
    EXPECT_STREQ(package_pool_text(&set, set.cur_name), "b");
}

// The word checks on their own. A version takes exactly three numbers of any length, so twenty
// digits pass, while a trailing dot fails.
TEST(Manifest, WordRules) {
    EXPECT_TRUE(manifest_name_valid("_"));
    EXPECT_TRUE(manifest_name_valid("a9_Z"));
    EXPECT_FALSE(manifest_name_valid(""));
    EXPECT_FALSE(manifest_name_valid("9"));
    EXPECT_TRUE(manifest_version_valid("0.0.0"));
    EXPECT_TRUE(manifest_version_valid("12345678901234567890.1.1"));
    EXPECT_FALSE(manifest_version_valid(""));
    EXPECT_FALSE(manifest_version_valid("1.2.3."));
    EXPECT_TRUE(manifest_path_valid("."));
    EXPECT_TRUE(manifest_path_valid("a//b/"));
    // Just a part that is exactly .. is refused; names that merely begin with dots are ordinary.
    EXPECT_TRUE(manifest_path_valid("...x/..y"));
    EXPECT_FALSE(manifest_path_valid(""));
    EXPECT_FALSE(manifest_path_valid(".."));
    EXPECT_FALSE(manifest_path_valid("a/../"));
}

// Texts pieced together from manifest fragments and stray bytes: every parse
// ends with success or with one complete error line, never with a crash.
TEST(Manifest, PiecedTextsGiveOneMessageLine) {
    // Valid words sit next to damaged ones and to separators, so the joined texts reach accepted
    // manifests as well as errors in the middle of a line.
    const std::string pieces[] = {"package", "version", "start", "source", "public", "needs",
                                  " ", "\t", "\r", "\n", "#", "1.2.3", "01.0.9", "demo", "a",
                                  "..", "/", ".", "_x", "9", "\0"s, "\xff", "\r\n", "1.2"};
    // A fixed seed and wrapping 32-bit arithmetic give the same texts on every run, so a failing
    // round can be repeated.
    u32 x = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        x = x * 1103515245u + 12345u;
        // From 0 to 39 pieces. The shift takes the upper bits, because the low bits of such a
        // generator repeat after few steps.
        int count = static_cast<int>((x >> 16) % 40);
        for (int i = 0; i < count; ++i) {
            x = x * 1103515245u + 12345u;
            text += pieces[(x >> 16) % std::size(pieces)];
        }
        PackageSet set;
        bool ok = manifest_parse(&set, text, "m");
        std::string msg = message(&set);
        if (ok) {
            EXPECT_EQ(msg, "");
            EXPECT_NE(set.cur_name, kNoId);
            EXPECT_NE(set.cur_version, kNoId);
            // Holds even without a source line, because the parser then fills in the default.
            EXPECT_GE(set.sources.len(), 1u);
        } else {
            // Guards the newline test below: for an empty message, find gives npos and size() - 1
            // wraps to the same value, so the two would compare equal.
            ASSERT_GE(msg.size(), 8u) << text;
            EXPECT_EQ(msg.substr(0, 9), "error: m:") << text;
            // The first newline is also the last character, which means one complete line and
            // nothing behind it.
            EXPECT_EQ(msg.find('\n'), msg.size() - 1) << text;
        }
    }
}

// ---- versions -------------------------------------------------------------

TEST(PackageVersion, KeysAndCompatibility) {
    // The three numbers become one comparable key, with the first number from bit 40, the second
    // from bit 20 and the third at the bottom. This makes 1.2.10 larger than 1.2.9, which a text
    // comparison would get wrong.
    EXPECT_EQ(version_pack("1.2.3"), (u64{1} << 40) + (u64{2} << 20) + 3);
    EXPECT_GT(version_pack("1.2.10"), version_pack("1.2.9"));
    // At most six digits of a number enter the key, so 1234567 counts as 123456. The largest
    // number, 999999, stays below 2^20 = 1048576 and cannot spill into its neighbour.
    EXPECT_EQ(version_pack("1.1234567.0"), version_pack("1.123456.0"));
    // Leading zeros do not change the key, although the stored text keeps them.
    EXPECT_EQ(version_pack("007.0.0"), version_pack("7.0.0"));
    EXPECT_EQ(version_pack("1.02.3"), version_pack("1.2.3"));
    EXPECT_EQ(version_pack("999999.999999.999999"),
              (u64{999999} << 40) + (u64{999999} << 20) + 999999);
    EXPECT_EQ(version_pack("99999999999999999999999.0.0"), version_pack("999999.0.0"));
    // The first argument is the version at hand, the second the one required. The first numbers
    // must be equal and the version at least as high; a first number of 0 follows the same rule,
    // so 0.3.0 satisfies 0.2.0.
    EXPECT_TRUE(version_satisfies("0.3.0", "0.2.0"));
    EXPECT_FALSE(version_satisfies("2.0.0", "1.9.0"));
    EXPECT_TRUE(version_satisfies("1.2.3", "1.2.3"));
    EXPECT_FALSE(version_satisfies("1.2.2", "1.2.3"));
}

// ---- graph ------------------------------------------------------------------

struct GraphCase {
    const char* name;
    // Paths are relative to the temporary tree. A path such as app/tesk.package/x makes the
    // manifest itself a directory, which exists but cannot be read as a file.
    std::vector<std::pair<std::string, std::string>> files;  // path -> content
    const char* root;
    const char* want;  // message with {T} for the tree; null: loads
};

std::string manifest(const std::string& name, const std::string& version,
                     const std::string& rest = "") {
    return "package " + name + "\nversion " + version + "\n" + rest;
}

// The rows also fix the order of the checks. Manifests are read breadth-first, with names checked
// on the way; then required versions are compared with the chosen packages, and cycles come last.
// So a wrong second dependency of the root is reported before a missing dependency of the first
// one, and a version that does not fit is reported even if the packages also form a cycle.
std::vector<GraphCase> graph_cases() {
    // Two directories clash when they hold the same package at an equal version, and 1.00.0 equals
    // 1.0.0. Equality is tested against the package chosen so far: with X at 1.0.0, then 2.0.0,
    // then 1.0.0 again, the last one meets 2.0.0 and the graph loads. A cycle message starts at
    // the package where the ring closes, so the path leading into it, here A, is left out.
    return {
        {"two packages",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs util ../util 1.0.0\n")},
          {"util/tesk.package", manifest("util", "1.2.0")}},
         "app",
         nullptr},
        {"missing dependency directory",
         {{"app/tesk.package", manifest("app", "1.0.0", "\nneeds util ../util\n")}},
         "app",
         "error: {T}/app/tesk.package:4: dependency 'util' has no manifest\n"
         "note: '{T}/util/tesk.package' is expected\n"},
        {"dependency directory without manifest",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs util ../util\n")},
          {"util/README", "x"}},
         "app",
         "error: {T}/app/tesk.package:3: dependency 'util' has no manifest\n"
         "note: '{T}/util/tesk.package' is expected\n"},
        {"unreadable dependency manifest",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs util ../util\n")},
          {"util/tesk.package/x", ""}},
         "app",
         "error: cannot '{T}/util/tesk.package' not read\n"},
        {"unreadable root manifest",
         {{"app/tesk.package/x", ""}},
         "app",
         "error: cannot '{T}/app/tesk.package' not read\n"},
        {"refused dependency manifest",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs util ../util\n")},
          {"util/tesk.package", "package util\nversion 1.0\n"}},
         "app",
         "error: {T}/util/tesk.package:2: invalid version '1.0' (expected number.number.number)\n"},
        {"wrong name",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs util ../util\n")},
          {"util/tesk.package", manifest("tools", "1.0.0")}},
         "app",
         "error: {T}/app/tesk.package:3: dependency 'util' points to package 'tools'\n"
         "note: '{T}/util/tesk.package' names itself 'tools'\n"},
        {"breadth-first: the root's second dependency fails before the first one's",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs a ../a\nneeds b ../b\n")},
          {"a/tesk.package", manifest("a", "1.0.0", "needs deep ../deep\n")},
          {"b/tesk.package", manifest("wrong", "1.0.0")}},
         "app",
         "error: {T}/app/tesk.package:4: dependency 'b' points to package 'wrong'\n"
         "note: '{T}/b/tesk.package' names itself 'wrong'\n"},
        {"two directories with one version, in byte order",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs X ../xb\nneeds Y ../y\n")},
          {"xb/tesk.package", manifest("X", "1.0.0")},
          {"y/tesk.package", manifest("Y", "1.0.0", "needs X ../xa\n")},
          {"xa/tesk.package", manifest("X", "1.00.0")}},
         "app",
         "error: package 'X' comes from two directories with version 1.00.0\n"
         "note: '{T}/xa' and '{T}/xb'\n"},
        {"a proper prefix sorts first in the two-directories note",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs X ../xx\nneeds Y ../y\n")},
          {"xx/tesk.package", manifest("X", "1.0.0")},
          {"y/tesk.package", manifest("Y", "1.0.0", "needs X ../x\n")},
          {"x/tesk.package", manifest("X", "1.0.0")}},
         "app",
         "error: package 'X' comes from two directories with version 1.0.0\n"
         "note: '{T}/x' and '{T}/xx'\n"},
        {"equal versions compared with the chosen package only",
         {{"app/tesk.package",
           manifest("app", "1.0.0", "needs X ../x1\nneeds Y ../y\nneeds Z ../z\n")},
          {"x1/tesk.package", manifest("X", "1.0.0")},
          {"y/tesk.package", manifest("Y", "1.0.0", "needs X ../x2\n")},
          {"z/tesk.package", manifest("Z", "1.0.0", "needs X ../x3\n")},
          {"x2/tesk.package", manifest("X", "2.0.0")},
          {"x3/tesk.package", manifest("X", "1.0.0")}},
         "app",
         nullptr},
        {"version requirement on the chosen package",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs X ../x 1.0.0\n")},
          {"x/tesk.package", manifest("X", "2.0.0")}},
         "app",
         "error: {T}/app/tesk.package:3: dependency 'X' is version 2.0.0, needed is 1.0.0 or "
         "higher with the same first number\n"},
        {"version requirement too high",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs X ../x 1.3.0\n")},
          {"x/tesk.package", manifest("X", "1.2.9")}},
         "app",
         "error: {T}/app/tesk.package:3: dependency 'X' is version 1.2.9, needed is 1.3.0 or "
         "higher with the same first number\n"},
        {"versions are checked before cycles",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs b ../b\n")},
          {"b/tesk.package", manifest("b", "1.0.0", "needs app ../app 2.0.0\n")}},
         "app",
         "error: {T}/b/tesk.package:3: dependency 'app' is version 1.0.0, needed is 2.0.0 or "
         "higher with the same first number\n"},
        {"cycle",
         {{"app/tesk.package", manifest("A", "1.0.0", "needs B ../b\n")},
          {"b/tesk.package", manifest("B", "1.0.0", "needs A ../app\n")}},
         "app",
         "error: package cycle: A -> B -> A\nnote: dependencies must form an acyclic graph\n"},
        {"longer cycle entered from the root's path",
         {{"app/tesk.package", manifest("A", "1.0.0", "needs B ../b\n")},
          {"b/tesk.package", manifest("B", "1.0.0", "needs C ../c\n")},
          {"c/tesk.package", manifest("C", "1.0.0", "needs D ../d\n")},
          {"d/tesk.package", manifest("D", "1.0.0", "needs B ../b\n")}},
         "app",
         "error: package cycle: B -> C -> D -> B\nnote: dependencies must form an acyclic graph\n"},
        {"a package needing its own directory under another name",
         {{"app/tesk.package", manifest("A", "1.0.0", "needs me .\n")}},
         "app",
         "error: package cycle: A -> A\nnote: dependencies must form an acyclic graph\n"},
        {"one directory under two paths is loaded once",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs x ../x\nneeds y ../y\n")},
          {"y/tesk.package", manifest("y", "1.0.0", "needs x ../y/../x/\n")},
          {"x/tesk.package", manifest("x", "1.0.0")}},
         "app",
         nullptr},
        {"a directory loaded earlier under another name is not name-checked",
         {{"app/tesk.package", manifest("app", "1.0.0", "needs x ../x\nneeds y ../y\n")},
          {"y/tesk.package", manifest("y", "1.0.0", "needs other ../x\n")},
          {"x/tesk.package", manifest("x", "1.0.0")}},
         "app",
         nullptr},
    };
}

TEST(PackageGraph, MessageTable) {
    for (const GraphCase& c : graph_cases()) {
        // Each row gets its own tree, because rows use the same directory names with different
        // contents.
        TempTree tree;
        for (const auto& [path, content] : c.files) tree.write(path, content);
        PackageSet set;
        bool ok = package_load_dir(&set, tree.path(c.root));
        if (c.want == nullptr) {
            EXPECT_TRUE(ok) << c.name << "\n" << message(&set);
            EXPECT_EQ(message(&set), "") << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            // expand puts the tree's real path in place of {T}, since messages show absolute
            // paths.
            EXPECT_EQ(message(&set), tree.expand(c.want)) << c.name;
        }
    }
}

TEST(PackageGraph, HighestVersionIsChosen) {
    TempTree tree;
    // The requirement 1.0.5 is not met by x1, which is 1.0.0, but the graph still loads:
    // requirements are checked against the chosen X, and that is 1.1.0 from x2.
    tree.write("app/tesk.package", manifest("app", "1.0.0", "needs X ../x1 1.0.5\nneeds Y ../y\n"));
    tree.write("x1/tesk.package", manifest("X", "1.0.0"));
    tree.write("y/tesk.package", manifest("Y", "1.0.0", "needs X ../x2\n"));
    tree.write("x2/tesk.package", manifest("X", "1.1.0"));
    PackageSet set;
    ASSERT_TRUE(package_load_dir(&set, tree.path("app"))) << message(&set);
    // The X that was not chosen stays in the set and keeps its index, which is why there are four
    // packages.
    ASSERT_EQ(package_set_count(&set), 4u);
    // Load order is breadth-first: app, x1, y, x2.
    EXPECT_EQ(std::string(package_dir(&set, 3)), tree.path("x2"));
    // Both packages that need X get the copy from x2, including app, whose own path points to x1.
    EXPECT_EQ(package_dependency_by_name(&set, 0, "X"), 3);
    EXPECT_EQ(package_dependency_by_name(&set, 2, "X"), 3);
    // Here the second number is the position of the dependency in the manifest: 0 is X and 1 is Y.
    EXPECT_EQ(package_dependency(&set, 0, 0), 3);
    EXPECT_EQ(package_dependency(&set, 0, 1), 2);
    EXPECT_EQ(package_dependency_count(&set, 0), 2u);
    // The answer is -1 both for an unknown name and for a package without dependencies.
    EXPECT_EQ(package_dependency_by_name(&set, 0, "Z"), -1);
    EXPECT_EQ(package_dependency_by_name(&set, 1, "X"), -1);
}

TEST(PackageGraph, LoadedOnceAndResolvedByDirectory) {
    TempTree tree;
    tree.write("app/tesk.package", manifest("app", "1.0.0", "needs x ../x\nneeds y ../y\n"));
    // This path leads back to x, which is already loaded for app. Directories are compared after
    // cleaning, so no fourth package appears.
    tree.write("y/tesk.package", manifest("y", "1.0.0", "needs other ../y/../x/\n"));
    tree.write("x/tesk.package", manifest("x", "1.0.0"));
    PackageSet set;
    ASSERT_TRUE(package_load_dir(&set, tree.path("app/")));
    ASSERT_EQ(package_set_count(&set), 3u);
    // The lookup uses the name written in the manifest of y, not the name x that the package gives
    // itself.
    EXPECT_EQ(package_dependency_by_name(&set, 2, "other"), 1);
    // The directory is recorded without the trailing slash that was passed in.
    EXPECT_EQ(std::string(package_dir(&set, 0)), tree.path("app"));
    EXPECT_EQ(std::string(package_manifest(&set, 1)), tree.path("x/tesk.package"));
}

TEST(PackageGraph, LoadDirRelativeToWorkingDirectory) {
    TempTree tree;
    tree.mkdir("empty");
    tree.write("w/p/tesk.package", manifest("p", "1.0.0"));
    {
        InDir in(tree.path("empty"));
        PackageSet set;
        EXPECT_FALSE(package_load_dir(&set, "."));
        // The first line repeats the argument as it was given, while the note shows the cleaned
        // path. That is why ./sub// becomes sub/tesk.package and both . and the empty argument
        // give the bare file name.
        EXPECT_EQ(message(&set),
                  "error: no manifest in '.'\nnote: the file 'tesk.package' is expected\n");
        EXPECT_FALSE(package_load_dir(&set, "./sub//"));
        EXPECT_EQ(message(&set),
                  "error: no manifest in './sub//'\nnote: the file 'sub/tesk.package' is expected\n");
        EXPECT_FALSE(package_load_dir(&set, ""));
        EXPECT_EQ(message(&set),
                  "error: no manifest in ''\nnote: the file 'tesk.package' is expected\n");
        EXPECT_FALSE(package_load_dir(&set, "/nonexistent-dir/x"));
        EXPECT_EQ(message(&set), "error: no manifest in '/nonexistent-dir/x'\n"
                                 "note: the file '/nonexistent-dir/x/tesk.package' is expected\n");
    }
    InDir in(tree.path("w"));
    PackageSet set;
    ASSERT_TRUE(package_load_dir(&set, "./p/../p"));
    // Whatever form the argument has, the recorded directory is absolute and free of . and ..
    // parts.
    EXPECT_EQ(std::string(package_dir(&set, 0)), tree.path("w/p"));
}

// Starts from a file instead of a directory: the directories above it are searched for a manifest,
// and the first one found is loaded as the root package.
TEST(PackageGraph, EnclosingPackage) {
    TempTree tree;
    tree.write("p/tesk.package", manifest("p", "1.0.0"));
    tree.write("p/src/deep/m.te", "");
    tree.write("q/m.te", "");
    {
        PackageSet set;
        ASSERT_TRUE(package_load_enclosing(&set, tree.path("p/src/deep/m.te")));
        ASSERT_EQ(package_set_count(&set), 1u);
        EXPECT_EQ(std::string(package_dir(&set, 0)), tree.path("p"));
    }
    {
        InDir in(tree.path("p/src"));
        PackageSet set;
        // A relative file is taken from the working directory, so the search can climb above it,
        // from p/src to p.
        ASSERT_TRUE(package_load_enclosing(&set, "deep/m.te"));
        EXPECT_EQ(package_set_count(&set), 1u);
    }
    {
        PackageSet set;
        // Finding no manifest is a success with an empty set, so callers have to ask
        // package_set_is_empty as well. The case relies on there being no manifest in the
        // directories above the temporary tree.
        EXPECT_TRUE(package_load_enclosing(&set, tree.path("q/m.te")));
        EXPECT_TRUE(package_set_is_empty(&set));
    }
    {
        // A broken enclosing manifest is reported.
        tree.write("bad/tesk.package", "package 9\n");
        tree.write("bad/m.te", "");
        PackageSet set;
        // Once a manifest is found, its errors count: the search does not climb past a refused
        // manifest.
        EXPECT_FALSE(package_load_enclosing(&set, tree.path("bad/m.te")));
        EXPECT_EQ(message(&set),
                  tree.expand("error: {T}/bad/tesk.package:1: invalid name '9'") + kName);
    }
}

TEST(PackageGraph, UpwardSearchStopsAfter64Directories) {
    TempTree tree;
    tree.write("p/tesk.package", manifest("p", "1.0.0"));
    std::string dir = "p";
    // With 63 levels below p, the start directory is the first one looked at and p is the 64th.
    for (int i = 0; i < 63; ++i) dir += "/d";
    tree.mkdir(dir);
    ByteBuf out;
    // The start directory and 63 ancestors: the 63rd ancestor is p.
    EXPECT_TRUE(manifest_search_up(&out, tree.path(dir)));
    EXPECT_EQ(std::string(out.view()), tree.path("p"));
    // One level deeper, p would be the 65th directory and is no longer reached.
    EXPECT_FALSE(manifest_search_up(&out, tree.path(dir + "/d")));
    // A file 63 levels below its manifest is not found; 62 levels is.
    PackageSet far;
    EXPECT_TRUE(package_load_enclosing(&far, tree.path(dir + "/m.te")));
    EXPECT_EQ(package_set_count(&far), 1u);
    PackageSet too_far;
    EXPECT_TRUE(package_load_enclosing(&too_far, tree.path(dir + "/d/m.te")));
    EXPECT_TRUE(package_set_is_empty(&too_far));
    // "/" is its own parent: the search ends there.
    EXPECT_EQ(manifest_search_up(&out, "/"), path_exists("/tesk.package"));
}

// ---- queries ----------------------------------------------------------------

TEST(PackageQueries, OwnerVisibilityAndSources) {
    TempTree tree;
    // One package lies inside another, and z reaches the same inner package by a different path.
    // The load order gives app index 0, x index 1 and z index 2.
    tree.write("app/tesk.package",
               manifest("app", "1.0.0", "start src/main.te\nsource src\nsource ./lib/\n"
                                        "needs x vendor/x\nneeds z ../z\n"));
    tree.write("app/vendor/x/tesk.package", manifest("x", "0.1.0", "public a\n"));
    tree.write("z/tesk.package", manifest("z", "3.0.0", "needs x ../app/vendor/x\n"));
    PackageSet set;
    ASSERT_TRUE(package_load_dir(&set, tree.path("app"))) << message(&set);
    struct OwnerCase {
        std::string path;
        i64 want;
    };
    // The deepest directory wins, so a file below vendor/x belongs to x and not to app. Matches
    // end at whole path parts: application is not under app, and vendor/xy falls to app. The
    // package directory itself belongs to its package.
    const OwnerCase owners[] = {
        {tree.path("app/vendor/x/src/m.te"), 1}, {tree.path("app/src/m.te"), 0},
        {tree.path("application/m.te"), -1},    {tree.path("app"), 0},
        {tree.path("app/vendor/xy"), 0},         {tree.path("z/m.te"), 2},
        {"/elsewhere/m.te", -1},
    };
    for (const OwnerCase& c : owners) EXPECT_EQ(package_of_path(&set, c.path), c.want) << c.path;

    // Without a public line every module is public. As soon as names are listed, these alone are,
    // and they are compared exactly, so a trailing space is enough to miss.
    EXPECT_TRUE(package_module_is_public(&set, 0, "anything"));
    EXPECT_TRUE(package_module_is_public(&set, 1, "a"));
    EXPECT_FALSE(package_module_is_public(&set, 1, "b"));
    EXPECT_FALSE(package_module_is_public(&set, 1, "a "));

    EXPECT_EQ(package_source_count(&set, 0), 2u);
    // The default source counts as one.
    EXPECT_EQ(package_source_count(&set, 1), 1u);
    ByteBuf out;
    package_source_dir(&set, 0, 0, &out);
    // The result ends with a slash, so a module file name can be appended directly. Each call
    // replaces what the buffer held before.
    EXPECT_EQ(std::string(out.view()), tree.path("app/src/"));
    // A NUL stands behind the text without being part of its length, so the data can also be used
    // as a C string.
    EXPECT_EQ(out.data()[out.len()], 0);
    package_source_dir(&set, 0, 1, &out);
    EXPECT_EQ(std::string(out.view()), tree.path("app/lib/"));
    package_source_dir(&set, 1, 0, &out);
    // The default source . adds no part of its own and gives the package directory.
    EXPECT_EQ(std::string(out.view()), tree.path("app/vendor/x/"));

    EXPECT_STREQ(package_name(&set, 2), "z");
    EXPECT_STREQ(package_version(&set, 2), "3.0.0");
    EXPECT_STREQ(package_start(&set, 0), "src/main.te");
    // Null means that the manifest has no start line; an index past the last package gives null
    // too.
    EXPECT_EQ(package_start(&set, 1), nullptr);
    EXPECT_EQ(package_start(&set, 7), nullptr);
    EXPECT_EQ(package_dependency_by_name(&set, 2, "x"), 1);
    EXPECT_EQ(package_dependency(&set, 0, 1), 2);
}

// Fills in names and directories by hand, since a test cannot put a manifest into the root
// directory. That directory already ends with its slash, so the rule about whole path parts must
// not ask for a second one. The deeper package still wins for its own files, and a relative path
// has no owner.
TEST(PackageQueries, PackageInRootDirectoryOwnsEveryPath) {
    PackageSet set;
    set.pkg_name.push(package_pool_add(&set, "r"));
    set.pkg_dir.push(package_pool_add(&set, "/"));
    set.pkg_name.push(package_pool_add(&set, "d"));
    set.pkg_dir.push(package_pool_add(&set, "/deep"));
    EXPECT_EQ(package_of_path(&set, "/x/y"), 0);
    EXPECT_EQ(package_of_path(&set, "/deep/y"), 1);
    EXPECT_EQ(package_of_path(&set, "relative"), -1);
}

TEST(PackageQueries, MessageTable) {
    TempTree tree;
    tree.write("app/tesk.package", manifest("app", "1.0.0", "needs util ../util\n"));
    tree.write("util/tesk.package", manifest("util", "1.0.0", "public a\n"));
    PackageSet set;
    ASSERT_TRUE(package_load_dir(&set, tree.path("app")));
    // These calls just write the message for a problem the caller has found, so they work on a set
    // that loaded without error.
    package_error_not_public(&set, 1, "b");
    EXPECT_EQ(message(&set), tree.expand("error: module 'b' is not public in package 'util'\n"
                                         "note: add 'public b' in '{T}/util/tesk.package'\n"));
    // The first index is the package that was used, the second the one that lacks the entry; the
    // note names the manifest of the second.
    package_error_not_dependency(&set, 0, 1);
    EXPECT_EQ(message(&set),
              tree.expand("error: package 'app' is not a dependency of package 'util'\n"
                          "note: add 'needs app <path>' in '{T}/util/tesk.package'\n"));
    package_error_name_conflict(&set, "m", "/a/m.te", "/b/m.te");
    EXPECT_EQ(message(&set), "error: name conflict: module 'm' comes from two files\n"
                             "note: '/a/m.te' and '/b/m.te'\n");
    package_error_no_start(&set, 0);
    EXPECT_EQ(message(&set), tree.expand("error: {T}/app/tesk.package: the manifest has no entry "
                                         "point ('start <path>')\n"));
}

// ---- description ---------------------------------------------------------------

const std::string kTwo = TESK_SOURCE_DIR "/tests/fixtures/packages/two";

// The description shows paths in the form of the directory argument: relative for a relative one,
// absolute for an absolute one. The form ./app/ is cleaned first and gives the same text as app.
TEST(PackageInfo, TwoPackageFixture) {
    struct Case {
        std::string dir;
        std::string want;
    };
    const Case cases[] = {
        {"app",
         "package app\nversion 1.4.0\nroot app\nstart app/src/main.te\nsource app/src\n"
         "needs util util 0.2.0\n"},
        {"./app/",
         "package app\nversion 1.4.0\nroot app\nstart app/src/main.te\nsource app/src\n"
         "needs util util 0.2.0\n"},
        {kTwo + "/app",
         "package app\nversion 1.4.0\nroot " + kTwo + "/app\nstart " + kTwo +
             "/app/src/main.te\nsource " + kTwo + "/app/src\nneeds util " + kTwo +
             "/util 0.2.0\n"},
    };
    InDir in(kTwo);
    for (const Case& c : cases) {
        PackageSet set;
        ASSERT_TRUE(package_load_dir(&set, c.dir)) << message(&set);
        ByteBuf out;
        // Old content in the buffer must be replaced, not extended.
        out.append("stale");
        package_info_write(&set, c.dir, &out);
        EXPECT_EQ(std::string(out.view()), c.want) << c.dir;
    }
    InDir util(kTwo + "/util");
    PackageSet set;
    ASSERT_TRUE(package_load_dir(&set, "."));
    ByteBuf out;
    package_info_write(&set, ".", &out);
    // For . the source is plain src without a leading ./. The version here is 0.2.7, while the
    // description of app shows 0.2.0, so a needs line prints the required version and not the
    // loaded one.
    EXPECT_EQ(std::string(out.view()),
              "package util\nversion 0.2.7\nroot .\nsource src\npublic strings\n");
}

TEST(PackageInfo, DefaultsPublicsAndClimbingPaths) {
    TempTree tree;
    // Covers what the fixture leaves out: no source line, modules spread over two public lines, a
    // dependency beside the package and one given by absolute path.
    tree.write("app/tesk.package",
               manifest("app", "1.0.0",
                        "start src/main.te\npublic a b\npublic c\nneeds util ../util 2.1.0\n"
                        "needs abs " +
                            tree.path("abs") + "\n"));
    tree.write("util/tesk.package", manifest("util", "2.3.0"));
    tree.write("abs/tesk.package", manifest("abs", "1.0.0"));
    InDir in(tree.path("app"));
    PackageSet set;
    ASSERT_TRUE(package_load_dir(&set, ".")) << message(&set);
    ByteBuf out;
    package_info_write(&set, ".", &out);
    // Public modules come out one per line in manifest order. The path to util climbs with ..
    // because the argument was relative, the absolute path stays absolute, and a dependency
    // without a required version prints none.
    EXPECT_EQ(std::string(out.view()),
              "package app\nversion 1.0.0\nroot .\nstart src/main.te\nsource .\npublic a\n"
              "public b\npublic c\nneeds util ../util 2.1.0\nneeds abs " +
                  tree.path("abs") + "\n");
}

// The owner of a path and the package of a directory as a scan of the
// packages finds them: the longest directory the path lies under (the first
// package among equal ones), and the first package of the directory.
i64 scan_owner(const PackageSet* set, std::string_view path) {
    i64 best = -1;
    u64 best_len = 0;
    for (u64 i = 0; i < package_set_count(set); ++i) {
        std::string_view dir = package_dir(set, i);
        // The strict comparison keeps the first package among equal directories, and the test for
        // best < 0 lets the first match in whatever its length.
        if (path_is_under(path, dir) && (best < 0 || dir.size() > best_len)) {
            best = static_cast<i64>(i);
            best_len = dir.size();
        }
    }
    return best;
}

i64 scan_dir(const PackageSet* set, std::string_view dir) {
    for (u64 i = 0; i < package_set_count(set); ++i)
        if (package_dir(set, i) == dir) return static_cast<i64>(i);
    return -1;
}

TEST(PackageQueries, LookupsByDirectoryGiveTheScansAnswer) {
    TempTree tree;
    // Chosen so that names share leading letters without being nested, such as a, ab and ba or a/b
    // and a/bc, next to a real chain down to a/b/c/d. The empty entry is the tree root, which
    // contains all others.
    const std::vector<std::string> dirs = {"", "a", "a/b", "a/b/c", "ab", "a/bc", "b", "b/a", "a/b/c/d", "ba"};
    for (const std::string& d : dirs) tree.write(d.empty() ? "tesk.package" : d + "/tesk.package", manifest("p", "1.0.0"));
    std::vector<std::string> queries = {"", "/", "relative", "/elsewhere/m.te", tree.root() + "x", tree.root() + "/"};
    for (const std::string& d : dirs) {
        std::string full = d.empty() ? tree.root() : tree.path(d);
        // The tails give the directory itself, a form with a trailing slash, files inside it,
        // names that merely begin like it, and paths deeper down that may belong to another
        // package.
        for (const char* tail : {"", "/", "/m.te", "x", "x/m.te", "/a", "/b/c/m.te"}) queries.push_back(full + tail);
    }
    // The seed is fixed and this generator's output is set by the standard, so every run checks
    // the same sets.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        PackageSet set;
        // Some directories, some twice, in a random order.
        int count = 1 + static_cast<int>(rng() % 14);
        for (int k = 0; k < count; ++k) {
            const std::string& d = dirs[rng() % dirs.size()];
            // Loads a single manifest without following dependencies or merging directories, so a
            // directory drawn twice becomes two packages. This gives the lookups ties to resolve,
            // and the number of packages equals count.
            ASSERT_TRUE(package_load_one(&set, d.empty() ? tree.root() : tree.path(d))) << message(&set);
        }
        // Makes sure that the index answers below; otherwise the comparison would only set one
        // scan against another.
        ASSERT_TRUE(package_dirs_indexed(&set));
        for (const std::string& q : queries) {
            EXPECT_EQ(package_of_path(&set, q), scan_owner(&set, q)) << round << " " << q;
            EXPECT_EQ(package_by_dir(&set, q), scan_dir(&set, q)) << round << " " << q;
        }
        // A package added past the loader is found by the scan.
        set.pkg_name.push(package_pool_add(&set, "late"));
        // Pushing straight into the lists leaves the index behind, which package_dirs_indexed must
        // notice. The new package comes after count others, so its index is count, and its
        // directory is the deepest one for the path asked about.
        set.pkg_dir.push(package_pool_add(&set, tree.path("a/b/c/d/e").c_str()));
        EXPECT_FALSE(package_dirs_indexed(&set));
        EXPECT_EQ(package_of_path(&set, tree.path("a/b/c/d/e/m.te")), count);
        EXPECT_EQ(package_by_dir(&set, tree.path("a/b/c/d/e")), count);
    }
}

}  // namespace
