// The view update of particle trees: which systems are seen by the frame's
// viewports, how far their viewer is, and the after-load activation of the
// objects' generator references.
#include <algorithm>
#include <cmath>

#include "engine/effects/par_frame_tasks.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_rand.h"

// Raised to 1 by the view update when a system has particles in view. The update does not lower
// it, so one system out of view cannot undo what another has found.
u8 PAR_g_bParticlesInView = 0;

namespace {

// A system that fails the view test is hidden only if its generator has at least one of these
// flags. With none of them it stays visible.
constexpr u32 kForcedVisibleFlags = PAR_C_ulDrawOnlyVisible | PAR_C_ulSkipWhenHidden | PAR_C_ulKillWhenHidden;
constexpr u32 kZeroViewRadius = 0x800;  // render flag: the viewer test uses radius 0

// The views that the box and distance tests read, filled by PAR_fn_vPrepareViewTest. Entry i of
// both arrays belongs to the same viewport, and just the first ulCount entries are valid. Until
// the first preparation bAllSeen makes every box count as seen.
struct PreparedViews {
    bool bAllSeen = true;
    u32 ulCount = 0;
    REN_st_Frustum astFrustums[WOR_C_ulMaxViewports];
    MTH_st_Vector3 astViewers[WOR_C_ulMaxViewports];
};
PreparedViews g_stViews;

// The object's bounds for the test: its visual's box, else a cube of the
// generator's radius around the centre of its box (or its position).
bool ObjectBounds(GAO_st_GameObject* pObject, const PAR_st_Generator* g, GEO_st_Box* pBox)
{
    if ((pObject->m_ulIdentityFlags & GAO_C_ulVisual) && pObject->m_pstVisual && pObject->m_pstVisual->m_pstBox) {
        *pBox = *pObject->m_pstVisual->m_pstBox;
        return true;
    }
    // For example, a world box from 2 to 6 on x has its centre at 4, and a margin of 3 gives a
    // cube from 1 to 7. The size of the world box itself is not used.
    MTH_st_Vector3 c{0.0f, 0.0f, 0.0f};
    if ((pObject->m_ulIdentityFlags & GAO_C_ulBounds) && pObject->m_pstBounds) {
        const GEO_st_Box& b = pObject->m_pstBounds->m_stWorldBox;
        c = {(b.m_stMin.x + b.m_stMax.x) * 0.5f, (b.m_stMin.y + b.m_stMax.y) * 0.5f,
             (b.m_stMin.z + b.m_stMax.z) * 0.5f};
    } else if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject)) {
        c = *p;
    } else {
        return false;
    }
    const f32 r = g->m_fViewMargin;
    *pBox = GEO_st_Box{{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
    return true;
}

}  // namespace

// A camera linked to a transform uses that matrix, otherwise the one it stores. The result points
// into live camera data and is not a copy.
const MTH_st_Matrix* PAR_fn_pstCameraMatrix(const REN_st_Viewport* pViewport)
{
    const REN_st_Camera* c = pViewport ? pViewport->m_pstCamera : nullptr;
    if (!c)
        return nullptr;
    return c->m_pstTransform ? c->m_pstTransform : &c->m_stOwnTransform;
}

// Prefers the first entry whose viewport has flag 0x1 set. If there is none it falls back to the
// first entry, whose viewport may be null, so callers must check the result.
const REN_st_Viewport* PAR_fn_pstFirstView(const WOR_st_World* pWorld)
{
    if (!pWorld || !pWorld->m_stViewports.m_ulCount)
        return nullptr;
    const auto* pst = ENG_fn_pArrayData<const WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i)
        if (pst[i].m_pstViewport && (pst[i].m_pstViewport->m_uwFlags & 0x1))
            return pst[i].m_pstViewport;
    return pst[0].m_pstViewport;
}

// Must run before the systems of a frame are tested, as it replaces the shared views. The old
// count is dropped first, so a null world leaves no viewer behind.
void PAR_fn_vPrepareViewTest(const WOR_st_World* pWorld)
{
    PreparedViews& v = g_stViews;
    v.ulCount = 0;
    // With no renderer state or no frustum there is nothing to test against, so everything counts
    // as seen. The viewers are still gathered below, since distances are needed either way.
    v.bAllSeen = !REN_g_pstRendererState || !REN_g_pstRendererState->m_pstFrustum;
    if (!pWorld)
        return;
    const auto* pst = ENG_fn_pArrayData<const WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    const u32 n = std::min(pWorld->m_stViewports.m_ulCount, WOR_C_ulMaxViewports);
    for (u32 i = 0; pst && i < n; ++i) {
        const REN_st_Viewport* p = pst[i].m_pstViewport;
        const MTH_st_Matrix* m = PAR_fn_pstCameraMatrix(p);
        if (!p || !(p->m_uwFlags & 0x1) || !m)
            continue;
        REN_st_Frustum& f = v.astFrustums[v.ulCount];
        f.m_pmCamera = m;
        REN_fn_vSetFrustumMatrix(&p->m_mViewProjection, &f);
        // The viewer's position is the translation row of the camera matrix. The count moves on
        // only once both arrays are filled, so skipped viewports leave no gaps.
        v.astViewers[v.ulCount++] = {m->m[3][0], m->m[3][1], m->m[3][2]};
    }
}

bool PAR_fn_bBoxSeen(const GEO_st_Box* pBox)
{
    if (g_stViews.bAllSeen)
        return true;
    for (u32 i = 0; i < g_stViews.ulCount; ++i)
        if (REN_fn_lTestBoundsAgainstPlanes(pBox, g_stViews.astFrustums[i].m_astPlane) != 0)
            return true;
    return false;
}

// Squared distance from the nearest viewer to the box, less the radius. A viewer 10 away with a
// radius of 3 gives 7, stored as 49; one inside the radius gives 0. The root is needed because the
// radius comes off the plain distance. With no viewers the result is also 0, as if the viewer were
// at the box.
f32 PAR_fn_fViewDistanceSq(const GEO_st_Box* pBox, f32 fRadius)
{
    f32 fBest = -1.0f;
    for (u32 i = 0; i < g_stViews.ulCount; ++i) {
        const f32 d = std::max(0.0f, std::sqrt(GEO_fn_fPointBoxDistanceSq(pBox, &g_stViews.astViewers[i])) - fRadius);
        if (fBest < 0.0f || d * d < fBest)
            fBest = d * d;
    }
    return fBest < 0.0f ? 0.0f : fBest;
}

// Updates visibility, viewer distance and detail level of a system, then of its children. Full
// tests are spread over calls by a random delay, and bForced runs one at once.
void PAR_fn_vUpdateSystemView(GAO_st_GameObject* pObject, WOR_st_World* pWorld, PAR_cl_ParticleSystemInstance* s,
                              u8 bForced)
{
    const PAR_st_Generator* g = s ? s->m_pst_Generator : nullptr;
    if (!g || !pObject)
        return;
    bool bTest = true;
    // A delay of 3 lets three calls pass and tests on the fourth. The passed calls keep the last
    // visibility and distance, but still report particles in view.
    if (s->m_ucViewTestDelay != 0) {
        --s->m_ucViewTestDelay;
        if (!bForced) {
            bTest = false;
            if (PAR_fn_bAnyInView(s))
                PAR_g_bParticlesInView = 1;
        }
    }
    if (bTest) {
        // Systems started together drift apart this way instead of all being tested in the same
        // frame. A roll at half the maximum gives 1 + 2 = 3.
        s->m_ucViewTestDelay = u8(1 + s32(f32(MTH_fn_lRand()) / f32(MTH_C_lRandMax) * 5.0f));
        GEO_st_Box stBox;
        if (!ObjectBounds(pObject, g, &stBox))
            stBox = GEO_st_Box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        const GEO_st_Box stOwn{{s->m_st_Bounds[0], s->m_st_Bounds[1], s->m_st_Bounds[2]},
                               {s->m_st_Bounds[3], s->m_st_Bounds[4], s->m_st_Bounds[5]}};
        // The system's own bounds win when valid. The object's box serves until then, and a point
        // at the origin if the object has neither box nor position.
        if (GEO_fn_bIsBoxValid(&stOwn))
            stBox = stOwn;
        const bool bSeen = PAR_fn_bBoxSeen(&stBox);
        // Stored before the detail level and the in-view update run, so both work after this
        // test's distance is in place.
        s->m_fViewDistanceSq = PAR_fn_fViewDistanceSq(&stBox, (g->m_ulRenderFlags & kZeroViewRadius) ? 0.0f
                                                                                                    : g->m_fViewMargin);
        PAR_fn_vSelectLod(s);
        if (!bSeen) {
            s->m_bVisible = (g->m_ulFlags & kForcedVisibleFlags) == 0 ? 1 : 0;
        } else {
            s->m_bVisible = 1;
            PAR_fn_vUpdateInView(s, s->m_fViewDistanceSq);
            if (PAR_fn_bAnyInView(s))
                PAR_g_bParticlesInView = 1;
        }
    }
    // Children are visited even when this system skipped its test. They are not forced along with
    // the parent but keep their own delays.
    for (PAR_st_GeneratorRef* pChild : s->m_apst_Children)
        if (pChild && pChild->m_po_System)
            PAR_fn_vUpdateSystemView(pObject, pWorld, pChild->m_po_System, 0);
}

// Writes the value to a reference and all references below it. A reference without a system ends
// its branch, and the child links must not form a loop.
void PAR_fn_vCopyTreeValue(PAR_st_GeneratorRef* pstRef, u32 ulValue)
{
    if (!pstRef)
        return;
    pstRef->m_ulTreeValue = ulValue;
    if (PAR_cl_ParticleSystemInstance* s = pstRef->m_po_System)
        for (PAR_st_GeneratorRef* pChild : s->m_apst_Children)
            PAR_fn_vCopyTreeValue(pChild, ulValue);
}

void PAR_fn_vActivateObjectParticles(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    const auto* pst = WOR_fn_pSlots<const WOR_st_ObjectSlot>(&pWorld->mo_AllGameObjectTable);
    for (u32 i = 0; pst && i < pWorld->mo_AllGameObjectTable.m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pst[i]))
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(pst[i].m_pObject);
        if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulParticles) || !pObject->m_pstExtended)
            continue;
        if (PAR_st_GeneratorRef* r = pObject->m_pstExtended->m_pstGenerator) {
            // Activation comes first because the value travels down through m_po_System: a
            // reference that has no system yet would keep the value to itself.
            PAR_fn_vActivateGeneratorRef(r);
            PAR_fn_vCopyTreeValue(r, r->m_ulTreeValue);
        }
    }
}
