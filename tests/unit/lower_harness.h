// Test harness of lowering: a whole module through the lexer, parser and
// checker, then lowering, printed in the TIR text form.
#pragma once

#include <string>

#include "lower/lower.h"
#include "sema_harness.h"
#include "tir/tir_print.h"

namespace tesk::testing {

struct LowerResult {
    u64 check_errors = 0;
    bool failed = false;
    u64 unsupported = 0;
    std::string tir;
};

// Lowers `text` with the checks flag `checks`; with `only` set, prints just
// the function of that name.
inline LowerResult lower_text(std::string_view text, bool checks = true, bool features = true) {
    LowerResult r;
    CheckHarness c;
    ast_add_file(&c.h.store, "t.te", 4);
    r.check_errors = c.check_module(text);
    if (r.check_errors != 0) return r;
    LowerCtx cx(&c.h.store, &c.h.in, c.sema.get());
    if (features) {
        lower_set_pattern(&cx, &c.h.pat);
        lower_set_err(&cx, &c.h.err);
        lower_set_gc(&cx, &c.h.gc);
        lower_set_iface(&cx, &c.h.iface);
    }
    lower_set_checks(&cx, checks ? 1 : 0);
    lower_module(&cx);
    r.failed = lower_failed(&cx);
    r.unsupported = lower_unsupported_count(&cx);
    ByteBuf out;
    tir_print_module(lower_module_ir(&cx), &c.h.in, &out);
    r.tir = std::string(out.view());
    return r;
}

// One lowering case of a table: a checked module, whether lowering fails,
// how many constructs it leaves unsupported, and the TIR text it makes.
struct LowerCase {
    const char* name;
    bool checks;
    const char* text;
    bool failed;
    u64 unsupported;
    const char* tir;  // without the "; TIR v0" header line
};

inline void run(const LowerCase& k) {
    LowerResult r = lower_text(k.text, k.checks);
    ASSERT_EQ(r.check_errors, 0u) << k.name;
    EXPECT_EQ(r.failed, k.failed) << k.name;
    EXPECT_EQ(r.unsupported, k.unsupported) << k.name;
    EXPECT_EQ(r.tir, std::string("; TIR v0\n") + k.tir) << k.name;
}

}  // namespace tesk::testing
