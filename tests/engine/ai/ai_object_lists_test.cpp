// The object lists store: which objects a list takes, its bounds (100 lists,
// a pool of 1,000 objects), kept copies, and blocks that leave every list.
#include "engine/ai/ai_connect.h"
#include "engine/ai/ai_fixture.h"
#include "engine/world/gao_fixture.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"

#include <memory>

namespace kova_test {
namespace {

// Checks the object lists store against a small world of three slot tables and three models, one
// the parent of another. The fixture's helper puts an object with its own AI block into a table,
// and each test builds lists from the tables and reads them back by index. The store outlives a
// test, so it is reset on both sides of each one; the exact list numbers expected here depend on
// that. Teardown lets go in order: lists, tables, objects with their blocks, then the models those
// blocks hold.
class ObjectLists : public GaoTest {
protected:
    void SetUp() override
    {
        AI_fn_vConnect();  // the store frees the objects' AI blocks through it
        GaoTest::SetUp();
        m_pWorld = std::make_unique<WOR_st_World>();
        WOR_fn_vInitSlotTable(&m_pWorld->mo_ActiveGameObjectTable, 2.0f);
        WOR_fn_vInitSlotTable(&m_pWorld->mo_NeverActiveGameObjectTable, 2.0f);
        WOR_fn_vInitSlotTable(&m_pWorld->mao_InactiveGameObjectTable, 2.0f);
        m_pParent = AI_fn_pstNewModel();
        m_pChild = AI_fn_pstNewModel();
        m_pChild->m_pstParent = m_pParent;
        m_pOther = AI_fn_pstNewModel();
        // The test holds each model; the blocks hold them too.
        for (AI_st_Model* m : {m_pParent, m_pChild, m_pOther})
            m->m_wRefCount = 1;
        AI_fn_vResetObjectLists();
    }
    void TearDown() override
    {
        AI_fn_vResetObjectLists();
        WOR_fn_vFreeSlotTable(&m_pWorld->mo_ActiveGameObjectTable);
        WOR_fn_vFreeSlotTable(&m_pWorld->mo_NeverActiveGameObjectTable);
        WOR_fn_vFreeSlotTable(&m_pWorld->mao_InactiveGameObjectTable);
        GaoTest::TearDown();  // the store frees the objects' blocks
        // The loop below releases the parent first, so the link is cut before the child could
        // point at a freed model.
        m_pChild->m_pstParent = nullptr;
        for (AI_st_Model* m : {m_pParent, m_pChild, m_pOther})
            AI_fn_vReleaseModel(m);
        // Zero is reached only if every block gave back its reference, since the test itself held
        // just one per model.
        EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
    }

    // An AI object running the model, listed in a table.
    GAO_st_GameObject* AddObject(WOR_st_SlotTable* table, AI_st_Model* model, u32 flags = GAO_C_ulAI)
    {
        GAO_st_GameObject* o = New(flags);
        if (o && (flags & GAO_C_ulAI)) {
            AI_st_ObjectAI* block = AI_fn_pstNewObjectAI(AI_C_ucLoadedTracks);
            // The block takes its own reference to the model, on top of the one the test holds.
            AI_fn_ucAddModel(block, model, 0);
            o->m_pstExtended->m_pstAI = block;
        }
        WOR_fn_vObjectSlotAdd(table, o, o ? o->m_ulIdentityFlags : 0, 0);
        return o;
    }
    // Copies a list out in its stored order; a freed list counts 0 and gives an empty vector.
    std::vector<GAO_st_GameObject*> Items(s32 list)
    {
        std::vector<GAO_st_GameObject*> v;
        for (u32 i = 0; i < AI_fn_ulGetObjectListCount(list); ++i)
            v.push_back(AI_fn_pstGetObjectListItem(list, i));
        return v;
    }

    std::unique_ptr<WOR_st_World> m_pWorld;
    AI_st_Model* m_pParent = nullptr;
    AI_st_Model* m_pChild = nullptr;
    AI_st_Model* m_pOther = nullptr;
};

TEST_F(ObjectLists, AListTakesTheObjectsRunningTheModel)
{
    GAO_st_GameObject* a = AddObject(&m_pWorld->mo_ActiveGameObjectTable, m_pChild);
    AddObject(&m_pWorld->mo_ActiveGameObjectTable, m_pOther);
    AddObject(&m_pWorld->mo_ActiveGameObjectTable, m_pParent, GAO_C_ulPlacement);  // no AI
    GAO_st_GameObject* freed = AddObject(&m_pWorld->mo_ActiveGameObjectTable, m_pParent);
    // Slot 3 is the fourth object added above, so an object whose slot is freed must not be
    // listed.
    WOR_fn_vFreeTableSlot(&m_pWorld->mo_ActiveGameObjectTable, 3);
    GAO_st_GameObject* b = AddObject(&m_pWorld->mo_NeverActiveGameObjectTable, m_pParent);
    GAO_st_GameObject* c = AddObject(&m_pWorld->mao_InactiveGameObjectTable, m_pParent, GAO_C_ulAI | GAO_C_ulPlacement);
    ASSERT_NE(freed, nullptr);

    const s32 all = AI_fn_lMakeObjectList(m_pWorld.get(), m_pParent, 0);
    EXPECT_EQ(all, 0);
    // The order is part of the check: active, never active, then inactive. Object a runs the child
    // model and is taken through its parent.
    EXPECT_EQ(Items(all), (std::vector<GAO_st_GameObject*>{a, b, c}));
    const s32 placed = AI_fn_lMakeObjectList(m_pWorld.get(), m_pParent, GAO_C_ulPlacement);
    EXPECT_EQ(placed, 1);
    // The flags narrow the list: a and b lack the placement flag, and the object that has it
    // without AI stays out.
    EXPECT_EQ(Items(placed), std::vector<GAO_st_GameObject*>{c});
    // A null model takes any model: a, the object running the other model, b and c make 4.
    EXPECT_EQ(Items(AI_fn_lMakeObjectList(m_pWorld.get(), nullptr, 0)).size(), 4u);

    // A kept copy outlives the frame; the frame's lists do not.
    const s32 kept = AI_fn_lKeepObjectList(all);
    // Kept copies take numbers from the top, frame lists from 0.
    EXPECT_EQ(kept, 99);
    AI_fn_vResetFrameObjectLists();
    EXPECT_EQ(AI_fn_ulGetObjectListCount(all), 0u);
    EXPECT_EQ(Items(kept), (std::vector<GAO_st_GameObject*>{a, b, c}));
    AI_fn_vFreeObjectList(kept);
    EXPECT_EQ(AI_fn_ulGetObjectListCount(kept), 0u);
}

TEST_F(ObjectLists, AHundredAndFirstListIsRefused)
{
    for (s32 i = 0; i < 99; ++i)
        EXPECT_EQ(AI_fn_lMakeObjectList(m_pWorld.get(), m_pParent, 0), i);
    // Lists 0 to 98 plus this copy at 99 use all 100 numbers, although every list is empty.
    EXPECT_EQ(AI_fn_lKeepObjectList(0), 99);
    EXPECT_EQ(AI_fn_lMakeObjectList(m_pWorld.get(), m_pParent, 0), -1);
    EXPECT_EQ(AI_fn_lKeepObjectList(1), -1);
    AI_fn_vFreeObjectList(5);
    // The only free number is the one just given back.
    EXPECT_EQ(AI_fn_lMakeObjectList(m_pWorld.get(), m_pParent, 0), 5);
}

TEST_F(ObjectLists, AFreedBlockLeavesEveryList)
{
    GAO_st_GameObject* a = AddObject(&m_pWorld->mo_ActiveGameObjectTable, m_pParent);
    GAO_st_GameObject* b = AddObject(&m_pWorld->mo_ActiveGameObjectTable, m_pParent);
    const s32 list = AI_fn_lMakeObjectList(m_pWorld.get(), m_pParent, 0);
    const s32 kept = AI_fn_lKeepObjectList(list);
    AI_fn_vFreeObjectAI(a->m_pstExtended->m_pstAI);
    // Cleared so that teardown does not free the block a second time.
    a->m_pstExtended->m_pstAI = nullptr;
    EXPECT_EQ(Items(list), std::vector<GAO_st_GameObject*>{b});
    EXPECT_EQ(Items(kept), std::vector<GAO_st_GameObject*>{b});
    // A reset drops the block's entries too.
    AI_fn_vResetObjectAI(b->m_pstExtended->m_pstAI, 0);
    // Object b still has its block here; the reset alone empties both lists.
    EXPECT_TRUE(Items(list).empty());
    EXPECT_TRUE(Items(kept).empty());
}

// A list stops where the pool of 1,000 objects ends.
TEST_F(ObjectLists, AListStopsAtTheEndOfThePool)
{
    // One object more than the pool holds, so the first list takes 1,000 and leaves one out.
    for (u32 i = 0; i < 1001; ++i)
        ASSERT_NE(AddObject(&m_pWorld->mo_ActiveGameObjectTable, m_pOther), nullptr);
    const s32 first = AI_fn_lMakeObjectList(m_pWorld.get(), m_pOther, 0);
    EXPECT_EQ(AI_fn_ulGetObjectListCount(first), AI_C_ulListPoolSize);
    const s32 second = AI_fn_lMakeObjectList(m_pWorld.get(), m_pOther, 0);
    // The first list used up the pool, so nothing is left for this one.
    EXPECT_EQ(AI_fn_ulGetObjectListCount(second), 0u);
    // The next frame reuses the pool from its start.
    AI_fn_vResetFrameObjectLists();
    EXPECT_EQ(AI_fn_ulGetObjectListCount(AI_fn_lMakeObjectList(m_pWorld.get(), m_pOther, 0)), AI_C_ulListPoolSize);
}

}  // namespace
}  // namespace kova_test
