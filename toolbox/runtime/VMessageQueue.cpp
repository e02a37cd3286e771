/*
 * Holds one task's messages in a deque and keeps an event in step with it, so that the task's loop
 * can sleep until there is work. Adding sets the event on the step from empty to one message;
 * taking, cancelling and removing reset it once nothing is left. Each change of the deque and its
 * event happens under the same lock, so a wake-up for a new message cannot be lost between the
 * two.
 */
#include "VMessageQueue.h"

#include "VMessage.h"
#include "VSyncEvent.h"

#include <vector>

namespace qurn {

VMessageQueue::VMessageQueue() : fEvent(new VSyncEvent) {}

VMessageQueue::~VMessageQueue()
{
    fMessages.clear();
    if (fEvent != nullptr)
        fEvent->Release();
}

bool VMessageQueue::AddMessage(VMessage* inMessage)
{
    if (inMessage == nullptr)
        return false;
    fLock.Lock();
    bool added = true;
    // Only the first queued message with this signature is asked; when it declines to absorb the
    // newcomer, the search ends and the newcomer is appended.
    if (uint32_t signature = inMessage->GetCoalescingSignature(); signature != 0) {
        for (auto& queued : fMessages) {
            if (queued->GetCoalescingSignature() == signature) {
                added = queued->DoCoalesce(*inMessage);
                break;
            }
        }
    }
    if (added) {
        try {
            fMessages.emplace_back(inMessage);
            if (fMessages.size() == 1 && fEvent != nullptr)
                fEvent->Unlock();
        } catch (const std::bad_alloc&) {
            // Running out of memory gives the same false as being absorbed, so a caller cannot
            // tell the two apart.
            added = false;
        }
    }
    fLock.Unlock();
    return added;
}

VMessage* VMessageQueue::_TakeFront()
{
    VMessage* message = nullptr;
    if (!fMessages.empty()) {
        // Forget moves the queue's reference to the caller, so pop_front then removes an empty
        // pointer.
        message = fMessages.front().Forget();
        fMessages.pop_front();
    }
    if (fMessages.empty() && fEvent != nullptr)
        fEvent->Reset();
    return message;
}

VMessage* VMessageQueue::RetainMessage()
{
    fLock.Lock();
    VMessage* message = _TakeFront();
    fLock.Unlock();
    return message;
}

VMessage* VMessageQueue::RetainMessageWithTimeout(int32_t inMilliseconds)
{
    // A set event does not promise a message: after SetEvent, or when another thread took the
    // message first, RetainMessage finds the queue empty, resets the event and returns null.
    if (fEvent == nullptr || !fEvent->Lock(inMilliseconds))
        return nullptr;
    return RetainMessage();
}

void VMessageQueue::CancelMessages(IMessageable* inTarget)
{
    std::vector<VRefPtr<VMessage>> cancelled;
    fLock.Lock();
    for (auto it = fMessages.begin(); it != fMessages.end();) {
        // GetTarget is null for a message that is no longer pending, so a null inTarget cancels
        // exactly those.
        if ((*it)->GetTarget() == inTarget) {
            cancelled.push_back(std::move(*it));
            it = fMessages.erase(it);
        } else {
            ++it;
        }
    }
    if (fMessages.empty() && fEvent != nullptr)
        fEvent->Reset();
    fLock.Unlock();
    for (auto& message : cancelled)
        message->Abort();
}

void VMessageQueue::CancelMessages()
{
    std::deque<VRefPtr<VMessage>> cancelled;
    fLock.Lock();
    cancelled.swap(fMessages);
    if (fEvent != nullptr)
        fEvent->Reset();
    fLock.Unlock();
    for (auto& message : cancelled)
        message->Abort();
}

bool VMessageQueue::RemoveMessage(VMessage* inMessage)
{
    VRefPtr<VMessage> removed;
    fLock.Lock();
    for (auto it = fMessages.begin(); it != fMessages.end(); ++it) {
        if (it->Get() == inMessage) {
            removed = std::move(*it);
            fMessages.erase(it);
            break;
        }
    }
    if (fMessages.empty() && fEvent != nullptr)
        fEvent->Reset();
    fLock.Unlock();
    return removed.Get() != nullptr;
}

int32_t VMessageQueue::CountMessages()
{
    fLock.Lock();
    int32_t count = static_cast<int32_t>(fMessages.size());
    fLock.Unlock();
    return count;
}

int32_t VMessageQueue::CountMessagesFor(IMessageable* inTarget)
{
    int32_t count = 0;
    fLock.Lock();
    for (auto& message : fMessages) {
        if (message->GetTarget() == inTarget)
            ++count;
    }
    fLock.Unlock();
    return count;
}

bool VMessageQueue::IsEmpty()
{
    return CountMessages() == 0;
}

void VMessageQueue::SetEvent()
{
    if (fEvent != nullptr)
        fEvent->Unlock();
}

VSyncEvent* VMessageQueue::RetainEvent() const
{
    if (fEvent != nullptr)
        fEvent->Retain();
    return fEvent;
}

} // namespace qurn
