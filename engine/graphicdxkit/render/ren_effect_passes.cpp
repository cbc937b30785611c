/*
 * Draws the particle effects of a render context by two routes. The element lists hold ring
 * systems and trails, drawn in list order between pushed and popped render states. The holders
 * left by the last REN_fn_vSortEffectHolders call are instead written into one locked dynamic
 * buffer and drawn system by system, while those with a mesh get a pass of their own. The routes
 * share the callback table s_stCalls, the global driver and the renderer state, so the table must
 * be set and the sort made for the context before the drawing starts. Distortion systems are only
 * counted by the scene pass and drawn later by their own pass.
 */
#include "engine/graphicdxkit/render/ren_effect_passes.h"

#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/pfx_passes.h"
#include "engine/graphicdxkit/render/ren_draw_lights.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_object_lighting.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_colour.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Drawn on the render thread, read by the main thread's report.
std::atomic<u32> s_ulBufferVertices{0};
// Ring and trail draws add here, the dynamic buffer's draws to the counter above. Mesh draws go
// into neither.
std::atomic<u32> s_ulEffectListVertices{0};

// Relaxed order is enough because the counter is a plain tally and no other data is handed over
// through it. Nothing here sets it back to zero; it wraps at 32 bits, and the unsigned difference
// of two readings still gives the vertices drawn between them.
void CountVertices(std::atomic<u32>& ulCounter, u32 ulVertices)
{
    ulCounter.fetch_add(ulVertices, std::memory_order_relaxed);
}

// The hooks into the effect system, empty until REN_fn_vSetEffectPassCalls fills them. Each hook
// is tested before it is called, so a table may be filled in part: a step without its hook is left
// out, or falls back as the layer set-up does. Keep that test when adding a use.
REN_st_EffectPassCalls s_stCalls{};
void (*s_pfnGetRingSet)(REN_st_EffectRingSet*) = nullptr;

// The kKey bits make up the key word that m_pfnCreateShaderTable picks a shader by; kKeyExpFog
// also goes into word 0 of a draw context's seed. They are another set than the template flags, so
// equal values in the two words have nothing to do with each other.
constexpr u32 kKeyPointSprites = 0x1000000;
constexpr u32 kKeyWorldAligned = 0x2000000;
constexpr u32 kKeySun = 0x2;
constexpr u32 kKeyAmbient = 0x4;
constexpr u32 kKeyLinearFog = 0x4000000;
constexpr u32 kKeyExpFog = 0x8000000;
constexpr u32 kKeyParticleFog = 0x10000000;
constexpr u32 kTemplateVerticalAxis = 0x400;
constexpr u32 kTemplateUvAnimation = 0x40;
constexpr u32 kTemplateFog = 0x40000;
constexpr u32 kTemplateCubeMaps = 0x80000;
constexpr u32 kKeyOneCubeMap = 0x8;
constexpr u32 kKeyTwoCubeMaps = 0x10;
constexpr u32 kTrailDeclaration = 56;
// Bytes per trail vertex. It turns the vertex index that the fill returns into a stream offset, so
// it must agree with the declaration above and with what the fill writes.
constexpr u32 kTrailStride = 24;

// Null without a driver or before the driver has its device. The entry points make this test
// first, which is why the helpers below use GDRV_g_poDriver unchecked. A new entry point has to
// test it too.
IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

void VertexConstant(u32 ulRegister, f32 a, f32 b, f32 c, f32 d)
{
    const f32 af[4] = {a, b, c, d};
    GDRV_fn_vSetVertexShaderConstants(ulRegister, af, 1);
}

void PixelConstant(u32 ulRegister, f32 a, f32 b, f32 c, f32 d)
{
    const f32 af[4] = {a, b, c, d};
    GDRV_fn_vSetPixelShaderConstants(ulRegister, af, 1);
}

// The one place the drawing reaches the dynamic rings.
REN_st_EffectRingSet CurrentRingSet()
{
    // Without a source the set keeps its initial empty value, so no system's ring index is below
    // the entry count and no ring is drawn.
    REN_st_EffectRingSet stSet{};
    if (s_pfnGetRingSet)
        s_pfnGetRingSet(&stSet);
    return stSet;
}

// Modes 0 to 3 set the blend function, mode 4 an alpha test instead, and an unknown mode changes
// nothing. Mode 0 adds the source weighted by its alpha, mode 1 mixes by alpha, and mode 3
// multiplies: a source colour of 0.5 halves what is already in the picture.
void SetBlendMode(u8 ucMode)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    switch (ucMode) {
    case 0:
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        break;
    case 1:
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        break;
    case 2:
        poDriver->vSetBlendFunc(D3DBLEND_ONE, D3DBLEND_SRCALPHA);
        break;
    case 3:
        poDriver->vSetBlendFunc(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
        break;
    case 4:
        REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, TRUE);
        poDriver->vSetAlphaFunc(D3DCMP_GREATER, REN_C_ulEffectAlphaRef);
        break;
    default:
        break;
    }
}

// A count without data is taken as empty too, so the walk over a list never reads through a null
// array.
bool EntryIsEmpty(const ENG_st_Array& stList)
{
    return stList.m_ulCount == 0 || !stList.m_pData;
}

// Wraps one list in its render states. The list walk and the materials it sets up change these
// states freely, so they are pushed before and popped after rather than put back one at a time.
void DrawListWithStates(REN_st_RendererState* pstState, u32 ulList, bool bLate)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    static constexpr u32 kSaved[] = {D3DRS_POINTSPRITEENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE,
                                     D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE};
    // Blending stands last in kSaved so that the count alone can leave it out. Only the late list
    // turns blending on here, and only then is it pushed; the pops below use the same count and so
    // stay paired.
    const u32 ulSaved = bLate ? 5 : 4;
    for (u32 i = 0; i < ulSaved; ++i)
        poDriver->vPushRenderState(kSaved[i]);
    REN_fn_vSetDeviceState(D3DRS_POINTSPRITEENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_FOGENABLE, FALSE);
    if (bLate)
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
    REN_fn_vDrawEffectList(pstState, ulList);
    // Pops in the reverse order of the pushes. The unsigned index is tested before it is lowered,
    // so four saved states pop as 3, 2, 1, 0 and the loop ends without wrapping.
    for (u32 i = ulSaved; i-- > 0;)
        poDriver->vPopRenderState(kSaved[i]);
    REN_fn_vResetScratchVisual(pstState);
}

void DrawRing(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry, const REN_st_EffectSystemInfo& T,
              const REN_st_EffectRingEntry* pstRing, GDRV_st_Buffer* pstPoints, GDRV_st_Buffer* pstQuads);

}  // namespace

// The table is copied, so the caller's need not outlive the call. Null puts the empty table back,
// which switches the optional steps off.
void REN_fn_vSetEffectPassCalls(const REN_st_EffectPassCalls* pstCalls)
{
    s_stCalls = pstCalls ? *pstCalls : REN_st_EffectPassCalls{};
}

// A reference to the live table: a later REN_fn_vSetEffectPassCalls shows through it.
const REN_st_EffectPassCalls& REN_fn_stEffectPassCalls()
{
    return s_stCalls;
}

// Null takes the source away again, after which ring systems are passed over.
void REN_fn_vSetEffectRingSource(void (*pfnGetRingSet)(REN_st_EffectRingSet*))
{
    s_pfnGetRingSet = pfnGetRingSet;
}

// Draws list 0. An empty list returns before any state is pushed, so a context without effects
// costs no state changes.
void REN_fn_vDrawContextEffects(REN_st_RendererState* pstState)
{
    if (!pstState || !Device() || EntryIsEmpty(pstState->m_aElementLists[0]))
        return;
    DrawListWithStates(pstState, 0, false);
}

// Draws list 2 with blending on from the start. The list is not tested for being empty here, as
// REN_fn_vDrawEffectList does that.
void REN_fn_vDrawLateEffects(REN_st_RendererState* pstState)
{
    if (!pstState || !Device())
        return;
    DrawListWithStates(pstState, 2, true);
}

// Walks one of the five element lists in its stored order. Trails go to REN_fn_vDrawTrail, systems
// of drawing kind 2 to the mesh hook, and other systems to the ring entry that their description
// names. An entry index beyond the ring set is skipped, as are elements of another kind and null
// ones.
void REN_fn_vDrawEffectList(REN_st_RendererState* pstState, u32 ulList)
{
    if (!pstState || !Device() || ulList >= 5 || EntryIsEmpty(pstState->m_aElementLists[ulList]))
        return;
    const ENG_st_Array& stList = pstState->m_aElementLists[ulList];
    const auto* pstEntries = ENG_fn_pArrayData<REN_st_EffectListEntry>(&stList);
    // Fetched once, so that all systems of this list draw from the same pair of buffers and the
    // same entries.
    const REN_st_EffectRingSet stRings = CurrentRingSet();
    // Consecutive ring systems share one set-up; a trail or a mesh system in
    // between changes the states and forces a new one.
    bool bPreviousWasParticle = false;
    // True at the start because nothing has made the ring states for this list yet. A list of
    // ring, ring, trail, ring therefore runs the set-up twice: before the first ring and again
    // before the last.
    bool bStatesDirty = true;
    for (u32 i = 0; i < stList.m_ulCount; ++i) {
        const REN_st_EffectListEntry& stEntry = pstEntries[i];
        const REN_st_EffectElement* pstElement = stEntry.m_pstElement;
        if (!pstElement)
            continue;
        if (pstElement->m_ulKind == REN_C_ulEffectKindTrail) {
            REN_fn_vDrawTrail(pstState, &stEntry);
            bPreviousWasParticle = false;
            continue;
        }
        if (pstElement->m_ulKind != REN_C_ulEffectKindSystem)
            continue;
        REN_st_EffectSystemInfo stInfo{};
        if (s_stCalls.m_pfnDescribeSystem)
            s_stCalls.m_pfnDescribeSystem(pstElement->m_pObject, &stInfo);
        if (stInfo.m_ucDrawingKind == 2) {
            if (stInfo.m_bMeshFlag && s_stCalls.m_pfnDrawMeshSystem)
                s_stCalls.m_pfnDrawMeshSystem(pstElement->m_pObject);
            // The mesh hook may leave any state behind it, so the next ring system has to set up
            // again.
            bStatesDirty = true;
        } else if (stInfo.m_uwRingEntry < stRings.m_ulEntryCount) {
            if (bStatesDirty || !bPreviousWasParticle)
                REN_fn_vBeginRingParticles(pstState);
            DrawRing(pstState, &stEntry, stInfo, &stRings.m_pstEntries[stInfo.m_uwRingEntry], stRings.m_pstPoints,
                     stRings.m_pstQuads);
            bStatesDirty = false;
        }
        bPreviousWasParticle = true;
    }
}

// Sets what all ring systems have in common: states, samplers, vertex constants 4 to 11 and the
// quad indices. DrawRing adds only what differs between systems, so this must run before it and
// again after anything that changes these settings. It tests neither the state nor the driver; the
// caller must have done so.
void REN_fn_vBeginRingParticles(REN_st_RendererState* pstState)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (u32 ulSampler = 0; ulSampler < 2; ++ulSampler) {
        poDriver->vSetSamplerFilter(2, ulSampler, 0);
        // Clamping keeps the texels at a sprite's edge from being filtered with those of the
        // opposite side of the texture.
        GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        GDRV_fn_vSetSamplerState(ulSampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    GDRV_fn_vSetVertexShaderConstants(4, &pstState->m_mViewProjectionT.m[0][0], 4);
    const MTH_st_Matrix& C = pstState->m_mCameraWorld;
    // The reciprocal of the projection scale, so a scale of 2 sends 0.5. A scale of zero sends 0
    // instead of an infinity.
    const f32 fScale = pstState->m_fProjectionScale != 0.0f ? 1.0f / pstState->m_fProjectionScale : 0.0f;
    VertexConstant(8, C.m[3][0], C.m[3][1], C.m[3][2], fScale);
    VertexConstant(9, C.m[1][0], C.m[1][1], C.m[1][2], 0.0030518509f);
    // Depth runs along the view's second axis, as the holder sort measures it, so rows 0 and 2 are
    // the camera's axes across the view. Halved, they reach from the centre of a unit sprite to
    // its edges.
    VertexConstant(10, 0.5f * C.m[0][0], 0.5f * C.m[0][1], 0.5f * C.m[0][2], 0.0f);
    VertexConstant(11, 0.5f * C.m[2][0], 0.5f * C.m[2][1], 0.5f * C.m[2][2], 0.0f);
    PixelConstant(17, 1.0f, 0.0f, 0.0f, 0.0f);
    // The quads of DrawRing are indexed and find their indices here. It does not bind the buffer
    // itself.
    poDriver->vSetIndices(REN_g_pstQuadIndexBuffer);
}

namespace {

// Draws one system's share of the rings, first its points and then its quads. Both use one key and
// differ only in kKeyPointSprites. The shader hook returns the vertex stride for the key, and a
// stride of 0 means there is nothing to draw with, so that half is left out.
void DrawRing(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry, const REN_st_EffectSystemInfo& T,
              const REN_st_EffectRingEntry* pstRing, GDRV_st_Buffer* pstPoints, GDRV_st_Buffer* pstQuads)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    GDRV_fn_vSetTexture(0, T.m_pstTexture);
    SetBlendMode(T.m_ucBlendMode);
    if (s_stCalls.m_pfnSetEffectRows)
        s_stCalls.m_pfnSetEffectRows(pstEntry);
    // A multiplying blend would darken twice with the generator's intensity.
    VertexConstant(12, T.m_fDrawFactor, T.m_ucBlendMode == 3 ? 1.0f : T.m_fIntensity, 0.0f, 0.0f);
    // Sizes go up halved, as distances from the centre. A size of 2, 4, 6 sends 1, 2, 3; with the
    // vertical axis flag only the first counts and the constant becomes 0, 0, 1.
    if (T.m_ulTemplateFlags & kTemplateVerticalAxis)
        VertexConstant(13, 0.0f, 0.0f, 0.5f * T.m_afSize[0], 0.0f);
    else
        VertexConstant(13, 0.5f * T.m_afSize[0], 0.5f * T.m_afSize[1], 0.5f * T.m_afSize[2], 0.11811024f);

    u32 ulKey = T.m_ulKeyFlags;
    // Either of the two system flag bits 0x10 and 0x20 is enough to keep the system from being
    // world aligned.
    if (!(T.m_ucSystemFlags & 0x30))
        ulKey |= kKeyWorldAligned;
    // Modes 0 and 2 add the whole source term to the picture, so a fogged particle would add the
    // fog's colour on top of a background that has it already. These modes ask for a fog variant
    // of their own.
    const u8 bFog = T.m_ucBlendMode == 0 || T.m_ucBlendMode == 2;
    // Has to come before the shader is chosen: it adds the fog bits to the key and may change its
    // cube map bits. With no draw context given, the light and ambient go straight into pixel
    // constants.
    REN_fn_vSetupEffectLighting(T.m_pstSun, nullptr, pstState, &ulKey, T.m_ulTemplateFlags, bFog);

    if (pstRing->m_ulPointCount && s_stCalls.m_pfnCreateShaderTable) {
        const u32 ulStride = s_stCalls.m_pfnCreateShaderTable(ulKey | kKeyPointSprites);
        if (ulStride) {
            poDriver->vSetStreamSource(0, pstPoints, pstRing->m_ulPointOffset, ulStride);
            // A point sprite is one vertex, so the primitive count and the vertex count are the
            // same here.
            Device()->DrawPrimitive(D3DPT_POINTLIST, 0, pstRing->m_ulPointCount);
            CountVertices(s_ulEffectListVertices, pstRing->m_ulPointCount);
        }
    }
    if (pstRing->m_ulQuadCount && s_stCalls.m_pfnCreateShaderTable) {
        // The bit is cleared rather than just not set, because the system's own key flags could
        // carry it already.
        const u32 ulStride = s_stCalls.m_pfnCreateShaderTable(ulKey & ~kKeyPointSprites);
        if (ulStride) {
            poDriver->vSetStreamSource(0, pstQuads, pstRing->m_ulQuadOffset, ulStride);
            if (ulKey & kTemplateUvAnimation) {
                // A count of zero is taken as one, which keeps the divisions below finite. With 4
                // columns and 2 rows, constant 20 gets 4, 2, 0.25, 0.5, and constant 21 gets the
                // frame rate, 0.125, 8 and 7, the last being the highest frame index.
                const f32 fColumns = T.m_ucColumns ? T.m_ucColumns : 1.0f;
                const f32 fRows = T.m_ucRows ? T.m_ucRows : 1.0f;
                const f32 fFrames = fColumns * fRows;
                VertexConstant(20, fColumns, fRows, 1.0f / fColumns, 1.0f / fRows);
                VertexConstant(21, T.m_fFrameRate, 1.0f / fFrames, fFrames, fFrames - 1.0f);
                const BOOL ab[2] = {(T.m_ulTemplateFlags >> 21) & 1 ? TRUE : FALSE,
                                    (T.m_ulTemplateFlags >> 3) & 1 ? TRUE : FALSE};
                GDRV_fn_vSetVertexShaderBools(0, ab, 2);
            }
            // The stream offset already points at this system's first quad, so base vertex and
            // first index stay 0. Ten quads are 40 vertices and 20 triangles.
            Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * pstRing->m_ulQuadCount, 0,
                                           2 * pstRing->m_ulQuadCount);
            CountVertices(s_ulEffectListVertices, 4 * pstRing->m_ulQuadCount);
        }
    }
}

}  // namespace

// Draws a single ring system outside a list walk, with the buffers the caller gives. It neither
// makes nor saves the common states, so REN_fn_vBeginRingParticles has to have run with nothing in
// between that disturbs them.
void REN_fn_vDrawRingParticles(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry,
                               const REN_st_EffectRingEntry* pstRing, GDRV_st_Buffer* pstPoints,
                               GDRV_st_Buffer* pstQuads)
{
    if (!pstState || !Device() || !pstEntry || !pstEntry->m_pstElement || !pstRing)
        return;
    REN_st_EffectSystemInfo stInfo{};
    if (s_stCalls.m_pfnDescribeSystem)
        s_stCalls.m_pfnDescribeSystem(pstEntry->m_pstElement->m_pObject, &stInfo);
    DrawRing(pstState, pstEntry, stInfo, pstRing, pstPoints, pstQuads);
}

// Works in two ways. With a draw context the wishes are noted in it for a later material set-up;
// with none they are written at once into pixel constants 14 to 16. The key word is read and
// written back: cube map and fog bits may change, and the caller must pick its shader by the
// changed word.
void REN_fn_vSetupEffectLighting(LGT_st_Light* pstSun, REN_st_DrawContext* pstKey, REN_st_RendererState* pstState,
                                 u32* pulKeyFlags, u32 ulTemplateFlags, u8 bFog)
{
    u32 ulKey = *pulKeyFlags;
    const ENV_st_Environment* pstEnvironment = pstState ? pstState->m_pstEnvironment : nullptr;
    // Key word 0 bit 0 asks the shaders for no ambient.
    if ((ulKey & kKeyAmbient) && pstEnvironment) {
        if (pstKey)
            pstKey->m_aulSeed[0] &= ~1u;
        else
            PixelConstant(16, pstEnvironment->m_aafColours[0][0], pstEnvironment->m_aafColours[0][1],
                          pstEnvironment->m_aafColours[0][2], 0.0f);
    } else if (pstKey) {
        pstKey->m_aulSeed[0] |= 1u;
    } else {
        // Written even though it is black: constants outlive a draw, and the ambient of an earlier
        // system would otherwise light this one.
        PixelConstant(16, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // A sun without a placement is passed over, since the direct path reads row 1 of its matrix.
    if ((ulKey & kKeySun) && pstSun && pstSun->m_pPlacement) {
        if (pstKey && pstState) {
            // A full array drops the sun instead of writing past its end. The context still gets
            // the lights that were chosen before.
            if (pstState->m_ucLightCount < sizeof pstState->m_apstChosenLights / sizeof pstState->m_apstChosenLights[0])
                pstState->m_apstChosenLights[pstState->m_ucLightCount++] = pstSun;
            pstKey->m_ppstLights = pstState->m_apstChosenLights;
            pstKey->m_ucLightCount = pstState->m_ucLightCount;
            if (pstState->m_pstScratchVisual)
                GAO_fn_vSetVisualLightMask(pstState->m_pstScratchVisual, 0xFFFF, 0xFF);
        } else if (!pstKey) {
            const auto* M = static_cast<const MTH_st_Matrix*>(pstSun->m_pPlacement);
            PixelConstant(14, M->m[1][0], M->m[1][1], M->m[1][2], 0.0f);
            GDRV_fn_vSetPixelShaderConstants(15, pstSun->m_afShaderColour, 1);
        }
    }
    if (ulTemplateFlags & kTemplateCubeMaps) {
        // The view's cube map (the first alone, its blend reset) and the
        // view-to-world rows the cube-map lookup needs.
        REN_fn_vSetViewShaderConstants(pstState);
        // Two cube maps ask for the blended form, which the one-map variant draws.
        if (ulKey & kKeyTwoCubeMaps)
            ulKey = (ulKey & ~kKeyTwoCubeMaps) | kKeyOneCubeMap;
    }
    // A draw context simply gets the exponential fog bit without the hook being asked. On the
    // direct path the hook decides, so the template flag alone does not bring fog.
    if (ulTemplateFlags & kTemplateFog) {
        if (pstKey) {
            pstKey->m_aulSeed[0] |= kKeyExpFog;
        } else if (s_stCalls.m_pfnApplyFog) {
            // A result of 0 means no fog, 1 linear fog and any other value exponential fog. The
            // particle fog bit is added only when there is fog at all.
            if (const u32 ulFog = s_stCalls.m_pfnApplyFog()) {
                ulKey |= ulFog == 1 ? kKeyLinearFog : kKeyExpFog;
                if (bFog)
                    ulKey |= kKeyParticleFog;
            }
        }
    }
    *pulKeyFlags = ulKey;
}

namespace {

REN_tpfnSetupEffectLayer SetupLayer()
{
    return REN_fn_pfnEffectLayerSetup();
}

void SetMaterialBlendFactors(const MAT_st_Material* pstMaterial, bool bEffectMaterial)
{
    REN_fn_vSetMaterialBlendFactors(pstMaterial, bEffectMaterial);
}

// Materials with the alternative depth flag cut out by alpha test instead of mixing, so they count
// as solid here even with the blended flag set.
bool IsBlended(const MAT_st_Material* pstMaterial)
{
    return (pstMaterial->m_ucFlags & MAT_C_ucBlended) && !(pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth);
}

}  // namespace

// Without a hook the engine's own layer set-up is used. The table is read at each call, so a
// changed hook takes effect with the next material.
REN_tpfnSetupEffectLayer REN_fn_pfnEffectLayerSetup()
{
    return s_stCalls.m_pfnSetupLayer ? s_stCalls.m_pfnSetupLayer : &MAT_fn_bSetupLayerForDraw;
}

// The first matching flag wins, so the order of the tests is a ranking. A material with none of
// the flags mixes by alpha when it is set up as an effect material, but adds when it comes from
// the buffer or mesh passes, which pass false. Material and driver must not be null.
void REN_fn_vSetMaterialBlendFactors(const MAT_st_Material* pstMaterial, bool bEffectMaterial)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (pstMaterial->m_ucFlags & MAT_C_ucBlendStandard)
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    else if (pstMaterial->m_ucFlags & MAT_C_ucOneSrcAlpha)
        poDriver->vSetBlendFunc(D3DBLEND_ONE, D3DBLEND_SRCALPHA);
    else if (pstMaterial->m_ulFlags & MAT_C_ulInvDestColour)
        poDriver->vSetBlendFunc(REN_C_ulBlendInvDestColor, D3DBLEND_ONE);
    else if (bEffectMaterial && !(pstMaterial->m_ucFlags & MAT_C_ucBlendAdd))
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    else
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
}

// Makes a material ready for an effect draw; on false the caller must not draw. A null material
// falls back to the state's first default one, and a null key to an empty context. Materials
// without a graph take the standard path and return before the constant and blend states below.
bool REN_fn_bSetupEffectMaterial(REN_st_RendererState* pstState, MAT_st_Material* pstMaterial,
                                 const REN_st_DrawContext* pstKey)
{
    if (!pstState || !Device())
        return false;
    if (!pstMaterial)
        pstMaterial = pstState->m_apstDefaultMaterial[0];
    if (!pstMaterial)
        return false;
    REN_st_DrawContext stKey = pstKey ? *pstKey : REN_st_DrawContext{};
    if (!MAT_fn_pstGetGraphMaterial(pstMaterial))
        return MAT_fn_lApplyLayerStandard(0, nullptr, pstMaterial, &stKey, pstState->m_fDrawTime) != 0;
    if (!SetupLayer()(0, pstMaterial, pstState->m_pstScratchVisual, &stKey, nullptr, pstState->m_fDrawTime, nullptr))
        return false;
    // Seed word 0 bit 0, the wish for no ambient, wins over the full white one. With neither bit,
    // constant 3 keeps what was there.
    if (stKey.m_aulSeed[0] & 1)
        PixelConstant(3, 0.0f, 0.0f, 0.0f, 1.0f);
    else if (stKey.m_aulSeed[3] & 0x2000)
        PixelConstant(3, 1.0f, 1.0f, 1.0f, 1.0f);
    // Blended effects test depth but do not write it, so that they do not cut holes into what is
    // drawn behind them afterwards. Solid and alpha tested ones write it.
    if (IsBlended(pstMaterial)) {
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
        SetMaterialBlendFactors(pstMaterial, true);
    } else {
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, FALSE);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    }
    return true;
}

// Draws a trail as one triangle strip per chain, all with a single material set-up. There is no
// device test of its own, as REN_fn_bSetupEffectMaterial fails without a device and ends the call.
void REN_fn_vDrawTrail(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry)
{
    if (!pstState || !pstEntry || !pstEntry->m_pstElement || !s_stCalls.m_pfnDescribeTrail)
        return;
    void* pTrail = pstEntry->m_pstElement->m_pObject;
    REN_st_EffectTrailInfo stTrail{};
    s_stCalls.m_pfnDescribeTrail(pTrail, &stTrail);
    REN_st_DrawContext stKey{};
    stKey.m_aulSeed[2] = 0x8000000;
    if (!REN_fn_bSetupEffectMaterial(pstState, stTrail.m_pstMaterial, &stKey))
        return;
    GDRV_fn_vSetVertexDeclaration(kTrailDeclaration);
    // The identity as placement means the trail's vertices are taken just as the fill wrote them.
    MTH_fn_vSetIdentity(&pstState->m_mScratch);
    REN_fn_vSetMatrixTransform(pstState, &pstState->m_mScratch);
    VertexConstant(119, stTrail.m_fWidth, 0.0f, 0.0f, 0.0f);
    for (u32 ulChain = 0; ulChain < stTrail.m_ulChainCount && s_stCalls.m_pfnFillTrailSegments; ++ulChain) {
        u32 ulVertices = 0;
        // Returns the index of the chain's first vertex in the buffer, with the count in
        // ulVertices. That starts at zero for each chain, so a fill that leaves it alone draws
        // nothing.
        const u32 ulFirst = s_stCalls.m_pfnFillTrailSegments(pTrail, ulChain, &ulVertices);
        // A strip of three vertices or fewer is at most a sliver.
        if (ulVertices <= 3)
            continue;
        // The fill may have moved the trail ring on to its next buffer.
        s_stCalls.m_pfnDescribeTrail(pTrail, &stTrail);
        // The offset is in bytes: a first vertex of 10 gives 240. A strip of n vertices holds n -
        // 2 triangles, and since shorter strips were skipped, at least two are drawn.
        GDRV_g_poDriver->vSetStreamSource(0, stTrail.m_pstBuffer, ulFirst * kTrailStride, kTrailStride);
        Device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, ulVertices - 2);
        CountVertices(s_ulEffectListVertices, ulVertices);
    }
}

namespace {

// The common end of the two effect mesh calls. It works on the global renderer state and scales
// afColour in place, leaving the alpha alone. A mesh with one sub-mesh depends on the caller
// having set its material up already; with several, each sets up its own.
void DrawEffectMesh(const GDRV_st_GeometryElement* pstRecord, const MTH_st_Matrix* pstPlacement, f32 afColour[4],
                    f32 fScale)
{
    REN_st_RendererState* pstState = REN_g_pstRendererState;
    GDRV_st_Mesh* pstMesh = pstRecord ? pstRecord->m_pstMesh : nullptr;
    if (!pstMesh || !pstPlacement || !pstState || !Device() || !pstMesh->m_astSubMeshes)
        return;
    GDRV_fn_vSetVertexDeclaration(pstMesh->m_ucVertexFormat);
    GDRV_fn_vSetMeshDecompressConstants(pstMesh);
    for (u32 i = 0; i < 3; ++i)
        afColour[i] *= fScale;
    // A negative register means the graph shaders have no place for the particle colour, and the
    // upload is left out.
    if (const s32 lRegister = MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_ParticleColour); lRegister >= 0)
        GDRV_fn_vSetPixelShaderConstants(static_cast<u32>(lRegister), afColour, 1);
    REN_fn_vSetMatrixTransform(pstState, pstPlacement);
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    poDriver->vSetIndices(pstMesh->m_pstIndexBuffer);
    poDriver->vSetStreamSource(0, pstMesh->m_pstVertexBuffer, 0, pstMesh->m_ucStride);
    // One sub-mesh draws with the material its system already set up.
    if (pstMesh->m_ucSubMeshCount == 1) {
        GDRV_fn_vDrawSubMesh(&pstMesh->m_astSubMeshes[0], 0);
        return;
    }
    for (u32 i = 0; i < pstMesh->m_ucSubMeshCount; ++i) {
        const GDRV_st_SubMesh& stSub = pstMesh->m_astSubMeshes[i];
        // An index beyond the record's materials gives null, which REN_fn_bSetupEffectMaterial
        // replaces by the default material, so the sub-mesh can still be drawn.
        MAT_st_Material* pstMaterial = stSub.m_ucMaterial < pstRecord->m_ucMaterialCount && pstRecord->m_ppstMaterials
                                           ? pstRecord->m_ppstMaterials[stSub.m_ucMaterial]
                                           : nullptr;
        if (REN_fn_bSetupEffectMaterial(pstState, pstMaterial, nullptr))
            GDRV_fn_vDrawSubMesh(&stSub, 0);
    }
}

}  // namespace

// Takes the colour from the environment by index. Without an environment, or with an index of 6 or
// more, the mesh is white times the scale.
void REN_fn_vDrawEffectMesh(const GDRV_st_GeometryElement* pstRecord, const MTH_st_Matrix* pstPlacement,
                            u32 ulColour, f32 fScale)
{
    f32 afColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const REN_st_RendererState* pstState = REN_g_pstRendererState;
    if (const ENV_st_Environment* pstEnvironment = pstState ? pstState->m_pstEnvironment : nullptr;
        pstEnvironment && ulColour < 6)
        std::copy_n(pstEnvironment->m_aafColours[ulColour], 4, afColour);
    DrawEffectMesh(pstRecord, pstPlacement, afColour, fScale);
}

void REN_fn_vDrawEffectMeshColour(const GDRV_st_GeometryElement* pstRecord, const MTH_st_Matrix* pstPlacement,
                                  u32 ulPackedColour, f32 fScale)
{
    f32 afColour[4];
    REN_fn_vUnpackColor(ulPackedColour, afColour);
    DrawEffectMesh(pstRecord, pstPlacement, afColour, fScale);
}

// ---- buffer and mesh particles ----

namespace {

constexpr u32 kPassEffects = 0x40;
// The scratch visual lit by the lists' lights while they draw.
constexpr u32 kScratchLit = GAO_C_ulVisualLitByDynamicLights | GAO_C_ulVisualShadowReceiver;
constexpr u32 kMaxListSystems = 2047;
constexpr u32 kParticleDeclaration = 75;
// Bytes per buffer vertex. The system and pool writers are given addresses stepped by it and the
// stream is bound with it, so all of them and the declaration must change together.
constexpr u32 kParticleStride = 56;
constexpr u32 kMinimumRoom = 5;  // vertices: less than a quad and a bit is no room
// These are the bits REN_fn_vSortEffectHolders puts into an item's m_ulFlags: 1, 2 and 4. The two
// places must be changed together.
constexpr u32 kListFog = 0x1;
constexpr u32 kListLights = 0x2;
constexpr u32 kListEnvironmentLight = 0x4;

// Direct3D takes the first component of an integer constant as the loop count. One turn fits the
// single light that UploadParticleLight writes.
void SetLoopRegister()
{
    const s32 al[4] = {1, 1, 1, 1};
    GDRV_fn_vSetVertexShaderInts(MAT_C_ulGraphVSPointCount, al, 1);
}

// The engine keeps the translation in row 3 of a matrix. Transposed, each register holds one
// column, and the shader gets a component with a single dot product.
void UploadMatrixT(u32 ulRegister, const MTH_st_Matrix& m)
{
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(&m, &t);
    GDRV_fn_vSetVertexShaderConstants(ulRegister, &t.m[0][0], 4);
}

// The light a particle draw is lit by: the environment's first light when
// the list asks for it and it is a point light, else the system's own;
// position (in view space), range values and colour.
void UploadParticleLight(const REN_st_RendererState* pstState, u32 ulListFlags, const REN_st_EffectDrawInfo& I)
{
    MTH_st_Vector3 p = I.m_stLightPosition;
    f32 afRange[4], afColour[4];
    std::copy_n(I.m_afLightRange, 4, afRange);
    std::copy_n(I.m_afLightColour, 4, afColour);
    LGT_st_Light* pstLight = (ulListFlags & kListEnvironmentLight) && s_stCalls.m_pfnEnvironmentLight
                                 ? s_stCalls.m_pfnEnvironmentLight()
                                 : nullptr;
    if (pstLight && pstLight->m_ucKind == LGT_C_ucKindPoint && pstLight->m_pPlacement) {
        const auto* M = static_cast<const MTH_st_Matrix*>(pstLight->m_pPlacement);
        p = {M->m[3][0], M->m[3][1], M->m[3][2]};
        // Full strength up to the start of its range, none beyond its end.
        const f32 fSpan = pstLight->m_fRangeEnd - pstLight->m_fRangeStart;
        afRange[0] = pstLight->m_fRangeStart;
        afRange[1] = pstLight->m_fRangeEnd;
        // The reciprocal of the falloff's length: a range from 10 to 30 gives 0.05. A range
        // without length gives 0 and no division by zero.
        afRange[2] = fSpan > 0.0f ? 1.0f / fSpan : 0.0f;
        afRange[3] = 0.0f;
        std::copy_n(pstLight->m_afShaderColour, 4, afColour);
    }
    const MTH_st_Matrix& V = pstState->m_mView;
    VertexConstant(MAT_C_ulGraphVSPointPositions, p.x * V.m[0][0] + p.y * V.m[1][0] + p.z * V.m[2][0] + V.m[3][0],
                   p.x * V.m[0][1] + p.y * V.m[1][1] + p.z * V.m[2][1] + V.m[3][1],
                   p.x * V.m[0][2] + p.y * V.m[1][2] + p.z * V.m[2][2] + V.m[3][2], 1.0f);
    GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSPointAttenuations, afRange, 1);
    GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSPointColours, afColour, 1);
}

// Alpha testing that a material turned on stays only for draws that fade.
void EndAlphaTest(const REN_st_RendererState* pstState, const MAT_st_Material* pstMaterial)
{
    if ((pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) && pstState->m_fObjectAlpha >= 1.0f)
        REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
}

// The alpha reference in layer 0's state list (0 without one).
u32 LayerAlphaRef(const MAT_st_Material* pstMaterial)
{
    if (!pstMaterial->m_pstLayers || !pstMaterial->m_ucLayerCount)
        return 0;
    const MAT_st_Layer& stLayer = pstMaterial->m_pstLayers[0];
    for (u32 i = 0; i < stLayer.m_ucPairCount && stLayer.m_pstPairs; ++i)
        if (stLayer.m_pstPairs[i].m_ulState == D3DRS_ALPHAREF)
            return stLayer.m_pstPairs[i].m_ulValue;
    return 0;
}

// One common layer bit is enough: a mask of 0x6 shows in a viewport with 0x4, a mask of 0x3 does
// not. The state's viewport is not tested, so callers must make sure there is one.
bool InViewport(const REN_st_RendererState* pstState, const REN_st_EffectDrawInfo& I)
{
    return (I.m_uwLayerMask & pstState->m_pstViewport->m_uwLayerMask) != 0;
}

// Carries a system from the writing to the drawing, which have to be apart because the buffer is
// locked in between. First and count are vertices, not bytes. The item points into the sort's own
// array and holds only until the next sort.
struct WrittenSystem {
    const REN_st_EffectSortItem* m_pstItem;
    REN_st_EffectDrawInfo m_stInfo;
    u32 m_ulFirst;
    u32 m_ulCount;
};

// Which systems of the list a buffer pass writes: the scene's own, or the
// distortion systems the scene sets aside for the post-processing.
enum class BufferPass { Scene, Distortion };

// The systems of the frame's list written into the locked buffer; the
// scene pass counts the distortion systems it leaves out.
u32 WriteSystems(REN_st_RendererState* pstState, BufferPass ePass, u8* pucWrite, u32 ulRoom,
                 std::vector<WrittenSystem>* pvWritten)
{
    u32 ulItems = 0;
    const REN_st_EffectSortItem* pstItems = REN_fn_pstGetEffectSortItems(&ulItems);
    ulItems = std::min(ulItems, kMaxListSystems);
    u32 ulUsed = 0;
    u32 ulSetAside = 0;
    for (u32 i = 0; i < ulItems && s_stCalls.m_pfnDescribeDrawSystem && s_stCalls.m_pfnDrawSystem; ++i) {
        if (!pstItems[i].m_poSystem)
            continue;
        WrittenSystem st{&pstItems[i], {}, ulUsed, 0};
        const REN_st_EffectDrawInfo& I = st.m_stInfo;
        s_stCalls.m_pfnDescribeDrawSystem(pstItems[i].m_poSystem, &st.m_stInfo);
        if (!InViewport(pstState, I) || I.m_bMeshSystem || I.m_bHidden)
            continue;
        if (ePass == BufferPass::Scene && I.m_bDistortion) {
            ++ulSetAside;
            continue;
        }
        if (ePass == BufferPass::Distortion && !I.m_bDistortion)
            continue;
        // ulUsed never exceeds ulRoom, so the subtraction cannot wrap. With room for 1000 and 996
        // used, the 4 left are too few and the walk ends.
        if (ulRoom - ulUsed < kMinimumRoom)
            break;
        // The writer's count is cut to the room it was given. That keeps the rule above true and
        // the draw inside the buffer even if the hook reports more.
        st.m_ulCount = std::min(s_stCalls.m_pfnDrawSystem(pstItems[i].m_poSystem, pucWrite + ulUsed * kParticleStride,
                                                          ulRoom - ulUsed),
                                ulRoom - ulUsed);
        // A system that wrote nothing is not recorded, which spares a material set-up and an empty
        // draw.
        if (st.m_ulCount) {
            ulUsed += st.m_ulCount;
            pvWritten->push_back(st);
        }
    }
    // Only the scene pass may store the count. The distortion pass walks the same list and would
    // overwrite it with zero.
    if (ePass == BufferPass::Scene)
        pstState->m_ulSpecialFlag = ulSetAside;
    return ulUsed;
}

// The states of a buffer draw: the dynamic buffer as stream 0 with the quad
// indices, no depth writes, no culling, blending; the transposed projection
// and view.
constexpr u32 kBufferSaved[] = {D3DRS_CULLMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE};

// Must be paired with EndBufferDraw, which pops the three states pushed here. The buffer has to be
// unlocked by then, as draws follow.
void BeginBufferDraw(REN_st_RendererState* pstState, GDRV_st_Buffer* pstBuffer)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    for (u32 ulSaved : kBufferSaved)
        poDriver->vPushRenderState(ulSaved);
    GDRV_fn_vSetVertexDeclaration(kParticleDeclaration);
    poDriver->vSetStreamSource(0, pstBuffer, 0, kParticleStride);
    poDriver->vSetIndices(pstState->m_pstDynamicIndexBuffer);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_NONE);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
    UploadMatrixT(REN_C_ulRegisterProjection, pstState->m_mProjection);
    UploadMatrixT(REN_C_ulRegisterWorldView, pstState->m_mView);
}

// The material a pass lends the systems that draw with a default one: the
// pass holds it (one reference) until it lets it go after its draws.
MAT_st_Material* NewPassMaterial()
{
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(1);
    if (pst)
        pst->m_uwRefCount = 1;
    return pst;
}

// The written systems, one indexed draw each when their material sets up.
void DrawWrittenSystems(REN_st_RendererState* pstState, BufferPass ePass, const std::vector<WrittenSystem>& vWritten,
                        u32 ulTotal, MAT_st_Material* pstPassMaterial)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // The fog hook is asked once for the whole pass. A system is fogged only if this holds and its
    // own list flag asks for it; the distortion pass has no fog.
    const bool bFogApplies = ePass == BufferPass::Scene && s_stCalls.m_pfnApplyFog && s_stCalls.m_pfnApplyFog() != 0;
    for (const WrittenSystem& st : vWritten) {
        const REN_st_EffectDrawInfo& I = st.m_stInfo;
        const u32 ulList = st.m_pstItem->m_ulFlags;
        REN_st_DrawContext stKey{};
        if (ePass == BufferPass::Scene) {
            const bool bFog = (ulList & kListFog) && bFogApplies;
            if (bFog)
                stKey.m_aulSeed[0] |= kKeyExpFog;
            REN_fn_vSetDeviceState(D3DRS_FOGENABLE, bFog ? TRUE : FALSE);
        }
        MAT_st_Material* pstMaterial = I.m_pstMaterial;
        // One pass material serves all these systems in turn. It is offered to the hook again for
        // each, so a system must be drawn before the next is selected. A refusal leaves the system
        // out.
        if (I.m_bDefaultMaterial)
            pstMaterial = s_stCalls.m_pfnSelectDefaultMaterial &&
                                  s_stCalls.m_pfnSelectDefaultMaterial(pstPassMaterial, I.m_pGenerator,
                                                                       ePass == BufferPass::Scene)
                              ? pstPassMaterial
                              : nullptr;
        if (!pstMaterial)
            continue;
        const bool bReady = SetupLayer()(0, pstMaterial, nullptr, &stKey, nullptr, pstState->m_fDrawTime, nullptr);
        // The loop count and the light go up after the material's set-up, so the draw sees these
        // values even if the set-up wrote the same registers.
        SetLoopRegister();
        UploadParticleLight(pstState, ulList, I);
        if (!bReady)
            continue;
        static constexpr u32 kOwnBlend[3][2] = {
            {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_ONE, D3DBLEND_ONE}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE}};
        // A blend of the system's own goes before the material's. It needs flag bit 0 and an index
        // from 0 to 2; any other index falls through to the branches below.
        if ((I.m_ucBlendFlags & 0x1) && I.m_ucBlend < 3) {
            poDriver->vSetBlendFunc(kOwnBlend[I.m_ucBlend][0], kOwnBlend[I.m_ucBlend][1]);
            for (u32 v = 0; v < 3 && ePass == BufferPass::Scene; ++v)
                if (I.m_ucBlendFlags & (0x20u << v))
                    GDRV_fn_vSetVertexShaderConstants(MAT_C_ulGraphVSMaterialColours + v, I.m_aafParameters[v], 1);
        } else if (ePass == BufferPass::Distortion) {
            // Distortion systems choose by their generator's flags.
            if (I.m_ulGeneratorFlags & 0x10)
                poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            else if (I.m_ulGeneratorFlags & 0x20)
                poDriver->vSetBlendFunc(D3DBLEND_ONE, D3DBLEND_SRCALPHA);
            else if (pstMaterial->m_ulFlags & MAT_C_ulInvDestColour)
                poDriver->vSetBlendFunc(REN_C_ulBlendInvDestColor, D3DBLEND_ONE);
            else
                poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        } else {
            SetMaterialBlendFactors(pstMaterial, false);
        }
        // Four vertices make a quad of six indices and two triangles: first vertex 8 and count 8
        // give start index 12 and 4 triangles. Starts and counts must be multiples of four, or the
        // draw would begin inside another quad. The vertex range is that of the whole buffer,
        // because the indices count from its start.
        Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, ulTotal, st.m_ulFirst / 4 * 6, st.m_ulCount / 2);
        CountVertices(s_ulBufferVertices, st.m_ulCount);
        EndAlphaTest(pstState, pstMaterial);
    }
}

// Closes what BeginBufferDraw opened. The blend function and the separate alpha state were not
// pushed, so they are set by hand to plain alpha mixing and off. The dynamic buffer moves on only
// after the draws that read it.
void EndBufferDraw(REN_st_RendererState* pstState)
{
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
    GDRV_g_poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    REN_fn_vSetDeviceState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, FALSE);
    REN_fn_vAdvanceDynamicBuffer(pstState);
    // The 3 is the length of kBufferSaved; a state added there needs this count raised, or the
    // pushes and pops no longer match.
    for (u32 i = 3; i-- > 0;)
        GDRV_g_poDriver->vPopRenderState(kBufferSaved[i]);
}

}  // namespace

// Fills the buffer under a single lock, first with the sorted systems and then with the pool's
// batches, and draws in that same order after unlocking. Sharing one buffer keeps the stream and
// index set-up to one for the whole pass.
void REN_fn_vDrawParticleSystems(REN_st_RendererState* pstState)
{
    if (!pstState || !Device() || !pstState->m_pstViewport || !(pstState->m_ulPassFlags & kPassEffects))
        return;
    REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
    REN_fn_vSetViewTransforms(&pstState->m_mView, pstState);
    PixelConstant(3, 0.0f, 0.0f, 0.0f, 0.0f);

    void* pVertices = nullptr;
    GDRV_st_Buffer* pstBuffer = REN_fn_pstLockDynamicBuffer(pstState, &pVertices);
    // Nothing has been pushed or created at this point, so a failed lock can simply return.
    if (!pstBuffer)
        return;
    const u32 ulRoom = pstState->m_ulDynamicVertexCount;
    auto* pucWrite = static_cast<u8*>(pVertices);
    std::vector<WrittenSystem> vWritten;
    const u32 ulPoolFirst = WriteSystems(pstState, BufferPass::Scene, pucWrite, ulRoom, &vWritten);
    REN_st_EffectBatch astBatches[REN_C_ulEffectBatches];
    // The pool gets what the systems left, and its batch positions count from ulPoolFirst rather
    // than from the start of the buffer. With too little room it is not asked at all.
    const u32 ulBatches = ulRoom - ulPoolFirst >= kMinimumRoom
                              ? REN_fn_ulWriteEffectPoolBatches(ulRoom - ulPoolFirst,
                                                                pucWrite + ulPoolFirst * kParticleStride, astBatches)
                              : 0;
    // The end of the furthest vertex in use, for the vertex range of the draws. With 40 system
    // vertices and a batch ending at 24 it is 64; it is held to the room of the buffer.
    u32 ulTotal = ulPoolFirst;
    for (u32 b = 0; b < ulBatches; ++b)
        ulTotal = std::max(ulTotal, std::min(ulPoolFirst + astBatches[b].m_ulEnd, ulRoom));
    // Direct3D must not draw from a buffer that is still locked, so the writing ends here before
    // the first draw.
    static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();

    MAT_st_Material* pstPassMaterial = NewPassMaterial();
    BeginBufferDraw(pstState, pstBuffer);
    DrawWrittenSystems(pstState, BufferPass::Scene, vWritten, ulTotal, pstPassMaterial);

    for (u32 b = 0; b < ulBatches; ++b) {
        const REN_st_EffectBatch& stBatch = astBatches[b];
        if (stBatch.m_ulEnd <= stBatch.m_ulStart || !stBatch.m_pstMaterial)
            continue;
        const REN_st_DrawContext stKey{};
        const bool bReady =
            SetupLayer()(0, stBatch.m_pstMaterial, nullptr, &stKey, nullptr, pstState->m_fDrawTime, nullptr);
        VertexConstant(10, 0.0f, 0.0f, 0.0f, 1.0f);
        VertexConstant(11, 0.0f, 0.0f, 0.0f, 0.0f);
        VertexConstant(12, 0.0f, 0.0f, 0.0f, 0.0f);
        SetLoopRegister();
        if (!bReady)
            continue;
        SetMaterialBlendFactors(stBatch.m_pstMaterial, false);
        REN_fn_vSetDeviceState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        // The batch start is moved by the systems' share. With ulPoolFirst 40, start 8 and end 24,
        // the draw begins at index 48 / 4 * 6 = 72 and holds 8 triangles.
        Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, ulTotal, (ulPoolFirst + stBatch.m_ulStart) / 4 * 6,
                                       (stBatch.m_ulEnd - stBatch.m_ulStart) / 2);
        CountVertices(s_ulBufferVertices, stBatch.m_ulEnd - stBatch.m_ulStart);
        EndAlphaTest(pstState, stBatch.m_pstMaterial);
    }

    EndBufferDraw(pstState);
    // The batches are given back only now, since their materials were in use until the last draw.
    // The same goes for the pass material.
    REN_fn_vReleaseEffectBatches(astBatches, ulBatches);
    MAT_fn_lReleaseMaterial(pstPassMaterial);
}

// Draws the distortion systems that the scene pass left out, into a viewport of the caller's. It
// goes by the list of the last sort and works on the global renderer state.
void REN_fn_vDrawDistortionParticles(REN_st_Viewport* pViewport)
{
    REN_st_RendererState* pstState = REN_g_pstRendererState;
    if (!pstState || !Device() || !pViewport || !pstState->m_pstViewport || !(pstState->m_ulPassFlags & kPassEffects))
        return;
    REN_st_Viewport* pstPrevious = pstState->m_pstViewport;
    REN_fn_vApplyViewport(pViewport, pstState->m_pstCamera);
    REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
    PixelConstant(3, 0.0f, 0.0f, 0.0f, 0.0f);
    void* pVertices = nullptr;
    if (GDRV_st_Buffer* pstBuffer = REN_fn_pstLockDynamicBuffer(pstState, &pVertices)) {
        std::vector<WrittenSystem> vWritten;
        const u32 ulUsed = WriteSystems(pstState, BufferPass::Distortion, static_cast<u8*>(pVertices),
                                        pstState->m_ulDynamicVertexCount, &vWritten);
        static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
        MAT_st_Material* pstPassMaterial = NewPassMaterial();
        BeginBufferDraw(pstState, pstBuffer);
        // No pool batches follow the systems here, so the used count is already the full vertex
        // range.
        DrawWrittenSystems(pstState, BufferPass::Distortion, vWritten, ulUsed, pstPassMaterial);
        EndBufferDraw(pstState);
        MAT_fn_lReleaseMaterial(pstPassMaterial);
    }
    // Stands outside the lock's branch, so the earlier viewport comes back even when no buffer
    // could be locked.
    REN_fn_vApplyViewport(pstPrevious, pstState->m_pstCamera);
}

// Draws the systems that have a mesh, one draw per live particle and sub-mesh. Pass 0 takes the
// blended materials and any other pass the solid and alpha tested ones, so both must be called to
// see every system.
void REN_fn_vDrawMeshParticles(REN_st_RendererState* pstState, u32 ulPass)
{
    if (!pstState || !Device() || !pstState->m_pstViewport || !(pstState->m_ulPassFlags & kPassEffects) ||
        !s_stCalls.m_pfnDescribeDrawSystem)
        return;
    u32 ulItems = 0;
    const REN_st_EffectSortItem* pstItems = REN_fn_pstGetEffectSortItems(&ulItems);
    ulItems = std::min(ulItems, kMaxListSystems);
    // Left before the states are pushed below, so there is nothing to pop on this path.
    if (!ulItems)
        return;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    static constexpr u32 kSaved[] = {D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE};
    for (u32 ulSaved : kSaved)
        poDriver->vPushRenderState(ulSaved);
    GAO_st_Visual* pstScratch = pstState->m_pstScratchVisual;
    if (pstScratch) {
        GAO_fn_vSetVisualFlags(pstScratch, pstScratch->m_ulFlags | GAO_C_ulVisualFog | kScratchLit);
        pstScratch->m_pstBox = &pstState->m_stScratchBox;
    }
    const bool bFogApplies = s_stCalls.m_pfnApplyFog && s_stCalls.m_pfnApplyFog() != 0;
    REN_fn_vSetViewTransforms(&pstState->m_mView, pstState);
    const s32 lColourRegister = MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_ParticleColour);

    for (u32 i = 0; i < ulItems; ++i) {
        void* pSystem = pstItems[i].m_poSystem;
        if (!pSystem)
            continue;
        REN_st_EffectDrawInfo I{};
        s_stCalls.m_pfnDescribeDrawSystem(pSystem, &I);
        MAT_st_Material* pstMaterial = I.m_pstMaterial;
        GDRV_st_Mesh* pstMesh = I.m_pstMesh;
        if (!pstMesh || !pstMaterial || !InViewport(pstState, I) || IsBlended(pstMaterial) != (ulPass == 0))
            continue;
        const u32 ulList = pstItems[i].m_ulFlags;
        REN_st_DrawContext stKey{};
        const bool bFog = (ulList & kListFog) && bFogApplies;
        if (bFog)
            stKey.m_aulSeed[0] |= kKeyExpFog;
        REN_fn_vSetDeviceState(D3DRS_FOGENABLE, bFog ? TRUE : FALSE);
        if (pstScratch) {
            // The list's light flag opens or closes the second light mask as a whole. It has to be
            // set before the lights are selected, since the selection is made for this visual.
            GAO_fn_vSetVisualLightMask(pstScratch, 0xFFFF, (ulList & kListLights) ? 0xFFFF : 0);
            REN_fn_vSelectDrawLights(&stKey, pstState, pstScratch);
        }
        poDriver->vSetIndices(pstMesh->m_pstIndexBuffer);
        poDriver->vSetStreamSource(0, pstMesh->m_pstVertexBuffer, 0, pstMesh->m_ucStride);
        // The key must be complete before the layer set-up gets it: a compressed mesh needs to be
        // marked as such for its vertices to be read rightly.
        if (pstMesh->m_ulFlags & GDRV_C_ulMeshCompressed)
            stKey.m_aulSeed[2] |= 0x200;
        // Only graph materials are drawn here. There is no fall back to the standard path as in
        // REN_fn_bSetupEffectMaterial.
        if (!MAT_fn_pstGetGraphMaterial(pstMaterial))
            continue;
        const bool bReady =
            SetupLayer()(0, pstMaterial, pstScratch, &stKey, nullptr, pstState->m_fDrawTime, nullptr);
        SetLoopRegister();
        UploadParticleLight(pstState, ulList, I);
        if (!bReady)
            continue;
        if (!(pstMaterial->m_ucFlags & MAT_C_ucBlended)) {
            REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
            REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, FALSE);
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
        } else if (pstMaterial->m_ucFlags & MAT_C_ucAlternativeDepth) {
            // A pixel passes when its alpha is above the layer's reference. A layer that names
            // none gives 0, and then any alpha but zero passes.
            poDriver->vSetAlphaFunc(D3DCMP_GREATER, LayerAlphaRef(pstMaterial));
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, TRUE);
        } else {
            REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, FALSE);
            REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, TRUE);
            REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
            SetMaterialBlendFactors(pstMaterial, false);
        }
        GDRV_fn_vSetVertexDeclaration(pstMesh->m_ucVertexFormat);
        REN_fn_vSetViewTransforms(&pstState->m_mView, pstState);
        // Material, buffers and declaration hold for the whole system; per particle only the
        // colour and the matrix change. The tests for the mask and the hook sit in the condition,
        // so without either no particle is drawn.
        for (u32 ulParticle = 0; ulParticle < I.m_ulParticleCount && I.m_pulLiveMask && s_stCalls.m_pfnGetParticleTransform;
             ++ulParticle) {
            // One bit per particle, 32 to a word: particle 37 is bit 5 of word 1. The mask must
            // have a word for each begun 32 particles.
            if (!(I.m_pulLiveMask[ulParticle / 32] & (1u << (ulParticle % 32))))
                continue;
            MTH_st_Matrix m;
            f32 afColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            if (!s_stCalls.m_pfnGetParticleTransform(pSystem, ulParticle, &m, afColour))
                continue;
            if (lColourRegister >= 0)
                GDRV_fn_vSetPixelShaderConstants(static_cast<u32>(lColourRegister), afColour, 1);
            REN_fn_vSetMatrixTransform(pstState, &m);
            // All sub-meshes use the system's one material here, unlike in DrawEffectMesh, where
            // each brings its own.
            for (u32 s = 0; s < pstMesh->m_ucSubMeshCount && pstMesh->m_astSubMeshes; ++s)
                GDRV_fn_vDrawSubMesh(&pstMesh->m_astSubMeshes[s], 0);
        }
    }

    if (pstScratch) {
        // The visual is shared with other draws, which must not find the light flags that were
        // lent to it for this pass.
        GAO_fn_vSetVisualFlags(pstScratch, pstScratch->m_ulFlags & ~kScratchLit);
        // Back to its neutral box, the wide one (never none).
        pstState->m_stScratchBox = {{-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f}};
        pstScratch->m_pstBox = &pstState->m_stScratchBox;
    }
    for (u32 i = 3; i-- > 0;)
        poDriver->vPopRenderState(kSaved[i]);
}

// The two counters are loaded one after the other, so while the render thread draws they need not
// belong to the same moment.
REN_st_EffectVertexCounts REN_fn_stGetEffectVertexCounts()
{
    return {s_ulBufferVertices.load(std::memory_order_relaxed), s_ulEffectListVertices.load(std::memory_order_relaxed)};
}
