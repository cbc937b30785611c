// The effect-list passes drawn from fake particle systems and trails: the
// shared ring set-up, the ring entry bound, the point and quad draws, the
// blend modes and the trail chains, read back from the device's draw log.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "platform/d3d9/d3d9_machine.h"

#include <vector>

namespace {

// A fake system: what the particle module would say of it.
struct FakeSystem {
    // The describe callback copies this whole struct to the passes, so a field a test sets here is
    // exactly what they are told.
    REN_st_EffectSystemInfo stInfo;
};
// A trail without a material: the renderer's default, which this test
// device does not have, so the trail is passed over.
struct FakeTrail {
    // The index is the chain number, so `{{2}}` makes one chain of two vertices.
    std::vector<u32> vChains;  // vertices per chain
    MAT_st_Material* pstMaterial = nullptr;
};

// The ring data is file-static because the callbacks are plain function pointers: their lambdas
// can't capture the fixture.
REN_st_EffectRingEntry s_astRing[4];
u32 s_ulRingCount = 0;
// Both buffers are borrowed from the renderer state in SetUp and are not released here.
GDRV_st_Buffer* s_pstPoints = nullptr;
GDRV_st_Buffer* s_pstQuads = nullptr;
// One key is added per shader table request. SetUp empties the list once per test, so a test that
// draws several times must clear it between rounds.
std::vector<u32> s_vBoundKeys;  // the shader keys the passes asked for

// Each test fills a list with fake elements, draws it and checks the states, constants and stream
// offsets that the log kept for each draw.
class REN_EffectPasses : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pstState = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_pstState, nullptr);
        s_pstPoints = m_pstState->m_apstDynamicBuffers[0];
        s_pstQuads = m_pstState->m_apstDynamicBuffers[1];
        s_ulRingCount = 4;
        // An entry gives point offset, point count, quad offset and quad count. Only entry 0 has
        // points. The others hold one quad each, so a system using them makes a single draw, and
        // their offsets 0, 320 and 480 tell which system it came from.
        s_astRing[0] = {64, 3, 160, 2, nullptr};
        s_astRing[1] = {0, 0, 0, 1, nullptr};
        s_astRing[2] = {0, 0, 320, 1, nullptr};
        s_astRing[3] = {0, 0, 480, 1, nullptr};
        // The passes are handed the address of this table, so it needs static storage to outlast
        // SetUp.
        static constexpr REN_st_EffectPassCalls kCalls{
            .m_pfnDescribeSystem =
                [](const void* pSystem, REN_st_EffectSystemInfo* pstInfo) {
                    *pstInfo = static_cast<const FakeSystem*>(pSystem)->stInfo;
                    // Marks whether the shared set-up ran between here and the draw.
                    GDRV_g_poDriver->m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
                },
            .m_pfnDescribeTrail =
                [](const void* pTrail, REN_st_EffectTrailInfo* pstInfo) {
                    const auto* p = static_cast<const FakeTrail*>(pTrail);
                    *pstInfo = {p->pstMaterial, 0.25f, static_cast<u32>(p->vChains.size()), s_pstQuads};
                },
            .m_pfnCreateShaderTable = [](u32 ulKey) -> u32 {
                // The key is recorded before the answer, so tests can see which variant was
                // requested. The answer is the vertex stride: 32 bytes for points, which carry bit
                // 0x1000000, and 40 for quads.
                s_vBoundKeys.push_back(ulKey);
                GDRV_fn_vSetVertexDeclaration(0);
                return (ulKey & 0x1000000) ? 32 : 40;
            },
            .m_pfnSetEffectRows = nullptr,
            .m_pfnDrawMeshSystem = nullptr,
            .m_pfnFillTrailSegments = [](void* pTrail, u32 ulChain, u32* pulVertices) -> u32 {
                *pulVertices = static_cast<FakeTrail*>(pTrail)->vChains[ulChain];
                return 10 * ulChain;
            },
            .m_pfnApplyFog = nullptr,
        };
        REN_fn_vSetEffectPassCalls(&kCalls);
        s_vBoundKeys.clear();
        // The set is built from the statics when the source is called, not when it is registered.
        REN_fn_vSetEffectRingSource([](REN_st_EffectRingSet* pstSet) {
            *pstSet = {s_pstPoints, s_pstQuads, s_astRing, s_ulRingCount};
        });
        Driver()->vBeginScene();
        // Logging starts last, so nothing from the set-up above lands in the log.
        D3D9_fn_vLogDraws(Device(), true);
    }
    void TearDown() override
    {
        D3D9_fn_vLogDraws(Device(), false);
        Driver()->vEndScene();
        // The ring source hands out buffers of the renderer state, so the callbacks are taken away
        // before that state is closed.
        REN_fn_vSetEffectPassCalls(nullptr);
        REN_fn_vSetEffectRingSource(nullptr);
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // Puts elements into effect list ulList.
    void List(u32 ulList, std::vector<REN_st_EffectElement>& vElements)
    {
        ENG_st_Array& st = m_pstState->m_aElementLists[ulList];
        // Resetting the count makes a call replace the list instead of adding to it, so a test can
        // fill the same list repeatedly.
        st.m_ulCount = 0;
        for (REN_st_EffectElement& e : vElements) {
            // The entry keeps a pointer to the element, not a copy. The caller's vector must
            // therefore stay alive and unresized until the list is drawn.
            const REN_st_EffectListEntry stEntry{&e, nullptr, 0};
            ASSERT_NE(ENG_fn_pArrayPush(&st, sizeof stEntry, &stEntry), nullptr);
        }
    }
    // Fields not set here stay zero, so a system has no key or template flags unless a test adds
    // them. The values 4.0 and 0.5 reappear in vertex register c12, as y and x.
    static FakeSystem System(u16 uwRing, u8 ucBlend = 0)
    {
        FakeSystem s{};
        s.stInfo.m_uwRingEntry = uwRing;
        s.stInfo.m_ucBlendMode = ucBlend;
        s.stInfo.m_fIntensity = 4.0f;
        s.stInfo.m_fDrawFactor = 0.5f;
        return s;
    }
    // Keeps only the two calls that the point and quad draws use, in the order they were made.
    // Each entry carries the device state of its own draw, so later changes don't affect it.
    std::vector<D3D9_st_LoggedCall> Draws()
    {
        std::vector<D3D9_st_LoggedCall> v;
        for (const D3D9_st_LoggedCall& c : D3D9_fn_astGetDrawLog(Device()))
            if (c.m_eCall == D3D9_eLoggedCall::DrawPrimitive || c.m_eCall == D3D9_eLoggedCall::DrawIndexedPrimitive)
                v.push_back(c);
        return v;
    }
    REN_st_RendererState* m_pstState = nullptr;
};

TEST_F(REN_EffectPasses, ConsecutiveParticlesShareOneSetUpAndATrailBreaksTheRun)
{
    FakeSystem a = System(1), b = System(2), c = System(3);
    FakeTrail t{{2}};
    // The first number is the element kind: 1 is a particle system, 4 a trail. The trail has no
    // material and draws nothing, so four elements give three draws, yet it still ends the run and
    // c needs a new set-up.
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}, {1, 0, &b}, {4, 0, &t}, {1, 0, &c}};
    List(2, v);
    REN_fn_vDrawEffectList(m_pstState, 2);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 3u);
    // The set-up turns culling off; a particle drawn without it keeps the
    // culling its description left.
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_NONE));
    EXPECT_EQ(d[1].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_CW));
    EXPECT_EQ(d[2].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_NONE));
    // Constants are stored as four floats per register, so index 17 * 4 is the x of pixel register
    // c17.
    EXPECT_EQ(d[0].m_afPixelConstants[17 * 4], 1.0f);
}

TEST_F(REN_EffectPasses, ARingEntryAtTheEntryCountIsNotDrawn)
{
    // The ring has four entries, so 3 is the last valid index and 4 the first one outside.
    FakeSystem a = System(4), b = System(3);
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}, {1, 0, &b}, {7, 0, &a}};
    List(2, v);
    REN_fn_vDrawEffectList(m_pstState, 2);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    // Offset 480 belongs to entry 3, which proves that the one draw left is b's.
    EXPECT_EQ(d[0].m_astStreams[0].m_ulOffset, 480u);
}

TEST_F(REN_EffectPasses, PointsAndQuadsMakeOnePointListAndOneIndexedDraw)
{
    FakeSystem a = System(0);
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}};
    List(2, v);
    REN_fn_vDrawEffectList(m_pstState, 2);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].m_eCall, D3D9_eLoggedCall::DrawPrimitive);
    EXPECT_EQ(d[0].m_aulArguments[0], DWORD(D3DPT_POINTLIST));
    // DrawPrimitive takes type, start vertex and primitive count, so argument 2 is the number of
    // points.
    EXPECT_EQ(d[0].m_aulArguments[2], 3u);
    EXPECT_EQ(d[0].m_astStreams[0].m_ulOffset, 64u);
    EXPECT_EQ(d[0].m_astStreams[0].m_ulStride, 32u);
    EXPECT_EQ(d[1].m_eCall, D3D9_eLoggedCall::DrawIndexedPrimitive);
    EXPECT_EQ(d[1].m_aulArguments[0], DWORD(D3DPT_TRIANGLELIST));
    // For DrawIndexedPrimitive, argument 3 is the vertex count and argument 5 the triangle count.
    EXPECT_EQ(d[1].m_aulArguments[3], 8u);  // 4 x 2 quads
    EXPECT_EQ(d[1].m_aulArguments[5], 4u);  // 2 x 2 quads
    EXPECT_EQ(d[1].m_astStreams[0].m_ulOffset, 160u);
    EXPECT_EQ(d[1].m_astStreams[0].m_ulStride, 40u);
}

TEST_F(REN_EffectPasses, MadeRingsAreTheSetThePassesDraw)
{
    // Making the rings points the passes at them instead of the fixture's set.
    REN_fn_vCreateDynamicRings(20480);
    REN_st_DynamicRings& stRings = REN_g_stDynamicRings;
    // The set index picks which of the point and quad buffers are drawn, hence the [2] in the
    // checks below.
    stRings.m_ulSetIndex = 2;
    const REN_st_RingDrawEntry astEntries[2] = {{0, 0, 0, 1, nullptr}, {32, 2, 144, 3, nullptr}};
    for (const REN_st_RingDrawEntry& e : astEntries)
        ASSERT_NE(ENG_fn_pArrayPush(&stRings.m_DrawEntries, sizeof e, &e), nullptr);
    FakeSystem a = System(1), b = System(2);  // entry 2 was never written
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}, {1, 0, &b}};
    List(2, v);
    REN_fn_vDrawEffectList(m_pstState, 2);
    const auto d = Draws();
    // The fixture's own ring would also give two draws here, one quad each for entries 1 and 2.
    // The buffer and offset checks are what show that the made rings were used.
    ASSERT_EQ(d.size(), 2u);
    const auto* pPoints = static_cast<IDirect3DVertexBuffer9*>(stRings.m_apstPointBuffers[2]->m_pBuffer);
    const auto* pQuads = static_cast<IDirect3DVertexBuffer9*>(stRings.m_apstQuadBuffers[2]->m_pBuffer);
    EXPECT_EQ(d[0].m_astStreams[0].m_pBuffer, pPoints);
    EXPECT_EQ(d[0].m_astStreams[0].m_ulOffset, 32u);
    EXPECT_EQ(d[0].m_aulArguments[2], 2u);
    EXPECT_EQ(d[1].m_astStreams[0].m_pBuffer, pQuads);
    EXPECT_EQ(d[1].m_astStreams[0].m_ulOffset, 144u);
    EXPECT_EQ(d[1].m_aulArguments[5], 6u);  // 3 x 2 triangles
    // TearDown doesn't release the rings, so the test that made them has to.
    REN_fn_vReleaseDynamicRings();
}

TEST_F(REN_EffectPasses, TheBlendModesSetTheirStates)
{
    struct Case {
        u8 ucMode;
        DWORD ulSource, ulDest;
        f32 fIntensity;
    };
    // Mode 0 adds the source weighted by its alpha, and mode 1 is ordinary alpha blending. Mode 3
    // multiplies the target by the source colour, and there the uploaded intensity is 1.0 although
    // the system says 4.0.
    const Case aCases[] = {{0, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 4.0f},
                           {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 4.0f},
                           {2, D3DBLEND_ONE, D3DBLEND_SRCALPHA, 4.0f},
                           {3, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 1.0f}};
    for (const Case& c : aCases) {
        // Switching the log on again starts it afresh, so each round sees only its own draw.
        D3D9_fn_vLogDraws(Device(), true);
        FakeSystem a = System(1, c.ucMode);
        std::vector<REN_st_EffectElement> v = {{1, 0, &a}};
        List(2, v);
        REN_fn_vDrawEffectList(m_pstState, 2);
        const auto d = Draws();
        ASSERT_EQ(d.size(), 1u) << int(c.ucMode);
        EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_SRCBLEND], c.ulSource) << int(c.ucMode);
        EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_DESTBLEND], c.ulDest) << int(c.ucMode);
        EXPECT_EQ(d[0].m_afVertexConstants[12 * 4 + 1], c.fIntensity) << int(c.ucMode);
        EXPECT_EQ(d[0].m_afVertexConstants[12 * 4], 0.5f);
    }
    D3D9_fn_vLogDraws(Device(), true);
    // Mode 4 is checked apart because it is told by the alpha test, not by blend factors: with
    // GREATER and 77, an alpha of 78 passes and 77 fails.
    FakeSystem a = System(1, 4);
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}};
    List(2, v);
    REN_fn_vDrawEffectList(m_pstState, 2);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_ALPHATESTENABLE], DWORD(TRUE));
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_ALPHAFUNC], DWORD(D3DCMP_GREATER));
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_ALPHAREF], 77u);
}

TEST_F(REN_EffectPasses, UvAnimationUploadsTheFlipbookGrid)
{
    FakeSystem a = System(1);
    // This key flag turns the flipbook on; the grid and frame rate below feed the constants.
    a.stInfo.m_ulKeyFlags = 0x40;
    a.stInfo.m_ucColumns = 2;
    a.stInfo.m_ucRows = 4;
    a.stInfo.m_fFrameRate = 12.0f;
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}};
    List(2, v);
    REN_fn_vDrawEffectList(m_pstState, 2);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    const f32* c20 = &d[0].m_afVertexConstants[20 * 4];
    EXPECT_EQ(c20[0], 2.0f);
    EXPECT_EQ(c20[1], 4.0f);
    // The grid's reciprocals follow its size: 1/2 for two columns and 1/4 for four rows.
    EXPECT_EQ(c20[2], 0.5f);
    EXPECT_EQ(c20[3], 0.25f);
    EXPECT_EQ(c20[4], 12.0f);
    // Indexes 4 to 7 fall in register c21. Its z is the frame count, 2 x 4 = 8, and its w the last
    // frame's index, 7.
    EXPECT_EQ(c20[6], 8.0f);
    EXPECT_EQ(c20[7], 7.0f);
}

TEST_F(REN_EffectPasses, CubeMappedSystemsGetTheViewRowsAndTheOneMapVariant)
{
    // Row 3 of the matrix holds the translation, so this puts the camera at x = 7, a value easy to
    // recognise in the constants.
    m_pstState->m_mCameraWorld.m[3][0] = 7.0f;
    FakeSystem a = System(1);
    a.stInfo.m_ulKeyFlags = 0x10;  // two cube maps asked for
    FakeSystem b = System(2);
    b.stInfo.m_ulKeyFlags = 0x10;
    // Both systems ask for the same key bits; only this template flag separates them, so any
    // difference in the results comes from it.
    b.stInfo.m_ulTemplateFlags = 0x80000;
    for (FakeSystem* p : {&a, &b}) {
        D3D9_fn_vLogDraws(Device(), true);
        s_vBoundKeys.clear();
        std::vector<REN_st_EffectElement> v = {{1, 0, p}};
        List(2, v);
        REN_fn_vDrawEffectList(m_pstState, 2);
        const auto d = Draws();
        ASSERT_EQ(d.size(), 1u);
        ASSERT_EQ(s_vBoundKeys.size(), 1u);
        const bool bCubeMaps = p == &b;
        // The view-to-world rows carry the camera's position as their w.
        EXPECT_EQ(d[0].m_afPixelConstants[27 * 4 + 3], bCubeMaps ? 7.0f : 0.0f);
        // The mask 0x18 covers both cube map bits. System a keeps 0x10 as asked, while b has it
        // exchanged for 0x8.
        EXPECT_EQ(s_vBoundKeys[0] & 0x18, bCubeMaps ? 0x8u : 0x10u);
    }
}

TEST_F(REN_EffectPasses, AMissingShaderVariantSkipsTheSystem)
{
    // Callbacks not named here are null, so no shader table can be made.
    static constexpr REN_st_EffectPassCalls kNoShaders{
        .m_pfnDescribeSystem = [](const void* pSystem,
                                  REN_st_EffectSystemInfo* pstInfo) { *pstInfo = static_cast<const FakeSystem*>(pSystem)->stInfo; },
    };
    REN_fn_vSetEffectPassCalls(&kNoShaders);
    // Entry 0 has points as well as quads, so the empty log covers both kinds of draw.
    FakeSystem a = System(0);
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}};
    List(2, v);
    REN_fn_vDrawEffectList(m_pstState, 2);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(REN_EffectPasses, TheListFormsRestoreWhatTheyChange)
{
    // These start as the opposite of what the passes set, so a state that is not put back shows
    // up.
    Device()->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    Device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    FakeSystem a = System(1);
    std::vector<REN_st_EffectElement> v = {{1, 0, &a}};
    List(2, v);
    // The late form also keeps the blending it turns on to itself.
    REN_fn_vDrawLateEffects(m_pstState);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    // The late form draws list 2 and the context form list 0, so the same elements are listed
    // again.
    List(0, v);
    REN_fn_vDrawContextEffects(m_pstState);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    // The log still holds the late draw as d[0], so the context form's draw is d[1]. Its states
    // are those during the draw, while RenderState reads what remains afterwards.
    EXPECT_EQ(d[1].m_aulRenderStates[D3DRS_POINTSPRITEENABLE], DWORD(TRUE));
    EXPECT_EQ(d[1].m_aulRenderStates[D3DRS_FOGENABLE], DWORD(FALSE));
    EXPECT_EQ(RenderState(D3DRS_POINTSPRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), DWORD(TRUE));
    // An empty list 0 changes nothing at all.
    m_pstState->m_aElementLists[0].m_ulCount = 0;
    // Alpha testing is switched on as a marker that must survive the call.
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    REN_fn_vDrawContextEffects(m_pstState);
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
}

}  // namespace
