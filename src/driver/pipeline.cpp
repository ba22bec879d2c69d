#include "driver/pipeline.h"

#include <memory>
#include <vector>

#include "codegen/codegen.h"

#include "driver/imports.h"
#include "driver/names.h"
#include "driver/output.h"
#include "driver/runtime_module.h"
#include "driver/status.h"
#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/mono.h"
#include "features/pattern.h"
#include "front/ast/ast.h"
#include "front/comptime/comptime.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser.h"
#include "lower/lower.h"
#include "package/lock.h"
#include "package/package.h"
#include "package/path.h"
#include "sema/check/sema.h"
#include "support/diag.h"
#include "support/files.h"

namespace tesk {

namespace {

// Maps a resolve_imports result to the exit status, writing the package
// message when a package rule was broken.
int resolve_or_report(const Lexer* lx, const SearchPaths* sp, PackageSet* pkgs, ModuleList* list, ImportBufs* b) {
    int r = resolve_imports(lx, sp, pkgs, list, b);
    if (r == kImportPackageRule) {
        write_all(2, package_set_message(pkgs)->view());
        return kStatusUsage;
    }
    return r;
}

// The working buffers of the module loops, kept from one imported module to
// the next: the path, the source text, one lexer (on the shared interner)
// that restarts on every module, the buffers of import resolution, and one
// parser (over the shared store) that restarts on every module.
struct ModuleBufs {
    explicit ModuleBufs(Interner* in) : lx(std::string_view{}, kKeywordText, std::string_view{}) {
        lx.set_interner(in);
    }
    ByteBuf path, source;
    Lexer lx;
    ImportBufs imports;
    std::unique_ptr<Parser> parser;
};

// Reads and lexes listed module i into b->lx; false when it cannot be read.
bool read_and_lex(u64 i, const ModuleList* list, ModuleBufs* b) {
    // The row's text moves when the list grows: work on a copy.
    buf_assign(&b->path, list->module_path_view(i));
    b->source.clear();
    if (!read_file(b->path.c_str(), &b->source)) return false;
    b->lx.restart(b->source.view(), b->path.view());
    b->lx.run();
    return true;
}

bool has_comptime_word(const Lexer* lx) {
    for (u64 i = 0; i < lx->token_count(); ++i)
        if (lx->token_kind(i) == TokenKind::KwComptime) return true;
    return false;
}

// Reads, lexes, checks, scans and resolves listed module i.
int discover_one(u64 i, SearchPaths* sp, PackageSet* pkgs, ModuleList* list, Interner* in,
                 DiscoveryState* st, ModuleBufs* b) {
    if (!read_and_lex(i, list, b)) return kStatusUsage;
    const Lexer* lx = &b->lx;
    if (lx->error_count() > 0) return report_lexer_errors(lx);
    if (st->kernel && list->module_is_std(i) && !declares_kernel_profile(lx)) {
        report_std_in_kernel(in, list->module_name(i));
        return kStatusCompileError;
    }
    if (st->mono != nullptr) mono_prescan_generics(st->mono, lx);
    st->features |= gc_scan_features(lx, in, &st->names) & kGcImportedMask;
    if (st->gc != nullptr) gc_scan_class_names(lx, &st->names, st->gc);
    st->has_comptime = st->has_comptime || has_comptime_word(lx);
    sp->current_dir.clear();
    path_dir(&sp->current_dir, b->path.view());
    sp->package = package_of_file(pkgs, sp->working_dir.view(), b->path.view());
    return resolve_or_report(lx, sp, pkgs, list, &b->imports);
}

// Hands every listed module to the lock module; with --locked the built text
// is compared with "tesk.lock" in the package directory, with --lock it is
// written there.
int lock_step(const DriverOptions* opts, PackageSet* pkgs, const ModuleList* list,
              std::string_view working_dir) {
    LockState lock;
    lock_init(&lock);
    for (u64 i = 0; i < list->module_count(); ++i) lock_add_file(&lock, list->module_path_view(i));
    ByteBuf lock_path;
    path_join(&lock_path, opts->package_dir, "tesk.lock");
    lock_build(&lock, pkgs, working_dir);
    int r = kStatusOk;
    if (opts->locked != 0) {
        ByteBuf file;
        if (!read_file(lock_path.c_str(), &file)) {
            lock_error_missing(&lock, lock_path.view());
            r = kStatusUsage;
        } else if (!lock_compare(&lock, lock_path.view(), file.view())) {
            r = kStatusUsage;
        }
        if (r != kStatusOk) write_all(2, lock_message(&lock)->view());
    } else {
        ByteBuf* text = lock_text(&lock);
        if (!write_file(lock_path.c_str(), text->data(), text->len())) {
            ByteBuf msg;
            msg.append("error: cannot write '");
            msg.append(lock_path.view());
            msg.append("'\n");
            write_all(2, msg.view());
            r = kStatusUsage;
        }
    }
    lock_free(&lock);
    return r;
}

// The output guard (check_output_paths) over the given files, when there is
// an output path.
int guard_output(const DriverOptions* opts, bool object_mode, const InputFiles* inputs) {
    if (opts->has_output == 0) return kStatusOk;
    return check_output_paths(opts->output_path.view(), object_mode, inputs);
}

// The guard over everything read before any module is parsed: every module
// (the root only when it was read from a file), every manifest of the
// package graph and, with --lock or --locked, the lock file. Before that,
// the lock file that --lock writes is held to the same rule.
int guard_output_over_sources(const DriverOptions* opts, bool object_mode, const ModuleList* modules,
                              const PackageSet* pkgs) {
    InputFiles inputs;
    for (u64 i = opts->has_input ? 0 : 1; i < modules->module_count(); ++i)
        inputs.add(modules->module_path_view(i), InputKind::Source);
    for (u64 p = 0; p < package_set_count(pkgs); ++p) {
        const char* manifest = package_manifest(pkgs, p);
        inputs.add(std::string_view(manifest, cstr_len(manifest)), InputKind::Manifest);
    }
    if (opts->lock != 0 || opts->locked != 0) {
        ByteBuf lock_path;
        path_join(&lock_path, opts->package_dir, "tesk.lock");
        // --lock writes the lock file; with --locked it is only read.
        if (opts->locked == 0) {
            int r = check_lock_path(lock_path.view(), &inputs);
            if (r != kStatusOk) return r;
        }
        inputs.add(lock_path.view(), InputKind::LockFile);
    }
    return guard_output(opts, object_mode, &inputs);
}

// The records every parser of the compilation shares, and the settings of
// the build-time environment builtins.
struct ParseShared {
    AstStore* ast;
    Mono* mono;
    Pattern* pattern;
    Err* err;
    GcInfo* gc;
    Iface* iface;
    const StartBlock* sb;
    DriverOptions* opts;
    // Where each parsed unit's declarations begin, for the namespace tests.
    DeclUnits* units;
    // The runtime's top-level names by symbol id, once it is lexed.
    VecU8* runtime_names;
};

void configure_parser(Parser* p, const ParseShared* sh, u32 file, bool comptime_allowed) {
    parser_set_file(p, file);
    parser_set_generics_ctx(p, sh->mono);
    parser_set_pattern_ctx(p, sh->pattern);
    parser_set_errors_ctx(p, sh->err);
    parser_set_gc_ctx(p, sh->gc);
    parser_set_iface_ctx(p, sh->iface);
    parser_set_env(p, sh->sb, sh->opts->allow_list.data(), sh->opts->allow_list.len(),
                   &sh->opts->env_log_buf);
    if (comptime_allowed) parser_allow_comptime(p);
}

// The status a finished parse gives: unsupported first, then syntax errors.
int parse_status(const Parser* p) {
    if (parser_unsupported(p) != 0) return kStatusUnsupported;
    if (parser_error_count(p) > 0) return kStatusCompileError;
    return kStatusOk;
}

// Runs the checker over the whole program into `sema`, which lowering and
// code generation read afterwards: a call in a constant's integer
// expression ends with status 4, any other checker error with status 1.
int check_program(Sema* sema, Pattern* pattern, Err* err, GcInfo* gc, Iface* iface, bool kernel) {
    sema_set_pattern(sema, pattern);
    sema_set_err(sema, err);
    sema_set_gc(sema, gc);
    sema_set_iface(sema, iface);
    sema_set_kernel_profile(sema, kernel);
    sema_check_program(sema);
    if (sema_fatal(sema)) return kStatusConstCall;
    return sema_error_count(sema) > 0 ? kStatusCompileError : 0;
}

// Lowers every checked function and generates its text right after it, so
// that the intermediate form of only one function is held at a time; the
// text is written out or handed to the assembler and linker at the end, or
// appended to the in-memory sink when one is set. The statuses keep their
// order: a lowering failure anywhere (5, silent) wins over an unsupported
// construct (1, silent), which wins over a function that code generation
// cannot translate (6). Text generated before a lowering failure or an
// unsupported construct is dropped.
int lower_and_generate(const DriverOptions* opts, AstStore* ast, Interner* in, Sema* sema, Pattern* pattern,
                       Err* err, GcInfo* gc, Iface* iface, bool kernel) {
    LowerCtx lower(ast, in, sema);
    lower_set_pattern(&lower, pattern);
    lower_set_err(&lower, err);
    lower_set_gc(&lower, gc);
    lower_set_iface(&lower, iface);
    lower_set_checks(&lower, opts->checks != 0 ? 1 : 0);
    TirModule* tir = lower_module_ir(&lower);

    CodeGen cg;
    cg_new(&cg, tir, in);
    cg_set_gc(&cg, gc);
    cg_set_iface(&cg, iface);
    cg_set_kernel_profile(&cg, kernel ? 1 : 0);
    cg_set_ast(&cg, ast);
    cg_set_sema(&cg, sema);
    cg_begin(&cg);
    bool generating = true;
    u64 count = ast_func_count(ast);
    for (u64 f = 0; f < count; ++f) {
        u32 first = tir_function_count(tir);
        if (!lower_function(&lower, f)) break;
        if (lower_unsupported_count(&lower) > 0) generating = false;
        for (u32 g = first; generating && g < tir_function_count(tir); ++g)
            generating = cg_generate_function(&cg, g);
        tir_release_bodies(tir);
    }
    // What is left reads the declarations only: the bodies and their types
    // are released before the data parts are written.
    sema_release_node_tables(sema);
    ast_release_bodies(ast);

    int r = kStatusCodegenFailed;
    if (lower_failed(&lower)) {
        r = kStatusLowerFailed;
    } else if (lower_unsupported_count(&lower) > 0) {
        r = kStatusCompileError;
    } else if (generating) {
        cg_finish(&cg);
        if (!cg_failed(&cg)) {
            // The text goes out piece by piece, never joined into one buffer.
            std::vector<std::string_view> parts;
            for (u64 i = 0; i < cg_output_piece_count(&cg); ++i) parts.push_back(cg_output_piece(&cg, i));
            if (opts->asm_sink != nullptr) {
                for (std::string_view part : parts) opts->asm_sink->append(part);
                r = kStatusOk;
            } else {
                r = emit_output_parts(parts.data(), parts.size(), opts->has_output != 0,
                                      opts->output_path.view(), opts->object != 0 || kernel);
            }
        }
    }
    cg_free(&cg);
    return r;
}

// Reads, lexes and parses imported module i into the shared store.
int parse_imported(u64 i, const ModuleList* list, const ParseShared* sh, ModuleBufs* b) {
    if (!read_and_lex(i, list, b)) return kStatusUsage;
    if (b->lx.error_count() > 0) return report_lexer_errors(&b->lx);
    if (b->parser == nullptr)
        b->parser = std::make_unique<Parser>(&b->lx, sh->ast, list->module_name(i));
    else
        parser_restart(b->parser.get(), &b->lx, list->module_name(i));
    Parser* parser = b->parser.get();
    configure_parser(parser, sh, ast_add_file(sh->ast, b->path.data(), b->path.len()), true);
    sh->units->begin(sh->ast, DeclOrigin::Module, i);
    parser_parse_module(parser);
    return parse_status(parser);
}

// Builds, lexes and parses the GC runtime module behind every other module;
// its names keep their plain form and compile-time blocks are refused in it.
int parse_runtime_module(const ParseShared* sh, Interner* in, GcFeatures features) {
    gcinfo_set_runtime_used(sh->gc, 1);
    ByteBuf text;
    runtime_module_text(&text, features);
    Lexer lx(text.view(), kKeywordText, kRuntimeModuleName);
    lx.set_interner(in);
    lx.run();
    if (lx.error_count() > 0) return report_lexer_errors(&lx);
    // The runtime's names share the program's namespace: a program name
    // that the runtime declares too is refused before the runtime is parsed.
    collect_runtime_names(&lx, sh->runtime_names);
    ProgramDecls decls{sh->ast, sh->mono, sh->pattern, sh->err, sh->gc, sh->iface};
    int r = refuse_runtime_names(sh->runtime_names, &decls, in);
    if (r != 0) return r;
    Parser parser(&lx, sh->ast, kNoId);
    configure_parser(&parser, sh,
                     ast_add_file(sh->ast, kRuntimeModuleName.data(), kRuntimeModuleName.size()), false);
    sh->units->begin(sh->ast, DeclOrigin::Runtime, 0);
    parser_parse_module(&parser);
    return parse_status(&parser);
}

// What the lock step needs when --lock writes the lock file only once the
// compile-time blocks ran.
struct DeferredLock {
    PackageSet* pkgs;
    const ModuleList* modules;
    std::string_view working_dir;
};

// Runs the compile-time blocks, when there are any, refuses an output over a
// file they read, and parses the text they emitted as the module
// "<comptime>", which may hold no compile-time block. File paths of the
// blocks are read below root_dir. A deferred lock file is held to the same
// rule as the output, and written once neither is refused.
int run_comptime_blocks(const ParseShared* sh, Interner* in, std::string_view root_dir, bool object_mode,
                        const DeferredLock* lock) {
    ByteBuf text, files;
    // The interpreter has written its first error itself.
    if (!comptime_stage(sh->ast, in, root_dir, &text, &files)) return kStatusCompileError;
    InputFiles inputs;
    std::string_view names = files.view();
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\0', at);
        inputs.add(names.substr(at, end - at), InputKind::Comptime);
        at = end + 1;
    }
    int r = kStatusOk;
    ByteBuf lock_path;
    if (lock != nullptr) {
        path_join(&lock_path, sh->opts->package_dir, "tesk.lock");
        r = check_lock_path(lock_path.view(), &inputs);
    }
    if (r == kStatusOk) r = guard_output(sh->opts, object_mode, &inputs);
    if (r == kStatusOk && lock != nullptr) r = lock_step(sh->opts, lock->pkgs, lock->modules, lock->working_dir);
    if (r != 0) return r;
    if (text.len() == 0) return kStatusOk;
    constexpr std::string_view kName = "<comptime>";
    Lexer lx(text.view(), kKeywordText, kName);
    lx.set_interner(in);
    lx.run();
    if (lx.error_count() > 0) return report_lexer_errors(&lx);
    r = refuse_emitted_runtime_names(&lx, sh->runtime_names, in);
    if (r != 0) return r;
    Parser parser(&lx, sh->ast, kNoId);
    configure_parser(&parser, sh, ast_add_file(sh->ast, kName.data(), kName.size()), false);
    sh->units->begin(sh->ast, DeclOrigin::Comptime, 0);
    parser_parse_module(&parser);
    return parse_status(&parser);
}

// The --env-log output: what the builtins recorded, or the line saying that
// nothing was read.
void write_env_log(const ByteBuf* log) {
    if (log->len() == 0)
        write_all(2, "env: no build time environment variable was read\n");
    else
        write_all(2, log->view());
}

}  // namespace

int report_lexer_errors(const Lexer* lx) {
    ByteBuf text;
    diag_render_all(lx->diagnostics(), &text);
    write_all(2, text.view());
    return kStatusCompileError;
}

void setup_search_paths(SearchPaths* sp, const StartBlock* sb, std::string_view root_dir) {
    env_lib_dir(&sp->env_lib, env_lookup(sb, "TESKLIB"));
    exe_lib_dir(&sp->exe_lib);
    path_cwd(&sp->working_dir);
    buf_assign(&sp->root_dir, root_dir);
}

int discover_modules(const Lexer* root, const DriverOptions* opts, SearchPaths* sp,
                     PackageSet* pkgs, ModuleList* list, Interner* in, DiscoveryState* st) {
    std::string_view root_name = list->module_path_view(0);
    st->names = gc_scan_names(in);
    st->features = gc_scan_features(root, in, &st->names);
    if (st->gc != nullptr) gc_scan_class_names(root, &st->names, st->gc);
    st->has_comptime = has_comptime_word(root);
    if (st->mono != nullptr) mono_prescan_generics(st->mono, root);
    buf_assign(&sp->current_dir, sp->root_dir.view());
    sp->package = package_of_file(pkgs, sp->working_dir.view(), root_name);
    ImportBufs root_bufs;
    int r = resolve_or_report(root, sp, pkgs, list, &root_bufs);
    if (r != 0) return r;

    // A declared kernel profile holds whatever the command line says.
    st->kernel = opts->kernel_option != 0 || declares_kernel_profile(root);

    // The list grows while it is walked: every new module is taken in turn.
    if (list->module_count() < 2) return 0;
    ModuleBufs bufs(in);
    for (u64 i = 1; i < list->module_count(); ++i) {
        r = discover_one(i, sp, pkgs, list, in, st, &bufs);
        if (r != 0) return r;
    }
    return 0;
}

int compile_root(const StartBlock* sb, DriverOptions* opts, PackageSet* pkgs,
                 std::string_view display_name, std::string_view source) {
    // The root lexer lives to the end: its interner is the compilation's one.
    Lexer root(source, kKeywordText, display_name);
    root.run();
    if (root.error_count() > 0) return report_lexer_errors(&root);
    Interner* in = root.interner();

    ByteBuf root_dir;
    path_dir(&root_dir, display_name);
    SearchPaths sp;
    setup_search_paths(&sp, sb, root_dir.view());
    // The one syntax store and the five feature-module records that every
    // parser and the later stages share.
    AstStore ast;
    Mono mono(&ast, in);
    Pattern pattern;
    Err err;
    GcInfo gc;
    Iface iface;
    mono_set_iface(&mono, &iface);
    mono_set_err(&mono, &err);
    ModuleList modules;
    modules.module_list_add(display_name, kNoId, false);

    DiscoveryState st;
    st.mono = &mono;
    st.gc = &gc;
    int r = discover_modules(&root, opts, &sp, pkgs, &modules, in, &st);
    if (r != 0) return r;
    // Every module and manifest is known now; nothing is written before this
    // test, not even the lock file.
    bool object_mode = opts->object != 0 || st.kernel != 0;
    r = guard_output_over_sources(opts, object_mode, &modules, pkgs);
    if (r != 0) return r;
    // The lock options are refused outside package mode before this point.
    // --lock writes the lock file only once the files that compile-time
    // blocks read are known, when there may be such blocks.
    bool lock_later = opts->lock != 0 && opts->locked == 0 && st.has_comptime;
    if ((opts->lock != 0 || opts->locked != 0) && !lock_later) {
        r = lock_step(opts, pkgs, &modules, sp.working_dir.view());
        if (r != 0) return r;
    }
    DeferredLock deferred{pkgs, &modules, sp.working_dir.view()};

    // The runtime's generic templates (GcVec, GcMap) must be known before
    // any module that uses them is parsed.
    if ((st.features & kGcNeedsRuntime) != 0 && (st.features & kGcNamesVecOrMap) != 0) {
        r = runtime_prescan_generics(&mono, in);
        if (r != 0) return r;
    }

    // Imported modules are parsed in discovery order, then the root: that
    // order fixes the order of every row in the store.
    DeclUnits units;
    VecU8 runtime_names;
    ParseShared shared{&ast, &mono, &pattern, &err, &gc, &iface, sb, opts, &units, &runtime_names};
    if (modules.module_count() > 1) {
        ModuleBufs bufs(in);
        for (u64 i = 1; i < modules.module_count(); ++i) {
            r = parse_imported(i, &modules, &shared, &bufs);
            if (r != 0) return r;
        }
    }
    // The root parser stays alive to the end of the compilation.
    Parser root_parser(&root, &ast, kNoId);
    configure_parser(&root_parser, &shared, ast_add_file(&ast, display_name.data(), display_name.size()),
                     true);
    units.begin(&ast, DeclOrigin::Root, 0);
    parser_parse_module(&root_parser);
    // Written before the root's result is acted on; later parses add to the
    // buffer but are never shown.
    if (opts->env_log != 0) write_env_log(&opts->env_log_buf);
    r = parse_status(&root_parser);
    if (r != 0) return r;
    // Every later stage reads the syntax store; the tokens are done with.
    root.release_tokens();

    if ((st.features & kGcNeedsRuntime) != 0) {
        r = parse_runtime_module(&shared, in, st.features);
        if (r != 0) return r;
    }

    // Compile-time blocks run once every module is parsed, before the generic
    // instances are made; what they emit is one more module.
    r = run_comptime_blocks(&shared, in, root_dir.view(), object_mode, lock_later ? &deferred : nullptr);
    if (r != 0) return r;
    // Every declaration of the program is parsed: each top-level symbol
    // must be defined once.
    r = refuse_defined_twice(&ast, &gc, in, &units, &modules, pkgs, sp.working_dir.view());
    if (r != 0) return r;

    // Every needed generic instance becomes an ordinary function or struct
    // after all parsed declarations; the checker never sees a template.
    u64 first_instance = ast_func_count(&ast);
    mono_instantiate_all(&mono);
    if (mono_error_count(&mono) > 0) return kStatusCompileError;
    r = refuse_instance_clash(&ast, in, first_instance);
    if (r != 0) return r;

    Sema sema;
    sema_init(&sema, &ast, in);
    r = check_program(&sema, &pattern, &err, &gc, &iface, st.kernel != 0);
    if (r != 0) {
        sema_free(&sema);
        return r;
    }

    r = lower_and_generate(opts, &ast, in, &sema, &pattern, &err, &gc, &iface, st.kernel != 0);
    sema_free(&sema);
    return r;
}

}  // namespace tesk
