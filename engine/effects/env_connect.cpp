/*
 * Hands the addresses of effects code and settings to the modules that use them: engine options,
 * physics, animation, the object loader, visuals, the world, textures and the renderer. Nothing is
 * loaded, simulated or drawn here; that happens later, when those modules call through the
 * pointers. Some tables are fetched, changed in a few slots and put back, so that slots filled
 * elsewhere survive; others are constant tables defined whole in this code. ENV_fn_vConnect runs
 * all the steps and has to come before a module relies on one of these slots.
 */
#include "engine/effects/env_connect.h"

#include "engine/animation/ani_finalise.h"
#include "engine/effects/env_decal_manager.h"
#include "engine/effects/env_default_environment.h"
#include "engine/effects/env_dustfx.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/effects/env_vegetation.h"
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_default_materials.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_frame_tasks.h"
#include "engine/effects/par_generator.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_shader_table.h"
#include "engine/effects/par_system.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/physics/phy_actors.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world_reinit.h"

namespace {

// The engine options the environment and the particles read.
void ConnectOptionTargets()
{
    // Starts from the table as it stands because the setter is given a whole table: starting from
    // an empty one would hand over null in the slots not assigned below.
    ENG_st_OptionTargets stOptions = ENG_fn_stOptionTargets();
    // The slots take the addresses of globals, not their values. A value written through a slot is
    // therefore what the next read of the global finds, with no need to connect again.
    stOptions.m_pfTerrainLodFactor = &ENV_g_fTerrainLodFactor;
    stOptions.m_pbGrassCollision = &ENV_g_bGrassCollision;
    stOptions.m_pbVegetationSettingsChanged = &ENV_g_bVegetationSettingsChanged;
    stOptions.m_pfGrassDensityScale = &ENV_g_fGrassDensityScale;
    stOptions.m_pfGrassFadeDistanceScale = &ENV_g_fGrassFadeDistanceScale;
    // The object loader gets the address of this same global in ConnectObjectLoading, so a 2
    // stored through this slot is the 2 the loader reads through its own. Pointing one of them
    // elsewhere would let the two disagree.
    stOptions.m_plImportanceLevel = &ENV_g_lImportanceLevel;
    stOptions.m_plParticleQuality = &PAR_g_lParticleQuality;
    stOptions.m_pfParticleCountFactor = &PAR_g_fParticleCountFactor;
    stOptions.m_pulParticleSettingsChanges = &PAR_g_ulParticleSettingsChanges;
    // The table passed here is a local and ends with this function, so the receiver can rely on
    // its contents only during the call. The globals it points to live as long as the program.
    ENG_fn_vSetOptionTargets(&stOptions);
}

// The terrain physics reads, and the effect elements animated bones move.
void ConnectPhysicsAndAnimation()
{
    // Static storage keeps the table's address valid after this function returns, which a plain
    // local would not. The same holds for the other constant tables below.
    static constexpr PHY_st_EnvironmentCalls kPhysicsEnvironment{
        .m_pfnGetWorldTerrain = &ENV_fn_pstGetWorldTerrain,
        .m_pfnFindTerrainPatch = &ENV_fn_pFindTerrainPatch,
    };
    PHY_fn_vSetEnvironmentCalls(&kPhysicsEnvironment);

    // Designated initialisers have to follow the order in which the struct declares its members,
    // and a function's signature has to fit its slot. A member left out gets its default value,
    // which is null for a plain pointer, so a new slot needs its entry here.
    static constexpr ANI_st_EffectCalls kAnimationEffects{
        .m_pfnSetEffectActive = &PAR_fn_bStartStopElement,
        .m_pfnTrimTrailSegments = &PAR_fn_vTrimTrailSegments,
        .m_pfnPlaceAt = &PAR_fn_vPlaceElementAt,
        .m_pfnPlaceByMatrix = &PAR_fn_vPlaceElementByMatrix,
        .m_pfnTurn = &PAR_fn_vTurnElement,
        .m_pfnScale = &PAR_fn_vScaleElement,
        .m_pfnStopEmitting = &PAR_fn_vStopEmitting,
    };
    ANI_fn_vSetEffectCalls(&kAnimationEffects);
}

// Fills the loader's slots for lights, dust, effect lists and environments. A skip has to move
// past exactly the bytes its reader would consume, or the next block starts at the wrong place; a
// change to a block's layout therefore belongs in both functions.
void ConnectObjectLoading()
{
    // The game-object loader's blocks: each read by its reader, and passed
    // over by its skip in the loader's first walk and for instances.
    GAO_st_LoadCalls stLoad = GAO_fn_stLoadCalls();
    // Only the skip and the completion of a light are set in this table. The function that reads
    // one, LGT_fn_bReadLight, goes out with the world's table in ConnectWorld.
    stLoad.m_pfnSkipLight = &LGT_fn_bSkipLight;
    stLoad.m_pfnReadDust = &PAR_fn_bReadObjectGeneratorRef;
    stLoad.m_pfnCompleteLight = &LGT_fn_vRequestCubeMapSet;
    // The slot wants the version as a return value, while the reader delivers it through a
    // pointer, so this lambda adapts one to the other. If the reader stores 7, the loader gets 7;
    // if it stores nothing, the loader gets the initial 0. Having no captures, the lambda converts
    // to a plain function pointer.
    stLoad.m_pfnReadEnvironmentSettings = [](ENV_st_Environment* pEnvironment) {
        u8 ucVersion = 0;
        ENV_fn_vReadEnvironment(pEnvironment, &ucVersion);
        return ucVersion;
    };
    // The environment block is separate from the environment settings above: each has its own
    // reader and its own skip, and the two pairs must not be mixed.
    stLoad.m_pfnReadEnvironmentBlock = &ENV_fn_bReadObjectCameraLens;
    stLoad.m_pfnSkipDust = &PAR_fn_vSkipGeneratorRef;
    stLoad.m_pfnSkipEffectList = &PAR_fn_vSkipEffectListRef;
    stLoad.m_pfnReadEffectList = &PAR_fn_bReadEffectListRef;
    stLoad.m_pfnSkipEnvironmentSettings = &ENV_fn_ucSkipEnvironment;
    stLoad.m_pfnSkipEnvironmentBlock = &ENV_fn_vSkipEnvironmentBlock;
    stLoad.m_plImportanceLevel = &ENV_g_lImportanceLevel;
    GAO_fn_vSetLoadCalls(&stLoad);
}

// What the world and its visuals ask of lights, decals, vegetation, dust and
// particles.
void ConnectWorld()
{
    // A visual that goes takes its decals with it.
    static constexpr GAO_st_VisualCalls kVisual{
        .m_pfnDecalManagerExists = &ENV_fn_bDecalModuleRunning,
        .m_pfnRemoveOwnerDecals = &ENV_fn_vRemoveOwnerDecals,
    };
    // The same two decal functions also go into the world's table below, so replacing one of them
    // means changing both tables.
    GAO_fn_vSetVisualCalls(&kVisual);

    // Fetched and put back so that only the default-environment writer changes and the other
    // reinitialisation calls stay as they were.
    WOR_st_ReinitCalls stReinit = WOR_fn_stReinitCalls();
    stReinit.m_pfnWriteDefaultEnvironment = &ENV_fn_vWriteDefaultEnvironment;
    WOR_fn_vSetReinitCalls(&stReinit);

    // Slot names and function names do not pair up one to one, so match them by what the caller
    // needs. For example, RemoveDustFX leads to ENV_fn_vUnmergeDustFX, the counterpart of the
    // merge in AddDustFX, while ENV_fn_vRemoveDustFX sits in RemoveObjectDustFX.
    static constexpr WOR_st_EffectsCalls kEffects{
        .m_pfnDecalModuleRunning = &ENV_fn_bDecalModuleRunning,
        .m_pfnFindVegetationSet = &ENV_fn_pstFindVegetationSet,
        .m_pfnGetSuperTextureManager = &ENV_fn_pstGetSuperTextureManager,
        .m_pfnMakeVegetationSet = &ENV_fn_ucRegisterTerrainSector,
        .m_pfnGetEnvironmentKind = &ENV_fn_ulGetEnvironmentKind,
        .m_pfnAddDustFX = &ENV_fn_vMergeDustFX,
        .m_pfnBuildTerrainPatches = &ENV_fn_vBuildTerrainPatches,
        .m_pfnFreeDustFX = &ENV_fn_vFreeDustFX,
        .m_pfnFreeTerrainPatches = &ENV_fn_vFreeTerrainPatches,
        .m_pfnInitEnvironment = &ENV_fn_vInitEnvironment,
        .m_pfnGetEffectQuality = &PAR_fn_pstGetEffectQuality,
        .m_pfnAddParticleSettingsChanges = &PAR_fn_vAddParticleSettingsChanges,
        .m_pfnGetLightingValues = &LGT_fn_vGetLightingValues,
        .m_pfnRebuildVegetationLayer = &ENV_fn_vRebuildVegetationLayer,
        .m_pfnRebuildVegetationSet = &ENV_fn_vRebuildVegetationSet,
        .m_pfnReleaseTerrainSector = &ENV_fn_vReleaseTerrainSector,
        .m_pfnRemoveDustFX = &ENV_fn_vUnmergeDustFX,
        .m_pfnRemoveObjectDustFX = &ENV_fn_vRemoveDustFX,
        .m_pfnRemoveOwnerDecals = &ENV_fn_vRemoveOwnerDecals,
        .m_pfnSetSuperTextureCamera = &ENV_fn_vSetSuperTextureCamera,
        .m_pfnSetSuperTextureUpdateMode = &ENV_fn_vSetSuperTextureUpdateMode,
        .m_pfnUpdateDustEmitters = &PAR_fn_vActivateObjectParticles,
        .m_pfnComputeLightProjection = &LGT_fn_bComputeLightProjection,
        .m_pfnReadLight = &LGT_fn_bReadLight,
        .m_pfnCopyLight = &LGT_fn_pstCopyLight,
        .m_pfnCreateLight = &LGT_fn_pstCreateLight,
        .m_pfnSetupLightColour = &LGT_fn_pstSetupLightColour,
        .m_pfnFreeLight = &LGT_fn_vFreeLight,
        .m_pfnFreeLightIndex = &LGT_fn_vFreeLightIndex,
        .m_pfnEffectListBounds = &PAR_fn_bEffectListBounds,
        .m_pfnResetSystem = &PAR_fn_vResetSystem,
        .m_pfnCloneEffectList = &PAR_fn_pstCloneEffectList,
        .m_pfnCreateEffectList = &PAR_fn_pstCreateEffectList,
        .m_pfnCreateGeneratorRef = &PAR_fn_pstCreateGeneratorRef,
        .m_pfnCopyGeneratorRef = &PAR_fn_vCopyGeneratorRef,
        .m_pfnFreeEffectList = &PAR_fn_vFreeEffectList,
        .m_pfnFreeGeneratorRef = &PAR_fn_vDestroyGeneratorRef,
        .m_pfnUpdateGeneratorRef = &PAR_fn_vUpdateGeneratorRef,
        .m_pfnReleaseEffectListBuffers = &PAR_fn_vReleaseEffectListBuffers,
        .m_pfnReleaseParticleVertexData = &PAR_fn_vReleaseParticleVertexData,
        .m_pfnRestartGeneratorRef = &PAR_fn_vActivateGeneratorRef,
        .m_pfnRestoreEffectListBuffers = &PAR_fn_vRestoreEffectListBuffers,
        .m_pfnSetEffectListTransform = &PAR_fn_vSetEffectListTransform,
        .m_pfnSetEffectListTransformPlain = &PAR_fn_vSetEffectListTransformPlain,
        .m_pfnUpdateEffectListBounds = &PAR_fn_vUpdateEffectListBounds,
        .m_pfnUpdateAllDustFXObjectStructures = &UpdateAllDustFXObjectStructures,
        .m_pfnSampleVegetationHeight = &ENV_fn_fSampleVegetationHeight,
        .m_pfnQueueVegetationRect = &ENV_fn_vQueueVegetationRect,
        .m_pfnStoreDustFXLights = &ENV_fn_vStoreDustFXLights,
        .m_pfnSnapshotParticles = &PAR_fn_vSnapshotWorldParticles,
        .m_pfnForgetDeflector = &ENV_fn_vForgetDeflector,
    };
    WOR_fn_vSetEffectsCalls(&kEffects);
}

// The renderer's particle and effect passes.
void ConnectEffectPasses()
{
    // These two calls cover all systems at once; the calls that describe or draw a single system
    // are in the effect-pass table below.
    static constexpr REN_st_EffectPoolCalls kEffectPool{
        .m_pfnAdvanceAllSystems = &PAR_fn_vAdvanceAllSystems,
        .m_pfnDrawAllSystems = &PAR_fn_ulDrawAllSystems,
    };
    REN_fn_vSetEffectPoolCalls(&kEffectPool);
    // The particle passes bind their shader variants through the particle
    // module's table and set up the default particle materials; the
    // effect-list pass reads and draws emitter instances.
    static constexpr REN_st_EffectPassCalls kEffectPasses{
        .m_pfnDescribeSystem = &PAR_fn_vDescribeEmitterSystem,
        .m_pfnDescribeTrail = &PAR_fn_vDescribeTrail,
        .m_pfnCreateShaderTable = &PAR_fn_ulBindParticleShader,
        .m_pfnSetEffectRows = &PAR_fn_vSetEmitterDrawTransform,
        .m_pfnDrawMeshSystem = &PAR_fn_vDrawEffectMeshes,
        .m_pfnFillTrailSegments = &PAR_fn_lFillTrailSegments,
        // The fog the environment applies, by its kind.
        .m_pfnApplyFog = &ENV_fn_ulApplyCurrentFog,
        .m_pfnDescribeDrawSystem = &PAR_fn_vDescribeDrawSystem,
        .m_pfnDrawSystem = &PAR_fn_ulDrawSystemInto,
        .m_pfnSelectDefaultMaterial = &PAR_fn_bSelectDefaultMaterial,
        .m_pfnGetParticleTransform = &PAR_fn_bGetParticleTransform,
    };
    REN_fn_vSetEffectPassCalls(&kEffectPasses);
    // This holder function is not the one the renderer's table gets: that one is
    // PAR_fn_vDescribeParticleHolder, in ConnectRenderer.
    static constexpr REN_st_EffectDrawCalls kEffectDraw{.m_pfnDescribeHolder = &PAR_fn_vDescribeHolder};
    REN_fn_vSetEffectDrawCalls(&kEffectDraw);
}

// The renderer's calls up for lights, fog, terrain and effect elements.
void ConnectRenderer()
{
    REN_st_HigherCalls stRenderer = REN_fn_stHigherCalls();
    stRenderer.m_pfnGetImpactManager = &PAR_fn_pstGetImpactManager;
    // The slot returns nothing, so the lambda drops whatever the fog function answers; a failure
    // there would not reach the renderer through this call.
    stRenderer.m_pfnApplyEnvironment = [](ENV_st_Environment* pEnvironment) {
        ENV_fn_bSetFogRenderStates(pEnvironment);
    };
    // Takes a different function from the slot of the same name in the effect-pass table, which
    // holds ENV_fn_ulApplyCurrentFog. A change to how fog is applied may concern both.
    stRenderer.m_pfnApplyFog = &ENV_fn_lApplyFog;
    stRenderer.m_pfnOverbrightScale = &LGT_fn_pfOverbrightScale;
    stRenderer.m_pfnUpdateLight = &LGT_fn_vPrepareLight;
    stRenderer.m_pfnPrepareFrameLights = &LGT_fn_vPrepareFrameLights;
    stRenderer.m_pfnGetCubeMapTexture = &LGT_fn_pstGetCubeMapTexture;
    stRenderer.m_pfnGetDisplaySubRecord = &PAR_fn_pstGetDisplaySubRecord;
    stRenderer.m_pfnDescribeParticleHolder = &PAR_fn_vDescribeParticleHolder;
    stRenderer.m_pfnGetWorldTerrain = &ENV_fn_pstGetWorldTerrain;
    stRenderer.m_pfnUpdateTerrainLod = &ENV_fn_vUpdateTerrainLod;
    stRenderer.m_pfnEvaluateEnvironment = &ENV_fn_vEvaluateEnvironment;
    stRenderer.m_pfnSetTimeOfDay = &ENV_fn_vSetTimeOfDay;
    stRenderer.m_pfnComputeLightCamera = &LGT_fn_lComputeLightCamera;
    stRenderer.m_pfnSetupSunCascades = &LGT_fn_vSetupSunCascades;
    stRenderer.m_pfnDrawDustVolume = &ENV_fn_vDrawDustFXObject;
    // Despite the slot's name, the function behind it is the vegetation draw.
    stRenderer.m_pfnDrawTerrain = &ENV_fn_vDrawVegetation;
    REN_fn_vSetHigherCalls(&stRenderer);
    // A cube-map set read fills the slots of the kind-4 lights that named it.
    TEX_fn_vSetCubeMapRecordLookup(&LGT_fn_pstCubeMapRecord);
    // The scene pass sorts effect-list elements by what this module says of them.
    REN_st_ScenePassCalls stScene = REN_fn_stScenePassCalls();
    // Changes a single slot of the scene-pass table; the rest goes back as it was fetched.
    stScene.m_pfnDescribeElement = &PAR_fn_vDescribeEffectElement;
    REN_fn_vSetScenePassCalls(&stScene);
}

}  // namespace

// The steps pass nothing to one another and fill separate tables. Running this again hands over
// the same functions and globals, but it also overwrites whatever another module has put into
// these slots since.
void ENV_fn_vConnect()
{
    ConnectOptionTargets();
    ConnectPhysicsAndAnimation();
    ConnectObjectLoading();
    ConnectWorld();
    ConnectEffectPasses();
    ConnectRenderer();
}
