// Bank requests counted per key, the passes that serve them and the unit of
// external work the loader counts for queued loads.
#include "engine/sound/snd_bank_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sound/snd_bank_fixture.h"
#include "trov/filesystem/fs_test_support.h"

using namespace kova_test;

namespace {

// Bank 1 covers objects 11 and 12 (and one streamed id, never touched);
// bank 2 covers object 21; bank 3 covers object 31 in the localised list.
class BankRequestTest : public BankTest {
protected:
    void SetUp() override
    {
        BankTest::SetUp();
        SetList({{1, {11, 0x50000000u, 12, 0x80000001u}}, {2, {21}}});
        SetList({{3, {31}}}, true);
        LOA_fn_vAddPendingWorkCallback(&SND_fn_bWakeLoadUpdateThread);
    }
};

enum class Op { Load, Unload, Wake, Pass, NotReadyPass };
struct Step {
    Op m_eOp;
    u32 m_ulKey = 0;
    u32 m_ulAnswer = 1;  // the request's answer, the callback's units
};

struct Case {
    const char* m_szName;
    std::vector<Step> m_aSteps;
    std::vector<BankObjectCall> m_aCalls;  // every load and unload, in order
    u32 m_ulCountOf1;                      // bank 1's request count at the end
    u32 m_ulPendingWork;                   // the loader's count at the end
};

BankObjectCall L(u32 id, u8 localised = 0)
{
    return {id, true, localised};
}
BankObjectCall U(u32 id, u8 localised = 0)
{
    return {id, false, localised};
}

TEST_F(BankRequestTest, RequestsAndPasses)
{
    const Case cases[] = {
        {"two loads before a pass load once",
         {{Op::Load, 1}, {Op::Load, 1}, {Op::Pass}, {Op::Load, 1}, {Op::Pass}},
         {L(11), L(12)},
         3,
         0},
        {"the bank goes only with its last holder",
         {{Op::Load, 1}, {Op::Load, 1}, {Op::Pass}, {Op::Unload, 1}, {Op::Pass}, {Op::Unload, 1}, {Op::Pass}},
         {L(11), L(12), U(11), U(12)},
         0,
         0},
        {"a load for a bank waiting to go cancels its unload",
         {{Op::Load, 1}, {Op::Pass}, {Op::Unload, 1}, {Op::Load, 1}, {Op::Pass}},
         {L(11), L(12)},
         1,
         0},
        {"an unload for a load still queued cancels it",
         {{Op::Load, 1}, {Op::Unload, 1}, {Op::Pass}},
         {},
         0,
         0},
        {"unloads go before loads in a pass",
         {{Op::Load, 2}, {Op::Pass}, {Op::Unload, 2}, {Op::Load, 1}, {Op::Pass}},
         {L(21), U(21), L(11), L(12)},
         1,
         0},
        {"keys -1 and keys never asked for are refused",
         {{Op::Load, 0xFFFFFFFFu, 0}, {Op::Unload, 0xFFFFFFFFu, 0}, {Op::Unload, 2, 0}, {Op::Pass}},
         {},
         0,
         0},
        {"the localised list's objects load with the localised byte set",
         {{Op::Load, 3}, {Op::Load, 2}, {Op::Pass}, {Op::Unload, 3}, {Op::Pass}},
         {L(21), L(31, 1), U(31, 1)},
         0,
         0},
        {"a key in neither list loads nothing",
         {{Op::Load, 77}, {Op::Pass}},
         {},
         0,
         0},
        {"without loads the callback counts nothing",
         {{Op::Wake, 0, 0}, {Op::Load, 2}, {Op::Pass}, {Op::Wake, 0, 0}},
         {L(21)},
         0,
         0},
        {"queued loads count one unit, once, until the pass ends it",
         {{Op::Load, 1}, {Op::Wake, 0, 1}, {Op::Wake, 0, 0}, {Op::Load, 2}, {Op::Wake, 0, 0}, {Op::Pass},
          {Op::Load, 77}, {Op::Wake, 0, 1}},
         {L(11), L(12), L(21)},
         1,
         1},
        {"a pass in a context that is not ready drops the loads and ends the unit",
         {{Op::Load, 1}, {Op::Wake, 0, 1}, {Op::NotReadyPass}, {Op::Unload, 1, 0}, {Op::Load, 1}, {Op::Pass}},
         {L(11), L(12)},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        for (const Step& s : c.m_aSteps) {
            switch (s.m_eOp) {
            case Op::Load:
                EXPECT_EQ(SND_fn_bRequestBankLoad(s.m_ulKey), s.m_ulAnswer != 0) << s.m_ulKey;
                break;
            case Op::Unload:
                EXPECT_EQ(SND_fn_bRequestBankUnload(s.m_ulKey), s.m_ulAnswer != 0) << s.m_ulKey;
                break;
            case Op::Wake: {
                // As the loader asks it: under its lock, the answer counted.
                const u32 ulBefore = PendingWork();
                LOA_fn_pGetLoader()->vRunIdleCallbacks();
                EXPECT_EQ(PendingWork() - ulBefore, s.m_ulAnswer);
                break;
            }
            case Op::Pass:
                Pass();
                break;
            case Op::NotReadyPass:
                m_pContext->m_ucReady = 0;
                Pass();
                m_pContext->m_ucReady = 1;
                break;
            }
        }
        EXPECT_EQ(BankObjectRecorder::Take(), c.m_aCalls);
        EXPECT_EQ(SND_fn_ulGetBankRequestCount(1), c.m_ulCountOf1);
        EXPECT_EQ(PendingWork(), c.m_ulPendingWork);
        // Each case starts afresh.
        SND_fn_vProcessBankRequests(nullptr);
        SND_fn_vResetBankRequests();
        BankObjectRecorder::Take();
        EXPECT_EQ(PendingWork(), 0u);
    }
}

// The line a pass logs counts what it loaded: an object the sound engine
// refuses (a damaged one, a list that names itself) is not among them, and
// its unload, which finds nothing loaded, is not counted either: the two
// lines of a bank agree.
TEST_F(BankRequestTest, ThePassLogsTheObjectsItLoadedNotTheIdsItAskedFor)
{
    static constexpr SND_st_BankObjectSeam kRefusing12{[](u32 ulId) {
                                                            BankObjectRecorder::kCalls.m_pfnLoad(ulId);
                                                            return ulId != 12;
                                                        },
                                                        [](u32 ulId) {
                                                            BankObjectRecorder::kCalls.m_pfnUnload(ulId);
                                                            return ulId != 12;
                                                        }};
    SND_fn_vSetBankObjectSeam(&kRefusing12);
    kova_test::LogCapture log;
    EXPECT_TRUE(SND_fn_bRequestBankLoad(1));
    EXPECT_TRUE(SND_fn_bRequestBankLoad(2));
    Pass();
    EXPECT_EQ(BankObjectRecorder::Take(), (std::vector<BankObjectCall>{L(11), L(12), L(21)}));
    EXPECT_TRUE(log.Contains("kova: sound: bank 0x00000001 loaded by the load thread: 1 object(s)"));
    EXPECT_TRUE(log.Contains("kova: sound: bank 0x00000002 loaded by the load thread: 1 object(s)"));
    EXPECT_TRUE(SND_fn_bRequestBankUnload(1));
    Pass();
    EXPECT_TRUE(log.Contains("kova: sound: bank 0x00000001 unloaded by the load thread: 1 object(s)"));
}

}  // namespace
