/*
 * Turns a generated name back into its dotted form in two passes. The first checks the separators
 * and the second writes, so nothing has been appended yet when a name turns out to keep its form.
 */
#include "support/display_name.h"

namespace tesk {

void append_display_name(ByteBuf* out, std::string_view t) {
    bool generated = t.find_first_of("#$") != std::string_view::npos || t.find("::") != std::string_view::npos;
    if (generated || t.starts_with('_')) {
        out->append(t);
        return;
    }
    // Every part between the separators must be non-empty: "a____f" or
    // "a__" keep their form.
    u64 n = t.size(), pairs = 0;
    u64 part_start = 0;
    for (u64 i = 0; i + 1 < n;) {
        if (t[i] == '_' && t[i + 1] == '_') {
            // In "a____f" the pair at 1 moves part_start to 3, where the next pair begins at once.
            if (i == part_start || i + 2 >= n) {
                out->append(t);
                return;
            }
            pairs += 1;
            i += 2;
            part_start = i;
        } else {
            i += 1;
        }
    }
    if (pairs == 0) {
        out->append(t);
        return;
    }
    for (u64 i = 0; i < n;) {
        if (i + 1 < n && t[i] == '_' && t[i + 1] == '_') {
            out->push('.');
            i += 2;
        } else {
            out->push(static_cast<u8>(t[i]));
            i += 1;
        }
    }
}

}  // namespace tesk
