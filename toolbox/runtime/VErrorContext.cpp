/*
 * Holds the errors of one scope as shared, reference-counted objects and moves them between scopes
 * and saved bags. PushError is the usual way in: it merges the context's parameters into the
 * error, appends it and takes a reference, and copying, merging and PushErrorsFromBag all go
 * through it. LoadFromBag appends directly instead, which leaves the loaded errors' own parameters
 * as they were saved. Flush, KeepNewest and the destructor give the references back. Filters are
 * only stored and looked up here; a push does not consult them.
 */
#include "VErrorContext.h"

#include "VErrorBase.h"
#include "VBagArray.h"
#include "VValueBag.h"

#include <algorithm>
#include <new>

namespace qurn {

namespace {

constexpr VError kMemoryFull = MakeToolboxError(100);
// Saving and loading share this name. Elements stored under another name are not found, and
// loading then counts 0 errors and succeeds.
const StPackedDictionaryKey kErrorElement("error");

} // namespace

VErrorContext::VErrorContext(const VErrorContext& inOther)
    : VObject(), IRefCountable()
{
    // The bag has to be in place before the loop, because PushError reads it for each error.
    if (inOther.fParameters != nullptr)
        fParameters = static_cast<VValueBag*>(inOther.fParameters->Clone());
    for (VErrorBase* error : inOther.fErrors)
        PushError(error);
    // Assigned after the pushes so that the source's mark wins: it can have been cleared by hand
    // while an out-of-memory error is still listed.
    fFailedForMemory = inOther.fFailedForMemory;
}

VErrorContext::~VErrorContext()
{
    Flush();
    if (fParameters != nullptr)
        fParameters->Release();
}

bool VErrorContext::PushError(VErrorBase* inError)
{
    if (inError == nullptr)
        return false;
    if (inError->GetError() == kMemoryFull)
        fFailedForMemory = true;
    // The error object is shared, so values merged here also show through other contexts that hold
    // it.
    if (fParameters != nullptr)
        inError->GetBag()->UnionClone(fParameters);
    try {
        fErrors.push_back(inError);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Retained only once the append has succeeded, so a failed push leaves the reference count as
    // it was.
    inError->Retain();
    return true;
}

void VErrorContext::PushErrors(const VErrorContext& inOther)
{
    // Pushing a context into itself would grow the vector that the loop below is walking and
    // invalidate its iterators.
    if (&inOther == this)
        return;
    for (VErrorBase* error : inOther.fErrors)
        PushError(error);
    // An out-of-memory failure anywhere in the scope stays known.
    fFailedForMemory = fFailedForMemory || inOther.fFailedForMemory;
}

VValueBag* VErrorContext::GetParametersForPushedErrors(bool inCreate)
{
    if (fParameters == nullptr && inCreate)
        fParameters = new VValueBag;
    return fParameters;
}

VError VErrorContext::SaveToBag(VValueBag& ioBag) const
{
    for (VErrorBase* error : fErrors) {
        VValueBag* saved = new VValueBag;
        if (saved == nullptr)
            return MakeToolboxError(100);
        VError result = error->SaveToBag(*saved);
        if (result == VE_OK)
            ioBag.AddElement(kErrorElement, saved);
        // Drops the creation reference on success and failure alike. Elements added for earlier
        // errors stay in ioBag when a later one fails.
        saved->Release();
        if (result != VE_OK)
            return result;
    }
    return VE_OK;
}

VError VErrorContext::LoadFromBag(const VValueBag& inBag)
{
    VBagArray* saved = inBag.GetElements(kErrorElement);
    int32_t count = saved != nullptr ? saved->GetCount() : 0;
    for (int32_t i = 1; i <= count; ++i) {
        VErrorBase* error = new VErrorBase;
        if (error == nullptr)
            return MakeToolboxError(100);
        VError result = error->LoadFromBag(*saved->GetNth(i));
        if (result == VE_OK) {
            // PushError is bypassed here, so the mark must be set by hand.
            if (error->GetError() == kMemoryFull)
                fFailedForMemory = true;
            fErrors.push_back(error); // takes the creation reference
        } else {
            error->Release();
            return result;
        }
    }
    return VE_OK;
}

void VErrorContext::PushErrorsFromBag(const VValueBag& inBag)
{
    VBagArray* saved = inBag.GetElements(kErrorElement);
    int32_t count = saved != nullptr ? saved->GetCount() : 0;
    for (int32_t i = 1; i <= count; ++i) {
        VErrorBase* error = new VErrorBase;
        if (error == nullptr)
            return;
        VError result = error->LoadFromBag(*saved->GetNth(i));
        if (result == VE_OK)
            PushError(error);
        error->Release();
        if (result != VE_OK)
            return;
    }
}

void VErrorContext::Flush()
{
    std::vector<VErrorBase*> errors;
    // The list is emptied before the first Release, so an error's destructor never runs while the
    // context still lists that error.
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
    // With 66 errors and inCount 64, drop is 2: the errors at indexes 0 and 1 are released, then
    // erased. The out-of-memory mark is not touched, even if the error that set it goes.
    const size_t drop = fErrors.size() - inCount;
    for (size_t i = 0; i < drop; ++i)
        fErrors[i]->Release();
    fErrors.erase(fErrors.begin(), fErrors.begin() + static_cast<std::ptrdiff_t>(drop));
}

} // namespace qurn
