/*
 * Moves a rotation toward a target as a damped spring, keeping value and velocity in the caller's
 * struct. A step first coasts with the damped velocity, then pulls the result toward the target.
 * The new velocity is the change over the step, so it includes the pull and the renormalising.
 */
#include "engine/animation/skl_springs.h"

#include <cmath>

namespace {

f32 Step(f32 fH) { return fH > 0.0f ? fH : 0.00001f; }

f32 Clamp(f32 x, f32 lo, f32 hi) { return x < lo ? lo : (x > hi ? hi : x); }

f32 Dot4(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

void Normalise4(f32* q)
{
    const f32 l = std::sqrt(Dot4(q, q));
    if (l > 0.0f)
        for (int i = 0; i < 4; ++i)
            q[i] /= l;
}

}  // namespace

void SKL_fn_vQuatSpring(SKL_st_QuatSpring* s, const MTH_st_Quaternion* pstTarget, f32 fH)
{
    const f32 h = Step(fH);
    const f32 k = Clamp(s->m_fStiffness, 0.0f, 1.0f / (h * h));
    const f32 c = Clamp(s->m_fDamping, 0.0f, 1.0f / h);
    f32* v = s->m_afVelocity;
    const f32 old[4] = {s->m_stValue.x, s->m_stValue.y, s->m_stValue.z, s->m_stValue.w};
    for (int i = 0; i < 4; ++i)
        v[i] *= 1.0f - c * h;
    f32 p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = old[i] + v[i] * h;
    Normalise4(p);
    f32 t[4] = {pstTarget->x, pstTarget->y, pstTarget->z, pstTarget->w};
    if (Dot4(t, p) < 0.0f)
        for (f32& e : t)
            e = -e;
    f32 q[4];
    // The cap on k keeps k*h*h within 0 to 1, so the pull cannot pass the target: k = 100 and h =
    // 0.02 cover 0.04 of the gap.
    for (int i = 0; i < 4; ++i)
        q[i] = p[i] + (t[i] - p[i]) * k * h * h;
    Normalise4(q);
    if (Dot4(q, old) < 0.0f)
        for (f32& e : q)
            e = -e;
    for (int i = 0; i < 4; ++i)
        v[i] = (q[i] - old[i]) / h;
    s->m_stValue = MTH_st_Quaternion{q[0], q[1], q[2], q[3]};
}

void SKL_fn_vSetCriticalSpring(f32* pfStiffness, f32* pfDamping, f32 fStiffness)
{
    *pfStiffness = fStiffness;
    *pfDamping = 2.0f * std::sqrt(fStiffness > 0.0f ? fStiffness : 0.0f);
}
