// Type syntax: named, pointer, array and function types, and the reserved
// named types of gc references, error unions, dyn values and generic
// instances; generic parameter lists and type-argument lists.
#include "features/err.h"
#include "features/mono.h"
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

u32 named_type(Parser* p, u32 name) { return ast_add_type(parser_store(p), type_kind::kNamed, name, 0); }

// A named type whose name is prefix + the text of sym.
u32 prefixed_named_type(Parser* p, std::string_view prefix, u32 sym) {
    p->scratch.clear();
    p->scratch.append(prefix);
    p->scratch.append(parser_sym_text(p, sym));
    return named_type(p, parser_intern_scratch(p));
}

// `fn(P1, ..., Pn) -> R`, at `fn`.
u32 parse_function_type(Parser* p) {
    parser_advance(p);
    if (!parser_expect(p, tok::kLParen)) return kNoId;
    VecU32 params;
    while (!parser_check(p, tok::kRParen) && !parser_at_end(p)) {
        u32 t = parse_type(p);
        if (t == kNoId) return kNoId;
        params.push(t);
        if (!parser_accept(p, tok::kComma)) break;
    }
    if (!parser_expect(p, tok::kRParen)) return kNoId;
    u32 ret = kNoId;
    if (parser_accept(p, tok::kArrow)) {
        ret = parse_type(p);
        if (ret == kNoId) return kNoId;
    }
    // The parameter rows go to the pool only now, after every nested list.
    u32 first = parser_list_from_vec(p, &params);
    u64 b = static_cast<u64>(first) << 32 | params.len();
    return ast_add_type(parser_store(p), type_kind::kFunction, ret, b);
}

// `*T`, `*mut T`, at `*`.
u32 parse_pointer_type(Parser* p) {
    parser_advance(p);
    u64 is_mut = parser_accept(p, tok::kMut) ? 1 : 0;
    u32 pointee = parse_type(p);
    if (pointee == kNoId) return kNoId;
    return ast_add_type(parser_store(p), type_kind::kPointer, pointee, is_mut);
}

// `[T; N]`, `[T; _]`, at `[`. The length `_` is accepted only when this
// array is the whole declared type of a `let` or `var`.
u32 parse_array_type(Parser* p, bool inferred_allowed) {
    parser_advance(p);
    u32 elem = parse_type(p);
    if (elem == kNoId) return kNoId;
    if (!parser_expect(p, tok::kSemi)) return kNoId;
    u64 len;
    if (parser_check(p, tok::kInt)) {
        len = parser_cur_value(p);
        // The all-ones value marks a length still to be inferred; a written
        // length cannot take it.
        if (len == kInferredLength) {
            parser_error(p);
            return kNoId;
        }
    } else if (inferred_allowed && parser_check_ident(p, 0, "_")) {
        len = kInferredLength;
    } else {
        parser_error(p);
        return kNoId;
    }
    parser_advance(p);
    if (!parser_expect(p, tok::kRBracket)) return kNoId;
    return ast_add_type(parser_store(p), type_kind::kArray, elem, len);
}

// `GcVec[T]`, `GcMap[K, V]` (arguments parsed and dropped), `Gc[C]`,
// `GcWeak[C]`; at the `[` after the name. kNoId with *handled false when the
// name is none of the four.
u32 parse_gc_type(Parser* p, u32 name, bool* handled) {
    // Decided before anything is parsed: interning may move the text.
    std::string_view n = parser_sym_text(p, name);
    bool is_vec = n == "GcVec";
    bool is_map = n == "GcMap";
    bool strong = n == "Gc";
    bool weak = n == "GcWeak";
    *handled = true;
    if (is_vec || is_map) {
        parser_advance(p);
        u64 count = 0;
        for (;;) {
            if (parse_type(p) == kNoId) return kNoId;
            count += 1;
            if (!parser_accept(p, tok::kComma)) break;
        }
        // A wrong number of arguments is one error; the type is still the
        // runtime's class.
        if (count != (is_vec ? 1u : 2u)) parser_error(p);
        if (!parser_expect(p, tok::kRBracket)) return kNoId;
        return named_type(p, parser_intern(p, is_vec ? "__gc#p:GcVec" : "__gc#p:GcMap"));
    }
    if (strong || weak) {
        parser_advance(p);
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            return kNoId;
        }
        u32 cls = parser_peek_sym(p, 0);
        parser_advance(p);
        if (!parser_expect(p, tok::kRBracket)) return kNoId;
        return prefixed_named_type(p, strong ? "__gc#p:" : "__gc#w:", cls);
    }
    *handled = false;
    return kNoId;
}

// A type starting with the identifier N (already consumed).
u32 parse_named_type(Parser* p, u32 name) {
    if (parser_has_gc(p) && parser_check(p, tok::kLBracket)) {
        bool handled = false;
        u32 t = parse_gc_type(p, name, &handled);
        if (handled) return t;
    }
    if (parser_has_errors(p) && parser_check(p, tok::kBang)) {
        parser_advance(p);
        u32 value = parse_type(p);
        if (value == kNoId) return kNoId;
        u32 index = err_declare_union(parser_errors_ctx(p), name, value);
        p->scratch.clear();
        p->scratch.append("__eu#");
        p->scratch.append_u64(index);
        return named_type(p, parser_intern_scratch(p));
    }
    if (parser_check(p, tok::kLBracket)) {
        if (parser_has_generics(p) && mono_is_generic_struct(parser_generics_ctx(p), name)) {
            VecU32 args;
            if (!parse_type_args(p, &args)) return kNoId;
            return named_type(p, mono_request_instance(parser_generics_ctx(p), name, &args, false));
        }
        parser_unsupported_error(p);
        return kNoId;
    }
    if (parser_sym_text(p, name) == "dyn" && parser_check(p, tok::kIdent)) {
        u32 iface = parser_peek_sym(p, 0);
        parser_advance(p);
        return prefixed_named_type(p, "dyn ", iface);
    }
    return named_type(p, parser_resolve_path(p, name, false));
}

u32 parse_type_inner(Parser* p, bool inferred_allowed) {
    switch (parser_peek_kind(p, 0)) {
        case tok::kFn:
            return parse_function_type(p);
        case tok::kStar:
            return parse_pointer_type(p);
        case tok::kLBracket:
            return parse_array_type(p, inferred_allowed);
        case tok::kIdent: {
            u32 name = parser_peek_sym(p, 0);
            parser_advance(p);
            return parse_named_type(p, name);
        }
        default:
            parser_error(p);
            return kNoId;
    }
}

}  // namespace

u32 parse_type(Parser* p) {
    if (!parser_enter_nesting(p)) return kNoId;
    // The inferred length belongs to the outermost type only: nested types
    // are parsed with the flag cleared.
    bool inferred_allowed = p->inferred_length_allowed != 0;
    p->inferred_length_allowed = 0;
    u32 t = parse_type_inner(p, inferred_allowed);
    p->inferred_length_allowed = inferred_allowed ? 1 : 0;
    parser_leave_nesting(p);
    return t;
}

bool parse_type_args(Parser* p, VecU32* out) {
    if (!parser_expect(p, tok::kLBracket)) return false;
    u64 read = 0;
    while (!parser_check(p, tok::kRBracket) && !parser_at_end(p)) {
        u64 before = p->pos;
        u32 t = parse_type(p);
        if (t == kNoId) return false;
        out->push(t);
        read += 1;
        if (!parser_accept(p, tok::kComma)) break;
        if (p->pos == before) parser_advance(p);
    }
    if (!parser_expect(p, tok::kRBracket)) return false;
    if (read == 0) {
        parser_error(p);
        return false;
    }
    return true;
}

bool parse_generic_params(Parser* p) {
    Mono* m = parser_generics_ctx(p);
    if (!parser_expect(p, tok::kLBracket)) return false;
    if (m == nullptr) {
        parser_unsupported_error(p);
        return false;
    }
    u32 start = mono_param_count(m);
    p->generic_param_start = start;
    while (!parser_check(p, tok::kRBracket) && !parser_at_end(p)) {
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            return false;
        }
        u32 name = parser_peek_sym(p, 0);
        parser_advance(p);
        if (mono_param_exists_from(m, start, name)) {
            parser_error(p);
            return false;
        }
        mono_param_add(m, name);
        if (parser_accept(p, tok::kColon)) {
            do {
                if (!parser_check(p, tok::kIdent)) {
                    parser_error(p);
                    return false;
                }
                u32 bound = parser_peek_sym(p, 0);
                if (!mono_param_add_bound(m, mono_bound_kind(m, bound), bound)) {
                    parser_error(p);
                    return false;
                }
                parser_advance(p);
            } while (parser_accept(p, tok::kPlus));
        }
        if (!parser_accept(p, tok::kComma)) break;
    }
    if (!parser_expect(p, tok::kRBracket)) return false;
    if (mono_param_count(m) == start) {
        parser_error(p);
        return false;
    }
    return true;
}

}  // namespace tesk
