/*
 * Keeps each world's table of viewports, in which an index stays the same for as long as its entry
 * is filled. TakeIndex pops a freed index before it lets the table grow; deleting or forgetting a
 * viewport empties the entry and pushes its index back, so the other entries do not shift. The
 * renderer is reached through s_stServices, which can be swapped as a whole. Adding or removing
 * viewports raises the world's m_ucViewportsChanged, while changes of camera or followed object do
 * not.
 */
#include "engine/world/wor_viewport.h"

#include <algorithm>

#include "engine/world/eng_state.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"

u8 WOR_g_ucSuppressViewportChange = 0;

namespace {

// The renderer's functions, as the engine put them in when the call is made.
const WOR_st_ViewportSeam kRenderer{
    [](const REN_st_Viewport* pParent, f32 fX, f32 fY, f32 fWidth, f32 fHeight, u32 ulFlags, u8 ucByte) {
        // The pointer is looked up in WOR_g_stRenderCalls at the moment of the call, so this table
        // can be built before the engine fills that one in.
        return WOR_g_stRenderCalls.m_pfnCreateViewportInRect(pParent, fX, fY, fWidth, fHeight, ulFlags, ucByte);
    },
    [](REN_st_Viewport* pViewport) { WOR_g_stRenderCalls.m_pfnFreeViewport(pViewport); },
    [](const REN_st_Viewport* pViewport) { return WOR_g_stRenderCalls.m_pfnGetViewportFlags(pViewport); },
    [](REN_st_Viewport* pViewport, const MTH_st_Matrix* pCamera) {
        WOR_g_stRenderCalls.m_pfnSetViewCamera(pViewport, pCamera);
    },
    [](const REN_st_Viewport* pViewport) { return WOR_g_stRenderCalls.m_pfnGetViewCamera(pViewport); },
    [](REN_st_Viewport* pViewport, const MTH_st_Matrix* pOld, const MTH_st_Matrix* pNew) {
        WOR_g_stRenderCalls.m_pfnMoveViewTransform(pViewport, pOld, pNew);
    },
    [](REN_st_Viewport* pViewport, f32 fTime) { WOR_g_stRenderCalls.m_pfnUpdateView(pViewport, fTime); },
};
WOR_st_ViewportSeam s_stServices = kRenderer;

WOR_st_ViewportEntry* Entries(const WOR_st_World* pWorld)
{
    return static_cast<WOR_st_ViewportEntry*>(pWorld->m_stViewports.m_pData);
}

// Every registered viewport with its index.
template <class F>
void ForEachViewport(const WOR_st_World* pWorld, F f)
{
    // The count and the entry are read again at each turn, so f may empty the entry it is called
    // for, as WOR_fn_vDeleteAllViewports does.
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i)
        if (REN_st_Viewport* pViewport = Entries(pWorld)[i].m_pstViewport)
            f(i, pViewport);
}

// An index for a new entry: a freed one first, else a new one at the end
// (255 when the table is full).
u8 TakeIndex(WOR_st_World* pWorld)
{
    ENG_st_Array& stFree = pWorld->m_stFreeViewports;
    // The last index freed is the first reused: a stack of 2, 5 gives 5 and keeps 2. The caller
    // must fill the entry or hand the index to ReturnIndex, or it is lost for reuse.
    if (stFree.m_ulCount != 0)
        return static_cast<u8*>(stFree.m_pData)[--stFree.m_ulCount];
    if (pWorld->m_stViewports.m_ulCount >= WOR_C_ulMaxViewports ||
        !ENG_fn_pArrayPushRaw(&pWorld->m_stViewports, sizeof(WOR_st_ViewportEntry)))
        return 255;
    const u8 ucIndex = static_cast<u8>(pWorld->m_stViewports.m_ulCount - 1);
    // The raw push is followed by clearing the entry, so the index reads as empty until a viewport
    // is stored, also when making the viewport fails.
    Entries(pWorld)[ucIndex] = {nullptr, 0};
    return ucIndex;
}

// Gives an index whose viewport could not be made back to the free stack;
// its entry stays empty.
void ReturnIndex(WOR_st_World* pWorld, u8 ucIndex)
{
    ENG_fn_pArrayPush(&pWorld->m_stFreeViewports, 1, &ucIndex);
}

// A relative extent that reaches past the far edge ends at the edge.
f32 ClampExtent(f32 fPosition, f32 fSize)
{
    // A position of 0.75 with a size of 0.5 gives 0.25. A position past 1, such as 1.2, gives 0
    // instead of a negative size.
    return fPosition + fSize > 1.0f ? std::max(0.0f, 1.0f - fPosition) : fSize;
}

}  // namespace

void WOR_fn_vSetViewportSeam(const WOR_st_ViewportSeam* pServices)
{
    // The table is copied, so the caller's structure need not outlive the call; the function
    // pointers in it must stay valid.
    s_stServices = pServices ? *pServices : kRenderer;
}

u8 WOR_fn_ucAddViewport(WOR_st_World* pWorld, REN_st_Viewport* pViewport)
{
    if (!pWorld || !pViewport)
        return 255;
    // Once per world: a switch back to a kept world hands it the viewport it
    // holds already, and a second entry would update its view twice a frame.
    if (const s32 lHeld = WOR_fn_lFindViewport(pWorld, pViewport); lHeld >= 0)
        return static_cast<u8>(lHeld);
    const u8 ucIndex = TakeIndex(pWorld);
    if (ucIndex == 255)
        return 255;
    Entries(pWorld)[ucIndex] = {pViewport, 0};
    pWorld->m_ucViewportsChanged = 1;
    return ucIndex;
}

u8 WOR_fn_ucCreateViewport(const WOR_st_ViewportRect* pRect, u32 ulFlags)
{
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld || !pRect)
        return 255;
    // Null when no viewport is in use; the renderer's create function then gets a null parent.
    const REN_st_Viewport* pParent = WOR_fn_pFirstActiveViewport(pWorld);
    // The index is taken before the viewport is made because the viewport's byte carries it: index
    // 3 becomes 0x30. Each failure after this point has to give the index back.
    const u8 ucIndex = TakeIndex(pWorld);
    if (ucIndex == 255)
        return 255;
    REN_st_Viewport* pViewport =
        s_stServices.m_pfnCreate(pParent, pRect->m_fX, pRect->m_fY, ClampExtent(pRect->m_fX, pRect->m_fWidth),
                                 ClampExtent(pRect->m_fY, pRect->m_fHeight), ulFlags, static_cast<u8>(ucIndex << 4));
    if (!pViewport) {
        ReturnIndex(pWorld, ucIndex);
        return 255;
    }
    Entries(pWorld)[ucIndex] = {pViewport, 0};
    pWorld->m_ucViewportsChanged = 1;
    return ucIndex;
}

bool WOR_fn_bDeleteViewport(u8 ucIndex, WOR_st_World* pWorld)
{
    if (!pWorld || ucIndex >= pWorld->m_stViewports.m_ulCount)
        return false;
    WOR_st_ViewportEntry& stEntry = Entries(pWorld)[ucIndex];
    if (!stEntry.m_pstViewport)
        return false;
    // Freed through the entry's pointer before the entry is cleared. Copies of the pointer held
    // elsewhere are not told.
    s_stServices.m_pfnFree(stEntry.m_pstViewport);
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
    // Deleting during the walk is allowed because WOR_fn_bDeleteViewport empties an entry without
    // shortening the table.
    ForEachViewport(pWorld, [&](u32 i, REN_st_Viewport* pViewport) {
        if (!(s_stServices.m_pfnGetFlags(pViewport) & REN_C_ulViewportInUse))
            WOR_fn_bDeleteViewport(static_cast<u8>(i), pWorld);
    });
}

s32 WOR_fn_lFindViewport(const WOR_st_World* pWorld, const REN_st_Viewport* pViewport)
{
    // The null test on the viewport matters: emptied entries hold null, and a search for null
    // would otherwise find one of them.
    for (u32 i = 0; pWorld && pViewport && i < pWorld->m_stViewports.m_ulCount; ++i)
        if (Entries(pWorld)[i].m_pstViewport == pViewport)
            return static_cast<s32>(i);
    return -1;
}

void WOR_fn_vForgetViewport(const REN_st_Viewport* pViewport)
{
    if (!pViewport)
        return;
    // Repeats until the world no longer lists the viewport; each turn empties one entry, so the
    // loop ends. The viewport itself is not freed here, and WOR_g_ucSuppressViewportChange has no
    // say.
    auto Forget = [pViewport](WOR_st_World* pWorld) {
        for (s32 l; (l = WOR_fn_lFindViewport(pWorld, pViewport)) >= 0;) {
            const u8 ucIndex = static_cast<u8>(l);
            Entries(pWorld)[ucIndex] = {nullptr, 0};
            ReturnIndex(pWorld, ucIndex);
            pWorld->m_ucViewportsChanged = 1;
        }
    };
    // The current world may be in the world list as well. A second visit then finds nothing and
    // pushes no index twice.
    if (WOR_g_CurrentWorld)
        Forget(WOR_g_CurrentWorld);
    ENG_fn_vForEachListedWorld(ENG_fn_pstGetEngineState(), Forget);
}

REN_st_Viewport* WOR_fn_pFirstActiveViewport(const WOR_st_World* pWorld)
{
    if (!pWorld)
        return nullptr;
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i) {
        REN_st_Viewport* pViewport = Entries(pWorld)[i].m_pstViewport;
        if (pViewport && (s_stServices.m_pfnGetFlags(pViewport) & REN_C_ulViewportInUse))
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

void WOR_fn_vSetViewportCamera(u8 ucIndex, const MTH_st_Matrix* pCamera)
{
    if (REN_st_Viewport* pViewport = WOR_fn_pstGetViewport(WOR_g_CurrentWorld, ucIndex))
        s_stServices.m_pfnSetCamera(pViewport, pCamera);
}

void WOR_fn_vSetViewportObject(u8 ucIndex, const GAO_st_GameObject* pObject)
{
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    // The object is stored as a cell word and no reference is taken, so
    // WOR_fn_vForgetViewportObject has to clear it when the object leaves the world.
    if (WOR_fn_pstGetViewport(pWorld, ucIndex))
        Entries(pWorld)[ucIndex].m_ulWord = Trov::PointerToCell(pObject);
}

s32 WOR_fn_lFindViewportOfCamera(const MTH_st_Matrix* pCamera)
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld || !pCamera)
        return -1;
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i) {
        const REN_st_Viewport* pViewport = Entries(pWorld)[i].m_pstViewport;
        // Compares the addresses of the matrices, not their values: an equal copy of the camera's
        // matrix is not found.
        if (pViewport && s_stServices.m_pfnGetCamera(pViewport) == pCamera)
            return static_cast<s32>(i);
    }
    return -1;
}

void WOR_fn_vMoveViewsOfPlacement(WOR_st_World* pWorld, const GAO_st_GameObject* pObject, const MTH_st_Matrix* pOld,
                                  const MTH_st_Matrix* pNew)
{
    if (!pWorld)
        return;
    // An emptied entry has the word 0, and so does one whose object was forgotten. The later test
    // against 0 keeps a call without an object from matching them.
    const u32 ulCell = pObject ? Trov::PointerToCell(pObject) : 0;
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i) {
        const WOR_st_ViewportEntry& stEntry = Entries(pWorld)[i];
        REN_st_Viewport* pViewport = stEntry.m_pstViewport;
        if (!pViewport)
            continue;
        // Views that followed the old matrix move first. When that already put the viewport on the
        // new one, the test below sees it and does not set the camera again.
        if (pOld)
            s_stServices.m_pfnMoveViewTransform(pViewport, pOld, pNew);
        // The entry is what the viewport follows: the object's matrix, once
        // it has one again after a form without.
        if (pNew && ulCell != 0 && stEntry.m_ulWord == ulCell && s_stServices.m_pfnGetCamera(pViewport) != pNew)
            s_stServices.m_pfnSetCamera(pViewport, pNew);
    }
}

void WOR_fn_vForgetViewportObject(WOR_st_World* pWorld, const GAO_st_GameObject* pObject)
{
    if (!pWorld || !pObject)
        return;
    const u32 ulCell = Trov::PointerToCell(pObject);
    // Only the word is cleared; the viewport's camera stays as it is and is handled by
    // WOR_fn_vMoveViewsOfPlacement.
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i)
        if (Entries(pWorld)[i].m_ulWord == ulCell)
            Entries(pWorld)[i].m_ulWord = 0;
}

void WOR_fn_vUpdateViewports(WOR_st_World* pWorld, f32 fTime)
{
    if (!pWorld)
        return;
    ForEachViewport(pWorld, [&](u32, REN_st_Viewport* pViewport) {
        // The camera is handed to the super-texture before this viewport's view is updated, and
        // only when the world has a super-texture.
        if (pWorld->m_pstSuperTexture && (s_stServices.m_pfnGetFlags(pViewport) & REN_C_ulViewportSuperTexture))
            WOR_g_stEffectsCalls.m_pfnSetSuperTextureCamera(pWorld->m_pstSuperTexture, s_stServices.m_pfnGetCamera(pViewport));
        s_stServices.m_pfnUpdateView(pViewport, fTime);
    });
}
