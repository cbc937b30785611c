// Standard shader keys: normalisation under the light budgets, the define
// lists, the tables, and the HLSL library compiling for the keys it serves.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_hlsl.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "../gdrv_fixture.h"
#include "../gdrv_test_include.h"

#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

namespace {

// Packs standard shader keys from four words and checks what the library makes of them: first the
// rules that cut and rewrite a key, then the define lists, then the table that stores keys, and
// last the real HLSL compiled for them. The define list is shared state, filled by the latest
// build call and read back through SHC_fn_pstDefines, so each check has to follow its own build.
// The compile fixture takes a key through normalising, defines, compiler and device, in that
// order, at shader levels held in globals.
SHC_st_StandardKey Key(u32 w0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0)
{
    return SHC_st_StandardKey{{w0, w1, w2, w3}};
}

// The counts are shifted into word 0 without a mask, so a count too large for its field would
// spill into the neighbouring bits and give a different key. The tests go up to seven spots.
u32 Lights(u32 ulSpot, u32 ulPoint, u32 ulDir)
{
    return (ulSpot << SHC_C_ulW0SpotShift) | (ulPoint << SHC_C_ulW0PointShift) | (ulDir << SHC_C_ulW0DirShift);
}

u32 Textures(u32 ulCount)
{
    return ulCount << SHC_C_ulW0TexCountShift;
}

// The three counts are compared as one value, so a case fails when lights of the right total are
// kept in the wrong kind.
struct Counts {
    u32 m_ulSpot, m_ulPoint, m_ulDir;
    bool operator==(const Counts&) const = default;
};

Counts CountsOf(const SHC_st_StandardKey& st)
{
    return {SHC_fn_ulSpotCount(st), SHC_fn_ulPointCount(st), SHC_fn_ulDirCount(st)};
}

// Copies the current list into strings, so that a test can compare it by value. The list ends at
// the first entry whose name is null; a null definition becomes an empty string, because a
// std::string can't be made from a null pointer.
std::vector<std::pair<std::string, std::string>> Defines()
{
    std::vector<std::pair<std::string, std::string>> a;
    for (const D3DXMACRO* p = SHC_fn_pstDefines(); p->Name; ++p)
        a.emplace_back(p->Name, p->Definition ? p->Definition : "");
    return a;
}

bool Has(const std::vector<std::pair<std::string, std::string>>& a, const std::string& sName)
{
    for (const auto& st : a)
        if (st.first == sName)
            return true;
    return false;
}

}  // namespace

TEST(SHC_StandardKey, LightBudgetsFollowTheShaderLevels)
{
    const u32 aulVertex[] = {5, 5, 5, 6, 6, 6, 5};  // levels 0 to 6
    for (s32 l = 0; l < 7; ++l)
        EXPECT_EQ(SHC_fn_ulVertexLightBudget(l), aulVertex[l]) << l;
    // Only levels 10 to 13 have pixel lights, two each; levels 7 to 9 and 14 have none. The
    // compile tests below choose their pixel levels from both groups.
    for (s32 l = 7; l < 15; ++l)
        EXPECT_EQ(SHC_fn_ulPixelLightBudget(l), l >= 10 && l <= 13 ? 2u : 0u) << l;
}

TEST(SHC_StandardKey, VertexLightsAreCutToTheBudgetSpotsFirst)
{
    struct Case {
        u32 m_ulBudget;
        Counts m_stIn, m_stOut;
    };
    // Spots take the budget first, then points, then directional lights. With 3, 2 and 2 lights, a
    // budget of 5 is used up by the spots and points, so both directional lights go; a budget of 6
    // leaves room for one of them. Seven spots alone are cut to 5, and a key within its budget
    // stays as it is.
    const Case aCases[] = {
        {5, {3, 2, 2}, {3, 2, 0}},
        {6, {3, 2, 2}, {3, 2, 1}},
        {5, {7, 0, 0}, {5, 0, 0}},
        {5, {1, 1, 3}, {1, 1, 3}},
        {5, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : aCases) {
        SHC_st_StandardKey st = Key(Lights(c.m_stIn.m_ulSpot, c.m_stIn.m_ulPoint, c.m_stIn.m_ulDir));
        SHC_fn_lClampVSLights(&st, c.m_ulBudget);
        EXPECT_EQ(CountsOf(st), c.m_stOut) << c.m_ulBudget << " " << c.m_stIn.m_ulSpot;
    }
    // Specular of a lit vertex key goes per vertex; the sun's shadow needs its
    // application, and bit 29 never survives.
    SHC_st_StandardKey st = Key(Lights(0, 1, 0) | SHC_C_ulW0Specular, 0, SHC_C_ulW2SunShadow | SHC_C_ulW2Transient);
    // The single point light makes the key lit, which moves specular to the vertex. Word 2 must
    // end at zero: the sun's shadow bit falls because the shadow map isn't applied, and the
    // transient bit falls in either case.
    SHC_fn_lClampVSLights(&st, 5);
    EXPECT_TRUE(st.m_aulWords[1] & SHC_C_ulW1VertexSpecular);
    EXPECT_EQ(st.m_aulWords[2], 0u);
    // The opposite on both counts: with no lights the vertex specular bit stays clear, and with
    // the shadow map applied the sun's shadow bit survives.
    st = Key(SHC_C_ulW0Specular, 0, SHC_C_ulW2SunShadow | SHC_C_ulW2ApplyShadowMap);
    SHC_fn_lClampVSLights(&st, 5);
    EXPECT_FALSE(st.m_aulWords[1] & SHC_C_ulW1VertexSpecular);
    EXPECT_TRUE(st.m_aulWords[2] & SHC_C_ulW2SunShadow);
}

TEST(SHC_StandardKey, PixelLightsKeepASlotForTheSun)
{
    const u32 ulSun = SHC_C_ulW2SunShadow | SHC_C_ulW2ApplyShadowMap;
    struct Case {
        u32 m_ulW2;
        Counts m_stIn, m_stOut;
    };
    // The budget is 2 throughout. With an applied sun shadow one slot is held for a directional
    // light, so 3, 2 and 2 lights become one spot and one directional. Without it the first two
    // spots take both slots and nothing is left for the rest. Two directional lights under the sun
    // are cut to one, although the budget has room for both.
    const Case aCases[] = {
        {ulSun, {3, 2, 2}, {1, 0, 1}},
        {ulSun, {0, 0, 2}, {0, 0, 1}},
        {0, {3, 2, 2}, {2, 0, 0}},
        {0, {0, 1, 1}, {0, 1, 1}},
        // Without its application the sun's shadow goes, and with it the slot.
        {SHC_C_ulW2SunShadow, {1, 0, 1}, {1, 0, 1}},
        // A sun and no light at all: nothing to light with.
        {ulSun, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : aCases) {
        SHC_st_StandardKey st =
            Key(SHC_C_ulW0Lit | Lights(c.m_stIn.m_ulSpot, c.m_stIn.m_ulPoint, c.m_stIn.m_ulDir), 0, c.m_ulW2);
        SHC_fn_vClampPSLights(&st, 2, 0);
        EXPECT_EQ(CountsOf(st), c.m_stOut) << c.m_ulW2 << " " << c.m_stIn.m_ulSpot << c.m_stIn.m_ulDir;
    }
}

TEST(SHC_StandardKey, UnlitPixelKeyTakesSpecularPerVertexAndNoLights)
{
    // The key has no lit bit, so its three lights are dropped, although one of each kind was asked
    // for. Specular leaves word 0 and turns up in word 1 as the vertex form.
    SHC_st_StandardKey st = Key(Lights(1, 1, 1) | SHC_C_ulW0Specular);
    // The last argument decides the 16-bit colour output bit of word 1: 1 sets it on a key that
    // came without it, while the 0 in the second half of this test clears it from a key that had
    // it.
    SHC_fn_vClampPSLights(&st, 2, 1);
    EXPECT_EQ(CountsOf(st), (Counts{0, 0, 0}));
    EXPECT_FALSE(st.m_aulWords[0] & SHC_C_ulW0Specular);
    EXPECT_EQ(st.m_aulWords[1], SHC_C_ulW1VertexSpecular | SHC_C_ulW1ColourOutput16);
    // Lit, but more lights than the budget: specular also goes per vertex.
    st = Key(SHC_C_ulW0Lit | Lights(0, 3, 0) | SHC_C_ulW0Specular, SHC_C_ulW1ColourOutput16);
    // Three point lights exceed the budget of 2, so the vertex specular bit is added. Unlike the
    // unlit key, this one keeps its specular bit in word 0 as well.
    SHC_fn_vClampPSLights(&st, 2, 0);
    EXPECT_EQ(st.m_aulWords[1], SHC_C_ulW1VertexSpecular);
    EXPECT_TRUE(st.m_aulWords[0] & SHC_C_ulW0Specular);
}

TEST(SHC_StandardKey, CommonRulesForVertexColourAnimationAndFog)
{
    struct Case {
        SHC_st_StandardKey m_stIn;
        u32 m_ulW0Out;
    };
    const u32 ulColour = SHC_C_ulW0VertexColour;
    // Vertex colour is dropped from a skinned key and from one without ambient, but the sinus
    // shadow keeps it even when both hold, and tree collision switches it on unasked. Animation of
    // the second coordinate set needs two textures, so with one it is dropped. Pixel fog gives way
    // to the intel floor. Only word 0 is compared.
    const Case aCases[] = {
        {Key(ulColour, 0, SHC_C_ulW2Skinned), 0},
        {Key(ulColour | SHC_C_ulW0NoAmbient), SHC_C_ulW0NoAmbient},
        {Key(ulColour | SHC_C_ulW0NoAmbient, 0, SHC_C_ulW2Skinned | SHC_C_ulW2SinusShadow), ulColour | SHC_C_ulW0NoAmbient},
        {Key(SHC_C_ulW0NoAmbient, 0, 0, SHC_C_ulW3TreeCollision), ulColour | SHC_C_ulW0NoAmbient},
        {Key(ulColour), ulColour},
        {Key(SHC_C_ulW0Tc1Animation | Textures(1)), Textures(1)},
        {Key(SHC_C_ulW0Tc1Animation | Textures(2)), SHC_C_ulW0Tc1Animation | Textures(2)},
        {Key(SHC_C_ulW0PixelFog | SHC_C_ulW0IntelFloor), SHC_C_ulW0IntelFloor},
        {Key(SHC_C_ulW0PixelFog), SHC_C_ulW0PixelFog},
    };
    for (const Case& c : aCases) {
        SHC_st_StandardKey st = c.m_stIn;
        SHC_fn_vNormaliseCommon(&st);
        EXPECT_EQ(st.m_aulWords[0], c.m_ulW0Out) << std::hex << c.m_stIn.m_aulWords[0];
    }
}

TEST(SHC_StandardKey, DefineListsStartWithTheVersionAndTheMachine)
{
    SHC_fn_vBuildVSDefinesAt(Key(SHC_C_ulW0NoAmbient), 5, 0);
    auto a = Defines();
    // Guards the two indexed reads that follow, which a shorter list would take out of range.
    ASSERT_GE(a.size(), 2u);
    EXPECT_EQ(a[0], (std::pair<std::string, std::string>{"VS_VERSION", "5"}));
    EXPECT_EQ(a[1], (std::pair<std::string, std::string>{"KOVA_PC", "1"}));
    EXPECT_EQ(SHC_fn_ulDefineCount(), a.size());

    // Pixel levels follow the vertex levels in one numbering, so the version is the level less 6:
    // level 7 gives "1" and level 13 gives "7". Vertex levels are passed on unchanged, as the "5"
    // above shows.
    for (s32 lLevel : {7, 9, 10, 13}) {
        SHC_fn_vBuildPSDefinesAt(Key(0), lLevel, 0);
        a = Defines();
        EXPECT_EQ(a[0], (std::pair<std::string, std::string>{"PS_VERSION", std::to_string(lLevel - 6)}));
        EXPECT_TRUE(Has(a, "KOVA_PC"));
    }
}

TEST(SHC_StandardKey, FiltersExcludeEachOtherAndTheShadowMap)
{
    const char* const aszShadow[] = {"COMPUTE_SHADOWMAP", "USE_SHADOWFLOAT32", "APPLY_SHADOWMAP", "OUTPUT_COLOR"};
    const char* const aszFilters[] = {"USE_CONVOLUTION_FILTER_7TAP", "USE_HIGHPASS_FILTER", "USE_DESATURATE_FILTER"};
    struct Case {
        u32 m_ulW0, m_ulW2;
        std::vector<std::string> m_asExpected;  // of the filters and shadow defines
    };
    const u32 ulRender = SHC_C_ulW2RenderShadowMap;
    const u32 ulAllFilters = SHC_C_ulW0Convolution7Tap | SHC_C_ulW0HighPass | SHC_C_ulW0Desaturate;
    // A filter shuts out the shadow defines, and of several filters only one is named: 7-tap
    // before high-pass, high-pass before desaturation. When a shadow map is rendered, the float
    // define appears only while colour output is on. The last case has colour output off and
    // neither a filter nor a shadow, so it expects nothing.
    const Case aCases[] = {
        {SHC_C_ulW0Convolution7Tap, ulRender, {"USE_CONVOLUTION_FILTER_7TAP"}},
        {0, ulRender, {"COMPUTE_SHADOWMAP", "USE_SHADOWFLOAT32"}},
        {0, ulRender | SHC_C_ulW2NoColourOutput, {"COMPUTE_SHADOWMAP"}},
        {ulAllFilters, 0, {"USE_CONVOLUTION_FILTER_7TAP"}},
        {SHC_C_ulW0HighPass | SHC_C_ulW0Desaturate, 0, {"USE_HIGHPASS_FILTER"}},
        {SHC_C_ulW0Desaturate, SHC_C_ulW2ApplyShadowMap, {"USE_DESATURATE_FILTER"}},
        {0, SHC_C_ulW2ApplyShadowMap, {"APPLY_SHADOWMAP", "OUTPUT_COLOR"}},
        {0, SHC_C_ulW2NoColourOutput, {}},
    };
    for (const Case& c : aCases) {
        // The vertex and pixel shaders must agree on these defines, so both lists are held to the
        // same expectation.
        for (bool bPixel : {false, true}) {
            if (bPixel)
                SHC_fn_vBuildPSDefinesAt(Key(c.m_ulW0, 0, c.m_ulW2), 13, 0);
            else
                SHC_fn_vBuildVSDefinesAt(Key(c.m_ulW0, 0, c.m_ulW2), 5, 0);
            const auto a = Defines();
            // Filters are gathered before shadow defines, which is the order the expectations are
            // written in. Inside each group the names keep the order of the define list, so a
            // changed order there fails as well as a missing, extra or repeated name.
            std::vector<std::string> asFound;
            for (const auto& st : a)
                for (const char* sz : aszFilters)
                    if (st.first == sz)
                        asFound.push_back(sz);
            for (const auto& st : a)
                for (const char* sz : aszShadow)
                    if (st.first == sz)
                        asFound.push_back(sz);
            EXPECT_EQ(asFound, c.m_asExpected) << std::hex << c.m_ulW0 << " " << c.m_ulW2 << " " << bPixel;
        }
    }
}

TEST(SHC_StandardKey, ShadowApplicationAndCountsGiveTheirValues)
{
    // One spot and one directional light make both the pixel count and the maximum 2. The point
    // count is zero and has no entry in the expected list, and the morph count set in word 2 is
    // left out of the pixel list too.
    const u32 w0 = SHC_C_ulW0Lit | Lights(1, 0, 1) | SHC_C_ulW0Specular | Textures(3) | (2u << SHC_C_ulW0Blend2Shift) |
                   (3u << SHC_C_ulW0Blend3Shift);
    const u32 w2 = SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2SunShadow | SHC_C_ulW2Pcf1 | (2u << SHC_C_ulW2MorphShift);
    SHC_fn_vBuildPSDefinesAt(Key(w0, 0, w2), 13, 0);
    auto a = Defines();
    const std::vector<std::pair<std::string, std::string>> aExpected = {
        {"PS_VERSION", "7"},       {"HLSL_k_PsLightsCount", "2"},    {"USE_TEXADD", "1"},
        {"USE_TEXBLEND12TEXTUREALPHA", "1"}, {"KOVA_PC", "1"},       {"USE_AMBIENT", "1"},
        {"HLSL_k_MaxLightsCount", "2"},      {"USE_SPECULAR", "1"},  {"HLSL_k_DirLightsCount", "1"},
        {"HLSL_k_SpotLightsCount", "1"},     {"APPLY_SHADOWMAP", "1"}, {"SUNLIGHT_SHADOW", "1"},
        {"PCF_TYPE", "1"},                   {"OUTPUT_COLOR", "1"},  {"USE_NORMAL", "1"},
        {"USE_PSNORMAL", "1"},               {"USE_TEXCOORD", "3"},
    };
    // Compares the whole list, order included, so a new define or a moved one has to be entered
    // above at its place.
    EXPECT_EQ(a, aExpected);
    // The renderer's soft shadows win over the key's filter type.
    SHC_fn_vBuildPSDefinesAt(Key(w0, 0, w2), 13, 1);
    a = Defines();
    EXPECT_TRUE(std::find(a.begin(), a.end(), std::pair<std::string, std::string>{"PCF_TYPE", "3"}) != a.end());
    // The vertex list names the morphs and the vertex budget.
    SHC_fn_vBuildVSDefinesAt(Key(w0, 0, w2), 3, 0);
    // The maximum is the budget of vertex level 3, which is 6, and not the two lights the key
    // holds.
    a = Defines();
    EXPECT_TRUE(std::find(a.begin(), a.end(), std::pair<std::string, std::string>{"HLSL_k_MorphsCount", "2"}) !=
                a.end());
    EXPECT_TRUE(std::find(a.begin(), a.end(), std::pair<std::string, std::string>{"HLSL_k_MaxLightsCount", "6"}) !=
                a.end());
}

TEST(SHC_StandardTable, GrowsByDoublingAndRemembersItsLastHits)
{
    SHC_st_ShaderTable* pst = SHC_fn_pstCreateShaderTable();
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    // Key i + 1 lands at index i, so the searches below expect key 4 at index 3 and key 2 at index
    // 1. Four entries fill the first capacity of 4 exactly; only the fifth makes it double to 8.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(SHC_fn_lAppendTableEntry(pst, Key(i + 1), nullptr), static_cast<s32>(i));
    EXPECT_EQ(pst->m_uwCapacity, 4);
    EXPECT_EQ(SHC_fn_lAppendTableEntry(pst, Key(5), nullptr), 4);
    EXPECT_EQ(pst->m_uwCapacity, 8);
    EXPECT_EQ(pst->m_uwCount, 5);

    u32 ulCompared = 0;
    // The first search makes key 4 the latest hit, so the second finds it with a single
    // comparison. The counter is set afresh by each search and not added up, otherwise it could
    // not read 1 after two of them.
    EXPECT_EQ(SHC_fn_lFindTableKey(pst, Key(4), &ulCompared), 3);
    EXPECT_EQ(SHC_fn_lFindTableKey(pst, Key(4), &ulCompared), 3);
    EXPECT_EQ(ulCompared, 1u);
    // The hit before the last is the second comparison.
    EXPECT_EQ(SHC_fn_lFindTableKey(pst, Key(2), &ulCompared), 1);
    EXPECT_EQ(SHC_fn_lFindTableKey(pst, Key(4), &ulCompared), 3);
    EXPECT_EQ(ulCompared, 2u);
    // A miss looks at every entry.
    EXPECT_EQ(SHC_fn_lFindTableKey(pst, Key(99), &ulCompared), -1);
    // A lower bound and not an exact count, so that the remembered hits may be compared once more
    // besides the five entries.
    EXPECT_GE(ulCompared, 5u);
    SHC_fn_vReleaseShaderTable(pst);
}

// The HLSL library compiles for every kind of key at shader models 3 and 2,
// and the device takes what it makes.
class SHC_StandardCompile : public GDRV_Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        // ExpectKeysCompile overwrites both global levels, so the values in force after Create are
        // kept here and put back in TearDown, before the base class takes down its part.
        m_lVertex = GDRV_g_lVertexShaderLevel;
        m_lPixel = GDRV_g_lPixelShaderLevel;
    }
    void TearDown() override
    {
        GDRV_g_lVertexShaderLevel = m_lVertex;
        GDRV_g_lPixelShaderLevel = m_lPixel;
        GDRV_Test::TearDown();
    }
    // Compiles the built-in file with the current define list; the error
    // text, empty when it compiled and the device took the shader.
    std::string Compile(const char* szFile, const char* szEntry, bool bVertex)
    {
        // One profile table serves both kinds of shader: vertex levels index its start and pixel
        // levels begin at 7, so a level set for the wrong kind would pick a profile of the other.
        const s32 lLevel = bVertex ? GDRV_g_lVertexShaderLevel : GDRV_g_lPixelShaderLevel;
        ID3DXBuffer* pCompiled = nullptr;
        ID3DXBuffer* pErrors = nullptr;
        GDRV_TestInclude oInclude;
        D3DXCompileShaderFromFileA(szFile, SHC_fn_pstDefines(), &oInclude, szEntry, GDRV_C_aszShaderProfiles[lLevel],
                                   D3DXSHADER_PACKMATRIX_COLUMNMAJOR, &pCompiled, &pErrors, nullptr);
        std::string sError;
        // The compiler can hand back messages, such as warnings, along with good code. The text is
        // therefore taken and its buffer released in either case, while success is judged by the
        // compiled buffer alone.
        if (pErrors) {
            sError = static_cast<const char*>(pErrors->GetBufferPointer());
            pErrors->Release();
        }
        // An empty string means success to the callers, so a failure without a message needs a
        // text of its own.
        if (!pCompiled)
            return sError.empty() ? "no code" : sError;
        GDRV_st_Shader* pst = bVertex ? GDRV_fn_pstCreateVertexShaderFromBuffer(pCompiled)
                                      : GDRV_fn_pstCreatePixelShaderFromBuffer(pCompiled);
        if (!pst)
            return "the device refused the microcode";
        // The shader was created only to learn whether the device accepts it, so it is given back
        // at once.
        GDRV_fn_vReleaseShader(pst);
        return "";
    }
    struct Case {
        const char* m_szName;
        SHC_st_StandardKey m_stKey;
    };
    // Each key's vertex and pixel shader at each pair of shader levels.
    template <size_t N>
    void ExpectKeysCompile(std::initializer_list<std::pair<s32, s32>> levels, const Case (&aCases)[N])
    {
        for (const auto& stLevels : levels) {
            // Compile picks its profile from these globals, so both have to be set before a key of
            // this pair is compiled.
            GDRV_g_lVertexShaderLevel = stLevels.first;
            GDRV_g_lPixelShaderLevel = stLevels.second;
            for (const Case& c : aCases) {
                // Normalising changes the key in place. Each stage starts from its own copy, or
                // the pixel key would inherit the lights and bits that the vertex rules had
                // already cut.
                SHC_st_StandardKey stVertex = c.m_stKey;
                SHC_fn_lNormaliseVSKey(&stVertex);
                // The define list holds one shader's defines at a time, so the vertex shader has
                // to be compiled before the pixel list is built below.
                SHC_fn_vBuildVSDefines(stVertex);
                EXPECT_EQ(Compile("VS/main_vs.vsh", "VertexShader_Main", true), "")
                    << c.m_szName << " vs level " << stLevels.first;
                SHC_st_StandardKey stPixel = c.m_stKey;
                SHC_fn_vNormalisePSKey(&stPixel);
                SHC_fn_vBuildPSDefines(stPixel);
                EXPECT_EQ(Compile("PS/main_ps.vsh", "PixelShader_Main", false), "")
                    << c.m_szName << " ps level " << stLevels.second;
            }
        }
    }
    s32 m_lVertex = 0, m_lPixel = 0;
};

TEST_F(SHC_StandardCompile, KeysOfEveryKindCompileAtEveryModel)
{
    const u32 ulSun = SHC_C_ulW2SunShadow | SHC_C_ulW2ApplyShadowMap;
    // Keys meant for pixel lighting need the lit bit, because the pixel rules drop the lights of a
    // key without it. The vertex light cases leave it out for the same reason.
    const u32 ulLit = SHC_C_ulW0Lit | Textures(1);
    // The keys are chosen to keep the feature they are named for after normalising: the UV
    // animation has two textures, since one would lose the second animation, and the sun shadow
    // carries its application bit.
    const Case aCases[] = {
        {"unlit", Key(Textures(1))},
        {"unlit, no ambient", Key(SHC_C_ulW0NoAmbient | Textures(1))},
        {"1 pixel light", Key(ulLit | Lights(0, 0, 1))},
        {"2 pixel lights, specular", Key(ulLit | Lights(1, 1, 0) | SHC_C_ulW0Specular | SHC_C_ulW0PixelPointOrSpot)},
        {"1 vertex light", Key(Textures(1) | Lights(0, 1, 0))},
        {"6 vertex lights", Key(Textures(1) | Lights(2, 2, 2) | SHC_C_ulW0Specular)},
        {"3 vertex lights, colour", Key(Textures(2) | Lights(3, 0, 0) | SHC_C_ulW0VertexColour)},
        {"skinned", Key(Textures(1), 0, SHC_C_ulW2Skinned)},
        {"skinned, one bone", Key(Textures(1), 0, 3u << SHC_C_ulW2SkinShift)},
        {"module", Key(Textures(1), 0, 1u << SHC_C_ulW2SkinShift)},
        {"compressed", Key(Textures(2), 0, SHC_C_ulW2Compressed)},
        {"1 morph", Key(Textures(1), 0, 1u << SHC_C_ulW2MorphShift)},
        {"2 morphs", Key(Textures(1), 0, 2u << SHC_C_ulW2MorphShift)},
        {"3 morphs", Key(Textures(1), 0, 3u << SHC_C_ulW2MorphShift)},
        {"4 morphs", Key(Textures(1), 0, 4u << SHC_C_ulW2MorphShift)},
        {"instancing", Key(Textures(1) | SHC_C_ulW0VertexColour, 0, SHC_C_ulW2Instancing)},
        {"vegetation", Key(Textures(1), 0, 1u << 25)},
        {"terrain", Key(Textures(3) | (1u << SHC_C_ulW0Blend2Shift), 0, 0, SHC_C_ulW3Terrain)},
        {"shadow render", Key(Textures(1), 0, SHC_C_ulW2RenderShadowMap)},
        {"shadow render, packed", Key(0, 0, SHC_C_ulW2RenderShadowMap | SHC_C_ulW2NoColourOutput)},
        {"shadow apply", Key(ulLit | Lights(0, 0, 1), 0, SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2Pcf1)},
        {"sun shadow", Key(ulLit | Lights(0, 1, 1), 0, ulSun | SHC_C_ulW2ParallelShadow)},
        {"7-tap filter", Key(SHC_C_ulW0Convolution7Tap | Textures(1))},
        {"high-pass filter", Key(SHC_C_ulW0HighPass | Textures(1))},
        {"desaturation filter", Key(SHC_C_ulW0Desaturate | Textures(1))},
        {"UV animation", Key(Textures(2) | SHC_C_ulW0Tc0Animation | SHC_C_ulW0Tc1Animation)},
        {"environment", Key(Textures(1) | SHC_C_ulW0EnvMap | SHC_C_ulW0EnvMask)},
        {"masks, fog, alpha",
         Key(ulLit | Lights(0, 0, 1) | SHC_C_ulW0SpecularMask | SHC_C_ulW0PixelFog | SHC_C_ulW0PerTextureAlpha)},
        {"intel maps", Key(Textures(1) | SHC_C_ulW0IntelFloor | SHC_C_ulW0IntelWall)},
        {"effect shadows", Key(Textures(2), 0, SHC_C_ulW2SinusShadowUV2 | (2u << SHC_C_ulW2SinusVariantShift),
                               SHC_C_ulW3PointCollision | SHC_C_ulW3ConeCollision | SHC_C_ulW3LodTransition)},
        {"sinus shadow", Key(Textures(1), 0, SHC_C_ulW2SinusShadow)},
        {"screen space", Key(SHC_C_ulW0ScreenSpace | Textures(1))},
    };
    // The check itself tells a failure.
    SHC_fn_vBuildVSDefines(Key(0));
    // An entry point that the file lacks must give an error text. If Compile returned an empty
    // string here, the expectations below would prove nothing.
    EXPECT_NE(Compile("VS/main_vs.vsh", "NoSuchEntry", true), "");
    // Models 3 and 2, and the 1.1 globals and structures below them.
    ExpectKeysCompile({{5, 13}, {3, 10}, {1, 7}}, aCases);
}

// The keys the depth, occlusion and caster passes ask for, at the pixel
// levels that render shadow maps.
TEST_F(SHC_StandardCompile, DepthAndShadowMapKeysCompileAtLevels11To13)
{
    const u32 ulMap = SHC_C_ulW2RenderShadowMap;
    const u32 ulPacked = SHC_C_ulW2NoColourOutput;
    // The float colour casters leave colour output on, which adds the float define; the depth
    // texture casters turn it off and keep only the shadow map define.
    const Case aCases[] = {
        {"depth", Key(0, 0, ulPacked)},
        {"depth, skinned", Key(0, 0, ulPacked | SHC_C_ulW2Skinned)},
        {"depth, alpha-tested", Key(Textures(1), 0, 0)},
        {"caster, float colour", Key(0, 0, ulMap)},
        {"caster, float colour, parallel", Key(0, 0, ulMap | SHC_C_ulW2ParallelShadow)},
        {"caster, depth texture", Key(0, 0, ulMap | ulPacked)},
        {"caster, depth texture, parallel, skinned", Key(0, 0, ulMap | ulPacked | SHC_C_ulW2ParallelShadow | SHC_C_ulW2Skinned)},
        {"caster, alpha-tested", Key(Textures(1), 0, ulMap | SHC_C_ulW2SinusShadow)},
        {"caster, alpha-tested, coordinate set 1",
         Key(Textures(1), 0, ulMap | SHC_C_ulW2SinusShadowUV2 | (1u << SHC_C_ulW2SinusVariantShift))},
        {"receiver, sun, PCF", Key(SHC_C_ulW0Lit | Textures(1) | Lights(0, 1, 0), 0,
                                   SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2SunShadow | SHC_C_ulW2Pcf1)},
    };
    // All three pixel levels have a budget of 2, so the receiver's light fits. Vertex level 3 is
    // used twice because only the pixel level differs there.
    ExpectKeysCompile({{5, 13}, {3, 12}, {3, 11}}, aCases);
}
