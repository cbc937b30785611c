// Plays of sound events for objects and scripts: the request records that
// let plays be stopped by event, object, line or handle, the channel limits,
// delayed plays, an object's exclusive request, and whole volume lines
// paused, resumed and stopped.
#include <vector>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/foundation/eng_clock.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_volume_lines.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "trov/core/trov_cell.h"

namespace {

// A delay this short plays at once.
constexpr f32 kImmediateDelay = 0.0001f;
// Twelve low bits set; both ways of playing below pass it with each request they send.
constexpr u32 kAllTracks = 0xFFF;

// Gives the context only when it exists and both its started and ready bytes are set. Callers take
// null as "no sound now" and leave before they touch a record or a count.
SND_st_SoundContext* Ready()
{
    SND_st_SoundContext* c = g_pstSoundContext;
    return c && c->m_ucStarted && c->m_ucReady ? c : nullptr;
}

// Answers zero without volume lines, so a passed check of the form ucLine < LineCount() also
// proves that g_pstVolumeLines is set, and loops over the lines run zero times.
u8 LineCount()
{
    return g_pstVolumeLines ? g_pstVolumeLines->m_ucLineCount : 0;
}

// Reads the table unchecked: the caller must have tested ucLine against LineCount() first.
SND_tdhObjectType LineType(u8 ucLine)
{
    return static_cast<SND_tdhObjectType>(g_pstVolumeLines->m_astLines[ucLine].m_hObjectType);
}

bool MarkedForRemoval(const GAO_st_GameObject* o)
{
    return o->m_ucActivityFlags & (GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld);
}

// Objects and bodies are named to the sound engine by this 32-bit cell. Plays, volume changes and
// stops must use the same conversion, or a stop would not find what a play started.
u32 Cell(const void* p)
{
    return Trov::PointerToCell(p);
}

// Paired with CountDown through the request records: one count up for a recorded request, one down
// when its record goes. A channel outside the array is ignored in both.
void CountUp(u8 ucChannel)
{
    if (g_pstVolumeLines && ucChannel < SND_C_ulSoundChannelCount)
        ++g_pstVolumeLines->m_astChannels[ucChannel].m_ucCurrent;
}

// A count already at zero stays there; taking one more from the unsigned byte would wrap it round
// and close the channel.
void CountDown(u8 ucChannel)
{
    if (g_pstVolumeLines && ucChannel < SND_C_ulSoundChannelCount &&
        g_pstVolumeLines->m_astChannels[ucChannel].m_ucCurrent)
        --g_pstVolumeLines->m_astChannels[ucChannel].m_ucCurrent;
}

// Removes the request records the test picks, each giving back its
// channel's count.
template <class Record, class Pick>
void RemoveRequestsWhere(ENG_st_Array* a, Pick&& pick)
{
    // The test has a side effect: each record it picks gives its channel's count back at that
    // moment. Removing a request record by another way would leave the channel counted as busy.
    SND_fn_vRemoveRecordsWhere<Record>(a, [&](const Record& r) {
        if (!pick(r))
            return false;
        CountDown(r.m_ucChannel);
        return true;
    });
}

// The playing, part and delayed records the test picks (it sees each kind).
template <class Pick>
void RemoveAllRecordsWhere(SND_st_SoundContext* c, Pick&& pick)
{
    RemoveRequestsWhere<SND_st_PlayingRequest>(&c->m_stPlayingRequests, pick);
    RemoveRequestsWhere<SND_st_PartRequest>(&c->m_stPartRequests, pick);
    // Delayed plays hold no channel count, since queueing one never counts up, so they go through
    // the plain removal.
    SND_fn_vRemoveRecordsWhere<SND_st_DelayedPlay>(&c->m_stDelayedPlays, pick);
}

template <class Record>
void RemoveFirstRequest(ENG_st_Array* a, s32 lRequest)
{
    // Once one record has matched, the rest are refused, so a single count at most is given back
    // per call.
    bool bDone = false;
    RemoveRequestsWhere<Record>(a, [&](const Record& r) {
        if (bDone || r.m_lRequest != lRequest)
            return false;
        bDone = true;
        return true;
    });
}

// The first steps of every play: a live event on a known line.
bool Playable(const u32* pulEvent, u8 ucLine)
{
    // A line of -1 cut to a byte arrives here as 255. The line count is itself a byte, at most
    // 255, so that line is refused whatever the table holds.
    return pulEvent && *pulEvent != 0xFFFFFFFFu && ucLine < LineCount();
}

// The event a play asks for; one that is not loaded (never asked for, or
// refused at its load) refuses the play with a line naming it.
SNDObjectHandle PlayedEvent(u32 ulEditorId)
{
    // The handle goes back to the caller even when it is empty, and each caller releases it once
    // on its single way out.
    SNDObjectHandle hEvent = SND_fn_hGetEventHandle(ulEditorId);
    if (hEvent.IsEmpty())
        SND_fn_vReportUnplayableEvent(ulEditorId);
    return hEvent;
}

// Sends the volume kept in the component to the sound engine just before a play, without a fade.
// An object with no sound component is left as it is.
void ApplyComponentVolume(SND_st_SoundContext* c, GAO_st_GameObject* o)
{
    if (const SND_st_ObjectSoundComponent* s = GAO_fn_pstGetSoundComponent(o))
        SND_fn_vSetObjectSoundVolume(c, o, s->m_fVolume, 0.0f, 0);
}

// -1 asks for the line stored in the entry; another value is cut to its low byte, so 3 stays 3 and
// 256 would become 0.
u8 EntryLine(const SND_st_BankGroupEntry* e, s32 lLine)
{
    return lLine == -1 ? e->m_ucVolumeLine : u8(lLine);
}

}  // namespace

// Channel 0 has no limit and is free even without volume lines. For the others a limit of 2 lets a
// play through at counts 0 and 1 and refuses it at 2; a limit of 0 closes the channel.
bool SND_fn_bIsChannelFree(u8 ucChannel)
{
    if (ucChannel == 0)
        return true;
    const SND_st_VolumeLines* p = g_pstVolumeLines;
    if (!p || ucChannel >= p->m_ucChannelCount || ucChannel >= SND_C_ulSoundChannelCount)
        return false;
    return p->m_astChannels[ucChannel].m_ucCurrent < p->m_astChannels[ucChannel].m_ucLimit;
}

// Plays an event and records the request, so that stops, limits and clean-up can find it later.
// The answer is the request number, or SND_C_lNoRequest when the play is refused at some step.
s32 SND_fn_lPlaySoundEvent(GAO_st_GameObject* o, SND_st_SoundContext* c, void* pEvent, s32 lLine, s32 lChannel)
{
    // Only the current context is accepted, and only while it is ready. With Ready() null, a
    // non-null c differs from it and is refused too.
    if (!c || c != Ready())
        return SND_C_lNoRequest;
    // Set before the event and the line are checked, so a play refused further down marks the
    // context as well.
    c->m_ucHasPlayed = 1;
    const auto* pulEvent = static_cast<const u32*>(pEvent);
    const u8 ucLine = u8(lLine);
    const u8 ucChannel = u8(lChannel);
    if (!Playable(pulEvent, ucLine))
        return SND_C_lNoRequest;
    // From here on there is no early return: each path has to reach the release of this handle at
    // the end.
    SNDObjectHandle hEvent = PlayedEvent(*pulEvent);
    s32 lRequest = SND_C_lNoRequest;
    if (!hEvent.IsEmpty()) {
        u32 ulObject = SND_C_ulNoObject;
        // On a line that plays without position the request names no object and the component's
        // volume is not applied, but the record below still holds o, so searches by object find
        // it.
        if (o && !g_pstVolumeLines->m_astLines[ucLine].m_ucPlayWithoutPosition) {
            ulObject = Cell(o);
            ApplyComponentVolume(c, o);
        }
        const bool bSoundObject = o && (o->m_ulIdentityFlags & GAO_C_ulSound);
        // The channel is tested before anything is sent. A sound object marked for removal is
        // neither registered nor played; the mark does not hold back other kinds of object.
        if (SND_fn_bIsChannelFree(ucChannel) && !(bSoundObject && MarkedForRemoval(o))) {
            if (bSoundObject)
                SND_fn_vRegisterSoundObject(o, 0);
            lRequest = SND_fn_lSendSoundRequest(ulObject, LineType(ucLine), hEvent, 0, 0.0f, 0, kAllTracks);
            if (lRequest != SND_C_lNoRequest) {
                const SND_st_PlayingRequest r{pulEvent, o, lRequest, {-1, -1}, ucLine, ucChannel};
                // Only a recorded request is counted: the count goes down as
                // records go. A request left without record no stop, limit
                // or clean-up could reach: it is stopped and not answered.
                if (ENG_fn_pArrayPush(&c->m_stPlayingRequests, sizeof r, &r)) {
                    CountUp(ucChannel);
                } else {
                    SND_fn_ulStopSoundRequest(0, lRequest, 0.0f);
                    lRequest = SND_C_lNoRequest;
                }
            }
        }
    }
    hEvent.Release();
    return lRequest;
}

// Works like SND_fn_lPlaySoundEvent, but the request is tied to one body of the object's dynamics
// and goes into the part list. That list is separate, so look-ups in the playing requests do not
// see these plays.
s32 SND_fn_lPlaySoundEventOnPart(GAO_st_GameObject* o, const u32* pulEvent, u8 ucLine, u8 ucChannel, u8 ucBody)
{
    SND_st_SoundContext* c = Ready();
    if (!c || !Playable(pulEvent, ucLine))
        return SND_C_lNoRequest;
    SNDObjectHandle hEvent = PlayedEvent(*pulEvent);
    s32 lRequest = SND_C_lNoRequest;
    if (!hEvent.IsEmpty()) {
        u32 ulObject = SND_C_ulNoObject;
        void* pBody = nullptr;
        if (o) {
            // The object is registered before the channel is tested, so it stays registered even
            // when nothing is played.
            SND_fn_vRegisterSoundObject(o, 1);
            if (const PHY_st_Component* pDynamics = GAO_fn_pstGetDynamicsBlock(o))
                pBody = PHY_fn_lGetBody(pDynamics, ucBody);
            // Without a body the request names no object at all; the game object itself is not put
            // in its place.
            if (pBody && !g_pstVolumeLines->m_astLines[ucLine].m_ucPlayWithoutPosition) {
                ulObject = Cell(pBody);
                ApplyComponentVolume(c, o);
            }
        }
        ENG_st_Array* a = &c->m_stPartRequests;
        // The request number is 0 for now, as it is known only after the send; the record is
        // completed below.
        const SND_st_PartRequest r{pulEvent, o, pBody, 0, 0, ucLine, ucChannel};
        // The record goes in before the request is sent; without room for it
        // nothing is played.
        if (SND_fn_bIsChannelFree(ucChannel) && ENG_fn_pArrayPush(a, sizeof r, &r)) {
            lRequest = SND_fn_lSendSoundRequest(ulObject, LineType(ucLine), hEvent, 0, 0.0f, 0, kAllTracks);
            if (lRequest != SND_C_lNoRequest) {
                // The record just pushed is the last one, so it is reached by the count.
                SND_st_PartRequest& stAdded = ENG_fn_pArrayData<SND_st_PartRequest>(a)[a->m_ulCount - 1];
                stAdded.m_lRequest = lRequest;
                stAdded.m_lSpare = -1;
                CountUp(ucChannel);
            } else {
                // Takes the pushed record off again by lowering the count. CountDown must not run
                // here, because the channel has not been counted up yet.
                --a->m_ulCount;
            }
        }
    }
    hEvent.Release();
    return lRequest;
}

// Checks only that the event is loaded; the line and the channel are stored untested and no
// channel is held while the play waits. The record keeps the pointer to the event number, not the
// handle, so that number must outlive the wait.
void SND_fn_vQueueDelayedSoundEvent(const u32* pulEvent, u8 ucLine, u8 ucChannel, f32 fDelay, GAO_st_GameObject* o)
{
    SND_st_SoundContext* c = Ready();
    if (!c || !pulEvent)
        return;
    SNDObjectHandle hEvent = PlayedEvent(*pulEvent);
    if (!hEvent.IsEmpty()) {
        // Stores the delay together with the clock's time at queueing, so the time already waited
        // can be worked out from the clock later.
        const SND_st_DelayedPlay d{pulEvent, o, fDelay, ENG_fn_pdGetClock()->m_dTotalRealTime, ucLine, ucChannel};
        ENG_fn_pArrayPush(&c->m_stDelayedPlays, sizeof d, &d);
    }
    hEvent.Release();
}

// The context may be null here, and the play refuses it. The entry must be tested first, because
// its line and channel are read to build the call.
s32 SND_fn_lPlayEntrySound(GAO_st_GameObject* o, const SND_st_BankGroupEntry* e, s32 lLine)
{
    if (!e)
        return SND_C_lNoRequest;
    return SND_fn_lPlaySoundEvent(o, g_pstSoundContext, const_cast<u32*>(SND_fn_pulGetEntryEvent(e)),
                                  EntryLine(e, lLine), e->m_ucChannel);
}

void SND_fn_vPlayEntrySoundDelayed(GAO_st_GameObject* o, const SND_st_BankGroupEntry* e, f32 fDelay, s32 lLine)
{
    // Zero, negative and tiny delays play at once, and the request number is then dropped. The
    // immediate path tests the entry itself; the queued path needs the test below before it reads
    // the entry.
    if (fDelay <= kImmediateDelay)
        SND_fn_lPlayEntrySound(o, e, lLine);
    else if (e)
        SND_fn_vQueueDelayedSoundEvent(SND_fn_pulGetEntryEvent(e), EntryLine(e, lLine), e->m_ucChannel, fDelay, o);
}

s32 SND_fn_lPlayEntrySoundOnPart(GAO_st_GameObject* o, const SND_st_BankGroupEntry* e, u8 ucBody, s32 lLine)
{
    if (!e)
        return SND_C_lNoRequest;
    return SND_fn_lPlaySoundEventOnPart(o, SND_fn_pulGetEntryEvent(e), EntryLine(e, lLine), e->m_ucChannel, ucBody);
}

// With ucNoObject set, o still serves to find the slot's entry, but the play itself is made
// without an object.
s32 SND_fn_lPlayObjectSlotSound(GAO_st_GameObject* o, u32 ulSlot, u32 ulEntry, s32 lLine, u8 ucNoObject)
{
    return SND_fn_lPlayEntrySound(ucNoObject ? nullptr : o, SND_fn_pstGetObjectSlotEntry(o, ulSlot, ulEntry), lLine);
}

s32 SND_fn_lPlayObjectSound(const void*, void* pGroup, GAO_st_GameObject* o, u32 ulEntry, s32 lLine, u32 ulNoObject)
{
    if (!o)
        return SND_C_lNoRequest;
    // Done before the group is looked at, so the object is set up for sound even when there is no
    // group or the play is made without the object.
    SND_fn_pstMakeSoundObject(o);
    const SND_st_BankGroupEntry* e =
        pGroup ? SND_fn_pstGetBankGroupEntry(static_cast<SND_st_BankGroup*>(pGroup), ulEntry) : nullptr;
    return SND_fn_lPlayEntrySound(ulNoObject ? nullptr : o, e, lLine);
}

namespace {

// Steps 2 to 7 of an exclusive play with the entry found.
s32 PlayExclusive(GAO_st_GameObject* o, SND_st_ObjectSoundComponent* s, const SND_st_BankGroupEntry* e,
                  u32 ulPriority, s32 lLine, bool bNoObject, bool bOnlyOverNone)
{
    // A request that has ended by itself is forgotten first, so its priority no longer blocks
    // anyone. This is kept even if the new play is refused just below.
    if (s->m_lExclusiveRequest != SND_C_lNoRequest && !SND_fn_bIsExclusiveRequestPlaying(s->m_lExclusiveRequest)) {
        s->m_lExclusiveRequest = SND_C_lNoRequest;
        s->m_ulExclusivePriority = 0;
    }
    // An entry without an event is refused before the running request is touched, so asking for an
    // empty entry does not silence the object.
    if (!SND_fn_pulGetEntryEvent(e))
        return SND_C_lNoRequest;
    // Equal priority wins over the running request: against 5, a play of 4 is refused while 5 and
    // 6 replace it. With bOnlyOverNone a held priority other than 0 refuses the play.
    if (s->m_ulExclusivePriority > ulPriority || (bOnlyOverNone && s->m_ulExclusivePriority != 0))
        return SND_C_lNoRequest;
    // The old request stops before the new one starts, which gives its channel count back; on a
    // channel with a limit of 1 the new play would otherwise be refused. If the new play then
    // fails, the old one stays stopped.
    if (s->m_lExclusiveRequest != SND_C_lNoRequest) {
        SND_fn_ulStopSoundRequest(0, s->m_lExclusiveRequest, 0.0f);
        s->m_lExclusiveRequest = SND_C_lNoRequest;
        s->m_ulExclusivePriority = 0;
    }
    const s32 lRequest = SND_fn_lPlayEntrySound(bNoObject ? nullptr : o, e, lLine);
    s->m_lExclusiveRequest = lRequest;
    // A failed play stores priority 0, so it leaves nothing behind that could block the next one.
    s->m_ulExclusivePriority = lRequest == SND_C_lNoRequest ? 0 : ulPriority;
    return lRequest;
}

}  // namespace

s32 SND_fn_lPlayObjectExclusiveSound(GAO_st_GameObject* o, u16 uwSlot, u32 ulEntry, u32 ulPriority, s32 lLine,
                                     u32 ulNoObject)
{
    // An object without a sound component is refused; unlike the default form below, this one does
    // not try to make it.
    SND_st_ObjectSoundComponent* s = o ? GAO_fn_pstGetSoundComponent(o) : nullptr;
    if (!s)
        return SND_C_lNoRequest;
    // The entry is looked up after a finished request is cleared, as the
    // play's own order has it; the look-up changes nothing.
    return PlayExclusive(o, s, SND_fn_pstGetObjectSlotEntry(o, uwSlot, ulEntry), ulPriority, lLine, ulNoObject != 0,
                         false);
}

// Plays at priority 0 and gives way to a held priority above 0. A running request of priority 0,
// such as one started here earlier, is stopped and replaced.
s32 SND_fn_lPlayObjectExclusiveSoundDefault(SND_st_BankGroup* pGroup, GAO_st_GameObject* o, u32 ulEntry, s32 lLine)
{
    SND_st_ObjectSoundComponent* s = o ? SND_fn_pstMakeSoundObject(o) : nullptr;
    if (!s)
        return SND_C_lNoRequest;
    return PlayExclusive(o, s, pGroup ? SND_fn_pstGetBankGroupEntry(pGroup, ulEntry) : nullptr, 0, lLine, false,
                         true);
}

void SND_fn_vPlayObjectSlotSoundDelayed(GAO_st_GameObject* o, u32 ulSlot, u32 ulEntry, f32 fDelay, s32 lLine)
{
    SND_fn_vPlayEntrySoundDelayed(o, SND_fn_pstGetObjectSlotEntry(o, ulSlot, ulEntry), fDelay, lLine);
}

s32 SND_fn_lPlayObjectSlotSoundOnPart(GAO_st_GameObject* o, u32 ulSlot, u32 ulEntry, u8 ucBody, s32 lLine)
{
    return SND_fn_lPlayEntrySoundOnPart(o, SND_fn_pstGetObjectSlotEntry(o, ulSlot, ulEntry), ucBody, lLine);
}

// Needs the context started but not ready, so a volume can be set before plays are accepted.
void SND_fn_vSetObjectSoundVolume(SND_st_SoundContext* c, GAO_st_GameObject* o, f32 fDb, f32 fFade, u32 ulCurve)
{
    if (!c || !c->m_ucStarted || !o || LineCount() == 0)
        return;
    // Stored before the early return below, so the component holds the latest volume for later
    // plays even when the sound engine needs no change.
    if (SND_st_ObjectSoundComponent* s = GAO_fn_pstGetSoundComponent(o))
        s->m_fVolume = fDb;
    const u32 ulObject = Cell(o);
    if (SND_fn_fGetVolumeSoundObject(ulObject, LineType(0), 0) == fDb)
        return;
    for (u8 l = 0; l < LineCount(); ++l) {
        if (fFade > 0.0f)
            SND_fn_vChangeVolumeObjectWithFade(ulObject, LineType(l), fDb, fFade, ulCurve);
        else
            SND_fn_vChangeVolumeObject(ulObject, LineType(l), fDb);
    }
}

// ---- stops ----

bool SND_fn_bIsSoundRequestPlaying(s32 lRequest)
{
    // The cast picks the sound engine's unsigned form of the same name. Without it this function
    // would call itself without end.
    return Ready() && lRequest != SND_C_lNoRequest && SND_fn_bIsSoundRequestPlaying(u32(lRequest));
}

bool SND_fn_bIsExclusiveRequestPlaying(s32 lRequest)
{
    return SND_fn_bIsSoundRequestPlaying(lRequest);
}

// Stops the request in the sound engine and drops its record from whichever list holds it. The
// answer is 0 in both cases, so it tells nothing about success.
u32 SND_fn_ulStopSoundRequest(u32 ulCurve, s32 lRequest, f32 fFade)
{
    SND_st_SoundContext* c = Ready();
    if (!c)
        return 0;
    if (fFade > 0.0f)
        SND_fn_vStopRequestWithFade(u32(lRequest), fFade, ulCurve);
    else
        SND_fn_vStopRequest(u32(lRequest));
    // The record goes and its channel is free at once, even when a fade was asked for and the
    // sound may still be heard.
    RemoveFirstRequest<SND_st_PlayingRequest>(&c->m_stPlayingRequests, lRequest);
    RemoveFirstRequest<SND_st_PartRequest>(&c->m_stPartRequests, lRequest);
    return 0;
}

// Events are matched by the address of their number, not by its value. Only the playing list is
// stopped and counted in the answer; delayed plays of the event are dropped uncounted.
s32 SND_fn_lStopSoundByEventKey(const u32* pulEvent, GAO_st_GameObject* o, f32 fFade, u32 ulCurve)
{
    SND_st_SoundContext* c = Ready();
    if (!c || !pulEvent)
        return 0;
    s32 lStopped = 0;
    RemoveRequestsWhere<SND_st_PlayingRequest>(&c->m_stPlayingRequests, [&](const SND_st_PlayingRequest& r) {
        // A null object on either side matches. Asked for object A, records of A and of no object
        // are stopped and one of B stays, which answers 2.
        if (r.m_pulEvent != pulEvent || (o && r.m_pstObject && r.m_pstObject != o))
            return false;
        if (fFade > 0.0f)
            SND_fn_vStopRequestWithFade(u32(r.m_lRequest), fFade, ulCurve);
        else
            SND_fn_vStopRequest(u32(r.m_lRequest));
        ++lStopped;
        return true;
    });
    // Stricter than the test above: with an object given, a delayed play without an object stays
    // queued.
    SND_fn_vRemoveRecordsWhere<SND_st_DelayedPlay>(&c->m_stDelayedPlays, [&](const SND_st_DelayedPlay& d) {
        return d.m_pulEvent == pulEvent && (!o || d.m_pstObject == o);
    });
    return lStopped;
}

void SND_fn_vStopObjectSounds(GAO_st_GameObject* o, f32 fFade, u32 ulCurve)
{
    SND_st_SoundContext* c = Ready();
    if (!c || !o)
        return;
    // Part plays are known to the sound engine by their body, not by the object, so the cells of
    // all bodies found are collected as well.
    std::vector<u32> objects{Cell(o)};
    if (const PHY_st_Component* pDynamics = GAO_fn_pstGetDynamicsBlock(o))
        for (u32 b = 0; b < 256; ++b) {
            // Bodies are read from index 0 up to the first gap; the limit of 256 is the range of
            // the byte index.
            const void* pBody = PHY_fn_lGetBody(pDynamics, u8(b));
            if (!pBody)
                break;
            objects.push_back(Cell(pBody));
        }
    // Each cell is stopped on each line: an object with 3 bodies and 4 lines gives (1 + 3) * 4 =
    // 16 calls.
    for (u32 ulObject : objects)
        for (u8 l = 0; l < LineCount(); ++l) {
            if (fFade > 0.0f)
                SND_fn_vKillObjectWithFade(ulObject, LineType(l), fFade, ulCurve, nullptr, 0);
            else
                SND_fn_vKillObject(ulObject, LineType(l), nullptr, 0);
        }
    // Must follow the stops, and covers delayed plays too, so that none of them starts later for
    // an object that was silenced or is about to go.
    RemoveAllRecordsWhere(c, [&](const auto& r) { return r.m_pstObject == o; });
    if (g_pstObjectSoundTable)
        SND_fn_vUnregisterSoundObject(o);
}

void SND_fn_vStopVolumeLine(u8 ucLine, f32 fFade, u32 ulCurve)
{
    SND_st_SoundContext* c = Ready();
    if (!c || ucLine >= LineCount())
        return;
    if (fFade > 0.0f)
        SND_fn_vKillObjectTypeWithFade(LineType(ucLine), fFade, ulCurve, nullptr, 0);
    else
        SND_fn_vKillObjectType(LineType(ucLine), nullptr, 0);
    // Delayed plays queued for the line are dropped as well, so nothing waiting starts on it after
    // the stop.
    RemoveAllRecordsWhere(c, [&](const auto& r) { return r.m_ucLine == ucLine; });
}

// A ucKept outside the line range matches no line, so all lines are stopped. The pause and resume
// forms below behave the same way.
void SND_fn_vStopOtherVolumeLines(u8 ucKept, f32 fFade, u32 ulCurve)
{
    for (u8 l = 0; l < LineCount(); ++l)
        if (l != ucKept)
            SND_fn_vStopVolumeLine(l, fFade, ulCurve);
}

s32 SND_fn_lStopAllVolumeLines(SND_st_SoundContext* c)
{
    if (!c || c != Ready())
        return 0;
    for (u8 l = 0; l < LineCount(); ++l)
        SND_fn_vKillObjectType(LineType(l), nullptr, 0);
    // The lists are emptied by their counts alone, without a CountDown per record, which is why
    // the channel counts must be cleared just below; left as they were, they would keep channels
    // closed.
    c->m_stPlayingRequests.m_ulCount = 0;
    c->m_stPartRequests.m_ulCount = 0;
    c->m_stDelayedPlays.m_ulCount = 0;
    if (g_pstVolumeLines)
        for (SND_st_SoundChannel& ch : g_pstVolumeLines->m_astChannels)
            ch.m_ucCurrent = 0;
    // Answers how many lines were stopped; 0 also stands for a context that is not the ready one.
    return LineCount();
}

// ---- pauses ----

void SND_fn_vPauseVolumeLine(u8 ucLine, f32 fFade, u32 ulCurve)
{
    // Only the sound engine is told: request records and channel counts stay, and the context's
    // paused byte is not set, so this pause is separate from SND_fn_vPauseAllSounds.
    if (!Ready() || ucLine >= LineCount())
        return;
    if (fFade > 0.0f)
        SND_fn_vPauseSoundObjectTypeWithFade(LineType(ucLine), fFade, ulCurve);
    else
        SND_fn_vPauseObjectType(LineType(ucLine));
}

void SND_fn_vResumeVolumeLine(u8 ucLine, f32 fFade, u32 ulCurve)
{
    if (!Ready() || ucLine >= LineCount())
        return;
    if (fFade > 0.0f)
        SND_fn_vResumeSoundObjectTypeWithFade(LineType(ucLine), fFade, ulCurve);
    else
        SND_fn_vResumeObjectType(LineType(ucLine));
}

void SND_fn_vPauseOtherVolumeLines(u8 ucKept, f32 fFade, u32 ulCurve)
{
    for (u8 l = 0; l < LineCount(); ++l)
        if (l != ucKept)
            SND_fn_vPauseVolumeLine(l, fFade, ulCurve);
}

void SND_fn_vResumeOtherVolumeLines(u8 ucKept, f32 fFade, u32 ulCurve)
{
    for (u8 l = 0; l < LineCount(); ++l)
        if (l != ucKept)
            SND_fn_vResumeVolumeLine(l, fFade, ulCurve);
}

void SND_fn_vPauseAllSounds(f32 fFade, s32 lCurve)
{
    SND_st_SoundContext* c = Ready();
    // The paused byte makes a second call do nothing, so pauses do not nest: one resume ends them
    // however many were asked for.
    if (!c || c->m_ucPaused)
        return;
    if (fFade > 0.0f)
        SND_fn_vPauseAllSoundObjectTypesWithFade(fFade, u32(lCurve));
    else
        SND_fn_vPauseAllObjectTypes();
    if (c->m_ucVolumetricEnabled)
        SND_fn_vPauseAllVolumetricObjects(fFade, lCurve);
    // The automatic slot sounds read this byte too and start no first entry while it is set.
    c->m_ucPaused = 1;
}

s32 SND_fn_lGetObjectEventInfo(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry)
{
    const u32* pulEvent = Ready() ? SND_fn_pulGetObjectSlotEvent(pObject, ulSlot, ulEntry) : nullptr;
    if (!pulEvent)
        return SND_C_lNoEventInfo;
    // Looks the event up directly instead of through PlayedEvent, so a question about an event
    // that is not loaded reports nothing.
    SNDObjectHandle hEvent = SND_fn_hGetEventHandle(*pulEvent);
    _SND_tdstSoundEventDesc stDesc{};
    stDesc.m_ulRequestMask = SND_C_ulEventInfoRequest;
    // The description is asked for only with a filled handle, and the result is kept in bFound
    // because the handle is released before the answer is given.
    const bool bFound = !hEvent.IsEmpty() && SND_fn_bGetSoundEventDescription(hEvent, &stDesc);
    hEvent.Release();
    return bFound ? stDesc.m_lMTTChannel : SND_C_lNoEventInfo;
}

// The scripts' forms of the sound engine's calls, whose curve is unsigned.
void SND_fn_vPauseAllVolumetricObjects(f32 fFade, s32 lCurve)
{
    // The cast to unsigned selects the sound engine's overload; with lCurve passed as it is, the
    // call would come back here without end.
    SND_fn_vPauseAllVolumetricObjects(fFade, static_cast<u32>(lCurve));
}

void SND_fn_vResumeAllVolumetricObjects(f32 fFade, s32 lCurve)
{
    SND_fn_vResumeAllVolumetricObjects(fFade, static_cast<u32>(lCurve));
}

void SND_fn_vResumeAllSounds(f32 fFade, s32 lCurve)
{
    SND_st_SoundContext* c = Ready();
    // Works only after SND_fn_vPauseAllSounds has set the paused byte; lines paused one by one do
    // not set it and are resumed through their own calls.
    if (!c || !c->m_ucPaused)
        return;
    if (fFade > 0.0f)
        SND_fn_vResumeAllSoundObjectTypesWithFade(fFade, u32(lCurve));
    else
        SND_fn_vResumeAllObjectTypes();
    if (c->m_ucVolumetricEnabled)
        SND_fn_vResumeAllVolumetricObjects(fFade, lCurve);
    c->m_ucPaused = 0;
}

// Lets go of requests that ended by themselves. Without this pass their records would stay and
// their channels remain counted until a stop removed them. The context must not be null.
void SND_fn_vDropEndedRequests(SND_st_SoundContext* c)
{
    const auto ended = [](const auto& r) {
        // The unsigned cast asks the sound engine directly. A record without a request number
        // counts as ended and is not asked about.
        return r.m_lRequest == SND_C_lNoRequest || !SND_fn_bIsSoundRequestPlaying(u32(r.m_lRequest));
    };
    RemoveRequestsWhere<SND_st_PartRequest>(&c->m_stPartRequests, ended);
    RemoveRequestsWhere<SND_st_PlayingRequest>(&c->m_stPlayingRequests, ended);
}

// Answers from the records, not from the sound engine: a sound that has ended still counts as
// playing until SND_fn_vDropEndedRequests removes its record. Plays on parts are not searched.
bool SND_fn_bIsEventPlayingOnObject(const GAO_st_GameObject* o, const u32* pulEvent)
{
    const SND_st_SoundContext* c = g_pstSoundContext;
    if (!c || !o)
        return false;
    const auto* p = ENG_fn_pArrayData<SND_st_PlayingRequest>(&c->m_stPlayingRequests);
    for (u32 i = 0; i < c->m_stPlayingRequests.m_ulCount; ++i)
        if (p[i].m_pstObject == o && p[i].m_pulEvent == pulEvent)
            return true;
    return false;
}

// Keeps one position per key: a known key is overwritten in place, a new one is added at the end.
// pfPosition must point to three floats.
void SND_fn_vSetSoundPosition(u32 ulKey, const f32* pfPosition)
{
    SND_st_SoundContext* c = g_pstSoundContext;
    if (!c || !pfPosition)
        return;
    auto* p = ENG_fn_pArrayData<SND_st_SoundPosition>(&c->m_stSoundPositions);
    for (u32 i = 0; i < c->m_stSoundPositions.m_ulCount; ++i)
        if (p[i].m_ulKey == ulKey) {
            p[i].x = pfPosition[0];
            p[i].y = pfPosition[1];
            p[i].z = pfPosition[2];
            return;
        }
    const SND_st_SoundPosition r{ulKey, pfPosition[0], pfPosition[1], pfPosition[2]};
    ENG_fn_pArrayPush(&c->m_stSoundPositions, sizeof r, &r);
}

// ---- the sound engine's project-wide settings, as scripts set them ----

void SND_fn_vChangeVolumeMTTChannelTrack(f32 fDb, f32 fFade, s32 lRequest, s32 lChannel, s32 lTrack)
{
    // The script's three numbers go to the sound engine in their order.
    SND_fn_vChangeVolumeMTTChannelTrack(fDb, fFade, u32(lRequest), u32(lChannel), u32(lTrack));
}

void SND_fn_vSetSoundEffect(s32 lEffect)
{
    // As with the volumetric calls above, the unsigned cast is what reaches the sound engine's own
    // function.
    SND_fn_vSetSoundEffect(u32(lEffect));
}
