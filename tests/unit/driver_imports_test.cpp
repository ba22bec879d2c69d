// Module discovery and import resolution over files in a temporary tree, and
// the library directory beside the compiler's executable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/imports.h"
#include "driver/modules.h"
#include "driver/pipeline.h"
#include "driver/status.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"
#include "package/package.h"
#include "package/path.h"
#include "support/files.h"

namespace {

using namespace tesk;

// Writes small module trees under /tmp and checks which modules discovery lists, in what order,
// under which names and with which flags. Discovery reads and lexes a root module and lists it as
// row 0; run() then follows the imports from there, so the Tree has to exist until run() returns.
// Other tests call the path, stem and list lookups directly, two of them against a simpler model.
// The last test starts a copy of the compiler, because the library directory depends on where the
// executable lies.
class Tree {
public:
    Tree() {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/tesk-imports-XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    ~Tree() { std::system(("rm -rf '" + root_ + "'").c_str()); }
    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    void write(const std::string& rel, const std::string& text) const {
        std::string p = path(rel);
        // Creates the parent directories first, so a test can write "std/io.te" without preparing
        // "std".
        std::system(("mkdir -p \"$(dirname '" + p + "')\"").c_str());
        ASSERT_TRUE(write_file(p.c_str(), text.data(), text.size()));
    }

private:
    std::string root_;
};

// One discovery run with the root module at `root_rel` inside the tree.
struct Discovery {
    explicit Discovery(const Tree* tree, const std::string& root_rel) {
        root_path = tree->path(root_rel);
        EXPECT_TRUE(read_file(root_path.c_str(), &source));
        lexer = new Lexer(source.view(), kKeywordText, root_path);
        lexer->run();
        path_cwd(&sp.working_dir);
        path_dir(&sp.root_dir, root_path);
        // The root goes in before discovery, so imported modules start at row 1. It has no import
        // name; kNoId stands in for one, and name() shows it as <root>.
        list.module_list_add(root_path, kNoId, false);
    }
    // This body runs before the members are destroyed, so the lexer goes while source, whose view
    // it was given, still exists.
    ~Discovery() { delete lexer; }
    // Discovery gets the root lexer's interner, which lets name() look up a module that only
    // another file imports, such as c in the diamond test.
    int run() { return discover_modules(lexer, &opts, &sp, &pkgs, &list, lexer->interner(), &st); }
    std::string row(u64 i) const { return std::string(list.module_path_view(i)); }
    std::string name(u64 i) const {
        u32 n = list.module_name(i);
        return n == kNoId ? "<root>" : std::string(lexer->symbol(n));
    }

    std::string root_path;
    ByteBuf source;
    Lexer* lexer = nullptr;
    DriverOptions opts;
    SearchPaths sp;
    PackageSet pkgs;
    ModuleList list;
    DiscoveryState st;
};

TEST(DriverImports, DiamondListsEachModuleOnceInDiscoveryOrder) {
    Tree t;
    t.write("main.te", "import a\nimport b\nfn main() -> i32 { return 0 }\n");
    t.write("a.te", "import c\n");
    t.write("b.te", "import c\nimport a\n");
    t.write("c.te", "import a\nimport b\n");
    Discovery d(&t, "main.te");
    ASSERT_EQ(d.run(), 0);
    // Both imports of main come before the import of a: the order is main, a, b, c, where
    // following a to its end first would give main, a, c, b. The imports also form cycles, and
    // these must neither add rows nor keep discovery running.
    ASSERT_EQ(d.list.module_count(), 4u);
    EXPECT_EQ(d.row(0), t.path("main.te"));
    EXPECT_EQ(d.row(1), t.path("a.te"));
    EXPECT_EQ(d.row(2), t.path("b.te"));
    EXPECT_EQ(d.row(3), t.path("c.te"));
    EXPECT_EQ(d.name(0), "<root>");
    EXPECT_EQ(d.name(3), "c");
}

TEST(DriverImports, StandardLibraryFlagAndNames) {
    Tree t;
    t.write("main.te", "import std.io\nimport stdx.io\nimport std\nimport std.io\n");
    t.write("std/io.te", "");
    t.write("stdx/io.te", "");
    t.write("std.te", "");
    Discovery d(&t, "main.te");
    ASSERT_EQ(d.run(), 0);
    // Four imports give three new rows, since the second std.io is already listed: row 1 is
    // std.io, row 2 stdx.io and row 3 std. Only a module below std gets the flag, so neither the
    // longer name stdx nor the plain module std does.
    ASSERT_EQ(d.list.module_count(), 4u);
    EXPECT_TRUE(d.list.module_is_std(1));
    EXPECT_FALSE(d.list.module_is_std(2));
    EXPECT_FALSE(d.list.module_is_std(3));
    EXPECT_EQ(d.name(1), "io");
    EXPECT_EQ(d.name(3), "std");
}

TEST(DriverImports, EarlierModulesStayListedWhenAnImportIsMissing) {
    Tree t;
    t.write("main.te", "import a\nimport missing\nimport b\n");
    t.write("a.te", "");
    t.write("b.te", "");
    Discovery d(&t, "main.te");
    EXPECT_EQ(d.run(), kStatusUsage);
    // The root and a. Discovery ends at the missing import, so b is not listed although its file
    // exists.
    EXPECT_EQ(d.list.module_count(), 2u);
}

TEST(DriverImports, FeaturesOfImportedModulesAreMasked) {
    Tree t;
    t.write("main.te", "import a\n");
    t.write("a.te", "fn __gc_finalize() { }\nerror AllocError { OutOfMemory }\nGcVec\n");
    Discovery d(&t, "main.te");
    ASSERT_EQ(d.run(), 0);
    // The module also defines __gc_finalize, which the scan reports for a text on its own, but
    // that bit must not come through from an imported module.
    EXPECT_EQ(d.st.features, kGcDeclaresAllocError | kGcNamesVecOrMap);
}

TEST(DriverImports, ImportPathAndKernelProfile) {
    Lexer lx("import a.b.c\nimport x.\nprofile kernel", kKeywordText, "t.te");
    lx.run();
    ByteBuf out;
    // The numbers are token indices with the end excluded: token 0 is import, and 1 to 5 are a . b
    // . c. Each dot becomes a slash, and a new call replaces the earlier path.
    import_path(&out, "dir/", &lx, 1, 6);
    EXPECT_EQ(out.view(), "dir/a/b/c.te");
    // The 0 byte lies just past the counted length, so the buffer also serves as a C string.
    EXPECT_EQ(out.data()[out.len()], 0);
    import_path(&out, "", &lx, 3, 6);  // from the second segment on
    EXPECT_EQ(out.view(), "b/c.te");
    import_path(&out, "", &lx, 7, 9);  // an import cut off after its dot
    EXPECT_EQ(out.view(), "x/.te");
    EXPECT_TRUE(declares_kernel_profile(&lx));

    // The two words must be adjacent, in this order and whole. The last source ends right after
    // profile, so there is no token left to compare.
    for (const char* src : {"profile app", "profile\nkernel2", "kernel profile", "profile"}) {
        Lexer other(src, kKeywordText, "t.te");
        other.run();
        EXPECT_FALSE(declares_kernel_profile(&other)) << src;
    }
}

TEST(DriverImports, ModuleWithSameStem) {
    ModuleList list;
    list.module_list_add("main.te", kNoId, false);
    list.module_list_add("lib/util.te", 0, false);
    // A module never clashes with itself. Relative paths are taken from /w, so main.te and
    // ./main.te are one file and give -1, while lib/main.te is another file with the stem main and
    // gives row 0.
    EXPECT_EQ(module_with_same_stem(&list, "/w", "main.te"), -1);
    EXPECT_EQ(module_with_same_stem(&list, "/w", "./main.te"), -1) << "the same file";
    EXPECT_EQ(module_with_same_stem(&list, "/w", "lib/main.te"), 0);
    EXPECT_EQ(module_with_same_stem(&list, "/w", "/elsewhere/util.te"), 1);
    EXPECT_EQ(module_with_same_stem(&list, "/w", "util.tex"), 1) << "the stem drops the extension";
    EXPECT_FALSE(list.module_list_contains("./main.te")) << "byte comparison only";
    EXPECT_TRUE(list.module_list_contains("lib/util.te"));
}

TEST(DriverImports, SameStemIndexGivesTheScansRow) {
    // Mixes different files of one stem with different spellings of one file, such as util.te and
    // /w/util.te under the working directory /w. Names with two dots or none test where the stem
    // ends.
    const char* paths[] = {"main.te", "lib/main.te", "./main.te", "util.te", "lib/util.te", "/w/util.te",
                           "/elsewhere/util.tex", "a/b/c.te", "a/c.te", "c", "a/../c.te", "x.y.te", "x.te"};
    const u64 n = sizeof paths / sizeof paths[0];
    // The fixed seed makes each run draw the same sequence, so a failing round can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        ModuleList list;
        StemIndex ix;
        std::vector<bool> added(n, false);
        for (int step = 0; step < 12; ++step) {
            u64 k = rng() % n;
            if (!added[k]) {
                list.module_list_add(paths[k], kNoId, false);
                added[k] = true;
            }
            // All paths are asked after each step, so the index must take in rows added since its
            // last query and agree with the plain scan. At most 12 of the 13 paths are listed in a
            // round, so an unlisted one is always among them.
            for (u64 j = 0; j < n; ++j) {
                const char* q = paths[j];
                EXPECT_EQ(module_with_same_stem(&ix, &list, "/w", q), module_with_same_stem(&list, "/w", q))
                    << round << " " << q;
                EXPECT_EQ(list.module_list_contains(q), added[j]) << q;
            }
        }
        EXPECT_TRUE(ix.ok);
    }
}

// Many rows, past several growths of the lookup, against a set of the
// added paths: prefixes, extensions and near names of listed paths are
// not listed, every listed path is, and rows keep their order and bytes.
TEST(DriverImports, ModuleListLookupAgainstASetOfPaths) {
    ModuleList list;
    std::set<std::string> model;
    std::vector<std::string> rows;
    for (int i = 0; i < 5000; ++i) {
        std::string path = "d" + std::to_string(i % 37) + "/m" + std::to_string(i) + ".te";
        if (i % 3 == 0) path = "m" + std::to_string(i);
        ASSERT_EQ(list.module_list_contains(path), model.count(path) != 0) << path;
        list.module_list_add(path, static_cast<u32>(i), false);
        model.insert(path);
        rows.push_back(path);
        // The set decides what is expected, because a shortened path can itself be listed: at i =
        // 30 the path is m30, and the probe m3 was added at i = 3.
        for (const std::string& probe : {path, path + "x", path.substr(0, path.size() - 1), "./" + path,
                                         rows[static_cast<size_t>(i) / 2]})
            ASSERT_EQ(list.module_list_contains(probe), model.count(probe) != 0) << probe;
    }
    EXPECT_FALSE(list.module_list_contains(""));
    ASSERT_EQ(list.module_count(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(list.module_path_view(i), rows[i]);
        EXPECT_EQ(list.module_name(i), static_cast<u32>(i));
    }
}

TEST(DriverImports, SearchPathDirectories) {
    ByteBuf b;
    env_lib_dir(&b, "/x/lib");
    EXPECT_EQ(b.view(), "/x/lib/");
    env_lib_dir(&b, "/x/lib/");
    EXPECT_EQ(b.view(), "/x/lib/");
    env_lib_dir(&b, "");
    EXPECT_EQ(b.view(), "");
    env_lib_dir(&b, nullptr);
    EXPECT_EQ(b.view(), "");

    // path_dir appends to the buffer, unlike env_lib_dir, which replaces it, so it has to be
    // emptied here.
    b.clear();
    path_dir(&b, "a/b/c.te");
    EXPECT_EQ(b.view(), "a/b/");
    path_dir(&b, "c.te");
    EXPECT_EQ(b.view(), "a/b/") << "nothing appended without a slash";

    // The buffer still holds a/b/ here, so the leading slash checked below also shows that the old
    // content was replaced.
    exe_lib_dir(&b);
    ASSERT_GT(b.len(), 7u);
    EXPECT_TRUE(b.view().ends_with("/../lib/"));
    EXPECT_EQ(b.view()[0], '/');
}

// The status of the compiler started as `exe` with the arguments.
i64 run_compiler(const std::string& exe, std::vector<std::string> args) {
    // argv points into the strings of args, which must stay unchanged until run_program returns.
    std::vector<const char*> argv{exe.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return run_program(exe.c_str(), argv.data());
}

TEST(DriverImports, LibraryBesideTheExecutableIsSearchedLast) {
    Tree t;
    // The library is looked up from the executable's own directory, so the compiler is copied to
    // bin and the tree's lib becomes bin/../lib.
    ASSERT_EQ(std::system(("mkdir -p '" + t.path("bin") + "' && cp '" TESK_TESKC1 "' '" +
                           t.path("bin/teskc1") + "'")
                              .c_str()),
              0);
    t.write("src/main.te", "import beside.mod\nfn main() -> i32 { return 0 }\n");
    std::string exe = t.path("bin/teskc1");
    std::string input = t.path("src/main.te");
    EXPECT_EQ(run_compiler(exe, {input}), kStatusUsage) << "not found anywhere yet";
    t.write("lib/beside/mod.te", "fn f() -> i32 { return 1 }\n");
    // Only the import lookup matters here, so any status other than the usage one will do.
    EXPECT_NE(run_compiler(exe, {input}), kStatusUsage) << "found in ../lib/";
    // A module of the root directory comes before the library.
    t.write("src/beside/mod.te", "fn f() -> i32 { return 1 $ }\n");
    // The stray $ is only in the root directory's module, so a compile error proves that this file
    // was chosen over the valid one in lib.
    EXPECT_EQ(run_compiler(exe, {input}), kStatusCompileError);
}

}  // namespace
