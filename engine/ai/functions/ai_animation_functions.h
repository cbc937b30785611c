#pragma once
// The animation actor of the current object as AI code steers it: its flags,
// rate and script byte, the items its list or bank provides, the nodes and
// links of the graph it has bound, graph building in the graph manager, its
// control rows and its phase position. Node and graph functions work on the
// actor's own binding; the request functions (ai_animation_request_functions.h)
// select the request graph.
//
// Every function needs the current object's actor; without one it changes
// nothing and answers its none value (0, false, 0xFFFF, the zero vector).
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_AnimSet;
struct GAO_st_GameObject;

// The AI context's current object and its actor (null without identity 0x10).
GAO_st_GameObject* AI_fn_pstAnimCurrentObject();
ANI_st_Actor* AI_fn_pstAnimCurrentActor();
// Item n (low 16 bits) of the current actor; null when it has none.
ANI_st_AnimSet* AI_fn_pstAnimCurrentItem(u32 ulItem);

// ---- actor
bool AI_fn_bAnimItemHasKind5Track(u32 ulItem);
f32 AI_fn_fAnimGetItemLength(u32 ulItem, bool bScaled);
u8 AI_fn_ucAnimGetDriveRole();
void AI_fn_vAnimSetDriver(GAO_st_GameObject* pstDriver);
u8 AI_fn_ucAnimGetScriptByte();
void AI_fn_vAnimSetScriptByte(u32 ulValue);
f32 AI_fn_fAnimGetRate();
void AI_fn_vAnimSetRate(f32 fRate);
bool AI_fn_bAnimTestFlags(u32 ulMask);
// Low byte = (low byte without the mask's bits) | the value's low byte; the
// high byte is kept.
void AI_fn_vAnimSetFlags(u32 ulValue, u32 ulMask);
u16 AI_fn_lAnimGetDefaultItem();
// Item 0xFFFF: what the request graph's first playing node plays.
f32 AI_fn_fAnimGetItemFrames(u32 ulItem);
void AI_fn_stAnimGetItemTurn(MTH_st_Vector3* pstOut, u32 ulItem, f32 fTimeA, f32 fTimeB);
void AI_fn_stAnimGetItemMove(MTH_st_Vector3* pstOut, u32 ulItem, f32 fTimeA, f32 fTimeB, bool bLocal);
void AI_fn_stAnimGetMotionA(MTH_st_Vector3* pstOut);
void AI_fn_stAnimGetMotionB(MTH_st_Vector3* pstOut);
bool AI_fn_bAnimHasBankItem(u32 ulItem);
void AI_fn_vAnimSetUpdateFactor(f32 fFactor);
bool AI_fn_bAnimHasSpareWord();
// Matrix n (n < 8) of the last evaluation when it delivered it; identity
// and false otherwise.
bool AI_fn_bAnimGetMatrix(MTH_st_Matrix* pstOut, u32 ulMatrix);
// Channel vector n when the last evaluation delivered its group (A: 0, 9;
// B: 1, 3, 5, 6; C: 2, 4, 7, 8); the zero vector and false otherwise.
bool AI_fn_bAnimGetChannelVector(MTH_st_Vector3* pstOut, u32 ulChannel);
// Morph target n (low 8 bits) of an object with a visual geometry; the
// first call takes the geometry's values over.
void AI_fn_vAnimSetMorphWeight(u32 ulTarget, f32 fWeight);
void AI_fn_vAnimSetControllerBits(u32 ulBits);

// ---- the actor's bank
// Puts the list of the key (an animation list; none when the key names no
// loaded list) into a slot of a private copy of the actor's bank, clamped
// to the slots it has. Without a bank, the new bank's slot 0 holds the list
// and the actor's own list goes to the other slot. Creates the actor first
// when the object has none.
void AI_fn_vAnimLoadBankList(u32 ulKey, u32 ulSlot);
// Replaces the list in the slot (after making the bank private); the bank's
// lists are collected again in every case.
void AI_fn_vAnimReplaceBankList(u32 ulKey, u32 ulSlot);
// Part count of the item, from the actor (key -1) or from the loaded list
// of the key; 0 when none.
u8 AI_fn_ucAnimGetItemParts(u32 ulItem, u32 ulKey);
// The key of the list in the slot, -1 when none.
u32 AI_fn_kAnimGetBankListKey(u32 ulSlot);

// ---- graph building and binding
u16 AI_fn_uwAnimNewGraphNode(u32 ulKind, u32 ulVariant, const char* szName);
u16 AI_fn_uwAnimLinkGraphNodes(u32 ulChild, u32 ulParent, u32 ulSlot, u32 ulValue);
void AI_fn_vAnimBindGraph(u32 ulRoot, u32 ulVariant);

// ---- nodes and variables of the actor's own graph
s32 AI_fn_lAnimSetNodeItem(u32 ulNode, u32 ulItem, f32 fPhase);
void AI_fn_vAnimStartNodeItem(u32 ulNode, u32 ulItem, f32 fPhase);
void AI_fn_vAnimSetBlendValue(u32 ulNode, f32 fValue);
s32 AI_fn_lAnimPutBlendValue(u32 ulNode, f32 fValue);
s32 AI_fn_lAnimSelectChild(u32 ulNode, u32 ulLink, f32 fTime);
s32 AI_fn_lAnimStopNode(u32 ulNode);
f32 AI_fn_fAnimGetNodePhase(u32 ulNode);
bool AI_fn_bAnimIsNodeIdle(u32 ulNode);
s32 AI_fn_lAnimSetVariable(u32 ulKey, f32 fValue);
f32 AI_fn_fAnimGetVariable(u32 ulKey);
u16 AI_fn_uwAnimGetNodeItem(u32 ulNode);
u16 AI_fn_uwAnimGetNodeNextItem(u32 ulNode);
void AI_fn_vAnimQueueNodeItem(u32 ulNode, u32 ulItem);
s32 AI_fn_lAnimSetNodePhase(u32 ulNode, f32 fPhase);
s32 AI_fn_lAnimSetNodeRate(u32 ulNode, f32 fRate);
f32 AI_fn_fAnimGetNodeRate(u32 ulNode);
s32 AI_fn_lAnimSetNodePhaseClamped(u32 ulNode, f32 fPhase, bool bKeep);
s32 AI_fn_lAnimActivateNode(u32 ulNode, f32 fPhase);
s32 AI_fn_lAnimSetNodeRotation(u32 ulNode, const MTH_st_Matrix* pstRotation);
u8 AI_fn_ucAnimSelectNode(u32 ulNode);
// The timeline sequence of an animation node of the actor's graph, -1 when
// none or not such a node.
s32 AI_fn_lAnimGetNodeSequence(u32 ulNode);
// Appends to the array each animation node (by position) whose next item no
// longer resolves (with 0x8000, and 0x4000 when compared and changed) or,
// compared, whose item resolves to another record than it plays (0x4000).
// An invalid handle names no array.
void AI_fn_vAnimListChangedNodes(u32 hArray, bool bCompare);

// ---- control rows (the binding's graph parameters)
void AI_fn_vAnimInitControlRows(u32 ulCount);
void AI_fn_vAnimInitControlRow(u32 ulRow, u32 ulEntries);
// Never writes past the row's entry count.
void AI_fn_vAnimAddControlEntry(u32 ulRow, u32 ulTarget, u32 ulKey, u32 ulMapping);
s32 AI_fn_lAnimApplyControlRow(u32 ulRow, f32 fValue);
f32 AI_fn_fAnimGetControlValue(u32 ulRow);

// ---- phase position (the motion curve)
// Pushes the position's whole part (0xFFFF without a curve) and its
// fraction (0.0) onto the AI value stack; answers the 8 bytes pushed.
s32 AI_fn_lAnimPushCurvePosition();
void AI_fn_vAnimSetCurvePosition(u32 ulPosition, f32 fFraction, u32 ulTag);
f32 AI_fn_fAnimGetCurveDistance(f32 fFrom, f32 fTo, bool bWrap);
// Advances by step x rate (negated for a backwards actor); a negative step
// is the period minus |step| modulo the period. -1.0 for a track that is
// not cyclic.
f32 AI_fn_fAnimAdvanceCurve(f32 fStep);
