#include "IIdleable.h"

#include "VInterlocked.h"
#include "VTask.h"

namespace qurn {

IIdleable::~IIdleable()
{
    StopIdling();
}

void IIdleable::StartIdling(VTask* inTask)
{
    VInterlocked::Exchange(&fIdling, 1);
    if (inTask == fTask)
        return;
    if (fTask != nullptr) {
        fTask->UnregisterIdler(this);
        fTask->Release();
        fTask = nullptr;
    }
    if (inTask != nullptr) {
        inTask->Retain();
        fTask = inTask;
        fTask->RegisterIdler(this);
    }
}

void IIdleable::StartIdling()
{
    VTask* task = VTask::GetCurrent();
    if (task != nullptr)
        StartIdling(task);
    else
        StopIdling();
}

void IIdleable::StopIdling()
{
    if (fTask == nullptr)
        return;
    VInterlocked::Exchange(&fIdling, 0);
    fTask->UnregisterIdler(this);
    fTask->Release();
    fTask = nullptr;
}

bool IIdleable::IsIdling() const
{
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fIdling), 0) != 0;
}

void IIdleable::Idle()
{
    if (IsIdling())
        DoIdle();
}

void XIdleMessage::DoExecute()
{
    if (fIdler == nullptr || !fIdler->IsIdling())
        return;
    fIdler->Idle();
    VTask* task = VTask::GetCurrent();
    XIdleMessage* next = new XIdleMessage(fIdler);
    if (task != nullptr && next != nullptr)
        next->PostTo(task, false, 16);
    if (next != nullptr)
        next->Release();
}

} // namespace qurn
