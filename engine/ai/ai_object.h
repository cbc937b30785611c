#pragma once
// The AI block of a game object (identity 0x1000) as the game-object code
// meets it: the AI core attaches, clones, resets and frees it.
//
// Not built yet: the AI core makes no block, so there is none to clone,
// reset or free.
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;

void AI_fn_vFreeObjectAI(AI_st_ObjectAI* pAI);
// A copy of the block; null when none can be made.
AI_st_ObjectAI* AI_fn_pstCloneObjectAI(const AI_st_ObjectAI* pAI);
// Resets the block (its reset-state word becomes its current-state word).
void AI_fn_vResetObjectAI(AI_st_ObjectAI* pAI, u32 ulFill);
void AI_fn_vInitTracksAfterLoad(AI_st_ObjectAI* pAI);
void AI_fn_vCopyObjectAIState(AI_st_ObjectAI* pDest, const AI_st_ObjectAI* pSource, void* pGroup,
                              const void* pSourceGroup);
