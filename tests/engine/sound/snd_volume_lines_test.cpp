// The volume-lines resource as its reader fills the table, and the volume
// operations' checks of line and group numbers.
#include "engine/sound/snd_volume_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/foundation/load_entry.h"
#include "engine/sound/snd_context.h"
#include "tests/common/error_log.h"
#include "tools/lib/sound_binding_writer.h"

namespace {

using KovaTools::Bytes;

// Owns one table on the heap and resets it in the constructor, so a test starts from the reset's
// values and not from whatever the memory held. The arrow operator hands out the raw table, so
// tests read and write its fields directly, past the module's own functions.
struct Table {
    std::unique_ptr<SND_st_VolumeLines> m_pLines = std::make_unique<SND_st_VolumeLines>();
    Table() { SND_fn_vResetVolumeLines(m_pLines.get()); }
    SND_st_VolumeLines* operator->() { return m_pLines.get(); }
    // Wraps the payload in a load entry that lives for this one call and passes on the reader's
    // own verdict. Nothing is reset here: a second read on the same Table would start from what
    // the first one left, which is why the loops below make a new Table in each round.
    bool Read(const Bytes& payload)
    {
        kova_test::LoadEntry entry(payload, {});
        return SND_fn_bReadVolumeLines(m_pLines.get(), entry.Get());
    }
};

KovaTools::VolumeLines ThreeGroupsTwelveLinesFiveChannels()
{
    KovaTools::VolumeLines v;
    for (int g = 0; g < 3; ++g)
        v.groups.push_back({.name = "Group" + std::to_string(g), .value = -1.0f * g, .handle = 77});
    for (int i = 0; i < 12; ++i)
        v.lines.push_back({.name = "Line" + std::to_string(i), .volume = -0.5f * i, .group = u8(i % 3),
                           .playWithoutPosition = u8(i == 4), .distanceCallback = 0, .spare = 0});
    // Channel records are numbered from 1, the slot in which the tests look for them: the first
    // record pushed is "Chan1", and "Chan4" is expected at index 4. That makes four records, with
    // slots 5 to 15 left to the defaults.
    for (int c = 1; c < 5; ++c)
        v.channels.push_back({.name = "Chan" + std::to_string(c), .limit = u8(c), .spare = 0, .spare2 = 0});
    return v;
}

TEST(SND_VolumeLines, ASmallResourceIsFilledUpToTheTablesSizes)
{
    Table t;
    ASSERT_TRUE(t.Read(KovaTools::WriteVolumeLines(ThreeGroupsTwelveLinesFiveChannels())));
    EXPECT_EQ(t->m_ucLoaded, 1);
    // The counts give the table's own sizes after a read, not the numbers of records in the data:
    // three groups were written and 8 are reported, twelve lines and 40. Code that loops up to a
    // count therefore also meets the default entries checked below.
    EXPECT_EQ(t->m_ucGroupCount, 8);
    EXPECT_EQ(t->m_ucLineCount, 40);
    EXPECT_EQ(t->m_ucChannelCount, 16);

    EXPECT_STREQ(t->m_astGroups[2].m_szName, "Group2");
    EXPECT_FLOAT_EQ(t->m_astGroups[2].m_fValue, -2.0f);
    // Groups without a record are named after their own index, from "VolumeLine_3" to
    // "VolumeLine_7", with a value of 0.
    for (u32 g = 3; g < 8; ++g) {
        EXPECT_EQ(std::string(t->m_astGroups[g].m_szName), "VolumeLine_" + std::to_string(g));
        EXPECT_FLOAT_EQ(t->m_astGroups[g].m_fValue, 0.0f);
    }

    EXPECT_STREQ(t->m_astLines[11].m_szName, "Line11");
    EXPECT_FLOAT_EQ(t->m_astLines[11].m_fVolume, -5.5f);
    EXPECT_EQ(t->m_astLines[11].m_ucGroup, 2);
    EXPECT_EQ(t->m_astLines[4].m_ucPlayWithoutPosition, 1);
    // The object type -1 comes from the reader: a reset alone leaves 0 in a line beyond the count,
    // as the reset test further down shows.
    for (u32 i = 12; i < 40; ++i) {
        EXPECT_STREQ(t->m_astLines[i].m_szName, "NotUsed");
        EXPECT_EQ(t->m_astLines[i].m_hObjectType, -1);
        EXPECT_EQ(t->m_astLines[i].m_hVolumetricType, nullptr);
    }

    EXPECT_STREQ(t->m_astChannels[4].m_szName, "Chan4");
    EXPECT_EQ(t->m_astChannels[4].m_ucLimit, 4);
    // A channel without a record gets a limit of 3, not 0.
    for (u32 c = 5; c < 16; ++c) {
        EXPECT_EQ(std::string(t->m_astChannels[c].m_szName), "Channel_" + std::to_string(c));
        EXPECT_EQ(t->m_astChannels[c].m_ucLimit, 3);
    }
    // Nothing of the extended part: the reset's values stay.
    EXPECT_STREQ(t->m_aszCategories[31], "CATEGORY 31");
    EXPECT_FLOAT_EQ(t->m_fNearDistance, 6.0f);
    EXPECT_FLOAT_EQ(t->m_fFarDistance, 20.0f);
    EXPECT_STREQ(t->m_astReverbPresets[0].m_szName, "Unused");
}

TEST(SND_VolumeLines, TheFlagsAreTheFirstByteOrTheWordAfterAZero)
{
    // One way of storing the flags: the value, and whether the writer is told to use the wide form
    // even though the value would fit in a byte.
    struct Case {
        const char* m_szWhat;
        u32 m_ulFlags;
        bool m_bWide;
    };
    // 0x81 is stored both ways and must read back the same. 0x18F is 399, more than a byte holds,
    // so it has to come back whole although the wide form is not asked for.
    const Case cases[] = {
        {"a first byte 0x81 is the flags", 0x81, false},
        {"a first byte 0 reads the flags word", 0x81, true},
        {"a word above a byte", 0x18F, false},
    };
    // Every optional part is given a value of its own in each case. Since the parts follow one
    // another in the data, a reader that takes a flag wrongly loses its place, and the later
    // values no longer match.
    for (const Case& c : cases) {
        KovaTools::VolumeLines v = ThreeGroupsTwelveLinesFiveChannels();
        v.flags = c.m_ulFlags;
        v.wideFlags = c.m_bWide;
        v.defaultRollOff = {1.0f, 2.0f, 3.0f, 4.0f};
        v.titles = {"first", "second"};
        v.nearDistance = 2.0f;
        v.farDistance = 9.0f;
        for (u32 i = 0; i < 32; ++i)
            v.categories[i] = "Cat" + std::to_string(i);
        v.flags2 = 0x3;
        v.effectWords.assign(40, {});
        v.effectWords[39][9] = 0xABCD;
        v.reverbPresets = {{.effectId = 5, .priority = 2, .name = "Cave"}};
        v.lines[3].distanceCallback = 1;
        Table t;
        ASSERT_TRUE(t.Read(KovaTools::WriteVolumeLines(v))) << c.m_szWhat;
        EXPECT_EQ(t->m_ulFlags, c.m_ulFlags) << c.m_szWhat;
        EXPECT_FLOAT_EQ(t->m_afDefaultRollOff[3], 4.0f) << c.m_szWhat;
        EXPECT_FLOAT_EQ(t->m_fNearDistance, 2.0f) << c.m_szWhat;
        EXPECT_FLOAT_EQ(t->m_fFarDistance, 9.0f) << c.m_szWhat;
        EXPECT_STREQ(t->m_aszCategories[31], "Cat31") << c.m_szWhat;
        EXPECT_EQ(t->m_ulFlags2, 0x3u) << c.m_szWhat;
        EXPECT_EQ(t->m_astLines[39].m_aulEffectWords[9], 0xABCDu) << c.m_szWhat;
        EXPECT_EQ(t->m_astReverbPresets[0].m_ulEffectId, 5u) << c.m_szWhat;
        EXPECT_STREQ(t->m_astReverbPresets[0].m_szName, "Cave") << c.m_szWhat;
        // The titles also depend on a flag bit. Where it is missing the second title stays an
        // empty string, even though the writer was given one.
        const bool bTitles = c.m_ulFlags & SND_C_ulLinesTitles;
        EXPECT_STREQ(t->m_aszTitles[1], bTitles ? "second" : "") << c.m_szWhat;
        EXPECT_EQ(t->m_astLines[3].m_ucDistanceCallback, (c.m_ulFlags & SND_C_ulLinesDistanceByte) ? 1 : 0)
            << c.m_szWhat;
    }
}

// More groups, lines and channels than the table holds: the extra records
// are read past, so what follows them is still read in its place.
TEST(SND_VolumeLines, ExtraGroupsLinesAndChannelsAreReadAndDropped)
{
    KovaTools::VolumeLines v;
    v.flags = SND_C_ulLinesDefaultRollOff;
    for (int g = 0; g < 10; ++g)
        v.groups.push_back({.name = "G" + std::to_string(g), .value = 0.0f, .handle = 0});
    for (int i = 0; i < 45; ++i)
        v.lines.push_back({.name = "L" + std::to_string(i), .volume = -1.0f, .group = 0, .playWithoutPosition = 0,
                           .distanceCallback = 0, .spare = 0});
    for (int c = 1; c < 20; ++c)
        v.channels.push_back({.name = "C" + std::to_string(c), .limit = 1, .spare = 0, .spare2 = 0});
    v.defaultRollOff = {5.0f, 6.0f, 7.0f, 8.0f};
    Table t;
    ASSERT_TRUE(t.Read(KovaTools::WriteVolumeLines(v)));
    EXPECT_EQ(t->m_ucGroupCount, 8);
    EXPECT_EQ(t->m_ucLineCount, 40);
    EXPECT_EQ(t->m_ucChannelCount, 16);
    // The last slot of each kind keeps its own record. "G9" or "L44" here would mean that the
    // extra records had been written over it.
    EXPECT_STREQ(t->m_astGroups[7].m_szName, "G7");
    EXPECT_STREQ(t->m_astLines[39].m_szName, "L39");
    EXPECT_STREQ(t->m_astChannels[15].m_szName, "C15");
    EXPECT_FLOAT_EQ(t->m_afDefaultRollOff[0], 5.0f);
    EXPECT_FLOAT_EQ(t->m_afDefaultRollOff[3], 8.0f);
}

// A cut at any of the tried lengths makes the read fail and leaves the table marked as not loaded.
// The other fields are not checked, so a caller has to go by the result or the loaded mark before
// using them.
TEST(SND_VolumeLines, ADataThatEndsEarlyIsNotLoaded)
{
    KovaTools::VolumeLines v = ThreeGroupsTwelveLinesFiveChannels();
    v.flags = 0x81;
    const Bytes whole = KovaTools::WriteVolumeLines(v);
    // No bytes, three bytes, half of the data, and all but the last byte: even the final byte has
    // to be there for the read to count.
    for (std::size_t n : {std::size_t(0), std::size_t(3), whole.size() / 2, whole.size() - 1}) {
        Table t;
        EXPECT_FALSE(t.Read(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)))) << n << " bytes";
        EXPECT_EQ(t->m_ucLoaded, 0) << n << " bytes";
    }
}

// A module whose set-up stopped before its table was made still gets asked
// to read: refused with one line, nothing written.
TEST(SND_VolumeLines, NoTableOrNoDataIsRefusedWithALine)
{
    // With both missing, the expected line is the one about the table, so the table has to be
    // checked before the data.
    struct Case {
        const char* m_szWhat;
        bool m_bTable;
        bool m_bData;
        const char* m_szLine;
    };
    const Case cases[] = {
        {"no table", false, true, "the sound module has no volume-lines table"},
        {"no data", true, false, "there is no data to read"},
        {"neither", false, false, "the sound module has no volume-lines table"},
    };
    const Bytes whole = KovaTools::WriteVolumeLines(ThreeGroupsTwelveLinesFiveChannels());
    for (const Case& c : cases) {
        // The table exists in every case, even when a null pointer is passed in its place, so the
        // checks at the end of the loop have something to look at.
        Table t;
        kova_test::LoadEntry entry(whole, {});
        kova_test::ErrorLog log;
        EXPECT_FALSE(SND_fn_bReadVolumeLines(c.m_bTable ? t.m_pLines.get() : nullptr, c.m_bData ? entry.Get() : nullptr))
            << c.m_szWhat;
        // An assertion, because the message of the next check reads the first error and needs one
        // to be there.
        ASSERT_EQ(log.Errors().size(), 1u) << c.m_szWhat;
        EXPECT_EQ(log.Count(c.m_szLine), 1u) << c.m_szWhat << ": " << log.Errors()[0];
        EXPECT_EQ(t->m_ucLoaded, 0) << c.m_szWhat;
        EXPECT_EQ(t->m_ulFlags, SND_C_ulLinesAfterReset) << c.m_szWhat << ": the table is untouched";
    }
}

// Dirties a table that has already been reset and resets it again. Object handles survive for
// lines below the count, while volumes, the created mark and the loaded mark are cleared.
TEST(SND_VolumeLines, AResetKeepsTheLinesHandlesAndNamesTheDefaults)
{
    Table t;
    t->m_ucLineCount = 2;
    t->m_astLines[1].m_hObjectType = 9;
    t->m_astLines[1].m_fVolume = -3.0f;
    t->m_astLines[2].m_hObjectType = 5;  // beyond the count
    t->m_ucTypesCreated = 1;
    t->m_ucLoaded = 1;
    SND_fn_vResetVolumeLines(t.m_pLines.get());
    EXPECT_EQ(t->m_ucLineCount, 2);
    EXPECT_EQ(t->m_astLines[1].m_hObjectType, 9);
    EXPECT_FLOAT_EQ(t->m_astLines[1].m_fVolume, 0.0f);
    EXPECT_EQ(t->m_astLines[2].m_hObjectType, 0);
    EXPECT_EQ(t->m_ucTypesCreated, 0);
    EXPECT_EQ(t->m_ucLoaded, 0);
    EXPECT_EQ(t->m_ulFlags, 0x10u);
    EXPECT_STREQ(t->m_astGroups[0].m_szName, "Default Volume Line");
    EXPECT_STREQ(t->m_aszCategories[0], "CATEGORY 00");
    EXPECT_STREQ(t->m_astReverbPresets[31].m_szName, "Unused");
}

// Line and group numbers from scripts are checked: out of range, nothing.
TEST(SND_VolumeLines, OperationsIgnoreLinesAndGroupsOutOfRange)
{
    Table t;
    t->m_ucLineCount = 2;
    // The operations find the context and the table through the two globals. The context is marked
    // as started and ready so that a refused call can be put down to its number and not to a
    // module that is not running.
    auto pContext = std::make_unique<SND_st_SoundContext>();
    pContext->m_ucStarted = 1;
    pContext->m_ucReady = 1;
    g_pstSoundContext = pContext.get();
    g_pstVolumeLines = t.m_pLines.get();
    // Groups run from 0 to 7, so 8 is the first number outside and 255 the largest that fits in a
    // byte. Reading group 8 then gives 0 and not the -5 just offered, while group 7 takes its
    // value.
    SND_fn_vSetVolumeGroupValue(8, -5.0f);
    SND_fn_vSetVolumeGroupValue(255, -5.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeGroupValue(8), 0.0f);
    SND_fn_vSetVolumeGroupValue(7, -5.0f);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeGroupValue(7), -5.0f);
    SND_fn_vSetVolumeLineVolumeTemporarily(2, -10.0f, 0.0f, 0, 1.0f, 0.0f, 0);
    EXPECT_EQ(pContext->m_stVolumeRestores.m_ulCount, 0u) << "line 2 is beyond the count";
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeLineVolume(2), 0.0f);
    // Both objects are freed when the test returns, so the globals are cleared first. Otherwise
    // the next test would find pointers to freed memory.
    g_pstSoundContext = nullptr;
    g_pstVolumeLines = nullptr;
}

}  // namespace
