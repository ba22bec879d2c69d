/*
 * Writes a whole TirModule as readable text into a ByteBuf, resolving symbol names through an
 * Interner. tir_print_module sets up a Printer, which walks functions, then blocks, then the
 * instructions and terminator of each block. The small helpers write one token each, and the
 * opcode decides whether a field is printed as a value, a symbol, a type or a plain number. The
 * module is only read, and operand and case runs stop at the end of their columns.
 * tir_append_quoted escapes text and can also be called on its own.
 */
#include "tir/tir_print.h"

namespace tesk {
namespace {

class Printer {
public:
    Printer(const TirModule* m, const Interner* in, ByteBuf* out) : m_(m), in_(in), out_(out) {}

    // Functions appear in id order. One whose body was released still prints its signature,
    // followed by empty braces, since its block count is 0.
    void module() {
        text("; TIR v0\n");
        u32 n = tir_function_count(m_);
        for (u32 f = 0; f < n; ++f) function(f);
    }

private:
    void text(std::string_view s) { out_->append(s); }
    void num(u64 v) { out_->append_u64(v); }
    void value(u32 v) {
        out_->push('%');
        num(v);
    }
    void block(u32 b) {
        text("bb");
        num(b);
    }
    // "." and the type's name (nothing after the dot above 12).
    void suffix(u64 type) {
        out_->push('.');
        // The parameter is u64 because some callers pass a whole imm. A number above 32 bits
        // prints just the dot; cutting it down to its low half could name a type that is not
        // there.
        if (type <= 0xFFFFFFFFu) tir_type_name(out_, static_cast<u32>(type));
    }
    void name(u64 sym) {
        if (sym <= 0xFFFFFFFFu) text(in_->text(static_cast<SymbolId>(sym)));
    }
    void quoted(u64 sym) {
        std::string_view s;
        // A symbol number above 32 bits leaves s empty, so a pair of quotes is still printed and
        // the line keeps its form.
        if (sym <= 0xFFFFFFFFu) s = in_->text(static_cast<SymbolId>(sym));
        tir_append_quoted(out_, s);
    }
    // Entry `index` of the operand list; a run never reaches past the list's
    // end when printed, so a damaged count cannot make the dump endless.
    bool has_operand(u64 index) const { return index < m_->operands.len(); }
    // This has no test of its own; the loops ask has_operand first, so that missing entries are
    // not printed as 0.
    u32 operand(u64 index) const { return m_->operands.get(index); }

    void function(u32 f) {
        text("fn @");
        name(tir_fn_name(m_, f));
        text("(");
        u32 first = tir_fn_first_param(m_, f);
        u32 params = tir_fn_param_count(m_, f);
        for (u32 k = 0; k < params; ++k) {
            if (k > 0) text(", ");
            value(k);
            text(": ");
            // The type is found through the function's first_param, as param_types is shared by
            // the module; the u64 sum cannot wrap round.
            tir_type_name(out_, m_->param_types.get(static_cast<u64>(first) + k));
        }
        text(") -> ");
        tir_type_name(out_, tir_fn_ret_type(m_, f));
        text(" {\n");
        u32 blocks = tir_block_count(m_, f);
        for (u32 b = 0; b < blocks; ++b) {
            block(b);
            text(":\n");
            // The count and the ids come through the readers rather than the columns, so allocas
            // still kept apart for the last function are printed too.
            u32 count = tir_block_inst_count(m_, f, b);
            for (u32 k = 0; k < count; ++k) instruction(tir_block_inst(m_, f, b, k));
            terminator(f, b);
        }
        text("}\n");
    }

    // The operand run (start, count) as values joined by ", ".
    void value_run(u32 start, u32 count) {
        // With start 4, count 3 and an operand list of 6 entries, entries 4 and 5 are printed and
        // the loop stops before 6.
        for (u64 k = 0; k < count && has_operand(start + k); ++k) {
            if (k > 0) text(", ");
            value(operand(start + k));
        }
    }

    // `count` (register name, value) pairs from `start`, joined by ", ".
    void reg_pairs(u64 start, u64 count) {
        // The test looks at the second half of the pair, so a pair is printed whole or not at all.
        // With start 6, count 2 and a list of 9 entries, the pair at 6 and 7 is printed, and the
        // one at 8 is dropped because 9 is missing.
        for (u64 k = 0; k < count && has_operand(start + 2 * k + 1); ++k) {
            if (k > 0) text(", ");
            name(operand(start + 2 * k));
            text(" ");
            value(operand(start + 2 * k + 1));
        }
    }

    void asm_parts(u32 i) {
        u64 imm = tir_inst_imm(m_, i);
        // imm packs two counts, clobbers in the low half and memory outputs in the high half. The
        // operand run holds the input pairs, then the memory output pairs, then single clobber
        // names. With start 10, 2 inputs, 1 memory output and 1 clobber, these lie at 10 to 13, 14
        // to 15 and 16, though the outputs are printed before the inputs.
        u64 clobbers = imm & 0xFFFFFFFFu;
        u64 mem_outs = imm >> 32;
        u64 start = tir_inst_operand_start(m_, i);
        u64 inputs = tir_inst_operand_count(m_, i);
        u32 out_reg = tir_inst_b(m_, i);
        if (out_reg != kNoId) {
            text(" out=");
            name(out_reg);
        }
        if (mem_outs != 0) {
            text(" out=[");
            reg_pairs(start + 2 * inputs, mem_outs);
            text("]");
        }
        if (inputs != 0) {
            text(" in=[");
            reg_pairs(start, inputs);
            text("]");
        }
        if (clobbers != 0) {
            text(" clobber=[");
            u64 first = start + 2 * inputs + 2 * mem_outs;
            for (u64 k = 0; k < clobbers && has_operand(first + k); ++k) {
                if (k > 0) text(", ");
                name(operand(first + k));
            }
            text("]");
        }
    }

    void instruction(u32 i) {
        u32 op = tir_inst_op(m_, i);
        u32 type = tir_inst_type(m_, i);
        u32 a = tir_inst_a(m_, i);
        u32 b = tir_inst_b(m_, i);
        u32 c = tir_inst_c(m_, i);
        u64 imm = tir_inst_imm(m_, i);
        u32 start = tir_inst_operand_start(m_, i);
        u32 count = tir_inst_operand_count(m_, i);
        text("  ");
        u32 result = tir_inst_result(m_, i);
        if (result != kNoId) {
            value(result);
            text(" = ");
        }
        auto ab = [&] {
            value(a);
            text(", ");
            value(b);
        };
        auto abc = [&] {
            ab();
            text(", ");
            value(c);
        };
        switch (op) {
            case kOpConst:
                text("const");
                suffix(type);
                text(" ");
                // The same 64 bits read differently by type: all bits set prints as -1 for a
                // signed type and as 18446744073709551615 otherwise.
                if (tir_type_is_signed(type)) {
                    out_->append_i64(static_cast<i64>(imm));
                } else {
                    num(imm);
                }
                break;
            case kOpBinop:
                // Here c is an operator code, not a value id, so only a and b are printed as
                // operands.
                text(tir_bin_code_text(c));
                suffix(type);
                text(" ");
                ab();
                break;
            case kOpCmp:
                text("cmp.");
                text(tir_cmp_code_text(c));
                // The suffix comes from the type number in imm; the instruction's own type, which
                // is that of the result, is not shown.
                suffix(imm);
                text(" ");
                ab();
                break;
            case kOpUnary:
                text(c == kUnaryNeg ? "neg" : "not");
                suffix(type);
                text(" ");
                value(a);
                break;
            case kOpCast:
                text("cast");
                // c holds a type number as well, and it is printed before the result type.
                suffix(c);
                suffix(type);
                text(" ");
                value(a);
                break;
            case kOpAlloca:
                text("alloca.ptr size=");
                num(imm);
                text(" align=");
                num(count);
                break;
            case kOpLoad:
                text("load");
                suffix(type);
                text(" ");
                value(a);
                break;
            case kOpStore:
                text("store");
                suffix(type);
                text(" ");
                // b goes before a here, the reverse of ab(); mmio_store below keeps the same
                // order.
                value(b);
                text(", ");
                value(a);
                break;
            case kOpPtrAdd:
                text("ptradd.ptr ");
                ab();
                break;
            case kOpCall:
                text("call");
                suffix(type);
                text(" @");
                // For a direct call a is a symbol, while calli prints a as the value that is
                // called.
                name(a);
                text("(");
                value_run(start, count);
                text(")");
                break;
            case kOpSyscall:
                text("syscall");
                suffix(type);
                text(" ");
                value_run(start, count);
                break;
            case kOpGcState:
                text("gc_state.ptr");
                if (imm == 1) text(" regs=1");
                break;
            case kOpSelect:
                text("select");
                suffix(type);
                text(" ");
                abc();
                break;
            case kOpSecureZero:
                text("secure_zero ");
                ab();
                break;
            case kOpAtomAdd:
                text("atomadd");
                suffix(type);
                text(" ");
                ab();
                break;
            case kOpCallI:
                text("calli");
                suffix(type);
                text(" ");
                value(a);
                text("(");
                value_run(start, count);
                text(")");
                break;
            case kOpVtab:
                text("vtab.ptr @");
                name(a);
                text(".");
                name(b);
                break;
            case kOpSpawn:
                text("spawn");
                suffix(type);
                text(" ");
                abc();
                break;
            case kOpThreadSelf:
                text("threadself");
                suffix(type);
                break;
            case kOpAtomCas:
                text("atomcas");
                suffix(type);
                text(" ");
                abc();
                break;
            case kOpWrapSat:
                text(tir_bin_code_text(c));
                text(imm == kWrapSatSat ? "_sat" : "_wrap");
                suffix(type);
                text(" ");
                ab();
                break;
            case kOpCheckedArith:
                text("checked_");
                text(tir_bin_code_text(c));
                suffix(type);
                text(" ");
                ab();
                text(" ");
                quoted(imm);
                break;
            case kOpCheckedDivRem:
                text("checked_");
                text(tir_bin_code_text(c));
                suffix(type);
                text(" ");
                ab();
                text(" ");
                // Two symbols share imm: 0x0000000900000004 prints the text of symbol 4 first and
                // then that of symbol 9. Passing imm unmasked would print empty quotes for the
                // first.
                quoted(imm & 0xFFFFFFFFu);
                text(" ");
                quoted(imm >> 32);
                break;
            case kOpCheckedCast:
                text("checked_cast");
                suffix(c);
                suffix(type);
                text(" ");
                value(a);
                text(" ");
                quoted(imm);
                break;
            case kOpCheckedIdx:
                text("checked_idx");
                suffix(type);
                text(" ");
                value(a);
                text(", len=");
                // c is a plain number in this opcode, so it has no percent sign.
                num(c);
                text(" ");
                quoted(imm);
                break;
            case kOpGlobalAddr:
                text("globaladdr.ptr @");
                name(a);
                break;
            case kOpTextAddr:
                text("textaddr.ptr ");
                quoted(a);
                break;
            case kOpAsm:
                text("asm");
                suffix(type);
                text(" ");
                quoted(a);
                asm_parts(i);
                break;
            case kOpMmioLoad:
                text("mmio_load");
                suffix(type);
                text(" ");
                value(a);
                break;
            case kOpMmioStore:
                text("mmio_store");
                suffix(type);
                text(" ");
                value(b);
                text(", ");
                value(a);
                break;
            case kOpFnRef:
                text("fnref.ptr @");
                name(a);
                break;
            case kOpCopyMem:
            default:
                // copymem, and every opcode outside the table in its form.
                text("copymem ");
                ab();
                text(", size=");
                num(imm);
                break;
        }
        text("\n");
    }

    void terminator(u32 f, u32 b) {
        // Every branch uses a, but its meaning depends on the kind: a target block for br, the
        // tested value for brcond and switch, and an optional value for ret.
        u32 a = tir_term_a(m_, f, b);
        text("  ");
        switch (tir_term_kind(m_, f, b)) {
            case kTermBr:
                text("br ");
                block(a);
                break;
            case kTermBrCond:
                text("brcond ");
                value(a);
                text(", ");
                block(tir_term_b(m_, f, b));
                text(", ");
                block(tir_term_c(m_, f, b));
                break;
            case kTermSwitch: {
                text("switch.");
                tir_type_name(out_, tir_term_type(m_, f, b));
                text(" ");
                value(a);
                text(" [");
                // The cases are a run of the module's case table, with its start in c and its
                // length in d. Two cases print as [5 => bb2, 7 => bb3] default bb1, where the last
                // block comes from b.
                u64 first = tir_term_c(m_, f, b);
                u64 count = tir_term_d(m_, f, b);
                // Cases past the end of the table are not printed.
                for (u64 k = 0; k < count && first + k < m_->case_values.len(); ++k) {
                    if (k > 0) text(", ");
                    out_->append_i64(tir_case_value(m_, static_cast<u32>(first + k)));
                    text(" => ");
                    block(tir_case_target(m_, static_cast<u32>(first + k)));
                }
                text("] default ");
                block(tir_term_b(m_, f, b));
                break;
            }
            default:
                // ret, and a block left without terminator.
                text("ret");
                // tir_add_block fills a with kNoId, so a block that never got a terminator prints
                // a bare ret and looks just like a return without a value.
                if (a != kNoId) {
                    text(" ");
                    value(a);
                }
                break;
        }
        text("\n");
    }

    const TirModule* m_;
    const Interner* in_;
    ByteBuf* out_;
};

}  // namespace

void tir_append_quoted(ByteBuf* out, std::string_view s) {
    out->push('"');
    // One pass over the input means an added backslash is never escaped again: a"b becomes "a\"b".
    // Bytes outside the four cases go through unchanged, other control characters included.
    for (char ch : s) {
        switch (ch) {
            case '\\':
                out->append("\\\\");
                break;
            case '"':
                out->append("\\\"");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\t':
                out->append("\\t");
                break;
            default:
                out->push(static_cast<u8>(ch));
                break;
        }
    }
    out->push('"');
}

void tir_print_module(const TirModule* m, const Interner* in, ByteBuf* out) {
    // The printer borrows all three pointers for this call only, and the text goes behind whatever
    // out already holds.
    Printer p(m, in, out);
    p.module();
}

}  // namespace tesk
