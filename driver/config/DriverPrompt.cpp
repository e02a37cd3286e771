#include "DriverPrompt.h"

#include "OdbcIniStore.h"
#include "SetupHelper.h"
#include "StringUtils.h"

#include <atomic>

namespace {

std::atomic<PromptForDriverConnectProc> gPromptProc{nullptr};

// The connect window of the setup helper over keys 1 to 16.
EPromptResult PromptThroughHelper(void*, CConnectionKeys& ioKeys)
{
    kyvo::SetupRequest request;
    request.request = kyvo::kSetupRequestPrompt;
    request.driverPath = kyvo::OdbcIniDriverPath();
    // The window's title names the data source.
    request.name = StringUtils::ToUTF8(ioKeys.Get(eKey_DSN));
    for (int32_t key = eKey_Description; key < kConnectionKeyCount; ++key)
        if (ioKeys.Has(key))
            request.values[key - 1] = StringUtils::ToUTF8(ioKeys.Get(key));
    kyvo::SetupReply reply;
    std::string why;
    if (kyvo::RunSetupHelper(request, reply, why) != kyvo::ESetupRun::kDone)
        return EPromptResult::kUnavailable;
    // A window that could not be shown is no user's cancel.
    if (!reply.result)
        return reply.error.empty() ? EPromptResult::kCancelled : EPromptResult::kUnavailable;
    for (int32_t key = eKey_Description; key < kConnectionKeyCount; ++key) {
        const auto& value = reply.values[key - 1];
        if (value.has_value())
            ioKeys.Set(key, qurn::VString(value->c_str()));
        else
            ioKeys.Remove(key);
    }
    return EPromptResult::kConfirmed;
}

} // namespace

EPromptResult PromptForDriverConnect(void* inParentWindow, CConnectionKeys& ioKeys)
{
    PromptForDriverConnectProc proc = gPromptProc.load();
    if (proc == nullptr)
        return PromptThroughHelper(inParentWindow, ioKeys);
    return proc(inParentWindow, ioKeys);
}

PromptForDriverConnectProc SetPromptForDriverConnect(PromptForDriverConnectProc inProc)
{
    return gPromptProc.exchange(inProc);
}
