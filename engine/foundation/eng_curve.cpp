/*
 * Evaluates animated values, numbers that vary with time or another input, and reads, copies,
 * shares and frees the records behind them. A value is a kind byte with either a constant or a
 * pointer to a waveform, key track, curve or spline record, and evaluating, scaling, copying and
 * freeing all switch on that kind. Reading fills a record from a load buffer, and a curve then
 * gets its tangents before its segment lengths, because the lengths are measured along the
 * tangents' shape. Curves and shared values carry reference counts, while the other records have
 * one owner. A static table holds the shared curves; MTH_fn_vInitCurves sets it up along with the
 * Bezier basis and the loader registration.
 */
#include "engine/foundation/eng_curve.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_matrix.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float c_fPi = 3.14159265358979323846f;

// Returns offset + amplitude * v, with v taken from one period of the shape. The sine, triangle
// and square shapes swing between -1 and 1, whereas the two ramps, 3 and 4, run between 0 and 1
// for a positive phase position. An unknown shape gives the bare offset.
float EvalWaveform(const MTH_st_Waveform* w, float fX)
{
    float e = w->m_fFrequency * fX + w->m_fPhase;
    // Keeps the fraction of the period. trunc rounds towards zero, so the sign carries over: e =
    // 2.75 gives g = 0.75, and e = -0.25 gives g = -0.25.
    float g = e - std::trunc(e);
    float v;
    switch (w->m_ulShape) {
    case 0:
        v = std::sin(2.0f * c_fPi * g);
        break;
    case 1:
        // Triangle: g = 0 gives -1, 0.25 gives 0, 0.5 gives 1 and 0.75 gives 0 again.
        v = g < 0.5f ? 4.0f * g - 1.0f : 3.0f - 4.0f * g;
        break;
    case 2:
        v = g < 0.5f ? 1.0f : -1.0f;
        break;
    case 3:
        v = g;
        break;
    case 4:
        v = 1.0f - g;
        break;
    case 5: {
        float h = 2.0f * c_fPi * g;
        v = std::sin(h) * std::sin(2.0f * h) * std::sin(5.0f * h);
        break;
    }
    case 6: {
        float h = 2.0f * c_fPi * g;
        v = std::sin(h) * std::sin(2.0f * h) * std::sin(10.0f * h);
        break;
    }
    default:
        v = 0.0f;
        break;
    }
    return w->m_fOffset + w->m_fAmplitude * v;
}

// Piecewise linear lookup by a scan from the front, which relies on pairs sorted by rising x.
// Queries outside the track take the nearest end's y, and an empty track gives 0. Each pair looked
// at adds one step.
float EvalKeyTrack(const MTH_st_KeyTrack* t, float fX, u64& ullSteps)
{
    u32 n = t->m_stPairs.m_ulCount;
    const MTH_st_KeyPair* p = ENG_fn_pArrayData<MTH_st_KeyPair>(&t->m_stPairs);
    if (n == 0)
        return 0.0f;
    for (u32 i = 0; i < n; ++i) {
        ++ullSteps;
        if (p[i].m_fX < fX)
            continue;
        if (i == 0)
            return p[0].m_fY;
        // The previous pair lies below the query, so the span is not empty.
        const MTH_st_KeyPair& a = p[i - 1];
        const MTH_st_KeyPair& b = p[i];
        // With pairs (0, 0) and (2, 10), a query of 1 gives 0 + 10 * 1 / 2 = 5. Where several
        // pairs share the queried x, the first of them decides the result.
        return a.m_fY + (b.m_fY - a.m_fY) * (fX - a.m_fX) / (b.m_fX - a.m_fX);
    }
    return p[n - 1].m_fY;
}

// Hides the two ways a curve stores points: its own array, or an array of pointers to points kept
// elsewhere. The index is not checked, so callers compare it with MTH_fn_ulCurvePointCount first.
const MTH_st_Vector3* CurvePoint(const MTH_st_Curve* c, u32 i)
{
    if (c->m_ucOwnsPoints)
        return &ENG_fn_pArrayData<MTH_st_Vector3>(&c->m_stPoints)[i];
    return ENG_fn_pArrayData<const MTH_st_Vector3*>(&c->m_stPointRefs)[i];
}

// Curve as a function y(x): segment by segment, the first point along the
// curve whose x lies within 0.1 of the query gives its y. A point found by arc
// length lands on one of 4096 parameter steps per segment, in increasing
// order, so walking those steps visits the same points in the same order
// (only never skipping one); sampling the fractions 0.5 j instead would look
// at three points per segment only.
float EvalCurve(const MTH_st_Curve* c, float fX, u64& ullSteps, u64 ullMostSteps)
{
    u32 n = MTH_fn_ulCurvePointCount(c);
    // No point's x lies within 0.1 of a time that is not a number or is
    // infinite, yet every hull would seem to cover it.
    if (n < 2 || !std::isfinite(fX))
        return 0.0f;
    const MTH_st_Vector3* tangents = ENG_fn_pArrayData<MTH_st_Vector3>(&c->m_stTangents);
    u32 tangentCount = c->m_stTangents.m_ulCount;
    const MTH_st_Vector3 zero = {0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i + 1 < n; ++i) {
        // The limit is tested once per segment, before its walk, so the count can pass it by one
        // segment's walk at the most. Giving up returns 0, the same result as a curve that comes
        // nowhere near the query.
        if (ullSteps > ullMostSteps)
            return 0.0f;
        ++ullSteps;
        const MTH_st_Vector3& p0 = *CurvePoint(c, i);
        const MTH_st_Vector3& p1 = *CurvePoint(c, i + 1);
        // Missing tangents count as zero, as in Tangent below, so a curve with too few of them
        // still evaluates.
        const MTH_st_Vector3& t0 = i < tangentCount ? tangents[i] : zero;
        const MTH_st_Vector3& t1 = i + 1 < tangentCount ? tangents[i + 1] : zero;
        // x(t) and y(t) of P(t) = P0 + T0 t + (3D - 2T0 - T1) t^2 + (T0 + T1 - 2D) t^3.
        float dx = p1.x - p0.x, dy = p1.y - p0.y;
        float bx = 3.0f * dx - 2.0f * t0.x - t1.x, by = 3.0f * dy - 2.0f * t0.y - t1.y;
        float cx = t0.x + t1.x - 2.0f * dx, cy = t0.y + t1.y - 2.0f * dy;
        // x(t) stays within the hull of its Bezier control values: a segment
        // that never comes within 0.1 of the query is skipped unwalked.
        float h1 = p0.x + t0.x * (1.0f / 3.0f), h2 = p1.x - t1.x * (1.0f / 3.0f);
        float lo = std::fmin(std::fmin(p0.x, p1.x), std::fmin(h1, h2));
        float hi = std::fmax(std::fmax(p0.x, p1.x), std::fmax(h1, h2));
        // The margin matches the 0.1 tolerance of the walk below; a tighter test would drop
        // segments that still hold a matching point.
        if (lo > fX + 0.1f || hi < fX - 0.1f)
            continue;
        for (u32 k = 0; k <= 4096; ++k) {
            float t = static_cast<float>(k) * (1.0f / 4096.0f);
            float x = p0.x + t * (t0.x + t * (bx + t * cx));
            // The first point within tolerance wins, not the nearest. On a segment where x = y =
            // t, a query of 0.5 stops at k = 1639, t = 0.40015, and returns about 0.4.
            if (std::fabs(x - fX) <= 0.1f) {
                ullSteps += k;
                return p0.y + t * (t0.y + t * (by + t * cy));
            }
        }
        ullSteps += 4096;
    }
    return 0.0f;
}

// Cubic interpolation between keys, with a remembered key to shorten the search. The spline is not
// const because each search stores its position in it.
float EvalSpline(MTH_st_Spline* s, float fX, u64& ullSteps)
{
    u32 n = s->m_stKeys.m_ulCount;
    const MTH_st_SplineKey* k = ENG_fn_pArrayData<MTH_st_SplineKey>(&s->m_stKeys);
    if (n == 0)
        return 0.0f;
    if (s->m_fLoopPeriod > 0.0f) {
        float first = k[0].m_fTime;
        // Brings the time into one period after the first key. fmod keeps the sign of its first
        // argument, hence the correction: with the first key at 1 and a period of 4, a time of 0
        // leaves -1, becomes 3 and ends as 4.
        float r = std::fmod(fX - first, s->m_fLoopPeriod);
        if (r < 0.0f)
            r += s->m_fLoopPeriod;
        fX = first + r;
    }
    // The two end cases return the key's value as stored; the minimum and maximum value apply to
    // interpolated results only. They also leave a finite time strictly between the first and last
    // key, so at least two keys exist below.
    if (fX < k[0].m_fTime)
        return k[0].m_fValue;
    if (fX >= k[n - 1].m_fTime)
        return k[n - 1].m_fValue;
    s32 cache = s->m_lSearchCache;
    // The cached key is used only if it is still a valid index and not later than the query.
    // Otherwise, as after a jump back in time, the search restarts at key 0.
    u32 i = cache >= 0 && static_cast<u32>(cache) < n && fX >= k[cache].m_fTime ? static_cast<u32>(cache) : 0;
    const u32 ulFrom = i;
    // Stops at n - 2 at the latest, so key i + 1 exists. For a finite time the chosen key is at or
    // before it and the next one after it, which keeps dt above zero even when keys share a time.
    while (i + 2 < n && fX >= k[i + 1].m_fTime)
        ++i;
    ullSteps += i - ulFrom + 1;
    s->m_lSearchCache = static_cast<s32>(i);
    const MTH_st_SplineKey& a = k[i];
    const MTH_st_SplineKey& b = k[i + 1];
    float dt = b.m_fTime - a.m_fTime;
    float u = (fX - a.m_fTime) / dt;
    float delta = b.m_fValue - a.m_fValue;
    // Key tangents are slopes per unit of time; multiplying by dt turns them into slopes over u
    // from 0 to 1. Keys (0, 0) and (2, 4) with both slopes 2 give ta = tb = delta = 4, the higher
    // terms vanish, and time 1 gives 2.
    float ta = a.m_fOutTangent * dt;
    float tb = b.m_fInTangent * dt;
    float v = a.m_fValue + u * (ta + u * ((3.0f * delta - 2.0f * ta - tb) + u * (ta + tb - 2.0f * delta)));
    if (v < s->m_fMinValue)
        v = s->m_fMinValue;
    if (v > s->m_fMaxValue)
        v = s->m_fMaxValue;
    return v;
}

// Counterpart of ENG_fn_pAlignedAlloc16 for records. It frees the block alone, so arrays inside
// the record must be freed before.
void FreeRecord(void* p)
{
    ENG_fn_vAlignedFree16(p);
}

}  // namespace

// For callers that have no use for the step count.
float MTH_fn_vEvalAnimValue(MTH_st_AnimValue* pstValue, float fX)
{
    u64 ullSteps = 0;
    return MTH_fn_fEvalAnimValueSteps(pstValue, fX, &ullSteps);
}

// Adds the work done to *pullSteps instead of resetting it, so a caller can total several
// evaluations, and the limit is compared with that running total. Only the curve search looks at
// the limit; constants and waveforms add no steps. For the other kinds m_pData must point to a
// record of the matching type.
float MTH_fn_fEvalAnimValueSteps(MTH_st_AnimValue* pstValue, float fX, u64* pullSteps, u64 ullMostSteps)
{
    u64& ullSteps = *pullSteps;
    switch (pstValue->m_ucKind) {
    case MTH_e_AnimConstant:
        return pstValue->m_fConstant;
    case MTH_e_AnimWaveform:
        return EvalWaveform(static_cast<const MTH_st_Waveform*>(pstValue->m_pData), fX);
    case MTH_e_AnimKeyTrack:
        return EvalKeyTrack(static_cast<const MTH_st_KeyTrack*>(pstValue->m_pData), fX, ullSteps);
    case MTH_e_AnimCurve:
        return EvalCurve(static_cast<const MTH_st_Curve*>(pstValue->m_pData), fX, ullSteps, ullMostSteps);
    case MTH_e_AnimSpline:
        return EvalSpline(static_cast<MTH_st_Spline*>(pstValue->m_pData), fX, ullSteps);
    default:
        return 0.0f;
    }
}

// Gives the natural extent of a value along its input: a waveform's period (frequency 4 gives
// 0.25), the x of a key track's last pair, a curve's arc length or a spline's loop period. 0 means
// there is none, as for constants, splines that do not loop and frequencies that are not positive.
float MTH_fn_fGetAnimValueScale(const MTH_st_AnimValue* pstValue)
{
    switch (pstValue->m_ucKind) {
    case MTH_e_AnimWaveform: {
        float f = static_cast<const MTH_st_Waveform*>(pstValue->m_pData)->m_fFrequency;
        return f > 0.0f ? 1.0f / f : 0.0f;
    }
    case MTH_e_AnimKeyTrack: {
        const ENG_st_Array& pairs = static_cast<const MTH_st_KeyTrack*>(pstValue->m_pData)->m_stPairs;
        return pairs.m_ulCount ? ENG_fn_pArrayData<MTH_st_KeyPair>(&pairs)[pairs.m_ulCount - 1].m_fX : 0.0f;
    }
    case MTH_e_AnimCurve:
        return static_cast<const MTH_st_Curve*>(pstValue->m_pData)->m_fTotalLength;
    case MTH_e_AnimSpline:
        return static_cast<const MTH_st_Spline*>(pstValue->m_pData)->m_fLoopPeriod;
    default:
        return 0.0f;
    }
}

// Frees the record if the value owns it, then turns the value into the constant 0 in either case.
// Borrowed data is left alone, and a second call finds nothing to free.
void MTH_fn_vFreeAnimValue(MTH_st_AnimValue* pstValue)
{
    if (pstValue->m_ucOwnsData && pstValue->m_ucKind != MTH_e_AnimConstant && pstValue->m_pData) {
        switch (pstValue->m_ucKind) {
        case MTH_e_AnimWaveform:
            FreeRecord(pstValue->m_pData);
            break;
        case MTH_e_AnimKeyTrack: {
            MTH_st_KeyTrack* t = static_cast<MTH_st_KeyTrack*>(pstValue->m_pData);
            ENG_fn_vArrayFree(&t->m_stPairs);
            FreeRecord(t);
            break;
        }
        case MTH_e_AnimCurve:
            // Curves are counted, so this gives up one reference and the curve survives while
            // others remain.
            MTH_fn_vReleaseCurve(static_cast<MTH_st_Curve*>(pstValue->m_pData));
            break;
        case MTH_e_AnimSpline: {
            MTH_st_Spline* s = static_cast<MTH_st_Spline*>(pstValue->m_pData);
            ENG_fn_vArrayFree(&s->m_stKeys);
            FreeRecord(s);
            break;
        }
        default:
            break;
        }
    }
    pstValue->m_ucKind = MTH_e_AnimConstant;
    pstValue->m_ucOwnsData = 0;
    pstValue->m_pData = nullptr;
    pstValue->m_fConstant = 0.0f;
}

// Null gives false; otherwise the answer is that of ENG_fn_bTakeHolder, so the caller has to check
// it before relying on the reference. A reference gained here is given back through
// MTH_fn_lReleaseAnimValue.
bool MTH_fn_bHoldAnimValue(MTH_st_SharedAnimValue* pstShared)
{
    static ENG_st_HolderKind s_stKind("MTH: shared value");
    return pstShared && ENG_fn_bTakeHolder(&pstShared->m_uwRefCount, &s_stKind);
}

// Returns the number of references left, which is 0 once the value has been freed and also for
// null. After a 0 the pointer must not be used.
s32 MTH_fn_lReleaseAnimValue(MTH_st_SharedAnimValue* pstShared)
{
    if (!pstShared)
        return 0;
    // A count already at 0 belongs to a value nobody referenced: releasing it
    // frees it rather than wrapping the count.
    if (pstShared->m_uwRefCount > 1)
        return --pstShared->m_uwRefCount;
    pstShared->m_uwRefCount = 0;
    MTH_fn_vFreeAnimValue(&pstShared->m_stValue);
    // Done while the record still exists: once its memory is freed, the same address may be given
    // to another object.
    BIG_fn_bForgetObject(pstShared);
    FreeRecord(pstShared);
    return 0;
}

// The new curve has no points, a reference count of 0 and tangent generation switched off.
// Clearing the record leaves its four arrays empty, ready for pushing and freeing. Returns null if
// memory runs out.
MTH_st_Curve* MTH_fn_pCreateCurve()
{
    MTH_st_Curve* c = static_cast<MTH_st_Curve*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_Curve)));
    if (!c)
        return nullptr;
    std::memset(static_cast<void*>(c), 0, sizeof(*c));
    c->m_uwResolution = 0x8000;
    c->m_ucOwnsPoints = 1;
    return c;
}

void MTH_fn_vReleaseCurve(MTH_st_Curve* pstCurve)
{
    if (!pstCurve)
        return;
    // A curve made with count 0 and owned by one value is freed by its first
    // release, as one with count 1 is.
    if (pstCurve->m_uwRefCount > 1) {
        --pstCurve->m_uwRefCount;
        return;
    }
    // Frees the array of pointers but not the points they refer to, which belong to someone else.
    ENG_fn_vArrayFree(&pstCurve->m_stPointRefs);
    ENG_fn_vArrayFree(&pstCurve->m_stPoints);
    ENG_fn_vArrayFree(&pstCurve->m_stTangents);
    ENG_fn_vArrayFree(&pstCurve->m_stSegmentLengths);
    FreeRecord(pstCurve);
}

// Must pick the same array as CurvePoint, or indices checked against this count would not fit the
// points fetched.
u32 MTH_fn_ulCurvePointCount(const MTH_st_Curve* pstCurve)
{
    return pstCurve->m_ucOwnsPoints ? pstCurve->m_stPoints.m_ulCount : pstCurve->m_stPointRefs.m_ulCount;
}

// ---------------------------------------------------------------------------
// Curves: segments, tangents, lengths

namespace {

// Largest finite float, used by ReadSpline for limits the file leaves out, so that clamping
// against them changes no finite value.
constexpr float c_fMaxFloat = 3.4028235e38f;

// One segment in power form, made once so that many points can be computed cheaply from it. At t =
// 1 the four terms add up to the segment's end point.
struct Hermite {
    MTH_st_Vector3 p0, t0, b, c;  // P(t) = p0 + t0 t + b t^2 + c t^3
};

// A segment whose two tangents are zero is a straight line that starts and ends at rest, so a
// missing tangent array still gives a usable shape.
MTH_st_Vector3 Tangent(const MTH_st_Curve* c, u32 i)
{
    if (i < c->m_stTangents.m_ulCount)
        return ENG_fn_pArrayData<MTH_st_Vector3>(&c->m_stTangents)[i];
    return {0.0f, 0.0f, 0.0f};
}

// Turns end points and tangents into coefficients for which the curve leaves with t0 and arrives
// with t1. Point i + 1 must exist.
Hermite SegmentPolynomial(const MTH_st_Curve* c, u32 i)
{
    const MTH_st_Vector3& p0 = *CurvePoint(c, i);
    const MTH_st_Vector3& p1 = *CurvePoint(c, i + 1);
    const MTH_st_Vector3 t0 = Tangent(c, i), t1 = Tangent(c, i + 1);
    const MTH_st_Vector3 d = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    return {p0, t0, {3 * d.x - 2 * t0.x - t1.x, 3 * d.y - 2 * t0.y - t1.y, 3 * d.z - 2 * t0.z - t1.z},
            {t0.x + t1.x - 2 * d.x, t0.y + t1.y - 2 * d.y, t0.z + t1.z - 2 * d.z}};
}

MTH_st_Vector3 At(const Hermite& h, float t)
{
    return {h.p0.x + t * (h.t0.x + t * (h.b.x + t * h.c.x)), h.p0.y + t * (h.t0.y + t * (h.b.y + t * h.c.y)),
            h.p0.z + t * (h.t0.z + t * (h.b.z + t * h.c.z))};
}

float Distance(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    const float x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Approximates the arc length by 128 chords. Chords cut corners, so apart from rounding the sum is
// never longer than the true arc.
float SegmentLength(const Hermite& h)
{
    float sum = 0.0f;
    MTH_st_Vector3 prev = h.p0;
    for (u32 k = 1; k <= 128; ++k) {
        const MTH_st_Vector3 p = At(h, static_cast<float>(k) * (1.0f / 128.0f));
        sum += Distance(prev, p);
        prev = p;
    }
    return sum;
}

// Parameter of the point at a given arc length, found on 64 steps and then
// 64 sub-steps of the step that reaches it: a 12-bit parameter.
float ArcParameter(const Hermite& h, float fTarget)
{
    float sum = 0.0f;
    MTH_st_Vector3 prev = h.p0;
    for (u32 k = 1; k <= 64; ++k) {
        const MTH_st_Vector3 p = At(h, static_cast<float>(k) * (1.0f / 64.0f));
        const float next = sum + Distance(prev, p);
        // An exact hit on a coarse step needs no refinement.
        if (next == fTarget)
            return static_cast<float>(k) * (1.0f / 64.0f);
        // The sum still stands at the start of this step, so the finer walk goes on from there. On
        // a straight segment of length 1 run at even speed, a target of 0.51 is passed at k = 33;
        // the walk restarts at 0.5 and stops at j = 41, step 2089, t = 0.51001. The smallest
        // result here is 1/4096, even for a target of 0.
        if (next > fTarget) {
            for (u32 j = 1; j <= 64; ++j) {
                const u32 step = 64 * (k - 1) + j;
                const MTH_st_Vector3 q = At(h, static_cast<float>(step) * (1.0f / 4096.0f));
                sum += Distance(prev, q);
                prev = q;
                if (sum >= fTarget)
                    return static_cast<float>(step * (0x8000u / 4096u)) / static_cast<float>(0x8000u);
            }
            // Finer chords add up to at least the coarse one, so only rounding can bring the walk
            // here; the end of the step is then the answer.
            return static_cast<float>(k) * (1.0f / 64.0f);
        }
        sum = next;
        prev = p;
    }
    // Reached when the target exceeds the 64 chord sum. That is normal near the end of a bent
    // segment, since SegmentLength measures with 128 chords and comes out slightly longer.
    return 1.0f;
}

MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Vectors shorter than about 3.2e-5 become zero instead of being divided by a tiny length, so
// coinciding points yield no direction.
MTH_st_Vector3 Unit(const MTH_st_Vector3& v)
{
    const float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (l2 <= 1e-9f)
        return {0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(l2);
    return {v.x * inv, v.y * inv, v.z * inv};
}

void* NewZeroed(u32 ulSize)
{
    void* p = ENG_fn_pAlignedAlloc16(ulSize);
    if (p)
        std::memset(p, 0, ulSize);
    return p;
}

// Copies elements bit by bit, so pointers inside them are shared afterwards. On false the caller
// still has to free the destination.
bool CopyArray(const ENG_st_Array& src, ENG_st_Array* dst, u32 ulElementSize)
{
    if (!ENG_fn_bArrayResize(dst, ulElementSize, src.m_ulCount))
        return false;
    // An empty source may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (src.m_ulCount)
        std::memcpy(dst->m_pData, src.m_pData, size_t(src.m_ulCount) * ulElementSize);
    dst->m_ulCount = src.m_ulCount;
    return true;
}

// Each filled slot holds one reference to its curve, and m_ulCount is the number of slots filled
// so far.
struct SharedCurves {
    u32 m_ulCount;
    MTH_st_Curve* m_apCurves[MTH_C_ulSharedCurveCount];
};
// Null until MTH_fn_vInitCurves or the first MTH_fn_vBuildSharedCurve makes the table.
SharedCurves* s_pstSharedCurves = nullptr;
MTH_st_Matrix s_stBezierBasis;
MTH_st_Matrix s_stCurveTransform;

}  // namespace

void MTH_fn_vEvalCurveSegment(const MTH_st_Curve* pstCurve, u32 ulSegment, float fFraction, MTH_st_Vector3* pstOut)
{
    const u32 n = MTH_fn_ulCurvePointCount(pstCurve);
    if (n == 0) {
        *pstOut = {0.0f, 0.0f, 0.0f};
        return;
    }
    if (ulSegment + 1 >= n) {
        *pstOut = *CurvePoint(pstCurve, n - 1);
        return;
    }
    const Hermite h = SegmentPolynomial(pstCurve, ulSegment);
    // A curve not yet measured is measured on the fly for this segment.
    const float length = ulSegment < pstCurve->m_stSegmentLengths.m_ulCount
                             ? ENG_fn_pArrayData<float>(&pstCurve->m_stSegmentLengths)[ulSegment]
                             : SegmentLength(h);
    *pstOut = At(h, ArcParameter(h, fFraction * length));
}

// Curves that refer to points elsewhere are left unchanged, as moving those points would move them
// for their other users too. Tangents and lengths depend only on differences between points, so a
// shift leaves them valid.
void MTH_fn_vOffsetCurve(MTH_st_Curve* pstCurve, const MTH_st_Vector3* pstOffset)
{
    if (!pstCurve->m_ucOwnsPoints)
        return;
    MTH_st_Vector3* p = ENG_fn_pArrayData<MTH_st_Vector3>(&pstCurve->m_stPoints);
    for (u32 i = 0; i < pstCurve->m_stPoints.m_ulCount; ++i) {
        p[i].x += pstOffset->x;
        p[i].y += pstOffset->y;
        p[i].z += pstOffset->z;
    }
}

// Fills one tangent per point from the neighbouring points. Existing tangents stay as they are
// when generation is off, the rule is above 2, there are fewer than two points or memory runs out.
void MTH_fn_vGenerateTangents(MTH_st_Curve* c)
{
    const u32 n = MTH_fn_ulCurvePointCount(c);
    if (!c->m_ucGenerateTangents || c->m_ulTangentRule > 2 || n < 2)
        return;
    if (!ENG_fn_bArrayResize(&c->m_stTangents, sizeof(MTH_st_Vector3), n))
        return;
    c->m_stTangents.m_ulCount = n;
    MTH_st_Vector3* t = ENG_fn_pArrayData<MTH_st_Vector3>(&c->m_stTangents);
    // The end points have one neighbour each, so their tangent is that single chord under every
    // rule.
    t[0] = Sub(*CurvePoint(c, 1), *CurvePoint(c, 0));
    t[n - 1] = Sub(*CurvePoint(c, n - 1), *CurvePoint(c, n - 2));
    // Weights of the incoming and outgoing chord for rule 2. With tension, continuity and bias at
    // 0 both are 0.5; a tension of 1 makes both 0 and the inner tangents vanish.
    const float a = (1 - c->m_fTension) * (1 - c->m_fContinuity) * (1 + c->m_fBias) * 0.5f;
    const float b = (1 - c->m_fTension) * (1 + c->m_fContinuity) * (1 - c->m_fBias) * 0.5f;
    for (u32 i = 1; i + 1 < n; ++i) {
        const MTH_st_Vector3 in = Sub(*CurvePoint(c, i), *CurvePoint(c, i - 1));
        const MTH_st_Vector3 out = Sub(*CurvePoint(c, i + 1), *CurvePoint(c, i));
        // For points at x = 0, 1 and 3 the chords are 1 and 2. Rule 0 gives the middle point 1 + 2
        // = 3, rule 1 gives 1 + 1 = 2, later scaled to 1, and rule 2 with neutral weights gives
        // 1.5.
        switch (c->m_ulTangentRule) {
        case 0:
            t[i] = {in.x + out.x, in.y + out.y, in.z + out.z};
            break;
        case 1: {
            const MTH_st_Vector3 u = Unit(in), v = Unit(out);
            t[i] = {u.x + v.x, u.y + v.y, u.z + v.z};
            break;
        }
        default:
            t[i] = {a * in.x + b * out.x, a * in.y + b * out.y, a * in.z + b * out.z};
            break;
        }
    }
    // Done after the loop so that the end tangents are brought to unit length as well. A point
    // where the curve turns straight back keeps a zero tangent.
    if (c->m_ulTangentRule == 1)
        for (u32 i = 0; i < n; ++i)
            t[i] = Unit(t[i]);
}

// Must run again after points change relative to each other or tangents change, because the stored
// lengths are not updated elsewhere.
void MTH_fn_vMeasureCurve(MTH_st_Curve* c)
{
    const u32 n = MTH_fn_ulCurvePointCount(c);
    const u32 segments = n > 1 ? n - 1 : 0;
    c->m_fTotalLength = 0.0f;
    if (!ENG_fn_bArrayResize(&c->m_stSegmentLengths, sizeof(float), segments)) {
        // With no stored lengths, MTH_fn_vEvalCurveSegment measures each segment when asked, so
        // the curve can still be evaluated.
        c->m_stSegmentLengths.m_ulCount = 0;
        return;
    }
    c->m_stSegmentLengths.m_ulCount = segments;
    float* lengths = ENG_fn_pArrayData<float>(&c->m_stSegmentLengths);
    for (u32 i = 0; i < segments; ++i) {
        lengths[i] = SegmentLength(SegmentPolynomial(c, i));
        c->m_fTotalLength += lengths[i];
    }
}

// ---------------------------------------------------------------------------
// Reading and copying

namespace {

// The read order is the file's layout. One overrun check after the five reads decides whether the
// record counts.
bool ReadWaveform(LOA_st_LoadBuffer* b, MTH_st_Waveform* w)
{
    w->m_ulShape = LOA_fn_ulReadInt(b);
    w->m_fPhase = LOA_fn_fReadFloat(b);
    w->m_fOffset = LOA_fn_fReadFloat(b);
    w->m_fAmplitude = LOA_fn_fReadFloat(b);
    w->m_fFrequency = LOA_fn_fReadFloat(b);
    return !LOA_fn_bIsOverrun(b);
}

bool ReadKeyTrack(LOA_st_LoadBuffer* b, MTH_st_KeyTrack* t)
{
    u32 n = LOA_fn_uwReadShort(b);
    t->m_ulExtra = 0;
    // The top bit of the count announces an extra integer before the pairs: 0x8003 means read the
    // extra value, then 3 pairs.
    if (n & 0x8000) {
        t->m_ulExtra = LOA_fn_ulReadInt(b);
        n &= 0x7FFF;
    }
    // The bytes left are checked before any array is made, so a false count cannot ask for memory
    // the data does not back. A pair takes 8 bytes, and with at most 0x7FFF pairs the product
    // cannot overflow.
    if (LOA_fn_bIsOverrun(b) || LOA_fn_ulRemaining(b) < n * 8 || !ENG_fn_bArrayResize(&t->m_stPairs, 8, n))
        return false;
    MTH_st_KeyPair* p = ENG_fn_pArrayData<MTH_st_KeyPair>(&t->m_stPairs);
    for (u32 i = 0; i < n; ++i) {
        p[i].m_fX = LOA_fn_fReadFloat(b);
        p[i].m_fY = LOA_fn_fReadFloat(b);
    }
    t->m_stPairs.m_ulCount = n;
    return true;
}

bool ReadVectors(LOA_st_LoadBuffer* b, ENG_st_Array* a, u32 n)
{
    // Divides instead of multiplying because n is a full 32-bit count: 0x15555556 * 12 would wrap
    // to 8 and pass.
    if (LOA_fn_ulRemaining(b) / 12 < n || !ENG_fn_bArrayResize(a, sizeof(MTH_st_Vector3), n))
        return false;
    MTH_st_Vector3* v = ENG_fn_pArrayData<MTH_st_Vector3>(a);
    for (u32 i = 0; i < n; ++i)
        LOA_fn_vReadVector(b, &v[i]);
    a->m_ulCount = n;
    return true;
}

// The layout is the point count, three bytes, the points and, unless generation is asked for, as
// many tangents. A rule above 2 with generation on leaves the curve without tangents, which then
// count as zero.
bool ReadCurve(LOA_st_LoadBuffer* b, MTH_st_Curve* c)
{
    const u32 n = LOA_fn_ulReadInt(b);
    LOA_fn_ucReadByte(b);  // points owned: a file can only give the points themselves
    c->m_ucOwnsPoints = 1;
    c->m_ucGenerateTangents = LOA_fn_ucReadByte(b);
    c->m_ulTangentRule = LOA_fn_ucReadByte(b);
    if (LOA_fn_bIsOverrun(b) || !ReadVectors(b, &c->m_stPoints, n))
        return false;
    if (!c->m_ucGenerateTangents && !ReadVectors(b, &c->m_stTangents, n))
        return false;
    // The segment evaluation needs tangents and lengths; the file has neither
    // when it asks for generation, so both are made here once.
    MTH_fn_vGenerateTangents(c);
    // Comes after the tangents because they shape the path being measured.
    MTH_fn_vMeasureCurve(c);
    return true;
}

// Bits 0 to 3 of the flags say which limits follow the keys, bit 4 asks for looping and bit 5
// announces an extra integer. The optional fields must be read in this order.
bool ReadSpline(LOA_st_LoadBuffer* b, MTH_st_Spline* s)
{
    const u32 n = LOA_fn_uwReadShort(b);
    const u32 flags = LOA_fn_uwReadShort(b);
    // A key takes 17 bytes in the file: four floats and one byte that is read and dropped.
    if (LOA_fn_bIsOverrun(b) || LOA_fn_ulRemaining(b) / 17 < n ||
        !ENG_fn_bArrayResize(&s->m_stKeys, sizeof(MTH_st_SplineKey), n))
        return false;
    MTH_st_SplineKey* k = ENG_fn_pArrayData<MTH_st_SplineKey>(&s->m_stKeys);
    for (u32 i = 0; i < n; ++i) {
        k[i].m_fTime = LOA_fn_fReadFloat(b);
        k[i].m_fValue = LOA_fn_fReadFloat(b);
        k[i].m_fInTangent = LOA_fn_fReadFloat(b);
        k[i].m_fOutTangent = LOA_fn_fReadFloat(b);
        LOA_fn_ucReadByte(b);
    }
    for (u32 i = 0; i < n; ++i) {
        const float span = i + 1 < n ? k[i + 1].m_fTime - k[i].m_fTime : 0.0f;
        // The last key and keys that share their time with the next get 0 instead of a division by
        // zero.
        k[i].m_fInvSpan = span != 0.0f ? 1.0f / span : 0.0f;
    }
    s->m_stKeys.m_ulCount = n;
    s->m_ucHasMinTime = flags & 1;
    s->m_ucHasMinValue = (flags >> 1) & 1;
    s->m_ucHasMaxTime = (flags >> 2) & 1;
    s->m_ucHasMaxValue = (flags >> 3) & 1;
    // Flags of 0x0A set bits 1 and 3, so only the minimum and maximum value are read and both time
    // limits stay open.
    s->m_fMinTime = s->m_ucHasMinTime ? LOA_fn_fReadFloat(b) : -c_fMaxFloat;
    s->m_fMinValue = s->m_ucHasMinValue ? LOA_fn_fReadFloat(b) : -c_fMaxFloat;
    s->m_fMaxTime = s->m_ucHasMaxTime ? LOA_fn_fReadFloat(b) : c_fMaxFloat;
    s->m_fMaxValue = s->m_ucHasMaxValue ? LOA_fn_fReadFloat(b) : c_fMaxFloat;
    s->m_ulExtra = flags & 0x20 ? LOA_fn_ulReadInt(b) : 0x1000000u;
    s->m_fLoopPeriod = 0.0f;
    s->m_fInvLoopPeriod = 0.0f;
    // Looping needs a period above zero, since EvalSpline takes a remainder by it. A single key,
    // or keys with no time between first and last, is therefore not looped.
    if ((flags & 0x10) && n > 1) {
        const float period = k[n - 1].m_fTime - k[0].m_fTime;
        if (period > 0.0f) {
            s->m_fLoopPeriod = period;
            s->m_fInvLoopPeriod = 1.0f / period;
        }
    }
    s->m_lSearchCache = -1;
    LOA_fn_uwReadShort(b);
    // Also covers the optional fields and the closing short, which the size check before the keys
    // did not count.
    return !LOA_fn_bIsOverrun(b);
}

// 0 stands for kinds without a record; callers rule those out before allocating.
u32 RecordSize(u8 ucKind)
{
    switch (ucKind) {
    case MTH_e_AnimWaveform:
        return sizeof(MTH_st_Waveform);
    case MTH_e_AnimKeyTrack:
        return sizeof(MTH_st_KeyTrack);
    case MTH_e_AnimCurve:
        return sizeof(MTH_st_Curve);
    case MTH_e_AnimSpline:
        return sizeof(MTH_st_Spline);
    default:
        return 0;
    }
}

// Frees the arrays inside a record (not the record itself).
void FreeRecordArrays(u8 ucKind, void* p)
{
    switch (ucKind) {
    case MTH_e_AnimKeyTrack:
        ENG_fn_vArrayFree(&static_cast<MTH_st_KeyTrack*>(p)->m_stPairs);
        break;
    case MTH_e_AnimCurve: {
        // Takes no notice of the reference count, unlike MTH_fn_vReleaseCurve. That suits its
        // callers, which drop records no one else has seen yet.
        MTH_st_Curve* c = static_cast<MTH_st_Curve*>(p);
        ENG_fn_vArrayFree(&c->m_stPointRefs);
        ENG_fn_vArrayFree(&c->m_stPoints);
        ENG_fn_vArrayFree(&c->m_stTangents);
        ENG_fn_vArrayFree(&c->m_stSegmentLengths);
        break;
    }
    case MTH_e_AnimSpline:
        ENG_fn_vArrayFree(&static_cast<MTH_st_Spline*>(p)->m_stKeys);
        break;
    default:
        break;
    }
}

// Overwrites without freeing, so it suits values with undefined contents. One that may own a
// record goes through MTH_fn_vFreeAnimValue.
void SetEmpty(MTH_st_AnimValue* v)
{
    v->m_ucKind = MTH_e_AnimConstant;
    v->m_ucOwnsData = 0;
    v->m_ucReserved0 = 0;
    v->m_ucReserved1 = 0;
    v->m_pData = nullptr;
    v->m_fConstant = 0.0f;
}

}  // namespace

// Whatever the value held before is overwritten, not freed. On any failure it is left as the
// constant 0, so the caller can evaluate it either way. Memory passed in pPreallocated must be
// large enough for the record of the kind found in the data.
void MTH_fn_vReadAnimValueFrom(LOA_st_LoadBuffer* pBuffer, void* pPreallocated, MTH_st_AnimValue* pstValue)
{
    SetEmpty(pstValue);
    const u32 kind = LOA_fn_ulReadInt(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer) || kind > MTH_e_AnimSpline)
        return;
    if (kind == MTH_e_AnimConstant) {
        const float f = LOA_fn_fReadFloat(pBuffer);
        if (!LOA_fn_bIsOverrun(pBuffer))
            pstValue->m_fConstant = f;
        return;
    }
    const u8 ucKind = static_cast<u8>(kind);
    void* record = pPreallocated ? pPreallocated : ENG_fn_pAlignedAlloc16(RecordSize(ucKind));
    if (!record)
        return;
    // Cleared even when the caller supplied the memory: resizing starts from empty arrays, and the
    // clean-up after a failed read must not meet stray pointers.
    std::memset(record, 0, RecordSize(ucKind));
    bool ok = false;
    switch (ucKind) {
    case MTH_e_AnimWaveform:
        ok = ReadWaveform(pBuffer, static_cast<MTH_st_Waveform*>(record));
        break;
    case MTH_e_AnimKeyTrack:
        ok = ReadKeyTrack(pBuffer, static_cast<MTH_st_KeyTrack*>(record));
        break;
    case MTH_e_AnimCurve: {
        MTH_st_Curve* c = static_cast<MTH_st_Curve*>(record);
        c->m_uwResolution = 0x8000;
        ok = ReadCurve(pBuffer, c);
        break;
    }
    // Constants have returned and higher kinds were refused above, which leaves the spline.
    default:
        ok = ReadSpline(pBuffer, static_cast<MTH_st_Spline*>(record));
        break;
    }
    if (!ok) {
        // A record cut short is dropped whole rather than evaluated half read.
        FreeRecordArrays(ucKind, record);
        if (!pPreallocated)
            FreeRecord(record);
        return;
    }
    // The value is pointed at the record only after a complete read. With supplied memory it is
    // not the owner, so MTH_fn_vFreeAnimValue will leave the record and its arrays alone.
    pstValue->m_ucKind = ucKind;
    pstValue->m_ucOwnsData = pPreallocated ? 0 : 1;
    pstValue->m_pData = record;
}

void MTH_fn_vReadAnimValue(void* pPreallocated, MTH_st_AnimValue* pstValue)
{
    LOA_st_LoadBuffer* buffer = BIG_fn_pGetLoadBuffer();
    if (!buffer) {
        SetEmpty(pstValue);
        return;
    }
    MTH_fn_vReadAnimValueFrom(buffer, pPreallocated, pstValue);
}

// Makes a deep copy that owns its record even if the source only borrowed one. The destination
// must already be a valid value, because its old contents are freed first, and it ends as the
// constant 0 if the copy fails.
void MTH_fn_vCopyAnimValue(const MTH_st_AnimValue* pstSource, MTH_st_AnimValue* pstDest)
{
    // Without this, copying a value onto itself would free the data about to be copied.
    if (pstSource == pstDest)
        return;
    MTH_fn_vFreeAnimValue(pstDest);
    const u8 kind = pstSource->m_ucKind;
    if (kind == MTH_e_AnimConstant) {
        pstDest->m_fConstant = pstSource->m_fConstant;
        return;
    }
    if (kind > MTH_e_AnimSpline || !pstSource->m_pData)
        return;
    void* record = NewZeroed(RecordSize(kind));
    if (!record)
        return;
    bool ok = true;
    switch (kind) {
    case MTH_e_AnimWaveform:
        std::memcpy(record, pstSource->m_pData, sizeof(MTH_st_Waveform));
        break;
    case MTH_e_AnimKeyTrack: {
        const auto* s = static_cast<const MTH_st_KeyTrack*>(pstSource->m_pData);
        auto* d = static_cast<MTH_st_KeyTrack*>(record);
        d->m_ulExtra = s->m_ulExtra;
        ok = CopyArray(s->m_stPairs, &d->m_stPairs, sizeof(MTH_st_KeyPair));
        break;
    }
    case MTH_e_AnimCurve: {
        const auto* s = static_cast<const MTH_st_Curve*>(pstSource->m_pData);
        auto* d = static_cast<MTH_st_Curve*>(record);
        // For a curve that refers to points, only the pointers are copied, so those points have to
        // outlive the copy too.
        ok = CopyArray(s->m_stPointRefs, &d->m_stPointRefs, sizeof(void*)) &&
             CopyArray(s->m_stPoints, &d->m_stPoints, sizeof(MTH_st_Vector3)) &&
             CopyArray(s->m_stTangents, &d->m_stTangents, sizeof(MTH_st_Vector3)) &&
             CopyArray(s->m_stSegmentLengths, &d->m_stSegmentLengths, sizeof(float));
        d->m_uwResolution = s->m_uwResolution;
        d->m_fTotalLength = s->m_fTotalLength;
        d->m_uwRefCount = 0;  // the copy has its one owner
        d->m_ucGenerateTangents = s->m_ucGenerateTangents;
        d->m_ucOwnsPoints = s->m_ucOwnsPoints;
        d->m_ulTangentRule = s->m_ulTangentRule;
        d->m_fTension = s->m_fTension;
        d->m_fContinuity = s->m_fContinuity;
        d->m_fBias = s->m_fBias;
        break;
    }
    default: {
        const auto* s = static_cast<const MTH_st_Spline*>(pstSource->m_pData);
        auto* d = static_cast<MTH_st_Spline*>(record);
        // The keys go into a separate array first, because the whole record assignment below
        // overwrites m_stKeys with the source's pointer. Putting the new array back afterwards
        // keeps the two splines from freeing the same keys.
        ENG_st_Array keys = {};
        ok = CopyArray(s->m_stKeys, &keys, sizeof(MTH_st_SplineKey));
        *d = *s;
        d->m_stKeys = keys;
        // The copy starts its searches afresh instead of inheriting the source's position.
        d->m_lSearchCache = -1;
        break;
    }
    }
    if (!ok) {
        FreeRecordArrays(kind, record);
        FreeRecord(record);
        return;
    }
    pstDest->m_ucKind = kind;
    pstDest->m_ucOwnsData = 1;
    pstDest->m_pData = record;
}

// Loader callback registered by MTH_fn_vInitCurves. The entry has to be opened before its buffer
// is fetched. Null means no data or no memory; data that cannot be read still gives an object,
// holding the constant 0. The reference count starts at 0, so users take their reference with
// MTH_fn_bHoldAnimValue.
void* MTH_fn_pLoadAnimValue(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* buffer = BIG_fn_pGetLoadBuffer();
    if (!buffer || !buffer->m_pstRecord)
        return nullptr;
    auto* shared = static_cast<MTH_st_SharedAnimValue*>(NewZeroed(sizeof(MTH_st_SharedAnimValue)));
    if (!shared)
        return nullptr;
    MTH_fn_vReadAnimValueFrom(buffer, nullptr, &shared->m_stValue);
    return shared;
}

// ---------------------------------------------------------------------------
// Shared curves, subranges, module start

MTH_st_Curve* MTH_fn_pGetSharedCurve(u8 ucSlot)
{
    // No reference is taken for the caller. An unbuilt slot gives null, and the slot must be below
    // MTH_C_ulSharedCurveCount, as it is not checked.
    return s_pstSharedCurves ? s_pstSharedCurves->m_apCurves[ucSlot] : nullptr;
}

// Rebuilds an existing curve in place, so pointers obtained earlier from MTH_fn_pGetSharedCurve
// stay valid and see the new shape.
void MTH_fn_vBuildSharedCurve(u8 ucSlot, const MTH_st_Vector3* pstPoints, u32 ulCount, bool bZeroTangents)
{
    if (!s_pstSharedCurves) {
        s_pstSharedCurves = static_cast<SharedCurves*>(NewZeroed(sizeof(SharedCurves)));
        if (!s_pstSharedCurves)
            return;
    }
    MTH_st_Curve*& c = s_pstSharedCurves->m_apCurves[ucSlot];
    if (!c) {
        c = MTH_fn_pCreateCurve();
        if (!c)
            return;
        c->m_uwRefCount = 1;  // the table's reference
        ++s_pstSharedCurves->m_ulCount;
        // A curve built without tangents gets them from its points.
        c->m_ucGenerateTangents = 1;
    }
    // Empties the arrays but leaves their storage for reuse. Old tangents have to go as well: with
    // fewer than two points none are generated to replace them.
    c->m_stPointRefs.m_ulCount = 0;
    c->m_stPoints.m_ulCount = 0;
    c->m_stTangents.m_ulCount = 0;
    c->m_stSegmentLengths.m_ulCount = 0;
    c->m_fTotalLength = 0.0f;
    for (u32 i = 0; i < ulCount; ++i) {
        // A curve that owns its points copies them. Otherwise it stores the addresses of the
        // caller's points, which must then live as long as the curve uses them.
        if (c->m_ucOwnsPoints)
            ENG_fn_pArrayPush(&c->m_stPoints, sizeof(MTH_st_Vector3), &pstPoints[i]);
        else
            ENG_fn_bArrayPushPointer(&c->m_stPointRefs, const_cast<MTH_st_Vector3*>(&pstPoints[i]));
    }
    // Zero tangents make each segment a straight line that eases in and out, with its speed
    // dropping to zero at every point.
    if (bZeroTangents) {
        const MTH_st_Vector3 zero = {0.0f, 0.0f, 0.0f};
        for (u32 i = 0; i < ulCount; ++i)
            ENG_fn_pArrayPush(&c->m_stTangents, sizeof(MTH_st_Vector3), &zero);
    } else {
        MTH_fn_vGenerateTangents(c);
    }
    MTH_fn_vMeasureCurve(c);
}

// Gives up the table's reference only, so a curve held elsewhere survives. Empty slots pass
// through, since releasing null does nothing.
void MTH_fn_vFreeSharedCurves()
{
    if (!s_pstSharedCurves)
        return;
    for (MTH_st_Curve*& c : s_pstSharedCurves->m_apCurves) {
        MTH_fn_vReleaseCurve(c);
        c = nullptr;
    }
    FreeRecord(s_pstSharedCurves);
    s_pstSharedCurves = nullptr;
}

// Cuts a time range and a value to the spline's limits and returns false if no range is left.
// Limits of 2 and 8 turn 0 to 5 into 2 to 5, while 9 to 12 becomes 9 to 8 and fails. The three
// outputs are written in both cases.
bool MTH_fn_bCurveSubrange(const MTH_st_Spline* pstSpline, float* afOut, float fValue, float fStart, float fEnd)
{
    afOut[0] = std::fmax(fStart, pstSpline->m_fMinTime);
    afOut[1] = std::fmin(fEnd, pstSpline->m_fMaxTime);
    afOut[2] = std::fmin(std::fmax(fValue, pstSpline->m_fMinValue), pstSpline->m_fMaxValue);
    return afOut[1] >= afOut[0];
}

// The rows belong to t^3, t^2, t and 1, the columns to the four control points. At t = 1 the
// columns add up to 0, 0, 0 and 1, which is the last control point.
void MTH_fn_vInitBezierBasis(MTH_st_Matrix* pstBasis)
{
    static const float rows[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
    std::memcpy(pstBasis->m, rows, sizeof(rows));
}

const MTH_st_Matrix* MTH_fn_pstGetBezierBasis()
{
    return &s_stBezierBasis;
}

// Can be called again: the old table is released before the new one is made, which also drops the
// shared curves built so far. If the new table cannot be allocated, MTH_fn_vBuildSharedCurve tries
// again on its next call.
void MTH_fn_vInitCurves()
{
    MTH_fn_vInitBezierBasis(&s_stBezierBasis);
    MTH_fn_vFreeSharedCurves();
    s_pstSharedCurves = static_cast<SharedCurves*>(NewZeroed(sizeof(SharedCurves)));
    LOA_fn_lRegisterType(&MTH_fn_pLoadAnimValue, MTH_C_uwSharedAnimValueType);
    MTH_fn_vSetIdentity(&s_stCurveTransform);
}
