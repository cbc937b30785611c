/*
 * Checks how voice slots are cached and how they are built from a sample. The cache tests release
 * bare slots into a 2 MB cache, each with an age, then read back the list order and the count of
 * used bytes. The building tests describe a sample in resource words over known bytes, make a slot
 * on a scripted device and compare its buffers with those bytes. A slot returned by a take or a
 * build belongs to the test, which has to destroy it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"

#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr u32 kMB = 1024 * 1024;

class RD_VoiceSlots : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the memory hooks are still up while the cache and
    // the slots left in it are freed.
    void TearDown() override { RD_fn_vDestroyVoiceCache(&m_pCache); }
    // Makes a slot in use with no buffers: the cache counts m_ulSize, so a megabyte slot costs no
    // sound data. Without pRes the slot belongs to the fixture's own resource.
    RD_st_VoiceSlot* Slot(u32 ulSize, _tdstBlockResourceMem* pRes = nullptr, u32 ulPreallocated = 0)
    {
        RD_st_VoiceSlot stFields = {};
        stFields.m_ulInUse = 1;
        stFields.m_ulPreallocated = ulPreallocated;
        stFields.m_ulSize = ulSize;
        stFields.m_pResource = pRes ? pRes : &m_stRes;
        return RD_fn_pNewSlot(stFields);
    }
    // Ages of the cached slots, head first.
    std::vector<u32> Ages() const
    {
        std::vector<u32> ages;
        for (const sndCListNode* pNode = m_pCache->m_Slots.GetHead(); pNode; pNode = pNode->m_pNext)
            ages.push_back(static_cast<const RD_st_VoiceSlot*>(pNode->m_pData)->m_ulAge);
        return ages;
    }
    // The slots come from the sound memory hooks: started for the test and
    // stopped after it, as the tests after it expect them.
    snd_fake::SoundMemoryScope m_Memory;
    // Has to stay below m_Memory: members are initialised in declaration order, and the hooks must
    // be started before the cache is created.
    RD_st_VoiceCache* m_pCache = RD_fn_pCreateVoiceCache(2 * kMB);
    _tdstBlockResourceMem m_stRes = {};
};

TEST_F(RD_VoiceSlots, ASlotUpToHalfTheCacheIsCachedALargerOneDestroyed)
{
    ASSERT_NE(m_pCache, nullptr);
    // One megabyte is exactly half of the 2 MB cache, so the limit itself is still accepted.
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB), 7);
    EXPECT_EQ(m_pCache->m_ulUsed, kMB);
    EXPECT_EQ(Ages(), std::vector<u32>{7});
    // At 1.5 MB the slot is over the limit and is turned away before any eviction: age 7 stays
    // cached and the used count does not move.
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB + kMB / 2), 8);
    EXPECT_EQ(m_pCache->m_ulUsed, kMB);
    EXPECT_EQ(Ages(), std::vector<u32>{7});
}

TEST_F(RD_VoiceSlots, ReleasingIntoAFullCacheEvictsTheOldestUntilItFits)
{
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB), 1);
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB / 2), 2);
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB / 2), 3);
    ASSERT_EQ(m_pCache->m_ulUsed, 2 * kMB);
    // The cache is full, so the oldest slot, age 1, goes and frees a whole megabyte: 2 - 1 + 0.25
    // leaves 1.25 MB used.
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB / 4), 4);
    EXPECT_EQ(Ages(), (std::vector<u32>{4, 3, 2}));
    EXPECT_EQ(m_pCache->m_ulUsed, kMB + kMB / 4);
    // With 0.75 MB free, dropping age 2 (0.5 MB) is enough: 1.25 - 0.5 + 1 gives 1.75 MB.
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB), 5);
    EXPECT_EQ(Ages(), (std::vector<u32>{5, 4, 3}));
    EXPECT_EQ(m_pCache->m_ulUsed, kMB + 3 * kMB / 4);
    // A quarter free: the two oldest go for another megabyte.
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB), 6);
    // Dropping age 3 leaves 0.75 MB free, still too little, so age 4 goes too. That frees exactly
    // 1 MB, and a slot filling the cache to the last byte is accepted.
    EXPECT_EQ(Ages(), (std::vector<u32>{6, 5}));
    EXPECT_EQ(m_pCache->m_ulUsed, 2 * kMB);
}

TEST_F(RD_VoiceSlots, ASlotGoesBeforeTheFirstCachedSlotNotOlderThanItself)
{
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 5);
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 9);
    // The walk from the head passes 9 and stops at 5, so 6 lands between them. The next 6 stops at
    // this one, as equal ages count as not older. The list thus stays sorted with the oldest at
    // the tail.
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 6);
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 6);
    EXPECT_EQ(Ages(), (std::vector<u32>{9, 6, 6, 5}));
}

TEST_F(RD_VoiceSlots, APreallocatedSlotIsOnlyMarkedFree)
{
    RD_st_VoiceSlot* pSlot = Slot(1000, nullptr, 1);
    RD_fn_vReleaseSlot(m_pCache, pSlot, 3);
    // The release clears the in-use mark and does not link the slot into the cache, so the pointer
    // stays valid and the test must still destroy it.
    EXPECT_EQ(pSlot->m_ulInUse, 0u);
    EXPECT_TRUE(Ages().empty());
    RD_fn_vDestroySlot(&pSlot);
    EXPECT_EQ(pSlot, nullptr);
}

TEST_F(RD_VoiceSlots, ADisabledCacheKeepsNothing)
{
    // The flag is looked at when a slot is released, so clearing it on a cache already created
    // takes effect at once.
    m_pCache->m_ulEnabled = 0;
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 3);
    EXPECT_TRUE(Ages().empty());
    EXPECT_EQ(m_pCache->m_ulUsed, 0u);
}

TEST_F(RD_VoiceSlots, ACachedSlotIsTakenBackByItsResourceAndKindAndPurgedWithIt)
{
    _tdstBlockResourceMem stOther = {};
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 1);
    RD_fn_vReleaseSlot(m_pCache, Slot(2000, &stOther), 2);
    RD_fn_vReleaseSlot(m_pCache, Slot(3000, &stOther), 3);
    // A slot without buffers counts as flat, so asking for a positioned one finds nothing even
    // though the resource matches, and the cached slot stays where it is.
    EXPECT_EQ(RD_fn_pTakeCachedSlot(m_pCache, &m_stRes, RD_C_ulSlotPositioned), nullptr);
    RD_st_VoiceSlot* pSlot = RD_fn_pTakeCachedSlot(m_pCache, &m_stRes, RD_C_ulSlotFlat);
    ASSERT_NE(pSlot, nullptr);
    EXPECT_EQ(pSlot->m_ulInUse, 1u);
    EXPECT_EQ(pSlot->m_ulSize, 1000u);
    // The three slots held 6000 bytes; the taken one gives back its 1000.
    EXPECT_EQ(m_pCache->m_ulUsed, 5000u);
    // The taken slot has left the list, so the same request cannot hand it out twice.
    EXPECT_EQ(RD_fn_pTakeCachedSlot(m_pCache, &m_stRes, RD_C_ulSlotFlat), nullptr);
    RD_fn_vDestroySlot(&pSlot);
    // Removes both of stOther's slots, 2000 and 3000 bytes, which brings the count down to zero.
    RD_fn_vPurgeResourceSlots(m_pCache, &stOther);
    EXPECT_TRUE(Ages().empty());
    EXPECT_EQ(m_pCache->m_ulUsed, 0u);
}

}  // namespace

namespace {

using rd_test::RendererFixture;

// A loaded sample block over its bytes, mono 16-bit at 44100 Hz (88200 bytes
// a second).
class RD_SlotMaking : public RendererFixture {
protected:
    // The device has to be started before a slot is made, since its buffers are created on it. A
    // failed assertion here keeps the test body from running.
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    }
    // Fills m_Data and points the resource words at it. ulHeld cuts the stored bytes while the
    // total size word still says ulBytes; its default is past any length used here, so substr
    // keeps everything.
    void Sample(u32 ulBytes, u32 ulLoops, u32 ulAttack, u32 ulHeld = 0xFFFFFFFF)
    {
        m_Data.resize(ulBytes);
        // Multiples of 7 alone would repeat every 256 bytes and hide a chunk copied to the wrong
        // place. The slow i / 251 term breaks that: byte 0 is 0, byte 256 is 1.
        for (u32 i = 0; i < ulBytes; ++i)
            m_Data[i] = static_cast<char>(i * 7 + i / 251);
        const u32 ulEntry = m_UpperHalf.AddSoundData(0x100, m_Data.substr(0, ulHeld));
        Word(SND_C_ulSampleChannelsOffset) = 1;
        Word(SND_C_ulSampleFrequencyOffset) = 44100;
        Word(SND_C_ulSampleBytesPerSecondOffset) = 88200;
        Word(SND_C_ulSampleTotalSizeOffset) = ulBytes;
        Word(SND_C_ulSampleLoopsOffset) = ulLoops;
        Word(SND_C_ulSampleAttackSizeOffset) = ulAttack;
        Word(SND_C_ulSampleDataOffset) = ulEntry;
    }
    // Offsets count from the start of the block and the type words begin at byte 20, four bytes
    // each: offset 28 is word 2. An offset below 20 would wrap round and index far outside.
    u32& Word(u32 ulOffset) { return m_stRes.m_aulTypeWords[(ulOffset - 20) / 4]; }
    // The whole content of a buffer.
    static std::string Content(DSBufferEx* pBuffer)
    {
        void* pPart1 = nullptr;
        void* pPart2 = nullptr;
        DWORD ulBytes1 = 0, ulBytes2 = 0;
        // Locking the entire buffer from offset 0 gives one unbroken part, so the second stays
        // empty and the first holds all the content.
        EXPECT_EQ(pBuffer->GetBuffer()->Lock(0, 0, &pPart1, &ulBytes1, &pPart2, &ulBytes2, DSBLOCK_ENTIREBUFFER),
                  DS_OK);
        std::string content(static_cast<const char*>(pPart1), ulBytes1);
        pBuffer->GetBuffer()->Unlock(pPart1, ulBytes1, pPart2, ulBytes2);
        return content;
    }
    _tdstBlockResourceMem m_stRes = {};
    std::string m_Data;
};

TEST_F(RD_SlotMaking, ASoundWithoutLoopIsCopiedWholeInBoundedSteps)
{
    Sample(200000, 0, 200000);
    RD_st_SlotMaking* pMaking = RD_fn_pBeginSlot(&m_stRes, 1, 1);
    ASSERT_NE(pMaking, nullptr);
    RD_st_VoiceSlot* pSlot = nullptr;
    // Starts at 1 because the loop counts the answers of 2 (more to do), not the last step, which
    // answers 3 and hands over the slot.
    u32 ulSteps = 1;
    u32 ulAnswer;
    while ((ulAnswer = RD_fn_ulStepSlot(pMaking, &pSlot)) == 2)
        ++ulSteps;
    ASSERT_EQ(ulAnswer, 3u);
    EXPECT_GE(ulSteps, 200000 / SND_C_ulWriteChunk + 1);
    ASSERT_NE(pSlot, nullptr);
    EXPECT_EQ(pSlot->m_ulSize, 200000u);
    EXPECT_EQ(pSlot->m_ulPreallocated, 1u);
    // A preallocated slot starts out free, unlike one made for a voice at once.
    EXPECT_EQ(pSlot->m_ulInUse, 0u);
    EXPECT_EQ(pSlot->m_pLoop, nullptr);
    ASSERT_NE(pSlot->m_pAttack, nullptr);
    EXPECT_EQ(Content(pSlot->m_pAttack), m_Data);
    EXPECT_EQ(RD_fn_ulGetSlotKind(pSlot), RD_C_ulSlotPositioned);
    RD_fn_vDestroySlot(&pSlot);
}

TEST_F(RD_SlotMaking, TheBuffersAre3DForAMonoSoundPositionedOrNotOfThe2DMode)
{
    struct Case {
        u32 m_ulChannels;
        u32 m_ulMode;
        u32 m_ulPositioned;
        u32 m_ulKind;
    };
    // With mode 7 the positioned argument decides for a mono sound; with mode 3 mono is 3D even
    // when that argument is 0. Two channels give a flat slot even when it is 1.
    for (const Case c : {Case{1, 7, 1, RD_C_ulSlotPositioned}, Case{1, 7, 0, RD_C_ulSlotFlat},
                         Case{1, 3, 0, RD_C_ulSlotPositioned}, Case{2, 3, 1, RD_C_ulSlotFlat}}) {
        Sample(4000, 0, 4000);
        // Has to follow Sample, which sets the channel word back to 1.
        Word(SND_C_ulSampleChannelsOffset) = c.m_ulChannels;
        Word(SND_C_ulSampleModeOffset) = c.m_ulMode;
        RD_st_VoiceSlot* pSlot = RD_fn_pMakeSlot(&m_stRes, 0, c.m_ulPositioned);
        ASSERT_NE(pSlot, nullptr);
        EXPECT_EQ(RD_fn_ulGetSlotKind(pSlot), c.m_ulKind) << c.m_ulChannels << " " << c.m_ulMode;
        RD_fn_vDestroySlot(&pSlot);
    }
}

TEST_F(RD_SlotMaking, TheAttackBufferRunsAFifthOfASecondIntoTheLoopData)
{
    struct Case {
        u32 m_ulTotal;
        u32 m_ulAttack;
        u32 m_ulAttackBytes;  // 0: no attack buffer
    };
    // A fifth of 88200 bytes is 17640. The first sound has room for it after its 1000 attack
    // bytes; the second ends at 3000, so the copy stops there. Without an attack there is no
    // attack buffer.
    for (const Case c : {Case{60000, 1000, 1000 + 17640}, Case{3000, 1000, 3000}, Case{6000, 0, 0}}) {
        Sample(c.m_ulTotal, 1, c.m_ulAttack);
        RD_st_VoiceSlot* pSlot = RD_fn_pMakeSlot(&m_stRes, 0, 1);
        ASSERT_NE(pSlot, nullptr);
        // The size is that of the sound, not the sum of the buffers, which overlap: in the first
        // case they hold 18640 and 59000 bytes for a sound of 60000.
        EXPECT_EQ(pSlot->m_ulSize, c.m_ulTotal);
        if (c.m_ulAttackBytes) {
            ASSERT_NE(pSlot->m_pAttack, nullptr);
            EXPECT_EQ(Content(pSlot->m_pAttack), m_Data.substr(0, c.m_ulAttackBytes)) << c.m_ulTotal;
        } else {
            EXPECT_EQ(pSlot->m_pAttack, nullptr);
        }
        ASSERT_NE(pSlot->m_pLoop, nullptr);
        EXPECT_EQ(Content(pSlot->m_pLoop), m_Data.substr(c.m_ulAttack)) << c.m_ulTotal;
        RD_fn_vDestroySlot(&pSlot);
    }
}

TEST_F(RD_SlotMaking, DataShorterThanTheSoundMakesNoSlot)
{
    snd_fake::SoundErrors errors;
    // One byte fewer than the size word promises is enough to refuse the slot.
    Sample(60000, 1, 1000, 59999);
    EXPECT_EQ(RD_fn_pMakeSlot(&m_stRes, 0, 1), nullptr);
    const std::vector<snd_fake::SoundError> reports = errors.Numbered(8);
    ASSERT_EQ(reports.size(), 1u);
    char szExpected[96];
    std::snprintf(szExpected, sizeof szExpected, "An error occured while creating DSBufferEx for sample 0x%08X.",
                  m_stRes.m_ulEditorId);
    EXPECT_EQ(reports[0].m_Text, szExpected);
}

}  // namespace
