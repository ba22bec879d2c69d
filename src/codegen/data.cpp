// Data parts: statics, function-value cells, interface method tables, the GC
// type table and state block, and the instructions that address them.
#include "codegen/cg_internal.h"
#include "features/gc.h"
#include "features/iface.h"
#include "sema/check/sema.h"
#include "tir/tir.h"

namespace tesk {

namespace {

// The name's bytes with every '#' written as '.'.
void emit_dotted(CodeGen* cg, SymbolId name) {
    if (name >= cg->interner->intern_count()) return;
    // GNU as for x86 takes '#' as the start of a comment, so a label holding one would be cut off
    // there.
    for (char c : cg->interner->text(name)) cg->out.push(c == '#' ? '.' : static_cast<u8>(c));
}

void store_rax_line(CodeGen* cg, u32 result) { cg_store_result(cg, result); }

void emit_quad_u64(CodeGen* cg, u64 v) {
    cg_emit_text(cg, "    .quad ");
    cg_emit_u64(cg, v);
    cg_emit_newline(cg);
}

// The gc-class columns that the type table is built from.
u64 gc_size_of(const GcInfo* g, u32 cls) { return g->class_size.get(cls); }
u64 gc_parent_of(const GcInfo* g, u32 cls) { return g->parent_id.get(cls); }
u32 gc_ptr_count_of(const GcInfo* g, u32 cls) { return g->ptr_count.get(cls); }
u32 gc_weak_count_of(const GcInfo* g, u32 cls) { return g->weak_count.get(cls); }
u64 gc_ptr_offset_of(const GcInfo* g, u32 cls, u32 k) {
    // One column holds the offsets of the classes back to back: a class's run starts at ptr_first
    // and has ptr_count entries, so k must stay below that count. The weak offsets are stored the
    // same way.
    return g->ptr_offsets.get(ck_add(g->ptr_first.get(cls), k));
}
u64 gc_weak_offset_of(const GcInfo* g, u32 cls, u32 k) {
    return g->weak_offsets.get(ck_add(g->weak_first.get(cls), k));
}

// Writes the list that a type table row points to. The label is built from the kind letter and the
// type id, exactly as cg_emit_gc_tables spells it in the row.
void emit_offset_list(CodeGen* cg, char kind, u64 id, u32 count, const GcInfo* g, u32 cls) {
    cg_emit_text(cg, kind == 's' ? ".L__gc_typetable.s" : ".L__gc_typetable.w");
    cg_emit_u64(cg, id);
    cg_emit_text(cg, ":\n");
    for (u32 k = 0; k < count; ++k)
        emit_quad_u64(cg, kind == 's' ? gc_ptr_offset_of(g, cls, k) : gc_weak_offset_of(g, cls, k));
    // The closing zero is written for an empty list too, so the label has a quad of its own even
    // when count is 0.
    emit_quad_u64(cg, 0);
}

// Bytes of a text per .ascii line.
constexpr u64 kTextLineBytes = 64;

// One byte inside an .ascii string: printable ASCII as itself (the quote and
// the backslash escaped), every other byte as a three-digit octal escape.
void emit_text_byte(CodeGen* cg, u8 b) {
    if (b == '"' || b == '\\') {
        cg->out.push('\\');
        cg->out.push(b);
    } else if (b >= 0x20 && b < 0x7F) {
        cg->out.push(b);
    } else {
        // Three digits are written even for small values, because the assembler reads up to three
        // octal digits: byte 10 followed by the character '7' becomes \0127, where a shorter \127
        // would be read as one other byte.
        cg->out.push('\\');
        cg->out.push(static_cast<u8>('0' + (b >> 6)));
        cg->out.push(static_cast<u8>('0' + ((b >> 3) & 7)));
        cg->out.push(static_cast<u8>('0' + (b & 7)));
    }
}

// Exponent for .p2align, rounded up to the next power of two: 8 gives 3, 12 gives 4, and 0 or 1
// gives 0. The result stops at 16, that is 65536 bytes.
u32 p2align_of(u64 align) {
    u32 p = 0;
    u64 candidate = 1;
    while (candidate < align && p < 16) {
        candidate *= 2;
        ++p;
    }
    return p;
}

// Equal bytes from this many on are written as one directive, `.zero N` or
// `.fill N, 1, B`, so that a large repeated value costs a line, not a line
// per 16 bytes. Shorter runs stay in the .byte lines.
constexpr u64 kFillRunBytes = 4096;

void emit_run(CodeGen* cg, u64 n, u8 b) {
    cg_emit_text(cg, b == 0 ? "    .zero " : "    .fill ");
    cg_emit_u64(cg, n);
    if (b != 0) {
        cg_emit_text(cg, ", 1, ");
        cg_emit_u64(cg, b);
    }
    cg_emit_newline(cg);
}

// The value's bytes, 16 to a .byte line, each run of kFillRunBytes or more
// equal bytes as one directive; bytes == nullptr: all `size` bytes are `fill`.
void emit_static_bytes(CodeGen* cg, const u8* bytes, u8 fill, u64 size) {
    u32 on_line = 0;
    u64 run_end = 0;
    for (u64 k = 0; k < size;) {
        u8 b = bytes == nullptr ? fill : bytes[k];
        // run_end remembers how far the last scan saw equal bytes. Inside a short run the scan is
        // skipped until k reaches that end, so a run just below the limit isn't measured again for
        // each of its bytes.
        if (k >= run_end) {
            // Without bytes the run reaches to the end at once, which also keeps the loop below
            // from reading through the null pointer.
            u64 j = bytes == nullptr ? size : k + 1;
            while (j < size && bytes[j] == b) ++j;
            run_end = j;
            if (run_end - k >= kFillRunBytes) {
                // A half-filled .byte line has to end first, or the directive would land in the
                // middle of its operand list. The bytes after the run then open a new line, since
                // on_line is back at 0.
                if (on_line > 0) cg_emit_newline(cg);
                on_line = 0;
                emit_run(cg, run_end - k, b);
                k = run_end;
                continue;
            }
        }
        cg_emit_text(cg, on_line == 0 ? "    .byte " : ", ");
        cg_emit_u64(cg, b);
        if (++on_line == 16) {
            cg_emit_newline(cg);
            on_line = 0;
        }
        ++k;
    }
    if (on_line > 0) cg_emit_newline(cg);
}

void emit_static(CodeGen* cg, u32 i) {
    u32 size = cg_static_size(cg, i);
    i32 fill = cg_static_fill(cg, i);
    const u8* bytes = fill >= 0 ? nullptr : cg_static_data(cg, i);
    // Starts out true for a fill of 0 and for -1 (no fill); in the latter case the loop clears it
    // at a nonzero byte. A positive fill makes it false right away.
    bool all_zero = fill <= 0;
    for (u32 k = 0; k < size && bytes != nullptr; ++k)
        if (bytes[k] != 0) all_zero = false;
    bool is_mut = cg_static_is_mut(cg, i);
    // Immutable statics go to .rodata even when they are zero. A mutable one goes to .bss when it
    // is zero, as a @nobits section takes no room in the object file but can't carry initial
    // values; otherwise it goes to .data.
    if (!is_mut)
        cg_emit_text(cg, ".section .rodata\n");
    else if (!all_zero)
        cg_emit_text(cg, ".section .data\n");
    else
        cg_emit_text(cg, ".section .bss,\"aw\",@nobits\n");
    cg_emit_text(cg, "    .p2align ");
    cg_emit_u64(cg, p2align_of(cg_static_align(cg, i)));
    cg_emit_newline(cg);
    cg_emit_static_label(cg, cg_static_name(cg, i));
    cg_emit_text(cg, ":\n");
    if (is_mut && all_zero) {
        cg_emit_text(cg, "    .zero ");
        // A static of size 0 still gets one byte, so that its label doesn't share an address with
        // whatever follows.
        cg_emit_u64(cg, size == 0 ? 1 : size);
        cg_emit_newline(cg);
        return;
    }
    // A missing byte pool reads as zeros, so the label still spans its size.
    if (size == 0 || (bytes == nullptr && fill < 0)) {
        cg_emit_text(cg, "    .zero ");
        cg_emit_u64(cg, size == 0 ? 1 : size);
        cg_emit_newline(cg);
        return;
    }
    emit_static_bytes(cg, bytes, fill < 0 ? 0 : static_cast<u8>(fill), size);
}

}  // namespace

u32 cg_static_count(const CodeGen* cg) {
    // A table set by hand wins over the checker's record, and with neither the count is 0. The
    // readers below pass sema on without testing it, so callers must keep i below this count.
    if (cg->statics != nullptr) return cg->statics->count();
    return cg->sema != nullptr ? sema_static_count(cg->sema) : 0;
}
SymbolId cg_static_name(const CodeGen* cg, u32 i) {
    return cg->statics != nullptr ? cg->statics->name(i) : sema_static_name(cg->sema, i);
}
bool cg_static_is_mut(const CodeGen* cg, u32 i) {
    return cg->statics != nullptr ? cg->statics->is_mut(i) : sema_static_is_mut(cg->sema, i);
}
u32 cg_static_align(const CodeGen* cg, u32 i) {
    return cg->statics != nullptr ? cg->statics->align(i) : sema_static_align(cg->sema, i);
}
u32 cg_static_size(const CodeGen* cg, u32 i) {
    return cg->statics != nullptr ? cg->statics->size(i) : sema_static_size(cg->sema, i);
}
const u8* cg_static_data(const CodeGen* cg, u32 i) {
    return cg->statics != nullptr ? cg->statics->data(i) : sema_static_data(cg->sema, i);
}
i32 cg_static_fill(const CodeGen* cg, u32 i) {
    return cg->statics != nullptr ? cg->statics->fill(i) : sema_static_fill(cg->sema, i);
}

void cg_globaladdr(CodeGen* cg, SymbolId name, u32 result) {
    // The address is formed relative to rip and uses the same label writer as emit_static, so
    // reference and definition agree in spelling.
    cg_emit_text(cg, "    lea rax, [rip + ");
    cg_emit_static_label(cg, name);
    cg_emit_text(cg, "]\n");
    store_rax_line(cg, result);
}

void cg_textaddr(CodeGen* cg, SymbolId text, u32 result) {
    // Only an interned, non-empty text has bytes to place.
    if (text >= cg->interner->intern_count() || cg->interner->intern_len(text) == 0) {
        cg->failed = 1;
        return;
    }
    u32 at = cg->text_pos.get(text);
    if (at == 0) {
        // Positions are stored plus one, as 0 means not met yet. The first text gets at = 1 and
        // the label .L__text.0, the index under which cg_emit_texts later writes it; a repeated
        // text reuses its number.
        at = static_cast<u32>(cg->texts.len()) + 1;
        if (!cg->texts.push(text) || !cg->text_pos.put(text, at)) {
            cg->failed = 1;
            return;
        }
    }
    cg_emit_text(cg, "    lea rax, [rip + .L__text.");
    cg_emit_u64(cg, at - 1);
    cg_emit_text(cg, "]\n");
    store_rax_line(cg, result);
}

void cg_fnref(CodeGen* cg, SymbolId name, u32 result) {
    // The result is the address of a cell that holds the function's address, not the code address
    // itself. The cell exists because cg_collect_fn_cells_of records the names of these
    // instructions for cg_emit_fn_cells.
    cg_emit_text(cg, "    lea rax, [rip + .L__fnv.");
    cg_emit_symbol(cg, name);
    cg_emit_text(cg, "]\n");
    store_rax_line(cg, result);
}

void cg_vtab(CodeGen* cg, SymbolId iface, SymbolId type, u32 result) {
    // The label must match the one in cg_emit_iface_tables: interface name first, then type name.
    cg_emit_text(cg, "    lea rax, [rip + .L__iface.");
    cg_emit_name(cg, iface);
    cg_emit_text(cg, ".");
    cg_emit_name(cg, type);
    cg_emit_text(cg, "]\n");
    store_rax_line(cg, result);
}

void cg_emit_static_label(CodeGen* cg, SymbolId name) {
    cg_emit_text(cg, ".Lstatic_");
    emit_dotted(cg, name);
}

void cg_emit_statics(CodeGen* cg) {
    for (u32 i = 0; i < cg_static_count(cg); ++i) emit_static(cg, i);
    // Switches back to the code section, also when there were no statics, so that text emitted
    // next doesn't end up in a data section.
    cg_emit_text(cg, ".text\n");
}

// Scans a function's instructions for function references and notes each name it has not met. Two
// entries for one name would define the same .L__fnv label twice, which the assembler rejects.
void cg_collect_fn_cells_of(CodeGen* cg, u32 f) {
    const TirModule* m = cg->tir;
    for (u32 b = 0; b < tir_block_count(m, f); ++b) {
        for (u32 k = 0; k < tir_block_inst_count(m, f, b); ++k) {
            u32 inst = tir_block_inst(m, f, b, k);
            if (tir_inst_op(m, inst) != cgop::kFnRef) continue;
            u32 name = tir_inst_a(m, inst);
            if (name < cg->interner->intern_count()) {
                // Interned names are dense: a mark per name replaces the search.
                if (cg->fn_cell_seen.get(name) != 0) continue;
                if (cg->fn_cell_seen.put(name, 1)) {
                    cg->fn_cells.push(name);
                    continue;
                }
            }
            // Reached for an id outside the interner or when its mark couldn't be stored; the list
            // itself is searched then.
            bool seen = false;
            for (u64 i = 0; i < cg->fn_cells.len() && !seen; ++i) seen = cg->fn_cells.get(i) == name;
            if (!seen) cg->fn_cells.push(name);
        }
    }
}

void cg_emit_fn_cells(CodeGen* cg) {
    const VecU32& names = cg->fn_cells;
    if (names.len() == 0) return;
    cg_emit_text(cg, ".section .rodata\n.align 8\n");
    for (u64 i = 0; i < names.len(); ++i) {
        cg_emit_text(cg, ".L__fnv.");
        cg_emit_symbol(cg, names.get(i));
        cg_emit_text(cg, ":\n    .quad ");
        cg_emit_symbol(cg, names.get(i));
        cg_emit_newline(cg);
    }
}

// Has to run after the functions are lowered, since cg_textaddr adds to the list while they are.
// No terminator follows a text: .ascii appends none, so the length must be known elsewhere.
void cg_emit_texts(CodeGen* cg) {
    if (cg->texts.len() == 0) return;
    cg_emit_text(cg, ".section .rodata\n");
    for (u64 i = 0; i < cg->texts.len(); ++i) {
        SymbolId text = cg->texts.get(i);
        const u8* p = cg->interner->intern_ptr(text);
        u64 n = cg->interner->intern_len(text);
        cg_emit_text(cg, ".L__text.");
        cg_emit_u64(cg, i);
        cg_emit_text(cg, ":\n");
        // Consecutive .ascii lines join without a gap, so the split doesn't change the data: 150
        // bytes become lines of 64, 64 and 22.
        for (u64 k = 0; k < n; k += kTextLineBytes) {
            cg_emit_text(cg, "    .ascii \"");
            for (u64 j = k; j < n && j < k + kTextLineBytes; ++j) emit_text_byte(cg, p[j]);
            cg_emit_text(cg, "\"\n");
        }
    }
}

void cg_emit_iface_tables(CodeGen* cg) {
    const Iface* f = cg->iface;
    if (f == nullptr) return;
    u32 impls = iface_impl_count(f);
    // A row needs both a valid implementation and a known struct; the others get no table and no
    // label.
    auto emitted = [&](u32 r) { return f->impl_valid.get(r) != 0 && f->impl_struct.get(r) != kNoId; };
    // Looks ahead so that no section header is written when there is no table to put under it.
    bool any = false;
    for (u32 r = 0; r < impls && !any; ++r) any = emitted(r);
    if (!any) return;
    cg_emit_text(cg, ".section .rodata\n.align 8\n");
    for (u32 r = 0; r < impls; ++r) {
        if (!emitted(r)) continue;
        SymbolId iname = iface_impl_iface(f, r);
        SymbolId tname = iface_impl_type(f, r);
        cg_emit_text(cg, ".L__iface.");
        cg_emit_name(cg, iname);
        cg_emit_text(cg, ".");
        cg_emit_name(cg, tname);
        cg_emit_text(cg, ":\n");
        u32 iface = iface_find(f, iname);
        // If the interface isn't found, the label is still written, with no entries under it.
        u32 methods = iface == kNoId ? 0 : iface_method_count(f, iface);
        // Entries follow the interface's own method order, so method j sits at byte 8 * j in the
        // table of whichever type implements it: the third method is at offset 16.
        for (u32 j = 0; j < methods; ++j) {
            cg_emit_text(cg, "    .quad _T1.");
            cg_emit_name(cg, tname);
            cg_emit_text(cg, "__");
            cg_emit_name(cg, iface_method_name(f, iface, j));
            cg_emit_newline(cg);
        }
    }
}

void cg_emit_gc_tables(CodeGen* cg) {
    const GcInfo* g = cg->gc;
    u32 n = gc_class_count(g);
    cg_emit_text(cg, ".section .rodata\n.align 8\n.L__gc_typetable:\n");
    // The table opens with the class count in one quad, followed by rows of eight quads, 64 bytes
    // each. Row c therefore starts at 8 + 64 * c, for example at 136 for c = 2. Adding or dropping
    // a quad shifts the later rows.
    emit_quad_u64(cg, n);
    for (u32 c = 0; c < n; ++c) {
        u64 id = gc_type_id(g, c);
        emit_quad_u64(cg, gc_size_of(g, c));
        emit_quad_u64(cg, gc_parent_of(g, c));
        emit_quad_u64(cg, gc_ptr_count_of(g, c));
        cg_emit_text(cg, "    .quad .L__gc_typetable.s");
        cg_emit_u64(cg, id);
        cg_emit_newline(cg);
        emit_quad_u64(cg, gc_weak_count_of(g, c));
        cg_emit_text(cg, "    .quad .L__gc_typetable.w");
        cg_emit_u64(cg, id);
        cg_emit_newline(cg);
        emit_quad_u64(cg, id);
        emit_quad_u64(cg, 0);
    }
    // The offset lists vary in length, so they come after the last row; placed between rows they
    // would break the fixed 64-byte step.
    for (u32 c = 0; c < n; ++c) {
        u64 id = gc_type_id(g, c);
        emit_offset_list(cg, 's', id, gc_ptr_count_of(g, c), g, c);
        emit_offset_list(cg, 'w', id, gc_weak_count_of(g, c), g, c);
    }
    // The state block takes 4096 bytes: one quad with the type table's address and 4088 zero
    // bytes. It must be writable and starts with a nonzero pointer, hence .data and not .bss. The
    // last directive returns to the code section.
    cg_emit_text(cg,
                 ".section .data\n.align 16\n.L__gc_state:\n"
                 "    .quad .L__gc_typetable\n"
                 "    .zero 4088\n"
                 ".section .text\n");
}

}  // namespace tesk
