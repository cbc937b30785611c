// The default particle materials: the index and three lines the validation
// gives for each setting, the set-up of the renderer's pass material, the
// choice made again after the particle options change (an option applied,
// the renderer state created), and the table held once however many times
// the graphics start.
#include "engine/effects/env_connect.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "tests/engine/effects/par_fixture.h"

#include "tests/common/full_count_cases.h"

#include <memory>
#include <string>

namespace kova_test {
namespace {

using namespace KovaTools;

// Checks how a generator gets one of the default materials. PAR_fn_bValidateGenerator turns its
// flags and the particle quality into an index and three message lines;
// PAR_fn_bSelectDefaultMaterial takes the graph for that index from the loaded table and sets the
// pass material up with it. PAR_g_lParticleQuality is global, so the tests that depend on it set
// it first. The verdict is kept in the generator and made again only after its settings or the
// change counter move. Generators come from an aligned allocator, so GeneratorPtr clears them and
// frees them with the matching call.
struct FreeGenerator {
    void operator()(PAR_st_Generator* p) const
    {
        PAR_fn_vClearGenerator(p);
        ENG_fn_vAlignedFree16(p);
    }
};
using GeneratorPtr = std::unique_ptr<PAR_st_Generator, FreeGenerator>;

// The flags are written after PAR_fn_vInitGenerator so that its defaults cannot replace them. Both
// parameters are u32, so the compiler will not notice if render flags and flags are swapped.
GeneratorPtr MakeGenerator(u32 ulRenderFlags, u32 ulFlags)
{
    GeneratorPtr p(ENG_fn_pNewZeroed16<PAR_st_Generator>());
    PAR_fn_vInitGenerator(p.get());
    p->m_ulRenderFlags = ulRenderFlags;
    p->m_ulFlags = ulFlags;
    return p;
}

std::vector<std::string> Lines(const PAR_st_Generator& g)
{
    std::vector<std::string> v;
    // A line that was never set is a null pointer, from which a std::string must not be built; it
    // reads as "(none)" in the expected lists.
    for (const char* sz : g.m_aszMessages)
        v.emplace_back(sz ? sz : "(none)");
    return v;
}

const std::vector<std::string> kCondition0 = {"Everything is set correctly",
                                              "You can set particle color in the 'color' tab",
                                              "Set light color will have no effect because you disable light."};
const std::vector<std::string> kCondition7 = {"Everything is set correctly",
                                              "You can also set light parameters in 'color' tab",
                                              "Set color will have no effect because you disable it."};

constexpr u32 kLit = PAR_C_ulLightEnabled;
constexpr u32 kFade = PAR_C_ulFading;
constexpr u32 kLightFade = PAR_C_ulUseLightWhenFading;
constexpr u32 kColour = PAR_C_ulRenderColorTexture;

TEST_F(PAR_Test, ValidationChoosesAnIndexAndTellsTheAuthorWhy)
{
    // lIndex is -1 where validation has to fail; otherwise it is the place in the default material
    // table.
    struct Case {
        u32 ulRender, ulFlags;
        s32 lQuality;
        s32 lIndex;
        std::vector<std::string> vLines;
    };
    // The first two rows differ only in quality: 33 with it on, 27 with it off. The normal map
    // rows work alike: 5 with quality on, and 3 with it off, where the map is ignored. For the
    // same reason a normal map without light fails at quality 1 but gives index 0 at quality 0.
    const Case kCases[] = {
        {kColour | 0x8 | 0x2, kLit | kFade | kLightFade, 1, 33, kCondition7},
        {kColour | 0x8 | 0x2, kLit | kFade | kLightFade, 0, 27, kCondition7},
        {kColour, 0, 1, 0, kCondition0},
        {kColour | 0x4, kFade, 1, 13, kCondition0},
        {kColour | 0x10, kLit, 1, 38,
         {"Everything is set correctly", "You can set particle color in the 'color' tab",
          "You can also set light parameters in that tab"}},
        {kColour | 0x200, kLit | kFade | kLightFade, 1, 5, kCondition7},
        // A normal map counts only with the option on.
        {kColour | 0x200, kLit | kFade | kLightFade, 0, 3, kCondition7},
        {kColour | 0x200, 0, 0, 0, kCondition0},
        {kColour | 0x200, 0, 1, -1,
         {"WHY: You assigned a normal map but disabled light function", "HOW: Remove the normal map --OR--",
          "     Enable light"}},
        {kColour | 0x200, kLit | kFade, 1, -1,
         {"WHY: You enableed light, but disabled 'Use light when fading'", "HOW: Disable light function --OR--",
          "     Enable 'Use light when fading'"}},
        {kColour, kFade | kLightFade, 1, -1,
         {"WHY: You disabled light, but enabled 'Use light when fading'", "HOW: Enable light function --OR--",
          "     Disable 'Use light when fading'"}},
        {kColour, kLit | kFade, 1, -1,
         {"WHY: You enabled light, but disabled 'Use light when fading'", "HOW: Disable light function --OR--",
          "     Enable 'Use light when fading'"}},
        // Only the first line changes.
        {kColour, kLightFade, 1, -1, {"Suggestion: Restart KOVA", "(none)", "(none)"}},
        {0x8, kLit, 1, -1,
         {"|=========================================================|",
          "|    Please assign a color texture to get a good start    |",
          "|=========================================================|"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.lIndex);
        // Several cases share the index -1, so the flags are traced as well.
        SCOPED_TRACE(c.ulFlags);
        PAR_g_lParticleQuality = c.lQuality;
        // No texture is assigned to the generator, so the verdict rests on the bits of the render
        // flags and not on the texture pointers.
        GeneratorPtr p = MakeGenerator(c.ulRender, c.ulFlags);
        // Set to a value other than 0 so that the reset done by validation shows, for a good
        // verdict and a failed one alike.
        p->m_ucDrawState = 1;
        EXPECT_EQ(PAR_fn_bValidateGenerator(p.get()), c.lIndex >= 0);
        EXPECT_EQ(p->m_lDefaultMaterial, c.lIndex);
        EXPECT_EQ(Lines(*p), c.vLines);
        EXPECT_EQ(p->m_ucDrawState, 0);
    }
    // The suggestion keeps the lines the last validation left.
    GeneratorPtr p = MakeGenerator(kColour, 0);
    PAR_fn_bValidateGenerator(p.get());
    // 'Use light when fading' without light or fading replaces the first line only, so the second
    // and third still come from the validation before.
    p->m_ulFlags = kLightFade;
    PAR_fn_bValidateGenerator(p.get());
    EXPECT_EQ(Lines(*p), (std::vector<std::string>{"Suggestion: Restart KOVA", kCondition0[1], kCondition0[2]}));
}

// Adds the default materials and a pass material to the base fixture. The entries have to be added
// before Open, and the table can be loaded only after it.
class PAR_DefaultMaterials : public PAR_Test {
protected:
    void SetUp() override
    {
        PAR_Test::SetUp();
        AddDefaultMaterials();
        AddTextures();
        ASSERT_TRUE(Open());
        LoadDefaultMaterials();
        m_pstPass = MAT_fn_pstCreateMaterial(1);
        // This count is the fixture's own reference, which TearDown gives back.
        m_pstPass->m_uwRefCount = 1;
    }
    void TearDown() override
    {
        // Released before the base fixture closes, since the pass may still hold a graph of the
        // table.
        MAT_fn_lReleaseMaterial(m_pstPass);
        PAR_Test::TearDown();
    }
    // Finds the graph by its key among the loaded objects and not through the table under test, so
    // the two can be compared.
    static SHD_st_GraphMaterial* Table(u32 i)
    {
        return static_cast<SHD_st_GraphMaterial*>(ObjectOf(PAR_fn_ulDefaultMaterialKey(i)));
    }
    MAT_st_Material* m_pstPass = nullptr;
};

TEST_F(PAR_DefaultMaterials, SelectionSetsThePassMaterialUp)
{
    PAR_g_lParticleQuality = 1;
    GeneratorPtr p = MakeGenerator(PAR_C_ulRenderDefaultMaterial | kColour | 0x8 | 0x2, kLit | kFade | kLightFade);
    p->m_pst_ColorTexture = static_cast<TEX_st_Texture*>(Load(kColourTexture, 1));
    p->m_pst_NormalTexture = static_cast<TEX_st_Texture*>(Load(kNormalTexture, 1));
    ASSERT_NE(p->m_pst_ColorTexture, nullptr);
    // The pass starts with flags left as if by another material. Selection has to clear the depth
    // and blend choices among them and keep MAT_C_ucGraphStored; in the second word it clears only
    // MAT_C_ulAdditive.
    m_pstPass->m_ucFlags = MAT_C_ucAlternativeDepth | MAT_C_ucBlendAdd | MAT_C_ucBlendStandard | MAT_C_ucOneSrcAlpha |
                           MAT_C_ucGraphStored;
    m_pstPass->m_ulFlags = MAT_C_ulAdditive | MAT_C_ulInvDestColour;

    ASSERT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    EXPECT_EQ(p->m_lDefaultMaterial, 33);
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterial(p.get()), Table(33));
    EXPECT_EQ(m_pstPass->m_pstGraph, Table(33));
    // One reference is the table's, the other the pass material's.
    EXPECT_EQ(Table(33)->m_uwRefCount, 2);
    EXPECT_EQ(m_pstPass->m_ucFlags, MAT_C_ucBlended | MAT_C_ucForceBlend | MAT_C_ucGraphStored);
    EXPECT_EQ(m_pstPass->m_ulFlags, MAT_C_ulInvDestColour);
    MAT_st_Layer* pstLayer = &m_pstPass->m_pstLayers[0];
    EXPECT_EQ(pstLayer->m_ucFlags & (MAT_C_ucLayerBlended | MAT_C_ucLayerBlendAdd),
              MAT_C_ucLayerBlended | MAT_C_ucLayerBlendAdd);
    // The generator's textures go in as overrides, colour in slot 0 and normal in slot 1, so the
    // shared graph itself is not changed for one generator.
    EXPECT_EQ(MAT_fn_pstFindLayerTexture(pstLayer, 0)->m_stHolder.m_pstOverride, p->m_pst_ColorTexture);
    EXPECT_EQ(MAT_fn_pstFindLayerTexture(pstLayer, 1)->m_stHolder.m_pstOverride, p->m_pst_NormalTexture);

    // Without the high-quality flag the plain variant; the old graph is let go.
    ASSERT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 0));
    // The index stays at 33 although the pass now holds graph 27, six places lower: the plain
    // variant is picked for this call only and is not written back to the generator.
    EXPECT_EQ(p->m_lDefaultMaterial, 33);
    EXPECT_EQ(m_pstPass->m_pstGraph, Table(27));
    EXPECT_EQ(Table(33)->m_uwRefCount, 1);

    // The cull byte: 0, 1, 2 give none, clockwise, counter-clockwise; others leave it.
    const std::pair<u8, u32> kCull[] = {{0, 1}, {1, 2}, {2, 3}, {7, 3}};
    for (auto [ucCull, ulMode] : kCull) {
        p->m_ucCullMode = ucCull;
        ASSERT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 0));
        // No expected mode is 0, so a missing cull state fails the check.
        u32 ulFound = 0;
        for (u32 i = 0; i < pstLayer->m_ucPairCount; ++i)
            if (pstLayer->m_pstPairs[i].m_ulState == MAT_C_ulCullState)
                ulFound = pstLayer->m_pstPairs[i].m_ulValue;
        EXPECT_EQ(ulFound, ulMode) << int(ucCull);
    }
}

TEST_F(PAR_DefaultMaterials, AGraphWhoseCountIsFullLeavesThePassWithItsOwn)
{
    PAR_g_lParticleQuality = 1;
    GeneratorPtr p = MakeGenerator(PAR_C_ulRenderDefaultMaterial | kColour | 0x8 | 0x2, kLit | kFade | kLightFade);
    // CheckFullCount chooses the starting count and judges the returned Seen: the graph, the
    // pointer held, and its count after the take and after the release.
    kova_test::CheckFullCount("the high-quality graph", [&](u16 uwStart) {
        EXPECT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 0));  // the pass holds the plain one
        const u32 ulFlags = m_pstPass->m_ulFlags;
        SHD_st_GraphMaterial* pstFull = Table(33);
        // The count is overwritten to bring it to its limit without taking thousands of real
        // references.
        pstFull->m_uwRefCount = uwStart;
        const bool bTaken = PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1);
        Seen st{pstFull, m_pstPass->m_pstGraph == pstFull ? pstFull : nullptr, pstFull->m_uwRefCount, 0};
        // The result must agree with what the pass holds: true only if it has the new graph.
        EXPECT_EQ(bTaken, st.m_pHeld != nullptr);
        if (!bTaken) {
            EXPECT_EQ(m_pstPass->m_pstGraph, Table(27)) << "the pass keeps the graph it held";
            // A refusal must come before the old graph is released: graph 27 still counts the
            // table and the pass, 2 in all. After a successful change it is down to the table's 1.
            EXPECT_EQ(Table(27)->m_uwRefCount, 2);
            EXPECT_EQ(m_pstPass->m_ulFlags, ulFlags) << "and is left as it was";
        } else {
            EXPECT_EQ(Table(27)->m_uwRefCount, 1);
        }
        EXPECT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 0));  // it lets the full one go
        st.m_uwAfter = pstFull->m_uwRefCount;
        // Without this the count written above would remain, and closing the table would not
        // release the graph.
        pstFull->m_uwRefCount = 1;  // the table's own
        return st;
    });
}

TEST_F(PAR_DefaultMaterials, AGeneratorOutsideTheModeOrFailingItsValidationIsRefused)
{
    GeneratorPtr p = MakeGenerator(kColour, 0);  // its own material
    EXPECT_FALSE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    // A plain assignment, so the colour bit is gone: the mode is right this time, and the refusal
    // comes from validation.
    p->m_ulRenderFlags = PAR_C_ulRenderDefaultMaterial;  // no colour texture
    EXPECT_FALSE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    EXPECT_EQ(m_pstPass->m_pstGraph, nullptr);
    // A chosen index whose material is not in the table draws nothing.
    p->m_ulRenderFlags |= kColour;
    UnloadDefaultMaterials();
    EXPECT_FALSE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    // Validation still succeeds and stores index 0; only the lookup of the graph fails. A valid
    // index therefore does not promise a material.
    EXPECT_EQ(p->m_lDefaultMaterial, 0);
    EXPECT_EQ(m_pstPass->m_pstGraph, nullptr);
}

TEST_F(PAR_DefaultMaterials, GeneratorsChooseAgainAfterTheParticleOptionsChange)
{
    ENV_fn_vConnect();
    PAR_g_lParticleQuality = 1;
    GeneratorPtr p = MakeGenerator(PAR_C_ulRenderDefaultMaterial | kColour | 0x200, kLit | kFade | kLightFade);
    ASSERT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    EXPECT_EQ(p->m_lDefaultMaterial, 5);

    ENG_al_OptionValues[ENG_eOption_ParticleEffectQuality] = 0;
    ASSERT_TRUE(ENG_fn_bApplyOption(ENG_eOption_ParticleEffectQuality));
    // Applying the option does not touch the generator. It keeps 5 until the next selection sees
    // the change.
    EXPECT_EQ(p->m_lDefaultMaterial, 5);  // at its next draw
    // The test changed only the option value, so going from 5 to 3 also shows that
    // ENG_fn_bApplyOption carried the 0 over to the particle quality.
    ASSERT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    EXPECT_EQ(p->m_lDefaultMaterial, 3);  // the normal map no longer counts

    // The renderer's creation counts as a change too.
    PAR_g_lParticleQuality = 1;
    // Read just before the renderer state is created, since the counter runs on and only the
    // difference is known: creation adds 2.
    const u32 ulChanges = PAR_g_ulParticleSettingsChanges;
    ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
    EXPECT_EQ(PAR_g_ulParticleSettingsChanges, ulChanges + 2);
    ASSERT_TRUE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    EXPECT_EQ(p->m_lDefaultMaterial, 5);
    REN_fn_vCloseRendererState();
}

TEST_F(PAR_DefaultMaterials, TheTableIsLoadedOnceAndReleasedByTheMatchingClose)
{
    // SetUp has already loaded the table once, so the calls below bring the number of starts to
    // two and then back to none.
    SHD_st_GraphMaterial* pstFirst = PAR_fn_pstGetDefaultMaterialAt(0);
    ASSERT_NE(pstFirst, nullptr);
    EXPECT_EQ(pstFirst, Table(0));
    for (u32 i = 0; i < PAR_C_ulDefaultMaterials; ++i)
        EXPECT_EQ(PAR_fn_pstGetDefaultMaterialAt(s32(i)), Table(i)) << i;
    // The valid indices are 0 to 47; one step outside at either end gives null and does not read
    // past the table.
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterialAt(-1), nullptr);
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterialAt(48), nullptr);
    // Keys cannot be worked out as a base plus the index: from 5 to 6 they jump by 0x129, and from
    // 6 to 47, 41 places, they rise by 0x33, which is 51.
    EXPECT_EQ(PAR_fn_ulDefaultMaterialKey(5), 0xBF2022DDu);
    EXPECT_EQ(PAR_fn_ulDefaultMaterialKey(6), 0xBF202406u);
    EXPECT_EQ(PAR_fn_ulDefaultMaterialKey(47), 0xBF202439u);
    // Two more objects are loaded along with the table and have to go when it does, as checked
    // after the last close.
    EXPECT_NE(ObjectOf(0xBF202D5D), nullptr);
    EXPECT_NE(ObjectOf(0xBF202E68), nullptr);

    LoadDefaultMaterials();  // a second start loads nothing
    // Still 1: a second start counts itself but takes no further reference on the graphs.
    EXPECT_EQ(pstFirst->m_uwRefCount, 1);
    UnloadDefaultMaterials();
    // The first close only undoes the second start, so the table stays.
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterialAt(0), pstFirst);
    UnloadDefaultMaterials();
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterialAt(0), nullptr);
    EXPECT_EQ(ObjectOf(PAR_fn_ulDefaultMaterialKey(0)), nullptr);
    EXPECT_EQ(ObjectOf(0xBF202D5D), nullptr);
    EXPECT_EQ(ObjectOf(0xBF202E68), nullptr);
    // A close too many changes nothing, and the next start loads again.
    PAR_fn_vUnloadDefaultMaterials();
    // Had the extra close taken the number of starts below zero, this start would not count as the
    // first and the table would stay empty.
    LoadDefaultMaterials();
    EXPECT_NE(PAR_fn_pstGetDefaultMaterialAt(0), nullptr);
}

TEST_F(PAR_DefaultMaterials, AVerdictFailedOrNotIsKeptUntilTheOptionsOrTheSettingsChange)
{
    PAR_g_lParticleQuality = 1;
    // Default-material mode without a colour texture: no index.
    GeneratorPtr p = MakeGenerator(PAR_C_ulRenderDefaultMaterial, kLit | kFade | kLightFade);
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterial(p.get()), nullptr);
    EXPECT_EQ(PAR_fn_cGetDrawState(p.get()), 2);
    // The pointers are kept, not the text, so the later comparison also notices a line replaced by
    // another string with the same words.
    const std::vector<const char*> vLines(std::begin(p->m_aszMessages), std::end(p->m_aszMessages));
    // A validation forgets the draw state; asking again must not validate.
    p->m_ucDrawState = 1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PAR_fn_pstGetDefaultMaterial(p.get()), nullptr);
        EXPECT_FALSE(PAR_fn_bSelectDefaultMaterial(m_pstPass, p.get(), 1));
    }
    EXPECT_EQ(p->m_ucDrawState, 1);
    EXPECT_EQ(std::vector<const char*>(std::begin(p->m_aszMessages), std::end(p->m_aszMessages)), vLines);

    // An applied option: chosen again at the next ask, the same failure.
    PAR_fn_vAddParticleSettingsChanges(1);
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterial(p.get()), nullptr);
    // Back at 0: the counter moved, so the generator was validated again although its own settings
    // are the same.
    EXPECT_EQ(p->m_ucDrawState, 0);
    EXPECT_EQ(PAR_fn_cGetDrawState(p.get()), 2);

    // Settings of its own that change the verdict: chosen again as well.
    p->m_ulRenderFlags |= kColour;
    // With the colour bit set, the lit and fading flags now give index 3. No option changed, so
    // the kept verdict also has to be compared with the generator's own flags.
    EXPECT_EQ(PAR_fn_pstGetDefaultMaterial(p.get()), Table(3));
    EXPECT_EQ(Lines(*p), kCondition7);
    // Read again: forgotten.
    PAR_fn_vClearGenerator(p.get());
    // Clearing drops the kept verdict, so a generator read again into the same memory cannot take
    // over the old one.
    EXPECT_EQ(p->m_bVerdictKept, 0);
}

}  // namespace
}  // namespace kova_test
