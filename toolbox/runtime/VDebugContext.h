// VDebugContext.h - the debug state of one task (see VDebugMgr.h). Only the
// task's own thread touches it.
#pragma once

#include "VObject.h"

#include <cstdint>

namespace qurn {

class VDebugContext : public VObject {
public:
    // Above 0 while the task must not allocate (inside the allocator, say):
    // assertions and errors are not reported, debug messages go straight to
    // standard error.
    int32_t GetLowLevelCount() const { return fLowLevel; }
    void StartLowLevelMode() { ++fLowLevel; }
    void StopLowLevelMode() { if (fLowLevel > 0) --fLowLevel; }

    // Above 0: the notification handler shows nothing.
    int32_t GetNoNotificationCount() const { return fNoNotification; }
    void DisableNotifications() { ++fNoNotification; }
    void EnableNotifications() { if (fNoNotification > 0) --fNoNotification; }

    // Above 0: breakpoint traps are skipped.
    int32_t GetNoBreakCount() const { return fNoBreak; }
    void DisableBreak() { ++fNoBreak; }
    void EnableBreak() { if (fNoBreak > 0) --fNoBreak; }

    // Set while the task makes a report: a report raised by the reporting is dropped.
    bool IsReporting() const { return fReporting; }
    void SetReporting(bool inReporting) { fReporting = inReporting; }

private:
    int32_t fLowLevel = 0;
    int32_t fNoNotification = 0;
    int32_t fNoBreak = 0;
    bool fReporting = false;
};

} // namespace qurn
