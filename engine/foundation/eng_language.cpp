/*
 * Chooses the program's language, loads and searches its text table, and offers GUID, number,
 * printf-style and UTF-8 helpers. The language id comes from a setting or the environment's locale
 * and is then cached; it selects the key of the text entry to load. ENG_fn_pLoadStringTable parses
 * that entry and puts the table into the one holder that lookups read. ENG_fn_vInitStringTable has
 * to run before ENG_fn_vLoadLocalizedText, since it registers that load function. Looked-up texts
 * point into the table or the default text and die with them; formatted texts sit in static
 * buffers that later calls reuse.
 */
#include "engine/foundation/eng_language.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/sav_registry.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Stands in the key table for a language without texts and is also the answer for an id out of
// range, so one comparison covers both.
constexpr u32 c_ulUnsupported = 0xFFFFFFFFu;

// Indexed by language id like the key table below, so both must keep the same order.
const char* const c_aszLanguageNames[ENG_C_ulLanguageCount] = {
    "",        "English", "Japanese",   "German",   "French",  "Spanish",   "Italian", "Korean",
    "TChinese", "Portuguese", "SChinese", "Polish", "Russian", "Hungarian", "Czech",
};

// A language can have a name here and still no key. Locale detection may pick such a one;
// ENG_fn_ulGetLanguageId then turns it into English.
const u32 c_aulTextKeys[ENG_C_ulLanguageCount] = {
    0xDE0506F1,     0x9010E267,     0x9010E2F8,     0x9010E26D,     0x9010E269,
    0x9010E26B,     0x9010E26F,     c_ulUnsupported, c_ulUnsupported, c_ulUnsupported,
    c_ulUnsupported, 0x1D4008E9,    0x1D4008EB,     c_ulUnsupported, 0x1D4008ED,
};

// -1 means not worked out yet; real ids are 0 or higher.
std::atomic<s32> s_lLanguage{-1};

// Primary language of a POSIX locale name ("de_DE.UTF-8", "fr", "C"), as the
// Windows user locale's primary language maps it; unknown ones give English.
u32 LanguageOfLocale(const char* szLocale)
{
    struct Pair {
        char m_acCode[3];
        u32 m_ulLanguage;
    };
    static const Pair c_aPairs[] = {
        {"zh", ENG_e_LangSChinese}, {"de", ENG_e_LangGerman},   {"es", ENG_e_LangSpanish},
        {"fr", ENG_e_LangFrench},   {"it", ENG_e_LangItalian},  {"ja", ENG_e_LangJapanese},
        {"ko", ENG_e_LangKorean},   {"pt", ENG_e_LangPortuguese}, {"ru", ENG_e_LangRussian},
    };
    if (!szLocale)
        return ENG_e_LangEnglish;
    char code[3] = {};
    // Setting bit 0x20 makes letters lower case, so "DE" reads as "de". The range also admits the
    // six characters between 'Z' and 'a', but none of them becomes a letter, so they match no
    // pair.
    for (u32 i = 0; i < 2 && szLocale[i] >= 'A' && szLocale[i] <= 'z'; ++i)
        code[i] = static_cast<char>(szLocale[i] | 0x20);
    // The language part is exactly two letters, then the end or a separator.
    const char next = code[1] ? szLocale[2] : 1;
    // "de_DE.UTF-8" has '_' here and goes on to the table; "POSIX" has 'S' and is English. For "C"
    // there is no second letter, so next was set to 1, which is no separator, without reading
    // beyond the text's end.
    if (next != 0 && next != '_' && next != '.' && next != '@' && next != '-')
        return ENG_e_LangEnglish;
    for (const Pair& p : c_aPairs)
        if (p.m_acCode[0] == code[0] && p.m_acCode[1] == code[1])
            return p.m_ulLanguage;
    return ENG_e_LangEnglish;
}

const char* UserLocale()
{
    // LC_ALL comes first because it overrides LANG; a variable set to an empty text counts as
    // unset.
    for (const char* name : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

// ---- the string table holder ----
struct StringHolder {
    // Owned copy of the text that failed lookups answer. Null if its allocation failed;
    // DefaultText then falls back to the static empty text.
    char16_t* m_pwszDefault;
    // Owned; null until a table has been loaded.
    ENG_st_StringTable* m_pstTable;
};
// A plain pointer without a lock: loading or freeing the table must not overlap a lookup on
// another thread.
StringHolder* s_pstHolder = nullptr;

constexpr char16_t c_wszNoStrings[] = u"No Strings Loaded";
constexpr char16_t c_wszEmpty[] = u"";

char16_t* CopyWide(const char16_t* pwsz)
{
    u32 n = 0;
    while (pwsz[n])
        ++n;
    auto* p = static_cast<char16_t*>(ENG_fn_pAlignedAlloc16((n + 1) * sizeof(char16_t)));
    if (p)
        std::memcpy(p, pwsz, (n + 1) * sizeof(char16_t));
    return p;
}

bool EnsureHolder()
{
    if (s_pstHolder)
        return true;
    s_pstHolder = static_cast<StringHolder*>(ENG_fn_pAlignedAlloc16(sizeof(StringHolder)));
    if (!s_pstHolder)
        return false;
    // The holder is raw memory, so both fields have to be set here. A failed copy is tolerated,
    // because DefaultText checks for null.
    s_pstHolder->m_pwszDefault = CopyWide(c_wszEmpty);
    s_pstHolder->m_pstTable = nullptr;
    return true;
}

const char16_t* DefaultText()
{
    return s_pstHolder && s_pstHolder->m_pwszDefault ? s_pstHolder->m_pwszDefault : c_wszEmpty;
}

// ---- format buffers ----
constexpr u32 c_ulFormatSize = 4096;
// Used in turn, so the results of four calls can be held at once; the fifth call overwrites the
// first.
char s_aacFormat[4][c_ulFormatSize];
char16_t s_aawcFormat[4][c_ulFormatSize];
std::atomic<u32> s_ulNextFormat{0};
std::atomic<u32> s_ulNextWideFormat{0};


char s_szGuidText[40];

s32 HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One hex field of at most ulWidth digits, as a scan with that width reads it:
// leading blanks are skipped and at least one digit must follow.
bool ReadHex(const char*& p, u32 ulWidth, u32* pulValue)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    u32 value = 0;
    u32 n = 0;
    // Stops at the width even if more digits follow and leaves p on the first unread character. A
    // field that is too long then fails the caller's check for '-'.
    for (; n < ulWidth && HexDigit(*p) >= 0; ++n, ++p)
        value = value << 4 | static_cast<u32>(HexDigit(*p));
    *pulValue = value;
    return n > 0;
}

}  // namespace

void ENG_fn_vTextToGuid(const char* szText, ENG_st_Guid* pstGuid)
{
    // Cleared first and filled from g at the very end, so a text that breaks off or is malformed
    // gives an all-zero GUID, never half of one. A leading brace is no hex digit and fails too.
    std::memset(pstGuid, 0, sizeof(*pstGuid));
    if (!szText)
        return;
    ENG_st_Guid g;
    const char* p = szText;
    u32 v = 0;
    if (!ReadHex(p, 8, &v) || *p++ != '-')
        return;
    g.ulData1 = v;
    if (!ReadHex(p, 4, &v) || *p++ != '-')
        return;
    g.uwData2 = static_cast<u16>(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-')
        return;
    g.uwData3 = static_cast<u16>(v);
    for (u32 i = 0; i < 8; ++i) {
        if (!ReadHex(p, 2, &v))
            return;
        g.aucData4[i] = static_cast<u8>(v);
        // The first two bytes form the fourth group, so a dash must follow the second; the other
        // six run together. Whatever follows the last digit is ignored.
        if (i == 1 && *p++ != '-')
            return;
    }
    *pstGuid = g;
}

const char* ENG_fn_szGuidToText(const ENG_st_Guid* pstGuid)
{
    const u8* d = pstGuid->aucData4;
    // Writes 36 characters and the terminator. The one static buffer is shared, so the next call
    // changes a text returned earlier.
    std::snprintf(s_szGuidText, sizeof(s_szGuidText), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  pstGuid->ulData1, pstGuid->uwData2, pstGuid->uwData3, d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                  d[7]);
    return s_szGuidText;
}

bool ENG_fn_bGuidEqual(const ENG_st_Guid* pstA, const ENG_st_Guid* pstB)
{
    return pstA->ulData1 == pstB->ulData1 && pstA->uwData2 == pstB->uwData2 && pstA->uwData3 == pstB->uwData3 &&
           std::memcmp(pstA->aucData4, pstB->aucData4, sizeof(pstA->aucData4)) == 0;
}

// ---------------------------------------------------------------------------
// Language id

const char* ENG_fn_szGetLanguageName(u32 ulLanguage)
{
    return ulLanguage < ENG_C_ulLanguageCount ? c_aszLanguageNames[ulLanguage] : "";
}

u32 ENG_fn_ulGetLanguageTextKey(u32 ulLanguage)
{
    return ulLanguage < ENG_C_ulLanguageCount ? c_aulTextKeys[ulLanguage] : c_ulUnsupported;
}

u32 ENG_fn_ulGetLanguageId()
{
    s32 cached = s_lLanguage.load(std::memory_order_acquire);
    if (cached >= 0)
        return static_cast<u32>(cached);
    // A setting of 0 leaves the choice to the locale.
    u32 language = static_cast<u32>(SAV_fn_lGetEngineSetting("LNG_Language", 0, 0, 14, true));
    if (language == 0)
        language = LanguageOfLocale(UserLocale());
    if (ENG_fn_ulGetLanguageTextKey(language) == c_ulUnsupported)
        language = ENG_e_LangEnglish;
    // There is no lock: threads arriving together each work the id out, and the last store stays.
    s_lLanguage.store(static_cast<s32>(language), std::memory_order_release);
    return language;
}

void ENG_fn_vForgetLanguageId()
{
    // The next request works the id out again. A table already loaded stays in place until
    // ENG_fn_vLoadLocalizedText brings another.
    s_lLanguage.store(-1, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Localized texts

void ENG_fn_vSetDefaultString()
{
    if (!EnsureHolder())
        return;
    // Copied before the old text is freed, so running out of memory leaves the previous default
    // usable.
    char16_t* text = CopyWide(c_wszNoStrings);
    if (!text)
        return;
    ENG_fn_vAlignedFree16(s_pstHolder->m_pwszDefault);
    s_pstHolder->m_pwszDefault = text;
}

void ENG_fn_vInitStringTable()
{
    LOA_fn_lRegisterType(&ENG_fn_pLoadStringTable, ENG_C_uwStringTableType);
    LOA_fn_vAddTypeId(ENG_C_uwStringListType);
    // A lookup before any table loads answers the default text, so the holder
    // gets it from the start.
    EnsureHolder();
    ENG_fn_vSetDefaultString();
}

// Copies what it keeps, so the table does not depend on pData afterwards. The caller owns the
// result and frees it with ENG_fn_vFreeTable.
ENG_st_StringTable* ENG_fn_pstBuildStringTable(const u8* pData, u32 ulSize, const char* szLanguage)
{
    // Chunk header: "LSBL", chunk size (counted from the chunk's start), two
    // words nobody reads; the block follows the chunk.
    if (!pData || ulSize < 16 || std::memcmp(pData, "LSBL", 4) != 0)
        return nullptr;
    const u32 chunk = Trov::ReadU32Le(pData + 4);
    // The subtraction is reached only when chunk is at most ulSize, so it cannot wrap. The 8 bytes
    // are the block's size and count, read next.
    if (chunk < 16 || chunk > ulSize || ulSize - chunk < 8)
        return nullptr;
    const u8* p = pData + chunk;
    const u32 blockSize = Trov::ReadU32Le(p);
    const u32 count = Trov::ReadU32Le(p + 4);
    // For 2 texts, 8 + 6 * 2 + 6 = 26 bytes come before the characters: a block of 40 bytes leaves
    // 14, or 7 characters, and one of 41 is refused as odd. Limiting count by a division first
    // keeps 6 * count from overflowing.
    const u32 available = ulSize - chunk;
    // The index, its 6 trailing bytes and an even texts area must fit the
    // block, and the block the entry.
    if (blockSize < 8 || blockSize > available || count > (blockSize - 8) / 6 ||
        (blockSize - 8) - 6 * count < 6 || ((blockSize - 8 - 6 * count - 6) & 1) != 0)
        return nullptr;
    auto* table = static_cast<ENG_st_StringTable*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_StringTable)));
    // Two zero bytes after the block end the last text even when the file's
    // does not, so a lookup never reads past the block.
    auto* block = static_cast<u8*>(ENG_fn_pAlignedAlloc16(blockSize + 2));
    char* name = ENG_fn_szDuplicate(szLanguage ? szLanguage : "");
    if (!table || !block || !name) {
        ENG_fn_vAlignedFree16(table);
        ENG_fn_vAlignedFree16(block);
        ENG_fn_vAlignedFree16(name);
        return nullptr;
    }
    std::memcpy(block, p, blockSize);
    block[blockSize] = block[blockSize + 1] = 0;
    table->m_uwRefCount = 0;
    table->m_pBlock = block;
    table->m_pIndex = block + 8;
    table->m_pTexts = reinterpret_cast<const char16_t*>(block + 8 + 6 * count + 6);
    table->m_hTextFile = nullptr;
    table->m_szLanguage = name;
    table->m_pExtraTexts = nullptr;
    table->m_ulCount = count;
    // Lookups check their offsets against this; the two added zero bytes are not counted.
    table->m_ulTextChars = (blockSize - 8 - 6 * count - 6) / 2;
    return table;
}

void ENG_fn_vFreeTable(ENG_st_StringTable* pstTable)
{
    if (!pstTable)
        return;
    // m_pIndex and m_pTexts point into this block and must not be freed on their own.
    ENG_fn_vAlignedFree16(pstTable->m_pBlock);
    ENG_fn_vAlignedFree16(pstTable->m_szLanguage);
    ENG_fn_vAlignedFree16(pstTable);
}

void* ENG_fn_pLoadStringTable(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* buffer = BIG_fn_pGetLoadBuffer();
    if (lIndex < 0 || !buffer || !buffer->m_pstRecord || !buffer->m_pData)
        return nullptr;
    ENG_st_StringTable* table = ENG_fn_pstBuildStringTable(buffer->m_pData, buffer->m_ulLength,
                                                           ENG_fn_szGetLanguageName(ENG_fn_ulGetLanguageId()));
    // The new table is complete before the old one is released, so a failed load keeps the texts
    // already there.
    if (!table || !EnsureHolder()) {
        ENG_fn_vFreeTable(table);
        return nullptr;
    }
    // The table it replaces has no other owner: keeping it would only leak.
    ENG_fn_vFreeTable(s_pstHolder->m_pstTable);
    s_pstHolder->m_pstTable = table;
    return table;
}

void ENG_fn_vLoadLocalizedText()
{
    LOA_cl_Loader* loader = LOA_fn_pGetLoader();
    if (!loader)
        return;
    const u32 key = ENG_fn_ulGetLanguageTextKey(ENG_fn_ulGetLanguageId());
    s32 index = key == 0 || key == c_ulUnsupported ? -1 : BIG_fn_lKeyToIndex(key);
    // English is the fallback when the language has no key, its entry is not found or the load is
    // refused.
    if (index < 0 || !loader->bLoadIndex(index, 1, nullptr, nullptr)) {
        index = BIG_fn_lKeyToIndex(ENG_C_ulEnglishTextKey);
        if (index >= 0)
            loader->bLoadIndex(index, 1, nullptr, nullptr);
    }
    LOA_fn_vWaitForAllLoads();
}

const ENG_st_StringTable* ENG_fn_pstGetStringTable()
{
    return s_pstHolder ? s_pstHolder->m_pstTable : nullptr;
}

const char16_t* ENG_fn_pwszGetLocalizedString(u16 uwKey)
{
    const ENG_st_StringTable* table = ENG_fn_pstGetStringTable();
    if (!table || table->m_hTextFile || uwKey == 0)
        return DefaultText();
    // Binary search over [lo, hi), which relies on the index being in ascending key order. For key
    // 40 among 10, 20, 30, 40, 50 it reads position 2 (30), then 4 (50), then 3.
    u32 lo = 0, hi = table->m_ulCount;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const u8* e = table->m_pIndex + 6 * mid;
        const u16 key = Trov::ReadU16Le(e);
        if (key < uwKey) {
            lo = mid + 1;
        } else if (key > uwKey) {
            hi = mid;
        } else {
            // Each entry is a 16-bit key and a 32-bit offset in characters. Entries are 6 bytes
            // apart, so the offset is not always aligned and is read through the byte helper.
            const u32 offset = Trov::ReadU32Le(e + 2);
            // An empty text is treated like a missing one.
            if (offset >= table->m_ulTextChars || table->m_pTexts[offset] == 0)
                return DefaultText();
            return table->m_pTexts + offset;
        }
    }
    return DefaultText();
}

void ENG_fn_vFreeStringTable()
{
    if (!s_pstHolder)
        return;
    ENG_fn_vFreeTable(s_pstHolder->m_pstTable);
    ENG_fn_vAlignedFree16(s_pstHolder->m_pwszDefault);
    ENG_fn_vAlignedFree16(s_pstHolder);
    // Lookups now answer the static empty text, and a later EnsureHolder can start afresh.
    s_pstHolder = nullptr;
}

// ---------------------------------------------------------------------------
// Numbers

char ENG_fn_cGetThousandsSeparator()
{
    switch (ENG_fn_ulGetLanguageId()) {
    case ENG_e_LangGerman:
    case ENG_e_LangSpanish:
    case ENG_e_LangItalian:
    case ENG_e_LangHungarian:
        return '.';
    case ENG_e_LangFrench:
    case ENG_e_LangPolish:
    case ENG_e_LangRussian:
    case ENG_e_LangCzech:
        return ' ';
    default:
        return ',';
    }
}

void ENG_fn_vFormatThousands(s32 lValue, char* szOut)
{
    // Holds "-2147483648" and its terminator. Working on the printed digits avoids negating the
    // lowest value, which would overflow. szOut needs up to 15 bytes, for "-2,147,483,648" and its
    // end.
    char digits[12];
    const s32 length = std::snprintf(digits, sizeof digits, "%d", lValue);
    const s32 first = lValue < 0 ? 1 : 0;  // the sign is not a digit
    const s32 count = length - first;
    const char separator = ENG_fn_cGetThousandsSeparator();
    char* out = szOut;
    if (first)
        *out++ = '-';
    for (s32 i = 0; i < count; ++i) {
        // For 1234567 the count is 7, so separators go before digits 1 and 4: 1,234,567. The test
        // i > 0 keeps 123456 from starting with one.
        if (i > 0 && (count - i) % 3 == 0)
            *out++ = separator;
        *out++ = digits[first + i];
    }
    *out = 0;
}

// ---------------------------------------------------------------------------
// Format buffers, UTF-8, text helpers

const char* ENG_fn_szFormat(const char* szFormat, ...)
{
    // Masking with 3 picks the buffer, so the number of buffers has to stay 4. The counter's wrap
    // to 0 does not disturb the turn, as its range is a multiple of 4.
    char* buffer = s_aacFormat[s_ulNextFormat.fetch_add(1, std::memory_order_relaxed) & 3];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(buffer, c_ulFormatSize, szFormat, args);
    va_end(args);
    return buffer;
}

const char16_t* ENG_fn_wszFormat(const char16_t* wszFormat, ...)
{
    // Only the format is widened, not the arguments: a %ls argument must point to wchar_t text,
    // not char16_t. The two local arrays take 32 KB of stack where wchar_t has 4 bytes.
    char16_t* buffer = s_aawcFormat[s_ulNextWideFormat.fetch_add(1, std::memory_order_relaxed) & 3];
    // The C library formats wchar_t texts: widen the format, format, narrow
    // the result back to 16-bit characters.
    wchar_t format[c_ulFormatSize];
    u32 n = 0;
    for (; n + 1 < c_ulFormatSize && wszFormat[n]; ++n)
        format[n] = static_cast<wchar_t>(wszFormat[n]);
    format[n] = 0;
    wchar_t text[c_ulFormatSize];
    // Gives an empty result if formatting fails before it writes anything.
    text[0] = 0;
    va_list args;
    va_start(args, wszFormat);
    // A text that does not fit answers -1 and keeps what was written.
    std::vswprintf(text, c_ulFormatSize, format, args);
    va_end(args);
    // Guarantees an end for the copy loop below when the text did not fit.
    text[c_ulFormatSize - 1] = 0;
    u32 i = 0;
    for (; text[i] && i + 1 < c_ulFormatSize; ++i)
        buffer[i] = static_cast<char16_t>(text[i]);
    buffer[i] = 0;
    return buffer;
}

namespace {

// The next character of a UTF-8 text and its byte count; 0 bytes at the end
// or where the text stops being readable.
u32 NextUtf8(const u8* p, char16_t* pwc)
{
    const u8 lead = p[0];
    if (lead == 0)
        return 0;
    if (lead < 0x80) {
        *pwc = lead;
        return 1;
    }
    u32 extra;
    u32 value;
    // The lead byte gives the length and the top bits, and each further byte adds six. C3 A9
    // starts with 3 and becomes 3 << 6 | 0x29 = 0xE9, with 2 bytes used.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else {
        // Four-byte characters end the text here as well; their values do not fit one char16_t.
        return 0;  // a stray continuation byte or a longer lead
    }
    for (u32 i = 1; i <= extra; ++i) {
        // The terminating zero fails this test, so a sequence cut short is never read beyond the
        // text's end.
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    *pwc = static_cast<char16_t>(value);
    return extra + 1;
}

}  // namespace

s32 ENG_fn_lUtf8Length(const char* szText)
{
    if (!szText)
        return 0;
    const u8* p = reinterpret_cast<const u8*>(szText);
    s32 count = 0;
    char16_t wc;
    // Steps exactly as ENG_fn_lUtf8ToWide does, so this count plus 1 is the capacity that converts
    // the whole text.
    for (u32 n; (n = NextUtf8(p, &wc)) != 0; p += n)
        ++count;
    return count;
}

s32 ENG_fn_lUtf8ToWide(char16_t* pwszOut, const char* szText, s32 lCapacity)
{
    if (!pwszOut || lCapacity <= 0)
        return 0;
    s32 written = 0;
    if (szText) {
        const u8* p = reinterpret_cast<const u8*>(szText);
        char16_t wc;
        // Requiring two free places keeps one for the terminator: a capacity of 4 takes 3
        // characters, and 1 gives just the terminator.
        for (u32 n; lCapacity - written >= 2 && (n = NextUtf8(p, &wc)) != 0; p += n)
            pwszOut[written++] = wc;
    }
    pwszOut[written] = 0;
    return written;
}

char* ENG_fn_szStrCat(const char* szSource, char* szDestination)
{
    // The source comes first here, the reverse of strcat. The destination must already be
    // terminated and have room for both texts.
    return std::strcat(szDestination, szSource);
}
