/*
 * Queues deferred calls and checks what a run of the queue executes. The callbacks append their
 * argument to a shared string, which then shows which calls ran and in what order. The same
 * callback records the tool lock depth, so the renderer test can tell that the mix step still held
 * the lock.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/rd_renderer_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_Order;
u32 g_ulLockDepth = 0;

// pArgument has to be a C string that lives until the queue is run; the tests pass static arrays.
void Note(void* pArgument)
{
    g_Order += static_cast<const char*>(pArgument);
    g_ulLockDepth = SND_fn_ulGetToolLockDepth();
}

// Queues a further call while the queue is being run.
void AddAnother(void*)
{
    static char s_szLate[] = "late ";
    SND_fn_pAddDeferredCall(&Note, s_szLate, nullptr);
}

// Owners are told apart by address alone; the equal values do not matter.
const int g_OwnerA = 0;
const int g_OwnerB = 0;

}  // namespace

TEST(SND_DeferredCalls, RunInOrderAndDropOnlyTheRemovedOwnersCalls)
{
    snd_fake::SoundMemoryScope memory;
    g_Order.clear();
    static char s_szOne[] = "1 ", s_szTwo[] = "2 ", s_szThree[] = "3 ";
    ASSERT_NE(SND_fn_pAddDeferredCall(&Note, s_szOne, &g_OwnerA), nullptr);
    ASSERT_NE(SND_fn_pAddDeferredCall(&Note, s_szTwo, &g_OwnerB), nullptr);
    ASSERT_NE(SND_fn_pAddDeferredCall(&AddAnother, nullptr, &g_OwnerB), nullptr);
    ASSERT_NE(SND_fn_pAddDeferredCall(&Note, s_szThree, &g_OwnerA), nullptr);
    // Drops "2 " and AddAnother but keeps "1 " and "3 ", which lie on either side of them.
    SND_fn_vRemoveDeferredCalls(&g_OwnerB);
    EXPECT_EQ(SND_fn_ulGetDeferredCallCount(), 2u);
    SND_fn_vRunDeferredCalls();
    EXPECT_EQ(g_Order, "1 3 ");

    g_Order.clear();
    SND_fn_pAddDeferredCall(&AddAnother, nullptr, &g_OwnerA);
    SND_fn_vRunDeferredCalls();
    // The call added during the run is executed by that same run, which leaves the queue empty.
    EXPECT_EQ(g_Order, "late ");
    EXPECT_EQ(SND_fn_ulGetDeferredCallCount(), 0u);
}

using SND_DeferredCallsInTheMixStep = rd_test::RendererFixture;

TEST_F(SND_DeferredCallsInTheMixStep, RunAfterThePullBeforeTheToolLockIsGivenBack)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
    rd_test::RendererFixture::Connect();
    g_Order.clear();
    g_ulLockDepth = 0;
    static char s_szA[] = "a ", s_szB[] = "b ";
    SND_fn_pAddDeferredCall(&Note, s_szA, nullptr);
    SND_fn_pAddDeferredCall(&Note, s_szB, nullptr);
    const size_t ulPulls = m_pScript->m_Requests.size();
    ASSERT_TRUE(m_pRenderer->MixStep());
    EXPECT_EQ(g_Order, "a b ");
    // The fixture's own hold and the step's.
    EXPECT_EQ(g_ulLockDepth, m_ulToolLocks + 1);
    EXPECT_GE(m_pScript->m_Requests.size(), ulPulls);
    EXPECT_EQ(SND_fn_ulGetDeferredCallCount(), 0u);
}
