/*
 * Edits paths as byte strings, and asks the system only for the working directory and for whether
 * a file exists. path_normalize does the central work: path_join builds dir/path and hands it
 * over, and path_absolute reaches it directly or through path_join. path_relative_to_cwd makes the
 * path absolute first, then lets path_is_under decide between path_relative and the bytes as
 * given. The overloads without buffer parameters supply temporary buffers and forward.
 */
#include "package/path.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "support/files.h"

namespace tesk {

namespace {

bool is_sep(char c) { return c == '/'; }

bool is_dot(std::string_view c) { return c == "."; }
bool is_dotdot(std::string_view c) { return c == ".."; }

// Walks the components of a path: runs of non-'/' bytes.
class Components {
public:
    // Keeps a view, not a copy, so the text must outlive the walker. Copying a walker copies its
    // position, which path_relative uses to look ahead.
    explicit Components(std::string_view p) : p_(p) {}

    // The next component, or false at the end. Skips any '/' in front of it.
    bool next(std::string_view* comp) {
        while (pos_ < p_.size() && is_sep(p_[pos_])) ++pos_;
        if (pos_ >= p_.size()) return false;
        size_t start = pos_;
        while (pos_ < p_.size() && !is_sep(p_[pos_])) ++pos_;
        *comp = p_.substr(start, pos_ - start);
        return true;
    }

    // After a successful next, the index just behind that component: its following '/' or the end
    // of the text.
    size_t pos() const { return pos_; }

private:
    std::string_view p_;
    size_t pos_ = 0;
};

bool is_absolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

}  // namespace

bool is_blank(u8 c) { return c == ' ' || c == '\t'; }
bool is_digit(u8 c) { return c >= '0' && c <= '9'; }
bool is_letter(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void buf_append_cstr(ByteBuf* b, const char* s) {
    if (s == nullptr) return;
    b->append(s, cstr_len(s));
}

// The NUL lies past the length, so the next append takes its place; whoever appends afterwards has
// to terminate again.
void buf_terminate(ByteBuf* b) {
    // push either stores the NUL or drops it; the text itself is never lost.
    u64 n = b->len();
    b->push(0);
    b->set_len(n);
}

const char* buf_cstr(ByteBuf* b) { return b->c_str(); }

void path_normalize(ByteBuf* out, std::string_view path) {
    out->clear();
    bool absolute = is_absolute(path);
    if (absolute) out->push('/');
    // Length of the fixed front of out: 1 for the root '/', 0 for a relative path. Nothing below
    // cuts out shorter than this, and a separator is written only once out is longer, so the root
    // never gets a second '/'.
    const u64 base = out->len();
    Components comps(path);
    std::string_view c;
    while (comps.next(&c)) {
        if (is_dot(c)) continue;
        // For "../x/../.." out grows to "../x", the next '..' cuts it back to "..", and the last
        // one finds only a '..' to remove, so it is appended and gives "../..".
        if (is_dotdot(c)) {
            if (out->len() > base) {
                // The last component of out: the bytes after its last '/' at
                // index base or later, or everything from base.
                std::string_view v = out->view();
                size_t slash = std::string_view::npos;
                // Stopping at base keeps the root '/' from being taken for a separator: in "/a/.."
                // no slash is found, and out is cut to length 1 rather than 0.
                for (size_t i = v.size(); i > base; --i) {
                    if (v[i - 1] == '/') {
                        slash = i - 1;
                        break;
                    }
                }
                size_t start = slash == std::string_view::npos ? base : slash + 1;
                if (!is_dotdot(v.substr(start))) {
                    out->set_len(slash == std::string_view::npos ? base : slash);
                    continue;
                }
            }
            // Nothing to remove: the root is its own parent; a relative path
            // climbs one more level.
            if (absolute) continue;
            if (out->len() > base) out->push('/');
            out->append("..");
            continue;
        }
        if (out->len() > base) out->push('/');
        out->append(c);
    }
    if (out->len() == 0) out->push('.');
    buf_terminate(out);
}

void path_join(ByteBuf* out, std::string_view dir, std::string_view path, ByteBuf* tmp) {
    // An empty dir must not reach the code below, where "" and "x" would be built as "/x" and turn
    // a relative path into an absolute one.
    if (is_absolute(path) || dir.empty()) {
        path_normalize(out, path);
        return;
    }
    // tmp and out must be different buffers, because path_normalize clears out before it reads the
    // view of tmp. A doubled '/' from a dir that ends in one disappears there.
    tmp->clear();
    tmp->append(dir);
    tmp->push('/');
    tmp->append(path);
    path_normalize(out, tmp->view());
}

void path_join(ByteBuf* out, std::string_view dir, std::string_view path) {
    ByteBuf tmp;
    path_join(out, dir, path, &tmp);
}

void path_absolute(ByteBuf* out, std::string_view path, std::string_view dir, ByteBuf* tmp) {
    if (is_absolute(path)) {
        path_normalize(out, path);
        return;
    }
    // With an empty dir the result stays relative, since path_join then normalizes path alone.
    path_join(out, dir, path, tmp);
}

void path_absolute(ByteBuf* out, std::string_view path, std::string_view dir) {
    ByteBuf tmp;
    path_absolute(out, path, dir, &tmp);
}

void path_directory(ByteBuf* out, std::string_view path) {
    out->clear();
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        out->push('.');
    } else if (slash == 0) {
        out->push('/');
    } else {
        out->append(path.substr(0, slash));
    }
    buf_terminate(out);
}

void path_stem(ByteBuf* out, std::string_view path) {
    out->clear();
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = std::string_view::npos;
    // Stops before index 0, so ".rc" stays whole, while "a.tar.gz" loses only ".gz". A path ending
    // in '/' has an empty name and gives an empty stem.
    for (size_t i = name.size(); i > 1; --i) {
        if (name[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    out->append(dot == std::string_view::npos ? name : name.substr(0, dot));
    buf_terminate(out);
}

bool path_is_under(std::string_view path, std::string_view dir) {
    if (path.size() == dir.size()) return path == dir;
    // The root ends in its own '/', so the test below, which wants a '/' right behind dir, would
    // reject "/a".
    if (dir == "/") return is_absolute(path);
    if (path.size() <= dir.size()) return false;
    // The '/' test keeps "/a/bc" from counting as below "/a/b".
    return path.substr(0, dir.size()) == dir && path[dir.size()] == '/';
}

bool bytes_less(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could sort before ASCII.
        u8 x = static_cast<u8>(a[i]);
        u8 y = static_cast<u8>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

void path_relative(ByteBuf* out, std::string_view base, std::string_view target) {
    out->clear();
    Components bw(base);
    Components tw(target);
    // Positions behind the last common component.
    size_t base_pos = 0;
    size_t target_pos = 0;
    for (;;) {
        // Looks ahead on copies, so a component that differs is not consumed. For base "/a/b" and
        // target "/a/c/d" both positions stop at 2, behind "/a"; the rest of base gives one "..",
        // the rest of target "c/d", together "../c/d".
        Components b2 = bw;
        Components t2 = tw;
        std::string_view bc, tc;
        if (!b2.next(&bc) || !t2.next(&tc) || bc != tc) break;
        bw = b2;
        tw = t2;
        base_pos = bw.pos();
        target_pos = tw.pos();
    }
    Components rest(base.substr(base_pos));
    std::string_view c;
    while (rest.next(&c)) {
        if (out->len() > 0) out->push('/');
        out->append("..");
    }
    while (target_pos < target.size() && target[target_pos] == '/') ++target_pos;
    if (target_pos < target.size()) {
        if (out->len() > 0) out->push('/');
        out->append(target.substr(target_pos));
    }
    if (out->len() == 0) out->push('.');
    buf_terminate(out);
}

void path_relative_to_cwd(ByteBuf* out, std::string_view path, std::string_view dir, ByteBuf* abs, ByteBuf* tmp) {
    // abs must differ from both out and tmp: it is written while tmp is read, and read while out
    // is written. With dir "/w", "src/../a" becomes "/w/a" and gives "a", but "../x" becomes "/x"
    // and is copied unchanged.
    path_absolute(abs, path, dir, tmp);
    if (path_is_under(abs->view(), dir)) {
        path_relative(out, dir, abs->view());
    } else {
        out->clear();
        out->append(path);
        buf_terminate(out);
    }
}

void path_relative_to_cwd(ByteBuf* out, std::string_view path, std::string_view dir) {
    ByteBuf abs, tmp;
    path_relative_to_cwd(out, path, dir, &abs, &tmp);
}

void path_cwd(ByteBuf* out) {
    char name[4096] = {};
    // A failed call returns a negative value and so ends in the '/' fallback, as does a name too
    // long for the array.
    long r = ::syscall(SYS_getcwd, name, sizeof name);
    // The kernel gives the length with the NUL. A name that does not begin
    // with '/' (a directory unreachable from the root) is no usable working
    // directory either.
    if (r > 1 && name[0] == '/') {
        path_normalize(out, std::string_view(name, static_cast<size_t>(r - 1)));
        return;
    }
    out->clear();
    out->push('/');
    buf_terminate(out);
}

bool path_exists(const char* path) { return path != nullptr && ::access(path, F_OK) == 0; }

}  // namespace tesk
