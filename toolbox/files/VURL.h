// VURL.h - a URL split into six parts, kept decoded, optionally relative to a
// base URL that it owns; and the conversions between POSIX, colon and Windows
// path text.
//
// Text. The URL's own text is kept decoded; percent-encoding is applied on the
// way out when asked (Encode) and undone on the way in when the caller says
// the text is encoded (Decode). The parts are positions in the absolute text:
// the base's absolute text, a "/" when that does not end with one, then the
// URL's own text. Separators belong to no part: the path starts after the "/"
// that ends the network location, the parameters after ";", the query after
// "?", the fragment after "#".
//
// Parsing. A "://" marks a scheme when it opens the text or when no "/" and
// no ":" come before it; a text without one (such as "news:x") has no scheme,
// is all path and is invalid, as is a text whose network location is not
// followed by "/". The first "#" opens the fragment, the first "?" before it
// the query and the first ";" before both the parameters.
//
// File URLs. Only a "file" URL (or one without scheme) whose network location
// is empty or "localhost" names a local file. Its path is read as an absolute
// POSIX path: ".." steps are resolved there, and one that climbs above the
// root leaves the file path invalid.
//
// Nothing here records an error: parsing sets the validity, and setters on a
// URL with a base or an invalid URL change nothing.
#pragma once

#include <cstdint>

#include "VFilePath.h"
#include "VObject.h"
#include "VString.h"

namespace qurn {

// The written forms of paths.
enum EURLPathStyle : int32_t {
    eURLPosix = 0,
    eURLColon = 1,
    eURLWindows = 2
};

enum EURLParts : int32_t {
    eURLScheme = 0,
    eURLNetworkLocation = 1,
    eURLPath = 2,
    eURLParameters = 3,
    eURLQuery = 4,
    eURLFragment = 5,
    eURLPartCount = 6
};

// One part: a 1-based position in the absolute text (0: absent) and a length.
struct URLPart {
    int32_t fStart = 0;
    int32_t fLength = 0;
};

class VURL : public VObject {
public:
    VURL() = default;
    VURL(const VURL& inOther);
    VURL& operator=(const VURL& inOther)
    {
        FromURL(inOther);
        return *this;
    }
    VURL(const VString& inText, bool inEncoded) { FromString(inText, inEncoded); }
    VURL(const VString& inPath, EURLPathStyle inStyle, const VString& inPrefix)
    {
        FromFilePath(inPath, inStyle, inPrefix);
    }
    explicit VURL(const VFilePath& inPath) { FromFilePath(inPath); }
    VURL(const VFilePath& inFolder, const VString& inRelative, EURLPathStyle inStyle)
    {
        FromRelativePath(inFolder, inRelative, inStyle);
    }
    ~VURL() override;

    // Building; each drops the base first.
    void FromURL(const VURL& inOther);
    void FromString(const VString& inText, bool inEncoded);
    // As above; a text without "://" gets the prefix (such as "file://") in
    // front, and a "/" before the text when it lacks one.
    void FromString(const VString& inText, const VString& inPrefix, bool inEncoded);
    // A path text in the given style, with the prefix in front; read as a path only.
    void FromFilePath(const VString& inPath, EURLPathStyle inStyle, const VString& inPrefix);
    // The "file" URL of a path; an invalid path gives an empty, invalid URL.
    void FromFilePath(const VFilePath& inPath);
    // A relative text on the URL of a folder path as base; read as a path only.
    void FromRelativePath(const VFilePath& inFolder, const VString& inRelative, EURLPathStyle inStyle);
    void Clear();

    bool IsValid() const { return fValid; }
    bool HasBase() const { return fBase != nullptr; }

    // Reading. An absent part gives an empty text; `inEncoded` asks for the
    // percent-encoded form.
    void GetAbsoluteURL(VString& outText, bool inEncoded) const;
    void GetRelativeURL(VString& outText, bool inEncoded) const;
    void GetScheme(VString& outText) const;
    void GetNetworkLocation(VString& outText, bool inEncoded) const;
    // The host (an IPv6 address with its brackets), the port, the user name and
    // the password of the network location.
    void GetHostName(VString& outText, bool inEncoded) const;
    void GetPortNumber(VString& outText, bool inEncoded) const;
    void GetUserName(VString& outText, bool inEncoded) const;
    void GetPassword(VString& outText, bool inEncoded) const;
    // The path part without its leading "/", in the given style.
    void GetPath(VString& outText, EURLPathStyle inStyle, bool inEncoded) const;
    void GetParameters(VString& outText, bool inEncoded) const;
    void GetQuery(VString& outText, bool inEncoded) const;
    void GetFragment(VString& outText, bool inEncoded) const;
    // Everything after the path, the separators included.
    void GetResourceSpecifier(VString& outText, bool inEncoded) const;
    void GetLastPathComponent(VString& outText, bool inEncoded) const;
    // The path beyond the base URLs; the style is not used.
    void GetRelativePath(VString& outText, EURLPathStyle inStyle, bool inEncoded) const;
    // The local file path of a file URL (see above); false, with the path
    // cleared, for any other URL.
    bool GetFilePath(VFilePath& outPath) const;
    bool IsRoot() const;

    // Changing.
    void SetScheme(const VString& inText);
    void SetNetWorkLocation(const VString& inText, bool inEncoded);
    void SetParameters(const VString& inText, bool inEncoded);
    void SetQuery(const VString& inText, bool inEncoded);
    void SetFragment(const VString& inText, bool inEncoded);
    void SetRelativePath(const VString& inText, EURLPathStyle inStyle, bool inEncoded);
    // Appends the name, as given, to a path that ends with "/" (an empty path
    // counts as the root folder).
    bool ToSubFolder(const VString& inName);
    bool ToParent();
    // A new URL on the parent, which the caller deletes; null without one.
    VURL* RetainParent() const;
    void _RemoveLastPathComponent();

    // Percent-encoding: the UTF-8 bytes of the text that are controls, 127,
    // above 127 or one of < > " % { } | \ ^ ` space (and [ ] when asked)
    // become "%" and two upper-case hexadecimal digits. ":" is never escaped,
    // so the keep-colon flag changes nothing. The decompose flag first
    // decomposes the text (Unicode form D).
    static void Encode(VString& ioText, bool inKeepColon = false, bool inDecompose = false,
                       bool inEscapeBrackets = true);
    // Each "%" followed by two hexadecimal digits is a byte; a run of bytes is
    // read as UTF-8 where it forms UTF-8, and every other byte as ISO-8859-1.
    // A "%" without two hexadecimal digits after it stays as it is. The text
    // is not normalised.
    static void Decode(VString& ioText);

    // Path style conversions, in place; an empty text stays empty.
    static void Convert(VString& ioText, EURLPathStyle inFrom, EURLPathStyle inTo, bool inRelative);
    static bool POSIX_to_WIN(VString& ioText, bool inRelative);
    static bool WIN_to_POSIX(VString& ioText, bool inRelative);
    // Colon form to POSIX. An absolute path whose volume is "Root" becomes
    // "/" and its components; another volume goes below "/Volumes/". A run of
    // n colons is "/" and n - 1 times "../" (at the start of a relative text,
    // only the "../"); a "/" in a name becomes ":".
    static bool HFS_to_POSIX(VString& ioText, bool inRelative);
    // POSIX to colon form. An absolute path becomes "Root:" and its
    // components: runs of "/" are one separator, "." components are dropped
    // and ".." stays a step ("::") for the path to resolve. A relative text is
    // converted character by character: "/" (a run counts once) and "../" add
    // a colon, "./" is skipped. A ":" in a name becomes "/".
    static bool POSIX_to_HFS(VString& ioText, bool inRelative);
    static void _ReplaceFolderDelimiter(const VString& inSource, VString& ioTarget, uint16_t inFrom, uint16_t inTo);

private:
    // Parses the absolute text; `inPathOnly` leaves ";", "?" and "#" in the path.
    void _BuildURLArray(bool inPathOnly);
    void _DecodeParts();
    void _GetAbsoluteURL(VString& outText) const;
    // The absolute text, without a copy when there is no base.
    const VString& _Absolute(VString& ioScratch) const;
    void _GetPart(EURLParts inPart, VString& outText) const;
    // One piece of the network location: 0 user, 1 password, 2 host, 3 port.
    void _GetLocationPiece(int32_t inPiece, VString& outText, bool inEncoded) const;
    // Rebuilds the own text of a URL without base from its parts, one replaced.
    void _SetPart(const VString& inText, EURLParts inPart);
    // The range (0-based start, length) of the path that lies in the own text.
    void _OwnPathRange(int32_t& outStart, int32_t& outLength) const;
    // Replaces the path beyond the bases and parses again.
    void _ReplaceOwnPath(const VString& inPath);
    void _DropBase();

    URLPart fParts[eURLPartCount];
    VString fURL;
    VString fEncoded;
    VURL* fBase = nullptr;
    bool fValid = false;
    bool fPathOnly = false;
};

} // namespace qurn
