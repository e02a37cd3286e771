// VFileSystem.h - a named root folder with flags and an optional byte quota.
//
// Files and folders that carry a file system stay inside its root: the
// objects derived from them carry it only while it authorizes their paths,
// and every disk call they make resolves beneath the root, so that no "..",
// no link and no link swapped in meanwhile leads out (XLinuxFile.h).
// Authorization compares path units exactly: case, composition and
// collation never make two paths the same.
//
// Name, root and flags never change after creation; only the remaining quota
// changes, by compare-exchange, so that tasks sharing a file system never
// pass its quota together.
//
// Reference counted: made with a count of 1, deleted at 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "IRefCountable.h"
#include "VError.h"
#include "VFilePath.h"
#include "VObject.h"
#include "VString.h"

namespace qurn
{

class VURL;

// File-system codes of component "qurn".
constexpr VError VE_FS_BAD_PATH = MakeToolboxError(680);        // empty text, or no valid path
constexpr VError VE_FS_OUTSIDE_ROOT = MakeToolboxError(681);    // the path leads outside the root
constexpr VError VE_FS_NOT_FOUND = MakeToolboxError(682);       // nothing at the path
constexpr VError VE_FS_NOT_WRITABLE = MakeToolboxError(684);    // Request, Relinquish without flag 1
constexpr VError VE_FS_QUOTA_EXCEEDED = MakeToolboxError(685);  // Request beyond the remaining bytes
constexpr VError VE_FS_INVALID_NAME = MakeToolboxError(686);    // Create: empty, null or with "/"
constexpr VError VE_FS_DEFINITION_FILE = MakeToolboxError(687); // the definition file failed

// Flags of a file system; other bits are kept and ignored.
constexpr uint32_t eFSWritable = 1;      // Request and Relinquish allowed
constexpr uint32_t eFSRedefinable = 2;   // a later definition of the name replaces it
constexpr uint32_t eFSTemporaryRoot = 4; // the root is deleted with the file system
constexpr uint32_t eFSPrivate = 16;      // not seen by lookups that exclude private ones

class VFileSystem : public VObject, public IRefCountable
{
public:
    // A new file system (count 1) and 0 in *outError; null and 686 (recorded,
    // with "name") for a null or empty name or one that holds "/". The root
    // is taken as given; remaining = quota - used, 0 when used passes quota.
    static VFileSystem* Create(const VString& inName, const VFilePath& inRoot, uint32_t inFlags,
                               uint32_t inQuota, uint32_t inUsed, VError* outError = nullptr);
    // Checks nothing; Create is the way in.
    VFileSystem(const VString& inName, const VFilePath& inRoot, uint32_t inFlags, uint32_t inQuota,
                uint32_t inUsed);
    // With flag 4, deletes the root folder and its contents (errors dropped).
    ~VFileSystem() override;

    VFileSystem(const VFileSystem&) = delete;
    VFileSystem& operator=(const VFileSystem&) = delete;

    const VString& GetName() const { return fName; }
    const VFilePath& GetRoot() const { return fRoot; }
    uint32_t GetFlags() const { return fFlags; }
    uint32_t GetQuota() const { return fQuota; }
    uint32_t GetRemaining() const { return fRemaining.load(std::memory_order_acquire); }
    bool IsWritable() const { return (fFlags & eFSWritable) != 0; }
    bool IsRedefinable() const { return (fFlags & eFSRedefinable) != 0; }
    bool IsPrivate() const { return (fFlags & eFSPrivate) != 0; }

    // Returned, never recorded: 684 without flag 1; 0 with no change for
    // quota 0; Request: 685 when fewer bytes remain (nothing taken), else
    // takes them; Relinquish gives them back, stopping at 2^32 - 1.
    VError Request(uint32_t inSize);
    VError Relinquish(uint32_t inSize);

    // The path is the root or lies below it, units compared exactly (a valid
    // root folder path and a valid path). The text alone: the disk calls of
    // the objects that carry this file system refuse links that lead out.
    bool IsAuthorized(const VFilePath& inPath) const;
    // Whether reaching the path on the disk (its folders, and a final link)
    // leaves the root; a missing item does not.
    bool LeadsOut(const VFilePath& inPath) const;

    // A POSIX text into a path inside the root: "/" is the root, a text that
    // starts with "/" is taken from the root, any other from inBase.
    // 680 (recorded) for an empty text or no valid path; 681 (recorded) for a
    // path outside the root, or one whose disk resolution leads out of it
    // through a link; 682 when nothing is there (recorded only with
    // inThrowIfNotFound). A file path naming a folder becomes that folder's
    // path. outPath is written even when a later step fails.
    VError ParsePosixPath(const VString& inText, const VFilePath& inBase, bool inThrowIfNotFound,
                          VFilePath& outPath) const;
    // POSIX text relative to a base folder into outPath; a final "." or ".."
    // is a step to a folder, as the system reads it.
    static void FromPosixText(const VFilePath& inBase, const VString& inText, VFilePath& outPath);
    // The same with the URL's path, decoded, in POSIX form.
    VError ParseURL(const VURL& inURL, const VFilePath& inBase, bool inThrowIfNotFound,
                    VFilePath& outPath) const;

private:
    VString fName;
    VFilePath fRoot;
    uint32_t fQuota;
    uint32_t fFlags;
    std::atomic<uint32_t> fRemaining;
};

} // namespace qurn
