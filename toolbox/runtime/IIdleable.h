// IIdleable.h - objects that want regular idle time from a task.
//
// An idle object registers with one task and is called (DoIdle) at that
// task's idle passes, in the task's own thread, while its idling flag is set.
// StopIdling, or destroying the object, unregisters it from any thread: when
// the task is calling it at that moment, the call waits until the task has
// left the object, so the object may be destroyed right after.
//
// XIdleMessage calls an idle object and posts a successor of itself to the
// current task, so the object is called again at the next idle pass after
// the tick count has moved on; the chain ends when the object stops idling.
#pragma once

#include "VMessage.h"

#include <cstdint>

namespace qurn {

class VTask;

class IIdleable {
public:
    IIdleable() = default;
    virtual ~IIdleable();

    IIdleable(const IIdleable&) = delete;
    IIdleable& operator=(const IIdleable&) = delete;

    // Sets the idling flag and registers with the task (once); moving to
    // another task unregisters from the one held.
    void StartIdling(VTask* inTask);
    // The same with the calling thread's task; without one, only stops
    // idling on the task held.
    void StartIdling();
    void StopIdling();
    // DoIdle when the idling flag is set.
    void Idle();
    bool IsIdling() const;
    // The task held, not retained; null when none.
    VTask* GetIdlingTask() const { return fTask; }

protected:
    virtual void DoIdle() {}

private:
    VTask* fTask = nullptr;
    int32_t fIdling = 0;
};

class XIdleMessage : public VMessage {
public:
    explicit XIdleMessage(IIdleable* inIdler) : fIdler(inIdler) {}

protected:
    void DoExecute() override;

private:
    IIdleable* fIdler;
};

} // namespace qurn
