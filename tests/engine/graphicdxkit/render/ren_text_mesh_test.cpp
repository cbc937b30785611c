// Text meshes drawn from fake text records through a fake layout: the
// scroll, the glyph cap of a draw, the distance fade of the instanced
// glyphs, the stream frequencies and the rotation of their instance
// buffers, and a refused lock, read back from the device's draw log.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/render/ren_text_mesh.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "platform/d3d9/d3d9_machine.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <vector>

namespace {

// What the fake layout was handed: each record's first point, its first
// colour and the alpha and scale of the call.
struct LaidOut {
    f32 afPoint[3];
    f32 afColour[3];
    f32 fAlpha;
    f32 fScale;
    // Flags of the call: 1 when the text is laid out for a glyph mesh, 0 for the flat way.
    u32 ulFlags;
};
// Global because the layout is a plain function pointer and cannot reach the fixture. SetUp
// empties it.
std::vector<LaidOut> g_vLaidOut;
// What the describing call hands out. A test changes it before drawing to choose the scroll, the
// glyph scale, the flags or the glyph mesh.
REN_st_TextMeshInfo g_stInfo{};

// A record asks for as many glyphs as its value word, each at its first point.
u32 FakeLayout(const GDRV_st_MeshTriangle* pstRecord, f32, f32, f32, u32 ulFlags, f32 fAlpha, f32 fScale,
               REN_st_Glyph* pstGlyphs, u32 ulRoom)
{
    LaidOut st{};
    st.ulFlags = ulFlags;
    // The values are copied during the call, as the record may have been scrolled or faded for
    // this call alone.
    std::memcpy(st.afPoint, pstRecord->m_afPositions, sizeof st.afPoint);
    std::memcpy(st.afColour, pstRecord->m_afColours, sizeof st.afColour);
    st.fAlpha = fAlpha;
    st.fScale = fScale;
    g_vLaidOut.push_back(st);
    // The room is what is left of the draw's glyphs, so a record that asks for more is cut short.
    // The count returned tells the caller how many were written.
    const u32 n = std::min(pstRecord->m_ulValue, ulRoom);
    for (u32 g = 0; g < n; ++g) {
        pstGlyphs[g] = {};
        std::memcpy(pstGlyphs[g].m_afPosition, pstRecord->m_afPositions, 3 * sizeof(f32));
    }
    return n;
}

// Builds the least that a text draw needs: a state with an identity camera, a font, a one-sub-mesh
// text mesh and replaced calls for description, layout and layer set-up. Records supplies the text
// and Draw sends it. The log grows through a test unless logging is switched on again.
class REN_TextMesh : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pstState = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_pstState, nullptr);
        // With identity matrices a record's y is its depth in front of the camera, so the tests
        // can state distances directly.
        MTH_fn_vSetIdentity(&m_pstState->m_mView);
        MTH_fn_vSetIdentity(&m_pstState->m_mCameraWorld);
        m_pstState->m_pstViewport = &m_stViewport;
        // Text is drawn only in a pass with this bit; the last test clears it and gets nothing.
        m_pstState->m_ulPassFlags = 0x40;
        m_pstState->m_fShaderTime = 0.0f;
        m_pSavedContext = GDRV_g_pstTextContext;
        m_stContext.m_pstFont = &m_stFont;
        GDRV_g_pstTextContext = &m_stContext;
        g_vLaidOut.clear();
        g_stInfo = {};
        g_stInfo.m_afGlyphScale[0] = g_stInfo.m_afGlyphScale[1] = 0.5f;
        // The description always succeeds, so the mesh counts as a text mesh without carrying the
        // surface flag.
        static constexpr REN_st_TextMeshSeam kCalls{
            .m_pfnDescribeTextMesh = [](const GDRV_st_Mesh*, REN_st_TextMeshInfo* pstInfo) {
                *pstInfo = g_stInfo;
                return true;
            },
            .m_pfnDrawTextBlock = &FakeLayout,
        };
        REN_fn_vSetTextMeshSeam(&kCalls);
        // The layer set-up is replaced by one that reports success, so the material needs no
        // texture or shader.
        static constexpr REN_st_EffectPassCalls kLayer{
            .m_pfnSetupLayer = [](u32, MAT_st_Material*, const GAO_st_Visual*, const REN_st_DrawContext*,
                                  const MAT_st_LightSet*, f32, SHD_st_GraphMaterial*) { return true; },
        };
        REN_fn_vSetEffectPassCalls(&kLayer);
        m_pstMaterial = MAT_fn_pstCreateMaterial(1);
        // The fixture holds one reference to the material, and one to the mesh below, which
        // TearDown releases.
        m_pstMaterial->m_uwRefCount = 1;
        m_pstMesh = GDRV_fn_pstAllocMesh(1);
        GDRV_fn_vInitMesh(m_pstMesh, 1);
        m_pstMesh->m_uwRefCount = 1;
        m_stRecord.m_pstMesh = m_pstMesh;
        GAO_fn_vInitVisual(&m_stVisual);
        MTH_fn_vSetIdentity(&m_stPlacement);
        m_stVisual.m_pPlacement = &m_stPlacement;
        Driver()->vBeginScene();
        // Logging starts last, so that the log holds the test's own calls only.
        D3D9_fn_vLogDraws(Device(), true);
    }
    void TearDown() override
    {
        D3D9_fn_vLogDraws(Device(), false);
        Driver()->vEndScene();
        // The machine is shared between tests. A refusal still pending would hit a buffer lock of
        // the next one.
        D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 0;
        GAO_fn_vFreeVisual(&m_stVisual);
        GDRV_fn_vReleaseMesh(m_pstMesh);
        MAT_fn_lReleaseMaterial(m_pstMaterial);
        REN_fn_vSetEffectPassCalls(nullptr);
        REN_fn_vSetTextMeshSeam(nullptr);
        GDRV_g_pstTextContext = m_pSavedContext;
        // The viewport is a member of the fixture and not the state's to keep, so the pointer is
        // taken out before the state is closed.
        m_pstState->m_pstViewport = nullptr;
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // Records at depth y (camera space: the identity view looks along y),
    // each asking for ulGlyphs glyphs.
    void Records(std::vector<f32> vDepths, u32 ulGlyphs = 1)
    {
        const u32 n = static_cast<u32>(vDepths.size());
        // The array has to come from the 16-byte aligned allocator, because the aligned free below
        // is what releases it on the next call.
        auto* pst = static_cast<GDRV_st_MeshTriangle*>(ENG_fn_pAlignedAlloc16(n * sizeof(GDRV_st_MeshTriangle)));
        std::memset(pst, 0, n * sizeof *pst);
        for (u32 r = 0; r < n; ++r) {
            for (u32 c = 0; c < 3; ++c) {
                // Points are four floats apart. The three corners get x = 1, 2 and 3 at the same
                // depth, so the first point, the one the layout notes, is (1, depth, 0).
                pst[r].m_afPositions[4 * c + 0] = 1.0f + c;
                pst[r].m_afPositions[4 * c + 1] = vDepths[r];
            }
            for (u32 i = 0; i < 12; ++i)
                pst[r].m_afColours[i] = 1.0f;
            pst[r].m_ulValue = ulGlyphs;
        }
        // The old records are freed first, which lets a test call this repeatedly. Array and count
        // must be changed together.
        ENG_fn_vAlignedFree16(m_pstMesh->m_stSurface.m_astTriangles);
        m_pstMesh->m_stSurface.m_astTriangles = pst;
        m_pstMesh->m_stSurface.m_ulTriangleCount = n;
    }
    void Draw() { REN_fn_vDrawTextMesh(m_pstState, &m_stRecord, &m_stVisual, nullptr, m_pstMaterial); }
    std::vector<D3D9_st_LoggedCall> Draws()
    {
        std::vector<D3D9_st_LoggedCall> v;
        // Other logged calls are left out, so an index in the result is the number of the draw.
        for (const D3D9_st_LoggedCall& c : D3D9_fn_astGetDrawLog(Device()))
            if (c.m_eCall == D3D9_eLoggedCall::DrawIndexedPrimitive)
                v.push_back(c);
        return v;
    }
    REN_st_RendererState* m_pstState = nullptr;
    REN_st_Viewport m_stViewport{};
    GDRV_st_TextContext* m_pSavedContext = nullptr;
    GDRV_st_TextContext m_stContext{};
    GDRV_st_Font m_stFont{};
    MAT_st_Material* m_pstMaterial = nullptr;
    GDRV_st_Mesh* m_pstMesh = nullptr;
    GDRV_st_GeometryElement m_stRecord{};
    GAO_st_Visual m_stVisual{};
    MTH_st_Matrix m_stPlacement{};
};

TEST_F(REN_TextMesh, ScrollMovesTheTextOneUnitPerSecondOfGameTime)
{
    g_stInfo.m_afScroll[0] = 1.0f;
    Records({5.0f});
    Draw();
    // The time goes from 0 to 2 s at one unit per second, so x moves by 2 while y, which has no
    // scroll, stays.
    m_pstState->m_fShaderTime = 2.0f;
    Draw();
    ASSERT_EQ(g_vLaidOut.size(), 2u);
    EXPECT_FLOAT_EQ(g_vLaidOut[1].afPoint[0] - g_vLaidOut[0].afPoint[0], 2.0f);
    EXPECT_FLOAT_EQ(g_vLaidOut[1].afPoint[1], g_vLaidOut[0].afPoint[1]);
    // The flat way: one quad per glyph from the dynamic buffers, which rotate.
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    // One glyph is a quad: four vertices and two triangles.
    EXPECT_EQ(d[0].m_aulArguments[3], 4u);
    EXPECT_EQ(d[0].m_aulArguments[5], 2u);
    EXPECT_EQ(d[0].m_astStreams[0].m_ulStride, 56u);
    // The second draw must not write the buffer the first one still uses, so each draw moves on by
    // one and the index ends at 2.
    EXPECT_NE(d[0].m_astStreams[0].m_pBuffer, d[1].m_astStreams[0].m_pBuffer);
    EXPECT_EQ(m_pstState->m_ulDynamicBufferIndex, 2u);
}

// A mesh with a glyph mesh draws that mesh once per glyph, stood up and
// scaled by the glyph scale, at the glyph's position.
TEST_F(REN_TextMesh, AGlyphMeshIsDrawnOncePerGlyphAtItsPosition)
{
    GDRV_st_Mesh* pstGlyph = GDRV_fn_pstAllocMesh(1);
    GDRV_fn_vInitMesh(pstGlyph, 1);
    pstGlyph->m_uwRefCount = 1;
    pstGlyph->m_ucStride = 32;
    pstGlyph->m_astSubMeshes[0] = {};
    pstGlyph->m_astSubMeshes[0].m_ucPrimitiveType = GDRV_C_ucTriangleList;
    pstGlyph->m_astSubMeshes[0].m_uwVertexCount = 4;
    // Starting at index 3, two triangles use six indices, which is why the index buffer below
    // holds nine. A start other than 0 shows that the sub-mesh's own range is drawn.
    pstGlyph->m_astSubMeshes[0].m_uwStartIndex = 3;
    pstGlyph->m_astSubMeshes[0].m_uwPrimitiveCount = 2;
    GDRV_fn_vCreateVertexBuffer(4 * 32, &pstGlyph->m_pstVertexBuffer);
    GDRV_fn_vCreateIndexBuffer16(&pstGlyph->m_pstIndexBuffer, 9);
    g_stInfo.m_pstGlyphMesh = pstGlyph;
    // Only the x scale differs from the 0.5 of SetUp, so a mix-up of the two axes would show in
    // c0.
    g_stInfo.m_afGlyphScale[0] = 0.25f;
    Records({5.0f, 7.0f});
    Draw();
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    ASSERT_EQ(g_vLaidOut.size(), 2u);
    EXPECT_EQ(g_vLaidOut[0].ulFlags, 1u);  // laid out for glyph meshes
    for (u32 g = 0; g < 2; ++g) {
        EXPECT_EQ(d[g].m_aulArguments[0], u32(D3DPT_TRIANGLELIST));
        EXPECT_EQ(d[g].m_aulArguments[3], 4u);
        EXPECT_EQ(d[g].m_aulArguments[4], 3u);
        EXPECT_EQ(d[g].m_aulArguments[5], 2u);
        EXPECT_EQ(d[g].m_astStreams[0].m_ulStride, 32u);
        EXPECT_EQ(d[g].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_CW));
        // The transposed world-view in c0-c3: x scaled by the glyph scale,
        // the glyph's position as the rows' w.
        EXPECT_FLOAT_EQ(d[g].m_afVertexConstants[0], 0.25f);
        EXPECT_FLOAT_EQ(d[g].m_afVertexConstants[0 * 4 + 3], 1.0f);
        // c1.w is the glyph's y, so the depths 5 and 7 also prove that the draws follow the order
        // of the records.
        EXPECT_FLOAT_EQ(d[g].m_afVertexConstants[1 * 4 + 3], g == 0 ? 5.0f : 7.0f);
    }
    // Nothing of the dynamic buffers is used.
    EXPECT_EQ(m_pstState->m_ulDynamicBufferIndex, 0u);
    // No draw follows, so the pointer left in g_stInfo is not used again before SetUp clears it.
    GDRV_fn_vReleaseMesh(pstGlyph);
}

// Without a describing call the fields come from the mesh's surface block.
TEST_F(REN_TextMesh, TheTextFieldsAreTheMeshsSurfaceBlock)
{
    // Not a text mesh.
    const REN_st_TextMeshSeam kLayoutOnly{.m_pfnDescribeTextMesh = nullptr, .m_pfnDrawTextBlock = &FakeLayout};
    REN_fn_vSetTextMeshSeam(&kLayoutOnly);
    Records({5.0f});
    Draw();
    // The mesh does not have the surface flag yet, so it is not taken for a text mesh even though
    // it has records.
    EXPECT_TRUE(g_vLaidOut.empty());
    EXPECT_TRUE(Draws().empty());

    m_pstMesh->m_ulFlags |= GDRV_C_ulMeshSurface;
    GDRV_st_MeshSurface& S = m_pstMesh->m_stSurface;
    S.m_ulValue = 0x000100;  // flag byte 0: the flat way
    // The scroll is stored as float bits in integer words, hence the copy by memcpy instead of an
    // assignment, which would convert the values.
    const f32 afScroll[2] = {1.0f, 0.0f};
    std::memcpy(S.m_aulValues, afScroll, sizeof afScroll);
    m_pstState->m_fShaderTime = 3.0f;
    Draw();
    ASSERT_EQ(g_vLaidOut.size(), 1u);
    EXPECT_FLOAT_EQ(g_vLaidOut[0].afPoint[0], 4.0f);  // 1 + 3 s x 1 unit/s
    EXPECT_EQ(g_vLaidOut[0].ulFlags, 0u);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].m_astStreams[0].m_ulStride, 56u);
    // Flag bit 1: the instanced way.
    D3D9_fn_vLogDraws(Device(), true);
    S.m_ulValue = REN_C_ucTextInstanced;
    Draw();
    const auto e = Draws();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].m_astStreams[1].m_ulStride, 24u);
}

TEST_F(REN_TextMesh, ADrawTakesAtMostThreeThousandGlyphs)
{
    Records({5.0f, 5.0f, 5.0f, 5.0f}, 1000);  // asks for 4000: the fourth record is not laid out
    // The first two records take 1001 + 1000 = 2001 glyphs, which leaves 999 for the third. This
    // shows that a record is cut in the middle and not dropped whole.
    m_pstMesh->m_stSurface.m_astTriangles[0].m_ulValue = 1001;
    Draw();
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    // 3000 glyphs make 12000 vertices and 6000 triangles.
    EXPECT_EQ(d[0].m_aulArguments[3], 12000u);
    EXPECT_EQ(d[0].m_aulArguments[5], 6000u);
    EXPECT_EQ(g_vLaidOut.size(), 3u);
}

TEST_F(REN_TextMesh, ARefusedLockDrawsNothingAndKeepsTheBufferIndex)
{
    Records({5.0f});
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 1;
    Draw();
    EXPECT_TRUE(Draws().empty());
    // The index may only move on after a buffer was filled, or a refused lock would skip one.
    EXPECT_EQ(m_pstState->m_ulDynamicBufferIndex, 0u);
    // The instanced way likewise keeps its instance buffer.
    g_stInfo.m_ucFlags = REN_C_ucTextInstanced;
    // The buffers are created before the refusal is set, so that it meets the lock of the draw and
    // not the creation.
    REN_fn_vCreateGlyphInstanceBuffers(m_pstState);
    // This index is kept outside the renderer state and may start anywhere, so it is compared with
    // its value before the draw and not with 0.
    const u32 ulIndex = REN_fn_ulGlyphInstanceIndex();
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 1;
    Draw();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(REN_fn_ulGlyphInstanceIndex(), ulIndex);
}

TEST_F(REN_TextMesh, InstancedGlyphsFadeWithDistance)
{
    g_stInfo.m_ucFlags = REN_C_ucTextInstanced;
    struct Case {
        f32 fDepth;
        bool bLaidOut;
        f32 fColour, fAlpha;
    };
    // The colour falls as the alpha argument rises, fitting (1 - colour) x 255: 0 at depth 100 and
    // 0.5 x 255 = 127.5 at 300. At 400 the text has faded out, and at -20 it lies behind the
    // camera, so neither is laid out.
    const Case aCases[] = {{100.0f, true, 1.0f, 0.0f},
                           {300.0f, true, 0.5f, 127.5f},
                           {400.0f, false, 0.0f, 0.0f},
                           {-20.0f, false, 0.0f, 0.0f}};
    for (const Case& c : aCases) {
        g_vLaidOut.clear();
        Records({c.fDepth});
        Draw();
        ASSERT_EQ(g_vLaidOut.size(), c.bLaidOut ? 1u : 0u) << c.fDepth;
        // With nothing laid out there is no element 0 to look at.
        if (!c.bLaidOut)
            continue;
        EXPECT_FLOAT_EQ(g_vLaidOut[0].afColour[0], c.fColour) << c.fDepth;
        EXPECT_FLOAT_EQ(g_vLaidOut[0].afColour[2], c.fColour) << c.fDepth;
        EXPECT_FLOAT_EQ(g_vLaidOut[0].fAlpha, c.fAlpha) << c.fDepth;
        // The scale is the same at both distances and does not follow the 0.5 of the glyph scale.
        EXPECT_FLOAT_EQ(g_vLaidOut[0].fScale, 0.7f) << c.fDepth;
    }
}

TEST_F(REN_TextMesh, InstancedDrawsSetTheStreamFrequenciesAndRotateThreeInstanceBuffers)
{
    g_stInfo.m_ucFlags = REN_C_ucTextInstanced;
    // Two records of two glyphs give four instances, the number in the frequency of stream 0.
    Records({5.0f, 6.0f}, 2);
    for (u32 i = 0; i < 4; ++i)
        Draw();
    const auto d = Draws();
    ASSERT_EQ(d.size(), 4u);
    // Direct3D 9 marks indexed data with bit 30 plus the instance count, and instance data with
    // bit 31 plus the step. Here the glyph geometry repeats four times and stream 1 advances once
    // per glyph.
    EXPECT_EQ(d[0].m_astStreams[0].m_ulFrequency, 0x40000000u | 4u);
    EXPECT_EQ(d[0].m_astStreams[1].m_ulFrequency, 0x80000001u);
    EXPECT_EQ(d[0].m_astStreams[0].m_ulStride, 20u);
    EXPECT_EQ(d[0].m_astStreams[1].m_ulStride, 24u);
    // These are the counts of a single glyph, 18 vertices and 6 triangles; the repetition comes
    // from the frequency alone.
    EXPECT_EQ(d[0].m_aulArguments[3], 18u);
    EXPECT_EQ(d[0].m_aulArguments[5], 6u);
    EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_ALPHAREF], 112u);
    // Three draws in a row use three different instance buffers, and the fourth returns to the
    // first.
    EXPECT_NE(d[0].m_astStreams[1].m_pBuffer, d[1].m_astStreams[1].m_pBuffer);
    EXPECT_NE(d[1].m_astStreams[1].m_pBuffer, d[2].m_astStreams[1].m_pBuffer);
    EXPECT_NE(d[0].m_astStreams[1].m_pBuffer, d[2].m_astStreams[1].m_pBuffer);
    EXPECT_EQ(d[3].m_astStreams[1].m_pBuffer, d[0].m_astStreams[1].m_pBuffer);
    // Both frequencies are back for the next draw (a flat text here).
    g_stInfo.m_ucFlags = 0;
    Draw();
    const auto e = Draws();
    ASSERT_EQ(e.size(), 5u);
    // Frequencies stay set on the device until changed. Left over, they would make an ordinary
    // draw repeat its geometry, so 1 is expected on both streams.
    EXPECT_EQ(e[4].m_astStreams[0].m_ulFrequency, 1u);
    EXPECT_EQ(e[4].m_astStreams[1].m_ulFrequency, 1u);
}

TEST_F(REN_TextMesh, NothingOutsideTheEffectsPassOrWithoutAFont)
{
    Records({5.0f});
    m_pstState->m_ulPassFlags = 0;
    Draw();
    // The pass bit is back, so the second draw is stopped by the missing font alone.
    m_pstState->m_ulPassFlags = 0x40;
    m_stContext.m_pstFont = nullptr;
    Draw();
    EXPECT_TRUE(g_vLaidOut.empty());
    EXPECT_TRUE(Draws().empty());
}

}  // namespace
