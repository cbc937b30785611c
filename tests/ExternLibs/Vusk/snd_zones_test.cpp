#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_zones.h"

#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

_SND_tdstVectorFloat g_stListener = {};
s32 g_lListenerZone = 1;

s32 Listener(_SND_tdstVectorFloat* p)
{
    *p = g_stListener;
    return g_lListenerZone;
}

struct Owner {
    _SND_tdstVectorFloat m_stPosition = {5.0f, 0.0f, 0.0f};
    s32 m_lZone = 1;
};

void OwnerPosition(void* pOwner, _SND_tdstVectorFloat* p)
{
    *p = static_cast<Owner*>(pOwner)->m_stPosition;
}

s32 OwnerZone(void* pOwner)
{
    return static_cast<Owner*>(pOwner)->m_lZone;
}

using Calls = std::vector<snd_fake::FakeUpperHalf::SoundCall>;

class SND_Zones : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stListener = {};
        g_lListenerZone = 1;
        m_ulEvent = m_Fake.AddEvent(7);
    }
    void TearDown() override { SND_fn_vDestroyPropagationManager(); }

    SND_tdhZoneType MakeType()
    {
        SND_st_ZoneTypeCalls calls;
        calls.m_stObjectCalls.m_pfnGetPosition = &OwnerPosition;
        calls.m_stObjectCalls.m_pfnGetZone = &OwnerZone;
        return SND_fn_hCreateZoneObjectType(&calls, 0);
    }
    SNDObjectHandle Event() const { return SND_fn_hGetSoundEventHandleFromEditorId(7); }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::FakeUpperHalf m_Fake;
    snd_fake::SoundErrors m_Errors;
    u32 m_ulEvent = 0;
    Owner m_Owner;
};

TEST_F(SND_Zones, WithoutAManagerEveryZoneFunctionAnswersItsFailure)
{
    SND_st_ZoneTypeCalls calls;
    EXPECT_EQ(SND_fn_hCreateZoneObjectType(&calls, 0), nullptr);
    // A type pointer that never was one: nothing may read it.
    auto hType = reinterpret_cast<SND_tdhZoneType>(&calls);
    EXPECT_EQ(SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0), -1);
    EXPECT_FALSE(SND_fn_bZoneIsPlaying(&m_Owner, hType));
    EXPECT_EQ(SND_fn_lSetZoneTypeEffectChain(hType, nullptr), SND_C_lNotAvailable);
    EXPECT_EQ(SND_fn_lSetZoneTypeEffectParam(hType, 1, 2, 3.0f), SND_C_lNotAvailable);
    EXPECT_EQ(SND_fn_lSetZoneTypeEffectActive(hType, 1, true), SND_C_lNotAvailable);
    EXPECT_EQ(SND_fn_hGetZoneSoundObjectType(hType), SND_C_hNoSoundObjectType);
    EXPECT_EQ(SND_fn_ulGetReachableOpenings(&m_Owner, hType, nullptr, nullptr, 0), 0u);
    SND_fn_vZoneStop(1, 0.0f, 0);
    SND_fn_vZonePause(&m_Owner, hType, 0.0f, 0);
    SND_fn_vZoneResume(&m_Owner, hType, 0.0f, 0);
    SND_fn_vZoneKillWithFade(&m_Owner, hType, 0.0f, 0, nullptr, 0);
    SND_fn_vZoneSetVolume(&m_Owner, hType, -3.0f, 0.0f, 0);
    SND_fn_vSetZoneTypeVolume(hType, -3.0f, 0.0f, 0);
    SND_fn_vRemoveZoneObjectType(hType);
    EXPECT_TRUE(m_Fake.m_SoundCalls.empty());
    EXPECT_TRUE(m_Fake.m_ObjectTypes.empty());
}

TEST_F(SND_Zones, TheListenerMovesBeyondHalfAUnitAcrossOrAFifthUp)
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
        g_stListener = c.stListener;
        g_lListenerZone = c.lZone;
        SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
        EXPECT_EQ(SND_fn_bHasZoneListenerMoved(), c.bMoved)
            << c.stListener.x << " " << c.stListener.y << " " << c.stListener.z << " zone " << c.lZone;
    }
    g_lListenerZone = -1;
    SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    ASSERT_FALSE(m_Errors.All().empty());
    EXPECT_EQ(m_Errors.All().back().m_Text, "An invalid zone was given in micro CallBack\n");
}

TEST_F(SND_Zones, CommandsGivenToAnUnsettledObjectRunInOrderWhenItsQueueIsFlushed)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 100.0f, nullptr));
    SND_tdhZoneType hType = MakeType();
    const SND_tdhSoundObjectType hObjectType = SND_fn_hGetZoneSoundObjectType(hType);
    // The counter starts at -2; -1 and 0 are no command ids.
    const s32 lFirst = SND_fn_lZonePlay(&m_Owner, hType, Event(), -6.0f, 1.5f, 3);
    EXPECT_EQ(lFirst, 1);
    SND_fn_vZonePause(&m_Owner, hType, 0.5f, 2);
    SND_fn_vZoneStop(lFirst, 0.25f, 1);
    EXPECT_TRUE(m_Fake.m_SoundCalls.empty());
    EXPECT_TRUE(SND_fn_bZoneIsPlaying(&m_Owner, hType));  // commands wait

    SND_fn_vZoneKillWithFade(&m_Owner, hType, 0.0f, 4, nullptr, 0);
    const Calls& calls = m_Fake.m_SoundCalls;
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].m_Name, "play");
    EXPECT_EQ(calls[0].m_pObject, &m_Owner);
    EXPECT_EQ(calls[0].m_ulType, hObjectType);
    EXPECT_EQ(calls[0].m_ulEvent, m_ulEvent);
    EXPECT_EQ(calls[0].m_fVolumeDb, -6.0f);
    EXPECT_EQ(calls[0].m_fFadeTime, 1.5f);
    EXPECT_EQ(calls[0].m_ulCurve, 3u);
    EXPECT_EQ(calls[1].m_Name, "pause");
    EXPECT_EQ(calls[1].m_fFadeTime, 0.5f);
    // The stop queued for the play acts on the request the play made.
    EXPECT_EQ(calls[2].m_Name, "stop");
    EXPECT_EQ(calls[2].m_lRequest, calls[0].m_lRequest);
    EXPECT_EQ(calls[2].m_fFadeTime, 0.25f);
    EXPECT_EQ(calls[3].m_Name, "kill");
    EXPECT_EQ(calls[3].m_fFadeTime, 0.0f);
    EXPECT_FALSE(SND_fn_bHasZoneObject(&m_Owner, hType));

    // The next command id follows on.
    EXPECT_EQ(SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0), 2);
}

TEST_F(SND_Zones, ASettledObjectPlaysAtOnceAndItsCommandIdsStopTheirVoice)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 100.0f, nullptr));
    SND_tdhZoneType hType = MakeType();
    const s32 lQueued = SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    const u32 aulValues[] = {11, 12};
    SND_fn_vZoneKillWithFade(&m_Owner, hType, 2.0f, 1, aulValues, 2);  // queued, values copied
    SND_fn_vSettleZoneObject(&m_Owner, hType);
    ASSERT_EQ(m_Fake.m_SoundCalls.size(), 2u);
    EXPECT_EQ(m_Fake.m_SoundCalls[1].m_Name, "kill");
    EXPECT_EQ(m_Fake.m_SoundCalls[1].m_Values, (std::vector<u32>{11, 12}));

    const s32 lPlayed = SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    EXPECT_EQ(lPlayed, lQueued + 1);
    ASSERT_EQ(m_Fake.m_SoundCalls.size(), 3u);
    const s32 lRequest = m_Fake.m_SoundCalls[2].m_lRequest;
    SND_fn_vZonePause(&m_Owner, hType, 0.0f, 0);  // at once now
    SND_fn_vZoneStop(lPlayed, 1.0f, 0);
    ASSERT_EQ(m_Fake.m_SoundCalls.size(), 5u);
    EXPECT_EQ(m_Fake.m_SoundCalls[3].m_Name, "pause");
    EXPECT_EQ(m_Fake.m_SoundCalls[4].m_Name, "stop");
    EXPECT_EQ(m_Fake.m_SoundCalls[4].m_lRequest, lRequest);

    // Nothing plays and nothing waits: the zone object goes.
    m_Fake.m_Playing[&m_Owner] = false;
    EXPECT_FALSE(SND_fn_bZoneIsPlaying(&m_Owner, hType));
    EXPECT_FALSE(SND_fn_bHasZoneObject(&m_Owner, hType));
}

TEST_F(SND_Zones, ReachableOpeningsFaceTheObjectWithinHearingAndBehindNoWall)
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
    m_Fake.m_InaudibleDistances[m_ulEvent] = 3.0f;
    SND_fn_vUpdateZoneInaudibilityDistance(&m_Owner, hType);
    const SND_st_ZoneOpening* apFound[4] = {};
    f32 afDistances[4] = {};
    EXPECT_EQ(SND_fn_ulGetReachableOpenings(&m_Owner, hType, apFound, afDistances, 4), 0u);
    EXPECT_TRUE(m_Errors.All().empty());

    // Heard up to 20 units, beyond the listener's reception of 10: reported,
    // and the openings are looked for again.
    m_Fake.m_InaudibleDistances[m_ulEvent] = 20.0f;
    SND_fn_vUpdateZoneInaudibilityDistance(&m_Owner, hType);
    ASSERT_EQ(m_Errors.All().size(), 1u);
    EXPECT_NE(m_Errors.All().back().m_Text.find("has an inaudibility distance more than the listener reception "
                                                "distance.\n The propagation path will be incorrect."),
              std::string::npos);
    ASSERT_EQ(SND_fn_ulGetReachableOpenings(&m_Owner, hType, apFound, afDistances, 4), 1u);
    EXPECT_EQ(apFound[0]->y, 5.0f);
    EXPECT_FLOAT_EQ(afDistances[0], std::sqrt(50.0f));
}

TEST_F(SND_Zones, AnObjectWithoutZoneIsReportedAndTheManagerIsMadeOnce)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, nullptr));
    EXPECT_FALSE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, nullptr));
    SND_tdhZoneType hType = MakeType();
    m_Owner.m_lZone = -1;
    SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    ASSERT_FALSE(m_Errors.All().empty());
    EXPECT_EQ(m_Errors.All().back().m_Text, "An invalid zone was given in Object CallBack\n");
    SND_fn_vRemoveZoneObjectType(hType);
    EXPECT_FALSE(SND_fn_bHasZoneObject(&m_Owner, hType));
    EXPECT_EQ(m_Fake.m_RemovedObjectTypes.size(), 1u);
}

}  // namespace
