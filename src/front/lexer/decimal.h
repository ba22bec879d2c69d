// Exact conversion of a decimal significand and exponent to IEEE binary64
// and binary32, each correctly rounded (to nearest, ties to even) straight
// from the decimal digits, for any number of digits.
#pragma once

#include "support/bytebuf.h"
#include "support/vec.h"

namespace tesk {

// Significant digits kept exactly; later digits only tell whether the tail
// is zero. A halfway point of binary64 has at most 767 significant digits,
// so a tail beyond 780 digits can be replaced by a single digit 1.
inline constexpr u64 kKeptDigits = 780;

// The value D * 10^exp10, where D is the integer whose decimal digits (values
// 0 to 9, leading zeros allowed) are in `digits`. `scratch` is working
// space for the normalised decimal text.
u64 decimal_to_f64_bits(const VecU8* digits, i64 exp10, ByteBuf* scratch);
u32 decimal_to_f32_bits(const VecU8* digits, i64 exp10, ByteBuf* scratch);

}  // namespace tesk
