// DiagStore: positioned error diagnostics waiting to be rendered.
//
// At most 40 diagnostics are kept; one with the same file, line, column,
// caret width (as passed) and message as a stored one is dropped.
#pragma once

#include <optional>
#include <string_view>

#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

inline constexpr u64 kDiagCap = 40;

class DiagStore {
public:
    DiagStore() = default;
    DiagStore(const DiagStore&) = delete;
    DiagStore& operator=(const DiagStore&) = delete;

    // Registers a file; the source is referenced, not copied, and must stay
    // alive and unchanged until the store is rendered.
    u32 add_file(std::string_view name, std::string_view source);
    // Forgets every file and diagnostic; the blocks are kept for reuse.
    void clear();

    u64 count() const { return file_.len(); }
    bool has_errors() const { return count() > 0; }
    bool full() const { return count() >= kDiagCap; }
    u64 file_count() const { return name_start_.len(); }
    // Appends the file's name, or "<unknown>" for an unregistered id.
    void file_name(u32 file, ByteBuf* out) const;

    void error(u32 file, u32 line, u32 col, u32 width, std::string_view msg) {
        add(file, line, col, width, msg, std::nullopt, std::nullopt);
    }
    void error_note(u32 file, u32 line, u32 col, u32 width, std::string_view msg,
                    std::string_view note) {
        add(file, line, col, width, msg, note, std::nullopt);
    }
    void error_help(u32 file, u32 line, u32 col, u32 width, std::string_view msg,
                    std::string_view help) {
        add(file, line, col, width, msg, std::nullopt, help);
    }
    void error_note_help(u32 file, u32 line, u32 col, u32 width, std::string_view msg,
                         std::string_view note, std::string_view help) {
        add(file, line, col, width, msg, note, help);
    }
    void add(u32 file, u32 line, u32 col, u32 width, std::string_view msg,
             std::optional<std::string_view> note, std::optional<std::string_view> help);

    // Per-diagnostic reads.
    u32 file(u64 i) const { return file_.get(i); }
    u32 line(u64 i) const { return line_.get(i); }
    u32 col(u64 i) const { return col_.get(i); }
    u32 width(u64 i) const { return width_.get(i); }
    std::string_view message(u64 i) const { return stored(msg_start_.get(i), msg_len_.get(i)); }
    std::string_view label(u64 i) const { return stored(label_start_.get(i), label_len_.get(i)); }
    std::optional<std::string_view> note(u64 i) const { return optional_text(note_start_, note_len_, i); }
    std::optional<std::string_view> help(u64 i) const { return optional_text(help_start_, help_len_, i); }
    // The registered source of a file; empty for an unregistered id.
    std::string_view source(u32 file) const;

private:
    // A text of the store's text buffer. Offsets recorded after an append
    // was dropped for lack of memory may lie past the end: they read as empty.
    std::string_view stored(u32 start, u32 len) const { return slice(text_, start, len); }
    static std::string_view slice(const ByteBuf& b, u32 start, u32 len) {
        std::string_view all = b.view();
        if (start > all.size()) return {};
        return all.substr(start, len);
    }
    std::optional<std::string_view> optional_text(const VecU32& start, const VecU32& len, u64 i) const {
        if (len.get(i) == kNoId) return std::nullopt;
        return stored(start.get(i), len.get(i));
    }
    u32 append_text(std::string_view s);

    ByteBuf names_;
    VecU32 name_start_;
    VecU32 name_len_;
    VecU64 src_ptr_;
    VecU64 src_len_;
    VecU32 file_;
    VecU32 line_;
    VecU32 col_;
    VecU32 width_;
    ByteBuf text_;
    VecU32 msg_start_, msg_len_;
    VecU32 label_start_, label_len_;
    VecU32 note_start_, note_len_;
    VecU32 help_start_, help_len_;
};

// ---- rendering ----------------------------------------------------------

// Every diagnostic in the order of addition, then "<n> errors found" when
// there is more than one.
void diag_render_all(const DiagStore* ds, ByteBuf* out);
void diag_render(const DiagStore* ds, ByteBuf* out, u64 i);
// (start << 32) | length of a line of a registered source, or 0.
u64 diag_find_line(const DiagStore* ds, u32 file, u32 line);
u64 decimal_digits(u64 v);
void buf_push_repeat(ByteBuf* out, u8 byte, u64 count);

}  // namespace tesk
