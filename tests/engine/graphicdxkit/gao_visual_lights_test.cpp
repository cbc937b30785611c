// The visual's sorted light list, its chosen-light searches and its size byte.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A light together with the matrix that places it. The light points into this same object, so a
// copied or moved TestLight would leave it pointing at the old matrix; the fixture therefore keeps
// each one behind a unique_ptr.
struct TestLight {
    MTH_st_Matrix m_stPlacement;
    LGT_st_Light m_stLight{};
    TestLight(u8 ucKind, MTH_st_Vector3 p, u16 uwFlags = LGT_C_uwEnabled, u8 ucGroup = 1)
    {
        MTH_fn_vSetIdentity(&m_stPlacement);
        // The position sits in the fourth row of the matrix, and the rest stays identity.
        m_stPlacement.m[3][0] = p.x;
        m_stPlacement.m[3][1] = p.y;
        m_stPlacement.m[3][2] = p.z;
        m_stLight.m_ucKind = ucKind;
        m_stLight.m_ucGroup = ucGroup;
        m_stLight.m_uwFlags = uwFlags;
        m_stLight.m_pPlacement = &m_stPlacement;
    }
    ~TestLight()
    {
        // The back-lists of a light own memory once something has been pushed to them, so they are
        // freed with the light.
        ENG_fn_vArrayFree(&m_stLight.m_stVisuals);
        ENG_fn_vArrayFree(&m_stLight.m_stValues);
    }
};

class GAO_VisualLights : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The visual comes as raw memory aligned to 16 bytes and no constructor runs, so
        // GAO_fn_vInitVisual has to come before any field is used.
        m_pVisual = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
        GAO_fn_vInitVisual(m_pVisual);
        m_stPosition = {0.0f, 0.0f, 0.0f};
        // The placement is a bare position here, which the position flag set below announces. With
        // the visual at the origin, a light's distance is the length of its own position.
        m_pVisual->m_pPlacement = &m_stPosition;
        GAO_fn_vSetVisualFlags(m_pVisual, GAO_C_ulVisualPositionPlacement | GAO_C_ulVisualLitByDynamicLights);
    }
    void TearDown() override
    {
        // The visual goes first, while the lights it lists still exist; m_apLights is destroyed
        // only after TearDown.
        GAO_fn_vFreeVisual(m_pVisual);
        ENG_fn_vAlignedFree16(m_pVisual);
        // A test may have pointed this global at a state on its own stack, which is gone by now.
        REN_g_pstRendererState = nullptr;
    }
    LGT_st_Light* Make(u8 ucKind, MTH_st_Vector3 p, u16 uwFlags = LGT_C_uwEnabled, u8 ucGroup = 1)
    {
        // The vector may move its pointers when it grows, but the lights stay in place, so
        // addresses returned earlier remain good.
        m_apLights.push_back(std::make_unique<TestLight>(ucKind, p, uwFlags, ucGroup));
        return &m_apLights.back()->m_stLight;
    }
    LGT_st_Light* Listed(u32 i) const { return m_pVisual->m_pstLights[i].m_pstLight; }
    // One word packs several small counters. In these tests the spot lights are counted from bit
    // 2, the point lights from bit 5 and the directional ones from bit 8.
    u32 Counter(u32 ulShift, u32 ulMask) const { return (m_pVisual->m_aulCounters[0] >> ulShift) & ulMask; }

    GAO_st_Visual* m_pVisual = nullptr;
    MTH_st_Vector3 m_stPosition{};
    std::vector<std::unique_ptr<TestLight>> m_apLights;
};

TEST_F(GAO_VisualLights, TwiceAddedIsListedOnceAndUnusableLightsAreIgnored)
{
    LGT_st_Light* p = Make(LGT_C_ucKindPoint, {1, 0, 0});
    GAO_fn_vAddLightToVisual(m_pVisual, p, nullptr);
    GAO_fn_vAddLightToVisual(m_pVisual, p, nullptr);
    // A light of the searched kind does not enter the sorted list; it is picked separately by
    // GAO_fn_vPickKind4Light.
    GAO_fn_vAddLightToVisual(m_pVisual, Make(LGT_C_ucKindSearched, {1, 0, 0}, LGT_C_uwEnabled | LGT_C_uwKind4Search),
                             nullptr);
    // With flags 0 the light is not enabled, so it is left out although its kind and group would
    // fit.
    GAO_fn_vAddLightToVisual(m_pVisual, Make(LGT_C_ucKindPoint, {2, 0, 0}, 0), nullptr);
    GAO_fn_vAddLightToVisual(m_pVisual, Make(LGT_C_ucKindPoint, {2, 0, 0}, LGT_C_uwEnabled, 4), nullptr);  // group 4: mask bit 3, not in 7
    EXPECT_EQ(m_pVisual->m_ucLightCount, 1);
    EXPECT_EQ(Counter(5, 7), 1u);
}

TEST_F(GAO_VisualLights, KindDescendingThenDistanceAndTheSignatureIsTheirXor)
{
    LGT_st_Light* pFar = Make(LGT_C_ucKindSpot, {10, 0, 0});
    LGT_st_Light* pNear = Make(LGT_C_ucKindSpot, {2, 0, 0});
    LGT_st_Light* pSun = Make(LGT_C_ucKindDirectional, {50, 0, 0});
    // The lights are added far, near, sun and must come out sun, near, far. The directional one
    // leads by its kind although it is the most distant at 50.
    for (LGT_st_Light* p : {pFar, pNear, pSun})
        GAO_fn_vAddLightToVisual(m_pVisual, p, nullptr);
    ASSERT_EQ(m_pVisual->m_ucLightCount, 3);
    EXPECT_EQ(Listed(0), pSun);
    EXPECT_EQ(Listed(1), pNear);
    EXPECT_EQ(Listed(2), pFar);
    // Distances are kept squared: the near light at x = 2 gives 4.
    EXPECT_EQ(m_pVisual->m_pstLights[1].m_fDistanceSq, 4.0f);
    EXPECT_EQ(m_pVisual->m_uLightSignature,
              reinterpret_cast<uintptr_t>(pFar) ^ reinterpret_cast<uintptr_t>(pNear) ^ reinterpret_cast<uintptr_t>(pSun));
    EXPECT_EQ(Counter(2, 7), 2u);
    EXPECT_EQ(Counter(8, 3), 1u);

    EXPECT_TRUE(GAO_fn_bRemoveLightFromVisual(m_pVisual, pNear));
    // The second removal must fail and leave the signature alone, because XORing the same address
    // in again would bring it back.
    EXPECT_FALSE(GAO_fn_bRemoveLightFromVisual(m_pVisual, pNear));
    EXPECT_EQ(Listed(1), pFar);
    EXPECT_EQ(Counter(2, 7), 1u);
    EXPECT_EQ(m_pVisual->m_uLightSignature,
              reinterpret_cast<uintptr_t>(pFar) ^ reinterpret_cast<uintptr_t>(pSun));
    GAO_fn_vClearVisualLights(m_pVisual);
    EXPECT_EQ(m_pVisual->m_ucLightCount, 0);
    EXPECT_EQ(m_pVisual->m_uLightSignature, 0u);
    EXPECT_EQ(m_pVisual->m_aulCounters[0], 0u);
}

TEST_F(GAO_VisualLights, AMaskChangeDropsTheLightsThatNoLongerMatch)
{
    LGT_st_Light* pGroup1 = Make(LGT_C_ucKindPoint, {1, 0, 0}, LGT_C_uwEnabled, 1);
    LGT_st_Light* pGroup2 = Make(LGT_C_ucKindPoint, {2, 0, 0}, LGT_C_uwEnabled, 2);
    LGT_st_Light* pSpecial = Make(LGT_C_ucKindPoint, {3, 0, 0}, LGT_C_uwEnabled, 0x81);
    // The second argument adds bits to the mask and the third of the calls' bits stays: 7 becomes
    // 0x8007. The later call clears 0x0003 and gives 0x8004.
    GAO_fn_vSetVisualLightMask(m_pVisual, 0, 0x8000);
    for (LGT_st_Light* p : {pGroup1, pGroup2, pSpecial})
        GAO_fn_vAddLightToVisual(m_pVisual, p, nullptr);
    ASSERT_EQ(m_pVisual->m_ucLightCount, 3);
    GAO_fn_vSetVisualLightMask(m_pVisual, 0x0003, 0);  // groups 1 and 2 off; 0x81 still matches by bit 15
    EXPECT_EQ(m_pVisual->m_uwLightMask, 0x8004);
    ASSERT_EQ(m_pVisual->m_ucLightCount, 1);
    EXPECT_EQ(Listed(0), pSpecial);
}

TEST_F(GAO_VisualLights, TheListStopsAt255Lights)
{
    // The lights stand at x = 0 to 255 in rising distance. The first 255 fill the list and the one
    // at 255 finds no room, so the last entry is the light at 254.
    for (u32 i = 0; i < 256; ++i)
        GAO_fn_vAddLightToVisual(m_pVisual, Make(LGT_C_ucKindPoint, {static_cast<f32>(i), 0, 0}), nullptr);
    EXPECT_EQ(m_pVisual->m_ucLightCount, 255);
    EXPECT_EQ(m_pVisual->m_ucLightCapacity, 255);
    EXPECT_EQ(Listed(254), &m_apLights[254]->m_stLight);
    EXPECT_EQ(Counter(5, 7), 7u);  // the counter stops at its width
    EXPECT_EQ(Counter(2, 7), 0u);
    // Removing one light makes room again, and the light refused before now takes the last place
    // as the farthest.
    EXPECT_TRUE(GAO_fn_bRemoveLightFromVisual(m_pVisual, &m_apLights[0]->m_stLight));
    GAO_fn_vAddLightToVisual(m_pVisual, &m_apLights[255]->m_stLight, nullptr);
    EXPECT_EQ(m_pVisual->m_ucLightCount, 255);
    EXPECT_EQ(Listed(254), &m_apLights[255]->m_stLight);
}

TEST_F(GAO_VisualLights, BackListsFollowTheVisualWhileBothKeepThem)
{
    GAO_fn_vSetVisualFlags(m_pVisual, m_pVisual->m_ulFlags | GAO_C_ulVisualLightBackLists);
    LGT_st_Light* p = Make(LGT_C_ucKindPoint, {1, 0, 0}, LGT_C_uwEnabled | LGT_C_uwBackLists);
    // Without geometry elements a visual is not put on back-lists.
    GAO_fn_vAddLightToVisual(m_pVisual, p, this);
    EXPECT_EQ(p->m_stVisuals.m_ulCount, 0u);
    // One already listed there leaves them with the flag.
    ENG_fn_bArrayPushPointer(&p->m_stVisuals, m_pVisual);
    ENG_fn_bArrayPushPointer(&p->m_stValues, this);
    GAO_fn_vSetVisualFlags(m_pVisual, m_pVisual->m_ulFlags & ~GAO_C_ulVisualLightBackLists);
    EXPECT_EQ(p->m_stVisuals.m_ulCount, 0u);
    EXPECT_EQ(p->m_stValues.m_ulCount, 0u);
}

TEST_F(GAO_VisualLights, TheKind4SearchTakesTheNearestReachingLight)
{
    GEO_st_Box stBox{{-1, -1, -1}, {1, 1, 1}};
    m_pVisual->m_pstBox = &stBox;
    LGT_st_Light* pOut = Make(LGT_C_ucKindSearched, {20, 0, 0});
    LGT_st_Light* pFar = Make(LGT_C_ucKindSearched, {6, 0, 0});
    LGT_st_Light* pNear = Make(LGT_C_ucKindSearched, {4, 0, 0}, LGT_C_uwEnabled | LGT_C_uwKind4Search);
    // The box runs from -1 to 1, so its diagonal is the root of 12, about 3.46, and the reach is
    // 6.46. The lights at 4 and 6 are within it and the one at 20 is not.
    for (LGT_st_Light* p : {pOut, pFar, pNear})
        p->m_fOuterRadius = 3.0f;  // reach: 3 + the box diagonal 3.46
    LGT_st_Light* apActive[] = {pOut, pFar, pNear};
    REN_st_RendererState stState{};
    stState.m_ppstActiveLights = apActive;
    stState.m_ucActiveLightCount = 3;
    // The removal further down takes no state argument, so its new search needs this global to
    // find the active lights.
    REN_g_pstRendererState = &stState;
    GAO_fn_vPickKind4Light(m_pVisual, &stState, nullptr);
    EXPECT_EQ(m_pVisual->m_pstChosenLight, pNear);
    EXPECT_EQ(m_pVisual->m_fBestLightDistanceSq, 16.0f);
    // Its removal searches again without it.
    EXPECT_FALSE(GAO_fn_bRemoveLightFromVisual(m_pVisual, pNear));
    EXPECT_EQ(m_pVisual->m_pstChosenLight, pFar);
}

TEST_F(GAO_VisualLights, TheNearestLightFactorFadesBetweenTheRadii)
{
    LGT_st_Light* p = Make(LGT_C_ucKindPoint, {3, 0, 0});
    p->m_fInnerRadius = 2.0f;
    p->m_fOuterRadius = 4.0f;
    LGT_st_Light* pSun = Make(LGT_C_ucKindDirectional, {0, 0, 0});
    // At distance 0 with this radius the sun would win if it took part, so choosing p proves that
    // it is skipped.
    pSun->m_fOuterRadius = 100.0f;  // a directional light has no reach here
    LGT_st_Light* apActive[] = {p, pSun};
    REN_st_RendererState stState{};
    stState.m_ppstActiveLights = apActive;
    stState.m_ucActiveLightCount = 2;
    // The start value lies outside the range of a fade factor, so an output left unwritten would
    // be noticed.
    f32 fFactor = -1.0f;
    GAO_fn_vPickNearestLight(m_pVisual, &stState, &fFactor);
    EXPECT_EQ(m_pVisual->m_pstChosenLight, p);
    // Distance 3 lies halfway between the radii: (4 - 3) / (4 - 2) = 0.5.
    EXPECT_FLOAT_EQ(fFactor, 0.5f);
}

TEST_F(GAO_VisualLights, SizeByteOfAPoint)
{
    GEO_st_Box stBox{{0, 0, 0}, {2, 2, 1}};  // D² = 9
    m_pVisual->m_pstBox = &stBox;
    const MTH_st_Vector3 stInside{1, 1, 0.5f};
    SHW_fn_vComputeCasterSize(&stInside, m_pVisual);
    // A point inside the box has distance 0, so the size takes the largest value instead of being
    // divided by zero.
    EXPECT_EQ(m_pVisual->m_ucSizeByte, 255);
    EXPECT_EQ(m_pVisual->m_fSizeDistanceSq, 0.0f);
    struct Case {
        // The expected size is 128 * D / distance to the box, with D = 3 and a limit of 255. From
        // x = 14 the distance is 12, which gives 32; from 0.5 above the box it would be 768 and is
        // cut to 255.
        MTH_st_Vector3 p;
        u8 ucSize;
    } const cases[] = {{{5, 1, 0.5f}, 128 * 3 / 3}, {{14, 1, 0.5f}, 32}, {{2, 2, 1.5f}, 255}, {{8, 1, 0.5f}, 64}};
    // The order matters: the last case, at x = 8, leaves the squared distance 36 in the visual,
    // and the update below works with it.
    for (const Case& c : cases) {
        SHW_fn_vComputeCasterSize(&c.p, m_pVisual);
        EXPECT_EQ(m_pVisual->m_ucSizeByte, c.ucSize) << c.p.x;
    }
    // The update keeps the stored distance and takes the point.
    const MTH_st_Vector3 stPoint{9, 9, 9};
    // The visual holds a pointer to this box, so the change takes effect at once. D is now 6 at
    // the stored distance 6, hence 128 * 6 / 6 = 128.
    stBox.m_stMax = {4, 4, 2};  // D² = 36: twice the size at the stored distance 36
    GAO_fn_vUpdateVisualSize(m_pVisual, &stPoint);
    EXPECT_EQ(m_pVisual->m_ucSizeByte, 128);
    EXPECT_EQ(m_pVisual->m_stSizePoint.x, 9.0f);
}

TEST_F(GAO_VisualLights, AlphaAndDistanceFieldsForTheWorld)
{
    m_pVisual->m_ucBaseAlpha = 200;
    GAO_fn_vSetVisualAlpha(m_pVisual, 100, 78);
    EXPECT_EQ(m_pVisual->m_ucFadeLevel, 100);
    // The faded alpha is the plain product 200 * 100, too large for a byte, and the base alpha
    // itself stays unchanged.
    EXPECT_EQ(m_pVisual->m_uwFadedAlpha, 20000);
    EXPECT_EQ(GAO_fn_ucGetVisualBaseAlpha(m_pVisual), 200);
    GAO_fn_vSetVisualCameraDistance(m_pVisual, 12.5f);
    // The value is stored just as it was given, without squaring, so the caller has to pass a
    // squared distance.
    EXPECT_EQ(m_pVisual->m_fSizeDistanceSq, 12.5f);
    const MTH_st_Vector3 p{3, 4, 0};
    // The visual is at the origin, so the point (3, 4, 0) is the root of 9 + 16 = 25 away.
    EXPECT_FLOAT_EQ(GAO_fn_fDistanceToVisual(&p, m_pVisual), 5.0f);
}

}  // namespace
