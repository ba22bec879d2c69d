// The interpreter of compile-time blocks.
//
// After every module is parsed, the driver runs the program's top-level
// `comptime { ... }` blocks once, in the order the parser recorded them. The
// interpreter walks the syntax tree directly: every value is an i64, locals
// form one stack for the whole run (a callee sees its callers' locals), and
// the only effects are the text emitted by `emit_raw`/`emit_number` and the
// files read by `file_size`/`file_byte`. The emitted text becomes the module
// "<comptime>".
//
// Work is bounded: 2000000 steps (statements and loop iterations) over the
// whole compilation, at most 63 active calls of program functions and at most
// 10000 expressions and blocks open at once. The
// first error of a compilation is written to standard error as one line
// "comptime: <message>"; it ends the run.
#pragma once

#include <string_view>

#include "front/comptime/file_cache.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class AstStore;

// Statements and loop iterations one compilation may execute.
inline constexpr u64 kComptimeStepLimit = 2000000;
// Call depth at which a call of a program function is refused.
inline constexpr u64 kComptimeDepthLimit = 64;
// Expressions and blocks the walker may have open at once (calls included).
inline constexpr u64 kComptimeNestingLimit = 10000;

// ComptimeFlow code of a statement: how execution goes on after it.
enum class ComptimeFlow : u32 { Normal = 0, Return = 1, Break = 2, Continue = 3 };

class Comptime {
public:
    // dir (dir_len bytes) is the root source path up to and including its last
    // "/", or empty; file paths are read below it. The store and the interner
    // must outlive the record; the interner receives the builtin names.
    Comptime(const AstStore* ast, Interner* interner, const u8* dir, u64 dir_len);
    ~Comptime() = default;
    Comptime(const Comptime&) = delete;
    Comptime& operator=(const Comptime&) = delete;

    // Runs every compile-time block in table order; stops after the first
    // block during which an error was reported.
    void run_all();

    u64 error_count() const { return error_count_; }
    // The emitted source text (borrowed).
    const ByteBuf* output() const { return &output_; }
    // The first error's message without the "comptime: " lead; empty when none.
    std::string_view first_error() const { return first_error_.view(); }
    u64 steps() const { return steps_; }
    // The file cache (read counts and contents, for tests).
    const ComptimeFiles* files() const { return &files_; }

private:
    void index_functions();
    void error(std::string_view message);
    bool failed() const { return error_count_ != 0; }
    bool step();

    void push_scope();
    void pop_scope();
    void declare(SymbolId name, i64 value);
    i64 lookup(SymbolId name) const;

    // Counts the recursion of the walker itself, so that a deeply nested
    // tree ends with an error instead of overflowing the compiler's stack.
    bool enter_nested();
    i64 eval(u32 expr, u64 depth);
    i64 eval_node(u32 expr, u64 depth);
    i64 eval_unary(u32 expr, u64 depth);
    i64 eval_binary(u32 expr, u64 depth);
    i64 eval_call(u32 expr, u64 depth);
    ComptimeFlow exec_stmt(u32 stmt, u64 depth);
    ComptimeFlow exec_if(u32 stmt, u64 depth);
    ComptimeFlow exec_assign(u32 stmt, u64 depth);
    ComptimeFlow exec_while(u32 stmt, u64 depth);
    ComptimeFlow exec_for(u32 stmt, u64 depth);
    ComptimeFlow exec_block(u32 block, u64 depth);
    ComptimeFlow exec_block_body(u32 block, u64 depth);
    i64 call(SymbolId name, u64 args_base, u64 arg_count, u64 depth);
    i64 apply_op(u32 op, i64 x, i64 y);

    // Builtins (file builtins.cpp). Each gets the call's argument list.
    bool is_builtin(SymbolId name) const;
    i64 call_builtin(SymbolId name, u32 first_arg, u32 arg_count, u64 depth);
    i64 emit_raw(u32 first_arg, u32 arg_count);
    i64 emit_number(u32 first_arg, u32 arg_count, u64 depth);
    i64 file_size(u32 first_arg, u32 arg_count);
    i64 file_byte(u32 first_arg, u32 arg_count, u64 depth);
    // Appends the bytes of a literal text argument to dst; false after
    // reporting "expected a string literal".
    bool literal_bytes(u32 expr, ByteBuf* dst);
    // Loads the path in scratch_[base, len) into the cache: row or -1.
    i64 load_file(u64 base);

    const AstStore* ast_;
    Interner* interner_;
    ByteBuf output_;
    u64 steps_ = 0;
    i64 return_value_ = 0;
    u64 error_count_ = 0;
    u64 nesting_ = 0;
    VecU32 local_names_;
    VecI64 local_values_;
    VecU32 scope_marks_;
    // By SymbolId: the first function row of that name + 1, 0 for none.
    VecU32 func_by_name_;
    // Argument values of the calls being set up, a stack shared by all calls.
    VecI64 args_;
    // Text arguments being converted, a stack: a nested builtin call made
    // while a path is held appends above it and truncates back.
    ByteBuf scratch_;
    ComptimeFiles files_;
    ByteBuf first_error_;
    SymbolId emit_raw_name_;
    SymbolId emit_number_name_;
    SymbolId file_size_name_;
    SymbolId file_byte_name_;
};

// The driver's interface.
inline void comptime_run_all(Comptime* ct) { ct->run_all(); }
inline u64 comptime_error_count(const Comptime* ct) { return ct->error_count(); }
inline const ByteBuf* comptime_output(const Comptime* ct) { return ct->output(); }
inline std::string_view comptime_first_error(const Comptime* ct) { return ct->first_error(); }

// The compile-time step of a compilation in one call: when the store holds
// compile-time blocks, runs them all with file paths below root_dir (the root
// source path up to and including its last "/", or empty) and appends the
// emitted text to *text, which the caller lexes and parses as "<comptime>"
// without permission for compile-time blocks, and appends the name of every
// file the blocks read (root_dir followed by the path, then a 0 byte) to
// *files. False after a compile-time error, whose line "comptime: <message>"
// is already on standard error.
bool comptime_stage(const AstStore* ast, Interner* interner, std::string_view root_dir, ByteBuf* text,
                    ByteBuf* files);

}  // namespace tesk
