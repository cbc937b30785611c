// The sweep-and-prune broad phase: insertion ties, the incremental sort with
// dead end points, the 4,096-entry limit, purges and compactions, overlap
// notifications, and a long random run against a brute-force overlap test.
#include "tests/engine/world/col_broad_phase_fixture.h"

#include <random>

namespace kova_test {
namespace {

constexpr u32 kX = 1, kY = 2, kZ = 4, kAll = 7;

TEST_F(BroadPhaseTest, NewRecordIsEmpty)
{
    EXPECT_FALSE(COL_fn_bBroadPhaseHasEntries(bp));
    EXPECT_FALSE(COL_fn_bIsBroadPhaseDirty(bp));
    EXPECT_EQ(bp->m_fGrowth, 2.0f);
    EXPECT_EQ(bp->m_ulPurgesSinceCompaction, 3u);
    EXPECT_EQ(bp->m_pucPairs, nullptr);
    EXPECT_EQ(bp->m_pucScratch, nullptr);
}

TEST_F(BroadPhaseTest, RegistrationNeedsBoundsPlacementAndNoIndex)
{
    GAO_st_GameObject* pHeld = Object(Cube(0, 0, 0));
    GAO_fn_vSetStateFlags(pHeld, GAO_C_uwStateNoBroadPhase);
    COL_fn_vAddToBroadPhase(bp, pHeld);
    EXPECT_EQ(Index(pHeld), -1);

    GAO_st_GameObject* p = Added(Cube(0, 0, 0));
    EXPECT_EQ(Index(p), 0);
    COL_fn_vAddToBroadPhase(bp, p);  // already registered: nothing
    EXPECT_EQ(bp->m_ulEndpointCount, 2u);
    EXPECT_EQ(bp->m_ulHighWater, 1u);
    EXPECT_EQ(bp->m_ulNextFree, 1u);
    EXPECT_EQ(bp->m_ulScratchCapacity, 256u);
    EXPECT_EQ(bp->m_ulPairBytes, 16384u);  // first power of two above 256 x 255 x 3 / 16

    EXPECT_FALSE(COL_fn_bRemoveFromBroadPhase(bp, pHeld));
    EXPECT_TRUE(COL_fn_bRemoveFromBroadPhase(bp, p));
    EXPECT_EQ(Index(p), -1);
    EXPECT_FALSE(COL_fn_bRemoveFromBroadPhase(bp, p));
    EXPECT_FALSE(COL_fn_bBroadPhaseHasEntries(bp));
    EXPECT_EQ(bp->m_ulRemovalsSincePurge, 1u);
}

// End points of equal value keep the older one first.
TEST_F(BroadPhaseTest, InsertionTiesKeepTheOlderEndPointFirst)
{
    struct Case {
        const char* name;
        f32 fMin, fMax;  // the new box on X (Y and Z overlap)
        u32 ulBits;
    };
    const Case cases[] = {
        {"new minimum on the existing maximum", 1.0f, 2.0f, kY | kZ},
        {"new maximum on the existing minimum", -1.0f, 0.0f, kAll},
        {"both inside", 0.25f, 0.75f, kAll},
        {"apart", 1.5f, 2.0f, kY | kZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAO_st_GameObject* a = Added(Cube(0, 0, 0));
        GAO_st_GameObject* b = Added({{c.fMin, 0, 0}, {c.fMax, 1, 1}});
        EXPECT_EQ(Bits(a, b), c.ulBits);
        ExpectListsSound(true);
        COL_fn_bRemoveFromBroadPhase(bp, a);
        COL_fn_bRemoveFromBroadPhase(bp, b);
    }
}

TEST_F(BroadPhaseTest, SortNeverExchangesEqualValues)
{
    GAO_st_GameObject* a = Added(Cube(0, 0, 0));
    GAO_st_GameObject* b = Added(Cube(2, 0, 0));
    GAO_st_GameObject* c = Added(Cube(-2, 0, 0));
    ASSERT_EQ(Bits(a, b), kY | kZ);
    ASSERT_EQ(Bits(a, c), kY | kZ);
    // b's minimum comes down onto a's maximum, c's maximum up onto a's minimum.
    Move(b, {{1, 0, 0}, {3, 1, 1}});
    Move(c, {{-2, 0, 0}, {0, 1, 1}});
    EXPECT_TRUE(COL_fn_bIsBroadPhaseDirty(bp));
    COL_fn_vUpdateBroadPhase(bp);
    EXPECT_FALSE(COL_fn_bIsBroadPhaseDirty(bp));
    EXPECT_EQ(Bits(a, b), kY | kZ);
    EXPECT_EQ(Bits(a, c), kY | kZ);
    const COL_st_SapEndpoint* x = bp->m_aastEndpoints[0];
    const u16 uwA = u16(Index(a) * 2), uwB = u16(Index(b) * 2), uwC = u16(Index(c) * 2);
    const u16 order[] = {uwC, u16(uwC + 1), uwA, u16(uwA + 1), uwB, u16(uwB + 1)};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(x[i].m_uwCode, order[i]) << i;
}

TEST_F(BroadPhaseTest, EndPointMovingBelowADeadOneLeavesItInPlace)
{
    GAO_st_GameObject* a = Added(Cube(0, 0, 0));
    GAO_st_GameObject* b = Added(Cube(2, 0, 0));
    GAO_st_GameObject* c = Added(Cube(4, 0, 0));
    COL_fn_bRemoveFromBroadPhase(bp, b);
    const COL_st_SapEndpoint* x = bp->m_aastEndpoints[0];
    ASSERT_EQ(x[2].m_uwCode, COL_C_uwDeadEndpoint);
    ASSERT_EQ(x[3].m_uwCode, COL_C_uwDeadEndpoint);

    Move(c, Cube(-4, 0, 0));  // c passes a and b's dead end points
    COL_fn_vUpdateBroadPhase(bp);
    EXPECT_EQ(x[2].m_uwCode, COL_C_uwDeadEndpoint);
    EXPECT_EQ(x[3].m_uwCode, COL_C_uwDeadEndpoint);
    EXPECT_EQ(x[0].m_uwCode, Index(c) * 2);
    EXPECT_EQ(x[1].m_uwCode, Index(c) * 2 + 1);
    EXPECT_EQ(x[4].m_uwCode, Index(a) * 2);
    EXPECT_EQ(x[5].m_uwCode, Index(a) * 2 + 1);
    ExpectListsSound(true);

    Move(c, {{0.5f, 0, 0}, {4, 1, 1}});  // back over the dead ones into a
    COL_fn_vUpdateBroadPhase(bp);
    EXPECT_EQ(Bits(a, c), kAll);
    EXPECT_EQ(x[2].m_uwCode, COL_C_uwDeadEndpoint);
    ExpectListsSound(true);
}

// Pair (1, 2) starts at bit 6: its three bits straddle the first two bytes.
TEST_F(BroadPhaseTest, PairBitsStraddlingAByteStayRight)
{
    GAO_st_GameObject* o[3] = {Added(Cube(10, 10, 10)), Added(Cube(0, 0, 0)), Added(Cube(0, 0, 0))};
    ASSERT_EQ(Index(o[1]), 1);
    ASSERT_EQ(Index(o[2]), 2);
    const std::vector<GAO_st_GameObject*> live(o, o + 3);
    for (u32 ulPattern = 0; ulPattern < 8; ++ulPattern) {
        SCOPED_TRACE(ulPattern);
        // Entry 2 overlaps entry 1 on exactly the axes of the pattern, and
        // entry 0 on the others.
        GEO_st_Box box;
        f32* af = &box.m_stMin.x;
        for (u32 ulAxis = 0; ulAxis < 3; ++ulAxis) {
            const bool bOn = ulPattern & (1u << ulAxis);
            af[ulAxis] = bOn ? 0.5f : 10.5f;
            af[ulAxis + 3] = af[ulAxis] + 1.0f;
        }
        Move(o[2], box);
        COL_fn_vUpdateBroadPhase(bp);
        EXPECT_EQ(Bits(o[1], o[2]), ulPattern);
        EXPECT_EQ(Bits(o[0], o[2]), ~ulPattern & kAll);
        ExpectPairsMatch(live, false);
    }
}

TEST_F(BroadPhaseTest, FullTableIgnoresTheNextObjectAndPurgesBeforeOverflowing)
{
    std::vector<GAO_st_GameObject*> apObjects;
    for (u32 i = 0; i < COL_C_ulBroadPhaseEntries; ++i) {
        apObjects.push_back(Added(Cube(f32(i) * 2.0f, 0, 0)));
        ASSERT_EQ(Index(apObjects.back()), s32(i));
    }
    EXPECT_EQ(bp->m_ulEndpointCount, COL_C_ulSapEndpoints);

    // The store is full too: the 4,097th object is one of the test's own.
    COL_st_ObjectBounds stBounds{};
    stBounds.m_lBroadPhaseIndex = -1;
    GAO_st_GameObject stExtra{};
    stExtra.m_ulIdentityFlags = GAO_C_ulBounds;
    stExtra.m_pstBounds = &stBounds;
    COL_fn_vAddToBroadPhase(bp, &stExtra);
    EXPECT_EQ(stBounds.m_lBroadPhaseIndex, -1);
    EXPECT_EQ(bp->m_ulHighWater, COL_C_ulBroadPhaseEntries);

    // Removals leave dead end points; registering again up to 4,096 live
    // entries purges them rather than writing past the lists.
    for (u32 i = 0; i < 100; ++i)
        ASSERT_TRUE(COL_fn_bRemoveFromBroadPhase(bp, apObjects[i * 7]));
    for (u32 i = 0; i < 100; ++i) {
        COL_fn_vAddToBroadPhase(bp, apObjects[i * 7]);
        ASSERT_LE(bp->m_ulEndpointCount, COL_C_ulSapEndpoints);
    }
    ExpectListsSound(true);
    EXPECT_EQ(bp->m_ulEndpointCount, COL_C_ulSapEndpoints);
    COL_fn_vAddToBroadPhase(bp, &stExtra);
    EXPECT_EQ(stBounds.m_lBroadPhaseIndex, -1);
    for (u32 i = 0; i < 100; ++i)
        EXPECT_NE(Index(apObjects[i * 7]), -1);
}

TEST_F(BroadPhaseTest, RemovalTakesTheObjectOutOfItsNotifiedPartnersList)
{
    GAO_st_GameObject* pNotified = Added(Cube(0, 0, 0), kNotified);
    GAO_st_GameObject* pPlain = Added(Cube(0.5f, 0.5f, 0.5f), GAO_C_ulLight);
    GAO_st_GameObject* pOther = Added(Cube(0.2f, 0.2f, 0.2f), kNotified);
    EXPECT_EQ(OverlapList(pNotified), (std::set<GAO_st_GameObject*>{pPlain, pOther}));
    EXPECT_EQ(OverlapList(pOther), (std::set<GAO_st_GameObject*>{pPlain, pNotified}));

    EXPECT_TRUE(COL_fn_bRemoveFromBroadPhase(bp, pPlain));
    EXPECT_EQ(OverlapList(pNotified), (std::set<GAO_st_GameObject*>{pOther}));
    EXPECT_TRUE(COL_fn_bRemoveFromBroadPhase(bp, pNotified));
    EXPECT_TRUE(OverlapList(pNotified).empty());  // its own list is cleared
    EXPECT_TRUE(OverlapList(pOther).empty());
    EXPECT_EQ(Bits(pOther, pNotified), 0u);
}

TEST_F(BroadPhaseTest, BeginAndEndOfAnOverlapReachTheOverlapLists)
{
    GAO_st_GameObject* a = Added(Cube(0, 0, 0), kNotified);
    GAO_st_GameObject* b = Added(Cube(5, 0, 0), kNotified);
    EXPECT_TRUE(OverlapList(a).empty());
    Move(b, Cube(0.5f, 0, 0));
    COL_fn_vUpdateBroadPhase(bp);
    EXPECT_EQ(OverlapList(a), (std::set<GAO_st_GameObject*>{b}));
    EXPECT_EQ(OverlapList(b), (std::set<GAO_st_GameObject*>{a}));
    Move(b, Cube(0.5f, 0, 3));  // still overlapping on X and Y
    COL_fn_vUpdateBroadPhase(bp);
    EXPECT_EQ(Bits(a, b), kX | kY);
    EXPECT_TRUE(OverlapList(a).empty());
    EXPECT_TRUE(OverlapList(b).empty());
}

// Cycles of 50 new objects and 50 removals (which purge at the next update):
// the purge counter starts at 3, so the entry table is compacted with the
// second purge and then with every fifth.
TEST_F(BroadPhaseTest, CompactionComesWithTheSecondPurgeThenEveryFifth)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> pos(0.0f, 20.0f), size(0.5f, 4.0f);
    auto randomBox = [&] {
        const f32 x = pos(rng), y = pos(rng), z = pos(rng);
        return GEO_st_Box{{x, y, z}, {x + size(rng), y + size(rng), z + size(rng)}};
    };
    std::vector<GAO_st_GameObject*> live;
    for (u32 i = 0; i < 20; ++i)
        live.push_back(Added(randomBox(), kNotified));
    const bool expected[] = {false, true, false, false, false, false, true, false};
    for (u32 ulPurge = 0; ulPurge < 8; ++ulPurge) {
        SCOPED_TRACE(ulPurge + 1);
        std::vector<GAO_st_GameObject*> fresh;
        for (u32 i = 0; i < 50; ++i)
            fresh.push_back(Added(randomBox(), kNotified));
        // The old ones and the first 30 new ones leave: holes below the rest.
        std::vector<GAO_st_GameObject*> leaving(live);
        leaving.insert(leaving.end(), fresh.begin(), fresh.begin() + 30);
        for (GAO_st_GameObject* p : leaving) {
            ASSERT_TRUE(COL_fn_bRemoveFromBroadPhase(bp, p));
            GAO_fn_lRelease(p, 0);
        }
        live.assign(fresh.begin() + 30, fresh.end());
        for (GAO_st_GameObject* p : live)  // moved a little, so the sort runs too
            Move(p, {p->m_pstBounds->m_stWorldBox.m_stMin, {p->m_pstBounds->m_stWorldBox.m_stMax.x + 0.1f,
                                                              p->m_pstBounds->m_stWorldBox.m_stMax.y,
                                                              p->m_pstBounds->m_stWorldBox.m_stMax.z}});
        COL_fn_vUpdateBroadPhase(bp);
        EXPECT_EQ(bp->m_ulEndpointCount, 2 * live.size());
        EXPECT_EQ(bp->m_ulHighWater == live.size(), expected[ulPurge]);
        if (expected[ulPurge]) {
            EXPECT_EQ(bp->m_ulNextFree, live.size());
            EXPECT_EQ(bp->m_ulScratchCapacity, 32u);  // smallest power of two not below 20
            EXPECT_EQ(bp->m_ulPurgesSinceCompaction, 0u);
        }
        ExpectListsSound(true);
        ExpectPairsMatch(live, true);
    }
}

TEST_F(BroadPhaseTest, CompactingAnEmptyTableFreesItsArrays)
{
    std::vector<GAO_st_GameObject*> objects;
    for (u32 ulPurge = 0; ulPurge < 2; ++ulPurge) {
        for (u32 i = 0; i < 50; ++i)
            objects.push_back(Added(Cube(f32(i), 0, 0)));
        for (GAO_st_GameObject* p : objects)
            COL_fn_bRemoveFromBroadPhase(bp, p);
        objects.clear();
        COL_fn_vUpdateBroadPhase(bp);
    }
    EXPECT_EQ(bp->m_ulHighWater, 0u);
    EXPECT_EQ(bp->m_ulNextFree, 0u);
    EXPECT_EQ(bp->m_pucPairs, nullptr);
    EXPECT_EQ(bp->m_pucScratch, nullptr);
    EXPECT_EQ(bp->m_ulPurgesSinceCompaction, 5u);  // left as it was
    GAO_st_GameObject* p = Added(Cube(0, 0, 0));
    EXPECT_EQ(Index(p), 0);
    EXPECT_EQ(bp->m_ulScratchCapacity, 256u);
}

// Random boxes register, move and leave over many frames; after every update
// the pair bits equal a brute-force overlap of the live boxes, and every
// object's overlap list holds exactly its overlapping partners.
TEST_F(BroadPhaseTest, RandomRunAgreesWithBruteForce)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<f32> pos(0.0f, 40.0f), size(0.5f, 6.0f), step(-0.6f, 0.6f);
    std::uniform_int_distribution<u32> pick(0, 1u << 30);
    auto randomBox = [&] {
        const f32 x = pos(rng), y = pos(rng), z = pos(rng);
        return GEO_st_Box{{x, y, z}, {x + size(rng), y + size(rng), z + size(rng)}};
    };
    std::vector<GAO_st_GameObject*> live;
    u32 ulPurges = 0, ulCompactions = 0;
    for (u32 ulFrame = 0; ulFrame < 400; ++ulFrame) {
        const u32 ulAdds = live.size() < 60 ? 6 : pick(rng) % 4;
        for (u32 i = 0; i < ulAdds && live.size() < 150; ++i)
            live.push_back(Added(randomBox(), kNotified));
        const u32 ulLeaves = pick(rng) % (ulFrame % 50 == 49 ? 40 : 4);
        for (u32 i = 0; i < ulLeaves && !live.empty(); ++i) {
            const u32 k = pick(rng) % live.size();
            ASSERT_TRUE(COL_fn_bRemoveFromBroadPhase(bp, live[k]));
            GAO_fn_lRelease(live[k], 0);
            live.erase(live.begin() + k);
        }
        for (GAO_st_GameObject* p : live) {
            if (pick(rng) % 4)
                continue;
            GEO_st_Box b = p->m_pstBounds->m_stWorldBox;
            const f32 dx = step(rng), dy = step(rng), dz = step(rng);
            b.m_stMin = {b.m_stMin.x + dx, b.m_stMin.y + dy, b.m_stMin.z + dz};
            b.m_stMax = {b.m_stMax.x + dx, b.m_stMax.y + dy, b.m_stMax.z + dz};
            Move(p, b);
        }
        const u32 ulBefore = bp->m_ulRemovalsSincePurge;
        COL_fn_vUpdateBroadPhase(bp);
        if (bp->m_ulRemovalsSincePurge < ulBefore) {
            ++ulPurges;
            ulCompactions += bp->m_ulPurgesSinceCompaction == 0;
        }
        ExpectListsSound(true);
        ExpectPairsMatch(live, true);
        if (HasFailure())
            FAIL() << "frame " << ulFrame;
    }
    // The run went through purges and compactions.
    EXPECT_GE(ulPurges, 7u);
    EXPECT_GE(ulCompactions, 2u);
}

}  // namespace
}  // namespace kova_test
