#pragma once
// Fixture of the broad-phase tests: a fresh game-object store and the
// engine's broad phase (made by the collision module's init, destroyed by
// its close), objects with world boxes, and the checks every test shares:
// the three end-point lists hold each live entry once, in order, and the
// pair bits agree with a brute-force overlap of the live boxes. The notified
// objects are lights: the effects' light records stand in as plain records.
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_module.h"
#include "tests/engine/world/gao_fixture.h"
#include "tests/engine/world/higher_records.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kova_test {

class BroadPhaseTest : public GaoTest {
protected:
    // Objects whose overlap list accepts every other object of this kind: a
    // lit visual that is also a light.
    static constexpr u32 kNotified = GAO_C_ulVisual | GAO_C_ulLitByLights | GAO_C_ulLight | GAO_C_ulBounds;

    void SetUp() override
    {
        GaoTest::SetUp();
        COL_fn_vSetHigherCalls(nullptr);
        ENG_fn_vInitCollisionRecords();
        bp = COL_fn_pstGetBroadPhase();
        ASSERT_NE(bp, nullptr);
    }
    void TearDown() override
    {
        ENG_fn_vCloseCollisionRecords();
        GaoTest::TearDown();
    }

    static GEO_st_Box Cube(f32 x, f32 y, f32 z, f32 fSize = 1.0f) { return {{x, y, z}, {x + fSize, y + fSize, z + fSize}}; }

    // A placed object with bounds and the given world box.
    GAO_st_GameObject* Object(const GEO_st_Box& stBox, u32 ulFlags = GAO_C_ulBounds)
    {
        GAO_st_GameObject* p = New(ulFlags | GAO_C_ulBounds);
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        GAO_fn_vSetStateFlags(p, 0);
        p->m_pstBounds->m_stWorldBox = stBox;
        return p;
    }
    GAO_st_GameObject* Added(const GEO_st_Box& stBox, u32 ulFlags = GAO_C_ulBounds)
    {
        GAO_st_GameObject* p = Object(stBox, ulFlags);
        COL_fn_vAddToBroadPhase(bp, p);
        return p;
    }
    static s32 Index(const GAO_st_GameObject* p) { return p->m_pstBounds->m_lBroadPhaseIndex; }
    void Move(GAO_st_GameObject* p, const GEO_st_Box& stBox)
    {
        p->m_pstBounds->m_stWorldBox = stBox;
        COL_fn_vUpdateBroadPhaseEntry(Index(p), p);
    }
    u32 Bits(const GAO_st_GameObject* a, const GAO_st_GameObject* b) const
    {
        return COL_fn_ulGetPairBits(bp, u32(Index(a)), u32(Index(b)));
    }
    static bool Overlap(const GEO_st_Box& a, const GEO_st_Box& b, u32 ulAxis)
    {
        const f32* pa = &a.m_stMin.x;
        const f32* pb = &b.m_stMin.x;
        return pa[ulAxis] <= pb[ulAxis + 3] && pb[ulAxis] <= pa[ulAxis + 3];
    }
    static u32 BruteBits(const GEO_st_Box& a, const GEO_st_Box& b)
    {
        return (Overlap(a, b, 0) ? 1u : 0u) | (Overlap(a, b, 1) ? 2u : 0u) | (Overlap(a, b, 2) ? 4u : 0u);
    }
    static std::set<GAO_st_GameObject*> OverlapList(const GAO_st_GameObject* p)
    {
        const GAO_st_ExtendedBlock* pExt = p->m_pstExtended;
        std::set<GAO_st_GameObject*> s;
        for (u32 i = 0; pExt && i < pExt->m_uwOverlapCount; ++i)
            s.insert(pExt->m_ppOverlap[i]);
        return s;
    }

    // Every list holds the two end points of every live entry once, the
    // minimum first, and nothing of an unused entry; with bSorted the live
    // values also ascend.
    void ExpectListsSound(bool bSorted) const
    {
        ASSERT_LE(bp->m_ulEndpointCount, COL_C_ulSapEndpoints);
        ASSERT_EQ(bp->m_ulEndpointCount % 2, 0u);
        for (u32 ulAxis = 0; ulAxis < 3; ++ulAxis) {
            const COL_st_SapEndpoint* pList = bp->m_aastEndpoints[ulAxis];
            std::vector<s32> aSeen(2 * COL_C_ulBroadPhaseEntries, -1);
            f32 fLast = -GEO_C_fHuge;
            for (u32 i = 0; i < bp->m_ulEndpointCount; ++i) {
                const u16 uwCode = pList[i].m_uwCode;
                if (uwCode == COL_C_uwDeadEndpoint)
                    continue;
                ASSERT_LT(uwCode >> 1, bp->m_ulHighWater) << "axis " << ulAxis << " position " << i;
                ASSERT_TRUE(bp->m_astEntries[uwCode >> 1].m_ucUsed) << "axis " << ulAxis << " position " << i;
                ASSERT_EQ(aSeen[uwCode], -1) << "code " << uwCode << " twice on axis " << ulAxis;
                aSeen[uwCode] = s32(i);
                if (bSorted) {
                    EXPECT_GE(pList[i].m_fValue, fLast) << "axis " << ulAxis << " position " << i;
                    fLast = pList[i].m_fValue;
                }
            }
            for (u32 e = 0; e < bp->m_ulHighWater; ++e) {
                if (!bp->m_astEntries[e].m_ucUsed)
                    continue;
                ASSERT_NE(aSeen[e * 2], -1) << "entry " << e << " has no minimum on axis " << ulAxis;
                ASSERT_NE(aSeen[e * 2 + 1], -1) << "entry " << e << " has no maximum on axis " << ulAxis;
                EXPECT_LT(aSeen[e * 2], aSeen[e * 2 + 1]);
            }
        }
    }

    // Axes on which a minimum of one box equals the maximum of the other: the
    // lists' order (that is, history) decides those, not the values.
    static u32 TiedAxes(const GEO_st_Box& a, const GEO_st_Box& b)
    {
        const f32* pa = &a.m_stMin.x;
        const f32* pb = &b.m_stMin.x;
        u32 ulTied = 0;
        for (u32 ulAxis = 0; ulAxis < 3; ++ulAxis)
            if (pa[ulAxis] == pb[ulAxis + 3] || pb[ulAxis] == pa[ulAxis + 3])
                ulTied |= 1u << ulAxis;
        return ulTied;
    }

    // Pair bits of the live objects against their boxes, each object's entry
    // pointing back at it, and (bLists) the overlap lists against the pairs.
    void ExpectPairsMatch(const std::vector<GAO_st_GameObject*>& apLive, bool bLists) const
    {
        for (GAO_st_GameObject* a : apLive) {
            const s32 la = Index(a);
            ASSERT_GE(la, 0);
            ASSERT_EQ(GAO_fn_pstGetStoreObject(bp->m_astEntries[la].m_uwObject), a);
            std::set<GAO_st_GameObject*> expected;
            for (GAO_st_GameObject* b : apLive) {
                if (a == b)
                    continue;
                const GEO_st_Box& ba = a->m_pstBounds->m_stWorldBox;
                const GEO_st_Box& bb = b->m_pstBounds->m_stWorldBox;
                const u32 ulFree = ~TiedAxes(ba, bb) & COL_C_ulPairOverlaps;
                ASSERT_EQ(Bits(a, b) & ulFree, BruteBits(ba, bb) & ulFree) << "entries " << la << " and " << Index(b);
                if (Bits(a, b) == COL_C_ulPairOverlaps)
                    expected.insert(b);
            }
            if (bLists) {
                EXPECT_EQ(OverlapList(a), expected) << "overlap list of entry " << la;
            }
        }
    }

    COL_st_BroadPhase* bp = nullptr;
    HigherRecords m_stHigherRecords;
};

}  // namespace kova_test
