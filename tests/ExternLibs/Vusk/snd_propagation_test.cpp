#include "ExternLibs/Vusk/snd_zone_fixture.h"

#include <cmath>

namespace {

using SND_Propagation = snd_spatial_test::ZoneTest;

TEST_F(SND_Propagation, TheListenerMovesBeyondHalfAUnitAcrossOrAFifthUp)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 100.0f, nullptr));
    SND_tdhZoneType hType = MakeType();
    ASSERT_NE(hType, nullptr);
    struct Case {
        _SND_tdstVectorFloat stListener;
        s32 lZone;
        bool bMoved;
    };
    // Each compared with the place of the last move.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 1, true},  // the first check
        {{0.4f, 0.0f, 0.1f}, 1, false},
        {{0.0f, 0.4f, 0.0f}, 1, false},
        {{0.6f, 0.0f, 0.0f}, 1, true},
        {{0.6f, 0.0f, 0.25f}, 1, true},
        {{0.6f, 0.0f, 0.25f}, 2, true},  // another zone
        {{0.6f, 0.0f, 0.25f}, 2, false},
    };
    for (const Case& c : cases) {
        SetListener(c.stListener, c.lZone);
        SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
        EXPECT_EQ(SND_fn_bHasZoneListenerMoved(), c.bMoved)
            << c.stListener.x << " " << c.stListener.y << " " << c.stListener.z << " zone " << c.lZone;
    }
    SetListener({}, -1);
    SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    ASSERT_FALSE(m_Errors.All().empty());
    EXPECT_EQ(m_Errors.All().back().m_Text, "An invalid zone was given in micro CallBack\n");
}

TEST_F(SND_Propagation, ReachableOpeningsFaceTheObjectWithinHearingAndBehindNoWall)
{
    // The object stands at (5, 0) in zone 1.
    const SND_st_ZoneWall walls[] = {
        {2.0f, -1.0f, 2.0f, 1.0f},  // between the object and the first opening
        {2.0f, 3.0f, 2.0f, 8.0f},   // its end touches the way from the second
    };
    const SND_st_ZoneOpening zone1[] = {
        {0.0f, 0.0f, 1.0f, 0.0f},
        {0.0f, 5.0f, 1.0f, 0.0f},
        {0.0f, -3.0f, -1.0f, 0.0f},  // faces away
        {9.0f, 0.0f, 1.0f, 0.0f},    // behind the object: faces away too
    };
    const SND_st_ZoneOpening zone2[] = {{6.0f, 0.0f, -1.0f, 0.0f}};
    const SND_st_ZoneOpeningGroup groups[] = {{1, 4, zone1}, {2, 1, zone2}};
    const SND_st_ZoneMap map = {2, walls, 2, groups};
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, &map));
    SND_tdhZoneType hType = MakeType();
    SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    SND_fn_vSettleZoneObject(&m_Owner, hType);

    // Its voice is heard up to 3 units: the opening 7.07 away is out of reach.
    m_Owner.m_fHeardUpTo = 3.0f;
    SND_fn_vUpdateZoneInaudibilityDistance(&m_Owner, hType);
    const SND_st_ZoneOpening* apFound[4] = {};
    f32 afDistances[4] = {};
    EXPECT_EQ(SND_fn_ulGetReachableOpenings(&m_Owner, hType, apFound, afDistances, 4), 0u);
    EXPECT_TRUE(m_Errors.All().empty());

    // Heard up to 20 units, beyond the listener's reception of 10: reported,
    // and the openings are looked for again.
    m_Owner.m_fHeardUpTo = 20.0f;
    SND_fn_vUpdateZoneInaudibilityDistance(&m_Owner, hType);
    ASSERT_EQ(m_Errors.All().size(), 1u);
    EXPECT_NE(m_Errors.All().back().m_Text.find("has an inaudibility distance more than the listener reception "
                                                "distance.\n The propagation path will be incorrect."),
              std::string::npos);
    ASSERT_EQ(SND_fn_ulGetReachableOpenings(&m_Owner, hType, apFound, afDistances, 4), 1u);
    EXPECT_EQ(apFound[0]->y, 5.0f);
    EXPECT_FLOAT_EQ(afDistances[0], std::sqrt(50.0f));
}

}  // namespace
