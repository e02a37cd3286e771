// VFolder.h - one folder, named by its absolute path (a colon path ending
// with ":").
//
// A folder object never changes after construction; rename, move and copy
// hand back new objects. Operations call the Linux part (XLinuxFolder) and
// turn its native failures into recorded file errors whose action code names
// the operation (651 to 661). Queries (Exists, IsEmpty, GetContents, Contains,
// the Retain... calls) record nothing.
//
// Folders do not move across file systems: Move and MoveToTrash answer 657
// and 661 there, and nothing is copied in their place.
//
// A folder may carry a file system (VFileSystem, retained): its disk calls
// and its iterators' then resolve beneath that file system's root
// (XLinuxFile.h), and the folders and files derived from it carry the file
// system while it authorizes them.
//
// Reference counted: made with a count of 1, deleted at 0.
#pragma once

#include <cstdint>
#include <vector>

#include "IRefCountable.h"
#include "VFile.h"
#include "VFileError.h"
#include "VFilePath.h"
#include "VObject.h"
#include "XLinuxFolder.h"

namespace qurn {

class VArrayString;
class VFile;
class VFileSystem;
class VTime;

// What a listing returns.
enum FolderFilter : int32_t { FF_ALL = 0, FF_FILES = 1, FF_FOLDERS = 2 };

// Copy options of folders (handed unchanged to each file copy).
constexpr uint32_t FCP_OVERWRITE = 4;
constexpr uint32_t FCP_CONTINUE_ON_ERROR = 8;
constexpr uint32_t FCP_SKIP_INVISIBLES = 16;

// The system folders.
enum ESystemFolderKind : int32_t {
    eFK_Executable = 0,
    eFK_UserDocuments = 1,
    eFK_Temporary = 2,
    eFK_StartupItems = 3, // the scripts the machine runs at boot: /etc/init.d
    eFK_CommonPreferences = 4,
    eFK_UserPreferences = 5,
    eFK_CommonApplicationData = 6,
    eFK_UserApplicationData = 7,
    eFK_CommonCache = 8,
    eFK_UserCache = 9,
    eFK_UserHome = 10
};

// Folder codes of component "qurn".
constexpr VError VE_FOLDER_NOT_EMPTY = MakeToolboxError(651);
constexpr VError VE_FOLDER_CANNOT_CREATE = MakeToolboxError(652);
constexpr VError VE_FOLDER_CANNOT_DELETE = MakeToolboxError(653);
constexpr VError VE_FOLDER_CANNOT_GET_ATTRIBUTES = MakeToolboxError(654);
constexpr VError VE_FOLDER_CANNOT_SET_ATTRIBUTES = MakeToolboxError(655);
constexpr VError VE_FOLDER_CANNOT_REVEAL = MakeToolboxError(656);
constexpr VError VE_FOLDER_CANNOT_RENAME = MakeToolboxError(657);
constexpr VError VE_FOLDER_CANNOT_COPY_INTO_ITSELF = MakeToolboxError(660);
constexpr VError VE_FOLDER_CANNOT_MOVE_TO_TRASH = MakeToolboxError(661);

class VFolder : public VObject, public IRefCountable {
public:
    explicit VFolder(const VFilePath& inPath);
    // Retains the file system when given; the path is not checked against it.
    VFolder(const VFilePath& inPath, VFileSystem* inFileSystem);
    VFolder(const VFolder& inOther);
    VFolder(const VString& inText, FilePathStyle inStyle);
    // The text, with a separator appended when missing, relative to the
    // parent; carries the parent's file system when that authorizes the path.
    VFolder(const VFolder& inParent, const VString& inText, FilePathStyle inStyle);
    ~VFolder() override;

    VFolder& operator=(const VFolder&) = delete;

    const VFilePath& GetPath() const { return fPath; }
    void GetPath(VFilePath& outPath) const { outPath = fPath; }
    // Style 0: colon form; 1: POSIX (ending with "/"); other styles clear the text.
    void GetPath(VString& outText, FilePathStyle inStyle) const;
    void GetName(VString& outName) const { fPath.GetName(outName); }
    void GetNameWithoutExtension(VString& outName) const { fPath.GetFolderName(outName, false); }
    void GetExtension(VString& outExtension) const { fPath.GetExtension(outExtension); }
    bool MatchExtension(const VString& inExtension) const { return fPath.MatchExtension(inExtension, false); }
    // The same path, unit for unit (Linux names are exact).
    bool IsSameFolder(const VFolder* inOther) const;

    // A folder at the path; a link to a folder counts.
    bool Exists() const;
    // True for a missing folder, else whether it holds nothing, invisible items included.
    bool IsEmpty() const;
    // Whether the name of one of its files (not subfolders) ends with the text.
    bool Contains(const VString& inText) const;
    // The names of the files, then of the subfolders (no invisible ones); null
    // for a missing folder. Owned by the caller.
    VArrayString* GetContents(FolderFilter inFilter) const;
    // Appends one retained object per file and per subfolder.
    void GetContents(std::vector<VFile*>& outFiles, std::vector<VFolder*>& outFolders) const;

    // Not retained; null when the folder carries none.
    VFileSystem* GetFileSystem() const { return fFileSystem; }

    // New objects carrying this folder's file system, or null. The root has
    // no parent; with inSandboxed, neither has a file system's root. A
    // relative object outside the file system's root is null.
    VFolder* RetainParentFolder(bool inSandboxed = false) const;
    VFolder* RetainRelativeFolder(const VString& inText, FilePathStyle inStyle) const;
    VFile* RetainRelativeFile(const VString& inText, FilePathStyle inStyle) const;

    VError GetURL(VString& outURL, bool inEncoded) const;
    VError GetRelativeURL(const VFolder* inBase, VString& outURL, bool inEncoded) const;
    // Cuts the base folder's URL from the front of the URL when it starts
    // with it, unit for unit.
    static void CutBaseURL(const VFolder* inBase, VString& ioURL, bool inEncoded);

    // A system folder of ESystemFolderKind, made when missing with inCreate
    // (mode 0700; never the home folder), or null.
    static VFolder* RetainSystemFolder(int32_t inKind, bool inCreate);
    // Kinds 4 and 5 give the application-data folders while this is on (the
    // default), else the preferences folders.
    static void SetPreferencesInApplicationSupport(bool inOn);

    VError IsHidden(bool& outHidden) const;
    bool IsWritableByAll() const { return fImpl.IsWritableByAll(); }

    VError Create() const;
    VError CreateRecursive(bool inMakeWritableByAll = false) const;
    VError MakeWritableByAll() const;
    VError Delete(bool inWithContents) const;
    VError DeleteContents(bool inRecursive) const;
    VError MoveToTrash() const;
    VError Rename(const VString& inName, VFolder** outRenamed) const;
    VError Move(const VFolder& inDestination, VFolder** outMoved) const;
    VError Move(const VFolder& inDestination, const VString& inName, VFolder** outMoved) const;
    // Copies of a folder: links inside are copied as links, never followed;
    // a missing source records 650 (action 605) and makes nothing.
    VError CopyTo(const VFolder& inDestination, VFolder** outCopy, uint32_t inOptions = 0) const;
    VError CopyTo(const VFolder& inDestination, const VString& inName, VFolder** outCopy, uint32_t inOptions = 0) const;
    VError CopyContentsTo(const VFolder& inDestination, uint32_t inOptions = 0) const;
    VError SetTimeAttributes(const VTime* inModification, const VTime* inCreation = nullptr,
                             const VTime* inAccess = nullptr) const;
    VError GetTimeAttributes(VTime* outModification, VTime* outCreation = nullptr, VTime* outAccess = nullptr) const;
    VError GetVolumeCapacity(int64_t* outBytes) const;
    VError GetVolumeFreeSpace(int64_t* outBytes, bool inWithQuotas = true) const;
    VError MAC_SetPermissions(uint16_t inMode) const;
    VError MAC_GetPermissions(uint16_t* outMode) const;
    // Nothing is revealed on Linux: 656, false.
    bool RevealInFinder(bool inSelectFirstFile = false) const;

    // When ioFolder names a link to a folder, replaces it by a folder on the
    // target; a folder that carries a file system hands it on to a target
    // inside its root, and a target outside counts as unresolved (EXDEV).
    static VError ResolveAliasFolder(VFolder** ioFolder, bool inDeleteDeadAlias);
    static VFolder* CreateAndResolveAlias(const VFolder& inParent, const VString& inName);

    const XLinuxFolder& GetImpl() const { return fImpl; }

private:
    VError Report(int32_t inNative, VError inAction, std::initializer_list<VFileError::Param> inParams = {}) const;
    VError CopyInto(const VFolder& inTarget, uint32_t inOptions) const;
    // Records a copy of this missing folder: 650 (folder not found), action 605.
    VError ReportMissing(const VFolder& inDestination) const;

    VFilePath fPath;
    VFileSystem* fFileSystem = nullptr;
    XLinuxFolder fImpl{this};
};

// Walks the files of one folder with a current-file cursor.
template <class T, class XIterator>
class VFSObjectIterator : public VObject {
public:
    VFSObjectIterator(const VFolder* inFolder, uint32_t inOptions) : fFolder(inFolder), fOptions(inOptions)
    {
        fFolder->Retain();
        fIterator = new XIterator(inFolder, inOptions);
        _Next();
    }
    VFSObjectIterator(const VFSObjectIterator&) = delete;
    VFSObjectIterator& operator=(const VFSObjectIterator&) = delete;
    ~VFSObjectIterator() override
    {
        delete fIterator;
        if (fCurrent != nullptr)
            fCurrent->Release();
        fFolder->Release();
    }

    T* Current() const { return fCurrent; }
    T* operator->() const { return fCurrent; }
    bool IsValid() const { return fCurrent != nullptr; }
    int32_t GetCount() const { return fCount; }
    VFSObjectIterator& operator++()
    {
        _Next();
        return *this;
    }

    void _Next()
    {
        if (fIterator == nullptr)
            return;
        if (fCurrent != nullptr)
            fCurrent->Release();
        fCurrent = fIterator->Next();
        if (fCurrent == nullptr) {
            delete fIterator;
            fIterator = nullptr;
        } else {
            ++fCount;
        }
    }

private:
    const VFolder* fFolder;
    T* fCurrent = nullptr;
    int32_t fCount = 0;
    uint32_t fOptions;
    XIterator* fIterator = nullptr;
};

class VFileIterator : public VFSObjectIterator<VFile, XLinuxFileIterator> {
public:
    VFileIterator(const VFolder* inFolder, uint32_t inOptions = FI_NORMAL_FILES)
        : VFSObjectIterator(inFolder, inOptions)
    {
    }
};

class VFolderIterator : public VFSObjectIterator<VFolder, XLinuxFolderIterator> {
public:
    VFolderIterator(const VFolder* inFolder, uint32_t inOptions = FI_WANT_FOLDERS)
        : VFSObjectIterator(inFolder, inOptions)
    {
    }
};

} // namespace qurn
