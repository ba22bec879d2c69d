// Loading the package graph: the root package and, breadth-first, every
// package reachable through `needs` lines, then one package per name (the
// highest version), the version requirements and the cycle check.
#include "package/package.h"
#include "package/path.h"
#include "support/files.h"

namespace tesk {

namespace {

// Bits per part in a packed version key. A part is at most 999999, below 2^20 = 1048576, so it
// cannot spill into the part before it.
constexpr u64 kPartShift = 20;
// Limit on the directories that manifest_search_up tries, the start directory included.
constexpr u64 kUpwardSteps = 64;

std::string_view pool_view(const PackageSet* set, const VecU32* column, u64 i) {
    return package_pool_view(set, column->get(i));
}

// "error: <manifest of p>:<line of k>: dependency '<name of k>' " (no line end).
void begin_needs_error(PackageSet* set, u64 p, u64 k) {
    // k is a row of the needs columns that all packages share, not a position within the list of
    // p.
    package_msg_error(set);
    package_msg_location(set, pool_view(set, &set->pkg_manifest, p), set->needs_line.get(k));
    set->message.append("dependency '");
    set->message.append(pool_view(set, &set->needs_name, k));
    set->message.append("' ");
}

void append_quoted(ByteBuf* b, std::string_view text) {
    b->push('\'');
    b->append(text);
    b->push('\'');
}

void error_missing_manifest(PackageSet* set, u64 j, u64 k, std::string_view expected) {
    begin_needs_error(set, j, k);
    set->message.append("has no manifest");
    package_msg_newline(set);
    package_msg_note(set);
    append_quoted(&set->message, expected);
    set->message.append(" is expected");
    package_msg_newline(set);
}

void error_wrong_name(PackageSet* set, u64 j, u64 k, u64 w) {
    std::string_view loaded = pool_view(set, &set->pkg_name, w);
    begin_needs_error(set, j, k);
    set->message.append("points to package ");
    append_quoted(&set->message, loaded);
    package_msg_newline(set);
    package_msg_note(set);
    append_quoted(&set->message, pool_view(set, &set->pkg_manifest, w));
    set->message.append(" names itself ");
    append_quoted(&set->message, loaded);
    package_msg_newline(set);
}

void error_cycle(PackageSet* set, u64 t) {
    package_msg_error(set);
    set->message.append("package cycle: ");
    // The cycle starts where t lies on the current path; the packages before it only lead there.
    // With the path 0, 3, 5, 7 and t = 3 the names of 3, 5, 7 and again 3 are printed.
    u64 from = 0;
    while (from < set->dfs_stack.len() && set->dfs_stack.get(from) != t) ++from;
    for (u64 i = from; i < set->dfs_stack.len(); ++i) {
        set->message.append(pool_view(set, &set->pkg_name, set->dfs_stack.get(i)));
        set->message.append(" -> ");
    }
    set->message.append(pool_view(set, &set->pkg_name, t));
    package_msg_newline(set);
    package_msg_note(set);
    set->message.append("dependencies must form an acyclic graph");
    package_msg_newline(set);
}

}  // namespace

// Folds the dotted parts into one number that orders like the version, first part highest: "1.4.2"
// gives 1 * 2^40 + 4 * 2^20 + 2. A character that is neither digit nor dot counts as the digit 0,
// and empty text gives 0. Compare only keys of versions with equally many parts, since the weight
// of the first part depends on how many follow.
u64 version_pack(std::string_view version) {
    u64 key = 0;
    u64 part = 0;
    for (char ch : version) {
        u8 c = static_cast<u8>(ch);
        if (c == '.') {
            key = ck_add(ck_mul(key, u64{1} << kPartShift), part);
            part = 0;
        } else if (part < 100000) {
            // Parts keep at most six significant digits.
            part = ck_add(ck_mul(part, 10), is_digit(c) ? c - '0' : 0);
        }
    }
    // No dot follows the last part, so it is folded in here.
    return ck_add(ck_mul(key, u64{1} << kPartShift), part);
}

// Shifting out the two lower parts leaves the first number of a three-part version, which must be
// equal; the whole key must then be no lower. 1.4.0 satisfies 1.2.3, while 1.2.2 and 2.0.0 do not.
bool version_satisfies(std::string_view present, std::string_view needed) {
    u64 have = version_pack(present);
    u64 want = version_pack(needed);
    return (have >> (2 * kPartShift)) == (want >> (2 * kPartShift)) && have >= want;
}

void manifest_path(ByteBuf* out, std::string_view dir) { path_join(out, dir, "tesk.package"); }

// Finds a package by the exact text of its directory, -1 if there is none. The scan gives the same
// answer as the index and serves when the index is incomplete.
i64 package_by_dir(const PackageSet* set, std::string_view dir) {
    if (package_dirs_indexed(set)) {
        // The lookup must not add the directory: an id made here would have no row in dir_package.
        i64 id = set->dir_ids.intern_find(dir);
        return id < 0 ? -1 : static_cast<i64>(set->dir_package.get(static_cast<u64>(id)));
    }
    for (u64 i = 0; i < package_set_count(set); ++i)
        if (pool_view(set, &set->pkg_dir, i) == dir) return static_cast<i64>(i);
    return -1;
}

// Full coverage is required, because a miss in a partial index would not prove that the directory
// is not loaded.
bool package_dirs_indexed(const PackageSet* set) { return set->dir_indexed == package_set_count(set); }

namespace {

// Enters the directory of the package just added (the last one) into the
// index, when the index covers every package before it.
void index_last_dir(PackageSet* set) {
    u64 p = package_set_count(set) - 1;
    // After one failed entry dir_indexed stays behind for good: stuck at 3, it differs from p = 4
    // and from each later p, and package_by_dir keeps scanning.
    if (set->dir_indexed != p) return;
    i64 id = set->dir_ids.intern_bytes(pool_view(set, &set->pkg_dir, p));
    if (id < 0) return;
    u64 uid = static_cast<u64>(id);
    // An id equal to the table length is a new directory and gets its row. A lower id is a known
    // directory, which keeps its first package, as the scan would answer.
    if (uid == set->dir_package.len() && !set->dir_package.push(static_cast<u32>(p))) return;
    if (uid >= set->dir_package.len()) return;
    set->dir_indexed = p + 1;
}

}  // namespace

// Appends the package of one directory as the last row of the pkg columns. The columns grow
// together and only after the parse has succeeded, so row p means the same package in each of them
// and a failed load adds no package.
bool package_load_one(PackageSet* set, std::string_view dir) {
    ByteBuf manifest;
    manifest_path(&manifest, dir);
    ByteBuf text;
    if (!read_file(buf_cstr(&manifest), &text)) {
        set->message.clear();
        set->message.append("error: cannot '");
        set->message.append(manifest.view());
        set->message.append("' not read\n");
        return false;
    }
    // The parser appends to tables shared by all packages, so the lengths before and after it give
    // this package its half-open ranges: with 5 sources before and 8 after, it owns rows 5, 6 and
    // 7.
    u64 source_begin = set->sources.len();
    u64 public_begin = set->publics.len();
    u64 needs_begin = set->needs_name.len();
    if (!manifest_parse(set, text.view(), manifest.view())) return false;
    set->pkg_name.push(set->cur_name);
    set->pkg_version.push(set->cur_version);
    set->pkg_start.push(set->cur_start);
    set->pkg_dir.push(package_pool_add(set, dir));
    set->pkg_manifest.push(package_pool_add(set, manifest.view()));
    set->pkg_source_begin.push(ck_cast<u32>(source_begin));
    set->pkg_source_end.push(ck_cast<u32>(set->sources.len()));
    set->pkg_public_begin.push(ck_cast<u32>(public_begin));
    set->pkg_public_end.push(ck_cast<u32>(set->publics.len()));
    set->pkg_needs_begin.push(ck_cast<u32>(needs_begin));
    set->pkg_needs_end.push(ck_cast<u32>(set->needs_name.len()));
    // Reads the last row of pkg_dir, so it has to follow the pushes above.
    index_last_dir(set);
    return true;
}

void package_dependency_dir(const PackageSet* set, u64 p, u64 k, ByteBuf* out) {
    path_join(out, pool_view(set, &set->pkg_dir, p), pool_view(set, &set->needs_path, k));
}

// Works on the finished set, because a dependency is usually loaded after the package that needs
// it and has no number before that.
void package_resolve_targets(PackageSet* set) {
    set->needs_target.clear();
    // Each needs row gets an entry first, so that set below has one to overwrite. A row whose
    // directory is not loaded keeps kNoId, which the version and cycle checks skip.
    for (u64 k = 0; k < set->needs_name.len(); ++k) set->needs_target.push(kNoId);
    ByteBuf dir;
    for (u64 p = 0; p < package_set_count(set); ++p) {
        for (u64 k = set->pkg_needs_begin.get(p); k < set->pkg_needs_end.get(p); ++k) {
            package_dependency_dir(set, p, k, &dir);
            i64 t = package_by_dir(set, dir.view());
            if (t >= 0) set->needs_target.set(k, static_cast<u32>(t));
        }
    }
}

u64 package_version_key(const PackageSet* set, u64 p) {
    return version_pack(pool_view(set, &set->pkg_version, p));
}

// Returns a position in chosen, not a package number, so that the caller can replace the package
// standing there.
i64 package_chosen_slot(const PackageSet* set, u64 p) {
    std::string_view name = pool_view(set, &set->pkg_name, p);
    for (u64 s = 0; s < set->chosen.len(); ++s)
        if (pool_view(set, &set->pkg_name, set->chosen.get(s)) == name) return static_cast<i64>(s);
    return -1;
}

void package_error_same_version(PackageSet* set, u64 i, u64 u) {
    std::string_view di = pool_view(set, &set->pkg_dir, i);
    std::string_view du = pool_view(set, &set->pkg_dir, u);
    // Byte order of the directories keeps the note the same whichever of the two was loaded first.
    bool i_first = bytes_less(di, du);
    package_msg_error(set);
    set->message.append("package ");
    append_quoted(&set->message, pool_view(set, &set->pkg_name, i));
    set->message.append(" comes from two directories with version ");
    set->message.append(pool_view(set, &set->pkg_version, i));
    package_msg_newline(set);
    package_msg_note(set);
    append_quoted(&set->message, i_first ? di : du);
    set->message.append(" and ");
    append_quoted(&set->message, i_first ? du : di);
    package_msg_newline(set);
}

// t is the package chosen for the name, which may lie in another directory than the path on the
// needs line.
void package_error_version(PackageSet* set, u64 p, u64 k, u64 t) {
    begin_needs_error(set, p, k);
    set->message.append("is version ");
    set->message.append(pool_view(set, &set->pkg_version, t));
    set->message.append(", needed is ");
    set->message.append(pool_view(set, &set->needs_version, k));
    set->message.append(" or higher with the same first number");
    package_msg_newline(set);
}

namespace {

// The slots of chosen by package name, built as the slots are made: per
// distinct name (its id in names) 1 + its slot, 0 before it has one. When
// the index cannot grow, the lookups scan the slots as package_chosen_slot
// does.
struct ChosenIndex {
    Interner names;
    VecU32 slot;
    // Once false it stays false: names chosen after a failure may be absent from the index, so its
    // answers could no longer be relied on.
    bool ok = true;
};

// Gives the id of the name of p and enters the name if it is new, so that a row in slot exists for
// each id returned. On failure it turns the index off and returns -1, which sends chosen_slot to
// the scan.
i64 chosen_name_id(ChosenIndex* ix, const PackageSet* set, u64 p) {
    if (!ix->ok) return -1;
    i64 id = ix->names.intern_bytes(pool_view(set, &set->pkg_name, p));
    u64 uid = static_cast<u64>(id);
    if (id >= 0 && uid == ix->slot.len() && !ix->slot.push(0)) id = -1;
    if (id < 0 || uid >= ix->slot.len()) {
        ix->ok = false;
        return -1;
    }
    return id;
}

i64 chosen_slot(ChosenIndex* ix, const PackageSet* set, u64 p) {
    i64 id = chosen_name_id(ix, set, p);
    if (id < 0) return package_chosen_slot(set, p);
    // A stored 3 means slot 2, while 0 means that the name is known but nothing is chosen for it
    // yet.
    u32 s = ix->slot.get(static_cast<u64>(id));
    return s == 0 ? -1 : static_cast<i64>(s - 1);
}

void chosen_push(ChosenIndex* ix, PackageSet* set, u64 p) {
    if (!set->chosen.push(static_cast<u32>(p))) {
        ix->ok = false;
        return;
    }
    i64 id = chosen_name_id(ix, set, p);
    // The length after the push is the new slot plus 1, the form that chosen_slot decodes.
    if (id >= 0) ix->slot.set(static_cast<u64>(id), static_cast<u32>(set->chosen.len()));
}

}  // namespace

// Works in three passes that build on each other: pick the highest version per name, point the
// dependencies at the picked packages, then test the requirements. Expects needs_target as
// package_resolve_targets fills it, and changes it.
bool package_check_versions(PackageSet* set) {
    set->chosen.clear();
    ChosenIndex ix;
    for (u64 i = 0; i < package_set_count(set); ++i) {
        i64 s = chosen_slot(&ix, set, i);
        if (s < 0) {
            chosen_push(&ix, set, i);
            continue;
        }
        u64 u = set->chosen.get(static_cast<u64>(s));
        u64 ki = package_version_key(set, i);
        u64 ku = package_version_key(set, u);
        if (ki > ku) {
            // The winner takes over the slot, so the index stays valid without an update. If
            // chosen is 0, 1, 2 and package 3 is a higher version of package 1, it becomes 0, 3,
            // 2.
            set->chosen.set(static_cast<u64>(s), static_cast<u32>(i));
        } else if (ki == ku) {
            // Neither of two equal versions from different directories outranks the other, so
            // there is no rule to choose by.
            package_error_same_version(set, i, u);
            return false;
        }
    }
    // Every dependency now names the package chosen for its name.
    for (u64 k = 0; k < set->needs_target.len(); ++k) {
        u32 t = set->needs_target.get(k);
        if (t == kNoId) continue;
        i64 s = chosen_slot(&ix, set, t);
        // In the example above a dependency on package 1 now points to package 3. The requirements
        // below are therefore tested against the version really used, not the one found at the
        // path.
        if (s >= 0) set->needs_target.set(k, set->chosen.get(static_cast<u64>(s)));
    }
    for (u64 p = 0; p < package_set_count(set); ++p) {
        for (u64 k = set->pkg_needs_begin.get(p); k < set->pkg_needs_end.get(p); ++k) {
            u32 needed = set->needs_version.get(k);
            u32 t = set->needs_target.get(k);
            // A needs line without a version accepts whichever version was chosen.
            if (needed == kNoId || t == kNoId) continue;
            if (!version_satisfies(pool_view(set, &set->pkg_version, t),
                                   package_pool_view(set, needed))) {
                package_error_version(set, p, k, t);
                return false;
            }
        }
    }
    return true;
}

// Depth-first visit of p. dfs_state is 0 for not visited, 1 for on the current path and 2 for
// finished; dfs_stack holds the packages in state 1 in path order, for the message. The recursion
// goes as deep as the longest dependency path.
bool package_cycle_visit(PackageSet* set, u64 p) {
    set->dfs_state.set(p, 1);
    set->dfs_stack.push(static_cast<u32>(p));
    for (u64 k = set->pkg_needs_begin.get(p); k < set->pkg_needs_end.get(p); ++k) {
        u32 t = set->needs_target.get(k);
        if (t == kNoId) continue;
        u32 state = set->dfs_state.get(t);
        // Meeting a package of the current path again closes a cycle; a package that needs itself
        // is caught here too. State 2 is no cycle, only a second way to a finished package.
        if (state == 1) {
            error_cycle(set, t);
            return false;
        }
        if (state == 0 && !package_cycle_visit(set, t)) return false;
    }
    // Reached only if nothing below p failed. On a cycle the stack is left as it is, and
    // package_check_cycles clears it before the next run.
    set->dfs_stack.pop();
    set->dfs_state.set(p, 2);
    return true;
}

bool package_check_cycles(PackageSet* set) {
    set->dfs_state.clear();
    set->dfs_stack.clear();
    for (u64 i = 0; i < package_set_count(set); ++i) set->dfs_state.push(0);
    for (u64 i = 0; i < package_set_count(set); ++i)
        if (set->dfs_state.get(i) == 0 && !package_cycle_visit(set, i)) return false;
    return true;
}

// Fills the set, with the root as package 0, then resolves and checks it. Packages are told apart
// by directory while loading; two directories with the same package name both get in, and
// package_check_versions settles them.
bool package_load_graph(PackageSet* set, std::string_view root_dir) {
    if (!package_load_one(set, root_dir)) return false;
    ByteBuf dir;
    ByteBuf manifest;
    // The count grows while the loop runs: packages are visited in load order.
    for (u64 j = 0; j < package_set_count(set); ++j) {
        for (u64 k = set->pkg_needs_begin.get(j); k < set->pkg_needs_end.get(j); ++k) {
            package_dependency_dir(set, j, k, &dir);
            // A directory is loaded only once, which also ends the loop when packages need each
            // other; the cycle itself is reported by package_check_cycles.
            if (package_by_dir(set, dir.view()) >= 0) continue;
            manifest_path(&manifest, dir.view());
            if (!path_exists(buf_cstr(&manifest))) {
                error_missing_manifest(set, j, k, manifest.view());
                return false;
            }
            if (!package_load_one(set, dir.view())) return false;
            // The package just loaded is the last row. Its manifest must carry the name that the
            // needs line asked for.
            u64 w = package_set_count(set) - 1;
            if (pool_view(set, &set->pkg_name, w) != pool_view(set, &set->needs_name, k)) {
                error_wrong_name(set, j, k, w);
                return false;
            }
        }
    }
    // The order matters: the version check needs the targets, and the cycle check must see them
    // after they have moved to the chosen packages.
    package_resolve_targets(set);
    if (!package_check_versions(set)) return false;
    return package_check_cycles(set);
}

// Tries dir and then its parents, the nearest manifest winning: from /a/b it looks in /a/b, /a and
// /. out is written only on success.
bool manifest_search_up(ByteBuf* out, std::string_view dir) {
    ByteBuf cur;
    ByteBuf parent;
    ByteBuf manifest;
    path_normalize(&cur, dir);
    for (u64 step = 0; step < kUpwardSteps; ++step) {
        manifest_path(&manifest, cur.view());
        if (path_exists(buf_cstr(&manifest))) {
            out->clear();
            out->append(cur.view());
            buf_terminate(out);
            return true;
        }
        path_join(&parent, cur.view(), "..");
        // At the top the parent is the directory itself, so the search ends there.
        if (parent.view() == cur.view()) return false;
        cur.clear();
        cur.append(parent.view());
    }
    return false;
}

bool package_load_dir(PackageSet* set, std::string_view dir) {
    ByteBuf cwd;
    ByteBuf abs;
    ByteBuf manifest;
    path_cwd(&cwd);
    path_absolute(&abs, dir, cwd.view());
    manifest_path(&manifest, abs.view());
    // The graph is loaded from the absolute path, while the error below repeats dir as it was
    // given.
    if (path_exists(buf_cstr(&manifest))) return package_load_graph(set, abs.view());
    manifest_path(&manifest, dir);
    package_msg_error(set);
    set->message.append("no manifest in ");
    append_quoted(&set->message, dir);
    package_msg_newline(set);
    package_msg_note(set);
    set->message.append("the file ");
    append_quoted(&set->message, manifest.view());
    set->message.append(" is expected");
    package_msg_newline(set);
    return false;
}

// Having no manifest above the file is no error: the result is true and nothing is loaded. False
// comes only from a graph that was found but failed to load.
bool package_load_enclosing(PackageSet* set, std::string_view file) {
    ByteBuf cwd;
    ByteBuf abs;
    ByteBuf start;
    ByteBuf found;
    path_cwd(&cwd);
    path_absolute(&abs, file, cwd.view());
    path_directory(&start, abs.view());
    if (manifest_search_up(&found, start.view())) return package_load_graph(set, found.view());
    return true;
}

}  // namespace tesk
