// The player of a synth resource (type 9): a resonance mixer ringing the
// material's modes, behind a mixer node, a resampler, a gain and a fade,
// with the generators of an impact, a rolling and a scraping sound created
// as the synth channels ask for them.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_fade_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_tools.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_chain.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_cell.h"

#include <array>
#include <cstring>
#include <new>

namespace {

// Material keys arrive inside float arguments, so the bits are copied unchanged. A numeric cast
// would round the value and yield a different key.
u32 FloatBits(f32 f)
{
    u32 ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

// Sound is pulled from the fade back through the gain and the resampler to the mixer, which sums
// the resonance mixer and the impact tool. The damped sine, rolling and scraping tools enter the
// resonance mixer and excite the modes, while the impact tool bypasses them. Generators are
// created on first use, so their pointers can be null at any time.
class CSynthPlayer : public CSynthPlayerFace {
public:
    CSynthPlayer() : CSynthPlayerFace(1) {}
    ~CSynthPlayer() override
    {
        // Each tool goes before the ones that feed it, from the fade at the output back to the
        // generators, so no tool is left connected to a destroyed input.
        SND_fn_vDestroyTool(&m_pFade);
        SND_fn_vDestroyTool(&m_pGain);
        SND_fn_vDestroyTool(&m_pResampler);
        SND_fn_vDestroyTool(&m_pMixer);
        SND_fn_vDestroyTool(&m_pResonance);
        SND_fn_vDestroyTool(&m_pLowPass);
        SND_fn_vDestroyTool(&m_pRolling);
        SND_fn_vDestroyTool(&m_pScraping);
        SND_fn_vDestroyTool(&m_pImpact);
        SND_fn_vDestroyTool(&m_pDampedSine);
    }

    // Checks the resource first, then builds the fixed part of the chain. On a failure the tools
    // made so far stay in their members, where the destructor releases them.
    bool Init(const SND_st_PlayerRequest* pRequest)
    {
        const SToolFormat& stFormat = pRequest->m_pFormats[0];
        m_hResource = SNDObjectHandle(pRequest->m_ulResource);
        const _tdstBlockResourceMem* pRes = Block();
        if (!pRes || pRes->m_ulType != SND_C_ulResourceType9 || !SetFormat(stFormat))
            return false;
        m_ulImpactFlag = Word(SND_C_ulSynthImpactFlagOffset);
        m_ulLowPassFlag = Word(SND_C_ulSynthLowPassFlagOffset);
        m_stSynth = {SND_C_ulSamplePcm16, Word(SND_C_ulSynthChannelsOffset), Word(SND_C_ulSynthFrequencyOffset)};
        // The resampler takes the channels of the synth but the frequency of the player.
        // Everything upstream of it runs at the rate stored in the resource.
        const SToolFormat stResampled = {SND_C_ulSamplePcm16, m_stSynth.m_ulChannels, m_stFormat.m_ulFrequency};
        if (!(SND_fn_lCreateFadeTool(&m_pFade, m_stFormat) == 0 && SND_fn_lCreateGainTool(&m_pGain, m_stFormat) == 0 &&
              SND_fn_lCreateResamplerTool(&m_pResampler, stResampled) == 0 &&
              SND_fn_lCreateMixerTool(&m_pMixer, m_stSynth) == 0 &&
              SND_fn_lCreateResonanceMixer(&m_pResonance, m_stSynth) == 0 && m_pFade->Connect(m_pGain) >= 0 &&
              m_pGain->Connect(m_pResampler) >= 0 && m_pResampler->Connect(m_pMixer) >= 0 &&
              m_pMixer->Connect(m_pResonance) >= 0))
            return false;
        m_pResampler->SetSynthId(pRes->m_ulEditorId);
        return true;
    }

    // ---- the generators, started or updated by kind ----
    void StartImpact(const f32* pfValues) override
    {
        // The first value holds the bits of a material key and the second the strength. An unknown
        // material only drops the texture's share of the click period.
        const SND_st_SoundTexture* pTexture = SND_fn_pstFindSoundTexture(FloatBits(pfValues[0]));
        const f32 fTexture = pTexture ? pTexture->m_fClickPeriod : 0.0f;
        const f32 fClick = Float(SND_C_ulSynthClickOffset);
        // The two periods add up before the inversion: 0.002 and 0.003 give 200, and 0.002 alone
        // gives 500. A click period of 0.0001 or less yields frequency 0, which makes the damped
        // sine emit its short pulse instead of a sine.
        const f32 fFrequency = fClick <= 0.0001f ? 0.0f : 1.0f / (fClick + fTexture);
        const f32 fStrength = pfValues[1];
        if (!m_pDampedSine && SND_fn_lCreateDampedSineTool(&m_pDampedSine, m_stSynth) != 0)
            return;
        if (m_ulImpactFlag && !m_pImpact && SND_fn_lCreateImpactTool(&m_pImpact, m_stSynth) != 0)
            return;
        // A negative id means not connected yet. Later impacts reuse the stored id, otherwise
        // every strike would add the same tool as another input.
        if (m_lDampedSineInput < 0)
            m_lDampedSineInput = m_pResonance->AddInput(m_pDampedSine, Modes());
        if (m_pImpact && m_lImpactLink < 0)
            m_lImpactLink = m_pMixer->Connect(m_pImpact);
        // Needed on every strike, including the first: AddInput only picks a group by mode table,
        // and this call is what hands the modes and their scale to the resonator.
        m_pResonance->SetModes(m_lDampedSineInput, Float(SND_C_ulSynthModeScaleOffset),
                               Modes());
        // The strength is squared here and cubed for the noise below, so soft hits lose noise
        // faster than click: strength 0.5 gives 0.25 here and 0.125 there, before the noise level
        // is applied.
        m_pDampedSine->Trigger(fStrength * fStrength, fFrequency);
        if (m_ulImpactFlag && m_pImpact) {
            // The level is converted from decibels to a 16.16 fixed-point factor, and the division
            // brings it to a float, with 65536 becoming 1.0.
            const f32 fLinear =
                static_cast<f32>(SND_fn_lDbToReal(static_cast<SndReal>(Word(SND_C_ulSynthNoiseLevelOffset)))) /
                65536.0f;
            m_pImpact->Trigger(fLinear * fStrength * fStrength * fStrength, Float(SND_C_ulSynthNoiseDecayOffset),
                               fFrequency, Float(SND_C_ulSynthNoiseGainOffset), Word(SND_C_ulSynthTapCountOffset),
                               static_cast<const f32*>(Table(SND_C_ulSynthTapsOffset)));
        }
    }

    // The material key sits at index 1 and the speed at index 2, one place later than for
    // scraping. Index 0 is not read here.
    void SetRollingValues(const f32* pfValues) override
    {
        if (!m_pRolling && SND_fn_lCreateSubSoundTool(&m_pRolling, m_stSynth, FloatBits(pfValues[1])) != 0)
            return;
        if (m_ulLowPassFlag && !m_pLowPass &&
            (SND_fn_lCreateLowPassTool(&m_pLowPass, m_stSynth) != 0 || m_pLowPass->Connect(m_pRolling) < 0))
            return;
        // With the flag set, the low-pass stands between the rolling sound and the resonance
        // mixer, so the filter is what gets registered as the input.
        CTool* pInput = m_pLowPass ? static_cast<CTool*>(m_pLowPass) : m_pRolling;
        if (m_lRollingInput < 0)
            m_lRollingInput = m_pResonance->AddInput(pInput, Modes());
        m_pResonance->SetModes(m_lRollingInput, Float(SND_C_ulSynthModeScaleOffset),
                               Modes());
        if (m_pLowPass) {
            const f32 fLow = static_cast<f32>(Word(SND_C_ulSynthCutoffLowOffset));
            const f32 fHigh = static_cast<f32>(Word(SND_C_ulSynthCutoffHighOffset));
            // The speed value slides the cutoff between the two limits of the resource: with 200
            // and 2000, a value of 0.5 gives 1100.
            const f32 fCutoff = fLow + (fHigh - fLow) * pfValues[2];
            const f32 fHalf = static_cast<f32>(m_stFormat.m_ulFrequency) / 2.0f;
            m_pLowPass->SetCutoff(fCutoff < fHalf ? fCutoff : fHalf);
        }
        // Skipping index 0 lines the array up with what the sub-sound reads, key first and speed
        // second. Start also revives a generator that was stopped and sets its time count back to
        // zero.
        m_pRolling->Start(Float(SND_C_ulSynthRollingLevelOffset), pfValues + 1);
    }

    // Works like rolling without a filter. The array already begins with the material key, so it
    // is passed on without an offset.
    void SetScrapingValues(const f32* pfValues) override
    {
        if (!m_pScraping && SND_fn_lCreateSubSoundTool(&m_pScraping, m_stSynth, FloatBits(pfValues[0])) != 0)
            return;
        if (m_lScrapingInput < 0)
            m_lScrapingInput = m_pResonance->AddInput(m_pScraping, Modes());
        m_pResonance->SetModes(m_lScrapingInput, Float(SND_C_ulSynthModeScaleOffset),
                               Modes());
        m_pScraping->Start(Float(SND_C_ulSynthScrapingLevelOffset), pfValues);
    }

    // Stopped tools stay allocated and connected, ready for the next start. A kind that is neither
    // impact nor rolling is taken as scraping.
    void StopGenerator(u32 ulKind) override
    {
        if (ulKind == SND_C_ulSynthImpact) {
            if (m_pDampedSine)
                m_pDampedSine->Stop();
            if (m_pImpact)
                m_pImpact->Stop();
        } else if (CSubSoundTool* pSub = ulKind == SND_C_ulSynthRolling ? m_pRolling : m_pScraping) {
            pSub->Stop();
        }
    }

    // An impact counts as playing while either of its two parts still sounds. Modes that ring on
    // in the resonance mixer are not considered here, whereas IsFinished does include them.
    bool IsGeneratorPlaying(u32 ulKind) override
    {
        if (ulKind == SND_C_ulSynthImpact)
            return (m_pDampedSine && !m_pDampedSine->IsFinished()) || (m_pImpact && !m_pImpact->IsFinished());
        const CSubSoundTool* pSub = ulKind == SND_C_ulSynthRolling ? m_pRolling : m_pScraping;
        return pSub && pSub->IsActive();
    }

    // The player keeps ownership of these pointers, and they die with it. Generators that were not
    // asked for yet are null.
    SND_st_SynthGenerators GetGenerators() const
    {
        return {m_pDampedSine, m_pImpact, m_pRolling, m_pScraping, m_pLowPass, m_pResonance};
    }

    // ---- the player's slots ----
    void Pause() override
    {
        for (CTool* pTool : Tools())
            if (pTool)
                pTool->Pause();
    }
    void Resume() override
    {
        for (CTool* pTool : Tools())
            if (pTool)
                pTool->Resume();
    }
    void SeekTime(SndReal) override {}
    // The end callback and its context are ignored, so a caller gets no notice from this player
    // when the fade is over.
    void Fade(SndReal rDuration, u32 ulCurve, SndReal rTarget, SND_tdpfnPlayerFadeEnd, void*) override
    {
        m_pFade->StartFade(rDuration, ulCurve, rTarget);
    }
    void SetLevel(SndReal rLevel) override { m_pFade->SetLevel(rLevel); }
    f32 GetTime() override { return -1.0f; }
    void GetGains(SndReal* prLeft, SndReal* prRight, u32) override { m_pGain->GetEffectiveGains(prLeft, prRight); }
    CTool* GetOutput(u32 ulTrack) override { return ulTrack == 0 ? m_pFade : nullptr; }
    bool IsFinished() override
    {
        // A finished fade ends the player even if generators are still sounding. Otherwise every
        // existing source has to be done, and the resonance mixer is included so that ringing
        // modes are not cut off.
        if (m_pFade->IsFinished())
            return true;
        for (CTool* pTool : {static_cast<CTool*>(m_pResonance), static_cast<CTool*>(m_pDampedSine),
                             static_cast<CTool*>(m_pImpact), static_cast<CTool*>(m_pRolling),
                             static_cast<CTool*>(m_pScraping)})
            if (pTool && !pTool->IsFinished())
                return false;
        return true;
    }
    void SetSoundParam(const _SoundParam* pParams, u32) override
    {
        if (!pParams)
            return;
        CToolManager* pManager = SND_fn_pGetToolManager();
        _PrivateSoundParam stPrivate = {};
        SND_fn_vSndParToPrivSndPar(pParams, &stPrivate,
                                   static_cast<_tdePositionFormat>(pManager ? pManager->GetPositionFormat() : 0));
        // One argument carries either the angle or the plain pan, so it must be chosen by the same
        // position mode that is passed to the gain computation.
        const s32 lPan =
            stPrivate.m_ePositionMode == E_PositionSoundAngle ? stPrivate.m_lSoundAngle : stPrivate.m_ucPan;
        SndReal rLeft, rRight;
        // The Dolby angle is passed by address and lives in a member, so its value persists from
        // one call to the next.
        SND_fn_vComputeGains(m_stFormat.m_ulChannels, stPrivate.m_rVolume, stPrivate.m_ePositionMode, lPan,
                             &m_lDolbyAngle, &rLeft, &rRight);
        m_pGain->SetGains(rLeft, rRight);
        // Pitch acts on the resampler, after the synthesis, so it shifts the ringing modes
        // together with the generators.
        m_pResampler->SetPitch(stPrivate.m_rPitch);
    }
    void SetEffectParams(const SND_st_EffectChainDescription*, u32) override {}
    void SetOcclusion(const SND_st_OcclusionInput*) override {}
    void GetFadeState(SND_st_FadeStateList* pList) override
    {
        SND_st_FadeState stState = {};
        m_pFade->GetState(&stState);
        SND_fn_bAppendFadeState(pList, stState, 0);
    }
    void SetFadeState(const SND_st_FadeStateList* pList) override
    {
        // The lookup uses the same index 0 under which GetFadeState stores its entry. Without a
        // matching entry the current fade is left alone.
        if (const SND_st_PlayerFadeState* pEntry = SND_fn_pstFindFadeState(pList, 0, 0))
            m_pFade->SetState(pEntry->m_stState);
    }

private:
    // The handle is resolved at each read and no block pointer is cached. Init copies only the two
    // flags and the synth format, so other parameters are read from the resource at the time of
    // use.
    const _tdstBlockResourceMem* Block() const
    {
        return static_cast<const _tdstBlockResourceMem*>(m_hResource.GetObject());
    }
    u32 Word(u32 ulOffset) const { return SND_fn_ulResourceWord(Block(), ulOffset); }
    f32 Float(u32 ulOffset) const { return SND_fn_fResourceFloat(Block(), ulOffset); }
    const void* Table(u32 ulOffset) const { return Trov::CellToPointer(Word(ulOffset)); }
    // The table points straight into the resource data and copies no modes. The resonance mixer
    // compares these tables to decide which inputs can share a resonator.
    SND_st_ModeTable Modes() const
    {
        return {Word(SND_C_ulSynthModeCountOffset),
                static_cast<const SND_st_ResonatorMode*>(Table(SND_C_ulSynthModeTableOffset))};
    }
    // Lists every tool the player owns, including null ones, so callers must test each entry. A
    // new tool has to be added here to follow Pause and Resume.
    std::array<CTool*, 10> Tools() const
    {
        return {m_pResampler, m_pGain,      m_pFade,  m_pDampedSine, m_pImpact, m_pRolling, m_pScraping,
                m_pResonance, m_pMixer, m_pLowPass};
    }

    u32 m_ulImpactFlag = 0;
    u32 m_ulLowPassFlag = 0;
    SToolFormat m_stSynth = {};
    CResamplerTool* m_pResampler = nullptr;
    CGainToolBase* m_pGain = nullptr;
    CFadeTool* m_pFade = nullptr;
    CDampedSineTool* m_pDampedSine = nullptr;
    CImpactTool* m_pImpact = nullptr;
    CSubSoundTool* m_pRolling = nullptr;
    CSubSoundTool* m_pScraping = nullptr;
    CResonanceMixer* m_pResonance = nullptr;
    CMixerTool* m_pMixer = nullptr;
    CLowPassTool* m_pLowPass = nullptr;
    // The connection ids start at -1, meaning not connected. The impact link is a port of the
    // plain mixer, while the other three are ids issued by the resonance mixer and must not be
    // mixed up with it.
    s32 m_lDampedSineInput = -1;
    s32 m_lImpactLink = -1;
    s32 m_lRollingInput = -1;
    s32 m_lScrapingInput = -1;
    s32 m_lDolbyAngle = 0;
};

}  // namespace

// The cast is unchecked, so the pointer must come from SND_fn_lCreateSynthPlayer. A null player
// gives an empty set.
SND_st_SynthGenerators SND_fn_stGetSynthGenerators(const CPlayer* pSynthPlayer)
{
    return pSynthPlayer ? static_cast<const CSynthPlayer*>(pSynthPlayer)->GetGenerators() : SND_st_SynthGenerators{};
}

s32 SND_fn_lCreateSynthPlayer(CPlayer** ppPlayer, const SND_st_PlayerRequest* pRequest)
{
    return SND_fn_lMakePlayer<CSynthPlayer>(ppPlayer, pRequest, pRequest ? pRequest->m_ulResource : 0);
}
