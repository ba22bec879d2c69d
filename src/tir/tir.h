// TirModule: the intermediate representation of a whole program.
//
// Every lowered function with its blocks, instructions, operand lists and
// switch tables lives in 32 parallel column vectors. Lowering appends through
// the builders, one function at a time; code generation reads through the
// readers. Nothing runs in between, so the rules kept here are the whole
// contract between the two sides:
//
//   - Function and instruction ids are module-wide and dense from 0. Block ids
//     are local to their function (block 0 is the entry, made with the
//     function); value ids are local too, parameters first (parameter k is
//     value k). A block's module-wide row is its function's first block plus
//     the local id.
//   - Functions are built one after another: blocks and values are only made
//     for the last function, so every function's rows are contiguous runs.
//   - Every alloca lies at the head of its function's entry block, in the
//     order of creation.
//   - A block's terminator is set at most once: the first one wins.
//   - Reading past the end of a column yields 0; a value whose type was never
//     written reads as i64.
//
// Operand fields per opcode and terminator are fixed by tir_tables.h.
#pragma once

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"
#include "tir/tir_tables.h"

namespace tesk {

class TirModule {
public:
    TirModule() = default;
    ~TirModule() = default;
    TirModule(const TirModule&) = delete;
    TirModule& operator=(const TirModule&) = delete;

    // The columns are written only by the builders below; other stages read
    // them through the tir_ readers. Lowering alone appends to param_types
    // directly (see tir_add_function).

    // Functions (indexed by function id).
    VecU32 fn_name;             //  1 SymbolId
    VecU32 fn_flags;            //  2 kTirFnInterrupt or 0
    VecU32 fn_ret_type;         //  3 TirType (void 12)
    VecU32 fn_first_param;      //  4 index into param_types
    VecU32 fn_param_count;      //  5
    VecU32 fn_first_block;      //  6 block row of block 0
    VecU32 fn_block_count;      //  7
    VecU32 fn_value_count;      //  8 parameters and results
    VecU32 fn_first_value_type; //  9 index into value_types
    VecU32 value_types;         // 10 one run per function
    VecU32 param_types;         // 11 one run per function
    // Blocks (indexed by module-wide block row).
    VecU32 block_inst_start;    // 12 into inst_list
    VecU32 block_inst_count;    // 13 terminator excluded
    VecU32 term_kind;           // 14 TermKind
    VecU32 term_a;              // 15
    VecU32 term_b;              // 16
    VecU32 term_c;              // 17
    VecU32 term_d;              // 18
    VecU32 term_type;           // 19 TirType of a switch value
    VecU32 inst_list;           // 20 instruction ids, one run per block
    // Instructions (indexed by instruction id).
    VecU32 inst_op;             // 21 TirOpcode
    VecU32 inst_type;           // 22 TirType
    VecU32 inst_result;         // 23 value id or 0xFFFFFFFF
    VecU32 inst_a;              // 24
    VecU32 inst_b;              // 25
    VecU32 inst_c;              // 26
    VecU64 inst_imm;            // 27
    VecU32 inst_operand_start;  // 28 into operands (alloca: 0)
    VecU32 inst_operand_count;  // 29 (alloca: alignment; asm: input pairs)
    VecU32 operands;            // 30 value ids and SymbolIds of runs
    // Switch cases (indexed by case index).
    VecI64 case_values;         // 31
    VecU32 case_targets;        // 32 function-local block ids

    // The allocas of the last function's entry block, kept apart from the
    // block's run while the function is built so that one more costs no
    // copy: entry_fn's block 0 reads as these, then its run. They join the
    // run when the next function begins.
    VecU32 entry_allocas;
    u32 entry_fn = kNoId;

    // Functions below this id have had their bodies released.
    u64 released_fns = 0;
};

// ---- lifecycle ----------------------------------------------------------------

// Empties the record (all 32 columns) and returns it.
TirModule* tir_module_new(TirModule* m);
// Releases the storage of all 32 columns.
void tir_module_free(TirModule* m);
// Drops the bodies (blocks, instructions, operands, cases and value types)
// of every function so far, keeping their storage for the functions still
// to come: a function given to code generation as soon as it is lowered
// leaves nothing behind but its signature. A released function reads as one
// without blocks or values.
void tir_release_bodies(TirModule* m);

// ---- builders (lowering) --------------------------------------------------------
//
// Calling order for one function: note tir_param_type_count as first_param,
// push the parameter types onto m->param_types, tir_add_function; then any
// number of blocks, instructions, allocas and terminators. Before an
// instruction with an operand run read tir_operand_count, push the entries and
// pass (start, count); before a switch read tir_case_count, add the cases and
// pass (first, count).

// Appends a function (flags 0, value count = param count, the parameter types
// copied from param_types[first_param ..] as values 0 .. n-1) together with its
// entry block 0, and returns its id.
u32 tir_add_function(TirModule* m, SymbolId name, u32 ret_type, u32 first_param, u32 param_count);
void tir_set_fn_flags(TirModule* m, u32 fn, u32 flags);
// Appends a block without terminator to the last function and returns its
// local id; kNoId when fn is not the last function.
u32 tir_add_block(TirModule* m, u32 fn);
// The next value id of the last function (untyped: reads as i64); kNoId when
// fn is not the last function.
u32 tir_new_value(TirModule* m, u32 fn);
void tir_set_value_type(TirModule* m, u32 fn, u32 value, u32 type);
// Appends an instruction row (in no block) and returns its id.
u32 tir_add_inst(TirModule* m, u32 op, u32 type, u32 result, u32 a, u32 b, u32 c, u64 imm,
                 u32 operand_start, u32 operand_count);
// Module-wide row of a local block; kNoId when the function has no such block.
u32 tir_global_block(const TirModule* m, u32 fn, u32 block);
// Appends an instruction id to a block's run (moving the run to the tail of
// the instruction list when it does not end there).
void tir_block_append(TirModule* m, u32 block_row, u32 inst);
// Makes a value of `type`, adds the instruction with it as result, appends it
// to the block and returns the value. kNoId, and nothing added, when fn is not
// the last function or has no such block.
u32 tir_emit(TirModule* m, u32 fn, u32 block, u32 op, u32 type, u32 a, u32 b, u32 c, u64 imm,
             u32 operand_start, u32 operand_count);
// The same without result (0xFFFFFFFF, no value made).
void tir_emit_void(TirModule* m, u32 fn, u32 block, u32 op, u32 type, u32 a, u32 b, u32 c,
                   u64 imm, u32 operand_start, u32 operand_count);
// A ptr value addressing a new stack slot of `size` bytes: an alloca (imm =
// size, operand count = align) placed after the allocas already at the head of
// block 0, whatever block lowering is in. kNoId when fn is not the last
// function.
u32 tir_add_alloca(TirModule* m, u32 fn, u64 size, u64 align);
// Sets a br, brcond or ret terminator (kind 1, 2 or 3) unless the block has one.
void tir_set_terminator(TirModule* m, u32 fn, u32 block, u32 kind, u32 a, u32 b, u32 c);
// Sets a switch terminator unless the block has one; the cases are
// case_values / case_targets [first_case, first_case + case_count).
void tir_set_switch(TirModule* m, u32 fn, u32 block, u32 value, u32 value_type,
                    u32 default_block, u32 first_case, u32 case_count);
bool tir_block_terminated(const TirModule* m, u32 fn, u32 block);
// Length of the operand list: the start of the next run.
u32 tir_operand_count(const TirModule* m);
void tir_push_operand(TirModule* m, u32 entry);
// Length of the case table: the first index of the next case run.
u32 tir_case_count(const TirModule* m);
void tir_add_case(TirModule* m, i64 value, u32 target_block);
// Length of the param-type column: first_param of the next function.
u32 tir_param_type_count(const TirModule* m);

// ---- readers (code generation, some lowering) ----------------------------------

u32 tir_function_count(const TirModule* m);
SymbolId tir_fn_name(const TirModule* m, u32 fn);
u32 tir_fn_flags(const TirModule* m, u32 fn);
u32 tir_fn_ret_type(const TirModule* m, u32 fn);
u32 tir_fn_param_count(const TirModule* m, u32 fn);
u32 tir_fn_first_param(const TirModule* m, u32 fn);
u32 tir_fn_first_block(const TirModule* m, u32 fn);
// Entry i of the param-type column.
u32 tir_param_type(const TirModule* m, u32 index);
// Value id of parameter k: always k.
u32 tir_param_value(const TirModule* m, u32 fn, u32 k);
u32 tir_block_count(const TirModule* m, u32 fn);
u32 tir_value_count(const TirModule* m, u32 fn);
// The value's TirType; i64 when never written.
u32 tir_value_type(const TirModule* m, u32 fn, u32 value);
u32 tir_block_inst_count(const TirModule* m, u32 fn, u32 block);
// Id of the block's k-th instruction; 0 when k is past the block's count.
u32 tir_block_inst(const TirModule* m, u32 fn, u32 block, u32 k);

u32 tir_inst_count(const TirModule* m);
u32 tir_inst_op(const TirModule* m, u32 inst);
u32 tir_inst_type(const TirModule* m, u32 inst);
u32 tir_inst_result(const TirModule* m, u32 inst);
u32 tir_inst_a(const TirModule* m, u32 inst);
u32 tir_inst_b(const TirModule* m, u32 inst);
u32 tir_inst_c(const TirModule* m, u32 inst);
u64 tir_inst_imm(const TirModule* m, u32 inst);
u32 tir_inst_operand_start(const TirModule* m, u32 inst);
u32 tir_inst_operand_count(const TirModule* m, u32 inst);
u32 tir_operand(const TirModule* m, u32 index);

// Terminator fields of a local block. A block that the function does not have
// reads as 0 in every field.
u32 tir_term_kind(const TirModule* m, u32 fn, u32 block);
u32 tir_term_a(const TirModule* m, u32 fn, u32 block);
u32 tir_term_b(const TirModule* m, u32 fn, u32 block);
u32 tir_term_c(const TirModule* m, u32 fn, u32 block);
u32 tir_term_d(const TirModule* m, u32 fn, u32 block);
u32 tir_term_type(const TirModule* m, u32 fn, u32 block);
i64 tir_case_value(const TirModule* m, u32 index);
u32 tir_case_target(const TirModule* m, u32 index);

// (tir_type_bits, tir_type_bytes, tir_type_is_float, tir_type_name: tir_tables.h.)

}  // namespace tesk
