#pragma once
// The world engine functions of the AI engine-function library: what scripts
// call to load, switch, free, include and remove worlds, to ask for a world
// reinitialisation, to name the sub-worlds of the next main-world load and to
// set the time scale. Each takes its arguments as scripts give them and
// answers the script's result.
#include "trov/core/trov_types.h"

// 1 when the load request answers 0, 2 or 3 (asked for, loading or loaded),
// 0 for every refusal.
s32 AI_fn_lWorldRequestLoad(u32 ulKey, u8 ucAsMainWorld);
// 1 when the world is loaded (load state 3), else 0.
s32 AI_fn_lWorldRequestLoadState(u32 ulKey);
// 1 when the world is included (include state 17), else 0.
s32 AI_fn_lWorldRequestIncludeState(u32 ulKey);
// The request's result code, unchanged.
s32 AI_fn_lWorldRequestSwitch(u32 ulKey, u8 ucFreeCurrent, u8 ucOption);
s32 AI_fn_lWorldRequestFree(u32 ulKey);
s32 AI_fn_lWorldRequestInclude(u32 ulKey);
s32 AI_fn_lWorldRequestRemove(u32 ulKey);

// Asks for a reinitialisation of the current world, recorded only while no
// other request is (request kind 0) and a current world exists; the AI then
// gets every object of the current world in its object list.
void AI_fn_vWorldRequestChange(u32 ulArgument, u8 ucFlag);
// The argument recorded by the last reinitialisation asked for (0 without an
// engine state).
u32 AI_fn_ulWorldRequestChangeArgument();

// Adds a world key to the pending sub-world keys of the next main-world load:
// the sub-world key list, or with ucSecondList the second list. Key -1 names
// no world and is not listed.
void AI_fn_vAddPendingSubWorld(u32 ulKey, u8 ucSecondList);

// A value above 0 becomes the frame clock's time scale (at most 2.0); 0 or
// below sets 1.0.
void AI_fn_vSetTimeScale(f32 fScale);
