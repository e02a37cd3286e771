/*
 * Queues log records in a fixed ring and delivers them in batches to registered listeners.
 * LogMessage builds a record and passes it to LogBag, which filters by level and stores a retained
 * reference; the reader task started by Start calls Flush again and again to drain the ring. fLock
 * guards the ring and the listener list, while fTaskLock serialises Start and Stop. The bag keys
 * give records their typed fields, and a separate mutex guards the process-wide logger and default
 * source.
 */
#include "VLogger.h"

#include "StBagKey.h"
#include "StLocker.h"
#include "VLong.h"
#include "VLong8.h"
#include "VString.h"
#include "VTask.h"
#include "VValueBag.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qurn {

namespace ILoggerBagKeys {
const StBagKeyNoDefault<VString, VString> message("message");
// A record without a level reads as eLog_Info, and LogBag filters it as such.
const StBagKeyWithDefault<uint32_t, VLong> level("level", eLog_Info);
const StBagKeyNoDefault<VString, VString> source("source");
const StBagKeyNoDefault<VString, VString> task_name("task_name");
const StBagKeyNoDefault<VString, VString> file_name("file_name");
const StBagKeyNoDefault<VString, VString> stack_crawl("stack_crawl");
const StBagKeyNoDefault<int32_t, VLong> line_number("line_number");
const StBagKeyNoDefault<uint32_t, VLong8> component_signature("component_signature");
const StBagKeyNoDefault<int32_t, VLong> elapsed_milliseconds("elapsed_milliseconds");
const StBagKeyNoDefault<int32_t, VLong> count_bytes_sent("count_bytes_sent");
const StBagKeyNoDefault<int32_t, VLong> count_bytes_received("count_bytes_received");
const StBagKeyNoDefault<VUUID, VUUID> base_context_uuid("base_context_uuid");
const StBagKeyNoDefault<int64_t, VLong8> error_code("error_code");
const StBagKeyNoDefault<int32_t, VLong> count_bytes_asked("count_bytes_asked");
const StBagKeyNoDefault<int32_t, VLong> socket("socket");
const StBagKeyNoDefault<bool, VBoolean> is_blocking("is_blocking");
const StBagKeyNoDefault<bool, VBoolean> is_ssl("is_ssl");
const StBagKeyNoDefault<bool, VBoolean> is_select_io("is_select_io");
const StBagKeyNoDefault<VString, VString> payload("payload");
const StBagKeyNoDefault<int32_t, VLong> ms_timeout("ms_timeout");
const StBagKeyNoDefault<int32_t, VLong> ms_spent("ms_spent");
const StBagKeyNoDefault<int32_t, VLong> dump_offset("dump_offset");
const StBagKeyNoDefault<VString, VString> dump_buffer("dump_buffer");
const StBagKeyNoDefault<VString, VString> local_addr("local_addr");
const StBagKeyNoDefault<VString, VString> peer_addr("peer_addr");
const StBagKeyNoDefault<int32_t, VLong> task_id("task_id");
const StBagKeyNoDefault<bool, VBoolean> exchange_id("exchange_id");
const StBagKeyNoDefault<int64_t, VLong8> debug_context("debug_context");
const StBagKeyNoDefault<VString, VString> jobId("jobId");
const StBagKeyNoDefault<int32_t, VLong> jobState("jobState");

void SetPayload(VValueBag& ioRecord, const char* inBytes)
{
    // Null removes the entry, whereas an empty string stores an empty one; GetPayload answers an
    // empty string for both.
    if (inBytes == nullptr) {
        payload.Remove(ioRecord);
        return;
    }
    VString text;
    const size_t length = std::min<size_t>(std::strlen(inBytes), 0x3fffffff);
    if (length > 0)
        text.FromBlock(inBytes, static_cast<uint32_t>(length), VTC_UTF_8);
    payload.Set(ioRecord, text);
}

std::string GetPayload(const VValueBag& inRecord)
{
    VString text;
    if (!payload.Get(inRecord, text) || text.IsEmpty())
        return std::string();
    // Reserves three bytes per unit of length plus one, then trims to what was written: a text of
    // length 10 starts with 31 bytes.
    std::string bytes(static_cast<size_t>(text.GetLength()) * 3 + 1, '\0');
    const uint32_t written =
        text.ToBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), VTC_UTF_8, false, false, nullptr);
    bytes.resize(written);
    return bytes;
}
} // namespace ILoggerBagKeys

namespace {

std::mutex sProcessLoggerLock;
ILogger* sProcessLogger = nullptr;
VString* sDefaultSource = nullptr;

} // namespace

ILogger* ILogger::RetainProcessLogger()
{
    std::lock_guard<std::mutex> guard(sProcessLoggerLock);
    // Retaining under the lock keeps SetProcessLogger from dropping the last reference between the
    // read and the Retain. The caller must release a non-null result.
    if (sProcessLogger != nullptr)
        sProcessLogger->Retain();
    return sProcessLogger;
}

void ILogger::SetProcessLogger(ILogger* inLogger)
{
    ILogger* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(sProcessLoggerLock);
        // The new logger is retained before the old one is released, so setting the same logger
        // again cannot destroy it.
        if (inLogger != nullptr)
            inLogger->Retain();
        old = sProcessLogger;
        sProcessLogger = inLogger;
    }
    // Released outside the lock, because a destructor that runs here could call back into
    // functions that take this non-recursive mutex.
    if (old != nullptr)
        old->Release();
}

void ILogger::SetDefaultSource(const VString& inSource)
{
    std::lock_guard<std::mutex> guard(sProcessLoggerLock);
    if (sDefaultSource == nullptr)
        sDefaultSource = new VString(inSource);
    else
        *sDefaultSource = inSource;
}

void ILogger::GetDefaultSource(VString& outSource)
{
    std::lock_guard<std::mutex> guard(sProcessLoggerLock);
    if (sDefaultSource != nullptr)
        outSource = *sDefaultSource;
    else
        outSource.Clear();
}

VLogger::VLogger() = default;

VLogger::~VLogger()
{
    Stop();
    // Records that came after the last flush.
    std::vector<const VValueBag*> left;
    // These records reach no listener; they are only released, since Read hands over the ring's
    // references.
    Read(left, false);
    for (const VValueBag* record : left)
        record->Release();
    for (ILogListener* listener : fListeners)
        listener->Release();
    fListeners.clear();
}

void VLogger::Start()
{
    StLocker taskGuard(fTaskLock);
    // Set before the task exists and left set if Run fails: records are then accepted, but wait
    // for an explicit Flush or Stop. A later Start tries again, as fReaderTask is still null.
    fStarted.store(true, std::memory_order_release);
    if (fReaderTask != nullptr)
        return;
    VTask* task = new VTask(this, 64000, eTaskStylePreemptive, &VLogger::LogReaderTaskProc);
    if (task == nullptr)
        return;
    task->SetName(VString("Logger"));
    task->SetKind(0x4C4F4747); // 'LOGG'
    // Has to be set before Run, because the task procedure fetches its logger from it.
    task->SetKindData(this);
    if (!task->Run()) {
        task->Release();
        return;
    }
    fReaderTask = task;
}

void VLogger::Stop()
{
    StLocker taskGuard(fTaskLock);
    // Delivers what is queued while records are still accepted; the reader loop makes no final
    // flush of its own after it sees that it is dying.
    Flush();
    fStarted.store(false, std::memory_order_release);
    if (fReaderTask == nullptr)
        return;
    VTask* task = fReaderTask;
    fReaderTask = nullptr;
    task->Kill();
    // Cuts short the reader's sleep so it notices the Kill; the wait below repeats this after each
    // timeout.
    task->WakeUp();
    // The reader task itself cannot wait for its own end; a listener must not
    // stop the logger, but it ends cleanly if it does.
    if (VTask::GetCurrent() != task) {
        while (!task->WaitForDeath(1000))
            task->WakeUp();
    }
    task->Release();
}

bool VLogger::ShouldLog(uint32_t inLevel) const
{
    if (!IsStarted())
        return false;
    // Each level owns one mask bit and only its low five bits count, so level 33 is tested as
    // level 1.
    return (GetMask() >> (inLevel & 31)) & 1u;
}

bool VLogger::WithTag(uint32_t inBit, bool inOn)
{
    const uint32_t bit = 1u << (inBit & 31);
    // The atomic update returns the mask from before the change, which gives the caller the bit's
    // previous state to restore later.
    const uint32_t before = inOn ? fMask.fetch_or(bit) : fMask.fetch_and(~bit);
    return (before & bit) != 0;
}

void VLogger::LogBag(const VValueBag* inRecord)
{
    if (inRecord == nullptr)
        return;
    if (!ShouldLog(ILoggerBagKeys::level.Get(*inRecord)))
        return;
    StLocker guard(fLock);
    // One slot stays empty so that equal indexes can only mean an empty ring. A record that finds
    // the ring full is dropped without notice to the caller.
    if (Next(fWriteIndex) == fReadIndex)
        return; // full: at most 999 records wait
    // The ring holds its own reference, so the caller may release the record as soon as this
    // returns.
    inRecord->Retain();
    fRing[fWriteIndex] = inRecord;
    fWriteIndex = Next(fWriteIndex);
}

void VLogger::LogMessage(uint32_t inLevel, const VString& inMessage, const VString& inSource)
{
    VValueBag* record = new VValueBag;
    if (record == nullptr)
        return;
    // The source is the argument if not empty, then the current task's source property, then the
    // process default.
    VString source(inSource);
    if (source.IsEmpty()) {
        if (VTask* task = VTask::GetCurrent()) {
            if (VValueBag* properties = task->RetainProperties()) {
                ILoggerBagKeys::source.Get(*properties, source);
                properties->Release();
            }
        }
    }
    if (source.IsEmpty())
        ILogger::GetDefaultSource(source);
    ILoggerBagKeys::source.Set(*record, source);
    ILoggerBagKeys::level.Set(*record, inLevel);
    ILoggerBagKeys::message.Set(*record, inMessage);
    LogBag(record);
    // Gives up the creation reference; if LogBag filtered or dropped the record, this ends it.
    record->Release();
}

int32_t VLogger::Read(std::vector<const VValueBag*>& outRecords, bool inAlreadyLocked)
{
    // Earlier entries are discarded without a Release, so callers must have released them first.
    outRecords.clear();
    if (!inAlreadyLocked) {
        StLocker guard(fLock);
        return Read(outRecords, true);
    }
    while (fReadIndex != fWriteIndex) {
        // The reference moves from the ring to outRecords without a Retain; the caller has to
        // release each record.
        outRecords.push_back(fRing[fReadIndex]);
        fRing[fReadIndex] = nullptr;
        fReadIndex = Next(fReadIndex);
    }
    return static_cast<int32_t>(outRecords.size());
}

void VLogger::Flush()
{
    std::vector<const VValueBag*> records;
    {
        StLocker guard(fLock);
        // Listeners are called with fLock held, so the list cannot change during delivery, but a
        // slow Put holds up threads that are logging. Without listeners the records are simply
        // discarded.
        if (Read(records, true) > 0) {
            for (ILogListener* listener : fListeners)
                listener->Put(records);
        }
    }
    // The vector's references last until all listeners have seen the batch; one that needs a
    // record longer must retain it.
    for (const VValueBag* record : records)
        record->Release();
}

bool VLogger::AddLogListener(ILogListener* inListener)
{
    if (inListener == nullptr)
        return false;
    StLocker guard(fLock);
    // A listener is held once at most, so one RemoveLogListener undoes any number of adds.
    if (std::find(fListeners.begin(), fListeners.end(), inListener) != fListeners.end())
        return false;
    fListeners.push_back(inListener);
    inListener->Retain();
    return true;
}

bool VLogger::RemoveLogListener(ILogListener* inListener)
{
    if (inListener == nullptr)
        return false;
    StLocker guard(fLock);
    auto it = std::find(fListeners.begin(), fListeners.end(), inListener);
    if (it == fListeners.end())
        return false;
    fListeners.erase(it);
    // Drops the reference taken in AddLogListener. As Flush delivers under the same lock, no later
    // batch reaches this listener.
    inListener->Release();
    return true;
}

int32_t VLogger::LogReaderTaskProc(VTask* inTask)
{
    auto* logger = static_cast<VLogger*>(inTask->GetKindData());
    // Kill ends the loop at the next test, after any flush in progress has finished.
    while (!inTask->IsDying()) {
        logger->Flush();
        VTask::Sleep(100);
    }
    return 0;
}

} // namespace qurn
