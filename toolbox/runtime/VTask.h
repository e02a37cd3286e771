// VTask.h - a task: the toolbox's unit of execution and what it keeps per thread.
//
// Every thread that calls the toolbox has a current task:
// - the main task, made by VTaskMgr::Init on the thread that starts the toolbox;
// - a task made with the general constructor and run (Run) on a POSIX thread
//   of its own (style preemptive), or, in a process started with the fibers
//   flag, on a fiber of the main task's thread (style fiber);
// - on any other thread (a thread of the host, or any thread before Init), a
//   task adopted for that thread on first need. It carries the thread's
//   number, its error contexts, international settings, message queue and
//   task data, is not listed in the manager's registry (so objects of that
//   thread are not deliverable message targets), and goes away when the
//   thread ends, disposing of its task data.
// So errors raised on any thread are recorded in that thread's error context.
//
// A task runs its run procedure when it has one; otherwise DoInit, then a
// loop of DoRun and its pending messages until it is killed or DoRun answers
// false, then DoDeInit. States: created, starting (Run), running, dying
// (Kill, or the run ended), dead (its thread or fiber has finished).
#pragma once

#include "VMessage.h"
#include "IRefCountable.h"
#include "VDebugContext.h"
#include "VObject.h"
#include "VError.h"
#include "VRefPtr.h"

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qurn {

class IIdleable;
class VErrorBase;
class VErrorContext;
class VErrorTaskContext;
class VIntlMgr;
class VMessage;
class VMessageQueue;
class VString;
class VSyncEvent;
class VTaskMgr;
class VValueBag;
class XLinuxTask;

enum ETaskStyle : int32_t {
    eTaskStylePreemptive = 1,
    eTaskStyleFiber = 3,
};

enum ETaskState : int32_t {
    TaskState_Created = 0,
    TaskState_Starting = 1,
    TaskState_Running = 2,
    TaskState_Dying = 3,
    TaskState_Dead = 4,
};

class VTask;
namespace task_p {
VTask* GetAdoptedTask(bool inCreate);
}
using TaskRunProcPtr = int32_t (*)(VTask* inTask);

class VTask : public VObject, public IMessageable, public IRefCountable {
public:
    // A task to be run later, with its thread (style preemptive, made at once
    // and waiting) or its fiber back end (style fiber, in a process started
    // with the fibers flag). Without a back end (it could not be made, or
    // another style) the task has number 0 and Run refuses it. A stack size
    // of 0 takes the manager's default. The creator object is not kept.
    VTask(void* inCreator, uint32_t inStackSize, ETaskStyle inStyle, TaskRunProcPtr inRunProc);
    ~VTask() override;

    VTask(const VTask&) = delete;
    VTask& operator=(const VTask&) = delete;

    // Starts a created task; false when it cannot run (no back end, not in
    // the created state, called on a thread of no task, or a fiber task not
    // started from the main task).
    bool Run();
    // Asks the task to end: running becomes dying. Waits first while another
    // thread's task is still starting.
    void Kill();
    // Ends the current task from inside: on a task's own thread the thread
    // ends there (pthread_exit, which unwinds the C++ frames of the thread:
    // it terminates the process when it meets a noexcept frame, so do not
    // call it below one); a fiber switches to inNext (the task that started
    // it when null) for good. On the main task and adopted tasks it only
    // marks the task dying.
    static void Exit(VTask* inNext);
    // Waits until the task is dead or the time is up, running the caller's
    // own messages meanwhile; returns whether it is dead. False at once on
    // the task's own thread.
    bool WaitForDeath(int32_t inMilliseconds);

    int32_t GetState() const;
    // State dying or dead; outElapsedTicks (may be null) receives the ticks
    // (1/60 s) since the task began dying, 0 when it is not.
    bool IsDying(uint32_t* outElapsedTicks = nullptr) const;
    int32_t GetID() const { return fID; }
    ETaskStyle GetStyle() const { return fStyle; }
    // The task runs as a fiber (fiber tasks, and the main task of a process started with fibers).
    bool IsFiber() const { return fFiber; }
    uint32_t GetKind() const { return fKind; }
    void SetKind(uint32_t inKind) { fKind = inKind; }
    void* GetKindData() const { return fKindData; }
    void SetKindData(void* inData) { fKindData = inData; }
    uint32_t GetStackSize();

    // Waits inMilliseconds on any thread; a task's wait ends early on WakeUp.
    static void Sleep(int32_t inMilliseconds);
    // Waits until WakeUp on the main task or a task of its own; does nothing
    // on a thread adopted from the host.
    static void Freeze();
    // Ends a Sleep or Freeze of the task (or the next one when it is not
    // waiting). Any thread may call it.
    void WakeUp();

    // The task's thread; false when it has none.
    bool GetSystemID(pthread_t& outThread) const;
    // System and user CPU seconds of the task's thread; false without one.
    bool GetCPUTimes(double& outSystem, double& outUser) const;
    // CPU time over wall time since the previous call (a fraction of one processor).
    bool GetCPUUsage(double& outUsage) const;
    XLinuxTask* GetBackEnd() const { return fBackEnd; }

    // The calling thread's task, adopted for it when it has none; null only
    // when no memory can be had. Not retained.
    static VTask* GetCurrent();
    static int32_t GetCurrentID();
    static bool IsCurrentMain();
    // The task was adopted for a thread that is no task of the manager.
    bool IsAdopted() const { return fAdopted; }

    // Names the task; on the current task the thread takes the name as well,
    // in UTF-8 cut to the 15 bytes that the system keeps.
    void SetName(const VString& inName);
    // The name; empty when none was set.
    void GetName(VString& outName) const;
    // The task's bag of properties, retained; null when none was set.
    VValueBag* RetainProperties() const;
    // The task retains the bag (null clears) and releases the one it held.
    void SetProperties(const VValueBag* inProperties);

    // International settings of the current task; null when neither the task
    // nor the process has any. A task holds one reference on its settings.
    static VIntlMgr* GetCurrentIntlManager();
    static void SetCurrentIntlManager(VIntlMgr* inIntlMgr);
    // Makes new settings of the dialect (for text and collation) current on
    // the calling task; nothing changes when they cannot be made.
    static void SetCurrentDialectCode(int32_t inDialect, uint8_t inOptions = 1);
    // The dialect of the task's settings (the process's when it has none).
    int32_t GetDialectCode() const;
    // The wildcard character of the current settings; '@' when there are none.
    static uint16_t GetWildChar();

    // The current task's error contexts, made when inCreate; null when not made.
    static VErrorTaskContext* GetErrorContext(bool inCreate);
    // Records an error on the current task; false for null or when it could
    // not be recorded. The task keeps its own reference.
    static bool PushError(VErrorBase* inError);
    // PushError, then releases the caller's reference.
    static bool PushRetainedError(VErrorBase* inError);
    // Records every error of a context on the current task.
    static void PushErrors(const VErrorContext* inContext);
    // Empties the current task's innermost error context.
    static void FlushErrors();
    // The last error code of the task's innermost context and its out-of-memory mark.
    VError GetLastError() const;
    bool FailedForMemory() const;

    // Task-local data of the current task, by key (VTaskMgr::CreateDataKey).
    // Key 0, a key beyond what the task stored, and a thread without a task give null.
    static void* GetCurrentData(uint32_t inKey);
    // Stores the datum under the key (key 0 is ignored; the key need not exist).
    static void SetCurrentData(uint32_t inKey, void* inDatum);
    // Calls the keys' destructors on the task's data and empties it (the
    // task's own thread only, as at the task's end).
    void DisposeAllData();

    // The task's message queue, made on first use by AddMessage,
    // RetainMessageQueueSyncEvent and _AllocateMessageQueueIfNeeded; the
    // others do nothing without one.
    // Makes the queue when there is none (two threads at once make one);
    // answers whether the task has a queue afterwards.
    bool _AllocateMessageQueueIfNeeded();
    bool AddMessage(VMessage* inMessage);
    bool RemoveMessage(VMessage* inMessage);
    void CancelMessages(IMessageable* inTarget);
    int32_t CountMessagesFor(IMessageable* inTarget);
    bool IsAnyMessagePending();
    // Wakes the task's wait for messages without a message.
    void SetMessageQueueEvent();
    // The queue's event, retained; null when no queue could be made.
    VSyncEvent* RetainMessageQueueSyncEvent();

    // Message loop steps of the current task (false / null on no task).
    // Executes the pending messages; without any, an idle pass when inIdle.
    // Returns whether a message ran.
    static bool ExecuteMessages(bool inIdle);
    // The same after waiting up to inMilliseconds for a message.
    static bool ExecuteMessagesWithTimeout(int32_t inMilliseconds, bool inIdle);
    static VMessage* RetainMessageWithTimeout(int32_t inMilliseconds);
    // The same steps on this task (its own thread).
    bool _ExecuteMessages(VMessage* inMessage, bool inIdle);
    VMessage* _RetainMessageWithTimeout(int32_t inMilliseconds);
    // An idle pass when more ticks than the idle period passed since the
    // last one: DoIdle, the idlers, due delayed messages. Whether one ran.
    bool _CheckIdleEvents();
    // The task's debug state (VDebugMgr.h); its own thread only.
    VDebugContext& GetDebugContext() { return fDebugContext; }

    // Minimum ticks between idle passes (1 at creation).
    void SetIdlePeriod(uint32_t inTicks) { fIdlePeriod = inTicks; }

    // Idle objects (any thread may register and unregister; null is ignored).
    void RegisterIdler(IIdleable* inIdler);
    // When the task is calling the idler at that moment on another thread,
    // waits until it has left it.
    void UnregisterIdler(IIdleable* inIdler);
    // On the task's own thread: calls each registered idler in order,
    // stopping when the list changes meanwhile.
    void CallIdlers();

    // Runs the task on its own thread or fiber (called by its back end).
    void _Run();
    // Dying becomes dead; the death waiters wake.
    void _SetStateDead();

protected:
    virtual void DoInit() {}
    virtual void DoDeInit() {}
    virtual bool DoRun() { return true; }
    virtual void DoIdle() {}
    virtual void DoPrepareToDie() {}

private:
    friend class VTaskMgr;
    friend VTask* task_p::GetAdoptedTask(bool inCreate);

    enum class EOrigin { Main, Adopted };
    // The main task or a thread's adopted task, running on the calling thread.
    VTask(EOrigin inOrigin, int32_t inID);

    void NameThread();
    std::string GetNameUTF8() const;
    // The event that Sleep and Freeze wait on, made on first use; retained.
    VSyncEvent* RetainWakeEvent();
    VErrorTaskContext* RetainOrMakeErrorContext(bool inCreate);
    VMessageQueue* _GetMessageQueue() const;
    // Ends what the task keeps for its run: messaging, queued messages, data.
    void _EndRun();
    // Waits on the fiber scheduler while the wait flag is 0 (at most
    // inMilliseconds; negative: no limit).
    void _FiberWait(int32_t inMilliseconds);

    XLinuxTask* fBackEnd = nullptr;
    int32_t fID = 0;
    ETaskStyle fStyle = eTaskStylePreemptive;
    int32_t fState = TaskState_Created;
    uint32_t fDyingSince = 0;
    VTask* fNext = nullptr;
    uint32_t fLastIdle = 0;
    uint32_t fIdlePeriod = 1;
    void* fStackBase = nullptr;
    uint32_t fKind = 0;
    void* fKindData = nullptr;
    TaskRunProcPtr fRunProc = nullptr;
    VString* fName = nullptr;
    const VValueBag* fProperties = nullptr;
    VMessageQueue* fMessageQueue = nullptr;
    uint32_t fStackSize = 0;
    VErrorTaskContext* fErrorContext = nullptr;
    bool fFiber = false;
    bool fPreemptive = true;
    std::vector<IIdleable*> fIdlers;
    int32_t fCallingIdlers = 0;
    // The idler that CallIdlers is calling right now, for UnregisterIdler.
    IIdleable* fIdlerInCall = nullptr;
    std::vector<void*> fData;
    VIntlMgr* fIntlMgr = nullptr;
    std::vector<VRefPtr<VSyncEvent>>* fDeathWaiters = nullptr;
    int32_t fWaitFlag = 0;
    VSyncEvent* fWakeEvent = nullptr;
    pthread_t fThread{};
    bool fHasThread = false;
    bool fAdopted = false;
    VDebugContext fDebugContext;
};

} // namespace qurn
