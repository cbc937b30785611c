#pragma once
// Engine functions on the navigation block of the AI context's current
// object: its layer and mask word (mask A in bits 0-23, layer A in bits
// 24-29 of the block's tag), the shape flags it may walk, its shapes, its
// search budget and its item list; and the agents standing on a shape.
// Without a block they change nothing and answer 0 or null.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct NAV_st_NavBlock;
struct NAV_st_NavShape;
struct NAV_st_Waypoint;

// Id 2400: the objects on the shape's graph whose layer A is the layer (255:
// any) and whose mask A shares a bit with the mask, as an array of objects.
AI_st_ArrayHandle AI_fn_hNavGetAgents(NAV_st_NavShape* pShape, u32 ulLayer, s32 lMask);
void AI_fn_vNavSetLayerA(u32 ulLayer);           // id 2420
s32 AI_fn_lNavGetLayerA();                       // id 2421
void AI_fn_vNavSetMaskA(s32 lMask);              // id 2422
void AI_fn_vNavChangeMaskA(u32 ulBits, s32 lMask);  // id 2423: bits or (mask A without mask)
s32 AI_fn_lNavGetMaskA();                        // id 2424
bool AI_fn_bNavTestMaskA(s32 lBits);             // id 2425
// Id 2752: appends {value, point} to the item list, emptied first when its
// reset flag is set; the new item (null when no memory is left).
NAV_st_Waypoint* AI_fn_pNavAddItem(s32 lValue, const MTH_st_Vector3* pPoint);
void AI_fn_vNavSetShapeMask(s32 lMask);          // id 2753
NAV_st_NavShape* AI_fn_pNavGetShapeOrPrevious();  // id 2754
// Id 2756: budget (low 8 bits, below 2 becomes 1) and its second byte; the
// block.
NAV_st_NavBlock* AI_fn_pNavSetBudget(u32 ulBudget, s32 lValue);
void AI_fn_vNavSetFirstByte(s32 lValue);         // id 2759
