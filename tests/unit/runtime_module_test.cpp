// The GC runtime module: its embedded text and every variant of the
// assembled module "lib/gc/gc.te" through the real lexer and parser.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/runtime_module.h"
#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/mono.h"
#include "features/pattern.h"
#include "front/ast/ast.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser.h"

namespace {

using namespace tesk;

// The public functions of the runtime and the hooks generated code calls.
const char* const kPublicFns[] = {
    "gc_diag", "gc_stack_clean", "gc_hist", "gc_hist_reset", "gc_chist", "gc_cpu_stop_max",
    "gc_set_cpu_clock", "gc_stop_max", "gc_overflows", "gc_full_runs", "gc_pause_max_ty",
    "gc_weak_zeroed", "gc_finalizer_set", "gc_finalizer_kind", "gc_finalizer_delete",
    "gc_fin_runs", "gc_fin_waiting", "gc_fin_registered", "gc_fin_ns_total", "gc_fin_ns_max",
    "gc_set_fin_clock", "gc_pause_ns_fin_max", "gc_root_register", "gc_root_unregister",
    "gc_roots", "gc_init", "gc_set_incr_ab", "gc_incr_ab", "gc_set_max_bytes", "gc_max_bytes",
    "gc_collect", "gc_set_limit", "gc_limit", "gc_collections", "gc_live_objects",
    "gc_heap_bytes", "gc_live_bytes", "gc_pause_ns_last", "gc_pause_ns_max",
    "gc_pause_ns_total", "gc_pause_reset", "gc_set_slice", "gc_set_time_budget", "gc_phase",
    "gc_barriers", "gc_total_bytes", "thread_init", "thread_stack_set", "thread_start",
    "thread_wait", "thread_count", "thread_started", "thread_multi_threaded", "thread_tid",
    "thread_lock", "thread_unlock", "thread_safepoint", "thread_blocking_an",
    "thread_blocking_out", "thread_sleep", "gc_stw_runs", "gc_stw_wait_max", "gc_stw_work_max",
    "gc_stw_ns_total", "gc_lock_maintenance", "gc_set_local", "gc_local", "gc_local_refills",
    "thread_channel_new", "thread_channel_free", "thread_channel_send",
    "thread_channel_receive", "thread_channel_used",
};
const char* const kHooks[] = {
    "__gc_alloc_raw", "__gc_barrier", "__gc_as_raw", "__gc_weak_raw", "__gc_strong_raw",
    "__str_eq", "__str_concat", "__thread_entry", "__str_copy", "__gc_sp_below",
};
const char* const kVecMapFns[] = {
    "gcvec_new", "gcvec_new_raw", "gcvec_length", "gcvec_capacity", "gcvec_slot",
    "gcvec_set_raw", "gcvec_read_raw", "gcvec_append_raw", "gcvec_detach_raw", "gcvec_remove",
    "gcvec_clear", "gcvec_find_raw", "gcmap_hash", "gcmap_new", "gcmap_size", "gcmap_capacity",
    "gcmap_set", "gcmap_has", "gcmap_get", "gcmap_remove", "gcmap_clear", "gcmap_slot_used",
    "gcmap_slot_key", "gcmap_slot_value",
};
const char* const kVecMapTemplates[] = {
    "gcvec_append", "gcvec_read", "gcvec_set", "gcvec_detach", "gcvec_find",
    "gcmap_set_value", "gcmap_get_value", "gcmap_slot_value_as",
};

std::string text_of(GcFeatures f) {
    ByteBuf b;
    runtime_module_text(&b, f);
    return std::string(b.view());
}

// One parse of the assembled module as the driver does it: the runtime
// generics prescan when GcVec or GcMap are named, every feature context,
// no compile-time blocks, module name "none".
struct RuntimeParse {
    Interner in;
    AstStore ast;
    Mono mono{&ast, &in};
    Pattern pattern;
    Err err;
    GcInfo gc;
    Iface iface;
    std::string text;
    u64 errors = 0;
    bool unsupported = false;
    bool at_end = false;
    u32 stop_line = 0;
    int prescan = 0;

    explicit RuntimeParse(GcFeatures f) : text(text_of(f)) {
        mono_set_iface(&mono, &iface);
        if ((f & kGcNamesVecOrMap) != 0) prescan = runtime_prescan_generics(&mono, &in);
        Lexer lx(text, kKeywordText, kRuntimeModuleName);
        lx.set_interner(&in);
        lx.run();
        EXPECT_EQ(lx.error_count(), 0u);
        Parser p(&lx, &ast, kNoId);
        parser_set_file(&p, ast_add_file(&ast, kRuntimeModuleName.data(), kRuntimeModuleName.size()));
        parser_set_generics_ctx(&p, &mono);
        parser_set_pattern_ctx(&p, &pattern);
        parser_set_errors_ctx(&p, &err);
        parser_set_gc_ctx(&p, &gc);
        parser_set_iface_ctx(&p, &iface);
        parser_parse_module(&p);
        errors = parser_error_count(&p);
        unsupported = parser_unsupported(&p) != 0;
        at_end = parser_at_end(&p);
        stop_line = parser_token_line(&p, p.pos);
    }

    i64 sym(std::string_view s) const { return in.intern_find(s); }

    bool has_fn(std::string_view name) const {
        i64 s = sym(name);
        for (u64 i = 0; s >= 0 && i < ast_func_count(&ast); ++i)
            if (ast_func_name(&ast, i) == static_cast<u32>(s)) return true;
        return false;
    }
    bool has_template(std::string_view name) const {
        i64 s = sym(name);
        for (u64 i = 0; s >= 0 && i < mono.fn_name.len(); ++i)
            if (mono.fn_name.get(i) == static_cast<u32>(s)) return true;
        return false;
    }
    bool has_class(std::string_view name) const {
        i64 s = sym(name);
        return s >= 0 && gc_is_class(&gc, static_cast<u32>(s));
    }
    bool has_error_set(std::string_view name) const {
        i64 s = sym(name);
        return s >= 0 && err_find_set(&err, static_cast<u32>(s)) != kNoId;
    }
};

TEST(RuntimeSource, CoreTextIsAPrefixOfTheWholeText) {
    ByteBuf core, whole;
    gc_runtime_source(&core, false);
    gc_runtime_source(&whole, true);
    ASSERT_GT(core.len(), 0u);
    EXPECT_LT(core.len(), whole.len());
    EXPECT_EQ(whole.view().substr(0, core.len()), core.view());
    EXPECT_EQ(core.view().back(), '\n');
    EXPECT_EQ(whole.view().back(), '\n');
    // Each file opens with a comment line naming it.
    EXPECT_EQ(core.view().substr(0, 13), "// lib/gc/gc:");
    EXPECT_EQ(whole.view().substr(core.len(), 16), "// lib/gc/gcvec:");
    EXPECT_NE(whole.view().find("\n// lib/gc/gcmap:"), std::string_view::npos);
    EXPECT_EQ(core.view().find("GcSlots"), std::string_view::npos);
    EXPECT_EQ(core.view().find("gc class GcVec"), std::string_view::npos);
}

TEST(RuntimeSource, AppendsBehindWhatTheBufferHolds) {
    ByteBuf b, alone;
    b.append("error AllocError { OutOfMemory }\n");
    gc_runtime_source(&b, false);
    gc_runtime_source(&alone, false);
    EXPECT_EQ(b.view().substr(0, 33), "error AllocError { OutOfMemory }\n");
    EXPECT_EQ(b.view().substr(33), alone.view());
}

TEST(RuntimeModule, InjectedPiecesFollowTheFeatureBits) {
    const GcFeatures all = kGcNeedsRuntime;
    std::string full = text_of(all);
    // Line 1 is the AllocError declaration, the runtime text begins on line 12.
    EXPECT_EQ(full.substr(0, 33), "error AllocError { OutOfMemory }\n");
    u64 line = 1, at = 0;
    while (line < 12) at = full.find('\n', at) + 1, ++line;
    EXPECT_EQ(full.substr(at, 13), "// lib/gc/gc:");
    EXPECT_NE(full.find("fn __gc_finalize(kind: u64, p: *mut u8) {\n"
                        "    let _unused: u64 = kind + (p as u64)\n}\n"),
              std::string::npos);
    EXPECT_NE(full.find("fn __thread_work(kind: u64, arg: u64) -> u64 {\n"), std::string::npos);

    std::string none = text_of(all | kGcDeclaresAllocError | kGcDeclaresFinalize |
                               kGcDeclaresThreadWork);
    EXPECT_EQ(none.substr(0, 13), "// lib/gc/gc:");
    ByteBuf core;
    gc_runtime_source(&core, false);
    EXPECT_EQ(none, core.view());
    EXPECT_EQ(text_of(all | kGcDeclaresFinalize).find("fn __gc_finalize"), std::string::npos);
    EXPECT_EQ(text_of(all | kGcDeclaresThreadWork).find("fn __thread_work"), std::string::npos);
}

// Every variant of the module parses through the real lexer and parser with
// no error and nothing unsupported, and declares what the variant promises.
TEST(RuntimeModule, EveryVariantParses) {
    for (GcFeatures extra = 0; extra < 32; extra += 2) {
        GcFeatures f = kGcNeedsRuntime | extra;
        RuntimeParse r(f);
        SCOPED_TRACE("features " + std::to_string(f));
        EXPECT_EQ(r.prescan, 0);
        EXPECT_EQ(r.errors, 0u) << "parse stopped at line " << r.stop_line;
        EXPECT_FALSE(r.unsupported);
        EXPECT_TRUE(r.at_end) << "parse stopped at line " << r.stop_line;

        bool collections = (f & kGcNamesVecOrMap) != 0;
        EXPECT_EQ(r.has_error_set("AllocError"), (f & kGcDeclaresAllocError) == 0);
        EXPECT_EQ(r.has_fn("__gc_finalize"), (f & kGcDeclaresFinalize) == 0);
        EXPECT_EQ(r.has_fn("__thread_work"), (f & kGcDeclaresThreadWork) == 0);
        EXPECT_TRUE(r.has_class("StrBytes"));
        for (const char* c : {"GcSlots", "GcVec", "GcMap"}) EXPECT_EQ(r.has_class(c), collections) << c;
        for (const char* fn : kPublicFns) EXPECT_TRUE(r.has_fn(fn)) << fn;
        for (const char* fn : kHooks) EXPECT_TRUE(r.has_fn(fn)) << fn;
        for (const char* fn : kVecMapFns) EXPECT_EQ(r.has_fn(fn), collections) << fn;
        for (const char* fn : kVecMapTemplates) EXPECT_EQ(r.has_template(fn), collections) << fn;
    }
}

// The integer constants of the runtime text, by name.
std::map<std::string, u64> runtime_constants(const RuntimeParse& r) {
    std::map<std::string, u64> out;
    for (u64 i = 0; i < ast_const_count(&r.ast); ++i) {
        u32 v = ast_const_value(&r.ast, i);
        if (ast_expr_kind(&r.ast, v) != 0) continue;  // integer literals only
        out[std::string(r.in.text(ast_const_name(&r.ast, i)))] = ast_expr_value(&r.ast, v);
    }
    return out;
}

// Every state-block field lies inside the 4096-byte block, 8-byte aligned,
// and no two fields overlap; the places that generated code and the
// indexed reads rely on stay where they must.
TEST(RuntimeModule, StateBlockLayout) {
    RuntimeParse r(kGcNeedsRuntime | kGcNamesVecOrMap);
    std::map<std::string, u64> c = runtime_constants(r);
    const std::map<std::string, u64> widths = {
        {"S_TIME", 16}, {"S_FREE", 13 * 8}, {"S_HIST", 128 * 8}, {"S_SWKL", 13 * 8},
        {"S_CHIST", 16 * 8}, {"S_REGS", 6 * 8},
    };
    std::vector<std::pair<u64, u64>> areas;  // (offset, end)
    std::vector<std::string> names;
    for (const auto& [name, off] : c) {
        if (name.rfind("S_", 0) != 0) continue;
        u64 w = widths.count(name) != 0 ? widths.at(name) : 8;
        EXPECT_EQ(off % 8, 0u) << name;
        EXPECT_LE(off + w, 4096u) << name;
        for (u64 k = 0; k < areas.size(); ++k)
            EXPECT_TRUE(off + w <= areas[k].first || areas[k].second <= off) << name << " overlaps " << names[k];
        areas.push_back({off, off + w});
        names.push_back(name);
    }
    // 88 words of the collector and the two of its heap checks, which lie
    // in the unused gap behind S_STR_TID.
    EXPECT_EQ(areas.size(), 90u);
    EXPECT_EQ(c.at("S_VERIFY"), c.at("S_STR_TID") + 8);
    EXPECT_EQ(c.at("S_TABLE"), 0u);
    EXPECT_EQ(c.at("S_REGS"), 3968u);
    const char* const pmax[] = {"S_PMAX_START", "S_PMAX_MARK", "S_PMAX_SWEEP", "S_PMAX_END", "S_PMAX_FULL"};
    for (u64 t = 0; t < 5; ++t) EXPECT_EQ(c.at(pmax[t]), c.at("S_PMAX_START") + 8 * t) << pmax[t];
    const char* const diag[] = {"S_D_CN_RUHE", "S_D_CN_MARK", "S_D_CN_SWEEP", "S_D_SCH_MARK",
                                "S_D_SCH_SWEEP", "S_D_GRAU", "S_D_ALLOK"};
    for (u64 i = 0; i < 7; ++i) EXPECT_EQ(c.at(diag[i]), c.at("S_D_CN_RUHE") + 8 * i) << diag[i];

    // Thread blocks and channels.
    for (const auto& [name, off] : c) {
        if (name.rfind("FT_", 0) == 0 && name != "FT_BYTES") {
            EXPECT_LT(off + 8, c.at("FT_BYTES")) << name;
        }
        if (name.rfind("KA_", 0) == 0) {
            EXPECT_LE(off, c.at("KA_DATA")) << name;
        }
    }
    EXPECT_LE(c.at("FT_FREE") + 8 * c.at("CLASSES"), c.at("FT_FREIN"));
    EXPECT_LE(c.at("FT_REGS") + 48, c.at("FT_FREE"));

    // Block header and slot buffers as the compiler and the tracer see them.
    EXPECT_EQ(c.at("HEADER"), 16u);
    EXPECT_EQ(c.at("SLOT_HEADER"), 32u);
    EXPECT_EQ(c.at("M_WITHOUT_MARK"), 0xFFFFFFFFu & ~c.at("M_MARK"));
    EXPECT_EQ(c.at("GCVEC_DESC_PTR"), 257u);
    // A masked user-space address lies outside user space and is never 0.
    EXPECT_NE(c.at("WEAK_XOR") >> 47, 0u);
}

TEST(RuntimeModule, PublicFunctionCount) {
    // 73 collector and thread functions, 12 + 5 of GcVec, 12 + 3 of GcMap.
    EXPECT_EQ(std::size(kPublicFns) + std::size(kVecMapFns) + std::size(kVecMapTemplates), 105u);
}

// The runtime's own allocation frames carry the attribute that keeps the
// escape analysis quiet about the returned stack address.
TEST(RuntimeModule, StackBoundAllowsEscape) {
    RuntimeParse r(kGcNeedsRuntime);
    i64 s = r.sym("__gc_sp_below");
    ASSERT_GE(s, 0);
    bool found = false;
    for (u64 i = 0; i < ast_func_count(&r.ast); ++i) {
        if (ast_func_name(&r.ast, i) != static_cast<u32>(s)) continue;
        found = true;
        EXPECT_EQ(ast_func_allow_escape(&r.ast, i), 1u);
    }
    EXPECT_TRUE(found);
}

}  // namespace
