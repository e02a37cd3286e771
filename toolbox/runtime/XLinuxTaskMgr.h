// XLinuxTaskMgr.h - the task manager's platform part: making back ends, the
// fibers setting and the threading model.
#pragma once

#include "VTask.h"

#include <cstdint>

namespace qurn {

class XLinuxTask;

class XLinuxTaskMgr {
public:
    // With inFibers the calling thread becomes a fiber (its task not known yet).
    bool Init(bool inFibers);
    void Deinit();

    bool IsFibers() const { return fFibers; }
    // The back end of the main task: the calling thread.
    XLinuxTask* CreateMain(VTask* inTask, int32_t inTaskID);
    // Style preemptive: a thread of its own (null when it cannot be made);
    // style fiber: a fiber back end when the process runs fibers, else null.
    XLinuxTask* Create(VTask* inTask, ETaskStyle inStyle);
    // Switches to the task's fiber when it shares the caller's group.
    void YieldToFiber(VTask* inTask);
    // "ThreadingModel" from the environment: "longjmp" (0) or "NewThread"
    // (1), in any letter case; anything else gives 0. True for 0.
    bool IsFibersThreadingModel();
    static int32_t ParseThreadingModel(const char* inValue);

private:
    bool fFibers = false;
    int32_t fThreadingModel = -1;
};

} // namespace qurn
