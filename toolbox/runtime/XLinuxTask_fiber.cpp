/*
 * Runs a task on a fiber that shares its creator's thread, so control moves by explicit switches.
 * Run creates the fiber and enters it through _Entry, which runs the task and then leaves through
 * Exit. Exit cannot finish the job on its own stack, so it hands the task over in a thread-local
 * variable to the resume hook, which runs on the next fiber. The hook must therefore be installed
 * before the first fiber ends.
 */
#include "XLinuxTask_fiber.h"

#include "VInterlocked.h"
#include "VTask.h"
#include "VTaskMgr.h"
#include "VTask_p.h"

namespace qurn {

namespace {

// The task whose fiber has just exited: marked dead by the fiber that the
// exit switched to, once nothing runs on the exited fiber's stack any more.
thread_local VTask* tExitedTask = nullptr;

void OnFiberResumed()
{
    if (VTask* exited = tExitedTask) {
        // Cleared first, so one exit marks one task dead.
        tExitedTask = nullptr;
        exited->_SetStateDead();
    }
    if (auto* data = static_cast<_FiberData*>(GetFiberData()); data != nullptr && data->fTask != nullptr)
        task_p::SetThreadTask(data->fTask);
}

} // namespace

void XLinuxTask_fiber::InstallResumeHook()
{
    SetFiberResumeHook(&OnFiberResumed);
}

XLinuxTask_fiber::~XLinuxTask_fiber() = default;

bool XLinuxTask_fiber::Run()
{
    VTask* creator = task_p::GetThreadTask();
    if (creator == nullptr || GetCurrentFiber() == nullptr)
        return false;
    auto* data = new _FiberData{fTask, fTask->GetID()};
    if (data == nullptr)
        return false;
    VFiber* fiber = CreateFiberEx(0, fTask->GetStackSize(), 0, &_Entry, data);
    if (fiber == nullptr) {
        delete data;
        return false;
    }
    XLinuxTask* creatorBackEnd = creator->GetBackEnd();
    VTask* next = creatorBackEnd != nullptr ? creatorBackEnd->GetNextTask() : nullptr;
    // A fiber started by another fiber takes over its return task: if main starts A and A starts
    // B, both A and B return to main.
    fNextTask = next != nullptr ? next : creator;
    // Stored before the switch, because Exit compares the running fiber with it.
    fFiber = fiber;
    // Run continues past this point only when something switches back to the creator.
    SwitchToFiber(fiber);
    return true;
}

void XLinuxTask_fiber::_Entry(void* inData)
{
    auto* data = static_cast<_FiberData*>(inData);
    VTask* task = data->fTask;
    auto* self = static_cast<XLinuxTask_fiber*>(task->GetBackEnd());
    char stackTop = 0;
    self->_TakeCallingThread(&stackTop, true);
    self->fStackSize = task->GetStackSize();
    task_p::SetThreadTask(task);
    task->_Run();
    self->Exit(self->fNextTask != task ? self->fNextTask : nullptr);
}

void XLinuxTask_fiber::Exit(VTask* inNext)
{
    VFiber* fiber = GetCurrentFiber();
    // A fiber can end only itself; a call from elsewhere changes nothing.
    if (fiber == nullptr || fiber != fFiber)
        return;
    delete static_cast<_FiberData*>(fiber->GetData());
    fiber->SetData(nullptr);
    tExitedTask = fTask;
    XLinuxTask* nextBackEnd = inNext != nullptr ? inNext->GetBackEnd() : nullptr;
    ExitToFiber(nextBackEnd != nullptr ? nextBackEnd->GetFiber() : nullptr);
}

void XLinuxTask_fiber::WakeUp()
{
    VInterlocked::Increment(&fWakeCounter);
    NotifyFiberWaiters();
    VTaskMgr::sInstance.YieldNow();
}

void XLinuxTask_fiber::Freeze()
{
    // Adding 0 is an atomic read. A wake-up between this read and the wait moves the counter away
    // from value.
    const int32_t value = VInterlocked::AtomicAdd(&fWakeCounter, 0);
    VTaskMgr::sInstance.CurrentFiberWaitFlag(&fWakeCounter, value);
}

void XLinuxTask_fiber::Sleep(int32_t inMilliseconds)
{
    const int32_t value = VInterlocked::AtomicAdd(&fWakeCounter, 0);
    VTaskMgr::sInstance.CurrentFiberWaitFlagWithTimeout(&fWakeCounter, value, inMilliseconds);
}

} // namespace qurn
