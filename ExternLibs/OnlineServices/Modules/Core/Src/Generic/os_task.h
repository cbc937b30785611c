#pragma once
// Cooperative tasks: started once, then advanced a little on every update of
// the core until they report that they are done. The manager starts at most
// five at once, times them out on their own running time, lets a task wait
// for child tasks and tells each task's listener when it ends.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_result.h"
#include "trov/core/trov_array.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_types.h"

namespace Os {

// Held by a task while it runs; the owner is the root task of its family.
class Semaphore {
public:
    bool lock(const void* pOwner);
    void unlock();
    s32 getLockCounter() const { return m_lLockCounter; }

private:
    s32 m_lLockCounter = 0;
    const void* m_pOwner = nullptr;
};

class Task {
public:
    virtual const char* getName() const = 0;
    virtual ~Task() = default;
    virtual void onCancel() {}
    virtual void onTerminate() {}
    virtual void getSemaphores(Trov::Array<Semaphore*>*) {}
    // The result and whether it is available.
    virtual Result getResult(bool* pAvailable)
    {
        *pAvailable = true;
        return CoreResult::SUCCESS;
    }
    virtual bool hasTimeout() const { return true; }
    // Anything but SUCCESS ends the task at once with that result.
    virtual Result start() { return CoreResult::SUCCESS; }
    // True when done.
    virtual bool update(u32) { return true; }
};

class TaskListener {
public:
    // Cancels, without notification, every task that still names it.
    virtual ~TaskListener();
    virtual void onTaskDone(Task* pTask, s32 lTaskId, s32 lKind, Result result) = 0;
};

class TaskManagerImpl;

// The core's owner of the scheduler.
class TaskManager {
public:
    // Registers its update with the core.
    explicit TaskManager(u32 ulTimeoutMs);
    // Removes its update, cancels every task without notification.
    ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // False when memory ran out while it was made: it must only be destroyed.
    bool isReady() const { return m_pImpl != nullptr; }

    // Takes the task; the listener may be null. Answers the task id (0 for
    // a null task, or when memory ran out: the task is destroyed then).
    s32 push(Task* pTask, TaskListener* pListener, s32 lKind, s32 lValue);
    void link(Task* pParent, s32 lChildTaskId);
    void cancelTaskByListenerWithoutNotification(TaskListener* pListener);
    void cancelAllTasksWithoutNotification();
    // Records not yet removed (queued, running, or done in this pass).
    u32 getTaskCount() const;

    // The core's manager; null without a core and while the manager is being
    // destroyed (what its cancelled tasks destroy must not reach it).
    static TaskManager* current();

private:
    TaskManagerImpl* m_pImpl;
};

}  // namespace Os
