// Scripts' object queries over the per-frame category slices: the flag
// masks, the sphere test, the model tests and the append-once rule, with
// the AI array and the AI block's models stood in for by the test.
// The composition root keeps these tests: one runs the queries with every
// module connected as the engine runs (ENG_fn_vConnectModules).
#include "engine/ai/ai_arrays.h"
#include "engine/exe/eng_module_calls.h"
#include "engine/world/gao_frame_work.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_object_queries.h"
#include "engine/world/wor_objects.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "trov/core/trov_cell.h"

namespace kova_test {
namespace {

// The AI array and the AI block as the test keeps them.
struct Array {
    std::vector<GAO_st_GameObject*> items;
};
struct Block {
    std::vector<const AI_st_Model*> models;   // the block's own models
    std::vector<const AI_st_Model*> derived;  // what they derive from
};
AI_st_Array* AsArray(Array* p)
{
    return reinterpret_cast<AI_st_Array*>(p);
}

const WOR_st_QueryCalls kCalls{
    [](AI_st_Array* a, s32 lStart, GAO_st_GameObject* p) -> s32 {
        const auto& v = reinterpret_cast<Array*>(a)->items;
        for (std::size_t i = std::size_t(lStart + 1); i < v.size(); ++i)
            if (v[i] == p)
                return s32(i);
        return -1;
    },
    [](AI_st_Array* a, GAO_st_GameObject* p) { reinterpret_cast<Array*>(a)->items.push_back(p); },
    [](const AI_st_ObjectAI* b, const AI_st_Model* m) -> u8 {
        const Block* p = reinterpret_cast<const Block*>(b);
        for (const auto* v : {&p->models, &p->derived})
            if (const auto it = std::find(v->begin(), v->end(), m); it != v->end())
                return u8(it - v->begin());
        return 0xFF;
    },
    [](const AI_st_ObjectAI* b, const AI_st_Model* m) -> u8 {
        const auto& v = reinterpret_cast<const Block*>(b)->models;
        const auto it = std::find(v.begin(), v.end(), m);
        return it == v.end() ? u8(0xFF) : u8(it - v.begin());
    },
};

// Every mask at its no-test value, no distance test.
WOR_st_ObjectFilter Everything()
{
    return {0, 0, 0, -1.0f, 0xFFFFFFFFu, 0, 0xFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0};
}

class QueriesTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        WOR_fn_vSetQueryCalls(&kCalls);
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* p : m_apHeld)
            if (p->m_pstExtended)
                p->m_pstExtended->m_pstAI = nullptr;  // the test's own block
        WOR_fn_vSetQueryCalls(nullptr);
        WorldObjectsTest::TearDown();
    }
    GAO_st_GameObject* Active(u32 ulFlags)
    {
        GAO_st_GameObject* p = Held(ulFlags);
        WOR_fn_vInsertGameObject(p, m_pWorld, WOR_C_ucActiveGroup, 0);
        return p;
    }
    // The frame's category slices.
    void Frame()
    {
        GAO_fn_vComputeActivation(m_pWorld);
        GAO_fn_vRunObjectTableWork(m_pWorld);
    }
    std::vector<GAO_st_GameObject*> Query(const WOR_st_ObjectFilter& f, const AI_st_Model* pModel = nullptr)
    {
        Array a;
        WOR_fn_vQueryObjectsToArray(AsArray(&a), &f, pModel);
        return a.items;
    }
    static std::vector<GAO_st_GameObject*> Sorted(std::vector<GAO_st_GameObject*> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(QueriesTest, NoTestMasksReturnEveryActiveObjectOnce)
{
    GAO_st_GameObject* pLight = Active(GAO_C_ulLight);
    GAO_st_GameObject* pBoth = Active(GAO_C_ulDynamics | GAO_C_ulActor);  // dyna, dyna update and Anim
    GAO_st_GameObject* pSound = Active(GAO_C_ulSound);
    GAO_st_GameObject* pParked = Held(GAO_C_ulLight);
    WOR_fn_vInsertGameObject(pParked, m_pWorld, WOR_C_ucNeverActiveGroup, 0);
    Frame();
    const WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
    ASSERT_EQ(a.m_aulCounts[GAO_C_eCategoryDyna], 1u);
    ASSERT_EQ(a.m_aulCounts[GAO_C_eCategoryAnim], 1u);

    const std::vector<GAO_st_GameObject*> found = Query(Everything());
    EXPECT_EQ(Sorted(found), Sorted({pLight, pBoth, pSound}));

    // An object the array already holds is not appended again.
    Array held;
    held.items = {pSound};
    const WOR_st_ObjectFilter f = Everything();
    WOR_fn_vQueryObjectsToArray(AsArray(&held), &f, nullptr);
    EXPECT_EQ(std::count(held.items.begin(), held.items.end(), pSound), 1);
    EXPECT_EQ(held.items.size(), 3u);
}

// Connected as the engine runs, a query fills an array of the AI core: one
// cell per object, and an object already held is not appended again.
TEST_F(QueriesTest, ConnectedQueriesFillAnArrayOfTheAICore)
{
    ENG_fn_vConnectModules();
    GAO_st_GameObject* pLight = Active(GAO_C_ulLight);
    GAO_st_GameObject* pSound = Active(GAO_C_ulSound);
    Frame();
    AI_st_Array* pArray = AI_fn_pNewArray(4, 0, 6, nullptr, 0);
    ASSERT_NE(pArray, nullptr);
    AI_fn_vArrayAppendObject(pArray, pSound);

    const WOR_st_ObjectFilter f = Everything();
    WOR_fn_vQueryObjectsToArray(pArray, &f, nullptr);
    WOR_fn_vQueryObjectsToArray(pArray, &f, nullptr);
    ASSERT_EQ(pArray->m_lCount, 2);
    EXPECT_EQ(AI_fn_lArrayFindObjectFrom(pArray, -1, pSound), 0);
    EXPECT_EQ(AI_fn_lArrayFindObjectFrom(pArray, -1, pLight), 1);
    EXPECT_EQ(u32(AI_fn_lArrayGetAt(pArray, 1)), Trov::PointerToCell(pLight));
    AI_fn_vFreeArray(pArray);
}

TEST_F(QueriesTest, ObjectsBeingDeletedNeverReturn)
{
    GAO_st_GameObject* pKept = Active(GAO_C_ulLight);
    GAO_st_GameObject* pDeleted = Active(GAO_C_ulLight);
    GAO_st_GameObject* pHeldBack = Active(GAO_C_ulLight);
    Frame();
    // Marked after the slices were filled, as a script deleting in the frame does.
    pDeleted->m_ucActivityFlags |= GAO_C_ucDeleteRequested;
    pHeldBack->m_ucActivityFlags |= GAO_C_ucDeleteHeld;
    EXPECT_EQ(Query(Everything()), std::vector<GAO_st_GameObject*>{pKept});
}

TEST_F(QueriesTest, FlagMasksTestTheirWords)
{
    GAO_st_GameObject* p = Held(GAO_C_ulLight);
    p->m_ucActivityFlags = 0x21;
    GAO_fn_vSetStateFlags(p, 0x0201);
    const u16 uwState = p->m_uwStateFlags;
    struct Case {
        const char* name;
        void (*set)(WOR_st_ObjectFilter&, u32 ulIdentity, u16 uwState);
        bool bPasses;
    };
    const Case cases[] = {
        {"identity shares a bit", [](WOR_st_ObjectFilter& f, u32 id, u16) { f.m_ulIdentityAny = id & (0u - id); }, true},
        {"identity shares none", [](WOR_st_ObjectFilter& f, u32 id, u16) { f.m_ulIdentityAny = ~id; }, false},
        {"identity no-bit hit", [](WOR_st_ObjectFilter& f, u32 id, u16) { f.m_ulIdentityNone = id; }, false},
        {"identity no-bit clear", [](WOR_st_ObjectFilter& f, u32 id, u16) { f.m_ulIdentityNone = ~id; }, true},
        {"flag byte shares a bit", [](WOR_st_ObjectFilter& f, u32, u16) { f.m_ucFlagsAny = 0x20; }, true},
        {"flag byte shares none", [](WOR_st_ObjectFilter& f, u32, u16) { f.m_ucFlagsAny = 0x40; }, false},
        {"flag byte no-bit hit", [](WOR_st_ObjectFilter& f, u32, u16) { f.m_ucFlagsNone = 0x01; }, false},
        {"state shares a bit", [](WOR_st_ObjectFilter& f, u32, u16 s) { f.m_uwStateAny = s; }, true},
        {"state shares none", [](WOR_st_ObjectFilter& f, u32, u16 s) { f.m_uwStateAny = u16(~s); }, false},
        {"state no-bit hit", [](WOR_st_ObjectFilter& f, u32, u16 s) { f.m_uwStateNone = s; }, false},
        {"state no-bit clear", [](WOR_st_ObjectFilter& f, u32, u16 s) { f.m_uwStateNone = u16(~s); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WOR_st_ObjectFilter f = Everything();
        c.set(f, p->m_ulIdentityFlags, uwState);
        EXPECT_EQ(WOR_fn_bFilterObject(p, &f), c.bPasses);
        const WOR_st_ModelFilter m{1, f};
        EXPECT_EQ(WOR_fn_bFilterModelObject(p, &m), c.bPasses);
    }
}

// Word 0 has an any-bit and a no-bit mask; both masks of word 1 are no-bit
// tests. Each needs the collision mask record (identity 0x400).
TEST_F(QueriesTest, CollisionWordTestsNeedTheMaskRecord)
{
    GAO_st_GameObject* pWithout = Held(GAO_C_ulLight);
    GAO_st_GameObject* pWith = Held(GAO_C_ulLight | GAO_C_ulMaskBlock);
    ASSERT_NE(pWith->m_pstMaskBlock, nullptr);
    pWith->m_pstMaskBlock->m_uwMask = 0x0003;
    pWith->m_pstMaskBlock->m_uwWord = 0x0030;
    struct Case {
        const char* name;
        u16 w0Any, w0None, w1First, w1None;
        bool bWith;
    };
    const Case cases[] = {
        {"word 0 shares a bit", 0x0001, 0, 0xFFFF, 0, true},
        {"word 0 shares none", 0x0100, 0, 0xFFFF, 0, false},
        {"word 0 no-bit clear", 0xFFFF, 0x0100, 0xFFFF, 0, true},
        {"word 0 no-bit hit", 0xFFFF, 0x0002, 0xFFFF, 0, false},
        {"word 1 first clear", 0xFFFF, 0, 0x0001, 0, true},
        {"word 1 first hit", 0xFFFF, 0, 0x0010, 0, false},
        {"word 1 no-bit clear", 0xFFFF, 0, 0xFFFF, 0x0001, true},
        {"word 1 no-bit hit", 0xFFFF, 0, 0xFFFF, 0x0020, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WOR_st_ObjectFilter f = Everything();
        f.m_uwCollision0Any = c.w0Any;
        f.m_uwCollision0None = c.w0None;
        f.m_uwCollision1First = c.w1First;
        f.m_uwCollision1None = c.w1None;
        EXPECT_EQ(WOR_fn_bFilterObject(pWith, &f), c.bWith);
        EXPECT_FALSE(WOR_fn_bFilterObject(pWithout, &f));  // whatever the mask
    }
}

TEST_F(QueriesTest, SphereTestByTheObjectsForm)
{
    // Oriented box of edge lengths (6, 0, 8): half extents of length 5.
    GAO_st_GameObject* pOriented = Held(GAO_C_ulOrientedBounds | GAO_C_ulMatrix);
    ASSERT_TRUE(pOriented->m_ulIdentityFlags & GAO_C_ulBounds);
    pOriented->m_pstBounds->m_stOriented.m_stSize = {6, 0, 8};
    GAO_fn_pstGetMatrix(pOriented)->m[3][0] = 8.0f;
    // Box from (4, -1, -1) to (5, 1, 1).
    GAO_st_GameObject* pBoxed = Held(GAO_C_ulBounds);
    pBoxed->m_pstBounds->m_stWorldBox = {{4, -1, -1}, {5, 1, 1}};
    // A point at (0, 3, 0).
    GAO_st_GameObject* pPoint = Held(GAO_C_ulPlacement);
    GAO_fn_pstGetPosition(pPoint)->y = 3.0f;

    struct Case {
        const char* name;
        GAO_st_GameObject* p;
        f32 fRadius;
        bool bInside;
    };
    const Case cases[] = {
        {"sphere just touching the oriented box", pOriented, 3.0f, true},
        {"sphere short of the oriented box", pOriented, 2.99f, false},
        {"sphere reaching the box", pBoxed, 4.0f, true},
        {"sphere short of the box", pBoxed, 3.99f, false},
        {"sphere reaching the point", pPoint, 3.0f, true},
        {"sphere short of the point", pPoint, 2.99f, false},
        {"no distance test", pPoint, -1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WOR_st_ObjectFilter f = Everything();
        f.m_fRadius = c.fRadius;
        EXPECT_EQ(WOR_fn_bFilterObjectInSphere(c.p, &f), c.bInside);
        const WOR_st_ModelFilter m{0, f};
        EXPECT_EQ(WOR_fn_bFilterModelObjectInSphere(c.p, &m), c.bInside);
    }

    // The query finds the touching oriented box among the active objects.
    WOR_fn_vInsertGameObject(pOriented, m_pWorld, WOR_C_ucActiveGroup, 0);
    GAO_fn_lChangeIdentityFlags(pOriented, pOriented->m_ulIdentityFlags | GAO_C_ulLight);
    Frame();
    WOR_st_ObjectFilter f = Everything();
    f.m_fRadius = 3.0f;
    EXPECT_EQ(Query(f), std::vector<GAO_st_GameObject*>{pOriented});
}

// Mode 0 (and the array query) accept a block running a model derived from
// the one asked; another mode wants the model itself.
TEST_F(QueriesTest, ModelTestsFollowTheMode)
{
    u32 aulModels[2] = {};
    const auto* pModel = reinterpret_cast<const AI_st_Model*>(&aulModels[0]);
    const auto* pOther = reinterpret_cast<const AI_st_Model*>(&aulModels[1]);
    Block runs{{pOther}, {pModel}};
    Block lists{{pModel}, {}};
    GAO_st_GameObject* pRuns = Active(GAO_C_ulAI | GAO_C_ulLight);
    GAO_st_GameObject* pLists = Active(GAO_C_ulAI | GAO_C_ulLight);
    GAO_st_GameObject* pNoAI = Active(GAO_C_ulLight);
    ASSERT_NE(pRuns->m_pstExtended, nullptr);
    pRuns->m_pstExtended->m_pstAI = reinterpret_cast<AI_st_ObjectAI*>(&runs);
    pLists->m_pstExtended->m_pstAI = reinterpret_cast<AI_st_ObjectAI*>(&lists);
    Frame();

    EXPECT_EQ(Sorted(Query(Everything(), pModel)), Sorted({pRuns, pLists}));
    EXPECT_EQ(Query(Everything(), pOther), std::vector<GAO_st_GameObject*>{pRuns});
    EXPECT_EQ(Sorted(Query(Everything(), nullptr)), Sorted({pRuns, pLists, pNoAI}));
    for (u32 ulMode : {0u, 1u}) {
        SCOPED_TRACE(ulMode);
        Array a;
        const WOR_st_ModelFilter m{ulMode, Everything()};
        WOR_fn_vQueryObjectsByModel(pModel, AsArray(&a), &m);
        EXPECT_EQ(Sorted(a.items), ulMode == 0 ? Sorted({pRuns, pLists}) : std::vector<GAO_st_GameObject*>{pLists});
    }

    // Without the AI core's services a model test fails and nothing is appended.
    WOR_fn_vSetQueryCalls(nullptr);
    Array a;
    const WOR_st_ObjectFilter f = Everything();
    WOR_fn_vQueryObjectsToArray(AsArray(&a), &f, nullptr);
    EXPECT_TRUE(a.items.empty());
}

}  // namespace
}  // namespace kova_test
