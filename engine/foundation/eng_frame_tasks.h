#pragma once
// The frame graph's mechanism: a table of named tasks with their
// predecessors, put in dependency order, registered in the task manager and
// linked. The engine's own table is engine/exe/eng_frame_table.h.
#include "engine/foundation/eng_task.h"
#include "trov/core/trov_types.h"

constexpr u32 ENG_C_ulMaxPredecessors = 16;   // a null pointer ends the list

// Thread columns: for 2, 4 and 8 processors.
constexpr u32 ENG_C_ulThreadColumns = 3;

struct ENG_st_FrameTaskDesc {
    const char* m_szName;
    u32 m_ulColour;                 // ARGB, for the frame profile display
    ENG_tdpfn_lTask m_pfnBody;      // also the task's identity in predecessor lists
    u32 m_ulUnused1;
    u32 m_ulUnused2;
    u32 m_ulFlags;
    f32 m_fCost;                    // 1/100 of a 60 Hz frame
    u32 m_aulThread[ENG_C_ulThreadColumns];
    ENG_tdpfn_lTask m_apfnPredecessors[ENG_C_ulMaxPredecessors];
};

// One entry of the ordered list: a table entry and its slot in the manager.
struct ENG_st_FrameTaskPair {
    const ENG_st_FrameTaskDesc* m_pstDesc;
    u32 m_ulSlot;
};

// The thread column for a processor count: -1 for one processor (everything
// on the main thread), 0 for 2 or 3, 1 for 4 or 5, 2 for 6 or more.
s32 ENG_fn_lThreadColumn(u32 ulProcessorCount);

// Puts the table in dependency order. Returns the 16-byte aligned list (free
// it with ENG_fn_vFreeFrameTaskList) and its count; null and 0, with an error
// logged, when the table has a cycle or names a predecessor it does not hold.
ENG_st_FrameTaskPair* ENG_fn_pSortFrameTasks(const ENG_st_FrameTaskDesc* pTable, u32 ulTableCount, u32* pulCount);
void ENG_fn_vFreeFrameTaskList(ENG_st_FrameTaskPair* pList);

// Appends one task entry per pair to the manager and records its slot. The
// bodies come from the table unless pBodies (indexed like pTable) replaces
// them; names, flags and predecessors always come from the table.
void ENG_fn_vRegisterFrameTasks(ENG_cl_TaskManager* poManager, u32 ulCount, ENG_st_FrameTaskPair* pList,
                                const ENG_st_FrameTaskDesc* pTable, const ENG_tdpfn_lTask* pBodies);
void ENG_fn_vRegisterFrameTasks(u32 ulCount, ENG_st_FrameTaskPair* pList);

// Fills the predecessor and successor links of the registered tasks.
void ENG_fn_vLinkFrameTasks(ENG_cl_TaskManager* poManager, ENG_st_FrameTaskPair* pList, u32 ulCount);
void ENG_fn_vLinkFrameTasks(ENG_st_FrameTaskPair* pList, u32 ulCount);

// Sort, register, link and free the list. False when the table cannot be
// ordered.
bool ENG_fn_bBuildFrameGraph(ENG_cl_TaskManager* poManager, const ENG_st_FrameTaskDesc* pTable, u32 ulTableCount,
                             const ENG_tdpfn_lTask* pBodies);
