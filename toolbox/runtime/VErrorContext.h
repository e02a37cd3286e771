// VErrorContext.h - the errors recorded in one scope.
//
// A context holds its errors oldest first, each with a reference of its own,
// the codes its scope expects (filtered codes), an out-of-memory mark set
// when a 'qurn' 100 error arrives, and two flags: silent (its errors are not
// reported to a debugger) and keep (its errors pass to the enclosing context
// when it closes). Codes are compared whole: component and number.
#pragma once

#include "IRefCountable.h"
#include "VObject.h"
#include "VError.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace qurn {

class VErrorBase;
class VValueBag;

class VErrorContext : public VObject, public IRefCountable {
public:
    // No errors, no filters, mark and silent clear, keep set.
    VErrorContext() = default;
    // A new keeping, non-silent context with a clone of the parameter bag and
    // the same errors (shared, the parameters applied to each) and mark;
    // filters are not copied.
    VErrorContext(const VErrorContext& inOther);
    ~VErrorContext() override;

    VErrorContext& operator=(const VErrorContext&) = delete;

    // Copies the context's parameters into the error's bag, then appends the
    // error with a reference of its own; false for null.
    bool PushError(VErrorBase* inError);
    // Appends every error of inOther in order; the out-of-memory mark is set
    // when either context has it.
    void PushErrors(const VErrorContext& inOther);
    // Releases every error and clears the out-of-memory mark.
    void Flush();

    // Oldest and newest error, not retained; null when empty.
    VErrorBase* GetFirst() const;
    VErrorBase* GetLast() const;
    // Code of the newest error; 0 when empty.
    VError GetLastError() const;
    // The oldest error with exactly this code, not retained; null when none.
    VErrorBase* Find(VError inError) const;
    // Whether some error has one of the codes.
    bool FindAny(std::initializer_list<VError> inErrors) const;

    size_t GetErrorCount() const { return fErrors.size(); }
    VErrorBase* GetErrorAt(size_t inIndex) const { return inIndex < fErrors.size() ? fErrors[inIndex] : nullptr; }
    bool IsEmpty() const { return fErrors.empty(); }
    // True when the context holds errors.
    bool DebugDisplay() const { return !fErrors.empty(); }

    bool FailedForMemory() const { return fFailedForMemory; }
    void SetFailedForMemory(bool inFailed) { fFailedForMemory = inFailed; }
    bool IsSilent() const { return fSilent; }
    void SetSilent(bool inSilent) { fSilent = inSilent; }
    bool IsKeepingErrors() const { return fKeep; }
    void SetKeepingErrors(bool inKeep) { fKeep = inKeep; }

    void AddErrorToFilter(VError inError) { fFilters.push_back(inError); }
    bool IsErrorFiltered(VError inError) const;
    bool HasFilters() const { return !fFilters.empty(); }
    void ClearFilters() { fFilters.clear(); }

    // The bag whose attributes and elements are copied into every pushed
    // error; null when there is none and inCreate is false. Owned by the context.
    VValueBag* GetParametersForPushedErrors(bool inCreate);
    bool HasParameters() const { return fParameters != nullptr; }

    // Adds each error, oldest first, as an element "error" of ioBag. Returns 0.
    VError SaveToBag(VValueBag& ioBag) const;
    // Appends one error per "error" element, without applying the context's
    // parameters; stops at the first that fails to load and returns its code.
    VError LoadFromBag(const VValueBag& inBag);
    // As LoadFromBag, but each loaded error goes through PushError.
    void PushErrorsFromBag(const VValueBag& inBag);

    // Drops the oldest errors until at most inCount remain.
    void KeepNewest(size_t inCount);

private:
    std::vector<VErrorBase*> fErrors;
    std::vector<VError> fFilters;
    VValueBag* fParameters = nullptr;
    bool fFailedForMemory = false;
    bool fSilent = false;
    bool fKeep = true;
};

} // namespace qurn
