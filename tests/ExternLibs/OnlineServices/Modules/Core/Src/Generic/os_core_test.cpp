// The online core: creation and destruction, results and their texts, the
// update delegates, listener lists changed during a notification, the logger
// and the assertion.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"
#include "trov/core/trov_memory_count.h"

namespace os_test {
namespace {

class OsCore : public OsTest {};

TEST_F(OsCore, ConvertsResultsToTheirTexts)
{
    // The upper 16 bits of a result select the module and the lower 16 the code within it: 0x10066
    // is code 0x66 of module 1, and 0xC0001 is code 1 of module 12.
    const struct {
        Os::Result result;
        const char* text;
    } cases[] = {
        {0x10000, "CoreResult::SUCCESS"},
        {0x10066, "CoreResult::PRIMARY_DNS_IP_ADDESS_NOT_DETECTED"},
        {0x101F5, "CoreResult::HTTP_CONNECTION_INVALID_DATA"},
        {0x1044D, "CoreResult::NP_UNAVAILABLE"},
        {0xC0001, "TagResult::WAITING_FOR_RESULT"},
        {0xC03EE, "TagResult::ERROR_WHILE_SENDING_TAG"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Os::Core::convertResult(c.result).Text(), c.text);
}

TEST_F(OsCore, AnUnknownCodeOrModuleIsReportedAndStillGetsAText)
{
    // The fallback texts print the whole result in decimal, not just the code: 0x10005 is 65536 +
    // 5 = 65541. Modules 1 and 12 have a converter that doesn't know the code, while module 5 has
    // no converter, which gives the different third text.
    EXPECT_STREQ(Os::Core::convertResult(0x10005).Text(), "Unknown CoreResult::65541");
    EXPECT_STREQ(Os::Core::convertResult(0xC0002).Text(), "Unknown TagResult::786434");
    EXPECT_STREQ(Os::Core::convertResult(0x50001).Text(), "Result(327681)");
    EXPECT_TRUE(Logged("ResultConverter not found for module ID 5, result 327681", Os::LOG_FATAL)) << Log();
    m_aExpectedAssertions = {"!\"Unknown CoreResult\"", "!\"Unknown TagResult\"", "!\"ResultConverter not found.\""};
    // Each assertion is logged under "Assert" at level 3 and flushed.
    int asserts = 0;
    for (const LogLine& l : m_pOutput->m_aLines)
        asserts += l.m_sModule == "Assert" && l.m_lLevel == Os::LOG_ERROR;
    EXPECT_EQ(asserts, 3);
    // Three flushes in total leave none for other messages, so the fatal line about the missing
    // converter was not flushed on its own account.
    EXPECT_EQ(m_pOutput->m_iFlushes, 3);
}

TEST_F(OsCore, ASecondCreateChangesNothingAndDestroyWithoutACoreDoesNothing)
{
    Os::Core* first = Core();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getApplicationId().Text(), kApplicationId);
    EXPECT_STREQ(first->getLocale().Text(), "en-US");
    EXPECT_TRUE(Logged("Core created.", Os::LOG_INFO));
    // The refusal is a result of its own, code 2 of module 1. The new id and locale are dropped,
    // as the unchanged locale below shows.
    EXPECT_EQ(Os::Core::create(Trov::String("other"), Trov::String("fr-FR"), nullptr), 0x10002u);
    EXPECT_EQ(Core(), first);
    EXPECT_STREQ(Core()->getLocale().Text(), "en-US");

    Os::Core::destroy();
    EXPECT_EQ(Core(), nullptr);
    EXPECT_TRUE(Logged("Core destroyed", Os::LOG_DEBUG));
    // Counted after the real destruction, so the comparison covers only the second destroy.
    const u32 blocks = Trov::GetLiveBlockCount();
    Os::Core::destroy();
    EXPECT_EQ(Trov::GetLiveBlockCount(), blocks);
}

TEST_F(OsCore, DestructionEndsTheTasksThenCallsTheDestructionDelegatesWithTheCoreStillReachable)
{
    struct Probe {
        static void OnDestroy(Probe* p)
        {
            // The core is looked up from inside the callback, because the test is about what a
            // delegate can still reach at that moment. The null manager shows that the tasks were
            // ended before the delegates were called.
            Os::Core* core = Os::Core::getSingleton();
            p->m_bReached = core != nullptr;
            p->m_bManagerGone = core && core->getTaskManager() == nullptr;
            ++p->m_iCalls;
        }
        bool m_bReached = false;
        bool m_bManagerGone = false;
        int m_iCalls = 0;
    } probe;
    // The delegate refers to probe and is called from destroy below, so probe has to stay in scope
    // until then.
    Trov::Delegate onDestroy = Trov::Delegate::FromObjectFunction(&Probe::OnDestroy, &probe);
    Core()->addDestructionDelegate(&onDestroy);
    Os::Core::destroy();
    EXPECT_EQ(probe.m_iCalls, 1);
    EXPECT_TRUE(probe.m_bReached);
    EXPECT_TRUE(probe.m_bManagerGone);
    // The network-information task was still queued: cancelled silently.
    EXPECT_TRUE(Logged("Cancelling all tasks without notification"));
    EXPECT_TRUE(Logged("Completed task (TaskID=1) in 0 sec: CoreResult::TASK_CANCELLED", Os::LOG_ERROR)) << Log();
}

// Update delegates that log their calls; one removes itself when called.
struct Ticker {
    static void Tick(Ticker* t, u32 ulMs)
    {
        // An entry reads "a@16": the name, then the milliseconds given to update. Removal comes
        // after logging, so the last call of a ticker that removes itself is recorded too.
        t->m_pCalls->push_back(t->m_sName + "@" + std::to_string(ulMs));
        if (t->m_bRemoveSelf)
            Os::Core::getSingleton()->removeUpdateDelegate(&t->m_oDelegate);
    }
    Ticker(std::vector<std::string>* pCalls, const char* szName, bool bRemoveSelf)
        : m_pCalls(pCalls), m_sName(szName), m_bRemoveSelf(bRemoveSelf)
    {
        // The delegate is bound to this object's address. A copied Ticker would carry a delegate
        // that still calls the original, so tickers are built in place and not copied.
        m_oDelegate = Trov::Delegate::FromObjectFunction(&Ticker::Tick, this);
    }
    // Shared between tickers, so that the order of calls across them can be checked.
    std::vector<std::string>* m_pCalls;
    std::string m_sName;
    bool m_bRemoveSelf;
    Trov::Delegate m_oDelegate;
};

TEST_F(OsCore, AnUpdateDelegateThatRemovesItselfLetsTheNextOneRunInThatPass)
{
    std::vector<std::string> calls;
    Ticker a(&calls, "a", true), b(&calls, "b", false);
    Core()->addUpdateDelegate(&a.m_oDelegate);
    Core()->addUpdateDelegate(&b.m_oDelegate);
    Core()->update(16);
    Core()->update(17);
    // In the first pass a logs and removes itself, and b must still run; skipping it would lose
    // "b@16". The second pass reaches only b.
    EXPECT_EQ(calls, (std::vector<std::string>{"a@16", "b@16", "b@17"}));
    Core()->removeUpdateDelegate(&b.m_oDelegate);
    Core()->update(18);
    // Removing b outside a pass leaves no delegate, so update(18) adds nothing to the three
    // entries.
    EXPECT_EQ(calls.size(), 3u);
}

// A listener that, when told, adds or removes other listeners of the core.
struct Joiner : Os::CoreListener {
    // Repeats its requests on every notification for as long as the pointers are set; a test that
    // wants them made once has to clear them.
    void onNetworkInformationUpdated(s32, Os::Result) override
    {
        ++m_iCalls;
        if (m_pAdd)
            Os::Core::getSingleton()->addListener(m_pAdd);
        if (m_pRemove)
            Os::Core::getSingleton()->removeListener(m_pRemove);
    }
    int m_iCalls = 0;
    Os::CoreListener* m_pAdd = nullptr;
    Os::CoreListener* m_pRemove = nullptr;
};

TEST_F(OsCore, ListenersAddedOrRemovedDuringANotificationChangeOnlyWhenItEnds)
{
    Joiner first, added, removedLater, removedEarlier;
    // The order of registration is the order of notification here, and it puts one removed
    // listener before first and the other after it.
    Core()->addListener(&removedEarlier);
    Core()->addListener(&first);
    Core()->addListener(&removedLater);
    first.m_pAdd = &added;
    first.m_pRemove = &removedLater;
    removedLater.m_pRemove = &removedEarlier;  // already called in this notification
    Core()->update(0);  // the network-information task ends and is reported
    EXPECT_EQ(first.m_iCalls, 1);
    EXPECT_EQ(added.m_iCalls, 0);
    // Told once even though first had already asked for its removal in the same notification.
    EXPECT_EQ(removedLater.m_iCalls, 1);
    EXPECT_EQ(removedEarlier.m_iCalls, 1);
    // Three registered, plus one added, minus two removed.
    EXPECT_EQ(Core()->getListenerCount(), 2u);  // first and added

    // Without this, the next notification would ask to add the same listener a second time.
    first.m_pAdd = first.m_pRemove = nullptr;
    // The task queued at creation has already ended, so a new one is needed to cause a second
    // notification.
    Core()->updateNetworkInformation();
    Core()->update(0);
    EXPECT_EQ(first.m_iCalls, 2);
    EXPECT_EQ(added.m_iCalls, 1);
    EXPECT_EQ(removedLater.m_iCalls, 1);
    EXPECT_EQ(removedEarlier.m_iCalls, 1);
}

TEST_F(OsCore, MessagesCarryTheTaskContextAndAreFormattedWithoutAnOutput)
{
    Core()->update(0);
    bool inContext = false;
    for (const LogLine& l : m_pOutput->m_aLines)
        inContext |= l.m_sMessage == "Starting task (TaskID=1)" && l.m_sContexts == "TaskID=1|";
    EXPECT_TRUE(inContext) << Log();
    EXPECT_TRUE(Logged("Pushed task CoreTaskUpdateNetworkInformation (TaskID=1)", Os::LOG_INFO));

    // Without an output nothing is written, and nothing is kept.
    Os::Core::destroy();
    // Taken while no core exists, so a whole cycle of create, update and destroy has to come back
    // to this count.
    const u32 blocks = Trov::GetLiveBlockCount();
    ASSERT_EQ(Os::Core::create(Trov::String(kApplicationId), Trov::String("en-US"), nullptr), kSuccess);
    Core()->update(0);
    Os::Core::destroy();
    EXPECT_EQ(Trov::GetLiveBlockCount(), blocks);
}

TEST_F(OsCore, TheNetworkInformationOfTheLoopbackMakesTheNetworkReady)
{
    // Creation only queues the network reading; the first update carries it out.
    EXPECT_FALSE(Core()->isNetworkReady());
    Core()->update(0);
    ASSERT_TRUE(Core()->isNetworkReady()) << Log();
    const Trov::Array<u32>& local = Core()->getLocalIPAddresses();
    ASSERT_EQ(local.Count(), 2u);
    EXPECT_EQ(local[0], 0x0100007Fu);
    EXPECT_EQ(local[1], 0x0100007Fu);
    EXPECT_EQ(Core()->getPublicIPAddress(), 0x0100007Fu);
    ASSERT_EQ(Core()->getDNSIPAddresses().Count(), 1u);
    EXPECT_EQ(Core()->getDNSIPAddresses()[0], 0x0100007Fu);
    EXPECT_EQ(Core()->getMACAddress()[0], 0x02);
    EXPECT_TRUE(Logged("MAC address: 02-00-5e-10-20-30.", Os::LOG_INFO)) << Log();
    EXPECT_TRUE(Logged("DNS IP address 1: 127.0.0.1.", Os::LOG_INFO));
    // The log counts addresses from 1, so this is local[1]. The same address found twice is kept
    // twice.
    EXPECT_TRUE(Logged("Local IP address 2: 127.0.0.1.", Os::LOG_INFO));
    EXPECT_TRUE(Logged("Public IP address: 127.0.0.1.", Os::LOG_INFO));
    EXPECT_EQ(Core()->getDNSPort(), 53);

    EXPECT_EQ(Core()->getLSPTunnel(), nullptr);
    EXPECT_TRUE(Logged("Core::getLSPTunnel unsupported on Win32.", Os::LOG_FATAL));
    m_aExpectedAssertions = {"!\"Core::getLSPTunnel unsupported on Win32.\""};
}

class OsCoreSettings : public OsTest {
    // The setting has to be written before the core exists, so each case creates its own core.
    bool CreateCoreAtSetUp() const override { return false; }
};

TEST_F(OsCoreSettings, TheDnsPortIsReadFromTheSettingsWhenTheCoreIsCreated)
{
    const struct {
        DWORD value;
        u16 port;
    } cases[] = {{5353, 5353}, {0, 53}, {70000, 53}};
    for (const auto& c : cases) {
        WriteSetting("OnlineDnsPort", c.value);
        ASSERT_EQ(CreateCore(), kSuccess);
        EXPECT_EQ(Core()->getDNSPort(), c.port) << c.value;
        // Makes room for the next case: creating a core while one exists is refused, and the port
        // is read only at creation.
        Os::Core::destroy();
    }
}

}  // namespace
}  // namespace os_test
