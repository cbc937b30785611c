// What drawing makes of a particle: the quad's vertices with its atlas
// frame, lighting data and edge fade, or a mesh instance's matrix and
// colour. Everything reads the draw copy (PAR_fn_pstGetDrawState), so it may
// run on a drawing thread while the next update writes the live state.
#include <cmath>

#include "engine/effects/par_particle.h"
#include "engine/effects/par_particle_maths.h"
#include "engine/effects/par_particles.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

using namespace par_detail;

namespace {

// Brings a four-bit value, 0 to 15, into the range 0 to 1.
constexpr f32 kFifteenth = 0.0666666701f;
// Just under one: the frame count times this still truncates to the last frame, never to one past
// it.
constexpr f32 kLastFraction = 0.999999881f;

bool ObjectViewPass()
{
    return REN_g_pstRendererState && REN_g_pstRendererState->m_pstObjectView;
}

// Turns a phase of 0 to 1 into frame n's rectangle: left, low v, right, high v. Rows count down
// from v = 1. With C = 4, R = 2, N = 8 and phase 0.7, n = trunc(5.6) = 5, row = trunc(1.25) = 1
// and column = 1, giving 0.25, 0, 0.5, 0.5.
void FrameRect(f32 fPhase, f32 C, f32 R, f32 N, f32 af[4])
{
    const f32 n = std::trunc(N * fPhase);
    const f32 row = std::trunc(n / (C * R) * R);
    const f32 column = n - C * row;
    af[0] = column / C;
    af[1] = 1.0f - (row + 1.0f) / R;
    af[2] = (column + 1.0f) / C;
    af[3] = 1.0f - row / R;
}

// Averages two vertices as plain arrays of floats, so position, colour, UVs, radius and blend are
// all halved alike. The vertex type must hold nothing but floats: another kind of member would
// have its bits averaged as one.
void Mid(const PAR_st_ParticleVertex& a, const PAR_st_ParticleVertex& b, PAR_st_ParticleVertex* r)
{
    const auto* pa = reinterpret_cast<const f32*>(&a);
    const auto* pb = reinterpret_cast<const f32*>(&b);
    auto* pr = reinterpret_cast<f32*>(r);
    for (u32 i = 0; i < sizeof(PAR_st_ParticleVertex) / sizeof(f32); ++i)
        pr[i] = (pa[i] + pb[i]) * 0.5f;
}

MTH_st_Vector3 Corner(const PAR_st_ParticleVertex& v)
{
    return MTH_st_Vector3{v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2]};
}

}  // namespace

// Picks the atlas rectangle of the current frame and, for fading, that of the next frame with the
// weight between them. The phase comes from the particle's age when frames cycle, otherwise from
// fTime, the fraction of its life.
void PAR_fn_vComputeFrameUV(const PAR_st_Generator* g, PAR_st_FrameUV* pstOut, const PAR_st_Particle* p, f32 fTime)
{
    *pstOut = PAR_st_FrameUV{{0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f};
    // An atlas without columns, rows or frames has no frame to choose.
    if (!g->m_ucAtlasColumns || !g->m_ucAtlasRows || !g->m_ucFrameCount)
        return;
    const f32 C = f32(g->m_ucAtlasColumns), R = f32(g->m_ucAtlasRows), N = f32(g->m_ucFrameCount);
    f32 f, fNext;
    const f32 fPeriod = p->m_fCyclePeriod;
    if ((g->m_ulFlags & PAR_C_ulFrameCycle) && fPeriod > 0.0f) {
        // The frame byte moves the start of the cycle by that many frames. With N = 8, a period of
        // 2, byte 3 and age 1.5, d = 2.25, which wraps to 0.25, so f = 0.125: frame 1, six frames
        // after frame 3.
        const f32 d = f32(p->m_ucFrameByte) * fPeriod / N + p->m_fAge;
        f = (d - std::trunc(d / fPeriod) * fPeriod) / fPeriod;
        // A cycle wraps, so its last frame blends into the first.
        fNext = 1.0f / N + f;
        if (fNext >= 1.0f)
            fNext -= 1.0f;
    } else {
        // Without a cycle there is nothing after the last frame; the clamp makes it blend with
        // itself.
        f = fTime;
        fNext = 1.0f / N + fTime;
        if (fNext > kLastFraction)
            fNext = kLastFraction;
    }
    FrameRect(f, C, R, N, pstOut->m_afFrame);
    if (g->m_ulFlags & PAR_C_ulFading) {
        // The fraction of a frame already passed is the weight: phase 0.7 of 8 frames is 5.6, so
        // frame 5 blends 0.6 of the way to frame 6.
        const f32 x = N * f;
        pstOut->m_fBlend = x - std::trunc(x);
        FrameRect(fNext, C, R, N, pstOut->m_afNext);
    } else {
        for (u32 i = 0; i < 4; ++i)
            pstOut->m_afNext[i] = pstOut->m_afFrame[i];
    }
}

// Answers the number of vertices written: 0, 4 or 16. ulRoom is counted in vertices too. The quad
// is shaped in a local array and copied out at the end, so a particle that is refused leaves
// pstWrite untouched.
s32 PAR_fn_lBuildParticleQuad(const PAR_cl_ParticleSystemInstance* poSystem, const PAR_st_Particle* p,
                              PAR_st_ParticleVertex* pstWrite, u32 ulRoom)
{
    // 1.
    if (!p || (p->m_ucFlags & PAR_C_ucParticleInitialising) || !(p->m_ucFlags & PAR_C_ucParticleAlive) ||
        p->m_fAge <= 0.0f || ulRoom < 4 || !pstWrite || !poSystem || !poSystem->m_pst_Generator)
        return 0;
    const PAR_st_Generator* g = poSystem->m_pst_Generator;
    const PAR_st_ParticleState& S = *PAR_fn_pstGetDrawState(p);
    const f32 t = p->m_fAge / S.m_fLifeTime;
    // 2 to 4.
    PAR_st_FrameUV stUV{{0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f};
    const bool bFrames = (g->m_ulFlags & PAR_C_ulFrameAnimation) != 0;
    if (bFrames)
        PAR_fn_vComputeFrameUV(g, &stUV, p, t);
    f32 w = S.m_fSizeX, h = S.m_fSizeY;
    if ((g->m_ulFlags2 & PAR_C_ulObjectViewSize) && ObjectViewPass()) {
        w *= 10.0f;
        h *= 10.0f;
    }
    // Half the longer side, taken after the object view enlargement so that it fits the size
    // drawn.
    const f32 fRadius = (w > h ? w : h) * 0.5f;
    const f32 px = g->m_fPivotX, py = g->m_fPivotY;
    // The pivot is the point of the quad that ends up on the particle's position, because the
    // corners are turned around the origin before that position is added. A width of 2 with pivot
    // 0.25 spans -0.5 to 1.5.
    const f32 afX[2] = {-px * w, (1.0f - px) * w};
    const f32 afY[2] = {-py * h, (1.0f - py) * h};
    PAR_st_ParticleVertex v[4];
    for (u32 k = 0; k < 4; ++k) {
        // Bit 0 of the corner number chooses right, bit 1 top: bottom left, bottom right, top
        // left, top right. The normal and the split below rely on this order.
        const u32 ulRight = k & 1u, ulTop = k >> 1;
        PAR_st_ParticleVertex& V = v[k];
        V.m_afPosition[0] = afX[ulRight];
        V.m_afPosition[1] = afY[ulTop];
        V.m_afPosition[2] = 0.0f;
        if (bFrames) {
            V.m_afAux[0] = stUV.m_afNext[ulRight ? 2 : 0];
            V.m_afAux[1] = stUV.m_afNext[ulTop ? 3 : 1];
        } else {
            // With no frames to blend, the frame byte is free to carry two values of 0 to 1, one
            // per half: 0xA5 gives 10/15 and 5/15.
            V.m_afAux[0] = f32(p->m_ucFrameByte >> 4) * kFifteenth;
            V.m_afAux[1] = f32(p->m_ucFrameByte & 0xF) * kFifteenth;
        }
        V.m_afAux[2] = 0.0f;
        V.m_afColor[0] = S.m_vColor.x;
        V.m_afColor[1] = S.m_vColor.y;
        V.m_afColor[2] = S.m_vColor.z;
        V.m_afColor[3] = S.m_vColor.w;
        V.m_afUV[0] = stUV.m_afFrame[ulRight ? 2 : 0];
        V.m_afUV[1] = stUV.m_afFrame[ulTop ? 3 : 1];
        V.m_fRadius = fRadius;
        V.m_fBlend = stUV.m_fBlend;
    }
    // 6. The side sign and the angle.
    const MTH_st_Matrix stView = ViewMatrix();
    f32 fSide = 1.0f;
    if (g->m_ulFlags2 & PAR_C_ulScreenSide) {
        // The motion since the previous position is measured along the view's x axis. Movement
        // towards negative x flips the sign of the cosine alone; the sine keeps its own.
        const MTH_st_Vector3 m = Sub(Xyz(S.m_vWorldPos), Xyz(S.m_vPrevWorldPos));
        const MTH_st_Vector3 stColumn0{stView.m[0][0], stView.m[1][0], stView.m[2][0]};
        if (MTH_fn_fDotProduct(&m, &stColumn0) < 0.0f)
            fSide = -1.0f;
    }
    const f32 a = S.m_fStartAngle + S.m_fSpinAngle;
    const f32 fCos = MTH_fn_fCos(a) * fSide, fSin = MTH_fn_fSin(a);
    // 7. A stuck quad lies on the surface: the stick left its motion along the normal.
    PAR_st_OrientContext stContext{v, &S, fCos, fSin, u8((p->m_ulModeWord & PAR_C_ulModeMotionSpace) != 0)};
    // Bits 16 to 19 of the mode word choose the orientation. A null first slot means the table has
    // not been filled yet, so it must be tested before the lookup.
    const u32 ulMode = (p->m_ulModeWord >> 16) & 0xFu;
    if (!PAR_g_apfnOrient[0])
        PAR_fn_vInitOrientationTable();
    PAR_tdpfnOrient pfnOrient = PAR_g_apfnOrient[ulMode];
    if (!p->m_bMesh && p->m_bStuck && (ulMode == 0 || ulMode == 3 || ulMode == 4 || ulMode == 6))
        pfnOrient = &PAR_fn_bOrientFacingMotion;
    // An orientation may refuse the particle, and then no vertex is written.
    if (!pfnOrient(&stContext))
        return 0;
    // 8.
    for (PAR_st_ParticleVertex& V : v) {
        V.m_afPosition[0] += S.m_vWorldPos.x;
        V.m_afPosition[1] += S.m_vWorldPos.y;
        V.m_afPosition[2] += S.m_vWorldPos.z;
    }
    const MTH_st_Vector3 k0 = Corner(v[0]);
    // Taken from the turned corners and left unnormalised; both the lighting and the edge fade
    // start from it.
    const MTH_st_Vector3 stNormal = Cross(Sub(Corner(v[1]), k0), Sub(Corner(v[2]), k0));
    // 9. Lighting data.
    bool bLit;
    if (!(g->m_ulFlags & PAR_C_ulFading)) {
        bLit = (g->m_ulFlags & PAR_C_ulLightEnabled) != 0;
    } else {
        // While fading, the auxiliary values hold the next frame's UVs, and the lighting data
        // below overwrites them. They are therefore moved into the colour's first three channels
        // first, replacing the particle's colour there; alpha stays. Reversing the two steps would
        // lose the second frame.
        bLit = (g->m_ulFlags & PAR_C_ulUseLightWhenFading) && (g->m_ulFlags & PAR_C_ulLightEnabled);
        if (bLit)
            for (PAR_st_ParticleVertex& V : v)
                for (u32 i = 0; i < 3; ++i)
                    V.m_afColor[i] = V.m_afAux[i];
    }
    if (bLit) {
        // With a normal texture and a nonzero quality setting the vertices carry the quad's
        // rotation, side sign included; otherwise they carry its flat normal.
        if ((g->m_ulRenderFlags & PAR_C_ulRenderNormalTexture) && PAR_g_lParticleQuality) {
            for (PAR_st_ParticleVertex& V : v) {
                V.m_afAux[0] = fCos;
                V.m_afAux[1] = fSin;
            }
        } else {
            const MTH_st_Vector3 n = NormalizedOrZero(stNormal);
            for (PAR_st_ParticleVertex& V : v) {
                V.m_afAux[0] = n.x;
                V.m_afAux[1] = n.y;
                V.m_afAux[2] = n.z;
            }
        }
    }
    // 10. Quads seen edge-on fade out.
    if (g->m_ulFlags2 & PAR_C_ulEdgeFade) {
        const MTH_st_Vector3 n = NormalizedOrZero(Rotate(stView, stNormal));
        // View depth runs along y, so |n.y| is 1 for a quad seen face on. Alpha is then kept
        // whole; at 0.5 it is multiplied by 0.75, and at 0, edge-on, it vanishes.
        const f32 f = 1.0f - MTH_fn_fAbs(n.y);
        for (PAR_st_ParticleVertex& V : v)
            V.m_afColor[3] *= 1.0f - f * f;
    }
    // 11.
    if ((g->m_ulFlags2 & PAR_C_ulSplitQuad) && ulRoom >= 16) {
        // Splitting comes last so that the midpoints average finished colours and lighting data.
        // The centre is the mean of all four corners. With room for fewer than 16 vertices the
        // plain quad is written instead, so callers must go by the returned count.
        PAR_st_ParticleVertex m01, m02, m13, m23, c;
        Mid(v[0], v[1], &m01);
        Mid(v[0], v[2], &m02);
        Mid(v[1], v[3], &m13);
        Mid(v[2], v[3], &m23);
        Mid(m23, m01, &c);
        // Four smaller quads, each in the corner order of the whole one.
        const PAR_st_ParticleVertex* apst[16] = {&v[0], &m01, &m02, &c,    &m01, &v[1], &c,    &m13,
                                                 &m02,  &c,   &v[2], &m23, &c,   &m13,  &m23, &v[3]};
        for (u32 i = 0; i < 16; ++i)
            pstWrite[i] = *apst[i];
        return 16;
    }
    for (u32 i = 0; i < 4; ++i)
        pstWrite[i] = v[i];
    return 4;
}

// Builds the instance's matrix as own rotation and scale, then alignment and local position, then
// the emitter's world matrix. On false pstOut is left as it was.
bool PAR_fn_bGetMeshParticleMatrix(const PAR_st_Particle* p, const PAR_cl_ParticleSystemInstance* poSystem,
                                   PAR_st_MeshInstance* pstOut)
{
    // 1.
    if (!p || !pstOut || (p->m_ucFlags & PAR_C_ucParticleInitialising) || !(p->m_ucFlags & PAR_C_ucParticleAlive) ||
        p->m_fAge <= 0.0f || !poSystem || !poSystem->m_pst_Generator)
        return false;
    const PAR_st_Generator* g = poSystem->m_pst_Generator;
    const PAR_st_ParticleState& S = *PAR_fn_pstGetDrawState(p);
    const bool bStopped = (p->m_ucFlags & PAR_C_ucParticleStopped) != 0;
    // 2. The start angle on its axes.
    const f32 b = S.m_fStartAngle;
    f32 af[3] = {b, b, b};
    const u32 ulStartAxes = g->m_ulFlags2 & (PAR_C_ulStartAxisX | PAR_C_ulStartAxisY | PAR_C_ulStartAxisZ);
    // With no axis flagged the angle applies to all three, otherwise only to those flagged. The
    // spin follows the same rule and is added on top: start 0.5 on Y alone and spin 0.2 without
    // flags give 0.2, 0.7, 0.2.
    if (ulStartAxes) {
        af[0] = (ulStartAxes & PAR_C_ulStartAxisX) ? b : 0.0f;
        af[1] = (ulStartAxes & PAR_C_ulStartAxisY) ? b : 0.0f;
        af[2] = (ulStartAxes & PAR_C_ulStartAxisZ) ? b : 0.0f;
    }
    // 3. The spin angle the update advanced once this frame; drawing only
    // reads it, so every draw of the frame gives the same matrix.
    const f32 fSpin = (bStopped && (g->m_ulFlags2 & PAR_C_ulSpinResetWhenStopped)) ? 0.0f : S.m_fSpinAngle;
    const u32 ulSpinAxes = g->m_ulFlags2 & (PAR_C_ulSpinAxisX | PAR_C_ulSpinAxisY | PAR_C_ulSpinAxisZ);
    af[0] += (!ulSpinAxes || (ulSpinAxes & PAR_C_ulSpinAxisX)) ? fSpin : 0.0f;
    af[1] += (!ulSpinAxes || (ulSpinAxes & PAR_C_ulSpinAxisY)) ? fSpin : 0.0f;
    af[2] += (!ulSpinAxes || (ulSpinAxes & PAR_C_ulSpinAxisZ)) ? fSpin : 0.0f;
    // 4, 5. Settling: the third axis turns towards the surface's normal.
    MTH_st_Matrix R;
    MTH_fn_vMatrixFromEuler(&R, af[0], af[1], af[2]);
    if (bStopped && (g->m_ulFlags2 & PAR_C_ulStick)) {
        const MTH_st_Vector3 stAxis = MTH_fn_stGetRow(&R, 2);
        const MTH_st_Vector3& n = p->m_vStickNormal;
        const MTH_st_Vector3 stTurn = Cross(stAxis, n);
        // An axis already parallel to the normal gives a null cross product, which leaves no axis
        // to turn about.
        if (!MTH_fn_bIsNullVector(&stTurn) && !MTH_fn_bIsNullVector(&n)) {
            f32 fAngle = MTH_fn_fAngleBetween(&stAxis, &n);
            const f32 fSettle = PAR_fn_fGetDrawSettleAngle(p);
            // The settle angle caps the turn: 1.2 radians away with a settle angle of 0.3 turns by
            // 0.3. Once the cap reaches the full angle, the axis lies on the normal.
            if (fAngle > fSettle)
                fAngle = fSettle;
            MTH_st_Matrix stRot;
            MTH_fn_vSetIdentity(&stRot);
            const MTH_st_Vector3 stUnit = NormalizedOrZero(stTurn);
            MTH_fn_vMatrixFromAxisAngle(&stRot, &stUnit, fAngle, true);
            MTH_st_Matrix stTurned;
            MTH_fn_vMulMatrix4x4(&R, &stRot, &stTurned);
            R = stTurned;
        }
    }
    // 6. Uniform scale.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            R.m[r][c] *= S.m_fSizeX;
    // 7. Mode 3 aligns the mesh with its motion in emitter space.
    MTH_st_Matrix B;
    MTH_fn_vSetIdentity(&B);
    if (((p->m_ulModeWord >> 16) & 0xFu) == 3) {
        // The world matrix is applied at the end, so the motion has to be in emitter space here. A
        // world-space difference is brought back by the transpose of that matrix.
        MTH_st_Vector3 D = (p->m_ulModeWord & PAR_C_ulModeMotionSpace)
                               ? Sub(Xyz(S.m_vLocalPos), Xyz(S.m_vPrevLocalPos))
                               : Rotate(Transposed(S.m_stWorld), Sub(Xyz(S.m_vWorldPos), Xyz(S.m_vPrevWorldPos)));
        // A particle at rest is taken to move along x, which keeps the basis below defined.
        if (MTH_fn_bIsNullVector(&D))
            D.x = 1.0f;
        const MTH_st_Vector3 Dn = NormalizedOrZero(D);
        // U is perpendicular to both the emitter's z axis and the motion, so it stays level; W
        // completes the basis. The mesh's x axis ends up along the motion.
        const MTH_st_Vector3 U = NormalizedOrZero(Cross(MTH_st_Vector3{0.0f, 0.0f, 1.0f}, Dn));
        const MTH_st_Vector3 W = Cross(Dn, U);
        MTH_fn_pMatrixFromRows(&B, &Dn, &U, &W);
    }
    const MTH_st_Vector3 stLocal = Xyz(S.m_vLocalPos);
    MTH_fn_vSetRow(&B, 3, &stLocal);
    // 8.
    MTH_st_Matrix RB;
    MTH_fn_vMulMatrix4x4(&R, &B, &RB);
    MTH_fn_vMulMatrix4x4(&RB, &S.m_stWorld, &pstOut->m_stMatrix);
    // Points into the draw copy instead of copying the colour, so the instance is good only as
    // long as that state is kept unchanged.
    pstOut->m_pfColor = &S.m_vColor.x;
    return true;
}

// The y component of the position in view space, the axis depth runs along. The particle must not
// be null, and whether it is alive is not tested.
f32 PAR_fn_fGetParticleViewDepth(const PAR_st_Particle* p)
{
    const PAR_st_ParticleState& S = *PAR_fn_pstGetDrawState(p);
    const MTH_st_Matrix V = ViewMatrix();
    return S.m_vWorldPos.x * V.m[0][1] + S.m_vWorldPos.y * V.m[1][1] + S.m_vWorldPos.z * V.m[2][1] + V.m[3][1];
}
