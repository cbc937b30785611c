// The driver object and the creation of its device: caps, flag word, shader
// levels and register maps, present parameters and formats.
#include "engine/graphicdxkit/gdrv_driver.h"

#include "engine/graphicdxkit/eng_options.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_number.h"

#include <cstdio>
#include <cstring>
#include <new>

GDRV_cl_Driver* GDRV_g_poDriver = nullptr;
// Set from the request when the driver is created; device creation may clear it but does not set
// it.
u8 GDRV_g_bHighDynamicRange = 0;
u8 GDRV_g_bHdrRequest = 1;

// The shader levels are indices into this table: vertex levels start at 1 and pixel levels at 7,
// so level 5 is vs_3_0 and level 13 is ps_3_0. Changing the order of the names changes what the
// levels mean.
const char* const GDRV_C_aszShaderProfiles[GDRV_C_ulShaderProfileCount] = {
    "undefined shader version", "vs_1_1", "xvs.1.1", "vs_2_0", "vs_2_a", "vs_3_0", "vs_3_0", "ps_1_1",
    "xps.1.1",                  "ps_1_4", "ps_2_0",  "ps_2_a", "ps_2_b", "ps_3_0", "ps_3_0",
};
// These starting levels, vs_1_1 and ps_1_1, stay in force when the device reports a major version
// other than 1, 2 or 3.
s32 GDRV_g_lVertexShaderLevel = 1;
s32 GDRV_g_lPixelShaderLevel = 7;
s32 GDRV_g_alSamplerMap[16] = {};
s32 GDRV_g_alVertexConstantMap[45] = {};
s32 GDRV_g_alPixelConstantMapA[14] = {};
s32 GDRV_g_alPixelConstantMapB[60] = {};
s32 GDRV_g_alPixelConstantMapBExtra[4] = {};

namespace {

// Engine options read at creation.
constexpr u32 kOptionVerticalSync = 2;
constexpr u32 kOptionAlternateVerticalSync = 34;
constexpr u32 kOptionAlternateVerticalSyncThreshold = 35;

constexpr u32 kVendorIdNvidia = 0x10DE;
constexpr u32 kVendorIdAti = 0x1002;
constexpr D3DFORMAT kFormatDF24 = static_cast<D3DFORMAT>(MAKEFOURCC('D', 'F', '2', '4'));

constexpr u32 kInitialQueries = 512;
constexpr u32 kInitialFreeQueries = 32;
constexpr u32 kInitialListeners = 32;

// Engine format codes of the depth formats that have one.
constexpr u8 kCodeD16 = 16;
constexpr u8 kCodeD24X8 = 17;
constexpr u8 kCodeD24S8 = 18;

// Code 0 and other codes without a format here become D3DFMT_UNKNOWN.
D3DFORMAT DepthFormatOfCode(u8 ucCode)
{
    switch (ucCode) {
    case kCodeD16:
        return D3DFMT_D16;
    case kCodeD24X8:
        return D3DFMT_D24X8;
    case kCodeD24S8:
        return D3DFMT_D24S8;
    default:
        return D3DFMT_UNKNOWN;
    }
}

// Where the DirectX runtime records its version on Windows. Our registry holds
// only the user's hive, so on this platform the value is always missing, which
// passes the check.
bool ReadDirectXVersion(char* szVersion, u32 ulSize)
{
    // The text is ended even though nothing is read, provided there is room for the terminator.
    if (ulSize)
        szVersion[0] = 0;
    return false;
}

constexpr s32 kVertexMapLow[45] = {5,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 12,
                                   12, 12, 12, -1, 12, 16, 51, 51, 0,  49, 47, 46, -1, 45, 43,
                                   -1, 49, 4,  0,  0,  33, 28, 23, 18, 12, 11, 10, 9, 8, -1};
constexpr s32 kVertexMapHigh[45] = {6,   4,   0,   0,   130, 129, 128, 127, 126, 125, 124, 111, 110, 114, 248,
                                    248, 248, 106, 104, 106, 103, 119, 119, 119, 54,  52,  110, 112, 113, 48,
                                    110, 56,  4,   0,   0,   36,  30,  24,  18,  12,  11,  10,  9,   8,   118};
constexpr s32 kPixelMapALow[14] = {0, -1, -1, -1, -1, -1, 6, -1, -1, -1, 5, 2, 1, 0};
constexpr s32 kPixelMapAHigh[14] = {2, 31, 28, 27, 14, 15, 13, 9, 7, 5, 3, 2, 1, 0};
constexpr s32 kPixelMapB2x[60] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                  14, -1, -1, -1, 0,  1,  2,  3,  4,  6,  7,  8,  9,  10,      //
                                  11, 12, 13, 14, 14, 15, 27, 30, 31, 25, 22, -1, 26, 18,      //
                                  19, 20, 18, 21, 19, 20, -1, -1, -1, -1, -1, -1, -1, 27, -1, 24, -1};
constexpr s32 kPixelMapB3x[60] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  11,  12,  13,  //
                                  14, 15,  0,   4,   0,   1,   2,   3,   4,   6,   7,   8,   9,   10,       //
                                  11, 12,  13,  14,  14,  15,  27,  30,  31,  32,  33,  33,  35,  36,       //
                                  44, 52,  60,  70,  80,  90,  100, 101, 102, 103, 104, 105, 106, 107, 108, -1, 113};
constexpr s32 kPixelMapBExtra2x[4] = {1, 1, 1, 1};
constexpr s32 kPixelMapBExtra3x[4] = {8, 10, 18, 4};
constexpr s32 kSamplerMapLow[16] = {0, 1, 2, 3, 2, 2, 1, 1, 3, 2, 2, 3, 3, 3, 3, 3};

}  // namespace

// ---- shader levels and register maps ----

void GDRV_fn_vShaderLevelsFromCaps(const D3DCAPS9& stCaps, s32* plVertexLevel, s32* plPixelLevel)
{
    const DWORD ulVsMajor = D3DSHADER_VERSION_MAJOR(stCaps.VertexShaderVersion);
    const DWORD ulVsMinor = D3DSHADER_VERSION_MINOR(stCaps.VertexShaderVersion);
    const DWORD ulPsMajor = D3DSHADER_VERSION_MAJOR(stCaps.PixelShaderVersion);
    const DWORD ulPsMinor = D3DSHADER_VERSION_MINOR(stCaps.PixelShaderVersion);
    // A major version without a case leaves the output as the caller had it, so both outputs must
    // hold a value beforehand.
    switch (ulVsMajor) {
    case 1:
        *plVertexLevel = 1;
        break;
    case 2:
        *plVertexLevel = ulVsMinor == 0 ? 3 : 4;
        break;
    case 3:
        *plVertexLevel = 5;
        break;
    default:
        break;
    }
    switch (ulPsMajor) {
    case 1:
        *plPixelLevel = ulPsMinor == 4 ? 9 : 7;
        break;
    case 2:
        // The slot count is tested before the minor version: a 2.x device with more than 128
        // instruction slots gets level 12 whatever its minor number. With 128 or fewer, minor 1
        // gives 11, minor 2 gives 12 and the rest 10.
        if (stCaps.PS20Caps.NumInstructionSlots > 128)
            *plPixelLevel = 12;
        else
            *plPixelLevel = ulPsMinor == 1 ? 11 : ulPsMinor == 2 ? 12 : 10;
        break;
    case 3:
        *plPixelLevel = 13;
        break;
    default:
        break;
    }
}

// Copies the register tables that fit the two levels into the global maps. The vertex map depends
// on the vertex level alone; the sampler map and the pixel maps depend on the pixel level. Levels
// have to be final before this runs, since a later change of level does not refresh the maps.
void GDRV_fn_vFillRegisterMaps(s32 lVertexLevel, s32 lPixelLevel)
{
    const bool bHighVertex = lVertexLevel >= 3 && lVertexLevel <= 5;
    std::memcpy(GDRV_g_alVertexConstantMap, bHighVertex ? kVertexMapHigh : kVertexMapLow,
                sizeof GDRV_g_alVertexConstantMap);
    const bool bHighPixel = lPixelLevel >= 10 && lPixelLevel <= 13;
    std::memcpy(GDRV_g_alPixelConstantMapA, bHighPixel ? kPixelMapAHigh : kPixelMapALow,
                sizeof GDRV_g_alPixelConstantMapA);
    // Level 10 uses the high table for map A but has no table for map B, so it falls to the last
    // branch with the levels below it: B is filled with -1 and the extra entries with 0.
    if (lPixelLevel == 11 || lPixelLevel == 12) {
        std::memcpy(GDRV_g_alPixelConstantMapB, kPixelMapB2x, sizeof GDRV_g_alPixelConstantMapB);
        std::memcpy(GDRV_g_alPixelConstantMapBExtra, kPixelMapBExtra2x, sizeof GDRV_g_alPixelConstantMapBExtra);
    } else if (lPixelLevel == 13 || lPixelLevel == 14) {
        std::memcpy(GDRV_g_alPixelConstantMapB, kPixelMapB3x, sizeof GDRV_g_alPixelConstantMapB);
        std::memcpy(GDRV_g_alPixelConstantMapBExtra, kPixelMapBExtra3x, sizeof GDRV_g_alPixelConstantMapBExtra);
    } else {
        for (s32& l : GDRV_g_alPixelConstantMapB)
            l = -1;
        for (s32& l : GDRV_g_alPixelConstantMapBExtra)
            l = 0;
    }
    // From level 10 to 13 each slot maps to itself; otherwise the table folds the 16 slots into
    // samplers 0 to 3, so slot 4 becomes 2 and slot 8 becomes 3.
    for (u32 i = 0; i < 16; ++i)
        GDRV_g_alSamplerMap[i] = bHighPixel ? static_cast<s32>(i) : kSamplerMapLow[i];
}

// Refuses only a version that can be read and is older than the oldest one accepted; null or
// malformed text passes. "4.08.01.0881" is too old because 8 is below 9, while "4.09.00.0904" is
// equal in the three tested parts and passes.
s32 GDRV_fn_lCheckDirectXVersion(const char* szVersion)
{
    // Four numbers parted by dots, each held at its range: a scanf conversion
    // of a part past it is undefined.
    s32 aiPart[4];
    if (!szVersion)
        return GDRV_C_lCreated;
    const char* p = szVersion;
    for (u32 i = 0; i < 4; ++i) {
        const char* pEnd = p;
        aiPart[i] = Trov::TextToS32(p, &pEnd);
        // An end pointer that has not moved means there was no number. The first three parts must
        // be followed by a dot; what follows the fourth is not looked at.
        if (pEnd == p || (i < 3 && *pEnd != '.'))
            return GDRV_C_lCreated;
        p = i < 3 ? pEnd + 1 : pEnd;
    }
    // The oldest version that runs is 4.09.xx.0904. The numbers are compared
    // in order, the third left out: a later major version passes whatever its
    // minor numbers are, as 5.00.00.0000 must.
    constexpr int aiOldest[3] = {4, 9, 904};
    const int aiTested[3] = {aiPart[0], aiPart[1], aiPart[3]};
    for (int i = 0; i < 3; ++i) {
        // The first part that differs decides, so later parts count only when the earlier ones are
        // equal.
        if (aiTested[i] != aiOldest[i])
            return aiTested[i] < aiOldest[i] ? GDRV_C_lDirectXTooOld : GDRV_C_lCreated;
    }
    return GDRV_C_lCreated;
}

// ---- the driver ----

bool GDRV_fn_bCreateDriver(HWND hWnd, u32 ulWidth, u32 ulHeight, bool bWindowed)
{
    void* pBlock = ENG_fn_pAlignedAlloc16(sizeof(GDRV_cl_Driver));
    if (!pBlock)
        return false;
    // Device creation tests the caps and present-parameter pointers for null and adds bits to the
    // flag word, so the driver has to start from zero.
    std::memset(pBlock, 0, sizeof(GDRV_cl_Driver));
    GDRV_cl_Driver* poDriver = new (pBlock) GDRV_cl_Driver();
    // Must come before lInit, which clears the flag again when the device cannot do it.
    GDRV_g_bHighDynamicRange = GDRV_g_bHdrRequest != 0 ? 1 : 0;
    // Published before lInit because the failure path below destroys the driver through this
    // global.
    GDRV_g_poDriver = poDriver;
    const s32 lStatus = poDriver->lInit(hWnd, ulWidth, ulHeight, bWindowed);
    if (lStatus == GDRV_C_lCreated)
        return true;
    Trov::LogF(Trov::LogError, "GDRV: the graphics device cannot be created (status %d)\n", lStatus);
    GDRV_fn_vDestroyDriver();
    return false;
}

void GDRV_fn_vDestroyDriver()
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver)
        return;
    // vClose needs a live object, so it runs first. The destructor is called by hand because the
    // object was built in place in aligned memory, which then goes back to the matching free.
    poDriver->vClose();
    poDriver->~GDRV_cl_Driver();
    ENG_fn_vAlignedFree16(poDriver);
    GDRV_g_poDriver = nullptr;
}

// Creates the device, then makes target entry 0 the default target, binds its surfaces and sets
// the viewport to its full size. On failure the status is passed on and the partly filled driver
// is left to vClose.
s32 GDRV_cl_Driver::lInit(HWND hWnd, u32 ulWidth, u32 ulHeight, bool bWindowed)
{
    const s32 lStatus = lCreateDevice(hWnd, ulWidth, ulHeight, bWindowed);
    if (lStatus != GDRV_C_lCreated)
        return lStatus;
    GDRV_st_TargetEntry& stBase = m_astTargets[0];
    GDRV_fn_vFillDefaultTarget(&stBase);
    vBindTargetSurfaces(stBase.m_pstColour, stBase.m_pstDepth);
    vSetViewport(0, 0, stBase.m_uwWidth, stBase.m_uwHeight);
    // Entry 0 counts as a target, so vClose releases its texture pair as well.
    m_ulTargetCount = 1;
    std::memset(m_aulRefusedPushes, 0, sizeof m_aulRefusedPushes);
    return GDRV_C_lCreated;
}

// Builds the device in dependent steps: caps and vendor, present parameters, shader levels with
// register maps, the device itself, then its first states and the raster wait settings. The first
// failure ends it with a status; caps and parameter memory allocated by then stays with the driver
// until vClose.
s32 GDRV_cl_Driver::lCreateDevice(HWND hWnd, u32 ulWidth, u32 ulHeight, bool bWindowed)
{
    m_lSceneNesting = 0;

    char szVersion[64];
    if (ReadDirectXVersion(szVersion, sizeof szVersion))
        if (const s32 lStatus = GDRV_fn_lCheckDirectXVersion(szVersion); lStatus != GDRV_C_lCreated)
            return lStatus;

    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!pD3D)
        return GDRV_C_lNoDirect3D;
    // Set ahead of vFillPresentParameters, which reads the window mode from this flag and not from
    // an argument.
    if (bWindowed)
        m_ulCapsFlags |= GDRV_C_ulCapsWindowed;

    // Every failure from here on releases the Direct3D object: creation leaves
    // nothing behind.
    D3DDISPLAYMODE stDesktop;
    if (FAILED(pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &stDesktop))) {
        pD3D->Release();
        return GDRV_C_lCreationFailed;
    }
    // An existing block is used again, so a repeated creation does not allocate a second one.
    if (!m_pstCaps)
        m_pstCaps = static_cast<D3DCAPS9*>(ENG_fn_pAlignedAlloc16(sizeof(D3DCAPS9)));
    if (!m_pstCaps || FAILED(pD3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_pstCaps))) {
        pD3D->Release();
        return GDRV_C_lCreationFailed;
    }
    const D3DCAPS9& stCaps = *m_pstCaps;
    if (stCaps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE)
        m_ulCapsFlags |= GDRV_C_ulCapsAlphaPalette;
    // Either cap is enough: textures of other sizes are allowed under conditions, or the
    // power-of-two restriction is absent altogether.
    if ((stCaps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(stCaps.TextureCaps & D3DPTEXTURECAPS_POW2))
        m_ulCapsFlags |= GDRV_C_ulCapsNonPow2;
    if (stCaps.DeclTypes & D3DDTCAPS_UBYTE4)
        m_ulCapsFlags |= GDRV_C_ulCapsUByte4;
    if (stCaps.DeclTypes & D3DDTCAPS_DEC3N)
        m_ulCapsFlags |= GDRV_C_ulCapsDec3N;
    if (stCaps.TextureAddressCaps & D3DPTADDRESSCAPS_BORDER)
        m_ulCapsFlags |= GDRV_C_ulCapsBorderAddressing;

    D3DADAPTER_IDENTIFIER9 stIdentifier;
    // When the identifier cannot be read, or names another vendor, m_ulVendor keeps its value and
    // neither vendor branch below is taken for a zeroed driver.
    if (SUCCEEDED(pD3D->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &stIdentifier))) {
        if (stIdentifier.VendorId == kVendorIdAti)
            m_ulVendor = GDRV_C_ulVendorAti;
        else if (stIdentifier.VendorId == kVendorIdNvidia)
            m_ulVendor = GDRV_C_ulVendorNvidia;
    }
    m_bDF24Available = 0;
    m_bHardwareDepthTextures = 0;
    // For one vendor depth textures are taken as present without a query; for the other both
    // formats are asked of Direct3D, and the two flags may differ.
    if (m_ulVendor == GDRV_C_ulVendorNvidia) {
        m_bHardwareDepthTextures = 1;
    } else if (m_ulVendor == GDRV_C_ulVendorAti) {
        m_bDF24Available = SUCCEEDED(pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                             D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, kFormatDF24));
        m_bHardwareDepthTextures = SUCCEEDED(pD3D->CheckDeviceFormat(
            D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8));
    }
    m_ulCapsFlags |= GDRV_C_ulCapsCreated;
    if (stCaps.RasterCaps & D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS)
        m_ulCapsFlags |= GDRV_C_ulCapsSlopeScaleDepthBias;
    m_fMaxPointSize = stCaps.MaxPointSize;

    if (!m_pstPresentParameters)
        m_pstPresentParameters = static_cast<D3DPRESENT_PARAMETERS*>(ENG_fn_pAlignedAlloc16(sizeof(D3DPRESENT_PARAMETERS)));
    if (!m_pstPresentParameters) {
        pD3D->Release();
        return GDRV_C_lCreationFailed;
    }
    D3DPRESENT_PARAMETERS& stParameters = *m_pstPresentParameters;
    // Clears what an earlier creation left, so the window, size and refresh rate have to be
    // written after it.
    std::memset(&stParameters, 0, sizeof stParameters);
    stParameters.hDeviceWindow = hWnd;
    stParameters.BackBufferWidth = ulWidth;
    stParameters.BackBufferHeight = ulHeight;
    // The desktop's rate is used only for the desktop's size. On a 1920x1080 desktop at 75 Hz,
    // 1920x1080 asks for 75 and 1280x720 for 60. This is the wish that vChooseDisplayMode looks
    // for; windowed mode sets it back to 0.
    stParameters.FullScreen_RefreshRateInHz =
        (ulWidth == stDesktop.Width && ulHeight == stDesktop.Height) ? stDesktop.RefreshRate : 60;
    vFillPresentParameters(pD3D, stDesktop);

    const DWORD ulVsMajor = D3DSHADER_VERSION_MAJOR(stCaps.VertexShaderVersion);
    const DWORD ulVsMinor = D3DSHADER_VERSION_MINOR(stCaps.VertexShaderVersion);
    const DWORD ulPsMajor = D3DSHADER_VERSION_MAJOR(stCaps.PixelShaderVersion);
    const DWORD ulPsMinor = D3DSHADER_VERSION_MINOR(stCaps.PixelShaderVersion);
    // The versions are packed into the flag word: vertex major in bits 2 and 3, pixel major in
    // bits 5 and 6, pixel minor in bits 7 to 9. Version 3.0 for both adds 0xC and 0x60.
    m_ulCapsFlags |= (ulVsMajor & 3) << 2;
    if (ulVsMinor & 1)
        m_ulCapsFlags |= GDRV_C_ulCapsVsMinorOdd;
    m_ulCapsFlags |= (ulPsMajor & 3) << 5;
    m_ulCapsFlags |= (ulPsMinor & 7) << 7;

    DWORD ulBehavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    // Hardware vertex processing needs both majors at 2 or above, or an odd vertex minor together
    // with a pixel minor of at least 1. Vertex 1.1 with pixel 1.4 passes by the second rule.
    if ((ulVsMajor >= 2 && ulPsMajor >= 2) || (ulVsMajor >= 1 && (ulVsMinor & 1) && ulPsMajor >= 1 && ulPsMinor >= 1)) {
        ulBehavior = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
        // Buffer creation reads this flag: without it vertex and index buffers are made with
        // D3DUSAGE_SOFTWAREPROCESSING, which has to agree with the device's behaviour.
        m_ulCapsFlags |= GDRV_C_ulCapsHardwareVertexProcessing;
    }

    // The levels come first because the maps are chosen by them, and both precede
    // vSetSamplerDefaults, which looks its sampler up in the map.
    GDRV_fn_vShaderLevelsFromCaps(stCaps, &GDRV_g_lVertexShaderLevel, &GDRV_g_lPixelShaderLevel);
    GDRV_fn_vFillRegisterMaps(GDRV_g_lVertexShaderLevel, GDRV_g_lPixelShaderLevel);

    // High dynamic range survives only at pixel level 13 or above with at least one of the two
    // 16-bit-per-channel formats usable as a render target; it takes both queries failing to clear
    // it.
    if (GDRV_g_lPixelShaderLevel < 13 ||
        (FAILED(pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F)) &&
         FAILED(pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16))))
        GDRV_g_bHighDynamicRange = 0;

    const HRESULT hr = pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, ulBehavior, m_pstPresentParameters,
                                          &m_pDevice);
    // The device keeps its own reference to the Direct3D object, so this one can go whether or not
    // the creation succeeded.
    pD3D->Release();
    if (FAILED(hr)) {
        // Kept null on failure so that vClose does not release a device that was not made.
        m_pDevice = nullptr;
        return hr == D3DERR_NOTAVAILABLE ? GDRV_C_lDeviceNotAvailable : GDRV_C_lCreationFailed;
    }

    vSetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    vSetRenderState(D3DRS_ALPHAREF, 0);
    vSetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // Needs the border-addressing flag and the sampler map, both set further up.
    vSetSamplerDefaults();

    // A failed reservation is not fatal: the arrays grow again when used.
    ENG_fn_bArrayResize(&m_stQueries, sizeof(IDirect3DQuery9*), kInitialQueries);
    ENG_fn_bArrayResize(&m_stFreeQueries, sizeof(u32), kInitialFreeQueries);
    ENG_fn_bArrayResize(&m_stListeners, sizeof(GDRV_st_DeviceListener), kInitialListeners);
    m_ulCapsFlags &= ~GDRV_C_ulCapsClipPlaneActive;
    m_bColourPass = 0;
    m_ulWorldGroup = 0xFFFFFFFFu;
    vSetVendorStates();

    if (stCaps.Caps & D3DCAPS_READ_SCANLINE)
        m_ulCapsFlags |= GDRV_C_ulCapsReadScanline;
    m_bWaitForRaster = 0;
    m_bSoftwareVSync = 0;
    m_fRasterWaitBudget = 0.0f;
    m_lRasterLowLine = 0;
    m_lRasterHighLine = static_cast<s32>(stParameters.BackBufferHeight);
    const s32 lAlternate = ENG_al_OptionValues[kOptionAlternateVerticalSync];
    // The software wait applies only in full screen, with a known refresh rate, a readable
    // scanline and immediate presentation; with an interval of one the device already waits by
    // itself.
    if (lAlternate >= 1 && !bWindowed && stParameters.FullScreen_RefreshRateInHz != 0 &&
        (m_ulCapsFlags & GDRV_C_ulCapsReadScanline) &&
        stParameters.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE) {
        m_bSoftwareVSync = 1;
        // The budget is in seconds, as a number of refresh periods: option value 1 at 60 Hz gives
        // about 0.0167.
        m_fRasterWaitBudget = static_cast<f32>(lAlternate) / static_cast<f32>(stParameters.FullScreen_RefreshRateInHz);
        // The threshold option is a percentage of the height, cut off at both ends: 10 on 1080
        // lines gives a low line of 108 and a high line of 972.
        m_lRasterLowLine = Trov::FloatToInt<s32>(
            static_cast<f32>(stParameters.BackBufferHeight) *
            static_cast<f32>(ENG_al_OptionValues[kOptionAlternateVerticalSyncThreshold]) * 0.01f);
        m_lRasterHighLine = static_cast<s32>(stParameters.BackBufferHeight) - m_lRasterLowLine;
    }
    return GDRV_C_lCreated;
}

// Completes the parameters from the size, window and refresh rate already stored in them. The
// back-buffer format has to be known before the display mode and the depth format are chosen,
// since both are tested against it.
void GDRV_cl_Driver::vFillPresentParameters(IDirect3D9* pD3D, const D3DDISPLAYMODE& stDesktop)
{
    D3DPRESENT_PARAMETERS& st = *m_pstPresentParameters;
    const bool bWindowed = (m_ulCapsFlags & GDRV_C_ulCapsWindowed) != 0;
    st.BackBufferCount = 1;
    st.SwapEffect = D3DSWAPEFFECT_FLIP;
    if (bWindowed) {
        // A window takes the desktop's format, and no display mode is searched for it.
        st.BackBufferFormat = stDesktop.Format;
    } else {
        st.BackBufferFormat = lChooseBackBufferFormat(pD3D);
        vChooseDisplayMode(pD3D);
    }
    st.MultiSampleType = D3DMULTISAMPLE_NONE;
    st.Windowed = bWindowed ? TRUE : FALSE;
    st.EnableAutoDepthStencil = TRUE;
    // The choice answers an engine format code; the device wants its format.
    st.AutoDepthStencilFormat = DepthFormatOfCode(lChooseDepthFormat(pD3D, st.BackBufferFormat));
    st.Flags = 0;
    if (bWindowed) {
        // Direct3D requires a rate of 0 for a windowed device, so the rate stored by the caller is
        // dropped.
        st.FullScreen_RefreshRateInHz = 0;
        st.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    } else {
        st.PresentationInterval =
            ENG_al_OptionValues[kOptionVerticalSync] ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    }
}

// Tries the 32-bit formats before the 16-bit ones and answers the first that can be a render
// target. An invalid call ends the search early; D3DFMT_UNKNOWN means none was found.
D3DFORMAT GDRV_cl_Driver::lChooseBackBufferFormat(IDirect3D9* pD3D)
{
    for (D3DFORMAT eFormat : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}) {
        const HRESULT hr = pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, eFormat, D3DUSAGE_RENDERTARGET,
                                                   D3DRTYPE_SURFACE, eFormat);
        if (SUCCEEDED(hr))
            return eFormat;
        if (hr == D3DERR_INVALIDCALL)
            break;
    }
    return D3DFMT_UNKNOWN;
}

// Takes the first candidate that passes two checks: it exists as a depth-stencil surface beside
// the back-buffer format, and it may be paired with the colour format. The order matters, as
// formats with stencil bits are tried before those without. The answer is an engine code, not a
// D3DFORMAT.
u8 GDRV_cl_Driver::lChooseDepthFormat(IDirect3D9* pD3D, D3DFORMAT eColourFormat)
{
    // Read from the stored parameters, so the back-buffer format must be written there before this
    // is called.
    const D3DFORMAT eBackBuffer = m_pstPresentParameters->BackBufferFormat;
    struct Candidate {
        D3DFORMAT m_eFormat;
        u8 m_ucCode;
    };
    for (const Candidate& st : {Candidate{D3DFMT_D24S8, kCodeD24S8}, Candidate{D3DFMT_D24X4S4, 0},
                                Candidate{D3DFMT_D15S1, 0}, Candidate{D3DFMT_D24X8, kCodeD24X8},
                                Candidate{D3DFMT_D32, 0}, Candidate{D3DFMT_D16, kCodeD16}})
        if (SUCCEEDED(pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, eBackBuffer, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, st.m_eFormat)) &&
            SUCCEEDED(pD3D->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, eBackBuffer, eColourFormat,
                                                   st.m_eFormat)))
            return st.m_ucCode;
    return 0;
}

// Fits the wanted full-screen size and rate to what the adapter lists for the back-buffer format.
// An exact match leaves the parameters alone; otherwise a 60 Hz mode may replace them.
void GDRV_cl_Driver::vChooseDisplayMode(IDirect3D9* pD3D)
{
    D3DPRESENT_PARAMETERS& st = *m_pstPresentParameters;
    const D3DFORMAT eFormat = st.BackBufferFormat;
    const UINT ulCount = pD3D->GetAdapterModeCount(D3DADAPTER_DEFAULT, eFormat);
    D3DDISPLAYMODE stMode;
    for (UINT i = 0; i < ulCount; ++i)
        if (SUCCEEDED(pD3D->EnumAdapterModes(D3DADAPTER_DEFAULT, eFormat, i, &stMode)) &&
            stMode.Width == st.BackBufferWidth && stMode.Height == st.BackBufferHeight && stMode.Format == eFormat &&
            stMode.RefreshRate == st.FullScreen_RefreshRateInHz)
            return;
    // No exact mode: step down through 60 Hz modes no larger than the last one taken.
    UINT ulWidth = st.BackBufferWidth;
    UINT ulHeight = st.BackBufferHeight;
    bool bTaken = false;
    for (UINT i = 0; i < ulCount; ++i)
        if (SUCCEEDED(pD3D->EnumAdapterModes(D3DADAPTER_DEFAULT, eFormat, i, &stMode)) && stMode.Width <= ulWidth &&
            stMode.Height <= ulHeight && stMode.Format == eFormat && stMode.RefreshRate == 60) {
            // The mode taken becomes the limit for the next ones, in width and height separately.
            // For a request of 1366x768, 1280x720 is taken, and 1024x768 after it is refused
            // because 768 exceeds 720.
            ulWidth = stMode.Width;
            ulHeight = stMode.Height;
            bTaken = true;
        }
    // With no fitting mode the requested size and rate stay, and device creation decides on them.
    if (bTaken) {
        st.BackBufferWidth = ulWidth;
        st.BackBufferHeight = ulHeight;
        st.FullScreen_RefreshRateInHz = 60;
    }
}

// Gives back what the driver holds: targets and vertex declarations before the device that made
// them, then the listener array and the occlusion queries. Pointers and counts are reset on the
// way, so a later lCreateDevice allocates its caps and parameters afresh.
void GDRV_cl_Driver::vClose()
{
    for (u32 i = 0; i < m_ulTargetCount; ++i)
        GDRV_fn_vReleaseTexturePair(&m_astTargets[i]);
    m_ulTargetCount = 0;
    std::memset(m_aulRefusedPushes, 0, sizeof m_aulRefusedPushes);
    if (m_ppDeclarations) {
        // Slots of the table may be empty, so each is tested before its release.
        for (u32 i = 0; i < m_uwDeclarationCount; ++i)
            if (m_ppDeclarations[i])
                m_ppDeclarations[i]->Release();
        Trov::Free(m_ppDeclarations);
        m_ppDeclarations = nullptr;
        m_uwDeclarationCount = 0;
    }
    ENG_fn_vAlignedFree16(m_pstCaps);
    ENG_fn_vAlignedFree16(m_pstPresentParameters);
    m_pstCaps = nullptr;
    m_pstPresentParameters = nullptr;
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = nullptr;
    ENG_fn_vArrayFree(&m_stListeners);
    // Runs while the two query arrays still exist; they are freed right after it.
    vReleaseOcclusionQueries();
    ENG_fn_vArrayFree(&m_stQueries);
    ENG_fn_vArrayFree(&m_stFreeQueries);
}

// Asks through a short-lived Direct3D object, because creation does not keep its own. The test is
// made against the stored back-buffer format, so the answer is false before the parameters exist.
bool GDRV_cl_Driver::bCheckSurfaceFormat(D3DFORMAT eFormat, DWORD ulUsage)
{
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!pD3D || !m_pstPresentParameters) {
        // Either condition may have failed, so the object is released only if it was made.
        if (pD3D)
            pD3D->Release();
        return false;
    }
    const bool bOk = SUCCEEDED(pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                       m_pstPresentParameters->BackBufferFormat, ulUsage,
                                                       D3DRTYPE_SURFACE, eFormat));
    pD3D->Release();
    return bOk;
}

// Sets point filtering without mipmaps on one sampler, found by sending the default slot through
// the sampler map. Reads outside the texture give opaque white where border addressing is
// available, and otherwise repeat the edge texel.
void GDRV_cl_Driver::vSetSamplerDefaults()
{
    const DWORD ulSampler = static_cast<DWORD>(GDRV_g_alSamplerMap[GDRV_C_ulDefaultSamplerSlot]);
    vSetSamplerState(ulSampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    vSetSamplerState(ulSampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    vSetSamplerState(ulSampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    if (m_ulCapsFlags & GDRV_C_ulCapsBorderAddressing) {
        vSetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
        vSetSamplerState(ulSampler, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
        vSetSamplerState(ulSampler, D3DSAMP_BORDERCOLOR, 0xFFFFFFFFu);
    } else {
        vSetSamplerState(ulSampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        vSetSamplerState(ulSampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
}

// Does something for one vendor only: a four-character code is passed through a tessellation
// render state. For other vendors the state is left untouched.
void GDRV_cl_Driver::vSetVendorStates()
{
    if (m_ulVendor == GDRV_C_ulVendorNvidia)
        vSetRenderState(D3DRS_ADAPTIVETESS_Y, MAKEFOURCC('C', 'O', 'P', 'M'));
}
