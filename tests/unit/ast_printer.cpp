/*
 * Renders rows of an AstStore as compact prefix-style text and checks that list runs in the
 * store's pools do not overlap. The printer recurses by row number: functions print blocks, blocks
 * print statements, statements print expressions and types, and names come from the interner. A
 * row number outside its table becomes a marker such as "<bad expr>" in the text. The two check
 * functions return an empty string when all is well, otherwise the first problem they meet. The
 * free functions at the end print asm records and let statements through the same printer.
 */
#include "ast_printer.h"

#include <map>
#include <vector>

namespace tesk::testing {

namespace {

// Appends pieces to one string; the printer builds every text this way.
struct Out {
    std::string s;
    Out& operator<<(std::string_view t) {
        s.append(t);
        return *this;
    }
    Out& operator<<(u64 v) {
        s.append(std::to_string(v));
        return *this;
    }
};

// Takes the low four bits first and inserts each digit at the front, so 31 gives "f", then "1f",
// then "0x1f". The loop body runs before the test, which makes 0 print as "0x0" rather than a bare
// prefix.
std::string hex(u64 v) {
    static const char* d = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), d[v & 15]);
        v >>= 4;
    } while (v != 0);
    s.insert(0, "0x");
    return s;
}

}  // namespace

// Quotes an empty name or one with a space, so that it still reads as one visible item in the
// space-separated output. Other characters are copied as they are.
std::string AstPrinter::name(u32 sym) const {
    std::string_view t = interner->text(sym);
    Out o;
    if (t.empty() || t.find(' ') != std::string_view::npos)
        o << "\"" << t << "\"";
    else
        o << t;
    return o.s;
}

std::string AstPrinter::pos(u64 packed) const {
    if (ast_pos_line(packed) == 0) return "@-";
    Out o;
    o << "@" << u64{ast_pos_line(packed)} << ":" << u64{ast_pos_col(packed)};
    return o.s;
}

std::string AstPrinter::type(u32 row) const {
    // Tested before the range check so that an absent type and a wrong row number give different
    // texts.
    if (row == kNoId) return "<none>";
    if (row >= ast_type_count(store)) return "<bad type>";
    u32 a = ast_type_a(store, row);
    u64 b = ast_type_b(store, row);
    Out o;
    switch (ast_type_kind(store, row)) {
        case type_kind::kNamed:
            o << name(a);
            break;
        case type_kind::kPointer:
            o << (b == 1 ? "*mut " : "*") << type(a);
            break;
        case type_kind::kArray:
            o << "[" << type(a) << "; ";
            // The length kInferredLength is a marker, not a count: it prints as "[T; _]", where a
            // length of 4 prints as "[T; 4]".
            if (b == kInferredLength)
                o << "_";
            else
                o << b;
            o << "]";
            break;
        case type_kind::kFunction: {
            o << "fn(";
            // b packs the parameter run: the high half is the first index in the list pool, the
            // low half the count. With b = 0x0000000500000002 the parameter types are pool entries
            // 5 and 6. The return type is in a, and the arrow is left out when a is kNoId.
            u32 first = static_cast<u32>(b >> 32);
            u32 count = static_cast<u32>(b);
            for (u32 i = 0; i < count; ++i) {
                if (i > 0) o << ", ";
                o << type(ast_list_get(store, first + i));
            }
            o << ")";
            if (a != kNoId) o << " -> " << type(a);
            break;
        }
        default:
            o << "<kind " << u64{ast_type_kind(store, row)} << ">";
    }
    return o.s;
}

// What a, b, c and the value mean depends on the kind: a row, an interned name, an operator or a
// count. Operators come before their operands and compound forms are parenthesised, so the tree
// shape shows without precedence rules; with operators spelled + and *, 1 + x * 2 reads "(+ 1 (* x
// 2))".
std::string AstPrinter::expr(u32 row) const {
    if (row >= ast_expr_count(store)) return "<bad expr>";
    u32 a = ast_expr_a(store, row);
    u32 b = ast_expr_b(store, row);
    u32 c = ast_expr_c(store, row);
    u64 v = ast_expr_value(store, row);
    // Stays empty when positions are off, so the cases below can append it without testing the
    // flag.
    std::string at = positions ? pos(ast_expr_pos(store, row)) : "";
    Out o;
    // Puts the space before each item, so an empty run adds nothing and an empty array prints as
    // "(array)".
    auto list = [&](u32 first, u32 count) {
        for (u32 i = 0; i < count; ++i) o << " " << expr(ast_list_get(store, first + i));
    };
    switch (ast_expr_kind(store, row)) {
        case expr_kind::kInt:
            o << v << at;
            break;
        case expr_kind::kFloat:
            // Both stored words are printed in hex rather than as a decimal number, so two floats
            // that differ in a single stored bit give different texts.
            o << "(float" << at << " " << hex(v) << " " << hex(a) << ")";
            break;
        case expr_kind::kF32:
            o << "(f32" << at << " " << hex(v) << ")";
            break;
        case expr_kind::kBool:
            o << (a != 0 ? "true" : "false") << at;
            break;
        case expr_kind::kName:
            o << name(a) << at;
            break;
        case expr_kind::kUnary:
            o << "(" << unary_op_text(a) << at << " " << expr(b) << ")";
            break;
        case expr_kind::kBinary:
            o << "(" << bin_op_text(a) << at << " " << expr(b) << " " << expr(c) << ")";
            break;
        case expr_kind::kField:
            o << "(." << at << " " << expr(a) << " " << name(b) << ")";
            break;
        case expr_kind::kIndex:
            o << "([]" << at << " " << expr(a) << " " << expr(b) << ")";
            break;
        case expr_kind::kCall:
            o << "(call" << at << " " << name(a);
            list(b, c);
            // The value holds a type row plus one, which leaves 0 free to mean that the call has
            // no type argument: a value of 1 names type row 0.
            if (v != 0) o << " #size_of " << type(static_cast<u32>(v - 1));
            o << ")";
            break;
        case expr_kind::kSyscall:
            o << "(syscall" << at;
            list(b, c);
            o << ")";
            break;
        case expr_kind::kCast:
            o << "(as" << at << " " << expr(a) << " " << type(b) << ")";
            break;
        case expr_kind::kStructLit:
            o << "(struct" << at << " " << name(a);
            // c counts fields, and each field takes two pool entries, name then value. With b = 10
            // and c = 2 the names are at 10 and 12 and the values at 11 and 13.
            for (u32 i = 0; i < c; ++i)
                o << " (" << name(ast_list_get(store, b + 2 * i)) << " "
                  << expr(ast_list_get(store, b + 2 * i + 1)) << ")";
            o << ")";
            break;
        case expr_kind::kArrayLit:
            o << "(array" << at;
            list(b, c);
            o << ")";
            break;
        case expr_kind::kRepeat:
            o << "(repeat" << at << " " << expr(a) << " " << expr(b) << ")";
            break;
        case expr_kind::kClosure:
            o << "(closure" << at << " " << name(a) << ")";
            break;
        case expr_kind::kText: {
            o << (b == 1 ? "(text16" : "(text") << at;
            // The elements hang off another expression, row a, whose own b and c give the run.
            // Each element's stored value is printed as a number, without a position of its own.
            u32 first = ast_expr_b(store, a);
            u32 count = ast_expr_c(store, a);
            for (u32 i = 0; i < count; ++i) o << " " << ast_expr_value(store, ast_list_get(store, first + i));
            o << ")";
            break;
        }
        default:
            o << "<kind " << u64{ast_expr_kind(store, row)} << ">";
    }
    return o.s;
}

// Follows the scheme of expr: the kind decides what a to d hold, and the position comes right
// after the opening word. Nested statements, as in defer or else, are printed by calling this
// method again.
std::string AstPrinter::stmt(u32 row) const {
    if (row >= ast_stmt_count(store)) return "<bad stmt>";
    u32 a = ast_stmt_a(store, row), b = ast_stmt_b(store, row), c = ast_stmt_c(store, row);
    u32 d = ast_stmt_d(store, row);
    std::string at = positions ? pos(ast_stmt_pos(store, row)) : "";
    Out o;
    switch (ast_stmt_kind(store, row)) {
        case stmt_kind::kLet:
        case stmt_kind::kVar:
            // Both kinds share one layout: a is the name, b the declared type or kNoId, c the
            // initial value. A missing type prints as "_", so the value stays the third item.
            o << (ast_stmt_kind(store, row) == stmt_kind::kLet ? "(let" : "(var") << at << " " << name(a)
              << " " << (b == kNoId ? std::string("_") : type(b)) << " " << expr(c) << ")";
            break;
        case stmt_kind::kAssign:
            o << "(=" << at << " " << expr(a) << " " << expr(b) << ")";
            break;
        case stmt_kind::kCompoundAssign:
            // The operator is in c here, while a and b are target and value; an operator spelled +
            // gives "(+= x 1)".
            o << "(" << bin_op_text(c) << "=" << at << " " << expr(a) << " " << expr(b) << ")";
            break;
        case stmt_kind::kIncDec:
            o << (b == 1 ? "(++" : "(--") << at << " " << expr(a) << ")";
            break;
        case stmt_kind::kIf:
            o << "(if" << at << " " << expr(a) << " " << block(b);
            // The else part is a statement row, not a block row like b, so a further if can stand
            // there directly and chains print as nested forms.
            if (c != kNoId) o << " " << stmt(c);
            o << ")";
            break;
        case stmt_kind::kWhile:
            o << "(while" << at << " " << expr(a) << " " << block(b) << ")";
            break;
        case stmt_kind::kFor:
            o << "(for" << at << " " << name(a) << " " << expr(b) << " " << expr(c) << " " << block(d) << ")";
            break;
        case stmt_kind::kReturn:
            o << "(return" << at;
            if (a != kNoId) o << " " << expr(a);
            o << ")";
            break;
        case stmt_kind::kBreak:
            o << "(break" << at << ")";
            break;
        case stmt_kind::kContinue:
            o << "(continue" << at << ")";
            break;
        case stmt_kind::kDefer:
            o << "(defer" << at << " " << stmt(a) << ")";
            break;
        case stmt_kind::kErrdefer:
            o << "(errdefer" << at << " " << stmt(a) << ")";
            break;
        case stmt_kind::kExprStmt:
            // Adds no parentheses of its own. With positions on, the expression's position comes
            // first and the statement's follows, as in "x@2:5@2:5".
            o << expr(a) << at;
            break;
        case stmt_kind::kBlockStmt:
            o << "(block" << at << " " << block(a) << ")";
            break;
        default:
            o << "<stmt kind " << u64{ast_stmt_kind(store, row)} << ">";
    }
    return o.s;
}

// A block is a run of statement rows in the statement list pool, which is separate from the pool
// that expressions and types use. An empty block prints as "{}", and the block's position follows
// the closing brace.
std::string AstPrinter::block(u32 row) const {
    if (row >= ast_block_count_rows(store)) return "<bad block>";
    Out o;
    o << "{";
    u32 first = ast_block_first(store, row);
    u32 count = ast_block_count(store, row);
    for (u32 i = 0; i < count; ++i) {
        if (i > 0) o << "; ";
        o << stmt(ast_stmt_list_get(store, first + i));
    }
    o << "}";
    if (positions) o << pos(ast_block_pos(store, row));
    return o.s;
}

// Prints the signature, then the attributes in a fixed order whatever order the source had, then
// the body. Parameters occupy consecutive rows starting at the first one.
std::string AstPrinter::func(u64 row) const {
    if (row >= ast_func_count(store)) return "<bad func>";
    Out o;
    if (ast_func_is_extern(store, row) != 0) o << "extern ";
    o << "fn " << name(ast_func_name(store, row)) << "(";
    u32 first = ast_func_params_first(store, row);
    u32 count = ast_func_param_count(store, row);
    for (u32 i = 0; i < count; ++i) {
        if (i > 0) o << ", ";
        o << name(ast_param_name(store, first + i)) << ": " << type(ast_param_type(store, first + i));
        if (positions) o << pos(ast_param_pos(store, first + i));
    }
    o << ")";
    if (ast_func_ret_type(store, row) != kNoId) o << " -> " << type(ast_func_ret_type(store, row));
    if (ast_func_no_gc(store, row) != 0) o << " #no_gc";
    if (ast_func_must_consume(store, row) != 0) o << " #must_consume";
    if (ast_func_interrupt(store, row) != 0) o << " #interrupt";
    if (ast_func_export_c(store, row) != 0) o << " #export_c";
    if (ast_func_allow_escape(store, row) != 0) o << " #allow_escape";
    if (ast_func_has_link_name(store, row)) o << " #link_name(" << name(ast_func_link_name(store, row)) << ")";
    // An extern function ends in ";" and its body row is not looked up.
    if (ast_func_is_extern(store, row) != 0)
        o << ";";
    else
        o << " " << block(ast_func_body(store, row));
    if (positions) o << pos(ast_func_pos(store, row));
    return o.s;
}

// Groups the output by kind of declaration, keeping store order within a kind, so how the kinds
// were interleaved in the source does not show. The profile and panic handler lines appear only
// when they are set.
std::string AstPrinter::decls() const {
    Out o;
    for (u64 i = 0; i < ast_struct_count(store); ++i) {
        o << "struct " << name(ast_struct_name(store, i));
        if (ast_struct_must_consume(store, i) != 0) o << " #must_consume";
        o << " {";
        u32 first = ast_struct_fields_first(store, i);
        for (u32 j = 0; j < ast_struct_field_count(store, i); ++j) {
            o << (j > 0 ? ", " : "") << name(ast_field_name(store, first + j)) << ": "
              << type(ast_field_type(store, first + j));
        }
        o << "}\n";
    }
    for (u64 i = 0; i < ast_const_count(store); ++i)
        o << "const " << name(ast_const_name(store, i)) << ": " << type(ast_const_type(store, i)) << " = "
          << expr(ast_const_value(store, i)) << "\n";
    for (u64 i = 0; i < ast_global_count(store); ++i)
        o << "static " << (ast_global_is_mut(store, i) ? "mut " : "") << name(ast_global_name(store, i))
          << ": " << type(ast_global_type(store, i)) << " = " << expr(ast_global_init(store, i)) << "\n";
    for (u64 i = 0; i < ast_import_count(store); ++i)
        o << "import " << name(ast_import_path(store, i)) << " as " << name(ast_import_name(store, i)) << "\n";
    for (u64 i = 0; i < ast_export_count(store); ++i) o << "export " << name(ast_export_name(store, i)) << "\n";
    for (u64 i = 0; i < ast_func_count(store); ++i) o << func(i) << "\n";
    for (u64 i = 0; i < ast_comptime_block_count(store); ++i)
        o << "comptime " << block(ast_comptime_block(store, i)) << "\n";
    if (ast_profile(store) != kNoId) o << "profile " << name(ast_profile(store)) << "\n";
    if (ast_panic_handler(store) != kNoId) o << "panic_handler " << name(ast_panic_handler(store)) << "\n";
    return o.s;
}

// Checks that every block's run stays inside the statement pool and that no entry belongs to two
// blocks. With block 0 at first 0, count 3 and block 1 at first 2, count 2, entry 2 is reported as
// shared by blocks 0 and 1. An empty block claims nothing, and entries that no block claims are
// not reported.
std::string check_block_runs(const AstStore* store) {
    std::map<u32, u64> owner;  // pool index -> block row
    for (u64 b = 0; b < ast_block_count_rows(store); ++b) {
        u32 first = ast_block_first(store, static_cast<u32>(b));
        u32 count = ast_block_count(store, static_cast<u32>(b));
        Out o;
        // Adds in 64 bits, because a 32-bit sum could wrap: first 0xFFFFFFFF with count 2 would
        // become 1 and pass.
        if (static_cast<u64>(first) + count > ast_stmt_list_len(store)) {
            o << "block " << b << " leaves the pool";
            return o.s;
        }
        for (u32 i = 0; i < count; ++i) {
            // emplace leaves an existing entry alone, so on a clash it->second is still the
            // earlier block, which the message names first.
            auto [it, fresh] = owner.emplace(first + i, b);
            if (!fresh) {
                o << "pool entry " << u64{first + i} << " shared by blocks " << it->second << " and " << b;
                return o.s;
            }
        }
    }
    return "";
}

namespace {

// Walks expressions, and the types that casts name, recording the list-pool runs it meets. A run
// is stored before its items are visited, so parents have lower run numbers than their children. A
// node reached by two paths records its run twice, which check_list_runs then reports as sharing
// if the run is not empty.
struct RunCollector {
    const AstStore* store;
    std::vector<std::pair<u32, u32>> runs;  // (first, count)

    void type(u32 row) {
        if (row == kNoId || row >= ast_type_count(store)) return;
        u32 kind = ast_type_kind(store, row);
        // Pointers and arrays own no run, but the type inside them may be a function type that
        // does.
        if (kind == type_kind::kPointer || kind == type_kind::kArray) type(ast_type_a(store, row));
        if (kind == type_kind::kFunction) {
            u64 b = ast_type_b(store, row);
            u32 first = static_cast<u32>(b >> 32);
            u32 count = static_cast<u32>(b);
            runs.push_back({first, count});
            for (u32 i = 0; i < count; ++i) type(ast_list_get(store, first + i));
            type(ast_type_a(store, row));
        }
    }

    void expr(u32 row) {
        if (row >= ast_expr_count(store)) return;
        u32 a = ast_expr_a(store, row), b = ast_expr_b(store, row), c = ast_expr_c(store, row);
        switch (ast_expr_kind(store, row)) {
            case expr_kind::kUnary: expr(b); break;
            case expr_kind::kBinary: expr(b); expr(c); break;
            case expr_kind::kField: expr(a); break;
            case expr_kind::kIndex: case expr_kind::kRepeat: expr(a); expr(b); break;
            case expr_kind::kCast: expr(a); type(b); break;
            case expr_kind::kCall: case expr_kind::kSyscall: case expr_kind::kArrayLit:
                runs.push_back({b, c});
                for (u32 i = 0; i < c; ++i) expr(ast_list_get(store, b + i));
                break;
            case expr_kind::kStructLit:
                // The run covers names and values, hence twice the field count, but only the
                // second entry of each pair is an expression to follow.
                runs.push_back({b, 2 * c});
                for (u32 i = 0; i < c; ++i) expr(ast_list_get(store, b + 2 * i + 1));
                break;
            // The elements belong to the run of expression a, so nothing is recorded for the text
            // node itself.
            case expr_kind::kText: expr(a); break;
            default: break;
        }
    }
};

}  // namespace

// The list-pool counterpart of check_block_runs, limited to what can be reached from the given
// roots. The run numbers in its messages count runs in visiting order; they are not row numbers.
std::string check_list_runs(const AstStore* store, const u32* roots, u64 count) {
    RunCollector rc{store, {}};
    for (u64 i = 0; i < count; ++i) rc.expr(roots[i]);
    std::map<u32, u32> owner;  // pool index -> run number
    for (size_t r = 0; r < rc.runs.size(); ++r) {
        auto [first, n] = rc.runs[r];
        Out o;
        if (static_cast<u64>(first) + n > ast_list_len(store)) {
            o << "run " << u64{r} << " leaves the pool";
            return o.s;
        }
        for (u32 i = 0; i < n; ++i) {
            auto [it, fresh] = owner.emplace(first + i, static_cast<u32>(r));
            if (!fresh) {
                o << "pool entry " << u64{first + i} << " shared by runs " << u64{it->second} << " and " << u64{r};
                return o.s;
            }
        }
    }
    return "";
}

}  // namespace tesk::testing

namespace tesk::testing {

namespace {

// Keeps printable ASCII and writes other bytes as two hex digits, so a newline becomes \x0a. The
// backslash is escaped as well, otherwise a literal \x0a in the text would look the same as a
// newline.
std::string escaped_bytes(std::string_view t) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (char ch : t) {
        // char may be signed; without the cast, bytes above 127 could turn into negative indexes
        // into the digit table.
        u8 c = static_cast<u8>(ch);
        if (c >= 32 && c <= 126 && c != '\\') {
            s.push_back(ch);
        } else {
            s.append("\\x");
            s.push_back(d[c >> 4]);
            s.push_back(d[c & 15]);
        }
    }
    return s;
}

// The accessor is passed in so that inputs, outputs and clobbers share one loop; it is called with
// the record and a position below count. An empty list gives "[]".
std::string reg_list(const AstPrinter& pr, u32 count, u32 (*get)(const AstStore*, u32, u32), u32 rec) {
    std::string s = "[";
    for (u32 j = 0; j < count; ++j) {
        if (j > 0) s.append(" ");
        s.append(pr.name(get(pr.store, rec, j)));
    }
    s.append("]");
    return s;
}

}  // namespace

// The template goes through escaped_bytes, which keeps a multi-line template on one line of
// output. Registers are interned names, and a record without a value register shows "-".
std::string asm_record_text(const AstPrinter& pr, u32 rec) {
    const AstStore* s = pr.store;
    if (rec >= ast_asm_count(s)) return "<bad asm>";
    std::string o = "(asm \"";
    o.append(escaped_bytes(pr.interner->text(ast_asm_template(s, rec))));
    o.append("\" value=");
    u32 value = ast_asm_value_reg(s, rec);
    o.append(value == kNoId ? "-" : pr.name(value));
    o.append(" in=").append(reg_list(pr, ast_asm_in_count(s, rec), ast_asm_in_reg, rec));
    o.append(" out=").append(reg_list(pr, ast_asm_out_count(s, rec), ast_asm_out_reg, rec));
    o.append(" clobber=").append(reg_list(pr, ast_asm_clobber_count(s, rec), ast_asm_clobber_reg, rec));
    o.append(")");
    return o;
}

// Gives let statements in full and reduces other kinds to their kind name. It differs from
// AstPrinter::stmt in two ways: a missing type prints as "-" instead of "_", and a non-zero d is
// appended.
std::string let_stmt_text(const AstPrinter& pr, u32 stmt) {
    const AstStore* s = pr.store;
    if (stmt >= ast_stmt_count(s)) return "<bad stmt>";
    if (ast_stmt_kind(s, stmt) != stmt_kind::kLet) {
        std::string o = "(stmt ";
        o.append(stmt_kind_text(ast_stmt_kind(s, stmt)));
        o.append(")");
        return o;
    }
    std::string o = "(let";
    if (pr.positions) o.append(pr.pos(ast_stmt_pos(s, stmt)));
    o.append(" ").append(pr.name(ast_stmt_a(s, stmt)));
    u32 type = ast_stmt_b(s, stmt);
    o.append(" ").append(type == kNoId ? std::string("-") : pr.type(type));
    o.append(" ").append(pr.expr(ast_stmt_c(s, stmt)));
    if (ast_stmt_d(s, stmt) != 0) o.append(" d=").append(std::to_string(ast_stmt_d(s, stmt)));
    o.append(")");
    return o;
}

// Joins the rows with "; " as a block does, but without braces, so an empty vector gives an empty
// string.
std::string stmt_rows_text(const AstPrinter& pr, const VecU32* rows) {
    std::string o;
    for (u64 i = 0; i < rows->len(); ++i) {
        if (i > 0) o.append("; ");
        o.append(let_stmt_text(pr, rows->get(i)));
    }
    return o;
}

}  // namespace tesk::testing
