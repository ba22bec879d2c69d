// Questions import resolution, the driver and the lock module ask of a loaded
// package set, the messages of refused imports, and the --package-info text.
#include "package/package.h"
#include "package/path.h"

namespace tesk {

namespace {

// The text columns hold offsets into the set's pool; i is a row of the given column, which is a
// package number only for the pkg_ columns.
std::string_view pool_view(const PackageSet* set, const VecU32* column, u64 i) {
    return package_pool_view(set, column->get(i));
}

void append_quoted(ByteBuf* b, std::string_view text) {
    b->push('\'');
    b->append(text);
    b->push('\'');
}

}  // namespace

// Returns the package with the deepest directory containing abs_path, or -1. Both branches answer
// the same question: the first looks up shrinking prefixes in the directory index, the second
// compares against every package when there is no index.
i64 package_of_path(const PackageSet* set, std::string_view abs_path) {
    if (package_dirs_indexed(set)) {
        // The directories a path lies under are its prefixes that end where
        // the path does or before a '/', and "/" for an absolute path; the
        // longest one that is a package's directory owns it.
        bool absolute = !abs_path.empty() && abs_path[0] == '/';
        // n runs one ahead of len, so that the unsigned countdown can include length 0 and still
        // end. For "/a/b/c" the lookups are "/a/b/c", "/a/b", "/a", "/" and the empty prefix; the
        // first hit is the longest.
        for (u64 n = abs_path.size() + 1; n > 0; --n) {
            u64 len = n - 1;
            bool at_end = len == abs_path.size() || abs_path[len] == '/';
            // The root is the one directory whose prefix ends in '/', so the byte behind it is
            // usually a name byte and it needs its own condition.
            if (!at_end && !(len == 1 && absolute)) continue;
            i64 p = package_by_dir(set, abs_path.substr(0, len));
            if (p >= 0) return p;
        }
        return -1;
    }
    i64 best = -1;
    u64 best_len = 0;
    for (u64 i = 0; i < package_set_count(set); ++i) {
        std::string_view dir = pool_view(set, &set->pkg_dir, i);
        if (!path_is_under(abs_path, dir)) continue;
        // The first match is taken whatever its length; after that only a strictly longer
        // directory replaces it, so the lower row wins a tie. With "/a" and "/a/b" loaded,
        // "/a/b/x" goes to the latter.
        if (best < 0 || dir.size() > best_len) {
            best = static_cast<i64>(i);
            best_len = dir.size();
        }
    }
    return best;
}

// Returns -1 both for a name that p does not list and for a listed one without a resolved target.
// The first entry with the name decides; later duplicates are not looked at.
i64 package_dependency_by_name(const PackageSet* set, u64 p, std::string_view name) {
    for (u64 k = set->pkg_needs_begin.get(p); k < set->pkg_needs_end.get(p); ++k) {
        if (pool_view(set, &set->needs_name, k) != name) continue;
        u32 t = set->needs_target.get(k);
        // An entry past the target column (graph not checked) counts as unresolved.
        if (k >= set->needs_target.len() || t == kNoId) return -1;
        return t;
    }
    return -1;
}

bool package_module_is_public(const PackageSet* set, u64 p, std::string_view module) {
    u64 begin = set->pkg_public_begin.get(p);
    u64 end = set->pkg_public_end.get(p);
    // A package that lists no public modules exposes all of them. Its first entry reverses that:
    // from then on only exact matches are public, and listing "a" does not open "a.b".
    if (begin >= end) return true;
    for (u64 i = begin; i < end; ++i)
        if (pool_view(set, &set->publics, i) == module) return true;
    return false;
}

u64 package_source_count(const PackageSet* set, u64 p) {
    u64 begin = set->pkg_source_begin.get(p);
    u64 end = set->pkg_source_end.get(p);
    // The comparison comes before the subtraction because an unsigned difference would wrap to a
    // huge count if end lay below begin.
    return end > begin ? end - begin : 0;
}

// i counts within package p and must be below package_source_count. The packages share one sources
// column, so a larger i could land on an entry of another package.
void package_source_dir(const PackageSet* set, u64 p, u64 i, ByteBuf* out) {
    u64 k = ck_add(set->pkg_source_begin.get(p), i);
    path_join(out, pool_view(set, &set->pkg_dir, p), pool_view(set, &set->sources, k));
    // The '/' takes the place of the NUL that path_join stored, hence the second termination.
    // Directory "/p" with source "src" gives "/p/src/".
    out->push('/');
    buf_terminate(out);
}

const char* package_name(const PackageSet* set, u64 p) {
    return package_pool_text(set, set->pkg_name.get(p));
}

const char* package_version(const PackageSet* set, u64 p) {
    return package_pool_text(set, set->pkg_version.get(p));
}

const char* package_dir(const PackageSet* set, u64 p) {
    return package_pool_text(set, set->pkg_dir.get(p));
}

const char* package_manifest(const PackageSet* set, u64 p) {
    return package_pool_text(set, set->pkg_manifest.get(p));
}

// Null means either that p is out of range or that the package has no start entry, so callers must
// test the result before using it as text.
const char* package_start(const PackageSet* set, u64 p) {
    if (p >= package_set_count(set)) return nullptr;
    u32 off = set->pkg_start.get(p);
    return off == kNoId ? nullptr : package_pool_text(set, off);
}

// Counts listed dependencies, resolved or not; package_dependency returns -1 for the unresolved
// ones, so a loop over this count has to skip those.
u64 package_dependency_count(const PackageSet* set, u64 p) {
    u64 begin = set->pkg_needs_begin.get(p);
    u64 end = set->pkg_needs_end.get(p);
    return end > begin ? end - begin : 0;
}

i64 package_dependency(const PackageSet* set, u64 p, u64 i) {
    u64 k = ck_add(set->pkg_needs_begin.get(p), i);
    if (k >= set->needs_target.len()) return -1;
    u32 t = set->needs_target.get(k);
    return t == kNoId ? -1 : static_cast<i64>(t);
}

// Appends an error line and then a note with the manifest line that would allow the import. For
// module "m" the note reads "add 'public m' in" followed by the quoted manifest path of p, the
// package that owns the module.
void package_error_not_public(PackageSet* set, u64 p, std::string_view module) {
    package_msg_error(set);
    set->message.append("module ");
    append_quoted(&set->message, module);
    set->message.append(" is not public in package ");
    append_quoted(&set->message, pool_view(set, &set->pkg_name, p));
    package_msg_newline(set);
    package_msg_note(set);
    set->message.append("add 'public ");
    set->message.append(module);
    set->message.append("' in ");
    append_quoted(&set->message, pool_view(set, &set->pkg_manifest, p));
    package_msg_newline(set);
}

// The order of arguments matters: a is the package being imported and b the one that lacks the
// entry, so the note names the manifest of b. The "<path>" in it is literal text for the user to
// fill in, as no path is known here.
void package_error_not_dependency(PackageSet* set, u64 a, u64 b) {
    std::string_view name_a = pool_view(set, &set->pkg_name, a);
    package_msg_error(set);
    set->message.append("package ");
    append_quoted(&set->message, name_a);
    set->message.append(" is not a dependency of package ");
    append_quoted(&set->message, pool_view(set, &set->pkg_name, b));
    package_msg_newline(set);
    package_msg_note(set);
    set->message.append("add 'needs ");
    set->message.append(name_a);
    set->message.append(" <path>' in ");
    append_quoted(&set->message, pool_view(set, &set->pkg_manifest, b));
    package_msg_newline(set);
}

void package_error_name_conflict(PackageSet* set, const char* module, const char* first,
                                 const char* second) {
    package_msg_error(set);
    set->message.append("name conflict: module '");
    // These arguments are C strings that may be null. buf_append_cstr then adds nothing between
    // the quotes, whereas making a string_view from a null pointer for append_quoted would be
    // undefined.
    buf_append_cstr(&set->message, module);
    set->message.append("' comes from two files");
    package_msg_newline(set);
    package_msg_note(set);
    set->message.push('\'');
    buf_append_cstr(&set->message, first);
    set->message.append("' and '");
    buf_append_cstr(&set->message, second);
    set->message.push('\'');
    package_msg_newline(set);
}

void package_error_no_start(PackageSet* set, u64 p) {
    package_msg_error(set);
    package_msg_location(set, pool_view(set, &set->pkg_manifest, p), 0);
    set->message.append("the manifest has no entry point ('start <path>')");
    package_msg_newline(set);
}

// A null value leaves the key and its space on the line, so a caller that wants the line omitted
// must test first, as is done for "start".
void package_info_line(ByteBuf* out, const char* key, const char* value) {
    buf_append_cstr(out, key);
    out->push(' ');
    buf_append_cstr(out, value);
    out->push('\n');
}

// Describes package 0 only, and reads its row without a check, so the set must hold at least one
// package. Paths are joined to the dir argument rather than to the directory stored in the set.
void package_info_write(const PackageSet* set, std::string_view dir, ByteBuf* out) {
    out->clear();
    ByteBuf root;
    // Kept apart from root because path_join clears its output while root is still being read. One
    // buffer serves all lines, since each is appended to out before the next join.
    ByteBuf joined;
    path_normalize(&root, dir);
    package_info_line(out, "package", package_name(set, 0));
    package_info_line(out, "version", package_version(set, 0));
    package_info_line(out, "root", buf_cstr(&root));
    if (const char* start = package_start(set, 0)) {
        path_join(&joined, root.view(), start);
        package_info_line(out, "start", buf_cstr(&joined));
    }
    for (u64 i = set->pkg_source_begin.get(0); i < set->pkg_source_end.get(0); ++i) {
        path_join(&joined, root.view(), pool_view(set, &set->sources, i));
        package_info_line(out, "source", buf_cstr(&joined));
    }
    // These are module names, not paths, so they are written as stored and not joined to root.
    for (u64 i = set->pkg_public_begin.get(0); i < set->pkg_public_end.get(0); ++i)
        package_info_line(out, "public", package_pool_text(set, set->publics.get(i)));
    for (u64 k = set->pkg_needs_begin.get(0); k < set->pkg_needs_end.get(0); ++k) {
        // A need has up to three fields and so is not written with package_info_line. With root
        // "/p", name "u", path "../u" and version "1.2" the line is "needs u /u 1.2"; without a
        // version it ends after the path.
        path_join(&joined, root.view(), pool_view(set, &set->needs_path, k));
        out->append("needs ");
        out->append(pool_view(set, &set->needs_name, k));
        out->push(' ');
        out->append(joined.view());
        u32 version = set->needs_version.get(k);
        if (version != kNoId) {
            out->push(' ');
            out->append(package_pool_view(set, version));
        }
        out->push('\n');
    }
}

}  // namespace tesk
