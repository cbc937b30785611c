// Instance groups brought up to date from their templates' groups after
// load: a copy for an instance without one, nothing to do while the children
// and shapes still stand for the template's, a rebuild that keeps what
// corresponds and copies the rest, and the world's table of all objects
// following the children that come and go.
#include "engine/foundation/eng_array.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_group_update.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_templates.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/match_update_fixture.h"
#include "tests/engine/world/token_viewports.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "trov/core/trov_memory.h"

namespace {

// Builds template and instance groups by hand, ties each instance to its template with a match
// record, runs the update and compares the children before and after. Reference counts are the
// ledger of these tests: an object starts with one, and each group, record or world table that
// holds it adds another, so a count shows who still holds a child.
class GroupUpdate : public kova_test::MatchUpdateTest {
protected:
    // A group object whose group holds the children (one reference each).
    GAO_st_GameObject* Grouped(std::vector<GAO_st_GameObject*> children, u8 tag = 0)
    {
        // These flags must give the object its extended block, since the group is hung on
        // m_pstExtended below without a check.
        GAO_st_GameObject* o = New(0x2000001);
        auto* g = static_cast<GAO_st_Group*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Group)));
        // The allocator returns raw memory, so the group is constructed in place before its tag
        // and child array are used.
        new (g) GAO_st_Group();
        g->m_ucByte = tag;
        for (GAO_st_GameObject* c : children) {
            // The push stores a bare pointer, so the group's reference is counted by hand. A fresh
            // child goes from 1 to 2 here.
            ++c->m_uwRefCount;
            ENG_fn_bArrayPushPointer(&g->m_stChildren, c);
        }
        o->m_pstExtended->m_pstGroup = g;
        return o;
    }
    static std::vector<GAO_st_GameObject*> Children(const GAO_st_GameObject* o)
    {
        const GAO_st_Group* g = GAO_fn_pGetGroupList(o);
        if (!g)
            return {};
        auto** p = ENG_fn_pArrayData<GAO_st_GameObject*>(&g->m_stChildren);
        // The pointers are copied out, so a list taken before an update can still be compared
        // after the group's own array was changed or replaced.
        return {p, p + g->m_stChildren.m_ulCount};
    }
};

TEST_F(GroupUpdate, AnInstanceWithoutAGroupTakesACopyAndKeepsItOnTheNextUpdate)
{
    GAO_st_GameObject* a = New();
    GAO_st_GameObject* b = New();
    GAO_st_GameObject* templ = Grouped({a, b}, 0x4);
    GAO_st_GameObject* instance = New(0x1);
    WOR_st_MatchInstance* r = Instance(instance, templ);

    // No world is passed, so this run shows the group change alone; the table of all objects has
    // its own test below.
    GAO_fn_vUpdateGroupInstance(nullptr, r, instance);
    // The instance began without a group, so the update must set the identity bits as well as the
    // pointer. The masked value is compared with the whole constant, which also holds if that has
    // several bits.
    EXPECT_EQ(instance->m_ulIdentityFlags & GAO_C_ulGroup, GAO_C_ulGroup);
    const std::vector<GAO_st_GameObject*> copies = Children(instance);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0], a);
    EXPECT_NE(copies[1], b);
    EXPECT_EQ(GAO_fn_pGetGroupList(instance)->m_ucByte, 0x4);
    EXPECT_EQ(a->m_uwRefCount, 2) << "the template's children are not taken";

    // The copies stand for the template's children: the group stays.
    const GAO_st_Group* before = GAO_fn_pGetGroupList(instance);
    GAO_fn_vUpdateGroupInstance(nullptr, r, instance);
    EXPECT_EQ(GAO_fn_pGetGroupList(instance), before);
    // An equal group address could also come from a freed block handed out again, so the children
    // are compared as well.
    EXPECT_EQ(Children(instance), copies);
}

TEST_F(GroupUpdate, ARebuildKeepsWhatCorrespondsAndCopiesTheRest)
{
    GAO_st_GameObject* a = New();
    GAO_st_GameObject* b = New();
    GAO_st_GameObject* navOwner = New();
    navOwner->m_ucKind = GAO_C_ucKindNavShapeOwner;
    GAO_st_GameObject* templ = Grouped({a, b, navOwner}, 0x4);
    // The instance's first child is an instance of a; the stray one stands
    // for nothing of the template's.
    GAO_st_GameObject* aInstance = New();
    // The record is what makes aInstance stand for a; it also holds a reference to aInstance,
    // which the count at the end includes.
    Instance(aInstance, a);
    GAO_st_GameObject* stray = New();
    GAO_st_GameObject* instance = Grouped({aInstance, stray}, 0x20);
    WOR_st_MatchInstance* r = Instance(instance, templ);

    GAO_fn_vUpdateGroupInstance(nullptr, r, instance);
    const std::vector<GAO_st_GameObject*> children = Children(instance);
    // Of the template's three children, a is matched by aInstance, b has no counterpart and is
    // copied, and navOwner is passed over, which leaves two.
    ASSERT_EQ(children.size(), 2u) << "tag 0x20 leaves the template's kind-1 child out";
    EXPECT_EQ(children[0], aInstance);
    EXPECT_NE(children[1], b);
    EXPECT_EQ(GAO_fn_pGetGroupList(instance)->m_ucByte, 0x24) << "the template's tag and the old 0x20";
    // The stray child had its own reference and the group's; the rebuild gives back the second, so
    // 2 becomes 1.
    EXPECT_EQ(stray->m_uwRefCount, 1) << "the stray child was let go";
    EXPECT_EQ(aInstance->m_uwRefCount, 3) << "kept: its own, its record's and the group's";
}

TEST_F(GroupUpdate, AGroupOfItsOwnStaysWhenTheTemplateHasNone)
{
    GAO_st_GameObject* own = New();
    GAO_st_GameObject* instance = Grouped({own});
    // The template is a live object without a group, so there is nothing to copy or compare with,
    // and the instance's group must not be emptied to match.
    GAO_st_GameObject* templ = New(0x1);
    WOR_st_MatchInstance* r = Instance(instance, templ);
    const GAO_st_Group* before = GAO_fn_pGetGroupList(instance);
    GAO_fn_vUpdateGroupInstance(nullptr, r, instance);
    EXPECT_EQ(GAO_fn_pGetGroupList(instance), before);
    EXPECT_EQ(Children(instance), std::vector<GAO_st_GameObject*>{own});
}

TEST_F(GroupUpdate, TheTemplateIsUpdatedFirstAlongAChain)
{
    GAO_st_GameObject* a = New();
    GAO_st_GameObject* top = Grouped({a});
    GAO_st_GameObject* middle = New(0x1);
    Instance(middle, top);
    GAO_st_GameObject* bottom = New(0x1);
    Instance(bottom, middle);
    // Only bottom is named, yet middle must be done first: it has no group until it takes one from
    // top, and bottom would otherwise find nothing to copy.
    GAO_fn_lUpdateGroupsRecursive(bottom, nullptr);
    EXPECT_EQ(Children(middle).size(), 1u) << "the middle template took its group first";
    EXPECT_EQ(Children(bottom).size(), 1u);
    EXPECT_EQ(middle->m_ucActivityFlags & GAO_C_ucNeedsUpdate, 0);
    EXPECT_EQ(bottom->m_ucActivityFlags & GAO_C_ucNeedsUpdate, 0);
}

TEST_F(GroupUpdate, TheWorldsTableFollowsTheChildren)
{
    // The viewport calls are in place before the world is created and are withdrawn only after it
    // is destroyed.
    WOR_fn_vSetViewportSeam(&kova_test::kTokenViewports);
    WOR_st_World* w = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(w, nullptr);
    GAO_st_GameObject* a = New();
    GAO_st_GameObject* templ = Grouped({a});
    GAO_st_GameObject* stray = New();
    GAO_st_GameObject* instance = Grouped({stray});
    WOR_st_MatchInstance* r = Instance(instance, templ);
    for (GAO_st_GameObject* o : {instance, stray}) {
        ASSERT_GE(WOR_fn_lObjectSlotAdd(&w->mo_AllGameObjectTable, o, o->m_ulIdentityFlags, 0, 0), 0);
        // The table's reference is counted by hand, like the group's. The stray child now stands
        // at 3: its own, the group's and the table's.
        ++o->m_uwRefCount;
    }
    GAO_fn_vUpdateGroupInstance(w, r, instance);
    const std::vector<GAO_st_GameObject*> children = Children(instance);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_GE(WOR_fn_lFindObjectSlot(&w->mo_AllGameObjectTable, children[0]), 0) << "the copy joined the table";
    EXPECT_LT(WOR_fn_lFindObjectSlot(&w->mo_AllGameObjectTable, stray), 0) << "the stray child left it";
    // Both the group's and the table's references were given back, 3 down to 1; leaving only one
    // of them would show 2.
    EXPECT_EQ(stray->m_uwRefCount, 1);
    WOR_fn_vFreeObjectTables(w, 0);
    WOR_fn_vDestroyWorld(w);
    WOR_fn_vSetViewportSeam(nullptr);
}

TEST_F(GroupUpdate, ACorrespondingGroupIsAimedAgainAtTheTemplates)
{
    GAO_st_GameObject* a = New();
    GAO_st_GameObject* templ = Grouped({a}, 0x4);
    // The instance's child stands for a only through its own template record.
    GAO_st_GameObject* aInstance = New();
    Instance(aInstance, a);
    // The tag 0x21 has one bit that must last and one that must go: 0x20 is kept, 0x01 is dropped,
    // and the template's 0x4 comes in, giving 0x24.
    GAO_st_GameObject* instance = Grouped({aInstance}, 0x21);
    WOR_st_MatchInstance* r = Instance(instance, templ);
    const GAO_st_Group* before = GAO_fn_pGetGroupList(instance);
    GAO_fn_vUpdateGroupInstance(nullptr, r, instance);
    const GAO_st_Group* g = GAO_fn_pGetGroupList(instance);
    ASSERT_EQ(g, before) << "nothing rebuilt";
    EXPECT_EQ(Children(instance), std::vector<GAO_st_GameObject*>{aInstance});
    // Grouped() fills only the children, so this link is the update's work. It names the
    // template's child a, for which the child in the same place stands.
    ASSERT_EQ(g->m_stChildLinks.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<GAO_st_GameObject*>(&g->m_stChildLinks)[0], a);
    EXPECT_EQ(g->m_ucByte, 0x24) << "the template's tag and the instance's 0x20";
}

// Navigation shapes of the tests: counted records; a copy takes the
// template's flags and graph.
NAV_st_NavShape* NewShape()
{
    // The shape starts with one reference, which belongs to whoever asked for it.
    auto* s = new NAV_st_NavShape();
    s->m_uwRefCount = 1;
    return s;
}
void ReleaseShape(NAV_st_NavShape* s)
{
    // Null is accepted. The last reference deletes the shape, so a caller must not use the pointer
    // after giving its own back.
    if (s && --s->m_uwRefCount == 0)
        delete s;
}
void CopyShape(NAV_st_NavShape* d, const NAV_st_NavShape* s, GAO_st_GameObject* const*, GAO_st_GameObject* const*, u32)
{
    // The copy's reference count is left alone, as it counts its own holders. The graph pointer is
    // shared and not owned: ReleaseShape() does not free it, so it may point at a local of the
    // test.
    d->m_uwFlags = s->m_uwFlags;
    d->m_pGraph = s->m_pGraph;
}

TEST_F(GroupUpdate, TheWorldNotesWhatTheCopiedShapesBring)
{
    // The calls are a global that other tests share, so the whole record is saved and put back at
    // the end.
    const WOR_st_PhysicsCalls stSaved = WOR_g_stPhysicsCalls;
    WOR_g_stPhysicsCalls.m_pfnCreateNavShape = &NewShape;
    WOR_g_stPhysicsCalls.m_pfnCopyNavShape = &CopyShape;
    WOR_g_stPhysicsCalls.m_pfnReleaseNavShape = &ReleaseShape;
    WOR_fn_vSetViewportSeam(&kova_test::kTokenViewports);
    int iGraph = 0;
    struct Case {
        u16 flags;
        void* graph;
        u8 expected;
    };
    // The graph and the link bits are judged apart: 0x280 without a graph notes nothing, a graph
    // adds the first flag, and 0x2 or 0x4 adds the linked one, with or without a graph.
    for (const Case c : {Case{0x280, nullptr, 0}, Case{0x280, &iGraph, WOR_C_ucNavShapesWithGraph},
                         Case{0x2, &iGraph, WOR_C_ucNavShapesWithGraph | WOR_C_ucNavShapesLinked},
                         Case{0x4, nullptr, WOR_C_ucNavShapesLinked}}) {
        SCOPED_TRACE(c.flags);
        WOR_st_World* w = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(w, nullptr);
        GAO_st_GameObject* templ = Grouped({});
        NAV_st_NavShape* ts = NewShape();
        ts->m_uwFlags = c.flags;
        ts->m_pGraph = c.graph;
        // The push hands the shape's single reference over to the template's group, so the test
        // does not release ts itself.
        ENG_fn_bArrayPushPointer(&GAO_fn_pGetGroupList(templ)->m_stNavShapes, ts);
        GAO_st_GameObject* instance = New(0x1);
        WOR_st_MatchInstance* r = Instance(instance, templ);
        ASSERT_GE(WOR_fn_lObjectSlotAdd(&w->mo_AllGameObjectTable, instance, instance->m_ulIdentityFlags, 0, 0), 0);
        ++instance->m_uwRefCount;
        GAO_fn_vUpdateGroupInstance(w, r, instance);
        const GAO_st_Group* g = GAO_fn_pGetGroupList(instance);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->m_stNavShapes.m_ulCount, 1u);
        NAV_st_NavShape* s = ENG_fn_pArrayData<NAV_st_NavShape*>(&g->m_stNavShapes)[0];
        EXPECT_NE(s, ts);
        EXPECT_EQ(w->m_ucNavShapeFlags, c.expected);
        // The call also clears the slot it finds, so this check takes the shape off the world's
        // list. The reference that went with the slot is given back by hand on the next line.
        EXPECT_TRUE(WOR_fn_bFreePtrSlotOf(&w->m_stNavShapeTable, s)) << "the copy joined the world's list";
        ReleaseShape(s);
        WOR_fn_vFreeObjectTables(w, 0);
        WOR_fn_vDestroyWorld(w);
    }
    WOR_fn_vSetViewportSeam(nullptr);
    // The groups let go of their shapes while the test's calls are in place.
    for (GAO_st_GameObject* o : m_Objects)
        GAO_fn_lRelease(o, 0);
    // The list is emptied so that the released pointers are not walked a second time.
    m_Objects.clear();
    // Match records hold references too, so objects may live on past the loop above. The table
    // goes before the saved calls return, so that shapes made by NewShape() still end in
    // ReleaseShape().
    WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());
    WOR_g_stPhysicsCalls = stSaved;
}

}  // namespace
