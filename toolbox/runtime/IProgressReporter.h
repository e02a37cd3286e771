// IProgressReporter.h - what a byte stream needs of a progress indicator.
//
// The stream sits below the progress indicator (VProgressIndicator.h): it
// holds its indicator through this interface, which the indicator alone
// implements. A reporter is shared by reference count: the stream retains the
// one attached to it and releases it when it is replaced or the stream goes.
#pragma once

#include <cstdint>

#include "IRefCountable.h"

namespace qurn {

class VString;

class IProgressReporter : public IRefCountable {
public:
    ~IProgressReporter() override;

    // Opens a nested session: a maximum of 0 or below when the end is unknown.
    virtual void BeginReportSession(int64_t inMaximum, const VString& inMessage) = 0;
    // Advances the innermost session; false asks the caller to stop its work.
    virtual bool ReportIncrement(int64_t inDelta) = 0;
    // Closes the innermost session.
    virtual void EndReportSession() = 0;
};

} // namespace qurn
