#include "VTask.h"

#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VErrorTaskContext.h"
#include "VInterlocked.h"
#include "VSyncEvent.h"
#include "VTaskMgr.h"
#include "VTask_p.h"
#include "UnicodeCodecs_p.h"
#include "VString.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

namespace qurn {

namespace {

// International settings: until they exist, a task holds the pointer it was
// given and the process has none. Every use goes through these three.
VIntlMgr* ProcessIntlMgr() { return nullptr; }
void RetainIntlMgr(VIntlMgr*) {}
void ReleaseIntlMgr(VIntlMgr*) {}
uint16_t WildCharOf(VIntlMgr*) { return u'@'; }

// Linux keeps 15 bytes of a thread name; cut at a character boundary so the
// name stays valid UTF-8.
std::string CutThreadName(const std::string& inName)
{
    constexpr size_t kMaxBytes = 15;
    if (inName.size() <= kMaxBytes)
        return inName;
    size_t end = kMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(inName[end]) & 0xC0) == 0x80)
        --end;
    return inName.substr(0, end);
}

// Gives the calling thread its name. On Linux the name of a process's first
// thread is the process's own name (what ps, top and killall show), and the
// toolbox often runs inside a host application that loaded it: that thread
// keeps the name its process gave it.
void NameCurrentThread(const std::string& inName)
{
    if (gettid() == getpid())
        return;
    pthread_setname_np(pthread_self(), CutThreadName(inName).c_str());
}

void SleepThread(int32_t inMilliseconds)
{
    timespec left{inMilliseconds / 1000, static_cast<long>(inMilliseconds % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int64_t NowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

VTask::VTask(void*, uint32_t inStackSize, ETaskStyle inStyle, TaskRunProcPtr inRunProc)
    : fStyle(inStyle), fRunProc(inRunProc), fStackSize(inStackSize)
{
    // Tasks get a thread of their own from the platform layer, which is not
    // there yet: without one the number stays 0 and Run refuses.
    fIntlMgr = ProcessIntlMgr();
    RetainIntlMgr(fIntlMgr);
}

VTask::VTask(EOrigin inOrigin, int32_t inID)
    : fID(inID), fStyle(eTaskStylePreemptive), fState(TaskState_Running), fAdopted(inOrigin == EOrigin::Adopted)
{
    fThread = pthread_self();
    fHasThread = true;
    fIntlMgr = ProcessIntlMgr();
    RetainIntlMgr(fIntlMgr);
    if (inOrigin == EOrigin::Main)
        fStackSize = VTaskMgr::sInstance.GetStackSizeForMainTask();
}

VTask::~VTask()
{
    ReleaseIntlMgr(fIntlMgr);
    delete fName;
    if (fErrorContext != nullptr)
        fErrorContext->Release();
    delete fDeathWaiters;
    if (fWakeEvent != nullptr)
        fWakeEvent->Release();
}

int32_t VTask::GetState() const
{
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fState), 0);
}

bool VTask::Run()
{
    VTaskMgr& mgr = VTaskMgr::sInstance;
    if (!VTaskMgr::IsInited() || task_p::GetThreadTask() == nullptr || !fHasThread || fAdopted)
        return false;
    if (fStyle == eTaskStyleFiber && task_p::GetThreadTask() != mgr.GetMainTask())
        return false;
    if (VInterlocked::CompareExchange(&fState, TaskState_Created, TaskState_Starting) != TaskState_Created)
        return false;
    mgr.RegisterTask(this);
    return true;
}

void VTask::Kill()
{
    if (GetCurrent() != this) {
        while (GetState() == TaskState_Starting)
            VTaskMgr::sInstance.YieldNow();
    }
    DoPrepareToDie();
    if (VInterlocked::CompareExchange(&fState, TaskState_Running, TaskState_Dying) == TaskState_Running)
        fDyingSince = task_p::CurrentTicks();
}

void VTask::Exit(VTask*)
{
    VTask* task = task_p::GetThreadTask();
    if (task == nullptr)
        return;
    int32_t state = task->GetState();
    if (state < TaskState_Starting || state > TaskState_Dying)
        return;
    VInterlocked::Exchange(&task->fState, TaskState_Dying);
    VTaskMgr::sInstance.PurgeDeadTasks();
    // Ending the thread itself belongs to the task's own thread layer; the
    // main task's thread belongs to the host and goes on.
}

void VTask::SetStateDead()
{
    VTaskMgr& mgr = VTaskMgr::sInstance;
    mgr.Lock();
    std::vector<VRefPtr<VSyncEvent>>* waiters = fDeathWaiters;
    fDeathWaiters = nullptr;
    VInterlocked::CompareExchange(&fState, TaskState_Dying, TaskState_Dead);
    mgr.Unlock();
    if (waiters != nullptr) {
        for (auto& event : *waiters)
            event->Unlock();
        delete waiters;
    }
}

bool VTask::WaitForDeath(int32_t inMilliseconds)
{
    if (GetCurrent() == this)
        return false;
    if (GetState() == TaskState_Dead)
        return true;
    // The waiter's own event, set when the task is marked dead.
    VRefPtr<VSyncEvent> event = VRefPtr<VSyncEvent>::Adopt(new (std::nothrow) VSyncEvent);
    VTaskMgr& mgr = VTaskMgr::sInstance;
    bool registered = false;
    if (event.Get() != nullptr) {
        mgr.Lock();
        if (GetState() != TaskState_Dead) {
            if (fDeathWaiters == nullptr)
                fDeathWaiters = new (std::nothrow) std::vector<VRefPtr<VSyncEvent>>;
            if (fDeathWaiters != nullptr) {
                fDeathWaiters->push_back(event);
                registered = true;
            }
        }
        mgr.Unlock();
    }
    const int64_t start = NowMilliseconds();
    while (GetState() != TaskState_Dead) {
        int64_t left = inMilliseconds - (NowMilliseconds() - start);
        if (left <= 0)
            break;
        if (registered)
            event->Lock(static_cast<int32_t>(left < 50 ? left : 50));
        else
            SleepThread(static_cast<int32_t>(left < 10 ? left : 10));
    }
    if (registered) {
        mgr.Lock();
        if (fDeathWaiters != nullptr) {
            for (auto it = fDeathWaiters->begin(); it != fDeathWaiters->end(); ++it) {
                if (it->Get() == event.Get()) {
                    fDeathWaiters->erase(it);
                    break;
                }
            }
        }
        mgr.Unlock();
    }
    return GetState() == TaskState_Dead;
}

bool VTask::IsDying(uint32_t* outElapsedTicks) const
{
    int32_t state = GetState();
    if (outElapsedTicks != nullptr)
        *outElapsedTicks = state >= TaskState_Dying ? task_p::CurrentTicks() - fDyingSince : 0;
    return state > TaskState_Running;
}

uint32_t VTask::GetStackSize()
{
    if (fStackSize == 0) {
        VTaskMgr& mgr = VTaskMgr::sInstance;
        fStackSize = (this == mgr.GetMainTask()) ? mgr.GetStackSizeForMainTask() : mgr.GetDefaultStackSize();
    }
    return fStackSize;
}

VSyncEvent* VTask::RetainWakeEvent()
{
    VSyncEvent* event = static_cast<VSyncEvent*>(VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(&fWakeEvent), nullptr, nullptr));
    if (event == nullptr) {
        VSyncEvent* made = new (std::nothrow) VSyncEvent;
        if (made == nullptr)
            return nullptr;
        event = static_cast<VSyncEvent*>(VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(&fWakeEvent), nullptr, made));
        if (event != nullptr)
            made->Release(); // another thread made it first
        else
            event = made;
    }
    event->Retain();
    return event;
}

void VTask::Sleep(int32_t inMilliseconds)
{
    if (inMilliseconds <= 0)
        return;
    VTask* task = GetCurrent();
    VSyncEvent* event = task != nullptr ? task->RetainWakeEvent() : nullptr;
    if (event == nullptr) {
        SleepThread(inMilliseconds);
        return;
    }
    // A WakeUp that came before the sleep ends it at once.
    event->Lock(inMilliseconds);
    event->Reset();
    event->Release();
}

void VTask::Freeze()
{
    // A thread of the host has nobody who would wake it.
    VTask* task = task_p::GetThreadTask();
    VSyncEvent* event = task != nullptr ? task->RetainWakeEvent() : nullptr;
    if (event == nullptr)
        return;
    event->Lock();
    event->Reset();
    event->Release();
}

void VTask::WakeUp()
{
    if (!fHasThread)
        return;
    if (VSyncEvent* event = RetainWakeEvent()) {
        event->Unlock();
        event->Release();
    }
}

VTask* VTask::GetCurrent()
{
    if (VTask* task = task_p::GetThreadTask())
        return task;
    return task_p::GetAdoptedTask(true);
}

int32_t VTask::GetCurrentID()
{
    return VTaskMgr::sInstance.GetCurrentTaskID();
}

bool VTask::IsCurrentMain()
{
    VTask* main = VTaskMgr::sInstance.GetMainTask();
    return main != nullptr && task_p::GetThreadTask() == main;
}

std::string VTask::GetNameUTF8() const
{
    VTaskMgr& mgr = VTaskMgr::sInstance;
    std::string bytes;
    mgr.Lock();
    if (fName != nullptr && !fName->IsEmpty()) {
        const auto* units = reinterpret_cast<const UniChar*>(fName->GetCPointer());
        const size_t count = static_cast<size_t>(fName->GetLength());
        size_t consumed = 0, produced = 0;
        utf::EncodeUTF8(units, count, &consumed, nullptr, count * 3, &produced);
        bytes.resize(produced);
        utf::EncodeUTF8(units, count, &consumed, reinterpret_cast<uint8_t*>(bytes.data()), produced, &produced);
        bytes.resize(produced);
    }
    mgr.Unlock();
    return bytes;
}

void VTask::NameThread()
{
    if (!fHasThread || !pthread_equal(fThread, pthread_self()))
        return;
    std::string name = GetNameUTF8();
    char suffix[32];
    snprintf(suffix, sizeof suffix, " (id = %d)", static_cast<int>(fID));
    name += suffix;
    NameCurrentThread(name);
}

void VTask::SetName(const VString& inName)
{
    VString* name = new VString(inName);
    if (name == nullptr)
        return;
    VTaskMgr& mgr = VTaskMgr::sInstance;
    mgr.Lock();
    VString* old = fName;
    fName = name;
    mgr.Unlock();
    delete old;
    if (fHasThread && pthread_equal(fThread, pthread_self()))
        NameCurrentThread(GetNameUTF8());
}

void VTask::GetName(VString& outName) const
{
    VTaskMgr& mgr = VTaskMgr::sInstance;
    mgr.Lock();
    if (fName != nullptr)
        outName.FromString(*fName);
    else
        outName.Clear();
    mgr.Unlock();
}

VIntlMgr* VTask::GetCurrentIntlManager()
{
    VTask* task = GetCurrent();
    if (task != nullptr && task->fIntlMgr != nullptr)
        return task->fIntlMgr;
    return ProcessIntlMgr();
}

void VTask::SetCurrentIntlManager(VIntlMgr* inIntlMgr)
{
    VTask* task = GetCurrent();
    if (task == nullptr || inIntlMgr == nullptr || inIntlMgr == task->fIntlMgr)
        return;
    RetainIntlMgr(inIntlMgr);
    VIntlMgr* old = task->fIntlMgr;
    task->fIntlMgr = inIntlMgr;
    ReleaseIntlMgr(old);
}

uint16_t VTask::GetWildChar()
{
    return WildCharOf(GetCurrentIntlManager());
}

VErrorTaskContext* VTask::RetainOrMakeErrorContext(bool inCreate)
{
    // Only the task's own thread makes its context, so no race is possible here.
    if (fErrorContext == nullptr && inCreate)
        fErrorContext = new VErrorTaskContext;
    return fErrorContext;
}

VErrorTaskContext* VTask::GetErrorContext(bool inCreate)
{
    VTask* task = inCreate ? GetCurrent() : task_p::GetThreadTask();
    if (task == nullptr && !inCreate)
        task = task_p::GetAdoptedTask(false);
    return task != nullptr ? task->RetainOrMakeErrorContext(inCreate) : nullptr;
}

bool VTask::PushError(VErrorBase* inError)
{
    if (inError == nullptr)
        return false;
    VErrorTaskContext* context = GetErrorContext(true);
    if (context == nullptr)
        return false;
    bool silent = false;
    // Nothing reports errors to a debugger yet; the silent flag is for that.
    return context->PushError(inError, &silent);
}

bool VTask::PushRetainedError(VErrorBase* inError)
{
    bool pushed = PushError(inError);
    if (inError != nullptr)
        inError->Release();
    return pushed;
}

void VTask::PushErrors(const VErrorContext* inContext)
{
    if (inContext == nullptr || inContext->GetErrorCount() == 0)
        return;
    if (VErrorTaskContext* context = GetErrorContext(true))
        context->PushErrorsFromContext(inContext);
}

void VTask::FlushErrors()
{
    if (VErrorTaskContext* context = GetErrorContext(false))
        context->Flush();
}

VError VTask::GetLastError() const
{
    return fErrorContext != nullptr ? fErrorContext->GetLastError() : VE_OK;
}

bool VTask::FailedForMemory() const
{
    return fErrorContext != nullptr && fErrorContext->FailedForMemory();
}

} // namespace qurn
