/*
 * Runs one registered effect over float audio pulled from an upstream tool. A node is created for
 * a format and given its effect once through SND_fn_lCreateNodeEffect; Process then pulls samples,
 * lays them out as one block per channel, runs the effect and interleaves the result again. The
 * node owns both the effect and the scratch buffer.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_node.h"

TEffectNode::~TEffectNode()
{
    // The registry looks up the destroy callback by the stored id, so nodes have to go before
    // their effect is unregistered.
    if (m_pEffect)
        CEffectManager::GetInstance().DestroyEffect(&m_stEntry, m_pEffect);
    SND_fn_vFree(m_pfPlanar);
}

s32 TEffectNode::Disconnect(s32)
{
    m_pInput = nullptr;
    m_ulInputCount = 0;
    return 1;
}

// Channels and frequency must match exactly, since Process converts neither.
bool TEffectNode::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSampleFloat && stFormat.m_ulChannels == m_stFormat.m_ulChannels &&
           stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
}

bool TEffectNode::IsFormatSupported(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSampleFloat && (stFormat.m_ulChannels == 1 || stFormat.m_ulChannels == 2);
}

s32 TEffectNode::Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*)
{
    const s32 lCode = PullFrom(m_pInput, pBuffer, pulProduced);
    // Silence is reported as a full request but returns below without running the effect, so the
    // effect's history does not advance.
    if (lCode == SND_C_lToolSilence)
        *pulProduced = pBuffer->m_ulFrameCount;
    const u32 ulGot = *pulProduced;
    if (lCode == SND_C_lToolSilence || lCode == SND_C_lToolError || m_ucActive != 1 || !m_pEffect || ulGot == 0)
        return lCode;

    const u32 ulChannels = m_stFormat.m_ulChannels;
    const u32 ulFrames = ulGot < pBuffer->m_ulFrameCount ? ulGot : pBuffer->m_ulFrameCount;
    auto* pfSamples = static_cast<f32*>(pBuffer->m_pSamples);
    // Every effect processes one block per channel: that is the form of the
    // request it is given, whatever its mode word says (the built-in effects
    // write 1 there, the engine's low-pass writes nothing), so a block of
    // several channels is always split.
    const bool bSplit = ulChannels > 1;
    if (bSplit && !SND_fn_bGrowToolBuffer(&m_pfPlanar, &m_ulPlanarCapacity, u64(ulFrames) * ulChannels)) {
        *pulProduced = 0;
        return SND_C_lToolError;
    }
    if (bSplit)
        for (u32 f = 0; f < ulFrames; ++f)
            for (u32 c = 0; c < ulChannels; ++c)
                m_pfPlanar[c * ulFrames + f] = pfSamples[f * ulChannels + c];
    // Sample f of channel c moves to c x frames + f. With 3 stereo frames, frame 1 of channel 1
    // goes from index 3 to index 4. Mono data already has this layout and is processed in place.
    SND_st_FXBuffer stBlock = {0, static_cast<u8>(ulChannels), m_stFormat.m_ulFrequency, ulFrames,
                               bSplit ? m_pfPlanar : pfSamples};
    m_pEffect->Process(&stBlock);
    if (bSplit)
        for (u32 f = 0; f < ulFrames; ++f)
            for (u32 c = 0; c < ulChannels; ++c)
                pfSamples[f * ulChannels + c] = m_pfPlanar[c * ulFrames + f];
    return lCode;
}

s32 SND_fn_lCreateEffectNode(TEffectNode** ppHolder, const SToolFormat& stFormat)
{
    return SND_fn_lCreateTool(ppHolder, stFormat);
}

s32 SND_fn_lCreateNodeEffect(TEffectNode* pNode, const SND_st_EffectChainEntry* pEntry)
{
    if (!pNode || !pEntry || pNode->m_pEffect)
        return SND_C_lEffectFail;
    // Kept for the destructor, which needs the same id and argument.
    pNode->m_stEntry = *pEntry;
    CEffect* pEffect = nullptr;
    // Success without an effect is also a failure; this catches a built-in effect that ran out of
    // memory.
    if (CEffectManager::GetInstance().CreateEffect(pEntry, &pEffect) != SND_C_lEffectOk || !pEffect)
        return SND_C_lEffectFail;
    pNode->m_pEffect = pEffect;
    return SND_C_lEffectOk;
}

s32 SND_fn_lSetNodeEffectParam(TEffectNode* pNode, u8 ucParam, const u32* pulRecord)
{
    if (!pNode || !pNode->GetEffect() || !pulRecord)
        return SND_C_lEffectFail;
    // The low byte of the first word is the value type, and the value starts at the second word.
    return pNode->GetEffect()->SetParam(ucParam, static_cast<u8>(pulRecord[0]), pulRecord + 1);
}
