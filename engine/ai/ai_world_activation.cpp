/*
 * Holds the deletion notice flag and a null-tolerant read of a block's priority.
 */
#include "engine/ai/ai_world_activation.h"

#include "engine/ai/ai_object.h"

u8 AI_gb_DeletionNotice = 0;

u8 AI_fn_ucGetPriority(const AI_st_ObjectAI* pAI)
{
    return pAI ? pAI->m_ucPriority : 0;
}
