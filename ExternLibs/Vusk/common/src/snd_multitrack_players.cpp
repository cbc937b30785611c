/*
 * Plays a multitrack resource: one source feeds a splitter, and each track is pulled from it
 * through its own tool chain and fade. A shared base opens the source and joins splitter, chains
 * and fades. One player mixes the fades into a single output through a resampler, a gain and an
 * effect host; the other leaves one output per track. Link numbers are kept per track, with -1 for
 * none, so that a reopen or a track restart can undo them before a chain is reconfigured. For a
 * loop, the per-track player restarts the splitter before it attaches the source again, and works
 * out each track's length from what the splitter read in the first lap.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_bytes.h"

#include <cstdio>
#include <new>

namespace {

// Looked up through the handle at each use, so the players store no raw pointer to the resource.
// Init and Convert test the result for null.
const _tdstBlockResourceMem* BlockOf(const SNDObjectHandle& hResource)
{
    return static_cast<const _tdstBlockResourceMem*>(hResource.GetObject());
}

// Without a tool manager the conversion falls back to position format 0.
_tdePositionFormat ManagerPositionFormat()
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    return static_cast<_tdePositionFormat>(pManager ? pManager->GetPositionFormat() : 0);
}

// Angle and pan travel in one argument of the gain calls; the position mode passed beside it tells
// the receiver which of the two it got.
s32 PanOf(const _PrivateSoundParam& stPrivate)
{
    return stPrivate.m_ePositionMode == E_PositionSoundAngle ? stPrivate.m_lSoundAngle : stPrivate.m_ucPan;
}

// Limits a volume to the range from silence to 0. The 64-bit argument lets a caller add two
// volumes first without wrapping: -6 and 2 give -4, while -1 and 3 give 0, so a track's own volume
// cannot lift the sum above full level.
SndReal Clamp(s64 llVolume)
{
    return llVolume < SND_C_rSilenceDb ? SND_C_rSilenceDb : llVolume > 0 ? 0 : static_cast<SndReal>(llVolume);
}

}  // namespace

// ---- what both multitrack players share ----

void SND_fn_vSayMultitrackRefused(u32 ulEditorId, u32 ulError, const char* szCause)
{
    // The key is the multitrack and not the cause, so a voice asked for again and again does not
    // repeat the message.
    if (!SND_fn_bFirstReport(SND_C_ulReportPlayerRefused, ulEditorId))
        return;
    // A long cause is cut to the buffer by snprintf and stays terminated.
    char szText[192];
    std::snprintf(szText, sizeof szText, "The multitrack 0x%08x is not played: %s.", ulEditorId, szCause);
    SND_fn_vDisplayErrorEx(ulError, szText, SND_C_ulErrorLevelError);
}

// Tears down from reader to source: chains and fades first, then the splitter they pull from, then
// the source the splitter reads. A derived player's own stages are already gone by now, since its
// destructor runs first.
CMultitrackPlayerBase::~CMultitrackPlayerBase()
{
    if (m_pTracks) {
        for (u32 i = 0; i < m_ulNbOutputs; ++i) {
            CToolChain::Destroy(&m_pTracks[i].m_pChain);
            SND_fn_vDestroyTool(&m_pTracks[i].m_pFade);
            // The tracks were made by placement new in raw memory, so each destructor is called by
            // hand before the block is freed.
            m_pTracks[i].~Track();
        }
        SND_fn_vFree(m_pTracks);
    }
    SND_fn_vDestroyTool(&m_pSplitter);
    // The source is given back through its own release function rather than SND_fn_vDestroyTool.
    if (m_pSource && m_pSource->m_pfnRelease)
        m_pSource->m_pfnRelease(&m_pSource);
    // Pairs with the references taken in Build, or in the latest Reopen.
    SND_fn_vReleaseLocationReferences(m_stDesc, m_ulLocationTable);
}

// Sets the player up from the first format of the request. A handle that leads to no multitrack is
// refused without a message; a failure in Build is reported with the error and cause held in
// m_stFault.
bool CMultitrackPlayerBase::Init(const SND_st_PlayerRequest* pRequest)
{
    const u32 ulResource = pRequest->m_ulResource;
    const SToolFormat& stFormat = pRequest->m_pFormats[0];
    m_hResource = SNDObjectHandle(ulResource);
    const _tdstBlockResourceMem* pRes = BlockOf(m_hResource);
    if (!pRes || pRes->m_ulType != SND_C_ulResourceMultitrack)
        return false;
    if (!Build(stFormat)) {
        SND_fn_vSayMultitrackRefused(pRes->m_ulEditorId, m_stFault.m_ulError, m_stFault.m_szCause);
        return false;
    }
    return true;
}

// Builds in a fixed order: output format, data location, track array, highest sample rate, then
// the tools. The rate has to be known before BuildTracks, because the mixing player's
// TrackOutputFormat uses it for each chain.
bool CMultitrackPlayerBase::Build(const SToolFormat& stFormat)
{
    const _tdstBlockResourceMem* pRes = BlockOf(m_hResource);
    if (!SetFormat(stFormat))
        return Refuse(30, "the voice's output format is refused");
    m_ulChannelId = SND_fn_ulResourceWord(pRes, SND_C_ulMultitrackChannelIdOffset);
    SND_fn_vGetResourceLocation(pRes, &m_stDesc);
    m_ulLocationTable = SND_fn_ulTakeLocationReferences(m_stDesc);
    m_pTracks = static_cast<Track*>(SND_fn_pAlloc(m_ulNbOutputs * sizeof(Track), alignof(Track)));
    if (!m_pTracks)
        return Refuse(10, "no memory for its tracks");
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track* pTrack = new (&m_pTracks[i]) Track{};
        pTrack->m_ulVolumeChanged = 1;
        // 0 is a valid link number, so "not joined" has to be -1; Reopen and RestartTrack
        // disconnect only links of 0 or more.
        pTrack->m_lChainLink = pTrack->m_lFadeLink = pTrack->m_lMixerLink = -1;
        pTrack->m_stPrivate.m_rPitch = SND_C_rOne;
        pTrack->m_stPrivate.m_ucPan = 64;
        const SND_st_TrackRecord* pRecord = TrackRecord(i);
        if (!pRecord)
            return Refuse(30, "a track has no description");
        // The highest rate becomes the common rate of the mix: tracks of 22050 and 44100 Hz are
        // both brought to 44100 by their chains.
        if (pRecord->m_ulSampleRate > m_ulHighestFrequency)
            m_ulHighestFrequency = pRecord->m_ulSampleRate;
    }
    // BuildTracks comes first because the mix joins the fades it makes; if it fails, the output is
    // not attempted.
    return BuildTracks() && BuildOutput();
}

const SND_st_TrackRecord* CMultitrackPlayerBase::TrackRecord(u32 ulTrack) const
{
    return SND_fn_pstGetTrackRecord(BlockOf(m_hResource), ulTrack);
}

// Runs after a chain is created or reconfigured. Either tool may be absent from a chain, hence the
// two tests.
void CMultitrackPlayerBase::NameTrackChain(Track& rTrack)
{
    const _tdstBlockResourceMem* pRes = BlockOf(m_hResource);
    // A clamped pitch reaches every track's resampler at once; keyed by the
    // multitrack it is said once and names what was played. The decoder's
    // faults are the multitrack's data's, as a sample's are its data's.
    if (rTrack.m_pChain->GetResampler())
        rTrack.m_pChain->GetResampler()->SetMultitrackId(pRes ? pRes->m_ulEditorId : 0);
    if (rTrack.m_pChain->GetDecoder())
        rTrack.m_pChain->GetDecoder()->SetDataId(SND_fn_ulResourceDataId(pRes));
}

// Serves both the first build and Reopen: source, splitter, chains and fades are made only where
// missing, while the links of chains and fades are made anew in each call. Reopen must therefore
// have undone the old links before coming here.
bool CMultitrackPlayerBase::BuildTracks()
{
    const SNDObjectHandle hData(SND_fn_ulLocationDataEntry(m_stDesc));
    if (!m_pSource && SND_fn_lCreateStreamSource(&m_pSource, m_stDesc, hData) != 0) {
        // Leaves nothing for the destructor to release after a failed open.
        m_pSource = nullptr;
        return Refuse(30, "its data's source could not be opened");
    }
    // The splitter takes from 2 to SND_C_ulMttMaxTracks tracks, so any other count is refused
    // here. It is connected to the source only when new; Reopen leaves that link in place.
    if (!m_pSplitter && (SND_fn_lCreateMttSplitter(&m_pSplitter, m_ulNbOutputs) != 0 ||
                         m_pSplitter->Connect(m_pSource) != 0))
        return Refuse(10, "its track splitter could not be made");
    // With an owner set, the splitter names the multitrack in its messages and reports its read
    // faults per multitrack.
    m_pSplitter->SetOwner(BlockOf(m_hResource)->m_ulEditorId);
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track& rTrack = m_pTracks[i];
        const SND_st_TrackRecord* pRecord = TrackRecord(i);
        // Describes the samples once decoded, 16-bit at the record's channels and rate; how the
        // bytes are coded goes to the chain separately as the data format.
        const SToolFormat stSource = {SND_C_ulSamplePcm16, pRecord->m_ulChannelCount, pRecord->m_ulSampleRate};
        if (!rTrack.m_pChain &&
            CToolChain::Create(&rTrack.m_pChain, stSource, TrackOutputFormat(i), pRecord->m_ulDataFormat, hData) != 0)
            return Refuse(30, "a track's format or data format has no tool chain");
        // The splitter finds which track a read is for by comparing the reader's address with the
        // attached ones, so the chain's decoder is what must be attached. A decoder that is not
        // attached would have each read answered with an error. The link must be exactly 0, as a
        // chain has one source.
        if (!SND_fn_bAttachMttTrack(m_pSplitter, rTrack.m_pChain->GetDecoder(), i) ||
            (rTrack.m_lChainLink = rTrack.m_pChain->ConnectSource(m_pSplitter)) != 0)
            return Refuse(30, "a track could not be joined to its splitter");
        rTrack.m_pChain->SetLoopSeams(m_bLoopSeams);
        rTrack.m_pChain->SetExactSteps(m_bExactSteps);
        NameTrackChain(rTrack);
        // The fade takes the format the chain's output reports, not the one that was asked for.
        SToolFormat stOutput;
        rTrack.m_pChain->GetOutput()->GetFormat(&stOutput);
        if (!rTrack.m_pFade && SND_fn_lCreateFadeTool(&rTrack.m_pFade, stOutput) != 0)
            return Refuse(10, "a track's fade could not be made");
        rTrack.m_lFadeLink = rTrack.m_pFade->Connect(rTrack.m_pChain->GetOutput());
        if (rTrack.m_lFadeLink != 0)
            return Refuse(30, "a track's fade could not be joined");
    }
    return true;
}

// The chains stop before the splitter and the splitter before the source, so a reader is not left
// running on an input that answers "paused".
void CMultitrackPlayerBase::PauseInputs()
{
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        if (m_pTracks[i].m_pChain)
            m_pTracks[i].m_pChain->Pause();
        if (m_pTracks[i].m_pFade)
            m_pTracks[i].m_pFade->Pause();
    }
    for (CTool* pTool : std::initializer_list<CTool*>{m_pSplitter, m_pSource})
        if (pTool)
            pTool->Pause();
}

// The reverse of PauseInputs: source and splitter run again before a chain can ask them for bytes.
void CMultitrackPlayerBase::ResumeInputs()
{
    for (CTool* pTool : std::initializer_list<CTool*>{m_pSource, m_pSplitter})
        if (pTool)
            pTool->Resume();
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        if (m_pTracks[i].m_pChain)
            m_pTracks[i].m_pChain->Resume();
        if (m_pTracks[i].m_pFade)
            m_pTracks[i].m_pFade->Resume();
    }
}

// A request naming another channel, or a track without a chain, is ignored by the fade methods
// through this test.
bool CMultitrackPlayerBase::IsTrackInPlay(u32 ulTrack, u32 ulChannelId) const
{
    return ulTrack < m_ulNbOutputs && m_pTracks[ulTrack].m_pChain && ulChannelId == m_ulChannelId;
}

// Fades inside the track's chain. This is the fade that GetFadeState and SetFadeState carry over.
void CMultitrackPlayerBase::FadeTrackSource(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                            u32 ulChannelId)
{
    if (IsTrackInPlay(ulTrack, ulChannelId))
        m_pTracks[ulTrack].m_pChain->StartFade(rDuration, ulCurve, rTarget);
}

// Fades in the separate tool behind the chain, so it can run at the same time as a source fade.
// Its progress is not part of GetFadeState.
void CMultitrackPlayerBase::FadeTrackOutput(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack,
                                            u32 ulChannelId)
{
    if (IsTrackInPlay(ulTrack, ulChannelId) && m_pTracks[ulTrack].m_pFade)
        m_pTracks[ulTrack].m_pFade->StartFade(rDuration, ulCurve, rTarget);
}

// Appends one entry per track in track order, a zeroed one where there is no chain; SetFadeState
// relies on that order, since the entries carry the channel and no track number.
void CMultitrackPlayerBase::GetFadeState(SND_st_FadeStateList* pList)
{
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        SND_st_FadeState stState = {};
        if (m_pTracks[i].m_pChain)
            m_pTracks[i].m_pChain->GetFadeState(&stState);
        SND_fn_bAppendFadeState(pList, stState, m_ulChannelId);
    }
}

// Gives the nth entry of this channel to track n. With entries for channels 7, 9 and 7 and this
// player on 7, track 0 takes entry 0 and the search goes on from 1; track 1 then takes entry 2.
void CMultitrackPlayerBase::SetFadeState(const SND_st_FadeStateList* pList)
{
    u32 ulFrom = 0;
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        const SND_st_PlayerFadeState* pEntry = SND_fn_pstFindFadeState(pList, m_ulChannelId, ulFrom);
        // With fewer entries than tracks, the remaining tracks keep the state they have.
        if (!pEntry)
            return;
        ulFrom = static_cast<u32>(pEntry - &pList->m_aEntries[0]) + 1;
        if (m_pTracks[i].m_pChain)
            m_pTracks[i].m_pChain->SetFadeState(pEntry->m_stState);
    }
}

// The flag is kept so that BuildTracks can hand it to chains made later; the test of m_pTracks
// allows a call before the tracks exist.
void CMultitrackPlayerBase::SetLoopSeams(bool bOn)
{
    m_bLoopSeams = bOn;
    for (u32 i = 0; m_pTracks && i < m_ulNbOutputs; ++i)
        if (m_pTracks[i].m_pChain)
            m_pTracks[i].m_pChain->SetLoopSeams(bOn);
}

// The resampler behind the mix needs the setting too; one made later gets it in BuildOutput.
void CMultitrackPlayer::SetLoopSeams(bool bOn)
{
    CMultitrackPlayerBase::SetLoopSeams(bOn);
    if (m_pResampler)
        m_pResampler->SetLoopSeams(bOn);
}

// Opens another place in the data on the existing source, which was made for either streamed or
// resident data, so a description of the other kind answers 0. m_stDesc keeps the old location.
s32 CMultitrackPlayerBase::Reposition(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle&)
{
    return m_pSource && stDesc.m_ulStreamed == m_stDesc.m_ulStreamed && m_pSource->Open(stDesc) ? 1 : 0;
}

// Converts caller parameters into the private form for one track and keeps a streamed resource's
// pitch at 1.0 or below: 1.5 becomes 1.0, 0.8 passes unchanged.
void CMultitrackPlayerBase::Convert(const _SoundParam* pParams, u32 ulTrack, _PrivateSoundParam* pPrivate)
{
    SND_fn_vBestConvertionForSndParToPrivSndPar(pParams, pPrivate, ManagerPositionFormat(), BlockOf(m_hResource),
                                                ulTrack);
    if (m_stDesc.m_ulStreamed && pPrivate->m_rPitch > SND_C_rOne) {
        pPrivate->m_rPitch = SND_C_rOne;
        // Every update and every placed track brings the pitch: said once
        // for the multitrack.
        const u32 ulId = BlockOf(m_hResource) ? BlockOf(m_hResource)->m_ulEditorId : 0;
        if (SND_fn_bFirstReport(SND_C_ulReportStreamPitch, ulId)) {
            char szText[160];
            std::snprintf(szText, sizeof szText,
                          "Pitch factor cannot be more than 1.0 for stream resource 0x%x.\nPitch ratio will be clamp "
                          "to 1.0)",
                          ulId);
            SND_fn_vDisplayErrorEx(29, szText, SND_C_ulErrorLevelError);
        }
    }
}

// ---- the tracks mixed to one output ----

CMultitrackPlayer::~CMultitrackPlayer()
{
    // Destroyed from the output end back to the mixer. The fades the mixer reads belong to the
    // base and go afterwards.
    SND_fn_vDestroyTool(&m_pEffectHost);
    SND_fn_vDestroyTool(&m_pGain);
    SND_fn_vDestroyTool(&m_pResampler);
    SND_fn_vDestroyTool(&m_pMixer);
}

// Gives each chain the same sample type, channel count and rate, so the mixer's inputs match; the
// change to the voice's own rate is made once, behind the mix.
SToolFormat CMultitrackPlayer::TrackOutputFormat(u32) const
{
    return {SND_C_ulSamplePcm16, m_stFormat.m_ulChannels, m_ulHighestFrequency};
}

// Joins fades, mixer, resampler, gain and effect host in that order, then applies levels, volumes
// and effects. Existing tools are reused, so Reopen can call it again.
bool CMultitrackPlayer::BuildOutput()
{
    const SToolFormat stMixed = {m_stFormat.m_ulSampleType, m_stFormat.m_ulChannels, m_ulHighestFrequency};
    // A kept mixer must take the new format, as another resource may have another highest rate.
    if (m_pMixer ? !m_pMixer->SetFormat(stMixed) : SND_fn_lCreateMixerTool(&m_pMixer, stMixed) != 0)
        return Refuse(30, "its tracks' mix could not be made");
    // Each track gets its own mixer input, so unlike the chain and fade links this one may be
    // above 0; it is stored for Disconnect in Reopen.
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        if ((m_pTracks[i].m_lMixerLink = m_pMixer->Connect(m_pTracks[i].m_pFade)) < 0)
            return Refuse(30, "a track could not be joined to the mix");
    // Evaluated left to right: each tool is made if missing, then joined to the one before it, and
    // the first failure skips the rest.
    if ((!m_pResampler && SND_fn_lCreateResamplerTool(&m_pResampler, m_stFormat) != 0) ||
        m_pResampler->Connect(m_pMixer) < 0 || (!m_pGain && SND_fn_lCreateGainTool(&m_pGain, m_stFormat) != 0) ||
        m_pGain->Connect(m_pResampler) < 0 ||
        (!m_pEffectHost && SND_fn_lCreateEffectHostTool(&m_pEffectHost, m_stFormat) != 0) ||
        m_pEffectHost->Connect(m_pGain) < 0)
        return Refuse(10, "the stages after its mix could not be made");
    m_pResampler->SetLoopSeams(m_bLoopSeams);
    m_pResampler->SetMultitrackId(BlockOf(m_hResource) ? BlockOf(m_hResource)->m_ulEditorId : 0);
    // The levels the multitrack channel holds for its tracks apply from the
    // first pull.
    const sndCUIntArray* pVolumes = SND_fn_pGetMTTChannelVolume(m_ulChannelId, BlockOf(m_hResource)->m_ulEditorId);
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track& rTrack = m_pTracks[i];
        // Set by Build and Reopen, so the channel's levels are applied once per resource. A track
        // beyond the array's count gets level 0.
        if (rTrack.m_ulVolumeChanged) {
            const SndReal rLevel =
                pVolumes && i < pVolumes->GetCount() ? static_cast<SndReal>((*pVolumes)[i]) : 0;
            rTrack.m_pChain->SetLevel(rLevel);
            // The level already sits in the chain; 0 here keeps it from being applied a second
            // time.
            rTrack.m_pFade->SetLevel(0);
        }
        // Only the record's own volume is applied per track. Pitch stays at 1.0 and pan at the
        // centre, because SetSoundParam applies both to the finished mix.
        rTrack.m_pChain->SetVolumePan(SND_C_rOne, TrackRecord(i)->m_rVolume, SND_C_ulPanStereo, 64);
        rTrack.m_ulVolumeChanged = 0;
    }
    // The stored effects are applied here, which covers those set before the host existed and
    // those of a host just reset by Reopen.
    m_pEffectHost->ApplyEffectParams(&m_stEffects);
    return true;
}

// Moves the player to another resource, or to the same one again, keeping what tools it can.
// Returns 1 when rebuilt. A 0 from the first check comes before anything is changed; a later 0
// comes after the links are undone, so the old sound cannot go on.
s32 CMultitrackPlayer::Reopen(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hGiven)
{
    // Without a resource the part is the one playing's (a loop's next lap).
    const SNDObjectHandle hResource = hGiven.IsEmpty() ? m_hResource : hGiven;
    const auto* pNew = static_cast<const _tdstBlockResourceMem*>(hResource.GetObject());
    // The track count is the low 16 bits of its word; another kind of resource counts as 0 and
    // fails the range check below.
    const u32 ulTracks = pNew && pNew->m_ulType == SND_C_ulResourceMultitrack
                             ? SND_fn_ulResourceWord(pNew, SND_C_ulMultitrackTrackCountOffset) & 0xFFFF
                             : 0;
    if (ulTracks < 2 || ulTracks > SND_C_ulMttMaxTracks || !m_pSource || !m_pSplitter)
        return 0;
    // Every link goes; the stages start again for the new resource.
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        Track& rTrack = m_pTracks[i];
        if (rTrack.m_pChain && rTrack.m_lChainLink >= 0)
            rTrack.m_pChain->DisconnectSource(rTrack.m_lChainLink);
        if (rTrack.m_pFade && rTrack.m_lFadeLink >= 0)
            rTrack.m_pFade->Disconnect(rTrack.m_lFadeLink);
        if (m_pMixer && rTrack.m_lMixerLink >= 0)
            m_pMixer->Disconnect(rTrack.m_lMixerLink);
        rTrack.m_lChainLink = rTrack.m_lFadeLink = rTrack.m_lMixerLink = -1;
    }
    // These stages have a single input each, joined as link 0.
    for (CTool* pTool : std::initializer_list<CTool*>{m_pResampler, m_pGain, m_pEffectHost})
        if (pTool)
            pTool->Disconnect(0);
    for (CTool* pTool : std::initializer_list<CTool*>{m_pSplitter, m_pMixer, m_pResampler, m_pGain, m_pEffectHost})
        if (pTool)
            pTool->Reset();
    const SNDObjectHandle hData(SND_fn_ulLocationDataEntry(stDesc));
    // Setting the count also empties the splitter's reader slots and forgets the header and chunks
    // read so far, so the decoders must be attached again, which BuildTracks does.
    if (!m_pSource->Attach(stDesc, hData) || !SND_fn_bSetMttTrackCount(m_pSplitter, ulTracks))
        return 0;
    m_hResource = hResource;
    // Must run while m_stDesc and the table still describe the old location, before the next lines
    // replace them.
    SND_fn_vReleaseLocationReferences(m_stDesc, m_ulLocationTable);
    m_stDesc = stDesc;
    m_ulLocationTable = SND_fn_ulTakeLocationReferences(m_stDesc);
    m_ulChannelId = SND_fn_ulResourceWord(pNew, SND_C_ulMultitrackChannelIdOffset);

    // The per-track arrays take the new count: kept tracks keep their chain
    // and fade tool, new ones start without.
    auto* pTracks = static_cast<Track*>(SND_fn_pAlloc(ulTracks * sizeof(Track), alignof(Track)));
    if (!pTracks)
        return 0;
    // Going from 4 tracks to 2, tracks 0 and 1 move over and the old 2 and 3 are destroyed below;
    // going from 2 to 4, tracks 2 and 3 start empty and BuildTracks makes their tools.
    for (u32 i = 0; i < ulTracks; ++i) {
        Track* pTrack = new (&pTracks[i]) Track{};
        if (i < m_ulNbOutputs) {
            *pTrack = m_pTracks[i];
            // Ownership passes to the new array; without clearing the old pointers, the loop below
            // would destroy the tools just kept.
            m_pTracks[i].m_pChain = nullptr;
            m_pTracks[i].m_pFade = nullptr;
        } else {
            pTrack->m_lChainLink = pTrack->m_lFadeLink = pTrack->m_lMixerLink = -1;
            pTrack->m_stPrivate.m_rPitch = SND_C_rOne;
            pTrack->m_stPrivate.m_ucPan = 64;
        }
        // Kept tracks are marked as well, so that BuildOutput reads the levels of the new channel.
        pTrack->m_ulVolumeChanged = 1;
    }
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        CToolChain::Destroy(&m_pTracks[i].m_pChain);
        SND_fn_vDestroyTool(&m_pTracks[i].m_pFade);
        m_pTracks[i].~Track();
    }
    SND_fn_vFree(m_pTracks);
    m_pTracks = pTracks;
    m_ulNbOutputs = ulTracks;
    // Starts from 0 again, or a higher rate of the previous resource would stay in force.
    m_ulHighestFrequency = 0;
    for (u32 i = 0; i < ulTracks; ++i) {
        const SND_st_TrackRecord* pRecord = TrackRecord(i);
        if (!pRecord)
            return 0;
        if (pRecord->m_ulSampleRate > m_ulHighestFrequency)
            m_ulHighestFrequency = pRecord->m_ulSampleRate;
    }
    for (u32 i = 0; i < ulTracks; ++i) {
        Track& rTrack = m_pTracks[i];
        // A new track has no chain yet; BuildTracks creates it with the right formats.
        if (!rTrack.m_pChain)
            continue;
        const SND_st_TrackRecord* pRecord = TrackRecord(i);
        const SToolFormat stSource = {SND_C_ulSamplePcm16, pRecord->m_ulChannelCount, pRecord->m_ulSampleRate};
        // Reconfigured first, then its inner stages are linked, so that BuildTracks finds a usable
        // decoder and output to join.
        if (!rTrack.m_pChain->Reconfigure(stSource, TrackOutputFormat(i), pRecord->m_ulDataFormat, hData) ||
            !SND_fn_lLinkToolChain(rTrack.m_pChain))
            return 0;
        if (rTrack.m_pFade)
            rTrack.m_pFade->Reset();
    }
    return BuildTracks() && BuildOutput() ? 1 : 0;
}

// Stops the shared stages behind the mix first, then the tracks, splitter and source that feed
// them.
void CMultitrackPlayer::Pause()
{
    for (CTool* pTool : std::initializer_list<CTool*>{m_pGain, m_pEffectHost, m_pResampler, m_pMixer})
        if (pTool)
            pTool->Pause();
    PauseInputs();
}

// Runs the inputs first, then the stages from the mixer outwards.
void CMultitrackPlayer::Resume()
{
    ResumeInputs();
    for (CTool* pTool : std::initializer_list<CTool*>{m_pMixer, m_pResampler, m_pGain, m_pEffectHost})
        if (pTool)
            pTool->Resume();
}

// The tracks share one output, so track 0 gives the time for the whole mix; -1 means it has no
// chain.
f32 CMultitrackPlayer::GetTime()
{
    return m_pTracks[0].m_pChain ? m_pTracks[0].m_pChain->GetTime() : -1.0f;
}

// Reports the average of the tracks' gains times the gain tool's. Tracks at 1.0 and 0.5 average
// 0.75, and a tool gain of 0.5 makes that 0.375. The sums are 64-bit so that adding many tracks
// does not overflow.
void CMultitrackPlayer::GetGains(SndReal* prLeft, SndReal* prRight, u32)
{
    s64 llLeft = 0, llRight = 0;
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        // One track without a chain makes the answer 0 on both sides.
        if (!m_pTracks[i].m_pChain) {
            *prLeft = *prRight = 0;
            return;
        }
        SndReal rLeft, rRight;
        m_pTracks[i].m_pChain->GetGains(&rLeft, &rRight);
        llLeft += rLeft;
        llRight += rRight;
    }
    SndReal rToolLeft = SND_C_rOne, rToolRight = SND_C_rOne;
    if (m_pGain)
        m_pGain->GetEffectiveGains(&rToolLeft, &rToolRight);
    *prLeft = SND_fn_rMulRealRealSnd(static_cast<SndReal>(llLeft / m_ulNbOutputs), rToolLeft);
    *prRight = SND_fn_rMulRealRealSnd(static_cast<SndReal>(llRight / m_ulNbOutputs), rToolRight);
}

// The track index is ignored: the parameters are converted as for track 0, then pitch goes to the
// resampler and volume and pan to the gain behind the mix.
void CMultitrackPlayer::SetSoundParam(const _SoundParam* pParams, u32)
{
    if (!pParams)
        return;
    Convert(pParams, 0, &m_stPrivate);
    if (m_pResampler)
        m_pResampler->SetPitch(m_stPrivate.m_rPitch);
    // Without its data the pan is the centre's.
    const s32 lPan = m_stPrivate.m_ePositionMode == E_PositionStereoPan &&
                             SND_fn_lGetResVoiceState(BlockOf(m_hResource)) != 1
                         ? 64
                         : PanOf(m_stPrivate);
    SndReal rLeft, rRight;
    SND_fn_vComputeGains(m_stFormat.m_ulChannels, m_stPrivate.m_rVolume, m_stPrivate.m_ePositionMode, lPan,
                         &m_lDolbyAngle, &rLeft, &rRight);
    if (m_pGain)
        m_pGain->SetGains(rLeft, rRight);
}

void CMultitrackPlayer::SetEffectParams(const SND_st_EffectChainDescription* pChain, u32)
{
    if (!pChain)
        return;
    // Copied so that BuildOutput can apply it again after the host is made or reset.
    m_stEffects = *pChain;
    if (m_pEffectHost)
        m_pEffectHost->ApplyEffectParams(&m_stEffects);
}

void CMultitrackPlayer::SetOcclusion(const SND_st_OcclusionInput* pOcclusion)
{
    if (m_pEffectHost && pOcclusion)
        m_pEffectHost->UpdateOcclusion(pOcclusion);
}

// ---- one output per track ----

CMultitrack3DPlayer::CMultitrack3DPlayer(u32 ulTracks, const SToolFormat* pFormats) : CMultitrackPlayerBase(ulTracks)
{
    // Each track is resampled on its own: only exact steps keep tracks of
    // other rates on one time line through any pitches.
    m_bExactSteps = true;
    // pFormats must hold one entry per track; the second limit keeps the copy inside m_astFormats.
    for (u32 i = 0; i < ulTracks && i < SND_C_ulMttMaxTracks; ++i)
        m_astFormats[i] = pFormats[i];
}

CMultitrack3DPlayer::~CMultitrack3DPlayer() = default;

// Each chain delivers its output's own format directly, as no mix or later resampler follows.
SToolFormat CMultitrack3DPlayer::TrackOutputFormat(u32 ulTrack) const
{
    return m_astFormats[ulTrack];
}

void CMultitrack3DPlayer::Pause()
{
    PauseInputs();
}

void CMultitrack3DPlayer::Resume()
{
    ResumeInputs();
}

// Finds the smallest time, leaving out entries of -2. Times of -2, 3.5 and 1.25 give 1.25; -2
// alone gives -2. An entry of -1 is not left out, so it wins over any real time.
f32 SND_fn_fLeastTrackTime(const f32* pfTimes, u32 ulCount)
{
    bool bAny = false;
    f32 fLeast = 0.0f;
    for (u32 i = 0; i < ulCount; ++i) {
        if (pfTimes[i] == -2.0f)
            continue;
        if (!bAny || pfTimes[i] < fLeast)
            fLeast = pfTimes[i];
        bAny = true;
    }
    return bAny ? fLeast : -2.0f;
}

// -1 stands for a missing chain and therefore becomes the answer for the whole player.
f32 CMultitrack3DPlayer::GetTime()
{
    if (!m_pTracks)
        return -1.0f;
    f32 afTimes[SND_C_ulMttMaxTracks];
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        afTimes[i] = m_pTracks[i].m_pChain ? m_pTracks[i].m_pChain->GetTime() : -1.0f;
    return SND_fn_fLeastTrackTime(afTimes, m_ulNbOutputs);
}

// Both gains stay at 1.0 when the track has no chain.
void CMultitrack3DPlayer::GetGains(SndReal* prLeft, SndReal* prRight, u32 ulTrack)
{
    *prLeft = *prRight = SND_C_rOne;
    if (CToolChain* pChain = GetTrackChain(ulTrack))
        pChain->GetGains(prLeft, prRight);
}

// Applies volume, pitch and pan to one track and also passes on its stored effects and occlusion.
void CMultitrack3DPlayer::SetSoundParam(const _SoundParam* pParams, u32 ulTrack)
{
    if (!pParams || ulTrack >= m_ulNbOutputs)
        return;
    Track& rTrack = m_pTracks[ulTrack];
    Convert(pParams, ulTrack, &rTrack.m_stPrivate);
    const SND_st_TrackRecord* pRecord = TrackRecord(ulTrack);
    // Keeps the converted volume by itself, before the record's is added.
    rTrack.m_rVolumeOffset = rTrack.m_stPrivate.m_rVolume;
    const SndReal rVolume =
        Clamp(static_cast<s64>(rTrack.m_stPrivate.m_rVolume) + (pRecord ? pRecord->m_rVolume : 0));
    // The converted values are already stored in the track at this point, even when there is no
    // chain to take them.
    if (!rTrack.m_pChain)
        return;
    rTrack.m_pChain->SetVolumePan(rTrack.m_stPrivate.m_rPitch, rVolume, rTrack.m_stPrivate.m_ePositionMode,
                                  PanOf(rTrack.m_stPrivate));
    rTrack.m_pChain->SetEffectParams(&rTrack.m_stEffects);
    rTrack.m_pChain->SetOcclusion(&rTrack.m_stPrivate.m_stOcclusion);
}

// Only stores the effects; they reach the chain with the next SetSoundParam for this track.
void CMultitrack3DPlayer::SetEffectParams(const SND_st_EffectChainDescription* pChain, u32 ulTrack)
{
    if (pChain && ulTrack < m_ulNbOutputs)
        m_pTracks[ulTrack].m_stEffects = *pChain;
}

// Opens the source at this resource's own location for the next lap; the splitter is not touched
// until RestartSource.
s32 CMultitrack3DPlayer::PrepareLoop()
{
    return m_pSource && m_pSource->Open(m_stDesc) ? 1 : 0;
}

// Lets the splitter begin a new lap while its queues keep the bytes that slower tracks have not
// read yet.
s32 CMultitrack3DPlayer::RestartSource()
{
    if (!m_pSource || !m_pSplitter)
        return 0;
    // Comes before the source is attached: the splitter refuses when an earlier lap's start could
    // not be read, and the source is then left as it is.
    if (!SND_fn_bRestartMtt(m_pSplitter))
        return 0;
    return m_pSource->Attach(m_stDesc, SNDObjectHandle(SND_fn_ulLocationDataEntry(m_stDesc))) ? 1 : 0;
}

// Works out how many frames a track plays in one lap from its byte count, its first bytes and its
// record. NotYet means the splitter has not reached the end of a lap, so asking later may help;
// Unknown means the data and record give no usable count.
CMultitrack3DPlayer::LapLength CMultitrack3DPlayer::TrackLapFrames(u32 ulTrack, u64* pullFrames,
                                                                   u32* pulRate) const
{
    const SND_st_TrackRecord* pRecord = TrackRecord(ulTrack);
    const u64 ullBytes = SND_fn_ullMttLapBytes(m_pSplitter, ulTrack);
    if (!pRecord || !pRecord->m_ulSampleRate)
        return LapLength::Unknown;
    if (ullBytes == ~0ull)
        return LapLength::NotYet;
    // A record with 0 channels is counted as mono, which avoids a division by zero below.
    const u64 ullChannels = pRecord->m_ulChannelCount ? pRecord->m_ulChannelCount : 1;
    const u8* pucHead = nullptr;
    const u32 ulHead = SND_fn_ulMttTrackHead(m_pSplitter, ulTrack, &pucHead);
    *pulRate = pRecord->m_ulSampleRate;
    // A count a header or record gives is believed only as far as the lap's
    // bytes could decode: a 4-bit code a sample for ADPCM, and for Ogg a
    // packet of at least a byte bringing at most 4,096 frames. Past that the
    // length is not known, rather than the other tracks kept silent for it.
    const u64 ullMostFrames = pRecord->m_ulDataFormat == SND_C_ulFormatAdpcm     ? ullBytes * 2 / ullChannels
                              : pRecord->m_ulDataFormat == SND_C_ulFormatOggVorbis ? ullBytes * 4096
                                                                                 : ~0ull;
    // What the data does not tell, the record's count may.
    const auto fromRecord = [pRecord, pullFrames, ullMostFrames] {
        // A count of 0 in the record means that it tells nothing.
        if (!pRecord->m_ulSampleCount || pRecord->m_ulSampleCount > ullMostFrames)
            return LapLength::Unknown;
        *pullFrames = pRecord->m_ulSampleCount;
        return LapLength::Known;
    };
    switch (pRecord->m_ulDataFormat) {
    // Two bytes a sample: 4000 bytes in stereo are 1000 frames.
    case SND_C_ulFormatPcm:
        *pullFrames = ullBytes / (2 * ullChannels);
        return LapLength::Known;
    case SND_C_ulFormatIma: {
        // A header, ten frames as they are, then a code of 4 bits a sample;
        // a mono track of an odd count of coded samples has its last one in
        // the header (flag at byte 24).
        constexpr u64 kHeader = 28;
        constexpr u64 kPlainFrames = 10;
        const u64 ullData = ullBytes > kHeader ? ullBytes - kHeader : 0;
        // For 1068 stereo bytes, 1040 follow the header: 10 plain frames take 40, and the other
        // 1000 bytes hold 2000 codes, or 1000 frames, 1010 in all. Data too short for ten plain
        // frames gives as many as fit.
        const u64 ullPlain = ullData / (2 * ullChannels) < kPlainFrames ? ullData / (2 * ullChannels) : kPlainFrames;
        *pullFrames = ullPlain + (ullData - ullPlain * 2 * ullChannels) * 2 / ullChannels;
        if (ulHead >= kHeader && pucHead[24] == 1)
            ++*pullFrames;
        return LapLength::Known;
    }
    case SND_C_ulFormatAdpcm: {
        // After an 8-byte preamble, words of version 8, the length, the
        // blocks, the last block's codes, the codes of every other block and
        // (word 11) the channels. Each block decodes to its codes over the
        // channels, which is what a lap plays whatever the length word says.
        constexpr u32 kPreamble = 8;
        // Twelve words of 4 bytes after the preamble, 56 bytes in all; with fewer kept, word 11
        // could not be read.
        constexpr u32 kHeaderEnd = kPreamble + 48;
        if (ulHead < kHeaderEnd)
            return fromRecord();
        const auto word = [pucHead](u32 i) { return Trov::ReadU32Le(pucHead + kPreamble + 4 * i); };
        const u64 ullBlocks = word(2);
        const u64 ullLast = word(3);
        const u64 ullPerBlock = word(4);
        const u64 ullAdpcmChannels = word(11);
        // Another version, a channel count of 0 to divide by, or a last block larger than the
        // others makes the header unusable, so the record's count is tried.
        if (word(0) != 8 || ullAdpcmChannels == 0 || ullLast > ullPerBlock)
            return fromRecord();
        // 5 blocks of 2048 codes with 1000 in the last and 2 channels give 4 * 1024 + 500 = 4596
        // frames. Without the test for 0 blocks, the unsigned subtraction would wrap. The factors
        // come from 32-bit words, so the product fits in 64 bits.
        const u64 ullFrames =
            ullBlocks ? (ullBlocks - 1) * (ullPerBlock / ullAdpcmChannels) + ullLast / ullAdpcmChannels : 0;
        if (ullFrames > ullMostFrames)
            return fromRecord();
        *pullFrames = ullFrames;
        return LapLength::Known;
    }
    case SND_C_ulFormatOggVorbis: {
        // The last page's granule position is the stream's last frame.
        u64 ullGranule = 0;
        // No granule is given when the page walk broke off or the last page was cut short.
        if (!SND_fn_bMttTrackLastGranule(m_pSplitter, ulTrack, &ullGranule) || ullGranule > ullMostFrames)
            return fromRecord();
        *pullFrames = ullGranule;
        return LapLength::Known;
    }
    default:
        // No byte limit is known for other formats, so any count but 0 is taken from the record.
        return fromRecord();
    }
}

// Stops at the first track that cannot prepare its silence; tracks before it stay prepared.
bool CMultitrack3DPlayer::PrepareTrackSilences()
{
    for (u32 i = 0; i < m_ulNbOutputs; ++i)
        if (!m_pTracks[i].m_pChain || !m_pTracks[i].m_pChain->PrepareSilence())
            return false;
    return true;
}

// Has one track play ulFrames of silence from its chain. The fade is reset only after the chain
// accepts, so a refusal leaves the fade as it was.
s32 CMultitrack3DPlayer::HoldTrackSilence(u32 ulTrack, u32 ulFrames)
{
    if (ulTrack >= m_ulNbOutputs || !m_pTracks[ulTrack].m_pChain || !m_pTracks[ulTrack].m_pFade)
        return 0;
    Track& rTrack = m_pTracks[ulTrack];
    if (!rTrack.m_pChain->HoldSilence(ulFrames))
        return 0;
    rTrack.m_pFade->Reset();
    return 1;
}

// Answers 0 for a track that does not exist or has no chain.
u64 CMultitrack3DPlayer::TrackSourceFrames(u32 ulTrack) const
{
    return ulTrack < m_ulNbOutputs && m_pTracks[ulTrack].m_pChain ? m_pTracks[ulTrack].m_pChain->GetSourceFrames()
                                                                  : 0;
}

// Starts one track again while the others play on. It undoes the track's two links, reconfigures
// its chain, attaches the decoder to the splitter and joins chain and fade once more; the shared
// splitter and source are not restarted here.
s32 CMultitrack3DPlayer::RestartTrack(u32 ulTrack)
{
    const SND_st_TrackRecord* pRecord = TrackRecord(ulTrack);
    if (ulTrack >= m_ulNbOutputs || !pRecord || !m_pSplitter)
        return 0;
    Track& rTrack = m_pTracks[ulTrack];
    if (!rTrack.m_pChain || !rTrack.m_pFade)
        return 0;
    if (rTrack.m_lChainLink >= 0)
        rTrack.m_pChain->DisconnectSource(rTrack.m_lChainLink);
    if (rTrack.m_lFadeLink >= 0)
        rTrack.m_pFade->Disconnect(rTrack.m_lFadeLink);
    // Cleared at once, so that after a failure below no later call disconnects a link that is
    // already gone.
    rTrack.m_lChainLink = rTrack.m_lFadeLink = -1;
    rTrack.m_pFade->Reset();
    const SToolFormat stSource = {SND_C_ulSamplePcm16, pRecord->m_ulChannelCount, pRecord->m_ulSampleRate};
    const SNDObjectHandle hData(SND_fn_ulLocationDataEntry(m_stDesc));
    // The splitter still holds this track's reader from before: attaching the same decoder again
    // succeeds, while a different one would be refused because the slot is taken.
    if (!rTrack.m_pChain->Reconfigure(stSource, TrackOutputFormat(ulTrack), pRecord->m_ulDataFormat, hData) ||
        !SND_fn_lLinkToolChain(rTrack.m_pChain) ||
        !SND_fn_bAttachMttTrack(m_pSplitter, rTrack.m_pChain->GetDecoder(), ulTrack))
        return 0;
    NameTrackChain(rTrack);
    rTrack.m_lChainLink = rTrack.m_pChain->ConnectSource(m_pSplitter);
    // The fade is joined only to a chain that has its source; otherwise its link stays -1 and the
    // restart answers 0.
    rTrack.m_lFadeLink = rTrack.m_lChainLink == 0 ? rTrack.m_pFade->Connect(rTrack.m_pChain->GetOutput()) : -1;
    return rTrack.m_lChainLink == 0 && rTrack.m_lFadeLink == 0 ? 1 : 0;
}
