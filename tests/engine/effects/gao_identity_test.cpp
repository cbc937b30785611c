// Identity flags, component blocks, the state-flag setter, the extended-block
// pool and the overlap list.
// The effects keep these tests: the component blocks are made and freed
// through the animation, physics, effects and renderer modules the fixture
// connects.
#include "engine/animation/ani_connect.h"
#include "engine/effects/env_connect.h"
#include "engine/effects/par_particles.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/world/gao_identity.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/phy_connect.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/world/col_zone.h"
#include "engine/world/seq_module.h"
#include "trov/core/trov_memory.h"
#include "tests/engine/world/gao_fixture.h"

#include <cstring>
#include <functional>

namespace kova_test {
namespace {

// An object's actor is made by the animation, its navigation block by the
// physics, its light by the effects and its camera by the renderer.
class Identity : public GaoTest {
protected:
    void SetUp() override
    {
        GaoTest::SetUp();
        ANI_fn_vConnect();
        PHY_fn_vConnect();
        ENV_fn_vConnect();
        REN_fn_vConnect();
    }
};

bool IsIdentity(const MTH_st_Matrix& m)
{
    MTH_st_Matrix id;
    MTH_fn_vSetIdentity(&id);
    return std::memcmp(&m, &id, sizeof(m)) == 0;
}

TEST_F(Identity, RequestsAreNormalised)
{
    struct Case {
        u32 request;
        u32 expected;
    };
    const Case cases[] = {
        {0x80, 0x83},              // dynamics implies a matrix placement
        {0x40, 0x143},             // a deflector also lives in the extended block
        {0x4, 0x5},                // a second placement implies a placement
        {0x4001, 0x4103},          // a light's users read a matrix: a position placement widens
        {0x8008, 0x88308},         // lit visual: bounds, overlap list, extended block
        {0x8000, 0x0},             // lit without a visual is dropped
        {0x40000, 0xC0300},        // navigation: overlap list, bounds, extended block
        {0x20, 0x0},               // a zone set needs bounds
        {0x220, 0x220},
        {0x200000, 0x0},           // so does a motion block
        {0x200200, 0x200300},
        {0x40000000, 0x60000200},  // oriented bounds imply local bounds and bounds
        {0x100, 0x0},              // the extended block alone is not needed
        {0x10000 | 0x400000 | 0x1000000, 0x10000 | 0x400000 | 0x1000000},  // bits without blocks
    };
    for (const Case& c : cases) {
        GAO_st_GameObject* o = New();
        GAO_fn_lChangeIdentityFlags(o, c.request);
        EXPECT_EQ(o->m_ulIdentityFlags, c.expected) << std::hex << c.request;
        GAO_fn_lRelease(o, 0);
    }
    EXPECT_EQ(GAO_fn_ulExtendedBlocksInUse(), 0u);
}

TEST_F(Identity, DynamicsOnAnEmptyObjectGetsAnIdentityMatrixAndNoExtendedBlock)
{
    GAO_st_GameObject* o = New(0x80);
    EXPECT_EQ(o->m_ulIdentityFlags, 0x83u);
    ASSERT_NE(GAO_fn_pstGetMatrix(o), nullptr);
    EXPECT_TRUE(IsIdentity(*GAO_fn_pstGetMatrix(o)));
    EXPECT_EQ(o->m_pstDynamics, nullptr);
    EXPECT_EQ(o->m_pstExtended, nullptr);
    EXPECT_EQ(GAO_fn_ulExtendedBlocksInUse(), 0u);
}

TEST_F(Identity, LitVisualGetsItsBlocksAndTheVisualFlag)
{
    GAO_st_GameObject* o = New(0x8008);
    ASSERT_EQ(o->m_ulIdentityFlags, 0x88308u);
    ASSERT_NE(o->m_pstVisual, nullptr);
    EXPECT_TRUE(o->m_pstVisual->m_ulFlags & GAO_C_ulVisualLitByDynamicLights);
    EXPECT_EQ(o->m_pstVisual->m_pstBox, &o->m_pstBounds->m_stWorldBox);
    EXPECT_EQ(o->m_pstVisual->m_pPlacement, o->m_pPlacement);
    ASSERT_NE(o->m_pstExtended, nullptr);
    EXPECT_EQ(o->m_pstExtended->m_uwOverlapCapacity, 8);
    EXPECT_FALSE(o->m_uwStateFlags & GAO_C_uwStateNoBroadPhase);  // a visual clears it

    // Dropping the visual drops the lit flag with it.
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags & ~GAO_C_ulVisual);
    EXPECT_FALSE(o->m_ulIdentityFlags & (GAO_C_ulVisual | GAO_C_ulLitByLights));
    EXPECT_EQ(o->m_pstVisual, nullptr);
}

TEST_F(Identity, ClearingEveryExtendedBitReturnsTheEntry)
{
    const u32 all = 0x1 | 0x2 | 0x8 | 0x200 | 0x10000 | 0x400000 | 0x1000000 | GAO_C_ulNeedsExtended;
    GAO_st_GameObject* o = New(all);
    ASSERT_NE(o->m_pstExtended, nullptr);
    EXPECT_EQ(GAO_fn_ulExtendedBlocksInUse(), 1u);
    EXPECT_NE(o->m_pstExtended->m_pstLight, nullptr);
    EXPECT_NE(o->m_pstExtended->m_pstEnvironment, nullptr);
    EXPECT_NE(o->m_pstExtended->m_pstCamera, nullptr);
    EXPECT_EQ(o->m_ucKind, GAO_C_ucKindDeflector);  // the deflector comes after the camera

    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags & ~GAO_C_ulNeedsExtended);
    EXPECT_EQ(o->m_pstExtended, nullptr);
    EXPECT_EQ(GAO_fn_ulExtendedBlocksInUse(), 0u);
    EXPECT_EQ(o->m_ulIdentityFlags & ~GAO_C_ulWithoutExtended, 0u);
    EXPECT_EQ(o->m_ulIdentityFlags, (all & ~GAO_C_ulNeedsExtended) | 0x200);
}

TEST_F(Identity, NewBoundsRecordsGetDistinctPlaceholderBoxes)
{
    for (f32 c : {50000.0f, 50000.5f, 50001.0f}) {
        GAO_st_GameObject* o = New(0x200);
        ASSERT_NE(o->m_pstBounds, nullptr);
        const GEO_st_Box& b = o->m_pstBounds->m_stWorldBox;
        EXPECT_EQ(b.m_stMin.x, c);
        EXPECT_EQ(b.m_stMin.z, c);
        EXPECT_EQ(b.m_stMax.y, c + 0.1f);
        EXPECT_EQ(o->m_pstBounds->m_lBroadPhaseIndex, -1);
    }
    EXPECT_EQ(GAO_fn_fGetNextPlaceholderCorner(), 50001.5f);
}

TEST_F(Identity, BoundsFormsKeepTheirBoxes)
{
    GAO_st_GameObject* o = New(0x201);
    *GAO_fn_pstGetPosition(o) = {10, 0, 0};
    const GEO_st_Box box{{9, -1, -1}, {11, 1, 1}};
    GAO_fn_vSetWorldBox(&box, o);
    // Box to local box: the local box is the world box minus the position.
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulLocalBounds);
    EXPECT_EQ(o->m_pstBounds->m_stLocalBox.m_stMin.x, -1.0f);
    EXPECT_EQ(o->m_pstBounds->m_stLocalBox.m_stMax.x, 1.0f);
    // To the oriented form and back to the plain box.
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulOrientedBounds);
    EXPECT_EQ(o->m_pstBounds->m_stOriented.m_stSize.x, 2.0f);
    GAO_fn_lChangeIdentityFlags(o, (o->m_ulIdentityFlags & ~GAO_C_ulBoundsBits) | GAO_C_ulBounds);
    EXPECT_EQ(o->m_ulIdentityFlags & GAO_C_ulBoundsBits, GAO_C_ulBounds);
    EXPECT_EQ(o->m_pstBounds->m_stWorldBox.m_stMax.x, 11.0f);
    GAO_fn_lChangeIdentityFlags(o, GAO_C_ulPlacement);
    EXPECT_EQ(o->m_pstBounds, nullptr);
}

TEST_F(Identity, PlacementFormsKeepThePosition)
{
    GAO_st_GameObject* o = New(0x3);
    MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o);
    const MTH_st_Vector3 axis{0, 0, 1};
    MTH_fn_vMatrixFromAxisAngle(m, &axis, 0.5f, true);
    m->m[3][0] = 1;
    m->m[3][1] = 2;
    m->m[3][2] = 3;
    // Matrix to position keeps the translation.
    GAO_fn_lChangeIdentityFlags(o, 0x1);
    ASSERT_EQ(GAO_fn_pstGetMatrix(o), nullptr);
    EXPECT_EQ(GAO_fn_pstGetPosition(o)->y, 2.0f);
    // Position to matrix gives an identity rotation at that position.
    GAO_fn_lChangeIdentityFlags(o, 0x3);
    MTH_st_Matrix expected;
    MTH_fn_vSetIdentity(&expected);
    expected.m[3][0] = 1;
    expected.m[3][1] = 2;
    expected.m[3][2] = 3;
    EXPECT_EQ(std::memcmp(GAO_fn_pstGetMatrix(o), &expected, sizeof(expected)), 0);
    // A new second placement starts at zero, not at a copy of the first.
    GAO_fn_lChangeIdentityFlags(o, 0x7);
    const auto* p = static_cast<GAO_st_MatrixPlacement*>(o->m_pPlacement);
    EXPECT_TRUE(IsIdentity(p->m_stSecond));
    EXPECT_EQ(p->m_stMatrix.m[3][2], 3.0f);
    GAO_fn_lChangeIdentityFlags(o, 0x5);
    EXPECT_EQ(GAO_fn_pstGetSecondPosition(o)->x, 0.0f);
    EXPECT_EQ(GAO_fn_pstGetPosition(o)->x, 1.0f);
}

TEST_F(Identity, PlacementBlocksFollowTheVisualAndTheEffectList)
{
    GAO_st_GameObject* o = New(0x10000009);
    ASSERT_NE(o->m_pstExtended->m_pstEffectList, nullptr);
    EXPECT_TRUE(o->m_pstVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement);
    EXPECT_EQ(o->m_pstExtended->m_pstEffectList->m_pst_Placement, GAO_fn_pstGetPosition(o));
    EXPECT_FALSE(o->m_pstExtended->m_pstEffectList->m_ulFlags & PAR_C_ulListFullMatrix);
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulMatrix);
    EXPECT_FALSE(o->m_pstVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement);
    EXPECT_EQ(o->m_pstVisual->m_pPlacement, o->m_pPlacement);
    EXPECT_EQ(o->m_pstExtended->m_pstEffectList->m_pst_Placement, GAO_fn_pstGetMatrix(o));
    EXPECT_TRUE(o->m_pstExtended->m_pstEffectList->m_ulFlags & PAR_C_ulListFullMatrix);
}

TEST_F(Identity, UnchangedWordDoesNothing)
{
    GAO_st_GameObject* o = New(0x201);
    const COL_st_ObjectBounds* bounds = o->m_pstBounds;
    const f32 next = GAO_fn_fGetNextPlaceholderCorner();
    GAO_fn_lChangeIdentityFlags(o, 0x201);
    EXPECT_EQ(o->m_pstBounds, bounds);
    EXPECT_EQ(GAO_fn_fGetNextPlaceholderCorner(), next);
}

TEST_F(Identity, SideEffectsOnStateAndKind)
{
    GAO_st_GameObject* o = New();
    o->m_uwStateFlags = 0x4000 | 0x00A0;
    GAO_fn_lChangeIdentityFlags(o, 0x40);  // deflector
    EXPECT_EQ(o->m_ucKind, GAO_C_ucKindDeflector);
    EXPECT_FALSE(o->m_uwStateFlags & 0x00A0);
    EXPECT_EQ(o->m_uwStateFlags & 0x4000, 0x4000);
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulActor);  // 0x4010 clears 0x4000
    EXPECT_FALSE(o->m_uwStateFlags & 0x4000);
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulAI);  // 0x0200 unless 0x0004
    EXPECT_TRUE(o->m_uwStateFlags & GAO_C_uwStateAI);
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulCamera);
    EXPECT_EQ(o->m_ucKind, GAO_C_ucKindCamera);
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulEnvironment);  // sets 0x0008
    EXPECT_TRUE(o->m_uwStateFlags & GAO_C_uwStateNoBroadPhase);
}

TEST_F(Identity, MotionBlockStartsWithItsValues)
{
    GAO_st_GameObject* o = New(0x200200);
    const PHY_st_MotionBlock* m = o->m_pstExtended->m_pstMotion;
    ASSERT_NE(m, nullptr);
    u32 bits[4];
    std::memcpy(bits, m->m_afWave, sizeof(bits));
    EXPECT_EQ(bits[0], 0x3F4F1BBDu);
    EXPECT_EQ(bits[1], 0x3E9E377Au);
    EXPECT_EQ(bits[2], 0xBE9E377Au);
    EXPECT_EQ(bits[3], 0xBF4F1BBDu);
    EXPECT_EQ(m->m_stScale.y, 1.0f);
    EXPECT_EQ(m->m_stAxis.z, 1.0f);
}

TEST_F(Identity, NavigationBlocksJoinTheGlobalList)
{
    const u32 before = NAV_fn_pstGetNavBlockList()->m_ulCount;
    GAO_st_GameObject* o = New(0x40000);
    ASSERT_NE(o->m_pstExtended->m_pstNavBlock, nullptr);
    EXPECT_EQ(NAV_fn_pstGetNavBlockList()->m_ulCount, before + 1);
    GAO_fn_lRelease(o, 0);
    EXPECT_EQ(NAV_fn_pstGetNavBlockList()->m_ulCount, before);
}

TEST_F(Identity, StateFlagNormalisation)
{
    struct Case {
        u32 identity;
        u16 request;
        u16 expected;
    };
    const Case cases[] = {
        {0x0, 0x0060, 0x0020},       // no visual or effect list: 0x0040 cannot be set
        {0x9, 0x0060, 0x0060},       // with a visual: 0x0060 minus 0x0003
        {0x9, 0x0063, 0x0060},
        {0x9, 0x0002, 0x0002},
        {0x0, 0x0002, 0x0000},
        {0x4009, 0x4000, 0x0000},    // a light clears 0x4000
        {0x10000001, 0x0040, 0x0040},  // an effect list is displayable too
    };
    for (const Case& c : cases) {
        GAO_st_GameObject* o = New(c.identity);
        GAO_fn_vSetStateFlags(o, 0);
        GAO_fn_vSetStateFlags(o, c.request);
        EXPECT_EQ(o->m_uwStateFlags, c.expected) << std::hex << c.identity << " " << c.request;
        GAO_fn_lRelease(o, 0);
    }
}

TEST_F(Identity, SwitchingBetweenDisplayedAndHidden)
{
    GAO_st_GameObject* o = New(0x9);
    GAO_fn_vSetStateFlags(o, 0x0002);
    GAO_fn_vSetStateFlags(o, 0x0042);  // hidden wins over the old displayed bit
    EXPECT_EQ(o->m_uwStateFlags, 0x0040);
    GAO_fn_vSetStateFlags(o, 0x0002 | 0x0040);
    EXPECT_EQ(o->m_uwStateFlags, 0x0040);
    GAO_fn_vChangeStateFlags(o, 0x0040, 0x0002);  // displayed again: the old hidden bit goes
    EXPECT_EQ(o->m_uwStateFlags, 0x0002);
    GAO_fn_vSetStateFlags(o, 0x0004);
    EXPECT_TRUE(o->m_pstVisual->m_uwDrawFlags & GAO_C_uwDrawObjectState4);
}

TEST_F(Identity, PoolReusesTheLowestFreeEntryAndRefusesWhenFull)
{
    GAO_st_GameObject* objects[4];
    for (auto& o : objects)
        o = New(0x1000);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(GAO_fn_lExtendedBlockIndex(objects[i]->m_pstExtended), static_cast<s32>(i));
    GAO_fn_lRelease(objects[3], 0);
    GAO_fn_lRelease(objects[1], 0);
    GAO_st_GameObject* again = New(0x1000);
    EXPECT_EQ(GAO_fn_lExtendedBlockIndex(again->m_pstExtended), 1);
    EXPECT_FALSE(GAO_fn_bFreeExtendedBlock(nullptr));

    GAO_fn_vInitExtendedPool(2);  // a tiny pool to fill
    ASSERT_NE(GAO_fn_pstAllocExtendedBlock(), nullptr);
    GAO_st_ExtendedBlock* second = GAO_fn_pstAllocExtendedBlock();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GAO_fn_pstAllocExtendedBlock(), nullptr);
    EXPECT_TRUE(GAO_fn_bFreeExtendedBlock(second));
    EXPECT_FALSE(GAO_fn_bFreeExtendedBlock(second));  // returned once only
    EXPECT_EQ(GAO_fn_pstAllocExtendedBlock(), second);
    // The objects made above hold entries of the old pool: give their words
    // back without blocks before the fixture frees the store.
    for (GAO_st_GameObject* o : {objects[0], objects[2], again}) {
        o->m_pstExtended = nullptr;
        o->m_ulIdentityFlags = 0;
    }
}

TEST_F(Identity, FullPoolLeavesTheObjectWithoutComponentBlocks)
{
    GAO_fn_vInitExtendedPool(1);
    ASSERT_NE(GAO_fn_pstAllocExtendedBlock(), nullptr);
    GAO_st_GameObject* o = New(0x4000 | 0x1);
    EXPECT_EQ(o->m_pstExtended, nullptr);
    EXPECT_EQ(o->m_ulIdentityFlags, 0x101u);  // keeps 0x100 without a block
    GAO_fn_lChangeIdentityFlags(o, 0x1);
    EXPECT_EQ(o->m_ulIdentityFlags, 0x1u);
}

TEST_F(Identity, OverlapListGrowsToItsLimit)
{
    struct Case {
        bool large;
        u32 limit;
        u16 step;
    };
    for (const Case c : {Case{false, 255, 8}, Case{true, 511, 32}}) {
        GAO_st_GameObject* lit = New(0x8008);
        if (c.large)
            lit->m_ucModeFlags |= GAO_C_ucModeLargeOverlap;
        GAO_st_GameObject* light = New(0x4001);
        GAO_st_GameObject* plain = New(0x1);
        EXPECT_EQ(GAO_fn_lAddToOverlapList(lit, plain), 0);  // not a light
        u16 capacity = 8;
        for (u32 i = 0; i < c.limit + 10; ++i) {
            const u16 before = lit->m_pstExtended->m_uwOverlapCount;
            GAO_fn_lAddToOverlapList(lit, light);
            if (before == capacity && before < c.limit)
                capacity = static_cast<u16>(capacity + c.step > c.limit ? c.limit : capacity + c.step);
            EXPECT_EQ(lit->m_pstExtended->m_uwOverlapCapacity, capacity);
        }
        EXPECT_EQ(lit->m_pstExtended->m_uwOverlapCount, c.limit);
        GAO_fn_vRemoveFromOverlapList(light, lit);
        EXPECT_EQ(lit->m_pstExtended->m_uwOverlapCount, c.limit - 1);
        GAO_fn_vClearOverlapList(lit);
        EXPECT_EQ(lit->m_pstExtended->m_uwOverlapCount, 0);
        GAO_fn_lRelease(lit, 0);
        GAO_fn_lRelease(light, 0);
        GAO_fn_lRelease(plain, 0);
    }
    EXPECT_EQ(GAO_fn_ulExtendedBlocksInUse(), 0u);
}

TEST_F(Identity, AttachOperations)
{
    GAO_st_GameObject* o = New(0x1);
    // Sequence module: the bit follows the module.
    SEQ_st_Module* module = SEQ_fn_pstNewSequenceModule();
    GAO_fn_lSetSequenceModule(o, module);
    EXPECT_TRUE(o->m_ulIdentityFlags & GAO_C_ulSequence);
    EXPECT_EQ(o->m_pstExtended->m_pstSequence, module);
    GAO_fn_lSetSequenceModule(o, nullptr);
    EXPECT_FALSE(o->m_ulIdentityFlags & GAO_C_ulSequence);
    EXPECT_EQ(o->m_pstExtended, nullptr);

    // Effect list: an extended block is made for it, and the list follows
    // the placement.
    PAR_st_EffectList* list = PAR_fn_pstCreateEffectList(0);
    GAO_fn_lSetEffectList(o, list);
    EXPECT_TRUE(o->m_ulIdentityFlags & GAO_C_ulEffectList);
    EXPECT_EQ(list->m_pst_Placement, GAO_fn_pstGetPosition(o));
    // Without a template the refresh drops the list.
    GAO_fn_vRefreshEffectList(o);
    EXPECT_FALSE(o->m_ulIdentityFlags & GAO_C_ulEffectList);

    // Zone sets: counted references.
    COL_st_ZoneSet set{0, 2, nullptr};
    void* zones[2] = {&set, &set};
    set.m_ppZones = zones;
    GAO_fn_lChangeIdentityFlags(o, 0x221);
    o->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
    GAO_fn_vSetZoneSet(&set, o->m_pstZoneSet);
    EXPECT_EQ(set.m_uwRefCount, 1);
    o->m_ucModeFlags |= GAO_C_ucModeZoneSet;
    GAO_fn_lChangeIdentityFlags(o, 0x201);
    EXPECT_EQ(set.m_uwRefCount, 0);
    EXPECT_EQ(o->m_pstZoneSet, nullptr);
    EXPECT_FALSE(o->m_ucModeFlags & GAO_C_ucModeZoneSet);

    // Dynamics: the bit follows the block; the block is the physics module's
    // to free, so it comes from the engine's aligned memory.
    auto* pDynamics = static_cast<PHY_st_Component*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_Component)));
    std::memset(pDynamics, 0, sizeof(PHY_st_Component));
    GAO_fn_vSetDynamics(pDynamics, o);
    EXPECT_EQ(o->m_pstDynamics, pDynamics);
    EXPECT_EQ(o->m_ulIdentityFlags & 0x83, 0x83u);
    EXPECT_EQ(GAO_fn_pstGetDynamicsBlock(o), pDynamics);
    auto* pLight = reinterpret_cast<PHY_st_LightBlock*>(pDynamics);
    pLight->m_ucKind = PHY_C_ucLightBlock;
    pLight->m_fValue = 7.0f;
    EXPECT_EQ(GAO_fn_pstGetDynamicsBlock(o), nullptr);
    GAO_fn_vReleaseDynamicsActors(o);
    EXPECT_EQ(pLight->m_fValue, 0.0f);
    GAO_fn_vSetDynamics(nullptr, o);
    EXPECT_FALSE(o->m_ulIdentityFlags & GAO_C_ulDynamics);
}


// Setting a zone set or list whose count is full takes no holder: the
// object keeps the one it had and neither count moves (never to 0, which
// the next release would free under every other holder). With room the new
// one is taken and the old one given back.
TEST_F(Identity, AZoneSetOrListWhoseCountIsFullIsNotTaken)
{
    struct Case {
        const char* what;
        // Sets zone thing 0 or 1 (or none, -1); which one is held; its count.
        std::function<void(int)> set;
        std::function<int()> held;
        std::function<u16&(int)> count;
    };
    COL_st_ZoneSet sets[2] = {};
    COL_st_ZoneList lists[2] = {};
    GAO_st_GameObject* o = New(GAO_C_ulNeedsExtended);
    ASSERT_TRUE(o && o->m_pstExtended);
    GAO_st_ZoneSetBlock* pBlock = GAO_fn_pstNewZoneSetBlock();
    ASSERT_NE(pBlock, nullptr);
    const Case cases[] = {
        {"zone set", [&](int i) { GAO_fn_vSetZoneSet(i < 0 ? nullptr : &sets[i], pBlock); },
         [&] { return pBlock->m_pstSet ? int(pBlock->m_pstSet - sets) : -1; },
         [&](int i) -> u16& { return sets[i].m_uwRefCount; }},
        {"zone list", [&](int i) { GAO_fn_vSetZoneList(i < 0 ? nullptr : &lists[i], o); },
         [&] { return o->m_pstExtended->m_pstZoneList ? int(o->m_pstExtended->m_pstZoneList - lists) : -1; },
         [&](int i) -> u16& { return lists[i].m_uwRefCount; }},
    };
    for (const Case& c : cases) {
        for (const bool bFull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (bFull ? ", full" : ", with room"));
            c.count(0) = 1;  // the test's own holder
            const u16 uwStart = bFull ? u16(0xFFFF) : u16(0xFFFE);
            c.count(1) = uwStart;
            c.set(0);
            ASSERT_EQ(c.held(), 0);
            c.set(1);
            EXPECT_EQ(c.held(), bFull ? 0 : 1);
            EXPECT_EQ(c.count(1), 0xFFFF);
            EXPECT_EQ(c.count(0), bFull ? 2 : 1);
            c.set(-1);
            EXPECT_EQ(c.count(1), uwStart);
            EXPECT_EQ(c.count(0), 1);
        }
    }
    GAO_fn_vFreeZoneSetBlock(pBlock);
}

}  // namespace
}  // namespace kova_test
