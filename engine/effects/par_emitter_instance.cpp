/*
 * Manages the life of emitter instances and the particle buffer each one owns. A new instance gets
 * neutral defaults, a reset takes its settings from the description and drops the buffer, and an
 * allocation then sizes a new buffer from the description's particle limit and the record size of
 * its kind. Copying carries over the description and placement but no particles, so the
 * destination starts empty. The random draws that emission builds on and the box around an
 * instance's particles are also worked out here.
 */
#include "engine/effects/par_emitter_instance.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "trov/core/trov_memory.h"

f32 PAR_g_afParticleForce[3] = {0.557f, 0.557f, 0.557f};

void PAR_fn_vSetParticleForce(const MTH_st_Vector3* pstForce)
{
    PAR_g_afParticleForce[0] = pstForce->x;
    PAR_g_afParticleForce[1] = pstForce->y;
    PAR_g_afParticleForce[2] = pstForce->z;
}

s32 PAR_fn_lRandom17()
{
    return s32(MTH_fn_ulRandomStep() & 0x1FFFF);
}

f32 PAR_fn_fRandomUpTo(f32 fX)
{
    // The factor is 1/131071, rounded slightly down, so the result runs from 0 to just under fX.
    return f32(PAR_fn_lRandom17()) * fX * 0.00000762945f;
}

namespace {

// Clears the counts along with the pointer, so emission finds no room and does not touch the freed
// memory. The emitting flag goes too, and callers that want it must set it again afterwards.
void FreeBuffer(PAR_st_EmitterInstance* e)
{
    ENG_fn_vAlignedFree16(e->m_pParticles);
    e->m_pParticles = nullptr;
    e->m_ulBufferBytes = 0;
    e->m_uwLiveCount = 0;
    e->m_uwCapacity = 0;
    e->m_uwFlags &= u16(~PAR_C_uwEmitting);
}

}  // namespace

PAR_st_EmitterInstance* PAR_fn_pstCreateEmitterInstance()
{
    auto* e = ENG_fn_pNewZeroed16<PAR_st_EmitterInstance>();
    // Answers null when memory runs out. The instance belongs to the caller, who gives it back
    // through PAR_fn_vFreeEmitterInstance.
    if (e)
        PAR_fn_vInitEmitterInstance(e);
    return e;
}

void PAR_fn_vInitEmitterInstance(PAR_st_EmitterInstance* e)
{
    // Wipes the buffer and description pointers without releasing them, so it must not be used on
    // an instance that still holds either.
    std::memset(e, 0, sizeof *e);
    e->m_uwFlags = PAR_C_uwCreated;
    MTH_fn_vSetIdentity(&e->m_stMatrix);
    MTH_fn_vSetIdentity(&e->m_stElementMatrix);
    e->m_fLifeVariance = e->m_fRateScale = e->m_fDrawFraction = 1.0f;
    e->m_ucKind = PAR_e_KindSprites;
    e->m_lDrawSlot = -1;
}

void PAR_fn_vFreeEmitterInstance(PAR_st_EmitterInstance* e)
{
    if (!e)
        return;
    FreeBuffer(e);
    // Must come before the instance's memory is freed, while its address still identifies the
    // entries.
    REN_fn_vRemoveRingEntriesOf(e);
    PAR_fn_vReleaseEmitterDesc(e->m_pst_Desc);
    ENG_fn_vAlignedFree16(e);
}

void PAR_fn_vResetEmitterInstance(PAR_st_EmitterInstance* e)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    // A reset runs once: the flag set at the end blocks repeats until an initialisation or a copy
    // clears it. Without a description there is nothing to reset from.
    if ((e->m_uwFlags & PAR_C_uwResetDone) || !d)
        return;
    FreeBuffer(e);
    // Drops the flags that depend on the description first, so one left by an earlier description
    // cannot survive; the lines below set again those that apply.
    e->m_uwFlags &= u16(~(PAR_C_uwEmitting | PAR_C_uwCreated | PAR_C_uwTakeForce | PAR_C_uwDrag | PAR_C_uwAttached |
                          PAR_C_uwWindOnProcessor));
    e->m_uwBudget = d->m_uwMaxParticles;
    e->m_pstAttach = nullptr;
    e->m_fLifeVariance = e->m_fRateScale = e->m_fDrawFraction = 1.0f;
    e->m_fDt = e->m_fTime = e->m_fEmitTime = 0.0f;
    e->m_ucKind = d->m_ucParticleKind;
    e->m_fDrag = d->m_fDrag;
    if (e->m_fDrag != 0.0f)
        e->m_uwFlags |= PAR_C_uwDrag;
    if (d->m_ulFlagsA & PAR_C_ulEmitterOwnSpace)
        e->m_uwFlags |= PAR_C_uwAttached;
    if (d->m_ulFlagsA & PAR_C_ulEmitterWindOnProcessor)
        e->m_uwFlags |= PAR_C_uwWindOnProcessor;
    e->m_uwFlags |= PAR_C_uwResetDone;
}

void PAR_fn_vCopyEmitterInstance(PAR_st_EmitterInstance* pstTo, const PAR_st_EmitterInstance* pstFrom)
{
    // A description whose count refuses a further holder leaves the
    // destination with its own, its particles sized for that one.
    if (pstFrom->m_pst_Desc != pstTo->m_pst_Desc &&
        (!pstFrom->m_pst_Desc || PAR_fn_bHoldEmitterDesc(pstFrom->m_pst_Desc))) {
        // The new description is already held at this point, so the old one can be let go. The
        // buffer goes with it, since its record size may no longer fit.
        FreeBuffer(pstTo);
        PAR_fn_vReleaseEmitterDesc(pstTo->m_pst_Desc);
        pstTo->m_pst_Desc = pstFrom->m_pst_Desc;
    }
    pstTo->m_uwLiveCount = 0;
    pstTo->m_uwBudget = pstTo->m_pst_Desc ? pstTo->m_pst_Desc->m_uwMaxParticles : 0;
    // Matters only without a description; otherwise the allocation below replaces it with the
    // description's own limit.
    pstTo->m_uwCapacity = pstFrom->m_uwCapacity;
    if (!PAR_fn_bAllocEmitterParticles(pstTo))
        return;
    pstTo->m_fEmitTime = pstFrom->m_fEmitTime;
    pstTo->m_stMatrix = pstFrom->m_stMatrix;
    constexpr u16 uwCopied = PAR_C_uwEmitting | PAR_C_uwCreated | PAR_C_uwTakeForce;
    // Must follow the allocation, which clears the emitting flag as it frees the old buffer.
    // Reset-done is dropped so that the copy can be reset again.
    pstTo->m_uwFlags = u16((pstTo->m_uwFlags & ~(uwCopied | PAR_C_uwResetDone)) | (pstFrom->m_uwFlags & uwCopied));
}

bool PAR_fn_bEmitterUsesSpriteRecords(const PAR_st_EmitterDesc* d)
{
    return (d->m_ulFlagsA & PAR_C_ulEmitterSquare) || (d->m_ulFlagsB & PAR_C_ulEmitterPointSprites);
}

u32 PAR_fn_ulEmitterRecordSize(const PAR_st_EmitterInstance* e)
{
    switch (e->m_ucKind) {
    case PAR_e_KindMeshes:
        return sizeof(PAR_st_EmitterMeshParticle);
    case PAR_e_KindSpinSprites:
        return sizeof(PAR_st_EmitterSpinParticle);
    default:
        // Any other kind, known or not, is treated as sprites. Without a description the compact
        // record is assumed.
        return e->m_pst_Desc && !PAR_fn_bEmitterUsesSpriteRecords(e->m_pst_Desc) ? sizeof(PAR_st_EmitterQuadParticle)
                                                                               : sizeof(PAR_st_EmitterParticle);
    }
}

bool PAR_fn_bAllocEmitterParticles(PAR_st_EmitterInstance* e)
{
    // With a description the buffer is always rebuilt, and live particles are lost. Without one,
    // an existing buffer and its capacity are kept.
    if (e->m_pst_Desc) {
        FreeBuffer(e);
        e->m_ucKind = e->m_pst_Desc->m_ucParticleKind;
        e->m_uwCapacity = e->m_pst_Desc->m_uwMaxParticles;
    }
    // No capacity counts as success, though no buffer exists then.
    if (e->m_uwCapacity == 0 || e->m_pParticles)
        return true;
    // Left unfilled: only the live records are ever read, and emission
    // writes each record whole before it counts as live. Filling the full
    // capacity cost every started element up to 65,535 records at once.
    const u32 ulBytes = u32(e->m_uwCapacity) * PAR_fn_ulEmitterRecordSize(e);
    e->m_pParticles = ENG_fn_pAlignedAlloc16(ulBytes);
    if (!e->m_pParticles) {
        // Keeps capacity and buffer in agreement, so emission sees an instance without room rather
        // than a null buffer.
        e->m_uwCapacity = 0;
        return false;
    }
    e->m_ulBufferBytes = ulBytes;
    e->m_uwLiveCount = 0;
    return true;
}

void PAR_fn_vGetEmitterInstanceBounds(f32 afBox[6], const PAR_st_EmitterInstance* e)
{
    std::memcpy(afBox, e->m_pst_Desc->m_st_LocalBounds, 6 * sizeof(f32));
    if (!e->m_pstAttach)
        return;
    // The attach pointer is untyped and this flag alone tells what it points to. A position just
    // shifts both corners of the box.
    if (!(e->m_uwFlags & PAR_C_uwFullMatrix)) {
        const auto* pf = static_cast<const f32*>(e->m_pstAttach);
        for (u32 i = 0; i < 3; ++i) {
            afBox[i] += pf[i];
            afBox[3 + i] += pf[i];
        }
        return;
    }
    const auto* pstMatrix = static_cast<const MTH_st_Matrix*>(e->m_pstAttach);
    // Starts inside out, so that the first corner replaces every value.
    f32 afOut[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (u32 c = 0; c < 8; ++c) {
        // The bits of c choose the low or high side per axis: c = 5 takes high x, low y and high
        // z. All eight corners are needed, because under a rotation any of them can become the
        // outermost.
        const MTH_st_Vector3 st = {afBox[(c & 1) ? 3 : 0], afBox[(c & 2) ? 4 : 1], afBox[(c & 4) ? 5 : 2]};
        MTH_st_Vector3 stOut;
        MTH_fn_vTransformPoint(pstMatrix, &st, &stOut);
        const f32 af[3] = {stOut.x, stOut.y, stOut.z};
        for (u32 i = 0; i < 3; ++i) {
            afOut[i] = std::min(afOut[i], af[i]);
            afOut[3 + i] = std::max(afOut[3 + i], af[i]);
        }
    }
    std::memcpy(afBox, afOut, sizeof afOut);
}
