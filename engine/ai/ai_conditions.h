#pragma once
// The five context conditions of the AI context's condition table (slots 1
// to 5), evaluated by wait nodes on the cells of the block's condition slot.
//
// Not built yet: the message queue, the request pool and the frame-time
// reading they test are not made, so none of them holds.
#include "trov/core/trov_types.h"

bool AI_fn_bCondWaitTime(u8 ucFirst, u32* pulCells);
bool AI_fn_bCondMessageWaiting(u8 ucFirst, u32* pulCells);
bool AI_fn_bCondRequestGone(u8 ucFirst, u32* pulCells);
bool AI_fn_bCondRequestGoneAlt(u8 ucFirst, u32* pulCells);
bool AI_fn_bCondFrameCount(u8 ucFirst, u32* pulCells);
