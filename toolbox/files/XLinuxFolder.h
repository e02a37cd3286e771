// XLinuxFolder.h - the Linux part of folders, the iterators over a folder's
// entries, and the system folders.
//
// A folder is reached through the resolver of XLinuxFile.h: its parent opened
// O_PATH plus its name. The root folder has no parent: it is opened as "/".
// Results are bare native codes: 0, -120 the folder (or its parent) is
// missing, -43 an item that is not a folder, -37 an invalid path, else errno.
//
// Recursive deletion and copies walk directory descriptors opened
// O_NOFOLLOW|O_DIRECTORY: a link met in a walk is an entry of its own (removed,
// or copied as a link), never entered.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "VError.h"
#include "VFilePath.h"
#include "XLinuxFile.h"

namespace qurn {

class VFile;
class VFileSystem;
class VFolder;
class VTime;

// Iteration options of files and folders.
constexpr uint32_t FI_WANT_FOLDERS = 2;
constexpr uint32_t FI_WANT_FILES = 4;
constexpr uint32_t FI_WANT_INVISIBLES = 8;
constexpr uint32_t FI_RESOLVE_ALIASES = 16;
constexpr uint32_t FI_ITERATE_DELETE = 32;
constexpr uint32_t FI_NORMAL_FILES = FI_WANT_FILES | FI_RESOLVE_ALIASES;

class XLinuxFolder {
public:
    explicit XLinuxFolder(const VFolder* inOwner) : fOwner(inOwner) {}
    XLinuxFolder(const XLinuxFolder&) = delete;
    XLinuxFolder& operator=(const XLinuxFolder&) = delete;
    ~XLinuxFolder();

    // A folder at the path; a link to a folder counts only with the flag.
    bool Exists(bool inResolveAliases) const;
    // Whether the folder (a link to one followed) holds no entry at all,
    // whatever its name; true when it cannot be listed (removing it then
    // tells whether it was empty).
    bool HoldsNothing() const;
    // One level, in an existing parent; inMode before the umask.
    int32_t Create(mode_t inMode = 0777) const;
    // The empty folder itself.
    int32_t Delete() const;
    // Deletes the files, and with inRecursive the subfolders with everything
    // in them, walking descriptors (see the head of this file).
    int32_t DeleteContents(bool inRecursive) const;
    int32_t MoveToTrash() const;
    // Never replaces what is there (RENAME_NOREPLACE); EXDEV across file systems.
    int32_t Rename(const VString& inName, VFilePath& outPath) const;
    int32_t Move(const VFilePath& inDestFolder, const VString& inName, VFilePath& outPath) const;
    // Swaps this folder with another item of the same file system (RENAME_EXCHANGE).
    int32_t Exchange(const VFilePath& inOther) const;
    int32_t SetTimeAttributes(const VTime* inModification, const VTime* inAccess) const;
    int32_t GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const;
    int32_t GetVolumeSizes(int64_t* outFree, int64_t* outTotal) const;
    int32_t GetPermissions(uint16_t& outMode) const;
    int32_t SetPermissions(uint16_t inMode) const;
    int32_t MakeWritableByAll() const;
    bool IsWritableByAll() const;
    int32_t IsHidden(bool& outHidden) const;

    // The cached UTF-8 POSIX path, ending with "/".
    const std::string& PosixPath() const;

    // A system folder's path (see VFolder::RetainSystemFolder); -120 when there
    // is none or it is missing and not to be made.
    static int32_t GetSystemFolder(int32_t inKind, bool inCreate, bool inPreferencesInSupport, VFilePath& outPath);

    // Test hook: called by recursive deletion between listing a folder and
    // descending into one of its subfolders, with the subfolder's parent
    // descriptor and name.
    using DescendHook = void (*)(int inParent, const char* inName);
    static void SetDescendHook(DescendHook inHook);

private:
    // Opens the folder itself with inFlags (O_PATH or O_RDONLY, O_DIRECTORY added).
    int32_t OpenSelf(int inFlags, bool inFollow, StFD& outFD) const;
    const VFilePath& Path() const;
    VFileSystem* FileSystem() const;

    const VFolder* fOwner;
    mutable std::atomic<std::string*> fPosixPath{nullptr};
};

// One level of a folder's entries: the folders (inFolders) or the files.
// Reads the folder's directory descriptor; d_type, else fstatat without
// following. Without option 16 a link is a file; with it its target, a
// dangling one skipped. Invisible: a name that starts with ".". Option 32
// reads the whole listing before the first item is handed out. With a file
// system the folder is opened beneath its root, and only items strictly below
// the root are handed out (a resolved link that leads out is skipped).
class XLinuxItemIterator {
public:
    XLinuxItemIterator(const VFilePath& inFolder, uint32_t inOptions, bool inFolders,
                       const VFileSystem* inFileSystem = nullptr);
    XLinuxItemIterator(const XLinuxItemIterator&) = delete;
    XLinuxItemIterator& operator=(const XLinuxItemIterator&) = delete;
    ~XLinuxItemIterator();

    // The path of the next item, false at the end.
    bool NextPath(VFilePath& outPath);
    // The name alone (UTF-8) of the last item handed out.
    const std::string& LastName() const { return fLastName; }
    uint32_t GetCount() const { return fCount; }

private:
    bool NextName(std::string& outName, unsigned char& outType);

    VFilePath fFolder;
    const VFileSystem* fFileSystem;
    std::string fPosixFolder;
    uint32_t fOptions;
    bool fFolders;
    int fFD = -1;
    void* fDir = nullptr;
    std::vector<std::pair<std::string, unsigned char>> fListing;
    size_t fNext = 0;
    uint32_t fCount = 0;
    std::string fLastName;
};

class XLinuxFolderIterator {
public:
    XLinuxFolderIterator(const VFolder* inFolder, uint32_t inOptions);
    // A new folder, or null at the end.
    VFolder* Next();
    uint32_t GetCount() const { return fItems.GetCount(); }

private:
    VFileSystem* fFileSystem;
    XLinuxItemIterator fItems;
};

class XLinuxFileIterator {
public:
    XLinuxFileIterator(const VFolder* inFolder, uint32_t inOptions);
    // A new file, or null at the end.
    VFile* Next();
    uint32_t GetCount() const { return fItems.GetCount(); }

private:
    VFileSystem* fFileSystem;
    XLinuxItemIterator fItems;
};

} // namespace qurn
