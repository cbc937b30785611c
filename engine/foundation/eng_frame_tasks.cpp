/*
 * Turns a table of task descriptions into linked entries of a task manager, in three steps that
 * must keep their order: sort, register, link. The list of pairs made by the sort carries the
 * state between them: registration writes each task's slot into its pair, and linking reads the
 * slots back to join tasks by pointer. Throughout, a task is identified by the body pointer in its
 * table entry, even when another body is registered to run. ENG_fn_bBuildFrameGraph runs the
 * sequence on a given manager and frees the list at the end.
 */
#include "engine/foundation/eng_frame_tasks.h"

#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Searches just the first ulPlaced entries, because the sort has not written the rest of the list
// yet.
bool IsPlaced(const ENG_st_FrameTaskPair* pList, u32 ulPlaced, ENG_tdpfn_lTask pfnBody)
{
    for (u32 i = 0; i < ulPlaced; ++i)
        if (pList[i].m_pstDesc->m_pfnBody == pfnBody)
            return true;
    return false;
}

}  // namespace

s32 ENG_fn_lThreadColumn(u32 ulProcessorCount)
{
    if (ulProcessorCount >= 6)
        return 2;
    if (ulProcessorCount >= 4)
        return 1;
    if (ulProcessorCount >= 2)
        return 0;
    // Not usable as an index: registration tests for a negative column and puts the task on thread
    // 0.
    return -1;
}

ENG_st_FrameTaskPair* ENG_fn_pSortFrameTasks(const ENG_st_FrameTaskDesc* pTable, u32 ulTableCount, u32* pulCount)
{
    *pulCount = 0;
    // An empty table still asks for one element, so a null answer means failure; the caller then
    // gets a list with count 0 that it has to free.
    auto* pList = static_cast<ENG_st_FrameTaskPair*>(
        ENG_fn_pAlignedAlloc16(static_cast<u32>(sizeof(ENG_st_FrameTaskPair) * (ulTableCount ? ulTableCount : 1))));
    auto* pbPlaced = static_cast<bool*>(ENG_fn_pAlignedAlloc16(ulTableCount ? ulTableCount : 1));
    // One allocation may have succeeded without the other, so both are given back.
    if (!pList || !pbPlaced) {
        ENG_fn_vAlignedFree16(pList);
        ENG_fn_vAlignedFree16(pbPlaced);
        Trov::Log(Trov::LogError, "Frame task list: out of memory\n");
        return nullptr;
    }
    std::memset(pbPlaced, 0, ulTableCount);

    // Passes in table order; a task appended earlier in the same pass counts.
    u32 ulPlaced = 0;
    // The number of passes depends on the table's order. With A before B before C, each needing
    // the one before, a single pass places them; listed as C, B, A they take three passes, one
    // task each.
    while (ulPlaced < ulTableCount) {
        const u32 ulBefore = ulPlaced;
        for (u32 t = 0; t < ulTableCount; ++t) {
            if (pbPlaced[t])
                continue;
            const ENG_st_FrameTaskDesc& desc = pTable[t];
            bool bReady = true;
            // Ends at the first null or after 16 pointers, so a full array needs no terminator. A
            // task whose first pointer is null stays ready and is placed in the first pass.
            for (u32 p = 0; p < ENG_C_ulMaxPredecessors && desc.m_apfnPredecessors[p]; ++p) {
                if (!IsPlaced(pList, ulPlaced, desc.m_apfnPredecessors[p])) {
                    bReady = false;
                    break;
                }
            }
            if (bReady) {
                // The list points into pTable, so the table must outlive it. Slot 0 is a
                // placeholder until registration writes the real one.
                pList[ulPlaced].m_pstDesc = &desc;
                pList[ulPlaced].m_ulSlot = 0;
                ++ulPlaced;
                pbPlaced[t] = true;
            }
        }
        // A pass that places nothing never will: a cycle or a predecessor
        // that is not in the table. Report it instead of looping.
        if (ulPlaced == ulBefore) {
            // Names the first task left over, which may merely depend on a cycle and not be part
            // of it.
            for (u32 t = 0; t < ulTableCount; ++t) {
                if (!pbPlaced[t]) {
                    Trov::LogF(Trov::LogError,
                               "Frame task \"%s\" cannot be ordered: its predecessors form a cycle or are not in the "
                               "table\n",
                               pTable[t].m_szName);
                    break;
                }
            }
            ENG_fn_vAlignedFree16(pbPlaced);
            ENG_fn_vAlignedFree16(pList);
            return nullptr;
        }
    }
    ENG_fn_vAlignedFree16(pbPlaced);
    *pulCount = ulPlaced;
    return pList;
}

void ENG_fn_vFreeFrameTaskList(ENG_st_FrameTaskPair* pList)
{
    ENG_fn_vAlignedFree16(pList);
}

void ENG_fn_vRegisterFrameTasks(ENG_cl_TaskManager* poManager, u32 ulCount, ENG_st_FrameTaskPair* pList,
                                const ENG_st_FrameTaskDesc* pTable, const ENG_tdpfn_lTask* pBodies)
{
    ENG_cl_TaskManager& m = *poManager;
    const s32 lColumn = ENG_fn_lThreadColumn(m.m_ulProcessorCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const u32 n = static_cast<u32>(m.m_lTaskCount);
        if (n >= ENG_C_ulMaxFrameTasks) {
            Trov::LogF(Trov::LogError, "Frame task \"%s\" not registered: the task manager is full\n",
                       pList[i].m_pstDesc->m_szName);
            continue;
        }
        const ENG_st_FrameTaskDesc& desc = *pList[i].m_pstDesc;
        ENG_st_FrameTask& task = m.m_astTasks[n];
        // After a rebuild the slot can still hold a task of the earlier graph, since the rebuild
        // just sets the count to 0. Resetting it clears the link counts that linking appends to.
        task = ENG_st_FrameTask{};
        // The task keeps the low 16 bits of the flags; the draw-thread test below reads the full
        // word from the table.
        task.m_uwFlags = static_cast<u16>(desc.m_ulFlags);
        task.m_ucThread = 255;
        task.m_ulColour = desc.m_ulColour;
        task.m_pfnBody = desc.m_pfnBody;
        if (pBodies && pTable) {
            // The list is in sorted order but pBodies in table order, so the index comes from the
            // description's address: a pair pointing at pTable[5] takes pBodies[5] wherever it
            // stands in the list. This requires the list to have been made from this same pTable.
            // A null replacement keeps the table's body.
            const ENG_tdpfn_lTask pfnBody = pBodies[&desc - pTable];
            if (pfnBody)
                task.m_pfnBody = pfnBody;
        }
        task.m_szName = desc.m_szName;
        ENG_fn_vInitTaskSync(&m.m_astTaskSync[n]);

        m.m_lTaskCount = static_cast<s32>(n + 1);
        pList[i].m_ulSlot = n;
        task.m_fCost = desc.m_fCost;

        // With 6 processors the third column applies; a thread of 7 there fails the check below
        // and becomes 0.
        u32 ulThread = lColumn < 0 ? 0 : desc.m_aulThread[lColumn];
        // A thread that does not exist would leave the task unrun and the
        // frame waiting for ever: the main thread takes it.
        if (ulThread >= m.m_ulProcessorCount)
            ulThread = 0;
        task.m_ucThread = static_cast<u8>(ulThread);
        // When several tasks carry the flag, the last one registered decides the draw thread.
        if ((desc.m_ulFlags & ENG_C_ulTaskDrawThread) && m.m_pstProfile)
            m.m_pstProfile->m_ulDrawThread = ulThread;
    }
}

void ENG_fn_vRegisterFrameTasks(u32 ulCount, ENG_st_FrameTaskPair* pList)
{
    if (ENG_g_pTaskManager)
        ENG_fn_vRegisterFrameTasks(ENG_g_pTaskManager, ulCount, pList, nullptr, nullptr);
}

void ENG_fn_vLinkFrameTasks(ENG_cl_TaskManager* poManager, ENG_st_FrameTaskPair* pList, u32 ulCount)
{
    ENG_cl_TaskManager& m = *poManager;
    for (u32 c = 0; c < ulCount; ++c) {
        const ENG_st_FrameTaskDesc& desc = *pList[c].m_pstDesc;
        ENG_st_FrameTask& task = m.m_astTasks[pList[c].m_ulSlot];
        for (u32 p = 0; p < ENG_C_ulMaxPredecessors && desc.m_apfnPredecessors[p]; ++p) {
            const ENG_tdpfn_lTask pfnPredecessor = desc.m_apfnPredecessors[p];
            u32 b = 0;
            // Compares with the table's bodies, not with the body registered in the task, so the
            // links still come out right when pBodies replaced it.
            while (b < ulCount && pList[b].m_pstDesc->m_pfnBody != pfnPredecessor)
                ++b;
            // A sorted list holds every predecessor its tasks name, so this skip matters for lists
            // put together another way.
            if (b == ulCount)
                continue;
            ENG_st_FrameTask& pred = m.m_astTasks[pList[b].m_ulSlot];
            // Both ends are checked before either is written, so a link exists on both sides or on
            // neither.
            if (pred.m_ucSuccessorCount >= ENG_C_ulMaxTaskLinks ||
                task.m_ucPredecessorCount >= ENG_C_ulMaxTaskLinks) {
                Trov::LogF(Trov::LogError, "Frame task \"%s\": too many links\n", desc.m_szName);
                continue;
            }
            // The two directions differ: a predecessor points at its follower's sync object, while
            // the follower points at the predecessor's task. Both point into the manager's arrays,
            // which must stay where they are.
            pred.m_apstSuccessors[pred.m_ucSuccessorCount++] = &m.m_astTaskSync[pList[c].m_ulSlot];
            task.m_apstPredecessors[task.m_ucPredecessorCount++] = &pred;
        }
    }
}

void ENG_fn_vLinkFrameTasks(ENG_st_FrameTaskPair* pList, u32 ulCount)
{
    if (ENG_g_pTaskManager)
        ENG_fn_vLinkFrameTasks(ENG_g_pTaskManager, pList, ulCount);
}

bool ENG_fn_bBuildFrameGraph(ENG_cl_TaskManager* poManager, const ENG_st_FrameTaskDesc* pTable, u32 ulTableCount,
                             const ENG_tdpfn_lTask* pBodies)
{
    u32 ulCount = 0;
    // Sorting comes before the manager is touched, so a table that cannot be ordered leaves an
    // existing graph as it was.
    ENG_st_FrameTaskPair* pList = ENG_fn_pSortFrameTasks(pTable, ulTableCount, &ulCount);
    if (!pList)
        return false;
    // Built again (an engine started a second time on the same manager): the
    // graph starts from an empty task table. Appended to the first, every
    // task would run twice and the copies would wait on each other's links.
    if (poManager->m_lTaskCount != 0) {
        Trov::LogF(Trov::LogInfo, "Frame graph built again: its %d tasks are replaced\n", poManager->m_lTaskCount);
        poManager->m_lTaskCount = 0;
    }
    ENG_fn_vRegisterFrameTasks(poManager, ulCount, pList, pTable, pBodies);
    ENG_fn_vLinkFrameTasks(poManager, pList, ulCount);
    // The tasks point at each other and at the table's names, not at the list, so it can go now.
    ENG_fn_vFreeFrameTaskList(pList);
    return true;
}
