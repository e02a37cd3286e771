// RequestLog.cpp - the forms of the requests read, for tests.
#include "RequestLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kyvo::server {

// Reduces a request header to one tab-separated line without header values, and appends such lines
// to a file shared by threads. Write locks only around the file, while Open sets fFile without the
// lock, so Open has to be done before other threads write.
std::string RequestForm(std::string_view inHeader)
{
    size_t lineEnd = inHeader.find("\r\n");
    const std::string_view first = inHeader.substr(0, lineEnd);
    const size_t blank = first.find(' ');
    // "1 LOGIN", "USER: x" and "foo" as three lines give "LOGIN", "USER" and "(no colon)" with
    // tabs between.
    std::string form(blank == std::string_view::npos ? std::string_view() : first.substr(blank + 1));
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = inHeader.find("\r\n", start);
        const std::string_view line =
            inHeader.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const size_t colon = line.find(':');
        form += '\t';
        // A line without a colon is no header line: its text is not a name.
        form += colon == std::string_view::npos ? std::string_view("(no colon)") : line.substr(0, colon);
    }
    // Nothing of a line may break the log's own lines.
    for (char& c : form)
        if (c == '\n' || c == '\r')
            c = ' ';
    return form;
}

RequestLog::~RequestLog()
{
    if (fFile != nullptr)
        std::fclose(fFile);
}

bool RequestLog::Open(const std::string& inPath, std::string& outError)
{
    // The mode applies only when the file is created; an existing file keeps its own.
    const int descriptor = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        fFile = ::fdopen(descriptor, "a");
    if (fFile == nullptr) {
        // The message is built before close, which could change errno.
        outError = "cannot open the request log " + inPath + ": " + std::strerror(errno);
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    return true;
}

void RequestLog::Write(std::string_view inHeader)
{
    const std::string line = RequestForm(inHeader) + "\n";
    std::lock_guard<std::mutex> guard(fLock);
    // Without an opened file, writing does nothing.
    if (fFile == nullptr)
        return;
    std::fwrite(line.data(), 1, line.size(), fFile);
    // Flushed per line, so a reader sees it while the server still runs.
    std::fflush(fFile);
}

} // namespace kyvo::server
