// Forced into every translation unit of the fuzz build. libstdc++ declares
// std::source_location only for compilers with __builtin_source_location,
// which clang 14 lacks; this supplies the same interface from the older
// __builtin_FILE/LINE/COLUMN/FUNCTION, which clang 14 has.
#pragma once

#include <source_location>

#if defined(__clang__) && !__has_builtin(__builtin_source_location)
namespace std {
struct source_location {
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* func = __builtin_FUNCTION(),
                                             unsigned line = __builtin_LINE(),
                                             unsigned column = __builtin_COLUMN()) noexcept {
        source_location s;
        s.file_ = file;
        s.func_ = func;
        s.line_ = line;
        s.column_ = column;
        return s;
    }
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return column_; }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return func_; }

    const char* file_ = "";
    const char* func_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};
}  // namespace std
#endif
