// Shader objects made from compiled microcode, the compile operations with
// the engine's include handler and error codes, and the driver's array of
// vertex declarations and depth surfaces.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/foundation/eng_holder_count.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_hlsl.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The engine's include handler as the compiler's interface.
class HlslInclude final : public ID3DXInclude {
public:
    // D3DX calls this for each #include it meets while compiling; the engine's handler finds the
    // text and its result goes back unchanged.
    HRESULT Open(D3DXINCLUDE_TYPE eType, const char* szName, const void* pParent, const void** ppData,
                 UINT* pulBytes) override
    {
        return GDRV_fn_lOpenHlslInclude(this, eType, szName, pParent, ppData, pulBytes);
    }
    HRESULT Close(const void* pData) override
    {
        GDRV_fn_vCloseHlslInclude(this, pData);
        return S_OK;
    }
};
// One object serves compiles on several threads, as it has no fields of its own.
HlslInclude g_oInclude;

const char* ProfileText(u32 ulProfile)
{
    // An index past the table gives null, which makes both compile functions fail without calling
    // D3DX.
    return ulProfile < GDRV_C_ulShaderProfileCount ? GDRV_C_aszShaderProfiles[ulProfile] : nullptr;
}

}  // namespace

// Finds the first "error X" in the compiler's messages and turns the number after it into an
// engine code; later errors are not looked at. "error X3018: ..." gives GDRV_C_lCompileX3018,
// while 1507 has a code of its own only for compiles from a file.
s32 GDRV_fn_lCompileErrorCode(const char* szText, u32 ulLength, bool bFromFile)
{
    static constexpr char kMark[] = "error X";
    // Seven characters, without the terminating zero.
    constexpr u32 kMarkLength = sizeof kMark - 1;
    // The length is tested before each comparison, so the text need not end in a zero; null text
    // skips the loop.
    for (u32 i = 0; szText && i + kMarkLength <= ulLength && szText[i]; ++i) {
        if (std::memcmp(szText + i, kMark, kMarkLength) != 0)
            continue;
        u32 ulNumber = 0;
        u32 j = i + kMarkLength;
        // Stopping once the number reaches 100000 keeps a long run of digits from overflowing; the
        // largest possible result is 999999.
        for (; j < ulLength && szText[j] >= '0' && szText[j] <= '9' && ulNumber < 100000; ++j)
            ulNumber = ulNumber * 10 + static_cast<u32>(szText[j] - '0');
        if (j == i + kMarkLength)
            return GDRV_C_lCompileOther;  // "error X" without a number
        if (ulNumber == 1507 && bFromFile)
            return GDRV_C_lCompileX1507;
        return ulNumber == 3018 ? GDRV_C_lCompileX3018
               : ulNumber == 5608 ? GDRV_C_lCompileX5608
                                  : GDRV_C_lCompileOther;
    }
    // Reached when the messages hold no "error X" at all, or when there is no text.
    return bFromFile ? GDRV_C_lCompileOther : GDRV_C_lCompileNoNumber;
}

namespace {

s32 ErrorCode(ID3DXBuffer* pErrors, bool bFromFile)
{
    return GDRV_fn_lCompileErrorCode(static_cast<const char*>(pErrors->GetBufferPointer()),
                                     pErrors->GetBufferSize(), bFromFile);
}

template <typename Shader>
u32 MicrocodeSize(Shader* pShader)
{
    // With a null buffer GetFunction only reports the byte size; a failed query counts as 0.
    UINT ulSize = 0;
    return SUCCEEDED(pShader->GetFunction(nullptr, &ulSize)) ? ulSize : 0;
}

// Takes over the caller's reference to the shader. If the wrapper can't be allocated the shader is
// released here, so the caller has nothing to clean up on failure.
GDRV_st_Shader* WrapShader(IUnknown* pShader, u32 ulSize)
{
    if (!pShader)
        return nullptr;
    auto* pst = static_cast<GDRV_st_Shader*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_Shader)));
    if (!pst) {
        pShader->Release();
        return nullptr;
    }
    // Leaves the reference count at 0, meaning that nobody holds the object yet.
    std::memset(pst, 0, sizeof *pst);
    pst->m_pShader = pShader;
    pst->m_ulSize = ulSize;
    return pst;
}

}  // namespace

IDirect3DVertexShader9* GDRV_cl_Driver::hCreateVertexShader(const DWORD* pulMicrocode, u32* pulSize)
{
    IDirect3DVertexShader9* pShader = nullptr;
    // Set before anything can fail, so a null result always comes with size 0.
    if (pulSize)
        *pulSize = 0;
    if (!pulMicrocode || !m_pDevice || FAILED(m_pDevice->CreateVertexShader(pulMicrocode, &pShader)))
        return nullptr;
    if (pulSize)
        *pulSize = MicrocodeSize(pShader);
    return pShader;
}

IDirect3DPixelShader9* GDRV_cl_Driver::hCreatePixelShader(const DWORD* pulMicrocode, u32* pulSize)
{
    // Same contract as hCreateVertexShader: null with size 0 on failure, otherwise a reference
    // that the caller owns.
    IDirect3DPixelShader9* pShader = nullptr;
    if (pulSize)
        *pulSize = 0;
    if (!pulMicrocode || !m_pDevice || FAILED(m_pDevice->CreatePixelShader(pulMicrocode, &pShader)))
        return nullptr;
    if (pulSize)
        *pulSize = MicrocodeSize(pShader);
    return pShader;
}

GDRV_st_Shader* GDRV_fn_pstCreateVertexShader(const DWORD* pulMicrocode)
{
    if (!pulMicrocode || !GDRV_g_poDriver)
        return nullptr;
    u32 ulSize = 0;
    IDirect3DVertexShader9* pShader = GDRV_g_poDriver->hCreateVertexShader(pulMicrocode, &ulSize);
    // A failed creation arrives here as null and passes through as null.
    return WrapShader(pShader, ulSize);
}

GDRV_st_Shader* GDRV_fn_pstCreatePixelShader(const DWORD* pulMicrocode)
{
    if (!pulMicrocode || !GDRV_g_poDriver)
        return nullptr;
    u32 ulSize = 0;
    IDirect3DPixelShader9* pShader = GDRV_g_poDriver->hCreatePixelShader(pulMicrocode, &ulSize);
    return WrapShader(pShader, ulSize);
}

// Uses up the caller's reference to the buffer whether or not the shader can be made. The result
// of GDRV_fn_lCompileShader can therefore be passed straight in, and a failed compile simply gives
// null.
GDRV_st_Shader* GDRV_fn_pstCreateVertexShaderFromBuffer(ID3DXBuffer* pCompiled)
{
    if (!pCompiled)
        return nullptr;
    GDRV_st_Shader* pst = GDRV_fn_pstCreateVertexShader(static_cast<const DWORD*>(pCompiled->GetBufferPointer()));
    // Only now, because the microcode pointer leads into this buffer.
    pCompiled->Release();
    return pst;
}

GDRV_st_Shader* GDRV_fn_pstCreatePixelShaderFromBuffer(ID3DXBuffer* pCompiled)
{
    if (!pCompiled)
        return nullptr;
    // The buffer is consumed as in the vertex version, so the caller must not release it again.
    GDRV_st_Shader* pst = GDRV_fn_pstCreatePixelShader(static_cast<const DWORD*>(pCompiled->GetBufferPointer()));
    pCompiled->Release();
    return pst;
}

bool GDRV_fn_bHoldShader(GDRV_st_Shader* pst)
{
    // A single kind object, made on the first call, stands for every shader hold.
    static ENG_st_HolderKind s_stKind("GDRV: shader");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

void GDRV_fn_vReleaseShader(GDRV_st_Shader* pstShader)
{
    if (!pstShader)
        return;
    // A new object has no reference yet: releasing it frees it.
    if (pstShader->m_uwRefCount > 0 && --pstShader->m_uwRefCount != 0)
        return;
    // The wrapper owns one Direct3D reference, given back while its memory can still be read.
    if (pstShader->m_pShader)
        pstShader->m_pShader->Release();
    ENG_fn_vAlignedFree16(pstShader);
}

namespace {

// Shaders compile on the main thread and on the frame workers.
std::atomic<u32> g_ulCompiledShaders{0};

}  // namespace

u32 GDRV_fn_ulCompiledShaderCount()
{
    // Relaxed order is enough, since the number is only a tally and no other data depends on it.
    return g_ulCompiledShaders.load(std::memory_order_relaxed);
}

// Success shows only in the returned buffer: *plError is written just when a failed compile leaves
// messages, and otherwise keeps the caller's value. The caller owns the returned buffer.
ID3DXBuffer* GDRV_fn_lCompileShader(const char* szText, u32 ulLength, const D3DXMACRO* pstDefines,
                                    const char* szEntry, u32 ulProfile, s32* plError, ID3DXBuffer** ppErrors)
{
    if (ppErrors)
        *ppErrors = nullptr;
    ID3DXBuffer* pCompiled = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const char* szProfile = ProfileText(ulProfile);
    if (szProfile && SUCCEEDED(D3DXCompileShader(szText, ulLength, pstDefines, &g_oInclude, szEntry, szProfile,
                                                 D3DXSHADER_PACKMATRIX_COLUMNMAJOR, &pCompiled, &pErrors,
                                                 nullptr))) {
        g_ulCompiledShaders.fetch_add(1, std::memory_order_relaxed);
        return pCompiled;
    }
    if (pCompiled)
        pCompiled->Release();
    if (pErrors) {
        if (plError)
            *plError = ErrorCode(pErrors, false);
        // Ownership of the messages passes to a caller that asked for them; it has to release the
        // buffer.
        if (ppErrors)
            *ppErrors = pErrors;
        else
            pErrors->Release();
    }
    return nullptr;
}

// Unlike GDRV_fn_lCompileShader, this sets *plError to 0 on success and never hands out the
// messages. A failure without messages leaves *plError as it was.
ID3DXBuffer* GDRV_fn_lCompileShaderFile(const char* szFile, const D3DXMACRO* pstDefines, const char* szEntry,
                                        u32 ulProfile, s32* plError)
{
    ID3DXBuffer* pCompiled = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const char* szProfile = ProfileText(ulProfile);
    if (szProfile && SUCCEEDED(D3DXCompileShaderFromFileA(szFile, pstDefines, &g_oInclude, szEntry, szProfile,
                                                          D3DXSHADER_PACKMATRIX_COLUMNMAJOR, &pCompiled, &pErrors,
                                                          nullptr))) {
        // A successful compile may still come with warnings, which are dropped here.
        if (pErrors)
            pErrors->Release();
        if (plError)
            *plError = 0;
        g_ulCompiledShaders.fetch_add(1, std::memory_order_relaxed);
        return pCompiled;
    }
    if (pCompiled)
        pCompiled->Release();
    if (pErrors) {
        // The code is read out of the message text, so this has to come before the release.
        if (plError)
            *plError = ErrorCode(pErrors, true);
        pErrors->Release();
    }
    return nullptr;
}

// Nothing is carried over: the old declarations are released and the new array starts with null
// entries. A count of 0 just frees the array.
void GDRV_cl_Driver::vResizeComArray(u32 ulCount)
{
    if (m_ppDeclarations) {
        for (u32 i = 0; i < m_uwDeclarationCount; ++i)
            if (m_ppDeclarations[i])
                m_ppDeclarations[i]->Release();
        Trov::Free(m_ppDeclarations);
    }
    // Reset before the early returns below, so a refused count or a failed allocation leaves a
    // consistent empty array.
    m_ppDeclarations = nullptr;
    m_uwDeclarationCount = 0;
    // The count is kept in a u16, so 65535 is the largest accepted.
    if (ulCount == 0 || ulCount > 0xFFFF)
        return;
    m_ppDeclarations = static_cast<IDirect3DVertexDeclaration9**>(
        Trov::GetDefaultAllocator()->Alloc(ulCount * static_cast<u32>(sizeof(IDirect3DVertexDeclaration9*))));
    if (!m_ppDeclarations)
        return;
    // The release loop above tells used entries from unused ones by null.
    std::memset(m_ppDeclarations, 0, ulCount * sizeof(IDirect3DVertexDeclaration9*));
    m_uwDeclarationCount = static_cast<u16>(ulCount);
}

IDirect3DSurface9* GDRV_cl_Driver::hCreateDepthSurface(u8 ucColourFormat, u32* pulSize, u32 ulWidth, u32 ulHeight)
{
    if (pulSize)
        *pulSize = 0;
    if (!m_pDevice || !m_pstPresentParameters)
        return nullptr;
    // A temporary interface, needed only while the depth format is chosen.
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!pD3D)
        return nullptr;
    // Format 0 stands for the back buffer's own format.
    const D3DFORMAT eColour =
        ucColourFormat ? TEX_fn_eFormatToD3D(ucColourFormat) : m_pstPresentParameters->BackBufferFormat;
    const D3DFORMAT eDepth = TEX_fn_eFormatToD3D(lChooseDepthFormat(pD3D, eColour));
    pD3D->Release();
    IDirect3DSurface9* pSurface = nullptr;
    // The multisample settings are those of the back buffer, because Direct3D 9 wants a depth
    // surface to match the render target it is used with.
    if (eDepth == D3DFMT_UNKNOWN ||
        FAILED(m_pDevice->CreateDepthStencilSurface(ulWidth, ulHeight, eDepth, m_pstPresentParameters->MultiSampleType,
                                                    m_pstPresentParameters->MultiSampleQuality, FALSE, &pSurface,
                                                    nullptr)))
        return nullptr;
    D3DSURFACE_DESC stDesc;
    // If the description can't be read, the surface is still returned and the size stays 0.
    if (pulSize && SUCCEEDED(pSurface->GetDesc(&stDesc)))
        *pulSize = GDRV_fn_ulSurfaceSize(stDesc);
    return pSurface;
}
