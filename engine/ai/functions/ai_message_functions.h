#pragma once
// Message engine functions: AI code's access to the AI core's message
// store. A sender appends argument words (values, vectors, byte blocks) and
// posts them with a 16-bit id and a lifetime in AI frames to one or more AI
// objects; a receiver takes its oldest message of an id range and reads the
// arguments back in the order they were appended.
//
// A post with id -1 (0xFFFF, the store's mark of a taken entry) posts
// nothing; targets without an AI block are skipped. A block that does not
// fit the value stack is not pushed (the answer is 0).
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

void AI_fn_vMsgAddWord(s32 lValue);                           // 900, 903, 904
void AI_fn_vMsgAddFloat(f32 fValue);                          // 901
void AI_fn_vMsgAddVector(const MTH_st_Vector3* pVector);      // 902
void AI_fn_vMsgAddBlock(const void* pData, s32 lSize);        // 905
// Ids 906, 907, 908: the composed message to the target(s), the sender
// being the current object, kept until the AI frame counter + lifetime;
// answer the messages queued.
s32 AI_fn_lMsgPost(GAO_st_GameObject* pTarget, s32 lId, s32 lLifetime);
s32 AI_fn_lMsgPostToList(const u32* pulObjects, u32 ulCount, s32 lId, s32 lLifetime);
s32 AI_fn_lMsgPostToArray(AI_st_ArrayHandle hArray, s32 lId, s32 lLifetime);
// Ids 909, 910: takes the current object's oldest message with an id in
// 0..32767 (or low..high, signed 16-bit) and answers the id; -1 when none.
s32 AI_fn_sMsgTakeNext();
s32 AI_fn_sMsgTakeNextInRange(s32 lLow, s32 lHigh);
GAO_st_GameObject* AI_fn_poMsgGetSender();                    // 911
s32 AI_fn_lMsgReadWord();                                     // 912, 915, 916
f32 AI_fn_fMsgReadFloat();                                    // 913
void AI_fn_vMsgReadVector(MTH_st_Vector3* pOut);              // 914
// Id 917: the block at the read position onto the value stack; its size.
s32 AI_fn_lMsgPushBlock();
