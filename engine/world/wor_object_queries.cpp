// Object queries of scripts over the per-frame category slices.
#include "engine/world/wor_object_queries.h"

#include <cmath>

#include "engine/foundation/geo_distance.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"

namespace {

// Gathers the current world's objects that pass a filter record into an AI array. A query entry
// point packs its arguments into a Query, Run walks the categories in ascending order, and Visit
// puts each object through the flag test, the model test and the sphere test before appending it.
// The array and model services come from the table held here, which has to be set before a query
// can append anything. The filter functions read only the object and the record, so they can also
// be called on their own.
WOR_st_QueryCalls s_stCalls{};

// Any-bit test: passes at the no-test value or when a bit is shared.
template <class T>
bool Any(T value, T mask, T noTest)
{
    // The no-test value is compared first, so it passes even a value with no bits set. Otherwise
    // one shared bit is enough: value 5 with mask 4 passes, value 5 with mask 2 fails.
    return mask == noTest || (value & mask) != 0;
}

// No-bit test: passes at the no-test value or when no bit is shared.
template <class T>
bool None(T value, T mask, T noTest)
{
    return mask == noTest || (value & mask) == 0;
}

// The collision mask record's words; null without identity 0x400.
const GAO_st_MaskBlock* MaskOf(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & GAO_C_ulMaskBlock) ? pObject->m_pstMaskBlock : nullptr;
}

const AI_st_ObjectAI* AIOf(const GAO_st_GameObject* pObject)
{
    // The identity bit is tested before the extended block is read; the result can still be null,
    // which RunsModel treats as no match.
    if (!(pObject->m_ulIdentityFlags & GAO_C_ulAI) || !pObject->m_pstExtended)
        return nullptr;
    return pObject->m_pstExtended->m_pstAI;
}

f32 LengthSq(f32 x, f32 y, f32 z)
{
    return x * x + y * y + z * z;
}

struct Query {
    AI_st_Array* m_pArray;
    const WOR_st_ObjectFilter* m_pFilter;
    const AI_st_Model* m_pModel;
    bool m_bExact;  // the AI block's own models, not the models they derive from
    bool m_bStopped = false;  // the script's run could not pay a look-up: nothing more is added
};

bool RunsModel(const GAO_st_GameObject* pObject, const Query& q)
{
    if (!q.m_pModel)
        return true;
    const AI_st_ObjectAI* pAI = AIOf(pObject);
    if (!pAI)
        return false;
    // Both finders return a slot number with 0xFF for none, so slot 0 is a valid match and must
    // not be read as false.
    const auto pfnFind = q.m_bExact ? s_stCalls.m_pfnFindModel : s_stCalls.m_pfnFindTrackOfModel;
    return pfnFind && pfnFind(pAI, q.m_pModel) != 0xFF;
}

void Visit(GAO_st_GameObject* pObject, void* pUser)
{
    Query& q = *static_cast<Query*>(pUser);
    // The category walk has no way to be broken off from here, so after a stop the remaining
    // objects of the slice are passed over one by one; Run then skips the later categories.
    if (q.m_bStopped)
        return;
    // Objects on their way to deletion are left out whatever the filter asks for.
    if (pObject->m_ucActivityFlags & (GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld))
        return;
    if (!WOR_fn_bFilterObject(pObject, q.m_pFilter) || !RunsModel(pObject, q) ||
        !WOR_fn_bFilterObjectInSphere(pObject, q.m_pFilter))
        return;
    if (!s_stCalls.m_pfnArrayAppend)
        return;
    if (s_stCalls.m_pfnArrayFindFrom) {
        // A start of -1 searches from index 0. Any result but -1 ends the visit: an index means
        // the object is already listed, and the unpaid value also sets the stop flag.
        const s32 lFound = s_stCalls.m_pfnArrayFindFrom(q.m_pArray, -1, pObject);
        if (lFound == WOR_C_lFindUnpaid)
            q.m_bStopped = true;
        if (lFound != -1)
            return;
    }
    s_stCalls.m_pfnArrayAppend(q.m_pArray, pObject);
}

void Run(Query q)
{
    if (!q.m_pArray || !q.m_pFilter)
        return;
    for (u8 ucCategory = 0; ucCategory < GAO_C_eCategoryCount && !q.m_bStopped; ++ucCategory)
        WOR_fn_vForEachInCategory(ucCategory, &Visit, &q);
}

}  // namespace

void WOR_fn_vSetQueryCalls(const WOR_st_QueryCalls* pCalls)
{
    // The table is copied, so the caller's record need not outlive the call, but the functions it
    // points to must stay callable.
    s_stCalls = pCalls ? *pCalls : WOR_st_QueryCalls{};
}

const WOR_st_QueryCalls& WOR_fn_stQueryCalls()
{
    return s_stCalls;
}

bool WOR_fn_bFilterObject(const GAO_st_GameObject* pObject, const WOR_st_ObjectFilter* f)
{
    if (!pObject || !f)
        return false;
    const u32 ulIdentity = pObject->m_ulIdentityFlags;
    const u8 ucFlags = pObject->m_ucActivityFlags;
    const u16 uwState = pObject->m_uwStateFlags;
    if (!Any<u32>(ulIdentity, f->m_ulIdentityAny, 0xFFFFFFFFu) || !None<u32>(ulIdentity, f->m_ulIdentityNone, 0))
        return false;
    if (!Any<u8>(ucFlags, f->m_ucFlagsAny, 0xFF) || !None<u8>(ucFlags, f->m_ucFlagsNone, 0))
        return false;
    if (!Any<u16>(uwState, f->m_uwStateAny, 0xFFFF) || !None<u16>(uwState, f->m_uwStateNone, 0))
        return false;
    // A test of a collision word needs the collision mask record.
    const GAO_st_MaskBlock* pMask = MaskOf(pObject);
    const u16 uwWord0 = pMask ? pMask->m_uwMask : 0;
    const u16 uwWord1 = pMask ? pMask->m_uwWord : 0;
    // Without a mask record each collision test that is switched on fails, the no-bit tests
    // included; with all four at their no-test values the record is not needed.
    if (f->m_uwCollision0Any != 0xFFFF && (!pMask || !(uwWord0 & f->m_uwCollision0Any)))
        return false;
    if (f->m_uwCollision0None != 0 && (!pMask || (uwWord0 & f->m_uwCollision0None)))
        return false;
    if (f->m_uwCollision1First != 0xFFFF && (!pMask || (uwWord1 & f->m_uwCollision1First)))
        return false;
    if (f->m_uwCollision1None != 0 && (!pMask || (uwWord1 & f->m_uwCollision1None)))
        return false;
    return true;
}

bool WOR_fn_bFilterObjectInSphere(const GAO_st_GameObject* pObject, const WOR_st_ObjectFilter* f)
{
    if (!pObject || !f)
        return false;
    const f32 r = f->m_fRadius;
    if (r < 0.0f)
        return true;
    const MTH_st_Vector3 stCentre{f->m_fX, f->m_fY, f->m_fZ};
    const u32 ulIdentity = pObject->m_ulIdentityFlags;
    const COL_st_ObjectBounds* pBounds = (ulIdentity & GAO_C_ulBounds) ? pObject->m_pstBounds : nullptr;
    // A box aligned to the world's axes is measured directly, so an object whose position lies
    // outside the sphere still matches when its box reaches in.
    if (pBounds && !(ulIdentity & GAO_C_ulOrientedBounds))
        return GEO_fn_fPointBoxDistanceSqClamped(&pBounds->m_stWorldBox, &stCentre) <= r * r;
    const MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(const_cast<GAO_st_GameObject*>(pObject));
    if (!pPosition)
        return false;
    const f32 fDistanceSq = LengthSq(pPosition->x - stCentre.x, pPosition->y - stCentre.y, pPosition->z - stCentre.z);
    if (pBounds) {
        // The sphere reaches the oriented box's bounding sphere: the radii
        // add up before squaring, so a sphere touching the box is found.
        const MTH_st_Vector3& s = pBounds->m_stOriented.m_stSize;
        // Half the box diagonal is the radius of the sphere around it. Size (2, 2, 1) gives 1.5;
        // with r = 2 the limit is 3.5 squared, 12.25, so an object 3 away (9) matches although r
        // squared is only 4.
        const f32 fHalf = 0.5f * std::sqrt(LengthSq(s.x, s.y, s.z));
        return fDistanceSq <= (r + fHalf) * (r + fHalf);
    }
    return fDistanceSq <= r * r;
}

bool WOR_fn_bFilterModelObject(const GAO_st_GameObject* pObject, const WOR_st_ModelFilter* pFilter)
{
    // The null test must come first, as the address of the inner filter is formed from pFilter.
    return pFilter && WOR_fn_bFilterObject(pObject, &pFilter->m_stFilter);
}

bool WOR_fn_bFilterModelObjectInSphere(const GAO_st_GameObject* pObject, const WOR_st_ModelFilter* pFilter)
{
    return pFilter && WOR_fn_bFilterObjectInSphere(pObject, &pFilter->m_stFilter);
}

void WOR_fn_vQueryObjectsToArray(AI_st_Array* pArray, const WOR_st_ObjectFilter* pFilter, const AI_st_Model* pModel)
{
    Run(Query{pArray, pFilter, pModel, false});
}

void WOR_fn_vQueryObjectsByModel(const AI_st_Model* pModel, AI_st_Array* pArray, const WOR_st_ModelFilter* pFilter)
{
    // A mode other than 0 becomes the exact match of Query; a null record leaves the array
    // untouched.
    if (pFilter)
        Run(Query{pArray, &pFilter->m_stFilter, pModel, pFilter->m_ulMode != 0});
}
