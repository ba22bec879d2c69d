// The functions that the machine or the entry stub enters, not ordinary
// code: interrupt handlers, the panic handler, and the C names the entry
// stub owns. Each refusal writes one line to standard error and counts one
// checker error.
#include "sema/check/sema_internal.h"
#include "support/bytebuf.h"
#include "support/display_name.h"
#include "support/files.h"

namespace tesk {

namespace {

// The name as the program writes it: a module's handler reads "m.tick".
void append_quoted(ByteBuf* b, const Sema* s, SymbolId name) {
    b->push('\'');
    append_display_name(b, name_text(s, name));
    b->push('\'');
}

// The name as its declaration writes it: the last part of the shown name.
void append_written(ByteBuf* b, const Sema* s, SymbolId name) {
    ByteBuf shown;
    append_display_name(&shown, name_text(s, name));
    std::string_view v = shown.view();
    size_t dot = v.rfind('.');
    b->append(dot == std::string_view::npos ? v : v.substr(dot + 1));
}

// The start of the lines about one interrupt handler.
void start_handler_line(ByteBuf* b, const Sema* s, SymbolId name) {
    b->append("error: the interrupt handler ");
    append_quoted(b, s, name);
}

void refuse(Sema* s, ByteBuf* msg) {
    msg->push('\n');
    write_all(2, msg->view());
    sema_error(s);
}

// The one signature the panic stubs call: the message's address and length,
// the two operands, the kind and the unsigned flag in the six argument
// registers, and no result (a result through memory would take rdi).
bool panic_handler_signature(const Sema* s, u32 f) {
    static constexpr u32 kParams[] = {kTyU64, kTyU64, kTyI64, kTyI64, kTyU64, kTyU64};
    if (tt_decl_param_count(&s->types, f) != 6) return false;
    for (u32 j = 0; j < 6; ++j)
        if (kind_of(s, tt_decl_param(&s->types, f, j)) != kParams[j]) return false;
    return kind_of(s, tt_decl_ret(&s->types, f)) == kTyVoid;
}

void check_panic_handler(Sema* s) {
    SymbolId name = ast_panic_handler(s->ast);
    if (name == kNoId) return;
    SymbolId earlier = ast_panic_handler_earlier(s->ast);
    if (earlier != kNoId) {
        ByteBuf msg;
        msg.append("error: ");
        append_quoted(&msg, s, name);
        msg.append(" is a second panic handler beside ");
        append_quoted(&msg, s, earlier);
        msg.append(": a program has one");
        refuse(s, &msg);
        return;
    }
    u32 f = sema_find_function(s, name);
    if (f == kNoId || panic_handler_signature(s, f)) return;
    ByteBuf msg;
    msg.append("error: the panic handler ");
    append_quoted(&msg, s, name);
    msg.append(" must be declared as 'fn ");
    append_written(&msg, s, name);
    msg.append("(msg: u64, len: u64, a: i64, b: i64, kind: u64, unsigned: u64)', without a result");
    refuse(s, &msg);
}

}  // namespace

void sema_check_handlers(Sema* s) {
    const AstStore* ast = s->ast;
    for (u64 f = 0; f < ast_func_count(ast); ++f) {
        SymbolId name = ast_func_name(ast, f);
        if (ast_func_interrupt(ast, f) != 0) {
            if (name_is(s, name, "main")) {
                ByteBuf msg;
                msg.append("error: 'main' cannot be an interrupt handler: it returns with iretq, not to its caller");
                refuse(s, &msg);
            } else if (ast_func_param_count(ast, f) != 0) {
                ByteBuf msg;
                start_handler_line(&msg, s, name);
                msg.append(" cannot take parameters: an interrupt passes none");
                refuse(s, &msg);
            } else if (ast_func_ret_type(ast, f) != kNoId) {
                // A result would go to rax, or through the pointer in the
                // interrupted code's rdi when it is wide.
                ByteBuf msg;
                start_handler_line(&msg, s, name);
                msg.append(" cannot return a value: an interrupt takes none back");
                refuse(s, &msg);
            }
        }
        // The application's entry stub defines `_start` and calls the root's
        // `main` by its own symbol; neither can take a C name. A module's
        // exported function has the name it is written with as its symbol.
        if (s->kernel || ast_func_export_c(ast, f) == 0) continue;
        SymbolId symbol = ast_func_has_link_name(ast, f) ? ast_func_link_name(ast, f) : name;
        bool is_main = name_is(s, name, "main");
        if (is_main || name_is(s, symbol, "_start")) {
            ByteBuf msg;
            msg.append("error: ");
            append_quoted(&msg, s, name);
            msg.append(" cannot be '#[export_c]' in the app profile: the program's entry stub ");
            msg.append(is_main ? "calls it under its own symbol" : "has that symbol");
            refuse(s, &msg);
        }
    }
    check_panic_handler(s);
}

void sema_check_interrupt_use(Sema* s, u32 f, u32 expr, std::string_view use) {
    if (ast_func_interrupt(s->ast, f) == 0) return;
    ByteBuf msg;
    start_handler_line(&msg, s, ast_func_name(s->ast, f));
    msg.push(' ');
    msg.append(use);
    msg.append(" at ");
    u64 pos = ast_expr_pos(s->ast, expr);
    u32 file = ast_pos_file(pos);
    if (file < ast_file_count(s->ast)) msg.append(ast_file_name(s->ast, file), ast_file_name_len(s->ast, file));
    msg.push(':');
    msg.append_u64(ast_pos_line(pos));
    msg.push(':');
    msg.append_u64(ast_pos_col(pos));
    msg.append(": only an interrupt enters it, and it returns with iretq");
    refuse(s, &msg);
}

}  // namespace tesk
