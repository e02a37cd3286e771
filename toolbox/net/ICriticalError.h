// ICriticalError.h - the host application's hook for critical network errors.
#pragma once

#include "VError.h"

namespace qurn {

class ICriticalError {
public:
    virtual ~ICriticalError() = default;
    // Told of one critical network error; the network layer uses no result.
    virtual void SignalCriticalError(VError inError) = 0;
};

} // namespace qurn
