#pragma once
// Engine functions on the navigation block of the AI context's current
// object: its layer and mask word (mask A in bits 0-23, layer A in bits
// 24-29 of the block's tag), the shape flags it may walk, its shapes, its
// search budget and its item list; and the agents standing on a shape.
// Without a block they change nothing and answer 0 or null.
// The block's words as AI code names them: mask word B is the initial tag
// word, value E the track mask, the target point the last position, the
// position on the path the previous position, value F the time off shape,
// point G the exit point, values H and I the two AI values and value J the
// radius (its bits as AI code gives them); the obstacle mask is the first
// class byte.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct NAV_st_NavBlock;
struct NAV_st_NavShape;
struct NAV_st_Waypoint;
struct GAO_st_GameObject;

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
s32 AI_fn_lNavGetLayerB();                       // id 2426
s32 AI_fn_lNavGetMaskB();                        // id 2427
bool AI_fn_bNavTestMaskB(s32 lBits);             // id 2428
u16 AI_fn_uwNavGetValueE();                      // id 2774
void AI_fn_vNavSetValueE(s32 lValue);            // id 2775
void AI_fn_vNavSetValueH(s32 lValue);            // id 2433
s32 AI_fn_lNavGetValueH();                       // id 2434
void AI_fn_vNavSetValueI(s32 lValue);            // id 2435
s32 AI_fn_lNavGetValueI();                       // id 2436
void AI_fn_vNavSetValueJ(s32 lValue);            // id 2414
f32 AI_fn_fNavGetValueF();                       // id 2431
// Id 2429: with bCurrent the current shape, or when none the shape at the
// object's position for the block's shape mask; else the previous shape.
NAV_st_NavShape* AI_fn_pNavGetShape(bool bCurrent);
// Id 2430: the target point; without bTarget the object is updated first
// and the position on the path is answered.
void AI_fn_vNavGetPoint(MTH_st_Vector3* pOut, bool bTarget);
// Id 2432: point G; the direction of the exit edge into pDirection.
void AI_fn_vNavGetPointG(MTH_st_Vector3* pOut, MTH_st_Vector3* pDirection);
// Id 2413: switches the current object's obstacle state (a on or off, zone
// b, shape kinds c); the object when switched on, else null.
GAO_st_GameObject* AI_fn_poNavSetObstacle(s32 lOn, s32 lZone, s32 lKinds);
// Id 2443: describes point n of the block's path (13 words, word 0 = 0 past
// the end), pushes the record and answers 52.
s32 AI_fn_lNavGetPathStep(s32 lIndex);
