// Plays of sound events on the started sound engine: channel limits, the
// request records and the stops that find them, objects marked for removal,
// exclusive priorities, delays and the object's volume.
#include "engine/sound/snd_sound.h"

#include <gtest/gtest.h>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "engine/foundation/eng_clock.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound_actions.h"
#include "engine/world/wor_activation.h"
#include "tests/engine/sound/snd_sound_object_maker.h"
#include "tests/engine/sound/snd_started_fixture.h"
#include "trov/core/trov_cell.h"

namespace kova_test {
namespace {

constexpr u8 kChannel = 2;
constexpr u8 kLineWithoutPosition = 1;

// Plays sounds on a started engine and reads the outcome from the request records in
// g_pstSoundContext and the channel counter in g_pstVolumeLines. A play adds a record and takes a
// channel slot, or returns -1 when refused. A request finished through End keeps its record and
// slot until SND_fn_vUpdateSound runs, whereas the stops by event key or by object drop the
// records at once.
class SoundPlays : public StartedSoundTest {
protected:
    void SetUp() override
    {
        StartedSoundTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked here before going on. The same holds after Start.
        if (HasFatalFailure())
            return;
        Start();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(SND_fn_bRequestBankLoad(0x91));
        LoadBanks();
        g_pstVolumeLines->m_ucChannelCount = 3;
        g_pstVolumeLines->m_astChannels[kChannel].m_ucLimit = 3;
        g_pstVolumeLines->m_astLines[kLineWithoutPosition].m_ucPlayWithoutPosition = 1;
        // A group of one entry playing kPlayEvent on line 0, channel 2.
        m_pGroup = NewGroup(1, kPlayEvent, kChannel);
        // A fixed start time lets the delay test work with exact moments: a play delayed by 0.0002
        // is due at 10.0002.
        SetNow(10.0);
    }
    // Undoes SetUp in reverse. Sounds stop first, then the objects give up their references to the
    // group, then the fixture's own reference goes, and the bank is unloaded once nothing here
    // uses its events.
    void TearDown() override
    {
        SND_fn_lStopAllVolumeLines(g_pstSoundContext);
        delete m_pObjects;
        SND_fn_vReleaseBankGroup(m_pGroup);
        UnloadBanks({0x91});
        StartedSoundTest::TearDown();
    }
    static void SetNow(f64 d) { ENG_fn_pdGetClock()->m_dTotalRealTime = d; }
    // The component shares m_pGroup with the fixture, so the count goes up by one for each object.
    // Without it, the references let go with the objects would use up the one that TearDown
    // releases.
    GAO_st_GameObject* NewObject()
    {
        GAO_st_GameObject* o = m_pObjects->New();
        SoundObjectMaker::Component(o)->m_pstBankGroup = m_pGroup;
        ++m_pGroup->m_uwRefCount;
        return o;
    }
    // Passing nullptr plays without an object. The result is the request number, or -1 when the
    // play is refused.
    s32 Play(GAO_st_GameObject* o, u8 ucLine = 0)
    {
        return SND_fn_lPlaySoundEvent(o, g_pstSoundContext, &m_ulEvent, ucLine, kChannel);
    }
    static u32 Records() { return g_pstSoundContext->m_stPlayingRequests.m_ulCount; }
    // Does no range check, so compare Records() with the expected count before asking for an
    // index.
    static const SND_st_PlayingRequest& Record(u32 i)
    {
        return ENG_fn_pArrayData<SND_st_PlayingRequest>(&g_pstSoundContext->m_stPlayingRequests)[i];
    }
    static u8 Current() { return g_pstVolumeLines->m_astChannels[kChannel].m_ucCurrent; }
    // The sound engine ends a request as if it had run out.
    static void End(s32 lRequest) { SND_fn_vStopRequest(u32(lRequest)); }

    // The play and stop functions take the event by address, so the id lives in a member.
    u32 m_ulEvent = kPlayEvent;
    SND_st_BankGroup* m_pGroup = nullptr;
    SoundObjectMaker* m_pObjects = new SoundObjectMaker;
};

// The slot follows the record, not the sound. With 3 of 3 taken, ending one request still leaves
// the count at 3 and the next play is refused; the update drops the record, the count falls to 2
// and a play fits again.
TEST_F(SoundPlays, AChannelAdmitsPlaysUpToItsLimit)
{
    s32 alRequests[3];
    for (s32& l : alRequests) {
        l = Play(nullptr);
        ASSERT_NE(l, -1);
    }
    EXPECT_EQ(Current(), 3);
    EXPECT_EQ(Play(nullptr), -1);
    End(alRequests[1]);
    EXPECT_EQ(Play(nullptr), -1);  // the record holds the slot until the frame
    SND_fn_vUpdateSound(g_pstSoundContext);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(Records(), 2u);
    EXPECT_NE(Play(nullptr), -1);
}

// The sound is played away from the object, yet the record names the object. That is what lets the
// event query and the stop by object find it.
TEST_F(SoundPlays, APlayWithoutPositionKeepsItsObjectForTheStops)
{
    GAO_st_GameObject* o = NewObject();
    const s32 lRequest = Play(o, kLineWithoutPosition);
    ASSERT_NE(lRequest, -1);
    ASSERT_EQ(Records(), 1u);
    EXPECT_EQ(Record(0).m_pstObject, o);
    EXPECT_TRUE(SND_fn_bIsEventPlayingOnObject(o, &m_ulEvent));
    // No sound went to the object itself.
    EXPECT_FALSE(SND_fn_bIsSoundObjectPlaying(Trov::PointerToCell(o),
                                              g_pstVolumeLines->m_astLines[kLineWithoutPosition].m_hObjectType));
    // The result is the number of requests stopped, here 1. The record is gone right after the
    // call, with no update between.
    EXPECT_EQ(SND_fn_lStopSoundByEventKey(&m_ulEvent, o, 0.0f, 0), 1);
    EXPECT_EQ(Records(), 0u);
    EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(lRequest));
}

// A stop without an object ends all three plays. A stop for object 0 ends its own play and also
// the one made without an object, but leaves object 1 playing.
TEST_F(SoundPlays, StoppingByEventKeyPicksByObject)
{
    struct Case {
        int iStopper;  // -1: without object, else the object
        bool abStopped[3];  // without object, object 0, object 1
    };
    for (const Case& k : {Case{-1, {true, true, true}}, Case{0, {true, true, false}}}) {
        SCOPED_TRACE(k.iStopper);
        GAO_st_GameObject* objects[2] = {NewObject(), NewObject()};
        const s32 alRequests[3] = {Play(nullptr), Play(objects[0]), Play(objects[1])};
        for (s32 l : alRequests)
            ASSERT_NE(l, -1);
        SND_fn_lStopSoundByEventKey(&m_ulEvent, k.iStopper < 0 ? nullptr : objects[k.iStopper], 0.0f, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(SND_fn_bIsSoundRequestPlaying(alRequests[i]), !k.abStopped[i]) << i;
        // Three plays fill the channel's limit of 3, so they must all be gone before the second
        // case can play its own.
        SND_fn_lStopAllVolumeLines(g_pstSoundContext);
    }
}

// Either removal flag alone is enough to refuse the play, and the refusal must leave no trace: no
// record and no entry in the object table. The unmarked object afterwards shows that the same play
// succeeds otherwise and does create an entry.
TEST_F(SoundPlays, AnObjectMarkedForRemovalPlaysNothing)
{
    for (u8 ucFlag : {GAO_C_ucDeleteRequested, GAO_C_ucDeleteHeld}) {
        GAO_st_GameObject* o = NewObject();
        o->m_ucActivityFlags |= ucFlag;
        EXPECT_EQ(Play(o), -1);
        EXPECT_EQ(Records(), 0u);
        EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(g_pstObjectSoundTable, o), nullptr);
    }
    GAO_st_GameObject* o = NewObject();
    EXPECT_NE(Play(o), -1);
    EXPECT_NE(SND_fn_pstFindObjectSoundInfo(g_pstObjectSoundTable, o), nullptr);
    // Its whole stop drops the records and takes it out of the table.
    SND_fn_vStopObjectSounds(o, 0.0f, 0);
    EXPECT_EQ(Records(), 0u);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(SND_fn_pstFindObjectSoundInfo(g_pstObjectSoundTable, o), nullptr);
}

// A lower priority is refused and the holder keeps playing: 5 against 7 gives -1. An equal one
// takes over: the second 7 stops the first, and the component then holds the new request.
TEST_F(SoundPlays, ExclusivePrioritiesKeepOrYield)
{
    GAO_st_GameObject* o = NewObject();
    SND_st_ObjectSoundComponent* s = SoundObjectMaker::Component(o);
    const s32 lSeven = SND_fn_lPlayObjectExclusiveSound(o, 0, 0, 7, -1, 0);
    ASSERT_NE(lSeven, -1);
    EXPECT_EQ(SND_fn_lPlayObjectExclusiveSound(o, 0, 0, 5, -1, 0), -1);
    EXPECT_TRUE(SND_fn_bIsSoundRequestPlaying(lSeven));
    EXPECT_EQ(s->m_lExclusiveRequest, lSeven);
    const s32 lOther = SND_fn_lPlayObjectExclusiveSound(o, 0, 0, 7, -1, 0);
    ASSERT_NE(lOther, -1);
    EXPECT_FALSE(SND_fn_bIsSoundRequestPlaying(lSeven));
    EXPECT_EQ(s->m_lExclusiveRequest, lOther);
    End(lOther);
    // With the holder ended, priority 0 gets through although 7 was the last priority held, and
    // the component's priority drops to 0. No update is needed between.
    const s32 lZero = SND_fn_lPlayObjectExclusiveSound(o, 0, 0, 0, -1, 0);
    EXPECT_NE(lZero, -1);
    EXPECT_EQ(s->m_ulExclusivePriority, 0u);
    // The default play refuses while a priority is held.
    s->m_ulExclusivePriority = 1;
    EXPECT_EQ(SND_fn_lPlayObjectExclusiveSoundDefault(m_pGroup, o, 0, -1), -1);
}

// The marker waits in the object's table entry until the task moves it to the component as a flag.
// Taking it over clears the entry back to none, and the exclusive request stays held.
TEST_F(SoundPlays, APendingResumeMarkerRaisesTheFlag)
{
    GAO_st_GameObject* o = NewObject();
    SND_st_ObjectSoundComponent* s = SoundObjectMaker::Component(o);
    ASSERT_NE(SND_fn_lPlayObjectExclusiveSound(o, 0, 0, 1, -1, 0), -1);
    // The entry exists only once a sound has been played on the object, so the lookup has to
    // follow the play.
    SND_st_ObjectSoundInfo* pInfo = SND_fn_pstFindObjectSoundInfo(g_pstObjectSoundTable, o);
    ASSERT_NE(pInfo, nullptr);
    pInfo->m_ucEvent = SND_C_ucMarkerEventResume;
    SND_fn_vUpdateSoundGaoInfoTask();
    EXPECT_EQ(s->m_ucEventResume, 1);
    EXPECT_EQ(s->m_ucEventPause, 0);
    EXPECT_EQ(pInfo->m_ucEvent, SND_C_ucMarkerEventNone);
    EXPECT_NE(s->m_lExclusiveRequest, -1);
}

// A delay of 0.0001 is short enough to play directly and add a record, while 0.0002 goes into the
// delayed list and adds none.
TEST_F(SoundPlays, AShortDelayPlaysAtOnceALongerOneWaitsForTheClock)
{
    GAO_st_GameObject* o = NewObject();
    SND_fn_vPlayObjectSlotSoundDelayed(o, 0, 0, 0.0001f, -1);
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(g_pstSoundContext->m_stDelayedPlays.m_ulCount, 0u);
    SND_fn_vPlayObjectSlotSoundDelayed(o, 0, 0, 0.0002f, -1);
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(g_pstSoundContext->m_stDelayedPlays.m_ulCount, 1u);
    // At 10.0001 the play due at 10.0002 still waits. At 10.001 it is overdue, so the update
    // starts it and empties the list.
    SetNow(10.0001);
    SND_fn_vUpdateSound(g_pstSoundContext);
    EXPECT_EQ(Records(), 1u);
    SetNow(10.001);
    SND_fn_vUpdateSound(g_pstSoundContext);
    EXPECT_EQ(Records(), 2u);
    EXPECT_EQ(g_pstSoundContext->m_stDelayedPlays.m_ulCount, 0u);
}

TEST_F(SoundPlays, TheObjectsVolumeIsPushedOnlyWhenItChanges)
{
    GAO_st_GameObject* o = NewObject();
    const u32 ulObject = Trov::PointerToCell(o);
    const SND_tdhObjectType hLine1 = g_pstVolumeLines->m_astLines[1].m_hObjectType;
    SND_fn_vChangeVolumeObject(ulObject, hLine1, -5.0f);
    // Line 0 already has 0 dB: nothing goes to any line.
    SND_fn_vSetObjectSoundVolume(g_pstSoundContext, o, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(ulObject, hLine1, 1), -5.0f);
    SND_fn_vSetObjectSoundVolume(g_pstSoundContext, o, -3.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(ulObject, hLine1, 1), -3.0f);
    EXPECT_EQ(SoundObjectMaker::Component(o)->m_fVolume, -3.0f);
}

// A once action plays on its first run and ignores the second, so the record count stays at 1.
// Resetting its list arms it again, and the third run makes it 2.
TEST_F(SoundPlays, EventActionsPlayOnceOrAfterTheirDelay)
{
    GAO_st_GameObject* o = NewObject();
    SND_st_EventAction stOnce{};
    stOnce.m_ucKind = SND_C_ucActionEvent;
    stOnce.m_ucFlags = SND_C_ucActionOnce;
    stOnce.m_lRequest = -1;
    stOnce.m_pstTarget = o;
    SND_st_SoundActionList stList{};
    stList.m_apstActions[0] = &stOnce;
    SND_fn_vRunEventAction(&stOnce, nullptr);
    SND_fn_vRunEventAction(&stOnce, nullptr);
    EXPECT_EQ(Records(), 1u);
    EXPECT_NE(stOnce.m_lRequest, -1);
    SND_fn_vResetSoundActionList(&stList);
    SND_fn_vRunEventAction(&stOnce, nullptr);
    EXPECT_EQ(Records(), 2u);

    // With a delay the play waits; the caller plays when asked to.
    SND_st_EventAction stDelayed = stOnce;
    stDelayed.m_ucFlags = 0;
    stDelayed.m_lRequest = -1;
    stDelayed.m_fDelay = 0.5f;
    stDelayed.m_pstTarget = nullptr;
    stDelayed.m_ucUseCaller = 1;
    // The caller is used for this run only and is not written into the action, whose target stays
    // null. Since nothing has played yet, the request stays -1 and the waiting entry carries the
    // object.
    SND_fn_vRunEventAction(&stDelayed, o);
    EXPECT_EQ(Records(), 2u);
    EXPECT_EQ(stDelayed.m_lRequest, -1);
    EXPECT_EQ(stDelayed.m_pstTarget, nullptr);
    ASSERT_EQ(g_pstSoundContext->m_stDelayedPlays.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<SND_st_DelayedPlay>(&g_pstSoundContext->m_stDelayedPlays)[0].m_pstObject, o);
}

TEST_F(SoundPlays, AnEntrysEventInfoIsTheMultitrackChannelOfItsEventsDescription)
{
    GAO_st_GameObject* o = NewObject();
    _SND_tdstSoundEventDesc stDesc{};
    // The description is both input and output of the query, so the mask must be set before the
    // call.
    stDesc.m_ulRequestMask = SND_C_ulEventInfoRequest;
    SNDObjectHandle hEvent = SND_fn_hGetLoadedSoundEventHandle(s32(kPlayEvent));
    ASSERT_TRUE(SND_fn_bGetSoundEventDescription(hEvent, &stDesc));
    hEvent.Release();
    EXPECT_EQ(SND_fn_lGetObjectEventInfo(o, 0, 0), stDesc.m_lMTTChannel);
    EXPECT_EQ(SND_fn_lGetObjectEventInfo(o, 0, 1), SND_C_lNoEventInfo) << "past the group's entries";
    EXPECT_EQ(SND_fn_lGetObjectEventInfo(o, 1, 0), SND_C_lNoEventInfo) << "a single-slot component has no slot 1";
    EXPECT_EQ(SND_fn_lGetObjectEventInfo(nullptr, 0, 0), SND_C_lNoEventInfo);
    // Cleared for one query only and set back at once, so that TearDown stops the sounds on a
    // ready context.
    g_pstSoundContext->m_ucReady = 0;
    EXPECT_EQ(SND_fn_lGetObjectEventInfo(o, 0, 0), SND_C_lNoEventInfo) << "sound not ready";
    g_pstSoundContext->m_ucReady = 1;
}

TEST_F(SoundPlays, AScriptsSoundEffectReachesTheSoundEngine)
{
    SND_fn_vSetSoundEffect(s32(5));
    EXPECT_EQ(SND_fn_ulGetReverbEffect(), 5u);
    SND_fn_vSetSoundEffect(s32(0));
    EXPECT_EQ(SND_fn_ulGetReverbEffect(), 0u);
}

// ---- the automatic slot sounds ----

class SlotSounds : public SoundPlays {
protected:
    // Builds a group of two automatic entries and one active object that uses it. The listener is
    // only created here; each test that needs one registers it with SND_fn_lAddSoundGaoInfo.
    void SetUp() override
    {
        SoundPlays::SetUp();
        if (HasFatalFailure())
            return;
        m_pListener = m_pObjects->New();
        m_pAuto = NewGroup(2, kPlayEvent, 0);
        m_pAuto->m_ucFlags |= SND_C_ucBankGroupAutoPlay;
        m_pObject = m_pObjects->New({3, 0, 0});
        m_pObject->m_ucActivityFlags = GAO_C_ucActive;
        SoundObjectMaker::Component(m_pObject)->m_pstBankGroup = m_pAuto;
        ++m_pAuto->m_uwRefCount;
    }
    void TearDown() override
    {
        // The objects let go of the group before the entry pools close.
        SND_fn_lStopAllVolumeLines(g_pstSoundContext);
        delete m_pObjects;
        m_pObjects = nullptr;
        SND_fn_vReleaseBankGroup(m_pAuto);
        SoundPlays::TearDown();
    }
    SND_st_BankGroupEntry* Entry(u32 i) const { return SND_fn_pstGetBankGroupEntry(m_pAuto, i); }
    // Tells the entries apart by their events' ids, so it relies on the two entries having
    // different events.
    bool Playing(u32 i) const { return SND_fn_bIsEventPlayingOnObject(m_pObject, &Entry(i)->m_pstEvent->m_ulEditorId); }
    // The order matters: the update first drops ended records, so the slot update can see that an
    // entry has stopped and start it again in the same frame.
    void Frame()
    {
        SND_fn_vUpdateSound(g_pstSoundContext);
        SND_fn_vUpdateObjectSlotSounds(m_pObject);
    }

    GAO_st_GameObject* m_pListener = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
    SND_st_BankGroup* m_pAuto = nullptr;
};

TEST_F(SlotSounds, NothingStartsWithoutAListener)
{
    Frame();
    EXPECT_EQ(Records(), 0u);
}

// A radius of -1 means no distance limit, so the object sounds even at 1000. Two frames give one
// record, because an entry that is still playing is not started again.
TEST_F(SlotSounds, WithoutRadiusTheFirstEntryKeepsPlayingAndTheSecondNever)
{
    ASSERT_EQ(SND_fn_lAddSoundGaoInfo(m_pListener, 1), 1);
    m_pAuto->m_fRadius = -1.0f;
    SoundObjectMaker::Matrix(m_pObject).m[3][0] = 1000.0f;
    Frame();
    Frame();
    ASSERT_EQ(Records(), 1u);
    EXPECT_TRUE(Playing(0));
    End(Record(0).m_lRequest);
    Frame();  // the ended record goes and the entry starts again
    EXPECT_EQ(Records(), 1u);
    EXPECT_TRUE(Playing(0));
    EXPECT_FALSE(Playing(1));
}

// Pausing holds back the first entry's start only. Once it plays, moving the object to 10, past
// the radius of 5, starts the second even while paused.
TEST_F(SlotSounds, PausedTheFirstWaitsButTheSecondCanStart)
{
    ASSERT_EQ(SND_fn_lAddSoundGaoInfo(m_pListener, 1), 1);
    m_pAuto->m_fRadius = 5.0f;
    g_pstSoundContext->m_ucPaused = 1;
    Frame();
    EXPECT_EQ(Records(), 0u);
    g_pstSoundContext->m_ucPaused = 0;
    Frame();
    EXPECT_TRUE(Playing(0));
    // Beyond the radius with the first playing, the second starts, paused or not.
    g_pstSoundContext->m_ucPaused = 1;
    SoundObjectMaker::Matrix(m_pObject).m[3][0] = 10.0f;
    Frame();
    EXPECT_TRUE(Playing(1));
}

// The entry's flag and the component's flag must both be set to hold the entry back. Clearing the
// component's alone lets it start on the next frame, though the entry keeps its own.
TEST_F(SlotSounds, AnEntryHeldBackByTheScriptFlagDoesNotStart)
{
    ASSERT_EQ(SND_fn_lAddSoundGaoInfo(m_pListener, 1), 1);
    m_pAuto->m_fRadius = -1.0f;
    Entry(0)->m_ulFlags = SND_C_ulBankEntryNoAutoPlay;
    SoundObjectMaker::Component(m_pObject)->m_ulFlags |= SND_C_ulComponentScriptFlag;
    Frame();
    EXPECT_EQ(Records(), 0u);
    SoundObjectMaker::Component(m_pObject)->m_ulFlags &= ~SND_C_ulComponentScriptFlag;
    Frame();
    EXPECT_EQ(Records(), 1u);
}

}  // namespace
}  // namespace kova_test
