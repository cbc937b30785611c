/*
 * Lets AI code compose, post, take and read messages through the AI core's message store. Argument
 * calls append words or blocks to one shared composition, which a post then sends to the AI blocks
 * of its targets. On the receiving side, a take by id range picks the message that the sender
 * query and the read calls then work on. Reads carry no type check, so a receiver must read in the
 * order and with the types the sender appended.
 */
#include "engine/ai/functions/ai_message_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_cell_object.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "trov/core/trov_cell.h"

#include <bit>

namespace {

constexpr s32 kNone = -1;

// Posts to the AI blocks of the objects; an id of -1 would read as taken
// and never be released, so it posts to none (the composition still ends).
s32 Post(GAO_st_GameObject* const* ppObjects, u32 ulCount, s32 lId, s32 lLifetime)
{
    AI_st_ObjectAI* apBlocks[AI_C_ulObjectListMax];
    u32 n = 0;
    // Only the low 16 bits of the id count, so 65535 is refused just as -1 is.
    if (u16(lId) != AI_C_uwNoMessage)
        for (u32 i = 0; i < ulCount && i < AI_C_ulObjectListMax; ++i)
            if (AI_st_ObjectAI* b = AI_fn_pstObjectAI(ppObjects[i]))
                apBlocks[n++] = b;
    // The sum is cut to 16 bits and may wrap: frame counter 65530 with lifetime 10 gives expiry 4.
    const u16 uwExpiry = u16(AI_g_ulFrameCounter + u32(lLifetime));
    return AI_fn_lPostMessage(apBlocks, n, Trov::PointerToCell(AI_fn_pstCallingObject()), u16(lId), uwExpiry);
}

s32 PostToCells(const u32* pulObjects, u32 ulCount, s32 lId, s32 lLifetime)
{
    GAO_st_GameObject* apObjects[AI_C_ulObjectListMax];
    const u32 n = AI_fn_ulObjectsOfCells(907, pulObjects, ulCount, apObjects);
    return Post(apObjects, n, lId, lLifetime);
}

s32 Take(s16 wLow, s16 wHigh)
{
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(AI_fn_pstCallingObject());
    if (!b || !b->m_uwPendingMessages)
        return kNone;
    // The id comes back sign-extended, so a message posted with id 40000 is answered as -25536 and
    // is matched by a range in those signed terms.
    const u16 uwId = AI_fn_uwTakeMessageInRange(b, wLow, wHigh);
    return uwId == AI_C_uwNoMessage ? kNone : s32(s16(uwId));
}

}  // namespace

void AI_fn_vMsgAddWord(s32 lValue)
{
    AI_fn_bAppendMessageWord(u32(lValue));
}

void AI_fn_vMsgAddFloat(f32 fValue)
{
    AI_fn_bAppendMessageWord(std::bit_cast<u32>(fValue));
}

void AI_fn_vMsgAddVector(const MTH_st_Vector3* pVector)
{
    // A null vector is sent as three zero words, which keeps the receiver's later reads in step.
    const MTH_st_Vector3 v = pVector ? *pVector : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    AI_fn_bAppendMessageWord(std::bit_cast<u32>(v.x));
    AI_fn_bAppendMessageWord(std::bit_cast<u32>(v.y));
    AI_fn_bAppendMessageWord(std::bit_cast<u32>(v.z));
}

void AI_fn_vMsgAddBlock(const void* pData, s32 lSize)
{
    // A negative size, or a size without data, becomes an empty block instead of skipping the
    // append.
    if (lSize < 0 || (!pData && lSize))
        lSize = 0;
    // The count is the script's: the block must hold it.
    if (pData && !AI_fn_bBlockHolds(905, pData, u64(lSize)))
        return;
    AI_fn_bAppendMessageBlock(pData, u32(lSize));
}

s32 AI_fn_lMsgPost(GAO_st_GameObject* pTarget, s32 lId, s32 lLifetime)
{
    return Post(&pTarget, 1, lId, lLifetime);
}

s32 AI_fn_lMsgPostToList(const u32* pulObjects, u32 ulCount, s32 lId, s32 lLifetime)
{
    // Only the low byte of the count is used: 300 posts to 44 objects and 256 to none.
    return PostToCells(pulObjects, ulCount & 0xFFu, lId, lLifetime);
}

s32 AI_fn_lMsgPostToArray(AI_st_ArrayHandle hArray, s32 lId, s32 lLifetime)
{
    GAO_st_GameObject* apObjects[AI_C_ulObjectListMax];
    const u32 n = AI_fn_ulObjectsOfArray(AI_fn_pGetArray(hArray), apObjects);
    return Post(apObjects, n, lId, lLifetime);
}

s32 AI_fn_sMsgTakeNext()
{
    return Take(0, 32767);
}

s32 AI_fn_sMsgTakeNextInRange(s32 lLow, s32 lHigh)
{
    return Take(s16(lLow), s16(lHigh));
}

GAO_st_GameObject* AI_fn_poMsgGetSender()
{
    return AI_fn_pstCellObject(AI_fn_ulTakenMessageSender());
}

s32 AI_fn_lMsgReadWord()
{
    return s32(AI_fn_ulReadMessageWord());
}

f32 AI_fn_fMsgReadFloat()
{
    return std::bit_cast<f32>(AI_fn_ulReadMessageWord());
}

void AI_fn_vMsgReadVector(MTH_st_Vector3* pOut)
{
    // All three words are read before the null test, so a null output still moves past the vector.
    const f32 x = AI_fn_fMsgReadFloat();
    const f32 y = AI_fn_fMsgReadFloat();
    const f32 z = AI_fn_fMsgReadFloat();
    if (pOut)
        *pOut = MTH_st_Vector3{x, y, z};
}

s32 AI_fn_lMsgPushBlock()
{
    const AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s)
        return 0;
    // The size word at the read position tells whether the block fits.
    const u32 ulSize = s->m_aulWords[u32(s->m_lCursor) % AI_C_ulMessageWords];
    // One word holds the size, so a block can fill at most the remaining words; a larger size is
    // checked as that maximum.
    const u32 ulBytes = ulSize < (AI_C_ulMessageWords - 1) * 4 ? ulSize : (AI_C_ulMessageWords - 1) * 4;
    // The check comes before the read, so a refused block is left unread.
    if (!AI_fn_bRecordFits(ulBytes))
        return 0;
    return AI_fn_lReadMessageBlock();
}
