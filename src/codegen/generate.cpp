// The CodeGen record and the file layout: header, entry stub, functions, then
// the data parts and the note section.
#include "codegen/cg_internal.h"
#include "features/gc.h"
#include "features/iface.h"
#include "front/ast/ast.h"
#include "sema/check/sema.h"
#include "sema/types/types.h"
#include "tir/tir.h"

namespace tesk {

namespace {

// The declaration of the program's `main`, or kNoId.
u64 main_decl(const CodeGen* cg) {
    if (cg->ast == nullptr) return kNoId;
    i64 name = cg->interner->intern_find("main");
    if (name < 0) return kNoId;
    u64 n = ast_func_count(cg->ast);
    for (u64 f = 0; f < n; ++f)
        if (ast_func_name(cg->ast, f) == static_cast<SymbolId>(name)) return f;
    return kNoId;
}

// Whether the program's `main` is declared without a result type; rax then
// holds whatever its last instruction left there.
bool main_has_no_result(const CodeGen* cg, u64 f) { return f != kNoId && ast_func_ret_type(cg->ast, f) == kNoId; }

// The bytes of main's result when it comes back through a hidden result
// pointer (an aggregate wider than 8 bytes, an error union `E!u64` say), else 0.
u64 main_result_memory(const CodeGen* cg, u64 f) {
    if (f == kNoId || cg->sema == nullptr) return 0;
    const TypeTable* t = sema_types(cg->sema);
    if (f >= tt_decl_count(t)) return 0;
    TypeId r = tt_decl_ret(t, f);
    if (!abi_is_large_aggregate(t, r)) return 0;
    return tt_size_of(t, r);
}

// The end of _start depends on the panic stubs, known only after the last
// function: an empty piece keeps its place.
void set_aside_exit_tail(CodeGen* cg) {
    cg->pieces.push_back(std::move(cg->out));
    cg->out = ByteBuf{};
    cg->exit_piece = cg->pieces.size();
    cg->pieces.push_back(ByteBuf{});
}

void fill_exit_tail(CodeGen* cg) {
    if (cg->exit_piece == kNoPiece) return;
    ByteBuf rest = std::move(cg->out);
    cg->out = ByteBuf{};
    cg_emit_exit_tail(cg);
    cg->pieces[cg->exit_piece] = std::move(cg->out);
    cg->out = std::move(rest);
    cg->exit_piece = kNoPiece;
}

// The process ends when `main` returns, with every thread it started
// (exit_group): with the low 32 bits of main's result, or 0 when it has none.
// A result in memory gets an area below the start block, so that the hidden
// pointer (rdi) and the start block's address (rsi) both reach `main`; the
// status is then the area's first 32 bits, the tag of an error union (0 for a
// value, the error's number for an error).
void emit_entry_stub(CodeGen* cg) {
    cg_emit_text(cg, ".globl _start\n_start:\n    xor rbp, rbp\n");
    if (cg->gc != nullptr && gcinfo_runtime_used(cg->gc) != 0) cg_emit_text(cg, "    call _T1.gc_init\n");
    u64 f = main_decl(cg);
    u64 mem = main_result_memory(cg, f);
    if (mem != 0 && mem <= kMaxImm32) {
        cg_emit_text(cg,
                     "    mov rsi, rsp\n"
                     "    and rsp, -16\n"
                     "    sub rsp, ");
        cg_emit_u64(cg, cg_align_up(mem, 16));
        cg_emit_text(cg,
                     "\n"
                     "    mov rdi, rsp\n"
                     "    call _T1.main\n"
                     "    mov edi, dword ptr [rsp]\n");
    } else {
        cg_emit_text(cg,
                     "    mov rdi, rsp\n"
                     "    and rsp, -16\n"
                     "    call _T1.main\n");
        cg_emit_text(cg, main_has_no_result(cg, f) ? "    xor edi, edi\n" : "    mov edi, eax\n");
    }
    set_aside_exit_tail(cg);
}

constexpr u64 kPageBytes = 4096;

// A frame larger than a page is reserved a page at a time, each new page
// touched before the next, and the last one too: the stack pointer never
// moves more than a page past memory already written, so an overflow meets
// the guard page below a thread's stack (or the main stack's growth limit)
// instead of stepping over it into whatever lies below. r11 is free here:
// it carries no argument.
void emit_frame_probe(CodeGen* cg, SymbolId name) {
    cg_emit_text(cg, "    mov r11, ");
    cg_emit_u64(cg, cg->frame_size / kPageBytes);
    cg_emit_newline(cg);
    cg_emit_text(cg, ".L");
    cg_emit_symbol(cg, name);
    cg_emit_text(cg, "__probe:\n    sub rsp, 4096\n    or qword ptr [rsp], 0\n    dec r11\n    jnz .L");
    cg_emit_symbol(cg, name);
    cg_emit_text(cg, "__probe\n");
    u64 rest = cg->frame_size % kPageBytes;
    if (rest != 0) {
        cg_emit_text(cg, "    sub rsp, ");
        cg_emit_u64(cg, rest);
        cg_emit_text(cg, "\n    or qword ptr [rsp], 0\n");
    }
}

// Returns false once an instruction could not be generated.
bool emit_function(CodeGen* cg, u32 fn) {
    const TirModule* m = cg->tir;
    SymbolId name = tir_fn_name(m, fn);
    cg_layout_frame(cg, fn);
    // No slot or area lies deeper than the frame reaches.
    if (cg->frame_size > kMaxImm32) {
        cg->failed = 1;
        return false;
    }
    cg->check_seq = 0;
    cg_emit_text(cg, "\n.globl ");
    cg_emit_symbol(cg, name);
    cg_emit_newline(cg);
    cg_emit_symbol(cg, name);
    cg_emit_text(cg, ":\n");
    if (tir_fn_flags(m, fn) == 1) {
        cg_emit_line(cg, "# interrupt: save all general purpose registers");
        cg_save_restore_regs(cg, false);
        // The interrupted code may have set the direction flag; the string
        // copies of the body count upwards. iretq restores the flags.
        cg_emit_line(cg, "cld");
    }
    cg_emit_text(cg, "    push rbp\n    mov rbp, rsp\n");
    if (cg->frame_size > kPageBytes && !cg->kernel) {
        emit_frame_probe(cg, name);
    } else if (cg->frame_size > 0) {
        cg_emit_text(cg, "    sub rsp, ");
        cg_emit_u64(cg, cg->frame_size);
        cg_emit_newline(cg);
    }
    cg_receive_params(cg, fn);
    for (u32 b = 0; b < tir_block_count(m, fn); ++b) {
        cg_emit_block_label(cg, name, b);
        cg_emit_text(cg, ":\n");
        for (u32 k = 0; k < tir_block_inst_count(m, fn, b); ++k) {
            cg_select_inst(cg, fn, tir_block_inst(m, fn, b, k));
            if (cg->failed) return false;
        }
        cg_terminator(cg, fn, b);
    }
    return true;
}

}  // namespace

CodeGen* cg_new(CodeGen* cg, const TirModule* tir, Interner* interner) {
    cg->tir = tir;
    cg->interner = interner;
    cg->out.free();
    cg->pieces.clear();
    cg->slot_off.free();
    cg->alloca_off.free();
    cg->panic_msgs.free();
    cg->panic_pos.free();
    cg->panic_untabled = 0;
    cg->frame_size = 0;
    cg->failed = 0;
    cg->gc = nullptr;
    cg->iface = nullptr;
    cg->kernel = 0;
    cg->ast = nullptr;
    cg->sym_name = 0;
    cg->sema = nullptr;
    cg->statics = nullptr;
    cg->index_used = 0;
    cg->check_seq = 0;
    cg->sym_cache_name = kNoId;
    cg->sym_cache.free();
    cg->extern_row.free();
    cg->export_row.free();
    cg->fn_index_built = 0;
    cg->fn_cells.free();
    cg->fn_cell_seen.free();
    cg->texts.free();
    cg->text_pos.free();
    cg->arg_regs.free();
    cg->exit_piece = kNoPiece;
    return cg;
}

void cg_set_gc(CodeGen* cg, const GcInfo* gc) { cg->gc = gc; }
void cg_set_iface(CodeGen* cg, const Iface* iface) { cg->iface = iface; }
void cg_set_kernel_profile(CodeGen* cg, u64 flag) { cg->kernel = static_cast<u8>(flag & 0xFF); }
void cg_set_ast(CodeGen* cg, const AstStore* ast) {
    cg->ast = ast;
    // The symbol rules depend on the store.
    cg->sym_cache_name = kNoId;
    cg->fn_index_built = 0;
}
void cg_set_sema(CodeGen* cg, const Sema* sema) { cg->sema = sema; }
void cg_set_statics(CodeGen* cg, const CgStatics* statics) { cg->statics = statics; }
bool cg_failed(const CodeGen* cg) { return cg->failed != 0; }
const ByteBuf* cg_output(CodeGen* cg) {
    if (cg->pieces.empty()) return &cg->out;
    u64 total = cg->out.len();
    for (const ByteBuf& b : cg->pieces) total = ck_add(total, b.len());
    ByteBuf all;
    all.reserve(total);
    for (ByteBuf& b : cg->pieces) {
        all.append(b.data(), b.len());
        b.free();
    }
    all.append(cg->out.data(), cg->out.len());
    cg->pieces.clear();
    cg->out = std::move(all);
    return &cg->out;
}

u64 cg_output_piece_count(const CodeGen* cg) { return cg->pieces.size() + 1; }

std::string_view cg_output_piece(const CodeGen* cg, u64 i) {
    if (i < cg->pieces.size()) return cg->pieces[i].view();
    return i == cg->pieces.size() ? cg->out.view() : std::string_view{};
}

void cg_free(CodeGen* cg) {
    cg->sym_cache.free();
    cg->extern_row.free();
    cg->export_row.free();
    cg->fn_cells.free();
    cg->fn_cell_seen.free();
    cg->texts.free();
    cg->text_pos.free();
    cg->arg_regs.free();
    cg->out.free();
    cg->pieces.clear();
    cg->slot_off.free();
    cg->alloca_off.free();
    cg->panic_msgs.free();
    cg->panic_pos.free();
}

const TirModule* cg_tir(const CodeGen* cg) { return cg->tir; }
Interner* cg_interner(const CodeGen* cg) { return cg->interner; }
const GcInfo* cg_gc(const CodeGen* cg) { return cg->gc; }
const Iface* cg_iface(const CodeGen* cg) { return cg->iface; }
const Sema* cg_sema(const CodeGen* cg) { return cg->sema; }
bool cg_has_statics(const CodeGen* cg) { return cg_static_count(cg) > 0; }
bool cg_has_interfaces(const CodeGen* cg) { return cg->iface != nullptr && iface_vec_nonempty(cg->iface); }

bool cg_needs_gc_tables(const CodeGen* cg) {
    return cg->gc != nullptr && (gcinfo_runtime_used(cg->gc) != 0 || gc_vec_nonempty(cg->gc));
}

void cg_generate(CodeGen* cg) {
    cg_begin(cg);
    for (u32 f = 0; f < tir_function_count(cg->tir); ++f)
        if (!cg_generate_function(cg, f)) return;
    cg_finish(cg);
}

void cg_begin(CodeGen* cg) {
    cg_emit_text(cg, ".intel_syntax noprefix\n.text\n");
    if (!cg->kernel) emit_entry_stub(cg);
}

bool cg_generate_function(CodeGen* cg, u32 fn) {
    // The messages and function cells are numbered in the order they are
    // met, function by function, as one pass over the module would.
    cg_collect_panic_msgs_of(cg, fn);
    if (!emit_function(cg, fn)) return false;
    cg_collect_fn_cells_of(cg, fn);
    return true;
}

void cg_finish(CodeGen* cg) {
    if (cg_needs_gc_tables(cg)) cg_emit_gc_tables(cg);
    if (cg_has_interfaces(cg)) cg_emit_iface_tables(cg);
    cg_emit_fn_cells(cg);
    cg_emit_texts(cg);
    if (cg_has_panic_msgs(cg)) {
        cg_emit_panic_msgs(cg);
        cg_emit_panic_stubs(cg);
    }
    if (cg_has_statics(cg)) cg_emit_statics(cg);
    cg_emit_text(cg, ".section .note.GNU-stack,\"\",@progbits\n");
    fill_exit_tail(cg);
}

}  // namespace tesk
