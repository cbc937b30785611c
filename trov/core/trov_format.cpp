/*
 * A printf-style formatter that counts the whole text while it writes only what fits. Format
 * copies literal runs, parses each directive into a Spec, fetches the argument by its length
 * modifier and hands it to EmitText, EmitInteger or EmitFloat, which end in Emit for sign, padding
 * and body. One Writer takes all output, and its Finish sets the NUL and gives the length.
 * Arguments are consumed strictly in order: starred width, starred precision, then the value. The
 * closing function packs the device-option constants into one record.
 */
#include "trov/core/trov_format.h"

#include <climits>
#include <cstring>

#include "trov/core/trov_number.h"

namespace Trov {
namespace {

// Writes what fits into the caller's buffer and counts everything.
class Writer {
public:
    // One character is held back for the NUL. A size of 0 gives no room, and then the buffer is
    // never written, so it may be null.
    Writer(char* buffer, u32 size) : m_pBuffer(buffer), m_ulRoom(size ? size - 1 : 0) {}

    void Put(const char* text, size_t count)
    {
        // Null text arrives here with a count of 0, from an empty prefix or a null %s argument,
        // and must not reach memcpy.
        if (count == 0)
            return;
        if (m_ullLength < m_ulRoom) {
            // With size 8 the room is 7: after 5 characters, a Put of 4 copies 2 and raises the
            // length to 9.
            const size_t fit = m_ulRoom - m_ullLength;
            std::memcpy(m_pBuffer + m_ullLength, text, count < fit ? count : fit);
        }
        m_ullLength += count;
    }
    void Put(char c)
    {
        if (m_ullLength < m_ulRoom)
            m_pBuffer[m_ullLength] = c;
        ++m_ullLength;
    }
    void Fill(char c, u64 count)
    {
        // The memset is bounded by the room left, so a huge width costs no more than the buffer,
        // while the length still grows by the full count.
        if (m_ullLength < m_ulRoom) {
            const u64 fit = m_ulRoom - m_ullLength;
            std::memset(m_pBuffer + m_ullLength, c, size_t(count < fit ? count : fit));
        }
        m_ullLength += count;
    }
    u32 Finish(u32 size)
    {
        // The NUL follows the text, or takes the last byte when the text was cut: size 8 and
        // length 9 put it at index 7.
        if (size)
            m_pBuffer[m_ullLength < m_ulRoom ? m_ullLength : m_ulRoom] = '\0';
        return m_ullLength > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(m_ullLength);
    }

private:
    char* m_pBuffer;
    u64 m_ulRoom;
    u64 m_ullLength = 0;
};

enum Length { LengthNone, LengthChar, LengthShort, LengthLong, LengthLongLong, LengthSize };

// One parsed directive. Precision needs -1 for "none" because 0 has a meaning of its own: "%.0d"
// writes no digit for the value 0.
struct Spec {
    bool bLeft = false;
    bool bZero = false;
    bool bPlus = false;
    bool bSpace = false;
    bool bAlternate = false;
    u32 ulWidth = 0;
    s32 lPrecision = -1;  // -1: none given
    Length eLength = LengthNone;
};

// Widths and precisions beyond this are taken as this: nothing sensible is
// ever wider, and the count must not wrap.
constexpr u32 kMaxField = 0x7FFFFFFF;
// Digits beyond what a double holds are noise; the conversion is asked for
// at most this many.
constexpr u32 kMaxFloatPrecision = 340;

// Moves f past the digits. Without digits it answers 0, so "%.d" has precision 0.
u32 ReadNumber(const char*& f)
{
    u32 n = 0;
    for (; *f >= '0' && *f <= '9'; ++f) {
        const u32 digit = u32(*f - '0');
        // The test comes before the multiplication, so n cannot wrap: 214748364 followed by 7
        // gives exactly kMaxField, followed by 8 it sticks at kMaxField, and further digits leave
        // it there.
        n = n > (kMaxField - digit) / 10 ? kMaxField : n * 10 + digit;
    }
    return n;
}

// Left, right or zero padding around sign/prefix + zeros + body.
void Emit(Writer& out, const Spec& spec, const char* prefix, size_t prefixLength, u64 zeros, const char* body,
          size_t bodyLength, bool bZeroPad)
{
    const u64 content = prefixLength + zeros + bodyLength;
    const u64 pad = spec.ulWidth > content ? spec.ulWidth - content : 0;
    if (!spec.bLeft && !bZeroPad)
        out.Fill(' ', pad);
    // The prefix goes before zero padding but after space padding: -42 in width 8 becomes
    // "-0000042" with the zero flag and five spaces plus "-42" without. Left-justifying overrides
    // the zero flag.
    out.Put(prefix, prefixLength);
    if (!spec.bLeft && bZeroPad)
        out.Fill('0', pad);
    out.Fill('0', zeros);
    out.Put(body, bodyLength);
    if (spec.bLeft)
        out.Fill(' ', pad);
}

void EmitText(Writer& out, const Spec& spec, const char* text, size_t length)
{
    Emit(out, spec, nullptr, 0, 0, text, length, false);
}

// Digits of value in base 8, 10 or 16, written backwards into the end of a
// buffer of 24 characters; answers the first digit.
char* Digits(u64 value, u32 base, bool bUpper, char* end)
{
    const char* const digits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // The loop runs at least once, so 0 yields "0". A 64-bit value needs at most 22 octal digits,
    // which leaves space in front for the extra 0 of the alternate form.
    do {
        *--p = digits[value % base];
        value /= base;
    } while (value);
    return p;
}

void EmitInteger(Writer& out, const Spec& spec, u64 magnitude, bool bNegative, bool bSigned, u32 base, bool bUpper)
{
    // Two characters are enough: a sign occurs only with signed decimals, "0x" only with unsigned
    // hexadecimal.
    char prefix[2];
    size_t prefixLength = 0;
    if (bNegative)
        prefix[prefixLength++] = '-';
    else if (bSigned && spec.bPlus)
        prefix[prefixLength++] = '+';
    else if (bSigned && spec.bSpace)
        prefix[prefixLength++] = ' ';

    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* first = end;
    // A precision of 0 writes no digit for the value 0.
    if (magnitude != 0 || spec.lPrecision != 0)
        first = Digits(magnitude, base, bUpper, end);
    size_t digitCount = size_t(end - first);

    if (spec.bAlternate && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = bUpper ? 'X' : 'x';
    }
    // Precision is a minimum digit count: "%.5d" of 42 adds three zeros.
    u64 zeros = 0;
    if (spec.lPrecision > 0 && u32(spec.lPrecision) > digitCount)
        zeros = u32(spec.lPrecision) - digitCount;
    // The octal alternate form makes sure the text starts with a 0.
    if (spec.bAlternate && base == 8 && zeros == 0 && (digitCount == 0 || *first != '0')) {
        *--first = '0';
        ++digitCount;
    }
    // A given precision switches the zero flag off, so "%08.3d" of 5 is five spaces and "005".
    Emit(out, spec, prefix, prefixLength, zeros, first, digitCount, spec.bZero && spec.lPrecision < 0);
}

void EmitFloat(Writer& out, const Spec& spec, double value, u32 defaultPrecision)
{
    u32 precision = spec.lPrecision < 0 ? defaultPrecision : u32(spec.lPrecision);
    if (precision > kMaxFloatPrecision)
        precision = kMaxFloatPrecision;
    char text[512];
    u32 length = DoubleToText(value, precision, text, sizeof text);
    // A reported length of 512 or more is cut to 511, so the body never extends beyond the array.
    if (length >= sizeof text)
        length = sizeof text - 1;
    const char* body = text;
    char sign = 0;
    // The minus is split off so that zero padding lands behind it: "-1.5" in width 8 becomes
    // "-00001.5".
    if (length && *body == '-') {
        sign = '-';
        ++body;
        --length;
    } else if (spec.bPlus) {
        sign = '+';
    } else if (spec.bSpace) {
        sign = ' ';
    }
    Emit(out, spec, &sign, sign ? 1 : 0, 0, body, length, spec.bZero);
}

// The list is taken by reference so that each read advances the caller's position. Char and short
// arguments arrive promoted to int and are narrowed after reading.
s64 SignedArgument(Length length, va_list& args)
{
    switch (length) {
    case LengthChar: return static_cast<signed char>(va_arg(args, int));
    case LengthShort: return static_cast<short>(va_arg(args, int));
    case LengthLong: return va_arg(args, long);
    case LengthLongLong: return va_arg(args, long long);
    case LengthSize: return static_cast<s64>(va_arg(args, size_t));
    default: return va_arg(args, int);
    }
}

u64 UnsignedArgument(Length length, va_list& args)
{
    switch (length) {
    case LengthChar: return static_cast<unsigned char>(va_arg(args, unsigned));
    case LengthShort: return static_cast<unsigned short>(va_arg(args, unsigned));
    case LengthLong: return va_arg(args, unsigned long);
    case LengthLongLong: return va_arg(args, unsigned long long);
    case LengthSize: return va_arg(args, size_t);
    default: return va_arg(args, unsigned);
    }
}

}  // namespace

u32 Format(char* buffer, u32 size, const char* format, va_list argsIn)
{
    Writer out(buffer, size);
    if (!format)
        return out.Finish(size);
    va_list args;
    // The local copy leaves the caller's list where it was. It also binds to va_list& on platforms
    // where va_list is an array type and the parameter has decayed to a pointer.
    va_copy(args, argsIn);

    const char* f = format;
    for (;;) {
        const char* run = f;
        while (*f && *f != '%')
            ++f;
        if (f != run)
            out.Put(run, size_t(f - run));
        if (!*f)
            break;
        ++f;

        Spec spec;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08d" is the zero
        // flag with width 8.
        for (;; ++f) {
            if (*f == '-')
                spec.bLeft = true;
            else if (*f == '0')
                spec.bZero = true;
            else if (*f == '+')
                spec.bPlus = true;
            else if (*f == ' ')
                spec.bSpace = true;
            else if (*f == '#')
                spec.bAlternate = true;
            else if (*f != '\'')
                break;
        }
        if (*f == '*') {
            const int width = va_arg(args, int);
            if (width < 0) {
                spec.bLeft = true;
                // INT_MIN has no positive counterpart in int, so it is replaced instead of
                // negated; -5 simply means left-justified in width 5.
                spec.ulWidth = width == INT_MIN ? kMaxField : u32(-width);
            } else {
                spec.ulWidth = u32(width);
            }
            ++f;
        } else {
            spec.ulWidth = ReadNumber(f);
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                const int precision = va_arg(args, int);
                // A negative starred precision counts as none given.
                spec.lPrecision = precision < 0 ? -1 : precision;
                ++f;
            } else {
                spec.lPrecision = s32(ReadNumber(f));
            }
        }
        if (*f == 'h') {
            ++f;
            spec.eLength = LengthShort;
            if (*f == 'h') {
                ++f;
                spec.eLength = LengthChar;
            }
        } else if (*f == 'l') {
            ++f;
            spec.eLength = LengthLong;
            if (*f == 'l') {
                ++f;
                spec.eLength = LengthLongLong;
            }
        } else if (*f == 'z') {
            ++f;
            spec.eLength = LengthSize;
        }

        const char conversion = *f;
        // A format that ends inside a directive stops here: "50%" prints "50".
        if (!conversion)
            break;
        ++f;
        switch (conversion) {
        case '%': EmitText(out, spec, "%", 1); break;
        case 'c': {
            const char c = char(va_arg(args, int));
            EmitText(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            size_t length = 0;
            if (s) {
                // Never read past the precision: the text need not end there.
                length = spec.lPrecision < 0 ? std::strlen(s) : strnlen(s, size_t(spec.lPrecision));
            }
            EmitText(out, spec, s, length);
            break;
        }
        case 'd':
        case 'i':
        case 'D': {
            // D reads a long even after "h"; only "ll" overrides that.
            const Length length = conversion == 'D' && spec.eLength != LengthLongLong ? LengthLong : spec.eLength;
            const s64 value = SignedArgument(length, args);
            // Negating in unsigned arithmetic keeps the smallest s64 defined: its magnitude comes
            // out as 2^63.
            const u64 magnitude = value < 0 ? u64(0) - u64(value) : u64(value);
            EmitInteger(out, spec, magnitude, value < 0, true, 10, false);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'O':
        case 'U': {
            const bool bLong = conversion == 'O' || conversion == 'U';
            const Length length = bLong && spec.eLength != LengthLongLong ? LengthLong : spec.eLength;
            const u32 base = (conversion == 'o' || conversion == 'O') ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
            EmitInteger(out, spec, UnsignedArgument(length, args), false, false, base, conversion == 'X');
            break;
        }
        case 'p': {
            const uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            Spec pointer = spec;
            // With 8-byte pointers the default is 16 digits, so a null pointer prints as sixteen
            // zeros.
            if (pointer.lPrecision < 0)
                pointer.lPrecision = s32(2 * sizeof(void*));
            EmitInteger(out, pointer, value, false, false, 16, true);
            break;
        }
        case 'f': EmitFloat(out, spec, va_arg(args, double), 6); break;
        case 'g':
        case 'G': EmitFloat(out, spec, va_arg(args, double), 8); break;
        default: out.Put(conversion); break;
        }
    }
    va_end(args);
    return out.Finish(size);
}

u32 FormatArgs(char* buffer, u32 size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const u32 length = Format(buffer, size, format, args);
    va_end(args);
    return length;
}

const PathOptionSyntax& DeviceOptionSyntax::ForPathOptions()
{
    // The list ends with a null entry. Both objects are static, so the returned reference stays
    // valid after the call.
    static const char* const s_separators[] = {Assignment, Separator, nullptr};
    static const PathOptionSyntax s_syntax = {OpenChar, CloseChar, s_separators};
    return s_syntax;
}

}  // namespace Trov
