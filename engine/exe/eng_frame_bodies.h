#pragma once
// The bodies of the 54 frame tasks: thin calls into the work of the
// subsystems they serve. Every body answers 0.
#include "trov/core/trov_types.h"

s32 ENG_fn_lTaskMiscellaneous();
s32 ENG_fn_lTaskSuperTexture();
s32 ENG_fn_lTaskSuperTextureQueue();
s32 ENG_fn_lTaskComputeActivation();
s32 ENG_fn_lTaskUpdateGameObjectTable();
s32 ENG_fn_lTaskVideo();
s32 ENG_fn_lTaskDeleteGameObject();
s32 ENG_fn_lTaskUpdateAABox();
s32 ENG_fn_lTaskUpdateVisibleTables();
s32 ENG_fn_lTaskResetStaticObjectGroup();
s32 ENG_fn_lTaskUpdateTableDynaUpdate();
s32 ENG_fn_lTaskUpdateTableSound();
s32 ENG_fn_lTaskUpdateTableLight();
s32 ENG_fn_lTaskUpdateTableDeflector();
s32 ENG_fn_lTaskImpactManager();
s32 ENG_fn_lTaskResetSafeData();
s32 ENG_fn_lTaskUpdateCrossViewportInfo();
s32 ENG_fn_lTaskSweepAndPrune();
s32 ENG_fn_lTaskVisibility();
s32 ENG_fn_lTaskVegetationPreUpdate();
s32 ENG_fn_lTaskVegetationVtxUpdate();
s32 ENG_fn_lTaskStoreSafeData();
s32 ENG_fn_lTaskUpdateTableAnim();
s32 ENG_fn_lTaskAnimationBegin();
s32 ENG_fn_lTaskAnimationMain1();
s32 ENG_fn_lTaskAnimationMain2();
s32 ENG_fn_lTaskAnimationEnd();
s32 ENG_fn_lTaskAnimationRequests();
s32 ENG_fn_lTaskUpdateTableSeqObj();
s32 ENG_fn_lTaskSequence();
s32 ENG_fn_lTaskDynamicsUpdate();
s32 ENG_fn_lTaskSoundUpdateGaoInfo();
s32 ENG_fn_lTaskDynamicsSimulate();
s32 ENG_fn_lTaskDynamicsRunOneFrame();
s32 ENG_fn_lTaskUpdateQuadTreeLinks();
s32 ENG_fn_lTaskGUI();
s32 ENG_fn_lTaskSpecialFX();
s32 ENG_fn_lTaskSuperTextureAfter();
s32 ENG_fn_lTaskSound();
s32 ENG_fn_lTaskUpdateTableNavi();
s32 ENG_fn_lTaskNavobject();
s32 ENG_fn_lTaskUpdateTableDyna();
s32 ENG_fn_lTaskPathfindSynchro();
s32 ENG_fn_lTaskUpdateTableAI();
s32 ENG_fn_lTaskUpdateAIObjectTable();
s32 ENG_fn_lTaskDynamicsFetchAfterAI();
s32 ENG_fn_lTaskJointControl();
s32 ENG_fn_lTaskVerlet();
s32 ENG_fn_lTaskPathfind();
s32 ENG_fn_lTaskRealTimeLoading();
s32 ENG_fn_lTaskDebugCommunication();
s32 ENG_fn_lTaskDraw();
s32 ENG_fn_lTaskDustFX();
s32 ENG_fn_lTaskAI();

// Skip-once tasks: their flag is set at program start; the first frame only
// clears it, every later frame does the work.
enum ENG_e_SkipOnceTask : u32 {
    ENG_e_SkipResetStaticObjectGroup,
    ENG_e_SkipResetSafeData,
    ENG_e_SkipStoreSafeData,
    ENG_e_SkipUpdateCrossViewportInfo,
    ENG_e_SkipUpdateQuadTreeLinks,
    ENG_e_SkipDraw,
    ENG_e_SkipOnceCount
};
// Sets every skip-once flag again, as at program start (a new engine start).
void ENG_fn_vArmSkipOnceTasks();
bool ENG_fn_bSkipOncePending(ENG_e_SkipOnceTask eTask);
// Frames in which the task did its work (not merely cleared its flag).
u32 ENG_fn_ulSkipOnceWorkCount(ENG_e_SkipOnceTask eTask);

// The global static-group stamp: grows by one per frame that runs the
// static-group step.
u32 ENG_fn_ulGetStaticGroupStamp();
