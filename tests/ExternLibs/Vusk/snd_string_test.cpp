/*
 * Checks the C string helpers and sndCString, whose text lives in memory taken through the sound
 * hooks. The helpers work on plain buffers and report a cut through the error hook, which the test
 * reads back. The string tests open a memory scope before their first string, so that the scope
 * outlives each buffer taken from it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char* const kTruncated = "Could not copy entirely source into destination string.";

TEST(SND_Strings, OnlyLettersAreFoldedWhenComparing)
{
    EXPECT_EQ(SND_fn_lStriCmp("Sound.BIG", "sound.big"), 0);
    // The two differ by 0x20, just as a letter's two cases do (0x5B and 0x7B), so folding by that
    // bit alone would make them equal. The bytes 0xC9 and 0xE9 below are the same trap outside
    // ASCII.
    EXPECT_NE(SND_fn_lStriCmp("[", "{"), 0);
    EXPECT_LT(SND_fn_lStriCmp("abc", "abd"), 0);
    EXPECT_NE(SND_fn_lStriCmp("\xC9", "\xE9"), 0);
    char acText[] = "MiXed[1]";
    EXPECT_STREQ(SND_fn_lStrLwr(acText), "mixed[1]");
}

// The size counts the whole destination with its terminator, for appends too: size 5 holding "ab"
// has room for two more characters, so "cde" gives "abcd" and a report. A size of 0 changes
// nothing and reports nothing, and neither does an append to a full buffer.
TEST(SND_Strings, BoundedCopiesReportWhatTheyCut)
{
    snd_fake::SoundErrors errors;
    const struct {
        bool bAppend;
        const char* szStart;
        const char* szSource;
        u32 ulSize;
        const char* szResult;
        bool bReported;
    } cases[] = {
        {false, "", "abcd", 4, "abc", true},  {false, "", "abc", 4, "abc", false},
        {false, "zz", "abc", 0, "zz", false}, {true, "ab", "cd", 5, "abcd", false},
        {true, "ab", "cde", 5, "abcd", true}, {true, "abcd", "e", 5, "abcd", false},
        {true, "ab", "cd", 0, "ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szStart) + "+" + c.szSource);
        // The reports pile up over the cases, so each case is measured against the count before
        // it.
        const size_t before = errors.Numbered(8).size();
        char acBuffer[16];
        std::strcpy(acBuffer, c.szStart);
        if (c.bAppend)
            SND_fn_vStrncat(acBuffer, c.szSource, c.ulSize);
        else
            SND_fn_vStrncpy(acBuffer, c.szSource, c.ulSize);
        EXPECT_STREQ(acBuffer, c.szResult);
        const auto reports = errors.Numbered(8);
        ASSERT_EQ(reports.size(), before + (c.bReported ? 1 : 0));
        if (c.bReported) {
            EXPECT_EQ(reports.back().m_Text, kTruncated);
            EXPECT_EQ(reports.back().m_ulLevel, 3u);
        }
    }
}

TEST(SND_Strings, NumbersAndClientKeys)
{
    const struct {
        const char* szText;
        s32 lValue;
    } cases[] = {{"-12x", -12}, {"x12", 0}, {"", 0}, {"-", 0}, {"2147483647", 2147483647}, {"007", 7}};
    for (const auto& c : cases)
        EXPECT_EQ(SND_fn_lParseInt(c.szText), c.lValue) << c.szText;
    // The counter is shared by the whole process, so only the step between two keys can be
    // checked, not a first value.
    const s32 lFirst = SND_fn_lNextClientKey();
    EXPECT_EQ(SND_fn_lNextClientKey(), lFirst + 1);
}

TEST(SND_String, AssignAppendAndFormatGrowThroughTheHooks)
{
    snd_fake::SoundMemoryScope memory;
    sndCString s;
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.GetLength(), 0u);
    s.Assign("abcdef", 3);
    EXPECT_STREQ(s.c_str(), "abc");
    s.Assign("ab", 3);  // shorter than asked: unchanged
    EXPECT_STREQ(s.c_str(), "abc");
    s.Append("defgh", 2);
    s.AppendChar('!');
    s.Append(sndCString("?"));
    EXPECT_STREQ(s.c_str(), "abcde!?");
    // The source points into the string's own buffer, so growing must not lose it before the three
    // characters are copied.
    s.Append(s.c_str(), 3);  // its own text
    EXPECT_STREQ(s.c_str(), "abcde!?abc");
    // 0x80070057 is E_INVALIDARG: a null format is refused and the text stays.
    EXPECT_EQ(s.Format(nullptr), static_cast<s32>(0x80070057u));
    EXPECT_STREQ(s.c_str(), "abcde!?abc");
    EXPECT_EQ(s.Format("%s-%d", "id", 42), 0);
    EXPECT_STREQ(s.c_str(), "id-42");
    sndCString copy(s);
    copy = "other";
    EXPECT_STREQ(s.c_str(), "id-42");
    copy = copy;
    EXPECT_STREQ(copy.c_str(), "other");
    s.Assign("x", 0);
    EXPECT_EQ(s.GetLength(), 0u);
    s.Clear();
    EXPECT_EQ(s.GetCapacity(), 0u);
}

TEST(SND_String, ComparisonsTreatTheEmptyStringAsAbsentText)
{
    snd_fake::SoundMemoryScope memory;
    const sndCString empty, text("Text");
    EXPECT_EQ(empty.CompareNoCase(nullptr), 0);
    EXPECT_EQ(empty.CompareNoCase(""), 0);
    EXPECT_EQ(empty.CompareNoCase("a"), -1);
    EXPECT_EQ(text.CompareNoCase(nullptr), 1);
    EXPECT_EQ(text.CompareNoCase("TEXT"), 0);
    EXPECT_TRUE(text.Differs("text"));
    EXPECT_FALSE(text.Differs("Text"));
    EXPECT_TRUE(empty.Differs(""));
    EXPECT_TRUE(text.Differs(nullptr));
    // Bytes compare as unsigned: 0x80 is 128, above 'A' at 65, where a signed char would make it
    // -128 and sort it first.
    EXPECT_TRUE(sndCString("A").IsLess(sndCString("\x80")));
    EXPECT_FALSE(text.IsLess(empty));
    EXPECT_TRUE(empty.IsLess(text));
}

TEST(SND_String, AFailedAllocationLeavesTheStringAsItWas)
{
    snd_fake::SoundMemoryScope memory;
    sndCString s("kept");
    // Declared after the string, so "kept" still gets its memory and only the later growth fails.
    snd_fake::NoSoundMemory noMemory;
    s.Format("%s", "a text longer than the capacity");
    s.Append("more text", 9);
    EXPECT_STREQ(s.c_str(), "kept");
}

}  // namespace
