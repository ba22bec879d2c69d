// The lexer: one source text becomes a table of tokens held as parallel
// columns, a pool of decoded text literals with its string table, and the
// lexer's own store of diagnostics.
//
// Use: construct, optionally share an interner with set_interner(), run()
// once, ask error_count(), then read tokens by index. Reads past the end
// yield 0. The source, the keyword text and a shared interner are
// referenced, not copied, and must outlive the lexer.
#pragma once

#include <string_view>

#include "front/lexer/keywords.h"
#include "front/lexer/token.h"
#include "support/bytebuf.h"
#include "support/diag.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

// Flavours of the string table.
enum class StrFlavour : u32 {
    Bytes = 0,   // b"...": octets
    Str = 1,     // "...": UTF-8
    Str16 = 2,   // u"...": UTF-16 little-endian, length in units
    Format = 3,  // f"...": the raw bytes between the quotes
};

// Token lines and columns and string pool offsets are u32: the largest
// source whose every line and column fits, and the largest pool.
inline constexpr u64 kMaxSourceBytes = 0xFFFFFFFEull;
inline constexpr u64 kMaxStringPoolBytes = 0xFFFFFFFFull;

class Lexer {
public:
    // Cursor at byte 0, line 1, column 1; the keyword text split into the
    // keyword table; the source registered in the lexer's DiagStore under
    // `file_name` (the name is copied).
    Lexer(std::string_view source, std::string_view keyword_text, std::string_view file_name);
    ~Lexer() = default;
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // Starts over on another source, as a new lexer would (with the same
    // keyword text and the interner in use): cursor, tokens, strings and
    // diagnostics are cleared, their blocks kept, so that one lexer serves
    // module after module without mapping its columns anew. Whatever was
    // read from the previous source is gone.
    void restart(std::string_view source, std::string_view file_name);

    // Identifiers are interned in `shared` from now on; call before run().
    void set_interner(Interner* shared) { shared_ = shared; }
    // The shared interner if one is set, else the lexer's own.
    Interner* interner() { return shared_ != nullptr ? shared_ : &own_; }
    const Interner* interner() const { return shared_ != nullptr ? shared_ : &own_; }

    // Tokenizes the whole source; the last token is always Eof.
    void run();
    // Releases the token columns once the parser is done with them; the
    // interner, the string table and the diagnostics stay.
    void release_tokens();

    // Diagnostics stored (0: tokenizing succeeded). Not the number of
    // errors: the store keeps at most 40 and drops exact repeats.
    u64 error_count() const { return diags_.count(); }
    const DiagStore* diagnostics() const { return &diags_; }
    u32 file_id() const { return file_id_; }
    // Appends the file name as registered in the DiagStore.
    void file_name(ByteBuf* out) const { diags_.file_name(file_id_, out); }

    // ---- token columns (index past the end: 0) ----
    u64 token_count() const { return kinds_.len(); }
    TokenKind token_kind(u64 i) const { return static_cast<TokenKind>(kinds_.get(i)); }
    u32 token_line(u64 i) const { return lines_.get(i); }
    u32 token_col(u64 i) const { return cols_.get(i); }
    u32 token_len(u64 i) const { return lens_.get(i); }
    // Int: the value; Float: binary64 bits; F32: binary32 bits.
    u64 token_value(u64 i) const { return values_.get(i); }
    // Ident: SymbolId; Str and FormatStr: string index; Float: binary32 bits.
    u32 token_sym(u64 i) const { return syms_.get(i); }

    // ---- symbols of the interner in use ----
    const u8* symbol_text(SymbolId id) const { return interner()->intern_ptr(id); }
    u64 symbol_len(SymbolId id) const { return interner()->intern_len(id); }
    std::string_view symbol(SymbolId id) const { return interner()->text(id); }

    // ---- string table (index past the end: 0 or empty) ----
    u64 string_count() const { return str_flavours_.len(); }
    StrFlavour string_flavour(u64 s) const { return static_cast<StrFlavour>(str_flavours_.get(s)); }
    // Bytes, or UTF-16 units for Str16.
    u32 string_len(u64 s) const { return str_lens_.get(s); }
    // Bytes the string occupies in the pool (twice the units for Str16).
    u64 string_byte_len(u64 s) const;
    // The byte at offset b of string s; 0 at or past its byte length.
    u8 string_byte(u64 s, u64 b) const;
    // The little-endian unit at index u of a Str16 string; 0 past its end.
    u16 string_unit(u64 s, u64 u) const;
    // All pool bytes of string s.
    std::string_view string_bytes(u64 s) const;

    // The keyword text as passed (the parser hands it to its sub-lexers).
    std::string_view keyword_text() const { return keyword_text_; }
    const WordTable* keywords() const { return &keywords_; }

    // Lowers the string pool limit below kMaxStringPoolBytes; a literal that
    // would end past the limit is refused with a diagnostic.
    void set_string_pool_limit(u64 limit) {
        if (limit < pool_limit_) pool_limit_ = limit;
    }

private:
    // Registers the source under file_name and refuses one that is too large.
    void start(std::string_view file_name);

    // Cursor (256 marks the end).
    u32 peek(u64 k) const;
    u32 byte_at(u64 p) const;
    void advance();
    void advance_char();
    u64 char_len(u64 p) const;
    // Appends one row to the six token columns, all or nothing.
    void push_token(TokenKind kind, u32 line, u32 col, u32 len, u64 value, u32 sym);
    // Appends one row to the three string columns; its index, or kNoId.
    u32 push_string(u64 start, u32 len, StrFlavour flavour);

    void skip_blanks_and_comments();
    void skip_block_comment();
    void scan_identifier();
    bool scan_operator();
    void scan_unknown_char();
    bool try_string();
    void scan_string(StrFlavour flavour, u64 prefix_len);
    bool decode_string(u64 begin, u64 end, StrFlavour flavour, u32 line, u32 col, u32 offset);
    bool decode_escape(u64* at, u64 end, StrFlavour flavour, u32 line, u32 col, u32* offset, bool* failed);
    bool decode_u_escape(u64* at, u64 end, StrFlavour flavour, u32 line, u32 col, u32* offset);
    void scan_number();
    void scan_float(u32 line, u32 col, u32 count);

    // Diagnostics, composed in the message and help buffers.
    void msg_clear() { msg_.clear(); }
    void msg_append(std::string_view s) { msg_.append(s); }
    void msg_append_u64(u64 v) { msg_.append_u64(v); }
    void msg_append_char(u64 pos);
    void msg_append_hex4(u32 v);
    void string_prefix();
    void report(u32 line, u32 col, u32 width);
    void report_help(u32 line, u32 col, u32 width);
    void report_at(u32 line, u32 col, u32 offset) { report(line, ck_cast<u32>(ck_add(col, offset)), 1); }
    void report_string_error(u32 line, u32 col, u32 offset, std::string_view text);
    void report_out_of_memory(u32 line, u32 col);
    bool char_hint(u32 code_point);
    u32 decode_code_point(u64 pos) const;

    std::string_view src_;
    u64 pos_ = 0;
    u32 line_ = 1;
    u32 col_ = 1;
    bool refused_ = false;

    VecU32 kinds_;
    VecU32 lines_;
    VecU32 cols_;
    VecU32 lens_;
    VecU64 values_;
    VecU32 syms_;

    Interner own_;
    Interner* shared_ = nullptr;

    ByteBuf pool_;
    VecU32 str_starts_;
    VecU32 str_lens_;
    VecU32 str_flavours_;
    u64 pool_limit_ = kMaxStringPoolBytes;

    WordTable keywords_;
    std::string_view keyword_text_;

    VecU8 digits_;
    ByteBuf number_text_;

    DiagStore diags_;
    u32 file_id_ = 0;
    ByteBuf msg_;
    ByteBuf help_;
};

}  // namespace tesk
