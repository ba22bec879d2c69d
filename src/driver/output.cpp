#include "driver/output.h"

#include "driver/modules.h"
#include "driver/status.h"
#include "package/path.h"
#include "support/bytebuf.h"
#include "support/files.h"

namespace tesk {

namespace {

// The lead, OUT, the suffix and a 0 byte.
void path_with_suffix(ByteBuf* out, std::string_view lead, std::string_view base, std::string_view suffix) {
    out->clear();
    out->append(lead);
    out->append(base);
    out->append(suffix);
    out->c_str();
}

// The bytes after the last "/" (all of them without one).
std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The directory part of the path with a 0 byte after it: "." without a "/".
void dir_name(ByteBuf* out, std::string_view path) {
    out->clear();
    path_dir(out, path);
    if (out->len() == 0) out->append(".");
    out->c_str();
}

// Whether writing `out` writes over `file`: the same file, or, while `file`
// does not exist (the lock file before the first --lock), the same name in
// the same directory once the links that a write follows are followed on
// both sides (a link to a file not written yet leads to that file).
bool writes_over(const char* out, const char* file) {
    if (same_file(out, file)) return true;
    if (path_exists(file)) return false;
    ByteBuf out_dest, file_dest;
    write_destination(out, &out_dest);
    write_destination(file, &file_dest);
    std::string_view out_view = out_dest.view();
    std::string_view file_view = file_dest.view();
    if (base_name(out_view).empty() || base_name(out_view) != base_name(file_view)) return false;
    ByteBuf out_dir, file_dir;
    dir_name(&out_dir, out_view);
    dir_name(&file_dir, file_view);
    return same_file(out_dir.c_str(), file_dir.c_str());
}

// What the refusal says a file of the list is.
std::string_view kind_text(InputKind kind) {
    switch (kind) {
        case InputKind::Source: return "a source file of the compilation";
        case InputKind::Manifest: return "a package manifest of the compilation";
        case InputKind::LockFile: return "the lock file of the compilation";
        case InputKind::Comptime: return "a file read by a compile-time block of the compilation";
    }
    return "a file of the compilation";
}

// Writes "error: ROLE path 'PATH' " and the rest as one line and gives
// status 2.
int refuse_path(std::string_view role, std::string_view path, std::string_view rest,
                std::string_view more = "") {
    ByteBuf msg;
    msg.append("error: ");
    msg.append(role);
    msg.append(" path '");
    msg.append(path);
    msg.append("' ");
    msg.append(rest);
    msg.append(more);
    msg.append("\n");
    write_all(2, msg.view());
    return kStatusUsage;
}

// Refuses writing `path` over a file of the list, saying what the first such
// file is to the compilation; 0 when `path` is none of them. `role` names
// the path in the message: "output" or "lock".
int refuse_write_over(std::string_view role, std::string_view path, const InputFiles* inputs) {
    ByteBuf name;
    buf_assign(&name, path);
    for (u64 i = 0; i < inputs->count(); ++i) {
        if (writes_over(name.c_str(), inputs->path(i)))
            return refuse_path(role, path, "is ", kind_text(inputs->kind(i)));
    }
    return kStatusOk;
}

}  // namespace

void InputFiles::add(std::string_view path, InputKind kind) {
    start_.push(ck_cast<u32>(paths_.len()));
    kind_.push(static_cast<u32>(kind));
    paths_.append(path);
    paths_.push(0);
}

const char* InputFiles::path(u64 i) const {
    if (i >= count()) return "";
    return reinterpret_cast<const char*>(paths_.data()) + start_.get(i);
}

int check_output_paths(std::string_view out_path, bool object_mode, const InputFiles* inputs) {
    // OUT.s and OUT.o would be hidden files beside OUT, and OUT itself a
    // directory or nothing.
    if (base_name(out_path).empty()) return refuse_path("output", out_path, "has no file name");
    ByteBuf path;
    // In the order emit_output writes them.
    const std::string_view suffixes[] = {".s", object_mode ? "" : ".o", ""};
    for (u64 k = 0; k < (object_mode ? 2u : 3u); ++k) {
        path_with_suffix(&path, "", out_path, suffixes[k]);
        int r = refuse_write_over("output", path.view(), inputs);
        if (r != kStatusOk) return r;
    }
    return kStatusOk;
}

int check_lock_path(std::string_view lock_path, const InputFiles* inputs) {
    return refuse_write_over("lock", lock_path, inputs);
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
    // The tools would take a name that begins with "-" for an option, and
    // one that begins with "@" for a file of further arguments.
    std::string_view lead = !out_path.empty() && (out_path[0] == '-' || out_path[0] == '@') ? "./" : "";
    ByteBuf out, asm_path, obj_path;
    path_with_suffix(&out, lead, out_path, "");
    path_with_suffix(&asm_path, lead, out_path, ".s");
    // In object mode the object is the product and takes the name OUT itself.
    path_with_suffix(&obj_path, lead, out_path, object_mode ? "" : ".o");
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
