#include "engine/ai/ai_conditions.h"

// Least bodies until the AI system conditions are built: never holds.

bool AI_fn_bCondWaitTime(u8, u32*)
{
    return false;
}

bool AI_fn_bCondMessageWaiting(u8, u32*)
{
    return false;
}

bool AI_fn_bCondRequestGone(u8, u32*)
{
    return false;
}

bool AI_fn_bCondRequestGoneAlt(u8, u32*)
{
    return false;
}

bool AI_fn_bCondFrameCount(u8, u32*)
{
    return false;
}
