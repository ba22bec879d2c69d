// Test harness of the safety checks: whole Tesk modules are written to a
// temporary directory, lexed, parsed (each module registered under its path,
// so that the diagnostics show its lines) and checked; the escape analysis's
// standard error is captured, with the directory shown as "{dir}".
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "safety/escape.h"
#include "safety/nogc.h"
#include "sema_harness.h"

namespace tesk::testing {

struct SafetyResult {
    u64 errors = 0;   // the checker's whole count
    u64 nogc = 0;     // a fresh run of the no-GC check
    u64 escapes = 0;  // a fresh run of the escape analysis
    std::string stderr_text;
};

class SafetyHarness {
public:
    CheckHarness c;
    std::string dir;

    SafetyHarness() {
        char tmpl[] = "/tmp/tesk_safety_XXXXXX";
        char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        dir = made == nullptr ? "/tmp" : made;
    }
    ~SafetyHarness() {
        for (const std::string& p : written) ::unlink(p.c_str());
        ::rmdir(dir.c_str());
    }

    // Parses `text` as module `module` ("" for the root) from file `file`
    // of the temporary directory; `on_disk` false registers the path
    // without writing the file.
    void module(const std::string& file, const std::string& text, const std::string& module = "",
                bool on_disk = true) {
        std::string path = dir + "/" + file;
        if (on_disk) {
            std::ofstream(path) << text;
            written.push_back(path);
        }
        c.h.load(text, {}, module);
        parser_set_file(c.h.p.get(), ast_add_file(&c.h.store, path.data(), path.size()));
        parser_parse_module(c.h.p.get());
        EXPECT_EQ(c.h.errors(), 0u) << text;
    }

    SafetyResult check() {
        SafetyResult r;
        ::testing::internal::CaptureStderr();
        r.errors = c.check();
        r.stderr_text = ::testing::internal::GetCapturedStderr();
        for (size_t at; (at = r.stderr_text.find(dir)) != std::string::npos;)
            r.stderr_text.replace(at, dir.size(), "{dir}");
        Sema* s = c.sema.get();
        r.nogc = nogc_check_program(s, &c.h.pat, &c.h.gc, &c.h.in);
        ByteBuf ignored;
        r.escapes = escape_check_program_into(s, &c.h.pat, &c.h.in, &ignored);
        return r;
    }

    // One root module "m.te".
    SafetyResult run(const std::string& text) {
        module("m.te", text);
        return check();
    }

private:
    std::vector<std::string> written;
};

}  // namespace tesk::testing
