// The occlusion test box of the renderer state: the cube's buffers, the
// draw of one box and the query handles it keeps.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_occlusion_box.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <cstring>
#include <vector>

namespace {

// Tests the cube used for occlusion draws and the pool of query handles. SetUp makes a device and
// the renderer state, and sees to it that the position declaration the draws rely on exists. The
// tests read the cube's buffers back, draw two boxes inside a scene and compare device counters
// and shader constants, and follow query handles from a pool to the driver's free list. TearDown
// closes the renderer state before the base fixture finishes.
class REN_OcclusionBox : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
        // The single-position declaration the draws use, unless the
        // renderer state made the table already.
        GDRV_cl_Driver* poDriver = Driver();
        // The order of the tests matters: the slot is read only once the table is known to exist
        // and to be long enough for the index.
        if (!poDriver->m_ppDeclarations || poDriver->m_uwDeclarationCount <= REN_C_ulPositionDeclaration ||
            !poDriver->m_ppDeclarations[REN_C_ulPositionDeclaration]) {
            poDriver->vResizeComArray(REN_C_ulPositionDeclaration + 1);
            const D3DVERTEXELEMENT9 astElements[] = {
                {0, 0, static_cast<D3DDECLTYPE>(2), D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
            ASSERT_EQ(Device()->CreateVertexDeclaration(astElements,
                                                        &poDriver->m_ppDeclarations[REN_C_ulPositionDeclaration]),
                      D3D_OK);
        }
    }
    void TearDown() override
    {
        REN_fn_vCloseRendererState();
        GDRV_Test::TearDown();
    }
    static REN_st_OcclusionBox& Box() { return REN_fn_pstGetRendererState()->m_stOcclusionBox; }
    // Copies ulCount elements (not bytes) out under a read-only lock. A refused lock gives an
    // empty vector, so callers assert the size before they index into it.
    template <class T>
    static std::vector<T> Contents(GDRV_st_Buffer* pst, u32 ulCount)
    {
        std::vector<T> v(ulCount);
        void* p = nullptr;
        if (!GDRV_fn_bLockBuffer(pst, &p, 0, ulCount * sizeof(T), GDRV_C_ulLockReadOnly))
            return {};
        std::memcpy(v.data(), p, ulCount * sizeof(T));
        // Unlock belongs to the index and vertex buffer interfaces, not to their common resource
        // base, so the real type is asked for before the cast.
        if (pst->m_pBuffer->GetType() == D3DRTYPE_INDEXBUFFER)
            static_cast<IDirect3DIndexBuffer9*>(pst->m_pBuffer)->Unlock();
        else
            static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->Unlock();
        return v;
    }
};

TEST_F(REN_OcclusionBox, TheRendererStateHoldsTheUnitCube)
{
    REN_st_OcclusionBox& st = Box();
    ASSERT_NE(st.m_pstVertices, nullptr);
    ASSERT_NE(st.m_pstIndices, nullptr);
    EXPECT_EQ(st.m_pstVertices->m_uwRefCount, 1);
    EXPECT_EQ(st.m_pstIndices->m_uwRefCount, 1);
    EXPECT_EQ(st.m_pstIndices->m_ulCapacity, 36u);
    const std::vector<f32> vertices = Contents<f32>(st.m_pstVertices, 24);
    ASSERT_EQ(vertices.size(), 24u);
    EXPECT_EQ(vertices, std::vector<f32>(std::begin(REN_C_afOcclusionBoxVertices),
                                         std::end(REN_C_afOcclusionBoxVertices)));
    // Three floats make a corner, so 24 floats are eight corners and elements 6 to 8 are corner 2.
    EXPECT_EQ((std::vector<f32>{vertices[6], vertices[7], vertices[8]}), (std::vector<f32>{0.5f, -0.5f, 0.5f}));
    const std::vector<u16> indices = Contents<u16>(st.m_pstIndices, 36);
    ASSERT_EQ(indices.size(), 36u);
    EXPECT_EQ((std::vector<u16>(indices.begin(), indices.begin() + 9)), (std::vector<u16>{0, 1, 2, 0, 2, 3, 0, 3, 7}));
    EXPECT_EQ((std::vector<u16>(indices.end() - 3, indices.end())), (std::vector<u16>{1, 4, 5}));
}

TEST_F(REN_OcclusionBox, EachBoxIsOneDrawOfTwelveTrianglesEvenWhenFlat)
{
    REN_st_RendererState* pstState = REN_fn_pstGetRendererState();
    // With an identity view-projection the constants read back below hold the box's own matrix and
    // nothing else.
    MTH_fn_vSetIdentity(&pstState->m_mViewProjection);
    Driver()->vBeginScene();
    REN_fn_vBeginOcclusionDraws();
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), 2u);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), 0u);
    // The second box is flat: its y runs from 3 to 3, giving sides 2, 0, 2 and centre 0, 3, 6. It
    // must still be drawn, hence 2 draws of 12 triangles, 24 in all.
    const GEO_st_Box astBoxes[] = {{{0, 0, 0}, {2, 4, 6}}, {{-1, 3, 5}, {1, 3, 7}}};
    for (const GEO_st_Box& stBox : astBoxes)
        REN_fn_vDrawOcclusionBox(&stBox);
    Driver()->vEndScene();
    const D3D9_st_DeviceCounters st = D3D9_fn_stGetCounters(Device());
    EXPECT_EQ(st.m_ulDraws, 2u);
    EXPECT_EQ(st.m_ullPrimitives, 24u);
    EXPECT_EQ(st.m_ulInvalidCalls, 0u);
    // The last box's matrix, transposed: its sides on the diagonal, its
    // centre in the fourth column.
    f32 afRows[16] = {};
    // Four registers of four floats fill the array, row r and column c landing at 4r + c; the
    // fourth column is therefore 3, 7 and 11.
    Device()->GetVertexShaderConstantF(REN_C_ulOcclusionMatrixRegister, afRows, 4);
    EXPECT_EQ(afRows[0], 2.0f);
    EXPECT_EQ(afRows[5], 0.0f);
    EXPECT_EQ(afRows[10], 2.0f);
    EXPECT_EQ(afRows[3], 0.0f);
    EXPECT_EQ(afRows[7], 3.0f);
    EXPECT_EQ(afRows[11], 6.0f);
}

TEST_F(REN_OcclusionBox, FreeingThePoolGivesEveryHandleBackUsedOrNot)
{
    REN_fn_vFreeOcclusionBox(&Box());
    EXPECT_EQ(Box().m_pstVertices, nullptr);
    EXPECT_EQ(Box().m_pstIndices, nullptr);
    const u32 ulMade = Driver()->m_stQueries.m_ulCount;  // the renderer state's own pool
    REN_st_OcclusionPool st = {};
    REN_fn_vAllocOcclusionQueries(3, &st);
    ASSERT_EQ(st.m_stHandles.m_ulCount, 3u);
    // A second request adds to the same pool instead of replacing its handles: 3 + 2 = 5.
    REN_fn_vAllocOcclusionQueries(2, &st);
    ASSERT_EQ(st.m_stHandles.m_ulCount, 5u);
    EXPECT_EQ(st.m_stFree.m_ulCount, 5u);
    REN_fn_vFreeOcclusionPool(&st);
    EXPECT_EQ(st.m_stHandles.m_ulCount, 0u);
    // None of the five was taken from the pool's own free list, yet all go back to the driver. The
    // exact count also needs the driver's list to have been empty before.
    EXPECT_EQ(Driver()->m_stFreeQueries.m_ulCount, 5u);
    EXPECT_EQ(Driver()->m_stQueries.m_ulCount, ulMade + 5);
    // The next five come from the free list: no new query is made.
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(Driver()->lAllocOcclusionQuery(), ulMade + 5);
    EXPECT_EQ(Driver()->m_stQueries.m_ulCount, ulMade + 5);
}

}  // namespace
