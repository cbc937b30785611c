// The per-frame update of an emitter instance: the particle basis, the
// processor step of each record layout (one algorithm stamped out per
// stride), the spin of the records that carry an orientation, and the hand
// over to the vertex filling or the mesh colours.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effects/par_emitter_instance.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/render/ren_render.h"

// Shared by all instances. WriteBasis writes to it at each update, and spinning quads are filled
// within that same update, so they use the axes of their own instance.
PAR_st_ParticleBasis PAR_g_stParticleBasis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, {0, 0, 1}};
MTH_st_Matrix PAR_g_stMainCamera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {

constexpr MTH_st_Vector3 kWorldUp = {0.0f, 0.0f, 1.0f};

MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

f32 Dot(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void WriteBasis(const PAR_st_EmitterInstance* e)
{
    PAR_st_ParticleBasis& b = PAR_g_stParticleBasis;
    const MTH_st_Matrix& c = PAR_g_stMainCamera;
    const MTH_st_Vector3 stCameraPos = Row(c, 3);
    if (!(e->m_uwFlags & PAR_C_uwAttached)) {
        for (u32 r = 0; r < 3; ++r)
            b.m_astAxes[r] = Row(c, r);
        b.m_stPosition = stCameraPos;
        b.m_stUp = kWorldUp;
        return;
    }
    if (e->m_uwFlags & PAR_C_uwFullMatrix) {
        const MTH_st_Matrix& m = e->m_stElementMatrix;
        const MTH_st_Vector3 e0 = Row(m, 0), e1 = Row(m, 1), e2 = Row(m, 2), e3 = Row(m, 3);
        for (u32 r = 0; r < 3; ++r) {
            const MTH_st_Vector3 stAxis = Row(c, r);
            // Dotting with the element's rows is a product with the transpose, which undoes the
            // element's rotation when the rows are orthonormal. If row 0 is {0, 1, 0}, a camera
            // axis of {0, 1, 0} comes out as 1 along the element's x.
            b.m_astAxes[r] = {Dot(stAxis, e0), Dot(stAxis, e1), Dot(stAxis, e2)};
        }
        b.m_stPosition = {stCameraPos.x + e3.x, stCameraPos.y + e3.y, stCameraPos.z + e3.z};
        b.m_stUp = {Dot(kWorldUp, e0), Dot(kWorldUp, e1), Dot(kWorldUp, e2)};
        return;
    }
    for (u32 r = 0; r < 3; ++r)
        b.m_astAxes[r] = Row(c, r);
    const auto* pf = static_cast<const f32*>(e->m_pstAttach);
    b.m_stPosition = stCameraPos;
    if (pf)
        b.m_stPosition = {stCameraPos.x + pf[0], stCameraPos.y + pf[1], stCameraPos.z + pf[2]};
}

// T sets the stride of the walk and the number of bytes moved when records close up; the motion is
// the same for all four layouts.
template <class T>
void Step(T* pFirst, PAR_st_EmitterInstance* e)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    const f32 dt = e->m_fDt;
    e->m_fEmitTime += dt;
    e->m_fTime += dt;
    // Emission comes before the live count is read, so new particles take their first step in this
    // same update.
    if (e->m_uwFlags & PAR_C_uwEmitting)
        PAR_fn_vEmitEffectParticles(e);
    if (e->m_uwFlags & PAR_C_uwTakeForce)
        std::memcpy(e->m_vGlobalForce, PAR_g_afParticleForce, sizeof e->m_vGlobalForce);
    e->m_uwFlags &= u16(~(PAR_C_uwStepMarks | PAR_C_uwWindOnProcessor));
    // The flag outlives the step, because the drawing reads it to leave out wind that is already
    // in the velocity.
    if (d->m_ulFlagsA & PAR_C_ulEmitterWindOnProcessor)
        e->m_uwFlags |= PAR_C_uwWindOnProcessor;
    const MTH_st_Vector3 stCentre = Row(e->m_stMatrix, 3), stAxis = Row(e->m_stMatrix, 1);
    // The survivors close up in one pass, in their order: moving the tail
    // down at each death cost a full buffer of dead records its square.
    const u32 ulLive = e->m_uwLiveCount;
    // ulKept never passes i, so a copy lands on a record that has already been handled. If records
    // 1 and 3 of five die, 0, 2 and 4 end up at 0, 1 and 2.
    u32 ulKept = 0;
    for (u32 i = 0; i < ulLive; ++i) {
        T& r = pFirst[i];
        const f32 a = r.m_fAge + dt;
        const f32 fLife = PAR_fn_fEmitterParticleLife(d, &r);
        // A particle whose age equals its lifetime still lives. A dead one is skipped without
        // advancing ulKept, so the next survivor takes its place.
        if (a > fLife)
            continue;
        r.m_fAge = a;
        if (d->m_ucShape != PAR_e_ShapeBoxShell) {
            MTH_st_Vector3 stR = {r.m_vPos[0] - stCentre.x, r.m_vPos[1] - stCentre.y, r.m_vPos[2] - stCentre.z};
            if (d->m_ucShape == PAR_e_ShapeDisc) {
                // Removing the part along the axis keeps the pull in the disc's plane: with axis
                // {0, 0, 1}, {3, 4, 5} becomes {3, 4, 0} and then {0.6, 0.8, 0}. This needs an
                // axis of unit length.
                const f32 f = Dot(stR, stAxis);
                stR = {stR.x - stAxis.x * f, stR.y - stAxis.y * f, stR.z - stAxis.z * f};
            }
            const f32 fLen = std::sqrt(Dot(stR, stR));
            // A particle exactly at the centre has no outward direction and takes the axis
            // instead.
            stR = fLen > 0.0f ? MTH_st_Vector3{stR.x / fLen, stR.y / fLen, stR.z / fLen} : stAxis;
            // The record's delta shifts the acceleration by up to about 30 either way: 127 adds 30
            // and -127 takes 30 off.
            const f32 fAccel = (d->m_fRadialAccel + f32(r.m_cRadialDelta) * 30.0f / 127.0f) * dt;
            r.m_vVel[0] += stR.x * fAccel;
            r.m_vVel[1] += stR.y * fAccel;
            r.m_vVel[2] += stR.z * fAccel;
        }
        if (e->m_uwFlags & PAR_C_uwTakeForce)
            for (u32 k = 0; k < 3; ++k)
                r.m_vVel[k] += e->m_vGlobalForce[k] * dt;
        if (e->m_uwFlags & PAR_C_uwDrag) {
            f32 x = a / fLife;
            if ((d->m_ucEasing & 0xF) == 1)
                x = PAR_fn_fEaseOut(x);
            // Drag takes back part of the coming move and leaves the velocity as it is: a product
            // of 0.25 leaves about three quarters of the way. The cap at 1 stops the move at most
            // and does not turn it round.
            const f32 g = std::min(e->m_fDrag * x, 1.0f) * dt;
            for (u32 k = 0; k < 3; ++k)
                r.m_vPos[k] -= r.m_vVel[k] * g;
            const f32 fSq = r.m_vVel[0] * r.m_vVel[0] + r.m_vVel[1] * r.m_vVel[1] + r.m_vVel[2] * r.m_vVel[2];
            // Compared as squares, so the root is taken just for speeds above 100. The limit
            // applies only to instances with the drag flag.
            if (fSq > 10000.0f) {
                const f32 f = 100.0f / std::sqrt(fSq);
                for (u32 k = 0; k < 3; ++k)
                    r.m_vVel[k] *= f;
            }
        }
        if (e->m_uwFlags & PAR_C_uwWindOnProcessor)
            for (u32 k = 0; k < 3; ++k)
                r.m_vVel[k] += dt * (d->m_st_Wind[k] + PAR_fn_fUnpackNoise(r.m_aucNoise[2 - k]));
        for (u32 k = 0; k < 3; ++k)
            r.m_vPos[k] += r.m_vVel[k] * dt;
        if (ulKept != i)
            std::memcpy(&pFirst[ulKept], &r, sizeof(T));
        ++ulKept;
    }
    e->m_uwLiveCount = u16(ulKept);
}

}  // namespace

// Rises fast and then levels off: 0 gives 0, 0.5 gives 0.75 and 1 gives 1.
f32 PAR_fn_fEaseOut(f32 x)
{
    return 1.0f - (1.0f - x) * (1.0f - x);
}

void PAR_fn_vStepSpriteParticles(PAR_st_EmitterParticle* p, PAR_st_EmitterInstance* e)
{
    Step(p, e);
}
void PAR_fn_vStepQuadParticles(PAR_st_EmitterQuadParticle* p, PAR_st_EmitterInstance* e)
{
    Step(p, e);
}
void PAR_fn_vStepSpinParticles(PAR_st_EmitterSpinParticle* p, PAR_st_EmitterInstance* e)
{
    Step(p, e);
}
void PAR_fn_vStepMeshParticles(PAR_st_EmitterMeshParticle* p, PAR_st_EmitterInstance* e)
{
    Step(p, e);
}

// The negated half angle has the same sign as in the y turn of PAR_fn_vSpinEffectParticles; the
// two have to change together to keep one sense of rotation.
void PAR_fn_vQuatAboutZ(MTH_st_Quaternion* q, f32 fAngle)
{
    *q = {0.0f, 0.0f, std::sin(-fAngle * 0.5f), std::cos(-fAngle * 0.5f)};
}

// Runs after the step, so dead records are gone and ages are current. The stride must be the full
// record size, because mesh records are walked through their spin part. Kind 3 returns at once,
// since its matrix does not use the orientation.
void PAR_fn_vSpinEffectParticles(PAR_st_EmitterInstance* e, void* pFirst, u32 ulStride)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    if (d->m_ucRotationAxis == 3)
        return;
    const f32 dt = e->m_fDt;
    for (u32 i = 0; i < e->m_uwLiveCount; ++i) {
        auto* r = reinterpret_cast<PAR_st_EmitterSpinParticle*>(static_cast<u8*>(pFirst) + i * ulStride);
        const f32 fLife = PAR_fn_fEmitterParticleLife(d, r);
        const f32 t1 = d->m_af_SpinKeyTimes[1] * fLife, t2 = d->m_af_SpinKeyTimes[2] * fLife;
        const f32 g = r->m_fAge;
        const PAR_st_KeySegment stSeg = PAR_fn_stEmitterKeySegment(t1, t2, fLife, g);
        const u32 k = stSeg.m_ulKey;
        const f32 k0 = d->m_af_SpinKeys[k] + f32(r->m_acSpinKeyDelta[k]) * 30.0f / 127.0f;
        const f32 k1 = d->m_af_SpinKeys[k + 1] + f32(r->m_acSpinKeyDelta[k + 1]) * 30.0f / 127.0f;
        const f32 fSpan = stSeg.m_fEnd - stSeg.m_fStart;
        // Keys of 10 and 20 give a speed of 15 halfway through the segment.
        const f32 fSpeed = fSpan > 0.0f ? k0 + (k1 - k0) * (g - stSeg.m_fStart) / fSpan : k0;
        const f32 fDamping = d->m_fSpinDamping + f32(r->m_cSpinDampingDelta) * 5.0f / 127.0f;
        f32 x = g / fLife;
        // The upper four bits choose the easing of the spin damping, while Step reads the lower
        // four for drag.
        if ((d->m_ucEasing >> 4) == 1)
            x = PAR_fn_fEaseOut(x);
        // The cap lets damping bring the spin to rest without reversing it. With a damping of 2
        // and no easing, the particle stops turning at half its lifetime.
        const f32 f = std::min(x * fDamping, 1.0f);
        const f32 s = fSpeed * (1.0f - f) * dt;
        MTH_st_Quaternion stStep;
        // Kinds 0, 1 and 4 fall through to the last branch and turn about y.
        if (d->m_ucRotationAxis == 2)
            PAR_fn_vQuatAboutZ(&stStep, s);
        else if (d->m_ucRotationAxis >= 5)
            MTH_fn_vQuaternionFromEuler(&stStep, d->m_af_SpinRate[0] * s, d->m_af_SpinRate[1] * s,
                                        d->m_af_SpinRate[2] * s);
        else
            stStep = {0.0f, std::sin(-s * 0.5f), 0.0f, std::cos(-s * 0.5f)};
        // Copied because the product is written back over its own operand. The step stays the
        // first factor, as quaternion products depend on the order.
        const MTH_st_Quaternion stOld = r->m_stOrientation;
        MTH_fn_vQuatMultiply(&stStep, &stOld, &r->m_stOrientation);
    }
}

// Each stage reads what the one before left: flags, basis, step, spin, then the hand over to the
// drawing. Returns the live count, or 0 with the instance untouched when the description or the
// particle buffer is missing.
s32 PAR_fn_lUpdateEmitterInstance(PAR_st_EmitterInstance* e, f32 fDt, u8 bDrawRequest)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    if (!d || !e->m_pParticles)
        return 0;
    e->m_fDt = fDt;
    e->m_bDrawRequest = bDrawRequest;
    // Rebuilt from the description before WriteBasis, which chooses the space of the axes by this
    // flag.
    e->m_uwFlags &= u16(~PAR_C_uwAttached);
    if (d->m_ulFlagsA & PAR_C_ulEmitterOwnSpace)
        e->m_uwFlags |= PAR_C_uwAttached;
    WriteBasis(e);
    switch (e->m_ucKind) {
    case PAR_e_KindSprites:
        if (PAR_fn_bEmitterUsesSpriteRecords(d))
            PAR_fn_vStepSpriteParticles(static_cast<PAR_st_EmitterParticle*>(e->m_pParticles), e);
        else
            PAR_fn_vStepQuadParticles(static_cast<PAR_st_EmitterQuadParticle*>(e->m_pParticles), e);
        break;
    case PAR_e_KindSpinSprites:
        PAR_fn_vStepSpinParticles(static_cast<PAR_st_EmitterSpinParticle*>(e->m_pParticles), e);
        PAR_fn_vSpinEffectParticles(e, e->m_pParticles, sizeof(PAR_st_EmitterSpinParticle));
        break;
    case PAR_e_KindMeshes:
        PAR_fn_vStepMeshParticles(static_cast<PAR_st_EmitterMeshParticle*>(e->m_pParticles), e);
        if (d->m_ulFlagsB & PAR_C_ulEmitterSpin)
            PAR_fn_vSpinEffectParticles(e, e->m_pParticles, sizeof(PAR_st_EmitterMeshParticle));
        // This also brings the packed sizes up to date. Meshes use no ring space, so the return
        // below passes by the submission.
        if (bDrawRequest)
            PAR_fn_vEmitterMeshColors(e);
        return e->m_uwLiveCount;
    default:
        return e->m_uwLiveCount;
    }
    // Without a draw request the slot is cleared, or PAR_fn_vDescribeEmitterSystem would go on
    // naming an entry from an earlier update.
    if (bDrawRequest)
        PAR_fn_vSubmitEmitter(e, &REN_g_stDynamicRings);
    else
        e->m_lDrawSlot = -1;
    return e->m_uwLiveCount;
}
