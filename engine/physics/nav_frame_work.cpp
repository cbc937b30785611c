/*
 * Walks the world's navigation category once and updates each object that has a navigation block,
 * giving all of them the same game frame time.
 */
#include "engine/physics/nav_frame_work.h"

#include "engine/foundation/eng_clock.h"
#include "engine/physics/nav_object.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"

void NAV_fn_vTaskNavobject(WOR_st_World* pWorld)
{
    if (!pWorld || !pWorld->m_stCategoryArray.m_ppObjects)
        return;
    const WOR_st_ObjectArray& a = pWorld->m_stCategoryArray;
    const f32 dt = ENG_fn_pdGetClock()->m_fGameFrameTime;
    // The categories share one pointer array; each occupies a run given by its offset and count.
    void** pp = a.m_ppObjects + a.m_aulOffsets[GAO_C_eCategoryNavi];
    for (u32 i = 0; i < a.m_aulCounts[GAO_C_eCategoryNavi]; ++i) {
        // An entry tagged in bit 0 was freed this frame.
        if (reinterpret_cast<uintptr_t>(pp[i]) & 1)
            continue;
        auto* o = static_cast<GAO_st_GameObject*>(pp[i]);
        constexpr u32 kNav = GAO_C_ulNavigation | GAO_C_ulExtended;
        // Both identity flags can be set while the extended block or its navigation block is still
        // null, so the pointers are tested as well.
        if (!o || (o->m_ulIdentityFlags & kNav) != kNav || !o->m_pstExtended || !o->m_pstExtended->m_pstNavBlock)
            continue;
        NAV_fn_vUpdateNavObject(o->m_pstExtended->m_pstNavBlock, o, dt);
    }
}
