// Language choice, localized texts, number and time formats, UTF-8.
#include "engine/foundation/eng_datetime.h"
#include "engine/foundation/eng_language.h"
#include "engine/foundation/eng_paths.h"
#include "loa_big_fixture.h"
#include "platform/win32/win32_registry.h"
#include "tools/lib/text_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr const char* kEngineKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\";

// Stores the setting where the engine looks for it. A failed ASSERT leaves just this helper, so
// the calling test runs on.
void SetLanguageSetting(s32 lValue)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kEngineKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    const u32 v = static_cast<u32>(lValue);
    // REG_DWORD data is little-endian; shifting spells out the byte order whatever the host uses.
    // 12 becomes 12, 0, 0, 0.
    const BYTE bytes[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    ASSERT_EQ(RegSetValueEx(h, "LNG_Language", 0, REG_DWORD, bytes, 4), 0);
    RegCloseKey(h);
}

// A run of the engine in a fresh home with a given setting (none when < 0)
// and locale.
class Language : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        // The base prepares the home first. Clearing both variables then keeps the machine's own
        // locale from deciding, and forgetting the id drops what an earlier test decided.
        BigFileTest::SetUp();
        ::unsetenv("LC_ALL");
        ::unsetenv("LANG");
        ENG_fn_vForgetLanguageId();
    }
    void TearDown() override
    {
        // The table is freed before the base tears down the big file setup, and the id is
        // forgotten so that it does not leak into the next test.
        ENG_fn_vFreeStringTable();
        ::unsetenv("LC_ALL");
        ::unsetenv("LANG");
        ENG_fn_vForgetLanguageId();
        BigFileTest::TearDown();
    }
    // A negative setting leaves the stored one untouched instead of removing it. A null locale
    // clears LC_ALL but not LANG, which can then still decide.
    u32 Decide(s32 lSetting, const char* szLocale)
    {
        if (lSetting >= 0)
            SetLanguageSetting(lSetting);
        if (szLocale)
            ::setenv("LC_ALL", szLocale, 1);
        else
            ::unsetenv("LC_ALL");
        // The id is decided once and kept, so without this the new setting and locale would have
        // no effect.
        ENG_fn_vForgetLanguageId();
        return ENG_fn_ulGetLanguageId();
    }
    std::u16string Text(u16 key) { return ENG_fn_pwszGetLocalizedString(key); }
};

TEST_F(Language, SettingThenLocaleThenEnglish)
{
    // A valid setting without texts ends in English and does not fall through to the locale,
    // unlike a rejected one. The locale's language part must match whole: "ru" works without a
    // region, while "dea" is not German. Each row writes its own setting, so none depends on the
    // row before.
    struct Case {
        s32 lSetting;
        const char* szLocale;
        u32 ulExpected;
    } cases[] = {
        {8, "de_DE.UTF-8", ENG_e_LangEnglish},   // TChinese has no texts
        {12, "de_DE.UTF-8", ENG_e_LangRussian},  // the setting wins over the locale
        {20, "de_DE.UTF-8", ENG_e_LangGerman},   // rejected: the locale decides
        {0, "fr_FR.UTF-8", ENG_e_LangFrench},
        {0, "pt_BR.UTF-8", ENG_e_LangEnglish},   // Portuguese has no texts
        {0, "pl_PL.UTF-8", ENG_e_LangEnglish},   // only the setting selects Polish
        {11, nullptr, ENG_e_LangPolish},
        {0, "ru", ENG_e_LangRussian},
        {0, "C", ENG_e_LangEnglish},
        {0, "dea_XX", ENG_e_LangEnglish},
        {0, nullptr, ENG_e_LangEnglish},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decide(c.lSetting, c.szLocale), c.ulExpected) << c.lSetting << " " << (c.szLocale ? c.szLocale : "-");
    // LANG serves when LC_ALL is unset; LC_ALL wins when both are set.
    SetLanguageSetting(0);
    ::setenv("LANG", "it_IT.UTF-8", 1);
    // -1 keeps the stored 0, which leaves the choice to the environment.
    EXPECT_EQ(Decide(-1, nullptr), ENG_e_LangItalian);
    EXPECT_EQ(Decide(-1, "es_ES"), ENG_e_LangSpanish);
    // Fixed once decided.
    ::setenv("LC_ALL", "ja_JP", 1);
    // The id is not forgotten after the change to Japanese, so the earlier decision stands.
    EXPECT_EQ(ENG_fn_ulGetLanguageId(), ENG_e_LangSpanish);
}

TEST_F(Language, ThousandsFollowTheLanguage)
{
    // Covers the edges of grouping: 999 and -123 get no separator, the latter not even after its
    // sign, and 1000 gets the first. The lowest value has no positive counterpart in 32 bits, so
    // plain negation would overflow; it is written as a difference because its digits alone do not
    // fit an int.
    struct Case {
        const char* szLocale;
        s32 lValue;
        const char* szExpected;
    } cases[] = {
        {"en_US", 1234567, "1,234,567"}, {"de_DE", 1234567, "1.234.567"}, {"fr_FR", 1234567, "1 234 567"},
        {"en_US", -1234, "-1,234"},      {"en_US", -123, "-123"},         {"en_US", 999, "999"},
        {"en_US", 1000, "1,000"},        {"en_US", 0, "0"},               {"en_US", -2147483647 - 1, "-2,147,483,648"},
        {"it_IT", 123456, "123.456"},    {"ru_RU", -1000000, "-1 000 000"},
    };
    for (const Case& c : cases) {
        // The formatter takes no language, so the current one must be decided first.
        Decide(0, c.szLocale);
        char text[ENG_C_ulThousandsTextLength];
        ENG_fn_vFormatThousands(c.lValue, text);
        EXPECT_STREQ(text, c.szExpected) << c.szLocale << " " << c.lValue;
    }
}

std::u16string Wide(const char* sz)
{
    // Widens char by char without decoding, which is right for ASCII text alone.
    return std::u16string(sz, sz + std::char_traits<char>::length(sz));
}

TEST_F(Language, DateAndTimeFollowTheLanguage)
{
    // Day, month and hour have no leading zero, but minutes have two digits. In the rows with AM
    // and PM, hour 0 shows as 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    struct Case {
        u32 ulLanguage;
        s32 lHour, lMinute;
        const char* szDate;
        const char* szTime;
    } cases[] = {
        {ENG_e_LangEnglish, 0, 30, "3/14/2026", "0:30"},       {ENG_e_LangGerman, 0, 30, "14.3.2026", "12:30 AM"},
        {ENG_e_LangFrench, 13, 5, "14/3/2026", "1:05 PM"},     {ENG_e_LangJapanese, 12, 0, "2026/3/14", "12:00 PM"},
        {ENG_e_LangHungarian, 11, 59, "2026.3.14.", "11:59 AM"}, {ENG_e_LangEnglish, 23, 7, "3/14/2026", "23:07"},
    };
    for (const Case& c : cases) {
        char16_t date[ENG_C_ulDateTimeTextLength], time[ENG_C_ulDateTimeTextLength];
        // The language is passed in here, so the decided one plays no part.
        ENG_fn_vFormatCalendar(c.ulLanguage, 2026, 3, 14, c.lHour, c.lMinute, date, time);
        EXPECT_EQ(std::u16string(date), Wide(c.szDate)) << c.ulLanguage;
        EXPECT_EQ(std::u16string(time), Wide(c.szTime)) << c.ulLanguage;
    }

    // Through a file time, in local time (UTC here), for the current language.
    const char* oldTz = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text getenv returned. Afterwards oldTz
    // serves just to tell whether TZ was set.
    std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Decide(0, "fr_FR");
    // 2026-03-14 13:05:00 UTC.
    const u64 fileTime = (1773493500ULL + 11644473600ULL) * 10000000ULL;
    char16_t date[ENG_C_ulDateTimeTextLength] = u"x", time[ENG_C_ulDateTimeTextLength] = u"x";
    ENG_fn_vFormatDateTime(fileTime, date, time);
    EXPECT_EQ(std::u16string(date), u"14/3/2026");
    EXPECT_EQ(std::u16string(time), u"1:05 PM");
    ENG_fn_vFormatDateTime(fileTime, nullptr, time);  // either text may be skipped
    // Time 0 gives empty texts, not a date in 1601. Both buffers still hold the earlier results,
    // so the empty strings must have been written by this call.
    ENG_fn_vFormatDateTime(0, date, time);
    EXPECT_EQ(date[0], 0);
    EXPECT_EQ(time[0], 0);
    // The time zone belongs to the whole process, so it is put back, or removed if it was not set,
    // for the tests that follow.
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The locale's date and time: by default the C library's forms of the
// environment's locale; a formatter set in its place is used until null
// restores the default; texts that do not fit are refused.
bool FixedLocaleDateTime(const Trov::CalendarTime* t, char16_t* pwszDate, char16_t* pwszTime, u32)
{
    // Day, bar, month is a form the C locale does not produce, so the result shows which formatter
    // ran.
    const std::u16string date = Wide(std::to_string(t->m_uwDay).c_str()) + u"|" + Wide(std::to_string(t->m_uwMonth).c_str());
    // The extra element copies the terminator. The capacity is not looked at, so callers need room
    // for these short texts.
    std::copy(date.c_str(), date.c_str() + date.size() + 1, pwszDate);
    const std::u16string time = Wide(std::to_string(t->m_uwSecond).c_str());
    std::copy(time.c_str(), time.c_str() + time.size() + 1, pwszTime);
    return true;
}

TEST_F(Language, LocaleDateAndTimeComeFromAReplaceableFormatter)
{
    const Trov::CalendarTime moment{2008, 6, 1, 14, 0, 5};
    char16_t date[64] = u"x", time[64] = u"x";
    ::setenv("LC_ALL", "C", 1);
    // The C locale writes month/day/year with two digits each, and a 24-hour time with seconds.
    ASSERT_TRUE(ENG_fn_bFormatLocaleDateTime(&moment, date, time, 64));
    EXPECT_EQ(std::u16string(date), u"06/01/08");
    EXPECT_EQ(std::u16string(time), u"14:00:05");
    // The size includes the terminator: "06/01/08" needs nine, so eight is refused.
    EXPECT_FALSE(ENG_fn_bFormatLocaleDateTime(&moment, date, time, 8)) << "eight characters and a terminator";

    ENG_fn_vSetLocaleDateTimeFormatter(&FixedLocaleDateTime);
    ASSERT_TRUE(ENG_fn_bFormatLocaleDateTime(&moment, date, time, 64));
    EXPECT_EQ(std::u16string(date), u"1|6");
    EXPECT_EQ(std::u16string(time), u"5");
    ENG_fn_vSetLocaleDateTimeFormatter(nullptr);
    ASSERT_TRUE(ENG_fn_bFormatLocaleDateTime(&moment, date, time, 64));
    EXPECT_EQ(std::u16string(date), u"06/01/08");
}

TEST_F(Language, TextTableLoadsAndFindsKeys)
{
    KovaTools::BigFileWriter writer;
    // English has the texts; German's key is absent, so German falls back.
    KovaTools::TextList texts;
    // Keys 3, 6, up to 120 leave gaps, so the lookup must tell a near miss from a hit.
    for (u16 k = 1; k <= 40; ++k)
        texts.push_back({static_cast<u16>(k * 3), u"text " + Wide(std::to_string(k * 3).c_str())});
    // An entry with an empty text: it counts in the table, making 41, but reads like a missing
    // key.
    texts.push_back({500, u""});
    writer.Add(ENG_C_ulEnglishTextKey, ENG_C_uwStringTableType,
               KovaTools::MakeEntry(KovaTools::MakeStringTable(texts, 12)));
    ENG_fn_vInitStringTable();  // types register at engine start, before the big file opens
    ASSERT_TRUE(OpenMain(writer));
    EXPECT_EQ(Text(3), u"No Strings Loaded");  // nothing loaded yet
    // The language must be decided before loading, because loading picks the table by it.
    Decide(0, "de_DE");
    ENG_fn_vLoadLocalizedText();
    const ENG_st_StringTable* table = ENG_fn_pstGetStringTable();
    ASSERT_NE(table, nullptr);
    // The table carries the name of the chosen language even though its texts are the English
    // ones.
    EXPECT_STREQ(table->m_szLanguage, "German");
    EXPECT_EQ(table->m_ulCount, 41u);
    for (u16 k = 3; k <= 120; k += 3)
        EXPECT_EQ(Text(k), u"text " + Wide(std::to_string(k).c_str())) << k;
    // 0 lies below the first key, 1 and 4 fall in gaps, 121 follows the run, 500 has the empty
    // text and 0xFFFF is the highest key possible.
    for (u16 missing : {0, 1, 4, 121, 500, 0xFFFF})
        EXPECT_EQ(Text(missing), u"No Strings Loaded") << missing;
}

TEST(StringTable, DamagedTablesAreRefused)
{
    const KovaTools::Bytes good = KovaTools::MakeStringTable({{7, u"seven"}, {9, u"nine"}});
    ENG_st_StringTable* t = ENG_fn_pstBuildStringTable(good.data(), static_cast<u32>(good.size()), "English");
    ASSERT_NE(t, nullptr);
    // The texts lie in one block, and the first starts at its beginning.
    EXPECT_EQ(std::u16string(t->m_pTexts), u"seven");
    ENG_fn_vFreeTable(t);

    // Each change is made to a fresh copy of the good table, so a refusal can come from that one
    // change alone. A null result means refused.
    auto bad = [&](auto&& change) {
        KovaTools::Bytes b = good;
        change(b);
        return ENG_fn_pstBuildStringTable(b.data(), static_cast<u32>(b.size()), "English") == nullptr;
    };
    EXPECT_TRUE(bad([](KovaTools::Bytes& b) { b[0] = 'X'; }));               // magic
    EXPECT_TRUE(bad([](KovaTools::Bytes& b) { b[4] = 0xFF; }));              // chunk beyond the entry
    EXPECT_TRUE(bad([](KovaTools::Bytes& b) { b[16] += 2; }));                // block beyond the entry
    EXPECT_TRUE(bad([](KovaTools::Bytes& b) { b[20] = 0x50; }));              // more entries than the block holds
    EXPECT_TRUE(bad([](KovaTools::Bytes& b) { b.resize(20); }));             // cut short
    EXPECT_EQ(ENG_fn_pstBuildStringTable(nullptr, 0, "English"), nullptr);
}

TEST(Utf8, LengthAndConversion)
{
    // "aé€" then a four-byte sequence: the text ends before it.
    const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    // Counts characters, not bytes: one, two and three bytes make three characters. The final z is
    // not reached.
    EXPECT_EQ(ENG_fn_lUtf8Length(text), 3);
    EXPECT_EQ(ENG_fn_lUtf8Length(nullptr), 0);
    EXPECT_EQ(ENG_fn_lUtf8Length("ab\x80z"), 2);    // stray continuation
    EXPECT_EQ(ENG_fn_lUtf8Length("ab\xC3z"), 2);    // missing continuation
    char16_t out[8] = {};
    EXPECT_EQ(ENG_fn_lUtf8ToWide(out, text, 8), 3);
    EXPECT_EQ(std::u16string(out), u"a\u00E9\u20AC");
    // The capacity includes the terminator, so the result is cut at a whole character and still
    // ends properly.
    EXPECT_EQ(ENG_fn_lUtf8ToWide(out, text, 3), 2);  // room for two and the terminator
    EXPECT_EQ(std::u16string(out), u"a\u00E9");
    out[0] = u'q';
    // With no capacity not even a terminator is written, which the q left in place shows.
    EXPECT_EQ(ENG_fn_lUtf8ToWide(out, text, 0), 0);
    EXPECT_EQ(out[0], u'q');
    EXPECT_EQ(ENG_fn_lUtf8ToWide(nullptr, text, 4), 0);
}

TEST(FormatBuffers, FourRotateAndTextsAreCut)
{
    // The returned pointers lead into four buffers used in turn, so a text lasts for three further
    // calls and the fourth overwrites it.
    const char* first = ENG_fn_szFormat("%d", 1);
    const char* second = ENG_fn_szFormat("%s", "two");
    ENG_fn_szFormat("3");
    ENG_fn_szFormat("4");
    EXPECT_STREQ(second, "two");
    EXPECT_EQ(ENG_fn_szFormat("%d", 5), first);  // the fifth call reuses the first
    EXPECT_STREQ(first, "5");
    const std::string longText(5000, 'x');
    // A buffer takes 4096 characters with the terminator; a longer text is cut, not refused.
    EXPECT_EQ(std::strlen(ENG_fn_szFormat("%s", longText.c_str())), 4095u);
    EXPECT_EQ(std::u16string(ENG_fn_wszFormat(u"%d-%d", 12, 34)), u"12-34");
    char dest[16] = "ab";
    // The source comes first and the destination second. The text is appended in place, so the
    // destination must have room for both.
    EXPECT_EQ(ENG_fn_szStrCat("cd", dest), dest);
    EXPECT_STREQ(dest, "abcd");
}

TEST(Folders, DataAndSoundFoldersEndInASeparator)
{
    const std::string noSlash = ENG_fn_szGetModuleFolderNoSlash();
    ASSERT_FALSE(noSlash.empty());
    // The extra 16 leave room for the sound folder's name and separator, 13 characters, after a
    // long module path.
    char module[ENG_C_ulMaxPath], data[ENG_C_ulMaxPath + 16];
    ENG_fn_vGetModuleFolder(module);
    ENG_fn_vGetDataFolder(data);
    EXPECT_EQ(std::string(module), std::string(data));
    EXPECT_EQ(std::string(module).substr(0, noSlash.size()), noSlash);
    // Exactly one character more than the form without a slash: the separator.
    EXPECT_EQ(std::string(module).size(), noSlash.size() + 1);
    ENG_fn_vGetSoundFolder(data);
    // The separator is taken from the module path itself, so the test does not depend on which one
    // the platform uses.
    EXPECT_EQ(std::string(data), std::string(module) + "Sound_Bin_PC" + module[noSlash.size()]);
    // A folder counts as existing too, not just a regular file.
    EXPECT_TRUE(ENG_fn_bFileExists(noSlash.c_str()));
    EXPECT_FALSE(ENG_fn_bFileExists((noSlash + "/no-such-file").c_str()));
}

}  // namespace
