#pragma once
// Number-to-text conversions of the core library (the formatter builds on
// them). Each writes at most size - 1 characters and a terminator into the
// caller's buffer (nothing when size is 0) and answers the length of the
// whole text, so a caller can tell that it was cut.
#include "trov/core/trov_types.h"

namespace Trov {

// Decimal, '-' for negatives.
u32 S32ToText(s32 value, char* buffer, u32 size);
u32 S64ToText(s64 value, char* buffer, u32 size);

// Base 2 to 36: digits 0-9 then lower-case letters. Another base gives the
// empty text.
u32 U32ToText(u32 value, u32 base, char* buffer, u32 size);
u32 U64ToText(u64 value, u32 base, char* buffer, u32 size);

// Fixed-point text with at most `precision` fraction digits. The magnitude
// gets 10^-(precision+1) added and the digits are then cut, so 0.96 at
// precision 1 reads ".9"; trailing fraction zeros and a bare point are
// dropped; a value below 1 has no integer digit; a value with no digit at all
// is "0"; 10^261 or more (and NaN) give the empty text.
u32 DoubleToText(double value, u32 precision, char* buffer, u32 size);

// 10^exponent for 0..260, from the exact decimal constants.
double PowerOfTen(u32 exponent);
// 10^-exponent for exponent >= 1 (0 past the smallest double).
double NegativePowerOfTen(u32 exponent);

}  // namespace Trov
