/*
 * Builds meshes that all borrow one vertex and one index buffer from the fixture, so a test tells
 * draws apart by their ranges and states and needs no real geometry. A test makes its visuals with
 * MakeVisual, gives some of them bones with MakeSkinned, calls Begin, runs a pass and takes the
 * indexed draws from Draws. Geometries, palettes and bones stay in the fixture's containers until
 * the tear-down, because the visuals hold plain pointers to them. TearDown takes the shared
 * buffers out of the meshes first, then releases geometries, materials and buffers, and the base
 * scene last.
 */
#pragma once
// The scene fixture with the standard shaders, a default material and
// visuals of one element whose mesh has the sub-meshes asked for, each
// with its own material (flag byte, cull pair, alpha reference, stored
// cull mode); for the depth and caster draws.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "scene_fixture.h"

#include <array>
#include <deque>
#include <vector>

namespace ren_scene_test {

// One sub-mesh of the fixture: its material's flag byte and cull pair.
struct Sub {
    u8 ucMaterialFlags;  // 0x1 blended, 0x4 alpha-tested
    u32 ulCull;          // 0: the layer lists no state
    u32 ulAlphaRef = 0;  // 0: none
    u32 ulShadowCull = 0;  // 0: none stored
};

class DepthPassTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        SHC_fn_vCreateStandardShaders();
        SHC_fn_vCompileSimpleShaders();
        m_pDefault = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(m_pDefault, nullptr);
        m_p->m_apstDefaultMaterial[0] = m_pDefault;
        // Room for 64 vertices at the 12-byte stride that MakeVisual sets. With 9 vertices to a
        // sub-mesh, 7 sub-meshes use 63 of them, so a longer list needs a larger buffer.
        GDRV_fn_vCreateVertexBuffer(64 * 12, &m_pVertices);
        GDRV_fn_vCreateIndexBuffer16(&m_pIndices, 600);
        ASSERT_NE(m_pVertices, nullptr);
        ASSERT_NE(m_pIndices, nullptr);
    }
    void TearDown() override
    {
        // The meshes only borrow the two buffers. Their pointers are cleared before the geometries
        // go, so that the fixture's own release further down is the one that ends the buffers.
        for (GDRV_st_Geometry* g : m_apGeometries) {
            for (u32 i = 0; i < g->m_ucRecordCount; ++i) {
                GDRV_st_GeometryElement& e = g->m_astElements[i];
                if (e.m_pstMesh) {
                    e.m_pstMesh->m_pstVertexBuffer = nullptr;
                    e.m_pstMesh->m_pstIndexBuffer = nullptr;
                }
            }
        }
        // The visuals belong to the base fixture and outlast the geometries, so they let go of
        // them before the release.
        for (GAO_st_Visual& v : m_astVisuals)
            v.m_pGeometry = nullptr;
        for (GDRV_st_Geometry* g : m_apGeometries)
            GDRV_fn_sReleaseGeometry(g);
        m_p->m_apstDefaultMaterial[0] = nullptr;
        MAT_fn_lReleaseMaterial(m_pDefault);
        GDRV_fn_vReleaseBuffer(m_pVertices);
        GDRV_fn_vReleaseBuffer(m_pIndices);
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStandardShaders();
        SceneTest::TearDown();
    }
    // A one-element visual whose mesh has the sub-meshes, each 3 triangles
    // over its own 9 vertices and 9 indices.
    GAO_st_Visual* MakeVisual(const std::vector<Sub>& astSubs, u16 uwFade = 65025)
    {
        GAO_st_Visual* v = AddVisual(0, uwFade);
        GDRV_st_Geometry* g = GDRV_fn_pstAllocGeometry(1, 1);
        // The fixture's own reference, given up in TearDown.
        g->m_uwRefCount = 1;
        m_apGeometries.push_back(g);
        GDRV_st_Mesh* pMesh = GDRV_fn_pstAllocMesh(astSubs.size());
        GDRV_fn_vInitMesh(pMesh, astSubs.size());
        pMesh->m_uwRefCount = 1;
        pMesh->m_ucStride = 12;
        pMesh->m_pstVertexBuffer = m_pVertices;
        pMesh->m_pstIndexBuffer = m_pIndices;
        GDRV_st_GeometryElement& e = g->m_astElements[0];
        e.m_pstMesh = pMesh;
        GDRV_fn_vResizeElementMaterials(&e, astSubs.size());
        for (u32 i = 0; i < astSubs.size(); ++i) {
            GDRV_st_SubMesh& s = pMesh->m_astSubMeshes[i];
            // Each sub-mesh gets its own range: the third one (i = 2) starts at vertex 18 and
            // index 18, and its 3 triangles read 9 indices. A logged draw can thus be matched to
            // its sub-mesh by its start index.
            s.m_uwMinVertex = static_cast<u16>(9 * i);
            s.m_uwVertexCount = 9;
            s.m_uwStartIndex = static_cast<u16>(9 * i);
            s.m_uwPrimitiveCount = 3;
            s.m_ucMaterial = static_cast<u8>(i);
            MAT_st_Material* m = MAT_fn_pstCreateMaterial(1);
            m->m_ucFlags = astSubs[i].ucMaterialFlags;
            MAT_st_Layer& l = m->m_pstLayers[0];
            std::vector<MAT_st_StatePair> a;
            // A zero leaves its state out of the list altogether, so the layer ends with 0, 1 or 2
            // pairs, the cull mode before the alpha reference.
            if (astSubs[i].ulCull)
                a.push_back({D3DRS_CULLMODE, astSubs[i].ulCull});
            if (astSubs[i].ulAlphaRef)
                a.push_back({D3DRS_ALPHAREF, astSubs[i].ulAlphaRef});
            MAT_fn_vSetStatePairCount(&l, a.size());
            for (u32 k = 0; k < a.size(); ++k)
                l.m_pstPairs[k] = a[k];
            // This cull mode goes into the layer's own field and not into the pairs, and the flag
            // marks it as present. A sub-mesh can so carry one cull mode in its state list and
            // another one here.
            if (astSubs[i].ulShadowCull) {
                l.m_ulCullMode = astSubs[i].ulShadowCull;
                l.m_ucFlags |= MAT_C_ucLayerCullValid;
            }
            GDRV_fn_vSetElementMaterial(&e, m, i);
        }
        v->m_pGeometry = g;
        return v;
    }
    void Begin() { D3D9_fn_vLogDraws(Device(), true); }
    std::vector<D3D9_st_LoggedCall> Draws()
    {
        // Logging stops before the log is read, so device calls made after this point do not join
        // the draws of the pass.
        D3D9_fn_vLogDraws(Device(), false);
        return Logged(D3D9_eLoggedCall::DrawIndexedPrimitive);
    }
    // A skinned visual: its palette holds two bones.
    void MakeSkinned(GAO_st_Visual* v)
    {
        m_astPalettes.emplace_back();
        GAO_st_MatrixPalette& p = m_astPalettes.back();
        m_amBones.emplace_back();
        for (auto& m : m_amBones.back())
            MTH_fn_vSetIdentity(&m);
        p.m_ucBoneCount = 2;
        p.m_pstBoneMatrices = m_amBones.back().data();
        v->m_pstExternalPalette = &p;
    }

    MAT_st_Material* m_pDefault = nullptr;
    GDRV_st_Buffer* m_pVertices = nullptr;
    GDRV_st_Buffer* m_pIndices = nullptr;
    std::vector<GDRV_st_Geometry*> m_apGeometries;
    // Deques, because adding at the end leaves references to earlier elements valid. The visuals
    // point at the palettes and the palettes at the bones, and a growing vector would move both.
    std::deque<GAO_st_MatrixPalette> m_astPalettes;
    std::deque<std::array<MTH_st_Matrix, 2>> m_amBones;
};

}  // namespace ren_scene_test
