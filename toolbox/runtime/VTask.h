// VTask.h - a task: the toolbox's unit of execution and what it keeps per thread.
//
// Every thread that calls the toolbox has a current task:
// - the main task, made by VTaskMgr::Init on the thread that starts the toolbox;
// - on any other thread (a thread of the host, or any thread before Init), a
//   task adopted for that thread on first need. It carries the thread's
//   number, its error contexts and its international settings, is not listed
//   in the manager's registry, and goes away when the thread ends.
// So errors raised on any thread are recorded in that thread's error context.
//
// Tasks made with the general constructor have no thread of their own yet:
// they keep number 0 and Run refuses them.
#pragma once

#include "IRefCountable.h"
#include "VObject.h"
#include "VError.h"
#include "VRefPtr.h"

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qurn {

class VErrorBase;
class VErrorContext;
class VErrorTaskContext;
class VIntlMgr;
class VString;
class VSyncEvent;
class VTaskMgr;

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

class VTask : public VObject, public IRefCountable {
public:
    // A task to be run later. The creator object is not kept.
    VTask(void* inCreator, uint32_t inStackSize, ETaskStyle inStyle, TaskRunProcPtr inRunProc);
    ~VTask() override;

    VTask(const VTask&) = delete;
    VTask& operator=(const VTask&) = delete;

    // Starts a created task; false when it cannot run (no thread of its own,
    // not in the created state, or called on a thread of no task).
    bool Run();
    // Asks the task to end: running becomes dying. Waits first while another
    // thread's task is still starting.
    void Kill();
    // Ends the current task from inside.
    static void Exit(VTask* inNext);
    // Waits until the task is dead or the time is up; returns whether it is dead.
    // False at once on the task's own thread.
    bool WaitForDeath(int32_t inMilliseconds);

    int32_t GetState() const;
    // State dying or dead; outElapsedTicks (may be null) receives the ticks
    // (1/60 s) since the task began dying, 0 when it is not.
    bool IsDying(uint32_t* outElapsedTicks = nullptr) const;
    int32_t GetID() const { return fID; }
    ETaskStyle GetStyle() const { return fStyle; }
    uint32_t GetKind() const { return fKind; }
    void SetKind(uint32_t inKind) { fKind = inKind; }
    uint32_t GetStackSize();

    // Waits inMilliseconds on any thread; a task's wait ends early on WakeUp.
    static void Sleep(int32_t inMilliseconds);
    // Waits until WakeUp on the main task or a task of its own thread; does
    // nothing on a thread adopted from the host.
    static void Freeze();
    // Ends a Sleep or Freeze of the task (or the next one when it is not waiting).
    void WakeUp();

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

    // International settings of the current task; null when neither the task
    // nor the process has any. The task does not take a reference yet.
    static VIntlMgr* GetCurrentIntlManager();
    static void SetCurrentIntlManager(VIntlMgr* inIntlMgr);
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
    void SetStateDead();
    VErrorTaskContext* RetainOrMakeErrorContext(bool inCreate);

    int32_t fID = 0;
    ETaskStyle fStyle = eTaskStylePreemptive;
    int32_t fState = TaskState_Created;
    uint32_t fDyingSince = 0;
    VTask* fNext = nullptr;
    uint32_t fKind = 0;
    TaskRunProcPtr fRunProc = nullptr;
    uint32_t fStackSize = 0;
    VString* fName = nullptr;
    VErrorTaskContext* fErrorContext = nullptr;
    VIntlMgr* fIntlMgr = nullptr;
    std::vector<VRefPtr<VSyncEvent>>* fDeathWaiters = nullptr;
    VSyncEvent* fWakeEvent = nullptr;
    pthread_t fThread{};
    bool fHasThread = false;
    bool fAdopted = false;
};

} // namespace qurn
