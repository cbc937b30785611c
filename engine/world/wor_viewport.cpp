#include "engine/world/wor_viewport.h"

#include "engine/graphicdxkit/render/ren_viewport.h"
#include "engine/world/wor_world.h"

u8 WOR_g_ucSuppressViewportChange = 0;

namespace {

WOR_st_ViewportEntry* Entries(const WOR_st_World* pWorld)
{
    return static_cast<WOR_st_ViewportEntry*>(pWorld->m_stViewports.m_pData);
}

} // namespace

u8 WOR_fn_ucAddViewport(WOR_st_World* pWorld, REN_st_Viewport* pViewport)
{
    if (!pWorld || !pViewport)
        return 255;
    u32 ulIndex;
    ENG_st_Array& stFree = pWorld->m_stFreeViewports;
    if (stFree.m_ulCount != 0) {
        ulIndex = static_cast<u8*>(stFree.m_pData)[--stFree.m_ulCount];
    } else {
        if (pWorld->m_stViewports.m_ulCount >= WOR_C_ulMaxViewports)
            return 255;
        if (!ENG_fn_pArrayPushRaw(&pWorld->m_stViewports, sizeof(WOR_st_ViewportEntry)))
            return 255;
        ulIndex = pWorld->m_stViewports.m_ulCount - 1;
    }
    Entries(pWorld)[ulIndex] = {pViewport, 0};
    pWorld->m_ucViewportsChanged = 1;
    return static_cast<u8>(ulIndex);
}

bool WOR_fn_bDeleteViewport(u8 ucIndex, WOR_st_World* pWorld)
{
    if (!pWorld || ucIndex >= pWorld->m_stViewports.m_ulCount)
        return false;
    WOR_st_ViewportEntry& stEntry = Entries(pWorld)[ucIndex];
    if (!stEntry.m_pstViewport)
        return false;
    REN_fn_vFreeViewport(stEntry.m_pstViewport);
    stEntry = {nullptr, 0};
    // A full stack cannot happen (every index is pushed once), but a failed
    // push only loses the reuse of this index, never the table.
    ENG_fn_pArrayPush(&pWorld->m_stFreeViewports, 1, &ucIndex);
    if (!WOR_g_ucSuppressViewportChange)
        pWorld->m_ucViewportsChanged = 1;
    return true;
}

void WOR_fn_vDeleteAllViewports(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i) {
        REN_st_Viewport* pViewport = Entries(pWorld)[i].m_pstViewport;
        if (pViewport && !(REN_fn_ulGetViewportFlags(pViewport) & REN_C_ulViewportInUse))
            WOR_fn_bDeleteViewport(static_cast<u8>(i), pWorld);
    }
}

REN_st_Viewport* WOR_fn_pFirstActiveViewport(const WOR_st_World* pWorld)
{
    if (!pWorld)
        return nullptr;
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i) {
        REN_st_Viewport* pViewport = Entries(pWorld)[i].m_pstViewport;
        if (pViewport && (REN_fn_ulGetViewportFlags(pViewport) & REN_C_ulViewportInUse))
            return pViewport;
    }
    return nullptr;
}

REN_st_Viewport* WOR_fn_pstGetViewport(const WOR_st_World* pWorld, u8 ucIndex)
{
    if (!pWorld || ucIndex >= pWorld->m_stViewports.m_ulCount)
        return nullptr;
    return Entries(pWorld)[ucIndex].m_pstViewport;
}
