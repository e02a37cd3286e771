// Conversions between POSIX, colon and Windows path text.
#include "PathText_p.h"
#include "VURL.h"

namespace qurn {

namespace {

constexpr uint16_t kColon = ':';
constexpr uint16_t kSlash = '/';
constexpr uint16_t kBackslash = '\\';
constexpr uint16_t kDot = '.';

constexpr uint16_t kRootName[] = {'R', 'o', 'o', 't'};
constexpr int32_t kRootLength = 4;

// A ":" in a POSIX name is "/" in colon form, and back.
inline uint16_t SwapNameDelimiter(uint16_t inUnit)
{
    return inUnit == kColon ? kSlash : (inUnit == kSlash ? kColon : inUnit);
}

void AppendSteps(PathUnits& ioOut, int32_t inCount)
{
    for (int32_t i = 0; i < inCount; ++i) {
        ioOut.Append(kDot);
        ioOut.Append(kDot);
        ioOut.Append(kSlash);
    }
}

// Colon text to POSIX, character by character: a run of n colons is "/" and
// n - 1 steps "../"; at the start of a relative text the "/" is left out, so
// that ":a" is "a" and "::a" is "../a".
void ColonRule(const uint16_t* inText, int32_t inLength, bool inRelativeStart, PathUnits& ioOut)
{
    int32_t i = 0;
    while (i < inLength) {
        if (inText[i] != kColon) {
            ioOut.Append(SwapNameDelimiter(inText[i]));
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < inLength && inText[end] == kColon)
            ++end;
        if (!(inRelativeStart && i == 0))
            ioOut.Append(kSlash);
        AppendSteps(ioOut, end - i - 1);
        i = end;
    }
}

// Relative POSIX text to colon form, character by character. "./" and "../"
// count only where a component starts (so "a./b" keeps its dot), and a run of
// "/" is one separator.
void PosixRelativeRule(const uint16_t* inText, int32_t inLength, PathUnits& ioOut)
{
    int32_t pending = 0;
    bool componentStart = true;
    int32_t i = 0;
    while (i < inLength) {
        const uint16_t unit = inText[i];
        if (componentStart && unit == kDot) {
            if (i + 1 < inLength && inText[i + 1] == kSlash) {
                i += 2;
                continue;
            }
            if (i + 2 < inLength && inText[i + 1] == kDot && inText[i + 2] == kSlash) {
                ++pending;
                i += 3;
                continue;
            }
        }
        if (unit == kSlash) {
            if (i == 0 || inText[i - 1] != kSlash)
                ++pending;
            componentStart = true;
            ++i;
            continue;
        }
        for (; pending > 0; --pending)
            ioOut.Append(kColon);
        ioOut.Append(SwapNameDelimiter(unit));
        componentStart = false;
        ++i;
    }
    for (; pending > 0; --pending)
        ioOut.Append(kColon);
}

// An absolute POSIX path (starting with "/") to colon form on the volume
// "Root": "." components are dropped, ".." becomes a step ("::" after the
// previous component) for the path to resolve.
void PosixAbsoluteRule(const uint16_t* inText, int32_t inLength, PathUnits& ioOut)
{
    ioOut.Append(kRootName, kRootLength);
    ioOut.Append(kColon);
    bool lastWasName = false;
    bool endsWithSlash = false;
    int32_t i = 0;
    while (i < inLength) {
        while (i < inLength && inText[i] == kSlash)
            ++i;
        if (i >= inLength) {
            endsWithSlash = true;
            break;
        }
        const int32_t start = i;
        while (i < inLength && inText[i] != kSlash)
            ++i;
        const int32_t length = i - start;
        lastWasName = false;
        if (length == 1 && inText[start] == kDot)
            continue;
        if (length == 2 && inText[start] == kDot && inText[start + 1] == kDot) {
            ioOut.Append(kColon);
            continue;
        }
        uint16_t* out = ioOut.Reserve(length + 1);
        for (int32_t k = 0; k < length; ++k)
            out[k] = SwapNameDelimiter(inText[start + k]);
        out[length] = kColon;
        ioOut.Advance(length + 1);
        lastWasName = true;
    }
    // Every component was written as a folder; a final name without "/" is a file.
    if (lastWasName && !endsWithSlash)
        ioOut.Truncate(ioOut.GetLength() - 1);
}

void ReplaceUnit(VString& ioText, uint16_t inFrom, uint16_t inTo)
{
    if (ioText.FindUniChar(inFrom) == 0)
        return;
    VString result;
    VURL::_ReplaceFolderDelimiter(ioText, result, inFrom, inTo);
    ioText.FromString(result);
}

} // namespace

void VURL::_ReplaceFolderDelimiter(const VString& inSource, VString& ioTarget, uint16_t inFrom, uint16_t inTo)
{
    const int32_t length = inSource.GetLength();
    const int32_t start = ioTarget.GetLength();
    uint16_t* out = ioTarget.GetCPointerForWrite(start + length);
    if (out == nullptr)
        return;
    const uint16_t* in = inSource.GetCPointer();
    for (int32_t i = 0; i < length; ++i)
        out[start + i] = in[i] == inFrom ? inTo : in[i];
    ioTarget.Validate(start + length);
}

bool VURL::POSIX_to_WIN(VString& ioText, bool /*inRelative*/)
{
    ReplaceUnit(ioText, kSlash, kBackslash);
    return true;
}

bool VURL::WIN_to_POSIX(VString& ioText, bool /*inRelative*/)
{
    ReplaceUnit(ioText, kBackslash, kSlash);
    return true;
}

bool VURL::HFS_to_POSIX(VString& ioText, bool inRelative)
{
    if (ioText.IsNull() || ioText.IsEmpty())
        return true;
    const uint16_t* text = ioText.GetCPointer();
    const int32_t length = ioText.GetLength();
    PathUnits out;
    if (inRelative) {
        ColonRule(text, length, true, out);
    } else {
        int32_t volumeEnd = 0;
        while (volumeEnd < length && text[volumeEnd] != kColon)
            ++volumeEnd;
        const bool onRoot = volumeEnd == kRootLength && std::memcmp(text, kRootName, sizeof(kRootName)) == 0;
        if (onRoot) {
            // "Root:a:b" is "/a/b": the colon after the volume is the root's "/".
            if (volumeEnd == length)
                out.Append(kSlash);
            else
                ColonRule(text + volumeEnd, length - volumeEnd, false, out);
        } else {
            out.AppendASCII("/Volumes/");
            ColonRule(text, length, true, out);
        }
    }
    out.Into(ioText);
    return true;
}

bool VURL::POSIX_to_HFS(VString& ioText, bool inRelative)
{
    if (ioText.IsNull() || ioText.IsEmpty())
        return true;
    const uint16_t* text = ioText.GetCPointer();
    const int32_t length = ioText.GetLength();
    PathUnits out;
    if (!inRelative && text[0] == kSlash)
        PosixAbsoluteRule(text, length, out);
    else
        PosixRelativeRule(text, length, out);
    out.Into(ioText);
    return true;
}

void VURL::Convert(VString& ioText, EURLPathStyle inFrom, EURLPathStyle inTo, bool inRelative)
{
    if (ioText.IsEmpty())
        return;
    if (inFrom == eURLPosix && inTo == eURLColon)
        POSIX_to_HFS(ioText, inRelative);
    else if (inFrom == eURLColon && inTo == eURLPosix)
        HFS_to_POSIX(ioText, inRelative);
    else if (inFrom == eURLPosix && inTo == eURLWindows)
        POSIX_to_WIN(ioText, inRelative);
    else if (inFrom == eURLWindows && inTo == eURLPosix)
        WIN_to_POSIX(ioText, inRelative);
}

} // namespace qurn
