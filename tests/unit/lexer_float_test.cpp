// Float literals: the rows of edge cases, and a comparison of both
// conversions with the C library's strtod and strtof on generated literals.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "front/lexer/lexer.h"

namespace tesk {
namespace {

// The fields of one token as the lexer stores them. A plain literal, kind Float, keeps its
// binary64 bits in value and its binary32 bits in sym. A literal with the suffix f, kind F32,
// keeps its binary32 bits in value and has 0 in sym.
struct Row {
    TokenKind kind;
    u32 len;
    u64 value;
    u32 sym;
};

// Returns the first token only; a caller that cares about what follows can ask for the token
// count. The expectation of no errors holds for overflow and underflow too: "1e400" becomes
// infinity and "1e-400" zero without a diagnostic.
Row lex_one(std::string_view src, u64* tokens = nullptr) {
    Lexer lx(src, kKeywordText, "f.te");
    lx.run();
    if (tokens != nullptr) *tokens = lx.token_count();
    EXPECT_EQ(lx.error_count(), 0u) << src;
    return {lx.token_kind(0), lx.token_len(0), lx.token_value(0), lx.token_sym(0)};
}

TEST(LexerFloats, EdgeCases) {
    using K = TokenKind;
    struct Case {
        const char* src;
        K kind;
        u64 value;
        u32 sym;
    };
    // Both widths are rounded from the decimal text, to nearest with ties to even.
    // 9007199254740993 is 2^53 + 1, halfway between 2^53 and 2^53 + 2, and goes to the even 2^53;
    // 9007199254740995 lies halfway between 2^53 + 2 and 2^53 + 4 and goes up, giving the pattern
    // ending in 2. A value can be finite in binary64 and infinite in binary32, as
    // 1.7976931348623157e308 is.
    const Case cases[] = {
        {"0.1", K::Float, 0x3FB999999999999Aull, 0x3DCCCCCD},
        {"1e23", K::Float, 0x44B52D02C7E14AF6ull, 0x65A96816},
        {"1e38", K::Float, 0x47D2CED32A16A1B1ull, 0x7E967699},
        {"2.5e-324", K::Float, 1, 0},
        {"2.4703282292062328e-324", K::Float, 1, 0},
        {"2.4703282292062327e-324", K::Float, 0, 0},
        {"2e-324", K::Float, 0, 0},
        {"1.7976931348623157e308", K::Float, 0x7FEFFFFFFFFFFFFFull, 0x7F800000},
        {"1.8e308", K::Float, 0x7FF0000000000000ull, 0x7F800000},
        {"1e400", K::Float, 0x7FF0000000000000ull, 0x7F800000},
        {"1e-400", K::Float, 0, 0},
        {"9007199254740993.0", K::Float, 0x4340000000000000ull, 0x5A000000},
        {"9007199254740995.0", K::Float, 0x4340000000000002ull, 0x5A000000},
        {"1.5f", K::F32, 0x3FC00000, 0},
        {"1e5f", K::F32, 0x47C35000, 0},
        {"3.4028235e38f", K::F32, 0x7F7FFFFF, 0},
        {"3.5e38f", K::F32, 0x7F800000, 0},
        {"1.4e-45f", K::F32, 1, 0},
        {"7.006492321624085e-46f", K::F32, 0, 0},  // just below half of the smallest subnormal
        {"7.006492321624086e-46f", K::F32, 1, 0},
        {"1e99999999", K::Float, 0x7FF0000000000000ull, 0x7F800000},
        {"1e-99999999", K::Float, 0, 0},
        {"0.0", K::Float, 0, 0},
        {"000.000e5", K::Float, 0, 0},
        {"1e+5", K::Float, 0x40F86A0000000000ull, 0x47C35000},
        {"1e+_5", K::Float, 0x40F86A0000000000ull, 0x47C35000},
        {"1.5e_1", K::Float, 0x402E000000000000ull, 0x41700000},
        {"1_0.2_5E-0_1", K::Float, 0x3FF0666666666666ull, 0x3F833333},
        {"0.000_000_000_000_000_000_000_000_000_001", K::Float, 0x39B4484BFEEBC2A0ull, 0x0DA24260},
        // Halfway between binary32 1 and its successor: ties to even gives 1,
        // a digit far behind the half breaks the tie upwards.
        {"1.000000059604644775390625f", K::F32, 0x3F800000, 0},
        {"1.0000000596046447753906250000000000000000001f", K::F32, 0x3F800001, 0},
    };
    for (const Case& c : cases) {
        Row r = lex_one(c.src);
        EXPECT_EQ(r.kind, c.kind) << c.src;
        // The length must cover separators, exponent and suffix, so nothing of the literal is left
        // for the next token.
        EXPECT_EQ(r.len, std::strlen(c.src)) << c.src;
        EXPECT_EQ(r.value, c.value) << c.src << std::hex << " got 0x" << r.value;
        EXPECT_EQ(r.sym, c.sym) << c.src << std::hex << " got 0x" << r.sym;
    }
}

TEST(LexerFloats, LiteralOf800DigitsKeepsItsTail) {
    // 2^53 + 1 written with 800 digits: the first 780 are a halfway case
    // that would round down to even; the 1 far behind makes it round up.
    std::string lit = "9007199254740993";
    std::string more = lit + ".";
    // 16 digits, 783 zeros and the final 1 make 800 digits.
    more.append(800 - 16 - 1, '0');
    more += "1";
    Row r = lex_one(more);
    EXPECT_EQ(r.kind, TokenKind::Float);
    EXPECT_EQ(r.value, 0x4340000000000001ull);
    std::string zeros = lit + ".";
    // Again 800 digits, but all zeros after the point: an exact tie, which goes down to the even
    // 2^53. Only the last digit differs from the literal above.
    zeros.append(800 - 16, '0');
    EXPECT_EQ(lex_one(zeros).value, 0x4340000000000000ull);
}

TEST(LexerFloats, FollowersAfterTheLiteral) {
    u64 n = 0;
    // An f counts as the suffix only when no identifier character follows. So "1.5f2" gives a
    // Float of length 3 and the identifier f2, and "7.0fx" splits in the same way, while "2.5e3f"
    // is one F32 token, 2500. The second point in "1.5.x" ends the number and becomes a Dot. With
    // Eof that makes nine tokens.
    Lexer lx("1.5f2 1.5.x 2.5e3f 7.0fx", kKeywordText, "f.te");
    lx.run();
    n = lx.token_count();
    ASSERT_EQ(n, 9u);
    EXPECT_EQ(lx.token_kind(0), TokenKind::Float);
    EXPECT_EQ(lx.token_len(0), 3u);
    EXPECT_EQ(lx.token_kind(1), TokenKind::Ident);
    EXPECT_EQ(lx.symbol(lx.token_sym(1)), "f2");
    EXPECT_EQ(lx.token_kind(2), TokenKind::Float);
    EXPECT_EQ(lx.token_kind(3), TokenKind::Dot);
    EXPECT_EQ(lx.token_kind(4), TokenKind::Ident);
    EXPECT_EQ(lx.token_kind(5), TokenKind::F32);
    EXPECT_EQ(lx.token_value(5), 0x451C4000u);
    EXPECT_EQ(lx.token_len(5), 6u);
    EXPECT_EQ(lx.token_kind(6), TokenKind::Float);
    EXPECT_EQ(lx.token_kind(7), TokenKind::Ident);
    EXPECT_EQ(lx.symbol(lx.token_sym(7)), "fx");
}

// ---- comparison with the C library ---------------------------------------------------

class LiteralGen {
public:
    explicit LiteralGen(u64 seed) : rng_(seed) {}

    // One literal in Tesk syntax; f32 tells whether it carries the suffix.
    std::string next(bool* f32) {
        std::string lit;
        // Nine kinds of literal, equally likely, each aimed at another part of the conversion.
        // Exponents from -345 to -300 reach the subnormal and underflow range of binary64, those
        // from -55 to -36 that of binary32, and those from -25 to 25 stay near ordinary numbers.
        switch (pick(9)) {
            case 0: lit = random_digits(1 + pick(20), pick(26), pick_exp(-360, 330)); break;
            case 1: lit = long_mantissa(); break;
            case 2: lit = double_halfway(); break;
            case 3: lit = float_halfway(); break;
            case 4: lit = random_digits(1 + pick(25), pick(20), pick_exp(-345, -300)); break;
            case 5: lit = random_digits(1 + pick(12), pick(12), pick_exp(-55, -36)); break;
            case 6: lit = extreme(); break;
            case 7: lit = random_digits(1 + pick(17), 1 + pick(17), pick_exp(-25, 25)); break;
            default: lit = printed_value(); break;
        }
        *f32 = pick(4) == 0 && lit.find('e') != std::string::npos ? true : pick(6) == 0;
        if (*f32) lit += 'f';
        return lit;
    }

private:
    // The result lies in 0 to n - 1, so n may not be 0.
    u64 pick(u64 n) { return rng_() % n; }
    // Both ends are included, hence the + 1: pick_exp(-25, 25) chooses among 51 values.
    i64 pick_exp(i64 lo, i64 hi) { return lo + static_cast<i64>(pick(static_cast<u64>(hi - lo + 1))); }

    // Digit runs with a '_' now and then, never first.
    void digits(std::string* out, u64 n, bool leading_zeros) {
        out->reserve(out->size() + n + n / 8 + 1);
        for (u64 i = 0; i < n; ++i) {
            // One random number serves three choices from different bits: the digit from the whole
            // number, a replacement for a leading zero from bit 8 up, and the separator from bit
            // 32 up.
            u64 r = rng_();
            char d = static_cast<char>('0' + r % 10);
            if (i == 0 && !leading_zeros && d == '0') d = static_cast<char>('1' + (r >> 8) % 9);
            out->push_back(d);
            // The separator may also follow the last digit of a run, so forms such as "12_.5" and
            // "3_e7" occur.
            if ((r >> 32) % 11 == 0) out->push_back('_');
        }
    }

    // Mostly a few hundred digits; now and then more than the 780 that the
    // conversion keeps, so that the sticky tail decides.
    std::string long_mantissa() {
        if (pick(12) == 0) return random_digits(1 + pick(300), 500 + pick(500), pick_exp(-700, 300));
        return random_digits(1 + pick(40), 1 + pick(120), pick_exp(-450, 330));
    }

    void exponent(std::string* out, i64 e) {
        out->push_back(pick(2) ? 'e' : 'E');
        if (e < 0)
            out->push_back('-');
        else if (pick(3) == 0)
            out->push_back('+');
        // The sign is already written, so only the magnitude is turned into digits.
        std::string num = std::to_string(e < 0 ? -e : e);
        // Leading zeros in an exponent may not change its value: "e007" is the same as "e7".
        if (pick(8) == 0) num = "00" + num;
        out->append(num);
    }

    std::string random_digits(u64 int_digits, u64 frac_digits, i64 e) {
        std::string s;
        digits(&s, int_digits, pick(5) == 0);
        if (frac_digits > 0) {
            s.push_back('.');
            digits(&s, frac_digits, true);
        }
        // Without a fraction the exponent is compulsory, as the digits alone would be an integer
        // literal. With a fraction it is left out one time in four.
        if (frac_digits == 0 || pick(4) != 0) exponent(&s, e);
        return s;
    }

    // Rewrites C's "d.ddde+NN" as a Tesk literal with separators.
    std::string tesk_form(const char* printed) {
        std::string s;
        for (const char* p = printed; *p != 0; ++p) {
            s.push_back(*p);
            // A separator goes only between two digits, never beside the point, the e or the sign.
            // Looking at p[1] is in range, since at the last character it is the terminating NUL.
            if (*p >= '0' && *p <= '9' && p[1] >= '0' && p[1] <= '9' && pick(13) == 0) s.push_back('_');
        }
        return s;
    }

    static double random_double(std::mt19937_64* rng, bool subnormal) {
        // The sign bit is cleared, because the generated literals carry no sign.
        u64 bits = (*rng)() & 0x7FFFFFFFFFFFFFFFull;
        if (subnormal) bits &= 0x000FFFFFFFFFFFFFull;
        // An exponent field of all ones would mean infinity or NaN; clearing its lowest bit turns
        // 0x7FF into 0x7FE, the largest finite exponent.
        if ((bits >> 52) == 0x7FF) bits &= 0x7FEFFFFFFFFFFFFFull;
        return std::bit_cast<double>(bits);
    }

    // Exactly halfway between two neighbouring doubles, or one long-double
    // step beside it (long double holds every such midpoint exactly).
    std::string double_halfway() {
        double a = random_double(&rng_, pick(5) == 0);
        // Most midpoints near 1, whose exact decimals are short; the rest
        // over the whole range, up to the 767 digits of the longest.
        if (pick(3) != 0) a = std::ldexp(1.0 + std::ldexp(static_cast<double>(rng_() >> 12), -52),
                                         static_cast<int>(pick_exp(-120, 120)));
        double b = std::nextafter(a, INFINITY);
        long double mid = (static_cast<long double>(a) + static_cast<long double>(b)) / 2;
        // The exact midpoint tests ties to even. One step below it must round down to a and one
        // step above it up to b, however far back the deciding digit stands.
        u64 side = pick(3);
        if (side == 1) mid = std::nextafterl(mid, 0.0L);
        if (side == 2) mid = std::nextafterl(mid, INFINITY);
        char buf[1200];
        // This prints 781 significant digits, more than the 767 of the longest midpoint; with
        // point and exponent they fit well into the buffer.
        std::snprintf(buf, sizeof buf, "%.780Le", mid);
        return tesk_form(trim_zeros(buf).c_str());
    }

    std::string float_halfway() {
        // The mask clears the sign and the lowest exponent bit, so the exponent field cannot be
        // all ones and the float is finite.
        u32 bits = static_cast<u32>(rng_()) & 0x7F7FFFFFu;
        if (pick(4) == 0) bits &= 0x007FFFFFu;
        float a = std::bit_cast<float>(bits);
        float b = std::nextafter(a, INFINITY);
        // The midpoint of two neighbouring floats needs one bit more than a float has, so a double
        // holds it exactly.
        double mid = (static_cast<double>(a) + static_cast<double>(b)) / 2;
        u64 side = pick(3);
        if (side == 1) mid = std::nextafter(mid, 0.0);
        if (side == 2) mid = std::nextafter(mid, INFINITY);
        char buf[400];
        // A midpoint is a multiple of 2^-150, and below 1 it therefore has at most 150 decimals;
        // 160 digits after the first print it in full.
        std::snprintf(buf, sizeof buf, "%.160e", mid);
        return tesk_form(trim_zeros(buf).c_str());
    }

    // A double printed with a random number of significant digits.
    std::string printed_value() {
        double v = random_double(&rng_, pick(6) == 0);
        char buf[64];
        // The precision runs from 0 to 19 digits after the point. At 0 no point is printed, but
        // the exponent is still there, so the text remains a float literal.
        std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(pick(20)), v);
        return tesk_form(buf);
    }

    std::string extreme() {
        // Decimals at or close beside the borders where a result becomes infinite, subnormal or
        // zero, where one digit can change the outcome.
        static constexpr const char* kForms[] = {
            "1.797693134862315807937289714053e308",  // halfway to overflow
            "1.797693134862315807937289714052e308",
            "1.797693134862315807937289714054e308",
            "3.40282356779733661637539395458142568448e38",  // binary32 halfway to overflow
            "3.40282356779733661637539395458142568447e38",
            "4.9406564584124654e-324",
            "2.2250738585072011e-308",  // near the smallest normal
            "2.2250738585072014e-308",
            "1.17549421e-38",
            "1.40129846e-45",
        };
        switch (pick(4)) {
            case 0: return kForms[pick(std::size(kForms))];
            // Exponents of up to eight digits check that scaling by them ends in infinity or zero
            // and does not overflow on the way.
            case 1: return random_digits(1 + pick(3), pick(3), pick_exp(-99999999, 99999999));
            case 2: {
                std::string s = "0.";
                // Up to 399 zeros stand before the first nonzero digit and no exponent follows, so
                // the scale has to come from counting those zeros.
                s.append(pick(400), '0');
                digits(&s, 1 + pick(30), false);
                return s;
            }
            default: {
                std::string s;
                // The largest finite double has 309 digits before the point, so 300 to 359 digits
                // fall on both sides of the overflow. The ".0" makes the text a float literal.
                digits(&s, 300 + pick(60), false);
                s += ".0";
                return s;
            }
        }
    }

    // Removes the zeros before the exponent and expects a text with a point and an 'e'.
    // "1.5000e+00" becomes "1.5e+00"; in "2.000e+00" the cut would end at the point, so one zero
    // is kept and "2.0e+00" results.
    static std::string trim_zeros(const char* printed) {
        std::string s = printed;
        size_t e = s.find('e');
        size_t end = e;
        while (end > 0 && s[end - 1] == '0') --end;
        if (s[end - 1] == '.') ++end;  // keep one fraction digit
        return s.substr(0, end) + s.substr(e);
    }

    // Every random choice draws from this one generator, so adding, removing or reordering a draw
    // changes all literals after it for the same seed.
    std::mt19937_64 rng_;
};

// Turns a generated literal into C syntax: strtod would stop at the first '_', and the suffix is
// no part of the number. The generated digits are decimal, so an f can only be the suffix.
std::string c_form(const std::string& lit) {
    std::string s;
    s.reserve(lit.size());
    for (char c : lit)
        if (c != '_' && c != 'f') s.push_back(c);
    return s;
}

TEST(LexerFloats, MatchesStrtodAndStrtofBitForBit) {
    u64 seed = 0x7e5c1f10a7ull;
    // Base 0 accepts the seed in decimal or with 0x. The final check prints the seed, so a failing
    // run can be repeated through this variable.
    if (const char* env = std::getenv("TESK_FLOAT_SEED")) seed = std::strtoull(env, nullptr, 0);
    LiteralGen gen(seed);
    constexpr u64 kLiterals = 102000;
    constexpr u64 kPerSource = 3000;
    u64 checked = 0, failures = 0;
    std::vector<std::string> lits;
    std::vector<bool> f32s;
    while (checked < kLiterals) {
        std::string src;
        lits.clear();
        f32s.clear();
        for (u64 i = 0; i < kPerSource; ++i) {
            bool f32 = false;
            lits.push_back(gen.next(&f32));
            f32s.push_back(f32);
            src += lits.back();
            // The blank or line break keeps neighbouring literals from running together; after
            // every seventh a new line starts.
            src += i % 7 == 6 ? '\n' : ' ';
        }
        
        Lexer lx(src, kKeywordText, "gen.te");
        lx.run();
        ASSERT_EQ(lx.error_count(), 0u);
        // One token for each literal and Eof. This has to stop the test, because token i is
        // compared with literal i below and a single split literal would shift all the rest.
        ASSERT_EQ(lx.token_count(), kPerSource + 1);
        for (u64 i = 0; i < kPerSource; ++i, ++checked) {
            std::string c = c_form(lits[i]);
            double d = std::strtod(c.c_str(), nullptr);
            // strtof converts the text itself; narrowing the double d would round twice and could
            // differ in the last bit.
            float f = std::strtof(c.c_str(), nullptr);
            // The bit patterns are compared, not the numbers, so a zero with the wrong sign would
            // also be noticed.
            u64 want64 = std::bit_cast<u64>(d);
            u32 want32 = std::bit_cast<u32>(f);
            bool ok = lx.token_len(i) == lits[i].size();
            if (f32s[i])
                ok = ok && lx.token_kind(i) == TokenKind::F32 && lx.token_value(i) == want32;
            else
                ok = ok && lx.token_kind(i) == TokenKind::Float && lx.token_value(i) == want64 &&
                     lx.token_sym(i) == want32;
            // The counter goes up only for a mismatch. The first ten are reported in detail, the
            // others are just counted.
            if (!ok && ++failures <= 10) {
                ADD_FAILURE() << "literal " << lits[i] << std::hex << ": kind "
                              << static_cast<u32>(lx.token_kind(i)) << " value 0x" << lx.token_value(i)
                              << " sym 0x" << lx.token_sym(i) << ", strtod 0x" << want64
                              << " strtof 0x" << want32;
            }
        }
    }
    EXPECT_EQ(failures, 0u) << "seed " << seed;
    // The loop runs 34 sources of 3000 literals; this bound fails if the constants are ever
    // lowered too far.
    EXPECT_GE(checked, 100000u);
}

}  // namespace
}  // namespace tesk
