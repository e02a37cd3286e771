#include "DriverPrompt.h"

#include <atomic>

namespace {

std::atomic<PromptForDriverConnectProc> gPromptProc{nullptr};

} // namespace

EPromptResult PromptForDriverConnect(void* inParentWindow, CConnectionKeys& ioKeys)
{
    PromptForDriverConnectProc proc = gPromptProc.load();
    if (proc == nullptr)
        return EPromptResult::kUnavailable;
    return proc(inParentWindow, ioKeys);
}

PromptForDriverConnectProc SetPromptForDriverConnect(PromptForDriverConnectProc inProc)
{
    return gPromptProc.exchange(inProc);
}
