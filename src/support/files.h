// Files, processes and the start block: the compiler's few meetings with the
// kernel. Every operation reports failure by its result only; none prints.
#pragma once

#include <string_view>

#include "support/bytebuf.h"

namespace tesk {

// Writes all n bytes; true when every byte was written.
bool write_all(int fd, const void* p, u64 n);
inline bool write_all(int fd, std::string_view s) { return write_all(fd, s.data(), s.size()); }
// Appends everything readable from fd to b until end of file.
bool read_fd_all(int fd, ByteBuf* b);
bool read_stdin(ByteBuf* b);
// Appends the whole file to b; false (b untouched) when it cannot be opened.
bool read_file(const char* path, ByteBuf* b);
// Creates or truncates path (mode 0755 before the umask) and writes the bytes.
bool write_file(const char* path, const void* p, u64 n);
// The same with the bytes given as consecutive parts.
bool write_file_parts(const char* path, const std::string_view* parts, u64 count);
// True when both paths name one existing file (the same device and inode;
// symbolic links are followed).
bool same_file(const char* a, const char* b);
// Into *out, a 0 byte after it: the path of the file that opening `path` for
// writing creates or truncates. That is `path` itself unless it is a
// symbolic link; a link is followed to its target (a relative target is read
// from the link's directory), also when the target does not exist yet, and
// so on along a chain of at most 40 links.
void write_destination(const char* path, ByteBuf* out);
// Runs a program with an empty environment and waits: its exit status 0 to
// 255, 127 when it cannot be executed, -1 when it was killed or fork failed.
i64 run_program(const char* path, const char* const* argv);
// {path, a1, a2, a3} without the null ones.
i64 run_program_args(const char* path, const char* a1, const char* a2, const char* a3);
[[noreturn]] void proc_exit(int status);
u64 cstr_len(const char* p);

// The command line and environment the process started with.
struct StartBlock {
    u64 argc = 0;
    const char* const* argv = nullptr;  // argc entries, then null
    const char* const* envp = nullptr;  // null-terminated
};

u64 args_count(const StartBlock* sb);
// argv[i]; null for a null block or i >= argc.
const char* arg_at(const StartBlock* sb, u64 i);
// The value of the first environment entry NAME=VALUE whose name is exactly
// `name`; null when there is none.
const char* env_lookup(const StartBlock* sb, std::string_view name);

// Makes a failed write visible as a failed write instead of a signal.
void ignore_sigpipe();

}  // namespace tesk
