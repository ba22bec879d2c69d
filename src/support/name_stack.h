// NameStack: the names of a stage's local scopes, innermost last, with a
// lookup of the innermost entry of a name that costs no scan.
//
// Entries are pushed as declarations come and cut back to a mark when a
// scope closes. Per name (a symbol id) the index holds 1 + its innermost
// entry, and per entry 1 + the entry of the same name that it hides, so a
// lookup is one read and a cut restores the hidden entries as it goes. A
// name without a slot (kNoId, or an index that could not grow) turns the
// lookups into the scan from the innermost entry that they stand for.
#pragma once

#include "support/vec.h"

namespace tesk {

class NameStack {
public:
    NameStack() = default;
    NameStack(const NameStack&) = delete;
    NameStack& operator=(const NameStack&) = delete;

    u64 len() const { return names_.len(); }
    u32 get(u64 i) const { return names_.get(i); }

    // False, and nothing pushed, when the memory cannot be had.
    bool push(u32 name) {
        u64 entry = names_.len();
        if (!names_.push(name)) return false;
        u32 hidden = scan_ || name == kNoId ? 0 : innermost_.get(name);
        if (!hidden_.push(hidden)) {
            names_.truncate(entry);
            return false;
        }
        if (!scan_ && name != kNoId && !innermost_.put(name, static_cast<u32>(entry + 1))) scan_ = true;
        return true;
    }

    // Cuts the entries back to the first n.
    void truncate(u64 n) {
        while (names_.len() > n) {
            u64 entry = names_.len() - 1;
            u32 name = names_.get(entry);
            if (!scan_ && name != kNoId) innermost_.set(name, hidden_.get(entry));
            names_.truncate(entry);
            hidden_.truncate(entry);
        }
    }

    void clear() { truncate(0); }

    // The innermost entry of the name, or kNoId.
    u32 find(u32 name) const {
        if (scan_ || name == kNoId) {
            for (u64 i = names_.len(); i > 0; --i) {
                if (names_.get(i - 1) == name) return static_cast<u32>(i - 1);
            }
            return kNoId;
        }
        u32 slot = innermost_.get(name);
        return slot == 0 ? kNoId : slot - 1;
    }

    void free() {
        names_.free();
        hidden_.free();
        innermost_.free();
        scan_ = false;
    }

private:
    VecU32 names_;
    VecU32 hidden_;
    VecU32 innermost_;
    bool scan_ = false;
};

}  // namespace tesk
