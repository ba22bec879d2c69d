// The fixed numberings stored in the syntax tables: type-expression kinds,
// expression kinds, statement kinds, unary and binary operators.
//
// Every stage that writes or reads the AstStore compares these numbers, so
// they are listed once here. Each list is an X-macro of (name, number, text);
// the text is the spelling used by diagnostics-free printers (tests) and the
// operator's source form for the operator lists.
#pragma once

#include <string_view>

#include "support/rt.h"

namespace tesk {

#define TESK_TYPE_EXPR_KINDS(X) \
    X(Named, 0, "named")        \
    X(Pointer, 1, "ptr")        \
    X(Array, 2, "array")        \
    X(Function, 3, "fn")

#define TESK_EXPR_KINDS(X)          \
    X(Int, 0, "int")                \
    X(Float, 1, "float")            \
    X(Bool, 2, "bool")              \
    X(Name, 3, "name")              \
    X(Unary, 4, "unary")            \
    X(Binary, 5, "binary")          \
    X(Field, 6, "field")            \
    X(Index, 7, "index")            \
    X(Call, 8, "call")              \
    X(Syscall, 9, "syscall")        \
    X(Cast, 10, "cast")             \
    X(StructLit, 11, "struct")      \
    X(ArrayLit, 12, "array")        \
    X(Repeat, 13, "repeat")         \
    X(Closure, 14, "closure")       \
    X(Text, 15, "text")             \
    X(F32, 16, "f32")

#define TESK_STMT_KINDS(X)              \
    X(Let, 0, "let")                    \
    X(Var, 1, "var")                    \
    X(Assign, 2, "assign")              \
    X(If, 3, "if")                      \
    X(While, 4, "while")                \
    X(Return, 5, "return")              \
    X(For, 6, "for")                    \
    X(Break, 7, "break")                \
    X(Continue, 8, "continue")          \
    X(Defer, 9, "defer")                \
    X(Errdefer, 10, "errdefer")         \
    X(ExprStmt, 11, "expr")             \
    X(BlockStmt, 12, "block")           \
    X(CompoundAssign, 13, "compound")   \
    X(IncDec, 14, "incdec")

#define TESK_UNARY_OPS(X) \
    X(Neg, 0, "-")        \
    X(Not, 1, "!")        \
    X(Addr, 2, "&")       \
    X(Deref, 3, "*")      \
    X(BitNot, 4, "~")

#define TESK_BIN_OPS(X)   \
    X(Add, 0, "+")        \
    X(Sub, 1, "-")        \
    X(Mul, 2, "*")        \
    X(Div, 3, "/")        \
    X(Rem, 4, "%")        \
    X(BitAnd, 5, "&")     \
    X(BitOr, 6, "|")      \
    X(BitXor, 7, "^")     \
    X(Shl, 8, "<<")       \
    X(Shr, 9, ">>")       \
    X(Eq, 10, "==")       \
    X(Ne, 11, "!=")       \
    X(Lt, 12, "<")        \
    X(Le, 13, "<=")       \
    X(Gt, 14, ">")        \
    X(Ge, 15, ">=")       \
    X(AndAnd, 16, "&&")   \
    X(OrOr, 17, "||")     \
    X(WrapAdd, 18, "+%")  \
    X(WrapSub, 19, "-%")  \
    X(WrapMul, 20, "*%")  \
    X(SatAdd, 21, "+|")   \
    X(SatSub, 22, "-|")   \
    X(SatMul, 23, "*|")

// The kinds are stored as u32 in the tables, so they are plain u32 constants
// grouped in namespaces rather than scoped enums.
#define TESK_KIND_CONST(name, num, text) inline constexpr u32 k##name = num;
namespace type_kind { TESK_TYPE_EXPR_KINDS(TESK_KIND_CONST) inline constexpr u32 kCount = 4; }
namespace expr_kind { TESK_EXPR_KINDS(TESK_KIND_CONST) inline constexpr u32 kCount = 17; }
namespace stmt_kind { TESK_STMT_KINDS(TESK_KIND_CONST) inline constexpr u32 kCount = 15; }
namespace unary_op { TESK_UNARY_OPS(TESK_KIND_CONST) inline constexpr u32 kCount = 5; }
namespace bin_op { TESK_BIN_OPS(TESK_KIND_CONST) inline constexpr u32 kCount = 24; }
#undef TESK_KIND_CONST

using TypeExprKind = u32;
using ExprKind = u32;
using StmtKind = u32;
using UnaryOp = u32;
using BinOp = u32;

// The all-ones length of an array type whose length `_` is still to be
// inferred from the initialiser.
inline constexpr u64 kInferredLength = 0xFFFFFFFFFFFFFFFFull;

// Texts of the numberings; "?" for a number outside the list.
std::string_view type_kind_text(u32 kind);
std::string_view expr_kind_text(u32 kind);
std::string_view stmt_kind_text(u32 kind);
std::string_view unary_op_text(u32 op);
std::string_view bin_op_text(u32 op);

}  // namespace tesk
