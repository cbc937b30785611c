// Texture objects: formats, creation with fall-backs and the halving switch,
// the texture resource reader and the upload of stored level data.
#include "engine/graphicdxkit/tex_texture.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_live_set.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct FormatRow {
    u8 m_ucCode;
    D3DFORMAT m_eFormat;
    u8 m_ucBits;
};

// Codes 38 and 39 have no Direct3D format; their bits still size stored rows.
constexpr FormatRow kFormats[] = {
    {1, D3DFMT_R8G8B8, 0},         {2, D3DFMT_R5G6B5, 16},        {3, D3DFMT_X1R5G5B5, 16},
    {4, D3DFMT_X8R8G8B8, 32},      {5, D3DFMT_A8R8G8B8, 32},      {6, D3DFMT_A4R4G4B4, 16},
    {7, D3DFMT_A1R5G5B5, 16},      {8, D3DFMT_DXT1, 4},           {9, D3DFMT_DXT2, 8},
    {10, D3DFMT_DXT3, 8},          {11, D3DFMT_DXT4, 8},          {12, D3DFMT_DXT5, 8},
    {13, D3DFMT_A8, 8},            {14, D3DFMT_L8, 8},            {15, D3DFMT_YUY2, 16},
    {16, D3DFMT_D16, 16},          {17, D3DFMT_D24X8, 32},        {18, D3DFMT_D24S8, 32},
    {20, D3DFMT_V8U8, 16},         {21, D3DFMT_X8L8V8U8, 32},     {22, D3DFMT_Q8W8V8U8, 32},
    {23, D3DFMT_A2W10V10U10, 32},  {25, D3DFMT_R16F, 16},         {26, D3DFMT_R32F, 32},
    {27, D3DFMT_G16R16F, 32},      {28, D3DFMT_A8L8, 16},         {29, D3DFMT_A2R10G10B10, 32},
    {31, D3DFMT_A16B16G16R16F, 64}, {32, D3DFMT_A16B16G16R16, 64}, {34, D3DFMT_G16R16, 32},
    {35, D3DFMT_A32B32G32R32F, 128}, {38, D3DFMT_UNKNOWN, 8},     {39, D3DFMT_UNKNOWN, 4},
    {45, D3DFMT_DF16, 0},          {46, D3DFMT_DF24, 0},
};

const FormatRow* FindCode(u8 ucCode)
{
    for (const FormatRow& stRow : kFormats)
        if (stRow.m_ucCode == ucCode)
            return &stRow;
    return nullptr;
}

bool IsPow2(u32 ul)
{
    return ul && (ul & (ul - 1)) == 0;
}

u32 RoundUpPow2(u32 ul)
{
    u32 ulPow = 1;
    while (ulPow < ul && ulPow < 0x80000000u)
        ulPow <<= 1;
    return ulPow;
}

// Bytes of every level of a texture (one face of a cube), as the device made it.
template <class T>
u32 LevelBytes(T* pTexture)
{
    u32 ulBytes = 0;
    D3DSURFACE_DESC stDesc;
    for (u32 l = 0; l < pTexture->GetLevelCount(); ++l)
        if (SUCCEEDED(pTexture->GetLevelDesc(l, &stDesc)))
            ulBytes += GDRV_fn_ulSurfaceSize(stDesc);
    return ulBytes;
}

// The one replacement tried when the device refuses a format.
D3DFORMAT FallbackFormat(D3DFORMAT eFormat)
{
    switch (eFormat) {
    case D3DFMT_A8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_G16R16:
        return D3DFMT_G16R16F;
    case D3DFMT_A16B16G16R16:
        return D3DFMT_A16B16G16R16F;
    case D3DFMT_L8:
    case D3DFMT_V8U8:
    case D3DFMT_L16:
        return D3DFMT_X8R8G8B8;
    case D3DFMT_R16F:
        return D3DFMT_R32F;
    case D3DFMT_G16R16F:
        return D3DFMT_G16R16;
    case D3DFMT_A16B16G16R16F:
        return D3DFMT_A16B16G16R16;
    default:
        return eFormat;
    }
}

bool DeviceTakesFormat(const GDRV_cl_Driver* poDriver, DWORD ulUsage, D3DRESOURCETYPE eType, D3DFORMAT eFormat)
{
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!pD3D)
        return false;
    const bool bOk = poDriver->m_pstPresentParameters &&
                     SUCCEEDED(pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                       poDriver->m_pstPresentParameters->BackBufferFormat, ulUsage,
                                                       eType, eFormat));
    pD3D->Release();
    return bOk;
}

// ---------------------------------------------------------------------------
// Where stored level bytes come from: the entry's bytes as they are, or one
// zlib stream inflated as it is read. Every read is checked against what the
// entry holds and what the stream yields; nothing past either is touched.
class LevelSource {
public:
    LevelSource(const u8* pData, u32 ulAvailable, bool bZlib)
        : m_pData(pData), m_ulAvailable(ulAvailable), m_bZlib(bZlib)
    {
    }
    ~LevelSource()
    {
        if (m_bStreamOpen)
            inflateEnd(&m_stStream);
    }
    LevelSource(const LevelSource&) = delete;
    LevelSource& operator=(const LevelSource&) = delete;

    // Compressed data starts with the u32 total of the inflated bytes; the
    // levels to come must fit in it.
    bool bOpen(u64 ullNeeded)
    {
        if (!m_bZlib)
            return ullNeeded <= m_ulAvailable;
        if (m_ulAvailable < 4)
            return false;
        const u32 ulTotal = Trov::ReadU32Le(m_pData);
        if (ullNeeded > ulTotal)
            return false;
        std::memset(&m_stStream, 0, sizeof m_stStream);
        m_stStream.next_in = const_cast<Bytef*>(m_pData + 4);
        m_stStream.avail_in = m_ulAvailable - 4;
        if (inflateInit(&m_stStream) != Z_OK)
            return false;
        m_bStreamOpen = true;
        return true;
    }

    // Exactly ulSize bytes into pOut (null: read and drop them).
    bool bRead(u8* pOut, u32 ulSize)
    {
        if (!m_bZlib) {
            if (ulSize > m_ulAvailable - m_ulUsed)
                return false;
            if (pOut)
                std::memcpy(pOut, m_pData + m_ulUsed, ulSize);
            m_ulUsed += ulSize;
            return true;
        }
        u8 aucScratch[1024];
        while (ulSize > 0) {
            const u32 ulStep = pOut ? ulSize : std::min<u32>(ulSize, sizeof aucScratch);
            m_stStream.next_out = pOut ? pOut : aucScratch;
            m_stStream.avail_out = ulStep;
            const int iResult = inflate(&m_stStream, Z_SYNC_FLUSH);
            const u32 ulGot = ulStep - m_stStream.avail_out;
            if (pOut)
                pOut += ulGot;
            ulSize -= ulGot;
            if (ulSize > 0 && (iResult == Z_STREAM_END || (iResult != Z_OK && iResult != Z_BUF_ERROR) || ulGot == 0))
                return false;
        }
        return true;
    }

    // Uncompressed data is read in place: the next ulSize bytes of the
    // entry, or null when they are not all there. Compressed data: null.
    const u8* pTake(u32 ulSize)
    {
        if (m_bZlib || ulSize > m_ulAvailable - m_ulUsed)
            return nullptr;
        const u8* p = m_pData + m_ulUsed;
        m_ulUsed += ulSize;
        return p;
    }

    bool bInPlace() const { return !m_bZlib; }

    u32 ulConsumed() const { return m_bZlib ? 4 + static_cast<u32>(m_stStream.total_in) : m_ulUsed; }

private:
    const u8* m_pData;
    u32 m_ulAvailable;
    u32 m_ulUsed = 0;
    bool m_bZlib;
    bool m_bStreamOpen = false;
    z_stream m_stStream{};
};

// Bytes of one stored level of a format in the resource's layout.
u64 StoredLevelBytes(D3DFORMAT eStored, u8 ucStoredFormat, u32 ulWidth, u32 ulHeight)
{
    if (D3D9_fn_bIsBlockCompressed(eStored))
        return u64(D3D9_fn_ulPitch(eStored, ulWidth)) * D3D9_fn_ulRows(eStored, ulHeight);
    return u64(ulWidth) * TEX_fn_ulFormatBits(ucStoredFormat) / 8 * ulHeight;
}

// A 2D texture or one face of a cube, whichever the object holds.
struct LevelTarget {
    IDirect3DTexture9* m_p2D = nullptr;
    IDirect3DCubeTexture9* m_pCube = nullptr;
    D3DCUBEMAP_FACES m_eFace = D3DCUBEMAP_FACE_POSITIVE_X;

    bool bDesc(u32 ulLevel, D3DSURFACE_DESC* pstDesc) const
    {
        return m_p2D ? SUCCEEDED(m_p2D->GetLevelDesc(ulLevel, pstDesc))
                     : SUCCEEDED(m_pCube->GetLevelDesc(ulLevel, pstDesc));
    }
    bool bLock(u32 ulLevel, D3DLOCKED_RECT* pstRect) const
    {
        return m_p2D ? SUCCEEDED(m_p2D->LockRect(ulLevel, pstRect, nullptr, 0))
                     : SUCCEEDED(m_pCube->LockRect(m_eFace, ulLevel, pstRect, nullptr, 0));
    }
    void vUnlock(u32 ulLevel) const
    {
        if (m_p2D)
            m_p2D->UnlockRect(ulLevel);
        else
            m_pCube->UnlockRect(m_eFace, ulLevel);
    }
};

// Texels of a stored row into a row of the created format. Only L8 into
// X8R8G8B8 and A8 into A8R8G8B8 are converted; others stay as created.
// Texels are the device's 32-bit colours, in the machine's own byte order.
void ConvertRow(u8* pDest, D3DFORMAT eDest, const u8* pSource, u8 ucStored, u32 ulWidth)
{
    u32 ulBase, ulScale;
    if (eDest == D3DFMT_X8R8G8B8 && ucStored == TEX_C_ucFormatL8) {
        ulBase = 0xFF000000u;  // opaque grey
        ulScale = 0x010101u;
    } else if (eDest == D3DFMT_A8R8G8B8 && ucStored == TEX_C_ucFormatA8) {
        ulBase = 0xFFFFFFu;  // white with the stored alpha
        ulScale = 0x1000000u;
    } else {
        return;
    }
    for (u32 x = 0; x < ulWidth; ++x) {
        const u32 ulTexel = ulBase + pSource[x] * ulScale;
        std::memcpy(pDest + 4 * x, &ulTexel, 4);
    }
}

s32 UploadLevels(TEX_st_Texture* pstTexture, const u8* pData, u8 ucStoredFormat, u32 ulAvailable, u32* pulConsumed,
                 bool bCube)
{
    if (pulConsumed)
        *pulConsumed = 0;
    if (!pstTexture || !pstTexture->m_pTexture)
        return 1;
    const u32 ulFaces = bCube ? 6 : 1;
    LevelTarget stTarget;
    if (bCube)
        stTarget.m_pCube = static_cast<IDirect3DCubeTexture9*>(pstTexture->m_pTexture);
    else
        stTarget.m_p2D = static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
    const u32 ulLevels = pstTexture->m_pTexture->GetLevelCount();
    D3DSURFACE_DESC stTop;
    if (ulLevels == 0 || !stTarget.bDesc(0, &stTop))
        return 0;
    const D3DFORMAT eStored = TEX_fn_eFormatToD3D(ucStoredFormat);
    const bool bDirect = eStored == stTop.Format;
    const bool bSkipTop = (pstTexture->m_ucDataFlags & TEX_C_ucDataTopSkipped) != 0;
    // The converted path reads stored rows of width x bits / 8; a stored
    // format without bits (or block-compressed) cannot be converted.
    if (!bDirect && (TEX_fn_ulFormatBits(ucStoredFormat) == 0 || D3D9_fn_bIsBlockCompressed(eStored)))
        return 0;

    // The stored top level that the halving switch drops: four times the
    // created level 0 per face.
    D3DSURFACE_DESC stDesc;
    const u64 ullSkipped = bSkipTop ? 4ull * GDRV_fn_ulSurfaceSize(stTop) * ulFaces : 0;
    u64 ullNeeded = ullSkipped;
    const bool bWrite = !(pstTexture->m_ucCreationFlags & TEX_C_ucCreateRenderTarget) || !bDirect;
    for (u32 l = 0; l < ulLevels; ++l) {
        if (!stTarget.bDesc(l, &stDesc))
            return 0;
        ullNeeded += ulFaces * StoredLevelBytes(bDirect ? stDesc.Format : eStored, ucStoredFormat, stDesc.Width,
                                                stDesc.Height);
    }
    const bool bZlib = (pstTexture->m_ucDataFlags & TEX_C_ucDataCompressed) != 0;
    if (!bWrite)
        return 1;  // render targets take no stored levels
    LevelSource oSource(pData, ulAvailable, bZlib);
    if (!oSource.bOpen(ullNeeded) || ullNeeded > 0xFFFFFFFFull)
        return 0;
    if (ullSkipped && !oSource.bRead(nullptr, static_cast<u32>(ullSkipped)))
        return 0;
    // Inflated rows of the converted path pass through one scratch row.
    u8* pRow = nullptr;
    if (!bDirect && bZlib) {
        pRow = static_cast<u8*>(ENG_fn_pAlignedAlloc16(
            std::max<u32>(16, static_cast<u32>(u64(stTop.Width) * TEX_fn_ulFormatBits(ucStoredFormat) / 8))));
        if (!pRow)
            return 0;
    }
    s32 lResult = 1;
    for (u32 l = 0; l < ulLevels && lResult; ++l) {
        for (u32 f = 0; f < ulFaces && lResult; ++f) {
            stTarget.m_eFace = static_cast<D3DCUBEMAP_FACES>(f);
            D3DLOCKED_RECT stRect;
            if (!stTarget.bDesc(l, &stDesc) || !stTarget.bLock(l, &stRect)) {
                lResult = 0;
                break;
            }
            auto* pDest = static_cast<u8*>(stRect.pBits);
            const u32 ulRows = D3D9_fn_ulRows(stDesc.Format, stDesc.Height);
            if (bDirect) {
                // A row of blocks is stored in as many bytes as the locked pitch.
                const u32 ulRowBytes = D3D9_fn_bIsBlockCompressed(stDesc.Format)
                                           ? static_cast<u32>(stRect.Pitch)
                                           : static_cast<u32>(StoredLevelBytes(eStored, ucStoredFormat, stDesc.Width, 1));
                if (ulRowBytes == static_cast<u32>(stRect.Pitch)) {
                    // Rows without padding between them are read in one go.
                    if (!oSource.bRead(pDest, ulRowBytes * ulRows))
                        lResult = 0;
                } else {
                    for (u32 r = 0; r < ulRows && lResult; ++r, pDest += stRect.Pitch)
                        if (!oSource.bRead(pDest, ulRowBytes))
                            lResult = 0;
                }
            } else {
                const u32 ulRowBytes = static_cast<u32>(u64(stDesc.Width) * TEX_fn_ulFormatBits(ucStoredFormat) / 8);
                for (u32 r = 0; r < ulRows && lResult; ++r, pDest += stRect.Pitch) {
                    const u8* pStored = oSource.bInPlace() ? oSource.pTake(ulRowBytes)
                                        : oSource.bRead(pRow, ulRowBytes) ? pRow
                                                                          : nullptr;
                    if (!pStored)
                        lResult = 0;
                    else
                        ConvertRow(pDest, stDesc.Format, pStored, ucStoredFormat, stDesc.Width);
                }
            }
            stTarget.vUnlock(l);
        }
    }
    ENG_fn_vAlignedFree16(pRow);
    if (pulConsumed)
        *pulConsumed = oSource.ulConsumed();
    return lResult;
}

// Fills the object's fields after creation (the texture may be null). Its
// count is left alone: an object made again in place (a render target after
// a device reset, an image uploaded again) keeps its holders, and one that
// another task adds meanwhile is not lost.
void FillObject(TEX_st_Texture* pstTexture, IDirect3DBaseTexture9* pTexture, u8 ucCreationFlags, u32 ulSize)
{
    pstTexture->m_ucFlags = 0;
    pstTexture->m_ucCreationFlags = ucCreationFlags;
    pstTexture->m_ulMemorySize = ulSize;
    pstTexture->m_pTexture = pTexture;
    if (pTexture)
        GDRV_fn_vSetTrackedOwner(pTexture, &pstTexture->m_pTexture);
}

}  // namespace

// ---------------------------------------------------------------------------
D3DFORMAT TEX_fn_eFormatToD3D(u8 ucFormat)
{
    const FormatRow* pstRow = FindCode(ucFormat);
    return pstRow ? pstRow->m_eFormat : D3DFMT_UNKNOWN;
}

u8 TEX_fn_ucFormatFromD3D(D3DFORMAT eFormat)
{
    if (eFormat == D3DFMT_UNKNOWN)
        return 0;
    for (const FormatRow& stRow : kFormats)
        if (stRow.m_eFormat == eFormat)
            return stRow.m_ucCode;
    return 0;
}

u32 TEX_fn_ulFormatBits(u8 ucFormat)
{
    const FormatRow* pstRow = FindCode(ucFormat);
    return pstRow ? pstRow->m_ucBits : 0;
}

bool TEX_fn_bIsDxtFormat(u8 ucFormat)
{
    return ucFormat >= TEX_C_ucFormatDXT1 && ucFormat <= TEX_C_ucFormatDXT5;
}

u8 TEX_fn_ucMipLevelsFor(u32 ulWidth, u32 ulHeight, u8 ucFormat)
{
    u32 ulMax = std::max(ulWidth, ulHeight);
    s32 lLevels = 0;
    while (ulMax) {
        ++lLevels;
        ulMax >>= 1;
    }
    if (TEX_fn_bIsDxtFormat(ucFormat))
        lLevels -= 2;
    return static_cast<u8>(std::max(lLevels, 1));
}

IDirect3DTexture9* GDRV_cl_Driver::hCreateTexture(u8 ucFormat, u32 ulWidth, u32 ulHeight, u32 ulLevels,
                                                   u8 ucCreationFlags, u32* pulSize)
{
    if (pulSize)
        *pulSize = 0;
    D3DPOOL ePool = D3DPOOL_MANAGED;
    DWORD ulUsage = 0;
    if (ucCreationFlags & TEX_C_ucCreateRenderTarget) {
        ePool = D3DPOOL_DEFAULT;
        ulUsage |= D3DUSAGE_RENDERTARGET;
        if (ucFormat >= 31 && ucFormat <= 33)
            ucFormat = TEX_C_ucFormatA8R8G8B8;
    }
    if (ucCreationFlags & TEX_C_ucCreateDepthStencil) {
        ePool = D3DPOOL_DEFAULT;
        ulUsage |= D3DUSAGE_DEPTHSTENCIL;
    }
    if (ucCreationFlags & TEX_C_ucCreateDynamic) {
        ePool = D3DPOOL_DEFAULT;
        ulUsage |= D3DUSAGE_DYNAMIC;
    }
    if (ucCreationFlags & TEX_C_ucCreateAutoMipmaps)
        ulUsage |= D3DUSAGE_AUTOGENMIPMAP;
    D3DFORMAT eFormat = TEX_fn_eFormatToD3D(ucFormat);
    if (eFormat == D3DFMT_A16B16G16R16 && bCheckSurfaceFormat(D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET))
        eFormat = D3DFMT_A16B16G16R16F;
    if (!DeviceTakesFormat(this, ulUsage, D3DRTYPE_TEXTURE, eFormat))
        eFormat = FallbackFormat(eFormat);
    if (!(m_ulCapsFlags & GDRV_C_ulCapsNonPow2)) {
        ulWidth = RoundUpPow2(ulWidth);
        ulHeight = RoundUpPow2(ulHeight);
    }
    IDirect3DTexture9* pTexture = nullptr;
    if (!m_pDevice ||
        FAILED(m_pDevice->CreateTexture(ulWidth, ulHeight, ulLevels, ulUsage, eFormat, ePool, &pTexture, nullptr)))
        return nullptr;
    if (pulSize)
        *pulSize = LevelBytes(pTexture);
    if (ePool == D3DPOOL_DEFAULT)
        GDRV_fn_vTrackResource(pTexture, (ulWidth << 16) | (ulHeight & 0xFFFF), GDRV_e_TrackedTexture,
                               "GDRV_cl_Driver::hCreateTexture");
    return pTexture;
}

IDirect3DCubeTexture9* GDRV_cl_Driver::hCreateCubeTexture(u8 ucFormat, u32 ulEdge, u32 ulLevels, u8 ucCreationFlags,
                                                          u32* pulSize)
{
    if (pulSize)
        *pulSize = 0;
    if (m_pstCaps && (m_pstCaps->TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2))
        ulEdge = RoundUpPow2(ulEdge);
    D3DFORMAT eFormat = TEX_fn_eFormatToD3D(ucFormat);
    if (eFormat == D3DFMT_A16B16G16R16 && bCheckSurfaceFormat(D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET))
        eFormat = D3DFMT_A16B16G16R16F;
    DWORD ulUsage = 0;
    if (ucCreationFlags & TEX_C_ucCreateDynamic)
        ulUsage |= D3DUSAGE_DYNAMIC;
    if (ucCreationFlags & TEX_C_ucCreateRenderTarget)
        ulUsage |= D3DUSAGE_RENDERTARGET;
    const D3DPOOL ePool = ulUsage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    IDirect3DCubeTexture9* pTexture = nullptr;
    if (!m_pDevice ||
        FAILED(m_pDevice->CreateCubeTexture(ulEdge, ulLevels, ulUsage, eFormat, ePool, &pTexture, nullptr)))
        return nullptr;
    if (pulSize)
        *pulSize = 6 * LevelBytes(pTexture);
    if (ePool == D3DPOOL_DEFAULT)
        GDRV_fn_vTrackResource(pTexture, ulEdge << 16, GDRV_e_TrackedCubeTexture, "GDRV_cl_Driver::hCreateCubeTexture");
    return pTexture;
}

IDirect3DTexture9* GDRV_cl_Driver::CreateColorRemapTexture()
{
    IDirect3DTexture9* pTexture = nullptr;
    if (!m_pDevice || FAILED(m_pDevice->CreateTexture(256, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                      &pTexture, nullptr)))
        return nullptr;
    GDRV_fn_vTrackResource(pTexture, (256u << 16) | 1u, GDRV_e_TrackedTexture, "GDRV_cl_Driver::CreateColorRemapTexture");
    return pTexture;
}

void TEX_fn_vCreateTexture(u8 ucFormat, TEX_st_Texture* pstTexture, u32 ulWidth, u32 ulHeight, u32 ulLevels,
                           u8 ucCreationFlags)
{
    pstTexture->m_ucDataFlags = 0;
    if (TEX_g_bDegradedTextures && ulLevels > 1) {
        pstTexture->m_ucDataFlags = TEX_C_ucDataTopSkipped;
        ulWidth = std::max<u32>(1, ulWidth / 2);
        ulHeight = std::max<u32>(1, ulHeight / 2);
        --ulLevels;
    }
    u32 ulSize = 0;
    IDirect3DTexture9* pTexture = nullptr;
    if (ucFormat && GDRV_g_poDriver)
        pTexture = GDRV_g_poDriver->hCreateTexture(ucFormat, ulWidth, ulHeight, ulLevels, ucCreationFlags, &ulSize);
    FillObject(pstTexture, pTexture, ucCreationFlags, ulSize);
    D3DSURFACE_DESC stDesc;
    if (pTexture && SUCCEEDED(pTexture->GetLevelDesc(0, &stDesc))) {
        pstTexture->m_ucFormat = TEX_fn_ucFormatFromD3D(stDesc.Format);
        pstTexture->m_uwWidth = static_cast<u16>(stDesc.Width);
        pstTexture->m_uwHeight = static_cast<u16>(stDesc.Height);
        pstTexture->m_ucLevelCount = static_cast<u8>(pTexture->GetLevelCount());
        if (!IsPow2(stDesc.Width) || !IsPow2(stDesc.Height))
            pstTexture->m_ucDataFlags |= TEX_C_ucDataNonPow2;
    }
}

void TEX_fn_vCreateCubeTexture(u8 ucFormat, TEX_st_Texture* pstTexture, u32 ulEdge, u32 ulLevels, u8 ucCreationFlags)
{
    pstTexture->m_ucDataFlags = 0;
    if (TEX_g_bDegradedTextures && ulLevels > 1) {
        pstTexture->m_ucDataFlags = TEX_C_ucDataTopSkipped;
        ulEdge = std::max<u32>(1, ulEdge / 2);
        --ulLevels;
    }
    u32 ulSize = 0;
    IDirect3DCubeTexture9* pTexture = nullptr;
    if (ucFormat && GDRV_g_poDriver)
        pTexture = GDRV_g_poDriver->hCreateCubeTexture(ucFormat, ulEdge, ulLevels, ucCreationFlags, &ulSize);
    FillObject(pstTexture, pTexture, ucCreationFlags, ulSize);
    D3DSURFACE_DESC stDesc;
    if (pTexture && SUCCEEDED(pTexture->GetLevelDesc(0, &stDesc))) {
        pstTexture->m_ucFormat = TEX_fn_ucFormatFromD3D(stDesc.Format);
        pstTexture->m_uwWidth = static_cast<u16>(stDesc.Width);
        pstTexture->m_uwHeight = static_cast<u16>(stDesc.Height);
        pstTexture->m_ucLevelCount = static_cast<u8>(pTexture->GetLevelCount());
    }
}

namespace {

// Every texture made here and not yet freed: a handle from outside is a
// texture only when it is one of these.
ENG_cl_LiveSet& Live()
{
    static ENG_cl_LiveSet s_oLive;
    return s_oLive;
}

}  // namespace

TEX_st_Texture* TEX_fn_pstCreateEmptyTexture()
{
    auto* pst = static_cast<TEX_st_Texture*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_Texture)));
    if (pst) {
        std::memset(pst, 0, sizeof *pst);
        Live().vAdd(pst);
    }
    return pst;
}

bool TEX_fn_bIsLiveTexture(const void* pTexture)
{
    return Live().bHas(pTexture);
}

namespace {

std::atomic<void (*)(const void*)> g_pfnTextureFreeListener{nullptr};

}  // namespace

void TEX_fn_vSetFreeListener(void (*pfnFreed)(const void* pTexture))
{
    g_pfnTextureFreeListener.store(pfnFreed);
}

namespace {

// Scripts take texture references on the AI task while Draw lets its own go:
// each change of a count, and the last release with its leaving the live
// set, is one step under this lock.
std::mutex& CountLock()
{
    static std::mutex s_oLock;
    return s_oLock;
}

// A count of 0 means no holder at every door (a texture just made or just
// loaded): its first holder makes it 1 and the last release frees it, so a
// maker that keeps what it made counts itself. A full count refuses the
// holder, which then holds nothing, rather than wrap to a count the next
// release would free under the others.
bool HoldLocked(TEX_st_Texture* pstTexture)
{
    if (pstTexture->m_uwRefCount == 0xFFFF) {
        static std::atomic<bool> s_bSaid{false};
        if (!s_bSaid.exchange(true))
            Trov::LogF(Trov::LogWarning, "TEX: texture %p has 65535 holders; a further holder does not keep it\n",
                       static_cast<void*>(pstTexture));
        return false;
    }
    ++pstTexture->m_uwRefCount;
    return true;
}

}  // namespace

bool TEX_fn_bAddTextureReference(const void* pTexture)
{
    if (!pTexture)
        return false;
    const std::lock_guard<std::mutex> oGuard(CountLock());
    return HoldLocked(static_cast<TEX_st_Texture*>(const_cast<void*>(pTexture)));
}

bool TEX_fn_bHoldTexture(TEX_st_Texture* pstTexture)
{
    if (!pstTexture)
        return false;
    const std::lock_guard<std::mutex> oGuard(CountLock());
    return HoldLocked(pstTexture);
}

u16 TEX_fn_uwTextureHolders(const TEX_st_Texture* pstTexture)
{
    if (!pstTexture)
        return 0;
    const std::lock_guard<std::mutex> oGuard(CountLock());
    return pstTexture->m_uwRefCount;
}

bool TEX_fn_bHoldIfLive(const void* pTexture)
{
    if (!pTexture)
        return false;
    const std::lock_guard<std::mutex> oGuard(CountLock());
    return Live().bHas(pTexture) && HoldLocked(static_cast<TEX_st_Texture*>(const_cast<void*>(pTexture)));
}

TEX_st_Texture* TEX_fn_pstCreateFilledTexture(u32 ulWidth, u32 ulHeight, u8 ucFormat, u8 ucCreationFlags)
{
    TEX_st_Texture* pst = TEX_fn_pstCreateEmptyTexture();
    if (pst)
        TEX_fn_vCreateTexture(ucFormat, pst, ulWidth, ulHeight, 1, ucCreationFlags);
    return pst;
}

s32 TEX_fn_lUploadTextureData(TEX_st_Texture* pstTexture, const u8* pData, u8 ucStoredFormat, u32 ulAvailable,
                              u32* pulConsumed)
{
    return UploadLevels(pstTexture, pData, ucStoredFormat, ulAvailable, pulConsumed, false);
}

s32 TEX_fn_lUploadCubeTextureData(TEX_st_Texture* pstTexture, const u8* pData, u8 ucStoredFormat, u32 ulAvailable,
                                  u32* pulConsumed)
{
    return UploadLevels(pstTexture, pData, ucStoredFormat, ulAvailable, pulConsumed, true);
}

TEX_st_Texture* TEX_fn_pstReadTextureFrom(LOA_st_LoadBuffer* pBuffer, bool bCube, const char** pszWhy)
{
    const char* szUnused = nullptr;
    const char*& szWhy = pszWhy ? *pszWhy : szUnused;
    szWhy = nullptr;
    const u32 ulResourceFlags = LOA_fn_ulReadInt(pBuffer);
    const u16 uwVersion = (ulResourceFlags & TEX_C_ulResourceVersioned) ? LOA_fn_uwReadShort(pBuffer) : 0;
    if (uwVersion > TEX_C_uwNewestResourceVersion) {
        szWhy = "its version is newer than 2, the newest known";
        return nullptr;
    }
    if (uwVersion < 2)
        LOA_fn_ucReadByte(pBuffer);
    LOA_fn_uwReadShort(pBuffer);  // reserved
    const u16 uwWidth = LOA_fn_uwReadShort(pBuffer);
    const u16 uwHeight = LOA_fn_uwReadShort(pBuffer);
    const u8 ucStoredLevels = LOA_fn_ucReadByte(pBuffer);
    u8 ucFormat = LOA_fn_ucReadByte(pBuffer);
    const u8 ucTextureFlags = LOA_fn_ucReadByte(pBuffer);
    const u8 ucCreationFlags = LOA_fn_ucReadByte(pBuffer);
    if (LOA_fn_bIsOverrun(pBuffer)) {
        szWhy = "it cannot be read whole";
        return nullptr;
    }
    if (uwWidth == 0 || uwHeight == 0 || ucStoredLevels == 0) {
        szWhy = "a size or level count of 0";
        return nullptr;
    }
    // Older files numbered the codes after 12 one higher; version 0 had two
    // more codes of its own.
    if (uwVersion <= 1 && ucFormat > 12)
        --ucFormat;
    if (uwVersion == 0) {
        if (ucFormat == 43)
            ucFormat = TEX_C_ucFormatNoDevice8;
        else if (ucFormat == 44)
            ucFormat = TEX_C_ucFormatNoDevice4;
    }
    // Codes 38 and 39 and those the engine does not know have no device
    // format: creation could only fail.
    if (TEX_fn_eFormatToD3D(ucFormat) == D3DFMT_UNKNOWN) {
        szWhy = "its format code has no device format";
        return nullptr;
    }
    TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
    if (!pstTexture) {
        szWhy = "no memory for the texture";
        return nullptr;
    }
    const u8 ucLevels = std::min(ucStoredLevels, TEX_fn_ucMipLevelsFor(uwWidth, uwHeight, ucFormat));
    if (bCube) {
        TEX_fn_vCreateCubeTexture(ucFormat, pstTexture, uwWidth, ucLevels, ucCreationFlags);
        pstTexture->m_uwFlags2 |= TEX_C_uwFlags2Cube;
    } else {
        TEX_fn_vCreateTexture(ucFormat, pstTexture, uwWidth, uwHeight, ucLevels, ucCreationFlags);
    }
    // A loaded texture is a plain object that the loader records: a stored
    // byte claiming otherwise (a render-target object, or one the loader does
    // not know) would free it the wrong way or leave the loader a freed pointer.
    pstTexture->m_ucFlags = ucTextureFlags & ~(TEX_C_ucFlagRenderTarget | TEX_C_ucFlagNotRegistered);
    if (ulResourceFlags & TEX_C_ulResourceZlib)
        pstTexture->m_ucDataFlags |= TEX_C_ucDataCompressed;
    else
        pstTexture->m_ucDataFlags &= ~TEX_C_ucDataCompressed;
    const u8* pData = pBuffer->m_pData + pBuffer->m_ulCursor;
    u32 ulConsumed = 0;
    const s32 lOk = bCube ? TEX_fn_lUploadCubeTextureData(pstTexture, pData, ucFormat, LOA_fn_ulRemaining(pBuffer),
                                                          &ulConsumed)
                          : TEX_fn_lUploadTextureData(pstTexture, pData, ucFormat, LOA_fn_ulRemaining(pBuffer),
                                                      &ulConsumed);
    if (!lOk) {
        // Not registered yet: the loader must not be asked to forget it.
        pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        pstTexture->m_ucFlags &= ~TEX_C_ucFlagRenderTarget;
        pstTexture->m_uwRefCount = 1;
        TEX_fn_vReleaseTexture(pstTexture);
        szWhy = "its level data cannot be read whole";
        return nullptr;
    }
    pBuffer->m_ulCursor += ulConsumed;
    return pstTexture;
}

TEX_st_Texture* TEX_fn_pstReadTexture(s32 lIndex, const char** pszWhy)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer || !pBuffer->m_pData)
        return nullptr;
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    const bool bCube = poKeys && poKeys->uwGetIndexType(lIndex) == TEX_C_uwTypeCubeTexture;
    return TEX_fn_pstReadTextureFrom(pBuffer, bCube, pszWhy);
}

void TEX_fn_vSetTextureFlags(TEX_st_Texture* pstTexture, u32 ulFlags)
{
    if (pstTexture)
        pstTexture->m_ucFlags |= static_cast<u8>(ulFlags);
}

void TEX_fn_vReleaseTexture(TEX_st_Texture* pstTexture)
{
    if (!pstTexture)
        return;
    // A render target's texture is counted like any other (the pool that
    // made it is one of its holders) but is freed as the render target it
    // begins: its data, its entry and the object go together. Its flags are
    // read only by the last holder, under the lock: a target made again in
    // place clears them for a moment, and whoever makes it again holds it,
    // so no release that is not the last reads them.
    bool bTarget = false;
    {
        const std::lock_guard<std::mutex> oGuard(CountLock());
        if (pstTexture->m_uwRefCount > 0 && --pstTexture->m_uwRefCount != 0)
            return;
        bTarget = pstTexture->m_ucFlags & TEX_C_ucFlagRenderTarget;
        if (!bTarget)
            Live().vRemove(pstTexture);
    }
    if (bTarget) {
        TEX_fn_vFreeRenderTarget(reinterpret_cast<TEX_st_RenderTarget*>(pstTexture));
        return;
    }
    if (auto pfnFreed = g_pfnTextureFreeListener.load())
        pfnFreed(pstTexture);
    if (!(pstTexture->m_ucFlags & TEX_C_ucFlagNotRegistered))
        BIG_fn_bForgetObject(pstTexture);
    GDRV_fn_vForgetTrackedOwner(&pstTexture->m_pTexture);
    if (pstTexture->m_pTexture) {
        GDRV_fn_lUntrackResource(pstTexture->m_pTexture);
        pstTexture->m_pTexture->Release();
    }
    ENG_fn_vAlignedFree16(pstTexture);
}
