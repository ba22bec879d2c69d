/*
 * Turns a checked program into text that a test can compare with one expected string. Function
 * bodies are walked from blocks to statements to expressions: block_text and stmt_text call each
 * other, and node recurses into operands, while constants and statics come from the checker's own
 * tables. Syntax is read from the store in h and types from sema, so check() or check_module() has
 * to run first; until then sema is null.
 */
#include "sema_harness.h"

#include <cstdio>

namespace tesk::testing {

namespace {

// Separates bytes with single spaces and leaves none at the end, so 0x61 0x62 gives "61 62" and n
// = 0 gives an empty string. Each byte needs two digits and a terminator, which fits in buf.
std::string hex_bytes(const u8* p, u64 n) {
    std::string s;
    char buf[4];
    for (u64 i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        if (i > 0) s += ' ';
        s += buf;
    }
    return s;
}

}  // namespace

std::string CheckHarness::node(u32 e) const {
    const AstStore* st = &h.store;
    std::string head;
    std::vector<u32> kids;
    u32 a = ast_expr_a(st, e), b = ast_expr_b(st, e), c = ast_expr_c(st, e);
    // Call arguments and array elements are stored as a run of n entries in the store's shared
    // expression list, starting at index first.
    auto list = [&](u32 first, u32 n) {
        for (u32 i = 0; i < n; ++i) kids.push_back(ast_list_get(st, first + i));
    };
    switch (ast_expr_kind(st, e)) {
        case expr_kind::kInt: head = std::to_string(ast_expr_value(st, e)); break;
        case expr_kind::kFloat: head = "float"; break;
        case expr_kind::kF32: head = "f32lit"; break;
        case expr_kind::kBool: head = a ? "true" : "false"; break;
        case expr_kind::kName: head = std::string(h.in.text(a)); break;
        case expr_kind::kUnary: head = "(" + std::string(unary_op_text(a)); kids = {b}; break;
        case expr_kind::kBinary: head = "(" + std::string(bin_op_text(a)); kids = {b, c}; break;
        case expr_kind::kField: head = "(. " + std::string(h.in.text(b)); kids = {a}; break;
        case expr_kind::kIndex: head = "([]"; kids = {a, b}; break;
        case expr_kind::kCall: head = "(call " + std::string(h.in.text(a)); list(b, c); break;
        case expr_kind::kSyscall: head = "(syscall"; list(b, c); break;
        case expr_kind::kCast: head = "(as"; kids = {a}; break;
        case expr_kind::kStructLit:
            head = "(struct " + std::string(h.in.text(a));
            // Each field takes two list slots and the expression is in the second, so b = 10 and c
            // = 2 read slots 11 and 13. Field names are therefore not printed.
            for (u32 i = 0; i < c; ++i) kids.push_back(ast_list_get(st, b + 2 * i + 1));
            break;
        case expr_kind::kArrayLit: head = "(array"; list(b, c); break;
        case expr_kind::kRepeat: head = "(repeat"; kids = {a, b}; break;
        case expr_kind::kText: head = "(text"; kids = {a}; break;
        // Adds no kids, so a closure's body does not appear in the dump.
        case expr_kind::kClosure: head = "(closure " + std::string(h.in.text(a)); break;
        default: head = "?"; break;
    }
    std::string out = head;
    for (u32 k : kids) out += " " + node(k);
    // The opening parenthesis in head decides whether one is closed here; a new compound kind must
    // start its head with "(" or the output is unbalanced.
    if (head[0] == '(') out += ")";
    out += ":" + type_text(sema_node_type(sema.get(), e));
    if (sema_node_widened(sema.get(), e)) out += "^";
    return out;
}

std::string CheckHarness::block_text(u32 block, int indent) const {
    std::string out;
    u32 first = ast_block_first(&h.store, block);
    for (u32 i = 0; i < ast_block_count(&h.store, block); ++i) {
        out += stmt_text(ast_stmt_list_get(&h.store, first + i), indent);
    }
    return out;
}

std::string CheckHarness::stmt_text(u32 st, int indent) const {
    const AstStore* s = &h.store;
    std::string pad(static_cast<size_t>(indent) * 2, ' ');
    u32 a = ast_stmt_a(s, st), b = ast_stmt_b(s, st), c = ast_stmt_c(s, st), d = ast_stmt_d(s, st);
    // Supplies its own leading space, so a bare return prints as "return" with nothing trailing.
    auto opt = [&](u32 e) { return e == kNoId ? std::string() : " " + node(e); };
    switch (ast_stmt_kind(s, st)) {
        case stmt_kind::kLet:
        case stmt_kind::kVar:
            // The declared type in b is not printed; it shows only through the type the checker
            // gave the initializer.
            return pad + std::string(stmt_kind_text(ast_stmt_kind(s, st))) + " " + std::string(h.in.text(a)) + " =" + opt(c) + "\n";
        case stmt_kind::kAssign: return pad + "assign " + node(a) + " " + node(b) + "\n";
        case stmt_kind::kCompoundAssign:
            // The operator is in c, after both operands, matching the order in which compound()
            // builds the row.
            return pad + std::string(bin_op_text(c)) + "= " + node(a) + " " + node(b) + "\n";
        case stmt_kind::kIncDec: return pad + (b ? "++ " : "-- ") + node(a) + "\n";
        case stmt_kind::kReturn: return pad + "return" + opt(a) + "\n";
        case stmt_kind::kExprStmt: return pad + "expr " + node(a) + "\n";
        case stmt_kind::kIf: {
            std::string out = pad + "if " + node(a) + "\n" + block_text(b, indent + 1);
            // The else branch is a statement, not a block, so an "else if" prints as a nested if
            // one level below "else".
            if (c != kNoId) out += pad + "else\n" + stmt_text(c, indent + 1);
            return out;
        }
        case stmt_kind::kWhile: return pad + "while " + node(a) + "\n" + block_text(b, indent + 1);
        case stmt_kind::kFor:
            return pad + "for " + std::string(h.in.text(a)) + " " + node(b) + " " + node(c) + "\n" + block_text(d, indent + 1);
        case stmt_kind::kBlockStmt: return pad + "block\n" + block_text(a, indent + 1);
        case stmt_kind::kDefer: return pad + "defer\n" + stmt_text(a, indent + 1);
        case stmt_kind::kErrdefer: return pad + "errdefer\n" + stmt_text(a, indent + 1);
        default: return pad + std::string(stmt_kind_text(ast_stmt_kind(s, st))) + "\n";
    }
}

std::string CheckHarness::bodies() const {
    std::string out;
    for (u64 f = 0; f < ast_func_count(&h.store); ++f) {
        u32 body = ast_func_body(&h.store, f);
        out += "fn " + std::string(h.in.text(ast_func_name(&h.store, f))) + "\n";
        // A function without a body, such as an extern one, still gets its "fn" line.
        if (body != kNoId) out += block_text(body, 1);
    }
    return out;
}

std::string CheckHarness::constants() const {
    const Sema* s = sema.get();
    std::string out;
    for (u64 i = 0; i < s->const_names.len(); ++i) {
        TypeId t = s->const_types.get(i);
        out += "const " + std::string(h.in.text(s->const_names.get(i))) + ": " + type_text(t) + " = ";
        u64 v = s->const_values.get(i);
        u32 len = s->str_lengths.get(i);
        // kNoId in str_lengths marks a constant that is not a string, so a string of length 0
        // still prints as a pair of quotes.
        if (len != kNoId) {
            out += "\"" + std::string(reinterpret_cast<const char*>(s->str_pool.data()) + s->str_offsets.get(i), len) + "\"";
        } else if (tt_kind(&s->types, t) == kTyF64 || tt_kind(&s->types, t) == kTyF32) {
            char buf[24];
            // Printing the stored bits avoids decimal rounding, so two floats compare equal only
            // if their bits do.
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
            out += buf;
        } else {
            // The signed cast also applies to unsigned types: a u64 constant with all bits set
            // prints as -1.
            out += std::to_string(static_cast<i64>(v));
        }
        out += "\n";
    }
    return out;
}

std::string CheckHarness::statics() const {
    const Sema* s = sema.get();
    std::string out;
    for (u32 i = 0; i < sema_static_count(s); ++i) {
        out += "static " + std::string(h.in.text(sema_static_name(s, i))) + ": " +
               type_text(s->static_types.get(i)) + (sema_static_is_mut(s, i) ? " mut" : "") +
               " size=" + std::to_string(sema_static_size(s, i)) +
               " align=" + std::to_string(sema_static_align(s, i));
        // Bytes appear in memory order, and a static of size 0 ends after its alignment with no
        // trailing space.
        if (sema_static_size(s, i) > 0) out += " " + hex_bytes(sema_static_data(s, i), sema_static_size(s, i));
        out += "\n";
    }
    return out;
}

}  // namespace tesk::testing
