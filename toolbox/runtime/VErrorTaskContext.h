// VErrorTaskContext.h - the stack of error contexts of one task.
//
// The innermost context receives every new error. A scope opens a context
// (see StErrorContextInstaller), and closing it passes its errors to the
// enclosing context when it keeps them, or drops them. The outermost (base)
// context collects what no scope took; it keeps only the newest
// kMaxBaseErrors errors so that a long-lived thread does not pile them up.
//
// An error whose code a context of the stack filters is expected by its
// scope: it is neither recorded nor reported, and the scope's other errors
// are kept as usual.
//
// A task context belongs to one thread and takes no lock.
#pragma once

#include "IRefCountable.h"
#include "VObject.h"
#include "VError.h"

#include <cstddef>
#include <vector>

namespace qurn {

class VErrorBase;
class VErrorContext;
class VValueBag;

class VErrorTaskContext : public VObject, public IRefCountable {
public:
    static constexpr size_t kMaxBaseErrors = 64;

    VErrorTaskContext();
    ~VErrorTaskContext() override;

    VErrorTaskContext(const VErrorTaskContext&) = delete;
    VErrorTaskContext& operator=(const VErrorTaskContext&) = delete;

    // Records the error in the innermost context (opening a base context when
    // the stack is empty). outSilent (may be null) receives whether the error
    // is not to be reported: a silent context on the stack, or a filtered code.
    // False for null or when nothing could be allocated.
    bool PushError(VErrorBase* inError, bool* outSilent = nullptr);
    // Pushes every error of the context, oldest first, through PushError; null does nothing.
    void PushErrorsFromContext(const VErrorContext* inContext);

    // Opens a context on top of the stack; returns it retained (null without memory).
    VErrorContext* PushNewContext(bool inKeep, bool inSilent);
    // Closes the innermost context, passing its errors on when it keeps them.
    void PopContext();
    // Passes the innermost context's errors on when it keeps them, then
    // empties it and sets its silent flag; the context stays open.
    void MergeAndFlushLastContext(bool inSilent);
    // Keeps an empty, plain context with no other reference for the next
    // PushNewContext; otherwise releases it. Takes over the caller's reference.
    void RecycleContext(VErrorContext* inContext);
    bool HasRecycledContext() const { return fRecycled != nullptr; }

    // Empties the innermost context.
    void Flush();

    // The oldest error of the outermost context that holds any; not retained.
    VErrorBase* GetFirst() const;
    // The newest error of the innermost context that holds any; not retained.
    VErrorBase* GetLast() const;
    // The newest code of the innermost context only; 0 when it is empty.
    VError GetLastError() const;
    bool FailedForMemory() const;
    // The first error with this code, outermost context first.
    VErrorBase* Find(VError inError) const;
    bool IsErrorFiltered(VError inError) const;
    // Appends every error of every context, outermost first, to ioContext.
    void GetErrors(VErrorContext& ioContext) const;

    // Adds to the bag one "__ERROR" element per error of the current task's
    // task context (gathered as GetErrors does), with the attributes
    // "message" (the description), "componentSignature" (the component's four
    // characters) and "errCode" (the error number). Nothing happens when the
    // current task has no task context yet.
    static void BuildErrorStack(VValueBag& ioBag);

    size_t GetDepth() const { return fStack.size(); }
    // Context at a depth (0 = base), not retained; null when out of range.
    VErrorContext* GetContextAt(size_t inDepth) const { return inDepth < fStack.size() ? fStack[inDepth] : nullptr; }

private:
    void TrimBase();

    VErrorContext* fRecycled = nullptr;
    std::vector<VErrorContext*> fStack;
};

} // namespace qurn
