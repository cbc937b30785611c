// The rigid object list of 2,000 visuals (3 elements of 2 sub-meshes each,
// one shared material) drawn on the headless device, against a plain loop
// that issues the same SetStreamSource, SetIndices and DrawIndexedPrimitive
// calls with no state logic, in the same run. The ratio (plain time /
// engine time) is the share of a draw's time that reaches the device.
#include "bench/side_by_side.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "platform/d3d9/d3d9_machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// Brings up a driver, shaders, renderer state and viewport, then fills a list with visuals that
// all point at one geometry, and times the engine's list drawing beside a bare loop of device
// calls. Scene owns the whole setup and undoes it in reverse order. The benchmark first checks
// that setup succeeded, then draws the list once untimed and compares the device's draw counter
// with the expected total, and only then starts the comparison.
constexpr u32 kVisuals = 2000;
constexpr u32 kElements = 3;
constexpr u32 kSubMeshes = 2;
constexpr u32 kStride = 64;
// A frame at 60 Hz.
constexpr double kFrameSeconds = 1.0 / 60.0;

// Returns a new mesh with a reference count of 1, which belongs to the geometry element it is
// stored in. Both sub-meshes use the same four vertices and differ only in their index range.
GDRV_st_Mesh* QuadMesh()
{
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(kSubMeshes);
    GDRV_fn_vInitMesh(pstMesh, kSubMeshes);
    pstMesh->m_uwRefCount = 1;
    pstMesh->m_ucSubMeshCount = kSubMeshes;
    pstMesh->m_ucStride = kStride;
    pstMesh->m_uwVertexCount = 4;
    for (u32 i = 0; i < 3; ++i) {
        pstMesh->m_afBoxMin[i] = -1.0f;
        pstMesh->m_afBoxMax[i] = 1.0f;
    }
    GDRV_fn_vCreateVertexBuffer(4 * kStride, &pstMesh->m_pstVertexBuffer);
    // Each sub-mesh has two triangles of three indices, so the buffer holds 6 * 2 = 12 indices.
    GDRV_fn_vCreateIndexBuffer16(&pstMesh->m_pstIndexBuffer, 6 * kSubMeshes);
    for (u32 s = 0; s < kSubMeshes; ++s) {
        GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[s];
        st.m_uwVertexCount = 4;
        // Sub-mesh 0 starts at index 0 and sub-mesh 1 at index 6, so their ranges meet without
        // overlapping.
        st.m_uwStartIndex = static_cast<u16>(6 * s);
        st.m_uwPrimitiveCount = 2;
        st.m_ucPrimitiveType = GDRV_C_ucTriangleList;
        st.m_ucMaterial = 0;
    }
    return pstMesh;
}

// Setup can stop early, and m_bReady turns true only at its very end, so callers must test it
// before drawing or calling PlainLoop.
struct Scene {
    REN_st_RendererState* m_p = nullptr;
    REN_st_Viewport* m_pViewport = nullptr;
    MAT_st_Material* m_pstMaterial = nullptr;
    GDRV_st_Geometry* m_pstGeometry = nullptr;
    // The list keeps pointers to these visuals; a deque does not move its elements when it grows
    // at the end.
    std::deque<GAO_st_Visual> m_astVisuals;
    // Sized in full up front, because each visual keeps a pointer to its matrix and a reallocation
    // would leave those pointers dangling.
    std::vector<MTH_st_Matrix> m_amPlacements = std::vector<MTH_st_Matrix>(kVisuals);
    ENG_st_Array m_stList{};
    bool m_bReady = false;

    Scene()
    {
        D3D9_fn_vResetMachine();
        // The state logic is measured, not a drawing back end.
        setenv("KOVA_RENDERER", "null", 1);
        // The environment variable above has to be set before the driver is created if it is to
        // affect that choice.
        if (!GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)), 640, 480, true))
            return;
        SHC_fn_pstCreateCache(nullptr);
        SHC_fn_vCompileFallbackShaders();
        SHC_fn_vCreateStandardShaders();
        SHC_fn_vCompileSimpleShaders();
        SHD_g_bCompileShadersIfMissing = 1;
        m_p = REN_fn_pstCreateRendererState();
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 480, 0, 0);
        if (!m_p || !m_pViewport)
            return;
        REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
        REN_fn_vSetViewTransforms(nullptr, m_p);
        m_pstMaterial = MAT_fn_pstCreateMaterial(1);
        m_pstMaterial->m_uwRefCount = 1;
        m_pstGeometry = GDRV_fn_pstAllocGeometry(kElements, 1);
        m_pstGeometry->m_uwRefCount = 1;
        for (u32 e = 0; e < kElements; ++e) {
            GDRV_st_GeometryElement& st = m_pstGeometry->m_astElements[e];
            // Each element gets a mesh of its own, so going from one element to the next changes
            // the vertex and index buffers while the material stays the same.
            st.m_pstMesh = QuadMesh();
            GDRV_fn_vSetElementMaterial(&st, m_pstMaterial, 0);
        }
        for (u32 i = 0; i < kVisuals; ++i) {
            GAO_st_Visual* v = &m_astVisuals.emplace_back();
            GAO_fn_vInitVisual(v);
            MTH_fn_vSetIdentity(&m_amPlacements[i]);
            // Overwrites one entry of the identity's last row with a value from 5 to 104 that
            // repeats every 100 visuals; visual 250 gets 5 + 50 = 55.
            m_amPlacements[i].m[3][1] = 5.0f + static_cast<f32>(i % 100);
            v->m_pPlacement = &m_amPlacements[i];
            // The visuals borrow the geometry without raising its count, which stays at the 1 set
            // above.
            v->m_pGeometry = m_pstGeometry;
            ENG_fn_bArrayPushPointer(&m_stList, v);
        }
        // The scene stays open for the whole benchmark, so neither timed loop includes beginning
        // or ending it.
        GDRV_g_poDriver->vBeginScene();
        m_bReady = true;
    }
    ~Scene()
    {
        // Ends the scene only if setup got as far as beginning it.
        if (GDRV_g_poDriver && m_bReady)
            GDRV_g_poDriver->vEndScene();
        ENG_fn_vArrayFree(&m_stList);
        for (GAO_st_Visual& v : m_astVisuals) {
            // Clearing the borrowed pointer first keeps the freeing of a visual away from the
            // shared geometry, which is released once after the loop.
            v.m_pGeometry = nullptr;
            GAO_fn_vFreeVisual(&v);
        }
        GDRV_fn_sReleaseGeometry(m_pstGeometry);
        if (m_pstMaterial)
            MAT_fn_lReleaseMaterial(m_pstMaterial);
        if (m_pViewport)
            REN_fn_vFreeViewport(m_pViewport);
        // From here the order mirrors the constructor: renderer state, simple, standard and
        // fallback shaders, cache, and last the driver that was created first.
        REN_fn_vCloseRendererState();
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStandardShaders();
        SHC_fn_vReleaseFallbackShaders();
        SHC_fn_vCloseCache(SHC_fn_poGetCache());
        GDRV_fn_vDestroyDriver();
    }

    // The device calls the list reaches, with nothing decided between them.
    void PlainLoop() const
    {
        IDirect3DDevice9* pDevice = GDRV_g_poDriver->m_pDevice;
        for (u32 i = 0; i < kVisuals; ++i)
            for (u32 e = 0; e < kElements; ++e) {
                const GDRV_st_Mesh* pMesh = m_pstGeometry->m_astElements[e].m_pstMesh;
                // Buffers are bound once per element and serve both of its sub-meshes, which makes
                // 6,000 stream and 6,000 index bindings for 12,000 draws per pass.
                pDevice->SetStreamSource(0, static_cast<IDirect3DVertexBuffer9*>(pMesh->m_pstVertexBuffer->m_pBuffer),
                                         0, pMesh->m_ucStride);
                pDevice->SetIndices(static_cast<IDirect3DIndexBuffer9*>(pMesh->m_pstIndexBuffer->m_pBuffer));
                for (u32 s = 0; s < kSubMeshes; ++s) {
                    const GDRV_st_SubMesh& st = pMesh->m_astSubMeshes[s];
                    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, st.m_uwMinVertex, st.m_uwVertexCount,
                                                  st.m_uwStartIndex, st.m_uwPrimitiveCount);
                }
            }
    }
};

void BM_RigidListAgainstPlainDraws(benchmark::State& state)
{
    Scene stScene;
    if (!stScene.m_bReady) {
        state.SkipWithError("no headless device");
        return;
    }
    // The first list compiles the material's shaders.
    const u32 ulBefore = D3D9_fn_stGetCounters(GDRV_g_poDriver->m_pDevice).m_ulDraws;
    // This untimed pass keeps shader compilation out of the measurement and also supplies the draw
    // count checked next.
    REN_fn_vDrawRigidList(stScene.m_p, &stScene.m_stList);
    const u32 ulDraws = D3D9_fn_stGetCounters(GDRV_g_poDriver->m_pDevice).m_ulDraws - ulBefore;
    // Expects 2000 * 3 * 2 = 12,000 draws. With fewer or more, the two loops would do different
    // work and the ratio would mean nothing.
    if (ulDraws != kVisuals * kElements * kSubMeshes) {
        state.SkipWithError("the rigid list does not draw every sub-mesh");
        return;
    }
    kova_bench::RunSideBySide(
        state, [&] { REN_fn_vDrawRigidList(stScene.m_p, &stScene.m_stList); }, [&] { stScene.PlainLoop(); },
        kFrameSeconds);
    state.counters["draws_per_list"] = ulDraws;
}
BENCHMARK(BM_RigidListAgainstPlainDraws)->Unit(benchmark::kMillisecond);

}  // namespace
