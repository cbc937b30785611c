// Shader objects from microcode, integer and boolean constants, clip planes,
// render-target read-back and the format table.
#include "d3d9_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Checks a Direct3D 9 device through its public interface: shaders are built from a hand-written
// SPIR-V module, state is set, read back and reset, and cleared pixels are copied out of the back
// buffer. The device tests share one fixture that supplies m_pDevice, while the format table test
// needs no device. Most refusals are checked twice, by the returned code and by the running count
// from Invalids(), so adding or removing a refused call in a test means changing its expected
// count too. The two values here are SPIR-V execution models, and EmptyShader writes them into the
// entry point to choose the stage.
constexpr DWORD kVertexModel = 0;
constexpr DWORD kFragmentModel = 4;

// The smallest module a device takes: an empty "main" of the given stage.
std::vector<DWORD> EmptyShader(DWORD ulModel)
{
    // The first word of an instruction holds its length in words in the upper half and its opcode
    // in the lower: (5u << 16) | 15 is a five-word OpEntryPoint. The id bound 5 is one above the
    // highest id used, %4. 0x6E69616D is "main" in little-endian byte order, and the zero word
    // after it ends the string. The whole is 30 words, and tests below edit it by position, so a
    // change of layout here moves their offsets.
    return {
        0x07230203, 0x00010000, 0, 5, 0,          // magic, version 1.0, generator, id bound, schema
        (2u << 16) | 17, 1,                       // OpCapability Shader
        (3u << 16) | 14, 0, 1,                    // OpMemoryModel Logical GLSL450
        (5u << 16) | 15, ulModel, 1, 0x6E69616D, 0,  // OpEntryPoint <model> %1 "main"
        (2u << 16) | 19, 2,                       // %2 = OpTypeVoid
        (3u << 16) | 33, 3, 2,                    // %3 = OpTypeFunction %2
        (5u << 16) | 54, 2, 1, 0, 3,              // %1 = OpFunction %2 None %3
        (2u << 16) | 248, 4,                      // %4 = OpLabel
        (1u << 16) | 253,                         // OpReturn
        (1u << 16) | 56,                          // OpFunctionEnd
        D3DSHADER_END,
    };
}

class D3D9_Shaders : public D3D9_Test {
protected:
    // The tests use m_pDevice from their first statement, so it must exist once this returns.
    void SetUp() override
    {
        D3D9_Test::SetUp();
        CreateDefault();
    }
};

TEST_F(D3D9_Shaders, MicrocodeMakesAShaderOfItsOwnStageOnly)
{
    const std::vector<DWORD> aulVertex = EmptyShader(kVertexModel);
    IDirect3DVertexShader9* pVertex = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader(aulVertex.data(), &pVertex), D3D_OK);

    UINT ulSize = 0;
    // With no buffer, GetFunction only reports the size in bytes: 30 words give 120, the end
    // marker included. The second call then passes that size along with a buffer of that length.
    ASSERT_EQ(pVertex->GetFunction(nullptr, &ulSize), D3D_OK);
    EXPECT_EQ(ulSize, aulVertex.size() * sizeof(DWORD));
    std::vector<DWORD> aulBack(aulVertex.size());
    ASSERT_EQ(pVertex->GetFunction(aulBack.data(), &ulSize), D3D_OK);
    EXPECT_EQ(aulBack, aulVertex);
    IDirect3DDevice9* pOwner = nullptr;
    // GetDevice hands out a counted reference, hence the Release below.
    ASSERT_EQ(pVertex->GetDevice(&pOwner), D3D_OK);
    EXPECT_EQ(pOwner, m_pDevice);
    pOwner->Release();

    IDirect3DPixelShader9* pPixel = nullptr;
    // The entry point names the vertex stage, so the pixel shader call must refuse the same words
    // that made a vertex shader above.
    EXPECT_EQ(m_pDevice->CreatePixelShader(aulVertex.data(), &pPixel), D3DERR_INVALIDCALL);
    EXPECT_EQ(pPixel, nullptr);
    EXPECT_EQ(Invalids(), 1u);
    const std::vector<DWORD> aulPixel = EmptyShader(kFragmentModel);
    ASSERT_EQ(m_pDevice->CreatePixelShader(aulPixel.data(), &pPixel), D3D_OK);

    pVertex->Release();
    pPixel->Release();
}

TEST_F(D3D9_Shaders, ForeignShortOrAmbiguousMicrocodeIsRefused)
{
    // One word with no end marker: the refusal has to come from this word alone, since a search
    // for the end would run past the array.
    const DWORD aulGarbage[] = {0xDEADBEEF};
    // The magic number is right, but the header needs five words and only one comes before the end
    // marker.
    std::vector<DWORD> aulHeaderOnly = {0x07230203, D3DSHADER_END};
    // Cut after the entry point's label: the function never ends.
    std::vector<DWORD> aulCut = EmptyShader(kVertexModel);
    // Drops the last three words, OpReturn, OpFunctionEnd and the end marker; the marker is then
    // put back, so that only the function is incomplete.
    aulCut.erase(aulCut.end() - 3, aulCut.end());
    aulCut.push_back(D3DSHADER_END);
    // A second entry point makes the stage ambiguous.
    std::vector<DWORD> aulTwo = EmptyShader(kVertexModel);
    const std::vector<DWORD> aulEntry = {(5u << 16) | 15, kFragmentModel, 1, 0x6E69616D, 0};
    // Word 10 is where the existing entry point starts: 5 header words, 2 of OpCapability and 3 of
    // OpMemoryModel. Afterwards a fragment and a vertex entry point both name %1.
    aulTwo.insert(aulTwo.begin() + 10, aulEntry.begin(), aulEntry.end());
    // A word count of zero is no instruction.
    std::vector<DWORD> aulZero = EmptyShader(kVertexModel);
    // Word 5 opens the first instruction. Writing 17 keeps the opcode but clears the length, so a
    // reader that steps by the length would never move on.
    aulZero[5] = 17;

    // The list type is spelled out because the array and the vectors' data() would not deduce to
    // one common element type.
    for (const DWORD* pulCode : std::initializer_list<const DWORD*>{aulGarbage, aulHeaderOnly.data(), aulCut.data(), aulTwo.data(), aulZero.data()}) {
        IDirect3DVertexShader9* p = nullptr;
        EXPECT_EQ(m_pDevice->CreateVertexShader(pulCode, &p), D3DERR_INVALIDCALL);
        EXPECT_EQ(p, nullptr);
    }
    IDirect3DVertexShader9* p = nullptr;
    EXPECT_EQ(m_pDevice->CreateVertexShader(nullptr, &p), D3DERR_INVALIDCALL);
    // Five from the loop and one for the null code pointer.
    EXPECT_EQ(Invalids(), 6u);
}

TEST_F(D3D9_Shaders, ShadersSurviveAResetAndBindOnlyAsTheirOwnKind)
{
    const std::vector<DWORD> aulVertex = EmptyShader(kVertexModel);
    const std::vector<DWORD> aulPixel = EmptyShader(kFragmentModel);
    IDirect3DVertexShader9* pVertex = nullptr;
    IDirect3DPixelShader9* pPixel = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader(aulVertex.data(), &pVertex), D3D_OK);
    ASSERT_EQ(m_pDevice->CreatePixelShader(aulPixel.data(), &pPixel), D3D_OK);
    // Taken while both shaders are alive; the later counts are compared with it, so the fixture's
    // own objects do not matter.
    const u32 ulLive = D3D9_fn_ulLiveObjects();

    // The engine hands shaders over as untyped pointers; a pixel shader
    // given as the vertex shader must not be taken.
    void* pAnyPixel = pPixel;
    EXPECT_EQ(m_pDevice->SetVertexShader(static_cast<IDirect3DVertexShader9*>(pAnyPixel)), D3DERR_INVALIDCALL);
    void* pAnyVertex = pVertex;
    EXPECT_EQ(m_pDevice->SetPixelShader(static_cast<IDirect3DPixelShader9*>(pAnyVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(Invalids(), 2u);
    ASSERT_EQ(m_pDevice->SetVertexShader(pVertex), D3D_OK);
    ASSERT_EQ(m_pDevice->SetPixelShader(pPixel), D3D_OK);

    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters();
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive);
    // Starts out non-null, so that reading null afterwards shows both that Reset unbound the
    // shader and that the getter wrote its answer.
    IDirect3DVertexShader9* pBound = pVertex;
    ASSERT_EQ(m_pDevice->GetVertexShader(&pBound), D3D_OK);
    EXPECT_EQ(pBound, nullptr);
    UINT ulSize = 0;
    EXPECT_EQ(pVertex->GetFunction(nullptr, &ulSize), D3D_OK);
    EXPECT_EQ(ulSize, aulVertex.size() * sizeof(DWORD));
    // Bound again so that the end of the test can see the device's own reference keep the shader
    // alive.
    ASSERT_EQ(m_pDevice->SetVertexShader(pVertex), D3D_OK);

    // A shader of another device is refused as well.
    IDirect3DDevice9* pOther = nullptr;
    D3DPRESENT_PARAMETERS stOther = D3D9_fn_stWindowedParameters();
    ASSERT_EQ(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, D3D9_fn_hTestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                   &stOther, &pOther),
              D3D_OK);
    EXPECT_EQ(pOther->SetVertexShader(pVertex), D3DERR_INVALIDCALL);
    pOther->Release();

    pVertex->Release();
    pPixel->Release();
    // Still bound: the device keeps the vertex shader until it lets it go.
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive - 1);
    ASSERT_EQ(m_pDevice->SetVertexShader(nullptr), D3D_OK);
    // The pixel shader went with its last Release, as Reset had unbound it. The vertex shader goes
    // only now, with the binding.
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive - 2);
}

TEST_F(D3D9_Shaders, IntegerAndBooleanRegistersKeepWhatIsSetUntilAReset)
{
    const int alInts[8] = {1, -2, 3, 4, 5, 6, -7, 8};
    const BOOL alBools[3] = {TRUE, FALSE, TRUE};
    // Integer counts are in registers of four ints, so 2 registers take all 8 values and fill 14
    // and 15. Boolean counts are in single values: 3 from register 13 fill 13 to 15. Both ranges
    // end on the last register.
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantI(14, alInts, 2), D3D_OK);
    ASSERT_EQ(m_pDevice->SetPixelShaderConstantI(0, alInts, 1), D3D_OK);
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantB(13, alBools, 3), D3D_OK);
    ASSERT_EQ(m_pDevice->SetPixelShaderConstantB(1, alBools, 2), D3D_OK);

    int alBack[8] = {};
    ASSERT_EQ(m_pDevice->GetVertexShaderConstantI(14, alBack, 2), D3D_OK);
    EXPECT_TRUE(std::equal(alInts, alInts + 8, alBack));
    ASSERT_EQ(m_pDevice->GetPixelShaderConstantI(0, alBack, 1), D3D_OK);
    EXPECT_TRUE(std::equal(alInts, alInts + 4, alBack));
    BOOL alBoolBack[3] = {};
    ASSERT_EQ(m_pDevice->GetVertexShaderConstantB(13, alBoolBack, 3), D3D_OK);
    EXPECT_TRUE(std::equal(alBools, alBools + 3, alBoolBack));
    ASSERT_EQ(m_pDevice->GetPixelShaderConstantB(1, alBoolBack, 2), D3D_OK);
    EXPECT_TRUE(std::equal(alBools, alBools + 2, alBoolBack));
    // The other stage's registers are its own.
    ASSERT_EQ(m_pDevice->GetPixelShaderConstantI(14, alBack, 1), D3D_OK);
    // The earlier read left 1 here, so 0 shows that the call wrote the pixel stage's untouched
    // register.
    EXPECT_EQ(alBack[0], 0);

    // There are 16 registers, and start plus count may not pass that. 16 + 1 starts outside, while
    // 15 + 2 and 14 + 3 start inside and end at 17, which must be refused too.
    EXPECT_EQ(m_pDevice->SetVertexShaderConstantI(16, alInts, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->SetVertexShaderConstantI(15, alInts, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->GetPixelShaderConstantI(16, alBack, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->SetPixelShaderConstantB(16, alBools, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->GetVertexShaderConstantB(14, alBoolBack, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->SetVertexShaderConstantB(0, nullptr, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(Invalids(), 6u);

    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters();
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    ASSERT_EQ(m_pDevice->GetVertexShaderConstantI(14, alBack, 2), D3D_OK);
    EXPECT_TRUE(std::all_of(alBack, alBack + 8, [](int l) { return l == 0; }));
    ASSERT_EQ(m_pDevice->GetVertexShaderConstantB(13, alBoolBack, 3), D3D_OK);
    EXPECT_TRUE(std::all_of(alBoolBack, alBoolBack + 3, [](BOOL b) { return b == FALSE; }));
}

TEST_F(D3D9_Shaders, ClipPlanesBelowTheCapsRoundTripUntilAReset)
{
    D3DCAPS9 stCaps = {};
    ASSERT_EQ(m_pDevice->GetDeviceCaps(&stCaps), D3D_OK);
    // Six planes make 5 the last valid index and 6 the first refused one, as used below.
    EXPECT_EQ(stCaps.MaxUserClipPlanes, 6u);

    const float afPlane[4] = {0.0f, 0.0f, 1.0f, -2.5f};
    ASSERT_EQ(m_pDevice->SetClipPlane(5, afPlane), D3D_OK);
    float afBack[4] = {};
    ASSERT_EQ(m_pDevice->GetClipPlane(5, afBack), D3D_OK);
    EXPECT_TRUE(std::equal(afPlane, afPlane + 4, afBack));
    EXPECT_EQ(m_pDevice->SetClipPlane(6, afPlane), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->GetClipPlane(6, afBack), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->SetClipPlane(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(Invalids(), 3u);

    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters();
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    ASSERT_EQ(m_pDevice->GetClipPlane(5, afBack), D3D_OK);
    EXPECT_TRUE(std::all_of(afBack, afBack + 4, [](float f) { return f == 0.0f; }));
}

TEST_F(D3D9_Shaders, AClearedBackBufferReadsBackIntoASystemMemorySurfaceOfItsSize)
{
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    // A rectangle clear touches only its pixels.
    const D3DRECT stCorner = {0, 0, 2, 1};
    ASSERT_EQ(m_pDevice->Clear(1, &stCorner, D3DCLEAR_TARGET, 0x00112233, 1.0f, 0), D3D_OK);

    IDirect3DSurface9* pBack = nullptr;
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), D3D_OK);
    IDirect3DSurface9* pCopy = nullptr;
    // Size and format must equal the back buffer's, and the pool must be system memory; the
    // refusals further down change one of these at a time.
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->GetRenderTargetData(pBack, pCopy), D3D_OK);
    D3DLOCKED_RECT stLocked = {};
    ASSERT_EQ(pCopy->LockRect(&stLocked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Steps rows by the returned pitch, which may exceed 640 * 4. It reads through stLocked, so it
    // is valid only until UnlockRect. All 32 bits are compared, including the unused top byte,
    // which comes back as each clear gave it.
    auto Texel = [&](u32 x, u32 y) {
        DWORD ul;
        std::memcpy(&ul, static_cast<const u8*>(stLocked.pBits) + y * stLocked.Pitch + x * 4, 4);
        return ul;
    };
    EXPECT_EQ(Texel(0, 0), 0x00112233u);
    EXPECT_EQ(Texel(1, 0), 0x00112233u);
    EXPECT_EQ(Texel(2, 0), 0xFF336699u);
    EXPECT_EQ(Texel(0, 1), 0xFF336699u);
    EXPECT_EQ(Texel(639, 479), 0xFF336699u);
    pCopy->UnlockRect();

    // Another size, another format or another pool is no copy of the target.
    IDirect3DSurface9* pSmall = nullptr;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pSmall, nullptr),
              D3D_OK);
    IDirect3DSurface9* pOtherFormat = nullptr;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pOtherFormat,
                                                     nullptr),
              D3D_OK);
    IDirect3DSurface9* pVideo = nullptr;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &pVideo, nullptr),
              D3D_OK);
    // Counting from here keeps the four refusals below independent of what came before.
    const u32 ulBefore = Invalids();
    EXPECT_EQ(m_pDevice->GetRenderTargetData(pBack, pSmall), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->GetRenderTargetData(pBack, pOtherFormat), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->GetRenderTargetData(pBack, pVideo), D3DERR_INVALIDCALL);
    // Only render targets are read back.
    EXPECT_EQ(m_pDevice->GetRenderTargetData(pCopy, pCopy), D3DERR_INVALIDCALL);
    EXPECT_EQ(Invalids(), ulBefore + 4);

    for (IDirect3DSurface9* p : {pBack, pCopy, pSmall, pOtherFormat, pVideo})
        p->Release();
}

TEST_F(D3D9_Shaders, TheMachineCanRefuseQueries)
{
    D3D9_fn_rstGetMachine().m_hCreateQueryResult = D3DERR_OUTOFVIDEOMEMORY;
    // A made-up non-null value, so that null afterwards proves the failed call cleared the output.
    // It is never dereferenced.
    IDirect3DQuery9* pQuery = reinterpret_cast<IDirect3DQuery9*>(0x1);
    EXPECT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &pQuery), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(pQuery, nullptr);
    // Asking about the type still answers by the type.
    EXPECT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    // The refusal stays in force until it is put back, and the next creation has to succeed.
    D3D9_fn_rstGetMachine().m_hCreateQueryResult = D3D_OK;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &pQuery), D3D_OK);
    pQuery->Release();
}

TEST(D3D9_FormatTable, OneTableSizesEveryFormat)
{
    struct Case {
        D3DFORMAT m_eFormat;
        u32 m_ulBits;
        u32 m_ulPitchOf5;  // bytes of a row 5 pixels wide
        u32 m_ulRowsOf5;
    };
    // Five pixels are not a multiple of four, which exposes rounding. R8G8B8 gives 5 * 3 = 15
    // bytes, with no padding to four. A DXT1 block is 16 pixels * 4 bits = 8 bytes, so two blocks
    // make 16; DXT5 doubles that to 32. For the unknown format the bit count itself is 0, yet the
    // pitch is 5 * 4 = 20.
    const Case astCases[] = {
        {D3DFMT_A8R8G8B8, 32, 20, 5}, {D3DFMT_R8G8B8, 24, 15, 5},  {D3DFMT_R5G6B5, 16, 10, 5},
        {D3DFMT_L8, 8, 5, 5},         {D3DFMT_L16, 16, 10, 5},     {D3DFMT_A16B16G16R16F, 64, 40, 5},
        {D3DFMT_A32B32G32R32F, 128, 80, 5},
        {D3DFMT_DF16, 16, 10, 5},     {D3DFMT_DF24, 24, 15, 5},    {D3DFMT_D24S8, 32, 20, 5},
        // Compressed rows are rows of 4 x 4 blocks: 5 pixels need two blocks.
        {D3DFMT_DXT1, 4, 16, 2},      {D3DFMT_DXT5, 8, 32, 2},
        // Unknown formats count 32 bits a pixel.
        {D3DFMT_UNKNOWN, 0, 20, 5},
    };
    for (const Case& c : astCases) {
        EXPECT_EQ(D3D9_fn_ulBitsPerPixel(c.m_eFormat), c.m_ulBits) << c.m_eFormat;
        EXPECT_EQ(D3D9_fn_ulPitch(c.m_eFormat, 5), c.m_ulPitchOf5) << c.m_eFormat;
        EXPECT_EQ(D3D9_fn_ulRows(c.m_eFormat, 5), c.m_ulRowsOf5) << c.m_eFormat;
    }
    EXPECT_TRUE(D3D9_fn_bIsBlockCompressed(D3DFMT_DXT3));
    EXPECT_FALSE(D3D9_fn_bIsBlockCompressed(D3DFMT_A8));
}

}  // namespace
