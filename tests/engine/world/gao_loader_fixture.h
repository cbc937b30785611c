#pragma once
// Game objects (type 7215) loaded from a big file written with the game-object
// writer of tools/lib, for the loader's tests: the world's, and the effects'
// that need the effects' own block readers. The blocks of the libraries above
// the world are read by stand-ins of one word each; a test file's fixture puts
// in what its program connects above the world (ConnectHigher).
#include "engine/foundation/loa_big_fixture.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/col_module.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_match_table.h"
#include "tools/lib/collision_writer.h"
#include "tools/lib/world_writer.h"

#include <vector>

namespace kova_test {

constexpr u32 kTemplate = 0x900;
constexpr u32 kObject = 0x901;
constexpr u32 kChild = 0x902;
constexpr u32 kMeshList = 0x903;
constexpr u32 kMesh = 0x904;
constexpr u16 kTypeBlob = 3001;
constexpr u32 kBlob = 0x905;

// Stand-ins for the blocks of the subsystems above the world: a block of
// theirs here is one u32 (the actor's value is kept to be checked).
inline u32 g_ulActorValue = 0;
inline void SkipWord(LOA_st_LoadBuffer* b)
{
    LOA_fn_ulReadInt(b);
}
inline bool ReadActorWord(GAO_st_GameObject*)
{
    g_ulActorValue = LOA_fn_ulReadInt(BIG_fn_pGetLoadBuffer());
    return true;
}
// A light record here is one u32, its version; the versions above 13 are
// ones the light module cannot pass over.
inline bool SkipLightWord(LOA_st_LoadBuffer* b, u32* pulVersion)
{
    *pulVersion = LOA_fn_ulReadInt(b);
    return *pulVersion <= 13;
}
// Any non-null record does for the flag: the world keeps the pointer only.
inline u32 g_aulDynamics[4];
inline PHY_st_Component* EmptyDynamics()
{
    return reinterpret_cast<PHY_st_Component*>(g_aulDynamics);
}

class GameObjectLoadBase : public BigFileTest {
protected:
    // What the program's libraries above the world put in before the
    // loader's own calls.
    virtual void ConnectHigher() {}

    void SetUp() override
    {
        BigFileTest::SetUp();
        ConnectHigher();
        ENG_fn_vInitGameObjectStore();
        ENG_fn_vInitEngineState();
        LOA_fn_lRegisterType(&COL_fn_pstLoadCollisionMeshList, COL_C_uwTypeCollisionMeshList);
        LOA_fn_lRegisterType(&COL_fn_pstLoadCollisionMesh, COL_C_uwTypeCollisionMesh);
        LOA_fn_lRegisterType(&Blobs::Load, kTypeBlob);
        ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
        WOR_fn_vInitMatchTable(ENG_fn_pstGetEngineState());  // as a main world's load does
        GAO_fn_vSetNextPlaceholderCorner(50000.0f);
        GAO_st_LoadCalls calls;
        calls.m_pfnReadActor = &ReadActorWord;
        calls.m_pfnSkipActor = &SkipWord;
        calls.m_pfnSkipLight = &SkipLightWord;
        calls.m_pfnNewEmptyDynamics = &EmptyDynamics;
        calls.m_plImportanceLevel = &m_lImportance;
        GAO_fn_vSetLoadCalls(&calls);
        m_ulLive = GAO_fn_ulLiveObjectCount();
        g_ulActorValue = 0;
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* o : m_Loaded)
            GAO_fn_lRelease(o, 0);
        WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());
        EXPECT_EQ(GAO_fn_ulLiveObjectCount(), m_ulLive) << "every object went with its references";
        GAO_fn_vSetLoadCalls(nullptr);
        if (ENG_st_EngineState* state = ENG_fn_pstGetEngineState())
            ENG_fn_vReleaseEngineState(state);
        ENG_fn_vSetEngineState(nullptr);
        ENG_fn_vCloseGameObjectStore();
        BigFileTest::TearDown();
    }

    // Loads a key with one reference, kept until the test ends.
    GAO_st_GameObject* LoadObject(u32 key)
    {
        auto* o = static_cast<GAO_st_GameObject*>(Load(key, 1));
        if (o)
            m_Loaded.push_back(o);
        return o;
    }
    // The next case of a table starts from an empty store and archive.
    void ReleaseAndClose()
    {
        for (GAO_st_GameObject* l : m_Loaded)
            GAO_fn_lRelease(l, 0);
        m_Loaded.clear();
        BIG_fn_poGetKeyManager()->vClose(true);
    }
    // Writes the objects and loads the last one.
    GAO_st_GameObject* Only(const KovaTools::GameObject& object)
    {
        KovaTools::BigFileWriter w;
        w.Add(kObject, KovaTools::kTypeGameObject, KovaTools::MakeGameObject(object));
        EXPECT_TRUE(OpenMain(w));
        return LoadObject(kObject);
    }

    s32 m_lImportance = 3;
    u32 m_ulLive = 0;
    std::vector<GAO_st_GameObject*> m_Loaded;
};

}  // namespace kova_test
