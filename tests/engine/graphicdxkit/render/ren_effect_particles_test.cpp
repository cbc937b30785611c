// The passes that draw particles outside the effect lists: buffer particles
// (the frame's systems and the effect-particle pool written into one
// dynamic buffer), mesh particles in their opaque and blended passes, and
// segment trails with their material, read back from the device's draw log
// with fake systems and a recording layer set-up.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/graphicdxkit/render/particle_pass_fixture.h"

#include <utility>
#include <vector>

namespace {

// A fake system of the frame's particle list: its depth, its list flags,
// what it says of itself and how many vertices it writes.
struct FakeSystem {
    f32 fDepth = 0.0f;
    // Passed on as the holder's flags when the list is sorted.
    u8 ucListFlags = 0;
    REN_st_EffectDrawInfo stInfo{};
    // What the system wants to write; the draw callback cuts it to the room that is left.
    u32 ulVertices = 0;
    std::vector<bool> vDrawable;  // mesh systems: which particles have a transform
};

struct FakeTrail {
    std::vector<u32> vChains;  // vertices per chain
    MAT_st_Material* pstMaterial = nullptr;
};

// The callbacks are plain function pointers and cannot capture a fixture, so what they record and
// what steers them is kept in globals.
std::vector<MAT_st_Material*> g_vSetUps;  // materials the layer set-up saw, in order
std::vector<REN_st_DrawContext> g_vKeys;   // and the keys they came with
MAT_st_Material* g_pstRefused = nullptr;  // the set-up refuses this one
u32 g_ulPoolBatches = 0;
GDRV_st_Buffer* g_pstTrailBuffer = nullptr;
// The generators the default material was set up for, with the high-quality flag.
std::vector<std::pair<void*, u8>> g_vSelections;

// Stands in for the layer set-up. It records the material before it decides, so a refused one is
// listed too, and a missing key is stored as an empty one to keep both lists in step.
bool RecordSetUp(u32, MAT_st_Material* pstMaterial, const GAO_st_Visual*, const REN_st_DrawContext* pstKey,
                 const MAT_st_LightSet*, f32, SHD_st_GraphMaterial*)
{
    g_vSetUps.push_back(pstMaterial);
    g_vKeys.push_back(pstKey ? *pstKey : REN_st_DrawContext{});
    return pstMaterial != g_pstRefused;
}

// Fixture that hooks fake systems, trails and the recording set-up into the passes. A test fills
// the particle list with Collect, runs one pass and reads the logged draws.
class REN_EffectParticles : public kova_test::ParticlePassTest {
protected:
    void SetUp() override
    {
        ParticlePassTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // here before the renderer state is used.
        if (HasFatalFailure())
            return;
        g_vSetUps.clear();
        g_vKeys.clear();
        g_pstRefused = nullptr;
        g_ulPoolBatches = 0;
        g_pstTrailBuffer = m_pstState->m_apstDynamicBuffers[3];
        // Describes a fake system to the sort, with its depth as the position's y. It reports a
        // definition because the sort copies no flags without one.
        static constexpr REN_st_EffectDrawCalls kOrder{
            .m_pfnDescribeHolder =
                [](const void* pHolder, REN_st_EffectHolderInfo* pstInfo) {
                    auto* p = static_cast<FakeSystem*>(const_cast<void*>(pHolder));
                    pstInfo->m_poSystem = reinterpret_cast<PAR_cl_ParticleSystemInstance*>(p);
                    pstInfo->m_stPosition = {0.0f, p->fDepth, 0.0f};
                    pstInfo->m_bHasDefinition = 1;
                    pstInfo->m_ucHolderFlags = p->ucListFlags;
                },
        };
        REN_fn_vSetEffectDrawCalls(&kOrder);
        static constexpr REN_st_EffectPassCalls kCalls{
            .m_pfnDescribeTrail =
                [](const void* pTrail, REN_st_EffectTrailInfo* pstInfo) {
                    const auto* p = static_cast<const FakeTrail*>(pTrail);
                    *pstInfo = {p->pstMaterial, 0.25f, static_cast<u32>(p->vChains.size()), g_pstTrailBuffer};
                },
            .m_pfnFillTrailSegments = [](void* pTrail, u32 ulChain, u32* pulVertices) -> u32 {
                *pulVertices = static_cast<FakeTrail*>(pTrail)->vChains[ulChain];
                // The first vertex of the chain. Chain 3 starts at vertex 30, which the trail test
                // finds again as a stream offset of 30 * 24 = 720 bytes.
                return 10 * ulChain;
            },
            .m_pfnDescribeDrawSystem =
                [](const void* pSystem, REN_st_EffectDrawInfo* pstInfo) {
                    *pstInfo = static_cast<const FakeSystem*>(pSystem)->stInfo;
                },
            .m_pfnDrawSystem = [](void* pSystem, void*, u32 ulRoom) -> u32 {
                // Writes no vertices and just reports how many there would be, which is what the
                // pass builds its draw ranges from.
                return std::min(static_cast<FakeSystem*>(pSystem)->ulVertices, ulRoom);
            },
            .m_pfnSelectDefaultMaterial = [](MAT_st_Material*, void* pGenerator, u8 ucHighQuality) {
                g_vSelections.push_back({pGenerator, ucHighQuality});
                return true;
            },
            .m_pfnGetParticleTransform = [](void* pSystem, u32 ulParticle, MTH_st_Matrix* pstOut, f32*) -> bool {
                // The particle's index becomes its x translation, so a logged draw shows which
                // particle it belongs to. Indices past the end of vDrawable count as having no
                // transform.
                MTH_fn_vSetIdentity(pstOut);
                pstOut->m[3][0] = static_cast<f32>(ulParticle);
                const auto& v = static_cast<FakeSystem*>(pSystem)->vDrawable;
                return ulParticle < v.size() && v[ulParticle];
            },
            .m_pfnSetupLayer = &RecordSetUp,
        };
        REN_fn_vSetEffectPassCalls(&kCalls);
        // The pool's systems draw nothing here. A test fills the batches itself and
        // g_ulPoolBatches says how many of them count.
        static constexpr REN_st_EffectPoolCalls kPool{
            .m_pfnAdvanceAllSystems = nullptr,
            .m_pfnDrawAllSystems = [](u32, void*) -> u32 { return g_ulPoolBatches; },
        };
        REN_fn_vSetEffectPoolCalls(&kPool);
    }
    // The meshes go first, while the device that their buffers came from is still there.
    void TearDown() override
    {
        for (GDRV_st_Mesh* p : m_vMeshes)
            GDRV_fn_vReleaseMesh(p);
        ParticlePassTest::TearDown();
    }
    // A mesh of one triangle in one sub-mesh. Its single reference belongs to the fixture, which
    // gives it back in TearDown.
    GDRV_st_Mesh* Mesh()
    {
        GDRV_st_Mesh* p = GDRV_fn_pstAllocMesh(1);
        GDRV_fn_vInitMesh(p, 1);
        p->m_uwRefCount = 1;
        p->m_astSubMeshes[0].m_uwVertexCount = 3;
        p->m_astSubMeshes[0].m_uwPrimitiveCount = 1;
        p->m_ucStride = 32;
        GDRV_fn_vCreateVertexBuffer(3 * 32, &p->m_pstVertexBuffer);
        GDRV_fn_vCreateIndexBuffer16(&p->m_pstIndexBuffer, 3);
        m_vMeshes.push_back(p);
        return p;
    }
    // The systems as the frame's particle list, in back-to-front order.
    void Collect(std::vector<FakeSystem>& v)
    {
        // Starts the list anew, so a test may collect several times without keeping pointers to
        // the systems of an earlier round.
        m_pstState->m_ParticleObjects.m_ulCount = 0;
        for (FakeSystem& s : v)
            ASSERT_TRUE(ENG_fn_bArrayPushPointer(&m_pstState->m_ParticleObjects, &s));
        // Sorting is part of collecting, so the passes find these systems in the ordered list
        // without a further step.
        REN_fn_vSortEffectHolders(m_pstState);
    }
    std::vector<GDRV_st_Mesh*> m_vMeshes;
};

// Layer mask 0x1 is the viewport's own here; a test changes it to have the system passed over.
FakeSystem BufferSystem(f32 fDepth, MAT_st_Material* pstMaterial, u32 ulVertices)
{
    FakeSystem s;
    s.fDepth = fDepth;
    s.stInfo.m_uwLayerMask = 0x1;
    s.stInfo.m_pstMaterial = pstMaterial;
    s.ulVertices = ulVertices;
    return s;
}

TEST_F(REN_EffectParticles, BufferSystemsAndPoolBatchesDrawOneIndexedCallEach)
{
    MAT_st_Material* pstA = Material(0x1 | 0x10);
    MAT_st_Material* pstB = Material(0x1 | 0x20);
    MAT_st_Material* pstPool = Material(0x1);
    std::vector<FakeSystem> v = {BufferSystem(30.0f, pstA, 8), BufferSystem(20.0f, pstB, 4),
                                 BufferSystem(10.0f, pstA, 4), BufferSystem(5.0f, pstA, 4)};
    v[2].stInfo.m_uwLayerMask = 0x2;  // another viewport's
    v[3].stInfo.m_bMeshSystem = 1;    // drawn by the mesh passes
    Collect(v);
    REN_st_EffectPool* pstEffectPool = REN_fn_pstGetEffectPool();
    ASSERT_NE(pstEffectPool, nullptr);
    // A batch is a first and an end vertex counted from the pool's own start. The pool writes
    // behind the systems' 8 + 4 vertices, so its vertex 0 is vertex 12 of the buffer.
    pstEffectPool->m_astBatches[0] = {0, 8, pstPool};
    pstEffectPool->m_astBatches[1] = {8, 8, pstPool};  // empty
    g_ulPoolBatches = 2;
    // A value unlike the one the pass draws with, so that the check at the end can tell whether it
    // was put back.
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    const u32 ulBuffer = m_pstState->m_ulDynamicBufferIndex;

    REN_fn_vDrawParticleSystems(m_pstState);

    const auto d = Draws();
    ASSERT_EQ(d.size(), 3u);
    struct Expected {
        u32 ulStartIndex, ulPrimitives;
        DWORD ulSource, ulDest;
    };
    // Four vertices make a quad of six indices and two triangles. The first system's 8 vertices
    // give 4 triangles from index 0, the second's 4 give 2 from 8 / 4 * 6 = 12, and the pool's 8
    // give 4 from 12 / 4 * 6 = 18. The two systems that are passed over take no room.
    const Expected aExpected[] = {{0, 4, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                  {12, 2, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
                                  {18, 4, D3DBLEND_SRCALPHA, D3DBLEND_ONE}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(d[i].m_aulArguments[0], DWORD(D3DPT_TRIANGLELIST)) << i;
        EXPECT_EQ(d[i].m_aulArguments[3], 20u) << i;  // every written vertex
        EXPECT_EQ(d[i].m_aulArguments[4], aExpected[i].ulStartIndex) << i;
        EXPECT_EQ(d[i].m_aulArguments[5], aExpected[i].ulPrimitives) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_SRCBLEND], aExpected[i].ulSource) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_DESTBLEND], aExpected[i].ulDest) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_ZWRITEENABLE], DWORD(FALSE)) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_NONE)) << i;
        EXPECT_EQ(d[i].m_astStreams[0].m_ulStride, 56u) << i;
    }
    EXPECT_EQ(d[2].m_afVertexConstants[10 * 4 + 3], 1.0f);  // the pool's batches are unlit
    // The systems that were passed over and the empty batch must not reach the set-up either.
    EXPECT_EQ(g_vSetUps, (std::vector<MAT_st_Material*>{pstA, pstB, pstPool}));
    // The pass leaves the next buffer to the next writer and its saved states as they were.
    EXPECT_EQ(m_pstState->m_ulDynamicBufferIndex, (ulBuffer + 1) % 4);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
}

TEST_F(REN_EffectParticles, AFullBufferSkipsTheRestSilently)
{
    MAT_st_Material* pstA = Material(0x1);
    // The first leaves 4 vertices of room: too few for the second.
    std::vector<FakeSystem> v = {BufferSystem(30.0f, pstA, 11996), BufferSystem(20.0f, pstA, 4)};
    Collect(v);
    REN_fn_vDrawParticleSystems(m_pstState);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    // 11996 vertices are 2999 quads of two triangles each.
    EXPECT_EQ(d[0].m_aulArguments[5], 5998u);
}

TEST_F(REN_EffectParticles, AnOwnBlendAndItsParameterVectorsWin)
{
    MAT_st_Material* pstA = Material(0x1 | 0x10);
    std::vector<FakeSystem> v = {BufferSystem(30.0f, pstA, 4), BufferSystem(20.0f, pstA, 4)};
    // The system's own blend replaces the one its material asks for: flag 0x10 would give source
    // alpha and inverse source alpha, while the draw below shows one and one.
    v[0].stInfo.m_ucBlendFlags = 0x1 | 0x40;
    v[0].stInfo.m_ucBlend = 1;
    // Row 1 of the parameters arrives in register 240, so its third component is read back at 240
    // * 4 + 2.
    v[0].stInfo.m_aafParameters[1][2] = 7.0f;
    v[1].stInfo.m_bDefaultMaterial = 1;  // the pass's default particle material
    int iGenerator = 0;
    v[1].stInfo.m_pGenerator = &iGenerator;
    // SetUp does not empty this list, so the test does it before the pass.
    g_vSelections.clear();
    Collect(v);
    REN_fn_vDrawParticleSystems(m_pstState);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_EQ(d[0].m_afVertexConstants[240 * 4 + 2], 7.0f);
    ASSERT_EQ(g_vSetUps.size(), 2u);
    // The second system still names pstA, but its default-material flag makes the pass set up
    // another one.
    EXPECT_NE(g_vSetUps[1], pstA);
    // The scene pass asks for the high-quality variant of the system's generator.
    EXPECT_EQ(g_vSelections, (std::vector<std::pair<void*, u8>>{{&iGenerator, 1}}));
}

TEST_F(REN_EffectParticles, NothingWithoutAViewportOrTheEffectsPass)
{
    MAT_st_Material* pstA = Material(0x1);
    std::vector<FakeSystem> v = {BufferSystem(30.0f, pstA, 4)};
    Collect(v);
    // Without pass flag 0x40 neither the buffer pass nor the mesh pass draws. With the flag set
    // further down, the missing viewport alone has to stop the pass.
    m_pstState->m_ulPassFlags = 0;
    REN_fn_vDrawParticleSystems(m_pstState);
    REN_fn_vDrawMeshParticles(m_pstState, 1);
    m_pstState->m_ulPassFlags = 0x40;
    m_pstState->m_pstViewport = nullptr;
    REN_fn_vDrawParticleSystems(m_pstState);
    EXPECT_TRUE(Draws().empty());
    // A pass that draws nothing must not use up a dynamic buffer either.
    EXPECT_EQ(m_pstState->m_ulDynamicBufferIndex, 0u);
}

TEST_F(REN_EffectParticles, TheOpaquePassSkipsBlendedMaterialsAndTheBlendedPassTheOthers)
{
    struct Case {
        u8 ucFlags;
        u32 ulPass;  // the pass that draws it
    };
    // Flag 0x1 alone means blended and belongs to pass 0. With 0x4 added the material is
    // alpha-tested and goes to the opaque pass 1, like one without flags.
    const Case aCases[] = {{0x0, 1}, {0x1 | 0x4, 1}, {0x1, 0}};
    for (const Case& c : aCases) {
        for (u32 ulPass : {0u, 1u}) {
            // A fresh log for every round, so the count below covers this pass alone.
            D3D9_fn_vLogDraws(Device(), true);
            FakeSystem s = BufferSystem(10.0f, Material(c.ucFlags), 0);
            s.stInfo.m_bMeshSystem = 1;
            s.stInfo.m_pstMesh = Mesh();
            // The mask has all three bits set, so the second particle is dropped for its missing
            // transform and two draws remain.
            const u32 aulLive[1] = {0x7};  // three live particles, the second without a transform
            s.stInfo.m_pulLiveMask = aulLive;
            s.stInfo.m_ulParticleCount = 3;
            s.vDrawable = {true, false, true};
            std::vector<FakeSystem> v = {s};
            Collect(v);
            REN_fn_vDrawMeshParticles(m_pstState, ulPass);
            const auto d = Draws();
            ASSERT_EQ(d.size(), ulPass == c.ulPass ? 2u : 0u) << int(c.ucFlags) << " pass " << ulPass;
            if (d.empty())
                continue;
            // One draw per particle at its own transform; the states by the material.
            const bool bBlended = c.ucFlags == 0x1;
            EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_ALPHABLENDENABLE], DWORD(bBlended));
            EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_ALPHATESTENABLE], DWORD(c.ucFlags == (0x1 | 0x4)));
            // The draws carry x = 0 and x = 2: leaving out particle 1 must not make particle 2 use
            // its transform.
            EXPECT_EQ(d[0].m_afVertexConstants[0 * 4 + 3], 0.0f);
            EXPECT_EQ(d[1].m_afVertexConstants[0 * 4 + 3], 2.0f);  // world-view row 0, w: x of particle 2
        }
    }
}

// An effect mesh of several sub-meshes draws each whose material (from the
// record's table by the sub-mesh's index) sets up; a single sub-mesh draws
// with what its system set up.
TEST_F(REN_EffectParticles, AnEffectMeshDrawsEachSubMeshWhoseMaterialSetsUp)
{
    // Three sub-meshes for three outcomes: a material that is refused, one that sets up, and an
    // index with no material behind it.
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(3);
    GDRV_fn_vInitMesh(pstMesh, 3);
    pstMesh->m_uwRefCount = 1;
    pstMesh->m_ucStride = 32;
    GDRV_fn_vCreateVertexBuffer(9 * 32, &pstMesh->m_pstVertexBuffer);
    GDRV_fn_vCreateIndexBuffer16(&pstMesh->m_pstIndexBuffer, 9);
    m_vMeshes.push_back(pstMesh);
    const u8 aucMaterial[3] = {0, 1, 7};  // 7: beyond the table, the renderer's default (none here)
    for (u16 i = 0; i < 3; ++i) {
        GDRV_st_SubMesh& st = pstMesh->m_astSubMeshes[i];
        st.m_uwVertexCount = 3;
        st.m_uwMinVertex = static_cast<u16>(3 * i);
        st.m_uwStartIndex = static_cast<u16>(3 * i);
        st.m_uwPrimitiveCount = 1;
        st.m_ucMaterial = aucMaterial[i];
    }
    MAT_st_Material* apstMaterials[2] = {Material(0x0), Material(0x1)};
    g_pstRefused = apstMaterials[0];
    GDRV_st_GeometryElement stRecord{};
    stRecord.m_pstMesh = pstMesh;
    stRecord.m_ucMaterialCount = 2;
    stRecord.m_ppstMaterials = apstMaterials;
    MTH_st_Matrix stPlacement;
    MTH_fn_vSetIdentity(&stPlacement);
    REN_fn_vDrawEffectMesh(&stRecord, &stPlacement, 0, 0.5f);
    // The refused material was tried and the third sub-mesh never reached the set-up, so one draw
    // is left.
    EXPECT_EQ(g_vSetUps, (std::vector<MAT_st_Material*>{apstMaterials[0], apstMaterials[1]}));
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].m_aulArguments[4], 3u);  // the second sub-mesh's indices
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));

    D3D9_fn_vLogDraws(Device(), true);
    g_vSetUps.clear();
    // With one sub-mesh the caller is expected to have set the material up already. It draws from
    // index 0 without asking the set-up, although the record's first material would be refused.
    pstMesh->m_ucSubMeshCount = 1;
    REN_fn_vDrawEffectMesh(&stRecord, &stPlacement, 0, 1.0f);
    EXPECT_TRUE(g_vSetUps.empty());
    d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].m_aulArguments[4], 0u);
    // Puts back the count the mesh was allocated with before TearDown releases it.
    pstMesh->m_ucSubMeshCount = 3;
}

TEST_F(REN_EffectParticles, MeshParticlesChooseTheScratchVisualsDrawLights)
{
    // The light choice writes the view's shadow mode into key word 3.
    m_pstState->m_ucShadowMode = 2;
    // The system has no live particles and needs none, since the key is recorded when its material
    // is set up.
    FakeSystem s = BufferSystem(10.0f, Material(0x0), 0);
    s.stInfo.m_bMeshSystem = 1;
    s.stInfo.m_pstMesh = Mesh();
    std::vector<FakeSystem> v = {s};
    Collect(v);
    REN_fn_vDrawMeshParticles(m_pstState, 1);
    ASSERT_EQ(g_vKeys.size(), 1u);
    // Bits 20 and 21 of the word hold the shadow mode.
    EXPECT_EQ((g_vKeys[0].m_aulSeed[3] >> 20) & 0x3, 2u);
}

TEST_F(REN_EffectParticles, TrailChainsOfMoreThanThreeVerticesDrawAsStrips)
{
    // Chains 0 and 2, with 3 and 1 vertices, are left out, which leaves chains 1 and 3. A strip of
    // n vertices has n - 2 triangles: 2 for the chain of 4 and 4 for the chain of 6.
    FakeTrail t{{3, 4, 1, 6}, Material(0x1 | 0x10)};
    REN_st_EffectElement stElement{REN_C_ulEffectKindTrail, 0, &t};
    const REN_st_EffectListEntry stEntry{&stElement, nullptr, 0};
    // A translation in the view alone, so that the constants below show whether the trail is drawn
    // under the view.
    m_pstState->m_mView.m[3][1] = 5.0f;
    REN_fn_vDrawTrail(m_pstState, &stEntry);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    const u32 aulChain[2] = {1, 3};
    const u32 aulVertices[2] = {4, 6};
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(d[i].m_aulArguments[0], DWORD(D3DPT_TRIANGLESTRIP)) << i;
        EXPECT_EQ(d[i].m_aulArguments[2], aulVertices[i] - 2) << i;
        EXPECT_EQ(d[i].m_astStreams[0].m_ulOffset, 10 * aulChain[i] * 24) << i;
        EXPECT_EQ(d[i].m_astStreams[0].m_ulStride, 24u) << i;
        // The 0.25 is the value that the describe callback gave along with the material.
        EXPECT_EQ(d[i].m_afVertexConstants[119 * 4], 0.25f) << i;
        // The identity placement under the view: the view's translation in the world-view rows.
        EXPECT_EQ(d[i].m_afVertexConstants[1 * 4 + 3], 5.0f) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE)) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_ZWRITEENABLE], DWORD(FALSE)) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA)) << i;
        EXPECT_EQ(d[i].m_aulRenderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_INVSRCALPHA)) << i;
    }
    // A refused material draws nothing.
    D3D9_fn_vLogDraws(Device(), true);
    g_pstRefused = t.pstMaterial;
    REN_fn_vDrawTrail(m_pstState, &stEntry);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(REN_EffectParticles, EffectMaterialBlendByItsFlags)
{
    struct Case {
        u8 ucFlags;
        u32 ulFlagWord;
        DWORD ulBlend, ulSource, ulDest;
    };
    // Blending needs 0x1 and is called off by 0x4. After that 0x10, 0x20, flag word 0x40 and 0x8
    // each choose a pair of factors. Plain 0x1 falls back to inverse source alpha here, whereas
    // the pool batch with such a material in the buffer pass is added.
    const Case aCases[] = {
        {0x0, 0, FALSE, 0, 0},
        {0x1 | 0x4, 0, FALSE, 0, 0},
        {0x1 | 0x10, 0, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {0x1 | 0x20, 0, TRUE, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
        {0x1, 0x40, TRUE, REN_C_ulBlendInvDestColor, D3DBLEND_ONE},
        {0x1 | 0x8, 0, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {0x1, 0, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    };
    for (const Case& c : aCases) {
        MAT_st_Material* p = Material(c.ucFlags);
        p->m_ulFlags = c.ulFlagWord;
        // Both factors start at 0, which the rows without blending expect to find again: the
        // set-up leaves the factors alone when it turns blending off.
        Device()->SetRenderState(D3DRS_SRCBLEND, 0);
        Device()->SetRenderState(D3DRS_DESTBLEND, 0);
        ASSERT_TRUE(REN_fn_bSetupEffectMaterial(m_pstState, p, nullptr));
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), c.ulBlend) << int(c.ucFlags);
        // Depth writing is the opposite of blending in every row.
        EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(!c.ulBlend)) << int(c.ucFlags);
        EXPECT_EQ(RenderState(D3DRS_SRCBLEND), c.ulSource) << int(c.ucFlags);
        EXPECT_EQ(RenderState(D3DRS_DESTBLEND), c.ulDest) << int(c.ucFlags);
    }
}

}  // namespace
