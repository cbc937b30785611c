// The time of day on a light: its day keys searched, taken and blended,
// the hour, and the lightning flashes.
#include "engine/effects/env_connect.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kova_test {
namespace {

// Each test gets a new light whose placement is the fixture's own matrix, so whatever orientation
// the day keys give it can be read straight from m_stPlacement. The lightning state is global and
// would carry into the next test, so TearDown puts it back.
class TimeOfDay : public testing::Test {
protected:
    void SetUp() override
    {
        m_pLight = LGT_fn_pstCreateLight();
        ASSERT_NE(m_pLight, nullptr);
        m_pLight->m_ucKind = LGT_C_ucKindDirectional;
        MTH_fn_vSetIdentity(&m_stPlacement);
        // A translation no key holds: the blending test looks for this 7 to prove that only the
        // rotation was replaced.
        m_stPlacement.m[3][0] = 7.0f;
        m_pLight->m_pPlacement = &m_stPlacement;
    }
    void TearDown() override
    {
        LGT_fn_vFreeLight(m_pLight);
        ENV_bLightningOn = false;
        ENV_lFlashFrames = 0;
        ENV_fFlashValue = 1.0f;
    }
    // Key i: intensity i + 1, range end 10 (i + 1), white unless told.
    void Key(u32 i, u32 ulFlags = 0)
    {
        // The mask bit is what makes a key exist; the record alone is ignored. Bits add up over
        // calls, so i must stay within 0 to 15 and a test wanting fewer keys clears the mask
        // first.
        m_pLight->m_ulDayKeyMask |= 1u << i;
        LGT_st_LightDayKey& k = m_pLight->m_astDayKey[i];
        // Values differ from key to key, so a result names its source: intensity 4 can only be key
        // 3 taken whole, 10 key 9, and 7 the middle of the two.
        k.m_fIntensity = f32(i + 1);
        k.m_fRangeEnd = 10.0f * f32(i + 1);
        k.m_fRangeStart = 1.0f;
        k.m_fBoundsRange = 5.0f;
        for (f32& f : k.m_afColour)
            f = 1.0f;
        MTH_fn_vSetIdentity(&k.m_stOrientation);
        k.m_ulFlags = ulFlags;
    }
    LGT_st_Light* m_pLight = nullptr;
    MTH_st_Matrix m_stPlacement;
};

// The sixteen keys span the day with key 15 at its end, so a fraction f lies at key position 15 f.
// At 0.4 that is 6, half way from key 3 to key 9: intensity (4 + 10) / 2 = 7, range end (40 + 100)
// / 2 = 70.
TEST_F(TimeOfDay, KeysAreSearchedTakenAndBlended)
{
    struct Case {
        const char* name;
        std::vector<u32> keys;
        u32 holdKey;  // 16: none
        f32 fraction;
        f32 intensity;
        f32 rangeEnd;
    };
    const Case cases[] = {
        {"at 1.0 key 15 applies unblended", {0, 15}, 16, 1.0f, 16.0f, 160.0f},
        {"keys 3 and 9 at 0.4 blend half way", {3, 9}, 16, 0.4f, 7.0f, 70.0f},
        {"a next key with the hold bit keeps the previous", {3, 9}, 9, 0.4f, 4.0f, 40.0f},
        {"before the first key the next one applies", {9}, 16, 0.4f, 10.0f, 100.0f},
        {"after the last key it holds", {3}, 16, 0.9f, 4.0f, 40.0f},
        {"no key changes nothing", {}, 16, 0.4f, 1.0f, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one light. Clearing the mask retires the keys of the case before, and
        // Key rewrites the flags, so the hold bit set on key 9 does not reach the following case.
        // Intensity and range end restart at 1 and 2.5, the values the case without keys must find
        // untouched.
        m_pLight->m_ulDayKeyMask = 0;
        m_pLight->m_fIntensity = 1.0f;
        m_pLight->m_fRangeEnd = 2.5f;
        for (u32 i : c.keys)
            Key(i, i == c.holdKey ? LGT_C_ulDayKeyHold : 0);
        ENV_fn_vSetTimeOfDay(c.fraction, m_pLight, 0.0f, 24.0f);
        EXPECT_NEAR(m_pLight->m_fIntensity, c.intensity, 1e-4f);
        EXPECT_NEAR(m_pLight->m_fRangeEnd, c.rangeEnd, 1e-3f);
    }
    // The same lookups called directly: 0x208 has bits 3 and 9 set, and the weight is (6 - 3) / (9
    // - 3) = 0.5. With 0x8001 at 1.0 key 15 is the current key and nothing follows it, which is
    // reported as -1.
    EXPECT_EQ(ENV_fn_cGetEnvironmentKey(0x208, 0.4f), 3);
    EXPECT_EQ(ENV_fn_cGetNextEnvironmentKey(0x208, 0.4f), 9);
    EXPECT_NEAR(ENV_fn_fKeyWeight(3, 9, 0.4f), 0.5f, 1e-5f);
    EXPECT_EQ(ENV_fn_cGetNextEnvironmentKey(0x8001, 1.0f), -1);
}

// Key 15 is first taken whole, then blended with key 0, on the same light and without resetting it
// in between.
TEST_F(TimeOfDay, TakingAKeySetsColourAndOrientationAndBlendingLerpsThem)
{
    Key(0);
    Key(15);
    LGT_st_LightDayKey& k = m_pLight->m_astDayKey[15];
    k.m_afColour[0] = 0.0f;
    k.m_afColour[1] = 0.5f;
    k.m_afColour[3] = 0.5f;
    // A quarter turn about z.
    k.m_stOrientation.m[0][0] = 0.0f;
    k.m_stOrientation.m[0][1] = 1.0f;
    k.m_stOrientation.m[1][0] = -1.0f;
    k.m_stOrientation.m[1][1] = 0.0f;
    m_pLight->m_fAnimIntensity = 0.5f;
    ENV_fn_vSetTimeOfDay(1.0f, m_pLight, 0.0f, 24.0f);
    // 0.5 x 255 = 127.5 goes to the even 128.
    EXPECT_EQ(m_pLight->m_ulColor, 0x800080FFu);
    // Red, green and blue are scaled by the key's intensity of 16 (0.5 x 16 = 8) while the fourth
    // component stays 0.5. The shader colour is scaled by the animated intensity as well: 1 x 16 x
    // 0.5 = 8. The packed colour above takes neither factor.
    EXPECT_FLOAT_EQ(m_pLight->m_afColor[1], 8.0f);
    EXPECT_FLOAT_EQ(m_pLight->m_afColor[2], 16.0f);
    EXPECT_FLOAT_EQ(m_pLight->m_afColor[3], 0.5f);
    EXPECT_FLOAT_EQ(m_pLight->m_afShaderColour[2], 8.0f);
    EXPECT_FLOAT_EQ(m_stPlacement.m[0][1], 1.0f);
    EXPECT_FLOAT_EQ(m_stPlacement.m[1][0], -1.0f);

    // Keys 0 and 15 at 0.5: half a quarter turn, renormalised; the
    // translation stays.
    ENV_fn_vSetTimeOfDay(0.5f, m_pLight, 0.0f, 24.0f);
    // The mean of the identity and the quarter turn has rows of (0.5, 0.5), too short for a
    // rotation; brought back to unit length they become (0.7071, 0.7071).
    const f32 s = std::sqrt(0.5f);
    EXPECT_NEAR(m_stPlacement.m[0][0], s, 1e-3f);
    EXPECT_NEAR(m_stPlacement.m[0][1], s, 1e-3f);
    EXPECT_FLOAT_EQ(m_stPlacement.m[3][0], 7.0f);
    // The weight is 7.5 / 15 = 0.5, giving intensity 8.5. Colour and intensity are blended
    // separately and then multiplied: red is 0.5 x 8.5 = 4.25, not the mean of the two finished
    // products.
    const f32 t = ENV_fn_fKeyWeight(0, 15, 0.5f);
    const f32 fIntensity = 1.0f + 15.0f * t;
    EXPECT_NEAR(m_pLight->m_fIntensity, fIntensity, 1e-4f);
    EXPECT_NEAR(m_pLight->m_afColor[0], (1.0f - t) * fIntensity, 1e-4f);
    EXPECT_NEAR(m_pLight->m_afColor[3], 1.0f - 0.5f * t, 1e-5f);
    EXPECT_NEAR(m_pLight->m_afShaderColour[0], 0.5f * (1.0f - t) * fIntensity, 1e-4f);
}

TEST_F(TimeOfDay, TheHourWrapsIntoTheDay)
{
    // The hour is start + fraction x (end - start), brought into 0 to 24 by whole days: 20 + 0.5 x
    // 24 = 32 becomes 8, and -30 needs two days to become 18. The light has no keys here, and the
    // hour is set all the same.
    const struct {
        f32 start, end, fraction, hour;
    } cases[] = {{20, 44, 0.5f, 8}, {0, 24, 0.25f, 6}, {-30, -6, 0.0f, 18}, {6, 18, 1.0f, 18}};
    for (const auto& c : cases) {
        ENV_fn_vSetTimeOfDay(c.fraction, m_pLight, c.start, c.end);
        EXPECT_FLOAT_EQ(ENV_fHour, c.hour) << c.start << " " << c.end << " " << c.fraction;
    }
    // A fraction past the end of the day is clamped to 1 and does not wrap into the next.
    ENV_fn_vSetTimeOfDay(1.5f, m_pLight, 0, 24);
    EXPECT_EQ(ENV_fDayFraction, 1.0f);
}

TEST_F(TimeOfDay, FiveFlashFramesGiveFourFlashesThenANormalOne)
{
    m_pLight->m_uwFlags = LGT_C_uwSun;
    Key(0);
    // A fixed seed makes the flash values the same on every run; the checks still ask only for the
    // range.
    MTH_fn_vSeedRandom(7);
    ENV_bLightningOn = true;
    ENV_lFlashFrames = 5;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ENV_fn_vSetTimeOfDay(0.0f, m_pLight, 0, 24);
        EXPECT_GE(ENV_fFlashValue, 60.0f);
        EXPECT_LE(ENV_fFlashValue, 200.0f);
        // The flash value replaces the key's intensity of 1 and so reaches the white colour too,
        // but not the fourth component. The light is also turned to a tilted direction, where key
        // 0 alone would leave the identity.
        EXPECT_EQ(m_pLight->m_fIntensity, ENV_fFlashValue);
        EXPECT_EQ(m_pLight->m_afColor[0], ENV_fFlashValue);
        EXPECT_EQ(m_pLight->m_afColor[3], 1.0f);
        EXPECT_NEAR(m_stPlacement.m[1][0], std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(m_stPlacement.m[1][2], -std::sqrt(0.5f), 1e-4f);
    }
    // The fifth call uses up the count and already shows key 0 again.
    ENV_fn_vSetTimeOfDay(0.0f, m_pLight, 0, 24);
    EXPECT_EQ(ENV_fFlashValue, 1.0f);
    EXPECT_EQ(ENV_lFlashFrames, 0);
    EXPECT_EQ(m_pLight->m_fIntensity, 1.0f);

    // Without the sun bit a light never flashes.
    m_pLight->m_uwFlags = 0;
    // Lightning is still on, so the missing sun bit is the only difference; the count must not be
    // consumed either.
    ENV_lFlashFrames = 5;
    ENV_fn_vSetTimeOfDay(0.0f, m_pLight, 0, 24);
    EXPECT_EQ(ENV_lFlashFrames, 5);
    EXPECT_EQ(m_pLight->m_fIntensity, 1.0f);
}

// A sun and a lamp whose files place them by position only: they take the
// matrix form, so the day keys' orientation lands in its rows and the
// position stays where the file put it, hour after hour (AddressSanitizer
// sees any write past the placement).
TEST(TimeOfDayPlacement, LightsPlacedByPositionKeepTheirPositionOverADay)
{
    ENV_fn_vConnect();  // an object's light is made through it
    GAO_fn_vInitStore();
    struct Case {
        const char* name;
        u8 ucKind;
        u16 uwFlags;
        bool bPositionFirst;
    };
    const Case kCases[] = {
        {"a sun made a light of a placed object", LGT_C_ucKindDirectional, LGT_C_uwSun, true},
        {"a lamp asked for as 0x4001 at once", LGT_C_ucKindPoint, 0, false},
    };
    const MTH_st_Vector3 stAt{3.0f, -4.0f, 5.0f};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        ASSERT_NE(o, nullptr);
        if (c.bPositionFirst) {
            // This object first has a placement without a light, so its position must survive the
            // later change to the matrix form. The other case gets both at once and can be
            // positioned only afterwards.
            GAO_fn_lChangeIdentityFlags(o, GAO_C_ulPlacement);
            *GAO_fn_pstGetPosition(o) = stAt;
        }
        GAO_fn_lChangeIdentityFlags(o, GAO_C_ulLight | GAO_C_ulPlacement);
        ASSERT_TRUE(GAO_fn_bHasMatrix(o));
        if (!c.bPositionFirst)
            *GAO_fn_pstGetPosition(o) = stAt;
        LGT_st_Light* pLight = o->m_pstExtended ? o->m_pstExtended->m_pstLight : nullptr;
        ASSERT_NE(pLight, nullptr);
        // Light and object share one placement, which is why the orientation can be read back
        // through the object below.
        ASSERT_EQ(pLight->m_pPlacement, o->m_pPlacement);
        pLight->m_ucKind = c.ucKind;
        pLight->m_uwFlags = c.uwFlags;
        // Keys at dawn, noon and dusk, each turned a little further about z.
        const u32 kKeys[] = {3, 7, 11};
        for (u32 i = 0; i < 3; ++i) {
            LGT_st_LightDayKey& k = pLight->m_astDayKey[kKeys[i]];
            pLight->m_ulDayKeyMask |= 1u << kKeys[i];
            k.m_fIntensity = 1.0f;
            k.m_fRangeEnd = 10.0f;
            for (f32& f : k.m_afColour)
                f = 1.0f;
            const MTH_st_Vector3 axis{0.0f, 0.0f, 1.0f};
            MTH_fn_vMatrixFromAxisAngle(&k.m_stOrientation, &axis, 0.4f * f32(i + 1), true);
        }
        // Steps of a quarter of an hour, both ends included, pass through the stretch before key
        // 3, both blends and the hold after key 11. The position is compared exactly because it
        // must not be rewritten at all.
        for (u32 ulStep = 0; ulStep <= 96; ++ulStep) {
            ENV_fn_vSetTimeOfDay(f32(ulStep) / 96.0f, pLight, 0.0f, 24.0f);
            const MTH_st_Vector3 stNow = LGT_fn_stLightPosition(pLight);
            ASSERT_EQ(stNow.x, stAt.x) << ulStep;
            ASSERT_EQ(stNow.y, stAt.y) << ulStep;
            ASSERT_EQ(stNow.z, stAt.z) << ulStep;
        }
        // After the last key its orientation holds.
        const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o);
        // The last key was turned by 0.4 x 3 = 1.2 radians.
        EXPECT_NEAR(m->m[0][0], std::cos(1.2f), 1e-4f);
        GAO_fn_lChangeIdentityFlags(o, 0);
        GAO_fn_lRelease(o, 0);
    }
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

}  // namespace
}  // namespace kova_test
