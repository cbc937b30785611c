#include "engine/foundation/eng_frame_tasks.h"

#include "engine/foundation/eng_frame_bodies.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// Colour, flags, cost, thread for 2 / 4 / 8 processors, predecessors.
const ENG_st_FrameTaskDesc ENG_g_astFrameTasks[ENG_C_ulFrameTaskCount] = {
    {"Miscellaneous", 0xFFCCCC00, &ENG_fn_lTaskMiscellaneous, 0, 0, 0x1, 0.5f, {0, 0, 0},
     {nullptr}},
    {"SuperTexture", 0xFF663300, &ENG_fn_lTaskSuperTexture, 0, 0, 0x1, 0.5f, {1, 1, 0},
     {nullptr}},
    {"SuperTextureQueue", 0xFF663300, &ENG_fn_lTaskSuperTextureQueue, 0, 0, 0x1, 0.5f, {1, 1, 5},
     {&ENG_fn_lTaskSuperTexture, nullptr}},
    {"ComputeActivation", 0xFFCCCC00, &ENG_fn_lTaskComputeActivation, 0, 0, 0, 2.0f, {1, 1, 0},
     {&ENG_fn_lTaskMiscellaneous, nullptr}},
    {"UpdateGameObjectTable", 0xFFCCCC00, &ENG_fn_lTaskUpdateGameObjectTable, 0, 0, 0, 1.0f, {0, 0, 1},
     {&ENG_fn_lTaskComputeActivation, nullptr}},
    {"Video", 0xFF9933FF, &ENG_fn_lTaskVideo, 0, 0, 0x1, 2.0f, {0, 0, 2},
     {&ENG_fn_lTaskComputeActivation, &ENG_fn_lTaskVegetationVtxUpdate, nullptr}},
    {"DeleteGameObject", 0xFFCCCC00, &ENG_fn_lTaskDeleteGameObject, 0, 0, 0, 3.0f, {1, 1, 2},
     {&ENG_fn_lTaskComputeActivation, nullptr}},
    {"UpdateAABox", 0xFFCCCC00, &ENG_fn_lTaskUpdateAABox, 0, 0, 0, 5.0f, {1, 1, 3},
     {&ENG_fn_lTaskComputeActivation, nullptr}},
    {"UpdateVisibleTables", 0xFF4D4D4D, &ENG_fn_lTaskUpdateVisibleTables, 0, 0, 0, 1.0f, {1, 1, 2},
     {&ENG_fn_lTaskDeleteGameObject, nullptr}},
    {"ResetStaticObjectGroup", 0xFF4D4D4D, &ENG_fn_lTaskResetStaticObjectGroup, 0, 0, 0x1, 10.0f, {0, 0, 3},
     {&ENG_fn_lTaskUpdateVisibleTables, nullptr}},
    {"Update object table [DynaUpdate]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableDynaUpdate, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Update object table [Sound]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableSound, 0, 0, 0, 0.5f, {0, 0, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Update object table [Light]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableLight, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Update object table [Deflector]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableDeflector, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Impact manager", 0xFFFFFF00, &ENG_fn_lTaskImpactManager, 0, 0, 0, 0.1f, {1, 1, 3},
     {&ENG_fn_lTaskDeleteGameObject, nullptr}},
    {"ResetSafeData", 0xFF4D4D4D, &ENG_fn_lTaskResetSafeData, 0, 0, 0x1, 0.5f, {0, 0, 2},
     {&ENG_fn_lTaskUpdateVisibleTables, nullptr}},
    {"UpdateCrossViewportInfo", 0xFF4D4D4D, &ENG_fn_lTaskUpdateCrossViewportInfo, 0, 0, 0x1, 1.0f, {0, 0, 5},
     {&ENG_fn_lTaskUpdateVisibleTables, nullptr}},
    {"Sweep & Prune", 0xFFFFFF00, &ENG_fn_lTaskSweepAndPrune, 0, 0, 0, 5.0f, {1, 1, 0},
     {&ENG_fn_lTaskUpdateAABox, &ENG_fn_lTaskDeleteGameObject, nullptr}},
    {"Visibility", 0xFF4D4D4D, &ENG_fn_lTaskVisibility, 0, 0, 0, 20.0f, {1, 1, 5},
     {&ENG_fn_lTaskUpdateAABox, &ENG_fn_lTaskDeleteGameObject, &ENG_fn_lTaskSweepAndPrune, nullptr}},
    {"VegetationPreUpdate", 0xFF808080, &ENG_fn_lTaskVegetationPreUpdate, 0, 0, 0, 0.5f, {0, 0, 2},
     {&ENG_fn_lTaskUpdateTableLight, &ENG_fn_lTaskDeleteGameObject, nullptr}},
    {"VegetationVtxUpdate", 0xFF808080, &ENG_fn_lTaskVegetationVtxUpdate, 0, 0, 0, 0.5f, {0, 0, 2},
     {&ENG_fn_lTaskUpdateTableLight, &ENG_fn_lTaskVegetationPreUpdate, nullptr}},
    {"StoreSafeData", 0xFF4D4D4D, &ENG_fn_lTaskStoreSafeData, 0, 0, 0x1, 20.0f, {0, 0, 2},
     {&ENG_fn_lTaskResetSafeData, &ENG_fn_lTaskUpdateVisibleTables, &ENG_fn_lTaskUpdateTableLight,
      &ENG_fn_lTaskUpdateCrossViewportInfo, &ENG_fn_lTaskSweepAndPrune, &ENG_fn_lTaskVisibility,
      &ENG_fn_lTaskVegetationPreUpdate, nullptr}},
    {"Update object table [Anim]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableAnim, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Animation (begin)", 0xFFFF9900, &ENG_fn_lTaskAnimationBegin, 0, 0, 0, 1.0f, {1, 1, 0},
     {&ENG_fn_lTaskUpdateTableAnim, &ENG_fn_lTaskStoreSafeData, nullptr}},
    {"Animation (main1)", 0xFFFF9900, &ENG_fn_lTaskAnimationMain1, 0, 0, 0, 20.0f, {1, 1, 0},
     {&ENG_fn_lTaskAnimationBegin, nullptr}},
    {"Animation (main2)", 0xFFFF9900, &ENG_fn_lTaskAnimationMain2, 0, 0, 0, 20.0f, {1, 1, 1},
     {&ENG_fn_lTaskAnimationBegin, nullptr}},
    {"Animation (end)", 0xFFFF9900, &ENG_fn_lTaskAnimationEnd, 0, 0, 0, 0.1f, {1, 1, 0},
     {&ENG_fn_lTaskAnimationMain1, &ENG_fn_lTaskAnimationMain2, nullptr}},
    {"Animation requests", 0xFFFF9900, &ENG_fn_lTaskAnimationRequests, 0, 0, 0, 1.0f, {1, 1, 0},
     {&ENG_fn_lTaskUpdateTableAnim, &ENG_fn_lTaskAnimationEnd, &ENG_fn_lTaskImpactManager, nullptr}},
    {"Update object table [SeqObj]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableSeqObj, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Sequence", 0xFF800000, &ENG_fn_lTaskSequence, 0, 0, 0, 0.5f, {1, 1, 2},
     {&ENG_fn_lTaskUpdateTableSeqObj, &ENG_fn_lTaskAnimationRequests, nullptr}},
    {"Dynamics Update", 0xFF000099, &ENG_fn_lTaskDynamicsUpdate, 0, 0, 0, 15.0f, {0, 0, 4},
     {&ENG_fn_lTaskUpdateTableDynaUpdate, &ENG_fn_lTaskImpactManager, nullptr}},
    {"Sound Update GaoInfo", 0xFF9933FF, &ENG_fn_lTaskSoundUpdateGaoInfo, 0, 0, 0, 0.5f, {0, 0, 4},
     {&ENG_fn_lTaskDynamicsUpdate, nullptr}},
    {"Dynamics Simulate", 0xFF000099, &ENG_fn_lTaskDynamicsSimulate, 0, 0, 0, 20.0f, {0, 0, 4},
     {&ENG_fn_lTaskSoundUpdateGaoInfo, &ENG_fn_lTaskDynamicsUpdate, nullptr}},
    {"Dynamics RunOneFrame", 0xFF0000FF, &ENG_fn_lTaskDynamicsRunOneFrame, 0, 0, 0, 60.0f, {0, 0, 4},
     {&ENG_fn_lTaskDynamicsSimulate, nullptr}},
    {"UpdateQuadTreeLinks", 0xFF4D4D4D, &ENG_fn_lTaskUpdateQuadTreeLinks, 0, 0, 0x1, 2.0f, {0, 0, 5},
     {&ENG_fn_lTaskUpdateVisibleTables, &ENG_fn_lTaskUpdateAABox, nullptr}},
    {"GUI", 0xFF9933FF, &ENG_fn_lTaskGUI, 0, 0, 0, 15.0f, {0, 0, 5},
     {&ENG_fn_lTaskComputeActivation, nullptr}},
    {"Special FX", 0xFF808080, &ENG_fn_lTaskSpecialFX, 0, 0, 0, 0.5f, {0, 0, 2},
     {&ENG_fn_lTaskUpdateVisibleTables, &ENG_fn_lTaskImpactManager, nullptr}},
    {"SuperTextureAfter", 0xFF663300, &ENG_fn_lTaskSuperTextureAfter, 0, 0, 0x1, 0.5f, {0, 0, 2},
     {&ENG_fn_lTaskDraw, nullptr}},
    {"Sound", 0xFF9933FF, &ENG_fn_lTaskSound, 0, 0, 0, 4.0f, {0, 0, 4},
     {&ENG_fn_lTaskUpdateTableSound, &ENG_fn_lTaskDynamicsRunOneFrame, nullptr}},
    {"Update object table [Navi]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableNavi, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Navobject", 0xFF008000, &ENG_fn_lTaskNavobject, 0, 0, 0, 4.0f, {1, 1, 0},
     {&ENG_fn_lTaskUpdateTableNavi, &ENG_fn_lTaskSweepAndPrune, nullptr}},
    {"Update object table [dyna]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableDyna, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"PathfindSynchro", 0xFF008000, &ENG_fn_lTaskPathfindSynchro, 0, 0, 0, 0.5f, {1, 1, 1},
     {nullptr}},
    {"Update object table [AI]", 0xFFCCCC00, &ENG_fn_lTaskUpdateTableAI, 0, 0, 0, 0.5f, {1, 1, 1},
     {&ENG_fn_lTaskUpdateGameObjectTable, nullptr}},
    {"Update AI object table", 0xFFFF0000, &ENG_fn_lTaskUpdateAIObjectTable, 0, 0, 0, 5.0f, {1, 1, 0},
     {&ENG_fn_lTaskUpdateTableAI, nullptr}},
    {"Dynamics fetch after AI", 0xFF000099, &ENG_fn_lTaskDynamicsFetchAfterAI, 0, 0, 0, 15.0f, {1, 1, 0},
     {&ENG_fn_lTaskDynamicsRunOneFrame, &ENG_fn_lTaskSound, &ENG_fn_lTaskUpdateTableDyna, &ENG_fn_lTaskAI, nullptr}},
    {"Joint control", 0xFF800000, &ENG_fn_lTaskJointControl, 0, 0, 0, 2.0f, {1, 1, 0},
     {&ENG_fn_lTaskAI, &ENG_fn_lTaskDynamicsFetchAfterAI, nullptr}},
    {"Verlet", 0xFF800000, &ENG_fn_lTaskVerlet, 0, 0, 0, 0.1f, {1, 1, 0},
     {&ENG_fn_lTaskJointControl, nullptr}},
    {"Pathfind", 0xFF008000, &ENG_fn_lTaskPathfind, 0, 0, 0, 20.0f, {1, 1, 3},
     {&ENG_fn_lTaskUpdateTableNavi, &ENG_fn_lTaskPathfindSynchro, &ENG_fn_lTaskNavobject, nullptr}},
    {"Real time loading after AI", 0xFF663300, &ENG_fn_lTaskRealTimeLoading, 0, 0, 0x81, 1.0f, {1, 1, 4},
     {&ENG_fn_lTaskDynamicsFetchAfterAI, &ENG_fn_lTaskSuperTextureAfter, nullptr}},
    {"Debug communication", 0xFFCCCC00, &ENG_fn_lTaskDebugCommunication, 0, 0, 0x3, 1.0f, {1, 1, 0},
     {&ENG_fn_lTaskSequence, nullptr}},
    {"Draw", 0xFFCDCDCD, &ENG_fn_lTaskDraw, 0, 0, 0x61, 200.0f, {0, 0, 2},
     {&ENG_fn_lTaskVideo, &ENG_fn_lTaskGUI, &ENG_fn_lTaskSpecialFX, &ENG_fn_lTaskVegetationVtxUpdate,
      &ENG_fn_lTaskResetStaticObjectGroup, &ENG_fn_lTaskVisibility, &ENG_fn_lTaskStoreSafeData,
      &ENG_fn_lTaskUpdateQuadTreeLinks, &ENG_fn_lTaskSuperTextureQueue, nullptr}},
    {"Dust FX", 0xFF808080, &ENG_fn_lTaskDustFX, 0, 0, 0, 20.0f, {0, 0, 3},
     {&ENG_fn_lTaskUpdateTableDeflector, &ENG_fn_lTaskAI, nullptr}},
    {"AI", 0xFFFF0000, &ENG_fn_lTaskAI, 0, 0, 0x20, 100.0f, {1, 1, 0},
     {&ENG_fn_lTaskGUI, &ENG_fn_lTaskPathfindSynchro, &ENG_fn_lTaskUpdateAIObjectTable, &ENG_fn_lTaskDynamicsSimulate,
      &ENG_fn_lTaskSweepAndPrune, &ENG_fn_lTaskVisibility, &ENG_fn_lTaskSequence, &ENG_fn_lTaskNavobject, nullptr}},
};

namespace {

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
    return -1;
}

ENG_st_FrameTaskPair* ENG_fn_pSortFrameTasks(const ENG_st_FrameTaskDesc* pTable, u32 ulTableCount, u32* pulCount)
{
    *pulCount = 0;
    auto* pList = static_cast<ENG_st_FrameTaskPair*>(
        ENG_fn_pAlignedAlloc16(static_cast<u32>(sizeof(ENG_st_FrameTaskPair) * (ulTableCount ? ulTableCount : 1))));
    auto* pbPlaced = static_cast<bool*>(ENG_fn_pAlignedAlloc16(ulTableCount ? ulTableCount : 1));
    if (!pList || !pbPlaced) {
        ENG_fn_vAlignedFree16(pList);
        ENG_fn_vAlignedFree16(pbPlaced);
        Trov::Log(Trov::LogError, "Frame task list: out of memory\n");
        return nullptr;
    }
    std::memset(pbPlaced, 0, ulTableCount);

    // Passes in table order; a task appended earlier in the same pass counts.
    u32 ulPlaced = 0;
    while (ulPlaced < ulTableCount) {
        const u32 ulBefore = ulPlaced;
        for (u32 t = 0; t < ulTableCount; ++t) {
            if (pbPlaced[t])
                continue;
            const ENG_st_FrameTaskDesc& desc = pTable[t];
            bool bReady = true;
            for (u32 p = 0; p < ENG_C_ulMaxPredecessors && desc.m_apfnPredecessors[p]; ++p) {
                if (!IsPlaced(pList, ulPlaced, desc.m_apfnPredecessors[p])) {
                    bReady = false;
                    break;
                }
            }
            if (bReady) {
                pList[ulPlaced].m_pstDesc = &desc;
                pList[ulPlaced].m_ulSlot = 0;
                ++ulPlaced;
                pbPlaced[t] = true;
            }
        }
        // A pass that places nothing never will: a cycle or a predecessor
        // that is not in the table. Report it instead of looping.
        if (ulPlaced == ulBefore) {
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

ENG_st_FrameTaskPair* ENG_fn_pSortFrameTasks(u32* pulCount)
{
    return ENG_fn_pSortFrameTasks(ENG_g_astFrameTasks, ENG_C_ulFrameTaskCount, pulCount);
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
        task = ENG_st_FrameTask{};
        task.m_uwFlags = static_cast<u16>(desc.m_ulFlags);
        task.m_ucThread = 255;
        task.m_ulColour = desc.m_ulColour;
        task.m_pfnBody = desc.m_pfnBody;
        if (pBodies && pTable) {
            const ENG_tdpfn_lTask pfnBody = pBodies[&desc - pTable];
            if (pfnBody)
                task.m_pfnBody = pfnBody;
        }
        task.m_szName = desc.m_szName;
        ENG_fn_vInitTaskSync(&m.m_astTaskSync[n]);

        m.m_lTaskCount = static_cast<s32>(n + 1);
        pList[i].m_ulSlot = n;
        task.m_fCost = desc.m_fCost;

        u32 ulThread = lColumn < 0 ? 0 : desc.m_aulThread[lColumn];
        // A thread that does not exist would leave the task unrun and the
        // frame waiting for ever: the main thread takes it.
        if (ulThread >= m.m_ulProcessorCount)
            ulThread = 0;
        task.m_ucThread = static_cast<u8>(ulThread);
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
            while (b < ulCount && pList[b].m_pstDesc->m_pfnBody != pfnPredecessor)
                ++b;
            if (b == ulCount)
                continue;
            ENG_st_FrameTask& pred = m.m_astTasks[pList[b].m_ulSlot];
            if (pred.m_ucSuccessorCount >= ENG_C_ulMaxTaskLinks ||
                task.m_ucPredecessorCount >= ENG_C_ulMaxTaskLinks) {
                Trov::LogF(Trov::LogError, "Frame task \"%s\": too many links\n", desc.m_szName);
                continue;
            }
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
    ENG_st_FrameTaskPair* pList = ENG_fn_pSortFrameTasks(pTable, ulTableCount, &ulCount);
    if (!pList)
        return false;
    ENG_fn_vRegisterFrameTasks(poManager, ulCount, pList, pTable, pBodies);
    ENG_fn_vLinkFrameTasks(poManager, pList, ulCount);
    ENG_fn_vFreeFrameTaskList(pList);
    return true;
}

bool ENG_fn_bBuildFrameGraph()
{
    return ENG_g_pTaskManager &&
           ENG_fn_bBuildFrameGraph(ENG_g_pTaskManager, ENG_g_astFrameTasks, ENG_C_ulFrameTaskCount, nullptr);
}
