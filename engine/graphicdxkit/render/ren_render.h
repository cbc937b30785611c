#pragma once
// The scene renderer (with its post-processing) as the rest of the engine
// meets it: the renderer state and device objects that the graphics start-up
// makes, the viewports and their views, the cameras of game objects, the
// frame's display commands and the geometry-effect requests.
//
// Its topics and their homes: the renderer state with its device objects (ren_state.cpp,
// ren_declarations.cpp, ren_device_listener.cpp), cameras and viewports
// (ren_viewport.cpp), frustums (ren_frustum.cpp), the dynamic buffers
// (ren_dynamic_buffers.cpp), the view transforms (ren_scene_pass.cpp), view
// settings and their blender (ren_view_settings.h), post-processing's
// device objects and shaders (pfx_postprocess.h), colour conversions
// (ren_colour.h), vegetation grid queries (ren_vegetation.h), the Draw
// task's display list (ren_display_commands.cpp), the visible objects of a
// viewport (ren_collect.cpp), the particle vertex rings and draw-key sorts
// (ren_rings.cpp), camera-facing placements (ren_facing.cpp), the object
// draw paths, sub-mesh and bucket draws (ren_object_draw.h), the depth,
// occlusion and caster draws (ren_depth_passes.h) and the shadow maps
// (shw_shadow_maps.h). What the modules above it draw or answer comes
// through REN_st_HigherCalls and REN_st_ScenePassCalls (below).
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_buckets.h"
#include "engine/graphicdxkit/render/ren_draw_lights.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_object_lighting.h"
#include "engine/graphicdxkit/render/ren_colour.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/render/ren_vegetation.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_no_module.h"
#include "trov/core/trov_types.h"

struct ENV_st_Environment;
struct ENV_st_Terrain;
struct GAO_st_GameObject;
struct GAO_st_Visual;
struct GDRV_st_Buffer;
struct GDRV_st_Shader;
struct GEO_st_Box;
struct LGT_st_CascadeRange;
struct TEX_st_Texture;
struct LGT_st_Light;
struct MAT_st_Material;
struct SHD_st_GraphMaterial;
struct TEX_st_RenderTarget;
struct REN_st_Renderer;
struct REN_st_RendererState;
struct REN_st_Viewport;
struct WOR_st_ViewTarget;
struct WOR_st_World;

// ---- cameras and viewports ----
// A new camera with no reference (every holder adds its own): identity
// transform, field of view pi/2, near 0.25, far 2100, view distance 100
// before the engine's view-distance scale. Null when memory is short.
REN_st_Camera* REN_fn_pstCreateCamera();
// Drops one reference; the holder that drops the last frees the camera.
void REN_fn_vReleaseCamera(REN_st_Camera* pCamera);

// A new viewport with a new camera (one reference) and blender, a zero base
// rectangle, its two colour-remap textures and its device listener; the
// first one of the process carries flags 0xa. Null when memory is short.
REN_st_Viewport* REN_fn_pstCreateViewport();
// The same with its base rectangle set and its projection scale updated.
REN_st_Viewport* REN_fn_pstCreateSizedViewport(u16 uwWidth, u16 uwHeight, u16 uwX, u16 uwY);
// Frees the blender, the listener, the textures (untracked), the targets
// it holds and the camera reference, then the record.
void REN_fn_vFreeViewport(REN_st_Viewport* pViewport);
// Overlay image ulIndex of the viewport becomes the texture (null: none) at
// the alpha; the slot holds a reference of its texture and lets the previous
// one go, and the viewport's free lets them all go. False, nothing changed,
// for an index past the images or a texture whose count is full.
bool REN_fn_bSetOverlayImage(REN_st_Viewport* pViewport, u32 ulIndex, TEX_st_Texture* pstTexture, f32 fAlpha);
// A copy of the overlay slot with a reference of its texture taken for the
// caller (release it with TEX_fn_vReleaseTexture); all zero for no slot.
REN_st_OverlayImage REN_fn_stHoldOverlayImage(const REN_st_Viewport* pViewport, u32 ulIndex);
// The viewport's device listener (the viewport is the context).
void REN_fn_vReleaseViewportTextures(void* pContext);
void REN_fn_vRestoreViewportTextures(void* pContext);
// 1.0 for an orthographic camera; otherwise tan(fov / 4) / (base height x
// relative height / 2), the size of one pixel at unit distance.
void REN_fn_vUpdateViewportScale(REN_st_Viewport* pViewport);
// The camera's projection for the viewport's aspect (y and z exchanged first).
void REN_fn_vGetViewportProjection(MTH_st_Matrix* pResult, const REN_st_Viewport* pViewport);
// Clip x, y in -1..1 to pixels of the derived rectangle, y down.
void REN_fn_vGetViewportScreenMatrix(MTH_st_Matrix* pResult, const REN_st_Viewport* pViewport);
// The derived pixel rectangle: offsets truncated, sizes to the nearest.
void REN_fn_vGetViewportPixelRect(const REN_st_Viewport* pViewport, u16* puwLeft, u16* puwTop, u16* puwWidth,
                                  u16* puwHeight);
// A world point to viewport pixels (x, y, depth); (half width, half height,
// -1) when it cannot be projected.
void REN_fn_vProjectToViewport(const REN_st_Viewport* pViewport, f32* pfOut, const f32* pfPoint);
// Screen position (anchored by ucAnchor 0-8, 4 or any other the centre) and
// depth back to a world point (camera space on request); true.
bool REN_fn_bScreenToWorld(u8 ucAnchor, const REN_st_Viewport* pViewport, f32* pfOut, f32 fX, f32 fY, f32 fDepth,
                           u8 bCameraSpace);
// A world (or camera-space) point to its anchored screen position and depth,
// clamped on request; true (a point on the camera plane gives 3.4e38 thrice).
bool REN_fn_bWorldToScreen(const REN_st_Viewport* pViewport, f32* pfOut, const f32* pfPoint, u8 bCameraSpace,
                           u8 ucAnchor, u8 bClamp);
// A point to pixels; whether it lies in the derived rectangle (answered
// before any clamping). A point on the camera plane gives (-1, -1, -1), true.
bool REN_fn_bWorldToViewportPixels(const REN_st_Viewport* pViewport, f32* pfOut, const f32* pfPoint, u8 bCameraSpace,
                                   u8 bClamp);
// The viewport's view-projection (always perspective) from its camera.
void REN_fn_vUpdateViewProjection(REN_st_Viewport* pViewport);
// The key and 15 values (five red, five green, five blue; 0..4 each) of the
// colour curves; the textures are filled by the post-processing pass.
void REN_fn_vSetViewportColorCurves(REN_st_Viewport* pViewport, f32 fKey, const f32* pfValues);

// Clears the renderer's cached state and per-world resources.
void REN_fn_vResetRenderer();
// Clears the per-world counters and the block of frame statistics.
void REN_fn_vClearWorldCounters();
// Resets the two draw counters that an immediate present disturbs.
void REN_fn_vResetDrawCounters();
// Evaluates the renderer's environment at time 0 and makes it current.
void REN_fn_vResetEnvironment();
void REN_fn_vCreateDefaultMaterials();
void REN_fn_vReleaseDefaultMaterials();
// ---- the renderer state (ren_state.h has the record's creation) ----
// The 84 vertex declarations in the driver's object array (SHORT4N normals
// for the packed families where the device takes no DEC3N); a declaration
// the device refuses leaves its entry null.
constexpr u32 REN_C_ulVertexDeclarations = 84;
void REN_fn_vCreateVertexDeclarations();
// Clears the per-frame lists (their storage stays) and answers the state.
REN_st_RendererState* REN_fn_pstClearDisplayLists(REN_st_RendererState* pstState);
// The world switch's reset: lists, view slots and the screen material.
void REN_fn_vResetRendererLists();
// The sun and local shadow maps, the reflection target and their constants
// from the engine options and the shadow choices.
void REN_fn_vCreateShadowTargets(REN_st_RendererState* pstState);
void REN_fn_vCreateBuiltinGraphMaterials(REN_st_RendererState* pstState);
void REN_fn_vReleaseBuiltinGraphMaterials(REN_st_RendererState* pstState);
void REN_fn_vResetScratchVisual(REN_st_RendererState* pstState);
// Draws the frame's screen sprites over the view (orthographic projection
// and identity view already chosen): every layer of each sprite's material,
// without depth, alpha-blended; blending is left at SRCALPHA/INVSRCALPHA.
void REN_fn_vDrawScreenSprites(REN_st_RendererState* pstState);
// Readies the scratch visual for one piece of geometry that has no game
// object: placed at the position unrotated, with the box (null: the scratch
// box), flags 0x1000, 0x800 and 0x80000 for byte arguments of exactly 1, the
// light groups (0: no light list) and the squared view distance.
void REN_fn_vSetupImmediateVisual(REN_st_RendererState* pstState, const f32* pfPosition, GEO_st_Box* pstBox,
                                  u8 ucFlag1000, u8 ucFlag800, u8 ucFlag80000, u32 ulLightGroups,
                                  f32 fViewDistanceSq);
void REN_fn_vReleaseSpecialBuffers(REN_st_RendererState* pstState);
// Fills an environment's colour block from one packed colour.
void REN_fn_vSetEnvironmentColor(u32 ulColour, ENV_st_Environment* pstEnvironment);
// The renderer's device listener (the state is the context).
void REN_fn_vOnDeviceRelease(void* pContext);
void REN_fn_vOnDeviceRestore(void* pContext);
// Derives aspect, projection, screen, view and view-projection matrices from
// the state's camera and rectangle (the view is pstView when given).
void REN_fn_vSetViewTransforms(const MTH_st_Matrix* pstView, REN_st_RendererState* pstState);
// A view slot's queries go back to the pool and its entries are dropped;
// its visuals lose their occluded bit for the slot (slot 15 keeps it).
void REN_fn_vFlushViewSlot(REN_st_RendererState* pstState, u32 ulSlot);
void REN_fn_vFlushAllViewSlots(REN_st_RendererState* pstState);
// The occlusion-query pool: handles from the driver and the free list.
void REN_fn_vAllocOcclusionQueries(u32 ulCount, REN_st_OcclusionPool* pstPool);
void REN_fn_vInitOcclusionPool(REN_st_OcclusionPool* pstPool);
void REN_fn_vFreeOcclusionPool(REN_st_OcclusionPool* pstPool);
// The dynamic buffers: four rotating 12000-vertex buffers of 56-byte
// vertices and the 18000 quad indices.
void REN_fn_vCreateDynamicBuffers(REN_st_RendererState* pstState);
void REN_fn_vReleaseDynamicBuffers(REN_st_RendererState* pstState);
// The state's set among the device layer's shared buffers (gdrv_buffer.h),
// which a main world's free releases and the next world's after-load makes
// again; from the state's creation to its release.
void REN_fn_vShareDynamicBuffers(REN_st_RendererState* pstState);
void REN_fn_vUnshareDynamicBuffers(REN_st_RendererState* pstState);
// A writer locks the current buffer whole (null when it cannot), writes at
// most 12000 vertices, draws, then advances to the next buffer.
GDRV_st_Buffer* REN_fn_pstLockDynamicBuffer(REN_st_RendererState* pstState, void** ppVertices);
void REN_fn_vAdvanceDynamicBuffer(REN_st_RendererState* pstState);
// Per view slot, the misses of occlusion queries (slots 0-14 cleared each frame).
extern s32 REN_g_alViewSlotMisses[REN_C_ulViewSlots];
// The shared quad index buffer (128 quads: 4q, 4q+1, 4q+2, 4q+3, 4q, 4q+2).
extern GDRV_st_Buffer* REN_g_pstQuadIndexBuffer;

// ---- the particle vertex rings (ren_rings.cpp) ----
// One draw entry per particle system drawn this frame: where its point
// vertices and its quads lie in the current set's buffers, and the system
// instance that wrote it (which keeps the entry's index).
struct REN_st_RingDrawEntry {
    u32 m_ulPointOffset;  // bytes
    u32 m_ulPointCount;   // vertices
    u32 m_ulQuadOffset;   // bytes
    u32 m_ulQuadCount;    // quads
    void* m_pOwner;
};
// Four sets of one point and one quad vertex buffer, taken in turn one set
// a frame, so that a set is written again only four frames after its use.
// A writer's room is (end - write cursor) / vertex size: nothing after a
// refused lock (cursor -1, end 0).
struct REN_st_DynamicRings {
    u32 m_ulSetIndex;
    u32 m_ulPointBufferSize;  // 2048
    u32 m_ulQuadBufferSize;   // the size asked, rounded up to a multiple of 8
    s32 m_lPointCursor;
    s32 m_lQuadCursor;
    u8* m_pPointBase;  // null while not locked
    u8* m_pQuadBase;
    s32 m_lPointEnd;
    s32 m_lQuadEnd;
    ENG_st_Array m_DrawEntries;  // REN_st_RingDrawEntry
    s32 m_lPointStart;  // where the next lock starts the cursors
    s32 m_lQuadStart;
    GDRV_st_Buffer* m_apstPointBuffers[4];
    GDRV_st_Buffer* m_apstQuadBuffers[4];
};
constexpr u32 REN_C_ulRingPointVertexSize = 32;
extern REN_st_DynamicRings REN_g_stDynamicRings;
// The eight buffers (dynamic, write-only, default pool, tracked) and 32
// entries of room; the graphics module passes 20480 bytes.
void REN_fn_vCreateDynamicRings(u32 ulQuadBufferSize);
// Drops the eight buffers and clears their slots and the draw entries;
// releasing twice drops nothing the second time.
void REN_fn_vReleaseDynamicRings();
// Locks the current set whole with no-overwrite, quad buffer first; true
// when both are locked. Otherwise no base, cursors -1, ends 0 (and a quad
// buffer already locked is unlocked again).
bool REN_fn_bLockDynamicRings(REN_st_DynamicRings* pstRings);
// Removes every draw entry of the owner; the last entry fills each gap.
void REN_fn_vRemoveRingEntriesOf(const void* pOwner);

// ---- the draw-key sorts (ren_rings.cpp) ----
// The lists hold visuals; each carries its key in m_ulDrawKey. Stable,
// linear (four byte passes through one scratch list that only grows).
void REN_fn_vRadixSortDrawKeys(ENG_st_Array* pList);
// Largest float first; every value at most 0 after the positive ones, in
// input order (and after those a positive value whose 1/x overflows).
void REN_fn_vRadixSortDescending(ENG_st_Array* pList);
void REN_fn_vRadixPass(u32 ulCount, void* const* ppSource, void** ppDestination, u32 ulShift);
void REN_fn_vRadixPassReciprocal(u32 ulCount, void* const* ppSource, void** ppDestination, u32 ulShift);
// The scratch list both sorts share (freed with the renderer state).
extern ENG_st_Array REN_g_stSortScratch;
// Removes the first n entries of both arrays of a view slot's pair.
void REN_fn_vDropLeadingEntries(REN_st_ViewSlot* pstPair, u32 ulCount);
// A 12-byte sort item; its third word is the key.
struct REN_st_SortItem {
    u32 m_aulWords[2];
    u32 m_ulKey;
};
u32 REN_fn_ulGetSortItemKey(const void* pItem);

// The particle module's second-pass overrides: a material whose first layer
// shows each drawn material's first texture, or a graph material the drawn
// material's layers take; empty (the renderer state's own apply) until it
// sets them, emptied again at graphics close.
extern MAT_st_Material* REN_g_pstParticleOverrideMaterial;
extern SHD_st_GraphMaterial* REN_g_pstParticleOverrideGraph;

// ---- camera-facing placements (ren_facing.cpp) ----
// The placement turned toward the camera placement C: mode bit 0 free
// facing, else bit 1 about the object's own z axis; scale kept in the
// object's own axes, translation kept.
void REN_fn_vBuildFacingMatrix(u32 ulMode, MTH_st_Matrix* pstOut, const MTH_st_Matrix* pstPlacement,
                               const MTH_st_Matrix* pstCamera);
// The same for a bare position (identity rotation).
void REN_fn_vBuildFacingMatrixAt(const MTH_st_Vector3* pstPosition, u32 ulMode, MTH_st_Matrix* pstOut,
                                 const MTH_st_Matrix* pstCamera);
// Settings the engine options set (ENG_fn_bApplyOption), read by scene
// rendering and the shadow maps when they are built (post-processing's
// flags word is in pfx_postprocess.h).
extern u8 REN_g_bAspectRatioOverride;
extern f32 REN_g_fAspectRatio;
extern f32 REN_g_fCameraViewDistanceScale;
// Two switches that turn occlusion queries off.
extern u8 REN_g_abOcclusionQueriesOff[2];
extern f32 SHW_g_fShadowDrawDistance;
extern s32 SHW_g_lShadowBlurQuality;

// The engine's screen matrix and the renderer's view matrix; null when none.
const MTH_st_Matrix* REN_fn_pstGetScreenMatrix();
const MTH_st_Matrix* REN_fn_pstGetViewMatrix();
// ---- the frame's display commands (ren_display_commands.cpp) ----
// One item of a world's display list: a callback given the world, the
// command and the previous command's result, answering its own.
struct REN_st_DisplayCommand;
struct REN_st_DisplaySubRecord;
using REN_tdpfn_bCommand = u8 (*)(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
struct REN_st_DisplayCommand {
    REN_tdpfn_bCommand m_pfnCommand;
    void* m_pArgument;  // usually the viewport
    void* m_pData;      // the viewport again for the render of a view
    u32 m_ulFlags;      // scene-pass flags, or the collection's
    u32 m_ulValue;      // the clear colour; for the collection bit 31 is the mode
};
// A mirror-like object's view: its viewport index (255 none), its target
// record (the world's shared view target, which the world frees with its
// last reference) and the owner.
struct REN_st_ObjectView {
    u8 m_ucViewport;
    WOR_st_ViewTarget* m_pstTarget;
    void* m_pOwner;
};
// A screen sprite queued for the frame: its rectangle, flag bit and object.
struct REN_st_ScreenSpriteEntry {
    f32 m_afRect[4];
    u32 m_ulFlag;
    void* m_pSprite;
};

// The Draw task: the viewports' per-frame update, the list (re)built when
// asked, then run unless the world skips the frame.
void REN_fn_vDrawTask(WOR_st_World* pWorld);
// Rebuilds the world's list from its viewports when a rebuild is asked, the
// list is not hand-built and a primary viewport exists.
void REN_fn_vBuildDisplayCommands(WOR_st_World* pWorld);
// Empties the list (its storage stays).
void REN_fn_vClearDisplayCommands(WOR_st_World* pWorld);
// Runs the list once; a run nested in another returns at once.
void REN_fn_vRunDisplayCommands(WOR_st_World* pWorld, ENG_st_Array* pList);
// 255 minus the low four bits of the draw priority: higher priorities first.
u32 REN_fn_ulViewportSortKey(const REN_st_Viewport* pViewport);
// Binds a viewport of the current world to a pooled render target (255: the
// screen, which takes the primary viewport's rectangle), as its render
// target or, with the source switch, as its post-processing source. False
// for an index outside the pool, a target that is missing, and the screen
// without a primary viewport; nothing changes then.
bool REN_fn_bSetViewportTarget(u8 ucViewport, u8 ucTarget, u8 bSource);
// The viewport holds the pool's target of the index (none for the screen and
// none) for its render target or, with the source switch, its
// post-processing source, and lets go of the one it held there. False,
// holding what it held, when the target's count is full, the index is back
// in the pool (given back: nobody draws into it for this view) or a pool
// index names no target.
bool REN_fn_bHoldViewportTarget(REN_st_Viewport* pViewport, u8 bSource, u8 ucTarget);

// Script edits of the list come from the AI task while Draw may be running
// it, so they wait in a queue under a lock; the Draw task applies them in
// the order asked before it builds or runs the list.
// A screen sprite of a material appended to the current world's list (the
// rectangle as four half floats); the command holds one reference of the
// material until the list is cleared. False, nothing held, for no material
// or when the queue cannot grow.
bool REN_fn_bAddScreenSpriteCommand(f32 fX, f32 fY, f32 fWidth, f32 fHeight, MAT_st_Material* pSprite, u8 ucFlag);
struct REN_st_MaterialQuad;
// A material quad drawn in the viewport, appended to the current world's
// list: the command owns a copy of the quad and one reference of its
// material, given back when the list is emptied. False, nothing kept, for no
// material or when no memory is left.
bool REN_fn_bAddMaterialQuadCommand(REN_st_Viewport* pViewport, const REN_st_MaterialQuad* pstQuad);
// A hand-built list: start (the list emptied, manual byte 1), append any
// command, end (manual byte 0, a rebuild asked unless suppressed, built).
bool REN_fn_bQueueStartManualList();
bool REN_fn_bQueueDisplayCommand(const REN_st_DisplayCommand* pstCommand);
bool REN_fn_bQueueEndManualList(u8 bSuppressRebuild);
// Moves the queued edits into the world's list.
void REN_fn_vApplyQueuedDisplayEdits(WOR_st_World* pWorld);

// The commands.
u8 REN_fn_bCmdBeginViewport(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdCollectObjects(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdRequestDustVolumes(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdRequestMenus(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdDrawViewport(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdRenderViewToTarget(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdBeginPostViewport(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdDrawAfterPost(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdUpdateFade(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdEndFrame(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdDrawObjectViews(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdQueueScreenSprite(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
u8 REN_fn_bCmdDrawMaterialQuad(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);
// Sets the renderer state's per-frame marker byte after a successful command.
u8 REN_fn_bCmdMarkFrame(WOR_st_World* pWorld, REN_st_DisplayCommand* pstCommand, u8 bPrevious);

// What the commands share while a frame is drawn.
extern u8 REN_g_bSceneBegun;
extern u8 REN_g_bUseAltTarget;
extern u8 REN_g_bViewNoShadows;
extern u8 REN_g_bHdrViewport;
extern REN_st_Viewport* REN_g_pstCurrentViewport;
extern u8 REN_g_bRunningCommands;
extern u8 REN_g_bWorldPaused;
// Every counter of a view slot's quad-tree cells drops by one on frames that
// are a multiple of this period (only 31 and 1 drop on the others).
extern u8 REN_g_ucCellAgeingPeriod;

// ---- the visible objects of a viewport (ren_collect.cpp) ----
// Fills the renderer's lists for a viewport (mode 1 from the list, 0 for
// object views, which issue no occlusion queries); answers the visuals
// collected. Nothing for a viewport without layers. The viewport's view slot
// is its place in the world's table (15 outside it): the quad tree's cells of
// that slot are classified for the viewport's frustum, and an object is
// taken when its cells are not outside, it lies within the level-of-detail
// bound (close-range viewports only) and the occlusion decision draws it.
s32 REN_fn_lCollectViewportObjects(WOR_st_World* pWorld, REN_st_Viewport* pViewport, u8 ucMode);
void REN_fn_vAddVisibleVisual(u8 bSnapshot, REN_st_Viewport* pViewport, GAO_st_GameObject* pObject,
                              GAO_st_Visual* pVisual);
// Appends a display sub-record to m_DeferredSubRecords and marks it (0x80).
void REN_fn_vQueueDeferredObject(REN_st_DisplaySubRecord* pstRecord);
// What the collection asks of a particle holder (a generator reference):
// its system instance, the instance's system record (the generator) with
// its flag word (0x1: drawn with a default particle material) and the
// material it is drawn with (the default one for flag 0x1), and the holders
// of the system's child slots in use (null elsewhere).
constexpr u32 REN_C_ulHolderChildren = 16;
struct REN_st_ParticleHolderView {
    const void* m_pInstance;
    const void* m_pSystem;
    u8 m_bActive;
    u32 m_ulSystemFlags;
    const SHD_st_GraphMaterial* m_pstDefaultMaterial;
    const MAT_st_Material* m_pstMaterial;
    void* m_apChildren[REN_C_ulHolderChildren];
};
// Adds the holder to m_ParticleObjects when its instance is active and its
// system can be drawn, then its children's holders, depth first; answers
// the holders added.
s32 REN_fn_lCollectParticleHolder(void* pHolder);
// The world's environment (its environment holder's record), null when none.
ENV_st_Environment* REN_fn_pstWorldEnvironment(const WOR_st_World* pWorld);
// Once per run: every light of the world's light slice is updated; cube-map
// lights (kind 4) with a cube texture fill the renderer's cube-map slots,
// the others (without flag 0x10) the world's extra lights (four at most).
void REN_fn_vPrepareWorldLights(WOR_st_World* pWorld);
// The frustum tests the world's quad tree and occlusion decision make against
// the frustum of the viewport being collected: 0 outside, 1 inside, 2 partly
// (also when no frustum is set). The box test counts a box farther than a
// positive limit from the camera as outside.
s32 REN_fn_lTestBoxFrustumLimited(const GEO_st_Box* pstBox, const REN_st_Viewport* pViewport, f32 fLimit);
s32 REN_fn_lTestVisualNode(const GAO_st_Visual* pstVisual, const REN_st_Viewport* pViewport);
s32 REN_fn_lTestVisualFrustum(const GAO_st_Visual* pstVisual, const REN_st_Viewport* pViewport);
// L = min(far, view distance) x view-distance scale x 1.05 x (pi/2 / fov)^2;
// the world's level-of-detail test takes L squared.
f32 REN_fn_fViewportLodDistance(const REN_st_Camera* pCamera);
extern f32 REN_g_fLodDistanceSq;
// Close-range settings (viewport layer bit 0x800): 1.0, 2, 20.0; else 5.0, 1, 100.0.
extern f32 REN_g_fCloseRangeScale;
extern u32 REN_g_ulCloseRangeLevel;
extern f32 REN_g_fCloseRangeDistance;

// ---- the scene pass of a viewport (ren_scene_pass.cpp) ----
// Pass flags: 0x1, 0x2, 0x4 clear target, depth, stencil; 0x8 keep depth
// testing; 0x10 shadows; 0x20 depth passes; 0x40 effects; 0x100 draw into
// the viewport's render target.
constexpr u32 REN_C_ulPassClearMask = 0x7;
constexpr u32 REN_C_ulPassKeepDepth = 0x8;
constexpr u32 REN_C_ulPassShadows = 0x10;
constexpr u32 REN_C_ulPassDepth = 0x20;
constexpr u32 REN_C_ulPassEffects = 0x40;
constexpr u32 REN_C_ulPassTarget = 0x100;
// Opacity from which a visual is opaque (65025 is full).
constexpr u16 REN_C_uwOpaque = 63505;
// The scene pass of the applied viewport; a pass nested in another returns
// at once without a device call.
void REN_fn_vDrawScene(u32 ulPassFlags, u32 ulClearColour);
void REN_fn_vBeginRenderContext(REN_st_RendererState* pstState, u32 ulClearColour, u32 ulPassFlags);
// The visible visuals into the seven render lists and the flagged list,
// growing the visible box (±0.5 when nothing in view grew it).
void REN_fn_vSortVisibleVisuals(REN_st_RendererState* pstState);
// Once per pass: lists 1, 2 by draw key, lists 3, 4 largest distance first.
void REN_fn_vSortRenderListsOnce(REN_st_RendererState* pstState);
// The queued display sub-records' elements into the five element lists;
// lists 2 and 3 back to front.
void REN_fn_vSortDeferredElements(REN_st_RendererState* pstState);
void REN_fn_vDrawOpaqueStage(REN_st_RendererState* pstState, LGT_st_Light* pLight);
void REN_fn_vDrawDepthPrepass(REN_st_RendererState* pstState);
void REN_fn_vDrawOpaqueDepth(REN_st_RendererState* pstState);
void REN_fn_vDrawReflectionTarget(REN_st_RendererState* pstState);
// The god-ray sky quad.
void REN_fn_vDrawStatePass(REN_st_RendererState* pstState);
void REN_fn_vDrawDustVolumes(void* pVolumes, u8 bSnapshot);
void REN_fn_vDrawVisualLayersSorted(REN_st_RendererState* pstState, GAO_st_Visual* pVisual);
void REN_fn_vDrawVisualLayersRemapped(REN_st_RendererState* pstState, GAO_st_Visual* pVisual);
void REN_fn_vEndSceneBindings(REN_st_RendererState* pstState);
void REN_fn_vResetViewPointers();
// The world-view matrix of what is drawn next and its constants: the
// visual's placement (sky and screen-space visuals adjusted), or a matrix.
void REN_fn_vSetObjectTransform(GAO_st_Visual* pVisual, u8 ucLayer, REN_st_RendererState* pstState);
void REN_fn_vSetMatrixTransform(REN_st_RendererState* pstState, const MTH_st_Matrix* pstMatrix);
// Clears target, depth and stencil with a colour, depth 1.0, stencil 0.
void REN_fn_vClearTarget(u32 ulColour);
// Device values the platform's enumerations leave out.
constexpr u32 REN_C_ulBlendDestColor = 9;       // D3DBLEND_DESTCOLOR
constexpr u32 REN_C_ulBlendInvDestColor = 10;   // D3DBLEND_INVDESTCOLOR
constexpr u32 REN_C_ulStencilOpReplace = 3;     // D3DSTENCILOP_REPLACE
// Vertex-shader registers the scene pass uploads.
constexpr u32 REN_C_ulRegisterWorldView = 0;
constexpr u32 REN_C_ulRegisterProjection = 4;
constexpr u32 REN_C_ulRegisterViewProjection = 0;
constexpr u32 REN_C_ulRegisterCamera = 8;
constexpr u32 REN_C_ulRegisterPerView = 9;
constexpr u32 REN_C_ulRegisterDecalLight = 10;
constexpr u32 REN_C_ulRegisterObjectColumn = 100;
// The per-view vector (x unused, y 1 for screen quads, z 1 / camera far).
extern f32 REN_g_afPerView[4];
// The god-ray light of the frame (its screen position and the view's
// intensity are the post-processing pass's globals below).
extern LGT_st_Light* REN_g_pstGodRayLight;
// Set around a draw of the god-ray mask and of the reflection target.
extern u8 REN_g_bDrawingMask;
extern u8 REN_g_bDrawingReflection;
// The fixed matrix the god-ray sky quad uploads (identity: no step writes another).
extern MTH_st_Matrix REN_g_mSkyQuadMatrix;
// Draws and primitives the renderer submitted in the current scene pass,
// and of the last pass that ended.
struct REN_st_PassCounters {
    u32 m_ulDraws;
    u64 m_ullPrimitives;
};
extern REN_st_PassCounters REN_g_stPassCounters;
extern REN_st_PassCounters REN_g_stLastPassCounters;
void REN_fn_vCountDraw(u32 ulPrimitives);

// A queued display sub-record (m_DeferredSubRecords holds pointers to
// them): its flag word (0x8 moves its systems one list on) and elements.
struct REN_st_EffectElement;
// The collection queues a sub-record while its mask meets the viewport's
// layers (flag 0x80: queued for this frame's drawing; 0x2 and 0x8 are drawn
// without a box test, which clears 0x40 otherwise).
struct REN_st_DisplaySubRecord {
    u32 m_ulFlags;
    u8 m_ucCount;
    REN_st_EffectElement* m_pstElements;
    u16 m_uwMask;
};
// What the element sort reads of a particle system or trail element.
struct REN_st_ElementInfo {
    u8 m_bPresent;          // systems: particles, template and instance set; trails: chains
    u8 m_ucDrawingKind;     // systems: 2 a mesh system
    u8 m_bMeshRecord;       // a mesh system's effect mesh is present
    u8 m_bMeshBlended;      // its first material's flag byte has 0x1
    u32 m_ulTemplateFlags;  // 0x2000000 read
    u8 m_ucBlendMode;       // 4 is alpha-tested
    u8 m_ucTrailFlags;      // trails: 0x4 hidden, 0x20 velocity list
    u8 m_bTrailBlended;     // the trail material's flag byte has 0x1
    MTH_st_Vector3 m_stPosition;
};
// The later passes the scene pass calls, from their homes; a test may
// point an entry at its own recorder. Null restores the homes' functions.
struct REN_st_ScenePassCalls {
    void (*m_pfnDrawRigidList)(REN_st_RendererState*, ENG_st_Array*);
    void (*m_pfnDrawSkinnedList)(REN_st_RendererState*, ENG_st_Array*);
    void (*m_pfnDrawBlendedRigidList)(REN_st_RendererState*, ENG_st_Array*);
    void (*m_pfnDrawRigidVisual)(REN_st_RendererState*, GAO_st_Visual*);
    void (*m_pfnDrawSkinnedVisual)(REN_st_RendererState*, GAO_st_Visual*);
    void (*m_pfnDrawMainBuckets)(REN_st_RendererState*);
    void (*m_pfnDrawRenderContext)(REN_st_RendererState*);
    void (*m_pfnDrawOutlineMask)(REN_st_RendererState*);
    void (*m_pfnRenderShadows)(REN_st_RendererState*);
    void (*m_pfnDrawShadowedLightPasses)(REN_st_RendererState*);
    void (*m_pfnDrawMeshParticles)(REN_st_RendererState*, u32 ulMode);
    // Depth of one visual (mode 6, between the query's BEGIN and END), of
    // one layer of it (mode 5) and of one layer into the scene-depth target.
    void (*m_pfnDrawVisualDepth)(REN_st_RendererState*, GAO_st_Visual*, u32 ulMode);
    void (*m_pfnDrawElementDepth)(REN_st_RendererState*, GAO_st_Visual*, u32 ulLayer, u32 ulMode);
    void (*m_pfnDrawElementSceneDepth)(REN_st_RendererState*, GAO_st_Visual*, u32 ulLayer);
    // The layers of a visual the depth passes walk: up to ulMax {flags,
    // 16-bit weight}; their number.
    u32 (*m_pfnGetVisualLayers)(const GAO_st_Visual*, struct REN_st_VisualLayer*, u32 ulMax);
    // The material set-up of a screen quad's layer (the material, the
    // built-in graph material forced or null); false draws nothing.
    void (*m_pfnDescribeElement)(const REN_st_EffectElement*, REN_st_ElementInfo*);
    bool (*m_pfnSetupLayerForDraw)(u32 ulLayer, MAT_st_Material*, GAO_st_Visual*, const MTH_st_Matrix*, f32 fTime,
                                   SHD_st_GraphMaterial*);
};
struct REN_st_VisualLayer {
    u32 m_ulFlags;   // 0x200000: the layer cancels the visual's query
    u16 m_uwWeight;  // 65025 full
};
extern REN_st_ScenePassCalls REN_g_stScenePassCalls;
void REN_fn_vSetScenePassCalls(const REN_st_ScenePassCalls* pstCalls);
// The calls in effect, for the libraries that fill entries; the renderer's
// own draw paths read the table itself.
const REN_st_ScenePassCalls& REN_fn_stScenePassCalls();
// The homes (object draw paths, shadow maps, depth passes); a visual's
// layers are its current level's material layers, weighted by its element
// alphas.
void REN_fn_vDrawRigidList(REN_st_RendererState* pstState, ENG_st_Array* pList);
void REN_fn_vDrawSkinnedList(REN_st_RendererState* pstState, ENG_st_Array* pList);
void REN_fn_vDrawBlendedRigidList(REN_st_RendererState* pstState, ENG_st_Array* pList);
void REN_fn_vDrawRigidVisual(REN_st_RendererState* pstState, GAO_st_Visual* pVisual);
void REN_fn_vDrawSkinnedVisual(REN_st_RendererState* pstState, GAO_st_Visual* pVisual);
void REN_fn_vDrawOutlineMask(REN_st_RendererState* pstState);
void SHW_fn_vRenderShadows(REN_st_RendererState* pstState);
void SHW_fn_vDrawShadowedLightPasses(REN_st_RendererState* pstState);
void REN_fn_vDrawMeshParticles(REN_st_RendererState* pstState, u32 ulMode);
void REN_fn_vDrawVisualDepth(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, u32 ulMode);
void REN_fn_vDrawElementDepth(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, u32 ulLayer, u32 ulMode);
void REN_fn_vDrawElementSceneDepth(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, u32 ulLayer);
u32 REN_fn_ulGetVisualLayers(const GAO_st_Visual* pVisual, REN_st_VisualLayer* pstLayers, u32 ulMax);
void REN_fn_vDescribeElement(const REN_st_EffectElement* pstElement, REN_st_ElementInfo* pstInfo);
bool REN_fn_bSetupLayerForDraw(u32 ulLayer, MAT_st_Material* pstMaterial, GAO_st_Visual* pVisual,
                               const MTH_st_Matrix* pstView, f32 fTime, SHD_st_GraphMaterial* pstForced);

// What the renderer calls of the modules above it (effects, menus); each
// fills its entries when it connects itself. Until it does: no environment, fog, lights,
// terrain, impact decals, menus or post-processing.
struct PAR_st_ImpactManager;
struct REN_st_HigherCalls {
    void (*m_pfnPrepareFrameLights)(const MTH_st_Matrix*) = ENG_C_stNoModule;
    void (*m_pfnApplyEnvironment)(ENV_st_Environment*) = ENG_C_stNoModule;
    void (*m_pfnDrawTerrain)(WOR_st_World*, REN_st_Viewport*) = ENG_C_stNoModule;
    PAR_st_ImpactManager* (*m_pfnGetImpactManager)() = ENG_C_stNoModule;
    s32 (*m_pfnApplyFog)(ENV_st_Environment*) = ENG_C_stNoModule;
    // The lighting module's overbright scale, read and written.
    f32* (*m_pfnOverbrightScale)() = ENG_C_stNoModule;
    // The menu library's screen size (null: it has no engine singleton) and
    // the drawing of the game's menus.
    u16* (*m_pfnMenuScreenSize)() = ENG_C_stNoModule;
    void (*m_pfnDrawMenus)() = ENG_C_stNoModule;
    void (*m_pfnReportMenuAssertion)(const char*) = ENG_C_stNoModule;
    // A light's per-frame update, and the cube texture of a cube-map
    // light's set (null when it has none).
    void (*m_pfnUpdateLight)(LGT_st_Light*) = ENG_C_stNoModule;
    TEX_st_Texture* (*m_pfnGetCubeMapTexture)(const LGT_st_Light*) = ENG_C_stNoModule;
    // The collection's calls: an object's effect list as the renderer's
    // display sub-record (null when none), a particle holder's description,
    // the world's terrain and its level of detail for a viewport, the
    // environment's curves and a light's state at a day fraction (the light
    // with the world's start and end hours).
    REN_st_DisplaySubRecord* (*m_pfnGetDisplaySubRecord)(const GAO_st_GameObject*) = ENG_C_stNoModule;
    void (*m_pfnDescribeParticleHolder)(const void*, REN_st_ParticleHolderView*) = ENG_C_stNoModule;
    const ENV_st_Terrain* (*m_pfnGetWorldTerrain)(const WOR_st_World*) = ENG_C_stNoModule;
    void (*m_pfnUpdateTerrainLod)(const ENV_st_Terrain*, REN_st_Viewport*, u8 bPaused) = ENG_C_stNoModule;
    void (*m_pfnEvaluateEnvironment)(ENV_st_Environment*, f32 fDayFraction) = ENG_C_stNoModule;
    void (*m_pfnSetTimeOfDay)(f32 fDayFraction, LGT_st_Light*, f32 fStartHour, f32 fEndHour) = ENG_C_stNoModule;
    // The owner of an object view (its mirror-like visual): its mirror plane
    // (unit normal, distance) in world space, false when it has none; its
    // view slot takes the view and projection-view matrices of each frame;
    // it is handed its view's target texture when the target is made (it
    // takes a reference of its own), and null when the target goes.
    bool (*m_pfnGetMirrorPlane)(const void* pOwner, f32* pfPlane) = ENG_C_stNoModule;
    void (*m_pfnSetOwnerView)(void* pOwner, const MTH_st_Matrix* pView, const MTH_st_Matrix* pProjectionView) =
        ENG_C_stNoModule;
    void (*m_pfnSetOwnerTexture)(void* pOwner, TEX_st_Texture* pTexture) = ENG_C_stNoModule;
    // The light camera of a shadow map (placement and projection out; the
    // box a parallel projection fits): 1 for a parallel projection, else 0.
    // Without a lighting module the matrices stay as they were.
    s32 (*m_pfnComputeLightCamera)(const LGT_st_Light*, MTH_st_Matrix*, MTH_st_Matrix*,
                                   const GEO_st_Box*) = ENG_C_stNoModule;
    // The sun's cascades (light camera per cascade) for the view's camera;
    // the squared shadow draw distance and, for two cascades, the fade
    // start and end distances go to the range record.
    void (*m_pfnSetupSunCascades)(const LGT_st_Light*, REN_st_Cascade*, u32 ulCount, const REN_st_Camera*,
                                  f32 fInverseWidth, f32 fSplitRatio, const GEO_st_Box*,
                                  LGT_st_CascadeRange*) = ENG_C_stNoModule;
    // One dust-effect render object of the world's render list; the flag
    // says the drawing thread reads the safe-data snapshot.
    void (*m_pfnDrawDustVolume)(void* pObject, u8 bSnapshot) = ENG_C_stNoModule;
};
extern REN_st_HigherCalls REN_g_stHigherCalls;
void REN_fn_vSetHigherCalls(const REN_st_HigherCalls* pstCalls);
// The calls in effect, for the libraries that fill entries; the renderer's
// own draw paths read the table itself.
const REN_st_HigherCalls& REN_fn_stHigherCalls();

// ---- the render of one view and the end of the frame (ren_view_render.cpp) ----
// The first viewport owns the targets the scene was drawn into (the view),
// the second gives the post-processing its curves and remap (the target).
void REN_fn_vRenderView(REN_st_Viewport* pTarget, REN_st_Viewport* pSource);
// The post-processing parameters of a view (targets, rectangle, options,
// curves and the remap textures of this frame's parity).
struct PFX_st_PassParams;
// The targets' textures and depth surface are held until
// REN_fn_vReleasePostParams: a script's share or give-back on the AI task
// mid-pass changes what the targets draw with, not what the pass reads.
void REN_fn_vFillPostParams(PFX_st_PassParams* pstParams, REN_st_Viewport* pTarget, REN_st_Viewport* pSource);
void REN_fn_vReleasePostParams(PFX_st_PassParams* pstParams);
void REN_fn_vDrawScreenSubPass(REN_st_RendererState* pstState);
void REN_fn_vDrawHighlightMask(REN_st_RendererState* pstState);
void REN_fn_vDrawViewportOverlays(REN_st_Viewport* pViewport);
// Once per request: the menus over the current target. Without the menu
// library's singleton the request is reported once and dropped.
void REN_fn_vDrawMenusIfRequested();
// Reads the current view slot's queries in order; the number of entries
// read (a query not ready stops there).
u32 REN_fn_ulCollectOcclusionResults(u8 bSnapshotMode);
void REN_fn_vEndFrameViewSlots();
// The world's quad tree reads the current view slot's queries through these:
// the slot's objects as its occlusion list, then the reading of the slot,
// which answers how many leading entries were read (the world drops them
// from the list; their handles go here).
struct WOR_st_OcclusionList;
WOR_st_OcclusionList* REN_fn_pstGetOcclusionList();
u32 REN_fn_ulReadOcclusionQueries(u8 ucSlot, s32 lSnapshot);
// The item linked to the visual's level-of-detail data: the linked geometry
// of its current geometry, or of its template geometry when it has no
// current one; null when neither has one.
void* REN_fn_pGetLinkedItem(const GAO_st_Visual* pVisual);
// Highlight colour of the tint (pixel constant 2).
extern f32 REN_g_afHighlightColour[4];
// The project's 15-bit generator (0-32767) the screen overlay draws from.
u32 REN_fn_ulRandom15();
void REN_fn_vSeedRandom15(u32 ulSeed);
// The atlas cell (column, row) of overlay image slot i.
void REN_fn_vOverlayCell(u32 ulSlot, u32* pulColumn, u32* pulRow);

// ---- impact decals (ren_decals.cpp) ----
// The impact manager's record as the decal pass reads it; the effects
// module builds the batches each frame (task Impact manager) into the
// vertex buffer of one parity while the other is drawn.
struct PAR_st_DecalBatch {
    TEX_st_Texture* m_pstColour;
    TEX_st_Texture* m_pstNormalMap;  // none: the shaders without normal map
    u32 m_aulVertexCounts[2];        // by parity; drawn as count / 3 triangles
    u8 m_bAdditive;                  // 1 added, 0 modulating
    u8 m_ucFlags;                    // 0x2 drawn without culling
};
struct PAR_st_ImpactManager {
    PAR_st_DecalBatch* m_pstBatches;
    u32 m_ulBatchCount;
    u8 m_ucParity;
    GDRV_st_Buffer* m_apstVertexBuffers[2];  // 48-byte vertices
    // The decal shaders: vertex by normal map; pixel by [normal map][linear
    // fog][additive].
    GDRV_st_Shader* m_apstVertexShaders[2];
    GDRV_st_Shader* m_apstPixelShaders[2][2][2];
};
constexpr u32 REN_C_ulDecalVertexStride = 48;
// Nothing without batches or with a viewport whose object mask lacks bit 0x1.
void REN_fn_vDrawDecals(REN_st_RendererState* pstState, u8 bAdditiveOnly);
extern MTH_st_Vector3 REN_g_stDecalSunDirection;

// ---- the full-screen fade (ren_fade.cpp) ----
// A colour overlay that fades in or out after a delay and then holds, and
// the loading-screen image drawn with a growing radial blur. Scripts set it
// up through the REN_fn_...Fade setters, which only write a pending copy
// under a lock: the Draw task takes that copy before it builds its list and
// at the start of every fade update, so Draw never reads a field a script
// is writing.
struct REN_st_Fade;
struct REN_st_FadeImageVertex {
    f32 m_fX, m_fY, m_fZ, m_fRhw;
    f32 m_fU, m_fV;
};
struct REN_st_FadeColourVertex {
    f32 m_fX, m_fY, m_fZ, m_fRhw;
    u32 m_ulColour;
};
struct REN_st_FadeOps {
    void (*m_pfnCreate)(REN_st_Fade* pstFade);
    void (*m_pfnDraw)(REN_st_Fade* pstFade);
    void (*m_pfnDestroy)(REN_st_Fade* pstFade);
    void (*m_pfnStop)(REN_st_Fade* pstFade);
};
struct REN_st_Fade {
    const REN_st_FadeOps* m_pstOps;
    u16 m_uwHeight;
    u16 m_uwWidth;
    u8 m_bActive;
    u8 m_bCreated;
    u8 m_bColourFade;
    u8 m_bImage;
    u8 m_bContrastRamp;
    u8 m_bFadeToColour;  // 1: alpha rises 0 -> 255; 0: falls 255 -> 0
    u32 m_ulColour;      // A8R8G8B8; the fade drives the alpha byte
    f32 m_fDelay;
    f32 m_fFadeLeft;
    f32 m_fHoldLeft;
    f32 m_fFadeElapsed;
    f32 m_fFadeDuration;
    f32 m_fBlurCentreX;
    f32 m_fBlurCentreY;
    f32 m_fBlurStrength;
    f32 m_fBlurScale;
    f32 m_fBlurTime;
    f32 m_fContrast;  // with the three words after it, pixel constant 1 of the ramp
    f32 m_fContrastRate;
    f32 m_afContrastPad[2];
    MAT_st_Material* m_pstMaterial;  // one reference
    IDirect3DBaseTexture9* m_pstImageTexture;
    IDirect3DVertexDeclaration9* m_pImageDeclaration;  // POSITIONT, TEXCOORD0: 24 bytes
    IDirect3DVertexDeclaration9* m_pColourDeclaration;  // POSITIONT, COLOR0: 20 bytes
    GDRV_st_Shader* m_pImageShader;
    GDRV_st_Shader* m_pColourShader;
    IDirect3DDevice9* m_pDevice;
    REN_st_FadeImageVertex m_astImageQuad[4];
    REN_st_FadeColourVertex m_astColourQuad[4];
};
// The one fade (the Draw task's; scripts go through the setters).
extern REN_st_Fade REN_g_stFade;
// The fade's two stored shader texts.
extern const char REN_C_szFadeColourShader[];
extern const char REN_C_szFadeBlurShader[];
// Static initialisation: zeros and the fade table.
REN_st_Fade* REN_fn_pstInitFade();
void REN_fn_vCreateFadeObjects(REN_st_Fade* pstFade);
void REN_fn_vDrawFade(REN_st_Fade* pstFade);
void REN_fn_vStopFade(REN_st_Fade* pstFade);
// Both shaders, both declarations and the material go; the device is
// forgotten and the base table comes back (program end).
void REN_fn_vReleaseFadeObjects(REN_st_Fade* pstFade);
// Holds the material (one reference) and its first layer's texture; the
// previous material is released.
void REN_fn_vSetFadeMaterial(MAT_st_Material* pstMaterial, REN_st_Fade* pstFade);
// Takes what scripts set since the last take (Draw task thread).
void REN_fn_vTakePendingFade();
// Per frame while active: take, draw, advance by the real frame time, stop
// after the last phase and ask the current world to rebuild its list.
void REN_fn_vUpdateFade();
// Script side. Start takes the loading-screen capture as the image and
// answers whether the image takes part.
bool REN_fn_bStartFade(u8 bContrastRamp, u8 bColourFade, u8 bImage);
bool REN_fn_bIsFadeActive();
void REN_fn_vSetFadeContrast(f32 fContrast, f32 fRate);
void REN_fn_vSetColourFade(u8 bFadeToColour, u32 ulColour, f32 fDelay, f32 fFadeLength, f32 fHoldLength);
void REN_fn_vSetFadeBlur(f32 fCentreX, f32 fCentreY, f32 fStrength, f32 fScale);
// One-shot: the end of the fade asks for no list rebuild (cleared either way).
extern u8 REN_g_bSuppressFadeRebuild;

// ---- post-processing of a view (pfx_post_pass.cpp) and its velocity and
// distortion pass (pfx_velocity_pass.cpp) ----
// What the render of a view hands the post-processing pass.
struct PFX_st_PassParams {
    u16 m_uwLeft;  // the target viewport's pixel rectangle in its target
    u16 m_uwRight;
    u16 m_uwTop;
    u16 m_uwBottom;
    IDirect3DTexture9* m_pSceneTexture;  // the source target's colour: the scene
    IDirect3DSurface9* m_pSourceDepthStencil;
    IDirect3DTexture9* m_pDistortionTexture;  // the source target's second colour texture
    f32 m_fSaturationKey;
    IDirect3DTexture9* m_pViewRemapTexture;
    IDirect3DTexture9* m_pOutputTexture;  // null: the back buffer
    u8 m_bGodRaysOption;
    u8 m_bGlowOption;
    u8 m_bHeatOption;
    u32 m_ulBlurQuality;  // 0, 1 or 2
    const f32* m_pfTargetCurves;  // 15 values
    IDirect3DTexture9* m_pTargetRemapTexture;
    REN_st_Viewport* m_pstViewViewport;
    REN_st_Viewport* m_pstTargetViewport;
    // What the fill holds for the pass (REN_fn_vReleasePostParams lets go):
    // the source target with the depth surface it drew with, and the output.
    GDRV_st_PassTarget m_stHeldSource;
    GDRV_st_PassTarget m_stHeldOutput;
};
// The scene pass leaves these for the post-processing of the same view: the
// god-ray intensity of the view and the sun's projected position (x, y, w).
extern f32 REN_g_fGodRayIntensity;
extern f32 REN_g_afGodRayPosition[3];
// The whole chain into the output; nothing without a scene texture.
void PFX_fn_vRunPostProcess(const PFX_st_PassParams* pstParams);
// The distorting objects and effect list 4 into the velocity and du/dv map
// (view settings group 10); the flagged visuals are emptied either way.
void PFX_fn_vDrawVelocityPass(REN_st_RendererState* pstState);
// A view drawn without the velocity pass calls this at its end, so the next
// pass sees only the visuals of its own view.
void PFX_fn_vDropFlaggedVisuals(REN_st_RendererState* pstState);
// A material quad of the display list (ren_material_quads.cpp): one strip
// of four 56-byte vertices; answers 0, nothing when not enabled.
struct REN_st_MaterialQuad {
    MAT_st_Material* m_pstMaterial;
    f32 m_afSize[4];  // width, height and two further extents
    u8 m_bAspect;     // the width times the renderer's aspect
    f32 m_afCentre[3];
    f32 m_fValue;            // copied to every vertex
    f32 m_afTexCoords[4][2];  // one pair per corner
};
s32 REN_fn_lDrawMaterialQuad(u8 bEnabled, void* pQuad);
// The quad's four vertices (14 floats each: centre, the corner's x and y
// extents and one spare, then two four-float coordinate sets whose first
// holds the corner's pair and, last, the fourth value).
void REN_fn_vBuildMaterialQuad(const REN_st_MaterialQuad* pstQuad, f32 fAspect, f32* pfVertices);

constexpr u32 REN_C_ulViewportHdr = 0x40;

void REN_fn_vSetViewportRect(REN_st_Viewport* pViewport, s32 lX, s32 lY, s32 lWidth, s32 lHeight);
u32 REN_fn_ulGetViewportFlags(const REN_st_Viewport* pViewport);
void REN_fn_vSetViewportFlags(REN_st_Viewport* pViewport, u32 ulFlags);
// The viewport's own render target and its HDR target (255 when none).
u8 REN_fn_ucGetViewportTarget(const REN_st_Viewport* pViewport);
u8 REN_fn_ucGetViewportHdrTarget(const REN_st_Viewport* pViewport);
// The view holds the target as its HDR target (none for 255); false, the
// view as it was, when the target's count is full.
bool REN_fn_bSetViewportHdrTarget(REN_st_Viewport* pViewport, u8 ucTarget);


REN_st_Renderer* REN_fn_pstGetRenderer();
// Clears the renderer's pending occlusion lists; nothing without a renderer.
void WOR_fn_vClearPendingOcclusionLists(REN_st_Renderer* pRenderer);

// Places the camera's own transform (the base of the view's transform
// stack) at the position.
void REN_fn_vSetViewportCameraPosition(REN_st_Viewport* pViewport, const MTH_st_Vector3* pPosition);
// Releases the view's post-processing history (the camera motion blur's
// previous view-projection), then resets its view settings to the defaults.
void REN_fn_vReleaseViewHistory(REN_st_Viewport* pViewport);
// The same for a viewport another loaded world also lists: only the entries
// made for pvWorld end (and those made for none, when ucRunning); the history
// and the blend are reset only for a world freed while it runs.
void REN_fn_vReleaseSharedViewHistory(REN_st_Viewport* pViewport, const void* pvWorld, u8 ucRunning);
// The re-initialisation's view reset: every viewport of the world has its
// history released and its view's transform stack back at its base entry
// (the camera on its own transform, where it stands).
void REN_fn_vResetViews(WOR_st_World* pWorld);

// A viewport covering (fX, fY, fWidth, fHeight), relative to the parent's
// screen rectangle (the whole screen with no parent), with its flags and its
// byte; null when none can be made.
REN_st_Viewport* REN_fn_pstCreateViewportInRect(const REN_st_Viewport* pParent, f32 fX, f32 fY, f32 fWidth,
                                                f32 fHeight, u32 ulFlags, u8 ucByte);
// The camera transform the view follows (null: the camera's own).
void REN_fn_vSetViewCamera(REN_st_Viewport* pViewport, const MTH_st_Matrix* pCamera);
const MTH_st_Matrix* REN_fn_pstGetViewCamera(const REN_st_Viewport* pViewport);
// A transform of the view's stack that moves (an object's placement re-made)
// or goes: a camera that follows pOld follows pNew, or, with pNew null,
// keeps pOld's last value in its own transform.
void REN_fn_vMoveViewTransform(REN_st_Viewport* pViewport, const MTH_st_Matrix* pOld, const MTH_st_Matrix* pNew);
// Advances the viewport's view-settings blender by the game frame time.
void REN_fn_vUpdateView(REN_st_Viewport* pViewport, f32 fTime);
// Camera blends of the first active viewport (timeline camera keys): towards
// a camera setting (view settings, type 16880) over fSeconds, and back over
// fSeconds for the viewport and every sub-camera of it.
void REN_fn_vBlendCameraToSetting(void* pSetting, f32 fSeconds, u8 ucValue);
void REN_fn_vBlendCameraBack(f32 fSeconds);
// The camera blend's state: seconds into the running blend and its length,
// the weight of the view's own settings at its start and at its end (1 the
// view's own, 0 fully the camera setting), and whether it is at rest (no
// setting applied). The re-initialisation puts it back at rest.
struct REN_st_CameraBlend {
    f32 m_fElapsed;
    f32 m_fDuration;
    f32 m_fFromWeight;
    f32 m_fToWeight;
    u8 m_bAtRest;
};
const REN_st_CameraBlend* REN_fn_pstGetCameraBlend();
// The weight of the view's own settings now.
f32 REN_fn_fCameraBlendOwnWeight();
void REN_fn_vResetCameraBlend(WOR_st_World* pWorld);

// Object views: a mirror-like visual (the owner) gets a viewport of the
// current world drawn at the start of every frame into a pooled target of
// half the primary viewport's size. The entry's target is released before a
// device reset and made again after it (the entry keeps its viewport); the
// removal gives back the target, deletes the viewport and the listener.
void REN_fn_vAddObjectView(WOR_st_World* pWorld, GAO_st_Visual* pVisual);
void REN_fn_vRemoveObjectView(GAO_st_Visual* pVisual, WOR_st_World* pWorld);
// Every object view of a world goes (the world is freed).
void REN_fn_vRemoveAllObjectViews(WOR_st_World* pWorld);
void REN_fn_vRestoreObjectView(REN_st_ObjectView* pstView);
void REN_fn_vReleaseObjectView(REN_st_ObjectView* pstView);
// A new viewport of the current world for the entry, bound to its target.
void REN_fn_vRebindObjectView(REN_st_ObjectView* pstView);
// At the start of each frame: each view's camera takes the lens of the first
// viewport flagged 0x2 and that camera's placement mirrored in the owner's plane.
void REN_fn_vUpdateObjectViewCameras(WOR_st_World* pWorld);
void REN_fn_vSetMirrorCamera(REN_st_ObjectView* pstView, const REN_st_Camera* pSource, WOR_st_World* pWorld);

// ---- frustums and box tests ----
// A plane (nx, ny, nz, d): the signed distance of p is n.p + d; positive is inside.
struct REN_st_Plane {
    f32 m_af[4];
};

struct alignas(16) REN_st_Frustum {
    // Through the clip-space faces x = +1, x = -1, y = +1, y = -1, z = 0
    // (near) and z = 1 (far); unit normals.
    REN_st_Plane m_astPlane[6];
    // Per plane, the box coordinates (0-5 in GEO_st_Box order) of the corner
    // farthest along its normal: bits 0-2 for x, 3-5 for y, 6-8 for z.
    u16 m_auwVertexCode[6];
    s32 m_alTestOrder[6];  // 3, 4, 5, 0, 1, 2
    MTH_st_Vector3 m_vCentre;  // the mean of the eight corners
    MTH_st_Vector3 m_vCentreLocal;  // the centre on the camera's axes
    const MTH_st_Matrix* m_pmCamera;  // set by the owner before the frustum is set
    MTH_st_Matrix m_mViewProjection;
};

// A frustum with its test order and an identity matrix; null when memory is short.
REN_st_Frustum* REN_fn_pstCreateFrustum();
void REN_fn_vFreeFrustum(REN_st_Frustum* pstFrustum);
// The planes, centres and corner codes of a view-projection matrix. The
// planes of the engine's projections (which exchange y and z) face inward.
void REN_fn_vSetFrustumMatrix(const MTH_st_Matrix* pstMatrix, REN_st_Frustum* pstFrustum);
REN_st_Frustum* REN_fn_vSetPlaneVertexCodes(REN_st_Frustum* pstFrustum);
// General 4 x 4 inverse by cofactors: the identity when |determinant| <
// 1e-39, the adjugate undivided when the determinant is within 1e-6 of 1.
// Four-wide where SSE is present; the scalar form is the same sums.
void REN_fn_vInvertMatrix(const MTH_st_Matrix* pstMatrix, MTH_st_Matrix* pstResult);
void REN_fn_vInvertMatrixScalar(const MTH_st_Matrix* pstMatrix, MTH_st_Matrix* pstResult);
// A box (minimum and maximum with w = 1) against six planes in pairs: 0
// outside (a maximum distance not above 0, touching included), 1 inside, 2
// crossing. Four-wide where SSE is present.
s32 REN_fn_lTestBoxAgainstPlanes(const f32* pfMin, const f32* pfMax, const REN_st_Plane* pstPlanes);
s32 REN_fn_lTestBoxAgainstPlanesScalar(const f32* pfMin, const f32* pfMax, const REN_st_Plane* pstPlanes);
s32 REN_fn_lTestBoxAgainstTwoPlanes(const REN_st_Plane* pstPlanes, const f32* pfMin, const f32* pfMax);
s32 REN_fn_lTestBoundsAgainstPlanes(const GEO_st_Box* pstBox, const REN_st_Plane* pstPlanes);
// The visual's box against six planes in order 0-5, keeping bits 6-12 of its
// culling word: a rejecting plane goes to bits 9-11 with 0x2000 and its
// outside distance; planes that hold the whole box set their bit; when all
// pass, bits 9-11 become 6. 0 outside, 1 inside, 2 crossing.
s32 REN_fn_lTestNodeInFrustum(GAO_st_Visual* pstVisual, const REN_st_Plane* pstPlanes);
// The box's two corners through the frustum's matrix: false (cull) when the
// minimum's z < 0, x or y < -1, or the maximum's x or y > 1 or z > 1.
bool REN_fn_bTestBoxCornersInClip(const REN_st_Frustum* pstFrustum, const GAO_st_Visual* pstVisual);

// Drops the view's transform stack back to its base entry and makes that
// entry the identity matrix (the viewport moves to the next world).
void REN_fn_vResetViewTransformStack(REN_st_Viewport* pViewport);
