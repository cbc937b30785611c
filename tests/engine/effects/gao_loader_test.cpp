// Game objects (type 7215) with the blocks that only the effects' readers
// read: an object's effect list, environment settings with curves and a
// lamp as the light reader takes it.
// The effects keep these tests since the fixture connects the effects'
// readers (ENV_fn_vConnect) and the tests call them; the loader's other tests
// are the world's (tests/engine/world/gao_loader_test.cpp).
#include "engine/effects/env_connect.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_particles.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_saved_state.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_objects.h"
#include "tests/common/error_log.h"
#include "tests/engine/world/gao_loader_fixture.h"
#include "tools/lib/effects_writer.h"
#include "tools/lib/world_writer.h"

namespace kova_test {
namespace {

using namespace KovaTools;

class GameObjectLoad : public GameObjectLoadBase {
protected:
    void ConnectHigher() override { ENV_fn_vConnect(); }
};

// An object's own effect list is read as its template's reference alone;
// the after-load step makes the list of the template's elements, and one
// whose template never came (or whose key names no effect list, which is
// not asked for) leaves no empty list behind.
TEST_F(GameObjectLoad, AfterLoadAnObjectsEffectListTakesItsTemplatesElements)
{
    LOA_fn_lRegisterType(&PAR_fn_pstLoadEffectList, PAR_C_uwTypeEffectList);
    GAO_st_LoadCalls calls = GAO_fn_stLoadCalls();
    calls.m_pfnReadEffectList = &PAR_fn_bReadEffectListRef;
    calls.m_pfnSkipEffectList = &PAR_fn_vSkipEffectListRef;
    GAO_fn_vSetLoadCalls(&calls);
    constexpr u32 kList = 0x906;
    EffectList list;
    list.elements.resize(2);
    list.elements[0].tag = 11;
    list.elements[1].tag = 12;
    struct Case {
        const char* what;
        u32 listKey;
        u8 count;  // 0: no list after the step
    };
    const Case cases[] = {
        {"a template of two elements", kList, 2},
        {"a template the archive lacks", 0x907, 0},
        {"a template of a newer version", 0x908, 0},
        {"a key naming a game object", 0x909, 0},
    };
    EffectList newer = list;
    newer.version = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameObject o;
        o.identityFlags = 0x10000003;
        o.effectList.references = {c.listKey};
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(o));
        w.Add(kList, PAR_C_uwTypeEffectList, MakeEffectListEntry(list));
        w.Add(0x908, PAR_C_uwTypeEffectList, MakeEffectListEntry(newer));
        w.Add(0x909, kTypeGameObject, MakeGameObject(GameObject{}));
        ASSERT_TRUE(OpenMain(w));
        GAO_st_GameObject* loaded = LoadObject(kObject);
        ASSERT_NE(loaded, nullptr);
        WOR_fn_vAfterLoadInitGameObject(nullptr, loaded);
        const PAR_st_EffectList* p = (loaded->m_ulIdentityFlags & GAO_C_ulEffectList) && loaded->m_pstExtended
                                         ? loaded->m_pstExtended->m_pstEffectList
                                         : nullptr;
        if (c.count == 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(loaded->m_ulIdentityFlags & GAO_C_ulEffectList, 0u);
        } else {
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(p->m_ucCount, c.count);
            EXPECT_NE(p->m_pstTemplate, nullptr);
            EXPECT_EQ(p->m_pstEntries[0].m_ulTag, 11u);
            EXPECT_EQ(p->m_pstEntries[1].m_ulTag, 12u);
        }
        ReleaseAndClose();
    }
    GAO_st_LoadCalls plain = GAO_fn_stLoadCalls();
    plain.m_pfnReadEffectList = nullptr;
    plain.m_pfnSkipEffectList = nullptr;
    GAO_fn_vSetLoadCalls(&plain);
}

// The environment holder: its settings passed over by the environment
// module, its object's reference, and with settings of version 5 and above
// the on byte; the fields after it read right.
TEST_F(GameObjectLoad, TheEnvironmentHolderTakesItsObjectAndOnByte)
{
    GAO_st_LoadCalls calls = GAO_fn_stLoadCalls();
    calls.m_pfnSkipEnvironmentSettings = &ENV_fn_ucSkipEnvironment;
    GAO_fn_vSetLoadCalls(&calls);
    // Settings without curves (a flags byte of 0 and 25 words), and of
    // version 5 with their sixteen curve slots, all zero.
    const Bytes plain(1 + 25 * 4, 0);
    Bytes curves{0x4, 5};
    curves.resize(2 + 1616, 0);
    const struct {
        const Bytes* settings;
        u8 on;
        u32 word;
    } cases[] = {{&plain, 0, 0}, {&curves, 0, 0}, {&curves, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings->size() + c.on);
        GameObject o;
        o.identityFlags = 0x500001;
        o.environmentSettings.data = *c.settings;
        o.environmentObjectKey = kChild;
        o.environmentOn = c.on;
        o.layerMask = 0x1357;
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(o));
        w.Add(kChild, kTypeGameObject, MakeGameObject(GameObject{}));
        ASSERT_TRUE(OpenMain(w));
        GAO_st_GameObject* loaded = LoadObject(kObject);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->m_ulMask, 0x1357u);
        ASSERT_NE(loaded->m_pstExtended, nullptr);
        const GAO_st_EnvironmentHolder* h = loaded->m_pstExtended->m_pstEnvironment;
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->m_pstObject, GAO_fn_pstGetLoadedGameObject(kChild));
        EXPECT_EQ(h->m_ulWord, c.word);
        ReleaseAndClose();
    }
    // Settings that nothing passes over refuse the object.
    calls.m_pfnSkipEnvironmentSettings = nullptr;
    GAO_fn_vSetLoadCalls(&calls);
    GameObject o;
    o.identityFlags = 0x100001;
    o.environmentSettings.data = plain;
    EXPECT_EQ(Only(o), nullptr);
}

// A lamp as the effects' own light reader takes it (a version-13 point
// light with its three references and its list of reached objects): refused
// for its enable bit, for a list longer than its references, or both, it is
// said once, with the reason it was refused for.
TEST_F(GameObjectLoad, ALampRefusedByTheLightReaderIsSaidOnceWithItsReason)
{
    GAO_st_LoadCalls calls = GAO_fn_stLoadCalls();
    calls.m_pfnSkipLight = &LGT_fn_bSkipLight;
    GAO_fn_vSetLoadCalls(&calls);
    constexpr const char* kNotEnabled = "its light is not enabled (light flag 0x1 clear)";
    constexpr const char* kCount = "a count names more references than the entry holds";
    struct Case {
        const char* what;
        u16 flags;
        u16 listed;      // the count before the list
        u16 references;  // the listed objects the entry holds
        const char* logged;
    };
    const Case cases[] = {
        {"enable bit off", 0x0, 1, 1, kNotEnabled},
        {"enable bit off, no list", 0x0, 0, 0, kNotEnabled},
        {"a count beyond the references", 0x1, 3, 1, kCount},
        {"both", 0x0, 3, 1, kCount},
        {"neither", 0x1, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Light lamp;
        lamp.kind = 1;
        lamp.flags = c.flags;
        lamp.linkedKey = kChild;
        GameObject o;
        o.identityFlags = 0x404001;
        o.position = {1.0f, 2.0f, 3.0f};
        ByteWriter block;
        block.Raw(MakeLightRecord(lamp)).U16(c.listed);
        o.light.data = block.Take();
        o.light.references = LightReferenceTable(lamp);
        for (u16 i = 0; i < c.references; ++i)
            o.light.references.push_back(kChild);
        o.layerMask = 0x2468;
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(o));
        w.Add(kChild, kTypeGameObject, MakeGameObject(GameObject{}));
        ASSERT_TRUE(OpenMain(w));
        ErrorLog log(Trov::LogWarning | Trov::LogError);
        GAO_st_GameObject* loaded = LoadObject(kObject);
        if (!c.logged) {
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->m_ulMask, 0x2468u) << "the fields after the light read right";
            EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        } else {
            EXPECT_EQ(loaded, nullptr);
            EXPECT_EQ(log.Count("game object"), 1u) << ::testing::PrintToString(log.Errors());
            EXPECT_EQ(log.Count(c.logged), 1u) << ::testing::PrintToString(log.Errors());
        }
        ReleaseAndClose();
    }
}

}  // namespace
}  // namespace kova_test
