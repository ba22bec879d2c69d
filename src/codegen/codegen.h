// CodeGen: translation of the whole TIR module into one x86-64 assembly text
// (GNU as, Intel syntax without operand prefixes).
//
// No register allocation: every TIR value lives in an 8-byte stack slot at
// rbp - 8(v + 1), each instruction loads its operands into fixed scratch
// registers, computes and stores its result back. After the functions come
// the data parts: GC type table and state block, interface method tables,
// function-value cells, the texts of text literals, panic messages and stubs,
// statics.
//
// Driver order: cg_new, cg_set_gc, cg_set_iface, cg_set_kernel_profile,
// cg_set_ast, cg_set_sema, cg_generate, cg_failed, cg_output, cg_free.
#pragma once

#include <string_view>
#include <vector>

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class TirModule;
class GcInfo;
class Iface;
class AstStore;
class Sema;

// What code generation reads about the program's statics, in declaration
// order. In a compilation the checker's record answers (cg_set_sema); a
// table set with cg_set_statics takes its place (tests hand in their own).
class CgStatics {
public:
    virtual ~CgStatics() = default;
    virtual u32 count() const = 0;
    // Declared name (with the module prefix of an imported module).
    virtual SymbolId name(u32 i) const = 0;
    virtual bool is_mut(u32 i) const = 0;
    virtual u32 align(u32 i) const = 0;
    virtual u32 size(u32 i) const = 0;
    // size(i) bytes of the serialised initial value.
    virtual const u8* data(u32 i) const = 0;
    // The byte that all size(i) bytes hold when the value is kept as one
    // repeated byte (data(i) is not read then), else -1.
    virtual i32 fill(u32) const { return -1; }
};

inline constexpr u64 kNoPiece = ~u64{0};

class CodeGen {
public:
    CodeGen() = default;
    ~CodeGen() = default;
    CodeGen(const CodeGen&) = delete;
    CodeGen& operator=(const CodeGen&) = delete;

    const TirModule* tir = nullptr;
    Interner* interner = nullptr;
    // The text is written into `out`; between functions a full `out` is set
    // aside as a finished piece, so that the text never moves as it grows.
    ByteBuf out;
    std::vector<ByteBuf> pieces;
    VecU64 slot_off;
    VecU64 alloca_off;
    u64 frame_size = 0;
    u8 failed = 0;
    const GcInfo* gc = nullptr;
    const Iface* iface = nullptr;
    u8 kernel = 0;
    const AstStore* ast = nullptr;
    u32 sym_name = kNoId;
    VecU32 panic_msgs;
    VecU32 panic_pos;  // by message id: its position in panic_msgs + 1, 0 for none
    u8 panic_untabled = 0;  // some message is missing from panic_pos
    const Sema* sema = nullptr;
    const CgStatics* statics = nullptr;
    u8 index_used = 0;
    u64 check_seq = 0;
    // By function name: the first extern and the first export_c function of
    // the syntax store (row + 1); built on first use (1), 2 when it could not be.
    VecU32 extern_row, export_row;
    u8 fn_index_built = 0;
    // The text of the symbol written last, and its name.
    u32 sym_cache_name = kNoId;
    ByteBuf sym_cache;
    // Functions whose address the text takes, in the order first met, and
    // per name (a symbol id) 1 once it is in that list.
    VecU32 fn_cells;
    VecU8 fn_cell_seen;
    // The texts that textaddr instructions address, in the order first met,
    // and by text id its position in `texts` + 1 (0 for none).
    VecU32 texts;
    VecU32 text_pos;
    // The argument register of each operand of the call at hand (kNoId: on
    // the stack).
    VecU32 arg_regs;
    // The piece that receives the end of _start once the panic stubs are
    // known (kNoPiece: none set aside).
    u64 exit_piece = kNoPiece;
};

// ---- used by the driver --------------------------------------------------------

CodeGen* cg_new(CodeGen* cg, const TirModule* tir, Interner* interner);
void cg_set_gc(CodeGen* cg, const GcInfo* gc);
void cg_set_iface(CodeGen* cg, const Iface* iface);
void cg_set_kernel_profile(CodeGen* cg, u64 flag);
void cg_set_ast(CodeGen* cg, const AstStore* ast);
void cg_set_sema(CodeGen* cg, const Sema* sema);
// Replaces the checker's static table with another one.
void cg_set_statics(CodeGen* cg, const CgStatics* statics);
void cg_generate(CodeGen* cg);
// cg_generate in steps, for a driver that hands over each function as soon
// as it is lowered: cg_begin, cg_generate_function for every function in
// order (false: it could not be generated, stop), cg_finish.
void cg_begin(CodeGen* cg);
bool cg_generate_function(CodeGen* cg, u32 fn);
void cg_finish(CodeGen* cg);
bool cg_failed(const CodeGen* cg);
// The whole text in one buffer (the pieces are joined into it first).
const ByteBuf* cg_output(CodeGen* cg);
// The text as consecutive pieces: cg_output_piece(cg, 0 .. count - 1).
u64 cg_output_piece_count(const CodeGen* cg);
std::string_view cg_output_piece(const CodeGen* cg, u64 i);
void cg_free(CodeGen* cg);

// ---- readers -------------------------------------------------------------------

const TirModule* cg_tir(const CodeGen* cg);
Interner* cg_interner(const CodeGen* cg);
const GcInfo* cg_gc(const CodeGen* cg);
const Iface* cg_iface(const CodeGen* cg);
const Sema* cg_sema(const CodeGen* cg);
// The static table read: the one set with cg_set_statics, else the checker's.
u32 cg_static_count(const CodeGen* cg);
SymbolId cg_static_name(const CodeGen* cg, u32 i);
bool cg_static_is_mut(const CodeGen* cg, u32 i);
u32 cg_static_align(const CodeGen* cg, u32 i);
u32 cg_static_size(const CodeGen* cg, u32 i);
const u8* cg_static_data(const CodeGen* cg, u32 i);
i32 cg_static_fill(const CodeGen* cg, u32 i);
bool cg_has_statics(const CodeGen* cg);
bool cg_has_interfaces(const CodeGen* cg);
bool cg_needs_gc_tables(const CodeGen* cg);

// ---- text emission ---------------------------------------------------------------

void cg_emit(CodeGen* cg, const void* p, u64 n);
void cg_emit_text(CodeGen* cg, std::string_view s);
void cg_emit_newline(CodeGen* cg);
void cg_emit_u64(CodeGen* cg, u64 v);
void cg_emit_i64(CodeGen* cg, i64 v);
void cg_emit_name(CodeGen* cg, SymbolId name);
void cg_emit_indent(CodeGen* cg);
void cg_emit_line(CodeGen* cg, std::string_view text);
void cg_emit_op_r(CodeGen* cg, std::string_view text, u32 reg);
void cg_emit_op_rr(CodeGen* cg, std::string_view text, u32 a, u32 b);
void cg_emit_op_rr_width(CodeGen* cg, std::string_view text, u32 a, u32 b, u32 bits);
void cg_emit_movabs_u64(CodeGen* cg, u32 reg, u64 v);
void cg_emit_movabs_i64(CodeGen* cg, u32 reg, i64 v);
void cg_emit_reg64(CodeGen* cg, u32 reg);
void cg_emit_reg(CodeGen* cg, u32 reg, u32 bits);
void cg_emit_size_word(CodeGen* cg, u32 bits);
void cg_emit_list_item(CodeGen* cg, std::string_view list, u32 index);

// ---- symbols and labels -------------------------------------------------------------

bool cg_lookup_extern(CodeGen* cg, SymbolId name);
bool cg_lookup_export_c(CodeGen* cg, SymbolId name);
void cg_emit_symbol(CodeGen* cg, SymbolId name);
void cg_emit_block_label(CodeGen* cg, SymbolId fn_name, u32 block);
void cg_emit_check_label(CodeGen* cg, std::string_view prefix, SymbolId fn_name, u64 site);
void cg_emit_check_jump(CodeGen* cg, std::string_view jump, std::string_view prefix, SymbolId fn_name,
                        u64 site);
void cg_emit_check_label_def(CodeGen* cg, std::string_view prefix, SymbolId fn_name, u64 site);

// ---- frames and slots -----------------------------------------------------------------

void cg_layout_frame(CodeGen* cg, u32 fn);
u64 cg_slot_offset(const CodeGen* cg, u32 value);
void cg_load_slot(CodeGen* cg, u32 reg, u64 offset);
void cg_store_slot(CodeGen* cg, u64 offset, u32 reg);
void cg_load_value(CodeGen* cg, u32 reg, u32 value);
void cg_reextend(CodeGen* cg, u32 reg, u32 tir_type);
void cg_load_float(CodeGen* cg, u32 xmm, u32 value, bool f32);
void cg_load_f64(CodeGen* cg, u32 xmm, u32 value);
void cg_store_float(CodeGen* cg, u64 offset, u32 xmm, bool f32);
void cg_store_f64(CodeGen* cg, u64 offset, u32 xmm);
u64 cg_align_up(u64 n, u64 a);

// ---- instructions and terminators -------------------------------------------------------

void cg_select_inst(CodeGen* cg, u32 fn, u32 inst);
void cg_terminator(CodeGen* cg, u32 fn, u32 block);
void cg_save_restore_regs(CodeGen* cg, bool pop);
void cg_receive_params(CodeGen* cg, u32 fn);

// ---- checked arithmetic ----------------------------------------------------------------

i64 cg_type_min(u32 tir_type);
u64 cg_type_max(u32 tir_type);
u32 cg_panic_kind_of_op(u32 sub_op);

// ---- calls ------------------------------------------------------------------------------

bool cg_operand_is_float(const TirModule* m, u32 fn, u32 start, u32 k);
bool cg_operand_is_f32(const TirModule* m, u32 fn, u32 start, u32 k);

// ---- data parts and panics ------------------------------------------------------------

void cg_emit_static_label(CodeGen* cg, SymbolId name);
void cg_emit_statics(CodeGen* cg);
void cg_emit_fn_cells(CodeGen* cg);
// The read-only bytes of the texts that the functions address.
void cg_emit_texts(CodeGen* cg);
void cg_emit_iface_tables(CodeGen* cg);
void cg_emit_gc_tables(CodeGen* cg);

void cg_collect_panic_msgs(CodeGen* cg);
void cg_collect_panic_msgs_of(CodeGen* cg, u32 fn);
void cg_collect_fn_cells_of(CodeGen* cg, u32 fn);
void cg_add_panic_msg(CodeGen* cg, SymbolId msg);
u32 cg_panic_msg_index(const CodeGen* cg, SymbolId msg);
bool cg_has_panic_msgs(const CodeGen* cg);
void cg_emit_panic_msg_label(CodeGen* cg, u32 k);
void cg_emit_ascii_escaped(CodeGen* cg, const u8* p, u64 n);
void cg_emit_panic_msgs(CodeGen* cg);
void cg_emit_panic_stubs(CodeGen* cg);
// Whether the panic stubs hold the process-wide panic word (app profile).
bool cg_panic_state_used(const CodeGen* cg);
// The end of _start after main's status is in edi: claims the panic word
// first when the stubs use it, then exit_group.
void cg_emit_exit_tail(CodeGen* cg);
u32 cg_panic_handler(const CodeGen* cg);

}  // namespace tesk
