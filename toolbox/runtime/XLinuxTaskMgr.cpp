/*
 * Sets up fiber support for the process and makes the back end that runs each task. Init comes
 * before CreateMain and Create, since the flag it leaves decides whether threads are made into
 * fibers and whether the fiber style is available at all. YieldToFiber then moves control between
 * back ends that already have a fiber.
 */
#include "XLinuxTaskMgr.h"

#include "VFiber.h"
#include "VTask_p.h"
#include "XLinuxTask_fiber.h"
#include "XLinuxTask_preemptive.h"

#include <strings.h>

#include <cstdlib>

namespace qurn {

bool XLinuxTaskMgr::Init(bool inFibers)
{
    fFibers = inFibers;
    if (inFibers) {
        XLinuxTask_fiber::InstallResumeHook();
        // The record starts with a null task, which the resume hook skips; CreateMain replaces it
        // with one naming the main task.
        if (ConvertThreadToFiber(new _FiberData{nullptr, 0}) == nullptr) {
            fFibers = false;
            return false;
        }
    }
    return true;
}

void XLinuxTaskMgr::Deinit()
{
    if (fFibers) {
        // The record is reached through the current fiber, so it goes before the thread stops
        // being one.
        delete static_cast<_FiberData*>(GetFiberData());
        ConvertFiberToThread();
        SetFiberResumeHook(nullptr);
    }
    fFibers = false;
}

XLinuxTask* XLinuxTaskMgr::CreateMain(VTask* inTask, int32_t inTaskID)
{
    return XLinuxTask_preemptive::CreateMain(inTask, inTaskID, fFibers);
}

XLinuxTask* XLinuxTaskMgr::Create(VTask* inTask, ETaskStyle inStyle)
{
    switch (inStyle) {
    case eTaskStylePreemptive:
        return XLinuxTask_preemptive::Create(inTask, fFibers);
    case eTaskStyleFiber:
        return fFibers ? new XLinuxTask_fiber(inTask) : nullptr;
    }
    return nullptr;
}

void XLinuxTaskMgr::YieldToFiber(VTask* inTask)
{
    VTask* current = task_p::GetThreadTask();
    if (inTask == nullptr || current == nullptr || inTask == current)
        return;
    XLinuxTask* mine = current->GetBackEnd();
    XLinuxTask* theirs = inTask->GetBackEnd();
    if (mine == nullptr || theirs == nullptr || theirs->GetFiber() == nullptr)
        return;
    // Fibers of one group share the task they return to.
    if (mine->GetNextTask() != theirs->GetNextTask() && theirs->GetNextTask() != current)
        return;
    SwitchToFiber(theirs->GetFiber());
}

int32_t XLinuxTaskMgr::ParseThreadingModel(const char* inValue)
{
    if (inValue != nullptr && strcasecmp(inValue, "NewThread") == 0)
        return 1;
    return 0;
}

bool XLinuxTaskMgr::IsFibersThreadingModel()
{
    // A negative value means not read yet; parsing gives 0 or 1, so the environment is consulted
    // once.
    if (fThreadingModel < 0)
        fThreadingModel = ParseThreadingModel(std::getenv("ThreadingModel"));
    return fThreadingModel == 0;
}

} // namespace qurn
