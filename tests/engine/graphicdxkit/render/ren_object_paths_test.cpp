// The object draw paths on the headless device's draw log: which elements
// of rigid and skinned visuals draw at once and which wait in the buckets,
// the LOD cross-fade with its depth biases and alpha references, the
// occlusion answers of the list walkers, the foreground list, and the
// render states every path gives back.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_foreground.h"
#include "trov/core/trov_memory.h"
#include "render_object_fixtures.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace ren_object_test;

constexpr u32 kPixelLodFade = 34;

class REN_ObjectPaths : public REN_ObjectDrawTest {
protected:
    const void* IndexBufferOf(const GDRV_st_GeometryElement* pstRecord)
    {
        return pstRecord->m_pstMesh->m_pstIndexBuffer->m_pBuffer;
    }
    const void* VertexBufferOf(const GDRV_st_GeometryElement* pstRecord)
    {
        return pstRecord->m_pstMesh->m_pstVertexBuffer->m_pBuffer;
    }
    u32 BucketTotal() const
    {
        u32 n = 0;
        for (const ENG_st_Array& a : m_p->m_aBuckets)
            n += a.m_ulCount;
        return n;
    }
    u32 SavedStates() const
    {
        u32 n = 0;
        for (const GDRV_st_StateStack& st : GDRV_g_poDriver->m_astStateStacks)
            n += st.m_ulCount;
        return n;
    }
    // An occlusion query of the pool issued for the visual in the current
    // view slot, as the depth pre-pass leaves it.
    void IssueQuery(GAO_st_Visual* v)
    {
        REN_st_OcclusionPool* pstPool = m_p->m_pstOcclusionPool;
        ASSERT_NE(pstPool, nullptr);
        ASSERT_GT(pstPool->m_stFree.m_ulCount, 0u);
        const s32 l = static_cast<s32>(ENG_fn_pArrayData<u32>(&pstPool->m_stFree)[--pstPool->m_stFree.m_ulCount]);
        const u32 ulDriver = ENG_fn_pArrayData<u32>(&pstPool->m_stHandles)[l];
        IDirect3DQuery9* pQuery = ENG_fn_pArrayData<IDirect3DQuery9*>(&Driver()->m_stQueries)[ulDriver];
        pQuery->Issue(D3DISSUE_BEGIN);
        pQuery->Issue(D3DISSUE_END);
        v->m_lQueryResult = l;
        v->m_ulViewMask |= GAO_C_ulViewMaskQueryDue;
    }
    void UseQueries()
    {
        m_p->m_ulPassFlags |= 0x20;
        REN_g_abOcclusionQueriesOff[0] = REN_g_abOcclusionQueriesOff[1] = 0;
    }
    void TearDown() override
    {
        REN_g_abOcclusionQueriesOff[0] = REN_g_abOcclusionQueriesOff[1] = 0;
        REN_ObjectDrawTest::TearDown();
    }
    static void Push(ENG_st_Array* pList, GAO_st_Visual* v) { ENG_fn_bArrayPushPointer(pList, v); }
};

// ---- the rigid path ----

TEST_F(REN_ObjectPaths, AnElementWithoutAlphaDrawsAndDefersNothing)
{
    MAT_st_Material* m = Material(0);
    GDRV_st_Geometry* g = Geometry(3, 1, 2, m);
    GAO_st_Visual* v = Visual(g);
    ElementAlphas(v, {0, 65025, 40000});
    REN_fn_vDrawRigidVisual(m_p, v);
    // Element 1 draws its two sub-meshes at once; element 2 is faded, so its
    // two wait in the default bucket; element 0 is nowhere.
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    for (const auto& c : d)
        EXPECT_EQ(c.m_pIndices, IndexBufferOf(Record(g, 1)));
    const auto b = Bucket(REN_C_ulBucketMain);
    ASSERT_EQ(b.size(), 2u);
    for (const auto& e : b) {
        EXPECT_EQ(e.m_ucElement, 2);
        EXPECT_NEAR(e.m_fAlpha, 40000 / 65025.0f, 1e-6f);
    }
    EXPECT_EQ(BucketTotal(), 2u);

    // The skinned path skips the element the same way.
    for (ENG_st_Array& a : m_p->m_aBuckets)
        a.m_ulCount = 0;
    ClearLog();
    REN_fn_vDrawSkinnedVisual(m_p, v);
    EXPECT_EQ(Draws().size(), 2u);
    EXPECT_EQ(BucketTotal(), 2u);
    for (const auto& e : Bucket(REN_C_ulBucketMain))
        EXPECT_EQ(e.m_ucElement, 2);
}

TEST_F(REN_ObjectPaths, WithoutASecondLevelOnePassDrawsWithoutDepthBias)
{
    MAT_st_Material* m = Material(MAT_C_ucAlternativeDepth);
    AlphaRef(m, 100);
    GDRV_st_Geometry* g = Geometry(1, 2, 1, m);
    GAO_st_Visual* v = Visual(g);
    ASSERT_EQ(v->m_ucBlendLod, 255);
    DWORD ulBias = 0;
    Device()->GetRenderState(D3DRS_DEPTHBIAS, &ulBias);
    REN_fn_vDrawRigidVisual(m_p, v);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].m_astStreams[0].m_pBuffer, VertexBufferOf(Record(g, 0, 0)));
    EXPECT_EQ(State(d[0], D3DRS_DEPTHBIAS), ulBias);
    EXPECT_EQ(PS(d[0], kPixelLodFade), (std::vector<f32>{0, 0, 0, 0}));
    EXPECT_EQ(SavedStates(), 0u);
}

TEST_F(REN_ObjectPaths, ASecondLevelDrawsBothLevelsAtTheirOwnDepthBiasAndFade)
{
    MAT_st_Material* m = Material(MAT_C_ucAlternativeDepth);
    AlphaRef(m, 100);
    GDRV_st_Geometry* g = Geometry(1, 3, 1, m);
    GAO_st_Visual* v = Visual(g, GAO_C_ulVisualLightBackLists);
    v->m_ucCurrentLod = 1;
    v->m_ucBlendLod = 2;
    v->m_fLodBlend = 0.25f;
    DWORD ulBias = 0;
    Device()->GetRenderState(D3DRS_DEPTHBIAS, &ulBias);
    REN_fn_vDrawRigidVisual(m_p, v);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    // Each level at the bias of its number: 60 for level 1, 120 for level 2.
    EXPECT_EQ(d[0].m_astStreams[0].m_pBuffer, VertexBufferOf(Record(g, 0, 1)));
    EXPECT_EQ(d[1].m_astStreams[0].m_pBuffer, VertexBufferOf(Record(g, 0, 2)));
    EXPECT_FLOAT_EQ(std::bit_cast<f32>(State(d[0], D3DRS_DEPTHBIAS)), 60 * -4e-7f);
    EXPECT_FLOAT_EQ(std::bit_cast<f32>(State(d[1], D3DRS_DEPTHBIAS)), 120 * -4e-7f);
    for (const auto& c : d)
        EXPECT_EQ(PS(c, kPixelLodFade), (std::vector<f32>{1, 1, 1, 1}));
    // The fading level passes fewer texels: 255 - 155 x 0.25.
    EXPECT_EQ(State(d[0], D3DRS_ALPHAREF), 100u);
    EXPECT_EQ(State(d[1], D3DRS_ALPHAREF), 216u);
    // Afterwards: the material's reference, the bias and the visual's flags
    // as they were, nothing left on the save stacks.
    u32 ulReference = 0;
    ASSERT_TRUE(REN_fn_bGetLayerAlphaRef(&m->m_pstLayers[0], &ulReference));
    EXPECT_EQ(ulReference, 100u);
    DWORD ulAfter = 0;
    Device()->GetRenderState(D3DRS_DEPTHBIAS, &ulAfter);
    EXPECT_EQ(ulAfter, ulBias);
    EXPECT_EQ(SavedStates(), 0u);
    EXPECT_TRUE(v->m_ulFlags & GAO_C_ulVisualLightBackLists);
}

TEST_F(REN_ObjectPaths, TheLayerAlphaReferenceKeepsTheOneItReplaced)
{
    MAT_st_Material* m = Material(MAT_C_ucAlternativeDepth, 0, 2);
    AlphaRef(m, 0x140);  // only the low byte counts
    EXPECT_EQ(REN_fn_lSetLayerAlphaRef(&m->m_pstLayers[0], 0x1C8), 1);
    EXPECT_EQ(m->m_pstLayers[0].m_ucSavedAlphaRef, 0x40);
    u32 ul = 0;
    ASSERT_TRUE(REN_fn_bGetLayerAlphaRef(&m->m_pstLayers[0], &ul));
    EXPECT_EQ(ul, 0xC8u);
    // A layer without the pair stays as it is.
    EXPECT_EQ(REN_fn_lSetLayerAlphaRef(&m->m_pstLayers[1], 50), 0);
    EXPECT_FALSE(REN_fn_bGetLayerAlphaRef(&m->m_pstLayers[1], &ul));
    EXPECT_EQ(m->m_pstLayers[1].m_ucSavedAlphaRef, 0);
}

// A faded rigid element defers by its material's first layer; an
// alpha-tested sub-mesh of an opaque element still draws at once.
TEST_F(REN_ObjectPaths, AFadedRigidElementDefersByItsFirstLayer)
{
    struct Case {
        u32 ulLayer;
        u32 ulBucket;
        bool bLight;
    };
    LGT_st_Light* pLight = Light();
    for (const Case c : {Case{0, REN_C_ulBucketMain, true}, Case{SHC_C_ulW0IntelFloor, REN_C_ulBucketLayer1000, false},
                         Case{SHC_C_ulW0IntelWall, REN_C_ulBucketLayer800, false}}) {
        for (ENG_st_Array& a : m_p->m_aBuckets)
            a.m_ulCount = 0;
        GDRV_st_Geometry* g = Geometry(1, 1, 1, Material(0, 0, 1, c.ulLayer));
        GAO_st_Visual* v = Visual(g);
        v->m_uwFadedAlpha = 32512;
        m_p->m_pstShadowLight = pLight;
        REN_fn_vDrawRigidVisual(m_p, v);
        m_p->m_pstShadowLight = nullptr;
        const auto b = Bucket(c.ulBucket);
        ASSERT_EQ(b.size(), 1u) << c.ulLayer;
        EXPECT_EQ(b[0].m_pstLight, c.bLight ? pLight : nullptr);
        EXPECT_EQ(BucketTotal(), 1u);
    }
    ClearLog();
    GDRV_st_Geometry* g = Geometry(1, 1, 1, Material(MAT_C_ucAlternativeDepth));
    GAO_st_Visual* v = Visual(g, GAO_C_ulVisualExtra);  // its texture part not ready
    REN_fn_vDrawRigidVisual(m_p, v);
    EXPECT_EQ(Draws().size(), 1u);
    v->m_ucBaseAlpha = 254;
    REN_fn_vDrawRigidVisual(m_p, v);
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Bucket(REN_C_ulBucketMain).size(), 1u);
    v->m_pstExtra->m_bReady = 1;
    REN_fn_vDrawRigidVisual(m_p, v);
    EXPECT_EQ(Draws().size(), 2u);
}

// ---- occlusion answers ----

TEST_F(REN_ObjectPaths, TheListsDrawByTheirOcclusionAnswers)
{
    UseQueries();
    m_p->m_ucViewSlot = 3;
    MAT_st_Material* m = Material(0);
    struct Case {
        const char* szWhat;
        bool bBlended;
        D3D9_st_OcclusionAnswer stAnswer;
        bool bHiddenHereBefore;
        bool bDrawn;
        s32 lResult;
    };
    const Case aCases[] = {
        {"3 pixels hide", false, {3, 0}, false, false, 0},
        {"5 pixels show", false, {5, 0}, true, true, 5},
        {"not ready: rigid draws", false, {9, 1000}, true, true, -1},
        {"not ready: blended hidden here before", true, {9, 1000}, true, false, 0},
        {"not ready: blended seen here before", true, {9, 1000}, false, true, -1},
        {"blended 4 pixels hide", true, {4, 0}, false, false, 0},
    };
    for (const Case& c : aCases) {
        ClearLog();
        ENG_st_Array stList{};
        GAO_st_Visual* v = Visual(Geometry(1, 1, 1, m));
        if (c.bHiddenHereBefore)
            v->m_ulViewMask |= 1u << 3;
        D3D9_fn_vScriptOcclusion(Device(), {c.stAnswer});
        IssueQuery(v);
        Push(&stList, v);
        if (c.bBlended)
            REN_fn_vDrawBlendedRigidList(m_p, &stList);
        else
            REN_fn_vDrawRigidList(m_p, &stList);
        EXPECT_EQ(Draws().size(), c.bDrawn ? 1u : 0u) << c.szWhat;
        EXPECT_EQ(v->m_lOcclusionResult, c.lResult) << c.szWhat;
        const bool bAnswered = c.stAnswer.m_ulBusyPolls == 0;
        EXPECT_EQ((v->m_ulViewMask & GAO_C_ulViewMaskQueryDue) == 0, bAnswered) << c.szWhat;
        ENG_fn_vArrayFree(&stList);
    }
}

TEST_F(REN_ObjectPaths, TheOcclusionSwitchesStopReadingAndDrawTheHidden)
{
    UseQueries();
    GAO_st_Visual* v = Visual(Geometry(1, 1, 1, Material(0)));
    ENG_st_Array stList{};
    Push(&stList, v);
    // The first switch: the query is not read and the visual draws.
    D3D9_fn_vScriptOcclusion(Device(), {{0, 0}});
    IssueQuery(v);
    REN_g_abOcclusionQueriesOff[0] = 1;
    REN_fn_vDrawRigidList(m_p, &stList);
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_TRUE(v->m_ulViewMask & GAO_C_ulViewMaskQueryDue);
    EXPECT_EQ(v->m_lOcclusionResult, -1);
    // The second: read, hidden, drawn all the same.
    REN_g_abOcclusionQueriesOff[0] = 0;
    REN_g_abOcclusionQueriesOff[1] = 1;
    REN_fn_vDrawRigidList(m_p, &stList);
    EXPECT_EQ(v->m_lOcclusionResult, 0);
    EXPECT_EQ(Draws().size(), 2u);
    // Without the depth passes' queries in this pass nothing is read.
    REN_g_abOcclusionQueriesOff[1] = 0;
    v->m_ulViewMask |= GAO_C_ulViewMaskQueryDue;
    m_p->m_ulPassFlags &= ~0x20u;
    REN_fn_vDrawRigidList(m_p, &stList);
    EXPECT_EQ(Draws().size(), 3u);
    EXPECT_EQ(v->m_lOcclusionResult, -1);
    ENG_fn_vArrayFree(&stList);
}

// In a shadow-light pass the rigid list draws only the visuals that receive
// that light's shadow.
TEST_F(REN_ObjectPaths, AShadowLightPassDrawsOnlyItsReceivers)
{
    LGT_st_Light* pLight = Light();
    MAT_st_Material* m = Material(0);
    struct Case {
        u32 ulFlags;
        u16 uwMask;
        bool bListed;
        bool bDrawn;
    };
    for (const Case c : {Case{0x41000, 1, true, true}, Case{0x1000, 1, true, false}, Case{0x41000, 2, true, false},
                         Case{0x41000, 1, false, false}}) {
        ClearLog();
        GAO_st_Visual* v = Visual(Geometry(1, 1, 1, m), c.ulFlags | GAO_C_ulVisualLitByDynamicLights);
        v->m_uwLightMask = c.uwMask;
        if (c.bListed)
            GAO_fn_vAddLightToVisual(v, pLight, nullptr);
        m_p->m_ulFlags |= 0x8;
        m_p->m_pstShadowLight = pLight;
        m_p->m_apstChosenLights[0] = pLight;
        ENG_st_Array stList{};
        Push(&stList, v);
        REN_fn_vDrawRigidList(m_p, &stList);
        m_p->m_ulFlags &= ~0x8u;
        m_p->m_apstChosenLights[0] = nullptr;
        EXPECT_EQ(Draws().size(), c.bDrawn ? 1u : 0u) << std::hex << c.ulFlags << " " << c.uwMask << c.bListed;
        GAO_fn_vClearVisualLights(v);
        ENG_fn_vArrayFree(&stList);
    }
}

// ---- the layer set-up of the following sub-meshes ----

// Everything the device holds at a draw that a set-up or the draw itself
// may have changed.
void ExpectSameDraw(const D3D9_st_LoggedCall& a, const D3D9_st_LoggedCall& b, size_t i)
{
    SCOPED_TRACE("draw " + std::to_string(i));
    EXPECT_EQ(a.m_pVertexShader, b.m_pVertexShader);
    EXPECT_EQ(a.m_pPixelShader, b.m_pPixelShader);
    EXPECT_EQ(a.m_pDeclaration, b.m_pDeclaration);
    EXPECT_EQ(a.m_pIndices, b.m_pIndices);
    EXPECT_EQ(std::memcmp(a.m_aulArguments, b.m_aulArguments, sizeof a.m_aulArguments), 0);
    EXPECT_EQ(std::memcmp(a.m_apTextures, b.m_apTextures, sizeof a.m_apTextures), 0);
    for (u32 s = 0; s < D3D9_C_ulRenderStateLimit; ++s)
        EXPECT_EQ(a.m_aulRenderStates[s], b.m_aulRenderStates[s]) << "render state " << s;
    EXPECT_EQ(std::memcmp(a.m_aaulSamplerStates, b.m_aaulSamplerStates, sizeof a.m_aaulSamplerStates), 0);
    EXPECT_EQ(std::memcmp(a.m_afVertexConstants, b.m_afVertexConstants, sizeof a.m_afVertexConstants), 0);
    EXPECT_EQ(std::memcmp(a.m_afPixelConstants, b.m_afPixelConstants, sizeof a.m_afPixelConstants), 0);
}

// A list skips what the device already holds: a layer set-up the previous
// sub-mesh of the visual made, a render or sampler state of the same value.
// The referee: each draw of the list finds the device as when the same
// visuals draw one by one outside a list, where nothing is skipped.
TEST_F(REN_ObjectPaths, AListDrawsWhatItsVisualsDrawOneByOne)
{
    MAT_st_Material* m = Material(0);
    Graph(m);
    StatePair(m, 0, D3DRS_COLORWRITEENABLE, 0x5);
    StatePair(m, 0, D3DRS_ZWRITEENABLE, FALSE);  // each element's draw turns it on
    Texture(m);
    MAT_st_Material* pstOther = Material(0);
    Graph(pstOther);
    StatePair(pstOther, 0, D3DRS_COLORWRITEENABLE, 0x3);
    Texture(pstOther);
    MAT_st_Material* pstTested = Material(MAT_C_ucAlternativeDepth);
    Graph(pstTested);
    StatePair(pstTested, 0, D3DRS_ALPHATESTENABLE, TRUE);
    MAT_st_Material* pstTwoLayers = Material(0, 0, 2);
    Graph(pstTwoLayers);
    StatePair(pstTwoLayers, 0, D3DRS_COLORWRITEENABLE, 0x5);
    StatePair(pstTwoLayers, 1, D3DRS_COLORWRITEENABLE, 0x3);

    ENG_st_Array stList{};
    auto Add = [&](MAT_st_Material* pstMaterial, u32 ulElements, u32 ulSubMeshes) {
        GAO_st_Visual* v = Visual(Geometry(ulElements, 1, ulSubMeshes, pstMaterial));
        Push(&stList, v);
        return v;
    };
    Add(m, 3, 2);
    GAO_st_Visual* pMixed = Add(m, 3, 2);  // another material in the middle
    SetMaterial(Record(pMixed->m_pGeometry, 1), 0, pstOther);
    Add(m, 2, 2)->m_ucStencil = GAO_C_ucStencilMarks;
    Add(pstTested, 2, 2);
    Add(pstTwoLayers, 1, 3);
    GAO_st_Visual* pPair = Add(m, 1, 2);
    for (u32 s = 0; s < 2; ++s)
        Partner(Record(pPair->m_pGeometry, 0), s, pstOther, 100);
    Record(Add(m, 2, 2)->m_pGeometry, 0)->m_ucFlags |= GDRV_C_ucElementSecondPass;
    m_p->m_pstSecondPassMaterial = pstOther;
    Add(m, 2, 2);
    // The next element's mesh takes another declaration.
    Record(Add(m, 2, 2)->m_pGeometry, 1)->m_pstMesh->m_ucVertexFormat = 2;
    // Each element uploads its own matrix.
    GAO_st_Visual* pMatrices = Add(m, 3, 2);
    ElementAlphas(pMatrices, {65025, 65025, 65025});
    for (u32 e = 0; e < 3; ++e)
        pMatrices->m_pstPalette->m_pstElementMatrices[e].m[0][3] = 2.0f + static_cast<f32>(e);
    // Each sub-mesh of an outlined visual also goes to the outline bucket.
    Add(m, 2, 2)->m_ucStencil = GAO_C_ucStencilOutlined;

    // Both runs start from the same device (the element matrices' register
    // keeps what the first run left in it).
    const std::vector<DWORD> aulStates = RenderStates();
    const std::vector<f32> afNoConstants(4 * GDRV_C_ulVertexFloatRegisters, 0.0f);
    auto Restore = [&] {
        for (u32 s = 0; s < D3D9_C_ulRenderStateLimit; ++s)
            Device()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), aulStates[s]);
        Device()->SetVertexShaderConstantF(0, afNoConstants.data(), GDRV_C_ulVertexFloatRegisters);
    };
    Restore();
    ClearLog();
    for (u32 i = 0; i < stList.m_ulCount; ++i)
        REN_fn_vDrawRigidVisual(m_p, ENG_fn_pArrayData<GAO_st_Visual*>(&stList)[i]);
    const auto aOneByOne = Draws();
    const size_t ulOutlined = Bucket(REN_C_ulBucketOutline).size();
    EXPECT_EQ(ulOutlined, 4u);
    Restore();
    ClearLog();
    REN_fn_vDrawRigidList(m_p, &stList);
    const auto aList = Draws();
    EXPECT_EQ(Bucket(REN_C_ulBucketOutline).size(), 2 * ulOutlined);
    ASSERT_EQ(aList.size(), aOneByOne.size());
    EXPECT_GT(aList.size(), 30u);
    for (size_t i = 0; i < aList.size(); ++i)
        ExpectSameDraw(aList[i], aOneByOne[i], i);
    m_p->m_pstSecondPassMaterial = nullptr;
    ENG_fn_vArrayFree(&stList);
}

// What lies between two sub-meshes of one material can change the states its
// layer set: the following sub-mesh then sets its layer up again. Each case
// has the layer set a state to a value that the stale state would not have.
TEST_F(REN_ObjectPaths, EachSubMeshAfterAChangeOfItsLayersStatesSetsItsLayerUpAgain)
{
    constexpr u32 kMarked = 0x1, kAlphaTested = 0x2, kTwoLayers = 0x4, kSecondPass = 0x8, kPair = 0x10,
                  kTwoMaterials = 0x20, kThreeElements = 0x40;
    struct Case {
        const char* szWhat;
        u32 ulKind;
        D3DRENDERSTATETYPE eState;
        DWORD ulBefore;                // the device's value before the visual draws
        std::vector<DWORD> aulDrawn;   // the state at each draw, in order
    };
    const Case kCases[] = {
        // The marks switch the stencil on before each sub-mesh's layer,
        // whose own state says off.
        {"stencil marks", kMarked, D3DRS_STENCILENABLE, FALSE, {FALSE, FALSE}},
        // The alpha test pushed around each alpha-tested sub-mesh comes back
        // off after it.
        {"alpha tested", kAlphaTested, D3DRS_ALPHATESTENABLE, FALSE, {TRUE, TRUE}},
        {"two layers", kTwoLayers, D3DRS_COLORWRITEENABLE, 0xF, {0x5, 0x3, 0x5, 0x3}},
        // The second pass's override material sets its own layer between.
        {"second pass", kSecondPass, D3DRS_COLORWRITEENABLE, 0xF, {0x5, 0x3, 0x5, 0x3}},
        // A pair draws its partner's layer after the first's.
        {"material pair", kPair, D3DRS_COLORWRITEENABLE, 0xF, {0x5, 0x3, 0x5, 0x3}},
        {"two materials", kTwoMaterials, D3DRS_COLORWRITEENABLE, 0xF, {0x5, 0x3}},
        // Each element's draw turns depth writes on before its sub-meshes.
        {"the next element", kThreeElements, D3DRS_ZWRITEENABLE, TRUE, {FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}},
    };
    for (const Case& c : kCases) {
        MAT_st_Material* m = Material((c.ulKind & kAlphaTested) ? MAT_C_ucAlternativeDepth : 0, 0,
                                      (c.ulKind & kTwoLayers) ? 2 : 1);
        Graph(m);
        MAT_st_Material* pstOther = Material(0);
        Graph(pstOther);
        const DWORD ulFirst = c.aulDrawn[0];
        StatePair(m, 0, c.eState, ulFirst);
        if (c.ulKind & kTwoLayers)
            StatePair(m, 1, c.eState, 0x3);
        StatePair(pstOther, 0, c.eState, 0x3);
        GDRV_st_Geometry* g = Geometry((c.ulKind & kThreeElements) ? 3 : 1, 1, 2, m);
        GDRV_st_GeometryElement* pstRecord = Record(g, 0);
        if (c.ulKind & kTwoMaterials)
            SetMaterial(pstRecord, 1, pstOther);
        if (c.ulKind & kPair)
            for (u32 s = 0; s < 2; ++s)
                Partner(pstRecord, s, pstOther, 100);
        if (c.ulKind & kSecondPass) {
            pstRecord->m_ucFlags |= GDRV_C_ucElementSecondPass;
            m_p->m_pstSecondPassMaterial = pstOther;
        }
        GAO_st_Visual* v = Visual(g);
        if (c.ulKind & kMarked)
            v->m_ucStencil = GAO_C_ucStencilMarks;
        ENG_st_Array stList{};
        Push(&stList, v);
        Device()->SetRenderState(c.eState, c.ulBefore);
        ClearLog();
        REN_fn_vDrawRigidList(m_p, &stList);
        std::vector<DWORD> aulDrawn;
        for (const auto& d : Draws())
            aulDrawn.push_back(State(d, c.eState));
        EXPECT_EQ(aulDrawn, c.aulDrawn) << c.szWhat;
        m_p->m_pstSecondPassMaterial = nullptr;
        ENG_fn_vArrayFree(&stList);
    }
}

// ---- the skinned path ----

TEST_F(REN_ObjectPaths, ASkinnedElementDrawsAtOnceFromAlpha0995)
{
    MAT_st_Material* m = Material(0);
    GDRV_st_Geometry* g = Geometry(2, 1, 3, m);
    GAO_st_Visual* v = Visual(g);
    // 0.995 and 0.99 of full alpha.
    ElementAlphas(v, {64700, 64375});
    REN_fn_vDrawSkinnedVisual(m_p, v);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 3u);
    for (const auto& c : d)
        EXPECT_EQ(c.m_pIndices, IndexBufferOf(Record(g, 0)));
    const auto b = Bucket(REN_C_ulBucketMain);
    ASSERT_EQ(b.size(), 3u);
    for (u32 s = 0; s < 3; ++s) {
        EXPECT_EQ(b[s].m_ucElement, 1);
        EXPECT_EQ(b[s].m_ucSubMesh, s);
        EXPECT_NEAR(b[s].m_fAlpha, 64375 / 65025.0f, 1e-6f);
    }
}

// A faded skinned element of a depth pre-pass record goes to bucket 7 with
// an opaque or alpha-tested material, to 8 with a blended one.
TEST_F(REN_ObjectPaths, AFadedSkinnedPrepassRecordDefersToBuckets7And8)
{
    MAT_st_Material* pOpaque = Material(0);
    MAT_st_Material* pBlended = Material(MAT_C_ucBlended);
    MAT_st_Material* pTested = Material(MAT_C_ucBlended | MAT_C_ucAlternativeDepth);
    GDRV_st_Geometry* g = Geometry(1, 1, 3, pOpaque);
    GDRV_st_GeometryElement* r = Record(g, 0);
    r->m_ucFlags |= 0x10;
    SetMaterial(r, 1, pBlended);
    SetMaterial(r, 2, pTested);
    GAO_st_Visual* v = Visual(g);
    v->m_uwFadedAlpha = 30000;
    REN_fn_vDrawSkinnedVisual(m_p, v);
    EXPECT_EQ(Draws().size(), 0u);
    const auto b7 = Bucket(REN_C_ulBucketPrepassOpaque);
    const auto b8 = Bucket(REN_C_ulBucketPrepassBlended);
    ASSERT_EQ(b7.size(), 2u);
    ASSERT_EQ(b8.size(), 1u);
    EXPECT_EQ(b7[0].m_ucSubMesh, 0);
    EXPECT_EQ(b7[1].m_ucSubMesh, 2);
    EXPECT_EQ(b8[0].m_ucSubMesh, 1);
}

// A group follower draws the morphs of the pose it follows the same whether
// it draws the shared pose or its own copy of it (a limb let go of by it or
// by the pose's owner), frame after frame; once every limb is kept again it
// draws the shared pose's morphs again.
TEST(REN_FollowerMorphs, AFollowerDrawsTheSharedMorphsWithOrWithoutALetGoLimb)
{
    struct Visual {
        GAO_st_Visual* p = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
        Visual()
        {
            GAO_fn_vInitVisual(p);
            GAO_fn_vSetBoneMatrixCount(p, 2);
        }
        ~Visual()
        {
            p->m_pstExternalPalette = nullptr;
            GAO_fn_vFreeVisual(p);
            ENG_fn_vAlignedFree16(p);
        }
    };
    // The owner's pose: one morph set, for element e, of one target.
    auto WriteMorphs = [](GAO_st_MatrixPalette* part, u8 e) {
        GAO_fn_vResizeVisualChannels(part, 4);
        ASSERT_NE(part->m_pucChannels, nullptr);
        const u8 entries[12] = {e, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 4};
        std::memcpy(part->m_pucChannels, entries, sizeof entries);
        part->m_ucChannelCount = 2;
    };
    auto DrawnSet = [](const GAO_st_Visual* v, u8 e) {
        u8 sets[2];
        REN_fn_vGetElementMorphSets(v, sets, 2);
        return sets[e];
    };
    enum Who { TheFollower, TheOwner };
    for (Who who : {TheFollower, TheOwner}) {
        SCOPED_TRACE(who == TheFollower ? "the follower's limb" : "the owner's limb");
        Visual owner, marked, whole;
        GAO_st_MatrixPalette* shared = owner.p->m_pstPalette;
        ASSERT_NE(shared, nullptr);
        if (who == TheFollower)
            GAO_fn_vMarkShrunkBone(marked.p, 1, true);
        for (u8 e : {0, 1, 0}) {
            WriteMorphs(shared, e);
            for (Visual* f : {&marked, &whole}) {
                GAO_fn_vFollowPalette(f->p, shared, who == TheOwner);
                EXPECT_EQ(DrawnSet(f->p, e), 0) << "element " << int(e);
                EXPECT_EQ(DrawnSet(f->p, 1 - e), 255) << "element " << int(1 - e);
            }
        }
        // Kept again: the shared pose, with its morphs, is drawn again.
        GAO_fn_vMarkShrunkBone(marked.p, 1, false);
        WriteMorphs(shared, 1);
        for (Visual* f : {&marked, &whole}) {
            GAO_fn_vFollowPalette(f->p, shared, false);
            EXPECT_EQ(f->p->m_pstExternalPalette, shared);
            EXPECT_EQ(DrawnSet(f->p, 1), 0);
            EXPECT_EQ(DrawnSet(f->p, 0), 255);
        }
    }
}

TEST_F(REN_ObjectPaths, ASkinnedElementUploadsItsPaletteAndMorphTargetsBeforeItsDraw)
{
    MAT_st_Material* m = Material(0);
    GDRV_st_Geometry* g = Geometry(2, 1, 1, m);
    GAO_st_Visual* v = Visual(g);
    // Element 1 blends six morph targets (the shaders take four); element 0
    // has none.
    MorphSet(v, 1, 6);
    GDRV_st_Mesh* pMorphed = Record(g, 1)->m_pstMesh;
    pMorphed->m_pstMorphs = GDRV_fn_pstCreateMorphStreams(7, 4);
    ASSERT_NE(pMorphed->m_pstMorphs, nullptr);
    for (u32 k = 0; k < 7; ++k)
        pMorphed->m_pstMorphs->m_astStreams[k] = {k, k * 4 * 12};
    GAO_fn_vSetBoneMatrixCount(v, 2);
    ASSERT_NE(v->m_pstPalette->m_pstBoneMatrices, nullptr);
    MTH_fn_vSetIdentity(&v->m_pstPalette->m_pstBoneMatrices[1]);
    v->m_pstPalette->m_pstBoneMatrices[1].m[0][3] = 7.0f;
    // The sub-mesh of element 1 is skinned by bone 1.
    auto* pstBones = static_cast<GDRV_st_BonePalette*>(std::calloc(1, sizeof(GDRV_st_BonePalette) + 1));
    pstBones->m_ucRefCount = 1;
    pstBones->m_ucLength = 1;
    pstBones->m_aucBones[0] = 1;
    Record(g, 1)->m_pstMesh->m_astSubMeshes[0].m_pstPalette = pstBones;
    REN_fn_vDrawSkinnedVisual(m_p, v);
    Record(g, 1)->m_pstMesh->m_astSubMeshes[0].m_pstPalette = nullptr;
    std::free(pstBones);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    const u32 ulPalette = static_cast<u32>(REN_fn_lVertexRegister(REN_eVertexRegister_BonePalette));
    const u32 ulMorphFlags = static_cast<u32>(REN_fn_lVertexRegister(REN_eVertexRegister_MorphFlags));
    const u32 ulWeights = static_cast<u32>(REN_fn_lVertexRegister(REN_eVertexRegister_MorphWeights));
    EXPECT_EQ(VS(d[0], ulMorphFlags), (std::vector<f32>{0, 0, 0, 0}));
    EXPECT_EQ(VS(d[1], ulMorphFlags), (std::vector<f32>{1, 1, 1, 1}));
    EXPECT_EQ(VS(d[1], ulWeights), (std::vector<f32>{0.125f, 0.25f, 0.375f, 0.5f}));
    EXPECT_EQ(VS(d[1], ulPalette), (std::vector<f32>{1, 0, 0, 7}));
    for (u32 s = 1; s <= 8; ++s)
        EXPECT_NE(d[1].m_astStreams[s].m_pBuffer, nullptr) << s;
}

// ---- element records and the foreground list ----

TEST_F(REN_ObjectPaths, AForegroundRecordDrawsAfterADepthClearWithItsCopiedState)
{
    MAT_st_Material* m = Material(0);
    GAO_st_Visual* pScene = Visual(Geometry(1, 1, 1, m));
    GDRV_st_Geometry* g = Geometry(1, 1, 1, m);
    Record(g, 0)->m_ucFlags |= 0x20;
    GAO_st_Visual* v = Visual(g);
    ElementAlphas(v, {65025});
    m_p->m_fShaderTime = 3.5f;
    REN_fn_vDrawRigidVisual(m_p, v);
    EXPECT_EQ(Draws().size(), 0u);
    ASSERT_EQ(m_p->m_DeferredDraws.m_ulCount, 1u);
    const REN_st_ForegroundDraw st = ENG_fn_pArrayData<REN_st_ForegroundDraw>(&m_p->m_DeferredDraws)[0];
    EXPECT_EQ(st.m_pstRecord, Record(g, 0));
    EXPECT_EQ(st.m_pstVisual, v);
    EXPECT_EQ(st.m_fObjectAlpha, 1.0f);
    EXPECT_EQ(st.m_afObjectConstant[1], 1.0f);
    EXPECT_EQ(st.m_fDrawTime, 3.5f);

    REN_fn_vDrawRigidVisual(m_p, pScene);
    // Later draws change the state the record was made with.
    m_p->m_stObjectConstant[1] = 0.25f;
    m_p->m_afMorphWeights[2] = 9.0f;
    auto* pst = ENG_fn_pArrayData<REN_st_ForegroundDraw>(&m_p->m_DeferredDraws);
    pst[0].m_afMorphWeights[2] = 0.5f;
    pst[0].m_afObjectConstant[3] = 42.0f;
    REN_fn_vDrawForegroundList(m_p);
    const auto log = Log();
    std::vector<D3D9_eLoggedCall> aeCalls;
    for (const auto& c : log)
        aeCalls.push_back(c.m_eCall);
    ASSERT_EQ(aeCalls, (std::vector<D3D9_eLoggedCall>{D3D9_eLoggedCall::DrawIndexedPrimitive, D3D9_eLoggedCall::Clear,
                                                      D3D9_eLoggedCall::DrawIndexedPrimitive}));
    EXPECT_EQ(log[1].m_aulArguments[1], static_cast<DWORD>(D3DCLEAR_ZBUFFER));
    EXPECT_EQ(log[1].m_fDepth, 1.0f);
    EXPECT_EQ(log[2].m_pIndices, IndexBufferOf(Record(g, 0)));
    EXPECT_EQ(State(log[2], D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
    const u32 ulObject = static_cast<u32>(REN_fn_lVertexRegister(REN_eVertexRegister_ObjectConstant));
    EXPECT_EQ(VS(log[2], ulObject)[1], 1.0f);
    EXPECT_EQ(VS(log[2], ulObject)[3], 42.0f);
    EXPECT_EQ(m_p->m_afMorphWeights[2], 0.5f);
    EXPECT_EQ(m_p->m_fDrawTime, 3.5f);
    // The list stays until the per-viewport clear.
    EXPECT_EQ(m_p->m_DeferredDraws.m_ulCount, 1u);
}

TEST_F(REN_ObjectPaths, TheForegroundByteOfAVisualDefersEveryElement)
{
    GAO_st_Visual* v = Visual(Geometry(3, 1, 1, Material(0)));
    v->m_ucForeground = 1;
    REN_fn_vDrawRigidVisual(m_p, v);
    ASSERT_EQ(m_p->m_DeferredDraws.m_ulCount, 3u);
    const auto* pst = ENG_fn_pArrayData<REN_st_ForegroundDraw>(&m_p->m_DeferredDraws);
    for (u8 i = 0; i < 3; ++i) {
        EXPECT_EQ(pst[i].m_ucElement, i);
        EXPECT_EQ(pst[i].m_ucElementLod, i);
    }
    // Without a viewport the list waits.
    REN_st_Viewport* pViewport = m_p->m_pstViewport;
    m_p->m_pstViewport = nullptr;
    ClearLog();
    REN_fn_vDrawForegroundList(m_p);
    EXPECT_TRUE(Log().empty());
    m_p->m_pstViewport = pViewport;
    REN_fn_vDrawForegroundList(m_p);
    EXPECT_EQ(Logged(D3D9_eLoggedCall::Clear).size(), 1u);
    EXPECT_EQ(Draws().size(), 3u);
}

// ---- state hygiene ----

// Each path gives back every state it saved: the depth biases of a
// cross-fade, the three states around a second pass.
TEST_F(REN_ObjectPaths, EveryPathGivesBackTheStatesItSaved)
{
    MAT_st_Material* m = Material(MAT_C_ucAlternativeDepth);
    AlphaRef(m, 10);
    GDRV_st_Geometry* g = Geometry(2, 2, 2, m);
    Record(g, 0, 0)->m_ucFlags |= 0x40;  // a second pass
    GAO_st_Visual* pFading = Visual(g);
    pFading->m_ucBlendLod = 1;
    pFading->m_fLodBlend = 0.5f;
    GAO_st_Visual* pSkinned = Visual(g);
    pSkinned->m_ucSecondPass = 1;
    MorphSet(pSkinned, 0, 2);
    GAO_st_Visual* pForeground = Visual(g);
    pForeground->m_ucForeground = 1;
    Device()->SetRenderState(D3DRS_ZENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    ENG_st_Array stList{};
    Push(&stList, pFading);
    struct Path {
        const char* szWhat;
        std::function<void()> fn;
    };
    const Path aPaths[] = {
        {"rigid list", [&] { REN_fn_vDrawRigidList(m_p, &stList); }},
        {"skinned", [&] { REN_fn_vDrawSkinnedVisual(m_p, pSkinned); }},
        {"foreground", [&] {
             REN_fn_vDrawRigidVisual(m_p, pForeground);
             REN_fn_vDrawForegroundList(m_p);
         }},
    };
    for (const Path& p : aPaths) {
        const std::vector<DWORD> aBefore = RenderStates();
        ClearLog();
        p.fn();
        EXPECT_FALSE(Draws().empty()) << p.szWhat;
        EXPECT_EQ(SavedStates(), 0u) << p.szWhat;
        const std::vector<DWORD> aAfter = RenderStates();
        for (u32 s : {D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE,
                      D3DRS_ZWRITEENABLE, D3DRS_ZENABLE})
            EXPECT_EQ(aAfter[s], aBefore[s]) << p.szWhat << " state " << s;
    }
    ENG_fn_vArrayFree(&stList);
}

}  // namespace
