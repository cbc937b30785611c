// Mesh particles of emitter instances: the colour each mesh is drawn with,
// the world matrix of each record by the description's rotation kind, and
// the drawing of the first records through the renderer's effect meshes.
#include <algorithm>
#include <cmath>

#include "engine/effects/par_emitter_instance.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_float_cast.h"

namespace {

constexpr f32 kUnpackSize = 0.003051851f;  // 100 / 32767

// The operand order sets the sign: {1, 0, 0} with {0, 1, 0} gives {0, 0, 1}, and swapping them
// gives {0, 0, -1}. The frames in PAR_fn_vEffectMeshMatrix rely on this to keep one handedness.
MTH_st_Vector3 Cross(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A vector whose computed length is 0 comes back unchanged, so a caller can get a result that is
// not of unit length.
MTH_st_Vector3 Normalised(const MTH_st_Vector3& v)
{
    const f32 f = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return f > 0.0f ? MTH_st_Vector3{v.x / f, v.y / f, v.z / f} : v;
}

// A rotation whose rows are the three axes.
MTH_st_Matrix Frame(const MTH_st_Vector3& a, const MTH_st_Vector3& b, const MTH_st_Vector3& c)
{
    return {{{a.x, a.y, a.z, 0}, {b.x, b.y, b.z, 0}, {c.x, c.y, c.z, 0}, {0, 0, 0, 1}}};
}

// With translations in row 3, a acts first and b second. The product is built in a local, so a
// caller can assign the result to one of its own operands, as PAR_fn_vEmitterMeshPlacement does.
MTH_st_Matrix Then(const MTH_st_Matrix& a, const MTH_st_Matrix& b)
{
    MTH_st_Matrix r;
    MTH_fn_vMul4x4(&a, &b, &r);
    return r;
}

// The constant acceleration the drawing applies.
MTH_st_Vector3 ConstantAccel(const PAR_st_EmitterInstance* e)
{
    f32 af[3];
    PAR_fn_vEmitterConstantAcceleration(e, af);
    return {af[0], af[1], af[2]};
}

}  // namespace

// The stored velocity leaves out the constant acceleration that the drawing adds from the age, so
// the heading is velocity plus acceleration times age. A velocity of {3, 0, 0} with an
// acceleration of {0, 0, -2} at age 2 gives {3, 0, -4}, normalised to {0.6, 0, -0.8}. Without
// motion, row 1 of the instance matrix stands in, not normalised.
void PAR_fn_vEffectParticleDirection(MTH_st_Vector3* pstOut, const PAR_st_EmitterParticle* r,
                                     const PAR_st_EmitterInstance* e)
{
    const MTH_st_Vector3 a = ConstantAccel(e);
    const MTH_st_Vector3 v = {r->m_vVel[0] + a.x * r->m_fAge, r->m_vVel[1] + a.y * r->m_fAge,
                              r->m_vVel[2] + a.z * r->m_fAge};
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
        *pstOut = {e->m_stMatrix.m[1][0], e->m_stMatrix.m[1][1], e->m_stMatrix.m[1][2]};
    else
        *pstOut = Normalised(v);
}

// Applies the scale, then the particle's own turn, then a frame chosen by the rotation kind. The
// position is added last, so none of the turns moves it. Kinds 0, 1 and 3 read
// PAR_g_stParticleBasis, which must be filled before the call.
void PAR_fn_vEffectMeshMatrix(MTH_st_Matrix* pstOut, const PAR_st_EmitterInstance* e, const MTH_st_Matrix* pstScale,
                              const PAR_st_EmitterSpinParticle* r)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    const PAR_st_ParticleBasis& b = PAR_g_stParticleBasis;
    const MTH_st_Vector3 o = {d->m_st_DrawOffset[0], d->m_st_DrawOffset[1], d->m_st_DrawOffset[2]};
    MTH_st_Matrix s = *pstScale;
    MTH_st_Matrix q;
    MTH_fn_vSetIdentity(&q);
    MTH_fn_vQuatToMatrix(&q, &r->m_stOrientation, true);
    // S turns about -O: the scale moves by +O, the rotation back by -O.
    MTH_st_Matrix so = s, qo = q;
    // Kinds 0 and 4 use this pair. A point that the scale puts at -O moves to the origin, is left
    // there by the rotation and returns to -O, so it stays fixed while the rest turns around it.
    so.m[3][0] = o.x;
    so.m[3][1] = o.y;
    so.m[3][2] = o.z;
    qo.m[3][0] = -o.x;
    qo.m[3][1] = -o.y;
    qo.m[3][2] = -o.z;
    switch (d->m_ucRotationAxis) {
    case 0:
        *pstOut = Then(Then(so, qo), Frame(b.m_astAxes[0], b.m_astAxes[1], b.m_astAxes[2]));
        break;
    case 1: {
        // f0 is at right angles to up, so the middle row needs no normalising as long as up has
        // unit length.
        const MTH_st_Vector3 f0 = Normalised(Cross(b.m_astAxes[1], b.m_stUp));
        *pstOut = Then(Then(s, q), Frame(f0, Cross(b.m_stUp, f0), b.m_stUp));
        break;
    }
    // The heading becomes the first axis and the orientation q is not used, which matches
    // PAR_fn_vSpinEffectParticles leaving these records unturned.
    case 3: {
        MTH_st_Vector3 stD;
        PAR_fn_vEffectParticleDirection(&stD, r, e);
        const MTH_st_Vector3 f2 = Normalised(Cross(stD, b.m_astAxes[1]));
        *pstOut = Then(s, Frame(stD, Cross(f2, stD), f2));
        break;
    }
    case 4: {
        MTH_st_Vector3 stD;
        PAR_fn_vEffectParticleDirection(&stD, r, e);
        // This is the heading crossed with world z, so f0 stays horizontal. A heading of {1, 0, 0}
        // gives f0 = {0, -1, 0} and a third row of {0, 0, 1}.
        const MTH_st_Vector3 f0 = Normalised({stD.y, -stD.x, 0.0f});
        *pstOut = Then(Then(so, qo), Frame(f0, stD, Cross(f0, stD)));
        break;
    }
    default:
        *pstOut = Then(s, q);
        break;
    }
    // Added, not assigned, because kinds 0 and 4 have already left the turned offset in row 3.
    pstOut->m[3][0] += r->m_vPos[0];
    pstOut->m[3][1] += r->m_vPos[1];
    pstOut->m[3][2] += r->m_vPos[2];
}

// Besides the colour this refreshes the packed sizes, which PAR_fn_vEmitterMeshPlacement later
// reads without computing them, so it has to run before the meshes are drawn.
void PAR_fn_vEmitterMeshColors(PAR_st_EmitterInstance* e)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    auto* pRecords = static_cast<PAR_st_EmitterMeshParticle*>(e->m_pParticles);
    for (u32 i = 0; i < e->m_uwLiveCount; ++i) {
        PAR_st_EmitterMeshParticle& r = pRecords[i];
        PAR_fn_vEmitterSizeKeys(d, &r);
        const f32 fLife = PAR_fn_fEmitterParticleLife(d, &r);
        // The inner colour keys are bytes counting 255ths of the lifetime: a byte of 51 with a
        // lifetime of 10 puts the key at age 2.
        const f32 t1 = f32(r.m_ucColorStart) * fLife / 255.0f, t2 = f32(r.m_ucColorRange) * fLife / 255.0f;
        const PAR_st_KeySegment st = PAR_fn_stEmitterKeySegment(t1, t2, fLife, r.m_fAge);
        const u32 k = st.m_ulKey;
        const f32 fSpan = st.m_fEnd - st.m_fStart;
        const f32 t = fSpan > 0.0f ? Trov::ClampFloat((r.m_fAge - st.m_fStart) / fSpan, 0.0f, 1.0f, 0.0f) : 0.0f;
        u32 ulColour = 0;
        // Each byte is blended by itself, so nothing carries into the next channel: 0x10 and 0x20
        // at t = 0.5 give 0x18.
        for (u32 shift = 0; shift < 32; shift += 8) {
            const f32 a = f32((r.m_aulColorKeys[k] >> shift) & 0xFF), b = f32((r.m_aulColorKeys[k + 1] >> shift) & 0xFF);
            const s32 l = std::clamp(s32(std::lround(a + (b - a) * t)), 0, 255);
            ulColour |= u32(l) << shift;
        }
        r.m_ulColor = ulColour;
    }
}

bool PAR_fn_bEmitterMeshesSeen(const PAR_st_EmitterInstance* e)
{
    const REN_st_RendererState* pstState = REN_g_pstRendererState;
    if (!pstState || !pstState->m_pstFrustum)
        return true;  // no view to be outside of
    f32 af[6];
    PAR_fn_vGetEmitterInstanceBounds(af, e);
    const GEO_st_Box stBox = {{af[0], af[1], af[2]}, {af[3], af[4], af[5]}};
    return REN_fn_lTestBoundsAgainstPlanes(&stBox, pstState->m_pstFrustum->m_astPlane) != 0;
}

void PAR_fn_vDrawEffectMeshes(void* pInstance)
{
    auto* e = static_cast<PAR_st_EmitterInstance*>(pInstance);
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    // The fraction test is a negated greater-than, so a NaN also stops the drawing. The bounds are
    // computed last, once the cheap checks have passed.
    if (!d || !(e->m_fDrawFraction > 0.000001f) || !d->m_pst_Resource || d->m_ucParticleKind != PAR_e_KindMeshes ||
        !PAR_fn_bEmitterMeshesSeen(e))
        return;
    const auto* pstGeometry = static_cast<const GDRV_st_Geometry*>(d->m_pst_Resource);
    const GDRV_st_GeometryElement* pstRecord = pstGeometry->m_ucRecordCount ? &pstGeometry->m_astElements[0] : nullptr;
    // A mesh of one sub-mesh draws with the material set here; the renderer
    // sets up each sub-mesh's own when there are several.
    const GDRV_st_Mesh* pstMesh = pstRecord ? pstRecord->m_pstMesh : nullptr;
    if (pstMesh && pstMesh->m_ucSubMeshCount == 1) {
        MAT_st_Material* pstMaterial =
            pstRecord->m_ucMaterialCount && pstRecord->m_ppstMaterials ? pstRecord->m_ppstMaterials[0] : nullptr;
        if (!REN_fn_bSetupEffectMaterial(REN_g_pstRendererState, pstMaterial, nullptr))
            return;
    }
    // The step keeps live records packed at the front and the count never exceeds the live count,
    // so the first n records are all live.
    const u32 n = PAR_fn_ulEmitterDrawCount(e);
    const bool bSpin = (d->m_ulFlagsB & PAR_C_ulEmitterSpin) != 0;
    const auto* pRecords = static_cast<const PAR_st_EmitterMeshParticle*>(e->m_pParticles);
    for (u32 i = 0; i < n; ++i) {
        MTH_st_Matrix stM;
        PAR_fn_vEmitterMeshPlacement(&stM, e, &pRecords[i], bSpin);
        REN_fn_vDrawEffectMeshColour(pstRecord, &stM, pRecords[i].m_ulColor, d->m_fParamE);
    }
    REN_fn_vSetDeviceState(D3DRS_ALPHATESTENABLE, FALSE);
}

void PAR_fn_vEmitterMeshPlacement(MTH_st_Matrix* pstOut, const PAR_st_EmitterInstance* e,
                                  const PAR_st_EmitterMeshParticle* r, bool bSpin)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    const f32 sx = f32(r->m_uwSizeX) * kUnpackSize, sy = f32(r->m_uwSizeY) * kUnpackSize;
    f32 af[3] = {sx, sx, sx};
    switch (d->m_ucRotationAxis) {
    // The X size goes along the axis where the frame puts the heading: axis 1 for kind 4 here,
    // axis 0 for kind 3 below.
    case 1:
    case 4:
        af[0] = sy;
        af[1] = sx;
        af[2] = sy;
        break;
    case 2:
        af[0] = sy;
        af[1] = sy;
        af[2] = sx;
        break;
    case 3:
        af[0] = sx;
        af[1] = sy;
        af[2] = sy;
        break;
    default:
        break;
    }
    MTH_st_Matrix stScale;
    MTH_fn_vSetIdentity(&stScale);
    for (u32 i = 0; i < 3; ++i)
        stScale.m[i][i] = af[i];
    if (bSpin) {
        PAR_fn_vEffectMeshMatrix(pstOut, e, &stScale, r);
    } else {
        *pstOut = stScale;
        for (u32 i = 0; i < 3; ++i)
            pstOut->m[3][i] = r->m_vPos[i];
    }
    if ((e->m_uwFlags & PAR_C_uwAttached) && e->m_pstAttach) {
        if (e->m_uwFlags & PAR_C_uwFullMatrix) {
            *pstOut = Then(*pstOut, *static_cast<const MTH_st_Matrix*>(e->m_pstAttach));
        } else {
            const auto* pf = static_cast<const f32*>(e->m_pstAttach);
            for (u32 i = 0; i < 3; ++i)
                pstOut->m[3][i] += pf[i];
        }
    }
    // At age 2 the factor is 2, so a gravity of -10 lowers the mesh by 20. This is added after the
    // attachment, so an attached matrix does not rotate it.
    const f32 fHalfAgeSq = 0.5f * r->m_fAge * r->m_fAge;
    // With this flag Step has already put wind and noise into the velocity, and adding them here
    // would count them twice.
    if (e->m_uwFlags & PAR_C_uwWindOnProcessor) {
        pstOut->m[3][2] += fHalfAgeSq * d->m_fGravity;
    } else {
        for (u32 i = 0; i < 3; ++i)
            pstOut->m[3][i] += fHalfAgeSq * (d->m_st_Wind[i] + PAR_fn_fUnpackNoise(r->m_aucNoise[2 - i]));
    }
}
