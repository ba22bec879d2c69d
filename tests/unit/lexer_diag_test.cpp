// Lexer diagnostics: unknown characters and their hints, unclosed block
// comments, missing exponents, the store's limit, and the refusal of a
// source too large for u32 positions.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>

#include "lexer_rows.h"

namespace tesk {
namespace {

TEST(LexerDiagnostics, UnknownCharactersAndHints) {
    struct Hint {
        const char* ch;  // the character as UTF-8
        const char* help;  // nullptr: no help
    };
    // The rows are grouped by the help they expect: marks resembling a single quote, a double
    // quote or a minus sign, then blanks other than U+0020, then '@'. The rest get the error
    // without a help line. Each row must produce exactly one error, even when its character has
    // several bytes.
    const Hint hints[] = {
        {"'", "Tesk has no character literals -- write a text literal with '\"'"},
        {"\xE2\x80\x98", "Tesk has no character literals -- write a text literal with '\"'"},
        {"\xE2\x80\x99", "Tesk has no character literals -- write a text literal with '\"'"},
        {"\xE2\x80\x9A", "Tesk has no character literals -- write a text literal with '\"'"},
        {"\xE2\x80\x9B", "Tesk has no character literals -- write a text literal with '\"'"},
        {"\xE2\x80\x9C", "did you mean the quotation mark '\"'?"},
        {"\xE2\x80\x9D", "did you mean the quotation mark '\"'?"},
        {"\xE2\x80\x9E", "did you mean the quotation mark '\"'?"},
        {"\xC2\xAB", "did you mean the quotation mark '\"'?"},
        {"\xC2\xBB", "did you mean the quotation mark '\"'?"},
        {"`", "did you mean the quotation mark '\"'?"},
        {"\xE2\x80\x93", "did you mean the minus sign '-'?"},
        {"\xE2\x80\x94", "did you mean the minus sign '-'?"},
        {"\xE2\x88\x92", "did you mean the minus sign '-'?"},
        {"\xC2\xA0", "that is the blank U+00A0, not the blank U+0020"},
        {"\xE2\x80\x87", "that is the blank U+2007, not the blank U+0020"},
        {"\xE2\x80\xAF", "that is the blank U+202F, not the blank U+0020"},
        {"\xE3\x80\x80", "that is the blank U+3000, not the blank U+0020"},
        {"@", "Tesk has no annotations with '@' -- an attribute is written '#[name]'"},
        {"$", nullptr},
        {"\\", nullptr},
        {"\x01", nullptr},
        {"\x7F", nullptr},
        {"\xCE\xBB", nullptr},          // a Greek letter is no identifier character
        {"\xF0\x9F\x98\x80", nullptr},  // four bytes, one character
        {"\x80", nullptr},              // a lone continuation byte, no column
        {"\xFF", nullptr},
    };
    for (const Hint& h : hints) {
        // The prefix "a " puts the character at column 3, and the b behind it shows that scanning
        // goes on. The parts are joined at run time; inside one literal the b would be taken as
        // another digit of the hex escape, so that "\x01b" would be a single byte.
        std::string src = std::string("a ") + h.ch + "b";
        Lexed l(src);
        // The tokens are a, b and Eof: an unknown character is reported but yields no token.
        ASSERT_EQ(l.lx.token_count(), 3u) << h.ch;
        // The character takes one column, whatever its bytes; a lone
        // continuation byte takes none.
        EXPECT_EQ(l.lx.token_col(1), h.ch[0] == '\x80' ? 3u : 4u) << h.ch;
        // The whole rendered text is compared, so the position, the source line and the single
        // caret are checked together. With one error there is no closing line with a total.
        std::string want = std::string("error: unknown character '") + h.ch + "' in the source text\n" +
                           "  --> t.te:1:3\n"
                           "   |\n"
                           " 1 | " + src + "\n" +
                           "   |   ^ here\n";
        if (h.help != nullptr) want += std::string("   = help: ") + h.help + "\n";
        EXPECT_EQ(l.diags(), want) << h.ch;
    }
}

TEST(LexerDiagnostics, ScanningGoesOnAfterEachError) {
    const DiagCase cases[] = {
        {"x = 'a';",
         "Ident 1:1 1 0 0 'x'\nAssign 1:3 1 0 0\nIdent 1:6 1 0 1 'a'\nSemi 1:8 1 0 0\nEof 1:9 0 0 0\n",
         "error: unknown character ''' in the source text\n"
         "  --> t.te:1:5\n"
         "   |\n"
         " 1 | x = 'a';\n"
         "   |     ^ here\n"
         "   = help: Tesk has no character literals -- write a text literal with '\"'\n"
         "error: unknown character ''' in the source text\n"
         "  --> t.te:1:7\n"
         "   |\n"
         " 1 | x = 'a';\n"
         "   |       ^ here\n"
         "   = help: Tesk has no character literals -- write a text literal with '\"'\n"
         "2 errors found\n"},
        {"@inline fn", "Ident 1:2 6 0 0 'inline'\nKwFn 1:9 2 0 0\nEof 1:11 0 0 0\n",
         "error: unknown character '@' in the source text\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | @inline fn\n"
         "   | ^ here\n"
         "   = help: Tesk has no annotations with '@' -- an attribute is written '#[name]'\n"},
        {"a\n\tb \xE2\x80\x93 1", "Ident 1:1 1 0 0 'a'\nIdent 2:2 1 0 1 'b'\nInt 2:6 1 1 0\nEof 2:7 0 0 0\n",
         "error: unknown character '\xE2\x80\x93' in the source text\n"
         "  --> t.te:2:4\n"
         "   |\n"
         " 2 |     b \xE2\x80\x93 1\n"
         "   |       ^ here\n"
         "   = help: did you mean the minus sign '-'?\n"},
        {"a /* /* */ b", "Ident 1:1 1 0 0 'a'\nEof 1:13 0 0 0\n",
         "error: block comment is not closed ('*/' missing)\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | a /* /* */ b\n"
         "   |   ^^ here\n"},
        {"/*\n", "Eof 2:1 0 0 0\n",
         "error: block comment is not closed ('*/' missing)\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | /*\n"
         "   | ^^ here\n"},
        {"1.5e", "Float 1:1 4 0x0000000000000000 0x00000000\nEof 1:5 0 0 0\n",
         "error: floating point literal: the digits of the exponent are missing after 'e'\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | 1.5e\n"
         "   | ^^^^ here\n"},
        {"x=1.5e+;", "Ident 1:1 1 0 0 'x'\nAssign 1:2 1 0 0\nFloat 1:3 5 0x0000000000000000 0x00000000\n"
                     "Semi 1:8 1 0 0\nEof 1:9 0 0 0\n",
         "error: floating point literal: the digits of the exponent are missing after 'e'\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | x=1.5e+;\n"
         "   |   ^^^^^ here\n"},
        {"1.5else", "Float 1:1 4 0x0000000000000000 0x00000000\nIdent 1:5 3 0 0 'lse'\nEof 1:8 0 0 0\n",
         "error: floating point literal: the digits of the exponent are missing after 'e'\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | 1.5else\n"
         "   | ^^^^ here\n"},
        // Errors of several kinds in one source, in source order.
        {"0x $\n\"\\q\" 1.0E", "Int 1:1 2 0 0\nStr 2:1 4 0 0 Str[0]\nFloat 2:6 4 0x0000000000000000 0x00000000\n"
                              "Eof 2:10 0 0 0\n",
         "error: integer literal without digits (base 16)\n"
         "  --> t.te:1:1\n"
         "   |\n"
         " 1 | 0x $\n"
         "   | ^^ here\n"
         "error: unknown character '$' in the source text\n"
         "  --> t.te:1:4\n"
         "   |\n"
         " 1 | 0x $\n"
         "   |    ^ here\n"
         "error: in a string literal: unknown escape '\\q'\n"
         "  --> t.te:2:2\n"
         "   |\n"
         " 2 | \"\\q\" 1.0E\n"
         "   |  ^ here\n"
         "error: floating point literal: the digits of the exponent are missing after 'e'\n"
         "  --> t.te:2:6\n"
         "   |\n"
         " 2 | \"\\q\" 1.0E\n"
         "   |      ^^^^ here\n"
         "4 errors found\n"},
    };
    expect_diags(cases, std::size(cases));
}

// The source holds 45 times "$x" and then "$$", so it has 47 errors on 92 columns. Errors past the
// 40th are dropped, but they may not stop the scan or cost a token.
TEST(LexerDiagnostics, StoreKeepsFortyAndTokensStayComplete) {
    std::string src;
    for (int i = 0; i < 45; ++i) src += "$x";
    src += "$$";
    Lexed l(src);
    EXPECT_EQ(l.lx.error_count(), 40u);
    ASSERT_EQ(l.lx.token_count(), 46u);
    for (u64 i = 0; i < 45; ++i) {
        EXPECT_EQ(l.lx.token_kind(i), TokenKind::Ident);
        // Pair i starts at column 2i + 1 with its '$', so its x stands at 2i + 2.
        EXPECT_EQ(l.lx.token_col(i), 2 * i + 2);
    }
    EXPECT_EQ(l.lx.token_kind(45), TokenKind::Eof);
    // Eof stands one column after the 92 characters, behind the last two '$', whose errors were no
    // longer stored.
    EXPECT_EQ(l.lx.token_col(45), 93u);
    // The stored errors are the first forty, not the latest: number 39, counted from 0, is the '$'
    // at 2 * 39 + 1 = 79.
    EXPECT_EQ(l.lx.diagnostics()->col(39), 79u);
}

TEST(LexerDiagnostics, SourceTooLargeForPositionsIsRefused) {
    // A source of 2^32 bytes would pass the u32 columns. It is refused
    // before any byte is read: the mapping allows no access at all.
    const u64 size = 1ull << 32;
    // PROT_NONE turns a read of any source byte into a crash of the test, and MAP_NORESERVE asks
    // for 4 GiB of address space without reserving memory for it.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    {
        // The lexer lives in its own block because it refers to the mapping, which is released at
        // the end of the test.
        Lexer lx(std::string_view(static_cast<const char*>(p), size), kKeywordText, "big.te");
        lx.run();
        // Even a refused source yields a token list that ends in Eof, so a consumer that reads up
        // to Eof still finds its end.
        EXPECT_EQ(dump(&lx), "Eof 1:1 0 0 0\n");
        ByteBuf out;
        diag_render_all(lx.diagnostics(), &out);
        // The message names only the file, with no line and no excerpt, since printing an excerpt
        // would have to read the source.
        EXPECT_EQ(out.view(),
                  "error: source text is too large for the lexer (4294967296 bytes, at most "
                  "4294967294)\n"
                  "  --> big.te\n");
    }
    {
        // One byte less is still refused; the limit leaves room for the
        // column after the last character.
        Lexer lx(std::string_view(static_cast<const char*>(p), size - 1), kKeywordText, "big.te");
        // The error is there without a call of run(), so the size is already checked on
        // construction. At the limit of 4294967294 bytes on one line, Eof stands at column
        // 4294967295, the largest u32; one byte more would need 2^32.
        EXPECT_EQ(lx.error_count(), 1u);
    }
    munmap(p, size);
}

}  // namespace
}  // namespace tesk
