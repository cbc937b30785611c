#pragma once
// Navigation records as the game-object code meets them: the 232-byte
// navigation block of a navigating object (identity 0x40000) with the global
// navigation-block list that the navigation task walks, and navigation shapes
// with their graphs. The physics and navigation subsystem owns them.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
class LOA_st_LoadBuffer;

// The global navigation-block list (NAV_st_NavBlock*).
ENG_st_Array* NAV_fn_pstGetNavBlockList();

void NAV_fn_vInitNavBlock(NAV_st_NavBlock* pBlock);

// The stored block inside a game object's entry, at the buffer's cursors:
// word A (bits 0..29 the tag, bit 30 track mask present, bit 31 a reference
// entry when bit 30 is clear), word B (bits 0..30 the size, bit 31 masks
// present), then the masks the two words announce.
// A new initialised block holding the stored one; null when the form is
// short or names a reference beyond the table (the buffer is then overrun)
// or when no memory is left. Free it with ENG_fn_vAlignedFree16.
NAV_st_NavBlock* NAV_fn_pstLoadNavBlock(LOA_st_LoadBuffer* pBuffer);
// Reads the stored block into the block; a short form leaves it unchanged.
void NAV_fn_vReadNavBlock(LOA_st_LoadBuffer* pBuffer, NAV_st_NavBlock* pBlock);
// Moves past a stored block as the read does, for an object left without one.
void NAV_fn_vSkipNavBlock(LOA_st_LoadBuffer* pBuffer);
// Appends a block to the global list, and removes it (pContext is unused).
void NAV_fn_vRegisterNavBlock(NAV_st_NavBlock* pBlock);
void NAV_fn_vUnregisterNavBlock(void* pContext, NAV_st_NavBlock* pBlock);
// Whether the block is in the global list (under the request lock).
bool NAV_fn_bIsNavBlockListed(const NAV_st_NavBlock* pBlock);
// Detaches a navigation object from its shapes (block null when it has none).
void NAV_fn_vDetachNavObject(GAO_st_GameObject* pObject, NAV_st_NavBlock* pBlock, u32 ulFlag);
void NAV_fn_vCopyNavBlock(NAV_st_NavBlock* pDest, const NAV_st_NavBlock* pSource);
// Restarts a block's state when its object is reset: its next update
// resolves its shapes again.
void NAV_fn_vRestartNavBlock(NAV_st_NavBlock* pBlock);

// The shape's graph: its own one, or the one of the graph-owning shape it
// shares; null when none.
NAV_st_NavGraph* NAV_fn_pGetShapeGraph(NAV_st_NavShape* pShape);
// The word the graph lookup follows when the shape uses another shape's
// graph (flag 0x4): the cell of that shape; 0 otherwise.
u32 NAV_fn_lGetFlaggedValue(const NAV_st_NavShape* pShape);
// The navigation block of an object with both navigation (0x40000) and the
// extended block (0x100), which may itself be null; null otherwise.
NAV_st_NavBlock* NAV_fn_pGetNavBlock(const GAO_st_GameObject* pObject);
// The game object that owns the shape's first sub-shape, null when none.
GAO_st_GameObject* NAV_fn_poGetShapeObject(NAV_st_NavShape* pShape);
// Dropping a reference of a shape: engine/physics/nav_shape.h.
