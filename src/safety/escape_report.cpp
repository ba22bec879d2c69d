// Findings of the escape analysis: their order, texts and rendering.
#include <algorithm>
#include <string_view>
#include <vector>

#include "safety/escape_internal.h"
#include "support/diag.h"
#include "support/display_name.h"
#include "support/files.h"

namespace tesk {
namespace {

// order[i] is the old row that moves to row i: the column 7, 8, 9 with the order 2, 0, 1 becomes
// 9, 7, 8. The copy is needed because rows are overwritten before they are read.
template <typename T>
void permute(Vec<T>* col, const std::vector<u64>& order) {
    std::vector<T> old(order.size());
    for (u64 i = 0; i < order.size(); ++i) old[i] = col->get(i);
    for (u64 i = 0; i < order.size(); ++i) col->set(i, old[order[i]]);
}

// Moves a whole row, so it must name every column that push_finding fills; a column left out would
// keep the data of the row overwritten.
void copy_finding(EscapeCheck* c, u64 to, u64 from) {
    c->f_pos.set(to, c->f_pos.get(from));
    c->f_local.set(to, c->f_local.get(from));
    c->f_decl_pos.set(to, c->f_decl_pos.get(from));
    c->f_addr_pos.set(to, c->f_addr_pos.get(from));
    c->f_fn.set(to, c->f_fn.get(from));
    c->f_fn_end.set(to, c->f_fn_end.get(from));
    c->f_kind.set(to, c->f_kind.get(from));
    c->f_name.set(to, c->f_name.get(from));
    c->f_arg.set(to, c->f_arg.get(from));
    c->f_owner.set(to, c->f_owner.get(from));
}

void truncate_findings(EscapeCheck* c, u64 n) {
    c->f_pos.truncate(n);
    c->f_local.truncate(n);
    c->f_decl_pos.truncate(n);
    c->f_addr_pos.truncate(n);
    c->f_fn.truncate(n);
    c->f_fn_end.truncate(n);
    c->f_kind.truncate(n);
    c->f_name.truncate(n);
    c->f_owner.truncate(n);
    c->f_arg.truncate(n);
}

// The fields compared are the position and those that make up the message, so equal findings would
// print the same error twice. Where the address was taken is not compared: if only that differs,
// the note of the first one is shown.
bool same_finding(const EscapeCheck* c, u64 i, u64 j) {
    return c->f_pos.get(i) == c->f_pos.get(j) && c->f_local.get(i) == c->f_local.get(j) &&
           c->f_kind.get(i) == c->f_kind.get(j) && c->f_name.get(i) == c->f_name.get(j) &&
           c->f_arg.get(i) == c->f_arg.get(j);
}

void append_sym(const EscapeCheck* c, ByteBuf* out, SymbolId name) { out->append(esc_text(c, name)); }

// The diagnostic file of each AST file index met so far, with its source.
struct EmitFiles {
    std::vector<u32> ast_index;
    std::vector<u32> diag_id;
    std::vector<ByteBuf> sources;
};

// Reads a file once, however many findings lie in it, and returns the same id from then on. The
// three vectors of EmitFiles grow together, one entry per file.
u32 diag_file_for(const EscapeCheck* c, DiagStore* ds, EmitFiles* files, u32 index) {
    for (size_t k = 0; k < files->ast_index.size(); ++k) {
        if (files->ast_index[k] == index) return files->diag_id[k];
    }
    const AstStore* ast = esc_ast(c);
    // Stays empty when the index is beyond the files of the AST; the finding is then shown without
    // a file name.
    std::string_view name;
    if (index < ast_file_count(ast))
        name = {reinterpret_cast<const char*>(ast_file_name(ast, index)), ast_file_name_len(ast, index)};
    ByteBuf path;
    path.append(name);
    ByteBuf content;
    // A file that cannot be read again (standard input, generated modules,
    // a file removed since) is shown without its text.
    if (!read_file(path.c_str(), &content)) content.free();
    files->sources.push_back(std::move(content));
    u32 id = ds->add_file(name, files->sources.back().view());
    files->ast_index.push_back(index);
    files->diag_id.push_back(id);
    return id;
}

// Puts every column of the findings into `order`.
void permute_findings(EscapeCheck* c, const std::vector<u64>& order) {
    // All columns take the same order, which keeps the fields of one finding in one row.
    permute(&c->f_pos, order);
    permute(&c->f_local, order);
    permute(&c->f_decl_pos, order);
    permute(&c->f_addr_pos, order);
    permute(&c->f_fn, order);
    permute(&c->f_fn_end, order);
    permute(&c->f_kind, order);
    permute(&c->f_name, order);
    permute(&c->f_arg, order);
    permute(&c->f_owner, order);
}

}  // namespace

u64 escape_finding_count(const EscapeCheck* c) { return c->f_pos.len(); }

// Stable by position (file, line, column as one u64), so findings at one
// position keep the order in which they were found; then every run of equal
// neighbours keeps its first row. Loops nested in loops can make very many
// findings, so the order is made in n log n and the run removal in one pass.
void escape_drop_findings_of(EscapeCheck* c, u32 fn) {
    // Compacts in place and keeps the order of the rest. kept never passes i, so no row is
    // overwritten before it was read: owners 3, 5, 3, 7 without function 3 become 5, 7.
    u64 n = c->f_pos.len();
    u64 kept = 0;
    for (u64 i = 0; i < n; ++i) {
        if (c->f_owner.get(i) == fn) continue;
        if (kept != i) copy_finding(c, kept, i);
        kept += 1;
    }
    truncate_findings(c, kept);
}

// The sort is stable, so findings of one function stay in the order its analysis made them.
void escape_order_findings_by_function(EscapeCheck* c) {
    u64 n = c->f_pos.len();
    std::vector<u64> order(n);
    for (u64 i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [c](u64 a, u64 b) { return c->f_owner.get(a) < c->f_owner.get(b); });
    permute_findings(c, order);
}

void escape_sort_findings(EscapeCheck* c) {
    u64 n = c->f_pos.len();
    std::vector<u64> order(n);
    for (u64 i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [c](u64 a, u64 b) { return c->f_pos.get(a) < c->f_pos.get(b); });
    permute_findings(c, order);
    // The truncation below keeps kept + 1 rows, at least one, so an empty list has to leave here.
    if (n == 0) return;
    // kept is the index of the last row retained, not a count. Each row is compared with that one
    // alone: A, A, B, A becomes A, B, A.
    u64 kept = 0;
    for (u64 i = 1; i < n; ++i) {
        if (same_finding(c, kept, i)) continue;
        kept += 1;
        if (kept != i) copy_finding(c, kept, i);
    }
    truncate_findings(c, kept + 1);
}

// Used for functions and parameters, whose names go through append_display_name; append_sym writes
// the names of locals as they are interned.
void escape_display_name(const EscapeCheck* c, ByteBuf* out, SymbolId name) {
    append_display_name(out, esc_text(c, name));
}

void escape_append_line_col(ByteBuf* out, u64 pos) {
    out->append_u64(ast_pos_line(pos));
    out->push(':');
    out->append_u64(ast_pos_col(pos));
}

// Appends to out without clearing it. For a callee 'keep' and its second argument the text is: the
// address of the local 'x' escapes into 'keep', which keeps its argument 2.
void escape_message(const EscapeCheck* c, ByteBuf* out, u64 i) {
    out->append("the address of the local '");
    append_sym(c, out, c->f_local.get(i));
    out->append("' escapes ");
    switch (c->f_kind.get(i)) {
        case kEscapeReturn:
            out->append("through the return value");
            break;
        case kEscapeParamStore:
            out->append("through the pointer '");
            escape_display_name(c, out, c->f_name.get(i));
            out->push('\'');
            break;
        case kEscapeOutside:
            out->append("through a pointer that does not point into this frame");
            break;
        case kEscapeCallee:
            out->append("into '");
            escape_display_name(c, out, c->f_name.get(i));
            out->append("', which keeps its argument ");
            out->append_u64(c->f_arg.get(i));
            break;
        // Takes in kEscapeThread, which has no case of its own; a new kind without a case would be
        // reported as a thread as well.
        default:
            out->append("into a new thread");
            break;
    }
}

// Gives the three places a reader needs to follow the error: where the address was taken, where
// the local is declared and where its frame ends. The last is the closing brace of the function,
// saved as cur_end when the finding was made.
void escape_note(const EscapeCheck* c, ByteBuf* out, u64 i) {
    SymbolId local = c->f_local.get(i), fn = c->f_fn.get(i);
    out->append("'&");
    append_sym(c, out, local);
    out->append("' at ");
    escape_append_line_col(out, c->f_addr_pos.get(i));
    out->append(" points into the frame of '");
    escape_display_name(c, out, fn);
    out->append("'; '");
    append_sym(c, out, local);
    out->append("' is declared at ");
    escape_append_line_col(out, c->f_decl_pos.get(i));
    out->append(" and dies at ");
    escape_append_line_col(out, c->f_fn_end.get(i));
    out->append(", where '");
    escape_display_name(c, out, fn);
    out->append("' returns");
}

// The advice depends on the route of the escape. Each branch ends in "; " because the sentence
// about the attribute is always appended after it.
void escape_help(const EscapeCheck* c, ByteBuf* out, u64 i) {
    SymbolId fn = c->f_fn.get(i);
    switch (c->f_kind.get(i)) {
        case kEscapeReturn:
            out->append("return the VALUE, or let the caller own the storage and pass a pointer in ('fn ");
            escape_display_name(c, out, fn);
            out->append("(out: *mut T)'); ");
            break;
        case kEscapeParamStore:
        case kEscapeOutside:
            out->append("copy the value instead of its address, or put it on the GC heap with 'gc'; ");
            break;
        case kEscapeCallee:
            out->append("give '");
            escape_display_name(c, out, c->f_name.get(i));
            out->append("' storage that outlives this frame -- the GC heap, or the caller's frame; ");
            break;
        default:
            out->append("the thread outlives this frame: hand it storage from the GC heap; ");
            break;
    }
    escape_help_allow(c, out, fn);
}

void escape_help_allow(const EscapeCheck* c, ByteBuf* out, SymbolId fn) {
    out->append("'#[allow_escape]' on '");
    escape_display_name(c, out, fn);
    out->append("' switches this check off");
}

// Expects findings that are already sorted, and reports them in row order. They are collected in
// one store and rendered together at the end, while files still holds the sources.
void escape_render(const EscapeCheck* c, ByteBuf* out) {
    DiagStore ds;
    EmitFiles files;
    ByteBuf msg, note, help;
    for (u64 i = 0; i < escape_finding_count(c); ++i) {
        u64 pos = c->f_pos.get(i);
        u32 file = diag_file_for(c, &ds, &files, ast_pos_file(pos));
        // The three text functions only append, so without clearing, each finding would repeat the
        // texts of those before it.
        msg.clear();
        note.clear();
        help.clear();
        escape_message(c, &msg, i);
        escape_note(c, &note, i);
        escape_help(c, &help, i);
        ds.error_note_help(file, ast_pos_line(pos), ast_pos_col(pos), 1, msg.view(), note.view(), help.view());
    }
    diag_render_all(&ds, out);
}

// The text is completed in memory first and then handed to descriptor 2, standard error, in one
// call.
void escape_emit(const EscapeCheck* c) {
    ByteBuf text;
    escape_render(c, &text);
    write_all(2, text.data(), text.len());
}

}  // namespace tesk
