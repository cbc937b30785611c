/*
 * Generates the raw excitations of a synth sound and groups them for the resonators that colour
 * them. The damped sine computes a click, the impact tool mixes such a click with filtered noise,
 * and the sub-sound plays a material's sample with pitch and volume driven by speed. The resonance
 * mixer collects inputs that share a mode table into one group, runs each group through its own
 * resonator and sums the results. Starting a generator only sets its state; samples are made when
 * Process is called on it. The composite tools depend on the create functions at the end, which
 * build their inner parts before handing them out.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_tools.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player_factories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <cstring>

namespace {

constexpr f32 kPi = 3.14159265358979f;
// Below this the click is over.
constexpr f32 kSilentAmplitude = 32.0f;
// The fallback pulse is positive for samples 0 to 4 and negative for samples 5 to 11.
constexpr u32 kPulsePositive = 5;
constexpr u32 kPulseLength = 12;

}  // namespace

// ---- the damped sine ----

bool CDampedSineTool::IsFormatSupported(const SToolFormat& stFormat)
{
    return SND_fn_bIsMono16(stFormat);
}

f32 CDampedSineTool::GetTime()
{
    return SND_fn_fCounterTime(m_bActive, m_ulCounter, m_stFormat.m_ulFrequency);
}

// Restarts the click from time zero, even if one is still sounding. A level of 0.001 or less, or a
// NaN, leaves the tool inactive.
void CDampedSineTool::Trigger(f32 fLevel, f32 fFrequency)
{
    m_bActive = fLevel > 0.001f;
    m_fOmega = 2.0f * kPi * fFrequency;
    // The decay rate equals the angular frequency, so a higher click is also a shorter one. This
    // equality is also what puts the peak at a phase of pi / 4.
    m_fDecay = -m_fOmega;
    // The envelope times the sine at its peak t0 = (pi / 4) / omega.
    const f32 fNorm = m_fOmega == 0.0f ? 1.0f : std::sin(kPi / 4.0f) * std::exp(-kPi / 4.0f);
    // Dividing by the peak value, about 0.322, makes the loudest point reach the level itself:
    // level 1 gives a scale of about 101,600, but a peak of 32767.
    m_fScale = fLevel / fNorm * 32767.0f;
    m_ulCounter = 0;
    m_fLevel = fLevel;
}

s32 CDampedSineTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    const u32 ulFrames = pBuffer->m_ulFrameCount;
    *pulProduced = ulFrames;
    // Silence is reported for the full frame count and the buffer is left unwritten, so the caller
    // must go by the return code.
    if (!m_bActive)
        return SND_C_lToolSilence;
    auto* psOut = static_cast<s16*>(pBuffer->m_pSamples);
    const f32 fRate = static_cast<f32>(m_stFormat.m_ulFrequency ? m_stFormat.m_ulFrequency : 1);
    u32 i = 0;
    for (; i < ulFrames && m_bActive; ++i) {
        // Frequency 0 has no sine to compute, since every sample would be zero. A fixed pulse
        // takes its place.
        if (m_fOmega == 0.0f) {
            // The pulse counts the samples of this request.
            if (i >= kPulseLength) {
                m_bActive = false;
                break;
            }
            const f32 fPulse = 5.0f * m_fLevel * 32767.0f;
            // Level 0.1 gives samples of 16383 and -16383. From about 0.2 upwards the factor of
            // five exceeds the 16-bit range and the clamp holds it.
            psOut[i] = SND_fn_sClampTruncate(i < kPulsePositive ? fPulse : -fPulse);
            continue;
        }
        const f32 fTime = static_cast<f32>(m_ulCounter) / fRate;
        const f32 fAmplitude = std::exp(m_fDecay * fTime) * m_fScale;
        // The envelope is tested, not the sample, because the sine crosses zero long before the
        // click is over. At level 1 and 200 Hz this ends the click after about 6.4 ms.
        if (fAmplitude < kSilentAmplitude) {
            m_bActive = false;
            break;
        }
        psOut[i] = SND_fn_sClampTruncate(fAmplitude * std::sin(m_fOmega * fTime));
        ++m_ulCounter;
    }
    // The click ended inside this buffer. The rest is zeroed because the whole buffer is still
    // returned as data and would otherwise carry old samples.
    if (!m_bActive) {
        std::memset(psOut + i, 0, (ulFrames - i) * sizeof(s16));
        m_ulCounter = 0;
    }
    return SND_C_lToolData;
}

// ---- the impact exciter ----

CImpactTool::~CImpactTool()
{
    // Taken apart from the output backwards, so each tool is gone before the one it reads from.
    SND_fn_vDestroyTool(&m_pMixer);
    SND_fn_vDestroyTool(&m_pGain);
    SND_fn_vDestroyTool(&m_apFilters[1]);
    SND_fn_vDestroyTool(&m_apFilters[0]);
    SND_fn_vDestroyTool(&m_pNoise);
    SND_fn_vDestroyTool(&m_pClick);
}

bool CImpactTool::IsFormatSupported(const SToolFormat& stFormat)
{
    return SND_fn_bIsMono16(stFormat);
}

// Noise runs through both filters and the gain into the mixer, and the click joins the mixer
// directly. All tools are created before the first connection, and the first failure stops the
// chain, leaving the clean-up to the destructor.
bool CImpactTool::Build()
{
    return SND_fn_lCreateNoiseTool(&m_pNoise, m_stFormat) == 0 &&
           SND_fn_lCreateFilterTool(&m_apFilters[0], m_stFormat) == 0 &&
           SND_fn_lCreateFilterTool(&m_apFilters[1], m_stFormat) == 0 &&
           SND_fn_lCreateGainTool(&m_pGain, m_stFormat) == 0 &&
           SND_fn_lCreateDampedSineTool(&m_pClick, m_stFormat) == 0 &&
           SND_fn_lCreateMixerTool(&m_pMixer, m_stFormat) == 0 && m_apFilters[0]->Connect(m_pNoise) >= 0 &&
           m_apFilters[1]->Connect(m_apFilters[0]) >= 0 && m_pGain->Connect(m_apFilters[1]) >= 0 &&
           m_pMixer->Connect(m_pGain) >= 0 && m_pMixer->Connect(m_pClick) >= 0;
}

// The impact lasts as long as its longer part, noise or click. A part that does not exist counts
// as finished.
bool CImpactTool::IsFinished()
{
    return (!m_pNoise || !m_pNoise->IsActive()) && (!m_pClick || m_pClick->IsFinished());
}

void CImpactTool::Pause()
{
    CTool::Pause();
    for (CTool* pTool : {static_cast<CTool*>(m_pGain), static_cast<CTool*>(m_pNoise),
                         static_cast<CTool*>(m_apFilters[0]), static_cast<CTool*>(m_apFilters[1]),
                         static_cast<CTool*>(m_pClick)})
        if (pTool)
            pTool->Pause();
}

void CImpactTool::Resume()
{
    CTool::Resume();
    for (CTool* pTool : {static_cast<CTool*>(m_pGain), static_cast<CTool*>(m_pNoise),
                         static_cast<CTool*>(m_apFilters[0]), static_cast<CTool*>(m_apFilters[1]),
                         static_cast<CTool*>(m_pClick)})
        if (pTool)
            pTool->Resume();
}

s32 CImpactTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    return m_pMixer->Process(pBuffer, pulProduced, this);
}

void CImpactTool::Trigger(f32 fLevel, f32 fNoiseDecay, f32 fClickFrequency, f32 fGain, u32 ulTaps,
                          const f32* pfTaps)
{
    // Without filter taps or an audible level nothing is triggered, not even the click, and an
    // earlier impact keeps running with its old settings.
    if (!pfTaps || ulTaps == 0 || fLevel <= 0.001f)
        return;
    // From synth data: NaN is silent and the gain tool holds it to full scale.
    const SndReal rGain = Trov::FloatToInt<SndReal>(fGain * 65536.0f, 0);
    m_pGain->SetGains(rGain, rGain);
    // Both filters get the same taps, so the noise is shaped twice: a frequency that one pass
    // halves comes out at a quarter.
    m_apFilters[0]->SetTaps(ulTaps, pfTaps);
    m_apFilters[1]->SetTaps(ulTaps, pfTaps);
    m_pNoise->Trigger(fLevel, fNoiseDecay);
    m_pClick->Trigger(fLevel, fClickFrequency);
}

void CImpactTool::Stop()
{
    m_pClick->Stop();
    m_pNoise->Stop();
}

// ---- the resonance mixer ----

CResonanceMixer::~CResonanceMixer()
{
    // Only the groups' own mixers and resonators are destroyed. The input tools belong to whoever
    // added them.
    for (u32 g = 0; g < m_ulGroups; ++g) {
        SND_fn_vDestroyTool(&m_astGroups[g].m_pBank);
        SND_fn_vDestroyTool(&m_astGroups[g].m_pMixer);
    }
    SND_fn_vDestroyTool(&m_pMixer);
}

bool CResonanceMixer::Build()
{
    return SND_fn_lCreateMixerTool(&m_pMixer, m_stFormat) == 0;
}

bool CResonanceMixer::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType && stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
}

bool CResonanceMixer::IsFormatSupported(const SToolFormat& stFormat)
{
    return SND_fn_bIsMono16(stFormat);
}

// Asks the resonators rather than the inputs, so modes still ringing after their exciter has
// stopped keep the mixer alive. With no groups it is finished.
bool CResonanceMixer::IsFinished()
{
    for (u32 g = 0; g < m_ulGroups; ++g)
        if (!m_astGroups[g].m_pBank->IsFinished())
            return false;
    return true;
}

s32 CResonanceMixer::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    return m_pMixer->Process(pBuffer, pulProduced, this);
}

s32 CResonanceMixer::FindGroup(s32 lInput) const
{
    for (u32 g = 0; g < m_ulGroups; ++g)
        for (u32 i = 0; i < m_astGroups[g].m_ulInputs; ++i)
            if (m_astGroups[g].m_astInputs[i].m_lId == lInput)
                return static_cast<s32>(g);
    return -1;
}

// Tries three ways in order: a group already in use with the same modes, then an emptied group,
// then a new one. Sharing comes first because it saves a resonator. The result is -1 when the
// limit is reached or a tool cannot be made.
s32 CResonanceMixer::GroupFor(const SND_st_ModeTable& stModes)
{
    for (u32 g = 0; g < m_ulGroups; ++g)
        if (m_astGroups[g].m_ulInputs && m_astGroups[g].m_stModes == stModes)
            return static_cast<s32>(g);
    for (u32 g = 0; g < m_ulGroups; ++g)
        if (m_astGroups[g].m_ulInputs == 0) {
            m_astGroups[g].m_stModes = stModes;
            return static_cast<s32>(g);
        }
    if (m_ulGroups == kMaxGroups)
        return -1;
    Group& rGroup = m_astGroups[m_ulGroups];
    rGroup = Group{};
    if (SND_fn_lCreateMixerTool(&rGroup.m_pMixer, m_stFormat) != 0 ||
        SND_fn_lCreateResonatorTool(&rGroup.m_pBank, m_stFormat) != 0 || rGroup.m_pBank->Connect(rGroup.m_pMixer) < 0 ||
        m_pMixer->Connect(rGroup.m_pBank) < 0) {
        // The group count has not been raised yet, so after this clean-up the slot is free for
        // another try.
        SND_fn_vDestroyTool(&rGroup.m_pBank);
        SND_fn_vDestroyTool(&rGroup.m_pMixer);
        return -1;
    }
    rGroup.m_stModes = stModes;
    // Counting the group last keeps the loops over groups from meeting one without its tools. The
    // returned index is the count before the increment.
    return static_cast<s32>(m_ulGroups++);
}

bool CResonanceMixer::Attach(u32 ulGroup, CTool* pInput, s32 lId)
{
    Group& rGroup = m_astGroups[ulGroup];
    if (rGroup.m_ulInputs == kMaxInputs)
        return false;
    const s32 lPort = rGroup.m_pMixer->Connect(pInput);
    if (lPort < 0)
        return false;
    // The port is kept because Detach needs it to disconnect the tool from this group's mixer.
    rGroup.m_astInputs[rGroup.m_ulInputs++] = {pInput, lId, lPort};
    return true;
}

void CResonanceMixer::Detach(u32 ulGroup, u32 ulSlot)
{
    Group& rGroup = m_astGroups[ulGroup];
    rGroup.m_pMixer->Disconnect(rGroup.m_astInputs[ulSlot].m_lPort);
    // The last entry fills the gap, so slot numbers change: removing slot 0 of three moves slot 2
    // there and leaves two. Callers must not rely on a slot index after this call, only on the
    // input id.
    rGroup.m_astInputs[ulSlot] = rGroup.m_astInputs[--rGroup.m_ulInputs];
    // An emptied group keeps its mixer and resonator connected, and GroupFor hands it out again
    // for other modes.
    if (rGroup.m_ulInputs == 0)
        rGroup.m_stModes = {};
}

// Returns an id that stays valid when the input moves between groups. The modes only select the
// group here, so SetModes must follow to load them into the resonator. A failed call does not use
// up an id.
s32 CResonanceMixer::AddInput(CTool* pInput, const SND_st_ModeTable& stModes)
{
    SToolFormat stInput;
    if (!pInput)
        return -1;
    pInput->GetFormat(&stInput);
    if (!IsInputFormatCompatible(stInput))
        return -1;
    const s32 lGroup = GroupFor(stModes);
    if (lGroup < 0 || !Attach(static_cast<u32>(lGroup), pInput, m_lNextId))
        return -1;
    return m_lNextId++;
}

void CResonanceMixer::SetModes(s32 lInput, f32 fScale, const SND_st_ModeTable& stModes)
{
    s32 lGroup = FindGroup(lInput);
    if (lGroup < 0)
        return;
    if (!(m_astGroups[lGroup].m_stModes == stModes)) {
        Group& rOld = m_astGroups[lGroup];
        u32 ulSlot = 0;
        while (rOld.m_astInputs[ulSlot].m_lId != lInput)
            ++ulSlot;
        // The tool pointer is saved first, because Detach overwrites or drops this slot. The
        // search above needs no bound, since FindGroup has just found the id in this group.
        CTool* pTool = rOld.m_astInputs[ulSlot].m_pTool;
        Detach(static_cast<u32>(lGroup), ulSlot);
        // Looked up after detaching, so that a group left empty by the move can itself be reused,
        // even when all groups are taken.
        lGroup = GroupFor(stModes);
        if (lGroup < 0 || !Attach(static_cast<u32>(lGroup), pTool, lInput))
            return;
    }
    // The resonator is shared by the whole group, so the scale set last applies to all of its
    // inputs.
    m_astGroups[lGroup].m_pBank->SetModes(fScale, stModes.m_ulCount, stModes.m_pModes);
}

void CResonanceMixer::RemoveInput(s32 lInput)
{
    const s32 lGroup = FindGroup(lInput);
    if (lGroup < 0)
        return;
    Group& rGroup = m_astGroups[lGroup];
    for (u32 i = 0; i < rGroup.m_ulInputs; ++i)
        if (rGroup.m_astInputs[i].m_lId == lInput) {
            // Returns right away because Detach has reordered the slots. The removed tool is
            // disconnected, not destroyed.
            Detach(static_cast<u32>(lGroup), i);
            return;
        }
}

// ---- the sub-sound ----

CSubSoundTool::~CSubSoundTool()
{
    SND_fn_vDestroyPlayer(&m_pSub);
}

bool CSubSoundTool::IsFormatSupported(const SToolFormat& stFormat)
{
    return SND_fn_bIsMono16(stFormat);
}

// The new player is made and checked completely before the old one is dropped, so a failure leaves
// the current material playing. A reference speed of zero is refused because it is divided by
// below.
bool CSubSoundTool::SetMaterial(u32 ulMaterialKey)
{
    const SND_st_SoundTexture* pTexture = SND_fn_pstFindSoundTexture(ulMaterialKey);
    const _tdstBlockResourceMem* pSample = pTexture ? SND_fn_pstGetLoadedResource(pTexture->m_ulSample) : nullptr;
    if (!pSample || pSample->m_ulType != SND_C_ulResourceSample || pTexture->m_fReferenceSpeed == 0.0f)
        return false;
    _SoundParam stParams = {};
    stParams.m_rPitch = SND_C_rOne;
    // Starts at the silent level, so nothing is heard before Update has worked out the real
    // volume.
    stParams.m_rVolume = SND_C_rSilenceDb;
    stParams.m_ucPan = 64;
    stParams.m_ulFlags = SND_C_ulParamNoPosition;
    const SND_st_PlayerRequest stRequest = {pTexture->m_ulSample, 1, &m_stFormat, &stParams, nullptr, 0, 0, 0};
    CPlayer* pSub = nullptr;
    if (SND_fn_lCreateStreamPlayer(&pSub, &stRequest) != 0 || !pSub || !pSub->GetOutput(0)) {
        SND_fn_vDestroyPlayer(&pSub);
        return false;
    }
    SND_fn_vDestroyPlayer(&m_pSub);
    m_pSub = pSub;
    // This pointer comes from the sub player, so both must be replaced together or Process would
    // read from a destroyed player.
    m_pSubOutput = pSub->GetOutput(0);
    m_ulMaterial = ulMaterialKey;
    m_fInverseSpeed = 1.0f / pTexture->m_fReferenceSpeed;
    m_stParams = stParams;
    return true;
}

f32 CSubSoundTool::GetTime()
{
    return SND_fn_fCounterTime(m_bActive, m_ulCounter, m_stFormat.m_ulFrequency);
}

void CSubSoundTool::Pause()
{
    CTool::Pause();
    if (m_pSub)
        m_pSub->Pause();
}

void CSubSoundTool::Resume()
{
    CTool::Resume();
    if (m_pSub)
        m_pSub->Resume();
}

void CSubSoundTool::Update(f32 fLevel, const f32* pfValues)
{
    u32 ulMaterial;
    std::memcpy(&ulMaterial, &pfValues[0], sizeof ulMaterial);
    // A material that cannot be played keeps the old one.
    if (ulMaterial != m_ulMaterial && !SetMaterial(ulMaterial) && !m_pSub)
        return;
    const f32 fSpeed = pfValues[1];
    const f32 fRandom = 0.95f + 0.05f * (2.0f * SND_fn_fSynthRandom() - 1.0f);
    // Speed 3 at a reference speed of 4 gives pitch 0.75 before the random factor. That factor
    // runs from 0.90 to 1.00 for random values between 0 and 1, so it only ever lowers the pitch.
    f32 fPitch = fSpeed * m_fInverseSpeed * fRandom;
    // No number (a NaN speed) is as still as the floor; the resampler plays
    // no faster than its top.
    if (!(fPitch >= kPitchFloor))
        fPitch = kPitchFloor;
    if (fPitch > SND_C_fPitchMax)
        fPitch = SND_C_fPitchMax;
    // The fifth root makes volume rise quickly at low speeds: speed 1 gives the level itself, 1/32
    // gives 48 below it and 0 gives 96 below. Negative and NaN speeds are taken as 0, as their
    // power would not be a number.
    f32 fVolume = fLevel - 96.0f * (1.0f - std::pow(fSpeed > 0.0f ? fSpeed : 0.0f, 0.2f));
    // The comparison is negated so that a NaN volume also counts as silent.
    m_bSilent = fPitch <= kPitchFloor || !(fVolume >= -96.0f);
    if (m_bSilent)
        fVolume = -96.0f;
    // Past speed 1 the formula climbs above full scale: held there.
    if (fVolume > 0.0f)
        fVolume = 0.0f;
    // Both values go out as 16.16 fixed point: pitch 0.75 becomes 49152 and volume -48 becomes
    // -3145728.
    m_stParams.m_rPitch = static_cast<SndReal>(fPitch * 65536.0f);
    m_stParams.m_rVolume = static_cast<SndReal>(fVolume * 65536.0f);
    if (m_pSub)
        m_pSub->SetSoundParam(&m_stParams, 0);
}

void CSubSoundTool::Start(f32 fLevel, const f32* pfValues)
{
    m_ulCounter = 0;
    m_bActive = true;
    Update(fLevel, pfValues);
}

void CSubSoundTool::Stop()
{
    // This key stands for no material, so the next Start sees a change and creates a new sub
    // player, even for the same material.
    m_ulMaterial = 0xFFFFFFFEu;
    m_ulCounter = 0;
    m_bActive = false;
}

s32 CSubSoundTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    // While silent the sub player is not asked for samples and the time count stands still, though
    // the full frame count is reported.
    if (!m_bActive || m_bSilent || !m_pSubOutput) {
        *pulProduced = pBuffer->m_ulFrameCount;
        return SND_C_lToolSilence;
    }
    m_pSubOutput->Process(pBuffer, pulProduced, this);
    m_ulCounter += *pulProduced;
    return SND_C_lToolData;
}

s32 SND_fn_lCreateDampedSineTool(CDampedSineTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}

s32 SND_fn_lCreateImpactTool(CImpactTool** ppHolder, const SToolFormat& stFormat)
{
    if (SND_fn_lCreateTool(ppHolder, stFormat) != 0)
        return -1;
    if (!(*ppHolder)->Build()) {
        SND_fn_vDestroyTool(ppHolder);
        return -1;
    }
    return 0;
}

// Unlike a later change of material, which can fall back on the previous one, creation fails if
// the first material cannot be played.
s32 SND_fn_lCreateSubSoundTool(CSubSoundTool** ppHolder, const SToolFormat& stFormat, u32 ulMaterialKey)
{
    if (SND_fn_lCreateTool(ppHolder, stFormat) != 0)
        return -1;
    if (!(*ppHolder)->SetMaterial(ulMaterialKey)) {
        SND_fn_vDestroyTool(ppHolder);
        return -1;
    }
    return 0;
}

// Build must succeed before the tool is handed out, because every group connects to the final
// mixer it creates.
s32 SND_fn_lCreateResonanceMixer(CResonanceMixer** ppHolder, const SToolFormat& stFormat)
{
    if (SND_fn_lCreateTool(ppHolder, stFormat) != 0)
        return -1;
    if (!(*ppHolder)->Build()) {
        SND_fn_vDestroyTool(ppHolder);
        return -1;
    }
    return 0;
}
