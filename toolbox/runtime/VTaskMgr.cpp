#include "VTaskMgr.h"

#include "IFiberScheduler.h"
#include "VFiber.h"
#include "VMessage.h"
#include "VTask.h"
#include "VInterlocked.h"
#include "VIntlMgr.h"
#include "VTask_p.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <new>

namespace qurn {

VTaskMgr VTaskMgr::sInstance;
bool VTaskMgr::sInstanceInited = false;

namespace {

// Slots of the calling thread. Plain values, so they stay readable while the
// thread's other objects are being destroyed.
thread_local VTask* tThreadTask = nullptr;
thread_local VTask* tAdoptedTask = nullptr;
thread_local int32_t tPoolNumber = 0;

// The shared pool of negative numbers. A plain mutex, not a critical section:
// critical sections ask for the caller's number.
pthread_mutex_t sPoolMutex = PTHREAD_MUTEX_INITIALIZER;
int32_t sPoolCounter = 0;
// Numbers given back, reused last-in first-out. Never freed: threads may
// still end after the static objects are gone.
std::vector<int32_t>* sFreeNumbers = nullptr;

// Ends the thread's adopted task and gives its number back when the thread
// ends. System key destructors run after those of C++ thread-local objects,
// so toolbox calls made from those still find their number; a call made
// after this one takes a number again and asks for another round.
pthread_key_t sThreadEndKey;
pthread_once_t sThreadEndKeyOnce = PTHREAD_ONCE_INIT;

void GivePoolNumber(int32_t inNumber);

void OnThreadEnd(void*)
{
    if (VTask* adopted = tAdoptedTask) {
        // Destructors of its data still run as the thread's task.
        adopted->StopMessaging();
        adopted->DisposeAllData();
        tAdoptedTask = nullptr;
        adopted->Release();
    }
    if (int32_t number = tPoolNumber; number != 0) {
        tPoolNumber = 0;
        GivePoolNumber(number);
    }
}

void MakeThreadEndKey()
{
    pthread_key_create(&sThreadEndKey, OnThreadEnd);
}

void WatchThreadEnd()
{
    pthread_once(&sThreadEndKeyOnce, MakeThreadEndKey);
    pthread_setspecific(sThreadEndKey, reinterpret_cast<void*>(1));
}

// Returns a number of the shared pool that no live thread or task holds.
int32_t TakePoolNumber()
{
    pthread_mutex_lock(&sPoolMutex);
    int32_t number = 0;
    if (sFreeNumbers != nullptr && !sFreeNumbers->empty()) {
        number = sFreeNumbers->back();
        sFreeNumbers->pop_back();
    } else {
        // 2^31 numbers in use at once cannot happen; wrapping would reach the
        // positive system numbers, so stay at the last one instead.
        if (sPoolCounter > INT32_MIN)
            --sPoolCounter;
        number = sPoolCounter;
    }
    pthread_mutex_unlock(&sPoolMutex);
    return number;
}

void GivePoolNumber(int32_t inNumber)
{
    if (inNumber >= 0)
        return;
    pthread_mutex_lock(&sPoolMutex);
    if (sFreeNumbers == nullptr)
        sFreeNumbers = new (std::nothrow) std::vector<int32_t>;
    if (sFreeNumbers != nullptr) {
        // Without memory for the list the number is simply not reused.
        try {
            sFreeNumbers->push_back(inNumber);
        } catch (const std::bad_alloc&) {
        }
    }
    pthread_mutex_unlock(&sPoolMutex);
}

int32_t ThreadPoolNumber()
{
    int32_t number = tPoolNumber;
    if (number == 0) {
        number = TakePoolNumber();
        tPoolNumber = number;
        WatchThreadEnd();
    }
    return number;
}

uint32_t ThreadStackSize()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    if (size == 0) {
        rlimit limit{};
        if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            size = limit.rlim_cur;
    }
    if (size == 0)
        size = 65536;
    return static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
}

} // namespace

namespace task_p {

VTask* GetThreadTask() { return tThreadTask; }
VTask* GetThreadOrAdoptedTask() { return tThreadTask != nullptr ? tThreadTask : tAdoptedTask; }
void SetThreadTask(VTask* inTask) { tThreadTask = inTask; }

VTask* GetAdoptedTask(bool inCreate)
{
    VTask* task = tAdoptedTask;
    if (task == nullptr && inCreate) {
        int32_t number = ThreadPoolNumber();
        task = new VTask(VTask::EOrigin::Adopted, number);
        if (task != nullptr) {
            tAdoptedTask = task;
            WatchThreadEnd();
        }
    }
    return task;
}

void GiveTaskNumber(int32_t inNumber)
{
    GivePoolNumber(inNumber);
}

uint32_t CurrentTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ticks = static_cast<uint64_t>(now.tv_sec) * 60 + static_cast<uint64_t>(now.tv_nsec) / (1000000000 / 60);
    return static_cast<uint32_t>(ticks);
}

} // namespace task_p

// A member of VTask, here beside the thread's slots so that it reads them
// without a call: every comparison of strings asks for it. A thread without a
// task of its own is not given one here: it works with the process's settings.
VIntlMgr* VTask::GetCurrentIntlManager()
{
    VTask* task = tThreadTask != nullptr ? tThreadTask : tAdoptedTask;
    if (task != nullptr && task->fIntlMgr != nullptr)
        return task->fIntlMgr;
    return VIntlMgr::GetProcessIntlMgr();
}

VTaskMgr::VTaskMgr() = default;

VTaskMgr::~VTaskMgr()
{
    if (fLockMade)
        pthread_mutex_destroy(&fLock);
}

int32_t VTaskMgr::GetCurrentTaskID()
{
    if (VTask* task = tThreadTask)
        return task->fID;
    if (int32_t number = tPoolNumber; number != 0)
        return number;
    return ThreadPoolNumber();
}

int32_t VTaskMgr::GetNewTaskID(VTask*)
{
    return TakePoolNumber();
}

bool VTaskMgr::Init(VProcess*, bool inFibers)
{
    VTaskMgr& mgr = sInstance;
    if (sInstanceInited)
        return true;
    if (!mgr.fLockMade) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mgr.fLock, &attr);
        pthread_mutexattr_destroy(&attr);
        mgr.fLockMade = true;
    }
    IFiberScheduler* scheduler = nullptr;
    if (inFibers)
        scheduler = new VScheduler_roundRobin;
    else
        scheduler = new VScheduler_void;
    if (scheduler == nullptr || !mgr.fPlatform.Init(inFibers)) {
        if (scheduler != nullptr)
            scheduler->Release();
        return false;
    }
    mgr.fScheduler = scheduler;
    VTask* main = new VTask(VTask::EOrigin::Main, static_cast<int32_t>(gettid()));
    if (main == nullptr) {
        mgr.fPlatform.Deinit();
        mgr.fScheduler = nullptr;
        scheduler->Release();
        return false;
    }
    mgr.fMainTask = main;
    tThreadTask = main;
    main->NameThread();
    sInstanceInited = true;
    return true;
}

void VTaskMgr::DeInit()
{
    VTaskMgr& mgr = sInstance;
    if (VTask* main = mgr.fMainTask) {
        mgr.PurgeDeadTasks();
        if (tThreadTask == main)
            main->DisposeAllData();
        mgr.Lock();
        mgr.fMainTask = nullptr;
        main->fState = TaskState_Dead;
        mgr.Unlock();
        if (tThreadTask == main)
            tThreadTask = nullptr;
        main->Release();
    }
    // Messages still delayed are withdrawn.
    mgr.Lock();
    std::vector<DelayedMessage> delayed;
    delayed.swap(mgr.fDelayed);
    IFiberScheduler* scheduler = mgr.fScheduler;
    mgr.fScheduler = nullptr;
    mgr.Unlock();
    for (DelayedMessage& entry : delayed) {
        entry.fMessage->Abort();
        entry.fMessage->Release();
    }
    if (scheduler != nullptr)
        scheduler->Release();
    mgr.fPlatform.Deinit();
    sInstanceInited = false;
}

void VTaskMgr::Lock()
{
    if (fLockMade)
        pthread_mutex_lock(&fLock);
}

void VTaskMgr::Unlock()
{
    if (fLockMade)
        pthread_mutex_unlock(&fLock);
}

VTask* VTaskMgr::RetainTaskByID(int32_t inTaskID)
{
    VTask* found = nullptr;
    Lock();
    for (VTask* task = fMainTask; task != nullptr; task = task->fNext) {
        if (task->fID == inTaskID && task->GetState() != TaskState_Dead) {
            task->Retain();
            found = task;
            break;
        }
    }
    Unlock();
    return found;
}

void VTaskMgr::GetTasks(std::vector<VRefPtr<VTask>>& outTasks)
{
    Lock();
    for (VTask* task = fMainTask; task != nullptr; task = task->fNext)
        outTasks.emplace_back(task);
    Unlock();
}

int32_t VTaskMgr::GetTaskCount(bool inAlive)
{
    int32_t count = 0;
    Lock();
    for (VTask* task = fMainTask; task != nullptr; task = task->fNext) {
        int32_t state = task->GetState();
        if (inAlive ? state <= TaskState_Running : (state == TaskState_Running || state == TaskState_Dying))
            ++count;
    }
    Unlock();
    return count;
}

bool VTaskMgr::KillAllTasks(int32_t inMilliseconds)
{
    if (fMainTask == nullptr || tThreadTask != fMainTask)
        return false;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Killed outside the lock: a task still starting may need it to get going.
        std::vector<VRefPtr<VTask>> running;
        Lock();
        for (VTask* task = fMainTask->fNext; task != nullptr; task = task->fNext) {
            if (task->GetState() >= TaskState_Running)
                running.emplace_back(task);
        }
        Unlock();
        for (auto& task : running)
            task->Kill();
        PurgeDeadTasks();
        Lock();
        bool alone = fMainTask->fNext == nullptr;
        Unlock();
        if (alone)
            return true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= inMilliseconds)
            return false;
        YieldNow();
    }
}

void VTaskMgr::PurgeDeadTasks()
{
    if (fMainTask == nullptr)
        return;
    std::vector<VTask*> dead;
    Lock();
    VTask* previous = fMainTask;
    while (VTask* task = previous->fNext) {
        if (task->GetState() == TaskState_Dead) {
            previous->fNext = task->fNext;
            task->fNext = nullptr;
            dead.push_back(task);
        } else {
            previous = task;
        }
    }
    Unlock();
    // Released outside the lock: a task's destructor may need it.
    for (VTask* task : dead)
        task->Release();
}

void VTaskMgr::RegisterTask(VTask* inTask)
{
    if (inTask == nullptr)
        return;
    PurgeDeadTasks();
    Lock();
    if (fMainTask != nullptr) {
        inTask->Retain();
        inTask->fNext = fMainTask->fNext;
        fMainTask->fNext = inTask;
    }
    Unlock();
}

IFiberScheduler* VTaskMgr::RetainFiberScheduler()
{
    Lock();
    IFiberScheduler* scheduler = fScheduler;
    if (scheduler != nullptr)
        scheduler->Retain();
    Unlock();
    return scheduler;
}

void VTaskMgr::SetFiberScheduler(IFiberScheduler* inScheduler)
{
    if (inScheduler == nullptr)
        return;
    inScheduler->Retain();
    Lock();
    IFiberScheduler* old = fScheduler;
    fScheduler = inScheduler;
    Unlock();
    if (old != nullptr)
        old->Release();
}

void VTaskMgr::Yield()
{
    // Only fibers share a thread: elsewhere there is nobody to give way to.
    VTask* task = tThreadTask;
    if (task == nullptr || !task->fFiber)
        return;
    if (IFiberScheduler* scheduler = RetainFiberScheduler()) {
        scheduler->Yield();
        scheduler->Release();
    }
}

void VTaskMgr::YieldNow()
{
    VTask* task = tThreadTask;
    if (task != nullptr && task->fFiber) {
        if (IFiberScheduler* scheduler = RetainFiberScheduler()) {
            scheduler->YieldNow();
            scheduler->Release();
            return;
        }
    }
    sched_yield();
}

void VTaskMgr::CurrentFiberWaitFlag(const int32_t* inFlag, int32_t inValue)
{
    if (IFiberScheduler* scheduler = RetainFiberScheduler()) {
        scheduler->WaitFlag(inFlag, inValue);
        scheduler->Release();
    }
}

bool VTaskMgr::CurrentFiberWaitFlagWithTimeout(const int32_t* inFlag, int32_t inValue, int32_t inMilliseconds)
{
    bool changed = false;
    if (IFiberScheduler* scheduler = RetainFiberScheduler()) {
        changed = scheduler->WaitFlagWithTimeout(inFlag, inValue, inMilliseconds);
        scheduler->Release();
    }
    return changed;
}

void VTaskMgr::YieldToFiber(VTask* inTask)
{
    fPlatform.YieldToFiber(inTask);
}

void VTaskMgr::FiberStoppedBeingScheduled(VTask* inTask)
{
    if (inTask == nullptr || !inTask->fFiber || inTask == tThreadTask || inTask->GetState() == TaskState_Dead)
        return;
    VInterlocked::CompareExchange(&inTask->fState, TaskState_Running, TaskState_Dying);
    inTask->_SetStateDead();
    PurgeDeadTasks();
}

// --- task data ---

uint32_t VTaskMgr::CreateDataKey(TaskDataDestructor inDestructor)
{
    uint32_t key = 0;
    Lock();
    for (size_t i = 0; i < fDataKeys.size(); ++i) {
        if (fDataKeys[i].fDeleted) {
            fDataKeys[i] = VTaskDataKeyDesc{inDestructor, false};
            key = static_cast<uint32_t>(i + 1);
            break;
        }
    }
    if (key == 0) {
        try {
            fDataKeys.push_back(VTaskDataKeyDesc{inDestructor, false});
            key = static_cast<uint32_t>(fDataKeys.size());
        } catch (const std::bad_alloc&) {
        }
    }
    Unlock();
    return key;
}

void VTaskMgr::DeleteDataKey(uint32_t inKey)
{
    if (inKey == 0 || !sInstanceInited)
        return;
    Lock();
    if (inKey <= fDataKeys.size())
        fDataKeys[inKey - 1].fDeleted = true;
    Unlock();
}

bool VTaskMgr::CheckDataKey(uint32_t inKey)
{
    Lock();
    bool valid = inKey != 0 && inKey <= fDataKeys.size() && !fDataKeys[inKey - 1].fDeleted;
    Unlock();
    return valid;
}

bool VTaskMgr::GetDataKeyDesc(uint32_t inKey, VTaskDataKeyDesc& outDesc)
{
    Lock();
    const bool known = inKey != 0 && inKey <= fDataKeys.size();
    if (known)
        outDesc = fDataKeys[inKey - 1];
    Unlock();
    return known;
}

void VTaskMgr::DisposeData(void** inData, size_t inCount)
{
    for (size_t i = 0; i < inCount; ++i) {
        if (inData[i] == nullptr)
            continue;
        VTaskDataKeyDesc desc;
        if (GetDataKeyDesc(static_cast<uint32_t>(i + 1), desc) && !desc.fDeleted && desc.fDestructor != nullptr)
            desc.fDestructor(inData[i]);
    }
}

// --- delayed messages ---

bool VTaskMgr::RegisterDelayedMessage(VMessage* inMessage, int32_t inMilliseconds)
{
    if (inMessage == nullptr)
        return true;
    // In 64 bits: the longest delay, some 24.8 days, is 128 million ticks.
    // Rounded up: a message is due once the tick count has passed the due
    // tick, and the current tick began up to one tick ago, so a delay cut
    // down to whole ticks would deliver up to a tick early.
    const int64_t delayTicks = (static_cast<int64_t>(inMilliseconds > 0 ? inMilliseconds : 0) * 60 + 999) / 1000;
    bool registered = false;
    Lock();
    const uint32_t due = task_p::CurrentTicks() + static_cast<uint32_t>(delayTicks);
    try {
        fDelayed.push_back(DelayedMessage{inMessage, due});
        inMessage->Retain();
        registered = true;
    } catch (const std::bad_alloc&) {
    }
    Unlock();
    return registered;
}

VMessage* VTaskMgr::_TakeFirstDelayed(bool (*inMatch)(const DelayedMessage&, const void*), const void* inArgument)
{
    VMessage* found = nullptr;
    Lock();
    for (auto it = fDelayed.begin(); it != fDelayed.end(); ++it) {
        if (inMatch(*it, inArgument)) {
            found = it->fMessage;
            fDelayed.erase(it);
            break;
        }
    }
    Unlock();
    return found;
}

void VTaskMgr::_CheckDelayedMessages()
{
    const uint32_t now = task_p::CurrentTicks();
    for (;;) {
        // Due when its time is before now; the difference is taken modulo
        // 2^32, so the tick counter may wrap in between.
        VMessage* due = _TakeFirstDelayed(
            [](const DelayedMessage& inEntry, const void* inNow) {
                return static_cast<int32_t>(*static_cast<const uint32_t*>(inNow) - inEntry.fDue) > 0;
            },
            &now);
        if (due == nullptr)
            return;
        due->RePost();
        due->Release();
    }
}

void VTaskMgr::CancelMessages(IMessageable* inTarget)
{
    for (;;) {
        VMessage* found = _TakeFirstDelayed(
            [](const DelayedMessage& inEntry, const void* inWanted) { return inEntry.fMessage->GetTarget() == inWanted; },
            inTarget);
        if (found == nullptr)
            break;
        found->Abort();
        found->Release();
    }
    // Each task is held while its queue is cancelled: one that is purged
    // meanwhile stays alive until the walk is done with it.
    std::vector<VRefPtr<VTask>> tasks;
    GetTasks(tasks);
    for (auto& task : tasks)
        task->CancelMessages(inTarget);
}

int32_t VTaskMgr::CountMessagesFor(IMessageable* inTarget)
{
    int32_t count = 0;
    Lock();
    for (const DelayedMessage& entry : fDelayed) {
        if (entry.fMessage->GetTarget() == inTarget)
            ++count;
    }
    Unlock();
    std::vector<VRefPtr<VTask>> tasks;
    GetTasks(tasks);
    for (auto& task : tasks)
        count += task->CountMessagesFor(inTarget);
    return count;
}

uint32_t VTaskMgr::GetStackSizeForMainTask()
{
    if (fMainStackSize == 0)
        fMainStackSize = ThreadStackSize();
    return fMainStackSize;
}

uint32_t VTaskMgr::GetDefaultStackSize()
{
    Lock();
    if (fDefaultStackSize == 0)
        fDefaultStackSize = std::min<uint32_t>(GetStackSizeForMainTask(), 1048576);
    uint32_t size = fDefaultStackSize;
    Unlock();
    return size;
}

void VTaskMgr::SetDefaultStackSize(uint32_t inSize)
{
    Lock();
    fDefaultStackSize = inSize;
    Unlock();
}

} // namespace qurn
