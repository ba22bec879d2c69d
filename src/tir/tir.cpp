/*
 * Builds a TirModule column by column and reads it back by id. tir_add_function settles the
 * function before it and opens block 0; tir_emit then makes a value, types it, adds an instruction
 * row and appends that row's id to a block. A block is only a start and a count into inst_list,
 * and its run moves to the tail when other blocks have written behind it. Allocas of the entry
 * block wait in entry_allocas until the next function begins, so the block readers combine both
 * parts. tir_release_bodies empties the body columns between functions.
 */
#include "tir/tir.h"

namespace tesk {
namespace {

u32 id_of(u64 n) { return ck_cast<u32>(n); }

u32 fn_count(const TirModule* m) { return id_of(m->fn_name.len()); }

// Blocks and values are made only for the last function: a row added for an
// earlier one would land inside the runs of the functions after it.
bool is_last_fn(const TirModule* m, u32 fn) {
    u64 n = m->fn_name.len();
    return n > 0 && fn == n - 1;
}

// Module-wide row of a local block, kNoId when the function has no such block.
u32 block_row(const TirModule* m, u32 fn, u32 block) {
    // Without the count test, a local id past the end would give the row of a later function's
    // block. With fn_first_block 6 and a count of 3, block 2 is row 8, and block 3 yields kNoId
    // instead of row 9.
    if (fn >= m->fn_name.len() || block >= m->fn_block_count.get(fn)) return kNoId;
    return id_of(ck_add(m->fn_first_block.get(fn), block));
}

// Pads the value-type run of the last function with i64 up to its value
// count, so that the next function's run starts after every value of this one
// and an untyped value never reads another function's entry.
void close_value_types(TirModule* m) {
    u64 n = m->fn_name.len();
    if (n == 0) return;
    // With a run that starts at 4 and a value count of 5, end is 9; if the column has 7 entries,
    // two i64 entries are added and the next run starts at 9.
    u64 end = ck_add(m->fn_first_value_type.get(n - 1), m->fn_value_count.get(n - 1));
    while (m->value_types.len() < end) {
        if (!m->value_types.push(kTirI64)) return;
    }
}

// Rewrites entry_fn's block 0 as one run, the allocas first, at the tail.
void join_entry_allocas(TirModule* m) {
    if (m->entry_fn == kNoId) return;
    u32 row = block_row(m, m->entry_fn, 0);
    m->entry_fn = kNoId;
    if (row == kNoId) return;
    u64 start = m->block_inst_start.get(row);
    u64 count = m->block_inst_count.get(row);
    // The end is taken before the first push because it becomes the new start. With a run of 3 ids
    // at 10, two waiting allocas and a list of 20, the allocas go to 20 and 21, the run is copied
    // to 22 to 24, and the block becomes start 20, count 5.
    u64 end = m->inst_list.len();
    for (u64 k = 0; k < m->entry_allocas.len(); ++k) m->inst_list.push(m->entry_allocas.get(k));
    for (u64 k = 0; k < count; ++k) m->inst_list.push(m->inst_list.get(start + k));
    m->block_inst_start.set(row, id_of(end));
    m->block_inst_count.set(row, id_of(count + m->entry_allocas.len()));
    m->entry_allocas.clear();
}

// How many of entry_fn's block 0 instructions are kept apart (0 for others).
u64 apart(const TirModule* m, u32 fn, u32 block) {
    // block_inst_count covers only the run, so a reader of the entry block has to add this number
    // or it would miss the waiting allocas.
    return block == 0 && fn == m->entry_fn ? m->entry_allocas.len() : 0;
}

}  // namespace

// ---- lifecycle ----------------------------------------------------------------

TirModule* tir_module_new(TirModule* m) {
    tir_module_free(m);
    return m;
}

void tir_module_free(TirModule* m) {
    m->fn_name.free();
    m->fn_flags.free();
    m->fn_ret_type.free();
    m->fn_first_param.free();
    m->fn_param_count.free();
    m->fn_first_block.free();
    m->fn_block_count.free();
    m->fn_value_count.free();
    m->fn_first_value_type.free();
    m->value_types.free();
    m->param_types.free();
    m->block_inst_start.free();
    m->block_inst_count.free();
    m->term_kind.free();
    m->term_a.free();
    m->term_b.free();
    m->term_c.free();
    m->term_d.free();
    m->term_type.free();
    m->inst_list.free();
    m->inst_op.free();
    m->inst_type.free();
    m->inst_result.free();
    m->inst_a.free();
    m->inst_b.free();
    m->inst_c.free();
    m->inst_imm.free();
    m->inst_operand_start.free();
    m->inst_operand_count.free();
    m->operands.free();
    m->case_values.free();
    m->case_targets.free();
    m->entry_allocas.free();
    m->entry_fn = kNoId;
    // A leftover number would make tir_release_bodies skip the first functions of the next
    // program: with 7 kept here, a module of 3 functions would have none of them reset.
    m->released_fns = 0;
}

// Instruction ids, block rows and operand and case indexes start again at 0 after this call, so
// those taken earlier are no longer valid. Function ids go on counting, because fn_name keeps its
// entries.
void tir_release_bodies(TirModule* m) {
    u64 n = m->fn_name.len();
    for (u64 f = m->released_fns; f < n; ++f) {
        // A block count of 0 makes block_row answer kNoId, so a released function cannot reach
        // rows that a later one fills. Starting at released_fns avoids going over the same
        // functions again.
        m->fn_first_block.set(f, 0);
        m->fn_block_count.set(f, 0);
        m->fn_value_count.set(f, 0);
        m->fn_first_value_type.set(f, 0);
    }
    m->released_fns = n;
    m->entry_allocas.clear();
    m->entry_fn = kNoId;
    // param_types is not in this list, because fn_first_param of released functions still points
    // into it. A new column with body data has to be cleared here too, or its rows would stop
    // lining up.
    VecU32* u32s[] = {&m->value_types, &m->block_inst_start, &m->block_inst_count, &m->term_kind,
                      &m->term_a,      &m->term_b,           &m->term_c,           &m->term_d,
                      &m->term_type,   &m->inst_list,        &m->inst_op,          &m->inst_type,
                      &m->inst_result, &m->inst_a,           &m->inst_b,           &m->inst_c,
                      &m->inst_operand_start, &m->inst_operand_count, &m->operands, &m->case_targets};
    for (VecU32* v : u32s) v->clear();
    m->inst_imm.clear();
    m->case_values.clear();
}

// ---- builders ---------------------------------------------------------------------

u32 tir_add_function(TirModule* m, SymbolId name, u32 ret_type, u32 first_param, u32 param_count) {
    // Both calls act on the function that is still last, so they have to come before fn_name
    // grows. Afterwards close_value_types would look at the new function and leave the previous
    // run short.
    join_entry_allocas(m);
    close_value_types(m);
    u32 fn = fn_count(m);
    m->fn_name.push(name);
    m->fn_flags.push(0);
    m->fn_ret_type.push(ret_type);
    m->fn_first_param.push(first_param);
    m->fn_param_count.push(param_count);
    m->fn_first_block.push(id_of(m->block_inst_start.len()));
    m->fn_block_count.push(0);
    m->fn_value_count.push(param_count);
    m->fn_first_value_type.push(id_of(m->value_types.len()));
    for (u32 k = 0; k < param_count; ++k) {
        m->value_types.push(m->param_types.get(ck_add(first_param, k)));
    }
    // This comes last because tir_add_block accepts only the last function and raises the block
    // count pushed above from 0 to 1.
    tir_add_block(m, fn);
    return fn;
}

void tir_set_fn_flags(TirModule* m, u32 fn, u32 flags) { m->fn_flags.set(fn, flags); }

u32 tir_add_block(TirModule* m, u32 fn) {
    if (!is_last_fn(m, fn)) return kNoId;
    // The start is provisional: while the count is 0, tir_block_append moves it to the tail if
    // other blocks have written in the meantime.
    m->block_inst_start.push(id_of(m->inst_list.len()));
    m->block_inst_count.push(0);
    m->term_kind.push(kTermNone);
    m->term_a.push(kNoId);
    m->term_b.push(kNoId);
    m->term_c.push(kNoId);
    m->term_d.push(kNoId);
    m->term_type.push(kNoId);
    u32 local = m->fn_block_count.get(fn);
    m->fn_block_count.set(fn, id_of(ck_add(local, 1)));
    return local;
}

u32 tir_new_value(TirModule* m, u32 fn) {
    if (!is_last_fn(m, fn)) return kNoId;
    u32 v = m->fn_value_count.get(fn);
    m->fn_value_count.set(fn, id_of(ck_add(v, 1)));
    return v;
}

void tir_set_value_type(TirModule* m, u32 fn, u32 value, u32 type) {
    if (fn >= m->fn_name.len()) return;
    // An earlier function's run ends at its value count; past it lie the
    // entries of the next function.
    if (!is_last_fn(m, fn) && value >= m->fn_value_count.get(fn)) return;
    // If the run starts at 4 and the column has 5 entries, value 3 has index 7: i64 fills 5 and 6,
    // then type goes to 7.
    u64 index = ck_add(m->fn_first_value_type.get(fn), value);
    while (m->value_types.len() < index) {
        if (!m->value_types.push(kTirI64)) return;
    }
    if (m->value_types.len() == index) {
        m->value_types.push(type);
    } else {
        m->value_types.set(index, type);
    }
}

u32 tir_add_inst(TirModule* m, u32 op, u32 type, u32 result, u32 a, u32 b, u32 c, u64 imm,
                 u32 operand_start, u32 operand_count) {
    // The id is the length before the pushes, so the columns below have to grow together; skipping
    // one would shift every later instruction in it.
    u32 id = id_of(m->inst_op.len());
    m->inst_op.push(op);
    m->inst_type.push(type);
    m->inst_result.push(result);
    m->inst_a.push(a);
    m->inst_b.push(b);
    m->inst_c.push(c);
    m->inst_imm.push(imm);
    m->inst_operand_start.push(operand_start);
    m->inst_operand_count.push(operand_count);
    return id;
}

u32 tir_global_block(const TirModule* m, u32 fn, u32 block) { return block_row(m, fn, block); }

void tir_block_append(TirModule* m, u32 row, u32 inst) {
    if (row >= m->block_inst_start.len()) return;
    u64 start = m->block_inst_start.get(row);
    u64 count = m->block_inst_count.get(row);
    // Only while the run is empty can an appended alloca still be a leading one. In the run it
    // would end up behind allocas that tir_add_alloca adds later, which breaks the order of
    // creation.
    if (count == 0 && m->entry_fn != kNoId && row == block_row(m, m->entry_fn, 0) &&
        m->inst_op.get(inst) == kOpAlloca) {
        // Still one of the leading allocas.
        m->entry_allocas.push(inst);
        return;
    }
    u64 end = m->inst_list.len();
    // A run can grow in place only at the tail. With 3 ids at 10 and a list of 15, the ids are
    // copied to 15 to 17, the new one goes to 18, and the block becomes start 15, count 4.
    if (start + count != end) {
        // Move the run to the tail; the old copy stays behind unread.
        for (u64 k = 0; k < count; ++k) m->inst_list.push(m->inst_list.get(start + k));
        m->block_inst_start.set(row, id_of(end));
    }
    m->inst_list.push(inst);
    m->block_inst_count.set(row, id_of(count + 1));
}

u32 tir_emit(TirModule* m, u32 fn, u32 block, u32 op, u32 type, u32 a, u32 b, u32 c, u64 imm,
             u32 operand_start, u32 operand_count) {
    u32 row = block_row(m, fn, block);
    // Both tests come before anything is made, so a refused call leaves no value without an
    // instruction and no instruction without a block.
    if (row == kNoId || !is_last_fn(m, fn)) return kNoId;
    u32 v = tir_new_value(m, fn);
    tir_set_value_type(m, fn, v, type);
    u32 inst = tir_add_inst(m, op, type, v, a, b, c, imm, operand_start, operand_count);
    tir_block_append(m, row, inst);
    return v;
}

void tir_emit_void(TirModule* m, u32 fn, u32 block, u32 op, u32 type, u32 a, u32 b, u32 c,
                   u64 imm, u32 operand_start, u32 operand_count) {
    // No value is made, so fn need not be the last function; the block only has to exist.
    u32 row = block_row(m, fn, block);
    if (row == kNoId) return;
    u32 inst = tir_add_inst(m, op, type, kNoId, a, b, c, imm, operand_start, operand_count);
    tir_block_append(m, row, inst);
}

u32 tir_add_alloca(TirModule* m, u32 fn, u64 size, u64 align) {
    u32 row = block_row(m, fn, 0);
    if (row == kNoId || !is_last_fn(m, fn)) return kNoId;
    u32 v = tir_new_value(m, fn);
    tir_set_value_type(m, fn, v, kTirPtr);
    // The alignment takes the operand count field, so an alloca's count is not a number of
    // operands. tir_block_append would put the row behind the instructions already in the block.
    u32 inst = tir_add_inst(m, kOpAlloca, kTirPtr, v, 0, 0, 0, size, 0, ck_cast<u32>(align));

    // The entry block reads as its leading allocas in request order, the
    // new one, then every other instruction in its order.
    if (m->entry_fn != fn) {
        join_entry_allocas(m);
        m->entry_fn = fn;
        u64 start = m->block_inst_start.get(row);
        u64 count = m->block_inst_count.get(row);
        // A run at 30 holding alloca, alloca, load, store gives lead 2: both allocas move to
        // entry_allocas and the run becomes start 32, count 2. Later calls for the same function
        // skip this split and only push.
        u64 lead = 0;
        while (lead < count && m->inst_op.get(m->inst_list.get(start + lead)) == kOpAlloca) ++lead;
        for (u64 k = 0; k < lead; ++k) m->entry_allocas.push(m->inst_list.get(start + k));
        m->block_inst_start.set(row, id_of(start + lead));
        m->block_inst_count.set(row, id_of(count - lead));
    }
    m->entry_allocas.push(inst);
    return v;
}

void tir_set_terminator(TirModule* m, u32 fn, u32 block, u32 kind, u32 a, u32 b, u32 c) {
    // A switch needs its case run and type (tir_set_switch); kind 0 is no
    // terminator at all.
    if (kind != kTermBr && kind != kTermBrCond && kind != kTermRet) return;
    u32 row = block_row(m, fn, block);
    if (row == kNoId || m->term_kind.get(row) != kTermNone) return;
    m->term_kind.set(row, kind);
    m->term_a.set(row, a);
    m->term_b.set(row, b);
    m->term_c.set(row, c);
}

void tir_set_switch(TirModule* m, u32 fn, u32 block, u32 value, u32 value_type,
                    u32 default_block, u32 first_case, u32 case_count) {
    u32 row = block_row(m, fn, block);
    if (row == kNoId || m->term_kind.get(row) != kTermNone) return;
    // For a switch, a is the tested value and b the default block, while c and d describe a run of
    // the case table; readers must follow this layout.
    m->term_kind.set(row, kTermSwitch);
    m->term_a.set(row, value);
    m->term_b.set(row, default_block);
    m->term_c.set(row, first_case);
    m->term_d.set(row, case_count);
    m->term_type.set(row, value_type);
}

bool tir_block_terminated(const TirModule* m, u32 fn, u32 block) {
    return tir_term_kind(m, fn, block) != kTermNone;
}

u32 tir_operand_count(const TirModule* m) { return id_of(m->operands.len()); }

void tir_push_operand(TirModule* m, u32 entry) { m->operands.push(entry); }

u32 tir_case_count(const TirModule* m) { return id_of(m->case_values.len()); }

void tir_add_case(TirModule* m, i64 value, u32 target_block) {
    m->case_values.push(value);
    m->case_targets.push(target_block);
}

u32 tir_param_type_count(const TirModule* m) { return id_of(m->param_types.len()); }

// ---- readers ------------------------------------------------------------------------

u32 tir_function_count(const TirModule* m) { return fn_count(m); }
SymbolId tir_fn_name(const TirModule* m, u32 fn) { return m->fn_name.get(fn); }
u32 tir_fn_flags(const TirModule* m, u32 fn) { return m->fn_flags.get(fn); }
u32 tir_fn_ret_type(const TirModule* m, u32 fn) { return m->fn_ret_type.get(fn); }
u32 tir_fn_param_count(const TirModule* m, u32 fn) { return m->fn_param_count.get(fn); }
u32 tir_fn_first_param(const TirModule* m, u32 fn) { return m->fn_first_param.get(fn); }
u32 tir_fn_first_block(const TirModule* m, u32 fn) { return m->fn_first_block.get(fn); }
u32 tir_param_type(const TirModule* m, u32 index) { return m->param_types.get(index); }
u32 tir_param_value(const TirModule*, u32, u32 k) { return k; }
u32 tir_block_count(const TirModule* m, u32 fn) { return m->fn_block_count.get(fn); }
u32 tir_value_count(const TirModule* m, u32 fn) { return m->fn_value_count.get(fn); }

u32 tir_value_type(const TirModule* m, u32 fn, u32 value) {
    if (fn >= m->fn_name.len()) return kTirI64;
    if (!is_last_fn(m, fn) && value >= m->fn_value_count.get(fn)) return kTirI64;
    // The sum is taken in u64 so that a large value id cannot wrap round to another value's entry.
    u64 index = static_cast<u64>(m->fn_first_value_type.get(fn)) + value;
    if (index >= m->value_types.len()) return kTirI64;
    return m->value_types.get(index);
}

u32 tir_block_inst_count(const TirModule* m, u32 fn, u32 block) {
    u32 row = block_row(m, fn, block);
    if (row == kNoId) return 0;
    return id_of(m->block_inst_count.get(row) + apart(m, fn, block));
}

u32 tir_block_inst(const TirModule* m, u32 fn, u32 block, u32 k) {
    u32 row = block_row(m, fn, block);
    if (row == kNoId) return 0;
    u64 lead = apart(m, fn, block);
    // With 2 allocas kept apart, k = 1 reads entry_allocas and k = 3 reads entry 1 of the run.
    // This test must precede k - lead, which would wrap round for a smaller k. Past the end the
    // result is 0, also a valid instruction id, so callers limit k by tir_block_inst_count.
    if (k < lead) return m->entry_allocas.get(k);
    if (k - lead >= m->block_inst_count.get(row)) return 0;
    return m->inst_list.get(static_cast<u64>(m->block_inst_start.get(row)) + (k - lead));
}

u32 tir_inst_count(const TirModule* m) { return id_of(m->inst_op.len()); }
u32 tir_inst_op(const TirModule* m, u32 inst) { return m->inst_op.get(inst); }
u32 tir_inst_type(const TirModule* m, u32 inst) { return m->inst_type.get(inst); }
u32 tir_inst_result(const TirModule* m, u32 inst) { return m->inst_result.get(inst); }
u32 tir_inst_a(const TirModule* m, u32 inst) { return m->inst_a.get(inst); }
u32 tir_inst_b(const TirModule* m, u32 inst) { return m->inst_b.get(inst); }
u32 tir_inst_c(const TirModule* m, u32 inst) { return m->inst_c.get(inst); }
u64 tir_inst_imm(const TirModule* m, u32 inst) { return m->inst_imm.get(inst); }
u32 tir_inst_operand_start(const TirModule* m, u32 inst) { return m->inst_operand_start.get(inst); }
u32 tir_inst_operand_count(const TirModule* m, u32 inst) { return m->inst_operand_count.get(inst); }
u32 tir_operand(const TirModule* m, u32 index) { return m->operands.get(index); }

// A block the function does not have has row kNoId, past every column.
u32 tir_term_kind(const TirModule* m, u32 fn, u32 block) { return m->term_kind.get(block_row(m, fn, block)); }
u32 tir_term_a(const TirModule* m, u32 fn, u32 block) { return m->term_a.get(block_row(m, fn, block)); }
u32 tir_term_b(const TirModule* m, u32 fn, u32 block) { return m->term_b.get(block_row(m, fn, block)); }
u32 tir_term_c(const TirModule* m, u32 fn, u32 block) { return m->term_c.get(block_row(m, fn, block)); }
u32 tir_term_d(const TirModule* m, u32 fn, u32 block) { return m->term_d.get(block_row(m, fn, block)); }
u32 tir_term_type(const TirModule* m, u32 fn, u32 block) { return m->term_type.get(block_row(m, fn, block)); }
i64 tir_case_value(const TirModule* m, u32 index) { return m->case_values.get(index); }
u32 tir_case_target(const TirModule* m, u32 index) { return m->case_targets.get(index); }

}  // namespace tesk
