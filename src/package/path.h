// Byte and path helpers shared by the package module, the lock module and the
// driver.
//
// Paths are '/'-separated byte strings without any assumed encoding. Every
// operation that produces a path clears its output buffer, writes the result
// and stores a NUL behind it that the length does not count, so the data can
// be handed to the kernel. The input must not lie inside the output buffer.
#pragma once

#include <string_view>

#include "support/bytebuf.h"

namespace tesk {

// Character classes of the manifest syntax.
bool is_blank(u8 c);   // space or tab
bool is_digit(u8 c);   // '0' to '9'
bool is_letter(u8 c);  // ASCII letters

// Appends the bytes of a NUL-terminated text (nothing for a null pointer).
void buf_append_cstr(ByteBuf* b, const char* s);
// Stores a NUL behind the last byte; the length stays as it was.
void buf_terminate(ByteBuf* b);
// The buffer's bytes as a NUL-terminated text ("" for a buffer that never grew).
const char* buf_cstr(ByteBuf* b);

// Normal form: one '/' between components, no '.' or empty components, '..'
// only at the front of a relative path, '.' for an empty relative result.
void path_normalize(ByteBuf* out, std::string_view path);
// Normal form of path when it is absolute or dir is empty, else of dir/path.
void path_join(ByteBuf* out, std::string_view dir, std::string_view path);
// The same, building dir/path in *tmp (a buffer kept by the caller).
void path_join(ByteBuf* out, std::string_view dir, std::string_view path, ByteBuf* tmp);
// Normal form of path when it is absolute, else path_join(dir, path).
void path_absolute(ByteBuf* out, std::string_view path, std::string_view dir);
void path_absolute(ByteBuf* out, std::string_view path, std::string_view dir, ByteBuf* tmp);
// Directory part of path, not normalized: '.' without a '/', '/' for a path
// whose only '/' comes first, else the bytes before the last '/'.
void path_directory(ByteBuf* out, std::string_view path);
// File name without its last extension; a '.' in first position of the file
// name does not start one. May be empty.
void path_stem(ByteBuf* out, std::string_view path);
// Whether path equals dir or lies below it (both normalized).
bool path_is_under(std::string_view path, std::string_view dir);
// Unsigned byte-wise order; a proper prefix sorts first.
bool bytes_less(std::string_view a, std::string_view b);
// target written relative to base (both normalized, absolute).
void path_relative(ByteBuf* out, std::string_view base, std::string_view target);
// path relative to dir when its absolute form lies under dir, else the
// path's own bytes unchanged.
void path_relative_to_cwd(ByteBuf* out, std::string_view path, std::string_view dir);
// The same, with the absolute form in *abs and *tmp as path_join's buffer.
void path_relative_to_cwd(ByteBuf* out, std::string_view path, std::string_view dir, ByteBuf* abs, ByteBuf* tmp);
// Normal form of the working directory; '/' when it cannot be read.
void path_cwd(ByteBuf* out);
// Whether the file exists (access with mode 0 succeeds).
bool path_exists(const char* path);

}  // namespace tesk
