#include "support/diag.h"

namespace tesk {

// Starts at 1 so that 0 counts as one digit; 120 goes through 12 to 1 and gives 3.
u64 decimal_digits(u64 v) {
    u64 n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

void buf_push_repeat(ByteBuf* out, u8 byte, u64 count) {
    for (u64 i = 0; i < count; ++i) out->push(byte);
}

u64 diag_find_line(const DiagStore* ds, u32 file, u32 line) {
    if (line == 0 || file >= ds->file_count()) return 0;
    std::string_view src = ds->source(file);
    u64 start = 0;
    for (u32 l = 1; l < line; ++l) {
        u64 nl = src.find('\n', start);
        if (nl == std::string_view::npos) return 0;
        start = nl + 1;
    }
    u64 end = src.find('\n', start);
    if (end == std::string_view::npos) end = src.size();
    // Drops the CR of a CRLF ending. The test end > start keeps an empty line from looking at the
    // byte before it.
    if (end > start && src[end - 1] == '\r') --end;
    return (start << 32) | (end - start);
}

void diag_render(const DiagStore* ds, ByteBuf* out, u64 i) {
    if (i >= ds->count()) return;
    u32 line = ds->line(i);
    out->append("error: ");
    out->append(ds->message(i));
    out->push('\n');
    if (line == 0) {
        out->append("  --> ");
        ds->file_name(ds->file(i), out);
        out->push('\n');
        if (auto note = ds->note(i)) {
            out->append("  note: ");
            out->append(*note);
            out->push('\n');
        }
        if (auto help = ds->help(i)) {
            out->append("  help: ");
            out->append(*help);
            out->push('\n');
        }
        return;
    }

    u64 gutter = decimal_digits(line) + 1;
    buf_push_repeat(out, ' ', gutter);
    out->append("--> ");
    ds->file_name(ds->file(i), out);
    out->push(':');
    out->append_u64(line);
    out->push(':');
    out->append_u64(ds->col(i));
    out->push('\n');
    buf_push_repeat(out, ' ', gutter);
    out->append(" |\n");

    u64 found = diag_find_line(ds, ds->file(i), line);
    // When the line was not found, found is 0 and this yields an empty text, so the frame is still
    // printed.
    std::string_view text = ds->source(ds->file(i)).substr(found >> 32, found & 0xFFFFFFFFu);
    out->push(' ');
    out->append_u64(line);
    out->append(" | ");
    for (char c : text) {
        if (c == '\t')
            out->append("    ");
        else
            out->push(static_cast<u8>(c));
    }
    out->push('\n');

    // The caret stands under the col-th character; a tab shows four wide.
    u64 col = ds->col(i), pad = 0, chars = 0;
    for (u64 j = 0; j < text.size() && chars + 1 < col; ++j) {
        u8 b = static_cast<u8>(text[j]);
        // UTF-8 continuation bytes are skipped, so a two-byte character counts once. With a
        // leading tab and col 2, pad becomes 4, matching the four spaces printed above. A col past
        // the end stops at the end of the text.
        if ((b & 0xC0) == 0x80) continue;
        pad += b == '\t' ? 4 : 1;
        ++chars;
    }
    buf_push_repeat(out, ' ', gutter);
    out->append(" | ");
    buf_push_repeat(out, ' ', pad);
    u32 width = ds->width(i);
    buf_push_repeat(out, '^', width == 0 ? 1 : width);
    out->push(' ');
    out->append(ds->label(i));
    out->push('\n');
    if (auto note = ds->note(i)) {
        buf_push_repeat(out, ' ', gutter);
        out->append(" = note: ");
        out->append(*note);
        out->push('\n');
    }
    if (auto help = ds->help(i)) {
        buf_push_repeat(out, ' ', gutter);
        out->append(" = help: ");
        out->append(*help);
        out->push('\n');
    }
}

void diag_render_all(const DiagStore* ds, ByteBuf* out) {
    for (u64 i = 0; i < ds->count(); ++i) diag_render(ds, out, i);
    // The total covers stored diagnostics only, not those the store refused.
    if (ds->count() > 1) {
        out->append_u64(ds->count());
        out->append(" errors found\n");
    }
}

}  // namespace tesk
