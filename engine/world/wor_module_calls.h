#pragma once
// The calls the world makes into the subsystems above it, as fixed steps of
// its life cycle, its object code and its requests: one table per subsystem,
// which that subsystem fills with its functions when it connects itself
// (its <prefix>_connect.cpp). Until it does, every entry gives the
// answer of a subsystem that is not there: nothing done, no object, 0, false.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_no_module.h"
#include "trov/core/trov_types.h"

struct AI_st_ObjectAI;
struct ANI_st_Actor;
struct ENG_st_Array;
struct ENG_st_GameMaterial;
struct ENV_st_Environment;
struct ENV_st_SuperTexture;
struct ENV_st_SuperTextureManager;
struct ENV_st_VegetationLayer;
struct ENV_st_VegetationSet;
struct GAO_st_EnvironmentHolder;
struct GAO_st_Deflector;
struct GAO_st_GameObject;
struct GAO_st_Visual;
struct GEO_st_Box;
struct LGT_st_Light;
struct MTH_st_Matrix;
struct MTH_st_Vector3;
struct NAV_st_NavBlock;
struct NAV_st_NavGraph;
struct NAV_st_NavShape;
struct PAR_st_EffectList;
struct PAR_st_EffectQuality;
struct PAR_cl_ParticleSystemInstance;
struct PAR_st_GeneratorRef;
struct PHY_st_CommandQueue;
struct PHY_st_Component;
struct REN_st_Camera;
struct REN_st_Renderer;
struct REN_st_RendererState;
struct REN_st_Viewport;
struct SND_st_ObjectSoundComponent;
struct SND_st_SoundContext;
struct WOR_st_World;
struct WOR_st_OcclusionList;

// What the world calls of the AI core (engine/ai).
struct WOR_st_AICalls {
    AI_st_ObjectAI* (*m_pfnCloneObjectAI)(const AI_st_ObjectAI*) = ENG_C_stNoModule;
    ENG_st_Array* (*m_pfnGetContextObjectList)() = ENG_C_stNoModule;
    u8 (*m_pfnGetPriority)(const AI_st_ObjectAI*) = ENG_C_stNoModule;
    void (*m_pfnCopyObjectAIState)(AI_st_ObjectAI*, const AI_st_ObjectAI*, void*, const void*) = ENG_C_stNoModule;
    void (*m_pfnFreeObjectAI)(AI_st_ObjectAI*) = ENG_C_stNoModule;
    void (*m_pfnInitTracksAfterLoad)(AI_st_ObjectAI*) = ENG_C_stNoModule;
    void (*m_pfnRefreshRuntimeLists)() = ENG_C_stNoModule;
    void (*m_pfnResetObjectAI)(AI_st_ObjectAI*, u32) = ENG_C_stNoModule;
    void (*m_pfnRunWorldFreeEntries)(WOR_st_World*) = ENG_C_stNoModule;
    void (*m_pfnStopAllTimers)() = ENG_C_stNoModule;
    // The AI's world change at a lifetime level (WOR_C_ulSwitchLifetimeLevel).
    void (*m_pfnReinitAI)(u32) = ENG_C_stNoModule;
    void (*m_pfnNoticeDeletion)() = ENG_C_stNoModule;
    // The AI block's done flags (bit 0x2: reset since it last ran).
    u8 (*m_pfnGetDoneFlags)(const AI_st_ObjectAI*) = ENG_C_stNoModule;
    // Drops one reference of a resource AI data and timelines may name
    // (view settings, mix presets); false when its type has no release.
    s32 (*m_pfnReleaseResourceReference)(void*) = ENG_C_stNoModule;
};
extern WOR_st_AICalls WOR_g_stAICalls;
// Puts in the calls (null: the answers of no module).
void WOR_fn_vSetAICalls(const WOR_st_AICalls* pCalls);
// The calls in effect (the world's own code reads WOR_g_stAICalls).
const WOR_st_AICalls& WOR_fn_stAICalls();

// A signal an actor waits for: a positive count while one is pending, and
// the value that answers it.
struct WOR_st_ActorSignal {
    s32 m_lCount;
    u32 m_ulValue;
};

// What the world calls of animation and skeletons (engine/animation).
struct WOR_st_AnimationCalls {
    s32 (*m_pfnBindGraph)(void*, u16, u16) = ENG_C_stNoModule;
    ANI_st_Actor* (*m_pfnCreateActor)() = ENG_C_stNoModule;
    // The actor's graph binding and animation list (null when none), and its
    // joint-controller set, which the actor no longer holds once taken.
    void* (*m_pfnGetActorGraph)(const ANI_st_Actor*) = ENG_C_stNoModule;
    void* (*m_pfnGetActorAnimationList)(const ANI_st_Actor*) = ENG_C_stNoModule;
    void* (*m_pfnTakeActorControllerSet)(ANI_st_Actor*) = ENG_C_stNoModule;
    // Clears the two counters of the animation request record, when there is one.
    void (*m_pfnClearRequestCounts)() = ENG_C_stNoModule;
    void (*m_pfnActivateActor)(GAO_st_GameObject*, ANI_st_Actor*) = ENG_C_stNoModule;
    void (*m_pfnClearActorHandles)(ANI_st_Actor*) = ENG_C_stNoModule;
    void (*m_pfnCopyActor)(ANI_st_Actor*, const ANI_st_Actor*) = ENG_C_stNoModule;
    void (*m_pfnDetachActor)(ANI_st_Actor*) = ENG_C_stNoModule;
    void (*m_pfnFreeActor)(ANI_st_Actor*) = ENG_C_stNoModule;
    void (*m_pfnRefreshActor)(u32, void*) = ENG_C_stNoModule;
    void (*m_pfnResetActor)(ANI_st_Actor*, GAO_st_GameObject*) = ENG_C_stNoModule;
    void (*m_pfnResetForWorld)() = ENG_C_stNoModule;
    void (*m_pfnResetGraphVariables)(void*, u32) = ENG_C_stNoModule;
    void (*m_pfnDestroyControllerSet)(void*, void*) = ENG_C_stNoModule;
    void (*m_pfnResetRequests)() = ENG_C_stNoModule;
    // An animation started as an overlay on an actor's graph (timed, with the
    // key's value as its fade time, and plain); each answers -1 when nothing
    // was queued.
    s32 (*m_pfnQueueTimedRequest)(ANI_st_Actor*, void*, u32, GAO_st_GameObject*) = [](ANI_st_Actor*, void*, u32,
                                                                                     GAO_st_GameObject*) { return -1; };
    s32 (*m_pfnQueueRequest)(ANI_st_Actor*, void*, u32, GAO_st_GameObject*) = [](ANI_st_Actor*, void*, u32,
                                                                                GAO_st_GameObject*) { return -1; };
    // The actor's pending signal record; null when it has none.
    WOR_st_ActorSignal* (*m_pfnGetPendingSignal)(ANI_st_Actor*) = ENG_C_stNoModule;
    void (*m_pfnReleaseAnimation)(void*) = ENG_C_stNoModule;
};
extern WOR_st_AnimationCalls WOR_g_stAnimationCalls;
// Puts in the calls (null: the answers of no module).
void WOR_fn_vSetAnimationCalls(const WOR_st_AnimationCalls* pCalls);
// The calls in effect (the world's own code reads WOR_g_stAnimationCalls).
const WOR_st_AnimationCalls& WOR_fn_stAnimationCalls();

// What the world calls of physics and navigation (engine/physics).
struct WOR_st_PhysicsCalls {
    void (*m_pfnResetAfterWorldChange)(WOR_st_World*, u32) = ENG_C_stNoModule;
    // The world change releases the cloths of the world left and empties the cloth pool.
    void (*m_pfnClothWorldReset)() = ENG_C_stNoModule;
    bool (*m_pfnGetShapeCell)(const NAV_st_NavShape*, const MTH_st_Vector3*, u32, u32*, u32*, u32*) = ENG_C_stNoModule;
    bool (*m_pfnNearestShapeEdge)(const NAV_st_NavShape*, const MTH_st_Vector3*, MTH_st_Vector3*, f32*) = ENG_C_stNoModule;
    bool (*m_pfnResolveShapeReferences)(NAV_st_NavShape*) = ENG_C_stNoModule;
    bool (*m_pfnShapeContainsPoint)(const NAV_st_NavShape*, const MTH_st_Vector3*) = ENG_C_stNoModule;
    bool (*m_pfnShapeHasCells)(const NAV_st_NavShape*) = ENG_C_stNoModule;
    bool (*m_pfnShapePassesPathTest)(const NAV_st_NavShape*, const MTH_st_Vector3*) = ENG_C_stNoModule;
    NAV_st_NavGraph* (*m_pfnGetShapeGraph)(NAV_st_NavShape*) = ENG_C_stNoModule;
    GAO_st_GameObject* (*m_pfnGetShapeObject)(NAV_st_NavShape*) = ENG_C_stNoModule;
    u32 (*m_pfnGetShapeMask)(const NAV_st_NavShape*) = ENG_C_stNoModule;
    u32 (*m_pfnShapeCellsAtPoint)(const NAV_st_NavShape*, const MTH_st_Vector3*) = ENG_C_stNoModule;
    void (*m_pfnAssignSubShape)(NAV_st_NavShape*, NAV_st_NavShape* const*, u32) = ENG_C_stNoModule;
    void (*m_pfnBuildWorldNavigation)(WOR_st_World*) = ENG_C_stNoModule;
    // The object's obstacle switched off (its graphs' entries are keyed by it).
    void (*m_pfnClearObstacle)(GAO_st_GameObject*, NAV_st_NavBlock*) = ENG_C_stNoModule;
    void (*m_pfnCopyNavBlock)(NAV_st_NavBlock*, const NAV_st_NavBlock*) = ENG_C_stNoModule;
    void (*m_pfnDetachNavObject)(GAO_st_GameObject*, NAV_st_NavBlock*, u32) = ENG_C_stNoModule;
    // Once the sharing shapes are assigned: the shapes' polygons, the sharing
    // shapes cut against each other and merged into their owning shapes, the
    // graphs rebuilt, all under one bound of work.
    void (*m_pfnPrepareNavShapes)(NAV_st_NavShape* const*, u32, NAV_st_NavShape* const*, u32) = ENG_C_stNoModule;
    void (*m_pfnFreeShapeCollision)(NAV_st_NavShape*) = ENG_C_stNoModule;
    void (*m_pfnInitNavBlock)(NAV_st_NavBlock*) = ENG_C_stNoModule;
    void (*m_pfnInitShapePaths)(NAV_st_NavGraph*) = ENG_C_stNoModule;
    // The object reset clears a graph's visit marks; the group copy copies them.
    void (*m_pfnResetGraphVisits)(NAV_st_NavGraph*) = ENG_C_stNoModule;
    void (*m_pfnCopyGraphVisits)(NAV_st_NavGraph*, const NAV_st_NavGraph*) = ENG_C_stNoModule;
    // The world free empties the path queue and undoes the obstacle changes of its shapes' graphs.
    void (*m_pfnResetPathQueue)() = ENG_C_stNoModule;
    void (*m_pfnResetShapeGraph)(NAV_st_NavShape*) = ENG_C_stNoModule;
    void (*m_pfnRegisterNavBlock)(NAV_st_NavBlock*) = ENG_C_stNoModule;
    void (*m_pfnReleaseNavShape)(NAV_st_NavShape*) = ENG_C_stNoModule;
    // A new shape, and a copy of a template into it aimed at the new objects.
    NAV_st_NavShape* (*m_pfnCreateNavShape)() = ENG_C_stNoModule;
    void (*m_pfnCopyNavShape)(NAV_st_NavShape*, const NAV_st_NavShape*, GAO_st_GameObject* const*,
                              GAO_st_GameObject* const*, u32) = ENG_C_stNoModule;
    void (*m_pfnRestartNavBlock)(NAV_st_NavBlock*) = ENG_C_stNoModule;
    void (*m_pfnRestartSubShapes)(NAV_st_NavShape*) = ENG_C_stNoModule;
    void (*m_pfnUnregisterNavBlock)(void*, NAV_st_NavBlock*) = ENG_C_stNoModule;
    bool (*m_pfnGetMaterialFilterWords)(const ENG_st_GameMaterial*, u32*) = ENG_C_stNoModule;
    s32 (*m_pfnAddCommand)(PHY_st_CommandQueue*, u32, const void*, u32) = ENG_C_stNoModule;
    PHY_st_Component* (*m_pfnCloneDynamics)(const PHY_st_Component*) = ENG_C_stNoModule;
    const ENG_st_GameMaterial* (*m_pfnGetGameMaterial)(u16) = ENG_C_stNoModule;
    PHY_st_CommandQueue* (*m_pfnGetCommandQueue)() = ENG_C_stNoModule;
    PHY_st_Component* (*m_pfnNewZoneDynamics)(GAO_st_GameObject*) = ENG_C_stNoModule;
    // The heightfield of the current terrain's tile (column, row) for a patch object.
    PHY_st_ShapeRecord* (*m_pfnCreatePatchShape)(GAO_st_GameObject*, u32, u32) = ENG_C_stNoModule;
    void (*m_pfnFreeDynamics)(void*, PHY_st_Component*) = ENG_C_stNoModule;
    void (*m_pfnForgetQueuedPointer)(const void*) = ENG_C_stNoModule;
    void (*m_pfnFreeWorldPhysics)(WOR_st_World*, bool) = ENG_C_stNoModule;
    void (*m_pfnPrepareDynamics)(GAO_st_GameObject*) = ENG_C_stNoModule;
    void (*m_pfnReleaseActors)(PHY_st_Component*) = ENG_C_stNoModule;
    void (*m_pfnResetWorld)() = ENG_C_stNoModule;
    void (*m_pfnSetBodiesKinematic)(PHY_st_Component*) = ENG_C_stNoModule;
    void (*m_pfnSetDynamicsMatrix)(PHY_st_Component*, MTH_st_Matrix*) = ENG_C_stNoModule;
    void (*m_pfnSetDynamicsPosition)(MTH_st_Vector3*, PHY_st_Component*) = ENG_C_stNoModule;
};
extern WOR_st_PhysicsCalls WOR_g_stPhysicsCalls;
// Puts in the calls (null: the answers of no module).
void WOR_fn_vSetPhysicsCalls(const WOR_st_PhysicsCalls* pCalls);
// The calls in effect (the world's own code reads WOR_g_stPhysicsCalls).
const WOR_st_PhysicsCalls& WOR_fn_stPhysicsCalls();

// What the world calls of the scene renderer (engine/graphicdxkit/render).
struct WOR_st_RenderCalls {
    REN_st_Camera* (*m_pfnCreateCamera)() = ENG_C_stNoModule;
    REN_st_Viewport* (*m_pfnCreateViewportInRect)(const REN_st_Viewport*, f32, f32, f32, f32, u32, u8) = ENG_C_stNoModule;
    REN_st_Renderer* (*m_pfnGetRenderer)() = ENG_C_stNoModule;
    REN_st_RendererState* (*m_pfnGetRendererState)() = ENG_C_stNoModule;
    const MTH_st_Matrix* (*m_pfnGetViewCamera)(const REN_st_Viewport*) = ENG_C_stNoModule;
    u32 (*m_pfnGetViewportFlags)(const REN_st_Viewport*) = ENG_C_stNoModule;
    void (*m_pfnAddObjectView)(WOR_st_World*, GAO_st_Visual*) = ENG_C_stNoModule;
    void (*m_pfnRemoveAllObjectViews)(WOR_st_World*) = ENG_C_stNoModule;
    // Empties the world's display list, giving back what its commands own.
    void (*m_pfnClearDisplayCommands)(WOR_st_World*) = ENG_C_stNoModule;
    void (*m_pfnApplyViewport)(REN_st_Viewport*, REN_st_Camera*) = ENG_C_stNoModule;
    void (*m_pfnForgetEffectRequests)(const void*, const GAO_st_Visual*) = ENG_C_stNoModule;
    // Queued effect requests and the effect light source that name the first
    // placement block name the second (nothing, when it is null).
    void (*m_pfnMoveEffectPlacement)(const void*, const void*) = ENG_C_stNoModule;
    void (*m_pfnFreeViewport)(REN_st_Viewport*) = ENG_C_stNoModule;
    void (*m_pfnReleaseCamera)(REN_st_Camera*) = ENG_C_stNoModule;
    // A view's history released and its settings back at their defaults.
    void (*m_pfnReleaseViewHistory)(REN_st_Viewport*) = ENG_C_stNoModule;
    // The same on a viewport another loaded world lists: only what the world
    // (second argument) made ends; the third tells whether it was running.
    void (*m_pfnReleaseSharedViewHistory)(REN_st_Viewport*, const void*, u8) = ENG_C_stNoModule;
    // A camera that followed the first transform follows the second, or keeps
    // the first's last value on its own transform without a second.
    void (*m_pfnMoveViewTransform)(REN_st_Viewport*, const MTH_st_Matrix*, const MTH_st_Matrix*) = ENG_C_stNoModule;
    void (*m_pfnResetViewTransformStack)(REN_st_Viewport*) = ENG_C_stNoModule;
    void (*m_pfnSetViewCamera)(REN_st_Viewport*, const MTH_st_Matrix*) = ENG_C_stNoModule;
    void (*m_pfnSetViewportCameraPosition)(REN_st_Viewport*, const MTH_st_Vector3*) = ENG_C_stNoModule;
    void (*m_pfnUpdateView)(REN_st_Viewport*, f32) = ENG_C_stNoModule;
    void (*m_pfnClearPendingOcclusionLists)(REN_st_Renderer*) = ENG_C_stNoModule;
    // Frustum tests of the quad tree and the occlusion decision: 0 outside,
    // 1 inside, anything else partly. The box test takes the distance limit
    // (0: none).
    s32 (*m_pfnTestBoxFrustumLimited)(const GEO_st_Box*, const REN_st_Viewport*, f32) = ENG_C_stNoModule;
    s32 (*m_pfnTestNodeInFrustum)(const GAO_st_Visual*, const REN_st_Viewport*) = ENG_C_stNoModule;
    s32 (*m_pfnTestVisualFrustum)(const GAO_st_Visual*, const REN_st_Viewport*) = ENG_C_stNoModule;
    // The occlusion manager: this frame's queried objects, the reading of a
    // channel's available results (how many objects were read), the world box.
    WOR_st_OcclusionList* (*m_pfnGetOcclusionList)() = ENG_C_stNoModule;
    u32 (*m_pfnReadOcclusionQueries)(u8, s32) = ENG_C_stNoModule;
    void (*m_pfnSetOcclusionWorldBox)(const GEO_st_Box*) = ENG_C_stNoModule;
    // Camera blends of the first active viewport: towards a camera setting
    // over a time (with the setting's value byte), and back over a time for
    // the viewport and each of its sub-cameras.
    void (*m_pfnBlendCameraToSetting)(void*, f32, u8) = ENG_C_stNoModule;
    void (*m_pfnBlendCameraBack)(f32) = ENG_C_stNoModule;
};
extern WOR_st_RenderCalls WOR_g_stRenderCalls;
// Puts in the calls (null: the answers of no module).
void WOR_fn_vSetRenderCalls(const WOR_st_RenderCalls* pCalls);
// The calls in effect (the world's own code reads WOR_g_stRenderCalls).
const WOR_st_RenderCalls& WOR_fn_stRenderCalls();

// What the world calls of the environment, lights and particles (engine/effects).
struct WOR_st_EffectsCalls {
    bool (*m_pfnDecalModuleRunning)() = ENG_C_stNoModule;
    ENV_st_VegetationSet* (*m_pfnFindVegetationSet)(u8) = ENG_C_stNoModule;
    ENV_st_SuperTextureManager* (*m_pfnGetSuperTextureManager)() = ENG_C_stNoModule;
    u8 (*m_pfnMakeVegetationSet)(void*) = [](void*) { return u8(255); };
    u32 (*m_pfnGetEnvironmentKind)(const GAO_st_EnvironmentHolder*) = ENG_C_stNoModule;
    // The included world's dust joins the current world's list; each entry
    // it adds there is noted in the inclusion's record (ENG_st_Array*), which
    // the removal hands back so that exactly those entries leave.
    void (*m_pfnAddDustFX)(void*, ENG_st_Array*) = ENG_C_stNoModule;
    void (*m_pfnBuildTerrainPatches)() = ENG_C_stNoModule;
    void (*m_pfnFreeDustFX)(void*) = ENG_C_stNoModule;
    void (*m_pfnFreeTerrainPatches)(WOR_st_World*) = ENG_C_stNoModule;
    void (*m_pfnInitEnvironment)(ENV_st_Environment*) = ENG_C_stNoModule;
    PAR_st_EffectQuality* (*m_pfnGetEffectQuality)() = ENG_C_stNoModule;
    // Adds to the particle-options change counter (generators choose their default material again).
    void (*m_pfnAddParticleSettingsChanges)(u32) = ENG_C_stNoModule;
    void (*m_pfnGetLightingValues)(u32*) = ENG_C_stNoModule;
    void (*m_pfnRebuildVegetationLayer)(ENV_st_VegetationLayer*) = ENG_C_stNoModule;
    void (*m_pfnRebuildVegetationSet)(ENV_st_VegetationSet*) = ENG_C_stNoModule;
    void (*m_pfnReleaseTerrainSector)(void*) = ENG_C_stNoModule;
    void (*m_pfnRemoveDustFX)(void*, ENG_st_Array*) = ENG_C_stNoModule;
    void (*m_pfnRemoveObjectDustFX)(void*, GAO_st_GameObject*) = ENG_C_stNoModule;
    // Takes the owner visual's first decal row (nothing when negative).
    void (*m_pfnRemoveOwnerDecals)(s32 lHead) = ENG_C_stNoModule;
    void (*m_pfnSetSuperTextureCamera)(ENV_st_SuperTexture*, const MTH_st_Matrix*) = ENG_C_stNoModule;
    void (*m_pfnSetSuperTextureUpdateMode)(ENV_st_SuperTextureManager*, u32) = ENG_C_stNoModule;
    void (*m_pfnUpdateDustEmitters)(WOR_st_World*) = ENG_C_stNoModule;
    bool (*m_pfnComputeLightProjection)(const LGT_st_Light*, GEO_st_Box*) = ENG_C_stNoModule;
    bool (*m_pfnReadLight)(u32*, LGT_st_Light*) = ENG_C_stNoModule;
    LGT_st_Light* (*m_pfnCopyLight)(GAO_st_GameObject*, LGT_st_Light*, const LGT_st_Light*) = [](GAO_st_GameObject*, LGT_st_Light* pDest, const LGT_st_Light*) { return pDest; };
    LGT_st_Light* (*m_pfnCreateLight)() = ENG_C_stNoModule;
    LGT_st_Light* (*m_pfnSetupLightColour)(LGT_st_Light*) = [](LGT_st_Light* pLight) { return pLight; };
    void (*m_pfnFreeLight)(LGT_st_Light*) = ENG_C_stNoModule;
    void (*m_pfnFreeLightIndex)(LGT_st_Light*) = ENG_C_stNoModule;
    bool (*m_pfnEffectListBounds)(const PAR_st_EffectList*, GEO_st_Box*) = ENG_C_stNoModule;
    // The object's reset restarts its tree of systems from nothing.
    void (*m_pfnResetSystem)(PAR_cl_ParticleSystemInstance*) = ENG_C_stNoModule;
    PAR_st_EffectList* (*m_pfnCloneEffectList)(PAR_st_EffectList*) = ENG_C_stNoModule;
    PAR_st_EffectList* (*m_pfnCreateEffectList)(u32 ulCount) = ENG_C_stNoModule;
    PAR_st_GeneratorRef* (*m_pfnCreateGeneratorRef)(PAR_cl_ParticleSystemInstance*) = ENG_C_stNoModule;
    void (*m_pfnCopyGeneratorRef)(PAR_st_GeneratorRef*, const PAR_st_GeneratorRef*) = ENG_C_stNoModule;
    void (*m_pfnFreeEffectList)(PAR_st_EffectList*) = ENG_C_stNoModule;
    void (*m_pfnFreeGeneratorRef)(PAR_st_GeneratorRef*) = ENG_C_stNoModule;
    // The per-frame update of a reference at its object's placement.
    void (*m_pfnUpdateGeneratorRef)(const MTH_st_Matrix*, PAR_st_GeneratorRef*) = ENG_C_stNoModule;
    void (*m_pfnReleaseEffectListBuffers)(PAR_st_EffectList*) = ENG_C_stNoModule;
    void (*m_pfnReleaseParticleVertexData)(PAR_st_EffectList*) = ENG_C_stNoModule;
    void (*m_pfnRestartGeneratorRef)(PAR_st_GeneratorRef*) = ENG_C_stNoModule;
    void (*m_pfnRestoreEffectListBuffers)(PAR_st_EffectList*) = ENG_C_stNoModule;
    void (*m_pfnSetEffectListTransform)(const MTH_st_Matrix*, PAR_st_EffectList*) = ENG_C_stNoModule;
    void (*m_pfnSetEffectListTransformPlain)(const MTH_st_Vector3*, PAR_st_EffectList*) = ENG_C_stNoModule;
    void (*m_pfnUpdateEffectListBounds)(PAR_st_EffectList*) = ENG_C_stNoModule;
    void (*m_pfnUpdateAllDustFXObjectStructures)(void*) = ENG_C_stNoModule;
    f32 (*m_pfnSampleVegetationHeight)(const ENV_st_VegetationGrid*, f32, f32) = ENG_C_stNoModule;
    void (*m_pfnQueueVegetationRect)(ENV_st_VegetationGrid*, u32, u32, u32, u32, f32) = ENG_C_stNoModule;
    // The snapshot step: the dust-effect list's light lists as the
    // snapshot's copies of their lights.
    void (*m_pfnStoreDustFXLights)(void*) = ENG_C_stNoModule;
    // The snapshot step: the drawing copies of the world's visible particle
    // objects' systems, which a draw on another thread reads.
    void (*m_pfnSnapshotParticles)(WOR_st_World*) = ENG_C_stNoModule;
    // The effects' deflector table keeps each deflector to the next frame's
    // particles: one that leaves the world or is freed is dropped from it.
    // Compares pointers only: the deflector may be on its way to the free.
    void (*m_pfnForgetDeflector)(GAO_st_Deflector*) = ENG_C_stNoModule;
};
extern WOR_st_EffectsCalls WOR_g_stEffectsCalls;
// Puts in the calls (null: the answers of no module).
void WOR_fn_vSetEffectsCalls(const WOR_st_EffectsCalls* pCalls);
// The calls in effect (the world's own code reads WOR_g_stEffectsCalls).
const WOR_st_EffectsCalls& WOR_fn_stEffectsCalls();

// What the world calls of the sound binding (engine/sound).
struct WOR_st_SoundCalls {
    bool (*m_pfnIsSoundContextRunning)(const SND_st_SoundContext*) = ENG_C_stNoModule;
    bool (*m_pfnIsSoundRunning)() = ENG_C_stNoModule;
    s32 (*m_pfnPlayObjectExclusiveSound)(GAO_st_GameObject*, u16, u32, u32, s32, u32) = ENG_C_stNoModule;
    s32 (*m_pfnPlayObjectSound)(const void*, void*, GAO_st_GameObject*, u32, s32, u32) = ENG_C_stNoModule;
    s32 (*m_pfnPlaySoundEvent)(GAO_st_GameObject*, SND_st_SoundContext*, void*, s32, s32) = ENG_C_stNoModule;
    s32 (*m_pfnStopAllVolumeLines)(SND_st_SoundContext*) = ENG_C_stNoModule;
    void* (*m_pfnGetComponentSlotSound)(SND_st_ObjectSoundComponent*, u32) = ENG_C_stNoModule;
    void* (*m_pfnGetVolumetricSound)(const SND_st_ObjectSoundComponent*) = ENG_C_stNoModule;
    SND_st_ObjectSoundComponent* (*m_pfnCreateObjectSoundComponent)() = ENG_C_stNoModule;
    SND_st_SoundContext* (*m_pfnGetSoundContext)() = ENG_C_stNoModule;
    u32* (*m_pfnGetSlotUseCounter)(SND_st_ObjectSoundComponent*, u16) = ENG_C_stNoModule;
    u8 (*m_pfnGetSlotEnable)(const SND_st_SoundContext*, u16) = ENG_C_stNoModule;
    // Stops a request by its handle, fading out over the time in seconds.
    u32 (*m_pfnStopSoundRequest)(u32, s32, f32) = ENG_C_stNoModule;
    // Applies a mix preset with (u8, f32, f32, u8, f32).
    void (*m_pfnApplyMixPreset)(void*, u8, f32, f32, u8, f32) = ENG_C_stNoModule;
    void (*m_pfnCopyObjectSoundComponent)(SND_st_ObjectSoundComponent*, const SND_st_ObjectSoundComponent*) = ENG_C_stNoModule;
    // Releases what the component holds and frees it.
    void (*m_pfnReleaseObjectSoundComponent)(SND_st_ObjectSoundComponent*) = ENG_C_stNoModule;
    void (*m_pfnReleaseBankGroup)(void*) = ENG_C_stNoModule;
    void (*m_pfnRemoveObjectVolumetricSound)(GAO_st_GameObject*, void*) = ENG_C_stNoModule;
    // The world's reset of an object's actions after load (list or single
    // action, by the component's action kind).
    void (*m_pfnResetObjectSoundActions)(SND_st_ObjectSoundComponent*) = ENG_C_stNoModule;
    void (*m_pfnResetSoundContext)(SND_st_SoundContext*) = ENG_C_stNoModule;
    void (*m_pfnSetWorldEntry)(s32, u32) = ENG_C_stNoModule;
    // Stops all sounds of the object (fade time in seconds, fade curve).
    void (*m_pfnStopObjectSounds)(GAO_st_GameObject*, f32, u32) = ENG_C_stNoModule;
};
extern WOR_st_SoundCalls WOR_g_stSoundCalls;
// Puts in the calls (null: the answers of no module).
void WOR_fn_vSetSoundCalls(const WOR_st_SoundCalls* pCalls);
// The calls in effect (the world's own code reads WOR_g_stSoundCalls).
const WOR_st_SoundCalls& WOR_fn_stSoundCalls();

// What the world calls of the menu layer (engine/graphicdxkit/guinterface).
struct WOR_st_MenuCalls {
    void (*m_pfnDiscardMenuCommands)() = ENG_C_stNoModule;
    void (*m_pfnFlushMenuCommands)() = ENG_C_stNoModule;
    void (*m_pfnLoadWorldMenus)(u16, const u32*) = ENG_C_stNoModule;
    void (*m_pfnReleaseImageTextures)() = ENG_C_stNoModule;
};
extern WOR_st_MenuCalls WOR_g_stMenuCalls;
// Puts in the calls (null: the answers of no module).
void WOR_fn_vSetMenuCalls(const WOR_st_MenuCalls* pCalls);
// The calls in effect (the world's own code reads WOR_g_stMenuCalls).
const WOR_st_MenuCalls& WOR_fn_stMenuCalls();
