/*
 * Produces the GC runtime module as source text in a byte buffer, to be lexed like any other
 * module. The feature bits choose which default declarations go in front and how much of the
 * embedded text follows, while the prescan takes the whole text whatever the program uses.
 */
#include "driver/runtime_module.h"

#include "driver/pipeline.h"
#include "driver/runtime_text.h"
#include "features/mono.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"

namespace tesk {

namespace {

constexpr std::string_view kAllocErrorDecl = "error AllocError { OutOfMemory }\n";

constexpr std::string_view kDefaultFinalize =
    "// Default finalizer dispatcher: the program declares no __gc_finalize of its\n"
    "// own, so cleanup does nothing.\n"
    "fn __gc_finalize(kind: u64, p: *mut u8) {\n"
    "    let _unused: u64 = kind + (p as u64)\n"
    "}\n";

// Written so that no argument value can overflow the checked arithmetic.
constexpr std::string_view kDefaultThreadWork =
    "// Default thread dispatcher: the program declares no __thread_work of its\n"
    "// own, so a thread does nothing.\n"
    "fn __thread_work(kind: u64, arg: u64) -> u64 {\n"
    "    return kind - kind + arg - arg\n"
    "}\n";

}  // namespace

void gc_runtime_source(ByteBuf* out, bool collections) {
    // The collector is a prefix of the whole text, so one array serves both forms and only the
    // length differs.
    u64 n = collections ? kGcRuntimeWholeLen : kGcRuntimeCoreLen;
    for (u64 i = 0; i < n; ++i) out->push(static_cast<u8>(kGcRuntimeText[i]));
}

void runtime_module_text(ByteBuf* out, GcFeatures features) {
    // A set bit means the program brings its own declaration, and appending the default as well
    // would declare the name twice.
    if ((features & kGcDeclaresAllocError) == 0) out->append(kAllocErrorDecl);
    if ((features & kGcDeclaresFinalize) == 0) out->append(kDefaultFinalize);
    if ((features & kGcDeclaresThreadWork) == 0) out->append(kDefaultThreadWork);
    gc_runtime_source(out, (features & kGcNamesVecOrMap) != 0);
}

int runtime_prescan_generics(Mono* mono, Interner* in) {
    ByteBuf text;
    gc_runtime_source(&text, true);
    Lexer lx(text.view(), kKeywordText, kRuntimeModuleName);
    lx.set_interner(in);
    lx.run();
    // On a lexer error the function returns before mono is touched, so no generics are recorded
    // from a broken text.
    if (lx.error_count() > 0) return report_lexer_errors(&lx);
    mono_prescan_generics(mono, &lx);
    return 0;
}

}  // namespace tesk
