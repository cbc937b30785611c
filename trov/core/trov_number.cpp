#include "trov/core/trov_number.h"

#include "trov/core/trov_float_cast.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Trov {
namespace {

constexpr u32 kMaxPower = 260;
constexpr u32 kMaxNegative = 330;    // 10^-324 and below are 0 in a double
constexpr u32 kMaxFraction = 510;    // fraction digits ever written

// Powers of ten parsed from their decimal text, so each entry is the double
// nearest the exact value (products of 10.0 drift after 10^22).
struct PowerTables {
    double positive[kMaxPower + 1];
    double negative[kMaxNegative + 1];
    PowerTables()
    {
        char text[16];
        for (u32 i = 0; i <= kMaxPower; ++i) {
            std::snprintf(text, sizeof text, "1e%u", i);
            positive[i] = std::strtod(text, nullptr);
        }
        negative[0] = 1.0;
        for (u32 i = 1; i <= kMaxNegative; ++i) {
            std::snprintf(text, sizeof text, "1e-%u", i);
            negative[i] = std::strtod(text, nullptr);
        }
    }
};

const PowerTables& Powers()
{
    static const PowerTables s_tables;
    return s_tables;
}

u32 Output(const char* text, u32 length, char* buffer, u32 size)
{
    if (buffer && size) {
        const u32 n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    return length;
}

u32 UnsignedToText(u64 value, u32 base, bool negative, char* buffer, u32 size)
{
    char text[66];
    char* p = text + sizeof text;
    if (base < 2 || base > 36)
        return Output("", 0, buffer, size);
    do {
        const u32 d = static_cast<u32>(value % base);
        *--p = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value);
    if (negative)
        *--p = '-';
    return Output(p, static_cast<u32>(text + sizeof text - p), buffer, size);
}

// strtoll saturates at its own range, which is wider than the 32-bit
// targets, so a clamp of its answer is the clamp of the written number.
long long ReadLongLong(const char* text, const char** end, u32 base)
{
    if (!text || base == 1 || base > 36) {
        if (end)
            *end = text;
        return 0;
    }
    char* stop = nullptr;
    const int savedErrno = errno;
    const long long value = std::strtoll(text, &stop, static_cast<int>(base));
    errno = savedErrno;
    if (end)
        *end = stop;
    return value;
}

}  // namespace

s32 TextToS32(const char* text, const char** end, u32 base)
{
    const long long value = ReadLongLong(text, end, base);
    if (value > std::numeric_limits<s32>::max())
        return std::numeric_limits<s32>::max();
    if (value < std::numeric_limits<s32>::min())
        return std::numeric_limits<s32>::min();
    return static_cast<s32>(value);
}

u32 TextToU32(const char* text, const char** end, u32 base)
{
    const long long value = ReadLongLong(text, end, base);
    if (value > static_cast<long long>(std::numeric_limits<u32>::max()))
        return std::numeric_limits<u32>::max();
    return value < 0 ? 0u : static_cast<u32>(value);
}

f32 TextToF32(const char* text, const char** end)
{
    if (!text) {
        if (end)
            *end = text;
        return 0.0f;
    }
    char* stop = nullptr;
    const int savedErrno = errno;
    const double value = std::strtod(text, &stop);
    errno = savedErrno;
    if (end)
        *end = stop;
    constexpr double kMax = std::numeric_limits<f32>::max();
    return static_cast<f32>(ClampFloat(value, -kMax, kMax, 0.0));
}

double PowerOfTen(u32 exponent)
{
    return exponent <= kMaxPower ? Powers().positive[exponent] : 1e300 * 1e300;
}

double NegativePowerOfTen(u32 exponent)
{
    return exponent <= kMaxNegative ? Powers().negative[exponent] : 0.0;
}

u32 S32ToText(s32 value, char* buffer, u32 size)
{
    const u64 magnitude = value < 0 ? 0u - static_cast<u64>(static_cast<s64>(value)) : static_cast<u64>(value);
    return UnsignedToText(magnitude, 10, value < 0, buffer, size);
}

u32 S64ToText(s64 value, char* buffer, u32 size)
{
    const u64 magnitude = value < 0 ? 0u - static_cast<u64>(value) : static_cast<u64>(value);
    return UnsignedToText(magnitude, 10, value < 0, buffer, size);
}

u32 U32ToText(u32 value, u32 base, char* buffer, u32 size)
{
    return UnsignedToText(value, base, false, buffer, size);
}

u32 U64ToText(u64 value, u32 base, char* buffer, u32 size)
{
    return UnsignedToText(value, base, false, buffer, size);
}

u32 DoubleToText(double value, u32 precision, char* buffer, u32 size)
{
    if (value != value)  // NaN
        return Output("", 0, buffer, size);
    const PowerTables& powers = Powers();
    const bool negative = value < 0;
    double m = negative ? -value : value;
    if (precision < kMaxFraction)
        m += NegativePowerOfTen(precision + 1);
    else
        precision = kMaxFraction;
    if (m >= 1e261)
        return Output("", 0, buffer, size);

    // One spare digit in front takes a carry out of the first digit.
    u8 digits[1 + kMaxPower + 1 + kMaxFraction];
    u8* d = digits + 1;
    u32 integerDigits = 0;
    if (m >= 1.0) {
        u32 k = 0;
        while (k < kMaxPower && powers.positive[k + 1] <= m)
            ++k;
        for (u32 i = k + 1; i-- > 0;) {
            const double p = powers.positive[i];
            s32 digit = static_cast<s32>(m / p);
            digit = digit < 0 ? 0 : (digit > 10 ? 10 : digit);
            m -= digit * p;
            if (m < 0)
                m = 0;
            d[integerDigits++] = static_cast<u8>(digit);
        }
    }
    for (u32 j = 1; j <= precision; ++j) {
        const double p = NegativePowerOfTen(j);
        s32 digit = 0;
        if (p > 0) {
            digit = static_cast<s32>(m / p);
            digit = digit < 0 ? 0 : (digit > 10 ? 10 : digit);
            m -= digit * p;
            if (m < 0)
                m = 0;
        }
        d[integerDigits + j - 1] = static_cast<u8>(digit);
    }
    // Rounding errors of the extraction can leave a digit at 10: carry it.
    u32 count = integerDigits + precision;
    for (u32 i = count; i-- > 1;) {
        if (d[i] >= 10) {
            d[i] -= 10;
            ++d[i - 1];
        }
    }
    if (count && d[0] >= 10) {
        d[0] -= 10;
        --d;
        d[0] = 1;
        ++integerDigits;
        ++count;
    }

    char text[2 + sizeof digits];
    u32 n = 0;
    if (negative)
        text[n++] = '-';
    for (u32 i = 0; i < integerDigits; ++i)
        text[n++] = static_cast<char>('0' + d[i]);
    u32 fraction = precision;
    while (fraction && d[integerDigits + fraction - 1] == 0)
        --fraction;
    if (fraction) {
        text[n++] = '.';
        for (u32 i = 0; i < fraction; ++i)
            text[n++] = static_cast<char>('0' + d[integerDigits + i]);
    } else if (!integerDigits) {
        text[n++] = '0';
    }
    return Output(text, n, buffer, size);
}

}  // namespace Trov
