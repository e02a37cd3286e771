/*
 * Keeps a named root with a byte budget and turns outside text into paths beneath that root.
 * ParseURL feeds ParsePosixPath, which builds the path through FromPosixText, tests its text with
 * IsAuthorized and only then asks the disk through XLinuxItem, so a link that leads out is found
 * after the text has passed. Request and Relinquish share one atomic counter and retry instead of
 * locking.
 */
#include "VFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "StErrorContextInstaller.h"
#include "StPackedDictionaryKey.h"
#include "VErrorBase.h"
#include "VFolder.h"
#include "VURL.h"
#include "VValueBag.h"
#include "XLinuxFile.h"

namespace qurn
{

namespace
{

// Records a file-system error with one text parameter and returns its code.
VError RecordWith(VError inCode, const char* inName, const VString& inValue)
{
    VErrorBase* error = new VErrorBase(inCode, 0);
    error->GetBag()->SetAttribute(StPackedDictionaryKey(inName), inValue);
    _PushRetainedError(error);
    return inCode;
}

} // namespace

VFileSystem* VFileSystem::Create(const VString& inName, const VFilePath& inRoot, uint32_t inFlags,
                                 uint32_t inQuota, uint32_t inUsed, VError* outError)
{
    // FindUniChar answers a 1-based position, so a leading "/" gives 1 and is refused too. A name
    // with "/" could not be found from "/<name>/<path>" text, where the second slash ends the
    // name.
    if (inName.IsNull() || inName.IsEmpty() || inName.FindUniChar(u'/') > 0)
    {
        const VError error = RecordWith(VE_FS_INVALID_NAME, "name", inName);
        if (outError != nullptr)
            *outError = error;
        return nullptr;
    }
    if (outError != nullptr)
        *outError = VE_OK;
    return new VFileSystem(inName, inRoot, inFlags, inQuota, inUsed);
}

VFileSystem::VFileSystem(const VString& inName, const VFilePath& inRoot, uint32_t inFlags, uint32_t inQuota,
                         uint32_t inUsed)
    : fName(inName), fRoot(inRoot), fQuota(inQuota), fFlags(inFlags),
      fRemaining(inUsed > inQuota ? 0
                                  : inQuota - inUsed) // a budget already spent leaves nothing, never a wrap
{
}

VFileSystem::~VFileSystem()
{
    if ((fFlags & eFSTemporaryRoot) == 0)
        return;
    StErrorContextInstaller dropped(false, false);
    // The folder is made without the file system: this object's count has already reached 0, and a
    // folder carrying it would retain and release it once more.
    VFolder root(fRoot);
    if (root.Exists())
        root.Delete(true);
}

VError VFileSystem::Request(uint32_t inSize)
{
    if (!IsWritable())
        return VE_FS_NOT_WRITABLE;
    if (fQuota == 0)
        return VE_OK;
    uint32_t remaining = fRemaining.load(std::memory_order_acquire);
    // A failed exchange reloads remaining, so the test runs again on the fresh value. With 100
    // left and two tasks asking for 60, the slower one reloads 40 and is refused.
    do
    {
        if (remaining < inSize)
            return VE_FS_QUOTA_EXCEEDED;
    } while (!fRemaining.compare_exchange_weak(remaining, remaining - inSize, std::memory_order_acq_rel));
    return VE_OK;
}

VError VFileSystem::Relinquish(uint32_t inSize)
{
    if (!IsWritable())
        return VE_FS_NOT_WRITABLE;
    if (fQuota == 0)
        return VE_OK;
    constexpr uint32_t kMost = std::numeric_limits<uint32_t>::max();
    uint32_t remaining = fRemaining.load(std::memory_order_acquire);
    uint32_t next = 0;
    do
    {
        // The room is compared before adding, since the sum could wrap: 4294967290 plus 10 stops
        // at 4294967295.
        next = inSize > kMost - remaining ? kMost : remaining + inSize;
    } while (!fRemaining.compare_exchange_weak(remaining, next, std::memory_order_acq_rel));
    return VE_OK;
}

bool VFileSystem::IsAuthorized(const VFilePath& inPath) const
{
    return inPath.IsSameOrChildOf(fRoot);
}

bool VFileSystem::LeadsOut(const VFilePath& inPath) const
{
    if (!IsAuthorized(inPath))
        return true;
    if (inPath.GetPath().EqualToStringRaw(fRoot.GetPath()))
        return false;
    XLinuxItem item(this);
    struct stat info
    {
    };
    int32_t status = item.Resolve(inPath);
    if (status == 0)
        status = item.StatTarget(info);
    // EXDEV alone means that the root was left; a missing item answers false, so a path still to
    // be created passes.
    return status == EXDEV;
}

void VFileSystem::FromPosixText(const VFilePath& inBase, const VString& inText, VFilePath& outPath)
{
    VString text(inText);
    const int32_t length = text.GetLength();
    const UniChar* units = text.GetCPointer();
    int32_t start = length;
    while (start > 0 && units[start - 1] != u'/')
        --start;
    const int32_t last = length - start;
    // For "docs/.." the scan stops at start 5 and last is 2, so the text becomes "docs/../" and
    // ends as a folder path. A name such as "b.." has last 3 and stays as it is.
    if ((last == 1 && units[start] == u'.') ||
        (last == 2 && units[start] == u'.' && units[start + 1] == u'.'))
        text.AppendUniChar(u'/');
    outPath.FromRelativePath(inBase, text, FPS_POSIX);
}

VError VFileSystem::ParsePosixPath(const VString& inText, const VFilePath& inBase, bool inThrowIfNotFound,
                                   VFilePath& outPath) const
{
    if (inText.IsNull() || inText.IsEmpty())
        return vThrowError(VE_FS_BAD_PATH);
    if (inText.GetCPointer()[0] == u'/')
    {
        if (inText.GetLength() == 1)
            outPath = fRoot;
        else
        {
            // Without its first slash the text is relative: under "Root:srv:" the text "/a/b"
            // gives "Root:srv:a:b". With the slash, FromRelativePath would read it as a whole path
            // from the volume.
            VString rest(inText);
            rest.Remove(1, 1);
            FromPosixText(fRoot, rest, outPath);
        }
    }
    else
    {
        FromPosixText(inBase, inText, outPath);
    }
    if (!outPath.IsValid())
        return vThrowError(VE_FS_BAD_PATH);
    if (!IsAuthorized(outPath))
        return vThrowError(VE_FS_OUTSIDE_ROOT);

    // What is there, reached beneath the root as the objects reach it.
    struct stat info
    {
    };
    int32_t status = 0;
    if (outPath.GetPath().EqualToStringRaw(fRoot.GetPath()))
    {
        status = ::stat(XLinuxItem::PosixOf(fRoot).c_str(), &info) == 0 ? 0 : kNativeFileNotFound;
    }
    else
    {
        XLinuxItem item(this);
        status = item.Resolve(outPath);
        if (status == 0)
            status = item.StatTarget(info);
    }
    if (status == EXDEV)
        return vThrowError(VE_FS_OUTSIDE_ROOT);
    if (status == 0 && S_ISDIR(info.st_mode))
    {
        if (!outPath.IsFolder())
        {
            // A POSIX name of a folder without its trailing "/" names the folder.
            VString folder(outPath.GetPath());
            folder.AppendUniChar(u':');
            outPath.FromFullPath(folder, FPS_COLON);
        }
        return VE_OK;
    }
    // A file found under a folder path, as for "notes.txt/", does not count and falls through to
    // not found.
    if (status == 0 && outPath.IsFile())
        return VE_OK;
    return inThrowIfNotFound ? vThrowError(VE_FS_NOT_FOUND) : VE_FS_NOT_FOUND;
}

VError VFileSystem::ParseURL(const VURL& inURL, const VFilePath& inBase, bool inThrowIfNotFound,
                             VFilePath& outPath) const
{
    VString text;
    // The text is decoded before it is parsed, so escaped dots and slashes meet the same checks as
    // plain ones.
    inURL.GetRelativePath(text, eURLPosix, false);
    return ParsePosixPath(text, inBase, inThrowIfNotFound, outPath);
}

} // namespace qurn
