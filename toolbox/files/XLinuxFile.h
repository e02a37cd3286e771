// XLinuxFile.h - the Linux part of files and open files, and the resolver
// that every disk call of files, folders and iterators goes through.
//
// Resolver. An item is reached as its parent folder, opened O_PATH, plus its
// last name; every call is then an *at call on that pair. What acts on the
// item itself (exists, delete, rename, move, times, permissions, links) never
// follows a final symbolic link; what reads or writes content does, to the
// file the link names. No file is ever made through a link: a final link to
// a missing file, or a loop of links, is refused by whatever writes content
// (Open with FO_CREATE_IF_MISSING, whole content): -43, ELOOP, and the link
// stays as it was.
//
// Confinement. An item of an object that carries a file system (VFileSystem)
// is resolved beneath that file system's root: the root is opened O_PATH by
// its path, then the parent (and an item whose final link is followed) is
// opened from it with openat2(RESOLVE_BENEATH|RESOLVE_NO_MAGICLINKS). Where
// the kernel lacks openat2 (ENOSYS, or EPERM under a seccomp filter) the same
// is done by a walk, a component at a time with O_NOFOLLOW, each link read
// from the descriptor just opened and followed only while it stays beneath
// the root. Absolute links that lead back beneath the root are followed by the
// walk (openat2 refuses every absolute link, so its EXDEV is checked by the
// walk). Anything that would leave the root answers EXDEV. The root itself is
// reached by its path: it is the file system's own definition.
//
// Results are bare native codes (MakeNativeStatus) or 0: -43 file not found
// (also: the item is a folder), -120 parent folder not found, -39 end of
// file, -1 an access outside 0 to 3, else the errno of the failing call. The
// portable objects turn them into recorded file errors (VFileError).
//
// Writes never lose a file: whole content, copies and links are made under a
// sibling "<UUID>.temp" (O_EXCL), synced, then renamed over the destination
// (whole content is written in place where a sibling would change the file's
// owner, rights or links; see ReplaceContent).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "VError.h"
#include "VFilePath.h"

namespace qurn {

class VFile;
class VFileDesc;
class VFileSystem;
class VTime;

// The access of an opened file.
enum FileAccess : int32_t {
    FA_READ = 0,          // read only
    FA_READ_WRITE = 1,    // read and write; an exclusive lock on the whole file
    FA_SHARED = 2,        // shared read and write; a shared lock
    FA_MAX_READ_WRITE = 3 // read and write with an exclusive lock when allowed, else read with a shared one
};

// Option bits of Open, Create, copies and moves.
constexpr uint32_t FO_RESOURCE_FORK = 1; // Open: the resource fork (there is none here)
constexpr uint32_t FO_CREATE_IF_MISSING = 2;
constexpr uint32_t FO_OVERWRITE = 4; // Open: truncate; Create: empty in place; copies, moves: replace
constexpr uint32_t FO_SYNCHRONOUS = 32;

// Classic statuses that the file calls answer where the errno would not say it.
constexpr int32_t kNativeFileNotFound = -43;
constexpr int32_t kNativeFolderNotFound = -120;
constexpr int32_t kNativeEndOfFile = -39;
constexpr int32_t kNativeBadAccess = -1;

// One item: its parent folder opened O_PATH and its last name (UTF-8).
class XLinuxItem {
public:
    XLinuxItem() = default;
    // An item confined beneath the root of inFileSystem when it is not null
    // (not retained: the object that carries it outlives the item).
    explicit XLinuxItem(const VFileSystem* inFileSystem) : fFileSystem(inFileSystem) {}
    XLinuxItem(const XLinuxItem&) = delete;
    XLinuxItem& operator=(const XLinuxItem&) = delete;
    ~XLinuxItem();

    // Opens the parent of inPath (a file or a folder path). 0, -120 when the
    // parent is missing or not a folder, -37 for an invalid path, else errno.
    int32_t Resolve(const VFilePath& inPath);
    // The same from a folder path and a system name given apart: -37 for a
    // name that would name another item (empty, ".", "..", holding "/" or
    // U+0000).
    int32_t Resolve(const VFilePath& inFolder, const std::string& inName);

    // Resolves a path that must name a file: 0, -43 when it is missing, is a
    // folder or has no parent folder, else errno. outStat describes the item
    // itself, or with inFollow the item a final link names.
    int32_t ResolveFile(const VFilePath& inPath, struct stat& outStat, bool inFollow = false);

    int Parent() const { return fParent; }
    const char* Name() const { return fName.c_str(); }
    const std::string& GetName() const { return fName; }

    // Opens the item with inFlags (O_CLOEXEC added): a final link is followed
    // unless O_NOFOLLOW is given (or O_CREAT|O_EXCL), and for a confined item
    // only beneath the root. A descriptor, or -1 with errno set (EXDEV for an
    // escape).
    int OpenItem(int inFlags, mode_t inMode = 0) const;

    // The path of inRealPath (a path with every link resolved, as /proc
    // gives it) by which this item's file system names it: below the root as
    // written, when it lies below the root's real path; empty when it does
    // not. Unchanged for an item without file system.
    std::string NamedBeneathRoot(const std::string& inRealPath) const;

    // The item itself (links not followed): 0, -43 when missing, else errno.
    int32_t StatItem(struct stat& outStat) const;
    // The item with a final link followed: 0, -43 when missing, else errno.
    int32_t StatTarget(struct stat& outStat) const;
    // A real descriptor of the parent folder, for fsync; -1 on failure.
    int OpenParentForSync() const;

    // UTF-8 POSIX path of a path.
    static std::string PosixOf(const VFilePath& inPath);
    // A fresh sibling name "<UUID>.temp".
    static std::string TempName();

    // Test switches: confined items walk instead of calling openat2; the walk
    // calls the hook (when set) with the descriptor of the folder it is in and
    // the name it is about to open.
    static void SetBeneathWalkForced(bool inForced);
    using WalkHook = void (*)(int inFolder, const char* inName);
    static void SetWalkHook(WalkHook inHook);

private:
    int32_t ResolveBeneath(const VFilePath& inFolder);

    int fParent = -1;
    std::string fName;
    const VFileSystem* fFileSystem = nullptr;
    int fRoot = -1;            // the root, opened O_PATH, for a confined item
    std::string fRootText;     // the root's POSIX path, ending with "/"
    std::string fBeneath;      // the item's path below the root ("" for the root itself)
};

// Opens inRelative (UTF-8, "/" between components) beneath the folder
// inRoot, whose POSIX path is inRootText (ending with "/"), as the head of
// this file says. A descriptor, or -1 with errno set.
int OpenBeneath(int inRoot, const std::string& inRootText, const std::string& inRelative, int inFlags,
                mode_t inMode = 0);

// Text of UTF-8 bytes (names and paths of the system).
VString FromUTF8(const std::string& inBytes);

// Names of the colon form and of the system. A colon path cannot hold the
// ":" of a Linux name: it holds "/" in its place ("12:30.log" is "12/30.log"
// in a colon path), and a colon name never holds a "/" of its own.
// The system's name (UTF-8) of a colon-form name.
std::string PosixNameOf(const VString& inColonName);
// The colon-form name of a system name.
VString ColonNameOf(const std::string& inPosixName);

// Current errno as a bare code.
VError LastNativeStatus();

// The POSIX path of inPath, made on first need and installed in ioCache by
// compare-exchange (a task that loses the race frees its copy).
const std::string& CachedPosixPath(std::atomic<std::string*>& ioCache, const VFilePath& inPath);

// Times of the system to and from toolbox times (whole seconds, UTC).
void TimeFromUnix(const struct timespec& inTime, VTime& outTime);
struct timespec UnixFromTime(const VTime& inTime);

// Closes a descriptor at the end of a scope.
class StFD {
public:
    explicit StFD(int inFD = -1) : fFD(inFD) {}
    StFD(const StFD&) = delete;
    StFD& operator=(const StFD&) = delete;
    ~StFD() { Reset(); }
    void Reset(int inFD = -1)
    {
        if (fFD >= 0)
            ::close(fFD);
        fFD = inFD;
    }
    int Release()
    {
        const int fd = fFD;
        fFD = -1;
        return fd;
    }
    int Get() const { return fFD; }

private:
    int fFD;
};


class XLinuxFile {
public:
    explicit XLinuxFile(const VFile* inOwner) : fOwner(inOwner) {}
    XLinuxFile(const XLinuxFile&) = delete;
    XLinuxFile& operator=(const XLinuxFile&) = delete;
    ~XLinuxFile();

    // inMode: the mode of a new file before the umask.
    VError Create(uint32_t inOptions, mode_t inMode = 0666) const;
    VError Open(int32_t inAccess, uint32_t inOptions, VFileDesc** outDesc) const;
    // inDest: a file path names the copy; a folder path keeps this file's name.
    // On success outFile (when given) receives a new file on the new path. A
    // link is copied as the file it names, or with inLinkAsLink as a link
    // with the same text (a dangling one too).
    VError Copy(const VFilePath& inDest, VFile** outFile, uint32_t inOptions, bool inLinkAsLink = false) const;
    VError Move(const VFilePath& inDest, VFile** outFile, uint32_t inOptions) const;
    VError Rename(const VString& inName, VFile** outFile) const;
    VError Delete() const;
    VError Exchange(const VFile& inOther) const;
    bool Exists() const;

    VError GetSize(int64_t* outSize) const;
    VError GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const;
    // The creation time cannot be set on Linux: it is ignored.
    VError SetTimeAttributes(const VTime* inModification, const VTime* inCreation, const VTime* inAccess) const;
    VError GetFileAttributes(uint32_t& ioAttributes) const;
    VError SetFileAttributes(uint32_t inAttributes) const;
    VError GetVolumeFreeSpace(int64_t* outFree, int64_t* outTotal) const;
    VError GetKind(uint32_t* outType) const;
    VError GetCreator(uint32_t* outCreator) const;
    VError SetKind(uint32_t inType) const;
    VError SetCreator(uint32_t inCreator) const;
    VError GetPermissions(uint16_t* outMode) const;
    VError SetPermissions(uint16_t inBits) const;
    bool IsWritableByAll() const;

    VError CreateAlias(const VFilePath& inTarget) const;
    VError ResolveAlias(VFilePath& outTarget) const;
    bool IsAliasFile() const;

    // Replaces the whole content by the given parts; a missing file is made.
    // A final link is followed to the file it names (found by its real path
    // below the root's real path in a file system), which must exist: a link
    // to a missing file answers -43, a loop of links ELOOP, and the link is
    // left as it is. The caller must be allowed to write the file itself: the kernel is
    // asked (faccessat) without the file being opened for writing, so a
    // program that runs is replaced as any file is. A temp sibling that
    // takes the file's owner, group, mode and extended attributes is written,
    // synced and renamed over it, the folder synced, so that a failure never
    // leaves a partial file; a file with more than one link, or whose
    // attributes a sibling cannot take (another user's file), is written in
    // place under the lock of an open for writing (which a program that runs
    // refuses: ETXTBSY). outAction receives the descriptor action code of the
    // failing step.
    VError ReplaceContent(const void* const* inParts, const size_t* inSizes, int inCount, VError& outAction) const;

    // The file opened for a whole read in one open(2) of its cached path,
    // when it is a regular file: what Resolve plus an openat of the name
    // reach for content (the parent's links and a final link followed), so no
    // link is followed here that the resolver would refuse. outSize receives
    // its size. Null when the path cannot be taken this way or anything fails
    // (missing, a folder, not a regular file, no access): the caller then
    // goes through Open, which records the failure.
    VFileDesc* OpenRegularForRead(int64_t& outSize) const;

    // The POSIX path when the file exists, else -43.
    VError GetPosixPath(VString& outPath) const;
    // The cached UTF-8 POSIX path of the owner's path.
    const std::string& PosixPath() const;

private:
    const VFilePath& Path() const;
    VFileSystem* FileSystem() const;
    VError Transfer(const VFilePath& inDest, VFile** outFile, uint32_t inOptions, bool inMove,
                    bool inLinkAsLink) const;
    VError GetFinderInfo(uint32_t outCodes[2]) const;
    VError SetFinderCode(int inIndex, uint32_t inCode) const;

    const VFile* fOwner;
    mutable std::atomic<std::string*> fPosixPath{nullptr};
};

// The open file under a VFileDesc: a descriptor and the position where the
// last transfer ended. Transfers loop over short counts and EINTR.
class XLinuxFileDesc {
public:
    explicit XLinuxFileDesc(int inFD) : fFD(inFD) {}
    XLinuxFileDesc(const XLinuxFileDesc&) = delete;
    XLinuxFileDesc& operator=(const XLinuxFileDesc&) = delete;
    ~XLinuxFileDesc();

    int GetFD() const { return fFD; }
    int32_t GetSize(int64_t& outSize) const;
    int32_t SetSize(int64_t inSize) const;
    // A short read at the end answers -39 with the count read.
    int32_t Read(void* outBuffer, int64_t inCount, int64_t inPosition, bool inAtMark, int64_t& outDone);
    int32_t Write(const void* inBytes, int64_t inCount, int64_t inPosition, bool inAtMark, int64_t& outDone);
    int64_t GetPos() const { return fPos; }
    int32_t SetPos(int64_t inOffset, bool inFromStart);
    int32_t Flush() const;

private:
    int fFD;
    int64_t fPos = 0;
};

} // namespace qurn
