#pragma once
// The world's viewport table: at most 15 entries, a stack of freed indices
// that are reused first, and the viewports-changed flag; the viewports the
// world makes itself, their cameras and their views.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct WOR_st_World;
struct REN_st_Viewport;

// While set, deleting a viewport leaves the viewports-changed flag alone.
extern u8 WOR_g_ucSuppressViewportChange;

// A viewport's place relative to the first in-use viewport's screen
// rectangle (0 to 1 on each axis).
struct WOR_st_ViewportRect {
    f32 m_fX, m_fY, m_fWidth, m_fHeight;
};

// What the world asks of the renderer for its viewports: the renderer's
// functions unless replaced (tests replace them to see what is asked).
struct WOR_st_ViewportSeam {
    REN_st_Viewport* (*m_pfnCreate)(const REN_st_Viewport* pParent, f32 fX, f32 fY, f32 fWidth, f32 fHeight,
                                    u32 ulFlags, u8 ucByte);
    void (*m_pfnFree)(REN_st_Viewport* pViewport);
    u32 (*m_pfnGetFlags)(const REN_st_Viewport* pViewport);
    void (*m_pfnSetCamera)(REN_st_Viewport* pViewport, const MTH_st_Matrix* pCamera);
    const MTH_st_Matrix* (*m_pfnGetCamera)(const REN_st_Viewport* pViewport);
    // A camera that followed pOld follows pNew, or keeps pOld's last value
    // on its own transform when pNew is null.
    void (*m_pfnMoveViewTransform)(REN_st_Viewport* pViewport, const MTH_st_Matrix* pOld, const MTH_st_Matrix* pNew);
    void (*m_pfnUpdateView)(REN_st_Viewport* pViewport, f32 fTime);
};
// Null restores the renderer's functions.
void WOR_fn_vSetViewportSeam(const WOR_st_ViewportSeam* pServices);

// WOR_fn_ucAddViewport (registering an existing viewport) is declared in
// wor_world.h.

// Makes a viewport of the current world within the first in-use viewport's
// screen rectangle; a width or height that would reach past 1.0 ends at 1.0.
// The viewport's byte holds its index in the high nibble. 255 when 15
// viewports exist or none can be made.
u8 WOR_fn_ucCreateViewport(const WOR_st_ViewportRect* pRect, u32 ulFlags);
// Frees the viewport at an index and pushes the index on the free stack;
// false for an empty or out-of-range index.
bool WOR_fn_bDeleteViewport(u8 ucIndex, WOR_st_World* pWorld);
// Deletes every viewport that is not in use (flag bit 0 clear).
void WOR_fn_vDeleteAllViewports(WOR_st_World* pWorld);
// The index at which the world lists the viewport, -1 when it does not.
s32 WOR_fn_lFindViewport(const WOR_st_World* pWorld, const REN_st_Viewport* pViewport);
// Every loaded world (the current one, the world list's finished and pending
// ones) lets go of the viewport, whose maker is about to free it: its
// entries empty, their indices free for reuse.
void WOR_fn_vForgetViewport(const REN_st_Viewport* pViewport);
// The first viewport in use (flag bit 0), null when none.
REN_st_Viewport* WOR_fn_pFirstActiveViewport(const WOR_st_World* pWorld);
// The viewport registered at an index, null when none.
REN_st_Viewport* WOR_fn_pstGetViewport(const WOR_st_World* pWorld, u8 ucIndex);
// The camera transform of the current world's viewport at an index.
void WOR_fn_vSetViewportCamera(u8 ucIndex, const MTH_st_Matrix* pCamera);
// Records the object a viewport of the current world follows (null: none);
// nothing for an index that names no viewport.
void WOR_fn_vSetViewportObject(u8 ucIndex, const GAO_st_GameObject* pObject);
// The index of the current world's first viewport whose camera is the
// given transform, -1 when none.
s32 WOR_fn_lFindViewportOfCamera(const MTH_st_Matrix* pCamera);
// The views' part of the placement door (wor_holders.h): every view of the
// world that followed pOld follows pNew (or lets go where it stood without
// pNew), and a viewport whose entry names the object follows pNew.
void WOR_fn_vMoveViewsOfPlacement(WOR_st_World* pWorld, const GAO_st_GameObject* pObject, const MTH_st_Matrix* pOld,
                                  const MTH_st_Matrix* pNew);
// Every entry that records the object as the one its viewport follows
// forgets it (the object leaves the world).
void WOR_fn_vForgetViewportObject(WOR_st_World* pWorld, const GAO_st_GameObject* pObject);
// Per viewport: the super-texture follows the camera of a viewport flagged
// 0x100, and the view is updated with the time.
void WOR_fn_vUpdateViewports(WOR_st_World* pWorld, f32 fTime);
