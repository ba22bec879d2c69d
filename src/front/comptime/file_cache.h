// The file cache of compile-time blocks: every file that `file_size` and
// `file_byte` name is read from the file system once per compilation and then
// served from memory.
//
// Paths are relative to the root source's directory prefix. The path rules
// refuse empty, absolute and ".." paths before the cache is consulted; the
// read itself refuses anything that is not a regular file lying (after all
// symbolic links are resolved) inside that directory. Entries are rows of four
// u32 columns into two byte pools, appended in the order of first reading.
#pragma once

#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

// The largest total of cached path bytes, and of cached content bytes, that the
// u32 offsets and lengths of the cache can describe.
inline constexpr u64 kFileCacheLimit = 0xFFFFFFFFu;

class ComptimeFiles {
public:
    // dir (dir_len bytes) is the directory prefix that paths are read below:
    // the root source path up to and including its last "/", or empty for the
    // working directory. It is copied.
    ComptimeFiles(const u8* dir, u64 dir_len) { directory_.append(dir, dir_len); }
    ~ComptimeFiles() { free(); }
    ComptimeFiles(const ComptimeFiles&) = delete;
    ComptimeFiles& operator=(const ComptimeFiles&) = delete;

    void free();

    // The cache row of `path` (n bytes), read from the directory prefix followed
    // directly by the path on first use. -1 on refusal, with *message set to
    // the reason (a static text without the "comptime: " lead).
    i64 load(const u8* path, u64 n, const char** message);

    std::string_view directory() const { return directory_.view(); }

    u64 count() const { return name_start_.len(); }
    // Length of the cached file in bytes (0 for a row outside the cache).
    u64 size(u64 row) const { return data_len_.get(row); }
    // Byte i of the cached file as 0..255; -1 when i is outside it.
    i64 byte_at(u64 row, i64 i) const;
    // The cached path of a row.
    std::string_view path(u64 row) const;

    // Number of times a file was read from the file system (hits excluded).
    u64 fs_reads() const { return fs_reads_; }
    // Lowers the total that the name pool and the data pool may each reach;
    // lets tests reach the limit without gigabytes of files.
    void set_limit(u64 limit) { limit_ = limit < kFileCacheLimit ? limit : kFileCacheLimit; }

private:
    i64 find(const u8* path, u64 n) const;
    // Reads the file dir + path into the data pool; false (pool unchanged,
    // *message set) on refusal.
    bool read_into_pool(const u8* path, u64 n, const char** message);
    // The real path of the root directory, resolved once.
    bool resolve_root();

    ByteBuf directory_;
    ByteBuf names_;
    VecU32 name_start_;
    VecU32 name_len_;
    ByteBuf data_;
    VecU32 data_start_;
    VecU32 data_len_;

    ByteBuf root_real_;       // realpath of the directory prefix, without a trailing "/"
    bool root_known_ = false;
    u64 fs_reads_ = 0;
    u64 limit_ = kFileCacheLimit;
};

}  // namespace tesk
