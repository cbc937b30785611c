#pragma once
// The animation module's start and close, its global records, and the mask
// sets that the graph and the AI animation functions weigh bones with.
//
// Start registers the animation resource types (1481, 1140, 1122, 1100,
// 23724) with their already-loaded hooks, and makes the working mask set, the
// block of 255 mask sets, the graph manager, the request context, the
// actor-group array and the frame tasks' worker table. Close frees them.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct ANI_st_GraphManager;
struct ANI_st_RequestContext;
struct ANI_st_WorkerTable;

// ---- mask sets

// Counts of the standard layout (groups A to E) and the fixed values.
constexpr s32 ANI_C_lMaskA = 32;
constexpr s32 ANI_C_lMaskB = 64;
constexpr s32 ANI_C_lMaskC = 64;
constexpr s32 ANI_C_lMaskD = 128;
constexpr s32 ANI_C_lMaskE = 12;
constexpr s32 ANI_C_lMaskFixedValues = 23;
constexpr s32 ANI_C_lMaskStandardTotal = 323;
// Room of every set: the standard layout and one more float (the weights
// are written four at a time).
constexpr u32 ANI_C_ulMaskRoom = 324;
constexpr u8 ANI_C_ucMaskHighestIndex = 254;
constexpr u32 ANI_C_ulMaskSets = 255;

// Value groups, in pointer order.
enum : u32 {
    ANI_C_ulMaskP0 = 0,  // 1 value
    ANI_C_ulMaskP1,      // 8 values
    ANI_C_ulMaskP2,      // 12 values
    ANI_C_ulMaskE,
    ANI_C_ulMaskD,
    ANI_C_ulMaskC,
    ANI_C_ulMaskB,
    ANI_C_ulMaskA,
    ANI_C_ulMaskP8,      // 1 value
    ANI_C_ulMaskP9,      // 1 value
    ANI_C_ulMaskGroups,
};

// A self-contained mask set: the group pointers point into its own data,
// laid out as P0, P8, P9, P1, P2, then E, D, C, B, A.
struct ANI_st_MaskSet {
    f32* m_apfGroups[ANI_C_ulMaskGroups];
    s32 m_alCounts[5];  // E, D, C, B, A
    alignas(16) f32 m_afData[ANI_C_ulMaskRoom];
    s32 m_lTotal;       // A + B + C + D + E + 23
};

struct alignas(16) ANI_st_MaskSetBlock {
    u8 m_ucHighestIndex;  // 254
    ANI_st_MaskSet m_astSets[ANI_C_ulMaskSets];
};

// Lays the set out for the group counts: counts, total and pointers (values
// untouched). A negative count or a total beyond the set's room leaves the
// set unchanged.
void ANI_fn_vLayoutMaskSet(ANI_st_MaskSet* pstSet, s32 lA, s32 lB, s32 lC, s32 lD, s32 lE);
// The source's counts laid out in the destination's own data (values not
// copied); answers the destination.
ANI_st_MaskSet* ANI_fn_pCopyMaskSet(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstSource);
// The 23 fixed values, then E, D, C, B, A with the destination's counts,
// packed into the destination's data. Values a source group does not hold
// are left as they are.
void ANI_fn_vCopyMaskValues(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstSource);
// Every set of the block in the standard layout, all values 1.0.
void ANI_fn_vInitMasks(ANI_st_MaskSetBlock* pstBlock);

// The two mask-editing flags of the AI animation functions and the index of
// the block record being edited. The flags are set by the mask functions
// and cleared by the frame; no step decides by them.
struct ANI_st_MaskEditing {
    u8 m_ucEditing;
    u8 m_ucValuesEdited;
    u32 m_ulIndex;
};

// ---- module

void ANI_fn_vInitModule();
void ANI_fn_vCloseModule();

// The module's records; null before start, after close, or when their
// allocation failed.
ANI_st_MaskSet* ANI_fn_pstGetWorkingMaskSet();
ANI_st_MaskSetBlock* ANI_fn_pstGetMaskSetBlock();
ANI_st_MaskEditing* ANI_fn_pstGetMaskEditing();
ANI_st_GraphManager* ANI_fn_pstGetGraphManager();
ANI_st_RequestContext* ANI_fn_pstGetRequestContext();
ENG_st_Array* ANI_fn_pstGetActorGroups();  // ANI_st_ActorGroup*
ANI_st_WorkerTable* ANI_fn_pstGetWorkerTable();

// Releases the request context's graph, resets the graph manager and frees
// the context.
void ANI_fn_vCloseRequestContext();

// Where the module's records come from: the engine's 16-byte aligned
// allocation unless replaced (tests count and fail allocations); null
// restores it. Not for use while the module is started.
struct ANI_st_ModuleStorage {
    void* (*m_pfnAlloc)(u32 ulBytes);
    void (*m_pfnFree)(void* p);
};
void ANI_fn_vSetModuleStorage(const ANI_st_ModuleStorage* pstStorage);
// A zeroed record from the module's storage (null when out of memory), and
// its release.
void* ANI_fn_pModuleAlloc(u32 ulBytes);
void ANI_fn_vModuleFree(void* p);
