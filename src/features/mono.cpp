/*
 * Keeps the column tables of generic parameters, templates and requested instances, and gives each
 * instance one interned, mangled name. A token prescan marks the generic names; parameters, their
 * bounds and the templates are then appended as rows. A request puts its type arguments into a
 * shared pool, builds the name in the scratch buffer and adds a row only if no instance has that
 * name yet. Enter and leave calls must pair up, because the nesting depth decides which function
 * rows belong to templates and which instances were requested only inside one. A name over its
 * size limit halts the module with a single error, and instance requests then return the
 * template's name.
 */
#include "features/mono.h"

#include <algorithm>

#include "features/name_index.h"
#include "front/lexer/lexer.h"

namespace tesk {

namespace {

bool vec_has(const VecU32* v, u32 x) {
    for (u64 i = 0; i < v->len(); ++i)
        if (v->get(i) == x) return true;
    return false;
}

u32 find_in(const VecU32* names, u32 name) {
    for (u64 i = 0; i < names->len(); ++i)
        if (names->get(i) == name) return static_cast<u32>(i);
    return kNoId;
}

// Narrows a column length to a row id, with a check instead of silent truncation.
u32 row_of(u64 len) { return ck_cast<u32>(len); }

// Token kinds the prescan looks for.
constexpr u32 kTokIdent = static_cast<u32>(TokenKind::Ident);
constexpr u32 kTokFn = static_cast<u32>(TokenKind::KwFn);
constexpr u32 kTokStruct = static_cast<u32>(TokenKind::KwStruct);
constexpr u32 kTokLBracket = static_cast<u32>(TokenKind::LBracket);

// Work items of the mangling stack: a type row, or one of the fixed texts
// that a function type puts between and after its parts.
constexpr u64 kItemType = 0;
// The tags sit above bit 31, leaving the low half for a type row; with tag 0 a type item is simply
// its row.
constexpr u64 kItemUnderscore = 1ull << 32;
constexpr u64 kItemTo = 2ull << 32;
constexpr u64 kItemVoid = 3ull << 32;

// Appends the mangled text of `row` while the buffer stays within `limit`
// bytes. An explicit stack instead of recursion: substituted types can nest
// as deep as the instances that built them, and shared nodes are expanded
// every time they occur, so the byte limit is what bounds the work.
bool mangle_with(const Mono* m, VecU64* stack_, ByteBuf* out, u32 row, u64 limit) {
    const AstStore* s = m->ast;
    VecU64& stack = *stack_;
    // Entries below `base` belong to whoever used the stack before, so the loop stops there and a
    // failure truncates back to it.
    u64 base = stack.len();
    stack.push(kItemType | row);
    while (stack.len() > base) {
        // Tested before each item, so the buffer can pass the limit by the text of one item; the
        // final return catches an overrun by the last one. The excess text stays in `out` for the
        // caller to handle.
        if (out->len() > limit) {
            stack.truncate(base);
            return false;
        }
        u64 item = stack.pop();
        u64 tag = item & ~0xFFFFFFFFull;
        if (tag == kItemUnderscore) {
            out->push('_');
            continue;
        }
        if (tag == kItemTo) {
            out->append("_to_");
            continue;
        }
        if (tag == kItemVoid) {
            out->append("void");
            continue;
        }
        u32 t = static_cast<u32>(item);
        switch (ast_type_kind(s, t)) {
            case type_kind::kNamed:
                out->append(m->interner->text(ast_type_a(s, t)));
                break;
            case type_kind::kPointer:
                out->append(ast_type_b(s, t) == 0 ? "ptr_" : "ptrmut_");
                stack.push(kItemType | ast_type_a(s, t));
                break;
            case type_kind::kFunction: {
                u64 b = ast_type_b(s, t);
                u32 count = static_cast<u32>(b);
                // A function type packs its parameter list into one value: the count in the low 32
                // bits, the first list position in the high 32.
                u32 first = static_cast<u32>(b >> 32);
                out->append("fn");
                out->append_u64(count);
                // Every parameter adds at least its "_": a count beyond the
                // room left can only overflow.
                if (count > limit - std::min(limit, out->len())) {
                    stack.truncate(base);
                    return false;
                }
                // The parts are pushed in reverse, because the stack gives back the last one
                // first: return type, "_to_", then the parameters from last to first, each under
                // its "_". Parameters i32 and bool with no return type come out as
                // "fn2_i32_bool_to_void".
                u32 ret = ast_type_a(s, t);
                stack.push(ret == kNoId ? kItemVoid : (kItemType | ret));
                stack.push(kItemTo);
                for (u32 i = count; i > 0; --i) {
                    stack.push(kItemType | ast_list_get(s, static_cast<u32>(ck_add(first, i - 1))));
                    stack.push(kItemUnderscore);
                }
                break;
            }
            default:  // arrays, and any other kind read as one
                // The length is part of the text, so arrays of different length get different
                // names: 4 of u8 is "arr4_u8", and a pointer to that is "ptr_arr4_u8".
                out->append("arr");
                out->append_u64(ast_type_b(s, t));
                out->push('_');
                stack.push(kItemType | ast_type_a(s, t));
                break;
        }
    }
    return out->len() <= limit;
}

bool mangle(Mono* m, ByteBuf* out, u32 row, u64 limit) {
    return mangle_with(m, &m->mangle_stack, out, row, limit);
}

// Fills the scratch buffer with the instance name; false when it is too long.
bool build_instance_name(Mono* m, u32 template_name, u32 first_arg, u32 arg_count) {
    // Template "max" with the arguments i32 and pointer to u8 gives "max__i32_ptr_u8". The length
    // limit covers the whole buffer, template name included.
    m->scratch.clear();
    m->scratch.append(m->interner->text(template_name));
    m->scratch.append("__");
    for (u32 i = 0; i < arg_count; ++i) {
        if (i > 0) m->scratch.push('_');
        if (!mangle(m, &m->scratch, m->arg_pool.get(ck_add(first_arg, i)), kMonoMaxNameLen))
            return false;
    }
    // With no arguments the loop checks nothing, so the length is tested here as well.
    return m->scratch.len() <= kMonoMaxNameLen;
}

// A push that cannot grow leaves the index incomplete; lookups then scan
// the name column for good.
void set_instance_index(Mono* m, u32 name, u32 row) {
    // Fills the gap up to `name` with zeros, which mean no instance. Rows are stored plus one to
    // keep row 0 apart from that: row 0 is stored as 1.
    while (m->inst_by_name.len() <= name) {
        if (!m->inst_by_name.push(0)) {
            m->index_incomplete = 1;
            return;
        }
    }
    m->inst_by_name.set(name, ck_add(row, 1u));
}

}  // namespace

Mono::Mono(AstStore* ast, Interner* interner)
    : ast(ast), interner(interner), max_cloned_rows(kMonoMaxClonedRows) {}

void mono_set_iface(Mono* m, Iface* iface) { m->iface = iface; }
void mono_set_err(Mono* m, Err* err) { m->err = err; }

// Looks for the token triple `fn` or `struct`, identifier, '['. The marks come from tokens alone,
// so whether a name is generic can be answered before its template is registered. Writing the
// bound as i + 2 < n also covers streams of fewer than three tokens.
void mono_prescan_generics(Mono* m, const Lexer* lx) {
    u64 n = lx->token_count();
    for (u64 i = 0; i + 2 < n; ++i) {
        u32 k = static_cast<u32>(lx->token_kind(i));
        if ((k != kTokFn && k != kTokStruct) || static_cast<u32>(lx->token_kind(i + 1)) != kTokIdent ||
            static_cast<u32>(lx->token_kind(i + 2)) != kTokLBracket)
            continue;
        VecU32* list = k == kTokFn ? &m->generic_fn_names : &m->generic_struct_names;
        VecU8* marks = k == kTokFn ? &m->generic_fn_marks : &m->generic_struct_marks;
        u32 name = lx->token_sym(i + 1);
        if (name == kNoId || marks->get(name) != 0) continue;
        // When the marks cannot grow, the list itself is searched, so a name is still listed only
        // once.
        if (!marks->put(name, 1) && vec_has(list, name)) continue;
        list->push(name);
    }
}

// Only the outermost enter notes the function count; nested definitions fall into the same run.
void mono_generic_enter(Mono* m) {
    if (m->depth == 0) m->enter_func_count = ast_func_count(m->ast);
    m->depth = ck_add(m->depth, 1);
}

// Closes the run opened by the outermost enter. If the store held 10 functions then and holds 13
// now, the run starts at 10 with count 3 and covers rows 10 to 12. A leave without an enter is
// ignored.
void mono_generic_leave(Mono* m) {
    if (m->depth == 0) return;
    m->depth -= 1;
    if (m->depth != 0) return;
    u64 now = ast_func_count(m->ast);
    // No functions were added, so no empty run is recorded.
    if (now <= m->enter_func_count) return;
    m->tmpl_fn_first.push(ck_cast<u32>(m->enter_func_count));
    m->tmpl_fn_count.push(ck_cast<u32>(now - m->enter_func_count));
    // The later stages read the mark from the store, which they all share.
    for (u64 f = m->enter_func_count; f < now; ++f) ast_func_set_template(m->ast, f);
}

bool mono_is_template_fn(const Mono* m, u64 row) {
    // Runs are recorded in row order; a binary search finds the last run
    // that starts at or before the row.
    u64 lo = 0, hi = m->tmpl_fn_first.len();
    while (lo < hi) {
        u64 mid = lo + (hi - lo) / 2;
        if (m->tmpl_fn_first.get(mid) <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    // `lo` is now the number of runs starting at or before the row, so the candidate is lo - 1.
    // With runs of 3 rows at 10 and 1 row at 20, row 12 is inside the first, while row 15 finds
    // the same run but lies past its end.
    if (lo == 0) return false;
    u64 first = m->tmpl_fn_first.get(lo - 1);
    return row < first + m->tmpl_fn_count.get(lo - 1);
}
bool mono_in_generic(const Mono* m) { return m->depth > 0; }
// A name beyond the marks was either never listed or listed when the marks
// could not grow; only the second needs the search.
bool mono_is_generic_fn(const Mono* m, u32 name) {
    if (m->generic_fn_marks.get(name) != 0) return true;
    return m->generic_fn_marks.len() <= name && vec_has(&m->generic_fn_names, name);
}
bool mono_is_generic_struct(const Mono* m, u32 name) {
    if (m->generic_struct_marks.get(name) != 0) return true;
    return m->generic_struct_marks.len() <= name && vec_has(&m->generic_struct_names, name);
}

// A name other than the three built-in ones is taken as an interface, without checking here that
// such an interface exists.
u32 mono_bound_kind(const Mono* m, u32 name) {
    std::string_view t = m->interner->text(name);
    if (t == "Any") return kBoundAny;
    if (t == "Int") return kBoundInt;
    if (t == "Scalar") return kBoundScalar;
    return kBoundIface;
}

// Also the row that the next mono_param_add will fill.
u32 mono_param_count(const Mono* m) { return row_of(m->param_name.len()); }

// Looks only at parameters from `start` on, so the same name in an earlier parameter list does not
// count.
bool mono_param_exists_from(const Mono* m, u32 start, u32 name) {
    for (u64 i = start; i < m->param_name.len(); ++i)
        if (m->param_name.get(i) == name) return true;
    return false;
}

// Opens an empty bound run at the current end of the bound columns. Since runs are contiguous, the
// bounds of a parameter must be added before the next parameter.
void mono_param_add(Mono* m, u32 name) {
    m->param_name.push(name);
    m->param_first_bound.push(row_of(m->bound_kind.len()));
    m->param_bound_count.push(0);
}

// Adds a bound to the last parameter. False means there is no parameter yet, or the bound is a
// repeat.
bool mono_param_add_bound(Mono* m, u32 kind, u32 name) {
    u64 n = m->param_name.len();
    if (n == 0) return false;
    u64 p = n - 1;
    u64 first = m->param_first_bound.get(p);
    u64 count = m->param_bound_count.get(p);
    for (u64 i = first; i < first + count; ++i) {
        if (m->bound_kind.get(i) != kind) continue;
        // A built-in kind may occur once whatever name is passed, while interface bounds repeat
        // only if their names match: two different interfaces are both accepted, a second Int is
        // not.
        if (kind != kBoundIface || m->bound_name.get(i) == name) return false;
    }
    m->bound_kind.push(kind);
    m->bound_name.push(name);
    m->param_bound_count.set(p, static_cast<u32>(ck_add(count, 1)));
    return true;
}

void mono_register_fn_template(Mono* m, u32 name, u32 first_gparam, u32 gparam_count,
                               u32 first_param, u32 param_count, u32 ret_type, u32 body) {
    // The first template of a name stays; a second one adds an error and no row.
    if (mono_find_fn_template(m, name) != kNoId) {
        m->errors = ck_add(m->errors, 1);
        return;
    }
    // The row is taken before the pushes below, so it is the one they are about to fill. All seven
    // columns must grow together, because one row number indexes them all.
    if (name != kNoId) name_index_add(&m->fn_by_name, name, row_of(m->fn_name.len()));
    m->fn_name.push(name);
    m->fn_first_gparam.push(first_gparam);
    m->fn_gparam_count.push(gparam_count);
    m->fn_first_param.push(first_param);
    m->fn_param_count.push(param_count);
    m->fn_ret.push(ret_type);
    m->fn_body.push(body);
}

void mono_register_struct_template(Mono* m, u32 name, u32 first_gparam, u32 gparam_count,
                                   u32 first_field, u32 field_count) {
    if (mono_find_struct_template(m, name) != kNoId) {
        m->errors = ck_add(m->errors, 1);
        return;
    }
    // As for functions, the index entry refers to the row pushed next, and the five columns stay
    // the same length.
    if (name != kNoId) name_index_add(&m->st_by_name, name, row_of(m->st_name.len()));
    m->st_name.push(name);
    m->st_first_gparam.push(first_gparam);
    m->st_gparam_count.push(gparam_count);
    m->st_first_field.push(first_field);
    m->st_field_count.push(field_count);
}

// Uses its own stack because the record is const. The limit counts from the current end of `out`,
// so text already there does not use it up.
bool mono_mangle_type(const Mono* m, ByteBuf* out, u32 type_row) {
    u64 start = out->len();
    u64 limit = start + kMonoMaxNameLen;
    VecU64 stack;
    if (mangle_with(m, &stack, out, type_row, limit)) return true;
    // Cuts off the overrun that mangle_with can leave; the minimum keeps set_len from lengthening
    // the buffer.
    out->set_len(std::min(out->len(), limit));
    return false;
}

// Later calls do nothing, so however many limits are exceeded, one error is counted.
void mono_halt(Mono* m) {
    if (m->halted != 0) return;
    m->halted = 1;
    m->errors = ck_add(m->errors, 1);
}

// Only builds and interns the name: it registers no instance and adds nothing to the name byte
// total.
u32 mono_instance_name(Mono* m, u32 template_name, u32 first_arg, u32 arg_count) {
    if (!build_instance_name(m, template_name, first_arg, arg_count)) {
        mono_halt(m);
        return template_name;
    }
    return intern_or_die(m->interner, m->scratch.view());
}

u32 mono_register_instance(Mono* m, u32 template_name, const VecU32* args, bool is_function,
                           bool push) {
    // The start of the run is read before the arguments are appended. The run stays in the pool
    // even if the instance turns out to exist.
    u32 first = row_of(m->arg_pool.len());
    for (u64 i = 0; i < args->len(); ++i) m->arg_pool.push(args->get(i));
    return mono_register_instance_run(m, template_name, first, ck_cast<u32>(args->len()),
                                      is_function, push);
}

u32 mono_register_instance_run(Mono* m, u32 template_name, u32 first, u32 count,
                               bool is_function, bool push) {
    if (!build_instance_name(m, template_name, first, count)) {
        mono_halt(m);
        return template_name;
    }
    // Looked up without interning, so a name refused below is not added. The text may be interned
    // for some other use, hence the second lookup among the instances.
    i64 known = m->interner->intern_find(m->scratch.view());
    u32 row = known < 0 ? kNoId : mono_find_instance(m, static_cast<u32>(known));
    if (row != kNoId) {
        // With `push` a known instance is queued again. Otherwise a request from outside any
        // generic definition clears the mark of one first seen inside a template, since it is now
        // needed for itself.
        if (push)
            m->work_stack.push(row);
        else if (m->depth == 0)
            m->inst_in_generic.set(row, 0);
        return static_cast<u32>(known);
    }
    // Only new names are charged, and before they are interned. A total exactly at the limit
    // passes: 1024 names of the full 65536 bytes fit, and one more byte halts.
    u64 total = ck_add(m->name_bytes, m->scratch.len());
    if (total > kMonoMaxNameBytes) {
        mono_halt(m);
        return template_name;
    }
    m->name_bytes = total;
    u32 name = intern_or_die(m->interner, m->scratch.view());
    row = row_of(m->inst_name.len());
    m->inst_name.push(name);
    m->inst_template.push(template_name);
    m->inst_first_arg.push(first);
    m->inst_arg_count.push(count);
    // Marked 1 only if the request comes from inside a generic definition and is not queued at
    // once.
    m->inst_in_generic.push(m->depth > 0 && !push ? 1 : 0);
    m->inst_is_fn.push(is_function ? 1 : 0);
    set_instance_index(m, name, row);
    if (push) m->work_stack.push(row);
    return name;
}

u32 mono_request_instance(Mono* m, u32 template_name, const VecU32* args, bool is_function) {
    return mono_register_instance(m, template_name, args, is_function, false);
}

// For i32 the result is "size_of$i32"; the prefix counts toward the length limit.
u32 mono_size_of_name(Mono* m, u32 type_row) {
    m->scratch.clear();
    m->scratch.append("size_of$");
    if (!mangle(m, &m->scratch, type_row, kMonoMaxNameLen)) {
        mono_halt(m);
        // Keeps just the 8 bytes of the prefix, so an over-long type gives the plain "size_of$"
        // instead of a partly written name.
        m->scratch.set_len(8);
    }
    return intern_or_die(m->interner, m->scratch.view());
}

// The index answers for every name it holds; a name that is not in it is
// searched only when the index may have missed it (kNoId, or no memory).
u32 mono_find_fn_template(const Mono* m, u32 name) {
    u32 row = name_index_find(&m->fn_by_name, name);
    if (row != kNoId || (name != kNoId && m->fn_by_name.len() > name)) return row;
    return find_in(&m->fn_name, name);
}
u32 mono_find_struct_template(const Mono* m, u32 name) {
    u32 row = name_index_find(&m->st_by_name, name);
    if (row != kNoId || (name != kNoId && m->st_by_name.len() > name)) return row;
    return find_in(&m->st_name, name);
}
// A slot holds row + 1, so 0 means no instance. Once the index has missed an entry it can no
// longer prove a name absent, and the column is searched instead.
u32 mono_find_instance(const Mono* m, u32 name) {
    if (m->index_incomplete != 0) return find_in(&m->inst_name, name);
    u32 slot = m->inst_by_name.get(name);
    return slot == 0 ? kNoId : slot - 1;
}

AstStore* mono_ast(const Mono* m) { return m->ast; }
Interner* mono_interner(const Mono* m) { return m->interner; }
u64 mono_error_count(const Mono* m) { return m->errors; }
u64 mono_fn_template_count(const Mono* m) { return m->fn_name.len(); }
u64 mono_struct_template_count(const Mono* m) { return m->st_name.len(); }
// Counts distinct instances, including those requested only inside generic definitions.
u64 mono_instance_count(const Mono* m) { return m->inst_name.len(); }
u64 mono_created_count(const Mono* m) { return m->created; }

}  // namespace tesk
