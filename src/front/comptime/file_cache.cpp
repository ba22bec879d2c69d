#include "front/comptime/file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/files.h"

namespace tesk {

namespace {

constexpr const char* kEmptyName = "empty file name";
constexpr const char* kAbsolute = "absolute path — only paths relative to the source file are allowed";
constexpr const char* kDotDot =
    "'..' in the path — access stays inside the directory of the source file";
constexpr const char* kNotReadable = "file not readable";
constexpr const char* kTooLarge = "the files read at compile time do not fit the file cache (4 GiB)";

// Whether one of the "/"-separated pieces of the path is exactly "..".
bool has_dotdot_piece(const u8* path, u64 n) {
    u64 start = 0;
    for (u64 i = 0; i <= n; ++i) {
        if (i < n && path[i] != '/') continue;
        if (i - start == 2 && path[start] == '.' && path[start + 1] == '.') return true;
        start = i + 1;
    }
    return false;
}

// Whether `real` names something strictly below the directory `root`; both
// are absolute paths without symbolic links, and root has no trailing "/"
// unless it is "/" itself.
bool lies_below(std::string_view root, std::string_view real) {
    if (root == "/") return real.size() > 1 && real[0] == '/';
    return real.size() > root.size() + 1 && real.substr(0, root.size()) == root &&
           real[root.size()] == '/';
}

// What may still be added to a pool of `used` bytes under `limit`.
u64 room(u64 limit, u64 used) { return used >= limit ? 0 : limit - used; }

}  // namespace

void ComptimeFiles::free() {
    directory_.free();
    names_.free();
    name_start_.free();
    name_len_.free();
    data_.free();
    data_start_.free();
    data_len_.free();
    root_real_.free();
    root_known_ = false;
}

i64 ComptimeFiles::byte_at(u64 row, i64 i) const {
    if (row >= count() || i < 0 || static_cast<u64>(i) >= data_len_.get(row)) return -1;
    return data_.byte_at(ck_add(data_start_.get(row), static_cast<u64>(i)));
}

std::string_view ComptimeFiles::path(u64 row) const {
    if (row >= count()) return {};
    return names_.view().substr(name_start_.get(row), name_len_.get(row));
}

i64 ComptimeFiles::find(const u8* path, u64 n) const {
    for (u64 row = 0; row < count(); ++row) {
        if (name_len_.get(row) == n && mem_equal(names_.data() + name_start_.get(row), path, n))
            return static_cast<i64>(row);
    }
    return -1;
}

i64 ComptimeFiles::load(const u8* path, u64 n, const char** message) {
    if (n == 0) {
        *message = kEmptyName;
        return -1;
    }
    if (path[0] == '/' || path[0] == '\\') {
        *message = kAbsolute;
        return -1;
    }
    if (has_dotdot_piece(path, n)) {
        *message = kDotDot;
        return -1;
    }
    i64 hit = find(path, n);
    if (hit >= 0) return hit;

    if (n > room(limit_, names_.len())) {
        *message = kTooLarge;
        return -1;
    }
    u64 data_before = data_.len();
    if (!read_into_pool(path, n, message)) return -1;
    u64 names_before = names_.len();
    names_.append(path, n);
    if (names_.len() != ck_add(names_before, n)) {
        // No memory for the path: leave no half entry behind.
        names_.set_len(names_before);
        data_.set_len(data_before);
        *message = kNotReadable;
        return -1;
    }
    u64 row = count();
    name_start_.push(ck_cast<u32>(names_before));
    name_len_.push(ck_cast<u32>(n));
    data_start_.push(ck_cast<u32>(data_before));
    data_len_.push(ck_cast<u32>(data_.len() - data_before));
    return static_cast<i64>(row);
}

bool ComptimeFiles::resolve_root() {
    if (root_known_) return true;
    ByteBuf dir;
    dir.append(directory_.view());
    if (dir.len() == 0) dir.append(".");
    char real[PATH_MAX];
    if (::realpath(dir.c_str(), real) == nullptr) return false;
    root_real_.clear();
    root_real_.append(real, cstr_len(real));
    root_known_ = true;
    return true;
}

bool ComptimeFiles::read_into_pool(const u8* path, u64 n, const char** message) {
    *message = kNotReadable;
    ByteBuf full;
    full.append(directory_.view());
    full.append(path, n);
    // A NUL would cut the kernel's copy of the path short and name another file.
    if (std::memchr(full.data(), 0, full.len()) != nullptr) return false;
    if (!resolve_root()) return false;

    // Symbolic links may lead anywhere; what counts is where the path ends up.
    char real[PATH_MAX];
    if (::realpath(full.c_str(), real) == nullptr) return false;
    if (!lies_below(root_real_.view(), std::string_view(real, cstr_len(real)))) return false;

    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    u64 before = data_.len();
    if (static_cast<u64>(st.st_size) > room(limit_, before)) {
        ::close(fd);
        *message = kTooLarge;
        return false;
    }
    ++fs_reads_;
    bool ok = read_fd_all(fd, &data_);
    ::close(fd);
    if (!ok) {
        data_.set_len(before);
        return false;
    }
    // The file may have grown since it was measured.
    if (data_.len() - before > room(limit_, before)) {
        data_.set_len(before);
        *message = kTooLarge;
        return false;
    }
    return true;
}

}  // namespace tesk
