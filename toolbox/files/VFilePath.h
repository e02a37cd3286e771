// VFilePath.h - the full path of a file or a folder, kept in colon form.
//
// Colon form names the volume first and puts a colon after every folder name:
// a folder's path ends with a colon, a file's does not ("Root:home:me:" is a
// folder, "Root:home:me:notes.txt" a file). The one volume of this system is
// "Root", the POSIX "/". A path is built from colon-form or POSIX text and
// given back in either form; every edit works on the text and never touches
// the disk.
//
// Validity. A valid path is not empty, does not start with a colon, holds no
// "::" (steps up are resolved when a path is built; one that climbs above the
// volume leaves the path invalid) and no component that is ".", ".." or holds
// U+0000: such a component would be read by the system as a step or would cut
// the text handed to it. Validity is computed after building and after every
// edit. A name or extension given to an edit that holds ":" or U+0000, or is
// "." or ".." (or, for a name, is empty), leaves the path empty and invalid.
//
// Names are compared unit for unit: Linux names are bytes, and two texts that
// differ only in case or composition name two files.
#pragma once

#include <cstdint>

#include "VObject.h"
#include "VString.h"

namespace qurn {

class VFolder;

// The form of text that builds a path.
enum FilePathStyle : int32_t {
    FPS_COLON = 0, // colon form
    FPS_POSIX = 1  // POSIX form, "/" between components
};

class VFilePath : public VObject {
public:
    VFilePath() = default;
    VFilePath(const VFilePath& inOther) = default;
    VFilePath& operator=(const VFilePath& inOther) = default;
    VFilePath(const VString& inText, FilePathStyle inStyle) { FromFullPath(inText, inStyle); }
    VFilePath(const VFilePath& inBase, const VString& inRelative, FilePathStyle inStyle)
    {
        FromRelativePath(inBase, inRelative, inStyle);
    }
    // Relative to the folder's path.
    VFilePath(const VFolder& inBaseFolder, const VString& inRelative, FilePathStyle inStyle)
    {
        FromRelativePath(inBaseFolder, inRelative, inStyle);
    }
    ~VFilePath() override = default;

    // Building; each answers the validity.
    bool FromFilePath(const VFilePath& inOther);
    // The whole path. POSIX text must be absolute (start with "/"): other text
    // names no file without a current folder and gives an invalid path.
    bool FromFullPath(const VString& inText, FilePathStyle inStyle = FPS_COLON);
    // A path relative to a base: colon text is appended to the base's text as
    // it stands (leading colons step up from the base folder); POSIX text that
    // starts with "/" is a whole path, any other is relative to the base.
    bool FromRelativePath(const VFilePath& inBase, const VString& inRelative, FilePathStyle inStyle = FPS_COLON);
    // The same with the folder's path as the base.
    bool FromRelativePath(const VFolder& inBaseFolder, const VString& inRelative, FilePathStyle inStyle = FPS_COLON);
    void Clear();

    // Reading.
    bool IsValid() const { return fValid; }
    bool IsEmpty() const { return fPath.IsEmpty(); }
    const VString& GetPath() const { return fPath; }
    void GetPath(VString& outText) const { outText.FromString(fPath); }
    // POSIX form of a valid path; an empty text for an invalid one.
    void GetPosixPath(VString& outText) const;
    bool IsFolder() const;
    bool IsFile() const;
    bool HasParent() const;
    int32_t GetDepth() const;
    void GetName(VString& outName) const;
    void GetFileName(VString& outName, bool inWithExtension = true) const;
    void GetFolderName(VString& outName, bool inWithExtension = true) const;
    void GetExtension(VString& outExtension) const;
    // Whether the text ends with "." + the extension (+ ":" for a folder), by
    // the current collator; the flag asks for case and diacritic sensitivity.
    bool MatchExtension(const VString& inExtension, bool inDiacritical = false) const;
    bool GetParent(VFilePath& outParent) const;
    bool GetFolder(VFilePath& outFolder) const;
    // Lies strictly below (or is, for the second) a valid folder path; units
    // compared exactly.
    bool IsChildOf(const VFilePath& inFolder) const;
    bool IsSameOrChildOf(const VFilePath& inFolder) const;
    // The text after a base folder's text when this path begins with it
    // (exactly), answering true; otherwise the whole colon text and false.
    bool GetRelativePath(const VFilePath& inBaseFolder, VString& outText) const;
    // The same in POSIX form ("/" between components); when this path is not
    // below the base, the whole POSIX path (empty for an invalid path).
    bool GetRelativePosixPath(const VFilePath& inBaseFolder, VString& outText) const;

    // Editing; each works on a valid path only.
    VFilePath& ToParent();
    VFilePath& ToFolder();
    VFilePath& ToSubFolder(const VString& inName);
    VFilePath& ToSubFile(const VString& inName);
    bool SetName(const VString& inName);
    bool SetFileName(const VString& inName, bool inWithExtension = true);
    bool SetFolderName(const VString& inName, bool inWithExtension = true);
    // Works on the text whatever its validity; an invalid path stays invalid.
    bool SetExtension(const VString& inExtension);
    // Removes white space at both ends and on both sides of every colon.
    bool RemoveBlanks();

    using VObject::DebugDump;
    CharSet DebugDump(char* outBuffer, int32_t& ioSize) const override;

    // Validity of a colon-form text (see above).
    static bool IsValidText(const uint16_t* inText, int32_t inLength);
    // Whether a name or extension may go into a path (see above).
    static bool IsAcceptableName(const VString& inName, bool inEmptyAllowed);

private:
    // Resolves the steps of the text and computes the validity.
    bool Build(const uint16_t* inText, int32_t inLength);
    bool Revalidate();
    bool Refuse();
    // Appends a checked name (and a colon for a folder) to a folder path.
    VFilePath& AppendName(const VString& inName, bool inFolder);
    // Position (0-based) of the colon before the last component, or -1.
    int32_t LastComponentColon() const;

    VString fPath;
    bool fValid = false;
};

} // namespace qurn
