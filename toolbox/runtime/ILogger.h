// ILogger.h - the process's log as its users see it: the logger interface,
// the listeners that receive its records and the keys of a log record.
//
// A log record is a value bag. Only "level", "source" and "message" are
// written by the logger itself; the other keys are for whoever builds a
// record. A record without "level" has level 4 (info).
//
// The process's logger (made by VProcess::Init with its logger flag) is
// published here, so that code below the process object (the debug manager)
// can reach it.
#pragma once

#include "IRefCountable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qurn {

class VBoolean;
class VLong;
class VLong8;
class VString;
class VUUID;
class VValueBag;
template <class T, class V>
class StBagKeyNoDefault;
template <class T, class V>
class StBagKeyWithDefault;

// Levels: also the bit numbers of the level mask.
enum ELogLevel : uint32_t {
    eLog_Dump = 0,
    eLog_Trace = 1,
    eLog_Assert = 2,
    eLog_Debug = 3,
    eLog_Info = 4,
    eLog_Warning = 5,
    eLog_Error = 6,
    eLog_Fatal = 7
};

// Receives the records of each flush, oldest first, on the logger's task and
// under its lock. It must not keep the vector, must retain a record it keeps
// beyond the call, and must not call back into the logger.
class ILogListener : public IRefCountable {
public:
    virtual void Put(const std::vector<const VValueBag*>& inRecords) = 0;
};

class ILogger : public IRefCountable {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsStarted() const = 0;
    virtual bool ShouldLog(uint32_t inLevel) const = 0;
    // Queues a record; the caller keeps its own reference.
    virtual void LogBag(const VValueBag* inRecord) = 0;
    virtual void LogMessage(uint32_t inLevel, const VString& inMessage, const VString& inSource) = 0;
    virtual void Flush() = 0;
    // Each sets or clears its level's bit and answers whether it was set.
    virtual bool WithTrace(bool inOn) = 0;
    virtual bool WithDump(bool inOn) = 0;
    virtual bool WithDebug(bool inOn) = 0;
    virtual bool WithWarning(bool inOn) = 0;
    virtual bool WithError(bool inOn) = 0;
    virtual bool WithFatal(bool inOn) = 0;
    virtual bool WithAssert(bool inOn) = 0;
    virtual bool WithInfo(bool inOn) = 0;
    virtual bool AddLogListener(ILogListener* inListener) = 0;
    virtual bool RemoveLogListener(ILogListener* inListener) = 0;

    // The process's logger, retained; null when the process has none.
    static ILogger* RetainProcessLogger();
    // Publishes the process's logger (retained; null clears) and the text
    // that names the process in records without a source.
    static void SetProcessLogger(ILogger* inLogger);
    static void SetDefaultSource(const VString& inSource);
    static void GetDefaultSource(VString& outSource);
};

namespace ILoggerBagKeys {
extern const StBagKeyNoDefault<VString, VString> message;
extern const StBagKeyWithDefault<uint32_t, VLong> level;
extern const StBagKeyNoDefault<VString, VString> source;
extern const StBagKeyNoDefault<VString, VString> task_name;
extern const StBagKeyNoDefault<VString, VString> file_name;
extern const StBagKeyNoDefault<VString, VString> stack_crawl;
extern const StBagKeyNoDefault<int32_t, VLong> line_number;
extern const StBagKeyNoDefault<uint32_t, VLong8> component_signature;
extern const StBagKeyNoDefault<int32_t, VLong> elapsed_milliseconds;
extern const StBagKeyNoDefault<int32_t, VLong> count_bytes_sent;
extern const StBagKeyNoDefault<int32_t, VLong> count_bytes_received;
extern const StBagKeyNoDefault<VUUID, VUUID> base_context_uuid;
extern const StBagKeyNoDefault<int64_t, VLong8> error_code;
extern const StBagKeyNoDefault<int32_t, VLong> count_bytes_asked;
extern const StBagKeyNoDefault<int32_t, VLong> socket;
extern const StBagKeyNoDefault<bool, VBoolean> is_blocking;
extern const StBagKeyNoDefault<bool, VBoolean> is_ssl;
extern const StBagKeyNoDefault<bool, VBoolean> is_select_io;
// A copy of the caller's bytes, held as text (use SetPayload).
extern const StBagKeyNoDefault<VString, VString> payload;
extern const StBagKeyNoDefault<int32_t, VLong> ms_timeout;
extern const StBagKeyNoDefault<int32_t, VLong> ms_spent;
extern const StBagKeyNoDefault<int32_t, VLong> dump_offset;
extern const StBagKeyNoDefault<VString, VString> dump_buffer;
extern const StBagKeyNoDefault<VString, VString> local_addr;
extern const StBagKeyNoDefault<VString, VString> peer_addr;
extern const StBagKeyNoDefault<int32_t, VLong> task_id;
extern const StBagKeyNoDefault<bool, VBoolean> exchange_id;
extern const StBagKeyNoDefault<int64_t, VLong8> debug_context;
extern const StBagKeyNoDefault<VString, VString> jobId;
extern const StBagKeyNoDefault<int32_t, VLong> jobState;

// Stores a copy of the zero-terminated bytes (read as UTF-8, up to the first
// sequence that does not decode) under "payload", so that the record does not point
// into the caller's memory. A null pointer removes the attribute.
void SetPayload(VValueBag& ioRecord, const char* inBytes);
// The payload's UTF-8 bytes; empty when there is none.
std::string GetPayload(const VValueBag& inRecord);
} // namespace ILoggerBagKeys

} // namespace qurn
