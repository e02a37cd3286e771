#include "VErrorContext.h"

#include "VErrorBase.h"

#include <algorithm>

namespace qurn {

namespace {

constexpr VError kMemoryFull = MakeToolboxError(100);

} // namespace

VErrorContext::VErrorContext(const VErrorContext& inOther)
    : VObject(), IRefCountable()
{
    for (VErrorBase* error : inOther.fErrors)
        PushError(error);
    fFailedForMemory = inOther.fFailedForMemory;
}

VErrorContext::~VErrorContext()
{
    Flush();
}

bool VErrorContext::PushError(VErrorBase* inError)
{
    if (inError == nullptr)
        return false;
    if (inError->GetError() == kMemoryFull)
        fFailedForMemory = true;
    try {
        fErrors.push_back(inError);
    } catch (const std::bad_alloc&) {
        return false;
    }
    inError->Retain();
    return true;
}

void VErrorContext::PushErrors(const VErrorContext& inOther)
{
    if (&inOther == this)
        return;
    for (VErrorBase* error : inOther.fErrors)
        PushError(error);
    // An out-of-memory failure anywhere in the scope stays known.
    fFailedForMemory = fFailedForMemory || inOther.fFailedForMemory;
}

void VErrorContext::Flush()
{
    std::vector<VErrorBase*> errors;
    errors.swap(fErrors);
    for (VErrorBase* error : errors)
        error->Release();
    fFailedForMemory = false;
}

VErrorBase* VErrorContext::GetFirst() const
{
    return fErrors.empty() ? nullptr : fErrors.front();
}

VErrorBase* VErrorContext::GetLast() const
{
    return fErrors.empty() ? nullptr : fErrors.back();
}

VError VErrorContext::GetLastError() const
{
    return fErrors.empty() ? VE_OK : fErrors.back()->GetError();
}

VErrorBase* VErrorContext::Find(VError inError) const
{
    for (VErrorBase* error : fErrors) {
        if (error->GetError() == inError)
            return error;
    }
    return nullptr;
}

bool VErrorContext::FindAny(std::initializer_list<VError> inErrors) const
{
    for (VError wanted : inErrors) {
        if (Find(wanted) != nullptr)
            return true;
    }
    return false;
}

bool VErrorContext::IsErrorFiltered(VError inError) const
{
    return std::find(fFilters.begin(), fFilters.end(), inError) != fFilters.end();
}

void VErrorContext::KeepNewest(size_t inCount)
{
    if (fErrors.size() <= inCount)
        return;
    const size_t drop = fErrors.size() - inCount;
    for (size_t i = 0; i < drop; ++i)
        fErrors[i]->Release();
    fErrors.erase(fErrors.begin(), fErrors.begin() + static_cast<std::ptrdiff_t>(drop));
}

} // namespace qurn
