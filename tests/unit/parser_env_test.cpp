// Build-time environment builtins: what __env_or and __env_has become, which
// names may be read, which values are refused, and the env log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/parser/env.h"
#include "parse_harness.h"
#include "support/files.h"

namespace tesk::testing {
namespace {

// The printed text node of `bytes`.
std::string text_node(std::string_view bytes) {
    std::string s = "(text";
    for (char c : bytes) {
        s.append(" ");
        s.append(std::to_string(static_cast<u8>(c)));
    }
    s.append(")");
    return s;
}

// A start block over a fixed environment.
struct FakeProcess {
    std::vector<std::string> entries;
    std::vector<const char*> envp;
    const char* argv[2] = {"teskc1", nullptr};
    StartBlock sb;

    explicit FakeProcess(std::vector<std::string> env) : entries(std::move(env)) {
        for (const std::string& e : entries) envp.push_back(e.c_str());
        envp.push_back(nullptr);
        sb = StartBlock{1, argv, envp.data()};
    }
};

struct EnvRun {
    std::string expr;
    u64 errors;
    std::string log;
};

EnvRun run_env(std::string_view src, const std::vector<std::string>& env, std::string_view allow = "") {
    FakeProcess proc(env);
    ParseHarness h;
    ByteBuf log;
    Parser* p = h.load(src);
    parser_set_env(p, &proc.sb, reinterpret_cast<const u8*>(allow.data()), allow.size(), &log);
    u32 e = parse_expr_snippet(p);
    return {h.printer().expr(e), h.errors(), std::string(log.view())};
}

struct EnvCase {
    const char* src;
    std::vector<std::string> env;
    const char* allow;
    std::string want;
    u64 errors;
    const char* log;
};

void run_cases(const std::vector<EnvCase>& cases) {
    for (const EnvCase& k : cases) {
        EnvRun r = run_env(k.src, k.env, k.allow);
        EXPECT_EQ(r.expr, k.want) << k.src << " allow=" << k.allow;
        EXPECT_EQ(r.errors, k.errors) << k.src << " allow=" << k.allow;
        EXPECT_EQ(r.log, k.log) << k.src << " allow=" << k.allow;
    }
}

TEST(ParserEnv, ValuesDefaultsAndLogLines) {
    run_cases({
        {R"(__env_or("TESK_MODE", "debug"))", {}, "", text_node("debug"), 0,
         "env: TESK_MODE = \"debug\" (default)\n"},
        {R"(__env_or("TESK_MODE", "debug"))", {"TESK_MODE=release"}, "", text_node("release"), 0,
         "env: TESK_MODE = \"release\" (environment)\n"},
        // An empty value is present.
        {R"(__env_or("TESK_MODE", "debug"))", {"TESK_MODE="}, "", "(text)", 0,
         "env: TESK_MODE = \"\" (environment)\n"},
        // The first entry of a name wins; a longer name is another variable.
        {R"(__env_or("TESK_A", ""))", {"TESK_AB=x", "TESK_A=one", "TESK_A=two"}, "", text_node("one"), 0,
         "env: TESK_A = \"one\" (environment)\n"},
        {R"(__env_has("TESK_A"))", {"TESK_AB=x"}, "", "false", 0, "env: TESK_A ? false\n"},
        {R"(__env_has("TESK_A"))", {"TESK_A="}, "", "true", 0, "env: TESK_A ? true\n"},
        // Byte literals count as text; the default keeps its escapes' bytes.
        {R"(__env_or(b"TESK_X", "a\"b"))", {}, "", text_node("a\"b"), 0, "env: TESK_X = \"a\"b\" (default)\n"},
        // UTF-8 values pass through byte for byte.
        {R"(__env_or("TESK_U", ""))", {"TESK_U=é€😀"}, "", text_node("é€😀"), 0,
         "env: TESK_U = \"é€😀\" (environment)\n"},
        // The result is an ordinary primary: postfix steps apply to it.
        {R"(__env_has("TESK_A") == true)", {}, "", "(== false true)", 0, "env: TESK_A ? false\n"},
    });
}

TEST(ParserEnv, LogLinesInOrderAndWithoutLog) {
    EnvRun r = run_env(R"([__env_has("TESK_B"), __env_or("TESK_A", "d"), __env_has("TESK_A")])",
                       {"TESK_A=v"});
    EXPECT_EQ(r.expr, "(array false " + text_node("v") + " true)");
    EXPECT_EQ(r.log, "env: TESK_B ? false\nenv: TESK_A = \"v\" (environment)\nenv: TESK_A ? true\n");

    // No log buffer and no start block: the builtins still work.
    ParseHarness h;
    Parser* p = h.load(R"(__env_or("TESK_A", "d"))");
    parser_set_env(p, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(h.printer().expr(parse_expr_snippet(p)), text_node("d"));
    EXPECT_EQ(h.errors(), 0u);
}

TEST(ParserEnv, Permission) {
    std::vector<std::string> env = {"HOME=/root", "PATH=/bin"};
    run_cases({
        {R"(__env_has("HOME"))", env, "", "0", 1, ""},
        {R"(__env_has("HOME"))", env, "HO", "true", 0, "env: HOME ? true\n"},
        {R"(__env_has("HOME"))", env, "HOME", "true", 0, "env: HOME ? true\n"},
        {R"(__env_has("HOME"))", env, ",HOME", "true", 0, "env: HOME ? true\n"},
        {R"(__env_has("HOME"))", env, "PATH,,HOME,", "true", 0, "env: HOME ? true\n"},
        // Entries are compared as written: no trimming, no case folding, and
        // an entry longer than the name is no prefix of it.
        {R"(__env_has("HOME"))", env, " HOME", "0", 1, ""},
        {R"(__env_has("HOME"))", env, "home", "0", 1, ""},
        {R"(__env_has("HOME"))", env, "HOMEX", "0", 1, ""},
        // Empty entries never permit anything.
        {R"(__env_has("HOME"))", env, ",", "0", 1, ""},
        {R"(__env_has("HOME"))", env, ",,", "0", 1, ""},
        {R"(__env_or("PATH", "x"))", env, "HOME,PA", text_node("/bin"), 0, "env: PATH = \"/bin\" (environment)\n"},
        // TESK_ is always readable, and only as a whole prefix.
        {R"(__env_has("TESK"))", env, "", "0", 1, ""},
        {R"(__env_has("TESK_"))", env, "", "false", 0, "env: TESK_ ? false\n"},
    });
}

TEST(ParserEnv, Names) {
    std::string n64 = "TESK_" + std::string(59, 'A');
    std::string n65 = n64 + "B";
    run_cases({
        {("__env_has(\"" + n64 + "\")").c_str(), {}, "", "false", 0, ("env: " + n64 + " ? false\n").c_str()},
        {("__env_has(\"" + n65 + "\")").c_str(), {}, "", "0", 1, ""},
        {R"(__env_has("TESK_a"))", {}, "", "0", 1, ""},
        {R"(__env_has("1TESK"))", {}, "1", "0", 1, ""},
        {R"(__env_has(""))", {}, "", "0", 1, ""},
        {R"(__env_has("_X"))", {}, "_", "false", 0, "env: _X ? false\n"},
        {R"(__env_has("TESK_A-B"))", {}, "", "0", 1, ""},
        {R"(__env_has("TESK_A=B"))", {"TESK_A=B=c"}, "", "0", 1, ""},
        {R"(__env_has("TESK_A\x00"))", {"TESK_A=x"}, "", "0", 1, ""},
        {R"(__env_has("TESK_A\n"))", {}, "", "0", 1, ""},
        {R"(__env_has("TESK_É"))", {}, "", "0", 1, ""},
        // 16-bit text is not a name.
        {R"(__env_has(u"TESK_A"))", {}, "", "0", 1, ""},
    });
}

TEST(ParserEnv, RefusedValues) {
    std::string max = "TESK_V=" + std::string(4096, 'v');
    std::string over = max + "v";
    std::string max_utf8 = "TESK_V=" + std::string(4094, 'v') + "é";
    EnvRun ok = run_env(R"(__env_or("TESK_V", ""))", {max});
    EXPECT_EQ(ok.errors, 0u);
    EXPECT_EQ(ok.expr, text_node(std::string(4096, 'v')));
    EXPECT_EQ(ok.log, "env: TESK_V = \"" + std::string(4096, 'v') + "\" (environment)\n");
    EXPECT_EQ(run_env(R"(__env_has("TESK_V"))", {max_utf8}).errors, 0u);

    const std::vector<std::string> bad = {
        over,
        "TESK_V=a\tb",
        "TESK_V=a\nb",
        "TESK_V=a\rb",
        "TESK_V=\x1b[2J",
        "TESK_V=a\x7f",
        "TESK_V=\xc0\xaf",          // overlong '/'
        "TESK_V=\xc1\xbf",          // overlong
        "TESK_V=\xe0\x80\xaf",      // overlong 3 bytes
        "TESK_V=\xf0\x8f\xbf\xbf",  // overlong 4 bytes
        "TESK_V=\xed\xa0\x80",      // surrogate U+D800
        "TESK_V=\xed\xbf\xbf",      // surrogate U+DFFF
        "TESK_V=\xf4\x90\x80\x80",  // above U+10FFFF
        "TESK_V=\xf5\x80\x80\x80",  // bad lead
        "TESK_V=\xff",
        "TESK_V=\x80",              // continuation byte first
        "TESK_V=\xc3",              // incomplete
        "TESK_V=\xe2\x82",          // incomplete
        "TESK_V=\xe2\x28\xa1",      // bad continuation
    };
    for (const std::string& e : bad) {
        for (const char* src : {R"(__env_or("TESK_V", "d"))", R"(__env_has("TESK_V"))"}) {
            EnvRun r = run_env(src, {e});
            EXPECT_EQ(r.expr, "0") << src << " " << e.substr(0, 20);
            EXPECT_EQ(r.errors, 1u) << src << " " << e.substr(0, 20);
            EXPECT_EQ(r.log, "") << src << " " << e.substr(0, 20);
        }
    }
    // Boundary code points that are valid.
    for (const char* e : {"TESK_V=\xed\x9f\xbf", "TESK_V=\xee\x80\x80", "TESK_V=\xf4\x8f\xbf\xbf",
                          "TESK_V=\xf0\x90\x80\x80", "TESK_V=\xe0\xa0\x80", "TESK_V=\xc2\x80 ~"}) {
        EnvRun r = run_env(R"(__env_has("TESK_V"))", {e});
        EXPECT_EQ(r.expr, "true") << e;
        EXPECT_EQ(r.errors, 0u) << e;
    }
}

TEST(ParserEnv, RefusedCalls) {
    run_cases({
        // Argument counts.
        {R"(__env_or("TESK_A"))", {"TESK_A=x"}, "", "0", 1, ""},
        {R"(__env_or("TESK_A", "a", "b"))", {}, "", "0", 1, ""},
        {R"(__env_has("TESK_A", "d"))", {}, "", "0", 1, ""},
        {R"(__env_has())", {}, "", "0", 1, ""},
        // Only a text literal names the variable.
        {R"(__env_has(NAME))", {}, "", "0", 1, ""},
        {R"(__env_has(f"TESK_A"))", {}, "", "0", 2, ""},  // and the missing `import io`
        {R"(__env_has(["TESK_A"]))", {}, "", "0", 1, ""},
        {R"(__env_has([84, 69, 83, 75, 95, 65]))", {}, "", "0", 1, ""},
        // A default that is not a text literal matters only when it is used.
        {R"(__env_or("TESK_A", fallback))", {"TESK_A=set"}, "", text_node("set"), 0,
         "env: TESK_A = \"set\" (environment)\n"},
        {R"(__env_or("TESK_A", fallback))", {}, "", "0", 1, ""},
        {R"(__env_or("TESK_A", 7))", {}, "", "0", 1, ""},
        // The default is not held to the value rules.
        {R"(__env_or("TESK_A", "\t\x7f"))", {}, "", "(text 9 127)", 0, "env: TESK_A = \"\t\x7f\" (default)\n"},
    });
}

TEST(ParserEnv, OnlyTheBuiltinNamesAreEvaluated) {
    run_cases({
        {R"(__env_or2("TESK_A", "d"))", {}, "", "(call __env_or2 (text 84 69 83 75 95 65) (text 100))", 0, ""},
        {R"(x.__env_has("TESK_A"))", {}, "", "(call \"method __env_has\" x (text 84 69 83 75 95 65))", 0, ""},
        {R"(__env_has)", {}, "", "__env_has", 0, ""},
    });
}

TEST(ParserEnv, RuleFunctions) {
    EXPECT_TRUE(utf8_valid(""));
    EXPECT_TRUE(utf8_valid("a\x7f\x01"));  // control bytes are the value rule's business
    EXPECT_FALSE(env_value_valid("a\x01"));
    EXPECT_TRUE(env_value_valid(""));
    EXPECT_TRUE(env_name_valid("A"));
    EXPECT_TRUE(env_name_valid("_"));
    EXPECT_FALSE(env_name_valid("9"));
}

}  // namespace
}  // namespace tesk::testing
