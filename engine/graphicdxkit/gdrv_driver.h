#pragma once
// The graphics driver object: owner of the Direct3D device, of a copy of its
// caps and present parameters, of the flag word and shader levels derived from
// them, of the render-state save stacks and the render-target stack, and of
// everything that must survive a device reset (device listeners, occlusion
// queries). One driver exists between graphics start-up and shut-down; every
// graphics module reaches the device through it.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/gdrv_state_shadow.h"
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Buffer;
struct GDRV_st_Shader;
struct TEX_st_Texture;

// ---- flag word (m_ulCapsFlags) ----
constexpr u32 GDRV_C_ulCapsAlphaPalette = 0x1;
constexpr u32 GDRV_C_ulCapsNonPow2 = 0x2;
constexpr u32 GDRV_C_ulCapsVsMajorMask = 0xC;
constexpr u32 GDRV_C_ulCapsVsMinorOdd = 0x10;
constexpr u32 GDRV_C_ulCapsPsMajorMask = 0x60;
constexpr u32 GDRV_C_ulCapsPsMinorMask = 0x380;
constexpr u32 GDRV_C_ulCapsWindowed = 0x400;
constexpr u32 GDRV_C_ulCapsHardwareVertexProcessing = 0x800;
constexpr u32 GDRV_C_ulCapsSlopeScaleDepthBias = 0x1000;
constexpr u32 GDRV_C_ulCapsUByte4 = 0x2000;
constexpr u32 GDRV_C_ulCapsDec3N = 0x4000;
constexpr u32 GDRV_C_ulCapsCreated = 0x8000;
constexpr u32 GDRV_C_ulCapsBorderAddressing = 0x10000;
constexpr u32 GDRV_C_ulCapsClipPlaneActive = 0x20000;
constexpr u32 GDRV_C_ulCapsFrameRendering = 0x80000;
constexpr u32 GDRV_C_ulCapsReadScanline = 0x200000;

// Adapter vendors.
constexpr u32 GDRV_C_ulVendorOther = 0;
constexpr u32 GDRV_C_ulVendorNvidia = 1;
constexpr u32 GDRV_C_ulVendorAti = 2;

// The handle of no occlusion query: what an allocation that cannot make a
// query answers (every real handle is an index of the query array).
constexpr u32 GDRV_C_ulNoQuery = 0xFFFFFFFF;

// Status codes of device creation.
constexpr s32 GDRV_C_lCreated = 0;
constexpr s32 GDRV_C_lDirectXTooOld = 2;
constexpr s32 GDRV_C_lNoDirect3D = 3;
constexpr s32 GDRV_C_lCreationFailed = 5;
constexpr s32 GDRV_C_lDeviceNotAvailable = 6;

// Render-state ids: 0..209 are the device's, 210..215 pseudo-states whose pop
// restores a group of real states.
constexpr u32 GDRV_C_ulStateStackCount = 230;
constexpr u32 GDRV_C_ulStateStackDepth = 8;
constexpr u32 GDRV_C_ulPopBlendFunc = 210;
constexpr u32 GDRV_C_ulPopBlendOp = 211;
constexpr u32 GDRV_C_ulPopAlphaFunc = 212;
constexpr u32 GDRV_C_ulPopStencilFunc = 213;
constexpr u32 GDRV_C_ulPopStencilOps = 214;
constexpr u32 GDRV_C_ulPopDepthBias = 215;

constexpr u32 GDRV_C_ulTargetStackSize = 16;
// The logical sampler slot that creation and reset configure.
constexpr u32 GDRV_C_ulDefaultSamplerSlot = 15;

// A reference-counted wrapper of a Direct3D surface (16-byte aligned).
struct GDRV_st_Surface {
    u16 m_uwRefCount;
    u8 m_aucFlags[2];
    IDirect3DSurface9* m_pSurface;
    u32 m_ulSize;  // bytes: width x height x bytes per pixel
};

// One entry of the render-target stack.
struct GDRV_st_TargetEntry {
    GDRV_st_Surface* m_pstColour;
    GDRV_st_Surface* m_pstDepth;
    u16 m_uwX;
    u16 m_uwY;
    u16 m_uwWidth;
    u16 m_uwHeight;
};

struct GDRV_st_StateStack {
    u32 m_ulCount;
    u32 m_aulValues[GDRV_C_ulStateStackDepth];
    // Bit i: the value of level i could not be read, so its pop writes
    // nothing back (0xFFFFFFFF is itself a valid value of some states).
    u8 m_ucUnreadLevels;
};

// A module that owns default-pool device objects releases them before a reset
// and re-creates them after it through these two callbacks.
using GDRV_tdfn_vDeviceCallback = void (*)(void* pContext);

struct GDRV_st_DeviceListener {
    GDRV_tdfn_vDeviceCallback m_pfnRelease;
    GDRV_tdfn_vDeviceCallback m_pfnRestore;
    void* m_pContext;
};

// Installed by post-processing: the loss hook runs before a reset, the resize
// hook with the new back-buffer size after it.
using GDRV_tdfn_vLossHook = void (*)();
using GDRV_tdfn_vResizeHook = void (*)(u32 ulWidth, u32 ulHeight);

class GDRV_cl_Driver {
public:
    // ---- creation (gdrv_driver.cpp) ----
    // Device creation and the default render target; a status code.
    s32 lInit(HWND hWnd, u32 ulWidth, u32 ulHeight, bool bWindowed);
    s32 lCreateDevice(HWND hWnd, u32 ulWidth, u32 ulHeight, bool bWindowed);
    void vFillPresentParameters(IDirect3D9* pD3D, const D3DDISPLAYMODE& stDesktop);
    D3DFORMAT lChooseBackBufferFormat(IDirect3D9* pD3D);
    // The engine format code (16 D16, 17 D24X8, 18 D24S8) of the first depth
    // format that works with the colour format; 0 when none with a code does.
    u8 lChooseDepthFormat(IDirect3D9* pD3D, D3DFORMAT eColourFormat);
    void vChooseDisplayMode(IDirect3D9* pD3D);
    // Releases every device object the driver holds, then the device.
    void vClose();
    bool bCheckSurfaceFormat(D3DFORMAT eFormat, DWORD ulUsage);

    // ---- render states and targets (gdrv_render_state.cpp, gdrv_surface.cpp) ----
    // The device's value of a state; -1 when it cannot be read.
    s32 lGetRenderState(u32 ulState);
    void vPushRenderState(u32 ulState);
    void vPopRenderState(u32 ulState);
    void vSetBlendFunc(u32 ulSource, u32 ulDest);
    void vSetAlphaFunc(u32 ulFunc, u32 ulRef);
    void vSetStencilFunc(u32 ulFunc, u32 ulRef, u32 ulMask);
    void vSetStencilOps(u32 ulFail, u32 ulZFail, u32 ulPass);
    void vSetDepthBias(f32 fBias, f32 fSlope);
    void vSetSamplerFilter(u32 ulMode, u32 ulSampler, u32 ulAnisotropy);
    void vPushRenderTarget(const GDRV_st_TargetEntry* pstEntry);
    void vPopRenderTarget();
    void vBindTargetSurfaces(const GDRV_st_Surface* pstColour, const GDRV_st_Surface* pstDepth);
    void vSetViewport(u32 ulX, u32 ulY, u32 ulWidth, u32 ulHeight);
    // The current depth-stencil surface wrapped in a new surface object.
    bool bGetDepthSurface(GDRV_st_Surface** ppstSurface);
    void vSetPixelShader(const GDRV_st_Shader* pstShader);
    // Render and sampler states through the record of gdrv_state_shadow.h.
    void vSetRenderState(u32 ulState, u32 ulValue);
    void vSetSamplerState(u32 ulSampler, u32 ulType, u32 ulValue);
    void vSetIndices(const GDRV_st_Buffer* pstBuffer);
    void vSetStreamSource(u32 ulStream, const GDRV_st_Buffer* pstBuffer, u32 ulOffset, u32 ulStride);
    // BeginScene when no scene is open; the nesting grows by one.
    void vBeginScene();
    // The nesting drops by one and EndScene ends the outermost scene; a
    // nesting already at 0 stays there.
    void vEndScene();
    // Sampler defaults of the logical slot 15 (point filtering, border or
    // clamp addressing) and the vendor's own states: set by creation and
    // again after every reset.
    void vSetSamplerDefaults();
    void vSetVendorStates();

    // ---- device loss and reset (gdrv_recovery.cpp) ----
    // Registers a listener; the same triple registered twice is kept once.
    void vAddDeviceListener(void* pContext, GDRV_tdfn_vDeviceCallback pfnRelease, GDRV_tdfn_vDeviceCallback pfnRestore);
    // Removes the equal triple by moving the last listener into its place.
    void vRemoveDeviceListener(void* pContext, GDRV_tdfn_vDeviceCallback pfnRelease,
                               GDRV_tdfn_vDeviceCallback pfnRestore);
    // Once per main-loop pass: when the device waits for a reset, releases the
    // device objects, resets and restores them.
    void vRecoverDevice();
    HRESULT lResetDevice();
    // A query handle; GDRV_C_ulNoQuery when a new query cannot be made.
    u32 lAllocOcclusionQuery();
    // Gives a handle back for the next allocation (GDRV_C_ulNoQuery and
    // handles never handed out are ignored).
    void vFreeOcclusionQuery(u32 ulHandle);
    void vReleaseOcclusionQueries();

    // ---- gamma (eng_options.cpp) ----
    // Builds the gamma ramp for a brightness (clamped into [0, 1]) and sets
    // it; full screen only. 1 when the ramp was set, 0 when nothing was done.
    s32 lSetGamma(f32 fBrightness);

    // ---- buffers (gdrv_buffer.cpp) and shaders (gdrv_shader.cpp) ----
    IDirect3DVertexBuffer9* hCreateVertexBuffer(u32 ulFlags, u32 ulLength);
    // A shader from compiled microcode, *pulSize its microcode size as the
    // shader answers it; null (size 0) for null microcode or a refusal.
    IDirect3DVertexShader9* hCreateVertexShader(const DWORD* pulMicrocode, u32* pulSize);
    IDirect3DPixelShader9* hCreatePixelShader(const DWORD* pulMicrocode, u32* pulSize);
    // Releases every declaration of the array and makes it ulCount null
    // entries (0 frees it).
    void vResizeComArray(u32 ulCount);
    // A depth-stencil surface for a colour format code (0: the back buffer's)
    // with the present parameters' multisampling; *pulSize its bytes.
    IDirect3DSurface9* hCreateDepthSurface(u8 ucColourFormat, u32* pulSize, u32 ulWidth, u32 ulHeight);

    // ---- textures (tex_texture.cpp) ----
    // A texture of an engine format code with the engine's creation flags,
    // falling back once to a format the device has; *pulSize gets the bytes
    // of all levels (0 when creation failed). Default-pool textures are tracked.
    IDirect3DTexture9* hCreateTexture(u8 ucFormat, u32 ulWidth, u32 ulHeight, u32 ulLevels, u8 ucCreationFlags,
                                      u32* pulSize);
    IDirect3DCubeTexture9* hCreateCubeTexture(u8 ucFormat, u32 ulEdge, u32 ulLevels, u8 ucCreationFlags,
                                              u32* pulSize);
    // A 256 x 1 one-level dynamic A8R8G8B8 texture in the default pool,
    // tracked; null when creation fails.
    IDirect3DTexture9* CreateColorRemapTexture();

    IDirect3DDevice9* m_pDevice;
    D3DCAPS9* m_pstCaps;
    D3DPRESENT_PARAMETERS* m_pstPresentParameters;
    u8 m_bColourPass;
    u8 m_bDF24Available;
    u8 m_bHardwareDepthTextures;
    u8 m_bWaitForRaster;
    u8 m_bSoftwareVSync;
    f32 m_fRasterWaitBudget;
    s32 m_lRasterLowLine;
    s32 m_lRasterHighLine;
    u32 m_ulCapsFlags;
    s32 m_lSceneNesting;
    u32 m_ulVendor;
    f32 m_fMaxPointSize;
    GDRV_st_StateStack m_astStateStacks[GDRV_C_ulStateStackCount];
    u32 m_ulTargetCount;
    GDRV_st_TargetEntry m_astTargets[GDRV_C_ulTargetStackSize];
    // The pushes refused at each depth: their pushers still pop, and those
    // pops are taken here, not from the entries below.
    u32 m_aulRefusedPushes[GDRV_C_ulTargetStackSize + 1];
    // Made and indexed by scene rendering.
    IDirect3DVertexDeclaration9** m_ppDeclarations;
    u16 m_uwDeclarationCount;
    // GDRV_st_DeviceListener entries, called in array order.
    ENG_st_Array m_stListeners;
    GDRV_tdfn_vResizeHook m_pfnResizeHook;
    GDRV_tdfn_vLossHook m_pfnLossHook;
    // IDirect3DQuery9* entries indexed by query handle, and the u32 handles
    // given back for the next allocation.
    ENG_st_Array m_stQueries;
    ENG_st_Array m_stFreeQueries;
    // The key-list slot of the current world (-1 when none), set by the world switch.
    u32 m_ulWorldGroup;
    // What the device holds while a list draws (gdrv_state_shadow.h).
    GDRV_st_StateShadow m_stShadow;
};

// ---- the one driver ----
extern GDRV_cl_Driver* GDRV_g_poDriver;
// High-dynamic-range flag: the application's request copied at driver creation,
// cleared when the device cannot render HDR.
extern u8 GDRV_g_bHighDynamicRange;
// The application's HDR request (on in this system), read at driver creation;
// the shell hands its own setting over before start-up.
extern u8 GDRV_g_bHdrRequest;

// Allocates the driver zeroed, copies the HDR request, makes it the global
// driver and creates the device; false (and no driver) on any failure.
bool GDRV_fn_bCreateDriver(HWND hWnd, u32 ulWidth, u32 ulHeight, bool bWindowed);
// Closes and frees the global driver (nothing when there is none).
void GDRV_fn_vDestroyDriver();

// ---- shader levels and register maps, filled at device creation ----
constexpr u32 GDRV_C_ulShaderProfileCount = 15;
extern const char* const GDRV_C_aszShaderProfiles[GDRV_C_ulShaderProfileCount];
extern s32 GDRV_g_lVertexShaderLevel;  // 1 "vs_1_1" .. 5 "vs_3_0"
extern s32 GDRV_g_lPixelShaderLevel;   // 7 "ps_1_1" .. 13 "ps_3_0"
// Hardware sampler of each logical texture slot.
extern s32 GDRV_g_alSamplerMap[16];
// Shader-constant registers read by position (-1: the level has none).
extern s32 GDRV_g_alVertexConstantMap[45];
extern s32 GDRV_g_alPixelConstantMapA[14];
extern s32 GDRV_g_alPixelConstantMapB[60];
extern s32 GDRV_g_alPixelConstantMapBExtra[4];
// The levels a caps record gives (each left as it was for unknown versions).
void GDRV_fn_vShaderLevelsFromCaps(const D3DCAPS9& stCaps, s32* plVertexLevel, s32* plPixelLevel);
void GDRV_fn_vFillRegisterMaps(s32 lVertexLevel, s32 lPixelLevel);
// The "%d.%d.%d.%d" DirectX version check: 2 for a version that is too old,
// 0 otherwise (unparsable text passes).
s32 GDRV_fn_lCheckDirectXVersion(const char* szVersion);

// ---- surfaces and the render-target stack ----
// Wraps a surface (taking over the caller's reference) in a new object with
// one reference; null when there is no surface.
GDRV_st_Surface* GDRV_fn_pstWrapSurface(IDirect3DSurface9* pSurface);
void GDRV_fn_vReleaseSurface(GDRV_st_Surface* pstSurface);
// One more holder; false when its count is full, the holder then going
// without it.
bool GDRV_fn_bHoldSurface(GDRV_st_Surface* pstSurface);
// Drops one reference of the entry's two surfaces and clears both pointers.
void GDRV_fn_vReleaseTexturePair(GDRV_st_TargetEntry* pstEntry);
// Back buffer 0 and the device's depth-stencil surface in new surface objects.
void GDRV_fn_vFillDefaultTarget(GDRV_st_TargetEntry* pstEntry);
GDRV_st_Surface* GDRV_fn_pstGetBackBuffer();
u16 GDRV_fn_uwGetSurfaceWidth(const GDRV_st_Surface* pstSurface);
u16 GDRV_fn_uwGetSurfaceHeight(const GDRV_st_Surface* pstSurface);
// Bytes of a surface: width x height x bytes per pixel of its format.
u32 GDRV_fn_ulSurfaceSize(const D3DSURFACE_DESC& stDesc);

// ---- device-state operations on the global driver ----
void GDRV_fn_vBeginOverlayState();
void GDRV_fn_vEndOverlayState();
// Pushes DEPTHBIAS and SLOPESCALEDEPTHBIAS and sets the bias for a level 0..255.
void GDRV_fn_vPushDepthBias(u8 ucLevel);
void GDRV_fn_vSetVertexShader(const GDRV_st_Shader* pstShader);
// Entry of the driver's vertex-declaration array (none when it has no such entry).
void GDRV_fn_vSetVertexDeclaration(u32 ulIndex);
void GDRV_fn_vSetTexture(u32 ulSampler, const TEX_st_Texture* pstTexture);
// A texture no texture record holds (a render target's; null: none), bound
// and counted as GDRV_fn_vSetTexture binds (nothing when there is no device).
// Every texture bind goes through one of the two: a bind past the driver is
// not counted, and a sub-mesh of a list would take the device to still hold
// what the set-up it keeps bound.
void GDRV_fn_vBindTexture(u32 ulSampler, IDirect3DBaseTexture9* pTexture);
// The shader-constant setters every engine module writes the device's
// registers through (nothing when there is no device). Between the two
// calls below a value the device already holds is not sent again; begins
// nest, and the outermost end forgets what was recorded.
void GDRV_fn_vBeginStateShadow();
void GDRV_fn_vEndStateShadow();
void GDRV_fn_vSetVertexShaderConstants(u32 ulFirstRegister, const f32* pfData, u32 ulCount);
void GDRV_fn_vSetPixelShaderConstants(u32 ulFirstRegister, const f32* pfData, u32 ulCount);
void GDRV_fn_vSetVertexShaderInts(u32 ulFirstRegister, const s32* plData, u32 ulCount);
void GDRV_fn_vSetVertexShaderBools(u32 ulFirstRegister, const BOOL* plData, u32 ulCount);
void GDRV_fn_vSetPixelShaderBools(u32 ulFirstRegister, const BOOL* plData, u32 ulCount);
// A declaration the caller owns (null: none), through the same record as
// GDRV_fn_vSetVertexDeclaration.
void GDRV_fn_vBindVertexDeclaration(IDirect3DVertexDeclaration9* pDeclaration);
// Render and sampler states, through the same record: every engine module
// writes them through these (nothing when there is no device).
void GDRV_fn_vSetRenderState(u32 ulState, u32 ulValue);
void GDRV_fn_vSetSamplerState(u32 ulSampler, u32 ulType, u32 ulValue);
// While a list draws, counts the writes that reached the device (constants,
// shaders, declaration, render and sampler states, textures bound through
// GDRV_fn_vSetTexture or GDRV_fn_vBindTexture): while it stays the same, the
// device holds what it held. 0 outside a list, where nothing is known (and 0
// is never a count worth comparing).
u32 GDRV_fn_ulStateChanges();
// A quad of four vertices as a triangle strip from user memory.
void GDRV_fn_vDrawQuad(const void* pVertices, u32 ulStride);

// Depth and colour passes: the depth-only pass writes depth alone; the
// colour pass writes colour over that depth; its end pops COLORWRITEENABLE.
void GDRV_fn_vBeginDepthOnlyPass();
void GDRV_fn_vBeginColourPass();
void GDRV_fn_vEndColourPass();
// User clip plane 0. pfPlane is the plane owner's plane (a, b, c, d) in the
// space of pMatrix; the push enables clipping, records the owner in the
// renderer state and sets the active-clip-plane bit of the flag word. The
// caller pops D3DRS_CLIPPLANEENABLE to end it.
void GDRV_fn_vPushClipPlane(const f32* pfPlane, const MTH_st_Matrix* pMatrix);
// The plane moved into world space (by the transposed inverse of pMatrix) as
// clip plane 0.
void GDRV_fn_vSetClipPlane(const f32* pfPlane, const MTH_st_Matrix* pMatrix);

// Stored render states (material resources): the id itself for a state the
// engine may store, GDRV_C_lNotAState otherwise; and the device value of a
// stored value.
constexpr s32 GDRV_C_lNotAState = 0x7FFFFFFF;
s32 GDRV_fn_lTranslateRenderStateId(s32 lId);
s32 GDRV_fn_lTranslateRenderStateValue(s32 lId, s32 lValue);

// ---- resource tracking ----
// Room the table first takes; it grows beyond it as resources are created.
constexpr u32 GDRV_C_ulTrackingCapacity = 2000;
enum GDRV_eTrackedKind : u8 {
    GDRV_e_TrackedTexture = 0,
    GDRV_e_TrackedSurface = 1,
    GDRV_e_TrackedVertexBuffer = 2,
    GDRV_e_TrackedIndexBuffer = 3,
    GDRV_e_TrackedCubeTexture = 4,
};
struct GDRV_st_TrackedResource {
    IUnknown* m_pObject;
    // The pointer field of the object that wraps it (texture, buffer or
    // surface object); null while nothing wraps it. A release by force
    // before a reset clears it, so the owner sees no object rather than a
    // freed one.
    void* m_pOwnerSlot;
    const char* m_szLabel;  // the creating operation
    u32 m_ulSerial;
    // Textures: width << 16 | height; cube textures: edge << 16; buffers: bytes.
    u32 m_ulSize;
    u8 m_ucKind;  // GDRV_eTrackedKind
};
struct GDRV_st_TrackingTable {
    ENG_st_Array m_stEntries;  // GDRV_st_TrackedResource
    u32 m_ulNextSerial;  // the serial the next entry takes; nothing lists entries by it
};
extern GDRV_st_TrackingTable GDRV_g_stTrackingTable;
// Tracks a default-pool object (nothing for null; only an allocation failure
// leaves one untracked, and logs it).
void GDRV_fn_vTrackResource(IUnknown* pObject, u32 ulSize, u8 ucKind, const char* szLabel);
// Forgets an object; the index where the search stopped (the count when absent).
s32 GDRV_fn_lUntrackResource(IUnknown* pObject);
// Records the pointer field (any object pointer) of the object that wraps a
// tracked object; null forgets it. Nothing for an object not tracked.
void GDRV_fn_vSetTrackedOwner(IUnknown* pObject, void* pOwnerSlot);
// Forgets an owner's pointer field wherever it is recorded (its record is
// going away while the object may live on).
void GDRV_fn_vForgetTrackedOwner(const void* pOwnerSlot);
// The tracked entries and their count.
inline GDRV_st_TrackedResource* GDRV_fn_pstTrackedEntries()
{
    return ENG_fn_pArrayData<GDRV_st_TrackedResource>(&GDRV_g_stTrackingTable.m_stEntries);
}
inline u32 GDRV_fn_ulTrackedCount()
{
    return GDRV_g_stTrackingTable.m_stEntries.m_ulCount;
}

// Result of an occlusion query: true with the pixel count when ready; a failed
// read, and a handle with no query (GDRV_C_ulNoQuery among them), store -1.
bool GDRV_fn_bGetOcclusionResult(u32 ulHandle, s32* plPixels);
