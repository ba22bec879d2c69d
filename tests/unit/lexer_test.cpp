// Token rows of the lexer: keywords, operators, layout and comments,
// identifiers and integer literals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lexer_rows.h"

namespace tesk {
namespace {

// ---- keyword table --------------------------------------------------------------

TEST(LexerKeywords, DriverTextGivesTheKindsOfTheTokenList) {
    // Pairs a keyword's spelling with the kind it must produce.
    struct Kw {
        std::string_view word;
        TokenKind kind;
    };
    // Filled by including the token list with TESK_KEYWORD defined to emit one row per keyword.
    // The rows follow the order of that list, which the loop below compares position by position
    // with the words of kKeywordText. The macro's value argument is not used here.
    static constexpr Kw kWords[] = {
#define TESK_KEYWORD(name, value, word) {word, TokenKind::name},
#include "front/lexer/token_kinds.def"
    };
    WordTable table;
    table.fill(kKeywordText);
    ASSERT_EQ(table.count(), 31u);
    // The loop indexes kWords up to 31, so both sizes are asserted first; a mismatch ends the test
    // before an entry outside the array is read.
    ASSERT_EQ(std::size(kWords), 31u);
    for (u64 i = 0; i < 31; ++i) {
        EXPECT_EQ(table.word(i), kWords[i].word);
        // The kind is derived from the word's position alone, so moving a word in the text without
        // moving it in the list breaks this check.
        EXPECT_EQ(keyword_kind(i), kWords[i].kind) << kWords[i].word;
        // Lexing the word by itself must give the keyword and the end token. Value and sym stay 0,
        // since a keyword carries neither a number nor an interned name.
        Lexed l(kWords[i].word);
        ASSERT_EQ(l.lx.token_count(), 2u);
        EXPECT_EQ(l.lx.token_kind(0), kWords[i].kind) << kWords[i].word;
        EXPECT_EQ(l.lx.token_len(0), kWords[i].word.size());
        EXPECT_EQ(l.lx.token_value(0), 0u);
        EXPECT_EQ(l.lx.token_sym(0), 0u);
    }
    // Fixed numbers for two keywords. The checks above only compare the list with the text, so
    // they would still pass if all the kinds were renumbered together.
    EXPECT_EQ(static_cast<u32>(TokenKind::KwCatch), 33u);
    EXPECT_EQ(static_cast<u32>(TokenKind::KwStatic), 90u);
}

// Empty words have to survive the split because a word's position decides its kind; dropping one
// would shift the kinds of those after it.
TEST(LexerKeywords, SplittingKeepsEmptyWords) {
    struct Split {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    // The word count is the number of bars plus one: "a||b|" has three bars and gives four words,
    // and the empty text gives one empty word.
    const Split cases[] = {
        {"a||b|", {"a", "", "b", ""}},
        {"", {""}},
        {"fn", {"fn"}},
        {"|", {"", ""}},
    };
    for (const Split& c : cases) {
        WordTable t;
        t.fill(c.text);
        // Asserted, not just expected, because the loop uses the table's count to index c.words.
        ASSERT_EQ(t.count(), c.words.size()) << c.text;
        for (u64 i = 0; i < t.count(); ++i) {
            EXPECT_EQ(t.word(i), c.words[i]);
            EXPECT_EQ(t.word_len(i), c.words[i].size());
        }
        // An index equal to the count is one past the last word and yields an empty word of length
        // 0.
        EXPECT_EQ(t.word(t.count()), "");
        EXPECT_EQ(t.word_len(t.count()), 0u);
    }
}

// Shows that the lexer takes its keywords from the text it is given and not from a built-in list.
TEST(LexerKeywords, KindsBelongToPositionsOfTheGivenText) {
    // Word 0 is empty and never matches; "b" is both word 2 and word 31 and
    // takes the first; word 30 is kind 90 and word 32 kind 92.
    std::string text = "|a|b";
    // The empty word, a and b are words 0 to 2, this loop adds w3 to w29 at the positions their
    // names give, and s, b and t become words 30, 31 and 32.
    for (int i = 3; i < 30; ++i) text += "|w" + std::to_string(i);
    text += "|s|b|t";
    // The text contains no fn, so Fn and fnx have to come out as plain identifiers.
    Lexer lx("a b s t w3 Fn fnx", text, "k.te");
    lx.run();
    // Words 1, 2 and 3 have kinds 5, 6 and 7, four above their position. From word 30 on the
    // distance is 60, which gives 90 for s and 92 for t.
    EXPECT_EQ(lx.token_kind(0), static_cast<TokenKind>(5));
    EXPECT_EQ(lx.token_kind(1), static_cast<TokenKind>(6));
    EXPECT_EQ(lx.token_kind(2), static_cast<TokenKind>(90));
    // Word 32 lies beyond the 31 words of the regular keyword text, yet still gets a kind by the
    // same rule.
    EXPECT_EQ(lx.token_kind(3), static_cast<TokenKind>(92));
    EXPECT_EQ(lx.token_kind(4), static_cast<TokenKind>(7));
    EXPECT_EQ(lx.token_kind(5), TokenKind::Ident);
    EXPECT_EQ(lx.token_kind(6), TokenKind::Ident);
    // The text is returned as it was passed, with the leading empty word and the repeated b.
    EXPECT_EQ(lx.keyword_text(), text);
}

TEST(LexerKeywords, ExactAndCaseSensitive) {
    // A name is read to its end before it is looked up, so ifx is not split into if and x.
    // Keywords are not interned: the identifiers get ids 0, 1 and 2 although static stands between
    // the last two.
    const Case cases[] = {
        {"if ifx If static statics", "KwIf 1:1 2 0 0\n"
                                     "Ident 1:4 3 0 0 'ifx'\n"
                                     "Ident 1:8 2 0 1 'If'\n"
                                     "KwStatic 1:11 6 0 0\n"
                                     "Ident 1:18 7 0 2 'statics'\n"
                                     "Eof 1:25 0 0 0\n"},
    };
    expect_rows(cases, std::size(cases));
}

// ---- operators ----------------------------------------------------------------

TEST(LexerOperators, EverySpellingAloneIsOneToken) {
    // Counts the spellings visited, so that a table that lost entries, or was empty, cannot pass
    // unnoticed.
    u64 seen = 0;
    for (const OpSpelling& op : kOpSpellings) {
        Lexed l(op.text);
        // One token for the spelling and one for the end; a spelling read in two pieces would give
        // three.
        ASSERT_EQ(l.lx.token_count(), 2u) << op.text;
        EXPECT_EQ(l.lx.token_kind(0), op.kind) << op.text;
        EXPECT_EQ(l.lx.token_len(0), op.text.size()) << op.text;
        // The end token starts right after the operator, at column 4 for a spelling of three
        // characters, which shows that all of it was consumed.
        EXPECT_EQ(l.lx.token_col(1), op.text.size() + 1) << op.text;
        EXPECT_EQ(l.lx.error_count(), 0u) << op.text;
        ++seen;
    }
    EXPECT_EQ(seen, 53u);
}

// Covers sequences where several readings are possible: at each point the longest known spelling
// wins, and scanning resumes after it.
TEST(LexerOperators, LongestMatchFirst) {
    // The expected kinds leave out the end token, which the loop checks separately.
    struct Seq {
        const char* src;
        std::vector<TokenKind> kinds;
    };
    using K = TokenKind;
    // In "+%=" the longest spelling at the start is +%, which leaves a lone =, while "<<=" is a
    // single token. A space ends a token, so "a< <=b" gives < and <= from the same characters.
    // Sequences that look like operators elsewhere, such as "::" and "=>", fall apart into single
    // characters here.
    const Seq cases[] = {
        {"+%=", {K::PlusWrap, K::Assign}},
        {"..=", {K::DotDot, K::Assign}},
        {"...", {K::DotDot, K::Dot}},
        {"::", {K::Colon, K::Colon}},
        {"=>", {K::Assign, K::Gt}},
        {"||=", {K::OrOr, K::Assign}},
        {"<-", {K::Lt, K::Minus}},
        {"a<<=b", {K::Ident, K::ShlAssign, K::Ident}},
        {"a< <=b", {K::Ident, K::Lt, K::Le, K::Ident}},
        {">>=>>", {K::ShrAssign, K::Shr}},
        {"->-", {K::Arrow, K::Minus}},
        {"---", {K::MinusMinus, K::Minus}},
        {"*|*%", {K::StarSat, K::StarWrap}},
        {"-|=", {K::MinusSat, K::Assign}},
        {"!==", {K::NotEq, K::Assign}},
        {"&&&", {K::AndAnd, K::Amp}},
        {"<<<", {K::Shl, K::Lt}},
        {"#[x]", {K::Hash, K::LBracket, K::Ident, K::RBracket}},
    };
    for (const Seq& c : cases) {
        Lexed l(c.src);
        // One more than the listed kinds, for the end token. Asserting it keeps the loop from
        // running past the tokens when the source splits differently.
        ASSERT_EQ(l.lx.token_count(), c.kinds.size() + 1) << c.src;
        for (u64 i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ(l.lx.token_kind(i), c.kinds[i]) << c.src << " token " << i;
        EXPECT_EQ(l.lx.token_kind(c.kinds.size()), K::Eof);
    }
}

// ---- layout, comments and identifiers ---------------------------------------------

TEST(LexerLayout, PositionsAndComments) {
    const Case cases[] = {
        {"", "Eof 1:1 0 0 0\n"},
        {"x", "Ident 1:1 1 0 0 'x'\nEof 1:2 0 0 0\n"},
        {"a\n  bc\n", "Ident 1:1 1 0 0 'a'\nIdent 2:3 2 0 1 'bc'\nEof 3:1 0 0 0\n"},
        // A tab and a carriage return count one column each.
        {"\ta\r\tb", "Ident 1:2 1 0 0 'a'\nIdent 1:5 1 0 1 'b'\nEof 1:6 0 0 0\n"},
        // Continuation bytes add no column.
        {"\"\xC3\xA9\" x", "Str 1:1 3 0 0 Str[2] C3 A9\nIdent 1:5 1 0 0 'x'\nEof 1:6 0 0 0\n"},
        {"/* \xE2\x82\xAC */z", "Ident 1:8 1 0 0 'z'\nEof 1:9 0 0 0\n"},
        {"a//x", "Ident 1:1 1 0 0 'a'\nEof 1:5 0 0 0\n"},
        {"a// x\nb", "Ident 1:1 1 0 0 'a'\nIdent 2:1 1 0 1 'b'\nEof 2:2 0 0 0\n"},
        {"a/ /x", "Ident 1:1 1 0 0 'a'\nSlash 1:2 1 0 0\nSlash 1:4 1 0 0\nIdent 1:5 1 0 1 'x'\nEof 1:6 0 0 0\n"},
        {"x/*y*/z", "Ident 1:1 1 0 0 'x'\nIdent 1:7 1 0 1 'z'\nEof 1:8 0 0 0\n"},
        {"/* a /* b */ c */d", "Ident 1:18 1 0 0 'd'\nEof 1:19 0 0 0\n"},
        {"/*\n*/ /**/ /*/ */q", "Ident 2:15 1 0 0 'q'\nEof 2:16 0 0 0\n"},
        {"/* x */\n// y", "Eof 2:5 0 0 0\n"},
        {"x/=2", "Ident 1:1 1 0 0 'x'\nSlashAssign 1:2 2 0 0\nInt 1:4 1 2 0\nEof 1:5 0 0 0\n"},
        {"_1 _ a_b9 A1", "Ident 1:1 2 0 0 '_1'\nIdent 1:4 1 0 1 '_'\nIdent 1:6 4 0 2 'a_b9'\n"
                         "Ident 1:11 2 0 3 'A1'\nEof 1:13 0 0 0\n"},
        // Symbols are ids of the interner, so a repeated name has one id.
        {"aa bb aa", "Ident 1:1 2 0 0 'aa'\nIdent 1:4 2 0 1 'bb'\nIdent 1:7 2 0 0 'aa'\nEof 1:9 0 0 0\n"},
        // b, u and f before a quotation mark open literals; apart they are names.
        {"b \"x\" u f", "Ident 1:1 1 0 0 'b'\nStr 1:3 3 0 0 Str[1] 78\nIdent 1:7 1 0 1 'u'\n"
                       "Ident 1:9 1 0 2 'f'\nEof 1:10 0 0 0\n"},
        {"\x0B\x0C", "Eof 1:3 0 0 0\n"},
    };
    // The error count is checked too, so comments and unusual white space must pass without a
    // diagnostic.
    expect_rows(cases, std::size(cases));
}

// The readers accept an index past the end and return zero, so a caller may look one token ahead
// without testing the count first.
TEST(LexerLayout, ReadsPastTheEndYieldZero) {
    Lexed l("a");
    // The count includes the end token: "a" gives indices 0 and 1, and n = 2 is the first index
    // without a token.
    u64 n = l.lx.token_count();
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(static_cast<u32>(l.lx.token_kind(n)), 0u);
    EXPECT_EQ(l.lx.token_line(n), 0u);
    EXPECT_EQ(l.lx.token_col(n), 0u);
    EXPECT_EQ(l.lx.token_len(n), 0u);
    EXPECT_EQ(l.lx.token_value(n), 0u);
    EXPECT_EQ(l.lx.token_sym(n), 0u);
    // With no literal in the source even string 0 is out of range, and its readers return zero as
    // well.
    EXPECT_EQ(l.lx.string_count(), 0u);
    EXPECT_EQ(l.lx.string_len(0), 0u);
    EXPECT_EQ(l.lx.string_byte(0, 0), 0u);
    EXPECT_EQ(l.lx.string_unit(0, 0), 0u);
}

TEST(LexerLayout, SecondRunOnlyAddsAnEndToken) {
    Lexer lx("a b", kKeywordText, "t.te");
    lx.run();
    // The position stays at the end of the source and the earlier tokens are kept, so this run
    // finds nothing left and appends a second end token at 1:4. Lexing another source goes through
    // restart.
    lx.run();
    EXPECT_EQ(dump(&lx), "Ident 1:1 1 0 0 'a'\nIdent 1:3 1 0 1 'b'\nEof 1:4 0 0 0\nEof 1:4 0 0 0\n");
}

TEST(LexerInterner, SharedInternerIsUsedAndOutlivesTheLexer) {
    // Declared outside both inner blocks, so it is still alive after each lexer is destroyed.
    Interner shared;
    // Takes id 0 before any lexer runs, so a lexer that uses this interner has to find zz under
    // that id.
    ASSERT_EQ(shared.intern_bytes("zz"), 0);
    {
        // No interner is set here, so this lexer uses one of its own. Its count of 1 shows that
        // the name went there and not into the shared one.
        Lexer root("zz", kKeywordText, "root.te");
        root.run();
        EXPECT_EQ(root.interner()->text(root.token_sym(0)), "zz");
        EXPECT_EQ(root.interner()->intern_count(), 1u);
        EXPECT_NE(root.interner(), &shared);
    }
    {
        Lexer lx("qq zz", kKeywordText, "m.te");
        // Set before run, because names get their ids while the source is lexed.
        lx.set_interner(&shared);
        lx.run();
        EXPECT_EQ(lx.interner(), &shared);
        // qq comes first in the source but gets id 1, as zz already holds 0; with a private
        // interner the two ids would be swapped.
        EXPECT_EQ(lx.token_sym(0), 1u);
        EXPECT_EQ(lx.token_sym(1), 0u);
        EXPECT_EQ(lx.symbol(1), "qq");
        EXPECT_EQ(lx.symbol_len(0), 2u);
        // symbol_text gives a pointer to bytes without a length, so the view is built with the
        // known length of 2.
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(lx.symbol_text(1)), 2), "qq");
    }
    // The lexer is gone by now, yet the name it added can still be read from the shared interner.
    EXPECT_EQ(shared.intern_count(), 2u);
    EXPECT_EQ(shared.text(1), "qq");
}

// A restarted lexer reads each source as a new lexer on the same interner
// would: tokens, positions, texts, diagnostics and the file name are the
// source's own, whatever the source before held or refused.
TEST(LexerInterner, RestartReadsLikeANewLexer) {
    // The order matters, because each source runs on what the one before left behind. The empty
    // one follows three string literals and must report no strings; the plain x follows a refused
    // escape and an open comment and must show neither.
    const std::string_view sources[] = {
        "fn f() -> u64 {\n    let t = \"long text\"\n    return 0xFF_FF + 1.5 as u64 $\n}\n",
        "b\"ab\" u\"xy\" f\"{a}\" `\n  zz 7",
        "",
        "let q = \"\\q\"  /* open",
        "x",
    };
    // Each side has its own interner, fed the same sources in the same order, so ids grow alike on
    // both. The first run below uses an empty source and therefore adds no name to shared_a that
    // shared_b lacks.
    Interner shared_a, shared_b;
    Lexer reused("", kKeywordText, "first.te");
    reused.set_interner(&shared_a);
    reused.run();
    for (std::string_view src : sources) {
        // The name is built from the source length, "m0.te" for the empty source and "m1.te" for
        // x, so a file name kept from an earlier round would show up.
        std::string name = "m" + std::to_string(src.size()) + ".te";
        // restart gets only the source and the name. The keyword text and the interner carry over,
        // or the dumps below would differ in kinds or symbol ids.
        reused.restart(src, name);
        reused.run();
        Lexer fresh(src, kKeywordText, name);
        fresh.set_interner(&shared_b);
        fresh.run();
        EXPECT_EQ(dump(&reused), dump(&fresh)) << src;
        ByteBuf a, b, na, nb;
        diag_render_all(reused.diagnostics(), &a);
        diag_render_all(fresh.diagnostics(), &b);
        EXPECT_EQ(a.view(), b.view()) << src;
        reused.file_name(&na);
        fresh.file_name(&nb);
        EXPECT_EQ(na.view(), nb.view());
        // The new lexer has registered a single file, so equal ids mean that restarting replaces
        // the file entry and does not add one per source.
        EXPECT_EQ(reused.file_id(), fresh.file_id());
        EXPECT_EQ(reused.string_count(), fresh.string_count()) << src;
    }
}

TEST(LexerInterner, FileNameAsRegistered) {
    Lexer lx("", kKeywordText, "<segment>");
    ByteBuf name;
    // file_name appends to the buffer, so text already in it has to stay in front.
    name.append("at ");
    lx.file_name(&name);
    EXPECT_EQ(name.view(), "at <segment>");
    EXPECT_EQ(lx.diagnostics()->source(lx.file_id()).data(), std::string_view("").data());
}

// ---- integer literals ---------------------------------------------------------------

TEST(LexerIntegers, ValuesBasesAndSeparators) {
    // A leading zero alone does not change the base, so 007 is 7, and underscores may repeat or
    // trail. A dot with no digit after it ends the integer: "1.e5" gives 1, a dot and the name e5.
    // In base 16 the letters e and f are digits, so 0x1f is 31 and not an f32. 16777217f is 2^24 +
    // 1, halfway between two f32 values, and rounds to 2^24, 0x4B800000. With the suffix the
    // 64-bit limit does not apply, so a value near 1e20 is accepted.
    const Case cases[] = {
        {"0", "Int 1:1 1 0 0\nEof 1:2 0 0 0\n"},
        {"007", "Int 1:1 3 7 0\nEof 1:4 0 0 0\n"},
        {"0x_FF 0xff 0XfF", "Int 1:1 5 255 0\nInt 1:7 4 255 0\nInt 1:12 4 255 0\nEof 1:16 0 0 0\n"},
        {"0b1010_0101 0B1", "Int 1:1 11 165 0\nInt 1:13 3 1 0\nEof 1:16 0 0 0\n"},
        {"1__000_", "Int 1:1 7 1000 0\nEof 1:8 0 0 0\n"},
        {"1_", "Int 1:1 2 1 0\nEof 1:3 0 0 0\n"},
        {"18446744073709551615", "Int 1:1 20 18446744073709551615 0\nEof 1:21 0 0 0\n"},
        {"0xFFFFFFFFFFFFFFFF", "Int 1:1 18 18446744073709551615 0\nEof 1:19 0 0 0\n"},
        {"0b" "1111111111111111111111111111111111111111111111111111111111111111",
         "Int 1:1 66 18446744073709551615 0\nEof 1:67 0 0 0\n"},
        {"000000000000000000000000000042", "Int 1:1 30 42 0\nEof 1:31 0 0 0\n"},
        {"0x1f", "Int 1:1 4 31 0\nEof 1:5 0 0 0\n"},
        {"0xE5", "Int 1:1 4 229 0\nEof 1:5 0 0 0\n"},
        {"5..7", "Int 1:1 1 5 0\nDotDot 1:2 2 0 0\nInt 1:4 1 7 0\nEof 1:5 0 0 0\n"},
        {"1.e5", "Int 1:1 1 1 0\nDot 1:2 1 0 0\nIdent 1:3 2 0 0 'e5'\nEof 1:5 0 0 0\n"},
        {"1._5", "Int 1:1 1 1 0\nDot 1:2 1 0 0\nIdent 1:3 2 0 0 '_5'\nEof 1:5 0 0 0\n"},
        {"x.0", "Ident 1:1 1 0 0 'x'\nDot 1:2 1 0 0\nInt 1:3 1 0 0\nEof 1:4 0 0 0\n"},
        {"3-1", "Int 1:1 1 3 0\nMinus 1:2 1 0 0\nInt 1:3 1 1 0\nEof 1:4 0 0 0\n"},
        // The suffix 'f' makes an f32 literal.
        {"2f", "F32 1:1 2 0x40000000 0\nEof 1:3 0 0 0\n"},
        {"0f 1_f", "F32 1:1 2 0x00000000 0\nF32 1:4 3 0x3F800000 0\nEof 1:7 0 0 0\n"},
        {"16777217f", "F32 1:1 9 0x4B800000 0\nEof 1:10 0 0 0\n"},
        {"99999999999999999999f", "F32 1:1 21 0x60AD78EC 0\nEof 1:22 0 0 0\n"},
        {"2f.x", "F32 1:1 2 0x40000000 0\nDot 1:3 1 0 0\nIdent 1:4 1 0 0 'x'\nEof 1:5 0 0 0\n"},
    };
    // Values up to 18446744073709551615, which is 2^64 - 1, must pass here in each of the three
    // bases without an error.
    expect_rows(cases, std::size(cases));
}

// A refused integer still gives one Int token with value 0 that covers the whole run of letters,
// digits and underscores, so its remains are not read as a name.
TEST(LexerIntegers, Diagnostics) {
    // An invalid character is marked alone, while a literal without digits or one that is too
    // large is underlined in full. "123abc+1" is marked at column 4, the token is 6 characters
    // long, and lexing resumes at the plus. An f counts as a suffix only at the end of the run, so
    // in 2fx it is the invalid character. Both oversized values are 2^64, one more than fits.
    // "0b1.5" expects no diagnostic: a binary literal takes no fraction, so it ends before the
    // dot.
    const DiagCase cases[] = {
        {"0x", "Int 1:1 2 0 0\nEof 1:3 0 0 0\n",
         "error: integer literal without digits (base 16)\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | 0x\n"
         "   | ^^ here\n"},
        {"x = 0b;", "Ident 1:1 1 0 0 'x'\nAssign 1:3 1 0 0\nInt 1:5 2 0 0\nSemi 1:7 1 0 0\nEof 1:8 0 0 0\n",
         "error: integer literal without digits (base 2)\n"
         "  --> t.te:1:5\n"
         "   |\n"
         " 1 | x = 0b;\n"
         "   |     ^^ here\n"},
        {"0x__", "Int 1:1 4 0 0\nEof 1:5 0 0 0\n",
         "error: integer literal without digits (base 16)\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | 0x__\n"
         "   | ^^^^ here\n"},
        {"0b102", "Int 1:1 5 0 0\nEof 1:6 0 0 0\n",
         "error: invalid character '2' in an integer literal to base 2\n"
         "  --> t.te:1:5\n"
         "   |\n"
         " 1 | 0b102\n"
         "   |     ^ here\n"},
        {"0xg1", "Int 1:1 4 0 0\nEof 1:5 0 0 0\n",
         "error: invalid character 'g' in an integer literal to base 16\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | 0xg1\n"
         "   |   ^ here\n"},
        {"123abc+1", "Int 1:1 6 0 0\nPlus 1:7 1 0 0\nInt 1:8 1 1 0\nEof 1:9 0 0 0\n",
         "error: invalid character 'a' in an integer literal to base 10\n"
         "  --> t.te:1:4\n"
         "   |\n"
         " 1 | 123abc+1\n"
         "   |    ^ here\n"},
        {"1ex", "Int 1:1 3 0 0\nEof 1:4 0 0 0\n",
         "error: invalid character 'e' in an integer literal to base 10\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | 1ex\n"
         "   |  ^ here\n"},
        {"1e_5", "Int 1:1 4 0 0\nEof 1:5 0 0 0\n",
         "error: invalid character 'e' in an integer literal to base 10\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | 1e_5\n"
         "   |  ^ here\n"},
        {"2fx", "Int 1:1 3 0 0\nEof 1:4 0 0 0\n",
         "error: invalid character 'f' in an integer literal to base 10\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | 2fx\n"
         "   |  ^ here\n"},
        // Only the first invalid character is reported; an 'f' after one is
        // no suffix.
        {"1a2bf", "Int 1:1 5 0 0\nEof 1:6 0 0 0\n",
         "error: invalid character 'a' in an integer literal to base 10\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | 1a2bf\n"
         "   |  ^ here\n"},
        {"0b1.5", "Int 1:1 3 1 0\nDot 1:4 1 0 0\nInt 1:5 1 5 0\nEof 1:6 0 0 0\n", ""},
        {"18446744073709551616", "Int 1:1 20 0 0\nEof 1:21 0 0 0\n",
         "error: integer literal is too large (more than 64 bit)\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | 18446744073709551616\n"
         "   | ^^^^^^^^^^^^^^^^^^^^ here\n"},
        {"0x1_0000_0000_0000_0000", "Int 1:1 23 0 0\nEof 1:24 0 0 0\n",
         "error: integer literal is too large (more than 64 bit)\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | 0x1_0000_0000_0000_0000\n"
         "   | ^^^^^^^^^^^^^^^^^^^^^^^ here\n"},
    };
    // expect_diags does not check the error count; for "0b1.5" the empty expected text is what
    // requires that nothing is reported.
    expect_diags(cases, std::size(cases));
}

}  // namespace
}  // namespace tesk
