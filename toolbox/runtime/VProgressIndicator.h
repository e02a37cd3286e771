// VProgressIndicator.h - progress reporting in nested sessions.
//
// A worker opens a session with a maximum and a message, advances its value
// and closes it; sessions nest, and the indicator combines the levels into one
// fraction done. The worker learns from every progress call whether to stop
// (a stop request received through the exchange, or the end of its task).
//
// Threads: the worker calls the session, value and message operations. The
// fields of the sessions are written under the indicator's lock, except the
// value, which progress calls store without it (a relaxed atomic, so that
// they stay cheap); whoever reads sessions that another thread may change
// copies them under the lock (SaveInfoToBag, the owner's side of the
// exchange, GetProgressInfo with a UUID, the getters). Readers that must
// never wait for the worker ask for a snapshot instead (UpdateSessionsInfos,
// GetProgressInfo): the worker builds one at its next progress call, message
// change or EndSession, and readers take the last one built. The changes
// version, the snapshot's requested and served numbers, the session count
// and the stop request are atomics.
//
// Indicators register with the progress manager (VProgressManager.h) under
// their UUID, and their state travels as bags through the exchange
// (VProgressExchange.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "IProgressReporter.h"
#include "VCriticalSection.h"
#include "VError.h"
#include "VObject.h"
#include "VString.h"
#include "VUUID.h"

namespace qurn {

class VJSONObject;
class VProgressIndicator;
class VRemoteProgressSessionInfo;
class VStream;
class VValueBag;
class VValueSingle;

// Supplied by the user of an indicator to detail a session for readers.
class IProgressInfoCollector {
public:
    virtual ~IProgressInfoCollector() = default;
    // Details of the indicator's session, retained for the caller, or null.
    virtual VJSONObject* CollectInfo(VProgressIndicator* inIndicator) = 0;
};

// A session's value. Progress calls store it without the indicator's lock
// while other threads copy the session under the lock, so every access is a
// relaxed atomic one; it reads and writes as a plain 64-bit integer.
class VProgressValue {
public:
    VProgressValue(int64_t inValue = 0) : fValue(inValue) {}
    VProgressValue(const VProgressValue& inOther) : fValue(inOther.Get()) {}
    VProgressValue& operator=(const VProgressValue& inOther)
    {
        Set(inOther.Get());
        return *this;
    }
    VProgressValue& operator=(int64_t inValue)
    {
        Set(inValue);
        return *this;
    }
    operator int64_t() const { return Get(); }
    int64_t Get() const { return fValue.load(std::memory_order_relaxed); }
    void Set(int64_t inValue) { fValue.store(inValue, std::memory_order_relaxed); }

private:
    std::atomic<int64_t> fValue;
};

// The state of one session, copied by value.
class VProgressIndicatorInfo : public VObject {
public:
    // The current task's id, a new UUID, the reset state (extra info version 1).
    VProgressIndicatorInfo();
    // Copies every field; the extra info as a clone, the collected info shared.
    VProgressIndicatorInfo(const VProgressIndicatorInfo& inOther);
    // As the copy, but the remote flag stays.
    VProgressIndicatorInfo& operator=(const VProgressIndicatorInfo& inOther);
    // From a record as above; from null, the empty state of a reader's copy
    // (interruptible, extra info version 0; task id and UUID stay).
    VProgressIndicatorInfo& operator=(const VProgressIndicatorInfo* inOther);
    ~VProgressIndicatorInfo() override;

    // Value, maximum and start time 0, no message, no extra info (its version
    // goes up), no collector and no collected info.
    void Reset();

    // Sets an attribute of the extra info (made when missing).
    void SetAttribute(const VString& inName, const VValueSingle& inValue);
    void RemoveAttribute(const VString& inName);
    // The extra info, retained, or null.
    VValueBag* RetainExtraInfoBag() const;

    // The message with its placeholders {curValue}, {maxValue}, {rateValue}
    // (percent done, 0 without a maximum), {startTime} and {duration} filled;
    // outMessage is left alone when the message is empty.
    void GetMessage(VString& outMessage) const;
    // message, maxValue, currentValue, interruptible, remote, uuid, taskId,
    // startTime, duration, and extraInfo (the collected info) when collected.
    void GetJSONObject(VJSONObject& outObject) const;

    // ---- Exchange (VProgressExchange.cpp) ----

    // A full save without inPrevious, else the fields that differ from it;
    // outKind becomes "VProgressIndicatorInfo". Returns 0.
    VError SaveToBag(VValueBag& ioBag, VString& outKind, const VProgressIndicatorInfo* inPrevious = nullptr) const;
    // Loads the members the bag's update flags name (all without flags). Returns 0.
    VError LoadFromBag(const VValueBag& inBag);
    // Takes the fields named by the update flags from the source (0x400: all).
    void UpdateFromRemoteInfo(const VProgressIndicatorInfo& inSource, uint32_t inUpdateFlags);

    // A number that no other session of the process ever had: a new one for
    // every session begun (copies keep it). The exchange tells by it whether
    // the innermost session is still the one it sent before. It does not
    // travel in bags: a loaded record gets a number of its own.
    uint64_t fSessionID = 0;
    int32_t fTaskID = 0;
    VUUID fUUID;
    VString fMessage;
    VProgressValue fValue;
    int64_t fMax = 0; // 0 or below: no determined end (-1 for undetermined sessions)
    uint32_t fStartTime = 0; // ms of VSystem::GetCurrentTime when the session began
    bool fInterruptible = false;
    bool fRemote = false;
    VValueBag* fExtraInfo = nullptr; // owned reference
    uint32_t fExtraInfoVersion = 1;
    IProgressInfoCollector* fCollector = nullptr; // not owned
    VJSONObject* fCollectedInfo = nullptr;        // owned reference

    // A session number never given before.
    static uint64_t NewSessionID();

private:
    void _CopyFrom(const VProgressIndicatorInfo& inOther);
    void _SetExtraInfo(VValueBag* inRetained);
    void _SetCollectedInfo(VJSONObject* inRetained);
    // Milliseconds since the start time.
    uint32_t _Elapsed() const;
};

// A snapshot of the sessions, outermost first, the current one last.
class VRefCountedSessionInfo : public VObject, public IRefCountable {
public:
    VRefCountedSessionInfo() = default;
    ~VRefCountedSessionInfo() override;
    VRefCountedSessionInfo(const VRefCountedSessionInfo&) = delete;
    VRefCountedSessionInfo& operator=(const VRefCountedSessionInfo&) = delete;

    // Owned copies.
    std::vector<VProgressIndicatorInfo*> fInfos;
};

// What a reader gets: up to three levels of sessions and the fraction done.
class VProgressSessionInfo {
public:
    VProgressIndicatorInfo fOuter;        // the outermost session
    VProgressIndicatorInfo fIntermediate; // the one just outside the innermost (3 levels or more)
    VProgressIndicatorInfo fInner;        // the innermost (3 levels or more)
    int32_t fSessionCount = 0;
    int32_t fLevelCount = 0; // the session count, at most 3
    float fFractionDone = 0;
    uint32_t fChangesVersion = 0;
};

class VProgressIndicator : public VObject, public IProgressReporter {
public:
    // A new UUID, session version 0; registered with the manager when one exists.
    VProgressIndicator();
    // The identity of another indicator (its WriteInfoForRemote), for a mirror.
    VProgressIndicator(const VUUID& inUUID, uint32_t inSessionVersion);
    ~VProgressIndicator() override;

    VProgressIndicator(const VProgressIndicator&) = delete;
    VProgressIndicator& operator=(const VProgressIndicator&) = delete;

    const VUUID& GetUUID() const { return fUUID; }

    // ---- Sessions ----

    void BeginSession(int64_t inMax, const VString& inMessage, bool inInterruptible,
                      IProgressInfoCollector* inCollector, int64_t inValue = 0);
    // Interruptible as the indicator's can-interrupt flag, the default collector.
    void BeginSession(int64_t inMax, const VString& inMessage);
    void BeginUndeterminedSession(const VString& inMessage);
    void BeginUndeterminedSession(const VString& inMessage, bool inInterruptible, IProgressInfoCollector* inCollector);
    // Closes the innermost session (mirrored sessions first, when open).
    void EndSession();
    int32_t GetSessionCount() const { return fSessionCount.load(std::memory_order_relaxed); }

    // ---- Progress: true to go on, false to stop ----
    // These take no lock: they store the value atomically.

    bool Progress(int64_t inValue);
    bool Increment(int64_t inDelta = 1);
    bool Decrement(int64_t inDelta = 1);

    int64_t GetCurrentValue() const { return fCurrent.fValue.Get(); }
    void SetMaxValue(int64_t inMax);
    // 0 without a session.
    int64_t GetMaxValue() const;
    // The fraction done of all levels (0 to 1 while values stay within their maxima).
    float ComputePercentDone() const;
    float _ComputePercentDone() const { return ComputePercentDone(); }

    // ---- Messages and attributes of the current session ----

    void SetMessage(const VString& inMessage);
    void SetMessageAndValue(const VString& inMessage, int64_t inValue);
    void SetMessageAndIncrementValue(const VString& inMessage, int64_t inDelta);
    // The current session's formatted message; nothing without a session.
    void GetMessage(VString& outMessage) const;
    void SetAttribute(const VString& inName, const VValueSingle& inValue);
    void RemoveAttribute(const VString& inName);

    // With inForCurrentSession, the current session's interruptible flag;
    // otherwise the indicator's (sessions begun without one, and whether the
    // end of the worker's task stops progress calls).
    void SetCanInterrupt(bool inValue, bool inForCurrentSession = false);
    bool GetCanInterrupt() const { return fCanInterrupt.load(std::memory_order_relaxed); }

    // Restarts the current session with these values, interruptible, without
    // collector; the changes version stays as it was.
    void Reset(const VString& inMessage, int64_t inMax, int64_t inValue);
    // Replaces the current session, when one is open.
    void SetProgressInfo(const VProgressIndicatorInfo& inInfo);
    // Copies out the session with the UUID (the current one first); false when none has it.
    bool GetProgressInfo(const VUUID& inUUID, VProgressIndicatorInfo& outInfo) const;
    // For readers on any thread: asks for a new snapshot and fills outInfo
    // from the last one built; false when none was built yet. While sessions
    // of another indicator are mirrored, reads them live when the lock is free.
    bool GetProgressInfo(VProgressSessionInfo& outInfo);

    // ---- Snapshots ----

    // Asks the worker for a new snapshot (when a session is open).
    void UpdateSessionsInfos();
    // The last snapshot, retained; null when none was built.
    VRefCountedSessionInfo* RetainSessionsInfos() const;

    void Lock() const { fLock.Lock(); }
    void Unlock() const { fLock.Unlock(); }

    // ---- Identity and settings ----

    void SetTitle(const VString& inTitle);
    void GetTitle(VString& outTitle) const;
    void SetUserInfo(const VString& inUserInfo);
    void GetUserInfo(VString& outUserInfo) const;
    void SetDefaultCollector(IProgressInfoCollector* inCollector);
    uint32_t GetSessionVersion() const { return fSessionVersion.load(std::memory_order_relaxed); }
    uint32_t GetChangesVersion() const { return fChangesVersion.load(std::memory_order_relaxed); }
    // A stop request (set by the exchange, or by the user of the indicator).
    bool GetUserAbort() const { return fUserAbort.load(std::memory_order_relaxed) != 0; }
    void SetUserAbort(bool inAbort) { fUserAbort.store(inAbort ? 1 : 0, std::memory_order_relaxed); }

    // ---- Exchange (VProgressExchange.cpp) ----

    // UserInfo, SessionCount, Title, CanInterrupt and a SessionInfo element per session.
    virtual VError SaveInfoToBag(VValueBag& ioBag);
    // The identity: a 16-bit 1, the UUID's stream form, the session version (32-bit).
    void WriteInfoForRemote(VStream& ioStream) const;
    // "uuid" and "version"; the kind "VProgressIndicator".
    void WriteInfoForRemote(VValueBag& ioBag, VString& outKind) const;
    // The owner's side: fills outInfo with the whole state (no previous
    // record) or what changed since inPrevious. False when the indicator is
    // busy or nothing changed.
    bool GetProgressInfo(VRemoteProgressSessionInfo& outInfo, const VRemoteProgressSessionInfo* inPrevious) const;
    // The receiver's side: mirrors the owner's sessions.
    void UpdateFromRemoteInfo(const VRemoteProgressSessionInfo& inRemote);
    bool IsRemoteMirrorOpen() const { return fRemoteMirrorOpen.load(std::memory_order_relaxed) != 0; }
    void _CloseRemoteSession();
    void _CleanRemoteSession();

    // ---- IProgressReporter, for streams ----

    void BeginReportSession(int64_t inMaximum, const VString& inMessage) override;
    bool ReportIncrement(int64_t inDelta) override;
    void EndReportSession() override;

protected:
    virtual bool IsManagerValid() const { return true; }
    virtual void DoBeginSession(int32_t /*inSessionCount*/) {}
    virtual void DoEndSession(int32_t /*inSessionCount*/) {}
    // Lets other fibers run; false when a stop was requested.
    virtual bool DoProgress();

    // Leaves the manager's map before destruction begins, so that no lookup
    // can find an indicator that is going away.
    void DoOnRefCountZero() override;

    void _EndSession();

private:
    void _Register();
    void _Unregister();
    // Builds a snapshot when a reader asked for one since the last.
    void _ServeSnapshotIfAsked()
    {
        if (fSnapshotRequested.load(std::memory_order_acquire) != fSnapshotServed.load(std::memory_order_relaxed))
            _ServeSnapshot();
    }
    void _ServeSnapshot();
    // After a value changed: DoProgress, then the task test.
    bool _AfterProgress();
    void _Changed() { fChangesVersion.fetch_add(1, std::memory_order_relaxed); }
    // Opens one more session holding inInfo (the mirror's way in).
    void _PushSession(const VProgressIndicatorInfo& inInfo);
    void _PushRemoteStack(const VRemoteProgressSessionInfo& inRemote);
    void _TakeRemoteChangesVersion(uint32_t inVersion);

    VUUID fUUID;
    mutable VCriticalSection fLock;
    std::deque<VProgressIndicatorInfo> fSavedSessions; // outermost first
    VProgressIndicatorInfo fCurrent;
    std::atomic<int32_t> fSessionCount{0};
    std::atomic<int32_t> fRemoteMirrorOpen{0};
    uint32_t fMirroredSessionVersion = 0;
    int32_t fMirrorBase = 0;
    uint32_t fRemoteChangesVersion = 0; // the owner's changes version last taken
    std::atomic<bool> fCanInterrupt{true};
    VString fTitle;
    std::atomic<uint32_t> fSessionVersion{0};
    std::atomic<int32_t> fUserAbort{0};
    std::atomic<uint32_t> fChangesVersion{0};
    VString fUserInfo;
    std::atomic<IProgressInfoCollector*> fDefaultCollector{nullptr};
    mutable VCriticalSection fSnapshotLock;
    VRefCountedSessionInfo* fSnapshot = nullptr;
    std::atomic<int32_t> fSnapshotServed{-1};
    std::atomic<int32_t> fSnapshotRequested{0};
    bool fUnregistered = false;
};

// Fraction done of a stack of sessions, outermost first, the current one last.
float ComputeFractionDone(const VProgressIndicatorInfo* const* inInfos, size_t inCount);

} // namespace qurn
