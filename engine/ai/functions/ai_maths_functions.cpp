/*
 * Serves the maths calls of AI code: scalars, vectors, lines, polygon sets, transforms, curves,
 * animated values and sorts. Many calls pass straight on to the foundation's maths and geometry
 * functions. Where a script decides how much work is done, as with polygon sets, new curves and
 * sorts, the call checks that the memory or array fits and charges the run, and gives its empty
 * answer when either fails. The random seed and the curve table live on between calls, and the
 * object transforms read the target object of the current AI context at each call.
 */
#include "engine/ai/functions/ai_maths_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/foundation/eng_curve.h"
#include "engine/foundation/eng_sort.h"
#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_polygon.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"

namespace {

// The integer generator's seed, shared by all AI code.
u32 g_ulRandomSeed = 0;

// The curves AI code built, and how many slots hold one.
MTH_st_Curve* g_apstCurves[AI_C_ulCurveSlots] = {};
// Goes up only when a finished curve enters the table and down only when a slot is emptied. The
// search for a free slot in AI_fn_lMathCreateCurve relies on this count being exact.
u32 g_ulCurveCount = 0;

// Serves as the exponent of the cube root and as the one-third factor of Simpson's rule in the
// smooth moving average.
constexpr f32 kThird = 0.33333334f;

GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

const MTH_st_Matrix* CurrentMatrix()
{
    const GAO_st_GameObject* o = Current();
    return o ? GAO_fn_pstGetMatrix(o) : nullptr;
}

// Acos and asin take a value a little outside [-1, 1] as the bound.
f32 ClampUnit(f32 x)
{
    // Not-a-number fails both comparisons and passes through unchanged.
    return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
}

// Half away from zero, by adding or taking 0.5 and truncating.
f32 RoundHalfAway(f32 q)
{
    // 2.5 becomes 3 and -2.5 becomes -3. Zero takes the second way, where -0.5 truncates to a
    // zero.
    return std::trunc(q > 0.0f ? q + 0.5f : q - 0.5f);
}

// Toward zero; a value no int holds (not-a-number among them) gives the
// processor's "integer indefinite", 0x80000000, as its truncation does.
s32 TruncateToInt(f32 x)
{
    // Floats of this size lie 256 apart, so -2147483904 is the first one below the smallest int,
    // and the strict comparison still lets -2147483648 through. The cast is undefined in C++ for
    // values outside the range, so the test must come before it.
    return x > -2147483904.0f && x < 2147483648.0f ? static_cast<s32>(x) : INT32_MIN;
}

// With x 7 and a step of 2 the quotient 3.5 rounds to 4 and the result is 8. The step must not be
// 0, which gives not-a-number.
f32 SnapToMultiple(f32 x, f32 fStep)
{
    return RoundHalfAway(x / fStep) * fStep;
}

// Returns a copy, so a caller may store the result over the vector it passed in.
MTH_st_Vector3 Rotated(const MTH_st_Vector3& v, const MTH_st_Matrix& m)
{
    MTH_st_Vector3 r;
    MTH_fn_vTransformVector(&m, &v, &r);
    return r;
}

// (v . row 0, v . row 1, v . row 2): v times the transposed rotation.
MTH_st_Vector3 RotatedBack(const MTH_st_Vector3& v, const MTH_st_Matrix& m)
{
    // This undoes Rotated only while the rows are perpendicular and of length 1. With rows of
    // length 2, (1, 0, 0) goes to (2, 0, 0) and comes back as (4, 0, 0), because the scale is
    // applied again and not divided out.
    const MTH_st_Vector3 r0 = MTH_fn_stGetRow(&m, 0), r1 = MTH_fn_stGetRow(&m, 1), r2 = MTH_fn_stGetRow(&m, 2);
    return {MTH_fn_fDotProduct(&v, &r0), MTH_fn_fDotProduct(&v, &r1), MTH_fn_fDotProduct(&v, &r2)};
}

// The rotation part of the axis-angle matrix; the axis is used as given.
MTH_st_Matrix AxisAngle(const MTH_st_Vector3* pAxis, f32 fAngle)
{
    // Starting from the identity gives the translation row and the last column defined values,
    // whatever cells the axis-angle call writes.
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    MTH_fn_vMatrixFromAxisAngle(&m, pAxis, fAngle, true);
    return m;
}

void RotateAroundObjectAxis(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle, int iRow)
{
    const MTH_st_Matrix* m = CurrentMatrix();
    if (!m) {
        *pOut = *pV;
        return;
    }
    // AxisAngle uses its axis as given, and a row of the object's matrix may carry scale, so the
    // row is normalized first.
    MTH_st_Vector3 axis = MTH_fn_stGetRow(m, iRow);
    MTH_fn_vNormalize(&axis);
    *pOut = Rotated(*pV, AxisAngle(&axis, fAngle));
}

// The polygon set of a point list and a ring list ending with 0, for id
// uwId. The list is read no further than the block that holds it, so one
// without its 0 there is refused rather than read past; a set counts its
// rings in 16 bits, so a longer list is refused too, as are rings asking
// more points than the point block holds. The rings walked, and the points
// the caller's test will walk, are the run's work: a run that cannot pay
// gets no set. False, with a line once per id, for any of these.
bool ListSet(u16 uwId, const MTH_st_Vector3* pPoints, const u16* puwRings, GEO_st_PolygonSet* pSet)
{
    // The first count where a u16 may start, then the room from there.
    if (!AI_fn_bBlockHolds(uwId, puwRings, sizeof(u16)))
        return false;
    u64 ullRoom = 0;
    if (!AI_fn_bMeasuredRoom(puwRings, &ullRoom)) {
        // Called for its report and not for its answer: no block can hold this many bytes, so the
        // check fails under the caller's id.
        AI_fn_bBlockHolds(uwId, puwRings, ~u64(0));
        return false;
    }
    // The number of entries that may be read, at most 65536. The last of these, index 65535, may
    // hold the closing 0, which leaves 65535 rings, the largest 16-bit count.
    const u64 ullMost = std::min<u64>(ullRoom / sizeof(u16), u64(0xFFFF) + 1);
    u64 ullRings = 0;
    u64 ullPoints = 0;
    // The bound is tested before the entry is read. The list {4, 3, 0} stops with 2 rings and 7
    // points.
    while (ullRings < ullMost && puwRings[ullRings])
        ullPoints += puwRings[ullRings++];
    // No 0 within the block, or none where a 16-bit count can still name it.
    if (ullRings == ullMost) {
        AI_fn_bBlockHolds(uwId, puwRings, (ullRings + 1) * sizeof(u16));
        return false;
    }
    // The sums are 64-bit because 65535 rings of 65535 points come to about 4.3 billion points,
    // and their size in bytes does not fit 32 bits.
    if (!AI_fn_bChargeItems(ullRings + ullPoints) ||
        !AI_fn_bBlockHolds(uwId, pPoints, ullPoints * sizeof(MTH_st_Vector3)))
        return false;
    *pSet = GEO_st_PolygonSet{static_cast<u16>(ullRings), const_cast<MTH_st_Vector3*>(pPoints),
                              const_cast<u16*>(puwRings), nullptr, nullptr, nullptr, 0};
    // The set points at the caller's two lists and copies neither, so it is good only while they
    // stay in place.
    return true;
}

// The same over an array of vectors and an array of u16 ring counts; false
// when either handle names no such array or the rings ask more points than
// the point array holds.
bool ArraySet(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings, GEO_st_PolygonSet* pSet)
{
    const AI_st_Array* p = AI_fn_pGetArray(hPoints);
    const AI_st_Array* r = AI_fn_pGetArray(hRings);
    // The element sizes must match exactly, because the data is read below as plain vectors and
    // u16 counts. The ring count must fit the set's 16-bit field.
    if (!p || !r || p->m_uwElementSize != sizeof(MTH_st_Vector3) || r->m_uwElementSize != sizeof(u16) ||
        r->m_lCount > 0xFFFF)
        return false;
    auto* puwRings = reinterpret_cast<u16*>(r->m_pData);
    s64 llPoints = 0;
    for (s32 i = 0; i < r->m_lCount; ++i)
        llPoints += puwRings[i];
    // The rings are counted here and the points they name walked by the
    // caller's test: the run's work.
    const bool bFits = llPoints <= p->m_lCount;
    // The rings have been walked by now, so they are charged even when the points do not fit.
    // Rings {4, 3} over an array of 5 points ask for 7, cost 2 items and are refused.
    if (!AI_fn_bChargeItems(u64(std::max(r->m_lCount, 0)) + (bFits ? u64(llPoints) : 0)) || !bFits)
        return false;
    *pSet = GEO_st_PolygonSet{static_cast<u16>(r->m_lCount), reinterpret_cast<MTH_st_Vector3*>(p->m_pData), puwRings,
                              nullptr, nullptr, nullptr, 0};
    return true;
}

// Null stands both for a slot number past the table and for an empty slot, so callers need only
// one test.
MTH_st_Curve* CurveOf(u16 uwSlot)
{
    return uwSlot < AI_C_ulCurveSlots ? g_apstCurves[uwSlot] : nullptr;
}

// ---- sort keys: unsigned order is the wanted order ----
template <typename T>
T Read(const void* p)
{
    // Copying the bytes lets the key sit at any address, with no demand on the alignment of the
    // script's data.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

u32 FloatKey(f32 f, bool bDescending)
{
    const u32 b = std::bit_cast<u32>(f);
    const bool bNegative = (b & 0x80000000u) != 0;
    if (!bDescending)
        return bNegative ? ~b : b - 0x80000000u;
    return bNegative ? b : 0x7FFFFFFFu - b;
}

// Signed kinds are shifted so that their smallest value becomes key 0, and descending keys run the
// other way. For kind 2 ascending, -128 gives 0 and 127 gives 255. Descending, the low bytes of
// the keys for 127, 0 and -128 are 0x00, 0x7F and 0xFF. A kind without a branch of its own is read
// as a float.
template <u32 Kind, bool Descending>
u32 ValueKey(const void* p)
{
    if constexpr (Kind == 2)
        return Descending ? u32(-s32(Read<s8>(p)) - 129) : u32(s32(Read<s8>(p)) + 128);
    else if constexpr (Kind == 3)
        return Descending ? ~u32(Read<u8>(p)) : u32(Read<u8>(p));
    else if constexpr (Kind == 4)
        return Descending ? u32(-s32(Read<s16>(p)) - 32769) : u32(s32(Read<s16>(p)) + 0x8000);
    else if constexpr (Kind == 5)
        return Descending ? ~u32(Read<u16>(p)) : u32(Read<u16>(p));
    else if constexpr (Kind == 6)
        return Descending ? 0x7FFFFFFFu - u32(Read<s32>(p)) : u32(Read<s32>(p)) - 0x80000000u;
    else if constexpr (Kind == 7)
        return Descending ? ~Read<u32>(p) : Read<u32>(p);
    else
        return FloatKey(Read<f32>(p), Descending);
}

// Takes the float at byte 4 * Component of the record, so the record must begin with its vector.
template <u32 Component, bool Descending>
u32 VectorKey(const void* p)
{
    return FloatKey(Read<f32>(static_cast<const u8*>(p) + 4 * Component), Descending);
}

using SortFn = void (*)(void*, u32, u32, ENG_tdpfn_ulSortKey);

// The stride applies to sorts over a raw pointer, while array sorts use the array's own element
// size and take the key bytes as the least size allowed. The two can differ: kind 8 steps 12 bytes
// but orders by the first 4.
struct KindSort {
    u32 m_ulStride;
    u32 m_ulKeyBytes;
    SortFn m_pfnSort;
    ENG_tdpfn_ulSortKey m_apfnKeys[2];  // ascending, descending
};

// Kinds 2 to 8: the stride of id 1921, the passes and the keys.
const KindSort g_astKindSorts[] = {
    {1, 1, &ENG_fn_vRadixSort8, {&ValueKey<2, false>, &ValueKey<2, true>}},
    {2, 1, &ENG_fn_vRadixSort8, {&ValueKey<3, false>, &ValueKey<3, true>}},
    {2, 2, &ENG_fn_vRadixSort16, {&ValueKey<4, false>, &ValueKey<4, true>}},
    {4, 2, &ENG_fn_vRadixSort16, {&ValueKey<5, false>, &ValueKey<5, true>}},
    {4, 4, &ENG_fn_vRadixSort, {&ValueKey<6, false>, &ValueKey<6, true>}},
    {4, 4, &ENG_fn_vRadixSort, {&ValueKey<7, false>, &ValueKey<7, true>}},
    {12, 4, &ENG_fn_vRadixSort, {&ValueKey<8, false>, &ValueKey<8, true>}},
};

// Only the low byte of the cell counts, so 0x102 means kind 2. Kind k is entry k - 2 of the table,
// and an unknown kind gives null.
const KindSort* SortOfKind(u32 ulKind)
{
    const u32 k = ulKind & 0xFFu;
    return k >= 2 && k <= 8 ? &g_astKindSorts[k - 2] : nullptr;
}

const ENG_tdpfn_ulSortKey g_apfnVectorKeys[3][2] = {
    {&VectorKey<0, false>, &VectorKey<0, true>},
    {&VectorKey<1, false>, &VectorKey<1, true>},
    {&VectorKey<2, false>, &VectorKey<2, true>},
};

void SortVectors(void* pData, u32 ulStride, u32 ulComponent, u32 ulCount, u32 ulDescending)
{
    // Fewer than two records are already in order, and a component above 2 has no row in the key
    // table.
    if (ulCount < 2 || ulComponent > 2)
        return;
    const ENG_tdpfn_ulSortKey pfnKey = g_apfnVectorKeys[ulComponent][(ulDescending & 0xFFu) ? 1 : 0];
    // Up to 59 records take the small sort and larger counts the radix sort. Both get the same key
    // function, so the choice does not change the order of the keys.
    if (ulCount <= 59)
        ENG_fn_vSortByKeySmall(pData, ulStride, ulCount, pfnKey);
    else
        ENG_fn_vRadixSort(pData, ulStride, ulCount, pfnKey);
}

// A sort of a script's array goes through its elements once for each of the
// key's bytes (four at most): the run's work.
bool ChargeSort(s64 llCount)
{
    // 1000 elements cost 4000 items, also for kinds with shorter keys. A negative count is charged
    // as 0 and does not turn into a huge unsigned number.
    return AI_fn_bChargeItems(4 * u64(std::max<s64>(llCount, 0)));
}

// A value's track, spline or curve holds as many keys or points as it was
// loaded with: the steps its evaluation walks are the run's work. A curve
// may walk thousands of steps a segment, so its walk stops once the run
// cannot pay for it, and the charge fails the run.
f32 PaidAnimValue(MTH_st_AnimValue* v, f32 fTime)
{
    u64 ullSteps = 0;
    const f32 f = MTH_fn_fEvalAnimValueSteps(v, fTime, &ullSteps, AI_fn_ullItemsLeft());
    // When the charge fails the walk may have stopped early, so its value is thrown away and 0 is
    // answered.
    return AI_fn_bChargeItems(ullSteps) ? f : 0.0f;
}

f32 EvalHolder(MTH_st_SharedAnimValue* pHolder, f32 fTime)
{
    // A constant has no keys to walk and is read without a charge.
    MTH_st_AnimValue& v = pHolder->m_stValue;
    return v.m_ucKind == MTH_e_AnimConstant ? v.m_fConstant : PaidAnimValue(&v, fTime);
}

// Making a curve of n points reads their cells twice and walks them to set
// its directions; measuring each segment takes 128 chords.
constexpr u64 kCurvePointItems = 3 + 128;

}  // namespace

// ---------------------------------------------------------------- scalars

f32 AI_fn_fMathAcos(f32 x)
{
    return std::acos(ClampUnit(x));
}

f32 AI_fn_fMathAsin(f32 x)
{
    return std::asin(ClampUnit(x));
}

f32 AI_fn_fMathAtan(f32 y)
{
    // With 1 as the second argument atan2 gives the plain arctangent, between -pi/2 and pi/2.
    return std::atan2(y, 1.0f);
}

f32 AI_fn_fMathAtan2(f32 y, f32 x)
{
    return std::atan2(y, x);
}

f32 AI_fn_fMathCubeRoot(f32 x)
{
    // pow gives not-a-number for a negative base with a fractional exponent, so the sign is taken
    // off first and put back: -8 becomes -(8 to the power 1/3), about -2. Zero and not-a-number
    // both fall through to 0.
    if (x > 0.0f)
        return std::pow(x, kThird);
    if (x < 0.0f)
        return -std::pow(-x, kThird);
    return 0.0f;
}

f32 AI_fn_fMathSquare(f32 x)
{
    return x * x;
}

f32 AI_fn_fMathCube(f32 x)
{
    return x * x * x;
}

f32 AI_fn_fMathExp(f32 x)
{
    return std::exp(x);
}

f32 AI_fn_fMathLn(f32 x)
{
    return std::log(x);
}

f32 AI_fn_fMathLog10(f32 x)
{
    return std::log10(x);
}

// The bound counts as equal here, while AI_fn_bMathNearlyZero leaves it out. With a tolerance of 0
// two identical values pass this test, but 0 fails the other.
bool AI_fn_bMathNearlyEqual(f32 a, f32 b, f32 fTolerance)
{
    return std::fabs(a - b) <= fTolerance;
}

bool AI_fn_bMathNearlyZero(f32 a, f32 fTolerance)
{
    return std::fabs(a) < fTolerance;
}

// When either value is not-a-number the comparison is false and b is returned. AI_fn_fMathMax does
// the same, so the order of the arguments matters then.
f32 AI_fn_fMathMin(f32 a, f32 b)
{
    return a < b ? a : b;
}

f32 AI_fn_fMathMax(f32 a, f32 b)
{
    return a > b ? a : b;
}

f32 AI_fn_fMathMin3(f32 a, f32 b, f32 c)
{
    const f32 m = b < a ? b : a;
    return c < m ? c : m;
}

f32 AI_fn_fMathMax3(f32 a, f32 b, f32 c)
{
    const f32 m = b > a ? b : a;
    return c > m ? c : m;
}

// The upper bound is tested first. With the bounds swapped, as in a low of 10 and a high of 0, 5
// gives 0 and -1 gives 10. Not-a-number passes through.
f32 AI_fn_fMathClamp(f32 x, f32 fLow, f32 fHigh)
{
    return x > fHigh ? fHigh : (x < fLow ? fLow : x);
}

f32 AI_fn_fMathSnap(f32 x, f32 fTarget, f32 fTolerance)
{
    return std::fabs(x - fTarget) < fTolerance ? fTarget : x;
}

f32 AI_fn_fMathInverse(f32 x)
{
    return 1.0f / x;
}

// Zero counts as positive here, while AI_fn_lMathSignInt answers 0 for it.
f32 AI_fn_fMathSign(f32 x)
{
    return x >= 0.0f ? 1.0f : -1.0f;
}

f32 AI_fn_fMathAverage(f32 a, f32 b)
{
    return (a + b) * 0.5f;
}

// The two values must not have opposite signs, or the root is taken of a negative product and
// gives not-a-number.
f32 AI_fn_fMathGeometricMean(f32 a, f32 b)
{
    return std::sqrt(a * b);
}

f32 AI_fn_fMathDistance1D(f32 a, f32 b)
{
    return std::fabs(b - a);
}

f32 AI_fn_fMathRoundToMultiple(f32 x, f32 fStep)
{
    return SnapToMultiple(x, fStep);
}

s32 AI_fn_lMathTruncate(f32 x)
{
    return TruncateToInt(x);
}

// t is not limited to 0 to 1: from 10 to 20 a t of 1.5 gives 25.
f32 AI_fn_fMathLerp(f32 a, f32 b, f32 t)
{
    return a + (b - a) * t;
}

f32 AI_fn_fMathHalf(f32 x)
{
    return x * 0.5f;
}

f32 AI_fn_fMathDouble(f32 x)
{
    return x * 2.0f;
}

// The state holds the area under the samples (x), the last sample (y) and the window it covers
// (z). The old average fills the window less one step, and a trapezoid from the last sample to the
// new one fills that step. With state {10, 5, 2}, sample 7, window 2 and step 0.5 the area is 5 *
// 1.5 + 12 * 0.25 = 10.5 and the average 5.25. The old window must not be 0, since it is divided
// by.
f32 AI_fn_fMathMovingAverage(MTH_st_Vector3* pState, f32 fSample, f32 fWindow, f32 fStep)
{
    // The window is never shorter than one step, so the old average does not get a negative
    // weight.
    const f32 w = fWindow > fStep ? fWindow : fStep;
    const f32 a = pState->x / pState->z * (w - fStep) + (pState->y + fSample) * fStep * 0.5f;
    *pState = {a, fSample, w};
    return a / w;
}

f32 AI_fn_fMathMovingAverageSmooth(MTH_st_Vector3* pState, f32 fSample, f32 fWindow, f32 fStep)
{
    const f32 fTwoSteps = 2.0f * fStep;
    // A window of at least two steps keeps d - fStep, the divisor below, positive for a positive
    // step.
    if (pState->z < fTwoSteps)
        pState->z = fTwoSteps;
    const f32 d = pState->z, fOld = pState->x, fLast = pState->y;
    const f32 w = fWindow > fTwoSteps ? fWindow : fTwoSteps;
    // The last step is taken off the old area as a trapezoid, and what remains is averaged and
    // fills the window less two steps. Simpson's rule covers those two steps, from the old average
    // through the last sample to the new one. With state {10, 5, 2}, sample 7, window 2 and step
    // 0.5 this is 7.5 / 1.5 * 1 + 32 * 0.5 / 3, about 10.33, and the average is about 5.17.
    const f32 a = (fOld - (fLast + fOld / d) * fStep * 0.5f) / (d - fStep) * (w - fTwoSteps) +
                  (4.0f * fLast + fOld / d + fSample) * fStep * kThird;
    *pState = {a, fSample, w};
    return a / w;
}

// Fills the state as if the value had held for the whole window, so that area over window gives
// the value back. The window should not be 0 when AI_fn_fMathMovingAverage follows, as it divides
// by it.
void AI_fn_vMathMovingAverageInit(MTH_st_Vector3* pOut, f32 fValue, f32 fWindow)
{
    *pOut = {fValue * fWindow, fValue, fWindow};
}

// Multiplying unsigned makes an overflow wrap, where a signed one would be undefined: 65536
// squared gives 0. The cube, the doubling and the distance below use the same means.
s32 AI_fn_lMathSquareInt(s32 a)
{
    return static_cast<s32>(u32(a) * u32(a));
}

s32 AI_fn_lMathCubeInt(s32 a)
{
    return static_cast<s32>(u32(a) * u32(a) * u32(a));
}

// Doubles hold each 32-bit base and exponent exactly. A negative exponent gives a fraction that
// truncates toward zero, so 2 to the power -1 is 0.
s32 AI_fn_lMathPowerInt(s32 lBase, s32 lExponent)
{
    const f64 d = std::pow(static_cast<f64>(lBase), static_cast<f64>(lExponent));
    // As the processor truncates: a value no int holds gives 0x80000000.
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<s32>(d) : INT32_MIN;
}

s32 AI_fn_lMathMinInt(s32 a, s32 b)
{
    return a < b ? a : b;
}

s32 AI_fn_lMathMaxInt(s32 a, s32 b)
{
    return a > b ? a : b;
}

s32 AI_fn_lMathMin3Int(s32 a, s32 b, s32 c)
{
    return AI_fn_lMathMinInt(AI_fn_lMathMinInt(a, b), c);
}

s32 AI_fn_lMathMax3Int(s32 a, s32 b, s32 c)
{
    return AI_fn_lMathMaxInt(AI_fn_lMathMaxInt(a, b), c);
}

s32 AI_fn_lMathClampInt(s32 x, s32 lLow, s32 lHigh)
{
    return x > lHigh ? lHigh : (x < lLow ? lLow : x);
}

// The smallest int has no positive counterpart and comes back unchanged; the unsigned subtraction
// keeps that case defined.
s32 AI_fn_lMathAbsInt(s32 a)
{
    return a < 0 ? static_cast<s32>(0u - u32(a)) : a;
}

s32 AI_fn_lMathSignInt(s32 a)
{
    return a > 0 ? 1 : (a < 0 ? -1 : 0);
}

s32 AI_fn_lMathAverageInt(s32 a, s32 b)
{
    // The sum of two non-negative ints fits 32 unsigned bits, so 2147483647 and 1 average to
    // 1073741824. The signed shift used for the other cases rounds down: -3 and 0 give -2, whereas
    // 3 and 0 give 1.
    if (a >= 0 && b >= 0)
        return static_cast<s32>((u32(a) + u32(b)) >> 1);
    return static_cast<s32>(u32(a) + u32(b)) >> 1;
}

s32 AI_fn_lMathDistanceInt(s32 a, s32 b)
{
    return AI_fn_lMathAbsInt(static_cast<s32>(u32(b) - u32(a)));
}

s32 AI_fn_lMathRandomInt(s32 lLow, s32 lHigh)
{
    // Each call moves the shared seed on, so a draw by one script changes what the next one gets.
    // From seed 0 the new seed is 29573, and for 1 to 6 the answer is 1 + 29573 % 6 = 6.
    g_ulRandomSeed = g_ulRandomSeed * 3877u + 29573u;
    // Both ends belong to the range, and 64 bits hold its size even for the widest bounds. Bounds
    // in the wrong order count as a range of one and give lLow. Only 17 bits of the seed are used,
    // so a draw lies at most 131071 above lLow.
    const s64 n = static_cast<s64>(lHigh) - lLow + 1;
    return static_cast<s32>(lLow + static_cast<s64>(g_ulRandomSeed & 0x1FFFFu) % (n < 1 ? 1 : n));
}

void AI_fn_vMathSetRandomSeed(s32 lSeed)
{
    g_ulRandomSeed = static_cast<u32>(lSeed);
}

// Division truncates toward zero, so -3 gives -1, unlike the rounding down in
// AI_fn_lMathAverageInt.
s32 AI_fn_lMathHalfInt(s32 a)
{
    return a / 2;
}

s32 AI_fn_lMathDoubleInt(s32 a)
{
    return static_cast<s32>(u32(a) * 2u);
}

// The cubic weights add up to 1, so t 0 gives p0 and t 1 gives p3. At t 0.5 they are 1/8, 3/8, 3/8
// and 1/8.
f32 AI_fn_fMathBezier(f32 t, f32 p0, f32 p1, f32 p2, f32 p3)
{
    const f32 u = 1.0f - t;
    return u * u * u * p0 + 3.0f * t * u * u * p1 + 3.0f * t * t * u * p2 + t * t * t * p3;
}

f32 AI_fn_fMathIntToFloat(s32 a)
{
    return static_cast<f32>(a);
}

// The two result addresses are passed in swapped order so that the script finds the smaller root
// first: roots 1 and 2 end up as {1, 2}.
s32 AI_fn_lMathSolveQuadratic(const MTH_st_Vector3* pCoefficients, f32 (*pRoots)[2])
{
    // The service writes the larger root first.
    return MTH_fn_lSolveQuadratic(&(*pRoots)[1], &(*pRoots)[0], pCoefficients->x, pCoefficients->y, pCoefficients->z);
}

// The result takes the sign of a: -7 and 3 give -1, not 2.
f32 AI_fn_fMathFmod(f32 a, f32 b)
{
    return std::fmod(a, b);
}

// The inverse of AI_fn_fMathLerp: 15 between 10 and 20 gives 0.5. It is not limited to 0 to 1, and
// a and b must differ.
f32 AI_fn_fMathInverseLerp(f32 x, f32 a, f32 b)
{
    return (x - a) / (b - a);
}

f32 AI_fn_fMathInverseLerpClamped(f32 x, f32 a, f32 b)
{
    return AI_fn_fMathClamp((x - a) / (b - a), 0.0f, 1.0f);
}

// Keeps the fractional part and lifts a negative one by 1. Between 10 and 20, 25 gives 1.5 and
// then 0.5, while 5 gives -0.5 and then 0.5.
f32 AI_fn_fMathInverseLerpWrapped(f32 x, f32 a, f32 b)
{
    const f32 q = (x - a) / (b - a);
    const f32 f = q - std::trunc(q);
    return f < 0.0f ? f + 1.0f : f;
}

// ---------------------------------------------------------------- vectors

void AI_fn_vMathMakeVector(MTH_st_Vector3* pOut, f32 x, f32 y, f32 z)
{
    *pOut = {x, y, z};
}

f32 AI_fn_fMathSinAngleBetween(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pReference)
{
    MTH_st_Vector3 c;
    MTH_fn_vCross(pA, pB, &c);
    const f32 s = MTH_fn_fSqrNorm(&c);
    // The test is on the squared length of the cross product, so one shorter than 0.001 answers 0.
    // This covers parallel vectors and keeps a zero vector out of the division below. The inputs
    // are not normalized, so two vectors of length 0.01 answer 0 whatever their angle.
    if (s < 1e-6f)
        return 0.0f;
    const f32 r = std::sqrt(s) / (MTH_fn_fNorm(pA) * MTH_fn_fNorm(pB));
    return MTH_fn_fDotProduct(&c, pReference) < 0.0f ? -r : r;
}

f32 AI_fn_fMathCosAngleBetween(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    return MTH_fn_fCosAngleBetween(pA, pB);
}

// The cosine gives the size of the angle and the sine only its sign, by the side the reference
// lies on. Where the sine is answered as 0 the angle stays positive, so opposite vectors give plus
// pi.
f32 AI_fn_fMathSignedAngle(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pReference)
{
    const f32 fAngle = std::acos(MTH_fn_fCosAngleBetween(pA, pB));
    return AI_fn_fMathSinAngleBetween(pA, pB, pReference) < 0.0f ? -fAngle : fAngle;
}

f32 AI_fn_fMathDot(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    return MTH_fn_fDotProduct(pA, pB);
}

void AI_fn_vMathCross(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    MTH_fn_vCross(pA, pB, pOut);
}

f32 AI_fn_fMathLengthSq(const MTH_st_Vector3* pV)
{
    return MTH_fn_fSqrNorm(pV);
}

f32 AI_fn_fMathLength(const MTH_st_Vector3* pV)
{
    return MTH_fn_fNorm(pV);
}

f32 AI_fn_fMathDistance(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    return std::sqrt(MTH_fn_fSqrDistance(pA, pB));
}

f32 AI_fn_fMathDistanceSq(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    return MTH_fn_fSqrDistance(pA, pB);
}

void AI_fn_vMathNormalize(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    MTH_fn_vNormalizeTo(pV, pOut);
}

// A negative length turns the vector round: -2 gives length 2 in the opposite direction. A length
// close to 0 gives the zero vector without a division; for other lengths the input must not be the
// zero vector.
void AI_fn_vMathSetLength(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fLength)
{
    if (std::fabs(fLength) < 1e-6f) {
        *pOut = {0.0f, 0.0f, 0.0f};
        return;
    }
    const f32 fScale = fLength * (1.0f / std::sqrt(pV->x * pV->x + pV->y * pV->y + pV->z * pV->z));
    *pOut = {pV->x * fScale, pV->y * fScale, pV->z * fScale};
}

bool AI_fn_bMathVectorsNear(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, f32 fTolerance)
{
    return MTH_fn_bVectorsNear(pA, pB, fTolerance);
}

bool AI_fn_bMathVectorNearZero(const MTH_st_Vector3* pV, f32 fTolerance)
{
    return MTH_fn_fVectorMaxAbs(pV) <= fTolerance;
}

bool AI_fn_bMathVectorsParallel(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, f32 fTolerance)
{
    return MTH_fn_bVectorsParallel(pA, pB, fTolerance);
}

// Squared lengths order the same way as lengths and save two roots. On a tie pB is returned, here
// and in AI_fn_vMathLonger.
void AI_fn_vMathShorter(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    *pOut = MTH_fn_fSqrNorm(pB) > MTH_fn_fSqrNorm(pA) ? *pA : *pB;
}

void AI_fn_vMathLonger(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    *pOut = MTH_fn_fSqrNorm(pA) > MTH_fn_fSqrNorm(pB) ? *pA : *pB;
}

// The limits are the lengths of pLow and pHigh, not bounds on each component. A vector of length
// 10 with a high of (3, 4, 0), length 5, is scaled by 0.5. The upper limit is tested first and
// wins when the two are in the wrong order.
void AI_fn_vMathClampLength(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pLow,
                            const MTH_st_Vector3* pHigh)
{
    const f32 fLength = MTH_fn_fNorm(pV), fHigh = MTH_fn_fNorm(pHigh), fLow = MTH_fn_fNorm(pLow);
    if (fLength > fHigh)
        MTH_fn_vScaleVector(pV, fHigh / fLength, pOut);
    else if (fLow > fLength)
        MTH_fn_vScaleVector(pV, fLow / fLength, pOut);
    else
        *pOut = *pV;
}

void AI_fn_vMathReciprocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    *pOut = {1.0f / pV->x, 1.0f / pV->y, 1.0f / pV->z};
}

void AI_fn_vMathNegate(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    *pOut = {-pV->x, -pV->y, -pV->z};
}

void AI_fn_vMathAbs(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    *pOut = *pV;
    MTH_fn_vAbs3(pOut);
}

void AI_fn_vMathMidpoint(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    *pOut = {(pA->x + pB->x) * 0.5f, (pA->y + pB->y) * 0.5f, (pA->z + pB->z) * 0.5f};
}

void AI_fn_vMathLerp(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, f32 t)
{
    *pOut = {pA->x + (pB->x - pA->x) * t, pA->y + (pB->y - pA->y) * t, pA->z + (pB->z - pA->z) * t};
}

void AI_fn_vMathSnapToGrid(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fStep)
{
    *pOut = {SnapToMultiple(pV->x, fStep), SnapToMultiple(pV->y, fStep), SnapToMultiple(pV->z, fStep)};
}

void AI_fn_vMathScale(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 s)
{
    MTH_fn_vScaleVector(pV, s, pOut);
}

void AI_fn_vMathProjectOnPlane(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pNormal)
{
    *pOut = *pV;
    MTH_fn_vProjectOntoPlane(pNormal, pOut);
}

f32 AI_fn_fMathPlaneDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pPlanePoint, const MTH_st_Vector3* pNormal)
{
    return std::fabs(AI_fn_fMathPlaneSignedDistance(pP, pPlanePoint, pNormal));
}

// Positive on the side the normal points to. The answer is a true distance only for a normal of
// length 1, since a longer one scales it.
f32 AI_fn_fMathPlaneSignedDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pPlanePoint,
                                   const MTH_st_Vector3* pNormal)
{
    MTH_st_Vector3 d;
    MTH_fn_vSubVector(pP, pPlanePoint, &d);
    return MTH_fn_fDotProduct(&d, pNormal);
}

void AI_fn_vMathToSpherical(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    MTH_fn_vCartesianToSpherical(pV, pOut);
}

void AI_fn_vMathFromSpherical(MTH_st_Vector3* pOut, const MTH_st_Vector3* pS)
{
    MTH_fn_vSphericalToCartesian(pS, pOut);
}

// A positive angle in radians turns y toward z, so a quarter turn takes (0, 1, 0) to (0, 0, 1).
// The Y form turns z toward x and the Z form x toward y. The new vector is complete before it is
// stored, so the output may be the input.
void AI_fn_vMathRotateX(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle)
{
    const f32 c = std::cos(fAngle), s = std::sin(fAngle);
    *pOut = {pV->x, pV->y * c - pV->z * s, pV->y * s + pV->z * c};
}

void AI_fn_vMathRotateY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle)
{
    const f32 c = std::cos(fAngle), s = std::sin(fAngle);
    *pOut = {pV->x * c + pV->z * s, pV->y, pV->z * c - pV->x * s};
}

void AI_fn_vMathRotateZ(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle)
{
    const f32 c = std::cos(fAngle), s = std::sin(fAngle);
    *pOut = {pV->x * c - pV->y * s, pV->x * s + pV->y * c, pV->z};
}

void AI_fn_vMathNormalizeOrX(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    const MTH_st_Vector3 stX{1.0f, 0.0f, 0.0f};
    AI_fn_vMathNormalizeOr(pOut, pV, &stX);
}

// The fallback is copied as it is and not normalized, so it sets both direction and length for a
// null vector.
void AI_fn_vMathNormalizeOr(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pFallback)
{
    if (MTH_fn_bIsNullVector(pV))
        *pOut = *pFallback;
    else
        MTH_fn_vNormalizeTo(pV, pOut);
}

f32 AI_fn_fMathNormalizeInPlace(MTH_st_Vector3* pV)
{
    return MTH_fn_fNormalizeGetLength(pV);
}

f32 AI_fn_fVecDistanceXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    const f32 dx = pA->x - pB->x;
    const f32 dy = pA->y - pB->y;
    return std::sqrt(dx * dx + dy * dy);
}

// ---------------------------------------------------------------- lines

f32 AI_fn_fMathPointLineDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    // The service gives a squared distance and wants the point between the line's two points,
    // while the segment form below wants it last. The types are the same, so the compiler does not
    // notice a swap.
    return std::sqrt(GEO_fn_fPointLineDistanceSq(pA, pP, pB));
}

f32 AI_fn_fMathPointSegmentDistance(const MTH_st_Vector3* pP, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    return std::sqrt(GEO_fn_fPointSegmentDistanceSq(pA, pB, pP));
}

void AI_fn_vMathProjectOnLine(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP, const MTH_st_Vector3* pA,
                              const MTH_st_Vector3* pB)
{
    GEO_fn_vProjectPointOnLine(pA, pB, pP, pOut);
}

void AI_fn_vMathClosestOnSegment(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP, const MTH_st_Vector3* pA,
                                 const MTH_st_Vector3* pB)
{
    // The output comes before the point here, but after it in the line projection above.
    GEO_fn_vClosestPointOnSegment(pA, pB, pOut, pP);
}

bool AI_fn_bMathRaySphere(const MTH_st_Vector3* pOrigin, const MTH_st_Vector3* pDirection,
                          const MTH_st_Vector3* pCentre, f32 fRadius, MTH_st_Vector3* pHit)
{
    const GEO_st_Sphere stSphere{*pCentre, fRadius};
    return GEO_fn_bRaySphereHit(pDirection, &stSphere, pHit, pOrigin);
}

bool AI_fn_bMathSegmentPolygon(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, s32 lCount,
                               const MTH_st_Vector3* pPoints, MTH_st_Vector3* pHit)
{
    if (lCount <= 0)
        return false;
    // A larger count is cut to 65535 and not wrapped by the cast, which would turn 65537 into 1.
    // The block is then checked for exactly the points that will be read.
    const u16 uwCount = static_cast<u16>(lCount > 0xFFFF ? 0xFFFF : lCount);
    if (!AI_fn_bBlockHolds(231, pPoints, u64(uwCount) * sizeof(MTH_st_Vector3)))
        return false;
    return GEO_fn_bSegmentPolygonHit(uwCount, pA, pB, pPoints, pHit);
}

// ---------------------------------------------------------------- polygons

namespace {

// The id comes from the calling function, so a refused list is reported under the call the script
// made. A refused list has area 0, which the clockwise test answers as false.
f32 ListArea(u16 uwId, const MTH_st_Vector3* pPoints, const u16* puwRings)
{
    GEO_st_PolygonSet stSet;
    return ListSet(uwId, pPoints, puwRings, &stSet) ? GEO_fn_fPolygonSetArea(&stSet) : 0.0f;
}

}  // namespace

// Three points for each entry and 41 more: 10 entries give 71. A negative entry count is taken as
// 0. The same number serves as the room demanded of the output and as the limit given to the
// writer, so the two must stay equal.
u32 AI_fn_ulArcPointBound(const GEO_st_VisibleRegion* pRegion)
{
    return 3u * static_cast<u32>(pRegion->m_lEntryCount > 0 ? pRegion->m_lEntryCount : 0) + 41u;
}

// The count block needs room for two values, the one ring's count and the closing 0 after it.
bool AI_fn_bArcOutputHolds(u16 uwId, const GEO_st_VisibleRegion* pRegion, const MTH_st_Vector3* pPoints,
                           const u16* puwCounts)
{
    return AI_fn_bBlockHolds(uwId, pPoints, u64(AI_fn_ulArcPointBound(pRegion)) * sizeof(MTH_st_Vector3), true) &&
           AI_fn_bBlockHolds(uwId, puwCounts, 2 * sizeof(u16), true);
}

// 0 means that the point is outside or that the lists were refused; the caller cannot tell the two
// apart.
s32 AI_fn_lMathPointInPolygons(const MTH_st_Vector3* pPoints, const u16* puwRings, const MTH_st_Vector3* pPoint)
{
    GEO_st_PolygonSet stSet;
    return ListSet(235, pPoints, puwRings, &stSet) && GEO_fn_bPointInRegion(&stSet, pPoint) ? 1 : 0;
}

s32 AI_fn_lMathPointInPolygonsArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings, const MTH_st_Vector3* pPoint)
{
    GEO_st_PolygonSet stSet;
    return ArraySet(hPoints, hRings, &stSet) && GEO_fn_bPointInRegion(&stSet, pPoint) ? 1 : 0;
}

void AI_fn_vMathPolygonsAroundCircle(const MTH_st_Vector3* pPoints, const u16* puwRings, const MTH_st_Vector3* pCentre,
                                     f32 fRadius, MTH_st_Vector3* pOutPoints, u16 (*puwOutRings)[2])
{
    GEO_st_PolygonSet stSet;
    if (!ListSet(237, pPoints, puwRings, &stSet))
        return;
    GEO_st_VisibleRegion stRegion;
    GEO_fn_vBuildVisibleRegion(pCentre, fRadius, &stRegion, &stSet);
    u16* puwRingsOut = puwOutRings ? *puwOutRings : nullptr;
    // The region must be built before this check, because its entry count decides how much room
    // the output needs.
    if (!AI_fn_bArcOutputHolds(237, &stRegion, pOutPoints, puwRingsOut))
        return;
    GEO_st_PolygonSet stOut{0, pOutPoints, puwRingsOut, nullptr, nullptr, nullptr, 0};
    GEO_fn_vArcPolygonToPoints(&stRegion, &stOut, AI_fn_ulArcPointBound(&stRegion));
    // The closing 0 turns the output into a ring list that the other polygon calls can take as
    // input.
    puwRingsOut[1] = 0;
}

void AI_fn_vMathPolygonsAroundCircleArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings,
                                          const MTH_st_Vector3* pCentre, f32 fRadius, AI_st_ArrayHandle hOutPoints,
                                          AI_st_ArrayHandle hOutRings)
{
    GEO_st_PolygonSet stSet;
    AI_st_Array* pOutPoints = AI_fn_pGetArray(hOutPoints);
    AI_st_Array* pOutRings = AI_fn_pGetArray(hOutRings);
    if (!ArraySet(hPoints, hRings, &stSet) || !pOutPoints || !pOutRings ||
        pOutPoints->m_uwElementSize != sizeof(MTH_st_Vector3) || pOutRings->m_uwElementSize != sizeof(u16))
        return;
    GEO_st_VisibleRegion stRegion;
    GEO_fn_vBuildVisibleRegion(pCentre, fRadius, &stRegion, &stSet);
    const u32 ulBound = AI_fn_ulArcPointBound(&stRegion);
    // The point array is given 128 elements more than the bound, and the writer below may use the
    // whole capacity. The ring array needs one element and no closing 0, as an array carries its
    // own count.
    if (!AI_fn_bSetArrayCapacity(pOutPoints, static_cast<s32>(ulBound + 128)) ||
        !AI_fn_bSetArrayCapacity(pOutRings, 1))
        return;
    // The data pointers are read only now, since setting the capacity may move the data.
    GEO_st_PolygonSet stOut{0, reinterpret_cast<MTH_st_Vector3*>(pOutPoints->m_pData),
                            reinterpret_cast<u16*>(pOutRings->m_pData), nullptr, nullptr, nullptr, 0};
    GEO_fn_vArcPolygonToPoints(&stRegion, &stOut, static_cast<u32>(pOutPoints->m_lCapacity));
    // The element count comes from the ring count just written, so the array shows the points made
    // and not the room reserved.
    pOutPoints->m_lCount = stOut.m_puwVertexCounts[0];
    pOutRings->m_lCount = 1;
}

f32 AI_fn_fMathPolygonsArea(const MTH_st_Vector3* pPoints, const u16* puwRings)
{
    return ListArea(239, pPoints, puwRings);
}

// A negative area means clockwise.
bool AI_fn_bMathPolygonsClockwise(const MTH_st_Vector3* pPoints, const u16* puwRings)
{
    return ListArea(1910, pPoints, puwRings) < 0.0f;
}

f32 AI_fn_fMathPolygonsAreaArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings)
{
    GEO_st_PolygonSet stSet;
    return ArraySet(hPoints, hRings, &stSet) ? GEO_fn_fPolygonSetArea(&stSet) : 0.0f;
}

bool AI_fn_bMathPolygonsClockwiseArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings)
{
    return AI_fn_fMathPolygonsAreaArray(hPoints, hRings) < 0.0f;
}

s32 AI_fn_lMathSegmentPolygons(const MTH_st_Vector3* pPoints, const u16* puwRings, const MTH_st_Vector3* pA,
                               const MTH_st_Vector3* pB, MTH_st_Vector3* pHit)
{
    GEO_st_PolygonSet stSet;
    return ListSet(238, pPoints, puwRings, &stSet) ? GEO_fn_lSegmentPolygonsHit(&stSet, pA, pB, pHit, nullptr, nullptr)
                                                   : 0;
}

s32 AI_fn_lMathSegmentPolygonsArray(AI_st_ArrayHandle hPoints, AI_st_ArrayHandle hRings, const MTH_st_Vector3* pA,
                                    const MTH_st_Vector3* pB, MTH_st_Vector3* pHit)
{
    GEO_st_PolygonSet stSet;
    return ArraySet(hPoints, hRings, &stSet) ? GEO_fn_lSegmentPolygonsHit(&stSet, pA, pB, pHit, nullptr, nullptr) : 0;
}

// ---------------------------------------------------------------- transforms

void AI_fn_vMathTransformPoint(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pP)
{
    MTH_fn_vTransformPoint(pM, pP, pOut);
}

void AI_fn_vMathInverseTransformPoint(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pP)
{
    // The translation is taken off before the rotation is undone, the reverse of the forward
    // order. With a translation of (5, 0, 0) and no rotation, (7, 0, 0) gives (2, 0, 0). As
    // RotatedBack does the turning, the matrix must be free of scale.
    const MTH_st_Vector3 t = MTH_fn_stGetRow(pM, 3);
    MTH_st_Vector3 d;
    MTH_fn_vSubVector(pP, &t, &d);
    *pOut = RotatedBack(d, *pM);
}

void AI_fn_vMathRotateVector(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pV)
{
    MTH_fn_vTransformVector(pM, pV, pOut);
}

void AI_fn_vMathInverseRotateVector(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pV)
{
    *pOut = RotatedBack(*pV, *pM);
}

namespace {

// The transform by the current object's matrix; the vector as it is for an
// object without one.
void ByCurrentMatrix(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV,
                     void (*pfnTransform)(MTH_st_Vector3*, const MTH_st_Matrix*, const MTH_st_Vector3*))
{
    if (const MTH_st_Matrix* m = CurrentMatrix())
        pfnTransform(pOut, m, pV);
    else
        *pOut = *pV;
}

}  // namespace

void AI_fn_vMathObjectLocalToWorld(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP)
{
    ByCurrentMatrix(pOut, pP, &AI_fn_vMathTransformPoint);
}

void AI_fn_vMathObjectWorldToLocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP)
{
    ByCurrentMatrix(pOut, pP, &AI_fn_vMathInverseTransformPoint);
}

void AI_fn_vMathObjectRotateToWorld(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    ByCurrentMatrix(pOut, pV, &AI_fn_vMathRotateVector);
}

void AI_fn_vMathObjectRotateToLocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    ByCurrentMatrix(pOut, pV, &AI_fn_vMathInverseRotateVector);
}

namespace {

const MTH_st_Matrix* CurrentBoxMatrix()
{
    const GAO_st_GameObject* o = Current();
    // Each bit of the flag constant must be set, not just one of them, before the oriented part of
    // the bounds is read.
    if (!o || (o->m_ulIdentityFlags & GAO_C_ulOrientedBounds) != GAO_C_ulOrientedBounds || !o->m_pstBounds)
        return nullptr;
    return &o->m_pstBounds->m_stOriented.m_stMatrix;
}

}  // namespace

// Only the rotation of the box is applied, not its translation, so this and its inverse below suit
// directions and not positions.
void AI_fn_vMathObjectBoxToWorld(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    const MTH_st_Matrix* m = CurrentBoxMatrix();
    *pOut = m ? Rotated(*pV, *m) : *pV;
}

void AI_fn_vMathObjectBoxToLocal(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV)
{
    const MTH_st_Matrix* m = CurrentBoxMatrix();
    *pOut = m ? RotatedBack(*pV, *m) : *pV;
}

void AI_fn_vMathRotateAroundObjectX(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle)
{
    RotateAroundObjectAxis(pOut, pV, fAngle, 0);
}

void AI_fn_vMathRotateAroundObjectY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle)
{
    RotateAroundObjectAxis(pOut, pV, fAngle, 1);
}

void AI_fn_vMathRotateAroundObjectZ(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, f32 fAngle)
{
    RotateAroundObjectAxis(pOut, pV, fAngle, 2);
}

void AI_fn_vMathRotatePointAroundAxis(MTH_st_Vector3* pOut, const MTH_st_Vector3* pP, const MTH_st_Vector3* pCentre,
                                      const MTH_st_Vector3* pAxis, f32 fAngle)
{
    const MTH_st_Matrix r = AxisAngle(pAxis, fAngle);
    // Turning both the point and the centre and then adding centre minus turned centre equals a
    // turn about the centre. With centre (1, 0, 0), point (2, 0, 0) and half a turn about z, x is
    // -2 + 1 + 1 = 0. The axis is used as given and should have length 1.
    const MTH_st_Vector3 p = Rotated(*pP, r), c = Rotated(*pCentre, r);
    *pOut = {p.x + pCentre->x - c.x, p.y + pCentre->y - c.y, p.z + pCentre->z - c.z};
}

void AI_fn_vMathRotateVectorAroundAxis(MTH_st_Vector3* pOut, const MTH_st_Vector3* pV, const MTH_st_Vector3* pAxis,
                                       f32 fAngle)
{
    *pOut = Rotated(*pV, AxisAngle(pAxis, fAngle));
}

// ---------------------------------------------------------------- matrices

void AI_fn_stMathIdentity(MTH_st_Matrix* pOut)
{
    MTH_fn_vSetIdentity(pOut);
}

void AI_fn_stMathMatrixFromEuler(MTH_st_Matrix* pOut, const MTH_st_Vector3* pAngles)
{
    MTH_fn_vMatrixFromEuler(pOut, pAngles->x, pAngles->y, pAngles->z);
}

void AI_fn_vMathMatrixToEuler(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM)
{
    MTH_fn_vMatrixToEuler(pM, pOut);
}

void AI_fn_stMathRotateMatrixEuler(MTH_st_Matrix* pOut, const MTH_st_Matrix* pM, const MTH_st_Vector3* pAngles)
{
    MTH_st_Matrix r;
    MTH_fn_vMatrixFromEuler(&r, pAngles->x, pAngles->y, pAngles->z);
    MTH_fn_vMulAffine(pM, &r, pOut);
}

void AI_fn_stMathMatrixFromAxisAngle(MTH_st_Matrix* pOut, const MTH_st_Vector3* pAxis, f32 fAngle)
{
    *pOut = AxisAngle(pAxis, fAngle);
}

void AI_fn_vMathSetBasis(MTH_st_Matrix* pM, const MTH_st_Vector3* pDirection, const MTH_st_Vector3* pUp)
{
    // The service takes the up vector before the direction, the other way round from this
    // function.
    MTH_fn_vBuildBasisFromAxes(pM, pUp, pDirection);
    // Sets the last column to 0, 0, 0, 1 so that the matrix is affine. The translation cells of
    // row 3 are not written here.
    pM->m[0][3] = pM->m[1][3] = pM->m[2][3] = 0.0f;
    pM->m[3][3] = 1.0f;
}

void AI_fn_stMathRotationPart(MTH_st_Matrix* pOut, const MTH_st_Matrix* pM)
{
    MTH_fn_vGetRotationPart(pM, pOut);
}

void AI_fn_vMathGetTranslation(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM)
{
    *pOut = MTH_fn_stGetRow(pM, 3);
}

void AI_fn_vMathSetTranslation(MTH_st_Matrix* pM, const MTH_st_Vector3* pT)
{
    MTH_fn_vSetRow(pM, 3, pT);
}

void AI_fn_vMathGetAxisX(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM)
{
    // The matrix is stored row by row, so its first three floats are row 0.
    std::memcpy(pOut, pM, sizeof(MTH_st_Vector3));
}

void AI_fn_vMathCopyAxis(MTH_st_Vector3* pOut, const MTH_st_Vector3* pRow)
{
    *pOut = *pRow;
}

void AI_fn_vMathGetAxisY(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM)
{
    *pOut = MTH_fn_stGetRow(pM, 1);
}

void AI_fn_vMathGetAxisZ(MTH_st_Vector3* pOut, const MTH_st_Matrix* pM)
{
    *pOut = MTH_fn_stGetRow(pM, 2);
}

void AI_fn_vMathSetAxisY(MTH_st_Matrix* pM, const MTH_st_Vector3* pV)
{
    MTH_fn_vSetRow(pM, 1, pV);
}

void AI_fn_vMathSetAxisZ(MTH_st_Matrix* pM, const MTH_st_Vector3* pV)
{
    MTH_fn_vSetRow(pM, 2, pV);
}

void AI_fn_stMathMultiply(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB)
{
    MTH_st_Matrix r;
    // The operands go in swapped, pB before pA, while AI_fn_stMathMultiplyAffine keeps their
    // order. The product is built in a local, so pOut may be one of the inputs.
    MTH_fn_vMulAffine(pB, pA, &r);
    // The last column is taken from pB and not from the affine product.
    for (int i = 0; i < 4; ++i)
        r.m[i][3] = pB->m[i][3];
    *pOut = r;
}

// Expresses pB in the frame of pA: the rows of pB and the difference of the translations are
// turned back by the rotation of pA. With translations (5, 0, 0) and (7, 0, 0) and no rotation the
// result has translation (2, 0, 0). pA must be free of scale for this to be a true inverse.
void AI_fn_stMathRelative(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB)
{
    MTH_st_Matrix r;
    for (int i = 0; i < 3; ++i) {
        const MTH_st_Vector3 v = RotatedBack(MTH_fn_stGetRow(pB, i), *pA);
        MTH_fn_vSetRow(&r, i, &v);
    }
    MTH_st_Vector3 d;
    const MTH_st_Vector3 tb = MTH_fn_stGetRow(pB, 3), ta = MTH_fn_stGetRow(pA, 3);
    MTH_fn_vSubVector(&tb, &ta, &d);
    const MTH_st_Vector3 t = RotatedBack(d, *pA);
    MTH_fn_vSetRow(&r, 3, &t);
    for (int i = 0; i < 4; ++i)
        r.m[i][3] = pB->m[i][3];
    *pOut = r;
}

void AI_fn_stMathMultiplyAffine(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB)
{
    MTH_fn_vMulAffine(pA, pB, pOut);
}

void AI_fn_stMathInterpolate(MTH_st_Matrix* pOut, const MTH_st_Matrix* pA, const MTH_st_Matrix* pB, f32 t,
                             bool bShortest)
{
    MTH_st_Quaternion qa, qb, q;
    MTH_fn_vMatrixToQuaternion(pA, &qa);
    MTH_fn_vMatrixToQuaternion(pB, &qb);
    // The quaternions are brought to length 1 before blending, as spherical interpolation expects.
    MTH_fn_vQuatNormalize(&qa, &qa);
    MTH_fn_vQuatNormalize(&qb, &qb);
    if (bShortest)
        MTH_fn_vQuatSlerp(&qa, &qb, &t, &q);
    else
        MTH_fn_vQuatSlerpLongArc(&qa, &qb, &t, &q);
    // The rotation goes into a local because the translations of pA and pB are still to be read
    // and pOut may be either of them. The translation is blended in a straight line, with t not
    // limited to 0 to 1.
    MTH_st_Matrix r;
    MTH_fn_vSetIdentity(&r);
    MTH_fn_vQuatToMatrix(&r, &q, true);
    const MTH_st_Vector3 ta = MTH_fn_stGetRow(pA, 3), tb = MTH_fn_stGetRow(pB, 3);
    MTH_st_Vector3 tr;
    AI_fn_vMathLerp(&tr, &ta, &tb, t);
    MTH_fn_vSetRow(&r, 3, &tr);
    *pOut = r;
}

void AI_fn_stMathInverseRigid(MTH_st_Matrix* pOut, const MTH_st_Matrix* pM)
{
    // The copy lets pOut and pM be the same matrix.
    const MTH_st_Matrix m = *pM;
    MTH_fn_pInvertOrthoMatrix(&m, pOut);
}

void AI_fn_vMathBoxPoint(MTH_st_Vector3* pOut, MTH_st_Matrix* pM, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB,
                         f32 e)
{
    const float(*m)[4] = pM->m;
    // Each component is raised to at least e, so a positive e keeps the final divisions away from
    // 0. For x 0.2 and e 0.5, b.x is 0.5 and b.x - e is 0.
    const MTH_st_Vector3 b{pB->x > e ? pB->x : e, pB->y > e ? pB->y : e, pB->z > e ? pB->z : e};
    const MTH_st_Vector3 r{m[0][0] / m[3][0] * (b.x - e) + e / 2.0f * (pA->x + m[1][0]),
                           m[0][1] / m[3][1] * (b.y - e) + e / 2.0f * (pA->y + m[1][1]),
                           m[0][2] / m[3][2] * (b.z - e) + e / 2.0f * (pA->z + m[1][2])};
    // pM is both input and output. Rows 0, 1 and 3 have been used for r by now, and row 1 is
    // copied because the call below still needs it while it rewrites the matrix.
    const MTH_st_Vector3 stOldRow1 = MTH_fn_stGetRow(pM, 1);
    MTH_fn_pstMatrixFromAxes(&b, &stOldRow1, pM, &r, pA);
    *pOut = {r.x / b.x, r.y / b.y, r.z / b.z};
}

void AI_fn_stMathMatrixFromVectors(MTH_st_Matrix* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    const MTH_st_Vector3 stProduct{pA->x * pB->x, pA->y * pB->y, pA->z * pB->z};
    MTH_fn_pstMatrixFromAxes(pB, pA, pOut, &stProduct, pA);
}

// ---------------------------------------------------------------- curves

u16 AI_fn_lMathCreateCurve(u16 uwCount, const u32* pulObjectCells, s32, bool bNoDirections)
{
    // The checks that can refuse come before the curve is created, so up to there nothing has to
    // be undone. Ten points cost 10 * 131 = 1310 items.
    if (g_ulCurveCount >= AI_C_ulCurveSlots || (uwCount && !pulObjectCells))
        return AI_C_uwNoCurve;
    if (uwCount && !AI_fn_bBlockHolds(225, pulObjectCells, u64(uwCount) * 4u))
        return AI_C_uwNoCurve;
    // The points a script asks for are paid before the curve is made.
    if (!AI_fn_bChargeItems(u64(uwCount) * kCurvePointItems))
        return AI_C_uwNoCurve;
    // A cell that names no object of the store makes no curve; a null cell
    // stands for the origin.
    for (u32 i = 0; i < uwCount; ++i)
        if (pulObjectCells[i] && !AI_fn_pstCellObject(pulObjectCells[i]))
            return AI_C_uwNoCurve;
    u32 ulSlot = 0;
    // The search needs no bound: the count was below the number of slots, so at least one slot is
    // empty.
    while (g_apstCurves[ulSlot])
        ++ulSlot;
    MTH_st_Curve* c = MTH_fn_pCreateCurve();
    if (!c)
        return AI_C_uwNoCurve;
    // This reference belongs to the table; AI_fn_bMathReleaseCurve gives it back, or the failure
    // path below.
    ++c->m_uwRefCount;
    c->m_ucGenerateTangents = bNoDirections ? 1 : 0;
    for (u32 i = 0; i < uwCount; ++i) {
        GAO_st_GameObject* o = AI_fn_pstCellObject(pulObjectCells[i]);
        const MTH_st_Vector3* p = o ? GAO_fn_pstGetPosition(o) : nullptr;
        // A null cell, or an object without a position, gives the origin. Its direction is then
        // (0, 1, 0) unless a matrix supplies row 1, the object's Y axis.
        const MTH_st_Vector3 stPoint = p ? *p : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
        const MTH_st_Matrix* m = o ? GAO_fn_pstGetMatrix(o) : nullptr;
        const MTH_st_Vector3 stDirection = m ? MTH_fn_stGetRow(m, 1) : MTH_st_Vector3{0.0f, 1.0f, 0.0f};
        if (!ENG_fn_pArrayPush(&c->m_stPoints, sizeof(MTH_st_Vector3), &stPoint) ||
            (!bNoDirections && !ENG_fn_pArrayPush(&c->m_stTangents, sizeof(MTH_st_Vector3), &stDirection))) {
            // No slot has been filled yet, so dropping the one reference is all the clean-up
            // needed.
            MTH_fn_vReleaseCurve(c);
            return AI_C_uwNoCurve;
        }
    }
    // The directions come before the measuring, because they shape the curve whose length is
    // measured.
    MTH_fn_vGenerateTangents(c);
    MTH_fn_vMeasureCurve(c);
    g_apstCurves[ulSlot] = c;
    ++g_ulCurveCount;
    return static_cast<u16>(ulSlot);
}

void AI_fn_vMathOffsetCurve(u16 uwSlot, const MTH_st_Vector3* pOffset)
{
    MTH_st_Curve* c = CurveOf(uwSlot);
    if (c && AI_fn_bChargeItems(c->m_stPoints.m_ulCount))
        MTH_fn_vOffsetCurve(c, pOffset);
}

f32 AI_fn_fMathCurvePointParameter(u16 uwSlot, s32 lIndex)
{
    // The share of the whole length that lies before the point. With segment lengths 2, 3 and 5,
    // index 2 gives (2 + 3) / 10 = 0.5. An empty slot, an index outside 0 to n - 2 or a curve
    // without length gives 0.
    const MTH_st_Curve* c = CurveOf(uwSlot);
    const s32 n = c ? static_cast<s32>(MTH_fn_ulCurvePointCount(c)) : 0;
    if (!c || lIndex < 0 || lIndex > n - 2 || c->m_fTotalLength <= 0.0f)
        return 0.0f;
    const f32* pLengths = ENG_fn_pArrayData<f32>(&c->m_stSegmentLengths);
    f32 fLength = 0.0f;
    // The lengths are a separate array, so the sum is also held to its own count.
    const u32 ulSegments = std::min(static_cast<u32>(lIndex), c->m_stSegmentLengths.m_ulCount);
    if (!AI_fn_bChargeItems(ulSegments))
        return 0.0f;
    for (u32 i = 0; i < ulSegments; ++i)
        fLength += pLengths[i];
    return fLength / c->m_fTotalLength;
}

void AI_fn_vMathEvalCurve(MTH_st_Vector3* pOut, u16 uwSlot, s32 lSegment, f32 t)
{
    const MTH_st_Curve* c = CurveOf(uwSlot);
    const s32 n = c ? static_cast<s32>(MTH_fn_ulCurvePointCount(c)) : 0;
    if (!c || n == 0) {
        *pOut = {0.0f, 0.0f, 0.0f};
        return;
    }
    t = AI_fn_fMathClamp(t, 0.0f, 1.0f);
    // n points make n - 1 segments, numbered 0 to n - 2. For 4 points segment 5 becomes segment 2
    // at t 1, the end of the curve. A single point gives -1 here, which the call below raises to
    // segment 0.
    const s32 lLast = n - 2;
    if (lSegment > lLast) {
        lSegment = lLast;
        t = 1.0f;
    }
    MTH_fn_vEvalCurveSegment(c, static_cast<u32>(lSegment < 0 ? 0 : lSegment), t, pOut);
}

bool AI_fn_bMathReleaseCurve(u16 uwSlot)
{
    MTH_st_Curve* c = CurveOf(uwSlot);
    if (!c)
        return false;
    // Gives up the table's reference only. The slot is then cleared and the count lowered
    // together, so a second release of the same number answers false and the slot can be used
    // again.
    MTH_fn_vReleaseCurve(c);
    g_apstCurves[uwSlot] = nullptr;
    --g_ulCurveCount;
    return true;
}

void AI_fn_vReleaseAllCurves()
{
    // Empty slots need no test, as releasing one answers false and changes nothing.
    for (u32 i = 0; i < AI_C_ulCurveSlots; ++i)
        AI_fn_bMathReleaseCurve(static_cast<u16>(i));
}

// ---------------------------------------------------------------- animated values

f32 AI_fn_fMathEvalAnimValue(MTH_st_SharedAnimValue* pHolder, f32 fTime)
{
    return pHolder ? EvalHolder(pHolder, fTime) : 0.0f;
}

// Both values are evaluated, and paid for, even when the blend is 0 or 1. A missing holder counts
// as 0, and the blend is not limited to 0 to 1.
f32 AI_fn_fMathBlendAnimValues(MTH_st_SharedAnimValue* pA, MTH_st_SharedAnimValue* pB, f32 fTime, f32 fBlend)
{
    const f32 a = AI_fn_fMathEvalAnimValue(pA, fTime), b = AI_fn_fMathEvalAnimValue(pB, fTime);
    return a + (b - a) * fBlend;
}

f32 AI_fn_fMathFindCurveParameter(MTH_st_SharedAnimValue* pHolder, f32 fValue, f32 fFrom, f32 fTo)
{
    // The kind must be tested before the data pointer is cast to a spline below. An empty or
    // reversed range answers 0.
    if (!pHolder || pHolder->m_stValue.m_ucKind != MTH_e_AnimSpline || !pHolder->m_stValue.m_pData || fFrom >= fTo)
        return 0.0f;
    f32 afRange[3];
    if (!MTH_fn_bCurveSubrange(static_cast<const MTH_st_Spline*>(pHolder->m_stValue.m_pData), afRange, fValue, fFrom,
                               fTo))
        return 0.0f;
    MTH_st_AnimValue* v = &pHolder->m_stValue;
    // The first two entries are the ends of the range to search and the third is the value to look
    // for.
    f32 lo = afRange[0], hi = afRange[1];
    const f32 fWanted = afRange[2];
    f32 vLo = PaidAnimValue(v, lo), vHi = PaidAnimValue(v, hi);
    if (vLo == vHi)
        return 0.0f;
    // Bisect with the value rising from lo to hi.
    if (vLo > vHi) {
        // After the swap lo may be the larger parameter, which is why the loop compares absolute
        // distances.
        std::swap(lo, hi);
        std::swap(vLo, vHi);
    }
    f32 mid = (lo + hi) * 0.5f;
    // Each pass halves the range and costs one paid evaluation. A range of length 1 ends after 13
    // passes, when the middle is about 0.00006 from both ends.
    while (std::fabs(mid - lo) > 0.0001f && std::fabs(mid - hi) > 0.0001f) {
        const f32 vMid = PaidAnimValue(v, mid);
        // A value outside those at the two ends shows that the range does not rise steadily, so
        // halving cannot be relied on and the search gives up with 0.
        if (vMid < vLo - 0.0001f || vMid > vHi + 0.0001f)
            return 0.0f;
        if (vMid < fWanted)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) * 0.5f;
    }
    return mid;
}

// ---------------------------------------------------------------- sorts

void AI_fn_vMathSortValues(void* pData, u32 ulKind, s32 lCount, u32 ulDescending)
{
    const KindSort* s = SortOfKind(ulKind);
    // The kind is resolved first because its stride gives the bytes the block must hold.
    if (!s || !pData || lCount < 2 || !AI_fn_bBlockHolds(1921, pData, u64(lCount) * s->m_ulStride, true))
        return;
    if (!ChargeSort(lCount))
        return;
    // Only the low byte of the descending cell counts, so 0x100 sorts ascending.
    s->m_pfnSort(pData, s->m_ulStride, static_cast<u32>(lCount), s->m_apfnKeys[(ulDescending & 0xFFu) ? 1 : 0]);
}

void AI_fn_vMathSortVectors(void* pData, u32 ulComponent, u32 ulCount, u32 ulDescending)
{
    // Each entry is a 64-byte record, every one of which the sort may move.
    if (pData && ulCount >= 2 && AI_fn_bBlockHolds(1922, pData, u64(ulCount) * 64u, true)) {
        if (ChargeSort(ulCount))
            SortVectors(pData, 64, ulComponent, ulCount, ulDescending);
    }
}

void AI_fn_vMathSortVectorArray(AI_st_ArrayHandle hArray, u32 ulComponent, u32 ulDescending)
{
    AI_st_Array* a = AI_fn_pGetArray(hArray);
    // The element must reach to the end of the chosen component: component 2 needs 12 bytes. The
    // sum is 64-bit so that a huge component number does not wrap to a small size. SortVectors
    // itself turns away components above 2.
    if (a && a->m_lCount > 0 && a->m_uwElementSize >= 4 * (u64(ulComponent) + 1)) {
        if (ChargeSort(a->m_lCount))
            SortVectors(a->m_pData, a->m_uwElementSize, ulComponent, static_cast<u32>(a->m_lCount), ulDescending);
    }
}

void AI_fn_vMathSortArray(AI_st_ArrayHandle hArray, u32 ulKind, u32 ulDescending)
{
    AI_st_Array* a = AI_fn_pGetArray(hArray);
    const KindSort* s = SortOfKind(ulKind);
    // The key is read from the start of each element, and whole elements of the array's own size
    // are moved. Elements of 16 bytes can thus be sorted by their first float with kind 8, but
    // elements shorter than the key are refused.
    if (!a || !s || a->m_lCount < 2 || a->m_uwElementSize < s->m_ulKeyBytes)
        return;
    if (!ChargeSort(a->m_lCount))
        return;
    s->m_pfnSort(a->m_pData, a->m_uwElementSize, static_cast<u32>(a->m_lCount),
                 s->m_apfnKeys[(ulDescending & 0xFFu) ? 1 : 0]);
}
