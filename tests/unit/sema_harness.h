// Test harness of the checker: builds whole programs in an AstStore (types
// and expressions through the parser's snippet entry points, statements,
// functions and declarations through the store's builders), runs the
// checker, and prints its tables in canonical text:
//   - an expression as a typed S-expression: `(+ x:u8 1:u8):u8`, a widened
//     node marked `^` after its type;
//   - constants as `const NAME: T = V` (integers signed, floats as hex bits,
//     strings quoted);
//   - statics as `static NAME: T mut size=S align=A bytes`.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "parse_harness.h"
#include "sema/check/sema.h"

namespace tesk::testing {

using Params = std::vector<std::pair<std::string, std::string>>;

class CheckHarness {
public:
    ParseHarness h;
    std::unique_ptr<Sema> sema;
    bool attach_features = true;
    bool kernel = false;

    u32 sym(std::string_view s) { return h.sym(s); }

    // A type-expression row; "" for none.
    u32 ty(std::string_view text) {
        if (text.empty()) return kNoId;
        h.load(text);
        u32 t = parse_type_snippet(h.p.get(), false);
        EXPECT_EQ(h.errors(), 0u) << "type: " << text;
        return t;
    }

    // An expression row; "" for none.
    u32 ex(std::string_view text) {
        if (text.empty()) return kNoId;
        h.load(text);
        u32 e = parse_expr_snippet(h.p.get());
        EXPECT_EQ(h.errors(), 0u) << "expr: " << text;
        EXPECT_NE(e, kNoId) << "expr: " << text;
        return e;
    }

    // ---- statements -----------------------------------------------------------
    u32 stmt(u32 kind, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0) {
        return ast_add_stmt(&h.store, kind, a, b, c, d);
    }
    u32 let(std::string_view name, std::string_view type, std::string_view init) {
        return stmt(stmt_kind::kLet, sym(name), ty(type), ex(init));
    }
    u32 var(std::string_view name, std::string_view type, std::string_view init) {
        return stmt(stmt_kind::kVar, sym(name), ty(type), ex(init));
    }
    u32 assign(std::string_view place, std::string_view value) {
        return stmt(stmt_kind::kAssign, ex(place), ex(value));
    }
    u32 compound(std::string_view place, u32 op, std::string_view value) {
        return stmt(stmt_kind::kCompoundAssign, ex(place), ex(value), op);
    }
    u32 incdec(std::string_view place, bool inc = true) {
        return stmt(stmt_kind::kIncDec, ex(place), inc ? 1 : 0);
    }
    u32 ret(std::string_view value = "") { return stmt(stmt_kind::kReturn, ex(value)); }
    u32 expr_stmt(std::string_view e) { return stmt(stmt_kind::kExprStmt, ex(e)); }
    u32 block(const std::vector<u32>& stmts) {
        u32 first = ast_stmt_list_len(&h.store);
        for (u32 st : stmts) ast_stmt_list_push(&h.store, st);
        return ast_add_block(&h.store, first, static_cast<u32>(stmts.size()));
    }
    u32 block_stmt(const std::vector<u32>& stmts) { return stmt(stmt_kind::kBlockStmt, block(stmts)); }
    u32 if_(std::string_view cond, const std::vector<u32>& then, u32 other = kNoId) {
        return stmt(stmt_kind::kIf, ex(cond), block(then), other);
    }
    u32 while_(std::string_view cond, const std::vector<u32>& body) {
        return stmt(stmt_kind::kWhile, ex(cond), block(body));
    }
    u32 for_(std::string_view var_name, std::string_view from, std::string_view to,
             const std::vector<u32>& body) {
        u32 a = ex(from), b = ex(to);
        return stmt(stmt_kind::kFor, sym(var_name), a, b, block(body));
    }

    // ---- declarations -------------------------------------------------------------
    u32 fn(std::string_view name, const Params& params, std::string_view ret_type,
           const std::vector<u32>& body, bool is_extern = false, bool must_consume = false) {
        u32 first = ast_param_count(&h.store);
        for (const auto& [pn, pt] : params) ast_add_param(&h.store, sym(pn), ty(pt));
        u32 b = is_extern ? kNoId : block(body);
        u32 row = static_cast<u32>(ast_func_count(&h.store));
        ast_add_func(&h.store, sym(name), first, static_cast<u32>(params.size()), ty(ret_type), b, 0,
                     must_consume ? 1 : 0, 0, is_extern ? 1 : 0, kNoId, 0, 0);
        return row;
    }
    void constant(std::string_view name, std::string_view type, std::string_view value) {
        u32 t = ty(type);
        ast_add_const(&h.store, sym(name), t, ex(value));
    }
    void static_(std::string_view name, std::string_view type, std::string_view init, bool mut = false) {
        u32 t = ty(type);
        ast_add_global(&h.store, sym(name), t, ex(init), mut ? 1 : 0);
    }
    void struct_(std::string_view name, const Params& fields, bool must_consume = false) {
        u32 first = ast_field_count(&h.store);
        for (const auto& [fname, ft] : fields) ast_add_field(&h.store, sym(fname), ty(ft));
        ast_add_struct(&h.store, sym(name), first, static_cast<u32>(fields.size()), must_consume ? 1 : 0);
    }

    // ---- checking and printing ------------------------------------------------------
    u64 check() {
        sema = std::make_unique<Sema>();
        sema_init(sema.get(), &h.store, &h.in);
        if (attach_features) {
            sema_set_pattern(sema.get(), &h.pat);
            sema_set_err(sema.get(), &h.err);
            sema_set_gc(sema.get(), &h.gc);
            sema_set_iface(sema.get(), &h.iface);
        }
        sema_set_kernel_profile(sema.get(), kernel);
        sema_check_program(sema.get());
        return sema_error_count(sema.get());
    }
    ~CheckHarness() {
        if (sema) sema_free(sema.get());
    }

    std::string type_text(TypeId t) const {
        ByteBuf b;
        tt_render(sema_types(sema.get()), &h.in, &b, t);
        return std::string(b.view());
    }
    // Parses `text` as the root module (no syntax error expected) and checks it.
    u64 check_module(std::string_view text) {
        h.load(text);
        parser_parse_module(h.p.get());
        EXPECT_EQ(h.errors(), 0u) << text;
        return check();
    }

    std::string node(u32 e) const;
    // Every function body: one line per statement with its typed
    // expressions, nested blocks indented.
    std::string bodies() const;
    std::string stmt_text(u32 st, int indent) const;
    std::string block_text(u32 block, int indent) const;
    std::string constants() const;
    std::string statics() const;
};

}  // namespace tesk::testing
