// Display-text objects that scripts make: the object, its text geometry in
// the current font, and changing the text.
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_script_objects.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/graphicdxkit/font_fixture.h"
#include "tests/engine/world/token_viewports.h"

#include <vector>

namespace {

// Each test runs against a fresh object store with the grid font in style slot 0. Objects made
// through Make are kept in m_apMade so that TearDown can release them, and the static helpers read
// the laid-out text back from an object's first mesh.
class TextObjects : public kova_test::FontTest {
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        GAO_fn_vInitStore();
        // Font value 5 names the grid font.
        GDRV_st_FontSlots* pstSlots = GDRV_fn_pstGetFontSlots();
        // Copied whole before slot 0 is overwritten, because the slots are shared state that
        // outlives the test. It also has to come before the assertion below: when that fails, the
        // test body is skipped but TearDown still runs and writes this copy back.
        m_stSavedSlots = *pstSlots;
        pstSlots->m_astStyles[0] = {5, kFont};
        ASSERT_NE(Font(kFont), nullptr);
    }
    void TearDown() override
    {
        // The objects go first, while the store that holds their records and the font set up by
        // the base fixture still exist.
        for (GAO_st_GameObject* p : m_apMade)
            GAO_fn_lRelease(p, 0);
        *GDRV_fn_pstGetFontSlots() = m_stSavedSlots;
        GAO_fn_vFreeStore();
        FontTest::TearDown();
    }
    GAO_st_GameObject* Make(const char* szText, f32 fWidth = 0, f32 fHeight = 0)
    {
        // Starts as null, so a creation that hands nothing back is returned as null and never
        // listed for release.
        GAO_st_GameObject* p = nullptr;
        GAO_fn_vCreateTextObject(&p, szText, 5, 3, 1.5f, fWidth, fHeight, 0, nullptr);
        if (p)
            m_apMade.push_back(p);
        return p;
    }
    // Gives null when the object, its visual or its geometry is missing. Glyphs and Lines use the
    // result unchecked, so a test asserts the object before calling them.
    static const GDRV_st_Mesh* Mesh(const GAO_st_GameObject* p)
    {
        const GDRV_st_Geometry* pstGeometry = p && p->m_pstVisual ? p->m_pstVisual->m_pGeometry : nullptr;
        return pstGeometry ? pstGeometry->m_astElements[0].m_pstMesh : nullptr;
    }
    // Glyph quads drawn and the box's height in lines.
    static u32 Glyphs(const GAO_st_GameObject* p) { return Mesh(p)->m_astSubMeshes[0].m_uwVertexCount / 4; }
    static f32 Lines(const GAO_st_GameObject* p)
    {
        // Index 2 is the vertical axis and a line is one kGlyph tall, so a box of 2 * kGlyph gives
        // 2.0.
        return (Mesh(p)->m_afBoxMax[2] - Mesh(p)->m_afBoxMin[2]) / kGlyph;
    }

    GDRV_st_FontSlots m_stSavedSlots{};
    std::vector<GAO_st_GameObject*> m_apMade;
};

TEST_F(TextObjects, WithoutAWorldTheObjectHoldsOneReferenceAndIsInNone)
{
    GAO_st_GameObject* p = Make("a\\nb");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_EQ(p->m_ucActivityFlags & 0x01, 0);
    // The mask covers bits 0x40, 0x20 and 0x04, of which only 0x04 may be set.
    EXPECT_EQ(p->m_uwStateFlags & 0x0064, 0x0004);
    // All four bits 0x200, 0x08, 0x02 and 0x01 must be set; others are not looked at.
    EXPECT_EQ(p->m_ulIdentityFlags & 0x20Bu, 0x20Bu);
    const MTH_st_Matrix* pm = GAO_fn_pstGetMatrix(p);
    ASSERT_NE(pm, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(pm->m[r][c], r == c ? 1.0f : 0.0f);
    ASSERT_NE(p->m_pstVisual, nullptr);
    EXPECT_NE(p->m_pstVisual->m_ulFlags & GAO_C_ulVisual20, 0u);
    EXPECT_EQ(p->m_pstVisual->m_pGeometry->m_astElements[0].m_ppstMaterials[0], m_pstContext->m_pstFont->m_pstMaterial)
        << "the element draws with the font's material";
    // "a", "\", "n", "b": two glyphs on two lines.
    EXPECT_EQ(Glyphs(p), 2u);
    EXPECT_NEAR(Lines(p), 2.0f, 1e-4f);
}

TEST_F(TextObjects, AnEmptyOrMissingTextShowsOneSpace)
{
    // The cast gives both entries the type const char*; a bare nullptr would leave the list
    // without a common type.
    for (const char* sz : {"", static_cast<const char*>(nullptr)}) {
        GAO_st_GameObject* p = Make(sz);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Glyphs(p), 1u);
        EXPECT_NEAR(Lines(p), 1.0f, 1e-4f);
    }
}

TEST_F(TextObjects, ChangingTheTextLaysItOutAgainAndWideTextUsesTheLowByte)
{
    GAO_st_GameObject* p = Make("abc");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Glyphs(p), 3u);
    GAO_fn_vSetTextObjectTextNarrow(5, p, "abcdef", 3, 1.5f, 0, 0, 0, nullptr);
    EXPECT_EQ(Glyphs(p), 6u);
    EXPECT_NEAR(Mesh(p)->m_afBoxMax[0] - Mesh(p)->m_afBoxMin[0], 6 * kGlyph, 1e-4f);
    // U+015C and U+016E have the low bytes of "\" and "n": a line break.
    const u16 awText[] = {u16('a'), 0x015C, 0x016E, u16('b'), 0};
    // Going from six glyphs down to two also shows that the new layout replaces the old one
    // instead of adding to it.
    GAO_fn_vSetTextObjectTextWide(5, p, awText, 3, 1.5f, 0, 0, 0, nullptr);
    EXPECT_EQ(Glyphs(p), 2u);
    EXPECT_NEAR(Lines(p), 2.0f, 1e-4f);
    EXPECT_EQ(p->m_pstVisual->m_pGeometry->m_astElements[0].m_ppstMaterials[0], m_pstContext->m_pstFont->m_pstMaterial)
        << "a new layout draws with the font's material again";
}

TEST_F(TextObjects, TheColourPairIsTakenOnlyWithTheFlag)
{
    const u32 aulPair[2] = {0xFF00FF00u, 0xFF0000FFu};
    GAO_st_GameObject* p = nullptr;
    // The pair is passed with the flag argument at 0, so the context's first colour must still
    // read 0 below. Only the later call, with the flag at 1, may store it.
    GAO_fn_vCreateTextObject(&p, "x", 5, 7, 2.0f, 0, 0, 0, aulPair);
    ASSERT_NE(p, nullptr);
    // Made without Make, which fixes the state arguments, so it is listed here by hand for
    // TearDown.
    m_apMade.push_back(p);
    EXPECT_EQ(m_pstContext->m_stState.m_ucState, 7);
    EXPECT_EQ(m_pstContext->m_stState.m_fState, 2.0f);
    EXPECT_EQ(m_pstContext->m_stState.m_aulColours[0], 0u);
    GAO_fn_vSetTextObjectTextNarrow(5, p, "y", 7, 2.0f, 0, 0, 1, aulPair);
    EXPECT_EQ(m_pstContext->m_stState.m_aulColours[0], 0xFF00FF00u);
    EXPECT_EQ(m_pstContext->m_stState.m_aulColours[1], 0xFF0000FFu);
}

TEST_F(TextObjects, InAWorldTheObjectJoinsItAndAFullStoreGivesNone)
{
    WOR_fn_vSetViewportSeam(&kova_test::kTokenViewports);
    WOR_st_World* pWorld = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pWorld, nullptr);
    WOR_g_CurrentWorld = pWorld;
    GAO_st_GameObject* p = nullptr;
    GAO_fn_vCreateTextObject(&p, "in", 5, 0, 1.0f, 0, 0, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->m_ucActivityFlags & 0x01, 0) << "in the current world";
    // Cleared before the world is destroyed, so that the global never names a freed world.
    WOR_g_CurrentWorld = nullptr;
    WOR_fn_vFreeObjectTables(pWorld, 0);
    WOR_fn_vDestroyWorld(pWorld);
    WOR_fn_vSetViewportSeam(nullptr);

    std::vector<GAO_st_GameObject*> apFill;
    // Runs until the store hands out null, so the test needs no knowledge of its capacity.
    while (GAO_st_GameObject* q = GAO_fn_pstNewGameObject())
        apFill.push_back(q);
    // A non-null start value that is never dereferenced: the null expected below can then only
    // come from the call writing it.
    GAO_st_GameObject* pNone = reinterpret_cast<GAO_st_GameObject*>(1);
    GAO_fn_vCreateTextObject(&pNone, "full", 5, 0, 1.0f, 0, 0, 0, nullptr);
    EXPECT_EQ(pNone, nullptr);
}

}  // namespace
