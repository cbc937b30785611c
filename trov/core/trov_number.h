#pragma once
// Number-to-text conversions of the core library (the formatter builds on
// them), and the text-to-number readers for text from a file, a script or a
// peer. Each writes at most size - 1 characters and a terminator into the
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

// Text to numbers the way the C library reads them (leading blanks, an
// optional sign, then digits; reading stops at the first character that is
// not part of the number, and text without a number reads 0), with the value
// held at the type's range: a number written past it reads as the nearest the
// type holds, never cut to its low bits, wrapped to the other sign or left to
// an undefined cast. The integers read in `base` (2 to 36; 0 takes a 0x or 0
// prefix as the C library does); the float accepts what strtod accepts, an
// infinity reads as the largest float of its sign and NaN reads 0, so a
// document cannot put a value into the game that no comparison orders. When
// `end` is given it gets the first character not read (the text itself when
// no number was read). A null text reads 0.
s32 TextToS32(const char* text, const char** end = nullptr, u32 base = 10);
u32 TextToU32(const char* text, const char** end = nullptr, u32 base = 10);
f32 TextToF32(const char* text, const char** end = nullptr);

}  // namespace Trov
