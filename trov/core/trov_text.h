#pragma once
// Text utilities of the core library: the Latin-1 case and class tables that
// every case-insensitive operation goes through, bounded copies, comparisons
// (plain, without case, and path forms where '/' equals '\'), wildcard match,
// the small number parsers and the tokenizers.
#include "trov/core/trov_types.h"

#include <array>

namespace Trov {

class Allocator;

// Flag bits of the character class table.
enum CharClass : u8 {
    CharBinary = 0x01,     // '0' and '1'
    CharDigit = 0x02,      // decimal digit
    CharHexDigit = 0x04,   // 0-9, A-F, a-f
    CharLetter = 0x08,
    CharSpace = 0x10,      // 0x09-0x0D and the blank
    CharLower = 0x20,
    CharUpper = 0x40,
    CharPrintable = 0x80,
};

// 256-entry tables indexed by the byte value.
extern const std::array<u8, 256> g_aucLowerCase;
extern const std::array<u8, 256> g_aucUpperCase;
extern const std::array<u8, 256> g_aucCharClass;

inline u8 ToLower(u8 c) { return g_aucLowerCase[c]; }
inline u8 ToUpper(u8 c) { return g_aucUpperCase[c]; }
inline bool HasClass(u8 c, u8 flags) { return (g_aucCharClass[c] & flags) != 0; }

// Copies at most size - 1 characters of source (and at most count) into
// destination and always terminates when size > 0. Answers the number of
// characters copied, or size - 1 when the source was cut.
u32 StrCopy(u32 size, const char* source, char* destination, u32 count);

// Copies at most 254 characters and a terminator: the file system's path
// buffers hold 255 characters.
u32 StrCopyPath(char* destination, const char* source);

// Appends source to the text already in destination, never writing beyond
// size characters (terminator included). Answers the new length.
u32 StrAppend(char* destination, u32 size, const char* source);

// Three-way compares answering -1, 0 or 1. A null text compares as empty.
s32 StrCmp(const char* a, const char* b);
s32 StrICmp(const char* a, const char* b);
s32 StrNICmp(const char* a, const char* b, u32 count);

// Path compares: '/' and '\' compare equal. The N forms compare at most count
// characters; the I forms fold case through the lower-case table.
s32 PathCmp(const char* a, const char* b);
s32 PathICmp(const char* a, const char* b);
s32 PathNCmp(const char* a, const char* b, u32 count);
s32 PathNICmp(const char* a, const char* b, u32 count);

// '?' matches any one character, '*' any run (also empty).
bool WildcardMatch(const char* pattern, const char* text);

// Reads decimal digits into *value (held at 0xFFFFFFFF past 32 bits) and
// answers the position after them.
const char* ParseDecimal(const char* text, u32* value);

// Skips blanks, an optional "0x" or "0X", then reads hexadecimal digits up to
// the first other character (held at 0xFFFFFFFF past 32 bits). *end, when
// given, receives that position.
u32 ParseHex(const char* text, const char** end = nullptr);

// Skips blanks; "0x" or "0X" starts a hexadecimal number, anything else a
// decimal one (held at 0xFFFFFFFF past 32 bits). 0 when no digit follows.
u32 ParseNumber(const char* text);

// 0-15 for a hexadecimal digit, 16 for anything else.
u32 HexDigitValue(u32 character);

// Splits a private copy of a text at single-character separators.
class Tokenizer {
public:
    Tokenizer(const char* separators, const char* text, Allocator* allocator = nullptr);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // Skip blanks and tabs around separators (off by default).
    void SetSkipBlanks(bool skip) { m_bSkipBlanks = skip; }

    // Next token, or null at the end. A token ends at the first separator;
    // that separator and the ones right after it are skipped.
    const char* Next();

private:
    bool IsSeparator(u8 c) const { return (m_aulSeparators[c >> 5] >> (c & 31)) & 1u; }

    Allocator* m_pAllocator;
    char* m_pText;
    char* m_pPos;
    u32 m_aulSeparators[8];
    bool m_bOwnsText = true;
    bool m_bSkipBlanks = false;
};

// The in-place form: splits the caller's text at the first of several
// separator texts (a null-terminated list; each may be longer than one
// character), skipping blanks and tabs around separators. *cursor walks the
// text; answers the next token or null at the end.
char* NextToken(char** cursor, const char* const* separators);

// What a device gives to read options out of a path: the delimiters of its
// option block (either may be 0: the block runs from the start or to the end)
// and its separator texts (null-terminated list).
struct PathOptionSyntax {
    char cOpen;
    char cClose;
    const char* const* ppSeparators;
};

// Finds the option named `name` in the option block of `text`. True when
// found; the token that follows it, when there is one, is copied into value
// (bounded by size, always terminated; empty when no value follows).
bool GetPathOption(const char* text, const PathOptionSyntax& syntax, const char* name, char* value,
                   u32 size);
// The option "timeout" read as a decimal number.
bool GetPathTimeout(const char* text, const PathOptionSyntax& syntax, u32* value);

}  // namespace Trov
