// Names: module prefixes, qualified references and local scopes.
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

bool vec_has(const VecU32* v, u32 x) {
    for (u64 i = 0; i < v->len(); ++i)
        if (v->get(i) == x) return true;
    return false;
}

}  // namespace

// Builds the text in the parser's shared scratch buffer, so anything a caller had gathered there
// is lost.
u32 parser_join_names(Parser* p, u32 a, std::string_view sep, u32 b) {
    Interner* in = parser_interner(p);
    p->scratch.clear();
    p->scratch.append(in->text(a));
    p->scratch.append(sep);
    p->scratch.append(in->text(b));
    return parser_intern_scratch(p);
}

namespace {

// The list keeps every name, while the marks answer lookups without a scan. kNoId is never used as
// a mark index, so the lookups below fall back to scanning the list for it.
void add_marked(VecU32* list, VecU8* marks, u32 name) {
    list->push(name);
    if (name == kNoId) return;
    marks->put(name, 1);
}

// Lookups read the tables of `name_source` when one is set; the add functions write to the parser
// they are given.
const Parser* names_of(const Parser* p) { return p->name_source != nullptr ? p->name_source : p; }

}  // namespace

void parser_add_module_name(Parser* p, u32 name) { add_marked(&p->module_names, &p->module_name_marks, name); }
void parser_add_imported(Parser* p, u32 name) { add_marked(&p->imported_modules, &p->imported_marks, name); }

bool parser_is_module_name(const Parser* p, u32 name) {
    const Parser* o = names_of(p);
    return o->module_name_marks.get(name) != 0 || (name == kNoId && vec_has(&o->module_names, name));
}
bool parser_is_imported(const Parser* p, u32 name) {
    const Parser* o = names_of(p);
    return o->imported_marks.get(name) != 0 || (name == kNoId && vec_has(&o->imported_modules, name));
}

// Only names the module itself declares get the prefix: in module `geo`, a declared `Circle`
// becomes `geo__Circle` and `i32` stays as it is.
u32 parser_module_name(Parser* p, u32 name) {
    if (p->module_name == kNoId || !parser_is_module_name(p, name)) return name;
    return parser_join_names(p, p->module_name, "__", name);
}

// With a shared store the result must equal what parser_module_name builds inside that module,
// hence `__`.
u32 parser_qualified_name(Parser* p, u32 module, u32 name) {
    return parser_join_names(p, module, p->shared_store != nullptr ? "__" : ".", name);
}

// A mark is the number of locals at entry: pushed at 3, a scope that declares two names grows the
// list to 5, and the pop cuts it back to 3.
void parser_scope_push(Parser* p) { p->scope_marks.push(ck_cast<u32>(p->local_names.len())); }

void parser_scope_pop(Parser* p) {
    if (p->scope_marks.len() == 0) return;
    p->local_names.truncate(p->scope_marks.pop());
}

// Duplicates are kept, so when an inner scope ends, an outer local of the same name is still
// found.
void parser_declare_local(Parser* p, u32 name) { p->local_names.push(name); }
bool parser_is_local(const Parser* p, u32 name) { return p->local_names.find(name) != kNoId; }

u32 parser_resolve_name(Parser* p, u32 name, bool consult_locals) {
    if (consult_locals && parser_is_local(p, name)) return name;
    return parser_module_name(p, name);
}

// Expects `name` to be consumed already, with the cursor behind it. An imported module followed by
// a dot and an identifier is taken as a path before locals are consulted; otherwise no token is
// consumed.
u32 parser_resolve_path(Parser* p, u32 name, bool consult_locals) {
    if (parser_is_imported(p, name) && parser_check(p, tok::kDot) &&
        parser_peek_kind(p, 1) == tok::kIdent) {
        u32 member = parser_peek_sym(p, 1);
        parser_advance(p);
        parser_advance(p);
        return parser_qualified_name(p, name, member);
    }
    return parser_resolve_name(p, name, consult_locals);
}

}  // namespace tesk
