// Test-side canonical text of AstStore rows, so parser tests compare whole
// trees with one expected string.
//
// Expressions print as S-expressions: literals bare, `(op left right)` for
// operators, `(call NAME args...)`, `(. x f)`, `([] x i)`, `(as x T)`,
// `(struct NAME (f v)...)`, `(array e...)`, `(repeat e n)`, `(text b...)`,
// `(text16 u...)`. Types print in source form: `*T`, `*mut T`, `[T; N]`,
// `[T; _]`, `fn(A, B) -> R`. A name holding a blank is quoted. With
// positions, each node is followed by @line:col (or @- when unset).
#pragma once

#include <string>

#include "front/ast/ast.h"
#include "support/intern.h"

namespace tesk::testing {

struct AstPrinter {
    const AstStore* store;
    const Interner* interner;
    bool positions = false;

    std::string expr(u32 row) const;
    std::string type(u32 row) const;
    std::string name(u32 sym) const;
    std::string pos(u64 packed) const;
};

// Checks that the list runs of every expression and function type reachable
// from the given expression rows are disjoint and lie inside the pool; an
// empty string when they do, else a description of the first clash.
std::string check_list_runs(const AstStore* store, const u32* roots, u64 count);

}  // namespace tesk::testing
