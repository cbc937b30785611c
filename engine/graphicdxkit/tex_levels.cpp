// Texture levels as surfaces: the top surface, mip levels rebuilt from the
// level above, reduced copies, and the faces of cube textures in the
// engine's Z-up numbering.
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"

#include "platform/d3dx9/d3dx9.h"

#include <algorithm>

namespace {

// The object's 2D texture; null for a cube texture or none. A cube texture
// has no levels of its own to hand out, only faces.
IDirect3DTexture9* As2D(const TEX_st_Texture* pstTexture)
{
    if (!pstTexture || !pstTexture->m_pTexture || pstTexture->m_pTexture->GetType() != D3DRTYPE_TEXTURE)
        return nullptr;
    return static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
}

IDirect3DCubeTexture9* AsCube(const TEX_st_Texture* pstTexture)
{
    if (!pstTexture || !pstTexture->m_pTexture || pstTexture->m_pTexture->GetType() != D3DRTYPE_CUBETEXTURE)
        return nullptr;
    return static_cast<IDirect3DCubeTexture9*>(pstTexture->m_pTexture);
}

// Level ulDest of one texture from level ulSource of another (or the same)
// through the filter; the surfaces' references are dropped again.
bool CopyLevel(IDirect3DTexture9* pDest, u32 ulDest, IDirect3DTexture9* pSource, u32 ulSource, DWORD ulFilter)
{
    IDirect3DSurface9* pDestSurface = nullptr;
    IDirect3DSurface9* pSourceSurface = nullptr;
    bool bOk = SUCCEEDED(pDest->GetSurfaceLevel(ulDest, &pDestSurface)) &&
               SUCCEEDED(pSource->GetSurfaceLevel(ulSource, &pSourceSurface));
    if (bOk)
        bOk = SUCCEEDED(D3DXLoadSurfaceFromSurface(pDestSurface, nullptr, nullptr, pSourceSurface, nullptr, nullptr,
                                                   ulFilter, 0));
    if (pSourceSurface)
        pSourceSurface->Release();
    if (pDestSurface)
        pDestSurface->Release();
    return bOk;
}

}  // namespace

bool TEX_fn_bGetTopSurface(TEX_st_Texture* pstTexture, GDRV_st_Surface** ppstSurface)
{
    if (!ppstSurface)
        return false;
    *ppstSurface = nullptr;
    IDirect3DTexture9* pTexture = As2D(pstTexture);
    IDirect3DSurface9* pSurface = nullptr;
    if (!pTexture || pTexture->GetLevelCount() == 0 || FAILED(pTexture->GetSurfaceLevel(0, &pSurface)))
        return false;
    *ppstSurface = GDRV_fn_pstWrapSurface(pSurface);
    return *ppstSurface != nullptr;
}

bool TEX_fn_bRegenerateMipLevels(TEX_st_Texture* pstTexture)
{
    IDirect3DTexture9* pTexture = As2D(pstTexture);
    if (!pTexture)
        return false;
    for (u32 l = 1; l < pTexture->GetLevelCount(); ++l)
        if (!CopyLevel(pTexture, l, pTexture, l - 1, D3DX_FILTER_BOX))
            return false;
    return true;
}

TEX_st_Texture* TEX_fn_pstCreateReducedCopy(const TEX_st_Texture* pstTexture)
{
    IDirect3DTexture9* pSource = As2D(pstTexture);
    if (!pSource)
        return nullptr;
    D3DSURFACE_DESC stTop;
    if (FAILED(pSource->GetLevelDesc(0, &stTop)))
        return nullptr;
    const u32 ulSourceLevels = pSource->GetLevelCount();
    TEX_st_Texture* pstCopy = TEX_fn_pstCreateEmptyTexture();
    if (!pstCopy)
        return nullptr;
    // The copy is already the reduced one: halving it again would lose a level.
    const u8 bDegraded = TEX_g_bDegradedTextures;
    TEX_g_bDegradedTextures = 0;
    TEX_fn_vCreateTexture(TEX_fn_ucFormatFromD3D(stTop.Format), pstCopy, std::max(1u, stTop.Width / 2),
                          std::max(1u, stTop.Height / 2), std::max(1u, ulSourceLevels - 1), 0);
    TEX_g_bDegradedTextures = bDegraded;
    pstCopy->m_ucFlags = TEX_C_ucFlagReducedCopy | TEX_C_ucFlagTargetData | TEX_C_ucFlagNotRegistered;
    IDirect3DTexture9* pCopy = As2D(pstCopy);
    bool bOk = pCopy != nullptr;
    // A source of one level has no smaller level: its only level is scaled down.
    for (u32 l = 0; bOk && l < pCopy->GetLevelCount(); ++l)
        bOk = CopyLevel(pCopy, l, pSource, std::min(l + 1, ulSourceLevels - 1), D3DX_FILTER_POINT);
    if (!bOk) {
        // Never handed out: one reference so the release frees it.
        pstCopy->m_uwRefCount = 1;
        TEX_fn_vReleaseTexture(pstCopy);
        return nullptr;
    }
    return pstCopy;
}

s32 TEX_fn_lCubeFace(u32 ulFace)
{
    static constexpr D3DCUBEMAP_FACES kFaces[6] = {
        D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X, D3DCUBEMAP_FACE_POSITIVE_Z,
        D3DCUBEMAP_FACE_NEGATIVE_Z, D3DCUBEMAP_FACE_POSITIVE_Y, D3DCUBEMAP_FACE_NEGATIVE_Y,
    };
    return ulFace < 6 ? static_cast<s32>(kFaces[ulFace]) : -1;
}

bool TEX_fn_bLockCubeFace(u32 ulLevel, TEX_st_Texture* pstTexture, void** ppBits, s32* plPitch, u32 ulFace)
{
    if (!pstTexture)
        return false;
    IDirect3DCubeTexture9* pCube = AsCube(pstTexture);
    const s32 lFace = TEX_fn_lCubeFace(ulFace);
    D3DLOCKED_RECT stRect;
    if (!pCube || lFace < 0 || ulLevel >= pCube->GetLevelCount() || !ppBits || !plPitch ||
        FAILED(pCube->LockRect(static_cast<D3DCUBEMAP_FACES>(lFace), ulLevel, &stRect, nullptr, 0))) {
        pstTexture->m_ucFlags |= TEX_C_ucFlagLockFailed;
        return false;
    }
    *ppBits = stRect.pBits;
    *plPitch = stRect.Pitch;
    return true;
}

GDRV_st_Surface* TEX_fn_bGetCubeFaceSurface(TEX_st_Texture* pstTexture, u32 ulFace, u32 ulLevel)
{
    IDirect3DCubeTexture9* pCube = AsCube(pstTexture);
    const s32 lFace = TEX_fn_lCubeFace(ulFace);
    IDirect3DSurface9* pSurface = nullptr;
    if (!pCube || lFace < 0 || ulLevel >= pCube->GetLevelCount() ||
        FAILED(pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(lFace), ulLevel, &pSurface)))
        return nullptr;
    return GDRV_fn_pstWrapSurface(pSurface);
}

u16 TEX_fn_uwCubeFaceWidth(const TEX_st_Texture* pstTexture, u32 ulFace, u32 ulLevel)
{
    IDirect3DCubeTexture9* pCube = AsCube(pstTexture);
    D3DSURFACE_DESC stDesc;
    // Every face of a level has the same size; the face only has to exist.
    if (!pCube || TEX_fn_lCubeFace(ulFace) < 0 || ulLevel >= pCube->GetLevelCount() ||
        FAILED(pCube->GetLevelDesc(ulLevel, &stDesc)))
        return 0;
    return static_cast<u16>(stDesc.Width);
}
