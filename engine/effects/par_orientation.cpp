// The orientation modes of a particle quad: each spins the corners about
// the spin centre in the quad's plane, then lays that plane along two axes.
#include "engine/effects/par_particle.h"
#include "engine/effects/par_particle_maths.h"

using namespace par_detail;

// Turns the corners of a particle quad from flat x, y values into 3D, one function per mode, with
// this table mapping a mode index to its function. Each mode only chooses two axes, from the
// camera, the frame's motion or the particle's direction, and Place does the rest in the context's
// four vertices. PAR_fn_vInitOrientationTable must run before the table is used, since its entries
// start null.
PAR_tdpfnOrient PAR_g_apfnOrient[PAR_C_ulOrientModes] = {};

namespace {

// Overwrites the corners in place, ignoring their incoming z and adding no particle position. With
// cosine 0, sine 1 and the centre at 0, corner (1, 0) becomes (0, -1), which lands on -B.
void Place(PAR_st_OrientContext* c, const MTH_st_Vector3& A, const MTH_st_Vector3& B)
{
    const PAR_st_ParticleState& S = *c->m_pstState;
    const f32 cx = S.m_fSpinCentreX, cy = S.m_fSpinCentreY;
    for (u32 k = 0; k < 4; ++k) {
        f32* pf = c->m_pstVertices[k].m_afPosition;
        const f32 x = pf[0] - cx, y = pf[1] - cy;
        const f32 xs = c->m_fCos * x + c->m_fSin * y + cx;
        const f32 ys = c->m_fCos * y - c->m_fSin * x + cy;
        pf[0] = xs * A.x + ys * B.x;
        pf[1] = xs * A.y + ys * B.y;
        pf[2] = xs * A.z + ys * B.z;
    }
}

// The particle's motion this frame: relative to the emitter with the
// motion-space bit, in the world otherwise.
MTH_st_Vector3 Motion(const PAR_st_OrientContext* c)
{
    const PAR_st_ParticleState& S = *c->m_pstState;
    // A difference of two positions needs only the rotation to reach world axes, not the
    // translation.
    if (c->m_bMotionSpace)
        return Rotate(S.m_stWorld, Sub(Xyz(S.m_vLocalPos), Xyz(S.m_vPrevLocalPos)));
    return Sub(Xyz(S.m_vWorldPos), Xyz(S.m_vPrevWorldPos));
}

MTH_st_Vector3 DirectionOrX(const PAR_st_OrientContext* c)
{
    MTH_st_Vector3 d = Xyz(c->m_pstState->m_vDirection);
    if (MTH_fn_bIsNullVector(&d))
        d.x = 1.0f;
    return d;
}

// From the camera to the particle, unit or zero.
MTH_st_Vector3 ViewRay(const PAR_st_OrientContext* c)
{
    const MTH_st_Matrix m = CameraMatrix();
    return NormalizedOrZero(Sub(Xyz(c->m_pstState->m_vWorldPos), MTH_fn_stGetRow(&m, 3)));
}

}  // namespace

// Builds two axes perpendicular to D: (0, 1, 0) gives U (1, 0, 0) and V (0, 0, -1). A null D gives
// two null axes, which is why callers put the x axis in its place first.
void PAR_fn_vDirectionFrame(const MTH_st_Vector3* pstD, MTH_st_Vector3* pstU, MTH_st_Vector3* pstV)
{
    const MTH_st_Vector3 d = NormalizedOrZero(*pstD);
    // Within about 1.8 degrees of vertical the cross product with z nearly vanishes, so x serves
    // as the helper axis instead.
    if (MTH_fn_fAbs(d.z) < 0.9995f) {
        *pstU = NormalizedOrZero(Cross(d, MTH_st_Vector3{0.0f, 0.0f, 1.0f}));
        *pstV = Cross(d, *pstU);
    } else {
        *pstV = NormalizedOrZero(Cross(d, MTH_st_Vector3{1.0f, 0.0f, 0.0f}));
        *pstU = Cross(d, *pstV);
    }
}

bool PAR_fn_bOrientCamera(PAR_st_OrientContext* c)
{
    const MTH_st_Matrix m = CameraMatrix();
    Place(c, MTH_fn_stGetRow(&m, 0), MTH_fn_stGetRow(&m, 2));
    return true;
}

bool PAR_fn_bOrientFlatXY(PAR_st_OrientContext* c)
{
    Place(c, MTH_st_Vector3{1.0f, 0.0f, 0.0f}, MTH_st_Vector3{0.0f, 1.0f, 0.0f});
    return true;
}

bool PAR_fn_bOrientFacingMotion(PAR_st_OrientContext* c)
{
    MTH_st_Vector3 d = Motion(c);
    if (MTH_fn_bIsNullVector(&d))
        d.x = 1.0f;
    MTH_st_Vector3 U, V;
    PAR_fn_vDirectionFrame(&d, &U, &V);
    Place(c, U, V);
    return true;
}

bool PAR_fn_bOrientAlongMotion(PAR_st_OrientContext* c)
{
    MTH_st_Vector3 d = Motion(c);
    if (MTH_fn_bIsNullVector(&d))
        d.x = 1.0f;
    // The cross product with z keeps the second axis level: motion (0, 2, 0) gives (0, 1, 0) and
    // (1, 0, 0).
    Place(c, NormalizedOrZero(d), NormalizedOrZero(Cross(d, MTH_st_Vector3{0.0f, 0.0f, 1.0f})));
    return true;
}

bool PAR_fn_bOrientMotionAxis(PAR_st_OrientContext* c)
{
    const MTH_st_Vector3 d = Motion(c);
    // Without motion there is no axis to turn about: false is returned and the corners stay
    // unplaced.
    if (MTH_fn_bIsNullVector(&d))
        return false;
    Place(c, NormalizedOrZero(d), NormalizedOrZero(Cross(d, ViewRay(c))));
    return true;
}

bool PAR_fn_bOrientFacingDirection(PAR_st_OrientContext* c)
{
    const MTH_st_Vector3 d = DirectionOrX(c);
    MTH_st_Vector3 U, V;
    PAR_fn_vDirectionFrame(&d, &U, &V);
    Place(c, U, V);
    return true;
}

bool PAR_fn_bOrientDirectionAxis(PAR_st_OrientContext* c)
{
    const MTH_st_Vector3 d = DirectionOrX(c);
    // The direction is not normalised here, so its length scales the quad along that axis.
    Place(c, d, NormalizedOrZero(Cross(ViewRay(c), d)));
    return true;
}

void PAR_fn_vInitOrientationTable()
{
    // Filled once: drawing threads may read it while later generators load.
    if (PAR_g_apfnOrient[0])
        return;
    // Mode 0 and any index past 6 keep the camera mode, so no entry stays null.
    for (PAR_tdpfnOrient& pfn : PAR_g_apfnOrient)
        pfn = &PAR_fn_bOrientCamera;
    PAR_g_apfnOrient[1] = &PAR_fn_bOrientFlatXY;
    PAR_g_apfnOrient[2] = &PAR_fn_bOrientFacingMotion;
    PAR_g_apfnOrient[3] = &PAR_fn_bOrientAlongMotion;
    PAR_g_apfnOrient[4] = &PAR_fn_bOrientMotionAxis;
    PAR_g_apfnOrient[5] = &PAR_fn_bOrientFacingDirection;
    PAR_g_apfnOrient[6] = &PAR_fn_bOrientDirectionAxis;
}
