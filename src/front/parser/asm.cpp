// Inline assembly: `asm("template", in("r") e, out("r") place, out("r"),
// clobber("r"), ...)`.
//
// The template and the register names go into an inline-assembly record of
// the store; the expression becomes a call named "asm$" + the record's row
// whose arguments are the `in` expressions, then the `out` places, each in
// source order. Later stages find the record through that name.
#include "front/lexer/lexer.h"
#include "front/parser/parser_internal.h"
#include "front/parser/text.h"

namespace tesk {

namespace {

enum class AsmOperand { Input, Output, Clobber, Bad };

// Reads and consumes the operand keyword: `in`, `out` or `clobber`.
AsmOperand read_operand_kind(Parser* p) {
    AsmOperand kind = AsmOperand::Bad;
    if (parser_check(p, tok::kIn))
        kind = AsmOperand::Input;
    else if (parser_check_ident(p, 0, "out"))
        kind = AsmOperand::Output;
    else if (parser_check_ident(p, 0, "clobber"))
        kind = AsmOperand::Clobber;
    if (kind != AsmOperand::Bad) parser_advance(p);
    return kind;
}

// `( "reg" )`; kNoId (with the error counted) when it is malformed.
u32 read_register(Parser* p) {
    if (!parser_expect(p, tok::kLParen)) return kNoId;
    if (!parser_check(p, tok::kString)) {
        parser_error(p);
        return kNoId;
    }
    u32 reg = parse_string_symbol(p);
    if (!parser_expect(p, tok::kRParen)) return kNoId;
    return reg;
}

// The operands read so far; what the record and the call are built from.
struct AsmOperands {
    u32 value_reg = kNoId;
    VecU32 inputs, outputs, clobbers;
    VecU32 in_args, places;
};

// One operand after its `,`; false when it is malformed, which ends the list.
bool parse_operand(Parser* p, AsmOperands* ops) {
    AsmOperand kind = read_operand_kind(p);
    if (kind == AsmOperand::Bad) {
        parser_error(p);
        return false;
    }
    u32 reg = read_register(p);
    if (reg == kNoId) return false;
    switch (kind) {
        case AsmOperand::Input:
            ops->inputs.push(reg);
            ops->in_args.push(parse_expr_in_brackets(p));
            break;
        case AsmOperand::Output:
            if (parser_check(p, tok::kComma) || parser_check(p, tok::kRParen) || parser_at_end(p)) {
                // An `out` without a place is the value of the whole expression;
                // a second one is an error, and the last one written wins.
                if (ops->value_reg != kNoId) parser_error(p);
                ops->value_reg = reg;
            } else {
                ops->outputs.push(reg);
                ops->places.push(parse_expr_in_brackets(p));
            }
            break;
        case AsmOperand::Clobber:
            ops->clobbers.push(reg);
            break;
        case AsmOperand::Bad:
            break;
    }
    return true;
}

void append_all(VecU32* dst, const VecU32* src) {
    for (u64 i = 0; i < src->len(); ++i) dst->push(src->get(i));
}

}  // namespace

u32 parse_string_symbol(Parser* p) {
    std::string_view bytes = parser_lexer(p)->string_bytes(parser_peek_sym(p, 0));
    // The bytes live in the lexer's string pool, never in the interner's.
    u32 sym = parser_intern(p, bytes);
    parser_advance(p);
    return sym;
}

u32 parse_inline_asm(Parser* p) {
    parser_advance(p);  // `asm`
    parser_advance(p);  // `(`
    u32 templ = parse_string_symbol(p);
    AsmOperands ops;
    while (parser_accept(p, tok::kComma)) {
        if (parser_check(p, tok::kRParen) || parser_at_end(p)) break;
        u64 before = p->pos;
        bool ok = parse_operand(p, &ops);
        if (!ok) break;
        if (p->pos == before) parser_advance(p);
    }
    // A malformed operand still leaves a record, so that record rows stay
    // dense and the call names the record that holds what was read.
    parser_expect(p, tok::kRParen);
    VecU32 args;
    append_all(&args, &ops.in_args);
    append_all(&args, &ops.places);
    AstStore* s = parser_store(p);
    u32 rec = ast_add_asm(s, templ, ops.value_reg, &ops.inputs, &ops.outputs, &ops.clobbers);
    p->scratch.clear();
    p->scratch.append("asm$");
    p->scratch.append_u64(rec);
    u32 callee = parser_intern_scratch(p);
    u32 first = parser_list_from_vec(p, &args);
    return ast_add_expr(s, expr_kind::kCall, callee, first, ck_cast<u32>(args.len()), 0);
}

}  // namespace tesk
