// The per-object update of bendable vegetation: the material scan, the
// bender, and the bend and swing of an object's entry.
#include <cmath>

#include "engine/foundation/eng_sort.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"

namespace {

using V = MTH_st_Vector3;

// Every call starts with its default answer, so the update can call through this table before the
// renderer connects.
GAO_st_BendCalls s_stCalls{};

// Last time of a new entry, far in the past so that its first elapsed time is large. At time 5
// that is 1005, and with a damping of 0.01 the decay factor is already about 0.00004.
constexpr f32 kFirstTime = -1000.0f;
// The square of pi / 6. UpdateBend multiplies by it under the square root, which scales the result
// by pi / 6.
constexpr f32 kPiOver6Squared = 0.27415568f;
constexpr f32 kSmall = 1e-4f;
constexpr u32 kSmallSortLimit = 59;

// The kind the first bendable material of the geometry asks for, or the
// excluded and none states; the material that chose it.
u8 ScanMaterials(GAO_st_Visual* pVisual, const MAT_st_Material** ppChosen)
{
    GDRV_st_Geometry* pGeometry = pVisual->m_pGeometry;
    u8 ucKind = GAO_C_ucBendNone;
    // A visual without geometry skips the loop and counts as having no bendable material, which
    // NewEntry then records for good.
    for (u32 e = 0; pGeometry && e < pGeometry->m_ucElementCount; ++e) {
        const GDRV_st_GeometryElement* pElement = GDRV_fn_pstGetElement(pGeometry, 0, e);
        for (u32 m = 0; pElement && pElement->m_ppstMaterials && m < pElement->m_ucMaterialCount; ++m) {
            const MAT_st_Material* pMaterial = pElement->m_ppstMaterials[m];
            if (!pMaterial)
                continue;
            // Tested on each material, even after a kind was chosen, so one such material late in
            // the geometry still keeps the whole object out.
            if (pMaterial->m_ulFlags & MAT_C_ulParamDrawTime)
                return GAO_C_ucBendExcluded;
            // The first bendable material decides the kind. The scan goes on instead of stopping
            // because a later material may still exclude the object.
            if (ucKind != GAO_C_ucBendNone)
                continue;
            if (pMaterial->m_ulFlags & MAT_C_ulParamBlockA)
                ucKind = GAO_C_ucBendBend;
            else if (pMaterial->m_ulFlags & MAT_C_ulParamBlockB)
                ucKind = GAO_C_ucBendSwing;
            if (ucKind != GAO_C_ucBendNone)
                *ppChosen = pMaterial;
        }
    }
    return ucKind;
}

u32 KeyLow(const void* p)
{
    return static_cast<u32>(reinterpret_cast<uintptr_t>(static_cast<const GAO_st_BendEntry*>(p)->m_pstKey));
}

u32 KeyHigh(const void* p)
{
    return static_cast<u32>(static_cast<u64>(reinterpret_cast<uintptr_t>(static_cast<const GAO_st_BendEntry*>(p)->m_pstKey)) >> 32);
}

// By object address: two stable radix passes (low word, then high word)
// above 59 entries, an exchange sort below.
void SortEntries(ENG_st_Array* pEntries)
{
    auto* p = ENG_fn_pArrayData<GAO_st_BendEntry>(pEntries);
    const u32 n = pEntries->m_ulCount;
    if (n > kSmallSortLimit) {
        // The low word must go first. The second pass is stable, so entries with equal high words
        // keep the low-word order from this pass; swapped passes would leave the table ordered by
        // low word first.
        ENG_fn_vRadixSort(p, sizeof(GAO_st_BendEntry), n, &KeyLow);
        ENG_fn_vRadixSort(p, sizeof(GAO_st_BendEntry), n, &KeyHigh);
        return;
    }
    // Written as i + 1 < n because n - 1 would wrap to a huge value for an empty table.
    for (u32 i = 0; i + 1 < n; ++i)
        for (u32 j = i + 1; j < n; ++j)
            if (reinterpret_cast<uintptr_t>(p[j].m_pstKey) < reinterpret_cast<uintptr_t>(p[i].m_pstKey)) {
                const GAO_st_BendEntry st = p[i];
                p[i] = p[j];
                p[j] = st;
            }
}

// Once all 7 slots are taken a further object is dropped from the list, though the callers still
// set the event state in its entry.
void List(GAO_st_GameObject** ppList, s32* plCount, GAO_st_GameObject* pObject)
{
    if (*plCount < static_cast<s32>(GAO_C_ulBendEventSlots))
        ppList[(*plCount)++] = pObject;
}

bool NewEntry(GAO_st_BendState* pState, GAO_st_GameObject* pObject, GAO_st_Visual* pVisual)
{
    const MAT_st_Material* pMaterial = nullptr;
    const u8 ucKind = ScanMaterials(pVisual, &pMaterial);
    // Stored before the kind is tested, so that an object without a bendable material, or an
    // excluded one, is turned away at the top of GAO_fn_vUpdateBendable next time and its
    // materials are not scanned again.
    pVisual->m_ucBendState = ucKind;
    if (ucKind != GAO_C_ucBendBend && ucKind != GAO_C_ucBendSwing)
        return false;
    GAO_st_BendEntry st{};
    st.m_pstKey = pObject;
    st.m_pMaterial = pMaterial;
    st.m_pstObject = pObject;
    st.m_lKind = ucKind;
    st.m_fLastTime = kFirstTime;
    if (ucKind == GAO_C_ucBendBend) {
        // Random phases keep neighbouring plants from moving in step. A bend entry takes four
        // numbers from the generator and a swing entry three, so the order in which objects are
        // first seen affects the values they get.
        for (f32& f : st.m_afPhase)
            f = GAO_fn_fBendHalfTurn(pState);
        st.m_fAccumulator = GAO_fn_fBendHalfTurn(pState);
    } else {
        const f32 a = GAO_fn_fBendFullTurn(pState);
        // Cosine and sine of one angle give a direction of length 1.
        st.m_afDirection[0] = std::cos(a);
        st.m_afDirection[1] = std::sin(a);
        st.m_fSide = 1.0f;
        st.m_afPhase[0] = GAO_fn_fBendHalfTurn(pState);
        st.m_afPhase[1] = GAO_fn_fBendHalfTurn(pState);
    }
    // On failure the visual keeps its bend or swing state, so the next update of this object finds
    // no entry and tries again.
    if (!ENG_fn_pArrayPush(&pState->m_stEntries, sizeof(st), &st))
        return false;
    // The appended entry may break the address order. The flag stays 0 until the sort is done,
    // because GAO_fn_bFindBendEntry picks its search by it and a binary search in an unsorted
    // table can miss entries.
    pState->m_ucSorted = 0;
    ENG_fn_bArrayResize(&pState->m_stEntries, sizeof(GAO_st_BendEntry), pState->m_stEntries.m_ulCount);
    SortEntries(&pState->m_stEntries);
    pState->m_ucSorted = 1;
    return true;
}

// The nearest bender's point and direction and its strength; the view
// object when none is registered.
bool Bender(const V& stObject, V* pPoint, V* pDirection, f32* pfStrength)
{
    GAO_st_Bender astBenders[GAO_C_ulMaxBenders];
    u32 ulCount = s_stCalls.m_pfnGetBenders(astBenders);
    // The loop reads no further than the 16 places of astBenders, whatever count is reported.
    if (ulCount > GAO_C_ulMaxBenders)
        ulCount = GAO_C_ulMaxBenders;
    *pfStrength = 0.0f;
    if (ulCount) {
        u32 ulBest = 0;
        f32 fBest = 0.0f;
        for (u32 i = 0; i < ulCount; ++i) {
            const V& p = astBenders[i].m_stPosition;
            // Squared distances are enough to find the nearest, so no root is taken. On a tie the
            // earlier bender stays.
            const f32 d = (p.x - stObject.x) * (p.x - stObject.x) + (p.y - stObject.y) * (p.y - stObject.y) +
                          (p.z - stObject.z) * (p.z - stObject.z);
            if (i == 0 || d < fBest) {
                fBest = d;
                ulBest = i;
            }
        }
        const GAO_st_Bender& b = astBenders[ulBest];
        *pPoint = V{b.m_stPosition.x + 0.5f * b.m_stRow.x, b.m_stPosition.y + 0.5f * b.m_stRow.y,
                    b.m_stPosition.z + 0.5f * b.m_stRow.z};
        *pDirection = b.m_stRow;
        // The ratio of the two registered values, without sign: 3 and 4 give 0.75, which
        // UpdateSwing takes as a strong push because it is above 0.5. A zero divisor leaves the
        // strength at 0.
        if (b.m_afValues[1] != 0.0f)
            *pfStrength = std::fabs(b.m_afValues[0] / b.m_afValues[1]);
        return true;
    }
    // The strength stays 0 on this path, so the view object causes the weaker swing. Its point is
    // moved along the row by 0.2 rather than 0.5 and raised by 0.5 in z.
    V stPosition, stRow;
    if (!s_stCalls.m_pfnGetViewObject(&stPosition, &stRow))
        return false;
    *pPoint = V{stPosition.x + 0.2f * stRow.x, stPosition.y + 0.2f * stRow.y, stPosition.z + 0.2f * stRow.z + 0.5f};
    *pDirection = stRow;
    return true;
}

// acos and asin give NaN outside -1 to 1, and a quotient that should be exactly 1 can round to
// slightly more.
f32 Clamp1(f32 f)
{
    return f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
}

void UpdateBend(GAO_st_BendState* pState, GAO_st_BendEntry& e, const GAO_st_BendParameters& p, const V& stWorld,
                const V& stLocal, const V& stLocalDir, f32 fTime)
{
    // stWorld is the bender's offset from the object along the world axes. Its z is ignored, so
    // the radius describes an upright cylinder.
    const f32 dx = stWorld.x, dy = stWorld.y;
    if (dx * dx + dy * dy > p.m_fRadius * p.m_fRadius) {
        if (e.m_ucActive) {
            // Reported once, on the step from active to inactive. The last time is left at the
            // final update inside the radius, so the next entry can work out how long the plant
            // was left alone.
            e.m_lEventState = 2;
            List(pState->m_apstStopped, &pState->m_lStoppedCount, e.m_pstObject);
        }
        e.m_ucActive = 0;
        return;
    }
    // Only the step from inactive to active runs this block. It brings the entry forward over the
    // time in which no bender was near, then fixes the starting point of the new bend.
    if (!e.m_ucActive) {
        List(pState->m_apstStarted, &pState->m_lStartedCount, e.m_pstObject);
        e.m_lEventState = 1;
        // The sign of a 2D cross product tells on which side the bender passes. Moving along (0,
        // 1) at local (-1, 0) gives 1 and so side 1; at local (1, 0) it gives -1 and side -1.
        e.m_fSide = stLocalDir.y * -stLocal.x - stLocalDir.x * -stLocal.y >= 0.0f ? 1.0f : -1.0f;
        const f32 t = std::fabs(fTime - e.m_fLastTime);
        e.m_fAccumulator += t * p.m_fAccumulatorRate;
        const f32 k = std::exp(-t * p.m_fDamping);
        // Strength fades with k squared, twice as fast in the exponent as the phase cosines below.
        // What is left becomes the base, so a plant entered again early starts from its remaining
        // bend and does not jump upright.
        e.m_fStrength = k * k * e.m_fStrength;
        e.m_fBase = e.m_fStrength;
        // Each angle advances by time times frequency, its cosine is damped by k, and acos turns
        // that back into an angle between 0 and pi. After a long rest k is near 0 and each angle
        // settles near pi / 2.
        for (u32 i = 0; i < 3; ++i)
            e.m_afPhase[i] = std::acos(Clamp1(k * std::cos(e.m_afPhase[i] + t * p.m_afFrequencies[i])));
        e.m_stEntry = stLocal;
    }
    e.m_fLastTime = fTime;
    const f32 ex = e.m_stEntry.x - stLocal.x, ey = e.m_stEntry.y - stLocal.y;
    const f32 r2 = p.m_fRadius * p.m_fRadius;
    // This is distance moved since entry / radius * pi / 6, signed by the side, plus the base.
    // With radius 2, a move of 1, side 1 and base 0 it gives about 0.262, which is pi / 12. A zero
    // radius adds nothing and avoids the division.
    e.m_fStrength = std::sqrt(r2 > 0.0f ? (ex * ex + ey * ey) / r2 * kPiOver6Squared : 0.0f) * e.m_fSide + e.m_fBase;
    e.m_stLocal = stLocal;
    e.m_ucActive = 1;
}

// Keeps a later divisor away from zero. Larger values keep their sign, while a tiny negative one
// becomes plus 0.0001.
f32 AtLeastSmall(f32 f)
{
    return std::fabs(f) < kSmall ? kSmall : f;
}

void UpdateSwing(GAO_st_BendState* pState, GAO_st_BendEntry& e, const GAO_st_BendParameters& p, const V& stWorld,
                 const V& stLocal, const V& stLocalDir, f32 fTime, f32 fBenderStrength)
{
    if (stWorld.x * stWorld.x + stWorld.y * stWorld.y > p.m_fOuterRadius * p.m_fOuterRadius) {
        e.m_ucActive = 0;
        return;
    }
    const f32 t = std::fabs(fTime - e.m_fLastTime);
    // Decay since the last start: 1 at that moment and falling towards 0. The lines below use it
    // to blend from the pushed motion to the resting sway.
    const f32 k = std::exp(-t * p.m_fDamping);
    const f32 s = e.m_fSide;
    const f32 ux = e.m_afDirection[0], uy = e.m_afDirection[1];
    // The rate goes from the rate factor times the side factor at k = 1 to the base rate at k = 0.
    // With base rate 1, rate factor 3, side factor 1 and k = 0.5 it is 2, so m is 2 * t.
    const f32 m = (p.m_fBaseRate - (p.m_fBaseRate - p.m_fRateFactor * s) * k) * t;
    // The pushed amplitude fades with k but never goes below the minimum, so the plant keeps
    // swaying at rest.
    const f32 a = std::fmax(p.m_fMinAmplitude, AtLeastSmall(p.m_fAmplitude * s) * k);
    // The weight on the first axis goes from ux to 1 as k falls: ux = 0.2 and k = 0.5 give 0.6.
    // The second axis is weighted by k * uy and dies out, so the resting sway is along the first
    // axis alone.
    const f32 b1 = (1.0f - (1.0f - ux) * k) * std::sin(m + e.m_afPhase[0]) * a;
    const f32 b2 = k * uy * std::sin(m + e.m_afPhase[1]) * a;
    // Shifts the bender's point by the plant's present lean at the bender's height, so the
    // inner-radius test follows the swaying plant and not its rest position.
    const f32 sx = stLocal.x + stLocal.z * std::sin(b1);
    const f32 sy = stLocal.y + stLocal.z * std::sin(b2);
    const bool bWithin = sx * sx + sy * sy <= p.m_fInnerRadius * p.m_fInnerRadius;
    if (bWithin && !e.m_ucActive) {
        List(pState->m_apstStarted, &pState->m_lStartedCount, e.m_pstObject);
        e.m_lEventState = 1;
        e.m_stLocal = stLocal;
        // The direction is normalised in the plane. A bender without planar motion gives 0, which
        // the next steps raise to kSmall because nx and ny become divisors.
        const f32 fLen = std::sqrt(stLocalDir.x * stLocalDir.x + stLocalDir.y * stLocalDir.y);
        f32 nx = fLen > 0.0f ? stLocalDir.x / fLen : 0.0f;
        f32 ny = fLen > 0.0f ? stLocalDir.y / fLen : 0.0f;
        nx = std::fabs(nx) < kSmall ? kSmall : nx;
        ny = std::fabs(ny) < kSmall ? kSmall : ny;
        // Set before a1 is worked out, so the new push uses its own factor; b1, b2 and a above
        // still describe the motion that is being replaced.
        e.m_fSide = fBenderStrength > 0.5f ? 1.5f : 1.0f;
        const f32 a1 = AtLeastSmall(p.m_fAmplitude * e.m_fSide);
        const f32 fFirst = (1.0f - (1.0f - ux) * k) * a;
        // The new motion must be able to reach the swing already under way. With a1 = 0.5, nx =
        // 0.2 and fFirst = 0.3 the reach would be 0.1, so nx becomes 0.6 and the product matches
        // 0.3. The direction may then no longer have length 1.
        if (std::fabs(nx * a1) < std::fabs(fFirst))
            nx = fFirst / a1;
        // Solves a1 * nx * sin(phase) = b1. At zero elapsed time the new swing therefore starts at
        // the lean the plant already has, as long as a1 is not below the minimum amplitude. The
        // second phase does the same for b2.
        e.m_afPhase[0] = std::asin(Clamp1(b1 / (a1 * nx)));
        const f32 fSecond = k * uy * a;
        if (std::fabs(ny * a1) < std::fabs(fSecond))
            ny = fSecond / a1;
        e.m_afPhase[1] = std::asin(Clamp1(b2 / (a1 * ny)));
        e.m_afDirection[0] = nx;
        e.m_afDirection[1] = ny;
        // Restarts the clock for k and m. It must follow the phase calculation, which describes
        // this very moment.
        e.m_fLastTime = fTime;
        e.m_ucActive = 1;
    } else if (!bWithin && e.m_ucActive) {
        e.m_lEventState = 2;
        List(pState->m_apstStopped, &pState->m_lStoppedCount, e.m_pstObject);
    }
}

}  // namespace

bool GAO_fn_bReadBendParameters(const MAT_st_Material* pMaterial, GAO_st_BendParameters* pOut)
{
    if (!pMaterial || !pOut)
        return false;
    const f32* p = pMaterial->m_afParams;
    *pOut = GAO_st_BendParameters{};
    // The bend block wins when both flags are set, as the material reads it.
    if (pMaterial->m_ulFlags & MAT_C_ulParamBlockA) {
        pOut->m_fRadius = p[0];
        pOut->m_fAccumulatorRate = p[1];
        pOut->m_fDamping = p[2];
        for (u32 i = 0; i < 3; ++i)
            pOut->m_afFrequencies[i] = p[3 + i];
        return true;
    }
    if (pMaterial->m_ulFlags & MAT_C_ulParamBlockB) {
        pOut->m_fOuterRadius = p[0];
        pOut->m_fInnerRadius = p[1];
        pOut->m_fDamping = p[2];
        pOut->m_fMinAmplitude = p[4];
        pOut->m_fAmplitude = p[5];
        pOut->m_fBaseRate = p[6];
        pOut->m_fRateFactor = p[10];
        return true;
    }
    return false;
}

void GAO_fn_vSetBendCalls(const GAO_st_BendCalls* pCalls)
{
    // Null puts the default answers back. A given table is copied whole, and its pointers are
    // later called without a null test, so each one has to be set.
    s_stCalls = pCalls ? *pCalls : GAO_st_BendCalls{};
}

const GAO_st_BendCalls& GAO_fn_stBendCalls()
{
    return s_stCalls;
}

void GAO_fn_vUpdateBendable(GAO_st_BendState* pState, GAO_st_GameObject* pObject, GAO_st_Visual* pVisual)
{
    // An object not scanned yet passes this test and is scanned when its entry is made; the two
    // states that rule out an entry end here.
    if (!pState || !pState->m_ucEnabled || !pObject || !pVisual || pVisual->m_ucBendState == GAO_C_ucBendNone ||
        pVisual->m_ucBendState == GAO_C_ucBendExcluded)
        return;
    u32 ulIndex = 0;
    if (!GAO_fn_bFindBendEntry(&pState->m_stEntries, pState->m_ucSorted, pObject, &ulIndex)) {
        // The sort in NewEntry can put the new entry anywhere in the table, so its index has to be
        // looked up again.
        if (!NewEntry(pState, pObject, pVisual) ||
            !GAO_fn_bFindBendEntry(&pState->m_stEntries, pState->m_ucSorted, pObject, &ulIndex))
            return;
    }
    // Refers into the array's own storage, so nothing may add, remove or sort entries while it is
    // in use.
    GAO_st_BendEntry& e = ENG_fn_pArrayData<GAO_st_BendEntry>(&pState->m_stEntries)[ulIndex];
    GAO_st_BendParameters stParameters{};
    // Parameters are read from the remembered material at every update and are not kept in the
    // entry. Without them the entry stays as it was.
    if (!s_stCalls.m_pfnGetParameters(static_cast<const MAT_st_Material*>(e.m_pMaterial), &stParameters))
        return;

    // The placement as the frame's snapshot holds it on the Draw workers
    // (the live one elsewhere); only its position when the visual says the
    // placement is a bare position or the object has no matrix.
    MTH_st_Matrix stMatrix;
    // The later branches fill in the translation row alone and rely on identity for the rest.
    MTH_fn_vSetIdentity(&stMatrix);
    const MTH_st_Matrix* pPlacement = GAO_fn_pstReadMatrix(pObject);
    if (pPlacement && !(pVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement) &&
        (pObject->m_ulIdentityFlags & GAO_C_ulMatrix)) {
        stMatrix = *pPlacement;
    } else if (pPlacement) {
        for (u32 i = 0; i < 3; ++i)
            stMatrix.m[3][i] = pPlacement->m[3][i];
    } else if (const MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(pObject)) {
        stMatrix.m[3][0] = pPosition->x;
        stMatrix.m[3][1] = pPosition->y;
        stMatrix.m[3][2] = pPosition->z;
    }
    const V stObject{stMatrix.m[3][0], stMatrix.m[3][1], stMatrix.m[3][2]};
    V stPoint, stDirection;
    f32 fStrength = 0.0f;
    // With neither a registered bender nor a view object the entry keeps its last state and no
    // event is listed.
    if (!Bender(stObject, &stPoint, &stDirection, &fStrength))
        return;
    MTH_st_Matrix stInverse;
    MTH_fn_vInvert4x4(&stMatrix, &stInverse);
    V stLocal, stLocalDir;
    // The point takes the full inverse placement, the direction just its rotation and scale, so
    // that moving the plant does not change which way the bender heads.
    MTH_fn_vTransformPoint(&stInverse, &stPoint, &stLocal);
    MTH_fn_vTransformVector(&stInverse, &stDirection, &stLocalDir);
    const V stRelative{stPoint.x - stObject.x, stPoint.y - stObject.y, stPoint.z - stObject.z};
    const f32 fTime = s_stCalls.m_pfnGetTime();
    if (e.m_lKind == GAO_C_lBendKindBend)
        UpdateBend(pState, e, stParameters, stRelative, stLocal, stLocalDir, fTime);
    else
        UpdateSwing(pState, e, stParameters, stRelative, stLocal, stLocalDir, fTime, fStrength);
}

const GAO_st_BendEntry* GAO_fn_pstGetBendEntry(const GAO_st_Visual* pVisual, const GAO_st_BendState* pState)
{
    if (!pState || !pState->m_ucEnabled || !pVisual)
        return nullptr;
    const auto* p = ENG_fn_pArrayData<const GAO_st_BendEntry>(&pState->m_stEntries);
    // The table is ordered by object address, which says nothing about the visual, so this search
    // is linear. The identity flag is tested before the object's visual is compared.
    for (u32 i = 0; i < pState->m_stEntries.m_ulCount; ++i)
        if ((p[i].m_pstObject->m_ulIdentityFlags & GAO_C_ulVisual) && p[i].m_pstObject->m_pstVisual == pVisual)
            return &p[i];
    return nullptr;
}

u32 GAO_fn_ulTakeBendEvents(GAO_st_BendState* pState, bool bStarted, GAO_st_GameObject** ppOut)
{
    if (!pState)
        return 0;
    const s32 lCount = bStarted ? pState->m_lStartedCount : pState->m_lStoppedCount;
    GAO_st_GameObject* const* ppList = bStarted ? pState->m_apstStarted : pState->m_apstStopped;
    // ppOut needs room for up to 7 pointers, the limit that List keeps. Asking for one kind also
    // discards the pending objects of the other.
    for (s32 i = 0; i < lCount; ++i)
        ppOut[i] = ppList[i];
    pState->m_lStartedCount = 0;
    pState->m_lStoppedCount = 0;
    return static_cast<u32>(lCount);
}
