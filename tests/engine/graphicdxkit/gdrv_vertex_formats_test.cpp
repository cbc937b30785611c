// Mesh vertex layouts: which layout a mesh gets, how each file record lands
// in its buffer, how compressed data decodes on the device (the constant)
// and on the processor, and the declarations the layouts draw with.
#include "tests/engine/graphicdxkit/gdrv_mesh_fixture.h"

#include <bit>
#include <cmath>

using namespace KovaTools;

namespace kova_test {
namespace {

// Base key of the meshes in these tests. Tests that need several count up from it (kMesh + 1 to
// kMesh + 3), so the keys within one archive stay distinct.
constexpr BIG_Key kMesh = 0x100;

// The selector reads the mesh flags and one capability bit of the driver, then writes both the
// format code and the stride into the mesh. No archive is needed; a bare mesh record with its
// flags filled in is enough.
TEST_F(MeshTest, TheLayoutFollowsTheFlagsAndTheDevicesDec3N)
{
    ASSERT_TRUE(Create());
    struct Case {
        u32 flags;
        bool dec3n;
        u8 code;
        u8 stride;
    };
    // Flag 0x4 brings the small strides. With DEC3N the stride is 32; without it two 4-byte packed
    // vectors become two vectors of four shorts, so 32 - 8 + 16 = 40. The rows without 0x4 keep
    // stride 64.
    const Case cases[] = {
        {0, true, 0, 64},      {0x4, true, 5, 32},     {0x4, false, 10, 40},
        {0x100, true, 15, 64}, {0x104, true, 21, 32},  {0x104, false, 27, 40},
        {0x1, true, 34, 64},   {0x5, true, 40, 32},    {0x5, false, 46, 40},
        {0x101, false, 34, 64}, {0x105, true, 40, 32},  // skinned wins over second colour
    };
    for (const Case& c : cases) {
        // The driver object outlives the row, so the bit is set or cleared in both branches;
        // otherwise a row would inherit the state of the one before it.
        if (c.dec3n)
            GDRV_g_poDriver->m_ulCapsFlags |= GDRV_C_ulCapsDec3N;
        else
            GDRV_g_poDriver->m_ulCapsFlags &= ~GDRV_C_ulCapsDec3N;
        GDRV_st_Mesh st{};
        st.m_ulFlags = c.flags;
        GDRV_fn_pstSelectMeshVertexFormat(&st);
        EXPECT_EQ(st.m_ucVertexFormat, c.code) << std::hex << c.flags << " " << c.dec3n;
        EXPECT_EQ(st.m_ucStride, c.stride) << std::hex << c.flags << " " << c.dec3n;
    }
}

// A packed word holds three signed 10-bit fields from bit 0 upwards. Full scale maps to full
// scale, so 511 becomes 32767, and 1 becomes 64 because 32767 / 511 is about 64.1.
TEST(VertexFormats, PackedWordsWidenToFullScaleShortsWithAZeroFourth)
{
    struct Case {
        s32 field;
        s16 widened;
    };
    const Case cases[] = {{511, 32767}, {-511, -32767}, {0, 0}, {1, 64}, {-1, -64}};
    for (const Case& c : cases) {
        // The mask keeps the two's complement bits of a negative field inside its ten bits: -511
        // becomes 0x201. Without it the sign bits would spill into the neighbouring fields.
        const u32 ulField = static_cast<u32>(c.field) & 0x3FF;
        // Filled with ones, so that the zero expected in the fourth short shows that the function
        // wrote it.
        s16 aw[4] = {1, 1, 1, 1};
        // The same field goes in at bits 0, 10 and 20. The top two bits are set to show that they
        // do not leak into the fourth short.
        GDRV_fn_vWidenPackedWord(ulField | ulField << 10 | ulField << 20 | 0xC0000000u, aw);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(aw[i], c.widened) << c.field;
        EXPECT_EQ(aw[3], 0);
    }
    // Each field in its own bits.
    s16 aw[4];
    // Three different fields (511, -511, 0) catch a swapped order, which the loop above cannot see
    // because its three fields are equal.
    GDRV_fn_vWidenPackedWord(511u | (0x3FFu & u32(-511)) << 10, aw);
    EXPECT_EQ(aw[0], 32767);
    EXPECT_EQ(aw[1], -32767);
    EXPECT_EQ(aw[2], 0);
}

// A coordinate keeps its fraction and is scaled by 255 with truncation: -0.25 wraps to 0.75, and
// 0.75 * 255 = 191.25 gives 191. Positive whole numbers end at 255 and not at 0, while zero and -1
// give 0. Huge, infinite and NaN inputs give 0 too.
TEST(VertexFormats, CoordinatePairsWrapIntoTheUnitRangeBeforePacking)
{
    struct Case {
        f32 value;
        u32 byte;
    };
    const Case cases[] = {{1.0f, 255}, {-0.25f, 191}, {0.0f, 0}, {2.0f, 255}, {-1.0f, 0}, {3.5f, 127},
                          {1e30f, 0},  {-1e30f, 0},   {std::nanf(""), 0}, {INFINITY, 0}};
    for (const Case& c : cases) {
        // The first coordinate lands in bytes 3 and 1, the second in bytes 2 and 0. The fixed 0.5
        // must give 127 (127.5 truncated) whatever the first value is, even NaN.
        const u32 ul = GDRV_fn_ulPackCoordinatePair(c.value, 0.5f);
        EXPECT_EQ(ul >> 24, c.byte) << c.value;
        EXPECT_EQ((ul >> 8) & 0xFF, c.byte) << c.value;
        EXPECT_EQ((ul >> 16) & 0xFF, 127u);
        EXPECT_EQ(ul & 0xFF, 127u);
    }
}

// Bits 2 to 4 of byte 2 form a code. Codes 1 to 4 mean 8 bytes times the code; the others take 16
// bytes times byte 3, so code 5 with byte 3 at 2 gives 32.
TEST(VertexFormats, PackedEntrySizesFollowBitsTwoToFourOfByteTwo)
{
    struct Case {
        u8 byte2;
        u8 byte3;
        s32 size;
    };
    // Byte 3 is 9 wherever it must be ignored, since using it would give 144. The last row sets
    // the bits of byte 2 outside the code and still expects 8.
    const Case cases[] = {{0x04, 9, 8},  {0x08, 9, 16}, {0x0C, 9, 24}, {0x10, 9, 32}, {0x00, 3, 48},
                          {0x14, 2, 32}, {0x18, 1, 16}, {0x1C, 0, 0},  {0xE3 | 0x04, 9, 8}};
    for (const Case& c : cases) {
        const u8 auc[4] = {0, 0, c.byte2, c.byte3};
        EXPECT_EQ(GDRV_fn_lGetPackedEntrySize(auc), c.size) << int(c.byte2);
    }
}

TEST(VertexFormats, TheDecompressionConstantsHaveTheirBitPatterns)
{
    // The exact bits are the strict check. The tolerance below spans several float steps at this
    // magnitude and only ties the pattern to its formula.
    EXPECT_EQ(std::bit_cast<u32>(GDRV_fn_fDecompressK1()), 0x30800200u);
    EXPECT_NEAR(GDRV_fn_fDecompressK1(), 1.0 / (32767.0 * 32767.0), 1e-15);
}

// Skinned float records, in both file forms, end with weight 4 and index 4 at 0.
TEST_F(MeshTest, SkinnedFloatVerticesEndWithTheFourthWeightAndIndexAtZero)
{
    // The two records differ in the real colour flag alone. Both must end in the same 64-byte
    // layout, and only the source of the colour word changes.
    BigFileWriter w;
    Add(w, kMesh, Quad(kMeshSkinned | kMeshRealColour));
    Add(w, kMesh + 1, Quad(kMeshSkinned));
    Open(w);
    for (u32 k = 0; k < 2; ++k) {
        GDRV_st_Mesh* p = LoadMesh(kMesh + k);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_ucVertexFormat, GDRV_C_ucFormatSkinnedFloat);
        const std::vector<u8> v = BufferBytes(p->m_pstVertexBuffer);
        ASSERT_EQ(v.size(), 4u * 64);
        for (u32 i = 0; i < 4; ++i) {
            const u32 at = 64 * i;
            // Bytes 28 to 31 are the weights and 32 to 35 the indices. The writer stores 99 and 7
            // in the fourth places, so a zero here proves that the load cleared them.
            EXPECT_EQ(v[at + 31], 0) << k << " " << i;
            EXPECT_EQ(v[at + 35], 0) << k << " " << i;
            // The writer's weights {200, 40, 15, 99} and indices {3, 2, 1, 7} as they sit in memory.
            EXPECT_EQ(v[at + 28], 200);
            EXPECT_EQ(v[at + 30], 15);
            EXPECT_EQ(v[at + 32], 3);
            EXPECT_EQ(v[at + 34], 1);
            EXPECT_FLOAT_EQ(FloatAt(v, at + 12), 0.25f * i);
            EXPECT_FLOAT_EQ(FloatAt(v, at + 44), 1.0f);  // normal z
            EXPECT_FLOAT_EQ(FloatAt(v, at + 48), 1.0f);  // tangent x
        }
        // A real colour, or the pair (1.0, -0.25) packed.
        EXPECT_EQ(WordAt(v, 64 + 20), k == 0 ? 0x80FF4021u : 0xFFBFFFBFu);
    }
}

TEST_F(MeshTest, CompressedPositionsComeBackWithinHalfExtentOver32767)
{
    Mesh m = Quad(kMeshCompressed);
    // Odd positions that no scale hits exactly.
    m.vertices[1].position = {2.718f, -1.414f, 0.577f};
    m.vertices[2].position = {0.3333f, 1.9f, 0.1f};
    BigFileWriter w;
    Add(w, kMesh, m);
    Open(w);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ucVertexFormat, GDRV_C_ucFormatPackedDec3N);
    EXPECT_EQ(p->m_ulFlags & GDRV_C_ulMeshCompressed, GDRV_C_ulMeshCompressed);
    // The frame gives the centre and half extent that the 16-bit positions are relative to. One
    // step of such a position is half / 32767, which is the error allowed below.
    std::array<float, 3> centre{};
    float half = 0;
    MeshDecompressFrame(m, &centre, &half);
    const float tolerance = half / 32767.0f;
    // The box scan decodes every position.
    f32 afBox[6];
    // The scan runs before the expansion, while the mesh still holds compressed positions. It
    // fills the minimum into the first three floats and the maximum into the last three.
    GDRV_fn_vDecompressMeshPositions(afBox, p);
    for (u32 a = 0; a < 3; ++a) {
        EXPECT_NEAR(afBox[a], p->m_afBoxMin[a], tolerance) << a;
        EXPECT_NEAR(afBox[3 + a], p->m_afBoxMax[a], tolerance) << a;
    }
    // Expanded to floats on the processor: positions, coordinates, normals.
    ASSERT_EQ(GDRV_fn_pstExpandCompressedMesh(p), p);
    // The expansion works in place and returns the same mesh. Format, stride and flag have to
    // change together with the buffer, because draws and decoding rely on them to agree.
    EXPECT_EQ(p->m_ucVertexFormat, GDRV_C_ucFormatFloat);
    EXPECT_EQ(p->m_ucStride, 64);
    EXPECT_EQ(p->m_ulFlags & GDRV_C_ulMeshCompressed, 0u);
    // Read only after the expansion, so that these are the bytes of the float layout.
    const std::vector<u8> v = BufferBytes(p->m_pstVertexBuffer);
    ASSERT_EQ(v.size(), 4u * 64);
    // Offsets in the 64-byte vertex: position 0, three coordinate pairs from 12, colour 36, normal
    // 40, tangent 52. Hence normal z is at 40 + 8 = 48.
    for (u32 i = 0; i < 4; ++i) {
        for (u32 a = 0; a < 3; ++a)
            EXPECT_NEAR(FloatAt(v, 64 * i + 4 * a), m.vertices[i].position[a], tolerance) << i << " " << a;
        EXPECT_FLOAT_EQ(FloatAt(v, 64 * i + 12), 0.25f * i);
        EXPECT_FLOAT_EQ(FloatAt(v, 64 * i + 24), -0.5f);  // TEXCOORD1 v
        EXPECT_FLOAT_EQ(FloatAt(v, 64 * i + 28), 1.5f);   // TEXCOORD2 u
        EXPECT_EQ(WordAt(v, 64 * i + 36), 0x80FF4020u + i);
        EXPECT_FLOAT_EQ(FloatAt(v, 64 * i + 48), 1.0f);  // normal z
        EXPECT_FLOAT_EQ(FloatAt(v, 64 * i + 52), 1.0f);  // tangent x
    }
}

TEST_F(MeshTest, WithoutDec3NPackedNormalsWidenToShorts)
{
    // The capability has to go before Open, and the assertion after it confirms that the driver
    // took the change over.
    D3D9_fn_rstGetMachine().m_stCaps.DeclTypes &= ~D3DDTCAPS_DEC3N;
    BigFileWriter w;
    Mesh m = Quad(kMeshCompressed | kMeshSkinned);
    // Axis vectors on different components make the places tell: normal x at 24, tangent y at 32 +
    // 2 = 34. The fourth shorts, at 30 and 38, stay 0.
    m.vertices[0].normal = {1, 0, 0};
    m.vertices[0].tangent = {0, -1, 0};
    Add(w, kMesh, m);
    Add(w, kMesh + 1, Quad(kMeshCompressed | kMeshSecondColour));
    Open(w);
    ASSERT_EQ(GDRV_g_poDriver->m_ulCapsFlags & GDRV_C_ulCapsDec3N, 0u);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ucVertexFormat, GDRV_C_ucFormatSkinnedShort);
    EXPECT_EQ(p->m_ucStride, 40);
    const std::vector<u8> v = BufferBytes(p->m_pstVertexBuffer);
    ASSERT_EQ(v.size(), 4u * 40);
    EXPECT_EQ(ShortAt(v, 24), 32767);
    EXPECT_EQ(ShortAt(v, 30), 0);
    EXPECT_EQ(ShortAt(v, 34), -32767);
    EXPECT_EQ(ShortAt(v, 38), 0);
    // The pair (1.0, -0.25) packed into COLOR0, weights and indices as stored.
    EXPECT_EQ(WordAt(v, 12), 0xFFBFFFBFu);
    EXPECT_EQ(v[16], 200);
    // This layout keeps the fourth index as stored, unlike the skinned float layout, which zeroes
    // it.
    EXPECT_EQ(v[23], 7);
    GDRV_st_Mesh* q = LoadMesh(kMesh + 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->m_ucVertexFormat, GDRV_C_ucFormatColour2Short);
    const std::vector<u8> c = BufferBytes(q->m_pstVertexBuffer);
    ASSERT_EQ(c.size(), 4u * 40);
    EXPECT_EQ(WordAt(c, 16), 0x11223344u);
    EXPECT_EQ(ShortAt(c, 28), 32767);  // normal z
}

TEST_F(MeshTest, TheDecompressionConstantGoesToC118AtVertexLevelsThreeToFive)
{
    BigFileWriter w;
    Add(w, kMesh, Quad(kMeshCompressed));
    Add(w, kMesh + 1, Quad());
    Open(w);
    ASSERT_EQ(GDRV_fn_lDecompressRegister(), 118);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    GDRV_fn_vSetMeshDecompressConstants(p);
    f32 af[4] = {};
    ASSERT_EQ(Device()->GetVertexShaderConstantF(118, af, 1), D3D_OK);
    // Box (-1, -2, 0) to (3, 2, 1): centre (1, 0, 0.5), half extent 2.
    EXPECT_FLOAT_EQ(af[0], 1.0f);
    EXPECT_FLOAT_EQ(af[1], 0.0f);
    EXPECT_FLOAT_EQ(af[2], 0.5f);
    // The fourth component is the half extent times the constant, compared exactly because both
    // sides form the same float product.
    EXPECT_EQ(af[3], 2.0f * GDRV_fn_fDecompressK1());
    // A float mesh (stride 64) sets nothing.
    const f32 afZero[4] = {};
    // The register still holds the upload from above. Clearing it first makes any write for the
    // float mesh visible.
    Device()->SetVertexShaderConstantF(118, afZero, 1);
    GDRV_fn_vSetMeshDecompressConstants(LoadMesh(kMesh + 1));
    ASSERT_EQ(Device()->GetVertexShaderConstantF(118, af, 1), D3D_OK);
    EXPECT_EQ(af[3], 0.0f);
}

TEST_F(MeshTest, AVertexLevelWithoutTheRegisterExpandsCompressedMeshesAndUploadsNothing)
{
    // The lower shader version is set before the archive opens. There is then no register for the
    // decompression constant, so the load itself expands the mesh, and the flag is clear as soon
    // as LoadMesh returns.
    D3D9_fn_rstGetMachine().m_stCaps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    BigFileWriter w;
    Add(w, kMesh, Quad(kMeshCompressed | kMeshSecondColour));
    Open(w);
    ASSERT_EQ(GDRV_fn_lDecompressRegister(), -1);
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ulFlags & GDRV_C_ulMeshCompressed, 0u);
    EXPECT_EQ(p->m_ucVertexFormat, GDRV_C_ucFormatColour2Float);
    EXPECT_EQ(p->m_ucStride, 64);
    const std::vector<u8> v = BufferBytes(p->m_pstVertexBuffer);
    ASSERT_EQ(v.size(), 4u * 64);
    EXPECT_NEAR(FloatAt(v, 64 + 0), 3.0f, 2.0f / 32767);
    EXPECT_EQ(WordAt(v, 64 + 28), 0x11223344u);  // COLOR1
    EXPECT_EQ(WordAt(v, 64 + 36), 0x80FF4021u);  // COLOR0
    // Even asked for a compressed mesh, nothing reaches the device.
    const u32 ulInvalid = D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls;
    // With stride 64 the call would do nothing anyway, as for a float mesh. Stride 32 makes the
    // mesh look compressed, so only the lack of a register can stop the upload. The stride is put
    // back afterwards to match the buffer.
    p->m_ucStride = 32;
    GDRV_fn_vSetMeshDecompressConstants(p);
    p->m_ucStride = 64;
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls, ulInvalid);
}

TEST_F(MeshTest, TheCpuTriangleListDecodesTheFirstSubMeshesTriangles)
{
    BigFileWriter w;
    Add(w, kMesh, Quad(kMeshCompressed));
    Add(w, kMesh + 1, Quad());
    Mesh strip = Quad();
    strip.subMeshes[0].primitiveType = 5;
    Add(w, kMesh + 2, strip);
    Add(w, kMesh + 3, Quad(kMeshSkinned));
    Open(w);
    for (u32 k = 0; k < 2; ++k) {
        GDRV_st_Mesh* p = LoadMesh(kMesh + k);
        ASSERT_NE(p, nullptr);
        // The return value is the number of triangles made by this call, so a second call gives 0
        // although the list exists.
        ASSERT_EQ(GDRV_fn_lExpandMeshToCpu(p), 2);
        // Once made, it stays.
        EXPECT_EQ(GDRV_fn_lExpandMeshToCpu(p), 0);
        ASSERT_EQ(p->m_stSurface.m_ulTriangleCount, 2u);
        const GDRV_st_MeshTriangle& t = p->m_stSurface.m_astTriangles[1];  // corners 0, 2, 3
        // Positions and colours take four floats a corner, coordinates two. Index 4 is x of the
        // second corner (vertex 2) and index 9 is y of the third (vertex 3); coordinate 4 is u of
        // vertex 3, 0.25 * 3 = 0.75.
        EXPECT_NEAR(t.m_afPositions[4], 3.0f, 2.0f / 32767) << k;
        EXPECT_NEAR(t.m_afPositions[9], 2.0f, 2.0f / 32767) << k;
        EXPECT_FLOAT_EQ(t.m_afColours[4 + 0], 1.0f);             // red 0xFF
        EXPECT_NEAR(t.m_afColours[4 + 1], 0x40 / 255.0f, 1e-6);  // green
        EXPECT_NEAR(t.m_afColours[4 + 3], 0x80 / 255.0f, 1e-6);  // alpha
        EXPECT_FLOAT_EQ(t.m_afCoordinates[2], 0.5f);
        EXPECT_FLOAT_EQ(t.m_afCoordinates[4], 0.75f);
    }
    // Primitive type 5 and skinned meshes make no list. Their 0 is the same value as for a list
    // already made, so callers cannot tell the cases apart by it.
    EXPECT_EQ(GDRV_fn_lExpandMeshToCpu(LoadMesh(kMesh + 2)), 0);
    EXPECT_EQ(GDRV_fn_lExpandMeshToCpu(LoadMesh(kMesh + 3)), 0);
}

TEST_F(MeshTest, TheDeclarationsOfTheMeshLayoutsAreMadeInTheDriversArray)
{
    ASSERT_TRUE(Create());
    GDRV_fn_vCreateVertexDeclarations();
    GDRV_cl_Driver* d = GDRV_g_poDriver;
    ASSERT_EQ(d->m_uwDeclarationCount, GDRV_C_ulDeclarationCount);
    // These are the codes that the layout selection hands out. The slot after each must be filled
    // as well, whereas others, such as 2, stay null.
    for (u32 code : {0u, 5u, 10u, 15u, 21u, 27u, 34u, 40u, 46u}) {
        EXPECT_NE(d->m_ppDeclarations[code], nullptr) << code;
        EXPECT_NE(d->m_ppDeclarations[code + 1], nullptr) << code + 1;
    }
    EXPECT_NE(d->m_ppDeclarations[52], nullptr);
    EXPECT_EQ(d->m_ppDeclarations[2], nullptr);
    // Made again, the old ones are released (the fixture checks none is left).
    GDRV_fn_vCreateVertexDeclarations();
    EXPECT_NE(d->m_ppDeclarations[46], nullptr);
    // A draw with a mesh layout is a valid call.
    BigFileWriter w;
    Add(w, kMesh, Quad());
    ASSERT_TRUE(OpenMain(w));
    GDRV_st_Mesh* p = LoadMesh(kMesh);
    ASSERT_NE(p, nullptr);
    // Declaration, stream and indices must agree with the mesh before the draw; the stride comes
    // from the mesh, not from the declaration.
    GDRV_fn_vSetVertexDeclaration(p->m_ucVertexFormat);
    d->vSetStreamSource(0, p->m_pstVertexBuffer, 0, p->m_ucStride);
    d->vSetIndices(p->m_pstIndexBuffer);
    const D3D9_st_DeviceCounters stBefore = D3D9_fn_stGetCounters(Device());
    Device()->BeginScene();
    GDRV_fn_vDrawSubMesh(&p->m_astSubMeshes[0], 0);
    Device()->EndScene();
    const D3D9_st_DeviceCounters stAfter = D3D9_fn_stGetCounters(Device());
    EXPECT_EQ(stAfter.m_ulDraws, stBefore.m_ulDraws + 1);
    EXPECT_EQ(stAfter.m_ullPrimitives, stBefore.m_ullPrimitives + 2);
    EXPECT_EQ(stAfter.m_ulInvalidCalls, stBefore.m_ulInvalidCalls);
    // Unbinds the mesh's buffers so that the device does not keep them in use past the test.
    d->vSetStreamSource(0, nullptr, 0, 0);
    d->vSetIndices(nullptr);
}

}  // namespace
}  // namespace kova_test
