#pragma once
// The scene pass in pixels, with the Direct3D stand-in drawing through OpenGL
// (the on_gl runs): quads of both vertex kinds facing a camera that looks
// along +Y, textured with four coloured quadrants or one colour, drawn by the
// real scene pass with the default options. The ordinary run has no pixels to
// read and skips them.
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/render/shw_shadow_maps.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/world/gao_object.h"
#include "render_object_fixtures.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <deque>
#include <vector>

namespace ren_object_test {

constexpr u32 kClear = 0x00102030;
// The quadrants' colours: top left, top right, bottom left, bottom right
// of the texture.
constexpr u32 kQuadrants[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};
// Constant colours of a built graph: red, green, blue, alpha, intensity.
constexpr f32 kBlack[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
constexpr f32 kWhite[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

class ScenePixelsTest : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        REN_ObjectDrawTest::SetUp();
        // The default options: nothing compiles at run time.
        SHD_g_bCompileShadersIfMissing = 0;
        D3D9_fn_vLogDraws(Device(), false);
        m_lSavedBlur = ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality];
        // The depth passes draw through the renderer's default material.
        REN_fn_vCreateDefaultMaterials();
    }
    void TearDown() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        m_p->m_VisibleVisuals.m_ulCount = 0;
        for (ENG_st_Array& a : m_p->m_aRenderLists)
            a.m_ulCount = 0;
        // The skinned quads' stand-in skeleton is no resource to release.
        for (GDRV_st_Geometry* pst : m_apGeometries)
            pst->m_pstSkeleton = nullptr;
        ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = m_lSavedBlur;
        REN_fn_vReleaseDefaultMaterials();
        REN_ObjectDrawTest::TearDown();
    }

    // A 4 x 4 texture of four 2 x 2 quadrants in the colours above.
    TEX_st_Texture* Quadrants(MAT_st_Material* pstMaterial)
    {
        TEX_st_Texture* pst = Texture(pstMaterial, 0, 0);
        if (!pst)
            return nullptr;
        auto* pTexture = static_cast<IDirect3DTexture9*>(pst->m_pTexture);
        D3DLOCKED_RECT st = {};
        EXPECT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) {
                const u32 ul = 0xFF000000u | kQuadrants[(y / 2) * 2 + x / 2];
                std::memcpy(static_cast<u8*>(st.pBits) + y * st.Pitch + x * 4, &ul, 4);
            }
        pTexture->UnlockRect(0);
        return pst;
    }

    // A 2 x 2 quad facing the camera (which looks along +Y from the origin,
    // Z up) with its centre at (x, 5, 0): the texture's top left at the
    // quad's top left. Float records (64 bytes) or compressed ones (32
    // bytes, positions in the box's frame, coordinates in 1/1024). A skinned
    // one is compressed, and each vertex leans wholly on the sub-mesh's first
    // palette entry.
    GDRV_st_Mesh* QuadMesh(f32 fCentreX, bool bCompressed, bool bSkinned = false)
    {
        GDRV_st_Mesh* pst = Mesh(1);
        if (!pst)
            return nullptr;
        pst->m_afBoxMin[0] = fCentreX - 1.0f;
        pst->m_afBoxMax[0] = fCentreX + 1.0f;
        if (bSkinned)
            pst->m_ulFlags |= GDRV_C_ulMeshSkinned;
        pst->m_afBoxMin[1] = pst->m_afBoxMax[1] = 5.0f;
        // x, z; the fixture's triangles (0 1 2, 2 1 3) face the camera.
        const f32 aafCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        auto* pBuffer = static_cast<IDirect3DVertexBuffer9*>(pst->m_pstVertexBuffer->m_pBuffer);
        if (bCompressed) {
            pst->m_ulFlags |= GDRV_C_ulMeshCompressed;
            GDRV_fn_pstSelectMeshVertexFormat(pst);
            EXPECT_EQ(pst->m_ucVertexFormat, bSkinned ? GDRV_C_ucFormatSkinnedDec3N : GDRV_C_ucFormatPackedDec3N);
            GDRV_fn_vReleaseBuffer(pst->m_pstVertexBuffer);
            pst->m_pstVertexBuffer = nullptr;
            GDRV_fn_vCreateVertexBuffer(4 * GDRV_C_ucPackedStride, &pst->m_pstVertexBuffer);
            pBuffer = static_cast<IDirect3DVertexBuffer9*>(pst->m_pstVertexBuffer->m_pBuffer);
        }
        void* pv = nullptr;
        EXPECT_EQ(pBuffer->Lock(0, 0, &pv, 0), D3D_OK);
        for (u32 v = 0; v < 4; ++v) {
            const f32 u = aafCorners[v][0] < 0 ? 0.0f : 1.0f, t = aafCorners[v][1] > 0 ? 0.0f : 1.0f;
            if (bCompressed) {
                // Half extent 1 around the box centre: x * w / 32767^2 units.
                u8* p = static_cast<u8*>(pv) + v * GDRV_C_ucPackedStride;
                std::memset(p, 0, GDRV_C_ucPackedStride);
                const s16 aw[6] = {static_cast<s16>(aafCorners[v][0] * 32767), 0,
                                   static_cast<s16>(aafCorners[v][1] * 32767), 32767,
                                   static_cast<s16>(u * 1024), static_cast<s16>(t * 1024)};
                std::memcpy(p, aw, sizeof aw);
                const u32 ulWhite = 0xFFFFFFFF;
                if (bSkinned) {
                    // The colour, then the weights (the first index's in the
                    // lowest byte) and the indices.
                    std::memcpy(p + 12, &ulWhite, 4);
                    const u8 aucWeights[4] = {255, 0, 0, 0}, aucIndices[4] = {0, 1, 0, 0};
                    std::memcpy(p + 16, aucWeights, 4);
                    std::memcpy(p + 20, aucIndices, 4);
                } else {
                    std::memcpy(p + 20, &ulWhite, 4);
                }
            } else {
                u8* p = static_cast<u8*>(pv) + v * kQuadStride;
                const f32 af[5] = {fCentreX + aafCorners[v][0], 5.0f, aafCorners[v][1], u, t};
                std::memcpy(p, af, sizeof af);
                // The normal faces the camera.
                const f32 afNormal[3] = {0.0f, -1.0f, 0.0f};
                std::memcpy(p + 40, afNormal, sizeof afNormal);
            }
        }
        pBuffer->Unlock();
        return pst;
    }

    // A visual of one quad in its own object, visible to the scene pass. A
    // skinned quad is placed at (x, 5, 0) by its pose: its vertices lie
    // around (0, 5, 0) and its sub-mesh's palette names bone 1, which moves
    // them x along X; bone 0, named second and weighted nothing, would throw
    // them out of view.
    GAO_st_Visual* QuadVisual(f32 fCentreX, bool bCompressed, MAT_st_Material* pstMaterial, bool bSkinned = false)
    {
        GDRV_st_Geometry* pstGeometry = GDRV_fn_pstAllocGeometry(1, 1);
        EXPECT_NE(pstGeometry, nullptr);
        pstGeometry->m_uwRefCount = 1;
        m_apGeometries.push_back(pstGeometry);
        GDRV_st_GeometryElement& st = pstGeometry->m_astElements[0];
        GDRV_st_Mesh* pstMesh = QuadMesh(bSkinned ? 0.0f : fCentreX, bCompressed || bSkinned, bSkinned);
        ++pstMesh->m_uwRefCount;
        if (bSkinned) {
            // Only the skeleton's presence is read on the way to the draw.
            pstGeometry->m_pstSkeleton = reinterpret_cast<GDRV_st_Skeleton*>(&m_aoObjects);
            auto* pstBones = static_cast<GDRV_st_BonePalette*>(ENG_fn_pAlignedAlloc16(2u + 2u));
            pstBones->m_ucRefCount = 1;
            pstBones->m_ucLength = 2;
            pstBones->m_aucBones[0] = 1;
            pstBones->m_aucBones[1] = 0;
            pstMesh->m_astSubMeshes[0].m_pstPalette = pstBones;
        }
        st.m_pstMesh = pstMesh;
        GDRV_fn_vSetElementMaterial(&st, pstMaterial, 0);
        GAO_st_Visual* v = Visual(pstGeometry);
        if (bSkinned) {
            GAO_fn_vSetBoneMatrixCount(v, 2);
            EXPECT_NE(v->m_pstPalette->m_pstBoneMatrices, nullptr);
            // Each bone's three rows, transposed: the translation in the
            // last column.
            v->m_pstPalette->m_pstBoneMatrices[0].m[0][3] = 500.0f;
            v->m_pstPalette->m_pstBoneMatrices[1].m[0][3] = fCentreX;
        }
        return Visible(v);
    }

    // The visual drawn by an object of its own, in the frame's visible list.
    GAO_st_Visual* Visible(GAO_st_Visual* v)
    {
        GAO_st_GameObject* o = &m_aoObjects.emplace_back();
        std::memset(static_cast<void*>(o), 0, sizeof *o);
        o->m_pstVisual = v;
        v->m_pOcclusionObject = o;
        ENG_fn_bArrayPushPointer(&m_p->m_VisibleVisuals, v);
        return v;
    }

    // One frame of the scene pass through the viewport's camera.
    std::vector<u32> Frame(u32 ulPassFlags)
    {
        REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
        REN_fn_vSetViewTransforms(nullptr, m_p);
        REN_fn_vDrawScene(ulPassFlags, kClear);
        return ReadPixels();
    }

    // The quad centred at (x, 5, 0) covers the rectangle its corners project
    // to (give or take a pixel), with each quadrant's colour at the point its
    // centre projects to.
    void ExpectQuad(const std::vector<u32>& aul, f32 fCentreX)
    {
        ExpectCovered(aul, fCentreX);
        const f32 aafCentres[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        for (u32 q = 0; q < 4; ++q) {
            f32 x, y;
            Project(fCentreX + aafCentres[q][0], 5.0f, aafCentres[q][1], &x, &y);
            EXPECT_EQ(At(aul, static_cast<s32>(x), static_cast<s32>(y)), kQuadrants[q])
                << "quadrant " << q << " of the quad at x " << fCentreX;
        }
    }
    // Only the 2 x 2 square centred at (x, 5, 0) facing the camera is drawn
    // in its neighbourhood.
    void ExpectCovered(const std::vector<u32>& aul, f32 fCentreX)
    {
        ExpectSquare(aul, fCentreX, kClear, [](u32 ul) { return ul != kClear; });
    }

    // A texture of one colour.
    static void Colour(TEX_st_Texture* pst, u32 ulColour)
    {
        ASSERT_NE(pst, nullptr);
        auto* pTexture = static_cast<IDirect3DTexture9*>(pst->m_pTexture);
        D3DLOCKED_RECT st = {};
        ASSERT_EQ(pTexture->LockRect(0, &st, nullptr, 0), D3D_OK);
        const u32 ul = 0xFF000000u | ulColour;
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x)
                std::memcpy(static_cast<u8*>(st.pBits) + y * st.Pitch + x * 4, &ul, 4);
        pTexture->UnlockRect(0);
    }

    std::deque<GAO_st_GameObject> m_aoObjects;
    s32 m_lSavedBlur = 0;
};

}  // namespace ren_object_test
