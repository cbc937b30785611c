// The loading-finished step, the after-load initialisation with its helper
// thread, and the automatic update through the update match table.
// The physics keeps these tests: the after-load step reads the objects'
// navigation blocks and shapes (engine/physics/nav_*.h).
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_viewport.h"
#include "tests/engine/world/life_cycle_probe.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_thread.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace kova_test {
namespace {

using life_cycle_probe::Call;
using life_cycle_probe::LifeCycleTest;

class LifeCycleAfterLoad : public LifeCycleTest {
protected:
    static constexpr u32 kIncluded = 255;
    // A main world listing an object once of its own and 255 times through an
    // included world, initialised: the count took what it could hold.
    void ObjectListedPastAFullCount(WOR_st_World** ppMain, WOR_st_World** ppIncluded, GAO_st_GameObject** ppObject)
    {
        WOR_st_World* main = *ppMain = World(WOR_C_ulMainWorld, 0x100);
        WOR_st_World* included = *ppIncluded = World(WOR_C_ulIncludableListed, 0x200);
        GAO_st_GameObject* object = *ppObject = Object(main);
        for (u32 i = 0; i < kIncluded; ++i)
            ASSERT_GE(WOR_fn_lObjectSlotAdd(&included->mo_AllGameObjectTable, object, object->m_ulIdentityFlags, 0, 0),
                      0);
        object->m_uwRefCount += kIncluded;  // the included world's entries hold it too
        AddSubWorld(main, included);
        const u32 key = 0x200;
        ENG_fn_pArrayPush(&main->m_stSubWorldKeys2, sizeof(u32), &key);
        WOR_g_CurrentWorld = main;
        WOR_fn_vAfterLoadInit(nullptr);
        ASSERT_EQ(main->mo_AllGameObjectTable.m_ulCount, 1 + kIncluded);
        ASSERT_EQ(object->m_ucInWorldCount, 255);
    }
};

// Viewports the renderer answers as in use and does nothing else with.
const WOR_st_ViewportSeam kViewportsInUse{
    [](const REN_st_Viewport*, f32, f32, f32, f32, u32, u8) -> REN_st_Viewport* { return nullptr; },
    [](REN_st_Viewport*) {},
    [](const REN_st_Viewport*) { return REN_C_ulViewportInUse; },
    [](REN_st_Viewport*, const MTH_st_Matrix*) {},
    [](const REN_st_Viewport*) -> const MTH_st_Matrix* { return nullptr; },
    [](REN_st_Viewport*, const MTH_st_Matrix*, const MTH_st_Matrix*) {},
    [](REN_st_Viewport*, f32) {},
};

// Pending worlds lie from slot 63 down; each becomes loaded, joins the
// finished part, and an includable one joins the sub-worlds of the world
// that will include it.
TEST_F(LifeCycleAfterLoad, LoadingFinishedListsThePendingWorldsAsLoaded)
{
    ENG_st_EngineState* state = State();
    WOR_st_World* current = World(WOR_C_ulMainWorld, 0x10);
    WOR_g_CurrentWorld = current;
    WOR_st_World* main = WOR_fn_pstCreateWorld(WOR_C_ulMainWorld);
    WOR_st_World* listed = WOR_fn_pstCreateWorld(WOR_C_ulIncludableListed);
    WOR_st_World* further = WOR_fn_pstCreateWorld(WOR_C_ulIncludableFurther);
    WOR_st_World* onRequest = WOR_fn_pstCreateWorld(WOR_C_ulIncludableOnRequest);
    for (WOR_st_World* w : std::initializer_list<WOR_st_World*>{main, listed, further, nullptr, onRequest})
        state->m_apstWorlds[--state->m_ulPendingStart] = w;  // null: freed while loading
    AddSubWorld(main, listed);  // its own load put it there already
    state->m_pstLoadingWorld = main;
    state->m_ucLoading = 1;
    state->m_ulRequestKind = ENG_C_ulRequestLoad;
    const u32 key = 0x77;
    ENG_fn_pArrayPush(WOR_fn_pstGetPendingSubWorldKeys(), sizeof(u32), &key);

    WOR_fn_vOnLoadingFinished();
    EXPECT_EQ(state->m_ulPendingStart, 64u);
    ASSERT_EQ(state->m_ulFinishedCount, 5u);
    const WOR_st_World* expected[] = {current, onRequest, further, listed, main};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(state->m_apstWorlds[i], expected[i]) << i;
    for (u32 i = 5; i < 64; ++i)
        EXPECT_EQ(state->m_apstWorlds[i], nullptr) << i;
    for (WOR_st_World* w : {main, listed, further, onRequest})
        EXPECT_EQ(w->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(current->m_stSubWorlds.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_World*>(&current->m_stSubWorlds)[0], onRequest);
    ASSERT_EQ(main->m_stSubWorlds.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_World*>(&main->m_stSubWorlds)[1], further);
    EXPECT_EQ(state->m_ucLoading, 0);
    EXPECT_EQ(state->m_ulRequestKind, ENG_C_ulRequestNone);
    EXPECT_EQ(WOR_fn_pstGetPendingSubWorldKeys()->m_ulCount, 0u);
}

// The byte that counts the worlds listing an object stays full when one
// more world lists it: wrapped to 0 it would read as in no world at all.
TEST_F(LifeCycleAfterLoad, AnObjectListedByAFullCountOfWorldsKeepsItFull)
{
    const struct {
        u8 ucBefore;
        u8 ucAfter;
    } cases[] = {{254, 255}, {255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.ucBefore));
        WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
        GAO_st_GameObject* object = Object(main);
        object->m_ucInWorldCount = c.ucBefore;
        WOR_g_CurrentWorld = main;
        WOR_fn_vAfterLoadInit(nullptr);
        EXPECT_EQ(object->m_ucInWorldCount, c.ucAfter);
        object->m_ucInWorldCount = 1;  // this world's alone, for its removal
    }
}

// An entry the full count refused takes nothing from the count when it
// goes: an object the world lists once of its own and 255 times through an
// included world stays in the world, counted once, when that world is
// removed.
TEST_F(LifeCycleAfterLoad, AnEntryAFullCountRefusedTakesNothingWhenItGoes)
{
    WOR_st_World* main = nullptr;
    WOR_st_World* included = nullptr;
    GAO_st_GameObject* object = nullptr;
    ASSERT_NO_FATAL_FAILURE(ObjectListedPastAFullCount(&main, &included, &object));

    WOR_fn_vRemoveIncludedWorld(main, included);
    EXPECT_EQ(object->m_ucInWorldCount, 1);
    EXPECT_NE(WOR_fn_lFindObjectSlot(&main->mo_AllGameObjectTable, object), -1);
    // The world's own entry goes last and takes the object out with it.
    EXPECT_EQ(WOR_fn_lRemoveGameObject(object, main), 0);
    EXPECT_EQ(object->m_ucInWorldCount, 0);
}

// A detach takes the object out of every table whatever its count says:
// the mark of an entry its full count refused must not outlive it. Put
// back in the world (counted once), its next removal takes it out.
TEST_F(LifeCycleAfterLoad, AnObjectDetachedAndPutBackGoesWithItsNextRemoval)
{
    WOR_st_World* main = nullptr;
    WOR_st_World* included = nullptr;
    GAO_st_GameObject* object = nullptr;
    ASSERT_NO_FATAL_FAILURE(ObjectListedPastAFullCount(&main, &included, &object));

    ++object->m_uwRefCount;  // kept alive across the detach
    WOR_fn_lDetachGameObject(main, object);
    ASSERT_EQ(object->m_ucInWorldCount, 0);
    WOR_fn_vInsertGameObject(object, main, 0, 0);
    ASSERT_EQ(object->m_ucInWorldCount, 1);
    EXPECT_EQ(WOR_fn_lRemoveGameObject(object, main), 0);
    EXPECT_EQ(object->m_ucInWorldCount, 0);
    EXPECT_EQ(object->m_uwActivityIndex, GAO_C_uwNoTableIndex) << "still in an activity table";
}

TEST_F(LifeCycleAfterLoad, AWorldIsReadyAfterItsInitialisation)
{
    WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
    WOR_st_World* first = World(WOR_C_ulIncludableListed, 0x200);
    WOR_st_World* second = World(WOR_C_ulIncludableListed, 0x300);
    AddSubWorld(main, first);
    AddSubWorld(main, nullptr);  // a sub-world whose load was refused
    AddSubWorld(main, second);
    // The world names both in its list of worlds to include, so that the
    // re-initialisation ending the initialisation keeps them.
    for (const u32 key : {0x200u, 0x300u})
        ENG_fn_pArrayPush(&main->m_stSubWorldKeys2, sizeof(u32), &key);
    GAO_st_GameObject* own = Object(main);
    WOR_st_SlotTable* table = &main->mo_AllGameObjectTable;
    WOR_fn_lObjectSlotAdd(table, nullptr, 0, 0, 0);
    table->m_ulHighWater = 2;
    GAO_st_GameObject* firstObject = Object(first);
    Object(second);
    // The world's table holds its shapes; the world's free releases them.
    NAV_st_NavShape* a = NAV_fn_pCreateNavShape();
    NAV_st_NavShape* b = NAV_fn_pCreateNavShape();
    for (NAV_st_NavShape* shape : {a, static_cast<NAV_st_NavShape*>(nullptr), b})
        WOR_fn_lPtrSlotAdd(&main->m_stNavShapeTable, shape);
    for (const f32 value : {0.5f, 2.0f}) {
        auto* entry = static_cast<WOR_st_SettingsActivator*>(
            ENG_fn_pArrayPushRaw(&main->m_stSettingsActivators, sizeof(WOR_st_SettingsActivator)));
        *entry = WOR_st_SettingsActivator{own, value};
    }
    WOR_g_CurrentWorld = main;

    WOR_fn_vAfterLoadInit(nullptr);
    // Sub-worlds are included, first entry first; their objects are listed in
    // the world and counted in it like its own.
    EXPECT_EQ(main->m_stSubWorlds.m_ulCount, 0u);
    ASSERT_EQ(main->m_stIncludedWorlds.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<WOR_st_World*>(&main->m_stIncludedWorlds)[0], first);
    EXPECT_EQ(first->m_ulState, WOR_C_ulStateIncluded);
    EXPECT_EQ(second->m_ulState, WOR_C_ulStateIncluded);
    EXPECT_EQ(table->m_ulCount, 4u);
    EXPECT_EQ(own->m_ucInWorldCount, 1);
    EXPECT_EQ(firstObject->m_ucInWorldCount, 1);
    u32 worldKey = 0;
    EXPECT_EQ(*GAO_fn_plGetWorldKey(&worldKey, own), 0x100u);
    // The null entry below the high-water mark is a free slot and a hole.
    EXPECT_TRUE(WOR_fn_bIsSlotFree(&WOR_fn_pSlots<WOR_st_ObjectSlot>(table)[1]));
    EXPECT_EQ(table->m_ulHoleCount, 1u);
    // The navigation-shape table lost its null entry, order kept.
    ASSERT_EQ(main->m_stNavShapeTable.m_ulCount, 2u);
    EXPECT_EQ(WOR_fn_pSlots<NAV_st_NavShape*>(&main->m_stNavShapeTable)[0], a);
    EXPECT_EQ(WOR_fn_pSlots<NAV_st_NavShape*>(&main->m_stNavShapeTable)[1], b);
    EXPECT_EQ(main->m_stNavShapeTable.m_ulFreeCount, 0u);
    // The settings' activators are the world's, their values kept bit for bit.
    ASSERT_EQ(main->m_stActivators.m_ulCount, 2u);
    const auto* activators = ENG_fn_pArrayData<WOR_st_Activator>(&main->m_stActivators);
    const f32 second0 = 2.0f;
    EXPECT_EQ(activators[1].m_pObject, own);
    EXPECT_EQ(std::memcmp(&activators[1].m_ulWord, &second0, 4), 0);
    EXPECT_EQ(main->m_afVisibilityDistances[0], 4.0f);
    EXPECT_EQ(main->m_afVisibilityDistances[1], 2.0f);
    EXPECT_EQ(WOR_g_afVisibilityDistances[0], 4.0f);
    EXPECT_EQ(WOR_g_afVisibilityDistances[1], 2.0f);
}

// The settings name their first activator by key, and a key may name any
// resource: only a game object places the camera of the world's first
// viewport in use, which is applied whatever its activator is.
TEST_F(LifeCycleAfterLoad, OnlyAGameObjectActivatorPlacesTheFirstViewportsCamera)
{
    WOR_fn_vSetViewportSeam(&kViewportsInUse);
    // A loaded resource of another kind: its count and nothing more.
    auto other = std::make_unique<u16>(1);
    enum class Activator { GameObject, OtherResource, None };
    for (const Activator kind : {Activator::GameObject, Activator::OtherResource, Activator::None}) {
        WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
        REN_st_Viewport record{};  // no camera: the visibility counts it for nothing
        auto* viewport = &record;
        ASSERT_EQ(WOR_fn_ucAddViewport(main, viewport), 0);
        void* object = kind == Activator::GameObject      ? Object(main)
                       : kind == Activator::OtherResource ? static_cast<void*>(other.get())
                                                          : nullptr;
        auto* entry = static_cast<WOR_st_SettingsActivator*>(
            ENG_fn_pArrayPushRaw(&main->m_stSettingsActivators, sizeof(WOR_st_SettingsActivator)));
        *entry = WOR_st_SettingsActivator{object, 1.0f};
        WOR_g_CurrentWorld = main;
        Rec().Start();

        WOR_fn_vAfterLoadInit(nullptr);
        EXPECT_EQ(Rec().Find("REN_fn_vSetViewportCameraPosition", viewport) != -1, kind == Activator::GameObject)
            << int(kind);
        EXPECT_NE(Rec().Find("REN_fn_vApplyViewport", viewport), -1) << int(kind);
        WOR_fn_vFreeWorld(main, nullptr, 0, 0);
    }
    WOR_fn_vSetViewportSeam(nullptr);
}

// Without its helper thread the initialisation registers the world in the
// broad phase on the main thread and does the rest of its work as with it:
// the first viewport's camera placed and applied, the visibility distances
// set, the same steps in the main thread's order.
TEST_F(LifeCycleAfterLoad, WithoutItsThreadTheInitialisationDoesTheSameWork)
{
    WOR_fn_vSetViewportSeam(&kViewportsInUse);
    std::vector<std::string> aMainSteps[2];
    for (const bool bThreadRefused : {false, true}) {
        SCOPED_TRACE(bThreadRefused);
        WOR_st_World* main = World(WOR_C_ulMainWorld, 0x100);
        REN_st_Viewport record{};
        ASSERT_EQ(WOR_fn_ucAddViewport(main, &record), 0);
        GAO_st_GameObject* activator = Object(main);
        auto* entry = static_cast<WOR_st_SettingsActivator*>(
            ENG_fn_pArrayPushRaw(&main->m_stSettingsActivators, sizeof(WOR_st_SettingsActivator)));
        *entry = WOR_st_SettingsActivator{activator, 1.0f};
        for (int i = 0; i < 3; ++i)
            ENG_fn_bArrayPushPointer(&main->m_stPendingBroadPhase, Object(main));
        WOR_g_afVisibilityDistances[0] = WOR_g_afVisibilityDistances[1] = 0.0f;
        WOR_g_CurrentWorld = main;
        if (bThreadRefused)
            Trov::SetThreadStartFailureForTest(EAGAIN, "AfterLoadInit");
        Rec().Start();

        WOR_fn_vAfterLoadInit(nullptr);
        Trov::SetThreadStartFailureForTest(0);
        const std::thread::id mainThread = std::this_thread::get_id();
        u32 ulAdds = 0;
        for (const Call& c : Rec().Calls()) {
            if (c.m_Step == "COL_fn_vAddToBroadPhase") {
                ++ulAdds;
                EXPECT_EQ(c.m_Thread == mainThread, bThreadRefused);
            }
            // The steps that only a started thread reports, and the
            // registration's own, whichever thread made them.
            if (c.m_Thread == mainThread && c.m_Step != "WOR_cl_AfterLoadThread::vWaitSignal" &&
                c.m_Step != "COL_fn_vAddToBroadPhase" && c.m_Step != "COL_fn_vUpdateBroadPhase")
                aMainSteps[bThreadRefused].push_back(c.m_Step);
        }
        EXPECT_EQ(ulAdds, 3u);
        EXPECT_EQ(main->m_stPendingBroadPhase.m_ulCount, 0u);
        EXPECT_NE(Rec().Find("REN_fn_vSetViewportCameraPosition", &record), -1);
        EXPECT_NE(Rec().Find("REN_fn_vApplyViewport", &record), -1);
        EXPECT_EQ(main->m_afVisibilityDistances[0], 4.0f);
        EXPECT_EQ(WOR_g_afVisibilityDistances[1], 2.0f);
        WOR_fn_vFreeWorld(main, nullptr, 0, 0);
    }
    EXPECT_EQ(aMainSteps[0], aMainSteps[1]);
    WOR_fn_vSetViewportSeam(nullptr);
}

TEST_F(LifeCycleAfterLoad, WithoutACurrentWorldThereIsNothingToInitialise)
{
    WOR_fn_vAfterLoadInit(nullptr);
    EXPECT_TRUE(Rec().Calls().empty());
}

// The helper thread's registration is held until the main thread has begun
// its dust work, or until it waits for the helper: neither order stalls.
TEST_F(LifeCycleAfterLoad, ASlowBroadPhaseNeverStallsTheInitialisation)
{
    for (const char* gate : {"ENV_fn_vUpdateDustEmitters", "WOR_cl_AfterLoadThread::vWaitSignal"}) {
        const SlowBroadPhase result = RunWithSlowBroadPhase(gate, 3);
        ExpectRegisteredAlongside(result, gate, 3);
        WOR_fn_vFreeWorld(result.m_pWorld, nullptr, 0, 0);
    }
}

class LifeCycleAutomaticUpdate : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        m_pWorld = World(WOR_C_ulMainWorld, 0x100);
    }
    // A match record: the instance takes its update from the model.
    void Match(GAO_st_GameObject* instance, GAO_st_GameObject* model)
    {
        WOR_st_MatchInstance* record = WOR_fn_pAddInstanceRecord(State());
        ASSERT_NE(record, nullptr);
        record->m_pstInstance = instance;
        record->m_pstModel = model;
    }
    // A loose object the match table holds (its one reference).
    static GAO_st_GameObject* Loose(u32 flags = GAO_C_ulPlacement)
    {
        GAO_st_GameObject* object = GAO_fn_pstNewGameObject();
        GAO_fn_lChangeIdentityFlags(object, flags);
        object->m_uwRefCount = 1;
        object->m_ucActivityFlags |= 0x80;
        return object;
    }
    WOR_st_World* m_pWorld = nullptr;
};

TEST_F(LifeCycleAutomaticUpdate, InstancesTakeTheirUpdateFromTheirModelLastRecordFirst)
{
    ENG_st_EngineState* state = State();
    WOR_fn_vInitMatchTable(state);
    GAO_st_GameObject* model = Loose();
    GAO_st_GameObject* first = Loose();
    GAO_st_GameObject* group = Loose(GAO_C_ulPlacement | GAO_C_ulGroup);
    GAO_st_GameObject* groupModel = Loose(GAO_C_ulPlacement | GAO_C_ulGroup);
    Match(first, model);
    Match(group, groupModel);
    // The world's slot holds the bank, which holds its object.
    const u32 size = sizeof(WOR_st_Bank) + sizeof(WOR_st_IncludedObject);
    auto* bank = static_cast<WOR_st_Bank*>(ENG_fn_pAlignedAlloc16(size));
    std::memset(bank, 0, size);
    bank->m_uwRefCount = 1;
    bank->m_uwCount = 1;
    bank->m_pstObjects = reinterpret_cast<WOR_st_IncludedObject*>(bank + 1);
    GAO_st_GameObject* banked = Loose();
    bank->m_pstObjects[0] = WOR_st_IncludedObject{{1, 0}, 0x77, banked};
    m_pWorld->m_apstBanks[0] = bank;
    m_pWorld->m_aucBankCounters[0] = 1;

    WOR_fn_vAutomaticUpdateAfterLoadInit(m_pWorld, nullptr);
    // The group pass finds its model up to date: only instances are marked
    // again, not their models.
    const std::vector<std::string> expected = {
        "WOR_fn_vUpdateModel",        "WOR_fn_vUpdateModel",         "WOR_fn_vCopyInstanceUpdate",
        "WOR_fn_vUpdateModel",        "WOR_fn_vCopyInstanceUpdate",  "WOR_fn_vCopyGameGroupUpdate",
        "WOR_fn_vAssignSubNavShapes"};
    EXPECT_EQ(Rec().Steps(), expected);
    // The bank object first, then the records from the last.
    EXPECT_EQ(Rec().Find("WOR_fn_vUpdateModel", banked), 0);
    EXPECT_EQ(Rec().Find("WOR_fn_vUpdateModel", groupModel), 1);
    EXPECT_EQ(Rec().Find("WOR_fn_vCopyInstanceUpdate", group), 2);
    EXPECT_EQ(Rec().Find("WOR_fn_vUpdateModel", model), 3);
    EXPECT_EQ(Rec().Find("WOR_fn_vCopyGameGroupUpdate", group), 5);
    // Every object was marked again for the group pass, and the group pass
    // took the update bit from the objects it updated.
    EXPECT_EQ(first->m_ucActivityFlags & 0x80, 0x80);
    EXPECT_EQ(group->m_ucActivityFlags & 0x80, 0);
    EXPECT_EQ(banked->m_ucActivityFlags & 0x80, 0x80);
}

TEST_F(LifeCycleAutomaticUpdate, WithTheTableDisabledOnlyTheSubShapesAreAssigned)
{
    WOR_fn_vEnableMatchTable(State(), false);
    WOR_fn_vInitMatchTable(State());
    EXPECT_EQ(State()->m_pMatchInstances, nullptr);
    WOR_fn_vAutomaticUpdateAfterLoadInit(m_pWorld, nullptr);
    EXPECT_EQ(Rec().Steps(), std::vector<std::string>{"WOR_fn_vAssignSubNavShapes"});
}

}  // namespace
}  // namespace kova_test
