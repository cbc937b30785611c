// Line-to-box distance by the case analysis on the number of zero direction
// components: after reflecting the axes so that the direction has no negative
// component, the line either crosses a face region (no zero), runs parallel
// to one axis plane (one zero), to one axis (two zeros), or is a point.
#include "engine/foundation/geo_linebox.h"

namespace {

struct LineBox {
    float e[3];       // half extents
    float t = 0.0f;   // line parameter of the closest point
    float sq = 0.0f;  // squared distance so far

    // The line meets the face x[i0] = e[i0] region; pmE = point - extents.
    void Face(int i0, int i1, int i2, float* pnt, const float* dir, const float* pmE)
    {
        float ppE[3];
        ppE[i1] = pnt[i1] + e[i1];
        ppE[i2] = pnt[i2] + e[i2];
        if (dir[i0] * ppE[i1] >= dir[i1] * pmE[i0]) {
            if (dir[i0] * ppE[i2] >= dir[i2] * pmE[i0]) {
                // The line crosses the face: distance 0.
                pnt[i0] = e[i0];
                const float inv = 1.0f / dir[i0];
                pnt[i1] -= dir[i1] * pmE[i0] * inv;
                pnt[i2] -= dir[i2] * pmE[i0] * inv;
                t = -pmE[i0] * inv;
            } else {
                EdgeI1(i0, i1, i2, pnt, dir, pmE, ppE);
            }
        } else {
            if (dir[i0] * ppE[i2] >= dir[i2] * pmE[i0]) {
                EdgeI1(i0, i2, i1, pnt, dir, pmE, ppE);
            } else {
                // Below both: the i1 edge, the i2 edge or their corner.
                float lenSq = dir[i0] * dir[i0] + dir[i2] * dir[i2];
                float tmp = lenSq * ppE[i1] - dir[i1] * (dir[i0] * pmE[i0] + dir[i2] * ppE[i2]);
                if (tmp >= 0.0f) {
                    EdgeI1(i0, i1, i2, pnt, dir, pmE, ppE);
                    return;
                }
                lenSq = dir[i0] * dir[i0] + dir[i1] * dir[i1];
                tmp = lenSq * ppE[i2] - dir[i2] * (dir[i0] * pmE[i0] + dir[i1] * ppE[i1]);
                if (tmp >= 0.0f) {
                    EdgeI1(i0, i2, i1, pnt, dir, pmE, ppE);
                    return;
                }
                lenSq += dir[i2] * dir[i2];
                const float delta = dir[i0] * pmE[i0] + dir[i1] * ppE[i1] + dir[i2] * ppE[i2];
                const float param = -delta / lenSq;
                sq += pmE[i0] * pmE[i0] + ppE[i1] * ppE[i1] + ppE[i2] * ppE[i2] + delta * param;
                t = param;
                pnt[i0] = e[i0];
                pnt[i1] = -e[i1];
                pnt[i2] = -e[i2];
            }
        }
    }

    // Closest to the edge of the face on which x[i2] = -e[i2]; with i1 and i2
    // swapped, the edge on which x[i1] = -e[i1].
    void EdgeI1(int i0, int i1, int i2, float* pnt, const float* dir, const float* pmE, const float* ppE)
    {
        float lenSq = dir[i0] * dir[i0] + dir[i2] * dir[i2];
        float tmp = lenSq * ppE[i1] - dir[i1] * (dir[i0] * pmE[i0] + dir[i2] * ppE[i2]);
        if (tmp <= 2.0f * lenSq * e[i1]) {
            const float u = tmp / lenSq;
            lenSq += dir[i1] * dir[i1];
            tmp = ppE[i1] - u;
            const float delta = dir[i0] * pmE[i0] + dir[i1] * tmp + dir[i2] * ppE[i2];
            const float param = -delta / lenSq;
            sq += pmE[i0] * pmE[i0] + tmp * tmp + ppE[i2] * ppE[i2] + delta * param;
            t = param;
            pnt[i0] = e[i0];
            pnt[i1] = u - e[i1];
            pnt[i2] = -e[i2];
        } else {
            lenSq += dir[i1] * dir[i1];
            const float delta = dir[i0] * pmE[i0] + dir[i1] * pmE[i1] + dir[i2] * ppE[i2];
            const float param = -delta / lenSq;
            sq += pmE[i0] * pmE[i0] + pmE[i1] * pmE[i1] + ppE[i2] * ppE[i2] + delta * param;
            t = param;
            pnt[i0] = e[i0];
            pnt[i1] = e[i1];
            pnt[i2] = -e[i2];
        }
    }

    void CaseNoZeros(float* pnt, const float* dir)
    {
        const float pmE[3] = {pnt[0] - e[0], pnt[1] - e[1], pnt[2] - e[2]};
        if (dir[1] * pmE[0] >= dir[0] * pmE[1]) {
            if (dir[2] * pmE[0] >= dir[0] * pmE[2]) {
                Face(0, 1, 2, pnt, dir, pmE);  // the line meets x = e0
            } else {
                Face(2, 0, 1, pnt, dir, pmE);  // z = e2
            }
        } else {
            if (dir[2] * pmE[1] >= dir[1] * pmE[2]) {
                Face(1, 2, 0, pnt, dir, pmE);  // y = e1
            } else {
                Face(2, 0, 1, pnt, dir, pmE);
            }
        }
    }

    void Clamp(int i, float* pnt)
    {
        if (pnt[i] < -e[i]) {
            const float d = pnt[i] + e[i];
            sq += d * d;
            pnt[i] = -e[i];
        } else if (pnt[i] > e[i]) {
            const float d = pnt[i] - e[i];
            sq += d * d;
            pnt[i] = e[i];
        }
    }

    // One zero component: the direction lies in planes of constant x[i2].
    void Case0(int i0, int i1, int i2, float* pnt, const float* dir)
    {
        const float pmE0 = pnt[i0] - e[i0];
        const float pmE1 = pnt[i1] - e[i1];
        const float prod0 = dir[i1] * pmE0;
        const float prod1 = dir[i0] * pmE1;
        // The line meets x[i0] = e[i0] first, or (the mirror case) x[i1] = e[i1].
        if (prod0 >= prod1) {
            MeetsFace(i0, i1, pmE0, prod0, pnt, dir);
        } else {
            MeetsFace(i1, i0, pmE1, prod1, pnt, dir);
        }
        Clamp(i2, pnt);
    }

    // The line meets x[a] = e[a]; b is the other axis of the plane.
    void MeetsFace(int a, int b, float pmEa, float prodA, float* pnt, const float* dir)
    {
        pnt[a] = e[a];
        const float ppEb = pnt[b] + e[b];
        const float delta = prodA - dir[a] * ppEb;
        if (delta >= 0.0f) {
            const float invLenSq = 1.0f / (dir[a] * dir[a] + dir[b] * dir[b]);
            sq += delta * delta * invLenSq;
            pnt[b] = -e[b];
            t = -(dir[a] * pmEa + dir[b] * ppEb) * invLenSq;
        } else {
            const float inv = 1.0f / dir[a];
            pnt[b] -= prodA * inv;
            t = -pmEa * inv;
        }
    }

    // Two zero components: the line runs along axis i0.
    void Case00(int i0, int i1, int i2, float* pnt, const float* dir)
    {
        t = (e[i0] - pnt[i0]) / dir[i0];
        pnt[i0] = e[i0];
        Clamp(i1, pnt);
        Clamp(i2, pnt);
    }

    void Case000(float* pnt)
    {
        Clamp(0, pnt);
        Clamp(1, pnt);
        Clamp(2, pnt);
    }
};

}  // namespace

float GEO_fn_fPointBoxDistanceSqBasis(const GEO_st_Box* pBox, const MTH_st_Vector3* pPoint)
{
    const float c[3] = {(pBox->m_stMin.x + pBox->m_stMax.x) * 0.5f, (pBox->m_stMin.y + pBox->m_stMax.y) * 0.5f,
                        (pBox->m_stMin.z + pBox->m_stMax.z) * 0.5f};
    const float h[3] = {(pBox->m_stMax.x - pBox->m_stMin.x) * 0.5f, (pBox->m_stMax.y - pBox->m_stMin.y) * 0.5f,
                        (pBox->m_stMax.z - pBox->m_stMin.z) * 0.5f};
    const float p[3] = {pPoint->x, pPoint->y, pPoint->z};
    float sq = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // The box axes are the identity axes, so the projection on axis i is
        // the i-th coordinate of the offset.
        const float o = p[i] - c[i];
        const float a = o < 0.0f ? -o : o;
        if (a > h[i]) sq += (a - h[i]) * (a - h[i]);
    }
    return sq;
}

float GEO_fn_fLineBoxDistanceSq(const GEO_st_Box* pBox, const MTH_st_Vector3* pOrigin, const MTH_st_Vector3* pDirection,
                                float* pT, MTH_st_Vector3* pClosest)
{
    LineBox lb;
    const float c[3] = {(pBox->m_stMin.x + pBox->m_stMax.x) * 0.5f, (pBox->m_stMin.y + pBox->m_stMax.y) * 0.5f,
                        (pBox->m_stMin.z + pBox->m_stMax.z) * 0.5f};
    lb.e[0] = (pBox->m_stMax.x - pBox->m_stMin.x) * 0.5f;
    lb.e[1] = (pBox->m_stMax.y - pBox->m_stMin.y) * 0.5f;
    lb.e[2] = (pBox->m_stMax.z - pBox->m_stMin.z) * 0.5f;
    float pnt[3] = {pOrigin->x - c[0], pOrigin->y - c[1], pOrigin->z - c[2]};
    float dir[3] = {pDirection->x, pDirection->y, pDirection->z};

    // Reflect so that every direction component is non-negative.
    bool reflect[3];
    for (int i = 0; i < 3; ++i) {
        reflect[i] = dir[i] < 0.0f;
        if (reflect[i]) {
            pnt[i] = -pnt[i];
            dir[i] = -dir[i];
        }
    }

    if (dir[0] > 0.0f) {
        if (dir[1] > 0.0f) {
            if (dir[2] > 0.0f) {
                lb.CaseNoZeros(pnt, dir);
            } else {
                lb.Case0(0, 1, 2, pnt, dir);
            }
        } else {
            if (dir[2] > 0.0f) {
                lb.Case0(0, 2, 1, pnt, dir);
            } else {
                lb.Case00(0, 1, 2, pnt, dir);
            }
        }
    } else {
        if (dir[1] > 0.0f) {
            if (dir[2] > 0.0f) {
                lb.Case0(1, 2, 0, pnt, dir);
            } else {
                lb.Case00(1, 0, 2, pnt, dir);
            }
        } else {
            if (dir[2] > 0.0f) {
                lb.Case00(2, 0, 1, pnt, dir);
            } else {
                lb.Case000(pnt);
                lb.t = 0.0f;
            }
        }
    }

    for (int i = 0; i < 3; ++i)
        if (reflect[i]) pnt[i] = -pnt[i];
    *pT = lb.t;
    if (pClosest) *pClosest = MTH_st_Vector3{pnt[0] + c[0], pnt[1] + c[1], pnt[2] + c[2]};
    // Rounding in the case formulas can leave a tiny negative value.
    return lb.sq < 0.0f ? 0.0f : lb.sq;
}
