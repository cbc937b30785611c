/*
 * Answers the save code's questions about an AI block and its models by plain lookup, changing
 * neither. A caller takes a count first, then asks for each index below it; an index at or past
 * the count gets null or false.
 */
#include "engine/ai/ai_model_variables.h"

#include "engine/ai/ai_memory.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"

// The saves see an AI block's model slots as its instances (model and
// memory), a model's object-memory descriptor as the instance list and its
// static descriptor as the shared list.

namespace {

const AI_st_MemoryDescriptor* ListOf(const AI_st_Model* pModel, bool bShared)
{
    // A null model and a model without that descriptor both come out as a null list, so callers
    // need a single test.
    if (!pModel)
        return nullptr;
    return bShared ? pModel->m_pstStaticDescriptor : pModel->m_pstObjectDescriptor;
}

}  // namespace

u32 AI_fn_ulGetInstanceCount(const AI_st_ObjectAI* pAI)
{
    return pAI ? pAI->m_ucModelCount : 0;
}

AI_st_Model* AI_fn_pstGetInstanceModel(const AI_st_ObjectAI* pAI, u32 ulInstance)
{
    // The count is compared before the slot is read: with 3 models, indexes 0 to 2 reach the array
    // and 3 gives null.
    return pAI && ulInstance < pAI->m_ucModelCount ? pAI->m_apstModels[ulInstance] : nullptr;
}

u8* AI_fn_pGetInstanceData(const AI_st_ObjectAI* pAI, u32 ulInstance)
{
    return pAI && ulInstance < pAI->m_ucModelCount ? pAI->m_apMemory[ulInstance] : nullptr;
}

u32 AI_fn_ulGetModelVariableCount(const AI_st_Model* pModel, bool bShared)
{
    const AI_st_MemoryDescriptor* pList = ListOf(pModel, bShared);
    return pList ? pList->m_ulCount : 0;
}

bool AI_fn_bGetModelVariable(const AI_st_Model* pModel, bool bShared, u32 ulIndex, AI_st_VariableInfo* pInfo)
{
    const AI_st_MemoryDescriptor* pList = ListOf(pModel, bShared);
    // On false, pInfo keeps whatever it held.
    if (!pList || ulIndex >= pList->m_ulCount || !pInfo)
        return false;
    const AI_st_DescriptorField& f = pList->m_astFields[ulIndex];
    pInfo->m_ulId = f.m_ulKey;
    pInfo->m_ulSize = f.m_ulSize;
    pInfo->m_ulOffset = f.m_ulOffset;
    pInfo->m_uwFlags = f.m_uwFlags;
    return true;
}

u8* AI_fn_pGetModelSharedValue(AI_st_Model* pModel, u32 ulOffset)
{
    // Reading the model's own static data directly would miss values that live in a parent.
    return AI_fn_pTranslateAddress(pModel, ulOffset);
}

u16 AI_fn_uwGetModelNumber(const AI_st_Model* pModel)
{
    return pModel ? pModel->m_uwTableIndex : 0;
}
