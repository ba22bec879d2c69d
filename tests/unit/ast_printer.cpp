#include "ast_printer.h"

#include <map>
#include <vector>

namespace tesk::testing {

std::string AstPrinter::name(u32 sym) const {
    std::string t(interner->text(sym));
    if (t.empty() || t.find(' ') != std::string::npos) return "\"" + t + "\"";
    return t;
}

std::string AstPrinter::pos(u64 packed) const {
    if (ast_pos_line(packed) == 0) return "@-";
    return "@" + std::to_string(ast_pos_line(packed)) + ":" + std::to_string(ast_pos_col(packed));
}

std::string AstPrinter::type(u32 row) const {
    if (row == kNoId) return "<none>";
    if (row >= ast_type_count(store)) return "<bad type>";
    u32 a = ast_type_a(store, row);
    u64 b = ast_type_b(store, row);
    switch (ast_type_kind(store, row)) {
        case type_kind::kNamed:
            return name(a);
        case type_kind::kPointer:
            return (b == 1 ? "*mut " : "*") + type(a);
        case type_kind::kArray:
            return "[" + type(a) + "; " + (b == kInferredLength ? std::string("_") : std::to_string(b)) + "]";
        case type_kind::kFunction: {
            std::string s = "fn(";
            u32 first = static_cast<u32>(b >> 32);
            u32 count = static_cast<u32>(b);
            for (u32 i = 0; i < count; ++i) {
                if (i > 0) s += ", ";
                s += type(ast_list_get(store, first + i));
            }
            s += ")";
            if (a != kNoId) s += " -> " + type(a);
            return s;
        }
        default:
            return "<kind " + std::to_string(ast_type_kind(store, row)) + ">";
    }
}

namespace {

std::string hex(u64 v) {
    static const char* d = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), d[v & 15]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

}  // namespace

std::string AstPrinter::expr(u32 row) const {
    if (row >= ast_expr_count(store)) return "<bad expr>";
    u32 a = ast_expr_a(store, row);
    u32 b = ast_expr_b(store, row);
    u32 c = ast_expr_c(store, row);
    u64 v = ast_expr_value(store, row);
    std::string at = positions ? pos(ast_expr_pos(store, row)) : "";
    auto list = [&](u32 first, u32 count) {
        std::string s;
        for (u32 i = 0; i < count; ++i) s += " " + expr(ast_list_get(store, first + i));
        return s;
    };
    switch (ast_expr_kind(store, row)) {
        case expr_kind::kInt:
            return std::to_string(v) + at;
        case expr_kind::kFloat:
            return "(float" + at + " " + hex(v) + " " + hex(a) + ")";
        case expr_kind::kF32:
            return "(f32" + at + " " + hex(v) + ")";
        case expr_kind::kBool:
            return (a != 0 ? "true" : "false") + at;
        case expr_kind::kName:
            return name(a) + at;
        case expr_kind::kUnary:
            return "(" + std::string(unary_op_text(a)) + at + " " + expr(b) + ")";
        case expr_kind::kBinary:
            return "(" + std::string(bin_op_text(a)) + at + " " + expr(b) + " " + expr(c) + ")";
        case expr_kind::kField:
            return "(." + at + " " + expr(a) + " " + name(b) + ")";
        case expr_kind::kIndex:
            return "([]" + at + " " + expr(a) + " " + expr(b) + ")";
        case expr_kind::kCall: {
            std::string s = "(call" + at + " " + name(a) + list(b, c);
            if (v != 0) s += " #size_of " + type(static_cast<u32>(v - 1));
            return s + ")";
        }
        case expr_kind::kSyscall:
            return "(syscall" + at + list(b, c) + ")";
        case expr_kind::kCast:
            return "(as" + at + " " + expr(a) + " " + type(b) + ")";
        case expr_kind::kStructLit: {
            std::string s = "(struct" + at + " " + name(a);
            for (u32 i = 0; i < c; ++i)
                s += " (" + name(ast_list_get(store, b + 2 * i)) + " " +
                     expr(ast_list_get(store, b + 2 * i + 1)) + ")";
            return s + ")";
        }
        case expr_kind::kArrayLit:
            return "(array" + at + list(b, c) + ")";
        case expr_kind::kRepeat:
            return "(repeat" + at + " " + expr(a) + " " + expr(b) + ")";
        case expr_kind::kClosure:
            return "(closure" + at + " " + name(a) + ")";
        case expr_kind::kText: {
            std::string s = b == 1 ? "(text16" : "(text";
            s += at;
            u32 first = ast_expr_b(store, a);
            u32 count = ast_expr_c(store, a);
            for (u32 i = 0; i < count; ++i) s += " " + std::to_string(ast_expr_value(store, ast_list_get(store, first + i)));
            return s + ")";
        }
        default:
            return "<kind " + std::to_string(ast_expr_kind(store, row)) + ">";
    }
}

namespace {

struct RunCollector {
    const AstStore* store;
    std::vector<std::pair<u32, u32>> runs;  // (first, count)

    void type(u32 row) {
        if (row == kNoId || row >= ast_type_count(store)) return;
        u32 kind = ast_type_kind(store, row);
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
                runs.push_back({b, 2 * c});
                for (u32 i = 0; i < c; ++i) expr(ast_list_get(store, b + 2 * i + 1));
                break;
            case expr_kind::kText: expr(a); break;
            default: break;
        }
    }
};

}  // namespace

std::string check_list_runs(const AstStore* store, const u32* roots, u64 count) {
    RunCollector rc{store, {}};
    for (u64 i = 0; i < count; ++i) rc.expr(roots[i]);
    std::map<u32, u32> owner;  // pool index -> run number
    for (size_t r = 0; r < rc.runs.size(); ++r) {
        auto [first, n] = rc.runs[r];
        if (static_cast<u64>(first) + n > ast_list_len(store))
            return "run " + std::to_string(r) + " leaves the pool";
        for (u32 i = 0; i < n; ++i) {
            auto [it, fresh] = owner.emplace(first + i, static_cast<u32>(r));
            if (!fresh)
                return "pool entry " + std::to_string(first + i) + " shared by runs " +
                       std::to_string(it->second) + " and " + std::to_string(r);
        }
    }
    return "";
}

}  // namespace tesk::testing
