#pragma once
// The world engine functions of the AI engine-function library: what scripts
// call to load, switch, free, include and remove worlds, to ask for a world
// reinitialisation, to name the sub-worlds of the next main-world load, to
// set the time scale, and to read and set the current world's reference
// objects, words, fog targets and object queries. Each takes its arguments as scripts give them and
// answers the script's result.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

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

// ---- the rest of the world ids; each reads or changes the current world
// and does nothing, or answers 0, 0.0, -1 or null, without one ----
// Ids 1070 and 1141: the reinitialisation with mode 1 and 0.
void AI_fn_vWorldRequestChangeMode1(u32 ulArgument);
void AI_fn_vWorldRequestReinit(u32 ulArgument);
// Id 1072: reference object n (below 8) of the world.
void AI_fn_vWorldSetCamera(GAO_st_GameObject* pCamera, s32 lSlot);
// Id 1073: reference object n; null for n outside 0 to 7.
GAO_st_GameObject* AI_fn_poWorldGetCamera(s32 lSlot);
// Id 1075: the world's key.
u32 AI_fn_kWorldGetKey();
// Id 1076: the position of reference object n; the zero vector when the
// slot holds none or the object has no placement.
void AI_fn_stWorldGetCameraPosition(MTH_st_Vector3* pOut, s32 lSlot);
// Id 1083: every visibility list brought up to date, the visible visuals
// fully faded in; 0.
s32 AI_fn_lWorldRefreshVisibility();
// Id 1084: appends every active object that passes the filter of ulSize
// bytes (40: the plain filter; 44: a mode word first) and runs the model
// of the key (0: any) once; answers the array's count. Another size, an
// invalid array or no world: 0, nothing appended.
s32 AI_fn_lWorldQueryObjects(AI_st_ArrayHandle hArray, u32 ulModelKey, const void* pFilter, s32 lSize);
// Id 1127: the same without a model.
s32 AI_fn_lWorldQueryObjectsAny(AI_st_ArrayHandle hArray, const void* pFilter, s32 lSize);
// Ids 1085, 1086: the parameter word (its default word while it is -1).
s32 AI_fn_lWorldGetParameter();
void AI_fn_vWorldSetParameter(s32 lValue);
// Id 1088: objects of the world's table of all objects whose layer byte
// has a level below lLevel (neither state 0x01 nor 0x20, and with state
// 0x4000 when flagged only) lose their actor's binding and the table's hold
// on them; then, when lLevel is above 0, the inactive objects of the same
// rule are marked for deletion and taken out of the world's tables (one
// pass leaves none for a later one). Layer kind 0xE is never dropped. Both
// walks are paid first: a run that cannot pay drops nothing.
void AI_fn_vWorldDropObjects(s32 lLevel, bool bFlaggedOnly);
// Ids 1090, 1143: the array emptied, then the keys of the worlds the world
// includes / whose inclusion was removed, in list order.
void AI_fn_vWorldListIncluded(AI_st_ArrayHandle hArray);
void AI_fn_vWorldListRemoved(AI_st_ArrayHandle hArray);
// Id 1091: the world's sub-world key list and second key list become the
// elements of the two arrays.
void AI_fn_vWorldSetKeyLists(AI_st_ArrayHandle hFirst, AI_st_ArrayHandle hSecond);
// Id 1092: the pending key lists and parameter of the next main world, then
// its load as id 1102 asks it (1 for codes 0, 2 and 3).
s32 AI_fn_lWorldLoadWithLists(u32 ulKey, AI_st_ArrayHandle hFirst, AI_st_ArrayHandle hSecond, s32 lParameter);
// Ids 1093 to 1095 and 1132 to 1138: the environment's fog targets (the
// blends computed once, t clamped to 0..1) and its current values (0.0,
// -1 for the colour, 0 for the mode when there are none).
void AI_fn_vWorldSetFogDensity(f32 fDensity);
f32 AI_fn_fWorldGetFogDensity();
void AI_fn_vWorldBlendFogDensity(f32 fA, f32 fB, f32 fT);
void AI_fn_vWorldSetFogStart(f32 fStart);
f32 AI_fn_fWorldGetFogStart();
void AI_fn_vWorldBlendFogStart(f32 fA, f32 fB, f32 fT);
void AI_fn_vWorldSetFogColour(u32 ulColour);
s32 AI_fn_lWorldGetFogColour();
void AI_fn_vWorldBlendFogColour(u32 ulA, u32 ulB, f32 fT);
s32 AI_fn_lWorldGetFogMode();
// Red, green and blue of a + (b - a) t, each truncated, t clamped to 0..1;
// alpha 255.
u32 AI_fn_ulBlendFogColour(u32 ulA, u32 ulB, f32 fT);
// Ids 1096, 1097: the exclusive AI mode for the current object (the value
// -1 for 1096).
void AI_fn_vWorldSetExclusiveAI(bool bOn);
void AI_fn_vWorldSetExclusiveAIValue(bool bOn, s32 lValue);
// Id 1099: a running exclusive mode is asked to end (every movie stops); the
// mode's value becomes -1.
void AI_fn_vWorldEndExclusiveMode();
// Ids 1098, 1100: the current object posted with two bytes (0 and 1).
void AI_fn_vWorldPostObject(s32 lA, s32 lB);
void AI_fn_vWorldPostObjectDefault();
// Id 1101: no world request recorded.
bool AI_fn_bWorldNoRequest();
// Ids 1116, 1117: the worlds of the engine state's list and the key of the
// one in slot n (-1 for an empty slot).
s32 AI_fn_lWorldGetSessionCount();
u32 AI_fn_kWorldGetSessionWorld(s32 lSlot);
// Ids 1128, 1129: whether bank slot n of the world is filled, and the
// object entry n of that bank (its cell; 0 past the bank's count).
bool AI_fn_bWorldHasListSlot(s32 lSlot);
u32 AI_fn_lWorldGetListEntry(s32 lSlot, s32 lEntry);
// Id 1130: the loader has nothing in flight.
bool AI_fn_bWorldIsLoaderIdle();
// Ids 1139, 1142: the blend factor (clamped to 0..1).
void AI_fn_vWorldSetBlendFactor(f32 fFactor);
f32 AI_fn_fWorldGetBlendFactor();
// Ids 1144, 1145: the world's AI word.
void AI_fn_vWorldSetWord(s32 lValue);
s32 AI_fn_lWorldGetWord();
