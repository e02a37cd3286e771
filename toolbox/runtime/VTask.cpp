/*
 * Carries a task through its life and gives it messages, errors, per-task data and idle work. Run
 * moves the state from created to starting and hands over to the back end; _Run then makes it
 * running and either calls the run procedure or loops over DoRun and the message queue until the
 * state is dying. _EndRun empties the queue and the data, and _SetStateDead wakes those waiting in
 * WaitForDeath. State changes go through interlocked operations, the lazily made queue and wake
 * event are installed by compare-exchange, and the name, properties, idlers and death waiters are
 * guarded by the task manager's lock.
 */
#include "VTask.h"

#include "IFiberScheduler.h"
#include "IIdleable.h"
#include "StErrorContextInstaller.h"
#include "VDebugMgr.h"
#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VErrorTaskContext.h"
#include "VFiber.h"
#include "VInterlocked.h"
#include "VMessageQueue.h"
#include "VSyncEvent.h"
#include "VTaskMgr.h"
#include "VTask_p.h"
#include "UnicodeCodecs_p.h"
#include "VString.h"
#include "VCollator.h"
#include "VIntlMgr.h"
#include "VValueBag.h"
#include "XLinuxTask.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <new>
#include <string>

namespace qurn {

namespace {

// International settings: a new task starts with the process's.
VIntlMgr* ProcessIntlMgr() { return VIntlMgr::GetProcessIntlMgr(); }
void RetainIntlMgr(VIntlMgr* inIntlMgr)
{
    if (inIntlMgr != nullptr)
        inIntlMgr->Retain();
}
void ReleaseIntlMgr(VIntlMgr* inIntlMgr)
{
    if (inIntlMgr != nullptr)
        inIntlMgr->Release();
}
uint16_t WildCharOf(VIntlMgr* inIntlMgr)
{
    return inIntlMgr != nullptr ? inIntlMgr->GetWildChar() : VCollator::sDefaultWildChar;
}

// Linux keeps 15 bytes of a thread name; cut at a character boundary so the
// name stays valid UTF-8.
std::string CutThreadName(const std::string& inName)
{
    constexpr size_t kMaxBytes = 15;
    if (inName.size() <= kMaxBytes)
        return inName;
    // Starts at the first byte that would be cut off and steps back while it is a continuation
    // byte. With 14 ASCII letters and a two-byte letter (16 bytes), byte 15 is a continuation, so
    // end becomes 14 and the whole last letter goes, not half of it.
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

// 2500 ms becomes 2 s and 500000000 ns. A signal ends nanosleep early with the rest written to
// left, so the loop sleeps on for what remains.
void SleepThread(int32_t inMilliseconds)
{
    timespec left{inMilliseconds / 1000, static_cast<long>(inMilliseconds % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The monotonic clock does not jump when the system date is set, so differences between two calls
// are usable as timeouts.
int64_t NowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

// Prepares a task that Run will start later; nothing executes yet. The back end is chosen by style
// and may be null, in which case the task gets no number here and Run refuses it.
VTask::VTask(void*, uint32_t inStackSize, ETaskStyle inStyle, TaskRunProcPtr inRunProc)
    : fStyle(inStyle), fRunProc(inRunProc), fStackSize(inStackSize)
{
    fFiber = inStyle == eTaskStyleFiber;
    fPreemptive = inStyle == eTaskStylePreemptive;
    fIntlMgr = ProcessIntlMgr();
    RetainIntlMgr(fIntlMgr);
    VTaskMgr& mgr = VTaskMgr::sInstance;
    if (fStackSize == 0)
        fStackSize = mgr.GetDefaultStackSize();
    fBackEnd = mgr.GetPlatform().Create(this, inStyle);
    if (fBackEnd != nullptr) {
        // The back end may supply the number itself; 0 means it has none, and the manager then
        // gives one out.
        fID = fBackEnd->GetValueForVTaskID();
        if (fID == 0)
            fID = mgr.GetNewTaskID(this);
    }
    // The task executes the messages sent to it.
    SetMessagingTask(fID);
}

// Wraps the calling thread, which is already executing: the state begins at running and the thread
// is recorded at once, so neither Run nor _Run is needed. Just the main task gets a back end here;
// an adopted one has none, and Sleep, Freeze and WakeUp fall back on its wake event.
VTask::VTask(EOrigin inOrigin, int32_t inID)
    : fID(inID), fStyle(eTaskStylePreemptive), fState(TaskState_Running), fAdopted(inOrigin == EOrigin::Adopted)
{
    fThread = pthread_self();
    fHasThread = true;
    fIntlMgr = ProcessIntlMgr();
    RetainIntlMgr(fIntlMgr);
    SetMessagingTask(inID);
    if (inOrigin == EOrigin::Main) {
        VTaskMgr& mgr = VTaskMgr::sInstance;
        fStackSize = mgr.GetStackSizeForMainTask();
        fFiber = mgr.GetPlatform().IsFibers();
        fPreemptive = !fFiber;
        fBackEnd = mgr.GetPlatform().CreateMain(this, inID);
    }
}

VTask::~VTask()
{
    ReleaseIntlMgr(fIntlMgr);
    if (fProperties != nullptr)
        fProperties->Release();
    // The member is cleared before the messages are cancelled, so code reached from the cancelling
    // finds no queue on this task instead of one about to be deleted.
    if (VMessageQueue* queue = fMessageQueue) {
        fMessageQueue = nullptr;
        queue->CancelMessages();
        delete queue;
    }
    delete fName;
    if (fErrorContext != nullptr)
        fErrorContext->Release();
    delete fDeathWaiters;
    if (fWakeEvent != nullptr)
        fWakeEvent->Release();
    delete fBackEnd;
    // A number of the shared pool (fiber tasks) is free again once the task
    // is gone; an adopted task's number is its thread's, given back when the
    // thread ends.
    if (!fAdopted)
        task_p::GiveTaskNumber(fID);
}

int32_t VTask::GetState() const
{
    // A plain atomic load: progress calls ask for it on every step.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(fState)).load(std::memory_order_seq_cst);
}

// True means the back end accepted the start, not that the task's code has begun. The calling
// thread must have a task of its own, and a fiber task can be started by the main task alone.
bool VTask::Run()
{
    VTaskMgr& mgr = VTaskMgr::sInstance;
    if (!VTaskMgr::IsInited() || task_p::GetThreadTask() == nullptr || fBackEnd == nullptr || fAdopted)
        return false;
    if (fStyle == eTaskStyleFiber && task_p::GetThreadTask() != mgr.GetMainTask())
        return false;
    // Of several callers, one wins the step from created to starting; the others, and a second Run
    // on the same task, get false.
    if (VInterlocked::CompareExchange(&fState, TaskState_Created, TaskState_Starting) != TaskState_Created)
        return false;
    // Registered before the start, because the new thread may run and even finish before Run
    // returns.
    mgr.RegisterTask(this);
    if (!fBackEnd->Run()) {
        // _SetStateDead accepts a dying task alone, so a failed start passes through dying to
        // reach dead and release those waiting.
        VInterlocked::CompareExchange(&fState, TaskState_Starting, TaskState_Dying);
        _SetStateDead();
        return false;
    }
    return true;
}

// The body of the task, executed on its own thread or fiber. With a run procedure, that procedure
// is the whole life of the task and no message is fetched here; without one, DoInit, repeated
// DoRun and DoDeInit frame it.
void VTask::_Run()
{
    int stackBase = 0;
    // The address of a local in this outermost frame marks where the task's stack begins.
    fStackBase = &stackBase;
    if (VInterlocked::CompareExchange(&fState, TaskState_Starting, TaskState_Running) != TaskState_Starting)
        return;
    fThread = pthread_self();
    fHasThread = true;
    NameThread();
    VTaskMgr& mgr = VTaskMgr::sInstance;
    if (fRunProc != nullptr) {
        fRunProc(this);
        // Changes nothing when Kill has already made the task dying, so the time noted there stays
        // valid.
        VInterlocked::CompareExchange(&fState, TaskState_Running, TaskState_Dying);
    } else {
        DoInit();
        for (;;) {
            // Fibers share a thread, so each turn of the loop first lets others run.
            if (fFiber)
                mgr.Yield();
            if (!DoRun()) {
                // DoRun returning false ends the task by its own wish. Kill takes the same path as
                // a request from outside, so DoPrepareToDie runs and the dying time is noted
                // before DoDeInit.
                Kill();
                DoDeInit();
                break;
            }
            // A message may itself call Kill, or another thread may have done so during DoRun; the
            // state is therefore looked at after the messages, and DoDeInit runs once on either
            // way out.
            _ExecuteMessages(_GetMessageQueue() != nullptr ? _GetMessageQueue()->RetainMessage() : nullptr, true);
            if (GetState() >= TaskState_Dying) {
                DoDeInit();
                break;
            }
        }
    }
    _EndRun();
}

// Runs on the task's own thread while it is still current, so data destructors that use the
// current task's data reach this one. Messaging stops before the queue is cancelled, and the state
// remains dying: _SetStateDead is a separate step.
void VTask::_EndRun()
{
    StopMessaging();
    // Nobody runs them now: their senders are answered (aborted).
    if (VMessageQueue* queue = _GetMessageQueue())
        queue->CancelMessages();
    DisposeAllData();
    VTaskMgr::sInstance.PurgeDeadTasks();
}

// Asks the task to end and returns without waiting; the loop in _Run notices the new state after
// its next DoRun and messages. Use WaitForDeath to wait for the end.
void VTask::Kill()
{
    if (GetCurrent() != this) {
        // The exchange below succeeds from running alone, so a request made while the task is
        // starting would be lost without this wait. The task itself skips it, being past that
        // stage.
        while (GetState() == TaskState_Starting)
            VTaskMgr::sInstance.YieldNow();
    }
    DoPrepareToDie();
    if (VInterlocked::CompareExchange(&fState, TaskState_Running, TaskState_Dying) == TaskState_Running)
        fDyingSince = task_p::CurrentTicks();
}

// Ends the task of the calling thread from any depth of its code. A task not yet started or
// already dead is left alone, and one already dying may still come here.
void VTask::Exit(VTask* inNext)
{
    VTask* task = task_p::GetThreadTask();
    if (task == nullptr)
        return;
    int32_t state = task->GetState();
    if (state < TaskState_Starting || state > TaskState_Dying)
        return;
    VInterlocked::Exchange(&task->fState, TaskState_Dying);
    task->_EndRun();
    // The main task's thread belongs to the host and goes on.
    if (task->fBackEnd != nullptr && task != VTaskMgr::sInstance.GetMainTask())
        task->fBackEnd->Exit(inNext);
}

void VTask::_SetStateDead()
{
    VTaskMgr& mgr = VTaskMgr::sInstance;
    // The waiters are taken and the state is changed under one lock. WaitForDeath checks the state
    // and adds its event under the same lock, so it either sees dead or has its event in this
    // list.
    mgr.Lock();
    std::vector<VRefPtr<VSyncEvent>>* waiters = fDeathWaiters;
    fDeathWaiters = nullptr;
    VInterlocked::CompareExchange(&fState, TaskState_Dying, TaskState_Dead);
    mgr.Unlock();
    // The events are set outside the lock, through the local pointer: once the state is dead a
    // waiter may go on, so no member is touched from here.
    if (waiters != nullptr) {
        for (auto& event : *waiters)
            event->Unlock();
        delete waiters;
    }
}

// Waits at most the given time and returns whether the task is dead. A task cannot wait for itself
// and gets false at once; 0 or a negative time just checks the state.
bool VTask::WaitForDeath(int32_t inMilliseconds)
{
    VTask* caller = GetCurrent();
    if (caller == this)
        return false;
    if (GetState() == TaskState_Dead)
        return true;
    // The caller's queue event, set when the task is marked dead; meanwhile
    // the caller's own messages run.
    VRefPtr<VSyncEvent> event;
    // This is the event of the caller's own message queue, so one wait ends both for an arriving
    // message and for the death of the task.
    if (caller != nullptr)
        event = VRefPtr<VSyncEvent>::Adopt(caller->RetainMessageQueueSyncEvent());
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
        // The time left is worked out from the start on each turn, so messages executed meanwhile
        // count too: of 1000 ms, a wake-up after 300 leaves 700.
        int64_t left = inMilliseconds - (NowMilliseconds() - start);
        if (left <= 0)
            break;
        if (registered) {
            if (VMessage* message = caller->_RetainMessageWithTimeout(static_cast<int32_t>(left)))
                caller->_ExecuteMessages(message, true);
        } else {
            // Without a registered event nothing would wake the caller, so it looks again every 10
            // ms or sooner.
            SleepThread(static_cast<int32_t>(left < 10 ? left : 10));
        }
    }
    if (registered) {
        mgr.Lock();
        if (fDeathWaiters != nullptr) {
            for (auto it = fDeathWaiters->begin(); it != fDeathWaiters->end(); ++it) {
                // Removes one entry and stops. A message executed above may wait for the same
                // task, which lists the same event twice, and each wait must take back its own
                // entry.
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
    // Ticks are subtracted without sign, so the difference stays right when the counter wraps
    // around.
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

// Makes the event on first demand; exchanging null for null is an atomic read of the pointer. The
// task keeps one reference until it is destroyed, and the caller gets another that it must
// release.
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

void VTask::_FiberWait(int32_t inMilliseconds)
{
    // A wake-up given before the wait ends it at once, as on threads.
    if (VInterlocked::Exchange(&fWaitFlag, 0) != 0)
        return;
    VTaskMgr& mgr = VTaskMgr::sInstance;
    // A negative time means no limit; Freeze passes -1.
    if (inMilliseconds < 0)
        mgr.CurrentFiberWaitFlag(&fWaitFlag, 0);
    else
        mgr.CurrentFiberWaitFlagWithTimeout(&fWaitFlag, 0, inMilliseconds);
    // Uses up the wake-up that ended this wait, which would otherwise end the next one too.
    VInterlocked::Exchange(&fWaitFlag, 0);
}

// Puts the current task to sleep until the time is over or WakeUp is called. Fibers wait on their
// flag so that the shared thread can go on, other tasks use their back end, and tasks without one
// use the wake event. Without an event the thread just sleeps and cannot be woken early.
void VTask::Sleep(int32_t inMilliseconds)
{
    if (inMilliseconds <= 0)
        return;
    VTask* task = GetCurrent();
    if (task != nullptr && task->fFiber && VTaskMgr::IsInited()) {
        task->_FiberWait(inMilliseconds);
        return;
    }
    if (task != nullptr && task->fBackEnd != nullptr) {
        task->fBackEnd->Sleep(inMilliseconds);
        return;
    }
    VSyncEvent* event = task != nullptr ? task->RetainWakeEvent() : nullptr;
    if (event == nullptr) {
        SleepThread(inMilliseconds);
        return;
    }
    // A WakeUp that came before the sleep ends it at once.
    event->Lock(inMilliseconds);
    // Clears the event so that a later sleep does not end on this same wake-up.
    event->Reset();
    event->Release();
}

void VTask::Freeze()
{
    // A thread of the host has nobody who would wake it.
    VTask* task = task_p::GetThreadTask();
    if (task == nullptr)
        return;
    if (task->fFiber && VTaskMgr::IsInited()) {
        task->_FiberWait(-1);
        return;
    }
    if (task->fBackEnd != nullptr) {
        task->fBackEnd->Freeze();
        return;
    }
    VSyncEvent* event = task->RetainWakeEvent();
    if (event == nullptr)
        return;
    event->Lock();
    event->Reset();
    event->Release();
}

void VTask::WakeUp()
{
    if (fFiber) {
        // The flag is set before the waiters are told, so a fiber that looks at once finds it
        // raised. It also stays raised for a wait that has not begun yet.
        VInterlocked::Exchange(&fWaitFlag, 1);
        NotifyFiberWaiters();
        return;
    }
    if (fBackEnd != nullptr) {
        fBackEnd->WakeUp();
        return;
    }
    if (!fHasThread)
        return;
    if (VSyncEvent* event = RetainWakeEvent()) {
        event->Unlock();
        event->Release();
    }
}

// On false, outThread keeps its old value.
bool VTask::GetSystemID(pthread_t& outThread) const
{
    if (fBackEnd == nullptr || !fBackEnd->HasThread())
        return false;
    outThread = fBackEnd->GetThread();
    return true;
}

bool VTask::GetCPUTimes(double& outSystem, double& outUser) const
{
    outSystem = outUser = 0;
    return fBackEnd != nullptr && fBackEnd->GetCPUTimes(outSystem, outUser);
}

bool VTask::GetCPUUsage(double& outUsage) const
{
    outUsage = 0;
    return fBackEnd != nullptr && fBackEnd->GetCPUUsage(outUsage);
}

// A thread without a task is given an adopted one here, so merely asking can create a task. Code
// that must not do so calls GetThreadTask instead, as IsCurrentMain does.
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
    // The lock is held through the conversion because SetName deletes the old string as soon as it
    // has swapped it out.
    mgr.Lock();
    if (fName != nullptr && !fName->IsEmpty()) {
        const auto* units = reinterpret_cast<const UniChar*>(fName->GetCPointer());
        const size_t count = static_cast<size_t>(fName->GetLength());
        size_t consumed = 0, produced = 0;
        // The first pass has no destination and just measures. Three bytes per unit is enough: a
        // UTF-16 unit needs at most 3, and a surrogate pair needs 4 for its two units.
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
    // NameCurrentThread names the calling thread, so a call from any other thread stops here.
    if (!fHasThread || !pthread_equal(fThread, pthread_self()))
        return;
    std::string name = GetNameUTF8();
    char suffix[32];
    // The number comes last and may be cut by the 15-byte limit: "Worker" with id 12 makes 16
    // bytes and is shown as "Worker (id = 12".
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
    // Deleted after the lock is given up: readers use the string under the lock, so none can still
    // hold the old one.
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

// VTask::GetCurrentIntlManager is in VTaskMgr.cpp, beside the thread's slots.

void VTask::SetCurrentIntlManager(VIntlMgr* inIntlMgr)
{
    VTask* task = GetCurrent();
    if (task == nullptr || inIntlMgr == nullptr || inIntlMgr == task->fIntlMgr)
        return;
    // The new manager is retained before the old one is released, so the task's pointer refers to
    // a live object throughout. A null manager is ignored, and the task keeps what it has.
    RetainIntlMgr(inIntlMgr);
    VIntlMgr* old = task->fIntlMgr;
    task->fIntlMgr = inIntlMgr;
    ReleaseIntlMgr(old);
}

void VTask::SetCurrentDialectCode(int32_t inDialect, uint8_t inOptions)
{
    VIntlMgr* intl = VIntlMgr::Create(inDialect, inDialect, inOptions);
    if (intl == nullptr)
        return;
    SetCurrentIntlManager(intl);
    // Gives back the reference from Create; the task holds its own by now.
    intl->Release();
}

int32_t VTask::GetDialectCode() const
{
    if (fIntlMgr != nullptr)
        return fIntlMgr->GetDialectCode();
    VIntlMgr* process = ProcessIntlMgr();
    return process != nullptr ? process->GetDialectCode() : VIntlMgr::ResolveDialectCode(DC_NONE);
}

uint16_t VTask::GetWildChar()
{
    return WildCharOf(GetCurrentIntlManager());
}

// The pointer returned carries no added reference: the task owns the context and releases it in
// its destructor.
VErrorTaskContext* VTask::RetainOrMakeErrorContext(bool inCreate)
{
    // Only the task's own thread makes its context, so no race is possible here.
    if (fErrorContext == nullptr && inCreate)
        fErrorContext = new VErrorTaskContext;
    return fErrorContext;
}

VErrorTaskContext* VTask::GetErrorContext(bool inCreate)
{
    // Without inCreate, neither a task nor a context is made: a thread that has none yields null,
    // which callers such as FlushErrors take as nothing to do.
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
    if (!context->PushError(inError, &silent))
        return false;
    // A silent scope keeps its errors from the debug manager.
    if (!silent)
        VDebugMgr::Get().ErrorThrown(inError);
    return true;
}

bool VTask::PushRetainedError(VErrorBase* inError)
{
    bool pushed = PushError(inError);
    // Takes over the caller's reference, also when the push fails, so the caller must not release
    // the error afterwards.
    if (inError != nullptr)
        inError->Release();
    return pushed;
}

void VTask::PushErrors(const VErrorContext* inContext)
{
    // Tested first, so that an empty source does not make a task or a context.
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

VValueBag* VTask::RetainProperties() const
{
    VTaskMgr& mgr = VTaskMgr::sInstance;
    mgr.Lock();
    const VValueBag* bag = fProperties;
    // Retained while the lock is held; otherwise SetProperties could release the last reference
    // between the read and the retain.
    if (bag != nullptr)
        bag->Retain();
    mgr.Unlock();
    return const_cast<VValueBag*>(bag);
}

void VTask::SetProperties(const VValueBag* inProperties)
{
    if (inProperties != nullptr)
        inProperties->Retain();
    VTaskMgr& mgr = VTaskMgr::sInstance;
    mgr.Lock();
    const VValueBag* old = fProperties;
    fProperties = inProperties;
    mgr.Unlock();
    if (old != nullptr)
        old->Release();
}

// --- task data ---

void* VTask::GetCurrentData(uint32_t inKey)
{
    VTask* task = GetCurrent();
    // Keys count from 1: key 3 is at index 2. Key 0 and keys beyond the slots in use give null.
    if (task == nullptr || inKey == 0 || inKey > task->fData.size())
        return nullptr;
    return task->fData[inKey - 1];
}

void VTask::SetCurrentData(uint32_t inKey, void* inDatum)
{
    VTask* task = GetCurrent();
    if (task == nullptr || inKey == 0)
        return;
    try {
        // Slots up to the key are filled with null: key 5 on an empty list makes five slots and
        // sets the last. When memory runs out the datum is not stored.
        if (task->fData.size() < inKey)
            task->fData.resize(inKey, nullptr);
        task->fData[inKey - 1] = inDatum;
    } catch (const std::bad_alloc&) {
    }
}

void VTask::DisposeAllData()
{
    // A destructor may store data again: go on until nothing is left.
    for (int round = 0; round < 4 && !fData.empty(); ++round) {
        std::vector<void*> data;
        // The swap leaves fData empty, so a destructor that stores data fills a fresh list for the
        // next round instead of changing the one being walked. Four rounds bound the loop when
        // destructors keep storing.
        data.swap(fData);
        VTaskMgr::sInstance.DisposeData(data.data(), data.size());
    }
    fData.clear();
}

// --- messages ---

VMessageQueue* VTask::_GetMessageQueue() const
{
    // An atomic read by exchanging null for null, since another thread may be installing the queue
    // at this moment.
    return static_cast<VMessageQueue*>(
        VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(const_cast<VMessageQueue**>(&fMessageQueue)), nullptr, nullptr));
}

bool VTask::_AllocateMessageQueueIfNeeded()
{
    if (_GetMessageQueue() != nullptr)
        return true;
    VMessageQueue* made = new VMessageQueue;
    if (made == nullptr)
        return false;
    if (VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(&fMessageQueue), nullptr, made) != nullptr)
        delete made; // another thread made it first
    return true;
}

bool VTask::AddMessage(VMessage* inMessage)
{
    return _AllocateMessageQueueIfNeeded() && _GetMessageQueue()->AddMessage(inMessage);
}

bool VTask::RemoveMessage(VMessage* inMessage)
{
    VMessageQueue* queue = _GetMessageQueue();
    return queue != nullptr && queue->RemoveMessage(inMessage);
}

void VTask::CancelMessages(IMessageable* inTarget)
{
    if (VMessageQueue* queue = _GetMessageQueue())
        queue->CancelMessages(inTarget);
}

int32_t VTask::CountMessagesFor(IMessageable* inTarget)
{
    VMessageQueue* queue = _GetMessageQueue();
    return queue != nullptr ? queue->CountMessagesFor(inTarget) : 0;
}

bool VTask::IsAnyMessagePending()
{
    VMessageQueue* queue = _GetMessageQueue();
    return queue != nullptr && !queue->IsEmpty();
}

void VTask::SetMessageQueueEvent()
{
    if (VMessageQueue* queue = _GetMessageQueue())
        queue->SetEvent();
}

VSyncEvent* VTask::RetainMessageQueueSyncEvent()
{
    // Makes the queue when there is none yet, because a caller about to wait needs an event that
    // later messages will set.
    return _AllocateMessageQueueIfNeeded() ? _GetMessageQueue()->RetainEvent() : nullptr;
}

// Takes over the caller's reference to inMessage, executes it and then empties the queue, messages
// added meanwhile included. True when at least one was executed. Idle work is considered just when
// no message was at hand.
bool VTask::_ExecuteMessages(VMessage* inMessage, bool inIdle)
{
    if (inMessage == nullptr) {
        if (inIdle)
            _CheckIdleEvents();
        return false;
    }
    VMessage* message = inMessage;
    while (message != nullptr) {
        {
            // Each message gets an error scope of its own, and is released inside it so that
            // errors from its destruction stay there too.
            StErrorContextInstaller scope(true, false);
            message->Execute();
            message->Release();
        }
        VMessageQueue* queue = _GetMessageQueue();
        message = queue != nullptr ? queue->RetainMessage() : nullptr;
    }
    return true;
}

VMessage* VTask::_RetainMessageWithTimeout(int32_t inMilliseconds)
{
    if (!_AllocateMessageQueueIfNeeded())
        return nullptr;
    VMessageQueue* queue = _GetMessageQueue();
    VTaskMgr& mgr = VTaskMgr::sInstance;
    IFiberScheduler* scheduler = mgr.RetainFiberScheduler();
    // The scheduler's permission covers the wait alone and is taken back before the message is
    // returned.
    if (scheduler != nullptr)
        scheduler->SetDirectUpdateAllowedEvenIfWaitingForFlag(true);
    VMessage* message = queue->RetainMessageWithTimeout(inMilliseconds);
    if (scheduler != nullptr) {
        scheduler->SetDirectUpdateAllowedEvenIfWaitingForFlag(false);
        scheduler->Release();
    }
    return message;
}

bool VTask::_CheckIdleEvents()
{
    const uint32_t now = task_p::CurrentTicks();
    // With a period of 6 and the last idle at tick 100, tick 106 is still too early and 107 runs.
    // A period of 0 allows one run per tick.
    if (now - fLastIdle <= fIdlePeriod)
        return false;
    // Set before the handlers run, so a handler that executes messages does not start idling again
    // until the period has passed.
    fLastIdle = now;
    DoIdle();
    CallIdlers();
    VTaskMgr::sInstance._CheckDelayedMessages();
    return true;
}

bool VTask::ExecuteMessages(bool inIdle)
{
    VTask* task = GetCurrent();
    if (task == nullptr)
        return false;
    VMessageQueue* queue = task->_GetMessageQueue();
    return task->_ExecuteMessages(queue != nullptr ? queue->RetainMessage() : nullptr, inIdle);
}

bool VTask::ExecuteMessagesWithTimeout(int32_t inMilliseconds, bool inIdle)
{
    VTask* task = GetCurrent();
    if (task == nullptr)
        return false;
    return task->_ExecuteMessages(task->_RetainMessageWithTimeout(inMilliseconds), inIdle);
}

VMessage* VTask::RetainMessageWithTimeout(int32_t inMilliseconds)
{
    VTask* task = GetCurrent();
    return task != nullptr ? task->_RetainMessageWithTimeout(inMilliseconds) : nullptr;
}

// --- idlers ---

void VTask::RegisterIdler(IIdleable* inIdler)
{
    if (inIdler == nullptr)
        return;
    VTaskMgr& mgr = VTaskMgr::sInstance;
    mgr.Lock();
    bool listed = false;
    for (IIdleable* idler : fIdlers)
        listed = listed || idler == inIdler;
    if (!listed) {
        try {
            fIdlers.push_back(inIdler);
        } catch (const std::bad_alloc&) {
        }
    }
    // Tells a walk in progress that its copy of the list is out of date; it stops before the next
    // idler, and the remaining ones wait for the next idle time.
    fCallingIdlers = 0;
    mgr.Unlock();
}

// The list holds plain pointers without ownership, so an idler must be taken off before it is
// destroyed. The calling thread must not hold a lock that the idler's Idle needs, since this may
// wait for Idle to return.
void VTask::UnregisterIdler(IIdleable* inIdler)
{
    if (inIdler == nullptr)
        return;
    VTaskMgr& mgr = VTaskMgr::sInstance;
    mgr.Lock();
    for (auto it = fIdlers.begin(); it != fIdlers.end(); ++it) {
        if (*it == inIdler) {
            fIdlers.erase(it);
            break;
        }
    }
    fCallingIdlers = 0;
    mgr.Unlock();
    // The walk may be inside this idler right now: the caller may destroy it
    // once this returns, so wait until the walk has left it (unless the walk
    // is the caller itself).
    if (GetCurrent() == this)
        return;
    std::atomic_ref<IIdleable*> inCall(fIdlerInCall);
    for (IIdleable* current = inCall.load(); current == inIdler; current = inCall.load())
        inCall.wait(current);
}

void VTask::CallIdlers()
{
    if (GetCurrent() != this)
        return;
    VTaskMgr& mgr = VTaskMgr::sInstance;
    std::vector<IIdleable*> idlers;
    mgr.Lock();
    try {
        // The walk uses a copy because Idle is called without the lock and may add or remove
        // idlers. When the copy fails for lack of memory, no idler is called this time.
        idlers = fIdlers;
    } catch (const std::bad_alloc&) {
    }
    fCallingIdlers = 1;
    mgr.Unlock();
    std::atomic_ref<IIdleable*> inCall(fIdlerInCall);
    for (IIdleable* idler : idlers) {
        // Checked under the lock that UnregisterIdler takes: either it sees
        // this idler in call and waits, or the walk sees the list changed.
        mgr.Lock();
        bool unchanged = fCallingIdlers != 0;
        if (unchanged)
            inCall.store(idler);
        mgr.Unlock();
        if (!unchanged)
            break;
        idler->Idle();
        // The pointer is cleared before the notification, so a thread woken in UnregisterIdler
        // reads the new value and leaves its loop.
        inCall.store(nullptr);
        inCall.notify_all();
    }
}

} // namespace qurn
