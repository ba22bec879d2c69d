/*
 * Turns a string of choice bytes into the text of one program, each byte deciding what is written
 * next. generate_program makes one Gen, whose program() writes the declarations first, then the
 * functions, then main, all appended to out_. Statement methods write whole lines, while
 * expression methods return strings of a requested type. Both work from shared tables of what has
 * been declared so far, above all scope_, the locals visible at the current point, so a
 * declaration must be recorded only after its text is complete. Depth limits and the end of the
 * bytes keep the recursion and the output finite.
 */
#include "program_gen.h"

#include <string_view>
#include <vector>

namespace tesk::fuzz {

namespace {

// The integer types, bool and the float types; kArrayLen is the length of
// every array local.
enum Ty : unsigned { I8, I16, I32, I64, U8, U16, U32, U64, Usize, Bool, F32, F64, kTyCount };
// Works because the integer types come first in the enum: Bool's value, 9, is also their number. A
// new integer type has to go before Bool.
constexpr unsigned kIntCount = Bool;
constexpr unsigned kArrayLen = 4;

// Indexed by Ty, so the order must follow the enum.
constexpr const char* kTyName[kTyCount] = {"i8",  "i16", "i32", "i64",   "u8",
                                           "u16", "u32", "u64", "usize", "bool",
                                           "f32", "f64"};
// Covers the integer types alone; an index of Bool or above would read past the end. literal()
// handles bool and floats before it gets here.
constexpr const char* kTyMax[kIntCount] = {
    "127", "32767", "2147483647", "9223372036854775807", "255", "65535", "4294967295",
    "18446744073709551615", "18446744073709551615"};

// Relies on the four signed types being the first four of the enum.
bool is_signed(Ty t) { return t <= I64; }
bool is_float(Ty t) { return t == F32 || t == F64; }
bool is_int(Ty t) { return t < kIntCount; }

// The choice bytes; past their end every choice is 0.
class Choices {
public:
    Choices(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    unsigned byte() { return i_ < n_ ? p_[i_++] : 0; }
    // A number below k (k > 0).
    unsigned below(unsigned k) { return byte() % k; }
    // True for about in_256 of 256 byte values. Past the end the byte is 0, so every chance with a
    // positive argument then comes out true, not false.
    bool chance(unsigned in_256) { return byte() < in_256; }
    // The statement loops test this, since otherwise used-up input would still yield a full count
    // of fallback lines.
    bool done() const { return i_ >= n_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t i_ = 0;
};

// Which members count depends on kind: index is read for Struct alone, and the other kinds store 0
// there. A Struct entry in turn carries a placeholder ty, so it must be picked without a type
// match.
struct Local {
    std::string name;
    enum Kind { Scalar, Struct, Array, Ptr, Closure, Boxed, Text, GcRef } kind;
    Ty ty;           // scalar, element, pointee, closure argument/result, box value type
    unsigned index;  // struct row for Struct
};

// Field names are not stored: field i is always written as "f" followed by i.
struct Struct {
    std::string name;
    std::vector<Ty> fields;
};

// Parameters are named by position, x0, x1 and so on, so their types are enough. A call to a
// fallible function has to be wrapped in catch or try.
struct Func {
    std::string name;
    std::vector<Ty> params;
    Ty ret;
    bool fallible;  // returns E!ret
};

class Gen {
public:
    Gen(const uint8_t* data, size_t size, GenOptions o) : c_(data, size), opts_(o) {}

    std::string program();

private:
    // ---- helpers ----
    std::string fresh(const char* stem) { return stem + std::to_string(names_++); }
    Ty any_int() { return static_cast<Ty>(c_.below(kIntCount)); }
    Ty any_float() { return c_.chance(128) ? F32 : F64; }
    // About one number in five is a float (50 of 256).
    Ty any_number() { return c_.chance(50) ? any_float() : any_int(); }
    // Bool comes up for 40 of 256 byte values, and always once the bytes have run out.
    Ty any_ty() { return c_.chance(40) ? Bool : any_number(); }
    void line(int indent, std::string_view s) {
        out_.append(static_cast<size_t>(indent) * 4, ' ');
        out_.append(s);
        out_.push_back('\n');
    }

    std::string literal(Ty t);
    std::string expr(Ty t, int depth);
    std::string int_expr(Ty t, int depth);
    std::string float_expr(Ty t, int depth);
    std::string bool_expr(int depth);
    std::string leaf(Ty t);
    std::string call_args(const std::vector<Ty>& params, int depth);
    const Local* pick_local(Local::Kind k, Ty t, bool any_ty = false);

    // indent counts steps of four spaces and depth the levels of nesting still allowed. ret and
    // fallible describe the enclosing function, for return and try; in_loop tells whether break
    // and continue are allowed.
    void block(int indent, int depth, Ty ret, bool fallible, bool in_loop);
    void statement(int indent, int depth, Ty ret, bool fallible, bool in_loop);
    // One statement of the kind the next choice names; false (nothing
    // written) when that kind has nothing to work on here.
    bool try_statement(int indent, int depth, Ty ret, bool fallible, bool in_loop);
    void function(const Func& f);

    void structs();
    void globals();
    void templates();
    void interface_decl();
    void comptime_block();

    Choices c_;
    GenOptions opts_;
    std::string out_;
    // One counter serves all stems and never goes back, so a name is not used twice even after its
    // local has left scope_: v0, s1, w2. The fixed names (S0, K0, G0, x0) use stems that fresh()
    // is never given.
    unsigned names_ = 0;

    std::vector<Struct> structs_;
    std::vector<Func> funcs_;  // callable now: declared before the current body
    std::vector<std::pair<std::string, Ty>> consts_, statics_;
    std::vector<Local> scope_;
    // Each flag is set when its declaration is written, and code that uses the declaration checks
    // it first. enum_payload_ has meaning only once has_enum_ is set.
    bool has_enum_ = false;
    Ty enum_payload_ = I64;
    bool has_errors_ = false;
    bool has_box_ = false;
    bool has_generic_ = false;
    bool has_iface_ = false;  // interface Val implemented by structs_[0]
    bool has_gc_class_ = false;
    // Names of functions that compile-time blocks emit; each takes no arguments and returns i64.
    std::vector<std::string> comptime_fns_;
};

// Every integer choice but the maximum fits all integer types, i8 included. Negative values carry
// their own parentheses, so they can follow any operator, as in "x0 - (-5)".
std::string Gen::literal(Ty t) {
    if (t == Bool) return c_.chance(128) ? "true" : "false";
    if (is_float(t)) {
        static constexpr const char* kFloats[] = {"0.0", "1.5", "0.25", "3.0", "100.125", "1e10", "(-2.5)", "0.1"};
        return kFloats[c_.below(8)];
    }
    switch (c_.below(8)) {
        case 0: return "0";
        case 1: return "1";
        case 2: return "2";
        case 3: return std::to_string(c_.below(128));
        case 4: return "7";
        // Gives -1 to -100, within i8. An unsigned type gets 3 instead.
        case 5: return is_signed(t) ? "(-" + std::to_string(1 + c_.below(100)) + ")" : "3";
        // A quarter of these picks are the type's largest value, which puts results right at the
        // edge of overflow.
        case 6: return c_.chance(64) ? kTyMax[t] : "100";
        // A digit from 1 to 7 followed by f: "0x1f" to "0x7f", that is 31 to 127.
        default: return "0x" + std::to_string(1 + c_.below(7)) + "f";
    }
}

// Returns null when nothing fits, and then reads no byte. The pointer leads into scope_, so it
// holds only until a local is added or dropped; building expression text in between is fine, as
// that leaves scope_ as it was. With any_ty set, t is ignored.
const Local* Gen::pick_local(Local::Kind k, Ty t, bool any_ty) {
    std::vector<const Local*> fit;
    for (const Local& l : scope_)
        if (l.kind == k && (any_ty || l.ty == t)) fit.push_back(&l);
    if (fit.empty()) return nullptr;
    return fit[c_.below(static_cast<unsigned>(fit.size()))];
}

// The end of every expression recursion, so it must always give text of type t: whenever the
// chosen table has no match, a literal is used. Constants and statics are offered one after the
// other with an even chance each, which favours the earlier ones.
std::string Gen::leaf(Ty t) {
    unsigned k = c_.below(4);
    if (k == 1) {
        if (const Local* l = pick_local(Local::Scalar, t)) return l->name;
    } else if (k == 2) {
        for (const auto& [name, ty] : consts_)
            if (ty == t && c_.chance(128)) return name;
    } else if (k == 3 && t != Bool) {
        for (const auto& [name, ty] : statics_)
            if (ty == t && c_.chance(128)) return name;
    }
    return literal(t);
}

std::string Gen::expr(Ty t, int depth) {
    if (t == Bool) return bool_expr(depth);
    return is_float(t) ? float_expr(t, depth) : int_expr(t, depth);
}

std::string Gen::float_expr(Ty t, int depth) {
    // Each nested operand gets depth - 1, so the recursion stops here. The test is <= because
    // call_args can pass on -1.
    if (depth <= 0) return leaf(t);
    static constexpr const char* kOps[] = {"+", "-", "*", "/"};
    switch (c_.below(7)) {
        case 1:
        case 2:
            return "(" + float_expr(t, depth - 1) + " " + kOps[c_.below(4)] + " " + float_expr(t, depth - 1) + ")";
        case 3:
            return "((" + expr(any_number(), depth - 1) + ") as " + kTyName[t] + ")";
        case 4:
            return "(-" + float_expr(t, depth - 1) + ")";
        case 5: {
            // No catch is needed on these calls: program() gives fallible functions an integer
            // result, so none of them can match a float type.
            std::vector<const Func*> fit;
            for (const Func& f : funcs_)
                if (f.ret == t) fit.push_back(&f);
            if (fit.empty()) break;
            const Func* f = fit[c_.below(static_cast<unsigned>(fit.size()))];
            return f->name + call_args(f->params, depth);
        }
        case 6: {
            const Local* p = pick_local(Local::Ptr, t);
            if (p == nullptr) break;
            return "(*" + p->name + ")";
        }
        default:
            break;
    }
    return leaf(t);
}

// Arguments are one level shallower than the call, so calls nested in arguments end too.
std::string Gen::call_args(const std::vector<Ty>& params, int depth) {
    std::string s = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0) s += ", ";
        s += expr(params[i], depth - 1);
    }
    return s + ")";
}

// Returns text of type t whichever kind is drawn: a kind that finds nothing to work on, or does
// not suit t, breaks out of the switch and ends in a leaf. A draw of 0 takes the same way, so
// used-up input gives a plain literal.
std::string Gen::int_expr(Ty t, int depth) {
    if (depth <= 0) return leaf(t);
    // The 14 in below(14) is the length of this table and must change with it.
    static constexpr const char* kOps[] = {"+", "-", "*", "/", "%", "&", "|", "^",
                                           "+%", "-%", "*%", "+|", "-|", "*|"};
    switch (c_.below(18)) {
        case 1:
        case 2:
            return "(" + int_expr(t, depth - 1) + " " + kOps[c_.below(14)] + " " + int_expr(t, depth - 1) + ")";
        case 3:
            // The shift amount is 0 to 7, which is below the width of even the 8-bit types.
            return "(" + int_expr(t, depth - 1) + (c_.chance(128) ? " << " : " >> ") +
                   std::to_string(c_.below(8)) + ")";
        case 4: {
            Ty from = c_.chance(40) ? Bool : any_number();
            return "((" + expr(from, depth - 1) + ") as " + kTyName[t] + ")";
        }
        case 5: {
            std::vector<const Func*> fit;
            for (const Func& f : funcs_)
                if (f.ret == t) fit.push_back(&f);
            if (fit.empty()) break;
            const Func* f = fit[c_.below(static_cast<unsigned>(fit.size()))];
            std::string call = f->name + call_args(f->params, depth);
            if (!f->fallible) return call;
            // The call may yield an error in place of a value; the catch supplies a literal of the
            // same type, so the whole is a plain value of type t.
            return "(" + call + (c_.chance(128) ? " catch |e| " : " catch ") + literal(t) + ")";
        }
        case 6:
            // Minus is written for signed types alone; unsigned ones always get ~.
            return "(" + std::string(c_.chance(128) && is_signed(t) ? "-" : "~") + int_expr(t, depth - 1) + ")";
        case 7: {
            // Any struct local is taken first, and then its first field of type t. If it has none,
            // the result is a leaf, even when another struct would have had one.
            const Local* s = pick_local(Local::Struct, t, true);
            if (s == nullptr) break;
            const Struct& st = structs_[s->index];
            for (size_t i = 0; i < st.fields.size(); ++i)
                if (st.fields[i] == t) return s->name + ".f" + std::to_string(i);
            break;
        }
        case 8: {
            const Local* a = pick_local(Local::Array, t);
            if (a == nullptr) break;
            if (c_.chance(128)) return a->name + "[" + std::to_string(c_.below(kArrayLen)) + "]";
            // The index is an unsigned expression taken modulo the length, so it stays in range
            // whatever its value: 10 gives element 2.
            return a->name + "[(" + int_expr(Usize, depth - 1) + ") % " + std::to_string(kArrayLen) + "]";
        }
        case 9:
            if (!has_generic_) break;
            return std::string(c_.chance(128) ? "gmix" : "gpick") + "[" + kTyName[t] + "](" +
                   int_expr(t, depth - 1) + ", " + int_expr(t, depth - 1) + ")";
        case 10: {
            const Local* p = pick_local(Local::Ptr, t);
            if (p == nullptr) break;
            return "(*" + p->name + ")";
        }
        case 11: {
            const Local* f = pick_local(Local::Closure, t);
            if (f == nullptr) break;
            return f->name + "(" + int_expr(t, depth - 1) + ")";
        }
        case 12: {
            const Local* b = pick_local(Local::Boxed, t);
            if (b == nullptr) break;
            return b->name + ".v";
        }
        case 13:
            // Only structs_[0] implements the interface, hence the test for index 0. The first
            // such local is used.
            if (!has_iface_ || t != I64) break;
            for (const Local& l : scope_)
                if (l.kind == Local::Struct && l.index == 0) return l.name + ".val()";
            break;
        case 14:
            if (comptime_fns_.empty() || t != I64) break;
            return comptime_fns_[c_.below(static_cast<unsigned>(comptime_fns_.size()))] + "()";
        case 15: {
            if (!has_gc_class_ || t != I64) break;
            const Local* g = pick_local(Local::GcRef, I64, true);
            if (g == nullptr) break;
            return g->name + ".v";
        }
        case 16: {
            const Local* s = pick_local(Local::Text, Usize, true);
            if (s == nullptr || t != Usize) break;
            return "(" + s->name + ".n as usize)";
        }
        case 17:
            return "(size_of[" + std::string(kTyName[any_int()]) + "]() as " + kTyName[t] + ")";
        default:
            break;
    }
    return leaf(t);
}

std::string Gen::bool_expr(int depth) {
    if (depth <= 0) return leaf(Bool);
    static constexpr const char* kCmp[] = {"==", "!=", "<", "<=", ">", ">="};
    switch (c_.below(7)) {
        case 1:
        case 2: {
            // One type is drawn for both sides, so the operands of the comparison match.
            Ty t = any_number();
            return "(" + expr(t, depth - 1) + " " + kCmp[c_.below(6)] + " " + expr(t, depth - 1) + ")";
        }
        case 3:
            return "(" + bool_expr(depth - 1) + (c_.chance(128) ? " && " : " || ") + bool_expr(depth - 1) + ")";
        case 4:
            return "!(" + bool_expr(depth - 1) + ")";
        case 5: {
            const Local* s = pick_local(Local::Text, Usize, true);
            if (s == nullptr) break;
            return "(" + s->name + (c_.chance(128) ? " == " : " != ") + "\"ab\")";
        }
        case 6: {
            // The two picks are independent and may be the same pointer. Pointers to different
            // types are not compared.
            const Local* p = pick_local(Local::Ptr, Bool, true);
            const Local* q = pick_local(Local::Ptr, Bool, true);
            if (p == nullptr || q == nullptr || p->ty != q->ty) break;
            return "(" + p->name + " == " + q->name + ")";
        }
        default:
            break;
    }
    return leaf(Bool);
}

// Always writes something. A failed attempt has spent its bytes, so the next one draws from later
// bytes and usually lands on another kind; once the input is used up, all three fail at once.
void Gen::statement(int indent, int depth, Ty ret, bool fallible, bool in_loop) {
    for (int attempt = 0; attempt < 3; ++attempt)
        if (try_statement(indent, depth, ret, fallible, in_loop)) return;
    // The fallback every exhausted input reaches: one more local.
    std::string name = fresh("v");
    line(indent, "let " + name + ": i64 = " + int_expr(I64, 0));
    scope_.push_back({name, Local::Scalar, I64, 0});
}

bool Gen::try_statement(int indent, int depth, Ty ret, bool fallible, bool in_loop) {
    if (c_.done()) return false;
    // d limits the expressions of this statement, while the parameter depth limits nested blocks.
    // Both are needed, as either can grow on its own.
    int d = static_cast<int>(c_.below(4));
    // A byte modulo 22 leans slightly to the low kinds: 256 is 11 times 22 plus 14, so kinds 0 to
    // 13 have 12 byte values each and the rest 11.
    switch (c_.below(22)) {
        case 0:
        case 1: {
            Ty t = any_ty();
            std::string name = fresh("v");
            line(indent, std::string(c_.chance(128) ? "var " : "let ") + name + ": " + kTyName[t] + " = " + expr(t, d));
            // Recorded only after the line is built, so the initialiser cannot name the local it
            // initialises.
            scope_.push_back({name, Local::Scalar, t, 0});
            return true;
        }
        case 2:
        case 3: {
            const Local* l = pick_local(Local::Scalar, I32, true);
            if (l == nullptr) break;
            std::string target = l->name;
            Ty t = l->ty;
            if (t != Bool && c_.chance(128)) {
                static constexpr const char* kCompound[] = {"+=", "-=", "*=", "/=", "%=",
                                                            "&=", "|=", "^=", "<<=", ">>="};
                // Floats draw from the first four operators. From 8 on the operators are shifts,
                // whose right side is a literal from 0 to 7 instead of an expression.
                unsigned op = c_.below(is_float(t) ? 4 : 10);
                std::string rhs = op >= 8 ? std::to_string(c_.below(8)) : expr(t, d);
                line(indent, target + " " + kCompound[op] + " " + rhs);
            } else {
                line(indent, target + " = " + expr(t, d));
            }
            return true;
        }
        case 4: {
            if (depth <= 0) break;
            line(indent, "if " + bool_expr(d) + " {");
            block(indent + 1, depth - 1, ret, fallible, in_loop);
            if (c_.chance(128)) {
                line(indent, "} else {");
                block(indent + 1, depth - 1, ret, fallible, in_loop);
            }
            line(indent, "}");
            return true;
        }
        case 5: {
            if (depth <= 0) break;
            std::string w = fresh("w");
            line(indent, "var " + w + ": u32 = 0");
            line(indent, "while " + w + " < " + std::to_string(1 + c_.below(5)) + " {");
            // The counter goes up before the body, so a continue in there cannot skip it. It is
            // also left out of scope_, so no generated statement assigns to it, and the loop runs
            // at most 1 to 5 times.
            line(indent + 1, w + " += 1");
            block(indent + 1, depth - 1, ret, fallible, true);
            line(indent, "}");
            return true;
        }
        case 6: {
            if (depth <= 0) break;
            std::string i = fresh("i");
            line(indent, "for " + i + " in 0 .. " + std::to_string(c_.below(6)) + " {");
            // block() drops only what it adds itself, so the loop variable, added outside it, is
            // removed here.
            size_t mark = scope_.size();
            scope_.push_back({i, Local::Scalar, I32, 0});
            block(indent + 1, depth - 1, ret, fallible, true);
            scope_.resize(mark);
            line(indent, "}");
            return true;
        }
        case 7:
            // in_loop is handed on through if and match blocks, so this may also appear in a block
            // nested inside the loop.
            if (!in_loop) break;
            line(indent, "if " + bool_expr(d) + " {");
            line(indent + 1, c_.chance(128) ? "break" : "continue");
            line(indent, "}");
            return true;
        case 8: {
            if (structs_.empty()) break;
            unsigned si = c_.below(static_cast<unsigned>(structs_.size()));
            const Struct& st = structs_[si];
            std::string name = fresh("s");
            std::string lit = st.name + " { ";
            for (size_t i = 0; i < st.fields.size(); ++i) {
                if (i > 0) lit += ", ";
                lit += "f" + std::to_string(i) + ": " + expr(st.fields[i], d);
            }
            lit += " }";
            line(indent, "var " + name + (c_.chance(128) ? ": " + st.name : std::string()) + " = " + lit);
            scope_.push_back({name, Local::Struct, I32, si});
            return true;
        }
        case 9: {
            const Local* s = pick_local(Local::Struct, I32, true);
            if (s == nullptr) break;
            const Struct& st = structs_[s->index];
            // A struct has at least one field, so below() is not called with 0.
            unsigned f = c_.below(static_cast<unsigned>(st.fields.size()));
            line(indent, s->name + ".f" + std::to_string(f) + " = " + expr(st.fields[f], d));
            return true;
        }
        case 10: {
            Ty t = any_int();
            std::string name = fresh("a");
            std::string init;
            if (c_.chance(128)) {
                init = "[" + literal(t) + "; " + std::to_string(kArrayLen) + "]";
            } else {
                init = "[";
                for (unsigned i = 0; i < kArrayLen; ++i) init += (i > 0 ? ", " : "") + expr(t, d);
                init += "]";
            }
            line(indent, "var " + name + ": [" + kTyName[t] + "; " + std::to_string(kArrayLen) + "] = " + init);
            scope_.push_back({name, Local::Array, t, 0});
            return true;
        }
        case 11: {
            const Local* a = pick_local(Local::Array, I32, true);
            if (a == nullptr) break;
            line(indent, a->name + "[" + std::to_string(c_.below(kArrayLen)) + "] = " + int_expr(a->ty, d));
            return true;
        }
        case 12: {
            if (!has_enum_ || depth <= 0) break;
            std::string o = fresh("o");
            // Some is chosen for 170 of 256 byte values, about two in three.
            if (c_.chance(170))
                line(indent, "let " + o + " = Opt::Some(" + int_expr(enum_payload_, d) + ")");
            else
                line(indent, "let " + o + ": Opt = Opt::None");
            std::string n = fresh("n");
            line(indent, "match " + o + " {");
            line(indent + 1, "Opt::Some(" + n + ") => {");
            // The payload name is visible in the Some arm alone; it must be gone before the None
            // arm is written.
            size_t mark = scope_.size();
            scope_.push_back({n, Local::Scalar, enum_payload_, 0});
            block(indent + 2, depth - 1, ret, fallible, in_loop);
            scope_.resize(mark);
            line(indent + 1, "}");
            line(indent + 1, "Opt::None => {");
            block(indent + 2, depth - 1, ret, fallible, in_loop);
            line(indent + 1, "}");
            line(indent, "}");
            return true;
        }
        case 13: {
            if (depth <= 0) break;
            Ty t = any_int();
            line(indent, "match " + int_expr(t, d) + " {");
            line(indent + 1, "0 => {");
            block(indent + 2, depth - 1, ret, fallible, in_loop);
            line(indent + 1, "}");
            if (c_.chance(128)) {
                line(indent + 1, "1..=9 => {");
                block(indent + 2, depth - 1, ret, fallible, in_loop);
                line(indent + 1, "}");
            }
            // The catch-all arm is always written, so the match covers every integer value with or
            // without the range arm.
            line(indent + 1, "_ => {");
            block(indent + 2, depth - 1, ret, fallible, in_loop);
            line(indent + 1, "}");
            line(indent, "}");
            return true;
        }
        case 14: {
            const Local* v = pick_local(Local::Scalar, I32, true);
            if (v == nullptr) break;
            std::string p = fresh("p");
            line(indent, "let " + p + ": *mut " + kTyName[v->ty] + " = &" + v->name);
            // Copied before the push below, which may move scope_'s storage and leave v dangling.
            Ty t = v->ty;
            scope_.push_back({p, Local::Ptr, t, 0});
            if (c_.chance(128)) line(indent, "*" + p + " = " + expr(t, d));
            return true;
        }
        case 15: {
            Ty t = any_int();
            std::string f = fresh("c");
            std::string y = fresh("y");
            // The body sees only its parameter: no captures.
            std::vector<Local> outer;
            // The swap hides every outer local while the body is built; the second swap brings
            // them back and drops y along with the temporary scope. Constants, statics and earlier
            // functions stay usable in the body.
            outer.swap(scope_);
            scope_.push_back({y, Local::Scalar, t, 0});
            std::string body = int_expr(t, d);
            scope_.swap(outer);
            line(indent, "let " + f + ": fn(" + kTyName[t] + ") -> " + kTyName[t] + " = fn(" + y + ": " +
                             kTyName[t] + ") -> " + kTyName[t] + " { return " + body + "; };");
            scope_.push_back({f, Local::Closure, t, 0});
            return true;
        }
        case 16: {
            if (!has_box_) break;
            Ty t = any_int();
            std::string b = fresh("b");
            std::string box = std::string("Box[") + kTyName[t] + "]";
            line(indent, "let " + b + ": " + box + " = " + box + " { v: " + int_expr(t, d) + " }");
            scope_.push_back({b, Local::Boxed, t, 0});
            return true;
        }
        case 17: {
            if (statics_.empty()) break;
            const auto& s = statics_[c_.below(static_cast<unsigned>(statics_.size()))];
            line(indent, s.first + " += " + int_expr(s.second, d));
            return true;
        }
        case 18: {
            if (!opts_.runtime) break;
            std::string s = fresh("t");
            line(indent, "var " + s + ": str = \"ab\"");
            if (c_.chance(128)) line(indent, s + " += \"cd\"");
            if (c_.chance(128)) line(indent, s + " = " + s + " + \"e\"");
            scope_.push_back({s, Local::Text, Usize, 0});
            return true;
        }
        case 19: {
            if (!has_gc_class_) break;
            std::string g = fresh("g");
            line(indent, "let " + g + ": Gc[Node] = gc Node { v: " + int_expr(I64, d) + " } catch gc_null[Node]()");
            scope_.push_back({g, Local::GcRef, I64, 0});
            if (c_.chance(100)) line(indent, g + ".v = " + int_expr(I64, d));
            return true;
        }
        case 20: {
            // try passes the error on to the caller, so it is written only inside a function that
            // can itself fail. The new local holds the plain value, of the callee's result type.
            if (!fallible) break;
            std::vector<const Func*> fit;
            for (const Func& f : funcs_)
                if (f.fallible) fit.push_back(&f);
            if (fit.empty()) break;
            const Func* f = fit[c_.below(static_cast<unsigned>(fit.size()))];
            std::string name = fresh("r");
            line(indent, "let " + name + ": " + kTyName[f->ret] + " = try " + f->name + call_args(f->params, d));
            scope_.push_back({name, Local::Scalar, f->ret, 0});
            return true;
        }
        case 21: {
            if (depth <= 0) break;
            // The return sits under a condition, so the statements written after it can still be
            // reached.
            line(indent, "if " + bool_expr(d) + " {");
            if (fallible && c_.chance(128))
                line(indent + 1, std::string("return E::") + (c_.chance(128) ? "A" : "B"));
            else
                line(indent + 1, "return " + expr(ret, d));
            line(indent, "}");
            return true;
        }
        default:
            break;
    }
    return false;
}

// Writes 0 to 4 statements, none once the bytes are used up, and then cuts scope_ back to its
// earlier size, so names declared inside are not used after the closing brace.
void Gen::block(int indent, int depth, Ty ret, bool fallible, bool in_loop) {
    size_t mark = scope_.size();
    unsigned n = c_.below(5);
    for (unsigned i = 0; i < n && !c_.done(); ++i) statement(indent, depth, ret, fallible, in_loop);
    scope_.resize(mark);
}

void Gen::function(const Func& f) {
    std::string head = "fn " + f.name + "(";
    for (size_t i = 0; i < f.params.size(); ++i) {
        if (i > 0) head += ", ";
        head += "x" + std::to_string(i) + ": " + kTyName[f.params[i]];
        scope_.push_back({"x" + std::to_string(i), Local::Scalar, f.params[i], 0});
    }
    head += std::string(") -> ") + (f.fallible ? "E!" : "") + kTyName[f.ret] + " {";
    line(0, head);
    // Taken after the parameters were added, so cutting back to it drops the body's locals but
    // keeps the parameters for the final return.
    size_t mark = scope_.size();
    unsigned n = 1 + c_.below(8);
    for (unsigned i = 0; i < n && !c_.done(); ++i) statement(1, 3, f.ret, f.fallible, false);
    scope_.resize(mark);
    // Written without a condition, so every path through the function returns a value.
    line(1, "return " + expr(f.ret, static_cast<int>(c_.below(4))));
    line(0, "}");
    scope_.clear();
}

void Gen::structs() {
    unsigned n = c_.below(3);
    for (unsigned i = 0; i < n; ++i) {
        Struct s{"S" + std::to_string(i), {}};
        unsigned k = 1 + c_.below(3);
        std::string decl = "struct " + s.name + " { ";
        for (unsigned f = 0; f < k; ++f) {
            s.fields.push_back(any_ty());
            // The types i32 and bool give "struct S0 { f0: i32, f1: bool }". Fields are numbers or
            // bool, never other structs.
            decl += (f > 0 ? ", f" : "f") + std::to_string(f) + ": " + kTyName[s.fields.back()];
        }
        line(0, decl + " }");
        structs_.push_back(std::move(s));
    }
}

// Constants and statics have integer types and literal initial values, so they depend on no other
// declaration. The compound assignment to statics counts on the integer type.
void Gen::globals() {
    unsigned n = c_.below(3);
    for (unsigned i = 0; i < n; ++i) {
        Ty t = any_int();
        std::string name = "K" + std::to_string(i);
        line(0, "const " + name + ": " + kTyName[t] + " = " + literal(t));
        consts_.push_back({name, t});
    }
    n = c_.below(3);
    for (unsigned i = 0; i < n; ++i) {
        Ty t = any_int();
        std::string name = "G" + std::to_string(i);
        line(0, "static mut " + name + ": " + kTyName[t] + " = " + literal(t));
        statics_.push_back({name, t});
    }
    if (c_.chance(100)) {
        has_enum_ = true;
        enum_payload_ = any_int();
        line(0, std::string("enum Opt { Some(") + kTyName[enum_payload_] + "), None }");
    }
    if (c_.chance(100)) {
        has_errors_ = true;
        line(0, "error E { A, B }");
    }
}

void Gen::templates() {
    if (c_.chance(100)) {
        has_box_ = true;
        line(0, "struct Box[T] { v: T }");
    }
    // Both functions are bound to Int, which is why only int_expr writes calls to them.
    if (c_.chance(100)) {
        has_generic_ = true;
        line(0, "fn gmix[T: Int](a: T, b: T) -> T { return a +% b }");
        line(0, "fn gpick[T: Int](a: T, b: T) -> T {");
        line(1, "if a < b { return b }");
        line(1, "return a");
        line(0, "}");
    }
}

void Gen::interface_decl() {
    if (structs_.empty() || !c_.chance(90)) return;
    has_iface_ = true;
    line(0, "interface Val { fn val(*self) -> i64; }");
    const Struct& s = structs_[0];
    // Each field that is not bool overwrites the text, so the last one wins: with i32, bool and
    // f64 the method returns f2. When all fields are bool it stays 0.
    std::string body = "0";
    for (size_t i = 0; i < s.fields.size(); ++i)
        if (s.fields[i] != Bool) body = "(*self).f" + std::to_string(i) + " as i64";
    line(0, "impl Val for " + s.name + " { fn val(*self) -> i64 { return " + body + " } }");
    line(0, "fn use_val(d: dyn Val) -> i64 { return d.val() }");
}

// The block emits a function piece by piece: head, number, closing brace. With 12 and 5 drawn for
// the first kind it amounts to "fn ct0() -> i64 { return 60 }".
void Gen::comptime_block() {
    if (!c_.chance(70)) return;
    std::string name = fresh("ct");
    line(0, "comptime {");
    line(1, "emit_raw(\"fn " + name + "() -> i64 { return \")");
    switch (c_.below(3)) {
        case 0:
            line(1, "emit_number(" + std::to_string(c_.below(1000)) + " * " + std::to_string(c_.below(1000)) + ")");
            break;
        case 1:
            line(1, "var sum = 0");
            line(1, "for i in 0 .. " + std::to_string(c_.below(50)) + " {");
            line(2, "sum = sum + i * i");
            line(1, "}");
            line(1, "emit_number(sum)");
            break;
        default:
            // The names must match files of the sandbox in pipeline_run.h. The index is 0 to 11
            // while sub/data.txt holds 11 bytes, so a draw of 11, counting from 0, is just past
            // the end.
            line(1, "emit_number(file_size(\"data.txt\") + file_byte(\"sub/data.txt\", " +
                        std::to_string(c_.below(12)) + "))");
            break;
    }
    line(1, "emit_raw(\" }\\n\")");
    line(0, "}");
    comptime_fns_.push_back(name);
}

// The order matters: interface_decl needs the structs, and function bodies consult the flags and
// tables filled before them. Empty input still gives a program, because chance() is then true:
// enum, error, both templates and a compile-time block, no functions, and a main that just returns
// 0.
std::string Gen::program() {
    structs();
    globals();
    templates();
    interface_decl();
    comptime_block();
    if (opts_.runtime && !opts_.kernel && c_.chance(128)) {
        has_gc_class_ = true;
        line(0, "gc class Node { v: i64 }");
    }
    unsigned n = c_.below(5);
    for (unsigned i = 0; i < n && !c_.done(); ++i) {
        // The members in braces are evaluated left to right, so the name is numbered before the
        // type is drawn. A function can be fallible only when the error type E was declared.
        Func f{fresh("f"), {}, any_ty(), has_errors_ && c_.chance(128)};
        unsigned k = c_.below(4);
        for (unsigned p = 0; p < k; ++p) f.params.push_back(any_ty());
        // The callers rely on this: int_expr is the one expression method that adds a catch to a
        // call.
        if (f.fallible && !is_int(f.ret)) f.ret = I32;
        function(f);
        // Added only after its body is written, so a function calls earlier ones but never itself,
        // and the generated calls cannot recurse.
        funcs_.push_back(f);
    }
    line(0, "fn main() -> i32 {");
    unsigned m = 1 + c_.below(10);
    for (unsigned i = 0; i < m && !c_.done(); ++i) statement(1, 3, I32, false, false);
    if (has_iface_) {
        // main's outermost locals are still in scope_ here, while those of nested blocks are gone.
        // The loop stops at the first match because the name dv is fixed and may be declared only
        // once.
        for (const Local& l : scope_)
            if (l.kind == Local::Struct && l.index == 0) {
                line(1, "let dv: i64 = use_val((&" + l.name + ") as dyn Val)");
                break;
            }
    }
    line(1, "return " + int_expr(I32, static_cast<int>(c_.below(4))));
    line(0, "}");
    scope_.clear();
    return out_;
}

}  // namespace

// The bytes are read only during the call, and the result is a string of its own, so the caller
// may release data afterwards.
std::string generate_program(const uint8_t* data, size_t size, GenOptions opts) {
    Gen g(data, size, opts);
    return g.program();
}

}  // namespace tesk::fuzz
