// VMessageQueue.h - the message queue of one task.
//
// Messages are kept in arrival order, each retained by the queue. A message
// with a non-zero coalescing signature meets the first queued message of the
// same signature, which may absorb it. The queue event is set when a message
// arrives in an empty queue (or by SetEvent) and reset when the queue is found
// or left empty; the task's loop waits on it.
//
// Every operation may be called from any thread. Messages are released, and
// aborted ones answered, after the queue's lock is given up, so a message's
// destructor or its waiting sender may use the queue again.
#pragma once

#include "VCriticalSection.h"
#include "VObject.h"
#include "VRefPtr.h"

#include <cstdint>
#include <deque>

namespace qurn {

class IMessageable;
class VMessage;
class VSyncEvent;

class VMessageQueue : public VObject {
public:
    VMessageQueue();
    // Releases the queued messages without aborting them.
    ~VMessageQueue() override;

    VMessageQueue(const VMessageQueue&) = delete;
    VMessageQueue& operator=(const VMessageQueue&) = delete;

    // Coalesces or appends; false when a queued message absorbed it (or no memory).
    bool AddMessage(VMessage* inMessage);
    // The front message without waiting (the caller gets the queue's reference), or null.
    VMessage* RetainMessage();
    // Waits at most inMilliseconds for the queue event, then takes the front message, or null.
    VMessage* RetainMessageWithTimeout(int32_t inMilliseconds);
    // Removes and aborts every queued message for the target; the others keep their order.
    void CancelMessages(IMessageable* inTarget);
    // Removes and aborts every queued message.
    void CancelMessages();
    // Removes the message without aborting it; whether it was queued.
    bool RemoveMessage(VMessage* inMessage);
    int32_t CountMessages();
    // A message that is not pending counts for a null target.
    int32_t CountMessagesFor(IMessageable* inTarget);
    bool IsEmpty();
    // Wakes a waiting task without a message.
    void SetEvent();
    // The queue event, retained.
    VSyncEvent* RetainEvent() const;

private:
    VMessage* _TakeFront();

    std::deque<VRefPtr<VMessage>> fMessages;
    VCriticalSection fLock;
    VSyncEvent* fEvent;
};

} // namespace qurn
