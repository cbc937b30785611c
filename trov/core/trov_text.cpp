/*
 * Supplies byte-wise text helpers: bounded copies, comparisons, wildcard matching, number parsing
 * and token splitting. Case and character classes come from three 256-entry tables computed at
 * compile time, so results do not depend on the locale. The comparisons share one loop that maps
 * both bytes before comparing them. The token splitters write zeros into the text they walk, so
 * Tokenizer works on its own copy and GetPathOption on a local one. GetPathTimeout builds on
 * GetPathOption and ParseDecimal.
 */
#include "trov/core/trov_text.h"

#include "trov/core/trov_number.h"

#include "trov/core/trov_memory.h"

#include <cstring>

namespace Trov {
namespace {

constexpr bool In(u32 c, u32 lo, u32 hi) { return c >= lo && c <= hi; }

// Latin-1 letters that have a case pair: 0xD0 and 0xF0 (eth) and 0xDE/0xFE
// (thorn) are letters without one, 0xD7/0xF7 are the multiply/divide signs.
constexpr bool IsPairedUpper(u32 c)
{
    // Each range lies exactly 0x20 below its lower-case partner, which lets the case tables
    // convert by adding or subtracting 0x20.
    return In(c, 'A', 'Z') || In(c, 0xC0, 0xCF) || In(c, 0xD1, 0xD6) || In(c, 0xD8, 0xDD);
}
constexpr bool IsPairedLower(u32 c)
{
    return In(c, 'a', 'z') || In(c, 0xE0, 0xEF) || In(c, 0xF1, 0xF6) || In(c, 0xF8, 0xFD);
}

constexpr u8 ClassOf(u32 c)
{
    u8 f = 0;
    if (c == '0' || c == '1')
        f |= CharBinary;
    if (In(c, '0', '9'))
        f |= CharDigit;
    if (In(c, '0', '9') || In(c, 'A', 'F') || In(c, 'a', 'f'))
        f |= CharHexDigit;
    // The classes are wider than the case pairs: 0xD0 counts as upper and 0xFF as lower, though
    // the case tables leave both unchanged.
    const bool upper = In(c, 'A', 'Z') || In(c, 0xC0, 0xD6) || In(c, 0xD8, 0xDD);
    const bool lower = In(c, 'a', 'z') || In(c, 0xE0, 0xEF) || In(c, 0xF1, 0xF6) || In(c, 0xF8, 0xFD) ||
                       c == 0xFF;
    if (upper || lower)
        f |= CharLetter;
    if (In(c, 0x09, 0x0D) || c == 0x20)
        f |= CharSpace;
    if (lower)
        f |= CharLower;
    if (upper)
        f |= CharUpper;
    if (In(c, 0x20, 0x7E) || c == 0x91 || c == 0x92 || In(c, 0xA0, 0xFF))
        f |= CharPrintable;
    return f;
}

template <typename F>
constexpr std::array<u8, 256> MakeTable(F f)
{
    std::array<u8, 256> t{};
    for (u32 i = 0; i < 256; ++i)
        t[i] = f(i);
    return t;
}

inline s32 Sign(s32 d) { return (d > 0) - (d < 0); }

inline u8 PathChar(u8 c) { return c == '\\' ? '/' : c; }
inline u8 PathCharI(u8 c) { return c == '\\' ? '/' : g_aucLowerCase[c]; }

// Null compares as an empty text, and a zero count as equal. Bytes are compared unsigned after
// mapping, so the order is that of the mapped values, and the result is -1, 0 or 1.
template <u8 (*Map)(u8)>
s32 CompareMapped(const char* a, const char* b, u32 count)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    const u8* pa = reinterpret_cast<const u8*>(a);
    const u8* pb = reinterpret_cast<const u8*>(b);
    for (; count; --count, ++pa, ++pb) {
        const u8 ca = Map(*pa);
        const u8 cb = Map(*pb);
        if (ca != cb)
            return Sign(static_cast<s32>(ca) - static_cast<s32>(cb));
        // Both bytes are equal here, so one zero means both texts end; this also stops the callers
        // that pass 0xFFFFFFFF as no limit.
        if (!ca)
            return 0;
    }
    return 0;
}

inline u8 Same(u8 c) { return c; }
inline u8 Lower(u8 c) { return g_aucLowerCase[c]; }

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Constant data built at compile time; the extern declarations in the header
// give them external linkage.
constexpr std::array<u8, 256> g_aucLowerCase =
    MakeTable([](u32 c) { return static_cast<u8>(IsPairedUpper(c) ? c + 0x20 : c); });
constexpr std::array<u8, 256> g_aucUpperCase =
    MakeTable([](u32 c) { return static_cast<u8>(IsPairedLower(c) ? c - 0x20 : c); });
constexpr std::array<u8, 256> g_aucCharClass = MakeTable([](u32 c) { return ClassOf(c); });

// size counts the terminator, and the result is the number of characters written, not the source
// length: "hello" into size 4 stores "hel" and returns 3. A null source gives an empty text.
u32 StrCopy(u32 size, const char* source, char* destination, u32 count)
{
    if (!size || !destination)
        return 0;
    u32 n = 0;
    if (source) {
        const u32 limit = count < size - 1 ? count : size - 1;
        while (n < limit && source[n]) {
            destination[n] = source[n];
            ++n;
        }
    }
    destination[n] = 0;
    return n;
}

u32 StrCopyPath(char* destination, const char* source)
{
    // The destination must have room for 255 bytes: up to 254 characters and the terminator.
    return StrCopy(255, source, destination, 0xFFFFFFFFu);
}

u32 StrAppend(char* destination, u32 size, const char* source)
{
    if (!destination || !size)
        return 0;
    // Stopping at size - 1 leaves at least one byte for StrCopy, so a destination without a
    // terminator gets one in its last byte. With size 8 and "abc" present, up to four more
    // characters fit.
    const u32 used = static_cast<u32>(strnlen(destination, size - 1));
    return used + StrCopy(size - used, source, destination + used, 0xFFFFFFFFu);
}

s32 StrCmp(const char* a, const char* b) { return CompareMapped<Same>(a, b, 0xFFFFFFFFu); }
s32 StrICmp(const char* a, const char* b) { return CompareMapped<Lower>(a, b, 0xFFFFFFFFu); }
s32 StrNICmp(const char* a, const char* b, u32 count) { return CompareMapped<Lower>(a, b, count); }
s32 PathCmp(const char* a, const char* b) { return CompareMapped<PathChar>(a, b, 0xFFFFFFFFu); }
s32 PathICmp(const char* a, const char* b) { return CompareMapped<PathCharI>(a, b, 0xFFFFFFFFu); }
s32 PathNCmp(const char* a, const char* b, u32 count) { return CompareMapped<PathChar>(a, b, count); }
s32 PathNICmp(const char* a, const char* b, u32 count) { return CompareMapped<PathCharI>(a, b, count); }

bool WildcardMatch(const char* pattern, const char* text)
{
    if (!pattern || !text)
        return false;
    // Greedy match that backtracks only to the last '*': each star retries
    // with one more character of text, which covers every earlier star too.
    const char* star = nullptr;
    const char* mark = nullptr;
    while (*text) {
        if (*pattern == '*') {
            while (*pattern == '*')
                ++pattern;
            // A star at the end of the pattern takes the rest of the text, whatever it is.
            if (!*pattern)
                return true;
            star = pattern;
            mark = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            // For "a*bc" on "abbc" the star first takes nothing, and 'c' fails against the second
            // 'b'. The mark then moves on one character, and "bc" matches from there.
            pattern = star;
            text = ++mark;
        } else {
            return false;
        }
    }
    // With the text used up, stars may still match nothing, but other characters may not: "a*"
    // matches "a", "a?" does not.
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}

// Without a leading digit the value is 0 and the returned pointer is the one passed in, which is
// how a caller can tell that from a real 0.
const char* ParseDecimal(const char* text, u32* value)
{
    // The checked reader takes the digits: a number past 32 bits is held at
    // the largest, never cut to its low bits ("host:4294967376" is no port
    // 80). It would take blanks or a sign first, which are not digits here.
    u32 v = 0;
    if (text && *text >= '0' && *text <= '9')
        v = TextToU32(text, &text);
    if (value)
        *value = v;
    return text;
}

u32 HexDigitValue(u32 c)
{
    // 16 means no hex digit. The range test must come first, as the table has only 256 entries.
    if (c > 0xFF || !(g_aucCharClass[c] & CharHexDigit))
        return 16;
    if (g_aucCharClass[c] & CharDigit)
        return c - '0';
    return g_aucLowerCase[c] - 'a' + 10u;
}

u32 ParseHex(const char* text, const char** end)
{
    u32 v = 0;
    if (text) {
        while (IsBlank(*text))
            ++text;
        if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            text += 2;
        // Past 32 bits the number is held at the largest, as decimal ones are.
        for (u32 d; (d = HexDigitValue(static_cast<u8>(*text))) < 16; ++text)
            v = v > 0x0FFFFFFFu ? 0xFFFFFFFFu : (v << 4) | d;
    }
    if (end)
        *end = text;
    return v;
}

u32 ParseNumber(const char* text)
{
    if (!text)
        return 0;
    // ParseDecimal accepts no blanks, so they are skipped here. A leading zero alone does not
    // change the base: "010" is 10, "0x10" is 16.
    while (IsBlank(*text))
        ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseHex(text);
    u32 value = 0;
    ParseDecimal(text, &value);
    return value;
}

Tokenizer::Tokenizer(const char* separators, const char* text, Allocator* allocator)
    : m_pAllocator(allocator ? allocator : GetDefaultAllocator()), m_pText(nullptr), m_pPos(nullptr),
      m_aulSeparators{}
{
    for (const char* s = separators; s && *s; ++s) {
        const u8 c = static_cast<u8>(*s);
        // One bit per byte value, in words of 32: a comma, 44, sets bit 12 of word 1.
        m_aulSeparators[c >> 5] |= 1u << (c & 31);
    }
    const u32 length = text ? static_cast<u32>(std::strlen(text)) : 0;
    m_pText = static_cast<char*>(m_pAllocator->Alloc(length + 1));
    if (m_pText) {
        if (length)
            std::memcpy(m_pText, text, length);
        m_pText[length] = 0;
    }
    // Stays null when the allocation failed, and Next then returns null at once.
    m_pPos = m_pText;
}

Tokenizer::~Tokenizer()
{
    // Tokens returned by Next point into this text and must not be used after it is freed.
    if (m_bOwnsText)
        Free(m_pText);
}

const char* Tokenizer::Next()
{
    if (!m_pPos)
        return nullptr;
    if (m_bSkipBlanks) {
        while (IsBlank(*m_pPos))
            ++m_pPos;
    }
    if (!*m_pPos)
        return nullptr;
    char* start = m_pPos;
    char* p = start;
    while (*p && !IsSeparator(static_cast<u8>(*p)))
        ++p;
    char* end = p;
    if (m_bSkipBlanks) {
        while (end > start && IsBlank(end[-1]))
            *--end = 0;
    }
    // The whole run of separators is consumed, so "a,,b" gives "a" and "b". Only a separator at
    // the very start gives an empty token.
    while (*p && (IsSeparator(static_cast<u8>(*p)) || (m_bSkipBlanks && IsBlank(*p))))
        *p++ = 0;
    m_pPos = p;
    return start;
}

// Separators are whole strings in a null-terminated list, and the first one in the list that fits
// wins. One separator is consumed per call, so unlike Tokenizer "a==b" split at "=" gives "a", an
// empty token and "b". The caller's text is modified.
char* NextToken(char** cursor, const char* const* separators)
{
    if (!cursor || !*cursor)
        return nullptr;
    char* p = *cursor;
    while (IsBlank(*p))
        ++p;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    char* start = p;
    for (; *p; ++p) {
        for (const char* const* s = separators; s && *s; ++s) {
            const size_t n = std::strlen(*s);
            if (n && std::strncmp(p, *s, n) == 0) {
                char* end = p;
                while (end > start && IsBlank(end[-1]))
                    --end;
                // Clears the blanks before the separator and the separator itself: in "size = 5"
                // bytes 4 and 5 become zero, and the cursor moves on to the '5'.
                std::memset(end, 0, static_cast<size_t>(p - end) + n);
                p += n;
                while (IsBlank(*p))
                    ++p;
                *cursor = p;
                return start;
            }
        }
    }
    char* end = p;
    while (end > start && IsBlank(end[-1]))
        *--end = 0;
    *cursor = p;
    return start;
}

// A zero cOpen means the options start with the text, a zero cClose that they run to its end; a
// nonzero one that is not found gives false. With parentheses and the separators "=" and ",",
// "dev(size=8,timeout=50)" yields "50" for "timeout". The value buffer is written only when the
// name is found.
bool GetPathOption(const char* text, const PathOptionSyntax& syntax, const char* name, char* value, u32 size)
{
    if (!text || !name)
        return false;
    const char* start = text;
    if (syntax.cOpen) {
        start = std::strchr(text, syntax.cOpen);
        if (!start)
            return false;
        ++start;
    }
    const char* end;
    if (syntax.cClose) {
        end = std::strchr(start, syntax.cClose);
        if (!end)
            return false;
    } else {
        end = start + std::strlen(start);
    }
    char options[257];
    // NextToken writes into its text, so it gets this copy, which holds at most 256 characters of
    // options.
    StrCopy(sizeof options, start, options, static_cast<u32>(end - start));
    char* cursor = options;
    for (char* token; (token = NextToken(&cursor, syntax.ppSeparators)) != nullptr;) {
        if (std::strcmp(token, name) == 0) {
            // The token after the name is its value; a name at the end has none and yields an
            // empty text.
            const char* v = NextToken(&cursor, syntax.ppSeparators);
            if (value && size)
                StrCopy(size, v ? v : "", value, 0xFFFFFFFFu);
            return true;
        }
    }
    return false;
}

bool GetPathTimeout(const char* text, const PathOptionSyntax& syntax, u32* value)
{
    char buffer[32];
    if (!GetPathOption(text, syntax, "timeout", buffer, sizeof buffer))
        return false;
    // Digits are read up to the first other character, so "50ms" gives 50. A value without leading
    // digits gives 0, and the result is still true.
    ParseDecimal(buffer, value);
    return true;
}

}  // namespace Trov
