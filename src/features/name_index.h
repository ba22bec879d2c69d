// A lookup of declaration rows by name for the feature tables: slot `name`
// (a symbol id) holds 1 + the row first declared under the name, 0 for none.
// Declarations are looked up once per declaration and per use, so a scan of
// every row would make a module of many declarations quadratic.
#pragma once

#include "front/ast/ast.h"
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

// The first AST function of each name. The store only grows, so a lookup
// first takes in the rows added since the one before.
struct AstFnIndex {
    VecU32 by_name;
    u64 indexed = 0;
};

// The first function named `name`, or kNoId; a name whose slot could not be
// had is searched for.
inline u32 ast_fn_index_find(AstFnIndex* x, const AstStore* ast, u32 name) {
    u64 n = ast_func_count(ast);
    for (; x->indexed < n; ++x->indexed) {
        u32 fn = ast_func_name(ast, x->indexed);
        if (fn != kNoId) name_index_add(&x->by_name, fn, ck_cast<u32>(x->indexed));
    }
    u32 row = name_index_find(&x->by_name, name);
    if (row != kNoId || (name != kNoId && x->by_name.len() > name)) return row;
    for (u64 i = 0; i < n; ++i)
        if (ast_func_name(ast, i) == name) return static_cast<u32>(i);
    return kNoId;
}

}  // namespace tesk
