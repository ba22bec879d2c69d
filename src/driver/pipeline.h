// The compilation pipeline after the root source has been read: the stages in
// their fixed order, each failure mapped to its exit status.
#pragma once

#include <string_view>

#include "driver/modules.h"
#include "driver/options.h"
#include "features/gc_scan.h"

namespace tesk {

class GcInfo;
class Lexer;
class Mono;
class PackageSet;

// Renders the lexer's diagnostics to standard error; yields status 1.
int report_lexer_errors(const Lexer* lx);

// Fills the search paths: TESKLIB from the environment, the executable's
// library directory, the working directory and the root directory.
void setup_search_paths(SearchPaths* sp, const StartBlock* sb, std::string_view root_dir);

// What module discovery hands on to the later stages.
struct DiscoveryState {
    GcScanNames names;
    GcFeatures features = 0;
    bool kernel = false;
    // Receives the generic declarations of every module lexed for discovery.
    Mono* mono = nullptr;
    // Receives the names of the gc classes of every module lexed for
    // discovery.
    GcInfo* gc = nullptr;
    // Some module holds the word `comptime`: a compile-time block may read
    // files that are known only once the blocks ran.
    bool has_comptime = false;
};

// Discovery of the root's imports and then of every newly listed module in
// turn: each is read, lexed, refused when it is a standard-library module the
// kernel profile excludes, scanned for GC features and resolved. Row 0 of the
// list must be the root. Yields 0 or the exit status.
int discover_modules(const Lexer* root, const DriverOptions* opts, SearchPaths* sp,
                     PackageSet* pkgs, ModuleList* list, Interner* in, DiscoveryState* st);

// Steps from the lexed root module on; yields the exit status.
int compile_root(const StartBlock* sb, DriverOptions* opts, PackageSet* pkgs,
                 std::string_view display_name, std::string_view source);

}  // namespace tesk
