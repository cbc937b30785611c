// Sound bank resources read through the loader: both layouts, the format
// bits, the bank key, the request a loaded bank makes and the limit of four
// source ids.
#include "engine/sound/snd_sound_banks.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/sound/snd_bank_fixture.h"
#include "trov/filesystem/fs_test_support.h"

using namespace kova_test;
using KovaTools::SoundBank;

namespace {

// Reads sound banks from a big file that holds one entry and checks their fields, the bank
// requests they make and their release. LoadBank writes a SoundBank, opens the file and loads the
// entry; Filled supplies the values to write. The table test repeats this for several layouts and
// closes the key manager between cases. The other tests cover a bank made without the loader, a
// context that is not ready and data cut short, using Queued(true) for banks asked for and
// Queued(false) for banks let go.
constexpr BIG_Key kEntry = 0x4000;

class SoundBankTest : public BankTest {
protected:
    // An ASSERT cannot be used in a function that returns a value, so a failed open is only
    // recorded here and callers check the pointer for null.
    SND_st_SoundBank* LoadBank(const SoundBank& bank)
    {
        KovaTools::BigFileWriter w;
        w.Add(kEntry, SND_C_uwTypeSoundBank, KovaTools::MakeEntry(KovaTools::WriteSoundBank(bank)));
        EXPECT_TRUE(OpenMain(w));
        return static_cast<SND_st_SoundBank*>(Load(kEntry, 1));
    }
};

// The values differ from what a bank gets when its data lacks a field: source kind 0 is set
// against 1, volume -6 against 0. A field wrongly read or skipped therefore shows.
SoundBank Filled(u32 format, u8 keyFlags, std::vector<u32> sources)
{
    SoundBank b;
    b.format = format;
    b.keyFlags = keyFlags;
    b.spare = {1, 2, 3};
    b.bankKey = 0x777;
    b.randomFx6 = 0.5f;
    b.angle = 30.0f;
    b.sourceIds = std::move(sources);
    b.randomFx5 = 0.25f;
    b.randomFx4 = 4.0f;
    b.randomFxEventId = 0x1234;
    b.volumeLine = 3;
    b.sourceKind = 0;
    b.randomFx3 = 3.0f;
    b.randomFx2 = 2.0f;
    b.randomFx1 = 1;
    b.volume = -6.0f;
    b.passThrough = 1;
    return b;
}

TEST_F(SoundBankTest, LayoutsFormatBitsAndTheBankKey)
{
    struct Case {
        const char* m_szName;
        SoundBank m_stBank;
        u32 m_ulFormat;  // after reading
        std::vector<u32> m_aulSources;
        u8 m_ucSourceKind;
        f32 m_fVolume;
        u8 m_ucPassThrough;
        u32 m_ulBankKey;
    };
    // In the format, bit 0x1 brings volume and pass-through, and bit 0x2 the source kind. So
    // 0x10001 falls back to source kind 1, and 0x10002 to volume 0 and pass-through 0. The old
    // 0x00003 reads back as 0x10003. Key flag 0x02 brings the bank key 0x777; without it the
    // entry's own key, 0x4000, is used. With six sources, ids 5 and 6 are dropped but must still
    // be read past, or the event id after them would be wrong.
    const Case cases[] = {
        {"current layout", Filled(0x10003, 0x02, {5, 6}), 0x10003, {5, 6}, 0, -6.0f, 1, 0x777},
        {"old layout ends at level 1", Filled(0x00003, 0x02, {5, 6, 7}), 0x10003, {5, 6, 7}, 0, -6.0f, 1, 0x777},
        {"no source kind in the data", Filled(0x10001, 0x02, {5}), 0x10001, {5}, 1, -6.0f, 1, 0x777},
        {"no volume in the data", Filled(0x10002, 0x02, {5}), 0x10002, {5}, 0, 0.0f, 0, 0x777},
        {"no key in the data", Filled(0x10003, 0x00, {5}), 0x10003, {5}, 0, -6.0f, 1, kEntry},
        {"six sources keep four, current layout", Filled(0x10003, 0x02, {1, 2, 3, 4, 5, 6}), 0x10003, {1, 2, 3, 4}, 0,
         -6.0f, 1, 0x777},
        {"six sources keep four, old layout", Filled(0x00003, 0x02, {1, 2, 3, 4, 5, 6}), 0x10003, {1, 2, 3, 4}, 0,
         -6.0f, 1, 0x777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        SND_st_SoundBank* pBank = LoadBank(c.m_stBank);
        ASSERT_NE(pBank, nullptr);
        EXPECT_EQ(pBank->m_ulFormat, c.m_ulFormat);
        EXPECT_EQ(pBank->m_ulSourceCount, c.m_aulSources.size());
        // Places beyond the stored ids hold 0xFFFFFFFF: sources {5, 6} leave the last two that
        // way.
        for (u32 i = 0; i < SND_C_ulSoundBankSourceCount; ++i)
            EXPECT_EQ(pBank->m_aulSourceIds[i], i < c.m_aulSources.size() ? c.m_aulSources[i] : 0xFFFFFFFFu) << i;
        // The fields after the sources stay in step.
        EXPECT_EQ(pBank->m_ulRandomFxEventId, 0x1234u);
        EXPECT_EQ(pBank->m_ucVolumeLine, 3);
        EXPECT_EQ(pBank->m_ucSourceKind, c.m_ucSourceKind);
        EXPECT_FLOAT_EQ(pBank->m_fRandomFx3, 3.0f);
        EXPECT_FLOAT_EQ(pBank->m_fRandomFx2, 2.0f);
        EXPECT_EQ(pBank->m_ulRandomFx1, 1u);
        EXPECT_FLOAT_EQ(pBank->m_fVolume, c.m_fVolume);
        EXPECT_EQ(pBank->m_ucPassThrough, c.m_ucPassThrough);
        EXPECT_EQ(pBank->m_ulBankKey, c.m_ulBankKey);
        EXPECT_FLOAT_EQ(pBank->m_fRandomFx6, 0.5f);
        EXPECT_FLOAT_EQ(pBank->m_fAngle, 30.0f);
        EXPECT_FLOAT_EQ(pBank->m_fRandomFx5, 0.25f);
        EXPECT_FLOAT_EQ(pBank->m_fRandomFx4, 4.0f);
        EXPECT_EQ(pBank->m_aucSpare[2], 3);
        EXPECT_EQ(pBank->m_ucFromResource, 1);
        // Its bank was asked for; the release lets it go.
        EXPECT_EQ(SND_fn_ulGetBankRequestCount(c.m_ulBankKey), 1u);
        // The loaded bank has one reference, so the single release below both ends the bank
        // request and removes the entry's object.
        EXPECT_EQ(pBank->m_uwRefCount, 1);
        SND_fn_vReleaseBankResource(pBank);
        EXPECT_EQ(SND_fn_ulGetBankRequestCount(c.m_ulBankKey), 0u);
        EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kEntry)), nullptr);
        // The next case writes a different bank under the same key, so the key manager is closed
        // before LoadBank opens another file.
        BIG_fn_poGetKeyManager()->vClose(true);
    }
}

// A bank created directly starts with SND_C_ulNoBankKey, so there is no bank to request, and its
// release has none to let go.
TEST_F(SoundBankTest, ABankMadeByAHolderAsksForNothing)
{
    SND_st_SoundBank* pBank = SND_fn_pstNewBankResource();
    ASSERT_NE(pBank, nullptr);
    EXPECT_EQ(pBank->m_ulFormat, SND_C_ulSoundBankNewFormat);
    EXPECT_EQ(pBank->m_ulBankKey, SND_C_ulNoBankKey);
    EXPECT_FLOAT_EQ(pBank->m_fAngle, 45.0f);
    EXPECT_EQ(pBank->m_ucSourceKind, SND_C_ucSoundBankSourceList);
    EXPECT_TRUE(Queued(true).empty());
    // The reference is set by hand so that the release below is the last one.
    pBank->m_uwRefCount = 1;
    SND_fn_vReleaseBankResource(pBank);
    EXPECT_TRUE(Queued(false).empty());
}

TEST_F(SoundBankTest, ALoadedBankAsksForItsBankEvenWhenTheContextIsNotReadyButItsReleaseDoesNot)
{
    // Must be cleared before loading, since the request is made during the load.
    m_pContext->m_ucReady = 0;
    SND_st_SoundBank* pBank = LoadBank(Filled(0x10003, 0x02, {5}));
    ASSERT_NE(pBank, nullptr);
    EXPECT_EQ(Queued(true), (std::vector<u32>{0x777}));
    SND_fn_vReleaseBankResource(pBank);
    // The earlier request is still the only one queued: the release neither withdraws it nor adds
    // an entry to the other queue.
    EXPECT_EQ(Queued(true), (std::vector<u32>{0x777}));
    EXPECT_TRUE(Queued(false).empty());
}

TEST_F(SoundBankTest, DataThatRunsShortIsRefused)
{
    KovaTools::Bytes payload = KovaTools::WriteSoundBank(Filled(0x10003, 0x02, {5}));
    // The cut is made before MakeEntry wraps the payload, so the entry is built around the
    // shortened data and it is the bank's own fields that run out.
    payload.erase(payload.end() - 3, payload.end());
    KovaTools::BigFileWriter w;
    w.Add(kEntry, SND_C_uwTypeSoundBank, KovaTools::MakeEntry(payload));
    ASSERT_TRUE(OpenMain(w));
    // Capturing starts before Load so that the refusal message is caught.
    kova_test::LogCapture log;
    EXPECT_EQ(Load(kEntry, 1), nullptr);
    // The text spells out kEntry as 0x00004000 and the sound bank type in decimal, so changing
    // either constant means changing this string.
    EXPECT_EQ(log.CountContaining("LOA: entry 0x00004000 of type 20179 cannot be read whole and is not loaded"), 1u)
        << "the refusal names the entry";
    // A refused bank must leave no request behind, as no object would exist to release it.
    EXPECT_TRUE(Queued(true).empty());
}

}  // namespace
