// XLinuxTask_fiber.h - a task on a fiber of the main task's thread.
//
// Made only in a process started with the fibers flag. Run (on the main
// task) creates the fiber and switches to it at once; the task runs until it
// gives way through the scheduler, and when it ends it switches to the task
// that started it. Sleep and Freeze wait through the scheduler on a wake
// counter that WakeUp, from any thread, increments atomically.
#pragma once

#include "XLinuxTask.h"
#include "VFiber.h"

namespace qurn {

// What a fiber knows of its task.
struct _FiberData {
    VTask* fTask;
    int32_t fTaskID;
};

class XLinuxTask_fiber : public XLinuxTask {
public:
    explicit XLinuxTask_fiber(VTask* inTask) : XLinuxTask(inTask, false) {}
    ~XLinuxTask_fiber() override;

    bool Run() override;
    void WakeUp() override;
    void Freeze() override;
    void Sleep(int32_t inMilliseconds) override;
    // Marks the task dead once the switch away from its fiber is complete,
    // and switches to inNext's fiber (the thread's own when null); never returns.
    void Exit(VTask* inNext) override;

    // Installs what every fiber switch does on the fiber it resumes: the
    // thread's current task becomes the fiber's task.
    static void InstallResumeHook();

private:
    static void _Entry(void* inData);

    int32_t fWakeCounter = 0;
};

} // namespace qurn
