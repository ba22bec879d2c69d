// Replays fuzz_pipeline inputs outside the fuzzer: compiles each input file
// as the target does and, with an output directory, writes NAME.te (the
// program) and, when code generation succeeded, NAME.s (its assembly text)
// there. Prints one line per input, "STATUS NAME", and a last line with the
// number of inputs per status.
//
//   pipeline_replay [-o OUTDIR] INPUT...     (paths absolute or relative to
//                                             the directory it was started in)
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pipeline_run.h"

namespace {

std::string absolute(const std::string& start, const char* path) {
    return path[0] == '/' ? std::string(path) : start + "/" + path;
}

bool read_all(const std::string& path, std::string* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
}

bool write_all_to(const std::string& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

std::string base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 2;
    std::string start = cwd;
    std::string outdir;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            outdir = absolute(start, argv[++i]);
        } else {
            inputs.push_back(absolute(start, argv[i]));
        }
    }
    tesk::fuzz::sandbox_enter();
    std::map<int, int> count;
    int failures = 0;
    for (const std::string& path : inputs) {
        std::string data;
        if (!read_all(path, &data)) {
            std::fprintf(stderr, "pipeline_replay: cannot read %s\n", path.c_str());
            ++failures;
            continue;
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
        tesk::ByteBuf text;
        int r = tesk::fuzz::pipeline_run(bytes, data.size(), &text);
        ++count[r];
        std::string name = base_name(path.c_str());
        std::printf("%d %s\n", r, name.c_str());
        if (!outdir.empty()) {
            bool ok = write_all_to(outdir + "/" + name + ".te", tesk::fuzz::pipeline_source(bytes, data.size()));
            if (r == 0) ok = write_all_to(outdir + "/" + name + ".s", text.view()) && ok;
            if (!ok) ++failures;
        }
    }
    std::printf("statuses:");
    for (const auto& [status, n] : count) std::printf(" %d=%d", status, n);
    std::printf("\n");
    return failures == 0 ? 0 : 2;
}
