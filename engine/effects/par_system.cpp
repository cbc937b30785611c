// The particle system: its generator, its pool, the per-frame update of its
// tree, level of detail, the view test, pause and reset.
#include "engine/effects/par_system.h"

#include <cmath>
#include <cstring>

#include "engine/effects/env_environment.h"
#include "engine/effects/par_live_bits.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_task.h"
#include "engine/foundation/mth_matrix.h"
#include "trov/core/trov_memory.h"

// Runs trees of particle systems: the update walks from a root down, updating child systems before
// the parent's own particles, and the tree's idle and finished bits are kept on the root. A pool
// is freed once it holds no live particle, so most functions accept a system without one. The live
// bits, the live count and the capacity describe the same pool and must change together; the
// capacity in particular may change only after the old pool is freed. The depth limit bounds every
// recursive walk.
PAR_st_SystemStats PAR_g_stSystemStats = {};
u32 PAR_g_ulSystemsUpdated = 0;
PAR_cl_ParticleSystemInstance* PAR_g_apoUpdateDepth[PAR_C_ulMaxTreeDepth] = {};
u32 PAR_g_ulUpdateDepth = 0;

using namespace par_detail;

namespace {

constexpr f32 kRunStep = 0.033f;
// A particle that never comes down (endless or respawning) would hold the
// height timing for ever: it gives up after this many steps.
constexpr u32 kMaxHeightSteps = 30000;

// A system with no root pointer is itself the root.
PAR_cl_ParticleSystemInstance* RootOf(PAR_cl_ParticleSystemInstance* s)
{
    return s->m_po_Root ? s->m_po_Root : s;
}

// Calls the function on the parent before its children and passes the same function object down. A
// null system is skipped, and depths from 32 on are not visited.
template <class Fn>
void ForTree(PAR_cl_ParticleSystemInstance* s, Fn&& fn, u32 ulDepth = 0)
{
    if (!s || ulDepth >= PAR_C_ulMaxTreeDepth)
        return;
    fn(s);
    for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
        ForTree(ChildSystem(s, i), fn, ulDepth + 1);
}

bool IsTreeIdle(const PAR_cl_ParticleSystemInstance* s, u32 ulDepth)
{
    // A system without a generator counts as idle at once, and its children are not looked at.
    if (!s->m_pst_Generator)
        return true;
    // Three things together keep a tree busy: a generator that emits by itself, room for particles
    // and no pause. Pausing every such system therefore makes the tree idle even while particles
    // live.
    if (!(s->m_pst_Generator->m_ulFlags & PAR_C_ulNoSelfEmit) && s->m_lCapacity != 0 && !s->m_bPaused)
        return false;
    if (ulDepth + 1 >= PAR_C_ulMaxTreeDepth)
        return true;
    for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
        if (const PAR_cl_ParticleSystemInstance* c = ChildSystem(s, i); c && !IsTreeIdle(c, ulDepth + 1))
            return false;
    return true;
}

// Adds up the stored live counts without reading the bitmaps. Unlike the idle test it goes on to
// the children of a system that has no generator.
s32 CountTree(const PAR_cl_ParticleSystemInstance* s, u32 ulDepth)
{
    s32 l = s->m_lLiveCount;
    if (ulDepth + 1 < PAR_C_ulMaxTreeDepth)
        for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
            if (const PAR_cl_ParticleSystemInstance* c = ChildSystem(s, i))
                l += CountTree(c, ulDepth + 1);
    return l;
}

bool IsFinished(const PAR_cl_ParticleSystemInstance* s, u32 ulDepth)
{
    // Before the first emission a system that could still emit is unfinished even with no
    // particles. Once it has emitted, only live particles, its own or its children's, hold it
    // back.
    if ((!s->m_bHasEmitted && PAR_fn_bWillEmit(s)) || s->m_lLiveCount > 0)
        return false;
    if (ulDepth + 1 < PAR_C_ulMaxTreeDepth)
        for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
            if (const PAR_cl_ParticleSystemInstance* c = ChildSystem(s, i); c && !IsFinished(c, ulDepth + 1))
                return false;
    return true;
}

bool AnyInView(const PAR_cl_ParticleSystemInstance* s, u32 ulDepth)
{
    if (s->m_bInView)
        return true;
    if (ulDepth + 1 < PAR_C_ulMaxTreeDepth)
        for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
            if (const PAR_cl_ParticleSystemInstance* c = ChildSystem(s, i); c && AnyInView(c, ulDepth + 1))
                return true;
    return false;
}

}  // namespace

PAR_st_Vector4 PAR_fn_stChildOffset(const PAR_cl_ParticleSystemInstance* s, const PAR_st_ChildSlot& stSlot,
                                    const PAR_st_Vector4* pstOffset)
{
    PAR_st_Vector4 v = pstOffset ? *pstOffset : PAR_st_Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    // Only x, y and z are added; w stays that of the given offset, or 0. A given (1, 0, 0) and an
    // own (0, 2, 0) make (1, 2, 0).
    if (stSlot.m_ulFlags & PAR_C_ulChildOffset) {
        v.x += s->m_st_Offset[0];
        v.y += s->m_st_Offset[1];
        v.z += s->m_st_Offset[2];
    }
    return v;
}

// Overwrites the whole record and releases nothing, so the system must not hold a pool or a
// generator at this point. The returned pointer is the one passed in.
PAR_cl_ParticleSystemInstance* PAR_fn_pstInitSystemInstance(PAR_cl_ParticleSystemInstance* s,
                                                            PAR_st_GeneratorRef* pstOwner)
{
    *s = PAR_cl_ParticleSystemInstance{};
    s->m_pst_OwnerRef = pstOwner;
    return s;
}

void PAR_fn_vRefreshTreeState(PAR_cl_ParticleSystemInstance* s)
{
    PAR_cl_ParticleSystemInstance* r = RootOf(s);
    // The old bits go first because the steps below only set bits. The allocated-idle bit is not
    // set again here; that happens in PAR_fn_vAllocParticles.
    r->m_ulTreeState &= ~(PAR_C_ulTreeIdle | PAR_C_ulTreeFinished | PAR_C_ulTreeAllocatedIdle);
    if (PAR_fn_bIsTreeIdle(r))
        r->m_ulTreeState |= PAR_C_ulTreeIdle;
    // Finished implies idle, so the particles are counted only for an idle tree.
    if ((r->m_ulTreeState & PAR_C_ulTreeIdle) && PAR_fn_lCountTreeParticles(r) == 0)
        r->m_ulTreeState |= PAR_C_ulTreeFinished;
}

namespace {

s32 PlayGenerator(PAR_st_Generator* g, PAR_cl_ParticleSystemInstance* s, bool bHeld)
{
    s32 lChanged = 0;
    // The system already has its hold on this generator, so the one the caller brought is given
    // back; otherwise the generator would keep one hold too many.
    if (bHeld && g == s->m_pst_Generator)
        PAR_fn_vReleaseGenerator(g);
    if (g != s->m_pst_Generator) {
        // The old pool goes while the capacity still has the old generator's value, which both
        // calls use to walk the pool and to correct the totals.
        PAR_fn_vKillParticles(s);
        PAR_fn_vFreeParticles(s);
        // A hold that cannot be taken leaves the system with no generator. The old one is still
        // let go, and the call still answers 1.
        if (!bHeld && !PAR_fn_bHoldGenerator(g))
            g = nullptr;
        PAR_fn_vReleaseGenerator(s->m_pst_Generator);
        s->m_pst_Generator = g;
        s->m_fLastEmitTime = 0.0f;
        s->m_bHasEmitted = 0;
        if (g) {
            // The clamp is written back to the generator because the update compares its maximum
            // with the capacity: -1 against 0 would differ on every frame.
            if (g->m_lMaxParticles < 0)
                g->m_lMaxParticles = 0;
            s->m_lCapacity = g->m_lMaxParticles;
            s->m_bEmitting = !(g->m_ulFlags & PAR_C_ulNoSelfEmit);
        } else {
            s->m_lCapacity = 0;
            s->m_bEmitting = 0;
        }
        // Comes after the capacity is set, since the velocity range is copied only when the
        // capacity is not 0.
        PAR_fn_vCopyGeneratorParams(s);
        lChanged = 1;
    }
    PAR_fn_vRefreshTreeState(s);
    return lChanged;
}

}  // namespace

s32 PAR_fn_lSetSystemGenerator(PAR_st_Generator* g, PAR_cl_ParticleSystemInstance* s)
{
    return PlayGenerator(g, s, false);
}

s32 PAR_fn_lGiveSystemGenerator(PAR_st_Generator* g, PAR_cl_ParticleSystemInstance* s)
{
    return PlayGenerator(g, s, true);
}

// Overwrites the system's own settings with the generator's, so a scale or colour override meant
// to last must be set after the generator is chosen.
void PAR_fn_vCopyGeneratorParams(PAR_cl_ParticleSystemInstance* s)
{
    const PAR_st_Generator* g = s->m_pst_Generator;
    if (!g)
        return;
    const PAR_st_CurveView& stA = g->m_ast_Views[PAR_e_ViewVelocityA];
    const PAR_st_CurveView& stB = g->m_ast_Views[PAR_e_ViewVelocityB];
    // Without room for particles, or with either key missing, the system keeps the velocity range
    // it had.
    if (s->m_lCapacity != 0 && stA.m_ulCount && stA.m_pKeys && stB.m_ulCount && stB.m_pKeys) {
        std::memcpy(s->m_st_VelocityMin, stA.m_pKeys, sizeof s->m_st_VelocityMin);
        std::memcpy(s->m_st_VelocityMax, stB.m_pKeys, sizeof s->m_st_VelocityMax);
    }
    // The generator's rate doubles as the lower bound of a burst.
    s->m_ulBurstMin = g->m_ulRate;
    s->m_ulBurstMax = g->m_ulBurstMax;
    s->m_fSizeScale = s->m_fLifeScale = s->m_fAlphaScale = 1.0f;
    s->m_fRadiusMin = g->m_fRadiusMin;
    s->m_fRadiusMax = g->m_fRadiusMax;
    s->m_ulShape = g->m_ulShape;
    std::memcpy(s->m_st_ExtentMin, g->m_st_ExtentMin, sizeof s->m_st_ExtentMin);
    std::memcpy(s->m_st_ExtentMax, g->m_st_ExtentMax, sizeof s->m_st_ExtentMax);
    std::memcpy(s->m_st_Offset, g->m_st_Offset, sizeof s->m_st_Offset);
    std::memcpy(s->m_st_ShapeAxis, g->m_st_ShapeAxis, sizeof s->m_st_ShapeAxis);
    s->m_bColorOverride = 0;
}

bool PAR_fn_bIsTreeIdle(const PAR_cl_ParticleSystemInstance* s)
{
    return IsTreeIdle(s, 0);
}

s32 PAR_fn_lCountTreeParticles(const PAR_cl_ParticleSystemInstance* s)
{
    return CountTree(s, 0);
}

// Empties the slots but keeps the memory. The capacity must still be the one the pool was made
// with, as it bounds the walk. The live count becomes 0 even when there is no pool.
void PAR_fn_vKillParticles(PAR_cl_ParticleSystemInstance* s)
{
    if (s->m_pst_Particles && s->m_pul_LiveBits) {
        for (s32 i = 0; i < s->m_lCapacity; ++i) {
            if (!IsLive(s->m_pul_LiveBits, i))
                continue;
            PAR_st_Particle* p = &s->m_pst_Particles[i];
            // The owner's tree is told before the flags are cleared, because the test needs the
            // alive bit and the record must still be there.
            if ((p->m_ucFlags & PAR_C_ucParticleAlive) && s->m_pst_OwnerRef)
                PAR_fn_vForgetParticleInTree(s->m_pst_OwnerRef, p);
            p->m_ucFlags = 0;
            SetLive(s->m_pul_LiveBits, i, false);
        }
    }
    s->m_lLiveCount = 0;
}

void PAR_fn_vKillTreeParticles(PAR_cl_ParticleSystemInstance* s)
{
    ForTree(s, [](PAR_cl_ParticleSystemInstance* t) { PAR_fn_vKillParticles(t); });
}

void PAR_fn_vFreeParticles(PAR_cl_ParticleSystemInstance* s)
{
    PAR_fn_vKillParticles(s);
    if (s->m_pst_Particles) {
        // The totals are lowered by the present capacity, so it must match the pool being freed.
        // Clearing the pointers afterwards means a second call does not subtract again.
        --PAR_g_stSystemStats.m_ulPools;
        PAR_g_stSystemStats.m_ullPoolBytes -= u64(s->m_lCapacity) * sizeof(PAR_st_Particle);
    }
    ENG_fn_vAlignedFree16(s->m_pst_Particles);
    ENG_fn_vAlignedFree16(s->m_pul_LiveBits);
    ENG_fn_vAlignedFree16(s->m_pul_DrawBits);
    s->m_pst_Particles = nullptr;
    s->m_pul_LiveBits = s->m_pul_DrawBits = nullptr;
    s->m_lLiveCount = 0;
    s->m_lDrawLiveCount = 0;
    PAR_cl_ParticleSystemInstance* r = RootOf(s);
    // Losing the last particles can finish a tree that was already idle. The idle bit itself is
    // taken as it stands and not worked out again.
    if ((r->m_ulTreeState & PAR_C_ulTreeIdle) && PAR_fn_lCountTreeParticles(r) == 0)
        r->m_ulTreeState |= PAR_C_ulTreeFinished;
}

void PAR_fn_vAllocParticles(PAR_cl_ParticleSystemInstance* s)
{
    // The old pool is freed before the capacity is read from the generator, so its size is still
    // known. Without a generator the present capacity is used.
    PAR_fn_vFreeParticles(s);
    if (PAR_st_Generator* g = s->m_pst_Generator) {
        PAR_fn_vDropStoredCurves(g);
        if (g->m_lMaxParticles < 0)
            g->m_lMaxParticles = 0;
        s->m_lCapacity = g->m_lMaxParticles;
        s->m_lLiveCount = 0;
    }
    if (s->m_lCapacity > 0) {
        s->m_pst_Particles = ENG_fn_pNewZeroed16<PAR_st_Particle>(u32(s->m_lCapacity));
        s->m_pul_LiveBits = ENG_fn_pNewZeroed16<u32>(BitWords(s->m_lCapacity));
        s->m_pul_DrawBits = ENG_fn_pNewZeroed16<u32>(BitWords(s->m_lCapacity));
        // All three arrays are needed, so one failure drops the others too, and a set particle
        // pointer then implies both bitmaps. The totals and the tree state are left alone in that
        // case.
        if (!s->m_pst_Particles || !s->m_pul_LiveBits || !s->m_pul_DrawBits) {
            // No memory: the system stays without a pool and emits nothing.
            ENG_fn_vAlignedFree16(s->m_pst_Particles);
            ENG_fn_vAlignedFree16(s->m_pul_LiveBits);
            ENG_fn_vAlignedFree16(s->m_pul_DrawBits);
            s->m_pst_Particles = nullptr;
            s->m_pul_LiveBits = s->m_pul_DrawBits = nullptr;
            return;
        }
        ++PAR_g_stSystemStats.m_ulPools;
        PAR_g_stSystemStats.m_ullPoolBytes += u64(s->m_lCapacity) * sizeof(PAR_st_Particle);
    }
    PAR_cl_ParticleSystemInstance* r = RootOf(s);
    // An idle tree that has just been given a pool is no longer finished, even though no particle
    // is live yet.
    if (r->m_ulTreeState & PAR_C_ulTreeIdle) {
        r->m_ulTreeState &= ~PAR_C_ulTreeFinished;
        r->m_ulTreeState |= PAR_C_ulTreeAllocatedIdle;
    }
}

bool PAR_fn_bWillEmit(const PAR_cl_ParticleSystemInstance* s)
{
    const PAR_st_Generator* g = s->m_pst_Generator;
    if (!g || s->m_lCapacity == 0)
        return false;
    const u32 ulMode = g->m_ulFlags & PAR_C_ulEmitMask;
    // A burst is judged by the system's own bounds, which may have been changed since they were
    // copied; the rate below is read from the generator.
    if (ulMode == PAR_C_ulEmitBurst && s->m_ulBurstMin == 0 && s->m_ulBurstMax == 0)
        return false;
    if (ulMode == PAR_C_ulEmitRate && g->m_ulRate == 0)
        return false;
    // A lifetime range of exactly 0 to 0 rules out emission; one bound other than 0 is enough to
    // allow it.
    return !(g->m_fLifeMin == 0.0f && g->m_fLifeMax == 0.0f);
}

bool PAR_fn_bIsSystemFinished(const PAR_cl_ParticleSystemInstance* s)
{
    return IsFinished(s, 0);
}

void PAR_fn_vUpdateSystemTree(PAR_cl_ParticleSystemInstance* s, u32 ulDepth, const MTH_st_Matrix* pstPlacement,
                              f32 fTime, f32 fDt, u8 bSuppress, const PAR_st_Vector4* pstOffset, u32* pulCounter,
                              const PAR_st_Generator* pstParentGenerator)
{
    if (!s || !pstPlacement || ulDepth >= PAR_C_ulMaxTreeDepth)
        return;
    // 1.
    const f32 afEmpty[6] = {1000000.0f, 1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f, -1000000.0f};
    // The box starts inside out, with its minimum above its maximum. A system that returns early
    // keeps it so, and PAR_fn_vUpdateInView then takes it as out of view.
    std::memcpy(s->m_st_Bounds, afEmpty, sizeof afEmpty);
    PAR_g_apoUpdateDepth[ulDepth] = s;
    PAR_g_ulUpdateDepth = ulDepth;
    // The index is taken before the children are visited, so a parent has a lower number than its
    // children. Systems without a generator use up a number as well.
    if (pulCounter)
        s->m_ulUpdateIndex = (*pulCounter)++;
    s->m_bUpdated = 0;
    s->m_st_WorldPos[0] = pstPlacement->m[3][0];
    s->m_st_WorldPos[1] = pstPlacement->m[3][1];
    s->m_st_WorldPos[2] = pstPlacement->m[3][2];
    // 2 to 5.
    PAR_st_Generator* g = s->m_pst_Generator;
    if (!g)
        return;
    // When the clock has gone back, as after a restart, the last emission moves with it. With 12.0
    // stored and a time of 3.0, the elapsed time becomes 0 instead of -9.
    if (fTime < s->m_fLastEmitTime)
        s->m_fLastEmitTime = fTime;
    PAR_st_Vector4 stOrigin{s->m_st_Offset[0], s->m_st_Offset[1], s->m_st_Offset[2], s->m_st_Offset[3]};
    if (pstOffset) {
        stOrigin.x += pstOffset->x;
        stOrigin.y += pstOffset->y;
        stOrigin.z += pstOffset->z;
    }
    PAR_fn_vCountChildSlots(g);
    // For a hidden system the kill flag comes before the skip flag, and both stop the children's
    // update too. With neither flag the update goes on as usual.
    if (!s->m_bVisible) {
        if (g->m_ulFlags & PAR_C_ulKillWhenHidden) {
            PAR_fn_vKillTreeParticles(s);
            return;
        }
        if (g->m_ulFlags & PAR_C_ulSkipWhenHidden)
            return;
    }
    // Both values are squared distances. Too far away, the whole subtree stands still, though its
    // particles are kept.
    if (s->m_fViewDistanceSq > g->m_fMaxDistanceSq)
        return;
    // 6, 7.
    ++PAR_g_ulSystemsUpdated;
    // The generator's maximum can change while it plays. The pool is then freed at its old size
    // before the new capacity is stored; the other order would walk past the old arrays or get the
    // totals wrong.
    if (g->m_lMaxParticles != s->m_lCapacity) {
        PAR_fn_vFreeParticles(s);
        s->m_lCapacity = g->m_lMaxParticles > 0 ? g->m_lMaxParticles : 0;
    }
    s->m_st_EmitterMatrix = *pstPlacement;
    // 8. The children.
    ForUsedChildren(s, g, pstOffset, [&](PAR_cl_ParticleSystemInstance* c, const PAR_st_Vector4& v) {
        const PAR_st_Generator* pstPass = nullptr;
        // The generator handed down is the one this system received, or else its own if it has
        // room for particles. If root A has room and B and C below it both carry the flag, C gets
        // A's generator and not B's.
        if (c->m_pst_Generator && (c->m_pst_Generator->m_ulFlags2 & PAR_C_ulParentAlphaCurves))
            pstPass = pstParentGenerator ? pstParentGenerator : (s->m_lCapacity > 0 ? g : nullptr);
        PAR_fn_vUpdateSystemTree(c, ulDepth + 1, pstPlacement, fTime, fDt, bSuppress, &v, pulCounter, pstPass);
    });
    // The children have left their own depth in the shared variable, so it is put back before this
    // system's particles run.
    PAR_g_ulUpdateDepth = ulDepth;
    // 9, 10.
    if (s->m_lLiveCount == 0 && s->m_pst_Particles)
        PAR_fn_vFreeParticles(s);
    // Tested after the children, so a parent with no particles of its own still drives them.
    if (s->m_lCapacity == 0 || (!s->m_bEmitting && s->m_lLiveCount == 0))
        return;
    // 11, 12.
    if (s->m_bEmitting && !bSuppress)
        PAR_fn_ulEmitStep(s, pstPlacement, fTime, fDt, pstOffset);
    // Emission may have produced nothing, and a failed allocation leaves no pool, so both are
    // tested again.
    if (s->m_lLiveCount == 0 || !s->m_pst_Particles)
        return;
    s->m_bUpdated = 1;
    // These fields are the context the particle update reads from the system. The matrix is kept
    // as the caller's pointer and not as a copy.
    s->m_pst_Matrix = pstPlacement;
    s->m_fTime = fTime;
    s->m_fDeltaTime = fDt;
    s->m_pst_CurGenerator = g;
    s->m_po_Owner = s;
    // Live slots can lie anywhere in the pool, so the whole capacity is walked and not just the
    // live count.
    for (s32 i = 0; i < s->m_lCapacity; ++i) {
        if (!IsLive(s->m_pul_LiveBits, i))
            continue;
        PAR_st_Particle* p = &s->m_pst_Particles[i];
        PAR_fn_vUpdateParticle(p, s, &stOrigin, pstParentGenerator);
        // A particle that died in its update gives up its slot at once: the bit and the count
        // change together.
        if (!(p->m_ucFlags & PAR_C_ucParticleAlive)) {
            SetLive(s->m_pul_LiveBits, i, false);
            if (s->m_lLiveCount > 0)
                --s->m_lLiveCount;
        }
    }
}

void PAR_fn_vPauseSystem(PAR_cl_ParticleSystemInstance* s, u8 bPause, u8 bRecursive)
{
    const f32 fClock = f32(ENG_fn_pdGetClock()->m_dTotalGameTime);
    auto Apply = [&](PAR_cl_ParticleSystemInstance* t) {
        if (bPause) {
            t->m_bPaused = 1;
            // Keeps how far the system was past its last emission. Paused at 20.0 after an
            // emission at 19.96, it stores 0.04; resumed at 50.0, the last emission becomes 49.96.
            t->m_fPausedElapsed = fClock - t->m_fLastEmitTime;
        } else {
            t->m_bPaused = 0;
            f32 f = t->m_fPausedElapsed;
            // At most 0.1 s is carried over, so a long gap before the pause does not make up its
            // emissions all at once on resuming.
            f = f < 0.0f ? 0.0f : (f > 0.1f ? 0.1f : f);
            t->m_fLastEmitTime = fClock - f;
            t->m_fPausedElapsed = 0.0f;
        }
    };
    if (bRecursive)
        ForTree(s, Apply);
    else
        Apply(s);
    // The idle test reads the pause flags, so the root's bits are worked out after they have
    // changed.
    PAR_fn_vRefreshTreeState(s);
}

void PAR_fn_vResetSystem(PAR_cl_ParticleSystemInstance* s)
{
    // Kills the particles but keeps the pools, and puts the emission state back to what the
    // generator's flag gives. A pause stays in force.
    ForTree(s, [](PAR_cl_ParticleSystemInstance* t) {
        PAR_fn_vKillParticles(t);
        t->m_fRateTime = t->m_fLastEmitTime = 0.0f;
        t->m_bHasEmitted = 0;
        t->m_bEmitting = t->m_pst_Generator ? !(t->m_pst_Generator->m_ulFlags & PAR_C_ulNoSelfEmit) : 0;
    });
}

void PAR_fn_vSetLastEmitTime(PAR_cl_ParticleSystemInstance* s, f32 fTime)
{
    ForTree(s, [fTime](PAR_cl_ParticleSystemInstance* t) { t->m_fLastEmitTime = fTime; });
}

void PAR_fn_vSetAlphaMul(PAR_cl_ParticleSystemInstance* s, f32 fAlphaMul)
{
    ForTree(s, [fAlphaMul](PAR_cl_ParticleSystemInstance* t) { t->m_fAlphaMul = fAlphaMul; });
}

void PAR_fn_vSelectLod(PAR_cl_ParticleSystemInstance* s)
{
    const PAR_st_Generator* g = s->m_pst_Generator;
    if (!g)
        return;
    // The levels store plain distances while the system keeps the square.
    const f32 d = std::sqrt(s->m_fViewDistanceSq);
    const PAR_st_LodLevel* a = nullptr;  // the first level beyond d
    const PAR_st_LodLevel* b = nullptr;  // the last level within d
    // One pass finds both neighbours, which requires the enabled levels to stand in rising order
    // of distance. A level exactly at d counts as within it.
    for (const PAR_st_LodLevel& l : g->m_ast_Lod) {
        if (!(l.m_ulFlags & 0x1))
            continue;
        if (l.m_fDistance <= d)
            b = &l;
        else if (!a)
            a = &l;
    }
    PAR_st_LodLevel& o = s->m_st_Lod;
    if (!a && !b) {
        o.m_ulFlags = 0;
    } else if (!b) {
        o.m_ulFlags = (g->m_ulFlags & PAR_C_ulCollide) ? 3u : 1u;
        o.m_fDistance = d;
        // Nearer than the first level, the factors run from 1 at distance 0 to that level's
        // values. At 10 of 40 with a factor of 0.6 the result is -0.4 * 0.25 + 1 = 0.9. The
        // divisor is above d, so it is not 0.
        for (u32 k = 0; k < 6; ++k)
            o.m_af_Factor[k] = (a->m_af_Factor[k] - 1.0f) * (d / a->m_fDistance) + 1.0f;
    } else if (!a) {
        // Past the last level its values hold unchanged, and its own distance is stored instead of
        // d.
        o = *b;
    } else {
        // Here b is at or within d and a beyond it, so the divisor is positive. With levels at 20
        // and 60 and d at 30, t is 0.25, and factors 0.8 and 0.4 give 0.7.
        const f32 t = (d - b->m_fDistance) / (a->m_fDistance - b->m_fDistance);
        o.m_ulFlags = b->m_ulFlags;
        o.m_fDistance = d;
        for (u32 k = 0; k < 6; ++k)
            o.m_af_Factor[k] = b->m_af_Factor[k] + (a->m_af_Factor[k] - b->m_af_Factor[k]) * t;
    }
}

void PAR_fn_vUpdateInView(PAR_cl_ParticleSystemInstance* s, f32 fDistanceSq)
{
    const bool bCopy = ENG_fn_bIsMultiThreaded();
    ForTree(s, [fDistanceSq, bCopy](PAR_cl_ParticleSystemInstance* t) {
        // With several threads the drawing copy is tested, since the live box may be rewritten by
        // the next update at the same time.
        const f32* b = bCopy ? t->m_st_DrawBounds : t->m_st_Bounds;
        if (!(b[0] <= b[3] && b[1] <= b[4] && b[2] <= b[5])) {
            t->m_bInView = 0;
            return;
        }
        f32 fExtent = b[3] - b[0];
        fExtent = b[4] - b[1] > fExtent ? b[4] - b[1] : fExtent;
        fExtent = b[5] - b[2] > fExtent ? b[5] - b[2] : fExtent;
        // Half the longest side plus a margin of 15, enlarged by a fifth: a longest side of 10
        // gives (5 + 15) * 1.2 = 24, so squared distances up to 576 are in view.
        const f32 r = (fExtent * 0.5f + 15.0f) * 1.2f;
        // A negative distance puts every system with a valid box in view. The same distance is
        // used for the whole tree.
        t->m_bInView = fDistanceSq < 0.0f || fDistanceSq <= r * r;
    });
}

bool PAR_fn_bAnyInView(const PAR_cl_ParticleSystemInstance* s)
{
    return AnyInView(s, 0);
}

void PAR_fn_vGetSystemPosition(const PAR_cl_ParticleSystemInstance* s, MTH_st_Vector3* pstOut)
{
    *pstOut = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    if (!s->m_pst_Generator)
        return;
    const f32* pf = s->m_pst_Generator->m_st_LightOffset;
    const MTH_st_Vector3 v{pf[0], pf[1], pf[2]};
    // Uses the matrix stored by the last update that got past the hidden and distance tests, so a
    // skipped system answers with its earlier place.
    MTH_fn_vTransformPoint(&s->m_st_EmitterMatrix, &v, pstOut);
}

void PAR_fn_vGetSystemLightColor(f32 afOut[4], const PAR_cl_ParticleSystemInstance* s)
{
    const PAR_st_Generator* g = s->m_pst_Generator;
    if (!g) {
        afOut[0] = afOut[1] = afOut[2] = afOut[3] = 0.0f;
        return;
    }
    for (u32 k = 0; k < 3; ++k)
        afOut[k] = g->m_fLightIntensity * g->m_st_LightColor[k];
    afOut[3] = 1.0f;
}

f32 PAR_fn_fGetLightRangeEnd(const PAR_cl_ParticleSystemInstance* s)
{
    return s->m_pst_Generator ? s->m_pst_Generator->m_fLightRangeEnd : 5.0f;
}

f32 PAR_fn_fGetLightRangeStart(const PAR_cl_ParticleSystemInstance* s)
{
    return s->m_pst_Generator ? s->m_pst_Generator->m_fLightRangeStart : 3.0f;
}

void PAR_fn_vRunForTime(const MTH_st_Matrix* pstPlacement, PAR_cl_ParticleSystemInstance* s, f32 fStart,
                        f32 fDuration)
{
    // The last step may run past the duration: 0.1 s takes updates at 0, 0.033, 0.066 and 0.099,
    // which together advance 0.132 s. A duration of 0 or less runs none.
    for (f32 fElapsed = 0.0f; fElapsed < fDuration; fElapsed += kRunStep)
        PAR_fn_vUpdateSystemTree(s, 0, pstPlacement, fStart + fElapsed, kRunStep, 0, nullptr, nullptr, nullptr);
}

f32 PAR_fn_fTimeToReachHeight(PAR_cl_ParticleSystemInstance* s, const MTH_st_Matrix* pstPlacement,
                              PAR_st_Generator* g, const MTH_st_Vector3* pstPoint, f32 fHeight)
{
    if (!s || !g || !pstPlacement || !pstPoint)
        return 0.0f;
    // The trial particle lives on the stack, outside the pool and the live count. Its spawn still
    // draws from the shared random sequence and so shifts the values drawn later.
    PAR_st_Particle stParticle;
    // The spawn keeps flag bits it does not name, so the record has to start from zero.
    std::memset(&stParticle, 0, sizeof stParticle);
    const PAR_st_Vector4 stOrigin{0.0f, 0.0f, 0.0f, 0.0f};
    PAR_fn_vSpawnParticle(&stParticle, pstPlacement, &stOrigin, pstPoint, 0.0f, g, s, nullptr, 1.0f, 1.0f, 1.0f);
    f32 fElapsed = 0.0f;
    for (u32 ulStep = 0; ulStep < kMaxHeightSteps && stParticle.m_stState.m_vWorldPos.z > fHeight &&
                         (stParticle.m_ucFlags & PAR_C_ucParticleAlive);
         ++ulStep) {
        // The same context fields that the tree update fills in; they keep these trial values
        // after the function returns.
        s->m_pst_Matrix = pstPlacement;
        s->m_fTime = fElapsed;
        s->m_fDeltaTime = kRunStep;
        s->m_pst_CurGenerator = g;
        s->m_po_Owner = s;
        PAR_fn_vUpdateParticle(&stParticle, s, &stOrigin, nullptr);
        fElapsed += kRunStep;
    }
    // A multiple of the step: five updates give 0.165 s. The time is also returned when the
    // particle died on the way or the step limit, about 990 s, was reached.
    return fElapsed;
}
