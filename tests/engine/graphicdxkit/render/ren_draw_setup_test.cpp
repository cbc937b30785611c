// The per-draw set-up read back from the headless device: material pairs,
// bone palettes, morph targets with their bounds, vertex declarations and
// the start index of an indexed range.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "platform/d3d9/d3d9_machine.h"

#include <cstring>
#include <vector>

namespace {

// Set and slot pick one entry of the row tables: index = set * material count + slot, so set 1,
// slot 1 of a two-slot element is 1 * 2 + 1 = 3. That is aucBytes[3] and apRows[3], which is
// &astRow[1][1]. The first material comes from the plain material table by slot alone.
TEST(REN_MaterialPair, TheWeightByteChoosesWhatIsDrawn)
{
    MAT_st_Material stFirst{}, stOther{}, astRow[2][2]{};
    MAT_st_Material* apFirst[2] = {&stFirst, &stOther};
    MAT_st_Material* apRows[4] = {&astRow[0][0], &astRow[0][1], &astRow[1][0], &astRow[1][1]};
    u8 aucBytes[4] = {0, 0, 0, 0};
    GDRV_st_GeometryElement stRecord{};
    stRecord.m_ucMaterialCount = 2;
    stRecord.m_ucRowCount = 2;
    stRecord.m_ppstMaterials = apFirst;
    stRecord.m_ppstRows = apRows;
    stRecord.m_pucRowBytes = aucBytes;
    stRecord.m_ucMaterialSet = 1;
    struct Case {
        u8 ucByte;
        s32 lResult;
        f32 fWeight;
    };
    // The end values 0 and 255 give results 0 and 1, and a byte between them gives 2, a mix. The
    // weight is the byte over 255: 128 / 255 = 0.50196.
    for (const Case c : {Case{0, 0, 0.0f}, Case{255, 1, 1.0f}, Case{128, 2, 0.50196f}}) {
        aucBytes[3] = c.ucByte;  // set 1, slot 1
        REN_st_MaterialPair st;
        EXPECT_EQ(REN_fn_lGetMaterialPair(&stRecord, &st, 1), c.lResult) << int(c.ucByte);
        EXPECT_EQ(st.m_pstFirst, &stOther);
        // The partner is handed out even when the byte is 0, so a caller has to go by the result
        // and not by the pointer to know what to draw.
        EXPECT_EQ(st.m_pstSecond, &astRow[1][1]);
        EXPECT_NEAR(st.m_fWeight, c.fWeight, 1e-5f);
    }
    REN_st_MaterialPair st;
    EXPECT_EQ(REN_fn_lGetMaterialPair(&stRecord, &st, 2), 0);  // no such slot
    EXPECT_EQ(st.m_pstFirst, nullptr);
    EXPECT_EQ(st.m_pstSecond, nullptr);
    // Set 2 would index entry 2 * 2 + 1 = 5, past the four entries of both row tables. The partner
    // is dropped and the first material still stands.
    stRecord.m_ucMaterialSet = 2;  // a set the element does not have
    EXPECT_EQ(REN_fn_lGetMaterialPair(&stRecord, &st, 1), 0);
    EXPECT_EQ(st.m_pstFirst, &stOther);
    EXPECT_EQ(st.m_pstSecond, nullptr);
    stRecord.m_ppstRows = nullptr;  // no partners at all
    stRecord.m_ucMaterialSet = 1;
    EXPECT_EQ(REN_fn_lGetMaterialPair(&stRecord, &st, 0), 0);
    EXPECT_EQ(st.m_pstFirst, &stFirst);
}

// Fixture with a created headless device, a renderer state and an empty visual. The mesh, record
// and geometry are plain members, so what a test hangs on them is taken down in TearDown.
class REN_DrawSetup : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_p = REN_fn_pstCreateRendererState();
        ASSERT_NE(m_p, nullptr);
        GAO_fn_vInitVisual(&m_stVisual);
    }
    // The order matters: the device lets go of the buffers before they are released, and the base
    // fixture goes last because every step before it still needs the device.
    void TearDown() override
    {
        // Streams 0 to 8 are the mesh's own stream and two for each of the four morph targets that
        // can be bound.
        for (u32 s = 0; s < 9; ++s)
            Device()->SetStreamSource(s, nullptr, 0, 0);
        Device()->SetIndices(nullptr);
        m_stVisual.m_pGeometry = nullptr;  // the test's own
        GAO_fn_vFreeVisual(&m_stVisual);
        // A test that built no morphs or buffers leaves these pointers null from the member
        // initialisers.
        GDRV_fn_vReleaseMorphStreams(m_stMesh.m_pstMorphs);
        GDRV_fn_vReleaseBuffer(m_stMesh.m_pstVertexBuffer);
        GDRV_fn_vReleaseBuffer(m_stMesh.m_pstIndexBuffer);
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    // A register holds four floats, so component c of the i-th register read is at 4 * i + c.
    std::vector<f32> VertexConstants(u32 ulRegister, u32 ulCount)
    {
        std::vector<f32> a(4 * ulCount);
        Device()->GetVertexShaderConstantF(ulRegister, a.data(), ulCount);
        return a;
    }
    // The buffer and offset bound on a stream (null when none).
    std::pair<const void*, u32> Stream(u32 ulStream)
    {
        IDirect3DVertexBuffer9* pBuffer = nullptr;
        UINT ulOffset = 0, ulStride = 0;
        Device()->GetStreamSource(ulStream, &pBuffer, &ulOffset, &ulStride);
        // GetStreamSource adds a reference. It is given back at once, or the buffer would outlive
        // its release in TearDown; the pointer returned below serves for comparison and is not
        // dereferenced.
        if (pBuffer)
            pBuffer->Release();
        return {pBuffer, ulOffset};
    }
    const void* Declaration()
    {
        IDirect3DVertexDeclaration9* p = nullptr;
        Device()->GetVertexDeclaration(&p);
        if (p)
            p->Release();
        return p;
    }
    // Leaves the looked-up declaration bound, so a caller has to read the declaration under test
    // before it calls this.
    const void* DeclarationAt(u32 ulIndex)
    {
        GDRV_fn_vSetVertexDeclaration(ulIndex);
        return Declaration();
    }
    // A morph-set table: set 0 for element 0 with n targets, target k
    // blending sources (k, k + 1) at weight (k + 1) / 8.
    void MorphTable(u32 n, u32 ulEntries)
    {
        // The channel table hangs off the matrix palette, so the visual is given a bone count
        // first to have one.
        GAO_fn_vSetBoneMatrixCount(&m_stVisual, 1);
        GAO_st_MatrixPalette* pPart = m_stVisual.m_pstPalette;
        ASSERT_NE(pPart, nullptr);
        GAO_fn_vResizeVisualChannels(pPart, 16);
        ASSERT_NE(pPart->m_pucChannels, nullptr);
        u8* p = pPart->m_pucChannels;
        // A record is six bytes and the table has room for 16. Clearing it all makes the records
        // that no target fills read as zero.
        std::memset(p, 0, 16 * 6);
        // Record 0 heads the set: byte 0 is the element and byte 2 the number of targets, whose
        // records follow directly.
        p[0] = 0;
        p[2] = static_cast<u8>(n);
        // Target k lives in record k + 1, so the second condition keeps the writes inside the 16
        // records.
        for (u32 k = 0; k < n && k + 1 < 16; ++k) {
            u8* e = p + 6 * (k + 1);
            e[0] = static_cast<u8>(k);
            e[2] = static_cast<u8>(k + 1);
            // The weight is a signed 16-bit number with 8192 standing for 1: target 2 stores 3072,
            // which is 3072 / 8192 = 0.375.
            const s16 w = static_cast<s16>(1024 * (k + 1));
            std::memcpy(e + 4, &w, 2);
        }
        // Set apart from the number of records filled above, so that a test can declare a table
        // shorter than its set needs.
        pPart->m_ucChannelCount = static_cast<u8>(ulEntries);
        m_stMesh.m_pstMorphs = GDRV_fn_pstCreateMorphStreams(8, 4);
        ASSERT_NE(m_stMesh.m_pstMorphs, nullptr);
        // The binder is handed the visual alone, so the morph streams must be reachable from it
        // through geometry, element record and mesh.
        m_stRecord.m_pstMesh = &m_stMesh;
        m_stGeometry.m_ucElementCount = 1;
        m_stGeometry.m_ucRecordCount = 1;
        m_stGeometry.m_astElements = &m_stRecord;
        m_stVisual.m_pGeometry = &m_stGeometry;
    }
    // This and MorphOffset read the mesh's morph streams, so MorphTable has to run before them.
    const void* MorphBuffer() const { return m_stMesh.m_pstMorphs->m_pstBuffer->m_pBuffer; }
    u32 MorphOffset(u32 ulTarget) const { return m_stMesh.m_pstMorphs->m_astStreams[ulTarget].m_ulOffset; }

    REN_st_RendererState* m_p = nullptr;
    GAO_st_Visual m_stVisual{};
    GDRV_st_Mesh m_stMesh{};
    GDRV_st_GeometryElement m_stRecord{};
    GDRV_st_Geometry m_stGeometry{};
};

TEST_F(REN_DrawSetup, ABoneListUploadsTheStoredRowsOfItsBones)
{
    // Every cell names its own place: bone 2, row 1, column 3 holds 213. A wrong bone, a swapped
    // row or a transposed matrix would show in the comparison.
    MTH_st_Matrix amBones[3];
    for (u32 b = 0; b < 3; ++b)
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                amBones[b].m[r][c] = f32(100 * b + 10 * r + c);
    // Byte 1 is the number of bones and the bones start at byte 2, here 2, 0 and 1. The alignment
    // is needed because the bytes are read through a GDRV_st_BonePalette pointer.
    alignas(GDRV_st_BonePalette) u8 aucList[8] = {1, 3, 2, 0, 1};
    const auto* pstList = reinterpret_cast<const GDRV_st_BonePalette*>(aucList);
    const s32 lRegister = REN_fn_lVertexRegister(REN_eVertexRegister_BonePalette);
    ASSERT_GE(lRegister, 0);
    REN_fn_vUploadBonePalette(pstList, amBones, 3);
    // Three bones take three registers each, as the fourth row of a matrix is not uploaded. Bone i
    // of the list therefore starts at float 12 * i.
    const std::vector<f32> af = VertexConstants(static_cast<u32>(lRegister), 9);
    const u32 aulBones[3] = {2, 0, 1};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(0, std::memcmp(&af[12 * i], &amBones[aulBones[i]].m[0][0], 12 * sizeof(f32))) << i;
    // A bone the palette does not hold takes the identity rows.
    aucList[2] = 7;
    // The palette has three matrices, so bone 7 is out of range and must not be read from amBones.
    REN_fn_vUploadBonePalette(pstList, amBones, 3);
    const std::vector<f32> afIdentity = VertexConstants(static_cast<u32>(lRegister), 1);
    EXPECT_EQ(afIdentity, (std::vector<f32>{1, 0, 0, 0}));
}

TEST_F(REN_DrawSetup, ASetOfSixTargetsBindsFour)
{
    // Seven entries are the head and six targets, so the table is complete and the cut to four is
    // the binder's own limit.
    MorphTable(6, 7);
    REN_st_DrawContext stRequest{};
    m_p->m_stObjectConstant[1] = 0.75f;
    REN_fn_vBindMorphTargets(0, m_p, &m_stVisual, &stRequest);
    // Bits 5 to 7 of key word 2 carry the number of targets bound, not the number the set lists.
    EXPECT_EQ((stRequest.m_aulSeed[2] >> 5) & 7, 4u);
    // Target k takes streams 2k + 1 and 2k + 2 for its two sources, leaving stream 0 to the mesh.
    // Target 2, for example, reads sources 2 and 3 on streams 5 and 6.
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(Stream(2 * k + 1), std::make_pair(MorphBuffer(), MorphOffset(k))) << k;
        EXPECT_EQ(Stream(2 * k + 2), std::make_pair(MorphBuffer(), MorphOffset(k + 1))) << k;
    }
    // A fifth target would have started here.
    EXPECT_EQ(Stream(9).first, nullptr);
    const s32 lWeights = REN_fn_lVertexRegister(REN_eVertexRegister_MorphWeights);
    ASSERT_GE(lWeights, 0);
    // The first register holds the four weights (k + 1) / 8, the second the object constant whose
    // y was set to 0.75 above.
    EXPECT_EQ(VertexConstants(static_cast<u32>(lWeights), 2),
              (std::vector<f32>{0.125f, 0.25f, 0.375f, 0.5f, 0.0f, 0.75f, 0.0f, 0.0f}));
    const s32 lFlags = REN_fn_lVertexRegister(REN_eVertexRegister_MorphFlags);
    // The flags may have no register, in which case there is nothing to read back.
    if (lFlags >= 0) {
        EXPECT_EQ(VertexConstants(static_cast<u32>(lFlags), 1), (std::vector<f32>{1, 1, 1, 1}));
    }
}

TEST_F(REN_DrawSetup, AMorphSetOutsideTheTableBindsNothing)
{
    // A table of 3 entries has indices 0 to 2, so sets 3 and 200 are outside. A set of 4 targets
    // needs 5 entries with its head and finds 3; a set of 2 needs 3 and finds 2.
    struct Case {
        u32 ulTargets;
        u32 ulEntries;  // the table's size
        u32 ulSet;
    };
    // A set index past the table, and a set whose targets run past its end.
    for (const Case c : {Case{2, 3, 3}, Case{2, 3, 200}, Case{4, 3, 0}, Case{2, 2, 0}}) {
        // Each round builds its table anew. The geometry is a fixture member and is detached
        // before the visual is freed.
        m_stVisual.m_pGeometry = nullptr;
        GAO_fn_vFreeVisual(&m_stVisual);
        GDRV_fn_vReleaseMorphStreams(m_stMesh.m_pstMorphs);
        // MorphTable can stop at an assertion before it stores new streams; a stale pointer would
        // then be released a second time in TearDown.
        m_stMesh.m_pstMorphs = nullptr;
        GAO_fn_vInitVisual(&m_stVisual);
        MorphTable(c.ulTargets, c.ulEntries);
        Device()->SetStreamSource(1, nullptr, 0, 0);
        REN_st_DrawContext stRequest{};
        // All three count bits start set, so a zero afterwards shows that the binder clears them
        // and does not just leave them alone.
        stRequest.m_aulSeed[2] = 0xE0;
        REN_fn_vBindMorphTargets(c.ulSet, m_p, &m_stVisual, &stRequest);
        EXPECT_EQ(stRequest.m_aulSeed[2] & 0xE0, 0u) << c.ulTargets << " " << c.ulEntries << " " << c.ulSet;
        EXPECT_EQ(Stream(1).first, nullptr);
    }
}

TEST_F(REN_DrawSetup, TheDeclarationFollowsTheKeyAndTheMeshFamily)
{
    struct Case {
        u32 ulMeshFlags;
        u32 ulVisualFlags;
        u32 ulWord0;
        u32 ulWord2;
        u32 ulOffset;
    };
    // With mesh flag 0x1 the offset is the morph count, or 5 once word 2 has 0x400. Without it the
    // offset is 0 or 1: 0x400 in word 2 gives 1, while 0x400 in word 0 does so only together with
    // visual flag 0x8.
    const Case cases[] = {
        {0x1, 0, 0, 0x400 | (2 << 5), 5},  // the colour stream whatever the morph count
        {0x1, 0, 0, 3 << 5, 3},
        {0x1, 0x8, 0x400, 0, 0},
        {0x0, 0x8, 0x400, 0, 1},
        {0x0, 0x8, 0, 0x400, 1},
        {0x0, 0x0, 0x400, 0, 0},
        {0x0, 0x0, 0, 0x400, 1},
    };
    // The offsets count from the mesh's vertex format, so the cases expect declarations 20 to 25.
    m_stMesh.m_ucVertexFormat = 20;
    m_stMesh.m_ucStride = 64;
    for (const Case& c : cases) {
        m_stMesh.m_ulFlags = c.ulMeshFlags;
        m_stVisual.m_ulFlags = c.ulVisualFlags;
        REN_st_DrawContext stRequest{};
        stRequest.m_aulSeed[0] = c.ulWord0;
        stRequest.m_aulSeed[2] = c.ulWord2;
        REN_fn_vSetVertexDeclaration(&stRequest, &m_stVisual, &m_stMesh);
        // Read before DeclarationAt, which binds another declaration.
        const void* pSet = Declaration();
        EXPECT_EQ(pSet, DeclarationAt(20 + c.ulOffset)) << c.ulMeshFlags << " " << c.ulWord2;
    }
}

TEST_F(REN_DrawSetup, ARangeWithoutSectorOrdersDrawsFromItsOwnStart)
{
    GDRV_fn_vCreateVertexBuffer(64 * 12, &m_stMesh.m_pstVertexBuffer);
    GDRV_fn_vCreateIndexBuffer16(&m_stMesh.m_pstIndexBuffer, 72 * 6);
    ASSERT_NE(m_stMesh.m_pstVertexBuffer, nullptr);
    ASSERT_NE(m_stMesh.m_pstIndexBuffer, nullptr);
    Driver()->vSetStreamSource(0, m_stMesh.m_pstVertexBuffer, 0, 12);
    Driver()->vSetIndices(m_stMesh.m_pstIndexBuffer);
    GDRV_fn_vSetVertexDeclaration(0);
    GDRV_st_SubMesh stSub{};
    stSub.m_uwMinVertex = 2;
    stSub.m_uwVertexCount = 30;
    stSub.m_uwStartIndex = 9;
    stSub.m_uwPrimitiveCount = 4;
    stSub.m_ucPrimitiveType = GDRV_C_ucTriangleList;
    Driver()->vBeginScene();
    // Logging covers just the two range draws, so the log must hold exactly two calls.
    D3D9_fn_vLogDraws(Device(), true);
    REN_fn_vDrawIndexedRange(&m_stMesh, &stSub, &m_stVisual);
    // Start index and primitive count come from the arguments here, in place of the 9 and 4 stored
    // in the sub-mesh.
    REN_fn_vDrawIndexedRangeAt(&m_stMesh, &stSub, &m_stVisual, 21, 3);
    D3D9_fn_vLogDraws(Device(), false);
    Driver()->vEndScene();
    const std::vector<D3D9_st_LoggedCall> a = D3D9_fn_astGetDrawLog(Device());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].m_eCall, D3D9_eLoggedCall::DrawIndexedPrimitive);
    // (type, base vertex, minimum index, vertices, start index, primitives)
    EXPECT_EQ(std::vector<DWORD>(a[0].m_aulArguments, a[0].m_aulArguments + 6),
              (std::vector<DWORD>{D3DPT_TRIANGLELIST, 0, 2, 30, 9, 4}));
    EXPECT_EQ(a[1].m_aulArguments[4], 21u);
    EXPECT_EQ(a[1].m_aulArguments[5], 3u);

    // With per-sector index orders the sector's copy is drawn: 432 indices
    // hold 72 copies of 6.
    MTH_st_Matrix mPlacement;
    MTH_fn_vSetIdentity(&mPlacement);
    m_stVisual.m_pPlacement = &mPlacement;
    m_stVisual.m_stSizePoint = {-3.0f, 4.0f, 1.0f};
    m_stMesh.m_ulFlags = GDRV_C_ulMeshSubMeshFlag;
    const GEO_st_Box stBox = {{0, 0, 0}, {0, 0, 0}};
    const u32 ulSector = REN_fn_ulGetViewSector(&m_stVisual, &stBox);
    // Sector 0 would start at index 0 and could not be told from a mesh without sector orders.
    ASSERT_NE(ulSector, 0u);
    // A copy is 432 / 72 = 6 indices long, so sector 5, for example, would start at index 30.
    EXPECT_EQ(REN_fn_ulSectorStartIndex(&m_stMesh, &m_stVisual, 0), 6 * ulSector);
    // The placement is a local of this test and is gone by the time TearDown frees the visual.
    m_stVisual.m_pPlacement = nullptr;
}

TEST_F(REN_DrawSetup, TheLayerAlphaReferenceIsFoundInItsStateList)
{
    // The wanted state stands second, so the search has to go past a pair of another state.
    MAT_st_StatePair astPairs[2] = {{D3DRS_ZENABLE, 1}, {D3DRS_ALPHAREF, 77}};
    MAT_st_Layer stLayer{};
    stLayer.m_pstPairs = astPairs;
    stLayer.m_ucPairCount = 2;
    u32 ulValue = 0;
    EXPECT_TRUE(REN_fn_bGetLayerAlphaRef(&stLayer, &ulValue));
    EXPECT_EQ(ulValue, 77u);
    // The pair is still in the array, but the count now ends the search before it.
    stLayer.m_ucPairCount = 1;
    EXPECT_FALSE(REN_fn_bGetLayerAlphaRef(&stLayer, &ulValue));
}

}  // namespace
