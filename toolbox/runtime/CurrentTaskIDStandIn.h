// CurrentTaskIDStandIn.h - the calling thread's task number, for code written
// before the task manager. Prefer VTaskMgr::sInstance.GetCurrentTaskID().
#pragma once

#include <cstdint>

namespace qurn {

// Same as VTaskMgr::sInstance.GetCurrentTaskID(): never 0, distinct among live threads.
int32_t CurrentTaskIDStandIn();

} // namespace qurn
