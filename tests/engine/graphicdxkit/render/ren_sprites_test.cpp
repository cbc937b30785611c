// Screen sprites read back from the device's draw log: where the corners
// land, the vertex forms of plain and seven-tap layers, and the states the
// pass leaves behind.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "platform/d3d9/d3d9_machine.h"

#include <cstring>
#include <vector>

namespace {

// Each test gets its own device, renderer state and compiled shaders, with an open scene. A test
// queues entries with Sprite(), runs the pass through Draw(), and reads corners and texture pairs
// out of the logged vertex bytes with At(). State() shows what the device holds once the pass has
// returned, while the m_aulRenderStates of a logged call show what held during that draw.
class REN_Sprites : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pstState = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_pstState, nullptr);
        SHC_fn_vCreateStandardShaders();
        SHC_fn_vCompileSimpleShaders();
        // An 800 x 400 rectangle: half clip units to pixels, y downward, z 1.
        MTH_st_Matrix& m = m_pstState->m_mScreen;
        // Clearing first leaves only the five entries below. A point maps to (400x + 400, 200 -
        // 200y), so clip (-1, 1) lands on pixel (0, 0) and (1, -1) on (800, 400).
        std::memset(&m, 0, sizeof m);
        m.m[0][0] = 400.0f;
        m.m[1][1] = -200.0f;
        m.m[2][2] = 1.0f;
        m.m[3][0] = 400.0f;
        m.m[3][1] = 200.0f;
        m_pstState->m_fAspect = 2.0f;
        Driver()->vBeginScene();
    }
    void TearDown() override
    {
        // Draw() leaves logging on, so it is switched off here before the rest is taken down. The
        // shaders are unbound from the device before their release further down, and the base
        // fixture goes last because the steps before it still use its device and driver.
        D3D9_fn_vLogDraws(Device(), false);
        Driver()->vEndScene();
        for (MAT_st_Material* p : m_apMaterials)
            MAT_fn_lReleaseMaterial(p);
        Device()->SetVertexShader(nullptr);
        Device()->SetPixelShader(nullptr);
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStandardShaders();
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    MAT_st_Material* Material(u32 ulLayers)
    {
        MAT_st_Material* p = MAT_fn_pstCreateMaterial(ulLayers);
        // ASSERT_NE returns without a value and so cannot stand in a function that returns a
        // pointer. The if keeps a null out of the list that TearDown releases.
        EXPECT_NE(p, nullptr);
        if (p)
            m_apMaterials.push_back(p);
        return p;
    }
    void Sprite(f32 x, f32 y, f32 w, f32 h, u32 ulFlag, MAT_st_Material* p)
    {
        const REN_st_ScreenSpriteEntry st = {{x, y, w, h}, ulFlag, p};
        // The entry is copied from a local by size, but it holds only a pointer to the material.
        // The material stays owned by m_apMaterials and lives until TearDown. A failed assertion
        // here leaves this helper, not the calling test.
        ASSERT_NE(ENG_fn_pArrayPush(&m_pstState->m_ScreenSprites, sizeof st, &st), nullptr);
    }
    std::vector<D3D9_st_LoggedCall> Draw()
    {
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vDrawScreenSprites(m_pstState);
        std::vector<D3D9_st_LoggedCall> v;
        // The log also takes other kinds of call, so only the draws are kept, in the order they
        // were made: v[0] is the first layer drawn.
        for (const D3D9_st_LoggedCall& c : D3D9_fn_astGetDrawLog(Device()))
            if (c.m_eCall == D3D9_eLoggedCall::DrawPrimitiveUP)
                v.push_back(c);
        return v;
    }
    // Float k of vertex v of a logged draw.
    static f32 At(const D3D9_st_LoggedCall& c, u32 v, u32 k)
    {
        f32 f = 0.0f;
        // Argument 2 is the vertex stride in bytes. With a stride of 40, vertex 2 and float 4 give
        // byte 2 * 40 + 16 = 96. Nothing checks the range, so k must stay below stride / 4.
        std::memcpy(&f, c.m_UserVertices.data() + v * c.m_aulArguments[2] + 4 * k, 4);
        return f;
    }
    DWORD State(D3DRENDERSTATETYPE e)
    {
        DWORD ul = 0;
        Device()->GetRenderState(e, &ul);
        return ul;
    }

    REN_st_RendererState* m_pstState = nullptr;
    std::vector<MAT_st_Material*> m_apMaterials;
};

TEST_F(REN_Sprites, AnEmptyListDrawsNothingAndChangesNoState)
{
    // Both values differ from what the pass sets when it has work: it draws with depth off and
    // ends on SRCALPHA. Finding them unchanged shows that an empty list touches neither.
    Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Device()->SetRenderState(D3DRS_ZENABLE, TRUE);
    D3D9_fn_vLogDraws(Device(), true);
    REN_fn_vDrawScreenSprites(m_pstState);
    EXPECT_TRUE(D3D9_fn_astGetDrawLog(Device()).empty());
    EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(State(D3DRS_ZENABLE), DWORD(TRUE));
}

TEST_F(REN_Sprites, AFlagZeroSquareCoversTheCentreAndEveryLayerTheSamePixels)
{
    // On a rectangle twice as wide as high a flag-0 sprite's x units are
    // heights: (-0.25, -0.25) of size 0.5 is a square, the central quarter
    // of the width and the central half of the height.
    Sprite(-0.25f, -0.25f, 0.5f, 0.5f, 0, Material(2));
    const std::vector<D3D9_st_LoggedCall> v = Draw();
    ASSERT_EQ(v.size(), 2u) << "one draw per layer";
    for (const D3D9_st_LoggedCall& c : v) {
        EXPECT_EQ(c.m_aulArguments[0], DWORD(D3DPT_TRIANGLESTRIP));
        EXPECT_EQ(c.m_aulArguments[1], 2u);
        ASSERT_EQ(c.m_aulArguments[2], 40u);
        ASSERT_EQ(c.m_UserVertices.size(), 160u);
        // With x in heights, -0.25 * 400 is 100 pixels left of the centre at 400, so 300; Direct3D
        // 9's half-pixel shift makes it 299.5. The right edge is 300 + 200 - 0.5 = 499.5. The
        // corners run down the left side, then down the right, as the strip needs.
        const f32 aafExpected[4][2] = {{299.5f, 99.5f}, {299.5f, 299.5f}, {499.5f, 99.5f}, {499.5f, 299.5f}};
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(At(c, k, 0), aafExpected[k][0]) << k;
            EXPECT_FLOAT_EQ(At(c, k, 1), aafExpected[k][1]) << k;
            EXPECT_FLOAT_EQ(At(c, k, 2), 1.0f);
            EXPECT_FLOAT_EQ(At(c, k, 3), 1.0f);
            // No texture rectangle of its own: the three pairs are the same.
            EXPECT_EQ(At(c, k, 4), At(c, k, 6));
            EXPECT_EQ(At(c, k, 5), At(c, k, 9));
        }
        EXPECT_EQ(At(c, 0, 4), 0.0f);
        EXPECT_EQ(At(c, 1, 5), 1.0f);
        EXPECT_EQ(At(c, 2, 4), 1.0f);
        EXPECT_EQ(c.m_aulRenderStates[D3DRS_ZENABLE], DWORD(FALSE));
        EXPECT_EQ(c.m_aulRenderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
    }
}

TEST_F(REN_Sprites, ASevenTapLayerDrawsItsSevenOffsetsAndWithoutThemThePlainForm)
{
    MAT_st_Material* p = Material(2);
    for (u32 i = 0; i < 2; ++i)
        p->m_pstLayers[i].m_ulFlags |= SHC_C_ulW0Convolution7Tap;
    // Seven pairs fill 14 of the 16 floats and the last pair stays zero. Every tap has its own
    // values, so a swapped or repeated tap would show.
    f32 afOffsets[16] = {};
    for (u32 t = 0; t < 7; ++t) {
        afOffsets[2 * t] = 0.01f * f32(t + 1);
        afOffsets[2 * t + 1] = -0.02f * f32(t + 1);
    }
    // Both layers carry the seven-tap flag, but only layer 0 is given offsets. Layer 1 therefore
    // tests the fall back to the plain form.
    ASSERT_EQ(MAT_fn_lSetLayerParam(&p->m_pstLayers[0], MAT_C_ulVertexList, {8, 40, 0, 4}, afOffsets), 1);
    Sprite(-0.5f, -0.5f, 1.0f, 1.0f, 1, p);
    const std::vector<D3D9_st_LoggedCall> v = Draw();
    ASSERT_EQ(v.size(), 2u);
    // Four position floats and seven pairs make 18 floats, or 72 bytes; the plain form has three
    // pairs, 10 floats and 40 bytes.
    ASSERT_EQ(v[0].m_aulArguments[2], 72u);
    EXPECT_NE(v[0].m_pDeclaration, v[1].m_pDeclaration);
    // The top-left corner takes (u0 + du, v1 + dv) for every tap.
    for (u32 t = 0; t < 7; ++t) {
        EXPECT_FLOAT_EQ(At(v[0], 0, 4 + 2 * t), afOffsets[2 * t]);
        EXPECT_FLOAT_EQ(At(v[0], 0, 5 + 2 * t), 1.0f + afOffsets[2 * t + 1]);
    }
    EXPECT_EQ(v[1].m_aulArguments[2], 40u) << "no offsets to read: the plain form";
    // Flag 1: the whole rectangle.
    EXPECT_FLOAT_EQ(At(v[0], 0, 0), -0.5f);
    EXPECT_FLOAT_EQ(At(v[0], 3, 0), 799.5f);
}

TEST_F(REN_Sprites, AfterwardsBlendingIsAlphaAndTheEnablesAreBack)
{
    // Each state starts at a value other than the one the pass uses or leaves, so the checks below
    // can tell a state put back from one set anew.
    Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    Device()->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ZENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Sprite(0, 0, 0.1f, 0.1f, 1, Material(1));
    Sprite(0, 0, 0.1f, 0.1f, 1, nullptr);  // nothing to draw with
    EXPECT_EQ(Draw().size(), 1u);
    EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(State(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(State(D3DRS_SEPARATEALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(State(D3DRS_ZENABLE), DWORD(TRUE));
    EXPECT_EQ(State(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(m_pstState->m_ScreenSprites.m_ulCount, 2u) << "the list is the frame's, not the pass's";
}

TEST_F(REN_Sprites, LayersWhoseShadersCannotBeSetAreSkipped)
{
    SHC_fn_vReleaseStandardShaders();  // no layer can be prepared now
    Device()->SetRenderState(D3DRS_ZENABLE, TRUE);
    Sprite(0, 0, 0.1f, 0.1f, 1, Material(2));
    // Draw() keeps only the draw calls, so this says nothing about other calls in the log. The
    // depth check below covers the path where every layer was skipped.
    EXPECT_TRUE(Draw().empty());
    EXPECT_EQ(State(D3DRS_ZENABLE), DWORD(TRUE));
}

}  // namespace
