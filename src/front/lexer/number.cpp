// Number literals: integers in bases 2, 10 and 16, f32 literals (suffix 'f')
// and floating-point literals with fraction and exponent.
#include "front/lexer/decimal.h"
#include "front/lexer/lexer.h"

namespace tesk {
namespace {

constexpr u64 kMaxU64 = ~0ull;

bool is_digit(u32 c) { return c >= '0' && c <= '9'; }
bool is_letter(u32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ident_char(u32 c) { return c == '_' || is_letter(c) || is_digit(c); }
// A sign alone is enough, so 1e+ goes to scan_float, which reports the missing digits. An
// underscore is not: in 1e_5 the 'e' counts as an invalid digit.
bool is_exp_start(u32 c) { return is_digit(c) || c == '+' || c == '-'; }

int hex_value(u32 c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

}  // namespace

// Takes the whole run of digits, letters and underscores before judging it, so 12abc becomes one
// token with one diagnostic. A malformed literal still gets its token, with value 0.
void Lexer::scan_number() {
    u32 line = line_, col = col_;
    u32 count = 0;
    u32 base = 10;
    u32 c1 = peek(1);
    if (peek(0) == '0' && (c1 == 'x' || c1 == 'X' || c1 == 'b' || c1 == 'B')) {
        base = (c1 == 'x' || c1 == 'X') ? 16 : 2;
        advance();
        advance();
        count = 2;
    }

    digits_.clear();
    bool invalid = false;
    u32 bad_line = 0, bad_col = 0;
    u64 bad_pos = 0;
    while (pos_ < src_.size()) {
        u32 c = peek(0);
        if (c == '_') {
            advance();
            ++count;
            continue;
        }
        if (!is_digit(c) && !is_letter(c)) break;
        // Must come before hex_value, which would take 'e' as 14 and mark it invalid in base 10.
        // In base 16 it stays a digit, so 0x1e5 is an integer.
        if (base == 10 && (c == 'e' || c == 'E') && is_exp_start(peek(1))) break;
        // The suffix counts only where the word ends: 2f is an F32, while in 2fa the 'f' is an
        // invalid digit. Base 16 keeps 'f' as the digit 15.
        if (base == 10 && c == 'f' && !is_ident_char(peek(1)) && !invalid && digits_.len() > 0) {
            advance();
            ++count;
            u32 bits = decimal_to_f32_bits(&digits_, 0, &number_text_);
            push_token(TokenKind::F32, line, col, count, bits, 0);
            return;
        }
        int v = hex_value(c);
        if (v >= 0 && static_cast<u32>(v) < base) {
            if (!digits_.push(static_cast<u8>(v))) report_out_of_memory(line, col);
        } else if (!invalid) {
            // Only the first bad character is kept for the message; the scan goes on so that the
            // rest of the word does not become a new token.
            invalid = true;
            bad_line = line_;
            bad_col = col_;
            bad_pos = pos_;
        }
        advance();
        ++count;
    }

    if (base == 10 && !invalid && digits_.len() > 0) {
        u32 c = peek(0);
        // The dot needs a digit behind it. In 1.x the literal ends as the Int 1 and the dot is
        // left for the next token.
        bool fraction = c == '.' && is_digit(peek(1));
        bool exponent = (c == 'e' || c == 'E') && is_exp_start(peek(1));
        if (fraction || exponent) {
            scan_float(line, col, count);
            return;
        }
    }

    u32 len = count == 0 ? 1 : count;
    if (invalid) {
        msg_clear();
        msg_append("invalid character '");
        msg_append_char(bad_pos);
        msg_append("' in an integer literal to base ");
        msg_append_u64(base);
        report(bad_line, bad_col, 1);
        push_token(TokenKind::Int, line, col, len, 0, 0);
        return;
    }
    if (digits_.len() == 0) {
        msg_clear();
        msg_append("integer literal without digits (base ");
        msg_append_u64(base);
        msg_append(")");
        report(line, col, len);
        push_token(TokenKind::Int, line, col, len, 0, 0);
        return;
    }
    u64 value = 0;
    for (u64 i = 0; i < digits_.len(); ++i) {
        u32 d = digits_.get(i);
        // Tests value * base + d > kMaxU64 without computing it, as that could wrap. In base 10
        // with value 1844674407370955161, d = 5 gives a quotient equal to value and passes, while
        // d = 6 gives one less and is refused.
        if ((kMaxU64 - d) / base < value) {
            msg_clear();
            msg_append("integer literal is too large (more than 64 bit)");
            report(line, col, len);
            push_token(TokenKind::Int, line, col, len, 0, 0);
            return;
        }
        value = value * base + d;
    }
    push_token(TokenKind::Int, line, col, len, value, 0);
}

// Relies on digits_ still holding the integer digits from scan_number, and on count covering the
// characters already passed.
void Lexer::scan_float(u32 line, u32 col, u32 count) {
    u64 fraction_digits = 0;
    if (peek(0) == '.') {
        advance();
        ++count;
        while (pos_ < src_.size()) {
            u32 c = peek(0);
            if (c == '_') {
                advance();
                ++count;
            } else if (is_digit(c)) {
                u32 d = c - '0';
                if (!digits_.push(static_cast<u8>(d))) report_out_of_memory(line, col);
                // Fraction digits join the integer digits, and their number is taken off the
                // exponent: 1.25e3 becomes the digits 125 with exponent 3 - 2 = 1, which is 1250.
                ++fraction_digits;
                advance();
                ++count;
            } else {
                break;
            }
        }
    }

    u64 exp = 0;
    bool minus = false;
    if (peek(0) == 'e' || peek(0) == 'E') {
        advance();
        ++count;
        if (peek(0) == '+' || peek(0) == '-') {
            minus = peek(0) == '-';
            advance();
            ++count;
        }
        bool any = false;
        while (pos_ < src_.size()) {
            u32 c = peek(0);
            if (c == '_') {
                advance();
                ++count;
            } else if (is_digit(c)) {
                // The exponent stops growing at 100000: far beyond every
                // finite non-zero value, and the work stays bounded.
                if (exp < 100000) exp = exp * 10 + (c - '0');
                any = true;
                advance();
                ++count;
            } else {
                break;
            }
        }
        // Reached by 1e+ and also by 1.5e, because after a fraction the 'e' is taken whatever
        // follows. The flag is needed since a valid e0 leaves exp at 0 too.
        if (!any) {
            u32 len = count == 0 ? 1 : count;
            msg_clear();
            msg_append("floating point literal: the digits of the exponent are missing after 'e'");
            report(line, col, len);
            push_token(TokenKind::Float, line, col, len, 0, 0);
            return;
        }
    }

    // A literal is at most the source long, so these fit in i64.
    i64 e = ck_add_i64(minus ? -static_cast<i64>(exp) : static_cast<i64>(exp),
                       -ck_cast<i64>(fraction_digits));
    u64 bits64 = decimal_to_f64_bits(&digits_, e, &number_text_);
    // Converted from the decimal digits again, not narrowed from bits64, because rounding twice
    // can give a different result.
    u32 bits32 = decimal_to_f32_bits(&digits_, e, &number_text_);

    if (peek(0) == 'f' && !is_ident_char(peek(1))) {
        advance();
        ++count;
        push_token(TokenKind::F32, line, col, count, bits32, 0);
        return;
    }
    push_token(TokenKind::Float, line, col, count == 0 ? 1 : count, bits64, bits32);
}

}  // namespace tesk
