#pragma once
// The system conditions that condition waits test, as pairs {id, function}
// that the condition-wait list copies into its table at start-up and at
// every world change. Each reads its arguments from the wait being
// evaluated (subject: word 0 when present, else the waiting object) and may
// leave results for the track that the satisfied wait resumes.
//
// What lives in the modules above the AI core (animation, physics,
// navigation, the renderer, the engine functions) is reached through
// AI_st_ConditionCalls, which engine/exe fills at start-up; a condition
// whose call is missing does not hold.
#include "engine/ai/ai_condition_waits.h"

struct GAO_st_GameObject;
struct REN_st_FrameReport;
struct SND_st_ObjectSoundComponent;
struct AI_st_ObjectAI;

struct AI_st_SystemConditionPair {
    u32 m_ulId;
    AI_tdpfnSystemCondition m_pfnCondition;
};

// The pairs and their number.
const AI_st_SystemConditionPair* AI_fn_pstSystemConditionPairs(u32* pulCount);

// One entry of a physics component's trigger list as the trigger
// conditions read it.
struct AI_st_TriggerView {
    GAO_st_GameObject* m_pstOther;
    u8 m_ucTriggerZone;   // zone-list index of the trigger shape
    u8 m_ucOtherZone;     // zone-list index of the other shape, else its zone-set index
    u8 m_ucOtherShape;    // shape-entry index of the other shape
    u8 m_ucStatus;        // bit 0 enter, bit 1 leave, bit 2 stay
    u8 m_ucFromZoneList;  // 0 when m_ucOtherZone is a zone-set index
};

// One event of a navigation graph's event log.
enum AI_e_NavEvent : u32 { AI_e_NavPresent = 0, AI_e_NavLeft = 1, AI_e_NavEntered = 2 };
struct AI_st_NavEventView {
    u32 m_ulEvent;  // AI_e_NavEvent
    GAO_st_GameObject* m_pstObject;
    u32 m_ulExitEdgeFlags;  // the left edge's flag word (bits 10-11: its type)
};

template <typename T>
using AI_tdpfnVisit = void (*)(void* pData, const T* pEntry);

struct AI_st_ConditionCalls {
    // Engine-function zone query over the object's zones: bits 0-7 index its
    // zone objects, bit 28 means none.
    u32 (*m_pfnZoneQuery)(u32 ulMask, GAO_st_GameObject* pObject, s32 lIndex);
    GAO_st_GameObject* (*m_pfnZoneObject)(GAO_st_GameObject* pObject, u32 ulIndex);
    // Makes the object's animation actor current, evaluates the bound graph
    // query, clears the query words and answers the query.
    bool (*m_pfnAnimationQuery)(GAO_st_GameObject* pObject);
    // The current time of the object's animation actor.
    f32 (*m_pfnAnimationTime)(const GAO_st_GameObject* pObject);
    // The renderer's report record; null when there is none. No library keeps
    // one (nothing gives its lists entries), so the entry stays empty.
    REN_st_FrameReport* (*m_pfnFrameReport)();
    // A body of the current configuration went to sleep (bFellAsleep) or
    // woke up since the last step.
    bool (*m_pfnBodySleepChanged)(const GAO_st_GameObject* pObject, bool bFellAsleep);
    // The physics component's contact list A holds records.
    bool (*m_pfnContactReported)(const GAO_st_GameObject* pObject);
    // Visits the trigger list; false when there is no physics component.
    bool (*m_pfnVisitTriggers)(const GAO_st_GameObject* pObject, AI_tdpfnVisit<AI_st_TriggerView> pfnVisit,
                               void* pData);
    // Finds the graph of the object's navigation shape, turns its log on,
    // visits the events and empties the log; false without a graph.
    bool (*m_pfnTakeNavEvents)(GAO_st_GameObject* pObject, AI_tdpfnVisit<AI_st_NavEventView> pfnVisit,
                               void* pData);
};

// Installs the calls (copied); null clears them.
void AI_fn_vSetConditionCalls(const AI_st_ConditionCalls* pCalls);
// The calls in effect.
const AI_st_ConditionCalls& AI_fn_stConditionCalls();

// The sound component of an object (identity 0x800000 and 0x100), or null.
SND_st_ObjectSoundComponent* GAO_fn_pstGetSoundComponent(GAO_st_GameObject* pObject);

// When the block and track are the context's top-level ones, marks the
// context interrupted and counts the interruption.
void AI_fn_vInterruptTopLevel(AI_st_ObjectAI* pBlock, u8 ucTrack);
