// Parser: turns the token columns of one module's Lexer into rows of the
// compilation's AstStore.
//
// One record per parse. The parser prints nothing: a syntax error is one
// increment of the error count, and a construct this configuration cannot
// handle sets the unsupported flag; the driver maps both to exit statuses.
// The parsing operations are split by topic: the token cursor (cursor.cpp),
// names and scopes (names.cpp), the pre-scans (prescan.cpp), types
// (types.cpp), the expression levels (expr.cpp), primaries (primary.cpp),
// inline assembly (asm.cpp), environment builtins (env.cpp), text literals
// and format strings (text.cpp), statements (stmt.cpp), functions and
// closures (func.cpp), declarations (decl.cpp), patterns (pattern.cpp),
// impls, interfaces and gc classes (impl.cpp), attributes (attr.cpp) and the
// module parse loop (module.cpp).
#pragma once

#include <string_view>

#include "front/ast/ast.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/name_stack.h"
#include "support/scratch.h"
#include "support/vec.h"

namespace tesk {

class Lexer;
class Mono;
class Pattern;
class Err;
class GcInfo;
class Iface;
struct StartBlock;
struct FormatParts;

class Parser {
public:
    // lexer and shared store are not owned; the shared store may be null, in
    // which case the parser's own store receives the rows.
    Parser(Lexer* lexer, AstStore* shared_store, u32 module_name);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    Lexer* lexer;
    u64 pos = 0;
    u64 token_count = 0;
    AstStore own_store;
    u32 module_name;
    VecU32 module_names;       // top-level names of this module (name prescan)
    AstStore* shared_store;
    VecU32 imported_modules;   // last segments of this module's imports
    // Per name (a symbol id) 1 when it is in module_names, and when it is in
    // imported_modules: the lookups of every name reference.
    VecU8 module_name_marks, imported_marks;
    // A temporary parser reads the two name sets of the parser it serves.
    const Parser* name_source = nullptr;
    ByteBuf scratch;
    u64 bracket_depth = 0;
    u64 no_struct_depth = 0;
    u64 error_count = 0;
    u8 unsupported = 0;
    Mono* mono = nullptr;
    Pattern* pattern = nullptr;
    Err* errs = nullptr;
    u8 comptime_allowed = 0;
    GcInfo* gc = nullptr;
    Iface* iface = nullptr;
    u32 pending_no_gc = 0;
    u32 pending_interrupt = 0;
    u32 pending_panic_handler = 0;
    u32 pending_must_consume = 0;
    u32 pending_link_name = 0;
    u8 link_name_given = 0;
    u32 pending_export_c = 0;
    u32 generic_param_start = 0;
    i64 size_of_symbol = -1;
    NameStack local_names;
    VecU32 scope_marks;
    VecU32 pending_stmts;
    // Temporary lists of the rules (statements of a block, arguments of a
    // call), reused from one node to the next.
    ScratchPool<VecU32> vecs;
    ScratchPool<VecU64> vecs64;
    u32 in_format_expr = 0;
    u32 file = 0;
    u32 pending_allow_escape = 0;
    u8 inferred_length_allowed = 0;
    const StartBlock* start_block = nullptr;
    const u8* env_allow = nullptr;
    u64 env_allow_len = 0;
    ByteBuf* env_log = nullptr;
    // Nesting of expressions and types being parsed; bounded so that deeply
    // nested input ends in a syntax error instead of exhausting the stack.
    u32 nesting = 0;
    // The sub-lexer, the temporary record and the buffer of format strings,
    // made at the first one and restarted for every segment after it (null
    // until then; freed with the parser).
    FormatParts* format_parts = nullptr;
};

// Deepest nesting of expressions or types the parser follows.
inline constexpr u32 kMaxNesting = 256;

// ---- configuration and results ---------------------------------------------------

// Readies a parser over the shared store for the next module, as a fresh
// one would be (the file and the settings still to be given), keeping the
// blocks of its tables.
void parser_restart(Parser* p, Lexer* lexer, u32 module_name);
void parser_set_file(Parser* p, u32 file);
void parser_set_generics_ctx(Parser* p, Mono* m);
void parser_set_pattern_ctx(Parser* p, Pattern* pat);
void parser_set_errors_ctx(Parser* p, Err* e);
void parser_set_gc_ctx(Parser* p, GcInfo* g);
void parser_set_iface_ctx(Parser* p, Iface* f);
void parser_allow_comptime(Parser* p);
void parser_set_env(Parser* p, const StartBlock* sb, const u8* allow, u64 allow_len, ByteBuf* log);
u64 parser_error_count(const Parser* p);
u8 parser_unsupported(const Parser* p);

Lexer* parser_lexer(const Parser* p);
AstStore* parser_store(Parser* p);
Interner* parser_interner(const Parser* p);
Mono* parser_generics_ctx(const Parser* p);
Pattern* parser_pattern_ctx(const Parser* p);
Err* parser_errors_ctx(const Parser* p);
GcInfo* parser_gc_ctx(const Parser* p);
Iface* parser_iface_ctx(const Parser* p);
bool parser_has_generics(const Parser* p);
bool parser_has_pattern(const Parser* p);
bool parser_has_errors(const Parser* p);
bool parser_has_gc(const Parser* p);
bool parser_has_iface(const Parser* p);
bool parser_comptime_allowed(const Parser* p);

// ---- token cursor ---------------------------------------------------------------

u32 parser_peek_kind(const Parser* p, u64 k);
u32 parser_peek_sym(const Parser* p, u64 k);
u64 parser_cur_value(const Parser* p);
u32 parser_token_line(const Parser* p, u64 i);
bool parser_check(const Parser* p, u32 kind);
bool parser_at_end(const Parser* p);
void parser_advance(Parser* p);
bool parser_accept(Parser* p, u32 kind);
bool parser_expect(Parser* p, u32 kind);
void parser_error(Parser* p);
void parser_unsupported_error(Parser* p);  // sets the flag and counts one error
bool parser_newline_before(const Parser* p);
bool parser_may_continue(const Parser* p);
u64 parser_pos_at(const Parser* p, u64 k);
u64 parser_cur_pos(const Parser* p);
void parser_set_pos_if_unset(Parser* p, u32 e, u64 pos);
void parser_copy_pos(Parser* p, u32 dst, u32 src);
// Whether the current token is the identifier with this text.
bool parser_check_ident(const Parser* p, u64 k, std::string_view text);
std::string_view parser_sym_text(const Parser* p, u32 sym);
u32 parser_intern(Parser* p, std::string_view text);
// Interns the bytes gathered in the scratch buffer.
u32 parser_intern_scratch(Parser* p);

// ---- names and scopes ----------------------------------------------------------

u32 parser_join_names(Parser* p, u32 a, std::string_view sep, u32 b);
bool parser_is_module_name(const Parser* p, u32 name);
bool parser_is_imported(const Parser* p, u32 name);
u32 parser_module_name(Parser* p, u32 name);
u32 parser_qualified_name(Parser* p, u32 module, u32 name);
void parser_scope_push(Parser* p);
void parser_scope_pop(Parser* p);
void parser_declare_local(Parser* p, u32 name);
bool parser_is_local(const Parser* p, u32 name);
u32 parser_resolve_name(Parser* p, u32 name, bool consult_locals);
u32 parser_resolve_path(Parser* p, u32 name, bool consult_locals);

// ---- pre-scans and head tests ------------------------------------------------------

void prescan_features(Parser* p);
bool is_refused_intrinsic_name(const Parser* p, u32 sym);
void prescan_module_names(Parser* p);
// Adds a name to module_names or imported_modules (and its mark).
void parser_add_module_name(Parser* p, u32 name);
void parser_add_imported(Parser* p, u32 name);
void prescan_imports(Parser* p);
bool at_gc_class_head(const Parser* p);
bool at_interface_head(const Parser* p);
bool at_impl_head(const Parser* p);
bool interface_head_at(const Parser* p, u64 i);
bool impl_head_at(const Parser* p, u64 i);
u64 skip_braced_block(const Parser* p, u64 i);

// ---- types ---------------------------------------------------------------------------

u32 parse_type(Parser* p);
bool parse_type_args(Parser* p, VecU32* out);
bool parse_generic_params(Parser* p);

// ---- expressions ---------------------------------------------------------------------

u32 parse_expr(Parser* p);
u32 parse_expr_no_struct(Parser* p);
u32 parse_expr_in_brackets(Parser* p);
u32 parse_unary(Parser* p);
u32 parse_unary_positioned(Parser* p);
u32 parse_postfix(Parser* p);
bool parse_arg_list(Parser* p, VecU32* out);
u32 parse_call_args(Parser* p);
u32 parser_list_from_vec(Parser* p, const VecU32* v);
u32 parse_struct_literal(Parser* p, u32 name);
u32 compound_assign_op(u32 token_kind);
// An integer literal 0, the stand-in after a syntax error.
u32 parser_zero_literal(Parser* p);

u32 parse_primary(Parser* p);
u32 parse_primary_positioned(Parser* p);
u32 parse_size_of(Parser* p);
u32 parse_text_literal(Parser* p);
u32 text_to_array_literal(Parser* p, u32 string_index);

// Lifts the closure at `fn` into a function named "__closure#" + its row and
// returns the closure expression (func.cpp).
u32 parse_closure(Parser* p, bool gc_flag);

// Inline assembly (asm.cpp) and format strings (text.cpp), which start
// inside primary expressions.
u32 parse_inline_asm(Parser* p);
u32 parse_format_string(Parser* p);

// ---- statements and blocks (stmt.cpp) --------------------------------------------------

// Pending statements: rows that an expression parser hoists ahead of the
// statement whose expression created them (pushed onto Parser::pending_stmts).
// A block places those pushed while one of its statements was parsed ahead of
// that statement; rows pending before the block began belong to the enclosing
// statement and are left for the enclosing block.
u32 parse_block(Parser* p);
u32 parse_statement_positioned(Parser* p);
u32 parse_statement(Parser* p);
void statement_end(Parser* p);
u32 parse_let(Parser* p);
u32 parse_if(Parser* p);
u32 parse_while(Parser* p);
u32 parse_for(Parser* p);
u32 parse_return(Parser* p);
// The length an initialiser gives an array type written with `_`; -1 for none.
i64 inferred_array_length(const Parser* p, u32 expr);
// Moves the pending statements from index `mark` on into `out`, in order,
// and drops them from the pending list.
void parser_take_pending(Parser* p, u64 mark, VecU32* out);
// The statement stored for a failed statement: `break` with operands 0.
u32 parser_placeholder_stmt(Parser* p);

// ---- functions, closures and generic templates (func.cpp) ------------------------------

void parse_fn_decl(Parser* p);
// Parses `NAME: T` entries up to `)` (not consumed); the first parameter row.
u32 parse_params(Parser* p);
void parse_generic_fn(Parser* p, u32 name);
void parse_generic_struct(Parser* p, u32 name);
// Clears every pending attribute.
void parser_clear_attributes(Parser* p);

// ---- module-level declarations (decl.cpp) ----------------------------------------------

void parse_struct_decl(Parser* p);
// `NAME: T` fields separated by `,`, `;` or nothing, up to `}` (not consumed).
void parse_field_list(Parser* p);
void parse_const_decl(Parser* p);
void parse_static_decl(Parser* p);
void parse_import(Parser* p);
void parse_export(Parser* p);
void parse_profile(Parser* p);
void parse_comptime_block(Parser* p);

// ---- enums, error sets, match and patterns (pattern.cpp) -------------------------------

void parse_enum_decl(Parser* p);
void parse_error_set(Parser* p);
u32 parse_match(Parser* p);
// A pattern row of the pattern context; 0xFFFFFFFF on failure.
u32 parse_pattern(Parser* p, u32 depth);
u32 parse_variant_pattern(Parser* p, u32 enum_name, u32 depth);
// An optionally negated integer literal; false (error counted) on failure.
bool parse_pattern_int(Parser* p, i64* out);
bool at_path_sep(const Parser* p, u64 k);

// ---- impl blocks, interfaces and gc classes (impl.cpp) ---------------------------------

void parse_impl(Parser* p);
bool parse_self_param(Parser* p, u32 target);
u32 alias_type_name(Parser* p, u32 name);
void parse_interface(Parser* p);
void parse_gc_class(Parser* p);

// ---- attributes (attr.cpp) and the module parse (module.cpp) ---------------------------

void parse_attribute(Parser* p);
// Drops (with one error) pending attributes that the declaration starting
// with this token kind cannot carry.
void check_attribute_placement(Parser* p, u32 kind);
// Parses the whole module; the results are the rows, the error count and the
// unsupported flag.
void parser_parse_module(Parser* p);

// ---- snippets --------------------------------------------------------------------------

// Prepares a parse of a piece of text that is not a whole module: runs the
// feature, import and name scans and sets the size_of symbol. Returns false
// when the feature scan refused the tokens.
bool parser_begin_snippet(Parser* p);
// One expression (or one type) filling the whole token stream; tokens left
// before the end token count one error unless the parse already counted one.
// 0xFFFFFFFF when the scan refused the tokens.
u32 parse_expr_snippet(Parser* p);
u32 parse_type_snippet(Parser* p, bool inferred_length_allowed);

}  // namespace tesk
