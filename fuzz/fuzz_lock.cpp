// The lock-file comparison on arbitrary lock text, against a build text of
// two packages and against itself as the build text. Texts equal up to
// trailing line feeds compare equal; any other is refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/lock.h"

namespace {

constexpr std::string_view kBuild =
    "lock 1\n"
    "root app\n"
    "package app 1.4.0 . 7e0899ef2ce2ac4e12ad79d7be97a7dfe241dff0c231bf75229994f1311fa314\n"
    "package util 0.2.7 ../util 671087833711875eeade1e3730db8d636d6d48627c18cd4a909769af5a7d7a33\n"
    "outside 1 fb0db8ae9ec18c9ee8d6c4c158dd54e5310d623e53a4b320c8e288de435b79d6\n"
    "total 79086f246b093a77e7b9461c9484d1db7e46ce16a4c13a9ef488d9ac484a2c3d\n";

// The text without its trailing line feeds, which the comparison ignores.
std::string_view body(std::string_view t) {
    while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    return t;
}

bool compare(std::string_view build, std::string_view file) {
    tesk::LockState lock;
    lock.text.append(build.data(), build.size());
    bool same = tesk::lock_compare(&lock, "app/tesk.lock", file);
    if (same != (lock.message.len() == 0)) std::abort();
    return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (compare(kBuild, text) != (body(text) == body(kBuild))) std::abort();
    if (!compare(text, text)) std::abort();
    (void)tesk::lock_line_count(text);
    return 0;
}
