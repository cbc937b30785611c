// The scene pass of a viewport: the begin of its render context (states,
// lights, target, clears, the render lists, the scene depth and the depth
// pre-pass with its occlusion queries), the opaque stage, the later passes,
// the god-ray mask and the end of the pass; and the view and object
// transforms every draw path derives its matrices and constants from.
//
// Every render state the pass changes on its own account is saved on the
// driver's stacks and put back, so that a nested draw sees the device as the
// caller left it. The exceptions are the states the pass sets as the scene's
// defaults at its begin (depth test and write, alpha blending, depth
// function), which the next pass sets again.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_sort.h"
#include "engine/foundation/eng_thread.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

#include <initializer_list>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Draws one viewport out of the shared renderer state: the begin culls the visible visuals into
// render lists, sorts them and lays down depth, and the opaque stage, later passes and mask then
// walk those same lists. The lists are built once per begin, so anything that reads them has to
// run after that sort. Much of the drawing goes out through the REN_g_stScenePassCalls table, with
// the state bits in m_ulFlags telling the stages what came before. The object transforms multiply
// by the view matrices REN_fn_vSetViewTransforms left behind, so a change of camera, camera kind
// or rectangle needs that call first.
f32 REN_g_afPerView[4] = {0.0f, 0.0f, 0.0f, 0.0f};
LGT_st_Light* REN_g_pstGodRayLight = nullptr;
REN_st_PassCounters REN_g_stPassCounters = {};
REN_st_PassCounters REN_g_stLastPassCounters = {};

namespace {

// These bits share m_ulFlags with the REN_C_ulState constants, so a new one must collide with
// neither set. kRunning spans the begin to REN_fn_vEndSceneBindings, and kSorted lasts until the
// next begin clears it.
constexpr u32 kRunning = 0x1;
constexpr u32 kSorted = 0x2;
constexpr u32 kLowPixelShaders = 0x4;
constexpr u32 kShadowLights = 0x10;
constexpr u32 kNoPrepassAlways = 0x200;
constexpr u32 kNoPrepass = 0x400;
constexpr u32 kNoSceneDepth = 0x800;

// Compared with a weight divided by 65025: at full opacity 760 gives 0.01169 and is skipped, while
// 761 gives 0.01170 and is drawn.
constexpr f32 kLayerWeightMin = 0.0117f;
constexpr u32 kQueryGrowth = 50;
// Two bits tested with one mask, so either of them alone counts as releasing.
constexpr u8 kReleasing = 0x18;
constexpr f32 kBig = 3.4028235e38f;
constexpr u32 kGodRayGraph = 7;  // the eighth built-in graph material
constexpr u32 kSkyQuadDeclaration = 65;
constexpr f32 kSkyQuadMargin = 1280.0f;

// Without a device both Push and Pop do nothing, so a balanced pair stays balanced. A Push needs
// its Pop on each path out of the caller.
void Push(u32 ulState)
{
    if (GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver())
        poDriver->vPushRenderState(ulState);
}

void Pop(u32 ulState)
{
    if (GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver())
        poDriver->vPopRenderState(ulState);
}

// Fills four registers with the rows exactly as given. The transforms here are row-vector
// matrices, so callers pass the transposed copies (the members ending in T); passing an
// untransposed one would swap its rotation and translation parts.
void UploadMatrix(u32 ulRegister, const MTH_st_Matrix& m)
{
    if (REN_fn_poDeviceDriver())
        GDRV_fn_vSetVertexShaderConstants(ulRegister, &m.m[0][0], 4);
}

void UploadVector(u32 ulRegister, const f32* pf)
{
    if (REN_fn_poDeviceDriver())
        GDRV_fn_vSetVertexShaderConstants(ulRegister, pf, 1);
}

// The array stores untyped pointers, and T is the caller's word for what they are. The loops below
// call this anew for each index instead of keeping the pointer, so a list that is reallocated
// during a draw is still read from its current storage.
template <class T>
T** Items(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T*>(&a);
}

s32 Option(ENG_eOption e)
{
    return ENG_al_OptionValues[e];
}

const REN_st_ViewSettings* ViewSettings(const REN_st_Viewport* pViewport)
{
    return pViewport && pViewport->m_pstBlender ? &pViewport->m_pstBlender->m_stCurrent : nullptr;
}

// When this holds, the begin keeps both the depth pre-pass and the scene depth whatever the
// quality options say.
bool ViewOverride(const REN_st_Viewport* pViewport)
{
    const REN_st_ViewSettings* pst = ViewSettings(pViewport);
    return pst && (pst->m_ulFlags & 0x40);
}

bool SkinnedGeometry(const GAO_st_Visual* pVisual)
{
    return pVisual->m_pGeometry && pVisual->m_pGeometry->m_pstSkeleton;
}

bool Opaque(const GAO_st_Visual* pVisual)
{
    return pVisual->m_uwFadedAlpha >= REN_C_uwOpaque;
}

const MTH_st_Matrix* CameraPlacement(const REN_st_Camera* pCamera)
{
    return pCamera->m_pstTransform ? pCamera->m_pstTransform : &pCamera->m_stOwnTransform;
}

// Translation sits in row 3 of these matrices, so the camera's world position is read straight
// from there. It is current only after REN_fn_vSetViewTransforms.
MTH_st_Vector3 CameraPosition(const REN_st_RendererState* p)
{
    return {p->m_mCameraWorld.m[3][0], p->m_mCameraWorld.m[3][1], p->m_mCameraWorld.m[3][2]};
}

// The axes are reached by indexing from the address of x, which relies on x, y and z lying next to
// each other as three floats.
void GrowBox(GEO_st_Box* pBox, const GEO_st_Box& b)
{
    for (int i = 0; i < 3; ++i) {
        (&pBox->m_stMin.x)[i] = std::min((&pBox->m_stMin.x)[i], (&b.m_stMin.x)[i]);
        (&pBox->m_stMax.x)[i] = std::max((&pBox->m_stMax.x)[i], (&b.m_stMax.x)[i]);
    }
}

// Whether a visual's box keeps it in view; the box grows the visible box.
bool InView(REN_st_RendererState* p, GAO_st_Visual* pVisual, bool* pbGrew)
{
    *pbGrew = false;
    // A visual without a box is kept but cannot grow the visible box, hence pbGrew stays false.
    // The caller needs that difference to know whether the box was ever filled.
    if (!pVisual->m_pstBox)
        return true;
    const u16 uw = pVisual->m_uwDisplayFlags;
    bool bIn;
    constexpr u16 uwRetest = GAO_C_uwDisplayCulled | GAO_C_uwDisplayTreeTested;
    // The frustum is tested again here just for visuals that carry both bits. Culled alone is out,
    // tree-tested alone or neither bit is in, and both together mean the earlier verdict is
    // replaced by a test against this view's own frustum.
    if ((uw & uwRetest) != uwRetest) {
        bIn = !(uw & GAO_C_uwDisplayCulled);
    } else if (p->m_pstObjectView && p->m_pstFrustum) {
        bIn = REN_fn_bTestBoxCornersInClip(p->m_pstFrustum, pVisual);
    } else if (p->m_pstFrustum) {
        bIn = REN_fn_lTestNodeInFrustum(pVisual, p->m_pstFrustum->m_astPlane) != 0;
    } else {
        bIn = true;
    }
    if (bIn) {
        GEO_st_Box b;
        GAO_fn_vGetVisualBox(pVisual, &b);
        GrowBox(&p->m_stVisibleBox, b);
        *pbGrew = true;
    }
    return bIn;
}

u32 ElementKey(const void* pItem)
{
    return static_cast<const REN_st_EffectListEntry*>(pItem)->m_ulKey;
}

// The far distance squared minus the element's squared distance, its bits
// with the element's index in its record as the low five: ascending keys
// draw farthest first.
u32 DistanceKey(const REN_st_RendererState* p, const MTH_st_Vector3& v, u32 ulIndex)
{
    const MTH_st_Vector3 c = CameraPosition(p);
    const f32 dx = v.x - c.x, dy = v.y - c.y, dz = v.z - c.z;
    const f32 fFar = p->m_pstCamera ? p->m_pstCamera->m_fFar : 0.0f;
    // The clamp keeps the sign bit clear, so the float's bits order as an unsigned number. With a
    // far distance of 1000, an element 900 away gives 190000 and one 100 away gives 990000, so the
    // farther one sorts first. Anything beyond the far distance, or any element when there is no
    // camera, gives 0 and is ordered by its index bits alone.
    const f32 f = std::max(fFar * fFar - (dx * dx + dy * dy + dz * dz), 0.0f);
    return (std::bit_cast<u32>(f) & ~0x1Fu) | (ulIndex & 0x1F);
}

// The query the visual takes from the pool (grown by 50 when empty); -1
// when none can be had.
s32 TakeQuery(REN_st_RendererState* p)
{
    // Pops the last free handle. The number returned is an index into the pool's m_stHandles, not
    // a driver handle; Query makes the second step.
    REN_st_OcclusionPool* pstPool = p->m_pstOcclusionPool;
    if (!pstPool)
        return -1;
    if (pstPool->m_stFree.m_ulCount == 0)
        REN_fn_vAllocOcclusionQueries(kQueryGrowth, pstPool);
    // The growth can fail, so the count is looked at again before it is decremented; at 0 the
    // decrement would wrap.
    if (pstPool->m_stFree.m_ulCount == 0)
        return -1;
    return static_cast<s32>(ENG_fn_pArrayData<u32>(&pstPool->m_stFree)[--pstPool->m_stFree.m_ulCount]);
}

// Resolves a pool handle in two steps, first to the driver's handle and then to the query object,
// with a range check at each. The -1 of TakeQuery comes out as null, which callers take as drawing
// without a query.
IDirect3DQuery9* Query(const REN_st_RendererState* p, s32 lHandle)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    const REN_st_OcclusionPool* pstPool = p->m_pstOcclusionPool;
    if (!poDriver || !pstPool || lHandle < 0 || static_cast<u32>(lHandle) >= pstPool->m_stHandles.m_ulCount)
        return nullptr;
    const u32 ulDriverHandle = ENG_fn_pArrayData<u32>(&pstPool->m_stHandles)[lHandle];
    if (ulDriverHandle >= poDriver->m_stQueries.m_ulCount)
        return nullptr;
    return ENG_fn_pArrayData<IDirect3DQuery9*>(&poDriver->m_stQueries)[ulDriverHandle];
}

// m_Visuals and m_Handles are parallel: entry i of one belongs to entry i of the other, so both
// are pushed together and a missing query is still recorded as -1. A view slot number past the end
// shares the last slot.
void RecordInSlot(REN_st_RendererState* p, const void* pTarget, s32 lHandle)
{
    REN_st_ViewSlot& st = p->m_astViewSlot[std::min<u32>(p->m_ucViewSlot, REN_C_ulViewSlots - 1)];
    ENG_fn_bArrayPushPointer(&st.m_Visuals, const_cast<void*>(pTarget));
    ENG_fn_pArrayPush(&st.m_Handles, sizeof lHandle, &lHandle);
}

// Reads the target as a game object, so it must be given an occlusion object and not a visual.
// Null answers false.
bool TargetReleasing(const void* pTarget)
{
    return pTarget && (static_cast<const GAO_st_GameObject*>(pTarget)->m_ucActivityFlags & kReleasing);
}

}  // namespace

void REN_fn_vCountDraw(u32 ulPrimitives)
{
    ++REN_g_stPassCounters.m_ulDraws;
    REN_g_stPassCounters.m_ullPrimitives += ulPrimitives;
}

// Clears colour, depth to 1.0 and stencil to 0 on whatever target is bound at the moment, so the
// target has to be begun first.
void REN_fn_vClearTarget(u32 ulColour)
{
    if (GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver())
        poDriver->m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, ulColour, 1.0f, 0);
}

// ---- the pass ----

void REN_fn_vDrawScene(u32 ulPassFlags, u32 ulClearColour)
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    // A pass started while another is running returns at once. The flag is set in
    // REN_fn_vBeginRenderContext and cleared in REN_fn_vEndSceneBindings, so both must be reached
    // in pairs.
    if (!p || !poDriver || (p->m_ulFlags & kRunning))
        return;
    const bool bReady = poDriver->m_pDevice->TestCooperativeLevel() == D3D_OK;
    // Both query switches are copied here and written back at the end, so a change made during the
    // pass does not outlive it.
    const u8 abSwitches[2] = {REN_g_abOcclusionQueriesOff[0], REN_g_abOcclusionQueriesOff[1]};
    // The shadow bit is taken out before the flags are stored and handed on, so the begin, the
    // light search and the shadowed light passes agree that there are no shadows.
    if (Option(ENG_eOption_ShadowBlurQuality) == 0)
        ulPassFlags &= ~REN_C_ulPassShadows;
    p->m_ulPassFlags = ulPassFlags;
    REN_g_stPassCounters = {};
    const bool bShadows = (ulPassFlags & REN_C_ulPassShadows) != 0;

    REN_fn_vBeginRenderContext(p, ulClearColour, ulPassFlags);

    REN_g_pstGodRayLight = nullptr;
    if (bShadows) {
        // Raised for the opaque stage alone; it is cleared right after that call.
        if (p->m_FlaggedLights.m_ulCount)
            p->m_ulFlags |= kShadowLights;
        for (u32 i = 0; i < p->m_FlaggedLights.m_ulCount; ++i) {
            LGT_st_Light* pLight = Items<LGT_st_Light>(p->m_FlaggedLights)[i];
            // Compares with the whole mask, so a light that has just part of LGT_C_uwShadowSun
            // does not qualify. The first match is taken and the rest are ignored.
            if (pLight && (pLight->m_uwFlags & LGT_C_uwShadowSun) == LGT_C_uwShadowSun) {
                REN_g_pstGodRayLight = pLight;
                break;
            }
        }
    }
    REN_fn_vDrawOpaqueStage(p, nullptr);
    GDRV_fn_vSetTexture(static_cast<u32>(GDRV_g_alSamplerMap[15]), nullptr);
    p->m_ulFlags &= ~kShadowLights;

    const bool bReduced = p->m_pstViewport && (p->m_pstViewport->m_ulViewFlags & 0x1);
    if (bShadows && !bReduced) {
        // Blending is switched on again after the shadowed light passes, because the buckets and
        // effects drawn next follow in that state.
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 0);
        REN_g_stScenePassCalls.m_pfnDrawShadowedLightPasses(p);
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 1);
    }

    REN_g_stScenePassCalls.m_pfnDrawMainBuckets(p);
    REN_g_stScenePassCalls.m_pfnDrawMeshParticles(p, 0);
    REN_fn_vDrawLateEffects(p);
    if (!p->m_pstObjectView)
        REN_g_stScenePassCalls.m_pfnDrawRenderContext(p);

    // The god-ray source masked into the alpha channel of the source target.
    if (REN_g_fGodRayIntensity > 0.0001f && bReady && REN_g_bUseAltTarget && p->m_bViewCollected) {
        // 0x8 is the alpha bit of the colour write mask, so the scene's colours stay untouched
        // while the mask is drawn. 0xF at the end of the block brings back all four channels.
        REN_fn_vSetDeviceState(D3DRS_COLORWRITEENABLE, 0x8);
        REN_fn_vDrawStatePass(p);
        for (u32 ulState : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE})
            Push(ulState);
        REN_fn_vSetDeviceState(D3DRS_ZENABLE, 1);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 0);
        REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 0);
        const u32 ulKind = p->m_ulCameraKind;
        // Kind 1 would make REN_fn_vSetViewTransforms build an orthographic projection. The sky
        // visuals of the mask are drawn with the ordinary camera projection instead, so the kind
        // is set to 0 before the matrices are rebuilt.
        p->m_ulCameraKind = 0;
        REN_fn_vSetViewTransforms(nullptr, p);
        ENG_st_Array& stSky = p->m_aRenderLists[6];
        for (u32 i = 0; i < stSky.m_ulCount; ++i) {
            GAO_st_Visual* pVisual = Items<GAO_st_Visual>(stSky)[i];
            const u8 ucSaved = REN_g_bDrawingMask;
            REN_g_bDrawingMask = 1;
            REN_g_stScenePassCalls.m_pfnDrawRigidVisual(p, pVisual);
            REN_g_bDrawingMask = ucSaved;
        }
        p->m_ulCameraKind = ulKind;
        if (ulPassFlags & REN_C_ulPassEffects)
            REN_fn_vDrawDecals(p, 1);
        REN_fn_vSetDeviceState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        REN_fn_vSetDeviceState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        REN_fn_vSetDeviceState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
        // Popped in the reverse order of the pushes above. The colour mask is not on the stacks in
        // this block and is set by hand below.
        for (u32 ulState : {D3DRS_ALPHABLENDENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZENABLE})
            Pop(ulState);
        REN_fn_vSetDeviceState(D3DRS_COLORWRITEENABLE, 0xF);
    }

    REN_fn_vEndSceneBindings(p);
    REN_g_abOcclusionQueriesOff[0] = abSwitches[0];
    REN_g_abOcclusionQueriesOff[1] = abSwitches[1];
    // Keeps the finished totals apart from the running ones, which the next pass resets to zero at
    // its start.
    REN_g_stLastPassCounters = REN_g_stPassCounters;
    // The first passes go to the log with what they submitted.
    static u32 s_ulLogged = 0;
    if (s_ulLogged < 8) {
        ++s_ulLogged;
        Trov::LogF(Trov::LogInfo, "REN: scene pass %ux%u at (%u, %u), flags 0x%x: %u draws, %llu primitives\n",
                   p->m_uwRectWidth, p->m_uwRectHeight, p->m_uwRectX, p->m_uwRectY, ulPassFlags,
                   REN_g_stPassCounters.m_ulDraws, static_cast<unsigned long long>(REN_g_stPassCounters.m_ullPrimitives));
    }
}

void REN_fn_vBeginRenderContext(REN_st_RendererState* p, u32 ulClearColour, u32 ulPassFlags)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!p || !poDriver)
        return;
    // Dropping the sorted bit is what lets REN_fn_vSortRenderListsOnce sort the lists this begin
    // is about to refill.
    p->m_ulFlags = (p->m_ulFlags & ~kSorted) | kRunning;
    // First, so that every shader of the pass finds it.
    const f32 afSceneColour[4] = {p->m_afSceneColour[0], p->m_afSceneColour[1], p->m_afSceneColour[2], 0.0f};
    GDRV_fn_vSetPixelShaderConstants(REN_C_ulPixelRegisterSceneColour, afSceneColour, 1);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, 1);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 1);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 0);
    REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Zeroed for each pass, so the mask test in REN_fn_vDrawScene finds a positive value just when
    // this pass's lights or opaque stage set one.
    REN_g_fGodRayIntensity = 0.0f;
    REN_g_stHigherCalls.m_pfnPrepareFrameLights(&p->m_mView);

    if (ulPassFlags & REN_C_ulPassShadows) {
        REN_g_stScenePassCalls.m_pfnRenderShadows(p);
    } else {
        // REN_fn_vDrawOpaqueStage lights with the sun when both the bit and the light are present.
        // Without a shadow render they are cleared here, or it would go on using those of an
        // earlier pass.
        p->m_ulFlags &= ~REN_C_ulStateSunMapBound;
        p->m_pstShadowLight = nullptr;
    }
    // Comes before the viewport's target is begun because it binds and ends a target of its own.
    // It also has to precede the sort below, which culls against the frustum this call puts back.
    REN_fn_vDrawReflectionTarget(p);

    REN_st_Viewport* pViewport = p->m_pstViewport;
    if (pViewport && (ulPassFlags & REN_C_ulPassTarget)) {
        // The viewport names one target for the alternative path and one for the plain path; 255
        // means none, and drawing then stays on whatever is bound.
        const u8 ucTarget = REN_g_bUseAltTarget ? pViewport->m_ucSourceTarget : pViewport->m_ucRenderTarget;
        if (ucTarget != 255)
            GDRV_fn_bBeginPooledTarget(ucTarget);
        REN_fn_vApplyViewport(pViewport, p->m_pstCamera);
    }
    REN_fn_vSortVisibleVisuals(p);
    REN_fn_vSortRenderListsOnce(p);
    UploadMatrix(REN_C_ulRegisterProjection, p->m_mProjectionT);

    // The masked bits go to the device unchanged as its clear flags, so the mask's values have to
    // match the D3DCLEAR constants. The clear comes after the target and viewport are set, since
    // it affects what is bound then.
    const u32 ulClear = ulPassFlags & REN_C_ulPassClearMask;
    if (ulClear)
        poDriver->m_pDevice->Clear(0, nullptr, ulClear, ulClearColour, 1.0f, 0);

    p->m_ulFlags &= ~(kNoPrepass | kNoSceneDepth);
    const bool bOverride = ViewOverride(pViewport);
    const s32 lBlur = Option(ENG_eOption_ShadowBlurQuality);
    // The pre-pass runs with the view override or a blur quality of 2 and more. At quality 1
    // without the override the bit is set, and the opaque stage reads it to decide about depth
    // writes.
    if (!bOverride && lBlur < 2)
        p->m_ulFlags |= kNoPrepass;
    const WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    const bool bWorldNeedsDepth = pWorld && pWorld->m_ucNeedsDepth;
    // Scene depth is kept in two cases: the view override, or a world that asks for it while the
    // particle quality is above zero. Otherwise the bit stops the extra target from being filled.
    if (!(bOverride || (bWorldNeedsDepth && Option(ENG_eOption_ParticleEffectQuality))))
        p->m_ulFlags |= kNoSceneDepth;

    if (GDRV_g_lPixelShaderLevel >= 10 && (ulPassFlags & REN_C_ulPassDepth)) {
        if (p->m_bViewCollected && REN_g_bUseAltTarget && !(p->m_ulFlags & kNoSceneDepth) && p->m_pstTarget512) {
            // The override applies to the draws of the scene depth target and goes back to 0
            // before the pre-pass. The target starts as full white, so pixels no visual covers
            // keep the largest value.
            p->m_ulMaterialOverride = 1;
            GDRV_fn_pstBeginRenderTarget(GDRV_fn_pstGetRenderTargetPool(),
                                         reinterpret_cast<TEX_st_RenderTarget*>(p->m_pstTarget512));
            REN_fn_vClearTarget(0xFFFFFFFF);
            REN_fn_vDrawOpaqueDepth(p);
            GDRV_fn_vEndRenderTarget();
        }
        p->m_ulMaterialOverride = 0;
        if (!(p->m_ulFlags & kNoPrepass))
            REN_fn_vDrawDepthPrepass(p);
        // The same condition that set kNoPrepass above: no depth has been laid down, so the
        // scene's own draws must write it.
        if (lBlur < 2 && !bOverride)
            REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 1);
    } else {
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 1);
    }
    // Without the keep-depth flag the scene is drawn with neither depth test nor depth writes,
    // overriding what was set just above. This has to stay last of the depth states.
    if (!(ulPassFlags & REN_C_ulPassKeepDepth)) {
        REN_fn_vSetDeviceState(D3DRS_ZENABLE, 0);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 0);
    }

    REN_fn_vSortDeferredElements(p);
    REN_fn_vSortEffectHolders(p);
    REN_g_stHigherCalls.m_pfnApplyEnvironment(p->m_pstEnvironment);

    p->m_ulOcclusionCursor = 0;
    // The reciprocal of the far distance, for example 0.0005 for 2000, or 0 without a camera or
    // with a far distance of 0. Slot 1 of the same vector belongs to REN_fn_vDrawStatePass, so the
    // whole vector is uploaded each time.
    REN_g_afPerView[2] = p->m_pstCamera && p->m_pstCamera->m_fFar > 0.0f ? 1.0f / p->m_pstCamera->m_fFar : 0.0f;
    UploadVector(REN_C_ulRegisterPerView, REN_g_afPerView);
    p->m_ucLightCount = 0;
}

void REN_fn_vSortVisibleVisuals(REN_st_RendererState* p)
{
    if (!p)
        return;
    // The order of the tests below picks the list: 0 opaque rigid, 1 opaque skinned, 2 faded
    // rigid, 3 faded skinned, 4 visuals that do not fade, 6 sky. A visual lands in at most one of
    // them, and list 5 receives nothing here.
    for (ENG_st_Array& a : p->m_aRenderLists)
        a.m_ulCount = 0;
    // Starts inside out, with the minimum above the maximum, so the first box that grows it
    // replaces all six bounds.
    p->m_stVisibleBox = {{kBig, kBig, kBig}, {-kBig, -kBig, -kBig}};
    bool bAnyInView = false;
    for (u32 i = 0; i < p->m_VisibleVisuals.m_ulCount; ++i) {
        GAO_st_Visual* pVisual = Items<GAO_st_Visual>(p->m_VisibleVisuals)[i];
        if (!pVisual)
            continue;
        if (pVisual->m_ucSceneByte & GAO_C_ucSceneFlagged) {
            ENG_fn_bArrayPushPointer(&p->m_FlaggedVisuals, pVisual);
            continue;
        }
        pVisual->m_uwDrawFlags &= static_cast<u16>(~GAO_C_uwDrawDepthFilled);
        // These visuals and the sky are listed before the view test: they are kept whatever the
        // culling says and do not grow the visible box. REN_fn_vSetObjectTransform places both by
        // rules of their own.
        if (pVisual->m_ulFlags & GAO_C_ulVisualNeverFades) {
            ENG_fn_bArrayPushPointer(&p->m_aRenderLists[4], pVisual);
            continue;
        }
        if (pVisual->m_ulFlags & GAO_C_ulVisualSky) {
            ENG_fn_bArrayPushPointer(&p->m_aRenderLists[6], pVisual);
            continue;
        }
        bool bGrew = false;
        if (!InView(p, pVisual, &bGrew))
            continue;
        bAnyInView = bAnyInView || bGrew;
        if (SkinnedGeometry(pVisual)) {
            // A visual with a skeleton is still drawn as a rigid one when flagged so, or when it
            // has the palette limit flag and a size byte below 8. It then falls through to the
            // rigid lists, marked to draw without its palette.
            const bool bRigid = (pVisual->m_ulFlags & GAO_C_ulVisualRigid) ||
                                ((pVisual->m_ulFlags & GAO_C_ulVisualPaletteLimit) && pVisual->m_ucSizeByte < 8);
            if (!bRigid) {
                ENG_fn_bArrayPushPointer(&p->m_aRenderLists[Opaque(pVisual) ? 1 : 3], pVisual);
                continue;
            }
            pVisual->m_uwDrawFlags |= GAO_C_uwDrawNoPalette;
        }
        if (Opaque(pVisual)) {
            ENG_fn_bArrayPushPointer(&p->m_aRenderLists[0], pVisual);
            // Added as unique because this list is not emptied here, so a repeat of the same
            // visual would otherwise be stored twice.
            if ((pVisual->m_ulFlags & GAO_C_ulVisualReflective) || (pVisual->m_ulFlags & GAO_C_ulVisual200))
                ENG_fn_bArrayAddUniquePointer(&p->m_ReflectiveVisuals, pVisual);
        } else {
            ENG_fn_bArrayPushPointer(&p->m_aRenderLists[2], pVisual);
        }
    }
    // With nothing grown the box would still be inside out, so a unit cube about the origin stands
    // in for it.
    if (!bAnyInView)
        p->m_stVisibleBox = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
}

void REN_fn_vSortRenderListsOnce(REN_st_RendererState* p)
{
    if (!p || (p->m_ulFlags & kSorted))
        return;
    // Opaque lists go in ascending order of the draw key. The faded lists read the same word as a
    // float and put the largest first. Lists 4 and 6 are not sorted and keep the order of the
    // visible visuals.
    REN_fn_vRadixSortDrawKeys(&p->m_aRenderLists[0]);
    REN_fn_vRadixSortDrawKeys(&p->m_aRenderLists[1]);
    REN_fn_vRadixSortDescending(&p->m_aRenderLists[2]);
    REN_fn_vRadixSortDescending(&p->m_aRenderLists[3]);
    p->m_ulFlags |= kSorted;
}

void REN_fn_vSortDeferredElements(REN_st_RendererState* p)
{
    if (!p)
        return;
    for (ENG_st_Array& a : p->m_aElementLists)
        a.m_ulCount = 0;
    for (u32 r = 0; r < p->m_DeferredSubRecords.m_ulCount; ++r) {
        REN_st_DisplaySubRecord* pstRecord = Items<REN_st_DisplaySubRecord>(p->m_DeferredSubRecords)[r];
        if (!pstRecord || !pstRecord->m_pstElements)
            continue;
        // One for records with flag 0x8, which moves a system element to the neighbouring list. A
        // blended mesh in such a record goes to 2 + 1 = 3, and an unblended one to 0 + 1 = 1.
        // Trails do not take this step.
        const u32 b = (pstRecord->m_ulFlags & 0x8) ? 1 : 0;
        for (u32 e = 0; e < pstRecord->m_ucCount; ++e) {
            REN_st_EffectElement* pstElement = &pstRecord->m_pstElements[e];
            // Cleared for each element, because a describe call may write nothing. The renderer's
            // own default does just that, so m_bPresent stays zero and the element is passed over.
            REN_st_ElementInfo stInfo = {};
            REN_g_stScenePassCalls.m_pfnDescribeElement(pstElement, &stInfo);
            u32 ulList;
            if (pstElement->m_ulKind == REN_C_ulEffectKindSystem) {
                if (!stInfo.m_bPresent)
                    continue;
                if (stInfo.m_ucDrawingKind == 2) {
                    if (!stInfo.m_bMeshRecord)
                        continue;
                    ulList = (stInfo.m_ulTemplateFlags & 0x2000000) ? 4 : stInfo.m_bMeshBlended ? 2 : 0;
                } else {
                    ulList = stInfo.m_ucBlendMode != 4 ? 2 : 0;
                }
                ulList += b;
                // A velocity-list system moved on by its record would land past
                // the five lists: no pass draws it, so it is dropped.
                if (ulList >= 5)
                    continue;
            } else if (pstElement->m_ulKind == REN_C_ulEffectKindTrail) {
                if (!stInfo.m_bPresent || (stInfo.m_ucTrailFlags & 0x4))
                    continue;
                ulList = (stInfo.m_ucTrailFlags & 0x20) ? 4 : stInfo.m_bTrailBlended ? 2 : 0;
            } else {
                continue;
            }
            u32 ulKey = 0;
            // The two blended lists are the ones sorted below, so the others keep key 0 and stay
            // in the order of their records.
            if (ulList == 2 || ulList == 3)
                ulKey = DistanceKey(p, stInfo.m_stPosition, e);
            const REN_st_EffectListEntry stEntry = {pstElement, pstRecord, ulKey};
            ENG_fn_pArrayPush(&p->m_aElementLists[ulList], sizeof stEntry, &stEntry);
        }
    }
    for (u32 ulList : {2u, 3u}) {
        ENG_st_Array& a = p->m_aElementLists[ulList];
        // Chooses the sorting routine by length: up to 59 entries take the small sort, 60 and more
        // the radix sort. Both order by the same key.
        if (a.m_ulCount <= 59)
            ENG_fn_vSortByKeySmall(a.m_pData, sizeof(REN_st_EffectListEntry), a.m_ulCount, &ElementKey);
        else
            ENG_fn_vRadixSort(a.m_pData, sizeof(REN_st_EffectListEntry), a.m_ulCount, &ElementKey);
    }
}

void REN_fn_vDrawOpaqueStage(REN_st_RendererState* p, LGT_st_Light* pLight)
{
    if (!p)
        return;
    // With a light this is one extra lighting pass over the same lists; with null it is the main
    // pass. The light goes in slot 0 and sets the light-pass bit, which is taken off again at the
    // end.
    if (pLight) {
        p->m_apstChosenLights[0] = pLight;
        p->m_ucLightCount = 1;
        p->m_ulFlags |= REN_C_ulStateLightPass;
        p->m_pstShadowLight = (pLight->m_uwFlags & LGT_C_uwBackLists) ? pLight : nullptr;
    } else {
        p->m_apstChosenLights[0] = nullptr;
        p->m_ulFlags &= ~REN_C_ulStateLightPass;
        // In the main pass slot 0 stays null and the sun goes in slot 1 with a count of 1. Both
        // the light and a bound sun map are needed; otherwise the light is dropped, which also
        // rules out the god-ray block below.
        if (p->m_pstShadowLight && (p->m_ulFlags & REN_C_ulStateSunMapBound)) {
            p->m_apstChosenLights[1] = p->m_pstShadowLight;
            p->m_ucLightCount = 1;
        } else {
            p->m_ucLightCount = 0;
            p->m_pstShadowLight = nullptr;
        }
    }

    // The god-ray source: a point at the view settings' sun distance behind
    // the light along its axis, on screen.
    LGT_st_Light* pShadow = p->m_pstShadowLight;
    const REN_st_ViewSettings* pstSettings = ViewSettings(p->m_pstViewport);
    if (pShadow && (pShadow->m_uwFlags & LGT_C_uwSun) && pShadow->m_pPlacement && pstSettings) {
        const u32 ulKind = p->m_ulCameraKind;
        // The point has to be projected with the ordinary camera, so an orthographic view is
        // switched over for the calculation. Both the kind and the matrices are put back
        // afterwards, as the draws below depend on them.
        if (ulKind == 1) {
            p->m_ulCameraKind = 0;
            REN_fn_vSetViewTransforms(nullptr, p);
        }
        const auto* m = static_cast<const MTH_st_Matrix*>(pShadow->m_pPlacement);
        const f32 d = pstSettings->m_fSunDistance;
        // Goes against row 1, the light's axis. A light at height 100 that points straight down,
        // with a sun distance of 50, gives a point at height 150.
        const f32 afPoint[4] = {m->m[3][0] - m->m[1][0] * d, m->m[3][1] - m->m[1][1] * d,
                                m->m[3][2] - m->m[1][2] * d, 1.0f};
        f32 afClip[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                afClip[c] += afPoint[r] * p->m_mViewProjection.m[r][c];
        // A point in the camera's own plane has no screen position; the last one is then left as
        // it was.
        if (afClip[3] != 0.0f)
            for (int c = 0; c < 3; ++c)
                REN_g_afGodRayPosition[c] = afClip[c] / afClip[3];
        // The direction to the point in view space: y forward.
        f32 afView[3] = {};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                afView[c] += (afPoint[r] - p->m_mCameraWorld.m[3][r]) * p->m_mView.m[r][c];
        const f32 fLength = std::sqrt(afView[0] * afView[0] + afView[1] * afView[1] + afView[2] * afView[2]);
        const f32 y = fLength > 0.0f ? afView[1] / fLength : -1.0f;
        const f32 fFull = pstSettings->m_fGodRayStrength;
        // y is the cosine between the view direction and the direction to the sun. Behind the
        // camera the strength is 0, from 0.3 on it is full, and between them it rises evenly: y =
        // 0.15 gives 0.15 * 3.3333 = half of the full strength, so there is no jump at either end.
        REN_g_fGodRayIntensity = y < 0.0f ? 0.0f : y < 0.3f ? fFull * y * 3.3333333f : fFull;
        if (ulKind == 1) {
            p->m_ulCameraKind = ulKind;
            REN_fn_vSetViewTransforms(nullptr, p);
        }
    }

    // Emptied before the rigid draw, so entries of an earlier call of this stage are not carried
    // into this one.
    p->m_aShadowPassLists[0].m_ulCount = 0;
    REN_g_stScenePassCalls.m_pfnDrawRigidList(p, &p->m_aRenderLists[0]);
    // The pre-pass walks list 0 alone, so the skinned visuals have no depth yet and must write it
    // while they draw. The push and pop keep that from leaking into the draws after them.
    const bool bDepthWrites = !(p->m_ulFlags & (kNoPrepass | kLowPixelShaders | REN_C_ulStateLightPass)) &&
                              (p->m_ulPassFlags & REN_C_ulPassDepth);
    if (bDepthWrites) {
        Push(D3DRS_ZWRITEENABLE);
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 1);
    }
    REN_g_stScenePassCalls.m_pfnDrawSkinnedList(p, &p->m_aRenderLists[1]);
    if (bDepthWrites)
        Pop(D3DRS_ZWRITEENABLE);
    // The particles and context effects belong to the main pass; repeating them for each light
    // would draw them several times.
    if (!pLight) {
        REN_g_stScenePassCalls.m_pfnDrawMeshParticles(p, 1);
        REN_fn_vDrawContextEffects(p);
    }
    // From here on a pass without a pre-pass stops writing depth, so the sky, terrain and faded
    // visuals test against the opaque depth without changing it. With a pre-pass the less-equal
    // test is set again instead.
    if ((p->m_ulFlags & (kNoPrepass | kLowPixelShaders)) || !(p->m_ulPassFlags & REN_C_ulPassDepth))
        REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 0);
    else
        REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ENG_st_Array& stSky = p->m_aRenderLists[6];
    for (u32 i = 0; i < stSky.m_ulCount; ++i)
        REN_g_stScenePassCalls.m_pfnDrawRigidVisual(p, Items<GAO_st_Visual>(stSky)[i]);
    if (p->m_bDrawDustVolumes) {
        REN_fn_vDrawDustVolumes(p->m_pstDustVolumes, ENG_fn_lGetSafeDataFlag() != 0 ? 1 : 0);
        // Cleared once drawn, so a later call of this stage for a light does not draw the volumes
        // a second time.
        p->m_bDrawDustVolumes = 0;
    }
    // The world's terrain sector, when it has one, for this viewport.
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        REN_g_stHigherCalls.m_pfnDrawTerrain(pWorld, p->m_pstViewport);
    // Faded visuals follow the sky and the terrain because they blend with what is already in the
    // target.
    REN_g_stScenePassCalls.m_pfnDrawBlendedRigidList(p, &p->m_aRenderLists[2]);
    ENG_st_Array& stSkinned = p->m_aRenderLists[3];
    for (u32 i = 0; i < stSkinned.m_ulCount; ++i) {
        GAO_st_Visual* pVisual = Items<GAO_st_Visual>(stSkinned)[i];
        // -1 and 255 together mean that the visual has no query.
        pVisual->m_lQueryResult = -1;
        pVisual->m_ucQuerySlot = 255;
        REN_g_stScenePassCalls.m_pfnDrawSkinnedVisual(p, pVisual);
    }
    if (pLight) {
        p->m_ulFlags &= ~REN_C_ulStateLightPass;
        // Forgets the light of this pass, so nothing drawn later takes it for the sun.
        p->m_pstShadowLight = nullptr;
    } else if (p->m_ulPassFlags & REN_C_ulPassEffects) {
        REN_fn_vDrawDecals(p, 0);
    }
}

// The world's dust-effect volumes (a list of volume pointers), each by the
// device layer's dust-volume draw.
void REN_fn_vDrawDustVolumes(void* pVolumes, u8 bSnapshot)
{
    const auto* pstList = static_cast<const ENG_st_Array*>(pVolumes);
    if (!pstList)
        return;
    void* const* ppVolumes = ENG_fn_pArrayData<void*>(pstList);
    for (u32 i = 0; i < pstList->m_ulCount; ++i)
        if (ppVolumes[i])
            REN_g_stHigherCalls.m_pfnDrawDustVolume(ppVolumes[i], bSnapshot);
}

void REN_fn_vDrawDepthPrepass(REN_st_RendererState* p)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!p || !poDriver || (p->m_ulFlags & kNoPrepassAlways))
        return;
    // Boolean pixel constant 0 is set to false just where the device reports static flow control
    // for pixel shaders.
    if (poDriver->m_pstCaps && poDriver->m_pstCaps->PS20Caps.StaticFlowControlDepth > 0) {
        const BOOL bFalse = FALSE;
        GDRV_fn_vSetPixelShaderBools(0, &bFalse, 1);
    }
    // The colour write state saved for this pass is popped on the last line of the function. An
    // early return added in between would leave the rest of the scene without colour.
    GDRV_fn_vBeginDepthOnlyPass();
    // Slot numbers from 31 up give no bit at all, which also keeps the shift within the width of
    // the word.
    const u32 ulSlotBit = p->m_ucViewSlot < 31 ? 1u << p->m_ucViewSlot : 0;
    ENG_st_Array& stList = p->m_aRenderLists[0];
    REN_st_VisualLayer astLayers[32];
    for (u32 i = 0; i < stList.m_ulCount; ++i) {
        GAO_st_Visual* pVisual = Items<GAO_st_Visual>(stList)[i];
        const u32 ulLayers = REN_g_stScenePassCalls.m_pfnGetVisualLayers(pVisual, astLayers, 32);
        // A visual due for a query loses it when one of its layers has the animation flag. The due
        // bit is cleared, so the second test below fails and the visual takes the ordinary path.
        // Its object is still recorded with -1, or with a null target when it is being released,
        // so that no pointer to it is kept.
        if (!REN_g_abOcclusionQueriesOff[0] && (pVisual->m_ulViewMask & GAO_C_ulViewMaskQueryDue)) {
            for (u32 l = 0; l < ulLayers; ++l) {
                if (!(astLayers[l].m_ulFlags & SHC_C_ulW0Tc1Animation))
                    continue;
                pVisual->m_ulViewMask &= ~(GAO_C_ulViewMaskQueryDue | ulSlotBit);
                pVisual->m_lQueryResult = -1;
                pVisual->m_ucQuerySlot = 255;
                if (const void* pTarget = pVisual->m_pOcclusionObject)
                    RecordInSlot(p, TargetReleasing(pTarget) ? nullptr : pTarget, -1);
                break;
            }
        }
        // The depth draw sits between the begin and end of the query, so the query counts the
        // pixels of this visual alone. If no query can be had the visual is still drawn and
        // recorded with its handle, and just the counting is left out.
        if (!REN_g_abOcclusionQueriesOff[0] && (pVisual->m_ulViewMask & GAO_C_ulViewMaskQueryDue)) {
            const s32 lHandle = TakeQuery(p);
            IDirect3DQuery9* pQuery = Query(p, lHandle);
            pVisual->m_lQueryResult = lHandle;
            pVisual->m_ucQuerySlot = p->m_ucViewSlot;
            if (pQuery)
                pQuery->Issue(D3DISSUE_BEGIN);
            REN_g_stScenePassCalls.m_pfnDrawVisualDepth(p, pVisual, 6);
            if (pQuery)
                pQuery->Issue(D3DISSUE_END);
            RecordInSlot(p, pVisual->m_pOcclusionObject, lHandle);
            // The whole visual went into depth above, so the layer loop below is not run for it.
            continue;
        }
        if (!Opaque(pVisual))
            continue;
        const f32 fOpacity = pVisual->m_uwFadedAlpha / 65025.0f;
        // A second pass is made while the visual blends towards another detail level. A blend
        // level of 255, or one equal to the current level, means there is no blend and one pass
        // does. The second pass runs under a depth bias.
        const u32 ulPasses = (pVisual->m_ucBlendLod != 255 && pVisual->m_ucBlendLod != pVisual->m_ucCurrentLod) ? 2 : 1;
        for (u32 ulPass = 0; ulPass < ulPasses; ++ulPass) {
            if (ulPass == 1)
                GDRV_fn_vPushDepthBias(1);
            for (u32 l = 0; l < ulLayers; ++l)
                if (astLayers[l].m_uwWeight / 65025.0f * fOpacity >= kLayerWeightMin)
                    REN_g_stScenePassCalls.m_pfnDrawElementDepth(p, pVisual, l, 5);
            if (ulPass == 1) {
                // Both biases were pushed together; they go back together.
                poDriver->vPopRenderState(D3DRS_DEPTHBIAS);
                poDriver->vPopRenderState(D3DRS_SLOPESCALEDEPTHBIAS);
            }
        }
    }
    // Colour writes come back for the rest of the scene.
    poDriver->vPopRenderState(D3DRS_COLORWRITEENABLE);
}

void REN_fn_vDrawOpaqueDepth(REN_st_RendererState* p)
{
    if (!p)
        return;
    const u8 abSwitches[2] = {REN_g_abOcclusionQueriesOff[0], REN_g_abOcclusionQueriesOff[1]};
    // The queries are switched off so that drawing the same visuals here does not start any. The
    // saved values come back at the end, before the pre-pass reads the first one.
    REN_g_abOcclusionQueriesOff[0] = REN_g_abOcclusionQueriesOff[1] = 1;
    const u8 ucSaved = p->m_ucAlternativePass;
    p->m_ucAlternativePass = 1;
    for (u32 i = 0; i < p->m_aRenderLists[0].m_ulCount; ++i)
        REN_fn_vDrawVisualLayersSorted(p, Items<GAO_st_Visual>(p->m_aRenderLists[0])[i]);
    for (u32 i = 0; i < p->m_aRenderLists[1].m_ulCount; ++i)
        REN_fn_vDrawVisualLayersRemapped(p, Items<GAO_st_Visual>(p->m_aRenderLists[1])[i]);
    p->m_ucAlternativePass = ucSaved;
    // Depth test and writes are set directly rather than popped, so the pre-pass that follows
    // starts from known states whatever the layer draws left.
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 1);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, 1);
    REN_g_abOcclusionQueriesOff[0] = abSwitches[0];
    REN_g_abOcclusionQueriesOff[1] = abSwitches[1];
}

namespace {

void DrawLayersOfVisual(REN_st_RendererState* p, GAO_st_Visual* pVisual, bool bRemapped)
{
    if (!p || !pVisual || !Opaque(pVisual))
        return;
    // 255 stands for no particular layer, so the facing comes from the visual's own flags.
    REN_fn_vSetObjectTransform(pVisual, 255, p);
    p->m_fDrawTime = (pVisual->m_uwDrawFlags & GAO_C_uwDrawRealTime) ? p->m_fRealTime : p->m_fShaderTime;
    REN_st_VisualLayer astLayers[32];
    const u32 ulLayers = REN_g_stScenePassCalls.m_pfnGetVisualLayers(pVisual, astLayers, 32);
    for (u32 l = 0; l < ulLayers; ++l) {
        // Weights run to 65025, so this skips just layers that are almost nothing: 8 is about
        // 0.0001. The limit is much lower than the pre-pass's, and a layer of weight 500 is drawn
        // here but not there.
        if (astLayers[l].m_uwWeight < 9)
            continue;
        REN_g_stScenePassCalls.m_pfnDrawElementSceneDepth(p, pVisual, l);
    }
    // Set after the layers are drawn, so it does not affect this function's own draws. Visuals
    // still due for a query are left without the mark.
    if (bRemapped && !(pVisual->m_ulViewMask & GAO_C_ulViewMaskQueryDue))
        pVisual->m_uwDrawFlags |= GAO_C_uwDrawNoPalette;
}

}  // namespace

void REN_fn_vDrawVisualLayersSorted(REN_st_RendererState* p, GAO_st_Visual* pVisual)
{
    DrawLayersOfVisual(p, pVisual, false);
}

void REN_fn_vDrawVisualLayersRemapped(REN_st_RendererState* p, GAO_st_Visual* pVisual)
{
    DrawLayersOfVisual(p, pVisual, true);
}

void REN_fn_vDrawReflectionTarget(REN_st_RendererState* p)
{
    if (!p)
        return;
    // Gathers straight from the visible visuals, because the render lists have not been filled for
    // this pass yet. The sort adds to this same list later, which is why it is emptied again at
    // the end.
    p->m_ReflectiveVisuals.m_ulCount = 0;
    for (u32 i = 0; i < p->m_VisibleVisuals.m_ulCount; ++i) {
        GAO_st_Visual* pVisual = Items<GAO_st_Visual>(p->m_VisibleVisuals)[i];
        if (pVisual && (pVisual->m_ulFlags & GAO_C_ulVisualReflective))
            ENG_fn_bArrayPushPointer(&p->m_ReflectiveVisuals, pVisual);
    }
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    REN_st_Camera* pCamera = p->m_pstCamera;
    if (REN_g_bUseAltTarget && p->m_ReflectiveVisuals.m_ulCount && p->m_pstReflectionTarget && poDriver && pCamera) {
        GDRV_fn_pstBeginRenderTarget(GDRV_fn_pstGetRenderTargetPool(),
                                     reinterpret_cast<TEX_st_RenderTarget*>(p->m_pstReflectionTarget));
        REN_fn_vApply512Viewport(pCamera);
        REN_fn_vSetViewTransforms(nullptr, p);
        // Replaces the projection REN_fn_vSetViewTransforms just made with a wider one: 1.7 times
        // the aspect, a nearer near plane, and the upper 3x3 part scaled by 0.9. It has to follow
        // that call, and the product and transposed matrices are rebuilt by hand because they were
        // made from the old projection.
        MTH_fn_vPerspectiveProjection(&p->m_mProjection, pCamera->m_fFieldOfView, p->m_fAspect * 1.7f,
                                      pCamera->m_fNear * 0.6f, pCamera->m_fFar);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p->m_mProjection.m[r][c] *= 0.9f;
        MTH_fn_vMul4x4(&p->m_mView, &p->m_mProjection, &p->m_mViewProjection);
        MTH_fn_vTransposeMatrix(&p->m_mViewProjection, &p->m_mViewProjectionT);
        MTH_fn_vTransposeMatrix(&p->m_mProjection, &p->m_mProjectionT);
        const f32 afCamera[4] = {p->m_mCameraWorld.m[3][0], p->m_mCameraWorld.m[3][1], p->m_mCameraWorld.m[3][2], 1.0f};
        UploadVector(REN_C_ulRegisterCamera, afCamera);
        UploadMatrix(REN_C_ulRegisterProjection, p->m_mProjectionT);
        if (p->m_pstFrustum) {
            // The frustum follows the widened projection while the reflections are drawn. It holds
            // a pointer into the camera, which REN_fn_vResetViewPointers later clears.
            p->m_pstFrustum->m_pmCamera = CameraPlacement(pCamera);
            REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustum);
        }
        poDriver->m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        for (u32 i = 0; i < p->m_ReflectiveVisuals.m_ulCount; ++i) {
            GAO_st_Visual* pVisual = Items<GAO_st_Visual>(p->m_ReflectiveVisuals)[i];
            pVisual->m_lQueryResult = -1;
            pVisual->m_ucQuerySlot = 255;
            REN_fn_vSetObjectTransform(pVisual, 255, p);
            const u8 ucSaved = REN_g_bDrawingReflection;
            REN_g_bDrawingReflection = 1;
            REN_g_stScenePassCalls.m_pfnDrawRigidVisual(p, pVisual);
            REN_g_bDrawingReflection = ucSaved;
        }
        GDRV_fn_vEndRenderTarget();
        if (p->m_pstViewport)
            REN_fn_vApplyViewport(p->m_pstViewport, pCamera);
        // Undoes the widened projection. Without this and the frustum call below, the culling of
        // the main view would test against the reflection's volume.
        REN_fn_vSetViewTransforms(nullptr, p);
        if (p->m_pstFrustum)
            REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, p->m_pstFrustum);
    }
    p->m_ReflectiveVisuals.m_ulCount = 0;
}

void REN_fn_vDrawStatePass(REN_st_RendererState* p)
{
    GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver();
    if (!p || !poDriver)
        return;
    for (u32 ulState : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE})
        poDriver->vPushRenderState(ulState);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, 0);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, 0);
    REN_fn_vSetDeviceState(D3DRS_ALPHABLENDENABLE, 0);
    UploadMatrix(REN_C_ulRegisterViewProjection, p->m_mViewProjectionT);
    // Takes the place of the projection for the quad and is not put back here.
    // REN_fn_vSetMatrixTransform uploads the real projection with each object, so the next object
    // draw corrects it.
    UploadMatrix(REN_C_ulRegisterProjection, REN_g_mSkyQuadMatrix);
    REN_g_afPerView[1] = 1.0f;
    UploadVector(REN_C_ulRegisterPerView, REN_g_afPerView);
    SHD_st_GraphMaterial* pstGraph = p->m_apstGraphMaterial[kGodRayGraph];
    // Without the graph material, or when its pass cannot be bound, the quad is left out but the
    // states below are still put back.
    const bool bBound =
        pstGraph && SHD_fn_bTryCompileGraphPass(&pstGraph->m_astSubGraphs[0], nullptr, &p->m_ulPassFlags);
    const f32 afZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GDRV_fn_vSetVertexShaderConstants(117, afZero, 1);
    REN_fn_vSetDeviceState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (bBound) {
        // Pre-transformed corners beyond the screen on every side, on pixel
        // centres; the rest of each 40-byte vertex stays zero.
        const f32 x0 = p->m_uwRectX - kSkyQuadMargin - 0.5f;
        // Half a pixel is taken off because Direct3D 9 pixel centres lie on whole coordinates. A
        // rectangle at 0 that is 1280 wide runs from -1280.5 to 2559.5 in x, and y is treated
        // alike.
        const f32 y0 = p->m_uwRectY - kSkyQuadMargin - 0.5f;
        const f32 x1 = p->m_uwRectX + p->m_uwRectWidth + kSkyQuadMargin - 0.5f;
        const f32 y1 = p->m_uwRectY + p->m_uwRectHeight + kSkyQuadMargin - 0.5f;
        f32 aafVertices[4][10] = {};
        // Ordered top left, top right, bottom left, bottom right, as a strip of two triangles
        // needs; another order would fold the quad.
        const f32 aafCorners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        for (int v = 0; v < 4; ++v) {
            aafVertices[v][0] = aafCorners[v][0];
            aafVertices[v][1] = aafCorners[v][1];
            aafVertices[v][3] = 1.0f;
        }
        GDRV_fn_vSetVertexDeclaration(kSkyQuadDeclaration);
        poDriver->m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, aafVertices, sizeof aafVertices[0]);
        REN_fn_vCountDraw(2);
    }
    REN_fn_vSetDeviceState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    REN_fn_vSetDeviceState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    REN_fn_vSetDeviceState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
    for (u32 ulState : {D3DRS_CULLMODE, D3DRS_ALPHABLENDENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZENABLE})
        poDriver->vPopRenderState(ulState);
}

void REN_fn_vEndSceneBindings(REN_st_RendererState* p)
{
    if (!p)
        return;
    if (GDRV_cl_Driver* poDriver = REN_fn_poDeviceDriver()) {
        // Samplers are emptied so that a target read as a texture in this pass is not still bound
        // when a later pass renders into it.
        for (DWORD i = 0; i < 16; ++i)
            GDRV_fn_vSetTexture(i, nullptr);
        poDriver->vSetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    p->m_bViewCollected = 0;
    // Cleared even without a device; left set, it would make REN_fn_vDrawScene return at once from
    // then on.
    p->m_ulFlags &= ~kRunning;
}

void REN_fn_vResetViewPointers()
{
    REN_st_RendererState* p = REN_g_pstRendererState;
    if (!p)
        return;
    // The frustums hold a pointer to a camera's placement, so they are cleared along with the
    // camera pointer itself. Nothing is freed here: these are borrowed pointers, and the next view
    // has to set them again.
    if (p->m_pstFrustum)
        p->m_pstFrustum->m_pmCamera = nullptr;
    if (p->m_pstFrustumAux)
        p->m_pstFrustumAux->m_pmCamera = nullptr;
    p->m_pstViewport = nullptr;
    p->m_pstShadowLight = nullptr;
    p->m_pstCamera = nullptr;
    p->m_ucCubeSlot = 0;
    p->m_ucLightState2 = 0;
    std::memset(p->m_aulLightSlots, 0, sizeof p->m_aulLightSlots);
    std::memset(p->m_apstChosenLights, 0, sizeof p->m_apstChosenLights);
    p->m_pstCubeBlendLight = nullptr;
}

// ---- transforms ----

void REN_fn_vSetViewTransforms(const MTH_st_Matrix* pstView, REN_st_RendererState* p)
{
    if (!p)
        return;
    p->m_fAspect = REN_g_bAspectRatioOverride
                       ? REN_g_fAspectRatio
                       : static_cast<f32>(p->m_uwRectWidth) / static_cast<f32>(p->m_uwRectHeight);
    const REN_st_Camera* pCamera = p->m_pstCamera;
    // Without a camera the projection keeps its last value, and the products below are still
    // rebuilt from it.
    if (pCamera) {
        if (p->m_ulCameraKind == 1)
            MTH_fn_vOrthoProjection(&p->m_mProjection, pCamera->m_fFar, pCamera->m_fNear, p->m_fAspect, 1.0f);
        else if (p->m_pstObjectView && p->m_pstViewport)
            REN_fn_vGetViewportProjection(&p->m_mProjection, p->m_pstViewport);
        else
            MTH_fn_vPerspectiveProjection(&p->m_mProjection, pCamera->m_fFieldOfView, p->m_fAspect, pCamera->m_fNear,
                                          pCamera->m_fFar);
    }
    MTH_fn_vSetIdentity(&p->m_mScreen);
    p->m_mScreen.m[0][0] = p->m_uwRectWidth * 0.5f;
    // Negative because screen y grows downwards. For an 800 by 600 rectangle at the origin the
    // clip corner (1, 1) goes to x = 400 + 400 = 800 and y = 300 - 300 = 0, the top right.
    p->m_mScreen.m[1][1] = -(p->m_uwRectHeight * 0.5f);
    p->m_mScreen.m[3][0] = p->m_uwRectX + p->m_uwRectWidth * 0.5f;
    p->m_mScreen.m[3][1] = p->m_uwRectY + p->m_uwRectHeight * 0.5f;
    if (pstView)
        p->m_mView = *pstView;
    else if (pCamera)
        REN_fn_vInvertMatrix(CameraPlacement(pCamera), &p->m_mView);
    else
        MTH_fn_vSetIdentity(&p->m_mView);
    // Taken from the view and not from the camera, so that the camera position also fits a view
    // passed in by the caller. Nothing is uploaded here; the draw paths send the transposed copies
    // themselves.
    REN_fn_vInvertMatrix(&p->m_mView, &p->m_mCameraWorld);
    MTH_fn_vMul4x4(&p->m_mView, &p->m_mProjection, &p->m_mViewProjection);
    MTH_fn_vTransposeMatrix(&p->m_mViewProjection, &p->m_mViewProjectionT);
    MTH_fn_vTransposeMatrix(&p->m_mProjection, &p->m_mProjectionT);
}

void REN_fn_vSetMatrixTransform(REN_st_RendererState* p, const MTH_st_Matrix* pstMatrix)
{
    if (!p || !pstMatrix)
        return;
    // World first, then view, as row vectors require; the other order would rotate the object
    // about the wrong origin.
    MTH_fn_vMul4x4(pstMatrix, &p->m_mView, &p->m_mWorldView);
    MTH_fn_vTransposeMatrix(&p->m_mWorldView, &p->m_mWorldViewT);
    UploadMatrix(REN_C_ulRegisterProjection, p->m_mProjectionT);
    UploadMatrix(REN_C_ulRegisterWorldView, p->m_mWorldViewT);
    // The third column of the world matrix: its dot product with a vertex (x, y, z, 1) gives that
    // vertex's world z without the full matrix.
    const f32 afColumn[4] = {pstMatrix->m[0][2], pstMatrix->m[1][2], pstMatrix->m[2][2], pstMatrix->m[3][2]};
    UploadVector(REN_C_ulRegisterObjectColumn, afColumn);
}

void REN_fn_vSetObjectTransform(GAO_st_Visual* pVisual, u8 ucLayer, REN_st_RendererState* p)
{
    if (!p || !pVisual)
        return;
    // Facing bits come from the visual, joined by those of one layer of the first element's first
    // material when ucLayer names a layer that exists. Any bit set turns the object towards the
    // camera, and the other rules below are then not applied.
    u32 ulMode = pVisual->m_ulFlags & GAO_C_ulVisualFacingMask;
    const MAT_st_Material* pstFirst = nullptr;
    if (const GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
        pGeometry && pGeometry->m_ucRecordCount && pGeometry->m_astElements[0].m_ucMaterialCount &&
        pGeometry->m_astElements[0].m_ppstMaterials)
        pstFirst = pGeometry->m_astElements[0].m_ppstMaterials[0];
    if (ucLayer != 255 && pstFirst && ucLayer < pstFirst->m_ucLayerCount && pstFirst->m_pstLayers)
        ulMode |= (pstFirst->m_pstLayers[ucLayer].m_ucFlags >> MAT_C_ucLayerFacingShift) & MAT_C_ucLayerFacingMask;
    MTH_st_Matrix m;
    const MTH_st_Matrix* pstPlacement = GAO_fn_pGetVisualTransform(pVisual);
    if (ulMode) {
        if (pstPlacement) {
            REN_fn_vBuildFacingMatrix(ulMode, &m, pstPlacement, &p->m_mCameraWorld);
        } else {
            const MTH_st_Vector3 v = GAO_fn_stVisualPosition(pVisual);
            REN_fn_vBuildFacingMatrixAt(&v, ulMode, &m, &p->m_mCameraWorld);
        }
    } else if (pstFirst && (pstFirst->m_ulFlags & MAT_C_ulParamBlockB)) {
        // For such a material the vertices are used as world positions and the visual's own
        // placement plays no part.
        MTH_fn_vSetIdentity(&m);
    } else {
        if (pstPlacement) {
            m = *pstPlacement;
        } else {
            MTH_fn_vSetIdentity(&m);
            const MTH_st_Vector3 v = GAO_fn_stVisualPosition(pVisual);
            m.m[3][0] = v.x;
            m.m[3][1] = v.y;
            m.m[3][2] = v.z;
        }
        if (pVisual->m_ulFlags & GAO_C_ulVisualSky) {
            // The sky is moved to the camera but keeps its rotation, so the viewer cannot come
            // nearer to it. The change is made on the local copy, and the visual's placement stays
            // as it was.
            m.m[3][0] = p->m_mCameraWorld.m[3][0];
            m.m[3][1] = p->m_mCameraWorld.m[3][1];
            m.m[3][2] = p->m_mCameraWorld.m[3][2];
        } else if (pVisual->m_ulFlags & GAO_C_ulVisualNeverFades) {
            // x follows the screen's aspect and z is halved, while y stays. With an aspect of 2
            // the factor for x is 1, and with 1.5 a position of 10 becomes 7.5.
            m.m[3][0] *= p->m_fAspect * 0.5f;
            m.m[3][2] *= 0.5f;
        }
    }
    REN_fn_vSetMatrixTransform(p, &m);
}
