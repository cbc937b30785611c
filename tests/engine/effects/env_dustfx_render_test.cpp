// Dust-FX render objects on the headless device: parts built from a model's
// quad mesh, the upload into alternating buffers, and the draw with its
// saved states, shared set-ups and one draw per instance; and in pixels
// (the OpenGL run) through the renderer's scene pass.
#include "engine/effects/env_dustfx.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_compressed_transform.h"
#include "engine/graphicdxkit/gdrv_transform_list.h"
#include "engine/world/gao_object.h"
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <deque>
#include <vector>

using namespace ren_object_test;

namespace {

// An instanced frequency a draw of another module may leave behind.
constexpr UINT kInstanced = 0x40000001u;

// The arrays read here hold pointers, so the element is a T* and not a T. The index is not checked
// against m_ulCount; callers pass one they know to be filled.
template <class T>
T* Item(const ENG_st_Array& a, u32 i)
{
    return ENG_fn_pArrayData<T*>(&a)[i];
}

// A test calls Build first, since Cell lists its cells in the object Build makes; an upload then
// gathers the instances of those cells and a draw works from what the last upload left in the
// parts.
class DustFXRender : public REN_ObjectDrawTest {
protected:
    void TearDown() override
    {
        // The object goes before the cells and transforms, because its cell list and its parts'
        // instance lists name them by address.
        ENV_fn_vReleaseDustFXRenderObject(m_pObject);
        for (ENV_st_DustFXCell& c : m_aCells)
            for (ENG_st_Array& a : c.m_astInstances) {
                // Add makes a transform with a count of 1, which this release gives back. It has
                // to come before the array is freed, as the array is the one place the fixture
                // keeps the pointers.
                for (u32 i = 0; i < a.m_ulCount; ++i)
                    GDRV_fn_vReleaseCompressedTransform(Item<GDRV_st_CompressedTransform>(a, i));
                ENG_fn_vArrayFree(&a);
            }
        // The base comes last: the parts' buffers belong to the device it set up.
        REN_ObjectDrawTest::TearDown();
    }
    // A render object with one part per element given as (kind, capacity),
    // each a quad mesh of ulSubMeshes sub-meshes drawing pstMaterial.
    void Build(std::vector<std::pair<u8, u32>> aElements, u32 ulSubMeshes = 1, MAT_st_Material* pstMaterial = nullptr)
    {
        m_pObject = ENV_fn_pstCreateDustFXRenderObject();
        ASSERT_NE(m_pObject, nullptr);
        for (u32 i = 0; i < aElements.size(); ++i) {
            // The models live in a deque because growing it at the end leaves earlier elements
            // where they are, and the part is built from an element holding the model's address.
            GAO_st_GameObject& o = m_aoModels.emplace_back();
            o.m_ulIdentityFlags = GAO_C_ulVisual;
            o.m_pstVisual = Visual(Geometry(1, 1, ulSubMeshes, pstMaterial));
            ENV_st_DustFXElement e{};
            e.m_pstModel = &o;
            e.m_ucKind = aElements[i].first;
            e.m_ulCapacity = aElements[i].second;
            // The index is also the part's place in m_stParts and the row of a cell's
            // m_astInstances it draws from: instances added under element 1 end up in Part(1).
            e.m_ulIndex = i;
            ENV_st_DustFXPart* p = ENV_fn_pstBuildDustFXPart(&e);
            ASSERT_NE(p, nullptr);
            // The object takes its own hold on the part, so the builder's is given back at once
            // and the object stays as the part's holder.
            ENV_fn_vAddDustFXPart(p, m_pObject);
            ENV_fn_vReleaseDustFXPart(p);
        }
    }
    // A chosen cell at the point holding n instances of an element, placed
    // along x from the cell's point.
    ENV_st_DustFXCell& Cell(f32 x, u32 ulElement, std::vector<f32> afOffsets)
    {
        // The reference must outlast later calls: the object's cell list and the transforms' base
        // points keep addresses inside this cell, which a vector would move when it grew.
        ENV_st_DustFXCell& c = m_aCells.emplace_back();
        c.m_stPoint = {x, 0.0f, 0.0f};
        for (f32 f : afOffsets)
            Add(c, ulElement, f);
        ENG_fn_bArrayPushPointer(&m_pObject->m_stCells, &c);
        return c;
    }
    // Adds to a cell that may already be listed in the object, so a test can change a cell between
    // two uploads. The memory starts zeroed, so the offsets and axis parts not set here are 0.
    GDRV_st_CompressedTransform* Add(ENV_st_DustFXCell& c, u32 ulElement, f32 fOffset)
    {
        auto* t = ENG_fn_pNewZeroed16<GDRV_st_CompressedTransform>();
        t->m_uwRefCount = 1;
        // The transform points at the cell's own point instead of copying it, so the cell has to
        // outlive the transform.
        t->m_pfBasePoint = &c.m_stPoint.x;
        // Offsets are stored in thousandths: -1.5 becomes -1500. An s16 ends at 32767, so an
        // offset has to stay within about 32.7 of the cell's point.
        t->m_aswOffset[0] = s16(fOffset * 1000.0f);
        t->m_swScale = 16384;  // 0.5 + 0.5: size 1
        // 32767 is the largest s16 and stands for a component of about 1, so the two axes lie
        // along x and y and the instance is not turned.
        t->m_aswAxis0[0] = 32767;
        t->m_aswAxis1[1] = 32767;
        t->m_aulValues[0] = ulElement;
        ENG_fn_bArrayPushPointer(&c.m_astInstances[ulElement], t);
        return t;
    }
    ENV_st_DustFXPart* Part(u32 i) { return Item<ENV_st_DustFXPart>(m_pObject->m_stParts, i); }
    // The first n records of a part's buffer.
    std::vector<u8> Buffer(ENV_st_DustFXPart* p, u32 ulIndex, u32 n)
    {
        void* pData = nullptr;
        std::vector<u8> v;
        // A failed lock gives back an empty vector, which then fails a comparison with the records
        // wanted. The caller keeps n within the part's capacity, since nothing here limits the
        // copy.
        if (GDRV_fn_bLockBuffer(p->m_apstBuffers[ulIndex], &pData, 0, 0, 0)) {
            v.assign(static_cast<u8*>(pData), static_cast<u8*>(pData) + n * p->m_ulInstanceBytes);
            GDRV_fn_vUnlockBuffer(p->m_apstBuffers[ulIndex]);
        }
        return v;
    }
    // The bytes an upload is expected to copy for one instance: they start at m_aswOffset, and
    // ulBytes is the part's record size, 32 for kind 0 and 36 for kind 1.
    static std::vector<u8> Record(const GDRV_st_CompressedTransform* t, u32 ulBytes)
    {
        const auto* puc = reinterpret_cast<const u8*>(t->m_aswOffset);
        return std::vector<u8>(puc, puc + ulBytes);
    }

    ENV_st_DustFXRenderObject* m_pObject = nullptr;
    // Deques, because addresses of their elements are handed out while more are added.
    std::deque<GAO_st_GameObject> m_aoModels;
    std::deque<ENV_st_DustFXCell> m_aCells;
};

// Two parts of two sub-meshes give four draw records, part by part, so record 3 is the second
// sub-mesh of part 1. A one-quad sub-mesh is two triangles, or 6 indices, which is why that record
// starts at index 6.
TEST_F(DustFXRender, PartsTakeTheirModelsMeshWithOneRecordPerSubMesh)
{
    MAT_st_Material* pstMaterial = Material(0);
    Build({{0, 4}, {1, 2}}, 2, pstMaterial);
    ASSERT_EQ(m_pObject->m_stParts.m_ulCount, 2u);
    EXPECT_EQ(Part(0)->m_ulInstanceBytes, 32u);
    EXPECT_EQ(Part(1)->m_ulInstanceBytes, 36u);
    // Capacity times record size: 2 * 36.
    EXPECT_EQ(Part(1)->m_apstBuffers[0]->m_ulSize, 72u);
    ASSERT_EQ(m_pObject->m_stDrawRecords.m_ulCount, 4u);
    const ENV_st_DustFXDrawRecord* r = Item<ENV_st_DustFXDrawRecord>(m_pObject->m_stDrawRecords, 3);
    EXPECT_EQ(r->m_ulPart, 1u);
    EXPECT_EQ(r->m_uwStartIndex, 6);
    EXPECT_EQ(r->m_uwPrimitiveCount, 2);
    EXPECT_EQ(r->m_uwVertexCount, 4);
    // The sub-meshes of part 0 share one entry; part 1 (kind 1, its own
    // material, none here) another.
    EXPECT_EQ(m_pObject->m_stMaterials.m_ulCount, 2u);
    EXPECT_EQ(Item<ENV_st_DustFXDrawRecord>(m_pObject->m_stDrawRecords, 0)->m_ulMaterial,
              Item<ENV_st_DustFXDrawRecord>(m_pObject->m_stDrawRecords, 1)->m_ulMaterial);
}

// An upload writes the buffer m_ulCurrent names and then swaps the two indices, so the one just
// written is m_ulPrevious. A new object starts with current 1: the first upload fills buffer 1 and
// the second buffer 0. Records follow the order of the cells and, within a cell, of its instances.
TEST_F(DustFXRender, UploadsAlternateTheBuffersAndCopyTheChosenInstances)
{
    Build({{0, 8}, {1, 8}});
    ENV_st_DustFXCell& c = Cell(0.0f, 0, {0.25f, -0.5f});
    const GDRV_st_CompressedTransform* k = Add(c, 1, 1.0f);
    Cell(10.0f, 0, {0.75f});
    EXPECT_EQ(m_pObject->m_ulCurrent, 1u);
    ENV_fn_vUploadDustFXInstances(m_pObject);
    EXPECT_EQ(m_pObject->m_ulPrevious, 1u);
    EXPECT_EQ(m_pObject->m_ulCurrent, 0u);
    ASSERT_EQ(Part(0)->m_ulInstanceCount, 3u);
    std::vector<u8> aWanted;
    for (u32 i = 0; i < 2; ++i) {
        const std::vector<u8> v = Record(Item<GDRV_st_CompressedTransform>(c.m_astInstances[0], i), 32);
        aWanted.insert(aWanted.end(), v.begin(), v.end());
    }
    const std::vector<u8> v = Record(Item<GDRV_st_CompressedTransform>(m_aCells[1].m_astInstances[0], 0), 32);
    aWanted.insert(aWanted.end(), v.begin(), v.end());
    EXPECT_EQ(Buffer(Part(0), 1, 3), aWanted);
    EXPECT_EQ(Part(1)->m_ulInstanceCount, 1u);
    // The kind 1 instance sits in the same cell as two of kind 0, yet lands in its own part's
    // buffer with the longer record.
    EXPECT_EQ(Buffer(Part(1), 1, 1), Record(k, 36));
    // The next upload writes the other buffer.
    ENV_fn_vUploadDustFXInstances(m_pObject);
    EXPECT_EQ(m_pObject->m_ulPrevious, 0u);
    EXPECT_EQ(m_pObject->m_ulCurrent, 1u);
    EXPECT_EQ(Buffer(Part(0), 0, 3), aWanted);
}

// Five instances for a part of capacity 2: the buffer's record count and the instance list the
// draw reads are cut alike, so they stay in step.
TEST_F(DustFXRender, AnUploadStopsAtTheCapacity)
{
    Build({{0, 2}});
    Cell(0.0f, 0, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    ENV_fn_vUploadDustFXInstances(m_pObject);
    EXPECT_EQ(Part(0)->m_ulInstanceCount, 2u);
    EXPECT_EQ(Part(0)->m_stInstances.m_ulCount, 2u);
}

TEST_F(DustFXRender, AFailedLockKeepsThePreviousUpload)
{
    Build({{0, 8}});
    ENV_st_DustFXCell& c = Cell(0.0f, 0, {0.1f, 0.2f, 0.3f});
    ENV_fn_vUploadDustFXInstances(m_pObject);
    // The draw takes its transforms from m_stInstances, so both this list and the count have to
    // survive a failed upload.
    const GDRV_st_CompressedTransform* pFirst = Item<GDRV_st_CompressedTransform>(Part(0)->m_stInstances, 0);
    Add(c, 0, 0.4f);
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 1;
    ENV_fn_vUploadDustFXInstances(m_pObject);
    // Put back to 0 because the machine is reached through a free function and not owned by the
    // fixture, so the setting would last beyond this upload.
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 0;
    EXPECT_EQ(Part(0)->m_ulInstanceCount, 3u);
    EXPECT_EQ(Item<GDRV_st_CompressedTransform>(Part(0)->m_stInstances, 0), pFirst);
    EXPECT_EQ(m_pObject->m_ulCurrent, 1u);  // the indices still swap
}

// The capacity of 8 leaves room for the instance, so it is the kind that keeps it out.
TEST_F(DustFXRender, KindThreePartsAreNeitherUploadedNorDrawn)
{
    Build({{3, 8}});
    Cell(0.0f, 0, {0.1f});
    ENV_fn_vUploadDustFXInstances(m_pObject);
    EXPECT_EQ(Part(0)->m_ulInstanceCount, 0u);
    Part(0)->m_ulInstanceCount = 1;  // even with instances it is not drawn
    ClearLog();
    ENV_fn_vDrawDustFXObject(m_pObject, 0);
    EXPECT_TRUE(Draws().empty());
    Part(0)->m_ulInstanceCount = 0;
}

// Both states are set to the opposite of Direct3D 9's defaults, so a draw that reset them to the
// defaults instead of the saved values would be caught.
TEST_F(DustFXRender, WithoutRecordsTheStatesComeBackAndNothingCounts)
{
    m_pObject = ENV_fn_pstCreateDustFXRenderObject();
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ClearLog();
    ENV_fn_vDrawDustFXObject(m_pObject, 0);
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(m_pObject->m_ulDraws, 0u);
    EXPECT_TRUE(Draws().empty());
    // A disabled object does not touch the device at all.
    m_pObject->m_bEnabled = 0;
    // ALWAYS differs from the LESSEQUAL the object's draws run with, so setting the state without
    // restoring it would show.
    Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    ENV_fn_vDrawDustFXObject(m_pObject, 0);
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
}

// Draws go record by record and, within a record, instance by instance: draws 0 to 2 are the first
// sub-mesh and 3 to 5 the second, and i % 3 is the instance.
TEST_F(DustFXRender, OneDrawPerInstanceWithItsTransformAndSetUpsShared)
{
    MAT_st_Material* pstMaterial = Material(0);
    Graph(pstMaterial);
    Build({{0, 8}}, 2, pstMaterial);
    Cell(0.0f, 0, {-1.5f, 0.0f, 1.5f});
    ENV_fn_vUploadDustFXInstances(m_pObject);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ClearLog();
    ENV_fn_vDrawDustFXObject(m_pObject, 0);
    // m_ulDraws counts the object's draw once, not the six device calls it makes.
    EXPECT_EQ(m_pObject->m_ulDraws, 1u);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    const std::vector<D3D9_st_LoggedCall> aDraws = Draws();
    ASSERT_EQ(aDraws.size(), 6u);  // two records, three instances each
    const GDRV_st_Mesh* pMesh = Part(0)->m_pstMesh;
    for (u32 i = 0; i < aDraws.size(); ++i) {
        const D3D9_st_LoggedCall& c = aDraws[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.m_aulArguments[0], DWORD(D3DPT_TRIANGLELIST));
        EXPECT_EQ(c.m_aulArguments[4], DWORD(i < 3 ? 0 : 6));  // the record's start index
        EXPECT_EQ(c.m_aulArguments[5], 2u);
        EXPECT_EQ(c.m_pIndices, pMesh->m_pstIndexBuffer->m_pBuffer);
        EXPECT_EQ(c.m_astStreams[0].m_pBuffer, pMesh->m_pstVertexBuffer->m_pBuffer);
        EXPECT_EQ(c.m_astStreams[0].m_ulStride, pMesh->m_ucStride);
        EXPECT_EQ(State(c, D3DRS_ZFUNC), DWORD(D3DCMP_LESSEQUAL));
        // The same material for both records: its shaders were bound once.
        EXPECT_EQ(c.m_ulShaderBinds, aDraws[0].m_ulShaderBinds);
        // Constants 0 to 2: the instance's transform through the view.
        MTH_st_Matrix stInstance, stWorldView;
        GDRV_fn_pstPlacementToMatrix(Item<GDRV_st_CompressedTransform>(Part(0)->m_stInstances, i % 3), &stInstance);
        MTH_fn_vMul4x4(&stInstance, &m_p->m_mView, &stWorldView);
        // Three constants of four floats hold the matrix transposed, so the translation m[3][r] is
        // the fourth float of constant r: for r = 2 that is af[11].
        const std::vector<f32> af = VS(c, 0, 3);
        for (u32 r = 0; r < 3; ++r)
            EXPECT_NEAR(af[4 * r + 3], stWorldView.m[3][r], 1e-4f) << "row " << r;
    }
    // Instances at -1.5 and 0 must differ in x, which rules out one transform being used for both.
    EXPECT_NE(VS(aDraws[0], 0, 3)[3], VS(aDraws[1], 0, 3)[3]);
    // Afterwards streams 0 and 1 are back at frequency 1: the next draw of
    // the object finds them so.
    for (u32 s : {0u, 1u})
        Device()->SetStreamSourceFreq(s, kInstanced);
    // This draw starts with the instanced frequencies and has to leave 1 behind. Its calls are
    // cleared from the log so that Draws()[0] belongs to the draw after it.
    ENV_fn_vDrawDustFXObject(m_pObject, 0);
    ClearLog();
    ENV_fn_vDrawDustFXObject(m_pObject, 0);
    ASSERT_FALSE(Draws().empty());
    EXPECT_EQ(Draws()[0].m_astStreams[0].m_ulFrequency, 1u);
    EXPECT_EQ(Draws()[0].m_astStreams[1].m_ulFrequency, 1u);
}

// The device is lost, regained and then recovered by the driver, in that order. The buffers must
// return at full size, 4 records of 32 bytes, and take an upload again.
TEST_F(DustFXRender, AfterADeviceResetThePartsBuffersComeBackEmpty)
{
    Build({{0, 4}});
    Cell(0.0f, 0, {0.5f});
    D3D9_fn_vLoseDevice(Device());
    D3D9_fn_vRegainDevice(Device());
    Driver()->vRecoverDevice();
    for (const GDRV_st_Buffer* b : Part(0)->m_apstBuffers) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_ulSize, 4u * 32u);
    }
    ENV_fn_vUploadDustFXInstances(m_pObject);
    EXPECT_EQ(Part(0)->m_ulInstanceCount, 1u);
}

// ---- pixels

class DustFXRenderPixels : public DustFXRender {
protected:
    void SetUp() override
    {
        // The skip returns before the base is set up, but GoogleTest still calls TearDown, which
        // therefore makes the same check and leaves at once.
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        DustFXRender::SetUp();
        SHD_g_bCompileShadersIfMissing = 0;
        D3D9_fn_vLogDraws(Device(), false);
        REN_fn_vCreateDefaultMaterials();
        m_stSavedCalls = REN_g_stHigherCalls;
        // A copy of the current calls with one pointer changed, so the scene pass reaches the dust
        // draw and the other calls stay as they were.
        REN_st_HigherCalls st = REN_g_stHigherCalls;
        st.m_pfnDrawDustVolume = &ENV_fn_vDrawDustFXObject;
        REN_fn_vSetHigherCalls(&st);
    }
    void TearDown() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            return;
        REN_fn_vSetHigherCalls(&m_stSavedCalls);
        // The renderer's pointer is cleared before the array it names is freed, and before the
        // base's TearDown, which also releases the object listed there.
        m_p->m_pstDustVolumes = nullptr;
        ENG_fn_vArrayFree(&m_stRenderList);
        REN_fn_vReleaseDefaultMaterials();
        DustFXRender::TearDown();
    }
    REN_st_HigherCalls m_stSavedCalls;
    ENG_st_Array m_stRenderList{};
};

// Two instances of a white quad, 3 apart, drawn by the scene pass from the
// world's render list: each covers its square and nothing between them.
TEST_F(DustFXRenderPixels, TheSceneDrawsEachChosenInstanceWhereItStands)
{
    constexpr u32 kClear = 0x00102030;
    MAT_st_Material* pstMaterial = Material(0);
    Graph(pstMaterial);
    Build({{0, 4}}, 1, pstMaterial);
    Cell(0.0f, 0, {-1.5f, 1.5f});
    ENV_fn_vUploadDustFXInstances(m_pObject);
    // The list takes a bare pointer with no hold on the object; the fixture's release still frees
    // it.
    ENG_fn_bArrayPushPointer(&m_stRenderList, m_pObject);
    m_p->m_pstDustVolumes = &m_stRenderList;
    m_p->m_bDrawDustVolumes = 1;
    ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 0;
    REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
    REN_fn_vSetViewTransforms(nullptr, m_p);
    REN_fn_vDrawScene(REN_C_ulPassClearMask, kClear);
    const std::vector<u32> aul = ReadPixels();
    for (f32 x : {-1.5f, 1.5f}) {
        SCOPED_TRACE(x);
        // Any colour but the clear colour counts as covered, so the check does not depend on how
        // the quad is shaded.
        ExpectSquare(aul, x, kClear, [](u32 ul) { return ul != kClear; });
    }
    // The midpoint between the two instances: a quad stretched or drawn at the cell's own point
    // would cover it.
    EXPECT_EQ(AtPoint(aul, 0.0f, 0.0f), kClear);
    EXPECT_EQ(m_pObject->m_ulDraws, 1u);
}

}  // namespace
