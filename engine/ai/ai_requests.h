#pragma once
// Requests: prioritised orders that AI code queues on an AI object. An
// object that takes requests declares request slots: for a request kind the
// track that serves it, the state the track is put in while the request is
// active, and the states run (nested) when the request starts and when it
// stops or is preempted. The object's requests form one list by descending
// priority; the head is the active request and priority 0 is the object's
// standing default, always last.
//
// One fixed pool of 1,000 request blocks (one per object that uses
// requests) and 1,000 entries. An exhausted pool refuses the declaration or
// the request whole (logged) and leaves every list as it was. A block is
// only ever reached through its owner's AI block and checked to belong to
// it, so a block left behind by a pool reset is never freed twice.
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;
struct AI_st_Model;
struct GAO_st_GameObject;

constexpr u32 AI_C_ulRequestBlocks = 1000;
constexpr u32 AI_C_ulRequestEntries = 1000;
constexpr u32 AI_C_ulRequestSlots = 16;
constexpr u16 AI_C_uwNoRequest = 0xFFFF;
constexpr u8 AI_C_ucNoRequestState = 255;
// AI_fn_lGetRequestState's answers.
constexpr s32 AI_C_lRequestActive = 0;
constexpr s32 AI_C_lRequestQueued = 1;
constexpr s32 AI_C_lRequestAbsent = 3;
// AI_fn_lGetRequestKind's answer past the list.
constexpr s32 AI_C_lNoRequestKind = 31;

struct AI_st_RequestSlot {
    u8 m_ucTrack;
    u8 m_ucRunState;
    u8 m_ucStartState;  // 255: none
    u8 m_ucStopState;   // 255: none
};

struct AI_st_RequestBlock {
    u8 m_ucCount;
    u16 m_uwHead;  // the active request, AI_C_uwNoRequest when the list is empty
    AI_st_RequestSlot m_astSlots[AI_C_ulRequestSlots];
    u32 m_ulSlotMask;  // bit n: slot n declared; while free, the next free block
    GAO_st_GameObject* m_pstObject;
    u16 m_uwFlags;  // bit 0: in use
};

struct AI_st_Request {
    u8 m_ucPriority;
    u16 m_uwId;
    u32 m_ulKind;
    u8 m_ucFlags;  // bit 0: in use
    u16 m_uwNext;  // next of the object's list, or the next free entry
    u32 m_ulData;
    u32 m_ulValue;
    f32 m_fFirst;         // -1 when not given
    f32 m_afPosition[3];  // (0, 0, 0) when not given
    f32 m_fSecond;        // -1 when not given
    u8 m_ucFirstByte;     // 255 when not given
    u8 m_ucSecondByte;    // 255 when not given
};

struct AI_st_RequestPool {
    AI_st_RequestBlock m_astBlocks[AI_C_ulRequestBlocks];
    AI_st_Request m_astEntries[AI_C_ulRequestEntries];
    u16 m_uwFreeEntry;
    u16 m_uwFreeBlock;
};

// Made at AI start-up; null before and after.
extern AI_st_RequestPool* AI_g_pstRequestPool;
bool AI_fn_bCreateRequestPool();
void AI_fn_vFreeRequestPool();
// Every block and entry free (start-up and every world change).
void AI_fn_vInitRequestPool(AI_st_RequestPool* pPool);

// Gives the AI block's request block back to the pool, its entries with it,
// and clears the block's pointer. A pointer the pool does not know as this
// block's (a pool reset came between) is only cleared.
void AI_fn_vFreeRequestBlock(AI_st_ObjectAI* pAI);
// The object's request block, null when it has none.
AI_st_RequestBlock* AI_fn_pstGetRequestBlock(const GAO_st_GameObject* pObject);

// Declares slot n (0 to 15) of the object: the track running the model (the
// first defined track whose model slot's parent chain holds it), the run,
// start and stop states. The object gets a request block when it has none.
// Answers the slot's mask bit; 0 when refused (no AI block, n above 15, no
// free block), the object unchanged.
u32 AI_fn_ulSetRequestSlot(GAO_st_GameObject* pObject, const AI_st_Model* pModel, u32 ulKind, u8 ucRunState,
                           u8 ucStartState, u8 ucStopState);
// Queues a request; a null position stands for (0, 0, 0). Answers 1 when
// the request is queued (or the default replaced), 0 when refused: no
// request block, a priority above 0 on an empty list, or no free entry.
s32 AI_fn_lQueueRequest(GAO_st_GameObject* pObject, u32 ulKind, u8 ucPriority, u32 ulData, u32 ulValue, f32 fFirst,
                        const f32* pfPosition, f32 fSecond, u8 ucFirstByte, u8 ucSecondByte, u16 uwId);
// The active request is done: it stops (above priority 0) and leaves, the
// next one starts. Answers the new head, null when the list is empty.
AI_st_Request* AI_fn_pFinishRequest(GAO_st_GameObject* pObject);
// Drops every request above priority 0: the head stops, the default starts.
// Without a default the list is emptied. Answers the head, null when none.
AI_st_Request* AI_fn_pReturnToDefaultRequest(GAO_st_GameObject* pObject);

// 0 for the head's id, 1 for one queued behind it, 3 when no request above
// priority 0 has the id.
s32 AI_fn_lGetRequestState(const GAO_st_GameObject* pObject, u16 uwId);
// Kind of entry n of the list (from 0); 31 past its end.
s32 AI_fn_lGetRequestKind(const GAO_st_GameObject* pObject, u32 n);
// Entries in the object's list.
u32 AI_fn_ulGetRequestCount(const GAO_st_GameObject* pObject);
// A copy of the active request; with an empty list its fields read 255 for
// the priority and bytes, 0 for the words, -1 for the floats, (0, 0, 0).
AI_st_Request AI_fn_stGetActiveRequest(const GAO_st_GameObject* pObject);

// Nested runs of the entry's slot track in the slot's start or stop state
// (nothing for state 255 or an undeclared slot).
void AI_fn_vRunRequestStart(const AI_st_Request* pEntry, GAO_st_GameObject* pObject);
void AI_fn_vRunRequestStop(const AI_st_Request* pEntry, GAO_st_GameObject* pObject);
