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
    // Statements: `(let x T e)` (`_` for no type), `(var ...)`, `(= p e)`,
    // `(+= p e)`, `(++ p)`, `(if c {..} else)`, `(while c {..})`,
    // `(for i lo hi {..})`, `(return [e])`, `(break)`, `(continue)`,
    // `(defer s)`, `(errdefer s)`, `(block {..})`, an expression bare.
    std::string stmt(u32 row) const;
    // `{s; s}`: the block's run of statements.
    std::string block(u32 row) const;
    // `fn NAME(p: T, ...) -> R [attrs] {..}`; extern functions end in `;`.
    std::string func(u64 row) const;
    // Every declaration table, one line per row: structs, constants,
    // statics, imports, exports, functions, then the slots.
    std::string decls() const;
    std::string type(u32 row) const;
    std::string name(u32 sym) const;
    std::string pos(u64 packed) const;
};

// Checks that every block's run of statements lies inside the statement-list
// pool and that no two blocks share an entry; empty when they do not.
std::string check_block_runs(const AstStore* store);

// Checks that the list runs of every expression and function type reachable
// from the given expression rows are disjoint and lie inside the pool; an
// empty string when they do, else a description of the first clash.
std::string check_list_runs(const AstStore* store, const u32* roots, u64 count);

}  // namespace tesk::testing

namespace tesk::testing {

// Inline-assembly record `rec`: (asm TEMPLATE value=REG in=[...] out=[...]
// clobber=[...]), "value=-" without a value register. Template bytes below
// 32 or above 126 print as \xNN.
std::string asm_record_text(const AstPrinter& pr, u32 rec);

// A `let` statement as (let NAME TYPE INIT), the type "-" when absent; any
// other statement as (stmt KIND).
std::string let_stmt_text(const AstPrinter& pr, u32 stmt);

// The statements of `rows` printed with let_stmt_text, joined by "; ".
std::string stmt_rows_text(const AstPrinter& pr, const VecU32* rows);

}  // namespace tesk::testing
