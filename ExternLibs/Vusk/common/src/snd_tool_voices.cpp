// The manager's voice records: what plays in software and what on the
// renderer's hardware stream buffers, their players and tracks, their polling
// and their end; and the operation set through which the voice base drives
// the voices that have a hardware part.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_stream_buffer.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

using ToolLock = SND_cl_ToolLockGuard;

// Told apart from the -1 of a voice that has no time, so a caller can see that the manager itself
// is not running.
constexpr f32 kTimeNotInitialised = -65536.0f;

SToolVoice* FailedVoice()
{
    // The same all-ones value that the entry points use for a failed play.
    return reinterpret_cast<SToolVoice*>(~static_cast<uintptr_t>(0));
}

const _tdstBlockResourceMem* ResourceOf(const SToolVoice* pVoice)
{
    // The handle is resolved on each call, so a resource that is no longer there shows as null
    // instead of a stale pointer.
    return static_cast<const _tdstBlockResourceMem*>(pVoice->m_hResource.GetObject());
}

// The voice's tracks: a multitrack's when they are placed in 3D (one output
// each), else 1 (a mixed multitrack has one output).
u32 TrackCountOf(const _tdstBlockResourceMem* pRes)
{
    if (pRes->m_ulType == SND_C_ulResourceTheme) {
        const _tdstBlockResourceMem* pPart = SND_fn_pstGetFirstThemePart(pRes);
        // A theme takes the layout of its first part when that is a multitrack. The recursion goes
        // one level at most, since it is entered for a multitrack only.
        return pPart && pPart->m_ulType == SND_C_ulResourceMultitrack ? TrackCountOf(pPart) : 1;
    }
    if (SND_fn_bHasPlacedTracks(pRes)) {
        // The low 16 bits hold the count: 0x00030004 gives 4. A count of 0 is raised to 1, so
        // every voice has at least one track and its arrays are never empty.
        const u32 ulCount = SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackTrackCountOffset) & 0xFFFF;
        return ulCount ? ulCount : 1;
    }
    return 1;
}

// A hardware track's copy for its player: the stream buffer applies the
// real block, so the player's must change nothing.
void Neutralise(_SoundParam* pParams)
{
    pParams->m_rPitch = SND_C_rOne;
    pParams->m_rVolume = 0;
    pParams->m_ucPan = 64;
    pParams->m_ulFlags |= SND_C_ulParamNoPosition;
}

// Blocks for the tracks, freed with the holder.
class TrackBlocks {
public:
    // The allocation may fail, so users test Get() first. The blocks hold no values until they are
    // written.
    explicit TrackBlocks(u32 ulCount)
        : m_pBlocks(static_cast<_SoundParam*>(SND_fn_pAlloc(ulCount * sizeof(_SoundParam), alignof(_SoundParam))))
    {
    }
    ~TrackBlocks() { SND_fn_vFree(m_pBlocks); }
    TrackBlocks(const TrackBlocks&) = delete;
    TrackBlocks& operator=(const TrackBlocks&) = delete;
    _SoundParam* Get() const { return m_pBlocks; }

private:
    _SoundParam* m_pBlocks;
};

// ---- the voice base's operations ----

// The record behind a voice base client, under the tool lock; null when it
// is gone. A record that is not a software voice plays as a hardware voice
// of the renderer: the operations then are the renderer's hardware voice
// operations, on the handle its start gave.
class ClientVoice {
public:
    explicit ClientVoice(s32 lClient)
        : m_pManager(CToolManager::GetInstance()), m_pVoice(m_pManager ? m_pManager->FindVoice(lClient) : nullptr)
    {
    }
    CToolManager* Manager() const { return m_pManager; }
    bool Hardware() const { return m_pVoice && !m_pVoice->m_ulSoftware; }
    // Null both for a record that is gone and for a hardware voice. The operations therefore ask
    // Hardware() first; after that, null can only mean gone.
    SToolVoice* Voice() const { return Hardware() ? nullptr : m_pVoice; }
    CPlayer* Player() const { return Voice() ? m_pVoice->m_stPlayer.m_pPlayer : nullptr; }

private:
    // Declared first so that it is taken before the other members are set up, where FindVoice
    // already walks the voice list, and released after them.
    ToolLock m_Lock;
    CToolManager* m_pManager;
    SToolVoice* m_pVoice;
};

// The voice base calls this when a voice gets its place in the budget. It returns the handle the
// later operations receive: the renderer's own for a hardware voice, the client number for one
// mixed here, or -1 when the start failed.
s32 OpStart(s32 lClient, s32* plResourceIndex, _SoundParam* pParams, s32 lPriority, u32,
            SND_st_EffectChainDescription* pExtra)
{
    ClientVoice client(lClient);
    if (client.Hardware())
        return RD_fn_hCreateHardwareVoice(plResourceIndex ? *plResourceIndex : -1, pParams, lPriority, pExtra);
    if (!client.Voice())
        return -1;
    return client.Manager()->StartPlayer(client.Voice(), pParams, lPriority, pExtra) == 0 ? lClient : -1;
}

void OpRelease(s32 lHandle, s32 lClient, u32 ulEnded)
{
    ClientVoice client(lClient);
    if (client.Hardware()) {
        RD_fn_vStopHardwareVoice(lHandle);
        return;
    }
    SToolVoice* pVoice = client.Voice();
    if (!pVoice)
        return;
    // An ended voice loses its player. One that only lost its place keeps the player and its
    // position and gives up just its tracks, so that OpStart can connect it again.
    if (ulEnded) {
        client.Manager()->ReleasePlayer(pVoice);
        return;
    }
    // Read before the state is overwritten, because only a playing voice has connected tracks. The
    // new state must not be idle, for which IsVoiceAlive would release the player.
    const bool bStarted = pVoice->m_stPlayer.m_lState == SND_C_lPlayerPlaying;
    pVoice->m_stPlayer.m_lState = SND_C_lPlayerThroughVoiceBase;
    if (bStarted)
        client.Manager()->ReleaseTracks(pVoice);
}

s32 OpSetParams(s32 lHandle, s32 lClient, _SoundParam* pParams, SND_st_EffectChainDescription* pExtra)
{
    ClientVoice client(lClient);
    if (client.Hardware())
        return RD_fn_bSetHardwareVoiceParams(lHandle, pParams);
    SToolVoice* pVoice = client.Voice();
    if (!pVoice)
        return 0;
    s32 lAccepted = 0;
    u32 ulBlock = 0;
    for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i)
        if (!pVoice->m_pTracks[i].m_ulSoftware)
            lAccepted |= client.Manager()->ApplyTrackParams(pVoice, i, &pParams[ulBlock++], pExtra) ? 1 : 0;
    // One accepting track is enough to keep the voice.
    return lAccepted;
}

void OpPause(s32 lHandle, s32 lClient)
{
    ClientVoice client(lClient);
    if (client.Hardware())
        RD_fn_vPauseHardwareVoice(lHandle);
    else if (client.Player())
        client.Player()->Pause();
}

void OpResume(s32 lHandle, s32 lClient)
{
    ClientVoice client(lClient);
    if (client.Hardware())
        RD_fn_vResumeHardwareVoice(lHandle);
    else if (client.Player())
        client.Player()->Resume();
}

f32 OpGetTime(s32 lHandle, s32 lClient)
{
    ClientVoice client(lClient);
    if (client.Hardware())
        return RD_fn_fGetHardwareVoiceTime(lHandle);
    // A voice whose player is gone has no time, so the answer is -1.
    return client.Player() ? client.Player()->GetTime() : -1.0f;
}

s32 OpIsAlive(s32 lHandle, s32 lClient)
{
    ClientVoice client(lClient);
    if (client.Hardware())
        return RD_fn_bPollHardwareVoice(lHandle);
    return client.Voice() ? client.Manager()->IsVoiceAlive(client.Voice()) : 0;
}

s32 OpCanVirtualize(s32 lClient, s32* plResourceIndex)
{
    ClientVoice client(lClient);
    if (client.Hardware())
        return RD_fn_bIsResourceLooping(lClient, plResourceIndex);
    SToolVoice* pVoice = client.Voice();
    if (!pVoice || !ResourceOf(pVoice))
        return 0;
    const bool bLoops = SND_fn_bResourceLoops(ResourceOf(pVoice));
    // Only a looping resource qualifies, and only when the play kind is not past transition in the
    // order of the kinds.
    return pVoice->m_stPlayer.m_ulPlayKind <= SND_C_ulPlayTransition && bLoops ? 1 : 0;
}

// The entries are matched by position, so their order must follow the fields of
// SND_st_VoiceOperations.
const SND_st_VoiceOperations g_stVoiceOperations = {
    OpStart, OpRelease, OpSetParams, OpPause, OpResume, OpGetTime, OpIsAlive, OpCanVirtualize, nullptr,
};

}  // namespace

const SND_st_VoiceOperations* SND_fn_pGetToolVoiceOperations()
{
    return &g_stVoiceOperations;
}

// Looks a record up by the client number it was listed under. It takes no lock, so the caller must
// hold the tool lock while it uses the result.
SToolVoice* CToolManager::FindVoice(s32 lClient) const
{
    sndCListNode* pNode = SND_fn_pFindListNodeByKey(&m_lstVoices, static_cast<u32>(lClient), nullptr);
    return pNode ? static_cast<SToolVoice*>(pNode->m_pData) : nullptr;
}

// Makes the record, decides for each track whether it is mixed here or played by the renderer, and
// lists it under a new client number. No player exists yet; CreatePlayer and StartVoice follow.
// Null means no memory, no loaded resource or an unknown type.
SToolVoice* CToolManager::CreateVoiceRecord(u32 ulResource, const _SoundParam* pParams)
{
    void* pMemory = SND_fn_pAlloc(sizeof(SToolVoice), alignof(SToolVoice));
    if (!pMemory)
        return nullptr;
    auto* pVoice = new (pMemory) SToolVoice{};
    pVoice->m_hResource = SNDObjectHandle(ulResource);
    pVoice->m_lVoiceSlot = -1;
    const _tdstBlockResourceMem* pRes = ResourceOf(pVoice);
    // Undoes a record that is not in the list yet. Once it is listed, DestroyVoiceRecord has to be
    // used instead, as it also removes the node and the managed voice.
    auto fail = [&]() -> SToolVoice* {
        SND_fn_vFree(pVoice->m_pTracks);
        SND_fn_vFree(pVoice->m_pTrackStates);
        pVoice->~SToolVoice();
        SND_fn_vFree(pMemory);
        return nullptr;
    };
    if (!pRes)
        return fail();
    const u32 ulType = pRes->m_ulType;
    // Everything but a sample is mixed here. A sample is a hardware voice when its software word
    // is 0, though the end of the track choice can still turn that around.
    pVoice->m_ulSoftware =
        ulType != SND_C_ulResourceSample || SND_fn_ulResourceWord(pRes, SND_C_ulSampleSoftwareOffset) != 0;
    pVoice->m_ulTrackCount = TrackCountOf(pRes);
    pVoice->m_pTracks = static_cast<SToolTrack*>(SND_fn_pAlloc(pVoice->m_ulTrackCount * sizeof(SToolTrack)));
    pVoice->m_pTrackStates = static_cast<SND_st_OcclusionState*>(
        SND_fn_pAlloc(pVoice->m_ulTrackCount * sizeof(SND_st_OcclusionState)));
    if (!pVoice->m_pTracks || !pVoice->m_pTrackStates)
        return fail();
    // Occlusion states start from zero; the tracks need no clearing because the loop below writes
    // each of them whole.
    std::memset(pVoice->m_pTrackStates, 0, pVoice->m_ulTrackCount * sizeof(SND_st_OcclusionState));

    if (ulType == SND_C_ulResourceTheme)
        pVoice->m_ulHasMarkers = 1;
    else if (ulType == SND_C_ulResourceSample)
        pVoice->m_ulHasMarkers = SND_fn_ulResourceWord(pRes, SND_C_ulSampleMarkerCountOffset) != 0;
    else if (ulType == SND_C_ulResourceMultitrack)
        pVoice->m_ulHasMarkers = SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackMarkerCountOffset) != 0;

    // The play kind later selects the player factory, and it tells which interface the player may
    // be cast to.
    switch (ulType) {
    case SND_C_ulResourceSample:
    case SND_C_ulResourceMultitrack:
    case SND_C_ulResourceSilence:
        pVoice->m_stPlayer.m_ulPlayKind = SND_fn_bResourceLoops(pRes) ? SND_C_ulPlayLooping : SND_C_ulPlayOnce;
        break;
    case SND_C_ulResourceTheme:
        pVoice->m_stPlayer.m_ulPlayKind = SND_C_ulPlayTransition;
        break;
    case SND_C_ulResourceType9:
        pVoice->m_stPlayer.m_ulPlayKind = SND_C_ulPlaySynth;
        break;
    default:
        return fail();
    }

    const bool bHardwareOffered = m_pRenderer && m_pRenderer->Query19() != 0;
    const bool b3D = SND_fn_bHasPlacedTracks(pRes);
    const bool bHardwareFlag =
        ulType == SND_C_ulResourceMultitrack && SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackHardwareOffset) != 0;
    // Only a mono track that is not 2D can be placed by the renderer. A missing record counts as
    // not placed.
    auto monoAndPlaced = [pRes](u32 ulTrack) {
        const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, ulTrack);
        return pTrack && pTrack->m_ulChannelCount == 1 &&
               SND_fn_ulTrackWord(pTrack, SND_C_ulTrackWordMode) != SND_C_ulTrackMode2D;
    };
    bool bAnyMonoPlaced = false;
    for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i)
        bAnyMonoPlaced = bAnyMonoPlaced || monoAndPlaced(i);
    for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i) {
        bool bHardware = false;
        // The multitrack's hardware word sends all its tracks to the renderer. Without it a placed
        // multitrack is split: a mono placed track goes to hardware, while stereo or 2D ones are
        // mixed.
        if (bHardwareOffered && ulType == SND_C_ulResourceMultitrack)
            bHardware = bHardwareFlag || (b3D ? monoAndPlaced(i) : bAnyMonoPlaced);
        else if (bHardwareOffered && ulType == SND_C_ulResourceSample)
            bHardware = m_pRenderer->CanPlayInHardware(pRes, pParams) != 0;
        pVoice->m_pTracks[i] = {bHardware ? 0u : 1u, -1, nullptr};
        // This count is the number of parameter blocks that StartVoice packs for the voice base,
        // so it must match the tracks marked as hardware.
        pVoice->m_ulHardwareTracks += bHardware ? 1 : 0;
    }
    // A sample meant for the device's own buffers that the renderer cannot
    // take with these parameters (a flat play of a flat mono sample) is
    // mixed: as a hardware voice its only track, a mixed one, had no player,
    // and the first parameter update ended the voice before it sounded.
    if (ulType == SND_C_ulResourceSample && !pVoice->m_ulHardwareTracks)
        pVoice->m_ulSoftware = 1;

    pVoice->m_stPlayer.m_lState = SND_C_lPlayerIdle;
    pVoice->m_stPlayer.m_pPlayer = nullptr;
    // The number is the key of the list node and comes back as lClient in the operations. Counting
    // upwards keeps a late call for an ended voice from finding a newer record.
    const u32 ulClient = m_ulNextClient++;
    pVoice->m_pNode = m_lstVoices.AddTail(ulClient, pVoice);
    if (!pVoice->m_pNode)
        return fail();
    pVoice->m_lVoiceSlot = static_cast<s32>(ulClient);
    return pVoice;
}

// Builds the voice's player with one format and one parameter block for each track, and stores it
// in the record. It returns 0 or -1 and connects nothing; StartPlayer does that. pTrackParams must
// hold a block for every track, in track order.
s32 CToolManager::CreatePlayer(SToolVoice* pVoice, const _SoundParam* pTrackParams,
                               const SND_st_EffectChainDescription* pEffects, const SND_st_PlayerRequest* pExtra)
{
    const _tdstBlockResourceMem* pRes = ResourceOf(pVoice);
    const u32 ulTracks = pVoice->m_ulTrackCount;
    TrackBlocks copies(ulTracks);
    auto* pFormats = static_cast<SToolFormat*>(SND_fn_pAlloc(ulTracks * sizeof(SToolFormat)));
    if (!copies.Get() || !pFormats) {
        SND_fn_vFree(pFormats);
        return -1;
    }
    for (u32 i = 0; i < ulTracks; ++i) {
        _SoundParam& rCopy = copies.Get()[i];
        std::memcpy(&rCopy, &pTrackParams[i], sizeof rCopy);
        if (pVoice->m_pTracks[i].m_ulSoftware) {
            // A mixed track is produced in the bus format, so the master bus can take it as it
            // comes. Occlusion is applied to the copy, and the caller's block is left alone.
            pFormats[i] = m_stOutputFormat;
            SND_fn_vApplyOcclusion(&pVoice->m_pTrackStates[i], &rCopy);
            continue;
        }
        const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, i);
        // A hardware track keeps its own channel count and rate, as its stream buffer plays it
        // outside the bus.
        pFormats[i] = pTrack ? SToolFormat{SND_C_ulSamplePcm16, pTrack->m_ulChannelCount, pTrack->m_ulSampleRate}
                             : m_stOutputFormat;
        Neutralise(&rCopy);
    }

    const SND_st_PlayerFactories& rFactories = SND_fn_rstGetPlayerFactories();
    SND_tdpfnCreatePlayer pfnCreate = nullptr;
    if (pVoice->m_stPlayer.m_ulPlayKind == SND_C_ulPlayOnce)
        pfnCreate = rFactories.m_pfnStream;
    else if (pVoice->m_stPlayer.m_ulPlayKind == SND_C_ulPlayLooping)
        pfnCreate = SND_fn_bHasPlacedTracks(pRes) ? rFactories.m_pfnLoopingMultitrack : rFactories.m_pfnLoopingStream;
    else if (pVoice->m_stPlayer.m_ulPlayKind == SND_C_ulPlayTransition)
        pfnCreate = rFactories.m_pfnTransition;
    else
        pfnCreate = rFactories.m_pfnSynth;

    SND_st_PlayerRequest stRequest = {pVoice->m_hResource.GetId(), ulTracks, pFormats, copies.Get(), pEffects, 0, 0, 0};
    // Of the extra request just the theme parts and the player value are taken. The formats and
    // blocks are always those built here.
    if (pExtra) {
        stRequest.m_ulFirstPart = pExtra->m_ulFirstPart;
        stRequest.m_ulNextPart = pExtra->m_ulNextPart;
        stRequest.m_ulPlayerValue = pExtra->m_ulPlayerValue;
    }
    CPlayer* pPlayer = nullptr;
    const s32 lResult = pfnCreate ? pfnCreate(&pPlayer, &stRequest) : -1;
    // The formats are freed here and the block copies at the end of the method, so a factory must
    // not keep pointers to either.
    SND_fn_vFree(pFormats);
    if (lResult != 0 || !pPlayer) {
        // A factory may fail after having set the pointer; what it made is destroyed and not
        // stored in the record.
        SND_fn_vDestroyPlayer(&pPlayer);
        return -1;
    }
    pVoice->m_stPlayer.m_pPlayer = pPlayer;
    return 0;
}

// Connects each player output, mixed tracks to the master bus and hardware tracks to new stream
// buffers. It is called directly for a voice with mixed tracks only and through OpStart for the
// others. On failure it releases the player too, so the voice cannot simply be started again.
s32 CToolManager::StartPlayer(SToolVoice* pVoice, const _SoundParam* pHardwareParams, s32 lPriority,
                              const SND_st_EffectChainDescription* pEffects)
{
    CPlayer* pPlayer = pVoice->m_stPlayer.m_pPlayer;
    // A voice with hardware tracks cannot start without their blocks. A false value here skips the
    // loop and goes straight to the release.
    bool bStarted = pPlayer && (pVoice->m_ulHardwareTracks == 0 || pHardwareParams);
    u32 ulBlock = 0;
    for (u32 i = 0; bStarted && i < pVoice->m_ulTrackCount; ++i) {
        SToolTrack& rTrack = pVoice->m_pTracks[i];
        CTool* pOutput = pPlayer->GetOutput(i);
        if (!pOutput) {
            bStarted = false;
        } else if (rTrack.m_ulSoftware) {
            rTrack.m_lId = m_pMasterBus->Connect(pOutput);
            bStarted = rTrack.m_lId >= 0;
        } else {
            // The index moves on for hardware tracks only, matching the packing done in
            // StartVoice.
            const _SoundParam* pBlock = &pHardwareParams[ulBlock++];
            rTrack.m_pStreamBuffer = m_pRenderer->CreateStreamBuffer(pOutput, ResourceOf(pVoice), lPriority, i, pBlock,
                                                                     pEffects);
            // The parameters are applied at once, and a refusal fails the start. The buffer is
            // already in the track by then, so ReleaseTracks finds and destroys it.
            bStarted = rTrack.m_pStreamBuffer && m_pRenderer->SetStreamBufferParams(rTrack.m_pStreamBuffer, pBlock,
                                                                                      pEffects) != 0;
            // A stream buffer has no input number on the bus, so 0 just marks the track as
            // connected.
            rTrack.m_lId = rTrack.m_pStreamBuffer ? 0 : -1;
        }
    }
    if (!bStarted) {
        ReleasePlayer(pVoice);
        return -1;
    }
    pVoice->m_stPlayer.m_lState = SND_C_lPlayerPlaying;
    return 0;
}

// Takes the tracks off their outputs and leaves the player as it is. Ids and buffers are reset, so
// a second call does nothing more.
void CToolManager::ReleaseTracks(SToolVoice* pVoice)
{
    for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i) {
        SToolTrack& rTrack = pVoice->m_pTracks[i];
        // A track stopped while it sounds fades out in the mix rather than
        // stopping mid-wave; one that has ended gives nothing more.
        if (rTrack.m_ulSoftware && rTrack.m_lId >= 0 && m_pMasterBus)
            m_pMasterBus->DisconnectWithFade(rTrack.m_lId);
        if (!rTrack.m_ulSoftware && rTrack.m_pStreamBuffer && m_pRenderer)
            m_pRenderer->DestroyStreamBuffer(rTrack.m_pStreamBuffer);
        rTrack.m_pStreamBuffer = nullptr;
        rTrack.m_lId = -1;
    }
}

void CToolManager::ReleasePlayer(SToolVoice* pVoice)
{
    // Deferred calls are removed by the player's address, so this has to happen while the player
    // still exists. Otherwise SND_fn_vRunDeferredCalls could run one on a destroyed player.
    if (pVoice->m_stPlayer.m_ulPlayKind == SND_C_ulPlayTransition)
        SND_fn_vRemoveDeferredCalls(pVoice->m_stPlayer.m_pPlayer);
    // The outputs are released before the player that feeds them is destroyed.
    ReleaseTracks(pVoice);
    SND_fn_vDestroyPlayer(&pVoice->m_stPlayer.m_pPlayer);
    pVoice->m_stPlayer.m_lState = SND_C_lPlayerIdle;
}

// The one way to end a listed record; the pointer is dead afterwards. Callers must hold the tool
// lock.
void CToolManager::DestroyVoiceRecord(SToolVoice* pVoice)
{
    if (pVoice->m_pManagedVoice) {
        SND_st_ManagedVoice* pManaged = pVoice->m_pManagedVoice;
        // The field is cleared before the stop, so nothing reached from the stop sees the managed
        // voice as still running. The node stays listed until afterwards, since the voice base's
        // operations find the record through it.
        pVoice->m_pManagedVoice = nullptr;
        SND_fn_vStopManagedVoice(&m_stVoiceBase, pManaged);
    }
    if (pVoice->m_pNode)
        m_lstVoices.Remove(pVoice->m_pNode);
    pVoice->m_pNode = nullptr;
    // A hardware voice never had a player or connected tracks of its own, and stopping the managed
    // voice was all it needed.
    if (pVoice->m_ulSoftware)
        ReleasePlayer(pVoice);
    SND_fn_vFree(pVoice->m_pTracks);
    SND_fn_vFree(pVoice->m_pTrackStates);
    pVoice->~SToolVoice();
    SND_fn_vFree(pVoice);
}

// Starts a voice whose player is ready. With mixed tracks only, it connects them at once. With a
// hardware track the whole voice, mixed tracks included, goes through the voice base, because
// stream buffers count against the budget.
bool CToolManager::StartVoice(SToolVoice* pVoice, const _SoundParam* pTrackParams, s32 lPriority,
                              const SND_st_EffectChainDescription* pEffects)
{
    if (!pVoice->m_ulHardwareTracks)
        return StartPlayer(pVoice, nullptr, lPriority, pEffects) == 0;
    TrackBlocks hardware(pVoice->m_ulHardwareTracks);
    if (!hardware.Get())
        return false;
    u32 ulHardware = 0;
    // Packs the blocks of the hardware tracks without gaps. With tracks hardware, mixed, hardware,
    // the blocks of tracks 0 and 2 land at 0 and 1.
    for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i)
        if (!pVoice->m_pTracks[i].m_ulSoftware)
            hardware.Get()[ulHardware++] = pTrackParams[i];
    // The voice slot is the client number, by which the operations find this record again.
    const SND_st_ManagedVoiceRequest stRequest = {static_cast<s32>(pVoice->m_hResource.GetId()),
                                                  pVoice->m_lVoiceSlot,
                                                  ulHardware,
                                                  hardware.Get(),
                                                  lPriority,
                                                  0,
                                                  pEffects,
                                                  SND_fn_stGetFollowTag()};
    SND_st_ManagedVoice* pManaged = SND_fn_pCreateManagedVoice(&m_stVoiceBase, &stRequest);
    // Failure is marked by a special value and not by null, so it is compared with that and never
    // stored.
    if (pManaged == SND_fn_pNoManagedVoice())
        return false;
    pVoice->m_pManagedVoice = pManaged;
    pVoice->m_stPlayer.m_lState = SND_C_lPlayerThroughVoiceBase;
    return true;
}

// Plays a resource from start to sounding voice, or returns the failure value with everything
// undone. The returned pointer belongs to the caller until an update answers 0 or ReleaseVoice is
// called.
SToolVoice* CToolManager::PlayResource(u32 ulResource, const _SoundParam* pParams, u32, s32 lPriority,
                                       const SND_st_EffectChainDescription* pEffects)
{
    ToolLock lock;
    if (!m_ulInitialised || !pParams)
        return FailedVoice();
    SToolVoice* pVoice = CreateVoiceRecord(ulResource, pParams);
    if (!pVoice)
        return FailedVoice();
    TrackBlocks blocks(pVoice->m_ulTrackCount);
    bool bStarted = blocks.Get() != nullptr;
    for (u32 i = 0; bStarted && i < pVoice->m_ulTrackCount; ++i)
        MakeTrackParams(pVoice, i, pParams, &blocks.Get()[i]);
    if (bStarted && pVoice->m_ulSoftware) {
        // The player has to exist before the start, since StartPlayer connects its outputs.
        bStarted = CreatePlayer(pVoice, blocks.Get(), pEffects) == 0 &&
                   StartVoice(pVoice, blocks.Get(), lPriority, pEffects);
    } else if (bStarted) {
        // The whole sound is a hardware voice of the renderer.
        const SND_st_ManagedVoiceRequest stRequest = {
            static_cast<s32>(ulResource), pVoice->m_lVoiceSlot, 1, blocks.Get(), lPriority, 0, pEffects,
            SND_fn_stGetFollowTag()};
        pVoice->m_pManagedVoice = SND_fn_pCreateManagedVoice(&m_stVoiceBase, &stRequest);
        bStarted = pVoice->m_pManagedVoice != SND_fn_pNoManagedVoice();
        // Set back to null because DestroyVoiceRecord would otherwise try to stop the value that
        // stands for no voice.
        if (!bStarted)
            pVoice->m_pManagedVoice = nullptr;
    }
    if (!bStarted) {
        DestroyVoiceRecord(pVoice);
        return FailedVoice();
    }
    return pVoice;
}

// ---- synth and transition voices ----

SToolVoice* CToolManager::PlaySynthVoice(SToolVoice* pVoice, u32 ulResource, u32, const _SoundParam* pParams,
                                         const SND_st_SynthRequest* pRequest, void* pOwner, s32 lPriority,
                                         const SND_st_EffectChainDescription* pEffects)
{
    ToolLock lock;
    if (!m_ulInitialised || !pParams || !pRequest)
        return FailedVoice();
    _SoundParam stCopy;
    // Works on a copy because neutralising changes the block and the caller's must stay as it is.
    std::memcpy(&stCopy, pParams, sizeof stCopy);
    const bool bNew = !pVoice || pVoice == FailedVoice();
    if (bNew) {
        pVoice = CreateVoiceRecord(ulResource, pParams);
        if (!pVoice)
            return FailedVoice();
    }
    pVoice->m_pOwner = pOwner;
    if (!pVoice->m_pTracks[0].m_ulSoftware)
        Neutralise(&stCopy);
    // Destroys only a record made in this call. A voice that came from the caller stays alive and
    // remains the caller's to release.
    auto refuse = [&]() {
        if (bNew)
            DestroyVoiceRecord(pVoice);
        return FailedVoice();
    };
    // An existing voice can have lost its player, in which case it gets a new one here.
    if (!pVoice->m_stPlayer.m_pPlayer && CreatePlayer(pVoice, &stCopy, pEffects) != 0)
        return refuse();
    // The cast relies on the synth play kind, so ulResource must be of the type that
    // CreateVoiceRecord maps to it.
    auto* pPlayer = static_cast<CSynthPlayerFace*>(pVoice->m_stPlayer.m_pPlayer);
    // Parameters, effects and occlusion are set before the generator is started, so an impact
    // begins with its own values.
    pPlayer->SetSoundParam(&stCopy, 0);
    pPlayer->SetEffectParams(pEffects, 0);
    pPlayer->SetOcclusion(&stCopy.m_stOcclusion);
    switch (pRequest->m_ulKind) {
    case SND_C_ulSynthImpact:
        // An existing voice that is in the hands of the voice base does not take a further impact.
        if (pVoice->m_stPlayer.m_lState == SND_C_lPlayerThroughVoiceBase && !bNew)
            return refuse();
        pPlayer->StartImpact(pRequest->m_afValues);
        break;
    case SND_C_ulSynthRolling:
        pPlayer->SetRollingValues(pRequest->m_afValues);
        break;
    case SND_C_ulSynthScraping:
        pPlayer->SetScrapingValues(pRequest->m_afValues);
        break;
    default:
        return refuse();
    }
    // A new voice is started last, when its generator already has something to play.
    if (bNew && !StartVoice(pVoice, &stCopy, lPriority, pEffects)) {
        DestroyVoiceRecord(pVoice);
        return FailedVoice();
    }
    return pVoice;
}

s32 CToolManager::SetRollingValues(SToolVoice* pVoice, const f32* pfValues)
{
    ToolLock lock;
    // UpdateVoice polls the voice and destroys the record when it has ended. After an answer of 0
    // pVoice must not be used again.
    if (!m_ulInitialised || !pVoice || !UpdateVoice(pVoice, nullptr))
        return 0;
    if (pVoice->m_stPlayer.m_pPlayer)
        static_cast<CSynthPlayerFace*>(pVoice->m_stPlayer.m_pPlayer)->SetRollingValues(pfValues);
    return 1;
}

s32 CToolManager::SetScrapingValues(SToolVoice* pVoice, const f32* pfValues)
{
    ToolLock lock;
    // Polls as SetRollingValues does, with the same rule for the pointer after 0.
    if (!m_ulInitialised || !pVoice || !UpdateVoice(pVoice, nullptr))
        return 0;
    if (pVoice->m_stPlayer.m_pPlayer)
        static_cast<CSynthPlayerFace*>(pVoice->m_stPlayer.m_pPlayer)->SetScrapingValues(pfValues);
    return 1;
}

bool CToolManager::IsSynthPlaying(SToolVoice* pVoice, u32 ulKind)
{
    ToolLock lock;
    // Only for voices made by PlaySynthVoice: the player is cast without a look at its kind.
    return m_ulInitialised && pVoice && pVoice->m_stPlayer.m_pPlayer &&
           static_cast<CSynthPlayerFace*>(pVoice->m_stPlayer.m_pPlayer)->IsGeneratorPlaying(ulKind);
}

s32 CToolManager::StopSynth(SToolVoice* pVoice, u32 ulKind)
{
    ToolLock lock;
    if (!m_ulInitialised || !pVoice || !pVoice->m_stPlayer.m_pPlayer)
        return 0;
    auto* pPlayer = static_cast<CSynthPlayerFace*>(pVoice->m_stPlayer.m_pPlayer);
    pPlayer->StopGenerator(ulKind);
    // Another generator, or the tail of the stopped one, can keep the player going. The voice then
    // stays, with answer 1; otherwise it is released here and pVoice is no longer valid.
    if (!pPlayer->IsFinished())
        return 1;
    ReleaseVoice(pVoice);
    return 0;
}

namespace {

// A sample part of a theme must be mixed by the manager.
bool IsHardwareSample(const _tdstBlockResourceMem* pPart)
{
    // A null part answers false, which lets PlayTransition accept a theme with no next part
    // loaded.
    return pPart && pPart->m_ulType == SND_C_ulResourceSample &&
           SND_fn_ulResourceWord(pPart, SND_C_ulSampleSoftwareOffset) == 0;
}

void ReportPart(const char* szFormat, const _tdstBlockResourceMem* pPart)
{
    char szText[256];
    // The editor id carries two numbers: 0x00030005 is shown as resource 5 from the group 3. The
    // format passed in must take exactly these two, in this order.
    std::snprintf(szText, sizeof szText, szFormat, pPart->m_ulEditorId & 0xFFFF, pPart->m_ulEditorId >> 16);
    SND_fn_vDisplayError(32, szText);
}

const char* const kHardwareFirstPart = "Theme only support resource part using tool software mixing, hardware "
                                       "resources are not supported.(resource %d from the group %d)";
const char* const kHardwareNextPart = "Theme only support resource part using tool software mixing, hardware "
                                      "resources are not supported. (resource %d from the group %d)";
const char* const kOtherCombination = "you are trying to transit on a theme containing 3D multitrack with a "
                                      "different track combinaison. (resource %d from the group %d)";

}  // namespace

// Plays a theme from its first part, with an optional next part. Both parts are checked before the
// record is made, so a refusal has nothing to undo. The first part must be loaded; a missing next
// part is accepted.
SToolVoice* CToolManager::PlayTransition(u32 ulTheme, u32 ulFirstPart, u32 ulNextPart, const _SoundParam* pParams,
                                         u32, s32 lPriority, u32 ulPlayerValue,
                                         const SND_st_EffectChainDescription* pEffects)
{
    ToolLock lock;
    if (!m_ulInitialised || !pParams)
        return FailedVoice();
    const _tdstBlockResourceMem* pFirst = SND_fn_pstGetLoadedResource(ulFirstPart);
    if (!pFirst)
        return FailedVoice();
    if (IsHardwareSample(pFirst)) {
        ReportPart(kHardwareFirstPart, pFirst);
        return FailedVoice();
    }
    const _tdstBlockResourceMem* pNext = SND_fn_pstGetLoadedResource(ulNextPart);
    if (IsHardwareSample(pNext)) {
        ReportPart(kHardwareNextPart, pNext);
        return FailedVoice();
    }
    SToolVoice* pVoice = CreateVoiceRecord(ulTheme, pParams);
    if (!pVoice)
        return FailedVoice();
    TrackBlocks blocks(pVoice->m_ulTrackCount);
    bool bStarted = blocks.Get() != nullptr;
    for (u32 i = 0; bStarted && i < pVoice->m_ulTrackCount; ++i)
        MakeTrackParams(pVoice, i, pParams, &blocks.Get()[i]);
    // CreatePlayer takes only the last three fields of this request and fills the others itself.
    const SND_st_PlayerRequest stExtra = {0, 0, nullptr, nullptr, nullptr, ulFirstPart, ulNextPart, ulPlayerValue};
    bStarted = bStarted && CreatePlayer(pVoice, blocks.Get(), pEffects, &stExtra) == 0 &&
               StartVoice(pVoice, blocks.Get(), lPriority, pEffects);
    if (!bStarted) {
        DestroyVoiceRecord(pVoice);
        return FailedVoice();
    }
    return pVoice;
}

// Queues the part that follows the current one. The player's outputs were connected when the voice
// started, so the new part has to fit them: the same number of tracks and, when they are placed,
// the same mode on each track.
s32 CToolManager::SetNextTransitionPart(SToolVoice* pVoice, u32 ulPart)
{
    ToolLock lock;
    if (!m_ulInitialised || !pVoice || !pVoice->m_stPlayer.m_pPlayer)
        return 0;
    const _tdstBlockResourceMem* pPart = SND_fn_pstGetLoadedResource(ulPart);
    if (!pPart)
        return 0;
    if (IsHardwareSample(pPart)) {
        ReportPart(kHardwareNextPart, pPart);
        return 0;
    }
    auto* pPlayer = static_cast<CTransitionPlayerFace*>(pVoice->m_stPlayer.m_pPlayer);
    const _tdstBlockResourceMem* pCurrent = SND_fn_pstGetLoadedResource(pPlayer->GetCurrentPart());
    // The count is compared with the outputs in use, which is cheaper than the track by track test
    // and has to hold before it.
    bool bSame = TrackCountOf(pPart) == pPlayer->GetNbOutputs();
    if (bSame && SND_fn_bHasPlacedTracks(pPart)) {
        bSame = SND_fn_bHasPlacedTracks(pCurrent);
        for (u32 i = 0; bSame && i < TrackCountOf(pPart); ++i) {
            const SND_st_TrackRecord* pNew = SND_fn_pstGetTrackRecord(pPart, i);
            const SND_st_TrackRecord* pOld = SND_fn_pstGetTrackRecord(pCurrent, i);
            // Order matters here: modes A, B against B, A have equal counts but fail on track 0.
            bSame = pNew && pOld &&
                    SND_fn_ulTrackWord(pNew, SND_C_ulTrackWordMode) == SND_fn_ulTrackWord(pOld, SND_C_ulTrackWordMode);
        }
    }
    if (!bSame) {
        ReportPart(kOtherCombination, pPart);
        return 0;
    }
    return pPlayer->SetNextPart(ulPart);
}

// Polls a voice mixed here and releases its player once it has ended, while the record itself
// stays. The answer is 0 or the player's state. It takes no lock, so the caller must hold the tool
// lock.
s32 CToolManager::IsVoiceAlive(SToolVoice* pVoice)
{
    CPlayer* pPlayer = pVoice->m_stPlayer.m_pPlayer;
    if (!pPlayer) {
        ReleasePlayer(pVoice);
        return 0;
    }
    if (pPlayer->IsFinished()) {
        // The player can be finished while its stream buffers still hold sound. The voice counts
        // as alive until each of them reports state 4 or 5, or the end would be cut off. Synth
        // voices do not wait for this.
        if (pVoice->m_stPlayer.m_ulPlayKind != SND_C_ulPlaySynth && m_pRenderer)
            for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i) {
                const SToolTrack& rTrack = pVoice->m_pTracks[i];
                if (!rTrack.m_ulSoftware && rTrack.m_pStreamBuffer) {
                    const u32 ulState = m_pRenderer->GetStreamBufferState(rTrack.m_pStreamBuffer);
                    if (ulState != 4 && ulState != 5)
                        return 1;
                }
            }
        ReleasePlayer(pVoice);
        return 0;
    }
    if (pVoice->m_stPlayer.m_lState == SND_C_lPlayerIdle)
        ReleasePlayer(pVoice);
    return pVoice->m_stPlayer.m_lState;
}

// Polls a voice of either sort, queues its markers and destroys the record when it has ended.
// After an answer of 0 the pointer is invalid. Null pMarkers polls without touching the markers.
s32 CToolManager::UpdateVoice(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers)
{
    ToolLock lock;
    if (!m_ulInitialised || !pVoice)
        return 0;
    s32 lAlive = 0;
    if (pVoice->m_ulSoftware) {
        lAlive = IsVoiceAlive(pVoice);
    } else if (pVoice->m_pManagedVoice) {
        // An ended voice is gone from the voice base already.
        lAlive = static_cast<s32>(SND_fn_bIsManagedVoiceAlive(&m_stVoiceBase, pVoice->m_pManagedVoice));
        // Cleared so that DestroyVoiceRecord below does not stop a managed voice that no longer
        // exists.
        if (!lAlive)
            pVoice->m_pManagedVoice = nullptr;
    }
    if (lAlive) {
        if (pMarkers)
            ScheduleMarkers(pVoice, GetVoiceTime(pVoice), pMarkers);
        return lAlive;
    }
    // An ended voice has no time left to ask for, so -2 is passed in its place. This comes before
    // the destroy because it still reads the record.
    if (pMarkers)
        ScheduleMarkers(pVoice, -2.0f, pMarkers);
    DestroyVoiceRecord(pVoice);
    return 0;
}

// Gives one track its new block. pParams may be changed by the occlusion, so it must be the
// caller's own working copy. An answer of 0 means that the voice has ended or that the stream
// buffer refused the block.
s32 CToolManager::ApplyTrackParams(SToolVoice* pVoice, u32 ulTrack, _SoundParam* pParams,
                                   const SND_st_EffectChainDescription* pEffects)
{
    if (!IsVoiceAlive(pVoice)) {
        if (pVoice->m_stPlayer.m_ulPlayKind == SND_C_ulPlayTransition)
            SND_fn_vRemoveDeferredCalls(pVoice->m_stPlayer.m_pPlayer);
        return 0;
    }
    CPlayer* pPlayer = pVoice->m_stPlayer.m_pPlayer;
    SToolTrack& rTrack = pVoice->m_pTracks[ulTrack];
    if (rTrack.m_ulSoftware) {
        pPlayer->SetSoundParam(pParams, ulTrack);
        pPlayer->SetEffectParams(pEffects, ulTrack);
        pPlayer->SetOcclusion(&pParams->m_stOcclusion);
        SND_fn_vApplyOcclusion(&pVoice->m_pTrackStates[ulTrack], pParams);
        return 1;
    }
    // The effects reach the stream buffer with its parameters in either case; the player gets them
    // too when Query16 answers 0.
    if (m_pRenderer->Query16() == 0)
        pPlayer->SetEffectParams(pEffects, ulTrack);
    // Without EAX the occlusion is worked into the player and the block here, which must come
    // before the stream buffer takes that block.
    if (m_pRenderer->IsEaxAvailable() == 0) {
        pPlayer->SetOcclusion(&pParams->m_stOcclusion);
        SND_fn_vApplyOcclusion(&pVoice->m_pTrackStates[ulTrack], pParams);
    }
    return m_pRenderer->SetStreamBufferParams(rTrack.m_pStreamBuffer, pParams, pEffects);
}

// Spreads one block over the voice's tracks: mixed tracks take theirs here, hardware tracks get
// theirs through the voice base. The voice lives on if any part accepted. Otherwise its record is
// destroyed, the answer is 0 and the pointer is invalid.
s32 CToolManager::UpdateVoiceParams(SToolVoice* pVoice, const _SoundParam* pParams,
                                    const SND_st_EffectChainDescription* pEffects, const SND_st_MarkerKey* pMarkers)
{
    ToolLock lock;
    if (!m_ulInitialised || !pVoice || !pParams)
        return 0;
    const u32 ulTracks = pVoice->m_ulTrackCount;
    TrackBlocks blocks(ulTracks);
    if (!blocks.Get())
        return 0;
    s32 lAccepted = 0;
    u32 ulHardware = 0;
    for (u32 i = 0; i < ulTracks; ++i) {
        MakeTrackParams(pVoice, i, pParams, &blocks.Get()[i]);
        if (pVoice->m_pTracks[i].m_ulSoftware)
            lAccepted |= ApplyTrackParams(pVoice, i, &blocks.Get()[i], pEffects) ? 1 : 0;
        else
            blocks.Get()[ulHardware++] = blocks.Get()[i];
    }
    if (ulHardware && pVoice->m_pManagedVoice) {
        if (SND_fn_bSetManagedVoiceParams(&m_stVoiceBase, pVoice->m_pManagedVoice, blocks.Get(), pEffects))
            lAccepted = 1;
        else
            pVoice->m_pManagedVoice = nullptr;  // ended: the voice base destroyed it
    }
    // Key -1 means that the caller wants no markers.
    const bool bMarkers = pMarkers && pMarkers->m_lKey != -1;
    if (lAccepted) {
        if (bMarkers)
            ScheduleMarkers(pVoice, GetVoiceTime(pVoice), pMarkers);
        return 1;
    }
    // As in UpdateVoice, -2 stands for the time of an ended voice and is passed while the record
    // still exists.
    if (bMarkers)
        ScheduleMarkers(pVoice, -2.0f, pMarkers);
    DestroyVoiceRecord(pVoice);
    return 0;
}

void CToolManager::PauseVoice(SToolVoice* pVoice)
{
    SetVoicePaused(pVoice, true);
}

void CToolManager::ResumeVoice(SToolVoice* pVoice)
{
    SetVoicePaused(pVoice, false);
}

// The fades are set up first, while the tracks are still running, and only then is the voice
// paused. Resuming needs no step of its own for the tracks.
void CToolManager::SetVoicePaused(SToolVoice* pVoice, bool bPaused)
{
    ToolLock lock;
    if (!m_ulInitialised || !pVoice)
        return;
    CPlayer* pPlayer = pVoice->m_stPlayer.m_pPlayer;
    // A pause is heard as a stop's fade, in the mix and on the voice's stream
    // buffers, and what comes back after it rises from silence.
    if (bPaused && pPlayer && pVoice->m_stPlayer.m_lState == SND_C_lPlayerPlaying)
        for (u32 i = 0; i < pVoice->m_ulTrackCount; ++i) {
            const SToolTrack& rTrack = pVoice->m_pTracks[i];
            if (rTrack.m_ulSoftware && rTrack.m_lId >= 0 && m_pMasterBus)
                m_pMasterBus->PauseInputWithFade(rTrack.m_lId);
            else if (!rTrack.m_ulSoftware && rTrack.m_pStreamBuffer)
                RD_fn_vPauseStreamBufferWithFade(rTrack.m_pStreamBuffer);
        }
    // A managed voice is paused through the voice base, which keeps its own view of the voice and
    // reaches the player through OpPause. Pausing the player directly would leave the voice base
    // unaware.
    if (pVoice->m_pManagedVoice)
        (bPaused ? SND_fn_vPauseManagedVoice : SND_fn_vResumeManagedVoice)(&m_stVoiceBase, pVoice->m_pManagedVoice);
    else if (pPlayer && bPaused)
        pPlayer->Pause();
    else if (pPlayer)
        pPlayer->Resume();
}

// Gives -65536 when the manager is not running, -1 when the voice has nothing left to ask, and
// otherwise the time from the voice base for a hardware voice or from the player for one mixed
// here.
f32 CToolManager::GetVoiceTime(SToolVoice* pVoice)
{
    ToolLock lock;
    if (!m_ulInitialised)
        return kTimeNotInitialised;
    if (!pVoice)
        return -1.0f;
    if (!pVoice->m_ulSoftware)
        return pVoice->m_pManagedVoice ? SND_fn_fGetManagedVoiceTime(&m_stVoiceBase, pVoice->m_pManagedVoice) : -1.0f;
    return pVoice->m_stPlayer.m_pPlayer ? pVoice->m_stPlayer.m_pPlayer->GetTime() : -1.0f;
}

// Ends the voice at once, whatever its state, and frees its record, so the caller must not use the
// pointer again.
void CToolManager::ReleaseVoice(SToolVoice* pVoice)
{
    ToolLock lock;
    if (!m_ulInitialised || !pVoice)
        return;
    DestroyVoiceRecord(pVoice);
}

void CToolManager::ApplyVolumeEvent(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId)
{
    ToolLock lock;
    if (!m_ulInitialised)
        return;
    // The event goes to all software players together with the track and channel id; no voice is
    // singled out here. Voices that are wholly hardware have no player and are not reached.
    ForEachSoftwarePlayer([&](CPlayer* pPlayer) {
        pPlayer->FadeTrackOutput(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
    });
}

// Records the track's volume for the channel and event, then fades it on the players now running.
// The two are independent: when there is no volume array or it cannot grow, the fade still takes
// place.
void CToolManager::SetMTTTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, s32 lTrack, u32 ulChannelId,
                                     u32 ulEvent)
{
    ToolLock lock;
    // A negative track is refused before the cast, which would turn it into a huge index to resize
    // to.
    if (!m_ulInitialised || lTrack < 0)
        return;
    const u32 ulTrack = static_cast<u32>(lTrack);
    if (sndCUIntArray* pVolumes = SND_fn_pGetMTTChannelVolume(ulChannelId, SND_C_ulNoMultitrack, ulEvent)) {
        const u32 ulOld = pVolumes->GetCount();
        // New entries up to the track are set to 0, because the gap may hold nothing useful. With
        // 2 entries and track 4 the array grows to 5, entries 2 to 4 become 0, and entry 4 then
        // takes the target.
        if (ulTrack >= ulOld && pVolumes->Resize(ulTrack + 1))
            for (u32 i = ulOld; i <= ulTrack; ++i)
                (*pVolumes)[i] = 0;
        // Tested again because the resize may have failed, leaving the array too short for this
        // track.
        if (ulTrack < pVolumes->GetCount())
            (*pVolumes)[ulTrack] = static_cast<u32>(rTarget);
    }
    // This fades the track at its source, whereas ApplyVolumeEvent fades its output, so the two
    // can act on the same track.
    ForEachSoftwarePlayer([&](CPlayer* pPlayer) {
        pPlayer->FadeTrackSource(rTarget, rDuration, ulCurve, ulTrack, ulChannelId);
    });
}
