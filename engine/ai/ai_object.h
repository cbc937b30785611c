#pragma once
// The AI block of a game object (identity 0x1000): up to 8 models with one
// memory each, and a fixed array of tracks, each running the state machine
// of one model. Game-object code reads it with the object (stored form
// inside the game-object resource), clones, resets, relinks and frees it;
// the world's after-load initialisation gives its models their memory.
//
// A block read from a resource waits for its models (and then its stored
// memory, resource type 1334) to load; the loader fills slots inside the
// block as they arrive, so a block is freed only once its loads are done
// (the world load waits for all of them).
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct AI_st_Model;
struct AI_st_StoredMemory;
struct AI_st_RequestBlock;
struct GAO_st_GameObject;
class LOA_st_LoadBuffer;

constexpr u32 AI_C_ulModelSlots = 8;
constexpr u32 AI_C_ulConditionSlotCount = 3;
// A wait node keeps up to 8 argument cells (its 3-bit count).
constexpr u32 AI_C_ulConditionSlotCells = 8;
constexpr u8 AI_C_ucLoadedTracks = 14;
constexpr u8 AI_C_ucMaxTracks = 16;
constexpr u8 AI_C_ucNoSlot = 255;
constexpr u8 AI_C_ucDefaultPriority = 3;
constexpr u8 AI_C_ucPhaseStep = 97;
constexpr u16 AI_C_uwNoEventLink = 0xFFFF;
constexpr u16 AI_C_uwNoCondition = 0xFFFF;

// Track entry byte 3.
enum : u8 {
    AI_C_ucTrackConditionMask = 0x0F,  // condition slot in use, 0xF none
    AI_C_ucTrackPeriodMask = 0x70,     // signed 3-bit period exponent
    AI_C_ucTrackEntered = 0x80,        // state just entered
    AI_C_ucTrackResetFlags = 0x8F,
};
// Done flags.
enum : u8 {
    AI_C_ucDoneExitEntries = 0x01,
    AI_C_ucDoneReset = 0x02,
};

// A track entry: 10 bytes.
struct AI_st_Track {
    u8 m_ucSlot;          // bits 0-3 model slot; bits 4-7 compiled-mode state value (0xF none)
    u8 m_ucState;         // current state
    u8 m_ucInitialState;
    u8 m_ucFlags;         // AI_C_ucTrack...
    u16 m_uwCondition;    // pending condition id, 0xFFFF none
    u16 m_uwResume;       // resume position of a waiting track, in words
    u8 m_ucNextState;     // requested while the body runs, 255 none
    u8 m_ucDone;          // bit 0: init entry has run
};
static_assert(sizeof(AI_st_Track) == 10);

// The stored memory instance of each model slot (AI_fn_pStoredPending()
// marks a slot whose instance the stored block is still to give). Like every
// object the loader records, it begins with a 16-bit reference count.
struct AI_st_StoredArray {
    u16 m_uwRefCount;
    AI_st_StoredMemory* m_apstSlots[AI_C_ulModelSlots];
};

struct AI_st_ObjectAI {
    u8 m_ucTrackCount;
    u8 m_ucModelCount;
    u16 m_uwDefinedMask;
    u16 m_uwRunningMask;  // a subset of the defined mask
    AI_st_Model* m_apstModels[AI_C_ulModelSlots];
    u8* m_apMemory[AI_C_ulModelSlots];
    s32 m_alMemorySize[AI_C_ulModelSlots];
    // Stored memory instances of the slots: the object the loader records
    // for the stored block's key.
    AI_st_StoredArray m_stStored;
    u32 m_aaulConditions[AI_C_ulConditionSlotCount][AI_C_ulConditionSlotCells];
    u8 m_ucPriority;
    u8 m_ucPhase;
    AI_st_RequestBlock* m_pRequestBlock;  // null: the object takes no requests
    u16 m_uwEventLink;
    u16 m_uwPendingMessages;  // message entries addressed to the block
    u8 m_ucExitModelCount;
    u8 m_ucDoneFlags;
    u32 m_ulStoredKey;  // key of the stored block while it is to be loaded
    AI_st_Track m_astTracks[1];  // m_ucTrackCount entries
};

inline AI_st_StoredMemory* AI_fn_pStoredPending()
{
    return reinterpret_cast<AI_st_StoredMemory*>(~uintptr_t(0));
}

// The counter the next block takes its phase from (it then advances by 97).
extern u8 AI_g_ucPhaseCounter;

// ---- blocks ----
// A block of n track entries (at most 16): no models, masks and condition
// slots clear, priority 3, the next phase, no request block, no event link.
AI_st_ObjectAI* AI_fn_pstNewObjectAI(u8 ucTrackCount);
// Reads the stored block of the game-object entry being loaded (through the
// load buffer) and asks for its models and stored memory. Null when the
// entry is damaged.
AI_st_ObjectAI* AI_fn_pstReadObjectAI();
// Moves the load buffer past such a block, its references included; a block
// the reader would refuse marks the buffer overrun.
void AI_fn_vSkipObjectAI(LOA_st_LoadBuffer* pBuffer);
// Load callback of type 1334 (registered at AI start): the stored memory of
// the block given as data; the loader records the block's stored-memory
// array (m_stStored) for the key.
void* AI_fn_pLoadObjectAI(s32 lIndex, void* pData, u32, u32);
// After-load initialisation: each model slot without memory gets its object
// memory (zeroed); the exit model count is brought up to date.
void AI_fn_vInitTracksAfterLoad(AI_st_ObjectAI* pAI);
// A new block like the source: the same models (one more reference each),
// copies of their memories and stored instances, masks, priority and track
// entries; its own phase, no request block, no event link. Null when none
// can be made.
AI_st_ObjectAI* AI_fn_pstCloneObjectAI(const AI_st_ObjectAI* pAI);
// Frees the block with everything it holds. Null does nothing.
void AI_fn_vFreeObjectAI(AI_st_ObjectAI* pAI);
// Resets the tracks, drops the block's registrations, list entries and
// request block, and resets each memory: zeroed without fill, then through
// the model's descriptor at the fill level, then the stored instance.
void AI_fn_vResetObjectAI(AI_st_ObjectAI* pAI, u32 ulFill);
// Makes the target's model slots those of the source, in its order, and
// copies masks, priority and track entries; with both maps (object tables
// of equal order) the source's stored values replace the target's, with
// each object of the source map replaced by the target map's object at the
// same position. 1 when done, 0 for a null block.
s16 AI_fn_sRelinkObjectAI(AI_st_ObjectAI* pTarget, const AI_st_ObjectAI* pSource, const ENG_st_Array* pObjectMap,
                          const ENG_st_Array* pSourceMap);
// The group clone: the relink with the two groups' child tables as maps.
void AI_fn_vCopyObjectAIState(AI_st_ObjectAI* pDest, const AI_st_ObjectAI* pSource, void* pGroup,
                              const void* pSourceGroup);

// ---- model slots ----
// The slot of the model when present; 255 when 8 slots are used (nothing
// changes); else a new slot with its zeroed memory (filled through the
// descriptor with ucFill), the exit entry counted, one more reference.
u8 AI_fn_ucAddModel(AI_st_ObjectAI* pAI, AI_st_Model* pModel, u8 ucFill);
// Releases the slot's stored instance, strings and memory and its model,
// and closes the gap.
void AI_fn_vRemoveModel(AI_st_ObjectAI* pAI, u8 ucSlot);
// The slot whose head is the model, else 255.
u8 AI_fn_ucFindModel(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel);
// The slot whose parent chain holds the model, else 255.
u8 AI_fn_ucFindTrackOfModel(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel);
// The first defined track whose model slot is the one whose parent chain
// holds the model, else 255.
u8 AI_fn_ucFindModelTrack(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel);
// Allocates, grows (new bytes zeroed) or, with 0, frees a slot's memory; on
// a failed allocation the memory goes and its size becomes 0.
void AI_fn_vResizeModelMemory(u32 ulSize, AI_st_ObjectAI* pAI, u8 ucSlot);

// ---- as the world's activation and deletion meet a block ----
// The AI priority byte of an object's AI block (0 without a block).
u8 AI_fn_ucGetPriority(const AI_st_ObjectAI* pAI);
// The block's done flags (AI_C_ucDone...).
u8 AI_fn_ucGetDoneFlags(const AI_st_ObjectAI* pAI);
// Set when an activation sweep holds a deletion back one sweep; the AI core
// drops its references to objects being deleted and clears it.
extern u8 AI_gb_DeletionNotice;
// Raises AI_gb_DeletionNotice.
void AI_fn_vNoticeDeletion();

// ---- tracks ----
// Moves the entries from the position one place up (the last is dropped)
// and inserts a set bit at the position into both masks.
void AI_fn_vInsertTrack(AI_st_ObjectAI* pAI, u8 ucPosition);
// The track's condition slot (8 cells); a track without one gets the first
// slot no defined track uses; null when all three are used.
u32* AI_fn_plConditionSlot(AI_st_ObjectAI* pAI, u8 ucTrack);

// ---- for the game-object loader ----
// The next key of the current resource's reference list, into *pulOut too.
u32 AI_fn_ulReadKeyReference(u32* pulOut);
// State flags = (old AND NOT mask) OR bits, through the state setter.
void GAO_fn_vChangeStateBits(u16 uwMask, GAO_st_GameObject* pObject, u16 uwBits);
