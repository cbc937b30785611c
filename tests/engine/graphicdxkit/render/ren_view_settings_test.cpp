// View-settings records: the reader of type 16880 at each version that
// changes the layout, its refusals, the private copies and release, and the
// parameters by index.
#include "engine/foundation/loa_big_fixture.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "tools/lib/view_settings_writer.h"

#include <cstring>

namespace {

using KovaTools::ByteWriter;
using KovaTools::ViewSettingsRecord;

// Drives the view-settings reader through a real archive, and the parameter functions on plain
// records in memory. A loading test builds payload bytes, by hand or from a ViewSettingsRecord;
// LoadPayload packs them as the one entry of a fresh archive under kKey and loads that key through
// the registered reader. The result stays in m_p, which TearDown releases, so a test that frees
// its record itself must replace that pointer. Refusals show as a null record, mostly checked
// together with the Trov error code, which is reset beforehand. The tests without the fixture
// initialise, copy and change records directly.
constexpr BIG_Key kKey = 0x00E10000;

class REN_ViewSettingsLoad : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        // The payload entries carry this type number, so the reader has to be registered before
        // the first Load of a test.
        LOA_fn_lRegisterType(&REN_fn_pstLoadViewSettings, REN_C_uwTypeViewSettings);
    }
    void TearDown() override
    {
        // After a refused load m_p is null, so the release is called with a null pointer here too.
        // The record goes before the base fixture takes the archive down.
        REN_fn_vReleaseViewSettings(m_p);
        BigFileTest::TearDown();
    }
    REN_st_ViewSettings* LoadPayload(const KovaTools::Bytes& payload)
    {
        // Each load opens an archive of its own.
        BIG_fn_poGetKeyManager()->vClose(true);
        // The tables go as well as the archive: a test may load many payloads under the same kKey,
        // and each must come from the new file rather than from what an earlier one left behind.
        BIG_fn_poGetKeyManager()->vFreeTables();
        KovaTools::BigFileWriter w;
        w.Add(kKey, REN_C_uwTypeViewSettings, KovaTools::MakeEntry(payload));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return a pointer.
        EXPECT_TRUE(OpenMain(w));
        // Overwrites m_p without releasing what it held, so a test that loads more than once must
        // have no live record left from the load before.
        m_p = static_cast<REN_st_ViewSettings*>(Load(kKey));
        return m_p;
    }
    REN_st_ViewSettings* LoadRecord(const ViewSettingsRecord& r)
    {
        return LoadPayload(KovaTools::ViewSettingsPayload(r));
    }
    REN_st_ViewSettings* m_p = nullptr;
};

// Every field set to a value unlike its default.
ViewSettingsRecord Distinct(u32 ulVersion)
{
    // Only the version varies between calls; the payload writer decides which of these fields that
    // version stores. A field that comes back with its default therefore shows that the reader did
    // not take it from the entry.
    ViewSettingsRecord r;
    r.version = ulVersion;
    r.groupMask = 0x6C9;
    // A subset of the group mask's bits but not equal to it, so reading the two words in the wrong
    // order would show.
    r.enabledGroups = 0x449;
    r.flags = 0x2;
    r.blurWidthX = 3.5f;
    r.blurWidthY = 4.5f;
    r.blurTapsX = 7;
    r.blurTapsY = 9;
    r.blurRegion = 1;
    r.nearBlurAmount = 0.25f;
    r.farBlurAmount = 0.75f;
    r.farBlurEnd = 400.0f;
    r.dofScale = 3.0f;
    // The values run from 10 to 25, no two alike, so a curve array read one place off fails at
    // once.
    for (u32 i = 0; i < 16; ++i)
        r.colorCurves[i] = 10.0f + static_cast<f32>(i);
    r.saturation = {50, 60, 70};
    r.remapRegion = 2;
    r.nearBlurStart = 1.5f;
    r.nearBlurEnd = 2.5f;
    r.farBlurStart = 300.0f;
    r.blurBorder = 6.0f;
    r.dofBlurWidth = 1.75f;
    r.zoomCentreX = 0.25f;
    r.zoomCentreY = 0.125f;
    r.zoomStrength = 0.6f;
    r.godRayStrength = 0.9f;
    r.godRayThreshold = 0.3f;
    r.sunDistance = 800.0f;
    r.bloomThreshold2 = 0.45f;
    r.glareWidth = 1.25f;
    r.bloomIntensity2 = 2.5f;
    r.distortionScaleX = 0.2f;
    r.distortionScaleY = 0.3f;
    r.motionBlurAmount = 0.4f;
    r.distortionValue = 0.5f;
    r.distortionFadeStart = 20.0f;
    r.distortionFadeEnd = 60.0f;
    r.bloom0 = {0.1f, 1.1f, 80, 90};
    r.bloom1 = {0.2f, 1.2f, 85, 95};
    r.bloomSaturation2 = 110.0f;
    r.bloomContrast2 = 120.0f;
    return r;
}

TEST_F(REN_ViewSettingsLoad, AVersion0EntryIsTheMaskTheBlurWidthsAndTheTaps)
{
    // Written by hand so that the oldest layout is checked without relying on the payload writer,
    // which is then held to the same size below.
    ByteWriter w;
    w.U32(0).U32(0x9).F32(1.5f).F32(2.5f).U8(3).U8(4);
    // Four bytes of version, then 14 of fields: the mask (4), two widths (8) and two tap counts (1
    // each).
    ASSERT_EQ(w.Data().size(), 4u + 14u);
    EXPECT_EQ(KovaTools::ViewSettingsPayload(Distinct(0)).size(), w.Data().size());
    REN_st_ViewSettings* p = LoadPayload(w.Data());
    ASSERT_NE(p, nullptr);
    // The reader takes no reference for the caller; whoever keeps the record counts itself.
    EXPECT_EQ(p->m_uwRefCount, 0);
    EXPECT_EQ(p->m_ulGroupMask, 0x9u);
    EXPECT_EQ(p->m_ulEnabledGroups, 0u);
    EXPECT_EQ(p->m_fBlurWidthX, 1.5f);
    EXPECT_EQ(p->m_fBlurWidthY, 2.5f);
    EXPECT_EQ(p->m_ucBlurTapsX, 3);
    EXPECT_EQ(p->m_ucBlurTapsY, 4);
    // Regions 0: both weights.
    EXPECT_EQ(p->m_fBlurWeightA, 1.0f);
    EXPECT_EQ(p->m_fBlurWeightB, 1.0f);
    EXPECT_EQ(p->m_fRemapWeightA, 1.0f);
}

TEST_F(REN_ViewSettingsLoad, AVersion13EntryGetsTheFixedDepthOfFieldSet)
{
    REN_st_ViewSettings* p = LoadRecord(Distinct(13));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_fDofScale, 1.0f);  // stored 3
    EXPECT_EQ(p->m_fNearBlurStart, 3.0f);
    EXPECT_EQ(p->m_fNearBlurEnd, 5.0f);
    EXPECT_EQ(p->m_fFarBlurStart, 20.0f);
    EXPECT_EQ(p->m_fFarBlurEnd, 50.0f);
    // The record was given 0.25 and 0.75 for these two amounts, and neither value comes through at
    // this version.
    EXPECT_EQ(p->m_fNearBlurAmount, 0.0f);
    EXPECT_EQ(p->m_fFarBlurAmount, 0.0f);
    // What it does store is kept; the weights come from the regions (blur 1).
    EXPECT_EQ(p->m_fZoomStrength, 0.6f);
    EXPECT_EQ(p->m_fBlurWeightA, 1.0f);
    EXPECT_EQ(p->m_fBlurWeightB, 0.0f);
    EXPECT_EQ(p->m_afSaturation[0], 100.0f);  // from v14 on
}

TEST_F(REN_ViewSettingsLoad, AVersion23EntryKeepsTheBloomLevelDefaults)
{
    REN_st_ViewSettings* p = LoadRecord(Distinct(23));
    ASSERT_NE(p, nullptr);
    // Distinct gives both levels other values, such as threshold 0.1 and contrast 90 for the
    // first, so these results can only be the defaults.
    for (const REN_st_BloomLevel& st : p->m_astBloom) {
        EXPECT_EQ(st.m_fThreshold, 0.0f);
        EXPECT_EQ(st.m_fIntensity, 0.0f);
        EXPECT_EQ(st.m_fSaturation, 100.0f);
        EXPECT_EQ(st.m_fContrast, 100.0f);
    }
    EXPECT_EQ(p->m_fBloomSaturation2, 100.0f);
    EXPECT_EQ(p->m_fBloomContrast2, 100.0f);
    EXPECT_EQ(p->m_fDistortionFadeEnd, 60.0f);
    EXPECT_EQ(p->m_fNearBlurStart, 3.0f);  // before 24
}

TEST_F(REN_ViewSettingsLoad, AVersion26EntryReadsEveryStep)
{
    // The same record supplies the payload and the expected values. Exact comparison is right even
    // for values such as 0.6f, since the floats are stored and read back without arithmetic.
    const ViewSettingsRecord r = Distinct(26);
    REN_st_ViewSettings* p = LoadRecord(r);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ulGroupMask, r.groupMask);
    EXPECT_EQ(p->m_ulEnabledGroups, r.enabledGroups);
    EXPECT_EQ(p->m_ulFlags, r.flags);
    EXPECT_EQ(p->m_fBlurWidthY, r.blurWidthY);
    EXPECT_EQ(p->m_ucBlurTapsY, r.blurTapsY);
    EXPECT_EQ(p->m_ulBlurRegion, r.blurRegion);
    EXPECT_EQ(p->m_fNearBlurAmount, r.nearBlurAmount);
    EXPECT_EQ(p->m_fFarBlurAmount, r.farBlurAmount);
    EXPECT_EQ(p->m_fFarBlurEnd, r.farBlurEnd);
    EXPECT_EQ(p->m_fDofScale, r.dofScale);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(p->m_afColorCurves[i], r.colorCurves[i]);
    // The last element is the telling one: it is right only if the elements before it took up
    // their full space.
    EXPECT_EQ(p->m_afSaturation[2], r.saturation[2]);
    EXPECT_EQ(p->m_ulRemapRegion, r.remapRegion);
    EXPECT_EQ(p->m_fNearBlurStart, r.nearBlurStart);
    EXPECT_EQ(p->m_fNearBlurEnd, r.nearBlurEnd);
    EXPECT_EQ(p->m_fFarBlurStart, r.farBlurStart);
    EXPECT_EQ(p->m_fBlurBorder, r.blurBorder);
    EXPECT_EQ(p->m_fDofBlurWidth, r.dofBlurWidth);
    EXPECT_EQ(p->m_fZoomCentreY, r.zoomCentreY);
    EXPECT_EQ(p->m_fZoomStrength, r.zoomStrength);
    EXPECT_EQ(p->m_fGodRayStrength, r.godRayStrength);
    EXPECT_EQ(p->m_fSunDistance, r.sunDistance);
    EXPECT_EQ(p->m_fBloomThreshold2, r.bloomThreshold2);
    EXPECT_EQ(p->m_fGlareWidth, r.glareWidth);
    EXPECT_EQ(p->m_fBloomIntensity2, r.bloomIntensity2);
    EXPECT_EQ(p->m_fDistortionScaleX, r.distortionScaleX);
    EXPECT_EQ(p->m_fMotionBlurAmount, r.motionBlurAmount);
    EXPECT_EQ(p->m_fDistortionValue, r.distortionValue);
    EXPECT_EQ(p->m_fDistortionFadeStart, r.distortionFadeStart);
    EXPECT_EQ(p->m_astBloom[0].m_fThreshold, r.bloom0[0]);
    EXPECT_EQ(p->m_astBloom[0].m_fContrast, r.bloom0[3]);
    EXPECT_EQ(p->m_astBloom[1].m_fIntensity, r.bloom1[1]);
    EXPECT_EQ(p->m_astBloom[1].m_fSaturation, r.bloom1[2]);
    EXPECT_EQ(p->m_fBloomSaturation2, r.bloomSaturation2);
    EXPECT_EQ(p->m_fBloomContrast2, r.bloomContrast2);
    // From 14 on the weights are not derived.
    EXPECT_EQ(p->m_fBlurWeightA, 0.0f);
}

TEST_F(REN_ViewSettingsLoad, AVersionNewerThan26IsRefused)
{
    // Resets the last error, so that a code left by an earlier call cannot pass for this refusal.
    Trov::ReportError(Trov::Ok);
    EXPECT_EQ(LoadRecord(Distinct(27)), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::WrongVersion);
}

// Every version whose layout changes, cut one byte short of its fields.
TEST_F(REN_ViewSettingsLoad, AnEntryCutShortOfItsFieldsIsRefused)
{
    for (u32 v : {0u, 1u, 4u, 6u, 8u, 11u, 13u, 14u, 19u, 21u, 22u, 23u, 25u, 26u}) {
        SCOPED_TRACE(v);
        KovaTools::Bytes payload = KovaTools::ViewSettingsPayload(Distinct(v));
        // Everything but the final byte is present, so the refusal has to come from the last field
        // read. For version 0 that means 17 bytes instead of 18, with the second tap count
        // missing.
        payload.pop_back();
        Trov::ReportError(Trov::Ok);
        EXPECT_EQ(LoadPayload(payload), nullptr);
        EXPECT_EQ(Trov::GetLastError(), Trov::Corrupted);
    }
    // Two bytes cannot hold the four-byte version, so the reader must give up before it knows
    // which layout to expect.
    EXPECT_EQ(LoadPayload({1, 0}), nullptr);  // not even the version
}

TEST_F(REN_ViewSettingsLoad, TheLastReleaseForgetsTheRecordSoTheKeyLoadsAnew)
{
    REN_st_ViewSettings* p = LoadRecord(Distinct(26));
    ASSERT_NE(p, nullptr);
    // Stands for two holders: the first release only lowers the count, the second frees the
    // record.
    p->m_uwRefCount = 2;
    REN_fn_vReleaseViewSettings(p);
    EXPECT_EQ(p->m_uwRefCount, 1);
    REN_fn_vReleaseViewSettings(p);  // freed: the sanitizer sees a later use
    // Calls Load directly, because LoadPayload would clear the key manager's tables and hide
    // whether the release itself forgot the record. Storing the result also replaces the freed
    // pointer in m_p, which TearDown would otherwise release again.
    m_p = static_cast<REN_st_ViewSettings*>(Load(kKey));
    ASSERT_NE(m_p, nullptr);
    EXPECT_EQ(m_p->m_uwRefCount, 0);
    EXPECT_EQ(m_p->m_ulGroupMask, 0x6C9u);
}

TEST(REN_ViewSettings, APrivateCopyHasOneReferenceAndItsFlag)
{
    REN_st_ViewSettings stSource;
    REN_fn_vInitNeutralViewSettings(&stSource);
    // A count other than 0 or 1 shows that the copy starts its own count instead of inheriting the
    // source's.
    stSource.m_uwRefCount = 5;
    REN_st_ViewSettings* p = REN_fn_pstCopyViewSettings(&stSource);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_EQ(p->m_ulFlags, REN_C_ulViewFlagPrivateCopy);
    EXPECT_EQ(p->m_fFarBlurEnd, 100000.0f);
    REN_fn_vReleaseViewSettings(p);
    REN_st_ViewSettings* pDefaults = REN_fn_pstCopyViewSettings(nullptr);
    ASSERT_NE(pDefaults, nullptr);
    // A null source gives the default record, not the neutral one: the far blur ends at 10000 here
    // and at 100000 in the copy above.
    EXPECT_EQ(pDefaults->m_fFarBlurEnd, 10000.0f);
    REN_fn_vReleaseViewSettings(pDefaults);
}

// Each float index reads and writes exactly its own field; 7 to 10 and 44 on
// have none.
TEST(REN_ViewSettings, FloatIndicesReachTheirOwnFieldOnly)
{
    REN_st_ViewSettings stDefaults;
    REN_fn_vInitViewSettings(&stDefaults);
    // Mostly the two ends of each run of indices. A curve index is 13 plus the element, so 27
    // reaches element 14; 28 is already the first saturation value, which leaves curve element 15
    // without an index.
    const struct {
        u32 m_ulIndex;
        const f32* m_pfField;
    } kCases[] = {
        {5, &stDefaults.m_fBlurWidthX},        {6, &stDefaults.m_fBlurWidthY},
        {11, &stDefaults.m_fBlurBorder},       {12, &stDefaults.m_fDofBlurWidth},
        {13, &stDefaults.m_afColorCurves[0]},  {27, &stDefaults.m_afColorCurves[14]},
        {28, &stDefaults.m_afSaturation[0]},   {30, &stDefaults.m_afSaturation[2]},
        {31, &stDefaults.m_fGodRayStrength},   {33, &stDefaults.m_fSunDistance},
        {34, &stDefaults.m_fZoomCentreX},      {36, &stDefaults.m_fZoomStrength},
        {37, &stDefaults.m_fNearBlurAmount},   {39, &stDefaults.m_fNearBlurEnd},
        {40, &stDefaults.m_fFarBlurAmount},    {42, &stDefaults.m_fFarBlurEnd},
        {43, &stDefaults.m_fDofScale},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_ulIndex);
        EXPECT_EQ(REN_fn_fGetViewSettingParam(&stDefaults, c.m_ulIndex), *c.m_pfField);
        REN_st_ViewSettings st;
        // Copied as bytes rather than assigned, because the memcmp below also compares any
        // padding, which an assignment need not preserve.
        std::memcpy(&st, &stDefaults, sizeof st);
        REN_fn_vSetViewSettingParam(&st, c.m_ulIndex, 123.5f);
        EXPECT_EQ(REN_fn_fGetViewSettingParam(&st, c.m_ulIndex), 123.5f);
        const std::size_t ulOffset = reinterpret_cast<const u8*>(c.m_pfField) - reinterpret_cast<const u8*>(&stDefaults);
        u8* pucAfter = reinterpret_cast<u8*>(&st);
        // Puts the original four bytes back at the field's place. If the setter touched anything
        // else, the comparison of the whole records still finds it.
        std::memcpy(pucAfter + ulOffset, c.m_pfField, sizeof(f32));
        EXPECT_EQ(std::memcmp(&st, &stDefaults, sizeof st), 0);
    }
    // Index 4 is refused here although the integer setter knows it as a tap count: the float
    // functions serve float fields only.
    for (u32 ulIndex : {0u, 4u, 7u, 8u, 9u, 10u, 44u, 1000u}) {
        SCOPED_TRACE(ulIndex);
        REN_st_ViewSettings st;
        std::memcpy(&st, &stDefaults, sizeof st);
        EXPECT_EQ(REN_fn_fGetViewSettingParam(&st, ulIndex), 0.0f);
        REN_fn_vSetViewSettingParam(&st, ulIndex, 9.0f);
        EXPECT_EQ(std::memcmp(&st, &stDefaults, sizeof st), 0);
    }
}

TEST(REN_ViewSettings, IntIndicesStoreTheirFieldAndTapsKeepTheLowByte)
{
    REN_st_ViewSettings st;
    REN_fn_vInitViewSettings(&st);
    // The value comes first and the record last, the reverse of the float setter. 0x1234 must
    // become 0x34; clamping to a byte would give 0xFF instead.
    REN_fn_vSetViewSettingInt(0x1234, 3, &st);
    REN_fn_vSetViewSettingInt(0x1FF, 4, &st);
    REN_fn_vSetViewSettingInt(0x40, 1, &st);
    REN_fn_vSetViewSettingInt(2, 7, &st);
    EXPECT_EQ(st.m_ucBlurTapsX, 0x34);
    EXPECT_EQ(st.m_ucBlurTapsY, 0xFF);
    EXPECT_EQ(st.m_ulEnabledGroups, 0x40u);
    EXPECT_EQ(st.m_ulBlurRegion, 2u);
    REN_st_ViewSettings stBefore;
    std::memcpy(&stBefore, &st, sizeof st);
    // Indices 5, 6 and 43 name float fields, so the integer setter must leave them alone rather
    // than store an integer's bits in them.
    for (u32 ulIndex : {5u, 6u, 8u, 43u})
        REN_fn_vSetViewSettingInt(7, ulIndex, &st);
    EXPECT_EQ(std::memcmp(&st, &stBefore, sizeof st), 0);
}

TEST(REN_ViewSettings, TheNeutralRecordSwitchesEveryEffectOff)
{
    REN_st_ViewSettings st;
    REN_fn_vInitNeutralViewSettings(&st);
    // The mask covers all 32 groups while no group is enabled, so the two words have to be read
    // together.
    EXPECT_EQ(st.m_ulGroupMask, 0xFFFFFFFFu);
    EXPECT_EQ(st.m_ulEnabledGroups, 0u);
    EXPECT_EQ(st.m_ucBlurTapsX, 0);
    EXPECT_EQ(st.m_fFarBlurStart, 100000.0f);
    EXPECT_EQ(st.m_fDistortionFadeStart, 100.0f);
    EXPECT_EQ(st.m_fDistortionFadeEnd, 1000.0f);
    EXPECT_EQ(st.m_fGodRayThreshold, 0.0f);
    EXPECT_EQ(st.m_astBloom[1].m_fContrast, 100.0f);
    EXPECT_EQ(st.m_afColorCurves[9], 255.0f);
    EXPECT_EQ(st.m_afColorCurves[15], 0.0f);
}

}  // namespace
