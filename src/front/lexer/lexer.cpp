/*
 * Turns source text into six parallel token columns that end with an Eof token, reporting errors
 * without giving up on the rest of the text. After construction or restart, run skips blanks and
 * comments, then offers the next bytes to the string, number, identifier and operator scanners in
 * turn; what none of them takes is reported as unknown. The scanners share one cursor, so each
 * saves line and column before it consumes anything. Message text is gathered in msg_ and help_
 * and has to be complete before the report call that reads it.
 */
#include "front/lexer/lexer.h"

namespace tesk {
namespace {

// One above the largest byte value, so no source byte, not even zero, looks like the end. The
// character tests below all reject it, which stops the scanning loops there.
constexpr u32 kEnd = 256;

bool is_blank(u32 c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_digit(u32 c) { return c >= '0' && c <= '9'; }
bool is_letter(u32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ident_start(u32 c) { return c == '_' || is_letter(c); }
bool is_ident_char(u32 c) { return is_ident_start(c) || is_digit(c); }
bool is_continuation(u32 c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

Lexer::Lexer(std::string_view source, std::string_view keyword_text, std::string_view file_name)
    : src_(source), keyword_text_(keyword_text) {
    // restart does not repeat this: the keyword table stays the same for all sources of one lexer.
    keywords_.fill(keyword_text);
    start(file_name);
}

void Lexer::start(std::string_view file_name) {
    file_id_ = diags_.add_file(file_name, src_);
    // A longer source could not give every token a u32 line and column.
    if (src_.size() > kMaxSourceBytes) {
        // run then skips its loop, and the only token is Eof.
        refused_ = true;
        msg_clear();
        msg_append("source text is too large for the lexer (");
        msg_append_u64(src_.size());
        msg_append(" bytes, at most ");
        msg_append_u64(kMaxSourceBytes);
        msg_append(")");
        report(0, 0, 1);
    }
}

void Lexer::restart(std::string_view source, std::string_view file_name) {
    src_ = source;
    pos_ = 0;
    line_ = 1;
    col_ = 1;
    refused_ = false;
    kinds_.clear();
    lines_.clear();
    cols_.clear();
    lens_.clear();
    values_.clear();
    syms_.clear();
    pool_.clear();
    str_starts_.clear();
    str_lens_.clear();
    str_flavours_.clear();
    pool_limit_ = kMaxStringPoolBytes;
    digits_.clear();
    number_text_.clear();
    // Has to come before start, which registers the file in diags_ and may already report an
    // error.
    diags_.clear();
    msg_.clear();
    help_.clear();
    start(file_name);
}

// ---- cursor -----------------------------------------------------------------

u32 Lexer::byte_at(u64 p) const { return p < src_.size() ? static_cast<u8>(src_[p]) : kEnd; }

u32 Lexer::peek(u64 k) const {
    u64 p;
    // A sum that wrapped round would read bytes near the start of the source; it counts as the end
    // instead.
    if (__builtin_add_overflow(pos_, k, &p)) return kEnd;
    return byte_at(p);
}

void Lexer::advance() {
    if (pos_ >= src_.size()) return;
    u32 c = static_cast<u8>(src_[pos_]);
    ++pos_;
    // Columns count characters, not bytes: a two-byte UTF-8 character moves pos_ by 2 and col_ by
    // 1.
    if (is_continuation(c)) return;
    if (c == '\n') {
        line_ = ck_cast<u32>(ck_add(line_, 1));
        col_ = 1;
    } else {
        col_ = ck_cast<u32>(ck_add(col_, 1));
    }
}

void Lexer::advance_char() {
    advance();
    while (pos_ < src_.size() && is_continuation(byte_at(pos_))) advance();
}

u64 Lexer::char_len(u64 p) const {
    u64 n = 1;
    while (is_continuation(byte_at(p + n))) ++n;
    return n;
}

// The chain of pushes stops at the first failure, which can leave the earlier columns one row
// longer. Cutting all six back drops the token, and the error is reported at its place.
void Lexer::push_token(TokenKind kind, u32 line, u32 col, u32 len, u64 value, u32 sym) {
    u64 n = kinds_.len();
    bool ok = kinds_.push(static_cast<u32>(kind)) && lines_.push(line) && cols_.push(col) &&
              lens_.push(len) && values_.push(value) && syms_.push(sym);
    if (ok) return;
    // Keep the six columns of equal length.
    kinds_.truncate(n);
    lines_.truncate(n);
    cols_.truncate(n);
    lens_.truncate(n);
    values_.truncate(n);
    syms_.truncate(n);
    report_out_of_memory(line, col);
}

// Returns the row of the new string, or kNoId with the table unchanged when memory runs out. It
// reports nothing itself, so the caller has to.
u32 Lexer::push_string(u64 start, u32 len, StrFlavour flavour) {
    u64 n = str_starts_.len();
    bool ok = str_starts_.push(ck_cast<u32>(start)) && str_lens_.push(len) &&
              str_flavours_.push(static_cast<u32>(flavour));
    if (ok) return ck_cast<u32>(n);
    str_starts_.truncate(n);
    str_lens_.truncate(n);
    str_flavours_.truncate(n);
    return kNoId;
}

// ---- string table reads ---------------------------------------------------------

u64 Lexer::string_byte_len(u64 s) const {
    // The stored length counts units, and a Str16 unit takes two bytes: 3 units give 6.
    u64 n = str_lens_.get(s);
    return string_flavour(s) == StrFlavour::Str16 ? n * 2 : n;
}

u8 Lexer::string_byte(u64 s, u64 b) const {
    if (s >= string_count() || b >= string_byte_len(s)) return 0;
    return pool_.byte_at(str_starts_.get(s) + b);
}

u16 Lexer::string_unit(u64 s, u64 u) const {
    if (string_flavour(s) != StrFlavour::Str16 || u >= string_len(s)) return 0;
    // The low byte comes first in the pool: 0x41, 0x00 reads as 0x0041.
    return static_cast<u16>(string_byte(s, 2 * u) | (string_byte(s, 2 * u + 1) << 8));
}

std::string_view Lexer::string_bytes(u64 s) const {
    if (s >= string_count()) return {};
    // The view points into pool_, so it must not be kept across a restart.
    return pool_.view().substr(str_starts_.get(s), string_byte_len(s));
}

// ---- the scanning loop ----------------------------------------------------------

void Lexer::release_tokens() {
    // Frees the token columns alone; the string table and the diagnostics stay readable.
    kinds_.free();
    lines_.free();
    cols_.free();
    lens_.free();
    values_.free();
    syms_.free();
}

void Lexer::run() {
    while (!refused_) {
        skip_blanks_and_comments();
        u32 c = peek(0);
        if (c == kEnd) break;
        if (try_string()) continue;
        if (is_digit(c))
            scan_number();
        else if (is_ident_start(c))
            scan_identifier();
        else if (!scan_operator())
            scan_unknown_char();
    }
    // The Eof token has length 0 and stands where the cursor stopped.
    push_token(TokenKind::Eof, line_, col_, 0, 0, 0);
}

// Blanks and comments may alternate, hence the loop. A line comment stops before its newline,
// which the next round takes as a blank.
void Lexer::skip_blanks_and_comments() {
    for (;;) {
        u32 c = peek(0);
        if (is_blank(c)) {
            advance();
        } else if (c == '/' && peek(1) == '/') {
            while (peek(0) != '\n' && peek(0) != kEnd) advance();
        } else if (c == '/' && peek(1) == '*') {
            skip_block_comment();
        } else {
            return;
        }
    }
}

void Lexer::skip_block_comment() {
    // The opening position is saved because a comment that never closes is reported there, not at
    // the end of the source.
    u32 line = line_, col = col_;
    advance();
    advance();
    u64 depth = 1;
    while (depth > 0) {
        u32 c = peek(0);
        if (c == kEnd) {
            msg_clear();
            msg_append("block comment is not closed ('*/' missing)");
            report(line, col, 2);
            return;
        }
        if (c == '/' && peek(1) == '*') {
            advance();
            advance();
            ++depth;
        } else if (c == '*' && peek(1) == '/') {
            advance();
            advance();
            --depth;
        } else {
            advance();
        }
    }
}

void Lexer::scan_identifier() {
    u32 line = line_, col = col_;
    u64 start = pos_;
    while (is_ident_char(peek(0))) advance();
    std::string_view text = src_.substr(start, pos_ - start);
    u32 len = ck_cast<u32>(text.size());
    // Keywords are looked up first and are not interned; their tokens carry symbol 0.
    i64 word = keywords_.find(text);
    if (word >= 0) {
        push_token(keyword_kind(static_cast<u64>(word)), line, col, len, 0, 0);
        return;
    }
    i64 id = interner()->intern_bytes(text);
    if (id < 0) {
        report_out_of_memory(line, col);
        // The token is still pushed, with kNoSymbol, so the parser sees a name at this place.
        push_token(TokenKind::Ident, line, col, len, 0, kNoSymbol);
        return;
    }
    push_token(TokenKind::Ident, line, col, len, 0, static_cast<u32>(id));
}

bool Lexer::scan_operator() {
    TokenKind kind = TokenKind::Eof;
    u32 len = 0;
    // On no match nothing has been consumed, so run can hand the same byte to scan_unknown_char.
    if (!match_operator(peek(0), peek(1), peek(2), &kind, &len)) return false;
    u32 line = line_, col = col_;
    for (u32 i = 0; i < len; ++i) advance();
    push_token(kind, line, col, len, 0, 0);
    return true;
}

void Lexer::scan_unknown_char() {
    u32 line = line_, col = col_;
    msg_clear();
    msg_append("unknown character '");
    msg_append_char(pos_);
    msg_append("' in the source text");
    // char_hint fills help_ as a side effect, so it has to run before report_help reads it.
    if (char_hint(decode_code_point(pos_)))
        report_help(line, col, 1);
    else
        report(line, col, 1);
    // Moves past the whole character, so one of several bytes gives one error and not one for each
    // byte.
    advance_char();
}

// ---- diagnostics ------------------------------------------------------------------

void Lexer::msg_append_char(u64 pos) {
    if (pos >= src_.size()) return;
    // char_len stops at the end of the source.
    msg_.append(src_.data() + pos, char_len(pos));
}

namespace {
// Writes four digits, highest first: 0xA0 becomes "00A0". Bits above the low 16 are dropped.
void append_hex4(ByteBuf* out, u32 v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out->push(static_cast<u8>(kHex[(v >> shift) & 0xF]));
}
}  // namespace

void Lexer::msg_append_hex4(u32 v) { append_hex4(&msg_, v); }

void Lexer::string_prefix() {
    msg_clear();
    msg_append("in a string literal: ");
}

void Lexer::report(u32 line, u32 col, u32 width) {
    diags_.error(file_id_, line, col, width, msg_.view());
}

void Lexer::report_help(u32 line, u32 col, u32 width) {
    diags_.error_help(file_id_, line, col, width, msg_.view(), help_.view());
}

void Lexer::report_string_error(u32 line, u32 col, u32 offset, std::string_view text) {
    // Clears msg_, so it must come before the text is appended.
    string_prefix();
    msg_append(text);
    report_at(line, col, offset);
}

void Lexer::report_out_of_memory(u32 line, u32 col) {
    msg_clear();
    msg_append("out of memory while reading the source text");
    report(line, col, 1);
}

// The code point of the character at pos: the payload bits of its lead byte
// and of at most three continuation bytes.
u32 Lexer::decode_code_point(u64 pos) const {
    u32 c = byte_at(pos);
    if (c < 0x80) return c;
    // The bytes E2 80 99 give 2, then 0x80, then 0x2019. Malformed input is not rejected here; it
    // just yields some value.
    u32 v = c < 0xC0 ? c & 0x3F : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
    for (u64 i = 1; i <= 3 && is_continuation(byte_at(pos + i)); ++i) v = (v << 6) | (byte_at(pos + i) & 0x3F);
    return v;
}

// Returns whether help_ now holds a hint. Clearing it first keeps an earlier hint from showing up
// again.
bool Lexer::char_hint(u32 cp) {
    help_.clear();
    switch (cp) {
        case 0x27:
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x201B:
            help_.append("Tesk has no character literals -- write a text literal with '\"'");
            return true;
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0xAB:
        case 0xBB:
        case 0x60:
            help_.append("did you mean the quotation mark '\"'?");
            return true;
        case 0x2013:
        case 0x2014:
        case 0x2212:
            help_.append("did you mean the minus sign '-'?");
            return true;
        case 0xA0:
        case 0x2007:
        case 0x202F:
        case 0x3000:
            // The code point is spelled out because these blanks look like an ordinary one on
            // screen.
            help_.append("that is the blank U+");
            append_hex4(&help_, cp);
            help_.append(", not the blank U+0020");
            return true;
        case 0x40:
            help_.append("Tesk has no annotations with '@' -- an attribute is written '#[name]'");
            return true;
        default:
            return false;
    }
}

}  // namespace tesk
