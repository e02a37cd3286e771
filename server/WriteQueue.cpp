// WriteQueue.cpp - the turn of one writer at a time.
#include "WriteQueue.h"

#include <algorithm>

namespace kyvo::server {

bool WriteQueue::Enter(const void* inWriter, const std::function<bool()>& inGiveUp)
{
    std::unique_lock<std::mutex> hold(fLock);
    if (fHolder == inWriter)
        return true;
    fWaiting.push_back(inWriter);
    // Asks the give-up test without the lock; true when the writer gives up
    // (it has then left the queue).
    const auto givesUp = [&]() {
        if (!inGiveUp)
            return false;
        hold.unlock();
        const bool giveUp = inGiveUp();
        hold.lock();
        if (giveUp) {
            fWaiting.erase(std::find(fWaiting.begin(), fWaiting.end(), inWriter));
            // The writer behind may now be first, with the turn free.
            fTurnFree.notify_all();
        }
        return giveUp;
    };
    bool waited = false;
    for (;;) {
        if (fHolder == nullptr && fWaiting.front() == inWriter) {
            // A writer that had to wait may have been given up meanwhile by
            // whoever waited for it: it is asked before it takes the turn.
            if (waited && givesUp())
                return false;
            if (fHolder == nullptr && fWaiting.front() == inWriter) {
                fWaiting.pop_front();
                fHolder = inWriter;
                return true;
            }
        }
        fTurnFree.wait_for(hold, kPollStep);
        waited = true;
        if (fHolder == nullptr && fWaiting.front() == inWriter)
            continue;
        if (givesUp())
            return false;
    }
}

void WriteQueue::Leave(const void* inWriter)
{
    std::lock_guard<std::mutex> hold(fLock);
    if (fHolder != inWriter || inWriter == nullptr)
        return;
    fHolder = nullptr;
    fTurnFree.notify_all();
}

bool WriteQueue::Holds(const void* inWriter) const
{
    std::lock_guard<std::mutex> hold(fLock);
    return inWriter != nullptr && fHolder == inWriter;
}

} // namespace kyvo::server
