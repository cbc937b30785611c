// The cloth creation engine functions as scripts reach them: through the ids
// of the registration list, with their arguments in cells, ropes and grids
// on the AI context's target object.
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_function_call.h"
#include "engine/physics/phy_cloth.h"
#include "tests/engine/ai/functions/ai_physics_fixture.h"
#include "tests/engine/physics/phy_skinned_fixture.h"
#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

// Cells are 32-bit words, so a float argument travels as its bit pattern. A numeric conversion
// would turn 0.5f into 0.
u32 F(f32 f) { return std::bit_cast<u32>(f); }

// What cells point at lives in static storage, below 4 GB.
kova_test::SkinnedObject s_Object;
// Sets z to 3, the height from which the first test works out its rope point.
const MTH_st_Matrix s_stFrame = kova_test::Translation(1, 2, 3);

// Puts a context of its own behind AI_g_pstContext for the length of a test. The target object is
// set by hand, so a test can take it away again by writing null.
class ClothCreateFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first test counts handles up from 0, which holds only when no earlier cloth still
        // occupies a slot.
        PHY_fn_vInitClothPool();
        m_pContext = std::make_unique<AI_st_Context>();
        // The old context has to be saved before the next line overwrites the global.
        m_pPrevious = AI_g_pstContext;
        AI_g_pstContext = m_pContext.get();
        m_pContext->m_pstTargetObject = &s_Object.m_stObject;
    }
    void TearDown() override
    {
        // The global goes back first, because m_pContext frees the context when the fixture is
        // destroyed, and the pointer would then dangle.
        AI_g_pstContext = m_pPrevious;
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
    }
    std::unique_ptr<AI_st_Context> m_pContext;
    AI_st_Context* m_pPrevious = nullptr;
};

// Creates a cloth through each of the three creation ids without releasing any, so the handles
// must come out as 0, 1 and 2.
TEST_F(ClothCreateFunctions, EachCreationAnswersItsHandle)
{
    const u32 frame = Trov::PointerToCell(&s_stFrame);
    // The expected shape differs by id: for 2450 and 2459 the cell 3 gives one row of 3 + 1 = 4
    // points, while for 2451 the cells 3 and 4 are the row and column counts themselves, 12
    // points.
    struct Row {
        u16 id;
        std::vector<u32> cells;
        u8 rows, columns;
    } rows[] = {
        {2450, {3, F(0.5f), 1, frame}, 1, 4},
        {2451, {3, 4, F(3.0f), F(2.0f), 2, frame}, 3, 4},
        {2459, {Trov::PointerToCell(&s_Object.m_stObject), 3, 0}, 1, 4},
    };
    u8 expected = 0;
    for (const Row& r : rows) {
        const u32 h = kova_test::CallEngineFunction(r.id, r.cells);
        // This has to stop the test on a mismatch, since the lookup below narrows the answer to a
        // byte and would examine the wrong cloth.
        ASSERT_EQ(h, expected++) << r.id;
        const PHY_st_Cloth* c = PHY_fn_pstGetCloth(u8(h));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_ucRows, r.rows);
        EXPECT_EQ(c->m_ucColumns, r.columns);
        EXPECT_EQ(c->m_ucPointCount, r.rows * r.columns);
    }
    // The rope starts at the frame's translation.
    const MTH_st_Vector3& p = PHY_fn_pstGetCloth(0)->m_pstPoints[1].m_astPosition[0];
    // Point 1 lies one spacing below the frame: 3 - 0.5 = 2.5, so the rope runs down z.
    EXPECT_FLOAT_EQ(p.z, 2.5f);
}

// Takes away one requirement at a time: first the target object while the frames are valid, then
// the frame while the target is back.
TEST_F(ClothCreateFunctions, WithoutATargetOrFrameNothingIsMade)
{
    const u32 frame = Trov::PointerToCell(&s_stFrame);
    m_pContext->m_pstTargetObject = nullptr;
    EXPECT_EQ(kova_test::CallEngineFunction(2450, {3, F(0.5f), 1, frame}), PHY_C_ucClothNone);
    EXPECT_EQ(kova_test::CallEngineFunction(2451, {3, 4, F(1), F(1), 2, frame}), PHY_C_ucClothNone);
    // 2459 gets its object from its first cell, so that cell is 0 here in addition to the missing
    // target.
    EXPECT_EQ(kova_test::CallEngineFunction(2459, {0, 3, 0}), PHY_C_ucClothNone);
    m_pContext->m_pstTargetObject = &s_Object.m_stObject;
    EXPECT_EQ(kova_test::CallEngineFunction(2450, {3, F(0.5f), 1, 0}), PHY_C_ucClothNone);
    // An empty used list shows that the refused calls took no slot, which their answers alone
    // would not prove.
    EXPECT_EQ(PHY_fn_pstGetClothPool()->m_ucUsedHead, PHY_C_ucClothNone);
}

}  // namespace

// ---------------------------------------------------------------- over a started physics module
namespace {

// Runs the creation functions with physics bodies behind the points, so that the commands sent to
// those bodies can be examined too.
class ClothCreateOnBodies : public AiPhysicsTest {
protected:
    void SetUp() override
    {
        AiPhysicsTest::SetUp();
        PHY_fn_vInitClothPool();
        Target(Object());
    }
    void TearDown() override
    {
        // Cloth is released before the base tears down, while the physics module that its bodies
        // belong to is still up.
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
        AiPhysicsTest::TearDown();
    }
    // Answers a cell that is the matrix's address, so the block must outlive the call. It is
    // therefore recorded in m_apBlocks and not freed here.
    u32 Frame(f32 z)
    {
        auto* m = static_cast<MTH_st_Matrix*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_Matrix)));
        *m = At(0, 0, z);
        m_apBlocks.push_back(m);
        return Trov::PointerToCell(m);
    }
};

TEST_F(ClothCreateOnBodies, RopesAndGridsAreLaidOutPinnedLinkedAndTheirBodiesPlaced)
{
    // With commands deferred, the placing of the bodies stays in a queue, where Stored can list it
    // in order.
    Defer(true);
    const u8 h = u8(Call(2450, {3, F(0.5f), 1, Frame(10)}));
    const PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->m_ucPointCount, 4);
    // Each point's body: its position (19), no velocity (50), no force (29).
    const std::vector<QueuedCommand> q = Stored();
    std::vector<u32> aulPlacing;
    std::vector<f32> afHeights;
    for (const QueuedCommand& k : q)
        if (k.ulId == 19 || k.ulId == 50 || k.ulId == 29) {
            aulPlacing.push_back(k.ulId);
            if (k.ulId == 19)
                afHeights.push_back(k.F(3));
        }
    EXPECT_EQ(aulPlacing, (std::vector<u32>{19, 50, 29, 19, 50, 29, 19, 50, 29, 19, 50, 29}));
    // Four points 0.5 apart from z = 10. Halves are exact in binary, so the floats can be compared
    // without a tolerance.
    EXPECT_EQ(afHeights, (std::vector<f32>{10, 9.5f, 9, 8.5f}));
    for (u8 i = 0; i < 4; ++i) {
        EXPECT_EQ(c->m_pstPoints[i].m_astPosition[0].z, 10.0f - 0.5f * i) << int(i);
        EXPECT_EQ(c->m_pucFlags[i] & PHY_C_ucPointPinned, i == 0 ? PHY_C_ucPointPinned : 0) << int(i);
    }

    const u8 g = u8(Call(2451, {2, 3, F(2), F(3), 0, Frame(0)}));
    const PHY_st_Cloth* d = PHY_fn_pstGetCloth(g);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->m_ucPointCount, 6);
    // With three columns, i % 3 == 0 picks points 0 and 3: the first column of both rows is
    // pinned, not the whole first row.
    for (u8 i = 0; i < 6; ++i)
        EXPECT_EQ((d->m_pucFlags[i] & PHY_C_ucPointPinned) != 0, i % 3 == 0) << int(i);
    // Row 1, column 2: the last of both directions.
    const PHY_st_ClothLink* l = &d->m_pstLinks[2 * (1 * 3 + 2)];
    // Each point has two consecutive links. Point 5 owns links 10 and 11, and with no neighbour
    // further along its row or column both stay empty.
    EXPECT_EQ(l[0].m_ucKind, PHY_C_ucLinkNone);
    EXPECT_EQ(l[1].m_ucKind, PHY_C_ucLinkNone);
}

TEST_F(ClothCreateOnBodies, AHandleWithBit7SetChangesNothing)
{
    const u8 h = u8(Call(2450, {2, F(0.5f), 2, Frame(10)}));
    const PHY_st_Cloth* c = PHY_fn_pstGetCloth(h);
    ASSERT_NE(c, nullptr);
    // The lambda holds the cloth's pointer and copies the bytes at each call, so running it again
    // after the calls shows the state at that time.
    auto snapshot = [c] {
        std::vector<u8> v;
        auto add = [&v](const void* p, size_t n) {
            v.insert(v.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
        };
        add(c->m_pstWinds, 2 * sizeof(PHY_st_ClothWind));
        add(c->m_pstPoints, c->m_ucPointCount * sizeof(PHY_st_ClothPoint));
        add(&c->m_ucWindIterations, 1);
        add(&c->m_fInertia, 4);
        return v;
    };
    const std::vector<u8> before = snapshot();
    // The low seven bits still name the live cloth. A function that masked bit 7 off would
    // therefore change this cloth and fail the comparison, where an unused number would hide the
    // mistake.
    const u32 bad = 0x80u | h, v = V(1, 2, 3);
    for (const auto& [id, cells] : std::vector<std::pair<u16, std::vector<u32>>>{{2452, {bad, 0, 1, F(1), F(1)}},
                                                                              {2453, {bad, 0, v}},
                                                                              {2454, {bad, 0, v, v}},
                                                                              {2455, {bad, 0, F(1), F(1)}},
                                                                              {2456, {bad, 0, v}},
                                                                              {2457, {bad, 7}},
                                                                              {2458, {bad, F(3)}}})
        EXPECT_EQ(Call(id, cells), 0u) << id;
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
