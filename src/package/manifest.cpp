// The manifest "tesk.package": a line-based key/word format.
//
// Lines end at a line feed (one carriage return before it is dropped), '#'
// starts a comment, words are separated by spaces and tabs, and the first word
// of a line is its key. The parser stops at the first error.
#include <string>
#include <unordered_set>

#include "package/package.h"
#include "package/path.h"

namespace tesk {

namespace {

// Turns the text of one manifest into entries of a PackageSet. manifest_parse cuts the text into
// lines and hands each to parse_line, which picks a parser by the first word. Single-valued keys
// land in the cur_* fields, while list keys append to flat columns that earlier manifests may
// already have filled, so Parse remembers where this manifest's entries begin. Texts are stored in
// the set's pool and referred to by offset. A failing parser writes the message and its false ends
// the parse at once, leaving entries already pushed in place; parse_finish runs only after the
// last line.
constexpr const char* kBadName = " (letter first, then letters, digits, underscore)";
constexpr const char* kBadVersion = " (expected number.number.number)";
constexpr const char* kBadPath = " (relative, without '..')";

// One line of the manifest with a cursor over its words.
class ManifestLine {
public:
    // Covers the bytes [start, limit) of the whole text; the words handed out are views into that
    // text, not copies.
    ManifestLine(std::string_view text, size_t start, size_t limit)
        : text_(text), pos_(start), limit_(limit) {}

    // Skips blanks and takes the next word that ends before the limit.
    bool next_word(std::string_view* word) {
        while (pos_ < limit_ && is_blank(static_cast<u8>(text_[pos_]))) ++pos_;
        if (pos_ >= limit_) return false;
        size_t start = pos_;
        while (pos_ < limit_ && !is_blank(static_cast<u8>(text_[pos_]))) ++pos_;
        *word = text_.substr(start, pos_ - start);
        return true;
    }

private:
    std::string_view text_;
    size_t pos_;
    size_t limit_;
};

// The entries of one list seen so far in this manifest: a scan of the list
// for every new entry would make a long manifest quadratic.
using SeenWords = std::unordered_set<std::string>;

// False when text was already seen; else records it.
bool first_time(SeenWords* seen, std::string_view text) { return seen->insert(std::string(text)).second; }

// State of one parse: the set, the manifest path, the current line and the
// first indices of this manifest's entries in the flat columns.
struct Parse {
    PackageSet* set;
    std::string_view path;
    // Counts from 1 while lines are read; 0 makes a message name the manifest without a line
    // number.
    u32 line;
    u64 first_source;
    u64 first_public;
    u64 first_needs;
    // These sets live as long as one Parse, so duplicates are caught within a manifest, while two
    // packages may list the same words.
    SeenWords sources_seen;
    SeenWords publics_seen;
    SeenWords needs_seen;

    bool fail(const char* text) const { return package_fail(set, path, line, text); }
    bool fail_quoted(std::string_view word, const char* prefix, const char* suffix) const {
        package_quote_word(set, word);
        return package_fail_quoted(set, path, line, prefix, suffix);
    }
};

// Reads exactly one word after the key.
bool single_word(ManifestLine* l, std::string_view* word) {
    // A second word makes the call fail, so a missing word and a surplus one give the same message
    // in the callers.
    std::string_view extra;
    return l->next_word(word) && !l->next_word(&extra);
}

bool parse_package(Parse* ps, ManifestLine* l) {
    std::string_view w;
    if (!single_word(l, &w)) return ps->fail("'package' expects exactly one name");
    // kNoId doubles as the mark for "no such line yet", which is why manifest_parse has to reset
    // the cur_* fields before the first line.
    if (ps->set->cur_name != kNoId)
        return ps->fail("'package' appears more than once in the manifest");
    if (!manifest_name_valid(w)) return ps->fail_quoted(w, "invalid name ", kBadName);
    ps->set->cur_name = package_pool_add(ps->set, w);
    return true;
}

bool parse_version(Parse* ps, ManifestLine* l) {
    std::string_view w;
    if (!single_word(l, &w)) return ps->fail("'version' expects exactly one version number");
    if (ps->set->cur_version != kNoId)
        return ps->fail("'version' appears more than once in the manifest");
    if (!manifest_version_valid(w)) return ps->fail_quoted(w, "invalid version ", kBadVersion);
    ps->set->cur_version = package_pool_add(ps->set, w);
    return true;
}

bool parse_start(Parse* ps, ManifestLine* l) {
    std::string_view w;
    if (!single_word(l, &w)) return ps->fail("'start' expects exactly one path");
    if (ps->set->cur_start != kNoId)
        return ps->fail("'start' appears more than once in the manifest");
    if (!manifest_path_valid(w)) return ps->fail_quoted(w, "invalid path ", kBadPath);
    // Kept as written, whereas source paths are normalized before they are stored.
    ps->set->cur_start = package_pool_add(ps->set, w);
    return true;
}

bool parse_source(Parse* ps, ManifestLine* l) {
    std::string_view w;
    if (!single_word(l, &w)) return ps->fail("'source' expects exactly one path");
    if (!manifest_path_valid(w)) return ps->fail_quoted(w, "invalid path ", kBadPath);
    ByteBuf norm;
    path_normalize(&norm, w);
    // Duplicates are judged on the normalized form, so two spellings of one directory collide,
    // while the message quotes the word as the manifest has it.
    if (!first_time(&ps->sources_seen, norm.view()))
        return ps->fail_quoted(w, "source ", " appears more than once in the manifest");
    ps->set->sources.push(package_pool_add(ps->set, norm.view()));
    return true;
}

bool parse_public(Parse* ps, ManifestLine* l) {
    std::string_view w;
    bool any = false;
    while (l->next_word(&w)) {
        any = true;
        if (!manifest_name_valid(w)) return ps->fail_quoted(w, "invalid name ", kBadName);
        // The seen set spans all 'public' lines of the manifest: 'public a b' followed by 'public
        // b' fails on the second b.
        if (!first_time(&ps->publics_seen, w))
            return ps->fail_quoted(w, "module ", " appears more than once in 'public'");
        ps->set->publics.push(package_pool_add(ps->set, w));
    }
    if (!any) return ps->fail("'public' expects at least one module name");
    return true;
}

bool parse_needs(Parse* ps, ManifestLine* l) {
    std::string_view name, path, version, extra;
    if (!l->next_word(&name) || !l->next_word(&path))
        return ps->fail("'needs' expects a name and a path");
    // The version is optional; a word behind it is an error, and every check on the line is done
    // before the first push below.
    bool has_version = l->next_word(&version);
    if (has_version && l->next_word(&extra))
        return ps->fail("'needs' expects at most one version behind the path");
    if (has_version && !manifest_version_valid(version))
        return ps->fail_quoted(version, "invalid version ", kBadVersion);
    if (!manifest_name_valid(name)) return ps->fail_quoted(name, "invalid name ", kBadName);
    if (!first_time(&ps->needs_seen, name))
        return ps->fail_quoted(name, "package ",
                               " appears more than once as a dependency in the manifest");
    PackageSet* set = ps->set;
    // The four columns are pushed together so that one index names the same dependency in each of
    // them. The path goes in unchecked and as written, so unlike a source path it may contain
    // '..'.
    set->needs_name.push(package_pool_add(set, name));
    set->needs_path.push(package_pool_add(set, path));
    set->needs_line.push(ps->line);
    set->needs_version.push(has_version ? package_pool_add(set, version) : kNoId);
    return true;
}

bool parse_line(Parse* ps, ManifestLine* l) {
    std::string_view key;
    // A blank line, or one holding only a comment, has no first word and is accepted.
    if (!l->next_word(&key)) return true;
    if (key == "package") return parse_package(ps, l);
    if (key == "version") return parse_version(ps, l);
    if (key == "start") return parse_start(ps, l);
    if (key == "source") return parse_source(ps, l);
    if (key == "public") return parse_public(ps, l);
    if (key == "needs") return parse_needs(ps, l);
    return ps->fail_quoted(key, "unknown key ",
                           " (allowed: package, version, start, source, public, needs)");
}

// The checks that need the whole manifest.
bool parse_finish(Parse* ps) {
    PackageSet* set = ps->set;
    // A missing line has no position of its own, so these messages carry no line number.
    ps->line = 0;
    if (set->cur_name == kNoId) return ps->fail("the manifest needs a line 'package <name>'");
    if (set->cur_version == kNoId)
        return ps->fail("the manifest needs a line 'version <number.number.number>'");
    // This view points into the pool, which may move when it grows; nothing may be added to the
    // pool while the loop below compares against it.
    std::string_view own = package_pool_view(set, set->cur_name);
    // Starts at this manifest's first dependency, since the column also holds those of packages
    // parsed earlier. The check waits until the end because the 'package' line may come after a
    // 'needs' line.
    for (u64 k = ps->first_needs; k < set->needs_name.len(); ++k) {
        std::string_view dep = package_pool_view(set, set->needs_name.get(k));
        if (dep == own) {
            ps->line = set->needs_line.get(k);
            return ps->fail_quoted(dep, "dependency ", " has the same name as the package itself");
        }
    }
    // Without any 'source' line the package directory itself becomes the only source.
    if (set->sources.len() == ps->first_source) set->sources.push(package_pool_add(set, "."));
    return true;
}

}  // namespace

// An underscore is accepted in first place too: '_a1' passes, '1a' and the empty word do not.
bool manifest_name_valid(std::string_view word) {
    if (word.empty()) return false;
    u8 first = static_cast<u8>(word[0]);
    if (!is_letter(first) && first != '_') return false;
    for (char ch : word) {
        u8 c = static_cast<u8>(ch);
        if (!is_letter(c) && !is_digit(c) && c != '_') return false;
    }
    return true;
}

bool manifest_version_valid(std::string_view word) {
    u32 parts = 0;
    u64 digits = 0;
    for (char ch : word) {
        u8 c = static_cast<u8>(ch);
        if (is_digit(c)) {
            ++digits;
        } else if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0 && parts == 2;
}

// Compares whole segments, so 'a/../b' is refused but '..a' passes. Empty and '.' segments are let
// through.
bool manifest_path_valid(std::string_view word) {
    if (word.empty() || word[0] == '/') return false;
    size_t start = 0;
    // The bound is inclusive so that the empty segment behind a trailing '/' is visited too;
    // substr allows a start equal to the size. After the last segment start is size + 1, which
    // ends the loop.
    while (start <= word.size()) {
        size_t end = word.find('/', start);
        if (end == std::string_view::npos) end = word.size();
        if (word.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool manifest_parse(PackageSet* set, std::string_view text, std::string_view manifest_path) {
    // The current column lengths mark where this manifest's entries begin.
    Parse ps{set, manifest_path, 0, set->sources.len(), set->publics.len(), set->needs_name.len(), {}, {}, {}};
    // Each parse overwrites these three fields, so a caller has to take their values before it
    // parses the next manifest.
    set->cur_name = kNoId;
    set->cur_version = kNoId;
    set->cur_start = kNoId;
    size_t pos = 0;
    u64 line = 0;
    // Runs at least once, so an empty text counts as one blank line and then fails in parse_finish
    // for want of a name. For 'version 1.2.3 # x' ended by CR LF, end is 18, limit drops to 17 for
    // the carriage return and to 14 at the '#', and the next line starts at 19.
    for (;;) {
        line = ck_add(line, 1);
        size_t end = text.find('\n', pos);
        bool last = end == std::string_view::npos;
        if (last) end = text.size();
        size_t limit = end;
        // The test against pos keeps an empty line from looking at the byte before its own start.
        if (limit > pos && text[limit - 1] == '\r') --limit;
        // A '#' cuts the line even inside a word: 'source a#b' is read as 'source a'. The position
        // found is relative to pos.
        size_t hash = text.substr(pos, limit - pos).find('#');
        if (hash != std::string_view::npos) limit = pos + hash;
        ps.line = ck_cast<u32>(line);
        ManifestLine l(text, pos, limit);
        if (!parse_line(&ps, &l)) return false;
        if (last) break;
        pos = end + 1;
    }
    return parse_finish(&ps);
}

}  // namespace tesk
