/*
 * Wraps the system calls for files, paths and child processes, and reads the start block. Reading
 * ends up in read_fd_all and writing in write_all, whose loops handle partial transfers; the file
 * functions add opening and closing. A failure partway leaves what was already read or written in
 * place.
 */
#include "support/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesk {

bool write_all(int fd, const void* p, u64 n) {
    const u8* bytes = static_cast<const u8*>(p);
    u64 off = 0;
    while (off < n) {
        ssize_t w = ::write(fd, bytes + off, n - off);
        // write may take fewer bytes than asked, so off moves by what it took. Counting 0 as
        // failure keeps the loop from spinning.
        if (w <= 0) return false;
        off += static_cast<u64>(w);
    }
    return true;
}

bool read_fd_all(int fd, ByteBuf* b) {
    constexpr u64 kChunk = 65536;
    for (;;) {
        u64 want = ck_add(b->len(), kChunk);
        b->reserve(want);
        if (b->cap() < want) return false;
        ssize_t r = ::read(fd, b->data() + b->len(), kChunk);
        if (r < 0) return false;
        if (r == 0) return true;
        b->set_len(b->len() + static_cast<u64>(r));
    }
}

bool read_stdin(ByteBuf* b) { return read_fd_all(0, b); }

bool read_file(const char* path, ByteBuf* b) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = read_fd_all(fd, b);
    ::close(fd);
    return ok;
}

bool write_file(const char* path, const void* p, u64 n) {
    std::string_view bytes(static_cast<const char*>(p), n);
    return write_file_parts(path, &bytes, 1);
}

bool write_file_parts(const char* path, const std::string_view* parts, u64 count) {
    // The old contents are gone once open succeeds, so a later write failure leaves a shortened
    // file.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    bool ok = true;
    for (u64 i = 0; i < count && ok; ++i) ok = write_all(fd, parts[i]);
    ::close(fd);
    return ok;
}

bool same_file(const char* a, const char* b) {
    struct stat sa {}, sb {};
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void write_destination(const char* path, ByteBuf* out) {
    out->clear();
    out->append(path, cstr_len(path));
    char target[4096];
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        // lstat looks at the link itself. A missing path ends the walk too, so a dangling link
        // yields its absent target.
        if (::lstat(out->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        ssize_t n = ::readlink(out->c_str(), target, sizeof target);
        // readlink cuts a long target silently, so a result that fills the buffer is not used.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) break;
        // An absolute target replaces the path; a relative one replaces its
        // last component.
        u64 keep = 0;
        if (target[0] != '/') {
            // With "/a/b/link" and target "../x", keep is 5 and the path becomes "/a/b/../x";
            // without a slash keep stays 0.
            for (u64 i = out->len(); i > 0; --i) {
                if (out->byte_at(i - 1) == '/') {
                    keep = i;
                    break;
                }
            }
        }
        out->set_len(keep);
        out->append(target, static_cast<u64>(n));
    }
    out->c_str();
}

i64 run_program(const char* path, const char* const* argv) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    // An ignored SIGPIPE would stay ignored across execve, so the child restores the default. If
    // execve returns, _exit ends the child without running the parent's exit handlers.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        char* const no_env[] = {nullptr};
        ::execve(path, const_cast<char* const*>(argv), no_env);
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    // The low seven bits hold the killing signal and the next byte the exit code: 0x0300 gives 3,
    // 9 gives -1.
    if ((status & 0x7f) != 0) return -1;
    return (status >> 8) & 0xff;
}

i64 run_program_args(const char* path, const char* a1, const char* a2, const char* a3) {
    const char* argv[5] = {path, nullptr, nullptr, nullptr, nullptr};
    int n = 1;
    for (const char* a : {a1, a2, a3})
        if (a != nullptr) argv[n++] = a;
    return run_program(path, argv);
}

void proc_exit(int status) { ::_exit(status); }

u64 cstr_len(const char* p) {
    if (p == nullptr) return 0;
    u64 n = 0;
    while (p[n] != 0) ++n;
    return n;
}

u64 args_count(const StartBlock* sb) { return sb == nullptr ? 0 : sb->argc; }

const char* arg_at(const StartBlock* sb, u64 i) {
    if (sb == nullptr || i >= sb->argc) return nullptr;
    return sb->argv[i];
}

const char* env_lookup(const StartBlock* sb, std::string_view name) {
    if (sb == nullptr || sb->envp == nullptr) return nullptr;
    for (const char* const* e = sb->envp; *e != nullptr; ++e) {
        const char* entry = *e;
        u64 i = 0;
        while (i < name.size() && entry[i] != 0 && entry[i] == name[i]) ++i;
        // Looking up "PA" in "PATH=x" stops at i = 2, where the entry has 'T' instead of '='.
        if (i == name.size() && entry[i] == '=') return entry + i + 1;
    }
    return nullptr;
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace tesk
