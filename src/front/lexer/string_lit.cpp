// Text literals: "..." (Str), b"..." (Bytes), u"..." (Str16) and f"..."
// (format text, kept raw). The extent of a literal is found first; then its
// content is decoded into the string pool, which is cut back to where it
// was when the literal fails.
#include "front/lexer/lexer.h"

namespace tesk {
namespace {

constexpr u32 kEnd = 256;

int hex_value(u32 c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

void push_unit(ByteBuf* pool, u32 unit) {
    pool->push(static_cast<u8>(unit & 0xFF));
    pool->push(static_cast<u8>((unit >> 8) & 0xFF));
}

// One unit below 0x10000, else a surrogate pair.
void push_utf16(ByteBuf* pool, u32 cp) {
    if (cp < 0x10000) {
        push_unit(pool, cp);
        return;
    }
    push_unit(pool, 0xD800 + ((cp - 0x10000) >> 10));
    push_unit(pool, 0xDC00 + (cp & 0x3FF));
}

void push_utf8(ByteBuf* pool, u32 cp) {
    if (cp < 0x80) {
        pool->push(static_cast<u8>(cp));
    } else if (cp < 0x800) {
        pool->push(static_cast<u8>(0xC0 | (cp >> 6)));
        pool->push(static_cast<u8>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        pool->push(static_cast<u8>(0xE0 | (cp >> 12)));
        pool->push(static_cast<u8>(0x80 | ((cp >> 6) & 0x3F)));
        pool->push(static_cast<u8>(0x80 | (cp & 0x3F)));
    } else {
        pool->push(static_cast<u8>(0xF0 | (cp >> 18)));
        pool->push(static_cast<u8>(0x80 | ((cp >> 12) & 0x3F)));
        pool->push(static_cast<u8>(0x80 | ((cp >> 6) & 0x3F)));
        pool->push(static_cast<u8>(0x80 | (cp & 0x3F)));
    }
}

// A \u escape read from the source: "\uXXXX" or "\u{H...}".
enum class UEscape { Ok, NotFour, NotHex, TooLarge, NotTerminated };

struct UEscapeRead {
    UEscape status;
    u32 value;   // the code point or unit
    u64 bytes;   // source bytes of the whole escape, backslash included
    u32 chars;   // characters of the whole escape
};

// Reads the \u escape whose backslash is at `at`; the content ends at `end`.
UEscapeRead read_u_escape(std::string_view src, u64 at, u64 end) {
    auto byte = [&](u64 p) -> u32 { return p < end ? static_cast<u8>(src[p]) : kEnd; };
    u32 value = 0;
    if (byte(at + 2) != '{') {
        for (u64 i = 0; i < 4; ++i) {
            int h = hex_value(byte(at + 2 + i));
            if (h < 0) return {UEscape::NotFour, 0, 0, 0};
            value = value * 16 + static_cast<u32>(h);
        }
        return {UEscape::Ok, value, 6, 6};
    }
    u64 p = at + 3;
    u32 digits = 0;
    for (;;) {
        u32 c = byte(p);
        if (c == kEnd) return {UEscape::NotTerminated, 0, 0, 0};
        if (c == '}') {
            if (digits == 0) return {UEscape::NotTerminated, 0, 0, 0};
            break;
        }
        int h = hex_value(c);
        if (h < 0) return {UEscape::NotHex, 0, 0, 0};
        value = value * 16 + static_cast<u32>(h);
        if (value >= 0x110000) return {UEscape::TooLarge, 0, 0, 0};
        ++digits;
        ++p;
    }
    return {UEscape::Ok, value, p + 1 - at, ck_cast<u32>(ck_add(4, digits))};
}

}  // namespace

bool Lexer::try_string() {
    u32 c = peek(0);
    if (c == '"') {
        scan_string(StrFlavour::Str, 0);
        return true;
    }
    if (peek(1) != '"') return false;
    if (c == 'b')
        scan_string(StrFlavour::Bytes, 1);
    else if (c == 'u')
        scan_string(StrFlavour::Str16, 1);
    else if (c == 'f')
        scan_string(StrFlavour::Format, 1);
    else
        return false;
    return true;
}

void Lexer::scan_string(StrFlavour flavour, u64 prefix_len) {
    u32 line = line_, col = col_;
    u64 begin = pos_ + prefix_len + 1;
    u32 count = static_cast<u32>(prefix_len + 1);

    // The extent: an escaped character never closes the literal, and a line
    // feed or the end of the source leaves it unclosed.
    u64 p = begin;
    bool closed = false;
    for (;;) {
        u32 c = byte_at(p);
        if (c == kEnd || c == '\n') break;
        if (c == '"') {
            ++count;
            ++p;
            closed = true;
            break;
        }
        if (c == '\\') {
            ++count;
            ++p;
            u32 next = byte_at(p);
            if (next == kEnd || next == '\n') break;
        }
        p += char_len(p);
        ++count;
    }
    // Move to the end of the extent byte by byte: passing `count` whole
    // characters would also swallow a character after the literal when the
    // content begins with a stray continuation byte, which joins the quote.
    while (pos_ < p) advance();

    u64 start = pool_.len();
    bool ok = closed;
    if (!closed) {
        report_string_error(line, col, count, "string literal without a closing \"");
    } else {
        u64 end = p - 1;
        u64 raw = end - begin;
        // Decoding never yields more than twice the raw bytes (Str16), so one
        // reservation guarantees that no byte is dropped on the way.
        u64 room = flavour == StrFlavour::Str16 ? ck_mul(raw, 2) : raw;
        pool_.reserve(ck_add(start, room));
        if (pool_.cap() < ck_add(start, room)) {
            report_out_of_memory(line, col);
            ok = false;
        } else if (flavour == StrFlavour::Format) {
            pool_.append(src_.data() + begin, raw);
        } else {
            ok = decode_string(begin, end, flavour, line, col, static_cast<u32>(prefix_len + 1));
        }
    }
    if (ok && pool_.len() > pool_limit_) {
        // Offsets into the pool are u32: a literal that would end past the
        // limit is refused rather than wrapped.
        string_prefix();
        msg_append("the literal does not fit in the string pool (at most ");
        msg_append_u64(pool_limit_);
        msg_append(" bytes of literal text per module)");
        report(line, col, 1);
        ok = false;
    }
    if (!ok) pool_.set_len(start);

    u64 bytes = pool_.len() - start;
    u32 len = ck_cast<u32>(flavour == StrFlavour::Str16 ? bytes / 2 : bytes);
    u32 row = push_string(start, len, flavour);
    if (row == kNoId) report_out_of_memory(line, col);
    TokenKind kind = flavour == StrFlavour::Format ? TokenKind::FormatStr : TokenKind::Str;
    push_token(kind, line, col, count, 0, row);
}

bool Lexer::decode_string(u64 begin, u64 end, StrFlavour flavour, u32 line, u32 col, u32 offset) {
    // Set by the diagnostics after which decoding goes on; the literal still
    // fails at its end.
    bool failed = false;
    u64 at = begin;
    while (at < end) {
        u32 c = byte_at(at);
        if (c == '\\') {
            if (!decode_escape(&at, end, flavour, line, col, &offset, &failed)) return false;
            continue;
        }
        u64 n = char_len(at);
        switch (flavour) {
            case StrFlavour::Bytes:
                if (c < 0x80) {
                    pool_.push(static_cast<u8>(c));
                } else {
                    string_prefix();
                    msg_append("character '");
                    msg_append_char(at);
                    msg_append("' is not allowed in a Bytes literal, write the octets as \\xNN");
                    report_at(line, col, offset);
                    failed = true;
                }
                break;
            case StrFlavour::Str:
                pool_.append(src_.data() + at, n);
                break;
            default:
                push_utf16(&pool_, decode_code_point(at));
                break;
        }
        at += n;
        offset = ck_cast<u32>(ck_add(offset, 1));
    }
    return !failed;
}

// Decodes the escape whose backslash is at *at and moves past it, advancing
// the character offset. False ends the decoding as failed.
bool Lexer::decode_escape(u64* at, u64 end, StrFlavour flavour, u32 line, u32 col, u32* offset,
                          bool* failed) {
    u64 p = *at;
    if (p + 1 >= end) {
        report_string_error(line, col, *offset, "escape at the end of the literal");
        return false;
    }
    u32 value = 0;
    u32 chars = 2;
    switch (byte_at(p + 1)) {
        case 'n': value = 10; break;
        case 'r': value = 13; break;
        case 't': value = 9; break;
        case '0': value = 0; break;
        case '\\': value = 92; break;
        case '"': value = 34; break;
        case '\'': value = 39; break;
        case 'x': {
            int hi = p + 2 < end ? hex_value(byte_at(p + 2)) : -1;
            int lo = p + 3 < end ? hex_value(byte_at(p + 3)) : -1;
            if (hi < 0 || lo < 0) {
                report_string_error(line, col, *offset, "\\x expects exactly two hexadecimal digits");
                return false;
            }
            value = static_cast<u32>(hi * 16 + lo);
            chars = 4;
            if (flavour == StrFlavour::Str && value > 0x7F) {
                report_string_error(line, col, *offset,
                                    "\\xNN above 0x7F does not yield valid UTF-8, write \\u{...}");
                *failed = true;
            }
            break;
        }
        case 'u':
            return decode_u_escape(at, end, flavour, line, col, offset);
        default:
            string_prefix();
            msg_append("unknown escape '\\");
            msg_append_char(p + 1);
            msg_append("'");
            report_at(line, col, *offset);
            return false;
    }
    if (flavour == StrFlavour::Str16)
        push_unit(&pool_, value);
    else
        pool_.push(static_cast<u8>(value));
    *at = p + chars;
    *offset = ck_cast<u32>(ck_add(*offset, chars));
    return true;
}

bool Lexer::decode_u_escape(u64* at, u64 end, StrFlavour flavour, u32 line, u32 col, u32* offset) {
    UEscapeRead u = read_u_escape(src_, *at, end);
    switch (u.status) {
        case UEscape::Ok:
            break;
        case UEscape::NotFour:
            report_string_error(line, col, *offset, "\\u expects exactly four hexadecimal digits");
            return false;
        case UEscape::NotHex:
            report_string_error(line, col, *offset, "\\u{...} expects hexadecimal digits");
            return false;
        case UEscape::TooLarge:
            report_string_error(line, col, *offset, "code point above U+10FFFF is not representable");
            return false;
        case UEscape::NotTerminated:
            report_string_error(line, col, *offset, "\\u{...} is not terminated");
            return false;
    }
    u64 bytes = u.bytes;
    u32 chars = u.chars;
    if (flavour == StrFlavour::Bytes) {
        report_string_error(line, col, *offset, "\\u is not allowed in a Bytes literal (Bytes is not text)");
        return false;
    }
    if (flavour == StrFlavour::Str16) {
        push_utf16(&pool_, u.value);
    } else {
        // Str holds checked UTF-8: a surrogate is only accepted as the high
        // half of a pair written as two escapes.
        u32 cp = u.value;
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            UEscapeRead low{UEscape::NotFour, 0, 0, 0};
            u64 next = *at + bytes;
            if (cp <= 0xDBFF && next + 1 < end && byte_at(next) == '\\' && byte_at(next + 1) == 'u')
                low = read_u_escape(src_, next, end);
            if (low.status != UEscape::Ok || low.value < 0xDC00 || low.value > 0xDFFF) {
                string_prefix();
                msg_append("unpaired surrogate U+");
                msg_append_hex4(cp);
                msg_append(" in a Str literal; Str is checked UTF-8 \xE2\x80\x94 use u\"...\" (Str16)");
                report_at(line, col, *offset);
                return false;
            }
            cp = (cp - 0xD800) * 0x400 + 0x10000 + (low.value - 0xDC00);
            bytes += low.bytes;
            chars += low.chars;
        }
        push_utf8(&pool_, cp);
    }
    *at += bytes;
    *offset = ck_cast<u32>(ck_add(*offset, chars));
    return true;
}

}  // namespace tesk
