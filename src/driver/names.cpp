#include "driver/names.h"

#include "driver/status.h"
#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/mono.h"
#include "features/pattern.h"
#include "front/ast/ast.h"
#include "front/lexer/lexer.h"
#include "package/package.h"
#include "package/path.h"
#include "support/display_name.h"
#include "support/files.h"
#include "support/intern.h"

namespace tesk {

namespace {

constexpr u32 kTables = 4;

u64 table_count(const AstStore* ast, u32 table) {
    switch (table) {
        case 0: return ast_func_count(ast);
        case 1: return ast_const_count(ast);
        case 2: return ast_global_count(ast);
        default: return ast_struct_count(ast);
    }
}

u32 table_name(const AstStore* ast, u32 table, u64 row) {
    switch (table) {
        case 0: return ast_func_name(ast, row);
        case 1: return ast_const_name(ast, row);
        case 2: return ast_global_name(ast, row);
        default: return ast_struct_name(ast, row);
    }
}

std::string_view text_of(const Interner* in, u32 name) {
    return name < in->intern_count() ? in->text(name) : std::string_view{};
}

bool is_closure(const Interner* in, u32 name) { return text_of(in, name).starts_with("__closure#"); }

// Writes "error: 'NAME' <tail>" as one line.
int refuse_name(const Interner* in, u32 name, std::string_view tail) {
    ByteBuf msg;
    msg.append("error: '");
    append_display_name(&msg, text_of(in, name));
    msg.append("' ");
    msg.append(tail);
    msg.push('\n');
    write_all(2, msg.view());
    return kStatusCompileError;
}

constexpr std::string_view kRuntimeTail = "is a name of the GC runtime";
constexpr std::string_view kTwiceTail = "is defined twice";

// The first-seen table of one name space: the unit of the first
// declaration of each name, plus one (0 for none yet). When the table cannot
// grow the name stays unseen.
struct SeenNames {
    VecU32 unit_plus_one;
    u64 first(u32 name) const { return unit_plus_one.get(name); }
    void note(u32 name, u64 unit) { unit_plus_one.put(name, ck_cast<u32>(unit + 1)); }
};

// The dispatchers that the runtime module brings as defaults: a second
// definition of one of them is a name defined twice, not a runtime name.
bool is_default_dispatcher(const Interner* in, u32 name) {
    std::string_view t = text_of(in, name);
    return t == "__gc_finalize" || t == "__thread_work";
}

// Refuses a second definition of `name` (first in unit u0, again in u1).
int refuse_twice(const Interner* in, const DeclUnits* units, u32 name, u64 u0, u64 u1) {
    bool runtime = units->origin(u0) == DeclOrigin::Runtime || units->origin(u1) == DeclOrigin::Runtime;
    if (runtime && !is_default_dispatcher(in, name)) return refuse_name(in, name, kRuntimeTail);
    return refuse_name(in, name, kTwiceTail);
}

// Two imported modules with the same last segment prefix their names alike:
// a name both declare would be one symbol. Refused as in package mode.
int refuse_same_stem(const AstStore* ast, const Interner* in, const DeclUnits* units, const ModuleList* list,
                     PackageSet* pkgs, std::string_view working_dir) {
    SeenNames seen;
    for (u32 t = 0; t < kTables; ++t) {
        u64 n = table_count(ast, t);
        for (u64 row = 0; row < n; ++row) {
            u64 u = units->unit_of(t, row);
            if (u >= units->count() || units->origin(u) != DeclOrigin::Module) continue;
            u32 name = table_name(ast, t, row);
            if (t == 0 && is_closure(in, name)) continue;
            u64 first = seen.first(name);
            if (first == 0) {
                seen.note(name, u);
                continue;
            }
            u64 r0 = units->module_row(first - 1), r1 = units->module_row(u);
            if (r0 == r1 || list->module_name(r0) != list->module_name(r1)) continue;
            ByteBuf stem, a, b;
            stem.append(text_of(in, list->module_name(r1)));
            path_absolute(&a, list->module_path_view(r0), working_dir);
            path_absolute(&b, list->module_path_view(r1), working_dir);
            package_error_name_conflict(pkgs, stem.c_str(), a.c_str(), b.c_str());
            write_all(2, package_set_message(pkgs)->view());
            return kStatusUsage;
        }
    }
    return kStatusOk;
}

// Appends, in their order, the names that the tokens declare at brace
// depth 0: without `others` those of fn, extern fn, const, static (mut),
// struct and gc class, the kinds of the syntax store's tables; with it
// those that other records hold: generic functions and structs (the name
// followed by '['), enums, error sets and interfaces.
void top_level_names(const Lexer* lx, bool others, VecU32* out) {
    u64 depth = 0;
    u64 n = lx->token_count();
    for (u64 i = 0; i < n; ++i) {
        TokenKind k = lx->token_kind(i);
        if (k == TokenKind::LBrace) {
            depth += 1;
            continue;
        }
        if (k == TokenKind::RBrace) {
            if (depth > 0) depth -= 1;
            continue;
        }
        if (depth != 0 || i + 1 >= n) continue;
        u64 at = n;
        if (others) {
            if (k == TokenKind::KwFn || k == TokenKind::KwStruct) {
                if (i + 2 < n && lx->token_kind(i + 2) == TokenKind::LBracket) at = i + 1;
            } else if (k == TokenKind::KwEnum || k == TokenKind::KwError ||
                       (k == TokenKind::Ident && lx->symbol(lx->token_sym(i)) == "interface")) {
                at = i + 1;
            }
        } else if (k == TokenKind::KwFn || k == TokenKind::KwConst || k == TokenKind::KwStruct) {
            at = i + 1;
        } else if (k == TokenKind::KwStatic) {
            at = lx->token_kind(i + 1) == TokenKind::KwMut ? i + 2 : i + 1;
        } else if (k == TokenKind::Ident && i + 2 < n && lx->symbol(lx->token_sym(i)) == "gc" &&
                   lx->token_kind(i + 1) == TokenKind::Ident && lx->symbol(lx->token_sym(i + 1)) == "class") {
            at = i + 2;
        }
        if (at < n && lx->token_kind(at) == TokenKind::Ident) out->push(lx->token_sym(at));
    }
}

}  // namespace

void DeclUnits::begin(const AstStore* ast, DeclOrigin origin, u64 module_row) {
    for (u32 t = 0; t < kTables; ++t) start_[t].push(table_count(ast, t));
    origin_.push(static_cast<u8>(origin));
    module_row_.push(module_row);
}

u64 DeclUnits::unit_of(u32 table, u64 row) const {
    const VecU64& s = start_[table];
    u64 lo = 0, hi = s.len();  // the answer is the last unit in [lo, hi) that began at or before row
    if (hi == 0 || s.get(0) > row) return count();
    while (hi - lo > 1) {
        u64 mid = lo + (hi - lo) / 2;
        if (s.get(mid) <= row)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void collect_runtime_names(const Lexer* runtime, VecU8* declared) {
    VecU32 names;
    top_level_names(runtime, false, &names);
    for (u64 i = 0; i < names.len(); ++i) declared->put(names.get(i), 1);
}

int refuse_runtime_names(const VecU8* declared, const ProgramDecls* decls, const Interner* in) {
    const AstStore* ast = decls->ast;
    for (u32 t = 0; t < kTables; ++t) {
        u64 count = table_count(ast, t);
        for (u64 row = 0; row < count; ++row) {
            u32 name = table_name(ast, t, row);
            if (declared->get(name) != 0) return refuse_name(in, name, kRuntimeTail);
        }
    }
    // The kinds kept apart from the syntax store's tables: each list holds
    // the names as declared (a module's with its prefix).
    VecU32 names;
    const Mono* mono = decls->mono;
    if (mono != nullptr) {
        for (u64 i = 0; i < mono->fn_name.len(); ++i) names.push(mono->fn_name.get(i));
        for (u64 i = 0; i < mono->st_name.len(); ++i) names.push(mono->st_name.get(i));
    }
    if (decls->pattern != nullptr)
        for (u32 i = 0; i < pattern_enum_count(decls->pattern); ++i)
            names.push(pattern_enum_name(decls->pattern, i));
    if (decls->err != nullptr)
        for (u32 i = 0; i < err_set_count(decls->err); ++i) names.push(err_set_name(decls->err, i));
    if (decls->iface != nullptr)
        for (u32 i = 0; i < iface_count(decls->iface); ++i) names.push(iface_vec_get(decls->iface, i));
    if (decls->gc != nullptr)
        for (u32 c = 0; c < gc_class_count(decls->gc); ++c) names.push(gc_class_name(decls->gc, c));
    for (u64 i = 0; i < names.len(); ++i) {
        u32 name = names.get(i);
        if (name != kNoId && declared->get(name) != 0) return refuse_name(in, name, kRuntimeTail);
    }
    return kStatusOk;
}

int refuse_emitted_runtime_names(const Lexer* emitted, const VecU8* declared, const Interner* in) {
    if (declared->len() == 0) return kStatusOk;
    VecU32 names;
    top_level_names(emitted, true, &names);
    for (u64 i = 0; i < names.len(); ++i)
        if (declared->get(names.get(i)) != 0) return refuse_name(in, names.get(i), kRuntimeTail);
    return kStatusOk;
}

int refuse_defined_twice(const AstStore* ast, const GcInfo* gc, const Interner* in, const DeclUnits* units,
                         const ModuleList* list, PackageSet* pkgs, std::string_view working_dir) {
    int r = refuse_same_stem(ast, in, units, list, pkgs, working_dir);
    if (r != kStatusOk) return r;
    // Functions with a body: one symbol per name, and one per exported
    // symbol (an exported function of a module keeps its written name).
    SeenNames fns, exported;
    for (u64 f = 0; f < ast_func_count(ast); ++f) {
        u32 name = ast_func_name(ast, f);
        if (ast_func_is_extern(ast, f) != 0 || is_closure(in, name)) continue;
        u64 u = units->unit_of(0, f);
        u64 first = fns.first(name);
        if (first != 0) return refuse_twice(in, units, name, first - 1, u);
        fns.note(name, u);
        if (ast_func_export_c(ast, f) == 0) continue;
        u32 symbol = ast_func_has_link_name(ast, f) ? ast_func_link_name(ast, f) : name;
        first = exported.first(symbol);
        if (first != 0) return refuse_twice(in, units, symbol, first - 1, u);
        exported.note(symbol, u);
    }
    // Constants and statics share one space with the functions: the first
    // definition would silently win over a second, and a constant or static
    // over a function of its name.
    SeenNames data;
    for (u32 t = 1; t <= 2; ++t) {
        u64 n = table_count(ast, t);
        for (u64 row = 0; row < n; ++row) {
            u32 name = table_name(ast, t, row);
            u64 u = units->unit_of(t, row);
            u64 first = data.first(name);
            if (first != 0) return refuse_twice(in, units, name, first - 1, u);
            data.note(name, u);
        }
    }
    for (u64 f = 0; f < ast_func_count(ast); ++f) {
        u32 name = ast_func_name(ast, f);
        if (is_closure(in, name)) continue;
        u64 first = data.first(name);
        if (first != 0) return refuse_twice(in, units, name, first - 1, units->unit_of(0, f));
    }
    // A struct's name is its module's prefix and its written name: a second
    // struct of one name would silently give way to the first.
    SeenNames structs;
    for (u64 row = 0; row < ast_struct_count(ast); ++row) {
        u32 name = ast_struct_name(ast, row);
        u64 u = units->unit_of(3, row);
        u64 first = structs.first(name);
        if (first != 0) return refuse_twice(in, units, name, first - 1, u);
        structs.note(name, u);
    }
    // A struct and a gc class of one name would leave one of them unused.
    if (gc != nullptr) {
        for (u32 c = 0; c < gc_class_count(gc); ++c) {
            u32 name = gc_class_name(gc, c);
            if (structs.first(name) != 0) return refuse_name(in, name, kTwiceTail);
        }
    }
    return kStatusOk;
}

int refuse_instance_clash(const AstStore* ast, const Interner* in, u64 first_instance) {
    // Function names are unique below first_instance, and each instance is
    // made once: a clash pairs an instance with a function of the program.
    VecU8 seen;
    u64 n = ast_func_count(ast);
    for (u64 f = 0; f < n; ++f) {
        u32 name = ast_func_name(ast, f);
        if (ast_func_is_extern(ast, f) != 0 || is_closure(in, name)) continue;
        if (f >= first_instance && seen.get(name) != 0) return refuse_name(in, name, kTwiceTail);
        seen.put(name, 1);
    }
    return kStatusOk;
}

}  // namespace tesk
