// The records of module discovery: ModuleList names every source file of a
// compilation in the order it was found; SearchPaths holds the directories
// an import is looked up in.
#pragma once

#include <string_view>

#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

// Row 0 is the root module; rows are only appended and a path occurs once.
class ModuleList {
public:
    ModuleList() = default;
    ModuleList(const ModuleList&) = delete;
    ModuleList& operator=(const ModuleList&) = delete;

    u64 module_count() const { return start_.len(); }
    // Appends a row: the path bytes (a 0 byte is stored after them), the
    // SymbolId of the import's last segment (kNoId for the root) and whether
    // it was imported as a standard-library module.
    void module_list_add(std::string_view path, u32 name, bool is_std);
    // Row i's path; its 0 byte follows. Valid until the next add.
    const char* module_path(u64 i) const;
    u64 module_path_len(u64 i) const { return len_.get(i); }
    std::string_view module_path_view(u64 i) const { return {module_path(i), module_path_len(i)}; }
    u32 module_name(u64 i) const { return name_.get(i); }
    bool module_is_std(u64 i) const { return is_std_.get(i) != 0; }
    // True when some row has exactly these bytes (no normalisation).
    bool module_list_contains(std::string_view path) const;

private:
    // The slot of the table where the path's row is, or the empty slot
    // where it would go.
    u64 slot_of(std::string_view path, u64 hash) const;
    void index_row(u64 row);

    ByteBuf paths_;
    VecU32 start_;
    VecU32 len_;
    VecU32 name_;
    VecU32 is_std_;
    // Open addressing over the paths' hashes: row + 1 per slot, 0 for an
    // empty one; the count of slots is a power of two, at most half full.
    VecU32 slots_;
    VecU64 hashes_;  // per row
};

// The places an import is looked up in, and the package of the module whose
// imports are being resolved. Directories end with "/" or are empty.
class SearchPaths {
public:
    SearchPaths() = default;
    SearchPaths(const SearchPaths&) = delete;
    SearchPaths& operator=(const SearchPaths&) = delete;

    ByteBuf current_dir;  // directory of the module being resolved
    ByteBuf root_dir;     // directory of the root module
    ByteBuf env_lib;      // TESKLIB with a trailing "/"; empty when unset or empty
    ByteBuf exe_lib;      // the executable's directory + "../lib/"; empty when unknown
    ByteBuf working_dir;  // the normalized working directory
    i64 package = -1;     // package of the current module, -1 for none
};

// Appends every byte of the path up to and including its last "/"; nothing
// when it has none. out is not cleared first.
void path_dir(ByteBuf* out, std::string_view path);
void buf_assign(ByteBuf* out, std::string_view bytes);
// The directory of the running executable followed by "../lib/" (not
// normalized); empty when /proc/self/exe cannot be read.
void exe_lib_dir(ByteBuf* out);
// TESKLIB's value with a "/" appended when it does not end in one.
void env_lib_dir(ByteBuf* out, const char* tesklib);

}  // namespace tesk
