#pragma once
// Objects to draw through the real material code on the headless device: a
// renderer state with a 640 x 480 viewport applied and its shader cache,
// standard and built-in graph shaders ready, and builders for materials
// (flag bytes, flag words, layer flags, alpha references, shell settings,
// textures), quad meshes of n sub-meshes, geometries of elements by LOD with
// their element records (record flags, partner materials and weight bytes),
// visuals with element alpha tables and morph-set tables, and tile sets.
// Everything a builder makes is released by the fixture; the draw log is on
// from the start of each test.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_back_buffer.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_tile_sets.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_buckets.h"
#include "engine/graphicdxkit/render/ren_object_draw.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3d9/d3d9_machine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace ren_object_test {

// The stride and declaration of the fixture's quads: the float layout of
// declaration 0 (position, three coordinate pairs, colour, normal, tangent).
constexpr u32 kQuadStride = 64;
constexpr u8 kQuadDeclaration = 0;

class REN_ObjectDrawTest : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        ASSERT_TRUE(Create());
        m_poCache = SHC_fn_pstCreateCache(nullptr);
        ASSERT_NE(m_poCache, nullptr);
        SHC_fn_vCompileFallbackShaders();
        SHC_fn_vCreateStandardShaders();
        SHC_fn_vCompileSimpleShaders();
        m_bSavedCompile = SHD_g_bCompileShadersIfMissing;
        SHD_g_bCompileShadersIfMissing = 1;
        m_p = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_p, nullptr);
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 480, 0, 0);
        ASSERT_NE(m_pViewport, nullptr);
        REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
        REN_fn_vSetViewTransforms(nullptr, m_p);
        Driver()->vBeginScene();
        D3D9_fn_vLogDraws(Device(), true);
    }
    void TearDown() override
    {
        D3D9_fn_vLogDraws(Device(), false);
        Driver()->vEndScene();
        for (u32 s = 0; s < 16; ++s)
            Device()->SetStreamSource(s, nullptr, 0, 0);
        Device()->SetIndices(nullptr);
        for (u32 t = 0; t < 16; ++t)
            Device()->SetTexture(t, nullptr);
        Device()->SetVertexShader(nullptr);
        Device()->SetPixelShader(nullptr);
        for (ENG_st_Array& a : m_p->m_aBuckets)
            a.m_ulCount = 0;
        m_p->m_DeferredDraws.m_ulCount = 0;
        for (GAO_st_Visual& v : m_astVisuals) {
            v.m_pGeometry = nullptr;  // released below
            v.m_pTemplateGeometry = nullptr;
            GAO_fn_vFreeVisual(&v);
        }
        for (GDRV_st_Geometry* p : m_apGeometries)
            GDRV_fn_sReleaseGeometry(p);
        for (GDRV_st_Mesh* p : m_apMeshes)
            GDRV_fn_vReleaseMesh(p);
        for (MAT_st_Material* p : m_apMaterials)
            MAT_fn_lReleaseMaterial(p);
        for (TEX_st_Texture* p : m_apTextures)
            TEX_fn_vReleaseTexture(p);
        for (GDRV_st_TileSet* p : m_apTileSets)
            GDRV_fn_vRemoveTileSet(p);
        m_p->m_pstShadowLight = nullptr;
        m_p->m_pstSecondPassMaterial = nullptr;
        m_p->m_pstSecondPassGraph = nullptr;
        REN_fn_vFreeViewport(m_pViewport);
        REN_fn_vCloseRendererState();
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStandardShaders();
        SHC_fn_vReleaseFallbackShaders();
        SHC_fn_vCloseCache(m_poCache);
        SHD_g_bCompileShadersIfMissing = m_bSavedCompile;
        GDRV_Test::TearDown();
    }

    // ---- pixels (the OpenGL runs) ----
    // The render target's pixels, 0x00RRGGBB row by row; its size goes to
    // m_ulWidth and m_ulHeight.
    std::vector<u32> ReadPixels() { return GDRV_fn_aulReadBackBuffer(Device(), &m_ulWidth, &m_ulHeight); }
    // Where a world point lands in the fixture's viewport, in pixels.
    void Project(f32 x, f32 y, f32 z, f32* pfX, f32* pfY) const
    {
        const f32 afPoint[3] = {x, y, z};
        f32 afOut[4] = {};
        REN_fn_vProjectToViewport(m_pViewport, afOut, afPoint);
        *pfX = afOut[0];
        *pfY = afOut[1];
    }
    u32 At(const std::vector<u32>& aul, s32 x, s32 y) const { return aul[std::size_t(y) * m_ulWidth + x]; }
    // The pixel a world point (x, 5, z) of the quads' plane lands on.
    u32 AtPoint(const std::vector<u32>& aul, f32 x, f32 z) const
    {
        f32 fX, fY;
        Project(x, 5.0f, z, &fX, &fY);
        return At(aul, static_cast<s32>(fX), static_cast<s32>(fY));
    }
    // Each channel within one of the wanted colour's (rounding).
    static bool NearColour(u32 ulGot, u32 ulWanted)
    {
        for (u32 c = 0; c < 3; ++c)
            if (std::abs(static_cast<s32>((ulGot >> (8 * c)) & 0xFF) - static_cast<s32>((ulWanted >> (8 * c)) & 0xFF)) > 1)
                return false;
        return true;
    }
    static void ExpectColour(u32 ulGot, u32 ulWanted)
    {
        EXPECT_TRUE(NearColour(ulGot, ulWanted)) << std::hex << "got 0x" << ulGot << ", wanted 0x" << ulWanted;
    }
    // The 2 x 2 square centred at (x, 5, 0) facing the camera covers the
    // pixels whose centres lie inside its projection, [left, right) and
    // [top, bottom): each of them passes bCovered (within one pixel of the
    // edges either is right), and every pixel beyond that, up to lMargin
    // away, shows the clear colour.
    template <class Covered>
    void ExpectSquare(const std::vector<u32>& aul, f32 fCentreX, u32 ulClear, Covered bCovered, s32 lMargin = 2)
    {
        f32 x0, y0, x1, y1;
        Project(fCentreX - 1.0f, 5.0f, 1.0f, &x0, &y0);
        Project(fCentreX + 1.0f, 5.0f, -1.0f, &x1, &y1);
        const s32 lLeft = static_cast<s32>(std::ceil(std::min(x0, x1)));
        const s32 lRight = static_cast<s32>(std::ceil(std::max(x0, x1))) - 1;
        const s32 lTop = static_cast<s32>(std::ceil(std::min(y0, y1)));
        const s32 lBottom = static_cast<s32>(std::ceil(std::max(y0, y1))) - 1;
        ASSERT_GT(lRight - lLeft, 8) << "the square is too small to judge";
        ASSERT_GE(lLeft, 2);
        ASSERT_GE(lTop, 2);
        ASSERT_LT(lRight, static_cast<s32>(m_ulWidth) - 2);
        ASSERT_LT(lBottom, static_cast<s32>(m_ulHeight) - 2);
        u32 ulInsideWrong = 0, ulOutsideDrawn = 0, ulFirstWrong = 0;
        const s32 lX0 = std::max(lLeft - lMargin, 0), lX1 = std::min(lRight + lMargin, s32(m_ulWidth) - 1);
        const s32 lY0 = std::max(lTop - lMargin, 0), lY1 = std::min(lBottom + lMargin, s32(m_ulHeight) - 1);
        for (s32 y = lY0; y <= lY1; ++y)
            for (s32 x = lX0; x <= lX1; ++x) {
                const u32 ul = At(aul, x, y);
                if (x > lLeft && x < lRight && y > lTop && y < lBottom) {
                    if (!bCovered(ul) && !ulInsideWrong++)
                        ulFirstWrong = ul;
                } else if (x < lLeft - 1 || x > lRight + 1 || y < lTop - 1 || y > lBottom + 1) {
                    ulOutsideDrawn += ul != ulClear;
                }
            }
        EXPECT_EQ(ulInsideWrong, 0u) << std::hex << "first 0x" << ulFirstWrong << std::dec << "; x " << lLeft << "-"
                                     << lRight << ", y " << lTop << "-" << lBottom;
        EXPECT_EQ(ulOutsideDrawn, 0u) << "x " << lLeft << "-" << lRight << ", y " << lTop << "-" << lBottom;
    }

    // ---- materials ----
    // A material of ulLayers layers with the flag byte and flag word, each
    // layer's flag word ulLayerFlags. Draws through the standard shaders
    // unless given a graph (Graph()).
    MAT_st_Material* Material(u8 ucFlags, u32 ulFlagWord = 0, u32 ulLayers = 1, u32 ulLayerFlags = 0)
    {
        MAT_st_Material* p = MAT_fn_pstCreateMaterial(ulLayers);
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        p->m_uwRefCount = 1;
        p->m_ucFlags = ucFlags;
        p->m_ulFlags = ulFlagWord;
        for (u32 l = 0; l < p->m_ucLayerCount; ++l)
            p->m_pstLayers[l].m_ulFlags = ulLayerFlags;
        m_apMaterials.push_back(p);
        return p;
    }
    // The material draws through the renderer's default shader graph (its own
    // graph material, one reference taken).
    void Graph(MAT_st_Material* p, u32 ulEntry = 1)
    {
        SHD_st_GraphMaterial* pstGraph = m_p->m_apstGraphMaterial[ulEntry];
        ASSERT_NE(pstGraph, nullptr);
        ++pstGraph->m_uwRefCount;
        p->m_pstGraph = pstGraph;
    }
    // A render material naming a graph material of its own, built here: the
    // main output's emissive (5) and alpha (11) from one constant colour,
    // its diffuse (2) from another, specular (4) and ambient (6) black, its
    // normal (0) the pixel's, without which no light reaches the diffuse. Each
    // colour is red, green, blue, alpha, then the intensity that scales all
    // four. Every distance draws the first graph; the material holds the
    // graph's one count, given back when it goes.
    MAT_st_Material* ConstantGraphMaterial(const f32 (&afEmissive)[5], const f32 (&afDiffuse)[5])
    {
        SHD_st_GraphMaterial* pstGraph = SHD_fn_pstInitGraphMaterial();
        EXPECT_NE(pstGraph, nullptr);
        if (!pstGraph)
            return nullptr;
        for (u32 l = 1; l < SHD_C_ulSubGraphCount; ++l)
            pstGraph->m_afStartDistances[l] = 9999.0f;
        SHD_st_SubGraph* pstSub = &pstGraph->m_astSubGraphs[0];
        pstSub->m_poMainNode = SHD_fn_pstCreateNode(SHD_C_ulTypeMainOutput, pstSub);
        const s32 lConstant = SHD_fn_lFindNodeType("eSID_ConstantColor");
        EXPECT_GE(lConstant, 0);
        SHD_cl_Node* poEmissive = SHD_fn_pstCreateNode(static_cast<u32>(lConstant), pstSub);
        SHD_cl_Node* poDiffuse = SHD_fn_pstCreateNode(static_cast<u32>(lConstant), pstSub);
        SHD_cl_Node* poBlack = SHD_fn_pstCreateNode(static_cast<u32>(lConstant), pstSub);
        const s32 lNormal = SHD_fn_lFindNodeType("eSID_Normal");
        EXPECT_GE(lNormal, 0);
        SHD_cl_Node* poNormal = SHD_fn_pstCreateNode(static_cast<u32>(lNormal), pstSub);
        SHD_cl_Node* poMain = pstSub->m_poMainNode;
        MAT_st_Material* pstMaterial = Material(0);
        pstGraph->m_uwRefCount = 1;
        pstMaterial->m_pstGraph = pstGraph;
        EXPECT_TRUE(poMain && poEmissive && poDiffuse && poBlack && poNormal);
        if (!poMain || !poEmissive || !poDiffuse || !poBlack || !poNormal)
            return nullptr;
        for (u32 i = 0; i < 5; ++i) {
            EXPECT_TRUE(SHD_fn_bSetNodeParamFloat(poEmissive, i, afEmissive[i]));
            EXPECT_TRUE(SHD_fn_bSetNodeParamFloat(poDiffuse, i, afDiffuse[i]));
            EXPECT_TRUE(SHD_fn_bSetNodeParamFloat(poBlack, i, i == 4 ? 1.0f : 0.0f));
        }
        EXPECT_TRUE(poMain->bConnect(5, poEmissive, SHD_eSelector_XYZ, 0));
        EXPECT_TRUE(poMain->bConnect(11, poEmissive, SHD_eSelector_W, 0));
        EXPECT_TRUE(poMain->bConnect(2, poDiffuse, SHD_eSelector_XYZW, 0));
        EXPECT_TRUE(poMain->bConnect(0, poNormal, SHD_eSelector_XYZ, 0));
        for (u32 ulInput : {4u, 6u})
            EXPECT_TRUE(poMain->bConnect(ulInput, poBlack, SHD_eSelector_XYZW, 0));
        return pstMaterial;
    }
    // A {state, value} pair on a layer (replacing one of the same state).
    void StatePair(MAT_st_Material* p, u32 ulLayer, u32 ulState, u32 ulValue)
    {
        MAT_st_Layer* pstLayer = &p->m_pstLayers[ulLayer];
        for (u32 i = 0; i < pstLayer->m_ucPairCount; ++i)
            if (pstLayer->m_pstPairs[i].m_ulState == ulState) {
                pstLayer->m_pstPairs[i].m_ulValue = ulValue;
                return;
            }
        MAT_fn_vSetStatePairCount(pstLayer, pstLayer->m_ucPairCount + 1u);
        pstLayer->m_pstPairs[pstLayer->m_ucPairCount - 1] = {ulState, ulValue};
    }
    void AlphaRef(MAT_st_Material* p, u32 ulValue, u32 ulLayer = 0) { StatePair(p, ulLayer, D3DRS_ALPHAREF, ulValue); }
    // Shell settings: count, height and fade distance.
    void Shells(MAT_st_Material* p, u8 ucCount, f32 fHeight = 0.05f, f32 fFade = 10.0f)
    {
        p->m_ucSetting = ucCount;
        p->m_fSetting = fHeight;
        p->m_fSecondSetting = fFade;
    }
    // A 4 x 4 texture in slot 0 of the layer, addressing and filter bytes
    // as given; the texture is the fixture's.
    TEX_st_Texture* Texture(MAT_st_Material* p, u32 ulLayer = 0, u8 ucFilter = 1, u8 ucAddressU = 1, u8 ucAddressV = 1)
    {
        TEX_st_Texture* pstTexture = TEX_fn_pstCreateFilledTexture(4, 4, TEX_C_ucFormatA8R8G8B8, 0);
        EXPECT_NE(pstTexture, nullptr);
        if (!pstTexture)
            return nullptr;
        EXPECT_NE(pstTexture->m_pTexture, nullptr);
        pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        pstTexture->m_uwRefCount = 1;  // the fixture's
        m_apTextures.push_back(pstTexture);
        EXPECT_GE(MAT_fn_cSetLayerTexture(pstTexture, &p->m_pstLayers[ulLayer], 0, ucFilter, ucAddressU, ucAddressV, 1),
                  0);
        return pstTexture;
    }

    // ---- meshes and geometry ----
    // A quad mesh of ulSubMeshes sub-meshes, each the same two triangles
    // (sub-mesh s starts at index 6s and takes material slot s unless
    // aucMaterials says otherwise).
    GDRV_st_Mesh* Mesh(u32 ulSubMeshes, u32 ulFlags = 0, std::vector<u8> aucMaterials = {})
    {
        GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(ulSubMeshes);
        EXPECT_NE(pstMesh, nullptr);
        if (!pstMesh)
            return nullptr;
        GDRV_fn_vInitMesh(pstMesh, ulSubMeshes);
        pstMesh->m_uwRefCount = 1;
        pstMesh->m_ucSubMeshCount = static_cast<u8>(ulSubMeshes);
        pstMesh->m_ulFlags = ulFlags;
        pstMesh->m_ucVertexFormat = kQuadDeclaration;
        pstMesh->m_ucStride = kQuadStride;
        pstMesh->m_uwVertexCount = 4;
        for (u32 i = 0; i < 3; ++i) {
            pstMesh->m_afBoxMin[i] = -1.0f;
            pstMesh->m_afBoxMax[i] = 1.0f;
        }
        GDRV_fn_vCreateVertexBuffer(4 * kQuadStride, &pstMesh->m_pstVertexBuffer);
        if (pstMesh->m_pstVertexBuffer && pstMesh->m_pstVertexBuffer->m_pBuffer) {
            auto* pBuffer = static_cast<IDirect3DVertexBuffer9*>(pstMesh->m_pstVertexBuffer->m_pBuffer);
            void* pv = nullptr;
            if (SUCCEEDED(pBuffer->Lock(0, 0, &pv, 0))) {
                std::memset(pv, 0, 4 * kQuadStride);
                const f32 aafCorners[4][3] = {{-1, 5, -1}, {1, 5, -1}, {-1, 5, 1}, {1, 5, 1}};
                for (u32 v = 0; v < 4; ++v) {
                    std::memcpy(static_cast<u8*>(pv) + v * kQuadStride, aafCorners[v], 12);
                    const u32 ulWhite = 0xFFFFFFFF;
                    std::memcpy(static_cast<u8*>(pv) + v * kQuadStride + 36, &ulWhite, 4);
                }
                pBuffer->Unlock();
            }
        }
        GDRV_fn_vCreateIndexBuffer16(&pstMesh->m_pstIndexBuffer, 6 * ulSubMeshes);
        if (pstMesh->m_pstIndexBuffer && pstMesh->m_pstIndexBuffer->m_pBuffer) {
            auto* pBuffer = static_cast<IDirect3DIndexBuffer9*>(pstMesh->m_pstIndexBuffer->m_pBuffer);
            void* pv = nullptr;
            if (SUCCEEDED(pBuffer->Lock(0, 0, &pv, 0))) {
                const u16 auwQuad[6] = {0, 1, 2, 2, 1, 3};
                for (u32 s = 0; s < ulSubMeshes; ++s)
                    std::memcpy(static_cast<u16*>(pv) + 6 * s, auwQuad, sizeof auwQuad);
                pBuffer->Unlock();
            }
        }
        for (u32 s = 0; s < ulSubMeshes; ++s) {
            GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[s];
            st.m_uwMinVertex = 0;
            st.m_uwVertexCount = 4;
            st.m_uwStartIndex = static_cast<u16>(6 * s);
            st.m_uwPrimitiveCount = 2;
            st.m_ucPrimitiveType = GDRV_C_ucTriangleList;
            st.m_ucMaterial = static_cast<u8>(s < aucMaterials.size() ? aucMaterials[s] : s);
        }
        m_apMeshes.push_back(pstMesh);
        return pstMesh;
    }
    // A geometry of ulElements elements by ulLods levels; every record gets
    // its own quad mesh of ulSubMeshes sub-meshes and, in each material slot
    // the sub-meshes name, the material given.
    GDRV_st_Geometry* Geometry(u32 ulElements, u32 ulLods, u32 ulSubMeshes, MAT_st_Material* pstMaterial)
    {
        GDRV_st_Geometry* pst = GDRV_fn_pstAllocGeometry(ulElements, ulLods);
        EXPECT_NE(pst, nullptr);
        if (!pst)
            return nullptr;
        pst->m_uwRefCount = 1;
        m_apGeometries.push_back(pst);
        for (u32 r = 0; r < pst->m_ucRecordCount; ++r) {
            GDRV_st_GeometryElement& st = pst->m_astElements[r];
            GDRV_st_Mesh* pstMesh = Mesh(ulSubMeshes);
            ++pstMesh->m_uwRefCount;  // the record's
            st.m_pstMesh = pstMesh;
            for (u32 s = 0; s < ulSubMeshes; ++s)
                GDRV_fn_vSetElementMaterial(&st, pstMaterial, s);
        }
        return pst;
    }
    GDRV_st_GeometryElement* Record(GDRV_st_Geometry* pst, u32 ulElement, u32 ulLod = 0)
    {
        return GDRV_fn_pstGetElement(pst, ulLod, ulElement);
    }
    void SetMaterial(GDRV_st_GeometryElement* pstRecord, u32 ulSlot, MAT_st_Material* pstMaterial)
    {
        GDRV_fn_vSetElementMaterial(pstRecord, pstMaterial, ulSlot);
    }
    // The partner of a slot in material set ulSet (the record's selector
    // becomes that set) with its weight byte.
    void Partner(GDRV_st_GeometryElement* pstRecord, u32 ulSlot, MAT_st_Material* pstPartner, u8 ucWeight,
                 u32 ulSet = 0)
    {
        if (pstRecord->m_ucRowCount <= ulSet)
            GDRV_fn_vResizeElementMaterialRows(pstRecord, ulSet + 1);
        ASSERT_NE(pstRecord->m_ppstRows, nullptr);
        const u32 i = ulSlot + ulSet * pstRecord->m_ucMaterialCount;
        ASSERT_TRUE(GDRV_fn_bAddMaterialRef(pstPartner));
        GDRV_fn_vReleaseMaterial(pstRecord->m_ppstRows[i]);
        pstRecord->m_ppstRows[i] = pstPartner;
        pstRecord->m_pucRowBytes[i] = ucWeight;
        pstRecord->m_ucMaterialSet = static_cast<u8>(ulSet);
    }

    // ---- visuals ----
    // A visual of the geometry at the origin (identity placement), with the
    // visual flag word given.
    GAO_st_Visual* Visual(GDRV_st_Geometry* pstGeometry, u32 ulFlags = 0)
    {
        GAO_st_Visual* v = &m_astVisuals.emplace_back();
        GAO_fn_vInitVisual(v);
        MTH_st_Matrix* pm = &m_amPlacements.emplace_back();
        MTH_fn_vSetIdentity(pm);
        v->m_pPlacement = pm;
        v->m_pGeometry = pstGeometry;
        v->m_pTemplateGeometry = pstGeometry;
        if (ulFlags)
            GAO_fn_vSetVisualFlags(v, ulFlags);
        return v;
    }
    // The element alpha table (flag 0x10): one 16-bit alpha per element
    // (65025 full).
    void ElementAlphas(GAO_st_Visual* v, std::vector<u16> auwAlphas)
    {
        GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualPalette);
        GAO_fn_vInitElementMatrices(v);
        GAO_st_MatrixPalette* pst = v->m_pstPalette;
        ASSERT_NE(pst, nullptr);
        ASSERT_NE(pst->m_pstElementColours, nullptr);
        for (u32 e = 0; e < auwAlphas.size() && e < pst->m_ucElementCount; ++e)
            pst->m_pstElementColours[e].m_uwProduct = auwAlphas[e];
    }
    // A morph-set table: set 0 for element ucElement with n targets, target
    // k blending sources (k, k + 1) at weight (k + 1) / 8.
    void MorphSet(GAO_st_Visual* v, u8 ucElement, u32 n)
    {
        if (!v->m_pstPalette)
            GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualPalette);
        GAO_st_MatrixPalette* pst = v->m_pstPalette;
        ASSERT_NE(pst, nullptr);
        GAO_fn_vResizeVisualChannels(pst, static_cast<u8>(n + 1));
        ASSERT_NE(pst->m_pucChannels, nullptr);
        u8* p = pst->m_pucChannels;
        std::memset(p, 0, 6 * (n + 1));
        p[0] = ucElement;
        p[2] = static_cast<u8>(n);
        for (u32 k = 0; k < n; ++k) {
            u8* e = p + 6 * (k + 1);
            e[0] = static_cast<u8>(k);
            e[2] = static_cast<u8>(k + 1);
            const s16 w = static_cast<s16>(1024 * (k + 1));
            std::memcpy(e + 4, &w, 2);
        }
        pst->m_ucChannelCount = static_cast<u8>(n + 1);
    }

    // ---- tile sets ----
    // A set of id ucId: 16 tiles in rows of 4, bounds 0 to 8 at scale 0.5,
    // factor 2, two layers with offsets (0.25, 0.5) and (0.75, 1) and scales
    // 3 and 5; tile 1 names layers 0, 1, 255, 7.
    GDRV_st_TileSet* TileSet(u8 ucId)
    {
        GDRV_st_TileSet* pst = &m_astTileSets.emplace_back();
        pst->m_ucId = ucId;
        pst->m_uwTileTotal = 16;
        pst->m_uwRowLength = 4;
        pst->m_uwStart = 0;
        pst->m_uwEnd = 8;
        pst->m_fScale = 0.5f;
        pst->m_fFactor = 2.0f;
        static GDRV_st_TileLayer s_astLayers[2] = {{{0.25f, 0.5f}, 3}, {{0.75f, 1.0f}, 5}};
        static GDRV_st_TileRecord s_astTiles[2] = {{{0, 0, 0, 0}}, {{0, 1, 255, 7}}};
        pst->m_ucLayerCount = 2;
        pst->m_astLayers = s_astLayers;
        pst->m_uwTileCount = 2;
        pst->m_astTiles = s_astTiles;
        GDRV_fn_vAddTileSet(pst);
        m_apTileSets.push_back(pst);
        return pst;
    }

    // ---- lights ----
    LGT_st_Light* Light(u8 ucKind = LGT_C_ucKindPoint, u16 uwFlags = LGT_C_uwEnabled)
    {
        LGT_st_Light& st = m_astLights.emplace_back();
        st.m_ucKind = ucKind;
        st.m_ucGroup = 1;
        st.m_uwFlags = uwFlags;
        st.m_uwFrameRow = LGT_C_uwNoFrameRow;
        return &st;
    }

    // ---- the draw log ----
    std::vector<D3D9_st_LoggedCall> Log() { return D3D9_fn_astGetDrawLog(Device()); }
    std::vector<D3D9_st_LoggedCall> Logged(D3D9_eLoggedCall e)
    {
        std::vector<D3D9_st_LoggedCall> a;
        for (const D3D9_st_LoggedCall& st : Log())
            if (st.m_eCall == e)
                a.push_back(st);
        return a;
    }
    std::vector<D3D9_st_LoggedCall> Draws() { return Logged(D3D9_eLoggedCall::DrawIndexedPrimitive); }
    void ClearLog() { D3D9_fn_vLogDraws(Device(), true); }
    static DWORD State(const D3D9_st_LoggedCall& c, D3DRENDERSTATETYPE e) { return c.m_aulRenderStates[e]; }
    static std::vector<f32> VS(const D3D9_st_LoggedCall& c, u32 ulRegister, u32 ulCount = 1)
    {
        return {c.m_afVertexConstants + 4 * ulRegister, c.m_afVertexConstants + 4 * (ulRegister + ulCount)};
    }
    static std::vector<f32> PS(const D3D9_st_LoggedCall& c, u32 ulRegister, u32 ulCount = 1)
    {
        return {c.m_afPixelConstants + 4 * ulRegister, c.m_afPixelConstants + 4 * (ulRegister + ulCount)};
    }
    // Every render state the device holds, to compare before and after a path.
    std::vector<DWORD> RenderStates()
    {
        std::vector<DWORD> a(D3D9_C_ulRenderStateLimit);
        for (u32 s = 0; s < D3D9_C_ulRenderStateLimit; ++s)
            Device()->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &a[s]);
        return a;
    }
    std::vector<REN_st_BucketEntry> Bucket(u32 ulBucket) const
    {
        const ENG_st_Array& a = m_p->m_aBuckets[ulBucket];
        const auto* p = ENG_fn_pArrayData<REN_st_BucketEntry>(&a);
        return {p, p + a.m_ulCount};
    }

    REN_st_RendererState* m_p = nullptr;
    REN_st_Viewport* m_pViewport = nullptr;
    SHC_cl_ShaderCache* m_poCache = nullptr;
    u8 m_bSavedCompile = 0;
    std::vector<MAT_st_Material*> m_apMaterials;
    u32 m_ulWidth = 0;
    u32 m_ulHeight = 0;
    std::vector<GDRV_st_Mesh*> m_apMeshes;
    std::vector<GDRV_st_Geometry*> m_apGeometries;
    std::vector<TEX_st_Texture*> m_apTextures;
    std::vector<GDRV_st_TileSet*> m_apTileSets;
    std::deque<GDRV_st_TileSet> m_astTileSets;
    std::deque<GAO_st_Visual> m_astVisuals;
    std::deque<MTH_st_Matrix> m_amPlacements;
    std::deque<LGT_st_Light> m_astLights;
};

}  // namespace ren_object_test
