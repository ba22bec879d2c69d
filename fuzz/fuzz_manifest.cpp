// The package manifest parser on arbitrary manifest bytes: it accepts with
// an empty message or refuses with one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tesk::PackageSet set;
    bool ok = tesk::manifest_parse(&set, text, "/w/app/tesk.package");
    tesk::u64 msg = tesk::package_set_message(&set)->len();
    if (ok != (msg == 0)) std::abort();  // a refusal always explains itself
    return 0;
}
