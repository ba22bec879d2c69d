// The whole compilation of one root module in memory, as the driver runs it:
// discovery, parsing, the GC runtime when the program needs it, compile-time
// blocks, generic instances, the checker with its safety checks, lowering and
// code generation up to the assembly text; the assembler and linker are not
// run. The first byte selects the build: bit 0 the kernel profile, bit 1
// generated code without overflow, cast and index checks. The rest is the
// source of the root module "f.te".
//
// The process works in a sandbox directory of its own, made at start-up and
// removed at exit: compile-time blocks read files only below the root's
// directory, so they see the sandbox's few files and nothing else, and
// imports are looked up there. The environment is empty. Nothing is written.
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
#include "support/bytebuf.h"
#include "support/files.h"

namespace {

// The sandbox of this process; a path fixed by the process id, so that the
// exit handler finds it again without keeping it anywhere.
std::string sandbox_dir() { return "/tmp/teskc1-fuzz-pipeline." + std::to_string(::getpid()); }

// Files a compile-time block may read, and a module an import may find.
constexpr const char* kSandboxFiles[][2] = {
    {"data.txt", "abc"},
    {"sub/data.txt", "0123456789\n"},
    {"util.te", "fn twice(x: i64) -> i64 {\n    return x * 2\n}\n"},
};

void write_text(const std::string& path, const char* text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fputs(text, f);
    std::fclose(f);
}

void remove_sandbox() {
    std::string dir = sandbox_dir();
    for (const auto& f : kSandboxFiles) ::unlink((dir + "/" + f[0]).c_str());
    ::rmdir((dir + "/sub").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = sandbox_dir();
    if (::mkdir(dir.c_str(), 0700) != 0 || ::mkdir((dir + "/sub").c_str(), 0700) != 0) std::abort();
    for (const auto& f : kSandboxFiles) write_text(dir + "/" + f[0], f[1]);
    if (::chdir(dir.c_str()) != 0) std::abort();
    std::atexit(remove_sandbox);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* const no_env[] = {nullptr};
    const char* const no_args[] = {nullptr};
    tesk::StartBlock sb;
    sb.argv = no_args;
    sb.envp = no_env;
    tesk::DriverOptions opts;
    opts.kernel_option = (data[0] & 1) != 0 ? 1 : 0;
    opts.checks = (data[0] & 2) != 0 ? 0 : 1;
    tesk::ByteBuf text;
    opts.asm_sink = &text;
    tesk::PackageSet pkgs;
    tesk::package_set_init(&pkgs);
    std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    int r = tesk::compile_root(&sb, &opts, &pkgs, "f.te", source);
    tesk::package_set_free(&pkgs);
    // Only code generation yields success, and then always some text.
    if (r == tesk::kStatusOk && text.len() == 0) std::abort();
    if (r != tesk::kStatusOk && text.len() != 0) std::abort();
    return 0;
}
