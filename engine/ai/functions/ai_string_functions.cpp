/*
 * Formats, pads, cuts, converts and parses 8-bit and UTF-16 text for AI code, placing new texts in
 * units of the shared string pool. A function measures its input, works out how many units the
 * result needs and usually leaves charging, allocating and copying to one of the three result
 * helpers. Input texts are released only after their last read, because they may lie in the same
 * pool. A call that gets no units answers the empty constant, not null. UTF-16 formats go through
 * WideFormatter, which reads its arguments as 32-bit cells.
 */
#include "engine/ai/functions/ai_string_functions.h"

#include "engine/ai/ai_model.h"
#include "engine/ai/ai_names.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_number.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The unit counts further down use a literal 32, so they hold for units of 32 bytes, which is 16
// wide characters; another unit size means changing those expressions too.
constexpr u32 kUnitChars = AI_C_ulStringUnitBytes;
constexpr u32 kUnitWideChars = AI_C_ulStringUnitBytes / 2;
// Characters of the formatted UTF-16 texts before their terminator.
constexpr u32 kFormatChars = 499;
// Characters of a UTF-16 text whose low bytes are read as a number.
constexpr u32 kNumberChars = 51;

// Widening before the negation matters for the lowest s32: -2147483648 has no positive s32, but
// gives 2147483648 here.
u64 Magnitude(s32 l)
{
    return l < 0 ? u64(-s64(l)) : u64(l);
}

// A new 8-bit text of the units holding the characters, cut to what the
// units hold with the terminator; the empty text when the pool is full or
// the run cannot pay the copy.
const char* NarrowResult(const char* pText, u64 ullLength, u64 ullUnits)
{
    // One place is kept for the terminator, so one 32-byte unit holds 31 characters and a longer
    // text is cut.
    const u64 n = std::min(ullLength, ullUnits * kUnitChars - 1);
    if (!AI_fn_bChargeText(n))
        return AI_C_szEmptyString;
    auto* sz = static_cast<char*>(AI_fn_pNewTempUnits(ullUnits));
    if (!sz)
        return AI_C_szEmptyString;
    // pText may be null when n is 0, as for AI_fn_szStrLeft on a null text, and memcpy must not
    // get a null pointer even for zero bytes.
    if (n)
        std::memcpy(sz, pText, n);
    sz[n] = 0;
    return sz;
}

const u16* WideResult(const u16* pText, u64 ullLength, u64 ullUnits)
{
    const u64 n = std::min(ullLength, ullUnits * kUnitWideChars - 1);
    if (!AI_fn_bChargeText(n))
        return AI_C_wszEmptyString;
    auto* wsz = static_cast<u16*>(AI_fn_pNewTempUnits(ullUnits));
    if (!wsz)
        return AI_C_wszEmptyString;
    if (n)
        std::memcpy(wsz, pText, n * 2);
    wsz[n] = 0;
    return wsz;
}

// The 8-bit characters widened into a new UTF-16 text.
const u16* WidenedResult(const char* pText, u64 ullLength, u64 ullUnits)
{
    const u64 n = std::min(ullLength, ullUnits * kUnitWideChars - 1);
    if (!AI_fn_bChargeText(n))
        return AI_C_wszEmptyString;
    auto* wsz = static_cast<u16*>(AI_fn_pNewTempUnits(ullUnits));
    if (!wsz)
        return AI_C_wszEmptyString;
    // The u8 cast keeps a character above 0x7F from being sign-extended where char is signed: 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (u64 i = 0; i < n; ++i)
        wsz[i] = u8(pText[i]);
    wsz[n] = 0;
    return wsz;
}

// Characters before the terminator; 0 for a null text. The walk is text work
// of the run (AI_C_ulTextNodeCharacters): 0 too when the run cannot pay it,
// so no work follows from a length it did not pay for.
template <typename C>
u64 Length(const C* pText)
{
    u64 n = 0;
    while (pText && pText[n])
        ++n;
    return AI_fn_bChargeText(n) ? n : 0;
}

std::string Printf(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass only measures, the second writes. The argument list is copied for
// the first pass because vsnprintf uses up the list it is given.
std::string Printf(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, szFormat, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        s.resize(size_t(n) + 1);
        std::vsnprintf(s.data(), s.size(), szFormat, args);
        s.resize(size_t(n));
    }
    va_end(args);
    return s;
}

// The integer text of 1210, 1228, 1229 and 1238, or nothing when the width
// could never fit the pool.
bool FormatInteger(s32 lValue, s32 lWidth, bool bHex, std::string* pText)
{
    // Refusing here, before any formatting, keeps a width near 2^31 from building a text of
    // gigabytes that the pool would turn away anyway.
    if (Magnitude(lWidth) > u64(AI_C_ulStringUnits) * kUnitChars)
        return false;
    // The sign of the width picks the filler: 42 with width 5 gives three blanks and 42, with -5
    // it gives 00042. Hexadecimal digits come from the unsigned value, so -1 prints as ffffffff.
    const int w = int(Magnitude(lWidth));
    if (bHex)
        *pText = lWidth < 0 ? Printf("%0*x", w, u32(lValue)) : Printf("%*x", w, u32(lValue));
    else
        *pText = lWidth < 0 ? Printf("%0*d", w, lValue) : Printf("%*d", w, lValue);
    return true;
}

bool FormatFloat(f32 fValue, s32 lWidth, s32 lPrecision, std::string* pText)
{
    const u64 ullLimit = u64(AI_C_ulStringUnits) * kUnitChars;
    if (Magnitude(lWidth) > ullLimit || (lPrecision > 0 && u64(lPrecision) > ullLimit))
        return false;
    const int w = int(Magnitude(lWidth));
    const double d = fValue;
    if (lPrecision == -1)
        *pText = lWidth < 0 ? Printf("%0*f", w, d) : Printf("%*f", w, d);
    else
        *pText = lWidth < 0 ? Printf("%0*.*f", w, int(lPrecision), d) : Printf("%*.*f", w, int(lPrecision), d);
    return true;
}

// Blanks go after the text for a positive width and before it for a negative one: ab with 5 gets
// three behind, with -5 three in front. A text longer than the width is left whole.
template <typename C>
std::basic_string<C> Pad(const C* pText, s32 lWidth)
{
    const u64 ullLength = Length(pText);
    const u64 ullWidth = Magnitude(lWidth);
    std::basic_string<C> s;
    const u64 ullBlanks = ullWidth > ullLength ? ullWidth - ullLength : 0;
    if (lWidth < 0)
        s.append(size_t(ullBlanks), C(' '));
    if (ullLength)
        s.append(pText, size_t(ullLength));
    if (lWidth >= 0)
        s.append(size_t(ullBlanks), C(' '));
    return s;
}

// Up to 51 low bytes of the text as an 8-bit text.
void LowBytes(const u16* wszText, char* szOut)
{
    // szOut needs room for kNumberChars + 1. Only the low byte is kept, so 0x0131 passes for the
    // digit 1.
    u32 i = 0;
    for (; wszText && wszText[i] && i < kNumberChars; ++i)
        szOut[i] = char(wszText[i] & 0xFF);
    szOut[i] = 0;
}

// ---- the UTF-16 formats ----

class WideFormatter {
public:
    // The arguments are borrowed, so the array must outlive the formatter. An object serves one
    // Run: the length and the argument position are not reset, and Text() holds nothing usable
    // until Run has written the terminator.
    WideFormatter(const u32* pulArguments, u32 ulCount) : m_pulArguments(pulArguments), m_ulCount(ulCount) {}

    // Formats and answers the characters written (the terminator follows).
    u32 Run(const u16* wszFormat)
    {
        // Once the output is full nothing more could show: the rest of the
        // format is not converted.
        for (const u16* p = wszFormat; p && *p && m_ulLength < kFormatChars;) {
            if (*p != '%') {
                Put(*p++);
                continue;
            }
            p = Conversion(p + 1);
        }
        m_awText[m_ulLength] = 0;
        return m_ulLength;
    }
    const u16* Text() const { return m_awText; }

private:
    // Arguments that run out read as 0, so a format with more conversions than arguments does not
    // read past the array. They are taken in the order '*' width, '*' precision, value.
    u32 Next() { return m_ulNext < m_ulCount ? m_pulArguments[m_ulNext++] : 0; }
    void Put(u16 uw)
    {
        if (m_ulLength < kFormatChars)
            m_awText[m_ulLength++] = uw;
    }
    void PutPadded(const u16* pText, u32 ulLength, u32 ulWidth, bool bLeft)
    {
        const u32 ulBlanks = ulWidth > ulLength ? std::min(ulWidth - ulLength, kFormatChars) : 0;
        if (!bLeft)
            for (u32 i = 0; i < ulBlanks; ++i)
                Put(' ');
        for (u32 i = 0; i < ulLength; ++i)
            Put(pText[i]);
        if (bLeft)
            for (u32 i = 0; i < ulBlanks; ++i)
                Put(' ');
    }
    static bool Digit(u16 uw) { return uw >= '0' && uw <= '9'; }
    // A width or precision: '*' takes an argument, digits are read, both held
    // to a bound no output reaches: past it the C library would pad millions
    // of characters only for the buffer to keep 499 of them.
    const u16* Number(const u16* p, s32* plOut)
    {
        // Held at each step, not at the end, so a long run of digits cannot overflow l: 12345 goes
        // 1, 12, 123, 500, 500. A '*' is held on both sides, as a negative width means left
        // alignment.
        constexpr s32 lBound = s32(kFormatChars + 1);
        if (*p == '*') {
            *plOut = std::clamp(s32(Next()), -lBound, lBound);
            return p + 1;
        }
        s32 l = 0;
        for (; Digit(*p); ++p)
            l = std::min(l * 10 + (*p - '0'), lBound);
        *plOut = l;
        return p;
    }

    // Reads the conversion after '%' and writes it; answers what follows.
    const u16* Conversion(const u16* p)
    {
        std::string flags;
        bool bLeft = false;
        for (; *p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0'; ++p) {
            bLeft |= *p == '-';
            flags.push_back(char(*p));
        }
        s32 lWidth = 0;
        p = Number(p, &lWidth);
        // Only a '*' argument can be negative here; -8 becomes width 8 with the left flag, as
        // printf does it.
        if (lWidth < 0) {
            bLeft = true;
            flags.push_back('-');
            lWidth = -lWidth;
        }
        // -1 stands for no precision. A bare '.' gives 0, since Number then reads no digits, and a
        // negative '*' argument counts as none.
        s32 lPrecision = -1;
        if (*p == '.') {
            p = Number(p + 1, &lPrecision);
            if (lPrecision < 0)
                lPrecision = -1;
        }
        // Every argument is one 32-bit value, whatever size the format asks.
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'w' || *p == 'I' || *p == 'q' || *p == 'j' ||
               *p == 'z' || *p == 't' || (Digit(*p) && (p[-1] == 'I' || Digit(p[-1]))))
            ++p;
        // By now a size such as I64 has been passed over: the 6 because it follows I, the 4
        // because it follows a digit.
        const u16 uwConversion = *p;
        // The format ended inside a conversion. Answering p without stepping lets Run see the
        // terminator; one step more would walk past it.
        if (!uwConversion)
            return p;
        ++p;
        char szSpec[64];
        char szText[kFormatChars + 2];
        switch (uwConversion) {
        case '%':
            Put('%');
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            // The conversion is rebuilt for the C library with width and precision as arguments:
            // %05d has flag 0 and width 5, becomes %0*d and prints 42 as 00042.
            if (lPrecision >= 0)
                std::snprintf(szSpec, sizeof szSpec, "%%%s*.*%c", flags.c_str(), char(uwConversion));
            else
                std::snprintf(szSpec, sizeof szSpec, "%%%s*%c", flags.c_str(), char(uwConversion));
            const u32 ulValue = Next();
            const bool bSigned = uwConversion == 'd' || uwConversion == 'i';
            int n;
            if (lPrecision >= 0)
                n = bSigned ? std::snprintf(szText, sizeof szText, szSpec, int(lWidth), int(lPrecision), s32(ulValue))
                            : std::snprintf(szText, sizeof szText, szSpec, int(lWidth), int(lPrecision), ulValue);
            else
                n = bSigned ? std::snprintf(szText, sizeof szText, szSpec, int(lWidth), s32(ulValue))
                            : std::snprintf(szText, sizeof szText, szSpec, int(lWidth), ulValue);
            // snprintf answers the length it wanted, which may exceed the buffer, or a negative
            // number on failure, so the loop is bound by both.
            for (int i = 0; i < n && i < int(sizeof szText) - 1; ++i)
                Put(u8(szText[i]));
            break;
        }
        // Flags, width and precision have no effect here: eight upper-case digits are written, so
        // 0x1F gives 0000001F.
        case 'p': {
            const int n = std::snprintf(szText, sizeof szText, "%08X", Next());
            for (int i = 0; i < n; ++i)
                Put(u8(szText[i]));
            break;
        }
        case 'c':
        case 'C': {
            const u16 uw = u16(Next());
            PutPadded(&uw, 1, u32(lWidth), bLeft);
            break;
        }
        case 's': {
            // Text the engine did not hand out names nothing and writes
            // nothing; the null cell is the empty text.
            const u32 ulCell = Next();
            u16 awText[kFormatChars + 1];
            const s32 n = AI_fn_lReadText(Trov::CellToPointer<const u16>(ulCell), awText,
                                          lPrecision >= 0 ? std::min(u32(lPrecision), kFormatChars) : kFormatChars);
            // A failed read ends the conversion for a real cell. For the null cell it goes on with
            // no characters, so %5s still writes five blanks.
            if (n < 0 && ulCell)
                break;
            PutPadded(awText, u32(std::max(n, 0)), u32(lWidth), bLeft);
            break;
        }
        case 'S': {
            const u32 ulCell = Next();
            char acText[kFormatChars + 1];
            const s32 n = AI_fn_lReadText(Trov::CellToPointer<const char>(ulCell), acText,
                                          lPrecision >= 0 ? std::min(u32(lPrecision), kFormatChars) : kFormatChars);
            if (n < 0 && ulCell)
                break;
            u16 awWide[kFormatChars];
            for (s32 i = 0; i < n; ++i)
                awWide[i] = u8(acText[i]);
            PutPadded(awWide, u32(std::max(n, 0)), u32(lWidth), bLeft);
            break;
        }
        // Nothing is written, but the argument is used up, so in %f%d the %d gets the second one.
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        case 'n':
            // A 32-bit value is no double, and nothing is written through
            // an argument.
            Next();
            break;
        default:
            // An unknown letter is written as it is and takes no argument: %y gives y.
            Put(uwConversion);
            break;
        }
        return p;
    }

    const u32* m_pulArguments;
    u32 m_ulCount;
    u32 m_ulNext = 0;
    u32 m_ulLength = 0;
    u16 m_awText[kFormatChars + 1];
};

const u16* FormatWide(const u16* wszFormat, const u32* pulArguments, u32 ulCount)
{
    // The format is script text as much as its %s arguments: a terminated
    // copy, read as far as what holds it, is what the conversions walk. No
    // format longer than the pool could come from it.
    // The copy's room is kept from call to call: clearing the pool's worth
    // of characters for every format would cost a loop of short formats what
    // the longest format costs.
    constexpr u32 ulMost = AI_C_ulStringUnits * kUnitWideChars;
    static thread_local std::basic_string<u16> t_oFormat;
    t_oFormat.resize(ulMost + 1);
    const s32 l = AI_fn_lReadText(wszFormat, t_oFormat.data(), ulMost);
    // The reader paid for the copy; the conversions walk the format once more.
    if (l < 0 || !AI_fn_bChargeText(u64(l)))
        return AI_C_wszEmptyString;
    WideFormatter oFormatter(pulArguments, ulCount);
    const u32 n = oFormatter.Run(t_oFormat.c_str());
    // Two bytes a character, rounded up with a little to spare: 14 characters give 63 / 32 = 1
    // unit, 15 give 65 / 32 = 2, though a terminator would still fit in the first.
    return WideResult(oFormatter.Text(), n, (2 * u64(n) + 35) / 32);
}

}  // namespace

void* AI_fn_pNewTempUnits(u64 ullUnits)
{
    // The bound is tested on the 64-bit count, because the cast to u32 below could turn a huge
    // count into a small one.
    if (!AI_g_pstStringPool || ullUnits == 0 || ullUnits > AI_C_ulStringUnits)
        return nullptr;
    const s32 lUnit = AI_fn_lAllocString(u32(ullUnits) * AI_C_ulStringUnitBytes, nullptr, 0);
    if (lUnit < 0)
        return nullptr;
    return AI_g_pstStringPool->m_acUnits + size_t(lUnit) * AI_C_ulStringUnitBytes;
}

// ---- numbers to text ----

const char* AI_fn_szStrFormatInt(s32 lValue, s32 lWidth)
{
    std::string s;
    if (!FormatInteger(lValue, lWidth, false, &s))
        return AI_C_szEmptyString;
    // The floor of 12 covers -2147483648, which takes 11 characters. Adding 32 before dividing
    // counts the terminator and rounds up: width 31 gives 1 unit, width 32 gives 2.
    return NarrowResult(s.data(), s.size(), (std::max<u64>(Magnitude(lWidth), 12) + 32) / 32);
}

const char* AI_fn_szStrFormatHex(s32 lValue, s32 lWidth)
{
    std::string s;
    if (!FormatInteger(lValue, lWidth, true, &s))
        return AI_C_szEmptyString;
    return NarrowResult(s.data(), s.size(), (std::max<u64>(Magnitude(lWidth), 12) + 32) / 32);
}

const char* AI_fn_szStrFormatFloat(f32 fValue, s32 lWidth, s32 lPrecision)
{
    std::string s;
    if (!FormatFloat(fValue, lWidth, lPrecision, &s))
        return AI_C_szEmptyString;
    // A float can outgrow its width: the largest f32 prints 46 characters at the default
    // precision, so the units come from whichever is longer, here 78 / 32 = 2.
    const u64 ullUnits = std::max<u64>((std::max<u64>(Magnitude(lWidth), 31) + 32) / 32, (s.size() + 32) / 32);
    return NarrowResult(s.data(), s.size(), ullUnits);
}

const u16* AI_fn_wszStrFormatInt(s32 lValue, s32 lWidth)
{
    std::string s;
    if (!FormatInteger(lValue, lWidth, false, &s))
        return AI_C_wszEmptyString;
    const u64 ullLimit = std::max<u64>(Magnitude(lWidth), 12);
    // For UTF-16 the bytes double: a limit of 12 needs 26 with the terminator, and 57 / 32 gives 1
    // unit; a limit of 16 gives 65 / 32 = 2.
    return WidenedResult(s.data(), std::min<u64>(s.size(), ullLimit), (2 * ullLimit + 33) / 32);
}

const u16* AI_fn_wszStrFormatHex(s32 lValue, s32 lWidth)
{
    std::string s;
    if (!FormatInteger(lValue, lWidth, true, &s))
        return AI_C_wszEmptyString;
    const u64 ullLimit = std::max<u64>(Magnitude(lWidth), 12);
    return WidenedResult(s.data(), std::min<u64>(s.size(), ullLimit), (2 * ullLimit + 33) / 32);
}

const u16* AI_fn_wszStrFormatFloat(f32 fValue, s32 lWidth, s32 lPrecision)
{
    std::string s;
    if (!FormatFloat(fValue, lWidth, lPrecision, &s))
        return AI_C_wszEmptyString;
    // The text is cut to the width or 31 characters, whichever is greater, where
    // AI_fn_szStrFormatFloat grows to fit.
    const u64 ullLimit = std::max<u64>(Magnitude(lWidth), 31);
    return WidenedResult(s.data(), std::min<u64>(s.size(), ullLimit), (2 * ullLimit + 33) / 32);
}

// ---- text to numbers ----

s32 AI_fn_lStrToInt(const char* szText)
{
    const s32 l = Trov::TextToS32(szText);
    AI_fn_vFreeTempString(szText);
    return l;
}

f32 AI_fn_fStrToFloat(const char* szText)
{
    const f32 f = Trov::TextToF32(szText);
    AI_fn_vFreeTempString(szText);
    return f;
}

s32 AI_fn_lWStrToInt(const u16* wszText)
{
    char sz[kNumberChars + 1];
    LowBytes(wszText, sz);
    // The bytes are already copied to the local buffer, so the text can be released before
    // parsing.
    AI_fn_vFreeTempString(wszText);
    return Trov::TextToS32(sz);
}

f32 AI_fn_fWStrToFloat(const u16* wszText)
{
    char sz[kNumberChars + 1];
    LowBytes(wszText, sz);
    AI_fn_vFreeTempString(wszText);
    return Trov::TextToF32(sz);
}

// ---- parts and lengths ----

s32 AI_fn_lStrLength(const char* szText)
{
    const s32 l = s32(Length(szText));
    AI_fn_vFreeTempString(szText);
    return l;
}

// Counts 16-bit units, so a surrogate pair counts as 2.
s32 AI_fn_lWStrLength(const u16* wszText)
{
    const s32 l = s32(Length(wszText));
    AI_fn_vFreeTempString(wszText);
    return l;
}

const char* AI_fn_szStrPad(const char* szText, s32 lWidth)
{
    const u64 ullSize = std::max(Length(szText), Magnitude(lWidth));
    const char* sz = AI_C_szEmptyString;
    if (ullSize < u64(AI_C_ulStringUnits) * kUnitChars) {
        const std::string s = Pad(szText, lWidth);
        sz = NarrowResult(s.data(), s.size(), (ullSize + 32) / 32);
    }
    AI_fn_vFreeTempString(szText);
    return sz;
}

const u16* AI_fn_wszStrPad(const u16* wszText, s32 lWidth)
{
    const u64 ullSize = std::max(Length(wszText), Magnitude(lWidth));
    const u16* wsz = AI_C_wszEmptyString;
    if (ullSize < u64(AI_C_ulStringUnits) * kUnitWideChars) {
        const std::u16string s = Pad(reinterpret_cast<const char16_t*>(wszText), lWidth);
        wsz = WideResult(reinterpret_cast<const u16*>(s.data()), s.size(), (2 * ullSize + 33) / 32);
    }
    AI_fn_vFreeTempString(wszText);
    return wsz;
}

const char* AI_fn_szStrLeft(const char* szText, s32 lCount)
{
    const char* sz = AI_C_szEmptyString;
    // A negative count gives the empty text; refusing it first also keeps the cast to u64 from
    // making it huge. A count past the end takes the whole text.
    if (lCount >= 0) {
        const u64 n = std::min<u64>(u64(lCount), Length(szText));
        sz = NarrowResult(szText, n, (n + 32) / 32);
    }
    AI_fn_vFreeTempString(szText);
    return sz;
}

const u16* AI_fn_wszStrLeft(const u16* wszText, s32 lCount)
{
    const u16* wsz = AI_C_wszEmptyString;
    if (lCount >= 0) {
        const u64 n = std::min<u64>(u64(lCount), Length(wszText));
        wsz = WideResult(wszText, n, (2 * n + 33) / 32);
    }
    AI_fn_vFreeTempString(wszText);
    return wsz;
}

const char* AI_fn_szStrRight(const char* szText, s32 lCount)
{
    const char* sz = AI_C_szEmptyString;
    if (lCount >= 0) {
        const u64 ullLength = Length(szText);
        const u64 n = std::min<u64>(u64(lCount), ullLength);
        // The start is counted back from the end: hello with 3 starts at 2 and gives llo. A null
        // text has length 0, so the offset is 0.
        sz = NarrowResult(szText + (ullLength - n), n, (n + 32) / 32);
    }
    AI_fn_vFreeTempString(szText);
    return sz;
}

const u16* AI_fn_wszStrRight(const u16* wszText, s32 lCount)
{
    const u16* wsz = AI_C_wszEmptyString;
    if (lCount >= 0) {
        const u64 ullLength = Length(wszText);
        const u64 n = std::min<u64>(u64(lCount), ullLength);
        wsz = WideResult(wszText + (ullLength - n), n, (2 * n + 33) / 32);
    }
    AI_fn_vFreeTempString(wszText);
    return wsz;
}

// The result begins one character past lPosition: abcdef with position 1 and count 2 gives cd, and
// count 0 takes the rest, cdef. A position at or past the end, or a negative argument, gives the
// empty text.
const char* AI_fn_szStrMid(const char* szText, s32 lPosition, s32 lCount)
{
    const char* sz = AI_C_szEmptyString;
    const u64 ullLength = Length(szText);
    if (lPosition >= 0 && lCount >= 0 && u64(lPosition) < ullLength) {
        const u64 ullStart = u64(lPosition) + 1;
        const u64 n = lCount == 0 ? ullLength - ullStart : std::min<u64>(u64(lCount), ullLength - ullStart);
        const u64 ullUnits = lCount == 0 ? (ullLength - u64(lPosition) + 1 + 32) / 32 : (n + 32) / 32;
        sz = NarrowResult(szText + ullStart, n, ullUnits);
    }
    AI_fn_vFreeTempString(szText);
    return sz;
}

const u16* AI_fn_wszStrMid(const u16* wszText, s32 lPosition, s32 lCount)
{
    const u16* wsz = AI_C_wszEmptyString;
    const u64 ullLength = Length(wszText);
    if (lPosition >= 0 && lCount >= 0 && u64(lPosition) < ullLength) {
        const u64 ullStart = u64(lPosition) + 1;
        const u64 n = lCount == 0 ? ullLength - ullStart : std::min<u64>(u64(lCount), ullLength - ullStart);
        const u64 ullUnits = lCount == 0 ? (2 * (ullLength - u64(lPosition) + 1) + 33) / 32 : (2 * n + 33) / 32;
        wsz = WideResult(wszText + ullStart, n, ullUnits);
    }
    AI_fn_vFreeTempString(wszText);
    return wsz;
}

u8 AI_fn_ucStrCharAt(const char* szText, u32 ulIndex)
{
    // Index and length are compared unsigned, so -1 in the cell is out of range like any index
    // past the end and reads 0.
    const u8 uc = ulIndex < Length(szText) ? u8(szText[ulIndex]) : 0;
    AI_fn_vFreeTempString(szText);
    return uc;
}

u16 AI_fn_uwWStrCharAt(const u16* wszText, u32 ulIndex)
{
    const u16 uw = ulIndex < Length(wszText) ? wszText[ulIndex] : 0;
    AI_fn_vFreeTempString(wszText);
    return uw;
}

const char* AI_fn_szStrFromChar(s32 lCharacter)
{
    const char c = char(lCharacter & 0xFF);
    return NarrowResult(&c, 1, 1);
}

const u16* AI_fn_wszStrFromChar(s32 lCharacter)
{
    const u16 uw = u16(lCharacter);
    return WideResult(&uw, 1, 1);
}

// ---- conversions and formatted text ----

const char* AI_fn_szStrFromWide(const u16* wszText)
{
    const u64 ullLength = Length(wszText);
    // Filled in place, as NarrowResult copies 8-bit text only. High bytes are lost below: 0x20AC
    // becomes 0xAC.
    auto* sz = static_cast<char*>(AI_fn_pNewTempUnits((ullLength + 33) / 32));
    if (sz) {
        for (u64 i = 0; i < ullLength; ++i)
            sz[i] = char(wszText[i] & 0xFF);
        sz[ullLength] = 0;
    }
    AI_fn_vFreeTempString(wszText);
    return sz ? sz : AI_C_szEmptyString;
}

const u16* AI_fn_wszStrToWide(const char* szText)
{
    const u64 ullLength = Length(szText);
    const u16* wsz = WidenedResult(szText, ullLength, (2 * ullLength + 35) / 32);
    AI_fn_vFreeTempString(szText);
    return wsz;
}

const u16* AI_fn_wszStrFormatS(const u16* wszFormat, const u16* wszA)
{
    const u32 aulArguments[] = {Trov::PointerToCell(wszA)};
    const u16* wsz = FormatWide(wszFormat, aulArguments, 1);
    // Format and argument are read during FormatWide, so they are released only after it.
    AI_fn_vFreeTempString(wszFormat);
    AI_fn_vFreeTempString(wszA);
    return wsz;
}

// ulA is not released, even if the format reads it as text through %s; only the parameters typed
// as text are.
const u16* AI_fn_wszStrFormatV(const u16* wszFormat, u32 ulA)
{
    const u32 aulArguments[] = {ulA};
    const u16* wsz = FormatWide(wszFormat, aulArguments, 1);
    AI_fn_vFreeTempString(wszFormat);
    return wsz;
}

const u16* AI_fn_wszStrFormatSS(const u16* wszFormat, const u16* wszA, const u16* wszB)
{
    const u32 aulArguments[] = {Trov::PointerToCell(wszA), Trov::PointerToCell(wszB)};
    const u16* wsz = FormatWide(wszFormat, aulArguments, 2);
    AI_fn_vFreeTempString(wszFormat);
    AI_fn_vFreeTempString(wszA);
    AI_fn_vFreeTempString(wszB);
    return wsz;
}

const u16* AI_fn_wszStrFormatVV(const u16* wszFormat, u32 ulA, u32 ulB)
{
    const u32 aulArguments[] = {ulA, ulB};
    const u16* wsz = FormatWide(wszFormat, aulArguments, 2);
    AI_fn_vFreeTempString(wszFormat);
    return wsz;
}

const u16* AI_fn_wszStrFormatSV(const u16* wszFormat, const u16* wszA, u32 ulB)
{
    const u32 aulArguments[] = {Trov::PointerToCell(wszA), ulB};
    const u16* wsz = FormatWide(wszFormat, aulArguments, 2);
    AI_fn_vFreeTempString(wszFormat);
    AI_fn_vFreeTempString(wszA);
    return wsz;
}

const u16* AI_fn_wszStrFormatVS(const u16* wszFormat, u32 ulA, const u16* wszB)
{
    const u32 aulArguments[] = {ulA, Trov::PointerToCell(wszB)};
    const u16* wsz = FormatWide(wszFormat, aulArguments, 2);
    AI_fn_vFreeTempString(wszFormat);
    AI_fn_vFreeTempString(wszB);
    return wsz;
}

// ---- name tables ----

s32 AI_fn_lStrLookupName(const char* szName, const AI_st_Model* pModel, s32 lDefault)
{
    const AI_st_NameEntry* pEntry =
        pModel && szName ? AI_fn_pFindName(pModel->m_pstNameTable, szName, nullptr, nullptr) : nullptr;
    // The entry belongs to the model's table and not to szName, so it can be read after the
    // release.
    AI_fn_vFreeTempString(szName);
    return pEntry ? s32(pEntry->m_ulValue) : lDefault;
}

const char* AI_fn_szStrNameOfValue(s32 lValue, const AI_st_Model* pModel, u32 ulTable)
{
    if (!pModel || ulTable > AI_C_ulLastNamedRow)
        return AI_C_szEmptyString;
    const char* szName = AI_fn_szNameOfValue(ulTable, u32(lValue), pModel->m_pstNameTable);
    const u64 ullLength = Length(szName);
    // The name is copied to the pool rather than handed out from the table; an empty one takes no
    // units.
    return ullLength ? NarrowResult(szName, ullLength, (ullLength + 32) / 32) : AI_C_szEmptyString;
}
