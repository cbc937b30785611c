/*
 * Checks how sound events turn into instances: which requests are refused, how ids and the global
 * list behave, how StopNGo, multi and switch events carry on over several updates, and what stops
 * when an object is unloaded. Most cases build events in memory, put instances straight into the
 * list and call the play, update and destroy functions by hand, so each step can be checked on its
 * own. The last cases send requests through the real object table with loaded data. Instances may
 * be destroyed by the call under test, so a case that needs one afterwards keeps its request id
 * and not its pointer.
 */
#include "ExternLibs/Vusk/snd_engine_voices_fixture.h"
#include "ExternLibs/Vusk/snd_event_instances_fixture.h"

#include <cstdio>
#include <string>

namespace {

using namespace snd_instance_test;

constexpr u32 kObject = 7;
// A second object of the same type, for checking that an action on kObject leaves its neighbour
// alone.
constexpr u32 kOtherObject = 8;

// Formats that use one value may leave b out: it is still passed, and snprintf ignores surplus
// arguments. The text is cut at 255 characters.
std::string Format(const char* szFormat, u32 a, u32 b = 0)
{
    char acText[256];
    std::snprintf(acText, sizeof acText, szFormat, a, b);
    return acText;
}


class SND_EventInstances : public InstancesFixture {};

TEST_F(SND_EventInstances, APlayBeforeTheStartOrTheProjectAnswersMinusOneWithoutAMessage)
{
    // The fixture has already marked the project initialised, so this is undone to reach the first
    // refusal.
    SND_fn_bDesInitDataLoadSnd();
    const SNDObjectHandle hEvent = Event(SND_E_Event_Stop);
    const auto play = [&](const SNDObjectHandle& h) {
        return SND_fn_lSendSoundRequest(kObject, m_hType, h, 0, 0.0f, 0, SND_C_ulAllTracks);
    };
    EXPECT_EQ(play(hEvent), SND_C_lPlayFailed);  // project not initialised
    SND_fn_vSetProjectInitialized();
    SND_fn_vSetSoundEngineStarted(false);
    EXPECT_EQ(play(hEvent), SND_C_lPlayFailed);
    SND_fn_vSetSoundEngineStarted(true);
    // Project and engine are both ready now, so the empty handle alone causes this refusal.
    EXPECT_EQ(play(SNDObjectHandle()), SND_C_lPlayFailed);
    EXPECT_TRUE(m_Errors.All().empty());
    // These refusals leave the type's last event untouched, while an unbound event, in the next
    // test, is recorded although it fails too.
    EXPECT_EQ(SND_fn_pGetObjectType(m_hType)->m_lLastEvent, -1);
}

TEST_F(SND_EventInstances, AnUnboundEventIsReportedAndStillRecordedAsTheTypesLastEvent)
{
    // Event() marks its events bound first and applies the given words afterwards, so this 0 wins.
    const SNDObjectHandle hEvent = Event(SND_E_Event_Play, {{SND_C_ulEventBoundOffset, 0}});
    EXPECT_EQ(SND_fn_lSendSoundRequest(kObject, m_hType, hEvent, 0, 0.0f, 0, SND_C_ulAllTracks), SND_C_lPlayFailed);
    const auto errors = m_Errors.Numbered(8);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_Text, Format("Sound3D cannot play event 0x%x; event is not loaded.", EditorId(hEvent)));
    EXPECT_EQ(errors[0].m_ulLevel, SND_C_ulErrorLevelError);
    EXPECT_EQ(SND_fn_pGetObjectType(m_hType)->m_lLastEvent, static_cast<s32>(EditorId(hEvent)));
}

TEST_F(SND_EventInstances, AStopEventAnswersAFreshRequestIdThatNoInstanceCarries)
{
    const SNDObjectHandle hPlayed = Event(SND_E_Event_Play);
    // The id is copied because the stop event destroys this instance, after which its pointer must
    // not be followed.
    const u32 ulVictim = Linked(hPlayed, kObject)->m_ulRequestId;
    // The word at offset 8 holds the id of the event whose instances are to be stopped.
    const SNDObjectHandle hStop = Event(SND_E_Event_Stop, {{8, hPlayed.GetId()}});
    const s32 lRequest = SND_fn_lSendSoundRequestOnChannel(kObject, m_hType, hStop, 0, 0, 0.0f, 0);
    ASSERT_NE(lRequest, SND_C_lPlayFailed);
    // Ids are handed out in sequence, and the stop event draws one although it makes no instance:
    // if the victim has n, the request answers n + 1.
    EXPECT_EQ(static_cast<u32>(lRequest), ulVictim + 1);
    EXPECT_FALSE(Playing(static_cast<u32>(lRequest)));
    EXPECT_FALSE(Playing(ulVictim));
    EXPECT_EQ(SND_fn_pGetObjectType(m_hType)->m_lLastEvent, static_cast<s32>(EditorId(hStop)));
    EXPECT_TRUE(m_Errors.All().empty());
}

TEST_F(SND_EventInstances, AResourceEventWithoutResourceIsReportedAndLeavesNoInstance)
{
    const SNDObjectHandle hEvent = Event(SND_E_Event_Play);
    SND_st_Instance* pOut = nullptr;
    // The event was built without any resource words, so there is nothing to play. The call must
    // fail without handing out a half-made instance.
    EXPECT_FALSE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hType, hEvent, 0, 0.0f, 0, 0, 0, nullptr,
                                         &pOut));
    EXPECT_EQ(pOut, nullptr);
    const auto errors = m_Errors.Numbered(8);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_Text, Format("WARNING: Event 0x%x references an unloaded resource.", EditorId(hEvent)));
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SND_EventInstances, EventsThatActAtOnceSucceedWithoutInstance)
{
    const SNDObjectHandle hPlayed = Event(SND_E_Event_Play);
    SND_st_Instance* pVictim = Linked(hPlayed, kObject);
    const u32 ulVictim = pVictim->m_ulRequestId;
    // Offset 12 holds the volume in fixed point, where SND_C_rOne stands for 1.0, so this is -6
    // dB. Offset 24 holds the channel, and all bits set addresses the object's own volume.
    const SNDObjectHandle hVolume = Event(SND_E_Event_Volume, {{12, static_cast<u32>(-6 * SND_C_rOne)}, {24, ~0u}});
    const SNDObjectHandle hStop = Event(SND_E_Event_Stop, {{8, hPlayed.GetId()}});
    for (const SNDObjectHandle* phEvent : {&hVolume, &hStop}) {
        // Starts out non-null on purpose: a null afterwards shows that the call cleared it, not
        // that it was left alone.
        SND_st_Instance* pOut = pVictim;
        EXPECT_TRUE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hType, *phEvent, 0, 0.0f, 0, 0, 0,
                                            nullptr, &pOut));
        EXPECT_EQ(pOut, nullptr);
    }
    EXPECT_FLOAT_EQ(SND_fn_fGetVolumeSoundObject(kObject, m_hType, 0), -6.0f);
    // The stop event's fade-out time is 0: its event's instance is gone.
    EXPECT_FALSE(Playing(ulVictim));
}

TEST_F(SND_EventInstances, RequestIdsWrapFromTheLastBeforeMinusOneToOne)
{
    // 0xFFFFFFFE is the last id before 0xFFFFFFFF, which read as a signed number is the -1 of a
    // failed play. The counter skips that value and 0 as well, so the next id is 1.
    SND_fn_vSetNextRequestId(0xFFFFFFFEu);
    EXPECT_EQ(SND_fn_ulNewRequestId(), 0xFFFFFFFEu);
    EXPECT_EQ(SND_fn_ulNewRequestId(), 1u);
    EXPECT_EQ(SND_fn_ulNewRequestId(), 2u);
    EXPECT_FALSE(Playing(0xFFFFFFFFu));
}

TEST_F(SND_EventInstances, TheListHoldsAtMost256TopLevelInstances)
{
    const SNDObjectHandle hEvent = Event(SND_E_Event_Play);
    // Each instance gets an object of its own, so the limit reached is that of the whole list and
    // not of one object.
    for (u32 i = 0; i < SND_C_ulMaxInstances; ++i)
        ASSERT_NE(Linked(hEvent, i), nullptr);
    // The refusal comes when the instance is made, before any linking, so the caller must be ready
    // for null.
    EXPECT_EQ(SND_fn_pNewInstance(SND_C_lNoRequestKey, kObject, m_hType, hEvent), nullptr);
    const auto errors = m_Errors.Numbered(21);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_Text, Format("all 256 events are playing; event 0x%x is not played.", EditorId(hEvent)));
    EXPECT_EQ(Count(), SND_C_ulMaxInstances);
}

TEST_F(SND_EventInstances, ANewInstanceJoinsTheFirstOfItsObjectAndType)
{
    const SNDObjectHandle hEvent = Event(SND_E_Event_Play);
    const SND_st_Instance* pFirst = Linked(hEvent, kObject);
    const SND_st_Instance* pOther = Linked(hEvent, kOtherObject);
    // Made after pOther but expected before it: the list keeps instances of one object and type
    // together. The order goes from first, other to first, second, other, and the one without an
    // object ends up last.
    const SND_st_Instance* pSecond = Linked(hEvent, kObject);
    const SND_st_Instance* pUnplaced = Linked(hEvent, SND_C_ulNoObject);
    const SND_st_InstanceList* pList = SND_fn_pGetInstanceList();
    ASSERT_EQ(pList->GetCount(), 4u);
    EXPECT_EQ(pList->GetFirst(), pFirst);
    EXPECT_EQ(pFirst->m_pNext, pSecond);
    EXPECT_EQ(pSecond->m_pNext, pOther);
    EXPECT_EQ(pOther->m_pNext, pUnplaced);
    EXPECT_EQ(pList->GetLast(), pUnplaced);
    EXPECT_TRUE(SND_fn_bIsSoundObjectPlaying(kOtherObject, m_hType));
    EXPECT_FALSE(SND_fn_bIsSoundObjectPlaying(kOtherObject + 1, m_hType));
}

TEST_F(SND_EventInstances, ASwitchMatchingNoCaseWithoutDefaultFails)
{
    s_lGameValue = 5;
    // The switch has no cases and its default word stays 0, so the value 5 leads to no event and
    // the play fails.
    const SNDObjectHandle hSwitch = Event(SND_E_Event_Switch, {{SND_C_ulEventSwitchCountOffset, 0}});
    SND_st_Instance* pOut = nullptr;
    EXPECT_FALSE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hType, hSwitch, 0, 0.0f, 0, 0, 0, nullptr,
                                         &pOut));
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(Count(), 0u);
}

// A StopNGo over the instances of hFirst on kObject that turns the object's
// volume to -6 dB once they are gone.
struct StopNGo {
    SNDObjectHandle m_hFirst;
    SNDObjectHandle m_hSecond;
    // Refers to the other two events by id, so they have to exist before it is made.
    SNDObjectHandle m_hStopNGo;
};

// The second event is a volume change because it acts at once and needs no resource. The object's
// volume therefore tells whether it has run: 0 dB means not yet, -6 dB means it has.
class SND_StopNGo : public InstancesFixture {
protected:
    // Offsets 8 and 12 name the event to stop and the event to play next, 16 holds the fade-out
    // time converted from seconds, and 24 the flag for playing the second event without waiting.
    StopNGo Make(f32 fFadeOut, u32 ulAtOnce)
    {
        StopNGo st;
        st.m_hFirst = Event(SND_E_Event_Play);
        st.m_hSecond = Event(SND_E_Event_Volume, {{12, static_cast<u32>(-6 * SND_C_rOne)}, {24, ~0u}});
        st.m_hStopNGo = Event(SND_E_Event_StopNGo, {{8, st.m_hFirst.GetId()},
                                                    {12, st.m_hSecond.GetId()},
                                                    {16, static_cast<u32>(Seconds(fFadeOut))},
                                                    {24, ulAtOnce}});
        return st;
    }
    // The play function hands an instance back without putting it in the list, so it is linked
    // here. An event that acts at once leaves null, and there is nothing to link.
    SND_st_Instance* Play(const SNDObjectHandle& hEvent)
    {
        SND_st_Instance* pOut = nullptr;
        EXPECT_TRUE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hType, hEvent, 0, 0.0f, 0, 0, 0, nullptr,
                                            &pOut));
        if (pOut)
            SND_fn_vLinkInstance(pOut);
        return pOut;
    }
    f32 Volume() const { return SND_fn_fGetVolumeSoundObject(kObject, m_hType, 0); }
};

TEST_F(SND_StopNGo, TheSecondEventStartsOnTheFirstFrameAfterTheStoppedInstancesAreGone)
{
    const StopNGo st = Make(2.0f, 0);
    SND_st_Instance* apFirst[] = {Linked(st.m_hFirst, kObject), Linked(st.m_hFirst, kObject)};
    SND_st_Instance* pWaiting = Play(st.m_hStopNGo);
    ASSERT_NE(pWaiting, nullptr);
    ASSERT_EQ(pWaiting->m_ulAwaitedCount, 2u);
    // Both were given a fade-out and are still in the list, which is why the StopNGo has to wait
    // for them.
    for (SND_st_Instance* p : apFirst)
        EXPECT_NE(p->m_hFadeOutTimer, SND_fn_hNoTimer());

    _SoundParam stBlock = {};
    AdvanceSeconds(1.0f);
    // One of the two seconds has passed, so both instances are still fading and the second event
    // must hold back.
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pWaiting, &stBlock));
    EXPECT_FLOAT_EQ(Volume(), 0.0f);
    AdvanceSeconds(1.0f);
    // At two seconds the fade is over. The step answers false when it ends its instance, which
    // brings the number still awaited from 2 to 1.
    EXPECT_FALSE(SND_fn_bFadeOutStep(&apFirst[0], &stBlock));
    // One instance is still awaited, so the volume must stay at 0 dB.
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pWaiting, &stBlock));
    EXPECT_FLOAT_EQ(Volume(), 0.0f);
    EXPECT_FALSE(SND_fn_bFadeOutStep(&apFirst[1], &stBlock));
    // The last awaited instance went in the step before, so this update is the first that may play
    // the second event.
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pWaiting, &stBlock));
    EXPECT_FLOAT_EQ(Volume(), -6.0f);
    EXPECT_EQ(pWaiting->m_ulAwaitedCount, 0u);
}

TEST_F(SND_StopNGo, AtOnceTheSecondEventPlaysInThePlay)
{
    for (const auto& [fFade, ulAtOnce] : {std::pair{0.0f, 0u}, std::pair{2.0f, 1u}}) {
        const StopNGo st = Make(fFade, ulAtOnce);
        // The first round leaves the object at -6 dB. Without this reset the second round would
        // pass even if nothing had played.
        SND_fn_vChangeVolumeObject(kObject, m_hType, 0.0f);
        Play(st.m_hStopNGo);
        // No update has run since the play, so the change must have been made inside the call
        // itself.
        EXPECT_FLOAT_EQ(Volume(), -6.0f) << fFade;
    }
}

TEST_F(SND_StopNGo, DestroyingAWaitingStopNGoDestroysTheInstancesItWaitsFor)
{
    const StopNGo st = Make(2.0f, 0);
    const u32 ulFirst = Linked(st.m_hFirst, kObject)->m_ulRequestId;
    // The same event on another object. The StopNGo concerns kObject alone, so this instance has
    // to survive.
    const u32 ulOther = Linked(st.m_hFirst, kOtherObject)->m_ulRequestId;
    SND_st_Instance* pWaiting = Play(st.m_hStopNGo);
    ASSERT_TRUE(Playing(ulFirst));
    // The first instance still has its two-second fade ahead of it. Destroying the waiting StopNGo
    // ends it now, with no clock step in between.
    SND_fn_vDestroyInstance(&pWaiting);
    EXPECT_EQ(pWaiting, nullptr);
    EXPECT_FALSE(Playing(ulFirst));
    EXPECT_TRUE(Playing(ulOther));
    // Being destroyed is not the same as having finished waiting: the second event must not play.
    EXPECT_FLOAT_EQ(Volume(), 0.0f);
}

// A multi's entry that cannot play is named and left out: the others play.
// Only a multi none of whose entries plays is refused, leaving nothing.
TEST_F(SND_StopNGo, AMultiMeetingAnUnloadedEntryPlaysTheOthersAndNamesIt)
{
    // A StopNGo serves as the entry that can play because it needs no resource and still gives the
    // multi a child to count.
    const StopNGo st = Make(0.0f, 1);
    constexpr u32 kUnknownEntry = 0x7777;
    // The entry ids lie in the data after the event block: the list offset says where they begin
    // and the count how many to read.
    const SNDObjectHandle hMulti =
        Event(SND_E_Event_Multi, {{SND_C_ulEventMultiListOffset, 0}, {SND_C_ulEventMultiCountOffset, 2}},
              {st.m_hStopNGo.GetId(), kUnknownEntry});
    SND_st_Instance* pOut = nullptr;
    EXPECT_TRUE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hType, hMulti, 0, 0.0f, 0, 0, 0, nullptr,
                                        &pOut));
    ASSERT_NE(pOut, nullptr);
    EXPECT_EQ(pOut->m_lstChildren.GetCount(), 1u);
    const auto errors = m_Errors.Numbered(8);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].m_Text,
              Format("MultiEvent 0x%x trying to play an unloaded sound event 0x%x.", EditorId(hMulti),
                     SND_fn_ulGetEntryObjectId(kUnknownEntry)));
    // This instance was never linked into the list, so nothing else would release it.
    SND_fn_vDestroyInstance(&pOut);

    // Many entries left out are said in one line a play, with their count.
    const SNDObjectHandle hMany =
        Event(SND_E_Event_Multi, {{SND_C_ulEventMultiListOffset, 0}, {SND_C_ulEventMultiCountOffset, 4}},
              {kUnknownEntry, st.m_hStopNGo.GetId(), kUnknownEntry + 1, kUnknownEntry + 2});
    // The summary is given for each play and not once for good. With the one message from the
    // first multi, the total is 2 after the first round and 3 after the second.
    for (u32 ulPlay = 1; ulPlay <= 2; ++ulPlay) {
        EXPECT_TRUE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hType, hMany, 0, 0.0f, 0, 0, 0, nullptr,
                                            &pOut));
        ASSERT_NE(pOut, nullptr);
        EXPECT_EQ(pOut->m_lstChildren.GetCount(), 1u);
        const auto said = m_Errors.Numbered(8);
        ASSERT_EQ(said.size(), 1u + ulPlay);
        // Three of the four entries are unknown. The one named is the first of them in list order,
        // here at index 0.
        EXPECT_EQ(said.back().m_Text,
                  Format("MultiEvent 0x%x trying to play 3 unloaded sound events of its 4 (the first 0x%x).",
                         EditorId(hMany), SND_fn_ulGetEntryObjectId(kUnknownEntry)));
        SND_fn_vDestroyInstance(&pOut);
    }

    const SNDObjectHandle hNone =
        Event(SND_E_Event_Multi, {{SND_C_ulEventMultiListOffset, 0}, {SND_C_ulEventMultiCountOffset, 1}},
              {kUnknownEntry});
    EXPECT_FALSE(SND_fn_lPlayEventByType(SND_C_lNoRequestKey, kObject, m_hType, hNone, 0, 0.0f, 0, 0, 0, nullptr,
                                         &pOut));
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(SND_StopNGo, ADynamicSwitchChangedWhilePausedStartsItsNewCaseWhenThePauseEnds)
{
    // The switch's case waits for an instance of the first event: losing the
    // case at once takes that instance with it.
    const StopNGo st = Make(2.0f, 0);
    // Linked before the switch plays, so that the StopNGo it starts finds an instance to wait for
    // and stays alive as the child.
    const u32 ulFirst = Linked(st.m_hFirst, kObject)->m_ulRequestId;
    // No cases are listed, so every game value leads to the default. Going from 0 to 3 still
    // counts as a change and starts the same StopNGo afresh.
    const SNDObjectHandle hSwitch =
        Event(SND_E_Event_Switch, {{8, 1}, {SND_C_ulEventSwitchDefaultOffset, st.m_hStopNGo.GetId()}});
    SND_st_Instance* pSwitch = Play(hSwitch);
    ASSERT_NE(pSwitch, nullptr);
    ASSERT_NE(pSwitch->m_pChild, nullptr);
    SND_fn_vPauseInstance(pSwitch);

    _SoundParam stBlock = {};
    s_lGameValue = 3;
    // The pause does not keep the old case alive: the child goes in this update and takes its
    // awaited instance along, while the new case is held back.
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pSwitch, &stBlock));
    EXPECT_EQ(pSwitch->m_pChild, nullptr);
    EXPECT_FALSE(Playing(ulFirst));
    EXPECT_FLOAT_EQ(Volume(), 0.0f);
    // A second update under the pause must not start the new case either.
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pSwitch, &stBlock));
    EXPECT_FLOAT_EQ(Volume(), 0.0f);

    SND_fn_vResumeInstance(pSwitch);
    // The new case is the StopNGo again, but its first event has no instance left on the object.
    // With nothing to wait for, the volume changes in this same update.
    EXPECT_TRUE(SND_fn_lUpdateInstanceByKind(&pSwitch, &stBlock));
    EXPECT_EQ(pSwitch->m_lCaseValue, 3);
    EXPECT_FLOAT_EQ(Volume(), -6.0f);
}

TEST_F(SND_EventInstances, UnloadingAnEventStopsOnlyItsInstancesWithAWarning)
{
    const SNDObjectHandle hGoing = Event(SND_E_Event_Play);
    const SNDObjectHandle hStaying = Event(SND_E_Event_Play);
    Linked(hGoing, kObject);
    Linked(hGoing, kOtherObject);
    const u32 ulStaying = Linked(hStaying, kObject)->m_ulRequestId;
    // Set by hand, because linking an instance directly does not go through a request, which is
    // what records the last event.
    SND_fn_pGetObjectType(m_hType)->m_lLastEvent = static_cast<s32>(EditorId(hGoing));
    SND_fn_vStopEventUsers(hGoing);
    EXPECT_EQ(Count(), 1u);
    EXPECT_TRUE(Playing(ulStaying));
    const auto errors = m_Errors.Numbered(8);
    // One warning for each stopped instance, not one for the event: two objects were playing it.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].m_Text, Format("WARNING: Event 0x%x needed to be stopped because it is being unloaded. The "
                                       "gamedata should be modified so that never happens again.",
                                       EditorId(hGoing)));
    // The type must not go on naming an event that is no longer loaded.
    EXPECT_EQ(SND_fn_pGetObjectType(m_hType)->m_lLastEvent, -1);
}

TEST_F(SND_EventInstances, UnloadingAnAtomicObjectStopsItsDependentInstances)
{
    const SNDObjectHandle hGoing = Event(SND_E_Event_Play);
    const SNDObjectHandle hStaying = Event(SND_E_Event_Play);
    const u32 ulAtomicId = SND_fn_ulGetEntryObjectId(hGoing.GetId());
    for (bool bQuiet : {false, true}) {
        // Messages pile up over both rounds, so each round counts from where it began.
        const size_t before = m_Errors.Numbered(8).size();
        Linked(hGoing, kObject);
        const u32 ulStaying = Linked(hStaying, kObject)->m_ulRequestId;
        // The quiet form stops the same instances and leaves out just the warning.
        SND_fn_vStopAtomicUsers(ulAtomicId, bQuiet);
        EXPECT_EQ(Count(), 1u);
        EXPECT_TRUE(Playing(ulStaying));
        const auto errors = m_Errors.Numbered(8);
        ASSERT_EQ(errors.size(), before + (bQuiet ? 0u : 1u));
        if (!bQuiet) {
            char acText[256];
            // Written out here because three values are needed and Format takes two. The last id
            // is padded with spaces where the others are padded with zeros.
            std::snprintf(acText, sizeof acText,
                          "WARNING: Atomic Event Object 0x%08x (editor id = 0x%08x) needed to be stopped because "
                          "atomic object 0x%8x is being unloaded.\nThe gamedata should be modified so that never "
                          "happens again.",
                          ulAtomicId, EditorId(hGoing), ulAtomicId);
            EXPECT_EQ(errors.back().m_Text, acText);
        }
        // Removes the survivor, so that the next round again expects exactly one instance.
        SND_fn_vStopRequest(ulStaying);
    }
}

// Plays over the real object table, which knows what each event needs.
class SND_EventDependencies : public snd_resource_test::EngineVoicesFixture {};

// An event whose sample lost its sound data is refused with the dependency
// message and leaves no instance; once the data is back it plays.
TEST_F(SND_EventDependencies, AnEventMissingADependencyIsReportedAndNotPlayed)
{
    constexpr u32 kEditorId = 0x641;
    constexpr u32 kSoundData = 0x30000B00 + kEditorId;  // where the fixture keeps the sample's data
    const std::vector<s16> sine = snd_heard::Sine(441.0, 8000.0, 44100, 4410);
    const SNDObjectHandle hEvent = SampleEvent(kEditorId, sine);
    const SND_tdhObjectType hType =
        SND_fn_hAddSoundObjectType(nullptr, nullptr);
    const u32 ulAtomicId = SND_fn_ulGetEntryObjectId(hEvent.GetId());
    // Just the sound data goes. The event stays loaded and its handle valid, so the refusal comes
    // from the missing dependency and not from the event.
    SND_fn_vUnloadAtomicObject(kSoundData);

    // Messages from loading and unloading lie before this mark and are not looked at.
    const size_t mark = Mark();
    EXPECT_EQ(SND_fn_lSendSoundRequest(kObject, hType, hEvent, 0, 0.0f, 0, SND_C_ulAllTracks), SND_C_lPlayFailed);
    const auto errors = Since(mark, 8);
    ASSERT_FALSE(errors.empty());
    // Other messages with this number may come first, so the last one is compared.
    EXPECT_EQ(errors.back().m_Text, Format("ERROR: Couldn't play Atomic Event 0x%08x as one of its dependencies are "
                                           "not loaded !",
                                           ulAtomicId));
    EXPECT_EQ(errors.back().m_ulLevel, SND_C_ulErrorLevelError);
    EXPECT_EQ(SND_fn_pGetInstanceList()->GetCount(), 0u);
    // The refused event is recorded all the same, as an unbound one is.
    EXPECT_EQ(SND_fn_pGetObjectType(hType)->m_lLastEvent, static_cast<s32>(kEditorId));

    // The data returns under the same id, and the handle from before is used again without
    // reloading the event. An answer above 0 rules out the -1 of a failed play.
    Load(kSoundData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, KovaTools::WritePcm16(sine)));
    EXPECT_GT(SND_fn_lSendSoundRequest(kObject, hType, hEvent, 0, 0.0f, 0, SND_C_ulAllTracks), 0);
}


// A volume event on a multitrack channel the project does not have names
// itself: a multi event playing many of them, and played again, says each
// event once.
TEST_F(SND_EventDependencies, AVolumeEventOnAnUnknownMultitrackChannelNamesItselfOnce)
{
    constexpr u32 kMissingChannel = 4;
    constexpr u32 kFirst = 0x51;
    constexpr u32 kSecond = 0x52;
    for (const u32 ulId : {kFirst, kSecond})
        LoadEvent(KovaTools::VuskEvent::Make(ulId, SND_E_Event_Volume)
                      .Set(12, static_cast<u32>(-6 * SND_C_rOne))
                      .Set(16, 0)
                      .Set(24, kMissingChannel)
                      .Set(28, 1));
    // The first event is listed twice. Three plays of three entries make nine attempts on the
    // missing channel, of which two may be reported, one for each event.
    const SNDObjectHandle hMulti = LoadEvent(KovaTools::VuskEvent::Multi(0x53, {kFirst, kSecond, kFirst}));
    const SND_tdhObjectType hType = SND_fn_hAddSoundObjectType(nullptr, nullptr);
    const size_t mark = Mark();
    for (u32 ulPlay = 0; ulPlay < 3; ++ulPlay)
        SND_fn_lSendSoundRequest(kObject, hType, hMulti, 0, 0.0f, 0, SND_C_ulAllTracks);
    std::vector<std::string> texts;
    for (const auto& error : Since(mark, 8))
        texts.push_back(error.m_Text);
    const char* const szFormat = "Trying to access volume information on an invalid MTTChannelID: %u (event 0x%08x).";
    // Comparing the whole list checks number, text and order together: the first event's message
    // comes before the second's, and no repeat follows.
    EXPECT_EQ(texts, (std::vector<std::string>{Format(szFormat, kMissingChannel, kFirst),
                                               Format(szFormat, kMissingChannel, kSecond)}));
}

}  // namespace
