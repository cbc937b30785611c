// The display-list buckets: what an append stores, which bucket a deferred
// sub-mesh goes to, the shadow-light filter, the sort order of a bucket and
// the two places of the render context that draw them.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_buckets.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "tests/engine/graphicdxkit/render/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

// A visual with one element whose mesh has a box, placed by a matrix or, with
// flag 0x100000, by a bare position.
struct Shape {
    // The parts point at one another: visual to geometry and placement, geometry to record, record
    // to mesh. A copied or moved Shape would still point into the old one, so a Shape has to stay
    // where it was built.
    GDRV_st_Mesh stMesh{};
    GDRV_st_GeometryElement stRecord{};
    GDRV_st_Geometry stGeometry{};
    MTH_st_Matrix mPlacement{};
    MTH_st_Vector3 vPosition{};
    GAO_st_Visual stVisual{};

    Shape(f32 fY, s8 cPriority, f32 fBoxY0 = -1.0f, f32 fBoxY1 = 1.0f)
    {
        GAO_fn_vInitVisual(&stVisual);
        for (u32 i = 0; i < 3; ++i) {
            stMesh.m_afBoxMin[i] = -1.0f;
            stMesh.m_afBoxMax[i] = 1.0f;
        }
        stMesh.m_afBoxMin[1] = fBoxY0;
        stMesh.m_afBoxMax[1] = fBoxY1;
        stRecord.m_pstMesh = &stMesh;
        stGeometry.m_ucElementCount = 1;
        stGeometry.m_ucRecordCount = 1;
        stGeometry.m_ucLodCount = 1;
        stGeometry.m_astElements = &stRecord;
        MTH_fn_vSetIdentity(&mPlacement);
        // Row 3 of a matrix holds the translation. Under the fixture's identity view y is the
        // camera depth, so fY is simply how far away the shape stands.
        mPlacement.m[3][1] = fY;
        stVisual.m_pGeometry = &stGeometry;
        stVisual.m_pPlacement = &mPlacement;
        stVisual.m_cDrawPriority = cPriority;
    }
    void PositionOnly(MTH_st_Vector3 v)
    {
        vPosition = v;
        // The flag decides whether the placement pointer is read as a matrix or as three floats,
        // so the flag and the pointer have to change together.
        stVisual.m_ulFlags |= GAO_C_ulVisualPositionPlacement;
        stVisual.m_pPlacement = &vPosition;
    }
};

// Runs the bucket code on a renderer state of its own, without a device. Shapes are appended as
// entries, and their start indices serve as labels that show the order after a sort.
class REN_Buckets : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pState = std::make_unique<REN_st_RendererState>();
        MTH_fn_vSetIdentity(&m_pState->m_mView);
        m_pSaved = REN_g_pstRendererState;
        // The comparator receives two entries and no renderer state, so the view it measures depth
        // with has to come from the global pointer.
        REN_g_pstRendererState = m_pState.get();
    }
    void TearDown() override
    {
        // The bucket arrays are freed while the state still exists, and the global pointer is put
        // back before the fixture destroys that state.
        for (ENG_st_Array& a : m_pState->m_aBuckets)
            ENG_fn_vArrayFree(&a);
        REN_g_pstRendererState = m_pSaved;
    }
    Shape* AddShape(f32 fY, s8 cPriority = 0)
    {
        // Adding to the end of a deque leaves the earlier elements where they are, so the pointers
        // handed out before, and those inside each Shape, stay valid.
        m_aShapes.emplace_back(fY, cPriority);
        return &m_aShapes.back();
    }
    void Append(u32 ulBucket, Shape* p, LGT_st_Light* pLight = nullptr, u32 ulStart = 0)
    {
        REN_fn_vAppendBucketEntry(ulBucket, m_pState.get(), &p->stVisual, 1.0f, ulStart, 1, pLight);
    }
    REN_st_BucketEntry* Entries(u32 ulBucket)
    {
        // Points straight into the array's storage, so it is fetched after the appends a test
        // makes.
        return ENG_fn_pArrayData<REN_st_BucketEntry>(&m_pState->m_aBuckets[ulBucket]);
    }
    std::vector<u32> Starts(u32 ulBucket)
    {
        std::vector<u32> a;
        for (u32 i = 0; i < m_pState->m_aBuckets[ulBucket].m_ulCount; ++i)
            a.push_back(Entries(ulBucket)[i].m_ulStartIndex);
        return a;
    }
    // The comparator both ways round: a first means -1 then 1.
    ::testing::AssertionResult FirstOf(const REN_st_BucketEntry& a, const REN_st_BucketEntry& b)
    {
        // Asking both ways round also catches a comparator that puts each of two entries before
        // the other, which would make a sort unpredictable.
        const s32 lAB = REN_fn_lCompareBucketEntries(&a, &b), lBA = REN_fn_lCompareBucketEntries(&b, &a);
        if (lAB < 0 && lBA > 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "compare(a, b) = " << lAB << ", compare(b, a) = " << lBA;
    }

    std::unique_ptr<REN_st_RendererState> m_pState;
    REN_st_RendererState* m_pSaved = nullptr;
    // Has to remain a container that does not move its elements; a vector would break the pointers
    // inside the shapes when it grows.
    std::deque<Shape> m_aShapes;
};

TEST_F(REN_Buckets, AnAppendTakesTheDrawCursorAndTheDrawTime)
{
    Shape* p = AddShape(0.0f);
    LGT_st_Light stLight{};
    // Each cursor field gets a value of its own, so two swapped fields would be noticed.
    m_pState->m_ucElement = 3;
    m_pState->m_ucElementLod = 7;
    m_pState->m_ucSubMesh = 2;
    m_pState->m_ucMorphSet = 255;
    m_pState->m_fDrawTime = 12.5f;
    // The negative alpha must be stored with its sign, which the draw reads later. The primitive
    // count 70000 does not fit in 16 bits and wraps to 70000 - 65536 = 4464.
    REN_fn_vAppendBucketEntry(REN_C_ulBucketMain, m_pState.get(), &p->stVisual, -0.25f, 96, 70000, &stLight);
    ASSERT_EQ(m_pState->m_aBuckets[0].m_ulCount, 1u);
    const REN_st_BucketEntry& e = Entries(0)[0];
    EXPECT_EQ(e.m_pstVisual, &p->stVisual);
    EXPECT_EQ(e.m_pstLight, &stLight);
    EXPECT_EQ(e.m_ucElement, 3);
    EXPECT_EQ(e.m_ucElementLod, 7);
    EXPECT_EQ(e.m_ucSubMesh, 2);
    EXPECT_EQ(e.m_ucMorphSet, 255);
    EXPECT_EQ(e.m_ulStartIndex, 96u);
    EXPECT_EQ(e.m_fTime, 12.5f);
    EXPECT_EQ(e.m_uwPrimitiveCount, u16(70000));  // the count is 16 bits wide
    EXPECT_EQ(e.m_fAlpha, -0.25f);
    // A bucket index past the eleven stores nothing.
    REN_fn_vAppendBucketEntry(REN_C_ulBuckets, m_pState.get(), &p->stVisual, 1.0f, 0, 1, nullptr);
}

TEST_F(REN_Buckets, AnOutlineEntryCarriesItsMaterialAndNoLight)
{
    Shape* p = AddShape(0.0f);
    MAT_st_Material stMaterial{};
    LGT_st_Light stLight{};
    // A pass light is set on purpose: the outline entry must not pick it up.
    m_pState->m_pstShadowLight = &stLight;
    REN_fn_vAppendOutlineEntry(m_pState.get(), &p->stVisual, &stMaterial, 12, 4);
    ASSERT_EQ(m_pState->m_aBuckets[REN_C_ulBucketOutline].m_ulCount, 1u);
    const REN_st_BucketEntry& e = Entries(REN_C_ulBucketOutline)[0];
    EXPECT_EQ(e.m_pstMaterial, &stMaterial);
    EXPECT_EQ(e.m_pstLight, nullptr);
    EXPECT_EQ(e.m_ulStartIndex, 12u);
    EXPECT_EQ(e.m_uwPrimitiveCount, 4);
}

TEST_F(REN_Buckets, DeferredSubMeshesGoToTheBucketTheirFlagsName)
{
    MAT_st_Layer stLayer{};
    MAT_st_Material stMaterial{};
    stMaterial.m_ucLayerCount = 1;
    stMaterial.m_pstLayers = &stLayer;
    GDRV_st_GeometryElement stRecord{};
    GAO_st_Visual stVisual{};
    // Differs from 0, so falling back to the default can be told from an unset result.
    m_pState->m_ulDefaultBucket = 1;
    struct Case {
        u32 ulLayer;
        u8 ucMaterial;
        u8 ucRecord;
        u32 ulVisual;
        bool bElementWalk;
        u32 ulBucket;
        bool bLight;
    };
    // The layer bit 0x1000 wins over 0x800 when both are set. The flag bElementWalk stands for the
    // caller: the same pre-pass record goes to 8 from the sub-mesh draw but is split between 7 and
    // 8 by the element walk. The last field is whether the entry takes a light.
    const Case cases[] = {
        {0x1000, 0, 0, 0, false, 3, false},
        {0x800, 0, 0, 0, false, 4, false},
        {0x1800, 0, 0, 0, true, 3, false},
        {0, 0x1, 0x10, 0, false, 8, true},       // the sub-mesh draw sends every pre-pass record to 8
        {0, 0x0, 0x10, 0, true, 7, true},        // the element walk: opaque to 7
        {0, 0x5, 0x10, 0, true, 7, true},        // alpha-tested to 7
        {0, 0x1, 0x10, 0, true, 8, true},        // blended to 8
        {0, 0x1, 0, 0x4, false, 5, false},       // sky
        {0, 0x1, 0, 0x8000000, false, 9, true},  // late
        {0, 0x1, 0, 0x4, true, 1, true},         // the element walk knows no sky bucket
        {0, 0x1, 0, 0, false, 1, true},          // the default bucket
    };
    for (const Case& c : cases) {
        stLayer.m_ulFlags = c.ulLayer;
        stMaterial.m_ucFlags = c.ucMaterial;
        stRecord.m_ucFlags = c.ucRecord;
        stVisual.m_ulFlags = c.ulVisual;
        // Starts as the opposite of the expected answer, so a call that leaves the output
        // unwritten fails.
        bool bLight = !c.bLight;
        EXPECT_EQ(REN_fn_ulChooseBucket(m_pState.get(), &stVisual, &stRecord, &stMaterial, c.bElementWalk, &bLight),
                  c.ulBucket)
            << c.ulLayer << " " << int(c.ucRecord) << " " << c.ulVisual;
        EXPECT_EQ(bLight, c.bLight) << c.ulBucket;
    }
}

TEST_F(REN_Buckets, InAShadowLightPassOnlyVisualsListingThePassLightPass)
{
    LGT_st_Light stPass{}, stOther{};
    // The pass light comes second. A count of 2 therefore lists it, while a count of 1 leaves just
    // the other light visible.
    GAO_st_VisualLight astLights[2] = {{1.0f, &stOther}, {2.0f, &stPass}};
    GAO_st_Visual stVisual{};
    // The first chosen light is the one the filter compares the visual's list with.
    m_pState->m_apstChosenLights[0] = &stPass;
    struct Case {
        bool bPass;
        u32 ulListed;  // entries of the list given to the visual
        u16 uwLight;
        u32 ulVisual;
        bool bLit;
    };
    const Case cases[] = {
        {false, 0, 0, 0, true},          // outside a pass every visual passes
        {true, 2, 0, 0, true},           // listed, the light lacks 0x800
        {true, 2, 0x800, 0, false},      // 0x800 asks for the visual's 0x1000
        {true, 2, 0x800, 0x1000, true},
        {true, 1, 0, 0x1000, false},     // not listed
        {true, 0, 0, 0x1000, false},     // an empty list
    };
    for (const Case& c : cases) {
        // Bit 0x8 marks a shadow-light pass; without it the list is not consulted, as the first
        // row shows with no lights at all.
        m_pState->m_ulFlags = c.bPass ? 0x8 : 0;
        // With 0x800 on the light, being listed is not enough and the visual must carry 0x1000
        // too. The reverse does not hold: 0x1000 does not let an unlisted visual through.
        stPass.m_uwFlags = c.uwLight;
        stVisual.m_ulFlags = c.ulVisual;
        stVisual.m_ucLightCount = static_cast<u8>(c.ulListed);
        stVisual.m_pstLights = c.ulListed ? astLights : nullptr;
        EXPECT_EQ(REN_fn_bVisualLitByContextLight(m_pState.get(), &stVisual), c.bLit)
            << c.bPass << " " << c.ulListed << " " << c.uwLight << " " << c.ulVisual;
    }
}

TEST_F(REN_Buckets, AHigherPriorityComesFirstWhateverTheDepths)
{
    // The near shape has its far corner at depth 2 and the other at 101, so depth alone would put
    // them the other way round.
    Append(0, AddShape(1.0f, 5));
    Append(0, AddShape(100.0f, -3));
    EXPECT_TRUE(FirstOf(Entries(0)[0], Entries(0)[1]));
}

TEST_F(REN_Buckets, TheFartherFarthestCornerComesFirst)
{
    // Boxes reach one unit beyond their centres: corners at 10 and 4.
    Append(0, AddShape(3.0f));
    // The farther shape is appended second, so append order cannot produce the expected result.
    Append(0, AddShape(9.0f));
    // The centre lies at 9 and the box reaches 1 further, which gives 10.
    EXPECT_EQ(REN_fn_fBucketEntryDepth(&Entries(0)[1], &m_pState->m_mView), 10.0f);
    EXPECT_TRUE(FirstOf(Entries(0)[1], Entries(0)[0]));
}

TEST_F(REN_Buckets, AtEqualDepthsAnEntryWithoutAnOrdinaryLightComesFirst)
{
    LGT_st_Light stOrdinary{}, stSun{};
    stSun.m_ucKind = LGT_C_ucKindDirectional;
    stSun.m_uwFlags = LGT_C_uwSun;
    // 10 and the next float above it lie within 1e-6 of each other.
    Shape* pNear = AddShape(9.0f);
    // Floats near 9 are about 9.5e-7 apart, just inside the tie limit. The second entry is really
    // a little farther, so a comparator without the limit would put it first in each case.
    Shape* pTied = AddShape(std::nextafter(9.0f, 10.0f));
    struct Case {
        LGT_st_Light* pA;
        LGT_st_Light* pB;
        bool bAFirst;  // a was appended first
    };
    // The sun counts as no light at all. Just an ordinary light sends an entry back, and when both
    // entries have one, or neither has, the earlier append wins.
    const Case cases[] = {
        {&stOrdinary, nullptr, false}, {nullptr, &stOrdinary, true}, {&stOrdinary, &stSun, false},
        {&stSun, &stOrdinary, true},   {nullptr, nullptr, true},     {&stOrdinary, &stOrdinary, true},
        {&stSun, nullptr, true},       {nullptr, &stSun, true},
    };
    for (const Case& c : cases) {
        // Resetting the count is enough to reuse the bucket for the next pair.
        m_pState->m_aBuckets[0].m_ulCount = 0;
        Append(0, pNear, c.pA);
        Append(0, pTied, c.pB);
        const REN_st_BucketEntry& a = Entries(0)[0];
        const REN_st_BucketEntry& b = Entries(0)[1];
        // Where the light rule cannot tell them apart, append order does.
        EXPECT_TRUE(c.bAFirst ? FirstOf(a, b) : FirstOf(b, a)) << (c.pA == &stSun) << (c.pB == &stSun);
    }
}

TEST_F(REN_Buckets, APositionOnlyVisualSortsByItsBoxAtThePositionWithoutRotation)
{
    // A view that turns the world a quarter about z and moves it 2 along y:
    // camera depth = x + 2.
    MTH_st_Matrix& V = m_pState->m_mView;
    // Clears the identity from SetUp, whose diagonal would otherwise leave x and y terms in the
    // rotation.
    std::memset(&V, 0, sizeof V);
    V.m[0][1] = 1.0f;
    V.m[1][0] = -1.0f;
    V.m[2][2] = 1.0f;
    V.m[3][1] = 2.0f;
    V.m[3][3] = 1.0f;
    Shape* pBare = AddShape(0.0f);
    // The box now reaches 3 along x but 1 along y, so using the wrong axis changes the depth.
    pBare->stMesh.m_afBoxMax[0] = 3.0f;
    pBare->PositionOnly({5.0f, 40.0f, -7.0f});
    Shape* pTurned = AddShape(0.0f);
    pTurned->stMesh.m_afBoxMax[0] = 3.0f;
    // Placed at the same point but turned a quarter: its box's y extent now
    // lies along x.
    MTH_st_Matrix& M = pTurned->mPlacement;
    // World x becomes 5 minus the local y, so the farthest corner lies at 5 + 1 = 6, and the view
    // adds 2 to make 8.
    M.m[0][0] = 0.0f, M.m[0][1] = 1.0f, M.m[1][0] = -1.0f, M.m[1][1] = 0.0f;
    M.m[3][0] = 5.0f, M.m[3][1] = 40.0f, M.m[3][2] = -7.0f;
    Append(0, pBare);
    Append(0, pTurned);
    // Without rotation the box's own x reach counts: 5 + 3 + 2 = 10. The y of 40 plays no part,
    // since this view takes depth from x.
    EXPECT_EQ(REN_fn_fBucketEntryDepth(&Entries(0)[0], &V), 5.0f + 3.0f + 2.0f);
    EXPECT_EQ(REN_fn_fBucketEntryDepth(&Entries(0)[1], &V), 5.0f + 1.0f + 2.0f);
    EXPECT_TRUE(FirstOf(Entries(0)[0], Entries(0)[1]));
}

TEST_F(REN_Buckets, TheOrderIsTotalOnRandomEntries)
{
    std::mt19937 rng(56);
    // Five priorities, seven depths and three lights make 105 combinations for 1000 entries, so
    // ties are certain. Depths are whole numbers, equal or at least 1 apart, which keeps them
    // clear of the small tie limit.
    std::uniform_int_distribution<int> priority(-2, 2), depth(0, 6), light(0, 2);
    LGT_st_Light stOrdinary{}, stSun{};
    stSun.m_ucKind = LGT_C_ucKindDirectional;
    stSun.m_uwFlags = LGT_C_uwSun;
    LGT_st_Light* apLights[3] = {nullptr, &stOrdinary, &stSun};
    // Few distinct depths and priorities, so that most pairs tie somewhere.
    for (u32 i = 0; i < 1000; ++i)
        Append(0, AddShape(f32(depth(rng)), s8(priority(rng))), apLights[light(rng)], i);
    const REN_st_BucketEntry* e = Entries(0);
    for (u32 i = 0; i < 1000; ++i)
        for (u32 j = 0; j < 1000; ++j) {
            const s32 l = REN_fn_lCompareBucketEntries(&e[i], &e[j]);
            // Swapping the arguments must flip the sign, and 0 is allowed for an entry against
            // itself alone. Otherwise the sorted order would depend on the sort algorithm.
            ASSERT_EQ(l, -REN_fn_lCompareBucketEntries(&e[j], &e[i])) << i << " " << j;
            ASSERT_EQ(l == 0, i == j) << i << " " << j;
        }
    REN_fn_vSortBucket(m_pState.get(), 0);
    // Neighbours must be strictly in order; the pointer taken earlier is still good because the
    // bucket is sorted in place.
    for (u32 i = 1; i < 1000; ++i)
        ASSERT_LT(REN_fn_lCompareBucketEntries(&e[i - 1], &e[i]), 0) << i;
    // Each entry was labelled with its own index, so getting 0 to 999 back proves that the sort
    // neither lost nor duplicated one.
    std::vector<u32> a = Starts(0);
    std::sort(a.begin(), a.end());
    for (u32 i = 0; i < 1000; ++i)
        ASSERT_EQ(a[i], i);
}

TEST_F(REN_Buckets, BucketsThreeFourFiveSevenAndEightKeepAppendOrder)
{
    for (u32 ulBucket : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u}) {
        // Depth grows with the label, so a sorted bucket reads 3, 2, 1, 0 and an untouched one 0,
        // 1, 2, 3.
        for (u32 i = 0; i < 4; ++i)
            Append(ulBucket, AddShape(f32(i)), nullptr, i);  // nearest first
        REN_fn_vSortBucket(m_pState.get(), ulBucket);
        const bool bKept = ulBucket >= 3 && ulBucket <= 8 && ulBucket != 6;
        const std::vector<u32> aAppended = {0, 1, 2, 3}, aFarthestFirst = {3, 2, 1, 0};
        EXPECT_EQ(Starts(ulBucket), bKept ? aAppended : aFarthestFirst) << ulBucket;
    }
    REN_fn_vSortBucket(m_pState.get(), 2);  // empty: nothing to do
    EXPECT_EQ(m_pState->m_aBuckets[2].m_ulCount, 0u);
}

// The render context's places for the buckets, with the object paths
// recorded.
using ren_scene_test::SceneTest;
using REN_BucketPasses = SceneTest;

TEST_F(REN_BucketPasses, TheMainBucketsLeaveDepthTestingOn)
{
    // Turned off first, so that the value found afterwards must have been set by the call.
    Device()->SetRenderState(D3DRS_ZENABLE, FALSE);
    REN_fn_vDrawMainBuckets(m_p);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), TRUE);
}

TEST_F(REN_BucketPasses, TheOverlayListDrawsInOrderIntoBucketOne)
{
    GAO_st_Visual* pRigid = AddVisual(0x400);
    GAO_st_Visual* pSkinned = AddVisual(0x400);
    GDRV_st_Skeleton* pSkeleton = reinterpret_cast<GDRV_st_Skeleton*>(&m_aoObjects);  // only its presence is read
    GDRV_st_Geometry stGeometry{};
    // Having a skeleton is what sends the second visual down the skinned path; the first has none
    // and is drawn as rigid.
    stGeometry.m_pstSkeleton = pSkeleton;
    pSkinned->m_pGeometry = &stGeometry;
    ENG_fn_bArrayPushPointer(&m_p->m_aRenderLists[4], pRigid);
    ENG_fn_bArrayPushPointer(&m_p->m_aRenderLists[4], pSkinned);
    // Starts at 0 so that the switch to bucket 1 for the overlay visuals can be seen. Fog and
    // depth testing are likewise set to the opposite of what is expected.
    m_p->m_ulDefaultBucket = 0;
    Device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ZENABLE, FALSE);
    REN_fn_vDrawRenderContext(m_p);
    ASSERT_EQ(Calls("rigid visual").size(), 1u);
    EXPECT_EQ(Calls("rigid visual")[0].pVisual, pRigid);
    ASSERT_EQ(Calls("skinned visual").size(), 1u);
    EXPECT_EQ(Calls("skinned visual")[0].pVisual, pSkinned);
    EXPECT_EQ(m_p->m_ulDefaultBucket, 1u);
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), FALSE);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), TRUE);
    EXPECT_EQ(m_p->m_ulCameraKind, 1u);  // the screen sprites' orthographic view stays
    // The geometry is a local of this test, so the visual must drop it before the function ends.
    pSkinned->m_pGeometry = nullptr;
    m_p->m_aRenderLists[4].m_ulCount = 0;
}

TEST_F(REN_BucketPasses, WithoutOverlayVisualsTheDefaultBucketStays)
{
    // The switch to bucket 1 belongs to the overlay list, so with that list empty the value must
    // come through unchanged.
    m_p->m_ulDefaultBucket = 0;
    REN_fn_vDrawRenderContext(m_p);
    EXPECT_EQ(m_p->m_ulDefaultBucket, 0u);
    EXPECT_TRUE(ren_scene_test::g_astRecorded.empty());
}

}  // namespace
