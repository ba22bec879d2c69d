/*
 * Stores the syntax tree as tables of parallel columns: a node is a row number, and its parts sit
 * at that row in each column of its group. Adders take the row number from the current length,
 * push one value per column and cut the group back if a push fails; getters then index a single
 * column. Variable-length parts live in shared pools or tables, and their owner keeps a first
 * index and a count, so the entries of one run must be contiguous. Source positions start at 0 and
 * are filled in by separate setters.
 */
#include "front/ast/ast.h"

namespace tesk {

namespace {

// The number the next row of a table receives. 0xFFFFFFFF is the "none" id,
// so a table that reached it cannot grow; the compiler stops with status 101.
u32 next_row(u64 len) {
    // The last row that can be handed out is 0xFFFFFFFE; handing out one more would make a real
    // row look like "none".
    if (len >= kNoId) panic("integer overflow in AST row count", len, kNoId);
    return static_cast<u32>(len);
}

// Appends one value to each column of a row group. When a column cannot grow,
// every column is cut back to the old length, so the group keeps equal lengths.
struct RowAppend {
    u64 old_len;
    bool ok = true;

    // After the first failed push the remaining columns are skipped, which leaves the earlier ones
    // a value longer. The chain does not repair this itself: the caller has to test ok at the end
    // and call cut_back.
    template <typename V, typename T>
    RowAppend& add(V* col, T x) {
        if (ok && !col->push(x)) ok = false;
        return *this;
    }
};

// Must be given every column that the matching add chain pushed to; one left out would stay longer
// and shift its later rows against the rest of the group. Columns that never grew already have
// old_len and lose nothing.
template <typename... Cols>
void cut_back(u64 old_len, Cols*... cols) {
    (cols->truncate(old_len), ...);
}

}  // namespace

// ---- nodes and pools ---------------------------------------------------------

u32 ast_add_type(AstStore* s, u32 kind, u32 a, u64 b) {
    // The length is read before the pushes because it serves twice: as the new row's number and as
    // the length to return to on failure.
    u64 n = s->type_kind.len();
    u32 row = next_row(n);
    RowAppend r{n};
    r.add(&s->type_kind, kind).add(&s->type_a, a).add(&s->type_b, b);
    if (!r.ok) cut_back(n, &s->type_kind, &s->type_a, &s->type_b);
    return row;
}

void ast_set_type_b(AstStore* s, u32 row, u64 b) { s->type_b.set(row, b); }
u64 ast_type_count(const AstStore* s) { return s->type_kind.len(); }
u32 ast_type_kind(const AstStore* s, u32 row) { return s->type_kind.get(row); }
u32 ast_type_a(const AstStore* s, u32 row) { return s->type_a.get(row); }
u64 ast_type_b(const AstStore* s, u32 row) { return s->type_b.get(row); }

// What a, b, c and value mean depends on kind. The position is pushed as 0 although it is no
// parameter, because expr_pos belongs to the group and must have a row for ast_expr_set_pos to
// write to.
u32 ast_add_expr(AstStore* s, u32 kind, u32 a, u32 b, u32 c, u64 value) {
    u64 n = s->expr_kind.len();
    u32 row = next_row(n);
    RowAppend r{n};
    r.add(&s->expr_kind, kind).add(&s->expr_a, a).add(&s->expr_b, b).add(&s->expr_c, c);
    r.add(&s->expr_value, value).add(&s->expr_pos, u64{0});
    if (!r.ok)
        cut_back(n, &s->expr_kind, &s->expr_a, &s->expr_b, &s->expr_c, &s->expr_value, &s->expr_pos);
    return row;
}

u64 ast_expr_count(const AstStore* s) { return s->expr_kind.len(); }
u32 ast_expr_kind(const AstStore* s, u32 row) { return s->expr_kind.get(row); }

// Follows the left operand in b and collects the right operand in c, outermost first. For a - b -
// c, nested as (a - b) - c, rights receives c and then b, and the row of a is returned; reading
// rights backwards gives source order. rights is appended to, not cleared. The loop keeps long
// chains from deepening the native stack, and a kNoId row comes straight back.
u32 ast_binary_chain(const AstStore* s, u32 row, std::vector<u32>* rights) {
    while (row != kNoId && ast_expr_kind(s, row) == expr_kind::kBinary) {
        rights->push_back(ast_expr_c(s, row));
        row = ast_expr_b(s, row);
    }
    return row;
}
u32 ast_expr_a(const AstStore* s, u32 row) { return s->expr_a.get(row); }
u32 ast_expr_b(const AstStore* s, u32 row) { return s->expr_b.get(row); }
u32 ast_expr_c(const AstStore* s, u32 row) { return s->expr_c.get(row); }
u64 ast_expr_value(const AstStore* s, u32 row) { return s->expr_value.get(row); }
u64 ast_expr_pos(const AstStore* s, u32 row) { return s->expr_pos.get(row); }
void ast_expr_set_pos(AstStore* s, u32 row, u64 pos) { s->expr_pos.set(row, pos); }

// The result is also the index the next pushed entry will take, so reading it before a run of
// pushes gives the run's first index. Going through next_row keeps that index from being kNoId.
u32 ast_list_len(const AstStore* s) { return next_row(s->list.len()); }
void ast_list_push(AstStore* s, u32 entry) { s->list.push(entry); }
u32 ast_list_get(const AstStore* s, u32 index) { return s->list.get(index); }

// The meaning of a to d depends on kind; for kIf, c is the else statement that ast_else_if looks
// at. The position starts at 0 until ast_stmt_set_pos writes it.
u32 ast_add_stmt(AstStore* s, u32 kind, u32 a, u32 b, u32 c, u32 d) {
    u64 n = s->stmt_kind.len();
    u32 row = next_row(n);
    RowAppend r{n};
    r.add(&s->stmt_kind, kind).add(&s->stmt_a, a).add(&s->stmt_b, b).add(&s->stmt_c, c);
    r.add(&s->stmt_d, d).add(&s->stmt_pos, u64{0});
    if (!r.ok)
        cut_back(n, &s->stmt_kind, &s->stmt_a, &s->stmt_b, &s->stmt_c, &s->stmt_d, &s->stmt_pos);
    return row;
}

u64 ast_stmt_count(const AstStore* s) { return s->stmt_kind.len(); }
u32 ast_stmt_kind(const AstStore* s, u32 row) { return s->stmt_kind.get(row); }
u32 ast_stmt_a(const AstStore* s, u32 row) { return s->stmt_a.get(row); }
u32 ast_stmt_b(const AstStore* s, u32 row) { return s->stmt_b.get(row); }
u32 ast_stmt_c(const AstStore* s, u32 row) { return s->stmt_c.get(row); }
u32 ast_stmt_d(const AstStore* s, u32 row) { return s->stmt_d.get(row); }
u64 ast_stmt_pos(const AstStore* s, u32 row) { return s->stmt_pos.get(row); }
void ast_stmt_set_pos(AstStore* s, u32 row, u64 pos) { s->stmt_pos.set(row, pos); }

// kNoId stands both for no else at all and for an else that is not another if; ast_stmt_c tells
// the two apart. The row has to be an if statement itself, since its own kind is not tested here
// and c means something else in other kinds.
u32 ast_else_if(const AstStore* s, u32 row) {
    u32 other = ast_stmt_c(s, row);
    // The kNoId test comes first because kNoId is not a row whose kind could be read.
    if (other == kNoId || ast_stmt_kind(s, other) != stmt_kind::kIf) return kNoId;
    return other;
}

// Stores only the run's start and length, so the block's statements have to sit next to each other
// in the list.
u32 ast_add_block(AstStore* s, u32 first, u32 count) {
    u64 n = s->block_first.len();
    u32 row = next_row(n);
    RowAppend r{n};
    r.add(&s->block_first, first).add(&s->block_count, count).add(&s->block_pos, u64{0});
    if (!r.ok) cut_back(n, &s->block_first, &s->block_count, &s->block_pos);
    return row;
}

// Number of blocks in the store, whereas ast_block_count is the number of entries in one block.
u64 ast_block_count_rows(const AstStore* s) { return s->block_first.len(); }
u32 ast_block_first(const AstStore* s, u32 row) { return s->block_first.get(row); }
u32 ast_block_count(const AstStore* s, u32 row) { return s->block_count.get(row); }
u64 ast_block_pos(const AstStore* s, u32 row) { return s->block_pos.get(row); }
void ast_block_set_pos(AstStore* s, u32 row, u64 pos) { s->block_pos.set(row, pos); }
// As with ast_list_len, this is the index the next ast_stmt_list_push will fill.
u32 ast_stmt_list_len(const AstStore* s) { return next_row(s->stmt_list.len()); }
void ast_stmt_list_push(AstStore* s, u32 stmt) { s->stmt_list.push(stmt); }
u32 ast_stmt_list_get(const AstStore* s, u32 index) { return s->stmt_list.get(index); }

// ---- declarations ------------------------------------------------------------

void ast_add_import(AstStore* s, u32 path, u32 name) {
    // No row number is handed out, so next_row and its limit are not involved; imports are read by
    // a u64 index from 0 up to ast_import_count.
    u64 n = s->import_path.len();
    RowAppend r{n};
    r.add(&s->import_path, path).add(&s->import_name, name);
    if (!r.ok) cut_back(n, &s->import_path, &s->import_name);
}
u64 ast_import_count(const AstStore* s) { return s->import_path.len(); }
u32 ast_import_path(const AstStore* s, u64 row) { return s->import_path.get(row); }
u32 ast_import_name(const AstStore* s, u64 row) { return s->import_name.get(row); }

// A single column cannot get out of step, so there is nothing to cut back.
void ast_add_export(AstStore* s, u32 name) { s->export_name.push(name); }
u64 ast_export_count(const AstStore* s) { return s->export_name.len(); }
u32 ast_export_name(const AstStore* s, u64 row) { return s->export_name.get(row); }

void ast_add_const(AstStore* s, u32 name, u32 type, u32 value) {
    u64 n = s->const_name.len();
    RowAppend r{n};
    r.add(&s->const_name, name).add(&s->const_type, type).add(&s->const_value, value);
    if (!r.ok) cut_back(n, &s->const_name, &s->const_type, &s->const_value);
}
u64 ast_const_count(const AstStore* s) { return s->const_name.len(); }
u32 ast_const_name(const AstStore* s, u64 row) { return s->const_name.get(row); }
u32 ast_const_type(const AstStore* s, u64 row) { return s->const_type.get(row); }
u32 ast_const_value(const AstStore* s, u64 row) { return s->const_value.get(row); }

void ast_add_global(AstStore* s, u32 name, u32 type, u32 init, u32 mut_flag) {
    u64 n = s->global_name.len();
    RowAppend r{n};
    r.add(&s->global_name, name).add(&s->global_type, type).add(&s->global_init, init);
    // Reduced to 0 or 1 because ast_global_is_mut compares with exactly 1: a flag of 4 is stored
    // as 1, while the raw 4 would read as immutable.
    r.add(&s->global_mut, mut_flag != 0 ? 1u : 0u);
    if (!r.ok) cut_back(n, &s->global_name, &s->global_type, &s->global_init, &s->global_mut);
}
u64 ast_global_count(const AstStore* s) { return s->global_name.len(); }
u32 ast_global_name(const AstStore* s, u64 row) { return s->global_name.get(row); }
u32 ast_global_type(const AstStore* s, u64 row) { return s->global_type.get(row); }
u32 ast_global_init(const AstStore* s, u64 row) { return s->global_init.get(row); }
bool ast_global_is_mut(const AstStore* s, u64 row) { return s->global_mut.get(row) == 1; }

// Fields of all structs share this table. A struct with first field 3 and count 2 owns rows 3 and
// 4, so its fields must be added without another struct's fields in between.
u32 ast_add_field(AstStore* s, u32 name, u32 type) {
    u64 n = s->field_name.len();
    u32 row = next_row(n);
    RowAppend r{n};
    r.add(&s->field_name, name).add(&s->field_type, type);
    if (!r.ok) cut_back(n, &s->field_name, &s->field_type);
    return row;
}
u32 ast_field_count(const AstStore* s) { return next_row(s->field_name.len()); }
u32 ast_field_name(const AstStore* s, u32 row) { return s->field_name.get(row); }
u32 ast_field_type(const AstStore* s, u32 row) { return s->field_type.get(row); }

// first_field and field_count select the struct's run of field rows, the way pattern_layout_enums
// reads them: first + j for j below the count.
void ast_add_struct(AstStore* s, u32 name, u32 first_field, u32 field_count, u32 must_consume) {
    u64 n = s->struct_name.len();
    RowAppend r{n};
    r.add(&s->struct_name, name).add(&s->struct_first_field, first_field);
    r.add(&s->struct_field_count, field_count).add(&s->struct_must_consume, must_consume);
    if (!r.ok)
        cut_back(n, &s->struct_name, &s->struct_first_field, &s->struct_field_count,
                 &s->struct_must_consume);
}
u64 ast_struct_count(const AstStore* s) { return s->struct_name.len(); }
u32 ast_struct_name(const AstStore* s, u64 row) { return s->struct_name.get(row); }
u32 ast_struct_fields_first(const AstStore* s, u64 row) { return s->struct_first_field.get(row); }
u32 ast_struct_field_count(const AstStore* s, u64 row) { return s->struct_field_count.get(row); }
u32 ast_struct_must_consume(const AstStore* s, u64 row) { return s->struct_must_consume.get(row); }

// Parameters of all functions share one table, and each function refers to its run by first row
// and count, so they must be added together.
u32 ast_add_param(AstStore* s, u32 name, u32 type) {
    u64 n = s->param_name.len();
    u32 row = next_row(n);
    RowAppend r{n};
    r.add(&s->param_name, name).add(&s->param_type, type).add(&s->param_pos, u64{0});
    if (!r.ok) cut_back(n, &s->param_name, &s->param_type, &s->param_pos);
    return row;
}
u32 ast_param_count(const AstStore* s) { return next_row(s->param_name.len()); }
u32 ast_param_name(const AstStore* s, u32 row) { return s->param_name.get(row); }
u32 ast_param_type(const AstStore* s, u32 row) { return s->param_type.get(row); }
u64 ast_param_pos(const AstStore* s, u32 row) { return s->param_pos.get(row); }
void ast_param_set_pos(AstStore* s, u32 row, u64 pos) { s->param_pos.set(row, pos); }

void ast_add_func(AstStore* s, u32 name, u32 first_param, u32 param_count, u32 ret_type, u32 body,
                  u32 no_gc, u32 must_consume, u32 interrupt, u32 is_extern, u32 link_name,
                  u32 has_link_name, u32 export_c) {
    u64 n = s->func_name.len();
    // Called only for its limit check; the row number is not returned, and later calls address the
    // function by its index.
    next_row(n);
    RowAppend r{n};
    r.add(&s->func_name, name).add(&s->func_first_param, first_param);
    r.add(&s->func_param_count, param_count).add(&s->func_ret, ret_type).add(&s->func_body, body);
    r.add(&s->func_no_gc, no_gc).add(&s->func_must_consume, must_consume);
    r.add(&s->func_interrupt, interrupt).add(&s->func_is_extern, is_extern);
    // A separate flag records whether a link name was given, so readers need not reserve a value
    // of link_name for "none".
    r.add(&s->func_link_name, link_name).add(&s->func_has_link_name, has_link_name);
    // Allow-escape, template and position are not known from the arguments; they start at 0 and
    // change through their own setters. A new column has to be added both to this chain and to the
    // cut_back list below.
    r.add(&s->func_export_c, export_c).add(&s->func_allow_escape, 0u).add(&s->func_template, 0u);
    r.add(&s->func_pos, u64{0});
    if (!r.ok)
        cut_back(n, &s->func_name, &s->func_first_param, &s->func_param_count, &s->func_ret,
                 &s->func_body, &s->func_no_gc, &s->func_must_consume, &s->func_interrupt,
                 &s->func_is_extern, &s->func_link_name, &s->func_has_link_name,
                 &s->func_export_c, &s->func_allow_escape, &s->func_template, &s->func_pos);
}
// Frees the type, expression, statement and block tables with their lists, but keeps declarations,
// parameters, fields, file names and assembly records. Ids stored in the kept tables, such as
// func_body, func_ret and param_type, then refer to rows that are gone, so this must come after
// the last use of those rows. Names, counts and function and parameter positions stay readable.
void ast_release_bodies(AstStore* s) {
    VecU32* u32s[] = {&s->type_kind,  &s->type_a,      &s->expr_kind, &s->expr_a, &s->expr_b,
                      &s->expr_c,     &s->list,        &s->stmt_kind, &s->stmt_a, &s->stmt_b,
                      &s->stmt_c,     &s->stmt_d,      &s->block_first, &s->block_count,
                      &s->stmt_list};
    for (VecU32* v : u32s) v->free();
    VecU64* u64s[] = {&s->type_b, &s->expr_value, &s->expr_pos, &s->stmt_pos, &s->block_pos};
    for (VecU64* v : u64s) v->free();
}

u64 ast_func_count(const AstStore* s) { return s->func_name.len(); }
u32 ast_func_name(const AstStore* s, u64 row) { return s->func_name.get(row); }
u32 ast_func_params_first(const AstStore* s, u64 row) { return s->func_first_param.get(row); }
u32 ast_func_param_count(const AstStore* s, u64 row) { return s->func_param_count.get(row); }
u32 ast_func_ret_type(const AstStore* s, u64 row) { return s->func_ret.get(row); }
u32 ast_func_body(const AstStore* s, u64 row) { return s->func_body.get(row); }
u32 ast_func_no_gc(const AstStore* s, u64 row) { return s->func_no_gc.get(row); }
u32 ast_func_must_consume(const AstStore* s, u64 row) { return s->func_must_consume.get(row); }
u32 ast_func_interrupt(const AstStore* s, u64 row) { return s->func_interrupt.get(row); }
u32 ast_func_is_extern(const AstStore* s, u64 row) { return s->func_is_extern.get(row); }
u32 ast_func_link_name(const AstStore* s, u64 row) { return s->func_link_name.get(row); }
bool ast_func_has_link_name(const AstStore* s, u64 row) { return s->func_has_link_name.get(row) != 0; }
u32 ast_func_export_c(const AstStore* s, u64 row) { return s->func_export_c.get(row); }
u32 ast_func_allow_escape(const AstStore* s, u64 row) { return s->func_allow_escape.get(row); }
void ast_func_set_allow_escape(AstStore* s, u64 row, u32 flag) { s->func_allow_escape.set(row, flag); }
bool ast_func_is_template(const AstStore* s, u64 row) { return s->func_template.get(row) != 0; }
// One way: no call here turns the mark off again.
void ast_func_set_template(AstStore* s, u64 row) { s->func_template.set(row, 1); }
u64 ast_func_pos(const AstStore* s, u64 row) { return s->func_pos.get(row); }
void ast_func_set_pos(AstStore* s, u64 row, u64 pos) { s->func_pos.set(row, pos); }

void ast_set_profile(AstStore* s, u32 name) { s->profile = name; }
u32 ast_profile(const AstStore* s) { return s->profile; }
// The newest name wins, while the first one replaced is remembered. Setting A, B and C leaves C as
// the handler and A as the earlier one, because the second test stops B from overwriting A. The
// old handler has to be saved before the assignment below. An earlier handler other than kNoId
// thus means that more than one was set.
void ast_set_panic_handler(AstStore* s, u32 name) {
    if (s->panic_handler != kNoId && s->panic_handler_earlier == kNoId) s->panic_handler_earlier = s->panic_handler;
    s->panic_handler = name;
}
u32 ast_panic_handler(const AstStore* s) { return s->panic_handler; }
u32 ast_panic_handler_earlier(const AstStore* s) { return s->panic_handler_earlier; }

void ast_add_comptime_block(AstStore* s, u32 block) { s->comptime_blocks.push(block); }
u64 ast_comptime_block_count(const AstStore* s) { return s->comptime_blocks.len(); }
// index is a place in the list of compile-time blocks; the result is the value that was passed to
// ast_add_comptime_block.
u32 ast_comptime_block(const AstStore* s, u64 index) { return s->comptime_blocks.get(index); }

// ---- source files --------------------------------------------------------------

u32 ast_add_file(AstStore* s, const void* name, u64 len) {
    u64 n = s->file_start.len();
    u32 row = next_row(n);
    // Must be read before the append: it is both the name's offset and the base for measuring how
    // much was stored. With 10 bytes present, a stored 5-byte name gets start 10 and length 5.
    u64 start = s->file_bytes.len();
    s->file_bytes.append(name, len);
    // A name that could not be stored is recorded as empty rather than pointing
    // at bytes that are not there.
    u64 stored = s->file_bytes.len() - start;
    RowAppend r{n};
    r.add(&s->file_start, ck_cast<u32>(start)).add(&s->file_len, ck_cast<u32>(stored));
    if (!r.ok) cut_back(n, &s->file_start, &s->file_len);
    return row;
}
u64 ast_file_count(const AstStore* s) { return s->file_start.len(); }
// Names are packed one after another with no terminator added, so the result has to be read
// together with ast_file_name_len. It points into the shared byte buffer, so do not hold it across
// ast_add_file, which appends there and may move the bytes. An index past the table gives the
// start of the buffer.
const u8* ast_file_name(const AstStore* s, u32 index) {
    if (index >= s->file_start.len()) return s->file_bytes.data();
    return s->file_bytes.data() + s->file_start.get(index);
}
u32 ast_file_name_len(const AstStore* s, u32 index) { return s->file_len.get(index); }

// ---- inline assembly -------------------------------------------------------------

namespace {

void copy_pool(VecU32* pool, const VecU32* from) {
    for (u64 i = 0; i < from->len(); ++i) pool->push(from->get(i));
}

}  // namespace

// Each record keeps three runs, one in each register pool, as a first index and a count. The
// caller's vectors are copied, so they need not outlive the call.
u32 ast_add_asm(AstStore* s, u32 template_text, u32 value_reg, const VecU32* inputs,
                const VecU32* outputs, const VecU32* clobbers) {
    u64 n = s->asm_template.len();
    u32 row = next_row(n);
    RowAppend r{n};
    r.add(&s->asm_template, template_text).add(&s->asm_value_reg, value_reg);
    // The first index is the pool's length before this record's entries are copied in. With 3
    // entries in the pool and 2 inputs, it is 3 and the count 2, covering indexes 3 and 4; copying
    // first would make it 5, past the run.
    r.add(&s->asm_first_in, next_row(s->asm_in_pool.len()))
        .add(&s->asm_in_count, ck_cast<u32>(inputs->len()));
    r.add(&s->asm_first_out, next_row(s->asm_out_pool.len()))
        .add(&s->asm_out_count, ck_cast<u32>(outputs->len()));
    r.add(&s->asm_first_clobber, next_row(s->asm_clobber_pool.len()))
        .add(&s->asm_clobber_count, ck_cast<u32>(clobbers->len()));
    if (!r.ok) {
        cut_back(n, &s->asm_template, &s->asm_value_reg, &s->asm_first_in, &s->asm_in_count,
                 &s->asm_first_out, &s->asm_out_count, &s->asm_first_clobber,
                 &s->asm_clobber_count);
        // Leaves before the copies, so the pools gain no entries that belong to no record.
        return row;
    }
    copy_pool(&s->asm_in_pool, inputs);
    copy_pool(&s->asm_out_pool, outputs);
    copy_pool(&s->asm_clobber_pool, clobbers);
    return row;
}
u32 ast_asm_count(const AstStore* s) { return next_row(s->asm_template.len()); }
u32 ast_asm_template(const AstStore* s, u32 rec) { return s->asm_template.get(rec); }
u32 ast_asm_value_reg(const AstStore* s, u32 rec) { return s->asm_value_reg.get(rec); }
u32 ast_asm_in_count(const AstStore* s, u32 rec) { return s->asm_in_count.get(rec); }
u32 ast_asm_out_count(const AstStore* s, u32 rec) { return s->asm_out_count.get(rec); }
u32 ast_asm_clobber_count(const AstStore* s, u32 rec) { return s->asm_clobber_count.get(rec); }
// j counts from 0 within the record and must be below ast_asm_in_count, since a larger j would
// reach into entries of other records. The start is widened to u64 so that the sum cannot wrap at
// 32 bits. The output and clobber readers work alike.
u32 ast_asm_in_reg(const AstStore* s, u32 rec, u32 j) {
    return s->asm_in_pool.get(static_cast<u64>(s->asm_first_in.get(rec)) + j);
}
u32 ast_asm_out_reg(const AstStore* s, u32 rec, u32 j) {
    return s->asm_out_pool.get(static_cast<u64>(s->asm_first_out.get(rec)) + j);
}
u32 ast_asm_clobber_reg(const AstStore* s, u32 rec, u32 j) {
    return s->asm_clobber_pool.get(static_cast<u64>(s->asm_first_clobber.get(rec)) + j);
}

// ---- SrcPos ------------------------------------------------------------------------

namespace {
constexpr u32 kFieldMax = 0xFFFFFF;  // 24-bit line and column fields
}

u64 ast_pos_pack(u32 file, u32 line, u32 col) {
    u64 f = file & 0xFFFFu;
    u64 l = line > kFieldMax ? kFieldMax : line;
    u64 c = col > kFieldMax ? kFieldMax : col;
    return f << 48 | l << 24 | c;
}
u32 ast_pos_file(u64 pos) { return static_cast<u32>(pos >> 48); }
// After the shift and the cast, the low 8 bits of the file number still sit above the line; the
// mask removes them.
u32 ast_pos_line(u64 pos) { return static_cast<u32>(pos >> 24) & kFieldMax; }
// The mask drops the low 8 bits of the line, which the cast to 32 bits leaves above the column.
u32 ast_pos_col(u64 pos) { return static_cast<u32>(pos) & kFieldMax; }

}  // namespace tesk
