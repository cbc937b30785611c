// Object groups: the objects that may join a group, and the copying clone
// an instance's group is made with.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_templates.h"
#include "tests/engine/world/gao_fixture.h"

namespace kova_test {
namespace {

using Groups = GaoTest;

// Three things decide the answer, each tried apart: the object's kind, a flag of its visual, and
// whether the store still holds it as live.
TEST_F(Groups, KindsAndVisualsDecideWhoIsGroupable)
{
    struct Case {
        u8 kind;
        bool groupable;
    };
    // The accepted kinds lie among refused ones, 227 between 226 and 228 and 231 between 230 and
    // 232, so a plain range test could not give this table.
    const Case cases[] = {{0, true},    {227, true},  {231, true},  {224, false}, {225, false},
                          {226, false}, {228, false}, {229, false}, {230, false}, {232, false}};
    for (const Case& c : cases) {
        GAO_st_GameObject* o = New(0x1);
        o->m_ucKind = c.kind;
        EXPECT_EQ(GAO_fn_bIsGroupableObject(o), c.groupable) << int(c.kind);
        EXPECT_EQ(GAO_fn_bIsSpecialKind(o), !c.groupable) << int(c.kind);
    }
    GAO_st_GameObject* shown = New(0x9);
    ASSERT_NE(shown->m_pstVisual, nullptr);
    EXPECT_TRUE(GAO_fn_bIsGroupableObject(shown));
    // Only this flag changes between the two checks, so the refusal comes from the visual and not
    // from the kind.
    shown->m_pstVisual->m_ulFlags |= GAO_C_ulVisualFlag80;
    EXPECT_FALSE(GAO_fn_bIsGroupableObject(shown));

    GAO_st_GameObject* gone = New(0x1);
    GAO_fn_lRelease(gone, 0);
    EXPECT_FALSE(GAO_fn_bIsGroupableObject(gone)) << "not a live object of the store";
}

TEST_F(Groups, AnObjectJoinsOnceAndNotWhileState4IsSet)
{
    GAO_st_GameObject* member = New(0x1);
    GAO_st_GameObject* other = New(0x1);
    GAO_st_Group group{};
    ENG_fn_bArrayPushPointer(&group.m_stChildren, member);
    EXPECT_FALSE(GAO_fn_bCanJoinGroup(member, &group));
    EXPECT_TRUE(GAO_fn_bCanJoinGroup(other, &group));
    // The setter is given the whole word, so the old flags are put back in with the new one. The
    // object was accepted just before, which leaves this bit as the sole reason for the refusal.
    GAO_fn_vSetStateFlags(other, u16(other->m_uwStateFlags | GAO_C_uwState0004));
    EXPECT_FALSE(GAO_fn_bCanJoinGroup(other, &group));
    // The group is a local, so only its array is freed here; the objects stay with the store.
    ENG_fn_vArrayFree(&group.m_stChildren);
}

TEST_F(Groups, ACopyingCloneMakesNewChildrenWithFlagBits0And1Clear)
{
    GAO_st_GameObject* owner = New(0x2000001);
    GAO_st_GameObject* a = New(0x1);
    GAO_st_GameObject* b = New(0x1);
    *GAO_fn_pstGetPosition(b) = {4, 0, 0};
    for (GAO_st_GameObject* c : {a, b}) {
        c->m_uwRefCount = 1;
        // 0x1F has the low five bits set; with bits 0 and 1 cleared, each copy must show 0x1C.
        c->m_ucActivityFlags = 0x1F;
    }
    GAO_st_Group source{};
    source.m_ucByte = 0x20;
    source.m_ulKey = 0x1234;
    ENG_fn_bArrayPushPointer(&source.m_stChildren, a);
    ENG_fn_bArrayPushPointer(&source.m_stChildren, nullptr);  // a slot out: left out of the copy
    ENG_fn_bArrayPushPointer(&source.m_stChildren, b);

    GAO_st_Group* copy = GAO_fn_pstCloneGroup(&source, owner, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_ucByte, 0x20);
    EXPECT_EQ(copy->m_ulKey, 0xFFFFFFFFu) << "the owner is no loaded resource";
    ASSERT_EQ(copy->m_stChildren.m_ulCount, 2u);
    auto** children = ENG_fn_pArrayData<GAO_st_GameObject*>(&copy->m_stChildren);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_NE(children[i], a);
        EXPECT_NE(children[i], b);
        EXPECT_EQ(children[i]->m_ucActivityFlags, 0x1C);
        EXPECT_EQ(children[i]->m_uwRefCount, 1);
    }
    // The children keep their order when the null slot is dropped: b moves from slot 2 to slot 1
    // and brings its x of 4.
    EXPECT_EQ(GAO_fn_pstGetPosition(children[1])->x, 4.0f);
    EXPECT_EQ(a->m_uwRefCount, 1) << "the source's children are not held by the copy";
    // Read before the release, because the copy's array must not be touched after it.
    GAO_st_GameObject* first = children[0];
    GAO_fn_vReleaseGroup(copy);
    EXPECT_TRUE(GAO_fn_bIsValidObject(a));
    EXPECT_FALSE(GAO_fn_bIsValidObject(first));
    ENG_fn_vArrayFree(&source.m_stChildren);
}

}  // namespace
}  // namespace kova_test
