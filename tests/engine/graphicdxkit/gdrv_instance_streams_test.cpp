// The double-buffered instance streams of the effects and their cells.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_instance_streams.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "trov/core/trov_memory.h"
#include "gdrv_fixture.h"

namespace {

// A geometry whose first element's mesh has a vertex format.
struct OneMeshGeometry {
    // Only the fields that the stream code is tested on are set; the rest is zero. The geometry
    // points at the element inside this same object, so the object must not be copied: a copy
    // would point into the old one and free the mesh a second time.
    explicit OneMeshGeometry(u8 ucFormat)
    {
        m_pstMesh = static_cast<GDRV_st_Mesh*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_Mesh)));
        std::memset(static_cast<void*>(m_pstMesh), 0, sizeof(GDRV_st_Mesh));
        m_pstMesh->m_ucVertexFormat = ucFormat;
        std::memset(static_cast<void*>(&m_stElement), 0, sizeof m_stElement);
        m_stElement.m_pstMesh = m_pstMesh;
        std::memset(static_cast<void*>(&m_stGeometry), 0, sizeof m_stGeometry);
        m_stGeometry.m_ucElementCount = 1;
        m_stGeometry.m_astElements = &m_stElement;
    }
    // The mesh is freed outright, without a look at any count, so each test releases its record
    // before this object goes out of scope.
    ~OneMeshGeometry() { ENG_fn_vAlignedFree16(m_pstMesh); }
    GDRV_st_Mesh* m_pstMesh;
    GDRV_st_GeometryElement m_stElement;
    GDRV_st_Geometry m_stGeometry;
};

GDRV_st_DynamicGeometry* NewRecord()
{
    // Zeroed, so the buffer slots are null and the count is 0 before the record is initialised.
    return ENG_fn_pNewZeroed16<GDRV_st_DynamicGeometry>();
}

class GDRV_InstanceStreams : public GDRV_Test {
protected:
    void SetUp() override
    {
        // The base comes first: it resets the machine and notes the live objects before the driver
        // adds its own. If Create fails, the fatal assertion keeps the test body from running.
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
    }
};

}  // namespace

TEST_F(GDRV_InstanceStreams, StridesByMeshFormatAndMode)
{
    // The source stride follows the mesh format and the instance stride the mode: format 5 gives
    // 32, mode 1 gives 36. Mode 4 has no instance stride, and format 7 leaves both at 0 even
    // though mode 0 gives 32 elsewhere; neither gets buffers.
    struct Case {
        u8 m_ucFormat;
        u32 m_ulMode;
        u8 m_ucSource;
        u8 m_ucInstance;
        bool m_bBuffers;
    };
    const Case kCases[] = {
        {0, 0, 64, 32, true}, {5, 1, 32, 36, true}, {10, 2, 40, 32, true}, {5, 3, 32, 32, true},
        {5, 4, 32, 0, false}, {7, 0, 0, 0, false},
    };
    for (const Case& c : kCases) {
        OneMeshGeometry oGeometry(c.m_ucFormat);
        GDRV_st_DynamicGeometry* pst = NewRecord();
        // Taken before the init, so that the record's own listener can be told from those the
        // driver already has.
        const u32 ulListeners = Driver()->m_stListeners.m_ulCount;
        GDRV_fn_vInitDynamicGeometry(&oGeometry.m_stGeometry, c.m_ulMode, pst, nullptr, 10);
        EXPECT_EQ(pst->m_pstSourceMesh, oGeometry.m_pstMesh);
        EXPECT_EQ(pst->m_ucSourceStride, c.m_ucSource) << int(c.m_ucFormat);
        EXPECT_EQ(pst->m_ucInstanceStride, c.m_ucInstance) << c.m_ulMode;
        EXPECT_EQ(pst->m_ucOne, 1);
        EXPECT_EQ(pst->m_uwRefCount, 0);
        for (const GDRV_st_Buffer* pstBuffer : pst->m_apstBuffers) {
            ASSERT_EQ(pstBuffer != nullptr, c.m_bBuffers);
            if (pstBuffer) {
                // Room for 10 copies: 10 * 36 = 360 bytes in mode 1 and 320 in the other modes
                // with buffers.
                EXPECT_EQ(pstBuffer->m_ulSize, 10u * c.m_ucInstance);
                EXPECT_EQ(pstBuffer->m_ucFlags, 0x3);
                EXPECT_EQ(pstBuffer->m_uwRefCount, 1);
            }
        }
        // One listener serves the pair, not one for each buffer.
        EXPECT_EQ(Driver()->m_stListeners.m_ulCount, ulListeners + (c.m_bBuffers ? 1 : 0));
        // The count is still 0 here, and this one release already takes the listener away.
        GDRV_fn_vReleaseBufferPair(pst);
        EXPECT_EQ(Driver()->m_stListeners.m_ulCount, ulListeners);
    }
}

TEST_F(GDRV_InstanceStreams, NoGeometryOrNoCopiesMakeNoBuffers)
{
    GDRV_st_DynamicGeometry* pst = NewRecord();
    // Without a geometry there is no source mesh, so the 10 copies asked for make no buffers.
    GDRV_fn_vInitDynamicGeometry(nullptr, 0, pst, nullptr, 10);
    EXPECT_EQ(pst->m_pstSourceMesh, nullptr);
    EXPECT_EQ(pst->m_apstBuffers[0], nullptr);
    GDRV_fn_vReleaseBufferPair(pst);
    OneMeshGeometry oGeometry(5);
    pst = NewRecord();
    // Format 5 and mode 0 are both usable, so only the copy count of 0 keeps the buffers from
    // being made.
    GDRV_fn_vInitDynamicGeometry(&oGeometry.m_stGeometry, 0, pst, nullptr, 0);
    EXPECT_EQ(pst->m_apstBuffers[0], nullptr);
    EXPECT_EQ(pst->m_apstBuffers[1], nullptr);
    GDRV_fn_vReleaseBufferPair(pst);
}

TEST_F(GDRV_InstanceStreams, BuffersAreMadeAgainAfterADeviceReset)
{
    OneMeshGeometry oGeometry(5);
    GDRV_st_DynamicGeometry* pst = NewRecord();
    GDRV_fn_vInitDynamicGeometry(&oGeometry.m_stGeometry, 1, pst, nullptr, 8);
    ASSERT_NE(pst->m_apstBuffers[0], nullptr);
    // Noted with both buffers in place, so an equal count after recovery means that the old device
    // buffers are gone and as many new ones were made.
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    // The order matters: a Direct3D 9 device cannot be reset while it is still lost, so it is
    // regained before the driver recovers it.
    D3D9_fn_vLoseDevice(Device());
    D3D9_fn_vRegainDevice(Device());
    Driver()->vRecoverDevice();
    for (const GDRV_st_Buffer* pstBuffer : pst->m_apstBuffers) {
        ASSERT_NE(pstBuffer, nullptr);
        EXPECT_NE(pstBuffer->m_pBuffer, nullptr);
        // 8 copies of 36 bytes, 288 in all: the size outlives the reset.
        EXPECT_EQ(pstBuffer->m_ulSize, 8u * 36);
    }
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive);
    // A second holder keeps the pair; the last release lets it go.
    pst->m_uwRefCount = 2;
    GDRV_fn_vReleaseBufferPair(pst);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    EXPECT_NE(pst->m_apstBuffers[0], nullptr);
    GDRV_fn_vReleaseBufferPair(pst);
}

TEST(GDRV_EffectCell, BoxHalfSizeAndSharedBlocks)
{
    // A size of 8 gives a half size of 4, so x starts at 10 - 4 = 6 and y ends at 20 + 4 = 24. The
    // z of 5 does not set a range.
    const f32 afPosition[3] = {10.0f, 20.0f, 5.0f};
    const u32 aulValues[4] = {1, 2, 3, 4};
    GDRV_st_EffectCell* pst = GDRV_fn_pstInitEffectCell(afPosition, 8, aulValues, 77);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_fHalfSize, 4.0f);
    EXPECT_EQ(pst->m_stBox.m_stMin.x, 6.0f);
    EXPECT_EQ(pst->m_stBox.m_stMax.y, 24.0f);
    // The z range is empty until the effect grows it.
    EXPECT_GT(pst->m_stBox.m_stMin.z, pst->m_stBox.m_stMax.z);
    EXPECT_EQ(pst->m_aucBytes[0], 1);
    EXPECT_EQ(pst->m_aulCallerValues[3], 4u);
    EXPECT_EQ(pst->m_ulCallerValue, 77u);
    // A block shared with another holder survives the cell.
    auto* puwShared = static_cast<u16*>(ENG_fn_pAlignedAlloc16(16));
    *puwShared = 2;
    // The u16 at the head of a block is its count. This one has the cell as its only holder, so it
    // is not read again once the cell is freed.
    auto* puwOwn = static_cast<u16*>(ENG_fn_pAlignedAlloc16(16));
    *puwOwn = 1;
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&pst->m_astBlocks[0], puwShared));
    // Lists 0 and 99 are used so that freeing the cell has to reach far beyond the first list.
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&pst->m_astBlocks[99], puwOwn));
    GDRV_fn_vFreeEffectCell(pst);
    // The cell gave back one of two references. The other is the test's, which therefore frees the
    // block itself.
    EXPECT_EQ(*puwShared, 1);
    ENG_fn_vAlignedFree16(puwShared);
}
