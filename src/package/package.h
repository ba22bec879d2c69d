// The package module: the package set record, manifest parsing, loading and
// checking the package graph, the queries that import resolution asks, and
// the --package-info description.
//
// Every operation that can fail returns false (or a documented failure value)
// and leaves exactly one complete message in the set's message buffer: one
// "error: " line and zero or more "note: " lines, each ending in a line feed.
// Nothing here prints; the driver writes the message and exits with status 2.
//
// Package indices are positions in load order (breadth-first from the root,
// package 0). Arguments take them as u64, results give them as i64 with -1
// for none; the columns hold u32 with kNoId for none.
#pragma once

#include <string_view>

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class PackageSet {
public:
    PackageSet() { reset(); }
    ~PackageSet() = default;
    PackageSet(const PackageSet&) = delete;
    PackageSet& operator=(const PackageSet&) = delete;

    // Empties every buffer and column and clears the parser's fields.
    void reset();

    ByteBuf pool;     // every text of the record, each followed by a NUL
    ByteBuf message;  // the message of the last failure
    ByteBuf quoted;   // the word the next quoted message puts in quotes

    // Per package.
    VecU32 pkg_name;
    VecU32 pkg_version;
    VecU32 pkg_start;  // kNoId without a start line
    VecU32 pkg_dir;    // absolute, normalized
    VecU32 pkg_manifest;
    VecU32 pkg_source_begin, pkg_source_end;
    VecU32 pkg_public_begin, pkg_public_end;
    VecU32 pkg_needs_begin, pkg_needs_end;

    // Flat lists contributed by the manifests, in package order.
    VecU32 sources;  // normalized, relative to the package directory
    VecU32 publics;
    VecU32 needs_name;
    VecU32 needs_path;  // as written
    VecU32 needs_line;
    VecU32 needs_version;  // kNoId without a version
    VecU32 needs_target;   // resolved package, kNoId while unresolved

    // Working columns of the graph checks.
    VecU32 chosen;  // per distinct name: the package the graph uses
    VecU32 dfs_state;
    VecU32 dfs_stack;

    // The directories of the packages [0, dir_indexed) as loaded by
    // package_load_one, for the lookups by directory: per distinct
    // directory (its id in dir_ids) the first package with it. A package
    // added to the columns any other way, or a directory the index could
    // not take, leaves dir_indexed behind the count, and the lookups scan.
    Interner dir_ids;
    VecU32 dir_package;
    u64 dir_indexed = 0;

    // The manifest being parsed.
    u32 cur_name = kNoId;
    u32 cur_version = kNoId;
    u32 cur_start = kNoId;
};

// ---- record, pool and message builders ----------------------------------

PackageSet* package_set_init(PackageSet* set);
void package_set_free(PackageSet* set);
u64 package_set_count(const PackageSet* set);
bool package_set_is_empty(const PackageSet* set);
ByteBuf* package_set_message(PackageSet* set);

// Offset of a NUL-terminated copy of the text in the pool.
u32 package_pool_add(PackageSet* set, std::string_view text);
// The NUL-terminated text at an offset; "" for an offset past the pool. The
// address moves when the pool grows.
const char* package_pool_text(const PackageSet* set, u32 offset);
// The same text as a view (up to its NUL).
std::string_view package_pool_view(const PackageSet* set, u32 offset);

void package_msg_error(PackageSet* set);
void package_msg_note(PackageSet* set);
void package_msg_newline(PackageSet* set);
// path, ":" line (when line > 0), ": ".
void package_msg_location(PackageSet* set, std::string_view path, u32 line);
bool package_fail(PackageSet* set, std::string_view path, u32 line, const char* text);
void package_quote_word(PackageSet* set, std::string_view word);
bool package_fail_quoted(PackageSet* set, std::string_view path, u32 line, const char* prefix,
                         const char* suffix);

// ---- manifest -------------------------------------------------------------

bool manifest_name_valid(std::string_view word);
bool manifest_version_valid(std::string_view word);
bool manifest_path_valid(std::string_view word);
// Checks one manifest text and records it in the set's cur_* fields and flat
// columns; the path is used only in messages.
bool manifest_parse(PackageSet* set, std::string_view text, std::string_view manifest_path);

// ---- graph loading -----------------------------------------------------------

// a.b.c as a * 2^40 + b * 2^20 + c, each part cut to six significant digits.
u64 version_pack(std::string_view version);
// Same first part and present >= needed.
bool version_satisfies(std::string_view present, std::string_view needed);
void manifest_path(ByteBuf* out, std::string_view dir);
// The first package whose directory is dir, or -1.
i64 package_by_dir(const PackageSet* set, std::string_view dir);
// Whether the directory index covers every package of the set.
bool package_dirs_indexed(const PackageSet* set);
bool package_load_one(PackageSet* set, std::string_view dir);
void package_dependency_dir(const PackageSet* set, u64 p, u64 k, ByteBuf* out);
void package_resolve_targets(PackageSet* set);
u64 package_version_key(const PackageSet* set, u64 p);
i64 package_chosen_slot(const PackageSet* set, u64 p);
void package_error_same_version(PackageSet* set, u64 i, u64 u);
void package_error_version(PackageSet* set, u64 p, u64 k, u64 t);
bool package_check_versions(PackageSet* set);
bool package_cycle_visit(PackageSet* set, u64 p);
bool package_check_cycles(PackageSet* set);
// Loads the root in dir (absolute, normalized) and everything it reaches.
bool package_load_graph(PackageSet* set, std::string_view root_dir);
// The nearest directory from dir upwards (at most 64) holding a manifest.
bool manifest_search_up(ByteBuf* out, std::string_view dir);
// --package DIR and --package-info DIR, DIR as written on the command line.
bool package_load_dir(PackageSet* set, std::string_view dir);
// The package enclosing a single input file; true with an empty set when
// there is none.
bool package_load_enclosing(PackageSet* set, std::string_view file);

// ---- queries and import checks ----------------------------------------------

i64 package_of_path(const PackageSet* set, std::string_view abs_path);
i64 package_dependency_by_name(const PackageSet* set, u64 p, std::string_view name);
bool package_module_is_public(const PackageSet* set, u64 p, std::string_view module);
u64 package_source_count(const PackageSet* set, u64 p);
// Package directory joined with source i, followed by '/'.
void package_source_dir(const PackageSet* set, u64 p, u64 i, ByteBuf* out);
const char* package_name(const PackageSet* set, u64 p);
const char* package_version(const PackageSet* set, u64 p);
const char* package_dir(const PackageSet* set, u64 p);
const char* package_manifest(const PackageSet* set, u64 p);
// Null when the manifest has no start line.
const char* package_start(const PackageSet* set, u64 p);
u64 package_dependency_count(const PackageSet* set, u64 p);
i64 package_dependency(const PackageSet* set, u64 p, u64 i);
void package_error_not_public(PackageSet* set, u64 p, std::string_view module);
void package_error_not_dependency(PackageSet* set, u64 a, u64 b);
void package_error_name_conflict(PackageSet* set, const char* module, const char* first,
                                 const char* second);
void package_error_no_start(PackageSet* set, u64 p);

// ---- description -------------------------------------------------------------

// Clears out and writes the --package-info lines of package 0, paths resolved
// against dir as written on the command line.
void package_info_write(const PackageSet* set, std::string_view dir, ByteBuf* out);
void package_info_line(ByteBuf* out, const char* key, const char* value);

}  // namespace tesk
