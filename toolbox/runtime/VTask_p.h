// VTask_p.h - the calling thread's task slots, shared by the task and its manager.
#pragma once

#include <cstdint>

namespace qurn {

class VTask;

namespace task_p {

// The task that runs on the calling thread (main task or a task's own thread); null otherwise.
VTask* GetThreadTask();
void SetThreadTask(VTask* inTask);

// The task adopted for a thread that is no task; made on first need, released when the thread ends.
VTask* GetAdoptedTask(bool inCreate);
// The thread's task, else its adopted one, else null; never makes a task.
VTask* GetThreadOrAdoptedTask();

// Gives a number of the shared pool back (numbers 0 and up are ignored).
void GiveTaskNumber(int32_t inNumber);

// Ticks (1/60 s) of the monotonic clock.
uint32_t CurrentTicks();

} // namespace task_p
} // namespace qurn
