/*
 * Takes a mesh, skeleton or vertex stream from an archive made in the test to live device objects
 * and back. Open makes the driver before the archive is read, the Load helpers record each
 * non-null result in a vector, and TearDown gives those back before the driver goes and the live
 * objects are counted. A mesh released early must go through Release, or TearDown would release it
 * a second time. Quad is the intact mesh that tests alter by flags, counts or blocks.
 */
#pragma once
// Mesh, skeleton and vertex-stream tests: a driver on the headless device
// beside a big file written with the writers of tools/lib, the graphics
// load callbacks registered; every loaded object is released by the test
// and no device object may be left afterwards.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/gdrv_vertex_stream.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tools/lib/mesh_writer.h"

#include <cstring>
#include <vector>

namespace kova_test {

class MeshTest : public BigFileTest {
protected:
    // A made-up, non-null handle; no window is created for it.
    static HWND Window() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)); }

    void SetUp() override
    {
        BigFileTest::SetUp();
        D3D9_fn_vResetMachine();
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadMesh, GDRV_C_uwTypeMesh);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadSkeleton, GDRV_C_uwTypeSkeleton);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadVertexDataStream, GDRV_C_uwTypeVertexStream);
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
    }
    void TearDown() override
    {
        for (GDRV_st_Mesh* p : m_Meshes)
            GDRV_fn_vReleaseMesh(p);
        for (GDRV_st_Skeleton* p : m_Skeletons)
            GDRV_fn_vReleaseSkeleton(p);
        for (GDRV_st_Buffer* p : m_Streams) {
            // The count is forced to 1 so that this one release is the last, whatever count the
            // test left.
            p->m_uwRefCount = 1;
            GDRV_fn_vReleaseBuffer(p);
        }
        BigFileTest::TearDown();
        GDRV_fn_vDestroyDriver();
        // Counted after the driver is gone and before the machine is reset, so whatever is still
        // alive was missed by a release.
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
        // The table is a global that outlives the test, so its entries are dropped here.
        GDRV_g_stTrackingTable.m_stEntries.m_ulCount = 0;
    }
    bool Create() { return GDRV_fn_bCreateDriver(Window(), 640, 480, true); }
    IDirect3DDevice9* Device() { return GDRV_g_poDriver->m_pDevice; }

    // Writes the archive, makes the driver, and loads each key on demand.
    void Open(KovaTools::BigFileWriter& writer)
    {
        // The driver comes first because the loaders make device buffers. A failed ASSERT leaves
        // just this helper, not the test that called it.
        ASSERT_TRUE(Create());
        ASSERT_TRUE(OpenMain(writer));
    }
    static void Add(KovaTools::BigFileWriter& writer, BIG_Key key, const KovaTools::Mesh& mesh,
                    std::vector<std::uint32_t> references = {})
    {
        KovaTools::EntryOptions options;
        options.references = std::move(references);
        writer.Add(key, GDRV_C_uwTypeMesh, KovaTools::MakeEntry(KovaTools::MakeMeshResource(mesh), options));
    }
    GDRV_st_Mesh* LoadMesh(BIG_Key key)
    {
        auto* p = static_cast<GDRV_st_Mesh*>(Load(key, 1));
        // A refused load is not recorded, so a test may expect null without upsetting TearDown.
        if (p)
            m_Meshes.push_back(p);
        return p;
    }
    GDRV_st_Skeleton* LoadSkeleton(BIG_Key key)
    {
        auto* p = static_cast<GDRV_st_Skeleton*>(Load(key, 1));
        if (p)
            m_Skeletons.push_back(p);
        return p;
    }
    GDRV_st_Buffer* LoadStream(BIG_Key key)
    {
        auto* p = static_cast<GDRV_st_Buffer*>(Load(key, 0));
        if (p)
            m_Streams.push_back(p);
        return p;
    }
    // Releases a mesh the test loaded, before the end of the test.
    void Release(GDRV_st_Mesh* p)
    {
        // This takes out every entry equal to p, and before the release, while p is still valid.
        std::erase(m_Meshes, p);
        GDRV_fn_vReleaseMesh(p);
    }
    // The bytes of a buffer object.
    static std::vector<u8> BufferBytes(const GDRV_st_Buffer* pst)
    {
        std::vector<u8> out;
        void* p = nullptr;
        // Null, a missing device buffer and a failed lock all give an empty vector, so callers
        // check the size before they read at an offset.
        if (!pst || !pst->m_pBuffer)
            return out;
        // Index and vertex buffers have separate interfaces, so the type is asked before the cast.
        // The copy is made before Unlock, after which the pointer is no longer valid.
        if (pst->m_pBuffer->GetType() == D3DRTYPE_INDEXBUFFER) {
            auto* pBuffer = static_cast<IDirect3DIndexBuffer9*>(pst->m_pBuffer);
            if (FAILED(pBuffer->Lock(0, 0, &p, D3DLOCK_READONLY)))
                return out;
            out.assign(static_cast<u8*>(p), static_cast<u8*>(p) + pst->m_ulSize);
            pBuffer->Unlock();
        } else {
            auto* pBuffer = static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer);
            if (FAILED(pBuffer->Lock(0, 0, &p, D3DLOCK_READONLY)))
                return out;
            out.assign(static_cast<u8*>(p), static_cast<u8*>(p) + pst->m_ulSize);
            pBuffer->Unlock();
        }
        return out;
    }
    static f32 FloatAt(const std::vector<u8>& bytes, std::size_t offset)
    {
        f32 f = 0;
        // Copied because an offset into bytes need not be aligned; there is no range check.
        std::memcpy(&f, bytes.data() + offset, 4);
        return f;
    }
    static u32 WordAt(const std::vector<u8>& bytes, std::size_t offset)
    {
        u32 ul = 0;
        std::memcpy(&ul, bytes.data() + offset, 4);
        return ul;
    }
    static s16 ShortAt(const std::vector<u8>& bytes, std::size_t offset)
    {
        s16 w = 0;
        std::memcpy(&w, bytes.data() + offset, 2);
        return w;
    }

    std::vector<GDRV_st_Mesh*> m_Meshes;
    std::vector<GDRV_st_Skeleton*> m_Skeletons;
    std::vector<GDRV_st_Buffer*> m_Streams;
};

// A quad of two triangles over four vertices, one sub-mesh.
inline KovaTools::Mesh Quad(std::uint32_t flags = 0)
{
    KovaTools::Mesh m;
    m.flags = flags;
    // The box of these corners is (-1, -2, 0) to (3, 2, 1).
    const float corners[4][3] = {{-1, -2, 0}, {3, -2, 0.5f}, {3, 2, 1}, {-1, 2, 0.25f}};
    for (int i = 0; i < 4; ++i) {
        KovaTools::MeshVertex v;
        v.position = {corners[i][0], corners[i][1], corners[i][2]};
        v.uv[0] = {0.25f * i, 0.5f};
        v.uv[1] = {0.125f, -0.5f};
        v.uv[2] = {1.5f, 0.75f};
        v.colour0 = 0x80FF4020u + std::uint32_t(i);
        v.colour1 = 0x11223344u;
        v.normal = {0, 0, 1};
        v.tangent = {1, 0, 0};
        v.weights = {200, 40, 15, 99};
        v.indices = {3, 2, 1, 7};
        v.pair = {1.0f, -0.25f};
        m.vertices.push_back(v);
    }
    // Two triangles of three indices, the highest being 3: this has to agree with the sub-mesh
    // counts below and the four vertices.
    m.indices = {0, 1, 2, 0, 2, 3};
    KovaTools::MeshSubMesh s;
    s.vertexCount = 4;
    s.primitiveCount = 2;
    m.subMeshes.push_back(s);
    return m;
}

}  // namespace kova_test
