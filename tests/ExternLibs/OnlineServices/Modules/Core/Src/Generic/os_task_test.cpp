// The task manager: at most five tasks at once, time-outs on a task's own
// running time, parents waiting for children, and the reports of each end.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"

namespace os_test {
namespace {

// A task that runs until told to stop, and tells what happened to it.
struct Script {
    Os::Result m_ulStart = kSuccess;
    bool m_bDone = false;
    Os::Result m_ulResult = kSuccess;
    int m_iStarts = 0;
    int m_iUpdates = 0;
    int m_iCancels = 0;
    int m_iTerminates = 0;
    bool m_bDestroyed = false;
};

class ScriptedTask : public Os::Task {
public:
    explicit ScriptedTask(Script* pScript) : m_pScript(pScript) {}
    ~ScriptedTask() override { m_pScript->m_bDestroyed = true; }
    const char* getName() const override { return "ScriptedTask"; }
    Os::Result start() override
    {
        ++m_pScript->m_iStarts;
        return m_pScript->m_ulStart;
    }
    bool update(u32) override
    {
        ++m_pScript->m_iUpdates;
        return m_pScript->m_bDone;
    }
    Os::Result getResult(bool* pAvailable) override
    {
        *pAvailable = true;
        return m_pScript->m_ulResult;
    }
    void onCancel() override { ++m_pScript->m_iCancels; }
    void onTerminate() override { ++m_pScript->m_iTerminates; }

private:
    Script* m_pScript;
};

class OsTasks : public OsTest {
protected:
    void SetUp() override
    {
        OsTest::SetUp();
        Core()->update(0);  // the core's own network-information task ends
        m_pManager = Core()->getTaskManager();
    }
    s32 Push(Script* pScript) { return m_pManager->push(Os::New<ScriptedTask>(pScript), &m_oListener, 7, 0); }

    Os::TaskManager* m_pManager = nullptr;
    RecordingListener m_oListener;
    // Tasks still running when the core goes read theirs at the end.
    Script m_aScripts[6];
};

TEST_F(OsTasks, FiveStartAtOnceAndTheSixthWhenOneEnds)
{
    Script* scripts = m_aScripts;
    s32 ids[6];
    for (int i = 0; i < 6; ++i)
        ids[i] = Push(&scripts[i]);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[5], 7);
    Core()->update(10);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(scripts[i].m_iStarts, 1) << i;
    EXPECT_EQ(scripts[5].m_iStarts, 0);
    Core()->update(10);
    EXPECT_EQ(scripts[5].m_iStarts, 0);

    // The third ends in its step; the sixth, looked at later in the same
    // pass, then finds a place.
    scripts[2].m_bDone = true;
    scripts[2].m_ulResult = 0x10192;
    Core()->update(10);
    ASSERT_NE(m_oListener.Find(ids[2]), nullptr);
    EXPECT_EQ(m_oListener.Find(ids[2])->m_ulResult, 0x10192u);
    EXPECT_EQ(m_oListener.Find(ids[2])->m_lKind, 7);
    EXPECT_TRUE(scripts[2].m_bDestroyed);
    EXPECT_TRUE(Logged("Completed task (TaskID=4) in ", Os::LOG_ERROR)) << Log();
    EXPECT_TRUE(Logged("sec: CoreResult::DNS_REQUEST_FAILED", Os::LOG_ERROR));
    EXPECT_EQ(scripts[5].m_iStarts, 1);
}

TEST_F(OsTasks, ATaskThatFailsInStartIsReportedWithThatResult)
{
    Script& s = m_aScripts[0];
    s.m_ulStart = 0x10190;
    const s32 id = Push(&s);
    Core()->update(5);
    ASSERT_NE(m_oListener.Find(id), nullptr);
    EXPECT_EQ(m_oListener.Find(id)->m_ulResult, 0x10190u);
    EXPECT_EQ(s.m_iUpdates, 0);
    EXPECT_EQ(s.m_iTerminates, 1);
    EXPECT_TRUE(s.m_bDestroyed);
}

TEST_F(OsTasks, FifteenSecondsOfItsOwnRunningTimeTimeATaskOut)
{
    Script& s = m_aScripts[0];
    const s32 id = Push(&s);
    Core()->update(14999);
    EXPECT_EQ(m_oListener.Find(id), nullptr);
    Core()->update(1);
    ASSERT_NE(m_oListener.Find(id), nullptr);
    EXPECT_EQ(m_oListener.Find(id)->m_ulResult, 0x100C9u);
    EXPECT_EQ(s.m_iCancels, 1);
    EXPECT_EQ(s.m_iUpdates, 1);  // the time-out comes before the step
}

// A task that, when it starts, pushes a child and waits for it.
struct LinkingTask : ScriptedTask {
    LinkingTask(Script* pScript, Script* pChildScript, RecordingListener* pChildListener, s32* plChildId)
        : ScriptedTask(pScript), m_pChildScript(pChildScript), m_pChildListener(pChildListener), m_plChildId(plChildId)
    {
    }
    Os::Result start() override
    {
        Os::TaskManager* manager = Os::Core::getSingleton()->getTaskManager();
        *m_plChildId = manager->push(Os::New<ScriptedTask>(m_pChildScript), m_pChildListener, 8, 0);
        manager->link(this, *m_plChildId);
        return ScriptedTask::start();
    }
    Script* m_pChildScript;
    RecordingListener* m_pChildListener;
    s32* m_plChildId;
};

TEST_F(OsTasks, AParentsClockStopsWhileItsChildRunsAndEndingItCancelsTheChildFirst)
{
    Script& p2 = m_aScripts[0];
    Script& c2 = m_aScripts[1];
    RecordingListener childListener;
    s32 linkedChild = 0;
    const s32 p2Id = m_pManager->push(Os::New<LinkingTask>(&p2, &c2, &childListener, &linkedChild), &m_oListener, 9, 0);
    Core()->update(7000);  // the parent starts and links its child
    EXPECT_TRUE(Logged("Linked two tasks (TaskID=" + std::to_string(p2Id) + " to child TaskID=" +
                       std::to_string(linkedChild) + ")."))
        << Log();
    Core()->update(7000);  // the child starts
    Core()->update(7000);  // 21 s in all, none of it the parent's own
    EXPECT_EQ(m_oListener.Find(p2Id), nullptr);
    EXPECT_EQ(c2.m_iStarts, 1);

    p2.m_bDone = true;
    Core()->update(1);
    ASSERT_NE(m_oListener.Find(p2Id), nullptr);
    EXPECT_EQ(m_oListener.Find(p2Id)->m_ulResult, kSuccess);
    ASSERT_NE(childListener.Find(linkedChild), nullptr);
    EXPECT_EQ(childListener.Find(linkedChild)->m_ulResult, 0x100C8u);
    EXPECT_EQ(c2.m_iCancels, 1);
    EXPECT_TRUE(c2.m_bDestroyed);
    // The child was told before the parent.
    const auto childLine = Log().find("Completed task (TaskID=" + std::to_string(linkedChild) + ")");
    const auto parentLine = Log().find("Completed task (TaskID=" + std::to_string(p2Id) + ")");
    EXPECT_LT(childLine, parentLine);
}

TEST_F(OsTasks, ADestroyedListenerCancelsItsTasksWithoutBeingTold)
{
    Script& a = m_aScripts[0];
    Script& b = m_aScripts[1];
    auto* listener = new RecordingListener;
    const s32 id = m_pManager->push(Os::New<ScriptedTask>(&a), listener, 0, 0);
    Push(&b);
    Core()->update(1);
    delete listener;
    EXPECT_TRUE(a.m_bDestroyed);
    EXPECT_EQ(a.m_iCancels, 1);
    EXPECT_FALSE(b.m_bDestroyed);
    EXPECT_TRUE(Logged("TaskID=" + std::to_string(id) + ").", Os::LOG_INFO));
}

}  // namespace
}  // namespace os_test
