// The disc collision's engine functions: responses out of range are refused
// and change nothing, discs move through a step, contacts come back as AI
// arrays of 36-byte records, and a group pointer that names no area is
// ignored.
#include "engine/ai/functions/ai_disc_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/foundation/eng_clock.h"
#include "engine/world/col_disc.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_function_call.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace kova_test {
namespace {

// Cells carry addresses below 4 GB: the vectors live in static data.
MTH_st_Vector3 g_stVector;

class AI_DiscFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        COL_fn_vInitDiscRecords();
        m_bOwnTable = !AI_g_pstArrayTable;
        AI_fn_bCreateArrayTable();
        m_fSavedFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
        ENG_fn_pdGetClock()->m_fGameFrameTime = 0.1f;
    }
    void TearDown() override
    {
        ENG_fn_pdGetClock()->m_fGameFrameTime = m_fSavedFrameTime;
        if (m_bOwnTable)
            AI_fn_vFreeArrayTable();
        COL_fn_vCloseDiscRecords();
    }
    // A disc of the area at (x, 0), radius 1.
    static s32 Volume(s32 lGroup, f32 x)
    {
        const s32 h = static_cast<s32>(CallEngineFunction(1030));
        CallEngineFunction(1041, {u32(h), u32(lGroup)});
        g_stVector = MTH_st_Vector3{x, 0.0f, 0.0f};
        CallEngineFunction(1032, {u32(h), Trov::PointerToCell(&g_stVector)});
        return h;
    }

    bool m_bOwnTable = false;
    f32 m_fSavedFrameTime = 0.0f;
};

TEST_F(AI_DiscFunctions, ResponseOutsideTheSevenRoutinesIsRefused)
{
    COL_st_DiscWorld* pWorld = COL_fn_pstGetDiscWorld();
    EXPECT_EQ(s32(CallEngineFunction(1050, {2, 1, COL_eDiscResponse_Slide})), 4);
    const COL_tdpfn_vDiscResponse pfnSlide = pWorld->m_apfnResponses[COL_eDiscResponse_Slide];
    for (const s32 lBad : {7, -1, 1000}) {
        EXPECT_EQ(s32(CallEngineFunction(1050, {2, 1, u32(lBad)})), -1) << lBad;
        EXPECT_EQ(pWorld->m_astPairs[4].m_pfnResponse, pfnSlide) << lBad;
        CallEngineFunction(1051, {u32(lBad)});
        EXPECT_EQ(pWorld->m_pfnDefault, pWorld->m_apfnResponses[COL_eDiscResponse_Stop]) << lBad;
    }
    CallEngineFunction(1051, {COL_eDiscResponse_Share});
    EXPECT_EQ(pWorld->m_pfnDefault, pWorld->m_apfnResponses[COL_eDiscResponse_Share]);
}

TEST_F(AI_DiscFunctions, ScriptMovesADiscAndReadsItsContacts)
{
    const s32 g = static_cast<s32>(CallEngineFunction(1045));
    const s32 a = Volume(g, 0.0f);
    const s32 b = Volume(g, 0.5f);
    EXPECT_EQ(u8(CallEngineFunction(1042, {u32(a), 1, 0})), COL_C_ucDiscRecordDiscs);
    CallEngineFunction(1059, {1, 0});
    g_stVector = MTH_st_Vector3{0.0f, 2.0f, 0.0f};
    CallEngineFunction(1033, {u32(b), Trov::PointerToCell(&g_stVector)});
    CallEngineFunction(1052, {1, 0});

    MTH_st_Vector3 stOut{};
    CallEngineFunction(1035, {u32(a)}, &stOut);
    EXPECT_LT(stOut.x, 0.0f);  // pushed away from b

    const AI_st_ArrayHandle hOwn = static_cast<AI_st_ArrayHandle>(CallEngineFunction(1044, {u32(a)}));
    AI_st_Array* pOwn = AI_fn_pGetArray(hOwn);
    ASSERT_NE(pOwn, nullptr);
    EXPECT_EQ(pOwn->m_uwElementSize, 36);
    ASSERT_EQ(pOwn->m_lCount, 1);
    COL_st_DiscContact st{};
    std::memcpy(&st, pOwn->m_pData, sizeof(st));
    EXPECT_EQ(st.m_lHandle, a);
    EXPECT_EQ(st.m_lOtherHandle, b);
    // b records nothing of its own.
    EXPECT_EQ(s32(CallEngineFunction(1044, {u32(b)})), AI_C_hNoArray);

    const AI_st_ArrayHandle hAll = static_cast<AI_st_ArrayHandle>(CallEngineFunction(1060));
    ASSERT_NE(AI_fn_pGetArray(hAll), nullptr);
    EXPECT_EQ(AI_fn_pGetArray(hAll)->m_lCount, 1);
    CallEngineFunction(1059, {0, 0});
    EXPECT_EQ(s32(CallEngineFunction(1060)), AI_C_hNoArray);
    AI_fn_lDestroyArray(hOwn);
    AI_fn_lDestroyArray(hAll);
}

TEST_F(AI_DiscFunctions, GroupStepTakesOnlyALiveArea)
{
    const s32 g = static_cast<s32>(CallEngineFunction(1045));
    const s32 a = Volume(g, 0.0f);
    Volume(g, 0.0f);
    COL_st_Disc* pDisc = COL_fn_pstGetDisc(a);
    static u32 s_aulNotAnArea[32];
    CallEngineFunction(1053, {Trov::PointerToCell(s_aulNotAnArea), 1, 0});
    EXPECT_FLOAT_EQ(pDisc->m_stPosition.x, 0.0f);
    // The area itself (its address may lie beyond what a cell carries here).
    CallEngineFunction(1056, {u32(g), 0});
    AI_fn_vListRunGroupCollisions(COL_fn_pstGetArea(g), 1, false);
    EXPECT_FLOAT_EQ(pDisc->m_stPosition.x, 0.0f);  // not active
    CallEngineFunction(1056, {u32(g), 1});
    AI_fn_vListRunGroupCollisions(COL_fn_pstGetArea(g), 1, false);
    EXPECT_LT(pDisc->m_stPosition.x, 0.0f);
}

// The 17 cells of a disc's state, the factors and the user value among
// them; a handle that names no disc pushes nothing.
TEST_F(AI_DiscFunctions, VolumeStateLeavesSeventeenCellsAndAnswers68)
{
    AI_st_Context stContext{};
    u32 aulStack[20] = {};
    stContext.m_pulStackBase = stContext.m_pulStackTop = aulStack;
    stContext.m_pulStackEnd = aulStack + 20;
    AI_st_Context* pPrevious = AI_g_pstContext;
    AI_g_pstContext = &stContext;

    const s32 g = s32(CallEngineFunction(1045));
    COL_fn_pstGetArea(g)->m_stPosition = MTH_st_Vector3{10.0f, 0.0f, 0.0f};
    const s32 h = Volume(g, 12.0f);
    g_stVector = MTH_st_Vector3{0.5f, 0.0f, 0.25f};
    CallEngineFunction(1033, {u32(h), Trov::PointerToCell(&g_stVector)});
    CallEngineFunction(1036, {u32(h), std::bit_cast<u32>(0.5f), std::bit_cast<u32>(2.0f)});
    CallEngineFunction(1037, {u32(h), std::bit_cast<u32>(3.0f)});
    CallEngineFunction(1038, {u32(h), 7});
    CallEngineFunction(1039, {u32(h), std::bit_cast<u32>(4.0f)});
    CallEngineFunction(1040, {u32(h), std::bit_cast<u32>(5.0f)});
    CallEngineFunction(1057, {u32(h), 42});
    CallEngineFunction(1042, {u32(h), 1, 0});
    EXPECT_EQ(s32(CallEngineFunction(1058, {u32(h)})), 42);
    EXPECT_FLOAT_EQ(COL_fn_pstGetDisc(h)->m_fPushSpeed, 4.0f);

    EXPECT_EQ(s32(CallEngineFunction(1043, {u32(h)})), 68);
    ASSERT_EQ(AI_fn_ulStackDepth(&stContext), 17u);
    const auto F = [&](u32 i) { return std::bit_cast<f32>(aulStack[i]); };
    EXPECT_FLOAT_EQ(F(0), 12.0f);  // world position
    EXPECT_FLOAT_EQ(F(3), 0.5f);   // displacement
    EXPECT_FLOAT_EQ(F(5), 0.25f);
    EXPECT_FLOAT_EQ(F(6), 0.5f);   // skin
    EXPECT_FLOAT_EQ(F(7), 2.0f);   // radius
    EXPECT_FLOAT_EQ(F(8), 3.0f);   // weight
    EXPECT_EQ(aulStack[9], 7u);    // layer
    EXPECT_FLOAT_EQ(F(10), 4.0f);  // factor A
    EXPECT_FLOAT_EQ(F(11), 5.0f);  // factor B
    EXPECT_EQ(aulStack[12], Trov::PointerToCell(COL_fn_pstGetArea(g)));
    EXPECT_EQ(aulStack[13] & 0xFFFFu, 1u);  // records contacts, not moved yet

    EXPECT_EQ(s32(CallEngineFunction(1043, {u32(h + 1)})), 0);
    EXPECT_EQ(AI_fn_ulStackDepth(&stContext), 17u);
    AI_g_pstContext = pPrevious;
}

// The volume and group ids through the typed call, for the slot reuse, the
// frames of positions and radii, and the ids that have no function.
class AI_DiscVolumes : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        COL_fn_vInitDiscRecords();
    }
    void TearDown() override
    {
        COL_fn_vCloseDiscRecords();
        EngineCallTest::TearDown();
    }
    s32 NewVolume() { return Call()(1030, AI_C_ucKindWord, {}).Int(); }
};

TEST_F(AI_DiscVolumes, FreedSlotsAreTakenLowestFirst)
{
    std::vector<s32> h;
    for (int i = 0; i < 5; ++i)
        h.push_back(NewVolume());
    Call()(1031, AI_C_ucKindWord, {u32(h[3])});
    EXPECT_EQ(NewVolume(), h[3]);
    Call()(1031, AI_C_ucKindWord, {u32(h[4])});
    Call()(1031, AI_C_ucKindWord, {u32(h[2])});
    EXPECT_EQ(NewVolume(), h[2]);
    EXPECT_EQ(NewVolume(), h[4]);
}

TEST_F(AI_DiscVolumes, PositionsAndRadiiFollowTheirArea)
{
    const s32 g = Call()(1045, AI_C_ucKindWord, {}).Int();
    COL_st_DiscArea* pArea = COL_fn_pstGetArea(g);
    ASSERT_NE(pArea, nullptr);
    pArea->m_stPosition = MTH_st_Vector3{10.0f, 0.0f, 0.0f};
    const s32 v = NewVolume();
    Call()(1041, AI_C_ucKindWord, {u32(v), u32(g)});
    Call()(1032, AI_C_ucKindWord, {u32(v), EngineCall::Cell(Call().Vector(12, 3, 1))});
    const MTH_st_Vector3 p = Call()(1035, AI_C_ucKindVector, {u32(v)}).Vector();
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(COL_fn_pstGetDisc(v)->m_stPosition.x, 2.0f) << "kept in the area's frame";

    struct Case {
        f32 fRadius, fLargest;
    };
    for (const Case c : {Case{4.0f, 4.0f}, Case{2.0f, 4.0f}, Case{6.0f, 6.0f}}) {
        Call()(1036, AI_C_ucKindWord, {u32(v), EngineCall::Float(0.5f), EngineCall::Float(c.fRadius)});
        EXPECT_EQ(pArea->m_fLargestRadius, c.fLargest) << c.fRadius;
    }
}

TEST_F(AI_DiscVolumes, ContactsWithoutTheRecordFlagAndObjectListIdsAnswerNothing)
{
    const s32 g = Call()(1045, AI_C_ucKindWord, {}).Int();
    const s32 v = NewVolume();
    Call()(1041, AI_C_ucKindWord, {u32(v), u32(g)});
    EXPECT_EQ(Call()(1044, AI_C_ucKindWord, {u32(v)}).Int(), -1);
    // No function serves 1047 to 1049: the call answers 0 and the area
    // keeps what it had.
    COL_st_DiscArea* pArea = COL_fn_pstGetArea(g);
    for (const u16 uwId : {1047, 1048, 1049}) {
        EXPECT_EQ(Call()(uwId, AI_C_ucKindWord, {u32(g), EngineCall::Cell(pArea), 0xFFFF}).Word(), 0u) << uwId;
        EXPECT_EQ(pArea->m_stMembers.m_ulCount, 1u) << uwId;
        for (const ENG_st_Array& walls : pArea->m_astWalls)
            EXPECT_EQ(walls.m_ulCount, 0u) << uwId;
    }
}

// Solver iterations a script asks for are paid from its run's budget before
// they run, each for the pairs of discs an area holds: a call asking more
// than the budget pays ends the run with the budget's line having solved
// nothing, where it would run as many iterations as it asked in one call.
class DiscIterations : public RunCallTest {
protected:
    void SetUp() override
    {
        RunCallTest::SetUp();
        m_fSavedFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
        ENG_fn_pdGetClock()->m_fGameFrameTime = 0.1f;
    }
    void TearDown() override
    {
        ENG_fn_pdGetClock()->m_fGameFrameTime = m_fSavedFrameTime;
        RunCallTest::TearDown();
    }
    f32 m_fSavedFrameTime = 0.0f;
};

TEST_F(DiscIterations, IterationsPastTheBudgetEndTheRunHavingSolvedNothing)
{
    constexpr u32 kDiscs = 16;  // 136 pairs an iteration
    const struct {
        s32 iterations;
        bool solved;
    } rows[] = {{1000, true}, {1000000, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.iterations);
        COL_fn_vInitDiscRecords();
        const s32 g = Call()(1045, AI_C_ucKindWord, {}).Int();
        std::vector<s32> discs;
        for (u32 i = 0; i < kDiscs; ++i) {
            const s32 h = Call()(1030, AI_C_ucKindWord, {}).Int();
            Call()(1041, AI_C_ucKindWord, {u32(h), u32(g)});
            g_stVector = MTH_st_Vector3{0.1f * f32(i), 0.0f, 0.0f};
            Call()(1032, AI_C_ucKindWord, {u32(h), Trov::PointerToCell(&g_stVector)});
            discs.push_back(h);
        }
        NodeWriter w;
        w.Call(1052, 2, AI_C_ucKindWord, false).Int(r.iterations).Int(0);
        w.Call(kSeen, 1, AI_C_ucKindWord, false).SmallInt(1);
        w.Return();
        GAO_st_GameObject* o = Object(Model({State(w)}));
        SeenCalls().clear();
        ErrorLog log;
        Run(o);
        const COL_st_Disc* pFirst = COL_fn_pstGetDisc(discs[0]);
        ASSERT_NE(pFirst, nullptr);
        if (r.solved) {
            EXPECT_LT(pFirst->m_stPosition.x, 0.0f) << "pushed away from the others";
            EXPECT_EQ(SeenCalls().size(), 1u);
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 0u);
        } else {
            EXPECT_EQ(pFirst->m_stPosition.x, 0.0f) << "solved though the budget could not pay";
            EXPECT_EQ(SeenCalls().size(), 0u);
            EXPECT_EQ(log.Count("a run past its budget of nodes"), 1u);
        }
        COL_fn_vCloseDiscRecords();
    }
}

// A volume or a group is made in the pool's first free slot, found by walking
// the slots before it: a run that cannot pay that walk makes none (-1) and the
// pool keeps what it held; while it can pay, the record is made.
class DiscRecordCharges : public RunCallTest {
protected:
    struct Case {
        const char* pszName;
        s32 (*pfnMake)();
        COL_st_DiscPool* (*pfnPool)();
    };
    static const Case*& Row()
    {
        static const Case* p = nullptr;
        return p;
    }
    static std::vector<s64>& Answers()
    {
        static std::vector<s64> v;
        return v;
    }
};

TEST_F(DiscRecordCharges, ARecordTheRunCannotPayIsNotMade)
{
    static constexpr Case kCases[] = {
        {"a volume", &AI_fn_lListCreateVolume, &COL_fn_pstGetDiscPool},
        {"a group", &AI_fn_lListCreateGroup, &COL_fn_pstGetAreaPool},
    };
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        const COL_st_DiscPool* pPool = Row()->pfnPool();
        const u32 ulLive = pPool->m_ulLive;
        Answers().push_back(Row()->pfnMake() >= 0);
        Answers().push_back(s64(pPool->m_ulLive) - s64(ulLive));
        // What is left of the budget goes, to the last item a node pays.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        const u32 ulSlots = pPool->m_stSlots.m_ulCount;
        Answers().push_back(Row()->pfnMake());
        Answers().push_back(s64(pPool->m_ulLive) - s64(ulLive) - 1);
        Answers().push_back(s64(pPool->m_stSlots.m_ulCount) - s64(ulSlots));
        return 0;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        COL_fn_vInitDiscRecords();
        // More slots, none free, than one node's items.
        for (u32 i = 0; i < 2 * AI_C_ulWorkNodeItems; ++i)
            ASSERT_GE(c.pfnMake(), 0);
        Row() = &c;
        Answers().clear();
        ErrorLog log;
        Run(Object(Model({Recording({})})));
        EXPECT_EQ(Answers(), (std::vector<s64>{1, 1, -1, 0, 0})) << "made, then past the budget none";
        COL_fn_vCloseDiscRecords();
    }
}

}  // namespace
}  // namespace kova_test
