// The declarations led by identifiers: `impl` blocks with their methods,
// `interface` declarations with their signatures, and `gc class`.
#include "features/gc.h"
#include "features/iface.h"
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

// A false return means the error is already reported, the cursor has not moved and `sym` is
// unwritten, so callers simply return without a second report.
bool take_ident(Parser* p, u32* sym) {
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return false;
    }
    *sym = parser_peek_sym(p, 0);
    parser_advance(p);
    return true;
}

// Steps over `*self` or `*mut self` when it is at the cursor; `mut_flag`
// tells which.
bool accept_pointer_receiver(Parser* p, bool* mut_flag) {
    // Nothing is consumed until the whole receiver has matched, so on false the cursor is still at
    // the star. `mut_flag` may have been written by then and counts only after a true return.
    if (!parser_check(p, tok::kStar)) return false;
    *mut_flag = parser_peek_kind(p, 1) == tok::kMut;
    // `at` is the offset of `self` from the star, so the loop below must include it: `*self` gives
    // 1 and steps over two tokens, `*mut self` gives 2 and steps over three.
    u64 at = *mut_flag ? 2 : 1;
    if (!parser_check_ident(p, at, "self")) return false;
    for (u64 i = 0; i <= at; ++i) parser_advance(p);
    return true;
}

// Stores the method as an ordinary function whose name joins target and method: `fn len(*self)`
// under target `Point` becomes `Point__len`. Every early return leaves before the function is
// added, and those after the scope push must pop it first.
void parse_impl_method(Parser* p, u32 target) {
    AstStore* s = parser_store(p);
    parser_advance(p);
    u32 method = 0;
    if (!take_ident(p, &method)) return;
    if (parser_check(p, tok::kLBracket)) {  // methods are never generic
        parser_error(p);
        return;
    }
    u32 name = parser_join_names(p, target, "__", method);
    if (!parser_expect(p, tok::kLParen)) return;
    parser_scope_push(p);
    // Taken before the receiver is parsed, so the run starts at `self` and the count includes it:
    // `(self, a: i32)` gives 2.
    u32 first = ast_param_count(s);
    if (!parse_self_param(p, target)) {
        parser_scope_pop(p);
        return;
    }
    // The further parameters are appended right behind `self` in the same run, so the start row
    // that parse_params returns is not needed.
    if (parser_accept(p, tok::kComma)) parse_params(p);
    parser_expect(p, tok::kRParen);
    u32 count = ast_param_count(s) - first;
    u32 ret = kNoId;
    if (parser_accept(p, tok::kArrow)) {
        ret = parse_type(p);
        if (ret == kNoId) {
            parser_scope_pop(p);
            return;
        }
    }
    // Closures in the body are lifted into functions while it is parsed, so they take their rows
    // before the method takes its own.
    u32 body = parse_block(p);
    parser_scope_pop(p);
    ast_add_func(s, name, first, count, ret, body, 0, 0, 0, 0, 0, 0, 0);
}

// Reports its own errors; false tells parse_interface to stop its loop. The receiver must be a
// pointer, so a plain `self` is refused.
bool parse_interface_method(Parser* p, u32 iface_index) {
    parser_advance(p);
    u32 method = 0;
    if (!take_ident(p, &method)) return false;
    if (parser_check(p, tok::kLBracket)) {
        parser_error(p);
        return false;
    }
    if (!parser_expect(p, tok::kLParen)) return false;
    bool mut_flag = false;
    if (!accept_pointer_receiver(p, &mut_flag)) {
        parser_error(p);
        return false;
    }
    // Only the types are collected, in written order; parameter names are required by the syntax
    // but then dropped. The receiver is not in this list.
    Scratch<VecU32> types(&p->vecs);
    if (parser_accept(p, tok::kComma)) {
        while (!parser_check(p, tok::kRParen) && !parser_at_end(p)) {
            u64 before = p->pos;
            u32 ignored = 0;
            if (!take_ident(p, &ignored)) return false;
            if (!parser_expect(p, tok::kColon)) return false;
            u32 t = parse_type(p);
            if (t == kNoId) return false;
            types->push(t);
            if (!parser_accept(p, tok::kComma)) break;
            if (p->pos == before) parser_advance(p);
        }
    }
    if (!parser_expect(p, tok::kRParen)) return false;
    u32 ret = kNoId;
    if (parser_accept(p, tok::kArrow)) {
        ret = parse_type(p);
        if (ret == kNoId) return false;
    }
    if (parser_check(p, tok::kLBrace)) {  // signatures have no body
        parser_error(p);
        return false;
    }
    // Without interface support there is no index to record under: the signature has been checked
    // for syntax and is then dropped.
    if (iface_index == kNoId) return true;
    const AstStore* s = parser_store(p);
    const Interner* in = parser_interner(p);
    // One mention in the return type or in a single parameter type is enough to set the flag. The
    // receiver does not count, since it was never pushed to `types`.
    bool uses_self = ret != kNoId && iface_mentions_self(s, in, ret);
    for (u64 i = 0; i < types->len(); ++i)
        if (iface_mentions_self(s, in, types->get(i))) uses_self = true;
    if (!iface_add_method(parser_iface_ctx(p), iface_index, method, types.vec(), ret, uses_self)) {
        parser_error(p);
        return false;
    }
    return true;
}

}  // namespace

// Lets both spellings of a builtin type share one set of methods: `impl int` and `impl i32` both
// produce names such as `i32__abs`. A name that is not in the table comes back unchanged.
u32 alias_type_name(Parser* p, u32 name) {
    static constexpr std::string_view kAliases[][2] = {
        {"sbyte", "i8"}, {"short", "i16"}, {"int", "i32"},   {"long", "i64"},
        {"byte", "u8"},  {"ushort", "u16"}, {"uint", "u32"}, {"ulong", "u64"},
        {"double", "f64"}, {"float", "f32"}, {"string", "str"},
    };
    std::string_view text = parser_sym_text(p, name);
    for (const auto& pair : kAliases)
        if (text == pair[0]) return parser_intern(p, pair[1]);
    return name;
}

// On success exactly one parameter row is added and `self` is declared in the current scope, so
// the caller must have pushed one. On false the error is reported and the caller still has to pop
// that scope.
bool parse_self_param(Parser* p, u32 target) {
    AstStore* s = parser_store(p);
    u32 self = parser_intern(p, "self");
    GcInfo* gc = parser_gc_ctx(p);
    // A class of any module counts, parsed before this method or not.
    bool gc_receiver = gc != nullptr && gc_names_class(gc, target);
    // The receiver of a gc class gets a type name of its own: target `Node` is interned as `gc
    // Node`, while the method name built by the caller keeps plain `Node`.
    u32 type_name = target;
    if (gc_receiver) {
        Interner* in = parser_interner(p);
        p->scratch.clear();
        p->scratch.append("gc ");
        p->scratch.append(in->text(target));
        type_name = parser_intern_scratch(p);
    }
    if (parser_check_ident(p, 0, "self")) {
        if (gc_receiver) {  // a gc object is only reached through a pointer
            parser_error(p);
            return false;
        }
        parser_advance(p);
        u32 t = ast_add_type(s, type_kind::kNamed, type_name, 0);
        ast_add_param(s, self, t);
        parser_declare_local(p, self);
        return true;
    }
    bool mut_flag = false;
    if (accept_pointer_receiver(p, &mut_flag)) {
        u32 named = ast_add_type(s, type_kind::kNamed, type_name, 0);
        // The last argument is the pointer's mutability: 1 for `*mut self`, 0 for `*self`.
        u32 ptr = ast_add_type(s, type_kind::kPointer, named, mut_flag ? 1 : 0);
        ast_add_param(s, self, ptr);
        parser_declare_local(p, self);
        return true;
    }
    parser_error(p);
    return false;
}

void parse_impl(Parser* p) {
    parser_advance(p);
    u32 first = parser_peek_sym(p, 0);  // the head test saw an identifier
    parser_advance(p);
    // In `impl Shape for Circle` the first name is the interface and `type` is replaced by
    // `Circle`; in `impl Circle` the first name is the type itself.
    u32 type = first;
    bool for_interface = false;
    if (parser_accept(p, tok::kFor)) {
        if (!take_ident(p, &type)) return;
        for_interface = true;
    }
    // The alias is resolved before the module prefix is added, because a prefixed name would no
    // longer match the alias table.
    u32 aliased = alias_type_name(p, type);
    u32 target = parser_module_name(p, aliased);
    // The claim names the type as its methods do, so that the check, the
    // method table and the type of a value converted to dyn all meet at
    // the module's own struct.
    if (for_interface && parser_has_iface(p)) iface_add_impl(parser_iface_ctx(p), first, target);
    if (!parser_expect(p, tok::kLBrace)) return;
    for (;;) {
        while (parser_accept(p, tok::kSemi)) {
        }
        // parse_impl_method returns nothing, so a failed method is noticed here through the error
        // count, which ends the loop.
        if (parser_check(p, tok::kRBrace) || parser_at_end(p) || p->error_count != 0) break;
        if (!parser_check(p, tok::kFn)) {
            parser_error(p);
            break;
        }
        u64 before = p->pos;
        parse_impl_method(p, target);
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBrace);
}

void parse_interface(Parser* p) {
    parser_advance(p);
    u32 name = parser_peek_sym(p, 0);  // the head test saw an identifier
    parser_advance(p);
    u32 index = kNoId;
    if (parser_has_iface(p)) {
        // The interface is declared under its name as written, without a module prefix, which is
        // also how parse_impl passes it on.
        index = iface_declare(parser_iface_ctx(p), parser_interner(p), name);
        if (index == kNoId) {
            parser_error(p);
            return;
        }
    }
    if (!parser_expect(p, tok::kLBrace)) return;
    for (;;) {
        while (parser_accept(p, tok::kSemi)) {
        }
        if (parser_check(p, tok::kRBrace) || parser_at_end(p) || p->error_count != 0) break;
        if (!parser_check(p, tok::kFn)) {
            parser_error(p);
            break;
        }
        u64 before = p->pos;
        if (!parse_interface_method(p, index)) break;
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBrace);
}

// Uses the gc context without a null test, so it may be called only when gc support is present;
// parse_declaration checks that first.
void parse_gc_class(Parser* p) {
    GcInfo* gc = parser_gc_ctx(p);
    parser_advance(p);
    parser_advance(p);
    u32 name = 0;
    if (!take_ident(p, &name)) return;
    u32 base = 0;
    bool has_base = false;
    if (parser_check_ident(p, 0, "extends")) {
        parser_advance(p);
        if (!take_ident(p, &base)) return;
        if (parser_check(p, tok::kComma)) {  // one base only
            parser_error(p);
            return;
        }
        has_base = true;
    }
    if (!parser_expect(p, tok::kLBrace)) return;
    // Declared only once the opening brace has matched, so a malformed head leaves no class
    // behind. The fields below need the index.
    u32 cls = gc_declare_class(gc, name);
    if (cls == kNoId) {
        parser_error(p);
        return;
    }
    if (has_base) gc_set_base(gc, cls, base);
    for (;;) {
        while (parser_accept(p, tok::kComma)) {
        }
        if (parser_check(p, tok::kRBrace) || parser_at_end(p)) break;
        u64 before = p->pos;
        u32 field = 0;
        if (!take_ident(p, &field)) break;
        if (!parser_expect(p, tok::kColon)) break;
        u32 t = parse_type(p);
        if (t == kNoId) break;
        // A refused field is reported but does not end the loop, so later fields are still parsed;
        // a syntax error in a field does end it.
        if (!gc_add_field(gc, cls, field, t)) parser_error(p);
        if (!parser_accept(p, tok::kComma)) break;
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBrace);
}

}  // namespace tesk
