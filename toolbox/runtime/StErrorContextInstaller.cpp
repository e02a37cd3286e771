#include "StErrorContextInstaller.h"

#include "VErrorContext.h"
#include "VErrorTaskContext.h"
#include "VTask.h"

#include <new>

namespace qurn {

StErrorContextInstaller::StErrorContextInstaller(bool inKeep, bool inSilent)
{
    _Init(inKeep, inSilent);
}

StErrorContextInstaller::StErrorContextInstaller(std::initializer_list<VError> inFilteredErrors)
{
    _Init(true, false);
    if (fContext != nullptr) {
        for (VError error : inFilteredErrors)
            fContext->AddErrorToFilter(error);
    }
}

void StErrorContextInstaller::_Init(bool inKeep, bool inSilent)
{
    fSilent = inSilent;
    // Held for the scope, so that a task ending inside it cannot pull the stack away.
    fTaskContext = VTask::GetErrorContext(true);
    if (fTaskContext != nullptr)
        fTaskContext->Retain();
    if (fTaskContext != nullptr) {
        fContext = fTaskContext->PushNewContext(inKeep, inSilent);
    } else {
        // No memory for the thread's error stack: a detached context still
        // lets the scope read and fill it.
        fContext = new VErrorContext;
        if (fContext != nullptr) {
            fContext->SetKeepingErrors(inKeep);
            fContext->SetSilent(inSilent);
        }
    }
}

StErrorContextInstaller::~StErrorContextInstaller()
{
    if (fContext == nullptr) {
        if (fTaskContext != nullptr)
            fTaskContext->Release();
        return;
    }
    if (fTaskContext != nullptr) {
        fTaskContext->PopContext();
        fTaskContext->RecycleContext(fContext);
        fTaskContext->Release();
    } else {
        fContext->Release();
    }
}

VError StErrorContextInstaller::GetLastError() const
{
    return fContext != nullptr ? fContext->GetLastError() : VE_OK;
}

} // namespace qurn
