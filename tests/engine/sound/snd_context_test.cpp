// The sound context made while the system refuses its load-and-update
// thread: the start says so, and the bank loads the loader waits for are
// served on the thread that asks for them instead of leaving the wait
// without an end.
#include "engine/sound/snd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "engine/ai/ai_resources.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_load_update_thread.h"
#include "tests/engine/sound/snd_started_fixture.h"
#include "tools/lib/trov_big_writer.h"
#include "trov/core/trov_thread.h"

namespace {

using namespace kova_test;

std::vector<u32> Sorted(std::vector<u32> aul)
{
    std::sort(aul.begin(), aul.end());
    return aul;
}

class SND_ContextWithoutItsThread : public StartedSoundTest {
protected:
    void SetUp() override
    {
        // The sound module, whose start makes the context, starts in the
        // fixture's set-up.
        Trov::SetThreadStartFailureForTest(EAGAIN, "KOVA:LoadUpdateThread");
        StartedSoundTest::SetUp();
    }
    void TearDown() override
    {
        Trov::SetThreadStartFailureForTest(0);
        StartedSoundTest::TearDown();
    }
    // The bank objects loaded and unloaded, and whether each was on the
    // test's thread.
    static inline std::vector<u32> s_aulLoads, s_aulUnloads;
    static inline bool s_bElsewhere = false;
    static inline std::thread::id s_oTestThread;
    static bool CountLoad(u32 ulId)
    {
        s_bElsewhere |= std::this_thread::get_id() != s_oTestThread;
        s_aulLoads.push_back(ulId);
        return true;
    }
    static bool CountUnload(u32 ulId)
    {
        s_bElsewhere |= std::this_thread::get_id() != s_oTestThread;
        s_aulUnloads.push_back(ulId);
        return true;
    }
};

TEST_F(SND_ContextWithoutItsThread, TheLoaderWaitsForBanksLoadedOnTheAskingThread)
{
    Start();
    EXPECT_FALSE(SND_fn_bIsLoadUpdateThreadRunning());
    s_oTestThread = std::this_thread::get_id();
    const SND_st_BankObjectSeam stCounted{&CountLoad, &CountUnload};
    SND_fn_vSetBankObjectSeam(&stCounted);

    // A bank group and a bank loaded through the loader, as a world's are:
    // their loads ask for banks 0x91 and 0x92 and the wait ends once served.
    void* apLoaded[2] = {};
    ASSERT_TRUE(AskForAGroupAndABank(m_Sound.string(), apLoaded));
    LoadBanks();
    ASSERT_NE(apLoaded[0], nullptr);
    ASSERT_NE(apLoaded[1], nullptr);
    EXPECT_EQ(SND_fn_ulGetBankRequestCount(0x91), 1u);
    EXPECT_EQ(SND_fn_ulGetBankRequestCount(0x92), 1u);
    u32 ulQueued = 0;
    EXPECT_EQ(SND_fn_ulGetQueuedBankLoads(&ulQueued, 1), 0u);
    EXPECT_FALSE(SND_fn_bIsBankWorkUnitOutstanding());
    EXPECT_EQ(Sorted(s_aulLoads), Sorted({kCommonData, kPlay, kStop, kSilence, kLocalData}));

    // The world's release unloads its banks at once too.
    for (void* p : apLoaded)
        EXPECT_EQ(AI_fn_lReleaseResourceReference(p), 1);
    EXPECT_EQ(SND_fn_ulGetQueuedBankUnloads(&ulQueued, 1), 0u);
    EXPECT_EQ(Sorted(s_aulUnloads), Sorted({kCommonData, kPlay, kStop, kSilence, kLocalData}));
    EXPECT_FALSE(s_bElsewhere);
    SND_fn_vSetBankObjectSeam(nullptr);
    BIG_fn_poGetKeyManager()->vClose(true);
}

}  // namespace
