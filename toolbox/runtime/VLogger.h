// VLogger.h - the process's log: a fixed ring of records and a task that
// hands them to the listeners.
//
// Any task queues records (LogBag, LogMessage); records whose level is not in
// the mask are dropped, and so are records that find the ring full (at most
// 999 wait). A task named "Logger" flushes the ring every 100 milliseconds
// from Start on: the queued records go, oldest first, to every listener in
// the order they were added, under the logger's lock.
//
// Stop flushes what waits, clears the started flag, ends the reader task and
// waits until it has ended; the destructor stops the logger, so no task runs
// a flush on a deleted logger. Start again makes a new reader task.
#pragma once

#include "ILogger.h"
#include "VCriticalSection.h"
#include "VObject.h"

#include <atomic>
#include <vector>

namespace qurn {

class VTask;

class VLogger : public VObject, public ILogger {
public:
    static constexpr int32_t kRingSize = 1000;
    // Levels 2 to 7.
    static constexpr uint32_t kDefaultMask = 252;

    VLogger();
    ~VLogger() override;

    VLogger(const VLogger&) = delete;
    VLogger& operator=(const VLogger&) = delete;

    void Start() override;
    // Sets the started flag without a reader task: the host flushes (Flush)
    // or reads (Read) the records itself.
    void StartFlushingByHand() { fStarted.store(true, std::memory_order_release); }
    void Stop() override;
    bool IsStarted() const override { return fStarted.load(std::memory_order_acquire); }
    // False while not started; otherwise the level's bit of the mask.
    bool ShouldLog(uint32_t inLevel) const override;
    void LogBag(const VValueBag* inRecord) override;
    // A record with the message, the level (left out for 4) and the source:
    // inSource when not empty, else the current task's "source" property,
    // else the process's default source.
    void LogMessage(uint32_t inLevel, const VString& inMessage, const VString& inSource) override;
    void Flush() override;

    bool WithTrace(bool inOn) override { return WithTag(eLog_Trace, inOn); }
    bool WithDump(bool inOn) override { return WithTag(eLog_Dump, inOn); }
    bool WithDebug(bool inOn) override { return WithTag(eLog_Debug, inOn); }
    bool WithWarning(bool inOn) override { return WithTag(eLog_Warning, inOn); }
    bool WithError(bool inOn) override { return WithTag(eLog_Error, inOn); }
    bool WithFatal(bool inOn) override { return WithTag(eLog_Fatal, inOn); }
    bool WithAssert(bool inOn) override { return WithTag(eLog_Assert, inOn); }
    bool WithInfo(bool inOn) override { return WithTag(eLog_Info, inOn); }
    // Any bit (modulo 32); answers whether it was set.
    bool WithTag(uint32_t inBit, bool inOn);
    uint32_t GetMask() const { return fMask.load(std::memory_order_acquire); }

    // False for null or a listener already listed; otherwise retains and appends it.
    bool AddLogListener(ILogListener* inListener) override;
    // False for null or a listener not listed; otherwise removes and releases it.
    bool RemoveLogListener(ILogListener* inListener) override;

    // Moves every queued record into outRecords (emptied first), oldest
    // first; the caller then owns one reference to each. Answers the count.
    int32_t Read(std::vector<const VValueBag*>& outRecords, bool inAlreadyLocked);

    static int32_t Next(int32_t inIndex) { return inIndex >= kRingSize - 1 ? 0 : inIndex + 1; }

    // The reader task's procedure: flush, then sleep 100 ms, until dying.
    static int32_t LogReaderTaskProc(VTask* inTask);

private:
    const VValueBag* fRing[kRingSize] = {};
    int32_t fReadIndex = 0;
    int32_t fWriteIndex = 0;
    mutable VCriticalSection fLock;
    std::atomic<uint32_t> fMask{kDefaultMask};
    std::atomic<bool> fStarted{false};
    std::vector<ILogListener*> fListeners;
    // Start and Stop, one at a time.
    VCriticalSection fTaskLock;
    VTask* fReaderTask = nullptr;
};

} // namespace qurn
