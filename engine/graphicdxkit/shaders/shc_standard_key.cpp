// The standard key: light counts, budgets, normalisation and the #define
// lists it gives over the built-in HLSL library.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"

#include <algorithm>

namespace {

// Three fields side by side in word 0: spots in bits 2 to 4, points in bits 5 to 7, directionals
// in bits 8 and 9. A key can thus hold at most 7 spots, 7 points and 3 directional lights.
constexpr u32 kSpotMask = 7u << SHC_C_ulW0SpotShift;
constexpr u32 kPointMask = 7u << SHC_C_ulW0PointShift;
constexpr u32 kDirMask = 3u << SHC_C_ulW0DirShift;

u32& W(SHC_st_StandardKey* pst, u32 i) { return pst->m_aulWords[i]; }

// Number values of the define list.
constexpr const char* kNumbers[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
// Anything above 8 gives "8". The result points at a literal, so the define list can keep it
// without owning or freeing it.
const char* Number(u32 ul) { return kNumbers[std::min<u32>(ul, 8)]; }

// One list serves both shader kinds. Each build overwrites it, so a request has to use the list
// before the next key is built.
D3DXMACRO g_astDefines[SHC_C_ulDefineCapacity];
u32 g_ulDefineCount = 0;

void Begin()
{
    g_ulDefineCount = 0;
    g_astDefines[0] = {nullptr, nullptr};
}

// The null pair is written again after each addition, so the list is properly ended at every step.
// Up to 59 pairs fit; a further one is dropped.
void Add(const char* szName, const char* szValue = "1")
{
    // The longest list a key can give stays well below the capacity; the last
    // pair is kept for the end.
    if (g_ulDefineCount + 1 >= SHC_C_ulDefineCapacity)
        return;
    g_astDefines[g_ulDefineCount++] = {szName, szValue};
    g_astDefines[g_ulDefineCount] = {nullptr, nullptr};
}

u8 SoftShadowSwitch()
{
    return REN_g_pstRendererState ? REN_g_pstRendererState->m_ucSoftShadows : 0;
}

u8 ColourOutputSwitch()
{
    const REN_st_RendererState* pst = REN_g_pstRendererState;
    return pst && !pst->m_ucAlternativePass ? pst->m_ucColourOutput16 : 0;
}

u32 LightTotal(const SHC_st_StandardKey& st)
{
    return SHC_fn_ulSpotCount(st) + SHC_fn_ulPointCount(st) + SHC_fn_ulDirCount(st);
}

// The common list, after the base list of either kind.
void AddCommon(const SHC_st_StandardKey& st, u32 ulBudget, u8 ucSoftShadows)
{
    // The order of the additions is free except where an else chooses between defines. The budget
    // only reaches HLSL_k_MaxLightsCount; the counts come from the key as it stands, so the key
    // should be normalised first.
    const u32 w0 = st.m_aulWords[0], w1 = st.m_aulWords[1], w2 = st.m_aulWords[2], w3 = st.m_aulWords[3];
    Add("KOVA_PC");
    if (w1 & SHC_C_ulW1VertexSpecular)
        Add("USE_VERTEXSPECULAR");
    if (w0 & SHC_C_ulW0PixelFog)
        Add("USE_PSFOG");
    if (!(w0 & SHC_C_ulW0NoAmbient))
        Add("USE_AMBIENT");
    if (w0 & SHC_C_ulW0IntelFloor)
        Add("INTEL_MAP_FLOOR");
    if (w0 & SHC_C_ulW0IntelWall)
        Add("INTEL_MAP_WALL");
    if (w0 & SHC_C_ulW0ScreenSpace)
        Add("USE_SCREENSPACE");

    // Gathered over the whole function, since lights, the sun shadow and the environment map can
    // each ask for a normal. That is why USE_NORMAL is added near the end.
    bool bNormal;
    if (LightTotal(st) > 0) {
        // This is the budget of the level, not the number of lights in use: a vertex key with one
        // spot at level 3 gives HLSL_k_MaxLightsCount 6 and HLSL_k_SpotLightsCount 1.
        Add("HLSL_k_MaxLightsCount", Number(ulBudget));
        if (w0 & SHC_C_ulW0Specular)
            Add("USE_SPECULAR");
        if (const u32 n = SHC_fn_ulDirCount(st))
            Add("HLSL_k_DirLightsCount", Number(n));
        if (const u32 n = SHC_fn_ulPointCount(st))
            Add("HLSL_k_PointLightsCount", Number(n));
        if (const u32 n = SHC_fn_ulSpotCount(st))
            Add("HLSL_k_SpotLightsCount", Number(n));
        // A key marked lit takes a normal even when its light counts are all zero, as the next
        // branch shows; an unlit one takes it only while ambient is on.
        bNormal = true;
    } else if (w0 & SHC_C_ulW0Lit) {
        if (w0 & SHC_C_ulW0Specular)
            Add("USE_SPECULAR");
        bNormal = true;
    } else {
        bNormal = !(w0 & SHC_C_ulW0NoAmbient);
    }
    if (w0 & SHC_C_ulW0PixelPointOrSpot)
        Add("HLSL_k_UsePSPointOrSpotLights");

    // One filter at most; shadow maps only without one.
    if (w0 & SHC_C_ulW0Convolution7Tap) {
        Add("USE_CONVOLUTION_FILTER_7TAP");
    } else if (w0 & SHC_C_ulW0HighPass) {
        Add("USE_HIGHPASS_FILTER");
    } else if (w0 & SHC_C_ulW0Desaturate) {
        Add("USE_DESATURATE_FILTER");
    } else if (w2 & SHC_C_ulW2RenderShadowMap) {
        Add("COMPUTE_SHADOWMAP");
        if (!(w2 & SHC_C_ulW2NoColourOutput))
            Add("USE_SHADOWFLOAT32");
    } else {
        if (w2 & SHC_C_ulW2ApplyShadowMap) {
            Add("APPLY_SHADOWMAP");
            if (w2 & SHC_C_ulW2SunShadow) {
                Add("SUNLIGHT_SHADOW");
                bNormal = true;
            }
            // The renderer's switch wins over the key's own bit. With neither set, PCF_TYPE stays
            // undefined.
            if (ucSoftShadows)
                Add("PCF_TYPE", "3");
            else if (w2 & SHC_C_ulW2Pcf1)
                Add("PCF_TYPE", "1");
        }
        if (!(w2 & SHC_C_ulW2NoColourOutput))
            Add("OUTPUT_COLOR");
    }
    if (w2 & SHC_C_ulW2ParallelShadow)
        Add("PARALLEL_SHADOW");
    // The first effect hides the second. The variant of the second is the top two bits of word 2:
    // 0x80020000 has bit 17 set and gives the value "2".
    if (w2 & SHC_C_ulW2SinusShadow)
        Add("USE_SHADOW_SINUSFX");
    else if (w2 & SHC_C_ulW2SinusShadowUV2)
        Add("USE_SHADOW_SINUSFX_UV2", Number(w2 >> SHC_C_ulW2SinusVariantShift));
    if (w3 & SHC_C_ulW3PointCollision)
        Add("USE_SHADOW_POINTCOLLISION");
    if (w3 & SHC_C_ulW3TreeCollision)
        Add("USE_SHADOW_TREECOLLISION");
    if (w3 & SHC_C_ulW3ConeCollision)
        Add("USE_SHADOW_CONECOLLISION");
    if (w3 & SHC_C_ulW3LodTransition)
        Add("USE_LOD_TRANSITION");
    if (w0 & SHC_C_ulW0EnvMap) {
        Add("USE_ENVTMAP");
        bNormal = true;
    }
    if (bNormal) {
        Add("USE_NORMAL");
        // The sun bit is tested here without the shadow-map bit, which holds because normalisation
        // clears it from keys that apply no shadow map.
        if ((w0 & SHC_C_ulW0Lit) || (w2 & SHC_C_ulW2SunShadow))
            Add("USE_PSNORMAL");
    }
    if (const u32 n = (w0 >> SHC_C_ulW0TexCountShift) & 3)
        Add("USE_TEXCOORD", Number(n));
    if (w0 & SHC_C_ulW0PerTextureAlpha)
        Add("USE_PER_TEXTURE_ALPHA");
    if (w3 & SHC_C_ulW3Terrain)
        Add("IS_DRAWING_TERRAIN");
}

}  // namespace

u32 SHC_fn_ulSpotCount(const SHC_st_StandardKey& st)
{
    return (st.m_aulWords[0] & kSpotMask) >> SHC_C_ulW0SpotShift;
}

u32 SHC_fn_ulPointCount(const SHC_st_StandardKey& st)
{
    return (st.m_aulWords[0] & kPointMask) >> SHC_C_ulW0PointShift;
}

u32 SHC_fn_ulDirCount(const SHC_st_StandardKey& st)
{
    return (st.m_aulWords[0] & kDirMask) >> SHC_C_ulW0DirShift;
}

void SHC_fn_vSetLightCounts(SHC_st_StandardKey* pst, u32 ulSpot, u32 ulPoint, u32 ulDir)
{
    // Replaces the three fields and leaves the other bits of word 0 alone. Each count is cut to
    // its field rather than clamped, so 8 spots would be stored as 0; callers have to pass counts
    // that fit.
    W(pst, 0) = (W(pst, 0) & ~(kSpotMask | kPointMask | kDirMask)) | ((ulSpot << SHC_C_ulW0SpotShift) & kSpotMask) |
                ((ulPoint << SHC_C_ulW0PointShift) & kPointMask) | ((ulDir << SHC_C_ulW0DirShift) & kDirMask);
}

u32 SHC_fn_ulVertexLightBudget(s32 lLevel)
{
    return lLevel >= 3 && lLevel <= 5 ? 6 : 5;
}

u32 SHC_fn_ulPixelLightBudget(s32 lLevel)
{
    return lLevel >= 10 && lLevel <= 13 ? 2 : 0;
}

// Settles bits that other bits overrule, so that keys which differ only there become equal and
// share one table entry. It must run before any search, because the tables compare whole keys.
void SHC_fn_vNormaliseCommon(SHC_st_StandardKey* pst)
{
    // The clearing comes first and the setting second: a skinned key with the sinus shadow ends
    // with vertex colour on. In the other order it would lose it.
    if ((W(pst, 2) & SHC_C_ulW2Skinned) || (W(pst, 0) & SHC_C_ulW0NoAmbient))
        W(pst, 0) &= ~SHC_C_ulW0VertexColour;
    if ((W(pst, 2) & SHC_C_ulW2SinusShadow) ||
        (W(pst, 3) & (SHC_C_ulW3PointCollision | SHC_C_ulW3TreeCollision | SHC_C_ulW3ConeCollision)))
        W(pst, 0) |= SHC_C_ulW0VertexColour;
    // Set 1 is animated only when a second texture uses it (texture count bit 1).
    if (!(W(pst, 0) & (2u << SHC_C_ulW0TexCountShift)))
        W(pst, 0) &= ~SHC_C_ulW0Tc1Animation;
    if (W(pst, 0) & (SHC_C_ulW0IntelWall | SHC_C_ulW0IntelFloor))
        W(pst, 0) &= ~SHC_C_ulW0PixelFog;
}

// Cuts the lights to the budget in the order spot, point, directional. With a budget of 5, counts
// of 3, 4 and 2 give r = 5: the 3 spots stay, 2 points fill the rest and no directional light is
// left.
void SHC_fn_lClampVSLights(SHC_st_StandardKey* pst, u32 ulBudget)
{
    u32 ulSpot = std::min(SHC_fn_ulSpotCount(*pst), ulBudget);
    u32 ulPoint = std::min(SHC_fn_ulPointCount(*pst), ulBudget);
    u32 ulDir = std::min(SHC_fn_ulDirCount(*pst), ulBudget);
    const u32 r = std::min(ulBudget, ulSpot + ulPoint + ulDir);
    // Specular moves to the vertex stage only if at least one light survives the budget. The bit
    // is only ever set here, so one that came with the key stays.
    if (r > 0 && (W(pst, 0) & SHC_C_ulW0Specular))
        W(pst, 1) |= SHC_C_ulW1VertexSpecular;
    if (r <= ulSpot) {
        ulSpot = r;
        ulPoint = ulDir = 0;
    } else if (r - ulSpot <= ulPoint) {
        ulPoint = r - ulSpot;
        ulDir = 0;
    } else if (r - ulSpot - ulPoint <= ulDir) {
        ulDir = r - ulSpot - ulPoint;
    }
    SHC_fn_vSetLightCounts(pst, ulSpot, ulPoint, ulDir);
    if (!(W(pst, 2) & SHC_C_ulW2ApplyShadowMap))
        W(pst, 2) &= ~SHC_C_ulW2SunShadow;
    // No define depends on this bit, so vertex keys that differ only in it can share one shader.
    W(pst, 2) &= ~SHC_C_ulW2Transient;
}

void SHC_fn_vClampPSLights(SHC_st_StandardKey* pst, u32 ulBudget, u8 ucColourOutput16)
{
    // Has to come before the sun bit is read below, or a key without an applied shadow map would
    // reserve a light for the sun.
    if (!(W(pst, 2) & SHC_C_ulW2ApplyShadowMap))
        W(pst, 2) &= ~SHC_C_ulW2SunShadow;
    W(pst, 1) = ucColourOutput16 ? W(pst, 1) | SHC_C_ulW1ColourOutput16 : W(pst, 1) & ~SHC_C_ulW1ColourOutput16;
    const bool bLit = (W(pst, 0) & SHC_C_ulW0Lit) != 0;
    // Compares the counts as they came, before any cut. When the pixel stage cannot take them all,
    // or the key is unlit, the vertex stage is asked for specular too.
    if ((LightTotal(*pst) > ulBudget || !bLit) && (W(pst, 0) & SHC_C_ulW0Specular))
        W(pst, 1) |= SHC_C_ulW1VertexSpecular;
    // An unlit key keeps no lights and no pixel specular. The specular bit goes only now because
    // the test above still needed it.
    if (!bLit) {
        SHC_fn_vSetLightCounts(pst, 0, 0, 0);
        W(pst, 0) &= ~SHC_C_ulW0Specular;
        return;
    }
    u32 ulSpot = std::min(SHC_fn_ulSpotCount(*pst), ulBudget);
    u32 ulPoint = std::min(SHC_fn_ulPointCount(*pst), ulBudget);
    u32 ulDir = std::min(SHC_fn_ulDirCount(*pst), ulBudget);
    // With a budget of 2, counts of 2, 1 and 1 and the sun on, r is 2 and one light is set aside
    // for the sun. That leaves rs = 1: one spot stays, the points go and the directional count
    // becomes 1.
    const u32 r = std::min(ulBudget, ulSpot + ulPoint + ulDir);
    const u32 s = (W(pst, 2) & SHC_C_ulW2SunShadow) ? 1 : 0;
    // The sun takes a directional slot of its own; without any light there
    // is no sun to keep.
    if (r < s) {
        // Reached with the sun on when the budget is 0 or the key has no lights. The lit bit stays
        // set, so the define list still asks for a normal.
        SHC_fn_vSetLightCounts(pst, 0, 0, 0);
        return;
    }
    const u32 rs = r - s;
    if (rs <= ulSpot) {
        ulSpot = rs;
        ulPoint = 0;
        ulDir = s;
    } else if (rs - ulSpot <= ulPoint) {
        ulPoint = rs - ulSpot;
        ulDir = s;
    } else if (rs - ulSpot - ulPoint <= ulDir) {
        ulDir = rs - ulSpot - ulPoint;
    }
    SHC_fn_vSetLightCounts(pst, ulSpot, ulPoint, ulDir);
}

s32 SHC_fn_lNormaliseVSKey(SHC_st_StandardKey* pst)
{
    SHC_fn_vNormaliseCommon(pst);
    // The budget follows the driver's current level, so the same raw key can normalise
    // differently: 7 spots become 6 at level 3 but 5 at level 2.
    SHC_fn_lClampVSLights(pst, SHC_fn_ulVertexLightBudget(GDRV_g_lVertexShaderLevel));
    return 1;
}

void SHC_fn_vNormalisePSKey(SHC_st_StandardKey* pst)
{
    SHC_fn_vNormaliseCommon(pst);
    SHC_fn_vClampPSLights(pst, SHC_fn_ulPixelLightBudget(GDRV_g_lPixelShaderLevel), ColourOutputSwitch());
}

const D3DXMACRO* SHC_fn_pstDefines()
{
    return g_astDefines;
}

u32 SHC_fn_ulDefineCount()
{
    return g_ulDefineCount;
}

void SHC_fn_vBuildVSDefinesAt(const SHC_st_StandardKey& st, s32 lLevel, u8 ucSoftShadows)
{
    const u32 w0 = st.m_aulWords[0], w2 = st.m_aulWords[2];
    Begin();
    // A negative level counts as 0, and Number caps the text at "8".
    Add("VS_VERSION", Number(lLevel > 0 ? static_cast<u32>(lLevel) : 0));
    if (w2 & SHC_C_ulW2Compressed)
        Add("USE_COMPRESSEDVERTICES");
    // Two bits read as one number, the upper of which is the skinned bit: 1 is a module, 2 is
    // skinned and 3 is skinned with one bone. So 0x18 in word 2 adds both USE_SKIN and
    // USE_SKINNING_ONE_BONES.
    const u32 ulSkin = (w2 >> SHC_C_ulW2SkinShift) & 3;
    if (w2 & SHC_C_ulW2Skinned) {
        Add("USE_SKIN");
        if (ulSkin == 3)
            Add("USE_SKINNING_ONE_BONES");
        Add("SHADER_DONOTSUPPORTUBYTE");
    } else if (ulSkin == 1) {
        Add("USE_MODULE");
    }
    if (const u32 n = (w2 >> SHC_C_ulW2MorphShift) & 7)
        Add("HLSL_k_MorphsCount", Number(n));
    if (w0 & SHC_C_ulW0VertexColour)
        Add("USE_COLOR");
    if (w0 & SHC_C_ulW0Tc0Animation)
        Add("USE_TC0ANIMATION");
    if (w0 & SHC_C_ulW0Tc1Animation)
        Add("USE_TC1ANIMATION");
    if (w2 & SHC_C_ulW2Instancing)
        Add("USE_INSTANTIATION");
    // The constant covers two bits, and either of them is enough.
    if (w2 & SHC_C_ulW2VegetationInstancing)
        Add("USE_VEGETATION_INSTANCE");
    AddCommon(st, SHC_fn_ulVertexLightBudget(lLevel), ucSoftShadows);
}

void SHC_fn_vBuildPSDefinesAt(const SHC_st_StandardKey& st, s32 lLevel, u8 ucSoftShadows)
{
    const u32 w0 = st.m_aulWords[0], w2 = st.m_aulWords[2];
    const u32 ulBudget = SHC_fn_ulPixelLightBudget(lLevel);
    Begin();
    // Pixel levels are counted from 6: level 10 gives "4", while level 6 and anything below give
    // "0".
    Add("PS_VERSION", Number(lLevel > 6 ? static_cast<u32>(lLevel - 6) : 0));
    if ((w0 & SHC_C_ulW0Lit) && LightTotal(st) > 0)
        Add("HLSL_k_PsLightsCount", Number(std::min(LightTotal(st), ulBudget)));
    // The second texture's blend applies to counts 2 and 3, the third's to 3 alone. Word 0 of
    // 0xB0000 has count 3, second blend 2 and third blend 0, giving USE_TEXADD and
    // USE_TEX12MODULATION.
    const u32 ulTextures = (w0 >> SHC_C_ulW0TexCountShift) & 3;
    if (ulTextures >= 2) {
        static constexpr const char* kSecond[] = {"USE_TEXMODULATION", "USE_TEXBLENDVERTEXALPHA", "USE_TEXADD",
                                                  "USE_TEXBLENDTEXTUREALPHA"};
        Add(kSecond[(w0 >> SHC_C_ulW0Blend2Shift) & 3]);
    }
    if (ulTextures == 3) {
        static constexpr const char* kThird[] = {"USE_TEX12MODULATION", "USE_TEXBLEND12VERTEXALPHA", "USE_TEX12ADD",
                                                 "USE_TEXBLEND12TEXTUREALPHA"};
        Add(kThird[(w0 >> SHC_C_ulW0Blend3Shift) & 3]);
    }
    // Rendering a shadow map uses neither mask. Otherwise the specular mask wins when both bits
    // are set.
    if (!(w2 & SHC_C_ulW2RenderShadowMap)) {
        if (w0 & SHC_C_ulW0SpecularMask)
            Add("USE_SPECULARMASK");
        else if (w0 & SHC_C_ulW0EnvMask)
            Add("USE_ENVTMASK");
    }
    AddCommon(st, ulBudget, ucSoftShadows);
}

void SHC_fn_vBuildVSDefines(const SHC_st_StandardKey& st)
{
    // The shader request takes its profile from the same level variable, which keeps VS_VERSION in
    // step with the profile compiled for.
    SHC_fn_vBuildVSDefinesAt(st, GDRV_g_lVertexShaderLevel, SoftShadowSwitch());
}

void SHC_fn_vBuildPSDefines(const SHC_st_StandardKey& st)
{
    SHC_fn_vBuildPSDefinesAt(st, GDRV_g_lPixelShaderLevel, SoftShadowSwitch());
}
