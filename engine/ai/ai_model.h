#pragma once
// AI models (resource type 1312): a model's code (state and function records
// of interpreter nodes), its static data, the layout of the memory each
// object using it gets, the models it uses, its parent and its two special
// entries. Loaded models sit in the model table (at most 4,096); a model
// derived from a parent inherits the records it leaves empty once the parent
// is ready. Models that use each other are freed together when the last
// outside reference goes.
//
// Code records keep their stored bytes; each word their reference list names
// holds, once its load completes, the cell of the loaded resource.
#include "engine/ai/ai_module_interface.h"
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct AI_st_MemoryDescriptor;
struct AI_st_NameTable;

constexpr u32 AI_C_ulMaxModels = 4096;
constexpr u32 AI_C_ulMaxUsedModels = 192;
// The most static data, and the most memory each using object gets, that a
// model may declare. Both are cleared whole when made, whatever the record's
// size: a few header bytes asking for tens of megabytes would cost every load
// and every object that much.
constexpr u32 AI_C_ulMaxModelMemory = 1u << 20;
constexpr u8 AI_C_ucNoEntry = 255;
// Header bytes of a state record (locals, reference list position, exit
// offset) and of a function record (locals, reference list position).
constexpr u32 AI_C_ulStateHeader = 8;
constexpr u32 AI_C_ulFunctionHeader = 4;

// Model flags.
enum : u8 {
    AI_C_ucModelReady = 0x01,
    AI_C_ucModelHasWaiting = 0x02,
    AI_C_ucModelWaitsParent = 0x04,
    AI_C_ucModelNoLine = 0x08,  // its line of parents leads back or runs past AI_C_ulParentLine: no parent
    AI_C_ucModelParentFunctions = 0x80,  // no function records of its own while its parent has some
};
// Held-by-models word: count in bits 0-12, marks of the cycle check.
enum : u16 {
    AI_C_uwHeldCount = 0x1FFF,
    AI_C_uwReachesModel = 0x2000,
    AI_C_uwVisited = 0x4000,
};
// Child word: loaded children in bits 0-13.
enum : u16 {
    AI_C_uwChildCount = 0x3FFF,
    AI_C_uwFreePending = 0x4000,
    AI_C_uwBoundMark = 0x8000,
};

// A state or function record as loaded: its bytes, the word positions that
// its reference list names and the resources loaded for them (the loader
// fills the slots; once every reference of the model is in, their cells are
// written into the words).
struct AI_st_CodeRecord {
    u8* m_pBytes;         // the record (16-byte aligned); nodes follow the header
    u32 m_ulSize;         // bytes
    u16* m_puwPositions;  // word positions, m_uwReferenceCount of them
    void** m_ppResources;
    u16 m_uwReferenceCount;
    // What the code check proved (engine/ai/ai_code_check.h): 0 not checked
    // yet, 1 proven, 2 refused (m_szRefused says why); the map has a bit per
    // word of the code, set where a statement starts.
    u8 m_ucChecked;
    const char* m_szRefused;
    u32* m_pulStatements;
    u32 m_ulStatementWords;
};

struct AI_st_Model {
    s16 m_wRefCount;
    u8 m_ucFlags;
    u8 m_ucStateCount;
    u16 m_uwFunctionCount;
    u32 m_ulStaticSize;
    u32 m_ulObjectMemorySize;
    AI_st_CodeRecord** m_ppstStates;     // null entries inherit from the parent
    AI_st_CodeRecord** m_ppstFunctions;
    u8* m_pStaticData;
    AI_st_MemoryDescriptor* m_pstStaticDescriptor;
    AI_st_MemoryDescriptor* m_pstObjectDescriptor;
    AI_st_Model* m_pstParent;
    void* m_pBehaviour;  // compiled behaviour object; null for the interpreter
    u16 m_uwHeldByModels;
    s16 m_wUsedModelCount;
    AI_st_Model* m_apstUsedModels[AI_C_ulMaxUsedModels];
    u16 m_uwTableIndex;
    u16 m_uwChildWord;
    ENG_st_Array* m_pstWaitingList;  // AI_st_Model* waiting for this one to be ready
    AI_st_NameTable* m_pstNameTable;
    u8 m_ucInitEntry;
    u8 m_ucExitEntry;
};

// The model table.
u32 AI_fn_ulGetModelCount();
AI_st_Model* AI_fn_pstGetModel(u32 ulIndex);
// True when the pointer is a model of the table.
bool AI_fn_bIsModel(const void* pModel);

// Load callback of type 1312 (registered at AI start). Null when the entry
// is damaged, names more than 192 used models, or the table is full. The
// loader fills slots inside the model as the resources it names arrive: a
// model is released only once the loads it asked for are done (the world
// load waits for all of them).
void* AI_fn_pstLoadModel(s32 lIndex, void* pData, u32, u32);
// A zeroed model appended to the table, both entries 255; null when the
// table holds 4,096 models or the model cannot be allocated.
AI_st_Model* AI_fn_pstNewModel();
// One more holder of the model; false when its count is full (32,767), the
// holder then going without it (the count as it was).
bool AI_fn_bHoldModel(AI_st_Model* pModel);
// Drops one reference (see the cycle check in the source).
void AI_fn_vReleaseModel(AI_st_Model* pModel);
// Address of a static variable: while the parent exists and the offset lies
// in its static data, the parent's (at most AI_C_ulParentLine parents up);
// null when the offset lies beyond the static data of the model reached.
u8* AI_fn_pTranslateAddress(AI_st_Model* pModel, u32 ulOffset);
// Resets the static data of every model of the table with a static
// descriptor at the level.
void AI_fn_vResetModelStatics(u32 ulLevel);
// Releases the resources that a record's reference words name.
void AI_fn_vReleaseCodeReferences(const AI_st_CodeRecord* pstRecord);
// The state and function records of a model, parent records included once
// the model is ready; null out of range.
AI_st_CodeRecord* AI_fn_pstGetStateRecord(const AI_st_Model* pModel, u32 ulState);
AI_st_CodeRecord* AI_fn_pstGetFunctionRecord(const AI_st_Model* pModel, u32 ulFunction);
// The loaded model of a key (null when the key names no loaded model).
AI_st_Model* AI_fn_pstGetLoadedModel(u32 ulKey);
