// The fonts a world's settings hold by key go with the world's free, the
// reference of a font asked for through an alias key included.
#include "engine/world/wor_world.h"
#include "tests/engine/graphicdxkit/font_fixture.h"

#include <cstdint>

namespace kova_test {
namespace {

constexpr BIG_Key kAlias = 0x400;

KovaTools::Bytes AliasOf(BIG_Key target)
{
    KovaTools::EntryOptions options;
    options.references = {target, 0, 0, 0};
    return KovaTools::MakeEntry({}, options);
}

class LifeCycleFonts : public FontTest {
protected:
    void AddEntries(KovaTools::BigFileWriter& w) override { w.Add(kAlias, 0, AliasOf(kFont)); }
};

TEST_F(LifeCycleFonts, AFontHeldThroughAnAliasKeyIsReleasedFromItsTarget)
{
    // The settings' load took one reference per font key; the alias's went
    // to its target, whose index the alias keeps in place of an object.
    auto* pstFont = static_cast<GDRV_st_Font*>(Load(kFont, 1));
    ASSERT_NE(pstFont, nullptr);
    ASSERT_EQ(Load(kAlias, 1), pstFont);
    ASSERT_EQ(pstFont->m_uwRefCount, 2);
    const s32 target = BIG_fn_lKeyToIndex(kFont);
    ASSERT_NE(target, 0);
    ASSERT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kAlias)),
              reinterpret_cast<void*>(intptr_t(target)));
    MAT_st_Material* pstMaterial = pstFont->m_pstMaterial;
    ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pstMaterial));

    WOR_st_World* world = WOR_fn_pstCreateWorld(WOR_C_ulIncludableOnRequest);
    ASSERT_NE(world, nullptr);
    world->m_uwRefCount = 1;
    world->m_stSettings.m_ulFontKey = kAlias;
    world->m_stSettings.m_astFonts[3].m_ulKey = kFont;
    WOR_fn_vFreeWorld(world, nullptr, 0, 0);
    // The font went with its last reference, and its material with it.
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(target), nullptr);
    EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pstMaterial));
}

}  // namespace
}  // namespace kova_test
