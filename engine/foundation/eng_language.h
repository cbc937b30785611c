#pragma once
// Language services and the texts beside them: the current language id, the
// localized text table of that language (resource type 20114, "LSBL") with
// its lookup by 16-bit key, the language's number and time formats, GUID
// texts, UTF-8 conversion and the rotating format buffers.
#include "trov/core/trov_types.h"

#include <cstdarg>

// Language ids.
enum ENG_e_Language : u32 {
    ENG_e_LangEnglish = 1,
    ENG_e_LangJapanese = 2,
    ENG_e_LangGerman = 3,
    ENG_e_LangFrench = 4,
    ENG_e_LangSpanish = 5,
    ENG_e_LangItalian = 6,
    ENG_e_LangKorean = 7,
    ENG_e_LangTChinese = 8,
    ENG_e_LangPortuguese = 9,
    ENG_e_LangSChinese = 10,
    ENG_e_LangPolish = 11,
    ENG_e_LangRussian = 12,
    ENG_e_LangHungarian = 13,
    ENG_e_LangCzech = 14,
};
constexpr u32 ENG_C_ulLanguageCount = 15;  // ids 0 to 14
constexpr u16 ENG_C_uwStringTableType = 20114;
constexpr u16 ENG_C_uwStringListType = 9670;
// Key of the English table, the fallback of every other language.
constexpr u32 ENG_C_ulEnglishTextKey = 0x9010E267;

// Name the program keeps for a language id ("English"...); "" outside 1 to 14.
const char* ENG_fn_szGetLanguageName(u32 ulLanguage);
// Key of a language's localized text table; 0xFFFFFFFF when not supported.
u32 ENG_fn_ulGetLanguageTextKey(u32 ulLanguage);

// The current language id, 1 to 14, fixed at the first call: the Engine
// setting "LNG_Language" (0 to 14, others rejected), else, when it is 0, the
// primary language of the user's locale (LC_ALL, then LANG); a language
// without a text table becomes English.
u32 ENG_fn_ulGetLanguageId();
// Forgets the cached id so that the next call decides again (a new run of
// the engine in the same process, as tests make).
void ENG_fn_vForgetLanguageId();

// ---- localized texts ----
struct ENG_st_StringTable {
    // The loader's reference count of every loaded object comes first: the
    // table is loaded with a reference.
    u16 m_uwRefCount;
    u8* m_pBlock;           // u32 block size, u32 count, then the block's data
    const u8* m_pIndex;     // count entries of {u16 key, u32 offset}
    const char16_t* m_pTexts;
    void* m_hTextFile;      // text-file form: never filled here
    char* m_szLanguage;     // copied name
    void* m_pExtraTexts;    // text-file form: never filled here
    u32 m_ulCount;
    u32 m_ulTextChars;      // characters of the texts area (a terminator follows it)
};

// Engine base start: registers the table's load callback (type 20114), lists
// type 9670 without one and creates the holder with its default text.
void ENG_fn_vInitStringTable();
// The holder's default text becomes "No Strings Loaded".
void ENG_fn_vSetDefaultString();
// Loads the current language's text table, falling back to English, and runs
// the loader until every load is done.
void ENG_fn_vLoadLocalizedText();
// Load callback of type 20114: builds the table of the entry and makes it the
// current one (freeing the one it replaces). Answers the table or null.
void* ENG_fn_pLoadStringTable(s32 lIndex, void* pData, u32, u32);
// Builds a table from the bytes of an "LSBL" resource; null when they are
// not one. The language name is copied.
ENG_st_StringTable* ENG_fn_pstBuildStringTable(const u8* pData, u32 ulSize, const char* szLanguage);
void ENG_fn_vFreeTable(ENG_st_StringTable* pstTable);
// The current table (null when none is loaded).
const ENG_st_StringTable* ENG_fn_pstGetStringTable();
// The text of a key, or the default text for key 0, a missing key, an empty
// text or no table.
const char16_t* ENG_fn_pwszGetLocalizedString(u16 uwKey);
// Frees the current table, the default text and the holder (engine base close).
void ENG_fn_vFreeStringTable();

// ---- number and time formats of the current language ----
// Room for the longest text, "-2,147,483,648".
constexpr u32 ENG_C_ulThousandsTextLength = 16;
void ENG_fn_vFormatThousands(s32 lValue, char* szOut);
char ENG_fn_cGetThousandsSeparator();

// ---- GUID texts ----
// A 16-byte GUID: a 32-bit field, two 16-bit fields, then eight bytes.
struct ENG_st_Guid {
    u32 ulData1;
    u16 uwData2;
    u16 uwData3;
    u8 aucData4[8];
};

// Parses a text of the form written by ENG_fn_szGuidToText (hex digits,
// either case); the GUID is all zero when the text is null or does not parse.
void ENG_fn_vTextToGuid(const char* szText, ENG_st_Guid* pstGuid);

// "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X" in the one GUID text
// buffer, which the next call overwrites.
const char* ENG_fn_szGuidToText(const ENG_st_Guid* pstGuid);

// True when all 16 bytes are equal.
bool ENG_fn_bGuidEqual(const ENG_st_Guid* pstA, const ENG_st_Guid* pstB);

// ---- format buffers and UTF-8 ----
// Formats into the next of four rotating 4096-byte buffers (at most 4095
// characters, always terminated); a fifth call reuses the first buffer.
const char* ENG_fn_szFormat(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// The same with four 4096-character wide buffers. The format follows the C
// library's wide printf after widening; "%ls" arguments are wchar_t texts.
const char16_t* ENG_fn_wszFormat(const char16_t* wszFormat, ...);

// Characters of a UTF-8 text up to its end or its first sequence of four
// bytes or more, stray continuation byte or missing continuation; 0 for null.
s32 ENG_fn_lUtf8Length(const char* szText);
// Converts as far as ENG_fn_lUtf8Length reads, while room for a character and
// the terminator remains, then terminates. Null output or capacity 0 writes
// nothing. Answers the characters written.
s32 ENG_fn_lUtf8ToWide(char16_t* pwszOut, const char* szText, s32 lCapacity);
// Appends the source to the destination; answers the destination.
char* ENG_fn_szStrCat(const char* szSource, char* szDestination);
