// DiagStore (repeats, the 40 cap, stored texts) and the renderer's exact bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/diag.h"

using namespace tesk;

namespace {

// Checks that a DiagStore keeps the right diagnostics and that they render to exact text. Each
// test fills its own store with file names, source texts and errors, then compares either the
// store's getters or the rendered bytes with literal expectations. Files and diagnostics are
// addressed by index, so the order of the add calls decides what each later check reads. The store
// refers to the source text without copying it, so the tests keep each source in a string that
// lives as long as its store.
std::string render_all(const DiagStore& ds) {
    ByteBuf out;
    diag_render_all(&ds, &out);
    return std::string(out.view());
}

// The name is appended to a local buffer, so it is copied into a string before that buffer goes
// away.
std::string file_name(const DiagStore& ds, u32 file) {
    ByteBuf out;
    ds.file_name(file, &out);
    return std::string(out.view());
}

}  // namespace

// ---- store --------------------------------------------------------------

TEST(DiagStore, FilesAreNumberedInRegistrationOrderAndNeverMerged) {
    DiagStore ds;
    std::string src = "x";
    EXPECT_EQ(ds.add_file("a.te", src), 0u);
    EXPECT_EQ(ds.add_file("dir/b.te", src), 1u);
    // The same name and text as file 0 still get a new index, so an index identifies one
    // registration and not one path.
    EXPECT_EQ(ds.add_file("a.te", src), 2u);
    EXPECT_EQ(ds.file_count(), 3u);
    EXPECT_EQ(file_name(ds, 1), "dir/b.te");
    EXPECT_EQ(file_name(ds, 2), "a.te");
    EXPECT_EQ(file_name(ds, 3), "<unknown>");
    EXPECT_EQ(file_name(ds, kNoId), "<unknown>");
    EXPECT_EQ(ds.source(0).data(), src.data());  // referenced, not copied
    // Index 3 is one past the last file: its source reads as empty text, just as its name reads as
    // a placeholder.
    EXPECT_EQ(ds.source(3), "");
}

TEST(DiagStore, ExactRepeatsAreDroppedWhateverTheirNoteOrHelp) {
    DiagStore ds;
    EXPECT_FALSE(ds.has_errors());
    // This call and the next three agree in file, line, column, width and message, so only this
    // one is stored. Its note stays, and the help of the second call is not merged into it.
    ds.error_note(0, 3, 4, 2, "bad", "first note");
    ds.error_help(0, 3, 4, 2, "bad", "other help");
    ds.error_note_help(0, 3, 4, 2, "bad", "n", "h");
    ds.error(0, 3, 4, 2, "bad");
    EXPECT_EQ(ds.count(), 1u);
    EXPECT_EQ(ds.note(0), std::optional<std::string_view>("first note"));
    EXPECT_EQ(ds.help(0), std::nullopt);

    // Any field that differs makes a new diagnostic.
    ds.error(1, 3, 4, 2, "bad");
    ds.error(0, 4, 4, 2, "bad");
    ds.error(0, 3, 5, 2, "bad");
    ds.error(0, 3, 4, 3, "bad");
    // One message is longer and one shorter than the stored "bad", so a match on a common prefix
    // would wrongly drop one of them. With the first entry, the six variants make 7.
    ds.error(0, 3, 4, 2, "bad!");
    ds.error(0, 3, 4, 2, "ba");
    EXPECT_EQ(ds.count(), 7u);
    EXPECT_TRUE(ds.has_errors());
}

// The width is stored as 1 when 0 is passed, but the repeat test compares the
// stored width with the width as passed.
TEST(DiagStore, WidthZeroIsStoredAsOneAndStoredAgain) {
    DiagStore ds;
    ds.error(0, 1, 1, 0, "w");
    EXPECT_EQ(ds.width(0), 1u);
    ds.error(0, 1, 1, 0, "w");
    EXPECT_EQ(ds.count(), 2u);
    EXPECT_EQ(ds.width(1), 1u);
    ds.error(0, 1, 1, 1, "w");  // equals the stored width 1: a repeat
    EXPECT_EQ(ds.count(), 2u);
}

TEST(DiagStore, KeepsAtMost40) {
    DiagStore ds;
    // The line differs on each pass because equal errors would be dropped as repeats and the store
    // would never fill up. 39 entries leave exactly one place.
    for (u32 i = 0; i < 39; ++i) ds.error(0, i + 1, 1, 1, "e");
    EXPECT_FALSE(ds.full());
    ds.error(0, 40, 1, 1, "e");
    EXPECT_EQ(ds.count(), 40u);
    EXPECT_TRUE(ds.full());
    ds.error(0, 41, 1, 1, "e");
    ds.error_note_help(0, 42, 1, 1, "other", "n", "h");
    EXPECT_EQ(ds.count(), 40u);
    EXPECT_EQ(ds.line(39), 40u);
    EXPECT_EQ(ds.line(40), 0u);
}

TEST(DiagStore, StoredTexts) {
    DiagStore ds;
    ds.error(0, 1, 1, 1, "no note");
    ds.error_note(0, 1, 2, 1, "empty note", "");
    // The length is passed explicitly because a view built from the bare literal would end at the
    // NUL: 3 + 1 + 4 = 8 bytes.
    ds.error_note_help(0, 1, 3, 1, std::string_view("nul\0byte", 8), "the note", "the help");
    EXPECT_EQ(ds.message(0), "no note");
    EXPECT_EQ(ds.note(0), std::nullopt);
    EXPECT_EQ(ds.help(0), std::nullopt);
    // An empty note is present and differs from no note at all; the renderer prints a note line
    // for it.
    EXPECT_EQ(ds.note(1), std::optional<std::string_view>(""));
    EXPECT_EQ(ds.message(2), std::string_view("nul\0byte", 8));
    EXPECT_EQ(ds.note(2), std::optional<std::string_view>("the note"));
    EXPECT_EQ(ds.help(2), std::optional<std::string_view>("the help"));
    for (u64 i = 0; i < 3; ++i) EXPECT_EQ(ds.label(i), "here");
    EXPECT_EQ(ds.message(3), "");
}

// ---- line lookup --------------------------------------------------------

TEST(DiagFindLine, StartAndLengthOfEachLine) {
    DiagStore ds;
    std::string src = "ab\r\ncd\re\n\nlast\r";
    ds.add_file("f.te", src);
    auto at = [](u64 start, u64 len) { return (start << 32) | len; };
    EXPECT_EQ(diag_find_line(&ds, 0, 1), at(0, 2));   // CR before LF dropped
    EXPECT_EQ(diag_find_line(&ds, 0, 2), at(4, 4));   // inner CR kept
    EXPECT_EQ(diag_find_line(&ds, 0, 3), at(9, 0));
    EXPECT_EQ(diag_find_line(&ds, 0, 4), at(10, 4));  // CR at the end of the text dropped
    EXPECT_EQ(diag_find_line(&ds, 0, 5), 0u);
    EXPECT_EQ(diag_find_line(&ds, 0, 0), 0u);
    EXPECT_EQ(diag_find_line(&ds, 1, 1), 0u);

    DiagStore nl;
    std::string ends = "x\n";
    nl.add_file("g.te", ends);
    // The start equals the text's length here, so callers get an offset at the very end with
    // nothing to read.
    EXPECT_EQ(diag_find_line(&nl, 0, 2), at(2, 0));  // the empty last line exists
    EXPECT_EQ(diag_find_line(&nl, 0, 3), 0u);
}

TEST(DecimalDigits, Counts) {
    struct Case { u64 v, want; };
    for (Case c : {Case{0, 1}, Case{9, 1}, Case{10, 2}, Case{99, 2}, Case{100, 3},
                   Case{UINT64_MAX, 20}}) {
        // Zero still takes one digit, and the largest 64-bit value takes 20, the widest result
        // possible.
        EXPECT_EQ(decimal_digits(c.v), c.want) << c.v;
    }
}

// ---- rendering ----------------------------------------------------------

namespace {

// One error with its source and the full expected output. Note and help are optional so that a
// missing one can be told from an empty one.
struct RenderCase {
    const char* name;
    std::string source;
    u32 line, col, width;
    std::optional<std::string> note, help;
    std::string want;
};

}  // namespace

TEST(DiagRender, ExactBytes) {
    // Columns count characters, and a tab fills four places. In the three-byte case column 4 is
    // the "b": one character, four for the tab and one for "a" put six spaces before the carets.
    // Past the end of the line the padding stops at its last character, so column 9 of "ab" is
    // padded by two.
    const RenderCase cases[] = {
        {"help, no note", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n    foo();\n", 12, 5, 3, std::nullopt, "remove it",
         "error: m\n"
         "   --> app/main.te:12:5\n"
         "    |\n"
         " 12 |     foo();\n"
         "    |     ^^^ here\n"
         "    = help: remove it\n"},
        {"note and help", "let x = 1;\n", 1, 5, 1, "a note", "a help",
         "error: m\n"
         "  --> app/main.te:1:5\n"
         "   |\n"
         " 1 | let x = 1;\n"
         "   |     ^ here\n"
         "   = note: a note\n"
         "   = help: a help\n"},
        {"empty note is rendered", "x", 1, 1, 1, "", std::nullopt,
         "error: m\n"
         "  --> app/main.te:1:1\n"
         "   |\n"
         " 1 | x\n"
         "   | ^ here\n"
         "   = note: \n"},
        {"tab widens to four", "\tx\n", 1, 2, 1, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te:1:2\n"
         "   |\n"
         " 1 |     x\n"
         "   |     ^ here\n"},
        {"utf-8 counts characters", "\xc3\xa9x = 1", 1, 2, 1, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te:1:2\n"
         "   |\n"
         " 1 | \xc3\xa9x = 1\n"
         "   |  ^ here\n"},
        {"three-byte character then tab", "\xe2\x82\xac\tab", 1, 4, 2, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te:1:4\n"
         "   |\n"
         " 1 | \xe2\x82\xac    ab\n"
         "   |       ^^ here\n"},
        {"crlf line", "ab\r\ncd\r\n", 2, 2, 1, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te:2:2\n"
         "   |\n"
         " 2 | cd\n"
         "   |  ^ here\n"},
        {"inner carriage return copied", "a\rb\n", 1, 3, 1, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te:1:3\n"
         "   |\n"
         " 1 | a\rb\n"
         "   |   ^ here\n"},
        {"column 0 like column 1", "abc", 1, 0, 2, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te:1:0\n"
         "   |\n"
         " 1 | abc\n"
         "   | ^^ here\n"},
        {"column past the end, carets not cut", "ab", 1, 9, 4, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te:1:9\n"
         "   |\n"
         " 1 | ab\n"
         "   |   ^^^^ here\n"},
        {"line beyond the file", "one\ntwo\n", 7, 3, 1, std::nullopt, "h",
         "error: m\n"
         "  --> app/main.te:7:3\n"
         "   |\n"
         " 7 | \n"
         "   | ^ here\n"
         "   = help: h\n"},
        {"line 0 has no source block", "abc", 0, 5, 3, "n", "h",
         "error: m\n"
         "  --> app/main.te\n"
         "  note: n\n"
         "  help: h\n"},
        {"line 0 without note or help", "abc", 0, 0, 0, std::nullopt, std::nullopt,
         "error: m\n"
         "  --> app/main.te\n"},
    };
    for (const RenderCase& c : cases) {
        DiagStore ds;
        ds.add_file("app/main.te", c.source);
        // The call is picked by which texts are set, so a missing note or help is really absent
        // from the store and not passed as an empty string.
        if (c.note && c.help)
            ds.error_note_help(0, c.line, c.col, c.width, "m", *c.note, *c.help);
        else if (c.note)
            ds.error_note(0, c.line, c.col, c.width, "m", *c.note);
        else if (c.help)
            ds.error_help(0, c.line, c.col, c.width, "m", *c.help);
        else
            ds.error(0, c.line, c.col, c.width, "m");
        EXPECT_EQ(render_all(ds), c.want) << c.name;
    }
}

TEST(DiagRender, GutterFollowsTheDigitsOfTheLine) {
    std::string src;
    // Each line holds its own number, so the expected text also proves that the right line was
    // quoted.
    for (int i = 1; i <= 100; ++i) {
        src += 'L';
        src += std::to_string(i);
        src += '\n';
    }
    struct Case { u32 line; std::string want; };
    const Case cases[] = {
        {9, "error: m\n  --> f.te:9:1\n   |\n 9 | L9\n   | ^ here\n   = note: n\n"},
        {10, "error: m\n   --> f.te:10:1\n    |\n 10 | L10\n    | ^ here\n    = note: n\n"},
        {100, "error: m\n    --> f.te:100:1\n     |\n 100 | L100\n     | ^ here\n     = note: n\n"},
    };
    for (const Case& c : cases) {
        DiagStore ds;
        ds.add_file("f.te", src);
        ds.error_note(0, c.line, 1, 1, "m", "n");
        EXPECT_EQ(render_all(ds), c.want) << c.line;
    }
}

TEST(DiagRender, UnregisteredFileRendersUnknownAndAnEmptyLine) {
    DiagStore ds;
    // No file is registered, so no line can be found. The location still shows column 4, but the
    // caret stands at the first place because the quoted line is empty.
    ds.error(3, 2, 4, 1, "m");
    EXPECT_EQ(render_all(ds),
              "error: m\n"
              "  --> <unknown>:2:4\n"
              "   |\n"
              " 2 | \n"
              "   | ^ here\n");
}

TEST(DiagRender, CountLineOnlyForMoreThanOne) {
    DiagStore empty;
    EXPECT_EQ(render_all(empty), "");

    std::string a = "first\n", b = "second\n";
    DiagStore ds;
    ds.add_file("a.te", a);
    ds.add_file("b.te", b);
    ds.error(1, 1, 2, 1, "one");
    const std::string block1 =
        "error: one\n"
        "  --> b.te:1:2\n"
        "   |\n"
        " 1 | second\n"
        "   |  ^ here\n";
    EXPECT_EQ(render_all(ds), block1);

    // This error belongs to file 0 but is added second, and its block comes second: output follows
    // the order of adding, not the file index.
    ds.error(0, 0, 0, 0, "two");
    const std::string block2 =
        "error: two\n"
        "  --> a.te\n";
    EXPECT_EQ(render_all(ds), block1 + block2 + "2 errors found\n");

    // One diagnostic alone, and an index past the end renders nothing.
    ByteBuf out;
    diag_render(&ds, &out, 1);
    // With two entries, index 2 is the first invalid one. Rendering a single diagnostic also
    // leaves out the count line.
    diag_render(&ds, &out, 2);
    EXPECT_EQ(out.view(), block2);
}

TEST(DiagRender, FortyDiagnosticsCountForty) {
    std::string src = "x\n";
    DiagStore ds;
    ds.add_file("f.te", src);
    // The columns differ, so none is a repeat; the last five are dropped by the cap and the count
    // line reports what was stored, not what was passed.
    for (u32 i = 0; i < 45; ++i) ds.error(0, 1, i + 1, 1, "e");
    std::string text = render_all(ds);
    // The expected last line is 16 bytes long, its newline included.
    EXPECT_EQ(text.substr(text.size() - 16), "40 errors found\n");
}

TEST(BufPushRepeat, PushesCountBytes) {
    ByteBuf out;
    buf_push_repeat(&out, '^', 0);
    EXPECT_EQ(out.len(), 0u);
    // The bytes are appended to what the buffer holds; the zero count before left it empty, so
    // exactly three are there.
    buf_push_repeat(&out, '^', 3);
    EXPECT_EQ(out.view(), "^^^");
}
