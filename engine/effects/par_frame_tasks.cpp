// The bodies of the frame tasks "Special FX" and "Dust FX": the per-frame
// work of effect lists, particle systems and force sources of the current
// world.
#include "engine/effects/par_frame_tasks.h"

#include <algorithm>
#include <mutex>

#include "engine/effects/env_decal_manager.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"

namespace {

constexpr u16 kSunFlags = LGT_C_uwSun | LGT_C_uwEnabled;

bool Paused(const WOR_st_World* pWorld)
{
    return pWorld->m_aucPaused[0] != 0;
}

// An object with this mode flag keeps running while the world is paused: its effect list gets the
// real time step and its particles skip the pause branch.
bool Exclusive(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ucModeFlags & GAO_C_ucModeExclusiveAI) != 0;
}

// The next slot of the vertex rings, its counters cleared and locked for the
// effect lists' updates to write into.
void AdvanceRings()
{
    REN_st_DynamicRings& r = REN_g_stDynamicRings;
    // The mask keeps the index between 0 and 3, so slot 3 is followed by slot 0.
    r.m_ulSetIndex = (r.m_ulSetIndex + 1) & 3u;
    r.m_lPointStart = 0;
    r.m_lQuadStart = 0;
    r.m_DrawEntries.m_ulCount = 0;
    REN_fn_bLockDynamicRings(&r);
}

// Unlocks the buffers of the slot that AdvanceRings chose, so it has to run before the index moves
// on. A null base pointer means there is nothing to unlock, and clearing both pointers makes a
// second call unlock nothing.
void UnlockRings()
{
    REN_st_DynamicRings& r = REN_g_stDynamicRings;
    const u32 ulSet = r.m_ulSetIndex & 3u;
    if (r.m_pQuadBase)
        GDRV_fn_vUnlockBuffer(r.m_apstQuadBuffers[ulSet]);
    if (r.m_pPointBase)
        GDRV_fn_vUnlockBuffer(r.m_apstPointBuffers[ulSet]);
    r.m_pQuadBase = nullptr;
    r.m_pPointBase = nullptr;
}

// Whether a movie that counts is playing: the movie player then slices the
// loader's updates.
bool MoviePlaying()
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    if (!poLoader)
        return false;
    std::lock_guard<std::recursive_mutex> lock(poLoader->m_oLock);
    return poLoader->m_bTimeSliced != 0;
}

// Brings one object's particle tree up to date in a fixed order: idle state, view state, then
// placement. Does nothing without a system that has a generator.
void UpdateObjectParticles(GAO_st_GameObject* pObject, WOR_st_World* pWorld, f32 fNow, bool bMovie)
{
    PAR_st_GeneratorRef* r = pObject->m_pstExtended ? pObject->m_pstExtended->m_pstGenerator : nullptr;
    PAR_cl_ParticleSystemInstance* s = r ? r->m_po_System : nullptr;
    if (!s || !s->m_pst_Generator)
        return;
    if (Paused(pWorld) && !Exclusive(pObject)) {
        // The last emit time follows the clock during a pause, so the paused span does not build
        // up as time since the last emission.
        PAR_fn_vSetLastEmitTime(s, fNow);
        return;
    }
    if (s->m_ulTreeState & PAR_C_ulTreeIdle) {
        // The idle verdict is worked out afresh: the old bits go first, then the idle bit returns
        // if the tree is still idle. A tree that was idle and finished can so pass the next test,
        // while one that is finished but not idle stops there.
        s->m_ulTreeState &= ~(PAR_C_ulTreeIdle | PAR_C_ulTreeFinished | PAR_C_ulTreeAllocatedIdle);
        if (PAR_fn_bIsTreeIdle(s))
            s->m_ulTreeState |= PAR_C_ulTreeIdle;
    }
    // A playing movie stops the update only here, after the idle state was refreshed.
    if ((s->m_ulTreeState & PAR_C_ulTreeFinished) || bMovie)
        return;
    PAR_fn_vUpdateSystemView(pObject, pWorld, s, 0);
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(pObject)) {
        PAR_fn_vUpdateGeneratorRef(m, r);
        return;
    }
    // Stands in for an object without a matrix: identity, with the position in the fourth row.
    // Position (5, 2, 1) gives the row 5, 2, 1, 1; without a position the system sits at the
    // origin.
    MTH_st_Matrix stPlacement{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    if (const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject)) {
        stPlacement.m[3][0] = p->x;
        stPlacement.m[3][1] = p->y;
        stPlacement.m[3][2] = p->z;
    }
    PAR_fn_vUpdateGeneratorRef(&stPlacement, r);
}

}  // namespace

LGT_st_Light* PAR_fn_pstFindSun(const WOR_st_World* pWorld)
{
    LGT_st_Light* pSun = nullptr;
    if (!pWorld)
        return nullptr;
    GAO_fn_vForEachInSlice(pWorld->m_stCategoryArray, GAO_C_eCategoryLight, [&](GAO_st_GameObject* pObject) {
        LGT_st_Light* l = pObject->m_pstExtended ? pObject->m_pstExtended->m_pstLight : nullptr;
        // The walk runs on after a match, so the test of pSun is what makes the first light win.
        if (!pSun && l && (l->m_uwFlags & kSunFlags) == kSunFlags)
            pSun = l;
    });
    return pSun;
}

void PAR_fn_vSpecialFXFrameOn(WOR_st_World* pWorld, f32 fDt)
{
    if (!pWorld)
        return;
    const bool bPaused = Paused(pWorld);
    if (!bPaused)
        ENV_fn_vBuildDecalGeometry(fDt);
    // Without a view or a camera matrix the camera of an earlier frame stays in use.
    if (const MTH_st_Matrix* m = PAR_fn_pstCameraMatrix(PAR_fn_pstFirstView(pWorld)))
        PAR_g_stMainCamera = *m;
    AdvanceRings();
    LGT_st_Light* pSun = PAR_fn_pstFindSun(pWorld);
    GAO_fn_vForEachInSlice(pWorld->m_stVisibleArray, GAO_C_ulVisibleEffectLists, [&](GAO_st_GameObject* pObject) {
        PAR_st_EffectList* pList = pObject->m_pstExtended ? pObject->m_pstExtended->m_pstEffectList : nullptr;
        if (!pList)
            return;
        for (u32 i = 0; pList->m_pstEntries && i < pList->m_ucCount; ++i) {
            PAR_st_AttachedEffect& e = pList->m_pstEntries[i];
            auto* pInstance = static_cast<PAR_st_EmitterInstance*>(e.m_p_Object);
            if (e.m_ulKind != PAR_C_ulElementEmitter || !pInstance)
                continue;
            const bool bSunLit = pInstance->m_pst_Desc && (pInstance->m_pst_Desc->m_ulFlagsA & PAR_C_ulEmitterSunLit);
            // Written anew each frame, so an emitter does not keep a light that has since stopped
            // being the sun.
            pInstance->m_pstLight = bSunLit ? pSun : nullptr;
        }
        // A paused list is still updated, with a step of 0, unless its object is exclusive.
        PAR_fn_vUpdateEffectList(pList, bPaused && !Exclusive(pObject) ? 0.0f : fDt);
    });
    UnlockRings();
}

void PAR_fn_vSpecialFXFrame()
{
    PAR_fn_vSpecialFXFrameOn(WOR_fn_pstGetCurrentWorld(), ENG_fn_pdGetClock()->m_fGameFrameTime);
}

void ENV_fn_vDustFXFrameOn(WOR_st_World* pWorld, f32 fDt, f32 fNow)
{
    if (!pWorld)
        return;
    const auto* pst = ENG_fn_pArrayData<const WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    // The matrices come first because PAR_fn_vPrepareViewTest takes its frustums from them, and
    // the particle pass below tests against those.
    for (u32 i = 0; pst && i < pWorld->m_stViewports.m_ulCount; ++i)
        if (pst[i].m_pstViewport)
            REN_fn_vUpdateViewProjection(pst[i].m_pstViewport);
    PAR_fn_vPrepareViewTest(pWorld);
    ENV_fn_vUpdateDeflectorTable(pWorld, fDt);
    // The pooled effects were advanced by the task before this call.
    PAR_g_bParticlesInView = 0;
    // Asked once before the walk, so the loader is locked once and every object of the frame gets
    // the same answer.
    const bool bMovie = MoviePlaying();
    GAO_fn_vForEachInSlice(pWorld->m_stVisibleArray, GAO_C_ulVisibleDust, [&](GAO_st_GameObject* pObject) {
        if (pObject->m_ulIdentityFlags & GAO_C_ulParticles)
            UpdateObjectParticles(pObject, pWorld, fNow, bMovie);
    });
}

void ENV_fn_vDustFXFrame()
{
    const ENG_st_Clock* c = ENG_fn_pdGetClock();
    ENV_fn_vDustFXFrameOn(WOR_fn_pstGetCurrentWorld(), c->m_fGameFrameTime, f32(c->m_dTotalGameTime));
}

// "Impact manager": the decals whose placement waited for this task.
void ENV_fn_vUpdateBoneDecals()
{
    ENV_fn_vClipDeferredDecals();
}
