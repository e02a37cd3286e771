#include "CallTraceLogger.h"

#include "OdbcIniStore.h"
#include "StringUtils.h"
#include "VValueSingle.h"
#include "XLinuxStateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

using qurn::VString;

namespace kyvo {

namespace {

constexpr size_t kLineBufferSize = 16384;
constexpr int64_t kRolloverSize = 500000;
constexpr int kReturnLevel = 4;

struct TraceState {
    std::recursive_mutex lock;
    std::atomic<bool> open{false};
    std::optional<VString> functions; // null: tracing off
    std::string filePath;             // the configured folder
    int logLevelSetting = 4;
    int logLevel = 4;
    int tabCount = 3;
    int lastLevelSet = -5;
    int fd = -1;
    std::string openPath;
    int64_t logSize = 0;
    std::chrono::steady_clock::time_point base{};
    int64_t sleepyTest = 0;
    bool logLent = false;
    bool sleepyLog = false;
    char line[kLineBufferSize] = {};
    bool overloaded = false;
    std::string lastReport; // why tracing stayed off, last said
};

TraceState& State()
{
    static TraceState* state = new TraceState; // lives for the process
    return *state;
}

std::string ToUTF8(const VString& inText) { return StringUtils::ToUTF8(inText); }

// The local time now, with milliseconds.
void LocalNow(std::tm& outTime, int& outMilliseconds)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    localtime_r(&seconds, &outTime);
    outMilliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
}

void CloseFile(TraceState& s)
{
    if (s.fd >= 0)
        close(s.fd);
    s.fd = -1;
    s.openPath.clear();
    s.logSize = 0;
    s.open.store(false);
}

// Why tracing stays off goes where the driver reports what it cannot tell a
// handle: standard error. Once for each reason, not at every environment.
void ReportTraceOff(TraceState& s, const std::string& inWhy)
{
    if (inWhy == s.lastReport)
        return;
    s.lastReport = inWhy;
    std::fprintf(stderr, "kyvoodbc: the call trace stays off: %s\n", inWhy.c_str());
}

std::string ErrnoText(int inError)
{
    char buffer[256];
    return strerror_r(inError, buffer, sizeof(buffer));
}

// The trace folder, opened: logPath (its missing folders made 0700), else the
// state folder's "trace" (made 0700). Either must be a real folder, not a
// link, of this user, which nobody else may write: trace files name servers
// and users, and a folder someone else owns or may write lets them take or
// replace those files. -1 (the reason reported) when there is none to use.
int OpenTraceFolder(TraceState& s, std::string& outFolder)
{
    std::string folder = s.filePath;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back(); // a link named with a slash would be followed
    if (!folder.empty()) {
        if (!qurn::XLinuxStateFolder::MakeMissingFolders(folder)) {
            ReportTraceOff(s, "the folder " + folder + " (logPath) cannot be made or is not a folder");
            return -1;
        }
    } else if (!qurn::XLinuxStateFolder::GetSubFolderPath("trace", folder, true)) {
        ReportTraceOff(s, "no trace folder can be made in the state folder");
        return -1;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat entry{};
        const bool isLink = lstat(folder.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
        ReportTraceOff(s, "the folder " + folder + (isLink ? " is a link" : " cannot be opened: " + ErrnoText(error)));
        return -1;
    }
    struct stat info{};
    std::string refused;
    if (fstat(fd, &info) != 0)
        refused = "cannot be read: " + ErrnoText(errno);
    else if (info.st_uid != geteuid())
        refused = "belongs to another user";
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refused = "may be written by others";
    if (!refused.empty()) {
        close(fd);
        ReportTraceOff(s, "the folder " + folder + " " + refused);
        return -1;
    }
    outFolder = folder;
    return fd;
}

// Creates a new trace file in the folder held open; never replaces or
// follows anything already there.
bool OpenNewFile(TraceState& s)
{
    CloseFile(s);
    std::string folder;
    const int folderFd = OpenTraceFolder(s, folder);
    if (folderFd < 0)
        return false;
    std::tm local{};
    int ms = 0;
    LocalNow(local, ms);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%02d %02d %02d.%03d %02d%02d%04d", local.tm_hour, local.tm_min,
                  local.tm_sec, ms, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    std::string stem = stamp;
    if (s.sleepyLog) {
        stem += " AfterSleepy";
        s.sleepyLog = false;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = attempt == 0 ? stem + ".log" : stem + " " + std::to_string(attempt) + ".log";
        const int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(folderFd);
            s.fd = fd;
            s.openPath = (folder == "/" ? folder : folder + "/") + name;
            s.logSize = 0;
            s.lastReport.clear();
            s.open.store(true);
            return true;
        }
        if (errno != EEXIST) {
            const int error = errno;
            close(folderFd);
            ReportTraceOff(s, "no file can be made in the folder " + folder + ": " + ErrnoText(error));
            return false;
        }
    }
    close(folderFd);
    ReportTraceOff(s, "every name of a new file is taken in the folder " + folder);
    return false;
}

void SetLevel(TraceState& s, int inLevel)
{
    if (s.fd < 0)
        return;
    const int level = inLevel + 3;
    if (level != s.lastLevelSet) {
        s.lastLevelSet = level;
        s.logLevel = level;
    }
}

void Append(TraceState& s, const char* inText)
{
    logger::_addToString(s.line, static_cast<int64_t>(kLineBufferSize), inText, s.overloaded);
}

// Step 7 and 8 of an entry: the line buffer to the file.
void FlushLine(TraceState& s)
{
    const char* text = s.overloaded ? "BUFFER OVERLOAD\n" : s.line;
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(s.fd, text + done, length - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
    s.logSize += static_cast<int64_t>(done);
    s.line[0] = 0;
    s.overloaded = false;
    if (s.logSize >= kRolloverSize)
        OpenNewFile(s);
}

// Writes one entry (the text is not interpreted when inPlain).
void WriteEntry(TraceState& s, const char* inText, bool inPlain)
{
    if (s.fd < 0 || s.overloaded)
        return;
    if (inText == nullptr) {
        if (s.tabCount <= s.logLevel)
            Append(s, "\n");
        return;
    }
    const char kind = inPlain ? 0 : inText[0];
    if (kind == '-') {
        if (s.tabCount > 0)
            --s.tabCount;
        FlushLine(s);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool within = s.tabCount <= s.logLevel;
    if (within) {
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.base).count();
        char stamp[64];
        std::snprintf(stamp, sizeof(stamp), "%09" PRId64, elapsed);
        if (elapsed > 100) {
            if (!s.logLent)
                stamp[0] = '#';
            s.logLent = true;
        } else
            s.logLent = false;
        if (elapsed - s.sleepyTest > 2) {
            stamp[0] = '#';
            stamp[1] = 'L';
            stamp[2] = 'G';
            s.sleepyLog = true;
        }
        s.sleepyTest = elapsed;
        if (kind == '*' && s.functions.has_value()) {
            std::tm local{};
            int ms = 0;
            LocalNow(local, ms);
            std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
        }
        Append(s, stamp);
        for (int i = 0; i < s.tabCount; ++i)
            Append(s, "\t");
        Append(s, inText);
        Append(s, "\n");
    }
    if (kind == '*' || kind == '+') {
        ++s.tabCount;
        if (kind == '*' && s.functions.has_value()) {
            s.sleepyTest = 0;
            // The function's name follows "*** "; a shorter text has none.
            const char* name = std::strlen(inText) > 4 ? inText + 4 : "";
            const std::string list = ToUTF8(*s.functions);
            if (list == "ALL" || (name[0] != 0 && list.find(name) != std::string::npos))
                s.logLevel = s.logLevelSetting + 3;
            s.base = now;
        }
    }
    FlushLine(s);
}

// Every PWD value of a connection string as "****".
VString Masked(const VString& inText)
{
    VString masked;
    StringUtils::MaskConnectionStringValues(inText, "PWD", masked);
    return masked;
}

} // namespace

const char* logger::ReturnCodeName(int16_t inResult)
{
    switch (inResult) {
    case 0:
        return "SQL_SUCCESS";
    case 1:
        return "SQL_SUCCESS_WITH_INFO";
    case 2:
        return "SQL_STILL_EXECUTING";
    case 99:
        return "SQL_NEED_DATA";
    case 100:
        return "SQL_NO_DATA";
    case -2:
        return "SQL_INVALID_HANDLE";
    case -1:
        return "SQL_ERROR";
    default:
        return "Strange value!!!!";
    }
}

void logger::_addToString(char* ioDestination, int64_t inSize, const char* inText, bool& ioOverloaded)
{
    if (ioDestination == nullptr || inText == nullptr || inSize <= 0 || ioOverloaded || !IsOpen())
        return;
    const size_t used = strnlen(ioDestination, static_cast<size_t>(inSize));
    if (used >= static_cast<size_t>(inSize)) {
        ioOverloaded = true;
        return;
    }
    const size_t room = static_cast<size_t>(inSize) - 1 - used;
    const size_t length = std::strlen(inText);
    const size_t take = length < room ? length : room;
    std::memcpy(ioDestination + used, inText, take);
    ioDestination[used + take] = 0;
    if (take < length)
        ioOverloaded = true;
}

void logger::_setFunctions()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    _clearFunctions();
    const VString section("Kyvo Trace");
    VString list;
    if (!OdbcIniGetValue(section, VString("logList"), list))
        return;
    // The values are cut as the store's 1023-character reads cut them.
    if (list.GetLength() > 1023)
        list.Truncate(1023);
    s.functions = list;
    VString level;
    s.logLevelSetting = 64;
    if (OdbcIniGetValue(section, VString("logLevel"), level))
        s.logLevelSetting = static_cast<int>(std::strtol(ToUTF8(level).c_str(), nullptr, 10));
    VString path;
    if (OdbcIniGetValue(section, VString("logPath"), path))
        s.filePath = ToUTF8(path);
}

void logger::_clearFunctions()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.functions.reset();
    s.filePath.clear();
}

bool logger::pleaseOpen()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    CloseFile(s);
    s.logLevel = 4;
    s.tabCount = 3;
    s.lastLevelSet = -5;
    s.sleepyTest = 0;
    s.logLent = false;
    s.line[0] = 0;
    s.overloaded = false;
    s.base = std::chrono::steady_clock::now();
    _setFunctions();
    if (!s.functions.has_value())
        return false;
    if (!OpenNewFile(s))
        return false;
    SetLevel(s, 1024);
    return true;
}

void logger::pleaseClose()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    CloseFile(s);
    _clearFunctions();
}

bool logger::Configure()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const std::optional<VString> oldFunctions = s.functions;
    const std::string oldPath = s.filePath;
    const int oldLevel = s.logLevelSetting;
    _setFunctions();
    const bool same = oldFunctions.has_value() == s.functions.has_value() &&
                      (!oldFunctions.has_value() || oldFunctions->EqualToStringRaw(*s.functions)) &&
                      oldPath == s.filePath && oldLevel == s.logLevelSetting;
    if (same && (s.fd >= 0 || !s.functions.has_value()))
        return s.fd >= 0;
    if (!s.functions.has_value()) {
        CloseFile(s);
        return false;
    }
    return pleaseOpen();
}

bool logger::IsOpen() { return State().open.load(std::memory_order_acquire); }

std::string logger::GetFilePath()
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.openPath;
}

void logger::changeLevel(int inLevel)
{
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    SetLevel(s, inLevel);
}

void logger::pleaseWrite(const char* inText)
{
    if (!IsOpen())
        return;
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    WriteEntry(s, inText, false);
}

void logger::pleaseReturn(const char* inText, int16_t inResult)
{
    if (!IsOpen())
        return;
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string text = inText != nullptr ? inText : "";
    text += ReturnCodeName(inResult);
    WriteEntry(s, text.c_str(), true);
    s.logLevel = kReturnLevel;
    Append(s, "\n\n\n");
}

void logger::addParam(const char* inName, int64_t inValue)
{
    if (!IsOpen())
        return;
    char text[512];
    std::snprintf(text, sizeof(text), "[%s]=Ox%" PRIx64 "=%" PRId64, inName != nullptr ? inName : "",
                  static_cast<uint64_t>(inValue), inValue);
    pleaseWrite(text);
}

void logger::addParam(const char* inName, const char* inText)
{
    if (!IsOpen())
        return;
    std::string text = "[";
    text += inName != nullptr ? inName : "";
    text += "]=(";
    text += std::to_string(inText != nullptr ? std::strlen(inText) : 0);
    text += ") ";
    if (inText != nullptr) {
        text += '"';
        text += inText;
        text += '"';
    }
    // Built in a 1024-byte buffer: cut when full.
    if (text.size() > 1023)
        text.resize(1023);
    pleaseWrite(text.c_str());
}

void logger::addParam(const char* inName, const wchar_t* inText)
{
    if (!IsOpen())
        return;
    if (inText == nullptr) {
        addParam(inName, "<NULL>");
        return;
    }
    VString text;
    StringUtils::VStringFromODBCWString(inText, StringUtils::kNTS, text);
    addParam(inName, ToUTF8(text).c_str());
}

void logger::addParam(const char* inName, const VString& inText)
{
    if (!IsOpen())
        return;
    addParam(inName, ToUTF8(inText).c_str());
}

void logger::addParam(const char* inName, const qurn::VValueSingle* inValue)
{
    if (!IsOpen())
        return;
    if (inValue == nullptr || inValue->IsNull()) {
        std::string text = "[";
        text += inName != nullptr ? inName : "";
        text += "]=<NULL>";
        pleaseWrite(text.c_str());
        return;
    }
    VString text;
    inValue->GetString(text);
    addParam(inName, text);
}

void logger::addConnectionString(const char* inName, const VString& inText)
{
    if (!IsOpen())
        return;
    addParam(inName, Masked(inText));
}

void logger::addBlock(const void* inData, int64_t inSize)
{
    if (!IsOpen() || inSize == 0 || inData == nullptr)
        return;
    TraceState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.logLevelSetting < 1000)
        return;
    const auto* bytes = static_cast<const unsigned char*>(inData);
    pleaseWrite("");
    addParam("...................... BLOCK ..................", inSize);
    for (int64_t offset = 0; offset < inSize; offset += 32) {
        char row[128];
        int at = std::snprintf(row, sizeof(row), "%08lx ", static_cast<unsigned long>(offset));
        const int64_t count = inSize - offset < 32 ? inSize - offset : 32;
        for (int group = 0; group < 4; ++group) {
            for (int i = 0; i < 8; ++i) {
                const int64_t k = group * 8 + i;
                if (k < count)
                    at += std::snprintf(row + at, sizeof(row) - static_cast<size_t>(at), "%02lx",
                                        static_cast<unsigned long>(bytes[offset + k]));
            }
            row[at++] = ' ';
        }
        // The characters from column 77.
        while (at < 77)
            row[at++] = ' ';
        for (int64_t k = 0; k < count; ++k) {
            const unsigned char c = bytes[offset + k];
            row[at++] = (c < 32 || c >= 128) ? '.' : static_cast<char>(c);
        }
        row[at] = 0;
        pleaseWrite(row);
    }
    pleaseWrite("...............................................");
    pleaseWrite("");
}

} // namespace kyvo
