#include "VTaskMgr.h"

#include "VTask.h"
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

uint32_t CurrentTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ticks = static_cast<uint64_t>(now.tv_sec) * 60 + static_cast<uint64_t>(now.tv_nsec) / (1000000000 / 60);
    return static_cast<uint32_t>(ticks);
}

} // namespace task_p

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

bool VTaskMgr::Init(VProcess*)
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
    VTask* main = new VTask(VTask::EOrigin::Main, static_cast<int32_t>(gettid()));
    if (main == nullptr)
        return false;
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
        mgr.Lock();
        mgr.fMainTask = nullptr;
        main->fState = TaskState_Dead;
        mgr.Unlock();
        if (tThreadTask == main)
            tThreadTask = nullptr;
        main->Release();
    }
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
            // Numbers of the shared pool go back to it; system numbers belong to their thread.
            if (task->fID < 0 && !task->fHasThread)
                GivePoolNumber(task->fID);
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

void VTaskMgr::Yield()
{
    // Only fibers share a thread; there are none, so a thread has nobody to yield to.
}

void VTaskMgr::YieldNow()
{
    sched_yield();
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
