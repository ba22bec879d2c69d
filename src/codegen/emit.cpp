// Text emission, assembly symbols and labels.
#include "codegen/codegen.h"
#include "front/ast/ast.h"

namespace tesk {

namespace {

constexpr std::string_view kRegs64 = "rax|rcx|rdx|rsi|rdi|r8|r9|r10";
constexpr std::string_view kRegs32 = "eax|ecx|edx";
constexpr std::string_view kRegs16 = "ax|cx|dx";
constexpr std::string_view kRegs8 = "al|cl|dl";

// Appends one byte of a name as the assembler reads it in a symbol. Letters,
// digits and '_' stay, the '#' of generated names becomes '.', and every
// other byte (the ':' and ' ' of reserved type names that generic instance
// names carry, brackets, '.' and '$' themselves) becomes '$' and two hex
// digits: the symbols are valid and two different names never share one.
void append_symbol_byte(ByteBuf* sym, u8 c) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (plain) {
        sym->push(c);
    } else if (c == '#') {
        sym->push('.');
    } else {
        constexpr std::string_view kHex = "0123456789abcdef";
        sym->push('$');
        sym->push(static_cast<u8>(kHex[c >> 4]));
        sym->push(static_cast<u8>(kHex[c & 15]));
    }
}

}  // namespace

// A piece is set aside once it holds this much text; the next one starts
// with room for twice as much, so that it does not grow in between.
constexpr u64 kPieceBytes = u64{1} << 20;

void cg_emit(CodeGen* cg, const void* p, u64 n) {
    if (cg->out.len() >= kPieceBytes) {
        cg->pieces.push_back(std::move(cg->out));
        cg->out = ByteBuf{};
        cg->out.reserve(2 * kPieceBytes);
    }
    if (n > 0) cg->out.append(p, n);
}
void cg_emit_text(CodeGen* cg, std::string_view s) { cg_emit(cg, s.data(), s.size()); }
void cg_emit_newline(CodeGen* cg) { cg->out.push('\n'); }
void cg_emit_u64(CodeGen* cg, u64 v) { cg->out.append_u64(v); }
void cg_emit_i64(CodeGen* cg, i64 v) { cg->out.append_i64(v); }

void cg_emit_name(CodeGen* cg, SymbolId name) {
    if (name >= cg->interner->intern_count()) return;
    cg_emit_text(cg, cg->interner->text(name));
}

void cg_emit_indent(CodeGen* cg) { cg_emit_text(cg, "    "); }

void cg_emit_line(CodeGen* cg, std::string_view text) {
    cg_emit_indent(cg);
    cg_emit_text(cg, text);
    cg_emit_newline(cg);
}

void cg_emit_list_item(CodeGen* cg, std::string_view list, u32 index) {
    u32 at = 0;
    u64 start = 0;
    for (u64 i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != '|') continue;
        if (at == index) {
            cg_emit_text(cg, list.substr(start, i - start));
            return;
        }
        ++at;
        start = i + 1;
    }
}

void cg_emit_reg64(CodeGen* cg, u32 reg) { cg_emit_list_item(cg, kRegs64, reg); }

void cg_emit_reg(CodeGen* cg, u32 reg, u32 bits) {
    switch (bits) {
        case 8: cg_emit_list_item(cg, kRegs8, reg); break;
        case 16: cg_emit_list_item(cg, kRegs16, reg); break;
        case 32: cg_emit_list_item(cg, kRegs32, reg); break;
        default: cg_emit_reg64(cg, reg); break;
    }
}

void cg_emit_size_word(CodeGen* cg, u32 bits) {
    switch (bits) {
        case 8: cg_emit_text(cg, "byte "); break;
        case 16: cg_emit_text(cg, "word "); break;
        case 32: cg_emit_text(cg, "dword "); break;
        default: cg_emit_text(cg, "qword "); break;
    }
}

void cg_emit_op_r(CodeGen* cg, std::string_view text, u32 reg) {
    cg_emit_indent(cg);
    cg_emit_text(cg, text);
    cg_emit_text(cg, " ");
    cg_emit_reg64(cg, reg);
    cg_emit_newline(cg);
}

void cg_emit_op_rr_width(CodeGen* cg, std::string_view text, u32 a, u32 b, u32 bits) {
    cg_emit_indent(cg);
    cg_emit_text(cg, text);
    cg_emit_text(cg, " ");
    cg_emit_reg(cg, a, bits);
    cg_emit_text(cg, ", ");
    cg_emit_reg(cg, b, bits);
    cg_emit_newline(cg);
}

void cg_emit_op_rr(CodeGen* cg, std::string_view text, u32 a, u32 b) {
    cg_emit_op_rr_width(cg, text, a, b, 64);
}

void cg_emit_movabs_u64(CodeGen* cg, u32 reg, u64 v) {
    cg_emit_text(cg, "    movabs ");
    cg_emit_reg64(cg, reg);
    cg_emit_text(cg, ", ");
    cg_emit_u64(cg, v);
    cg_emit_newline(cg);
}

void cg_emit_movabs_i64(CodeGen* cg, u32 reg, i64 v) {
    cg_emit_text(cg, "    movabs ");
    cg_emit_reg64(cg, reg);
    cg_emit_text(cg, ", ");
    cg_emit_i64(cg, v);
    cg_emit_newline(cg);
}

namespace {

// Builds, once per attached store, the first extern and the first export_c
// function of every name (row + 1, 0 for none): the same answers as a search
// in declaration order, without a search per symbol.
void index_ast_functions(CodeGen* cg) {
    if (cg->fn_index_built) return;
    cg->fn_index_built = 1;
    cg->extern_row.clear();
    cg->export_row.clear();
    u64 n = ast_func_count(cg->ast);
    for (u64 f = 0; f < n; ++f) {
        u32 name = ast_func_name(cg->ast, f);
        bool ext = ast_func_is_extern(cg->ast, f) != 0;
        bool exp = ast_func_export_c(cg->ast, f) != 0;
        if (!ext && !exp) continue;
        if (name >= cg->interner->intern_count()) {
            cg->fn_index_built = 2;  // a name outside the interner: search instead
            return;
        }
        while (cg->extern_row.len() <= name) {
            if (!cg->extern_row.push(0) || !cg->export_row.push(0)) {
                // Without memory for the index every lookup searches the store.
                cg->fn_index_built = 2;
                return;
            }
        }
        u32 row = static_cast<u32>(ck_add(f, 1));
        if (ext && cg->extern_row.get(name) == 0) cg->extern_row.set(name, row);
        if (exp && cg->export_row.get(name) == 0) cg->export_row.set(name, row);
    }
}

// The first function row of that name with the attribute, kNoId for none.
u32 find_function(CodeGen* cg, SymbolId name, bool want_extern) {
    index_ast_functions(cg);
    if (cg->fn_index_built == 1) {
        u32 row = want_extern ? cg->extern_row.get(name) : cg->export_row.get(name);
        return row == 0 ? kNoId : row - 1;
    }
    u64 n = ast_func_count(cg->ast);
    for (u64 f = 0; f < n; ++f) {
        if (ast_func_name(cg->ast, f) != name) continue;
        if (want_extern ? ast_func_is_extern(cg->ast, f) != 0 : ast_func_export_c(cg->ast, f) != 0)
            return static_cast<u32>(f);
    }
    return kNoId;
}

}  // namespace

bool cg_lookup_extern(CodeGen* cg, SymbolId name) {
    if (cg->ast == nullptr) return false;
    u32 f = find_function(cg, name, true);
    if (f == kNoId) return false;
    cg->sym_name = ast_func_has_link_name(cg->ast, f) ? ast_func_link_name(cg->ast, f) : name;
    return true;
}

bool cg_lookup_export_c(CodeGen* cg, SymbolId name) {
    if (cg->ast == nullptr) return false;
    u32 f = find_function(cg, name, false);
    if (f == kNoId) return false;
    cg->sym_name = ast_func_has_link_name(cg->ast, f) ? ast_func_link_name(cg->ast, f) : name;
    return true;
}

void cg_emit_symbol(CodeGen* cg, SymbolId name) {
    // Every block and check label repeats its function's symbol; the last
    // symbol is kept so that the function table is searched once per name.
    if (name != cg->sym_cache_name || cg->sym_cache.len() == 0) {
        ByteBuf* sym = &cg->sym_cache;
        sym->clear();
        cg->sym_cache_name = name;
        if (cg_lookup_extern(cg, name) || cg_lookup_export_c(cg, name)) {
            if (cg->sym_name < cg->interner->intern_count()) sym->append(cg->interner->text(cg->sym_name));
        } else {
            sym->append("_T1.");
            if (name < cg->interner->intern_count())
                for (char c : cg->interner->text(name)) append_symbol_byte(sym, static_cast<u8>(c));
        }
    }
    cg_emit(cg, cg->sym_cache.data(), cg->sym_cache.len());
}

void cg_emit_block_label(CodeGen* cg, SymbolId fn_name, u32 block) {
    cg_emit_text(cg, ".L");
    cg_emit_symbol(cg, fn_name);
    cg_emit_text(cg, "__bb");
    cg_emit_u64(cg, block);
}

void cg_emit_check_label(CodeGen* cg, std::string_view prefix, SymbolId fn_name, u64 site) {
    cg_emit_text(cg, ".L");
    cg_emit_text(cg, prefix);
    cg_emit_symbol(cg, fn_name);
    cg_emit_text(cg, "_");
    cg_emit_u64(cg, site);
}

void cg_emit_check_jump(CodeGen* cg, std::string_view jump, std::string_view prefix, SymbolId fn_name,
                        u64 site) {
    cg_emit_indent(cg);
    cg_emit_text(cg, jump);
    cg_emit_text(cg, " ");
    cg_emit_check_label(cg, prefix, fn_name, site);
    cg_emit_newline(cg);
}

void cg_emit_check_label_def(CodeGen* cg, std::string_view prefix, SymbolId fn_name, u64 site) {
    cg_emit_check_label(cg, prefix, fn_name, site);
    cg_emit_text(cg, ":\n");
}

}  // namespace tesk
