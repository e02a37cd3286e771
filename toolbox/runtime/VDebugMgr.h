// VDebugMgr.h - the debug manager: failed assertions, debug messages and the
// errors recorded on tasks, reported to standard error, to an assert file and
// to the process's logger, with a handler that decides what happens next.
//
// The process start calls Init, which disables messages: until a host turns
// them on (SetMessagesEnabled), every report is dropped at once, and the path
// every recorded error takes (ErrorThrown) tests one flag.
//
// Reports are made on a task of a started task manager. While a task
// reports, a report raised by the reporting itself is dropped; a task in
// low-level mode (it must not allocate) reports no assertion or error.
//
// The assert file is "<program name>_asserts.txt" in the state folder
// ($XDG_STATE_HOME/kyvo, else ~/.local/state/kyvo, mode 0700), written only
// while assert-file output is on. The first entry of a process starts the
// file anew; later entries append, and a file that has grown past 10 MB is
// moved aside (its name followed by a counter) before a new one begins.
//
// A handler's answer: 0 continue; 1 break (the assertion answers true, the
// error traps); 2 end the process (abort(), so that the process does not
// report success); 3 ignore this assertion (file and line) or error code from
// now on; 4 ignore all assertions or all errors from now on. Ignore
// decisions last until the process ends.
//
// Break raises SIGTRAP only when a debugger traces the process, and never on
// a task whose no-break counter is above 0.
#pragma once

#include "IRefCountable.h"
#include "VObject.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace qurn {

class VDebugContext;
class VErrorBase;
class VString;

enum EDebugAction : uint32_t {
    eDebugAction_Continue = 0,
    eDebugAction_Break = 1,
    eDebugAction_Abort = 2,
    eDebugAction_Ignore = 3,
    eDebugAction_IgnoreAll = 4
};

class IDebugMessageHandler : public IRefCountable {
public:
    virtual uint32_t AssertFailed(VDebugContext& ioContext, const char* inCondition, const char* inFile,
                                  int32_t inLine) = 0;
    virtual uint32_t ErrorThrown(VDebugContext& ioContext, VErrorBase* inError) = 0;
};

// Asks the user through a system alert with Retry, Ignore and Abort. With no
// display the alert cannot be shown, and the missing answer counts as Retry.
class VNotificationDebugMessageHandler : public VObject, public IDebugMessageHandler {
public:
    uint32_t AssertFailed(VDebugContext& ioContext, const char* inCondition, const char* inFile,
                          int32_t inLine) override;
    uint32_t ErrorThrown(VDebugContext& ioContext, VErrorBase* inError) override;
    // 6 (Retry) gives 0, 7 (Ignore) gives 3, anything else 1.
    static uint32_t _TranslateNotificationResponse(uint32_t inResponse);

private:
    static uint32_t Ask(VDebugContext& ioContext, const VString& inTitle, const VString& inMessage);
};

class VDebugMgr {
public:
    static VDebugMgr sInstance;
    static VDebugMgr& Get() { return sInstance; }

    // Clears messages enabled; true.
    bool Init();
    // Releases the handler, clears messages enabled and assert-file output,
    // and forgets the assert file's path (the next entry starts a new file).
    void DeInit();

    // Each stores its flag and answers the previous value.
    bool SetMessagesEnabled(bool inSet) { return fMessagesEnabled.exchange(inSet); }
    bool SetBreakOnAssert(bool inSet) { return fBreakOnAssert.exchange(inSet); }
    bool SetBreakOnDebugMsg(bool inSet) { return fBreakOnDebugMsg.exchange(inSet); }
    bool SetBreakOnError(bool inSet) { return fBreakOnError.exchange(inSet); }
    bool SetLogInDebugger(bool inSet) { return fLogInDebugger.exchange(inSet); }
    bool SetAssertFileOutput(bool inSet) { return fAssertFileOutput.exchange(inSet); }
    bool GetMessagesEnabled() const { return fMessagesEnabled.load(); }
    bool GetBreakOnAssert() const { return fBreakOnAssert.load(); }
    bool GetBreakOnDebugMsg() const { return fBreakOnDebugMsg.load(); }
    bool GetBreakOnError() const { return fBreakOnError.load(); }
    bool GetLogInDebugger() const { return fLogInDebugger.load(); }
    bool GetAssertFileOutput() const { return fAssertFileOutput.load(); }

    // Retains the new handler (null removes it) and releases the old one.
    // A report under way keeps its own reference to the handler it asks.
    void SetDebugMessageHandler(IDebugMessageHandler* inHandler);

    // Reports a failed assertion; answers whether the caller should break.
    bool AssertFailed(const char* inCondition, const char* inFile, int32_t inLine);
    // Reports a debug message.
    void DebugMsg(const VString& inMessage);
    void DebugMsgFormat(const char* inFormat, ...) __attribute__((format(printf, 2, 3)));
    void VDebugMsg(const char* inFormat, va_list inArguments);
    // Reports an error recorded on the current task; answers whether it broke.
    bool ErrorThrown(VErrorBase* inError);

    // Appends one entry: the text in UTF-8, written as it stands (never used
    // as a format), after a line feed, the local time and the stack crawl
    // when asked for. Nothing when there is no state folder.
    void WriteToAssertFile(const VString& inText, bool inWithTime, bool inWithCrawl);

    void StartLowLevelMode();
    void StopLowLevelMode();

    // A breakpoint trap, unless the current task's no-break counter is above
    // 0 or no debugger traces the process.
    void Break();
    // Ends the process with abort().
    [[noreturn]] static void Abort();

    static void fprintf_console(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));
    static void vfprintf_console(const char* inFormat, va_list inArguments);

    // A debugger traces the process (TracerPid of /proc/self/status).
    static bool IsDebuggerPresent();
    static bool _GetDebuggerType(int32_t* outType);

    // The assert file's path, made once; empty when there is no state folder.
    std::string _GetAssertFilePath();
    // Opens the assert file for one entry (see the head of this file); null
    // when it cannot be had.
    FILE* _OpenAssertFile(bool inWithTime, bool inWithCrawl);

    // The number of times the assert file was moved aside in this process.
    int32_t GetRotationCount() const { return fRotations; }

private:
    // The current task's context when a report may begin (the reporting
    // flag is then set); null otherwise.
    VDebugContext* _EnterReport(bool inTestLowLevel);
    static void _LeaveReport(VDebugContext* inContext);
    IDebugMessageHandler* _RetainHandler();
    static void _TrapIfAllowed();
    // Carries out a handler's answer (an assertion's key, or else the error's
    // code, for the ignore lists); answers whether the report breaks.
    bool _ApplyAction(uint32_t inAction, const std::string* inAssertKey, uint64_t inError);

    std::atomic<bool> fMessagesEnabled{false};
    std::atomic<bool> fBreakOnAssert{false};
    std::atomic<bool> fBreakOnDebugMsg{false};
    std::atomic<bool> fBreakOnError{false};
    std::atomic<bool> fLogInDebugger{false};
    std::atomic<bool> fAssertFileOutput{false};

    // The handler and the ignore lists.
    std::mutex fLock;
    IDebugMessageHandler* fHandler = nullptr;
    std::set<std::string> fIgnoredAsserts;
    bool fIgnoreAllAsserts = false;
    std::set<uint64_t> fIgnoredErrors;
    bool fIgnoreAllErrors = false;

    // The assert file.
    std::mutex fFileLock;
    std::string fAssertFilePath;
    bool fAssertFileOpened = false;
    int32_t fRotations = 0;
};

// A multi-line stack crawl on one line: parameter lists, "qurn::", "non-virtual
// thunk to " and a trailing " const" removed, the lines joined by " <- ".
void ShortenStackCrawlOneLine(const VString& inCrawl, VString& outLine);

} // namespace qurn
