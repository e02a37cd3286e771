// Request.cpp - request header parsing and the Base64 helpers.
#include "Request.h"

#include "Base64Coder.h"
#include "ServerTypes.h"

#include <cctype>
#include <charconv>

namespace kyvo::server {

namespace {

// Splits a header block into its first word, verb and name/value lines, and gives the readers that
// take single values apart. ParseRequest stores names upper-cased and Find upper-cases its
// argument, so the two must keep to the same folding. The readers work on views of the caller's
// text, which must outlive them.
std::string_view Trim(std::string_view inText)
{
    while (!inText.empty() && (inText.front() == ' ' || inText.front() == '\t'))
        inText.remove_prefix(1);
    while (!inText.empty() && (inText.back() == ' ' || inText.back() == '\t'))
        inText.remove_suffix(1);
    return inText;
}

} // namespace

// The first of several headers with the same name wins. The pointer goes into the headers vector,
// so it holds only while that vector is unchanged.
const std::string* Request::Find(std::string_view inName) const
{
    const std::string name = ToUpperAscii(inName);
    for (const auto& [key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

Request ParseRequest(std::string_view inHeader)
{
    Request request;
    size_t lineEnd = inHeader.find("\r\n");
    // Without a CR LF, lineEnd is npos: the whole text is the first line and the header loop never
    // runs.
    const std::string_view first = inHeader.substr(0, lineEnd);
    const size_t blank = first.find(' ');
    request.firstWord = std::string(first.substr(0, blank));
    if (blank != std::string_view::npos) {
        // For "7  login x" the first word is "7", the trim drops the second blank, and the verb
        // becomes "LOGIN".
        std::string_view rest = Trim(first.substr(blank + 1));
        request.verb = ToUpperAscii(rest.substr(0, rest.find(' ')));
    }
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = inHeader.find("\r\n", start);
        const std::string_view line = inHeader.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        // An empty or blank line is skipped without marking the request malformed.
        if (Trim(line).empty())
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // The bad line is only noted, and the lines after it are still read.
            request.malformed = true;
            continue;
        }
        // The first colon divides the line, so "a: b:c" gives the name "A" and the value "b:c".
        request.headers.emplace_back(ToUpperAscii(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    return request;
}

bool DecodeBase64(std::string_view inText, std::string& outBytes)
{
    qurn::VMemoryBuffer<1024, 2, 1048576> buffer;
    // Cleared first, so a failed decoding leaves no earlier bytes behind.
    outBytes.clear();
    if (inText.empty())
        return true;
    if (!qurn::Base64Coder::Decode(inText.data(), inText.size(), buffer, qurn::Base64Coder::eConformance_SkipWhiteSpace))
        return false;
    outBytes.assign(reinterpret_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
    return true;
}

std::string EncodeBase64(std::string_view inBytes)
{
    qurn::VMemoryBuffer<1024, 2, 1048576> buffer;
    // Empty input and a failed encoding both give an empty string.
    if (inBytes.empty() || !qurn::Base64Coder::Encode(inBytes.data(), inBytes.size(), buffer, 1 << 30))
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
}

bool ParseInteger(std::string_view inText, long long& outValue)
{
    // As strtoll reads the text: white space, a sign, then digits to its end.
    std::string_view text = Trim(inText);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is dropped above; without this test
        // "+-5" would read as -5.
        if (!text.empty() && text.front() == '-')
            return false;
    }
    if (text.empty())
        return false;
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Digits must reach the end: "12x" fails here, as does a number too large for long long.
    // outValue is then left as it was.
    if (error != std::errc() || stop != end)
        return false;
    outValue = value;
    return true;
}

bool HeaderWords::Next(std::string_view& outWord)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t start = 0;
    while (start < fRest.size() && blank(fRest[start]))
        ++start;
    size_t end = start;
    while (end < fRest.size() && !blank(fRest[end]))
        ++end;
    outWord = fRest.substr(start, end - start);
    // The blanks after the word stay for the next call: "a  b" gives "a" and leaves "  b". Once
    // only blanks remain, the word is empty and the call returns false.
    fRest.remove_prefix(end);
    return !outWord.empty();
}

bool EqualsIgnoringCase(std::string_view inText, std::string_view inOther)
{
    if (inText.size() != inOther.size())
        return false;
    // The casts matter: toupper is undefined for negative char values other than EOF.
    for (size_t i = 0; i < inText.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(inText[i])) != std::toupper(static_cast<unsigned char>(inOther[i])))
            return false;
    return true;
}

} // namespace kyvo::server
