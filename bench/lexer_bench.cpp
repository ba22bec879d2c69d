// Lexer throughput: generates a source of typical Tesk code of the size asked
// for (MiB, default 32), lexes it a few times and prints the best rate.
//
//   build/release/bench/lexer_bench [MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "front/lexer/lexer.h"

namespace {

void generate(tesk::ByteBuf* out, tesk::u64 bytes) {
    // This is a printf format: %u takes the copy number, so each function has its own name, and %%
    // comes out as a single %, which makes the operator in the source *%.
    static constexpr const char* kChunk =
        "// a function with a loop, arithmetic and calls\n"
        "fn checksum_%u(data: *u8, len: usize) -> u64 {\n"
        "    var sum: u64 = 0xcbf2_9ce4_8422_2325\n"
        "    var i: usize = 0\n"
        "    while i < len {\n"
        "        sum = (sum ^ data[i] as u64) *%% 1_099_511_628_211\n"
        "        if sum > 18_446_744_073_709_551_000 { sum = sum >> 3 }\n"
        "        i += 1\n"
        "    }\n"
        "    let ratio = 0.318_309_886_183_790_67 * 2.5e-3\n"
        "    print(\"sum: \\n\", sum, ratio)\n"
        "    return sum\n"
        "}\n\n";
    char line[1024];
    // Whole chunks are added until the size is reached, so the source may run past it by part of a
    // chunk but never ends inside a function. A size of 0 gives an empty source.
    for (unsigned n = 0; out->len() < bytes; ++n) {
        // snprintf returns the full length even when it cuts the text, so line must stay larger
        // than the expanded chunk for the append to be right.
        int k = std::snprintf(line, sizeof line, kChunk, n);
        out->append(line, static_cast<tesk::u64>(k));
    }
}

}  // namespace

int main(int argc, char** argv) {
    tesk::u64 mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 32;
    tesk::ByteBuf src;
    generate(&src, mib << 20);
    double best = 0;
    tesk::u64 tokens = 0;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        // A new lexer per round, built inside the timed span.
        tesk::Lexer lx(src.view(), tesk::kKeywordText, "bench.te");
        lx.run();
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        // The rate counts millions of bytes, while the size argument counts MiB.
        double rate = static_cast<double>(src.len()) / s / 1e6;
        if (rate > best) best = rate;
        tokens = lx.token_count();
    }
    std::printf("lexer: %.1f MB/s over %llu bytes, %llu tokens\n", best,
                static_cast<unsigned long long>(src.len()), static_cast<unsigned long long>(tokens));
    return 0;
}
