// The plant conditions: a read hands its list to the wait's results and
// empties both lists; an empty list does not hold.
#include "engine/ai/ai_bend_conditions.h"
#include "engine/world/gao_bend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kova_test {
namespace {

// Evaluates the started and stopped conditions directly on the wait list, with no wait registered.
// The test writes object pointers into the bend state's lists, evaluates one condition and reads
// the wait results back, so the wait list carries the outcome from one to the other. SetUp creates
// the wait list before the bend state, and TearDown frees them in reverse order.
class BendConditions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AI_fn_bCreateConditionWaits());
        m_pState = GAO_fn_pstInitBendState();
        ASSERT_NE(m_pState, nullptr);
    }
    void TearDown() override
    {
        GAO_fn_vFreeBendState(m_pState);
        AI_fn_vFreeConditionWaits();
    }
    static bool Eval(bool bStarted)
    {
        AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
        // Counts are cleared before each evaluation, so the results read afterwards, from index 0,
        // belong to this call alone.
        std::memset(l->m_aucResultCounts, 0, sizeof l->m_aucResultCounts);
        return bStarted ? AI_fn_bBendStartedCondition(l) : AI_fn_bBendStoppedCondition(l);
    }
    // These made-up addresses, 16 bytes apart, serve as identities to compare and must not be
    // dereferenced.
    GAO_st_GameObject* Fake(uintptr_t u) { return reinterpret_cast<GAO_st_GameObject*>(u * 16); }

    GAO_st_BendState* m_pState = nullptr;
};

TEST_F(BendConditions, AReadHandsItsListOverAndEmptiesBoth)
{
    EXPECT_FALSE(Eval(true));
    for (uintptr_t u = 1; u <= 3; ++u)
        m_pState->m_apstStarted[m_pState->m_lStartedCount++] = Fake(u);
    m_pState->m_apstStopped[m_pState->m_lStoppedCount++] = Fake(9);

    EXPECT_TRUE(Eval(true));
    ASSERT_EQ(AI_fn_ulResultCount(AI_e_WaitResultInt), 1u);
    EXPECT_EQ(AI_fn_lResultInt(0), 3);
    ASSERT_EQ(AI_fn_ulResultCount(AI_e_WaitResultObject), 3u);
    EXPECT_EQ(AI_fn_pstResultObject(2), Fake(3));
    EXPECT_EQ(m_pState->m_lStartedCount, 0);
    EXPECT_EQ(m_pState->m_lStoppedCount, 0);
    EXPECT_FALSE(Eval(false));

    m_pState->m_apstStopped[m_pState->m_lStoppedCount++] = Fake(5);
    EXPECT_TRUE(Eval(false));
    EXPECT_EQ(AI_fn_pstResultObject(0), Fake(5));
}

}  // namespace
}  // namespace kova_test
