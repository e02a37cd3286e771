/*
 * Takes in failed assertions, thrown errors and debug messages and spreads them over the assert
 * file, the process logger and standard error; assertions and errors also go to an installed
 * handler. A report meant for the file, the logger or the handler first passes _EnterReport, which
 * marks the current task's VDebugContext as reporting, and ends with _LeaveReport. The handler's
 * answer goes through _ApplyAction, which updates the ignore lists and tells whether to break.
 * fLock guards the handler and the ignore lists, fFileLock the state of the assert file. Init
 * leaves messages switched off, so reports start only once fMessagesEnabled is set.
 */
#include "VDebugMgr.h"

#include "ILogger.h"
#include "StBagKey.h"
#include "VDebugContext.h"
#include "VDebugText_p.h"
#include "VErrorBase.h"
#include "VLong.h"
#include "VLong8.h"
#include "VString.h"
#include "VSystem.h"
#include "VTask.h"
#include "VTaskMgr.h"
#include "VValueBag.h"
#include "XLinuxStackCrawl.h"
#include "XLinuxStateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace qurn {

VDebugMgr VDebugMgr::sInstance;

namespace {

// This is 10 * 1024 * 1024 + 1 and is compared with >=, so a file of exactly 10485760 bytes is
// still appended to.
constexpr long kRotationSize = 10485761; // more than 10 MB

// The local time formatted with strftime.
std::string LocalTime(const char* inFormat)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    // strftime answers 0 when the text does not fit the buffer, and the result is then an empty
    // string.
    const size_t n = std::strftime(buffer, sizeof(buffer), inFormat, &local);
    return std::string(buffer, n);
}

std::string LongDate() { return LocalTime("%A, %B %d, %Y %I:%M:%S %p"); }

// Opens a file of the state folder for writing, never through a link, 0600
// when made.
FILE* OpenPrivate(const std::string& inPath, bool inTruncate)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started later. The mode 0600 counts only when
    // the file is created, hence the fchmod below.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (inTruncate ? O_TRUNC : O_APPEND);
    const int fd = open(inPath.c_str(), flags, 0600);
    if (fd < 0)
        return nullptr;
    // A file left by someone else keeps no wider rights.
    fchmod(fd, 0600);
    // fdopen with "w" does not truncate; O_TRUNC has already done that. On success the FILE owns
    // the descriptor, so the caller needs only fclose; on failure it must be closed here or it
    // would leak.
    FILE* file = fdopen(fd, inTruncate ? "w" : "a");
    if (file == nullptr)
        close(fd);
    return file;
}

// The program's file name without its extension.
std::string ProgramName()
{
    char path[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure (-1) falls back to the name that the C library keeps.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string name = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(program_invocation_short_name);
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // Only the last extension goes, and a dot in first place is kept: "/usr/bin/tool.bin" becomes
    // "tool", "a.b.c" becomes "a.b" and ".tool" stays whole.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= 1)
        name.erase(dot);
    return name.empty() ? std::string("program") : name;
}

const char* OrEmpty(const char* inText) { return inText != nullptr ? inText : ""; }

// The "source" of a record: the current task's property, else the process's.
void SourceAndJob(VValueBag& ioRecord)
{
    VString source;
    VString job;
    // The job id is copied only when the task's properties hold one; unlike the source it has no
    // default. RetainProperties hands over a reference, which is released once both values are
    // read.
    if (VTask* task = VTask::GetCurrent()) {
        if (VValueBag* properties = task->RetainProperties()) {
            ILoggerBagKeys::source.Get(*properties, source);
            if (ILoggerBagKeys::jobId.Get(*properties, job))
                ILoggerBagKeys::jobId.Set(ioRecord, job);
            properties->Release();
        }
    }
    if (source.IsEmpty())
        ILogger::GetDefaultSource(source);
    ILoggerBagKeys::source.Set(ioRecord, source);
}

// Hands a record to the logger when it keeps the level; takes the record.
void LogRecord(uint32_t inLevel, VValueBag* inRecord)
{
    if (inRecord == nullptr)
        return;
    // The level is tested again although callers have asked LoggerWants, because the process
    // logger is fetched anew here and need not be the same one. The record is released whether or
    // not it was logged.
    if (ILogger* logger = ILogger::RetainProcessLogger()) {
        if (logger->ShouldLog(inLevel))
            logger->LogBag(inRecord);
        logger->Release();
    }
    inRecord->Release();
}

// Asked before a record is built, so that the bag, its strings and the stack crawl cost nothing
// when the logger would drop them or there is no logger.
bool LoggerWants(uint32_t inLevel)
{
    ILogger* logger = ILogger::RetainProcessLogger();
    if (logger == nullptr)
        return false;
    const bool wants = logger->ShouldLog(inLevel);
    logger->Release();
    return wants;
}

} // namespace

// Turns a crawl of one frame per line into a single line, cutting argument lists, the namespace
// prefix, the thunk prefix and a trailing " const". For example "qurn::A::f(int) const" followed
// by "main" gives "A::f <- main".
void ShortenStackCrawlOneLine(const VString& inCrawl, VString& outLine)
{
    outLine.Clear();
    std::vector<VString> lines;
    inCrawl.GetSubStrings(static_cast<uint16_t>('\n'), lines, false);
    static const VString kQurn("qurn::");
    static const VString kThunk("non-virtual thunk to ");
    static const VString kEmpty("");
    bool first = true;
    // Each line is copied because it is edited in place.
    for (VString line : lines) {
        const uint16_t* u = line.GetCPointer();
        int32_t open = -1;
        for (int32_t i = 0; i < line.GetLength() && open < 0; ++i)
            if (u[i] == '(')
                open = i;
        if (open >= 0) {
            int32_t close = -1;
            for (int32_t i = open + 1; i < line.GetLength() && close < 0; ++i)
                if (u[i] == ')')
                    close = i;
            // The count takes in both parentheses: in "f(int)" open is 1 and close is 5, so 5
            // characters go. A line without a closing parenthesis keeps its text.
            if (close >= 0)
                line.Remove(open + 1, close - open + 1);
        }
        line.ExchangeRawString(kQurn, kEmpty);
        line.ExchangeRawString(kThunk, kEmpty);
        // The length is read only now, after the cuts above. The " const" of a member function
        // follows its argument list and so stands at the end in either case, where the last 6
        // characters are compared.
        const int32_t n = line.GetLength();
        static const char kConst[] = " const";
        if (n >= 6) {
            bool endsConst = true;
            for (int32_t i = 0; i < 6 && endsConst; ++i)
                endsConst = line.GetCPointer()[n - 6 + i] == static_cast<uint16_t>(kConst[i]);
            if (endsConst)
                line.Truncate(n - 6);
        }
        if (!first)
            outLine.AppendString(VString(" <- "));
        outLine.AppendString(line);
        first = false;
    }
}

// Messages begin switched off; until they are enabled AssertFailed just answers fBreakOnAssert,
// and the other reports write nothing.
bool VDebugMgr::Init()
{
    fMessagesEnabled.store(false);
    // The unwinder is loaded before anything needs a crawl.
    XLinuxStackCrawl warm;
    warm.LoadFrames(0, 1);
    return true;
}

// Clearing the path and fAssertFileOpened makes a later write look up the folder again and start
// the file afresh. fRotations is not reset, so the numbers of files set aside go on counting.
void VDebugMgr::DeInit()
{
    SetDebugMessageHandler(nullptr);
    fMessagesEnabled.store(false);
    fAssertFileOutput.store(false);
    std::lock_guard<std::mutex> guard(fFileLock);
    fAssertFilePath.clear();
    fAssertFileOpened = false;
}

// Installs a handler, or removes it when null; the manager holds its own reference. Setting the
// same handler again changes no reference count.
void VDebugMgr::SetDebugMessageHandler(IDebugMessageHandler* inHandler)
{
    IDebugMessageHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (inHandler == fHandler)
            return;
        if (inHandler != nullptr)
            inHandler->Retain();
        old = fHandler;
        fHandler = inHandler;
    }
    // Released after fLock is given up: the mutex is not recursive, so code run by the release
    // could otherwise deadlock by calling back into the manager.
    if (old != nullptr)
        old->Release();
}

// The reference is taken under fLock, so another thread that replaces the handler cannot destroy
// it during a call. The caller must release a non-null result.
IDebugMessageHandler* VDebugMgr::_RetainHandler()
{
    std::lock_guard<std::mutex> guard(fLock);
    if (fHandler != nullptr)
        fHandler->Retain();
    return fHandler;
}

// Opens a report on the current task, or answers null when there is no task to hold the state,
// when the task is already reporting, or, if inTestLowLevel is set, when it is in low-level mode.
// A non-null result must be given to _LeaveReport on every path out, or the task's later reports
// would all be dropped. No lock is needed, as only the task's own thread touches its context.
VDebugContext* VDebugMgr::_EnterReport(bool inTestLowLevel)
{
    if (!VTaskMgr::IsInited())
        return nullptr;
    VTask* task = VTask::GetCurrent();
    if (task == nullptr)
        return nullptr;
    VDebugContext& context = task->GetDebugContext();
    if ((inTestLowLevel && context.GetLowLevelCount() > 0) || context.IsReporting())
        return nullptr;
    context.SetReporting(true);
    return &context;
}

void VDebugMgr::_LeaveReport(VDebugContext* inContext)
{
    if (inContext != nullptr)
        inContext->SetReporting(false);
}

// Carries out a handler's answer and returns true only for a break. A non-null inAssertKey selects
// the assertion lists; null selects the error lists, where inError is the key.
bool VDebugMgr::_ApplyAction(uint32_t inAction, const std::string* inAssertKey, VError inError)
{
    switch (inAction) {
    case eDebugAction_Break:
        return true;
    case eDebugAction_Abort:
        // Does not return, so control never runs on into the Ignore case.
        Abort();
    case eDebugAction_Ignore: {
        std::lock_guard<std::mutex> guard(fLock);
        if (inAssertKey != nullptr)
            fIgnoredAsserts.insert(*inAssertKey);
        else
            fIgnoredErrors.insert(inError);
        return false;
    }
    case eDebugAction_IgnoreAll: {
        std::lock_guard<std::mutex> guard(fLock);
        (inAssertKey != nullptr ? fIgnoreAllAsserts : fIgnoreAllErrors) = true;
        return false;
    }
    // Continue ends here too: nothing is remembered, and the next report of the same kind is made
    // again.
    default:
        return false;
    }
}

// Reports a failed assertion and answers whether to break, without trapping itself. The answer is
// fBreakOnAssert unless the assertion is ignored, which gives false, or a handler decides.
bool VDebugMgr::AssertFailed(const char* inCondition, const char* inFile, int32_t inLine)
{
    bool answer = fBreakOnAssert.load();
    if (!fMessagesEnabled.load())
        return answer;
    const char* condition = OrEmpty(inCondition);
    // Written before _EnterReport, so this line appears even in low-level mode or inside another
    // report. It uses plain C strings and makes no VString.
    const char* file = OrEmpty(inFile);
    if (fLogInDebugger.load())
        fprintf_console("Assert Failed: %s, %s, %d\n", condition, file, inLine);
    VDebugContext* context = _EnterReport(true);
    if (context == nullptr)
        return answer;
    const std::string key = std::string(file) + std::to_string(inLine);
    bool ignored = false;
    {
        std::lock_guard<std::mutex> guard(fLock);
        ignored = fIgnoreAllAsserts || fIgnoredAsserts.count(key) != 0;
    }
    // The context must be left here as well. An ignored assertion answers false even when
    // fBreakOnAssert is set.
    if (ignored) {
        _LeaveReport(context);
        return false;
    }
    if (fAssertFileOutput.load()) {
        VString text("Assert Failed: ");
        text.AppendString(VString(condition));
        text.AppendString(VString(", "));
        text.AppendString(VString(file));
        text.AppendString(VString(", "));
        text.AppendLong(inLine);
        text.AppendUniChar('\n');
        WriteToAssertFile(text, true, true);
    }
    if (LoggerWants(eLog_Assert)) {
        VValueBag* record = new VValueBag;
        if (record != nullptr) {
            ILoggerBagKeys::level.Set(*record, eLog_Assert);
            // The record carries the bare file name, "a.cpp" for "/src/a.cpp", while the assert
            // file and the handler get the full text.
            const char* slash = std::strrchr(file, '/');
            ILoggerBagKeys::file_name.Set(*record, VString(slash != nullptr ? slash + 1 : file));
            ILoggerBagKeys::line_number.Set(*record, inLine);
            ILoggerBagKeys::message.Set(*record, VString(condition));
            XLinuxStackCrawl crawl;
            crawl.LoadFrames(2, 8);
            VString names;
            crawl.Dump(names);
            if (!names.IsEmpty()) {
                VString line;
                ShortenStackCrawlOneLine(names, line);
                ILoggerBagKeys::stack_crawl.Set(*record, line);
            }
        }
        LogRecord(eLog_Assert, record);
    }
    if (IDebugMessageHandler* handler = _RetainHandler()) {
        const uint32_t action = handler->AssertFailed(*context, condition, file, inLine);
        handler->Release();
        // The handler's answer replaces fBreakOnAssert; without a handler that flag stands.
        answer = _ApplyAction(action, &key, 0);
    }
    _LeaveReport(context);
    return answer;
}

// Writes a message to the assert file, the logger and standard error, each under its own
// condition. The handler is not asked.
void VDebugMgr::DebugMsg(const VString& inMessage)
{
    if (fMessagesEnabled.load()) {
        // Low-level mode is not a reason to refuse here, unlike for assertions and errors: the
        // message still reaches standard error below, and only the file and the logger are
        // skipped.
        if (VDebugContext* context = _EnterReport(false)) {
            if (context->GetLowLevelCount() == 0) {
                if (fAssertFileOutput.load())
                    WriteToAssertFile(inMessage, true, true);
                if (LoggerWants(eLog_Debug)) {
                    VString text(inMessage);
                    // One trailing newline is dropped for the logger only, so "done\n" is logged
                    // as "done" while the other outputs keep it.
                    const int32_t n = text.GetLength();
                    if (n > 0 && text.GetCPointer()[n - 1] == '\n')
                        text.Truncate(n - 1);
                    VValueBag* record = new VValueBag;
                    if (record != nullptr) {
                        ILoggerBagKeys::level.Set(*record, eLog_Debug);
                        ILoggerBagKeys::message.Set(*record, text);
                    }
                    LogRecord(eLog_Debug, record);
                }
            }
            if (fLogInDebugger.load()) {
                const std::string bytes = debug_p::UTF8Of(inMessage);
                std::fwrite(bytes.data(), 1, bytes.size(), stderr);
            }
            _LeaveReport(context);
        }
    }
    // Tested outside the report, so the trap can come even when messages are off or the report was
    // refused.
    if (fBreakOnDebugMsg.load())
        _TrapIfAllowed();
}

void VDebugMgr::DebugMsgFormat(const char* inFormat, ...)
{
    va_list arguments;
    va_start(arguments, inFormat);
    VDebugMsg(inFormat, arguments);
    va_end(arguments);
}

// Formats a message and passes it to DebugMsg. Each path reads inArguments at most once, as a
// va_list cannot be read twice without a copy. With messages off it returns before the break test.
void VDebugMgr::VDebugMsg(const char* inFormat, va_list inArguments)
{
    if (!fMessagesEnabled.load() || inFormat == nullptr)
        return;
    VTask* task = VTaskMgr::IsInited() ? VTask::GetCurrent() : nullptr;
    if (task != nullptr && task->GetDebugContext().GetLowLevelCount() > 0) {
        // No string object may be made.
        if (fLogInDebugger.load())
            vfprintf_console(inFormat, inArguments);
        if (fBreakOnDebugMsg.load())
            _TrapIfAllowed();
        return;
    }
    VString text;
    text.VPrintf(inFormat, inArguments);
    DebugMsg(text);
}

// Reports a thrown error, traps if the outcome is to break, and returns that outcome.
// fBreakOnError decides only when no report is made: messages off, a null error, or a refusal by
// _EnterReport.
bool VDebugMgr::ErrorThrown(VErrorBase* inError)
{
    bool answer = fBreakOnError.load();
    if (fMessagesEnabled.load() && inError != nullptr) {
        if (VDebugContext* context = _EnterReport(true)) {
            // From here only a handler that answers Break can turn this true; an ignored error, or
            // having no handler, ends in false.
            answer = false;
            const VError code = inError->GetError();
            bool ignored = false;
            {
                std::lock_guard<std::mutex> guard(fLock);
                ignored = fIgnoreAllErrors || fIgnoredErrors.count(code) != 0;
            }
            if (!ignored) {
                VString text;
                // The cast is needed because a variadic call does not convert a pointer to its
                // base class by itself.
                text.Printf("Error: %V\n", static_cast<const VObject*>(inError));
                if (fAssertFileOutput.load())
                    WriteToAssertFile(text, true, true);
                if (LoggerWants(eLog_Error)) {
                    VValueBag* record = new VValueBag;
                    if (record != nullptr) {
                        ILoggerBagKeys::level.Set(*record, eLog_Error);
                        inError->SaveToBag(*record);
                        VString description;
                        inError->GetErrorDescription(description);
                        ILoggerBagKeys::message.Set(*record, description);
                        if (ComponentOf(code) != 0)
                            ILoggerBagKeys::component_signature.Set(*record, ComponentOf(code));
                        SourceAndJob(*record);
                        VString crawl;
                        inError->GetStackCrawl(crawl);
                        if (!crawl.IsEmpty()) {
                            VString line;
                            ShortenStackCrawlOneLine(crawl, line);
                            ILoggerBagKeys::stack_crawl.Set(*record, line);
                        }
                    }
                    LogRecord(eLog_Error, record);
                }
                if (fLogInDebugger.load()) {
                    const std::string bytes = debug_p::UTF8Of(text);
                    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
                }
                if (IDebugMessageHandler* handler = _RetainHandler()) {
                    const uint32_t action = handler->ErrorThrown(*context, inError);
                    handler->Release();
                    answer = _ApplyAction(action, nullptr, code);
                }
            }
            _LeaveReport(context);
        }
    }
    // Trapped after _LeaveReport, so the task is no longer marked as reporting when the debugger
    // stops it.
    if (answer)
        _TrapIfAllowed();
    return answer;
}

// Calls nest by counting on the current task, so each needs its StopLowLevelMode on the same task.
// Without a task manager or a current task both do nothing.
void VDebugMgr::StartLowLevelMode()
{
    if (VTaskMgr::IsInited())
        if (VTask* task = VTask::GetCurrent())
            task->GetDebugContext().StartLowLevelMode();
}

void VDebugMgr::StopLowLevelMode()
{
    if (VTaskMgr::IsInited())
        if (VTask* task = VTask::GetCurrent())
            task->GetDebugContext().StopLowLevelMode();
}

void VDebugMgr::Break() { _TrapIfAllowed(); }

void VDebugMgr::_TrapIfAllowed()
{
    if (VTaskMgr::IsInited()) {
        // A task that has disabled breaks is never trapped, whichever path led here.
        if (VTask* task = VTask::GetCurrent(); task != nullptr && task->GetDebugContext().GetNoBreakCount() > 0)
            return;
    }
    // Without a debugger the trap would end the process.
    if (IsDebuggerPresent())
        std::raise(SIGTRAP);
}

void VDebugMgr::Abort() { std::abort(); }

void VDebugMgr::fprintf_console(const char* inFormat, ...)
{
    va_list arguments;
    va_start(arguments, inFormat);
    vfprintf_console(inFormat, arguments);
    va_end(arguments);
}

void VDebugMgr::vfprintf_console(const char* inFormat, va_list inArguments)
{
    if (inFormat != nullptr)
        std::vfprintf(stderr, inFormat, inArguments);
}

// Reads the tracer's process number from the kernel's status file: "TracerPid:" is 10 characters
// long, and atol skips the blank after it. Zero means no tracer; a file that cannot be read also
// gives false.
bool VDebugMgr::IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::atol(line.c_str() + 10) != 0;
    }
    return false;
}

bool VDebugMgr::_GetDebuggerType(int32_t* outType)
{
    if (outType != nullptr)
        *outType = 2;
    return true;
}

// Builds the path once and keeps it. When the state folder cannot be had the path stays empty and
// the next call tries again. The caller must hold fFileLock.
std::string VDebugMgr::_GetAssertFilePath()
{
    if (fAssertFilePath.empty()) {
        std::string folder;
        if (XLinuxStateFolder::GetPath(folder, true))
            fAssertFilePath = folder + "/" + ProgramName() + "_asserts.txt";
    }
    return fAssertFilePath;
}

// Opens the file for one entry and writes its heading; the caller holds fFileLock and closes the
// result. The first opening empties what an earlier run left, and later ones append. Null means
// the entry is dropped.
FILE* VDebugMgr::_OpenAssertFile(bool inWithTime, bool inWithCrawl)
{
    const std::string path = _GetAssertFilePath();
    if (path.empty())
        return nullptr;
    FILE* file = nullptr;
    if (!fAssertFileOpened) {
        fAssertFileOpened = true;
        file = OpenPrivate(path, true);
        if (file == nullptr)
            return nullptr;
        std::fprintf(file, "Kyvo log file opened on %s\n\n", LongDate().c_str());
    } else {
        file = OpenPrivate(path, false);
        if (file == nullptr)
            return nullptr;
        struct stat info{};
        // The size is checked before the entry is written, so a file can pass the limit by its
        // last entry.
        if (fstat(fileno(file), &info) == 0 && info.st_size >= kRotationSize) {
            std::fclose(file);
            // With fRotations at 0, "tool_asserts.txt" is set aside as "tool_asserts.txt0"; the
            // count becomes 1 and the new file's heading says 2. A file already bearing the name
            // set aside is replaced by rename.
            const std::string aside = path + std::to_string(fRotations);
            std::rename(path.c_str(), aside.c_str());
            ++fRotations;
            file = OpenPrivate(path, true);
            if (file == nullptr)
                return nullptr;
            std::fprintf(file, "%d nth log opened on %s\n\n", fRotations + 1, LongDate().c_str());
        }
    }
    if (inWithTime || inWithCrawl)
        std::fputc('\n', file);
    if (inWithTime)
        std::fprintf(file, "%s\n", LocalTime("%m/%d/%y, %X").c_str());
    if (inWithCrawl) {
        XLinuxStackCrawl crawl;
        crawl.LoadFrames(4, 8);
        crawl.Dump(file);
    }
    return file;
}

// Opens, writes and closes for each entry, so the text has left the process's buffers before a
// handler can ask for an abort. fFileLock is not recursive; for the reports above, the reporting
// flag keeps a nested report on the same thread from coming back here and deadlocking.
void VDebugMgr::WriteToAssertFile(const VString& inText, bool inWithTime, bool inWithCrawl)
{
    const std::string bytes = debug_p::UTF8Of(inText);
    std::lock_guard<std::mutex> guard(fFileLock);
    FILE* file = _OpenAssertFile(inWithTime, inWithCrawl);
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Any answer but Retry and Ignore, eAlertAnswer_None included, means Break. The Abort button
// therefore breaks and does not end the process through eDebugAction_Abort.
uint32_t VNotificationDebugMessageHandler::_TranslateNotificationResponse(uint32_t inResponse)
{
    switch (inResponse) {
    case eAlertAnswer_Retry:
        return eDebugAction_Continue;
    case eAlertAnswer_Ignore:
        return eDebugAction_Ignore;
    default:
        return eDebugAction_Break;
    }
}

// Shows the question and turns the button into a debug action. With notifications disabled the
// answer is Continue, so nothing is added to the ignore lists and execution goes on.
uint32_t VNotificationDebugMessageHandler::Ask(VDebugContext& ioContext, const VString& inTitle,
                                               const VString& inMessage)
{
    if (ioContext.GetNoNotificationCount() > 0)
        return eDebugAction_Continue;
    uint32_t response = eAlertAnswer_None;
    // Buttons Retry, Ignore and Abort.
    if (!VSystem::DisplayNotification(inTitle, inMessage, 5, &response))
        return eDebugAction_Continue; // nothing was shown: as Retry
    return _TranslateNotificationResponse(response);
}

uint32_t VNotificationDebugMessageHandler::AssertFailed(VDebugContext& ioContext, const char* inCondition,
                                                        const char* inFile, int32_t inLine)
{
    VString message("Condition: ");
    message.AppendString(VString(OrEmpty(inCondition)));
    message.AppendString(VString("\nFile: "));
    message.AppendString(VString(OrEmpty(inFile)));
    message.AppendString(VString(", "));
    message.AppendLong(inLine);
    return Ask(ioContext, VString("Assert Failed"), message);
}

uint32_t VNotificationDebugMessageHandler::ErrorThrown(VDebugContext& ioContext, VErrorBase* inError)
{
    VString message;
    message.Printf("Error: %V\n", static_cast<const VObject*>(inError));
    return Ask(ioContext, VString("Error Thrown"), message);
}

} // namespace qurn
