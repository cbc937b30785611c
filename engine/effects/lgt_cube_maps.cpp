// The cube maps of kind-4 lights. Every holder that asked for a cube-map set
// is listed under the set's key with its 16 slot records; the holders of one
// key share those records, so the set reader, which loads a key once however
// many lights name it, fills them all at once. A light shows the first slot
// of its holder that holds a cube texture.
#include "engine/effects/lgt_light.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/loa_loader.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

namespace {

struct Listed {
    BIG_Key m_ulKey;
    LGT_st_CubeMapHolder* m_pHolder;
};
// Requests, the loader's reads and the frees all run on the main thread.
std::vector<Listed> g_astListed;

void Unlist(const LGT_st_CubeMapHolder* pHolder)
{
    std::erase_if(g_astListed, [pHolder](const Listed& l) { return l.m_pHolder == pHolder; });
}

const Listed* FindKey(BIG_Key ulKey)
{
    const auto it = std::find_if(g_astListed.begin(), g_astListed.end(),
                                 [ulKey](const Listed& l) { return l.m_ulKey == ulKey; });
    return it == g_astListed.end() ? nullptr : &*it;
}

}  // namespace

LGT_st_CubeMapHolder* LGT_fn_pstCreateCubeMapHolder()
{
    LGT_st_CubeMapHolder* pHolder = ENG_fn_pNewZeroed16<LGT_st_CubeMapHolder>();
    if (!pHolder)
        return nullptr;
    pHolder->m_ulP2 = 128;
    std::fill_n(pHolder->m_afP3to6, 4, 1.0f);
    return pHolder;
}

void LGT_fn_vReleaseCubeMapSlots(LGT_st_CubeMapHolder* pHolder)
{
    if (!pHolder)
        return;
    // Without slots it no longer shares a key's: a later read must not find it.
    Unlist(pHolder);
    TEX_fn_vReleaseCubeMapSlots(&pHolder->m_stSlots);
}

void LGT_fn_vFreeCubeMapHolder(LGT_st_CubeMapHolder* pHolder)
{
    if (!pHolder)
        return;
    LGT_fn_vReleaseCubeMapSlots(pHolder);
    for (TEX_st_CubeMapSet* pSet : pHolder->m_apstSets)
        if (pSet)
            TEX_fn_vReleaseCubeMapSet(pSet);
    ENG_fn_vAlignedFree16(pHolder);
}

bool LGT_fn_bListCubeMapHolder(LGT_st_CubeMapHolder* pHolder, BIG_Key ulKey)
{
    if (!pHolder)
        return false;
    LGT_fn_vReleaseCubeMapSlots(pHolder);
    TEX_st_CubeMapTextures& stSlots = pHolder->m_stSlots;
    if (const Listed* pOther = FindKey(ulKey)) {
        const TEX_st_CubeMapTextures& stShared = pOther->m_pHolder->m_stSlots;
        for (u32 i = 0; i < TEX_C_ulCubeMapSlots; ++i) {
            stSlots.m_apstSlots[i] = stShared.m_apstSlots[i];
            if (stSlots.m_apstSlots[i])
                ++stSlots.m_apstSlots[i]->m_uwCount;
        }
        stSlots.m_ulPending = stShared.m_ulPending;
    } else {
        for (TEX_st_CubeMapSlot*& pstSlot : stSlots.m_apstSlots) {
            pstSlot = static_cast<TEX_st_CubeMapSlot*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_CubeMapSlot)));
            if (!pstSlot) {
                TEX_fn_vReleaseCubeMapSlots(&stSlots);
                return false;
            }
            *pstSlot = {1, nullptr, 0};
        }
        stSlots.m_ulPending = TEX_C_ulCubeMapSlots;
    }
    try {
        g_astListed.push_back({ulKey, pHolder});
    } catch (...) {
        TEX_fn_vReleaseCubeMapSlots(&stSlots);
        return false;
    }
    return true;
}

TEX_st_CubeMapTextures* LGT_fn_pstCubeMapRecord(BIG_Key ulKey)
{
    const Listed* pListed = FindKey(ulKey);
    return pListed ? &pListed->m_pHolder->m_stSlots : nullptr;
}

LGT_st_CubeMapHolder* LGT_fn_pstGetCubeMapSet(const LGT_st_Light* pLight)
{
    // A chain of links that loops back on itself has no last light: the walk
    // stops after as many steps as there could be distinct lights.
    for (u32 ulSteps = 0; pLight && ulSteps < 0x10000; ++ulSteps) {
        if (!pLight->m_pstLinkedObject)
            return pLight->m_pstCubeMapHolder;
        const GAO_st_ExtendedBlock* pExt = pLight->m_pstLinkedObject->m_pstExtended;
        if (!pExt || !pExt->m_pstLight || pExt->m_pstLight->m_ucKind != LGT_C_ucKindSearched)
            return nullptr;
        pLight = pExt->m_pstLight;
    }
    return nullptr;
}

void LGT_fn_vRequestCubeMapSet(LGT_st_Light* pLight)
{
    if (!pLight)
        return;
    LGT_st_CubeMapHolder* pHolder = pLight->m_pstCubeMapHolder;
    if (pLight->m_uwFlags & LGT_C_uwLinkedObject) {
        if (pHolder)
            pHolder->m_apstSets[0] = nullptr;
    } else if (pLight->m_ucKind == LGT_C_ucKindSearched && pHolder && pLight->m_ulCubeMapKey != 0xFFFFFFFFu &&
               BIG_fn_uwGetKeyType(pLight->m_ulCubeMapKey) == TEX_C_uwTypeCubeMapSet) {
        // The holder draws and releases the slot as a cube-map set: a key of
        // another type is left unasked. Listed first: the set may be read
        // inside the request.
        LGT_fn_bListCubeMapHolder(pHolder, pLight->m_ulCubeMapKey);
        LOA_fn_bAcquireKey(pLight->m_ulCubeMapKey, reinterpret_cast<void**>(&pHolder->m_apstSets[0]), pLight,
                           TEX_C_uwTypeCubeMapSet);
    }
    pLight->m_ulCubeMapKey = 0xFFFFFFFFu;
}

TEX_st_Texture* LGT_fn_pstGetCubeMapTexture(const LGT_st_Light* pLight)
{
    // Only a cube-map light shows one; a point, spot or directional light
    // linked to a cube-map light's object has no cube map of its own.
    if (!pLight || pLight->m_ucKind != LGT_C_ucKindSearched)
        return nullptr;
    const LGT_st_CubeMapHolder* pHolder = LGT_fn_pstGetCubeMapSet(pLight);
    if (!pHolder)
        return nullptr;
    for (const TEX_st_CubeMapSlot* pstSlot : pHolder->m_stSlots.m_apstSlots)
        if (pstSlot && pstSlot->m_pstTexture)
            return pstSlot->m_pstTexture;
    return nullptr;
}
