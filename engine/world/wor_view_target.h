#pragma once
// The render target a view draws into, shared by its holders: counted, it
// keeps a slot of the device layer's pool for as long as it is held, and
// gives the slot back when the device is lost.
#include "trov/core/trov_types.h"

// A view's render target as its holders share it: counted, and the pool
// slot it draws into (254 none).
struct WOR_st_ViewTarget {
    u16 m_uwRefCount;
    u8 m_ucTarget;
};
constexpr u8 WOR_C_ucNoViewTarget = 254;

// An entry of a world's view render-target list: the target, the viewport
// it renders (an index in the current world's table, 255 none) and the
// context of its device listener (the target record).
struct WOR_st_ViewRenderTarget {
    WOR_st_ViewTarget* m_pRenderTarget;
    u32 m_ulViewport;
    void* m_pListener;
};

// A view target record with one reference and no slot yet (null when no
// memory).
WOR_st_ViewTarget* WOR_fn_pstNewViewTarget();
// Gives the record a pool slot of half the screen in each direction (the
// screen's size plus one, halved), colour format 5; a slot it held before
// goes back to the pool first. Without a device or a free slot the record
// keeps none.
void WOR_fn_vCreateViewRenderTarget(WOR_st_ViewTarget* pstTarget);
// One reference fewer; the last gives the slot back to the pool (its target
// stays there for reuse) and frees the record.
void WOR_fn_vReleaseViewRenderTarget(WOR_st_ViewTarget* pstTarget);
// The device-listener callbacks of a view target (the context is the
// record): a lost device takes the slot back; a restored one hands a new
// slot sized for the screen as it is after the reset.
void WOR_fn_vViewTargetDeviceRelease(void* pListener);
void WOR_fn_vViewTargetDeviceRestore(void* pListener);
