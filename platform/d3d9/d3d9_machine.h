#pragma once
// The machine under our headless Direct3D: what its one adapter offers (caps,
// identity, desktop and display modes, formats) and how device creation
// answers, plus the hooks that make a device lose itself, refuse a reset,
// hold query results back or report scan lines, and the counters that show what
// a device was asked to do. Tests shape the machine before Direct3DCreate9;
// the default machine is a capable shader-model-3 adapter without a vendor of
// its own, whose desktop is 1920 x 1080 in X8R8G8B8 at 60 Hz.
#include "platform/d3d9/d3d9.h"

#include <utility>
#include <vector>

// Bit of a resource type in D3D9_st_FormatSupport::m_ulResourceTypes.
constexpr u32 D3D9_fn_ulTypeBit(D3DRESOURCETYPE eType) { return 1u << static_cast<u32>(eType); }

// One format the adapter can use: for which resource types, with which usages
// (of D3DUSAGE_RENDERTARGET, DEPTHSTENCIL, DYNAMIC, AUTOGENMIPMAP).
struct D3D9_st_FormatSupport {
    D3DFORMAT m_eFormat;
    u32 m_ulResourceTypes;
    DWORD m_ulUsages;
};

struct D3D9_st_Machine {
    // False: Direct3DCreate9 answers null, as on a machine without Direct3D 9.
    bool m_bDirect3DAvailable = true;
    D3DCAPS9 m_stCaps = {};
    HRESULT m_hCapsResult = D3D_OK;  // what GetDeviceCaps answers when it fails
    D3DADAPTER_IDENTIFIER9 m_stIdentifier = {};
    HRESULT m_hIdentifierResult = D3D_OK;
    D3DDISPLAYMODE m_stDesktop = {};
    HRESULT m_hDisplayModeResult = D3D_OK;
    // Full-screen display modes, in enumeration order.
    std::vector<D3DDISPLAYMODE> m_astModes;
    std::vector<D3D9_st_FormatSupport> m_astFormats;
    // (render-target format, depth format) pairs that CheckDepthStencilMatch refuses.
    std::vector<std::pair<D3DFORMAT, D3DFORMAT>> m_astDepthMismatches;
    // Anything but D3D_OK: CreateDevice answers it and creates nothing.
    HRESULT m_hCreateDeviceResult = D3D_OK;
    // Anything but D3D_OK: CreateQuery answers it and creates no query (a
    // call without an out pointer, which only asks about the type, still
    // answers by the type).
    HRESULT m_hCreateQueryResult = D3D_OK;
    // After m_ulPassBufferLocks more locks that work, the next
    // m_ulFailBufferLocks vertex- or index-buffer locks fail
    // (D3DERR_INVALIDCALL), as a lock of a lost or exhausted device would.
    u32 m_ulPassBufferLocks = 0;
    u32 m_ulFailBufferLocks = 0;
    // The same pair for CreateVertexDeclaration (D3DERR_OUTOFVIDEOMEMORY,
    // nothing made) and for GetRenderState (D3DERR_INVALIDCALL, the value
    // untouched), as a driver short of memory or a pure device would answer.
    u32 m_ulPassDeclarations = 0;
    u32 m_ulFailDeclarations = 0;
    u32 m_ulPassRenderStateReads = 0;
    u32 m_ulFailRenderStateReads = 0;
};

// The machine that Direct3D objects read when they answer (a Direct3D object
// reads it at each call, so changes apply at once).
D3D9_st_Machine& D3D9_fn_rstGetMachine();
// Puts the default machine back.
void D3D9_fn_vResetMachine();

// ---- device hooks (devices of this stand-in only) ----
// The device is lost, as when the user switches away from a full-screen game:
// TestCooperativeLevel, Present and Reset answer D3DERR_DEVICELOST.
void D3D9_fn_vLoseDevice(IDirect3DDevice9* pDevice);
// The device can be reset now: TestCooperativeLevel answers D3DERR_DEVICENOTRESET.
void D3D9_fn_vRegainDevice(IDirect3DDevice9* pDevice);
// The next Reset answers this code (after checking its arguments) and leaves
// the device waiting for another reset.
void D3D9_fn_vFailNextReset(IDirect3DDevice9* pDevice, HRESULT hResult);
// Each query issued from now on answers S_FALSE this many times before its result.
void D3D9_fn_vSetQueryLatency(IDirect3DDevice9* pDevice, u32 ulPolls);
// GetRasterStatus answers these in turn, the last one staying; an empty list
// puts back the default (always in vertical blank, scan line 0). A status
// with ScanLine 0xFFFFFFFF makes the call fail.
void D3D9_fn_vScriptRasterStatus(IDirect3DDevice9* pDevice, std::vector<D3DRASTER_STATUS> astStatus);

// The answer of one issued occlusion query: GetData answers S_FALSE
// m_ulBusyPolls times, then S_OK with m_ulPixels.
struct D3D9_st_OcclusionAnswer {
    DWORD m_ulPixels;
    u32 m_ulBusyPolls;
};
// Occlusion queries ended (Issue(D3DISSUE_END)) from now on take these
// answers in turn; once they are used up, or with an empty list, a query
// answers the primitives drawn while it counted after the device's latency.
void D3D9_fn_vScriptOcclusion(IDirect3DDevice9* pDevice, std::vector<D3D9_st_OcclusionAnswer> astAnswers);

// ---- draw log: what reached the device, with what was bound ----
enum class D3D9_eLoggedCall : u8 {
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    Clear,
    SetRenderTarget,
    SetDepthStencilSurface,
    Present,
};

struct D3D9_st_LoggedStream {
    const IDirect3DVertexBuffer9* m_pBuffer;
    UINT m_ulOffset;
    UINT m_ulStride;
    UINT m_ulFrequency;
};

// One call that succeeded. The pointers name objects; the log holds no
// reference, so a test compares them and never calls through them.
struct D3D9_st_LoggedCall {
    D3D9_eLoggedCall m_eCall;
    // The call's arguments in its own order: DrawPrimitive (type, start
    // vertex, primitives); DrawIndexedPrimitive (type, base vertex, minimum
    // index, vertices, start index, primitives); DrawPrimitiveUP (type,
    // primitives, stride); Clear (rectangle count, flags, colour, stencil)
    // with its depth in m_fDepth; SetRenderTarget (index) with the surface in
    // m_pSurface; SetDepthStencilSurface with its surface in m_pSurface;
    // Present none.
    DWORD m_aulArguments[6];
    float m_fDepth;
    const IDirect3DSurface9* m_pSurface;
    // Bound when the call reached the device (after a binding call, what it bound).
    const IDirect3DVertexDeclaration9* m_pDeclaration;
    D3D9_st_LoggedStream m_astStreams[16];
    const IDirect3DIndexBuffer9* m_pIndices;
    const IDirect3DVertexShader9* m_pVertexShader;
    const IDirect3DPixelShader9* m_pPixelShader;
    // SetVertexShader and SetPixelShader calls the device had taken by then
    // (rebinding the same shader counts too): two calls with the same count
    // had no shader set between them.
    u32 m_ulShaderBinds;
    const IDirect3DBaseTexture9* m_apTextures[16];
    const IDirect3DSurface9* m_pRenderTarget0;
    const IDirect3DSurface9* m_pDepthSurface;
    D3DVIEWPORT9 m_stViewport;
    RECT m_stScissorRect;
    DWORD m_aulRenderStates[D3D9_C_ulRenderStateLimit];
    DWORD m_aaulSamplerStates[16][14];  // stages 0-15, by D3DSAMPLERSTATETYPE (index 0 unused)
    float m_afVertexConstants[256 * 4];
    float m_afPixelConstants[224 * 4];
    // DrawPrimitiveUP: the vertices as sent (vertex count x stride bytes).
    std::vector<unsigned char> m_UserVertices;
};
// Switches the device's log on (emptied) or off (kept for reading).
void D3D9_fn_vLogDraws(IDirect3DDevice9* pDevice, bool bOn);
// The calls logged since the log was switched on, in order.
std::vector<D3D9_st_LoggedCall> D3D9_fn_astGetDrawLog(IDirect3DDevice9* pDevice);

struct D3D9_st_DeviceCounters {
    u32 m_ulScenes;        // BeginScene calls that succeeded
    u32 m_ulEndScenes;     // EndScene calls that succeeded
    u32 m_ulClears;
    u32 m_ulDraws;
    u64 m_ullPrimitives;
    u32 m_ulPresents;      // Present calls that succeeded
    u32 m_ulResets;        // Reset calls that succeeded
    u32 m_ulRasterReads;   // GetRasterStatus calls
    u32 m_ulInvalidCalls;  // calls answered D3DERR_INVALIDCALL
    // With the GL back end: the flushes it asked of the driver, and of them
    // those made by query polls (D3DGETDATA_FLUSH), by presents and by
    // releasing the context after a call (a multithreaded device whose
    // context flushes when released). 0 without a back end.
    u32 m_ulDriverFlushes;
    u32 m_ulPollFlushes;
    u32 m_ulPresentFlushes;
    u32 m_ulReleaseFlushes;
    // With the GL back end: the times it made its context current on a
    // calling thread, and the register blocks it handed the driver.
    u32 m_ulMakeCurrents;
    u32 m_ulRegisterBlocks;
    // With the GL back end: bytes other threads wrote that wait for the
    // thread keeping its context to run them (with a fixed cost for each
    // entry), and the pending entries their hand-overs looked at so far.
    u64 m_ullHandedBytes;
    u64 m_ullHandedCompared;
};
D3D9_st_DeviceCounters D3D9_fn_stGetCounters(IDirect3DDevice9* pDevice);
// The program's main loop is in its ulFrame-th frame (counted from 1).
// KOVA_SCREENSHOT=<file.png>:<frame> counts these frames, not presents, so
// that loading-screen presents (as many as the machine is slow) do not move
// the picture; before the first, no present is taken.
void D3D9_fn_vSetMainLoopFrame(IDirect3DDevice9* pDevice, u32 ulFrame);
// Resources of the device alive in a pool (surfaces of the swap chain and of
// textures not counted on their own).
u32 D3D9_fn_ulCountResources(IDirect3DDevice9* pDevice, D3DPOOL ePool);
// The behaviour flags the device was created with.
DWORD D3D9_fn_ulGetBehaviorFlags(IDirect3DDevice9* pDevice);
// The present parameters in force (after creation filled in their defaults).
D3DPRESENT_PARAMETERS D3D9_fn_stGetPresentParameters(IDirect3DDevice9* pDevice);

// Objects of the stand-in alive in the process (Direct3D objects, devices and
// everything they made).
u32 D3D9_fn_ulLiveObjects();
