// RequestLog.h - a test hook of kyvo-liteserver: the form of every request
// it reads, one line a request, so that a test can tell which header lines a
// client sends. A line holds what follows the identifier on the request's
// first line (the verb), then the name of each header line as the client
// wrote it (blanks kept), separated by tabs. Values never go in: those of a
// LOGIN carry the password.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace kyvo::server {

// The line of one request header (without its closing CR LF CR LF), without
// the line feed.
std::string RequestForm(std::string_view inHeader);

class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Opens the file for appending (created readable by its owner alone).
    // False with a message.
    bool Open(const std::string& inPath, std::string& outError);
    // Appends the request's line; sessions call it from their own threads.
    void Write(std::string_view inHeader);

private:
    std::mutex fLock;
    std::FILE* fFile = nullptr;
};

} // namespace kyvo::server
