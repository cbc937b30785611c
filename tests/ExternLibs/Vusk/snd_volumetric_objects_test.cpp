/*
 * Puts volumetric objects through creation, theme fades, volume changes, stops and pauses, and
 * judges them by the calls recorded in m_Log and the texts collected in m_Errors. The tests that
 * create an object start from one valid description with a single follower and change the fields
 * they are about. Time moves through Advance and the listener through SetListener, but an object
 * reacts to either at the next SND_fn_vUpdateVolumetricObjects. Both records grow during a test,
 * so the expected counts are running totals.
 */
#include "ExternLibs/Vusk/snd_volumetric_fixture.h"

namespace {

class SND_VolumetricObjects : public snd_spatial_test::VolumetricTest {
protected:
    // The base set-up comes first: it puts the listener at the origin, where m_Owner also stands,
    // so an object made from the plain description is heard at once and its play is logged during
    // creation.
    void SetUp() override
    {
        VolumetricTest::SetUp();
        m_ulEvent = AddEvent(1);
        m_hType = OrdinaryType();
        ASSERT_NE(m_hType, nullptr);
    }

    // One follower with event 1.
    SND_tdstVolumetricDesc OneFollower() const
    {
        SND_tdstVolumetricDesc desc = SquareArea();
        desc.ulFollowerCount = 1;
        desc.stFollowerSource = {1, -1, s_alIds};
        return desc;
    }

    // The object is given the address of m_Owner, which the type's callbacks read. The owner is a
    // fixture member because it has to outlive the object, which TearDown destroys at the latest.
    SND_tdhVolumetricObject Create(const SND_tdstVolumetricDesc& desc)
    {
        return SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType);
    }

    u32 m_ulEvent = 0;
    SND_tdhVolumetricType m_hType = nullptr;
    // Static, so the pointer to it in a returned description stays valid after OneFollower ends.
    static const s32 s_alIds[1];
};

const s32 SND_VolumetricObjects::s_alIds[1] = {1};

TEST_F(SND_VolumetricObjects, ADescriptionThatCannotBeUsedCreatesNothing)
{
    struct Case {
        const char* szName;
        void (*pfnSpoil)(SND_tdstVolumetricDesc*);
        // The exact texts expected, in the order they are reported.
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"propagation on a type without it", [](SND_tdstVolumetricDesc* p) { p->bUsePropagation = true; },
         {"Cannot create a volumetric object that uses Propagation without initializing DPVS_Init(bUseDPSP=TRUE)."}},
        {"active RandomFX without event",
         [](SND_tdstVolumetricDesc* p) {
             // Both values are above zero while lRandomEventId keeps the -1 from SquareArea, so
             // the RandomFX are active with nothing to play. The specific report comes before the
             // general one.
             p->stRandomFX.ulMaxInstances = 2;
             p->stRandomFX.fFrequency = 1.0f;
         },
         {"Invalid RandomFX Sound Event Editor Id.", "Error while initializing Volumetric Object."}},
        // Without points the area has no edge to search.
        {"no points", [](SND_tdstVolumetricDesc* p) { p->ulPointCount = 0; },
         {"Error while initializing Volumetric Object."}},
        {"no point array", [](SND_tdstVolumetricDesc* p) { p->pPoints = nullptr; },
         {"Error while initializing Volumetric Object."}},
    };
    for (const Case& c : cases) {
        // Reports of earlier cases stay in the list, so only those added from this index on belong
        // to the current case.
        const size_t before = m_Errors.All().size();
        SND_tdstVolumetricDesc desc = OneFollower();
        c.pfnSpoil(&desc);
        EXPECT_EQ(Create(desc), SND_fn_hNoVolumetricObject()) << c.szName;
        std::vector<std::string> reports;
        for (size_t i = before; i < m_Errors.All().size(); ++i)
            reports.push_back(m_Errors.All()[i].m_Text);
        EXPECT_EQ(reports, c.reports) << c.szName;
    }
    EXPECT_TRUE(m_Log.m_Calls.empty());
}

TEST_F(SND_VolumetricObjects, AnUnknownObjectIsReportedByEveryFunction)
{
    // A real address that no create call returned. The last check of the test shows that nothing
    // was written through it.
    s32 lNotAnObject = 0;
    const auto h = reinterpret_cast<SND_tdhVolumetricObject>(&lNotAnObject);
    const SND_tdstVolumetricRandomFX stParams = {};
    const SND_tdstVolumetricFollowerSource stSource = {1, -1, s_alIds};
    EXPECT_EQ(SND_fn_lUpdateVolumetricObject(h, -3.0f, 0.0f, 0), 0);
    EXPECT_FALSE(SND_fn_bSetVolumetricRandomFXParams(h, &stParams));
    EXPECT_FALSE(SND_fn_bSetVolumetricRandomFXEvent(h, 5));
    EXPECT_FALSE(SND_fn_bResetVolumetricObjectSources(h, &stSource, 0.0f, 0));
    SND_fn_vStopVolumetricObject(h, 1.0f, 0);
    SND_fn_vDestroyVolumetricObject(h);
    // The handle that stands for no object is reported like an unknown one, which brings the total
    // to seven.
    SND_fn_vDestroyVolumetricObject(SND_fn_hNoVolumetricObject());
    const std::vector<snd_fake::SoundError> errors = m_Errors.All();
    ASSERT_EQ(errors.size(), 7u);
    for (const snd_fake::SoundError& e : errors)
        EXPECT_EQ(e.m_Text, "Invalid volumetric sound object.");
    EXPECT_EQ(lNotAnObject, 0);
}

TEST_F(SND_VolumetricObjects, TheThemeFadesOutBeyondTheOuterExtentAndInWithinTheInner)
{
    SND_tdstVolumetricDesc desc = OneFollower();
    desc.ulShape = SND_C_ulVolumetricSphere;
    desc.stThemeInner = {5.0f, 0.0f, 0.0f};
    desc.stThemeOuter = {10.0f, 0.0f, 0.0f};
    desc.fThemeFadeInTime = 0.5f;
    desc.ulThemeFadeInCurve = 1;
    desc.fThemeFadeOutTime = 1.5f;
    desc.ulThemeFadeOutCurve = 2;
    desc.fVolumeDb = -120.0f;
    // Reaches to 50, so the listener at x = 12 is still within the points; the shared square ends
    // at 10.
    SND_tdstVolumetricPoint astBig[4] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    desc.pPoints = astBig;
    ASSERT_NE(Create(desc), SND_fn_hNoVolumetricObject());
    auto plays = m_Log.Named("play");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].m_ulEvent, m_ulEvent);
    EXPECT_EQ(plays[0].m_fFadeTime, 0.5f);
    EXPECT_EQ(plays[0].m_ulCurve, 1u);
    EXPECT_EQ(plays[0].m_fVolumeDb, -96.0f);  // -120 dB is played at the floor

    struct Step {
        f32 x;
        u32 ulPlays;
        u32 ulStops;
    };
    // The range from 5 to 10 keeps whatever state the object had, which is why x = 7 appears
    // twice: coming from the centre it leaves the play running, coming from 12 it starts none.
    const Step steps[] = {
        {7.0f, 1, 0},   // between the extents: still inside
        {12.0f, 1, 1},  // beyond the outer: the fade-out starts
        {7.0f, 1, 1},   // between them again: still outside
        {3.0f, 2, 1},   // within the inner: played again
    };
    for (const Step& s : steps) {
        if (s.x == 3.0f)
            EndPlay(plays[0]);  // the fade-out has ended
        SetListener(s.x, 0.0f);
        SND_fn_vUpdateVolumetricObjects();
        EXPECT_EQ(m_Log.Named("play").size(), s.ulPlays) << s.x;
        EXPECT_EQ(m_Log.Named("stop").size(), s.ulStops) << s.x;
    }
    const auto stops = m_Log.Named("stop");
    EXPECT_EQ(stops[0].m_lRequest, plays[0].m_lRequest);
    EXPECT_EQ(stops[0].m_fFadeTime, 1.5f);
    EXPECT_EQ(stops[0].m_ulCurve, 2u);
}

TEST_F(SND_VolumetricObjects, AnAreaWithoutExtentsFadesInWithoutTime)
{
    // SquareArea leaves both theme extents at zero, and the fade-in time of 2 is then not used for
    // the play.
    SND_tdstVolumetricDesc desc = OneFollower();
    desc.fThemeFadeInTime = 2.0f;
    ASSERT_NE(Create(desc), SND_fn_hNoVolumetricObject());
    ASSERT_EQ(m_Log.Named("play").size(), 1u);
    EXPECT_EQ(m_Log.Named("play")[0].m_fFadeTime, 0.0f);
}

TEST_F(SND_VolumetricObjects, AVolumeChangeReachesEveryVoiceOnlyWhenItChanges)
{
    SND_tdstVolumetricDesc desc = OneFollower();
    desc.fVolumeDb = -10.0f;
    const SND_tdhVolumetricObject hObject = Create(desc);
    // The object already has -10 dB, so the call succeeds with 1 but sends nothing, even though a
    // fade time is given.
    EXPECT_EQ(SND_fn_lUpdateVolumetricObject(hObject, -10.0f, 1.0f, 0), 1);
    EXPECT_TRUE(m_Log.Named("volume").empty());
    EXPECT_EQ(SND_fn_lUpdateVolumetricObject(hObject, -6.0f, 1.0f, 3), 1);
    const auto volumes = m_Log.Named("volume");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].m_pObject, m_Log.Named("play")[0].m_pObject);
    EXPECT_EQ(volumes[0].m_fVolumeDb, -6.0f);
    EXPECT_EQ(volumes[0].m_fFadeTime, 1.0f);
    EXPECT_EQ(volumes[0].m_ulCurve, 3u);
}

TEST_F(SND_VolumetricObjects, AStopWithoutFadeTimeDestroysTheObjectAtOnce)
{
    const SND_tdhVolumetricObject hObject = Create(OneFollower());
    // The kill is logged within this call, with no update in between, and the handle is unknown
    // afterwards.
    SND_fn_vStopVolumetricObject(hObject, 0.0f, 0);
    const auto kills = m_Log.Named("kill");
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].m_pObject, m_Log.Named("play")[0].m_pObject);
    EXPECT_EQ(SND_fn_lUpdateVolumetricObject(hObject, -3.0f, 0.0f, 0), 0);
}

TEST_F(SND_VolumetricObjects, AStopFadeLowersEveryVoiceAndDestroysTheObjectWhenDone)
{
    const SND_tdhVolumetricObject hObject = Create(OneFollower());
    SND_fn_vStopVolumetricObject(hObject, 2.0f, 0);
    // Half of the 2 second fade. The volume is only checked to lie between 0 and -96 dB, so the
    // test does not depend on the shape of the curve.
    Advance(1.0f);
    SND_fn_vUpdateVolumetricObjects();
    auto volumes = m_Log.Named("volume");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_LT(volumes[0].m_fVolumeDb, 0.0f);
    EXPECT_GT(volumes[0].m_fVolumeDb, -96.0f);
    EXPECT_TRUE(m_Log.Named("kill").empty());
    Advance(1.0f);
    SND_fn_vUpdateVolumetricObjects();
    // At the full 2 seconds the same update sends a last, lower volume and kills the voice.
    EXPECT_LT(m_Log.Named("volume").back().m_fVolumeDb, volumes[0].m_fVolumeDb);
    EXPECT_EQ(m_Log.Named("kill").size(), 1u);
    EXPECT_EQ(SND_fn_lUpdateVolumetricObject(hObject, -3.0f, 0.0f, 0), 0);
}

TEST_F(SND_VolumetricObjects, APauseHoldsTheFadeAndEveryVoiceUntilTheResume)
{
    const SND_tdhVolumetricObject hObject = Create(OneFollower());
    void* pRecord = m_Log.Named("play")[0].m_pObject;
    SND_fn_vStopVolumetricObject(hObject, 2.0f, 0);
    // A quarter of the fade has passed when the pause begins.
    Advance(0.5f);
    SND_fn_vPauseAllVolumetricObjects(0.3f, 1);
    SND_fn_vPauseAllVolumetricObjects(0.3f, 1);  // paused already
    auto pauses = m_Log.Named("pause");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].m_pObject, pRecord);
    EXPECT_EQ(pauses[0].m_fFadeTime, 0.3f);
    EXPECT_EQ(pauses[0].m_ulCurve, 1u);

    // If paused time counted, the fade would stand at 5.5 of 2 seconds and the object would be
    // gone.
    Advance(5.0f);
    SND_fn_vUpdateVolumetricObjects();
    EXPECT_TRUE(m_Log.Named("kill").empty());

    SND_fn_vResumeAllVolumetricObjects(0.4f, 2);
    auto resumes = m_Log.Named("resume");
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].m_pObject, pRecord);
    EXPECT_EQ(resumes[0].m_fFadeTime, 0.4f);
    // The fade now stands at 0.5 + 1.0 = 1.5 seconds, so the voice must still live; the next 0.6
    // takes it to 2.1, past the end.
    Advance(1.0f);
    SND_fn_vUpdateVolumetricObjects();
    EXPECT_TRUE(m_Log.Named("kill").empty());
    Advance(0.6f);
    SND_fn_vUpdateVolumetricObjects();
    EXPECT_EQ(m_Log.Named("kill").size(), 1u);
}

}  // namespace
