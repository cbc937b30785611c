// Binding a graph pass: the key, the cache, the fixed shaders when nothing
// compiles at run time, the error graph when the pass does not compile, and
// the lock a drawing thread only tries.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "platform/d3d9/d3d9_machine.h"
#include "shd_draw_fixture.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The smart pointer stands for one reference. It gives that back through the engine's release
// function and does not delete the material itself.
struct MaterialDeleter {
    void operator()(SHD_st_GraphMaterial* p) const { SHD_fn_vReleaseGraphMaterial(p); }
};
using MaterialPtr = std::unique_ptr<SHD_st_GraphMaterial, MaterialDeleter>;

MaterialPtr DefaultMaterial()
{
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    // The count is set by hand to the one reference that the deleter gives back.
    p->m_uwRefCount = 1;
    SHD_fn_lBuildDefaultGraph(p.get());
    return p;
}

// A material whose pass generates but does not compile: a multi-tap fetch
// the compiler refuses on its colour.
MaterialPtr BrokenMaterial()
{
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    p->m_uwRefCount = 1;
    SHD_st_SubGraph* pstGraph = &p->m_astSubGraphs[0];
    pstGraph->m_poMainNode = SHD_fn_pstCreateNode(SHD_C_ulTypeMainOutput, pstGraph);
    // The node type is looked up by its name, so the test does not depend on its number. The UV
    // node is connected in the usual way, so the fetch has valid coordinates and the graph itself
    // can be generated.
    SHD_cl_Node* poFetch = SHD_fn_pstCreateNode(static_cast<u32>(SHD_fn_lFindNodeType("eSID_Tex2DMTap")), pstGraph);
    SHD_cl_Node* poUV = SHD_fn_pstCreateNode(8, pstGraph);
    EXPECT_TRUE(poFetch->bConnect(0, poUV, SHD_eSelector_XY, 0));
    // This link is written straight into the input record, without bConnect having a say in it. It
    // brings the fetch's four components to input 5 of the main node.
    pstGraph->m_poMainNode->m_pstInputs[5] = {poFetch, 0, SHD_eSelector_XYZW, SHD_eValueType_Float4,
                                              SHD_eAttribute_Pixel};
    return p;
}

// Installs a working error graph in the renderer's state, so that a pass that does not compile has
// something to draw. Tests that need it missing or broken replace the pointer.
class SHD_GraphCompile : public SHD_DrawTest {
protected:
    void SetUp() override
    {
        SHD_DrawTest::SetUp();
        // A fatal failure inside the base SetUp returns only from that function. Without this
        // check the code below would go on to use a state that may not be there.
        if (HasFatalFailure())
            return;
        m_pError = MaterialPtr(SHD_fn_pstInitGraphMaterial());
        m_pError->m_uwRefCount = 1;
        SHD_fn_lBuildBuiltinGraph(m_pError.get(), 0);
        // The state gets a plain pointer while m_pError keeps the ownership, so the material has
        // to outlive the draws of the test.
        m_pstState->m_apstGraphMaterial[0] = m_pError.get();
    }
    void TearDown() override
    {
        // The material is released before the base class takes its environment down, in the
        // reverse order of SetUp.
        m_pError.reset();
        SHD_DrawTest::TearDown();
    }

    MaterialPtr m_pError;
};

}  // namespace

TEST(SHD_GraphKey, PassKindFromTheSeedWordsAndTheDraw)
{
    struct Case {
        u32 m_ulW2;
        u32 m_ulW3;
        u8 m_ucLights;
        u8 m_ucFlags;
        u32 m_ulKind;
    };
    // The rows fix the precedence. W2 0x800 is looked at before 0x1000, as the last row has both
    // and gives 5. W3 0x200 gives 3 with 0x1000 and 8 without it, even when there are lights. With
    // none of these bits, a light or pass flag 0x4 gives 0, and an empty draw gives 6.
    const Case kCases[] = {
        {0x800 | 0x1, 0, 0, 0, 4},     {0x800, 0, 3, 0, 5},           {0x1000 | 0x2 | 0x40000, 0, 0, 0, 7},
        {0x1000 | 0x2, 0, 0, 0, 1},    {0x1000 | 0x1, 0, 0, 0, 2},    {0x1000, 0x200, 0, 0, 3},
        {0, 0x200, 2, 0, 8},           {0, 0, 1, 0, 0},               {0, 0, 0, 0x4, 0},
        {0, 0, 0, 0, 6},               {0x1000 | 0x800, 0, 0, 0, 5},
    };
    for (const Case& c : kCases) {
        REN_st_DrawContext stPass{};
        stPass.m_aulSeed[2] = c.m_ulW2;
        stPass.m_aulSeed[3] = c.m_ulW3;
        stPass.m_ucLightCount = c.m_ucLights;
        stPass.m_ucPassFlags = c.m_ucFlags;
        EXPECT_EQ(SHD_fn_ulGraphPassKind(&stPass), c.m_ulKind) << std::hex << c.m_ulW2 << " " << c.m_ulW3;
    }
}

TEST(SHD_GraphKey, FieldsAndTheNoneKeyOfABuiltInGraph)
{
    MaterialPtr p = DefaultMaterial();
    p->m_astSubGraphs[2].m_ulId = 0x12345;
    REN_st_DrawContext stPass{};
    stPass.m_aulSeed[2] = 0x1000 | 0x2;
    stPass.m_aulSeed[3] = 0x77;
    const u32 aulFlags[2] = {0x0203, 0};
    SHC_st_CacheKey stKey{};
    // The start value matches no kind the table above expects, so reading 1 afterwards proves that
    // the call wrote it.
    u32 ulKind = 99;
    ASSERT_TRUE(SHC_fn_bMakeGraphKey(&stKey, &p->m_astSubGraphs[2], &stPass, aulFlags, -1, &ulKind));
    EXPECT_EQ(ulKind, 1u);
    EXPECT_EQ(stKey.m_aulWords[0], BIG_C_ulNoKey);
    EXPECT_EQ(stKey.m_aulWords[1], 0x1002u);
    EXPECT_EQ(stKey.m_aulWords[2], 0x77u);
    EXPECT_EQ(stKey.m_aulWords[3], 0x0203u);
    // Only the low 16 bits of the id fit: 0x12345 is stored as 0x2345. Byte 18 reads 2, like the
    // sub-graph's index in the material, and not the 1 that the upper half of the id would give.
    EXPECT_EQ(SHC_fn_uwGetKeyHalf(&stKey, 16), 0x2345);
    EXPECT_EQ(SHC_fn_ucGetKeyByte(&stKey, 18), 2);
    EXPECT_EQ(SHC_fn_ucGetKeyByte(&stKey, 20), 1);
    EXPECT_EQ(SHC_fn_ucGetKeyByte(&stKey, SHC_C_ulKeyByteCategory), SHC_C_ucCategoryGraph);
    // The shader kind is still zero at this point. The vertex and pixel entries of a pass share
    // the other fields and differ in this byte.
    EXPECT_EQ(SHC_fn_ucGetKeyByte(&stKey, SHC_C_ulKeyByteKind), 0);
    // A sub-graph of no material has no key.
    SHD_st_SubGraph stLoose{};
    EXPECT_FALSE(SHC_fn_bMakeGraphKey(&stKey, &stLoose, &stPass, aulFlags, -1, nullptr));
}

TEST_F(SHD_GraphCompile, DrawsWithDifferentPassFlagsGetTheirOwnKeysAndShaders)
{
    MaterialPtr p = DefaultMaterial();
    REN_st_DrawContext stPass{};
    stPass.m_ucLightCount = 1;
    // The two draws differ in this word alone, so different shaders prove that the pass flags are
    // part of the key.
    const u32 aulOne[2] = {0x100, 0}, aulTwo[2] = {0x200, 0};
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulOne));
    IUnknown* pPixelOne = BoundPixel();
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulTwo));
    IUnknown* pPixelTwo = BoundPixel();
    ASSERT_NE(pPixelOne, nullptr);
    EXPECT_NE(pPixelOne, pPixelTwo);
    const SHC_st_CacheKey stOne = Key(p.get(), stPass, aulOne, SHC_C_ucCategoryGraph, SHC_C_ucKindPixel);
    const SHC_st_CacheKey stTwo = Key(p.get(), stPass, aulTwo, SHC_C_ucCategoryGraph, SHC_C_ucKindPixel);
    EXPECT_FALSE(SHC_fn_bKeysEqual(&stOne, &stTwo));
    const SHC_st_ShaderEntry* pstOne = SHC_fn_pstFindEntry(&stOne);
    ASSERT_NE(pstOne, nullptr);
    ASSERT_NE(pstOne->m_pstShader, nullptr);
    EXPECT_EQ(pstOne->m_pstShader->m_pShader, pPixelOne);
    // The same draw again binds the cached pair.
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulOne));
    EXPECT_EQ(BoundPixel(), pPixelOne);

    // Once the cache gives the first key the second draw's entry, the same
    // draw binds that entry's shader, not the one it found before.
    auto* pstTwo = const_cast<SHC_st_ShaderEntry*>(SHC_fn_pstFindEntry(&stTwo));
    ASSERT_NE(pstTwo, nullptr);
    // The old slot goes first, so that the first key is free for the new record and the insertion
    // does not meet a key that is already there.
    ASSERT_TRUE(SHC_fn_bRemoveSlot(&stOne, SHC_fn_poGetCache()));
    // After the insertion two slots point at the same entry, so it needs a second reference.
    // Without it, dropping both slots would release the entry once too often.
    ++pstTwo->m_uwRefCount;  // the slot's hold
    const SHC_st_Slot stRecord = {stOne, pstTwo};
    ASSERT_GE(SHC_fn_lInsertSlot(&stRecord, SHC_fn_poGetCache()), 0);
    // The draw itself is unchanged, so the second shader can be bound only if the cache is asked
    // again on each draw. A pointer remembered from the first draw would still give pPixelOne.
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulOne));
    EXPECT_EQ(BoundPixel(), pPixelTwo);
}

TEST_F(SHD_GraphCompile, CompilationOffBindsTheFallbacksAndAnswersTrue)
{
    SHD_g_bCompileShadersIfMissing = 0;
    struct Case {
        u32 m_ulW2;
        u32 m_ulVertex;
    };
    // The compressed bit picks the decoding vertex shader, its absence the
    // one that reads float records as they stand.
    for (const Case& c : {Case{SHC_C_ulW2Compressed, SHC_C_ulFallbackVertex},
                          Case{SHC_C_ulW2Compressed | 0x10, SHC_C_ulFallbackSkinnedVertex},
                          Case{SHC_C_ulW2Compressed | 0x8, SHC_C_ulFallbackSkinnedVertex},
                          Case{0, SHC_C_ulFallbackFloatVertex}, Case{0x10, SHC_C_ulFallbackFloatSkinnedVertex},
                          Case{0x8, SHC_C_ulFallbackFloatSkinnedVertex}}) {
        MaterialPtr p = DefaultMaterial();
        REN_st_DrawContext stPass{};
        stPass.m_aulSeed[2] = c.m_ulW2;
        const u32 aulFlags[2] = {};
        ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
        EXPECT_EQ(BoundVertex(), SHC_fn_pstGetFallbackShader(c.m_ulVertex)->m_pShader) << c.m_ulW2;
        EXPECT_EQ(BoundPixel(), SHC_fn_pstGetFallbackShader(2)->m_pShader);
        // The fallbacks are bound but not stored, so the key of this pass still has no entry
        // afterwards.
        EXPECT_EQ(Find(p.get(), stPass, aulFlags, 1, 1), nullptr);
    }
}

TEST_F(SHD_GraphCompile, ACachedKeyWithoutShaderIsAMiss)
{
    MaterialPtr p = DefaultMaterial();
    REN_st_DrawContext stPass{};
    const u32 aulFlags[2] = {};
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
    // This drops the shader objects but leaves the cache entries in place, as the next checks
    // confirm. The key is then found with nothing behind it to bind.
    SHC_fn_vReleaseGroupShaders(GDRV_g_poDriver, SHC_C_ucAllGroups);
    const SHC_st_CacheKey stVertex = Key(p.get(), stPass, aulFlags, SHC_C_ucCategoryGraph, SHC_C_ucKindVertex);
    const SHC_st_ShaderEntry* pstEntry = SHC_fn_pstFindEntry(&stVertex);
    ASSERT_NE(pstEntry, nullptr);
    ASSERT_EQ(pstEntry->m_pstShader, nullptr);
    // With compiling off, a miss shows itself through the fallback. If the empty entry counted as
    // a hit, no shader would be bound. The pass has no compressed bit, so the float variant is
    // expected.
    SHD_g_bCompileShadersIfMissing = 0;
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
    EXPECT_EQ(BoundVertex(), SHC_fn_pstGetFallbackShader(SHC_C_ulFallbackFloatVertex)->m_pShader);
}

TEST_F(SHD_GraphCompile, ABusyLockAnswersFalseAndChangesNothing)
{
    MaterialPtr p = DefaultMaterial();
    REN_st_DrawContext stPass{};
    const u32 aulFlags[2] = {};
    std::mutex oGate;
    std::condition_variable oSignal;
    bool bHeld = false, bDone = false;
    std::thread oHolder([&] {
        // The compile lock is taken before bHeld is set, so once the test thread sees the flag the
        // lock is certainly busy. The holder keeps it while it sleeps, since the wait gives up
        // only oGate.
        std::lock_guard<std::mutex> oLock(SHD_fn_roGraphCompileLock());
        std::unique_lock<std::mutex> oWait(oGate);
        bHeld = true;
        oSignal.notify_all();
        oSignal.wait(oWait, [&] { return bDone; });
    });
    {
        std::unique_lock<std::mutex> oWait(oGate);
        oSignal.wait(oWait, [&] { return bHeld; });
    }
    // The call has to return at once. If it waited for the lock the test would hang, as the holder
    // lets go only after this thread sets bDone. The checks are EXPECT and not ASSERT because
    // returning before the join would destroy a running thread and end the program.
    EXPECT_FALSE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
    // A busy lock is no compile failure. Marking the sub-graph here would stop the retry at the
    // end of the test.
    EXPECT_EQ(p->m_astSubGraphs[0].m_bCompileFailed, 0);
    EXPECT_EQ(BoundVertex(), nullptr);
    EXPECT_EQ(Find(p.get(), stPass, aulFlags, 1, 1), nullptr);
    {
        std::lock_guard<std::mutex> oWait(oGate);
        // The flag changes under oGate, so the holder cannot miss it between testing the condition
        // and going to sleep.
        bDone = true;
    }
    oSignal.notify_all();
    // Joining first guarantees that the holder has released the compile lock before the same draw
    // is tried again.
    oHolder.join();
    EXPECT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
}

TEST_F(SHD_GraphCompile, AFailedPassDrawsTheErrorGraphStoredUnderTheFallbackCategory)
{
    MaterialPtr p = BrokenMaterial();
    REN_st_DrawContext stPass{};
    const u32 aulFlags[2] = {};
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
    // The pass counts as handled once the error graph is bound, so the sub-graph is not marked.
    // The error pair is stored under the key of the failed pass with only the category changed,
    // which lets later draws find it.
    EXPECT_EQ(p->m_astSubGraphs[0].m_bCompileFailed, 0);
    const SHC_st_ShaderEntry* pstError =
        Find(p.get(), stPass, aulFlags, SHC_C_ucCategoryGraphFallback, SHC_C_ucKindPixel);
    ASSERT_NE(pstError, nullptr);
    ASSERT_NE(pstError->m_pstShader, nullptr);
    EXPECT_EQ(BoundPixel(), pstError->m_pstShader->m_pShader);
    // The next draw finds the error pair in the cache without generating:
    // with generation impossible (no error graph either) it still binds it.
    m_pstState->m_apstGraphMaterial[0] = nullptr;
    // Both stages are unbound first, so the comparison below cannot succeed on the binding left by
    // the first draw.
    GDRV_fn_vSetVertexShader(nullptr);
    GDRV_g_poDriver->vSetPixelShader(nullptr);
    ASSERT_TRUE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
    EXPECT_EQ(BoundPixel(), pstError->m_pstShader->m_pShader);
}

TEST_F(SHD_GraphCompile, WhenTheErrorGraphFailsTooThePassIsNeverCompiledAgain)
{
    MaterialPtr p = BrokenMaterial();
    MaterialPtr pBrokenError = BrokenMaterial();
    // Both the pass and its replacement now refuse to compile, which leaves nothing to bind. Only
    // then does the call answer false and mark the sub-graph.
    m_pstState->m_apstGraphMaterial[0] = pBrokenError.get();
    REN_st_DrawContext stPass{};
    const u32 aulFlags[2] = {};
    EXPECT_FALSE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
    EXPECT_EQ(p->m_astSubGraphs[0].m_bCompileFailed, 1);
    // A working error graph now changes nothing: the mark stops the pass.
    m_pstState->m_apstGraphMaterial[0] = m_pError.get();
    EXPECT_FALSE(SHD_fn_bTryCompileGraphPass(&p->m_astSubGraphs[0], &stPass, aulFlags));
    EXPECT_EQ(Find(p.get(), stPass, aulFlags, SHC_C_ucCategoryGraphFallback, SHC_C_ucKindPixel), nullptr);
}

TEST_F(SHD_GraphCompile, DefinesFollowTheRendererThePassAndTheDevice)
{
    // Flattens the macro list into one string so that names, values and order are compared
    // together. The list ends at the first entry with a null name.
    auto Text = [](const D3DXMACRO* pst) {
        std::string s;
        for (; pst && pst->Name; ++pst)
            s += std::string(pst->Name) + "=" + pst->Definition + ";";
        return s;
    };
    REN_st_DrawContext stPass{};
    EXPECT_EQ(Text(SHD_fn_pstGraphDefines(&stPass)), "");
    stPass.m_aulSeed[2] = 0x100;
    // The shadow define appears only with W2 bit 0x100. Its value is 1 normally and 3 once soft
    // shadows are on.
    EXPECT_EQ(Text(SHD_fn_pstGraphDefines(&stPass)), "PCF_TYPE=1;");
    m_pstState->m_ucSoftShadows = 1;
    EXPECT_EQ(Text(SHD_fn_pstGraphDefines(&stPass)), "PCF_TYPE=3;");
    // The list is taken by reference, so the erase changes the simulated machine itself. Without
    // the 16-bit integer format the float define is added after the shadow one.
    auto& astFormats = D3D9_fn_rstGetMachine().m_astFormats;
    astFormats.erase(std::remove_if(astFormats.begin(), astFormats.end(),
                                    [](const D3D9_st_FormatSupport& st) { return st.m_eFormat == D3DFMT_A16B16G16R16; }),
                     astFormats.end());
    EXPECT_EQ(Text(SHD_fn_pstGraphDefines(&stPass)), "PCF_TYPE=3;USE_RGB16F=1;");
}

TEST(SHD_Deform, UVChannelAndParametersOfTheDeformationNode)
{
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    p->m_uwRefCount = 1;
    SHD_st_SubGraph* pstGraph = &p->m_astSubGraphs[0];
    pstGraph->m_poMainNode = SHD_fn_pstCreateNode(SHD_C_ulTypeMainOutput, pstGraph);
    // The array is left uninitialized on purpose of the check below: a zero in its last element
    // shows that the function fills it even when no deformation node is connected.
    f32 aafParams[3][4];
    SHD_fn_vGetDeformParams(aafParams, pstGraph);
    EXPECT_EQ(aafParams[2][3], 0.0f);
    EXPECT_EQ(SHD_fn_lGetDeformUVChannel(pstGraph), 0);
    SHD_cl_Node* poSine = SHD_fn_pstCreateNode(111, pstGraph);  // eSID_SinusFX_UV2
    SHD_cl_Node* poUV = SHD_fn_pstCreateNode(8, pstGraph);
    // The channel is not stored in the sine node. It is read from the UV node connected to it, so
    // setting this parameter to 2 is what makes the later query return 2.
    SHD_fn_bSetNodeParamUInt(poUV, 0, 2);
    poSine->m_pstInputs[0] = {poUV, 0, SHD_eSelector_XY, SHD_eValueType_Float2, SHD_eAttribute_PixelUV};
    pstGraph->m_poMainNode->m_pstInputs[SHD_C_ulMainInputDeformation] = {poSine, 0, SHD_eSelector_X,
                                                                         SHD_eValueType_Float1,
                                                                         SHD_eAttribute_Deformation};
    // Parameter i holds i + 1 and lands in row i / 3, column i % 3. Parameter 5, for example,
    // holds 6 and ends up in row 1, column 2. The fourth column takes no parameter and stays zero.
    for (u32 i = 0; i < 9; ++i)
        SHD_fn_bSetNodeParamFloat(poSine, i, static_cast<f32>(i + 1));
    EXPECT_EQ(SHD_fn_lGetDeformUVChannel(pstGraph), 2);
    SHD_fn_vGetDeformParams(aafParams, pstGraph);
    const f32 kExpected[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(aafParams[r][c], kExpected[r][c]) << r << c;
}
