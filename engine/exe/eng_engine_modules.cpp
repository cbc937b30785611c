/*
 * Starts, resets and closes the engine's subsystems by calling their module functions in a fixed
 * order, with a step name reported ahead of each group of calls. Initialisation stops early only
 * when physics fails; a frame graph that cannot be built is logged and the start still counts as
 * good. Reset covers sound, sequences, the path queue and the engine state, while close takes the
 * modules down in roughly the order they were started, not the reverse. Sound and movie audio
 * start through a separate call, which takes its handles from the application record.
 */
#include "engine/exe/eng_engine_modules.h"

#include <new>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_renderer_queries.h"
#include "engine/animation/ani_connect.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_tasks.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/effects/env_bundle_type.h"
#include "engine/exe/eng_frame_table.h"
#include "engine/exe/eng_application.h"
#include "engine/foundation/eng_engine.h"
#include "engine/foundation/eng_task.h"
#include "engine/foundation/eng_xml_intern.h"
#include "engine/foundation/eng_xml_resource.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/sav_disk_device.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_slot.h"
#include "engine/graphicdxkit/gdrv_transform_list.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/phy_connect.h"
#include "engine/physics/phy_cloth.h"
#include "engine/physics/phy_world.h"
#include "engine/sound/snd_sound.h"
#include "engine/world/col_module.h"
#include "engine/world/col_volume_types.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_orientation_record.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/wor_shader_groups.h"
#include "platform/bink/bink.h"
#include "platform/dsound/dsound.h"
#include "trov/core/trov_log.h"

namespace {

// Null selects ENG_fn_vInitPhysicsModule; a replacement counts only if it is set before
// ENG_fn_bInitEngine reaches the physics step.
ENG_tdpfn_bModuleInit s_pfnPhysicsInit = nullptr;

void Step(const char* szStep)
{
    // The name goes out before the work it stands for, so the last one reported is the step in
    // progress; one name can cover several calls, as the world loader step does.
    ENG_fn_vEngineStep(szStep);
}

}  // namespace

void ENG_fn_vSetPhysicsInit(ENG_tdpfn_bModuleInit pfnInit)
{
    s_pfnPhysicsInit = pfnInit;
}

// ---------------------------------------------------------------------------
// Module inits and closes owned here.

void ENG_fn_vInitTimelines()
{
    SEQ_fn_vInitTimelineModule();
}

void ENG_fn_vCloseTimelines()
{
    SEQ_fn_vCloseTimelineModule();
}

void ENG_fn_vInitSaveDevice()
{
    // The device's creation result is the module's result; nothing tests it.
    SAV_fn_poCreateDiskSaveDevice();
}

void ENG_fn_vCloseSaveService()
{
    // The data goes before the service, the reverse of their creation; the disk device outlives
    // both and is destroyed by ENG_fn_vCloseEngine afterwards.
    SAV_fn_vDestroySaveData();
    SAV_fn_vDestroySaveService();
}

// ---------------------------------------------------------------------------
// Engine initialisation.

bool ENG_fn_bInitEngine()
{
    Step("ENG_fn_vInitGameObjectStore");
    ENG_fn_vInitGameObjectStore();

    // The engine state module ends with the task manager and its workers,
    // which wait for the first frame.
    Step("ENG_fn_vInitEngineState");
    ENG_fn_vInitEngineState();
    // A manager that is still there is kept, and no second set of workers is started for it.
    if (!ENG_g_pTaskManager) {
        ENG_g_pTaskManager = new (std::nothrow) ENG_cl_TaskManager;
        ENG_fn_vStartWorkerThreads();
    }

    Step("ENG_fn_vInitWorldLoaders");
    ENG_fn_vInitWorldLoaders();
    ENV_fn_vRegisterBundleType();
    GDRV_fn_vRegisterTransformListType();
    WOR_fn_vInitShaderGroupQueues();

    Step("ENG_fn_vInitPhysicsModule");
    // Failure returns before the animation, save, sound and frame graph steps, so this call starts
    // none of them.
    if (!(s_pfnPhysicsInit ? s_pfnPhysicsInit() : ENG_fn_vInitPhysicsModule())) {
        Trov::Log(Trov::LogError, "ENG: the physics module cannot start\n");
        return false;
    }

    Step("ANI_fn_pLoadAnimation");
    ANI_fn_vRegisterAnimationType();
    SKL_fn_vInitSkeletonModule();
    Step("ENG_fn_vInitXmlResources");
    ENG_fn_vInitXmlResources();

    Step("ANI_fn_vInitModule");
    ANI_fn_vInitModule();
    Step("ENG_fn_vInitTimelines");
    ENG_fn_vInitTimelines();

    Step("NAV_fn_vCreatePathQueue");
    NAV_fn_vCreatePathQueue();

    Step("ENG_fn_vInitCollisionRecords");
    ENG_fn_vInitCollisionRecords();
    Step("GAO_fn_pstInitBendState");
    GAO_fn_pstInitBendState();

    Step("NAV_fn_pLoadNavShape");
    NAV_fn_vRegisterShapeType();
    ANI_fn_vRegisterSetType();
    COL_fn_vRegisterVolumeTypes();
    LOA_fn_vRegisterPackType();

    Step("ENG_fn_vInitSaveDevice");
    ENG_fn_vInitSaveDevice();
    SAV_fn_pCreateSaveService();
    // Save data that already exists is kept.
    if (!SAV_fn_pGetSaveData())
        SAV_fn_pCreateSaveData();

    Step("SND_fn_vInitSoundModule");
    SND_fn_vInitSoundModule();

    Step("PHY_fn_vInitClothPool");
    PHY_fn_vInitClothPool();

    Step("SKL_fn_pInitJointControl");
    SKL_fn_pInitJointControl();

    Step("SKL_fn_pCreateFocusObjects");
    SKL_fn_pCreateFocusObjects();
    GAO_fn_pstCreateOrientationRecord();

    Step("ENG_fn_bBuildFrameGraph");
    // A failed build does not fail the start: the error is logged and the result is still true.
    if (!ENG_fn_bBuildFrameGraph())
        Trov::Log(Trov::LogError, "ENG: the frame task table cannot be ordered; frames run no task\n");
    return true;
}

// ---------------------------------------------------------------------------
// Engine reset and close.

void ENG_fn_vResetEngine()
{
    Step("SND_fn_vResetSoundModule");
    SND_fn_vResetSoundModule();
    Step("SEQ_fn_vReinit");
    // The reinit runs only while a sequence manager exists; the timeline reference table below is
    // emptied either way.
    if (SEQ_fn_pstGetSequenceManager())
        SEQ_fn_vReinit();
    SEQ_fn_vEmptyTimelineReferenceTable();
    Step("NAV_fn_vResetPathQueue");
    NAV_fn_vResetPathQueue();
    Step("ENG_fn_vReleaseEngineState");
    // The state is released through its pointer before the setter below replaces that pointer with
    // null.
    if (ENG_st_EngineState* pstState = ENG_fn_pstGetEngineState())
        ENG_fn_vReleaseEngineState(pstState);
    ENG_fn_vSetEngineState(nullptr);
}

void ENG_fn_vCloseEngine()
{
    Step("ENG_fn_vCloseGameObjectStore");
    ENG_fn_vCloseGameObjectStore();

    Step("ENG_cl_TaskManager delete");
    delete ENG_g_pTaskManager;
    // Null lets the next ENG_fn_bInitEngine create a new manager and start its workers.
    ENG_g_pTaskManager = nullptr;

    Step("WOR_fn_vClearPendingSubWorldKeys");
    WOR_fn_vClearPendingSubWorldKeys();
    WOR_fn_vCloseShaderGroupQueues();

    Step("PHY_fn_vCloseModule");
    PHY_fn_vCloseModule();
    PHY_fn_vReleaseModuleRecords();

    Step("ENG_fn_vResetInternedStrings");
    ENG_fn_vResetInternedStrings();

    Step("SKL_fn_vFreeSkeletonModule");
    SKL_fn_vFreeSkeletonModule();

    Step("ANI_fn_vCloseModule");
    ANI_fn_vCloseModule();
    Step("ENG_fn_vCloseTimelines");
    ENG_fn_vCloseTimelines();

    Step("NAV_fn_vFreePathQueue");
    NAV_fn_vFreePathQueue();

    Step("ENG_fn_vCloseCollisionRecords");
    ENG_fn_vCloseCollisionRecords();
    Step("GAO_fn_vFreeBendState");
    GAO_fn_vFreeBendState(GAO_fn_pstGetBendState());
    Step("ENG_fn_vCloseSaveService");
    ENG_fn_vCloseSaveService();
    SAV_fn_vDestroyDiskSaveDevice();

    Step("SND_fn_vCloseSoundModule");
    SND_fn_vCloseSoundModule();

    Step("PHY_fn_vReleaseAllCloth");
    PHY_fn_vReleaseAllCloth();

    Step("SKL_fn_vCloseJointControl");
    SKL_fn_vCloseJointControl();
    SKL_fn_vFreeJointControl();

    Step("GAO_fn_vFreeOrientationRecord");
    GAO_fn_vFreeOrientationRecord(GAO_fn_pstGetOrientationRecord());
    SKL_fn_vClearFocusObjects(SKL_fn_pstGetFocusObjects());
}

// ---------------------------------------------------------------------------
// Sound and the movie player's audio.

bool ENG_fn_bStartSoundAndMovieAudio()
{
    // Without an application both handles are passed as null.
    const ENG_st_Application* pApp = ENG_g_pstApplication;
    if (!SND_fn_bStartSound(pApp ? pApp->m_hInstance : nullptr, pApp ? pApp->m_hWnd : nullptr))
        return false;
    // Movies play on the sound engine's device, or on one of their own when
    // the renderer has none.
    IDirectSound8* pDevice = SND_fn_lGetRendererCaps() ? RDSound3D::GetDSObject() : nullptr;
    // Reached with null when the renderer reports no caps or has no DirectSound object; the null
    // device id asks DirectSound for the default playback device.
    if (!pDevice)
        DirectSoundCreate8(nullptr, &pDevice, nullptr);
    BinkSetSoundSystem(pDevice);
    // True reports the sound start alone; the outcome of the movie device does not change it.
    return true;
}
