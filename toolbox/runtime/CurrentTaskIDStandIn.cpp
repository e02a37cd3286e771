#include "CurrentTaskIDStandIn.h"

#include "VTaskMgr.h"

namespace qurn {

int32_t CurrentTaskIDStandIn()
{
    return VTaskMgr::sInstance.GetCurrentTaskID();
}

} // namespace qurn
