/*
 * Collects diagnostics in parallel columns, where one index selects a file or a diagnostic in each
 * of its columns. Names and message texts are copied into two shared buffers and found again by
 * start and length, while sources are kept as address and size only. Files are registered first,
 * and the id returned is what add and the readers take.
 */
#include "support/diag.h"

namespace tesk {

u32 DiagStore::add_file(std::string_view name, std::string_view source) {
    u32 id = ck_cast<u32>(name_start_.len());
    name_start_.push(ck_cast<u32>(names_.len()));
    names_.append(name);
    name_len_.push(ck_cast<u32>(name.size()));
    src_ptr_.push(reinterpret_cast<u64>(source.data()));
    src_len_.push(source.size());
    return id;
}

// File ids and text offsets start again from 0, so ids handed out earlier must not be used
// afterwards.
void DiagStore::clear() {
    names_.clear();
    name_start_.clear();
    name_len_.clear();
    src_ptr_.clear();
    src_len_.clear();
    file_.clear();
    line_.clear();
    col_.clear();
    width_.clear();
    text_.clear();
    msg_start_.clear();
    msg_len_.clear();
    label_start_.clear();
    label_len_.clear();
    note_start_.clear();
    note_len_.clear();
    help_start_.clear();
    help_len_.clear();
}

void DiagStore::file_name(u32 file, ByteBuf* out) const {
    if (file >= file_count()) {
        out->append("<unknown>");
        return;
    }
    out->append(slice(names_, name_start_.get(file), name_len_.get(file)));
}

std::string_view DiagStore::source(u32 file) const {
    if (file >= file_count()) return {};
    return {reinterpret_cast<const char*>(src_ptr_.get(file)), static_cast<size_t>(src_len_.get(file))};
}

// The start is taken before the append, when the buffer's end is where the new text will begin.
u32 DiagStore::append_text(std::string_view s) {
    u32 start = ck_cast<u32>(text_.len());
    text_.append(s);
    return start;
}

void DiagStore::add(u32 file, u32 line, u32 col, u32 width, std::string_view msg,
                    std::optional<std::string_view> note, std::optional<std::string_view> help) {
    // A full store takes nothing more, repeat or not: no need to look.
    if (full()) return;
    // Note and help take no part in the comparison.
    for (u64 i = 0; i < count(); ++i) {
        if (file_.get(i) == file && line_.get(i) == line && col_.get(i) == col &&
            width_.get(i) == width && message(i) == msg)
            return;
    }
    file_.push(file);
    line_.push(line);
    col_.push(col);
    width_.push(width == 0 ? 1 : width);
    msg_start_.push(append_text(msg));
    msg_len_.push(ck_cast<u32>(msg.size()));
    label_start_.push(append_text("here"));
    label_len_.push(4);
    note_start_.push(append_text(note.value_or(std::string_view{})));
    // An absent note still gets a start and a length, which keeps the columns in step. The length
    // kNoId marks it as absent, whereas 0 is a note that is present but empty.
    note_len_.push(note ? ck_cast<u32>(note->size()) : kNoId);
    help_start_.push(append_text(help.value_or(std::string_view{})));
    help_len_.push(help ? ck_cast<u32>(help->size()) : kNoId);
}

}  // namespace tesk
