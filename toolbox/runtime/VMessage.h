// VMessage.h - messages between tasks.
//
// An object that can receive messages (IMessageable) belongs to one task: its
// messaging context names the task that executes its messages. A message
// (VMessage) sent or posted to it is queued on that task's message queue and
// executed by that task's loop, which hands it to the object's DoMessage; a
// message for the caller's own task may run at once instead.
//
// A target is deliverable while its context is active, still has its target
// and names a registered task that is not dead. Threads of the host have tasks
// of their own (with queues) but are not registered: their objects can send
// and post, and can wait for answers, but are not deliverable targets.
//
// A message is free, then pending from the moment it is handed to a target
// (queued, registered as delayed, or being sent) until it is executed or
// aborted; then it is free again and may be sent once more. Exactly one of
// Execute, Abort, RePost and a timed-out sender takes a pending message's
// context, so a message runs at most once.
#pragma once

#include "IRefCountable.h"
#include "VObject.h"

#include <cstdint>

namespace qurn {

class IMessageable;
class VMessage;
class VSyncEvent;
class VTask;

// The link between a target and the task that executes its messages.
class VMessagingContext : public VObject, public IRefCountable {
public:
    explicit VMessagingContext(IMessageable* inTarget);

    IMessageable* GetTarget() const;
    // The task number when the target is set, else 0.
    int32_t GetMessagingTask() const;
    void SetMessagingTask(int32_t inTaskID);
    bool IsActive() const;
    void SetActive(bool inActive);
    // Called by the target's destructor: later messages reach nobody.
    void ClearTarget();

    // Active, with a target and a task number, and that task is registered
    // and not dead: the task, retained. Null otherwise.
    VTask* RetainDeliveryTask() const;

private:
    IMessageable* fTarget;
    int32_t fTaskID;
    int32_t fActive;
};

class IMessageable {
public:
    // The context names the calling thread's task.
    IMessageable();
    virtual ~IMessageable();

    IMessageable(const IMessageable&) = delete;
    IMessageable& operator=(const IMessageable&) = delete;

    // An inactive target accepts no new message; messages already queued still run.
    void StartMessaging();
    void StopMessaging();
    // The context's task number, 0 when it has no target.
    int32_t GetMessagingTask() const;
    // Later messages are queued on that task.
    void SetMessagingTask(int32_t inTaskID);
    // The context, retained; null when none could be made.
    VMessagingContext* RetainMessagingContext() const;

    virtual void DoMessage(VMessage& /*inMessage*/) {}

private:
    VMessagingContext* fContext;
};

class VMessage : public VObject, public IRefCountable {
public:
    VMessage() = default;
    ~VMessage() override;

    VMessage(const VMessage&) = delete;
    VMessage& operator=(const VMessage&) = delete;

    // Sends and waits at most inMilliseconds for the answer; true when it was
    // executed and not aborted. An answer not given in time withdraws the
    // message unless its execution has begun; then the send waits for it.
    bool SendTo(IMessageable* inTarget, int32_t inMilliseconds);
    // Sends and waits without limit.
    bool SendTo(IMessageable* inTarget);
    // Queues the message (after inDelay milliseconds when not 0); with
    // inExecuteIfSameTask and the target on the caller's task, executes it at
    // once instead. A message already pending answers true and changes nothing.
    bool PostTo(IMessageable* inTarget, bool inExecuteIfSameTask = false, int32_t inDelay = 0);
    // Posts with inExecuteIfSameTask, then runs the caller's own messages until
    // this one is answered; false when it was refused or aborted.
    bool PostToAndWaitExecutingMessages(IMessageable* inTarget);
    // The same operations addressed to a context (not consumed by the call).
    bool SendOrPostTo(VMessagingContext* inContext, int32_t inDelay, bool inExecuteIfSameTask, bool inSend,
                      int32_t inMilliseconds);

    // Queues a pending message again on its context's task; an undeliverable
    // one is dropped (its context released).
    void RePost();
    // Executes the message (the target task's loop calls it).
    void Execute();
    // Withdraws a pending message; its sender gets false.
    void Abort();

    bool IsPending() const;
    bool Answered() const;
    bool Aborted() const;
    void AnswerIt();

    // The target of the context that the message is pending on; null when not pending.
    IMessageable* GetTarget() const;

    // Installs the target's context in the message; returns whether one is installed.
    bool ActivateContext(IMessageable* inTarget);

    // Messages with the same non-zero signature coalesce in a queue.
    virtual uint32_t GetCoalescingSignature() const { return 0; }
    // Called on a queued message with a newcomer of the same signature; false
    // absorbs the newcomer (it is not queued).
    virtual bool DoCoalesce(const VMessage& /*inNewcomer*/) { return true; }

protected:
    // Calls DoMessage on the target of the context the message runs under.
    virtual void DoExecute();

private:
    friend class VTaskMgr;

    bool _Send(VMessagingContext* inContext, int32_t inMilliseconds, bool inForever);
    bool _Post(VMessagingContext* inContext, bool inExecuteIfSameTask);
    bool _PostDelayed(VMessagingContext* inContext, int32_t inDelay);
    // Takes the context out of the message (atomically); the caller owns that reference.
    VMessagingContext* _TakeContext();
    void _InstallContext(VMessagingContext* inContext);
    // Clears the flags; when the context is deliverable installs it and
    // returns its task, retained; otherwise releases it and returns null.
    VTask* _InstallContextAndRetainTask(VMessagingContext* inContext);
    // Takes the context out of the message and releases it.
    void _DropContext();
    void _ClearFlags();
    void _SetReplyEvent(VSyncEvent* inEvent);
    void _SignalReply();

    VMessagingContext* fContext = nullptr;
    VSyncEvent* fReplyEvent = nullptr;
    int32_t fAnswered = 0;
    int32_t fAborted = 0;
    // The context that DoExecute runs under (only during Execute).
    VMessagingContext* fExecutingContext = nullptr;
};

} // namespace qurn
