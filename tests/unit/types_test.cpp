// Type table: rows, layout, eightbyte classes, names, resolution, equality,
// compatibility and type text.
//
// Programs are written in a small declaration syntax that the fixture turns
// into syntax-store rows (`struct S { a: u8, b: *mut S }`, `fn f(x: i32) -> T;`,
// types as the source writes them), and results are compared through a
// canonical text of the table.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "front/ast/ast.h"
#include "sema/types/types.h"

namespace tesk {
namespace {

// Holds one small program: declare() parses text into the syntax store, collect() turns the stored
// declarations into types and layouts, and resolve() handles a single type expression. Program
// structs can be resolved by name after collect(), whereas str exists from the constructor on.
class Program {
public:
    Program() {
        // str is struct 0 with the layout the checker gives it.
        u32 s = tt_declare_builtin_struct(&tt, sym("str"));
        VecU32 names, types;
        VecU64 offsets;
        names.push(sym("p"));
        names.push(sym("n"));
        // These rows come before any type of a test, so tests compare ids and counts relative to
        // each other rather than with fixed type ids.
        TypeId u8t = tt_new(&tt, kTyU8, 0, 0);
        types.push(tt_new(&tt, kTyPtr, u8t, 0));
        types.push(tt_new(&tt, kTyUsize, 0, 0));
        offsets.push(0);
        offsets.push(8);
        // A pointer at 0 and a usize at 8 give size 16 and alignment 8.
        tt_set_struct_layout(&tt, s, 16, 8, &names, &types, &offsets);
    }

    SymbolId sym(std::string_view s) { return intern_or_die(&in, s); }

    // Adds the declarations of `text` to the syntax store.
    void declare(std::string_view text) {
        // Only a view is kept, so the text must live until the parse is over. Both entry points,
        // this one and type_row(), restart at position 0.
        src_ = text;
        pos_ = 0;
        // word() returns an empty string at the end of the text, which ends the loop. Several
        // calls to declare() add up, because the syntax store is not cleared.
        for (std::string w = word(); !w.empty(); w = word()) {
            if (w == "struct") {
                parse_struct();
            } else if (w == "fn") {
                parse_fn();
            } else {
                ADD_FAILURE() << "unexpected " << w;
                return;
            }
        }
    }

    void collect() { tt_collect(&tt, &ast, &in); }

    // The type-expression row of a type written as in the source.
    u32 type_row(std::string_view text) {
        src_ = text;
        pos_ = 0;
        u32 row = parse_type();
        // One type must use up the whole text, otherwise a typing mistake in a test table would
        // pass as a shorter type.
        EXPECT_EQ(word(), "") << "trailing text in " << text;
        return row;
    }

    // Parses and resolves afresh on each call, so the same text gives a new type id every time.
    // Compare results with tt_equal, not by id.
    TypeId resolve(std::string_view text) { return tt_resolve(&tt, &ast, &in, type_row(text)); }

    std::string render(TypeId id) {
        ByteBuf b;
        tt_render(&tt, &in, &b, id);
        return std::string(b.view());
    }

    u32 struct_index(std::string_view name) {
        i64 s = tt_find_struct(&tt, sym(name));
        // A missing name comes back as -1. The check reports it but does not stop the test, and
        // the cast then yields 0xFFFFFFFF.
        EXPECT_GE(s, 0) << name;
        return static_cast<u32>(s);
    }

    // Builds the type row straight from the struct index, without a type expression and without
    // going through name resolution.
    TypeId struct_type(std::string_view name) { return tt_new(&tt, kTyStruct, struct_index(name), 0); }

    // "size=12 align=4 a:u8@0 b:u32@4 c:u8@8"
    std::string layout(std::string_view name) {
        u32 s = struct_index(name);
        std::string out;
        out.append("size=").append(std::to_string(tt_struct_size(&tt, s)));
        out.append(" align=").append(std::to_string(tt_struct_align(&tt, s)));
        // Fields of all structs share one column, so f is an index into that column and not the
        // position within the struct.
        u32 first = tt_struct_first_field(&tt, s);
        for (u32 f = first; f < first + tt_struct_field_count(&tt, s); ++f) {
            out.append(" ").append(in.text(tt_field_name(&tt, f))).append(":");
            out.append(render(tt_field_type(&tt, f))).append("@").append(std::to_string(tt_field_offset(&tt, f)));
        }
        return out;
    }

    // "2 SSE INT", "1 INT", "0", "255"
    std::string eightbytes(TypeId id) {
        u32 n = abi_eightbyte_count(&tt, id);
        std::string out = std::to_string(n);
        // A count above 2 is the memory class, 255, which has no eightbytes to list, so the loop
        // is skipped and the number stands alone.
        for (u32 i = 0; n <= 2 && i < n; ++i) out += abi_eightbyte_is_sse(&tt, id, i) ? " SSE" : " INT";
        return out;
    }

    Interner in;
    AstStore ast;
    TypeTable tt;

private:
    void skip_space() {
        while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    }

    // The next word: a name or number, "->", or one punctuation character.
    std::string word() {
        skip_space();
        if (pos_ >= src_.size()) return "";
        size_t start = pos_;
        auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#'; };
        if (is_name(src_[pos_])) {
            while (pos_ < src_.size() && is_name(src_[pos_])) ++pos_;
        } else if (src_.substr(pos_, 2) == "->") {
            // The arrow is tried before single characters, or it would come out as two words, "-"
            // and ">".
            pos_ += 2;
        } else {
            // Any other character is a word of its own, so the position always moves on and the
            // parse loops make progress.
            ++pos_;
        }
        return std::string(src_.substr(start, pos_ - start));
    }

    std::string peek() {
        // Looks ahead by reading a word and going back to where it began.
        size_t save = pos_;
        std::string w = word();
        pos_ = save;
        return w;
    }

    void expect(std::string_view w) {
        // The word is consumed even when it is the wrong one, so the parser moves on after
        // reporting the mismatch.
        std::string got = word();
        EXPECT_EQ(got, w);
    }

    // Recursive descent: inner types are added before the type around them, since a row refers to
    // its parts by their row number. For "*mut [u8; 4]" the order is u8, the array, the pointer.
    u32 parse_type() {
        std::string w = word();
        if (w == "*") {
            u64 mut = 0;
            // "mut" belongs to the star just read. In "**mut u8" the outer pointer gets 0 and the
            // inner one 1.
            if (peek() == "mut") {
                word();
                mut = 1;
            }
            u32 pointee = parse_type();
            return ast_add_type(&ast, type_kind::kPointer, pointee, mut);
        }
        if (w == "[") {
            u32 elem = parse_type();
            expect(";");
            std::string n = word();
            // Base 0 lets stoull read hexadecimal as well, so 0x10 is 16. An underscore becomes
            // the marker for a length that is left to be inferred.
            u64 len = n == "_" ? kInferredLength : std::stoull(n, nullptr, 0);
            expect("]");
            return ast_add_type(&ast, type_kind::kArray, elem, len);
        }
        if (w == "fn") {
            expect("(");
            // Rows are gathered here and pushed only after the last parameter. A parameter that is
            // itself a function type pushes its own list while it is parsed, which would otherwise
            // land in the middle of this one.
            std::vector<u32> params;
            while (peek() != ")") {
                params.push_back(parse_type());
                if (peek() == ",") word();
            }
            expect(")");
            // Without an arrow the result stays kNoId, which tt_resolve turns into void.
            u32 ret = kNoId;
            if (peek() == "->") {
                word();
                ret = parse_type();
            }
            u64 start = ast_list_len(&ast);
            for (u32 p : params) ast_list_push(&ast, p);
            // Packs the run into one number, start in the upper 32 bits and count in the lower;
            // the shift binds tighter than the bar. Start 5 with 2 parameters gives 0x500000002.
            return ast_add_type(&ast, type_kind::kFunction, ret, start << 32 | params.size());
        }
        // Any other word is taken as a name, known or not. Whether it means something is decided
        // when the type is resolved.
        return ast_add_type(&ast, type_kind::kNamed, sym(w), 0);
    }

    void parse_struct() {
        SymbolId name = sym(word());
        expect("{");
        // Noted before the fields are added. Parsing a field's type adds type rows but no field
        // rows, so the struct's fields stay next to each other.
        u32 first = ast_field_count(&ast);
        while (peek() != "}") {
            SymbolId field = sym(word());
            expect(":");
            u32 type = parse_type();
            ast_add_field(&ast, field, type);
            if (peek() == ",") word();
        }
        expect("}");
        ast_add_struct(&ast, name, first, ast_field_count(&ast) - first, 0);
    }

    void parse_fn() {
        SymbolId name = sym(word());
        expect("(");
        // The same scheme as for fields: parameters of one function form a run that starts here.
        u32 first = ast_param_count(&ast);
        while (peek() != ")") {
            SymbolId param = sym(word());
            expect(":");
            u32 type = parse_type();
            ast_add_param(&ast, param, type);
            if (peek() == ",") word();
        }
        expect(")");
        u32 ret = kNoId;
        if (peek() == "->") {
            word();
            ret = parse_type();
        }
        expect(";");
        ast_add_func(&ast, name, first, ast_param_count(&ast) - first, ret, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    std::string_view src_;
    size_t pos_ = 0;
};

// ---- rows ----------------------------------------------------------------------

TEST(TypeRows, EveryConstructionAppendsARow) {
    Program p;
    TypeId a = p.resolve("*mut u8");
    TypeId b = p.resolve("*mut u8");
    // Types are not shared: two equal types have different ids, and their pointee rows differ as
    // well. Equality has to be asked of tt_equal, which compares structure.
    EXPECT_NE(a, b);
    EXPECT_EQ(tt_kind(&p.tt, a), tt_kind(&p.tt, b));
    EXPECT_EQ(tt_b(&p.tt, a), 1u);
    EXPECT_NE(tt_a(&p.tt, a), tt_a(&p.tt, b));
    EXPECT_TRUE(tt_equal(&p.tt, a, b));
}

// Lookups with a bad id give 0 rather than failing. Since 0 is also the kind number of i8 in
// PrimitivesAndAliases, a zero kind alone does not prove that an id is valid.
TEST(TypeRows, IdsOutsideTheTableReadZero) {
    Program p;
    EXPECT_EQ(tt_kind(&p.tt, kNoId), 0u);
    EXPECT_EQ(tt_a(&p.tt, kNoId), 0u);
    EXPECT_EQ(tt_b(&p.tt, kNoId), 0u);
    // The count is one past the last valid id.
    EXPECT_EQ(tt_kind(&p.tt, static_cast<TypeId>(tt_type_count(&p.tt))), 0u);
    EXPECT_EQ(tt_struct_size(&p.tt, 99), 0u);
    EXPECT_EQ(tt_fn_param_count(&p.tt, kNoId), 0u);
    EXPECT_EQ(tt_decl_ret(&p.tt, 5), 0u);
}

TEST(TypeRows, FunctionSignatures) {
    Program p;
    TypeId two = p.resolve("fn(i32, *u8) -> bool");
    // Taken after the two-parameter signature has been stored, so it is the position at which the
    // next signature would put its parameters.
    u64 pool = p.tt.fn_pool.len();
    VecU32 none;
    TypeId empty = tt_new_fn_type(&p.tt, &none, tt_new(&p.tt, kTyVoid, 0, 0));
    EXPECT_EQ(tt_fn_param_count(&p.tt, two), 2u);
    EXPECT_EQ(tt_kind(&p.tt, tt_fn_param(&p.tt, two, 0)), kTyI32);
    EXPECT_EQ(tt_kind(&p.tt, tt_fn_param(&p.tt, two, 1)), kTyPtr);
    // For a function type, slot a is the result type, while slot b is the index of the signature
    // in fn_start.
    EXPECT_EQ(tt_kind(&p.tt, tt_a(&p.tt, two)), kTyBool);
    EXPECT_EQ(tt_fn_param_count(&p.tt, empty), 0u);
    // An empty signature still records where the pool stood.
    EXPECT_EQ(p.tt.fn_start.get(tt_b(&p.tt, empty)), pool);
}

TEST(TypeRows, StructRegistry) {
    Program p;
    SymbolId a = p.sym("A");
    u32 first = tt_declare_struct(&p.tt, a);
    u32 builtin = tt_declare_builtin_struct(&p.tt, p.sym("B"));
    u32 again = tt_declare_struct(&p.tt, a);
    // Struct 0 is str from the constructor, so the first one declared here is 1.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(builtin, 2u);
    // Declaring a name again makes a new struct and does not return the old one.
    EXPECT_EQ(again, 3u);
    EXPECT_EQ(tt_find_struct(&p.tt, a), 1);  // the lowest index wins
    EXPECT_EQ(tt_find_struct(&p.tt, p.sym("C")), -1);
    EXPECT_EQ(tt_find_struct(&p.tt, kNoId), -1);
    EXPECT_EQ(tt_predeclared_count(&p.tt), 2u);  // str and B
    // A struct that was declared but not laid out has size 0 and alignment 1, so it can be
    // measured without a special case.
    EXPECT_EQ(tt_struct_size(&p.tt, again), 0u);
    EXPECT_EQ(tt_struct_align(&p.tt, again), 1u);

    // Laying a struct out again appends a fresh run of fields.
    VecU32 names, types;
    VecU64 offsets;
    names.push(p.sym("x"));
    types.push(tt_new(&p.tt, kTyU32, 0, 0));
    offsets.push(0);
    tt_set_struct_layout(&p.tt, first, 4, 4, &names, &types, &offsets);
    u32 run1 = tt_struct_first_field(&p.tt, first);
    tt_set_struct_layout(&p.tt, first, 4, 4, &names, &types, &offsets);
    // The earlier run of one field stays in the column and the new one starts behind it. A
    // first-field index kept from before a new layout therefore points at outdated fields.
    EXPECT_EQ(tt_struct_first_field(&p.tt, first), run1 + 1);
    EXPECT_EQ(tt_struct_field_count(&p.tt, first), 1u);
    EXPECT_EQ(tt_field_type_by_name(&p.tt, first, p.sym("x")), types.get(0));
    EXPECT_EQ(tt_field_type_by_name(&p.tt, first, p.sym("y")), kNoId);
}

// Fields are found by struct and name in the latest layout only: a field
// dropped by a new layout is gone, the first of a repeated name wins, and a
// struct of many fields answers for each of them.
TEST(TypeRows, FieldLookupFollowsTheLatestLayout) {
    Program p;
    u32 st = tt_declare_struct(&p.tt, p.sym("S"));
    u32 other = tt_declare_struct(&p.tt, p.sym("T"));
    TypeId u8t = tt_new(&p.tt, kTyU8, 0, 0), u32t = tt_new(&p.tt, kTyU32, 0, 0);
    // Sizes and offsets are dummies here, as the test asks for field types by name only.
    auto layout = [&](u32 s, const std::vector<std::pair<const char*, TypeId>>& fields) {
        VecU32 names, types;
        VecU64 offsets;
        for (const auto& [n, t] : fields) {
            names.push(p.sym(n));
            types.push(t);
            offsets.push(0);
        }
        tt_set_struct_layout(&p.tt, s, 4, 4, &names, &types, &offsets);
    };
    layout(st, {{"x", u8t}, {"y", u8t}});
    layout(other, {{"y", u32t}});
    // Three changes in one layout: x turns from u8 to u32, y is dropped, and a second x of type u8
    // is added that must not hide the first.
    layout(st, {{"x", u32t}, {"z", u8t}, {"x", u8t}});
    EXPECT_EQ(tt_field_type_by_name(&p.tt, st, p.sym("x")), u32t);
    EXPECT_EQ(tt_field_type_by_name(&p.tt, st, p.sym("y")), kNoId);
    EXPECT_EQ(tt_field_type_by_name(&p.tt, st, p.sym("z")), u8t);
    // Both structs once had a y. Dropping it from one must not affect the other, so the lookup key
    // has to include the struct.
    EXPECT_EQ(tt_field_type_by_name(&p.tt, other, p.sym("y")), u32t);
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i) {
        // The strings are finished in this loop before the next one takes c_str() pointers,
        // because growth of the vector moves the strings and would leave such pointers dangling.
        many.push_back("f");
        many.back() += std::to_string(i);
    }
    std::vector<std::pair<const char*, TypeId>> fields;
    // The last field alone is u32, so an answer taken from a different field shows up as the wrong
    // type.
    for (int i = 0; i < 5000; ++i) fields.push_back({many[i].c_str(), i == 4999 ? u32t : u8t});
    layout(other, fields);
    EXPECT_EQ(tt_field_type_by_name(&p.tt, other, p.sym("f4999")), u32t);
    EXPECT_EQ(tt_field_type_by_name(&p.tt, other, p.sym("f0")), u8t);
    // The large layout replaced the one that held y.
    EXPECT_EQ(tt_field_type_by_name(&p.tt, other, p.sym("y")), kNoId);
}

// ---- size, alignment, align_up ------------------------------------------------------

TEST(TypeLayout, SizeAndAlignmentOfTypes) {
    struct Case {
        const char* type;
        u64 size, align;
    };
    // A zero-length array has size 0 but keeps the alignment of its element, so [u64; 0] still
    // aligns to 8. Nested arrays multiply: [[u16; 3]; 5] is 6 times 5, or 30 bytes. "Nothing" is
    // an unknown name and measures as size 0, alignment 1.
    const Case cases[] = {
        {"i8", 1, 1},          {"u8", 1, 1},          {"bool", 1, 1},      {"i16", 2, 2},
        {"u16", 2, 2},         {"i32", 4, 4},         {"u32", 4, 4},       {"f32", 4, 4},
        {"i64", 8, 8},         {"u64", 8, 8},         {"usize", 8, 8},     {"isize", 8, 8},
        {"f64", 8, 8},         {"*u8", 8, 8},         {"*mut [u8; 99]", 8, 8},
        {"fn(i32) -> i64", 8, 8},                     {"[u8; 0]", 0, 1},   {"[u64; 0]", 0, 8},
        {"[f64; 3]", 24, 8},   {"[[u16; 3]; 5]", 30, 2},                   {"str", 16, 8},
        {"Nothing", 0, 1},     {"[u8; 18446744073709551614]", 18446744073709551614ull, 1},
        {"[[u8; 0]; 18446744073709551614]", 0, 1},
    };
    for (const Case& c : cases) {
        Program p;
        TypeId t = p.resolve(c.type);
        EXPECT_EQ(tt_size_of(&p.tt, t), c.size) << c.type;
        EXPECT_EQ(tt_align_of(&p.tt, t), c.align) << c.type;
    }
    Program p;
    EXPECT_EQ(tt_size_of(&p.tt, tt_new(&p.tt, kTyVoid, 0, 0)), 0u);
    EXPECT_EQ(tt_align_of(&p.tt, tt_new(&p.tt, kTyVoid, 0, 0)), 1u);
}

TEST(TypeLayout, AlignUp) {
    struct Case {
        u64 value, align, want;
    };
    // Alignment 0 leaves the value as it is. Alignments that are no power of two must work too: 7
    // goes up to 9 for 3, which a bit mask could not compute. The last value is 2^64 - 8, already
    // a multiple of 8, so it must not overflow.
    const Case cases[] = {{0, 0, 0}, {5, 0, 5},   {8, 8, 8},   {9, 8, 16}, {1, 4, 4},
                          {7, 3, 9}, {10, 5, 10}, {11, 12, 12}, {18446744073709551608ull, 8, 18446744073709551608ull}};
    for (const Case& c : cases) EXPECT_EQ(align_up(c.value, c.align), c.want) << c.value << " " << c.align;
    u64 out = 0;
    // 2^64 - 7 would have to go up to 2^64, which does not fit in 64 bits.
    EXPECT_FALSE(align_up_checked(18446744073709551609ull, 8, &out));
    // With alignment 1 nothing is added, so even the largest value is fine.
    EXPECT_TRUE(align_up_checked(18446744073709551615ull, 1, &out));
    EXPECT_EQ(out, 18446744073709551615ull);
}

TEST(TypeLayout, AlignUpOverflowPanics) {
    // The unchecked form ends the process on overflow. EXPECT_EXIT runs it in a child process and
    // checks the exit code, 101, and that the error text mentions align_up.
    EXPECT_EXIT(align_up(18446744073709551609ull, 8), testing::ExitedWithCode(101), "align_up");
}

TEST(TypeLayout, StructFieldPlacement) {
    struct Case {
        const char* decls;
        const char* name;
        const char* want;
    };
    // First row traced: a takes byte 0, b is moved from 1 to 4, c follows at 8, and the end at 9
    // is rounded up to 12. For the nested C: B holds 4 bytes of A and a u16 at 4, so 6 becomes 8;
    // two of them take 16, t sits at 16, and 17 becomes 20.
    const Case cases[] = {
        {"struct S { a: u8, b: u32, c: u8 }", "S", "size=12 align=4 a:u8@0 b:u32@4 c:u8@8"},
        {"struct S { }", "S", "size=0 align=1"},
        {"struct S { a: u64, b: u8 }", "S", "size=16 align=8 a:u64@0 b:u8@8"},
        {"struct S { a: u8, b: [u16; 3], c: u8 }", "S", "size=10 align=2 a:u8@0 b:[u16; 3]@2 c:u8@8"},
        {"struct S { e: [u64; 0], a: u8 }", "S", "size=8 align=8 e:[u64; 0]@0 a:u8@0"},
        {"struct S { s: str, b: bool }", "S", "size=24 align=8 s:str@0 b:bool@16"},
        // Fields use their declared order; pointers to the struct itself are plain pointers.
        {"struct N { next: *mut N, v: i32, prev: *N }", "N", "size=24 align=8 next:*mut N@0 v:i32@8 prev:*N@16"},
        // Aliases resolve to the primitives and "string" to str.
        {"struct S { a: int, b: byte, c: double, d: string }", "S", "size=32 align=8 a:i32@0 b:u8@4 c:f64@8 d:str@16"},
        // B holds A by value and is declared first: A is laid out before B.
        {"struct B { a: A } struct A { x: u64 }", "B", "size=8 align=8 a:A@0"},
        {"struct C { b: [B; 2], t: u8 } struct B { a: A, y: u16 } struct A { x: u32 }", "C",
         "size=20 align=4 b:[B; 2]@0 t:u8@16"},
        {"struct C { b: [B; 2], t: u8 } struct B { a: A, y: u16 } struct A { x: u32 }", "B",
         "size=8 align=4 a:A@0 y:u16@4"},
    };
    for (const Case& c : cases) {
        // A fresh program for each row, since the rows reuse struct names and the lowest index
        // would win.
        Program p;
        p.declare(c.decls);
        p.collect();
        EXPECT_EQ(p.layout(c.name), c.want) << c.decls;
        EXPECT_EQ(tt_error_count(&p.tt), 0u) << c.decls;
    }
}

TEST(TypeLayout, ProgramStructsFollowThePredeclaredOnes) {
    Program p;
    tt_declare_builtin_struct(&p.tt, p.sym("Enum"));
    p.declare("struct A { x: u8 } struct B { y: u16 }");
    p.collect();
    // str is 0 and Enum 1, so program structs start at 2, in the order of their declaration.
    EXPECT_EQ(p.struct_index("A"), 2u);
    EXPECT_EQ(p.struct_index("B"), 3u);
    // A predeclared struct is left as its owner set it.
    EXPECT_EQ(tt_struct_size(&p.tt, 1), 0u);
    EXPECT_EQ(tt_struct_field_count(&p.tt, 1), 0u);
}

// Primitive names and their aliases are looked up before structs. The struct called int exists and
// is laid out with 8 bytes, but a field of type int is still an i32 with 4.
TEST(TypeLayout, PrimitiveNamesAreNeverStructNames) {
    Program p;
    p.declare("struct int { x: u64 } struct S { a: int }");
    p.collect();
    EXPECT_EQ(p.layout("S"), "size=4 align=4 a:i32@0");
    EXPECT_EQ(p.layout("int"), "size=8 align=8 x:u64@0");
}

// ---- eightbyte classes ----------------------------------------------------------------

TEST(TypeAbi, EightbyteClasses) {
    struct Case {
        const char* decls;
        const char* type;
        const char* want;
        bool large;
    };
    // Classes are decided per 8 bytes. In { x: f32, y: i32 } both fields share one eightbyte, and
    // the integer wins over the float. { v: [f32; 4], x: u8 } takes 20 bytes, more than two
    // eightbytes, so it gives 255. The last column is true from 9 bytes on.
    const Case cases[] = {
        {"", "bool", "1 INT", false},
        {"", "f32", "1 SSE", false},
        {"", "f64", "1 SSE", false},
        {"", "*f64", "1 INT", false},
        {"", "fn(f64) -> f64", "1 INT", false},
        {"", "[u8; 0]", "0", false},
        {"", "[f64; 3]", "255", true},
        {"", "[f32; 2]", "1 SSE", false},
        {"", "[f32; 3]", "2 SSE SSE", true},
        {"", "[u8; 9]", "2 INT INT", true},
        {"", "str", "2 INT INT", true},
        {"struct E { }", "E", "0", false},
        {"struct S { a: u8, b: u32, c: u8 }", "S", "2 INT INT", true},
        {"struct S { x: f32, y: f32, z: i32 }", "S", "2 SSE INT", true},
        {"struct S { x: f32, y: i32 }", "S", "1 INT", false},
        {"struct S { d: f64, n: u8 }", "S", "2 SSE INT", true},
        {"struct S { d: f64, e: f64 }", "S", "2 SSE SSE", true},
        {"struct S { v: [f32; 4] }", "S", "2 SSE SSE", true},
        {"struct S { v: [f32; 4], x: u8 }", "S", "255", true},
        {"struct S { a: u64 }", "S", "1 INT", false},
        {"struct S { a: u64, b: u8 }", "S", "2 INT INT", true},
        // Nested structs and arrays of structs classify field by field.
        {"struct P { x: f32, y: f32 } struct S { p: P, q: P }", "S", "2 SSE SSE", true},
        {"struct P { x: f32, y: f32 } struct S { a: [P; 2] }", "S", "2 SSE SSE", true},
        {"struct P { x: f64 } struct S { i: u32, f: f32, p: P }", "S", "2 INT SSE", true},
        // Arrays of empty structs contribute nothing, however long.
        {"struct E { } struct S { e: [E; 18446744073709551614], d: f64 }", "S", "1 SSE", false},
    };
    for (const Case& c : cases) {
        Program p;
        p.declare(c.decls);
        // Called even when the row declares nothing; resolving the type below needs only the
        // built-in parts then.
        p.collect();
        TypeId t = p.resolve(c.type);
        EXPECT_EQ(p.eightbytes(t), c.want) << c.decls << " / " << c.type;
        EXPECT_EQ(abi_is_large_aggregate(&p.tt, t), c.large) << c.decls << " / " << c.type;
    }
    Program p;
    // Types without a size occupy no eightbyte at all.
    EXPECT_EQ(abi_eightbyte_count(&p.tt, tt_new(&p.tt, kTyVoid, 0, 0)), 0u);
    EXPECT_EQ(abi_eightbyte_count(&p.tt, tt_new(&p.tt, kTyError, 0, 0)), 0u);
    EXPECT_FALSE(abi_eightbyte_is_sse(&p.tt, tt_new(&p.tt, kTyI64, 0, 0), 0));
}

TEST(TypeAbi, LargeAggregateBoundary) {
    Program p;
    p.declare("struct Eight { a: u32, b: u32 } struct Nine { a: [u8; 9] } struct Sixteen { a: [u8; 16] } "
              "struct Seventeen { a: [u8; 17] }");
    p.collect();
    // Checks both sides of two limits: 8 against 9 bytes for "large", and 16 against 17 bytes for
    // two eightbytes against memory.
    EXPECT_FALSE(abi_is_large_aggregate(&p.tt, p.struct_type("Eight")));
    EXPECT_TRUE(abi_is_large_aggregate(&p.tt, p.struct_type("Nine")));
    EXPECT_EQ(abi_eightbyte_count(&p.tt, p.struct_type("Sixteen")), 2u);
    EXPECT_EQ(abi_eightbyte_count(&p.tt, p.struct_type("Seventeen")), kEbMemory);
}

// Structs declared one inside the next, 100 000 deep (every other level
// through a one-element array), classify as their innermost fields do, in
// either position of an outer struct.
TEST(TypeAbi, DeeplyNestedStructsClassifyLikeTheirFields) {
    std::string decls = "struct B0 { x: f32, y: f32 } ";
    const int n = 100000;
    // Each struct is declared after the one it contains. With wrappers of this depth, a walk that
    // recursed once per level would need 100 000 stack frames.
    for (int i = 1; i <= n; ++i) {
        std::string inner = "B" + std::to_string(i - 1);
        if (i % 2 == 0) inner = "[" + inner + "; 1]";
        decls += "struct B" + std::to_string(i) + " { b: " + inner + " } ";
    }
    std::string deep = "B" + std::to_string(n);
    // The innermost pair of floats is 8 bytes, so the deep struct fills exactly one eightbyte:
    // bytes 0 to 7 in First, with k at 8, and bytes 8 to 15 in Second, after d.
    decls += "struct First { w: " + deep + ", k: u32 } struct Second { d: f64, w: " + deep + " }";
    Program p;
    p.declare(decls);
    p.collect();
    EXPECT_EQ(p.eightbytes(p.struct_type(deep)), "1 SSE");
    EXPECT_EQ(p.eightbytes(p.struct_type("First")), "2 SSE INT");
    EXPECT_EQ(p.eightbytes(p.struct_type("Second")), "2 SSE SSE");
}

TEST(TypeAbi, ClassifyThreadsTheClassThrough) {
    Program p;
    TypeId f = p.resolve("f64");
    // The arguments after the type are its byte offset, the eightbyte asked about and the class
    // found so far. An f64 at offset 8 fills eightbyte 1 and turns "none" into SSE.
    EXPECT_EQ(abi_classify(&p.tt, f, 8, 1, kEbNone), kEbSse);
    EXPECT_EQ(abi_classify(&p.tt, f, 8, 0, kEbNone), kEbNone);  // touches eightbyte 1 only
    // Integer is final: a float that is added to the same eightbyte does not change it back.
    EXPECT_EQ(abi_classify(&p.tt, f, 8, 1, kEbInteger), kEbInteger);
    // A value that crosses the boundary counts for both sides, and here it turns an SSE class into
    // integer.
    EXPECT_EQ(abi_classify(&p.tt, p.resolve("u16"), 7, 1, kEbSse), kEbInteger);  // bytes 7 and 8
}

// ---- names ----------------------------------------------------------------------------

TEST(TypeNames, PrimitivesAndAliases) {
    struct Case {
        const char* name;
        i32 kind;
        i32 alias;
    };
    // Kind is set for primitives and aliases alike, alias for the alternative names only, and -1
    // means no match. The odd names at the end show that the whole text must match: a prefix,
    // other capitals, or a trailing space or bar all fail.
    const Case cases[] = {
        {"i8", 0, -1},     {"i16", 1, -1},    {"i32", 2, -1},     {"i64", 3, -1},   {"u8", 4, -1},
        {"u16", 5, -1},    {"u32", 6, -1},    {"u64", 7, -1},     {"usize", 8, -1}, {"isize", 9, -1},
        {"bool", 10, -1},  {"f64", 11, -1},   {"f32", 12, -1},    {"sbyte", 0, 0},  {"short", 1, 1},
        {"int", 2, 2},     {"long", 3, 3},    {"byte", 4, 4},     {"ushort", 5, 5}, {"uint", 6, 6},
        {"ulong", 7, 7},   {"double", 11, 11}, {"float", 12, 12}, {"", -1, -1},     {"str", -1, -1},
        {"i", -1, -1},     {"i80", -1, -1},   {"Int", -1, -1},    {"f32 ", -1, -1}, {"u8|", -1, -1},
    };
    Program p;
    for (const Case& c : cases) {
        SymbolId s = p.sym(c.name);
        EXPECT_EQ(tt_primitive_kind(&p.in, s), c.kind) << c.name;
        EXPECT_EQ(tt_alias_kind(&p.in, s), c.alias) << c.name;
    }
    EXPECT_EQ(tt_primitive_kind(&p.in, kNoId), -1);
    // A round trip over kinds 0 to 12: the name given for a kind must lead back to that same kind.
    for (u32 k = 0; k <= kTyF32; ++k) {
        SymbolId s = tt_primitive_name(&p.in, k);
        EXPECT_EQ(tt_primitive_kind(&p.in, s), static_cast<i32>(k));
    }
    EXPECT_EQ(p.in.text(tt_primitive_name(&p.in, kTyUsize)), "usize");
    // Pointers have no single name, so there is nothing to return.
    EXPECT_EQ(tt_primitive_name(&p.in, kTyPtr), kNoId);
    EXPECT_EQ(p.in.text(tt_canonical_name(&p.in, p.sym("string"))), "str");
    // Only an exact "string" is mapped to str; a longer word comes back unchanged.
    SymbolId other = p.sym("strings");
    EXPECT_EQ(tt_canonical_name(&p.in, other), other);
}

// ---- predicates ------------------------------------------------------------------------

TEST(TypePredicates, ByKind) {
    struct Case {
        const char* type;
        bool integer, is_signed, pointer, aggregate;
        u32 bits;
    };
    // The width and the integer test are separate answers. Bool is 8 bits wide, and pointers and
    // function types 64, though none of them counts as an integer, while floats and aggregates
    // report 0. A function type is not a pointer either.
    const Case cases[] = {
        {"i8", true, true, false, false, 8},       {"u8", true, false, false, false, 8},
        {"i16", true, true, false, false, 16},     {"u16", true, false, false, false, 16},
        {"i32", true, true, false, false, 32},     {"u32", true, false, false, false, 32},
        {"i64", true, true, false, false, 64},     {"u64", true, false, false, false, 64},
        {"usize", true, false, false, false, 64},  {"isize", true, true, false, false, 64},
        {"bool", false, false, false, false, 8},   {"f64", false, false, false, false, 0},
        {"f32", false, false, false, false, 0},    {"*u8", false, false, true, false, 64},
        {"fn()", false, false, false, false, 64},  {"[u8; 4]", false, false, false, true, 0},
        {"str", false, false, false, true, 0},
    };
    for (const Case& c : cases) {
        Program p;
        TypeId t = p.resolve(c.type);
        EXPECT_EQ(tt_is_integer(&p.tt, t), c.integer) << c.type;
        EXPECT_EQ(tt_is_signed(&p.tt, t), c.is_signed) << c.type;
        EXPECT_EQ(tt_is_pointer(&p.tt, t), c.pointer) << c.type;
        EXPECT_EQ(tt_is_aggregate(&p.tt, t), c.aggregate) << c.type;
        EXPECT_EQ(tt_int_bits(&p.tt, t), c.bits) << c.type;
    }
    Program p;
    // Void and the error type have no width, the same answer as for floats.
    EXPECT_EQ(tt_int_bits(&p.tt, tt_new(&p.tt, kTyVoid, 0, 0)), 0u);
    EXPECT_EQ(tt_int_bits(&p.tt, tt_new(&p.tt, kTyError, 0, 0)), 0u);
}

TEST(TypePredicates, StrShape) {
    Program p;
    // The shape is exactly two fields: a pointer to u8, then a usize. Field names and `mut` do not
    // matter, but the order, the pointee, the number of fields and the signedness of the length
    // do.
    p.declare("struct Text { p: *u8, n: usize } struct MutText { q: *mut u8, len: usize } "
              "struct Swapped { n: usize, p: *u8 } struct Wide { p: *u16, n: usize } "
              "struct Three { p: *u8, n: usize, x: u8 } struct Signed { p: *u8, n: isize }");
    p.collect();
    struct Case {
        const char* name;
        bool shaped;
    };
    const Case cases[] = {{"str", true},   {"Text", true},  {"MutText", true}, {"Swapped", false},
                          {"Wide", false}, {"Three", false}, {"Signed", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(tt_struct_is_str_shaped(&p.tt, p.struct_index(c.name)), c.shaped) << c.name;
        EXPECT_EQ(tt_is_str(&p.tt, p.struct_type(c.name)), c.shaped) << c.name;
    }
    // The exact test accepts struct 0 itself or one pointer to it. Text has the same shape but is
    // another struct, and two levels of pointer are one too many.
    EXPECT_TRUE(tt_is_str_exact(&p.tt, p.resolve("str")));
    EXPECT_TRUE(tt_is_str_exact(&p.tt, p.resolve("*mut string")));
    EXPECT_FALSE(tt_is_str_exact(&p.tt, p.resolve("Text")));
    EXPECT_FALSE(tt_is_str_exact(&p.tt, p.resolve("**str")));
    // The shape test, unlike the exact one, does not look through a pointer.
    EXPECT_FALSE(tt_is_str(&p.tt, p.resolve("*str")));

    TypeTable empty;
    // The type row names struct 0 in a table that has no structs, so the index alone must not be
    // taken as proof of str.
    TypeId s0 = tt_new(&empty, kTyStruct, 0, 0);
    EXPECT_FALSE(tt_is_str(&empty, s0));
    EXPECT_FALSE(tt_is_str_exact(&empty, s0));
}

// ---- equality and compatibility -------------------------------------------------------------

TEST(TypeCompare, EqualityAndCompatibility) {
    struct Case {
        const char* value;
        const char* expected;
        bool equal, compatible;
    };
    // Equality ignores `mut` at any depth. Compatibility adds two exceptions at the outermost
    // level: a str-shaped struct goes with str in both directions, and an unresolved type goes
    // with anything, which avoids follow-up errors. Neither reaches inside pointers or arrays.
    // Text and Other share a shape but neither is str, so they stay apart.
    const Case cases[] = {
        {"u8", "u8", true, true},
        {"u8", "i8", false, false},
        {"int", "i32", true, true},
        {"usize", "u64", false, false},
        {"[u8; 4]", "[u8; 4]", true, true},
        {"[u8; 4]", "[u8; 5]", false, false},
        {"[u8; 4]", "[i8; 4]", false, false},
        {"*mut [u8; 4]", "*[u8; 4]", true, true},
        {"**mut u8", "*mut *u8", true, true},
        {"*u8", "*u16", false, false},
        {"*u8", "[u8; 1]", false, false},
        {"fn(i32) -> i64", "fn(i32) -> i64", true, true},
        {"fn(i32) -> i64", "fn(i32) -> i32", false, false},
        {"fn(i32) -> i64", "fn(i64) -> i64", false, false},
        {"fn(i32)", "fn(i32, i32)", false, false},
        {"fn(*mut u8)", "fn(*u8)", true, true},
        {"fn(fn(u8) -> u8) -> fn()", "fn(fn(u8) -> u8) -> fn()", true, true},
        {"Text", "str", false, true},
        {"str", "Text", false, true},
        {"string", "str", true, true},
        {"Text", "Other", false, false},
        {"Text", "Text", true, true},
        {"*Text", "*str", false, false},
        {"Missing", "u8", false, true},
        {"fn(u8)", "Missing", false, true},
        {"[Missing; 2]", "[u8; 2]", false, false},
    };
    for (const Case& c : cases) {
        // Each row gets its own table, so the unresolved names in the last rows cannot affect the
        // others.
        Program p;
        p.declare("struct Text { p: *u8, n: usize } struct Other { q: *u8, m: usize }");
        p.collect();
        TypeId x = p.resolve(c.value);
        TypeId y = p.resolve(c.expected);
        EXPECT_EQ(tt_equal(&p.tt, x, y), c.equal) << c.value << " == " << c.expected;
        // Equality must not depend on the order of its arguments, so it is asked both ways;
        // compatibility is asked only from value to expected.
        EXPECT_EQ(tt_equal(&p.tt, y, x), c.equal) << c.expected << " == " << c.value;
        EXPECT_EQ(tt_compatible(&p.tt, x, y), c.compatible) << c.value << " -> " << c.expected;
    }
}

TEST(TypeCompare, VoidResultsAreEqual) {
    Program p;
    // Written without an arrow, so the result type is the void that resolving kNoId produces. It
    // must equal a void row made by hand.
    TypeId written = p.resolve("fn(i32)");
    VecU32 params;
    params.push(p.resolve("i32"));
    TypeId unit = tt_new_fn_type(&p.tt, &params, tt_new(&p.tt, kTyVoid, 0, 0));
    EXPECT_TRUE(tt_equal(&p.tt, written, unit));
    EXPECT_TRUE(tt_equal(&p.tt, tt_new(&p.tt, kTyError, 0, 0), tt_new(&p.tt, kTyError, 0, 0)));
    // Void and error are different types, yet compatible, because an error on either side is let
    // through.
    EXPECT_FALSE(tt_equal(&p.tt, tt_new(&p.tt, kTyVoid, 0, 0), tt_new(&p.tt, kTyError, 0, 0)));
    EXPECT_TRUE(tt_compatible(&p.tt, tt_new(&p.tt, kTyVoid, 0, 0), tt_new(&p.tt, kTyError, 0, 0)));
}

// ---- type text ----------------------------------------------------------------------------

TEST(TypeText, Render) {
    struct Case {
        const char* type;
        const char* text;
    };
    // The text names the resolved type, so aliases disappear: "long" is printed as i64 and
    // "string" as str. An unresolved part is printed in its place, as in "[<error>; 3]".
    const Case cases[] = {
        {"i8", "i8"},
        {"u64", "u64"},
        {"usize", "usize"},
        {"bool", "bool"},
        {"f32", "f32"},
        {"long", "i64"},
        {"float", "f32"},
        {"string", "str"},
        {"*u8", "*u8"},
        {"*mut u8", "*mut u8"},
        {"*mut [u8; 16]", "*mut [u8; 16]"},
        {"*mut *u8", "*mut *u8"},
        {"[[u8; 2]; 3]", "[[u8; 2]; 3]"},
        {"[u8; 18446744073709551614]", "[u8; 18446744073709551614]"},
        {"[*mut Point; 0]", "[*mut Point; 0]"},
        {"fn()", "fn()"},
        {"fn(i32, *u8) -> bool", "fn(i32, *u8) -> bool"},
        {"fn(fn(i64) -> i64) -> fn()", "fn(fn(i64) -> i64) -> fn()"},
        {"*fn(Point) -> [f64; 2]", "*fn(Point) -> [f64; 2]"},
        {"Missing", "<error>"},
        {"[Missing; 3]", "[<error>; 3]"},
    };
    for (const Case& c : cases) {
        Program p;
        p.declare("struct Point { x: f64, y: f64 }");
        p.collect();
        EXPECT_EQ(p.render(p.resolve(c.type)), c.text) << c.type;
    }
    Program p;
    // Void alone prints as "()", but as the result of a function type it is left out together with
    // the arrow, as the "fn()" case below shows.
    EXPECT_EQ(p.render(tt_new(&p.tt, kTyVoid, 0, 0)), "()");
    EXPECT_EQ(p.render(tt_new(&p.tt, kTyError, 0, 0)), "<error>");
    VecU32 none;
    EXPECT_EQ(p.render(tt_new_fn_type(&p.tt, &none, tt_new(&p.tt, kTyVoid, 0, 0))), "fn()");
    // Rendering appends.
    ByteBuf b;
    // The existing text must survive, so a caller can build a message around a type.
    b.append("E!");
    tt_render(&p.tt, &p.in, &b, p.resolve("*mut u8"));
    EXPECT_EQ(b.view(), "E!*mut u8");
}

// ---- resolution and signatures -------------------------------------------------------------

TEST(TypeResolve, NodeShapes) {
    Program p;
    // kNoId stands for a type that was not written, such as a missing result.
    TypeId v = tt_resolve(&p.tt, &p.ast, &p.in, kNoId);
    EXPECT_EQ(tt_kind(&p.tt, v), kTyVoid);
    TypeId q = p.resolve("*mut *u8");
    EXPECT_EQ(tt_kind(&p.tt, q), kTyPtr);
    EXPECT_EQ(tt_b(&p.tt, q), 1u);
    // Slot b is the `mut` flag of one pointer level. In "*mut *u8" the outer level has 1 and the
    // inner one 0.
    EXPECT_EQ(tt_b(&p.tt, tt_a(&p.tt, q)), 0u);
    EXPECT_EQ(tt_kind(&p.tt, tt_a(&p.tt, tt_a(&p.tt, q))), kTyU8);
    TypeId arr = p.resolve("[u8; 0x10]");
    EXPECT_EQ(tt_kind(&p.tt, arr), kTyArray);
    // For an array, slot a is the element type and slot b the length.
    EXPECT_EQ(tt_b(&p.tt, arr), 16u);
    TypeId s = p.resolve("str");
    EXPECT_EQ(tt_kind(&p.tt, s), kTyStruct);
    // For a struct, slot a is its index, and both spellings lead to the built-in struct 0.
    EXPECT_EQ(tt_a(&p.tt, s), 0u);
    EXPECT_EQ(tt_a(&p.tt, p.resolve("string")), 0u);
    EXPECT_EQ(tt_error_count(&p.tt), 0u);
}

TEST(TypeResolve, DeclarationSignatures) {
    Program p;
    p.declare("struct P { x: i32 } fn f(a: i32, b: *mut P) -> bool; fn g(); fn h(x: fn(u8) -> u8) -> P;");
    p.collect();
    // Functions are numbered on their own, in the order written: f is 0, g is 1 and h is 2, and
    // the struct in front does not count.
    EXPECT_EQ(tt_decl_count(&p.tt), 3u);
    EXPECT_EQ(tt_decl_param_count(&p.tt, 0), 2u);
    EXPECT_EQ(p.render(tt_decl_param(&p.tt, 0, 0)), "i32");
    EXPECT_EQ(p.render(tt_decl_param(&p.tt, 0, 1)), "*mut P");
    EXPECT_EQ(p.render(tt_decl_ret(&p.tt, 0)), "bool");
    EXPECT_EQ(tt_decl_param_count(&p.tt, 1), 0u);
    // A function without an arrow still has a result type, namely void.
    EXPECT_EQ(tt_kind(&p.tt, tt_decl_ret(&p.tt, 1)), kTyVoid);
    EXPECT_EQ(p.render(tt_decl_param(&p.tt, 2, 0)), "fn(u8) -> u8");
    EXPECT_EQ(p.render(tt_decl_ret(&p.tt, 2)), "P");
    EXPECT_EQ(tt_error_count(&p.tt), 0u);
}

// Every type that names nothing is counted, wherever it is written, so the
// checker cannot end without errors while a type failed.
TEST(TypeResolve, UnresolvedNamesAreCounted) {
    struct Case {
        const char* decls;
        u64 errors;
    };
    // Errors are counted per failing name and not per declaration: the fifth row has Pointt and
    // Nope wrong but Point right, which makes 2. "String" with a capital is no alias, and a length
    // left to be inferred is an error in a field.
    const Case cases[] = {
        {"struct S { a: Pointt }", 1},
        {"struct S { a: [*Pointt; 2], b: u8 }", 1},
        {"fn f(a: Pointt);", 1},
        {"fn f() -> Pointt;", 1},
        {"fn f(a: fn(Pointt) -> Nope) -> Point;", 2},
        {"struct S { a: Point } fn f(p: Point) -> *Point;", 0},
        {"struct S { a: String }", 1},
        {"struct S { a: [u8; _] }", 1},
    };
    for (const Case& c : cases) {
        Program p;
        p.declare("struct Point { x: f64 }");
        // The second call adds to the store, so the row's declarations can use Point.
        p.declare(c.decls);
        p.collect();
        EXPECT_EQ(tt_error_count(&p.tt), c.errors) << c.decls;
    }
    // The types of lets, casts and constants are resolved one by one.
    Program p;
    TypeId t = p.resolve("*mut Strukt");
    // The pointer around the failed name is kept; only the part that could not be resolved turns
    // into an error.
    EXPECT_EQ(p.render(t), "*mut <error>");
    EXPECT_EQ(tt_error_count(&p.tt), 1u);
    p.resolve("[u8; _]");
    EXPECT_EQ(tt_error_count(&p.tt), 2u);
    // A type that resolves must leave the count where it was.
    p.resolve("u8");
    EXPECT_EQ(tt_error_count(&p.tt), 2u);
}

TEST(TypeResolve, SelfContainingStructsAreRefused) {
    struct Case {
        const char* decls;
        const char* name;
        const char* want;
    };
    // The field that would close the cycle becomes an error type of size 0 and alignment 1, so the
    // next field gets the same offset. In the second row s and y are both at 4, and the end at 5
    // is rounded up to 8. With A and B, laying out A first needs B, so the cycle is cut inside B
    // and A gets a complete B.
    const Case cases[] = {
        {"struct S { s: S }", "S", "size=0 align=1 s:<error>@0"},
        {"struct S { x: u32, s: S, y: u8 }", "S", "size=8 align=4 x:u32@0 s:<error>@4 y:u8@4"},
        {"struct S { a: [S; 2] }", "S", "size=0 align=1 a:<error>@0"},
        {"struct S { a: [[S; 2]; 3], p: *S }", "S", "size=8 align=8 a:<error>@0 p:*S@0"},
        {"struct A { b: B } struct B { a: A, x: u8 }", "B", "size=1 align=1 a:<error>@0 x:u8@0"},
        {"struct A { b: B } struct B { a: A, x: u8 }", "A", "size=1 align=1 b:B@0"},
        {"struct A { b: B } struct B { c: [C; 2] } struct C { a: A, f: f32 }", "A", "size=8 align=4 b:B@0"},
        {"struct A { b: B } struct B { c: [C; 2] } struct C { a: A, f: f32 }", "C",
         "size=4 align=4 a:<error>@0 f:f32@0"},
    };
    for (const Case& c : cases) {
        Program p;
        p.declare(c.decls);
        p.collect();
        // One cycle gives one error, however many structs it runs through.
        EXPECT_EQ(tt_error_count(&p.tt), 1u) << c.decls;
        EXPECT_EQ(p.layout(c.name), c.want) << c.decls;
        // Classification walks the fields and ends.
        TypeId t = p.struct_type(c.name);
        // The results are not looked at; the calls just have to return. Indexes up to 2 also go
        // past the end of the small structs.
        for (u32 i = 0; i < 3; ++i) abi_eightbyte_is_sse(&p.tt, t, i);
    }
}

TEST(TypeResolve, DeeplyNestedStructsLayOut) {
    // S0 holds S1 holds ... S4999 by value; S4999 holds a u64.
    std::string decls;
    const int n = 5000;
    // S0 comes first but needs S1, which needs S2 and so on, so none of these sizes is known until
    // the last struct has been laid out.
    for (int i = 0; i < n - 1; ++i) decls += "struct S" + std::to_string(i) + " { s: S" + std::to_string(i + 1) + " } ";
    decls += "struct S" + std::to_string(n - 1) + " { x: u64 }";
    Program p;
    p.declare(decls);
    p.collect();
    EXPECT_EQ(tt_error_count(&p.tt), 0u);
    // A wrapper adds nothing, so the 8 bytes of the innermost u64 reach S0 unchanged.
    EXPECT_EQ(p.layout("S0"), "size=8 align=8 s:S1@0");
}

TEST(TypeResolve, SizesThatDoNotFitAreRefused) {
    struct Case {
        const char* decls;
        const char* name;
        const char* want;
    };
    // Sizes may go up to 2^64 - 1. In the first row a takes 2^64 - 2 bytes, b takes the last one
    // that fits and c is refused. In the second, a ends at 2^64 - 8 and another u64 would end at
    // 2^64. In the third, the end 2^64 - 1 fits but cannot be rounded up to a multiple of 2. A
    // refused field counts as empty, and the fields after it are still placed.
    const Case cases[] = {
        // The last byte of the address space still fits; one more does not.
        {"struct S { a: [u8; 18446744073709551614], b: u8, c: u8 }", "S",
         "size=18446744073709551615 align=1 a:[u8; 18446744073709551614]@0 b:u8@18446744073709551614 "
         "c:<error>@18446744073709551615"},
        {"struct S { a: [u64; 2305843009213693951], b: u64 }", "S",
         "size=18446744073709551608 align=8 a:[u64; 2305843009213693951]@0 b:<error>@18446744073709551608"},
        // The field fits, but the struct's size can no longer be rounded up.
        {"struct S { a: u16, b: [u8; 18446744073709551613] }", "S", "size=2 align=2 a:u16@0 b:<error>@2"},
        // An array whose size does not fit at all.
        {"struct S { a: [u64; 2305843009213693952] }", "S", "size=0 align=1 a:<error>@0"},
        // The element struct is laid out only after the field's type is resolved.
        {"struct W { a: [E; 2305843009213693952], x: u8 } struct E { v: u64 }", "W",
         "size=1 align=1 a:<error>@0 x:u8@0"},
    };
    for (const Case& c : cases) {
        Program p;
        p.declare(c.decls);
        p.collect();
        EXPECT_EQ(tt_error_count(&p.tt), 1u) << c.decls;
        EXPECT_EQ(p.layout(c.name), c.want) << c.decls;
    }
    struct TypeCase {
        const char* type;
        bool fits;
    };
    // The first type needs 2^32 * 2^32 * 8 = 2^67 bytes. An outer length of 0 does not save an
    // inner array that is too big, and neither does a pointer in front of it. A 0 in the middle
    // keeps the whole at 0 bytes. The last is 2^34 * (2^30 - 1) = 2^64 - 2^34, which fits.
    const TypeCase types[] = {
        {"[[u64; 4294967296]; 4294967296]", false},
        {"[[[u8; 4294967296]; 4294967296]; 0]", false},
        {"[[[u8; 4294967296]; 0]; 4294967296]", true},
        {"*[[u64; 4294967296]; 4294967296]", false},
        {"[[u32; 4294967296]; 1073741823]", true},
    };
    for (const TypeCase& c : types) {
        Program p;
        TypeId t = p.resolve(c.type);
        // An oversized type is counted once, even when it sits inside other types.
        EXPECT_EQ(tt_error_count(&p.tt), c.fits ? 0u : 1u) << c.type;
        EXPECT_EQ(p.render(t).find("<error>") == std::string::npos, c.fits) << c.type;
    }
    // A row built directly never reports a wrapped size.
    Program p;
    // tt_new skips the check that resolving makes. 2^62 elements of 8 bytes are 2^65 bytes, which
    // would wrap to 0 in 64 bits and look like an empty type.
    TypeId big = tt_new(&p.tt, kTyArray, tt_new(&p.tt, kTyU64, 0, 0), 1ull << 62);
    u64 size = 1;
    EXPECT_FALSE(tt_size_checked(&p.tt, big, &size));
    // The unchecked size stops at the largest number instead of wrapping, so the classification
    // below sees a huge type and answers memory.
    EXPECT_EQ(tt_size_of(&p.tt, big), ~0ull);
    EXPECT_EQ(abi_eightbyte_count(&p.tt, big), kEbMemory);
}

}  // namespace
}  // namespace tesk
