// A generator of Tesk programs meant to pass the checker, for the
// structure-aware mode of fuzz_pipeline: every choice (which declaration,
// statement, operator, type, literal) is read from the fuzzer's bytes, so a
// mutated input is another well-formed program rather than a syntax error.
// When the bytes run out every choice reads 0, which always picks the
// simplest form, so generation ends for any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tesk::fuzz {

// What the program may use: the kernel profile has no gc classes, no `str`
// and no `syscall`; `runtime` lets it use gc classes and `str` (the GC
// runtime is then compiled along).
struct GenOptions {
    bool kernel = false;
    bool runtime = false;
};

// The source text of one root module built from the choice bytes.
std::string generate_program(const uint8_t* data, size_t size, GenOptions opts);

}  // namespace tesk::fuzz
