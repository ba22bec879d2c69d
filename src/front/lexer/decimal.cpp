#include "front/lexer/decimal.h"

#include <bit>
#include <charconv>
#include <system_error>

namespace tesk {
namespace {

enum class Magnitude { Zero, Infinite, Finite };

// Writes D * 10^exp10 as "<digits>e<exponent>" with leading zeros dropped and
// at most kKeptDigits digits plus a sticky 1 when a non-zero tail was cut.
// Values that are certainly below half the smallest subnormal or above the
// largest binary64 are classified without text. `upper_exp` receives t, the
// decimal exponent of the first significant digit plus one.
Magnitude normalise(const VecU8* digits, i64 exp10, ByteBuf* out, i64* upper_exp) {
    out->clear();
    u64 first = 0;
    while (first < digits->len() && digits->get(first) == 0) ++first;
    if (first == digits->len()) return Magnitude::Zero;

    u64 significant = digits->len() - first;
    u64 kept = significant < kKeptDigits ? significant : kKeptDigits;
    bool sticky = false;
    for (u64 i = first + kept; i < digits->len() && !sticky; ++i) sticky = digits->get(i) != 0;

    // The cut digits raise the exponent; their count is below 2^63.
    i64 e = ck_add_i64(exp10, static_cast<i64>(significant - kept));
    i64 t = ck_add_i64(e, static_cast<i64>(kept));
    *upper_exp = t;
    if (t - 1 >= 309) return Magnitude::Infinite;
    if (t <= -400) return Magnitude::Zero;

    out->reserve(kept + 16);
    for (u64 i = 0; i < kept; ++i) out->push(static_cast<u8>('0' + digits->get(first + i)));
    if (sticky) {
        out->push('1');
        e -= 1;
    }
    out->push('e');
    out->append_i64(e);
    return Magnitude::Finite;
}

// Runs std::from_chars on the normalised text; it leaves the value alone and
// reports out of range when the result rounds to zero or to infinity, which
// the magnitude of the first digit tells apart.
template <typename F>
F convert(const ByteBuf* text, i64 upper_exp) {
    const char* begin = reinterpret_cast<const char*>(text->data());
    const char* end = begin + text->len();
    F value = 0;
    std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::scientific);
    if (r.ec == std::errc::result_out_of_range || r.ptr != end)
        return upper_exp > 0 ? std::numeric_limits<F>::infinity() : F(0);
    return value;
}

}  // namespace

u64 decimal_to_f64_bits(const VecU8* digits, i64 exp10, ByteBuf* scratch) {
    i64 t = 0;
    switch (normalise(digits, exp10, scratch, &t)) {
        case Magnitude::Zero:
            return 0;
        case Magnitude::Infinite:
            return 0x7FF0000000000000ull;
        case Magnitude::Finite:
            break;
    }
    return std::bit_cast<u64>(convert<double>(scratch, t));
}

u32 decimal_to_f32_bits(const VecU8* digits, i64 exp10, ByteBuf* scratch) {
    i64 t = 0;
    switch (normalise(digits, exp10, scratch, &t)) {
        case Magnitude::Zero:
            return 0;
        case Magnitude::Infinite:
            return 0x7F800000u;
        case Magnitude::Finite:
            break;
    }
    return std::bit_cast<u32>(convert<float>(scratch, t));
}

}  // namespace tesk
