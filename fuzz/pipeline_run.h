// One whole compilation of a root module in memory, as the driver runs it:
// discovery, parsing, the GC runtime when the program needs it, compile-time
// blocks, generic instances, the checker with its safety checks, lowering and
// code generation up to the assembly text; the assembler and linker are not
// run. Shared by fuzz_pipeline and the replay tool pipeline_replay.
//
// Input: the first byte selects the build, the rest is the program.
//   bit 0  the kernel profile
//   bit 1  generated code without overflow, cast and index checks
//   bit 2  the rest is choice bytes for the program generator (program_gen.h)
//          instead of the source text itself
//   bit 3  with bit 2: the generated program may use gc classes and `str`
//          (the GC runtime is compiled along); ignored in the kernel profile
//
// The process works in a sandbox directory of its own, made by
// sandbox_enter and removed at exit: compile-time blocks read files only
// below the root's directory, so they see the sandbox's few files and nothing
// else, and imports are looked up there (then below the executable's
// "../lib/"). The environment is empty and nothing is written: the text
// stays in memory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/status.h"
#include "package/package.h"
#include "program_gen.h"
#include "support/bytebuf.h"
#include "support/files.h"

namespace tesk::fuzz {

inline constexpr uint8_t kFlagKernel = 1;
inline constexpr uint8_t kFlagNoChecks = 2;
inline constexpr uint8_t kFlagGenerated = 4;
inline constexpr uint8_t kFlagRuntime = 8;

// The sandbox of this process: a path fixed by the process id, so that the
// exit handler finds it again without keeping it anywhere.
inline std::string sandbox_dir() { return "/tmp/teskc1-fuzz." + std::to_string(::getpid()); }

// Files a compile-time block may read, and modules an import may find: the
// e2e run tests' output helpers (copied in at start) and a small util module.
struct SandboxFile {
    const char* name;
    const char* text;  // null: copied from the file named by copy_from
    const char* copy_from;
};
inline constexpr SandboxFile kSandboxFiles[] = {
    {"data.txt", "abc", nullptr},
    {"sub/data.txt", "0123456789\n", nullptr},
    {"util.te", "fn twice(x: i32) -> i32 {\n    return x * 2\n}\n", nullptr},
    {"io.te", nullptr, TESK_FUZZ_IO_MODULE},
};

inline void sandbox_remove() {
    std::string dir = sandbox_dir();
    for (const SandboxFile& f : kSandboxFiles) ::unlink((dir + "/" + f.name).c_str());
    ::rmdir((dir + "/sub").c_str());
    ::rmdir(dir.c_str());
}

// Makes the sandbox, fills it and makes it the working directory; paths
// given to the process afterwards must be absolute.
inline void sandbox_enter() {
    std::string dir = sandbox_dir();
    if (::mkdir(dir.c_str(), 0700) != 0 || ::mkdir((dir + "/sub").c_str(), 0700) != 0) std::abort();
    std::atexit(sandbox_remove);
    for (const SandboxFile& f : kSandboxFiles) {
        std::string text = f.text != nullptr ? f.text : std::string();
        if (f.text == nullptr) {
            std::FILE* in = std::fopen(f.copy_from, "rb");
            if (in == nullptr) std::abort();
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
            std::fclose(in);
        }
        std::FILE* out = std::fopen((dir + "/" + f.name).c_str(), "wb");
        if (out == nullptr) std::abort();
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    if (::chdir(dir.c_str()) != 0) std::abort();
}

// The root module's source for an input (empty for an empty input).
inline std::string pipeline_source(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    if ((data[0] & kFlagGenerated) == 0) return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    GenOptions g;
    g.kernel = (data[0] & kFlagKernel) != 0;
    g.runtime = !g.kernel && (data[0] & kFlagRuntime) != 0;
    return generate_program(data + 1, size - 1, g);
}

// Compiles the input's program; the exit status the driver would give, and
// on success the assembly text in `text`. -1 for an empty input.
inline int pipeline_run(const uint8_t* data, size_t size, ByteBuf* text) {
    if (size == 0) return -1;
    std::string source = pipeline_source(data, size);
    const char* const no_env[] = {nullptr};
    const char* const no_args[] = {nullptr};
    StartBlock sb;
    sb.argv = no_args;
    sb.envp = no_env;
    DriverOptions opts;
    opts.kernel_option = (data[0] & kFlagKernel) != 0 ? 1 : 0;
    opts.checks = (data[0] & kFlagNoChecks) != 0 ? 0 : 1;
    opts.asm_sink = text;
    PackageSet pkgs;
    package_set_init(&pkgs);
    int r = compile_root(&sb, &opts, &pkgs, "f.te", source);
    package_set_free(&pkgs);
    // Only code generation yields success, and then always some text.
    if ((r == kStatusOk) != (text->len() != 0)) std::abort();
    return r;
}

}  // namespace tesk::fuzz
