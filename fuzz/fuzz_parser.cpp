// Lexer and parser over a whole root module.
#include "module_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tesk::fuzz::ModuleSetup m(std::string_view(reinterpret_cast<const char*>(data), size));
    if (m.lx.error_count() != 0) return 0;
    (void)m.parse();
    return 0;
}
