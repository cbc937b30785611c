// Which player plays a resource part, the table through which the manager
// makes them, and what every player shares: the location of the sound data
// and the references held on it.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstring>
#include <new>

namespace {

SND_st_PlayerFactories& Factories()
{
    static SND_st_PlayerFactories s_stFactories;
    return s_stFactories;
}

// Clears the caller's pointer as well as answering -1, so a failed creation cannot leave an older
// player's address in it. A null ppPlayer is accepted.
s32 CannotCreate(CPlayer** ppPlayer)
{
    if (ppPlayer)
        *ppPlayer = nullptr;
    return -1;
}

// A multitrack's track count when it has 2 to 16 tracks, else 0.
u32 MultitrackTracks(const SND_st_PlayerRequest* pRequest)
{
    const _tdstBlockResourceMem* pRes = pRequest ? SND_fn_pstGetLoadedResource(pRequest->m_ulResource) : nullptr;
    if (!pRes || pRes->m_ulType != SND_C_ulResourceMultitrack)
        return 0;
    // The count is the low half of the word: 0x00030004 gives 4 tracks. A count of 1 falls outside
    // the range and ends as 0, which the callers take as a refusal.
    const u32 ulTracks = SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackTrackCountOffset) & 0xFFFF;
    return ulTracks >= 2 && ulTracks <= SND_C_ulMttMaxTracks ? ulTracks : 0;
}

void ChangeReference(u32 ulEntry, u32 ulTable, bool bTake)
{
    // Entry 0 stands for no object, so nothing is counted for it.
    if (!ulEntry)
        return;
    if (bTake)
        SND_fn_vTakeEntryReference(ulEntry, ulTable);
    else
        SND_fn_ulGiveBackEntryReference(ulEntry, ulTable);
}

void ChangeLocationReferences(const SND_tdstStreamDesc& stDesc, u32 ulTable, bool bTake)
{
    // Streamed data holds its sound data entry and, when a memory object is named, the memory part
    // too. Other data holds the memory object alone. Taking and releasing share this choice, so
    // the description must not change between the two calls.
    if (stDesc.m_ulStreamed) {
        ChangeReference(stDesc.m_ulSoundData, ulTable, bTake);
        if (stDesc.m_ulMemoryObject)
            ChangeReference(stDesc.m_ulMemoryPartObject, ulTable, bTake);
    } else {
        ChangeReference(stDesc.m_ulMemoryObject, ulTable, bTake);
    }
}

}  // namespace

void SND_fn_vGetResourceLocation(const _tdstBlockResourceMem* pRes, SND_tdstStreamDesc* pDesc)
{
    // Zeroed before the type check, so a null or unsupported resource yields a location without
    // entries, and taking references on it does nothing.
    std::memset(pDesc, 0, sizeof *pDesc);
    if (!pRes || (pRes->m_ulType != SND_C_ulResourceSample && pRes->m_ulType != SND_C_ulResourceMultitrack))
        return;
    const u32 ulOffset = pRes->m_ulType == SND_C_ulResourceSample ? SND_C_ulSampleLocationOffset
                                                                  : SND_C_ulMultitrackLocationOffset;
    // The 20 bytes ahead of the type words are taken off and the rest is turned into a word index:
    // an offset of 28 would give index 2.
    std::memcpy(pDesc, &pRes->m_aulTypeWords[(ulOffset - 20) / 4], sizeof *pDesc);
}

u32 SND_fn_ulTakeLocationReferences(const SND_tdstStreamDesc& stDesc)
{
    // The table in use now is returned to the caller, who must hand it back on release, so that
    // the references are given back to the table they were taken from even if the current one has
    // changed.
    const u32 ulTable = SND_fn_ulCurrentObjectTable();
    ChangeLocationReferences(stDesc, ulTable, true);
    return ulTable;
}

void SND_fn_vReleaseLocationReferences(const SND_tdstStreamDesc& stDesc, u32 ulTable)
{
    ChangeLocationReferences(stDesc, ulTable, false);
}

u32 SND_fn_ulLocationDataEntry(const SND_tdstStreamDesc& stDesc)
{
    return stDesc.m_ulStreamed ? stDesc.m_ulSoundData : stDesc.m_ulMemoryObject;
}

u32 SND_fn_ulResourceDataId(const _tdstBlockResourceMem* pRes)
{
    if (!pRes)
        return 0;
    SND_tdstStreamDesc stOwn;
    SND_fn_vGetResourceLocation(pRes, &stOwn);
    // A resource without a location reaches this call with entry 0.
    return SND_fn_ulGetEntryObjectId(SND_fn_ulLocationDataEntry(stOwn));
}

s32 SND_fn_lCreateSamplePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    return SND_fn_lMakePlayer<CSamplePlayer>(ppPlayer, pRequest, pRequest ? pRequest->m_ulResource : 0);
}

s32 SND_fn_lCreateSilencePlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    return SND_fn_lMakePlayer<CSilencePlayer>(ppPlayer, pRequest, pRequest ? pRequest->m_ulResource : 0);
}

s32 SND_fn_lCreateStreamPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    const _tdstBlockResourceMem* pRes = pRequest ? SND_fn_pstGetLoadedResource(pRequest->m_ulResource) : nullptr;
    // The resource must already be loaded: nothing here waits for it or loads it.
    if (!pRes)
        return CannotCreate(ppPlayer);
    switch (pRes->m_ulType) {
    case SND_C_ulResourceSample:
        return SND_fn_lCreateSamplePlayer(ppPlayer, pRequest);
    case SND_C_ulResourceMultitrack:
        // Tracks with places of their own need the 3D player, which also takes one set of formats
        // from the request.
        return SND_fn_bHasPlacedTracks(pRes) ? SND_fn_lCreateMultitrack3DPlayer(ppPlayer, pRequest)
                                             : SND_fn_lCreateMultitrackPlayer(ppPlayer, pRequest);
    case SND_C_ulResourceSilence:
        return SND_fn_lCreateSilencePlayer(ppPlayer, pRequest);
    default:
        return CannotCreate(ppPlayer);
    }
}

s32 SND_fn_lCreateMultitrackPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    const u32 ulTracks = MultitrackTracks(pRequest);
    // A null request also counts as 0 tracks, so past this test pRequest can be read.
    if (!ulTracks)
        return CannotCreate(ppPlayer);
    return SND_fn_lMakePlayer<CMultitrackPlayer>(ppPlayer, pRequest, pRequest->m_ulResource, ulTracks);
}

s32 SND_fn_lCreateMultitrack3DPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    const u32 ulTracks = MultitrackTracks(pRequest);
    // The request must announce the same number of tracks as the resource holds, since its formats
    // are passed on with the resource's count. Testing ulTracks first keeps a null request from
    // being read.
    if (!ulTracks || pRequest->m_ulTrackCount != ulTracks)
        return CannotCreate(ppPlayer);
    return SND_fn_lMakePlayer<CMultitrack3DPlayer>(ppPlayer, pRequest, pRequest->m_ulResource, ulTracks,
                                                 pRequest->m_pFormats);
}

void SND_fn_vSetPlayerFactories(const SND_st_PlayerFactories* pFactories)
{
    // The table is copied, so the caller's need not outlive the call. Null puts the default table
    // back.
    Factories() = pFactories ? *pFactories : SND_st_PlayerFactories();
}

const SND_st_PlayerFactories& SND_fn_rstGetPlayerFactories()
{
    return Factories();
}

void SND_fn_vDestroyPlayer(CPlayer** ppPlayer)
{
    if (!ppPlayer || !*ppPlayer)
        return;
    // The caller's pointer is cleared before the destructor runs, so a second call through it
    // returns at once.
    CPlayer* pPlayer = *ppPlayer;
    *ppPlayer = nullptr;
    pPlayer->~CPlayer();
    SND_fn_vFree(pPlayer);
}

bool SND_fn_bStartStreaming()
{
    // The parameter plus 2 is scaled by 65536: a value of 65534 gives 1.0. Both stream parameters
    // read 0 before a project sets them, so the settings must be applied first.
    const f32 fBuffering = static_cast<f32>(SND_fn_lGetProjectStreamParam2() + 2) / 65536.0f;
    return SND_fn_bInitStreamAsyncSnd(static_cast<u32>(SND_fn_lGetProjectStreamParam()), fBuffering) != 0;
}

void SND_fn_vStopStreaming()
{
    SND_fn_vDesInitStreamAsyncSnd();
}
