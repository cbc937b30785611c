#pragma once
// What follows an object from outside it, and the one place each is told
// when the object's memory moves or goes. An object's placement block is
// re-made whenever its form changes (identity flags 0x1, 0x2, 0x4) and goes
// with the object; the object itself leaves the world at its removal. Those
// two moments call the functions below; every holder of a pointer into a
// placement or a game object kept across a frame without a reference is
// listed here and told through them:
//
// - the views' cameras (and the view-transform stacks based on them), in
//   every world's viewports (the object's own world, the current one and the
//   engine state's list, its live parts only), since a viewport may follow an object of another
//   world: a camera that followed the old matrix follows the new one, or
//   keeps its last value on its own transform when the new form has no
//   matrix or the placement goes; a viewport whose entry names the object
//   follows the object's matrix again when the object gets one back;
// - the renderer's queued effect requests and its effect light source: they
//   name the new block, or nothing;
// - the effects' deflector table, read by the next frame's particles: a
//   leaving object's deflector is dropped from it (a freed deflector is
//   dropped by its free, GAO_fn_vFreeDeflector, and the deflector's own
//   placement pointer is re-pointed by the identity change);
// - the viewport entries (the object a viewport follows), the eight camera
//   slots, the listed special and designated objects, the listed objects and
//   the posted object requests of every loaded world (a script may name an
//   object of any loaded world in them): they forget an object that leaves
//   its world and an object the store releases, whatever released it (a
//   removal, a world's free, current or not, finished or given up, or any
//   other last holder).
//
// - the object's own camera (identity 0x4000000), when it follows the
//   object's matrix: as the views' cameras.
//
// The object's other blocks (visual, light, effect list, deflector,
// dynamics) are re-pointed by the identity change itself (gao_identity.cpp).
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct REN_st_Camera;
struct WOR_st_World;

// The object's placement block pOld (of identity flags ulOldFlags, null when
// it had none) is being replaced by pNew (of ulNewFlags, null when the
// placement goes). pWorld is walked besides the current world and the listed
// ones, and may be null. Called while pOld is still readable.
void WOR_fn_vPlacementMoves(WOR_st_World* pWorld, const GAO_st_GameObject* pObject, const void* pOld, u32 ulOldFlags,
                            const void* pNew, u32 ulNewFlags);

// The object leaves pWorld: every world's views let go of its placement where
// it stood, every world's entries, slots and lists that name it forget it,
// and the deflector table drops its deflector.
void WOR_fn_vObjectLeaves(WOR_st_World* pWorld, const GAO_st_GameObject* pObject);

// The store releases the object (its last holder let go): every loaded
// world's entries, slots and lists that name it forget it, before the slot
// can be handed to a new object. The views are told of its placement going
// by the placement door, as the store takes its blocks back.
void WOR_fn_vObjectEnds(const GAO_st_GameObject* pObject);

// A camera's rule for a transform that moves: one that followed pOld follows
// pNew, or, without pNew, takes pOld's last value into its own transform.
void WOR_fn_vMoveCameraTransform(REN_st_Camera* pCamera, const MTH_st_Matrix* pOld, const MTH_st_Matrix* pNew);
