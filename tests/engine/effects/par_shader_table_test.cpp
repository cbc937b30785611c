// The effect particles' shader variants: the defines of a flags word, the
// sorted variant tables, the choice of vertex layout, and that every
// variant the particle passes can ask for compiles and is taken by the
// device.
#include "engine/effects/par_particles.h"
#include "engine/effects/par_shader_table.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/gdrv_test_include.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Collects the define list of a flags word into a map, so that tests can look values up by name. A
// name listed twice would collapse into one entry holding the later value.
std::map<std::string, std::string> Defines(u32 ulFlags)
{
    D3DXMACRO astDefines[PAR_C_ulShaderDefinePairs];
    PAR_fn_vBuildDefines(astDefines, ulFlags);
    std::map<std::string, std::string> m;
    // D3DXMACRO lists carry no length. The walk ends at the entry with a null Name, so
    // PAR_C_ulShaderDefinePairs has to leave room for that terminator.
    for (const D3DXMACRO* p = astDefines; p->Name; ++p)
        m[p->Name] = p->Definition;
    return m;
}

TEST(PAR_ShaderDefines, EachDefineFollowsItsBits)
{
    struct Case {
        u32 m_ulFlags;
        const char* m_szDefine;
        const char* m_szValue;
    };
    // Bits 3 and 4 form one two-bit number and not two switches: 0x18 >> 3 is 3, so both bits
    // together give the value "3" of a single define.
    const Case aCases[] = {
        {0x4000000, "PAR_RECEIVE_LINEARFOG", "1"}, {0x8000000, "PAR_RECEIVE_EXP2FOG", "1"},
        {0x10000000, "PAR_USE_BLACKFOG", "1"},     {0x4, "PAR_RECEIVE_AMBIENT", "1"},
        {0x8, "PAR_RECEIVE_CUBEMAPS", "1"},        {0x10, "PAR_RECEIVE_CUBEMAPS", "2"},
        {0x18, "PAR_RECEIVE_CUBEMAPS", "3"},       {0x2, "PAR_RECEIVE_SUNLIGHT", "1"},
        {0x1, "PAR_USE_LIGHTMASK", "1"},           {0x20, "PAR_USE_ROTATION", "1"},
        {0x40, "PAR_USE_UVANIMATION", "1"},        {0x1000000, "PAR_USE_POINT_SPRITE", "1"},
    };
    const auto stNone = Defines(0);
    // The ten different names in aCases plus KOVA_PC make 11. A new define has to be added to the
    // table and to this count.
    EXPECT_EQ(stNone.size(), 11u);
    EXPECT_EQ(stNone.at("KOVA_PC"), "1");
    for (const auto& [sName, sValue] : stNone) {
        if (sName != "KOVA_PC") {
            EXPECT_EQ(sValue, "0") << sName;
        }
    }
    for (const Case& c : aCases) {
        const auto st = Defines(c.m_ulFlags);
        // The lookup uses at(), so a define missing from the list throws and fails the test
        // instead of reading as an empty value.
        EXPECT_EQ(st.at(c.m_szDefine), c.m_szValue) << std::hex << c.m_ulFlags;
        // Only that define moves.
        for (const auto& [sName, sValue] : st) {
            if (sName != c.m_szDefine) {
                EXPECT_EQ(sValue, stNone.at(sName)) << sName << " with " << std::hex << c.m_ulFlags;
            }
        }
    }
    // Bit 25 (world-aligned) tells cache entries apart without a define.
    EXPECT_EQ(Defines(0x2000000), stNone);
}

TEST(PAR_ShaderDefines, KeysAreFoundByBisectionWithTheirInsertionPoint)
{
    // Bisection needs ascending keys without duplicates, and so does this list.
    const std::vector<u32> vKeys = {2, 5, 9, 0x1000000};
    struct Case {
        u32 m_ulKey;
        bool m_bFound;
        u32 m_ulIndex;
    };
    // For a key that is absent, the index is where it would have to be inserted to keep the order:
    // 6 belongs before 9, at index 2, and 0xFFFFFFFF goes behind the last key, at 4, the size of
    // the list.
    for (const Case& c : {Case{0, false, 0}, Case{2, true, 0}, Case{6, false, 2}, Case{9, true, 2},
                          Case{0x1000000, true, 3}, Case{0xFFFFFFFF, false, 4}}) {
        // 99 is no valid result for these lists, so an index that the search left unwritten shows
        // up, also when the key is not found.
        u32 ulIndex = 99;
        EXPECT_EQ(PAR_fn_bFindShaderKey(vKeys, c.m_ulKey, &ulIndex), c.m_bFound) << c.m_ulKey;
        EXPECT_EQ(ulIndex, c.m_ulIndex) << c.m_ulKey;
    }
    u32 ulIndex = 99;
    EXPECT_FALSE(PAR_fn_bFindShaderKey({}, 7, &ulIndex));
    EXPECT_EQ(ulIndex, 0u);
}

// Gives each test a device, the vertex declarations and an empty shader table of its own. The
// shader levels are globals that a test may change, so they are saved here and put back before the
// base fixture is torn down.
class PAR_ShaderTable : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        REN_fn_vCreateVertexDeclarations();
        m_lVertex = GDRV_g_lVertexShaderLevel;
        m_lPixel = GDRV_g_lPixelShaderLevel;
        m_pstTable = PAR_fn_pstCreateShaderTable();
        ASSERT_NE(m_pstTable, nullptr);
    }
    void TearDown() override
    {
        // The table goes first, while the device that its shaders belong to still exists. The
        // pointer is null here when a test has already released the table itself.
        PAR_fn_vReleaseShaderTable(m_pstTable);
        GDRV_g_lVertexShaderLevel = m_lVertex;
        GDRV_g_lPixelShaderLevel = m_lPixel;
        GDRV_Test::TearDown();
    }
    IDirect3DVertexDeclaration9* Declaration(u32 ulIndex) { return Driver()->m_ppDeclarations[ulIndex]; }
    IDirect3DVertexDeclaration9* BoundDeclaration()
    {
        IDirect3DVertexDeclaration9* p = nullptr;
        Device()->GetVertexDeclaration(&p);
        // GetVertexDeclaration adds a reference, which is given back at once. The result is
        // therefore good for comparing with the driver's own declarations, not for keeping.
        if (p)
            p->Release();
        return p;
    }

    PAR_st_ShaderTable* m_pstTable = nullptr;
    s32 m_lVertex = 0, m_lPixel = 0;
};

TEST_F(PAR_ShaderTable, TheFormChoosesStrideAndDeclaration)
{
    struct Case {
        u32 m_ulFlags;
        u32 m_ulStride;
        u32 m_ulDeclaration;
    };
    const Case aCases[] = {
        {0x1000000, 32, 53},
        {0x1000000 | 0x20, 32, 53},  // point sprites win over rotation
        {0x20, 36, 55},
        {0x0, 40, 54},
        {0x2000000 | 0x40 | 0x4, 40, 54},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(PAR_fn_ulBindParticleShader(c.m_ulFlags), c.m_ulStride) << std::hex << c.m_ulFlags;
        EXPECT_EQ(BoundDeclaration(), Declaration(c.m_ulDeclaration)) << std::hex << c.m_ulFlags;
        // The bind has already made this entry, so the call has to find it and return its index; a
        // second insertion would break the counts below. The index is used at once because a later
        // insertion in front of it would shift the entry.
        const u32 ulIndex = PAR_fn_vCompileVertexShader(m_pstTable, c.m_ulFlags);
        EXPECT_EQ(m_pstTable->m_st_VSEntries[ulIndex].m_uwDeclaration, c.m_ulDeclaration);
    }
    // Both tables stay sorted and parallel.
    EXPECT_TRUE(std::is_sorted(m_pstTable->m_st_VSKeys.begin(), m_pstTable->m_st_VSKeys.end()));
    EXPECT_TRUE(std::is_sorted(m_pstTable->m_st_PSKeys.begin(), m_pstTable->m_st_PSKeys.end()));
    // Five different flags words give five entries, although the two point sprite words share a
    // stride and a declaration: the key is the whole word, not the form.
    EXPECT_EQ(m_pstTable->m_st_VSKeys.size(), 5u);
    EXPECT_EQ(m_pstTable->m_st_VSEntries.size(), 5u);
    EXPECT_EQ(m_pstTable->m_st_PSEntries.size(), 5u);
}

TEST_F(PAR_ShaderTable, ASecondSelectionCompilesNothingAndBindsTheSamePair)
{
    // 0x6 is sunlight and ambient light with neither form bit set, hence the stride of 40.
    ASSERT_EQ(PAR_fn_ulBindParticleShader(0x6), 40u);
    IDirect3DVertexShader9* pVertex = nullptr;
    IDirect3DPixelShader9* pPixel = nullptr;
    Device()->GetVertexShader(&pVertex);
    Device()->GetPixelShader(&pPixel);
    ASSERT_NE(pVertex, nullptr);
    ASSERT_NE(pPixel, nullptr);
    // Unbinding both shaders makes the second selection prove that it sets them again; otherwise
    // the pair of the first call would still be found on the device.
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    const u32 ulCompiled = GDRV_fn_ulCompiledShaderCount();
    EXPECT_EQ(PAR_fn_ulBindParticleShader(0x6), 40u);
    EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled);
    IDirect3DVertexShader9* pVertex2 = nullptr;
    IDirect3DPixelShader9* pPixel2 = nullptr;
    Device()->GetVertexShader(&pVertex2);
    Device()->GetPixelShader(&pPixel2);
    EXPECT_EQ(pVertex2, pVertex);
    EXPECT_EQ(pPixel2, pPixel);
    // Each of the four Get calls added a reference. Holding the first two until after the
    // comparison also keeps their addresses from being reused by other shaders.
    for (IUnknown* p : {static_cast<IUnknown*>(pVertex), static_cast<IUnknown*>(pPixel),
                        static_cast<IUnknown*>(pVertex2), static_cast<IUnknown*>(pPixel2)})
        p->Release();

    // Flags that differ only in bit 25 are two entries of the same program.
    EXPECT_EQ(PAR_fn_ulBindParticleShader(0x6 | 0x2000000), 40u);
    // The keys differ, so the table compiles again: one vertex and one pixel shader, thus two
    // more.
    EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled + 2);
    EXPECT_EQ(m_pstTable->m_st_VSKeys, (std::vector<u32>{0x6, 0x2000006}));
}

TEST_F(PAR_ShaderTable, AVariantThatDoesNotCompileDrawsNothingAndIsNotTriedAgain)
{
    GDRV_g_lVertexShaderLevel = 0;  // no profile: nothing compiles
    const u32 ulCompiled = GDRV_fn_ulCompiledShaderCount();
    // A stride of 0 tells the caller that there is nothing to draw with. The second call has to be
    // answered from the entry that the first one left.
    EXPECT_EQ(PAR_fn_ulBindParticleShader(0x40), 0u);
    EXPECT_EQ(PAR_fn_ulBindParticleShader(0x40), 0u);
    ASSERT_EQ(m_pstTable->m_st_VSKeys.size(), 1u);
    // The failure is stored as an entry with a null shader. That entry is what stops a new attempt
    // on the next selection.
    EXPECT_EQ(m_pstTable->m_st_VSEntries[0].m_pstShader, nullptr);
    // The pixel variant compiled once; the vertex one never.
    EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled + 1);
    // Without a table nothing is bound.
    PAR_fn_vReleaseShaderTable(m_pstTable);
    // Cleared so that TearDown does not release the same table a second time.
    m_pstTable = nullptr;
    // The level is restored first, so that the 0 below comes from the missing table and not from a
    // missing profile.
    GDRV_g_lVertexShaderLevel = m_lVertex;
    EXPECT_EQ(PAR_fn_ulBindParticleShader(0x0), 0u);
}

// The error text of one stage of a flags word at a profile; empty when it
// compiled and the device took it.
std::string CompileVariant(u32 ulFlags, bool bVertex, s32 lLevel)
{
    D3DXMACRO astDefines[PAR_C_ulShaderDefinePairs];
    PAR_fn_vBuildDefines(astDefines, ulFlags);
    GDRV_TestInclude oInclude;
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    D3DXCompileShaderFromFileA("Particles/Particles.hlsl", astDefines, &oInclude,
                               bVertex ? "VertexShader_Main" : "PixelShader_Main", GDRV_C_aszShaderProfiles[lLevel],
                               D3DXSHADER_PACKMATRIX_COLUMNMAJOR, &pCode, &pErrors, nullptr);
    // Copied before the buffer is released. The compiler can also deliver warnings here along with
    // valid code; those are dropped, since the text is returned only when there is no code.
    std::string sError = pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "";
    if (pErrors)
        pErrors->Release();
    // An empty string means success to the caller, so a failure without any text needs words of
    // its own.
    if (!pCode)
        return sError.empty() ? "no code" : sError;
    GDRV_st_Shader* pst = bVertex ? GDRV_fn_pstCreateVertexShaderFromBuffer(pCode)
                                  : GDRV_fn_pstCreatePixelShaderFromBuffer(pCode);
    if (!pst)
        return "the device refused the microcode";
    GDRV_fn_vReleaseShader(pst);
    return "";
}

// What the ring and buffer passes can ask for, at shader models 3 and 2:
// for each form, every fog with every cube-map count (lit and unlit in
// turn, so that cube maps without the sun are met), and every lighting
// input with and without the frame animation.
std::vector<u32> VariantsOfTheForm(u32 ulForm)
{
    // Black fog is combined with a linear or exp2 fog here and never asked for alone.
    const u32 aulFogs[] = {0, 0x4000000, 0x8000000, 0x4000000 | 0x10000000, 0x8000000 | 0x10000000};
    const u32 aulLighting[] = {0, 0x1 | 0x2 | 0x4, 0x2, 0x4};
    std::vector<u32> v;
    // Gives 5 x 4 = 20 words. For f = 1 and ulCubes = 2 the sum is odd, so all three lighting bits
    // are set: 0x4000000 | 0x10 | 0x7 | 0x40 = 0x4000057, plus the form.
    for (u32 f = 0; f < 5; ++f)
        for (u32 ulCubes = 0; ulCubes < 4; ++ulCubes)
            v.push_back(ulForm | aulFogs[f] | (ulCubes << 3) | ((f + ulCubes) % 2 ? aulLighting[1] : 0) |
                        (f % 2 ? 0x40 : 0));
    // Adds 4 x 2 = 8 words, without fog or cube maps. Bit 25 changes no define but is part of the
    // flags word, as in 0x2 | 0x40 | 0x2000000 = 0x2000042.
    for (u32 ulLight : aulLighting)
        for (u32 ulAnimation : {0u, 0x40u})
            v.push_back(ulForm | ulLight | ulAnimation | 0x2000000);
    return v;
}

TEST_F(PAR_ShaderTable, EveryVariantThePassesAskForCompiles)
{
    // Both numbers index the one profile array, which holds vertex and pixel profiles alike. Each
    // pair runs 3 forms x 28 words through both stages, compiled directly and not through the
    // table, so a failure reports the compiler's own text.
    for (const auto& [lVertex, lPixel] : {std::pair<s32, s32>{5, 13}, std::pair<s32, s32>{3, 10}})
        for (u32 ulForm : {0x1000000u, 0x0u, 0x20u})
            for (u32 ulFlags : VariantsOfTheForm(ulForm)) {
                EXPECT_EQ(CompileVariant(ulFlags, true, lVertex), "")
                    << std::hex << ulFlags << std::dec << " vs level " << lVertex;
                EXPECT_EQ(CompileVariant(ulFlags, false, lPixel), "")
                    << std::hex << ulFlags << std::dec << " ps level " << lPixel;
            }
}

}  // namespace
