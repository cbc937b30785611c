/*
 * Offers C string helpers that accept null and respect a size limit, a counter that hands out
 * client keys, and a growable string class. The class owns one heap buffer and records its
 * capacity in bytes, terminator included; a null buffer and a buffer holding "" both count as
 * empty. Assign, Append and FormatV call Reserve before they write text that may not fit, and give
 * up with the old text in place if it fails.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The cast makes this negative, which sets a null format apart from the 0 that FormatV returns
// otherwise.
constexpr s32 kInvalidArgument = static_cast<s32>(0x80070057u);
const char* const kTruncated = "Could not copy entirely source into destination string.";

u8 FoldLetter(u8 c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<u8>(c + ('a' - 'A')) : c;
}

std::atomic<s32> g_lNextClientKey{0};

}  // namespace

// Null counts as "". The result is the difference of the first unequal folded bytes: "abc" against
// "ABD" gives 'c' - 'd' = -1.
s32 SND_fn_lStriCmp(const char* a, const char* b)
{
    const u8* pA = reinterpret_cast<const u8*>(a ? a : "");
    const u8* pB = reinterpret_cast<const u8*>(b ? b : "");
    for (;; ++pA, ++pB) {
        const s32 lDifference = s32(FoldLetter(*pA)) - s32(FoldLetter(*pB));
        if (lDifference != 0 || *pA == 0)
            return lDifference;
    }
}

char* SND_fn_lStrLwr(char* szText)
{
    if (szText)
        for (char* p = szText; *p; ++p)
            *p = static_cast<char>(FoldLetter(static_cast<u8>(*p)));
    return szText;
}

void SND_fn_vStrncpy(char* szDestination, const char* szSource, u32 ulSize)
{
    if (ulSize == 0 || !szDestination)
        return;
    if (!szSource)
        szSource = "";
    // Counting stops at ulSize, so a length below it proves that the terminator fits too. With
    // ulSize 4, "abc" is copied whole, while "abcd" counts 4, is reported and becomes "abc".
    const size_t length = strnlen(szSource, ulSize);
    if (length < ulSize) {
        std::memcpy(szDestination, szSource, length + 1);
        return;
    }
    SND_fn_vDisplayErrorEx(8, kTruncated, SND_C_ulErrorLevelError);
    std::memcpy(szDestination, szSource, ulSize - 1);
    szDestination[ulSize - 1] = '\0';
}

void SND_fn_vStrncat(char* szDestination, const char* szSource, u32 ulSize)
{
    if (ulSize == 0 || !szDestination)
        return;
    const size_t used = strnlen(szDestination, ulSize);
    // A destination that is full, or has no terminator within ulSize, is left alone without a
    // report.
    if (used >= ulSize - 1)
        return;
    if (!szSource)
        szSource = "";
    const size_t room = ulSize - 1 - used;
    // Counting one byte beyond the room reveals an overflow. With ulSize 8 and "hello" in place,
    // room is 2, so "abc" counts 3 and is cut to "ab".
    size_t length = strnlen(szSource, room + 1);
    if (length > room) {
        SND_fn_vDisplayErrorEx(8, kTruncated, SND_C_ulErrorLevelError);
        length = room;
    }
    std::memcpy(szDestination + used, szSource, length);
    szDestination[used + length] = '\0';
}

// Accepts an optional minus and then digits, stopping at the first other character: "-12x" gives
// -12, "+5" gives 0.
s32 SND_fn_lParseInt(const char* szText)
{
    if (!szText)
        return 0;
    const bool bNegative = *szText == '-';
    if (bNegative)
        ++szText;
    u32 ulValue = 0;  // unsigned: an overlong number wraps instead of overflowing
    for (; *szText >= '0' && *szText <= '9'; ++szText)
        ulValue = ulValue * 10 + u32(*szText - '0');
    return static_cast<s32>(bNegative ? 0u - ulValue : ulValue);
}

// The increment is atomic, so threads calling at once get different keys; the first key is 0.
s32 SND_fn_lNextClientKey()
{
    return g_lNextClientKey++;
}

// ---- sndCString ----

sndCString::sndCString(const char* szText)
{
    *this = szText;
}

sndCString::sndCString(const sndCString& other)
{
    *this = other;
}

sndCString& sndCString::operator=(const sndCString& other)
{
    if (this != &other)
        *this = other.m_szText;
    return *this;
}

sndCString& sndCString::operator=(const char* szText)
{
    // Null or empty input keeps the buffer for later use and allocates nothing.
    if (!szText || !*szText) {
        if (m_szText)
            m_szText[0] = '\0';
        return *this;
    }
    Assign(szText, static_cast<u32>(std::strlen(szText)));
    return *this;
}

void sndCString::Clear()
{
    if (m_szText)
        SND_fn_vFree(m_szText);
    m_szText = nullptr;
    m_ulCapacity = 0;
}

u32 sndCString::GetLength() const
{
    return m_szText ? static_cast<u32>(std::strlen(m_szText)) : 0;
}

// Grows the capacity to exactly ulNeeded bytes and does not shrink it. On failure the pointer and
// capacity members are unchanged.
bool sndCString::Reserve(u32 ulNeeded)
{
    if (ulNeeded <= m_ulCapacity)
        return true;
    void* pNew = m_szText ? Realloc(m_szText, ulNeeded, 0, 0, 0, __FILE__, __LINE__) : SND_fn_pAlloc(ulNeeded);
    if (!pNew)
        return false;
    // A fresh block holds no text yet; the terminator lets GetLength run on it at once.
    if (!m_szText)
        static_cast<char*>(pNew)[0] = '\0';
    m_szText = static_cast<char*>(pNew);
    m_ulCapacity = ulNeeded;
    return true;
}

void sndCString::Assign(const char* szSource, u32 n)
{
    if (n == 0) {
        if (m_szText)
            m_szText[0] = '\0';
        return;
    }
    // n may not reach past the source's terminator, and the largest u32 would make n + 1 wrap to
    // 0.
    if (!szSource || strnlen(szSource, n) < n || n == 0xFFFFFFFFu)
        return;
    // The source may lie inside this string's text: copy before growing.
    if (szSource >= m_szText && m_szText && szSource < m_szText + m_ulCapacity) {
        // No growth is needed, as the text already lies in this buffer. With "abcdef", a source at
        // offset 2 and n = 3, "cde" moves to the front.
        std::memmove(m_szText, szSource, n);
        m_szText[n] = '\0';
        return;
    }
    if (!Reserve(n + 1))
        return;
    std::memcpy(m_szText, szSource, n);
    m_szText[n] = '\0';
}

void sndCString::Append(const char* szSource, u32 n)
{
    if (!szSource || strnlen(szSource, n) < n)
        return;
    const u32 ulLength = GetLength();
    // Keeps ulLength + n + 1 within u32, so Reserve cannot be asked for a wrapped, tiny size.
    if (n > 0xFFFFFFFEu - ulLength)
        return;
    const bool bOwnText = m_szText && szSource >= m_szText && szSource < m_szText + m_ulCapacity;
    const size_t offset = bOwnText ? size_t(szSource - m_szText) : 0;
    if (!Reserve(ulLength + n + 1))
        return;
    if (bOwnText)
        szSource = m_szText + offset;  // the text may have moved
    std::memmove(m_szText + ulLength, szSource, n);
    m_szText[ulLength + n] = '\0';
}

void sndCString::AppendChar(char c)
{
    const char ac[2] = {c, '\0'};
    Append(ac, c ? 1 : 0);
}

s32 sndCString::Format(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const s32 lResult = FormatV(szFormat, args);
    va_end(args);
    return lResult;
}

s32 sndCString::FormatV(const char* szFormat, va_list args)
{
    if (!szFormat)
        return kInvalidArgument;
    // vsnprintf uses up the va_list it is given, so the measuring pass takes a copy and leaves
    // args for the writing pass.
    va_list measure;
    va_copy(measure, args);
    const int iLength = std::vsnprintf(nullptr, 0, szFormat, measure);
    va_end(measure);
    if (iLength < 0 || !Reserve(static_cast<u32>(iLength) + 1))
        return 0;  // the string stays as it was
    std::vsnprintf(m_szText, static_cast<size_t>(iLength) + 1, szFormat, args);
    return 0;
}

s32 sndCString::CompareNoCase(const char* szText) const
{
    const bool bEmpty = GetLength() == 0;
    if (!szText)
        return bEmpty ? 0 : 1;
    if (bEmpty)
        return *szText ? -1 : 0;
    return SND_fn_lStriCmp(m_szText, szText);
}

// Null on either side counts as different, so a string without a buffer differs from "" here,
// although CompareNoCase returns 0 for that pair.
bool sndCString::Differs(const char* szText) const
{
    return !(m_szText && szText && std::strcmp(m_szText, szText) == 0);
}

bool sndCString::IsLess(const sndCString& other) const
{
    return std::strcmp(c_str(), other.c_str()) < 0;  // strcmp compares unsigned bytes
}
