/*
 * Holds a file path as text whose components are separated by colons, and edits it without
 * touching the disk. "Vol:A:" names a folder and "Vol:A" a file; the final colon is the whole
 * difference. Text from outside goes through Build, which resolves "::" steps and records in
 * fValid whether the result is well formed. The editing methods cut and extend the text in place,
 * then check it again, while most queries answer only for a valid path. POSIX text is converted on
 * the way in and out, so the stored form is the colon one.
 */
#include "VFilePath.h"

#include <algorithm>
#include <cstring>

#include "PathText_p.h"
#include "VFolder.h"
#include "VURL.h"

namespace qurn {

namespace {

constexpr uint16_t kColon = ':';
constexpr uint16_t kDot = '.';

// These two names are refused as components because POSIX paths read them as steps, not as names.
bool IsDotName(const uint16_t* inText, int32_t inLength)
{
    return (inLength == 1 && inText[0] == kDot) || (inLength == 2 && inText[0] == kDot && inText[1] == kDot);
}

// Position (0-based) of the last unit equal to `inUnit` before `inEnd`, or -1.
int32_t FindBackward(const uint16_t* inText, int32_t inEnd, uint16_t inUnit)
{
    for (int32_t i = inEnd - 1; i >= 0; --i) {
        if (inText[i] == inUnit)
            return i;
    }
    return -1;
}

// Starts at 1 because each unit is compared with the one before it.
bool HasStep(const uint16_t* inText, int32_t inLength)
{
    for (int32_t i = 1; i < inLength; ++i) {
        if (inText[i] == kColon && inText[i - 1] == kColon)
            return true;
    }
    return false;
}

// Resolves the "::" steps of a colon text: every empty component but a final
// one removes the component before it. False when a step climbs above the
// volume (or the text starts with a colon).
bool ResolveSteps(const uint16_t* inText, int32_t inLength, PathUnits& ioOut)
{
    if (inLength == 0 || inText[0] == kColon)
        return false;
    // The kept components, as start and length.
    struct Range {
        int32_t fStart;
        int32_t fLength;
    };
    // Paths of up to 64 kept components need no heap memory for their ranges.
    Range inlineRanges[64];
    std::vector<Range> heapRanges;
    Range* ranges = inlineRanges;
    int32_t count = 0;
    int32_t capacity = 64;
    bool folder = false;
    int32_t start = 0;
    // Runs one position past the end, so the last component is closed in the same way as one
    // followed by a colon. "Vol:A:B::C" keeps Vol, A and B, drops B at the empty component, then
    // adds C, which gives "Vol:A:C".
    for (int32_t i = 0; i <= inLength; ++i) {
        if (i < inLength && inText[i] != kColon)
            continue;
        const int32_t length = i - start;
        const bool final = i == inLength;
        if (length == 0) {
            // Nothing after the last colon means a folder, not a step: in "Vol:A::" the second
            // colon removes A, and the empty end then yields "Vol:".
            if (final) {
                folder = true;
            } else {
                // Only the volume is left, and it cannot be removed.
                if (count <= 1)
                    return false;
                --count;
            }
        } else {
            if (count == capacity) {
                heapRanges.assign(ranges, ranges + count);
                heapRanges.resize(static_cast<size_t>(capacity) * 2);
                ranges = heapRanges.data();
                capacity *= 2;
            }
            ranges[count++] = Range{start, length};
        }
        start = i + 1;
    }
    for (int32_t k = 0; k < count; ++k) {
        if (k > 0)
            ioOut.Append(kColon);
        ioOut.Append(inText + ranges[k].fStart, ranges[k].fLength);
    }
    // The ranges hold no colons, so the one that marks a folder has to be put back.
    if (folder)
        ioOut.Append(kColon);
    return true;
}

} // namespace

// Accepts a non-empty text that does not start with a colon, holds no zero unit, and has no
// component that is empty, "." or "..". The part after the last colon may be empty, which is how a
// folder is written.
bool VFilePath::IsValidText(const uint16_t* inText, int32_t inLength)
{
    if (inLength <= 0 || inText[0] == kColon)
        return false;
    int32_t start = 0;
    for (int32_t i = 0; i < inLength; ++i) {
        const uint16_t unit = inText[i];
        // Zero and the colon both lie at or below this bound, so larger units need no further
        // test. Digits and dots also pass the bound but match neither test below.
        if (unit > kColon)
            continue; // most units of a name
        if (unit == 0)
            return false;
        if (unit == kColon) {
            const int32_t length = i - start;
            if (length == 0 || (length <= 2 && IsDotName(inText + start, length)))
                return false;
            start = i + 1;
        }
    }
    // The last component has no colon after it, so the loop has not tested it; an empty one
    // passes.
    return !IsDotName(inText + start, inLength - start);
}

// Tests one component rather than a path: a colon in it would add a level to the path it is put
// into. SetExtension allows the empty text because there it means removal.
bool VFilePath::IsAcceptableName(const VString& inName, bool inEmptyAllowed)
{
    const uint16_t* text = inName.GetCPointer();
    const int32_t length = inName.GetLength();
    if (length == 0)
        return inEmptyAllowed;
    if (IsDotName(text, length))
        return false;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == kColon || text[i] == 0)
            return false;
    }
    return true;
}

// On failure the text stays readable but fValid is false, unlike Refuse, which empties the path.
bool VFilePath::Build(const uint16_t* inText, int32_t inLength)
{
    // True when the caller passes this path's own buffer; the text is then already in place and is
    // not copied onto itself.
    const bool sameText = inText == fPath.GetCPointer() && inLength == fPath.GetLength();
    // A valid text holds no step to resolve.
    const bool valid = IsValidText(inText, inLength);
    if (valid || !HasStep(inText, inLength)) {
        fValid = valid;
        if (!sameText)
            fPath.FromUniChars(inText, inLength);
        return fValid;
    }
    PathUnits resolved;
    if (!ResolveSteps(inText, inLength, resolved)) {
        // Kept as given, for messages; a step above the volume names nothing.
        if (!sameText)
            fPath.FromUniChars(inText, inLength);
        fValid = false;
        return false;
    }
    resolved.Into(fPath);
    // Resolving removes steps but does not check names: "Vol:A::." becomes "Vol:.", which is still
    // invalid.
    return Revalidate();
}

bool VFilePath::Revalidate()
{
    fValid = IsValidText(fPath.GetCPointer(), fPath.GetLength());
    return fValid;
}

// Used when a new name is unacceptable. The old path is dropped, so a caller who ignores the
// result cannot go on working with the previous file.
bool VFilePath::Refuse()
{
    Clear();
    return false;
}

// Skips a final colon so that a folder's own name counts as the last component: "Vol:A:" gives 3,
// while "Vol:" gives -1.
int32_t VFilePath::LastComponentColon() const
{
    const int32_t length = fPath.GetLength();
    const int32_t end = (length > 0 && fPath.GetCPointer()[length - 1] == kColon) ? length - 1 : length;
    return FindBackward(fPath.GetCPointer(), end, kColon);
}

// Copies the validity along with the text instead of checking again; an invalid source gives an
// invalid copy and false.
bool VFilePath::FromFilePath(const VFilePath& inOther)
{
    fPath.FromString(inOther.fPath);
    fValid = inOther.fValid;
    return fValid;
}

bool VFilePath::FromFullPath(const VString& inText, FilePathStyle inStyle)
{
    if (inStyle == FPS_POSIX) {
        // A POSIX text without a leading slash is not a full path; it is kept unconverted and
        // marked invalid.
        if (inText.IsEmpty() || inText.GetCPointer()[0] != '/') {
            fPath.FromString(inText);
            fValid = false;
            return false;
        }
        PathUnits colon;
        bool plain = false;
        PosixToColonUnits(inText.GetCPointer(), inText.GetLength(), false, colon, &plain);
        if (plain) {
            // "Root:" and names that are neither empty, "." nor "..": valid.
            colon.Into(fPath);
            fValid = true;
            return true;
        }
        // Whatever was not reported as plain gets the full treatment, steps and checks included.
        return Build(colon.GetData(), colon.GetLength());
    }
    return Build(inText.GetCPointer(), inText.GetLength());
}

bool VFilePath::FromRelativePath(const VFilePath& inBase, const VString& inRelative, FilePathStyle inStyle)
{
    // An absolute POSIX text replaces the base altogether.
    if (inStyle == FPS_POSIX && !inRelative.IsNull() && !inRelative.IsEmpty() &&
        inRelative.GetCPointer()[0] == '/')
        return FromFullPath(inRelative, FPS_POSIX);
    // The texts are joined in a separate buffer, so inBase may be this very path. No separator is
    // added, so the base needs its final colon: "Vol:A:" and "B" give "Vol:A:B", while "Vol:A:"
    // and ":B" give "Vol:A::B", which Build resolves to "Vol:B".
    PathUnits text;
    text.Append(inBase.fPath);
    if (inStyle == FPS_POSIX && !inRelative.IsEmpty())
        PosixToColonUnits(inRelative.GetCPointer(), inRelative.GetLength(), true, text);
    else
        text.Append(inRelative);
    return Build(text.GetData(), text.GetLength());
}

bool VFilePath::FromRelativePath(const VFolder& inBaseFolder, const VString& inRelative, FilePathStyle inStyle)
{
    return FromRelativePath(inBaseFolder.GetPath(), inRelative, inStyle);
}

void VFilePath::Clear()
{
    fPath.Clear();
    fValid = false;
}

void VFilePath::GetPosixPath(VString& outText) const
{
    if (!fValid) {
        outText.Clear();
        return;
    }
    PathUnits posix;
    ColonToPosixUnits(fPath.GetCPointer(), fPath.GetLength(), false, posix);
    posix.Into(outText);
}

// Judged by the text alone; whether such a folder exists is not looked up.
bool VFilePath::IsFolder() const
{
    return fValid && !fPath.IsEmpty() && fPath.GetCPointer()[fPath.GetLength() - 1] == kColon;
}

bool VFilePath::IsFile() const
{
    return fValid && !fPath.IsEmpty() && fPath.GetCPointer()[fPath.GetLength() - 1] != kColon;
}

bool VFilePath::HasParent() const
{
    const int32_t length = fPath.GetLength();
    // The last unit is left out of the search, so a folder's final colon does not count: "Vol:"
    // has no parent, "Vol:A" and "Vol:A:" have one.
    return fValid && length >= 2 && FindBackward(fPath.GetCPointer(), length - 1, kColon) >= 0;
}

int32_t VFilePath::GetDepth() const
{
    if (!fValid)
        return 0;
    const uint16_t* text = fPath.GetCPointer();
    const int32_t length = fPath.GetLength();
    // Each colon closes one component, and a file's name has none after it, hence the extra 1:
    // "Vol:A:B" gives 3, "Vol:A:" gives 2 and "Vol:" gives 1. A valid path is never empty, so the
    // last unit can be read.
    int32_t depth = text[length - 1] == kColon ? 0 : 1;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == kColon)
            ++depth;
    }
    return depth;
}

// Works for files and folders and does not ask for a valid path. Without a colon the search gives
// -1, so the name starts at 0.
void VFilePath::GetName(VString& outName) const
{
    const uint16_t* text = fPath.GetCPointer();
    const int32_t length = fPath.GetLength();
    if (length == 0) {
        outName.Clear();
        return;
    }
    const int32_t end = text[length - 1] == kColon ? length - 1 : length;
    const int32_t colon = FindBackward(text, end, kColon);
    outName.FromUniChars(text + colon + 1, end - colon - 1);
}

void VFilePath::GetFileName(VString& outName, bool inWithExtension) const
{
    if (!IsFile()) {
        outName.Clear();
        return;
    }
    const uint16_t* text = fPath.GetCPointer();
    const int32_t length = fPath.GetLength();
    const int32_t start = FindBackward(text, length, kColon) + 1;
    int32_t end = length;
    if (!inWithExtension) {
        const int32_t dot = FindBackward(text, length, kDot);
        // A dot before start belongs to a folder: in "Vol:a.b:c" the dot is at 5 and the name
        // starts at 8, so nothing is cut.
        if (dot >= start)
            end = dot;
    }
    outName.FromUniChars(text + start, end - start);
}

void VFilePath::GetFolderName(VString& outName, bool inWithExtension) const
{
    if (!IsFolder()) {
        outName.Clear();
        return;
    }
    const uint16_t* text = fPath.GetCPointer();
    const int32_t length = fPath.GetLength();
    const int32_t colon = FindBackward(text, length - 1, kColon);
    // This differs from GetName, which gives "Vol" for "Vol:".
    if (colon < 0) {
        // A volume: its whole text, trailing colon included.
        outName.FromString(fPath);
        return;
    }
    int32_t end = length - 1;
    if (!inWithExtension) {
        const int32_t dot = FindBackward(text, end, kDot);
        if (dot > colon)
            end = dot;
    }
    outName.FromUniChars(text + colon + 1, end - colon - 1);
}

void VFilePath::GetExtension(VString& outExtension) const
{
    const uint16_t* text = fPath.GetCPointer();
    const int32_t length = fPath.GetLength();
    outExtension.Clear();
    if (length == 0)
        return;
    const int32_t end = text[length - 1] == kColon ? length - 1 : length;
    const int32_t colon = FindBackward(text, end, kColon);
    const int32_t dot = FindBackward(text, end, kDot);
    // The dot must lie in the last component and have something after it, so "a." has no
    // extension; "a.tar.gz" gives "gz", after the last dot.
    if (dot > colon && dot < end - 1)
        outExtension.FromUniChars(text + dot + 1, end - dot - 1);
}

// The extension is passed without its dot. A folder's text ends in a colon, so the suffix gets one
// too: "d" is looked for as ".d:" in "Vol:App.d:".
bool VFilePath::MatchExtension(const VString& inExtension, bool inDiacritical) const
{
    VString suffix(static_cast<uint16_t>(kDot));
    suffix.AppendString(inExtension);
    if (IsFolder())
        suffix.AppendUniChar(kColon);
    return fPath.EndsWith(suffix, inDiacritical);
}

// For a volume the result is false and outParent is left empty and invalid.
bool VFilePath::GetParent(VFilePath& outParent) const
{
    outParent.FromFilePath(*this);
    outParent.ToParent();
    return outParent.fValid;
}

// A folder gives itself, a file the folder that holds it; GetParent would go one level up from
// either.
bool VFilePath::GetFolder(VFilePath& outFolder) const
{
    if (!fValid) {
        outFolder.Clear();
        return false;
    }
    outFolder.FromFilePath(*this);
    outFolder.ToFolder();
    return outFolder.fValid;
}

bool VFilePath::IsSameOrChildOf(const VFilePath& inFolder) const
{
    const int32_t length = inFolder.fPath.GetLength();
    // The folder's text ends in a colon, so a match always stops at a component's end: "Vol:Ab:"
    // is not taken as lying in "Vol:A:". The length test comes first so that memcmp stays within
    // this path's text. Units are compared exactly, so case matters; the factor 2 turns units into
    // bytes.
    return fValid && inFolder.IsFolder() && fPath.GetLength() >= length &&
           std::memcmp(fPath.GetCPointer(), inFolder.fPath.GetCPointer(), static_cast<size_t>(length) * 2) == 0;
}

bool VFilePath::IsChildOf(const VFilePath& inFolder) const
{
    return IsSameOrChildOf(inFolder) && fPath.GetLength() > inFolder.fPath.GetLength();
}

bool VFilePath::GetRelativePath(const VFilePath& inBaseFolder, VString& outText) const
{
    // The base folder itself gives an empty text and true. Outside the base the full path is
    // returned with false, so callers must look at the result to know which form they hold.
    if (IsSameOrChildOf(inBaseFolder)) {
        const int32_t baseLength = inBaseFolder.fPath.GetLength();
        outText.FromUniChars(fPath.GetCPointer() + baseLength, fPath.GetLength() - baseLength);
        return true;
    }
    outText.FromString(fPath);
    return false;
}

bool VFilePath::GetRelativePosixPath(const VFilePath& inBaseFolder, VString& outText) const
{
    if (GetRelativePath(inBaseFolder, outText)) {
        // Only the remainder is converted, in place; a path outside the base is given as a full
        // POSIX path below.
        VURL::HFS_to_POSIX(outText, true);
        return true;
    }
    GetPosixPath(outText);
    return false;
}

VFilePath& VFilePath::ToParent()
{
    if (!fValid)
        return *this;
    const int32_t length = fPath.GetLength();
    // The final colon is skipped, so "Vol:A:" finds the colon at 3 and is cut to "Vol:". A volume
    // finds none, is cut to nothing, and Revalidate then makes the path invalid.
    const int32_t colon = length > 1 ? FindBackward(fPath.GetCPointer(), length - 1, kColon) : -1;
    fPath.Truncate(colon + 1);
    Revalidate();
    return *this;
}

VFilePath& VFilePath::ToFolder()
{
    if (!fValid || IsFolder())
        return *this;
    fPath.Truncate(FindBackward(fPath.GetCPointer(), fPath.GetLength(), kColon) + 1);
    Revalidate();
    return *this;
}

// Does nothing on a file or an invalid path, but empties the path on a bad name. In a chain of
// calls, a refused name therefore makes the later calls do nothing, and the end result is invalid.
VFilePath& VFilePath::AppendName(const VString& inName, bool inFolder)
{
    if (!IsFolder())
        return *this;
    if (!IsAcceptableName(inName, false)) {
        Refuse();
        return *this;
    }
    fPath.AppendString(inName);
    if (inFolder)
        fPath.AppendUniChar(kColon);
    Revalidate();
    return *this;
}

VFilePath& VFilePath::ToSubFolder(const VString& inName) { return AppendName(inName, true); }

VFilePath& VFilePath::ToSubFile(const VString& inName) { return AppendName(inName, false); }

bool VFilePath::SetName(const VString& inName)
{
    if (!fValid)
        return false;
    if (!IsAcceptableName(inName, false))
        return Refuse();
    // Remembered now because ToParent changes the text. A volume can be renamed too: "Vol:" is cut
    // to nothing, then becomes "New:".
    const bool folder = IsFolder();
    if (folder)
        ToParent();
    else
        fPath.Truncate(FindBackward(fPath.GetCPointer(), fPath.GetLength(), kColon) + 1);
    fPath.AppendString(inName);
    if (folder)
        fPath.AppendUniChar(kColon);
    return Revalidate();
}

bool VFilePath::SetFileName(const VString& inName, bool inWithExtension)
{
    if (!fValid)
        return false;
    if (!IsAcceptableName(inName, false))
        return Refuse();
    if (!IsFolder()) {
        VString extension;
        // Read before the cut below, which removes it: "Vol:a.txt" with the name "b" becomes
        // "Vol:b.txt".
        if (!inWithExtension)
            GetExtension(extension);
        fPath.Truncate(FindBackward(fPath.GetCPointer(), fPath.GetLength(), kColon) + 1);
        fPath.AppendString(inName);
        if (!extension.IsEmpty()) {
            fPath.AppendUniChar(kDot);
            fPath.AppendString(extension);
        }
    } else {
        // On a folder the name is added as a file inside it, and inWithExtension has no effect:
        // "Vol:A:" with "x.txt" gives "Vol:A:x.txt".
        fPath.AppendString(inName);
    }
    return Revalidate();
}

bool VFilePath::SetFolderName(const VString& inName, bool inWithExtension)
{
    if (!IsFolder())
        return false;
    if (!IsAcceptableName(inName, false))
        return Refuse();
    VString extension;
    if (!inWithExtension)
        GetExtension(extension);
    const int32_t length = fPath.GetLength();
    // The search leaves out the final colon, so the cut falls before the folder's own name;
    // "Vol:A.d:" with "B" and the extension kept becomes "Vol:B.d:".
    fPath.Truncate(FindBackward(fPath.GetCPointer(), length - 1, kColon) + 1);
    fPath.AppendString(inName);
    if (!extension.IsEmpty()) {
        fPath.AppendUniChar(kDot);
        fPath.AppendString(extension);
    }
    fPath.AppendUniChar(kColon);
    return Revalidate();
}

bool VFilePath::SetExtension(const VString& inExtension)
{
    if (!IsAcceptableName(inExtension, true))
        return Refuse();
    const bool wasValid = fValid;
    const uint16_t* text = fPath.GetCPointer();
    const int32_t length = fPath.GetLength();
    int32_t dot = FindBackward(text, length, kDot);
    // The search covers the units from the dot on. In "Vol:a.b:c" the colon at 7 follows the dot
    // at 5, so "md" is appended and gives "Vol:a.b:c.md".
    if (dot >= 0 && FindBackward(text + dot, length - dot, kColon) >= 0)
        dot = -1; // a colon follows it: the dot is in a folder's name
    if (inExtension.IsEmpty()) {
        if (dot >= 0)
            fPath.Truncate(dot);
    } else if (dot < 0) {
        fPath.AppendUniChar(kDot);
        fPath.AppendString(inExtension);
    } else {
        // The dot is kept and only what follows is replaced: "Vol:a.txt" with "md" becomes
        // "Vol:a.md".
        fPath.Truncate(dot + 1);
        fPath.AppendString(inExtension);
    }
    // An invalid path has its text changed all the same, but the change cannot make it valid.
    if (!wasValid)
        return false;
    // Removing an extension can leave a forbidden name: "Vol:..x" is cut to "Vol:.", which fails
    // the check.
    return Revalidate();
}

bool VFilePath::RemoveBlanks()
{
    if (fPath.IsEmpty())
        return Revalidate();
    std::vector<VString> parts;
    fPath.GetSubStrings(kColon, parts, true, false);
    PathUnits out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.Append(kColon);
        // Blanks are removed per component, so those next to a colon are reached as well. A
        // component of blanks alone becomes empty, and since Build is not called, the "::" it
        // leaves is not taken as a step but makes the path invalid.
        parts[i].RemoveWhiteSpaces();
        out.Append(parts[i]);
    }
    out.Into(fPath);
    return Revalidate();
}

CharSet VFilePath::DebugDump(char* outBuffer, int32_t& ioSize) const
{
    // Sizes are in bytes and units take two; two bytes of the buffer are held back. A size of 11
    // leaves room for 4 units, and ioSize returns as at most 8. A size below 4 writes nothing, and
    // no terminator is added.
    const int32_t room = std::max<int32_t>(ioSize - 2, 0) / 2;
    const int32_t count = std::min(room, fPath.GetLength());
    if (count > 0)
        std::memcpy(outBuffer, fPath.GetCPointer(), static_cast<size_t>(count) * 2);
    ioSize = count * 2;
    return VTC_UTF_16;
}

} // namespace qurn
