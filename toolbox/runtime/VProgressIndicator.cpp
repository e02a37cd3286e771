/*
 * Keeps the innermost session in fCurrent and the enclosing ones in fSavedSessions, with
 * fSessionCount telling whether fCurrent is open at all. Beginning a session pushes a copy of
 * fCurrent and refills it; ending one copies the last saved session back. Progress calls, message
 * changes and the end of a session first answer a waiting snapshot request, so a reader gets
 * copies built on the worker's side instead of walking the live stack. Only while a remote mirror
 * is open does such a reader look at the live sessions, and then it gives up if the lock is taken.
 */
#include "VProgressIndicator.h"

#include "VDuration.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VLong8.h"
#include "StLocker.h"
#include "VProgressManager.h"
#include "VStream.h"
#include "VSystem.h"
#include "VTask.h"
#include "VTaskMgr.h"
#include "VTask_p.h"
#include "VTime.h"
#include "VValueBag.h"

namespace qurn {

namespace {

// The calling thread's task when it is one (its own or an adopted one); null
// on a thread the toolbox does not know.
VTask* ThreadTaskOrNull()
{
    if (VTask* task = task_p::GetThreadTask())
        return task;
    return task_p::GetAdoptedTask(false);
}

// Cut to 32 bits, so the count wraps after about 49.7 days. Take differences of two such values
// unsigned, as _Elapsed does, and they stay right across a wrap.
uint32_t NowMilliseconds() { return static_cast<uint32_t>(VSystem::GetCurrentTime()); }

// inValue + inDelta in 64 bits, wrapping instead of overflowing.
int64_t WrappingAdd(int64_t inValue, uint64_t inDelta)
{
    // Unsigned arithmetic is modular, whereas signed overflow is undefined. The largest int64_t
    // plus 1 becomes the smallest, and a negative delta converted to uint64_t subtracts: 10 plus
    // (2^64 - 3) gives 7.
    return static_cast<int64_t>(static_cast<uint64_t>(inValue) + inDelta);
}

} // namespace

// ---- VProgressIndicatorInfo ----

uint64_t VProgressIndicatorInfo::NewSessionID()
{
    static std::atomic<uint64_t> sLast{0};
    // fetch_add returns the old value, so the first number handed out is 1 and 0 is not given to a
    // session. Relaxed order is enough because only uniqueness matters; no other data is published
    // through the counter.
    return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}

VProgressIndicatorInfo::VProgressIndicatorInfo() : fSessionID(NewSessionID()), fUUID(true)
{
    VTask* task = ThreadTaskOrNull();
    // The id belongs to the task that constructs the record; BeginSession does not renew it. It is
    // 0 on a thread without a task.
    fTaskID = task != nullptr ? task->GetID() : 0;
}

VProgressIndicatorInfo::VProgressIndicatorInfo(const VProgressIndicatorInfo& inOther)
    : VObject(), fUUID(inOther.fUUID)
{
    _CopyFrom(inOther);
    // Only construction takes the remote flag over. It stays out of _CopyFrom because assignment
    // shares that method and must keep the target's own flag.
    fRemote = inOther.fRemote;
}

VProgressIndicatorInfo& VProgressIndicatorInfo::operator=(const VProgressIndicatorInfo& inOther)
{
    if (this != &inOther)
        _CopyFrom(inOther);
    return *this;
}

VProgressIndicatorInfo& VProgressIndicatorInfo::operator=(const VProgressIndicatorInfo* inOther)
{
    // Becomes a plain record assignment. FillSessionInfo relies on this overload to copy a level
    // or to blank an unused one with the same syntax.
    if (inOther != nullptr)
        return *this = *inOther;
    fValue = 0;
    fMax = 0;
    fStartTime = 0;
    fMessage.Clear();
    fInterruptible = true;
    fExtraInfoVersion = 0;
    _SetExtraInfo(nullptr);
    fCollector = nullptr;
    _SetCollectedInfo(nullptr);
    return *this;
}

VProgressIndicatorInfo::~VProgressIndicatorInfo()
{
    _SetExtraInfo(nullptr);
    _SetCollectedInfo(nullptr);
}

void VProgressIndicatorInfo::_CopyFrom(const VProgressIndicatorInfo& inOther)
{
    fSessionID = inOther.fSessionID;
    fTaskID = inOther.fTaskID;
    fUUID = inOther.fUUID;
    fMessage = inOther.fMessage;
    fValue = inOther.fValue;
    fMax = inOther.fMax;
    fStartTime = inOther.fStartTime;
    fInterruptible = inOther.fInterruptible;
    // The bag is cloned because SetAttribute edits it in place; a shared bag would let a change in
    // one record show up in its copies.
    _SetExtraInfo(inOther.fExtraInfo != nullptr ? static_cast<VValueBag*>(inOther.fExtraInfo->Clone()) : nullptr);
    fExtraInfoVersion = inOther.fExtraInfoVersion;
    fCollector = inOther.fCollector;
    // Retained before the setter releases the old object: when both records already share the same
    // one, the reverse order could drop its last reference. Sharing works because _ServeSnapshot
    // replaces this object rather than editing it.
    if (inOther.fCollectedInfo != nullptr)
        inOther.fCollectedInfo->Retain();
    _SetCollectedInfo(inOther.fCollectedInfo);
}

void VProgressIndicatorInfo::_SetExtraInfo(VValueBag* inRetained)
{
    // The setter takes over the caller's reference. The field is switched before the release, so
    // it never points at an object that is already gone.
    VValueBag* old = fExtraInfo;
    fExtraInfo = inRetained;
    if (old != nullptr)
        old->Release();
}

void VProgressIndicatorInfo::_SetCollectedInfo(VJSONObject* inRetained)
{
    VJSONObject* old = fCollectedInfo;
    fCollectedInfo = inRetained;
    if (old != nullptr)
        old->Release();
}

void VProgressIndicatorInfo::Reset()
{
    fValue = 0;
    fMax = 0;
    fStartTime = 0;
    fMessage.Clear();
    _SetExtraInfo(nullptr);
    // The version goes up rather than back to a start value, so whoever compares it with an
    // earlier one notices that the attributes were dropped.
    ++fExtraInfoVersion;
    fCollector = nullptr;
    _SetCollectedInfo(nullptr);
}

void VProgressIndicatorInfo::SetAttribute(const VString& inName, const VValueSingle& inValue)
{
    // The bag is created on the first attribute, so a session without attributes carries a null
    // pointer and costs no clone when copied.
    if (fExtraInfo == nullptr)
        fExtraInfo = new VValueBag;
    fExtraInfo->SetAttribute(StPackedDictionaryKey(inName), inValue);
    ++fExtraInfoVersion;
}

void VProgressIndicatorInfo::RemoveAttribute(const VString& inName)
{
    if (fExtraInfo == nullptr)
        return;
    fExtraInfo->RemoveAttribute(StPackedDictionaryKey(inName));
    ++fExtraInfoVersion;
}

VValueBag* VProgressIndicatorInfo::RetainExtraInfoBag() const
{
    if (fExtraInfo != nullptr)
        fExtraInfo->Retain();
    return fExtraInfo;
}

// Unsigned subtraction survives one wrap of the clock: a start of 4294967290 and a current time of
// 10 give 16 ms.
uint32_t VProgressIndicatorInfo::_Elapsed() const { return NowMilliseconds() - fStartTime; }

namespace {

// The wall-clock time at which a session that began inElapsed ms ago began.
VTime StartedAt(uint32_t inElapsed)
{
    VTime start;
    VTime::Now(start);
    // Widened to 64 bits before the sign changes. Negating the 32-bit unsigned value itself would
    // turn 1000 into 4294966296 and move the start into the future.
    start.AddMilliseconds(-static_cast<int64_t>(inElapsed));
    return start;
}

} // namespace

void VProgressIndicatorInfo::GetMessage(VString& outMessage) const
{
    if (fMessage.IsEmpty() || fMessage.IsNull())
        return;
    int64_t rate = 0;
    // A zero maximum would divide by zero. With a maximum of 200 and a value of 50 the rate is 25;
    // fractions are cut off, so 1 of 3 gives 33. An undetermined session has maximum -1, which
    // makes the percentage of a positive value negative, and the rate stays 0.
    if (fMax != 0) {
        double percent = static_cast<double>(fValue) * 100.0 / static_cast<double>(fMax);
        if (percent > 0)
            rate = static_cast<int64_t>(percent);
    }
    // Read once, so that the start time and the duration put into the message agree with each
    // other.
    uint32_t elapsed = _Elapsed();
    VValueBag values;
    values.SetAttribute(StPackedDictionaryKey("maxValue"), VLong8(fMax));
    values.SetAttribute(StPackedDictionaryKey("curValue"), VLong8(fValue));
    values.SetAttribute(StPackedDictionaryKey("rateValue"), VLong8(rate));
    values.SetAttribute(StPackedDictionaryKey("startTime"), StartedAt(elapsed));
    values.SetAttribute(StPackedDictionaryKey("duration"), VDuration(elapsed));
    outMessage = fMessage;
    outMessage.Format(&values, true);
}

void VProgressIndicatorInfo::GetJSONObject(VJSONObject& outObject) const
{
    outObject.Clear();
    VString message;
    // GetMessage leaves its argument alone for an empty message, so the fresh local string is what
    // ends up in the "message" property then.
    GetMessage(message);
    uint32_t elapsed = _Elapsed();
    VString uuid;
    fUUID.GetString(uuid);
    VString startTime;
    StartedAt(elapsed).GetStringLocalTime(startTime);
    outObject.SetProperty("message", VJSONValue(message));
    outObject.SetProperty("maxValue", VJSONValue(static_cast<double>(fMax)));
    outObject.SetProperty("currentValue", VJSONValue(static_cast<double>(fValue)));
    outObject.SetProperty("interruptible", VJSONValue(fInterruptible ? 1.0 : 0.0));
    outObject.SetProperty("remote", VJSONValue(fRemote ? 1.0 : 0.0));
    outObject.SetProperty("uuid", VJSONValue(uuid));
    outObject.SetProperty("taskId", VJSONValue(static_cast<double>(fTaskID)));
    outObject.SetProperty("startTime", VJSONValue(startTime));
    outObject.SetProperty("duration", VJSONValue(static_cast<double>(static_cast<int32_t>(elapsed))));
    // Both tests matter: a record can still hold details collected earlier after its collector was
    // replaced by null, and those are not reported.
    if (fCollector != nullptr && fCollectedInfo != nullptr)
        outObject.SetProperty("extraInfo", VJSONValue(fCollectedInfo));
}

// ---- Snapshots ----

VRefCountedSessionInfo::~VRefCountedSessionInfo()
{
    for (VProgressIndicatorInfo* info : fInfos)
        delete info;
}

float ComputeFractionDone(const VProgressIndicatorInfo* const* inInfos, size_t inCount)
{
    if (inCount == 0)
        return 0;
    // Each level divides one unit of the level around it, so its value is scaled by the product of
    // all maxima down to it. With an outer session at 1 of 4 and the current one at 1 of 2, the
    // result is 1/4 + 1/(4 * 2) = 0.375.
    const VProgressIndicatorInfo& current = *inInfos[inCount - 1];
    if (current.fMax <= 0)
        return static_cast<float>(current.fValue);
    float product = 1;
    float sum = 0;
    for (size_t i = 0; i + 1 < inCount; ++i) {
        const VProgressIndicatorInfo& outer = *inInfos[i];
        // An outer session without a determined end gives its inner sessions no known share, so no
        // fraction can be formed. The test also keeps zero out of the product used as divisor.
        if (outer.fMax <= 0)
            return 0;
        product *= static_cast<float>(outer.fMax);
        sum += static_cast<float>(outer.fValue) / product;
    }
    return sum + static_cast<float>(current.fValue) / (product * static_cast<float>(current.fMax));
}

// ---- VProgressIndicator ----

VProgressIndicator::VProgressIndicator() : fUUID(true) { _Register(); }

VProgressIndicator::VProgressIndicator(const VUUID& inUUID, uint32_t inSessionVersion)
    : fUUID(inUUID), fSessionVersion(inSessionVersion)
{
    _Register();
}

VProgressIndicator::~VProgressIndicator()
{
    _Unregister();
    if (fSnapshot != nullptr)
        fSnapshot->Release();
}

void VProgressIndicator::_Register() { VProgressManager::RegisterProgress(this); }

void VProgressIndicator::_Unregister()
{
    // Reached from DoOnRefCountZero and again from the destructor; the flag makes the second call
    // do nothing. The destructor's call still matters for an indicator destroyed without passing
    // through the reference count.
    if (fUnregistered)
        return;
    fUnregistered = true;
    VProgressManager::UnregisterProgress(this);
}

void VProgressIndicator::DoOnRefCountZero()
{
    _Unregister();
    IProgressReporter::DoOnRefCountZero();
}

void VProgressIndicator::BeginSession(int64_t inMax, const VString& inMessage, bool inInterruptible,
                                      IProgressInfoCollector* inCollector, int64_t inValue)
{
    fLock.Lock();
    _Changed();
    IProgressInfoCollector* defaultCollector = fDefaultCollector.load(std::memory_order_relaxed);
    if (GetSessionCount() == 0) {
        // The session version moves when the stack goes from empty to open and again when it
        // empties, not for nested sessions. Starting from 0, the first session makes it 1, and
        // closing the last one makes it 2.
        fSessionVersion.fetch_add(1, std::memory_order_relaxed);
        if (inCollector == nullptr)
            inCollector = defaultCollector;
    } else {
        // A nested session without a collector inherits the enclosing session's, then the default
        // one. The shorter overloads pass the default explicitly, so a default that is set wins
        // over the enclosing collector there.
        if (inCollector == nullptr)
            inCollector = fCurrent.fCollector != nullptr ? fCurrent.fCollector : defaultCollector;
        // The saved copy has its own clone of the attributes, while fCurrent keeps its bag. A
        // nested session therefore starts with the enclosing session's attributes, and what it
        // changes in them is gone once the saved copy returns.
        fSavedSessions.push_back(fCurrent);
    }
    fCurrent.fMessage = inMessage;
    fCurrent.fValue = inValue;
    fCurrent.fMax = inMax;
    fCurrent.fInterruptible = inInterruptible;
    fCurrent.fCollector = inCollector;
    fCurrent.fStartTime = NowMilliseconds();
    // fCurrent is reused for session after session, so it needs a new number here; otherwise the
    // exchange would take the new session for a continuation of the old one.
    fCurrent.fSessionID = VProgressIndicatorInfo::NewSessionID();
    int32_t count = fSessionCount.fetch_add(1, std::memory_order_relaxed) + 1;
    // Called with the lock held and with the count that includes the new session, so an override
    // sees fCurrent already filled and must not wait for a thread that needs this lock.
    DoBeginSession(count);
    fLock.Unlock();
}

void VProgressIndicator::BeginSession(int64_t inMax, const VString& inMessage)
{
    BeginSession(inMax, inMessage, GetCanInterrupt(), fDefaultCollector.load(std::memory_order_relaxed));
}

void VProgressIndicator::BeginUndeterminedSession(const VString& inMessage)
{
    BeginSession(-1, inMessage, GetCanInterrupt(), fDefaultCollector.load(std::memory_order_relaxed));
}

void VProgressIndicator::BeginUndeterminedSession(const VString& inMessage, bool inInterruptible,
                                                  IProgressInfoCollector* inCollector)
{
    BeginSession(-1, inMessage, inInterruptible, inCollector);
}

void VProgressIndicator::EndSession()
{
    if (GetSessionCount() == 0)
        return;
    // Mirrored sessions lie on top of the local ones, so they are closed first. _EndSession then
    // tests the count again under the lock, since nothing may be left to close.
    if (IsRemoteMirrorOpen())
        _CloseRemoteSession();
    _EndSession();
}

void VProgressIndicator::_EndSession()
{
    fLock.Lock();
    int32_t count = GetSessionCount();
    if (count > 0) {
        // The last chance to show readers this session before it leaves the stack. _ServeSnapshot
        // takes fLock again, so the lock must allow re-entry by the thread that holds it.
        _ServeSnapshotIfAsked();
        _Changed();
        // Closing the outermost session restores nothing and fCurrent keeps its old values, which
        // is why calls such as GetMaxValue test the session count first.
        if (!fSavedSessions.empty()) {
            fCurrent = fSavedSessions.back();
            fSavedSessions.pop_back();
        }
        // The hook gets the count from before the close, and GetSessionCount still returns the
        // same number, while fCurrent is already the enclosing session. Closing the second of two
        // sessions passes 2.
        DoEndSession(count);
        fSessionCount.store(count - 1, std::memory_order_relaxed);
        if (count == 1)
            fSessionVersion.fetch_add(1, std::memory_order_relaxed);
    }
    fLock.Unlock();
}

void VProgressIndicator::_PushSession(const VProgressIndicatorInfo& inInfo)
{
    // Takes no lock itself, so call it with fLock held. Unlike BeginSession it leaves both
    // versions alone, and the caller has to account for the change.
    if (GetSessionCount() > 0)
        fSavedSessions.push_back(fCurrent);
    fCurrent = inInfo;
    // The assignment above brought the source record's number along; the pushed session needs one
    // of its own.
    fCurrent.fSessionID = VProgressIndicatorInfo::NewSessionID();
    int32_t count = fSessionCount.fetch_add(1, std::memory_order_relaxed) + 1;
    DoBeginSession(count);
}

// ---- Progress ----

bool VProgressIndicator::DoProgress()
{
    VTaskMgr::Get()->Yield();
    return fUserAbort.load(std::memory_order_relaxed) != 1;
}

bool VProgressIndicator::_AfterProgress()
{
    // DoProgress runs first so that other fibers get their turn even when the task is about to
    // stop. A stop request counts whatever the can-interrupt flag says; only the task state test
    // depends on that flag.
    bool goOn = DoProgress();
    if (GetCanInterrupt()) {
        VTask* task = ThreadTaskOrNull();
        if (task != nullptr && task->GetState() > TaskState_Running)
            return false;
    }
    return goOn;
}

bool VProgressIndicator::Progress(int64_t inValue)
{
    // Served before the new value is stored, so a snapshot shows the state the previous call left.
    // Without an open session nothing is built and the request stays pending for a later session.
    _ServeSnapshotIfAsked();
    if (GetSessionCount() == 0)
        return true;
    _Changed();
    fCurrent.fValue.Set(inValue);
    return _AfterProgress();
}

bool VProgressIndicator::Increment(int64_t inDelta)
{
    _ServeSnapshotIfAsked();
    if (GetSessionCount() == 0)
        return true;
    _Changed();
    // The load and the store are two separate atomic steps, not one, so only the worker may
    // advance the value; of two threads adding at the same moment, one addition could be lost.
    fCurrent.fValue.Set(WrappingAdd(fCurrent.fValue.Get(), inDelta));
    return _AfterProgress();
}

bool VProgressIndicator::Decrement(int64_t inDelta)
{
    _ServeSnapshotIfAsked();
    if (GetSessionCount() == 0)
        return true;
    _Changed();
    // Converted before the minus sign, because negating the smallest int64_t would overflow.
    // Decrementing 10 by 3 adds 2^64 - 3 and gives 7.
    fCurrent.fValue.Set(WrappingAdd(fCurrent.fValue.Get(), -static_cast<uint64_t>(inDelta)));
    return _AfterProgress();
}

void VProgressIndicator::SetMaxValue(int64_t inMax)
{
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    _Changed();
    fCurrent.fMax = inMax;
}

int64_t VProgressIndicator::GetMaxValue() const
{
    StLocker lock(fLock);
    return GetSessionCount() == 0 ? 0 : fCurrent.fMax;
}

float VProgressIndicator::ComputePercentDone() const
{
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return 0;
    std::vector<const VProgressIndicatorInfo*> infos;
    infos.reserve(fSavedSessions.size() + 1);
    // The pointers lead into the live deque and to fCurrent, so they hold only while the lock
    // does.
    for (const VProgressIndicatorInfo& info : fSavedSessions)
        infos.push_back(&info);
    infos.push_back(&fCurrent);
    return ComputeFractionDone(infos.data(), infos.size());
}

// ---- Messages and attributes ----

void VProgressIndicator::SetMessage(const VString& inMessage)
{
    // Answered before the lock is taken and the message replaced, so a waiting reader gets the old
    // message paired with the old value.
    _ServeSnapshotIfAsked();
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    _Changed();
    fCurrent.fMessage = inMessage;
}

void VProgressIndicator::SetMessageAndValue(const VString& inMessage, int64_t inValue)
{
    _ServeSnapshotIfAsked();
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    _Changed();
    fCurrent.fMessage = inMessage;
    fCurrent.fValue = inValue;
}

void VProgressIndicator::SetMessageAndIncrementValue(const VString& inMessage, int64_t inDelta)
{
    _ServeSnapshotIfAsked();
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    _Changed();
    fCurrent.fMessage = inMessage;
    fCurrent.fValue.Set(WrappingAdd(fCurrent.fValue.Get(), inDelta));
}

void VProgressIndicator::GetMessage(VString& outMessage) const
{
    StLocker lock(fLock);
    if (GetSessionCount() > 0)
        fCurrent.GetMessage(outMessage);
}

void VProgressIndicator::SetAttribute(const VString& inName, const VValueSingle& inValue)
{
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    _Changed();
    fCurrent.SetAttribute(inName, inValue);
}

void VProgressIndicator::RemoveAttribute(const VString& inName)
{
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    _Changed();
    fCurrent.RemoveAttribute(inName);
}

void VProgressIndicator::SetCanInterrupt(bool inValue, bool inForCurrentSession)
{
    // Changes the indicator's flag alone: open sessions keep the interruptible flag they were
    // given, and the shorter BeginSession overloads pick up the new one.
    if (!inForCurrentSession) {
        fCanInterrupt.store(inValue, std::memory_order_relaxed);
        return;
    }
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    _Changed();
    fCurrent.fInterruptible = inValue;
}

void VProgressIndicator::Reset(const VString& inMessage, int64_t inMax, int64_t inValue)
{
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    fCurrent.fMessage = inMessage;
    fCurrent.fMax = inMax;
    fCurrent.fValue = inValue;
    fCurrent.fInterruptible = true;
    fCurrent.fStartTime = NowMilliseconds();
    fCurrent.fCollector = nullptr;
    // Restarted: the exchange sends it as a new session.
    fCurrent.fSessionID = VProgressIndicatorInfo::NewSessionID();
}

void VProgressIndicator::SetProgressInfo(const VProgressIndicatorInfo& inInfo)
{
    fLock.Lock();
    if (GetSessionCount() > 0) {
        _Changed();
        // The session number and UUID come from inInfo too. A record copied out earlier and handed
        // back thus keeps its identity for the exchange; only the remote flag stays as it was.
        fCurrent = inInfo;
    }
    fLock.Unlock();
}

bool VProgressIndicator::GetProgressInfo(const VUUID& inUUID, VProgressIndicatorInfo& outInfo) const
{
    fLock.Lock();
    bool found = false;
    if (fCurrent.fUUID == inUUID) {
        outInfo = fCurrent;
        found = true;
    } else {
        // BeginSession leaves the UUID alone, so nested sessions can share one. Searching from the
        // innermost outward makes the closest match win.
        for (auto it = fSavedSessions.rbegin(); it != fSavedSessions.rend(); ++it) {
            if (it->fUUID == inUUID) {
                outInfo = *it;
                found = true;
                break;
            }
        }
    }
    fLock.Unlock();
    return found;
}

namespace {

// Fills the reader's record from a stack of n sessions, outermost first.
void FillSessionInfo(VProgressSessionInfo& outInfo, const VProgressIndicatorInfo* const* inInfos, size_t inCount)
{
    outInfo.fOuter = inCount >= 1 ? inInfos[0] : nullptr;
    // With two sessions the inner one goes to fIntermediate and fInner is blanked. From three on,
    // the middle levels are skipped: of five sessions, the first, fourth and fifth are reported,
    // with fSessionCount 5 and fLevelCount 3.
    if (inCount == 2) {
        outInfo.fIntermediate = inInfos[1];
        outInfo.fInner = nullptr;
    } else if (inCount >= 3) {
        outInfo.fIntermediate = inInfos[inCount - 2];
        outInfo.fInner = inInfos[inCount - 1];
    } else {
        outInfo.fIntermediate = nullptr;
        outInfo.fInner = nullptr;
    }
    outInfo.fSessionCount = static_cast<int32_t>(inCount);
    outInfo.fLevelCount = static_cast<int32_t>(std::min<size_t>(inCount, 3));
    outInfo.fFractionDone = ComputeFractionDone(inInfos, inCount);
}

} // namespace

bool VProgressIndicator::GetProgressInfo(VProgressSessionInfo& outInfo)
{
    if (!IsRemoteMirrorOpen()) {
        // Only asks; the worker answers at a later call, so the snapshot taken next is usually
        // older than this request. Polling readers therefore lag by about one round, and after the
        // last session ends they still get the last snapshot built.
        UpdateSessionsInfos();
        VRefCountedSessionInfo* snapshot = RetainSessionsInfos();
        if (snapshot == nullptr)
            return false;
        // The fraction comes from the snapshot too: the live sessions belong
        // to the worker.
        FillSessionInfo(outInfo, snapshot->fInfos.data(), snapshot->fInfos.size());
        // Read live, so it can already be ahead of the state shown by the snapshot.
        outInfo.fChangesVersion = GetChangesVersion();
        snapshot->Release();
        return true;
    }
    // Trying instead of waiting keeps the reader from blocking behind an update of the mirror. On
    // failure outInfo is left as it was.
    if (!fLock.TryToLock())
        return false;
    bool filled = false;
    if (GetSessionCount() > 0) {
        std::vector<const VProgressIndicatorInfo*> infos;
        for (const VProgressIndicatorInfo& info : fSavedSessions)
            infos.push_back(&info);
        infos.push_back(&fCurrent);
        FillSessionInfo(outInfo, infos.data(), infos.size());
        outInfo.fChangesVersion = GetChangesVersion();
        filled = true;
    }
    fLock.Unlock();
    return filled;
}

void VProgressIndicator::UpdateSessionsInfos()
{
    // A counter rather than a flag, so requests that arrive while a snapshot is being built are
    // not lost. The served number starts at -1 and this one at 0, so the first session builds a
    // snapshot even if nobody asked.
    if (GetSessionCount() > 0)
        fSnapshotRequested.fetch_add(1, std::memory_order_acq_rel);
}

VRefCountedSessionInfo* VProgressIndicator::RetainSessionsInfos() const
{
    // Reading the pointer and retaining it must be one step under this lock; otherwise the worker
    // could swap and release the snapshot in between.
    fSnapshotLock.Lock();
    VRefCountedSessionInfo* snapshot = fSnapshot;
    if (snapshot != nullptr)
        snapshot->Retain();
    fSnapshotLock.Unlock();
    return snapshot;
}

void VProgressIndicator::_ServeSnapshot()
{
    // The collected info is written into the sessions, and the sessions may
    // be changed by another thread (a mirror's updates): under the lock.
    StLocker lock(fLock);
    if (GetSessionCount() == 0)
        return;
    // Read before the sessions are copied. If it is 3 here and a reader raises it to 4 meanwhile,
    // 3 is stored as served, and the next progress call sees the difference and builds again.
    int32_t requested = fSnapshotRequested.load(std::memory_order_acquire);
    // Collected info first, so that the copies carry it.
    auto collect = [this](VProgressIndicatorInfo& ioInfo) {
        if (ioInfo.fCollector == nullptr)
            return;
        // The collector hands over a reference, which the session keeps without another retain. It
        // runs with fLock held, and a null result clears the earlier details.
        VJSONObject* collected = ioInfo.fCollector->CollectInfo(this);
        if (ioInfo.fCollectedInfo != nullptr)
            ioInfo.fCollectedInfo->Release();
        ioInfo.fCollectedInfo = collected;
    };
    for (VProgressIndicatorInfo& info : fSavedSessions)
        collect(info);
    collect(fCurrent);
    auto* snapshot = new VRefCountedSessionInfo;
    snapshot->fInfos.reserve(fSavedSessions.size() + 1);
    for (const VProgressIndicatorInfo& info : fSavedSessions)
        snapshot->fInfos.push_back(new VProgressIndicatorInfo(info));
    snapshot->fInfos.push_back(new VProgressIndicatorInfo(fCurrent));
    // The copies were made before this lock is taken, so readers wait only for the pointer swap
    // and not for the collectors or the cloning.
    fSnapshotLock.Lock();
    VRefCountedSessionInfo* old = fSnapshot;
    fSnapshot = snapshot;
    fSnapshotServed.store(requested, std::memory_order_relaxed);
    fSnapshotLock.Unlock();
    // Released outside the snapshot lock, since dropping the last reference deletes all session
    // copies. A reader that retained the old snapshot can go on using it.
    if (old != nullptr)
        old->Release();
}

// ---- Identity and settings ----

void VProgressIndicator::SetTitle(const VString& inTitle)
{
    fLock.Lock();
    fTitle = inTitle;
    fLock.Unlock();
}

void VProgressIndicator::GetTitle(VString& outTitle) const
{
    fLock.Lock();
    outTitle = fTitle;
    fLock.Unlock();
}

void VProgressIndicator::SetUserInfo(const VString& inUserInfo)
{
    fLock.Lock();
    fUserInfo = inUserInfo;
    fLock.Unlock();
}

void VProgressIndicator::GetUserInfo(VString& outUserInfo) const
{
    fLock.Lock();
    outUserInfo = fUserInfo;
    fLock.Unlock();
}

void VProgressIndicator::SetDefaultCollector(IProgressInfoCollector* inCollector)
{
    // Stored without taking a reference, so the collector must outlive its use here. Open sessions
    // keep the collector they began with.
    fDefaultCollector.store(inCollector, std::memory_order_relaxed);
}

// ---- For streams ----

void VProgressIndicator::BeginReportSession(int64_t inMaximum, const VString& inMessage)
{
    BeginSession(inMaximum, inMessage);
}

// The stream gets the same answer as a worker: false once a stop was requested or, if interruption
// is allowed, once the task is past its running state.
bool VProgressIndicator::ReportIncrement(int64_t inDelta) { return Increment(inDelta); }

void VProgressIndicator::EndReportSession() { EndSession(); }

// The stream's attachment, here because the stream lies below the indicator.
void VStream::SetProgressIndicator(VProgressIndicator* inIndicator) { SetProgressReporter(inIndicator); }

VProgressIndicator* VStream::GetProgressIndicator() const
{
    // The cast checks nothing at run time, so it holds only when the attached reporter really is a
    // VProgressIndicator, as one set through SetProgressIndicator is. A null attachment stays
    // null.
    return static_cast<VProgressIndicator*>(fIndicator);
}

} // namespace qurn
