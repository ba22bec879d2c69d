// Whole modules parsed from source text, their compile-time blocks run: the
// interpreter over the rows the parser really writes.
#include <gtest/gtest.h>

#include <string>

#include "front/ast/ast.h"
#include "front/comptime/comptime.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser.h"

using namespace tesk;

namespace {

// The directory ends in a slash because it is joined to a path by plain concatenation, so
// "three.bin" becomes ".../comptime/three.bin". TESK_SOURCE_DIR has to be a string literal
// supplied by the build.
const std::string kFixtures = std::string(TESK_SOURCE_DIR) + "/tests/fixtures/comptime/";

// What one parse reports. Syntax errors and use of an unsupported construct are kept apart, since
// the emitted-text test asks about the second without relying on the first.
struct Parsed {
    u64 errors = 0;
    bool unsupported = false;
};

// Parses one module into the store, with or without compile-time blocks.
Parsed parse_module(AstStore* ast, Interner* in, std::string_view text, std::string_view name,
                    bool allow_comptime) {
    // Lexer and parser are locals that end with this function, while the store and the interner
    // belong to the caller. Whatever the interpreter needs later must therefore be in those two.
    Lexer lexer(text, kKeywordText, name);
    // The interner has to be set before run(), so that names met while lexing get their ids from
    // the table the interpreter will use as well.
    lexer.set_interner(in);
    lexer.run();
    // A non-fatal check, because gtest's ASSERT macros can't be used in a function that returns a
    // value. Parsing goes on even after a lexer error.
    EXPECT_EQ(lexer.error_count(), 0u) << text;
    Parser parser(&lexer, ast, kNoId);
    parser_set_file(&parser, ast_add_file(ast, name.data(), name.size()));
    // The permission must be given before parsing starts. Without it a comptime block in the text
    // makes parser_unsupported() answer nonzero.
    if (allow_comptime) parser_allow_comptime(&parser);
    parser_parse_module(&parser);
    return {parser_error_count(&parser), parser_unsupported(&parser) != 0};
}

// The results of one run, copied into plain values so that they outlive the Comptime object they
// came from.
struct Outcome {
    std::string output;
    std::string error;
    u64 fs_reads = 0;
};

// Parses and runs one module with a fresh store and interner, so no names, functions or blocks
// carry over from one case to the next.
Outcome run_module(std::string_view text) {
    AstStore ast;
    Interner in;
    Parsed parsed = parse_module(&ast, &in, text, "t.te", true);
    EXPECT_EQ(parsed.errors, 0u) << text;
    Comptime ct(&ast, &in, reinterpret_cast<const u8*>(kFixtures.data()), kFixtures.size());
    // Capturing starts after the parse and covers just the run, so the text compared below is what
    // the interpreter itself printed.
    testing::internal::CaptureStderr();
    comptime_run_all(&ct);
    std::string err = testing::internal::GetCapturedStderr();
    // Output and error are copied into strings here because ct is destroyed when the function
    // returns.
    Outcome r{std::string(comptime_output(&ct)->view()), std::string(ct.first_error()),
              ct.files()->fs_reads()};
    // Stderr must hold exactly one line for a failed run and nothing for a good one. A second
    // message, or a message without a recorded error, fails the comparison.
    EXPECT_EQ(err, r.error.empty() ? "" : "comptime: " + r.error + "\n") << text;
    return r;
}

}  // namespace

TEST(ComptimeModule, SourcePrograms) {
    struct Case {
        const char* text;
        const char* output;
        const char* error;
    };
    // Emits follow each other without a separator: file_size gives 3 and file_byte at index 2
    // gives 254, hence "3254". The end of a for range is exclusive, so 1 .. 4 sums 1 + 4 + 9 = 14.
    // A return ends its own block and the next one still runs ("ab"), while an error in one block
    // keeps the following block from running.
    const Case cases[] = {
        {"comptime { emit_number(7 / 0); }\ncomptime { emit_raw(\"x\"); }\n", "", "division by zero"},
        {"comptime { var i = 0; while i < 3 { i = i + 1; } emit_number(i); }\n", "3", ""},
        {"comptime { for i in 0 .. 3 { emit_number(i); } for i in 5 .. 2 { emit_number(i); } }\n",
         "012", ""},
        {"comptime { while true { } }\n", "", "more than 2000000 steps — endless loop?"},
        {"fn f() -> i64 { return f(); }\ncomptime { emit_number(f()); }\n", "",
         "more than 64 nested calls"},
        {"fn peek() -> i64 { return secret; }\n"
         "comptime { let secret = 5; emit_number(peek()); }\n",
         "5", ""},
        {"fn sq(x: i64) -> i64 { return x * x; }\n"
         "comptime { var s = 0; for i in 1 .. 4 { s = s + sq(i); } emit_number(s); }\n",
         "14", ""},
        {"const C: i64 = 3;\ncomptime { emit_number(C); }\n", "", "name is not known here"},
        {"comptime { emit_raw(\"a\"); return; emit_raw(\"never\"); }\ncomptime { emit_raw(\"b\"); }\n",
         "ab", ""},
        {"comptime { let x = 1; }\ncomptime { emit_number(x); }\n", "", "name is not known here"},
        {"comptime { var x = 1; x += 1; }\n", "",
         "'+=' and '++' are not available in a comptime block yet"},
        {"comptime { var x = 1; x++; }\n", "", "'+=' and '++' are not available in a comptime block yet"},
        {"comptime { defer emit_raw(\"a\"); }\n", "", "'defer' and 'errdefer' are not allowed at compile time"},
        {"comptime { var a = 1; a.b = 2; }\n", "", "only assignments to a local variable (no field, no index)"},
        {"comptime { b = 2; }\n", "", "is not a local variable"},
        {"comptime { emit_raw(\"fn f() -> i64 { return 1; }\"); }\n", "fn f() -> i64 { return 1; }", ""},
        {"comptime { let name = 1; emit_raw(name); }\n", "", "expected a string literal"},
        {"comptime { let a = 300 as u8; emit_number(a); }\n", "300", ""},
        {"comptime { if 1 > 2 { emit_raw(\"a\"); } else if 2 > 1 { emit_raw(\"b\"); } else { emit_raw(\"c\"); } }\n",
         "b", ""},
        {"comptime { let big = 9223372036854775807; emit_number(big + 1); }\n", "", "integer overflow"},
        {"comptime { emit_number(-9223372036854775807 - 1); }\n", "-9223372036854775808", ""},
        {"comptime { emit_number(file_size(\"three.bin\")); emit_number(file_byte(\"three.bin\", 2)); }\n",
         "3254", ""},
        {"comptime { emit_number(file_size(\"../three.bin\")); }\n", "",
         "'..' in the path — access stays inside the directory of the source file"},
    };
    // The checks inside are non-fatal, so a failing program doesn't hide the results of those
    // after it. The source text in the message tells which one failed.
    for (const Case& c : cases) {
        Outcome r = run_module(c.text);
        EXPECT_EQ(r.output, c.output) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

TEST(ComptimeModule, ALoopOverAFileReadsItOnce) {
    Outcome r = run_module(
        "comptime {\n"
        "    var s = 0;\n"
        "    for i in 0 .. file_size(\"three.bin\") { s = s + file_byte(\"three.bin\", i); }\n"
        "    emit_number(s);\n"
        "}\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "319");  // 65 + 0 + 254
    // The source makes four builtin calls, one file_size for the range and one file_byte for each
    // of three indexes, but the file system is asked once.
    EXPECT_EQ(r.fs_reads, 1u);
}

TEST(ComptimeModule, EmittedTextIsParsedWithoutCompileTimeBlocks) {
    // The driver parses the output as "<comptime>" without permission for
    // compile-time blocks: emitted text that holds one is refused as
    // unsupported (status 3), ordinary declarations parse.
    AstStore ast;
    Interner in;
    // The quotes are escaped twice: the C++ compiler turns \\\" into \", and the module's lexer
    // turns that into a plain quote inside the emitted text.
    Parsed root = parse_module(&ast, &in,
                               "comptime { emit_raw(\"comptime { emit_raw(\\\"x\\\"); }\"); }\n", "t.te", true);
    // Fatal, unlike the checks in the helpers: running blocks from a module that didn't parse
    // would say nothing about the second parse.
    ASSERT_EQ(root.errors, 0u);
    // An empty directory is enough because the block calls no file builtin.
    Comptime ct(&ast, &in, nullptr, 0);
    comptime_run_all(&ct);
    ASSERT_EQ(comptime_error_count(&ct), 0u);
    std::string text(comptime_output(&ct)->view());
    EXPECT_EQ(text, "comptime { emit_raw(\"x\"); }");
    // The output goes into the store that already holds the root module. Error and unsupported
    // state is read from a new Parser, so the root parse doesn't influence it.
    Parsed emitted = parse_module(&ast, &in, text, "<comptime>", false);
    EXPECT_TRUE(emitted.unsupported);

    // Parsed after the refused text and into the same store, which shows that the earlier refusal
    // doesn't stick to the store or the interner.
    Parsed plain = parse_module(&ast, &in, "fn f() -> i64 { return 1; }", "<comptime>", false);
    EXPECT_FALSE(plain.unsupported);
    EXPECT_EQ(plain.errors, 0u);
}
