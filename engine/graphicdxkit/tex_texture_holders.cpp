// Texture holders: the texture slots of material layers, their binding to the
// ids of streamed keys, and the rule that picks the texture a holder shows.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "trov/core/trov_log.h"

namespace {

// Raised when a holder is read or copied and lowered when one is freed. The decrement stops at
// zero because a holder that was merely initialised can be freed too.
u32 g_ulHoldersRead = 0;

bool IsKey(BIG_Key ulKey)
{
    return ulKey != BIG_C_ulNoKey && ulKey != 0;
}

bool IsLoaded(s32 lIndex)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    return poKeys && lIndex >= 0 && poKeys->pGetObject(lIndex) != nullptr;
}

// Only a texture entry may fill a texture field: a key of another type would
// have its object released as a texture.
bool IsTextureKey(BIG_Key ulKey)
{
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey);
    return uwType == 20705 || uwType == 3718;
}

void RequestInto(BIG_Key ulKey, TEX_st_Texture** ppstSlot)
{
    if (IsTextureKey(ulKey))
        LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(ppstSlot), 1);
}

void Unbind(TEX_st_TextureHolder* pstHolder)
{
    if (pstHolder->m_uwId != TEX_C_uwNoTextureId)
        TEX_fn_bUnbindTextureId(pstHolder, TEX_fn_pstGetTextureIdEntry(pstHolder->m_uwId));
    // Cleared here as well because the unbind call returns early, leaving the holder's id as it
    // was, when the id table is gone or the holder is not in the entry's chain.
    pstHolder->m_uwId = TEX_C_uwNoTextureId;
    pstHolder->m_pstNext = nullptr;
}

// A texture whose count is full refuses the field, which then keeps what it
// held: it takes nothing and so lets go of nothing.
void Keep(TEX_st_Texture** ppstField, TEX_st_Texture* pstTexture)
{
    if (*ppstField == pstTexture)
        return;
    if (pstTexture && !TEX_fn_bAddTextureReference(pstTexture))
        return;
    TEX_st_Texture* pstPrevious = *ppstField;
    *ppstField = pstTexture;
    TEX_fn_vReleaseTexture(pstPrevious);
}

}  // namespace

// Overwrites the pointers without releasing them, so the holder must not own textures or be linked
// to an id at that point.
void TEX_fn_vInitTextureHolder(TEX_st_TextureHolder* pstHolder)
{
    if (pstHolder)
        *pstHolder = {nullptr, nullptr, nullptr, nullptr, TEX_C_uwNoTextureId, TEX_C_ucDefaultHolderPriority, 0};
}

bool TEX_fn_bAddHolder(TEX_st_TextureHolder* pstHolder)
{
    TEX_st_TextureManager* pstManager = TEX_fn_pstGetTextureManager();
    if (!pstManager || !pstHolder)
        return false;
    if (pstManager->m_ulHolderCount >= TEX_C_ulMaxHolders) {
        Trov::LogF(Trov::LogError, "TEX: the texture manager lists %u holders already\n", TEX_C_ulMaxHolders);
        return false;
    }
    // The manager stores the address, not a copy, so a listed holder has to stay where it is until
    // TEX_fn_vFreeTextureHolder takes it out.
    pstManager->m_apstHolders[pstManager->m_ulHolderCount++] = pstHolder;
    return true;
}

// Returns true when the streamed key was requested, which tells the reader to bind the holder to
// that key's id. With streaming on, a streamed key that has an index replaces the base request.
// With streaming off, or without a streamed key, the base key is requested and the result is
// false.
bool TEX_fn_bLoadHolder(TEX_st_TextureHolder* pstHolder, BIG_Key ulBaseKey, BIG_Key ulStreamedKey)
{
    TEX_st_TextureManager* pstManager = TEX_fn_pstGetTextureManager();
    if (!pstHolder)
        return false;
    if (ulBaseKey != BIG_C_ulNoKey) {
        const s32 lBase = BIG_fn_lKeyToIndex(ulBaseKey);
        if (pstManager && lBase >= 0 && !IsLoaded(lBase))
            ++pstManager->m_ulMissingBases;
    }
    if (IsKey(ulStreamedKey) && pstManager) {
        ++pstManager->m_ulStreamedRequests;
        if (pstManager->m_bStreaming) {
            const s32 lStreamed = BIG_fn_lKeyToIndex(ulStreamedKey);
            if (lStreamed < 0)
                return false;
            if (!IsLoaded(lStreamed))
                ++pstManager->m_ulStreamedRequests;
            RequestInto(ulStreamedKey, &pstHolder->m_pstStreamed);
            return true;
        }
    }
    RequestInto(ulBaseKey, &pstHolder->m_pstBase);
    return false;
}

void TEX_fn_vReadTextureHolder(TEX_st_TextureHolder* pstHolder, LOA_st_LoadBuffer* pBuffer)
{
    if (!pstHolder || !pBuffer)
        return;
    // The buffer holds the priority flag, the base key, the streamed key and then, if the flag is
    // not zero, one priority byte. The reads must keep this order.
    const u8 bHasPriority = LOA_fn_ucReadByte(pBuffer);
    const BIG_Key ulBaseKey = LOA_fn_ulReadReference(pBuffer);
    const BIG_Key ulStreamedKey = LOA_fn_ulReadReference(pBuffer);
    TEX_fn_vInitTextureHolder(pstHolder);
    if (TEX_fn_bLoadHolder(pstHolder, ulBaseKey, ulStreamedKey))
        TEX_fn_vBindHolderToKey(pstHolder, ulStreamedKey);
    if (bHasPriority) {
        pstHolder->m_ucPriority = LOA_fn_ucReadByte(pBuffer);
        // The id's priority is shared by its holders, so the holder read last with a priority of
        // its own decides it. An unbound holder gets no entry here.
        if (TEX_st_TextureIdEntry* pstEntry = TEX_fn_pstGetTextureIdEntry(pstHolder->m_uwId))
            pstEntry->m_ucPriority = pstHolder->m_ucPriority;
    }
    ++g_ulHoldersRead;
    TEX_fn_bAddHolder(pstHolder);
}

void TEX_fn_vCopyTextureHolder(TEX_st_TextureHolder* pstDestination, const TEX_st_TextureHolder* pstSource)
{
    if (!pstDestination || !pstSource || pstDestination == pstSource)
        return;
    // Keep takes a reference for the destination and releases what the field held, so the
    // destination must be initialised beforehand. The override texture is not copied.
    Keep(&pstDestination->m_pstStreamed, pstSource->m_pstStreamed);
    Keep(&pstDestination->m_pstBase, pstSource->m_pstBase);
    pstDestination->m_ucPriority = pstSource->m_ucPriority;
    pstDestination->m_pstNext = nullptr;
    pstDestination->m_uwId = TEX_C_uwNoTextureId;
    // The copy is one more user of the id, so linking adds 1. TEX_fn_vBindHolderToKey passes 0
    // instead, since its lookup has counted the use already.
    if (TEX_st_TextureIdEntry* pstEntry = TEX_fn_pstGetTextureIdEntry(pstSource->m_uwId))
        TEX_fn_vLinkHolder(pstEntry, pstDestination, 1);
    ++g_ulHoldersRead;
    TEX_fn_bAddHolder(pstDestination);
}

void TEX_fn_vFreeTextureHolder(TEX_st_TextureHolder* pstHolder)
{
    if (!pstHolder)
        return;
    Unbind(pstHolder);
    for (TEX_st_Texture** pp : {&pstHolder->m_pstStreamed, &pstHolder->m_pstBase, &pstHolder->m_pstOverride}) {
        TEX_fn_vReleaseTexture(*pp);
        *pp = nullptr;
    }
    if (g_ulHoldersRead > 0)
        --g_ulHoldersRead;
    if (TEX_st_TextureManager* pstManager = TEX_fn_pstGetTextureManager()) {
        for (u32 i = 0; i < pstManager->m_ulHolderCount; ++i) {
            if (pstManager->m_apstHolders[i] != pstHolder)
                continue;
            // The last holder fills the gap, so order is not kept: removing index 1 of 5 moves
            // index 4 to index 1 and leaves 4 holders.
            pstManager->m_apstHolders[i] = pstManager->m_apstHolders[--pstManager->m_ulHolderCount];
            break;
        }
    }
}

void TEX_fn_vSetTextureRef(TEX_st_TextureHolder* pstHolder, TEX_st_Texture* pstTexture)
{
    if (!pstHolder)
        return;
    Unbind(pstHolder);
    // The base takes its reference before the streamed one is released, so passing the texture
    // that the streamed field holds does not free it in between.
    Keep(&pstHolder->m_pstBase, pstTexture);
    TEX_fn_vReleaseTexture(pstHolder->m_pstStreamed);
    pstHolder->m_pstStreamed = nullptr;
}

void TEX_fn_vBindMaterialTexture(TEX_st_TextureManager* pstManager, TEX_st_TextureHolder* pstHolder)
{
    if (!pstHolder)
        return;
    TEX_st_TextureIdEntry* pstEntry = TEX_fn_pstGetTextureIdEntry(pstHolder->m_uwId);
    TEX_st_Texture* pstShown = nullptr;
    if (pstManager && pstManager->m_bStreaming && pstManager->m_bUseIds && pstEntry) {
        // Stamps the id as used now; TEX_fn_vAgeTextureIds compares this stamp with its limit.
        pstEntry->m_ulStamp = pstManager->m_ulStamp;
        const bool bBatch = pstEntry->m_ucList == TEX_C_ucBatchList;
        // An id in the batch list shows the entry's texture even if the holder has a streamed one.
        // In other lists the holder's streamed texture comes first.
        pstShown = !bBatch && pstHolder->m_pstStreamed ? pstHolder->m_pstStreamed : pstEntry->m_pstTexture;
    } else if (pstManager && pstManager->m_bStreaming && !pstManager->m_bUseIds) {
        pstShown = pstHolder->m_pstStreamed ? pstHolder->m_pstStreamed
                                            : (pstEntry ? pstEntry->m_pstTexture : nullptr);
    } else {
        // Reached without a manager, with streaming off, or when ids are in use but the holder has
        // none.
        pstShown = pstHolder->m_pstOverride ? pstHolder->m_pstOverride : pstHolder->m_pstBase;
    }
    // Nothing to show keeps what the holder showed last.
    if (pstShown)
        Keep(&pstHolder->m_pstBase, pstShown);
}

void TEX_fn_vReplaceTexture(TEX_st_Texture* pstTexture, TEX_st_Texture** ppstField)
{
    if (ppstField)
        Keep(ppstField, pstTexture);
}
