// WriteQueue.h - one write transaction at a time on the server's database:
// sessions that are about to write wait here for their turn, in the order
// they came, woken when the writer before them commits or rolls back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kyvo::server {

class WriteQueue {
public:
    // How often a waiting writer asks whether it is still wanted.
    static constexpr std::chrono::milliseconds kPollStep{50};

    // Waits until inWriter holds the turn (at once when it holds it already,
    // or when the turn is free and nobody waits). inGiveUp is asked every
    // kPollStep while it waits, and once more when the turn comes to it
    // after a wait, before it takes it; when it answers true the writer
    // leaves the queue and the answer is false.
    bool Enter(const void* inWriter, const std::function<bool()>& inGiveUp);
    // Hands the turn to the next writer; nothing when inWriter does not hold it.
    void Leave(const void* inWriter);
    bool Holds(const void* inWriter) const;

private:
    mutable std::mutex fLock;
    std::condition_variable fTurnFree;
    const void* fHolder = nullptr;
    std::deque<const void*> fWaiting; // in the order they came
};

} // namespace kyvo::server
