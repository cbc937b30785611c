// The light record's life: creation, release, copy, colour and the kind-4
// cube-map holder. The flag rules live with the record (lgt_light_record.h)
// because the renderer changes flags too.
#include "engine/effects/lgt_light.h"

#include <algorithm>
#include <new>

#include "engine/foundation/eng_curve.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/physics/phy_description.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_memory.h"

namespace {

// Gives back the light's hold on its linked object and clears the pointer, so a second call
// releases nothing.
void ReleaseLinkedObject(LGT_st_Light* pLight)
{
    if (pLight->m_pstLinkedObject)
        GAO_fn_lRelease(pLight->m_pstLinkedObject, 0);
    pLight->m_pstLinkedObject = nullptr;
}

f32 ColourScale(const LGT_st_Light* pLight)
{
    return GDRV_g_bHighDynamicRange ? pLight->m_fIntensity : std::min(pLight->m_fIntensity, 1.0f);
}

}  // namespace

// The fields start value-initialised and the lines below set those with another starting value.
// The block comes from the 16-byte aligned allocator, so LGT_fn_vFreeLight must hand it back to
// the matching free.
LGT_st_Light* LGT_fn_pstCreateLight()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(LGT_st_Light));
    if (!p)
        return nullptr;
    LGT_st_Light* pLight = new (p) LGT_st_Light();
    pLight->m_ucGroup = 2;
    pLight->m_uwFrameRow = LGT_C_uwNoFrameRow;
    pLight->m_fRangeEnd = 4.0f;
    return pLight;
}

// Everything the light holds goes before its own block, since each release reads a field of it.
// The matrix behind m_pPlacement is not freed here: its owner is elsewhere.
void LGT_fn_vFreeLight(LGT_st_Light* pLight)
{
    if (!pLight)
        return;
    LGT_fn_vFreeLightIndex(pLight);
    ENG_fn_vArrayFree(&pLight->m_stVisuals);
    ENG_fn_vArrayFree(&pLight->m_stValues);
    if (pLight->m_pstIntensityCurve)
        MTH_fn_lReleaseAnimValue(pLight->m_pstIntensityCurve);
    LGT_fn_vFreeCubeMapHolder(pLight->m_pstCubeMapHolder);
    ReleaseLinkedObject(pLight);
    ENG_fn_vAlignedFree16(pLight);
}

// Copies the settings but leaves the destination's arrays and cube-map holder as they are. Counted
// references change hands only after the new hold succeeds. A null argument or a copy onto itself
// returns pDest unchanged.
LGT_st_Light* LGT_fn_pstCopyLight(GAO_st_GameObject* pLinkObject, LGT_st_Light* pDest, const LGT_st_Light* pSource)
{
    if (!pDest || !pSource || pDest == pSource)
        return pDest;
    pDest->m_ucKind = pSource->m_ucKind;
    pDest->m_uwFlags = pSource->m_uwFlags;
    pDest->m_ucGroup = pSource->m_ucGroup;
    std::copy_n(pSource->m_afColor, 4, pDest->m_afColor);
    pDest->m_fIntensity = pSource->m_fIntensity;
    pDest->m_fShadowParam = pSource->m_fShadowParam;
    pDest->m_fInnerAngle = pSource->m_fInnerAngle;
    pDest->m_fOuterAngle = pSource->m_fOuterAngle;
    pDest->m_fRangeStart = pSource->m_fRangeStart;
    pDest->m_fRangeEnd = pSource->m_fRangeEnd;
    pDest->m_fShadowFadeStart = pSource->m_fShadowFadeStart;
    pDest->m_fShadowFadeEnd = pSource->m_fShadowFadeEnd;
    pDest->m_fFadeStart = pSource->m_fFadeStart;
    pDest->m_fFadeEnd = pSource->m_fFadeEnd;
    pDest->m_uwPackedIntensity = pSource->m_uwPackedIntensity;
    // These three are reset, not taken from the source.
    pDest->m_ucMask = 15;
    pDest->m_ucState = 0;
    pDest->m_lCubeMapParam = -1;
    // What the destination already holds it keeps; a hold its count refuses
    // leaves the destination with its own.
    if (pDest->m_pstLinkedObject != pSource->m_pstLinkedObject &&
        (!pSource->m_pstLinkedObject || GAO_fn_bHoldObject(pSource->m_pstLinkedObject))) {
        // The source's object is already held here, so releasing the old one cannot leave the
        // light without a valid link. A source without a link just clears the destination's.
        ReleaseLinkedObject(pDest);
        pDest->m_pstLinkedObject = pSource->m_pstLinkedObject;
    }
    pDest->m_uwShadowMapParam = pSource->m_uwShadowMapParam;
    // A kind-4 source that links to nothing owns its cube maps itself, so the copy links to
    // pLinkObject and LGT_fn_pstGetCubeMapSet finds the holder through that object's light. The
    // step above has already emptied the destination's link, so no hold is overwritten.
    if (pSource->m_ucKind == LGT_C_ucKindSearched && !pSource->m_pstLinkedObject && GAO_fn_bHoldObject(pLinkObject))
        pDest->m_pstLinkedObject = pLinkObject;
    pDest->m_fBoundsRange = pSource->m_fBoundsRange;
    pDest->m_ulColor = pSource->m_ulColor;
    // Same order as for the linked object: hold the new curve, then release the old one. Equal
    // pointers are skipped, so the count stays right.
    if (pDest->m_pstIntensityCurve != pSource->m_pstIntensityCurve &&
        (!pSource->m_pstIntensityCurve || MTH_fn_bHoldAnimValue(pSource->m_pstIntensityCurve))) {
        if (pDest->m_pstIntensityCurve)
            MTH_fn_lReleaseAnimValue(pDest->m_pstIntensityCurve);
        pDest->m_pstIntensityCurve = pSource->m_pstIntensityCurve;
    }
    // With a matrix on both sides the values are copied and each light keeps its own. Otherwise
    // the destination takes the source's pointer, null included, and a shared matrix must outlive
    // both lights.
    if (pDest->m_pPlacement && pSource->m_pPlacement)
        *static_cast<MTH_st_Matrix*>(pDest->m_pPlacement) = *static_cast<const MTH_st_Matrix*>(pSource->m_pPlacement);
    else
        pDest->m_pPlacement = pSource->m_pPlacement;
    pDest->m_ulDayKeyMask = pSource->m_ulDayKeyMask;
    std::copy_n(pSource->m_astDayKey, LGT_C_ulDayKeyCount, pDest->m_astDayKey);
    return pDest;
}

// For example 0x80FF4000 gives r 1.0, g 64/255 = 0.251, b 0 and a 128/255 = 0.502. pafOut needs
// room for four floats.
void LGT_fn_vUnpackColor(u32 ulColor, f32* pafOut)
{
    constexpr f32 fScale = 1.0f / 255.0f;
    pafOut[0] = static_cast<f32>((ulColor >> 16) & 0xFF) * fScale;
    pafOut[1] = static_cast<f32>((ulColor >> 8) & 0xFF) * fScale;
    pafOut[2] = static_cast<f32>(ulColor & 0xFF) * fScale;
    pafOut[3] = static_cast<f32>(ulColor >> 24) * fScale;
}

// Rebuilds the working colour from the packed fields, so repeated calls do not scale it twice. The
// intensity must be unpacked first because ColourScale reads it.
LGT_st_Light* LGT_fn_pstSetupLightColour(LGT_st_Light* pLight)
{
    if (!pLight)
        return pLight;
    pLight->m_fIntensity = PHY_fn_fUFloat16ToFloat(pLight->m_uwPackedIntensity);
    LGT_fn_vUnpackColor(pLight->m_ulColor, pLight->m_afColor);
    const f32 fScale = ColourScale(pLight);
    // Alpha stays unscaled: at intensity 0.5 a full red byte becomes 0.5 while a full alpha byte
    // stays 1.0.
    for (u32 i = 0; i < 3; ++i)
        pLight->m_afColor[i] *= fScale;
    pLight->m_uwShadowDistance = pLight->m_uwBaseShadowDistance;
    return pLight;
}

// Without a curve the given colour is stored as it is and m_fIntensity plays no part. The light
// must not be null.
void LGT_fn_vScaleLightColour(LGT_st_Light* pLight, f32 fR, f32 fG, f32 fB)
{
    const f32 fScale = pLight->m_pstIntensityCurve ? ColourScale(pLight) : 1.0f;
    pLight->m_afColor[0] = fScale * fR;
    pLight->m_afColor[1] = fScale * fG;
    pLight->m_afColor[2] = fScale * fB;
    pLight->m_afColor[3] = 1.0f;
}


// No part of the engine gives the lighting module values of its own for an
// environment's three words: they keep the zero vector the record starts with.
void LGT_fn_vGetLightingValues(u32* pulOut)
{
    pulOut[0] = pulOut[1] = pulOut[2] = 0;
}

// Hands out the address of one value shared by all callers, so a write through it is seen by each
// later reader.
f32* LGT_fn_pfOverbrightScale()
{
    static f32 s_fScale = 1.0f;
    return &s_fScale;
}
