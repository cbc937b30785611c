/*
 * Keeps the globals that particle code shares (light, deflectors, ray cast), resets and copies
 * particle records, evaluates packed key curves and detaches dying parents. The update writes the
 * live state, PAR_fn_vTakeDrawCopy snapshots it, and the two draw getters pick the snapshot or the
 * live values by one threading test. The four curve evaluators are thin wrappers of EvalView,
 * which differ in key layout. The forget functions walk a system tree and null pointers to a
 * particle whose slot is about to be reused or freed.
 */
#include "engine/effects/par_particle.h"

#include <cstring>

#include "engine/foundation/eng_task.h"
#include "engine/physics/phy_queries.h"

LGT_st_Light* PAR_g_pstParticleLight = nullptr;
MTH_st_Matrix* PAR_g_pstParticleLightPlacement = nullptr;
GAO_st_Deflector* PAR_g_apstDeflectors[PAR_C_ulMaxDeflectors] = {};
u32 PAR_g_ulDeflectorCount = 0;
u32 PAR_g_ulParticleUpdates = 0;
PAR_tdpfnRayCast PAR_g_pfnRayCast = &PHY_fn_bRaycastClosestSegment;

namespace {

// Keys of each packed view kind: the components interpolated, the index of
// the time, and the floats of one key.
template <u32 Components, u32 TimeIndex, u32 KeyFloats>
void EvalView(const PAR_st_CurveView* pstView, f32 fTime, f32* pfOut)
{
    // Zeroing first makes a missing or empty view evaluate to 0 in all components.
    for (u32 c = 0; c < Components; ++c)
        pfOut[c] = 0.0f;
    if (!pstView || !pstView->m_pKeys || pstView->m_ulCount == 0)
        return;
    const auto* pf = static_cast<const f32*>(pstView->m_pKeys);
    const u32 n = pstView->m_ulCount;
    if (n == 1) {
        for (u32 c = 0; c < Components; ++c)
            pfOut[c] = pf[c];
        return;
    }
    // Times compare as unsigned bit patterns: the order of non-negative floats.
    u32 ulT;
    // The time must not be negative: a set sign bit makes the pattern larger than that of any
    // non-negative key, so the scan would run to the end and use the last segment.
    std::memcpy(&ulT, &fTime, sizeof ulT);
    u32 i = 0;
    for (; i < n; ++i) {
        u32 ulKey;
        std::memcpy(&ulKey, &pf[i * KeyFloats + TimeIndex], sizeof ulKey);
        if (ulKey >= ulT)
            break;
    }
    // Past the last key the last pair is kept and extrapolated. With keys 2 at time 0 and 4 at
    // 0.5, time 0.75 gives weight 1.5 and the value 5.
    if (i == n)
        i = n - 1;
    // At or before the first key the first pair serves, so k0 never points in front of the array.
    if (i == 0)
        i = 1;
    const f32* k0 = pf + (i - 1) * KeyFloats;
    const f32* k1 = pf + i * KeyFloats;
    const f32 fSpan = k1[TimeIndex] - k0[TimeIndex];
    // Two keys at one time have no slope: hold the later one rather than
    // divide by zero.
    if (fSpan == 0.0f) {
        for (u32 c = 0; c < Components; ++c)
            pfOut[c] = k1[c];
        return;
    }
    const f32 fW = (fTime - k0[TimeIndex]) / fSpan;
    for (u32 c = 0; c < Components; ++c)
        pfOut[c] = k0[c] + fW * (k1[c] - k0[c]);
}

}  // namespace

// Leaves m_stDrawState and m_fDrawSettleAngle alone, since drawing may still read them. Zeroing
// the state also drops its light pointers, and a zero flag word marks the modulation as absent.
void PAR_fn_vClearParticle(PAR_st_Particle* p)
{
    p->m_ucFlags = 0;
    p->m_ucFrameByte = 0;
    p->m_uwBounceCount = 0;
    p->m_fAge = 0.0f;
    p->m_ulModeWord = 0;
    p->m_fSpawnTime = 0.0f;
    p->m_pstParent = nullptr;
    p->m_fCyclePeriod = 0.0f;
    std::memset(&p->m_stState, 0, sizeof p->m_stState);
    std::memset(&p->m_stModulation, 0, sizeof p->m_stModulation);
    p->m_vStickNormal = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    p->m_fSettleAngle = 0.0f;
    p->m_fSettleSpeed = 0.0f;
    p->m_bMesh = 0;
    p->m_bStuck = 0;
}

// Copies m_pstParent too, but particles that name the source as their parent are not redirected to
// the destination.
void PAR_fn_vCopyParticle(PAR_st_Particle* pstDest, const PAR_st_Particle* pstSource)
{
    if (pstDest == pstSource)
        return;
    // The whole-record assignment below overwrites the destination's draw copy, so it is saved
    // here and put back afterwards.
    const PAR_st_ParticleState stDraw = pstDest->m_stDrawState;
    const f32 fDrawSettle = pstDest->m_fDrawSettleAngle;
    *pstDest = *pstSource;
    pstDest->m_stDrawState = stDraw;
    pstDest->m_fDrawSettleAngle = fDrawSettle;
}

void PAR_fn_vTakeDrawCopy(PAR_st_Particle* p)
{
    p->m_stDrawState = p->m_stState;
    p->m_fDrawSettleAngle = p->m_fSettleAngle;
}

// The pointer leads into the particle itself, so it is valid no longer than the slot's contents.
const PAR_st_ParticleState* PAR_fn_pstGetDrawState(const PAR_st_Particle* p)
{
    return ENG_fn_bIsMultiThreaded() ? &p->m_stDrawState : &p->m_stState;
}

f32 PAR_fn_fGetDrawSettleAngle(const PAR_st_Particle* p)
{
    return ENG_fn_bIsMultiThreaded() ? p->m_fDrawSettleAngle : p->m_fSettleAngle;
}

f32 PAR_fn_fEvalScalarView(const PAR_st_CurveView* pstView, f32 fTime)
{
    f32 f;
    // A key is two floats, the value and then its time.
    EvalView<1, 1, 2>(pstView, fTime, &f);
    return f;
}

void PAR_fn_vEvalVec2View(const PAR_st_CurveView* pstView, f32 fTime, PAR_st_Vector4* pstOut)
{
    f32 af[2];
    // A key is x, y, time; the two unused lanes of the result become 0.
    EvalView<2, 2, 3>(pstView, fTime, af);
    *pstOut = PAR_st_Vector4{af[0], af[1], 0.0f, 0.0f};
}

void PAR_fn_vEvalVec3View(const PAR_st_CurveView* pstView, f32 fTime, PAR_st_Vector4* pstOut)
{
    // The fourth lane is the interpolated time word, of no use to callers.
    f32 af[4];
    EvalView<4, 3, 4>(pstView, fTime, af);
    *pstOut = PAR_st_Vector4{af[0], af[1], af[2], af[3]};
}

void PAR_fn_vEvalColorView(const PAR_st_CurveView* pstView, f32 fTime, PAR_st_Vector4* pstOut)
{
    f32 af[4];
    // Keys are eight floats apart: four colour components, the time at index 4, and three floats
    // that are not read.
    EvalView<4, 4, 8>(pstView, fTime, af);
    *pstOut = PAR_st_Vector4{af[0], af[1], af[2], af[3]};
}

void PAR_fn_vSetParticleLight(LGT_st_Light* pstLight, MTH_st_Matrix* pstPlacement)
{
    PAR_g_pstParticleLight = pstLight;
    PAR_g_pstParticleLightPlacement = pstPlacement;
}

// Compares addresses without reading through pstParticle, and scans the whole capacity rather than
// the live slots, so that no slot keeps a stale pointer.
void PAR_fn_vForgetParentParticle(PAR_cl_ParticleSystemInstance* poSystem, const PAR_st_Particle* pstParticle)
{
    if (!poSystem || !poSystem->m_pst_Particles)
        return;
    for (s32 i = 0; i < poSystem->m_lCapacity; ++i)
        if (poSystem->m_pst_Particles[i].m_pstParent == pstParticle)
            poSystem->m_pst_Particles[i].m_pstParent = nullptr;
}

namespace {

// Child references are owned by their parent system, so the tree has no
// cycle; the depth bound only guards a damaged one.
constexpr u32 kMaxTreeDepth = 32;

void ForgetInTree(PAR_st_GeneratorRef* pstRef, const PAR_st_Particle* pstParticle, u32 ulDepth)
{
    // Empty child slots end here as well, so the loop below can pass them on unchecked.
    if (!pstRef || !pstRef->m_po_System || ulDepth >= kMaxTreeDepth)
        return;
    PAR_cl_ParticleSystemInstance* poSystem = pstRef->m_po_System;
    PAR_fn_vForgetParentParticle(poSystem, pstParticle);
    for (PAR_st_GeneratorRef* pstChild : poSystem->m_apst_Children)
        ForgetInTree(pstChild, pstParticle, ulDepth + 1);
}

}  // namespace

void PAR_fn_vForgetParticleInTree(PAR_st_GeneratorRef* pstRef, const PAR_st_Particle* pstParticle)
{
    ForgetInTree(pstRef, pstParticle, 0);
}
