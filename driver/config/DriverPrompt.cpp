/*
 * Asks the user for connection values, through an installed prompt function or else through the
 * setup helper. The helper path copies the keys into a request, runs the helper and copies the
 * reply back only when the user confirmed.
 */
#include "DriverPrompt.h"

#include "OdbcIniStore.h"
#include "SetupHelper.h"
#include "StringUtils.h"

#include <atomic>

namespace {

// Null stands for the setup helper; atomic, so a prompt can be swapped while another thread
// connects.
std::atomic<PromptForDriverConnectProc> gPromptProc{nullptr};

// The connect window of the setup helper over keys 1 to 16.
EPromptResult PromptThroughHelper(CConnectionKeys& ioKeys, std::string& outWhy)
{
    kyvo::SetupRequest request;
    request.request = kyvo::kSetupRequestPrompt;
    request.driverPath = kyvo::OdbcIniDriverPath();
    // The window's title names the data source.
    request.name = StringUtils::ToUTF8(ioKeys.Get(eKey_DSN));
    // The DSN has no slot in the helper's values, hence key - 1: Description (1) goes to slot 0,
    // Windev (16) to slot 15.
    for (int32_t key = eKey_Description; key < kConnectionKeyCount; ++key)
        if (ioKeys.Has(key))
            request.values[key - 1] = StringUtils::ToUTF8(ioKeys.Get(key));
    kyvo::SetupReply reply;
    if (kyvo::RunSetupHelper(request, reply, outWhy) != kyvo::ESetupRun::kDone)
        return EPromptResult::kUnavailable;
    // A window that could not be shown is no user's cancel.
    if (!reply.result) {
        if (reply.error.empty())
            return EPromptResult::kCancelled;
        outWhy = reply.error;
        return EPromptResult::kUnavailable;
    }
    // A key without a value in the reply is removed, so nothing from before the dialog survives
    // except the DSN.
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

EPromptResult PromptForDriverConnect(void* inParentWindow, CConnectionKeys& ioKeys, std::string* outWhy)
{
    std::string why;
    // Read once, so the null test and the call use the same pointer.
    PromptForDriverConnectProc proc = gPromptProc.load();
    const EPromptResult result = proc == nullptr ? PromptThroughHelper(ioKeys, why) : proc(inParentWindow, ioKeys);
    if (outWhy != nullptr)
        *outWhy = result == EPromptResult::kUnavailable ? why : std::string();
    return result;
}

PromptForDriverConnectProc SetPromptForDriverConnect(PromptForDriverConnectProc inProc)
{
    return gPromptProc.exchange(inProc);
}
