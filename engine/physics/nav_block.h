#pragma once
// Navigation records as the game-object code meets them: the 232-byte
// navigation block of a navigating object (identity 0x40000) with the global
// navigation-block list that the navigation task walks, and navigation shapes
// with their graphs. The physics and navigation subsystem owns them.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// The global navigation-block list (NAV_st_NavBlock*).
ENG_st_Array* NAV_fn_pstGetNavBlockList();

void NAV_fn_vInitNavBlock(NAV_st_NavBlock* pBlock);
// Appends a block to the global list, and removes it (pContext is unused).
void NAV_fn_vRegisterNavBlock(NAV_st_NavBlock* pBlock);
void NAV_fn_vUnregisterNavBlock(void* pContext, NAV_st_NavBlock* pBlock);
// Detaches a navigation object from its shapes (block null when it has none).
void NAV_fn_vDetachNavObject(GAO_st_GameObject* pObject, NAV_st_NavBlock* pBlock, u32 ulFlag);
void NAV_fn_vCopyNavBlock(NAV_st_NavBlock* pDest, const NAV_st_NavBlock* pSource);
// Restarts a block's state when its object is reset.
void NAV_fn_vRestartNavBlock(NAV_st_NavBlock* pBlock);

// The shape's graph: its own one, or the one of the graph-owning shape it
// shares; null when none.
NAV_st_NavGraph* NAV_fn_pGetShapeGraph(NAV_st_NavShape* pShape);
// The game object that owns the shape's first sub-shape, null when none.
GAO_st_GameObject* NAV_fn_poGetShapeObject(NAV_st_NavShape* pShape);
// Dropping a reference of a shape: engine/physics/nav_shape.h.
