// The fonts a world's settings hold by key go with the world's free, the
// reference of a font asked for through an alias key included.
#include "engine/world/wor_world.h"
#include "tests/engine/foundation/loa_big_fixture.h"

#include <cstdint>

namespace kova_test {
namespace {

constexpr LOA_TypeId kFont = 4001;

KovaTools::Bytes AliasOf(BIG_Key target)
{
    KovaTools::EntryOptions options;
    options.references = {target, 0, 0, 0};
    return KovaTools::MakeEntry({}, options);
}

class LifeCycleFonts : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        LOA_fn_lRegisterType(&Blobs::Load, kFont);
        KovaTools::BigFileWriter w;
        w.Add(0x50, kFont, Text("first font"));  // the target is not at index 0
        w.Add(0x100, kFont, Text("font"));
        w.Add(0x300, 0, AliasOf(0x100));
        ASSERT_TRUE(OpenMain(w));
    }
};

TEST_F(LifeCycleFonts, AFontHeldThroughAnAliasKeyIsReleasedFromItsTarget)
{
    // The settings' load took one reference per font key; the alias's went
    // to its target, whose index the alias keeps in place of an object.
    BlobObject* font = AsBlob(Load(0x100, 1));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(AsBlob(Load(0x300, 1)), font);
    ASSERT_EQ(font->m_uwRefCount, 2);
    const s32 target = BIG_fn_lKeyToIndex(0x100);
    ASSERT_NE(target, 0);
    ASSERT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x300)),
              reinterpret_cast<void*>(intptr_t(target)));

    WOR_st_World* world = WOR_fn_pstCreateWorld(WOR_C_ulIncludableOnRequest);
    ASSERT_NE(world, nullptr);
    world->m_uwRefCount = 1;
    world->m_stSettings.m_ulFontKey = 0x300;
    world->m_stSettings.m_astFonts[3].m_ulKey = 0x100;
    WOR_fn_vFreeWorld(world, nullptr, 0, 0);
    EXPECT_EQ(font->m_uwRefCount, 0);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(target), nullptr);
}

}  // namespace
}  // namespace kova_test
