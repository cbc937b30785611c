/*
 * Builds and drives the path from a sound's data to its output samples: decoder, resampler, gain,
 * fade and effect host, each connected to the one before it. Link creates missing stages or gives
 * existing ones their format again, then joins them. Reconfigure takes the joints apart for
 * another sound and keeps the stages that still fit, so Link has to be called again before
 * playing. Controls go to the stage concerned if it exists. A silence source can take the
 * decoder's place at the resampler's input.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_chain.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Narrower than SND_fn_bIsToolFormatSupported, which takes any sample type that is set: the
// silence source below counts on two bytes a sample.
bool IsChainFormat(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSamplePcm16 &&
           (stFormat.m_ulChannels == 1 || stFormat.m_ulChannels == 2);
}

// Gives an existing stage its format again, or creates it.
template <class T, class F>
bool Prepare(T** ppStage, const SToolFormat& stFormat, F pfnCreate)
{
    // A stage that refuses the format is not replaced here; Link sees the failure and releases the
    // whole set.
    if (*ppStage)
        return (*ppStage)->SetFormat(stFormat);
    // The creators answer 0 for success, hence the comparison.
    return pfnCreate(ppStage, stFormat) == 0;
}

// So many frames of silence, then the end of its part.
class CSilenceRun : public CTool {
public:
    // A pure source: it takes no input, so connecting and disconnecting are refused.
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    // Sets the state as well as the count, so one object can serve several stretches of silence.
    void Start(u32 ulFrames)
    {
        m_ulLeft = ulFrames;
        m_ulState = SND_C_ulToolRunning;
    }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        s32 lResult;
        if (!IsRunning(pulProduced, &lResult))
            return lResult;
        const u32 ulFrames = m_ulLeft < pBuffer->m_ulFrameCount ? m_ulLeft : pBuffer->m_ulFrameCount;
        // Two bytes for each sample of each channel: 100 stereo frames clear 400 bytes.
        std::memset(pBuffer->m_pSamples, 0, static_cast<size_t>(ulFrames) * 2 * m_stFormat.m_ulChannels);
        m_ulLeft -= ulFrames;
        *pulProduced = ulFrames;
        // The end code travels with the last frames. With 150 frames left and requests of 100, the
        // first call gives 100 as data and the second gives 50 as the end.
        if (m_ulLeft)
            return SND_C_lToolData;
        m_ulState = SND_C_ulToolFinishedState;
        return SND_C_lToolEnd;
    }

private:
    u32 m_ulLeft = 0;
};

}  // namespace

// Answers 0 and fills the holder only once the chain is linked; on failure it answers -1 and
// leaves the holder untouched. The memory comes from the engine's allocator, so the chain must be
// given back through Destroy.
s32 CToolChain::Create(CToolChain** ppHolder, const SToolFormat& stSource, const SToolFormat& stOutput,
                       u32 ulDataFormat, const SNDObjectHandle& hData)
{
    void* pMemory = SND_fn_pAlloc(sizeof(CToolChain), alignof(CToolChain));
    if (!pMemory)
        return -1;
    CToolChain* pChain = new (pMemory) CToolChain;
    pChain->m_fOutputLatency = SND_fn_fGetOutputLatency();
    pChain->m_hData = hData;
    if (!IsChainFormat(stSource) || !IsChainFormat(stOutput)) {
        // Said as a refused data format is (once a count; the player names
        // the sound): the play answers no voice.
        const u32 ulChannels = IsChainFormat(stOutput) ? stSource.m_ulChannels : stOutput.m_ulChannels;
        // ulChannels is the source's count unless the output itself was refused.
        if (SND_fn_bFirstReport(SND_C_ulReportChainChannels, ulChannels)) {
            char szText[96];
            std::snprintf(szText, sizeof szText, "A sound of %u channel(s) cannot be played: one or two can.",
                          ulChannels);
            SND_fn_vDisplayError(24, szText);
        }
        Destroy(&pChain);
        return -1;
    }
    pChain->m_stSource = stSource;
    pChain->m_stOutput = stOutput;
    pChain->m_ulDataFormat = ulDataFormat;
    // A failed Link has already released its stages and cleared their pointers, so Destroy does
    // not release them twice.
    if (!pChain->Link()) {
        Destroy(&pChain);
        return -1;
    }
    *ppHolder = pChain;
    return 0;
}

void CToolChain::Destroy(CToolChain** ppHolder)
{
    if (!ppHolder || !*ppHolder)
        return;
    CToolChain* pChain = *ppHolder;
    *ppHolder = nullptr;
    pChain->~CToolChain();
    SND_fn_vFree(pChain);
}

// The silence source is not among the linked stages: ReleaseStages leaves it alone, and it is
// freed here.
CToolChain::~CToolChain()
{
    ReleaseStages();
    SND_fn_vDestroyTool(&m_pSilence);
}

void CToolChain::ReleaseDecoder()
{
    if (!m_pDecoder)
        return;
    // The member is cleared before the release, which works on a local copy. A decoder that brings
    // its own release function has to go back through it instead of the general one.
    CDecoderTool* pDecoder = m_pDecoder;
    m_pDecoder = nullptr;
    if (pDecoder->m_pfnRelease)
        pDecoder->m_pfnRelease(&pDecoder);
    else
        SND_fn_vDestroyTool(&pDecoder);
}

void CToolChain::ReleaseStages()
{
    ReleaseDecoder();
    SND_fn_vDestroyTool(&m_pResampler);
    SND_fn_vDestroyTool(&m_pGain);
    SND_fn_vDestroyTool(&m_pFade);
    SND_fn_vDestroyTool(&m_pEffectHost);
    // -1 is what Connect answers on refusal, so a cleared port reads as not connected.
    for (s32& lPort : m_alPorts)
        lPort = -1;
}

s32 SND_fn_lLinkToolChain(CToolChain* pChain)
{
    return pChain ? pChain->Link() : 0;
}

// Answers 1 with the stages joined, or 0 with all of them released, so a failure leaves no
// half-built chain behind.
s32 CToolChain::Link()
{
    // The resampler changes the rate but keeps the source's channel count; the gain stage takes it
    // to the output's. A mono source at 22050 Hz for a stereo output at 48000 Hz passes the
    // resampler as mono at 48000 Hz and leaves the gain stage as stereo.
    const SToolFormat stResampled = {m_stOutput.m_ulSampleType, m_stSource.m_ulChannels, m_stOutput.m_ulFrequency};
    const bool bDecoder = m_pDecoder ? m_pDecoder->SetFormat(m_stSource)
                                     : SND_fn_pCreateDecoderTool(&m_pDecoder, m_stSource, m_ulDataFormat, m_hData) == 0;
    const bool bBuilt = bDecoder && Prepare(&m_pResampler, stResampled, &SND_fn_lCreateResamplerTool) &&
                        Prepare(&m_pGain, m_stOutput, &SND_fn_lCreateGainTool) &&
                        Prepare(&m_pFade, m_stOutput, &SND_fn_lCreateFadeTool) &&
                        Prepare(&m_pEffectHost, m_stOutput, &SND_fn_lCreateEffectHostTool);
    if (bBuilt) {
        // A resampler created just now has not seen these switches, so the chain keeps them and
        // sets them again on each link.
        m_pResampler->SetLoopSeams(m_bLoopSeams);
        m_pResampler->SetExactSteps(m_bExactSteps);
        m_alPorts[E_PortHostOnFade] = m_pEffectHost->Connect(m_pFade);
        m_alPorts[E_PortFadeOnGain] = m_pFade->Connect(m_pGain);
        m_alPorts[E_PortGainOnResampler] = m_pGain->Connect(m_pResampler);
        m_alPorts[E_PortResamplerOnDecoder] = m_pResampler->Connect(m_pDecoder);
        if (m_alPorts[E_PortFadeOnGain] == 0 && m_alPorts[E_PortGainOnResampler] == 0)
            return 1;
    }
    ReleaseStages();
    return 0;
}

// Prepares the chain for another sound without rebuilding what can be kept. It answers 1 with the
// stages unjoined and waiting for Link, or 0 with the stages released and the old formats still
// recorded.
s32 CToolChain::Reconfigure(const SToolFormat& stSource, const SToolFormat& stOutput, u32 ulDataFormat,
                            const SNDObjectHandle& hData)
{
    struct Link {
        CTool* m_pStage;
        u32 m_ulPort;
    };
    const Link aLinks[] = {{m_pResampler, E_PortResamplerOnDecoder},
                           {m_pGain, E_PortGainOnResampler},
                           {m_pFade, E_PortFadeOnGain},
                           {m_pEffectHost, E_PortHostOnFade}};
    bool bOk = IsChainFormat(stSource) && IsChainFormat(stOutput);
    // Stages that are missing or have no input are passed over. After one failed disconnection the
    // remaining ones are left, since the stages will be released anyway.
    for (const Link& link : aLinks)
        if (bOk && link.m_pStage && link.m_pStage->GetInputCount() != 0)
            bOk = link.m_pStage->Disconnect(m_alPorts[link.m_ulPort]) != 0;
    if (!bOk) {
        ReleaseStages();
        return 0;
    }
    for (s32& lPort : m_alPorts)
        lPort = -1;
    m_hData = hData;
    // Stages that finished with the previous sound have to run again, and each must refer to the
    // new data instead of the old.
    for (CTool* pStage : Stages())
        if (pStage) {
            pStage->Reset();
            pStage->GetHandle().Assign(hData);
        }
    // The decoder was created for one data format, so another format needs another decoder, which
    // Link will create. This must come before m_ulDataFormat is overwritten.
    if (ulDataFormat != m_ulDataFormat)
        ReleaseDecoder();
    // The resampler's format carries the source's channel count; after a change, Link makes a new
    // one instead of passing it the new format.
    if (stSource.m_ulChannels != m_stSource.m_ulChannels)
        SND_fn_vDestroyTool(&m_pResampler);
    m_stSource = stSource;
    m_stOutput = stOutput;
    m_ulDataFormat = ulDataFormat;
    return 1;
}

s32 CToolChain::ConnectSource(CTool* pSource)
{
    return m_pDecoder ? m_pDecoder->Connect(pSource) : -1;
}

s32 CToolChain::DisconnectSource(s32 lPort)
{
    return m_pDecoder ? m_pDecoder->Disconnect(lPort) : 0;
}

// Answers the stage nearest the output, which is the effect host in a linked chain, or null when
// no stage exists.
CTool* CToolChain::GetOutput() const
{
    if (m_pEffectHost)
        return m_pEffectHost;
    if (m_pFade)
        return m_pFade;
    if (m_pGain)
        return m_pGain;
    return m_pDecoder;
}

f32 CToolChain::GetTime() const
{
    if (!m_pDecoder)
        return -1.0f;
    const f32 fTime = m_pDecoder->GetTime();
    // These two values are codes, not times. Taking off the latency would push them below zero,
    // and the clamp would then report them as 0.
    if (fTime == -1.0f || fTime == -2.0f)
        return fTime;
    // What is decoded is heard only after the output latency. With a latency of 0.05 s, a decoder
    // at 1.00 s gives 0.95 s, and one at 0.03 s gives 0.
    const f32 fHeard = fTime - m_fOutputLatency;
    return fHeard < 0.0f ? 0.0f : fHeard;
}

void CToolChain::SeekTime(SndReal rTime)
{
    if (!m_pDecoder)
        return;
    // The decoder moves before the later stages are told to run again, so that they read from the
    // new position.
    m_pDecoder->SeekTime(rTime);
    if (m_pResampler)
        m_pResampler->ForgetTimeLine();
    // The stages after the decoder ended with it: they read again.
    for (CTool* pStage : Stages())
        if (pStage)
            pStage->RunAgainAfterSeek();
}

void CToolChain::GetGains(SndReal* prLeft, SndReal* prRight) const
{
    if (!m_pGain) {
        *prLeft = *prRight = SND_C_rOne;
        return;
    }
    m_pGain->GetEffectiveGains(prLeft, prRight);
}

// Turns a volume in decibels into two linear gains; +3 dB counts as 0 dB. Mono output gets the
// same gain twice and ignores the pan. With two channels the pan mode chooses the rule, and a mode
// that matches neither branch leaves both gains at 0, which is silence. plDolbyAngle is read and
// updated in surround mode only.
void SND_fn_vComputeGains(u32 ulChannels, SndReal rVolume, u32 ulPanMode, s32 lPan, s32* plDolbyAngle,
                          SndReal* prLeft, SndReal* prRight)
{
    *prLeft = *prRight = 0;
    // The one door to the gains: past full scale the gain paths would keep
    // only the low bits of each product and turn loud samples over.
    rVolume = rVolume < SND_C_rSilenceDb ? SND_C_rSilenceDb : rVolume > 0 ? 0 : rVolume;
    if (ulChannels == 1) {
        *prLeft = *prRight = SND_fn_lDbToReal(rVolume);
    } else if (ulPanMode == SND_C_ulPanStereo) {
        // Stereo pan is split while still in decibels, and each side is converted on its own. Only
        // the low eight bits of the pan take part.
        SndReal rLeftDb, rRightDb;
        SND_fn_vVolPanToVolLR(rVolume, static_cast<u8>(lPan), &rLeftDb, &rRightDb);
        *prLeft = SND_fn_lDbToReal(rLeftDb);
        *prRight = SND_fn_lDbToReal(rRightDb);
    } else if (ulPanMode == SND_C_ulPanSurround) {
        *plDolbyAngle = SND_fn_lSoundAngleToDolbyAngle(*plDolbyAngle, lPan);
        // The coefficients are floats, scaled by 65536 to fixed point before the multiplication:
        // 0.5 becomes 32768.
        const SndReal rLinear = SND_fn_lDbToReal(rVolume);
        *prLeft = SND_fn_rMulRealRealSnd(static_cast<SndReal>(SND_fn_fGetDolbyLtCoef(*plDolbyAngle) * 65536.0f),
                                         rLinear);
        *prRight = SND_fn_rMulRealRealSnd(static_cast<SndReal>(SND_fn_fGetDolbyRtCoef(*plDolbyAngle) * 65536.0f),
                                          rLinear);
    }
}

void CToolChain::SetVolumePan(SndReal rPitch, SndReal rVolume, u32 ulPanMode, s32 lPan)
{
    if (m_pGain) {
        SndReal rLeft = 0, rRight = 0;
        // The angle is kept in the chain between calls, because each surround step works out the
        // new angle from the last one.
        SND_fn_vComputeGains(m_stOutput.m_ulChannels, rVolume, ulPanMode, lPan, &m_lDolbyAngle, &rLeft, &rRight);
        m_pGain->SetGains(rLeft, rRight);
    }
    if (m_pResampler)
        m_pResampler->SetPitch(rPitch);
}

void CToolChain::SetLoopSeams(bool bOn)
{
    // Remembered even without a resampler, so that Link can apply it to one created later.
    m_bLoopSeams = bOn;
    if (m_pResampler)
        m_pResampler->SetLoopSeams(bOn);
}

void CToolChain::SetExactSteps(bool bOn)
{
    m_bExactSteps = bOn;
    if (m_pResampler)
        m_pResampler->SetExactSteps(bOn);
}

// Creates the silence source ahead of time, so HoldSilence itself allocates no source. Calling it
// again does nothing.
bool CToolChain::PrepareSilence()
{
    if (m_pSilence)
        return true;
    CSilenceRun* pSilence = nullptr;
    if (SND_fn_lCreateTool(&pSilence, m_stSource) != 0)
        return false;
    m_pSilence = pSilence;
    return true;
}

// Puts ulFrames of silence where the decoder was and answers 1 if the joint was made. It answers 0
// unless PrepareSilence has succeeded before. The decoder is only unjoined, not released;
// Reconfigure followed by Link can join it again.
s32 CToolChain::HoldSilence(u32 ulFrames)
{
    // The cast holds because PrepareSilence is the one place that fills m_pSilence, and it stores
    // a CSilenceRun.
    auto* pSilence = static_cast<CSilenceRun*>(m_pSilence);
    // The format is given anew each time, since Reconfigure may have changed the source's after
    // the silence was created.
    if (!pSilence || !m_pResampler || !pSilence->SetFormat(m_stSource))
        return 0;
    s32& lPort = m_alPorts[E_PortResamplerOnDecoder];
    if (m_pResampler->GetInputCount() != 0 && !m_pResampler->Disconnect(lPort))
        return 0;
    pSilence->Start(ulFrames);
    // lPort refers to the chain's own port entry, so a later Reconfigure disconnects the silence
    // with the right number.
    lPort = m_pResampler->Connect(pSilence);
    // The data's end has finished the stages it passed.
    for (CTool* pStage : {static_cast<CTool*>(m_pResampler), static_cast<CTool*>(m_pGain),
                          static_cast<CTool*>(m_pFade), static_cast<CTool*>(m_pEffectHost)})
        if (pStage)
            pStage->Reset();
    return lPort == 0 ? 1 : 0;
}

u64 CToolChain::GetSourceFrames() const
{
    return m_pResampler ? m_pResampler->GetInputFrames() : 0;
}

void CToolChain::StartFade(SndReal rDuration, u32 ulCurve, SndReal rTarget)
{
    if (m_pFade)
        m_pFade->StartFade(rDuration, ulCurve, rTarget);
}

void CToolChain::SetLevel(SndReal rLevel)
{
    if (m_pFade)
        m_pFade->SetLevel(rLevel);
}

// Without a fade stage the caller gets a zeroed state, so the output is written in either case.
void CToolChain::GetFadeState(SND_st_FadeState* pState) const
{
    if (m_pFade)
        m_pFade->GetState(pState);
    else
        *pState = {};
}

void CToolChain::SetFadeState(const SND_st_FadeState& stState)
{
    if (m_pFade)
        m_pFade->SetState(stState);
}

void CToolChain::SetEffectParams(const SND_st_EffectChainDescription* pDescription)
{
    if (m_pEffectHost)
        m_pEffectHost->ApplyEffectParams(pDescription);
}

void CToolChain::SetOcclusion(const SND_st_OcclusionInput* pOcclusion)
{
    if (!m_pEffectHost)
        return;
    // The new input has to be taken in before it is applied.
    m_pEffectHost->UpdateOcclusion(pOcclusion);
    m_pEffectHost->ApplyOcclusion(false);
}

// Ordered from source to output. Entries may be null, so callers test each one. The silence source
// is not listed, so Pause and Resume do not reach it.
std::array<CTool*, 5> CToolChain::Stages() const
{
    return {m_pDecoder, m_pResampler, m_pGain, m_pFade, m_pEffectHost};
}

void CToolChain::Pause()
{
    for (CTool* pStage : Stages())
        if (pStage)
            pStage->Pause();
}

// Under CTool::Resume only a paused stage changes, so one that had finished before the pause stays
// finished.
void CToolChain::Resume()
{
    for (CTool* pStage : Stages())
        if (pStage)
            pStage->Resume();
}
