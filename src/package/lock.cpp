/*
 * Builds a text that ties a package graph to the contents of its files, and compares it with a
 * stored text. Source paths have to be entered with lock_add_file before lock_build, which adds
 * the manifests, assigns files to packages, hashes each package and ends with a digest of the
 * lines before it. lock_compare reads the text that lock_build left in the state, so it comes
 * after it. File data lies in parallel columns indexed by file number, and errors are left in
 * message.
 */
#include "package/lock.h"

#include "package/path.h"
#include "package/sha256.h"
#include "support/files.h"

namespace tesk {

namespace {

std::string_view cview(const char* p) { return {p, static_cast<size_t>(cstr_len(p))}; }

std::string_view name_view(const LockState* lock, u64 i) {
    return {lock_name(lock, i), lock_name_len(lock, i)};
}

// Stable insertion sort of ids by a text key, byte order.
template <typename Key>
void sort_by_text(VecU32* ids, Key key) {
    // Moves each id down by neighbour swaps while its key is strictly less, so equal keys keep
    // their order. The work grows with the square of the count in the worst case.
    for (u64 i = 1; i < ids->len(); ++i) {
        for (u64 j = i; j > 0 && bytes_less(key(ids->get(j)), key(ids->get(j - 1))); --j)
            ids->swap(j, j - 1);
    }
}

// The line area: the text without its trailing line feeds.
std::string_view line_area(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == '\n') --n;
    return text.substr(0, n);
}

// Length of the line that starts at offset start of a line area.
u64 line_length(std::string_view area, u64 start) {
    // The last line has no line feed and runs to the end of the area. start may equal the area
    // size, which gives length 0.
    size_t end = area.find('\n', start);
    return (end == std::string_view::npos ? area.size() : end) - start;
}

void mismatch_header(LockState* lock, std::string_view lock_path) {
    lock->message.clear();
    lock->message.append("error: ");
    lock->message.append(lock_path);
    lock->message.append(": the lock file does not match the sources\n");
}

}  // namespace

// Empties the state, so that the file columns start at row 0 together.
LockState* lock_init(LockState* lock) {
    lock_free(lock);
    return lock;
}

void lock_free(LockState* lock) {
    for (ByteBuf* b : {&lock->files, &lock->names, &lock->text, &lock->message}) b->free();
    for (VecU32* v : {&lock->file_off, &lock->file_len, &lock->name_off, &lock->name_len,
                      &lock->file_pkg, &lock->selected, &lock->visited, &lock->work, &lock->order})
        v->free();
}

ByteBuf* lock_text(LockState* lock) { return &lock->text; }
ByteBuf* lock_message(LockState* lock) { return &lock->message; }

// Stores the path with a zero byte behind it, so it can be read as a C string, while file_len
// leaves that byte out. After a 4-byte path at offset 0 the next one starts at offset 5.
void lock_add_file(LockState* lock, std::string_view path) {
    lock->file_off.push(ck_cast<u32>(lock->files.len()));
    lock->file_len.push(ck_cast<u32>(path.size()));
    lock->files.append(path);
    lock->files.push(0);
}

u64 lock_file_count(const LockState* lock) { return lock->file_off.len(); }

// The pointer leads into the files buffer, so do not keep it across lock_add_file, which may grow
// that buffer.
const char* lock_file_path(const LockState* lock, u64 i) {
    u64 off = lock->file_off.get(i);
    if (off >= lock->files.len()) return "";
    return reinterpret_cast<const char*>(lock->files.data()) + off;
}

u32 lock_file_path_len(const LockState* lock, u64 i) { return lock->file_len.get(i); }

// Names use the same layout as paths. They must be added in file order, since name i belongs to
// file i.
void lock_add_name(LockState* lock, std::string_view name) {
    lock->name_off.push(ck_cast<u32>(lock->names.len()));
    lock->name_len.push(ck_cast<u32>(name.size()));
    lock->names.append(name);
    lock->names.push(0);
}

const char* lock_name(const LockState* lock, u64 i) {
    u64 off = lock->name_off.get(i);
    if (off >= lock->names.len()) return "";
    return reinterpret_cast<const char*>(lock->names.data()) + off;
}

u32 lock_name_len(const LockState* lock, u64 i) { return lock->name_len.get(i); }

void lock_base_name(ByteBuf* out, std::string_view path) {
    out->clear();
    size_t slash = path.rfind('/');
    out->append(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Collects the packages reachable from package 0, so a package that lost to a higher version and
// is no longer a target does not enter the lock.
void lock_order_packages(LockState* lock, const PackageSet* set) {
    lock->visited.clear();
    lock->work.clear();
    lock->order.clear();
    u64 count = package_set_count(set);
    for (u64 i = 0; i < count; ++i) lock->visited.push(0);
    if (count == 0) return;
    lock->visited.set(0, 1);
    lock->work.push(0);
    while (lock->work.len() > 0) {
        u32 p = lock->work.pop();
        lock->order.push(p);
        for (u64 j = 0; j < package_dependency_count(set, p); ++j) {
            i64 d = package_dependency(set, p, j);
            if (d < 0 || lock->visited.get(static_cast<u64>(d)) != 0) continue;
            // Marked when pushed, not when popped: a package needed by two others would otherwise
            // enter the work list twice and appear twice in order.
            lock->visited.set(static_cast<u64>(d), 1);
            lock->work.push(static_cast<u32>(d));
        }
    }
    // Sorting by name makes the result independent of the order in which packages were loaded or
    // visited.
    sort_by_text(&lock->order, [set](u32 p) { return cview(package_name(set, p)); });
}

// Appends one file_pkg row and one name per file. Both columns must be empty at the start, or row
// i would no longer belong to file i.
void lock_assign_files(LockState* lock, const PackageSet* set, std::string_view cwd) {
    ByteBuf abs;
    ByteBuf name;
    for (u64 i = 0; i < lock_file_count(lock); ++i) {
        std::string_view path(lock_file_path(lock, i), lock_file_path_len(lock, i));
        path_absolute(&abs, path, cwd);
        i64 p = package_of_path(set, abs.view());
        if (p >= 0) {
            // The name is relative to the package directory, so the hash does not change when the
            // whole tree moves.
            path_relative(&name, cview(package_dir(set, static_cast<u64>(p))), abs.view());
            lock->file_pkg.push(static_cast<u32>(p));
        } else {
            // A file outside the packages has no such directory to relate to and goes by its last
            // path part. kNoId groups these files for the "outside" line.
            lock_base_name(&name, abs.view());
            lock->file_pkg.push(kNoId);
        }
        lock_add_name(lock, name.view());
    }
}

// Hashes the files of package p, or those outside with p = kNoId, and returns how many there were.
// Without files the digest is that of empty input.
u64 lock_hash_package(LockState* lock, u32 p, ByteBuf* out) {
    lock->selected.clear();
    for (u64 i = 0; i < lock_file_count(lock); ++i)
        if (lock->file_pkg.get(i) == p) lock->selected.push(static_cast<u32>(i));
    // The order in which files were added must not affect the digest, so they are hashed in name
    // order.
    sort_by_text(&lock->selected, [lock](u32 i) { return name_view(lock, i); });
    Sha256 sha;
    sha256_init(&sha);
    ByteBuf content;
    for (u64 k = 0; k < lock->selected.len(); ++k) {
        u32 i = lock->selected.get(k);
        content.clear();
        // An unreadable file enters with what could be read: nothing, or the
        // bytes before a read error.
        (void)read_file(lock_file_path(lock, i), &content);
        sha256_update(&sha, lock_name(lock, i), lock_name_len(lock, i));
        sha256_update_byte(&sha, '\n');
        // The length before the content keeps file borders clear, as content may hold line feeds
        // itself. A file a.t with the bytes xyz enters as "a.t", "3" and "xyz", each followed by a
        // line feed.
        sha256_update_decimal(&sha, content.len());
        sha256_update_byte(&sha, '\n');
        sha256_update_buf(&sha, &content);
        sha256_update_byte(&sha, '\n');
    }
    sha256_finish_hex(&sha, out);
    sha256_free(&sha);
    return lock->selected.len();
}

// With an empty set it returns true and leaves text as it was. Otherwise the text is one header,
// one root line, one line per package in name order, then the outside and total lines.
bool lock_build(LockState* lock, const PackageSet* set, std::string_view cwd) {
    if (package_set_is_empty(set)) return true;
    lock_order_packages(lock, set);
    for (u64 k = 0; k < lock->order.len(); ++k)
        lock_add_file(lock, cview(package_manifest(set, lock->order.get(k))));
    lock_assign_files(lock, set, cwd);

    ByteBuf t;
    t.append("lock ");
    t.append_u64(1);
    t.push('\n');
    t.append("root ");
    buf_append_cstr(&t, package_name(set, 0));
    t.push('\n');
    ByteBuf dir;
    for (u64 k = 0; k < lock->order.len(); ++k) {
        u32 p = lock->order.get(k);
        // Directories are written relative to the root package, which keeps absolute paths out of
        // the text.
        path_relative(&dir, cview(package_dir(set, 0)), cview(package_dir(set, p)));
        t.append("package ");
        buf_append_cstr(&t, package_name(set, p));
        t.push(' ');
        buf_append_cstr(&t, package_version(set, p));
        t.push(' ');
        t.append(dir.view());
        t.push(' ');
        lock_hash_package(lock, p, &t);
        t.push('\n');
    }
    // The count stands before the digest on this line but is known only after hashing, so the
    // digest waits in its own buffer.
    ByteBuf outside;
    u64 n = lock_hash_package(lock, kNoId, &outside);
    t.append("outside ");
    t.append_u64(n);
    t.push(' ');
    t.append(outside.view());
    t.push('\n');

    lock->text.clear();
    lock->text.append(t.view());
    lock->text.append("total ");
    // Covers the bytes of t, that is every line above but not the total line itself.
    sha256_hex(&lock->text, t.data(), t.len());
    lock->text.push('\n');
    return true;
}

void lock_error_needs_package(LockState* lock, const char* option) {
    lock->message.clear();
    lock->message.append("error: ");
    buf_append_cstr(&lock->message, option);
    lock->message.append(" works only together with --package\n");
}

void lock_error_missing(LockState* lock, std::string_view lock_path) {
    lock->message.clear();
    lock->message.append("error: ");
    lock->message.append(lock_path);
    lock->message.append(": the lock file is missing\nnote: '--lock' writes it\n");
}

void lock_error_cannot_write(LockState* lock, std::string_view lock_path) {
    lock->message.clear();
    lock->message.append("error: cannot write '");
    lock->message.append(lock_path);
    lock->message.append("'\n");
}

// Counts line feeds between lines plus 1: "a\nb\n\n" has 2 lines. Empty text counts as 1 empty
// line.
u64 lock_line_count(std::string_view text) {
    std::string_view area = line_area(text);
    u64 n = 1;
    for (char c : area)
        if (c == '\n') ++n;
    return n;
}

bool lock_line_at(std::string_view text, u64 k, u64* start, u64* len) {
    std::string_view area = line_area(text);
    u64 line = 0;
    u64 from = 0;
    for (u64 i = 0; i <= area.size(); ++i) {
        // The step at i == area.size() ends the last line, which has no line feed in the area.
        if (i < area.size() && area[i] != '\n') continue;
        if (line == k) {
            *start = from;
            *len = i - from;
            return true;
        }
        ++line;
        from = i + 1;
    }
    return false;
}

void lock_note_line(LockState* lock, const char* label, u64 number, std::string_view text,
                    u64 start, u64 len) {
    // Appends without clearing, because mismatch_header has already put the first line there and
    // two notes may follow.
    lock->message.append("note: line ");
    lock->message.append_u64(number);
    buf_append_cstr(&lock->message, label);
    lock->message.push('\'');
    lock->message.append(text.substr(start, len));
    lock->message.push('\'');
    lock->message.push('\n');
}

// Reports only the first difference. Line feeds at the end of either text do not count. On a match
// message stays unchanged.
bool lock_compare(LockState* lock, std::string_view lock_path, std::string_view file_text) {
    std::string_view build = lock->text.view();
    u64 nf = lock_line_count(file_text);
    u64 nb = lock_line_count(build);
    u64 m = nf < nb ? nf : nb;
    // Walk both line areas side by side, one pass each.
    std::string_view fa = line_area(file_text);
    std::string_view ba = line_area(build);
    u64 fs = 0, bs = 0;
    for (u64 i = 0; i < m; ++i) {
        u64 fl = line_length(fa, fs);
        u64 bl = line_length(ba, bs);
        if (fa.substr(fs, fl) != ba.substr(bs, bl)) {
            mismatch_header(lock, lock_path);
            lock_note_line(lock, " of the file:  ", i + 1, fa, fs, fl);
            lock_note_line(lock, " of the build: ", i + 1, ba, bs, bl);
            return false;
        }
        // Skips the line and its line feed. After the last line this points past the area, but the
        // loop bound m ends the walk before it is used.
        fs += fl + 1;
        bs += bl + 1;
    }
    u64 start = 0, len = 0;
    if (nb > nf) {
        lock_line_at(build, nf, &start, &len);
        mismatch_header(lock, lock_path);
        lock_note_line(lock, " is missing in the file: ", nf + 1, build, start, len);
        return false;
    }
    if (nf > nb) {
        lock_line_at(file_text, nb, &start, &len);
        mismatch_header(lock, lock_path);
        lock_note_line(lock, " of the file is superfluous: ", nb + 1, file_text, start, len);
        return false;
    }
    return true;
}

}  // namespace tesk
