// A lookup of declaration rows by name for the feature tables: slot `name`
// (a symbol id) holds 1 + the row first declared under the name, 0 for none.
// Declarations are looked up once per declaration and per use, so a scan of
// every row would make a module of many declarations quadratic.
#pragma once

#include "support/rt.h"
#include "support/vec.h"

namespace tesk {

inline u32 name_index_find(const VecU32* index, u32 name) {
    u32 slot = index->get(name);
    return slot == 0 ? kNoId : slot - 1;
}

// Records row under name unless an earlier row holds the name.
inline void name_index_add(VecU32* index, u32 name, u32 row) {
    if (index->get(name) == 0) index->put(name, ck_cast<u32>(static_cast<u64>(row) + 1));
}

}  // namespace tesk
