/*
 * Delivers messages to objects that live on some task, by direct call, queue or delay. A message
 * is pending while fContext holds a reference to the target's VMessagingContext. Execute, Abort
 * and a timed-out sender each try to take that pointer with an atomic exchange, and the one who
 * gets it decides the outcome. The answered and aborted flags record that outcome, and the reply
 * event wakes a waiting sender. The context is counted separately from its target, so it can
 * outlive the target and then simply leads nowhere.
 */
#include "VMessage.h"

#include "VInterlocked.h"
#include "VSyncEvent.h"
#include "VTask.h"
#include "VTaskMgr.h"

#include <new>

namespace qurn {

// --- VMessagingContext ---

VMessagingContext::VMessagingContext(IMessageable* inTarget)
    : fTarget(inTarget), fTaskID(VTaskMgr::sInstance.GetCurrentTaskID()), fActive(1)
{
}

// Exchanging null for null never changes the value, so this serves as an atomic read. The same
// idiom is used for the other shared pointers, and adding 0 does it for the integers.
IMessageable* VMessagingContext::GetTarget() const
{
    return static_cast<IMessageable*>(
        VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(const_cast<IMessageable**>(&fTarget)), nullptr, nullptr));
}

// Once the target is gone the task reads as 0, which makes RetainDeliveryTask refuse new
// deliveries.
int32_t VMessagingContext::GetMessagingTask() const
{
    if (GetTarget() == nullptr)
        return 0;
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fTaskID), 0);
}

void VMessagingContext::SetMessagingTask(int32_t inTaskID)
{
    VInterlocked::Exchange(&fTaskID, inTaskID);
}

bool VMessagingContext::IsActive() const
{
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fActive), 0) != 0;
}

void VMessagingContext::SetActive(bool inActive)
{
    VInterlocked::Exchange(&fActive, inActive ? 1 : 0);
}

void VMessagingContext::ClearTarget()
{
    VInterlocked::ExchangeVoidPtr(reinterpret_cast<void**>(&fTarget), nullptr);
}

// The task comes back with a reference that the caller must release. Null means that messaging is
// stopped, the target is gone or no such task was found.
VTask* VMessagingContext::RetainDeliveryTask() const
{
    if (!IsActive())
        return nullptr;
    int32_t taskID = GetMessagingTask();
    if (taskID == 0 || !VTaskMgr::IsInited())
        return nullptr;
    return VTaskMgr::sInstance.RetainTaskByID(taskID);
}

// --- IMessageable ---

IMessageable::IMessageable() : fContext(new VMessagingContext(this)) {}

// Messages under way may still hold the context. Clearing its target first lets them find null and
// skip DoMessage; only then is this object's own reference given up.
IMessageable::~IMessageable()
{
    if (fContext != nullptr) {
        fContext->ClearTarget();
        fContext->Release();
    }
}

void IMessageable::StartMessaging()
{
    if (fContext != nullptr)
        fContext->SetActive(true);
}

void IMessageable::StopMessaging()
{
    if (fContext != nullptr)
        fContext->SetActive(false);
}

int32_t IMessageable::GetMessagingTask() const
{
    return fContext != nullptr ? fContext->GetMessagingTask() : 0;
}

void IMessageable::SetMessagingTask(int32_t inTaskID)
{
    if (fContext != nullptr)
        fContext->SetMessagingTask(inTaskID);
}

// The caller owns the added reference; _Send, _Post and _PostDelayed take it over.
VMessagingContext* IMessageable::RetainMessagingContext() const
{
    if (fContext != nullptr)
        fContext->Retain();
    return fContext;
}

// --- VMessage ---

VMessage::~VMessage()
{
    _DropContext();
    if (fReplyEvent != nullptr)
        fReplyEvent->Release();
}

// The exchange lets just one of several competing callers get the pointer; the others see null.
// The message's reference passes to the winner, who must release it.
VMessagingContext* VMessage::_TakeContext()
{
    return static_cast<VMessagingContext*>(VInterlocked::ExchangeVoidPtr(reinterpret_cast<void**>(&fContext), nullptr));
}

// Takes over the caller's reference and releases the one held before.
void VMessage::_InstallContext(VMessagingContext* inContext)
{
    VMessagingContext* old =
        static_cast<VMessagingContext*>(VInterlocked::ExchangeVoidPtr(reinterpret_cast<void**>(&fContext), inContext));
    if (old != nullptr)
        old->Release();
}

// Uses up the caller's reference either way: it is installed on success and released on refusal.
// The flags are reset first, so a message sent again does not show its previous outcome. The
// caller must release the returned task.
VTask* VMessage::_InstallContextAndRetainTask(VMessagingContext* inContext)
{
    _ClearFlags();
    VTask* task = inContext->RetainDeliveryTask();
    if (task == nullptr) {
        inContext->Release();
        return nullptr;
    }
    _InstallContext(inContext);
    return task;
}

void VMessage::_DropContext()
{
    if (VMessagingContext* context = _TakeContext())
        context->Release();
}

void VMessage::_ClearFlags()
{
    VInterlocked::Exchange(&fAnswered, 0);
    VInterlocked::Exchange(&fAborted, 0);
}

// The message holds a reference of its own, so the caller still has to release the one it came
// with.
void VMessage::_SetReplyEvent(VSyncEvent* inEvent)
{
    if (inEvent != nullptr)
        inEvent->Retain();
    VSyncEvent* old = static_cast<VSyncEvent*>(VInterlocked::ExchangeVoidPtr(reinterpret_cast<void**>(&fReplyEvent), inEvent));
    if (old != nullptr)
        old->Release();
}

void VMessage::_SignalReply()
{
    // Only the holder of the context gets here, and the waiter keeps the
    // event until it is set, so the pointer is still good.
    VSyncEvent* event = static_cast<VSyncEvent*>(VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(&fReplyEvent), nullptr, nullptr));
    if (event != nullptr) {
        // The woken waiter may drop its references at once; this extra one keeps the event alive
        // until Unlock has returned.
        event->Retain();
        event->Unlock();
        event->Release();
    }
}

bool VMessage::IsPending() const
{
    return VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(const_cast<VMessagingContext**>(&fContext)), nullptr,
                                            nullptr) != nullptr;
}

bool VMessage::Answered() const
{
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fAnswered), 0) != 0;
}

bool VMessage::Aborted() const
{
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fAborted), 0) != 0;
}

void VMessage::AnswerIt()
{
    VInterlocked::Exchange(&fAnswered, 1);
}

IMessageable* VMessage::GetTarget() const
{
    VMessagingContext* context = static_cast<VMessagingContext*>(
        VInterlocked::CompareExchangePtr(reinterpret_cast<void**>(const_cast<VMessagingContext**>(&fContext)), nullptr, nullptr));
    return context != nullptr ? context->GetTarget() : nullptr;
}

// A null target installs null, which also drops a context left from before.
bool VMessage::ActivateContext(IMessageable* inTarget)
{
    VMessagingContext* context = inTarget != nullptr ? inTarget->RetainMessagingContext() : nullptr;
    _InstallContext(context);
    return context != nullptr;
}

// Relies on the caller to set fExecutingContext around the call. If the target has gone nothing
// runs, yet the callers still mark the message as answered.
void VMessage::DoExecute()
{
    VMessagingContext* context = fExecutingContext;
    if (context == nullptr)
        return;
    if (IMessageable* target = context->GetTarget())
        target->DoMessage(*this);
}

// Waits for the outcome and answers true only if the message was executed. The time limit covers
// the wait for execution to begin: with a limit of 50, a message that has begun by then is waited
// for until it ends, however long that takes.
bool VMessage::_Send(VMessagingContext* inContext, int32_t inMilliseconds, bool inForever)
{
    VTask* task = _InstallContextAndRetainTask(inContext);
    if (task == nullptr)
        return false;
    bool result = false;
    // A task waiting on its own queue would never get to the message, so it is executed directly.
    // fExecutingContext only borrows the reference, which _DropContext releases below.
    if (task == VTask::GetCurrent()) {
        fExecutingContext = inContext;
        DoExecute();
        fExecutingContext = nullptr;
        AnswerIt();
        result = true;
    } else {
        VSyncEvent* reply = new VSyncEvent;
        if (reply != nullptr) {
            // The event has to be in place before the message is queued, because the other task
            // may execute it at once.
            _SetReplyEvent(reply);
            if (task->AddMessage(this)) {
                if (inForever) {
                    reply->Lock();
                    result = !Aborted();
                } else if (reply->Lock(inMilliseconds)) {
                    result = !Aborted();
                } else if (VMessagingContext* taken = _TakeContext()) {
                    // Not begun: withdrawn. The queue drops it when it gets to it.
                    VInterlocked::Exchange(&fAborted, 1);
                    taken->Release();
                    task->RemoveMessage(this);
                } else {
                    // Execution has begun: its answer comes.
                    reply->Lock();
                    result = !Aborted();
                }
            }
            _SetReplyEvent(nullptr);
            reply->Release();
        }
    }
    // After Execute or Abort on the other task the context is already taken and this does nothing;
    // it matters for the direct call and for a refused AddMessage.
    _DropContext();
    task->Release();
    return result;
}

bool VMessage::_Post(VMessagingContext* inContext, bool inExecuteIfSameTask)
{
    VTask* task = _InstallContextAndRetainTask(inContext);
    if (task == nullptr)
        return false;
    bool result;
    if (inExecuteIfSameTask && task == VTask::GetCurrent()) {
        // Taking the context first means the message is no longer pending while it runs, so
        // DoMessage can post it again.
        VMessagingContext* context = _TakeContext();
        fExecutingContext = context;
        DoExecute();
        fExecutingContext = nullptr;
        AnswerIt();
        if (context != nullptr)
            context->Release();
        result = true;
    } else {
        // After a successful AddMessage the context belongs to whoever takes it, and it is not
        // touched here again. A refusal drops it, so that the message does not stay pending.
        result = task->AddMessage(this);
        if (!result)
            _DropContext();
    }
    task->Release();
    return result;
}

// The task is looked up only to refuse a target that cannot be reached now; its reference is not
// kept during the delay.
bool VMessage::_PostDelayed(VMessagingContext* inContext, int32_t inDelay)
{
    VTask* task = _InstallContextAndRetainTask(inContext);
    if (task == nullptr)
        return false;
    task->Release();
    if (VTaskMgr::sInstance.RegisterDelayedMessage(this, inDelay))
        return true;
    _DropContext();
    return false;
}

bool VMessage::SendTo(IMessageable* inTarget, int32_t inMilliseconds)
{
    if (inTarget == nullptr || IsPending())
        return false;
    VMessagingContext* context = inTarget->RetainMessagingContext();
    return context != nullptr && _Send(context, inMilliseconds, false);
}

bool VMessage::SendTo(IMessageable* inTarget)
{
    if (inTarget == nullptr || IsPending())
        return false;
    VMessagingContext* context = inTarget->RetainMessagingContext();
    return context != nullptr && _Send(context, 0, true);
}

bool VMessage::PostTo(IMessageable* inTarget, bool inExecuteIfSameTask, int32_t inDelay)
{
    if (inTarget == nullptr)
        return false;
    // A message already under way is not queued twice; this counts as success here, while SendTo
    // answers false.
    if (IsPending())
        return true;
    VMessagingContext* context = inTarget->RetainMessagingContext();
    if (context == nullptr)
        return false;
    return inDelay != 0 ? _PostDelayed(context, inDelay) : _Post(context, inExecuteIfSameTask);
}

bool VMessage::SendOrPostTo(VMessagingContext* inContext, int32_t inDelay, bool inExecuteIfSameTask, bool inSend,
                            int32_t inMilliseconds)
{
    if (inContext == nullptr || IsPending())
        return false;
    // The helpers use up one reference, so this one is added for them and the caller keeps its
    // own.
    inContext->Retain();
    // A delay takes precedence over inSend and inExecuteIfSameTask: with inDelay 500 and inSend
    // true the message is posted and nobody waits.
    if (inDelay != 0)
        return _PostDelayed(inContext, inDelay);
    return inSend ? _Send(inContext, inMilliseconds, false) : _Post(inContext, inExecuteIfSameTask);
}

// Waits for the answer while the calling task goes on executing its own messages, so a target that
// needs this task meanwhile is not blocked. The wait has no overall limit; it ends when the
// message is answered or aborted.
bool VMessage::PostToAndWaitExecutingMessages(IMessageable* inTarget)
{
    if (inTarget == nullptr || IsPending())
        return false;
    VTask* caller = VTask::GetCurrent();
    VSyncEvent* reply = caller != nullptr ? caller->RetainMessageQueueSyncEvent() : nullptr;
    if (reply == nullptr)
        return false;
    // Set before posting, since the target may finish before PostTo returns. If the target lives
    // on the calling task, PostTo executes the message itself and the loop below is skipped.
    _SetReplyEvent(reply);
    bool posted = PostTo(inTarget, true, 0);
    bool result = posted;
    if (posted) {
        while (!Answered()) {
            if (Aborted()) {
                result = false;
                break;
            }
            VTask::ExecuteMessagesWithTimeout(1000, true);
        }
    }
    _SetReplyEvent(nullptr);
    reply->Release();
    return result;
}

// Queues a pending message again and looks its task up anew, so a SetMessagingTask made since the
// first posting takes effect. A message that is not pending is left alone.
void VMessage::RePost()
{
    VMessagingContext* context = _TakeContext();
    if (context == nullptr)
        return;
    VTask* task = context->RetainDeliveryTask();
    if (task == nullptr) {
        context->Release();
        return;
    }
    // The context goes back before queueing, because Execute on the other task does nothing
    // without it.
    _InstallContext(context);
    if (!task->AddMessage(this))
        _DropContext();
    task->Release();
}

// Does nothing if the message was withdrawn or aborted before the queue reached it, as the context
// is then gone.
void VMessage::Execute()
{
    VMessagingContext* context = _TakeContext();
    if (context == nullptr)
        return;
    fExecutingContext = context;
    DoExecute();
    fExecutingContext = nullptr;
    // The flag is raised before the event, so a woken waiter finds the outcome in place. After the
    // signal only the local context is used, not the message's fields.
    AnswerIt();
    _SignalReply();
    context->Release();
}

// Reaches only a message whose execution has not begun; once Execute has taken the context, this
// has no effect.
void VMessage::Abort()
{
    VMessagingContext* context = _TakeContext();
    if (context == nullptr)
        return;
    // Must precede the signal, because _Send reads the flag on waking to tell an abort from an
    // answer.
    VInterlocked::Exchange(&fAborted, 1);
    _SignalReply();
    context->Release();
}

} // namespace qurn
