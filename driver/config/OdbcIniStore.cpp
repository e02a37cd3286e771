// OdbcIniStore.cpp - the driver's own reading and writing of odbc.ini.
#include "OdbcIniStore.h"
#include "OdbcIniStore_p.h"

#include "StringUtils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyvo {

// 99 bytes: the driver manager's own sections, empty.
const char kOdbcIniTemplate[] = "[ODBC]\n"
                                "Trace         = 0\n"
                                "TraceAutoStop = 0\n"
                                "TraceFile     = \n"
                                "TraceLibrary  = \n"
                                "\n"
                                "[ODBC Data Sources]\n"
                                "\n";

namespace {

constexpr const char* kDataSourcesSection = "ODBC Data Sources";
// A bigger odbc.ini is not a configuration file: refuse it rather than read it.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

// Installer error codes (odbcinst.h).
constexpr unsigned int kInstallerRequestFailed = 11;
constexpr unsigned int kInstallerInvalidName = 7;
constexpr unsigned int kInstallerWritingFailed = 19;

const char* const kNoPasswordInSystemFile =
    "A password is never written into the system odbc.ini, which every user may read: give it when connecting.";

// Every operation of the store runs under this lock: the buffer, the flag and
// the last error are process-wide, and a read-modify-write of the file must
// not interleave with another one of this process.
std::recursive_mutex& StoreLock()
{
    static std::recursive_mutex sLock;
    return sLock;
}

bool sSystemFile = false;
std::string sLastError;
// The bytes of the file last loaded (no terminating zero).
std::string gDSNBuffer;

OdbcIniFaults sFaults;

// ---- Text ---------------------------------------------------------------------

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsControlOrBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
}

bool EqualNoCase(const char* inA, const char* inB, size_t inLength)
{
    for (size_t i = 0; i < inLength; ++i) {
        unsigned char a = static_cast<unsigned char>(inA[i]);
        unsigned char b = static_cast<unsigned char>(inB[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

bool EqualNoCase(const std::string& inA, const std::string& inB)
{
    return inA.size() == inB.size() && EqualNoCase(inA.data(), inB.data(), inA.size());
}

// One line of the buffer: [start, end) without its line feed; next is the
// start of the following line (size at the end).
struct Line {
    size_t start;
    size_t end;
    size_t next;
};

Line LineAt(const char* inBuffer, size_t inSize, size_t inStart)
{
    const void* lf = std::memchr(inBuffer + inStart, '\n', inSize - inStart);
    size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - inBuffer) : inSize;
    return Line{inStart, end, lf != nullptr ? end + 1 : inSize};
}

size_t SkipBlanks(const char* inBuffer, size_t inPos, size_t inEnd)
{
    while (inPos < inEnd && IsBlank(inBuffer[inPos]))
        ++inPos;
    return inPos;
}

// A section header "[name]": leading blanks, and blanks or a carriage return
// after the bracket, are allowed. Answers the name's range.
bool ParseHeader(const char* inBuffer, const Line& inLine, size_t* outNameStart, size_t* outNameEnd)
{
    size_t pos = SkipBlanks(inBuffer, inLine.start, inLine.end);
    if (pos >= inLine.end || inBuffer[pos] != '[')
        return false;
    size_t end = inLine.end;
    while (end > pos && IsControlOrBlank(inBuffer[end - 1]))
        --end;
    if (end - pos < 2 || inBuffer[end - 1] != ']')
        return false;
    *outNameStart = pos + 1;
    *outNameEnd = end - 1;
    return true;
}

bool StartsSection(const char* inBuffer, const Line& inLine)
{
    size_t pos = SkipBlanks(inBuffer, inLine.start, inLine.end);
    return pos < inLine.end && inBuffer[pos] == '[';
}

bool HasVisible(const char* inBuffer, const Line& inLine)
{
    for (size_t i = inLine.start; i < inLine.end; ++i)
        if (!IsControlOrBlank(inBuffer[i]))
            return true;
    return false;
}

struct Section {
    size_t start;     // the header's offset
    size_t bodyStart; // just after the header line
    size_t usedEnd;   // just after the last line with visible characters
    size_t end;       // the next section's header, or the end of the buffer
};

bool FindSection(const char* inBuffer, size_t inSize, const char* inName, Section& outSection)
{
    size_t nameLength = std::strlen(inName);
    for (size_t pos = 0; pos < inSize;) {
        Line line = LineAt(inBuffer, inSize, pos);
        size_t nameStart = 0;
        size_t nameEnd = 0;
        if (ParseHeader(inBuffer, line, &nameStart, &nameEnd) && nameEnd - nameStart == nameLength &&
            EqualNoCase(inBuffer + nameStart, inName, nameLength)) {
            outSection.start = line.start;
            outSection.bodyStart = line.next;
            outSection.usedEnd = line.next;
            size_t next = line.next;
            while (next < inSize) {
                Line inner = LineAt(inBuffer, inSize, next);
                if (StartsSection(inBuffer, inner))
                    break;
                if (HasVisible(inBuffer, inner))
                    outSection.usedEnd = inner.next;
                next = inner.next;
            }
            outSection.end = next;
            return true;
        }
        pos = line.next;
    }
    return false;
}

// The first line of a key in a section: the line begins (after blanks) with
// the key in any case, followed by '=', a blank, a control character or the
// line's end. A name in "[ODBC Data Sources]" may hold blanks, so there the
// key must be whole (inWhole): only blanks between it and '=', a control
// character or the line's end, as the driver manager reads it ("Sales 2=..."
// is no line of "Sales"). outKeyStart receives the key's offset.
bool FindKeyLine(const char* inBuffer, const Section& inSection, const char* inKey, Line& outLine,
                 size_t& outKeyStart, bool inWhole = false)
{
    const size_t keyLength = std::strlen(inKey);
    for (size_t pos = inSection.bodyStart; pos < inSection.end;) {
        Line line = LineAt(inBuffer, inSection.end, pos);
        const size_t start = SkipBlanks(inBuffer, line.start, line.end);
        const size_t keyEnd = start + keyLength;
        if (keyEnd <= line.end && EqualNoCase(inBuffer + start, inKey, keyLength)) {
            const size_t after = inWhole ? SkipBlanks(inBuffer, keyEnd, line.end) : keyEnd;
            if (after == line.end || inBuffer[after] == '=' || IsControlOrBlank(inBuffer[after])) {
                outLine = line;
                outKeyStart = start;
                return true;
            }
        }
        pos = line.next;
    }
    return false;
}

// The line of a key as the readers take it: as FindKeyLine, but a key alone
// at the very end of the buffer, with nothing after it, is none. outKeyEnd
// receives the offset just after the key.
bool FindKey(const char* inBuffer, const Section& inSection, const char* inKey, Line& outLine, size_t& outKeyEnd)
{
    size_t keyStart = 0;
    if (!FindKeyLine(inBuffer, inSection, inKey, outLine, keyStart) ||
        keyStart + std::strlen(inKey) >= inSection.end)
        return false;
    outKeyEnd = keyStart + std::strlen(inKey);
    return true;
}

std::string ValueOfLine(const char* inBuffer, const Line& inLine, size_t inKeyEnd)
{
    size_t pos = inKeyEnd;
    while (pos < inLine.end && IsControlOrBlank(inBuffer[pos]))
        ++pos;
    if (pos < inLine.end && inBuffer[pos] == '=')
        ++pos;
    while (pos < inLine.end && IsControlOrBlank(inBuffer[pos]))
        ++pos;
    size_t end = pos;
    while (end < inLine.end && (static_cast<unsigned char>(inBuffer[end]) >= 0x20 && inBuffer[end] != 0x7f))
        ++end;
    while (end > pos && inBuffer[end - 1] == ' ')
        --end;
    return std::string(inBuffer + pos, end - pos);
}

bool HasControl(const char* inText)
{
    for (const char* p = inText; *p != 0; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            return true;
    return false;
}

// Names and values that could add or change lines, sections or keys of the
// file are refused.
bool IsValidSectionName(const char* inName)
{
    return inName != nullptr && *inName != 0 && !HasControl(inName) && std::strchr(inName, ']') == nullptr &&
           !IsBlank(inName[0]);
}

bool IsValidKey(const char* inKey)
{
    return inKey != nullptr && *inKey != 0 && !HasControl(inKey) && std::strchr(inKey, '=') == nullptr &&
           !IsBlank(inKey[0]) && inKey[0] != '[' && inKey[0] != ';' && inKey[0] != '#';
}

bool IsValidValue(const char* inValue)
{
    return inValue != nullptr && !HasControl(inValue);
}

// ---- Editing lines in place ----------------------------------------------------

// The line end a line uses: CR LF when it ends so, else LF.
std::string LineEndOf(const std::string& inText, const Line& inLine)
{
    return inLine.end > inLine.start && inText[inLine.end - 1] == '\r' ? "\r\n" : "\n";
}

// Where a new entry of a section goes: after its last line that is neither
// blank nor a comment, so that comments and blank lines that lead to the
// next section stay with it; just after the header when it has no entry.
size_t EntryInsertionPoint(const std::string& inText, const Section& inSection)
{
    size_t at = inSection.bodyStart;
    for (size_t pos = inSection.bodyStart; pos < inSection.end;) {
        Line line = LineAt(inText.data(), inSection.end, pos);
        size_t start = SkipBlanks(inText.data(), line.start, line.end);
        if (HasVisible(inText.data(), line) && inText[start] != ';' && inText[start] != '#')
            at = line.next;
        pos = line.next;
    }
    return at;
}

// Inserts whole lines (each ended by inLineEnd) at a line start, or after a
// last line that has no line feed, which then gets one.
void InsertLines(std::string& ioText, size_t inAt, std::string inLines, const std::string& inLineEnd)
{
    if (inAt > 0 && ioText[inAt - 1] != '\n') {
        inLines.insert(0, inLineEnd);
        inLines.resize(inLines.size() - inLineEnd.size());
    }
    ioText.insert(inAt, inLines);
}

// The line end of the text's first line (LF when it has none).
std::string FileLineEnd(const std::string& inText)
{
    return LineEndOf(inText, LineAt(inText.data(), inText.size(), 0));
}

// Sets the value of a key's line (the key inKeyLength bytes at inKeyStart)
// in place: the blanks around '=' and what follows the value stay, a line
// without '=' gets one; the key keeps its spelling unless inNewKey is given.
void SetLineValue(std::string& ioText, const Line& inLine, size_t inKeyStart, size_t inKeyLength,
                  const char* inValue, const char* inNewKey = nullptr)
{
    const size_t keyEnd = inKeyStart + inKeyLength;
    size_t pos = SkipBlanks(ioText.data(), keyEnd, inLine.end);
    const bool equals = pos < inLine.end && ioText[pos] == '=';
    if (equals)
        pos = SkipBlanks(ioText.data(), pos + 1, inLine.end);
    size_t valueEnd = pos;
    while (valueEnd < inLine.end && static_cast<unsigned char>(ioText[valueEnd]) >= 0x20 && ioText[valueEnd] != 0x7f)
        ++valueEnd;
    while (valueEnd > pos && ioText[valueEnd - 1] == ' ')
        --valueEnd;
    if (equals)
        ioText.replace(pos, valueEnd - pos, inValue);
    else
        ioText.replace(keyEnd, valueEnd - keyEnd, std::string("=") + inValue);
    if (inNewKey != nullptr)
        ioText.replace(inKeyStart, inKeyLength, inNewKey);
}

// Appends a section after one blank line, its lines ended as the file's
// first line is; inLeading: whole lines written above its header (its
// comments), inBody: whole lines below it.
void AppendSection(std::string& ioText, const char* inName, std::string inBody, const std::string& inLeading = {})
{
    const std::string lineEnd = FileLineEnd(ioText);
    if (!ioText.empty() && ioText.back() != '\n')
        ioText += lineEnd;
    if (!ioText.empty() && ioText.compare(ioText.size() - std::min<size_t>(2, ioText.size()), 2, "\n\n") != 0 &&
        ioText.compare(ioText.size() - std::min<size_t>(3, ioText.size()), 3, "\n\r\n") != 0)
        ioText += lineEnd;
    if (!inBody.empty() && inBody.back() != '\n')
        inBody += lineEnd;
    ioText += inLeading;
    ioText += '[';
    ioText += inName;
    ioText += ']';
    ioText += lineEnd;
    ioText += inBody;
}

// Whether a section is "[ODBC Data Sources]", whose keys are names.
bool IsListing(const char* inSection)
{
    return EqualNoCase(std::string(inSection), std::string(kDataSourcesSection));
}

// Sets a key of a section where its first line is, else adds it after the
// section's last entry (a missing section is appended).
void SetEntryInPlace(std::string& ioText, const char* inSection, const char* inKey, const char* inValue,
                     const char* inNewKey = nullptr)
{
    Section section{};
    if (!FindSection(ioText.data(), ioText.size(), inSection, section)) {
        AppendSection(ioText, inSection, std::string(inNewKey != nullptr ? inNewKey : inKey) + "=" + inValue);
        return;
    }
    Line line{};
    size_t keyStart = 0;
    if (FindKeyLine(ioText.data(), section, inKey, line, keyStart, IsListing(inSection))) {
        SetLineValue(ioText, line, keyStart, std::strlen(inKey), inValue, inNewKey);
        return;
    }
    const std::string lineEnd = LineEndOf(ioText, LineAt(ioText.data(), ioText.size(), section.start));
    InsertLines(ioText, EntryInsertionPoint(ioText, section),
                std::string(inNewKey != nullptr ? inNewKey : inKey) + "=" + inValue + lineEnd, lineEnd);
}

// Removes every line of a key in a section.
void RemoveEntries(std::string& ioText, const char* inSection, const char* inKey)
{
    Section section{};
    Line line{};
    size_t keyStart = 0;
    while (FindSection(ioText.data(), ioText.size(), inSection, section) &&
           FindKeyLine(ioText.data(), section, inKey, line, keyStart, IsListing(inSection)))
        ioText.erase(line.start, line.next - line.start);
}

bool IsComment(const char* inBuffer, const Line& inLine)
{
    size_t start = SkipBlanks(inBuffer, inLine.start, inLine.end);
    return start < inLine.end && (inBuffer[start] == ';' || inBuffer[start] == '#');
}

// The line before the one that starts at inLineStart (> 0).
Line LineBefore(const std::string& inText, size_t inLineStart)
{
    const size_t end = inLineStart - 1; // the line feed that ends it
    const size_t lineFeed = end == 0 ? std::string::npos : inText.rfind('\n', end - 1);
    return Line{lineFeed == std::string::npos ? 0 : lineFeed + 1, end, inLineStart};
}

// Where the comments that lead to a section's header begin: the comment
// lines right above it, none of them set apart by a blank line (a comment
// above a blank line is a note of its own). The header's offset when no
// comment leads to it.
size_t LeadingCommentsStart(const std::string& inText, size_t inHeader)
{
    size_t lead = inHeader;
    while (lead > 0) {
        const Line line = LineBefore(inText, lead);
        if (!IsComment(inText.data(), line))
            break;
        lead = line.start;
    }
    return lead;
}

// What is a section's own: the comments that lead to its header, the
// header, its lines up to its last entry and the comments right under that
// entry (or under the header of a section without entries), up to the
// comments that lead to the next header. A comment set apart from those
// lines by a blank line is a note of its own, which neither section takes.
struct SectionExtent {
    size_t from;    // its leading comments, or its header
    size_t ownEnd;  // just after its own last line
    size_t to;      // after the blank lines that follow, up to a note or the next section's lines
};

SectionExtent ExtentOf(const std::string& inText, const Section& inSection)
{
    // The walk up from the next header stops at this one at the latest.
    const size_t limit = inSection.end < inText.size() ? LeadingCommentsStart(inText, inSection.end) : inText.size();
    size_t ownEnd = inSection.bodyStart;
    bool underOwnLine = true;
    for (size_t pos = inSection.bodyStart; pos < limit;) {
        const Line line = LineAt(inText.data(), limit, pos);
        if (!HasVisible(inText.data(), line))
            underOwnLine = false;
        else if (underOwnLine || !IsComment(inText.data(), line)) {
            ownEnd = line.next;
            underOwnLine = true;
        }
        pos = line.next;
    }
    size_t to = ownEnd;
    while (to < limit) {
        const Line line = LineAt(inText.data(), limit, to);
        if (HasVisible(inText.data(), line))
            break;
        to = line.next;
    }
    return SectionExtent{LeadingCommentsStart(inText, inSection.start), ownEnd, to};
}

// Removes a section with what is its own and the blank lines under it
// (ExtentOf), and every line of its name in "[ODBC Data Sources]", whether
// or not it is listed there.
void RemoveSectionAndListing(std::string& ioText, const char* inName)
{
    Section section{};
    if (FindSection(ioText.data(), ioText.size(), inName, section)) {
        const SectionExtent extent = ExtentOf(ioText, section);
        ioText.erase(extent.from, extent.to - extent.from);
    }
    Section list{};
    Line line{};
    size_t keyStart = 0;
    while (FindSection(ioText.data(), ioText.size(), kDataSourcesSection, list) &&
           FindKeyLine(ioText.data(), list, inName, line, keyStart, true))
        ioText.erase(line.start, line.next - line.start);
}

// An entry that holds a password: a PWD key (any case, as keys are found)
// with a value.
bool IsPassword(const std::string& inKey, const std::string& inValue)
{
    return !inValue.empty() && EqualNoCase(inKey, std::string("PWD"));
}

// Whether any line of the text, in any section, gives a PWD key a value:
// such a file is for its owner's eyes only, whoever put the password there.
bool HoldsPassword(const std::string& inText)
{
    static constexpr char kKey[] = "PWD";
    constexpr size_t kKeyLength = sizeof(kKey) - 1;
    const char* buffer = inText.data();
    for (size_t pos = 0; pos < inText.size();) {
        Line line = LineAt(buffer, inText.size(), pos);
        size_t start = SkipBlanks(buffer, line.start, line.end);
        // The key is followed by '=', a blank or a control character on its line.
        if (start + kKeyLength < line.end && EqualNoCase(buffer + start, kKey, kKeyLength)) {
            char after = buffer[start + kKeyLength];
            if ((after == '=' || IsControlOrBlank(after)) && !ValueOfLine(buffer, line, start + kKeyLength).empty())
                return true;
        }
        pos = line.next;
    }
    return false;
}

// ---- Errors -------------------------------------------------------------------

// The installer library keeps the pointer of a posted message, not a copy:
// each distinct text is kept for the life of the process.
char* LastingText(const std::string& inText)
{
    static std::set<std::string> sTexts;
    return const_cast<char*>(sTexts.insert(inText).first->c_str());
}

// Posts an error to the installer library's queue. The queue keeps eight
// errors (SQLInstallerError's records 1 to 8) until a call of the library
// clears it, and the library writes past its arrays when a ninth is posted:
// once the queue is full, an error is dropped, as the library means to.
// SQL_SUCCESS (0) then; -1 without the functions.
short PostIfRoom(void* inLibrary, unsigned int inCode, char* inText)
{
    using ErrorFn = short (*)(unsigned short, unsigned int*, char*, unsigned short, unsigned short*);
    using PostFn = short (*)(unsigned int, char*);
    auto error = reinterpret_cast<ErrorFn>(dlsym(inLibrary, "SQLInstallerError"));
    auto post = reinterpret_cast<PostFn>(dlsym(inLibrary, "SQLPostInstallerError"));
    if (error == nullptr || post == nullptr)
        return -1;
    constexpr short kNoData = 100;
    if (error(8, nullptr, nullptr, 0, nullptr) != kNoData)
        return 0;
    return post(inCode, inText);
}

// The installer library's error stack, when the host has loaded it (an ODBC
// administrator has, and iODBC's driver manager links it): the driver never
// loads it only to report an error.
void PostToInstaller(unsigned int inCode, const std::string& inText)
{
    void* library = dlopen("libiodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return;
    (void)PostIfRoom(library, inCode, LastingText(inText));
    dlclose(library);
}

bool Fail(unsigned int inCode, const std::string& inText)
{
    sLastError = inText;
    PostToInstaller(inCode, inText);
    return false;
}

std::string ErrnoText(int inError)
{
    char buffer[256];
    return strerror_r(inError, buffer, sizeof(buffer));
}

// ---- Files --------------------------------------------------------------------

std::string EnvValue(const char* inName)
{
    const char* value = std::getenv(inName);
    return value != nullptr ? std::string(value) : std::string();
}

enum class ELoad { kLoaded, kMissing, kFailed };

// The whole file, when it is a regular file that can be read.
ELoad ReadFile(const std::string& inPath, std::string& outBytes)
{
    outBytes.clear();
    if (inPath.empty()) {
        Fail(kInstallerRequestFailed, "No odbc.ini file: neither ODBCINI nor a home folder is known.");
        return ELoad::kFailed;
    }
    // Non-blocking, so that a FIFO in place of the file cannot hang the open.
    int fd = open(inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT)
            return ELoad::kMissing;
        Fail(kInstallerRequestFailed, "Can't read " + inPath + ": " + ErrnoText(error));
        return ELoad::kFailed;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        Fail(kInstallerRequestFailed, "Can't read " + inPath + ": not a regular file");
        return ELoad::kFailed;
    }
    char chunk[8192];
    for (;;) {
        size_t ask = sizeof(chunk);
        if (sFaults.failReadAfterBytes >= 0) {
            size_t left = static_cast<size_t>(sFaults.failReadAfterBytes) > outBytes.size()
                              ? static_cast<size_t>(sFaults.failReadAfterBytes) - outBytes.size()
                              : 0;
            if (left == 0) {
                close(fd);
                outBytes.clear();
                Fail(kInstallerRequestFailed, "Can't read " + inPath + ": " + ErrnoText(EIO));
                return ELoad::kFailed;
            }
            ask = std::min(ask, left);
        }
        ssize_t got = read(fd, chunk, ask);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            outBytes.clear();
            Fail(kInstallerRequestFailed, "Can't read " + inPath + ": " + ErrnoText(error));
            return ELoad::kFailed;
        }
        if (got == 0)
            break;
        if (outBytes.size() + static_cast<size_t>(got) > kMaxFileSize) {
            close(fd);
            outBytes.clear();
            Fail(kInstallerRequestFailed, "Can't read " + inPath + ": the file is too large");
            return ELoad::kFailed;
        }
        outBytes.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return ELoad::kLoaded;
}

bool WriteAll(int inFd, const std::string& inBytes)
{
    size_t done = 0;
    while (done < inBytes.size()) {
        size_t ask = inBytes.size() - done;
        if (sFaults.failWriteAfterBytes >= 0) {
            size_t limit = static_cast<size_t>(sFaults.failWriteAfterBytes);
            if (done >= limit) {
                errno = ENOSPC;
                return false;
            }
            ask = std::min(ask, limit - done);
        }
        ssize_t put = write(inFd, inBytes.data() + done, ask);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Replaces the file by the bytes: a temporary file in the same folder gets the
// old file's mode and owner (a new file: 0600, or 0644 for the system file),
// the bytes, a flush to disk, and is renamed over the old one. When the bytes
// hold a password (a PWD with a value, whichever write put it there), group
// and others lose their rights to the mode before any byte is written.
// On any failure the temporary file is removed and the old file is untouched.
bool WriteFile(const std::string& inPath, const std::string& inBytes, bool inSystemFile)
{
    const bool password = HoldsPassword(inBytes);
    if (inPath.empty())
        return Fail(kInstallerWritingFailed, "No odbc.ini file: neither ODBCINI nor a home folder is known.");

    // A symbolic link stays a link: the file it points at is replaced.
    std::string target = inPath;
    struct stat info {};
    if (lstat(inPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(inPath.c_str(), resolved) == nullptr)
            return Fail(kInstallerWritingFailed, "Can't write " + inPath + ": " + ErrnoText(errno));
        target = resolved;
    }

    bool exists = false;
    mode_t mode = inSystemFile ? 0644 : 0600;
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return Fail(kInstallerWritingFailed, "Can't write " + target + ": not a regular file");
        exists = true;
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Fail(kInstallerWritingFailed, "Can't write " + target + ": " + ErrnoText(errno));
    }
    if (password)
        mode &= ~mode_t{077};

    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." +
                            base + ".XXXXXX";

    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(kInstallerWritingFailed, "Can't write " + target + ": " + ErrnoText(errno));

    auto abandon = [&](const std::string& inWhy) {
        close(fd);
        unlink(temporary.c_str());
        return Fail(kInstallerWritingFailed, "Can't write " + target + ": " + inWhy);
    };

    if (fchmod(fd, mode) != 0)
        return abandon(ErrnoText(errno));
    if (exists) {
        struct stat made {};
        if (fstat(fd, &made) != 0)
            return abandon(ErrnoText(errno));
        // The new file must belong to whoever owned the old one; this process
        // changes no owner it could not keep.
        if ((made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
            fchown(fd, info.st_uid, info.st_gid) != 0)
            return abandon("its owner or group could not be kept");
        if (fchmod(fd, mode) != 0) // fchown may clear set-id bits
            return abandon(ErrnoText(errno));
    }
    if (!WriteAll(fd, inBytes))
        return abandon(ErrnoText(errno));
    if (fsync(fd) != 0)
        return abandon(ErrnoText(errno));
    if (close(fd) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return Fail(kInstallerWritingFailed, "Can't write " + target + ": " + ErrnoText(error));
    }
    if (sFaults.failRename || rename(temporary.c_str(), target.c_str()) != 0) {
        int error = sFaults.failRename ? EIO : errno;
        unlink(temporary.c_str());
        return Fail(kInstallerWritingFailed, "Can't write " + target + ": " + ErrnoText(error));
    }
    // The rename itself reaches the disk with the folder.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)fsync(folderFd);
        close(folderFd);
    }
    return true;
}

// What a path is asked for: reading a file, or writing it.
enum class EUse { kRead, kWrite };

// The system file as iODBC 3.52 finds it (it reads no ODBCSYSINI): the file
// SYSODBCINI names when it can be read, else /etc/odbc.ini. A write goes
// where iODBC's would: into SYSODBCINI's file when it can be read or, missing,
// made in its folder; else into /etc/odbc.ini.
constexpr const char* kSystemOdbcIni = "/etc/odbc.ini";

std::string SystemFilePath(EUse inUse)
{
    const std::string named = EnvValue("SYSODBCINI");
    if (named.empty())
        return kSystemOdbcIni;
    if (access(named.c_str(), R_OK) == 0)
        return named;
    if (inUse == EUse::kWrite && errno == ENOENT) {
        const size_t slash = named.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : named.substr(0, slash);
        if (access(folder.c_str(), W_OK | X_OK) == 0)
            return named;
    }
    return kSystemOdbcIni;
}

std::string CurrentFilePath(EUse inUse)
{
    return sSystemFile ? SystemFilePath(inUse) : OdbcIniUserFilePath();
}

std::string OtherFilePath(EUse inUse)
{
    return sSystemFile ? OdbcIniUserFilePath() : SystemFilePath(inUse);
}

// Whether two paths name one file: the same device and inode, whatever links
// or spellings lead there (ODBCINI may name the system file itself). A file
// that is not there is no other file's.
bool IsSameFile(const std::string& inA, const std::string& inB)
{
    if (inA == inB)
        return true;
    struct stat a {};
    struct stat b {};
    return stat(inA.c_str(), &a) == 0 && stat(inB.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Loads a file into gDSNBuffer; a missing file is empty.
bool LoadInto(const std::string& inPath)
{
    ELoad result = ReadFile(inPath, gDSNBuffer);
    if (result == ELoad::kFailed) {
        gDSNBuffer.clear();
        gDSNBuffer.shrink_to_fit();
        return false;
    }
    return true;
}

bool WriteFrom(const std::string& inPath, bool inSystemFile)
{
    bool written = WriteFile(inPath, gDSNBuffer, inSystemFile);
    gDSNBuffer.clear();
    gDSNBuffer.shrink_to_fit();
    return written;
}

// A missing or empty file starts from the template when something is written.
void StartFromTemplateIfEmpty()
{
    if (gDSNBuffer.empty())
        gDSNBuffer = kOdbcIniTemplate;
}

bool ReadValueFrom(const std::string& inPath, const char* inSection, const char* inKey, std::string& outValue)
{
    if (!LoadInto(inPath))
        return false;
    return odbcini::GetValue(gDSNBuffer, inSection, inKey, outValue);
}

// Current file first, then the other one.
bool ReadValue(const char* inSection, const char* inKey, std::string& outValue)
{
    return ReadValueFrom(CurrentFilePath(EUse::kRead), inSection, inKey, outValue) ||
           ReadValueFrom(OtherFilePath(EUse::kRead), inSection, inKey, outValue);
}

bool RemoveIn(const std::string& inPath, bool inSystemFile, const char* inName)
{
    if (!LoadInto(inPath))
        return false;
    if (!odbcini::RemoveDataSource(gDSNBuffer, inName))
        return false;
    return WriteFrom(inPath, inSystemFile);
}

// One edit of a data source in the current file: the name checked, the file
// loaded (from the template when it is missing or empty), inEdit given its
// text and the path to write as "Driver", and the file written when inEdit
// answers true.
template <class Edit>
bool EditDataSource(const std::string& inName, Edit inEdit)
{
    if (!IsValidKey(inName.c_str()) || !IsValidSectionName(inName.c_str()))
        return Fail(kInstallerInvalidName, "Invalid data source name: " + inName);
    const std::string& driver = OdbcIniDriverPath();
    if (driver.empty())
        return Fail(kInstallerRequestFailed, "The driver's own path is not known.");
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    const std::string path = CurrentFilePath(EUse::kWrite);
    if (!LoadInto(path))
        return false;
    StartFromTemplateIfEmpty();
    std::string text = std::move(gDSNBuffer);
    gDSNBuffer.clear();
    if (!inEdit(text, driver))
        return Fail(kInstallerInvalidName, "Invalid name or value for odbc.ini in [" + inName + "]");
    gDSNBuffer = std::move(text);
    return WriteFrom(path, sSystemFile);
}

// The data source's section goes, and a listing line and a section holding
// "Driver" take its place.
bool ReplaceDataSource(const std::string& inName)
{
    return EditDataSource(inName, [&](std::string& ioText, const std::string& inDriver) {
        (void)odbcini::RemoveDataSource(ioText, inName.c_str());
        return odbcini::SetValue(ioText, kDataSourcesSection, inName.c_str(), kOdbcIniDriverName) &&
               odbcini::SetValue(ioText, inName.c_str(), "Driver", inDriver.c_str());
    });
}

// The data source's section (under inOldName when given and there) is
// edited in place (odbcini::UpdateDataSource); one that is only in the other
// file brings what its section holds there, with its leading comments.
bool UpdateDataSourceIn(const std::string& inName, const std::string& inOldName, const OdbcIniKeys& inKeys,
                        bool inReplace)
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    bool password = false;
    for (const auto& [key, value] : inKeys)
        password = password || (value.has_value() && IsPassword(key, *value));
    if (password && sSystemFile)
        return Fail(kInstallerInvalidName, kNoPasswordInSystemFile);
    return EditDataSource(inName, [&](std::string& ioText, const std::string& inDriver) {
        OdbcIniKeys keys;
        keys.emplace_back("Driver", inDriver);
        keys.insert(keys.end(), inKeys.begin(), inKeys.end());
        // Whatever the section held, no password stays in the system file.
        if (sSystemFile)
            keys.emplace_back("PWD", std::nullopt);
        auto holds = [](const std::string& inText, const std::string& inSection) {
            Section found{};
            return !inSection.empty() && FindSection(inText.data(), inText.size(), inSection.c_str(), found);
        };
        // The section the data source has in the other file: its old
        // name's, or its own name's unless that is another data source it
        // replaces.
        odbcini::CarriedSection carried;
        const std::string other = OtherFilePath(EUse::kRead);
        std::string otherText;
        const bool itself = !inOldName.empty() ? EqualNoCase(inOldName, inName) : !inReplace;
        if (!holds(ioText, inName) && !holds(ioText, inOldName) && !IsSameFile(other, CurrentFilePath(EUse::kWrite)) &&
            ReadFile(other, otherText) == ELoad::kLoaded) {
            if (holds(otherText, inOldName))
                carried = odbcini::SectionToCarry(otherText, inOldName.c_str());
            else if (itself)
                carried = odbcini::SectionToCarry(otherText, inName.c_str());
        }
        return odbcini::UpdateDataSource(ioText, inName, inOldName, keys, carried, inReplace);
    });
}

bool IsOdbcIniFileName(const std::string& inName)
{
    return inName.empty() || EqualNoCase(inName, std::string("odbc.ini"));
}

std::string Narrow(const wchar_t* inText)
{
    if (inText == nullptr)
        return std::string();
    qurn::VString text;
    StringUtils::VStringFromODBCWString(inText, StringUtils::kNTS, text);
    return StringUtils::ToUTF8(text);
}

// ---- Installer library --------------------------------------------------------

void* InstallerLibrary()
{
    static void* sLibrary = dlopen("libiodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    return sLibrary;
}

template <class Fn>
Fn InstallerFunction(const char* inName)
{
    void* library = InstallerLibrary();
    return library != nullptr ? reinterpret_cast<Fn>(dlsym(library, inName)) : nullptr;
}

bool InstallerMissing(const char* inFunction)
{
    sLastError = std::string("The installer library (libiodbcinst) or its ") + inFunction + " is not available.";
    return false;
}

} // namespace

OdbcIniFaults& OdbcIniFaultsForTesting()
{
    return sFaults;
}

// ---- Text editing -----------------------------------------------------------------

namespace odbcini {

bool GetValue(const std::string& inText, const char* inSection, const char* inKey, std::string& outValue)
{
    if (inSection == nullptr || *inSection == 0 || inKey == nullptr || *inKey == 0)
        return false;
    Section section{};
    Line line{};
    size_t keyEnd = 0;
    if (!FindSection(inText.data(), inText.size(), inSection, section) ||
        !FindKey(inText.data(), section, inKey, line, keyEnd))
        return false;
    std::string value = ValueOfLine(inText.data(), line, keyEnd);
    if (value.empty())
        return false;
    outValue = std::move(value);
    return true;
}

bool SetValue(std::string& ioText, const char* inSection, const char* inKey, const char* inValue)
{
    if (!IsValidSectionName(inSection) || !IsValidKey(inKey) || !IsValidValue(inValue))
        return false;
    // The text is edited as whole lines: a last line without its line feed
    // gets one first, so that a key alone there ("Server" at the very end,
    // which reads as no key) is seen and removed, and cannot become an empty
    // value hiding the new one once a line follows it.
    if (!ioText.empty() && ioText.back() != '\n')
        ioText += '\n';
    Section section{};
    size_t insertAt = 0;
    if (FindSection(ioText.data(), ioText.size(), inSection, section)) {
        // Every line of the key goes, so no older line can hide the new one
        // (in the list of data sources, the lines of that very name).
        Line line{};
        size_t keyStart = 0;
        while (FindKeyLine(ioText.data(), section, inKey, line, keyStart, IsListing(inSection))) {
            ioText.erase(line.start, line.next - line.start);
            FindSection(ioText.data(), ioText.size(), inSection, section);
        }
        insertAt = section.usedEnd;
    } else {
        if (!ioText.empty() && ioText.compare(ioText.size() - std::min<size_t>(2, ioText.size()), 2, "\n\n") != 0)
            ioText += '\n';
        ioText += '[';
        ioText += inSection;
        ioText += "]\n";
        insertAt = ioText.size();
    }
    std::string entry;
    if (insertAt > 0 && ioText[insertAt - 1] != '\n')
        entry += '\n';
    entry += inKey;
    entry += '=';
    entry += inValue;
    entry += '\n';
    ioText.insert(insertAt, entry);
    return true;
}

bool RemoveDataSource(std::string& ioText, const char* inName)
{
    if (inName == nullptr || *inName == 0)
        return false;
    std::string text = ioText;
    Section section{};
    if (!FindSection(text.data(), text.size(), inName, section))
        return false;
    // The last section also takes the blank line that set it apart.
    SectionExtent extent = ExtentOf(text, section);
    if (extent.to == text.size() && extent.from >= 2 && text[extent.from - 1] == '\n' &&
        text[extent.from - 2] == '\n')
        --extent.from;
    text.erase(extent.from, extent.to - extent.from);
    Section list{};
    Line line{};
    size_t keyStart = 0;
    if (!FindSection(text.data(), text.size(), kDataSourcesSection, list) ||
        !FindKeyLine(text.data(), list, inName, line, keyStart, true))
        return false;
    text.erase(line.start, line.next - line.start);
    ioText = std::move(text);
    return true;
}

bool UpdateSection(std::string& ioText, const char* inSection, const std::vector<KeyValue>& inKeys)
{
    if (!IsValidSectionName(inSection))
        return false;
    for (const auto& [key, value] : inKeys)
        if (!IsValidKey(key.c_str()) || (value.has_value() && !IsValidValue(value->c_str())))
            return false;
    for (const auto& [key, value] : inKeys) {
        if (value.has_value())
            SetEntryInPlace(ioText, inSection, key.c_str(), value->c_str());
        else
            RemoveEntries(ioText, inSection, key.c_str());
    }
    return true;
}

bool UpdateDataSource(std::string& ioText, const std::string& inName, const std::string& inOldName,
                      const std::vector<KeyValue>& inKeys, const CarriedSection& inCarried, bool inReplaceOther)
{
    if (!IsValidKey(inName.c_str()) || !IsValidSectionName(inName.c_str()))
        return false;
    std::string text = ioText;
    const char* name = inName.c_str();
    Section section{};
    const bool fromOld = !inOldName.empty() && FindSection(text.data(), text.size(), inOldName.c_str(), section);
    const bool renamed = !EqualNoCase(inOldName, inName);
    // The data source the new name would replace goes.
    if ((fromOld && renamed) || (inReplaceOther && renamed))
        RemoveSectionAndListing(text, name);
    const bool exists = FindSection(text.data(), text.size(), fromOld ? inOldName.c_str() : name, section);
    if (exists) {
        size_t nameStart = 0;
        size_t nameEnd = 0;
        ParseHeader(text.data(), LineAt(text.data(), text.size(), section.start), &nameStart, &nameEnd);
        if (text.compare(nameStart, nameEnd - nameStart, inName) != 0)
            text.replace(nameStart, nameEnd - nameStart, inName);
    }
    // Listed where it was, under its old name if need be.
    Section list{};
    Line line{};
    size_t keyStart = 0;
    if (!inOldName.empty() && renamed &&
        !(FindSection(text.data(), text.size(), kDataSourcesSection, list) &&
          FindKeyLine(text.data(), list, name, line, keyStart, true)))
        SetEntryInPlace(text, kDataSourcesSection, inOldName.c_str(), kOdbcIniDriverName, name);
    else
        SetEntryInPlace(text, kDataSourcesSection, name, kOdbcIniDriverName, name);
    if (!inOldName.empty() && renamed)
        RemoveEntries(text, kDataSourcesSection, inOldName.c_str());
    if (!exists)
        AppendSection(text, name, inCarried.body, inCarried.leading);
    if (!UpdateSection(text, name, inKeys))
        return false;
    ioText = std::move(text);
    return true;
}

bool HasDataSource(const std::string& inText, const char* inName)
{
    if (inName == nullptr || *inName == 0)
        return false;
    Section section{};
    Line line{};
    size_t keyStart = 0;
    return FindSection(inText.data(), inText.size(), inName, section) ||
           (FindSection(inText.data(), inText.size(), kDataSourcesSection, section) &&
            FindKeyLine(inText.data(), section, inName, line, keyStart, true));
}

CarriedSection SectionToCarry(const std::string& inText, const char* inName)
{
    Section section{};
    if (inName == nullptr || *inName == 0 || !FindSection(inText.data(), inText.size(), inName, section))
        return CarriedSection{};
    const SectionExtent extent = ExtentOf(inText, section);
    return CarriedSection{inText.substr(extent.from, section.start - extent.from),
                          inText.substr(section.bodyStart, extent.ownEnd - section.bodyStart)};
}

void ListSections(const std::string& inText, std::vector<std::string>& ioNames)
{
    for (size_t pos = 0; pos < inText.size();) {
        Line line = LineAt(inText.data(), inText.size(), pos);
        size_t nameStart = 0;
        size_t nameEnd = 0;
        if (ParseHeader(inText.data(), line, &nameStart, &nameEnd))
            ioNames.emplace_back(inText, nameStart, nameEnd - nameStart);
        pos = line.next;
    }
}

} // namespace odbcini

// ---- Files and state --------------------------------------------------------------

std::string OdbcIniUserFilePath()
{
    std::string path = EnvValue("ODBCINI");
    if (!path.empty())
        return path;
    std::string home = EnvValue("HOME");
    if (home.empty()) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    if (home.empty())
        return std::string();
    if (home.back() != '/')
        home += '/';
    return home + ".odbc.ini";
}

std::string OdbcIniSystemFilePath() { return SystemFilePath(EUse::kRead); }

std::string OdbcIniCurrentFilePath()
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return CurrentFilePath(EUse::kRead);
}

void SetOdbcIniSystemFile(bool inSystem)
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    sSystemFile = inSystem;
}

bool IsOdbcIniSystemFile()
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return sSystemFile;
}

namespace {
std::string sDriverPathOverride;
}

void SetOdbcIniDriverPath(const std::string& inPath)
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    sDriverPathOverride = inPath;
}

const std::string& OdbcIniDriverPath()
{
    if (!sDriverPathOverride.empty())
        return sDriverPathOverride;
    static const std::string kDriverPath = [] {
        Dl_info info {};
        if (dladdr(reinterpret_cast<void*>(&OdbcIniDriverPath), &info) == 0 || info.dli_fname == nullptr)
            return std::string();
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved) != nullptr)
            return std::string(resolved);
        return std::string(info.dli_fname);
    }();
    return kDriverPath;
}

std::string OdbcIniLastError()
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return sLastError;
}

bool OdbcIniGetValue(const qurn::VString& inSection, const qurn::VString& inKey, qurn::VString& outValue)
{
    std::string section = StringUtils::ToUTF8(inSection);
    std::string key = StringUtils::ToUTF8(inKey);
    std::string value;
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    if (!ReadValue(section.c_str(), key.c_str(), value))
        return false;
    outValue = qurn::VString(value.c_str());
    return true;
}

std::vector<qurn::VString> OdbcIniListSections()
{
    std::vector<std::string> names;
    {
        std::lock_guard<std::recursive_mutex> lock(StoreLock());
        for (const std::string& path : {CurrentFilePath(EUse::kRead), OtherFilePath(EUse::kRead)})
            if (LoadInto(path))
                odbcini::ListSections(gDSNBuffer, names);
    }
    std::vector<std::string> unique;
    for (const std::string& name : names) {
        bool seen = false;
        for (const std::string& kept : unique)
            seen = seen || EqualNoCase(kept, name);
        if (!seen)
            unique.push_back(name);
    }
    std::vector<qurn::VString> result;
    for (const std::string& name : unique)
        result.emplace_back(name.c_str());
    return result;
}

// ---- Narrow store -------------------------------------------------------------------

bool _LoadOdbcIni()
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return LoadInto(CurrentFilePath(EUse::kWrite));
}

bool _WriteOdbcIni()
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return WriteFrom(CurrentFilePath(EUse::kWrite), sSystemFile);
}

int _SearchForEntry(const char* section, const char* buffer, int size, const char* key, int* sectionStart,
                    int* sectionUsedLength, int* sectionLength)
{
    if (section == nullptr || *section == 0 || buffer == nullptr || size <= 0)
        return -1;
    Section found{};
    if (!FindSection(buffer, static_cast<size_t>(size), section, found))
        return -1;
    if (sectionStart != nullptr)
        *sectionStart = static_cast<int>(found.start);
    if (sectionUsedLength != nullptr)
        *sectionUsedLength = static_cast<int>(found.usedEnd - found.start);
    if (sectionLength != nullptr)
        *sectionLength = static_cast<int>(found.end - found.start);
    if (key == nullptr)
        return static_cast<int>(found.start);
    Line line{};
    size_t keyEnd = 0;
    if (*key == 0 || !FindKey(buffer, found, key, line, keyEnd))
        return -1;
    return static_cast<int>(keyEnd - std::strlen(key));
}

int _GetStringFromSystemDSN(const char* section, const char* key, char* out, int outSize)
{
    if (section == nullptr || *section == 0 || key == nullptr || *key == 0 || out == nullptr || outSize < 1)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    std::string value;
    if (!ReadValueFrom(CurrentFilePath(EUse::kRead), section, key, value))
        return 0;
    size_t length = std::min(value.size(), static_cast<size_t>(outSize - 1));
    // Never end in the middle of a UTF-8 sequence.
    if (length < value.size())
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
            --length;
    while (length > 0 && value[length - 1] == ' ')
        --length;
    if (length == 0)
        return 0;
    std::memcpy(out, value.data(), length);
    out[length] = 0;
    return static_cast<int>(length);
}

bool _WriteStringToSystemDSN(const char* section, const char* key, const char* value)
{
    if (section == nullptr || *section == 0 || key == nullptr || *key == 0 || value == nullptr || *value == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    const bool password = IsPassword(key, value);
    if (password && sSystemFile)
        return Fail(kInstallerInvalidName, kNoPasswordInSystemFile);
    std::string path = CurrentFilePath(EUse::kWrite);
    if (!LoadInto(path))
        return false;
    StartFromTemplateIfEmpty();
    if (!odbcini::SetValue(gDSNBuffer, section, key, value)) {
        gDSNBuffer.clear();
        return Fail(kInstallerInvalidName, std::string("Invalid name or value for odbc.ini: [") + section + "] " +
                                               key);
    }
    return WriteFrom(path, sSystemFile);
}

bool _RemoveSystemDSN(const char* name)
{
    if (name == nullptr || *name == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return RemoveIn(CurrentFilePath(EUse::kWrite), sSystemFile, name);
}

bool _WriteSystemDSN(const char* name)
{
    return ReplaceDataSource(name != nullptr ? name : "");
}

// ---- Wide installer functions ---------------------------------------------------------

int SQLGetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                wchar_t* out, int size, const wchar_t* fileName)
{
    std::string file = Narrow(fileName);
    if (!IsOdbcIniFileName(file)) {
        // Another file is the driver manager's business: its rules, its files.
        using GetFn = int (*)(const char*, const char*, const char*, char*, int, const char*);
        auto get = InstallerFunction<GetFn>("SQLGetPrivateProfileString");
        if (get == nullptr || out == nullptr || size < 1) {
            if (get == nullptr)
                InstallerMissing("SQLGetPrivateProfileString");
            if (out != nullptr && size >= 1)
                out[0] = 0;
            return 0;
        }
        std::string narrowSection = Narrow(section);
        std::string narrowKey = Narrow(key);
        std::string narrowDefault = Narrow(defaultValue);
        std::string buffer(static_cast<size_t>(size) * 4 + 4, '\0');
        int got = get(section ? narrowSection.c_str() : nullptr, key ? narrowKey.c_str() : nullptr,
                      narrowDefault.c_str(), buffer.data(), static_cast<int>(buffer.size()), file.c_str());
        if (got < 0)
            got = 0;
        // Lists of names are zero-separated: keep the zeros.
        std::string bytes(buffer.data(), std::min(static_cast<size_t>(got), buffer.size()));
        int written = 0;
        size_t pos = 0;
        while (written < size - 1 && pos <= bytes.size()) {
            size_t end = bytes.find('\0', pos);
            if (end == std::string::npos)
                end = bytes.size();
            qurn::VString part(bytes.substr(pos, end - pos).c_str());
            bool truncated = false;
            written += static_cast<int>(StringUtils::WriteWide(part, out + written, size - written, &truncated));
            if (end >= bytes.size() || truncated)
                break;
            if (written < size - 1)
                out[written++] = 0;
            pos = end + 1;
        }
        out[std::min(written, size - 1)] = 0;
        return written;
    }

    std::string value;
    bool found = false;
    if (section != nullptr && key != nullptr) {
        std::string narrowSection = Narrow(section);
        std::string narrowKey = Narrow(key);
        std::lock_guard<std::recursive_mutex> lock(StoreLock());
        found = ReadValue(narrowSection.c_str(), narrowKey.c_str(), value);
    }
    if (out == nullptr || size < 1)
        return 0;
    if (found) {
        bool truncated = false;
        return static_cast<int>(StringUtils::WriteWide(qurn::VString(value.c_str()), out, size, &truncated));
    }
    out[0] = 0;
    if (defaultValue != nullptr && size >= 2) {
        int i = 0;
        for (; i < size - 1 && defaultValue[i] != 0; ++i)
            out[i] = defaultValue[i];
        out[i] = 0;
    }
    return 0;
}

bool SQLWritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                   const wchar_t* fileName)
{
    std::string file = Narrow(fileName);
    if (!IsOdbcIniFileName(file)) {
        using WriteFn = int (*)(const char*, const char*, const char*, const char*);
        auto put = InstallerFunction<WriteFn>("SQLWritePrivateProfileString");
        if (put == nullptr)
            return InstallerMissing("SQLWritePrivateProfileString");
        std::string narrowSection = Narrow(section);
        std::string narrowKey = Narrow(key);
        std::string narrowValue = Narrow(value);
        return put(section ? narrowSection.c_str() : nullptr, key ? narrowKey.c_str() : nullptr,
                   value ? narrowValue.c_str() : nullptr, file.c_str()) != 0;
    }
    if (section == nullptr || key == nullptr || value == nullptr)
        return false;
    std::string narrowSection = Narrow(section);
    std::string narrowKey = Narrow(key);
    std::string narrowValue = Narrow(value);
    return _WriteStringToSystemDSN(narrowSection.c_str(), narrowKey.c_str(), narrowValue.c_str());
}

bool SQLWriteDSNToIniW(const wchar_t* name, const wchar_t* /*driverDescription*/)
{
    std::string narrowName = Narrow(name);
    if (narrowName.empty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    const std::string current = CurrentFilePath(EUse::kWrite);
    if (!LoadInto(current))
        return false;
    std::string probe = std::move(gDSNBuffer);
    gDSNBuffer.clear();
    const bool inCurrent = odbcini::RemoveDataSource(probe, narrowName.c_str());
    if (!_WriteSystemDSN(narrowName.c_str()))
        return false;
    // A data source of that name in the other file only is moved here: it
    // leaves that file once it is written here, and never from this file.
    const std::string other = OtherFilePath(EUse::kWrite);
    if (!inCurrent && !IsSameFile(other, current))
        (void)RemoveIn(other, !sSystemFile, narrowName.c_str());
    return true;
}

bool SQLRemoveDSNFromIniW(const wchar_t* name)
{
    std::string narrowName = Narrow(name);
    if (narrowName.empty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return RemoveIn(CurrentFilePath(EUse::kWrite), sSystemFile, narrowName.c_str()) ||
           RemoveIn(OtherFilePath(EUse::kWrite), !sSystemFile, narrowName.c_str());
}

bool WriteDataSource(const std::string& inName, const std::string& inOldName, const OdbcIniKeys& inKeys,
                     bool inReplace)
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    if (!inReplace && !inOldName.empty() && !EqualNoCase(inOldName, inName) &&
        FindDataSource(inName) != EDataSourceFile::kNone)
        return Fail(kInstallerRequestFailed, "A data source named " + inName + " exists already.");
    if (!UpdateDataSourceIn(inName, inOldName, inKeys, inReplace))
        return false;
    // The same data source in the other file would hide or double this one;
    // where one file serves as both, what was just written stays.
    const std::string other = OtherFilePath(EUse::kWrite);
    if (IsSameFile(other, CurrentFilePath(EUse::kWrite)))
        return true;
    if (!inOldName.empty())
        (void)RemoveIn(other, !sSystemFile, inOldName.c_str());
    (void)RemoveIn(other, !sSystemFile, inName.c_str());
    return true;
}

EDataSourceFile FindDataSource(const std::string& inName)
{
    if (inName.empty())
        return EDataSourceFile::kNone;
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    for (const bool system : {sSystemFile, !sSystemFile}) {
        std::string text;
        if (ReadFile(system ? SystemFilePath(EUse::kRead) : OdbcIniUserFilePath(), text) == ELoad::kLoaded &&
            odbcini::HasDataSource(text, inName.c_str()))
            return system ? EDataSourceFile::kSystem : EDataSourceFile::kUser;
    }
    return EDataSourceFile::kNone;
}

bool SameDataSourceName(const std::string& inA, const std::string& inB)
{
    return EqualNoCase(inA, inB);
}

bool RemoveDataSourceFrom(const std::string& inName, bool inSystemFile)
{
    if (inName.empty())
        return Fail(kInstallerInvalidName, "No data source name was given.");
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    const std::string path = inSystemFile ? SystemFilePath(EUse::kWrite) : OdbcIniUserFilePath();
    if (!LoadInto(path))
        return false;
    if (!odbcini::RemoveDataSource(gDSNBuffer, inName.c_str())) {
        gDSNBuffer.clear();
        return Fail(kInstallerInvalidName, "No data source named " + inName + " in " + path);
    }
    return WriteFrom(path, inSystemFile);
}

void OdbcIniPostError(unsigned int inCode, const std::string& inText)
{
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    Fail(inCode, inText);
}

int OdbcIniConfigMode()
{
    using ModeFn = int (*)(unsigned short*);
    auto mode = InstallerFunction<ModeFn>("SQLGetConfigMode");
    unsigned short value = 0;
    if (mode == nullptr || mode(&value) == 0)
        return 0;
    return value;
}

bool SQLValidDSNW(const wchar_t* name)
{
    if (name == nullptr)
        return false;
    using ValidFn = int (*)(const char*);
    auto valid = InstallerFunction<ValidFn>("SQLValidDSN");
    if (valid == nullptr)
        return InstallerMissing("SQLValidDSN");
    return valid(Narrow(name).c_str()) != 0;
}

bool SQLInstallDriverExW(const wchar_t* driverList, const wchar_t* pathIn, wchar_t* pathOut,
                         unsigned short pathOutSize, unsigned short* pathOutLength, unsigned short request,
                         unsigned int* usageCount)
{
    using InstallFn = int (*)(const char*, const char*, char*, unsigned short, unsigned short*, unsigned short,
                              unsigned int*);
    auto install = InstallerFunction<InstallFn>("SQLInstallDriverEx");
    if (install == nullptr)
        return InstallerMissing("SQLInstallDriverEx");
    if (driverList == nullptr)
        return false;
    // The list: wide strings one after another, ending with an empty one.
    std::string list;
    for (const wchar_t* item = driverList; *item != 0; item += std::wcslen(item) + 1) {
        list += Narrow(item);
        list += '\0';
    }
    list += '\0';
    std::string narrowPathIn = Narrow(pathIn);
    char narrowOut[PATH_MAX * 4] = {};
    unsigned short narrowLength = 0;
    bool done = install(list.data(), pathIn ? narrowPathIn.c_str() : nullptr, narrowOut,
                        static_cast<unsigned short>(sizeof(narrowOut) - 1), &narrowLength, request, usageCount) != 0;
    qurn::VString path(narrowOut);
    if (pathOutLength != nullptr)
        *pathOutLength = static_cast<unsigned short>(StringUtils::CountWideChars(path));
    if (pathOut != nullptr && pathOutSize >= sizeof(wchar_t)) {
        bool truncated = false;
        StringUtils::WriteWide(path, pathOut, pathOutSize / sizeof(wchar_t), &truncated);
    }
    return done;
}

bool SQLRemoveDriverW(const wchar_t* driver, bool removeDSN, unsigned int* usageCount)
{
    // The narrow function: not every installer library has the wide one.
    using RemoveFn = int (*)(const char*, int, unsigned int*);
    auto remove = InstallerFunction<RemoveFn>("SQLRemoveDriver");
    if (remove == nullptr)
        return InstallerMissing("SQLRemoveDriver");
    if (driver == nullptr)
        return false;
    return remove(Narrow(driver).c_str(), removeDSN ? 1 : 0, usageCount) != 0;
}

short SQLPostInstallerErrorW(unsigned int errorCode, const wchar_t* message)
{
    using PostFn = short (*)(unsigned int, char*);
    auto post = InstallerFunction<PostFn>("SQLPostInstallerError");
    if (post == nullptr) {
        InstallerMissing("SQLPostInstallerError");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    return PostIfRoom(InstallerLibrary(), errorCode, message != nullptr ? LastingText(Narrow(message)) : nullptr);
}

} // namespace kyvo
