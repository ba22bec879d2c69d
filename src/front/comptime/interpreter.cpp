// The tree walker: statements, expressions, calls and operators of the
// compile-time subset. Every error goes through Comptime::error; the
// evaluation that reports it yields 0 and its statement yields ComptimeFlow::Return,
// which ends the block and the run.
#include <limits>
#include <vector>

#include "front/comptime/comptime.h"
#include "front/ast/ast.h"
#include "support/files.h"

namespace tesk {

namespace {

// The one i64 without a positive counterpart: negating it or dividing it by -1 does not fit, so
// eval_unary and apply_op test for it before they compute.
constexpr i64 kMinI64 = std::numeric_limits<i64>::min();

constexpr std::string_view kOverflow = "integer overflow";

}  // namespace

// The tree and the interner are kept as pointers, so both must outlive this object.
Comptime::Comptime(const AstStore* ast, Interner* interner, const u8* dir, u64 dir_len)
    : ast_(ast),
      interner_(interner),
      files_(dir, dir_len),
      emit_raw_name_(intern_or_die(interner, "emit_raw")),
      emit_number_name_(intern_or_die(interner, "emit_number")),
      file_size_name_(intern_or_die(interner, "file_size")),
      file_byte_name_(intern_or_die(interner, "file_byte")) {}

// An entry holds the function's row + 1, which leaves 0 free to mean that no function has the
// name. A function in row 0 is stored as 1, and call subtracts the 1 again.
void Comptime::index_functions() {
    // Symbol ids are dense, so a column indexed by id finds the first function
    // of each name without scanning the function table on every call.
    func_by_name_.clear();
    u64 funcs = ast_func_count(ast_);
    for (u64 i = 0; i < funcs; ++i) {
        u64 name = ast_func_name(ast_, i);
        // The test also bounds the padding loop below, which would otherwise grow the column up to
        // whatever id the tree holds.
        if (name >= interner_->intern_count()) continue;  // not a name of this compilation
        // Pads with 0 up to and including the name: at length 3 and name 5, three pushes make the
        // length 6 and row 5 can be set.
        while (func_by_name_.len() <= name) {
            if (!func_by_name_.push(0)) {
                error("out of memory");
                return;
            }
        }
        if (func_by_name_.get(name) == 0) func_by_name_.set(name, ck_cast<u32>(ck_add(i, 1)));
    }
}

// Runs the blocks in table order and stops after the first one that fails. Locals do not pass from
// one block to the next, but the step count does, since nothing here resets it.
void Comptime::run_all() {
    index_functions();
    // With a half-built index, calls to existing functions would be refused as unknown.
    if (failed()) return;
    u64 blocks = ast_comptime_block_count(ast_);
    for (u64 i = 0; i < blocks; ++i) {
        push_scope();
        // A return, or a break or continue outside a loop, ends only this block.
        exec_block(ast_comptime_block(ast_, i), 0);
        pop_scope();
        if (failed()) return;
    }
}

// Runs the comptime blocks and hands over what they produced: the output goes to `text`, and the
// path of each recorded file to `files`, ended by a zero byte. After an error it returns false and
// leaves both buffers as they were. A program without comptime blocks succeeds without an
// interpreter being built.
bool comptime_stage(const AstStore* ast, Interner* interner, std::string_view root_dir, ByteBuf* text,
                    ByteBuf* files) {
    if (ast_comptime_block_count(ast) == 0) return true;
    Comptime ct(ast, interner, reinterpret_cast<const u8*>(root_dir.data()), root_dir.size());
    comptime_run_all(&ct);
    if (comptime_error_count(&ct) != 0) return false;
    text->append(comptime_output(&ct)->view());
    // Directory and path are joined without a separator: "src/" and "a.txt" give "src/a.txt" and a
    // zero byte.
    for (u64 row = 0; row < ct.files()->count(); ++row) {
        files->append(root_dir);
        files->append(ct.files()->path(row));
        files->push(0);
    }
    return true;
}

// Only the first message is kept and written to standard error; later ones just raise the count.
// Errors that follow while the run unwinds therefore cannot hide the cause.
void Comptime::error(std::string_view message) {
    if (error_count_ == 0) {
        first_error_.append(message);
        ByteBuf line;
        line.append("comptime: ");
        line.append(message);
        line.push('\n');
        write_all(2, line.data(), line.len());
    }
    error_count_ = ck_add(error_count_, 1);
}

// Called for each statement, each further `else if` arm and each loop round, so even a loop with
// an empty body runs out of steps.
bool Comptime::step() {
    steps_ = ck_add(steps_, 1);
    // The step that reaches the limit still passes, the next one fails. The number in the message
    // is written out and has to change together with the constant.
    if (steps_ > kComptimeStepLimit) {
        error("more than 2000000 steps — endless loop?");
        return false;
    }
    return true;
}

// ---- locals -----------------------------------------------------------------

void Comptime::push_scope() {
    // Without its mark the scope would close an outer one; the error stops
    // the run before any local is read again.
    if (!scope_marks_.push(ck_cast<u32>(local_names_.len()))) error("out of memory");
}

// The mark is the number of locals at the time the scope opened. If 5 existed then and 7 exist
// now, both columns are cut back to 5.
void Comptime::pop_scope() {
    u64 mark = scope_marks_.pop();
    local_names_.truncate(mark);
    local_values_.truncate(mark);
}

// An existing local of the same name is not looked for: the new row hides it, because lookup
// searches from the end.
void Comptime::declare(SymbolId name, i64 value) {
    // Both columns grow together or not at all, so they stay parallel.
    if (!local_names_.push(name)) {
        error("out of memory");
        return;
    }
    if (!local_values_.push(value)) {
        local_names_.pop();
        error("out of memory");
    }
}

// Returns the row in local_values_, or -1. The newest local wins, so with x in rows 0 and 3 the
// result is 3. Counting one above the row lets the unsigned index stop at 0.
i64 Comptime::lookup(SymbolId name) const {
    for (u64 i = local_names_.len(); i > 0; --i) {
        if (local_names_.get(i - 1) == name) return static_cast<i64>(i - 1);
    }
    return -1;
}

// ---- statements ---------------------------------------------------------------

bool Comptime::enter_nested() {
    // eval and exec_block share this one counter, which bounds the native stack their recursion
    // uses. On false the counter has not been raised, so the caller must return without lowering
    // it.
    if (nesting_ >= kComptimeNestingLimit) {
        error("more than 10000 nested expressions and blocks");
        return false;
    }
    ++nesting_;
    return true;
}

// Raising and lowering the counter stay paired here, whichever way the body ends.
ComptimeFlow Comptime::exec_block(u32 block, u64 depth) {
    if (!enter_nested()) return ComptimeFlow::Return;
    ComptimeFlow flow = exec_block_body(block, depth);
    --nesting_;
    return flow;
}

// The statements of a block are `count` consecutive entries of the statement list, starting at
// `first`. Break and Continue end the block and go up unchanged to the enclosing loop.
ComptimeFlow Comptime::exec_block_body(u32 block, u64 depth) {
    push_scope();
    ComptimeFlow flow = ComptimeFlow::Normal;
    u32 first = ast_block_first(ast_, block);
    u32 count = ast_block_count(ast_, block);
    for (u32 i = 0; i < count; ++i) {
        flow = exec_stmt(ast_stmt_list_get(ast_, ck_cast<u32>(ck_add(first, i))), depth);
        // A nested empty block whose push_scope ran out of memory still comes back as Normal; this
        // turns it into Return.
        if (failed()) flow = ComptimeFlow::Return;
        if (flow != ComptimeFlow::Normal) break;
    }
    pop_scope();
    return flow;
}

// What the columns a to d hold depends on the kind: a `let` has its name in a and its value in c,
// an assignment its target in a and its value in b.
ComptimeFlow Comptime::exec_stmt(u32 stmt, u64 depth) {
    if (!step()) return ComptimeFlow::Return;
    switch (ast_stmt_kind(ast_, stmt)) {
    case stmt_kind::kLet:
    case stmt_kind::kVar: {
        // The value is computed before the name is declared, so `let x = x + 1` reads the outer x.
        i64 value = eval(ast_stmt_c(ast_, stmt), depth);
        if (failed()) return ComptimeFlow::Return;
        declare(ast_stmt_a(ast_, stmt), value);
        return failed() ? ComptimeFlow::Return : ComptimeFlow::Normal;
    }
    case stmt_kind::kAssign:
        return exec_assign(stmt, depth);
    case stmt_kind::kIf:
        return exec_if(stmt, depth);
    case stmt_kind::kWhile:
        return exec_while(stmt, depth);
    case stmt_kind::kReturn: {
        u32 value = ast_stmt_a(ast_, stmt);
        // The value waits in a member until call picks it up. In `return f(1) + 2` the return
        // inside f sets it first, then the sum overwrites it. A bare return gives 0.
        return_value_ = value == kNoId ? 0 : eval(value, depth);
        if (failed()) return_value_ = 0;
        return ComptimeFlow::Return;
    }
    case stmt_kind::kFor:
        return exec_for(stmt, depth);
    case stmt_kind::kBreak:
        return ComptimeFlow::Break;
    case stmt_kind::kContinue:
        return ComptimeFlow::Continue;
    case stmt_kind::kDefer:
    case stmt_kind::kErrdefer:
        error("'defer' and 'errdefer' are not allowed at compile time");
        return ComptimeFlow::Return;
    case stmt_kind::kExprStmt:
        // The value is dropped; the expression runs for the effects of its calls and for its
        // errors.
        eval(ast_stmt_a(ast_, stmt), depth);
        return failed() ? ComptimeFlow::Return : ComptimeFlow::Normal;
    case stmt_kind::kBlockStmt:
        return exec_block(ast_stmt_a(ast_, stmt), depth);
    case stmt_kind::kCompoundAssign:
    case stmt_kind::kIncDec:
        error("'+=' and '++' are not available in a comptime block yet");
        return ComptimeFlow::Return;
    default:
        error("this statement does not exist at compile time");
        return ComptimeFlow::Return;
    }
}

// The arms of an `else if` chain are tried in a loop; each arm is one step,
// as the statement it is.
ComptimeFlow Comptime::exec_if(u32 stmt, u64 depth) {
    // Going round the loop instead of recursing keeps a long chain from using up nesting levels.
    u32 arm = stmt;
    for (;;) {
        i64 cond = eval(ast_stmt_a(ast_, arm), depth);
        if (failed()) return ComptimeFlow::Return;
        if (cond != 0) return exec_block(ast_stmt_b(ast_, arm), depth);
        u32 next = ast_else_if(ast_, arm);
        if (next == kNoId) break;
        // exec_stmt has already counted the first arm, so only the arms after it are counted here.
        if (!step()) return ComptimeFlow::Return;
        arm = next;
    }
    // `arm` is now the last one of the chain, and its column c is the final `else`, or kNoId if
    // there is none.
    u32 other = ast_stmt_c(ast_, arm);
    return other == kNoId ? ComptimeFlow::Normal : exec_stmt(other, depth);
}

ComptimeFlow Comptime::exec_assign(u32 stmt, u64 depth) {
    u32 target = ast_stmt_a(ast_, stmt);
    // Column a is used as a symbol id below, which it is for a name node, so the kind has to be
    // checked first.
    if (ast_expr_kind(ast_, target) != expr_kind::kName) {
        error("only assignments to a local variable (no field, no index)");
        return ComptimeFlow::Return;
    }
    // The value comes before the lookup: in `y = 1 / 0` without a local y, the division is what
    // gets reported.
    i64 value = eval(ast_stmt_b(ast_, stmt), depth);
    if (failed()) return ComptimeFlow::Return;
    i64 slot = lookup(ast_expr_a(ast_, target));
    if (slot < 0) {
        error("is not a local variable");
        return ComptimeFlow::Return;
    }
    local_values_.set(static_cast<u64>(slot), value);
    return ComptimeFlow::Normal;
}

ComptimeFlow Comptime::exec_while(u32 stmt, u64 depth) {
    u32 cond = ast_stmt_a(ast_, stmt);
    u32 body = ast_stmt_b(ast_, stmt);
    for (;;) {
        // Counted before each test of the condition, the last one included: a loop of three rounds
        // takes four steps here, besides those of its body.
        if (!step()) return ComptimeFlow::Return;
        i64 c = eval(cond, depth);
        if (failed()) return ComptimeFlow::Return;
        if (c == 0) return ComptimeFlow::Normal;
        ComptimeFlow flow = exec_block(body, depth);
        // Continue needs no case of its own: the block has already ended, and like Normal it leads
        // to the next test.
        if (flow == ComptimeFlow::Return) return ComptimeFlow::Return;
        if (flow == ComptimeFlow::Break) return ComptimeFlow::Normal;
    }
}

ComptimeFlow Comptime::exec_for(u32 stmt, u64 depth) {
    SymbolId var = ast_stmt_a(ast_, stmt);
    // Both bounds are evaluated once, before the first round, so the body cannot move the end. The
    // end is excluded: 2 and 5 give 2, 3, 4, and a start at or above the end gives no round.
    i64 start = eval(ast_stmt_b(ast_, stmt), depth);
    if (failed()) return ComptimeFlow::Return;
    i64 end = eval(ast_stmt_c(ast_, stmt), depth);
    if (failed()) return ComptimeFlow::Return;
    u32 body = ast_stmt_d(ast_, stmt);
    // i < end <= i64 max, so i + 1 never overflows.
    for (i64 i = start; i < end; ++i) {
        if (!step()) return ComptimeFlow::Return;
        // The loop variable is declared afresh in each round. An assignment to it in the body
        // changes that local alone, not the counter i.
        push_scope();
        declare(var, i);
        ComptimeFlow flow = failed() ? ComptimeFlow::Return : exec_block(body, depth);
        pop_scope();
        if (flow == ComptimeFlow::Return) return ComptimeFlow::Return;
        if (flow == ComptimeFlow::Break) return ComptimeFlow::Normal;
    }
    return ComptimeFlow::Normal;
}

// ---- expressions -------------------------------------------------------------

i64 Comptime::eval(u32 expr, u64 depth) {
    // The 0 returned after an error looks like a real zero, so code that goes on to use a value
    // must ask failed() first.
    if (!enter_nested()) return 0;
    i64 value = eval_node(expr, depth);
    --nesting_;
    return value;
}

// Each value is an i64; a bool is 0 or 1, and conditions test for non-zero.
i64 Comptime::eval_node(u32 expr, u64 depth) {
    switch (ast_expr_kind(ast_, expr)) {
    case expr_kind::kInt:
        // A literal above i64 max reads as its two's-complement pattern.
        return static_cast<i64>(ast_expr_value(ast_, expr));
    case expr_kind::kBool:
        return ast_expr_a(ast_, expr) != 0 ? 1 : 0;
    case expr_kind::kName: {
        i64 slot = lookup(ast_expr_a(ast_, expr));
        if (slot < 0) {
            error("name is not known here");
            return 0;
        }
        return local_values_.get(static_cast<u64>(slot));
    }
    case expr_kind::kUnary:
        return eval_unary(expr, depth);
    case expr_kind::kBinary:
        return eval_binary(expr, depth);
    case expr_kind::kCast:
        return eval(ast_expr_a(ast_, expr), depth);
    case expr_kind::kCall:
        return eval_call(expr, depth);
    default:
        error("only literals, names, operators and calls are allowed here");
        return 0;
    }
}

i64 Comptime::eval_unary(u32 expr, u64 depth) {
    u32 operand = ast_expr_b(ast_, expr);
    i64 x = eval(operand, depth);
    if (failed()) return 0;
    switch (ast_expr_a(ast_, expr)) {
    case unary_op::kNeg:
        // `-9223372036854775808` is the i64 minimum written out: its literal
        // reads as the minimum already, and the negation is exact.
        if (x == kMinI64 && ast_expr_kind(ast_, operand) == expr_kind::kInt) return x;
        // Any other operand with this value overflows. In `-(-9223372036854775808)` the inner
        // negation gives the minimum, but the outer operand is a unary node and not a literal.
        if (x == kMinI64) {
            error(kOverflow);
            return 0;
        }
        return -x;
    case unary_op::kNot:
        return x == 0 ? 1 : 0;
    case unary_op::kBitNot:
        return ~x;
    default:  // address-of, dereference
        error("pointer operations do not exist at compile time");
        return 0;
    }
}

// A chain of binary nodes down the left operands is one nested
// expression: it is evaluated with an explicit stack from the innermost left
// operand out, `&&` and `||` skipping their right operands as they would.
i64 Comptime::eval_binary(u32 expr, u64 depth) {
    // For `a - b + c` the stack holds `+`, then `-`, and n ends at a. Read from the back, that
    // gives a - b first and then + c. However long the chain is, its left side takes no further
    // nesting levels.
    std::vector<u32> nodes;
    u32 n = expr;
    while (ast_expr_kind(ast_, n) == expr_kind::kBinary) {
        nodes.push_back(n);
        n = ast_expr_b(ast_, n);
    }
    i64 x = eval(n, depth);
    for (u64 i = nodes.size(); i > 0; --i) {
        // Catches an error of the innermost operand or of the operator before. After the last
        // operator no check is needed, as apply_op has already returned 0.
        if (failed()) return 0;
        u32 op = ast_expr_a(ast_, nodes[i - 1]);
        // Skipping settles this node only; the outer operators still run. In `0 && f() || 1`, f is
        // not called, x stays 0, and `||` then evaluates the 1.
        if (op == bin_op::kAndAnd && x == 0) continue;
        if (op == bin_op::kOrOr && x != 0) {
            // The result is 1 and not x itself: `5 || y` gives 1, as apply_op would.
            x = 1;
            continue;
        }
        i64 y = eval(ast_expr_c(ast_, nodes[i - 1]), depth);
        if (failed()) return 0;
        x = apply_op(op, x, y);
    }
    return x;
}

i64 Comptime::eval_call(u32 expr, u64 depth) {
    SymbolId callee = ast_expr_a(ast_, expr);
    u32 first = ast_expr_b(ast_, expr);
    u32 count = ast_expr_c(ast_, expr);
    // Builtins are asked for first, so they win over a program function of the same name. They
    // receive the argument expressions, whereas call receives finished values.
    if (is_builtin(callee)) return call_builtin(callee, first, count, depth);
    // Argument values wait on the shared stack; calls made while evaluating
    // them push above and pop back to where they started.
    u64 base = args_.len();
    // In `f(1, g(2))` the 1 goes to row 0, g puts its 2 in row 1 and cuts back to length 1, and
    // its result becomes row 1.
    for (u32 i = 0; i < count; ++i) {
        i64 v = eval(ast_list_get(ast_, ck_cast<u32>(ck_add(first, i))), depth);
        if (failed()) {
            args_.truncate(base);
            return 0;
        }
        if (!args_.push(v)) {
            args_.truncate(base);
            error("out of memory");
            return 0;
        }
    }
    // The values must stay on the stack until call returns, since it reads them from `base`. Only
    // function calls raise the depth; blocks and expressions pass it on.
    i64 result = call(callee, base, count, ck_add(depth, 1));
    args_.truncate(base);
    return result;
}

i64 Comptime::call(SymbolId name, u64 args_base, u64 arg_count, u64 depth) {
    if (depth >= kComptimeDepthLimit) {
        error("more than 64 nested calls");
        return 0;
    }
    u32 entry = func_by_name_.get(name);  // first row + 1, 0 for none
    if (entry == 0) {
        error("is not a function of this program");
        return 0;
    }
    u64 fn = entry - 1;
    u32 param_first = ast_func_params_first(ast_, fn);
    u32 params = ast_func_param_count(ast_, fn);
    // Checked before any parameter is bound: with too few arguments the loop below would read rows
    // that do not belong to this call.
    if (params != arg_count) {
        error("wrong argument count for this function");
        return 0;
    }
    // The parameters get their own scope, beneath the one exec_block opens for the body.
    push_scope();
    for (u32 i = 0; i < params && !failed(); ++i)
        declare(ast_param_name(ast_, ck_cast<u32>(ck_add(param_first, i))),
                args_.get(ck_add(args_base, i)));
    ComptimeFlow flow = failed() ? ComptimeFlow::Return : exec_block(ast_func_body(ast_, fn), depth);
    pop_scope();
    // A body that ends without a return gives 0. return_value_ may then still hold the result of
    // an earlier call and must not be read.
    if (failed() || flow != ComptimeFlow::Return) return 0;
    return return_value_;
}

// Leaving the switch by `break` means overflow and leads to the report at the end; every other way
// out returns directly.
i64 Comptime::apply_op(u32 op, i64 x, i64 y) {
    i64 r = 0;
    switch (op) {
    case bin_op::kAdd:
        if (__builtin_add_overflow(x, y, &r)) break;
        return r;
    case bin_op::kSub:
        if (__builtin_sub_overflow(x, y, &r)) break;
        return r;
    case bin_op::kMul:
        if (__builtin_mul_overflow(x, y, &r)) break;
        return r;
    case bin_op::kDiv:
        if (y == 0) {
            error("division by zero");
            return 0;
        }
        // The quotient would be 2^63, one above the largest i64.
        if (x == kMinI64 && y == -1) break;
        // Division truncates toward zero: -7 / 2 is -3, and -7 % 2 is -1.
        return x / y;
    case bin_op::kRem:
        if (y == 0) {
            error("remainder on division by zero");
            return 0;
        }
        // The remainder itself would be 0, but C++ leaves it undefined when the quotient does not
        // fit.
        if (x == kMinI64 && y == -1) break;
        return x % y;
    case bin_op::kBitAnd:
        return x & y;
    case bin_op::kBitOr:
        return x | y;
    case bin_op::kBitXor:
        return x ^ y;
    case bin_op::kShl:
    case bin_op::kShr: {
        // C++ leaves shifts by a negative count or by 64 and more undefined, so both directions
        // are checked here.
        if (y < 0 || y > 63) {
            error("shift amount outside 0..63");
            return 0;
        }
        if (op == bin_op::kShr) return x >> y;  // arithmetic: the sign is copied in
        // Bits shifted off the top are dropped, as at run time.
        return static_cast<i64>(static_cast<u64>(x) << y);
    }
    case bin_op::kEq:
        return x == y;
    case bin_op::kNe:
        return x != y;
    case bin_op::kLt:
        return x < y;
    case bin_op::kLe:
        return x <= y;
    case bin_op::kGt:
        return x > y;
    case bin_op::kGe:
        return x >= y;
    case bin_op::kAndAnd:
        // Logical, not bitwise: 4 && 2 gives 1, where 4 & 2 gives 0.
        return x != 0 && y != 0;
    case bin_op::kOrOr:
        return x != 0 || y != 0;
    case bin_op::kWrapAdd:
        // Unsigned arithmetic wraps by definition where signed overflow is undefined: the largest
        // i64 plus 1 becomes the smallest.
        return static_cast<i64>(static_cast<u64>(x) + static_cast<u64>(y));
    case bin_op::kWrapSub:
        return static_cast<i64>(static_cast<u64>(x) - static_cast<u64>(y));
    case bin_op::kWrapMul:
        return static_cast<i64>(static_cast<u64>(x) * static_cast<u64>(y));
    default:  // the saturating operators and anything unknown
        error("unknown operator");
        return 0;
    }
    error(kOverflow);
    return 0;
}

}  // namespace tesk
