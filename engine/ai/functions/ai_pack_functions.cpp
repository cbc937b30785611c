#include "engine/ai/functions/ai_pack_functions.h"

#include <cstdio>

#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3d9/d3d9.h"

namespace {

// The image path answered to AI code: a pack folder and a 32-character name.
char g_szImagePath[260 + 32];

BIG_st_Pack* Pack(u32 ulPack)
{
    BIG_st_PackTable* t = BIG_fn_pstGetPackTable();
    const u32 n = ulPack & 0xFFu;
    return t && n < t->m_ucCount ? &t->m_astPacks[n] : nullptr;
}

const LOA_st_PackContent* Root(u32 ulPack)
{
    const BIG_st_Pack* p = Pack(ulPack);
    const auto* r = p ? static_cast<const LOA_st_PackContent*>(p->m_pRootObject) : nullptr;
    return r && r->m_pstOps ? r : nullptr;
}

// A texture object holding the image, its flag 0x2 set; null when memory
// is out.
TEX_st_Texture* TextureOf(const TEX_st_Image* pstImage)
{
    TEX_st_Texture* t = TEX_fn_pstCreateEmptyTexture();
    if (!t)
        return nullptr;
    TEX_fn_vCreateTexture(0, t, 0, 0, 0, 0);
    TEX_fn_vUploadImage(pstImage, t);
    t->m_ucFlags |= TEX_C_ucFlagNotRegistered;
    return t;
}

// One layer, the texture in a slot filtered linearly and clamped, culling
// off, drawn blended; null (the texture not taken) when memory is out.
MAT_st_Material* MaterialOf(TEX_st_Texture* pstTexture)
{
    MAT_st_Material* m = MAT_fn_pstCreateMaterial(1);
    if (!m)
        return nullptr;
    m->m_uwRefCount = 1;
    MAT_st_Layer& l = m->m_pstLayers[0];
    if (MAT_fn_cSetLayerTexture(pstTexture, &l, 0, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0) < 0) {
        MAT_fn_lReleaseMaterial(m);
        return nullptr;
    }
    l.m_pstSlots[l.m_ucSlotCount - 1].m_ucAnisotropy &= 0xF0u;
    MAT_fn_vSetStatePairCount(&l, 1);
    if (l.m_ucPairCount == 1)
        l.m_pstPairs[0] = MAT_st_StatePair{D3DRS_CULLMODE, D3DCULL_NONE};
    MAT_fn_vSetMaterialFlags(0, m, MAT_C_ucBlended);
    return m;
}

// Operation pfn of the pack's root object with the value; 0 for a bad index
// or a pack without root object.
s32 Query(u32 ulPack, s32 (*LOA_st_PackContentOps::*pfn)(const LOA_st_PackContent*, s32), s32 lValue)
{
    const LOA_st_PackContent* r = Root(ulPack);
    return r && r->m_pstOps->*pfn ? (r->m_pstOps->*pfn)(r, lValue) : 0;
}

}  // namespace

u8 AI_fn_ucPackFind()
{
    BIG_fn_vFindBigFiles();
    return AI_fn_ucPackGetCount();
}

u8 AI_fn_ucPackGetCount()
{
    const BIG_st_PackTable* t = BIG_fn_pstGetPackTable();
    return t ? t->m_ucCount : 0;
}

bool AI_fn_bPackEnable(u32 ulPack)
{
    BIG_st_Pack* p = Pack(ulPack);
    if (p)
        p->m_bEnabled = 1;
    return p != nullptr;
}

s32 AI_fn_lPackOpenAll()
{
    BIG_fn_vOpenPacks(true);
    return 0;
}

bool AI_fn_bPackClose(u32 ulPack)
{
    BIG_st_Pack* p = Pack(ulPack);
    if (!p)
        return false;
    p->m_bEnabled = 0;
    if (p->m_poKeys) {
        p->m_poKeys->vFreeTables();
        p->m_poKeys->vClose(true);
        delete p->m_poKeys;
        p->m_poKeys = nullptr;
    }
    return true;
}

s32 AI_fn_lPackGetValue1(u32 ulPack)
{
    const BIG_st_Pack* p = Pack(ulPack);
    return p ? p->m_lFirstNumber : -1;
}

s32 AI_fn_lPackGetValue2(u32 ulPack)
{
    const BIG_st_Pack* p = Pack(ulPack);
    return p ? p->m_lSecondNumber : -1;
}

const char* AI_fn_szPackGetImagePath(u32 ulPack)
{
    const BIG_st_Pack* p = Pack(ulPack);
    if (!p)
        return nullptr;
    std::snprintf(g_szImagePath, sizeof g_szImagePath, "%s%s", p->m_szFolder, p->m_szTitle);
    return g_szImagePath;
}

MAT_st_Material* AI_fn_pPackGetMaterial(u32 ulPack, const char* szTgaPath)
{
    if (BIG_st_Pack* p = Pack(ulPack); p && p->m_pMaterial)
        return static_cast<MAT_st_Material*>(p->m_pMaterial);
    TEX_st_Image* pstImage = TEX_fn_pstCreateImage();
    if (!pstImage)
        return nullptr;
    MAT_st_Material* m = nullptr;
    // A missing or damaged image makes nothing: no texture of nothing, no
    // material to cache.
    if (szTgaPath && TEX_fn_pstReadTgaFile(szTgaPath, pstImage)) {
        if (TEX_st_Texture* t = TextureOf(pstImage)) {
            m = MaterialOf(t);
            if (!m)
                TEX_fn_vReleaseTexture(t);
        }
    }
    TEX_fn_vFreeImage(pstImage);
    BIG_st_Pack* p = Pack(ulPack);
    if (m && p && !p->m_pMaterial)
        p->m_pMaterial = m;
    else
        AI_fn_vScriptTookMaterial(m);  // no pack keeps it: its one reference is the script's
    return m;
}

u16 AI_fn_uwPackRootQueryA(u32 ulPack)
{
    const LOA_st_PackContent* r = Root(ulPack);
    return r && r->m_pstOps->m_pfnZeroShort ? r->m_pstOps->m_pfnZeroShort(r) : 0;
}

s32 AI_fn_lPackRootQueryB(u32 ulPack, s32 lValue)
{
    return Query(ulPack, &LOA_st_PackContentOps::m_pfnQuery3, lValue);
}

s32 AI_fn_lPackRootQueryC(u32 ulPack, s32 lValue)
{
    return Query(ulPack, &LOA_st_PackContentOps::m_pfnQuery4, lValue);
}

s32 AI_fn_lPackRootQueryD(u32 ulPack, s32 lValue)
{
    return Query(ulPack, &LOA_st_PackContentOps::m_pfnQuery5, lValue);
}

s32 AI_fn_lPackRootQueryE(u32 ulPack, s32 lValue)
{
    return Query(ulPack, &LOA_st_PackContentOps::m_pfnQuery6, lValue);
}

s32 AI_fn_lPackRootQueryF(u32 ulPack, s32 lValue)
{
    return Query(ulPack, &LOA_st_PackContentOps::m_pfnQuery8, lValue);
}

s32 AI_fn_lPackRootQueryG(u32 ulPack, s32 lValue)
{
    return Query(ulPack, &LOA_st_PackContentOps::m_pfnQuery9, lValue);
}

s32 AI_fn_lPackRootQueryH(u32 ulPack, s32 lValue)
{
    return Query(ulPack, &LOA_st_PackContentOps::m_pfnQuery10, lValue);
}

s32 AI_fn_lPackRootQueryPair(u32 ulPack, s32 lValue)
{
    if (!Pack(ulPack))
        return -1;
    // The pack cell is the operation's out word.
    s32 lCell = static_cast<s32>(ulPack);
    const LOA_st_PackContent* r = Root(ulPack);
    if (r && r->m_pstOps->m_pfnQueryPair)
        r->m_pstOps->m_pfnQueryPair(r, &lCell, lValue);
    return lCell;
}
