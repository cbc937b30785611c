#pragma once
// Condition waits: AI code asks the engine to watch a condition for an
// object and to run one of the object's tracks in a given state when it
// holds, with an optional time-out in seconds, a delay in frames and a
// repeat count. Engine functions stage the condition's arguments (integers,
// floats, words, vectors, extra words), then register the wait under a
// system condition id. Once per AI frame, before the world pass, every wait
// is evaluated through the system condition table, newest first, and the
// tracks whose condition holds are resumed; a condition may leave results
// for the resumed track. The same step then raises the objects' notification
// reports as events and empties the frame's notification and save lists.
//
// One fixed record: at most 512 waits whose arguments share a pool of 2,048
// words. A registration that finds no room is refused (logged) with nothing
// changed; staging and results never pass their arrays.
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;
struct GAO_st_GameObject;
struct MTH_st_Vector3;

constexpr u32 AI_C_ulSystemConditions = 128;
constexpr u32 AI_C_ulMaxWaits = 512;
constexpr u32 AI_C_ulWaitWords = 2048;
constexpr u32 AI_C_ulStagedInts = 6;
constexpr u32 AI_C_ulStagedFloats = 6;
constexpr u32 AI_C_ulStagedWords = 6;
constexpr u32 AI_C_ulStagedVectors = 4;
constexpr u32 AI_C_ulStagedExtras = 2;
constexpr u32 AI_C_ulResultInts = 128;
constexpr u32 AI_C_ulResultFloats = 64;
constexpr u32 AI_C_ulResultObjects = 64;
constexpr u32 AI_C_ulResultCounters = 8;
constexpr u32 AI_C_ulResultVectors = 32;

// Wait flags.
enum : u8 {
    AI_C_ucWaitWhileInactive = 0x1,  // evaluated even while the object is inactive
    AI_C_ucWaitKeepRemoved = 0x2,    // kept while the object is being removed
};

// Result kinds (the result counts, in this order).
enum AI_e_WaitResult : u32 {
    AI_e_WaitResultInt = 0,
    AI_e_WaitResultFloat = 1,
    AI_e_WaitResultObject = 2,
    AI_e_WaitResultCounter = 3,
    AI_e_WaitResultVector = 4,
    AI_e_WaitResultKinds = 5,
};

struct AI_st_ConditionWait {
    u32 m_ulConditionId;
    GAO_st_GameObject* m_pstObject;
    u8 m_ucTrack;
    u8 m_ucState;
    s16 m_wRepeat;      // 0 or less: stays after each success; n: removed after n
    f32 m_fTimeOut;     // seconds left; 0 or less: none
    u16 m_uwDelay;      // frames to skip before the first evaluation
    u16 m_uwValueStart;
    u8 m_ucIntCount;
    u8 m_ucFloatCount;
    u8 m_ucWordCount;
    u8 m_ucVectorExtraCounts;  // bits 0-3 vectors, bits 4-7 extra words
    u16 m_uwOwnStart;
    u8 m_ucOwnCount;
    u8 m_ucFlags;
    u32 m_ulId;
};

// One word of the argument pool: staged words are integers, floats or cells.
union AI_un_WaitWord {
    u32 m_ul;
    s32 m_l;
    f32 m_f;
};

struct AI_st_ConditionWaitList;
// A system condition: evaluates the list's current wait, may write results.
using AI_tdpfnSystemCondition = bool (*)(AI_st_ConditionWaitList* pList);

struct AI_st_ConditionWaitList {
    AI_tdpfnSystemCondition m_apfnConditions[AI_C_ulSystemConditions];
    u8 m_ucStagedInts;
    u8 m_ucStagedFloats;
    u8 m_ucStagedWords;
    u8 m_ucStagedVectorExtras;  // bits 0-3 vectors, bits 4-7 extra words
    s32 m_alStagedInts[AI_C_ulStagedInts];
    f32 m_afStagedFloats[AI_C_ulStagedFloats];
    u32 m_aulStagedWords[AI_C_ulStagedWords];
    f32 m_aafStagedVectors[AI_C_ulStagedVectors][3];
    u32 m_aulStagedExtras[AI_C_ulStagedExtras];
    u8 m_aucResultCounts[AI_e_WaitResultKinds];
    s32 m_alResultInts[AI_C_ulResultInts];
    f32 m_afResultFloats[AI_C_ulResultFloats];
    GAO_st_GameObject* m_apstResultObjects[AI_C_ulResultObjects];
    u16* m_apuwResultCounters[AI_C_ulResultCounters];
    f32 m_aafResultVectors[AI_C_ulResultVectors][3];
    s32 m_lWaitCount;
    AI_st_ConditionWait m_astWaits[AI_C_ulMaxWaits];  // by id (registration order)
    u32 m_ulNextId;
    AI_st_ConditionWait* m_pstCurrent;  // the wait being evaluated, or the sentinel
    s32 m_lCurrentIndex;                // -1 when idle
    AI_st_ConditionWait m_stSentinel;
    u8 m_ucRecordedState;  // the resumed track's state when its wait was satisfied
    s32 m_lHighWater;      // pool words in use from its start
    u32 m_aulMap[AI_C_ulWaitWords / 32];  // bit set: the word is in use
    AI_un_WaitWord m_aunValues[AI_C_ulWaitWords];
};

// Made at AI start-up; null before and after.
extern AI_st_ConditionWaitList* AI_g_pstConditionWaits;
bool AI_fn_bCreateConditionWaits();
void AI_fn_vFreeConditionWaits();
// No wait, nothing staged, the pool empty, the table filled (start-up and
// every world change).
void AI_fn_vInitConditionWaits(AI_st_ConditionWaitList* pList);
// Zeroes the table, then stores each system condition at its id.
void AI_fn_vInitConditionTable(AI_st_ConditionWaitList* pList);

// ---- staging (each call replaces its category) ----
// Six values; the first always counts, then up to the last one present
// (an integer other than -1, a float other than -1.0, a word other than 0).
void AI_fn_vStageWaitInts(const s32* plSix);
void AI_fn_vStageWaitFloats(const f32* pfSix);
void AI_fn_vStageWaitWords(const u32* pulSix);
// Four vector pointers, null meaning absent: 1 to 4 counted; the extra
// words stay as they were.
void AI_fn_vStageWaitVectors(const MTH_st_Vector3* const* ppFour);
// One or two extra words; any other count is refused and changes nothing.
bool AI_fn_bStageWaitExtras(const u32* pulWords, u32 ulCount);
// Drops what was staged (after every track run).
void AI_fn_vClearStagedArguments();

// ---- waits ----
// Registers a wait on the staged arguments and clears the staging. Answers
// its id; -1 (logged, the staging kept) when 512 waits exist or the pool has
// no room.
s32 AI_fn_lAddConditionWait(f32 fTimeOut, GAO_st_GameObject* pObject, u8 ucTrack, u8 ucState, u32 ulConditionId,
                            s16 wRepeat, u8 ucFlags);
// Cancels the wait with the id; false when there is none.
bool AI_fn_bRemoveConditionWait(u32 ulId);
void AI_fn_vRemoveObjectWaits(const GAO_st_GameObject* pObject);
// Waits of objects leaving with a removed included world (first flag byte
// bit 5), the bit cleared.
void AI_fn_vRemoveLeavingObjectWaits();
// Frees the wait's words, closes the gap and keeps the processing position
// on the wait it was on.
void AI_fn_vRemoveWaitAt(s32 lIndex);
s32 AI_fn_lGetWaitCount();

// ---- the value pool ----
// n words (first fit once the tail is used); null when there is no room.
AI_un_WaitWord* AI_fn_pAllocWaitWords(u32 ulCount, u16* puwStart);
void AI_fn_vFreeWaitWords(u16 uwStart, u32 ulCount);

// ---- what a condition reads of the current wait ----
AI_st_ConditionWait* AI_fn_pstCurrentWait();
s32 AI_fn_lWaitInt(u32 i);       // -1 when absent
f32 AI_fn_fWaitFloat(u32 i);     // -1.0 when absent
u32 AI_fn_ulWaitWord(u32 i);     // 0 when absent
const f32* AI_fn_pWaitVector(u32 i);  // null when absent
s32 AI_fn_lWaitExtraWord(u32 i); // 0 when absent
// The wait's own words: taken the first time (n words), the same ones after;
// null when the pool has no room.
AI_un_WaitWord* AI_fn_pWaitOwnWords(u8 ucCount);

// ---- results ----
// A condition adds results; past their arrays they are dropped.
void AI_fn_vAddResultInt(s32 lValue);
void AI_fn_vAddResultFloat(f32 fValue);
void AI_fn_vAddResultObject(GAO_st_GameObject* pObject);
void AI_fn_vAddResultCounter(u16* puwCounter);
void AI_fn_vAddResultVector(const MTH_st_Vector3* pVector);
// The resumed track reads them; past the count they give -1, -1.0, null
// and (0, 0, 0).
u32 AI_fn_ulResultCount(AI_e_WaitResult eKind);
s32 AI_fn_lResultInt(u32 i);
f32 AI_fn_fResultFloat(u32 i);
GAO_st_GameObject* AI_fn_pstResultObject(u32 i);
void AI_fn_vResultVector(u32 i, MTH_st_Vector3* pOut);
void AI_fn_vDecrementResultCounter(u32 i);
u8 AI_fn_ucRecordedState();

// Whether the track's current state has exit code (a state outside its
// model's has none).
bool AI_fn_bStateHasExitCode(const AI_st_ObjectAI* pBlock, u8 ucTrack);

// The per-frame step, before the world pass.
void AI_fn_vProcessConditionWaits();
