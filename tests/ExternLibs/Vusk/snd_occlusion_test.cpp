/*
 * Checks how an occlusion input becomes an attenuation in decibels and how that lowers a sound's
 * volume. Each layer adds its weight times the sum of amount times attenuation over its enabled
 * materials, the obstruction adds its own decibels, and the total stops at -96 dB. Every test
 * starts from the same input, worth -6 dB, and changes only what it needs.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_occlusion.h"

#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

namespace {

class SND_Occlusion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second is disabled.
        m_UpperHalf.SetOcclusionMaterials({Material(7, 0, -12.0f), Material(8, 1, -30.0f)});
        // One layer of weight 0.5 with the full amount of material 7: 0.5 * 1.0 * -12 = -6 dB.
        m_stInput.m_ulLayerCount = 1;
        m_stInput.m_astLayers[0].m_fWeight = 0.5f;
        m_stInput.m_astLayers[0].m_ulMaterialCount = 1;
        m_stInput.m_astLayers[0].m_astMaterials[0] = {7, 1.0f};
    }

    static SND_st_OcclusionMaterial Material(s32 lId, u32 ulEnabled, f32 fAttenuation)
    {
        SND_st_OcclusionMaterial st = {};
        st.m_lId = lId;
        st.m_ulEnabled = ulEnabled;
        st.m_fSoftwareAttenuation = fAttenuation;
        return st;
    }

    snd_fake::UpperHalfScope m_UpperHalf;
    // Cleared to zero, so there is no obstruction until a test sets one.
    SND_st_OcclusionInput m_stInput = {};
};

TEST_F(SND_Occlusion, AWeightedLayerOfEnabledMaterials)
{
    EXPECT_NEAR(SND_fn_fGetOcclusionAttenuation(&m_stInput), -6.0f, 1e-5f);
    // A disabled material, no material and the renderer's default add nothing.
    m_stInput.m_astLayers[0].m_ulMaterialCount = 4;
    // If the disabled material counted, it would add 0.5 * -30 = -15 dB.
    m_stInput.m_astLayers[0].m_astMaterials[1] = {8, 1.0f};
    m_stInput.m_astLayers[0].m_astMaterials[2] = {0, 1.0f};
    m_stInput.m_astLayers[0].m_astMaterials[3] = {-1, 1.0f};
    EXPECT_NEAR(SND_fn_fGetOcclusionAttenuation(&m_stInput), -6.0f, 1e-5f);
    // Two layers add up, and the total stops at silence.
    m_stInput.m_ulLayerCount = 2;
    // The second layer alone is 1.0 * 10 * -12 = -120 dB; with the first layer's -6 the sum is
    // -126, which is held at -96.
    m_stInput.m_astLayers[1] = {1.0f, 1, {{7, 10.0f}}};
    EXPECT_EQ(SND_fn_fGetOcclusionAttenuation(&m_stInput), -96.0f);
}

TEST_F(SND_Occlusion, TheObstructionAddsItsDecibelsUnlessTheSettingsSayOtherwise)
{
    // Half the amplitude is about -6.02 dB, which joins the material's -6 to make -12.02.
    m_stInput.m_fObstruction = 0.5f;
    EXPECT_NEAR(SND_fn_fGetOcclusionAttenuation(&m_stInput), -12.02f, 0.02f);
    m_UpperHalf.SetOcclusionSettings({1, 0.0f, 0.0f});
    EXPECT_NEAR(SND_fn_fGetOcclusionAttenuation(&m_stInput), -6.0f, 1e-5f);
}

// Asked at every update: the material is said once, with its id.
TEST_F(SND_Occlusion, AnUnknownMaterialGivesNothingAtOnce)
{
    // With an obstruction and a valid material also present, the 0 dB expected below shows that
    // one unknown id voids the whole result, not just its own share.
    m_stInput.m_fObstruction = 0.5f;
    m_stInput.m_astLayers[0].m_ulMaterialCount = 2;
    m_stInput.m_astLayers[0].m_astMaterials[1] = {99, 1.0f};
    snd_fake::SoundErrors errors;
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(SND_fn_fGetOcclusionAttenuation(&m_stInput), 0.0f);
    ASSERT_EQ(errors.Numbered(8).size(), 1u);
    EXPECT_EQ(errors.Numbered(8)[0].m_Text, "Invalid occlusion material Id 99.");
}

TEST_F(SND_Occlusion, CountsBeyondTheRecordAreReadAsItsSize)
{
    // Two layers of five materials: a larger count reads no further.
    m_stInput.m_ulLayerCount = 7;
    m_stInput.m_astLayers[0].m_ulMaterialCount = 9;
    for (SND_st_OcclusionMaterialAmount& st : m_stInput.m_astLayers[0].m_astMaterials)
        st = {7, 0.5f};
    m_stInput.m_astLayers[1] = {0.25f, 1, {{7, 1.0f}}};
    // 0.5 * (5 * 0.5 * -12) + 0.25 * -12
    EXPECT_NEAR(SND_fn_fGetOcclusionAttenuation(&m_stInput), -18.0f, 1e-5f);
}

TEST_F(SND_Occlusion, APositionedSoundIsLoweredByTheAttenuationKeptForIt)
{
    SND_st_OcclusionState stState = {};
    _SoundParam stParams = {};
    stParams.m_stOcclusion = m_stInput;
    SND_fn_vApplyOcclusion(&stState, &stParams);
    EXPECT_EQ(stParams.m_rVolume, -6 * 0x10000);
    EXPECT_EQ(stState.m_rAttenuation, -6 * 0x10000);
    // A sound without position keeps its volume.
    _SoundParam stFlat = {};
    // The state still holds -6 dB from the call above, so the unchanged volume comes from this
    // flag and not from an empty state.
    stFlat.m_ulFlags = SND_C_ulParamNoPosition;
    stFlat.m_stOcclusion = m_stInput;
    SND_fn_vApplyOcclusion(&stState, &stFlat);
    EXPECT_EQ(stFlat.m_rVolume, 0);
}

}  // namespace
