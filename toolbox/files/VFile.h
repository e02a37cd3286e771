// VFile.h - one file, named by its absolute path.
//
// A file object never changes after construction: it is a path and caches.
// Copy, move and rename hand back new objects and leave this one naming the
// old path. Operations check their arguments, call the Linux part
// (XLinuxFile) and turn its native failures into recorded file errors
// (VFileError) whose action code names the operation (601 to 615).
//
// Whole content is written so that a failure leaves the old file whole: a
// temp sibling is written, synced and renamed over the file. The caller must
// be allowed to write the file itself; a file that a sibling cannot stand in
// for (more than one link, another user's) is written in place, and keeps
// its owner, group, mode and links.
//
// A file may carry a file system (VFileSystem, retained): every disk call of
// the file then resolves beneath that file system's root (XLinuxFile.h), and
// the objects derived from it carry the file system while they lie inside.
//
// Reference counted: made with a count of 1, deleted at 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "CharSet.h"
#include "IRefCountable.h"
#include "VFileError.h"
#include "VFilePath.h"
#include "VMemoryBuffer.h"
#include "VObject.h"
#include "XLinuxFile.h"

namespace qurn {

class VFileDesc;
class VFileKind;
class VFileSystem;
class VFolder;
class VTime;
class VURL;

// File attribute bits.
constexpr uint32_t FATT_LOCKED = 1; // immutable
constexpr uint32_t FATT_HIDDEN = 2; // a name that starts with "."

// The last answer of GetVolumeFreeSpace.
class VVolumeInfo : public VObject, public IRefCountable {
public:
    VVolumeInfo(uint32_t inTime, bool inFlag, int64_t inFree, int64_t inTotal)
        : fTime(inTime), fFlag(inFlag), fFree(inFree), fTotal(inTotal)
    {
    }
    uint32_t fTime;
    bool fFlag;
    int64_t fFree;
    int64_t fTotal;
};

class VFile : public VObject, public IRefCountable {
public:
    explicit VFile(const VFilePath& inPath);
    // Retains the file system when given; the path is not checked against it.
    VFile(const VFilePath& inPath, VFileSystem* inFileSystem);
    VFile(const VFile& inOther);
    VFile(const VString& inText, FilePathStyle inStyle);
    VFile(const VFilePath& inBase, const VString& inRelative, FilePathStyle inStyle);
    explicit VFile(const VURL& inURL);
    // The text relative to the folder's path; carries the folder's file
    // system when the path lies strictly below its root.
    VFile(const VFolder& inFolder, const VString& inRelative, FilePathStyle inStyle = FPS_COLON);
    ~VFile() override;

    VFile& operator=(const VFile&) = delete;

    static bool Init() { return true; }
    static void DeInit() {}

    // Names and paths.
    const VFilePath& GetPath() const { return fPath; }
    void GetPath(VFilePath& outPath) const { outPath = fPath; }
    // Style 0: colon form; 1: POSIX; other styles clear the text.
    void GetPath(VString& outText, FilePathStyle inStyle) const;
    void GetName(VString& outName) const { fPath.GetFileName(outName, true); }
    void GetNameWithoutExtension(VString& outName) const { fPath.GetFileName(outName, false); }
    void GetExtension(VString& outExtension) const { fPath.GetExtension(outExtension); }
    bool MatchExtension(const VString& inExtension) const { return fPath.MatchExtension(inExtension, false); }
    VError GetURL(VString& outURL, bool inEncoded) const;
    // The URL with the base folder's URL cut from its front when it starts with it.
    VError GetRelativeURL(const VFolder* inBase, VString& outURL, bool inEncoded) const;
    // The folder that holds the file, carrying the file's file system, or
    // null; null too with inCheckAuthorization when the file system does not
    // authorize the folder.
    VFolder* RetainParentFolder(bool inCheckAuthorization = false) const;
    // Not retained; null when the file carries none.
    VFileSystem* GetFileSystem() const { return fFileSystem; }
    // The same path, unit for unit (Linux names are exact).
    bool IsSameFile(const VFile* inOther) const;
    // A file (not a folder) at the path; a link counts as itself.
    bool Exists() const;

    // Whether the file's kind (that of its extension, else public.data)
    // conforms to the kind; false for a missing file.
    bool ConformsTo(const VFileKind& inKind) const;
    bool ConformsTo(const VString& inKindID) const;

    // Operations answering 0 or the recorded error's code.
    VError Open(FileAccess inAccess, VFileDesc** outDesc, uint32_t inOptions = 0) const;
    VError Create(uint32_t inOptions = 0) const;
    VError Delete() const;
    VError Rename(const VString& inName, VFile** outFile) const;
    VError CopyTo(const VFilePath& inDest, VFile** outCopy, uint32_t inOptions = 0) const;
    VError CopyTo(const VFile& inDest, uint32_t inOptions = 0) const;
    VError CopyFrom(const VFile& inSource, uint32_t inOptions = 0) const;
    VError Move(const VFilePath& inDest, VFile** outMoved, uint32_t inOptions = 0) const;
    VError Move(const VFile& inDest, uint32_t inOptions = 0) const;
    // Into the folder, under this file's name.
    VError CopyTo(const VFolder& inDest, VFile** outCopy, uint32_t inOptions = 0) const;
    VError Move(const VFolder& inDest, VFile** outMoved, uint32_t inOptions = 0) const;
    VError Exchange(const VFile& inOther) const;
    VError GetSize(int64_t* outSize) const;
    // There is no resource fork: its size is 0.
    VError GetResourceForkSize(int64_t* outSize) const;
    bool HasResourceFork() const { return false; }
    VError GetTimeAttributes(VTime* outModification, VTime* outCreation = nullptr, VTime* outAccess = nullptr) const;
    VError SetTimeAttributes(const VTime* inModification, const VTime* inCreation = nullptr,
                             const VTime* inAccess = nullptr) const;
    VError GetFileAttributes(uint32_t& ioAttributes) const;
    VError SetFileAttributes(uint32_t inAttributes) const;
    VError GetVolumeFreeSpace(int64_t* outFree, int64_t* outTotal, bool inFlag = false,
                              uint32_t inMaxAgeMilliseconds = 0) const;
    // Nothing is revealed on Linux: 612.
    VError RevealInFinder() const;
    // Makes this file a symbolic link to the absolute path of inTarget,
    // replacing what is there; inRelativeTo is not used.
    VError CreateAlias(const VFilePath& inTarget, const VFilePath* inRelativeTo = nullptr) const;
    VError ResolveAlias(VFilePath& outTarget) const;
    bool IsAliasFile() const;
    VError MAC_GetKind(uint32_t* outType) const;
    VError MAC_GetCreator(uint32_t* outCreator) const;
    VError MAC_SetKind(uint32_t inType) const;
    VError MAC_SetCreator(uint32_t inCreator) const;
    VError MAC_GetPermissions(uint16_t* outMode) const;
    VError MAC_SetPermissions(uint16_t inBits) const;
    VError MAC_MakeWritableByAll() const;
    bool MAC_IsWritableByAll() const;
    // Extensions are always visible here; Finder comments do not exist.
    void MAC_SetExtensionVisible(bool) const {}
    void MAC_SetFinderComment(VString&) const {}
    void MAC_GetFinderComment(VString&) const {}

    // Whole content. A final link is followed to the file it names; a writer
    // makes a missing file but never a file through a link: on a link to a
    // missing file it fails with 600 (file not found), on a loop of links
    // with 602 (ELOOP), and the link stays as it is, as Open with
    // FO_CREATE_IF_MISSING does. The JSON writers to files write through
    // SetContent.
    VError GetContent(VMemoryBuffer<1024, 2, 1048576>& outBuffer) const;
    VError SetContent(const void* inData, size_t inSize) const;
    VError GetContentAsString(VString& outText, CharSet inCharSet, ECarriageReturnMode inMode) const;
    // The text in the character set, after its mark. One rule for every set:
    // the file gets the text only when its bytes read back as that text;
    // otherwise 210 is recorded and the file stays as it was (208 for a set
    // without converter). So a character that a set cannot hold gives 210,
    // and so does a lone surrogate (a high one that no low one follows, or a
    // low one alone) in UTF-8 and UTF-32, which have no form for it; UTF-16,
    // the 32-bit units (5, 6) and UTF-7 hold any 16-bit unit and write it as
    // it is.
    VError SetContentAsString(const VString& inText, CharSet inCharSet, ECarriageReturnMode inMode) const;

    // When *ioFile is an alias (a symbolic link), replaces it by a new file on
    // its target. A file that carries a file system hands it on to a target
    // inside its root; a target outside the root counts as unresolved (EXDEV).
    static VError ResolveAliasFile(VFile** ioFile, bool inDeleteIfUnresolved);
    // The file at the text relative to the folder (as VFile(folder, text,
    // style) makes it), resolved as ResolveAliasFile does with a dead link
    // deleted; null when that fails.
    static VFile* CreateAndResolveAlias(const VFolder& inFolder, const VString& inRelative,
                                        FilePathStyle inStyle = FPS_COLON);
    // A new, empty file "qrn_<UUID>" of mode 0600 in the temporary system
    // folder ($TMPDIR, else /tmp), or null.
    static VFile* CreateTemporaryFile();

    const XLinuxFile& GetImpl() const { return fImpl; }

private:
    friend class VFolder;

    VError Report(VError inResult, VError inAction, std::initializer_list<VFileError::Param> inParams = {}) const;
    // CopyTo, with inLinkAsLink copying a link as a link (folder copies).
    VError CopyTo(const VFilePath& inDest, VFile** outCopy, uint32_t inOptions, bool inLinkAsLink) const;

    VFilePath fPath;
    VFileSystem* fFileSystem = nullptr;
    XLinuxFile fImpl{this};
    mutable std::atomic<VVolumeInfo*> fVolumeInfo{nullptr};
};

} // namespace qurn
