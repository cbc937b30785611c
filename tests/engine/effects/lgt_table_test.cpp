// The light table: slots handed out and reused, the frame's coefficients and
// colour, the view-space records with their fades, and the light's box.
#include "engine/effects/env_connect.h"
#include "engine/effects/lgt_light.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/eng_thread.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace kova_test {
namespace {

// Takes lights through the light table: Make creates one, LGT_fn_vPrepareLight gives it a frame
// row and computes its coefficients, and LGT_fn_vPrepareFrameLights fills the view-space records
// and fades for a camera matrix. The tests then read the light itself or its record, found by the
// frame row. The table is shared by all lights, so the fixture remembers those it made and frees
// them after each test.
class LightTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        ENV_fn_vConnect();  // an object's light is made through it
    }
    void TearDown() override
    {
        // The lights go before the arrays, because freeing a light also clears its slot in the
        // table.
        for (LGT_st_Light* p : m_vLights)
            LGT_fn_vFreeLight(p);
        LGT_fn_vReleaseLightArrays();
    }
    // The placement is borrowed, not copied: the matrix must live as long as frames are prepared
    // with the light. The fixture frees the light unless Free does so earlier.
    LGT_st_Light* Make(u8 ucKind, MTH_st_Matrix* pPlacement = nullptr)
    {
        LGT_st_Light* p = LGT_fn_pstCreateLight();
        p->m_ucKind = ucKind;
        p->m_pPlacement = pPlacement;
        m_vLights.push_back(p);
        return p;
    }
    void Free(LGT_st_Light* p)
    {
        // Taking the light off the list first keeps TearDown from freeing it a second time.
        std::erase(m_vLights, p);
        LGT_fn_vFreeLight(p);
    }
    std::vector<LGT_st_Light*> m_vLights;
};

TEST_F(LightTableTest, FreedSlotsAreReusedLastFirstAndNewRecordsAreIdentity)
{
    LGT_st_Light* a = Make(LGT_C_ucKindPoint);
    LGT_st_Light* b = Make(LGT_C_ucKindPoint);
    LGT_st_Light* c = Make(LGT_C_ucKindPoint);
    for (LGT_st_Light* p : {a, b, c})
        LGT_fn_vPrepareLight(p);
    // Rows are handed out from 0 upward, so the third light prepared has row 2.
    EXPECT_EQ(c->m_uwFrameRow, 2);
    const LGT_st_LightFrameData* pRecord = LGT_fn_pstGetFrameData(2);
    ASSERT_NE(pRecord, nullptr);
    // The record is read as plain floats. In a 4 by 4 matrix the diagonal lies at 0, 5, 10 and 15,
    // the indices divisible by 5.
    const f32* m = reinterpret_cast<const f32*>(pRecord);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    // Row 0 is freed before row 1, so the next two lights get 1 and then 0. Once both are taken,
    // the light after them gets the new row 3.
    Free(a);
    Free(b);
    EXPECT_EQ(LGT_fn_pstGetSlotLight(1), nullptr);
    LGT_st_Light* d = Make(LGT_C_ucKindPoint);
    LGT_st_Light* e = Make(LGT_C_ucKindPoint);
    LGT_fn_vPrepareLight(d);
    LGT_fn_vPrepareLight(e);
    EXPECT_EQ(d->m_uwFrameRow, 1);
    EXPECT_EQ(e->m_uwFrameRow, 0);
    EXPECT_EQ(LGT_fn_pstGetSlotLight(1), d);
    LGT_st_Light* f = Make(LGT_C_ucKindPoint);
    LGT_fn_vPrepareLight(f);
    EXPECT_EQ(f->m_uwFrameRow, 3);
}

TEST_F(LightTableTest, Coefficients)
{
    LGT_st_Light* pEqual = Make(LGT_C_ucKindPoint);
    // With no distance between start and end the slope would be a division by zero; both
    // coefficients are expected to be 0 instead.
    pEqual->m_fRangeStart = pEqual->m_fRangeEnd = 2.0f;
    LGT_st_Light* pPoint = Make(LGT_C_ucKindSearched);
    // From 1 to 3 the linear pair is -0.5 and 1.5, and the quadratic pair -0.125 and 1.125. At
    // distance 3 that gives -1.5 + 1.5 and -1.125 + 1.125, both 0.
    pPoint->m_fRangeStart = 1.0f;
    pPoint->m_fRangeEnd = 3.0f;
    pPoint->m_afColor[0] = 0.5f;
    pPoint->m_afColor[3] = 0.25f;
    pPoint->m_fAnimIntensity = 2.0f;
    LGT_st_Light* pSpot = Make(LGT_C_ucKindSpot);
    pSpot->m_fInnerAngle = pSpot->m_fOuterAngle = 1.0f;
    for (LGT_st_Light* p : {pEqual, pPoint, pSpot})
        LGT_fn_vPrepareLight(p);
    EXPECT_EQ(pEqual->m_afAttenuation[0], 0.0f);
    EXPECT_EQ(pEqual->m_afAttenuation[1], 0.0f);
    // Linear and quadratic give 1 at the start and 0 at the end.
    for (f32 d : {1.0f, 3.0f}) {
        EXPECT_NEAR(pPoint->m_afAttenuation[0] * d + pPoint->m_afAttenuation[1], d == 1.0f ? 1.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(pPoint->m_afQuadAtt[0] * d * d + pPoint->m_afQuadAtt[1], d == 1.0f ? 1.0f : 0.0f, 1e-6f);
    }
    // The animated intensity of 2.0 doubles the colour's 0.5 to 1.0 but leaves the fourth
    // component at 0.25.
    EXPECT_FLOAT_EQ(pPoint->m_afShaderColour[0], 1.0f);
    EXPECT_FLOAT_EQ(pPoint->m_afShaderColour[3], 0.25f);
    // Equal inner and outer angles leave no width to divide by, so the factor becomes the largest
    // finite float.
    EXPECT_EQ(pSpot->m_afAttenuation[2], 3.4028235e38f);
}

// Light fades run from 50 to 100 and shadow fades from 10 to 20. At 75 the light is at (100 - 75)
// / 50 = 0.5, and at 15 the shadow is at (20 - 15) / 10 = 0.5.
TEST_F(LightTableTest, FadesByCameraDistance)
{
    struct Case {
        const char* name;
        u8 ucKind;
        u16 uwFlags;
        f32 fDistance;
        f32 fFade, fShadowFade;
        // Flags the preparation has to leave set besides those the light started with.
        u16 uwSetFlags;
    };
    const Case cases[] = {
        {"a point exactly at the fade end", LGT_C_ucKindPoint, 0, 100.0f, 0.0f, 0.0f, LGT_C_uwSwitchedOff},
        {"a point half-way", LGT_C_ucKindPoint, 0, 75.0f, 0.5f, 0.0f, 0},
        {"a directional light far away", LGT_C_ucKindDirectional, LGT_C_uwPerPixel, 1000.0f, 1.0f, 0.0f, 0},
        {"a kind-4 light far away", LGT_C_ucKindSearched, 0, 1000.0f, 1.0f, 0.0f, 0},
        {"a shadow beyond its end", LGT_C_ucKindSpot, LGT_C_uwPerPixel, 30.0f, 1.0f, 0.0f,
         LGT_C_uwNoLocalMap | LGT_C_uwSplit},
        {"a shadow half-way", LGT_C_ucKindPoint, LGT_C_uwPerPixel, 15.0f, 1.0f, 0.5f, LGT_C_uwSplit},
    };
    MTH_st_Matrix stView;
    MTH_fn_vSetIdentity(&stView);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MTH_st_Matrix stPlace;
        MTH_fn_vSetIdentity(&stPlace);
        // The view is the identity, so the camera sits at the origin and this offset is the
        // distance to it.
        stPlace.m[3][0] = c.fDistance;
        LGT_st_Light* p = Make(c.ucKind, &stPlace);
        // The three flags the preparation decides are set beforehand, so a case that expects one
        // to be absent shows that it was cleared.
        LGT_fn_vSetLightFlags(p, c.uwFlags | LGT_C_uwSwitchedOff | LGT_C_uwNoLocalMap | LGT_C_uwSplit);
        p->m_fFadeStart = 50.0f;
        p->m_fFadeEnd = 100.0f;
        p->m_fShadowFadeStart = 10.0f;
        p->m_fShadowFadeEnd = 20.0f;
        LGT_fn_vPrepareLight(p);
        LGT_fn_vPrepareFrameLights(&stView);
        EXPECT_FLOAT_EQ(p->m_fFade, c.fFade);
        EXPECT_FLOAT_EQ(p->m_fShadowFade, c.fShadowFade);
        EXPECT_EQ(p->m_uwFlags, c.uwFlags | c.uwSetFlags);
        // The light points at stPlace, which ends with this pass of the loop, so it must leave the
        // table before the next frame is prepared.
        Free(p);
    }
}

TEST_F(LightTableTest, ViewSpaceRecords)
{
    MTH_st_Matrix stView, stPlace;
    MTH_fn_vSetIdentity(&stView);
    stView.m[3][2] = 10.0f;  // the camera moves the world along z
    MTH_fn_vSetIdentity(&stPlace);
    stPlace.m[3][0] = 2.0f;
    LGT_st_Light* pSpot = Make(LGT_C_ucKindSpot, &stPlace);
    LGT_fn_vPrepareLight(pSpot);
    LGT_fn_vPrepareFrameLights(&stView);
    const LGT_st_LightFrameData* r = LGT_fn_pstGetFrameData(pSpot->m_uwFrameRow);
    ASSERT_NE(r, nullptr);
    // The x comes from the light's placement and the z from the view, so both matrices went into
    // the position.
    EXPECT_FLOAT_EQ(r->m_stPosition.x, 2.0f);
    EXPECT_FLOAT_EQ(r->m_stPosition.z, 10.0f);
    EXPECT_FLOAT_EQ(r->m_stDirection.y, 1.0f);  // the light shines along its y
    // The view's shift of 10 along z must move the position but not the direction.
    EXPECT_FLOAT_EQ(r->m_stDirection.z, 0.0f);
}

TEST_F(LightTableTest, OnASnapshotThreadThePreparationUsesTheSnapshotsLights)
{
    GAO_fn_vInitStore();
    ASSERT_TRUE(GAO_fn_bCreateSafeData());
    GAO_fn_vResetSafeData();
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_NE(o, nullptr);
    // Setting these identity flags gives the object its extended block, with a light in it, and
    // its matrix.
    GAO_fn_lChangeIdentityFlags(o, GAO_C_ulLight | GAO_C_ulPlacement | GAO_C_ulMatrix);
    ASSERT_NE(o->m_pstExtended, nullptr);
    LGT_st_Light* pLight = o->m_pstExtended->m_pstLight;
    ASSERT_NE(pLight, nullptr);
    pLight->m_ucKind = LGT_C_ucKindPoint;
    auto* pMatrix = const_cast<MTH_st_Matrix*>(GAO_fn_pstGetMatrix(o));
    // The light reads the object's own matrix, so the writes below move the light directly.
    ASSERT_EQ(pLight->m_pPlacement, pMatrix);
    pMatrix->m[3][0] = 2.0f;
    // The light needs its frame row before the snapshot is taken, because the snapshot's lights
    // are counted up to that row.
    LGT_fn_vPrepareLight(pLight);
    EXPECT_NE(GAO_fn_lStoreObjectSafeData(o), GAO_C_ulSafeNone);
    EXPECT_EQ(GAO_fn_ulSafeLightCount(), pLight->m_uwFrameRow + 1u);
    // The live light moves on after the snapshot.
    pMatrix->m[3][0] = 50.0f;
    MTH_st_Matrix stView;
    MTH_fn_vSetIdentity(&stView);
    const LGT_st_LightFrameData* r = LGT_fn_pstGetFrameData(pLight->m_uwFrameRow);
    // While this flag is set, the thread counts as one that works on the snapshot; it is cleared
    // before the second run, which has to use the live light.
    ENG_fn_vSetSafeDataFlag(1);
    LGT_fn_vPrepareFrameLights(&stView);
    ENG_fn_vSetSafeDataFlag(0);
    // The snapshot still has the light at 2, although the live matrix already says 50. The second
    // run fills the same record from the live one.
    EXPECT_EQ(r->m_stPosition.x, 2.0f);
    LGT_fn_vPrepareFrameLights(&stView);
    EXPECT_EQ(r->m_stPosition.x, 50.0f);

    GAO_fn_lChangeIdentityFlags(o, 0);
    // The snapshot data was created after the store and is freed before it.
    GAO_fn_vFreeSafeData();
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

TEST_F(LightTableTest, Boxes)
{
    const MTH_st_Vector3 p{1.0f, 2.0f, 3.0f}, up{0.0f, 1.0f, 0.0f};
    LGT_st_Light* pPoint = Make(LGT_C_ucKindPoint);
    pPoint->m_fRangeEnd = 4.0f;
    pPoint->m_fBoundsRange = 8.0f;
    GEO_st_Box box;
    // The return value is the light's kind. The box reaches the bounds range of 8 around the
    // position, so its largest x is 1 + 8 = 9.
    EXPECT_EQ(LGT_fn_bComputeLightBounds(&p, pPoint, &box, &up), LGT_C_ucKindPoint);
    EXPECT_FLOAT_EQ(box.m_stMax.x, 9.0f);
    // Without specular the box shrinks to the range end of 4: the smallest x is 1 - 4 = -3 and the
    // largest z is 3 + 4 = 7.
    LGT_fn_vSetLightFlags(pPoint, LGT_C_uwNoSpecular);
    LGT_fn_bComputeLightBounds(&p, pPoint, &box, &up);
    EXPECT_FLOAT_EQ(box.m_stMin.x, -3.0f);
    EXPECT_FLOAT_EQ(box.m_stMax.z, 7.0f);

    LGT_st_Light* pSpot = Make(LGT_C_ucKindSpot);
    pSpot->m_fRangeEnd = pSpot->m_fBoundsRange = 2.0f;
    // The outer angle is the whole opening of the cone, so its half, 45 degrees, has a tangent of
    // 1 and the radius at distance 2 is 2. Along y the box runs from 2 to 4, and sideways it
    // reaches x = 1 - 2 = -1 and z = 3 + 2 = 5.
    pSpot->m_fOuterAngle = 1.5707964f;  // a cone radius of the range at its end
    LGT_fn_bComputeLightBounds(&p, pSpot, &box, &up);
    EXPECT_FLOAT_EQ(box.m_stMin.y, 2.0f);
    EXPECT_FLOAT_EQ(box.m_stMax.y, 4.0f);
    EXPECT_NEAR(box.m_stMin.x, -1.0f, 1e-5f);
    EXPECT_NEAR(box.m_stMax.z, 5.0f, 1e-5f);

    LGT_st_Light* pSun = Make(LGT_C_ucKindDirectional);
    // A directional light's box does not follow the position: its largest z is 1, although the
    // position passed in has z at 3.
    LGT_fn_bComputeLightBounds(&p, pSun, &box, &up);
    EXPECT_FLOAT_EQ(box.m_stMin.x, -1.0f);
    EXPECT_FLOAT_EQ(box.m_stMax.z, 1.0f);
}

}  // namespace
}  // namespace kova_test
