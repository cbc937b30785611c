#pragma once
// Inside the headless Direct3D: the device.
#include "platform/d3d9/d3d9_objects.h"

#include <initializer_list>
#include <string>

namespace D3D9 {

constexpr u32 kMaxRenderTargets = 4;
constexpr u32 kMaxStreams = 16;
constexpr u32 kPixelSamplers = 16;
constexpr u32 kSamplerSlots = kPixelSamplers + 5;  // + displacement map + four vertex samplers
constexpr u32 kSamplerStateLimit = 14;
constexpr u32 kTextureStages = 8;
constexpr u32 kVertexConstants = 256;
constexpr u32 kPixelConstants = 224;
constexpr u32 kIntConstants = 16;   // int4 registers per stage
constexpr u32 kBoolConstants = 16;  // BOOL registers per stage
constexpr u32 kClipPlanes = 32;     // CLIPPLANEENABLE has a bit for each

enum class Cooperation : u8 { Operational, Lost, NotReset };

struct StreamBinding {
    VertexBuffer* m_pBuffer = nullptr;
    UINT m_ulOffset = 0;
    UINT m_ulStride = 0;
    UINT m_ulFrequency = 1;
};

// KOVA_SCREENSHOT's entries (its value as the screenshot hook reads it);
// each bad one is said once and left out.
struct ShotEntry {
    std::string m_sPath;
    std::string m_sFile;  // the file it names, however spelled: what two entries are compared by
    u32 m_ulFrame = 0;    // 0 for "last"
};
std::vector<ShotEntry> ParseScreenshots(const std::string& sValue);
// How many times a value has been taken apart since the program began.
u64 ScreenshotParses();

class Device final : public IDirect3DDevice9 {
public:
    // pGl: the OpenGL back end that draws for the device, or null for a
    // device that only counts.
    Device(const D3DCAPS9& stCaps, DWORD ulBehavior, const D3DPRESENT_PARAMETERS& stParameters,
           std::unique_ptr<GL::Backend> pGl = nullptr);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    void SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;

    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;

    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;

    // ---- for the children and the hooks ----
    HRESULT Invalid();  // counts and answers D3DERR_INVALIDCALL
    // The answer of a call whose turn at the GL context was refused. A
    // multithreaded device's keeper lets go once someone waits, so "try
    // again" comes true; without multithreading nothing changes until the
    // keeping thread calls again or ends, and a caller retrying "try again"
    // would spin for ever.
    HRESULT TurnRefused(HRESULT hrTryAgain) const
    {
        return (m_ulBehavior & D3DCREATE_MULTITHREADED) ? hrTryAgain : D3DERR_INVALIDCALL;
    }
    void Link(Child* pChild);
    void Unlink(Child* pChild);
    void StartCounting(Query* pQuery);
    void StopCounting(Query* pQuery);
    // Whether a present-parameter record can be used; fills in its defaults.
    static HRESULT CheckPresentParameters(const D3D9_st_Machine& stMachine, const D3DCAPS9& stCaps,
                                          D3DPRESENT_PARAMETERS* pstParameters);

    u32 m_ulRefs = 1;
    D3DCAPS9 m_stCaps;
    DWORD m_ulBehavior;
    D3DPRESENT_PARAMETERS m_stParameters;
    Cooperation m_eCooperation = Cooperation::Operational;
    HRESULT m_hNextResetResult = D3D_OK;
    u32 m_ulQueryLatency = 0;
    std::vector<D3DRASTER_STATUS> m_astRasterScript;
    u32 m_ulRasterCursor = 0;
    D3D9_st_DeviceCounters m_stCounters = {};
    u32 m_ulMainLoopFrame = 0;  // the program's main-loop frame, 0 before the first
    // KOVA_SCREENSHOT's value as last read, and its entries.
    bool m_bShotsRead = false;
    std::string m_sShotValue;
    std::vector<ShotEntry> m_astShots;
    // KOVA_SCREENSHOT's "last" entry: the picture of the latest main-loop
    // present (its RGB rows), its size and frame, and where it goes when
    // the device ends.
    std::string m_sLastShotPath;
    std::vector<u8> m_aucLastShot;
    u32 m_ulLastShotWidth = 0, m_ulLastShotHeight = 0, m_ulLastShotFrame = 0;
    Child* m_pFirstChild = nullptr;
    std::vector<Query*> m_apCounting;
    std::vector<D3D9_st_OcclusionAnswer> m_astOcclusionScript;
    u32 m_ulOcclusionCursor = 0;
    bool m_bLogging = false;
    std::vector<D3D9_st_LoggedCall> m_astLog;

    // The swap chain: its back buffer and the automatic depth-stencil surface.
    Surface* m_pBackBuffer = nullptr;
    Surface* m_pAutoDepth = nullptr;

    // States.
    bool m_bInScene = false;
    DWORD m_aulRenderStates[D3D9_C_ulRenderStateLimit];
    DWORD m_aaulSamplerStates[kSamplerSlots][kSamplerStateLimit];
    DWORD m_aaulStageStates[kTextureStages][D3D9_C_ulTextureStageStateLimit];
    Child* m_apTextures[kSamplerSlots];
    StreamBinding m_astStreams[kMaxStreams];
    IndexBuffer* m_pIndices = nullptr;
    VertexDeclaration* m_pDeclaration = nullptr;
    VertexShader* m_pVertexShader = nullptr;
    PixelShader* m_pPixelShader = nullptr;
    u32 m_ulShaderBinds = 0;
    Surface* m_apRenderTargets[kMaxRenderTargets];
    Surface* m_pDepth = nullptr;
    D3DVIEWPORT9 m_stViewport;
    // Recorded for the draw log; the pixels are not clipped by it.
    RECT m_stScissorRect = {};
    float m_afVertexConstants[kVertexConstants * 4];
    float m_afPixelConstants[kPixelConstants * 4];
    int m_alVertexIntConstants[kIntConstants * 4];
    int m_alPixelIntConstants[kIntConstants * 4];
    BOOL m_alVertexBoolConstants[kBoolConstants];
    BOOL m_alPixelBoolConstants[kBoolConstants];
    float m_aafClipPlanes[kClipPlanes][4];
    D3DGAMMARAMP m_stGamma;
    // Constants set since the back end last wrote them (vertex, pixel).
    bool m_abConstantsDirty[2] = {true, true};
    std::unique_ptr<GL::Backend> m_pGl;

private:
    // False with no memory for the surfaces (then there is no swap chain).
    bool MakeSwapChain();
    void DropSwapChain();
    void ResetStates();
    void UnbindAll();
    template <class T>
    void Rebind(T*& pSlot, T* pNew);
    bool SurfaceSizeValid(UINT ulWidth, UINT ulHeight) const;
    HRESULT CheckDraw(D3DPRIMITIVETYPE eType, UINT ulPrimitives);
    void CountDraw(UINT ulPrimitives);
    // Appends the call with what is bound now when the draw log is on.
    void LogCall(D3D9_eLoggedCall eCall, std::initializer_list<DWORD> aulArguments, float fDepth = 0.0f,
                 const IDirect3DSurface9* pSurface = nullptr);
    void ClearTargetBytes(DWORD ulCount, const D3DRECT* pstRects, D3DCOLOR ulColour);
    // KOVA_SCREENSHOT=<file.png>:<frame>[,<file.png>:<frame>...] writes the
    // back buffer as the main loop's <frame>th frame presents it (the last
    // present of that frame wins); <file.png>:last keeps each main-loop
    // present's picture and writes the latest when the device ends, so a
    // run that ends at a moment no frame number foretells leaves its last
    // picture.
    void Screenshot();
    // The back buffer as RGB rows; false when it cannot be read.
    bool ReadScreenshot(std::vector<u8>* paucRgb);
    void WriteScreenshot(const std::string& sPath, u32 ulWidth, u32 ulHeight, const std::vector<u8>& aucRgb,
                         u32 ulFrame);
    void WriteLastScreenshot();
    // Sampler slot of a sampler number, -1 when none.
    static s32 SamplerSlot(DWORD ulSampler);
};

// The device behind an interface pointer of this stand-in.
inline Device* AsDevice(IDirect3DDevice9* pDevice) { return static_cast<Device*>(pDevice); }

}  // namespace D3D9
