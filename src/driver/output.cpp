#include "driver/output.h"

#include "driver/status.h"
#include "support/bytebuf.h"
#include "support/files.h"

namespace tesk {

namespace {

// OUT followed by the suffix and a 0 byte.
void path_with_suffix(ByteBuf* out, std::string_view base, std::string_view suffix) {
    out->clear();
    out->append(base);
    out->append(suffix);
    out->c_str();
}

bool is_source(const char* path, const ModuleList* modules, bool root_is_file) {
    for (u64 i = root_is_file ? 0 : 1; i < modules->module_count(); ++i) {
        if (same_file(path, modules->module_path(i))) return true;
    }
    return false;
}

}  // namespace

int check_output_paths(std::string_view out_path, bool object_mode, const ModuleList* modules,
                       bool root_is_file) {
    ByteBuf path;
    // In the order emit_output writes them.
    const std::string_view suffixes[] = {".s", object_mode ? "" : ".o", ""};
    for (u64 k = 0; k < (object_mode ? 2u : 3u); ++k) {
        path_with_suffix(&path, out_path, suffixes[k]);
        if (!is_source(path.c_str(), modules, root_is_file)) continue;
        ByteBuf msg;
        msg.append("error: output path '");
        msg.append(path.view());
        msg.append("' is a source file of the compilation\n");
        write_all(2, msg.view());
        return kStatusUsage;
    }
    return kStatusOk;
}

int emit_output(std::string_view asm_text, bool has_output, std::string_view out_path,
                bool object_mode) {
    return emit_output_parts(&asm_text, 1, has_output, out_path, object_mode);
}

int emit_output_parts(const std::string_view* parts, u64 count, bool has_output, std::string_view out_path,
                      bool object_mode) {
    if (!has_output) {
        for (u64 i = 0; i < count; ++i)
            if (!write_all(1, parts[i])) return kStatusUsage;
        return kStatusOk;
    }
    ByteBuf out, asm_path, obj_path;
    path_with_suffix(&out, out_path, "");
    path_with_suffix(&asm_path, out_path, ".s");
    // In object mode the object is the product and takes the name OUT itself.
    path_with_suffix(&obj_path, out_path, object_mode ? "" : ".o");
    if (!write_file_parts(asm_path.c_str(), parts, count)) return kStatusUsage;

    const char* as_argv[] = {"/usr/bin/as", "--64", "-o", obj_path.c_str(), asm_path.c_str(),
                             nullptr};
    if (run_program("/usr/bin/as", as_argv) != 0) return kStatusAssemblerFailed;
    if (object_mode) return kStatusOk;

    // No libraries and no start files: the text carries its own _start and
    // talks to the kernel only through system calls.
    const char* ld_argv[] = {"/usr/bin/ld", "-o", out.c_str(), obj_path.c_str(), nullptr};
    if (run_program("/usr/bin/ld", ld_argv) != 0) return kStatusLinkerFailed;
    return kStatusOk;
}

}  // namespace tesk
