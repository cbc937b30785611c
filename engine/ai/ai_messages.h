#pragma once
// Messages between AI objects. A sender appends argument words, then posts a
// 16-bit id to one or more targets; each target later takes the next message
// whose id lies in a range it chooses and reads the arguments back in order.
// One fixed store: a ring of 512 entries and a ring of 2,048 argument words
// shared by every message, with a map of the words still in use. One
// argument block serves every target of a post; it ends with a word counting
// the entries that still refer to it and is released when that reaches 0.
//
// The store never grows: a post that finds 511 live entries, or arguments
// that would overwrite words still in use, is refused (logged) and nothing
// queued is touched.
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;
struct WOR_st_World;

constexpr u32 AI_C_ulMessageEntries = 512;
constexpr u32 AI_C_ulMessageWords = 2048;
constexpr u16 AI_C_uwNoMessage = 0xFFFF;

struct AI_st_Message {
    AI_st_ObjectAI* m_pstTarget;
    u32 m_ulSender;
    u16 m_uwId;      // AI_C_uwNoMessage: a free entry
    u16 m_uwExpiry;  // AI frame (low 16 bits) at whose end the message is dropped
    u16 m_uwArgumentStart;
    u16 m_uwArgumentEnd;  // after the target-count word
};

struct AI_st_MessageStore {
    s32 m_lFirst;  // oldest entry still to be looked at
    s32 m_lEnd;    // where the next entry goes; first = end: empty
    AI_st_Message m_astEntries[AI_C_ulMessageEntries];
    s32 m_lReadPosition;   // oldest argument word in use
    s32 m_lWritePosition;  // where the next argument word goes
    u32 m_aulWords[AI_C_ulMessageWords];
    u32 m_aulMap[AI_C_ulMessageWords / 32];  // bit set: the word belongs to a live block
    u8 m_ucComposing;
    u8 m_ucRefused;  // the block being composed lost a word: its post is refused
    s32 m_lBlockStart;
    s32 m_lBlockEnd;
    s32 m_lCurrent;  // entry taken last
    s32 m_lCursor;   // next argument word of the message taken last
    // A block argument that wraps past the ring's end, gathered for compiled
    // code; valid until the next block is read.
    u32 m_aulBlockCopy[AI_C_ulMessageWords];
};

// Made at AI start-up; null before and after.
extern AI_st_MessageStore* AI_g_pstMessageStore;
bool AI_fn_bCreateMessageStore();
void AI_fn_vFreeMessageStore();
// Empties the store (start-up and every world change).
void AI_fn_vInitMessageStore(AI_st_MessageStore* pStore);

// ---- composing and posting (the global store) ----
// False when the word would overwrite a word still in use (the post of the
// block is then refused).
bool AI_fn_bAppendMessageWord(u32 ulWord);
// A length word, then the bytes in ceil(length / 4) words.
bool AI_fn_bAppendMessageBlock(const void* pBytes, u32 ulLength);
// One entry per target, all sharing the block composed so far. Answers the
// entries posted: 0 when there is no target or the post is refused (every
// entry or none); either way the block is closed and, with no entry, freed.
s32 AI_fn_lPostMessage(AI_st_ObjectAI* const* ppTargets, u32 ulCount, u32 ulSender, u16 uwId, u16 uwExpiry);

// ---- taking and reading ----
// The id of the first message to the block whose signed id lies in
// low..high, taken; AI_C_uwNoMessage when there is none.
u16 AI_fn_uwTakeMessageInRange(AI_st_ObjectAI* pBlock, s16 wLow, s16 wHigh);
bool AI_fn_bHasMessageInRange(const AI_st_ObjectAI* pBlock, s16 wLow, s16 wHigh);
// The next argument word of the message taken last.
u32 AI_fn_ulReadMessageWord();
// The sender word of the message taken last.
u32 AI_fn_ulTakenMessageSender();
// Reads a block argument onto the AI value stack (see AI_fn_vPushArguments)
// and answers its length in bytes.
s32 AI_fn_lReadMessageBlock();
// Interpreted mode copies ceil(bytes / 4) words onto the value stack;
// compiled mode pushes one cell with the words' address.
void AI_fn_vPushArguments(const u32* pulWords, u32 ulBytes);

// Makes the n-th message (from 0, in ring order) still waiting for the block
// the message taken last again, without taking it, so that its arguments
// read from their start; answers its id, AI_C_uwNoMessage when fewer wait.
s32 AI_fn_lGetNthMessage(AI_st_ObjectAI* pBlock, u32 ulIndex);
// Drops, in ring order, the first n messages to the block.
void AI_fn_vDropMessages(AI_st_ObjectAI* pBlock, u32 ulCount);
// The per-frame step after the objects ran: in exclusive AI mode every
// message lives one frame longer; a message whose expiry is the frame goes.
void AI_fn_vExpireMessages(WOR_st_World* pWorld, u16 uwFrame);

// ---- internal steps ----
s32 AI_fn_lConsumeMessage(AI_st_MessageStore* pStore, s32 lIndex);
void AI_fn_vCompactMessageRing(AI_st_MessageStore* pStore);
