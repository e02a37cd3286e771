// Request.h - one request header of the protocol: the identifier, the verb
// and the header lines.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyvo::server {

struct Request {
    // The first word of the header (the request identifier, or whatever the
    // peer sent in its place); replies start with it.
    std::string firstWord;
    // The verb, upper-cased; empty when the first line has a single word.
    std::string verb;
    // Header lines: names upper-cased, blanks around the colon dropped.
    std::vector<std::pair<std::string, std::string>> headers;
    // A line that is not "name: value".
    bool malformed = false;

    // The value of a header (names compared without regard to case), or null.
    const std::string* Find(std::string_view inName) const;
};

// Parses the text of a header block (without its closing CR LF CR LF).
Request ParseRequest(std::string_view inHeader);

// Decodes Base64 (white space ignored); false for text that is not Base64.
bool DecodeBase64(std::string_view inText, std::string& outBytes);
std::string EncodeBase64(std::string_view inBytes);

// Reads a decimal integer that is the whole (trimmed) text, in place.
bool ParseInteger(std::string_view inText, long long& outValue);

// The words of a header value, separated by blanks, read in place: a value
// costs nothing beyond its own bytes however many words it holds.
class HeaderWords {
public:
    explicit HeaderWords(std::string_view inValue) : fRest(inValue) {}
    // The next word; false after the last.
    bool Next(std::string_view& outWord);

private:
    std::string_view fRest;
};

// True when the texts are equal, ASCII letters compared without regard to case.
bool EqualsIgnoringCase(std::string_view inText, std::string_view inOther);

} // namespace kyvo::server
