// Text literals: the four forms, every escape and every refusal, and the
// string pool after a failed literal.
#include <gtest/gtest.h>

#include <string>

#include "lexer_rows.h"

namespace tesk {
namespace {

// Pins what the lexer stores for a text literal and what it reports when it refuses one. The
// table-driven tests pass sources through Lexed and compare token rows, and rendered diagnostics
// for the refusals; the others read the string table directly. A string token's sym is its index
// in that table, and a refused literal keeps its token and index but holds no bytes. Expected
// positions are therefore those of the source text, while expected bytes follow from the decoded
// content packed in the pool.
TEST(LexerStrings, FormsAndEscapes) {
    // The length after the position counts source characters, quotes and prefix included, while
    // the bracketed number counts decoded units. For example u"\xFF\n" is 9 characters long but
    // holds 2 units, printed low byte first as FF 00 0A 00. A raw U+1F600 in a Str16 literal
    // becomes the pair D83D DE00, so one character yields 2 units and 4 bytes. The escape \0 takes
    // no further digits, so \01 is a zero byte followed by the character 1.
    const Case cases[] = {
        {"\"\"", "Str 1:1 2 0 0 Str[0]\nEof 1:3 0 0 0\n"},
        {"b\"\"", "Str 1:1 3 0 0 Bytes[0]\nEof 1:4 0 0 0\n"},
        {"u\"\" f\"\"", "Str 1:1 3 0 0 Str16[0]\nFormatStr 1:5 3 0 1 Format[0]\nEof 1:8 0 0 0\n"},
        {"\"a\\\"b\"", "Str 1:1 6 0 0 Str[3] 61 22 62\nEof 1:7 0 0 0\n"},
        {"\"a\\\\\"", "Str 1:1 5 0 0 Str[2] 61 5C\nEof 1:6 0 0 0\n"},
        {"\"\\n\\r\\t\\0\\\\\\\"\\'\"", "Str 1:1 16 0 0 Str[7] 0A 0D 09 00 5C 22 27\nEof 1:17 0 0 0\n"},
        {"\"\\01\"", "Str 1:1 5 0 0 Str[2] 00 31\nEof 1:6 0 0 0\n"},
        {"\"\\x41\\x7f\\x7F\"", "Str 1:1 14 0 0 Str[3] 41 7F 7F\nEof 1:15 0 0 0\n"},
        {"b\"\\xFF\\x00a\\n\"", "Str 1:1 14 0 0 Bytes[4] FF 00 61 0A\nEof 1:15 0 0 0\n"},
        {"u\"\\xFF\\n\"", "Str 1:1 9 0 0 Str16[2] FF 00 0A 00\nEof 1:10 0 0 0\n"},
        {"\"\xC3\xA9\"", "Str 1:1 3 0 0 Str[2] C3 A9\nEof 1:4 0 0 0\n"},
        {"u\"\xC3\xA9\"", "Str 1:1 4 0 0 Str16[1] E9 00\nEof 1:5 0 0 0\n"},
        {"u\"\xF0\x9F\x98\x80\"", "Str 1:1 4 0 0 Str16[2] 3D D8 00 DE\nEof 1:5 0 0 0\n"},
        {"u\"a\xE2\x82\xAC\"", "Str 1:1 5 0 0 Str16[2] 61 00 AC 20\nEof 1:6 0 0 0\n"},
        // \u escapes: four digits, braces with any number of digits, pairs.
        {"\"\\u00e9\\u{1F600}\"", "Str 1:1 17 0 0 Str[6] C3 A9 F0 9F 98 80\nEof 1:18 0 0 0\n"},
        {"\"\\uD83D\\uDE00\"", "Str 1:1 14 0 0 Str[4] F0 9F 98 80\nEof 1:15 0 0 0\n"},
        {"\"\\uD83D\\u{de00}\"", "Str 1:1 16 0 0 Str[4] F0 9F 98 80\nEof 1:17 0 0 0\n"},
        {"\"\\u{0000041}\\u{7FF}\\u{10FFFF}\"",
         "Str 1:1 30 0 0 Str[7] 41 DF BF F4 8F BF BF\nEof 1:31 0 0 0\n"},
        {"u\"\\uD83D\\uDE00\\u{1F600}\\uDC00\"",
         "Str 1:1 30 0 0 Str16[5] 3D D8 00 DE 3D D8 00 DE 00 DC\nEof 1:31 0 0 0\n"},
        {"u\"\\u{10FFFF}\"", "Str 1:1 13 0 0 Str16[2] FF DB FF DF\nEof 1:14 0 0 0\n"},
        // Format text stays raw, backslashes included.
        {"f\"x{y}\\n\"", "FormatStr 1:1 9 0 0 Format[6] 78 7B 79 7D 5C 6E\nEof 1:10 0 0 0\n"},
        {"f\"\\\"{a}\\\"\"", "FormatStr 1:1 10 0 0 Format[7] 5C 22 7B 61 7D 5C 22\nEof 1:11 0 0 0\n"},
        // A stray continuation byte after the quote adds no column and the
        // literal ends at its closing quote, leaving the name after it.
        {"\"\x80\"x", "Str 1:1 3 0 0 Str[1] 80\nIdent 1:3 1 0 0 'x'\nEof 1:4 0 0 0\n"},
        // Rows follow each other in the pool; a literal's position is its prefix.
        {"x(\"ab\", b\"c\")", "Ident 1:1 1 0 0 'x'\nLParen 1:2 1 0 0\nStr 1:3 4 0 0 Str[2] 61 62\n"
                              "Comma 1:7 1 0 0\nStr 1:9 4 0 1 Bytes[1] 63\nRParen 1:13 1 0 0\nEof 1:14 0 0 0\n"},
    };
    // expect_rows also requires an error count of zero, so a literal that decodes as expected but
    // leaves a diagnostic still fails.
    expect_rows(cases, std::size(cases));
}

// Reads the table by index instead of through dump, with one string of each of three flavours so
// that differing unit sizes lie next to each other in the pool.
TEST(LexerStrings, StringTableReaders) {
    // The pool holds 61 62, then E9 00 7A 00, then FE: strings 0, 1 and 2 take 2, 4 and 1 bytes.
    Lexed l("\"ab\" u\"\xC3\xA9z\" b\"\\xFE\"");
    const Lexer& lx = l.lx;
    ASSERT_EQ(lx.string_count(), 3u);
    EXPECT_EQ(lx.string_flavour(1), StrFlavour::Str16);
    // Length is in units of the flavour, so the two UTF-16 units of string 1 count as 2 here and
    // as 4 in the byte length below.
    EXPECT_EQ(lx.string_len(1), 2u);
    EXPECT_EQ(lx.string_byte_len(1), 4u);
    // A unit is put together from two pool bytes, low byte first: E9 00 reads as 0x00E9.
    EXPECT_EQ(lx.string_unit(1, 0), 0x00E9u);
    EXPECT_EQ(lx.string_unit(1, 1), u'z');
    // Units 0 and 1 exist; an index equal to the length yields zero instead of reaching the FE of
    // string 2.
    EXPECT_EQ(lx.string_unit(1, 2), 0u);
    EXPECT_EQ(lx.string_unit(0, 0), 0u);  // units are read from Str16 strings only
    EXPECT_EQ(lx.string_byte(0, 1), 'b');
    // String 0 ends after 61 62, and the pool byte that follows is E9. The index must be checked
    // against this string's own length, not against the size of the pool.
    EXPECT_EQ(lx.string_byte(0, 2), 0u);  // not the next string's first byte
    // Bytes come back unsigned, so 0xFE does not turn negative through a signed char.
    EXPECT_EQ(lx.string_byte(2, 0), 0xFEu);
    EXPECT_EQ(lx.string_flavour(2), StrFlavour::Bytes);
}

// A refused literal still yields a token spanning its source text, with an empty string behind it,
// so the tokens after it keep their positions and the lexer carries on.
TEST(LexerStrings, Refusals) {
    const DiagCase cases[] = {
        {"\"abc\nx", "Str 1:1 4 0 0 Str[0]\nIdent 2:1 1 0 0 'x'\nEof 2:2 0 0 0\n",
         "error: in a string literal: string literal without a closing \"\n"
         "  --> t.te:1:5\n"
         "   |\n"
         " 1 | \"abc\n"
         "   |     ^ here\n"},
        {"b\"ab", "Str 1:1 4 0 0 Bytes[0]\nEof 1:5 0 0 0\n",
         "error: in a string literal: string literal without a closing \"\n"
         "  --> t.te:1:5\n"
         "   |\n"
         " 1 | b\"ab\n"
         "   |     ^ here\n"},
        // An escaped line feed leaves the literal unclosed before it.
        {"\"a\\\nb", "Str 1:1 3 0 0 Str[0]\nIdent 2:1 1 0 0 'b'\nEof 2:2 0 0 0\n",
         "error: in a string literal: string literal without a closing \"\n"
         "  --> t.te:1:4\n"
         "   |\n"
         " 1 | \"a\\\n"
         "   |    ^ here\n"},
        {"\"\\", "Str 1:1 2 0 0 Str[0]\nEof 1:3 0 0 0\n",
         "error: in a string literal: string literal without a closing \"\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | \"\\\n"
         "   |   ^ here\n"},
        {"\"\\\"", "Str 1:1 3 0 0 Str[0]\nEof 1:4 0 0 0\n",
         "error: in a string literal: string literal without a closing \"\n"
         "  --> t.te:1:4\n"
         "   |\n"
         " 1 | \"\\\"\n"
         "   |    ^ here\n"},
        {"\"\\q\"", "Str 1:1 4 0 0 Str[0]\nEof 1:5 0 0 0\n",
         "error: in a string literal: unknown escape '\\q'\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\q\"\n"
         "   |  ^ here\n"},
        {"\"ab\\\xC3\xA9\"", "Str 1:1 6 0 0 Str[0]\nEof 1:7 0 0 0\n",
         "error: in a string literal: unknown escape '\\\xC3\xA9'\n"
         "  --> t.te:1:4\n"
         "   |\n"
         " 1 | \"ab\\\xC3\xA9\"\n"
         "   |    ^ here\n"},
        {"\"\\x4\"", "Str 1:1 5 0 0 Str[0]\nEof 1:6 0 0 0\n",
         "error: in a string literal: \\x expects exactly two hexadecimal digits\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\x4\"\n"
         "   |  ^ here\n"},
        {"b\"a\\xg0\"", "Str 1:1 8 0 0 Bytes[0]\nEof 1:9 0 0 0\n",
         "error: in a string literal: \\x expects exactly two hexadecimal digits\n"
         "  --> t.te:1:4\n"
         "   |\n"
         " 1 | b\"a\\xg0\"\n"
         "   |    ^ here\n"},
        {"\"\\u12\"", "Str 1:1 6 0 0 Str[0]\nEof 1:7 0 0 0\n",
         "error: in a string literal: \\u expects exactly four hexadecimal digits\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\u12\"\n"
         "   |  ^ here\n"},
        {"\"\\u{12x}\"", "Str 1:1 9 0 0 Str[0]\nEof 1:10 0 0 0\n",
         "error: in a string literal: \\u{...} expects hexadecimal digits\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\u{12x}\"\n"
         "   |  ^ here\n"},
        {"\"\\u{}\"", "Str 1:1 6 0 0 Str[0]\nEof 1:7 0 0 0\n",
         "error: in a string literal: \\u{...} is not terminated\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\u{}\"\n"
         "   |  ^ here\n"},
        {"\"\\u{41\"", "Str 1:1 7 0 0 Str[0]\nEof 1:8 0 0 0\n",
         "error: in a string literal: \\u{...} is not terminated\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\u{41\"\n"
         "   |  ^ here\n"},
        {"\"\\u{110000}\"", "Str 1:1 12 0 0 Str[0]\nEof 1:13 0 0 0\n",
         "error: in a string literal: code point above U+10FFFF is not representable\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\u{110000}\"\n"
         "   |  ^ here\n"},
        {"\"x\\uD83D\"", "Str 1:1 9 0 0 Str[0]\nEof 1:10 0 0 0\n",
         "error: in a string literal: unpaired surrogate U+D83D in a Str literal; Str is checked "
         "UTF-8 \xE2\x80\x94 use u\"...\" (Str16)\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | \"x\\uD83D\"\n"
         "   |   ^ here\n"},
        {"\"\\udc00\"", "Str 1:1 8 0 0 Str[0]\nEof 1:9 0 0 0\n",
         "error: in a string literal: unpaired surrogate U+DC00 in a Str literal; Str is checked "
         "UTF-8 \xE2\x80\x94 use u\"...\" (Str16)\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\udc00\"\n"
         "   |  ^ here\n"},
        // A high surrogate followed by a second high one, or a malformed escape.
        {"\"\\uD800\\uD800\" \"\\uD800\\u12\"", "Str 1:1 14 0 0 Str[0]\nStr 1:16 12 0 1 Str[0]\nEof 1:28 0 0 0\n",
         "error: in a string literal: unpaired surrogate U+D800 in a Str literal; Str is checked "
         "UTF-8 \xE2\x80\x94 use u\"...\" (Str16)\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\uD800\\uD800\" \"\\uD800\\u12\"\n"
         "   |  ^ here\n"
         "error: in a string literal: unpaired surrogate U+D800 in a Str literal; Str is checked "
         "UTF-8 \xE2\x80\x94 use u\"...\" (Str16)\n"
         "  --> t.te:1:17\n"
         "   |\n"
         " 1 | \"\\uD800\\uD800\" \"\\uD800\\u12\"\n"
         "   |                 ^ here\n"
         "2 errors found\n"},
        {"b\"\\u0041\"", "Str 1:1 9 0 0 Bytes[0]\nEof 1:10 0 0 0\n",
         "error: in a string literal: \\u is not allowed in a Bytes literal (Bytes is not text)\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | b\"\\u0041\"\n"
         "   |   ^ here\n"},
        // The form of a malformed \u is reported before the flavour is considered.
        {"b\"\\u{}\"", "Str 1:1 7 0 0 Bytes[0]\nEof 1:8 0 0 0\n",
         "error: in a string literal: \\u{...} is not terminated\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | b\"\\u{}\"\n"
         "   |   ^ here\n"},
        // These two go on decoding: each offender is reported.
        {"\"\\xFF\\x80\"", "Str 1:1 10 0 0 Str[0]\nEof 1:11 0 0 0\n",
         "error: in a string literal: \\xNN above 0x7F does not yield valid UTF-8, write \\u{...}\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\xFF\\x80\"\n"
         "   |  ^ here\n"
         "error: in a string literal: \\xNN above 0x7F does not yield valid UTF-8, write \\u{...}\n"
         "  --> t.te:1:6\n"
         "   |\n"
         " 1 | \"\\xFF\\x80\"\n"
         "   |      ^ here\n"
         "2 errors found\n"},
        {"b\"\xC3\xA9x\xE2\x82\xAC\"", "Str 1:1 6 0 0 Bytes[0]\nEof 1:7 0 0 0\n",
         "error: in a string literal: character '\xC3\xA9' is not allowed in a Bytes literal, write "
         "the octets as \\xNN\n"
         "  --> t.te:1:3\n"
         "   |\n"
         " 1 | b\"\xC3\xA9x\xE2\x82\xAC\"\n"
         "   |   ^ here\n"
         "error: in a string literal: character '\xE2\x82\xAC' is not allowed in a Bytes literal, write "
         "the octets as \\xNN\n"
         "  --> t.te:1:5\n"
         "   |\n"
         " 1 | b\"\xC3\xA9x\xE2\x82\xAC\"\n"
         "   |     ^ here\n"
         "2 errors found\n"},
        // Escapes after a deferred failure still end the decoding at the
        // first hard error.
        {"\"\\xFF\\q\\z\"", "Str 1:1 10 0 0 Str[0]\nEof 1:11 0 0 0\n",
         "error: in a string literal: \\xNN above 0x7F does not yield valid UTF-8, write \\u{...}\n"
         "  --> t.te:1:2\n"
         "   |\n"
         " 1 | \"\\xFF\\q\\z\"\n"
         "   |  ^ here\n"
         "error: in a string literal: unknown escape '\\q'\n"
         "  --> t.te:1:6\n"
         "   |\n"
         " 1 | \"\\xFF\\q\\z\"\n"
         "   |      ^ here\n"
         "2 errors found\n"},
    };
    // The rendered text is compared whole, so one diagnostic too many fails a case just as a
    // missing one does. Cases that expect two errors also expect the closing count line.
    expect_diags(cases, std::size(cases));
}

// Alternates accepted and refused literals, since bytes left behind by a refusal would shift the
// strings after it.
TEST(LexerStrings, FailedLiteralLeavesThePoolAsItWas) {
    // Strings 1, 2 and 4 are refused for an unknown escape, a code point above U+10FFFF and a raw
    // character in a Bytes literal. In string 1 the c is decoded before the bad escape is met, so
    // that byte has to be taken back.
    Lexed l("\"ab\" \"c\\qd\" u\"\\u{FFFFFF}\" \"e\xC3\xA9\" b\"\xC3\xA9\" f\"g\"");
    const Lexer& lx = l.lx;
    // Refused literals count too. Without an entry of their own, the sym of each later string
    // token would name the wrong string.
    ASSERT_EQ(lx.string_count(), 6u);
    EXPECT_EQ(l.rows(),
              "Str 1:1 4 0 0 Str[2] 61 62\n"
              "Str 1:6 6 0 1 Str[0]\n"
              "Str 1:13 13 0 2 Str16[0]\n"
              "Str 1:27 4 0 3 Str[3] 65 C3 A9\n"
              "Str 1:32 4 0 4 Bytes[0]\n"
              "FormatStr 1:37 4 0 5 Format[1] 67\n"
              "Eof 1:41 0 0 0\n");
    // Every row starts where the one before it ended.
    EXPECT_EQ(lx.string_bytes(3).data(), lx.string_bytes(0).data() + 2);
    // String 0 takes 2 bytes, string 3 takes 3 and the refused string 4 none, so string 5 starts
    // at offset 5. Comparing addresses shows gaps that comparing the contents would miss.
    EXPECT_EQ(lx.string_bytes(5).data(), lx.string_bytes(0).data() + 5);
}

// Covers a literal that would overrun the limit, and a later, smaller one that still fits in the
// space left.
TEST(LexerStrings, PoolLimitRefusesTheLiteralInsteadOfWrapping) {
    // Built directly, because Lexed runs the lexer in its constructor and leaves no moment to set
    // a limit.
    Lexer lx("\"abcd\" \"efgh\" u\"ij\" \"k\"", kKeywordText, "p.te");
    // Has to come before run, which fills the pool. The first two literals use 8 of the 9 bytes;
    // u"ij" needs 4 and would reach 12.
    lx.set_string_pool_limit(9);
    lx.run();
    ASSERT_EQ(lx.string_count(), 4u);
    EXPECT_EQ(lx.string_bytes(0), "abcd");
    EXPECT_EQ(lx.string_bytes(1), "efgh");
    EXPECT_EQ(lx.string_len(2), 0u);  // four more bytes would pass the limit
    // 8 + 1 = 9 is exactly the limit and is accepted, so the bound is inclusive. It also shows
    // that the refused literal used up no space.
    EXPECT_EQ(lx.string_bytes(3), "k");
    // Four string tokens and the end token: the refusal drops no token and does not stop the run.
    EXPECT_EQ(lx.token_count(), 5u);
    ByteBuf out;
    diag_render_all(lx.diagnostics(), &out);
    // The caret is at column 15, the u prefix, because the literal as a whole is refused and not
    // one character in it.
    EXPECT_EQ(out.view(),
              "error: in a string literal: the literal does not fit in the string pool (at most 9 "
              "bytes of literal text per module)\n"
              "  --> p.te:1:15\n"
              "   |\n"
              " 1 | \"abcd\" \"efgh\" u\"ij\" \"k\"\n"
              "   |               ^ here\n");
}

}  // namespace
}  // namespace tesk
