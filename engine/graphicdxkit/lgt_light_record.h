#pragma once
// The light record as the graphics layer meets it. The effects code owns the
// lights (creation, reading, the light manager and its per-frame rows); the
// visual records keep sorted lists of the lights that reach them and the
// material set-up uploads them, so the fields they read live here, below
// both. The world reads the same record.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// Light kinds.
constexpr u8 LGT_C_ucKindPoint = 1;
constexpr u8 LGT_C_ucKindSpot = 2;
constexpr u8 LGT_C_ucKindDirectional = 3;
constexpr u8 LGT_C_ucKindSearched = 4;  // found by the visual's kind-4 search, never listed

// Light flag word. Where the light's own code and the renderer read a bit
// differently, the comment gives both readings.
// 0x1: may light visuals; from record version 12 its owner also reads a
// list of object references after the light.
constexpr u16 LGT_C_uwEnabled = 0x1;
// 0x2: the shadow is fading or gone this frame (set by the fade pass); the
// material set-up then splits the light's pixel share by its per-pixel weight.
constexpr u16 LGT_C_uwSplit = 0x2;
// 0x8: bit 0 of record version 5's extra word; the split applies to a spot
// light too.
constexpr u16 LGT_C_uwSplitSpot = 0x8;
constexpr u16 LGT_C_uwKind4Search = 0x10;   // takes part in the kind-4 search
// 0x20: casts shadows (a spot gets a local map, the shadow fades by
// distance); the material set-up lights it per pixel.
constexpr u16 LGT_C_uwPerPixel = 0x20;
constexpr u16 LGT_C_uwLinkedObject = 0x100; // m_pstLinkedObject is set
constexpr u16 LGT_C_uwDrawMarked = 0x200;   // chosen for a draw this frame (its own pass draws it)
constexpr u16 LGT_C_uwBackLists = 0x800;    // keeps back-lists of the visuals it lights
// 0x1000: faded out this frame, or switched off by the cube-map blend: takes
// no part in lighting.
constexpr u16 LGT_C_uwSwitchedOff = 0x1000;
constexpr u16 LGT_C_uwSun = 0x4000;         // kept only on directional lights
constexpr u16 LGT_C_uwShadowSun = 0x4800;   // both bits: the shadow-casting sun
// 0x8000: the light's box reaches its range end alone (not its bounds
// range); the material set-up gives such a light no specular.
constexpr u16 LGT_C_uwNoSpecular = 0x8000;

constexpr u16 LGT_C_uwNoFrameRow = 0xFFFF;  // a light not registered for this frame
// At or below this intensity a light lights nothing.
constexpr f32 LGT_C_fMinIntensity = 0.000001f;

// The group byte: 1 to 8 select light-mask bits 0 to 7; bit 0x80 adds bit 15.
constexpr u8 LGT_C_ucGroupSpecial = 0x80;

// The per-frame row of a light in the light table (64 bytes): its direction
// at byte 16 and its position at byte 48.
struct LGT_st_LightFrameData {
    f32 m_afHead[4];
    MTH_st_Vector3 m_stDirection;
    f32 m_fDirectionW;
    f32 m_afMiddle[4];
    MTH_st_Vector3 m_stPosition;
    f32 m_fPositionW;
};
static_assert(sizeof(LGT_st_LightFrameData) == 64);

// A day key of a light (slot i at day fraction i / 15): the time of day
// blends them. Bit 0 of the flags holds the previous key instead.
struct LGT_st_LightDayKey {
    f32 m_afColour[4];
    MTH_st_Matrix m_stOrientation;  // rows 0 to 2 used; row 1 the light direction
    f32 m_fIntensity;
    f32 m_fRangeStart;
    f32 m_fRangeEnd;
    f32 m_fBoundsRange;
    u32 m_ulFlags;
};
constexpr u32 LGT_C_ulDayKeyCount = 16;
constexpr u32 LGT_C_ulDayKeyHold = 0x1;

struct GAO_st_GameObject;
struct LGT_st_CubeMapHolder;
struct MTH_st_SharedAnimValue;

struct LGT_st_Light {
    u8 m_ucKind;                 // LGT_C_ucKind...
    u8 m_ucGroup;                // channel: 1 to 8, bit 0x80 special
    u16 m_uwFlags;               // LGT_C_uw...
    u16 m_uwFrameRow;            // index of its per-frame row, LGT_C_uwNoFrameRow none
    // The light object's placement block: a matrix, position in its fourth row.
    void* m_pPlacement;
    f32 m_fInnerRadius;
    f32 m_fOuterRadius;
    f32 m_afFoldColour[4];       // the colour folded into an ambient cube
    f32 m_afAttenuation[4];      // distance multiplier and offset, cone multiplier and offset
    f32 m_fRangeStart;
    f32 m_fRangeEnd;
    f32 m_fPerPixelWeight;
    f32 m_afShaderColour[4];
    // Back-lists of the visuals it lights (flag 0x800), and the value the
    // caller gave with each: pointer arrays in step.
    ENG_st_Array m_stVisuals;
    ENG_st_Array m_stValues;
    // Strength of the light: at 0.000001 or below no draw chooses it.
    f32 m_fIntensity = 1.0f;
    // Share of a cube-map light (kind 4) in a blend of two cube maps.
    f32 m_fCubeWeight = 1.0f;
    // Per sun cascade, how often it is rendered (low 7 bits: 0 never, 1
    // every frame, k every k-th frame scaled by the field of view).
    u8 m_aucCascadeRefresh[4] = {1, 1, 1, 1};
    // The local shadow map it was given this frame (0 to 3), LGT_C_ucNoShadowSlot none.
    u8 m_ucShadowSlot = 15;

    // Shadow distance of a directional light and the one loaded (packed
    // unsigned 16-bit floats); the loaded one returns on the owner's reset.
    u16 m_uwShadowDistance = 0;
    u16 m_uwBaseShadowDistance = 0;
    f32 m_afColor[4] = {};        // the colour, scaled by the intensity unless a curve drives it
    f32 m_afQuadAtt[2] = {};
    f32 m_fInnerAngle = 0.0f;     // a spot's cones, full angles in radians
    f32 m_fOuterAngle = 0.0f;
    f32 m_fShadowFadeStart = 400.0f;
    f32 m_fShadowFadeEnd = 800.0f;
    f32 m_fFadeStart = 500000.0f;
    f32 m_fFadeEnd = 600000.0f;
    f32 m_fBoundsRange = 4.0f;
    f32 m_fAnimIntensity = 1.0f;
    MTH_st_SharedAnimValue* m_pstIntensityCurve = nullptr;  // holds one reference
    u16 m_uwInitMark = 0xAAAA;
    // The depth offset its shadow casters are drawn with (a shadow map's
    // depth units); read only with flag 0x800.
    f32 m_fShadowParam = 0.0002f;
    u8 m_ucMask = 15;
    u8 m_ucState = 0;
    u32 m_ulCubeMapKey = 0;       // the cube-map set until it is requested, 0xFFFFFFFF none
    s32 m_lCubeMapParam = -1;
    LGT_st_CubeMapHolder* m_pstCubeMapHolder = nullptr;  // owned (kind 4)
    GAO_st_GameObject* m_pstLinkedObject = nullptr;      // holds one reference
    u32 m_ulColor = 0;            // ARGB as stored
    u16 m_uwPackedIntensity = 0x7C00;  // 1.0 packed
    u16 m_uwShadowMapParam = 256;
    f32 m_fShadowFade = 0.0f;
    f32 m_fFade = 0.0f;
    u32 m_ulDayKeyMask = 0;
    LGT_st_LightDayKey m_astDayKey[LGT_C_ulDayKeyCount] = {};
    f32 m_fAuxFactor = 1.0f;
};
constexpr u8 LGT_C_ucNoShadowSlot = 15;

// What the sun's cascade set-up gives the shadow maps besides the cascades:
// the squared distance beyond which nothing casts, and with two cascades
// the distances over which the far cascade fades out.
struct LGT_st_CascadeRange {
    f32 m_fDrawDistanceSq;
    f32 m_fFadeStart;
    f32 m_fFadeEnd;
};
// 0x2000: the shadow faded out this frame: never given a local map.
constexpr u16 LGT_C_uwNoLocalMap = 0x2000;

// The shadow distance a directional light gets when it becomes a shadowing sun.
constexpr f32 LGT_C_fDefaultShadowDistance = 200.0f;

// The light's new flag word: a light that stops keeping back-lists (0x800
// cleared) frees them and loses its draw mark; 0x4000 stays only on a
// directional light, which then joins group 1 and, becoming extended, gets
// the default shadow distance.
inline void LGT_fn_vSetLightFlags(LGT_st_Light* pLight, u16 uwFlags)
{
    if (!pLight)
        return;
    const u16 uwOld = pLight->m_uwFlags;
    if ((uwOld & LGT_C_uwBackLists) && !(uwFlags & LGT_C_uwBackLists)) {
        ENG_fn_vArrayFree(&pLight->m_stVisuals);
        ENG_fn_vArrayFree(&pLight->m_stValues);
        uwFlags &= static_cast<u16>(~LGT_C_uwDrawMarked);
    }
    if (pLight->m_ucKind != LGT_C_ucKindDirectional)
        uwFlags &= static_cast<u16>(~LGT_C_uwSun);
    if ((uwFlags & LGT_C_uwSun) && !(uwOld & LGT_C_uwSun))
        pLight->m_ucGroup = 1;
    if ((uwFlags & LGT_C_uwSun) && (uwFlags & LGT_C_uwBackLists) && !(uwOld & LGT_C_uwBackLists)) {
        MTH_fn_vFloatToUFloat16(&pLight->m_uwShadowDistance, LGT_C_fDefaultShadowDistance);
        pLight->m_uwBaseShadowDistance = pLight->m_uwShadowDistance;
    }
    pLight->m_uwFlags = uwFlags;
}

// The light's position (the translation of its placement matrix); the origin
// without a placement.
inline MTH_st_Vector3 LGT_fn_stLightPosition(const LGT_st_Light* pLight)
{
    if (!pLight->m_pPlacement)
        return {0.0f, 0.0f, 0.0f};
    const MTH_st_Matrix* m = static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement);
    return {m->m[3][0], m->m[3][1], m->m[3][2]};
}
