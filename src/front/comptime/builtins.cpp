// The four builtins of compile-time code: emit_raw and emit_number append to
// the output; file_size and file_byte read files through the cache. They are
// recognised by name before any program function, receive their argument
// expressions unevaluated, and take text arguments only as literals.
#include "front/comptime/comptime.h"
#include "front/ast/ast.h"

namespace tesk {

bool Comptime::is_builtin(SymbolId name) const {
    return name == emit_raw_name_ || name == emit_number_name_ || name == file_size_name_ ||
           name == file_byte_name_;
}

i64 Comptime::call_builtin(SymbolId name, u32 first_arg, u32 arg_count, u64 depth) {
    if (name == emit_raw_name_) return emit_raw(first_arg, arg_count);
    if (name == emit_number_name_) return emit_number(first_arg, arg_count, depth);
    if (name == file_size_name_) return file_size(first_arg, arg_count);
    return file_byte(first_arg, arg_count, depth);
}

bool Comptime::literal_bytes(u32 expr, ByteBuf* dst) {
    // "abc", b"abc" and [97, 98, 99] are one and the same argument.
    if (ast_expr_kind(ast_, expr) == expr_kind::kText) expr = ast_expr_a(ast_, expr);
    if (ast_expr_kind(ast_, expr) != expr_kind::kArrayLit) {
        error("expected a string literal");
        return false;
    }
    u32 first = ast_expr_b(ast_, expr);
    u32 count = ast_expr_c(ast_, expr);
    for (u32 i = 0; i < count; ++i) {
        u32 element = ast_list_get(ast_, ck_cast<u32>(ck_add(first, i)));
        u64 value = ast_expr_value(ast_, element);
        if (ast_expr_kind(ast_, element) != expr_kind::kInt || value >= 256) {
            error("expected a string literal");
            return false;
        }
        dst->push(static_cast<u8>(value));
    }
    return true;
}

i64 Comptime::emit_raw(u32 first_arg, u32 arg_count) {
    if (arg_count != 1) {
        error("'emit_raw' expects exactly one argument");
        return 0;
    }
    literal_bytes(ast_list_get(ast_, first_arg), &output_);
    return 0;
}

i64 Comptime::emit_number(u32 first_arg, u32 arg_count, u64 depth) {
    if (arg_count != 1) {
        error("'emit_number' expects exactly one argument");
        return 0;
    }
    i64 value = eval(ast_list_get(ast_, first_arg), depth);
    if (failed()) return 0;
    output_.append_i64(value);
    return value;
}

i64 Comptime::load_file(u64 base) {
    const char* message = nullptr;
    i64 row = files_.load(scratch_.data() + base, scratch_.len() - base, &message);
    if (row < 0) error(message);
    return row;
}

i64 Comptime::file_size(u32 first_arg, u32 arg_count) {
    if (arg_count != 1) {
        error("'file_size' expects exactly one argument");
        return 0;
    }
    u64 base = scratch_.len();
    i64 result = 0;
    if (literal_bytes(ast_list_get(ast_, first_arg), &scratch_)) {
        i64 row = load_file(base);
        if (row >= 0) result = static_cast<i64>(files_.size(static_cast<u64>(row)));
    }
    scratch_.set_len(base);
    return result;
}

i64 Comptime::file_byte(u32 first_arg, u32 arg_count, u64 depth) {
    if (arg_count != 2) {
        error("'file_byte' expects path and index");
        return 0;
    }
    u64 base = scratch_.len();
    i64 result = 0;
    // The path is taken first; evaluating the index may run calls that use
    // the scratch stack above it.
    if (literal_bytes(ast_list_get(ast_, first_arg), &scratch_)) {
        i64 index = eval(ast_list_get(ast_, ck_cast<u32>(ck_add(first_arg, 1))), depth);
        if (!failed()) {
            i64 row = load_file(base);
            if (row >= 0) result = files_.byte_at(static_cast<u64>(row), index);
        }
    }
    scratch_.set_len(base);
    return result;
}

}  // namespace tesk
