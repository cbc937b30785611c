// The Direct3D object over the simulated machine, the format facts, and the
// machine's hooks.
#include "platform/base/plt_log.h"
#include "platform/d3d9/d3d9_device.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace D3D9 {

// Never destroyed: a thread that ends after the process's static objects
// went still takes it to let go of the GL context it kept.
DeviceLock& Lock()
{
    // Only the pointer is static, so process exit runs no destructor for the lock. The first call
    // creates it, and the language lets just one thread do that.
    static auto* s_p = new DeviceLock;
    return *s_p;
}

// Atomic because D3D9_fn_ulLiveObjects reads it without taking the lock.
std::atomic<u32> g_ulLive{0};

}  // namespace D3D9

// For block-compressed formats this is the average over a block, not a unit that can be addressed,
// so row sizes must come from D3D9_fn_ulPitch.
u32 D3D9_fn_ulBitsPerPixel(D3DFORMAT eFormat)
{
    switch (eFormat) {
    case D3DFMT_A8:
    case D3DFMT_L8:
        return 8;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_D16:
    case D3DFMT_DF16:
    case D3DFMT_L16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_R16F:
    case D3DFMT_YUY2:
    case D3DFMT_INDEX16:
        return 16;
    case D3DFMT_R8G8B8:
    case D3DFMT_DF24:
        return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_G16R16:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_INDEX32:
        return 32;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
        return 64;
    case D3DFMT_A32B32G32R32F:
        return 128;
    // A DXT1 block stores 4x4 pixels in 8 bytes: 64 bits over 16 pixels gives 4. The other DXT
    // formats use 16 bytes a block, hence 8.
    case D3DFMT_DXT1:
        return 4;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 8;
    // Zero marks a format with no known size; callers must handle it before multiplying or
    // dividing by the result.
    default:
        return 0;
    }
}

bool D3D9_fn_bIsBlockCompressed(D3DFORMAT eFormat)
{
    return eFormat == D3DFMT_DXT1 || eFormat == D3DFMT_DXT2 || eFormat == D3DFMT_DXT3 || eFormat == D3DFMT_DXT4 ||
           eFormat == D3DFMT_DXT5;
}

// Bytes in one row, or in one row of 4x4 blocks for DXT formats. A 10 pixel wide DXT1 level needs
// (10 + 3) / 4 = 3 blocks, so 24 bytes; DXT5 needs 48. Rows are not padded further: R5G6B5 at
// width 3 gives 6.
u32 D3D9_fn_ulPitch(D3DFORMAT eFormat, u32 ulWidth)
{
    if (D3D9_fn_bIsBlockCompressed(eFormat))
        return ((ulWidth + 3) / 4) * (eFormat == D3DFMT_DXT1 ? 8u : 16u);
    // An unknown format is sized as 32 bits a pixel, so its pitch does not collapse to zero.
    const u32 ulBits = D3D9_fn_ulBitsPerPixel(eFormat) ? D3D9_fn_ulBitsPerPixel(eFormat) : 32;
    // The product is taken in 64 bits: at 128 bits a pixel, a width of 2^25 would already overflow
    // 32.
    return static_cast<u32>((u64(ulWidth) * ulBits + 7) / 8);
}

// The number of pitch-sized rows in a level, so pitch times rows is its byte size. A 10x6 DXT1
// level has (6 + 3) / 4 = 2 block rows of 24 bytes, 48 in all.
u32 D3D9_fn_ulRows(D3DFORMAT eFormat, u32 ulHeight)
{
    return D3D9_fn_bIsBlockCompressed(eFormat) ? (ulHeight + 3) / 4 : ulHeight;
}

namespace D3D9 {

// Lets ulPass calls through, then fails ulFail calls, using up both of the caller's counters. With
// 2 and 1 the answers are false, false, true, and false from then on.
bool TakeScriptedFailure(u32& ulPass, u32& ulFail)
{
    // Tested first so that the pass count is not used up while no failure is waiting.
    if (!ulFail)
        return false;
    if (ulPass) {
        --ulPass;
        return false;
    }
    --ulFail;
    return true;
}

bool IsDepthFormat(D3DFORMAT eFormat)
{
    switch (eFormat) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
        return true;
    default:
        // DF16 and DF24 count as depth here, so CheckDepthStencilMatch accepts them, yet the
        // default machine's format table has no entry for them and CheckFormat answers that they
        // are not available.
        return eFormat == D3DFMT_DF24 || eFormat == D3DFMT_DF16;
    }
}

// These three must stay a subset of what IsDepthFormat accepts.
bool HasStencil(D3DFORMAT eFormat)
{
    return eFormat == D3DFMT_D15S1 || eFormat == D3DFMT_D24S8 || eFormat == D3DFMT_D24X4S4;
}

// Formats with an alpha channel of 8 bits are not display formats: a back buffer may differ from
// the display in alpha, but the adapter format named in a check may not.
bool IsDisplayFormat(D3DFORMAT eFormat)
{
    return eFormat == D3DFMT_X8R8G8B8 || eFormat == D3DFMT_X1R5G5B5 || eFormat == D3DFMT_R5G6B5 ||
           eFormat == D3DFMT_A2R10G10B10;
}

// Levels down to 1x1, led by the larger side and rounding down at each halving. 640x480 goes 640,
// 320, 160, 80, 40, 20, 10, 5, 2, 1, which is 10 levels. A size of zero still gives 1.
u32 FullChain(u32 ulWidth, u32 ulHeight)
{
    u32 ulLevels = 1;
    for (u32 ulSize = std::max(ulWidth, ulHeight); ulSize > 1; ulSize >>= 1)
        ++ulLevels;
    return ulLevels;
}

HRESULT CheckFormat(const D3D9_st_Machine& stMachine, D3DFORMAT eAdapterFormat, DWORD ulUsage,
                    D3DRESOURCETYPE eType, D3DFORMAT eFormat)
{
    // A format that can never be a display format is a bad call, while one this display merely
    // lacks is unavailable. On the default machine A8R8G8B8 gets the first answer and R5G6B5 the
    // second.
    if (!IsDisplayFormat(eAdapterFormat))
        return D3DERR_INVALIDCALL;
    // The adapter format must be one the display can show.
    const bool bShown = stMachine.m_stDesktop.Format == eAdapterFormat ||
                        std::any_of(stMachine.m_astModes.begin(), stMachine.m_astModes.end(),
                                    [&](const D3DDISPLAYMODE& m) { return m.Format == eAdapterFormat; });
    if (!bShown)
        return D3DERR_NOTAVAILABLE;
    // Usages that only ask a question never make a check fail.
    constexpr DWORD kChecked = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
    // A single entry must cover the format, the resource type and the checked usages together.
    // Asking for A8 as a render target leaves D3DUSAGE_RENDERTARGET over after the mask, so that
    // entry is passed by.
    for (const D3D9_st_FormatSupport& st : stMachine.m_astFormats)
        if (st.m_eFormat == eFormat && (st.m_ulResourceTypes & D3D9_fn_ulTypeBit(eType)) &&
            (ulUsage & kChecked & ~st.m_ulUsages) == 0)
            return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

// Clears the caller's pointer so that a refused query leaves no stale one behind. The requested
// interface id is not even passed in, so a request for IUnknown is refused too.
HRESULT NoInterface(void** ppObject)
{
    // The engine never asks an object for another of its interfaces.
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    return E_NOINTERFACE;
}

// The extra reference belongs to the caller, who must release it, as COM asks of interfaces
// returned through a pointer. A null pointer goes through Invalid so that the device counts the
// bad call.
HRESULT HandOutDevice(Device* pDevice, IDirect3DDevice9** ppDevice)
{
    if (!ppDevice)
        return pDevice->Invalid();
    pDevice->AddRef();
    *ppDevice = pDevice;
    return D3D_OK;
}

namespace {

// Builds the whole record afresh; it serves both as the first state of the machine and as what
// D3D9_fn_vResetMachine puts back.
D3D9_st_Machine DefaultMachine()
{
    D3D9_st_Machine st;
    D3DCAPS9& c = st.m_stCaps;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps = D3DCAPS_READ_SCANLINE;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.RasterCaps = D3DPRASTERCAPS_DEPTHBIAS | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_SCISSORTEST;
    // POW2 together with NONPOW2CONDITIONAL means that other sizes are allowed only under
    // Direct3D's conditions, such as clamped addressing and no mipmaps. Cube maps get no such
    // exception.
    c.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_CUBEMAP_POW2;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER;
    c.MaxTextureWidth = 4096;
    c.MaxTextureHeight = 4096;
    c.MaxAnisotropy = 16;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    // Several limits repeat the sizes of Device's arrays: 16 streams is kMaxStreams, 256 vertex
    // constants is kVertexConstants, and 4 render targets is kMaxRenderTargets. Raising one here
    // means raising its constant as well.
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    c.MaxUserClipPlanes = 6;
    c.MaxPointSize = 256.0f;
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_DEC3N |
                  D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    c.NumSimultaneousRTs = 4;
    // Filled by position, in Direct3D's field order: capability bits, dynamic flow control depth,
    // temporary registers, static flow control depth, and for pixel shaders also the instruction
    // slots.
    c.VS20Caps = {1, 24, 32, 4};
    c.PS20Caps = {1, 24, 32, 4, 512};

    std::strcpy(st.m_stIdentifier.Driver, "kova_d3d9");
    std::strcpy(st.m_stIdentifier.Description, "Kova headless Direct3D 9 device");
    std::strcpy(st.m_stIdentifier.DeviceName, "\\\\.\\DISPLAY1");

    st.m_stDesktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    // Only the first entry spells out its type; the rest convert to the pair deduced from it. The
    // order matters, as EnumAdapterModes indexes it: mode 0 is 640x480 and mode 6 is the desktop's
    // 1920x1080.
    for (auto [w, h] : {std::pair<UINT, UINT>{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                        {1600, 900}, {1920, 1080}})
        st.m_astModes.push_back({w, h, 60, D3DFMT_X8R8G8B8});

    constexpr u32 kSurface = D3D9_fn_ulTypeBit(D3DRTYPE_SURFACE);
    constexpr u32 kTextures = D3D9_fn_ulTypeBit(D3DRTYPE_TEXTURE) | D3D9_fn_ulTypeBit(D3DRTYPE_CUBETEXTURE);
    constexpr u32 kAll = kSurface | kTextures;
    constexpr DWORD kColour = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
    // Each row gives a format, the resource types it can be made as, and the usages it supports.
    // Depth formats exist only as surfaces and DXT formats only as textures, so a check for any
    // other type fails.
    st.m_astFormats = {
        {D3DFMT_X8R8G8B8, kAll, kColour},     {D3DFMT_A8R8G8B8, kAll, kColour},
        {D3DFMT_R5G6B5, kAll, kColour},       {D3DFMT_X1R5G5B5, kAll, kColour},
        {D3DFMT_A1R5G5B5, kAll, kColour},     {D3DFMT_A4R4G4B4, kAll, D3DUSAGE_DYNAMIC},
        {D3DFMT_A2R10G10B10, kAll, kColour},  {D3DFMT_A8, kAll, D3DUSAGE_DYNAMIC},
        {D3DFMT_L8, kAll, D3DUSAGE_DYNAMIC},  {D3DFMT_A8L8, kAll, D3DUSAGE_DYNAMIC},
        {D3DFMT_V8U8, kAll, D3DUSAGE_DYNAMIC}, {D3DFMT_G16R16, kAll, kColour},
        {D3DFMT_R16F, kAll, kColour},         {D3DFMT_G16R16F, kAll, kColour},
        {D3DFMT_R32F, kAll, kColour},         {D3DFMT_A16B16G16R16F, kAll, kColour},
        {D3DFMT_A16B16G16R16, kAll, kColour}, {D3DFMT_A32B32G32R32F, kAll, kColour},
        {D3DFMT_DXT1, kTextures, D3DUSAGE_DYNAMIC}, {D3DFMT_DXT2, kTextures, D3DUSAGE_DYNAMIC},
        {D3DFMT_DXT3, kTextures, D3DUSAGE_DYNAMIC}, {D3DFMT_DXT4, kTextures, D3DUSAGE_DYNAMIC},
        {D3DFMT_DXT5, kTextures, D3DUSAGE_DYNAMIC}, {D3DFMT_D24S8, kSurface, D3DUSAGE_DEPTHSTENCIL},
        {D3DFMT_D24X8, kSurface, D3DUSAGE_DEPTHSTENCIL}, {D3DFMT_D16, kSurface, D3DUSAGE_DEPTHSTENCIL},
    };
    return st;
}

// Made on first use, so it does not depend on the order in which static objects are initialised. A
// reset assigns into this same object, so references to it stay valid.
D3D9_st_Machine& Machine()
{
    static D3D9_st_Machine s_stMachine = DefaultMachine();
    return s_stMachine;
}

// Keeps nothing but its reference count: every answer comes from the machine record at the time of
// the call, so a change to the machine shows through objects that already exist.
class Direct3D final : public IDirect3D9 {
public:
    Direct3D() { ++g_ulLive; }
    ~Direct3D() { --g_ulLive; }
    // A default copy would take over the reference count and skip the live-object increment, while
    // its destructor would still decrement.
    Direct3D(const Direct3D&) = delete;
    Direct3D& operator=(const Direct3D&) = delete;

    HRESULT QueryInterface(REFIID, void** ppObject) override { return NoInterface(ppObject); }
    ULONG AddRef() override
    {
        Guard g(Lock());
        return ++m_ulRefs;
    }
    ULONG Release() override
    {
        Guard g(Lock());
        // The count is kept in a local because the object is gone by the return. The guard holds
        // the global lock, not a member, so it can still unlock after the delete.
        const ULONG ulLeft = m_ulRefs ? --m_ulRefs : 0;
        if (ulLeft == 0)
            delete this;
        return ulLeft;
    }

    UINT GetAdapterCount() override { return 1; }  // one display: the window's

    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier) override
    {
        Guard g(Lock());
        if (Adapter != 0 || !pIdentifier)
            return D3DERR_INVALIDCALL;
        // A failure set on the machine is answered before the caller's record is written, so that
        // record stays as it was.
        if (FAILED(Machine().m_hIdentifierResult))
            return Machine().m_hIdentifierResult;
        *pIdentifier = Machine().m_stIdentifier;
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override
    {
        Guard g(Lock());
        if (Adapter != 0)
            return 0;
        const auto& modes = Machine().m_astModes;
        return static_cast<UINT>(
            std::count_if(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == Format; }));
    }

    // Mode counts only the modes of the given format, matching GetAdapterModeCount. In a list of
    // X8R8G8B8, R5G6B5, X8R8G8B8, mode 1 of X8R8G8B8 is the third entry. An index past the last
    // match is an invalid call.
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override
    {
        Guard g(Lock());
        if (Adapter != 0 || !pMode)
            return D3DERR_INVALIDCALL;
        UINT ulSeen = 0;
        for (const D3DDISPLAYMODE& m : Machine().m_astModes) {
            if (m.Format != Format)
                continue;
            if (ulSeen++ == Mode) {
                *pMode = m;
                return D3D_OK;
            }
        }
        return D3DERR_INVALIDCALL;
    }

    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override
    {
        Guard g(Lock());
        if (Adapter != 0 || !pMode)
            return D3DERR_INVALIDCALL;
        if (FAILED(Machine().m_hDisplayModeResult))
            return Machine().m_hDisplayModeResult;
        *pMode = Machine().m_stDesktop;
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override
    {
        Guard g(Lock());
        if (Adapter != 0)
            return D3DERR_INVALIDCALL;
        if (DeviceType != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        // The namespace must be spelled out because the parameter CheckFormat hides the function
        // of that name.
        return D3D9::CheckFormat(Machine(), AdapterFormat, Usage, RType, CheckFormat);
    }

    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override
    {
        Guard g(Lock());
        if (Adapter != 0 || !IsDisplayFormat(AdapterFormat) || !IsDepthFormat(DepthStencilFormat))
            return D3DERR_INVALIDCALL;
        if (DeviceType != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        // Pairs match unless the machine lists them as mismatched. Neither format is looked up in
        // the support table here; that is CheckDeviceFormat's part.
        for (const auto& [rt, depth] : Machine().m_astDepthMismatches)
            if (rt == RenderTargetFormat && depth == DepthStencilFormat)
                return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override
    {
        Guard g(Lock());
        if (Adapter != 0 || !pCaps)
            return D3DERR_INVALIDCALL;
        if (DeviceType != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        if (FAILED(Machine().m_hCapsResult))
            return Machine().m_hCapsResult;
        *pCaps = Machine().m_stCaps;
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override
    try {
        Guard g(Lock());
        // Cleared before any check, so each failure below leaves the caller with null.
        if (ppReturnedDeviceInterface)
            *ppReturnedDeviceInterface = nullptr;
        if (Adapter != 0 || !ppReturnedDeviceInterface || !pPresentationParameters)
            return D3DERR_INVALIDCALL;
        if (DeviceType != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        if (!hFocusWindow && !pPresentationParameters->hDeviceWindow)
            return D3DERR_INVALIDCALL;
        constexpr DWORD kProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING;
        const DWORD ulProcessing = BehaviorFlags & kProcessing;
        // Exactly one processing flag must be set: with none, or with software and hardware
        // together, the masked value equals none of the three.
        if (ulProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && ulProcessing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            ulProcessing != D3DCREATE_MIXED_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        const D3D9_st_Machine& stMachine = Machine();
        // This also fills defaults into the caller's record, so it has to run before the copy
        // below is taken.
        if (const HRESULT hr = Device::CheckPresentParameters(stMachine, stMachine.m_stCaps, pPresentationParameters);
            FAILED(hr))
            return hr;
        // Asked only after the arguments have passed, so a scripted result does not hide a
        // malformed call.
        if (stMachine.m_hCreateDeviceResult != D3D_OK)
            return stMachine.m_hCreateDeviceResult;
        // The focus window is put into the copy alone; the caller's record keeps its null window.
        D3DPRESENT_PARAMETERS stParameters = *pPresentationParameters;
        if (!stParameters.hDeviceWindow)
            stParameters.hDeviceWindow = hFocusWindow;
        std::unique_ptr<GL::Backend> pGl;
        // If OpenGL cannot be set up, a required renderer fails the call with the back end's
        // error, while an optional one leaves pGl null and the device only counts.
        if (const GL::Choice stChoice = GL::ChooseRenderer(); stChoice.m_bGl) {
            HRESULT hr = D3D_OK;
            pGl = GL::Backend::Create(stParameters.hDeviceWindow, (BehaviorFlags & D3DCREATE_MULTITHREADED) != 0, &hr);
            if (!pGl && stChoice.m_bRequired)
                return hr;
            if (!pGl)
                PLT_fn_vLogF(PLT_C_ulLogInfo, "Direct3D: no OpenGL: the device counts without drawing\n");
        }
        auto* pDevice = new (std::nothrow) Device(stMachine.m_stCaps, BehaviorFlags, stParameters, std::move(pGl));
        if (!pDevice)
            return E_OUTOFMEMORY;
        // A constructor returns no result, so a missing back buffer is the sign that the swap
        // chain could not be made. Release gives up the reference the device started with; on
        // success that same reference passes to the caller without an AddRef.
        if (!pDevice->m_pBackBuffer) {
            pDevice->Release();
            return E_OUTOFMEMORY;
        }
        *ppReturnedDeviceInterface = pDevice;
        return D3D_OK;
    } catch (const std::bad_alloc&) {
        // The OpenGL side keeps its state in standard containers.
        return E_OUTOFMEMORY;
    }

private:
    // Starts at one: the reference that Direct3DCreate9 hands to its caller.
    u32 m_ulRefs = 1;
};

}  // namespace
}  // namespace D3D9

using namespace D3D9;

// Null stands for three cases: another SDK version, a machine set to have no Direct3D, and no
// memory.
IDirect3D9* Direct3DCreate9(UINT SDKVersion)
{
    Guard g(Lock());
    if (SDKVersion != D3D_SDK_VERSION || !Machine().m_bDirect3DAvailable)
        return nullptr;
    return new (std::nothrow) Direct3D;
}

// Gives the live record, not a copy, and takes no lock. Change it while no other thread is calling
// into Direct3D.
D3D9_st_Machine& D3D9_fn_rstGetMachine()
{
    return Machine();
}

// Devices that exist keep their own state, such as cooperation and scripts; only the machine
// record goes back to its defaults.
void D3D9_fn_vResetMachine()
{
    Guard g(Lock());
    Machine() = DefaultMachine();
}

void D3D9_fn_vLoseDevice(IDirect3DDevice9* pDevice)
{
    Guard g(Lock());
    AsDevice(pDevice)->m_eCooperation = Cooperation::Lost;
}

void D3D9_fn_vRegainDevice(IDirect3DDevice9* pDevice)
{
    Guard g(Lock());
    Device* p = AsDevice(pDevice);
    // Only a lost device moves on to NotReset. Without the test, a stray call would push a working
    // device out of Operational.
    if (p->m_eCooperation == Cooperation::Lost)
        p->m_eCooperation = Cooperation::NotReset;
}

void D3D9_fn_vFailNextReset(IDirect3DDevice9* pDevice, HRESULT hResult)
{
    Guard g(Lock());
    AsDevice(pDevice)->m_hNextResetResult = hResult;
}

void D3D9_fn_vSetQueryLatency(IDirect3DDevice9* pDevice, u32 ulPolls)
{
    Guard g(Lock());
    AsDevice(pDevice)->m_ulQueryLatency = ulPolls;
}

void D3D9_fn_vScriptRasterStatus(IDirect3DDevice9* pDevice, std::vector<D3DRASTER_STATUS> astStatus)
{
    Guard g(Lock());
    Device* p = AsDevice(pDevice);
    p->m_astRasterScript = std::move(astStatus);
    // The cursor restarts with the new script; a position left from the old one would skip entries
    // or point past the end.
    p->m_ulRasterCursor = 0;
}

void D3D9_fn_vScriptOcclusion(IDirect3DDevice9* pDevice, std::vector<D3D9_st_OcclusionAnswer> astAnswers)
{
    Guard g(Lock());
    Device* p = AsDevice(pDevice);
    p->m_astOcclusionScript = std::move(astAnswers);
    // As with the raster script, the position belongs to the list just replaced.
    p->m_ulOcclusionCursor = 0;
}

void D3D9_fn_vLogDraws(IDirect3DDevice9* pDevice, bool bOn)
{
    Guard g(Lock());
    Device* p = AsDevice(pDevice);
    // Switching on starts an empty log, even if logging was already on. Switching off keeps the
    // entries, so they can still be fetched afterwards.
    if (bOn)
        p->m_astLog.clear();
    p->m_bLogging = bOn;
}

std::vector<D3D9_st_LoggedCall> D3D9_fn_astGetDrawLog(IDirect3DDevice9* pDevice)
{
    Guard g(Lock());
    // Returned by value, copied under the lock, so later draws do not change what the caller
    // holds.
    return AsDevice(pDevice)->m_astLog;
}

D3D9_st_DeviceCounters D3D9_fn_stGetCounters(IDirect3DDevice9* pDevice)
{
    Guard g(Lock());
    const Device* p = AsDevice(pDevice);
    D3D9_st_DeviceCounters st = p->m_stCounters;
    // The flush and hand-over figures live in the back end and are merged into the copy only. A
    // device without one returns its own counters unchanged.
    if (p->m_pGl) {
        const GL::FlushCounts stFlushes = p->m_pGl->Flushes();
        st.m_ulDriverFlushes = stFlushes.m_ulAll;
        st.m_ulPollFlushes = stFlushes.m_ulPolls;
        st.m_ulPresentFlushes = stFlushes.m_ulPresents;
        st.m_ulReleaseFlushes = stFlushes.m_ulReleases;
        st.m_ulMakeCurrents = stFlushes.m_ulMakeCurrents;
        st.m_ulRegisterBlocks = stFlushes.m_ulRegisterBlocks;
        st.m_ullHandedBytes = stFlushes.m_ullHandedBytes;
        st.m_ullHandedCompared = stFlushes.m_ullHandedCompared;
    }
    return st;
}

void D3D9_fn_vSetMainLoopFrame(IDirect3DDevice9* pDevice, u32 ulFrame)
{
    Guard g(Lock());
    AsDevice(pDevice)->m_ulMainLoopFrame = ulFrame;
}

u32 D3D9_fn_ulCountResources(IDirect3DDevice9* pDevice, D3DPOOL ePool)
{
    Guard g(Lock());
    u32 ulCount = 0;
    // Walks the chain of children still linked to the device, so an object that has been unlinked
    // no longer counts.
    for (const Child* p = AsDevice(pDevice)->m_pFirstChild; p; p = p->m_pNext)
        ulCount += p->m_ePool == ePool ? 1 : 0;
    return ulCount;
}

DWORD D3D9_fn_ulGetBehaviorFlags(IDirect3DDevice9* pDevice)
{
    Guard g(Lock());
    return AsDevice(pDevice)->m_ulBehavior;
}

D3DPRESENT_PARAMETERS D3D9_fn_stGetPresentParameters(IDirect3DDevice9* pDevice)
{
    Guard g(Lock());
    return AsDevice(pDevice)->m_stParameters;
}

u32 D3D9_fn_ulLiveObjects()
{
    return g_ulLive.load();
}
