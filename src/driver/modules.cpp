/*
 * Keeps the discovered source paths as rows packed into one byte buffer and finds a path again
 * through a hash table of row numbers. Adding a row fills the parallel columns first and then
 * enters the row in the table, since indexing reads the stored path and hash back. The free
 * functions build directory prefixes for import lookup, each ending in "/" or left empty.
 */
#include "driver/modules.h"

#include <unistd.h>

#include "support/files.h"
#include "support/intern.h"

namespace tesk {

void ModuleList::module_list_add(std::string_view path, u32 name, bool is_std) {
    start_.push(ck_cast<u32>(paths_.len()));
    len_.push(ck_cast<u32>(path.size()));
    name_.push(name);
    is_std_.push(is_std ? 1 : 0);
    hashes_.push(fnv1a64(path.data(), path.size()));
    paths_.append(path);
    paths_.push(0);
    u64 rows = module_count();
    // The table stays at most half full: 64 slots take 32 rows, and row 33 needs 66, so the table
    // is rebuilt with 128.
    if (ck_mul(rows, 2) <= slots_.len()) {
        index_row(rows - 1);
        return;
    }
    // Twice the slots, and every row placed again.
    u64 cap = slots_.len() == 0 ? 64 : ck_mul(slots_.len(), 2);
    while (cap < ck_mul(rows, 2)) cap = ck_mul(cap, 2);
    slots_.clear();
    slots_.put(cap - 1, 0);  // zeros up to the last slot
    for (u64 r = 0; r < rows; ++r) index_row(r);
}

u64 ModuleList::slot_of(std::string_view path, u64 hash) const {
    u64 mask = slots_.len() - 1;
    // Linear probing ends because at least half the slots are empty. The mask needs a nonzero
    // power of two as the slot count, so callers must rule out an empty table first.
    for (u64 s = hash & mask;; s = (s + 1) & mask) {
        u32 v = slots_.get(s);
        if (v == 0) return s;
        u64 row = v - 1;
        if (hashes_.get(row) == hash && module_path_view(row) == path) return s;
    }
}

void ModuleList::index_row(u64 row) {
    std::string_view path = module_path_view(row);
    u64 s = slot_of(path, hashes_.get(row));
    // A path occurs once; a second row of the same bytes keeps the first.
    if (slots_.get(s) == 0) slots_.set(s, ck_cast<u32>(row + 1));
}

const char* ModuleList::module_path(u64 i) const {
    if (i >= module_count()) return "";
    return reinterpret_cast<const char*>(paths_.data()) + start_.get(i);
}

bool ModuleList::module_list_contains(std::string_view path) const {
    if (slots_.len() == 0) {  // the table could not be had: every row is looked at
        for (u64 i = 0; i < module_count(); ++i)
            if (module_path_view(i) == path) return true;
        return false;
    }
    return slots_.get(slot_of(path, fnv1a64(path.data(), path.size()))) != 0;
}

void path_dir(ByteBuf* out, std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return;
    out->append(path.substr(0, slash + 1));
}

void buf_assign(ByteBuf* out, std::string_view bytes) {
    out->clear();
    out->append(bytes);
}

void exe_lib_dir(ByteBuf* out) {
    out->clear();
    char link[1024];
    ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (n < 1) return;
    // readlink writes no terminating 0 byte, so the length comes from its result. A target of
    // "/opt/bin/x" yields "/opt/bin/../lib/".
    std::string_view target(link, static_cast<size_t>(n));
    size_t slash = target.rfind('/');
    if (slash == std::string_view::npos) return;
    out->append(target.substr(0, slash + 1));
    out->append("../lib/");
}

void env_lib_dir(ByteBuf* out, const char* tesklib) {
    out->clear();
    if (tesklib == nullptr) return;
    out->append(std::string_view(tesklib, cstr_len(tesklib)));
    // An empty value stays empty, because a lone "/" would turn it into the root directory.
    if (out->len() > 0 && out->byte_at(out->len() - 1) != '/') out->push('/');
}

}  // namespace tesk
