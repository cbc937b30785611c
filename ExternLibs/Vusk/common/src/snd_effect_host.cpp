/*
 * Runs a voice's effects and works out the filtering that occlusion puts on it. Sound is pulled
 * from the input through m_pToFloat, the effect path and m_pToPcm, or straight from the input when
 * the path is bypassed. ApplyEffectParams copies the voice's effects, adds the private chain after
 * them and rebuilds or updates the path. UpdateOcclusion reduces the layers of materials to one
 * filter, fading large changes, and ApplyOcclusion writes that filter and the obstruction into the
 * last two effects. Change flags carry the news from the one to the other.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_host.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr f32 kOpen = 20000.0f;  // Hz: a band that limits nothing
constexpr f32 kCentreMin = 20.0f;
constexpr f32 kBandwidthMin = 40.0f;
constexpr f32 kGainMin = -96.0f;
constexpr f32 kGainMax = 6.0f;
constexpr f32 kTransitionSpeed = 4.0f;  // a quarter of a second
constexpr f32 kTransitionMeasure = 0.3f;
constexpr SND_st_OcclusionFilter kOpenFilter = {kOpen, kOpen, 0.0f, 0};

// Borrowed, not owned, and null until set: it serves here as the source of the default occlusion
// material.
RDRenderer* g_pRenderer = nullptr;

void ClampBand(SND_st_OcclusionFilter* pFilter)
{
    pFilter->m_fCentre = std::clamp(pFilter->m_fCentre, kCentreMin, kOpen);
    pFilter->m_fBandwidth = std::clamp(pFilter->m_fBandwidth, kBandwidthMin, kOpen);
}

void Clamp(SND_st_OcclusionFilter* pFilter)
{
    ClampBand(pFilter);
    pFilter->m_fGain = std::clamp(pFilter->m_fGain, kGainMin, kGainMax);
}

f32 Low(const SND_st_OcclusionFilter& f)
{
    return f.m_fCentre - f.m_fBandwidth / 2;
}

// An amount of 1 keeps the bandwidth and 0 opens it to 20000 Hz. The small powers hold it narrow
// for most amounts: 1000 Hz at an amount of 0.5 widens to about 2272 Hz with a power of 0.1 and
// about 4567 Hz with 0.3.
f32 Widened(f32 fBandwidth, f32 fAmount, f32 fPower)
{
    return fBandwidth + (kOpen - fBandwidth) * (1.0f - std::pow(fAmount, fPower));
}

// Edges of 500 and 1500 give a centre of 1000 and a bandwidth of 1000; the clamp afterwards may
// move the edges.
void SetBand(SND_st_OcclusionFilter* pFilter, f32 fLow, f32 fHigh)
{
    pFilter->m_fCentre = (fLow + fHigh) / 2;
    pFilter->m_fBandwidth = fHigh - fLow;
    ClampBand(pFilter);
}

bool SameFilter(const SND_st_OcclusionFilter& a, const SND_st_OcclusionFilter& b)
{
    return a.m_fCentre == b.m_fCentre && a.m_fBandwidth == b.m_fBandwidth && a.m_fGain == b.m_fGain &&
           a.m_ulFlags == b.m_ulFlags;
}

// Centre and flags are left out: at full bandwidth and no gain, filters that differ in those alone
// are treated alike.
bool IsOpen(const SND_st_OcclusionFilter& f)
{
    return f.m_fBandwidth == kOpen && f.m_fGain == 0.0f;
}

const SND_st_OcclusionMaterial* FindMaterial(s32 lId, bool* pbUnknown)
{
    *pbUnknown = false;
    // A missing default material returns null without being called unknown, so the caller skips it
    // instead of giving up the whole update.
    if (lId == SND_C_lDefaultOcclusionMaterial)
        return g_pRenderer ? static_cast<const SND_st_OcclusionMaterial*>(g_pRenderer->GetDefaultOcclusionMaterial())
                           : nullptr;
    const SND_st_OcclusionMaterial* pMaterial = SND_fn_pstFindOcclusionMaterial(lId);
    *pbUnknown = !pMaterial;
    return pMaterial;
}

// Stores a value under a parameter's key, reusing the one already there. The map's head stands for
// "not found" and for a failed insertion.
bool SetValue(sndCMap* pMap, u8 ucParam, u8 ucType, const void* pValue)
{
    sndCMapNode* pNode = pMap->Find(ucParam);
    if (pNode == pMap->GetHead()) {
        auto* pNew = static_cast<SND_st_EffectParamValue*>(SND_fn_pAlloc(sizeof(SND_st_EffectParamValue)));
        if (!pNew)
            return false;
        pNode = pMap->Insert(ucParam, pNew);
        if (pNode == pMap->GetHead()) {
            SND_fn_vFree(pNew);
            return false;
        }
    }
    auto* pStored = static_cast<SND_st_EffectParamValue*>(pNode->m_pValue);
    *pStored = SND_st_EffectParamValue{ucType, {}};
    // Four bytes are read whatever the type, so pValue must point to at least that many.
    std::memcpy(pStored->m_aucValue, pValue, 4);
    return true;
}

// The map does not free its values, so they go first. The map was built in place on engine memory,
// hence the explicit destructor before the free.
void FreeMap(sndCMap* pMap)
{
    if (!pMap)
        return;
    for (sndCMapNode* p = pMap->GetFirst(); p != pMap->GetHead(); p = sndCMap::Successor(p))
        SND_fn_vFree(p->m_pValue);
    pMap->~sndCMap();
    SND_fn_vFree(pMap);
}

// A copy of a parameter map with values of its own; an empty map for none.
sndCMap* CopyMap(sndCMap* pSource)
{
    void* pMemory = SND_fn_pAlloc(sizeof(sndCMap));
    if (!pMemory)
        return nullptr;
    auto* pCopy = new (pMemory) sndCMap();
    if (pSource)
        for (sndCMapNode* p = pSource->GetFirst(); p != pSource->GetHead(); p = sndCMap::Successor(p)) {
            const auto* pValue = static_cast<const SND_st_EffectParamValue*>(p->m_pValue);
            // Entries without a value are left out of the copy. If one cannot be stored, the whole
            // copy is dropped, so a caller gets a full map or null.
            if (pValue && !SetValue(pCopy, static_cast<u8>(p->m_ulKey), pValue->m_ucType, pValue->m_aucValue)) {
                FreeMap(pCopy);
                return nullptr;
            }
        }
    return pCopy;
}

}  // namespace

void SND_fn_vSetOcclusionRenderer(RDRenderer* pRenderer)
{
    g_pRenderer = pRenderer;
}

CEffectHostTool::~CEffectHostTool()
{
    SND_fn_vDestroyTool(&m_pToPcm);
    SND_fn_vDestroyTool(&m_pToFloat);
    FreeEffects();
    SND_fn_vDestroyTimer(m_hTransition);
}

// Takes one input, and only after SetFormat has made the converters. The input is linked to
// m_pToFloat for the effects and also kept in m_pInput for the bypass.
s32 CEffectHostTool::Connect(CTool* pInput)
{
    if (m_ulInputCount != 0 || !pInput || !m_pToFloat)
        return -1;
    SToolFormat stFormat;
    pInput->GetFormat(&stFormat);
    if (!IsInputFormatCompatible(stFormat) || m_pToFloat->Connect(pInput) == -1)
        return -1;
    m_pInput = pInput;
    m_ulInputCount = 1;
    return 0;
}

s32 CEffectHostTool::Disconnect(s32 lPort)
{
    if (lPort != 0 || m_ulInputCount == 0)
        return 0;
    m_pToFloat->Disconnect(0);
    m_pInput = nullptr;
    m_ulInputCount = 0;
    return 1;
}

// The host does not resample or remix: input and output must agree in sample type, channels and
// rate, and the type must be float or 16-bit PCM.
bool CEffectHostTool::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return (stFormat.m_ulSampleType == SND_C_ulSampleFloat || stFormat.m_ulSampleType == SND_C_ulSamplePcm16) &&
           stFormat.m_ulSampleType == m_stFormat.m_ulSampleType && stFormat.m_ulChannels == m_stFormat.m_ulChannels &&
           stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
}

bool CEffectHostTool::SetFormat(const SToolFormat& stFormat)
{
    // A chain being rebuilt gives the host its format again: the same one
    // keeps the converters and the effect path linked to them; another one
    // is refused and the chain builds a new host.
    if (m_pToFloat)
        return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType &&
               stFormat.m_ulChannels == m_stFormat.m_ulChannels && stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
    if (!CTool::SetFormat(stFormat))
        return false;
    // The effects work on float samples at the voice's own channels and rate, so just the sample
    // type differs between the two converters.
    const SToolFormat stFloat = {SND_C_ulSampleFloat, stFormat.m_ulChannels, stFormat.m_ulFrequency};
    if (SND_fn_lCreateConverterTool(&m_pToPcm, stFormat) != 0 ||
        SND_fn_lCreateConverterTool(&m_pToFloat, stFloat) != 0 || m_pToPcm->Connect(m_pToFloat) == -1) {
        SND_fn_vDestroyTool(&m_pToPcm);
        SND_fn_vDestroyTool(&m_pToFloat);
        return false;
    }
    // The converters start out joined directly on port 0; LinkOutput undoes that link when the
    // effect path goes between them.
    m_lOutputLink = 0;
    m_pToPcm->SetPartner(m_pToFloat);
    return true;
}

s32 CEffectHostTool::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    return PullFrom(m_Path.IsBypassed() ? m_pInput : static_cast<CTool*>(m_pToPcm), pBuffer, pulProduced);
}

void CEffectHostTool::Reset()
{
    CTool::Reset();
    if (m_pToFloat)
        m_pToFloat->Reset();
    if (m_pToPcm)
        m_pToPcm->Reset();
    m_Path.Reset();
}

void CEffectHostTool::RunAgainAfterSeek()
{
    CTool::RunAgainAfterSeek();
    if (m_pToFloat)
        m_pToFloat->RunAgainAfterSeek();
    if (m_pToPcm)
        m_pToPcm->RunAgainAfterSeek();
    for (u32 i = 0; i < m_Path.GetNodeCount(); ++i)
        if (TEffectNode* pNode = m_Path.GetNode(i))
            pNode->RunAgainAfterSeek();
}

// ---- effect parameters ----

void CEffectHostTool::FreeEffects()
{
    // Relies on m_ulEffectCount counting only effects whose map is in place, as the loop in
    // CopyEffects ensures.
    for (u32 i = 0; i < m_ulEffectCount; ++i)
        FreeMap(m_pEffects[i].m_stParams.m_pParams);
    SND_fn_vFree(m_pEffects);
    m_pEffects = nullptr;
    m_ulEffectCount = 0;
    m_aEntries.Resize(0);
    m_aParams.Resize(0);
}

bool CEffectHostTool::CopyEffects(const SND_st_EffectChainDescription* pDescription)
{
    FreeEffects();
    const u32 ulVoice = pDescription ? pDescription->m_aChain.GetCount() : 0;
    const VUSKFXCHAINHANDLE hPrivate = SND_fn_hGetPrivateEffectChain();
    const u32 ulPrivate = hPrivate ? hPrivate->m_ulCount : 0;
    // The private effects follow the voice's own, so they are at the end of the chain, where
    // ApplyOcclusion looks for them.
    const u32 ulCount = ulVoice + ulPrivate;
    if (ulCount == 0)
        return true;
    m_pEffects = static_cast<Effect*>(SND_fn_pAlloc(ulCount * u32(sizeof(Effect))));
    if (!m_pEffects || !m_aEntries.Resize(ulCount) || !m_aParams.Resize(ulCount)) {
        FreeEffects();
        return false;
    }
    for (; m_ulEffectCount < ulCount; ++m_ulEffectCount) {
        const u32 i = m_ulEffectCount;
        const SND_st_EffectChainEntry* pEntry = i < ulVoice ? pDescription->m_aChain[i] : hPrivate->m_ppEntries[i - ulVoice];
        // The description may hold fewer parameter sets than effects; an effect without one starts
        // inactive with an empty map.
        const bool bDescribed = i < ulVoice && i < pDescription->m_aParams.GetCount();
        Effect& effect = m_pEffects[i];
        effect.m_stEntry = pEntry ? *pEntry : SND_st_EffectChainEntry{0xFFFFFFFFu, 0};
        effect.m_stParams.m_ucActive = bDescribed ? pDescription->m_aParams[i].m_ucActive : 0;
        effect.m_stParams.m_pParams = CopyMap(bDescribed ? pDescription->m_aParams[i].m_pParams : nullptr);
        if (!effect.m_stParams.m_pParams) {
            FreeEffects();
            return false;
        }
        // Points into m_pEffects, so the entries hold until FreeEffects.
        m_aEntries[i] = &effect.m_stEntry;
        // Shares the map pointer with m_pEffects, which alone frees it.
        m_aParams[i] = effect.m_stParams;
    }
    return true;
}

void CEffectHostTool::CopyStates(const SND_st_EffectChainDescription* pDescription)
{
    const u32 ulPrivate = SND_fn_hGetPrivateEffectChain() ? SND_fn_hGetPrivateEffectChain()->m_ulCount : 0;
    // Counts the voice's own effects, so the private ones keep the parameters ApplyOcclusion gave
    // them. With five effects of which two are private, the first three are refreshed.
    const u32 ulVoice = m_ulEffectCount > ulPrivate ? m_ulEffectCount - ulPrivate : 0;
    for (u32 i = 0; i < ulVoice && i < pDescription->m_aParams.GetCount(); ++i) {
        const SND_st_EffectParamEntry& stSource = pDescription->m_aParams[i];
        sndCMap* pCopy = CopyMap(stSource.m_pParams);
        // The new map is made before the old one is freed: if there is no memory for it, the
        // effect keeps its previous state.
        if (!pCopy)
            continue;
        FreeMap(m_pEffects[i].m_stParams.m_pParams);
        m_pEffects[i].m_stParams = SND_st_EffectParamEntry{stSource.m_ucActive, pCopy};
        m_aParams[i] = m_pEffects[i].m_stParams;
    }
}

void CEffectHostTool::ApplyParams()
{
    m_Path.SetFXParams(m_aParams);
}

void CEffectHostTool::LinkOutput()
{
    // -1 means no link, which is what a failed Connect leaves behind.
    if (m_lOutputLink != -1)
        m_pToPcm->Disconnect(m_lOutputLink);
    m_lOutputLink = m_pToPcm->Connect(m_Path.GetOutput(0));
}

void CEffectHostTool::ApplyEffectParams(const SND_st_EffectChainDescription* pDescription)
{
    if (!m_pToPcm)
        return;
    // A changed chain needs new nodes and new links; changed values or active flags need only
    // fresh copies handed to the existing path.
    if (m_ulRebuildPending || (pDescription && pDescription->m_ulChainChanged)) {
        if (!CopyEffects(pDescription))
            return;
        // A failed build leaves the path empty: the host then reads its input.
        m_Path.Build(m_aEntries, m_pToFloat);
        // The parameters go to the nodes just built, before the output converter is linked to
        // them.
        ApplyParams();
        LinkOutput();
        m_ulRebuildPending = 0;
    } else if (pDescription && (pDescription->m_ulParamsChanged || pDescription->m_ulActiveChanged)) {
        CopyStates(pDescription);
        ApplyParams();
    }
}

// ---- occlusion ----

void CEffectHostTool::UpdateOcclusion(const SND_st_OcclusionInput* pOcclusion)
{
    if (!pOcclusion)
        return;
    // Materials within a layer add up: their bands are intersected and their gains summed. Layers
    // are then blended by weight into one result. Flag bit 1 marks a material that limits the
    // band, and bit 2 one that changes the gain.
    u32 ulCount = 0;
    f32 fSum = 0.0f;
    SND_st_OcclusionFilter stResult = kOpenFilter;
    const u32 ulLayers = std::min(pOcclusion->m_ulLayerCount, SND_C_ulOcclusionLayers);
    for (u32 l = 0; l < ulLayers; ++l) {
        const SND_st_OcclusionLayer& stLayer = pOcclusion->m_astLayers[l];
        SND_st_OcclusionFilter stFilter = kOpenFilter;
        bool bFirst = true;
        const u32 ulMaterials = std::min(stLayer.m_ulMaterialCount, SND_C_ulOcclusionMaterials);
        ulCount += stLayer.m_ulMaterialCount;
        for (u32 m = 0; m < ulMaterials; ++m) {
            const SND_st_OcclusionMaterialAmount& stAmount = stLayer.m_astMaterials[m];
            if (stAmount.m_lMaterialId == SND_C_lNoOcclusionMaterial)
                continue;
            bool bUnknown;
            const SND_st_OcclusionMaterial* pMaterial = FindMaterial(stAmount.m_lMaterialId, &bUnknown);
            if (bUnknown) {
                char acText[64];
                std::snprintf(acText, sizeof acText, "Invalid occlusion material Id %d.", stAmount.m_lMaterialId);
                // Occlusion comes with every update: said once a material.
                if (SND_fn_bFirstReport(SND_C_ulReportOcclusionMaterial, static_cast<u32>(stAmount.m_lMaterialId)))
                    SND_fn_vDisplayError(8, acText);
                // Leaves before anything is stored, so the previous filter and sums remain in
                // force.
                return;
            }
            const f32 fAmount = stAmount.m_fAmount;
            // Disabled materials count too: the sum only measures how much the occlusion has
            // changed since the last update.
            fSum += fAmount;
            if (!pMaterial || pMaterial->m_ulEnabled == 0)
                continue;
            // The first enabled material sets the layer's filter outright, as there is no earlier
            // band to intersect with.
            if (bFirst) {
                bFirst = false;
                stFilter = {pMaterial->m_fCentreFrequency, Widened(pMaterial->m_fBandwidth, fAmount, 0.1f),
                            fAmount * pMaterial->m_fGain, pMaterial->m_ulFilterFlags};
                continue;
            }
            if (pMaterial->m_ulFilterFlags & 1) {
                const f32 w = Widened(pMaterial->m_fBandwidth, fAmount, 0.3f);
                const f32 fLow = pMaterial->m_fCentreFrequency - w / 2;
                const f32 fHigh = fLow + w;
                const f32 fLayerLow = Low(stFilter);
                const f32 fLayerHigh = fLayerLow + stFilter.m_fBandwidth;
                // Bands that do not meet let nothing through both, so the layer gets the narrowest
                // band at the lowest centre and 96 less gain.
                if (fHigh < fLayerLow || fLow > fLayerHigh) {
                    stFilter.m_fCentre = kCentreMin;
                    stFilter.m_fBandwidth = kBandwidthMin;
                    stFilter.m_fGain += kGainMin;
                } else {
                    // What passes both is the overlap: 500 to 1500 with 1000 to 3000 leaves 1000
                    // to 1500, a centre of 1250 and a bandwidth of 500.
                    SetBand(&stFilter, std::max(fLow, fLayerLow), std::min(fHigh, fLayerHigh));
                }
            }
            if (pMaterial->m_ulFilterFlags & 2)
                stFilter.m_fGain += pMaterial->m_fGain * fAmount;
            stFilter.m_ulFlags |= pMaterial->m_ulFilterFlags;
        }
        // The first layer is the base of the blend, so its weight is not used.
        if (l == 0) {
            stResult = stFilter;
            continue;
        }
        const f32 w = stLayer.m_fWeight;
        if (stFilter.m_ulFlags & 1) {
            const f32 fLow = Low(stResult), fHigh = fLow + stResult.m_fBandwidth;
            const f32 fLowP = Low(stFilter), fHighP = fLowP + stFilter.m_fBandwidth;
            // Averaging the edges of separate bands would open frequencies that neither passes, so
            // the lower band is taken whole and the weight is ignored.
            if (fHighP < fLow || fLowP > fHigh) {
                if (fLowP < fLow) {
                    stResult.m_fCentre = stFilter.m_fCentre;
                    stResult.m_fBandwidth = stFilter.m_fBandwidth;
                    ClampBand(&stResult);
                }
            } else {
                // Each edge moves by the weight: with 0.25, a low edge of 100 against the layer's
                // 500 becomes 200.
                SetBand(&stResult, w * fLowP + (1 - w) * fLow, w * fHighP + (1 - w) * fHigh);
            }
        }
        if (stFilter.m_ulFlags & 2)
            stResult.m_fGain = (1 - w) * stResult.m_fGain + w * stFilter.m_fGain;
        stResult.m_ulFlags |= stFilter.m_ulFlags;
    }
    Clamp(&stResult);

    // Going from one open filter to another is no change, even if their centres differ.
    bool bChanged = !SameFilter(stResult, m_stFilter) && !(IsOpen(stResult) && IsOpen(m_stFilter));
    const SND_st_OcclusionSettings* pSettings = SND_fn_pstGetOcclusionSettings();
    if (pSettings && pSettings->m_ulEnabled && pOcclusion->m_fObstruction != m_fObstruction) {
        m_ulObstructionChanged = 1;
        m_fObstruction = pOcclusion->m_fObstruction;
    }
    // The change in the sum per material: from 0.2 to 1.0 over two materials gives 0.4, enough to
    // start a transition.
    f32 fMeasure = std::fabs(fSum - m_fAmountSum);
    if (ulCount)
        fMeasure /= static_cast<f32>(ulCount);
    // The first update takes its filter at once, since there is nothing yet to fade from. Later a
    // fade needs a new material count or a large change in amount; smaller changes are applied
    // directly.
    if (m_ulInitialised && (ulCount != m_ulMaterialCount || fMeasure > kTransitionMeasure) && bChanged) {
        if (m_hTransition == SND_fn_hNoTimer())
            m_hTransition = SND_fn_hCreateTimer();
        else
            SND_fn_vResetTimer(m_hTransition);
        // Starts from the filter in force, which may itself be halfway through a fade, so a
        // restart makes no jump.
        m_stTransitionStart = m_stFilter;
    }
    if (m_hTransition != SND_fn_hNoTimer()) {
        // After 0.1 seconds t is 0.4, so the filter is 40 percent of the way to the result.
        f32 t = SND_fn_fGetCurrentTime(m_hTransition) * kTransitionSpeed;
        if (t > 1.0f) {
            EndTransition();
            // With t held at 1 the blend below lands exactly on the result in the update that ends
            // the fade.
            t = 1.0f;
        }
        const SND_st_OcclusionFilter& s = m_stTransitionStart;
        // The target is this update's result, so a fade follows occlusion that keeps moving. The
        // flags cannot be blended and switch at once.
        m_stFilter = {t * stResult.m_fCentre + (1 - t) * s.m_fCentre,
                      t * stResult.m_fBandwidth + (1 - t) * s.m_fBandwidth,
                      t * stResult.m_fGain + (1 - t) * s.m_fGain, stResult.m_ulFlags};
        bChanged = true;
    } else if (bChanged) {
        m_stFilter = stResult;
    }
    if (bChanged)
        m_ulFilterChanged = 1;
    Clamp(&m_stFilter);
    m_fAmountSum = fSum;
    m_ulMaterialCount = ulCount;
    m_ulInitialised = 1;
}

void CEffectHostTool::EndTransition()
{
    SND_fn_vDestroyTimer(m_hTransition);
    // The empty handle is what tells UpdateOcclusion that no fade is running.
    m_hTransition = SND_fn_hNoTimer();
}

void CEffectHostTool::ApplyOcclusion(bool bForce)
{
    if (!bForce && !m_ulFilterChanged && !m_ulObstructionChanged)
        return;
    const SND_st_OcclusionSettings* pSettings = SND_fn_pstGetOcclusionSettings();
    const f32 fMin = pSettings ? pSettings->m_fObstructionCutoffFull : kOpen;
    const f32 fMax = pSettings ? pSettings->m_fObstructionCutoffNone : kOpen;
    // No obstruction gives fMax and full obstruction fMin. The small power brings the cutoff down
    // early: at 0.5 it is already within 7 percent of the range above fMin. Without settings both
    // ends are 20000 Hz.
    const f32 fCutoff = fMin + (fMax - fMin) * (1.0f - std::pow(m_fObstruction, 0.1f));
    // The two effects are found by position alone: the chain has to end with the occlusion band
    // filter followed by the low pass.
    if (m_ulEffectCount >= 2) {
        SND_st_EffectParamEntry& stLowPass = m_pEffects[m_ulEffectCount - 1].m_stParams;
        SND_st_EffectParamEntry& stBand = m_pEffects[m_ulEffectCount - 2].m_stParams;
        const s32 lFlags = static_cast<s32>(m_stFilter.m_ulFlags);
        SetValue(stLowPass.m_pParams, SND_cl_LowPassEffect::E_Cutoff, SND_C_ucEffectValueFloat, &fCutoff);
        SetValue(stBand.m_pParams, SND_cl_OcclusionFilterEffect::E_Mode, SND_C_ucEffectValueInteger, &lFlags);
        SetValue(stBand.m_pParams, SND_cl_BandPassEffect::E_Centre, SND_C_ucEffectValueFloat, &m_stFilter.m_fCentre);
        SetValue(stBand.m_pParams, SND_cl_BandPassEffect::E_Bandwidth, SND_C_ucEffectValueFloat,
                 &m_stFilter.m_fBandwidth);
        SetValue(stBand.m_pParams, SND_cl_BandPassEffect::E_Gain, SND_C_ucEffectValueFloat, &m_stFilter.m_fGain);
        // Each filter is switched off when it has nothing to do: the low pass without obstruction,
        // the band filter without flags.
        stLowPass.m_ucActive = m_fObstruction > 0.0f;
        stBand.m_ucActive = m_stFilter.m_ulFlags != 0;
        // The maps are shared with m_aParams but the active flags are copies, so the entries must
        // be written back before ApplyParams passes them on.
        m_aParams[m_ulEffectCount - 1] = stLowPass;
        m_aParams[m_ulEffectCount - 2] = stBand;
    }
    m_ulFilterChanged = 0;
    m_ulObstructionChanged = 0;
    ApplyParams();
}

s32 SND_fn_lCreateEffectHostTool(CEffectHostTool** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}
