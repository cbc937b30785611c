// The layer set-up of a graph draw: pass description, level of detail, the
// graph light arrays and the per-draw constants of graph shaders.
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_gen_internal.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_rand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

MAT_st_GraphLights MAT_g_stGraphLights;

namespace {

// Layer flags word: the intel maps draw with their own standard shaders.
constexpr u32 kIntelMaps = SHC_C_ulW0IntelWall | SHC_C_ulW0IntelFloor;
// The material's colour parameters, in the order of the graph's colours.
constexpr u32 kMaterialParamBits[3] = {MAT_C_ulEmissiveParam, MAT_C_ulDiffuseParam, MAT_C_ulSpecularParam};
// Draw-context pass flags.
constexpr u8 kContextFlagBit2 = 0x04;
constexpr u8 kContextNoFogConstant = 0x20;
// Key words.
constexpr u32 kW2SunShadow = SHC_C_ulW2SunShadow;
constexpr u32 kW2ApplyShadow = SHC_C_ulW2ApplyShadowMap;
constexpr u32 kW2ShadowMode = 1u << 18;
constexpr u32 kW2RenderMode1 = 1u << 23;
constexpr u32 kW2RenderMode2 = 1u << 24;
constexpr u32 kW2AlternativeDepth = 1u << 28;
constexpr u32 kW3BeyondShadow = 1u << 9;
constexpr u32 kW3KeepShadowMode = 1u << 10;
constexpr u32 kW3FullColour = 1u << 13;
constexpr u32 kW3ShadowModeShift = 20;  // two bits
constexpr u32 kW3ShadowModeMask = 3u << kW3ShadowModeShift;
constexpr u32 kW3ShadowType2 = 1u << 22;
constexpr u32 kW3NoEffects = 1u << 24;
constexpr u32 kW3ShadowSwitch = 1u << 25;
constexpr u32 kSpecialChannel = 16;
constexpr u32 kChannelBit15 = 1u << 15;
// Sub-graph flags of the per-draw constants.
constexpr u32 kGraphMaterialBits[3] = {SHD_C_ulGraphEmissiveColour, SHD_C_ulGraphDiffuseColour,
                                       SHD_C_ulGraphSpecularColour};
constexpr u8 kGraphParamIds[3] = {2, 0, 1};
constexpr MAT_eGraphConstant kGraphParamConstants[3] = {MAT_eGraphConstant_Emissive, MAT_eGraphConstant_Diffuse,
                                                        MAT_eGraphConstant_Specular};
constexpr u32 kGraphColourIndex[3] = {0, 1, 2};  // emissive, diffuse, specular of the sub-graph
constexpr u32 kStageOcclusion = 5;
constexpr u32 kAlphaBlendState = 27;

IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

REN_st_RendererState* State()
{
    return REN_g_pstRendererState;
}

// The generator's names of the constants; those not in the 2.0x layout are
// marked so that a level below 13 gets none.
struct ConstantName {
    const char* m_szName;
    bool m_bBelow13;
};
const ConstantName kConstantNames[MAT_eGraphConstant_Count] = {
    {"ki_VS_MaterialInput2", true},      {"ki_VS_MaterialInput3", true},      {"ki_VS_MaterialInput1", true},
    {"ki_VS_FloatAmbient", true},        {"ki_VS_FloatAmbientLodDelta", true}, {"ki_VS_CubeMapColor", true},
    {"ki_VS_CubeMapColor2", true},       {"ki_VS_FloatTimeVector", true},     {"ki_VS_SunLightDirection", true},
    {"ki_VS_SunLightColor", true},       {"ki_VS_PointLightPositions", false}, {"ki_VS_PointLightParams", false},
    {"ki_VS_PointLightColors", false},   {"ki_VS_SpotLightPositions", false}, {"ki_VS_SpotLightDirections", false},
    {"ki_VS_SpotLightParams", false},    {"ki_VS_SpotLightColors", false},    {"ki_VS_BoolParams", true},
    {"ki_VS_OtherFlags", true},          {"ki_VS_AdditionalFogParams", true}, {"ki_VS_RandomWaveInfo", false},
    {"ki_VS_SfxParticleColor", false},
};

// The number of a register of the generator's layout of a kind ('c', 'b',
// 'i') at a pixel-shader level.
s32 LayoutRegister(const char* szName, char cKind, s32 lLevel)
{
    const char* sz = SHD_fn_szGraphRegister(szName, lLevel);
    if (!sz || sz[0] != cKind)
        return -1;
    return static_cast<s32>(std::strtol(sz + 1, nullptr, 10));
}

s32 ConstantRegister(MAT_eGraphConstant eConstant, s32 lLevel)
{
    const ConstantName& st = kConstantNames[eConstant];
    if (!st.m_bBelow13 && lLevel < 13)
        return -1;
    // The 3.0 layout has booleans for the switches.
    if (eConstant == MAT_eGraphConstant_Switches && lLevel >= 13)
        return -1;
    return LayoutRegister(st.m_szName, 'c', lLevel);
}

// The registers the set-up writes, for one pixel-shader level. Resolving the
// generator's names walks its whole name table, far too slow for every
// constant of every draw; the answer depends only on the level, so the table
// is filled once and again whenever the driver's level is no longer the one
// it was filled for (each device creation sets the level, and nothing tells
// this module when it does).
struct LevelRegisters {
    bool m_bFilled;
    s32 m_lLevel;
    s32 m_alConstant[MAT_eGraphConstant_Count];
    s32 m_lVertexOcclusion;    // boolean register
    s32 m_lCompressedNormals;  // first of six boolean registers, one per stage
};

LevelRegisters g_stRegisters{};

// Kept out of line (cold) so that the level check below inlines into every
// constant write of a draw.
[[gnu::cold]] void FillRegisters(s32 lLevel)
{
    LevelRegisters& st = g_stRegisters;
    for (u32 i = 0; i < MAT_eGraphConstant_Count; ++i)
        st.m_alConstant[i] = ConstantRegister(static_cast<MAT_eGraphConstant>(i), lLevel);
    st.m_lVertexOcclusion = LayoutRegister("ki_VS_BoolVertexAmbientOccl", 'b', lLevel);
    st.m_lCompressedNormals = LayoutRegister("ki_VS_BoolCompressedNM_0", 'b', lLevel);
    st.m_lLevel = lLevel;
    st.m_bFilled = true;
}

const LevelRegisters& Registers()
{
    const s32 lLevel = GDRV_g_lPixelShaderLevel;
    if (!g_stRegisters.m_bFilled || g_stRegisters.m_lLevel != lLevel)
        FillRegisters(lLevel);
    return g_stRegisters;
}

void SetPS(MAT_eGraphConstant e, const f32* pf, u32 ulCount = 1)
{
    const s32 l = Registers().m_alConstant[e];
    if (l >= 0)
        MAT_fn_vSetPSConstantsF(static_cast<u32>(l), pf, ulCount);
}

void SetPSBool(s32 lRegister, bool b)
{
    const BOOL v = b ? TRUE : FALSE;
    if (lRegister >= 0)
        GDRV_fn_vSetPixelShaderBools(static_cast<u32>(lRegister), &v, 1);
}

void Set4(f32 af[4], f32 x, f32 y, f32 z, f32 w)
{
    af[0] = x;
    af[1] = y;
    af[2] = z;
    af[3] = w;
}

MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

f32 Length(const MTH_st_Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The light's forward axis (second row of its placement).
MTH_st_Vector3 LightAxis(const LGT_st_Light* pLight)
{
    if (!pLight->m_pPlacement)
        return {0.0f, 1.0f, 0.0f};
    const auto* m = static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement);
    return {m->m[1][0], m->m[1][1], m->m[1][2]};
}

bool IsShadowSun(const LGT_st_Light* pLight)
{
    return pLight->m_ucKind == LGT_C_ucKindDirectional && (pLight->m_uwFlags & LGT_C_uwShadowSun) == LGT_C_uwShadowSun;
}

// x·d² + y is 1 at the start distance and 0 at the end.
void Attenuation(const LGT_st_Light* pLight, f32 af[4])
{
    const f32 fStart = pLight->m_fRangeStart * pLight->m_fRangeStart;
    const f32 fEnd = pLight->m_fRangeEnd * pLight->m_fRangeEnd;
    const f32 x = fEnd != fStart ? -1.0f / (fEnd - fStart) : 0.0f;
    Set4(af, x, -fEnd * x, pLight->m_afAttenuation[0], pLight->m_afAttenuation[1]);
}

f32 Bits(u32 ul)
{
    f32 f;
    std::memcpy(&f, &ul, sizeof f);
    return f;
}

// What a directional light in a point array is given: no fall-off over any
// distance the scene has.
void DirectionalAttenuation(f32 af[4])
{
    const f32 x = Bits(0xACEA4070u);
    const f32 z = Bits(0xB1ACA979u);
    Set4(af, x, x * -1.6e11f, z, z * -1e10f);
}

struct DrawFrame {
    const GAO_st_Visual* m_pstVisual;
    const MAT_st_LightSet* m_pstLights;
    MTH_st_Vector3 m_stCentre;   // in the light set's space
    MTH_st_Vector3 m_stWorldCentre;
    f32 m_fSize;
    f32 m_fDistanceSq;  // the visual's squared viewer distance
};

MTH_st_Vector3 ToSet(const MAT_st_LightSet* pSet, const MTH_st_Vector3& v, bool bPoint)
{
    if (!pSet || !pSet->m_pstMatrix)
        return v;
    MTH_st_Vector3 r;
    bPoint ? MTH_fn_vTransformPoint(pSet->m_pstMatrix, &v, &r) : MTH_fn_vTransformVector(pSet->m_pstMatrix, &v, &r);
    return r;
}

// Colour of a light's share of a draw.
void Colour(const LGT_st_Light* pLight, f32 fShare, f32 af[4])
{
    const f32 f = pLight->m_afShaderColour[3] * fShare;
    Set4(af, pLight->m_afShaderColour[0] * f, pLight->m_afShaderColour[1] * f, pLight->m_afShaderColour[2] * f,
         (pLight->m_uwFlags & LGT_C_uwNoSpecular) ? 0.0f : 1.0f);
}

void PlacePoint(const DrawFrame& st, const LGT_st_Light* pLight, f32 fShare, f32* pfPosition, f32* pfAttenuation,
                f32* pfColour)
{
    if (pLight->m_ucKind == LGT_C_ucKindDirectional) {
        const MTH_st_Vector3 d = ToSet(st.m_pstLights, LightAxis(pLight), false);
        Set4(pfPosition, st.m_stCentre.x - MAT_C_fDirectionalDistance * d.x,
             st.m_stCentre.y - MAT_C_fDirectionalDistance * d.y, st.m_stCentre.z - MAT_C_fDirectionalDistance * d.z,
             1.0f);
        DirectionalAttenuation(pfAttenuation);
    } else {
        const MTH_st_Vector3 p = ToSet(st.m_pstLights, LGT_fn_stLightPosition(pLight), true);
        Set4(pfPosition, p.x, p.y, p.z, 1.0f);
        Attenuation(pLight, pfAttenuation);
    }
    Colour(pLight, fShare, pfColour);
}

void PlaceSpot(const DrawFrame& st, const LGT_st_Light* pLight, f32 fShare, f32* pfPosition, f32* pfDirection,
               f32* pfCone, f32* pfColour)
{
    f32 afAttenuation[4];
    Attenuation(pLight, afAttenuation);
    const MTH_st_Vector3 p = ToSet(st.m_pstLights, LGT_fn_stLightPosition(pLight), true);
    const MTH_st_Vector3 d = ToSet(st.m_pstLights, LightAxis(pLight), false);
    Set4(pfPosition, p.x, p.y, p.z, afAttenuation[0]);
    Set4(pfDirection, d.x, d.y, d.z, afAttenuation[1]);
    Set4(pfCone, pLight->m_afAttenuation[2], pLight->m_afAttenuation[3], afAttenuation[2], afAttenuation[3]);
    Colour(pLight, fShare, pfColour);
}

}  // namespace

// ---- small operations

s32 MAT_fn_lGraphPixelRegister(MAT_eGraphConstant eConstant)
{
    return eConstant < MAT_eGraphConstant_Count ? Registers().m_alConstant[eConstant] : -1;
}

void MAT_fn_vGraphPixelLightLimits(u32* pulPoints, u32* pulSpots, u32* pulTotal)
{
    // Only the 3.0 layout has room for pixel light arrays.
    const bool b = GDRV_g_lPixelShaderLevel >= 13;
    *pulPoints = b ? 8 : 0;
    *pulSpots = b ? 10 : 0;
    *pulTotal = b ? 18 : 0;
}

f32 MAT_fn_fLightReach(const LGT_st_Light* pstLight)
{
    return pstLight->m_ucKind == LGT_C_ucKindDirectional ? 0.0f : pstLight->m_fRangeEnd;
}

u32 MAT_fn_ulLightChannelBit(const LGT_st_Light* pstLight)
{
    if (pstLight->m_ucGroup & LGT_C_ucGroupSpecial)
        return kChannelBit15;
    const u32 ulChannel = pstLight->m_ucGroup;
    return ulChannel >= 1 && ulChannel <= 16 ? 1u << (ulChannel - 1) : 0;
}

bool MAT_fn_bVisualForcesOcclusion(const GAO_st_Visual* pstVisual)
{
    if (!pstVisual)
        return false;
    if (pstVisual->m_ulSecondFlags & GAO_C_ulSecondForceOcclusion)
        return true;
    if (pstVisual->m_pstOcclusionTexture)
        return false;
    return (pstVisual->m_ulSecondFlags & GAO_C_ulSecondOcclusion) != 0;
}

f32 MAT_fn_fPow(f32 fX, f32 fY)
{
    return std::pow(fX, fY);
}

void MAT_fn_vSetVSConstantsI(u32 ulRegister, const s32* plData, u32 ulCount)
{
    GDRV_fn_vSetVertexShaderInts(ulRegister, plData, ulCount);
}

void MAT_fn_vSetPSConstantsF(u32 ulRegister, const f32* pfData, u32 ulCount)
{
    GDRV_fn_vSetPixelShaderConstants(ulRegister, pfData, ulCount);
}

f32 MAT_fn_fStepFlicker(MAT_st_Material* pstMaterial, const f32* pfParam, f32 fTime)
{
    f32* af = pstMaterial->m_afFlicker;  // value, target, previous target, last change
    if (!pfParam) {
        af[0] = 0.0f;
        return 0.0f;
    }
    const f32 x = pfParam[0], y = pfParam[1], z = pfParam[2];
    const f32 fPeriod = 1.0f / ((1.0f - x) + 100.0f * x);
    if (fTime - af[3] > fPeriod) {
        af[2] = af[1];
        af[3] = fTime;
        af[1] = static_cast<f32>(MTH_fn_lRand()) / static_cast<f32>(MTH_C_lRandMax);
    }
    const f32 q = MAT_fn_fPow((fTime - af[3]) / fPeriod, (1.0f - z) * 31.0f + 1.0f);
    af[0] = ((1.0f - q) * af[2] + q * af[1]) * y;
    return af[0];
}

// ---- the graph material of a material

SHD_st_GraphMaterial* MAT_fn_pstGetGraphMaterial(const MAT_st_Material* pstMaterial)
{
    if (!pstMaterial)
        return nullptr;
    if (pstMaterial->m_pstGraph)
        return pstMaterial->m_pstGraph;
    const REN_st_RendererState* pState = State();
    if (!pState || !pState->m_stGraph.m_bDefaultGraph)
        return nullptr;
    if (pstMaterial->m_pstLayers && pstMaterial->m_ucLayerCount > 0 &&
        (pstMaterial->m_pstLayers[0].m_ulFlags & kIntelMaps))
        return nullptr;
    return pState->m_apstGraphMaterial[MAT_C_ulGraphDefault];
}

// ---- lights

namespace {

// The object's frame for its lights: the centre and size of its box (or its
// position), in the world and in the light set's space.
DrawFrame FrameOfVisual(const GAO_st_Visual* pstVisual, const MAT_st_LightSet* pstLights)
{
    DrawFrame st{pstVisual, pstLights, {}, {}, 1.0f, pstVisual ? pstVisual->m_fSizeDistanceSq : 0.0f};
    if (pstVisual && pstVisual->m_pstBox) {
        const GEO_st_Box& b = *pstVisual->m_pstBox;
        st.m_stWorldCentre = {(b.m_stMin.x + b.m_stMax.x) * 0.5f, (b.m_stMin.y + b.m_stMax.y) * 0.5f,
                              (b.m_stMin.z + b.m_stMax.z) * 0.5f};
        st.m_fSize = Length(Sub(b.m_stMax, b.m_stMin));
    } else if (pstVisual) {
        st.m_stWorldCentre = GAO_fn_stVisualPosition(pstVisual);
    }
    st.m_stCentre = ToSet(pstLights, st.m_stWorldCentre, true);
    return st;
}

// The nearest shadow-casting light of the object's channels that reaches it.
const LGT_st_Light* NearestShadowLight(const REN_st_RendererState* pState, const DrawFrame& st, u32 ulMask)
{
    const LGT_st_Light* pShadowLight = nullptr;
    f32 fBest = 0.0f;
    if (!pState)
        return nullptr;
    const u32 n = std::min<u32>(pState->m_stGraph.m_ucShadowLightCount, 8);
    for (u32 i = 0; i < n; ++i) {
        LGT_st_Light* p = pState->m_stGraph.m_apstShadowLights[i];
        if (!p || !(MAT_fn_ulLightChannelBit(p) & ulMask))
            continue;
        const f32 d = Length(Sub(LGT_fn_stLightPosition(p), st.m_stWorldCentre));
        if (MAT_fn_fLightReach(p) + st.m_fSize < d || (pShadowLight && d >= fBest))
            continue;
        pShadowLight = p;
        fBest = d;
    }
    return pShadowLight;
}

// The pass's shadow source: the nearest shadow light (set up for the pass),
// else the sun's shadow when the sun is of the object's channels.
void ChooseShadowSource(const REN_st_RendererState* pState, const DrawFrame& st, u32 ulMask, u32 ulLights,
                        u32* pulPassFlags)
{
    const u32 ulSunShadow = pState && pState->m_stGraph.m_ucSunShadowCount > 0 ? 1 : 0;
    if (const LGT_st_Light* pShadowLight = NearestShadowLight(pState, st, ulMask)) {
        if (pState->m_stGraph.m_pfnSetupShadowLight)
            pState->m_stGraph.m_pfnSetupShadowLight(const_cast<LGT_st_Light*>(pShadowLight));
        *pulPassFlags |= 1 + ulSunShadow;
        return;
    }
    const MAT_st_LightSet* pstLights = st.m_pstLights;
    const LGT_st_Light* pSun = nullptr;
    for (u32 i = 0; i < ulLights && !pSun; ++i)
        if (pstLights->m_ppstLights[i] && IsShadowSun(pstLights->m_ppstLights[i]))
            pSun = pstLights->m_ppstLights[i];
    if (!pSun || (MAT_fn_ulLightChannelBit(pSun) & ulMask))
        *pulPassFlags |= ulSunShadow;
}

// How many lights each stage takes, and what the pass allows.
struct LightRoom {
    u32 m_ulPointLimit;
    u32 m_ulSpotLimit;
    u32 m_ulTotalLimit;
    s32 m_lLevel;
    bool m_bNoPixel;
    bool m_bSunShadow;
    bool m_bBeyond;
    bool PixelRoom(const MAT_st_GraphLights& L) const { return L.m_ulPSPoints + L.m_ulPSSpots < m_ulTotalLimit; }
};

void PlacePSPoint(const DrawFrame& st, const LGT_st_Light* p, f32 f, MAT_st_GraphLights& L)
{
    const u32 k = L.m_ulPSPoints++;
    PlacePoint(st, p, f, L.m_aafPSPointPosition[k], L.m_aafPSPointAttenuation[k], L.m_aafPSPointColour[k]);
}

void PlaceVSPoint(const DrawFrame& st, const LGT_st_Light* p, f32 f, MAT_st_GraphLights& L)
{
    const u32 k = L.m_ulVSPoints++;
    PlacePoint(st, p, f, L.m_aafVSPointPosition[k], L.m_aafVSPointAttenuation[k], L.m_aafVSPointColour[k]);
}

// A point light: per pixel, per vertex, or split between the two by its
// per-pixel weight h.
void PlacePointLight(const DrawFrame& st, const LGT_st_Light* p, f32 h, bool bSplit, const LightRoom& r,
                     MAT_st_GraphLights& L)
{
    const bool bPixelRoom = L.m_ulPSPoints < r.m_ulPointLimit && r.PixelRoom(L);
    if (h == 1.0f && !bSplit) {
        if (bPixelRoom)
            PlacePSPoint(st, p, 1.0f, L);
    } else if (bSplit && h > 0.0f && h < 1.0f) {
        if (L.m_ulVSPoints < MAT_C_ulGraphVSPointMax)
            PlaceVSPoint(st, p, 1.0f - h, L);
        if (bPixelRoom)
            PlacePSPoint(st, p, h, L);
    } else if (L.m_ulVSPoints < MAT_C_ulGraphVSPointMax) {
        PlaceVSPoint(st, p, 1.0f, L);
    }
}

// A spot light: its vertex share and its per-pixel share.
void PlaceSpotLight(const DrawFrame& st, const LGT_st_Light* p, f32 h, bool bPerPixel, const LightRoom& r,
                    MAT_st_GraphLights& L)
{
    if (h < 1.0f && !r.m_bNoPixel && L.m_ulVSSpots < MAT_C_ulGraphVSSpotMax) {
        const u32 k = L.m_ulVSSpots++;
        PlaceSpot(st, p, 1.0f - h, L.m_aafVSSpotPosition[k], L.m_aafVSSpotDirection[k], L.m_aafVSSpotCone[k],
                  L.m_aafVSSpotColour[k]);
    }
    if (bPerPixel && h > 0.0f && r.m_lLevel > 10 && L.m_ulPSSpots < r.m_ulSpotLimit && r.PixelRoom(L)) {
        const u32 k = L.m_ulPSSpots++;
        PlaceSpot(st, p, h, L.m_aafPSSpotPosition[k], L.m_aafPSSpotDirection[k], L.m_aafPSSpotCone[k],
                  L.m_aafPSSpotColour[k]);
    }
}

// A directional light: the sun's own pair, else a point slot of either stage.
void PlaceDirectionalLight(const DrawFrame& st, const LGT_st_Light* p, f32 h, const LightRoom& r,
                           MAT_st_GraphLights& L)
{
    if ((IsShadowSun(p) && r.m_bSunShadow) || ((p->m_uwFlags & LGT_C_uwSun) && r.m_bBeyond)) {
        // The sun takes the pair of its own, fading out towards the
        // end of the shadow range.
        const MTH_st_Vector3 d = ToSet(st.m_pstLights, LightAxis(p), false);
        Set4(L.m_afSunDirection, d.x, d.y, d.z, 0.0f);
        Colour(p, 1.0f, L.m_afSunColour);
        L.m_afSunColour[3] = st.m_fDistanceSq <= MAT_C_fGraphSunFadeStart
                                 ? 0.0f
                                 : 1.0f - std::clamp((MAT_C_fGraphShadowRange - st.m_fDistanceSq) /
                                                         (MAT_C_fGraphShadowRange - MAT_C_fGraphSunFadeStart),
                                                     0.0f, 1.0f);
        L.m_bSun = 1;
    } else if (h > 0.0f && L.m_ulPSPoints < std::min<u32>(r.m_ulPointLimit, 8) && r.PixelRoom(L)) {
        PlacePSPoint(st, p, 1.0f, L);
    } else if (L.m_ulVSPoints < MAT_C_ulGraphVSPointMax) {
        PlaceVSPoint(st, p, 1.0f, L);
    }
}

// Each light of the set, in order, into the stage and slots it takes.
void PlaceLights(const DrawFrame& st, u32 ulLights, const LightRoom& r, MAT_st_GraphLights& L)
{
    for (u32 i = 0; i < ulLights; ++i) {
        const LGT_st_Light* p = st.m_pstLights->m_ppstLights[i];
        if (!p)
            continue;
        const bool bPerPixel = (p->m_uwFlags & LGT_C_uwPerPixel) != 0;
        const bool bSplit = (p->m_uwFlags & LGT_C_uwSplit) != 0;
        f32 h = 0.0f;
        if (!r.m_bNoPixel && bPerPixel && r.PixelRoom(L) && r.m_lLevel >= 11)
            h = bSplit && ((p->m_uwFlags & LGT_C_uwSplitSpot) || p->m_ucKind != LGT_C_ucKindSpot) ? p->m_fPerPixelWeight
                                                                                              : 1.0f;
        if (p->m_ucKind == LGT_C_ucKindPoint)
            PlacePointLight(st, p, h, bSplit, r, L);
        else if (p->m_ucKind == LGT_C_ucKindSpot)
            PlaceSpotLight(st, p, h, bPerPixel, r, L);
        else if (p->m_ucKind == LGT_C_ucKindDirectional)
            PlaceDirectionalLight(st, p, h, r, L);
    }
}

// The ambient estimate of the vertex stage.
void EstimateAmbient(const REN_st_RendererState* pState, const REN_st_AmbientRecord* pAmbient, MAT_st_GraphLights& L)
{
    for (u32 c = 0; c < 3; ++c) {
        const f32 fLight = pState && pState->m_stGraph.m_bLightColour ? pState->m_stGraph.m_afLightColour[c] : 0.0f;
        L.m_afAmbientEstimate[c] =
            (pAmbient ? 0.3f * pAmbient->m_afSecondColour[c] + pAmbient->m_afColour[c] : 0.0f) + 0.1f * fLight;
    }
    L.m_afAmbientEstimate[3] = 1.0f;
}

}  // namespace

void MAT_fn_vSetupDrawLights(const GAO_st_Visual* pstVisual, MAT_st_GraphPass* pstPass,
                             const MAT_st_LightSet* pstLights, u32* pulPassFlags)
{
    MAT_st_GraphLights& L = MAT_g_stGraphLights;
    L.m_ulVSPoints = L.m_ulVSSpots = L.m_ulPSPoints = L.m_ulPSSpots = 0;
    L.m_bSun = 0;
    const REN_st_RendererState* pState = State();
    constexpr u32 kLightBits = MAT_C_ulPassShadowSourceMask | MAT_C_ulPassPointMask | MAT_C_ulPassSpotMask;
    *pulPassFlags &= ~kLightBits;
    if (pState && pState->m_stGraph.m_bNoLight)
        return;
    const u32* aulWords = pstPass->m_pstContext->m_aulSeed;

    const DrawFrame st = FrameOfVisual(pstVisual, pstLights);
    const u32 ulMask = pstVisual ? pstVisual->m_uwLightMask : 0xFFFFu;
    const u32 ulLights = pstLights && pstLights->m_ppstLights ? pstLights->m_ulCount : 0;
    ChooseShadowSource(pState, st, ulMask, ulLights, pulPassFlags);

    LightRoom r{};
    MAT_fn_vGraphPixelLightLimits(&r.m_ulPointLimit, &r.m_ulSpotLimit, &r.m_ulTotalLimit);
    r.m_lLevel = GDRV_g_lPixelShaderLevel;
    r.m_bNoPixel = (*pulPassFlags & MAT_C_ulPassContextBit2) != 0;
    r.m_bSunShadow = (aulWords[2] & kW2SunShadow) != 0;
    r.m_bBeyond = (aulWords[3] & kW3BeyondShadow) != 0;
    PlaceLights(st, ulLights, r, L);
    *pulPassFlags |= L.m_ulPSSpots << MAT_C_ulPassSpotShift & MAT_C_ulPassSpotMask;

    EstimateAmbient(pState, pstPass->m_pstContext->m_pstAmbient, L);
    *pulPassFlags |= L.m_ulPSPoints << MAT_C_ulPassPointShift & MAT_C_ulPassPointMask;
}

void MAT_fn_vUploadGraphLights()
{
    const MAT_st_GraphLights& L = MAT_g_stGraphLights;
    const s32 alPoints[4] = {static_cast<s32>(L.m_ulVSPoints), 1, 0, 0};
    const s32 alSpots[4] = {static_cast<s32>(L.m_ulVSSpots), 1, 0, 0};
    MAT_fn_vSetVSConstantsI(MAT_C_ulGraphVSPointCount, alPoints, 1);
    MAT_fn_vSetVSConstantsI(MAT_C_ulGraphVSSpotCount, alSpots, 1);
    if (L.m_ulVSPoints) {
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSPointPositions, &L.m_aafVSPointPosition[0][0], L.m_ulVSPoints);
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSPointAttenuations, &L.m_aafVSPointAttenuation[0][0],
                                          L.m_ulVSPoints);
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSPointColours, &L.m_aafVSPointColour[0][0], L.m_ulVSPoints);
    }
    if (L.m_ulVSSpots) {
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSSpotPositions, &L.m_aafVSSpotPosition[0][0], L.m_ulVSSpots);
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSSpotDirections, &L.m_aafVSSpotDirection[0][0], L.m_ulVSSpots);
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSSpotCones, &L.m_aafVSSpotCone[0][0], L.m_ulVSSpots);
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSSpotColours, &L.m_aafVSSpotColour[0][0], L.m_ulVSSpots);
    }
    if (L.m_ulPSSpots) {
        SetPS(MAT_eGraphConstant_SpotPositions, &L.m_aafPSSpotPosition[0][0], L.m_ulPSSpots);
        SetPS(MAT_eGraphConstant_SpotDirections, &L.m_aafPSSpotDirection[0][0], L.m_ulPSSpots);
        SetPS(MAT_eGraphConstant_SpotCones, &L.m_aafPSSpotCone[0][0], L.m_ulPSSpots);
        SetPS(MAT_eGraphConstant_SpotColours, &L.m_aafPSSpotColour[0][0], L.m_ulPSSpots);
    }
    if (L.m_ulPSPoints) {
        SetPS(MAT_eGraphConstant_PointPositions, &L.m_aafPSPointPosition[0][0], L.m_ulPSPoints);
        SetPS(MAT_eGraphConstant_PointAttenuations, &L.m_aafPSPointAttenuation[0][0], L.m_ulPSPoints);
        SetPS(MAT_eGraphConstant_PointColours, &L.m_aafPSPointColour[0][0], L.m_ulPSPoints);
    }
    if (L.m_bSun) {
        SetPS(MAT_eGraphConstant_SunDirection, L.m_afSunDirection);
        SetPS(MAT_eGraphConstant_SunColour, L.m_afSunColour);
    }
}

// ---- the layer set-up

namespace {

// The shadow mode of the sun cascades covering a visual (its draw flags) at
// a distance from the camera plane; -1 when none applies.
s32 ShadowMode(u32 ulCascades, f32 fPlaneDistance, const f32* afDistances)
{
    const auto Direct = [](u32 ul) -> s32 {
        switch (ul) {
        case 0x1000: return 1;
        case 0x2000: return 2;
        case 0x4000: return 3;
        case 0x8000: return 0;
        default: return -1;
        }
    };
    ulCascades &= GAO_C_uwDrawShadowCascades;
    if (const s32 l = Direct(ulCascades); l >= 0)
        return l;
    if (fPlaneDistance >= afDistances[0])
        ulCascades &= ~0x8000u;
    if (fPlaneDistance >= afDistances[1])
        ulCascades &= ~0x4000u;
    if (fPlaneDistance >= afDistances[2])
        ulCascades &= ~0x2000u;
    // The nearest range kept decides.
    for (u32 ul = 0x8000; ul >= 0x1000; ul >>= 1)
        if (ulCascades & ul)
            return Direct(ul);
    return -1;
}

f32 CameraPlaneDistance(const REN_st_RendererState* pState, const GAO_st_Visual* pVisual)
{
    const MTH_st_Vector3 p = GAO_fn_stVisualPosition(pVisual);
    const MTH_st_Matrix& m = pState->m_mCameraWorld;
    const MTH_st_Vector3 d = {p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2]};
    return d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2];
}

// A material parameter of layer 0's vertex list as four floats (animated
// values at time 0, w 1).
bool VertexParam(MAT_st_Material* pMaterial, u8 ucId, f32 af[4])
{
    if (!pMaterial->m_pstLayers || pMaterial->m_ucLayerCount == 0)
        return false;
    MAT_st_ParamEntry* p = MAT_fn_pstFindVSParam(&pMaterial->m_pstLayers[0], ucId);
    if (!p)
        return false;
    Set4(af, 0.0f, 0.0f, 0.0f, 1.0f);
    if (const u32 n = (p->m_ucType & MAT_C_ucParamAnimatedMask) >> 2) {
        for (u32 i = 0; i < n && i < 3; ++i)
            af[i] = MTH_fn_vEvalAnimValue(&p->m_astValues[i], 0.0f);
    } else if (p->m_pfRaw) {
        std::memcpy(af, p->m_pfRaw, 3 * sizeof(f32));
    }
    return true;
}


// What the steps of one layer's set-up share: the call's inputs, the
// renderer's graph state, the pass flags and the pass's draw context as
// they grow, the graph and sub-graph drawn and the pixel-shader level.
struct LayerSetup {
    u32 ulLayer;
    MAT_st_Material* pstMaterial;
    const GAO_st_Visual* pstVisual;
    const REN_st_DrawContext* pstContext;
    const MAT_st_LightSet* pstLights;
    f32 fTime;
    SHD_st_GraphMaterial* pstGraph;  // given by the caller, or null
    REN_st_RendererState* pState;
    const REN_st_GraphDrawState& G;
    s32 lLevel = 0;  // the pixel-shader level, read at step 11
    u32 ulPassFlags = 0;
    REN_st_DrawContext stPass = {};
    u32* w = nullptr;  // the pass's seed words
    SHD_st_GraphMaterial* pGraph = nullptr;
    bool bReplaced = false;
    SHD_st_SubGraph* pSubGraph = nullptr;
};

// 1. Render states and textures, with the stages whose texture has flag
// 0x10; false when the layer's states cannot be applied.
bool ApplyRenderStatesAndTextures(LayerSetup& s)
{
    if (!MAT_fn_lApplyLayerRenderStates(&s.pstMaterial->m_pstLayers[s.ulLayer], &s.ulPassFlags, s.pstContext))
        return false;
    s.ulPassFlags &= MAT_C_ulPassTextureMask;
    return true;
}

// 2. The pass description.
void DescribePass(LayerSetup& s)
{
    if (s.G.m_bNoLight)
        s.ulPassFlags |= MAT_C_ulPassNoLight;
    if (s.pState->m_ucColourOutput16 && !s.pState->m_ucAlternativePass)
        s.ulPassFlags |= MAT_C_ulPassColour16;
    if (s.pstContext->m_ucPassFlags & kContextFlagBit2)
        s.ulPassFlags |= MAT_C_ulPassContextBit2;
    s.stPass = *s.pstContext;
    // A draw with no ambient record of its own lights nothing ambient.
    static const REN_st_AmbientRecord kNoAmbient{};
    if (!s.stPass.m_pstAmbient)
        s.stPass.m_pstAmbient = &kNoAmbient;
    s.w = s.stPass.m_aulSeed;
    if (!s.G.m_bEffects)
        s.w[3] |= kW3NoEffects;
}

// 3. The graph material, or the one the pass imposes.
void ChooseGraph(LayerSetup& s)
{
    const REN_st_GraphDrawState& G = s.G;
    u32* w = s.w;
    s.pGraph = s.pstGraph ? s.pstGraph : MAT_fn_pstGetGraphMaterial(s.pstMaterial);
    if (s.pGraph && G.m_bOverride && G.m_pstOverride) {
        s.pGraph = G.m_pstOverride;
        w[3] = (w[3] & ~MAT_C_ulPassTypeMask) | MAT_C_ulPassTypeOverride;
        s.bReplaced = true;
    } else if (s.pState->m_ucAlternativePass) {
        if (s.pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) {
            s.pGraph = s.pState->m_apstGraphMaterial[MAT_C_ulGraphAlternativeDepth];
            w[3] = (w[3] & ~MAT_C_ulPassTypeMask) | MAT_C_ulPassTypeAlternativeDepth;
            w[2] |= kW2AlternativeDepth;
        } else {
            s.pGraph = s.pState->m_apstGraphMaterial[MAT_C_ulGraphDepth];
            w[3] = (w[3] & ~MAT_C_ulPassTypeMask) | MAT_C_ulPassTypeDepth;
        }
        GDRV_fn_vSetRenderState(kAlphaBlendState, FALSE);
        s.bReplaced = true;
    }
}

// 4. The level of detail; false without a graph.
bool ChooseLevelOfDetail(LayerSetup& s)
{
    if (!s.pGraph)
        return false;
    s32 lLod = 0;
    if (!s.pstGraph && s.pstVisual) {
        f32 fFactor = 0.0f;
        lLod = SHD_fn_lSelectGraphLod(s.pGraph, s.pstVisual, &fFactor);
    }
    s.pSubGraph = &s.pGraph->m_astSubGraphs[std::clamp<s32>(lLod, 0, SHD_C_ulSubGraphCount - 1)];
    return true;
}

// 5. Lights.
void SetUpLights(LayerSetup& s)
{
    MAT_st_GraphPass stGraphPass{&s.stPass, s.ulPassFlags};
    MAT_fn_vSetupDrawLights(s.pstVisual, &stGraphPass, s.pstLights, &s.ulPassFlags);
}

// 6. Fog.
void SetUpFog(LayerSetup& s)
{
    const REN_st_GraphDrawState& G = s.G;
    if (!s.bReplaced && (s.w[0] & SHC_C_ulW0PixelFog)) {
        if (G.m_pfnApplyFog && G.m_pfnApplyFog(s.stPass.m_pstAmbient, s.pstMaterial->m_ucFlags))
            s.ulPassFlags |= s.stPass.m_pstAmbient->m_ulFogType == 1 ? MAT_C_ulPassFogType1 : MAT_C_ulPassFogOther;
    } else if ((s.pstMaterial->m_ulFlags & MAT_C_ulSecondSetting) &&
               !(s.pstContext->m_ucPassFlags & kContextNoFogConstant)) {
        const f32 af[4] = {0.0f, 0.0f, std::fabs(G.m_fFogValue) * G.m_fFogScale, 0.0f};
        SetPS(MAT_eGraphConstant_Fog, af);
    }
    if (s.ulPassFlags & MAT_C_ulPassNoLight)
        s.ulPassFlags |= MAT_C_ulPassFogOther;
}

// 7. Depth and shadow passes share one variant.
void ShareDepthVariant(LayerSetup& s)
{
    if (s.pState->m_ucAlternativePass)
        s.ulPassFlags = 0;
}

// 8. Shadow range and shadow mode.
void ChooseShadowRangeAndMode(LayerSetup& s)
{
    const REN_st_GraphDrawState& G = s.G;
    REN_st_RendererState* pState = s.pState;
    const GAO_st_Visual* pstVisual = s.pstVisual;
    u32* w = s.w;
    if (!(w[2] & kW2ApplyShadow) || !(w[2] & kW2SunShadow) || !pstVisual)
        return;
    if (pstVisual->m_fSizeDistanceSq >= MAT_C_fGraphShadowRange) {
        w[2] &= ~kW2ApplyShadow;
        w[3] |= kW3BeyondShadow;
        return;
    }
    if (w[3] & kW3KeepShadowMode)
        return;
    const s32 lMode = ShadowMode(pstVisual->m_uwDrawFlags, CameraPlaneDistance(pState, pstVisual), G.m_afShadowDistances);
    if (lMode < 0)
        return;
    if (pState->m_ucShadowMode != static_cast<u8>(lMode)) {
        pState->m_ucShadowMode = static_cast<u8>(lMode);
        if (G.m_pfnSetShadowMode)
            G.m_pfnSetShadowMode(static_cast<u32>(lMode));
    }
    // The draw's light selection copied the mode in force before this
    // object's: the shaders take this object's own (the generator reads it
    // as the shadow filter).
    w[3] = (w[3] & ~kW3ShadowModeMask) | (static_cast<u32>(lMode) << kW3ShadowModeShift);
    if (!(G.m_ucShadowType == 1 && lMode == 1))
        w[2] |= kW2ShadowMode;
}

// 9. An unlit pass keeps no shadow and no lights.
void UnlitKeepsNoShadowOrLights(LayerSetup& s)
{
    if (!(s.ulPassFlags & MAT_C_ulPassNoLight))
        return;
    s.w[2] &= ~kW2ApplyShadow;
    s.ulPassFlags &= ~(MAT_C_ulPassPointMask | MAT_C_ulPassSpotMask);
    s.stPass.m_ucLightCount = 0;
}

// 10. Ambient occlusion.
void SetUpAmbientOcclusion(LayerSetup& s)
{
    const GAO_st_Visual* pstVisual = s.pstVisual;
    s.ulPassFlags &= ~(MAT_C_ulPassOcclusion | MAT_C_ulPassOcclusionNoTexture);
    if (!pstVisual)
        return;
    if (pstVisual->m_pstOcclusionTexture && !(pstVisual->m_ulSecondFlags & GAO_C_ulSecondForceOcclusion)) {
        GDRV_fn_vSetTexture(kStageOcclusion, pstVisual->m_pstOcclusionTexture);
        const u32 ulSampler = static_cast<u32>(GDRV_g_alSamplerMap[kStageOcclusion]);
        GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        s.ulPassFlags |= MAT_C_ulPassOcclusion;
    } else if (MAT_fn_bVisualForcesOcclusion(pstVisual)) {
        s.ulPassFlags |= MAT_C_ulPassOcclusion | MAT_C_ulPassOcclusionNoTexture;
    }
    if (pstVisual->m_ulFlags & GAO_C_ulVisualFlag80)
        s.ulPassFlags |= MAT_C_ulPassOcclusion;
}

// 11. Booleans of the 3.0 layout.
void SetBooleansOfLevel3(LayerSetup& s)
{
    s.lLevel = GDRV_g_lPixelShaderLevel;
    const GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver->m_pstCaps || poDriver->m_pstCaps->PS20Caps.StaticFlowControlDepth <= 0 || s.lLevel < 13)
        return;
    const LevelRegisters& stRegisters = Registers();
    SetPSBool(stRegisters.m_lVertexOcclusion, (s.ulPassFlags & MAT_C_ulPassOcclusionNoTexture) != 0);
    // The six texture switches sit side by side: one upload.
    if (const s32 lBase = stRegisters.m_lCompressedNormals; lBase >= 0) {
        BOOL al[6];
        for (u32 i = 0; i < 6; ++i)
            al[i] = (s.ulPassFlags >> (MAT_C_ulPassTextureShift + i)) & 1 ? TRUE : FALSE;
        GDRV_fn_vSetPixelShaderBools(static_cast<u32>(lBase), al, 6);
    }
}

// 12. Render mode, and the switches of the 2.0x layout.
void SetRenderModeAndSwitches(LayerSetup& s)
{
    if (s.G.m_ucRenderMode == 1)
        s.w[2] |= kW2RenderMode1;
    else if (s.G.m_ucRenderMode == 2)
        s.w[2] |= kW2RenderMode2;
    if (s.lLevel < 13) {
        const f32 af[4] = {(s.ulPassFlags & MAT_C_ulPassTextureMask) ? 1.0f : 0.0f,
                           (s.ulPassFlags & MAT_C_ulPassOcclusionNoTexture) ? 1.0f : 0.0f, 0.0f, 0.0f};
        SetPS(MAT_eGraphConstant_Switches, af);
    }
}

// 13. Shadow bits, then the pass's shaders; false when they cannot be had.
bool CompilePassShaders(LayerSetup& s)
{
    u32* w = s.w;
    if (w[2] & kW2ApplyShadow) {
        w[3] = s.pState->m_ucGraphShadowSwitch ? w[3] | kW3ShadowSwitch : w[3] & ~kW3ShadowSwitch;
        w[3] = s.G.m_ucShadowType == 2 ? w[3] | kW3ShadowType2 : w[3] & ~kW3ShadowType2;
    } else {
        w[3] &= ~(kW3ShadowModeMask | kW3ShadowType2 | kW3ShadowSwitch);
    }
    // The generator reads a second word beside the pass flags; the layer
    // set-up has nothing for it.
    const u32 aulPassFlags[2] = {s.ulPassFlags, 0};
    return SHD_fn_bTryCompileGraphPass(s.pSubGraph, &s.stPass, aulPassFlags);
}

// 14. Time.
void UploadTime(const LayerSetup& s)
{
    const f32 af[4] = {s.fTime, s.G.m_fClockSeconds, static_cast<f32>(s.G.m_ulClockFrames) / 24.0f, 1.0f};
    SetPS(MAT_eGraphConstant_Time, af);
}

// 15. Flicker of a random-wave graph.
void UploadFlicker(const LayerSetup& s)
{
    if (!(s.pSubGraph->m_ulFlags & SHD_C_ulGraphRandomWave))
        return;
    f32 afParam[4];
    const bool bParam = s.pGraph->m_lRandomWaveTarget >= 0 &&
                        VertexParam(s.pstMaterial, static_cast<u8>(s.pGraph->m_lRandomWaveTarget), afParam);
    MAT_fn_fStepFlicker(s.pstMaterial, bParam ? afParam : nullptr, s.fTime);
    SetPS(MAT_eGraphConstant_Flicker, s.pstMaterial->m_afFlicker);
}

// 16, 17. Ambient terms.
void UploadAmbientTerms(const LayerSetup& s)
{
    const REN_st_GraphDrawState& G = s.G;
    const REN_st_AmbientRecord& A = *s.stPass.m_pstAmbient;
    if (s.lLevel > 10) {
        const f32 af[4] = {G.m_fAmbientLevel, A.m_fTermA, 1.0f - A.m_fTermA, G.m_fAmbientFactor * A.m_fTermB};
        SetPS(MAT_eGraphConstant_Ambient, af);
    }
    for (u32 i = 0; i < 2; ++i) {
        const f32 f = G.m_afAmbientScale[i];
        const f32 af[4] = {f * A.m_afColour[0], f * A.m_afColour[1], f * A.m_afColour[2], 1.0f};
        SetPS(i == 0 ? MAT_eGraphConstant_CubeColour1 : MAT_eGraphConstant_CubeColour2, af);
    }
}

// 18. The vertex stage's time and fog.
void UploadVertexTimeAndFog(const LayerSetup& s)
{
    const f32 af[4] = {s.fTime, s.G.m_fFogValue, static_cast<f32>(s.G.m_ulClockFrames) / 24.0f,
                       s.stPass.m_pstAmbient->m_fFogValue};
    GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSTime, af, 1);
}

// 19. The average colour.
void UploadAverageColour(const LayerSetup& s)
{
    if (s.pSubGraph->m_ulFlags & SHD_C_ulGraphAverageColour)
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSAmbientEstimate, MAT_g_stGraphLights.m_afAmbientEstimate, 1);
}

// 20. Material colours: the material's own parameter when it asks for it,
// else the graph's.
void UploadMaterialColours(const LayerSetup& s)
{
    const SHD_st_SubGraph* pSubGraph = s.pSubGraph;
    for (u32 i = 0; i < 3; ++i) {
        if (!(pSubGraph->m_ulFlags & kGraphMaterialBits[i]))
            continue;
        f32 afPixel[4], afVertex[4];
        if ((s.pstMaterial->m_ulFlags & kMaterialParamBits[i]) && VertexParam(s.pstMaterial, kGraphParamIds[i], afPixel)) {
            std::memcpy(afVertex, afPixel, sizeof afVertex);
        } else {
            std::memcpy(afPixel, pSubGraph->m_aafColours[kGraphColourIndex[i]], sizeof afPixel);
            std::memcpy(afVertex, pSubGraph->m_aafColours[3 + i], sizeof afVertex);
        }
        SetPS(kGraphParamConstants[i], afPixel);
        GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSMaterialColours + i, afVertex, 1);
    }
}

// 22. The ambient colours.
void UploadAmbientColours(const LayerSetup& s)
{
    const REN_st_AmbientRecord& A = *s.stPass.m_pstAmbient;
    if (s.w[3] & kW3FullColour) {
        const f32 af[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        SetPS(MAT_eGraphConstant_Colour, af);
    } else {
        SetPS(MAT_eGraphConstant_Colour, A.m_afColour);
    }
    if (s.pGraph->m_ulVersion & SHD_C_ulVersionManyNodes)
        SetPS(MAT_eGraphConstant_SecondColour, A.m_afSecondColour);
}
}  // namespace

bool MAT_fn_bSetupLayerForDraw(u32 ulLayer, MAT_st_Material* pstMaterial, const GAO_st_Visual* pstVisual,
                               const REN_st_DrawContext* pstContext, const MAT_st_LightSet* pstLights, f32 fTime,
                               SHD_st_GraphMaterial* pstGraph)
{
    REN_st_RendererState* pState = State();
    IDirect3DDevice9* pDevice = Device();
    if (!pstMaterial || !pstMaterial->m_pstLayers || ulLayer >= pstMaterial->m_ucLayerCount || !pstContext ||
        !pState || !pDevice)
        return false;
    LayerSetup s{ulLayer, pstMaterial, pstVisual, pstContext, pstLights, fTime, pstGraph, pState, pState->m_stGraph};
    if (!ApplyRenderStatesAndTextures(s))
        return false;
    DescribePass(s);
    ChooseGraph(s);
    if (!ChooseLevelOfDetail(s))
        return false;
    SetUpLights(s);
    SetUpFog(s);
    ShareDepthVariant(s);
    ChooseShadowRangeAndMode(s);
    UnlitKeepsNoShadowOrLights(s);
    SetUpAmbientOcclusion(s);
    SetBooleansOfLevel3(s);
    SetRenderModeAndSwitches(s);
    if (!CompilePassShaders(s))
        return false;
    UploadTime(s);
    UploadFlicker(s);
    UploadAmbientTerms(s);
    UploadVertexTimeAndFog(s);
    UploadAverageColour(s);
    UploadMaterialColours(s);
    MAT_fn_vUploadGraphLights();  // 21. Lights.
    UploadAmbientColours(s);
    return true;
}

// ---- render elements of the instanced effects

void GDRV_fn_vInitEffectElement(MAT_st_Material* pstMaterial, GDRV_st_RenderElement* pstElement, u32 ulBaseCode,
                                u32 ulMode)
{
    if (!pstElement)
        return;
    pstElement->m_ulFirst = 0;
    std::memset(pstElement->m_aucState, 0, sizeof pstElement->m_aucState);
    pstElement->m_ucFlags &= GDRV_C_ucElementKeptFlag;
    // A material that cannot be held is not kept: the element draws none.
    pstElement->m_pstMaterial = pstMaterial && MAT_fn_bAddMaterialReference(pstMaterial) ? pstMaterial : nullptr;
    pstMaterial = pstElement->m_pstMaterial;
    if (pstMaterial) {
        // Instanced copies cannot draw with the standard shaders.
        REN_st_RendererState* pState = State();
        SHD_st_GraphMaterial* pSecond = pState ? pState->m_apstGraphMaterial[MAT_C_ulGraphSecondDefault] : nullptr;
        // One whose count is full is not taken: the copy goes without a graph.
        if (!MAT_fn_pstGetGraphMaterial(pstMaterial) && SHD_fn_bHoldGraphMaterial(pSecond))
            pstMaterial->m_pstGraph = pSecond;
    }
    if (ulBaseCode)
        pstElement->m_ulFlags |= GDRV_C_ulElementBaseCode;
    else
        pstElement->m_ulFlags &= ~GDRV_C_ulElementBaseCode;
    // Formats 15, 21 and 27 carry a vertex colour: their instanced
    // declarations come two codes later.
    const u32 ulFormat = pstElement->m_ulFormat;
    const u32 ulColour = ulFormat == 15 || ulFormat == 21 || ulFormat == 27 ? 2 : 0;
    if (ulMode == 1) {
        pstElement->m_ulFlags |= GDRV_C_ulElementInstances36;
        pstElement->m_ulFormat = ulBaseCode + 3 + ulColour;
    } else if (ulMode == 0 || ulMode == 2 || ulMode == 3) {
        pstElement->m_ulFlags |= GDRV_C_ulElementInstances32;
        pstElement->m_ulFormat = ulBaseCode + 2 + ulColour;
    }
}
