// The standard layer set-up: the draw's keys and shaders, the light split
// with its uploads, the ambient cube, render states and textures.
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u8 kTextureFlag10 = 0x10;
// The render-state pass bit of key word 2: a shadow map is being rendered.
constexpr u32 kRenderShadowMap = 1u << 11;
// These match D3DCULL_CW and D3DCULL_CCW. D3DCULL_NONE is 1 and has no mirror, so the swap further
// down leaves it as it is.
constexpr u32 kCullClockwise = 2;
constexpr u32 kCullCounter = 3;

IDirect3DDevice9* Device()
{
    // Null while there is no driver. A non-null result therefore also proves that GDRV_g_poDriver
    // can be dereferenced.
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

void SetVS(u32 ulRegister, const f32* pf, u32 ulCount = 1)
{
    GDRV_fn_vSetVertexShaderConstants(ulRegister, pf, ulCount);
}

void SetPS(u32 ulRegister, const f32* pf, u32 ulCount = 1)
{
    GDRV_fn_vSetPixelShaderConstants(ulRegister, pf, ulCount);
}

void Vec4(const MTH_st_Vector3& v, f32 w, f32 af[4])
{
    af[0] = v.x;
    af[1] = v.y;
    af[2] = v.z;
    af[3] = w;
}

// The light's forward axis (second row of its placement).
MTH_st_Vector3 LightAxis(const LGT_st_Light* pLight)
{
    // Without a placement the light points along +Y, which is also what the second row of an
    // identity matrix gives.
    if (!pLight->m_pPlacement)
        return {0.0f, 1.0f, 0.0f};
    const auto* m = static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement);
    return {m->m[1][0], m->m[1][1], m->m[1][2]};
}

}  // namespace

// ---- uploads

namespace {

// Where one shader stage keeps its light constants.
struct LightRegisters {
    // Default arguments do not travel through a function pointer, so calls made through this one
    // must pass the register count themselves.
    void (*pfnSet)(u32 ulRegister, const f32* pf, u32 ulCount);
    u32 ulDirections, ulPositions, ulColours, ulAttenuations;
};
// The vertex and pixel uploads run the same code and differ in nothing but these tables. A change
// to how a light is laid out reaches both stages at once.
const LightRegisters kVSLights = {&SetVS, MAT_C_ulVSLightDirections, MAT_C_ulVSLightPositions, MAT_C_ulVSLightColors,
                                  MAT_C_ulVSLightAttenuations};
const LightRegisters kPSLights = {&SetPS, MAT_C_ulPSLightDirections, MAT_C_ulPSLightPositions, MAT_C_ulPSLightColors,
                                  MAT_C_ulPSLightAttenuations};

// Callers pass w = 0 for directions and w = 1 for positions, the usual homogeneous convention.
void UploadVector(const LightRegisters& r, u32 ulRegister, const MTH_st_Vector3& v, f32 w)
{
    f32 af[4];
    Vec4(v, w, af);
    r.pfnSet(ulRegister, af, 1);
}

void UploadDirLight(const LightRegisters& r, const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour)
{
    // A null row means the light has no frame data. The direction register then keeps its earlier
    // contents, while the colour is still sent.
    if (pRow)
        UploadVector(r, r.ulDirections + ulSlot, pRow->m_stDirection, 0.0f);
    r.pfnSet(r.ulColours + ulSlot, pfColour, 1);
}

void UploadPointLight(const LightRegisters& r, const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                      const f32* pfAttenuation)
{
    if (pRow)
        UploadVector(r, r.ulPositions + ulSlot, pRow->m_stPosition, 1.0f);
    r.pfnSet(r.ulColours + ulSlot, pfColour, 1);
    r.pfnSet(r.ulAttenuations + ulSlot, pfAttenuation, 1);
}

void UploadSpotLight(const LightRegisters& r, const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                     const f32* pfAttenuation)
{
    // A spot light is a point light with a direction, so this adds the direction and leaves
    // position, colour and attenuation to UploadPointLight, all at the same slot index.
    if (pRow)
        UploadVector(r, r.ulDirections + ulSlot, pRow->m_stDirection, 0.0f);
    UploadPointLight(r, pRow, ulSlot, pfColour, pfAttenuation);
}

}  // namespace

// The unnamed attenuation parameter keeps the signature equal to that of the point and spot
// uploads, so one UploadFn pointer type can hold any of them.
void MAT_fn_vUploadVSDirLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32*)
{
    UploadDirLight(kVSLights, pRow, ulSlot, pfColour);
}

void MAT_fn_vUploadVSPointLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                                const f32* pfAttenuation)
{
    UploadPointLight(kVSLights, pRow, ulSlot, pfColour, pfAttenuation);
}

void MAT_fn_vUploadVSSpotLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                               const f32* pfAttenuation)
{
    UploadSpotLight(kVSLights, pRow, ulSlot, pfColour, pfAttenuation);
}

void MAT_fn_vUploadPSDirLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32*)
{
    UploadDirLight(kPSLights, pRow, ulSlot, pfColour);
}

void MAT_fn_vUploadPSPointLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                                const f32* pfAttenuation)
{
    UploadPointLight(kPSLights, pRow, ulSlot, pfColour, pfAttenuation);
}

void MAT_fn_vUploadPSSpotLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour,
                               const f32* pfAttenuation)
{
    UploadSpotLight(kPSLights, pRow, ulSlot, pfColour, pfAttenuation);
}

// ---- ambient cube

void MAT_fn_vAddDirToAmbientCube(const f32* pfColour, const MTH_st_Vector3* pDirection, REN_st_AmbientRecord* pCube)
{
    // The cube has two faces per axis: 2a for a positive component, 2a + 1 for a negative one.
    // Each axis adds the colour weighted by the component's size. The direction (0, -0.6, 0.8)
    // adds 0.6 of the colour to face 3 and 0.8 to face 4; x adds nothing.
    const f32 afAxis[3] = {pDirection->x, pDirection->y, pDirection->z};
    for (u32 a = 0; a < 3; ++a) {
        const u32 ulFace = 2 * a + (afAxis[a] < 0.0f ? 1 : 0);
        const f32 f = std::max(0.0f, std::fabs(afAxis[a]));
        for (u32 c = 0; c < 4; ++c)
            pCube->m_aafCube[ulFace][c] += pfColour[c] * f;
    }
}

namespace {

// Point and spot lights: direction from the light to the object, the
// distance factor; false when the light is too far to count.
void PointTerms(const LGT_st_Light* pLight, const REN_st_AmbientRecord* pCube, MTH_st_Vector3* pD, f32* pfFactor)
{
    // The factor is a straight line over distance, clamped to 0..1. With attenuation values -0.1
    // and 1.5 it is 1 at distance 5, 0.5 at 10 and 0 from 15 on. An object exactly at the light
    // keeps a zero direction, which adds nothing to any face.
    const MTH_st_Vector3 l = LGT_fn_stLightPosition(pLight);
    MTH_st_Vector3 d{pCube->m_stObject.x - l.x, pCube->m_stObject.y - l.y, pCube->m_stObject.z - l.z};
    const f32 fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    *pfFactor = std::clamp(pLight->m_afAttenuation[0] * fLength + pLight->m_afAttenuation[1], 0.0f, 1.0f);
    if (fLength != 0.0f)
        d = {d.x / fLength, d.y / fLength, d.z / fLength};
    *pD = d;
}

}  // namespace

void MAT_fn_vAddPointToAmbientCube(const LGT_st_Light* pLight, REN_st_AmbientRecord* pCube)
{
    MTH_st_Vector3 d;
    f32 a;
    PointTerms(pLight, pCube, &d, &a);
    // Distance scales the colour, not the direction, so the split between the cube's faces depends
    // on the angle alone. Beyond the light's reach the factor is 0 and the cube stays unchanged.
    const f32 afColour[4] = {pLight->m_afFoldColour[0] * a, pLight->m_afFoldColour[1] * a,
                             pLight->m_afFoldColour[2] * a, pLight->m_afFoldColour[3] * a};
    MAT_fn_vAddDirToAmbientCube(afColour, &d, pCube);
}

void MAT_fn_vAddSpotToAmbientCube(const LGT_st_Light* pLight, REN_st_AmbientRecord* pCube)
{
    MTH_st_Vector3 d;
    f32 a;
    PointTerms(pLight, pCube, &d, &a);
    // Both vectors point away from the light, so their dot product is the cosine of the angle off
    // the beam's axis. Attenuation values 2 and 3 turn it into a cone factor: with 5 and -4, a
    // cosine of 1.0 gives 1, 0.9 gives 0.5, and 0.8 or less gives 0.
    const MTH_st_Vector3 stAxis = LightAxis(pLight);
    const f32 c = std::clamp((stAxis.x * d.x + stAxis.y * d.y + stAxis.z * d.z) * pLight->m_afAttenuation[2] +
                                 pLight->m_afAttenuation[3],
                             0.0f, 1.0f);
    // Distance and cone factors multiply, so either one at zero removes the light's contribution.
    const f32 f = a * c;
    const f32 afColour[4] = {pLight->m_afFoldColour[0] * f, pLight->m_afFoldColour[1] * f,
                             pLight->m_afFoldColour[2] * f, pLight->m_afFoldColour[3] * f};
    MAT_fn_vAddDirToAmbientCube(afColour, &d, pCube);
}

// ---- render states

s32 MAT_fn_lApplyLayerRenderStates(MAT_st_Layer* pLayer, u32* pulTextureBits, const REN_st_DrawContext* pContext)
{
    IDirect3DDevice9* pDevice = Device();
    // A missing layer or device also answers 1, so the result does not tell whether any state was
    // set.
    if (!pLayer || !pDevice)
        return 1;
    const bool bClipPlane = (GDRV_g_poDriver->m_ulCapsFlags & GDRV_C_ulCapsClipPlaneActive) != 0;
    for (u32 i = 0; i < pLayer->m_ucPairCount; ++i) {
        const MAT_st_StatePair& st = pLayer->m_pstPairs[i];
        // The swap works on a copy. The layer's stored pair must stay as it is, because the same
        // layer may be drawn again without the clip plane.
        u32 ulValue = st.m_ulValue;
        // A user clip plane mirrors the view: the winding that culls flips.
        if (st.m_ulState == MAT_C_ulCullState && bClipPlane)
            ulValue = ulValue == kCullClockwise ? kCullCounter : ulValue == kCullCounter ? kCullClockwise : ulValue;
        GDRV_fn_vSetRenderState(st.m_ulState, ulValue);
    }
    // A shadow-map pass needs the states set above but binds none of the layer's textures here,
    // and it reports no texture bits.
    if (pContext && (pContext->m_aulSeed[2] & kRenderShadowMap))
        return 1;
    for (u32 i = 0; i < pLayer->m_ucSlotCount; ++i) {
        MAT_st_TextureSlot* pSlot = &pLayer->m_pstSlots[i];
        // A slot whose bind answers 0 is skipped, so it cannot set a texture bit either.
        if (!MAT_fn_lBindLayerTexture(pSlot))
            continue;
        // The override texture wins over the base one when both are present.
        const TEX_st_Texture* pTexture = pSlot->m_stHolder.m_pstOverride ? pSlot->m_stHolder.m_pstOverride
                                                                         : pSlot->m_stHolder.m_pstBase;
        // The texture's flag is reported per stage in bits 24 to 29, so stage 2 sets bit 26. The
        // limit of six stages keeps the shift inside that range.
        if (pulTextureBits && pTexture && (pTexture->m_ucCreationFlags & kTextureFlag10) && pSlot->m_ucStage < 6)
            *pulTextureBits |= 1u << (24 + pSlot->m_ucStage);
    }
    return 1;
}

// ---- the draw's keys, shaders and lights

namespace {

// What word 0 of the pixel key keeps of the seed (ambient, lit, the light
// counts, vertex colour, pixel fog, pixel point lights, screen space) and
// what it takes from the layer (its maps, textures, blends, filters, masks).
constexpr u32 kSeedKept = 0x7FFu | SHC_C_ulW0PixelFog | SHC_C_ulW0PixelPointOrSpot | SHC_C_ulW0ScreenSpace;
// The plain ranges do not overlap: the seed keeps bits 0 to 10 and the layer supplies bits 11 to
// 22. The named flags are added on top of these.
constexpr u32 kLayerTaken = 0x7FF800u | SHC_C_ulW0Convolution7Tap | SHC_C_ulW0EnvMask | SHC_C_ulW0SpecularMask |
                            SHC_C_ulW0HighPass | SHC_C_ulW0Desaturate;
constexpr u32 kSkinMask = 3u << SHC_C_ulW2SkinShift;
constexpr u32 kSkinMode2 = 2u << SHC_C_ulW2SkinShift;
// Skinning mode 2 has no second texture-coordinate set to give.
constexpr u32 kTexCountHigh = 2u << SHC_C_ulW0TexCountShift;
constexpr u32 kConstantColourPixelShader = 4;  // "ConstantColorPShader" among the simple pixel shaders

// The frame row last sent to each light slot, used to skip repeated uploads. The pixel and vertex
// stages have separate constant registers, so each needs its own record.
u16 g_auwPixelSlots[MAT_C_ulLightSlotCache] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
u16 g_auwVertexSlots[MAT_C_ulLightSlotCache] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

bool IsShadowSun(const LGT_st_Light* pLight)
{
    // LGT_C_uwShadowSun is compared as a whole mask: if it holds several bits, a light with just
    // some of them does not count.
    return pLight->m_ucKind == LGT_C_ucKindDirectional && (pLight->m_uwFlags & LGT_C_uwShadowSun) == LGT_C_uwShadowSun;
}

const LGT_st_LightFrameData* FrameRow(const LGT_st_Light* pLight)
{
    const REN_st_RendererState* pState = REN_g_pstRendererState;
    // A row number at or past the row count gives null rather than a read past the table. The
    // upload functions accept that null.
    if (!pState || !pState->m_pstLightRows || pLight->m_uwFrameRow >= pState->m_uwLightRowCount)
        return nullptr;
    return &pState->m_pstLightRows[pLight->m_uwFrameRow];
}

// The lights a key still has room for, by kind.
struct Room {
    // Built from a normalised key, so it counts the lights the chosen shader really handles, which
    // may be fewer than the key that was asked for.
    u32 m_ulSpot = 0;
    u32 m_ulPoint = 0;
    u32 m_ulDir = 0;
    explicit Room(const SHC_st_StandardKey& stKey)
        : m_ulSpot(SHC_fn_ulSpotCount(stKey)), m_ulPoint(SHC_fn_ulPointCount(stKey)), m_ulDir(SHC_fn_ulDirCount(stKey))
    {
    }
    u32 Total() const { return m_ulSpot + m_ulPoint + m_ulDir; }
    // Takes a place for a light of the kind; false when there is none.
    bool Take(u8 ucKind)
    {
        u32* pul = ucKind == LGT_C_ucKindPoint         ? &m_ulPoint
                   : ucKind == LGT_C_ucKindSpot        ? &m_ulSpot
                   : ucKind == LGT_C_ucKindDirectional ? &m_ulDir
                                                       : nullptr;
        // A light of an unknown kind finds no place in either shader, and the ambient fold has no
        // branch for it, so it adds nothing to the draw.
        if (!pul || *pul == 0)
            return false;
        --*pul;
        return true;
    }
};

using UploadFn = void (*)(const LGT_st_LightFrameData*, u32, const f32*, const f32*);

UploadFn PixelUpload(u8 ucKind)
{
    // Any other kind would fall through to the directional upload. The callers prevent this by
    // passing the kind through Room::Take first, which refuses unknown kinds.
    return ucKind == LGT_C_ucKindPoint  ? &MAT_fn_vUploadPSPointLight
           : ucKind == LGT_C_ucKindSpot ? &MAT_fn_vUploadPSSpotLight
                                        : &MAT_fn_vUploadPSDirLight;
}

UploadFn VertexUpload(u8 ucKind)
{
    return ucKind == LGT_C_ucKindPoint  ? &MAT_fn_vUploadVSPointLight
           : ucKind == LGT_C_ucKindSpot ? &MAT_fn_vUploadVSSpotLight
                                        : &MAT_fn_vUploadVSDirLight;
}

// Uploads the light to the slot unless the slot holds its row already.
void UploadToSlot(u16* puwSlots, u32 ulSlot, const LGT_st_Light* pLight, UploadFn pfnUpload)
{
    // Slots past the end of the record are uploaded on every call.
    const bool bCached = ulSlot < MAT_C_ulLightSlotCache;
    // Just the row number is compared, not the colour or position. A light whose values change
    // under the same row is therefore not sent again until the slot is forgotten. MAT_C_uwNoLight
    // marks an empty slot and so must not count as a match.
    if (bCached && pLight->m_uwFrameRow != MAT_C_uwNoLight && puwSlots[ulSlot] == pLight->m_uwFrameRow)
        return;
    pfnUpload(FrameRow(pLight), ulSlot, pLight->m_afShaderColour, pLight->m_afAttenuation);
    if (bCached)
        puwSlots[ulSlot] = pLight->m_uwFrameRow;
}

void Scaled(const f32* pfColour, f32 f, f32 afOut[4])
{
    for (u32 c = 0; c < 4; ++c)
        afOut[c] = pfColour[c] * f;
}

void SetBool(bool bPixel, u32 ulRegister, bool bValue)
{
    // The driver takes Direct3D's BOOL, which is an int and not the size of a C++ bool, so the
    // address of bValue could not be passed directly.
    const BOOL b = bValue ? TRUE : FALSE;
    if (bPixel)
        GDRV_fn_vSetPixelShaderBools(ulRegister, &b, 1);
    else
        GDRV_fn_vSetVertexShaderBools(ulRegister, &b, 1);
}

MAT_st_ParamEntry* Entries(const MAT_st_ParamList* pList)
{
    return pList ? pList->m_pstEntries : nullptr;
}

u32 EntryCount(const MAT_st_ParamList* pList)
{
    // The count is 0 whenever Entries gives null, so the pointer and the count handed to the
    // shader set-up agree.
    return pList && pList->m_pstEntries ? pList->m_ucCount : 0;
}

}  // namespace

// Empties both slot records, so the next light sent to any recorded slot is uploaded in full. This
// is needed when the frame rows get new contents or something else writes the light registers,
// since UploadToSlot notices neither.
void MAT_fn_vForgetUploadedLights()
{
    for (u32 i = 0; i < MAT_C_ulLightSlotCache; ++i)
        g_auwPixelSlots[i] = g_auwVertexSlots[i] = MAT_C_uwNoLight;
}

// Answers 0 for a missing material or a layer index out of range. A material with a graph gets
// just its render states and textures here; the standard key, shader and light steps are skipped
// for it.
s32 MAT_fn_lApplyLayerStandard(u32 ulLayer, const GAO_st_Visual* pVisual, MAT_st_Material* pMaterial,
                               const REN_st_DrawContext* pContext, f32 fTime)
{
    if (!pMaterial || !pMaterial->m_pstLayers || ulLayer >= pMaterial->m_ucLayerCount)
        return 0;
    MAT_st_Layer* pLayer = &pMaterial->m_pstLayers[ulLayer];
    if (pMaterial->m_pstGraph) {
        u32 ulTextureBits = 0;
        return MAT_fn_lApplyLayerRenderStates(pLayer, &ulTextureBits, pContext);
    }
    return MAT_fn_lPrepareLayerShaders(pLayer, pVisual, pContext, fTime);
}

f32 MAT_g_fDrawAlpha = 1.0f;
MAT_st_ShellValues MAT_g_stShell = {};

namespace {

// What the steps of one layer's shader set-up share: the draw, its lights,
// the keys chosen and which lights a shader took.
struct LayerSetup {
    // The steps fill this in call order, and later ones rely on earlier results. The stPixel and
    // stVertex keys are what is asked for; the Normal keys are what the shader lookup answered,
    // and light places are counted from those. abHandled is indexed by a light's place in
    // ppLights, not by its shader slot.
    MAT_st_Layer* pLayer;
    const GAO_st_Visual* pVisual;
    const REN_st_DrawContext* pContext;
    f32 fTime;
    LGT_st_Light* const* ppLights;
    u32 ulLights;
    f32 fDistanceSq;
    u32 ulPixelBudget;
    SHC_st_StandardKey stPixel{};
    SHC_st_StandardKey stPixelNormal{};
    SHC_st_StandardKey stVertex{};
    SHC_st_StandardKey stVertexNormal{};
    bool bSun = false;
    bool bSunOutOfRange = false;
    bool bSplit = false;
    bool bScreenSpace = false;
    bool abHandled[256] = {};
};

// The pixel key: the seed's object and pass bits, the layer's material bits.
void ChoosePixelKey(LayerSetup* st)
{
    // Word 0 is mixed from seed and layer, while words 1 to 3 come from the seed unchanged.
    const u32* aulSeed = st->pContext->m_aulSeed;
    st->stPixel = SHC_st_StandardKey{
        {(aulSeed[0] & kSeedKept) | (st->pLayer->m_ulFlags & kLayerTaken), aulSeed[1], aulSeed[2], aulSeed[3]}};
    u32& w0 = st->stPixel.m_aulWords[0];
    // Clears the bit worth 2 in the texture-coordinate count: a count of 3 becomes 1, and a count
    // of 1 stays.
    if ((aulSeed[2] & kSkinMask) == kSkinMode2)
        w0 &= ~kTexCountHigh;
    if ((st->pLayer->m_ulFlags & SHC_C_ulW0Specular) && st->ulLights > 0)
        w0 |= SHC_C_ulW0Specular;
}

// Whether the layer is lit and takes the shadowing sun: without pixel lights
// a near object still takes the sun.
void ChooseLighting(LayerSetup* st)
{
    u32& w0 = st->stPixel.m_aulWords[0];
    const u32 w2 = st->stPixel.m_aulWords[2];
    bool bSunPresent = false;
    // The sun is searched for only when the pass both applies a shadow map and has the sun-shadow
    // bit. Otherwise a shadowing sun is treated like any other directional light.
    if ((w2 & SHC_C_ulW2ApplyShadowMap) && (w2 & SHC_C_ulW2SunShadow))
        for (u32 i = 0; i < st->ulLights && !bSunPresent; ++i)
            bSunPresent = st->ppLights[i] && IsShadowSun(st->ppLights[i]);
    if (st->ulLights > 0 && st->ulPixelBudget > 0) {
        w0 |= SHC_C_ulW0Lit;
        // Distance is not checked on this path. SetPixelShader drops the sun again when the object
        // lies beyond the shadow range.
        st->bSun = bSunPresent;
    } else if (st->ulPixelBudget == 0) {
        w0 &= ~SHC_C_ulW0Lit;
        // With no pixel-light budget the lit bit was just cleared. It comes back for the shadowing
        // sun alone, because the pixel shader is where the shadow map is applied.
        if (st->fDistanceSq < MAT_C_fSunShadowDistanceSq && bSunPresent) {
            st->bSun = true;
            w0 |= SHC_C_ulW0Lit;
        }
    }
}

// The pixel shader. Its normalised key tells which lights it takes; a
// depth-only pass takes none. False when no shader can be set.
bool SetPixelShader(LayerSetup* st, GDRV_cl_Driver* poDriver)
{
    u32& w0 = st->stPixel.m_aulWords[0];
    u32& w2 = st->stPixel.m_aulWords[2];
    // With alpha testing on, the constant-colour shader would lose the texture's alpha and with it
    // the cut-out shape, so such a pass goes on to the full shader.
    const bool bDepthOnly = (st->pContext->m_ucPassFlags & REN_C_ucPassDepthOnly) &&
                            poDriver->lGetRenderState(D3DRS_ALPHATESTENABLE) == 0;
    if (bDepthOnly) {
        poDriver->vSetPixelShader(SHC_fn_pstGetSimplePixelShader(kConstantColourPixelShader));
        // stPixelNormal stays empty on this path. UploadPixelLights then takes no light, and the
        // whole list is left to the vertex shader and the ambient cube.
        return true;
    }
    // Past the shadow range the key loses its shadow bits and one directional light, the sun. This
    // must come before the shader lookup. Since the vertex key starts as a copy of this key, the
    // sun is missing there too, and it ends up in the ambient cube.
    if (st->bSun && st->fDistanceSq >= MAT_C_fSunShadowDistanceSq) {
        w2 &= ~(SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2ParallelShadow);
        const u32 ulDir = SHC_fn_ulDirCount(st->stPixel);
        SHC_fn_vSetLightCounts(&st->stPixel, SHC_fn_ulSpotCount(st->stPixel), SHC_fn_ulPointCount(st->stPixel),
                               ulDir > 0 ? ulDir - 1 : 0);
        st->bSunOutOfRange = true;
    }
    if ((w0 & SHC_C_ulW0Lit) && st->ulPixelBudget > 0 &&
        SHC_fn_ulPointCount(st->stPixel) + SHC_fn_ulSpotCount(st->stPixel) > 0)
        w0 |= SHC_C_ulW0PixelPointOrSpot;
    if (!SHC_fn_pstGetPSTable())
        return false;
    const MAT_st_ParamList* pParams = st->pLayer->m_pstPixelParams;
    if (!SHC_fn_lSetPSAndParams(st->stPixel, &st->stPixelNormal, Entries(pParams), EntryCount(pParams), st->fTime))
        return false;
    // Both colour-output variants of a shadow-map pass exist from the start.
    if (w2 & SHC_C_ulW2RenderShadowMap) {
        // The bit is flipped, not set, so whichever variant this draw uses, the other one is
        // looked up as well. The resulting key is not needed.
        SHC_st_StandardKey stVariant = st->stPixel, stIgnored{};
        stVariant.m_aulWords[2] ^= SHC_C_ulW2NoColourOutput;
        SHC_fn_lLookupPSKey(stVariant, &stIgnored);
    }
    return true;
}

// The vertex key takes the lights the pixel shader leaves; a sun between
// the two distances is shared by both.
void ChooseVertexKey(LayerSetup* st)
{
    const u32* aulSeed = st->pContext->m_aulSeed;
    st->stVertex = st->stPixel;
    st->stVertex.m_aulWords[1] = aulSeed[1];
    st->stVertex.m_aulWords[3] = aulSeed[3];
    // Subtraction that stops at zero. The counts are unsigned, so a plain difference would wrap to
    // a huge number if the normalised key held more lights than the one asked for.
    const auto Less = [](u32 a, u32 b) { return a > b ? a - b : 0u; };
    const SHC_st_StandardKey& stPixel = st->stPixel;
    const SHC_st_StandardKey& stPixelNormal = st->stPixelNormal;
    // The vertex shader gets the remainder: if the key asks for three directional lights and the
    // pixel shader takes one, two are left.
    u32 ulVertexDir = Less(SHC_fn_ulDirCount(stPixel), SHC_fn_ulDirCount(stPixelNormal));
    const bool bPixelTakesSun = (stPixelNormal.m_aulWords[0] & SHC_C_ulW0Lit) && SHC_fn_ulDirCount(stPixelNormal) > 0;
    // The split requires a pixel shader that really takes a directional light. Without one there
    // is nothing to fade out of, and the sun goes to the vertex shader as a normal light.
    st->bSplit = st->bSun && !st->bSunOutOfRange && bPixelTakesSun && st->fDistanceSq > MAT_C_fSunSplitDistanceSq;
    // The sun is already counted among the pixel shader's lights, so its second, vertex-side share
    // needs an extra place.
    if (st->bSplit)
        ++ulVertexDir;
    SHC_fn_vSetLightCounts(&st->stVertex, Less(SHC_fn_ulSpotCount(stPixel), SHC_fn_ulSpotCount(stPixelNormal)),
                           Less(SHC_fn_ulPointCount(stPixel), SHC_fn_ulPointCount(stPixelNormal)), ulVertexDir);
    st->bScreenSpace = (aulSeed[0] & SHC_C_ulW0ScreenSpace) != 0;
}

// The vertex shader, unless the layer is drawn in screen space. False when
// no shader can be set.
bool SetVertexShader(LayerSetup* st)
{
    // stVertexNormal stays empty here, and UploadVertexLights skips its work for the same reason.
    if (st->bScreenSpace)
        return true;
    if (!SHC_fn_pstGetVSTable())
        return false;
    const MAT_st_ParamList* pParams = st->pLayer->m_pstVertexParams;
    if (!SHC_fn_lSetVSAndParams(st->stVertex, &st->stVertexNormal, Entries(pParams), EntryCount(pParams), st->fTime))
        return false;
    if (st->stVertex.m_aulWords[2] & SHC_C_ulW2RenderShadowMap) {
        SHC_st_StandardKey stVariant = st->stVertex, stIgnored{};
        stVariant.m_aulWords[2] ^= SHC_C_ulW2NoColourOutput;
        SHC_fn_lLookupVSKey(stVariant, &stIgnored);
    }
    SetBool(false, 0, (st->stVertexNormal.m_aulWords[2] & SHC_C_ulW2Compressed) != 0);
    return true;
}

// The pixel shader's lights, in the draw's order. Answers the first vertex
// slot left free (1 when the sun was split into the vertex shader's slot 0).
u32 UploadPixelLights(LayerSetup* st, Room* pVertexRoom)
{
    u32 ulVertexSlot = 0;
    if (!(st->stPixelNormal.m_aulWords[0] & SHC_C_ulW0Lit))
        return ulVertexSlot;
    // One slot counter runs across all kinds: a point, a spot and a directional light taken in
    // that order get slots 0, 1 and 2.
    Room stRoom(st->stPixelNormal);
    u32 ulSlot = 0;
    for (u32 i = 0; i < st->ulLights && stRoom.Total() > 0; ++i) {
        const LGT_st_Light* pLight = st->ppLights[i];
        // Take must stay last in this condition, because it uses up a place. A skipped light must
        // not cost one.
        if (!pLight || (st->bSunOutOfRange && IsShadowSun(pLight)) || !stRoom.Take(pLight->m_ucKind))
            continue;
        st->abHandled[i] = true;
        if (st->bSplit && IsShadowSun(pLight)) {
            // Near the end of the shadow range the sun fades from the
            // pixel shader (which shadows it) into the vertex shader.
            const f32 f = (MAT_C_fSunShadowDistanceSq - st->fDistanceSq) /
                          (MAT_C_fSunShadowDistanceSq - MAT_C_fSunSplitDistanceSq);
            // The two shares add up to the full colour. Halfway between the two squared distances
            // f is 0.5 and each shader gets half; close to the shadow limit nearly everything is
            // in the vertex shader.
            f32 afColour[4];
            Scaled(pLight->m_afShaderColour, f, afColour);
            MAT_fn_vUploadPSDirLight(FrameRow(pLight), ulSlot, afColour, pLight->m_afAttenuation);
            if (ulSlot < MAT_C_ulLightSlotCache)
                g_auwPixelSlots[ulSlot] = MAT_C_uwNoLight;
            Scaled(pLight->m_afShaderColour, 1.0f - f, afColour);
            MAT_fn_vUploadVSDirLight(FrameRow(pLight), 0, afColour, pLight->m_afAttenuation);
            // Both slots now hold a scaled colour. Recording the sun's row would make a later draw
            // that wants the full colour skip its upload.
            g_auwVertexSlots[0] = MAT_C_uwNoLight;
            // Uses up the extra directional place added in ChooseVertexKey. Otherwise
            // UploadVertexLights would give it to another light.
            pVertexRoom->Take(LGT_C_ucKindDirectional);
            ulVertexSlot = 1;
        } else {
            UploadToSlot(g_auwPixelSlots, ulSlot, pLight, PixelUpload(pLight->m_ucKind));
        }
        ++ulSlot;
    }
    return ulVertexSlot;
}

// The vertex shader's lights: those the pixel shader left, in order.
void UploadVertexLights(LayerSetup* st, Room* pVertexRoom, u32 ulVertexSlot)
{
    if (st->bScreenSpace)
        return;
    for (u32 i = 0; i < st->ulLights && pVertexRoom->Total() > 0; ++i) {
        const LGT_st_Light* pLight = st->ppLights[i];
        // A sun out of range is passed over but not marked as handled, so FoldIntoAmbientCube
        // still picks it up.
        if (st->abHandled[i] || !pLight || (st->bSunOutOfRange && IsShadowSun(pLight)) ||
            !pVertexRoom->Take(pLight->m_ucKind))
            continue;
        st->abHandled[i] = true;
        UploadToSlot(g_auwVertexSlots, ulVertexSlot++, pLight, VertexUpload(pLight->m_ucKind));
    }
}

// What neither shader takes is folded into the ambient cube.
void FoldIntoAmbientCube(const LayerSetup* st)
{
    if (st->pContext->m_aulSeed[0] & SHC_C_ulW0NoAmbient)
        return;
    // The lights are added to a copy. The context's record can serve several layers, and adding to
    // it directly would count the same lights again for each one.
    REN_st_AmbientRecord stCube = st->pContext->m_pstAmbient ? *st->pContext->m_pstAmbient : REN_st_AmbientRecord{};
    bool bObjectSet = false;
    for (u32 i = 0; i < st->ulLights; ++i) {
        const LGT_st_Light* pLight = st->ppLights[i];
        if (st->abHandled[i] || !pLight)
            continue;
        // The object's position is looked up once, and not at all when no light is left over.
        // Without a visual the position already in the record is used.
        if (!bObjectSet && st->pVisual)
            stCube.m_stObject = GAO_fn_stVisualPosition(st->pVisual);
        bObjectSet = true;
        if (pLight->m_ucKind == LGT_C_ucKindPoint) {
            MAT_fn_vAddPointToAmbientCube(pLight, &stCube);
        } else if (pLight->m_ucKind == LGT_C_ucKindSpot) {
            MAT_fn_vAddSpotToAmbientCube(pLight, &stCube);
        } else if (pLight->m_ucKind == LGT_C_ucKindDirectional) {
            const MTH_st_Vector3 stAxis = LightAxis(pLight);
            MAT_fn_vAddDirToAmbientCube(pLight->m_afFoldColour, &stAxis, &stCube);
        }
    }
    // Six faces of four floats each. The cube is sent even when no light was folded in, so the
    // registers do not keep the previous draw's ambient.
    SetVS(MAT_C_ulVSAmbientCube, &stCube.m_aafCube[0][0], 6);
}

}  // namespace

// The order of the steps matters. The vertex key is worked out from the normalised pixel key, so
// the pixel shader must be set first. The light steps then run pixel, vertex, ambient, each taking
// what the one before left unmarked in abHandled. A 0 can come after the pixel shader has already
// been changed.
s32 MAT_fn_lPrepareLayerShaders(MAT_st_Layer* pLayer, const GAO_st_Visual* pVisual, const REN_st_DrawContext* pContext,
                                f32 fTime)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pLayer || !pContext || !poDriver || !poDriver->m_pDevice)
        return 0;
    LayerSetup st{};
    st.pLayer = pLayer;
    st.pVisual = pVisual;
    st.pContext = pContext;
    st.fTime = fTime;
    st.ppLights = pContext->m_ppstLights;
    // A null light list counts as no lights, so the loops over ppLights need no check of their
    // own.
    st.ulLights = st.ppLights ? pContext->m_ucLightCount : 0;
    // Without a visual the distance is 0, which is nearer than any limit: the sun keeps its shadow
    // and is not split.
    st.fDistanceSq = pVisual ? pVisual->m_fSizeDistanceSq : 0.0f;
    st.ulPixelBudget = SHC_fn_ulPixelLightBudget(GDRV_g_lPixelShaderLevel);

    ChoosePixelKey(&st);
    // Boolean pixel constants serve static flow control, so hardware that reports no depth for it
    // is not sent one.
    if (poDriver->m_pstCaps && poDriver->m_pstCaps->PS20Caps.StaticFlowControlDepth > 0)
        SetBool(true, 0, false);
    ChooseLighting(&st);
    if (!SetPixelShader(&st, poDriver))
        return 0;
    ChooseVertexKey(&st);
    if (!SetVertexShader(&st))
        return 0;
    if (pLayer->m_ucTransformCount > 0)
        MAT_fn_lUploadUVTransforms(pLayer, fTime);
    // Created before the pixel lights are uploaded, because a split sun takes its vertex place
    // during that step.
    Room stVertexRoom(st.stVertexNormal);
    const u32 ulVertexSlot = UploadPixelLights(&st, &stVertexRoom);
    UploadVertexLights(&st, &stVertexRoom, ulVertexSlot);
    FoldIntoAmbientCube(&st);

    // The texture bits are collected because the function can report them, but they are not used
    // here.
    u32 ulTextureBits = 0;
    MAT_fn_lApplyLayerRenderStates(pLayer, &ulTextureBits, pContext);
    return 1;
}
