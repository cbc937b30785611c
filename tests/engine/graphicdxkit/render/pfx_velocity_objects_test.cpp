// The distorting objects of the velocity pass, read back from the headless
// device's draw log: which sub-meshes of a flagged visual are drawn, with
// which palette, blend and alpha-test states and shaders, and the whole pass
// around them (targets, the emptied list, the states given back).
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"

#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/render/pfx_passes.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"

#include <cmath>

using namespace ren_object_test;

namespace {

// Marks a vertex register as not written. The values the tests look for start at 10 for bones, at
// 100 for the element matrix and at 2 for the box constant, so a 7 that survives to the draw means
// no upload took place.
constexpr f32 kUntouched = 7.0f;
// Names which of the two matrix uploads a case expects to find in the logged constants.
enum class Upload { kNone, kBones, kElement };
using enum Upload;

// Fills the renderer's list of flagged visuals by hand and runs either the object step alone,
// through DrawObjects, or the whole pass. The whole pass also needs the post-processing targets,
// which PostProcess creates on demand and TearDown releases.
class PFX_VelocityObjects : public REN_ObjectDrawTest {
protected:
    void TearDown() override
    {
        // The list holds bare pointers to the test's visuals, so it is emptied before the base
        // fixture tears down.
        m_p->m_FlaggedVisuals.m_ulCount = 0;
        if (m_bPostProcess)
            PFX_fn_vReleasePostProcess();
        REN_ObjectDrawTest::TearDown();
    }
    // A material that draws through the renderer's default shader graph.
    MAT_st_Material* GraphMaterial(u8 ucFlags = 0)
    {
        MAT_st_Material* p = Material(ucFlags);
        Graph(p);
        return p;
    }
    // Pushes straight onto the list the pass reads; no flag on the visual itself is involved.
    void Flag(GAO_st_Visual* v) { ENG_fn_bArrayPushPointer(&m_p->m_FlaggedVisuals, v); }
    void DrawObjects(bool bCameraMotion)
    {
        // Clearing first means that Draws() afterwards holds the draws of this one call.
        ClearLog();
        PFX_fn_vDrawVelocityObjects(m_p, bCameraMotion);
    }
    // Marks vertex registers, so that a draw shows whether they were written.
    static void Mark(s32 lRegister, u32 ulCount)
    {
        const f32 af[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        // A negative register means the role has none at this shader level; the loop then writes
        // nothing. Otherwise each turn fills one register of four floats.
        for (u32 i = 0; lRegister >= 0 && i < ulCount; ++i)
            GDRV_fn_vSetVertexShaderConstants(static_cast<u32>(lRegister) + i, af, 1);
    }
    // The post-processing targets, for a run of the whole pass.
    bool PostProcess()
    {
        // Without high dynamic range nothing is created, and m_bPostProcess stays false so that
        // TearDown has nothing to release.
        if (!GDRV_g_bHighDynamicRange)
            return false;
        PFX_fn_vCreatePostProcess(640, 480);
        PFX_fn_vCompileHdrShaders();
        // Set before the texture is checked, so that targets are still released when the colour
        // buffer turns out to be missing.
        m_bPostProcess = true;
        return PFX_fn_pstGetPostProcess()->m_pTexVelocityAndDuDv_ColorBuffer != nullptr;
    }
    // Returns a pointer for comparison with the logged render target. GetSurfaceLevel adds a
    // reference, which is dropped at once, so the caller must not release the result or use it
    // after the texture is gone. Null comes back for a null texture or a failed call.
    static IDirect3DSurface9* Level0(IDirect3DTexture9* pTexture)
    {
        IDirect3DSurface9* pSurface = nullptr;
        if (pTexture && SUCCEEDED(pTexture->GetSurfaceLevel(0, &pSurface)))
            pSurface->Release();  // the texture keeps it
        return pSurface;
    }
    bool m_bPostProcess = false;
};

TEST_F(PFX_VelocityObjects, EverySubMeshOfTheFirstElementAtTheVisualsLevelIsDrawn)
{
    // Two elements at two levels: only element 0 at level 1 (record 2) draws.
    GDRV_st_Geometry* g = Geometry(2, 2, 3, GraphMaterial());
    // The element table runs level by level, so element 0 at level 1 is record 1 * 2 + 0 = 2.
    GDRV_st_Mesh* pstMesh = Record(g, 0, 1)->m_pstMesh;
    // An empty sub-mesh in the middle must be skipped without ending the walk. With six indices to
    // a sub-mesh, the draws left start at 0 and 2 * 6 = 12.
    pstMesh->m_astSubMeshes[1].m_uwPrimitiveCount = 0;
    GAO_st_Visual* v = Visual(g);
    v->m_ucCurrentLod = 1;
    Flag(v);
    Flag(Visual(nullptr));  // a listed visual without geometry draws nothing
    DrawObjects(false);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 2u);
    // Argument 4, counted from zero, is the start index of DrawIndexedPrimitive.
    EXPECT_EQ(a[0].m_aulArguments[4], 0u);   // sub-mesh 0's start index
    EXPECT_EQ(a[1].m_aulArguments[4], 12u);  // sub-mesh 2's
    for (const D3D9_st_LoggedCall& c : a) {
        EXPECT_EQ(c.m_pIndices, pstMesh->m_pstIndexBuffer->m_pBuffer);
        EXPECT_EQ(c.m_astStreams[0].m_pBuffer, pstMesh->m_pstVertexBuffer->m_pBuffer);
        // The mask 3 is red plus green; blue and alpha are left alone when there is no camera
        // motion.
        EXPECT_EQ(State(c, D3DRS_COLORWRITEENABLE), 3u);  // offsets only
    }
    // The draw cursor still names the record drawn last, which is 2 here.
    EXPECT_EQ(m_p->m_ucElementLod, 2u);
    // The objects are drawn at once: nothing may end up in a bucket or among the deferred draws,
    // where a later pass would draw it again.
    for (u32 b = 0; b < REN_C_ulBuckets; ++b)
        EXPECT_TRUE(Bucket(b).empty()) << b;
    EXPECT_EQ(m_p->m_DeferredDraws.m_ulCount, 0u);
}

TEST_F(PFX_VelocityObjects, ALevelPastTheElementTableDrawsNothing)
{
    GAO_st_Visual* v = Visual(Geometry(1, 1, 1, GraphMaterial()));
    // One element at one level makes a table of one record, so level 3 points past its end and
    // must be turned away before the record is read.
    v->m_ucCurrentLod = 3;
    Flag(v);
    DrawObjects(true);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(PFX_VelocityObjects, AMaterialWithoutAGraphAndWithoutTheDefaultOneIsSkipped)
{
    // A graph of the material's own is enough by itself; without one, the draw depends on the
    // default graph being available.
    const struct {
        bool bOwnGraph;
        u8 bDefaultGraph;
        size_t nDraws;
    } aCases[] = {{true, 0, 1}, {false, 1, 1}, {false, 0, 0}};
    // The loop uses EXPECT and not ASSERT, so the restoring line at the end is reached even when a
    // case fails.
    const u8 bSaved = m_p->m_stGraph.m_bDefaultGraph;
    for (const auto& c : aCases) {
        // DrawObjects leaves the list as it was, so without this reset the visual of the case
        // before would be drawn again and counted.
        m_p->m_FlaggedVisuals.m_ulCount = 0;
        m_p->m_stGraph.m_bDefaultGraph = c.bDefaultGraph;
        Flag(Visual(Geometry(1, 1, 1, c.bOwnGraph ? GraphMaterial() : Material(0))));
        DrawObjects(true);
        EXPECT_EQ(Draws().size(), c.nDraws) << c.bOwnGraph << int(c.bDefaultGraph);
    }
    m_p->m_stGraph.m_bDefaultGraph = bSaved;
}

TEST_F(PFX_VelocityObjects, BlendingAndAlphaTestFollowTheMaterialsFlagByte)
{
    // The two states are independent of each other. The last row shows that an additive material
    // gets no blending here: standard blending alone turns it on.
    const struct {
        u8 ucFlags;
        DWORD ulBlend, ulTest;
    } aCases[] = {{0, FALSE, FALSE},
                  {MAT_C_ucBlendStandard, TRUE, FALSE},
                  {MAT_C_ucAlternativeDepth, FALSE, TRUE},
                  {MAT_C_ucBlendStandard | MAT_C_ucAlternativeDepth, TRUE, TRUE},
                  {MAT_C_ucBlended | MAT_C_ucBlendAdd, FALSE, FALSE}};
    for (const auto& c : aCases) {
        m_p->m_FlaggedVisuals.m_ulCount = 0;
        Flag(Visual(Geometry(1, 1, 1, GraphMaterial(c.ucFlags))));
        DrawObjects(true);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << int(c.ucFlags);
        EXPECT_EQ(State(a[0], D3DRS_ALPHABLENDENABLE), c.ulBlend) << int(c.ucFlags);
        EXPECT_EQ(State(a[0], D3DRS_ALPHATESTENABLE), c.ulTest) << int(c.ucFlags);
    }
}

TEST_F(PFX_VelocityObjects, BonesElementMatrixOrNothingByTheSubMeshAndTheVisual)
{
    const s32 lBones = REN_fn_lVertexRegister(REN_eVertexRegister_BonePalette);
    const s32 lElement = REN_fn_lVertexRegister(REN_eVertexRegister_ElementMatrix);
    // Both registers are cast to unsigned below, so a negative one has to stop the test here.
    ASSERT_GE(lBones, 0);
    ASSERT_GE(lElement, 0);
    // The bytes are read through a GDRV_st_BonePalette pointer, hence the alignment.
    alignas(GDRV_st_BonePalette) u8 aucBones[4] = {1, 2, 1, 0};  // bones 1, 0
    const struct {
        bool bBoneList;
        u16 uwDrawFlags;
        u8 ucElementMatrices;
        Upload eUpload;
    } aCases[] = {
        {true, 0, 1, kBones},       // a bone list uploads its bones
        {false, 0, 1, kElement},    // else element 0's matrix
        {false, 0, 0, kNone},       // a visual without element matrices: none
        {true, 0x400, 1, kNone},    // no palette: neither
        {false, 0x400, 1, kNone},
    };
    for (const auto& c : aCases) {
        m_p->m_FlaggedVisuals.m_ulCount = 0;
        GDRV_st_Geometry* g = Geometry(1, 1, 1, GraphMaterial());
        GDRV_st_Mesh* pstMesh = Record(g, 0)->m_pstMesh;
        pstMesh->m_astSubMeshes[0].m_pstPalette =
            c.bBoneList ? reinterpret_cast<GDRV_st_BonePalette*>(aucBones) : nullptr;
        GAO_st_Visual* v = Visual(g);
        GAO_fn_vSetBoneMatrixCount(v, 2);
        GAO_fn_vSetElementMatrixCount(v, c.ucElementMatrices);
        ASSERT_NE(v->m_pstPalette, nullptr);
        MTH_st_Matrix* pmBones = v->m_pstPalette->m_pstBoneMatrices;
        ASSERT_NE(pmBones, nullptr);
        // Element i of bone b is 10 * (b + 1) + i, so bone 0 begins with 10 and bone 1 with 20.
        // The first value of a matrix is enough to tell which bone landed in a slot.
        for (u32 b = 0; b < 2; ++b)
            for (u32 i = 0; i < 16; ++i)
                pmBones[b].m[i / 4][i % 4] = 10.0f * (b + 1) + i;
        if (c.ucElementMatrices)
            for (u32 i = 0; i < 16; ++i)
                v->m_pstPalette->m_pstElementMatrices[0].m[i / 4][i % 4] = 100.0f + i;
        v->m_uwDrawFlags = c.uwDrawFlags;
        Flag(v);
        // Six registers hold two bones of three registers each. The second bone therefore begins
        // at float 3 * 4 = 12 of what is read back.
        Mark(lBones, 6);
        Mark(lElement, 3);
        DrawObjects(false);
        const auto a = Draws();
        // The palette is a local array, so the mesh lets go of it before the ASSERT below can
        // leave the function.
        pstMesh->m_astSubMeshes[0].m_pstPalette = nullptr;
        ASSERT_EQ(a.size(), 1u);
        const std::vector<f32> afBones = VS(a[0], static_cast<u32>(lBones), 6);
        const std::vector<f32> afElement = VS(a[0], static_cast<u32>(lElement), 3);
        const std::string sCase = std::to_string(c.bBoneList) + "/" + std::to_string(c.uwDrawFlags) + "/" +
                                  std::to_string(c.ucElementMatrices);
        // The two roles may share registers at a shader level.
        if (c.eUpload == kBones) {
            // Bone 1's rows first, then bone 0's.
            EXPECT_EQ(afBones[0], 20.0f) << sCase;
            EXPECT_EQ(afBones[12], 10.0f) << sCase;
        } else if (c.eUpload == kElement) {
            EXPECT_EQ(afElement[0], 100.0f) << sCase;
            // An element matrix fills three registers. Where the roles share registers it
            // overwrites floats 0 to 11 of the bone range, so the test looks at float 12, which
            // must not hold bone 0's 10.
            EXPECT_NE(afBones[12], 10.0f) << sCase;
        } else {
            EXPECT_EQ(afBones[0], kUntouched) << sCase;
            EXPECT_EQ(afBones[12], kUntouched) << sCase;
            EXPECT_EQ(afElement[0], kUntouched) << sCase;
        }
    }
}

TEST_F(PFX_VelocityObjects, TheDuDvShadersDifferWithCameraMotionAndFromTheSceneDraw)
{
    // One visual is drawn in both modes, so a difference between the shaders can come from the
    // camera motion argument alone.
    MAT_st_Material* pstMaterial = GraphMaterial();
    GAO_st_Visual* v = Visual(Geometry(1, 1, 1, pstMaterial));
    Flag(v);
    DrawObjects(false);
    const auto aOffsets = Draws();
    DrawObjects(true);
    const auto aMotion = Draws();
    ASSERT_EQ(aOffsets.size(), 1u);
    ASSERT_EQ(aMotion.size(), 1u);
    // The same layer as an ordinary draw sets it up.
    ClearLog();
    REN_st_DrawContext st{};
    // Sets the layer up without drawing, which is why the scene's shader is read from the device
    // and not from the log.
    ASSERT_TRUE(REN_fn_bSetupObjectLayer(0, pstMaterial, v, &st, m_p, 0.0f, nullptr));
    IDirect3DPixelShader9* pScene = nullptr;
    Device()->GetPixelShader(&pScene);
    // GetPixelShader adds a reference. It is given back here and the pointer is used for
    // comparison only.
    if (pScene)
        pScene->Release();
    ASSERT_NE(aOffsets[0].m_pPixelShader, nullptr);
    EXPECT_NE(aOffsets[0].m_pPixelShader, aMotion[0].m_pPixelShader);
    EXPECT_NE(aOffsets[0].m_pPixelShader, pScene);
    EXPECT_NE(aMotion[0].m_pPixelShader, pScene);
}

TEST_F(PFX_VelocityObjects, ACompressedMeshCarriesItsDecompressionConstant)
{
    const s32 lRegister = GDRV_fn_lDecompressRegister();
    if (lRegister < 0)
        GTEST_SKIP() << "this shader level expands compressed meshes when they load";
    GDRV_st_Geometry* g = Geometry(1, 1, 1, GraphMaterial());
    GDRV_st_Mesh* pstMesh = Record(g, 0)->m_pstMesh;
    // Gives the axes the ranges 0 to 4, 2 to 10 and 4 to 16: centres 2, 6 and 10, extents 4, 8 and
    // 12. All differ, so a mixed-up axis would show.
    for (u32 i = 0; i < 3; ++i) {
        pstMesh->m_afBoxMin[i] = 2.0f * static_cast<f32>(i);
        pstMesh->m_afBoxMax[i] = 2.0f * static_cast<f32>(i) + 4.0f * static_cast<f32>(i + 1);
    }
    Flag(Visual(g));
    // A stride other than the full one is what marks the mesh as compressed. The buffer itself is
    // not changed, as the test reads constants and no vertices.
    const struct {
        u8 ucStride;
        bool bUploaded;
    } aCases[] = {{kQuadStride, false}, {kQuadStride - 1, true}};
    for (const auto& c : aCases) {
        pstMesh->m_ucStride = c.ucStride;
        Mark(lRegister, 1);
        DrawObjects(true);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u);
        const std::vector<f32> af = VS(a[0], static_cast<u32>(lRegister));
        if (!c.bUploaded) {
            EXPECT_EQ(af[0], kUntouched);
            continue;
        }
        // The box centre, and the largest extent (12) scaled to 31 bits.
        EXPECT_FLOAT_EQ(af[0], 2.0f);
        EXPECT_FLOAT_EQ(af[1], 6.0f);
        EXPECT_FLOAT_EQ(af[2], 10.0f);
        EXPECT_GT(af[3], 0.0f);
        // Accepts a ratio from 0.5 to 1.5, which pins down the size of the scale but not its exact
        // rounding.
        EXPECT_NEAR(af[3] / (12.0f * 4.656897e-10f), 1.0f, 0.5f);
    }
    pstMesh->m_ucStride = kQuadStride;
}

TEST_F(PFX_VelocityObjects, ThePassDrawsTheObjectsIntoItsMapAndGivesTheStatesBack)
{
    ASSERT_TRUE(PostProcess());
    PFX_st_PostProcess* pst = PFX_fn_pstGetPostProcess();
    REN_st_ViewSettings& S = m_pViewport->m_pstBlender->m_stCurrent;
    S.m_ulEnabledGroups = 0x400;
    PFX_fn_vResetVelocityHistory();
    // Camera motion selects both the target and the colour mask: the first buffer takes red and
    // green (3), the second all four channels (15).
    const struct {
        bool bCameraMotion;
        IDirect3DTexture9* pTarget;
        DWORD ulColourWrites;
    } aCases[] = {{false, pst->m_pTexVelocityAndDuDv_ColorBuffer, 3},
                  {true, pst->m_pTexVelocityAndDuDv_ColorBuffer2, 15}};
    for (const auto& c : aCases) {
        S.m_ulFlags = c.bCameraMotion ? REN_C_ulViewFlagCameraMotion : 0;
        // These material flags turn blending and alpha testing on during the draws, so there is
        // something for the pass to give back. The two sub-meshes make the two draws expected
        // below.
        Flag(Visual(Geometry(1, 1, 2, GraphMaterial(MAT_C_ucBlendStandard | MAT_C_ucAlternativeDepth))));
        for (u32 ulState : {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_STENCILENABLE})
            Device()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(ulState), FALSE);
        // Stencil testing starts on while the draws must run with it off, so the comparison at the
        // end fails if the pass forgets to restore it.
        Device()->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        const std::vector<DWORD> aulBefore = RenderStates();
        ClearLog();
        PFX_fn_vDrawVelocityPass(m_p);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 2u) << c.bCameraMotion;
        for (const D3D9_st_LoggedCall& d : a) {
            EXPECT_EQ(d.m_pRenderTarget0, Level0(c.pTarget)) << c.bCameraMotion;
            EXPECT_EQ(d.m_pDepthSurface, pst->m_pTexVelocityAndDuDv_DepthStencil) << c.bCameraMotion;
            EXPECT_EQ(State(d, D3DRS_COLORWRITEENABLE), c.ulColourWrites) << c.bCameraMotion;
            EXPECT_EQ(State(d, D3DRS_STENCILENABLE), static_cast<DWORD>(FALSE));
            EXPECT_EQ(State(d, D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
        }
        // The whole pass empties the list, unlike the object step alone; the next case relies on
        // this and flags its visual without a reset.
        EXPECT_EQ(m_p->m_FlaggedVisuals.m_ulCount, 0u);
        const std::vector<DWORD> aulAfter = RenderStates();
        for (u32 ulState : {D3DRS_STENCILENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ZWRITEENABLE,
                            D3DRS_COLORWRITEENABLE})
            EXPECT_EQ(aulAfter[ulState], aulBefore[ulState]) << ulState << " " << c.bCameraMotion;
    }
}

}  // namespace
