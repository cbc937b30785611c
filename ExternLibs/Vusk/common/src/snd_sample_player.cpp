/*
 * Plays one sample resource by joining a stream source, which supplies the data, to a tool chain,
 * which turns it into the output format. Init records the resource, its location and the format,
 * and Build then creates or reuses the source and chain and connects them. Most other calls pass
 * straight to the chain and do nothing, or give a default, while there is none. To move to other
 * data, Reposition prepares a source and Reopen then detaches the old data, attaches the new and
 * runs Build again.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_decoders.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstdio>

namespace {

const _tdstBlockResourceMem* BlockOf(const SNDObjectHandle& hResource)
{
    return static_cast<const _tdstBlockResourceMem*>(hResource.GetObject());
}

// Sources are freed through their own release function, which gets the address of the pointer. The
// pointer is cleared in every case, so a second call does nothing.
void ReleaseSource(CStreamSource** ppSource)
{
    if (*ppSource && (*ppSource)->m_pfnRelease)
        (*ppSource)->m_pfnRelease(ppSource);
    *ppSource = nullptr;
}

}  // namespace

CSamplePlayer::~CSamplePlayer()
{
    // The chain goes first because it is connected to the source. The location references go last,
    // with the same description and table they were taken with.
    CToolChain::Destroy(&m_pChain);
    ReleaseSources();
    SND_fn_vReleaseLocationReferences(m_stDesc, m_ulLocationTable);
}

void CSamplePlayer::ReleaseSources()
{
    ReleaseSource(&m_pSource);
    ReleaseSource(&m_pNextSource);
    m_lLink = -1;
}

// Only the first format of the request is read. If Build fails, the location references stay held
// until the destructor gives them back.
bool CSamplePlayer::Init(const SND_st_PlayerRequest* pRequest)
{
    const u32 ulResource = pRequest->m_ulResource;
    const SToolFormat& stFormat = pRequest->m_pFormats[0];
    m_hResource = SNDObjectHandle(ulResource);
    const _tdstBlockResourceMem* pRes = BlockOf(m_hResource);
    if (!pRes || !SetFormat(stFormat))
        return false;
    SND_fn_vGetResourceLocation(pRes, &m_stDesc);
    m_ulLocationTable = SND_fn_ulTakeLocationReferences(m_stDesc);
    return Build();
}

// Runs for both the first start and a reopen, so an existing source or chain is kept and adapted
// rather than created again.
bool CSamplePlayer::Build()
{
    const _tdstBlockResourceMem* pRes = BlockOf(m_hResource);
    if (!pRes)
        return false;
    const s32 lState = SND_fn_lGetResVoiceState(pRes);
    if (lState != 1 && lState != 2) {
        // Said with the sample and the count it has, not the 0 a chain of no
        // channels would be built with.
        char szText[112];
        std::snprintf(szText, sizeof szText, "The sample 0x%08x has %u channel(s), which no voice can play: one or two can.",
                      pRes->m_ulEditorId, static_cast<u32>(SND_fn_lToolGetChannelCount(pRes)));
        SND_fn_vDisplayError(24, szText);
        CToolChain::Destroy(&m_pChain);
        ReleaseSources();
        return false;
    }
    const SNDObjectHandle hData(SND_fn_ulLocationDataEntry(m_stDesc));
    if (!m_pSource && SND_fn_lCreateStreamSource(&m_pSource, m_stDesc, hData) != 0) {
        // A null pointer is how the rest of the class knows there is no source, so nothing may be
        // left in it after a failure.
        m_pSource = nullptr;
        return false;
    }
    m_pSource->SetDataId(SND_fn_ulResourceDataId(pRes));
    // The voice state, 1 or 2 by this point, doubles as the channel count: a state of 2 gives a
    // two-channel source format.
    const SToolFormat stSource = {SND_C_ulSamplePcm16, static_cast<u32>(lState),
                                  SND_fn_ulResourceWord(pRes, SND_C_ulSampleFrequencyOffset)};
    // Data in memory that matches the decoded copy is already PCM and must not be decoded again.
    // Streamed data, or a player with no decoded copy (0), keeps the format written in the
    // resource.
    const u32 ulDataFormat = m_ulDecodedData && m_stDesc.m_ulMemoryObject == m_ulDecodedData && !m_stDesc.m_ulStreamed
                                 ? SND_C_ulFormatPcm
                                 : SND_fn_ulResourceWord(pRes, SND_C_ulSampleDataFormatOffset);
    // The success values differ: Reconfigure and the link call succeed with nonzero, Create with
    // 0.
    const bool bChain = m_pChain ? m_pChain->Reconfigure(stSource, m_stFormat, ulDataFormat, hData) != 0 &&
                                       SND_fn_lLinkToolChain(m_pChain) != 0
                                 : CToolChain::Create(&m_pChain, stSource, m_stFormat, ulDataFormat, hData) == 0;
    // A lap may read a copy of the resource's bytes: its faults are the
    // resource's data's, as the pitch every voice of it is given is.
    if (bChain && m_pChain->GetDecoder())
        m_pChain->GetDecoder()->SetDataId(SND_fn_ulResourceDataId(pRes));
    if (bChain && m_pChain->GetResampler())
        m_pChain->GetResampler()->SetDataId(SND_fn_ulResourceDataId(pRes));
    // A link of 0 means connected. A failed chain is given -1, so both kinds of failure share the
    // cleanup below.
    m_lLink = bChain ? m_pChain->ConnectSource(m_pSource) : -1;
    if (m_lLink != 0) {
        CToolChain::Destroy(&m_pChain);
        ReleaseSources();
        return false;
    }
    // The setting is kept in the player because a chain created here has not been told of it yet.
    m_pChain->SetLoopSeams(m_bLoopSeams);
    return true;
}

void CSamplePlayer::SetLoopSeams(bool bOn)
{
    m_bLoopSeams = bOn;
    if (m_pChain)
        m_pChain->SetLoopSeams(bOn);
}

void CSamplePlayer::Pause()
{
    if (m_pSource)
        m_pSource->Pause();
    if (m_pChain)
        m_pChain->Pause();
}

void CSamplePlayer::Resume()
{
    if (m_pSource)
        m_pSource->Resume();
    if (m_pChain)
        m_pChain->Resume();
}

void CSamplePlayer::SeekTime(SndReal rTime)
{
    if (m_pChain)
        m_pChain->SeekTime(rTime);
}

void CSamplePlayer::Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd, void*)
{
    if (m_pChain)
        m_pChain->StartFade(rDuration, ulCurve, rTarget);
}

void CSamplePlayer::SetLevel(SndReal rLevel)
{
    if (m_pChain)
        m_pChain->SetLevel(rLevel);
}

// Gives -1 when there is no chain to ask.
f32 CSamplePlayer::GetTime()
{
    return m_pChain ? m_pChain->GetTime() : -1.0f;
}

void CSamplePlayer::GetGains(SndReal* prLeft, SndReal* prRight, u32)
{
    *prLeft = *prRight = SND_C_rOne;
    if (m_pChain)
        m_pChain->GetGains(prLeft, prRight);
}

CTool* CSamplePlayer::GetOutput(u32 ulTrack)
{
    return ulTrack == 0 && m_pChain ? m_pChain->GetOutput() : nullptr;
}

void CSamplePlayer::SetSoundParam(const _SoundParam* pParams, u32)
{
    const _tdstBlockResourceMem* pRes = BlockOf(m_hResource);
    if (!pParams || !pRes || !m_pChain)
        return;
    CToolManager* pManager = SND_fn_pGetToolManager();
    const auto eMode = static_cast<_tdePositionFormat>(pManager ? pManager->GetPositionFormat() : 0);
    _PrivateSoundParam stPrivate = {};
    SND_fn_vBestConvertionForSndParToPrivSndPar(pParams, &stPrivate, eMode, pRes, 0);
    // A streamed sample asked for a pitch of 1.5 plays at 1.0, while 0.8 passes unchanged. Samples
    // in memory are not limited here.
    if (m_stDesc.m_ulStreamed && stPrivate.m_rPitch > SND_C_rOne) {
        stPrivate.m_rPitch = SND_C_rOne;
        // The pitch comes with every update: said once for the resource.
        if (SND_fn_bFirstReport(SND_C_ulReportStreamPitch, pRes->m_ulEditorId)) {
            char szText[160];
            std::snprintf(szText, sizeof szText,
                          "Pitch factor cannot be greater than 1.0 for streamed resource 0x%x.\nPitch ratio will be "
                          "clamp to 1.0)",
                          pRes->m_ulEditorId);
            SND_fn_vDisplayErrorEx(29, szText, SND_C_ulErrorLevelError);
        }
    }
    // The last argument holds either an angle or a pan, so it must be chosen by the same position
    // mode that is passed with it.
    const s32 lPan = stPrivate.m_ePositionMode == E_PositionSoundAngle ? stPrivate.m_lSoundAngle : stPrivate.m_ucPan;
    m_pChain->SetVolumePan(stPrivate.m_rPitch, stPrivate.m_rVolume, stPrivate.m_ePositionMode, lPan);
}

void CSamplePlayer::SetEffectParams(const SND_st_EffectChainDescription* pChain, u32)
{
    if (m_pChain)
        m_pChain->SetEffectParams(pChain);
}

void CSamplePlayer::SetOcclusion(const SND_st_OcclusionInput* pOcclusion)
{
    if (m_pChain)
        m_pChain->SetOcclusion(pOcclusion);
}

// An entry is appended even without a chain, with a zeroed state, under the index 0 that
// SetFadeState looks up.
void CSamplePlayer::GetFadeState(SND_st_FadeStateList* pList)
{
    SND_st_FadeState stState = {};
    if (m_pChain)
        m_pChain->GetFadeState(&stState);
    SND_fn_bAppendFadeState(pList, stState, 0);
}

void CSamplePlayer::SetFadeState(const SND_st_FadeStateList* pList)
{
    if (const SND_st_PlayerFadeState* pEntry = SND_fn_pstFindFadeState(pList, 0, 0); pEntry && m_pChain)
        m_pChain->SetFadeState(pEntry->m_stState);
}

// Returns 1 on success and 0 on failure. When old and new data are both streamed or both in
// memory, the current source is opened at the new place. Otherwise a second source is made and
// waits in m_pNextSource, leaving the current one connected until Reopen.
s32 CSamplePlayer::Reposition(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData)
{
    if (m_pSource && stDesc.m_ulStreamed == m_stDesc.m_ulStreamed)
        return m_pSource->Open(stDesc) ? 1 : 0;
    ReleaseSource(&m_pNextSource);
    if (SND_fn_lCreateStreamSource(&m_pNextSource, stDesc, hData) != 0) {
        m_pNextSource = nullptr;
        return 0;
    }
    return 1;
}

// The source must be disconnected from the chain before it is replaced or attached to other data.
// A failure before Build drops the chain and both sources, and returns 0.
s32 CSamplePlayer::Reopen(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hResource)
{
    const _tdstBlockResourceMem* pRes = BlockOf(m_hResource);
    if (!pRes || !m_pChain || m_pChain->DisconnectSource(m_lLink) < 0) {
        CToolChain::Destroy(&m_pChain);
        ReleaseSources();
        return 0;
    }
    m_lLink = -1;
    if (m_pNextSource) {
        ReleaseSource(&m_pSource);
        m_pSource = m_pNextSource;
        m_pNextSource = nullptr;
    }
    const SNDObjectHandle hNewData(SND_fn_ulLocationDataEntry(stDesc));
    if (!m_pSource || !m_pSource->Attach(stDesc, hNewData)) {
        CToolChain::Destroy(&m_pChain);
        ReleaseSources();
        return 0;
    }
    // An empty handle means the same resource goes on at a new location.
    if (!hResource.IsEmpty())
        m_hResource = hResource;
    // The old references must be released before m_stDesc is overwritten, since that description
    // says which ones they are.
    SND_fn_vReleaseLocationReferences(m_stDesc, m_ulLocationTable);
    m_stDesc = stDesc;
    m_ulLocationTable = SND_fn_ulTakeLocationReferences(m_stDesc);
    return Build() ? 1 : 0;
}
