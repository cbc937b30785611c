// The built-in shader sets: the simple shaders, the start-up pair, the
// standard tables at graphics start-up, and the precompiled shader tables
// (type 1233).
#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "../gdrv_fixture.h"
#include "tests/common/allocation_hook.h"
#include "tests/common/error_log.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/shader_writer.h"

#include <cstring>
#include <vector>

namespace {

// Drives the built-in shader sets against a real device and the reader of precompiled shader
// tables against byte streams built in memory. The sets share one pattern: a compile or create
// call fills slots held by the shader module, getters hand out the pointers, and a release call
// empties the slots again. Reference counts, the device's live object count and its invalid call
// count show whether shaders were shared, kept or let go. Because the slots outlive a test, the
// fixture releases the simple, start-up and standard sets before the device goes.
class SHC_BuiltIn : public GDRV_Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        GDRV_Test::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the device without checking it. TearDown still runs.
        ASSERT_TRUE(Create());
    }
    void TearDown() override
    {
        // The shaders are device objects, so they must go before the base TearDown takes the
        // device down. Several tests have already released their own set, so these calls also run
        // with nothing held.
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStartupShaders();
        SHC_fn_vReleaseStandardShaders();
        // The present test installs a call table that is local to its body. Clearing it here keeps
        // the present code from using that table in a later test.
        GDRV_fn_vSetPresentCalls(nullptr);
        GDRV_Test::TearDown();
    }
    D3D9_st_DeviceCounters Counters() { return D3D9_fn_stGetCounters(Device()); }
};

// A whole 1233 resource: kind byte, entry count, entries.
struct TableBytes {
    std::vector<u8> m_aBytes;
    void U8(u8 uc) { m_aBytes.push_back(uc); }
    // Low byte first: 0x1234 is stored as 34 12. U32 builds on this with the low half first, so
    // the bytes do not depend on the machine's own order.
    void U16(u16 uw) { U8(static_cast<u8>(uw)), U8(static_cast<u8>(uw >> 8)); }
    void U32(u32 ul) { U16(static_cast<u16>(ul)), U16(static_cast<u16>(ul >> 16)); }
    // One entry with code: its size in bytes, the code, then the key. An entry of size zero is
    // written with U32(0) alone and has no key word after it.
    void Code(const std::vector<u8>& aCode, u32 ulKey)
    {
        U32(static_cast<u32>(aCode.size()));
        m_aBytes.insert(m_aBytes.end(), aCode.begin(), aCode.end());
        U32(ulKey);
    }
};

// Runs the reader over bytes the caller still owns. A table that comes back belongs to the caller,
// who gives it up with SHC_fn_vReleaseShaderTable.
SHC_st_ShaderTable* ReadTable(const std::vector<u8>& aBytes, bool* pbDamaged)
{
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pData = aBytes.data();
    oBuffer.m_ulLength = static_cast<u32>(aBytes.size());
    SHC_st_ShaderTable* pst = SHC_fn_pstReadShaderTable(&oBuffer, pbDamaged);
    // The load buffer only borrows the vector's bytes, so it lets go of them before its own
    // lifetime ends.
    oBuffer.m_pData = nullptr;
    return pst;
}

// Microcode of the start-up pair's pixel shader, as the compiler makes it.
std::vector<u8> PixelMicrocode()
{
    ID3DXBuffer* pCompiled = GDRV_fn_lCompileShader(SHC_C_szStartupShaders, std::strlen(SHC_C_szStartupShaders),
                                                    nullptr, "PixelShader_Main", 13, nullptr, nullptr);
    // An empty vector stands for a failed compile; the callers assert on that before using the
    // code.
    if (!pCompiled)
        return {};
    const u8* p = static_cast<const u8*>(pCompiled->GetBufferPointer());
    // The bytes are copied because the pointer is only good while the compiled buffer is held.
    std::vector<u8> a(p, p + pCompiled->GetBufferSize());
    pCompiled->Release();
    return a;
}

}  // namespace

TEST_F(SHC_BuiltIn, EverySimpleShaderCompilesAndSlotTwoSharesSlotZero)
{
    SHC_fn_vCompileSimpleShaders();
    for (u32 i = 0; i < SHC_C_ulSimpleVertexCount; ++i)
        EXPECT_NE(SHC_fn_pstGetSimpleVertexShader(i), nullptr) << SHC_C_aszSimpleVertexEntries[i];
    for (u32 i = 0; i < SHC_C_ulSimplePixelCount; ++i)
        EXPECT_NE(SHC_fn_pstGetSimplePixelShader(i), nullptr) << SHC_C_aszSimplePixelEntries[i];
    GDRV_st_Shader* pstPrimitive = SHC_fn_pstGetSimpleVertexShader(0);
    ASSERT_NE(pstPrimitive, nullptr);
    // Slots 0 and 2 hold the same object, and each holder counts: two slots, so a count of 2.
    EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(2), pstPrimitive);
    EXPECT_EQ(pstPrimitive->m_uwRefCount, 2);
    // An index equal to the count is one past the last slot and must give null instead of reading
    // beyond the array.
    EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(SHC_C_ulSimpleVertexCount), nullptr);
    EXPECT_EQ(SHC_fn_pstGetSimplePixelShader(SHC_C_ulSimplePixelCount), nullptr);

    // A second pass keeps what it has.
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    SHC_fn_vCompileSimpleShaders();
    // An unchanged live count shows that no device object was made again. The count of 2 below
    // shows that the kept slots took no further reference either.
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive);
    EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(0), pstPrimitive);
    EXPECT_EQ(pstPrimitive->m_uwRefCount, 2);

    SHC_fn_vReleaseSimpleShaders();
    EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(0), nullptr);
    EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(2), nullptr);
    EXPECT_EQ(SHC_fn_pstGetSimplePixelShader(17), nullptr);
}

TEST_F(SHC_BuiltIn, SimpleShadersComeFromTheCacheTheSecondTime)
{
    SHC_cl_ShaderCache* po = SHC_fn_pstCreateCache(nullptr);
    ASSERT_NE(po, nullptr);
    SHC_fn_vCompileSimpleShaders();
    GDRV_st_Shader* pstPrimitive = SHC_fn_pstGetSimpleVertexShader(0);
    GDRV_st_Shader* pstBlur = SHC_fn_pstGetSimplePixelShader(17);
    ASSERT_NE(pstPrimitive, nullptr);
    ASSERT_NE(pstBlur, nullptr);
    // The cache's entry holds one reference, the table two (slots 0 and 2).
    EXPECT_EQ(pstPrimitive->m_uwRefCount, 3);
    // Takes back the two references of the slots, 3 - 2 = 1, so the shader lives on through the
    // cache's entry alone.
    SHC_fn_vReleaseSimpleShaders();
    // Taken after the release, so it counts what the cache keeps alive. If any simple shader were
    // compiled anew instead of found there, the next count would be higher.
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    SHC_fn_vCompileSimpleShaders();
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive);
    EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(0), pstPrimitive);
    EXPECT_EQ(SHC_fn_pstGetSimplePixelShader(17), pstBlur);
    // The slots drop their references before the cache closes and drops the last ones.
    SHC_fn_vReleaseSimpleShaders();
    SHC_fn_vCloseCache(po);
}

// Slots 0 and 2 each take a holder of the cached shader: where its count has
// room for one only, slot 0 keeps it and slot 2 goes without; a full count
// leaves both without. The cache's entry and the other holders keep theirs.
TEST_F(SHC_BuiltIn, SimpleSlotsGoWithoutAShaderWhoseCountIsFull)
{
    SHC_cl_ShaderCache* po = SHC_fn_pstCreateCache(nullptr);
    ASSERT_NE(po, nullptr);
    SHC_fn_vCompileSimpleShaders();
    GDRV_st_Shader* pstPrimitive = SHC_fn_pstGetSimpleVertexShader(0);
    ASSERT_NE(pstPrimitive, nullptr);
    SHC_fn_vReleaseSimpleShaders();
    ASSERT_EQ(pstPrimitive->m_uwRefCount, 1) << "the cache's entry";
    // The count has 16 bits. From 0xFFFD both slots fit, ending at 0xFFFF; from 0xFFFE slot 0
    // takes the last place; from 0xFFFF neither fits. The end count is therefore 0xFFFF in all
    // three cases.
    const struct {
        u16 uwStart;
        bool bSlot0, bSlot2;
    } kCases[] = {{0xFFFD, true, true}, {0xFFFE, true, false}, {0xFFFF, false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uwStart);
        // Stands in for a great many other holders by writing the count directly.
        pstPrimitive->m_uwRefCount = c.uwStart;
        SHC_fn_vCompileSimpleShaders();
        EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(0), c.bSlot0 ? pstPrimitive : nullptr);
        EXPECT_EQ(SHC_fn_pstGetSimpleVertexShader(2), c.bSlot2 ? pstPrimitive : nullptr);
        EXPECT_EQ(pstPrimitive->m_uwRefCount, 0xFFFF) << "never wrapped to 0";
        SHC_fn_vReleaseSimpleShaders();
        // The release must take back only what the slots really took: 2, 1 or 0. Dropping a
        // reference for a slot that went without would leave the count below its start.
        EXPECT_EQ(pstPrimitive->m_uwRefCount, c.uwStart);
    }
    // Back to the one true holder, the cache's entry, so that closing the cache brings the count
    // to 0 and frees the shader.
    pstPrimitive->m_uwRefCount = 1;
    SHC_fn_vCloseCache(po);
}

TEST_F(SHC_BuiltIn, SimpleShadersCompileAtModelTwo)
{
    // The levels are globals that other tests read, so they are saved here and put back straight
    // after the compile, before any check.
    const s32 lVertex = GDRV_g_lVertexShaderLevel, lPixel = GDRV_g_lPixelShaderLevel;
    GDRV_g_lVertexShaderLevel = 3;
    GDRV_g_lPixelShaderLevel = 10;
    SHC_fn_vCompileSimpleShaders();
    GDRV_g_lVertexShaderLevel = lVertex;
    GDRV_g_lPixelShaderLevel = lPixel;
    for (u32 i = 0; i < SHC_C_ulSimpleVertexCount; ++i)
        EXPECT_NE(SHC_fn_pstGetSimpleVertexShader(i), nullptr) << SHC_C_aszSimpleVertexEntries[i];
    for (u32 i = 0; i < SHC_C_ulSimplePixelCount; ++i)
        EXPECT_NE(SHC_fn_pstGetSimplePixelShader(i), nullptr) << SHC_C_aszSimplePixelEntries[i];
}

TEST_F(SHC_BuiltIn, StartupPairCompilesOnceAndGoesWithTheLoadingScreen)
{
    SHC_fn_vCompileStartupShaders();
    GDRV_st_Shader* pstVertex = SHC_fn_pstGetStartupVertexShader();
    GDRV_st_Shader* pstPixel = SHC_fn_pstGetStartupPixelShader();
    ASSERT_NE(pstVertex, nullptr);
    ASSERT_NE(pstPixel, nullptr);
    EXPECT_EQ(pstVertex->m_uwRefCount, 1);
    EXPECT_GT(pstPixel->m_ulSize, 0u);
    // Unlike a new holder, a repeated compile takes no reference: the pair stays as it is, with a
    // count of 1.
    SHC_fn_vCompileStartupShaders();
    EXPECT_EQ(SHC_fn_pstGetStartupVertexShader(), pstVertex);
    EXPECT_EQ(pstVertex->m_uwRefCount, 1);
    SHC_fn_vReleaseStartupShaders();
    EXPECT_EQ(SHC_fn_pstGetStartupVertexShader(), nullptr);
    EXPECT_EQ(SHC_fn_pstGetStartupPixelShader(), nullptr);
}

TEST_F(SHC_BuiltIn, FallbacksCompileAtModelsThreeAndTwo)
{
    const s32 lVertex = GDRV_g_lVertexShaderLevel, lPixel = GDRV_g_lPixelShaderLevel;
    // Each pair is a vertex level and a pixel level: 5 and 13 for model three, 3 and 10 for model
    // two.
    for (const auto& stLevels : {std::pair<s32, s32>{5, 13}, std::pair<s32, s32>{3, 10}}) {
        GDRV_g_lVertexShaderLevel = stLevels.first;
        GDRV_g_lPixelShaderLevel = stLevels.second;
        SHC_fn_vCompileFallbackShaders();
        for (u32 i = 0; i < SHC_C_ulFallbackCount; ++i) {
            ASSERT_NE(SHC_fn_pstGetFallbackShader(i), nullptr) << i << " at " << stLevels.first;
            EXPECT_EQ(SHC_fn_pstGetFallbackShader(i)->m_uwRefCount, 1);
        }
        // Present ones are kept.
        GDRV_st_Shader* pst = SHC_fn_pstGetFallbackShader(1);
        SHC_fn_vCompileFallbackShaders();
        EXPECT_EQ(SHC_fn_pstGetFallbackShader(1), pst);
        // Needed before the next pair of levels: shaders that are present are kept, so without
        // this release the second round would check the first round's shaders.
        SHC_fn_vReleaseFallbackShaders();
        EXPECT_EQ(SHC_fn_pstGetFallbackShader(0), nullptr);
    }
    GDRV_g_lVertexShaderLevel = lVertex;
    GDRV_g_lPixelShaderLevel = lPixel;
}

TEST_F(SHC_BuiltIn, BusyIconAndLoadingImageBindRealShaders)
{
    SHC_fn_vCompileStartupShaders();
    SHC_fn_vCompileSimpleShaders();
    // The present code reaches the shaders through this table of getters, so both sets are
    // compiled before it is installed.
    GDRV_st_PresentCalls stCalls;
    stCalls.m_pfnGetSimpleVertexShader = &SHC_fn_pstGetSimpleVertexShader;
    stCalls.m_pfnGetSimplePixelShader = &SHC_fn_pstGetSimplePixelShader;
    stCalls.m_pfnGetStartupVertexShader = &SHC_fn_pstGetStartupVertexShader;
    stCalls.m_pfnGetStartupPixelShader = &SHC_fn_pstGetStartupPixelShader;
    GDRV_fn_vSetPresentCalls(&stCalls);
    // The two declarations the presents use: pre-transformed positions with
    // colour and coordinates (68), and with coordinates only (63).
    GDRV_cl_Driver* d = Driver();
    // The highest index used below is 68, so the array needs at least 69 places.
    d->vResizeComArray(72);
    // Offsets follow the sizes: four floats fill bytes 0 to 15, the colour takes 16 to 19, and the
    // coordinates start at 20. Without the colour, as in the second layout, they start at 16.
    const D3DVERTEXELEMENT9 astBusy[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                         {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                         {0, 20, static_cast<D3DDECLTYPE>(1), 0, D3DDECLUSAGE_TEXCOORD, 0},
                                         D3DDECL_END()};
    const D3DVERTEXELEMENT9 astImage[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, static_cast<D3DDECLTYPE>(1), 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(Device()->CreateVertexDeclaration(astBusy, &d->m_ppDeclarations[68]), D3D_OK);
    ASSERT_EQ(Device()->CreateVertexDeclaration(astImage, &d->m_ppDeclarations[63]), D3D_OK);
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    TEX_st_Texture stTexture = {};
    stTexture.m_pTexture = pTexture;

    GDRV_fn_vPresentBusyIcon(&stTexture);
    IDirect3DPixelShader9* pBound = nullptr;
    // The device adds a reference to the shader it hands back, so the test must release it. The
    // same holds for the vertex shader further down.
    Device()->GetPixelShader(&pBound);
    EXPECT_EQ(pBound, SHC_fn_pstGetSimplePixelShader(0)->m_pShader);
    if (pBound)
        pBound->Release();
    GDRV_fn_vPresentImageAt(&stTexture, 0.25f, 0.5f);
    IDirect3DVertexShader9* pVertex = nullptr;
    Device()->GetVertexShader(&pVertex);
    EXPECT_EQ(pVertex, SHC_fn_pstGetStartupVertexShader()->m_pShader);
    if (pVertex)
        pVertex->Release();
    const D3D9_st_DeviceCounters st = Counters();
    // One draw for each of the two presents, and none of the calls refused by the device.
    EXPECT_EQ(st.m_ulDraws, 2u);
    EXPECT_EQ(st.m_ulInvalidCalls, 0u);
    // The device holds a reference to whatever is bound. Unbinding lets the shaders really go when
    // TearDown releases their slots.
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    pTexture->Release();
    d->vResizeComArray(0);
}

TEST_F(SHC_BuiltIn, StandardTablesLiveFromStartUpToClose)
{
    SHC_fn_vCreateStandardShaders();
    ASSERT_NE(SHC_fn_pstGetVSTable(), nullptr);
    ASSERT_NE(SHC_fn_pstGetPSTable(), nullptr);
    EXPECT_EQ(SHC_fn_pstGetVSTable()->m_uwRefCount, 1);
    // A key's shader is made once and found after.
    SHC_st_StandardKey stKey = {{1u << SHC_C_ulW0TexCountShift, 0, 0, 0}};
    SHC_st_StandardKey stNormal = {};
    // The table starts empty, so the first key looked up is added at index 0. Asking again must
    // give the same index and leave the count at 1.
    const s32 lIndex = SHC_fn_lLookupVSKey(stKey, &stNormal);
    ASSERT_EQ(lIndex, 0);
    GDRV_st_Shader* pst = SHC_fn_pstGetVSTable()->m_ppstShaders[0];
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(SHC_fn_lLookupVSKey(stKey, &stNormal), 0);
    EXPECT_EQ(SHC_fn_pstGetVSTable()->m_uwCount, 1);
    // The pixel side looks up the key and binds its shader in one call; 1 means a shader was set.
    EXPECT_EQ(SHC_fn_lSetPSAndParams(stKey, &stNormal, nullptr, 0, 0.0f), 1);
    IDirect3DPixelShader9* pBound = nullptr;
    Device()->GetPixelShader(&pBound);
    EXPECT_EQ(pBound, SHC_fn_pstGetPSTable()->m_ppstShaders[0]->m_pShader);
    if (pBound)
        pBound->Release();
    Device()->SetPixelShader(nullptr);
    SHC_fn_vReleaseStandardShaders();
    EXPECT_EQ(SHC_fn_pstGetVSTable(), nullptr);
    EXPECT_EQ(SHC_fn_pstGetPSTable(), nullptr);
}

// A standard key whose shader the compiler could not make (memory ran out
// somewhere in the compile) is said once and kept failed: the draws that ask
// for it again find it so, and do not compile it again each time. The tables
// made anew try it again.
TEST_F(SHC_BuiltIn, AStandardKeyThatFailedToCompileIsNotCompiledOnEveryDraw)
{
    const SHC_st_StandardKey stKey = {{1u << SHC_C_ulW0TexCountShift, 0, 0, 0}};
    // The values place the failing allocation at different depths, so the compile breaks off early
    // in some rounds and late in others.
    for (const long lFailing : {0L, 3L, 40L, 400L}) {
        SCOPED_TRACE(lFailing);
        SHC_fn_vCreateStandardShaders();
        kova_test::ErrorLog oLog(Trov::LogWarning);
        SHC_st_StandardKey stNormal = {};
        {
            // The scope limits the failure to this one call. The calls after it have memory again,
            // so their 0 can only come from the remembered failure.
            kova_test::FailingAllocation oFail(lFailing);
            EXPECT_EQ(SHC_fn_lSetPSAndParams(stKey, &stNormal, nullptr, 0, 0.0f), 0);
            // Makes sure the planned failure really happened; otherwise the round would prove
            // nothing.
            ASSERT_TRUE(oFail.bDisarm());
        }
        EXPECT_EQ(oLog.Count("standard pixel shader of key"), 1u);
        // Taken after the failure, so the counts that follow measure only what the repeated calls
        // and the new tables compile.
        const u32 ulCompiled = GDRV_fn_ulCompiledShaderCount();
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(SHC_fn_lSetPSAndParams(stKey, &stNormal, nullptr, 0, 0.0f), 0);
        EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled);
        EXPECT_EQ(oLog.Count("standard pixel shader of key"), 1u);
        // This is how a failure is remembered: the key keeps its entry, but with a null shader.
        // Code that walks the table must expect null among its shaders.
        ASSERT_EQ(SHC_fn_pstGetPSTable()->m_uwCount, 1);
        EXPECT_EQ(SHC_fn_pstGetPSTable()->m_ppstShaders[0], nullptr);
        SHC_fn_vReleaseStandardShaders();
        SHC_fn_vCreateStandardShaders();
        EXPECT_EQ(SHC_fn_lSetPSAndParams(stKey, &stNormal, nullptr, 0, 0.0f), 1);
        // New tables have no memory of the failure, so the key is compiled once more, and exactly
        // once.
        EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled + 1);
        Device()->SetPixelShader(nullptr);
        SHC_fn_vReleaseStandardShaders();
    }
}

TEST_F(SHC_BuiltIn, PrecompiledTableKeepsTheEntriesThatMakeShaders)
{
    const std::vector<u8> aCode = PixelMicrocode();
    ASSERT_FALSE(aCode.empty());
    ASSERT_EQ(aCode.size() % 4, 0u);
    TableBytes t;
    t.U8(1);
    // The header announces three entries, but the first and last have size zero and are dropped.
    // The table ends up with a count of 1 and the real entry moves to index 0.
    t.U16(3);
    t.U32(0);
    t.Code(aCode, 0x1234);
    t.U32(0);
    // Starts as true so that the false below must have been written by the reader.
    bool bDamaged = true;
    SHC_st_ShaderTable* pst = ReadTable(t.m_aBytes, &bDamaged);
    ASSERT_NE(pst, nullptr);
    EXPECT_FALSE(bDamaged);
    EXPECT_EQ(pst->m_uwCount, 1);
    // The reader takes no reference, neither on the table nor on its shaders: both counts start at
    // 0, where a standard table starts at 1.
    EXPECT_EQ(pst->m_uwRefCount, 0);
    // The single key word of the stream lands in word 0 of the wider key, and the word after it is
    // zero.
    EXPECT_EQ(pst->m_pstKeys[0].m_aulWords[0], 0x1234u);
    EXPECT_EQ(pst->m_pstKeys[0].m_aulWords[1], 0u);
    ASSERT_NE(pst->m_ppstShaders[0], nullptr);
    EXPECT_EQ(pst->m_ppstShaders[0]->m_uwRefCount, 0);
    EXPECT_EQ(pst->m_ppstShaders[0]->m_ulSize, aCode.size());
    SHC_fn_vReleaseShaderTable(pst);
}

TEST_F(SHC_BuiltIn, PrecompiledTablesRefuseWhatDoesNotAddUp)
{
    const std::vector<u8> aCode = PixelMicrocode();
    ASSERT_FALSE(aCode.empty());
    // The expected outcome has two independent parts: whether a table comes back, and whether the
    // data counts as damaged. An unknown kind gives neither table nor damage, while a bad shader
    // in a sound stream gives a table without that entry.
    struct Case {
        const char* m_szName;
        std::vector<u8> m_aBytes;
        bool m_bTable, m_bDamaged;
        u16 m_uwCount;
    };
    std::vector<Case> aCases;
    // Copies the bytes, so the one builder can be reset and filled again for the next case.
    auto add = [&](const char* sz, const TableBytes& t, bool bTable, bool bDamaged, u16 uwCount = 0) {
        aCases.push_back({sz, t.m_aBytes, bTable, bDamaged, uwCount});
    };
    TableBytes t;
    t.U8(2);
    t.U16(0);
    add("kind 2", t, false, false);
    t = {};
    add("empty", t, false, true);
    t = {};
    t.U8(0);
    t.U16(0);
    add("vertex kind, no entry", t, true, false);
    t = {};
    t.U8(1);
    // Each entry needs at least its four-byte size, so 65535 entries need 262140 bytes, and only
    // four follow.
    t.U16(0xFFFF);
    t.U32(0);
    add("count beyond the data", t, false, true);
    t = {};
    t.U8(1);
    t.U16(1);
    // Ten bytes follow, enough for 6 of code and 4 of key, so the length is right and only the
    // whole-word rule can refuse it.
    t.U32(6);
    for (int i = 0; i < 10; ++i)
        t.U8(0);
    add("size not whole words", t, false, true);
    t = {};
    t.U8(1);
    t.U16(1);
    // A multiple of four, so it passes the whole-word rule. Adding the four bytes of the key in 32
    // bits would wrap to 0, so a bounds check made on that sum would let it through.
    t.U32(0xFFFFFFFC);
    t.U32(0);
    add("size beyond the data", t, false, true);
    t = {};
    t.U8(1);
    t.U16(1);
    // Four bytes less is still a whole number of words and the key follows, so the stream itself
    // is sound. Only the shader is dropped, leaving a table with no entries.
    t.Code(std::vector<u8>(aCode.begin(), aCode.end() - 4), 7);  // no end word
    add("microcode without its end", t, true, false, 0);
    t = {};
    t.U8(0);
    t.U16(1);
    t.Code(aCode, 7);  // pixel code in a vertex table
    add("pixel code as vertex", t, true, false, 0);
    t = {};
    t.U8(1);
    t.U16(1);
    // The code is complete but the stream ends where its key should begin, which is damage to the
    // stream and not merely a bad shader.
    t.U32(static_cast<u32>(aCode.size()));
    t.m_aBytes.insert(t.m_aBytes.end(), aCode.begin(), aCode.end());
    add("key word missing", t, false, true);
    for (const Case& c : aCases) {
        // Starts as the opposite of what is expected, so a reader that never sets the flag fails
        // in every case.
        bool bDamaged = !c.m_bDamaged;
        SHC_st_ShaderTable* pst = ReadTable(c.m_aBytes, &bDamaged);
        EXPECT_EQ(pst != nullptr, c.m_bTable) << c.m_szName;
        EXPECT_EQ(bDamaged, c.m_bDamaged) << c.m_szName;
        if (pst) {
            EXPECT_EQ(pst->m_uwCount, c.m_uwCount) << c.m_szName;
            SHC_fn_vReleaseShaderTable(pst);
        }
    }
    // Only the stage check is the device's: code cut short never reached it.
    EXPECT_EQ(Counters().m_ulInvalidCalls, 1u);
}

// The seed inputs of fuzz/corpus/shc_shader_table_fuzz are made by the
// writer: the saved seeds must be what it makes (KOVA_WRITE_FUZZ_SEEDS
// writes them again).
TEST(SHC_ShaderTableSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    using namespace KovaTools;
    const Bytes aVertex = MakeTinyMicrocode(0), aPixel = MakeTinyMicrocode(4);
    // Without its end word.
    const Bytes aShort(aPixel.begin(), aPixel.end() - 4);
    Bytes aOdd = aPixel;
    // One byte too many, so the size is no longer a multiple of four.
    aOdd.push_back(0);
    // An id bound of 1 (word 3) below the ids 1 to 3 the code uses.
    Bytes aPastBound = aPixel;
    // Byte 12 is the lowest byte of word 3, since 3 x 4 = 12.
    aPastBound[12] = 1;
    // The first two seeds are sound tables with empty entries among the real ones. The third and
    // the sixth put bad code ahead of a good entry, so a reader that goes on past a dropped shader
    // is exercised too. The others cover a size that is not whole words and kind 2.
    const std::vector<Bytes> aSeeds = {
        MakeShaderTable(0, {{aVertex, 1}, {{}, 0}, {aVertex, 2}}),
        MakeShaderTable(1, {{{}, 0}, {aPixel, 0x1233}, {{}, 0}}),
        MakeShaderTable(1, {{aShort, 3}, {aVertex, 4}, {aPixel, 5}}),
        MakeShaderTable(0, {{aOdd, 6}}),
        MakeShaderTable(2, {{aPixel, 7}}),
        MakeShaderTable(1, {{aPastBound, 8}, {aPixel, 9}}),
    };
    kova_test::ExpectSavedSeeds(aSeeds, "shc_shader_table_fuzz", "bin");
}

TEST_F(SHC_BuiltIn, WrittenTableOfSizesZeroNZeroKeepsOneEntry)
{
    using namespace KovaTools;
    // The same shape as the table built by hand above, but made by the tool's writer, so writer
    // and reader are held to one layout.
    const Bytes aTable = MakeShaderTable(1, {{{}, 0}, {MakeTinyMicrocode(4), 0x1233}, {{}, 0}});
    bool bDamaged = true;
    SHC_st_ShaderTable* pst = ReadTable(aTable, &bDamaged);
    ASSERT_NE(pst, nullptr);
    EXPECT_FALSE(bDamaged);
    ASSERT_EQ(pst->m_uwCount, 1);
    EXPECT_EQ(pst->m_pstKeys[0].m_aulWords[0], 0x1233u);
    EXPECT_NE(pst->m_ppstShaders[0], nullptr);
    SHC_fn_vReleaseShaderTable(pst);
    // Kind 2 makes no table.
    EXPECT_EQ(ReadTable(MakeShaderTable(2, {{MakeTinyMicrocode(4), 1}}), &bDamaged), nullptr);
    EXPECT_FALSE(bDamaged);
}
