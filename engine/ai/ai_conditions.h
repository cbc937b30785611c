#pragma once
// The five context conditions of the AI context's condition table (slots 1
// to 5), evaluated by wait nodes on the cells of the block's condition slot.
// ucFirst is 1 when the node evaluates the condition for the first time; a
// condition may keep its state in the cells.
#include "trov/core/trov_types.h"

// Cell 0: milliseconds at first, then the seconds left; holds at 0 or less.
bool AI_fn_bCondWaitTime(u8 ucFirst, u32* pulCells);
// A message for the current block with an id in cell 0 .. cell 1 is queued.
bool AI_fn_bCondMessageWaiting(u8 ucFirst, u32* pulCells);
// The request of object cell 0 with id cell 1 (cell 2) is no longer queued.
bool AI_fn_bCondRequestGone(u8 ucFirst, u32* pulCells);
bool AI_fn_bCondRequestGoneAlt(u8 ucFirst, u32* pulCells);
// Cell 0 counts down at every evaluation; holds when it was 0.
bool AI_fn_bCondFrameCount(u8 ucFirst, u32* pulCells);
