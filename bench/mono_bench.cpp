// Instantiation throughput: a program with N struct types (default 2000)
// and a generic function of 20 statements instantiated once per type, each
// instance also asking for a generic struct; parses it and times the
// instantiation alone.
//
//   build/release/bench/mono_bench [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "features/mono.h"
#include "front/ast/ast.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser.h"

namespace {

void generate(tesk::ByteBuf* out, unsigned n) {
    char line[256];
    for (unsigned i = 0; i < n; ++i) {
        int k = std::snprintf(line, sizeof line, "struct Q%u { x: i32 }\n", i);
        out->append(line, static_cast<tesk::u64>(k));
    }
    // Box[T] refers to itself only through a pointer, which keeps its size finite. Each work[T]
    // names Box[T], so instantiating the function asks for a struct instance too.
    out->append("struct Box[T] { v: T, n: *Box[T] }\nfn work[T](p: *T) -> u64 {\n");
    // The number only keeps the twenty locals apart; all of them name the same Box[T], so within
    // one instance the later requests repeat the first.
    for (unsigned j = 0; j < 20; ++j) {
        int k = std::snprintf(line, sizeof line,
                              "    let b%u: Box[T] = Box[T] { v: *p, n: 0 as *Box[T] }\n", j);
        out->append(line, static_cast<tesk::u64>(k));
    }
    out->append("    return size_of[T]()\n}\nfn main() -> i32 {\n");
    for (unsigned i = 0; i < n; ++i) {
        // All five numbers are i: for i = 3 main gets "let w3: Q3 = Q3 { x: 1 }" and
        // "work[Q3](&w3)", so each call brings a type argument not used before.
        int k = std::snprintf(line, sizeof line, "    let w%u: Q%u = Q%u { x: 1 }\n    work[Q%u](&w%u)\n",
                              i, i, i, i, i);
        out->append(line, static_cast<tesk::u64>(k));
    }
    out->append("    return 0\n}\n");
}

}  // namespace

int main(int argc, char** argv) {
    unsigned n = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
    tesk::ByteBuf src;
    generate(&src, n);
    tesk::Lexer lx(src.view(), tesk::kKeywordText, "bench.te");
    lx.run();
    tesk::AstStore ast;
    // Mono takes the lexer's own interner, so names from the tokens and names used during
    // instantiation share one table.
    tesk::Mono mono(&ast, lx.interner());
    // The prescan reads the lexer's tokens, so it comes after run() and, as here, before the
    // parser. All of this stays outside the timed span.
    tesk::mono_prescan_generics(&mono, &lx);
    tesk::Parser parser(&lx, &ast, tesk::kNoId);
    tesk::parser_set_generics_ctx(&parser, &mono);
    tesk::parser_parse_module(&parser);
    auto t0 = std::chrono::steady_clock::now();
    tesk::mono_instantiate_all(&mono);
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    // The added 1 keeps the average defined when nothing was created, and hardly changes it for
    // thousands of instances.
    std::printf("mono: %llu instances created in %.3f ms (%.1f us each), %llu errors\n",
                static_cast<unsigned long long>(tesk::mono_created_count(&mono)), s * 1e3,
                s * 1e6 / static_cast<double>(tesk::mono_created_count(&mono) + 1),
                static_cast<unsigned long long>(tesk::mono_error_count(&mono)));
    return 0;
}
