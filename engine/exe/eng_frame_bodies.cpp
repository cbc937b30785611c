#include "engine/exe/eng_frame_bodies.h"

#include "engine/ai/ai_frame_work.h"
#include "engine/animation/ani_frame_work.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/par_particles.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_processor.h"
#include "engine/foundation/eng_task.h"
#include "engine/foundation/eng_thread.h"
#include "engine/foundation/inp_frame_work.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/sav_frame_work.h"
#include "engine/foundation/sav_slot.h"
#include "engine/graphicdxkit/gdrv_frame_work.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/phy_frame_work.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/col_frame_work.h"
#include "engine/world/gao_frame_work.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_activation.h"
#include "engine/world/seq_frame_work.h"
#include "engine/world/wor_frame_work.h"

namespace {

// Each flag and count is touched only by its own task; the frame's task links
// order one frame's touch after the last.
bool s_abSkipOnce[ENG_e_SkipOnceCount] = {true, true, true, true, true, true};
u32 s_aulSkipOnceWork[ENG_e_SkipOnceCount] = {};
u32 s_ulStaticGroupStamp = 0;

// Category slices of the world's per-frame object array.
enum : u32 {
    kSliceDyna,
    kSliceDynaUpdate,
    kSliceLight,
    kSliceSeqObj,
    kSliceNavi,
    kSliceDeflector,
    kSliceAnim,
    kSliceSound,
    kSliceAI1,
    kSliceAI2,
};

// True when this frame only clears the task's flag.
bool SkipOnce(ENG_e_SkipOnceTask eTask)
{
    if (s_abSkipOnce[eTask]) {
        s_abSkipOnce[eTask] = false;
        return true;
    }
    ++s_aulSkipOnceWork[eTask];
    return false;
}

f32 GameFrameTime()
{
    return ENG_fn_pdGetClock()->m_fGameFrameTime;
}

f32 RealFrameTime()
{
    return ENG_fn_pdGetClock()->m_fRealFrameTime;
}

// Display work on a frame spread over several threads reads the safe-data
// snapshot: the thread flag is set around it.
class SafeDataScope {
public:
    SafeDataScope() : m_bSet(ENG_fn_bIsMultiThreaded())
    {
        if (m_bSet)
            ENG_fn_vSetSafeDataFlag(-1);
    }
    ~SafeDataScope()
    {
        if (m_bSet)
            ENG_fn_vSetSafeDataFlag(0);
    }
    SafeDataScope(const SafeDataScope&) = delete;
    SafeDataScope& operator=(const SafeDataScope&) = delete;
    bool bIsSet() const { return m_bSet; }

private:
    bool m_bSet;
};

s32 FillSlice(u32 ulCategory)
{
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        GAO_fn_pFillCategorySlice(ulCategory, pWorld);
    return 0;
}

}  // namespace

void ENG_fn_vArmSkipOnceTasks()
{
    for (bool& b : s_abSkipOnce)
        b = true;
}

bool ENG_fn_bSkipOncePending(ENG_e_SkipOnceTask eTask)
{
    return eTask < ENG_e_SkipOnceCount && s_abSkipOnce[eTask];
}

u32 ENG_fn_ulSkipOnceWorkCount(ENG_e_SkipOnceTask eTask)
{
    return eTask < ENG_e_SkipOnceCount ? s_aulSkipOnceWork[eTask] : 0;
}

u32 ENG_fn_ulGetStaticGroupStamp()
{
    return s_ulStaticGroupStamp;
}

// Bodies whose work needs the current world do nothing while there is none.

s32 ENG_fn_lTaskMiscellaneous()
{
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    ENG_fn_vUpdateClock(pClock);
    if (INP_fn_pGetManager())
        INP_fn_vUpdate(pClock->m_fRealFrameTime);
    if (SAV_cl_Slot* poService = SAV_fn_pGetSaveService())
        SAV_fn_vDispatchResults(poService);
    return 0;
}

s32 ENG_fn_lTaskSuperTexture()
{
    ENV_st_SuperTextureManager* pManager = ENV_fn_pstGetSuperTextureManager();
    if (!pManager)
        return 0;
    ENV_fn_vSetSuperTextureFrame(pManager, static_cast<u32>(ENG_fn_pdGetClock()->m_ullFrameCounter));
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    ENV_st_SuperTexture* pRecord = pWorld ? WOR_fn_pstGetSuperTexture(pWorld) : nullptr;
    u32 ulStamp = 0;
    if (pRecord && GDRV_fn_bGetGraphicsManagerStamp(&ulStamp) && ulStamp == ENV_fn_ulGetSuperTextureStamp(pManager)) {
        ENV_fn_vSetSuperTextureFullUpdate(pRecord, ENV_fn_ulGetSuperTextureMode(pManager) == 1);
        ENV_fn_vUpdateSuperTexture(pRecord);
    }
    return 0;
}

s32 ENG_fn_lTaskSuperTextureQueue()
{
    WOR_fn_vProcessTextureQueue();
    return 0;
}

s32 ENG_fn_lTaskComputeActivation()
{
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        GAO_fn_vComputeActivation(pWorld);
    return 0;
}

s32 ENG_fn_lTaskUpdateGameObjectTable()
{
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        GAO_fn_vUpdateGameObjectTable(pWorld);
    return 0;
}

s32 ENG_fn_lTaskVideo()
{
    if (VID_fn_pstGetVideoManager())
        VID_fn_vUpdateVideos();
    return 0;
}

s32 ENG_fn_lTaskDeleteGameObject()
{
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        GAO_fn_vDeleteQueuedObjects(pWorld);
    return 0;
}

s32 ENG_fn_lTaskUpdateAABox()
{
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        GAO_fn_vUpdateAABoxes(pWorld);
    return 0;
}

s32 ENG_fn_lTaskUpdateVisibleTables()
{
    GAO_fn_vUpdateVisibleTables();
    return 0;
}

s32 ENG_fn_lTaskResetStaticObjectGroup()
{
    if (SkipOnce(ENG_e_SkipResetStaticObjectGroup))
        return 0;
    // A group shared by several objects is evaluated once per frame: it
    // takes the new stamp the first time it is met.
    ++s_ulStaticGroupStamp;
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        WOR_fn_vRefreshStaticGroups(pWorld, s_ulStaticGroupStamp);
    return 0;
}

s32 ENG_fn_lTaskUpdateTableDynaUpdate()
{
    return FillSlice(kSliceDynaUpdate);
}

s32 ENG_fn_lTaskUpdateTableSound()
{
    return FillSlice(kSliceSound);
}

s32 ENG_fn_lTaskUpdateTableLight()
{
    return FillSlice(kSliceLight);
}

s32 ENG_fn_lTaskUpdateTableDeflector()
{
    return FillSlice(kSliceDeflector);
}

s32 ENG_fn_lTaskImpactManager()
{
    ENV_fn_vUpdateBoneDecals();
    return 0;
}

s32 ENG_fn_lTaskResetSafeData()
{
    if (SkipOnce(ENG_e_SkipResetSafeData))
        return 0;
    GAO_fn_vReleaseSafeRecords();
    SafeDataScope scope;
    if (scope.bIsSet())
        GAO_fn_vResetSafeData();
    return 0;
}

s32 ENG_fn_lTaskUpdateCrossViewportInfo()
{
    if (SkipOnce(ENG_e_SkipUpdateCrossViewportInfo))
        return 0;
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    if (pWorld && WOR_fn_ucGetCrossViewportByte(pWorld) == 0)
        WOR_fn_vUpdateCrossViewportInfo(pWorld);
    return 0;
}

s32 ENG_fn_lTaskSweepAndPrune()
{
    if (COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase())
        COL_fn_vUpdateBroadPhase(pBroadPhase);
    return 0;
}

s32 ENG_fn_lTaskVisibility()
{
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    if (!pWorld)
        return 0;
    GAO_fn_vUpdateVisibility(pWorld);
    // Time-sliced passes: the share of its table each pass handles per frame.
    GAO_fn_vTablePassA(pWorld, 34);
    GAO_fn_vTablePassB(pWorld, 10);
    GAO_fn_vTablePassC(pWorld, 5, 1);
    GAO_fn_vTablePassD(pWorld, 2);
    GAO_fn_vTablePassE(pWorld, 2);
    return 0;
}

s32 ENG_fn_lTaskVegetationPreUpdate()
{
    ENV_fn_vDustFXPreUpdate();
    return 0;
}

s32 ENG_fn_lTaskVegetationVtxUpdate()
{
    ENV_fn_vDustFXVertexUpdate();
    return 0;
}

s32 ENG_fn_lTaskStoreSafeData()
{
    if (SkipOnce(ENG_e_SkipStoreSafeData))
        return 0;
    // On one thread the display reads the live objects: no snapshot is needed.
    SafeDataScope scope;
    if (scope.bIsSet()) {
        if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
            GAO_fn_vWriteFrameSnapshot(pWorld);
    }
    return 0;
}

s32 ENG_fn_lTaskUpdateTableAnim()
{
    return FillSlice(kSliceAnim);
}

s32 ENG_fn_lTaskAnimationBegin()
{
    const f32 fDt = GameFrameTime();
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        ANI_fn_vTaskBegin(pWorld, fDt);
    return 0;
}

s32 ENG_fn_lTaskAnimationMain1()
{
    ANI_fn_vTaskMain(0, GameFrameTime());
    return 0;
}

s32 ENG_fn_lTaskAnimationMain2()
{
    // With two processors the first half evaluates everything.
    if (ENG_fn_ulGetProcessorCount() > 2)
        ANI_fn_vTaskMain(1, GameFrameTime());
    return 0;
}

s32 ENG_fn_lTaskAnimationEnd()
{
    ANI_fn_vTaskEnd();
    return 0;
}

s32 ENG_fn_lTaskAnimationRequests()
{
    SKL_fn_vTaskAnimationRequests(GameFrameTime());
    return 0;
}

s32 ENG_fn_lTaskUpdateTableSeqObj()
{
    return FillSlice(kSliceSeqObj);
}

s32 ENG_fn_lTaskSequence()
{
    SEQ_fn_vUpdateSequences();
    return 0;
}

s32 ENG_fn_lTaskDynamicsUpdate()
{
    const f32 fDt = GameFrameTime();
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    if (pWorld && !WOR_fn_bIsExclusiveAIMode(pWorld) && fDt > 0.0f)
        PHY_fn_vStepUpdate();
    return 0;
}

s32 ENG_fn_lTaskSoundUpdateGaoInfo()
{
    if (SND_fn_bIsSoundContextRunning(SND_fn_pstGetSoundContext()))
        SND_fn_vUpdateSoundGaoInfoTask();
    return 0;
}

s32 ENG_fn_lTaskDynamicsSimulate()
{
    // A frame of time 0 leaves the command queue as it was: no step starts,
    // so nothing may stay deferred for a fetch that will not come.
    const f32 fDt = GameFrameTime();
    if (!WOR_fn_bIsExclusiveAIMode(WOR_fn_pstGetCurrentWorld()) && fDt > 0.0f)
        PHY_fn_vStepSimulate(fDt);
    return 0;
}

s32 ENG_fn_lTaskDynamicsRunOneFrame()
{
    const f32 fDt = GameFrameTime();
    if (!WOR_fn_bIsExclusiveAIMode(WOR_fn_pstGetCurrentWorld()) && fDt > 0.0f)
        PHY_fn_vRunOneFrame(fDt);
    return 0;
}

s32 ENG_fn_lTaskUpdateQuadTreeLinks()
{
    if (SkipOnce(ENG_e_SkipUpdateQuadTreeLinks))
        return 0;
    WOR_fn_vUpdateQuadTreeLinks();
    return 0;
}

s32 ENG_fn_lTaskGUI()
{
    GUI_fn_vUpdateMenus(RealFrameTime());
    return 0;
}

s32 ENG_fn_lTaskSpecialFX()
{
    PAR_fn_vSpecialFXFrame();
    return 0;
}

s32 ENG_fn_lTaskSuperTextureAfter()
{
    WOR_fn_vReleaseDeferredTextures();
    return 0;
}

s32 ENG_fn_lTaskSound()
{
    if (SND_fn_pstGetSoundContext())
        SND_fn_vSoundTaskWork();
    return 0;
}

s32 ENG_fn_lTaskUpdateTableNavi()
{
    return FillSlice(kSliceNavi);
}

s32 ENG_fn_lTaskNavobject()
{
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    if (pWorld && !WOR_fn_bIsExclusiveAIMode(pWorld))
        NAV_fn_vTaskNavobject(pWorld);
    return 0;
}

s32 ENG_fn_lTaskUpdateTableDyna()
{
    return FillSlice(kSliceDyna);
}

s32 ENG_fn_lTaskPathfindSynchro()
{
    NAV_fn_vTaskPathfindSynchro();
    return 0;
}

s32 ENG_fn_lTaskUpdateTableAI()
{
    FillSlice(kSliceAI1);
    return FillSlice(kSliceAI2);
}

s32 ENG_fn_lTaskUpdateAIObjectTable()
{
    if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
        GAO_fn_vSortAIObjectTable(pWorld);
    return 0;
}

s32 ENG_fn_lTaskDynamicsFetchAfterAI()
{
    const f32 fDt = GameFrameTime();
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    // The fetch ends the window that Simulate and RunOneFrame opened: it
    // restores the queue and fetches the step itself when one runs.
    if (pWorld && !WOR_fn_bIsExclusiveAIMode(pWorld) && fDt > 0.0f)
        PHY_fn_vFetchAfterAI(pWorld, fDt);
    return 0;
}

s32 ENG_fn_lTaskJointControl()
{
    const f32 fDt = GameFrameTime();
    if (!WOR_fn_bIsExclusiveAIMode(WOR_fn_pstGetCurrentWorld()))
        SKL_fn_vTaskJointControl(fDt);
    return 0;
}

s32 ENG_fn_lTaskVerlet()
{
    PHY_fn_vTaskVerlet(GameFrameTime());
    return 0;
}

s32 ENG_fn_lTaskPathfind()
{
    if (!WOR_fn_bIsExclusiveAIMode(WOR_fn_pstGetCurrentWorld()))
        NAV_fn_vTaskPathfind();
    return 0;
}

s32 ENG_fn_lTaskRealTimeLoading()
{
    // Without a video manager the loader is serviced time-sliced, as in mode 0.
    VID_st_VideoManager* pVideo = VID_fn_pstGetVideoManager();
    const u32 ulMode = pVideo ? VID_fn_ulGetLoadingMode(pVideo) : VID_C_ulLoadingTimeSliced;
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    if (ulMode == VID_C_ulLoadingTimeSliced) {
        if (poLoader)
            LOA_fn_vUpdate(poLoader, true);
    } else if (ulMode == VID_C_ulLoadingFull) {
        if (poLoader)
            LOA_fn_vUpdate(poLoader, false);
        if (!LOA_fn_bIsBusy() && pVideo)
            VID_fn_vSetLoadingMode(pVideo, VID_C_ulLoadingDone);
    }
    return 0;
}

// The debug communication task has no work of its own in the game: it only keeps its place after Sequence in the frame graph.
s32 ENG_fn_lTaskDebugCommunication()
{
    return 0;
}

s32 ENG_fn_lTaskDraw()
{
    if (SkipOnce(ENG_e_SkipDraw))
        return 0;
    SafeDataScope scope;
    // On several threads the drawing runs beside animation, physics and AI and
    // so draws the snapshot's copy of the world; the renderer also draws
    // (menus, fades) when there is no world.
    WOR_st_World* pLive = WOR_fn_pstGetCurrentWorld();
    REN_fn_vDrawTask(scope.bIsSet() ? GAO_fn_pstGetSnapshotWorld() : pLive);
    if (scope.bIsSet())
        GAO_fn_vCopyBackDrawResults(pLive);
    return 0;
}

s32 ENG_fn_lTaskDustFX()
{
    REN_fn_vProcessEffectRequests();
    REN_fn_vUpdateEffectPool(static_cast<f32>(ENG_fn_pdGetClock()->m_dTotalGameTime), GameFrameTime() <= 0.0f);
    ENV_fn_vDustFXFrame();
    return 0;
}

s32 ENG_fn_lTaskAI()
{
    PHY_fn_vOpenQueryTimings(ENG_fn_llQueryCounter());
    AI_fn_vFrameAI();
    PHY_fn_vCloseQueryTimings();
    NAV_fn_vSetPathQueueAIDone();
    return 0;
}
