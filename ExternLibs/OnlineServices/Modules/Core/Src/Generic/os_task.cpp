/*
 * Schedules cooperative tasks from the core's update. push wraps a task in a record and queues it.
 * Each update starts queued tasks that find a free slot and their semaphores, advances the running
 * ones, and ends those that finish, fail or time out. Every ending goes through terminate, which
 * ends the children first, releases semaphores, tells the listener and destroys the task. The
 * record itself stays, marked Done, until the next update or the destructor removes it, so loops
 * over the records keep valid indexes.
 */
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_task.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_core_internal.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"

namespace Os {

// The same owner may lock again, and each lock needs its own unlock. The owner left over after the
// last unlock does no harm, since a counter of 0 admits anyone.
bool Semaphore::lock(const void* pOwner)
{
    if (m_lLockCounter != 0 && m_pOwner != pOwner)
        return false;
    ++m_lLockCounter;
    m_pOwner = pOwner;
    return true;
}

void Semaphore::unlock()
{
    OS_ASSERT(m_lLockCounter > 0, "m_lockCounter > 0");
    if (m_lLockCounter > 0)
        --m_lLockCounter;
}

namespace {

// Checked only when a task is about to start, and tasks waiting for children do not count, so more
// than five can be in the Running state.
constexpr u32 kMostRunning = 5;

// A task goes from Queued to Running to Done, or straight from Queued to Done when it is cancelled
// before it starts.
enum TaskState : s32 { Queued = 0, Running = 1, Done = 2 };

// The manager's record of one task. It outlives the task: m_pTask is null once the task has ended.
// m_pParent and the parent's m_aChildren must always agree, because terminate relies on a child
// taking itself out of that array.
struct TaskMemento {
    Task* m_pTask = nullptr;
    TaskListener* m_pListener = nullptr;
    s32 m_lKind = 0;
    s32 m_lTaskId = 0;
    s32 m_lValue = 0;
    s32 m_lState = Queued;
    Result m_ulResult = CoreResult::SUCCESS;
    u32 m_ulRunningTime = 0;
    // The part of the running time spent with children linked, which the timeout leaves out.
    u32 m_ulChildTime = 0;
    TaskMemento* m_pParent = nullptr;
    Trov::Array<TaskMemento*> m_aChildren;
};

}  // namespace

class TaskManagerImpl {
public:
    explicit TaskManagerImpl(u32 ulTimeoutMs) : m_ulTimeout(ulTimeoutMs)
    {
        m_oUpdate = Trov::Delegate::FromMember<&TaskManagerImpl::update>(this);
    }
    ~TaskManagerImpl()
    {
        OS_CORE_LOG(LOG_INFO, "Destroying task manager.");
        // The update delegate is withdrawn first, so the core cannot call into a manager that is
        // being taken down. Cancelling only marks records Done, hence the removeDone that follows.
        if (Core* core = CoreInternal::find())
            core->removeUpdateDelegate(&m_oUpdate);
        cancelAllTasksWithoutNotification();
        removeDone();
        m_aRecords.Free();
    }

    Trov::Delegate* getUpdateDelegate() { return &m_oUpdate; }

    s32 push(Task* pTask, TaskListener* pListener, s32 lKind, s32 lValue)
    {
        OS_ASSERT(pTask != nullptr, "task != NULL");
        if (!pTask)
            return 0;
        TaskMemento* record = New<TaskMemento>();
        if (!record) {
            // The task already belongs to the manager at this point, so a failed push has to
            // destroy it.
            Delete(pTask);
            return 0;
        }
        record->m_pTask = pTask;
        record->m_pListener = pListener;
        record->m_lKind = lKind;
        // Ids start at 1, which leaves 0 free to mean failure.
        record->m_lTaskId = ++m_lCounter;
        record->m_lValue = lValue;
        m_aRecords.Append(record);
        OS_CORE_LOG(LOG_INFO, "Pushed task %s (TaskID=%i)", pTask->getName(), record->m_lTaskId);
        return record->m_lTaskId;
    }

    // Finds the parent by its address and the child by its id. An id of 0 from a failed push
    // matches no record, so nothing is linked.
    void link(Task* pParent, s32 lChildTaskId)
    {
        TaskMemento* parent = nullptr;
        TaskMemento* child = nullptr;
        for (TaskMemento* r : m_aRecords) {
            // Ended tasks leave a null m_pTask, which a null pParent would otherwise match.
            if (r->m_pTask && r->m_pTask == pParent)
                parent = r;
            if (r->m_lTaskId == lChildTaskId)
                child = r;
        }
        OS_ASSERT(parent && child, "parentMemento && childMemento");
        if (!parent || !child)
            return;
        parent->m_aChildren.Append(child);
        child->m_pParent = parent;
        OS_CORE_LOG(LOG_INFO, "Linked two tasks (TaskID=%i to child TaskID=%i).", parent->m_lTaskId,
                    child->m_lTaskId);
    }

    // Children of a matching task are cancelled with it, also without notification, even when they
    // name another listener.
    void cancelTaskByListenerWithoutNotification(TaskListener* pListener)
    {
        for (u32 i = 0; i < m_aRecords.Count(); ++i) {
            TaskMemento* r = m_aRecords[i];
            if (r->m_pListener != pListener || r->m_lState == Done)
                continue;
            OS_CORE_LOG(LOG_INFO, "Cancelling task by listener (Listener=0x%08X TaskID=%i).",
                        static_cast<u32>(reinterpret_cast<std::uintptr_t>(pListener)), r->m_lTaskId);
            cancel(r, false, CoreResult::TASK_CANCELLED);
        }
    }

    void cancelAllTasksWithoutNotification()
    {
        OS_CORE_LOG(LOG_INFO, "Cancelling all tasks without notification");
        for (u32 i = 0; i < m_aRecords.Count(); ++i)
            cancel(m_aRecords[i], false, CoreResult::TASK_CANCELLED);
    }

    u32 getTaskCount() const { return m_aRecords.Count(); }

private:
    void update(u32 ulElapsedMs)
    {
        removeDone();
        // Tasks pushed during this pass start in the next one.
        const u32 count = m_aRecords.Count();
        Logger& logger = Logger::getSingleton();
        for (u32 i = 0; i < count; ++i) {
            TaskMemento* r = m_aRecords[i];
            logger.pushContext(formatText("TaskID=%i", r->m_lTaskId));
            // A task that gets no slot or semaphore stays queued and is tried again on the next
            // update. Tasks behind it can still start in this pass.
            if (r->m_lState == Queued && runningWithoutChildren() < kMostRunning && lockSemaphores(r)) {
                OS_CORE_LOG(LOG_INFO, "Starting task (TaskID=%i)", r->m_lTaskId);
                // Set before start so that a failing start is ended as a running task: terminate
                // then calls onTerminate and unlocks the semaphores just taken.
                r->m_lState = Running;
                r->m_ulResult = r->m_pTask->start();
                if (r->m_ulResult != CoreResult::SUCCESS)
                    terminate(r, true);
            }
            if (r->m_lState == Running) {
                // Both counters rise while children are linked, so their difference stands still.
                // With a limit of 30000, 10000 ms alone plus 40000 ms with children counts as
                // 50000 - 40000 = 10000, and the task goes on.
                r->m_ulRunningTime += ulElapsedMs;
                if (!r->m_aChildren.IsEmpty())
                    r->m_ulChildTime += ulElapsedMs;
                if (r->m_pTask->hasTimeout() && r->m_ulRunningTime - r->m_ulChildTime >= m_ulTimeout)
                    cancel(r, true, CoreResult::TASK_TIMEOUT);
                // The state is tested again because a timeout just above has already destroyed the
                // task. A task that reports done without an available result stays running and is
                // updated again.
                if (r->m_lState == Running && r->m_pTask->update(ulElapsedMs)) {
                    bool available = false;
                    const Result result = r->m_pTask->getResult(&available);
                    if (available) {
                        r->m_ulResult = result;
                        terminate(r, true);
                    }
                }
            }
            logger.popContext();
        }
    }

    void removeDone()
    {
        for (u32 i = 0; i < m_aRecords.Count();) {
            if (m_aRecords[i]->m_lState == Done) {
                Delete(m_aRecords[i]);
                m_aRecords.Erase(i);
            } else {
                // Advances only past a record that stays, since Erase puts another one into slot
                // i.
                ++i;
            }
        }
    }

    // Leaves out tasks that wait for children. Otherwise five parents could fill every slot while
    // their queued children never started.
    u32 runningWithoutChildren() const
    {
        u32 n = 0;
        for (const TaskMemento* r : m_aRecords)
            n += r->m_lState == Running && r->m_aChildren.IsEmpty();
        return n;
    }

    // Climbs to the root task, so a parent and its children can hold the same semaphore together
    // while other families are kept out.
    static const void* familyOwner(const TaskMemento* r)
    {
        while (r->m_pParent)
            r = r->m_pParent;
        return r->m_pTask;
    }

    static bool lockSemaphores(TaskMemento* r)
    {
        Trov::Array<Semaphore*> semaphores;
        r->m_pTask->getSemaphores(&semaphores);
        const void* owner = familyOwner(r);
        for (u32 i = 0; i < semaphores.Count(); ++i) {
            if (semaphores[i]->lock(owner))
                continue;
            // All or nothing: if the third semaphore is refused, the second and first are unlocked
            // again. A queued task therefore never holds one while it waits for another.
            while (i-- > 0)
                semaphores[i]->unlock();
            return false;
        }
        return true;
    }

    void cancel(TaskMemento* r, bool bNotify, Result result)
    {
        if (r->m_lState == Done)
            return;
        // Only a started task hears onCancel. The result is stored before terminate, which logs it
        // and hands it to the listener.
        if (r->m_lState == Running)
            r->m_pTask->onCancel();
        r->m_ulResult = result;
        terminate(r, bNotify);
    }

    // Ends the task whatever its state. Children go before the parent's own semaphores and memory,
    // because their locks are held in the name of the family's root task.
    void terminate(TaskMemento* r, bool bNotify)
    {
        const bool wasRunning = r->m_lState == Running;
        if (wasRunning)
            r->m_pTask->onTerminate();
        // Index 0 every time: each nested call removes that child from this array, so the loop
        // ends when the array is empty.
        while (!r->m_aChildren.IsEmpty()) {
            TaskMemento* child = r->m_aChildren[0];
            if (child->m_lState == Running)
                child->m_pTask->onCancel();
            child->m_ulResult = CoreResult::TASK_CANCELLED;
            terminate(child, bNotify);
        }
        if (r->m_pParent) {
            Trov::Array<TaskMemento*>& siblings = r->m_pParent->m_aChildren;
            for (u32 i = 0; i < siblings.Count(); ++i)
                if (siblings[i] == r) {
                    siblings.Erase(i);
                    break;
                }
            r->m_pParent = nullptr;
        }
        // Only a task that ran holds its semaphores.
        if (wasRunning) {
            // The list is asked for again, so getSemaphores must name the same semaphores here as
            // it did at the start, even after onTerminate.
            Trov::Array<Semaphore*> semaphores;
            r->m_pTask->getSemaphores(&semaphores);
            for (Semaphore* s : semaphores)
                s->unlock();
        }
        // Marked Done before the listener is called: if the listener destroys itself in
        // onTaskDone, its destructor skips this record instead of ending the task twice.
        r->m_lState = Done;
        const Trov::String text = Core::convertResult(r->m_ulResult);
        OS_CORE_LOG(r->m_ulResult == CoreResult::SUCCESS ? LOG_INFO : LOG_ERROR,
                    "Completed task (TaskID=%i) in %.3f sec: %s", r->m_lTaskId, r->m_ulRunningTime / 1000.0,
                    text.Text());
        if (bNotify && r->m_pListener)
            r->m_pListener->onTaskDone(r->m_pTask, r->m_lTaskId, r->m_lKind, r->m_ulResult);
        // Destroyed after the notification, so the listener can still read the task inside
        // onTaskDone but must not keep the pointer.
        Delete(r->m_pTask);
        r->m_pTask = nullptr;
    }

    Trov::Array<TaskMemento*> m_aRecords;
    s32 m_lCounter = 0;
    u32 m_ulTimeout;
    Trov::Delegate m_oUpdate;
};

namespace {
TaskManager* s_pCurrent = nullptr;
}  // namespace

// The derived listener is already gone here and onTaskDone is pure, so notifying is impossible.
// The onCancel and onTerminate of its tasks run now and must not use the derived part.
TaskListener::~TaskListener()
{
    if (TaskManager* manager = TaskManager::current())
        manager->cancelTaskByListenerWithoutNotification(this);
}

TaskManager::TaskManager(u32 ulTimeoutMs) : m_pImpl(New<TaskManagerImpl>(ulTimeoutMs))
{
    // Without an implementation the manager neither registers with the core nor becomes the
    // current one.
    if (!m_pImpl)
        return;
    if (Core* core = CoreInternal::find())
        core->addUpdateDelegate(m_pImpl->getUpdateDelegate());
    s_pCurrent = this;
}

TaskManager::~TaskManager()
{
    // Clears the pointer only if it names this manager, so destroying one that never became
    // current leaves the current one in place.
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
    Delete(m_pImpl);
}

TaskManager* TaskManager::current()
{
    return s_pCurrent;
}

// Like the other forwarding methods, uses m_pImpl unchecked, so isReady must have answered true
// first.
s32 TaskManager::push(Task* pTask, TaskListener* pListener, s32 lKind, s32 lValue)
{
    return m_pImpl->push(pTask, pListener, lKind, lValue);
}

void TaskManager::link(Task* pParent, s32 lChildTaskId)
{
    m_pImpl->link(pParent, lChildTaskId);
}

void TaskManager::cancelTaskByListenerWithoutNotification(TaskListener* pListener)
{
    m_pImpl->cancelTaskByListenerWithoutNotification(pListener);
}

void TaskManager::cancelAllTasksWithoutNotification()
{
    m_pImpl->cancelAllTasksWithoutNotification();
}

u32 TaskManager::getTaskCount() const
{
    return m_pImpl->getTaskCount();
}

}  // namespace Os
