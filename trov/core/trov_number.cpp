#include "trov/core/trov_number.h"

#include "trov/core/trov_float_cast.h"

#include <algorithm>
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

constexpr const char* kBlanks = " \t\n\v\f\r";
constexpr const char* kDecimalDigits = "0123456789";

u32 DigitOf(char c)
{
    if (c >= '0' && c <= '9')
        return u32(c - '0');
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'z' ? u32(lower - 'a') + 10u : 99u;
}

// Past the digits of the base: a number read to its end however long it is,
// its digits past the range looked at only for where they end.
const char* SkipDigits(const char* p, u32 base)
{
    char accept[2 * 36 + 1];
    u32 n = 0;
    for (u32 d = 0; d < base; ++d) {
        accept[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        if (d >= 10)
            accept[n++] = static_cast<char>('A' + d - 10);
    }
    accept[n] = 0;
    return p + std::strspn(p, accept);
}

// As strtoll reads in the C locale (blanks, a sign, a 0x or 0 prefix the base
// takes, digits), held at its range; the wider range of the answer makes a
// clamp of it the clamp of the written number. Zeros before the first other
// digit and digits past the range add nothing to the value and are skipped
// as a run, not each multiplied in: a read costs the length of its text.
long long ReadLongLong(const char* text, const char** end, u32 base)
{
    if (end)
        *end = text;
    if (!text || base == 1 || base > 36)
        return 0;
    const char* p = text + std::strspn(text, kBlanks);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] | 0x20) == 'x' && DigitOf(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const char* const digits = p;
    p += std::strspn(p, "0");
    u64 magnitude = 0;
    bool past = false;
    for (u32 d; (d = DigitOf(*p)) < base; ++p) {
        if (magnitude > (std::numeric_limits<u64>::max() - d) / base) {
            past = true;
            p = SkipDigits(p, base);
            break;
        }
        magnitude = magnitude * base + d;
    }
    if (p == digits)
        return 0;
    if (end)
        *end = p;
    constexpr u64 kLargest = u64(std::numeric_limits<long long>::max());
    if (negative)
        return past || magnitude > kLargest + 1 ? std::numeric_limits<long long>::min()
                                                : static_cast<long long>(0u - magnitude);
    return past || magnitude > kLargest ? std::numeric_limits<long long>::max() : static_cast<long long>(magnitude);
}

// Between two neighbouring doubles lies no number of more than 767
// significant decimal digits (54 bits, 14 hexadecimal digits): a number
// written with more is read as its first digits (800 decimal, 32 hexadecimal)
// with a 1 after them when any digit it drops is not 0, which rounds as the
// whole number does.
struct FloatDigits {
    const char* digits;    // the digits of the base
    size_t kept;           // significant digits kept
    char exponentMark;     // the exponent's letter, lower case
    s64 pointScale;        // the exponent's steps in one digit
    const char* prefix;    // the short text's start
};
constexpr FloatDigits kDecimal = {kDecimalDigits, 800, 'e', 1, "0."};
constexpr FloatDigits kHexadecimal = {"0123456789abcdefABCDEF", 32, 'p', 4, "0x0."};
constexpr size_t kExponentDigits = 9;

// strtod on a number too long to hand it as written (more digits than a
// double can tell apart, or an exponent of more digits than any double
// needs): the same value rewritten short. False when the text is no such
// number; else the double, with *end past what the number took.
bool ReadLongFloat(const char* text, const char** end, double* value)
{
    const char* p = text + std::strspn(text, kBlanks);
    const bool negative = *p == '-';
    const char* q = p + (*p == '-' || *p == '+');
    const bool hex = q[0] == '0' && (q[1] | 0x20) == 'x' && (DigitOf(q[2]) < 16 || (q[2] == '.' && DigitOf(q[3]) < 16));
    const FloatDigits& form = hex ? kHexadecimal : kDecimal;
    q += hex ? 2 : 0;
    // The digits, their leading zeros counted on the way: a long run is
    // passed as few times as can be.
    const size_t wholeZeros = std::strspn(q, "0");
    const size_t whole = wholeZeros + std::strspn(q + wholeZeros, form.digits);
    const char* const fraction = q + whole + (q[whole] == '.');
    const size_t fractionZeros = q[whole] == '.' ? std::strspn(fraction, "0") : 0;
    const size_t parts = q[whole] == '.' ? fractionZeros + std::strspn(fraction + fractionZeros, form.digits) : 0;
    if (whole + parts == 0)
        return false;
    const char* after = fraction + parts;
    s64 exponent = 0;
    size_t written = 0;
    if ((*after | 0x20) == form.exponentMark) {
        const char* e = after + 1;
        const bool down = *e == '-';
        e += *e == '-' || *e == '+';
        written = std::strspn(e, kDecimalDigits);
        if (written) {
            // Past 10^9 the value is 0 or past every double whatever its digits.
            for (const char* d = e + std::strspn(e, "0"); d < e + written && exponent < 1000000000; ++d)
                exponent = exponent * 10 + (*d - '0');
            if (down)
                exponent = -exponent;
            after = e + written;
        }
    }
    if (whole + parts <= form.kept && written <= kExponentDigits)
        return false;
    if (end)
        *end = after;
    // The significant digits: the whole part's and the fraction's, leading
    // zeros left out.
    const size_t leading = wholeZeros + (wholeZeros == whole ? fractionZeros : 0);
    char shortText[800 + 48];
    size_t n = 0;
    if (negative)
        shortText[n++] = '-';
    for (const char* c = form.prefix; *c; ++c)
        shortText[n++] = *c;
    size_t kept = 0;
    bool dropped = false;
    const auto take = [&](const char* from, size_t count) {
        const size_t now = std::min(form.kept - kept, count);
        std::memcpy(shortText + n, from, now);
        n += now;
        kept += now;
        if (now < count && !dropped)
            dropped = std::strspn(from + now, "0") < count - now;
    };
    if (leading < whole)
        take(q + leading, whole - leading);
    const size_t fromFraction = leading > whole ? leading - whole : 0;
    take(fraction + fromFraction, parts - fromFraction);
    if (dropped)
        shortText[n++] = '1';
    if (kept == 0)
        shortText[n++] = '0';
    // 0.<digits> with the point after the whole part, less its leading zeros.
    const s64 point = (s64(whole) - s64(leading)) * form.pointScale + exponent;
    const s64 held = std::clamp<s64>(point, -100000000, 100000000);
    std::snprintf(shortText + n, sizeof shortText - n, "%c%lld", form.exponentMark, static_cast<long long>(held));
    *value = std::strtod(shortText, nullptr);
    return true;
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
    const int savedErrno = errno;
    double value = 0.0;
    if (!ReadLongFloat(text, end, &value)) {
        char* stop = nullptr;
        value = std::strtod(text, &stop);
        if (end)
            *end = stop;
    }
    errno = savedErrno;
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
