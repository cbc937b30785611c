#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 kMB = 1024 * 1024;

class RD_VoiceSlots : public ::testing::Test {
protected:
    void TearDown() override { RD_fn_vDestroyVoiceCache(&m_pCache); }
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
    RD_st_VoiceCache* m_pCache = RD_fn_pCreateVoiceCache(2 * kMB);
    _tdstBlockResourceMem m_stRes = {};
};

TEST_F(RD_VoiceSlots, ASlotUpToHalfTheCacheIsCachedALargerOneDestroyed)
{
    ASSERT_NE(m_pCache, nullptr);
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB), 7);
    EXPECT_EQ(m_pCache->m_ulUsed, kMB);
    EXPECT_EQ(Ages(), std::vector<u32>{7});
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
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB / 4), 4);
    EXPECT_EQ(Ages(), (std::vector<u32>{4, 3, 2}));
    EXPECT_EQ(m_pCache->m_ulUsed, kMB + kMB / 4);
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB), 5);
    EXPECT_EQ(Ages(), (std::vector<u32>{5, 4, 3}));
    EXPECT_EQ(m_pCache->m_ulUsed, kMB + 3 * kMB / 4);
    // A quarter free: the two oldest go for another megabyte.
    RD_fn_vReleaseSlot(m_pCache, Slot(kMB), 6);
    EXPECT_EQ(Ages(), (std::vector<u32>{6, 5}));
    EXPECT_EQ(m_pCache->m_ulUsed, 2 * kMB);
}

TEST_F(RD_VoiceSlots, ASlotGoesBeforeTheFirstCachedSlotNotOlderThanItself)
{
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 5);
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 9);
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 6);
    RD_fn_vReleaseSlot(m_pCache, Slot(1000), 6);
    EXPECT_EQ(Ages(), (std::vector<u32>{9, 6, 6, 5}));
}

TEST_F(RD_VoiceSlots, APreallocatedSlotIsOnlyMarkedFree)
{
    RD_st_VoiceSlot* pSlot = Slot(1000, nullptr, 1);
    RD_fn_vReleaseSlot(m_pCache, pSlot, 3);
    EXPECT_EQ(pSlot->m_ulInUse, 0u);
    EXPECT_TRUE(Ages().empty());
    RD_fn_vDestroySlot(&pSlot);
    EXPECT_EQ(pSlot, nullptr);
}

TEST_F(RD_VoiceSlots, ADisabledCacheKeepsNothing)
{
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
    EXPECT_EQ(RD_fn_pTakeCachedSlot(m_pCache, &m_stRes, RD_C_ulSlotPositioned), nullptr);
    RD_st_VoiceSlot* pSlot = RD_fn_pTakeCachedSlot(m_pCache, &m_stRes, RD_C_ulSlotFlat);
    ASSERT_NE(pSlot, nullptr);
    EXPECT_EQ(pSlot->m_ulInUse, 1u);
    EXPECT_EQ(pSlot->m_ulSize, 1000u);
    EXPECT_EQ(m_pCache->m_ulUsed, 5000u);
    EXPECT_EQ(RD_fn_pTakeCachedSlot(m_pCache, &m_stRes, RD_C_ulSlotFlat), nullptr);
    RD_fn_vDestroySlot(&pSlot);
    RD_fn_vPurgeResourceSlots(m_pCache, &stOther);
    EXPECT_TRUE(Ages().empty());
    EXPECT_EQ(m_pCache->m_ulUsed, 0u);
}

}  // namespace
