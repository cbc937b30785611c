// Cameras and viewports: their records, the projection and screen matrices
// of a viewport, projection and unprojection of points with anchors, the
// colour curves and the remap textures that survive a device reset.
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/tex_texture.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Makes and frees cameras and viewports and carries points between world, camera and screen. A
// viewport holds a camera, owns a blender and registers itself with the driver so that its remap
// textures are released and made again around a device reset. Points go through the inverse camera
// transform, a projection that takes y as depth, and a divide by w; pixel results add the screen
// matrix. The size must be set before any of this, since aspect and scale divide by it. Overlay
// slots are shared with the drawing side under one lock.
constexpr f32 kQuarterTurn = 1.5707964f;
constexpr f32 kCurveUnit = 63.75f;  // a curve value of 1 in texel units
constexpr f32 kFarAway = 3.4028235e38f;
constexpr u16 kFirstViewportFlags = 0x2 | 0x8;
constexpr u32 kViewFlagCurves = 0x2;

// Process-wide: the first viewport ever made carries flags 0xa.
bool g_bViewportMade = false;

// Width and height go to the nearest integer the way the engine always did:
// the value plus 2^23 read back as an integer.
u16 Nearest(f32 f)
{
    // From 2^23 up to 2^24 neighbouring floats are 1 apart, so the addition itself rounds and the
    // low 23 bits are the integer. 640.6 gives 641, and a tie goes to the even neighbour under
    // default rounding, so 2.5 gives 2. The value must be zero or more and below 2^23, and the
    // result is cut to 16 bits.
    const f32 fShifted = f + 8388608.0f;
    return static_cast<u16>(std::bit_cast<u32>(fShifted) & 0x7FFFFF);
}

struct PixelRect {
    u16 m_uwLeft, m_uwTop, m_uwWidth, m_uwHeight;
};

// Computed anew on each call from the base rectangle and the relative values. The relative corner
// is a fraction of the base size: base x 100, base width 1280 and relative x 0.5 give left 740.
PixelRect Derived(const REN_st_Viewport& v)
{
    // A script's relative corner may be anything: NaN starts at the base.
    return {static_cast<u16>(v.m_uwBaseX + Trov::FloatToInt<s32>(v.m_fRelativeX * v.m_uwBaseWidth)),
            static_cast<u16>(v.m_uwBaseY + Trov::FloatToInt<s32>(v.m_fRelativeY * v.m_uwBaseHeight)),
            Nearest(v.m_fRelativeWidth * v.m_uwBaseWidth), Nearest(v.m_fRelativeHeight * v.m_uwBaseHeight)};
}

// 1280 by 720 at relative size 1 gives about 1.778. A viewport that has no base size yet divides 0
// by 0 and gets NaN.
f32 Aspect(const REN_st_Viewport& v)
{
    return (v.m_uwBaseWidth * v.m_fRelativeWidth) / (v.m_uwBaseHeight * v.m_fRelativeHeight);
}

// The pointer wins over the camera's own matrix, so a camera can follow a transform kept
// elsewhere. The reference is into that storage, not a copy.
const MTH_st_Matrix& CameraTransform(const REN_st_Camera& c)
{
    return c.m_pstTransform ? *c.m_pstTransform : c.m_stOwnTransform;
}

// The device matrix of a projection with y and z exchanged first.
void Swapped(const MTH_st_Matrix& d, MTH_st_Matrix* pResult)
{
    // Camera space has y as depth and z as up, while the device wants depth in z. Points are row
    // vectors, so the exchange has to be the left factor.
    MTH_st_Matrix stSwap = {};
    stSwap.m[0][0] = stSwap.m[1][2] = stSwap.m[2][1] = stSwap.m[3][3] = 1.0f;
    MTH_fn_vMul4x4(&stSwap, &d, pResult);
}

void Perspective(const REN_st_Camera& c, f32 fAspect, MTH_st_Matrix* pResult)
{
    // Half the vertical angle is a quarter of the stored value: the default 1.5707964 gives 22.5
    // degrees and a cotangent of about 2.414. Near and far must differ, or the depth factor
    // divides by zero.
    const f32 fCot = 1.0f / std::tan(c.m_fFieldOfView * 0.25f);
    const f32 fDepth = c.m_fFar / (c.m_fFar - c.m_fNear);
    MTH_st_Matrix d = {};
    d.m[0][0] = fCot / fAspect;
    d.m[1][1] = fCot;
    d.m[2][2] = fDepth;
    // Puts the depth into w for the later divide. Together with the next term this maps the near
    // distance to 0 and the far distance to 1.
    d.m[2][3] = 1.0f;
    d.m[3][2] = -c.m_fNear * fDepth;
    Swapped(d, pResult);
}

// Depth runs linearly from 0 at near to 1 at far and w stays 1. The callers here pass the aspect
// as width and 1 as height, so the view is one unit high.
void Orthographic(const REN_st_Camera& c, f32 fWidth, f32 fHeight, MTH_st_Matrix* pResult)
{
    MTH_st_Matrix d = {};
    d.m[0][0] = 2.0f / fWidth;
    d.m[1][1] = 2.0f / fHeight;
    d.m[2][2] = 1.0f / (c.m_fFar - c.m_fNear);
    d.m[3][2] = -c.m_fNear / (c.m_fFar - c.m_fNear);
    d.m[3][3] = 1.0f;
    Swapped(d, pResult);
}

// (x, y, z, 1) through m.
void Transform(const MTH_st_Matrix& m, const f32* pfIn, f32* pfOut)
{
    // The input is read again for each output, so pfIn and pfOut must not overlap. pfOut takes
    // four values and the divide by w is left to the caller.
    for (u32 j = 0; j < 4; ++j)
        pfOut[j] = pfIn[0] * m.m[0][j] + pfIn[1] * m.m[1][j] + pfIn[2] * m.m[2][j] + m.m[3][j];
}

// World to camera: the affine inverse of the camera transform (skipped in
// camera space), then pThen.
void ViewThen(const REN_st_Camera& c, bool bCameraSpace, const MTH_st_Matrix& stThen, MTH_st_Matrix* pResult)
{
    if (bCameraSpace) {
        *pResult = stThen;
        return;
    }
    MTH_st_Matrix stView;
    MTH_fn_vInvert3x3(&stView, &CameraTransform(c));
    MTH_fn_vMul4x4(&stView, &stThen, pResult);
}

// An anchored screen position (0 top left .. 8 bottom right, 4 the centre)
// to the centred one (fSign 1) and back (fSign -1), so that a point taken to
// the screen and back with the same anchor comes back where it was.
void AnchorOffset(u8 ucAnchor, f32* pfX, f32* pfY, f32 fSign)
{
    // A point at (-0.1, 0.1) from the top right corner, anchor 2, becomes (0.4, -0.4) from the
    // centre; fSign -1 turns it back.
    static const f32 kOffsets[9][2] = {{-0.5f, -0.5f}, {0.0f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.0f}, {0.0f, 0.0f},
                                       {0.5f, 0.0f},   {-0.5f, 0.5f}, {0.0f, 0.5f},  {0.5f, 0.5f}};
    // An anchor of 9 or more leaves the point unchanged, just as 4 does.
    if (ucAnchor < 9) {
        *pfX += fSign * kOffsets[ucAnchor][0];
        *pfY += fSign * kOffsets[ucAnchor][1];
    }
}

// Fills empty slots and keeps existing textures, so it serves both creation and the restore after
// a reset. Without a driver or device the slots stay null.
void CreateRemapTextures(REN_st_Viewport* pViewport)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    for (IDirect3DTexture9*& p : pViewport->m_apRemapTextures)
        if (!p && poDriver && poDriver->m_pDevice)
            p = poDriver->CreateColorRemapTexture();
}

}  // namespace

// ---- cameras ----

REN_st_Camera* REN_fn_pstCreateCamera()
{
    auto* pCamera = static_cast<REN_st_Camera*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_Camera)));
    if (!pCamera)
        return nullptr;
    std::memset(static_cast<void*>(pCamera), 0, sizeof *pCamera);
    MTH_fn_vSetIdentity(&pCamera->m_stOwnTransform);
    // The camera points into itself here, so a bytewise copy of it would still use the original's
    // matrix.
    pCamera->m_pstTransform = &pCamera->m_stOwnTransform;
    pCamera->m_fFieldOfView = kQuarterTurn;
    pCamera->m_fNear = 0.25f;
    pCamera->m_fFar = 2100.0f;
    pCamera->m_fViewDistance = 100.0f / REN_g_fCameraViewDistanceScale;
    return pCamera;
}

// The transform behind m_pstTransform is not freed separately: it is part of the camera or belongs
// to someone else.
void REN_fn_vReleaseCamera(REN_st_Camera* pCamera)
{
    if (!pCamera)
        return;
    if (pCamera->m_uwRefCount > 1) {
        --pCamera->m_uwRefCount;
        return;
    }
    // The last holder (or none at all) lets it go.
    ENG_fn_vAlignedFree16(pCamera);
}

// ---- viewports ----

REN_st_Viewport* REN_fn_pstCreateViewport()
{
    auto* pViewport = static_cast<REN_st_Viewport*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_Viewport)));
    if (!pViewport)
        return nullptr;
    std::memset(static_cast<void*>(pViewport), 0, sizeof *pViewport);
    REN_st_Camera* pCamera = REN_fn_pstCreateCamera();
    auto* pBlender = static_cast<REN_st_ViewBlender*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_ViewBlender)));
    // Both allocations are tested together so that one path undoes either failure. The camera has
    // no holder yet, so this release frees it.
    if (!pCamera || !pBlender) {
        REN_fn_vReleaseCamera(pCamera);
        ENG_fn_vAlignedFree16(pBlender);
        ENG_fn_vAlignedFree16(pViewport);
        return nullptr;
    }
    std::memset(static_cast<void*>(pBlender), 0, sizeof *pBlender);
    ++pCamera->m_uwRefCount;  // the camera was just made: this is its first holder
    pViewport->m_pstCamera = pCamera;
    pViewport->m_pstBlender = pBlender;
    REN_fn_vInitViewBlender(pBlender);
    pViewport->m_ucRenderTarget = 255;
    pViewport->m_ucSourceTarget = 255;
    pViewport->m_ucTag = 255;
    for (auto& afCurve : pViewport->m_aafCurves)
        for (u32 i = 0; i < 5; ++i)
            afCurve[i] = static_cast<f32>(i) * kCurveUnit;
    pViewport->m_afValuesB[0] = 0.390625f;
    pViewport->m_afValuesB[1] = 0.41666666f;
    pViewport->m_afValuesB[2] = 0.0390625f;
    pViewport->m_fFogDensity = 0.0075f;
    pViewport->m_ucCurvesChanged = 1;
    pViewport->m_ucFrameInterval = 1;
    pViewport->m_uwLayerMask = 1;
    pViewport->m_fRelativeWidth = 1.0f;
    pViewport->m_fRelativeHeight = 1.0f;
    pViewport->m_fFloatB = 1.0f;
    // The mark is never cleared, so freeing the first viewport does not pass its flags on to a
    // later one.
    if (!g_bViewportMade) {
        pViewport->m_uwFlags = static_cast<u16>(pViewport->m_uwFlags + kFirstViewportFlags);
        g_bViewportMade = true;
    }
    CreateRemapTextures(pViewport);
    // The driver now keeps the viewport's address; REN_fn_vFreeViewport has to remove the same
    // address and pair of callbacks before the memory goes.
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver)
        poDriver->vAddDeviceListener(pViewport, &REN_fn_vReleaseViewportTextures, &REN_fn_vRestoreViewportTextures);
    pViewport->m_ulViewFlags |= kViewFlagCurves;
    return pViewport;
}

REN_st_Viewport* REN_fn_pstCreateSizedViewport(u16 uwWidth, u16 uwHeight, u16 uwX, u16 uwY)
{
    REN_st_Viewport* pViewport = REN_fn_pstCreateViewport();
    if (!pViewport)
        return nullptr;
    pViewport->m_uwBaseX = uwX;
    pViewport->m_uwBaseY = uwY;
    pViewport->m_uwBaseWidth = uwWidth;
    pViewport->m_uwBaseHeight = uwHeight;
    // Needs the base height set above, as the scale divides by it.
    REN_fn_vUpdateViewportScale(pViewport);
    return pViewport;
}

void REN_fn_vFreeViewport(REN_st_Viewport* pViewport)
{
    if (!pViewport)
        return;
    REN_fn_vFreeViewBlender(pViewport->m_pstBlender);
    pViewport->m_pstBlender = nullptr;
    // The listener goes before the textures, so that a device reset cannot make new ones for a
    // viewport that is being freed.
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver)
        poDriver->vRemoveDeviceListener(pViewport, &REN_fn_vReleaseViewportTextures, &REN_fn_vRestoreViewportTextures);
    REN_fn_vReleaseViewportTextures(pViewport);
    for (u32 i = 0; i < REN_C_ulOverlayImages; ++i)
        REN_fn_bSetOverlayImage(pViewport, i, nullptr, 0.0f);
    // Setting no target swaps null into the slot and releases what it held, first for the draw
    // target and then for the source.
    for (u8 bSource : {0, 1})
        REN_fn_bHoldViewportTarget(pViewport, bSource, GDRV_C_ucNoTarget);
    REN_fn_vReleaseCamera(pViewport->m_pstCamera);
    ENG_fn_vAlignedFree16(pViewport);
}

bool REN_fn_bHoldViewportTarget(REN_st_Viewport* pViewport, u8 bSource, u8 ucTarget)
{
    if (!pViewport)
        return false;
    // A view holds the target it draws into or reads from as an image holds
    // the texture it shows: the pool does not hand it to another user (a
    // script's give-back of it is refused) while the view has it. Found and
    // held in one step: an acquire on another task could hand the slot on
    // between a look-up and a hold. The screen and none hold nothing; a pool
    // index naming no target is refused, as the view would draw into
    // whatever the pool makes there next without holding it.
    bool bRefused = false;
    TEX_st_RenderTarget* pstTarget = GDRV_fn_pstHoldPoolTarget(ucTarget, &bRefused);
    // A refusal leaves the slot and its present target as they were.
    if (bRefused || (!pstTarget && ucTarget < GDRV_C_ulMaxPoolTargets))
        return false;
    TEX_st_RenderTarget*& rpstHeld = pViewport->m_apstHeldTargets[bSource ? 1 : 0];
    // The new target is already held at this point, so setting the same one again does not drop
    // its last reference.
    if (rpstHeld)
        TEX_fn_vReleaseTexture(&rpstHeld->m_stTexture);
    rpstHeld = pstTarget;
    return true;
}

namespace {

// Scripts set the overlays on the AI task while Draw reads them: a slot is
// changed, and read with a reference taken for the draw, under this lock.
std::mutex& OverlayLock()
{
    static std::mutex s_oLock;
    return s_oLock;
}

}  // namespace

bool REN_fn_bSetOverlayImage(REN_st_Viewport* pViewport, u32 ulIndex, TEX_st_Texture* pstTexture, f32 fAlpha)
{
    if (!pViewport || ulIndex >= REN_C_ulOverlayImages)
        return false;
    // The new reference first: the slot may already hold this texture.
    if (pstTexture && !TEX_fn_bHoldTexture(pstTexture))
        return false;
    // The old image is taken out under the lock and released after it, which keeps the locked part
    // to the exchange of image and alpha.
    void* pPrevious;
    {
        const std::lock_guard<std::mutex> oGuard(OverlayLock());
        REN_st_OverlayImage& st = pViewport->m_astOverlayImages[ulIndex];
        pPrevious = st.m_pImage;
        st = {pstTexture, fAlpha};
    }
    // Draw holds its own reference while it draws the one it read.
    TEX_fn_vReleaseTexture(static_cast<TEX_st_Texture*>(pPrevious));
    return true;
}

REN_st_OverlayImage REN_fn_stHoldOverlayImage(const REN_st_Viewport* pViewport, u32 ulIndex)
{
    if (!pViewport || ulIndex >= REN_C_ulOverlayImages)
        return {};
    const std::lock_guard<std::mutex> oGuard(OverlayLock());
    REN_st_OverlayImage st = pViewport->m_astOverlayImages[ulIndex];
    // The reference is taken while the lock is still held; otherwise a setter could release the
    // image between the read and the hold. The caller has to release the image it gets. If the
    // hold fails, the slot reads as empty.
    if (st.m_pImage && !TEX_fn_bHoldTexture(static_cast<TEX_st_Texture*>(st.m_pImage)))
        st = {};
    return st;
}

void REN_fn_vReleaseViewportTextures(void* pContext)
{
    auto* pViewport = static_cast<REN_st_Viewport*>(pContext);
    for (IDirect3DTexture9*& p : pViewport->m_apRemapTextures) {
        if (!p)
            continue;
        // Comes before Release, after which the pointer may no longer be valid. The slot is then
        // nulled so that the restore fills it again.
        GDRV_fn_lUntrackResource(p);
        p->Release();
        p = nullptr;
    }
}

void REN_fn_vRestoreViewportTextures(void* pContext)
{
    CreateRemapTextures(static_cast<REN_st_Viewport*>(pContext));
}

void REN_fn_vUpdateViewportScale(REN_st_Viewport* pViewport)
{
    if (!pViewport || !pViewport->m_pstCamera)
        return;
    const REN_st_Camera& c = *pViewport->m_pstCamera;
    // Size of one pixel at distance 1: the default camera on 720 lines gives 0.41421 / 360, about
    // 0.00115. It is stored, so it must be updated again when the height or the field of view
    // changes.
    pViewport->m_fProjectionScale =
        c.m_ucOrthographic
            ? 1.0f
            : std::tan(c.m_fFieldOfView * 0.25f) / (pViewport->m_uwBaseHeight * pViewport->m_fRelativeHeight * 0.5f);
}

void REN_fn_vGetViewportProjection(MTH_st_Matrix* pResult, const REN_st_Viewport* pViewport)
{
    const REN_st_Camera& c = *pViewport->m_pstCamera;
    const f32 fAspect = Aspect(*pViewport);
    if (c.m_ucOrthographic)
        Orthographic(c, fAspect, 1.0f, pResult);
    else
        Perspective(c, fAspect, pResult);
}

void REN_fn_vGetViewportScreenMatrix(MTH_st_Matrix* pResult, const REN_st_Viewport* pViewport)
{
    const PixelRect r = Derived(*pViewport);
    // Maps -1 to 1 onto the pixel rectangle: with left 0 and width 1280, x -1 lands on 0 and x 1
    // on 1280. Halves are whole pixels, so width 641 spans 640. The y scale is negative because
    // pixel rows count downwards.
    const u16 uwHalfWidth = static_cast<u16>(r.m_uwWidth >> 1);
    const u16 uwHalfHeight = static_cast<u16>(r.m_uwHeight >> 1);
    MTH_fn_vSetIdentity(pResult);
    pResult->m[0][0] = uwHalfWidth;
    pResult->m[1][1] = -static_cast<f32>(uwHalfHeight);
    pResult->m[3][0] = static_cast<f32>(r.m_uwLeft + uwHalfWidth);
    pResult->m[3][1] = static_cast<f32>(r.m_uwTop + uwHalfHeight);
    pResult->m[3][2] = 0.0f;
}

void REN_fn_vGetViewportPixelRect(const REN_st_Viewport* pViewport, u16* puwLeft, u16* puwTop, u16* puwWidth,
                                  u16* puwHeight)
{
    const PixelRect r = Derived(*pViewport);
    *puwLeft = r.m_uwLeft;
    *puwTop = r.m_uwTop;
    *puwWidth = r.m_uwWidth;
    *puwHeight = r.m_uwHeight;
}

void REN_fn_vProjectToViewport(const REN_st_Viewport* pViewport, f32* pfOut, const f32* pfPoint)
{
    MTH_st_Matrix stProjection, stScreen, stProjectionScreen, m;
    REN_fn_vGetViewportProjection(&stProjection, pViewport);
    REN_fn_vGetViewportScreenMatrix(&stScreen, pViewport);
    // View, projection and screen steps are joined into one matrix, so a single divide by w gives
    // pixels.
    MTH_fn_vMul4x4(&stProjection, &stScreen, &stProjectionScreen);
    ViewThen(*pViewport->m_pstCamera, false, stProjectionScreen, &m);
    f32 af[4];
    Transform(m, pfPoint, af);
    // Stands in when w is near zero or the divide gives no finite number: half the view's size and
    // depth -1, so (640, 360, -1) for 1280 by 720.
    const f32 afFallback[3] = {pViewport->m_uwBaseWidth * pViewport->m_fRelativeWidth * 0.5f,
                               pViewport->m_uwBaseHeight * pViewport->m_fRelativeHeight * 0.5f, -1.0f};
    if (std::fabs(af[3]) < 1e-6f) {
        std::copy(afFallback, afFallback + 3, pfOut);
        return;
    }
    for (u32 j = 0; j < 3; ++j)
        pfOut[j] = af[j] / af[3];
    if (!std::isfinite(pfOut[0]) || !std::isfinite(pfOut[1]) || !std::isfinite(pfOut[2]))
        std::copy(afFallback, afFallback + 3, pfOut);
}

bool REN_fn_bScreenToWorld(u8 ucAnchor, const REN_st_Viewport* pViewport, f32* pfOut, f32 fX, f32 fY, f32 fDepth,
                           u8 bCameraSpace)
{
    const REN_st_Camera& c = *pViewport->m_pstCamera;
    const f32 fAspect = Aspect(*pViewport);
    AnchorOffset(ucAnchor, &fX, &fY, 1.0f);
    MTH_st_Matrix stOrtho, stPerspective, stInverse;
    Orthographic(c, fAspect, 1.0f, &stOrtho);
    Perspective(c, fAspect, &stPerspective);
    MTH_fn_vInvert4x4(&stPerspective, &stInverse);
    // Screen y points down and camera z up, hence the sign. The division by the aspect is undone
    // by the multiplication in REN_fn_bWorldToScreen; change both together.
    const f32 afCamera[3] = {fX, fDepth, -fY / fAspect};
    f32 afClip[4], afBack[4];
    // fDepth becomes a linear device depth here and is then read back as a perspective one, so it
    // is no plain distance. With near 1 and far 101, fDepth 51 gives device depth 0.5, which lies
    // about 1.98 in front of the camera.
    Transform(stOrtho, afCamera, afClip);
    const f32 afDivided[3] = {afClip[0] / afClip[3], afClip[1] / afClip[3], afClip[2] / afClip[3]};
    MTH_st_Matrix stBack = stInverse;
    if (!bCameraSpace)
        MTH_fn_vMul4x4(&stInverse, &CameraTransform(c), &stBack);
    Transform(stBack, afDivided, afBack);
    for (u32 j = 0; j < 3; ++j)
        pfOut[j] = afBack[j] / afBack[3];
    return true;
}

bool REN_fn_bWorldToScreen(const REN_st_Viewport* pViewport, f32* pfOut, const f32* pfPoint, u8 bCameraSpace,
                           u8 ucAnchor, u8 bClamp)
{
    const REN_st_Camera& c = *pViewport->m_pstCamera;
    const f32 fAspect = Aspect(*pViewport);
    MTH_st_Matrix stPerspective, stToClip, stOrtho, stOrthoInverse;
    Perspective(c, fAspect, &stPerspective);
    ViewThen(c, bCameraSpace != 0, stPerspective, &stToClip);
    f32 afClip[4];
    Transform(stToClip, pfPoint, afClip);
    // The point lies in the camera's own plane and has no screen position. The far-away values are
    // returned as they are, even when clamping is asked for.
    if (std::fabs(afClip[3]) < 1e-9f) {
        pfOut[0] = pfOut[1] = pfOut[2] = kFarAway;
        return true;
    }
    const f32 afDivided[3] = {afClip[0] / afClip[3], afClip[1] / afClip[3], afClip[2] / afClip[3]};
    Orthographic(c, fAspect, 1.0f, &stOrtho);
    // Runs REN_fn_bScreenToWorld backwards: the perspective result goes through the inverse
    // orthographic matrix, so the depth returned is the kind that function takes.
    MTH_fn_vInvert4x4(&stOrtho, &stOrthoInverse);
    f32 afCamera[4];
    Transform(stOrthoInverse, afDivided, afCamera);
    const f32 a = afCamera[0] / afCamera[3], b = afCamera[1] / afCamera[3], fC = afCamera[2] / afCamera[3];
    f32 fX = a, fY = -fC * fAspect;
    AnchorOffset(ucAnchor, &fX, &fY, -1.0f);
    f32 fZ = b;
    if (bClamp) {
        // Clamping follows the anchor shift, so the limits apply to the anchored position. Near
        // must not exceed far, as std::clamp requires ordered bounds.
        fX = std::clamp(fX, -1.0f, 1.0f);
        fY = std::clamp(fY, -1.0f, 1.0f);
        fZ = std::clamp(fZ, c.m_fNear, c.m_fFar);
    }
    pfOut[0] = fX;
    pfOut[1] = fY;
    pfOut[2] = fZ;
    return true;
}

bool REN_fn_bWorldToViewportPixels(const REN_st_Viewport* pViewport, f32* pfOut, const f32* pfPoint, u8 bCameraSpace,
                                   u8 bClamp)
{
    MTH_st_Matrix stProjection, stScreen, stProjectionScreen, m;
    REN_fn_vGetViewportProjection(&stProjection, pViewport);
    REN_fn_vGetViewportScreenMatrix(&stScreen, pViewport);
    MTH_fn_vMul4x4(&stProjection, &stScreen, &stProjectionScreen);
    ViewThen(*pViewport->m_pstCamera, bCameraSpace != 0, stProjectionScreen, &m);
    f32 af[4];
    Transform(m, pfPoint, af);
    // Answers true with -1 in all three values, so the caller has to look at the output to
    // recognise this case.
    if (std::fabs(af[3]) < 1e-9f) {
        pfOut[0] = pfOut[1] = pfOut[2] = -1.0f;
        return true;
    }
    for (u32 j = 0; j < 3; ++j)
        pfOut[j] = af[j] / af[3];
    const PixelRect r = Derived(*pViewport);
    const f32 fRight = static_cast<f32>(r.m_uwLeft + r.m_uwWidth);
    const f32 fBottom = static_cast<f32>(r.m_uwTop + r.m_uwHeight);
    // Decided before clamping and with both edges included: x 1300 in a view from 0 to 1280
    // answers false, even though clamping then moves it to 1280.
    const bool bInside = pfOut[0] >= r.m_uwLeft && pfOut[0] <= fRight && pfOut[1] >= r.m_uwTop && pfOut[1] <= fBottom;
    if (bClamp) {
        pfOut[0] = std::clamp(pfOut[0], static_cast<f32>(r.m_uwLeft), fRight);
        pfOut[1] = std::clamp(pfOut[1], static_cast<f32>(r.m_uwTop), fBottom);
    }
    return bInside;
}

void REN_fn_vUpdateViewProjection(REN_st_Viewport* pViewport)
{
    if (!pViewport || !pViewport->m_pstCamera)
        return;
    MTH_st_Matrix stPerspective;
    Perspective(*pViewport->m_pstCamera, Aspect(*pViewport), &stPerspective);
    // The result is a stored copy, so this has to run again after the camera or the viewport's
    // size changes.
    ViewThen(*pViewport->m_pstCamera, false, stPerspective, &pViewport->m_mViewProjection);
}

// ---- colour curves ----

void REN_fn_vSetViewportColorCurves(REN_st_Viewport* pViewport, f32 fKey, const f32* pfValues)
{
    pViewport->m_ulViewFlags |= kViewFlagCurves;
    pViewport->m_fCurveKey = fKey;
    pViewport->m_ucCurvesChanged = 1;
    // Fifteen values, five per channel: value 7 is the third green point, and 2 there is stored as
    // 127.5. The identity curve is 0, 1, 2, 3, 4 for each channel.
    for (u32 i = 0; i < 15; ++i)
        pViewport->m_aafCurves[i / 5][i % 5] = pfValues[i] * kCurveUnit;
}

void PFX_fn_vFillRemapTexture(const f32* pfCurves, IDirect3DTexture9* pTexture)
{
    if (!pTexture)
        return;
    D3DLOCKED_RECT stLocked;
    // A failed lock leaves the texture with its old contents.
    if (FAILED(pTexture->LockRect(0, &stLocked, nullptr, 0)))
        return;
    auto* pucTexels = static_cast<u8*>(stLocked.pBits);
    for (u32 i = 0; i < 256; ++i) {
        // Five points make four segments of 64 texels. Texel 100 lies in segment 1 at 36/64, so an
        // identity curve gives 63.75 + 63.75 x 0.5625, about 99.6. The last texel has k 3, so k +
        // 1 stays within the channel's five points.
        const u32 k = i / 64;
        const f32 t = static_cast<f32>(i % 64) / 64.0f;
        u8 aucChannel[3];
        for (u32 ulChannel = 0; ulChannel < 3; ++ulChannel) {
            const f32* p = pfCurves + ulChannel * 5;
            aucChannel[ulChannel] = Trov::FloatToInt<u8>(p[k] + (p[k + 1] - p[k]) * t);
        }
        // Blue, green, red, alpha.
        pucTexels[i * 4 + 0] = aucChannel[2];
        pucTexels[i * 4 + 1] = aucChannel[1];
        pucTexels[i * 4 + 2] = aucChannel[0];
        pucTexels[i * 4 + 3] = 255;
    }
    pTexture->UnlockRect(0);
}
