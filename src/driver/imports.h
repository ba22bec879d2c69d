// Import resolution: finds the source file of every `import` in one module's
// tokens, checks the package rules and appends new files to the ModuleList.
#pragma once

#include <string_view>

#include "driver/modules.h"
#include "support/bytebuf.h"
#include "support/intern.h"

namespace tesk {

class Lexer;
class PackageSet;

// resolve_imports results besides 0 (all resolved) and 2 (a file found
// nowhere, nothing written): a package rule was broken and the package set's
// message buffer holds the complete message.
inline constexpr int kImportPackageRule = 9;

// Working buffers of resolve_imports, kept by the caller from one module to the next.
struct ImportBufs {
    ByteBuf candidate;
    ByteBuf found;
    ByteBuf source_dir;
    ByteBuf abs_path;
    ByteBuf stem;
    ByteBuf other_abs;
    ByteBuf joined;
};

int resolve_imports(const Lexer* lx, const SearchPaths* sp, PackageSet* pkgs, ModuleList* list, ImportBufs* b);

// out = dir, then the tokens [first, end) with identifiers as their text and
// every other token as "/", then ".te"; a 0 byte follows.
void import_path(ByteBuf* out, std::string_view dir, const Lexer* lx, u64 first, u64 end);

// The first row whose absolute path differs from the path's but whose stem
// equals its stem, or -1.
i64 module_with_same_stem(const ModuleList* list, std::string_view working_dir,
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
