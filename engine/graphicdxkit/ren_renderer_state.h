#pragma once
// The renderer state: the one record through which the scene renderer, the
// graphics device layer and the world share what is being drawn. The device
// layer writes the viewport it applied, the view and camera, the renderer
// clock, the cube-map lights of the display pass, the clip-plane owner and
// the environment; the world resets the post-processing parameters and the
// view flags. The scene renderer makes it (REN_fn_pstCreateRendererState)
// and owns the rest.
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_occlusion_box.h"
#include "trov/core/trov_types.h"

struct ENV_st_Environment;
struct GDRV_st_Shader;
struct LGT_st_Light;
struct LGT_st_LightFrameData;
struct REN_st_Camera;
struct REN_st_View;
struct REN_st_Viewport;

constexpr u32 REN_C_ulCubeMapLights = 8;

// A camera (the camera of a viewport or of a game object). Its transform is
// camera-to-world: position in the fourth row, view direction in the second.
struct REN_st_Camera {
    u16 m_uwRefCount;
    u8 m_ucOrthographic;
    const MTH_st_Matrix* m_pstTransform;  // the own transform, or a placement it follows
    MTH_st_Matrix m_stOwnTransform;
    u32 m_ulReserved;
    f32 m_fFieldOfView;  // radians
    f32 m_fNear;
    f32 m_fFar;
    f32 m_fViewDistance;  // before the engine's view-distance scale
};

// A viewport, as far as the layers below the scene renderer read it; the
// scene renderer completes the record.
struct REN_st_Viewport {
    u16 m_uwFlags;
    REN_st_Camera* m_pstCamera;
    f32 m_fLodFactor;  // multiplies the camera distance of the detail choice
    // The size of a pixel, the viewport's scale and the projection scale that
    // the snapshot's copy of the viewport computes from the camera.
    u16 m_uwPixelSize;
    f32 m_fScale;
    f32 m_fProjectionScale;
};

struct REN_st_RendererState {
    // Post-processing parameters.
    f32 m_afPostFactors[2];
    u32 m_ulPostColour;
    f32 m_fPostRatio;
    f32 m_fPostFactor3;
    u8 m_ucPostEnabled;
    f32 m_fGlobalScale;
    u8 m_aucViewFlags[2];
    u32 m_aulGlobalCounters[2];

    // The viewport last applied, in pixels, with what it was applied for.
    u16 m_uwViewportX;
    u16 m_uwViewportY;
    u16 m_uwViewportWidth;
    u16 m_uwViewportHeight;
    REN_st_Viewport* m_pstViewport;
    REN_st_View* m_pstView;
    REN_st_Camera* m_pstCamera;
    f32 m_fProjectionScale;
    // The renderer clock (seconds): this pass's step, and the game and real
    // time it has run.
    f32 m_fFrameTime;
    f32 m_fGameTime;
    f32 m_fRealTime;
    // Lights of the display pass: the cube-map lights, and one other.
    LGT_st_Light* m_apstCubeMapLights[REN_C_ulCubeMapLights];
    u32 m_ulCubeMapLightCount;
    LGT_st_Light* m_pstSingleLight;
    // The table of active lights of the frame (the visuals' chosen-light
    // searches walk it).
    LGT_st_Light** m_ppstActiveLights;
    u8 m_ucActiveLightCount;
    // The light table's per-frame rows, indexed by a light's row number (the
    // light manager publishes them each frame; none until it does).
    const LGT_st_LightFrameData* m_pstLightRows;
    u16 m_uwLightRowCount;
    // The plane owner of the active user clip plane.
    const void* m_pClipPlaneOwner;
    ENV_st_Environment* m_pstEnvironment;
    // Switches the standard shaders read: a depth or shadow pass is being
    // drawn; soft shadows (PCF type 3); the applied viewport's RGB16 colour
    // output.
    u8 m_ucAlternativePass;
    u8 m_ucSoftShadows;
    u8 m_ucColourOutput16;
    // Visibility queries: the view-projection matrix they draw with, their
    // shaders (none until scene rendering makes them) and the unit cube.
    MTH_st_Matrix m_stViewProjection;
    GDRV_st_Shader* m_pstOcclusionVertexShader;
    GDRV_st_Shader* m_pstOcclusionPixelShader;
    REN_st_OcclusionBox m_stOcclusionBox;
    // The shadow switch that graph shader keys record (bit 25 of key word 2
    // when bit 12 of word 1 is set): the shader cache makes device shaders
    // only for keys of the current setting.
    u8 m_ucGraphShadowSwitch;
};

// The ambient record of a draw: the six ambient-cube colours (+X, -X, +Y,
// -Y, +Z, -Z; four floats each), then the object position.
struct REN_st_AmbientRecord {
    f32 m_aafCube[6][4];
    MTH_st_Vector3 m_stObject;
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
