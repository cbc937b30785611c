// The renderer's built-in graphs: each builds, and every pass kind of each
// generates and compiles at every pixel-shader level, with and without the
// normal and tangent in the vertex stream.
#include "shd_gen_fixture.h"

#include <map>

using namespace shd_test;

namespace {

// Builds each of the renderer's built-in material graphs into a fresh material and checks it
// twice: first its structure, by node counts and links, then its output, by generating and
// compiling the shaders of each pass kind. Built makes the material for all the tests and the
// deleter below releases it. Generated texts go into one large area that is reused from level to
// level, and a map of earlier results spares compiling a text again.
struct MaterialDeleter {
    void operator()(SHD_st_GraphMaterial* p) const { SHD_fn_vReleaseGraphMaterial(p); }
};
using MaterialPtr = std::unique_ptr<SHD_st_GraphMaterial, MaterialDeleter>;

// Entries 1 and 11 hold the default graph, which has its own build function. The count of 1 is the
// reference that the smart pointer's deleter gives back. Build results aren't checked here, so an
// entry without a graph comes back as an empty material.
MaterialPtr Built(u32 ulEntry)
{
    MaterialPtr p(SHD_fn_pstInitGraphMaterial());
    p->m_uwRefCount = 1;
    if (ulEntry == 1 || ulEntry == 11)
        SHD_fn_lBuildDefaultGraph(p.get());
    else
        SHD_fn_lBuildBuiltinGraph(p.get(), ulEntry);
    return p;
}

// The renderer's table: entry 12 holds no graph.
constexpr u32 kEntries[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};

}  // namespace

TEST(SHD_BuiltinGraphs, EachBuildsIntoItsFirstSubGraphOnce)
{
    // Nodes per graph, the definition node included.
    const std::map<u32, s32> kNodes = {{0, 5}, {1, 4},  {2, 4},  {3, 7},  {4, 5},  {5, 5}, {6, 8},
                                       {7, 4}, {8, 3}, {9, 10}, {10, 3}, {11, 4}, {13, 5}};
    for (u32 ulEntry : kEntries) {
        MaterialPtr p = Built(ulEntry);
        const SHD_st_SubGraph& st = p->m_astSubGraphs[0];
        EXPECT_EQ(static_cast<s32>(st.m_ulNodeCount), kNodes.at(ulEntry)) << ulEntry;
        // The next line reads the node's type, so a missing main node must end the test here.
        ASSERT_NE(st.m_poMainNode, nullptr) << ulEntry;
        EXPECT_EQ(SHD_fn_ulNodeType(st.m_poMainNode), SHD_C_ulTypeMainOutput);
        EXPECT_EQ(p->m_astSubGraphs[1].m_ulNodeCount, 0u);
        // A second build leaves the graph as it is.
        EXPECT_EQ(SHD_fn_lBuildBuiltinGraph(p.get(), ulEntry), 0) << ulEntry;
        EXPECT_EQ(static_cast<s32>(st.m_ulNodeCount), kNodes.at(ulEntry));
    }
    MaterialPtr pNone = Built(12);
    EXPECT_EQ(pNone->m_astSubGraphs[0].m_ulNodeCount, 0u);
    // Entry 14 lies past the last one, 13, and must be turned down with 0.
    EXPECT_EQ(SHD_fn_lBuildBuiltinGraph(pNone.get(), 14), 0);
}

TEST(SHD_BuiltinGraphs, ErrorGraphIsTheLuminanceOfItsTexture)
{
    MaterialPtr p = Built(0);
    // Walks the graph backwards, from the main node's input 2 to the luminance node and from there
    // to the texture that feeds it.
    const SHD_st_NodeInput& stColour = p->m_astSubGraphs[0].m_poMainNode->m_pstInputs[2];
    ASSERT_NE(stColour.m_poSource, nullptr);
    EXPECT_STREQ(stColour.m_poSource->pstGetDescriptor()->m_szSid, "eSID_Luminance");
    EXPECT_EQ(stColour.m_eSelector, SHD_eSelector_XYZ);
    const SHD_st_NodeInput& stTexture = stColour.m_poSource->m_pstInputs[0];
    ASSERT_NE(stTexture.m_poSource, nullptr);
    EXPECT_STREQ(stTexture.m_poSource->pstGetDescriptor()->m_szSid, "eSID_Tex2D");
}

class SHD_BuiltinGraphPasses : public testing::TestWithParam<u32> {};

TEST_P(SHD_BuiltinGraphPasses, EveryKindCompilesAtEveryLevel)
{
    MaterialPtr p = Built(GetParam());
    SHD_st_TextArea* pstArea = static_cast<SHD_st_TextArea*>(ENG_fn_pAlignedAlloc16(sizeof(SHD_st_TextArea)));
    ASSERT_NE(pstArea, nullptr);
    // Identical texts (the two shadow-map kinds, passes that differ only in
    // what they leave out) compile once.
    std::map<std::string, std::string> mCompiled;
    auto Errors = [&mCompiled](const char* sz, const char* szEntry, const char* szProfile) {
        // The same text can compile under one profile and fail under another, so the profile is
        // part of the key. The entry name can be left out, as each profile kind is used with one
        // entry only.
        const std::string sKey = std::string(szProfile) + sz;
        auto it = mCompiled.find(sKey);
        if (it == mCompiled.end())
            it = mCompiled.emplace(sKey, CompileErrors(sz, szEntry, szProfile)).first;
        return it->second;
    };
    // The first number of a list is the count of elements after it: four in the long list, two in
    // the short one.
    const std::vector<u32> aElementLists[] = {{4, 1, 2, 16, 16}, {2, 1, 16}};
    REN_st_DrawContext stPass{};
    const u32 aulFlags[2] = {Lights(1, 1) | 0x200000, 0};
    for (const std::vector<u32>& aul : aElementLists) {
        stPass.m_aulSeed[2] = aul[0] == 2 ? 0x8000000 : 0;
        for (const Profiles& stLevel : kLevels) {
            LevelScope oLevel(stLevel.m_lLevel);
            // One call fills the texts of all pass kinds. A failure stops the test, since the area
            // could still hold the texts of the level before.
            ASSERT_TRUE(SHD_fn_bGenerateGraphVariants(&p->m_astSubGraphs[0], pstArea, aul.data(), &stPass, aulFlags))
                << stLevel.m_lLevel;
            for (u32 k = 0; k < SHD_C_ulPassKinds; ++k) {
                EXPECT_EQ(Errors(pstArea->m_aaszVertex[k], "VertexShader_Main", stLevel.m_szVertex), "")
                    << "kind " << k << " level " << stLevel.m_lLevel;
                EXPECT_EQ(Errors(pstArea->m_aaszPixel[k], "PixelShader_Main", stLevel.m_szPixel), "")
                    << "kind " << k << " level " << stLevel.m_lLevel;
            }
        }
    }
    ENG_fn_vAlignedFree16(pstArea);
}

INSTANTIATE_TEST_SUITE_P(Entries, SHD_BuiltinGraphPasses, testing::ValuesIn(kEntries));
