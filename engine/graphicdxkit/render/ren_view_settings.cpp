// View-settings records: defaults, the neutral record, the reader of type
// 16880 by version, release and private copies, and the parameters by index.
#include "engine/graphicdxkit/render/ren_view_settings.h"

#include <cstddef>
#include <cstring>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

// Builds view-settings records, reads and writes their parameters, and shares them by reference
// count. A record is filled with the defaults first and the reader then overwrites the fields its
// version stores, which is how absent fields get a value. The loader checks the buffer before and
// after that and hands out a record without holders. A private copy starts with one holder and a
// flag that keeps its release away from the loader. Float parameters go through a table of byte
// offsets, integer ones through two switches that have to list the same indices.
constexpr f32 kCurveStep = 63.75f;

// Level 2 has no entry in m_astBloom, so its saturation and contrast are set through the fields
// ending in 2; its threshold and intensity are left to the caller.
void SetBloomDefaults(REN_st_ViewSettings* p)
{
    p->m_fBloomSaturation2 = 100.0f;
    p->m_fBloomContrast2 = 100.0f;
    for (REN_st_BloomLevel& st : p->m_astBloom)
        st = {0.0f, 0.0f, 100.0f, 100.0f};
}

// ---- reading ----

void ReadFloats(LOA_st_LoadBuffer* pBuffer, f32* pfOut, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        pfOut[i] = LOA_fn_fReadFloat(pBuffer);
}

// Words that old versions stored and nothing reads any more.
void SkipWhen(LOA_st_LoadBuffer* pBuffer, bool bPresent, u32 ulBytes)
{
    if (bPresent)
        LOA_fn_vSkip(pBuffer, ulBytes);
}

// Region 1 weighs only the marked pixels, 2 only the others, anything else both.
void WeightsFromRegion(u32 ulRegion, f32* pfA, f32* pfB)
{
    *pfA = ulRegion == 2 ? 0.0f : 1.0f;
    *pfB = ulRegion == 1 ? 0.0f : 1.0f;
}

// ---- parameters by index ----

constexpr s32 kNoField = -1;

// The struct lets MakeFloatParams return the table by value, which a bare array cannot do.
struct FloatParams {
    s32 m_alOffset[REN_C_ulViewSettingParams];
};

// Evaluated at compile time. Indices not assigned here stay kNoField: 0 to 4 and 7 are the integer
// parameters, and 8 to 10 belong to neither set.
constexpr FloatParams MakeFloatParams()
{
    // Zero cannot mark an empty slot, being the offset of the first member, so each slot is set to
    // -1 before the real offsets go in.
    FloatParams st{};
    for (s32& l : st.m_alOffset)
        l = kNoField;
    using S = REN_st_ViewSettings;
    st.m_alOffset[5] = offsetof(S, m_fBlurWidthX);
    st.m_alOffset[6] = offsetof(S, m_fBlurWidthY);
    st.m_alOffset[11] = offsetof(S, m_fBlurBorder);
    st.m_alOffset[12] = offsetof(S, m_fDofBlurWidth);
    // Covers 13 to 27: red starts at 13, green at 18 and blue at 23. The unused sixteenth value
    // has no index.
    for (u32 i = 0; i < 15; ++i)
        st.m_alOffset[13 + i] = static_cast<s32>(offsetof(S, m_afColorCurves) + i * sizeof(f32));
    for (u32 i = 0; i < 3; ++i)
        st.m_alOffset[28 + i] = static_cast<s32>(offsetof(S, m_afSaturation) + i * sizeof(f32));
    st.m_alOffset[31] = offsetof(S, m_fGodRayStrength);
    st.m_alOffset[32] = offsetof(S, m_fGodRayThreshold);
    st.m_alOffset[33] = offsetof(S, m_fSunDistance);
    st.m_alOffset[34] = offsetof(S, m_fZoomCentreX);
    st.m_alOffset[35] = offsetof(S, m_fZoomCentreY);
    st.m_alOffset[36] = offsetof(S, m_fZoomStrength);
    st.m_alOffset[37] = offsetof(S, m_fNearBlurAmount);
    st.m_alOffset[38] = offsetof(S, m_fNearBlurStart);
    st.m_alOffset[39] = offsetof(S, m_fNearBlurEnd);
    st.m_alOffset[40] = offsetof(S, m_fFarBlurAmount);
    st.m_alOffset[41] = offsetof(S, m_fFarBlurStart);
    st.m_alOffset[42] = offsetof(S, m_fFarBlurEnd);
    st.m_alOffset[43] = offsetof(S, m_fDofScale);
    return st;
}
constexpr FloatParams kFloatParams = MakeFloatParams();

// Where the float of an index lies in the record; kNoField for none.
s32 FloatOffset(u32 ulIndex)
{
    return ulIndex < REN_C_ulViewSettingParams ? kFloatParams.m_alOffset[ulIndex] : kNoField;
}

}  // namespace

void REN_fn_vInitColorCurves(REN_st_ViewSettings* p)
{
    // Each channel gets 0, 63.75, 127.5, 191.25 and 255. Value 15 wraps to 0 like the start of a
    // channel.
    for (u32 i = 0; i < 16; ++i)
        p->m_afColorCurves[i] = static_cast<f32>(i % 5) * kCurveStep;
    for (f32& f : p->m_afSaturation)
        f = 100.0f;
}

void REN_fn_vInitViewSettings(REN_st_ViewSettings* p)
{
    // Clears the reference count, flags and masks too, so a record that somebody holds must not be
    // passed here.
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->m_fBlurWidthX = 2.0f;
    p->m_fBlurWidthY = 2.0f;
    p->m_ucBlurTapsX = 2;
    p->m_ucBlurTapsY = 2;
    REN_fn_vInitColorCurves(p);
    p->m_fDofValue = 1.0f;
    p->m_fNearBlurEnd = 1.0f;
    p->m_fFarBlurStart = 1000.0f;
    p->m_fFarBlurEnd = 10000.0f;
    p->m_fBlurBorder = 2.0f;
    p->m_fDofBlurWidth = 1.0f;
    p->m_fDofScale = 1.0f;
    p->m_fZoomCentreX = 0.5f;
    p->m_fZoomCentreY = 0.5f;
    p->m_fGodRayThreshold = 0.5f;
    p->m_fSunDistance = 500.0f;
    p->m_fDistortionScaleX = 0.1f;
    p->m_fDistortionScaleY = 0.1f;
    p->m_fDistortionValue = 1.0f;
    SetBloomDefaults(p);
}

void REN_fn_vInitNeutralViewSettings(REN_st_ViewSettings* p)
{
    REN_fn_vInitViewSettings(p);
    // Marks all groups as defined and, with the next line, none as switched on. Curves and
    // saturation keep the identity values that the defaults gave them.
    p->m_ulGroupMask = 0xFFFFFFFFu;
    p->m_ulEnabledGroups = 0;
    p->m_fBlurWidthX = 0.0f;
    p->m_fBlurWidthY = 0.0f;
    p->m_ucBlurTapsX = 0;
    p->m_ucBlurTapsY = 0;
    p->m_fNearBlurStart = 0.0f;
    p->m_fNearBlurEnd = 0.0f;
    p->m_fFarBlurStart = 100000.0f;
    p->m_fFarBlurEnd = 100000.0f;
    p->m_fDofScale = 1.0f;
    p->m_fZoomCentreX = 0.5f;
    p->m_fZoomCentreY = 0.5f;
    p->m_fDofValue = 0.0f;
    p->m_fNearBlurAmount = 0.0f;
    p->m_fFarBlurAmount = 0.0f;
    p->m_fBlurBorder = 0.0f;
    p->m_fDofBlurWidth = 0.0f;
    p->m_fZoomStrength = 0.0f;
    p->m_fGodRayStrength = 0.0f;
    p->m_fGodRayThreshold = 0.0f;
    p->m_fSunDistance = 0.0f;
    p->m_fBloomThreshold2 = 0.0f;
    p->m_fBloomIntensity2 = 0.0f;
    p->m_fGlareWidth = 0.0f;
    p->m_fDistortionScaleX = 0.0f;
    p->m_fDistortionScaleY = 0.0f;
    p->m_fMotionBlurAmount = 0.0f;
    p->m_fDistortionValue = 1.0f;
    p->m_fDistortionFadeStart = 100.0f;
    p->m_fDistortionFadeEnd = 1000.0f;
    SetBloomDefaults(p);
}

void REN_fn_vReadViewSettings(LOA_st_LoadBuffer* b, u32 v, REN_st_ViewSettings* p)
{
    // The call order is the byte order of the entry, so a missing or extra read shifts all later
    // fields. Version 0 stores just this mask, two blur widths and two tap counts. A field the
    // version lacks keeps what the caller put there, so the record must be initialised beforehand.
    p->m_ulGroupMask = LOA_fn_ulReadInt(b);
    if (v >= 6)
        p->m_ulEnabledGroups = LOA_fn_ulReadInt(b);
    if (v >= 10)
        p->m_ulFlags = LOA_fn_ulReadInt(b);
    p->m_fBlurWidthX = LOA_fn_fReadFloat(b);
    p->m_fBlurWidthY = LOA_fn_fReadFloat(b);
    p->m_ucBlurTapsX = LOA_fn_ucReadByte(b);
    p->m_ucBlurTapsY = LOA_fn_ucReadByte(b);
    SkipWhen(b, v >= 9 && v <= 26, 4);
    if (v >= 11)
        p->m_ulBlurRegion = LOA_fn_ulReadInt(b);
    SkipWhen(b, v >= 2 && v <= 26, 4);
    SkipWhen(b, v >= 3 && v <= 26, 4);
    SkipWhen(b, v >= 4 && v <= 26, 1);
    // Read even for versions below 24, whose values are replaced at the end, because the buffer
    // has to move past them.
    if (v >= 4) {
        p->m_fNearBlurAmount = LOA_fn_fReadFloat(b);
        p->m_fFarBlurAmount = LOA_fn_fReadFloat(b);
        p->m_fFarBlurEnd = LOA_fn_fReadFloat(b);
    }
    SkipWhen(b, v >= 5 && v <= 26, 4);
    SkipWhen(b, v >= 11 && v <= 26, 8);
    SkipWhen(b, v >= 12 && v <= 26, 4);
    if (v >= 12)
        p->m_fDofScale = LOA_fn_fReadFloat(b);
    SkipWhen(b, v >= 16 && v <= 26, 4);
    SkipWhen(b, v >= 17 && v <= 26, 4);
    // Two vectors of three floats and four bytes each.
    SkipWhen(b, v >= 1 && v <= 26, 32);
    // Version 26 no longer stores this word, so the range ends one version earlier than the other
    // skipped ones.
    SkipWhen(b, v >= 1 && v <= 25, 4);
    if (v >= 8)
        ReadFloats(b, p->m_afColorCurves, 16);
    if (v >= 14)
        ReadFloats(b, p->m_afSaturation, 3);
    if (v >= 18)
        p->m_ulRemapRegion = LOA_fn_ulReadInt(b);
    SkipWhen(b, v >= 7 && v <= 26, 4);
    if (v >= 7) {
        p->m_fNearBlurStart = LOA_fn_fReadFloat(b);
        p->m_fNearBlurEnd = LOA_fn_fReadFloat(b);
        p->m_fFarBlurStart = LOA_fn_fReadFloat(b);
    }
    if (v >= 8)
        p->m_fBlurBorder = LOA_fn_fReadFloat(b);
    if (v >= 11)
        p->m_fDofBlurWidth = LOA_fn_fReadFloat(b);
    if (v >= 13) {
        p->m_fZoomCentreX = LOA_fn_fReadFloat(b);
        p->m_fZoomCentreY = LOA_fn_fReadFloat(b);
        p->m_fZoomStrength = LOA_fn_fReadFloat(b);
    }
    SkipWhen(b, v >= 15 && v <= 26, 12);
    SkipWhen(b, v >= 20 && v <= 26, 4);
    if (v >= 19) {
        p->m_fGodRayStrength = LOA_fn_fReadFloat(b);
        p->m_fGodRayThreshold = LOA_fn_fReadFloat(b);
        p->m_fSunDistance = LOA_fn_fReadFloat(b);
    }
    if (v >= 21) {
        p->m_fBloomThreshold2 = LOA_fn_fReadFloat(b);
        p->m_fGlareWidth = LOA_fn_fReadFloat(b);
        LOA_fn_vSkip(b, 4);
        p->m_fBloomIntensity2 = LOA_fn_fReadFloat(b);
    }
    if (v >= 22) {
        p->m_fDistortionScaleX = LOA_fn_fReadFloat(b);
        p->m_fDistortionScaleY = LOA_fn_fReadFloat(b);
        p->m_fMotionBlurAmount = LOA_fn_fReadFloat(b);
        p->m_fDistortionValue = LOA_fn_fReadFloat(b);
    }
    if (v >= 23) {
        p->m_fDistortionFadeStart = LOA_fn_fReadFloat(b);
        p->m_fDistortionFadeEnd = LOA_fn_fReadFloat(b);
    }
    // Levels 0 and 1 are stored whole. For level 2 just saturation and contrast follow, as its
    // threshold and intensity were read with the version 21 fields.
    if (v >= 26) {
        for (REN_st_BloomLevel& st : p->m_astBloom) {
            st.m_fThreshold = LOA_fn_fReadFloat(b);
            st.m_fIntensity = LOA_fn_fReadFloat(b);
            st.m_fSaturation = LOA_fn_fReadFloat(b);
            st.m_fContrast = LOA_fn_fReadFloat(b);
        }
        p->m_fBloomSaturation2 = LOA_fn_fReadFloat(b);
        p->m_fBloomContrast2 = LOA_fn_fReadFloat(b);
    }

    // Replaces the scale that versions 12 and 13 did store. The blur region exists from version
    // 11, so a version 12 record with region 1 gets blur weights 1 and 0. The remap region exists
    // from 18, so here it is still the caller's value: 0 after the defaults, giving 1 and 1.
    if (v < 14) {
        p->m_fDofScale = 1.0f;
        WeightsFromRegion(p->m_ulRemapRegion, &p->m_fRemapWeightA, &p->m_fRemapWeightB);
        WeightsFromRegion(p->m_ulBlurRegion, &p->m_fBlurWeightA, &p->m_fBlurWeightB);
    }
    // Records before 24 stored depth-of-field distances in another scale:
    // they get the fixed set that those views were tuned with.
    if (v < 24) {
        p->m_fNearBlurStart = 3.0f;
        p->m_fNearBlurEnd = 5.0f;
        p->m_fFarBlurStart = 20.0f;
        p->m_fNearBlurAmount = 0.0f;
        p->m_fFarBlurAmount = 0.0f;
        p->m_fFarBlurEnd = 50.0f;
    }
}

// An entry is a version word followed by that version's fields. The record leaves with count 0, so
// its user has to take the first hold.
void* REN_fn_pstLoadViewSettings(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return nullptr;
    const u32 ulVersion = LOA_fn_ulReadInt(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer)) {
        Trov::ReportError(Trov::Corrupted);
        LOA_fn_vReportDamagedEntry(lIndex, REN_C_uwTypeViewSettings);
        return nullptr;
    }
    // A newer layout may have moved any field: nothing of it can be trusted.
    if (ulVersion > REN_C_ulNewestViewSettingsVersion) {
        Trov::ReportError(Trov::WrongVersion);
        Trov::LogF(Trov::LogError, "REN: view settings 0x%08X have version %u, newer than %u; not loaded\n",
                   BIG_fn_ulIndexToKey(lIndex), ulVersion, REN_C_ulNewestViewSettingsVersion);
        return nullptr;
    }
    auto* p = ENG_fn_pNewZeroed16<REN_st_ViewSettings>();
    if (!p) {
        Trov::ReportError(Trov::OutOfMemory);
        return nullptr;
    }
    REN_fn_vInitViewSettings(p);
    REN_fn_vReadViewSettings(pBuffer, ulVersion, p);
    // A cut record would mix read fields with defaults.
    if (LOA_fn_bIsOverrun(pBuffer)) {
        // Nobody holds the record yet, so it is freed directly; REN_fn_vReleaseViewSettings would
        // also go to the loader.
        ENG_fn_vAlignedFree16(p);
        Trov::ReportError(Trov::Corrupted);
        LOA_fn_vReportDamagedEntry(lIndex, REN_C_uwTypeViewSettings);
        return nullptr;
    }
    Trov::LogF(Trov::LogInfo, "REN: view settings 0x%08X: version %u, groups 0x%X, enabled 0x%X\n",
               BIG_fn_ulIndexToKey(lIndex), ulVersion, p->m_ulGroupMask, p->m_ulEnabledGroups);
    return p;
}

bool REN_fn_bHoldViewSettings(REN_st_ViewSettings* p)
{
    static ENG_st_HolderKind s_stKind("REN: view settings");
    return p && ENG_fn_bTakeHolder(&p->m_uwRefCount, &s_stKind);
}

void REN_fn_vReleaseViewSettings(REN_st_ViewSettings* p)
{
    if (!p)
        return;
    // With two holders the first call leaves 1 and the second frees. Count 0 is treated like 1, so
    // a loaded record that was never held goes with one release.
    if (p->m_uwRefCount > 1) {
        --p->m_uwRefCount;
        return;
    }
    p->m_uwRefCount = 0;
    // Done before the memory is freed, so that the loader does not keep a pointer to it.
    if (!(p->m_ulFlags & REN_C_ulViewFlagPrivateCopy))
        BIG_fn_bForgetObject(p);
    ENG_fn_vAlignedFree16(p);
}

REN_st_ViewSettings* REN_fn_pstCopyViewSettings(const REN_st_ViewSettings* pstSource)
{
    auto* p = ENG_fn_pNewZeroed16<REN_st_ViewSettings>();
    if (!p)
        return nullptr;
    if (pstSource)
        *p = *pstSource;
    else
        REN_fn_vInitViewSettings(p);
    // The assignment also copied the source's count and flags: a source with 3 holders would leave
    // 3 here. The source's other flags stay.
    p->m_uwRefCount = 1;
    p->m_ulFlags |= REN_C_ulViewFlagPrivateCopy;
    return p;
}

f32 REN_fn_fGetViewSettingParam(const REN_st_ViewSettings* p, u32 ulIndex)
{
    // Index 43 reads m_fDofScale, while 44 is past the table and gives 0. A returned 0 can
    // therefore be a stored value or no parameter at all.
    const s32 lOffset = FloatOffset(ulIndex);
    if (!p || lOffset == kNoField)
        return 0.0f;
    f32 f;
    std::memcpy(&f, reinterpret_cast<const u8*>(p) + lOffset, sizeof f);
    return f;
}

void REN_fn_vSetViewSettingParam(REN_st_ViewSettings* p, u32 ulIndex, f32 fValue)
{
    const s32 lOffset = FloatOffset(ulIndex);
    if (p && lOffset != kNoField)
        std::memcpy(reinterpret_cast<u8*>(p) + lOffset, &fValue, sizeof fValue);
}

void REN_fn_vSetViewSettingInt(u32 ulValue, u32 ulIndex, REN_st_ViewSettings* p)
{
    if (!p)
        return;
    switch (ulIndex) {
    case 0: p->m_ulGroupMask = ulValue; break;
    case 1: p->m_ulEnabledGroups = ulValue; break;
    case 2: p->m_ulFlags = ulValue; break;
    // The tap counts are bytes, so 258 is stored as 2.
    case 3: p->m_ucBlurTapsX = static_cast<u8>(ulValue); break;
    case 4: p->m_ucBlurTapsY = static_cast<u8>(ulValue); break;
    case 7: p->m_ulBlurRegion = ulValue; break;
    default: break;
    }
}

u32 REN_fn_ulGetViewSettingInt(const REN_st_ViewSettings* p, u32 ulIndex)
{
    if (!p)
        return 0;
    // Keep these cases in step with REN_fn_vSetViewSettingInt, or a value written under an index
    // cannot be read back.
    switch (ulIndex) {
    case 0: return p->m_ulGroupMask;
    case 1: return p->m_ulEnabledGroups;
    case 2: return p->m_ulFlags;
    case 3: return p->m_ucBlurTapsX;
    case 4: return p->m_ucBlurTapsY;
    case 7: return p->m_ulBlurRegion;
    default: return 0;
    }
}
