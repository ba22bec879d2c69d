// Build-time environment builtins.
//
// `__env_or("NAME", "default")` becomes a text literal of the variable's value
// (or of the default when it is absent) and `__env_has("NAME")` a bool
// literal. The compiler's own environment is read in place through the start
// block. A refused call counts one error and becomes the integer literal 0;
// it writes no log line.
#include "front/parser/env.h"

#include "front/parser/parser_internal.h"
#include "front/parser/text.h"
#include "support/files.h"

namespace tesk {

namespace {

bool is_upper(u8 c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(u8 c) { return c >= '0' && c <= '9'; }
bool is_cont(u8 c) { return c >= 0x80 && c <= 0xBF; }

bool has_prefix(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

u8 byte_of(std::string_view s, u64 i) { return static_cast<u8>(s[i]); }

// Length of the well-formed UTF-8 sequence at i, or 0 when it is not one.
u64 utf8_sequence_len(std::string_view s, u64 i) {
    u8 b0 = byte_of(s, i);
    if (b0 < 0x80) return 1;
    u64 n;
    u32 cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;  // a continuation byte, C0, C1 or F5..FF cannot lead
    }
    if (s.size() - i < n) return 0;
    for (u64 k = 1; k < n; ++k) {
        u8 c = byte_of(s, i + k);
        if (!is_cont(c)) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (n == 3 && cp < 0x800) return 0;                   // overlong
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;           // surrogate
    return n;
}

u32 refuse(Parser* p) {
    parser_error(p);
    return parser_zero_literal(p);
}

}  // namespace

u32 env_builtin_kind(const Parser* p, u32 callee) {
    std::string_view name = parser_sym_text(p, callee);
    if (name == "__env_or") return kEnvOr;
    if (name == "__env_has") return kEnvHas;
    return 0;
}

bool env_name_valid(std::string_view name) {
    if (name.empty() || name.size() > kEnvNameMax) return false;
    u8 first = byte_of(name, 0);
    if (!is_upper(first) && first != '_') return false;
    for (u64 i = 1; i < name.size(); ++i) {
        u8 c = byte_of(name, i);
        if (!is_upper(c) && !is_digit(c) && c != '_') return false;
    }
    return true;
}

bool env_name_allowed(const Parser* p, std::string_view name) {
    if (has_prefix(name, "TESK_")) return true;
    if (p->env_allow == nullptr) return false;
    std::string_view list(reinterpret_cast<const char*>(p->env_allow), p->env_allow_len);
    // Entries are the pieces between commas, compared as written; empty ones
    // would permit every name and are skipped.
    while (!list.empty()) {
        u64 comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        if (!entry.empty() && has_prefix(name, entry)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

bool utf8_valid(std::string_view bytes) {
    for (u64 i = 0; i < bytes.size();) {
        u64 n = utf8_sequence_len(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool env_value_valid(std::string_view value) {
    if (value.size() > kEnvValueMax) return false;
    for (char ch : value) {
        u8 c = static_cast<u8>(ch);
        if (c < 32 || c == 127) return false;
    }
    return utf8_valid(value);
}

bool env_var_read(const Parser* p, std::string_view name, ByteBuf* out) {
    if (p->start_block == nullptr) return false;
    const char* value = env_lookup(p->start_block, name);
    if (value == nullptr) return false;
    // One byte past the limit is enough to refuse a longer value; the rest of
    // a long value is never copied.
    u64 n = 0;
    while (n <= kEnvValueMax && value[n] != 0) ++n;
    out->append(value, n);
    return true;
}

void env_log_or(Parser* p, std::string_view name, std::string_view text, bool from_environment) {
    ByteBuf* log = p->env_log;
    if (log == nullptr) return;
    log->append("env: ");
    log->append(name);
    log->append(" = \"");
    log->append(text);
    log->append(from_environment ? "\" (environment)\n" : "\" (default)\n");
}

void env_log_has(Parser* p, std::string_view name, bool present) {
    ByteBuf* log = p->env_log;
    if (log == nullptr) return;
    log->append("env: ");
    log->append(name);
    log->append(present ? " ? true\n" : " ? false\n");
}

u32 parse_env_builtin(Parser* p, u32 kind, u32 first, u32 count) {
    AstStore* s = parser_store(p);
    if (count != (kind == kEnvOr ? 2u : 1u)) return refuse(p);
    ByteBuf name;
    if (!literal_text_bytes(p, ast_list_get(s, first), &name)) return refuse(p);
    if (!env_name_valid(name.view()) || !env_name_allowed(p, name.view())) return refuse(p);
    ByteBuf value;
    bool present = env_var_read(p, name.view(), &value);
    if (present && !env_value_valid(value.view())) return refuse(p);
    if (kind == kEnvHas) {
        env_log_has(p, name.view(), present);
        return ast_add_expr(s, expr_kind::kBool, present ? 1 : 0, 0, 0, 0);
    }
    if (present) {
        env_log_or(p, name.view(), value.view(), true);
        return text_literal_expr(p, value.view());
    }
    // The default is read only when it is needed: a default that is not a
    // text literal compiles as long as the variable is set.
    ByteBuf fallback;
    if (!literal_text_bytes(p, ast_list_get(s, ck_cast<u32>(ck_add(first, 1))), &fallback)) return refuse(p);
    env_log_or(p, name.view(), fallback.view(), false);
    return text_literal_expr(p, fallback.view());
}

}  // namespace tesk
