// The package set record, its text pool and the builders that give every
// package message the same shape.
#include "package/package.h"
#include "package/path.h"
#include "support/files.h"

namespace tesk {

// Holds the storage and the message building that the rest of the package module relies on. Texts
// lie one after another in a single pool, each closed by a NUL, and columns keep their offsets;
// package_pool_add appends a text and package_pool_view reads it back. A message must begin with
// package_msg_error, which clears the buffer, because the other builders only append.
// package_fail_quoted takes its word from the quoted buffer, so package_quote_word has to run
// before it. Setting up and freeing a set both come down to this reset.
void PackageSet::reset() {
    pool.free();
    message.free();
    quoted.free();
    // A column added to PackageSet has to be listed here as well, or its old entries would survive
    // a reset.
    for (VecU32* v : {&pkg_name, &pkg_version, &pkg_start, &pkg_dir, &pkg_manifest,
                      &pkg_source_begin, &pkg_source_end, &pkg_public_begin, &pkg_public_end,
                      &pkg_needs_begin, &pkg_needs_end, &sources, &publics, &needs_name,
                      &needs_path, &needs_line, &needs_version, &needs_target, &chosen,
                      &dfs_state, &dfs_stack})
        v->free();
    dir_ids.free();
    dir_package.free();
    // Has to fall together with the index, since it states how many packages the index covers.
    dir_indexed = 0;
    cur_name = kNoId;
    cur_version = kNoId;
    cur_start = kNoId;
}

PackageSet* package_set_init(PackageSet* set) {
    set->reset();
    return set;
}

void package_set_free(PackageSet* set) { set->reset(); }

// The length of pkg_name stands for the number of packages, so the other per-package columns must
// grow in step with it.
u64 package_set_count(const PackageSet* set) { return set->pkg_name.len(); }

bool package_set_is_empty(const PackageSet* set) { return package_set_count(set) == 0; }

ByteBuf* package_set_message(PackageSet* set) { return &set->message; }

u32 package_pool_add(PackageSet* set, std::string_view text) {
    u64 off = set->pool.len();
    // One extra byte for the NUL: with 10 bytes in the pool, 'core' needs 15, gets offset 10, and
    // the next text starts at 15. The text must not be a view into this pool, because growing may
    // move the bytes before they are copied.
    u64 need = ck_add(ck_add(off, text.size()), 1);
    // The copy and its NUL go in together or not at all, so an offset never
    // names a text that was not stored.
    set->pool.reserve(need);
    if (set->pool.cap() < need) return kNoId;
    set->pool.append(text);
    set->pool.push(0);
    return ck_cast<u32>(off);
}

const char* package_pool_text(const PackageSet* set, u32 offset) {
    if (offset >= set->pool.len()) return "";
    return reinterpret_cast<const char*>(set->pool.data()) + offset;
}

std::string_view package_pool_view(const PackageSet* set, u32 offset) {
    const char* p = package_pool_text(set, offset);
    // The length runs to the first NUL, so a text with a NUL inside reads back shortened.
    return {p, static_cast<size_t>(cstr_len(p))};
}

void package_msg_error(PackageSet* set) {
    set->message.clear();
    set->message.append("error: ");
}

void package_msg_note(PackageSet* set) { set->message.append("note: "); }

void package_msg_newline(PackageSet* set) { set->message.push('\n'); }

void package_msg_location(PackageSet* set, std::string_view path, u32 line) {
    set->message.append(path);
    if (line > 0) {
        set->message.push(':');
        set->message.append_u64(line);
    }
    set->message.append(": ");
}

// Always returns false, so a caller can report and fail in a single return statement.
bool package_fail(PackageSet* set, std::string_view path, u32 line, const char* text) {
    package_msg_error(set);
    package_msg_location(set, path, line);
    buf_append_cstr(&set->message, text);
    package_msg_newline(set);
    return false;
}

void package_quote_word(PackageSet* set, std::string_view word) {
    set->quoted.clear();
    set->quoted.append(word);
}

bool package_fail_quoted(PackageSet* set, std::string_view path, u32 line, const char* prefix,
                         const char* suffix) {
    package_msg_error(set);
    package_msg_location(set, path, line);
    buf_append_cstr(&set->message, prefix);
    set->message.push('\'');
    set->message.append(set->quoted.view());
    set->message.push('\'');
    buf_append_cstr(&set->message, suffix);
    package_msg_newline(set);
    return false;
}

}  // namespace tesk
