/*
 * Turns a list of effect entries into a line of connected nodes fed by one input tool. Build
 * creates a node per entry and links each to the one before it, so pulling from the output runs
 * the effects in entry order. SetFXParams later addresses the nodes by the same positions. The
 * path owns its nodes but does not destroy the input.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_path.h"

#include <cstring>

CEffectPath::~CEffectPath()
{
    Clear();
    SND_fn_vFree(m_ppNodes);
}

// The array and m_pInput are kept: Build reuses the array when it is large enough.
void CEffectPath::Clear()
{
    for (u32 i = 0; i < m_ulCount; ++i)
        SND_fn_vDestroyTool(&m_ppNodes[i]);
    m_ulCount = 0;
    m_lFirstLink = -1;
}

CTool* CEffectPath::GetOutput(u32)
{
    // Without nodes the input itself is the output, so an empty path passes the audio straight
    // through.
    return m_ulCount ? m_ppNodes[m_ulCount - 1] : m_pInput;
}

void CEffectPath::Reset()
{
    for (u32 i = 0; i < m_ulCount; ++i)
        m_ppNodes[i]->Reset();
}

s32 CEffectPath::Build(const sndCArray<SND_st_EffectChainEntry*>& aEntries, CTool* pInput)
{
    Clear();
    m_pInput = pInput;
    if (!pInput)
        return SND_C_lEffectFail;
    SToolFormat stFormat;
    pInput->GetFormat(&stFormat);
    // Only the low eight bits are used, so a path has at most 255 nodes.
    const u32 ulEntries = aEntries.GetCount() & 0xFF;
    s32 lResult = SND_C_lEffectOk;
    if (ulEntries > m_ulCapacity) {
        auto** ppNew = static_cast<TEffectNode**>(SND_fn_pAlloc(ulEntries * u32(sizeof(TEffectNode*))));
        if (ppNew) {
            // Clear has already emptied the old array, so there is nothing to copy over.
            SND_fn_vFree(m_ppNodes);
            m_ppNodes = ppNew;
            m_ulCapacity = ulEntries;
        } else {
            lResult = SND_C_lEffectFail;
        }
    }
    CEffectManager& registry = CEffectManager::GetInstance();
    for (u32 i = 0; lResult == SND_C_lEffectOk && i < ulEntries; ++i) {
        const SND_st_EffectChainEntry* pEntry = aEntries[i];
        TEffectNode* pNode = nullptr;
        if (!pEntry || !registry.IsEffectRegistered(pEntry->m_ulEffectId) ||
            SND_fn_lCreateEffectNode(&pNode, stFormat) != 0) {
            lResult = SND_C_lEffectFail;
            break;
        }
        lResult = SND_fn_lCreateNodeEffect(pNode, pEntry);
        if (lResult != SND_C_lEffectOk) {
            // The node is not in m_ppNodes yet, so the Clear below would not reach it.
            SND_fn_vDestroyTool(&pNode);
            break;
        }
        m_ppNodes[m_ulCount++] = pNode;
    }
    // Runs from the last node down to node 1: with 3 nodes i is 2, then 1. Node 0 is left out
    // because it takes the outside input, which is connected only after the inner links have
    // succeeded.
    for (u32 i = m_ulCount; lResult == SND_C_lEffectOk && i-- > 1;) {
        m_ppNodes[i]->Disconnect(0);
        if (m_ppNodes[i]->Connect(m_ppNodes[i - 1]) == -1)
            lResult = SND_C_lEffectFail;
    }
    if (lResult == SND_C_lEffectOk && m_ulCount) {
        m_lFirstLink = m_ppNodes[0]->Connect(pInput);
        if (m_lFirstLink == -1)
            lResult = SND_C_lEffectFail;
    }
    if (lResult != SND_C_lEffectOk) {
        // Nothing half-built is kept: an empty path without input.
        Clear();
        m_pInput = nullptr;
    }
    return lResult;
}

s32 CEffectPath::SetFXParams(const sndCArray<SND_st_EffectParamEntry>& aEntries)
{
    const u32 ulEntries = aEntries.GetCount() & 0xFF;
    // Entries and nodes pair up by position, and a surplus on either side is ignored.
    for (u32 i = 0; i < ulEntries && i < m_ulCount; ++i) {
        TEffectNode* pNode = m_ppNodes[i];
        const SND_st_EffectParamEntry& stEntry = aEntries[i];
        CEffect* pEffect = pNode->GetEffect();
        if (!pEffect)
            continue;
        if (stEntry.m_pParams) {
            sndCMap& params = *stEntry.m_pParams;
            for (sndCMapNode* p = params.GetFirst(); p != params.GetHead(); p = sndCMap::Successor(p)) {
                const auto* pValue = static_cast<const SND_st_EffectParamValue*>(p->m_pValue);
                // Stopping here keeps the parameters set so far, but skips this entry's active
                // state and the entries after it.
                if (!pValue || pEffect->SetParam(static_cast<u8>(p->m_ulKey), pValue->m_ucType, pValue->m_aucValue) < 0) {
                    SND_fn_vDisplayErrorEx(0, "CEffectPath::SetFXParams -> Problem setting parameters",
                                           SND_C_ulErrorLevelError);
                    return SND_C_lEffectFail;
                }
            }
        }
        // Both places need the change: the node's Process checks its own byte, while a filter
        // checks the flag in its block.
        if (stEntry.m_ucActive != pNode->GetActive()) {
            pNode->SetActiveByte(stEntry.m_ucActive);
            pEffect->SetActive(stEntry.m_ucActive != 0);
        }
    }
    return SND_C_lEffectOk;
}

bool CEffectPath::IsBypassed() const
{
    for (u32 i = 0; i < m_ulCount; ++i)
        if (m_ppNodes[i]->GetActive())
            return false;
    return true;
}
