// Lexer, parser and checker over a whole root module; the checker runs only
// on a module that parsed cleanly, as in the driver. The first byte picks the
// kernel profile.
#include "module_setup.h"
#include "sema/check/sema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool kernel = (data[0] & 1) != 0;
    tesk::fuzz::ModuleSetup m(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (m.lx.error_count() != 0) return 0;
    if (m.parse() != 0) return 0;
    tesk::Sema sema;
    tesk::sema_init(&sema, &m.store, &m.in);
    tesk::sema_set_pattern(&sema, &m.pat);
    tesk::sema_set_err(&sema, &m.err);
    tesk::sema_set_gc(&sema, &m.gc);
    tesk::sema_set_iface(&sema, &m.iface);
    tesk::sema_set_kernel_profile(&sema, kernel);
    tesk::sema_check_program(&sema);
    (void)tesk::sema_error_count(&sema);
    tesk::sema_free(&sema);
    return 0;
}
