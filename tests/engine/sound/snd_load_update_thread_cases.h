#pragma once
// The load and update thread: a world whose groups ask for banks is finished
// for the loader only once the thread has loaded them, and stopping the
// thread lets it make its last pass first. The tests run in the sound tests
// and again under ThreadSanitizer.
#include "engine/sound/snd_load_update_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/engine/sound/snd_bank_fixture.h"

using namespace kova_test;
using KovaTools::BankGroup;

namespace {

class LoadUpdateThreadTest : public BankTest {
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        LOA_fn_vAddPendingWorkCallback(&SND_fn_bWakeLoadUpdateThread);
    }
};

TEST_F(LoadUpdateThreadTest, WaitingForAllLoadsWaitsForTheBanksThatThreeGroupsAskFor)
{
    SetList({{0x91, {11, 12}}, {0x92, {21}}, {0x93, {31}}});
    KovaTools::BigFileWriter w;
    for (u32 i = 0; i < 3; ++i) {
        BankGroup g;
        g.flags = SND_C_ucBankGroupExplicitKey;
        g.bankKey = 0x91 + i;
        w.Add(0x5000 + i, SND_C_uwTypeBankGroup, KovaTools::MakeBankGroupEntry(g));
    }
    ASSERT_TRUE(OpenMain(w));
    ASSERT_TRUE(SND_fn_bStartLoadUpdateThread(m_pContext.get()));
    void* apGroups[3] = {};
    for (u32 i = 0; i < 3; ++i)
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(0x5000 + i), 1, nullptr, &apGroups[i]);
    LOA_fn_vWaitForAllLoads();
    std::vector<BankObjectCall> calls = BankObjectRecorder::Take();
    std::sort(calls.begin(), calls.end(), [](const BankObjectCall& a, const BankObjectCall& b) { return a.m_ulId < b.m_ulId; });
    EXPECT_EQ(calls, (std::vector<BankObjectCall>{{11, true, 0}, {12, true, 0}, {21, true, 0}, {31, true, 0}}));
    EXPECT_EQ(PendingWork(), 0u);
    EXPECT_FALSE(SND_fn_bIsBankWorkUnitOutstanding());
    SND_fn_vStopLoadUpdateThread();
    for (void* p : apGroups)
        SND_fn_vReleaseBankGroup(p);
}

TEST_F(LoadUpdateThreadTest, StoppingLetsTheThreadMakeItsLastPassAndWaitsForIt)
{
    SetList({{0x91, {11}}});
    ASSERT_TRUE(SND_fn_bStartLoadUpdateThread(m_pContext.get()));
    EXPECT_TRUE(SND_fn_bIsLoadUpdateThreadRunning());
    EXPECT_FALSE(SND_fn_bStartLoadUpdateThread(m_pContext.get()));
    // Requests made while the bank lock is held wait with the thread's pass;
    // the stop must still see them loaded.
    {
        std::lock_guard<std::recursive_mutex> oGuard(SND_fn_roGetBankLock());
        EXPECT_TRUE(SND_fn_bRequestBankLoad(0x91));
    }
    SND_fn_vStopLoadUpdateThread();
    EXPECT_FALSE(SND_fn_bIsLoadUpdateThreadRunning());
    EXPECT_EQ(BankObjectRecorder::Take(), (std::vector<BankObjectCall>{{11, true, 0}}));
    EXPECT_TRUE(Queued(true).empty());
    // A request after the stop only queues: no thread serves it.
    EXPECT_TRUE(SND_fn_bRequestBankUnload(0x91));
    EXPECT_EQ(Queued(false), (std::vector<u32>{0x91}));
    // The thread starts again for a new context.
    ASSERT_TRUE(SND_fn_bStartLoadUpdateThread(m_pContext.get()));
    SND_fn_vStopLoadUpdateThread();
    EXPECT_EQ(BankObjectRecorder::Take(), (std::vector<BankObjectCall>{{11, false, 0}}));
}

}  // namespace
