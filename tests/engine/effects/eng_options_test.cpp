// The engine options: the read from the user's settings within each option's
// range, and what applying each one sets. They sit with the effects, the
// highest library whose targets the options set (the shaders, the world, the
// renderer and the effects each connect theirs).
#include "engine/effects/env_connect.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/par_particles.h"
#include "engine/graphicdxkit/gdrv_geometry_settings.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/world/gao_bend_settings.h"
#include "engine/world/wor_connect.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"
#include "platform/win32/win32_registry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Relative to HKEY_CURRENT_USER, where SetValue writes. It has to name the key that
// ENG_fn_plInitOptions reads, or the values the range test stores would never be seen.
constexpr const char* kEngineKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\";

// The values behind every option target the connected modules name, kept
// before a test applies options and put back after it: the modules' tests
// that share the process read them as the modules start them.
class OptionTargetValues {
public:
    // Replaces whatever an earlier call kept. The pointers come from the targets connected at this
    // moment, so the modules must have connected before the call.
    void Keep()
    {
        const ENG_st_OptionTargets& st = ENG_fn_stOptionTargets();
        m_aKept.clear();
        // The list is written by hand: a target left out here keeps the value a test gave it and
        // carries it into later tests. The two occlusion switches are separate entries because
        // KeepOne takes one value at a time.
        KeepEach(st.m_pulPostProcessFlags, st.m_pbAspectRatioOverride, st.m_pfAspectRatio, st.m_pfShadowDrawDistance,
                 st.m_plShadowBlurQuality, st.m_pfCameraViewDistanceScale, st.m_apbOcclusionQueriesOff[0],
                 st.m_apbOcclusionQueriesOff[1], st.m_pfEnvShaderLodFactor, st.m_pfCharacterShaderLodFactor,
                 st.m_pbCompileShadersIfMissing, st.m_pbBendableVegetation, st.m_pfTerrainLodFactor,
                 st.m_pbGrassCollision, st.m_pbVegetationSettingsChanged, st.m_pfGrassDensityScale,
                 st.m_pfGrassFadeDistanceScale, st.m_plImportanceLevel, st.m_plParticleQuality,
                 st.m_pfParticleCountFactor, st.m_pulParticleSettingsChanges);
    }
    // Writes through the pointers Keep stored instead of asking for the targets again, so the same
    // variables get their values back even if a target was connected elsewhere in between.
    void PutBack()
    {
        for (const Kept& st : m_aKept)
            std::memcpy(st.p, st.auc, st.ulSize);
    }

private:
    // One saved value as raw bytes, so that floats, integers and single-byte flags fit in the same
    // vector.
    struct Kept {
        void* p;
        size_t ulSize;
        u8 auc[4];
    };
    // The fold over the comma operator calls KeepOne once per pointer, from left to right, with
    // each type deduced separately.
    template <class... T>
    void KeepEach(T*... p)
    {
        (KeepOne(p), ...);
    }
    template <class T>
    void KeepOne(T* p)
    {
        // The byte buffer in Kept holds four bytes; a wider target stops the build here instead of
        // overrunning it.
        static_assert(sizeof(T) <= 4);
        // A target that nobody has connected has no value to keep, and storing it would make
        // PutBack write through null.
        if (!p)
            return;
        Kept st{p, sizeof(T), {}};
        std::memcpy(st.auc, p, sizeof(T));
        m_aKept.push_back(st);
    }
    std::vector<Kept> m_aKept;
};

// SetUp saves the settings, the option table and KOVA_HOME, and TearDown puts them back, so a test
// may change them freely. Each test runs with a fresh directory as its KOVA_HOME.
class ENG_Options : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        // The modules whose settings the options set name them as targets.
        SHC_fn_vConnect();
        WOR_fn_vConnect();
        REN_fn_vConnect();
        ENV_fn_vConnect();
        char szPattern[] = "/tmp/kova-options-XXXXXX";
        // mkdtemp replaces the X characters in place, so afterwards szPattern holds the real path.
        // A failure leaves SetUp before the environment is touched.
        ASSERT_NE(mkdtemp(szPattern), nullptr);
        m_oHome = szPattern;
        const char* szOld = std::getenv("KOVA_HOME");
        // Kept apart from the string because an unset variable and an empty one must be restored
        // differently.
        m_bHadHome = szOld != nullptr;
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        if (szOld)
            m_oOldHome = szOld;
        setenv("KOVA_HOME", m_oHome.c_str(), 1);
        m_bDegraded = TEX_g_bDegradedTextures;
        m_ulPostFlags = PFX_g_ulPostProcessFlags;
        std::memcpy(m_alOptions, ENG_al_OptionValues, sizeof(m_alOptions));
        // Must follow the four connects above, since it looks up the targets they name.
        m_oTargets.Keep();
    }
    void TearDown() override
    {
        std::memcpy(ENG_al_OptionValues, m_alOptions, sizeof(m_alOptions));
        m_oTargets.PutBack();
        TEX_g_bDegradedTextures = m_bDegraded;
        PFX_g_ulPostProcessFlags = m_ulPostFlags;
        if (m_bHadHome)
            setenv("KOVA_HOME", m_oOldHome.c_str(), 1);
        else
            unsetenv("KOVA_HOME");
        std::system(("rm -rf '" + m_oHome + "'").c_str());
        GDRV_Test::TearDown();
    }
    // Creates the key if it is missing, then stores the bytes with the given type. The ASSERT
    // macros return only from this helper, so a failure is recorded but the calling test goes on.
    static void SetValue(const char* szName, DWORD ulType, const std::vector<u8>& a)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kEngineKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  0);
        ASSERT_EQ(RegSetValueEx(h, szName, 0, ulType, a.data(), static_cast<DWORD>(a.size())), 0);
        RegCloseKey(h);
    }
    static void SetDword(const char* szName, s32 l)
    {
        const u32 ul = static_cast<u32>(l);
        // A DWORD is stored with its low byte first: 1024 (0x400) becomes 0, 4, 0, 0 and -3
        // becomes FD FF FF FF.
        SetValue(szName, REG_DWORD, {u8(ul), u8(ul >> 8), u8(ul >> 16), u8(ul >> 24)});
    }
    // Applies one option with a value.
    static bool Apply(ENG_eOption eOption, s32 lValue)
    {
        // Goes straight into the table, past the range check made when settings are read, so the
        // value reaches the option exactly as the test gives it.
        ENG_al_OptionValues[eOption] = lValue;
        return ENG_fn_bApplyOption(eOption);
    }

    std::string m_oHome, m_oOldHome;
    bool m_bHadHome = false;
    u8 m_bDegraded = 0;
    u32 m_ulPostFlags = 0;
    // Copied whole with sizeof, so its type and length must stay those of ENG_al_OptionValues.
    s32 m_alOptions[ENG_C_ulOptionCount] = {};
    OptionTargetValues m_oTargets;
};

TEST_F(ENG_Options, ReadFromTheUserSettingsWithinTheirRanges)
{
    SetDword("VerticalSync", 5);         // above its maximum 1
    SetDword("Gamma", -3);               // below its minimum 0
    SetValue("ShadowBlurQuality", REG_SZ, {'1', 0});  // not a DWORD
    SetDword("NbShadowBuffers", 7);      // never read
    SetDword("ScreenResolutionWidth", 1024);
    ENG_al_OptionValues[ENG_eOption_EnableGlow] = 0;  // overwritten by its default

    // The call returns the table itself, not a copy.
    EXPECT_EQ(ENG_fn_plInitOptions(), ENG_al_OptionValues);
    struct Case {
        ENG_eOption m_eOption;
        s32 m_lValue;
    };
    // 5 is cut to 1 and -3 raised to 0. The string value is ignored, so the blur quality falls
    // back to its default 3, and the stored 7 leaves NbShadowBuffers at 0. Glow and the screen
    // height were never stored and get their defaults, 1 and 600.
    for (const Case& c : {Case{ENG_eOption_VerticalSync, 1}, Case{ENG_eOption_Gamma, 0},
                          Case{ENG_eOption_ShadowBlurQuality, 3}, Case{ENG_eOption_NbShadowBuffers, 0},
                          Case{ENG_eOption_ScreenResolutionWidth, 1024}, Case{ENG_eOption_EnableGlow, 1},
                          Case{ENG_eOption_ScreenResolutionHeight, 600}})
        EXPECT_EQ(ENG_al_OptionValues[c.m_eOption], c.m_lValue) << ENG_C_astOptionDescriptors[c.m_eOption].m_szName;
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        EXPECT_EQ(ENG_C_astOptionDescriptors[i].m_bReadFromRegistry, i != ENG_eOption_NbShadowBuffers) << i;
}

TEST_F(ENG_Options, WithoutSettingsEveryOptionHasItsDefault)
{
    // Nothing has been stored in this test's fresh home, so each value must come from the
    // descriptor table.
    ENG_fn_plInitOptions();
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        EXPECT_EQ(ENG_al_OptionValues[i], ENG_C_astOptionDescriptors[i].m_lDefault) << i;
}

TEST_F(ENG_Options, EveryOptionAppliesAndNoOtherNumber)
{
    // Applying can reach the device, as gamma does with its ramp, so a driver exists before the
    // loop.
    ASSERT_TRUE(Create());
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        EXPECT_TRUE(ENG_fn_bApplyOption(i)) << ENG_C_astOptionDescriptors[i].m_szName;
    // The count is the first number past the last option; 0xFFFFFFFF is -1 seen as unsigned, which
    // a signed comparison would let through.
    EXPECT_FALSE(ENG_fn_bApplyOption(ENG_C_ulOptionCount));
    EXPECT_FALSE(ENG_fn_bApplyOption(0xFFFFFFFF));
}

TEST_F(ENG_Options, ApplyingSetsTheSettingsTheirOwnersRead)
{
    // Starts with one blur bit and the glow bit. Quality 2 swaps 0x100 for 0x200 and leaves 0x8
    // alone; turning glow off then clears 0x8, and the next two options add 0x40 and 0x80, giving
    // 0x2C0.
    PFX_g_ulPostProcessFlags = 0x100 | 0x8;
    EXPECT_TRUE(Apply(ENG_eOption_PostProcessBlurQuality, 2));
    EXPECT_EQ(PFX_g_ulPostProcessFlags, 0x200u | 0x8u);
    EXPECT_TRUE(Apply(ENG_eOption_EnableGlow, 0));
    EXPECT_TRUE(Apply(ENG_eOption_EnableGodRays, 1));
    EXPECT_TRUE(Apply(ENG_eOption_EnableHeatDistortion, 1));
    EXPECT_EQ(PFX_g_ulPostProcessFlags, 0x200u | 0x40u | 0x80u);

    // Cleared first, so the 1 checked below can only come from applying the option. The ratio is
    // given in hundredths: 177 becomes 1.77.
    REN_g_bAspectRatioOverride = 0;
    EXPECT_TRUE(Apply(ENG_eOption_AspectRatioOverride, 177));
    EXPECT_FLOAT_EQ(REN_g_fAspectRatio, 1.77f);
    EXPECT_EQ(REN_g_bAspectRatioOverride, 1);

    TEX_g_bDegradedTextures = 0;
    EXPECT_TRUE(Apply(ENG_eOption_DegradedTextures, 1));
    EXPECT_EQ(TEX_g_bDegradedTextures, 1);

    // The option says "use" while the targets say "off", so 0 must set both switches and 1 must
    // clear them.
    EXPECT_TRUE(Apply(ENG_eOption_UseOcclusionQueries, 0));
    EXPECT_EQ(REN_g_abOcclusionQueriesOff[0], 1);
    EXPECT_EQ(REN_g_abOcclusionQueriesOff[1], 1);
    EXPECT_TRUE(Apply(ENG_eOption_UseOcclusionQueries, 1));
    EXPECT_EQ(REN_g_abOcclusionQueriesOff[0], 0);

    // The compile switch is on only for the value 1.
    EXPECT_TRUE(Apply(ENG_eOption_EnableShaderCompilationIfMissing, 1));
    EXPECT_EQ(SHD_g_bCompileShadersIfMissing, 1);
    EXPECT_TRUE(Apply(ENG_eOption_EnableShaderCompilationIfMissing, 0));
    EXPECT_EQ(SHD_g_bCompileShadersIfMissing, 0);

    // Divided values and integer values.
    EXPECT_TRUE(Apply(ENG_eOption_EnvShaderLODCoefficient, 25));
    EXPECT_FLOAT_EQ(SHD_g_fEnvShaderLodFactor, 2.5f);
    EXPECT_TRUE(Apply(ENG_eOption_CameraViewDistanceScale, 250));
    EXPECT_FLOAT_EQ(REN_g_fCameraViewDistanceScale, 2.5f);
    EXPECT_TRUE(Apply(ENG_eOption_EnvStartingMeshLOD, 2));
    EXPECT_EQ(GDRV_g_lEnvStartingMeshLod, 2);
    EXPECT_TRUE(Apply(ENG_eOption_ShadowBlurQuality, 1));
    EXPECT_EQ(SHW_g_lShadowBlurQuality, 1);
    EXPECT_TRUE(Apply(ENG_eOption_BendableVegetation, 0));
    EXPECT_EQ(GAO_g_bBendableVegetation, 0);
    EXPECT_TRUE(Apply(ENG_eOption_BendableVegetation, 1));
    EXPECT_EQ(GAO_g_bBendableVegetation, 1);

    // Vegetation settings mark the vegetation changed; particle settings
    // count a change.
    ENV_g_bVegetationSettingsChanged = 0;
    EXPECT_TRUE(Apply(ENG_eOption_DetailGrassDensityScale, 20));
    EXPECT_FLOAT_EQ(ENV_g_fGrassDensityScale, 2.0f);
    EXPECT_EQ(ENV_g_bVegetationSettingsChanged, 1);
    // The counter is never reset here, so the test compares with its value just before and expects
    // exactly one more.
    const u32 ulChanges = PAR_g_ulParticleSettingsChanges;
    EXPECT_TRUE(Apply(ENG_eOption_ParticleEffectNumber, 5));
    EXPECT_FLOAT_EQ(PAR_g_fParticleCountFactor, 0.5f);
    EXPECT_EQ(PAR_g_ulParticleSettingsChanges, ulChanges + 1);
}

TEST_F(ENG_Options, GammaSetsTheRampOnlyFullScreen)
{
    // The windowed case: applying still reports success, but the ramp must stay byte for byte the
    // same.
    ASSERT_TRUE(Create(true));
    D3DGAMMARAMP stBefore, stAfter;
    Device()->GetGammaRamp(0, &stBefore);
    EXPECT_TRUE(Apply(ENG_eOption_Gamma, 333));
    Device()->GetGammaRamp(0, &stAfter);
    EXPECT_EQ(std::memcmp(&stBefore, &stAfter, sizeof stAfter), 0);
    // The windowed driver goes before the full-screen one is created.
    GDRV_fn_vDestroyDriver();

    ASSERT_TRUE(Create(false));
    EXPECT_TRUE(Apply(ENG_eOption_Gamma, 333));
    Device()->GetGammaRamp(0, &stAfter);
    // The option is in thousandths: 333 gives 0.333, and 1 / (0.6993 + 0.5) is about 0.834. An
    // exponent below 1 lifts the middle of the ramp: entry 128 lands near 36,900, where a straight
    // line would give 32,896.
    const f32 e = 1.0f / (2.1f * 0.333f + 0.5f);
    EXPECT_NEAR(e, 0.834f, 0.001f);
    // 0 and 1 stay fixed under any positive exponent, so the ends hold whatever the gamma.
    EXPECT_EQ(stAfter.red[0], 0);
    EXPECT_EQ(stAfter.red[255], 65535);
    for (u32 i : {1u, 64u, 128u, 200u}) {
        const WORD uwExpected = static_cast<WORD>(std::pow(i / 255.0f, e) * 65535.0f);
        // One step of tolerance absorbs float rounding before the cut to an integer.
        EXPECT_NEAR(stAfter.red[i], uwExpected, 1) << i;
        EXPECT_EQ(stAfter.green[i], stAfter.red[i]);
        EXPECT_EQ(stAfter.blue[i], stAfter.red[i]);
    }
    // The brightness is clamped: 1.0 and above give the same ramp.
    EXPECT_EQ(Driver()->lSetGamma(1.0f), 1);
    // From here stBefore holds the ramp for 1.0, no longer the windowed one.
    Device()->GetGammaRamp(0, &stBefore);
    EXPECT_EQ(Driver()->lSetGamma(7.0f), 1);
    Device()->GetGammaRamp(0, &stAfter);
    EXPECT_EQ(std::memcmp(&stBefore, &stAfter, sizeof stAfter), 0);
}

}  // namespace
