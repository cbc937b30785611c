#include "engine/exe/eng_module_calls.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/ai/ai_world_activation.h"
#include "engine/ai/ai_world_life.h"
#include "engine/ai/ai_world_objects.h"
#include "engine/ai/ai_world_requests.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_finalise.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_sequence_requests.h"
#include "engine/animation/ani_world_activation.h"
#include "engine/animation/ani_world_life.h"
#include "engine/animation/skl_requests.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_shader_table.h"
#include "engine/exe/eng_graphics_report.h"
#include "engine/exe/sav_world_access.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/phy_description.h"
#include "engine/world/gao_loader.h"
#include "engine/physics/nav_shape.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_world.h"
#include "engine/physics/nav_object.h"
#include "engine/physics/phy_cloth.h"
#include "engine/physics/phy_cloth_work.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_ai_conditions.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_world.h"
#include "engine/physics/phy_world_activation.h"
#include "engine/physics/phy_world_life.h"
#include "engine/physics/phy_world_objects.h"
#include "engine/sound/snd_sound.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_pose.h"
#include "engine/world/col_module.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_bend_settings.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_object_queries.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_world_reinit.h"
#include "engine/exe/eng_world_reset.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/world/wor_world.h"

void ENG_fn_vConnectModules()
{
    // The settings of the modules above the device layer that the engine
    // options apply to.
    static constexpr ENG_st_OptionTargets kOptionTargets{
        .m_pulPostProcessFlags = &PFX_g_ulPostProcessFlags,
        .m_pbAspectRatioOverride = &REN_g_bAspectRatioOverride,
        .m_pfAspectRatio = &REN_g_fAspectRatio,
        .m_pfShadowDrawDistance = &SHW_g_fShadowDrawDistance,
        .m_plShadowBlurQuality = &SHW_g_lShadowBlurQuality,
        .m_pfCameraViewDistanceScale = &REN_g_fCameraViewDistanceScale,
        .m_apbOcclusionQueriesOff = {&REN_g_abOcclusionQueriesOff[0], &REN_g_abOcclusionQueriesOff[1]},
        .m_pfEnvShaderLodFactor = &SHD_g_fEnvShaderLodFactor,
        .m_pfCharacterShaderLodFactor = &SHD_g_fCharacterShaderLodFactor,
        .m_pbCompileShadersIfMissing = &SHD_g_bCompileShadersIfMissing,
        .m_pbBendableVegetation = &GAO_g_bBendableVegetation,
        .m_pfTerrainLodFactor = &ENV_g_fTerrainLodFactor,
        .m_pbGrassCollision = &ENV_g_bGrassCollision,
        .m_pbVegetationSettingsChanged = &ENV_g_bVegetationSettingsChanged,
        .m_pfGrassDensityScale = &ENV_g_fGrassDensityScale,
        .m_pfGrassFadeDistanceScale = &ENV_g_fGrassFadeDistanceScale,
        .m_plImportanceLevel = &ENV_g_lImportanceLevel,
        .m_plParticleQuality = &PAR_g_lParticleQuality,
        .m_pfParticleCountFactor = &PAR_g_fParticleCountFactor,
        .m_pulParticleSettingsChanges = &PAR_g_ulParticleSettingsChanges,
    };
    ENG_fn_vSetOptionTargets(&kOptionTargets);

    static constexpr COL_st_HigherCalls kCollision{&PHY_fn_pLoadTriList, &PHY_fn_vReleaseShape,
                                                   &PHY_fn_vInitClothWorkRecord};
    COL_fn_vSetHigherCalls(&kCollision);
    static constexpr PHY_st_EnvironmentCalls kPhysicsEnvironment{&ENV_fn_pstGetWorldTerrain};
    PHY_fn_vSetEnvironmentCalls(&kPhysicsEnvironment);
    static constexpr WOR_st_QueryCalls kQueries{&AI_fn_lArrayFindObjectFrom, &AI_fn_vArrayAppendObject,
                                                &AI_fn_ucFindTrackOfModel, &AI_fn_ucFindModel};
    WOR_fn_vSetQueryCalls(&kQueries);

    // The world's life cycle, object code and requests.
    static constexpr WOR_st_AICalls kAI{
        .m_pfnCloneObjectAI = &AI_fn_pstCloneObjectAI,
        .m_pfnGetContextObjectList = &AI_fn_pstGetContextObjectList,
        .m_pfnGetPriority = &AI_fn_ucGetPriority,
        .m_pfnCopyObjectAIState = &AI_fn_vCopyObjectAIState,
        .m_pfnFreeObjectAI = &AI_fn_vFreeObjectAI,
        .m_pfnInitTracksAfterLoad = &AI_fn_vInitTracksAfterLoad,
        .m_pfnRefreshRuntimeLists = &AI_fn_vRefreshRuntimeLists,
        .m_pfnResetObjectAI = &AI_fn_vResetObjectAI,
        .m_pfnRunWorldFreeEntries = &AI_fn_vRunWorldFreeEntries,
        .m_pfnStopAllTimers = &AI_fn_vStopAllTimers,
        .m_pfnReinitAI = &AI_fn_vReinitAI,
        .m_pfnNoticeDeletion = [] { AI_gb_DeletionNotice = 1; },
        .m_pfnGetDoneFlags = [](const AI_st_ObjectAI* pAI) { return pAI->m_ucDoneFlags; },
        .m_pfnReleaseResourceReference = &AI_fn_lReleaseResourceReference,
    };
    WOR_fn_vSetAICalls(&kAI);
    // What the AI conditions read above the AI core. The zone query and the
    // animation graph query are not made yet: their conditions do not hold.
    static constexpr AI_st_ConditionCalls kConditions{
        .m_pfnZoneQuery = nullptr,
        .m_pfnZoneObject = nullptr,
        .m_pfnAnimationQuery = nullptr,
        .m_pfnAnimationTime = nullptr,
        .m_pfnFrameReport = &REN_fn_pstGetFrameReport,
        .m_pfnBodySleepChanged = &PHY_fn_bBodySleepChanged,
        .m_pfnContactReported = &PHY_fn_bContactReported,
        .m_pfnVisitTriggers = &PHY_fn_bVisitTriggers,
        .m_pfnTakeNavEvents = &NAV_fn_bTakeGraphEvents,
    };
    AI_fn_vSetConditionCalls(&kConditions);
    static constexpr WOR_st_AnimationCalls kAnimation{
        .m_pfnBindGraph = &ANI_fn_lBindGraph,
        .m_pfnCreateActor = &ANI_fn_pCreateActor,
        .m_pfnGetActorGraph = &ANI_fn_pGetGraphBinding,
        .m_pfnGetActorAnimationList = [](const ANI_st_Actor* pActor) -> void* { return pActor->m_pAnimList; },
        .m_pfnTakeActorControllerSet = [](ANI_st_Actor* pActor) {
        void* pSet = pActor->m_pControllerSet;
        pActor->m_pControllerSet = nullptr;
        return pSet;
    },
        .m_pfnClearRequestCounts = [] {
        if (ANI_st_RequestContext* pRequests = ANI_fn_pstGetRequestContext())
            pRequests->m_uwCount0 = pRequests->m_uwCount1 = 0;
    },
        .m_pfnActivateActor = &ANI_fn_vActivateActor,
        .m_pfnClearActorHandles = &ANI_fn_vClearActorHandles,
        .m_pfnCopyActor = &ANI_fn_vCopyActor,
        .m_pfnDetachActor = &ANI_fn_vDetachActor,
        .m_pfnFreeActor = &ANI_fn_vFreeActor,
        .m_pfnRefreshActor = &ANI_fn_vRefreshActor,
        .m_pfnResetActor = &ANI_fn_vResetActor,
        .m_pfnResetForWorld = &ANI_fn_vResetForWorld,
        .m_pfnResetGraphVariables = &ANI_fn_vResetGraphVariables,
        .m_pfnDestroyControllerSet = &SKL_fn_vDestroyControllerSet,
        .m_pfnResetRequests = &SKL_fn_vResetFocusObjects,
        .m_pfnQueueTimedRequest = &ANI_fn_lQueueTimedRequest,
        .m_pfnQueueRequest = &ANI_fn_lQueueRequest,
        .m_pfnGetPendingSignal = &ANI_fn_pstGetPendingSignal,
        .m_pfnReleaseAnimation = [](void* pAnimation) {
        ANI_fn_vReleaseAnimation(static_cast<ANI_st_Animation*>(pAnimation));
    },
    };
    WOR_fn_vSetAnimationCalls(&kAnimation);
    // Physics bodies write their poses to bones through bone requests.
    GAO_fn_vSetBoneRequestQueue([](GAO_st_GameObject* pObject, u8 ucKind, u8 ucBone, const MTH_st_Vector3* pFirst,
                                   const MTH_st_Vector3* pSecond) {
        SKL_st_BoneRequest stRequest{};
        stRequest.m_ucOperation = ucKind;
        stRequest.m_ucBone = ucBone;
        stRequest.m_ucSpace = SKL_C_ucSpaceWorld;
        stRequest.m_pfnOperation = SKL_fn_pfnJointOperation(ucKind);
        stRequest.m_stFirst = pFirst ? *pFirst : MTH_st_Vector3{};
        stRequest.m_stSecond = pSecond ? *pSecond : MTH_st_Vector3{};
        stRequest.m_uwAxes = GAO_C_uwAxesUnchanged;
        return stRequest.m_pfnOperation && SKL_fn_bQueueBoneRequest(pObject, &stRequest);
    });
    static constexpr ANI_st_EffectCalls kAnimationEffects{
        .m_pfnSetEffectActive = &PAR_fn_bSetEffectActive,
        .m_pfnTrimTrailSegments = &PAR_fn_vTrimTrailSegments,
    };
    ANI_fn_vSetEffectCalls(&kAnimationEffects);
    static constexpr WOR_st_PhysicsCalls kPhysics{
        .m_pfnResetAfterWorldChange = &ENG_fn_vResetAfterWorldChange,
        .m_pfnClothWorldReset = &PHY_fn_vClothWorldReset,
        .m_pfnGetShapeCell = &NAV_fn_bGetShapeCell,
        .m_pfnNearestShapeEdge = &NAV_fn_bNearestShapeEdge,
        .m_pfnResolveShapeReferences = &NAV_fn_bResolveShapeReferences,
        .m_pfnShapeContainsPoint = &NAV_fn_bShapeContainsPoint,
        .m_pfnShapeHasCells = &NAV_fn_bShapeHasCells,
        .m_pfnShapePassesPathTest = &NAV_fn_bShapePassesPathTest,
        .m_pfnGetShapeGraph = &NAV_fn_pGetShapeGraph,
        .m_pfnGetShapeObject = &NAV_fn_poGetShapeObject,
        .m_pfnGetShapeMask = &NAV_fn_ulGetShapeMask,
        .m_pfnShapeCellsAtPoint = &NAV_fn_ulShapeCellsAtPoint,
        .m_pfnAssignSubShape = &NAV_fn_vAssignSubShape,
        .m_pfnBuildWorldNavigation = &NAV_fn_vBuildWorldNavigation,
        .m_pfnClearObstacle = &NAV_fn_vClearObstacle,
        .m_pfnCopyNavBlock = &NAV_fn_vCopyNavBlock,
        .m_pfnDetachNavObject = &NAV_fn_vDetachNavObject,
        .m_pfnFinishSubShape = &NAV_fn_vFinishSubShape,
        .m_pfnFinishShapeGraph = &NAV_fn_vFinishShapeGraph,
        .m_pfnFreeShapeCollision = &NAV_fn_vFreeShapeCollision,
        .m_pfnInitNavBlock = &NAV_fn_vInitNavBlock,
        .m_pfnInitShapePaths = &NAV_fn_vInitShapePaths,
        .m_pfnResetGraphVisits = &NAV_fn_vResetGraphVisits,
        .m_pfnCopyGraphVisits = &NAV_fn_vCopyGraphVisits,
        .m_pfnResetPathQueue = &NAV_fn_vResetPathQueue,
        .m_pfnResetShapeGraph = &NAV_fn_vResetShapeGraph,
        .m_pfnRecomputeShapeCells = &NAV_fn_vRecomputeShapeCells,
        .m_pfnRegisterNavBlock = &NAV_fn_vRegisterNavBlock,
        .m_pfnReleaseNavShape = &NAV_fn_vReleaseNavShape,
        .m_pfnCreateNavShape = &NAV_fn_pCreateNavShape,
        .m_pfnCopyNavShape = &NAV_fn_vCopyNavShape,
        .m_pfnRestartNavBlock = &NAV_fn_vRestartNavBlock,
        .m_pfnRestartSubShapes = &NAV_fn_vRestartSubShapes,
        .m_pfnUnregisterNavBlock = &NAV_fn_vUnregisterNavBlock,
        .m_pfnGetMaterialFilterWords = &PHY_fn_bGetMaterialFilterWords,
        .m_pfnAddCommand = &PHY_fn_lAddCommand,
        .m_pfnCloneDynamics = &PHY_fn_pCloneDynamics,
        .m_pfnGetGameMaterial = &PHY_fn_pGetGameMaterial,
        .m_pfnGetCommandQueue = &PHY_fn_pstGetCommandQueue,
        .m_pfnNewZoneDynamics = &PHY_fn_pstNewZoneDynamics,
        .m_pfnFreeDynamics = &PHY_fn_vFreeDynamics,
        .m_pfnForgetQueuedPointer = &PHY_fn_vForgetQueuedPointer,
        .m_pfnFreeWorldPhysics = &PHY_fn_vFreeWorldPhysics,
        .m_pfnPrepareDynamics = &PHY_fn_vPrepareDynamics,
        .m_pfnReleaseActors = &PHY_fn_vReleaseActors,
        .m_pfnResetWorld = &PHY_fn_vResetWorld,
        .m_pfnSetBodiesKinematic = &PHY_fn_vSetBodiesKinematic,
        .m_pfnSetDynamicsMatrix = &PHY_fn_vSetDynamicsMatrix,
        .m_pfnSetDynamicsPosition = &PHY_fn_vSetDynamicsPosition,
        .m_pfnCreateSphereShape = &PHY_fn_pCreateSphereShape,
        .m_pfnCreateBoxShape = &PHY_fn_pCreateBoxShape,
        .m_pfnCreateCapsuleShape = &PHY_fn_pCreateCapsuleShape,
        .m_pfnCreateLyingCapsuleShape = &PHY_fn_pCreateCapsuleShapeZ,
        .m_pfnTakeZoneShape = [](PHY_st_ShapeRecord* r, const COL_st_Zone* z, u8 ucZone) {
            PHY_fn_vApplyZoneSettings(z, r);
            r->m_ucZoneListIndex = ucZone;
        },
        .m_pfnGetBodyPose = [](const PHY_st_BodyRecord* b, MTH_st_Matrix* m) {
            if (!b->m_pActor)
                return false;
            PHY_fn_vToEngine(b->m_pActor->getGlobalPose(), m);
            return true;
        },
    };
    WOR_fn_vSetPhysicsCalls(&kPhysics);
    // The game-object loader's block readers. The blocks whose subsystem has
    // no reader yet (sound, dust, effect list, environment settings, camera
    // lens) are passed over by their skips and leave their component as made.
    static constexpr GAO_st_LoadCalls kLoad{
        .m_pfnLoadDynamics = [](BIG_Key ulKey, void* pData) -> PHY_st_Component* {
            switch (BIG_fn_uwGetKeyType(ulKey)) {
            case PHY_C_uwTypeLinkRecord: return reinterpret_cast<PHY_st_Component*>(PHY_fn_pNewLightBlock(ulKey, pData));
            case PHY_C_uwTypeDescription: return PHY_fn_pstNewLoadedRecord(ulKey, pData, true);
            default: return nullptr;
            }
        },
        .m_pfnNewEmptyDynamics = [] { return PHY_fn_pstNewLoadedRecord(BIG_C_ulNoKey, nullptr, true); },
        .m_pfnReadActor = [](GAO_st_GameObject* pObject) {
            ANI_fn_vReadActor(pObject);
            return true;
        },
        .m_pfnSkipActor = &ANI_fn_vSkipActor,
        .m_pfnSkipLight = &LGT_fn_bSkipLight,
        .m_pfnReadAI = &AI_fn_pstReadObjectAI,
        .m_pfnSkipAI = &AI_fn_vSkipObjectAI,
        .m_pfnLoadNavBlock = &NAV_fn_pstLoadNavBlock,
        .m_pfnReadNavBlock = &NAV_fn_vReadNavBlock,
        .m_pfnSkipNavBlock = &NAV_fn_vSkipNavBlock,
        .m_pfnSkipSound = &SND_fn_vSkipObjectSoundComponent,
        .m_pfnSkipDust = &PAR_fn_vSkipGeneratorRef,
        .m_pfnSkipEffectList = &PAR_fn_vSkipEffectListRef,
        .m_pfnSkipEnvironmentSettings = &ENV_fn_ucSkipEnvironment,
        .m_pfnSkipEnvironmentBlock = &ENV_fn_vSkipEnvironmentBlock,
        .m_plImportanceLevel = &ENV_g_lImportanceLevel,
    };
    GAO_fn_vSetLoadCalls(&kLoad);
    static constexpr WOR_st_RenderCalls kRender{
        .m_pfnCreateCamera = &REN_fn_pstCreateCamera,
        .m_pfnCreateViewportInRect = &REN_fn_pstCreateViewportInRect,
        .m_pfnGetRenderer = &REN_fn_pstGetRenderer,
        .m_pfnGetRendererState = &REN_fn_pstGetRendererState,
        .m_pfnGetViewCamera = &REN_fn_pstGetViewCamera,
        .m_pfnGetViewportView = &REN_fn_pstGetViewportView,
        .m_pfnGetViewportFlags = &REN_fn_ulGetViewportFlags,
        .m_pfnAddObjectView = &REN_fn_vAddObjectView,
        .m_pfnRemoveAllObjectViews = &REN_fn_vRemoveAllObjectViews,
        .m_pfnApplyViewport = &REN_fn_vApplyViewport,
        .m_pfnForgetEffectRequests = &REN_fn_vForgetEffectRequests,
        .m_pfnFreeViewport = &REN_fn_vFreeViewport,
        .m_pfnReleaseCamera = &REN_fn_vReleaseCamera,
        .m_pfnReleaseViewHistory = &REN_fn_vReleaseViewHistory,
        .m_pfnResetViewTransform = &REN_fn_vResetViewTransform,
        .m_pfnResetViewTransformStack = &REN_fn_vResetViewTransformStack,
        .m_pfnSetViewCamera = &REN_fn_vSetViewCamera,
        .m_pfnSetViewportCameraPosition = &REN_fn_vSetViewportCameraPosition,
        .m_pfnUpdateView = &REN_fn_vUpdateView,
        .m_pfnClearPendingOcclusionLists = &WOR_fn_vClearPendingOcclusionLists,
        .m_pfnTestBoxFrustumLimited = &REN_fn_lTestBoxFrustumLimited,
        .m_pfnTestNodeInFrustum = &REN_fn_lTestVisualNode,
        .m_pfnTestVisualFrustum = &REN_fn_lTestVisualFrustum,
        .m_pfnGetOcclusionList = &REN_fn_pstGetOcclusionList,
        .m_pfnReadOcclusionQueries = &REN_fn_ulReadOcclusionQueries,
        .m_pfnBlendCameraToSetting = &REN_fn_vBlendCameraToSetting,
        .m_pfnBlendCameraBack = &REN_fn_vBlendCameraBack,
    };
    WOR_fn_vSetRenderCalls(&kRender);
    static constexpr WOR_st_EffectsCalls kEffects{
        .m_pfnDecalModuleRunning = &ENV_fn_bDecalModuleRunning,
        .m_pfnFindVegetationSet = &ENV_fn_pstFindVegetationSet,
        .m_pfnGetSuperTextureManager = &ENV_fn_pstGetSuperTextureManager,
        .m_pfnMakeVegetationSet = &ENV_fn_ucMakeVegetationSet,
        .m_pfnGetEnvironmentKind = &ENV_fn_ulGetEnvironmentKind,
        .m_pfnAddDustFX = &ENV_fn_vAddDustFX,
        .m_pfnBuildTerrainPatches = &ENV_fn_vBuildTerrainPatches,
        .m_pfnFreeDustFX = &ENV_fn_vFreeDustFX,
        .m_pfnFreeTerrainPatches = &ENV_fn_vFreeTerrainPatches,
        .m_pfnInitEnvironment = &ENV_fn_vInitEnvironment,
        .m_pfnGetEffectQuality = &PAR_fn_pstGetEffectQuality,
        .m_pfnGetLightingValues = &LGT_fn_vGetLightingValues,
        .m_pfnRebuildVegetationLayer = &ENV_fn_vRebuildVegetationLayer,
        .m_pfnRebuildVegetationSet = &ENV_fn_vRebuildVegetationSet,
        .m_pfnReleaseTerrainSector = &ENV_fn_vReleaseTerrainSector,
        .m_pfnRemoveDustFX = &ENV_fn_vRemoveDustFX,
        .m_pfnRemoveObjectDustFX = &ENV_fn_vRemoveDustFX,
        .m_pfnRemoveOwnerDecals = &ENV_fn_vRemoveOwnerDecals,
        .m_pfnSetSuperTextureCamera = &ENV_fn_vSetSuperTextureCamera,
        .m_pfnSetSuperTextureUpdateMode = &ENV_fn_vSetSuperTextureUpdateMode,
        .m_pfnUpdateDustEmitters = &ENV_fn_vUpdateDustEmitters,
        .m_pfnComputeLightProjection = &LGT_fn_bComputeLightProjection,
        .m_pfnReadLight = &LGT_fn_bReadLight,
        .m_pfnCopyLight = &LGT_fn_pstCopyLight,
        .m_pfnCreateLight = &LGT_fn_pstCreateLight,
        .m_pfnSetupLightColour = &LGT_fn_pstSetupLightColour,
        .m_pfnFreeLight = &LGT_fn_vFreeLight,
        .m_pfnFreeLightIndex = &LGT_fn_vFreeLightIndex,
        .m_pfnEffectListBounds = &PAR_fn_bEffectListBounds,
        .m_pfnRestartGenerator = &PAR_fn_lRestartGenerator,
        .m_pfnCloneEffectList = &PAR_fn_pstCloneEffectList,
        .m_pfnCreateEffectList = &PAR_fn_pstCreateEffectList,
        .m_pfnCreateGeneratorRef = &PAR_fn_pstCreateGeneratorRef,
        .m_pfnCopyGeneratorRef = &PAR_fn_vCopyGeneratorRef,
        .m_pfnFreeEffectList = &PAR_fn_vFreeEffectList,
        .m_pfnFreeGeneratorRef = &PAR_fn_vFreeGeneratorRef,
        .m_pfnPlaceGeneratorRef = &PAR_fn_vPlaceGeneratorRef,
        .m_pfnReleaseEffectListBuffers = &PAR_fn_vReleaseEffectListBuffers,
        .m_pfnReleaseParticleVertexData = &PAR_fn_vReleaseParticleVertexData,
        .m_pfnRestartGeneratorRef = &PAR_fn_vRestartGeneratorRef,
        .m_pfnRestoreEffectListBuffers = &PAR_fn_vRestoreEffectListBuffers,
        .m_pfnSetEffectListTransform = &PAR_fn_vSetEffectListTransform,
        .m_pfnSetEffectListTransformPlain = &PAR_fn_vSetEffectListTransformPlain,
        .m_pfnUpdateEffectListBounds = &PAR_fn_vUpdateEffectListBounds,
        .m_pfnUpdateAllDustFXObjectStructures = &UpdateAllDustFXObjectStructures,
        .m_pfnSampleVegetationHeight = &ENV_fn_fSampleVegetationHeight,
        .m_pfnQueueVegetationRect = &ENV_fn_vQueueVegetationRect,
    };
    WOR_fn_vSetEffectsCalls(&kEffects);
    static constexpr REN_st_EffectPoolCalls kEffectPool{
        .m_pfnAdvanceAllSystems = &PAR_fn_vAdvanceAllSystems,
        .m_pfnDrawAllSystems = &PAR_fn_ulDrawAllSystems,
    };
    REN_fn_vSetEffectPoolCalls(&kEffectPool);
    // The particle passes bind their shader variants through the particle
    // module's table; the systems themselves are not built yet.
    static constexpr REN_st_EffectPassCalls kEffectPasses{
        .m_pfnCreateShaderTable = &PAR_fn_ulBindParticleShader,
    };
    REN_fn_vSetEffectPassCalls(&kEffectPasses);
    static constexpr REN_st_HigherCalls kRendererHigher{
        .m_pfnGetImpactManager = &PAR_fn_pstGetImpactManager,
        .m_pfnApplyFog = &ENV_fn_lApplyFog,
        .m_pfnOverbrightScale = &LGT_fn_pfOverbrightScale,
        .m_pfnMenuScreenSize = &GUI_fn_puwGetMenuScreenSize,
        .m_pfnDrawMenus = &GUI_fn_vDrawMenus,
        .m_pfnReportMenuAssertion = &GUI_fn_vReportAssertion,
        .m_pfnUpdateLight = &LGT_fn_vUpdateLight,
        .m_pfnGetCubeMapTexture = &LGT_fn_pstGetCubeMapTexture,
        .m_pfnGetDisplaySubRecord = &PAR_fn_pstGetDisplaySubRecord,
        .m_pfnDescribeParticleHolder = &PAR_fn_vDescribeParticleHolder,
        .m_pfnGetWorldTerrain = &ENV_fn_pstGetWorldTerrain,
        .m_pfnUpdateTerrainLod = &ENV_fn_vUpdateTerrainLod,
        .m_pfnEvaluateEnvironment = &ENV_fn_vEvaluateEnvironment,
        .m_pfnSetTimeOfDay = &ENV_fn_vSetTimeOfDay,
        .m_pfnComputeLightCamera = &LGT_fn_lComputeLightCamera,
        .m_pfnSetupSunCascades = &LGT_fn_vSetupSunCascades,
    };
    REN_fn_vSetHigherCalls(&kRendererHigher);
    static constexpr WOR_st_SoundCalls kSound{
        .m_pfnIsSoundContextRunning = &SND_fn_bIsSoundContextRunning,
        .m_pfnIsSoundRunning = &SND_fn_bIsSoundRunning,
        .m_pfnPlayObjectExclusiveSound = &SND_fn_lPlayObjectExclusiveSound,
        .m_pfnPlayObjectSound = &SND_fn_lPlayObjectSound,
        .m_pfnPlaySoundEvent = &SND_fn_lPlaySoundEvent,
        .m_pfnStopAllVolumeLines = &SND_fn_lStopAllVolumeLines,
        .m_pfnGetComponentSlotSound = &SND_fn_pGetComponentSlotSound,
        .m_pfnGetVolumetricSound = &SND_fn_pGetVolumetricSound,
        .m_pfnCreateObjectSoundComponent = &SND_fn_pstCreateObjectSoundComponent,
        .m_pfnGetSoundContext = &SND_fn_pstGetSoundContext,
        .m_pfnGetSlotUseCounter = &SND_fn_puwGetSlotUseCounter,
        .m_pfnGetSlotEnable = &SND_fn_ucGetSlotEnable,
        .m_pfnStopSoundRequest = &SND_fn_ulStopSoundRequest,
        .m_pfnApplyMixPreset = &SND_fn_vApplyMixPreset,
        .m_pfnCopyObjectSoundComponent = &SND_fn_vCopyObjectSoundComponent,
        .m_pfnFreeObjectSoundComponent = &SND_fn_vFreeObjectSoundComponent,
        .m_pfnReleaseBankGroup = &SND_fn_vReleaseBankGroup,
        .m_pfnRemoveObjectVolumetricSound = &SND_fn_vRemoveObjectVolumetricSound,
        .m_pfnResetSoundActionList = &SND_fn_vResetSoundActionList,
        .m_pfnResetSoundContext = &SND_fn_vResetSoundContext,
        .m_pfnSetWorldEntry = &SND_fn_vSetWorldEntry,
        .m_pfnStopObjectSounds = &SND_fn_vStopObjectSounds,
    };
    WOR_fn_vSetSoundCalls(&kSound);
    static constexpr WOR_st_MenuCalls kMenu{
        .m_pfnDiscardMenuCommands = &GUI_fn_vDiscardMenuCommands,
        .m_pfnFlushMenuCommands = &GUI_fn_vFlushMenuCommands,
        .m_pfnLoadWorldMenus = &GUI_fn_vLoadWorldMenus,
        .m_pfnReleaseImageTextures = &GUI_fn_vReleaseImageTextures,
    };
    WOR_fn_vSetMenuCalls(&kMenu);

    // A world's re-initialisation: the modules' reset, the occlusion refresh
    // (every view slot let go, so that each object is queried afresh), the
    // display commands, the display lists and the menus. The default
    // environment, the camera blend and the view records stay unconnected
    // until their modules offer them.
    static constexpr WOR_st_ReinitCalls kReinit{
        .m_pfnResetModulesForWorld = &ENG_fn_vResetModulesForWorld,
        .m_pfnRefreshOcclusion = [] { REN_fn_vFlushAllViewSlots(REN_fn_pstGetRendererState()); },
        .m_pfnResetNavShape = &NAV_fn_vResetShapeForWorld,
        .m_pfnRebuildDisplayCommands = &REN_fn_vBuildDisplayCommands,
        .m_pfnClearDisplayLists = [] { REN_fn_pstClearDisplayLists(REN_fn_pstGetRendererState()); },
        .m_pfnCloseAllMenus = [] { GUI_fn_lCloseAllMenus(0); },
    };
    WOR_fn_vSetReinitCalls(&kReinit);

    // The presents of the device layer.
    static constexpr GDRV_st_PresentCalls kPresent{
        .m_pfnResetDrawCounters = &REN_fn_vResetDrawCounters,
        .m_pfnResetRenderer = &REN_fn_vResetRenderer,
        .m_pfnGetScreenMatrix = &REN_fn_pstGetScreenMatrix,
        .m_pfnGetViewMatrix = &REN_fn_pstGetViewMatrix,
        .m_pfnGetSimpleVertexShader = &SHC_fn_pstGetSimpleVertexShader,
        .m_pfnGetSimplePixelShader = &SHC_fn_pstGetSimplePixelShader,
        .m_pfnGetStartupVertexShader = &SHC_fn_pstGetStartupVertexShader,
        .m_pfnGetStartupPixelShader = &SHC_fn_pstGetStartupPixelShader,
    };
    GDRV_fn_vSetPresentCalls(&kPresent);

    // The render materials of geometry, meshes and fonts.
    static constexpr GDRV_st_MaterialCalls kMaterials{
        .m_pfnRelease = &MAT_fn_lReleaseMaterial,
        .m_pfnGetDefault =
            []() {
                if (!MAT_fn_pstGetDefaultMaterial())
                    MAT_fn_vCreateDefaultMaterial();
                return MAT_fn_pstGetDefaultMaterial();
            },
        .m_pfnClone = &MAT_fn_pstCloneMaterial,
        .m_pfnGetFlags = [](const MAT_st_Material* pst) { return pst->m_ulFlags; },
        .m_pfnGetTextureSize =
            [](const MAT_st_Material* pst, u32* pulWidth, u32* pulHeight) {
                if (!pst->m_ucLayerCount || !pst->m_pstLayers || !pst->m_pstLayers[0].m_ucSlotCount)
                    return false;
                const TEX_st_TextureHolder& st = pst->m_pstLayers[0].m_pstSlots[0].m_stHolder;
                const TEX_st_Texture* pstTexture =
                    st.m_pstOverride ? st.m_pstOverride : st.m_pstStreamed ? st.m_pstStreamed : st.m_pstBase;
                if (!pstTexture)
                    return false;
                *pulWidth = pstTexture->m_uwWidth;
                *pulHeight = pstTexture->m_uwHeight;
                return true;
            },
    };
    GDRV_fn_vSetMaterialCalls(&kMaterials);

    // The material layer slot a movie stream's frames go to, and the sound
    // engine's movie volume a movie starts with.
    static constexpr VID_st_EngineCalls kVideo{
        .m_pfnLayerSlot = [](MAT_st_Material* pst, u8 ucLayer, u8 ucSlot) -> TEX_st_Texture** {
            if (!pst->m_ucLayerCount || !pst->m_pstLayers)
                return nullptr;
            MAT_st_Layer& stLayer = pst->m_pstLayers[ucLayer < pst->m_ucLayerCount ? ucLayer : pst->m_ucLayerCount - 1];
            if (ucSlot >= stLayer.m_ucSlotCount || !stLayer.m_pstSlots)
                return nullptr;
            return &stLayer.m_pstSlots[ucSlot].m_stHolder.m_pstBase;
        },
        .m_pfnAddMaterialReference = [](MAT_st_Material* pst) { ++pst->m_uwRefCount; },
        .m_pfnReleaseMaterial = [](MAT_st_Material* pst) { MAT_fn_lReleaseMaterial(pst); },
        .m_pfnGetSoundMovieVolume = &SND_fn_bGetMovieVolume,
    };
    VID_fn_vSetEngineCalls(&kVideo);

    // Plants read their parameters from their material, bend toward the view
    // the renderer draws (no bender list is kept yet) and swing on the
    // renderer's game time.
    static constexpr GAO_st_BendCalls kBend{
        .m_pfnGetParameters = &GAO_fn_bReadBendParameters,
        .m_pfnGetBenders = ENG_C_stNoModule,
        .m_pfnGetViewObject =
            [](MTH_st_Vector3* pPosition, MTH_st_Vector3* pRow) {
                const REN_st_RendererState* pst = REN_fn_pstGetRendererState();
                if (!pst || !pst->m_pstCamera || !pst->m_pstCamera->m_pstTransform)
                    return false;
                const MTH_st_Matrix& m = *pst->m_pstCamera->m_pstTransform;
                *pPosition = MTH_st_Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
                *pRow = MTH_st_Vector3{m.m[1][0], m.m[1][1], m.m[1][2]};
                return true;
            },
        .m_pfnGetTime =
            [] {
                const REN_st_RendererState* pst = REN_fn_pstGetRendererState();
                return pst ? pst->m_fShaderTime : 0.0f;
            },
    };
    GAO_fn_vSetBendCalls(&kBend);

    SAV_fn_vSetEngineWorldAccess(SAV_fn_poEngineWorldAccess());

    // A world made current by a switch reports its graphics once its
    // after-load initialisation is done, as the initial world does.
    // The other calls stay the engine's (the call copies what it is given).
    WOR_st_RequestCalls stRequests{};
    stRequests.m_pfnAfterLoadInit = [](PRF_st_Profiler* pProfiler) {
        WOR_fn_vAfterLoadInit(pProfiler);
        ENG_fn_vLogWorldGraphics(WOR_fn_ulGetWorldKey(WOR_g_CurrentWorld));
    };
    WOR_fn_vSetRequestCalls(&stRequests);
}
