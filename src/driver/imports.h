// Import resolution: finds the source file of every `import` in one module's
// tokens, checks the package rules and appends new files to the ModuleList.
#pragma once

#include <string_view>

#include "driver/modules.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class Lexer;
class PackageSet;

// resolve_imports results besides 0 (all resolved) and 2 (a file found
// nowhere, nothing written): a package rule was broken and the package set's
// message buffer holds the complete message.
inline constexpr int kImportPackageRule = 9;

// The stems of a module list's rows (of their absolute forms), entered as
// the rows come, so that the search for another module of a stem reads the
// rows of that stem only. When it cannot grow, the search scans every row.
struct StemIndex {
    Interner stems;
    VecU32 first;  // per stem id: 1 + its first row
    VecU32 last;   // per stem id: 1 + its last row
    VecU32 next;   // per row: 1 + the next row of its stem, 0 after the last
    u64 covered = 0;
    bool ok = true;
    ByteBuf abs, stem, query_abs, query_stem, joined;
};

// Working buffers of resolve_imports, kept by the caller from one module to the next.
struct ImportBufs {
    ByteBuf candidate;
    ByteBuf found;
    ByteBuf source_dir;
    ByteBuf abs_path;
    ByteBuf stem;
    ByteBuf other_abs;
    ByteBuf joined;
    StemIndex stems;
};

int resolve_imports(const Lexer* lx, const SearchPaths* sp, PackageSet* pkgs, ModuleList* list, ImportBufs* b);

// out = dir, then the tokens [first, end) with identifiers as their text and
// every other token as "/", then ".te"; a 0 byte follows.
void import_path(ByteBuf* out, std::string_view dir, const Lexer* lx, u64 first, u64 end);

// The first row whose absolute path differs from the path's but whose stem
// equals its stem, or -1.
i64 module_with_same_stem(const ModuleList* list, std::string_view working_dir,
                          std::string_view path);
// The same answer through the index, which covers the list's rows from now
// on (one list and one working directory per index).
i64 module_with_same_stem(StemIndex* ix, const ModuleList* list, std::string_view working_dir,
                          std::string_view path);

// -1 when no package is loaded; else the package whose directory is the
// longest prefix of the path's absolute form, or -1.
i64 package_of_file(const PackageSet* pkgs, std::string_view working_dir, std::string_view path);

// The tokens hold the keyword `profile` directly followed by `kernel`.
bool declares_kernel_profile(const Lexer* lx);

// Writes the refusal of standard-library module std.<name> in the kernel
// profile to standard error.
void report_std_in_kernel(const Interner* in, SymbolId name);

}  // namespace tesk
