// The particle vertex rings on the headless device, and the draw-key sorts.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "platform/d3d9/d3d9_objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Checks the dynamic vertex rings that particles are written into, the draw entries kept with
// them, and the helpers that sort and trim lists of visuals. The ring tests work on one global
// record: a test creates the buffers at the size it needs, sets or reads the record's fields, and
// TearDown releases the buffers while the device still exists. The sort tests build a list of
// pointers into one vector of visuals, so a pointer's offset tells which input it was. Both sorts
// leave their count in a global scratch array, which must be freed between tests.
class REN_Rings : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so the
        // release there also runs when no rings were created.
        ASSERT_TRUE(Create());
    }
    void TearDown() override
    {
        // The buffers go before the base fixture takes the device down. A test may have released
        // them itself already, which a second release allows.
        REN_fn_vReleaseDynamicRings();
        GDRV_Test::TearDown();
    }
    static REN_st_DynamicRings& Rings() { return REN_g_stDynamicRings; }
    static DWORD LockFlags(GDRV_st_Buffer* pst)
    {
        // Direct3D has no call that tells the flags of a lock, so they are read from the headless
        // device's own object behind the interface.
        return static_cast<D3D9::VertexBuffer*>(static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer))
            ->m_stStore.m_ulLockFlags;
    }
    static void Unlock(GDRV_st_Buffer* pst) { static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->Unlock(); }
    // The division drops the remainder. After a refused lock the cursor is -1 and the end 0, which
    // gives 1 / 144 = 0, so that state needs no case of its own.
    static s32 Room(s32 lEnd, s32 lCursor, s32 lVertexSize) { return (lEnd - lCursor) / lVertexSize; }
};

TEST_F(REN_Rings, QuadBuffersAreRoundedUpToEightBytes)
{
    // 20481 is one byte past 2560 * 8 and goes up to 2561 * 8 = 20488; 20480 is a multiple already
    // and stays.
    for (auto [ulAsked, ulSize] : {std::pair{20481u, 20488u}, std::pair{20480u, 20480u}}) {
        REN_fn_vCreateDynamicRings(ulAsked);
        EXPECT_EQ(Rings().m_ulQuadBufferSize, ulSize);
        EXPECT_EQ(Rings().m_ulPointBufferSize, 2048u);
        D3DVERTEXBUFFER_DESC st = {};
        // Asking the device shows that the rounded size is the one the buffer was created with,
        // not just the one noted in the record.
        static_cast<IDirect3DVertexBuffer9*>(Rings().m_apstQuadBuffers[2]->m_pBuffer)->GetDesc(&st);
        EXPECT_EQ(st.Size, ulSize);
    }
}

TEST_F(REN_Rings, TheEightBuffersAreDynamicWriteOnlyDefaultPoolAndTracked)
{
    // Taken first because the count may already include what the fixture's device setup created.
    const u32 ulTracked = GDRV_fn_ulTrackedCount();
    REN_fn_vCreateDynamicRings(20480);
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked + 8);
    for (u32 i = 0; i < 4; ++i) {
        for (GDRV_st_Buffer* pst : {Rings().m_apstPointBuffers[i], Rings().m_apstQuadBuffers[i]}) {
            ASSERT_NE(pst, nullptr);
            EXPECT_EQ(pst->m_uwRefCount, 1);
            EXPECT_EQ(pst->m_ucFlags, 3);
            D3DVERTEXBUFFER_DESC st = {};
            static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->GetDesc(&st);
            // D3DUSAGE_DYNAMIC (0x200) with D3DUSAGE_WRITEONLY (0x8). Direct3D 9 refuses dynamic
            // usage in the managed pool, hence the default pool, whose resources must be released
            // before a device reset.
            EXPECT_EQ(st.Usage, 0x208u);
            EXPECT_EQ(st.Pool, D3DPOOL_DEFAULT);
            EXPECT_EQ(st.FVF, 0u);
        }
    }
    const GDRV_st_TrackedResource& stLast = GDRV_fn_pstTrackedEntries()[GDRV_fn_ulTrackedCount() - 1];
    EXPECT_STREQ(stLast.m_szLabel, "GDRV_cl_Driver::hCreateVertexBuffer");
    // A quad buffer's size, not the 2048 of a point buffer: the last buffer created is a quad one.
    EXPECT_EQ(stLast.m_ulSize, 20480u);
    EXPECT_EQ(Rings().m_DrawEntries.m_ulCount, 0u);
    EXPECT_GE(Rings().m_DrawEntries.m_ulCapacity, 32u);
}

TEST_F(REN_Rings, ALockTakesTheWholeSetWithNoOverwrite)
{
    REN_fn_vCreateDynamicRings(20480);
    Rings().m_ulSetIndex = 1;
    // A start past zero shows that the cursor begins where the last frame's data ends and not at
    // the head of the buffer.
    Rings().m_lPointStart = 64;
    Rings().m_lQuadStart = 0;
    ASSERT_TRUE(REN_fn_bLockDynamicRings(&Rings()));
    // D3DLOCK_NOOVERWRITE (0x1000) with D3DLOCK_NOSYSLOCK (0x800). The first promises to leave
    // alone vertices that earlier draws may still read, so writing must begin at the start offset.
    EXPECT_EQ(LockFlags(Rings().m_apstQuadBuffers[1]), 0x1800u);
    EXPECT_EQ(LockFlags(Rings().m_apstPointBuffers[1]), 0x1800u);
    EXPECT_NE(Rings().m_pPointBase, nullptr);
    EXPECT_NE(Rings().m_pQuadBase, nullptr);
    EXPECT_EQ(Rings().m_lPointCursor, 64);
    EXPECT_EQ(Rings().m_lPointEnd, 2048);
    EXPECT_EQ(Rings().m_lQuadEnd, 20480);
    // What one frame holds: 142 quads of 144 bytes, 62 points after the start.
    EXPECT_EQ(Room(Rings().m_lQuadEnd, Rings().m_lQuadCursor, 144), 142);
    EXPECT_EQ(Room(Rings().m_lPointEnd, Rings().m_lPointCursor, 32), 62);
    Unlock(Rings().m_apstQuadBuffers[1]);
    Unlock(Rings().m_apstPointBuffers[1]);
}

TEST_F(REN_Rings, ARefusedLockLeavesNoRoom)
{
    REN_fn_vCreateDynamicRings(20480);
    struct Case {
        u32 ulPass;  // locks that work before the refusal
    };
    // With 0 the first lock is refused; with 1 the quad buffer is granted and the point buffer's
    // lock fails after it.
    for (Case c : {Case{0}, Case{1}}) {
        SCOPED_TRACE(c.ulPass);
        D3D9_fn_rstGetMachine().m_ulPassBufferLocks = c.ulPass;
        D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 1;
        EXPECT_FALSE(REN_fn_bLockDynamicRings(&Rings()));
        EXPECT_EQ(Rings().m_pPointBase, nullptr);
        EXPECT_EQ(Rings().m_pQuadBase, nullptr);
        EXPECT_EQ(Rings().m_lPointCursor, -1);
        EXPECT_EQ(Rings().m_lQuadCursor, -1);
        EXPECT_EQ(Rings().m_lPointEnd, 0);
        EXPECT_EQ(Rings().m_lQuadEnd, 0);
        EXPECT_EQ(Room(Rings().m_lQuadEnd, Rings().m_lQuadCursor, 144), 0);
        EXPECT_EQ(Room(Rings().m_lPointEnd, Rings().m_lPointCursor, 32), 0);
        // A quad buffer that was granted is given back: it locks again.
        void* p = nullptr;
        // The single refusal is used up by now, so a failure here would come from a buffer still
        // locked.
        ASSERT_TRUE(GDRV_fn_bLockBuffer(Rings().m_apstQuadBuffers[0], &p, 0, 0, 0));
        Unlock(Rings().m_apstQuadBuffers[0]);
    }
}

TEST_F(REN_Rings, ReleasingTwiceDropsNothingTheSecondTime)
{
    REN_fn_vCreateDynamicRings(20480);
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    REN_fn_vReleaseDynamicRings();
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive - 8);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(Rings().m_apstPointBuffers[i], nullptr);
        EXPECT_EQ(Rings().m_apstQuadBuffers[i], nullptr);
    }
    EXPECT_EQ(Rings().m_DrawEntries.m_pData, nullptr);
    EXPECT_EQ(Rings().m_DrawEntries.m_ulCapacity, 0u);
    REN_fn_vReleaseDynamicRings();  // the graphics close after an unrestored loss
    // The first release has to clear the pointers it drops, or this one would release the same
    // eight buffers again.
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive - 8);
    // Without buffers a lock answers false and leaves no room.
    EXPECT_FALSE(REN_fn_bLockDynamicRings(&Rings()));
    EXPECT_EQ(Rings().m_lQuadEnd, 0);
}

TEST_F(REN_Rings, RemovingAnOwnersEntriesFillsTheGapsFromTheEnd)
{
    REN_fn_vCreateDynamicRings(20480);
    int a = 0, b = 0, c = 0;
    auto Fill = [](std::vector<void*> apOwners) {
        Rings().m_DrawEntries.m_ulCount = 0;
        for (void* p : apOwners) {
            REN_st_RingDrawEntry st = {0, 0, 0, 0, p};
            ASSERT_NE(ENG_fn_pArrayPush(&Rings().m_DrawEntries, sizeof st, &st), nullptr);
        }
    };
    auto Owners = [] {
        std::vector<void*> ap;
        for (u32 i = 0; i < Rings().m_DrawEntries.m_ulCount; ++i)
            ap.push_back(ENG_fn_pArrayData<REN_st_RingDrawEntry>(&Rings().m_DrawEntries)[i].m_pOwner);
        return ap;
    };
    // Moving the last entry into each gap takes the list through {a, b, a, c} and {c, b, a} to {c,
    // b}. The survivors' order is not kept.
    Fill({&a, &b, &a, &c, &a});
    REN_fn_vRemoveRingEntriesOf(&a);
    EXPECT_EQ(Owners(), (std::vector<void*>{&c, &b}));
    REN_fn_vRemoveRingEntriesOf(&a);  // none left: nothing changes
    EXPECT_EQ(Owners(), (std::vector<void*>{&c, &b}));
    // The only entry is also the last one, so nothing is left to move into its gap.
    Fill({&b});
    REN_fn_vRemoveRingEntriesOf(&b);
    EXPECT_EQ(Rings().m_DrawEntries.m_ulCount, 0u);
}

// ---- the sorts ----

class REN_DrawKeySort : public ::testing::Test {
protected:
    void TearDown() override
    {
        ENG_fn_vArrayFree(&m_stList);
        ENG_fn_vArrayFree(&REN_g_stSortScratch);
    }
    void Fill(const std::vector<u32>& aulKeys)
    {
        ENG_fn_bArrayResize(&m_stList, sizeof(void*), 0);
        GAO_st_Visual stZero;
        std::memset(&stZero, 0, sizeof stZero);
        // Sized in one step before any address is taken: growing the vector later would move the
        // records and leave the list with stale pointers.
        m_astVisuals.assign(aulKeys.size(), stZero);
        for (u32 i = 0; i < aulKeys.size(); ++i)
            m_astVisuals[i].m_ulDrawKey = aulKeys[i];
        for (GAO_st_Visual& st : m_astVisuals)
            ASSERT_TRUE(ENG_fn_bArrayPushPointer(&m_stList, &st));
    }
    void FillFloats(const std::vector<f32>& afValues)
    {
        std::vector<u32> aul;
        for (f32 f : afValues) {
            // The descending sort reads the key word as a float, so the value's bits are copied
            // unchanged and not converted to an integer.
            u32 ul;
            std::memcpy(&ul, &f, 4);
            aul.push_back(ul);
        }
        Fill(aul);
    }
    // The input positions of the records in list order.
    std::vector<u32> Order() const
    {
        std::vector<u32> aul;
        for (u32 i = 0; i < m_stList.m_ulCount; ++i)
            aul.push_back(u32(static_cast<GAO_st_Visual* const*>(m_stList.m_pData)[i] - &m_astVisuals[0]));
        return aul;
    }
    std::vector<GAO_st_Visual> m_astVisuals;
    ENG_st_Array m_stList;
};

TEST_F(REN_DrawKeySort, AscendingByTheWholeKeyWithEqualKeysInInputOrder)
{
    // The three keys of 5 come first as inputs 1, 3, 5. Inputs 4 and 0 differ in the lowest byte
    // only, and 0xFF000000 comes last because keys compare as unsigned.
    Fill({0x01000002, 0x00000005, 0xFF000000, 0x00000005, 0x01000001, 0x00000005});
    REN_fn_vRadixSortDrawKeys(&m_stList);
    EXPECT_EQ(Order(), (std::vector<u32>{1, 3, 5, 4, 0, 2}));
    EXPECT_EQ(REN_g_stSortScratch.m_ulCount, 6u);
}

TEST_F(REN_DrawKeySort, DescendingByTheFloatWithNonPositivesAfter)
{
    // 1e-39 is positive but its reciprocal overflows: it sorts after the
    // values at most 0.
    FillFloats({0.0f, 2.0f, -1.0f, 8.0f, 1e-39f, 0.5f, -0.0f, 2.0f});
    // 8.0 leads, the two 2.0 keep their input order 1, 7, and 0.5 follows. The values 0.0, -1.0
    // and -0.0 count as equal and stay in the order 0, 2, 6.
    REN_fn_vRadixSortDescending(&m_stList);
    EXPECT_EQ(Order(), (std::vector<u32>{3, 1, 7, 5, 0, 2, 6, 4}));
}

TEST_F(REN_DrawKeySort, AnEmptyListSetsTheScratchCountToZero)
{
    Fill({3, 1, 2});
    REN_fn_vRadixSortDrawKeys(&m_stList);
    EXPECT_EQ(REN_g_stSortScratch.m_ulCount, 3u);
    m_stList.m_ulCount = 0;
    for (auto* pfn : {&REN_fn_vRadixSortDrawKeys, &REN_fn_vRadixSortDescending}) {
        // Set again for each sort; otherwise the zero left by the first would hide a second that
        // never touches the count.
        REN_g_stSortScratch.m_ulCount = 3;
        pfn(&m_stList);
        EXPECT_EQ(m_stList.m_ulCount, 0u);
        EXPECT_EQ(REN_g_stSortScratch.m_ulCount, 0u);
    }
}

TEST(REN_DropLeadingEntries, DropsTheHeadOfBothArrays)
{
    int aiObjects[4] = {};
    struct Case {
        u32 n;
        std::vector<u32> aulLeft;  // indices of the objects left
    };
    for (const Case& c : {Case{0, {0, 1, 2, 3}}, Case{1, {1, 2, 3}}, Case{3, {3}}, Case{4, {}}}) {
        SCOPED_TRACE(c.n);
        REN_st_ViewSlot st = {};
        for (u32 i = 0; i < 4; ++i) {
            ASSERT_TRUE(ENG_fn_bArrayPushPointer(&st.m_Visuals, &aiObjects[i]));
            const s32 lHandle = s32(10 + i);
            ASSERT_NE(ENG_fn_pArrayPush(&st.m_Handles, 4, &lHandle), nullptr);
        }
        // Kept to show that the remaining entries move down inside the same block, without a new
        // allocation.
        const void* pStorage = st.m_Visuals.m_pData;
        REN_fn_vDropLeadingEntries(&st, c.n);
        ASSERT_EQ(st.m_Visuals.m_ulCount, c.aulLeft.size());
        ASSERT_EQ(st.m_Handles.m_ulCount, c.aulLeft.size());
        for (u32 i = 0; i < c.aulLeft.size(); ++i) {
            // Object i carries handle 10 + i, so after dropping one entry position 0 must hold
            // object 1 and handle 11. The two arrays have to move together.
            EXPECT_EQ(static_cast<void**>(st.m_Visuals.m_pData)[i], &aiObjects[c.aulLeft[i]]);
            EXPECT_EQ(static_cast<s32*>(st.m_Handles.m_pData)[i], s32(10 + c.aulLeft[i]));
        }
        EXPECT_EQ(st.m_Visuals.m_pData, pStorage);
        ENG_fn_vArrayFree(&st.m_Visuals);
        ENG_fn_vArrayFree(&st.m_Handles);
    }
}

TEST(REN_SortItem, TheKeyIsTheThirdWord)
{
    const REN_st_SortItem st = {{7, 8}, 0xABCD0123u};
    // Three words of four bytes without padding, which puts the key at byte offset 8.
    EXPECT_EQ(sizeof st, 12u);
    EXPECT_EQ(REN_fn_ulGetSortItemKey(&st), 0xABCD0123u);
}

}  // namespace
