/*
 * Keeps a fixed, packed list of registered constraint records and asks them in order until one
 * reports a break. The list stores bare pointers, so a record must stay alive until it is removed.
 */
#include "engine/animation/skl_constraint_callbacks.h"

#include <algorithm>
#include <iterator>

namespace {

SKL_st_ConstraintCallback* g_apstCallbacks[SKL_C_ulConstraintCallbacks] = {};
u32 g_ulCount = 0;

}  // namespace

bool SKL_fn_bAddConstraintCallback(SKL_st_ConstraintCallback* pstCallback)
{
    if (!pstCallback || g_ulCount == SKL_C_ulConstraintCallbacks)
        return false;
    g_apstCallbacks[g_ulCount++] = pstCallback;
    return true;
}

void SKL_fn_vRemoveConstraintCallback(const SKL_st_ConstraintCallback* pstCallback)
{
    // Clears the freed tail as well, so the slots past the count stay null.
    auto* pEnd = std::remove(g_apstCallbacks, g_apstCallbacks + g_ulCount, pstCallback);
    std::fill(pEnd, g_apstCallbacks + g_ulCount, nullptr);
    g_ulCount = static_cast<u32>(std::distance(g_apstCallbacks, pEnd));
}

bool SKL_fn_bTestConstraintCallbacks(s32 lKind, const MTH_st_Vector3* pstPoint, f32 fValue)
{
    for (u32 i = 0; i < g_ulCount; ++i) {
        const SKL_st_ConstraintCallback* c = g_apstCallbacks[i];
        // The first record to answer true ends the walk, so later ones are not asked.
        if (c->m_pfnTest && c->m_pfnTest(c, lKind, pstPoint, fValue))
            return true;
    }
    return false;
}

u32 SKL_fn_ulConstraintCallbackCount()
{
    return g_ulCount;
}
