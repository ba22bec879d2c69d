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
            if (b == kInferredLength)
                o << "_";
            else
                o << b;
            o << "]";
            break;
        case type_kind::kFunction: {
            o << "fn(";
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

std::string AstPrinter::expr(u32 row) const {
    if (row >= ast_expr_count(store)) return "<bad expr>";
    u32 a = ast_expr_a(store, row);
    u32 b = ast_expr_b(store, row);
    u32 c = ast_expr_c(store, row);
    u64 v = ast_expr_value(store, row);
    std::string at = positions ? pos(ast_expr_pos(store, row)) : "";
    Out o;
    auto list = [&](u32 first, u32 count) {
        for (u32 i = 0; i < count; ++i) o << " " << expr(ast_list_get(store, first + i));
    };
    switch (ast_expr_kind(store, row)) {
        case expr_kind::kInt:
            o << v << at;
            break;
        case expr_kind::kFloat:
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
