// The feature-module records that the parser declares into.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/mono.h"
#include "features/pattern.h"

namespace tesk {
namespace {

// prefix followed by the decimal digits of i.
std::string numbered(const char* prefix, int i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

// GoogleTest builds a new fixture object for each TEST_F, so the tests below can expect row 0, a
// count of 1 or an empty argument pool without any reset.
class MonoFixture : public ::testing::Test {
protected:
    Interner in;
    AstStore ast;
    // Declared last because members are initialised in declaration order: m is built from the
    // addresses of the other two, and is also destroyed before them.
    Mono m{&ast, &in};
    u32 sym(std::string_view s) { return intern_or_die(&in, s); }
    u32 named(std::string_view s) { return ast_add_type(&ast, type_kind::kNamed, sym(s), 0); }
    std::string mangled(u32 t) {
        ByteBuf b;
        mono_mangle_type(&m, &b, t);
        // The view is copied into a std::string because b, which holds the bytes, ends with this
        // call.
        return std::string(b.view());
    }
};

TEST_F(MonoFixture, Mangling) {
    u32 u8t = named("u8");
    EXPECT_EQ(mangled(named("i32")), "i32");
    // The last argument of a pointer type tells the two spellings apart: 1 gives ptrmut_, 0 gives
    // ptr_.
    EXPECT_EQ(mangled(ast_add_type(&ast, type_kind::kPointer, u8t, 1)), "ptrmut_u8");
    // For an array the last argument is the length. Prefixes are written from the outermost type
    // inwards, so an array of 4 pointers to i64 reads arr4_, ptr_, i64.
    EXPECT_EQ(mangled(ast_add_type(&ast, type_kind::kArray, ast_add_type(&ast, type_kind::kPointer, named("i64"), 0), 4)),
              "arr4_ptr_i64");
    // A function type names its parameters as a run in the shared AST list, so the start is read
    // before the two pushes.
    u32 first = ast_list_len(&ast);
    ast_list_push(&ast, named("i32"));
    ast_list_push(&ast, ast_add_type(&ast, type_kind::kPointer, u8t, 0));
    // The run is packed into one word, start in the high 32 bits and count 2 in the low ones. The
    // cast comes before the shift because shifting a 32-bit value by 32 is undefined.
    u32 f = ast_add_type(&ast, type_kind::kFunction, named("bool"), static_cast<u64>(first) << 32 | 2);
    EXPECT_EQ(mangled(f), "fn2_i32_ptr_u8_to_bool");
    // With a count of 0 no parameter is read, so the current end of the list will do as the start.
    // A return type of kNoId is spelled void.
    EXPECT_EQ(mangled(ast_add_type(&ast, type_kind::kFunction, kNoId, static_cast<u64>(ast_list_len(&ast)) << 32)),
              "fn0_to_void");
    // An inferred length has no spelling of its own: its value is printed as a plain number, here
    // 2^64 - 1.
    EXPECT_EQ(mangled(ast_add_type(&ast, type_kind::kArray, u8t, kInferredLength)), "arr18446744073709551615_u8");
    EXPECT_EQ(in.text(mono_size_of_name(&m, named("Point"))), "size_of$Point");
}

TEST_F(MonoFixture, InstancesAreSharedByName) {
    VecU32 args;
    args.push(named("i32"));
    u32 a = mono_request_instance(&m, sym("max"), &args, true);
    // The same template name and arguments give the name max__i32 again, so the request finds the
    // existing instance instead of adding a row.
    u32 b = mono_request_instance(&m, sym("max"), &args, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(in.text(a), "max__i32");
    EXPECT_EQ(mono_instance_count(&m), 1u);
    // Both requests appended their argument run.
    EXPECT_EQ(m.arg_pool.len(), 2u);
    VecU32 two;
    two.push(named("i32"));
    two.push(ast_add_type(&ast, type_kind::kPointer, named("u8"), 0));
    // Two underscores part the template name from its arguments, and a single one parts the
    // arguments from each other.
    EXPECT_EQ(in.text(mono_request_instance(&m, sym("Pair"), &two, false)), "Pair__i32_ptr_u8");
}

TEST_F(MonoFixture, InsideGenericMarkClearedByLaterOutsideRequest) {
    VecU32 args;
    args.push(named("u8"));
    mono_generic_enter(&m);
    EXPECT_TRUE(mono_in_generic(&m));
    // Requested between enter and leave, so the new instance in row 0 is marked with 1.
    mono_request_instance(&m, sym("f"), &args, true);
    EXPECT_EQ(m.inst_in_generic.get(0), 1u);
    mono_generic_leave(&m);
    mono_generic_leave(&m);  // never below 0
    EXPECT_FALSE(mono_in_generic(&m));
    // This has the same name and arguments as before, so it reaches row 0 again. One request from
    // outside is enough to clear the mark, even though the first came from inside a generic.
    mono_request_instance(&m, sym("f"), &args, true);
    EXPECT_EQ(m.inst_in_generic.get(0), 0u);
}

TEST_F(MonoFixture, ParamsBoundsAndTemplates) {
    EXPECT_EQ(mono_bound_kind(&m, sym("Any")), kBoundAny);
    EXPECT_EQ(mono_bound_kind(&m, sym("Int")), kBoundInt);
    EXPECT_EQ(mono_bound_kind(&m, sym("Scalar")), kBoundScalar);
    // The match is on exact case: "int" is not the built-in "Int", and a name that is not built in
    // is taken as an interface bound.
    EXPECT_EQ(mono_bound_kind(&m, sym("int")), kBoundIface);
    mono_param_add(&m, sym("T"));
    // The call names no parameter: the bound goes to the one added last, which is T here. Bounds
    // for T therefore have to come before U is added.
    EXPECT_TRUE(mono_param_add_bound(&m, kBoundInt, sym("Int")));
    EXPECT_FALSE(mono_param_add_bound(&m, kBoundInt, sym("Int")));
    EXPECT_TRUE(mono_param_add_bound(&m, kBoundIface, sym("Show")));
    EXPECT_TRUE(mono_param_add_bound(&m, kBoundIface, sym("Debug")));
    // Show is not the latest bound, so the duplicate check has to look at the earlier ones too,
    // not just at Debug.
    EXPECT_FALSE(mono_param_add_bound(&m, kBoundIface, sym("Show")));
    // Int, Show and Debug are counted; the two refused repeats are not.
    EXPECT_EQ(m.param_bound_count.get(0), 3u);
    mono_param_add(&m, sym("U"));
    EXPECT_TRUE(mono_param_exists_from(&m, 0, sym("T")));
    // The search begins at the given row. T sits in row 0, so a search from row 1 sees only U.
    EXPECT_FALSE(mono_param_exists_from(&m, 1, sym("T")));

    mono_register_fn_template(&m, sym("max"), 0, 1, 0, 2, kNoId, 0);
    // A repeated function template raises the error count and adds no row. The first registration
    // stays in force, which the body of row 0 shows below.
    mono_register_fn_template(&m, sym("max"), 1, 1, 0, 2, kNoId, 1);
    EXPECT_EQ(mono_fn_template_count(&m), 1u);
    EXPECT_EQ(mono_error_count(&m), 1u);
    EXPECT_EQ(m.fn_body.get(0), 0u);
    mono_register_struct_template(&m, sym("max"), 0, 1, 0, 0);
    EXPECT_EQ(mono_error_count(&m), 1u);  // another kind of template
    // Struct templates have their own rows, so this one is row 0 although a function template of
    // the same name has a row 0 as well.
    EXPECT_EQ(mono_find_struct_template(&m, sym("max")), 0u);
}

TEST(Pattern, EnumsAndMatches) {
    Pattern p;
    Interner in;
    u32 color = intern_or_die(&in, "Color");
    u32 e = pattern_declare_enum(&p, color);
    // A variant's payload types are a run in one shared pool. The start is taken before the types
    // are pushed, and the count is handed over with the variant afterwards.
    u32 start = pattern_payload_count(&p);
    pattern_add_variant(&p, e, intern_or_die(&in, "Red"), start, 0);
    start = pattern_payload_count(&p);
    pattern_push_payload_type(&p, 4);
    pattern_push_payload_type(&p, 5);
    pattern_add_variant(&p, e, intern_or_die(&in, "Rgb"), start, 2);
    // A repeated variant name is counted as an error but still gets a row, so the enum ends with 3
    // variants. A lookup of Red goes on giving the first one, row 0.
    pattern_add_variant(&p, e, intern_or_die(&in, "Red"), pattern_payload_count(&p), 0);
    EXPECT_EQ(pattern_error_count(&p), 1u);
    EXPECT_EQ(pattern_enum_variant_count(&p, e), 3u);
    u32 rgb = pattern_find_variant(&p, e, intern_or_die(&in, "Rgb"));
    EXPECT_EQ(pattern_variant_ordinal(&p, rgb), 1u);
    EXPECT_EQ(pattern_variant_payload_count(&p, rgb), 2u);
    EXPECT_EQ(pattern_payload_type(&p, pattern_variant_payload_start(&p, rgb) + 1), 5u);
    EXPECT_EQ(pattern_find_variant(&p, e, intern_or_die(&in, "Red")), 0u);
    // No enum 7 was declared; the lookup answers kNoId for it.
    EXPECT_EQ(pattern_find_variant(&p, 7, intern_or_die(&in, "Red")), kNoId);
    pattern_declare_enum(&p, color);
    EXPECT_EQ(pattern_error_count(&p), 2u);
    EXPECT_EQ(pattern_find_enum(&p, color), 0u);

    // Sub-patterns first, then their run, then the variant pattern.
    u32 w = pattern_new_pattern(&p, kPatWildcard, 0, 0, 0, 0, 0, 0);
    u32 b = pattern_new_pattern(&p, kPatBinding, intern_or_die(&in, "x"), 0, 0, 0, 0, 0);
    u32 sub = pattern_subpattern_count(&p);
    pattern_push_subpattern(&p, w);
    pattern_push_subpattern(&p, b);
    // The last two arguments are the start and length of the sub-pattern run, so both entries must
    // be in place first. Entry 0 of the run is the wildcard and entry 1 the binding.
    u32 v = pattern_new_pattern(&p, kPatVariant, color, rgb, 0, 0, sub, 2);
    EXPECT_TRUE(pattern_pat_irrefutable(&p, b));
    // A binding accepts any value, but v can fail because a Color may also be Red.
    EXPECT_FALSE(pattern_pat_irrefutable(&p, v));
    EXPECT_EQ(pattern_sub_at(&p, pattern_pat_first_sub(&p, v) + 1), b);
    u32 m0 = pattern_new_match(&p, 11);
    pattern_add_arm(&p, m0, v, 1);
    pattern_add_arm(&p, m0, w, 2);
    // Arms of all matches share one table. The first match holds arms 0 and 1, so this one starts
    // at 2. A match's arms are read as first arm plus offset, so they are added before the next
    // match is opened.
    u32 m1 = pattern_new_match(&p, 12);
    EXPECT_EQ(pattern_match_arm_count(&p, m0), 2u);
    EXPECT_EQ(pattern_match_first_arm(&p, m1), 2u);
    EXPECT_EQ(pattern_arm_body(&p, pattern_match_first_arm(&p, m0) + 1), 2u);

    u32 name = intern_or_die(&in, "__match#17");
    EXPECT_TRUE(pattern_is_match_name(&in, name));
    EXPECT_EQ(pattern_match_index(&in, name), 17u);
    // The # is part of the prefix, so a name without it is not a match name.
    EXPECT_FALSE(pattern_is_match_name(&in, intern_or_die(&in, "__match")));
    EXPECT_TRUE(pattern_has_path(&in, intern_or_die(&in, "Color::Red")));
    // Only a double colon makes a path.
    EXPECT_FALSE(pattern_has_path(&in, intern_or_die(&in, "Color:Red")));
}

TEST(Err, SetsMembersAndNames) {
    Err e;
    Interner in;
    u32 io = intern_or_die(&in, "IoError");
    u32 s = err_declare_set(&e, io);
    EXPECT_EQ(err_declare_set(&e, io), kNoId);
    EXPECT_TRUE(err_add_member(&e, s, intern_or_die(&in, "NotFound")));
    EXPECT_TRUE(err_add_member(&e, s, intern_or_die(&in, "Denied")));
    // The refused repeat leaves the count at 2 and the codes unchanged.
    EXPECT_FALSE(err_add_member(&e, s, intern_or_die(&in, "NotFound")));
    EXPECT_EQ(err_set_member_count(&e, s), 2u);
    // Codes start at 1 in the order members are added: NotFound is 1, Denied is 2. That leaves 0
    // free to mean that the name is not in the set.
    EXPECT_EQ(err_member_code(&e, s, intern_or_die(&in, "Denied")), 2u);
    EXPECT_EQ(err_member_code(&e, s, intern_or_die(&in, "Other")), 0u);
    EXPECT_EQ(err_declare_union(&e, io, 3), 0u);
    // Unlike sets, unions are not checked for repeats: the same arguments give a second row.
    EXPECT_EQ(err_declare_union(&e, io, 3), 1u);
    err_add_catch_binding(&e, 9, intern_or_die(&in, "err"));
    EXPECT_EQ(in.text(err_catch_binding(&e, 9)), "err");
    EXPECT_EQ(err_catch_binding(&e, 8), kNoId);

    struct NameCase {
        const char* text;
        i64 want;
    };
    // The index is read only when the text is exactly __eu# followed by one or more decimal
    // digits; otherwise the result is -1. The last case has twenty digits and exceeds 2^64 - 1, so
    // it must be refused and not wrap to some valid-looking index.
    for (NameCase c : {NameCase{"__eu#0", 0}, NameCase{"__eu#12", 12}, NameCase{"__eu#", -1},
                       NameCase{"__eu#1a", -1}, NameCase{"__eu", -1}, NameCase{"x__eu#1", -1},
                       NameCase{"__eu#99999999999999999999", -1}})
        EXPECT_EQ(err_union_index_of_name(&in, intern_or_die(&in, c.text)), c.want) << c.text;
    EXPECT_TRUE(err_is_try(&in, intern_or_die(&in, "__try#")));
    EXPECT_TRUE(err_is_try_or_catch(&in, intern_or_die(&in, "__catch#")));
    EXPECT_FALSE(err_is_catch(&in, intern_or_die(&in, "__catch")));
}

TEST(GcInfo, ClassesAndFields) {
    GcInfo g;
    Interner in;
    u32 node = intern_or_die(&in, "Node");
    u32 c = gc_declare_class(&g, node);
    EXPECT_EQ(gc_declare_class(&g, node), kNoId);
    EXPECT_TRUE(gc_is_class(&g, node));
    gc_set_base(&g, c, intern_or_die(&in, "Base"));
    EXPECT_TRUE(gc_add_field(&g, c, intern_or_die(&in, "next"), 4));
    // A field name may occur once per class, even with another type expression. Leaf can still
    // have its own next.
    EXPECT_FALSE(gc_add_field(&g, c, intern_or_die(&in, "next"), 5));
    u32 d = gc_declare_class(&g, intern_or_die(&in, "Leaf"));
    EXPECT_TRUE(gc_add_field(&g, d, intern_or_die(&in, "next"), 6));
    EXPECT_EQ(gc_class_field_count(&g, c), 1u);
    // Fields of all classes share one table. Node's next took row 0 and its refused repeat took
    // none, so Leaf starts at row 1.
    EXPECT_EQ(gc_class_field_first(&g, d), 1u);
    EXPECT_EQ(gc_field_type_expr(&g, gc_class_field_first(&g, d)), 6u);
    // Type ids run one ahead of the rows: Leaf is row 1 and has id 2.
    EXPECT_EQ(gc_type_id(&g, d), 2u);
    // A class whose base was never set reports 0, not kNoId.
    EXPECT_EQ(gc_class_base(&g, d), 0u);
    EXPECT_EQ(gcinfo_runtime_used(&g), 0u);
    gcinfo_set_runtime_used(&g, 1);
    EXPECT_EQ(gcinfo_runtime_used(&g), 1u);
}

// Class lookups go through the name index: the first class of a name wins,
// closure environments are found too, and a long program of classes with
// a chain of bases is checked without a scan per lookup.
TEST(GcInfo, LookupByNameIndex) {
    GcInfo g;
    Interner in;
    u32 late = intern_or_die(&in, "Late");
    EXPECT_EQ(gc_find_class(&g, late), kNoId);
    // kNoId is a legal argument here and is simply not found, also while no class has been
    // declared.
    EXPECT_EQ(gc_find_class(&g, kNoId), kNoId);
    for (int i = 0; i < 5000; ++i) {
        u32 row = gc_declare_class(&g, intern_or_die(&in, numbered("C", i)));
        EXPECT_EQ(row, static_cast<u32>(i));
    }
    EXPECT_EQ(gc_find_class(&g, intern_or_die(&in, "C4321")), 4321u);
    EXPECT_EQ(gc_declare_class(&g, intern_or_die(&in, "C17")), kNoId);
    // The name was looked up before it was declared and not found. That miss must not stick once
    // the class exists.
    u32 c = gc_declare_class(&g, late);
    EXPECT_EQ(gc_find_class(&g, late), c);
    gc_index_class_name(&g, late, 3);  // a later row never takes the name
    EXPECT_EQ(gc_find_class(&g, late), c);
}

TEST(Iface, DeclarationsAndSelf) {
    Iface f;
    Interner in;
    AstStore ast;
    u32 show = intern_or_die(&in, "Show");
    u32 i = iface_declare(&f, &in, show);
    EXPECT_EQ(iface_declare(&f, &in, show), kNoId);
    EXPECT_EQ(in.text(f.dyn_name.get(i)), "dyn Show");
    EXPECT_EQ(iface_of_dyn_name(&f, intern_or_die(&in, "dyn Show")), i);
    u32 self_t = ast_add_type(&ast, type_kind::kNamed, intern_or_die(&in, "Self"), 0);
    u32 ptr_self = ast_add_type(&ast, type_kind::kPointer, self_t, 0);
    // Self is two levels down, inside a pointer inside an array, so the check has to follow
    // element types.
    u32 arr_ptr = ast_add_type(&ast, type_kind::kArray, ptr_self, 2);
    u32 i32t = ast_add_type(&ast, type_kind::kNamed, intern_or_die(&in, "i32"), 0);
    u32 fn_t = ast_add_type(&ast, type_kind::kFunction, self_t, 0);
    EXPECT_TRUE(iface_mentions_self(&ast, &in, arr_ptr));
    EXPECT_FALSE(iface_mentions_self(&ast, &in, i32t));
    // The search does not enter function types: fn_t returns Self and still does not count.
    EXPECT_FALSE(iface_mentions_self(&ast, &in, fn_t));
    EXPECT_FALSE(iface_mentions_self(&ast, &in, kNoId));

    VecU32 params;
    params.push(i32t);
    params.push(ptr_self);
    // Here kNoId stands for no return type. The final flag is what iface_method_uses_self gives
    // back later.
    EXPECT_TRUE(iface_add_method(&f, i, intern_or_die(&in, "show"), &params, kNoId, true));
    EXPECT_FALSE(iface_add_method(&f, i, intern_or_die(&in, "show"), &params, kNoId, false));
    EXPECT_TRUE(iface_add_method(&f, i, intern_or_die(&in, "len"), &params, i32t, false));
    EXPECT_EQ(iface_method_count(&f, i), 2u);
    // The result is the method's position within its interface, not a row of the shared method
    // table.
    EXPECT_EQ(iface_find_method(&f, i, intern_or_die(&in, "len")), 1u);
    EXPECT_EQ(iface_method_param_count(&f, i, 0), 2u);
    EXPECT_EQ(iface_method_param_expr(&f, i, 1, 1), ptr_self);
    EXPECT_TRUE(iface_method_uses_self(&f, i, 0));
    // Both methods have the same parameters, including the pointer to Self. The answer differs
    // because the flag is stored as passed, not worked out from the types.
    EXPECT_FALSE(iface_method_uses_self(&f, i, 1));
    EXPECT_EQ(iface_method_return_expr(&f, i, 1), i32t);
    iface_add_impl(&f, show, intern_or_die(&in, "Point"));
    EXPECT_EQ(iface_impl_count(&f), 1u);
    // The impl was added with the name Point only; its struct entry stays kNoId at this stage.
    EXPECT_EQ(f.impl_struct.get(0), kNoId);
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// Enums and error sets are found through their name index: the first row
// of a name wins, a repeated name counts as an error (enums) or is refused
// (error sets), and a name never declared is found nowhere.
TEST(NameIndex, EnumsAndErrorSets) {
    Interner in;
    Pattern pat;
    Err err;
    for (int i = 0; i < 3000; ++i) {
        u32 name = intern_or_die(&in, numbered("T", i));
        EXPECT_EQ(pattern_declare_enum(&pat, name), static_cast<u32>(i));
        EXPECT_EQ(err_declare_set(&err, name), static_cast<u32>(i));
    }
    u32 t7 = intern_or_die(&in, "T7");
    EXPECT_EQ(pattern_find_enum(&pat, intern_or_die(&in, "T2999")), 2999u);
    EXPECT_EQ(err_find_set(&err, intern_or_die(&in, "T2999")), 2999u);
    EXPECT_EQ(pat.errors, 0u);
    // The repeat still takes the next row, 3000, so rows and distinct names no longer match in
    // number. The lookup below must keep giving row 7.
    EXPECT_EQ(pattern_declare_enum(&pat, t7), 3000u);
    EXPECT_EQ(pat.errors, 1u);
    EXPECT_EQ(pattern_find_enum(&pat, t7), 7u);
    EXPECT_EQ(err_declare_set(&err, t7), kNoId);
    u32 none = intern_or_die(&in, "None");
    EXPECT_EQ(pattern_find_enum(&pat, none), kNoId);
    EXPECT_EQ(err_find_set(&err, none), kNoId);
    EXPECT_EQ(err_find_set(&err, kNoId), kNoId);
}

// Variants are found by enum and name: two enums with the same variant
// names keep them apart, among thousands of variants.
TEST(NameIndex, VariantsByEnumAndName) {
    Interner in;
    Pattern p;
    u32 a = pattern_declare_enum(&p, intern_or_die(&in, "A"));
    for (int i = 0; i < 3000; ++i)
        pattern_add_variant(&p, a, intern_or_die(&in, numbered("V", i)), 0, 0);
    u32 b = pattern_declare_enum(&p, intern_or_die(&in, "B"));
    pattern_add_variant(&p, b, intern_or_die(&in, "V2999"), 0, 0);
    pattern_add_variant(&p, b, intern_or_die(&in, "V0"), 0, 0);
    EXPECT_EQ(pattern_error_count(&p), 0u);
    EXPECT_EQ(pattern_find_variant(&p, a, intern_or_die(&in, "V2999")), 2999u);
    // Variant rows run on across enums. A fills rows 0 to 2999, so B's V2999 is row 3000 and its
    // V0 is row 3001, while the ordinal of that V0 within B is 1.
    EXPECT_EQ(pattern_find_variant(&p, b, intern_or_die(&in, "V2999")), 3000u);
    EXPECT_EQ(pattern_variant_ordinal(&p, pattern_find_variant(&p, b, intern_or_die(&in, "V0"))), 1u);
    // V5 exists only in A; the lookup must not fall through to another enum's variant.
    EXPECT_EQ(pattern_find_variant(&p, b, intern_or_die(&in, "V5")), kNoId);
}

// The lookups as a scan of the columns finds them: the first row.
u32 scan_row(const VecU32* names, u32 name) {
    for (u64 i = 0; i < names->len(); ++i)
        if (names->get(i) == name) return static_cast<u32>(i);
    return kNoId;
}

u32 scan_method(const Iface* f, u32 iface, u32 name) {
    // An interface's methods lie next to each other from first_method on. The result is the offset
    // j, to match what iface_find_method returns. The interface must be a declared row.
    for (u32 j = 0; j < f->method_count.get(iface); ++j)
        if (f->m_name.get(static_cast<u64>(f->first_method.get(iface)) + j) == name) return j;
    return kNoId;
}

// Random declarations and methods, with methods added to an earlier
// interface now and then when `scattered`: after every step each lookup
// gives what the scan gives. Whether the method index is still in use.
bool check_lookups_against_scan(bool scattered, unsigned seed) {
    // A fixed seed makes mt19937 repeat the same sequence, so a failure can be replayed from the
    // seed printed by the test.
    std::mt19937 rng(seed);
    Iface f;
    Interner in;
    std::vector<u32> names, dyn_names, methods;
    for (int k = 0; k < 24; ++k) {
        names.push_back(intern_or_die(&in, numbered("I", k)));
        // The dyn names are made before any interface is declared, so lookups of undeclared ones
        // are tested too. Entry k of both lists belongs to the same interface.
        dyn_names.push_back(iface_dyn_name(&f, &in, names.back()));
        methods.push_back(intern_or_die(&in, numbered("m", k)));
    }
    // A name that is both an interface's and a method's.
    methods.push_back(names[3]);
    VecU32 none;
    for (int step = 0; step < 300; ++step) {
        // The first step has to declare: without a row, the index of the last interface would wrap
        // around and the remainder by the length would divide by zero. Later about one step in
        // four declares.
        if (f.name.len() == 0 || rng() % 4 == 0) {
            u32 name = names[rng() % names.size()];
            // The expected result is worked out before the call: the next free row for a new name,
            // or kNoId for one already declared.
            u32 want = scan_row(&f.name, name) == kNoId ? static_cast<u32>(f.name.len()) : kNoId;
            EXPECT_EQ(iface_declare(&f, &in, name), want);
        } else {
            u32 last = static_cast<u32>(f.name.len() - 1);
            // About a third of the scattered additions draw a row at random, which may still be
            // the last one. Without scattering, methods go to the newest interface only, so each
            // interface's run grows at the end of the table.
            u32 i = scattered && rng() % 3 == 0 ? static_cast<u32>(rng() % f.name.len()) : last;
            u32 m = methods[rng() % methods.size()];
            // Scanned before the call, since afterwards the method would be found in either case.
            bool fresh = scan_method(&f, i, m) == kNoId;
            EXPECT_EQ(iface_add_method(&f, i, m, &none, kNoId, true), fresh);
        }
        for (u64 k = 0; k < names.size(); ++k) {
            EXPECT_EQ(iface_find(&f, names[k]), scan_row(&f.name, names[k])) << step;
            EXPECT_EQ(iface_of_dyn_name(&f, dyn_names[k]), scan_row(&f.dyn_name, dyn_names[k])) << step;
            EXPECT_EQ(iface_of_dyn_name(&f, names[k]), kNoId);
        }
        // Every interface is checked against every method name, not just the one touched, because
        // adding to an earlier interface may shift the methods of later ones.
        for (u32 i = 0; i < f.name.len(); ++i)
            for (u32 m : methods) EXPECT_EQ(iface_find_method(&f, i, m), scan_method(&f, i, m)) << step;
    }
    return f.methods_indexed;
}

TEST(Iface, LookupsGiveTheScansFirstRow) {
    int dropped = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // Methods always added behind their interface's keep the index in use.
        EXPECT_TRUE(check_lookups_against_scan(false, seed)) << seed;
        // The comparisons run inside the call whichever way it returns. A false result only says
        // that the method index was given up along the way.
        if (!check_lookups_against_scan(true, seed)) ++dropped;
    }
    // The scattered draws are random, so no single seed is required to drop the index. At least
    // one must, or the lookups without it would go untested.
    EXPECT_GT(dropped, 0) << "the scattered runs reach the scan";
}

}  // namespace
}  // namespace tesk
