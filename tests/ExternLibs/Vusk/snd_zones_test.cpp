#include "ExternLibs/Vusk/snd_zone_fixture.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<snd_spatial_test::Call>;
using SND_Zones = snd_spatial_test::ZoneTest;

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
    EXPECT_TRUE(m_Log.m_Calls.empty());
    EXPECT_TRUE(m_Log.m_ObjectTypes.empty());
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
    EXPECT_TRUE(m_Log.m_Calls.empty());
    EXPECT_TRUE(SND_fn_bZoneIsPlaying(&m_Owner, hType));  // commands wait

    SND_fn_vZoneKillWithFade(&m_Owner, hType, 0.0f, 4, nullptr, 0);
    const Calls& calls = m_Log.m_Calls;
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
    ASSERT_EQ(m_Log.m_Calls.size(), 2u);
    EXPECT_EQ(m_Log.m_Calls[1].m_Name, "kill");
    EXPECT_EQ(m_Log.m_Calls[1].m_Values, (std::vector<u32>{11, 12}));

    const s32 lPlayed = SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    EXPECT_EQ(lPlayed, lQueued + 1);
    ASSERT_EQ(m_Log.m_Calls.size(), 3u);
    const s32 lRequest = m_Log.m_Calls[2].m_lRequest;
    SND_fn_vZonePause(&m_Owner, hType, 0.0f, 0);  // at once now
    SND_fn_vZoneStop(lPlayed, 1.0f, 0);
    ASSERT_EQ(m_Log.m_Calls.size(), 5u);
    EXPECT_EQ(m_Log.m_Calls[3].m_Name, "pause");
    EXPECT_EQ(m_Log.m_Calls[4].m_Name, "stop");
    EXPECT_EQ(m_Log.m_Calls[4].m_lRequest, lRequest);

    // Both voices fade; once they have ended nothing plays and nothing
    // waits: the zone object goes.
    EXPECT_TRUE(SND_fn_bZoneIsPlaying(&m_Owner, hType));
    EndPlay(m_Log.m_Calls[0]);
    EndPlay(m_Log.m_Calls[2]);
    EXPECT_FALSE(SND_fn_bZoneIsPlaying(&m_Owner, hType));
    EXPECT_FALSE(SND_fn_bHasZoneObject(&m_Owner, hType));
}

std::string InvalidZoneOf(const void* pOwner)
{
    char sz[128];
    std::snprintf(sz, sizeof sz,
                  "An invalid zone was given in Object CallBack for the Sound Object with the handle (0x%x)\n",
                  static_cast<u32>(reinterpret_cast<uintptr_t>(pOwner)));
    return sz;
}

// The zone is asked at every play and update of an object: one without a
// zone is said once for that object, naming it, and once for the listener.
TEST_F(SND_Zones, AZoneMissingAtEveryUpdateIsSaidOnceForEachObjectAndTheListener)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, nullptr));
    SND_tdhZoneType hType = MakeType();
    // Outlives the test: the engine keeps asking its owners until the fixture ends.
    static snd_spatial_test::ZoneOwner other;
    m_Owner.m_lZone = -1;
    other.m_lZone = -1;
    SetListener({}, -1);
    const size_t mark = m_Errors.All().size();
    for (u32 i = 0; i < 100; ++i)
        for (snd_spatial_test::ZoneOwner* pOwner : {&m_Owner, &other})
            SND_fn_lZonePlay(pOwner, hType, Event(), 0.0f, 0.0f, 0);
    std::vector<std::string> said;
    for (size_t i = mark; i < m_Errors.All().size(); ++i)
        if (m_Errors.All()[i].m_Text.find("invalid zone") != std::string::npos)
            said.push_back(m_Errors.All()[i].m_Text);
    EXPECT_EQ(said, (std::vector<std::string>{"An invalid zone was given in micro CallBack\n", InvalidZoneOf(&m_Owner),
                                              InvalidZoneOf(&other)}));
    SND_fn_vRemoveZoneObjectType(hType);
    SetListener({}, 1);
}

// An object gone, its owner's address handed to another object: the new one's
// missing zone is said for it, once.
TEST_F(SND_Zones, AnObjectMadeAtAGoneObjectsAddressHasItsMissingZoneSaid)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, nullptr));
    m_Owner.m_lZone = -1;
    SND_fn_vForgetReports();
    const std::string said = InvalidZoneOf(&m_Owner);
    for (u32 ulLife = 0; ulLife < 3; ++ulLife) {
        SND_tdhZoneType hType = MakeType();
        for (u32 i = 0; i < 50; ++i)
            SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
        SND_fn_vRemoveZoneObjectType(hType);
        ASSERT_FALSE(SND_fn_bHasZoneObject(&m_Owner, hType));
        u32 ulSaid = 0;
        for (const auto& error : m_Errors.All())
            ulSaid += error.m_Text == said;
        EXPECT_EQ(ulSaid, ulLife + 1) << "object " << ulLife;
    }
}

// One game object, alive throughout, playing a sound again and again: its
// zone record goes whenever nothing of it plays, and comes back at the next
// play. Its missing zone is said once for the object, not once a play.
TEST_F(SND_Zones, AnObjectPlayingAgainAndAgainHasItsMissingZoneSaidOnce)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, nullptr));
    m_Owner.m_lZone = -1;
    const std::string said = InvalidZoneOf(&m_Owner);
    struct Row {
        const char* m_szHow;
        bool m_bKilled;  // else its sound ends and the game asks whether it plays
    };
    for (const Row& row : {Row{"killed at once between plays", true}, Row{"its sound ended between plays", false}}) {
        SCOPED_TRACE(row.m_szHow);
        SND_fn_vForgetReports();
        const size_t mark = m_Errors.All().size();
        SND_tdhZoneType hType = MakeType();
        for (u32 i = 0; i < 10; ++i) {
            SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
            if (row.m_bKilled) {
                SND_fn_vZoneKillWithFade(&m_Owner, hType, 0.0f, 0, nullptr, 0);
            } else {
                SND_fn_vSettleZoneObject(&m_Owner, hType);
                for (const auto& call : m_Log.m_Calls)
                    if (call.m_Name == "play")
                        EndPlay(call);
                SND_fn_bZoneIsPlaying(&m_Owner, hType);
            }
            ASSERT_FALSE(SND_fn_bHasZoneObject(&m_Owner, hType)) << "play " << i << ": its record went";
        }
        u32 ulSaid = 0;
        for (size_t e = mark; e < m_Errors.All().size(); ++e)
            ulSaid += m_Errors.All()[e].m_Text == said;
        EXPECT_EQ(ulSaid, 1u) << "said for 10 plays of one object";
        SND_fn_vRemoveZoneObjectType(hType);
    }
}

TEST_F(SND_Zones, AnObjectWithoutZoneIsReportedAndTheManagerIsMadeOnce)
{
    ASSERT_TRUE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, nullptr));
    EXPECT_FALSE(SND_fn_bCreatePropagationManager(&Listener, 10.0f, nullptr));
    SND_tdhZoneType hType = MakeType();
    m_Owner.m_lZone = -1;
    SND_fn_lZonePlay(&m_Owner, hType, Event(), 0.0f, 0.0f, 0);
    ASSERT_FALSE(m_Errors.All().empty());
    EXPECT_EQ(m_Errors.All().back().m_Text, InvalidZoneOf(&m_Owner));
    SND_fn_vRemoveZoneObjectType(hType);
    EXPECT_FALSE(SND_fn_bHasZoneObject(&m_Owner, hType));
    EXPECT_EQ(m_Log.m_RemovedObjectTypes.size(), 1u);
}

}  // namespace
