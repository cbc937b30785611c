// Pointer groups and the destruction list of the objects scripts make and
// destroy.
#include "engine/world/gao_identity.h"
#include "engine/world/gao_script_objects.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tests walking the set slots of a pointer group, destroying a list of objects with and without a
// current world, and cloning an object for a script. The fixture gives each object test a fresh
// store and clears the current world afterwards, so only the test that sets a world runs in one.
// The clone tests share that fixture and never set a world. Objects are made with count 0, so the
// tests set it to 1 to own a reference and release by hand what no group holds.
TEST(PointerGroup, IterationVisitsTheSetItemsOnly)
{
    struct Case {
        const char* what;
        std::vector<bool> set;
        std::vector<u8> visited;
    };
    const Case cases[] = {
        {"only the second of three", {false, true, false}, {1}},
        {"first and last", {true, false, true}, {0, 2}},
        {"none", {false, false}, {}},
        {"no slots", {}, {}},
    };
    u32 aulItems[3] = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GAO_st_PointerGroup group{};
        // The slot array stays with the group's owner, so each pass frees it at its end, including
        // the pass with no slots.
        GAO_fn_vInitPointerGroup(&group, u8(c.set.size()));
        ASSERT_EQ(group.m_uwZoneCount, c.set.size());
        for (std::size_t i = 0; i < c.set.size(); ++i)
            if (c.set[i])
                group.m_ppZones[i] = &aulItems[i];
        std::vector<u8> visited;
        void* pItem = nullptr;
        // The index and the item come back together. For {true, false, true} the first call gives
        // 0, the next passes over slot 1 and gives 2, and the one after gives GAO_C_ucNoGroupItem.
        u8 i = GAO_fn_ucFirstGroupItem(&group, &pItem);
        for (; i != GAO_C_ucNoGroupItem; i = GAO_fn_ucNextGroupItem(i, &group, &pItem)) {
            EXPECT_EQ(pItem, &aulItems[i]);
            visited.push_back(i);
        }
        EXPECT_EQ(visited, c.visited);
        // The call that finds no further item also nulls the pointer, so the last item visited
        // does not linger in it.
        EXPECT_EQ(pItem, nullptr);
        ENG_fn_vAlignedFree16(group.m_ppZones);
    }
}

class DestroyList : public ::testing::Test {
protected:
    void SetUp() override { GAO_fn_vInitStore(); }
    void TearDown() override
    {
        // The world is global and one test points it at its own, so it is cleared before the store
        // goes and before the next test starts.
        WOR_g_CurrentWorld = nullptr;
        GAO_fn_vFreeStore();
    }
    // Builds a destruction list in the given order. A null object is put in as an ordinary item,
    // which lets a test check that it is passed over.
    static ENG_st_Array List(std::vector<GAO_st_GameObject*> objects)
    {
        ENG_st_Array list;
        for (GAO_st_GameObject* o : objects) {
            auto* item = static_cast<GAO_st_DestroyItem*>(ENG_fn_pArrayPushRaw(&list, sizeof(GAO_st_DestroyItem)));
            *item = {7, o};
        }
        return list;
    }
};

TEST_F(DestroyList, WithoutAWorldTheObjectsAreReleased)
{
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_NE(o, nullptr);
    // With a count of 1 the list's release is the last one, so the live count must fall by exactly
    // one, the null item adding nothing.
    o->m_uwRefCount = 1;
    const u32 live = GAO_fn_ulLiveObjectCount();
    ENG_st_Array list = List({o, nullptr});
    GAO_fn_vDestroyObjectList(&list);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), live - 1);
    EXPECT_EQ(list.m_pData, nullptr);
    EXPECT_EQ(list.m_ulCount, 0u);
}

TEST_F(DestroyList, InAWorldTheObjectsAreMarkedDeletedOnce)
{
    alignas(16) static WOR_st_World world{};
    WOR_g_CurrentWorld = &world;
    GAO_st_GameObject* fresh = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* marked = GAO_fn_pstNewGameObject();
    ASSERT_TRUE(fresh && marked);
    fresh->m_uwRefCount = marked->m_uwRefCount = 1;
    // 0x01 becomes 0x19 because marking adds 0x08 and 0x10. The other object already has 0x08, so
    // it is passed over and does not gain 0x10.
    fresh->m_ucActivityFlags = 0x01;
    marked->m_ucActivityFlags = 0x08;
    ENG_st_Array list = List({fresh, marked});
    GAO_fn_vDestroyObjectList(&list);
    EXPECT_EQ(fresh->m_ucActivityFlags, 0x19);
    EXPECT_EQ(marked->m_ucActivityFlags, 0x08) << "0x10 is left for the deletion in progress";
    GAO_fn_lRelease(fresh, 0);
    GAO_fn_lRelease(marked, 0);
}

class ScriptClone : public DestroyList {};

TEST_F(ScriptClone, HideDecidesTheCloneStateAndNoWorldTakesIt)
{
    GAO_st_GameObject* source = GAO_fn_pstNewGameObject();
    ASSERT_NE(source, nullptr);
    source->m_uwRefCount = 1;
    GAO_fn_lChangeIdentityFlags(source, GAO_C_ulPlacement | GAO_C_ulSecondPlacement);
    // Both low state bits are set on the source, so a hidden clone without them shows that hiding
    // cleared them.
    GAO_fn_vSetStateFlags(source, 0x0003);
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide);
        const MTH_st_Vector3 at{5, 6, 7};
        GAO_st_GameObject* clone = GAO_fn_pstCloneGameObjectAt(&at, source, hide);
        ASSERT_NE(clone, nullptr);
        ASSERT_NE(clone, source);
        const u16 state = clone->m_uwStateFlags;
        if (hide) {
            EXPECT_EQ(state & 0x0060, 0x0060);
            EXPECT_EQ(state & 0x0003, 0);
        } else {
            EXPECT_EQ(state & 0x0060, 0);
        }
        EXPECT_EQ(state & 0x0004, 0x0004);
        EXPECT_EQ(GAO_fn_pstGetPosition(clone)->x, 5.0f);
        EXPECT_EQ(GAO_fn_pstGetSecondPosition(clone)->z, 7.0f) << "the second placement follows";
        EXPECT_EQ(clone->m_ucActivityFlags & 0x01, 0) << "no current world: in none";
        GAO_fn_lRelease(clone, 0);
    }
    GAO_fn_lRelease(source, 0);
}

TEST_F(ScriptClone, ChildrenAreCopiedAndKeepTheirOffsets)
{
    GAO_st_GameObject* source = GAO_fn_pstNewGameObject();
    GAO_st_GameObject* child = GAO_fn_pstNewGameObject();
    ASSERT_TRUE(source && child);
    source->m_uwRefCount = child->m_uwRefCount = 1;
    GAO_fn_lChangeIdentityFlags(source, GAO_C_ulPlacement | GAO_C_ulGroup);
    GAO_fn_lChangeIdentityFlags(child, GAO_C_ulPlacement);
    const MTH_st_Vector3 from{1, 0, 0}, offset{2, 0, 0};
    GAO_fn_vSetGlobalPosition(source, &from);
    GAO_fn_vSetGlobalPosition(child, &offset);
    // Cloning an empty group is how the test gets an allocated one that the source can own and
    // release.
    GAO_st_Group empty{};
    source->m_pstExtended->m_pstGroup = GAO_fn_pstCloneGroup(&empty, source, 1);
    ASSERT_NE(source->m_pstExtended->m_pstGroup, nullptr);
    // The push adds no reference: the child's one count now belongs to the group, so the test does
    // not release the child itself.
    ENG_fn_bArrayPushPointer(&source->m_pstExtended->m_pstGroup->m_stChildren, child);

    const MTH_st_Vector3 at{10, 0, 0};
    GAO_st_GameObject* clone = GAO_fn_pstCloneWithChildren(source, &at);
    ASSERT_NE(clone, nullptr);
    GAO_st_Group* group = GAO_fn_pGetGroupList(clone);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_stChildren.m_ulCount, 1u);
    GAO_st_GameObject* copy = ENG_fn_pArrayData<GAO_st_GameObject*>(&group->m_stChildren)[0];
    EXPECT_NE(copy, child);
    // The child stood at 2 with its parent at 1. The clone stands at 10, so the copy moves by 9 to
    // 11 and keeps its distance of 1.
    EXPECT_EQ(GAO_fn_pstGetPosition(copy)->x, 11.0f);
    EXPECT_EQ(copy->m_uwStateFlags & 0x0004, 0x0004);
    EXPECT_EQ(GAO_fn_pstGetPosition(child)->x, 2.0f) << "the source's child stays";
    GAO_fn_lRelease(clone, 0);
    EXPECT_FALSE(GAO_fn_bIsValidObject(copy)) << "the copy went with its clone";
    GAO_fn_lRelease(source, 0);
}

}  // namespace
