// AstStore: the one store of every syntax tree of a compilation.
//
// A column store: each table is a group of parallel vectors indexed by a u32
// row. Lists are runs in shared pools, given by (first, count). Rows are only
// appended; only positions, a type expression's operand b and a function's
// allow_escape and template flags change afterwards. Getters read 0 outside their table.
//
// The parser and the generics module write through the builders; every other
// stage only reads.
#pragma once

#include <vector>

#include "front/ast/ast_kinds.h"
#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

class AstStore {
public:
    AstStore() = default;
    ~AstStore() = default;
    AstStore(const AstStore&) = delete;
    AstStore& operator=(const AstStore&) = delete;

    // Type expressions.
    VecU32 type_kind, type_a;
    VecU64 type_b;
    // Expressions.
    VecU32 expr_kind, expr_a, expr_b, expr_c;
    VecU64 expr_value;
    // Expression-list pool.
    VecU32 list;
    // Statements.
    VecU32 stmt_kind, stmt_a, stmt_b, stmt_c, stmt_d;
    // Blocks and the statement-list pool.
    VecU32 block_first, block_count;
    VecU32 stmt_list;
    // Positions (SrcPos).
    VecU64 expr_pos, stmt_pos, block_pos;
    // Imports and exports.
    VecU32 import_path, import_name;
    VecU32 export_name;
    // Constants.
    VecU32 const_name, const_type, const_value;
    // Statics.
    VecU32 global_name, global_type, global_init, global_mut;
    // Structs and fields.
    VecU32 struct_name, struct_first_field, struct_field_count, struct_must_consume;
    VecU32 field_name, field_type;
    // Functions.
    VecU32 func_name, func_first_param, func_param_count, func_ret, func_body;
    VecU32 func_no_gc, func_must_consume, func_interrupt, func_is_extern;
    VecU32 func_link_name, func_has_link_name, func_export_c, func_allow_escape;
    // 1 for a function lifted from a closure inside a generic template.
    VecU32 func_template;
    VecU64 func_pos;
    // Source files.
    ByteBuf file_bytes;
    VecU32 file_start, file_len;
    // Parameters.
    VecU32 param_name, param_type;
    VecU64 param_pos;
    // Slots.
    u32 profile = kNoId;
    u32 panic_handler = kNoId;
    // An earlier function marked as the panic handler when a later one took
    // its place, kNoId while there is at most one.
    u32 panic_handler_earlier = kNoId;
    // Compile-time blocks.
    VecU32 comptime_blocks;
    // Inline assembly.
    VecU32 asm_template, asm_value_reg, asm_first_in, asm_in_count;
    VecU32 asm_first_clobber, asm_clobber_count, asm_first_out, asm_out_count;
    VecU32 asm_in_pool, asm_clobber_pool, asm_out_pool;
};

// ---- nodes and pools -------------------------------------------------------

u32 ast_add_type(AstStore* s, u32 kind, u32 a, u64 b);
void ast_set_type_b(AstStore* s, u32 row, u64 b);
u64 ast_type_count(const AstStore* s);
u32 ast_type_kind(const AstStore* s, u32 row);
u32 ast_type_a(const AstStore* s, u32 row);
u64 ast_type_b(const AstStore* s, u32 row);

u32 ast_add_expr(AstStore* s, u32 kind, u32 a, u32 b, u32 c, u64 value);
u64 ast_expr_count(const AstStore* s);
u32 ast_expr_kind(const AstStore* s, u32 row);
u32 ast_expr_a(const AstStore* s, u32 row);
u32 ast_expr_b(const AstStore* s, u32 row);
u32 ast_expr_c(const AstStore* s, u32 row);
u64 ast_expr_value(const AstStore* s, u32 row);
u64 ast_expr_pos(const AstStore* s, u32 row);
void ast_expr_set_pos(AstStore* s, u32 row, u64 pos);
// Splits the chain of binary nodes that starts at `row` down its left
// operands: appends the right operands, top of the chain first, to `rights`
// and returns the innermost left operand. A walk in the order of a recursion
// visits that operand, then `rights` from the back.
u32 ast_binary_chain(const AstStore* s, u32 row, std::vector<u32>* rights);

u32 ast_list_len(const AstStore* s);
void ast_list_push(AstStore* s, u32 entry);
u32 ast_list_get(const AstStore* s, u32 index);

u32 ast_add_stmt(AstStore* s, u32 kind, u32 a, u32 b, u32 c, u32 d);
u64 ast_stmt_count(const AstStore* s);
u32 ast_stmt_kind(const AstStore* s, u32 row);
u32 ast_stmt_a(const AstStore* s, u32 row);
u32 ast_stmt_b(const AstStore* s, u32 row);
u32 ast_stmt_c(const AstStore* s, u32 row);
u32 ast_stmt_d(const AstStore* s, u32 row);
u64 ast_stmt_pos(const AstStore* s, u32 row);
void ast_stmt_set_pos(AstStore* s, u32 row, u64 pos);
// The next arm of an `else if` chain: the else operand of the `if` row `row`
// when that operand is itself an `if`, else kNoId. A walk of a chain follows
// it in a loop, arm after arm in source order, so that a long chain takes
// neither stack nor nesting depth of its own.
u32 ast_else_if(const AstStore* s, u32 row);

u32 ast_add_block(AstStore* s, u32 first, u32 count);
u64 ast_block_count_rows(const AstStore* s);
u32 ast_block_first(const AstStore* s, u32 row);
u32 ast_block_count(const AstStore* s, u32 row);
u64 ast_block_pos(const AstStore* s, u32 row);
void ast_block_set_pos(AstStore* s, u32 row, u64 pos);
u32 ast_stmt_list_len(const AstStore* s);
void ast_stmt_list_push(AstStore* s, u32 stmt);
u32 ast_stmt_list_get(const AstStore* s, u32 index);

// ---- declarations ------------------------------------------------------------

void ast_add_import(AstStore* s, u32 path, u32 name);
u64 ast_import_count(const AstStore* s);
u32 ast_import_path(const AstStore* s, u64 row);
u32 ast_import_name(const AstStore* s, u64 row);

void ast_add_export(AstStore* s, u32 name);
u64 ast_export_count(const AstStore* s);
u32 ast_export_name(const AstStore* s, u64 row);

void ast_add_const(AstStore* s, u32 name, u32 type, u32 value);
u64 ast_const_count(const AstStore* s);
u32 ast_const_name(const AstStore* s, u64 row);
u32 ast_const_type(const AstStore* s, u64 row);
u32 ast_const_value(const AstStore* s, u64 row);

void ast_add_global(AstStore* s, u32 name, u32 type, u32 init, u32 mut_flag);
u64 ast_global_count(const AstStore* s);
u32 ast_global_name(const AstStore* s, u64 row);
u32 ast_global_type(const AstStore* s, u64 row);
u32 ast_global_init(const AstStore* s, u64 row);
bool ast_global_is_mut(const AstStore* s, u64 row);

u32 ast_add_field(AstStore* s, u32 name, u32 type);
u32 ast_field_count(const AstStore* s);
u32 ast_field_name(const AstStore* s, u32 row);
u32 ast_field_type(const AstStore* s, u32 row);

void ast_add_struct(AstStore* s, u32 name, u32 first_field, u32 field_count, u32 must_consume);
u64 ast_struct_count(const AstStore* s);
u32 ast_struct_name(const AstStore* s, u64 row);
u32 ast_struct_fields_first(const AstStore* s, u64 row);
u32 ast_struct_field_count(const AstStore* s, u64 row);
u32 ast_struct_must_consume(const AstStore* s, u64 row);

u32 ast_add_param(AstStore* s, u32 name, u32 type);
u32 ast_param_count(const AstStore* s);
u32 ast_param_name(const AstStore* s, u32 row);
u32 ast_param_type(const AstStore* s, u32 row);
u64 ast_param_pos(const AstStore* s, u32 row);
void ast_param_set_pos(AstStore* s, u32 row, u64 pos);

void ast_add_func(AstStore* s, u32 name, u32 first_param, u32 param_count, u32 ret_type, u32 body,
                  u32 no_gc, u32 must_consume, u32 interrupt, u32 is_extern, u32 link_name,
                  u32 has_link_name, u32 export_c);
// Releases the tables of types, expressions, lists, statements and blocks
// once lowering, their last reader, is done: what code generation reads
// (functions, parameters, files, declarations) stays.
void ast_release_bodies(AstStore* s);
u64 ast_func_count(const AstStore* s);
u32 ast_func_name(const AstStore* s, u64 row);
u32 ast_func_params_first(const AstStore* s, u64 row);
u32 ast_func_param_count(const AstStore* s, u64 row);
u32 ast_func_ret_type(const AstStore* s, u64 row);
u32 ast_func_body(const AstStore* s, u64 row);
u32 ast_func_no_gc(const AstStore* s, u64 row);
u32 ast_func_must_consume(const AstStore* s, u64 row);
u32 ast_func_interrupt(const AstStore* s, u64 row);
u32 ast_func_is_extern(const AstStore* s, u64 row);
u32 ast_func_link_name(const AstStore* s, u64 row);
bool ast_func_has_link_name(const AstStore* s, u64 row);
u32 ast_func_export_c(const AstStore* s, u64 row);
u32 ast_func_allow_escape(const AstStore* s, u64 row);
void ast_func_set_allow_escape(AstStore* s, u64 row, u32 flag);
// A function the parser lifted from a closure inside a generic template: its
// types may name generic parameters and every instance has its own copy, so
// the stages after instantiation pass over it (set by the generics module).
bool ast_func_is_template(const AstStore* s, u64 row);
void ast_func_set_template(AstStore* s, u64 row);
u64 ast_func_pos(const AstStore* s, u64 row);
void ast_func_set_pos(AstStore* s, u64 row, u64 pos);

void ast_set_profile(AstStore* s, u32 name);
u32 ast_profile(const AstStore* s);
// The last function marked as the panic handler; the first one it replaced
// is kept for the checker, which refuses a second handler.
void ast_set_panic_handler(AstStore* s, u32 name);
u32 ast_panic_handler(const AstStore* s);
u32 ast_panic_handler_earlier(const AstStore* s);

void ast_add_comptime_block(AstStore* s, u32 block);
u64 ast_comptime_block_count(const AstStore* s);
u32 ast_comptime_block(const AstStore* s, u64 index);

// ---- source files --------------------------------------------------------------

u32 ast_add_file(AstStore* s, const void* name, u64 len);
u64 ast_file_count(const AstStore* s);
// Points into the byte pool (not terminated); the pool's base for a bad index.
const u8* ast_file_name(const AstStore* s, u32 index);
u32 ast_file_name_len(const AstStore* s, u32 index);

// ---- inline assembly -------------------------------------------------------------

u32 ast_add_asm(AstStore* s, u32 template_text, u32 value_reg, const VecU32* inputs,
                const VecU32* outputs, const VecU32* clobbers);
u32 ast_asm_count(const AstStore* s);
u32 ast_asm_template(const AstStore* s, u32 rec);
u32 ast_asm_value_reg(const AstStore* s, u32 rec);
u32 ast_asm_in_count(const AstStore* s, u32 rec);
u32 ast_asm_out_count(const AstStore* s, u32 rec);
u32 ast_asm_clobber_count(const AstStore* s, u32 rec);
u32 ast_asm_in_reg(const AstStore* s, u32 rec, u32 j);
u32 ast_asm_out_reg(const AstStore* s, u32 rec, u32 j);
u32 ast_asm_clobber_reg(const AstStore* s, u32 rec, u32 j);

// ---- SrcPos ------------------------------------------------------------------------

// file << 48 | line << 24 | column. The file keeps its low 16 bits; a line or
// column beyond 24 bits is held at the field's maximum so that it never
// spills into the neighbouring field.
u64 ast_pos_pack(u32 file, u32 line, u32 col);
u32 ast_pos_file(u64 pos);
u32 ast_pos_line(u64 pos);
u32 ast_pos_col(u64 pos);

}  // namespace tesk
