// The GC feature scan: a pass over one module's tokens that tells the driver
// whether the program needs the GC runtime module, which defaults to put in
// front of it and whether it must carry GcVec and GcMap.
#pragma once

#include "support/intern.h"

namespace tesk {

class GcInfo;
class Lexer;

using GcFeatures = u32;
inline constexpr GcFeatures kGcNeedsRuntime = 1;        // gc class, gc fn, str, text operators, threads
inline constexpr GcFeatures kGcDeclaresAllocError = 2;  // error AllocError
inline constexpr GcFeatures kGcDeclaresFinalize = 4;    // fn __gc_finalize
inline constexpr GcFeatures kGcNamesVecOrMap = 8;       // GcVec..., GcMap..., gcvec_..., gcmap_...
inline constexpr GcFeatures kGcDeclaresThreadWork = 16; // fn __thread_work
// The bits an imported module contributes; the declarations of the two
// dispatchers count only in the root module.
inline constexpr GcFeatures kGcImportedMask =
    kGcNeedsRuntime | kGcDeclaresAllocError | kGcNamesVecOrMap;

// The SymbolIds of the five names the scan compares with, interned by the
// driver once; a negative value (interning failed) switches off the patterns
// that use the name.
struct GcScanNames {
    i64 gc = -1;
    i64 class_name = -1;
    i64 alloc_error = -1;
    i64 finalize = -1;
    i64 thread_work = -1;
};

// Interns "gc", "class", "AllocError", "__gc_finalize" and "__thread_work".
GcScanNames gc_scan_names(Interner* in);

// Scans the tokens of one lexed module; the token list is not changed. Interns
// "str" and "string" in `in`, the interner the lexer's symbols belong to.
GcFeatures gc_scan_features(const Lexer* lx, Interner* in, const GcScanNames* names);

// Announces to `g` the name of every `gc class NAME` of the module that lies
// outside all brackets, braces and parentheses (the module's own classes).
void gc_scan_class_names(const Lexer* lx, const GcScanNames* names, GcInfo* g);

}  // namespace tesk
