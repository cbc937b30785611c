#pragma once
// The world's second half (visibility, activation of the object tables,
// quad-tree links, the model updates of instances, view render targets and
// the sequence manager's registration) as the world's life cycle meets it.
//
// The after-load quad-tree step sets the tree's extent (wor_quad_tree.h);
// the model and game-group updates bring instances and their groups up to
// date from their templates (gao_instance_update.h, gao_group_update.h). The activity tables
// are rebuilt by GAO_fn_vActivateTables (wor_activation.cpp).
#include "trov/core/trov_types.h"
#include "engine/world/wor_activation.h"

struct WOR_st_World;
struct PRF_st_Profiler;
struct GAO_st_GameObject;
struct WOR_st_MatchInstance;
struct WOR_st_MatchShare;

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

void WOR_fn_vInitVisibility(WOR_st_World* pWorld);
void WOR_fn_vResizeQuadTreeLinks(WOR_st_World* pWorld);

// The model and game-group updates of the automatic after-load update (the
// world may be null); each leaves the object's update bit to its caller.
void WOR_fn_vUpdateModel(GAO_st_GameObject* pObject, WOR_st_World* pWorld);
void WOR_fn_vUpdateGameGroup(GAO_st_GameObject* pObject, WOR_st_World* pWorld);
void WOR_fn_vCopyInstanceUpdate(GAO_st_GameObject* pInstance, WOR_st_MatchInstance* pRecord,
                                WOR_st_MatchShare* pShare);
void WOR_fn_vCopyGameGroupUpdate(WOR_st_World* pWorld, WOR_st_MatchInstance* pRecord, GAO_st_GameObject* pInstance);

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
