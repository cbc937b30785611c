// The navigation block of a stored game object (identity 0x40000), read by
// the game-object loader through the navigation readers the engine connects:
// an object of its own reads the block into its navigation block, an
// instance moves past it, and the fields after the block read right.
#include "engine/foundation/loa_big_fixture.h"
#include "engine/physics/nav_block.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_match_table.h"
#include "tools/lib/nav_writer.h"
#include "tools/lib/world_writer.h"

namespace kova_test {
namespace {

using namespace KovaTools;

constexpr u32 kTemplate = 0x900;
constexpr u32 kObject = 0x901;

class NavBlockObject : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
        WOR_fn_vInitMatchTable(ENG_fn_pstGetEngineState());
        GAO_st_LoadCalls calls;
        calls.m_pfnLoadNavBlock = &NAV_fn_pstLoadNavBlock;
        calls.m_pfnReadNavBlock = &NAV_fn_vReadNavBlock;
        calls.m_pfnSkipNavBlock = &NAV_fn_vSkipNavBlock;
        GAO_fn_vSetLoadCalls(&calls);
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* o : m_Loaded)
            GAO_fn_lRelease(o, 0);
        WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());
        GAO_fn_vSetLoadCalls(nullptr);
        ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
        ENG_fn_vSetEngineState(nullptr);
        ENG_fn_vCloseGameObjectStore();
        BigFileTest::TearDown();
    }
    GAO_st_GameObject* LoadObject(u32 key)
    {
        auto* o = static_cast<GAO_st_GameObject*>(Load(key, 1));
        if (o)
            m_Loaded.push_back(o);
        return o;
    }
    std::vector<GAO_st_GameObject*> m_Loaded;
};

GameObject Navigating(std::uint32_t templateKey)
{
    NavBlockForm form;
    form.wordA = 0x40000005;  // tag 5 with a track mask
    form.walkMask = 6;
    form.trackMask = 0x30;
    ByteWriter w;
    WriteNavBlock(w, form);
    GameObject o;
    o.identityFlags = 0x440001;  // navigation and the layer mask after it
    o.templateKey = templateKey;
    o.navigation.data = w.Data();
    o.layerMask = 0x99;
    return o;
}

TEST_F(NavBlockObject, OwnDataReadsTheBlockAndInstancesMovePastIt)
{
    BigFileWriter w;
    w.Add(kTemplate, kTypeGameObject, MakeGameObject(Navigating(kNoKey)));
    w.Add(kObject, kTypeGameObject, MakeGameObject(Navigating(kTemplate)));
    ASSERT_TRUE(OpenMain(w));

    GAO_st_GameObject* own = LoadObject(kTemplate);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->m_pstExtended, nullptr);
    const NAV_st_NavBlock* block = own->m_pstExtended->m_pstNavBlock;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->m_ulInitialTag, 5u);
    EXPECT_EQ(block->m_uwWalkMask, 6);
    EXPECT_EQ(block->m_uwTrackMask, 0x30);
    EXPECT_EQ(own->m_ulMask, 0x99u);

    GAO_st_GameObject* instance = LoadObject(kObject);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_ulIdentityFlags & 0x40000, 0u) << "navigation is the template's";
    EXPECT_EQ(instance->m_ulMask, 0x99u);
}

}  // namespace
}  // namespace kova_test
