#pragma once
// Texture tests: a driver on the headless device, the halving switch put
// back, resources read through a load buffer over the writer's bytes, and
// texels read back from a level.
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"
#include "tools/lib/texture_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

class TEX_Test : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        m_bDegraded = TEX_g_bDegradedTextures;
        TEX_g_bDegradedTextures = 0;
    }
    void TearDown() override
    {
        for (TEX_st_Texture* pst : m_apstTextures)
            TEX_fn_vReleaseTexture(pst);
        m_apstTextures.clear();
        TEX_g_bDegradedTextures = m_bDegraded;
        GDRV_Test::TearDown();
    }
    // The machine without a format (before the driver is made).
    static void DropFormat(D3DFORMAT eFormat)
    {
        auto& astFormats = D3D9_fn_rstGetMachine().m_astFormats;
        astFormats.erase(std::remove_if(astFormats.begin(), astFormats.end(),
                                        [&](const D3D9_st_FormatSupport& st) { return st.m_eFormat == eFormat; }),
                         astFormats.end());
    }
    // Reads a resource payload; the texture is released after the test.
    TEX_st_Texture* Read(const KovaTools::Bytes& payload, bool bCube = false, u32* pulCursor = nullptr)
    {
        LOA_st_LoadBuffer oBuffer;
        oBuffer.m_pData = payload.data();
        oBuffer.m_ulLength = static_cast<u32>(payload.size());
        TEX_st_Texture* pst = TEX_fn_pstReadTextureFrom(&oBuffer, bCube);
        if (pulCursor)
            *pulCursor = oBuffer.m_ulCursor;
        oBuffer.m_pData = nullptr;
        if (pst)
            m_apstTextures.push_back(pst);
        return pst;
    }
    // Rows of a level (or of a cube face) as locked: row r starts at r x pitch.
    static std::vector<u8> Level(const TEX_st_Texture* pst, u32 ulLevel, s32 lFace = -1, u32* pulPitch = nullptr)
    {
        D3DSURFACE_DESC stDesc{};
        D3DLOCKED_RECT stRect{};
        std::vector<u8> bytes;
        if (lFace < 0) {
            auto* p = static_cast<IDirect3DTexture9*>(pst->m_pTexture);
            if (FAILED(p->GetLevelDesc(ulLevel, &stDesc)) || FAILED(p->LockRect(ulLevel, &stRect, nullptr, 0)))
                return bytes;
            bytes.assign(static_cast<u8*>(stRect.pBits),
                         static_cast<u8*>(stRect.pBits) + stRect.Pitch * D3D9_fn_ulRows(stDesc.Format, stDesc.Height));
            p->UnlockRect(ulLevel);
        } else {
            auto* p = static_cast<IDirect3DCubeTexture9*>(pst->m_pTexture);
            const auto eFace = static_cast<D3DCUBEMAP_FACES>(lFace);
            if (FAILED(p->GetLevelDesc(ulLevel, &stDesc)) || FAILED(p->LockRect(eFace, ulLevel, &stRect, nullptr, 0)))
                return bytes;
            bytes.assign(static_cast<u8*>(stRect.pBits),
                         static_cast<u8*>(stRect.pBits) + stRect.Pitch * D3D9_fn_ulRows(stDesc.Format, stDesc.Height));
            p->UnlockRect(eFace, ulLevel);
        }
        if (pulPitch)
            *pulPitch = static_cast<u32>(stRect.Pitch);
        return bytes;
    }
    static u32 Texel32(const std::vector<u8>& level, u32 ulOffset)
    {
        u32 ul = 0;
        std::memcpy(&ul, level.data() + ulOffset, 4);
        return ul;
    }

    std::vector<TEX_st_Texture*> m_apstTextures;
    u8 m_bDegraded = 0;
};
