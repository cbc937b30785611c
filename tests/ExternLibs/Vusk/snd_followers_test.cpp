#include "ExternLibs/Vusk/snd_volumetric_fixture.h"

#include <cmath>

namespace {

constexpr f32 kPi = 3.14159265358979f;

class SND_Followers : public snd_spatial_test::VolumetricTest {
protected:
    void SetUp() override
    {
        VolumetricTest::SetUp();
        for (s32 i = 1; i <= 8; ++i)
            AddEvent(i);
        m_hType = OrdinaryType();
        ASSERT_NE(m_hType, nullptr);
    }

    // Followers with their own events 1, 2, ...
    SND_tdstVolumetricDesc Followers(u32 ulCount, f32 fRadius) const
    {
        SND_tdstVolumetricDesc desc = SquareArea();
        desc.ulFollowerCount = ulCount;
        desc.stFollowerSource = {1, -1, s_alIds};
        desc.stRandomFX.fRadius = fRadius;
        return desc;
    }

    // Where the upper half places the tracks of the first play's object: at
    // each follower.
    std::vector<SND_st_TrackPosition> Positions() const
    {
        const SND_st_Instance* pInstance = InstanceOf(m_Log.Named("play").at(0));
        if (!pInstance)
            return {};
        SND_cl_SoundLockGuard lock;
        SND_st_TrackPosition a[SND_C_ulTrackEntries] = {};
        u32 n = 0;
        SlotsOf(pInstance)->m_pfnPositionsList(pInstance->m_ulObject, &n, a);
        return std::vector<SND_st_TrackPosition>(a, a + n);
    }

    SND_tdhVolumetricType m_hType = nullptr;
    static const s32 s_alIds[8];
};

const s32 SND_Followers::s_alIds[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST_F(SND_Followers, EightFollowersWithoutAnAngleTableRingTheListener)
{
    m_Owner.m_stPosition = {100.0f, 0.0f, 0.0f};
    SetListener(101.0f, 2.0f, 0.5f);
    SetForward(0.0f, 1.0f, 0.0f);
    const SND_tdstVolumetricDesc desc = Followers(8, 3.0f);
    ASSERT_NE(SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType), SND_fn_hNoVolumetricObject());
    EXPECT_EQ(m_Log.Named("play").size(), 8u);
    const std::vector<SND_st_TrackPosition> positions = Positions();
    ASSERT_EQ(positions.size(), 8u);
    for (u32 i = 0; i < 8; ++i) {
        // 45 degrees apart, from the listener's forward direction on.
        const f32 fAngle = kPi / 4 * static_cast<f32>(i);
        EXPECT_NEAR(positions[i].m_stPosition.x, 101.0f - 3.0f * std::sin(fAngle), 1e-4f) << i;
        EXPECT_NEAR(positions[i].m_stPosition.y, 2.0f + 3.0f * std::cos(fAngle), 1e-4f) << i;
        EXPECT_NEAR(positions[i].m_stPosition.z, 0.5f, 1e-6f) << i;
        EXPECT_EQ(positions[i].m_ulKey, i);
    }
}

// Two followers, ahead of and behind the listener, lines turned by 45
// degrees; the area is the square from -10 to 10.
TEST_F(SND_Followers, AFollowerOutsideTheAreaIsPulledToItsEdge)
{
    const f32 afAngles[2] = {0.0f, kPi};
    struct Case {
        _SND_tdstVectorFloat stListener;
        _SND_tdstVectorFloat stTarget;  // of the follower ahead
    };
    const Case cases[] = {
        // Inside: at its place around the listener.
        {{0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}},
        // The height is held within the area's.
        {{0.0f, 0.0f, 5.0f}, {3.0f, 0.0f, 2.0f}},
        // Near the edge: the line from (11, 0) meets it at (10, 1), closer
        // than the radius, so the follower goes where the radius circle
        // crosses the edge, nearest to (10, 1).
        {{8.0f, 0.0f, 0.0f}, {10.0f, std::sqrt(5.0f), 0.0f}},
        // Far from it: the line from (17, 0) meets the edge at (10, 7),
        // beyond the radius.
        {{14.0f, 0.0f, 0.0f}, {10.0f, 7.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        m_Log.m_Calls.clear();
        SetListener(c.stListener.x, c.stListener.y, c.stListener.z);
        SND_tdstVolumetricDesc desc = Followers(2, 3.0f);
        desc.pfFollowerAngles = afAngles;
        desc.bUseFollowerAngles = true;
        desc.fSpreadAngle = kPi / 2;
        const SND_tdhVolumetricObject hObject = SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType);
        ASSERT_NE(hObject, SND_fn_hNoVolumetricObject());
        const _SND_tdstVectorFloat st = Positions().at(0).m_stPosition;
        EXPECT_NEAR(st.x, c.stTarget.x, 1e-4f) << c.stListener.x << " " << c.stListener.z;
        EXPECT_NEAR(st.y, c.stTarget.y, 1e-4f) << c.stListener.x << " " << c.stListener.z;
        EXPECT_NEAR(st.z, c.stTarget.z, 1e-4f) << c.stListener.x << " " << c.stListener.z;
        SND_fn_vDestroyVolumetricObject(hObject);
    }
}

TEST_F(SND_Followers, APulledFollowerGlidesToItsTargetAndAnInsideOneFollowsAtOnce)
{
    const f32 afAngles[2] = {0.0f, kPi};
    SND_tdstVolumetricDesc desc = Followers(2, 3.0f);
    desc.pfFollowerAngles = afAngles;
    desc.bUseFollowerAngles = true;
    desc.fSpreadAngle = kPi / 2;
    desc.stRandomFX.fSmoothing = 0.5f;
    SetListener(14.0f, 0.0f);
    ASSERT_NE(SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType), SND_fn_hNoVolumetricObject());
    EXPECT_NEAR(Positions().at(0).m_stPosition.y, 7.0f, 1e-4f);

    // The target moves to (10, 9): half the way each update, then the target
    // once every coordinate is within 0.01 of it.
    SetListener(14.0f, 2.0f);
    const f32 afExpected[] = {8.0f, 8.5f, 8.75f, 8.875f, 8.9375f, 8.96875f, 8.984375f, 9.0f};
    for (f32 fExpected : afExpected) {
        SND_fn_vUpdateVolumetricObjects();
        EXPECT_NEAR(Positions().at(0).m_stPosition.y, fExpected, 1e-4f);
        EXPECT_NEAR(Positions().at(0).m_stPosition.x, 10.0f, 1e-4f);
    }
    // Every object goes, and every type and the listener's callbacks with
    // them.
    SND_fn_vDestroyAllVolumetricObjects();
    HearTheTestListener();
    m_hType = OrdinaryType();

    // Inside the area the follower is snapped: it keeps to its place.
    m_Log.m_Calls.clear();
    SetListener(0.0f, 0.0f);
    ASSERT_NE(SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType), SND_fn_hNoVolumetricObject());
    SetListener(1.0f, 0.0f);
    SND_fn_vUpdateVolumetricObjects();
    EXPECT_NEAR(Positions().at(0).m_stPosition.x, 4.0f, 1e-5f);
}

TEST_F(SND_Followers, InSingleEventModeOnlyTheFirstFollowerPlays)
{
    const u32 ulEvent = AddMultitrackEvent(50, {2, 2, 2});
    SND_tdstVolumetricDesc desc = Followers(3, 2.0f);
    desc.stFollowerSource = {0, 50, nullptr};
    ASSERT_NE(SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType), SND_fn_hNoVolumetricObject());
    const auto plays = m_Log.Named("play");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].m_ulEvent, ulEvent);
    // Its tracks are placed at every follower.
    EXPECT_EQ(Positions().size(), 3u);
    EXPECT_TRUE(m_Errors.All().empty());
}

TEST_F(SND_Followers, AnEventForAllFollowersMustBeA3DMultitrackWithATrackEach)
{
    AddEvent(60);                                        // not a 3D multitrack
    AddMultitrackEvent(61, {2, SND_C_ulTrackMode2D, 2});  // a track not placed in 3D
    AddMultitrackEvent(62, {2, 2});                      // two tracks
    AddMultitrackEvent(63, std::vector<u32>(16, 2));     // sixteen tracks
    struct Case {
        s32 lEvent;
        u32 ulFollowers;
        const char* szReport;
    };
    const Case cases[] = {
        {99, 3, "Invalid Follower Sound Event Editor Id 0x63: no event of it is loaded."},
        {60, 3, "The event is not compatible with 3D MTT"},
        {61, 3, "The event don't have valid 3D track configuration"},
        {63, 17, "NbFollower is too high to use MTT3D"},
        {62, 3,
         "The 3D MTT referenced by the event doesn\xE2\x80\x99t have the same number of 3D tracks than the number of "
         "follower"},
    };
    for (const Case& c : cases) {
        const size_t before = m_Errors.All().size();
        SND_tdstVolumetricDesc desc = Followers(c.ulFollowers, 2.0f);
        desc.stFollowerSource = {0, c.lEvent, nullptr};
        EXPECT_EQ(SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType), SND_fn_hNoVolumetricObject());
        const std::vector<snd_fake::SoundError> errors = m_Errors.All();
        ASSERT_EQ(errors.size(), before + 2) << c.szReport;
        EXPECT_EQ(errors[before].m_Text, c.szReport);
        EXPECT_EQ(errors[before + 1].m_Text, "Error while initializing Volumetric Object.");
    }
    // An event per follower: none of them may be missing.
    const s32 alIds[2] = {1, -1};
    SND_tdstVolumetricDesc desc = Followers(2, 2.0f);
    desc.stFollowerSource = {1, -1, alIds};
    EXPECT_EQ(SND_fn_hCreateVolumetricObject(&desc, &m_Owner, m_hType), SND_fn_hNoVolumetricObject());
    EXPECT_TRUE(m_Log.Named("play").empty());
}

}  // namespace
