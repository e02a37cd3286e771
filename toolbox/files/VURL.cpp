/*
 * Splits a URL's text into scheme, location, path, parameters, query and fragment, and edits those
 * parts in place. fURL holds the URL's own text, decoded when it came in encoded, and an owned
 * fBase may supply the text that comes before it. _BuildURLArray finds the parts once in the
 * joined, absolute text and stores them in fParts, and the getters cut from there. Since decoded
 * text can contain "?" or "#" as plain characters, edits without a base move the stored positions
 * instead of parsing again. fEncoded keeps the text as it was received and has to be cleared when
 * fURL changes.
 */
#include "VURL.h"

#include <algorithm>
#include <cstring>

#include "PathText_p.h"
#include "URLEscape_p.h"

namespace qurn {

namespace {

constexpr uint16_t kSlash = '/';

// True for the ASCII letters, digits and punctuation that may stand in an already encoded URL, "%"
// included.
bool IsSafeURLUnit(uint16_t inUnit)
{
    // Has to come before the cast to char below, which would fold larger units onto unrelated
    // characters.
    if (inUnit > 127)
        return false;
    if ((inUnit >= '0' && inUnit <= '9') || (inUnit >= 'a' && inUnit <= 'z') || (inUnit >= 'A' && inUnit <= 'Z'))
        return true;
    // strchr also finds the terminating zero of its string, so a zero unit has to be ruled out
    // separately.
    return std::strchr(":/?#[]@!$&'()*+,;=-._~%", static_cast<char>(inUnit)) != nullptr && inUnit != 0;
}

// An empty text passes.
bool IsAllSafe(const VString& inText)
{
    const uint16_t* text = inText.GetCPointer();
    for (int32_t i = 0; i < inText.GetLength(); ++i) {
        if (!IsSafeURLUnit(text[i]))
            return false;
    }
    return true;
}

// 0-based position of the first `inUnit` in [inFrom, inTo), or -1.
int32_t FindUnit(const uint16_t* inText, int32_t inFrom, int32_t inTo, uint16_t inUnit)
{
    for (int32_t i = inFrom; i < inTo; ++i) {
        if (inText[i] == inUnit)
            return i;
    }
    return -1;
}

// Counterpart of FindUnit that scans backwards: the 0-based position of the last match in [inFrom,
// inTo), or -1, also for an empty range.
int32_t FindLastUnit(const uint16_t* inText, int32_t inFrom, int32_t inTo, uint16_t inUnit)
{
    for (int32_t i = inTo - 1; i >= inFrom; --i) {
        if (inText[i] == inUnit)
            return i;
    }
    return -1;
}

// Only inText is folded to lower case, so inASCII must be given in lower case: "FILE" matches
// "file", but nothing can match "File".
bool EqualsASCIIIgnoringCase(const VString& inText, const char* inASCII)
{
    const int32_t length = inText.GetLength();
    if (static_cast<size_t>(length) != std::strlen(inASCII))
        return false;
    for (int32_t i = 0; i < length; ++i) {
        uint16_t unit = inText.GetCPointer()[i];
        if (unit >= 'A' && unit <= 'Z')
            unit = static_cast<uint16_t>(unit + ('a' - 'A'));
        if (unit != static_cast<uint8_t>(inASCII[i]))
            return false;
    }
    return true;
}

bool BeginsWithUnit(const VString& inText, uint16_t inUnit)
{
    return inText.GetLength() > 0 && inText.GetCPointer()[0] == inUnit;
}

bool EndsWithUnit(const VString& inText, uint16_t inUnit)
{
    return inText.GetLength() > 0 && inText.GetCPointer()[inText.GetLength() - 1] == inUnit;
}

// "about:blank", a URL that is its own absolute text.
constexpr uint16_t kAboutBlank[] = {'a', 'b', 'o', 'u', 't', ':', 'b', 'l', 'a', 'n', 'k'};
// Must equal the number of units in kAboutBlank, because IsAboutBlank compares the whole array
// once the lengths agree.
constexpr int32_t kAboutBlankLength = 11;

// The comparison is exact, so "About:blank" does not count. The length test comes first and keeps
// memcmp within the text.
bool IsAboutBlank(const VString& inText)
{
    return inText.GetLength() == kAboutBlankLength &&
           std::memcmp(inText.GetCPointer(), kAboutBlank, sizeof(kAboutBlank)) == 0;
}

constexpr uint16_t kSchemeMark[] = {':', '/', '/'};

// Scheme and fragment have no case of their own and get the brackets table.
const URLEscapeTable& TableOfPart(EURLParts inPart)
{
    switch (inPart) {
    case eURLNetworkLocation:
        return kURLEscapeNetworkLocation;
    case eURLPath:
        return kURLEscapePath;
    case eURLParameters:
        return kURLEscapeParameters;
    case eURLQuery:
        return kURLEscapeQuery;
    default:
        return kURLEscapeBrackets;
    }
}

// The pieces of a network location: user information before its last "@",
// then the host (an IPv6 address with its brackets) and the port.
struct NetworkLocationPieces {
    VString fUser;
    VString fPassword;
    VString fHost;
    VString fPort;
};

// Cuts without decoding or checking. "user:pw@host:80" has its "@" at 7 and the first ":" before
// it at 4, which gives "user" and "pw"; the host runs from 8 to 12 and the port is "80". Pieces
// that are missing stay as they were in outPieces, so pass a fresh one.
void SplitNetworkLocation(const VString& inLocation, NetworkLocationPieces& outPieces)
{
    const uint16_t* text = inLocation.GetCPointer();
    const int32_t length = inLocation.GetLength();
    const int32_t at = FindLastUnit(text, 0, length, '@');
    if (at >= 0) {
        const int32_t colon = FindUnit(text, 0, at, ':');
        if (colon >= 0) {
            outPieces.fUser.FromUniChars(text, colon);
            outPieces.fPassword.FromUniChars(text + colon + 1, at - colon - 1);
        } else {
            outPieces.fUser.FromUniChars(text, at);
        }
    }
    // Without an "@", at is -1 and the host starts at 0.
    const int32_t hostStart = at + 1;
    int32_t hostEnd = -1;
    // The colons inside a bracketed IPv6 address must not be taken for the port separator, so the
    // host runs through "]". If the bracket is never closed, the rest of the text is the host.
    if (hostStart < length && text[hostStart] == '[') {
        const int32_t close = FindUnit(text, hostStart, length, ']');
        hostEnd = close >= 0 ? close + 1 : length;
    } else {
        hostEnd = FindUnit(text, hostStart, length, ':');
        if (hostEnd < 0)
            hostEnd = length;
    }
    outPieces.fHost.FromUniChars(text + hostStart, hostEnd - hostStart);
    if (hostEnd < length && text[hostEnd] == ':')
        outPieces.fPort.FromUniChars(text + hostEnd + 1, length - hostEnd - 1);
}

} // namespace

// FromURL deletes the current base, so fBase must already be null when this body runs.
VURL::VURL(const VURL& inOther) : VObject() { FromURL(inOther); }

VURL::~VURL() { delete fBase; }

void VURL::_DropBase()
{
    delete fBase;
    fBase = nullptr;
}

// Makes a deep copy, with a base chain of its own. The part positions are copied, not parsed
// again, since decoded text could split differently the second time.
void VURL::FromURL(const VURL& inOther)
{
    if (&inOther == this)
        return;
    // The other may be a part of this URL's base chain: copy before dropping.
    VURL* base = inOther.fBase != nullptr ? new VURL(*inOther.fBase) : nullptr;
    std::copy(inOther.fParts, inOther.fParts + eURLPartCount, fParts);
    fURL.FromString(inOther.fURL);
    fEncoded.FromString(inOther.fEncoded);
    fValid = inOther.fValid;
    fPathOnly = inOther.fPathOnly;
    _DropBase();
    fBase = base;
}

void VURL::FromString(const VString& inText, bool inEncoded)
{
    // The base has to go before parsing, which works on the text joined with it.
    _DropBase();
    fURL.FromString(inText);
    // The received text is kept only if each unit may stand in an encoded URL. GetAbsoluteURL can
    // then return it unchanged instead of encoding the parts again.
    if (inEncoded && IsAllSafe(inText))
        fEncoded.FromString(inText);
    else
        fEncoded.Clear();
    fPathOnly = false;
    _BuildURLArray(false);
    if (inEncoded)
        _DecodeParts();
}

// The prefix is used only when inText has no "://". FindRawString gives a 1-based position here,
// so a result above 0 means found.
void VURL::FromString(const VString& inText, const VString& inPrefix, bool inEncoded)
{
    if (VString::FindRawString(inText.GetCPointer(), inText.GetLength(), kSchemeMark, 3) > 0) {
        FromString(inText, inEncoded);
        return;
    }
    VString text(inPrefix);
    if (!inPrefix.IsEmpty() && !BeginsWithUnit(inText, kSlash))
        text.AppendUniChar(kSlash);
    text.AppendString(inText);
    FromString(text, inEncoded);
}

void VURL::FromFilePath(const VString& inPath, EURLPathStyle inStyle, const VString& inPrefix)
{
    VString path(inPath);
    if (inStyle == eURLWindows)
        WIN_to_POSIX(path, false);
    else if (inStyle == eURLColon)
        HFS_to_POSIX(path, true);
    _DropBase();
    fURL.FromString(inPrefix);
    if (!BeginsWithUnit(path, kSlash)) {
        fURL.AppendUniChar(kSlash);
        fURL.AppendString(path);
    } else if (path.GetLength() >= 2 && path.GetCPointer()[1] == kSlash) {
        fURL.AppendUniChars(path.GetCPointer() + 2, path.GetLength() - 2);
    } else {
        fURL.AppendString(path);
    }
    fEncoded.Clear();
    // A file name may contain ";", "?" or "#", so everything after the location is read as path.
    fPathOnly = true;
    _BuildURLArray(true);
}

// An empty POSIX path clears the URL.
void VURL::FromFilePath(const VFilePath& inPath)
{
    VString posix;
    inPath.GetPosixPath(posix);
    if (posix.IsEmpty()) {
        Clear();
        return;
    }
    _DropBase();
    // A path such as "//srv/a" brings its own slashes, so only "file:" goes before it and srv
    // becomes the network location.
    if (posix.GetLength() >= 2 && posix.GetCPointer()[0] == kSlash && posix.GetCPointer()[1] == kSlash) {
        fURL.FromString(VString(5, L"file:"));
    } else {
        fURL.FromString(VString(7, L"file://"));
        if (!BeginsWithUnit(posix, kSlash))
            fURL.AppendUniChar(kSlash);
    }
    fURL.AppendString(posix);
    fEncoded.Clear();
    fPathOnly = true;
    _BuildURLArray(true);
}

// Only the relative text goes into fURL. The folder becomes the owned base, and the parts are
// located in the text that both form together.
void VURL::FromRelativePath(const VFilePath& inFolder, const VString& inRelative, EURLPathStyle inStyle)
{
    // Built before the old base is dropped, so a failure here leaves this URL as it was.
    VURL* base = new VURL(inFolder);
    _DropBase();
    fBase = base;
    fURL.FromString(inRelative);
    if (inStyle == eURLWindows)
        WIN_to_POSIX(fURL, true);
    else if (inStyle == eURLColon)
        HFS_to_POSIX(fURL, true);
    fEncoded.Clear();
    fPathOnly = true;
    _BuildURLArray(true);
}

// Leaves fValid false, whereas parsing an empty text sets it to true; _SetPart therefore refuses
// to work on a cleared URL.
void VURL::Clear()
{
    _DropBase();
    fURL.Clear();
    fEncoded.Clear();
    std::fill(fParts, fParts + eURLPartCount, URLPart{});
    fValid = false;
    fPathOnly = false;
}

// ---------------------------------------------------------------------------
// Parsing

void VURL::_GetAbsoluteURL(VString& outText) const
{
    if (fBase == nullptr || IsAboutBlank(fURL)) {
        outText.FromString(fURL);
        return;
    }
    fBase->_GetAbsoluteURL(outText);
    if (!outText.IsEmpty() && !EndsWithUnit(outText, kSlash) && !fURL.IsEmpty())
        outText.AppendUniChar(kSlash);
    outText.AppendString(fURL);
}

// Returns fURL itself when there is no base, which saves a copy, and otherwise ioScratch. The
// result is valid only while ioScratch lives and fURL is unchanged.
const VString& VURL::_Absolute(VString& ioScratch) const
{
    if (fBase == nullptr)
        return fURL;
    _GetAbsoluteURL(ioScratch);
    return ioScratch;
}

void VURL::_BuildURLArray(bool inPathOnly)
{
    std::fill(fParts, fParts + eURLPartCount, URLPart{});
    VString scratch;
    const VString& absolute = _Absolute(scratch);
    const uint16_t* text = absolute.GetCPointer();
    const int32_t length = absolute.GetLength();
    fValid = false;
    if (length == 0) {
        fValid = true;
        return;
    }
    const int32_t found = VString::FindRawString(text, length, kSchemeMark, 3);
    bool scheme = false;
    if (found > 0) {
        const int32_t mark = found - 1;
        scheme = mark == 0 || (FindUnit(text, 0, mark, '/') < 0 && FindUnit(text, 0, mark, ':') < 0);
        if (scheme) {
            fParts[eURLScheme] = URLPart{1, mark};
            const int32_t locationStart = mark + 3;
            const int32_t slash = FindUnit(text, locationStart, length, kSlash);
            // Without a "/" after the location there is no path: its start stays 0, and fValid
            // stays false.
            if (slash < 0) {
                fParts[eURLNetworkLocation] = URLPart{locationStart + 1, length - locationStart};
                return;
            }
            fParts[eURLNetworkLocation] = URLPart{locationStart + 1, slash - locationStart};
            // slash is 0-based, so adding 2 gives the 1-based position after it. The "/" itself
            // belongs to neither location nor path.
            fParts[eURLPath].fStart = slash + 2;
            fValid = true;
        }
    }
    // Without a scheme the whole text is treated as path from its first unit, and fValid stays
    // false.
    if (!scheme)
        fParts[eURLPath].fStart = 1;
    const int32_t pathStart = fParts[eURLPath].fStart - 1;
    if (inPathOnly) {
        fParts[eURLPath].fLength = length - pathStart;
        return;
    }
    // The first "#" opens the fragment, the first "?" before it the query and
    // the first ";" before both the parameters.
    const int32_t hash = FindUnit(text, pathStart, length, '#');
    const int32_t beforeHash = hash >= 0 ? hash : length;
    const int32_t question = FindUnit(text, pathStart, beforeHash, '?');
    const int32_t beforeQuery = question >= 0 ? question : beforeHash;
    const int32_t semicolon = FindUnit(text, pathStart, beforeQuery, ';');
    fParts[eURLPath].fLength = (semicolon >= 0 ? semicolon : beforeQuery) - pathStart;
    if (semicolon >= 0)
        fParts[eURLParameters] = URLPart{semicolon + 2, beforeQuery - semicolon - 1};
    if (question >= 0)
        fParts[eURLQuery] = URLPart{question + 2, beforeHash - question - 1};
    if (hash >= 0)
        fParts[eURLFragment] = URLPart{hash + 2, length - hash - 1};
}

void VURL::_DecodeParts()
{
    // Only a URL without base is decoded: its own text is the absolute text.
    for (int32_t part = eURLFragment; part >= eURLScheme; --part) {
        URLPart& current = fParts[part];
        if (current.fStart <= 0 || current.fLength <= 0)
            continue;
        VString decoded;
        fURL.GetSubString(current.fStart, current.fLength, decoded);
        Decode(decoded);
        const int32_t change = decoded.GetLength() - current.fLength;
        // An equal length is taken to mean that nothing was decoded.
        if (change == 0)
            continue;
        fURL.Replace(decoded, current.fStart, current.fLength);
        // Absent parts have start 0 and so are never moved.
        for (URLPart& other : fParts) {
            if (other.fStart > current.fStart)
                other.fStart += change;
        }
        current.fLength = decoded.GetLength();
    }
}

// An absent part and an empty one both give an empty text; callers that must tell them apart look
// at fStart.
void VURL::_GetPart(EURLParts inPart, VString& outText) const
{
    const URLPart& part = fParts[inPart];
    if (part.fStart <= 0 || part.fLength <= 0) {
        outText.Clear();
        return;
    }
    VString scratch;
    _Absolute(scratch).GetSubString(part.fStart, part.fLength, outText);
}

void VURL::_OwnPathRange(int32_t& outStart, int32_t& outLength) const
{
    VString scratch;
    const int32_t absoluteLength = _Absolute(scratch).GetLength();
    const int32_t ownStart = absoluteLength - fURL.GetLength();
    const URLPart& path = fParts[eURLPath];
    if (path.fStart <= 0) {
        outStart = fURL.GetLength();
        outLength = 0;
        return;
    }
    const int32_t start = std::max(path.fStart - 1, ownStart);
    const int32_t end = path.fStart - 1 + path.fLength;
    outStart = std::min(start, absoluteLength) - ownStart;
    // The path may end inside the base's text, which would make the difference negative.
    outLength = std::max(end - start, 0);
}

// ---------------------------------------------------------------------------
// Reading

void VURL::GetAbsoluteURL(VString& outText, bool inEncoded) const
{
    if (!inEncoded) {
        _GetAbsoluteURL(outText);
        return;
    }
    if (IsAboutBlank(fURL)) {
        outText.FromString(fURL);
        return;
    }
    if (!fEncoded.IsEmpty() && fBase == nullptr) {
        outText.FromString(fEncoded);
        return;
    }
    PathUnits out;
    VString part;
    // Tests the start, not the length, so that an empty scheme still gets its "://".
    if (fParts[eURLScheme].fStart > 0) {
        GetScheme(part);
        out.Append(part);
        out.AppendASCII("://");
        GetNetworkLocation(part, true);
        out.Append(part);
        if (fParts[eURLPath].fStart > 0)
            out.Append(kSlash);
    }
    GetPath(part, eURLPosix, true);
    out.Append(part);
    static const char kSeparators[] = {';', '?', '#'};
    // Relies on parameters, query and fragment following one another in EURLParts. An empty part
    // is left out together with its separator.
    for (int32_t k = 0; k < 3; ++k) {
        const EURLParts which = static_cast<EURLParts>(eURLParameters + k);
        _GetPart(which, part);
        EncodeWithTable(part, TableOfPart(which));
        if (!part.IsEmpty()) {
            out.Append(static_cast<uint16_t>(kSeparators[k]));
            out.Append(part);
        }
    }
    out.Into(outText);
}

void VURL::GetRelativeURL(VString& outText, bool inEncoded) const
{
    if (!inEncoded || fBase == nullptr) {
        if (inEncoded)
            GetAbsoluteURL(outText, true);
        else
            outText.FromString(fURL);
        return;
    }
    // The own text alone, parsed as this URL's text was.
    VURL own;
    own.fURL.FromString(fURL);
    own.fPathOnly = fPathOnly;
    own._BuildURLArray(fPathOnly);
    own.GetAbsoluteURL(outText, true);
}

void VURL::GetScheme(VString& outText) const { _GetPart(eURLScheme, outText); }

void VURL::GetNetworkLocation(VString& outText, bool inEncoded) const
{
    _GetPart(eURLNetworkLocation, outText);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapeNetworkLocation);
}

// inPiece runs from 0 to 3 and indexes the array below, whose order the four getters rely on. The
// location is split before escaping, so its separators are still plain.
void VURL::_GetLocationPiece(int32_t inPiece, VString& outText, bool inEncoded) const
{
    VString location;
    _GetPart(eURLNetworkLocation, location);
    NetworkLocationPieces pieces;
    SplitNetworkLocation(location, pieces);
    const VString* const all[] = {&pieces.fUser, &pieces.fPassword, &pieces.fHost, &pieces.fPort};
    outText.FromString(*all[inPiece]);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapeNetworkLocation);
}

void VURL::GetUserName(VString& outText, bool inEncoded) const { _GetLocationPiece(0, outText, inEncoded); }

void VURL::GetPassword(VString& outText, bool inEncoded) const { _GetLocationPiece(1, outText, inEncoded); }

void VURL::GetHostName(VString& outText, bool inEncoded) const { _GetLocationPiece(2, outText, inEncoded); }

void VURL::GetPortNumber(VString& outText, bool inEncoded) const { _GetLocationPiece(3, outText, inEncoded); }

// Escapes the POSIX form first, so the separators written by the style conversion are not escaped
// themselves.
void VURL::GetPath(VString& outText, EURLPathStyle inStyle, bool inEncoded) const
{
    _GetPart(eURLPath, outText);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapePath);
    if (inStyle == eURLWindows) {
        POSIX_to_WIN(outText, false);
    } else if (inStyle == eURLColon) {
        if (fBase == nullptr)
            outText.Insert(kSlash, 1); // the path lies below the root
        POSIX_to_HFS(outText, fBase != nullptr);
    }
}

void VURL::GetParameters(VString& outText, bool inEncoded) const
{
    _GetPart(eURLParameters, outText);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapeParameters);
}

void VURL::GetQuery(VString& outText, bool inEncoded) const
{
    _GetPart(eURLQuery, outText);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapeQuery);
}

void VURL::GetFragment(VString& outText, bool inEncoded) const
{
    _GetPart(eURLFragment, outText);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapeBrackets);
}

// Returns what follows the path, including the leading separator: ";b?c#d" for a path "a" in
// "a;b?c#d". It is empty when there is no path.
void VURL::GetResourceSpecifier(VString& outText, bool inEncoded) const
{
    outText.Clear();
    const URLPart& path = fParts[eURLPath];
    if (path.fStart <= 0)
        return;
    VString scratch;
    const VString& absolute = _Absolute(scratch);
    const int32_t end = path.fStart - 1 + path.fLength;
    outText.FromUniChars(absolute.GetCPointer() + end, absolute.GetLength() - end);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapeBrackets);
}

// One trailing "/" is ignored, so "a/b/" gives "b". Without any other slash the search returns -1
// and the component starts at 0.
void VURL::GetLastPathComponent(VString& outText, bool inEncoded) const
{
    VString path;
    _GetPart(eURLPath, path);
    int32_t end = path.GetLength();
    if (end > 0 && path.GetCPointer()[end - 1] == kSlash)
        --end;
    const int32_t slash = FindLastUnit(path.GetCPointer(), 0, end, kSlash);
    outText.FromUniChars(path.GetCPointer() + slash + 1, end - slash - 1);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapePath);
}

void VURL::GetRelativePath(VString& outText, EURLPathStyle /*inStyle*/, bool inEncoded) const
{
    int32_t start = 0;
    int32_t length = 0;
    _OwnPathRange(start, length);
    outText.FromUniChars(fURL.GetCPointer() + start, length);
    if (inEncoded)
        EncodeWithTable(outText, kURLEscapePath);
}

// Accepts a missing scheme or "file", and a missing location or "localhost". On refusal outPath is
// cleared.
bool VURL::GetFilePath(VFilePath& outPath) const
{
    VString part;
    GetScheme(part);
    if (!part.IsEmpty() && !EqualsASCIIIgnoringCase(part, "file")) {
        outPath.Clear();
        return false;
    }
    // A file on another host is not a local file (RFC 8089).
    _GetPart(eURLNetworkLocation, part);
    if (!part.IsEmpty() && !EqualsASCIIIgnoringCase(part, "localhost")) {
        outPath.Clear();
        return false;
    }
    _GetPart(eURLPath, part);
    // The stored path lacks the "/" that ends the location, so it is put back to make the path
    // absolute before conversion.
    if (!BeginsWithUnit(part, kSlash))
        part.Insert(kSlash, 1);
    POSIX_to_HFS(part, false);
    return outPath.FromFullPath(part, FPS_COLON);
}

// A path counts as root when no "/" comes before its last unit: "", "a" and "a/" do, "a/b" does
// not. With a base, the base must be a root too.
bool VURL::IsRoot() const
{
    VString path;
    _GetPart(eURLPath, path);
    const int32_t length = path.GetLength();
    if (length > 0 && FindUnit(path.GetCPointer(), 0, length - 1, kSlash) >= 0)
        return false;
    return fBase == nullptr || fBase->IsRoot();
}

// ---------------------------------------------------------------------------
// Changing

void VURL::_SetPart(const VString& inText, EURLParts inPart)
{
    if (fBase != nullptr || !fValid)
        return;
    // All parts must be read out before fURL is overwritten.
    VString texts[eURLPartCount];
    for (int32_t k = 0; k < eURLPartCount; ++k)
        _GetPart(static_cast<EURLParts>(k), texts[k]);
    texts[inPart].FromString(inText);
    // scheme "://" location "/" path [";" parameters] ["?" query] ["#" fragment],
    // with the parts placed where they are written.
    PathUnits out;
    URLPart parts[eURLPartCount];
    static const char* const kBefore[eURLPartCount] = {"", "://", "/", ";", "?", "#"};
    for (int32_t k = 0; k < eURLPartCount; ++k) {
        // Scheme, location and path are written even when empty, so that "://" and "/" remain in
        // the text.
        const bool always = k <= eURLPath;
        if (!always && texts[k].IsEmpty())
            continue;
        out.AppendASCII(kBefore[k]);
        parts[k] = URLPart{out.GetLength() + 1, texts[k].GetLength()};
        out.Append(texts[k]);
    }
    out.Into(fURL);
    std::copy(parts, parts + eURLPartCount, fParts);
    fEncoded.Clear();
    // Parsing as path only would take these parts back into the path.
    if (!texts[eURLParameters].IsEmpty() || !texts[eURLQuery].IsEmpty() || !texts[eURLFragment].IsEmpty())
        fPathOnly = false;
}

// Without a base the path must be present. With a start of 0, the loop below would also move the
// scheme and the location.
void VURL::_ReplaceOwnPath(const VString& inPath)
{
    int32_t start = 0;
    int32_t length = 0;
    _OwnPathRange(start, length);
    PathUnits text;
    text.Append(fURL.GetCPointer(), start);
    text.Append(inPath);
    text.Append(fURL.GetCPointer() + start + length, fURL.GetLength() - start - length);
    text.Into(fURL);
    fEncoded.Clear();
    // With a base the positions depend on the joined text, so it is parsed again.
    if (fBase != nullptr) {
        _BuildURLArray(fPathOnly);
        return;
    }
    // The own text is the whole text: move the parts after the path, without
    // reading the decoded text again.
    const int32_t change = inPath.GetLength() - length;
    URLPart& path = fParts[eURLPath];
    for (URLPart& other : fParts) {
        if (other.fStart > path.fStart)
            other.fStart += change;
    }
    path.fLength = inPath.GetLength();
}

void VURL::SetScheme(const VString& inText) { _SetPart(inText, eURLScheme); }

void VURL::SetNetWorkLocation(const VString& inText, bool inEncoded)
{
    VString text(inText);
    if (inEncoded)
        Decode(text);
    _SetPart(text, eURLNetworkLocation);
}

void VURL::SetParameters(const VString& inText, bool inEncoded)
{
    VString text(inText);
    if (inEncoded)
        Decode(text);
    _SetPart(text, eURLParameters);
}

void VURL::SetQuery(const VString& inText, bool inEncoded)
{
    VString text(inText);
    if (inEncoded)
        Decode(text);
    _SetPart(text, eURLQuery);
}

void VURL::SetFragment(const VString& inText, bool inEncoded)
{
    VString text(inText);
    if (inEncoded)
        Decode(text);
    _SetPart(text, eURLFragment);
}

// With a base only the own share of the path is replaced; without one the whole path is.
void VURL::SetRelativePath(const VString& inText, EURLPathStyle inStyle, bool inEncoded)
{
    VString text(inText);
    if (inEncoded)
        Decode(text);
    if (inStyle == eURLWindows)
        WIN_to_POSIX(text, false);
    else if (inStyle == eURLColon)
        HFS_to_POSIX(text, fBase != nullptr);
    if (fBase != nullptr) {
        _ReplaceOwnPath(text);
        return;
    }
    // The path part starts after the "/" that ends the network location.
    if (BeginsWithUnit(text, kSlash))
        text.Remove(1, 1);
    _SetPart(text, eURLPath);
}

// The current path must be empty or end in "/". To descend again afterwards, inName has to end in
// "/" too.
bool VURL::ToSubFolder(const VString& inName)
{
    // Without a path there is no "/" after the location, and the name would be joined to the host.
    if (fBase == nullptr && fParts[eURLPath].fStart <= 0)
        return false;
    VString path;
    GetRelativePath(path, eURLPosix, false);
    // An empty path is the root, a folder.
    if (!path.IsEmpty() && !EndsWithUnit(path, kSlash))
        return false;
    path.AppendString(inName);
    _ReplaceOwnPath(path);
    return true;
}

// Cuts the own path back to its last folder: "a/b/c/" becomes "a/b/". Once the own path is empty,
// the step is taken in the base. Returns false at the root.
bool VURL::ToParent()
{
    if (IsRoot())
        return false;
    VString path;
    GetRelativePath(path, eURLPosix, false);
    if (path.IsEmpty()) {
        if (fBase == nullptr)
            return false;
        const bool result = fBase->ToParent();
        // The base's text has become shorter, so the stored positions no longer fit the joined
        // text.
        _BuildURLArray(fPathOnly);
        return result;
    }
    int32_t end = path.GetLength();
    if (path.GetCPointer()[end - 1] == kSlash)
        --end;
    const int32_t slash = FindLastUnit(path.GetCPointer(), 0, end, kSlash);
    if (slash >= 0)
        path.Truncate(slash + 1);
    else if (fBase != nullptr)
        path.Clear();
    else
        return false;
    _ReplaceOwnPath(path);
    return true;
}

// Works on a copy and leaves this URL unchanged. The caller owns the result, which is null when
// there is no parent.
VURL* VURL::RetainParent() const
{
    VURL* parent = new VURL(*this);
    if (parent != nullptr && parent->ToParent())
        return parent;
    delete parent;
    return nullptr;
}

// Unlike ToParent, keeps a path that already ends in "/" and never changes the base: "a/b" becomes
// "a/", while "a/" stays.
void VURL::_RemoveLastPathComponent()
{
    VString path;
    GetRelativePath(path, eURLPosix, false);
    if (path.IsEmpty() || EndsWithUnit(path, kSlash))
        return;
    // Without a "/" the path becomes the root (an empty path after the
    // location's "/"), or the base's folder for a relative URL.
    const int32_t slash = FindLastUnit(path.GetCPointer(), 0, path.GetLength(), kSlash);
    path.Truncate(slash + 1);
    _ReplaceOwnPath(path);
}

} // namespace qurn
