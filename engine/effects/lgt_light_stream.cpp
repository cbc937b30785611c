#include "engine/effects/lgt_light.h"

namespace {

constexpr u8 kKindPoint = 1;
constexpr u8 kKindSpot = 2;
constexpr u8 kKindCubeMap = 4;
constexpr u16 kFlagExtended = 0x0800;
constexpr u16 kFlagShadowDistance = 0x4000;

}  // namespace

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
