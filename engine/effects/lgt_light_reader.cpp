// The light record's stream form, versions 0 to 13: its reader and the
// skip the object loader's first pass uses, which must pass over exactly
// what the reader reads.
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_game_material.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

namespace {

constexpr u8 kKindPoint = LGT_C_ucKindPoint;
constexpr u8 kKindSpot = LGT_C_ucKindSpot;
constexpr u8 kKindCubeMap = LGT_C_ucKindSearched;
constexpr u16 kFlagExtended = LGT_C_uwBackLists;
constexpr u16 kFlagShadowDistance = LGT_C_uwSun;
constexpr u32 kNoKey = 0xFFFFFFFFu;
// An end not beyond its start is moved just past it.
constexpr f32 kMinimumSpan = 0.005f;

// A stored float the light computes with, brought to a finite value with a
// log line naming the field.
void Finite(f32* pf, const char* szField, f32 fFallback, u32 ulKey = kNoKey)
{
    f32 f = 0.0f;
    if (!LGT_fn_bMakeFinite(pf, fFallback, &f))
        return;
    // The log's own formatter writes no NaN or infinity.
    char szStored[32];
    std::snprintf(szStored, sizeof szStored, "%g", static_cast<f64>(f));
    if (ulKey == kNoKey)
        Trov::LogF(Trov::LogWarning, "LGT: the light's %s is %s; %g is used\n", szField, szStored, *pf);
    else
        Trov::LogF(Trov::LogWarning, "LGT: the light's day key %u has %s %s; %g is used\n", ulKey, szField, szStored,
                   *pf);
}

// The day keys the mask names are blended into the light and its placement:
// a key stored empty (a zero orientation) or with non-finite values would
// turn the sun's matrix into NaN.
void CheckDayKeys(LGT_st_Light* pLight)
{
    for (u32 i = 0; i < LGT_C_ulDayKeyCount; ++i) {
        if (!(pLight->m_ulDayKeyMask & (1u << i)))
            continue;
        LGT_st_LightDayKey& k = pLight->m_astDayKey[i];
        Finite(&k.m_fIntensity, "intensity", 1.0f, i);
        Finite(&k.m_fRangeStart, "range start", 0.0f, i);
        Finite(&k.m_fRangeEnd, "range end", 4.0f, i);
        Finite(&k.m_fBoundsRange, "bounds range", 8.0f, i);
        for (f32& f : k.m_afColour)
            Finite(&f, "colour", 1.0f, i);
        bool bUsable = true;
        for (u32 r = 0; r < 3; ++r) {
            f32 fLength = 0.0f;
            for (u32 c = 0; c < 3; ++c)
                fLength += k.m_stOrientation.m[r][c] * k.m_stOrientation.m[r][c];
            bUsable = bUsable && std::isfinite(fLength) && fLength > 1.0e-12f;
        }
        if (!bUsable) {
            Trov::LogF(Trov::LogWarning, "LGT: the light's day key %u has no usable orientation; none is turned\n", i);
            MTH_fn_vSetIdentity(&k.m_stOrientation);
        }
    }
}

// Requests the load of the next reference with an added reference into the
// slot; false (slot null) for no key, an absent key, a key of another type
// than the slot holds or a refused request. The slot is released as its own
// type: a texture taken as the linked object was never freed.
bool LoadReference(LOA_st_LoadBuffer* b, void** ppSlot, LOA_TypeId uwType)
{
    *ppSlot = nullptr;
    const BIG_Key ulKey = LOA_fn_ulReadReference(b);
    if (ulKey == 0 || ulKey == kNoKey || PAR_g_bReadWithoutRequests)
        return false;
    if (BIG_fn_uwGetKeyType(ulKey) != uwType) {
        Trov::LogF(Trov::LogWarning, "LGT: the light's reference 0x%08x names a resource of type %u, not %u\n", ulKey,
                   u32(BIG_fn_uwGetKeyType(ulKey)), u32(uwType));
        return false;
    }
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    return poLoader && poLoader->bLoadIndex(BIG_fn_lKeyToIndex(ulKey), 1, nullptr, ppSlot);
}

f32 ReadKindValue(LOA_st_LoadBuffer* b, u32 ulVersion)
{
    return ulVersion == 0 ? PHY_fn_fHalfToFloat(LOA_fn_uwReadShort(b)) : LOA_fn_fReadFloat(b);
}

void ReadKindFields(LOA_st_LoadBuffer* b, u32 v, LGT_st_Light* pLight)
{
    const u8 ucKind = pLight->m_ucKind;
    if (ucKind != kKindPoint && ucKind != kKindSpot && ucKind != kKindCubeMap)
        return;
    pLight->m_fRangeEnd = ReadKindValue(b, v);
    if (v >= 7)
        pLight->m_fBoundsRange = LOA_fn_fReadFloat(b);
    pLight->m_fRangeStart = ReadKindValue(b, v);
    if (ucKind == kKindSpot) {
        pLight->m_fInnerAngle = ReadKindValue(b, v);
        pLight->m_fOuterAngle = ReadKindValue(b, v);
    }
}

void ReadDayKeys(LOA_st_LoadBuffer* b, u32 v, LGT_st_Light* pLight)
{
    pLight->m_ulDayKeyMask = LOA_fn_ulReadInt(b);
    for (LGT_st_LightDayKey& k : pLight->m_astDayKey) {
        k.m_fIntensity = LOA_fn_fReadFloat(b);
        k.m_fRangeStart = LOA_fn_fReadFloat(b);
        k.m_fRangeEnd = LOA_fn_fReadFloat(b);
        k.m_fBoundsRange = LOA_fn_fReadFloat(b);
        if (v == 10) {
            MTH_fn_vSetIdentity(&k.m_stOrientation);
            for (u32 c = 0; c < 3; ++c)
                k.m_stOrientation.m[1][c] = LOA_fn_fReadFloat(b);
        } else {
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 3; ++c)
                    k.m_stOrientation.m[r][c] = LOA_fn_fReadFloat(b);
        }
        for (f32& f : k.m_afColour)
            f = LOA_fn_fReadFloat(b);
        k.m_ulFlags = LOA_fn_ulReadInt(b);
    }
}

void ReadHolder(LOA_st_LoadBuffer* b, u32 v, LGT_st_Light* pLight)
{
    // Only the light's own holder goes: one reached through a link belongs
    // to the linked light.
    LGT_fn_vFreeCubeMapHolder(pLight->m_pstCubeMapHolder);
    LGT_st_CubeMapHolder* pHolder = LGT_fn_pstCreateCubeMapHolder();
    pLight->m_pstCubeMapHolder = pHolder;
    if (!pHolder) {
        LOA_fn_vSkip(b, 40);
    } else {
        pHolder->m_ulP1 = LOA_fn_ulReadInt(b);
        pHolder->m_ulP2 = LOA_fn_ulReadInt(b);
        for (f32& f : pHolder->m_afP3to6)
            f = LOA_fn_fReadFloat(b);
        for (f32& f : pHolder->m_afP7to9)
            f = LOA_fn_fReadFloat(b);
        pHolder->m_ulP10 = LOA_fn_ulReadInt(b);
    }
    if (v >= 9)
        LOA_fn_vReadInt(b, &pLight->m_lCubeMapParam);
}

// Versions 0 to 2 fail for a kind they cannot read, after the common fields.
bool ReadBody(LOA_st_LoadBuffer* b, u32 v, LGT_st_Light* pLight)
{
    u16 uwFlags = LOA_fn_uwReadShort(b);
    if (v == 5 && (LOA_fn_uwReadShort(b) & 0x1))
        uwFlags |= LGT_C_uwSplitSpot;
    pLight->m_uwFlags = uwFlags;
    pLight->m_ucGroup = LOA_fn_ucReadByte(b);
    const u32 ulColor = LOA_fn_ulReadInt(b);
    pLight->m_fIntensity = LOA_fn_fReadFloat(b);
    // Before the colour is multiplied by it.
    Finite(&pLight->m_fIntensity, "intensity", 1.0f);
    if (v >= 1 && (uwFlags & kFlagExtended)) {
        pLight->m_fShadowParam = LOA_fn_fReadFloat(b);
        if (v >= 2 && (uwFlags & kFlagShadowDistance)) {
            pLight->m_uwShadowDistance = LOA_fn_uwReadShort(b);
            pLight->m_uwBaseShadowDistance = pLight->m_uwShadowDistance;
        }
    }
    pLight->m_ulColor = ulColor;
    LGT_fn_vUnpackColor(ulColor, pLight->m_afColor);
    if (v <= 2 && (pLight->m_ucKind < kKindPoint || pLight->m_ucKind > kKindCubeMap))
        return false;
    ReadKindFields(b, v, pLight);
    if (v < 7)
        pLight->m_fBoundsRange = 2.0f * pLight->m_fRangeEnd;
    if (v >= 5) {
        pLight->m_fShadowFadeStart = LOA_fn_fReadFloat(b);
        pLight->m_fShadowFadeEnd = LOA_fn_fReadFloat(b);
        LOA_fn_vSkip(b, 8);
        pLight->m_fFadeStart = LOA_fn_fReadFloat(b);
        pLight->m_fFadeEnd = LOA_fn_fReadFloat(b);
    } else {
        pLight->m_fShadowFadeStart = 400.0f;
        pLight->m_fShadowFadeEnd = 800.0f;
        pLight->m_fFadeStart = 500000.0f;
        pLight->m_fFadeEnd = 600000.0f;
        if (pLight->m_pstLinkedObject)
            GAO_fn_lRelease(pLight->m_pstLinkedObject, 0);
        pLight->m_pstLinkedObject = nullptr;
        pLight->m_uwShadowMapParam = 256;
    }
    if (v >= 10)
        ReadDayKeys(b, v, pLight);
    if (v >= 8) {
        pLight->m_uwShadowMapParam = LOA_fn_uwReadShort(b);
        if (pLight->m_uwShadowMapParam == 0)
            pLight->m_uwShadowMapParam = 256;
    }
    if (v >= 4 && pLight->m_ucKind == kKindCubeMap)
        ReadHolder(b, v, pLight);
    if (v >= 4)
        pLight->m_ulCubeMapKey = LOA_fn_ulReadReference(b);
    bool bCurve = false;
    if (v >= 3) {
        if (pLight->m_pstIntensityCurve)
            MTH_fn_lReleaseAnimValue(pLight->m_pstIntensityCurve);
        bCurve = LoadReference(b, reinterpret_cast<void**>(&pLight->m_pstIntensityCurve), MTH_C_uwSharedAnimValueType);
        if (!bCurve)
            pLight->m_pstIntensityCurve = nullptr;
    }
    if (v >= 8) {
        if (pLight->m_pstLinkedObject)
            GAO_fn_lRelease(pLight->m_pstLinkedObject, 0);
        if (LoadReference(b, reinterpret_cast<void**>(&pLight->m_pstLinkedObject), GAO_C_uwTypeGameObject))
            LGT_fn_vSetLightFlags(pLight, pLight->m_uwFlags | LGT_C_uwLinkedObject);
        else
            pLight->m_pstLinkedObject = nullptr;
    }
    if (v == 13)
        pLight->m_fAuxFactor = LOA_fn_fReadFloat(b);
    if (v <= 2 || !bCurve)
        for (u32 i = 0; i < 3; ++i)
            pLight->m_afColor[i] *= pLight->m_fIntensity;
    std::copy_n(pLight->m_afColor, 4, pLight->m_afShaderColour);
    return true;
}

void SpreadRange(f32 fStart, f32* pfEnd)
{
    if (fStart - *pfEnd >= 0.0f)
        *pfEnd = fStart + kMinimumSpan;
}

}  // namespace

bool LGT_fn_bMakeFinite(f32* pf, f32 fFallback, f32* pfStored)
{
    const f32 f = *pf;
    *pfStored = f;
    if (std::isnan(f))
        *pf = fFallback;
    else if (f > LGT_C_fLargestStoredValue)
        *pf = LGT_C_fLargestStoredValue;
    else if (f < -LGT_C_fLargestStoredValue)
        *pf = -LGT_C_fLargestStoredValue;
    else
        return false;
    return true;
}

bool LGT_fn_bReadLightFrom(LOA_st_LoadBuffer* b, u32* pulVersion, LGT_st_Light* pLight)
{
    if (!b || !pLight) {
        if (pulVersion)
            *pulVersion = 0;
        return false;
    }
    // The record is walked once first: a record longer than the entry is
    // refused before anything of it is taken or requested.
    const LOA_st_ReadMark stStart = LOA_fn_stMark(b);
    const bool bWhole = LGT_fn_bSkipLight(b, nullptr);
    const LOA_st_ReadMark stEnd = LOA_fn_stMark(b);
    LOA_fn_vRewind(b, stStart);
    pLight->m_ucKind = LOA_fn_ucReadByte(b);
    const u32 v = LOA_fn_ucReadByte(b);
    if (pulVersion)
        *pulVersion = v;
    pLight->m_ulCubeMapKey = kNoKey;
    pLight->m_lCubeMapParam = -1;
    pLight->m_ucState = 0;
    if (v > LGT_C_ulLastLightVersion || LOA_fn_bIsOverrun(b))
        return false;
    const bool bUnreadableKind = v <= 2 && (pLight->m_ucKind < kKindPoint || pLight->m_ucKind > kKindCubeMap);
    if (!bWhole && !bUnreadableKind) {
        LOA_fn_vRewind(b, stEnd);
        return false;
    }
    const bool bRead = ReadBody(b, v, pLight);
    // The stored 0x4000 only decides the stream's layout above: the sun's
    // class belongs to the directional kind alone, or a lamp would become
    // the shadow-casting sun.
    LGT_fn_vSetLightFlags(pLight, pLight->m_uwFlags);
    Finite(&pLight->m_fRangeStart, "range start", 0.0f);
    Finite(&pLight->m_fRangeEnd, "range end", 4.0f);
    Finite(&pLight->m_fBoundsRange, "bounds range", 8.0f);
    Finite(&pLight->m_fInnerAngle, "inner angle", 0.5f);
    Finite(&pLight->m_fOuterAngle, "outer angle", 1.0f);
    Finite(&pLight->m_fShadowParam, "shadow parameter", 0.0002f);
    Finite(&pLight->m_fShadowFadeStart, "shadow fade start", 400.0f);
    Finite(&pLight->m_fShadowFadeEnd, "shadow fade end", 800.0f);
    Finite(&pLight->m_fFadeStart, "fade start", 500000.0f);
    Finite(&pLight->m_fFadeEnd, "fade end", 600000.0f);
    Finite(&pLight->m_fAuxFactor, "second factor", 1.0f);
    CheckDayKeys(pLight);
    SpreadRange(pLight->m_fInnerAngle, &pLight->m_fOuterAngle);
    SpreadRange(pLight->m_fRangeStart, &pLight->m_fRangeEnd);
    SpreadRange(pLight->m_fRangeStart, &pLight->m_fBoundsRange);
    SpreadRange(pLight->m_fShadowFadeStart, &pLight->m_fShadowFadeEnd);
    SpreadRange(pLight->m_fFadeStart, &pLight->m_fFadeEnd);
    MTH_fn_vFloatToUFloat16(&pLight->m_uwPackedIntensity, pLight->m_fIntensity);
    return bRead && !LOA_fn_bIsOverrun(b);
}

// An object's light. Its object refuses it, and frees it at once, when its
// enable bit is clear: such a light asks the loader for nothing, or the
// requests for its curve and linked object would complete into a freed light.
bool LGT_fn_bReadLight(u32* pulVersion, LGT_st_Light* pLight)
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    bool bEnabled = false;
    if (b) {
        const LOA_st_ReadMark stStart = LOA_fn_stMark(b);
        LOA_fn_vSkip(b, 2);  // kind, version
        bEnabled = (LOA_fn_uwReadShort(b) & LGT_C_uwEnabled) != 0;
        LOA_fn_vRewind(b, stStart);
    }
    const bool bWithoutRequests = PAR_g_bReadWithoutRequests;
    PAR_g_bReadWithoutRequests = bWithoutRequests || !bEnabled;
    const bool bRead = LGT_fn_bReadLightFrom(b, pulVersion, pLight);
    PAR_g_bReadWithoutRequests = bWithoutRequests;
    return bRead;
}

bool LGT_fn_bSkipLight(LOA_st_LoadBuffer* b, u32* pulVersion)
{
    const u8 ucKind = LOA_fn_ucReadByte(b);
    const u32 v = LOA_fn_ucReadByte(b);
    if (pulVersion)
        *pulVersion = v;
    if (v > LGT_C_ulLastLightVersion || LOA_fn_bIsOverrun(b))
        return false;
    const u16 uwFlags = LOA_fn_uwReadShort(b);
    const bool bKnownKind = ucKind >= kKindPoint && ucKind <= kKindCubeMap;
    // The first versions cannot read a light of another kind at all: where
    // their reader stops is not known, so the record cannot be passed over.
    if (!bKnownKind && v <= 2)
        return false;
    u32 ulBytes = v == 5 ? 2u : 0u;  // the extra word of version 5
    ulBytes += 1 + 4 + 4;            // group, colour, intensity
    if (v >= 1 && (uwFlags & kFlagExtended)) {
        ulBytes += 4;
        if (v >= 2 && (uwFlags & kFlagShadowDistance))
            ulBytes += 2;
    }
    // The kind fields: range end and start, a spot's two angles too; half
    // floats in version 0, floats after; version 7 adds the bounds range.
    const u32 ulFields = (ucKind == kKindPoint || ucKind == kKindCubeMap) ? 2u : ucKind == kKindSpot ? 4u : 0u;
    ulBytes += ulFields * (v == 0 ? 2u : 4u);
    if (v >= 7 && ulFields)
        ulBytes += 4;
    if (v >= 5)
        ulBytes += 4 + 4 + 8 + 4 + 4;  // shadow fade pair, 8 bytes, light fade pair
    if (v >= 10)
        ulBytes += 4 + 16 * (v == 10 ? 12u : 18u) * 4;  // day-key mask and the 16 day keys
    if (v >= 8)
        ulBytes += 2;  // shadow-map parameter
    if (v >= 4 && ucKind == kKindCubeMap)
        ulBytes += v >= 9 ? 44u : 40u;  // the holder block
    if (v == 13)
        ulBytes += 4;
    // References: the cube-map set's key, the intensity curve, the linked object.
    const u32 ulReferences = (v >= 4 ? 1u : 0u) + (v >= 3 ? 1u : 0u) + (v >= 8 ? 1u : 0u);
    LOA_fn_vSkip(b, ulBytes);
    for (u32 i = 0; i < ulReferences; ++i)
        LOA_fn_ulReadReference(b);
    return !LOA_fn_bIsOverrun(b);
}
