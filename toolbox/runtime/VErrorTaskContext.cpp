/*
 * Keeps a stack of error contexts and decides where a raised error lands. PushError discards
 * expected codes, opens a base context when the stack is empty and appends to the innermost one;
 * PopContext and MergeAndFlushLastContext later hand kept errors one level outward, until they
 * reach the trimmed base. The stack owns one reference to each of its contexts. PushNewContext
 * gives its caller a second one, which can be handed to RecycleContext after the pop so that an
 * empty context is used again.
 */
#include "VErrorTaskContext.h"

#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VLong.h"
#include "VString.h"
#include "VTask.h"
#include "VValueBag.h"

#include <new>

namespace qurn {

// One spare context is made up front, so the first PushNewContext does not have to allocate one.
VErrorTaskContext::VErrorTaskContext()
    : fRecycled(new VErrorContext)
{
}

VErrorTaskContext::~VErrorTaskContext()
{
    if (fRecycled != nullptr)
        fRecycled->Release();
    for (VErrorContext* context : fStack)
        context->Release();
}

void VErrorTaskContext::TrimBase()
{
    if (!fStack.empty())
        fStack.front()->KeepNewest(kMaxBaseErrors);
}

bool VErrorTaskContext::PushError(VErrorBase* inError, bool* outSilent)
{
    if (outSilent != nullptr)
        *outSilent = false;
    if (inError == nullptr)
        return false;
    // Checked before the stack is touched, so an expected code does not even open a base context.
    // It still counts as a successful push, hence true.
    if (IsErrorFiltered(inError->GetError())) {
        // The scope expects this code: it is no failure, so it is not kept.
        if (outSilent != nullptr)
            *outSilent = true;
        return true;
    }
    if (fStack.empty()) {
        VErrorContext* base = new VErrorContext;
        if (base == nullptr)
            return false;
        try {
            fStack.push_back(base);
        } catch (const std::bad_alloc&) {
            base->Release();
            return false;
        }
    }
    if (!fStack.back()->PushError(inError))
        return false;
    // Only a push into the base can make it exceed its limit. The trim drops from the oldest end,
    // so the error just added stays.
    if (fStack.size() == 1)
        TrimBase();
    bool silent = false;
    // One silent context at any depth is enough, so a non-silent scope opened inside a silent one
    // stays unreported.
    for (auto it = fStack.rbegin(); it != fStack.rend(); ++it) {
        if ((*it)->IsSilent()) {
            silent = true;
            break;
        }
    }
    if (outSilent != nullptr)
        *outSilent = silent;
    return true;
}

void VErrorTaskContext::PushErrorsFromContext(const VErrorContext* inContext)
{
    if (inContext == nullptr)
        return;
    // Going through this class's PushError, not the context's, applies the filters of the whole
    // stack to each error.
    for (size_t i = 0; i < inContext->GetErrorCount(); ++i)
        PushError(inContext->GetErrorAt(i));
}

VErrorContext* VErrorTaskContext::PushNewContext(bool inKeep, bool inSilent)
{
    VErrorContext* context = fRecycled;
    if (context != nullptr) {
        fRecycled = nullptr;
        // RecycleContext does not look at the mark, so a reused context could still carry an old
        // one. The keep and silent flags are overwritten below in any case.
        context->SetFailedForMemory(false);
    } else {
        context = new VErrorContext;
        if (context == nullptr)
            return nullptr;
    }
    context->SetKeepingErrors(inKeep);
    context->SetSilent(inSilent);
    try {
        fStack.push_back(context);
    } catch (const std::bad_alloc&) {
        context->Release();
        return nullptr;
    }
    // The stack holds the first reference and the caller gets this second one. Once PopContext has
    // released the stack's, the count is back to 1, which is what RecycleContext requires for
    // reuse.
    context->Retain();
    return context;
}

void VErrorTaskContext::PopContext()
{
    if (fStack.empty())
        return;
    VErrorContext* closing = fStack.back();
    if (closing->IsEmpty() || !closing->IsKeepingErrors()) {
        fStack.pop_back();
        closing->Release();
        return;
    }
    if (fStack.size() > 1) {
        // Popped first so that back() is the enclosing context. The reference the stack held keeps
        // closing alive until the Release below.
        fStack.pop_back();
        fStack.back()->PushErrors(*closing);
        if (fStack.size() == 1)
            TrimBase();
        closing->Release();
        return;
    }
    // The outermost scope kept errors: a plain copy of it stays as the base.
    VErrorContext* copy = new VErrorContext(*closing);
    if (copy == nullptr) {
        // Without memory, the closed context itself stays as the base.
        closing->SetSilent(false);
        closing->SetKeepingErrors(true);
        closing->ClearFilters();
        return;
    }
    // The base is now a separate object with no filters and not silent, so a caller still holding
    // the closed context cannot change the base's flags or filters through it. The depth stays 1.
    fStack.back() = copy;
    TrimBase();
    closing->Release();
}

void VErrorTaskContext::MergeAndFlushLastContext(bool inSilent)
{
    if (fStack.empty())
        return;
    VErrorContext* last = fStack.back();
    if (last->IsEmpty())
        return;
    if (last->IsKeepingErrors()) {
        if (fStack.size() < 2) {
            VErrorContext* copy = new VErrorContext(*last);
            if (copy != nullptr) {
                try {
                    // The copy goes underneath, so last remains the innermost context, now at
                    // depth index 1 above a new base.
                    fStack.insert(fStack.begin(), copy);
                } catch (const std::bad_alloc&) {
                    copy->Release();
                }
            }
        } else {
            // With three contexts open, size() - 2 is 1, the one directly below the innermost.
            fStack[fStack.size() - 2]->PushErrors(*last);
        }
        TrimBase();
    }
    // The receiving context took its own references and the out-of-memory mark, so emptying this
    // one does not lose them.
    last->Flush();
    last->SetSilent(inSilent);
}

void VErrorTaskContext::RecycleContext(VErrorContext* inContext)
{
    if (inContext == nullptr)
        return;
    // Filters and parameters rule a context out because PushNewContext does not clear them, and
    // they would leak into the next scope. A count above 1 means someone else still uses the
    // object.
    if (fRecycled == nullptr && inContext->IsEmpty() && !inContext->HasFilters() && !inContext->HasParameters() &&
        inContext->GetRefCount() == 1) {
        fRecycled = inContext;
        return;
    }
    inContext->Release();
}

void VErrorTaskContext::Flush()
{
    if (!fStack.empty())
        fStack.back()->Flush();
}

VErrorBase* VErrorTaskContext::GetFirst() const
{
    for (VErrorContext* context : fStack) {
        if (!context->IsEmpty())
            return context->GetFirst();
    }
    return nullptr;
}

VErrorBase* VErrorTaskContext::GetLast() const
{
    for (auto it = fStack.rbegin(); it != fStack.rend(); ++it) {
        if (!(*it)->IsEmpty())
            return (*it)->GetLast();
    }
    return nullptr;
}

VError VErrorTaskContext::GetLastError() const
{
    // Does not look further out: this can be VE_OK while GetLast still returns an error from an
    // enclosing context.
    return fStack.empty() ? VE_OK : fStack.back()->GetLastError();
}

bool VErrorTaskContext::FailedForMemory() const
{
    return !fStack.empty() && fStack.back()->FailedForMemory();
}

VErrorBase* VErrorTaskContext::Find(VError inError) const
{
    for (VErrorContext* context : fStack) {
        if (VErrorBase* error = context->Find(inError))
            return error;
    }
    return nullptr;
}

bool VErrorTaskContext::IsErrorFiltered(VError inError) const
{
    // Every level counts, so a filter set by an outer scope also covers errors raised in scopes
    // opened inside it.
    for (VErrorContext* context : fStack) {
        if (context->IsErrorFiltered(inError))
            return true;
    }
    return false;
}

void VErrorTaskContext::GetErrors(VErrorContext& ioContext) const
{
    for (VErrorContext* context : fStack)
        ioContext.PushErrors(*context);
}

void VErrorTaskContext::BuildErrorStack(VValueBag& ioBag)
{
    const VErrorTaskContext* taskContext = VTask::GetErrorContext(false);
    if (taskContext == nullptr)
        return;
    // This temporary context has no parameters, so gathering leaves the errors' bags unchanged. It
    // holds a reference to each error until the function returns.
    VErrorContext all;
    taskContext->GetErrors(all);
    for (size_t i = 0; i < all.GetErrorCount(); ++i) {
        const VErrorBase* error = all.GetErrorAt(i);
        VValueBag* element = new VValueBag();
        if (element == nullptr)
            return;
        VString message;
        error->GetErrorDescription(message);
        const uint32_t component = ComponentOf(error->GetError());
        // Takes the bytes from the highest down: component 0x504F5358 gives 'P', 'O', 'S', 'X'.
        // The array has no terminator, so its length is passed explicitly below.
        const char signature[4] = {static_cast<char>(component >> 24), static_cast<char>(component >> 16),
                                   static_cast<char>(component >> 8), static_cast<char>(component)};
        element->SetAttribute(StPackedDictionaryKey("message"), message);
        element->SetAttribute(StPackedDictionaryKey("componentSignature"), VString(signature, 4, VTC_US_ASCII));
        element->SetAttribute(StPackedDictionaryKey("errCode"), VLong(NumberOf(error->GetError())));
        ioBag.AddElement(StPackedDictionaryKey("__ERROR"), element);
        element->Release();
    }
}

} // namespace qurn
