// The standard layer set-up's building blocks: the ambient cube, the light
// uploads and the layer's render states.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "../gdrv_fixture.h"

#include <cmath>

namespace {

struct Light {
    MTH_st_Matrix m_stPlacement;
    LGT_st_Light m_stLight{};
    Light(u8 ucKind, MTH_st_Vector3 p)
    {
        MTH_fn_vSetIdentity(&m_stPlacement);
        m_stPlacement.m[3][0] = p.x;
        m_stPlacement.m[3][1] = p.y;
        m_stPlacement.m[3][2] = p.z;
        m_stLight.m_ucKind = ucKind;
        m_stLight.m_pPlacement = &m_stPlacement;
        for (f32& f : m_stLight.m_afFoldColour)
            f = 1.0f;
    }
};

REN_st_AmbientRecord Cube(MTH_st_Vector3 stObject)
{
    REN_st_AmbientRecord st{};
    st.m_stObject = stObject;
    return st;
}

TEST(MAT_AmbientCube, ADirectionalLightAlongMinusZAddsOnlyToTheMinusZFace)
{
    REN_st_AmbientRecord st = Cube({0, 0, 0});
    const f32 afColour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const MTH_st_Vector3 stDown{0, 0, -1};
    MAT_fn_vAddDirToAmbientCube(afColour, &stDown, &st);
    for (u32 f = 0; f < 6; ++f)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(st.m_aafCube[f][c], f == 5 ? afColour[c] : 0.0f) << f << " " << c;
    // A slanted direction shares its colour out by its components.
    const MTH_st_Vector3 stSlant{0.6f, -0.8f, 0.0f};
    MAT_fn_vAddDirToAmbientCube(afColour, &stSlant, &st);
    EXPECT_FLOAT_EQ(st.m_aafCube[0][0], 0.3f);
    EXPECT_FLOAT_EQ(st.m_aafCube[3][0], 0.4f);
    EXPECT_EQ(st.m_aafCube[1][0], 0.0f);
    EXPECT_EQ(st.m_aafCube[2][0], 0.0f);
}

TEST(MAT_AmbientCube, PointAndSpotLightsFadeWithDistanceAndCone)
{
    Light stPoint(LGT_C_ucKindPoint, {0, 0, 4});
    stPoint.m_stLight.m_afAttenuation[0] = -0.125f;  // 1 - d / 8
    stPoint.m_stLight.m_afAttenuation[1] = 1.0f;
    REN_st_AmbientRecord st = Cube({0, 0, 0});
    MAT_fn_vAddPointToAmbientCube(&stPoint.m_stLight, &st);
    EXPECT_FLOAT_EQ(st.m_aafCube[5][0], 0.5f);  // the object lies below the light
    EXPECT_EQ(st.m_aafCube[4][0], 0.0f);

    // A spot whose forward axis points down at the object: the cone factor
    // is clamp(1 x 2 - 1.5) = 0.5; turned away, it is 0.
    Light stSpot(LGT_C_ucKindSpot, {0, 0, 4});
    stSpot.m_stLight.m_afAttenuation[0] = -0.125f;
    stSpot.m_stLight.m_afAttenuation[1] = 1.0f;
    stSpot.m_stLight.m_afAttenuation[2] = 2.0f;
    stSpot.m_stLight.m_afAttenuation[3] = -1.5f;
    stSpot.m_stPlacement.m[1][1] = 0.0f;
    stSpot.m_stPlacement.m[1][2] = -1.0f;
    st = Cube({0, 0, 0});
    MAT_fn_vAddSpotToAmbientCube(&stSpot.m_stLight, &st);
    EXPECT_FLOAT_EQ(st.m_aafCube[5][0], 0.25f);
    stSpot.m_stPlacement.m[1][2] = 1.0f;
    st = Cube({0, 0, 0});
    MAT_fn_vAddSpotToAmbientCube(&stSpot.m_stLight, &st);
    EXPECT_EQ(st.m_aafCube[5][0], 0.0f);
}

class MAT_StandardSetup : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pMaterial = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(m_pMaterial, nullptr);
    }
    void TearDown() override
    {
        MAT_fn_lReleaseMaterial(m_pMaterial);
        GDRV_Test::TearDown();
    }
    std::vector<f32> VS(u32 ulRegister)
    {
        std::vector<f32> af(4);
        Device()->GetVertexShaderConstantF(ulRegister, af.data(), 1);
        return af;
    }
    std::vector<f32> PS(u32 ulRegister)
    {
        std::vector<f32> af(4);
        Device()->GetPixelShaderConstantF(ulRegister, af.data(), 1);
        return af;
    }
    MAT_st_Material* m_pMaterial = nullptr;
};

TEST_F(MAT_StandardSetup, UnderAClipPlaneTheCullingWindingsSwap)
{
    MAT_st_Layer* pLayer = &m_pMaterial->m_pstLayers[0];
    MAT_fn_vSetStatePairCount(pLayer, 1);
    pLayer->m_pstPairs[0] = MAT_st_StatePair{MAT_C_ulCullState, 0};
    REN_st_DrawContext stContext{};
    struct Case {
        u32 ulLayer;
        bool bClip;
        u32 ulDevice;
    } const cases[] = {{2, false, 2}, {3, false, 3}, {1, false, 1}, {2, true, 3}, {3, true, 2}, {1, true, 1}};
    for (const Case& c : cases) {
        pLayer->m_pstPairs[0].m_ulValue = c.ulLayer;
        Driver()->m_ulCapsFlags = c.bClip ? (Driver()->m_ulCapsFlags | GDRV_C_ulCapsClipPlaneActive)
                                          : (Driver()->m_ulCapsFlags & ~GDRV_C_ulCapsClipPlaneActive);
        u32 ulBits = 0;
        EXPECT_EQ(MAT_fn_lApplyLayerRenderStates(pLayer, &ulBits, &stContext), 1);
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), c.ulDevice) << c.ulLayer << " " << c.bClip;
    }
    Driver()->m_ulCapsFlags &= ~GDRV_C_ulCapsClipPlaneActive;
}

TEST_F(MAT_StandardSetup, LightUploadsFillTheirArraysAtTheSlot)
{
    LGT_st_LightFrameData stRow{};
    stRow.m_stDirection = {0, 0, -1};
    stRow.m_stPosition = {1, 2, 3};
    const f32 afColour[4] = {0.5f, 0.5f, 0.25f, 1.0f};
    const f32 afAttenuation[4] = {-0.1f, 1.0f, 2.0f, -1.0f};
    MAT_fn_vUploadVSSpotLight(&stRow, 2, afColour, afAttenuation);
    EXPECT_EQ(VS(MAT_C_ulVSLightDirections + 2), (std::vector<f32>{0, 0, -1, 0}));
    EXPECT_EQ(VS(MAT_C_ulVSLightPositions + 2), (std::vector<f32>{1, 2, 3, 1}));
    EXPECT_EQ(VS(MAT_C_ulVSLightColors + 2), (std::vector<f32>{0.5f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(VS(MAT_C_ulVSLightAttenuations + 2), (std::vector<f32>{-0.1f, 1.0f, 2.0f, -1.0f}));
    MAT_fn_vUploadPSDirLight(&stRow, 1, afColour, afAttenuation);
    EXPECT_EQ(PS(MAT_C_ulPSLightDirections + 1), (std::vector<f32>{0, 0, -1, 0}));
    EXPECT_EQ(PS(MAT_C_ulPSLightColors + 1), (std::vector<f32>{0.5f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(PS(MAT_C_ulPSLightPositions + 1), (std::vector<f32>{0, 0, 0, 0}));  // a directional light has none
}

}  // namespace
