// The compiler's exit statuses: each names the class of failure that ended
// the compilation.
#pragma once

namespace tesk {

inline constexpr int kStatusOk = 0;
// Lexer or syntax errors, checker errors, a refused standard-library module.
inline constexpr int kStatusCompileError = 1;
// Usage, input/output, package, lock or import failure.
inline constexpr int kStatusUsage = 2;
// A construct the parser refuses as unsupported.
inline constexpr int kStatusUnsupported = 3;
// A call inside the integer expression of a constant or static initializer.
inline constexpr int kStatusConstCall = 4;
inline constexpr int kStatusLowerFailed = 5;
inline constexpr int kStatusCodegenFailed = 6;
inline constexpr int kStatusAssemblerFailed = 7;
inline constexpr int kStatusLinkerFailed = 8;

}  // namespace tesk
