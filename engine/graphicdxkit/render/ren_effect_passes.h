#pragma once
// The particle and effect drawing of a render context: the back-to-front
// order of the context's particle holders, and the passes that draw ring
// particles, trails, buffer particles (with the effect-particle pool) and
// mesh particles. The particle module simulates and writes the particles;
// what the drawing asks of it goes through REN_st_EffectDrawCalls, which the
// engine fills at start-up.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct PAR_cl_ParticleSystemInstance;
struct REN_st_RendererState;
struct REN_st_Viewport;

// What the depth order reads of one particle holder of m_ParticleObjects.
struct REN_st_EffectHolderInfo {
    PAR_cl_ParticleSystemInstance* m_poSystem;  // null: the holder has none
    MTH_st_Vector3 m_stPosition;                // the system's world position
    s32 m_lSortBias;                            // larger draws later at equal depth
    u8 m_bHasDefinition;
    u32 m_ulDefinitionFlags;  // 0x400 and 0x800 are read here
    u8 m_ucHolderFlags;       // 0x1, 0x2, 0x4 are read here
};

// One holder in drawing order: its system, its depth key and its flags (bit
// 0: definition 0x400 or holder 0x1; bit 1: definition 0x800 or holder 0x2;
// bit 2: holder 0x4).
struct REN_st_EffectSortItem {
    PAR_cl_ParticleSystemInstance* m_poSystem;
    f32 m_fDepth;
    u32 m_ulFlags;
};
constexpr u32 REN_C_ulEffectSortItems = 2048;  // the last is never used

struct REN_st_EffectDrawCalls {
    void (*m_pfnDescribeHolder)(const void* pHolder, REN_st_EffectHolderInfo* pstInfo) = nullptr;
};
void REN_fn_vSetEffectDrawCalls(const REN_st_EffectDrawCalls* pstCalls);
// The table as it stands.
const REN_st_EffectDrawCalls& REN_fn_stEffectDrawCalls();

// At the begin of every render context: the first 2047 holders of the
// state's m_ParticleObjects ordered by camera depth, farthest first. The
// order is made again at every call, for the camera of this context.
void REN_fn_vSortEffectHolders(REN_st_RendererState* pstState);
// qsort's comparator of two sort items: 1 when a's key is smaller, -1 when
// it is greater (descending keys).
s32 REN_fn_lCompareEffectItems(const void* pA, const void* pB);
// The items of the last order and their count.
const REN_st_EffectSortItem* REN_fn_pstGetEffectSortItems(u32* pulCount);

// ---- the effect lists: ring particles and segment trails ----

struct GDRV_st_Buffer;
struct LGT_st_Light;
struct MAT_st_Material;
struct TEX_st_Texture;

// An element of the effect lists m_aElementLists: its kind (1 particle
// system, 4 segment trail, others are passed over) and its system or trail.
struct REN_st_EffectElement {
    u32 m_ulKind;
    u32 m_ulReserved;
    void* m_pObject;
};
struct REN_st_EffectListEntry {
    REN_st_EffectElement* m_pstElement;
    void* m_pSubRecord;
    u32 m_ulKey;
};
constexpr u32 REN_C_ulEffectKindSystem = 1;
constexpr u32 REN_C_ulEffectKindTrail = 4;

// One system's share of the current ring set, written during Special FX.
struct REN_st_EffectRingEntry {
    u32 m_ulPointOffset;  // bytes into the point buffer
    u32 m_ulPointCount;
    u32 m_ulQuadOffset;  // bytes into the quad buffer
    u32 m_ulQuadCount;
    void* m_pOwner;
};
// The current ring set as the drawing reads it; all null and 0 without rings.
struct REN_st_EffectRingSet {
    GDRV_st_Buffer* m_pstPoints;
    GDRV_st_Buffer* m_pstQuads;
    const REN_st_EffectRingEntry* m_pstEntries;
    u32 m_ulEntryCount;
};
// Where the drawing finds the current ring set (the rings' owner installs it).
void REN_fn_vSetEffectRingSource(void (*pfnGetRingSet)(REN_st_EffectRingSet* pstSet));

// What the ring drawing reads of a particle system and its generator.
struct REN_st_EffectSystemInfo {
    u16 m_uwRingEntry;     // entries at or beyond the ring's count are not drawn
    u8 m_ucSystemFlags;    // 0x30: not world-aligned
    u8 m_bMeshFlag;        // a mesh system has something to draw
    LGT_st_Light* m_pstSun;
    TEX_st_Texture* m_pstTexture;
    u8 m_ucBlendMode;      // 0 to 4
    u8 m_ucDrawingKind;    // 2: drawn as meshes by the particle module
    u32 m_ulTemplateFlags;  // 0x400 vertical-axis sprites, 0x40 UV animation, 0x40000 fog, bits 3 and 21 to the shader
    u32 m_ulKeyFlags;       // the particle shader key of the generator
    f32 m_fDrawFactor;
    f32 m_fIntensity;
    f32 m_afSize[3];
    u8 m_ucColumns;
    u8 m_ucRows;
    f32 m_fFrameRate;
};
// What the trail drawing reads of a segment trail.
struct REN_st_EffectTrailInfo {
    MAT_st_Material* m_pstMaterial;  // null: the renderer's default
    f32 m_fWidth;
    u32 m_ulChainCount;
    GDRV_st_Buffer* m_pstBuffer;  // the current trail vertex buffer (24-byte vertices)
};

// What the buffer and mesh particle passes read of a system of the frame's
// particle list.
struct GDRV_st_Mesh;
struct GAO_st_Visual;
struct MAT_st_LightSet;
struct REN_st_DrawContext;
struct SHD_st_GraphMaterial;
struct REN_st_EffectDrawInfo {
    u16 m_uwLayerMask;      // drawn in viewports whose object mask shares a bit with it
    u8 m_bMeshSystem;       // its particles are meshes: never written into the buffer
    u8 m_bDefaultMaterial;  // the generator draws with the default particle material
    void* m_pGenerator;     // its generator (what the default material is chosen for)
    u8 m_bHidden;
    u8 m_bDistortion;         // generator flag 0x80: drawn into the heat-distortion map only
    u32 m_ulGeneratorFlags;   // 0x10 and 0x20 choose a distortion system's blend
    MAT_st_Material* m_pstMaterial;  // its own material (buffer systems) or its mesh's
    u8 m_ucBlendFlags;  // 0x1 own blend by m_ucBlend; 0x20, 0x40, 0x80 upload parameter vectors 0 to 2
    u8 m_ucBlend;       // 0 SRCALPHA/INVSRCALPHA, 1 ONE/ONE, 2 SRCALPHA/ONE
    f32 m_aafParameters[3][4];
    // Its own light: world position, range values and colour.
    MTH_st_Vector3 m_stLightPosition;
    f32 m_afLightRange[4];
    f32 m_afLightColour[4];
    // Mesh systems: the mesh, one live bit per particle, the particle count.
    GDRV_st_Mesh* m_pstMesh;
    const u32* m_pulLiveMask;
    u32 m_ulParticleCount;
};

// The material layer set-up of an effect draw (MAT_fn_bSetupLayerForDraw's form).
using REN_tpfnSetupEffectLayer = bool (*)(u32 ulLayer, MAT_st_Material* pstMaterial, const GAO_st_Visual* pstVisual,
                                          const REN_st_DrawContext* pstContext, const MAT_st_LightSet* pstLights,
                                          f32 fTime, SHD_st_GraphMaterial* pstGraph);

// The layer set-up the effect and text draws use (a test's, or MAT_fn_bSetupLayerForDraw).
REN_tpfnSetupEffectLayer REN_fn_pfnEffectLayerSetup();
// The blend factors of a blended material: flag byte 0x10 SRCALPHA,
// INVSRCALPHA; 0x20 ONE, SRCALPHA; flag word 0x40 INVDESTCOLOR, ONE; then
// for effect materials flag byte 0x8 SRCALPHA, ONE, else SRCALPHA,
// INVSRCALPHA; for the others SRCALPHA, ONE.
void REN_fn_vSetMaterialBlendFactors(const MAT_st_Material* pstMaterial, bool bEffectMaterial);

// The calls of the particle module the passes make.
struct REN_st_EffectPassCalls {
    void (*m_pfnDescribeSystem)(const void* pSystem, REN_st_EffectSystemInfo* pstInfo) = nullptr;
    void (*m_pfnDescribeTrail)(const void* pTrail, REN_st_EffectTrailInfo* pstInfo) = nullptr;
    // Sets the shaders and declaration of a particle key; the vertex stride, 0 when missing.
    u32 (*m_pfnCreateShaderTable)(u32 ulKeyFlags) = nullptr;
    void (*m_pfnSetEffectRows)(const REN_st_EffectListEntry* pstEntry) = nullptr;
    void (*m_pfnDrawMeshSystem)(void* pSystem) = nullptr;
    // Writes a chain into the trail ring: its first vertex, and its vertex count.
    u32 (*m_pfnFillTrailSegments)(void* pTrail, u32 ulChain, u32* pulVertexCount) = nullptr;
    // The environment's fog for the current viewport: 0 none, 1 linear, 2 exponential.
    u32 (*m_pfnApplyFog)() = nullptr;
    // The buffer and mesh particle passes.
    void (*m_pfnDescribeDrawSystem)(const void* pSystem, REN_st_EffectDrawInfo* pstInfo) = nullptr;
    // Writes the system's quads (four 56-byte vertices each) into at most
    // ulRoom vertices at pWrite; the vertices written.
    u32 (*m_pfnDrawSystem)(void* pSystem, void* pWrite, u32 ulRoom) = nullptr;
    // Sets the default particle material up for the system's generator (the
    // draw info's m_pGenerator); the scene pass asks for the high-quality
    // variant, the distortion pass does not. False refuses the system.
    bool (*m_pfnSelectDefaultMaterial)(MAT_st_Material* pstDefault, void* pGenerator, u8 ucHighQuality) = nullptr;
    // A live particle's transform and colour; false when it has none to draw.
    bool (*m_pfnGetParticleTransform)(void* pSystem, u32 ulParticle, MTH_st_Matrix* pstOut, f32 afColour[4]) = nullptr;
    // The environment's first light, or null.
    LGT_st_Light* (*m_pfnEnvironmentLight)() = nullptr;
    // Null: the material module's MAT_fn_bSetupLayerForDraw.
    REN_tpfnSetupEffectLayer m_pfnSetupLayer = nullptr;
};
void REN_fn_vSetEffectPassCalls(const REN_st_EffectPassCalls* pstCalls);
// The table as it stands.
const REN_st_EffectPassCalls& REN_fn_stEffectPassCalls();

// Effect list 0 from the opaque stage, list 2 after the main lists; both
// save the states they change and restore them.
void REN_fn_vDrawContextEffects(REN_st_RendererState* pstState);
void REN_fn_vDrawLateEffects(REN_st_RendererState* pstState);
void REN_fn_vDrawEffectList(REN_st_RendererState* pstState, u32 ulList);
void REN_fn_vBeginRingParticles(REN_st_RendererState* pstState);
void REN_fn_vDrawRingParticles(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry,
                               const REN_st_EffectRingEntry* pstRing, GDRV_st_Buffer* pstPoints,
                               GDRV_st_Buffer* pstQuads);
// Ambient, sun, cube-map and fog inputs of an effect. Without a key record
// they go to the pixel constants and the key flags; with one they go into
// the record (the lighting part of an object's draw key) instead.
void REN_fn_vSetupEffectLighting(LGT_st_Light* pstSun, REN_st_DrawContext* pstKey, REN_st_RendererState* pstState,
                                 u32* pulKeyFlags, u32 ulTemplateFlags, u8 bFog);
// Applies layer 0 of an effect material (null: the renderer's default) and
// its blend states under the key; whether the layer is ready.
bool REN_fn_bSetupEffectMaterial(REN_st_RendererState* pstState, MAT_st_Material* pstMaterial,
                                 const REN_st_DrawContext* pstKey);
// The sub-meshes of an effect mesh (the element-LOD record of the effect's
// geometry: its mesh and material table) at a placement, with the
// environment's colour of that index scaled (the particle module's mesh
// systems call it). A mesh of several sub-meshes draws each whose material
// (by the sub-mesh's index into the record's table; the renderer's default
// without one) sets up.
struct GDRV_st_GeometryElement;
void REN_fn_vDrawEffectMesh(const GDRV_st_GeometryElement* pstRecord, const MTH_st_Matrix* pstPlacement,
                            u32 ulColour, f32 fScale);
// The same with the colour given as a packed A8R8G8B8 word (the emitters'
// mesh particles carry their own colour).
void REN_fn_vDrawEffectMeshColour(const GDRV_st_GeometryElement* pstRecord, const MTH_st_Matrix* pstPlacement,
                                  u32 ulPackedColour, f32 fScale);
// Buffer particles of the render context (pass flag 0x40): every system of
// the frame's list and then the effect-particle pool, written into the
// current dynamic buffer and drawn one indexed call each.
void REN_fn_vDrawParticleSystems(REN_st_RendererState* pstState);
// Buffer particles whose generator distorts the screen, written and drawn
// for the given viewport (made current for the draw) into the target the
// post-processing bound: the heat-distortion map.
void REN_fn_vDrawDistortionParticles(REN_st_Viewport* pViewport);
// Mesh particles: pass 1 the opaque and alpha-tested materials, pass 0 the
// blended ones.
void REN_fn_vDrawMeshParticles(REN_st_RendererState* pstState, u32 ulPass);
void REN_fn_vDrawTrail(REN_st_RendererState* pstState, const REN_st_EffectListEntry* pstEntry);
// The vertices the effect passes have drawn since start-up: the buffer
// pass's (particle systems and the effect-particle pool) and the effect-list
// pass's (ring particles and segment trails). A run's report reads them.
struct REN_st_EffectVertexCounts {
    u32 m_ulBufferPass;
    u32 m_ulEffectListPass;
};
REN_st_EffectVertexCounts REN_fn_stGetEffectVertexCounts();
// The alpha reference of blend mode 4 (0.3 of full alpha, so 0.3 passes).
constexpr u32 REN_C_ulEffectAlphaRef = 77;
