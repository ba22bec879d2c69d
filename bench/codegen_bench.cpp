// Code generation throughput: builds a TIR module of N functions (default
// 20000), each with 25 checked additions (each its own panic text) and 25
// multiplications, generates the text a few times and prints the best rate.
//
//   build/release/bench/codegen_bench [functions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codegen/codegen.h"
#include "front/ast/ast.h"
#include "tir/tir.h"

namespace {

using namespace tesk;

// The value v runs through the whole body: each addition takes the last result, the multiplication
// takes the addition's, and the function returns the final one, so all 50 instructions form one
// dependent chain.
void build(TirModule* m, AstStore* ast, Interner* in, int functions) {
    for (int f = 0; f < functions; ++f) {
        // Read before the two pushes, so that first marks where this function's own parameter
        // types begin; the 2 passed below is their number.
        u32 first = tir_param_type_count(m);
        m->param_types.push(kTirI64);
        m->param_types.push(kTirI64);
        SymbolId name = intern_or_die(in, "fn" + std::to_string(f));
        u32 fn = tir_add_function(m, name, kTirI64, first, 2);
        ast_add_func(ast, name, 0, 0, kNoId, 0, 0, 0, 0, 0, 0, 0, 0);
        u32 v = 0;
        for (int k = 0; k < 25; ++k) {
            // Both f and k go into the text, so no two additions share a message: function 2 at k
            // = 7 ends in "m.te:2:7". Equal texts would give the interner fewer strings to hold.
            std::string msg = "panic: integer overflow in 'i64 + i64' at m.te:" + std::to_string(f) + ":" +
                              std::to_string(k);
            v = tir_emit(m, fn, 0, kOpCheckedArith, kTirI64, v, 1, kBinAdd, intern_or_die(in, msg), 0, 0);
            v = tir_emit(m, fn, 0, kOpBinop, kTirI32, v, 1, kBinMul, 0, 0, 0);
        }
        tir_set_terminator(m, fn, 0, kTermRet, v, 0, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int functions = argc > 1 ? std::atoi(argv[1]) : 20000;
    // atoi gives 0 for text that is not a number, so such an argument falls back to the default as
    // well.
    if (functions <= 0) functions = 20000;
    Interner in;
    TirModule m;
    tir_module_new(&m);
    AstStore ast;
    build(&m, &ast, &in, functions);
    double best = 1e30;
    u64 bytes = 0;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        // Each round starts from a new CodeGen over the same module, and its setup is timed along
        // with the generation.
        CodeGen cg;
        cg_new(&cg, &m, &in);
        cg_set_ast(&cg, &ast);
        cg_generate(&cg);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The length is taken before cg_free because the buffer is reached through cg.
        bytes = cg_output(&cg)->len();
        cg_free(&cg);
        if (s < best) best = s;
    }
    std::printf("%d functions, %d instructions: %llu bytes of text in %.3f s (%.1f MiB/s)\n", functions,
                functions * 50, static_cast<unsigned long long>(bytes), best,
                static_cast<double>(bytes) / (1024.0 * 1024.0) / best);
    tir_module_free(&m);
    return 0;
}
