#pragma once
// The renderer state: the one record through which the scene renderer, the
// graphics device layer and the world share what is being drawn. The device
// layer writes the viewport it applied, the view and camera, the renderer
// clock, the cube-map lights of the display pass, the clip-plane owner and
// the environment; the world resets the post-processing parameters and the
// view flags. The scene renderer makes it (REN_fn_pstCreateRendererState)
// and owns the rest.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_occlusion_box.h"
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

struct ENV_st_Environment;
struct GAO_st_Visual;
struct GDRV_st_Buffer;
struct GDRV_st_Shader;
struct MAT_st_Material;
struct REN_st_Frustum;
struct REN_st_OcclusionPool;
struct SHD_st_GraphMaterial;
struct TEX_st_Texture;
struct LGT_st_Light;
struct LGT_st_LightFrameData;
struct REN_st_Camera;
struct REN_st_ViewBlender;
struct REN_st_Viewport;
struct REN_st_AmbientRecord;
struct TEX_st_RenderTarget;


// A camera (the camera of a viewport or of a game object). Its transform is
// camera-to-world: position in the fourth row, view direction in the second.
// Made with no reference: every holder adds its own, and the holder that
// takes the count from 1 to 0 frees it.
struct REN_st_Camera {
    u16 m_uwRefCount;
    u8 m_ucOrthographic;
    const MTH_st_Matrix* m_pstTransform;  // the own transform, or a placement it follows
    MTH_st_Matrix m_stOwnTransform;
    u32 m_ulReserved;
    f32 m_fFieldOfView;  // radians; the projection uses cot(fov / 4)
    f32 m_fNear;
    f32 m_fFar;
    f32 m_fViewDistance;  // before the engine's view-distance scale
};

// An image drawn over a viewport while its alpha exceeds 0.001.
// An overlay image: a texture the slot holds one reference of (set through
// REN_fn_bSetOverlayImage), drawn at its alpha.
struct REN_st_OverlayImage {
    void* m_pImage;
    f32 m_fAlpha;
};
constexpr u32 REN_C_ulOverlayImages = 9;

// A viewport: one view of the current world, its camera, the rectangle of a
// render target (or of the back buffer) it covers, its view-settings blender,
// its colour curves with their two remap textures and the per-view switches.
// The world keeps up to 15; the scene renderer makes and frees them.
struct REN_st_Viewport {
    // 0x1 primary, 0x2 camera source of the object views, 0x8 (with 0x2) the
    // first viewport of the process, 0x40 draws into its post-processing
    // source target, 0x80, 0x100 the world marks the cells around its camera.
    u16 m_uwFlags;
    u8 m_ucRenderTarget;  // pooled render target, 255 the back buffer
    u8 m_ucSourceTarget;  // post-processing source target, 255 none
    u8 m_ucTag;
    // The pool's targets of the two bytes above, one reference each
    // (REN_fn_bHoldViewportTarget): null for the screen and none.
    TEX_st_RenderTarget* m_apstHeldTargets[2];
    REN_st_ViewBlender* m_pstBlender;  // owned
    // 0x1 reduced view (no shadows), 0x2, 0x4, 0x20 depth of field from the three distances.
    u32 m_ulViewFlags;
    f32 m_fOverlayIntensity;
    u8 m_ucByte0;
    f32 m_fCurveKey;
    f32 m_aafCurves[3][5];  // red, green, blue; texel units 0..255
    f32 m_fValueA;
    u8 m_ucSwitchB;
    f32 m_afValuesB[3];
    f32 m_fFogDensity;
    f32 m_fFocus;
    f32 m_fNearRange;
    f32 m_fFarRange;
    f32 m_fValueC;
    u32 m_aulWordsA[3];
    IDirect3DTexture9* m_apRemapTextures[2];  // by the parity of the frame counter
    u8 m_ucCurvesChanged;
    REN_st_OverlayImage m_astOverlayImages[REN_C_ulOverlayImages];
    MTH_st_Matrix m_mViewProjection;
    u8 m_ucDrawPriority;  // low 4 bits
    u8 m_ucFrameInterval;
    u16 m_uwLayerMask;  // 0x800: close-range detail settings
    // Pixel rectangle of the render target (or of the primary viewport) that
    // the relative rectangle cuts from.
    u16 m_uwBaseY;
    u16 m_uwBaseX;
    u16 m_uwBaseWidth;
    u16 m_uwBaseHeight;
    f32 m_fRelativeX;
    f32 m_fRelativeY;
    f32 m_fRelativeWidth;
    f32 m_fRelativeHeight;
    f32 m_fProjectionScale;  // the size of one pixel at unit distance (1 orthographic)
    REN_st_Camera* m_pstCamera;  // one reference
    u32 m_aulWordsB[3];
    f32 m_fFloatB;
    u8 m_ucByteB;
};

// Per view slot: the visuals that carry an occlusion query in the slot and,
// beside them, each one's query handle (signed 32-bit; -1 none).
struct REN_st_ViewSlot {
    ENG_st_Array m_Visuals;
    ENG_st_Array m_Handles;
};

// One sun cascade's light camera.
struct REN_st_Cascade {
    MTH_st_Matrix m_mPlacement;
    MTH_st_Matrix m_mProjection;
};

// m_ulFlags: the pass of one light (the shadowed lights' passes), and the
// sun's cascaded map bound for this render context.
constexpr u32 REN_C_ulStateLightPass = 0x8;
constexpr u32 REN_C_ulStateSunMapBound = 0x20;
constexpr u32 REN_C_ulRenderLists = 7;
constexpr u32 REN_C_ulBuckets = 11;
constexpr u32 REN_C_ulViewSlots = 16;
// m_ucViewSlot of a view that owns no slot; it also bounds the slots a
// viewport can be given.
constexpr u8 REN_C_ucNoViewSlot = 15;
constexpr u32 REN_C_ulGraphMaterials = 14;
constexpr u32 REN_C_ulDynamicBuffers = 4;
// m_aulLightSlots: group 1 (one cube-map light) from 0, group 2 (lights
// flagged 0x10, up to eight) from 8.
constexpr u32 REN_C_ulLightSlotGroup2 = 8;

// The graph-material layer set-up's share of the renderer state: the view
// switches, the graph material of override passes, the shadow mode's three
// distances, the shadow-casting lights, the ambient scales and the engine-wide
// values the application keeps current. The calls reach scene rendering and
// the environment, which live above the material code; unset, no fog is
// applied and the shadow mode is only recorded.
struct REN_st_GraphDrawState {
    u8 m_bNoLight;       // the view is drawn unlit
    u8 m_bDefaultGraph;  // materials without a graph draw with the default graph
    u8 m_bOverride;      // every graph draw takes the override graph material
    u8 m_bEffects;       // the engine's global effects switch
    u8 m_ucRenderMode;   // 1 and 2 select two render variants
    u8 m_ucShadowType;   // 2 asks the graph shaders for the second shadow type
    u8 m_ucSunShadowCount;
    u8 m_ucShadowLightCount;
    LGT_st_Light* m_apstShadowLights[8];
    SHD_st_GraphMaterial* m_pstOverride;
    f32 m_afShadowDistances[3];
    f32 m_afAmbientScale[2];
    f32 m_fAmbientFactor;
    f32 m_fAmbientLevel;
    f32 m_fFogValue;
    f32 m_fFogScale;
    f32 m_fClockSeconds;
    u32 m_ulClockFrames;
    u8 m_bLightColour;  // a global light colour exists
    f32 m_afLightColour[4];
    // The environment's fog for an object (true when it set fog states).
    bool (*m_pfnApplyFog)(const REN_st_AmbientRecord* pstAmbient, u8 ucMaterialFlags);
    void (*m_pfnSetShadowMode)(u32 ulMode);
    void (*m_pfnSetupShadowLight)(LGT_st_Light* pstLight);
};

// The renderer's one state record (g_pstRendererState). Every list is the
// engine's growable array; clearing a list keeps its storage.
struct REN_st_RendererState {
    // 0x1 scene pass running, 0x2 lists sorted, 0x4 pixel-shader level below
    // 10, 0x8 single-light pass, 0x10 shadowed light passes have lights,
    // 0x20 sun map bound, 0x200 no depth pre-pass, 0x400 none this pass,
    // 0x800 no scene-depth target.
    u32 m_ulFlags;
    u32 m_ulMaterialOverride;  // 1 while the scene depth is drawn
    f32 m_afViewTuning[3];     // focus depth, far range, near range
    u32 m_ulCameraKind;        // 1 orthographic, otherwise perspective
    MTH_st_Matrix m_mView;
    MTH_st_Matrix m_mCameraWorld;
    MTH_st_Matrix m_mProjection;
    MTH_st_Matrix m_mViewProjection;
    MTH_st_Matrix m_mViewProjectionT;
    MTH_st_Matrix m_mProjectionT;
    MTH_st_Matrix m_mScreen;
    MTH_st_Matrix m_mWorldView;
    MTH_st_Matrix m_mWorldViewT;
    f32 m_fAspect;
    REN_st_Camera* m_pstCamera;
    REN_st_Viewport* m_pstViewport;  // null between views
    u16 m_uwRectX;
    u16 m_uwRectY;
    u16 m_uwRectWidth;
    u16 m_uwRectHeight;
    f32 m_fShaderTime;  // game time (stands still while paused)
    f32 m_fRealTime;
    f32 m_fFrameTime;   // this frame's game step, 0 while paused
    u8 m_ucElement;
    u8 m_ucElementLod;
    u8 m_ucSubMesh;
    u8 m_ucMorphSet;
    f32 m_fObjectAlpha;
    f32 m_afMorphWeights[4];
    f32 m_stObjectConstant[4];  // (.., draw alpha, 1 / camera far, ..)
    f32 m_fDrawTime;
    REN_st_Frustum* m_pstFrustum;
    REN_st_Frustum* m_pstFrustumAux;
    REN_st_OcclusionPool* m_pstOcclusionPool;
    u32 m_ulOcclusionCursor;
    ENV_st_Environment* m_pstEnvironment;
    u32 m_ulPassFlags;
    MAT_st_Material* m_apstDefaultMaterial[2];
    ENG_st_Array m_VisibleVisuals;
    ENG_st_Array m_aRenderLists[REN_C_ulRenderLists];
    ENG_st_Array m_FlaggedVisuals;
    REN_st_ViewSlot m_astViewSlot[REN_C_ulViewSlots];
    u32 m_ulDefaultBucket;
    ENG_st_Array m_aBuckets[REN_C_ulBuckets];
    ENG_st_Array m_aShadowPassLists[3];
    ENG_st_Array m_DeferredSubRecords;
    ENG_st_Array m_aElementLists[5];
    ENG_st_Array m_ParticleObjects;
    ENG_st_Array m_DeferredDraws;
    // The dynamic buffers: vertices per buffer (12000 while they exist), a
    // spare word, the current buffer 0-3, the four vertex buffers and the
    // quad index buffer, two spare words.
    u32 m_ulDynamicVertexCount;
    u32 m_ulDynamicSpare;
    u32 m_ulDynamicBufferIndex;
    GDRV_st_Buffer* m_apstDynamicBuffers[REN_C_ulDynamicBuffers];
    GDRV_st_Buffer* m_pstDynamicIndexBuffer;
    u32 m_aulDynamicSpare[2];
    ENG_st_Array m_ScreenSprites;
    LGT_st_Light* m_aulLightSlots[16];
    GDRV_st_Buffer* m_apstSpecialBuffers[5];
    u32 m_ulSpecialFlag;
    LGT_st_Light* m_apstChosenLights[32];
    LGT_st_Light* m_pstCubeBlendLight;
    u8 m_ucLightCount;
    u8 m_ucCubeSlot;     // lights in group 1 of m_aulLightSlots (0 or 1)
    u8 m_ucLightState2;  // lights in group 2 (0 to 8)
    u8 m_bCubeBlendReset;
    f32 m_afCubeBlend[2];
    // Further lighting: the frame's active lights (the visuals' light
    // searches walk them) and the light table's per-frame rows by row
    // number (none until the light manager publishes them).
    LGT_st_Light** m_ppstActiveLights;
    u8 m_ucActiveLightCount;
    const LGT_st_LightFrameData* m_pstLightRows;
    u16 m_uwLightRowCount;
    TEX_st_Texture* m_pstTarget512;  // the scene-depth target
    void* m_pstDustVolumes;
    u8 m_bDrawDustVolumes;
    GAO_st_Visual* m_pstScratchVisual;
    MTH_st_Matrix m_mScratch;
    GEO_st_Box m_stScratchBox;
    TEX_st_Texture* m_pstReflectionTarget;
    ENG_st_Array m_ReflectiveVisuals;
    ENG_st_Array m_FlaggedLights;
    ENG_st_Array m_ShadowCasters;
    ENG_st_Array m_SunCasters;
    LGT_st_Light* m_pstShadowLight;
    MTH_st_Matrix m_mLocalTexBias;
    MTH_st_Matrix m_mLocalShadowTex;
    MTH_st_Matrix m_mCascadeTexBias;
    MTH_st_Matrix m_mCascadeTexBias3;
    REN_st_Cascade m_astCascade[4];
    u32 m_ulShadowSplitCount;
    TEX_st_Texture* m_pstShadowDepth;
    TEX_st_Texture* m_apstLocalShadowMap[4];
    u16 m_auwLocalShadowId[4];
    MTH_st_Matrix m_amLocalShadowTexT[4];
    // Set at creation; the shadow passes take each light's own depth bias.
    f32 m_fShadowBias0;
    f32 m_fShadowBias1;
    u8 m_ucLocalShadowCount;
    f32 m_fLocalShadowBias[4];
    f32 m_stLocalShadowParams[4];  // (L, L, 1/L, 1/L)
    u8 m_bLightSwitchA;
    u8 m_bLightSwitchB;
    u8 m_bShadowDepthTexture;
    u8 m_bShadowHardwareCompare;
    u8 m_bShadowDepth24;
    u8 m_bShadowFetch4;  // the shadow map is read four texels at a time
    f32 m_stShadowParams2[4];  // (depth scale, depth offset, fade start, 1 / fade length)
    // The side the sun map was made with; the passes read the map's
    // constants (m_stShadowParams), not this.
    u16 m_uwShadowSize;
    u16 m_uwLocalShadowSize;
    f32 m_fSunShadowBias[4];
    f32 m_stShadowParams[4];   // (W, H, 1/W, 1/H) of the sun map
    f32 m_stSunShadowCoef[4];
    f32 m_amShadowCascadeRows[12][4];
    GEO_st_Box m_stVisibleBox;
    u32 m_ulWorldFrameKey;
    u32 m_aulWorldValues[5];
    void* m_pstObjectView;
    u8 m_ucViewSlot;  // REN_C_ucNoViewSlot none
    u8 m_ucShadowMode;
    // The choices in force, copied from the requests when the shadow targets
    // are made; no pass draws differently by them.
    u8 m_ucShadowOptionA;
    u8 m_ucShadowOptionB;
    u8 m_ucShadowRequestA;
    u8 m_ucShadowRequestB;
    SHD_st_GraphMaterial* m_apstGraphMaterial[REN_C_ulGraphMaterials];
    u8 m_bDrawMenus;
    u8 m_bViewCollected;  // a collection ran for the viewport being drawn
    MAT_st_Material* m_pstScreenMaterial;

    // Written by the world and the device layer.
    // Post-processing parameters (and the global scale) the world's after-load
    // step resets. No pass reads them: the post-processing keeps its own
    // record, and nothing gives these a use.
    f32 m_afPostFactors[2];
    u32 m_ulPostColour;
    f32 m_fPostRatio;
    f32 m_fPostFactor3;
    u8 m_ucPostEnabled;
    f32 m_fGlobalScale;
    // View flags and counters a world's release clears.
    u8 m_aucViewFlags[2];
    u32 m_aulGlobalCounters[2];
    // The projection scale of the viewport (or the 512 x 512 view) applied last.
    f32 m_fProjectionScale;
    // The plane owner of the active user clip plane.
    const void* m_pClipPlaneOwner;
    // Switches the standard shaders read: a depth or shadow pass is being
    // drawn; soft shadows (PCF type 3); the applied viewport's RGB16 colour
    // output.
    u8 m_ucAlternativePass;
    u8 m_ucSoftShadows;
    u8 m_ucColourOutput16;
    // Visibility queries: their shaders (none until scene rendering makes
    // them) and the unit cube.
    GDRV_st_Shader* m_pstOcclusionVertexShader;
    GDRV_st_Shader* m_pstOcclusionPixelShader;
    REN_st_OcclusionBox m_stOcclusionBox;
    // The shadow switch that graph shader keys record (bit 25 of key word 2
    // when bit 12 of word 1 is set): the shader cache makes device shaders
    // only for keys of the current setting.
    u8 m_ucGraphShadowSwitch;
    // What the graph-material layer set-up reads besides the fields above.
    REN_st_GraphDrawState m_stGraph;
    // The second pass of sub-meshes draws with this material, or else its
    // layers with this graph material, over the first pass.
    MAT_st_Material* m_pstSecondPassMaterial;
    SHD_st_GraphMaterial* m_pstSecondPassGraph;
    // While set, screen shells draw one depth-only pass.
    u8 m_bDepthShellMode;
    // What AI code sets for the scene pass: the scene colour, "three floats
    // that the scene pass hands to its shaders" (REN_C_ulPixelRegisterSceneColour),
    // and the scene vector, "which the bucket drawing reads"
    // (REN_C_ulVertexRegisterSceneVector); and the per-frame marker byte a
    // marker command sets.
    f32 m_afSceneColour[3];
    MTH_st_Vector3 m_stSceneVector;
    u8 m_ucFrameMarker;
    // While set, the fog constants give a cyan fog of the viewport's
    // density in place of the environment's.
    u8 m_bFogOverride;
};
// The pixel-shader registers of the fog constants (two).
constexpr u32 REN_C_ulPixelRegisterFog = 30;
// Where the scene pass hands the scene colour to its shaders (r, g, b, 0) at
// its start. No register is given for "three floats that the scene pass
// hands to its shaders": the last pixel register, which no shader of the
// engine declares, so that it overwrites none another pass set.
constexpr u32 REN_C_ulPixelRegisterSceneColour = 223;
// Where the bucket drawing hands the scene vector (x, y, z, 0) to the shaders
// of its entries. No step is given for "the renderer's global scene vector,
// which the bucket drawing reads": the last vertex register, which no shader
// of the engine declares.
constexpr u32 REN_C_ulVertexRegisterSceneVector = 255;

// The ambient record of a draw: the six ambient-cube colours (+X, -X, +Y,
// -Y, +Z, -Z; four floats each), then the object position.
struct REN_st_AmbientRecord {
    f32 m_aafCube[6][4];
    MTH_st_Vector3 m_stObject;
    // The graph path's terms: the ambient colour and its second colour, the
    // occlusion term a (the shaders scale occlusion by a and add 1 - a), the
    // ambient term b, the environment's fog type and the object's fog value.
    f32 m_afColour[4];
    f32 m_afSecondColour[4];
    f32 m_fTermA;
    f32 m_fTermB;
    u32 m_ulFogType;
    f32 m_fFogValue;
};

// Draw-context pass flags.
constexpr u8 REN_C_ucPassDepthOnly = 0x1;

// What the renderer hands to the material set-up for one draw: the seed
// words of the standard key (object and pass bits), the ambient record, the
// draw's lights and the pass flags.
struct REN_st_DrawContext {
    u32 m_aulSeed[4];
    const REN_st_AmbientRecord* m_pstAmbient;
    LGT_st_Light** m_ppstLights;
    u8 m_ucLightCount;
    u8 m_ucPassFlags;
};

// The renderer state while it exists (made and freed by the scene renderer).
extern REN_st_RendererState* REN_g_pstRendererState;
