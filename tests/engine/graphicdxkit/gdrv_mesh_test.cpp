// Meshes (13928) read from archives the mesh writer makes: the record, its
// sub-meshes, palettes and buffers, the optional blocks, damaged counts,
// failed locks, and the release of everything a mesh holds.
#include "tests/engine/graphicdxkit/gdrv_mesh_fixture.h"
#include "tools/lib/texture_writer.h"

#include <cmath>

using namespace KovaTools;

namespace kova_test {
namespace {

// Keys need to differ just within one test's archive, since each test writes its own. The surface
// version test, for one, uses 0x101 to 0x104, which takes in kTwin.
constexpr BIG_Key kMesh = 0x100, kTwin = 0x101, kTexture = 0x200;

TEST_F(MeshTest, AFloatMeshLoadsItsSubMeshesVerticesIndicesAndBox)
{
    Mesh m = Quad();
    m.word = 0x12345678;
    // The trailing byte ends the payload, after any optional blocks. A reader that takes a block
    // too short or too long ends up on another byte, so the tests below give it a value of their
    // own and check it last.
    m.trailing = 9;
    m.subMeshes[0].material = 3;
    m.subMeshes[0].palette = {4, 5, 6};
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_EQ(p->m_ulMeshWord, 0x12345678u);
    EXPECT_EQ(p->m_ucTrailing, 9);
    // The vertices are in their buffer in memory form.
    EXPECT_EQ(p->m_ulFlags, GDRV_C_ulMeshRealColour);
    EXPECT_EQ(p->m_ucVertexFormat, GDRV_C_ucFormatFloat);
    EXPECT_EQ(p->m_ucStride, 64);
    EXPECT_EQ(p->m_uwVertexCount, 4);
    ASSERT_EQ(p->m_ucSubMeshCount, 1);
    const GDRV_st_SubMesh& s = p->m_astSubMeshes[0];
    EXPECT_EQ(s.m_uwVertexCount, 4);
    EXPECT_EQ(s.m_uwPrimitiveCount, 2);
    EXPECT_EQ(s.m_ucPrimitiveType, GDRV_C_ucTriangleList);
    EXPECT_EQ(s.m_ucMaterial, 3);
    ASSERT_NE(s.m_pstPalette, nullptr);
    // One sub-mesh uses this palette, and the count says so.
    EXPECT_EQ(s.m_pstPalette->m_ucRefCount, 1);
    ASSERT_EQ(s.m_pstPalette->m_ucLength, 3);
    EXPECT_EQ(s.m_pstPalette->m_aucBones[2], 6);
    EXPECT_FLOAT_EQ(p->m_afBoxMin[0], -1.0f);
    EXPECT_FLOAT_EQ(p->m_afBoxMax[1], 2.0f);
    EXPECT_FLOAT_EQ(p->m_afBoxMax[2], 1.0f);

    ASSERT_NE(p->m_pstVertexBuffer, nullptr);
    // The whole flag byte is compared, so any further flag on the buffer would fail here.
    EXPECT_EQ(p->m_pstVertexBuffer->m_ucFlags, GDRV_C_ucBufferShared);
    const std::vector<u8> v = BufferBytes(p->m_pstVertexBuffer);
    ASSERT_EQ(v.size(), 4u * 64);
    // Vertex 1 starts at byte 64. Position takes 12 bytes, three texture coordinate pairs 24, the
    // colour 4, normal and tangent 12 each, 64 together. So the colour is at 36, the normal at 40
    // with its z at 48, and the tangent at 52.
    EXPECT_FLOAT_EQ(FloatAt(v, 64 + 0), 3.0f);      // vertex 1 x
    EXPECT_FLOAT_EQ(FloatAt(v, 64 + 12), 0.25f);    // TEXCOORD0 u
    EXPECT_FLOAT_EQ(FloatAt(v, 64 + 28), 1.5f);     // TEXCOORD2 u
    EXPECT_EQ(WordAt(v, 64 + 36), 0x80FF4021u);     // COLOR0
    EXPECT_FLOAT_EQ(FloatAt(v, 64 + 48), 1.0f);     // normal z
    EXPECT_FLOAT_EQ(FloatAt(v, 64 + 52), 1.0f);     // tangent x

    ASSERT_NE(p->m_pstIndexBuffer, nullptr);
    // Capacity counts indices and size counts bytes: 6 indices of two bytes make 12, and the last
    // one starts at byte 10.
    EXPECT_EQ(p->m_pstIndexBuffer->m_ulCapacity, 6u);
    EXPECT_EQ(p->m_pstIndexBuffer->m_ulSize, 12u);
    const std::vector<u8> i = BufferBytes(p->m_pstIndexBuffer);
    ASSERT_EQ(i.size(), 12u);
    EXPECT_EQ(ShortAt(i, 10), 3);
}

TEST_F(MeshTest, PrimitiveTypesOutsideOneToFiveAreTriangleListsAndEmptyPalettesAreNone)
{
    Mesh m = Quad();
    // The three new sub-meshes are copies of the first, so all four start at the same index and
    // vertex.
    m.subMeshes.resize(4, m.subMeshes[0]);
    m.subMeshes[0].primitiveType = 6;
    m.subMeshes[1].primitiveType = 0;
    m.subMeshes[2].primitiveType = 5;
    // Each sub-mesh must stay within the six indices of the quad or the entry is refused. A strip
    // of 4 triangles takes 4 + 2 = 6, and the 3 lines below take 3 * 2 = 6.
    m.subMeshes[2].primitiveCount = 4;
    m.subMeshes[3].primitiveType = 2;
    m.subMeshes[3].primitiveCount = 3;
    // One flag on the mesh turns up as a flag on each of its sub-meshes.
    m.flags = kMeshSubMeshFlag;
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    const u8 aucTypes[] = {4, 4, 5, 2};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(p->m_astSubMeshes[k].m_ucPrimitiveType, aucTypes[k]) << k;
        EXPECT_EQ(p->m_astSubMeshes[k].m_pstPalette, nullptr) << k;
        EXPECT_EQ(p->m_astSubMeshes[k].m_uwFlags, GDRV_C_uwSubMeshFlag1) << k;
    }
}

TEST_F(MeshTest, IndexCountsFollowThePrimitiveType)
{
    struct Case {
        u8 type;
        u32 expected;
    };
    const Case cases[] = {{1, 7}, {2, 14}, {3, 8}, {4, 21}, {5, 9}, {6, 0}, {0, 0}};
    for (const Case& c : cases) {
        GDRV_st_SubMesh st{};
        st.m_ucPrimitiveType = c.type;
        st.m_uwPrimitiveCount = 7;
        EXPECT_EQ(GDRV_fn_lGetIndexCount(&st), c.expected) << int(c.type);
    }
}

TEST_F(MeshTest, WithoutAVertexBlockTheIndexCountIsStillRead)
{
    Mesh m = Quad(kMeshNoVertices);
    // The sub-mesh still names four vertices and the indices still point at them, yet the entry
    // loads, as there is no vertex buffer to hold them against.
    m.vertices.clear();
    m.trailing = 42;
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_pstVertexBuffer, nullptr);
    ASSERT_NE(p->m_pstIndexBuffer, nullptr);
    EXPECT_EQ(p->m_pstIndexBuffer->m_ulCapacity, 6u);
    EXPECT_EQ(p->m_ucTrailing, 42);
    // Nothing to scan: the unit box around the origin.
    f32 afBox[6];
    GDRV_fn_vDecompressMeshPositions(afBox, p);
    // The first three floats are the low corner and the last three the high one.
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(afBox[k], -0.5f);
        EXPECT_EQ(afBox[3 + k], 0.5f);
    }
}

TEST_F(MeshTest, TheAuxiliaryFlagWithVerticesSkipsTheIndices)
{
    // The auxiliary block needs the no-vertices flag as well, as in the next test. With this flag
    // alone neither the block nor an index buffer is made, and the trailing 5 shows that the
    // reader still ends in the right place.
    Mesh m = Quad(kMeshAuxiliary);
    m.trailing = 5;
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->m_pstVertexBuffer, nullptr);
    EXPECT_EQ(p->m_pstIndexBuffer, nullptr);
    EXPECT_EQ(p->m_pstAux, nullptr);
    EXPECT_EQ(p->m_ucTrailing, 5);
}

TEST_F(MeshTest, TheAuxiliaryBlockOfAMeshWithoutVerticesIsRead)
{
    // The two skip flags are set beside the auxiliary one, so the values checked below also show
    // that the reader finds the block with them present.
    Mesh m = Quad(kMeshNoVertices | kMeshAuxiliary | kMeshSkip28 | kMeshSkip2);
    m.vertices.clear();
    m.auxiliary.a = {{1, 2, 3}, {4, 5, 6}};
    m.auxiliary.b = {{7, 8}};
    MeshAuxiliary::C c;
    c.values = {10, 11, 12, 13};
    c.value = 14;
    m.auxiliary.c = {c};
    m.trailing = 77;
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    // The flag was set in the file but does not stay in the loaded record.
    EXPECT_EQ(p->m_ulFlags & GDRV_C_ulMeshSkip2, 0u);
    ASSERT_NE(p->m_pstIndexBuffer, nullptr);
    const GDRV_st_MeshAuxBlock* x = p->m_pstAux;
    ASSERT_NE(x, nullptr);
    // This value and m_ulZero below are not set by the test; they are what the block holds without
    // its input.
    EXPECT_EQ(x->m_fValue, -1.0f);
    ASSERT_EQ(x->m_ulACount, 2u);
    EXPECT_EQ(x->m_astA[1].m_uwFirst, 4);
    EXPECT_EQ(x->m_astA[1].m_ucThird, 6);
    ASSERT_EQ(x->m_ucBCount, 1);
    EXPECT_EQ(x->m_astB[0].m_ulSecond, 8u);
    ASSERT_EQ(x->m_ucCCount, 1);
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(x->m_astC[0].m_auwValues[k], 10 + k);
    EXPECT_EQ(x->m_astC[0].m_ulValue, 14u);
    EXPECT_EQ(x->m_astC[0].m_ulZero, 0u);
    EXPECT_EQ(p->m_ucTrailing, 77);
}

TEST_F(MeshTest, SurfaceBlocksByVersion)
{
    BigFileWriter w;
    for (u8 version = 1; version <= 4; ++version) {
        Mesh m = Quad(kMeshSurface);
        m.surface.version = version;
        m.surface.value = 0xABCDEF;
        m.surface.values = {5, 6};
        m.surface.halves = {0.125f, 0.25f};
        m.surface.third = 3.0f;
        // Written for each version alike, but a version 1 surface loads with both scales at 1
        // instead of 2 and 4.
        m.surface.scales = {2.0f, 4.0f};
        SurfaceTriangle t;
        t.positions[4] = 9.0f;
        t.colours[11] = 0.5f;
        t.coordinates[5] = 0.75f;
        t.cornerValues[2] = 33;
        t.value = 44;
        m.surface.triangles = {t, t};
        // A different end byte for each version, so a block read at the length of another version
        // would show.
        m.trailing = version;
        Add(w, kMesh + version, m);
    }
    Open(w);
    for (u8 version = 1; version <= 4; ++version) {
        GDRV_st_Mesh* p = LoadMesh(kMesh + version);
        ASSERT_NE(p, nullptr) << int(version);
        const GDRV_st_MeshSurface& s = p->m_stSurface;
        EXPECT_EQ(s.m_ulValue, 0xABCDEFu);
        EXPECT_EQ(s.m_aulValues[1], 6u);
        EXPECT_EQ(s.m_afHalves[0], 0.125f);
        EXPECT_EQ(s.m_fThird, 3.0f);
        EXPECT_EQ(s.m_afScales[0], version > 1 ? 2.0f : 1.0f) << int(version);
        EXPECT_EQ(s.m_afScales[1], version > 1 ? 4.0f : 1.0f) << int(version);
        // These entries carry no references, so there is nothing for the surface to hold.
        EXPECT_EQ(s.m_pResource, nullptr);
        EXPECT_EQ(p->m_ucTrailing, version);
        // Triangles were given to the writer for each version, but the list is loaded from version
        // 4 on; below that the pointer is null and the count 0.
        if (version < 4) {
            EXPECT_EQ(s.m_astTriangles, nullptr);
            EXPECT_EQ(s.m_ulTriangleCount, 0u);
            continue;
        }
        ASSERT_EQ(s.m_ulTriangleCount, 2u);
        ASSERT_NE(s.m_astTriangles, nullptr);
        EXPECT_EQ(s.m_astTriangles[1].m_afPositions[4], 9.0f);
        EXPECT_EQ(s.m_astTriangles[1].m_afColours[11], 0.5f);
        EXPECT_EQ(s.m_astTriangles[1].m_afCoordinates[5], 0.75f);
        EXPECT_EQ(s.m_astTriangles[1].m_aulCornerValues[2], 33u);
        EXPECT_EQ(s.m_astTriangles[1].m_ulValue, 44u);
    }
}

TEST_F(MeshTest, TheSurfaceResourceIsHeldAndReleasedWithTheMesh)
{
    Mesh m = Quad(kMeshSurface);
    m.surface.version = 3;
    BigFileWriter w;
    // The reference in the entry is what becomes the surface's resource.
    Add(w, kMesh, m, {kTexture});
    TextureResource t;
    t.width = t.height = 4;
    t.format = 4;
    // The level data must have the byte count that belongs to the size and format, so it is
    // computed from the same 4, 4, 4.
    t.levelData.assign(TextureLevelBytes(4, 4, 4), 0x55);
    w.Add(kTexture, 20705, MakeEntry(MakeTextureResource(t)));
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    // The texture is an entry of its own and may still be loading when the mesh is returned, so
    // the pointer is read after the wait.
    LOA_fn_vWaitForAllLoads();
    auto* pTexture = static_cast<TEX_st_Texture*>(p->m_stSurface.m_pResource);
    ASSERT_NE(pTexture, nullptr);
    // The mesh is the one holder, which is why its release below must take the texture along.
    EXPECT_EQ(pTexture->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTexture)), pTexture);
    // After this both pointers may dangle, so the checks that follow ask the key manager by key.
    Release(p);
    // The texture went with its last holder.
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTexture)), nullptr);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMesh)), nullptr);
}

// Meshes whose surface resource names another mesh: a mesh naming itself,
// two naming each other, and a line of them. Whichever way they lead,
// the last outside holder's release lets every one of them go.
TEST_F(MeshTest, SurfaceMeshesNamingMeshesAllGoWithTheLastOutsideHolder)
{
    struct Case {
        const char* name;
        BIG_Key first;
        u32 meshes;
        bool ring;
    };
    static constexpr Case kCases[] = {{"a mesh naming itself", 0x1000, 1, true},
                                      {"two naming each other", 0x2000, 2, true},
                                      {"a line of three", 0x3000, 3, false}};
    BigFileWriter w;
    for (const Case& c : kCases)
        for (u32 i = 0; i < c.meshes; ++i) {
            Mesh m = Quad(kMeshSurface);
            m.surface.version = 3;
            // Mesh i names mesh i + 1, and the last names the first in a ring or nothing in a
            // line. For two meshes 0x2000 names 0x2001, which names 0x2000; for the single one,
            // 0x1000 names itself.
            const bool last = i + 1 == c.meshes;
            if (last && !c.ring)
                Add(w, c.first + i, m);
            else
                Add(w, c.first + i, m, {c.first + (last ? 0 : i + 1)});
        }
    Open(w);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GDRV_st_Mesh* p = LoadMesh(c.first);
        ASSERT_NE(p, nullptr);
        // The meshes named by others must have arrived before the release, so that the ring is
        // closed. In a closed ring each mesh is held by another one, and plain counting alone
        // would not bring the counts to zero.
        LOA_fn_vWaitForAllLoads();
        Release(p);
        u32 kept = 0;
        // Each key that still has an object adds 1.
        for (u32 i = 0; i < c.meshes; ++i)
            kept += BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(c.first + i)) != nullptr;
        EXPECT_EQ(kept, 0u);
    }
}

TEST_F(MeshTest, AZlibWrappedEntryReadsLikeItsPlainTwin)
{
    Mesh m = Quad(kMeshSurface | kMeshSkip2);
    m.surface.version = 4;
    m.surface.triangles.resize(3);
    m.surface.triangles[2].value = 99;
    m.trailing = 17;
    // Copied after the last change to m, so the two differ in the zlib flag alone.
    Mesh z = m;
    z.flags |= kMeshZlib;
    BigFileWriter w;
    Add(w, kMesh, m);
    Add(w, kTwin, z);
    Open(w);
    GDRV_st_Mesh* a = LoadMesh(kMesh);
    GDRV_st_Mesh* b = LoadMesh(kTwin);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The flags match although the file of b had the zlib bit set, so that bit is gone from the
    // loaded record.
    EXPECT_EQ(b->m_ulFlags, a->m_ulFlags);
    EXPECT_EQ(b->m_ucTrailing, 17);
    EXPECT_EQ(b->m_uwVertexCount, a->m_uwVertexCount);
    EXPECT_EQ(BufferBytes(b->m_pstVertexBuffer), BufferBytes(a->m_pstVertexBuffer));
    EXPECT_EQ(BufferBytes(b->m_pstIndexBuffer), BufferBytes(a->m_pstIndexBuffer));
    ASSERT_EQ(b->m_stSurface.m_ulTriangleCount, 3u);
    EXPECT_EQ(b->m_stSurface.m_astTriangles[2].m_ulValue, 99u);
    EXPECT_EQ(std::memcmp(a->m_afBoxMin, b->m_afBoxMin, sizeof a->m_afBoxMin), 0);
}

TEST_F(MeshTest, MorphStreamsFillTheirRangesOfOneBuffer)
{
    Mesh m = Quad(kMeshMorphs);
    // Three positions of 12 bytes make 36 bytes a stream, so stream 1 starts at byte 36 and the
    // two streams fill 72.
    m.morphVertices = 3;
    for (u32 s = 0; s < 2; ++s) {
        MeshMorphStream st;
        st.id = 100 + s;
        for (u32 v = 0; v < 3; ++v)
            st.positions.push_back({float(s), float(v), 7.0f});
        m.morphs.push_back(st);
    }
    m.trailing = 3;
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    const GDRV_st_MorphStreams* x = p->m_pstMorphs;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->m_uwRefCount, 1);
    EXPECT_EQ(x->m_uwVertexCount, 3);
    ASSERT_EQ(x->m_ulStreamCount, 2u);
    EXPECT_EQ(x->m_astStreams[1].m_ulId, 101u);
    EXPECT_EQ(x->m_astStreams[1].m_ulOffset, 36u);
    const std::vector<u8> bytes = BufferBytes(x->m_pstBuffer);
    ASSERT_EQ(bytes.size(), 72u);
    // Each position is (stream, vertex, 7). The three reads are x of vertex 0, y of vertex 1 and z
    // of vertex 2, all in stream 1.
    EXPECT_EQ(FloatAt(bytes, 36 + 0), 1.0f);
    EXPECT_EQ(FloatAt(bytes, 36 + 12 + 4), 1.0f);
    EXPECT_EQ(FloatAt(bytes, 36 + 24 + 8), 7.0f);
    EXPECT_EQ(p->m_ucTrailing, 3);
}

// Counts from the file that do not fit what is left, and index values past
// the vertices, refuse the entry.
TEST_F(MeshTest, CountsThatDoNotFitTheEntryRefuseIt)
{
    // The place in this vector is both the key offset and the number tested by the patches below
    // (5, 6 and 7), so a new case belongs at the end.
    std::vector<Mesh> damaged;
    {
        Mesh m = Quad();
        m.declaredVertexCount = 5000;  // more vertices than bytes
        damaged.push_back(m);
    }
    {
        Mesh m = Quad();
        // At two bytes an index this is 0xFFFFFFFE bytes, which still fits an unsigned 32-bit size
        // but would be -2 in a signed one.
        m.declaredIndexCount = 0x7FFFFFFF;
        damaged.push_back(m);
    }
    {
        Mesh m = Quad();
        m.stride = 40;  // a stride the records do not have
        damaged.push_back(m);
    }
    {
        Mesh m = Quad();
        m.subMeshes[0].vertexCount = 5;  // past the vertex buffer
        damaged.push_back(m);
    }
    {
        Mesh m = Quad();
        // Start 1 plus the six indices of two triangles ends at 7, one past the buffer.
        m.subMeshes[0].startIndex = 1;  // past the index buffer
        damaged.push_back(m);
    }
    {
        Mesh m = Quad(kMeshSurface);
        m.surface.triangles.resize(1);
        damaged.push_back(m);  // cut below: the triangle count stays
    }
    {
        Mesh m = Quad(kMeshMorphs);
        m.morphVertices = 2;
        m.morphs.resize(2);
        damaged.push_back(m);  // patched below: 200 x 60000 positions announced
    }
    {
        Mesh m = Quad(kMeshNoVertices | kMeshAuxiliary);
        m.vertices.clear();
        m.auxiliary.a.resize(3);
        damaged.push_back(m);  // cut below
    }
    {
        Mesh m = Quad();
        m.indices.back() = 9;  // a vertex the four-vertex buffer does not have
        damaged.push_back(m);
    }
    {
        Mesh m = Quad(kMeshSurface);
        m.surface.version = 5;  // a surface block newer than the reader knows
        damaged.push_back(m);
    }
    BigFileWriter w;
    for (std::size_t k = 0; k < damaged.size(); ++k) {
        Bytes payload = MakeMeshResource(damaged[k]);
        if (k == 5)
            payload.erase(payload.end() - 100, payload.end());
        if (k == 6) {
            // f, then v, then two streams of 4 + 24 bytes and the trailing byte.
            const std::size_t at = payload.size() - 1 - 56 - 3;
            payload[at] = 200;
            payload[at + 1] = 0x60;
            payload[at + 2] = 0xEA;
        }
        if (k == 7)
            payload.erase(payload.end() - 30, payload.end());
        w.Add(kMesh + u32(k), GDRV_C_uwTypeMesh, MakeEntry(payload));
    }
    // A sub-mesh palette longer than the rest of the entry.
    Bytes palette = MakeMeshResource(Quad());
    palette.resize(1 + 8 + 10);
    // The payload ends right after this length byte: it announces 200 bones and none follow.
    palette.push_back(200);
    w.Add(kMesh + 50, GDRV_C_uwTypeMesh, MakeEntry(palette));
    // And every shorter cut of a whole mesh.
    Mesh whole = Quad(kMeshSurface | kMeshMorphs);
    whole.morphVertices = 2;
    whole.morphs.resize(2);
    whole.surface.triangles.resize(1);
    const Bytes full = MakeMeshResource(whole);
    // Cuts of 1, 8, 15 bytes and so on, always short of the full size, since the whole entry would
    // load. Their keys start at kMesh + 101, clear of the cases above.
    for (std::size_t cut = 1; cut < full.size(); cut += 7)
        w.Add(kMesh + 100 + u32(cut), GDRV_C_uwTypeMesh, MakeEntry(Bytes(full.begin(), full.begin() + long(cut))));
    Open(w);
    // Besides the null result, the fixture's count of live objects at the end shows that no
    // refused load left a buffer behind.
    for (std::size_t k = 0; k < damaged.size(); ++k)
        EXPECT_EQ(LoadMesh(kMesh + u32(k)), nullptr) << k;
    EXPECT_EQ(LoadMesh(kMesh + 50), nullptr);
    for (std::size_t cut = 1; cut < full.size(); cut += 7)
        EXPECT_EQ(LoadMesh(kMesh + 100 + u32(cut)), nullptr) << cut;
}

TEST_F(MeshTest, ABufferThatCannotBeLockedDropsTheMesh)
{
    Mesh morph = Quad(kMeshMorphs);
    morph.morphVertices = 2;
    // One morph stream is enough to give the mesh its third buffer.
    morph.morphs.resize(1);
    BigFileWriter w;
    Add(w, kMesh, morph);
    Open(w);
    // The vertex buffer's lock, the index buffer's, the morph buffer's.
    for (u32 k = 0; k < 3; ++k) {
        // The machine lets k locks through and fails the next one, so k = 0, 1 and 2 hit the three
        // buffers in the order they are filled. It is set anew for each load.
        D3D9_fn_rstGetMachine().m_ulPassBufferLocks = k;
        D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 1;
        EXPECT_EQ(LoadMesh(kMesh), nullptr) << k;
        // At k = 2 the vertex and index buffers have already been made, and they must go with the
        // mesh.
        EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED), 0u) << k;
    }
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 0;
    // The same key loads once locks work again, so the three failures left nothing behind that
    // blocks it.
    EXPECT_NE(LoadMesh(kMesh), nullptr);
}

TEST_F(MeshTest, ReleasingTheLastReferenceFreesEverythingTheMeshHolds)
{
    Mesh m = Quad(kMeshSurface | kMeshMorphs);
    m.surface.triangles.resize(4);
    m.morphVertices = 4;
    m.morphs.resize(2);
    m.subMeshes[0].palette = {1, 2};
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    // A second holder.
    ++p->m_uwRefCount;
    // This gives back the test's own reference, 2 down to 1, and takes p off the fixture's list.
    // The second holder's reference is therefore released by hand below, as TearDown no longer
    // knows the mesh.
    Release(p);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_NE(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMesh)), nullptr);
    // The last reference: p must not be read after this, so the check goes by key.
    GDRV_fn_vReleaseMesh(p);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMesh)), nullptr);
    // The device objects went (the fixture checks none is left), and the
    // triangle list and palettes were freed (the leak checker would say).
    EXPECT_EQ(D3D9_fn_ulCountResources(Device(), D3DPOOL_MANAGED), 0u);
}

}  // namespace
}  // namespace kova_test
