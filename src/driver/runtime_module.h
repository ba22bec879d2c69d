// Assembly of the GC runtime module "lib/gc/gc.te": the declarations the
// program did not supply, followed by the embedded runtime text.
#pragma once

#include <string_view>

#include "features/gc_scan.h"
#include "support/bytebuf.h"

namespace tesk {

class Interner;
class Mono;

inline constexpr std::string_view kRuntimeModuleName = "lib/gc/gc.te";

// Appends the runtime text byte by byte: the collector file alone, or with
// `collections` also the GcVec and GcMap files behind it. A byte the buffer
// cannot take is dropped.
void gc_runtime_source(ByteBuf* out, bool collections);

// Appends the whole module text for the program-wide feature bits: the
// AllocError declaration unless some module declares it, the default
// __gc_finalize and __thread_work unless the root declares them, then the
// runtime text, with GcVec and GcMap when the program names them.
void runtime_module_text(ByteBuf* out, GcFeatures features);

// Lexes the whole runtime text (GcVec and GcMap included) under the module's
// name with the shared interner, so that the generics module records the
// runtime's generic declarations before the program is parsed. Yields 0 or
// the status of a lexer error.
int runtime_prescan_generics(Mono* mono, Interner* in);

}  // namespace tesk
