// The lock file "tesk.lock": which packages take part in a build, their
// versions and places relative to the root package, a SHA-256 digest over
// each package's manifest and compiled files, one over the compiled files
// outside every package, and a digest of the whole text.
//
//     lock 1
//     root <root name>
//     package <name> <version> <dir relative to the root> <digest>   (by name)
//     outside <count> <digest>
//     total <digest of every byte above>
//
// Operations never print; a failed one leaves one complete message in the
// record's message buffer for the driver.
#pragma once

#include <string_view>

#include "package/package.h"
#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

class LockState {
public:
    LockState() = default;
    ~LockState() = default;
    LockState(const LockState&) = delete;
    LockState& operator=(const LockState&) = delete;

    ByteBuf files;  // the paths handed in, each followed by a NUL
    VecU32 file_off;
    VecU32 file_len;
    ByteBuf names;  // one lock name per file, each followed by a NUL
    VecU32 name_off;
    VecU32 name_len;
    VecU32 file_pkg;  // owning package, kNoId outside every package
    VecU32 selected;  // scratch: the files of the package being hashed
    VecU32 visited;   // per package: reached from the root
    VecU32 work;      // reached packages whose dependencies are pending
    VecU32 order;     // the packages of the lock text, by name
    ByteBuf text;     // the lock text
    ByteBuf message;  // the last error message
};

LockState* lock_init(LockState* lock);
void lock_free(LockState* lock);
ByteBuf* lock_text(LockState* lock);
ByteBuf* lock_message(LockState* lock);

// Adds one compiled module, its path as import resolution recorded it.
void lock_add_file(LockState* lock, std::string_view path);
u64 lock_file_count(const LockState* lock);
const char* lock_file_path(const LockState* lock, u64 i);
u32 lock_file_path_len(const LockState* lock, u64 i);
void lock_add_name(LockState* lock, std::string_view name);
const char* lock_name(const LockState* lock, u64 i);
u32 lock_name_len(const LockState* lock, u64 i);
// out = the bytes of path behind its last '/' (no NUL added).
void lock_base_name(ByteBuf* out, std::string_view path);
void lock_order_packages(LockState* lock, const PackageSet* set);
void lock_assign_files(LockState* lock, const PackageSet* set, std::string_view cwd);
// Appends the digest of the files of package p (kNoId: the files outside
// every package) to out; returns their number.
u64 lock_hash_package(LockState* lock, u32 p, ByteBuf* out);
// Builds the lock text; cwd is the normalized absolute working directory.
// Call once, after every lock_add_file. Always true.
bool lock_build(LockState* lock, const PackageSet* set, std::string_view cwd);

// ---- verification and messages -----------------------------------------------

// "error: <option> works only together with --package"
void lock_error_needs_package(LockState* lock, const char* option);
// "error: <path>: the lock file is missing" and "note: '--lock' writes it"
void lock_error_missing(LockState* lock, std::string_view lock_path);
// "error: cannot write '<path>'", for a lock file that cannot be written.
void lock_error_cannot_write(LockState* lock, std::string_view lock_path);
// True when the file text has the lines of the built text; otherwise the
// message names the first difference.
bool lock_compare(LockState* lock, std::string_view lock_path, std::string_view file_text);
// Lines: trailing line feeds are set aside, the rest is cut at line feeds;
// an empty rest is one empty line.
u64 lock_line_count(std::string_view text);
bool lock_line_at(std::string_view text, u64 k, u64* start, u64* len);
void lock_note_line(LockState* lock, const char* label, u64 number, std::string_view text,
                    u64 start, u64 len);

}  // namespace tesk
