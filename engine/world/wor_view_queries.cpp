/*
 * Tests one object's sphere against the cameras of the current world's viewports in use. The
 * queries first ask SphereOf for a centre and radius and give up when the object has none, then
 * hand AnyView a test that it runs per camera, with vectors taken from the camera's matrix. A test
 * that answers true ends the walk; the size query answers false each time so that it sees every
 * camera. Nothing is kept between calls.
 */
#include "engine/world/wor_view_queries.h"

#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_world.h"

#include <algorithm>
#include <cmath>

namespace {

// The sideways opening over the vertical one: the widest screen served.
constexpr f32 kWidestAspect = 2.0f;

struct Sphere {
    MTH_st_Vector3 stCentre;
    f32 fRadius;
};

// Bounds come first; a missing or invalid box falls back to the position, so a sphere of radius 0
// is a normal answer. On false the sphere is left unwritten and must not be read.
bool SphereOf(GAO_st_GameObject* pObject, Sphere* pSphere)
{
    if (!pObject || !(pObject->m_ucActivityFlags & GAO_C_ucActive))
        return false;
    if ((pObject->m_ulIdentityFlags & GAO_C_ulBounds) && pObject->m_pstBounds) {
        const GEO_st_Box& b = pObject->m_pstBounds->m_stWorldBox;
        if (GEO_fn_bIsBoxValid(&b)) {
            MTH_st_Vector3 stHalf;
            MTH_fn_vSubVector(&b.m_stMax, &b.m_stMin, &stHalf);
            // For a box from (0, 0, 0) to (2, 4, 4) the half size is (1, 2, 2), which gives the
            // centre (1, 2, 2) and the radius 3.
            MTH_fn_vScaleVector(&stHalf, 0.5f, &stHalf);
            MTH_fn_vAddVector(&b.m_stMin, &stHalf, &pSphere->stCentre);
            pSphere->fRadius = MTH_fn_fNorm(&stHalf);
            return true;
        }
    }
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulPlacement) || !pObject->m_pPlacement)
        return false;
    const MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(pObject);
    if (!pPosition)
        return false;
    pSphere->stCentre = *pPosition;
    pSphere->fRadius = 0.0f;
    return true;
}

struct View {
    MTH_st_Vector3 stRight, stForward, stUp, stPosition;
    f32 fTanHalfHeight;  // the view's half-height at unit distance
    f32 fFar;            // 0: unlimited
};

MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// Calls f for the camera of every viewport in use of the current world;
// stops when f answers true and answers that.
template <class F>
bool AnyView(F f)
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld)
        return false;
    const auto* pEntries = static_cast<const WOR_st_ViewportEntry*>(pWorld->m_stViewports.m_pData);
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i) {
        const REN_st_Viewport* pViewport = pEntries[i].m_pstViewport;
        if (!pViewport || !(pViewport->m_uwFlags & REN_C_ulViewportInUse) || !pViewport->m_pstCamera)
            continue;
        const REN_st_Camera* pCamera = pViewport->m_pstCamera;
        const MTH_st_Matrix& m = pCamera->m_pstTransform ? *pCamera->m_pstTransform : pCamera->m_stOwnTransform;
        View v{Row(m, 0), Row(m, 1), Row(m, 2), Row(m, 3), 0.0f, pCamera->m_fFar > 0.0f ? pCamera->m_fFar : 0.0f};
        const f32 fQuarter = pCamera->m_fFieldOfView * 0.25f;
        // A field of view of 3.1416 gives a quarter of 0.7854 and a tangent of 1. The limit of 1.5
        // stays below a right angle (1.5708), where the tangent has no bound; values outside the
        // range count as 1.
        v.fTanHalfHeight = fQuarter > 0.0f && fQuarter < 1.5f ? std::tan(fQuarter) : 1.0f;
        if (f(v))
            return true;
    }
    return false;
}

// Whether a sphere, in camera space (x, y forward, z), lies within the
// opening t of one axis.
bool WithinOpening(f32 fSide, f32 fForward, f32 fRadius, f32 t)
{
    // The side of the view slants, so the radius is stretched by the length of (1, t). With t =
    // 0.75, a forward distance of 8 and a radius of 2, the limit is 6 + 2 * 1.25 = 8.5.
    return std::fabs(fSide) <= fForward * t + fRadius * std::sqrt(1.0f + t * t);
}

}  // namespace

bool WOR_fn_bObjectInViewRange(GAO_st_GameObject* pObject, f32 fNear, f32 fFar)
{
    Sphere s;
    if (!SphereOf(pObject, &s))
        return false;
    const f32 fRange = std::max(fNear, fFar);
    return AnyView([&](const View& v) {
        const f32 d = std::sqrt(MTH_fn_fSqrDistance(&v.stPosition, &s.stCentre)) - s.fRadius;
        return d <= fRange;
    });
}

bool WOR_fn_bObjectInAnyView(GAO_st_GameObject* pObject)
{
    Sphere s;
    if (!SphereOf(pObject, &s))
        return false;
    // Asked after SphereOf, so an inactive or unplaced object is still refused, but before
    // AnyView, so no camera is needed for a true answer.
    if ((pObject->m_ulIdentityFlags & GAO_C_ulVisual) && pObject->m_pstVisual &&
        (pObject->m_pstVisual->m_ulFlags & GAO_C_ulVisualNeverFades))
        return true;
    return AnyView([&](const View& v) {
        MTH_st_Vector3 d;
        MTH_fn_vSubVector(&s.stCentre, &v.stPosition, &d);
        const f32 y = MTH_fn_fDotProduct(&d, &v.stForward);
        // Drops a sphere wholly behind the camera or wholly past its far distance; one that
        // straddles either limit goes on to the side tests.
        if (y + s.fRadius <= 0.0f || (v.fFar > 0.0f && y - s.fRadius > v.fFar))
            return false;
        return WithinOpening(MTH_fn_fDotProduct(&d, &v.stUp), y, s.fRadius, v.fTanHalfHeight) &&
               WithinOpening(MTH_fn_fDotProduct(&d, &v.stRight), y, s.fRadius, v.fTanHalfHeight * kWidestAspect);
    });
}

bool WOR_fn_bObjectApparentSize(GAO_st_GameObject* pObject, f32* pfSize)
{
    *pfSize = 0.0f;
    Sphere s;
    if (!SphereOf(pObject, &s))
        return false;
    bool bAny = false;
    AnyView([&](const View& v) {
        bAny = true;
        // Never nearer than a millimetre: a camera inside the object sees
        // it at its largest, not at an infinite size.
        const f32 d = std::max(std::sqrt(MTH_fn_fSqrDistance(&v.stPosition, &s.stCentre)), 0.001f);
        *pfSize = std::max(*pfSize, s.fRadius / (d * v.fTanHalfHeight));
        // False keeps the walk going to the last camera. A radius of 2 at distance 10 with a
        // half-height of 0.5 counts as 2 / (10 * 0.5) = 0.4.
        return false;
    });
    // An object without a radius answers true with size 0 as soon as there is a camera.
    return bAny;
}
