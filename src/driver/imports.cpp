/*
 * Walks the tokens of a lexed source file, finds the file behind each import and appends it to the
 * module list. resolve_imports drives this: the dotted name is collected, the search places are
 * tried in order, the hit is made relative to the working directory, and package rules are checked
 * before the module is added. The steps pass paths along in the shared ImportBufs, where later
 * steps overwrite earlier results, so their order matters. Its stem index trails the module list
 * and is brought up to date on each query, which relies on rows only being appended. The first
 * import that fails ends the run with a status code.
 */
#include "driver/imports.h"

#include "driver/status.h"
#include "front/lexer/lexer.h"
#include "package/package.h"
#include "package/path.h"
#include "support/files.h"

namespace tesk {

namespace {

// One import statement: its segments are the identifiers from first_seg,
// separated by dots; `end` is the token after the last one taken.
struct ImportTokens {
    u64 first_seg = 0;
    u64 end = 0;
    u64 segments = 0;
    // The last identifier taken: c for "import a.b.c". It stays kNoSymbol when segments is 0.
    SymbolId name = kNoSymbol;
};

ImportTokens collect_segments(const Lexer* lx, u64 import_tok) {
    ImportTokens im;
    // With the keyword at token 4, "import a.b" has a at 5, the dot at 6 and b at 7, which gives
    // first_seg 5, segments 2 and end 8.
    im.first_seg = import_tok + 1;
    u64 j = im.first_seg;
    for (;;) {
        if (lx->token_kind(j) != TokenKind::Ident) {
            im.end = j;  // a token that is no identifier ends the import before it
            return im;
        }
        im.name = lx->token_sym(j);
        ++im.segments;
        if (j + 1 < lx->token_count() && lx->token_kind(j + 1) == TokenKind::Dot) {
            j += 2;
            continue;
        }
        im.end = j + 1;
        return im;
    }
}

bool try_dir(ImportBufs* b, std::string_view dir, const Lexer* lx, u64 first, u64 end) {
    // Each try overwrites the candidate, so after a failure it holds the last path tried and only
    // after a success a usable one.
    import_path(&b->candidate, dir, lx, first, end);
    return path_exists(b->candidate.c_str());
}

bool try_package_sources(ImportBufs* b, const PackageSet* pkgs, u64 pkg, const Lexer* lx,
                         u64 first, u64 end) {
    u64 n = package_source_count(pkgs, pkg);
    for (u64 k = 0; k < n; ++k) {
        package_source_dir(pkgs, pkg, k, &b->source_dir);
        if (try_dir(b, b->source_dir.view(), lx, first, end)) return true;
    }
    return false;
}

// Tries the places of the search order; on success the candidate holds the file.
bool find_import(ImportBufs* b, const Lexer* lx, const SearchPaths* sp, const PackageSet* pkgs,
                 const ImportTokens* im) {
    u64 first = im->first_seg;
    // The first hit wins, so a file beside the importer or under the root hides one of the same
    // name in a package or library directory.
    if (try_dir(b, sp->current_dir.view(), lx, first, im->end)) return true;
    if (try_dir(b, sp->root_dir.view(), lx, first, im->end)) return true;
    if (sp->package >= 0) {
        u64 pkg = static_cast<u64>(sp->package);
        if (try_package_sources(b, pkgs, pkg, lx, first, im->end)) return true;
        std::string_view head = lx->symbol(lx->token_sym(first));
        i64 dep = package_dependency_by_name(pkgs, pkg, head);
        if (dep >= 0) {
            // Inside a dependency the first segment names the package.
            u64 dep_first = im->segments >= 2 ? first + 2 : first;
            if (try_package_sources(b, pkgs, static_cast<u64>(dep), lx, dep_first, im->end)) return true;
        }
    }
    // An unset library directory must be skipped, as an empty prefix would make a path relative to
    // the working directory.
    if (sp->env_lib.len() > 0 && try_dir(b, sp->env_lib.view(), lx, first, im->end)) return true;
    if (sp->exe_lib.len() > 0 && try_dir(b, sp->exe_lib.view(), lx, first, im->end)) return true;
    return false;
}

// A file of another package must come from a dependency that makes it public.
bool check_visibility(ImportBufs* b, const SearchPaths* sp, PackageSet* pkgs) {
    path_absolute(&b->abs_path, b->found.view(), sp->working_dir.view());
    i64 p = package_of_path(pkgs, b->abs_path.view());
    i64 c = sp->package;
    // The rule applies only between two different packages; if either file belongs to none, the
    // import is allowed.
    if (p < 0 || c < 0 || p == c) return true;
    u64 up = static_cast<u64>(p), uc = static_cast<u64>(c);
    const char* p_name = package_name(pkgs, up);
    // The lookup must yield the same package index, not merely succeed: a dependency with this
    // name that is another package is refused as well.
    if (package_dependency_by_name(pkgs, uc, std::string_view(p_name, cstr_len(p_name))) != p) {
        package_error_not_dependency(pkgs, up, uc);
        return false;
    }
    path_stem(&b->stem, b->abs_path.view());
    if (!package_module_is_public(pkgs, up, b->stem.view())) {
        package_error_not_public(pkgs, up, b->stem.view());
        return false;
    }
    return true;
}

}  // namespace

// Dots become slashes, but none is put after dir, which must bring its own: "lib/" with a.b gives
// "lib/a/b.te".
void import_path(ByteBuf* out, std::string_view dir, const Lexer* lx, u64 first, u64 end) {
    out->clear();
    out->append(dir);
    for (u64 k = first; k < end; ++k) {
        if (lx->token_kind(k) == TokenKind::Ident) {
            out->append(lx->symbol(lx->token_sym(k)));
        } else {
            out->push('/');
        }
    }
    out->append(".te");
    out->c_str();
}

i64 module_with_same_stem(const ModuleList* list, std::string_view working_dir,
                          std::string_view path) {
    ByteBuf abs, stem, row_abs, row_stem;
    path_absolute(&abs, path, working_dir);
    path_stem(&stem, abs.view());
    for (u64 i = 0; i < list->module_count(); ++i) {
        path_absolute(&row_abs, list->module_path_view(i), working_dir);
        // The same file under another spelling is no conflict, so absolute paths are compared
        // before stems.
        if (row_abs.view() == abs.view()) continue;
        path_stem(&row_stem, row_abs.view());
        if (row_stem.view() == stem.view()) return static_cast<i64>(i);
    }
    return -1;
}

namespace {

// Enters rows [covered, count) of the list; false when the index cannot grow.
bool stem_index_catch_up(StemIndex* ix, const ModuleList* list, std::string_view working_dir) {
    // Rows that share a stem form a chain in list order: first and last are indexed by stem id,
    // next by row. They store the row plus 1, so that 0 means none. If rows 0 and 2 share stem s,
    // first[s] is 1, next[0] is 3 and last[s] is 3.
    for (u64 i = ix->covered; i < list->module_count(); ++i) {
        path_absolute(&ix->abs, list->module_path_view(i), working_dir, &ix->joined);
        path_stem(&ix->stem, ix->abs.view());
        i64 id = ix->stems.intern_bytes(ix->stem.view());
        if (id < 0) return false;
        u64 s = static_cast<u64>(id);
        // A new stem is expected to get the next free id, so an id equal to the length calls for a
        // new slot in first and last. A larger one fails the bounds check that follows.
        if (s == ix->first.len() && (!ix->first.push(0) || !ix->last.push(0))) return false;
        if (s >= ix->first.len() || s >= ix->last.len() || !ix->next.push(0)) return false;
        u32 row = ck_cast<u32>(i + 1);
        if (ix->first.get(s) == 0) {
            ix->first.set(s, row);
        } else {
            ix->next.set(ix->last.get(s) - 1, row);
        }
        ix->last.set(s, row);
        // Moves on only once the row is fully linked, so the next call starts at the first row not
        // yet entered.
        ix->covered = i + 1;
    }
    return true;
}

}  // namespace

i64 module_with_same_stem(StemIndex* ix, const ModuleList* list, std::string_view working_dir,
                          std::string_view path) {
    // A failed index is not used again: ok stays false and this and later queries take the linear
    // scan, which gives the same answer more slowly.
    if (ix->ok && !stem_index_catch_up(ix, list, working_dir)) ix->ok = false;
    if (!ix->ok) return module_with_same_stem(list, working_dir, path);
    path_absolute(&ix->query_abs, path, working_dir, &ix->joined);
    path_stem(&ix->query_stem, ix->query_abs.view());
    // The query must only look the stem up. Adding it would use up an id without a slot in first
    // and last, and the next catch-up would fail on the gap.
    i64 id = ix->stems.intern_find(ix->query_stem.view());
    if (id < 0) return -1;
    for (u32 r = ix->first.get(static_cast<u64>(id)); r != 0; r = ix->next.get(r - 1)) {
        path_absolute(&ix->abs, list->module_path_view(r - 1), working_dir, &ix->joined);
        // The chain is in list order, so this returns the same row as the linear scan; the queried
        // file itself is passed over.
        if (ix->abs.view() != ix->query_abs.view()) return static_cast<i64>(r - 1);
    }
    return -1;
}

i64 package_of_file(const PackageSet* pkgs, std::string_view working_dir, std::string_view path) {
    if (package_set_is_empty(pkgs)) return -1;
    ByteBuf abs;
    path_absolute(&abs, path, working_dir);
    return package_of_path(pkgs, abs.view());
}

int resolve_imports(const Lexer* lx, const SearchPaths* sp, PackageSet* pkgs, ModuleList* list, ImportBufs* bufs) {
    ImportBufs& b = *bufs;
    u64 t = 0;
    // The bound leaves a token after the keyword for collect_segments to read. Its end lies past
    // the keyword even when no name follows, so the loop always advances.
    while (t + 1 < lx->token_count()) {
        if (lx->token_kind(t) != TokenKind::KwImport) {
            ++t;
            continue;
        }
        ImportTokens im = collect_segments(lx, t);
        t = im.end;
        if (im.segments == 0) continue;
        // Decided by spelling, not by where the file is found: std.io counts, a lone "std" does
        // not.
        bool is_std = im.segments >= 2 && lx->symbol(lx->token_sym(im.first_seg)) == "std";
        if (!find_import(&b, lx, sp, pkgs, &im)) return kStatusUsage;
        path_relative_to_cwd(&b.found, b.candidate.view(), sp->working_dir.view(), &b.abs_path, &b.joined);
        b.found.c_str();

        bool packaged = !package_set_is_empty(pkgs);
        // Comes before the duplicate test on purpose of order: a module already listed through
        // another importer must still be visible to this one.
        if (packaged && !check_visibility(&b, sp, pkgs)) return kImportPackageRule;
        // A module already in the list is not added twice, which also ends import cycles here.
        if (list->module_list_contains(b.found.view())) continue;
        if (packaged) {
            i64 other = module_with_same_stem(&b.stems, list, sp->working_dir.view(), b.found.view());
            if (other >= 0) {
                path_absolute(&b.abs_path, b.found.view(), sp->working_dir.view());
                path_stem(&b.stem, b.abs_path.view());
                path_absolute(&b.other_abs, list->module_path_view(static_cast<u64>(other)),
                              sp->working_dir.view());
                package_error_name_conflict(pkgs, b.stem.c_str(), b.other_abs.c_str(),
                                            b.abs_path.c_str());
                return kImportPackageRule;
            }
        }
        list->module_list_add(b.found.view(), im.name, is_std);
    }
    return 0;
}

bool declares_kernel_profile(const Lexer* lx) {
    // Looks for the two words side by side anywhere in the token stream. The bound i + 1 also
    // covers an empty stream.
    for (u64 i = 0; i + 1 < lx->token_count(); ++i) {
        if (lx->token_kind(i) == TokenKind::KwProfile && lx->token_kind(i + 1) == TokenKind::Ident &&
            lx->symbol(lx->token_sym(i + 1)) == "kernel") {
            return true;
        }
    }
    return false;
}

void report_std_in_kernel(const Interner* in, SymbolId name) {
    ByteBuf msg;
    msg.append("error: the module 'std.");
    msg.append(in->text(name));
    msg.append("' belongs to the standard library and is not available in profile 'kernel'\n");
    msg.append(
        "note: the kernel profile has no global allocator and no runtime; the standard "
        "library presupposes both (mmap, write)\n");
    // Writes to standard error only and returns nothing, so stopping the build is up to the
    // caller.
    write_all(2, msg.view());
}

}  // namespace tesk
