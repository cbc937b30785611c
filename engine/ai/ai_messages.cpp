/*
 * Queues messages for AI objects in one global store made of two rings, one of message entries and
 * one of 32-bit argument words with a bitmap of the words in use. A sender appends argument words,
 * then posts; posting closes the block with a count of its targets and queues one entry per
 * target, all sharing that block. Consuming an entry lowers the count, and the last one frees the
 * words. A receiver takes or looks up a message, which sets a shared cursor, then reads the
 * arguments in the order they were appended.
 */
#include "engine/ai/ai_messages.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_object.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

AI_st_MessageStore* AI_g_pstMessageStore = nullptr;

namespace {

constexpr s32 kEntries = s32(AI_C_ulMessageEntries);
constexpr s32 kWords = s32(AI_C_ulMessageWords);

s32 NextEntry(s32 i)
{
    return (i + 1) % kEntries;
}
s32 NextWord(s32 i)
{
    return (i + 1) % kWords;
}
// One bit per ring word: word 70 is bit 6 of map element 2.
bool InUse(const AI_st_MessageStore* s, s32 w)
{
    return (s->m_aulMap[w >> 5] >> (w & 31)) & 1u;
}

// Bits from..to inclusive, within one map (callers split a wrapping range).
void SetBitRange(s32 lFrom, s32 lTo, u32* pulMap, bool bSet)
{
    for (s32 i = lFrom; i <= lTo; ++i) {
        const u32 m = 1u << (i & 31);
        pulMap[i >> 5] = bSet ? (pulMap[i >> 5] | m) : (pulMap[i >> 5] & ~m);
    }
}

// Frees the block s..e (e its last word) and moves the read position past
// the words no longer in use when the block was the oldest.
void ReleaseBlock(AI_st_MessageStore* s, s32 lStart, s32 lLast)
{
    if (lLast >= lStart) {
        SetBitRange(lStart, lLast, s->m_aulMap, false);
    } else {
        SetBitRange(lStart, kWords - 1, s->m_aulMap, false);
        SetBitRange(0, lLast, s->m_aulMap, false);
    }
    if (lStart != s->m_lReadPosition)
        return;
    // Blocks freed earlier out of order are skipped here as well. The stop at the write position
    // ends the walk when no word is in use.
    s32 r = NextWord(lLast);
    while (r != s->m_lWritePosition && !InUse(s, r))
        r = NextWord(r);
    s->m_lReadPosition = r;
}

// The empty id is tested first because a consumed entry keeps its old target. Ids compare as
// signed 16-bit, so 0xFFF0 counts as -16.
bool Matches(const AI_st_Message& m, const AI_st_ObjectAI* pBlock, s16 wLow, s16 wHigh)
{
    return m.m_uwId != AI_C_uwNoMessage && m.m_pstTarget == pBlock && s16(m.m_uwId) >= wLow &&
           s16(m.m_uwId) <= wHigh;
}

// Consumed entries can leave holes between first and end, so the distance between the two would
// count too many.
s32 LiveEntries(const AI_st_MessageStore* s)
{
    s32 n = 0;
    for (s32 i = s->m_lFirst; i != s->m_lEnd; i = NextEntry(i))
        n += s->m_astEntries[i].m_uwId != AI_C_uwNoMessage;
    return n;
}

// Closes the block being composed without an entry referring to it.
void DropComposedBlock(AI_st_MessageStore* s)
{
    // When the very first word was refused, start and end are still equal; releasing then would
    // take start - 1 as the last word and clear the whole ring's bits.
    if (s->m_ucComposing && s->m_lBlockEnd != s->m_lBlockStart)
        ReleaseBlock(s, s->m_lBlockStart, (s->m_lBlockEnd + kWords - 1) % kWords);
    s->m_ucComposing = 0;
    s->m_ucRefused = 0;
}

}  // namespace

bool AI_fn_bCreateMessageStore()
{
    // A second call keeps the allocation and only empties the store.
    if (!AI_g_pstMessageStore) {
        AI_g_pstMessageStore = static_cast<AI_st_MessageStore*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_MessageStore)));
        if (!AI_g_pstMessageStore)
            return false;
    }
    AI_fn_vInitMessageStore(AI_g_pstMessageStore);
    return true;
}

void AI_fn_vFreeMessageStore()
{
    ENG_fn_vAlignedFree16(AI_g_pstMessageStore);
    AI_g_pstMessageStore = nullptr;
}

void AI_fn_vInitMessageStore(AI_st_MessageStore* s)
{
    if (!s)
        return;
    std::memset(s, 0, sizeof *s);
    for (AI_st_Message& m : s->m_astEntries)
        m.m_uwId = AI_C_uwNoMessage;
}

bool AI_fn_bAppendMessageWord(u32 ulWord)
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s)
        return false;
    if (!s->m_ucComposing) {
        s->m_lBlockStart = s->m_lBlockEnd = s->m_lWritePosition;
        s->m_ucComposing = 1;
        s->m_ucRefused = 0;
    }
    // A refusal sticks until the block is posted and dropped. Otherwise a word freed in between
    // would let later arguments in and leave a gap in the block.
    if (s->m_ucRefused)
        return false;
    const s32 w = s->m_lWritePosition;
    if (InUse(s, w)) {
        // Queued messages still read these words; the whole block is refused.
        Trov::LogF(Trov::LogError, "AI: the message argument ring is full; the message is not sent\n");
        s->m_ucRefused = 1;
        return false;
    }
    s->m_aulWords[w] = ulWord;
    SetBitRange(w, w, s->m_aulMap, true);
    s->m_lBlockEnd = s->m_lWritePosition = NextWord(w);
    return true;
}

// Stores the byte length, then the bytes padded with zeros to whole words: 6 bytes take three
// words, the length 6, four bytes, then two bytes and two zeros. A null pointer stores zero words
// for the same length.
bool AI_fn_bAppendMessageBlock(const void* pBytes, u32 ulLength)
{
    if (!AI_fn_bAppendMessageWord(ulLength))
        return false;
    const auto* pb = static_cast<const u8*>(pBytes);
    for (u32 ulAt = 0; ulAt < ulLength; ulAt += 4) {
        u32 ulWord = 0;
        if (pb)
            std::memcpy(&ulWord, pb + ulAt, ulLength - ulAt < 4 ? ulLength - ulAt : 4);
        if (!AI_fn_bAppendMessageWord(ulWord))
            return false;
    }
    return true;
}

s32 AI_fn_lPostMessage(AI_st_ObjectAI* const* ppTargets, u32 ulCount, u32 ulSender, u16 uwId, u16 uwExpiry)
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s)
        return 0;
    if (ulCount > 255)
        ulCount = 255;
    // The target count is the block's last word and serves as its reference count, so even a
    // message without arguments owns one word.
    const bool bWord = AI_fn_bAppendMessageWord(ulCount);
    if (!bWord || s->m_ucRefused || ulCount == 0 || !ppTargets) {
        // No entry will ever release the block: free it now.
        DropComposedBlock(s);
        return 0;
    }
    // One slot stays unused, since first equal to end means an empty ring. The check covers all
    // targets at once, so a message is queued for each of them or for none.
    if (LiveEntries(s) + s32(ulCount) > kEntries - 1) {
        Trov::LogF(Trov::LogError, "AI: %d messages are queued; message %u to %u targets is not sent\n",
                   LiveEntries(s), u32(uwId), ulCount);
        DropComposedBlock(s);
        return 0;
    }
    for (u32 t = 0; t < ulCount; ++t) {
        // The ring is full only through holes here, as the live count was checked above, so
        // compacting frees at least one slot.
        if (NextEntry(s->m_lEnd) == s->m_lFirst)
            AI_fn_vCompactMessageRing(s);
        AI_st_Message& m = s->m_astEntries[s->m_lEnd];
        m.m_pstTarget = ppTargets[t];
        m.m_ulSender = ulSender;
        m.m_uwId = uwId;
        m.m_uwExpiry = uwExpiry;
        m.m_uwArgumentStart = u16(s->m_lBlockStart);
        m.m_uwArgumentEnd = u16(s->m_lBlockEnd);
        // A null target still gets an entry, which keeps the count word equal to the number of
        // entries sharing the block.
        if (ppTargets[t])
            ++ppTargets[t]->m_uwPendingMessages;
        s->m_lEnd = NextEntry(s->m_lEnd);
    }
    s->m_ucComposing = 0;
    return s32(ulCount);
}

s32 AI_fn_lConsumeMessage(AI_st_MessageStore* s, s32 i)
{
    AI_st_Message& m = s->m_astEntries[i];
    if (m.m_uwId == AI_C_uwNoMessage)
        return 0;
    // Only the id is cleared; the sender and argument positions stay readable for the message just
    // taken.
    m.m_uwId = AI_C_uwNoMessage;
    if (m.m_pstTarget && m.m_pstTarget->m_uwPendingMessages)
        --m.m_pstTarget->m_uwPendingMessages;
    // The end is one past the count word, so the step back, wrapping at 0, finds it. With three
    // targets it goes 3, 2, 1, and the third consume frees the block.
    const s32 lLast = (s32(m.m_uwArgumentEnd) + kWords - 1) % kWords;
    if (--s->m_aulWords[lLast] == 0)
        ReleaseBlock(s, m.m_uwArgumentStart, lLast);
    if (i == s->m_lFirst)
        while (s->m_lFirst != s->m_lEnd && s->m_astEntries[s->m_lFirst].m_uwId == AI_C_uwNoMessage)
            s->m_lFirst = NextEntry(s->m_lFirst);
    return 1;
}

// Slides live entries towards the end, keeping their order, and moves the first position up by the
// number of holes. Slots 0 to 4 holding A, hole, B, hole, C become B in 3 and A in 2, with first
// at 2. The end does not move.
void AI_fn_vCompactMessageRing(AI_st_MessageStore* s)
{
    if (s->m_lFirst == s->m_lEnd)
        return;
    s32 lFill = (s->m_lEnd + kEntries - 1) % kEntries;
    s32 lFree = 0;
    for (s32 i = lFill;; i = (i + kEntries - 1) % kEntries) {
        if (s->m_astEntries[i].m_uwId != AI_C_uwNoMessage) {
            if (i != lFill) {
                s->m_astEntries[lFill] = s->m_astEntries[i];
                s->m_astEntries[i].m_uwId = AI_C_uwNoMessage;
            }
            lFill = (lFill + kEntries - 1) % kEntries;
        } else {
            ++lFree;
        }
        if (i == s->m_lFirst)
            break;
    }
    s->m_lFirst = (s->m_lFirst + lFree) % kEntries;
}

u16 AI_fn_uwTakeMessageInRange(AI_st_ObjectAI* pBlock, s16 wLow, s16 wHigh)
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s || !pBlock)
        return AI_C_uwNoMessage;
    for (s32 i = s->m_lFirst; i != s->m_lEnd; i = NextEntry(i)) {
        const AI_st_Message& m = s->m_astEntries[i];
        if (!Matches(m, pBlock, wLow, wHigh))
            continue;
        const u16 uwId = m.m_uwId;
        // Slot and cursor are noted before consuming, which may free the block. The words
        // themselves stay in place until a later append overwrites them, so arguments should be
        // read before new messages are composed.
        s->m_lCurrent = i;
        s->m_lCursor = m.m_uwArgumentStart;
        AI_fn_lConsumeMessage(s, i);
        return uwId;
    }
    return AI_C_uwNoMessage;
}

// Index 0 is the object's oldest live message. The message stays queued, but the cursor and
// current slot move to it, so its arguments and sender can be read next.
s32 AI_fn_lGetNthMessage(AI_st_ObjectAI* pBlock, u32 ulIndex)
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s || !pBlock)
        return AI_C_uwNoMessage;
    for (s32 i = s->m_lFirst; i != s->m_lEnd; i = NextEntry(i)) {
        const AI_st_Message& m = s->m_astEntries[i];
        if (m.m_uwId == AI_C_uwNoMessage || m.m_pstTarget != pBlock)
            continue;
        if (ulIndex-- != 0)
            continue;
        s->m_lCurrent = i;
        s->m_lCursor = m.m_uwArgumentStart;
        return m.m_uwId;
    }
    return AI_C_uwNoMessage;
}

bool AI_fn_bHasMessageInRange(const AI_st_ObjectAI* pBlock, s16 wLow, s16 wHigh)
{
    const AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s || !pBlock)
        return false;
    for (s32 i = s->m_lFirst; i != s->m_lEnd; i = NextEntry(i))
        if (Matches(s->m_astEntries[i], pBlock, wLow, wHigh))
            return true;
    return false;
}

// Nothing stops at the end of the block: the caller must read only as many words as the sender
// appended, or it runs into the count word.
u32 AI_fn_ulReadMessageWord()
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s)
        return 0;
    const u32 ulWord = s->m_aulWords[s->m_lCursor];
    s->m_lCursor = NextWord(s->m_lCursor);
    return ulWord;
}

u32 AI_fn_ulTakenMessageSender()
{
    const AI_st_MessageStore* s = AI_g_pstMessageStore;
    return s ? s->m_astEntries[s->m_lCurrent].m_ulSender : 0;
}

s32 AI_fn_lReadMessageBlock()
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s)
        return 0;
    const u32 ulLength = AI_fn_ulReadMessageWord();
    // Never more words than the ring holds, whatever the length word says.
    u32 ulWords = (ulLength + 3) / 4;
    if (ulWords > AI_C_ulMessageWords - 1)
        ulWords = AI_C_ulMessageWords - 1;
    const s32 lFrom = s->m_lCursor;
    const u32* pulWords = &s->m_aulWords[lFrom];
    // The words must be contiguous because compiled mode receives a pointer to them. A block of 5
    // words starting 2 before the ring's end is joined from 2 tail words and 3 front words; one
    // ending exactly at the end needs no copy.
    if (u32(lFrom) + ulWords > AI_C_ulMessageWords) {
        const u32 ulHead = AI_C_ulMessageWords - u32(lFrom);
        std::memcpy(s->m_aulBlockCopy, &s->m_aulWords[lFrom], ulHead * 4);
        std::memcpy(s->m_aulBlockCopy + ulHead, s->m_aulWords, (ulWords - ulHead) * 4);
        pulWords = s->m_aulBlockCopy;
    }
    s->m_lCursor = s32((u32(lFrom) + ulWords) % AI_C_ulMessageWords);
    AI_fn_vPushArguments(pulWords, ulWords * 4 < ulLength ? ulWords * 4 : ulLength);
    return s32(ulLength);
}

void AI_fn_vPushArguments(const u32* pulWords, u32 ulBytes)
{
    AI_st_Context* c = AI_g_pstContext;
    if (!c)
        return;
    // Compiled mode gets a single cell pointing at the words, which stay in the store; otherwise
    // the words themselves are pushed, with the byte count rounded up.
    if (AI_g_ucCompiledMode)
        AI_fn_bPushCell(c, Trov::PointerToCell(pulWords));
    else
        AI_fn_bPushCells(c, pulWords, (ulBytes + 3) / 4);
}

void AI_fn_vDropMessages(AI_st_ObjectAI* pBlock, u32 ulCount)
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s || !pBlock)
        return;
    // Oldest messages go first, up to the given count. Consuming never moves the end or other
    // entries, so the walk can continue from the next slot.
    for (s32 i = s->m_lFirst; ulCount && i != s->m_lEnd;) {
        const s32 lNext = NextEntry(i);
        if (s->m_astEntries[i].m_uwId != AI_C_uwNoMessage && s->m_astEntries[i].m_pstTarget == pBlock) {
            AI_fn_lConsumeMessage(s, i);
            --ulCount;
        }
        i = lNext;
    }
}

void AI_fn_vExpireMessages(WOR_st_World* w, u16 uwFrame)
{
    AI_st_MessageStore* s = AI_g_pstMessageStore;
    if (!s)
        return;
    // A frozen world (the same indicators that make the pass run only the
    // exclusive objects) keeps its messages alive.
    const bool bExclusive = w && (w->m_ucExclusiveAIMode != 0 || w->m_ulModeWord == 1);
    for (s32 i = s->m_lFirst; i != s->m_lEnd;) {
        const s32 lNext = NextEntry(i);
        AI_st_Message& m = s->m_astEntries[i];
        if (m.m_uwId != AI_C_uwNoMessage) {
            // Each frozen pass pushes the expiry back one frame before the comparison: expiry 100
            // with passes 98 and 99 frozen becomes 102. A null world counts as not frozen.
            if (bExclusive)
                ++m.m_uwExpiry;
            // Equality works across the wrap of the 16-bit frame number, but needs a pass for the
            // exact expiry frame.
            if (m.m_uwExpiry == uwFrame)
                AI_fn_lConsumeMessage(s, i);
        }
        i = lNext;
    }
}
