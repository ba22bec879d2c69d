// Lexer on arbitrary bytes: every input tokenizes to a table ending in Eof,
// with or without diagnostics.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "front/lexer/lexer.h"
#include "support/intern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tesk::Interner in;
    tesk::Lexer lx(text, tesk::kKeywordText, "f.te");
    lx.set_interner(&in);
    lx.run();
    (void)lx.error_count();
    return 0;
}
