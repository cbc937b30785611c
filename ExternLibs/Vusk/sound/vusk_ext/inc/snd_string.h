#pragma once
// The sound engine's own string and its bounded string functions, which report
// a truncation (sound error 8) and keep what fits.
#include "trov/core/trov_types.h"

#include <cstdarg>

// 'A' to 'Z' folded to lower case, nothing else: the difference of the first
// differing pair, 0 when equal.
s32 SND_fn_lStriCmp(const char* a, const char* b);
// Folds 'A' to 'Z' in place; answers the text.
char* SND_fn_lStrLwr(char* szText);
// Copies at most size characters; when the source and its terminator do not
// fit, reports the truncation and terminates at size - 1. Nothing for size 0.
void SND_fn_vStrncpy(char* szDestination, const char* szSource, u32 ulSize);
// Appends what fits in size - 1 characters in all (size: the whole
// destination); reports first when the source does not fit whole.
void SND_fn_vStrncat(char* szDestination, const char* szSource, u32 ulSize);
// Decimal digits after an optional '-', up to the first other character.
s32 SND_fn_lParseInt(const char* szText);
// The program-wide counter of client keys (0 first), incremented.
s32 SND_fn_lNextClientKey();

// Text allocated through the memory hooks; null text is the empty string.
// A failed allocation leaves the string as it was.
class sndCString {
public:
    sndCString() = default;
    sndCString(const char* szText);
    sndCString(const sndCString& other);
    ~sndCString() { Clear(); }
    sndCString& operator=(const sndCString& other);
    sndCString& operator=(const char* szText);

    void Clear();
    const char* c_str() const { return m_szText ? m_szText : ""; }
    u32 GetLength() const;
    u32 GetCapacity() const { return m_ulCapacity; }
    // The first n characters; n = 0 empties; a source shorter than n changes
    // nothing.
    void Assign(const char* szSource, u32 n);
    // The first n characters appended; a source shorter than n changes nothing.
    void Append(const char* szSource, u32 n);
    void Append(const sndCString& other) { Append(other.m_szText, other.GetLength()); }
    void AppendChar(char c);
    // 0x80070057 for a null format, else 0.
    s32 Format(const char* szFormat, ...);
    s32 FormatV(const char* szFormat, va_list args);
    // SND_fn_lStriCmp of the texts; empty against null is equal, empty against
    // text -1, text against null 1.
    s32 CompareNoCase(const char* szText) const;
    // False only when both texts are present and equal (case counts).
    bool Differs(const char* szText) const;
    // Unsigned byte order: the order of the sound engine's string-keyed maps.
    bool IsLess(const sndCString& other) const;

private:
    // Capacity of at least ulNeeded bytes; false (nothing changed) on failure.
    bool Reserve(u32 ulNeeded);

    char* m_szText = nullptr;
    u32 m_ulCapacity = 0;
};
