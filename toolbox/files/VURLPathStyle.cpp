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
    // A unit gives at most one unit, but for the steps of a run of colons.
    uint16_t* const start = ioOut.Reserve(inLength);
    uint16_t* out = start;
    const uint16_t* p = inText;
    const uint16_t* const end = inText + inLength;
    while (p < end) {
        uint16_t unit;
        while (p < end && (unit = *p) != kColon) {
            *out++ = unit == kSlash ? kColon : unit;
            ++p;
        }
        if (p == end)
            break;
        const uint16_t* runEnd = p + 1;
        while (runEnd < end && *runEnd == kColon)
            ++runEnd;
        const bool slash = !(inRelativeStart && p == inText);
        if (runEnd - p == 1) {
            if (slash)
                *out++ = kSlash;
            p = runEnd;
            continue;
        }
        ioOut.Advance(static_cast<int32_t>(out - start));
        if (slash)
            ioOut.Append(kSlash);
        AppendSteps(ioOut, static_cast<int32_t>(runEnd - p - 1));
        p = runEnd;
        // The rest goes on in a new reservation.
        ColonRule(p, static_cast<int32_t>(end - p), false, ioOut);
        return;
    }
    ioOut.Advance(static_cast<int32_t>(out - start));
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
// `outPlain` tells whether the result holds neither a step nor U+0000, and is
// therefore a valid path as it stands.
void PosixAbsoluteRule(const uint16_t* inText, int32_t inLength, PathUnits& ioOut, bool* outPlain)
{
    bool step = false;
    uint16_t nul = 1;
    // A component gives its units and a colon, no more than it takes with its "/".
    uint16_t* out = ioOut.Reserve(kRootLength + 1 + inLength);
    std::memcpy(out, kRootName, sizeof(kRootName));
    out[kRootLength] = kColon;
    int32_t o = kRootLength + 1;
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
        const int32_t written = o;
        for (uint16_t unit; i < inLength && (unit = inText[i]) != kSlash; ++i) {
            nul &= unit != 0 ? 1 : 0;
            out[o++] = unit == kColon ? kSlash : unit;
        }
        const int32_t length = i - start;
        lastWasName = false;
        if (length <= 2 && inText[start] == kDot && (length == 1 || inText[start + 1] == kDot)) {
            o = written;
            if (length == 2) {
                out[o++] = kColon;
                step = true;
            }
            continue;
        }
        out[o++] = kColon;
        lastWasName = true;
    }
    // Every component was written as a folder; a final name without "/" is a file.
    if (lastWasName && !endsWithSlash)
        --o;
    ioOut.Advance(o);
    if (outPlain != nullptr)
        *outPlain = !step && nul != 0;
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

void ColonToPosixUnits(const uint16_t* inText, int32_t inLength, bool inRelative, PathUnits& ioOut)
{
    if (inRelative) {
        ColonRule(inText, inLength, true, ioOut);
        return;
    }
    int32_t volumeEnd = 0;
    while (volumeEnd < inLength && inText[volumeEnd] != kColon)
        ++volumeEnd;
    const bool onRoot = volumeEnd == kRootLength && std::memcmp(inText, kRootName, sizeof(kRootName)) == 0;
    if (onRoot) {
        // "Root:a:b" is "/a/b": the colon after the volume is the root's "/".
        if (volumeEnd == inLength)
            ioOut.Append(kSlash);
        else
            ColonRule(inText + volumeEnd, inLength - volumeEnd, false, ioOut);
    } else {
        ioOut.AppendASCII("/Volumes/");
        ColonRule(inText, inLength, true, ioOut);
    }
}

void PosixToColonUnits(const uint16_t* inText, int32_t inLength, bool inRelative, PathUnits& ioOut,
                       bool* outPlain)
{
    if (outPlain != nullptr)
        *outPlain = false;
    if (!inRelative && inText[0] == kSlash)
        PosixAbsoluteRule(inText, inLength, ioOut, outPlain);
    else
        PosixRelativeRule(inText, inLength, ioOut);
}

bool VURL::HFS_to_POSIX(VString& ioText, bool inRelative)
{
    if (ioText.IsNull() || ioText.IsEmpty())
        return true;
    PathUnits out;
    ColonToPosixUnits(ioText.GetCPointer(), ioText.GetLength(), inRelative, out);
    out.Into(ioText);
    return true;
}

bool VURL::POSIX_to_HFS(VString& ioText, bool inRelative)
{
    if (ioText.IsNull() || ioText.IsEmpty())
        return true;
    PathUnits out;
    PosixToColonUnits(ioText.GetCPointer(), ioText.GetLength(), inRelative, out);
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
