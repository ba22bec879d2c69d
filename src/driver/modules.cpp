#include "driver/modules.h"

#include <unistd.h>

#include "support/files.h"

namespace tesk {

void ModuleList::module_list_add(std::string_view path, u32 name, bool is_std) {
    start_.push(ck_cast<u32>(paths_.len()));
    len_.push(ck_cast<u32>(path.size()));
    name_.push(name);
    is_std_.push(is_std ? 1 : 0);
    paths_.append(path);
    paths_.push(0);
    if (indexed_ && index_.intern_bytes(path) < 0) indexed_ = false;
}

const char* ModuleList::module_path(u64 i) const {
    if (i >= module_count()) return "";
    return reinterpret_cast<const char*>(paths_.data()) + start_.get(i);
}

bool ModuleList::module_list_contains(std::string_view path) const {
    if (indexed_) return index_.intern_find(path) >= 0;
    for (u64 i = 0; i < module_count(); ++i) {
        if (module_path_view(i) == path) return true;
    }
    return false;
}

void path_dir(ByteBuf* out, std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return;
    out->append(path.substr(0, slash + 1));
}

void buf_assign(ByteBuf* out, std::string_view bytes) {
    out->clear();
    out->append(bytes);
}

void exe_lib_dir(ByteBuf* out) {
    out->clear();
    char link[1024];
    ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (n < 1) return;
    std::string_view target(link, static_cast<size_t>(n));
    size_t slash = target.rfind('/');
    if (slash == std::string_view::npos) return;
    out->append(target.substr(0, slash + 1));
    out->append("../lib/");
}

void env_lib_dir(ByteBuf* out, const char* tesklib) {
    out->clear();
    if (tesklib == nullptr) return;
    out->append(std::string_view(tesklib, cstr_len(tesklib)));
    if (out->len() > 0 && out->byte_at(out->len() - 1) != '/') out->push('/');
}

}  // namespace tesk
