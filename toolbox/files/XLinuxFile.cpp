/*
 * Carries out file operations on Linux with system calls that work from an open folder descriptor
 * and a name. XLinuxItem turns a path into such a pair, and the XLinuxFile methods resolve one
 * afresh for nearly every call, so what happens later to the folders above does not redirect the
 * operation. When a file system is set, lookups stay beneath its root, by openat2 or by a walk
 * that opens one component at a time. New content and copies are built under a temporary sibling
 * name and renamed into place where possible. Helpers answer 0, an errno value or a kNative code,
 * which the public methods turn into a VError; errno must therefore be read before another call
 * can change it. XLinuxFileDesc reads and writes an open file at explicit positions and keeps its
 * own mark.
 */
#include "XLinuxFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "VFile.h"
#include "VFileDesc.h"
#include "VFileSystem.h"
#include "VTime.h"
#include "VUUID.h"

namespace qurn {

namespace {

// Shares the int32_t status with errno values; those are positive, so a negative code cannot be
// mistaken for one.
constexpr int32_t kNativeBadName = -37;
// Linux offers the "user." attributes on regular files and folders but not on symbolic links,
// which is why the methods using this name treat links apart.
constexpr const char* kFinderInfoName = "user.qurn.finfo";

// A failed call must not come back as 0, which means success throughout; EIO stands in when errno
// was left at 0.
int32_t Errno() { return errno != 0 ? errno : EIO; }

// "/proc/self/fd/N": reaches the item behind an O_PATH descriptor.
std::string ProcPath(int inFD)
{
    // The prefix takes 14 characters and an int at most 11 more, so 48 leaves room for the
    // terminator.
    char text[48];
    std::snprintf(text, sizeof(text), "/proc/self/fd/%d", inFD);
    return text;
}

// Writes every byte at inPosition on, over short counts and EINTR.
int32_t WriteAll(int inFD, const void* inBytes, size_t inCount, int64_t inPosition, int64_t& outDone)
{
    // outDone is kept current on failure too, so a caller knows how far the bytes got. With 10
    // bytes for position 100 and a first write of 4, the next call sends the 6 bytes from index 4
    // to position 104.
    const char* bytes = static_cast<const char*>(inBytes);
    outDone = 0;
    while (static_cast<size_t>(outDone) < inCount) {
        // pwrite leaves the descriptor's own offset alone, so the position has to be worked out
        // anew for each round.
        const ssize_t done = ::pwrite(inFD, bytes + outDone, inCount - static_cast<size_t>(outDone),
                                      inPosition + outDone);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return Errno();
        }
        // No progress and no error would repeat forever; it is reported as EIO.
        if (done == 0)
            return EIO;
        outDone += done;
    }
    return 0;
}

// Copies the whole of inFrom into inTo (both at 0): copy_file_range, else read and write.
int32_t CopyContent(int inFrom, int inTo, int64_t inSize)
{
    // Both copying methods share this offset, so a change from one to the other goes on where the
    // first stopped.
    int64_t copied = 0;
    bool useRange = true;
    std::vector<char> buffer;
    while (true) {
        if (useRange) {
            // copy_file_range advances the offsets it is given; separate copies keep a failed call
            // from disturbing the shared one, and passing them leaves the descriptors' own offsets
            // unused.
            loff_t in = copied;
            loff_t out = copied;
            const ssize_t done = ::copy_file_range(inFrom, &in, inTo, &out, 1 << 30, 0);
            if (done > 0) {
                copied += done;
                continue;
            }
            // A 0 ends the copy only once the expected size is reached. Some file systems answer 0
            // for files that still have content, so an earlier 0 is checked by plain reads below.
            if (done == 0 && copied >= inSize)
                return 0;
            if (done < 0 && errno == EINTR)
                continue;
            // These four say that this pair of files or this kernel cannot do it; another errno is
            // a real failure and ends the copy.
            if (done < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return Errno();
            useRange = false; // this pair of files needs plain reads and writes
            buffer.resize(1 << 20);
        }
        const ssize_t got = ::pread(inFrom, buffer.data(), buffer.size(), copied);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Errno();
        }
        // The end is where the read finds it, not where inSize put it, so a file that shrank
        // meanwhile ends the copy without an error and one that grew is followed to its new end.
        if (got == 0)
            return 0;
        int64_t written = 0;
        const int32_t status = WriteAll(inTo, buffer.data(), static_cast<size_t>(got), copied, written);
        if (status != 0)
            return status;
        copied += got;
    }
}

// A rename or a new entry survives a crash for certain once the folder holding it has been synced;
// syncing the file covers its content, not its name.
int32_t SyncFolder(const XLinuxItem& inItem)
{
    const StFD folder(inItem.OpenParentForSync());
    if (folder.Get() < 0)
        return Errno();
    return ::fsync(folder.Get()) == 0 ? 0 : Errno();
}

// Gives the new sibling inTo all that the file behind the O_PATH descriptor
// inFrom (described by inOld) has: owner, group, extended attributes (ACLs
// among them) and mode. False when any of it cannot be given.
bool CarryAttributes(int inFrom, int inTo, const struct stat& inOld)
{
    // Works in an order that matters: owner first, then attributes, then mode, then a check of the
    // result. The caller drops the sibling on false, so one that is half prepared does no harm.
    struct stat made{};
    if (::fstat(inTo, &made) != 0)
        return false;
    // An ordinary user may not give files away, so fchown is called just when something differs; a
    // file the caller owns then passes without the right to change owners.
    if ((made.st_uid != inOld.st_uid || made.st_gid != inOld.st_gid) &&
        ::fchown(inTo, inOld.st_uid, inOld.st_gid) != 0)
        return false;
    // An O_PATH descriptor takes no f*xattr calls: its /proc path does.
    const std::string from = ProcPath(inFrom);
    // The first call with no buffer asks for the size of the name list. ENOTSUP means that the
    // file system keeps no extended attributes, so there are none to lose.
    const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
    if (listed < 0 && errno != ENOTSUP)
        return false;
    if (listed > 0) {
        std::vector<char> names(static_cast<size_t>(listed));
        const ssize_t length = ::listxattr(from.c_str(), names.data(), names.size());
        if (length < 0)
            return false;
        // The names lie one after another, each ended by a zero byte: in "user.a", 0, "user.b", 0
        // the first starts at 0 and the next at 6 + 1 = 7.
        for (size_t at = 0; at < static_cast<size_t>(length); at += std::strlen(names.data() + at) + 1) {
            const char* name = names.data() + at;
            const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
            if (size < 0)
                return false;
            std::vector<char> value(static_cast<size_t>(size));
            // An attribute that grew since its size was asked no longer fits and fails with
            // ERANGE; the answer is then false rather than a shortened value.
            const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
            if (got < 0 || ::fsetxattr(inTo, name, value.data(), static_cast<size_t>(got), 0) != 0)
                return false;
        }
    }
    // The mode comes after the owner because a change of owner can clear the set-user-ID and
    // set-group-ID bits. The second fstat is needed since the kernel may drop the set-group-ID bit
    // from a chmod that still succeeds.
    if (::fchmod(inTo, inOld.st_mode & 07777) != 0 || ::fstat(inTo, &made) != 0)
        return false;
    return made.st_uid == inOld.st_uid && made.st_gid == inOld.st_gid &&
           (made.st_mode & 07777) == (inOld.st_mode & 07777);
}

// Whether the caller may write the item behind the O_PATH descriptor inFD,
// by the check that an open for writing makes (rights, ACLs, a read-only
// mount, an immutable file), without opening it: a running program refuses
// an open for writing (ETXTBSY) but not its replacement. errno tells why not.
bool MayWrite(int inFD)
{
    // The empty name with AT_EMPTY_PATH asks about the descriptor itself, and AT_EACCESS uses the
    // effective user and group, as an open would.
    if (::faccessat(inFD, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0)
        return true;
    // These two mean that the question could not be put this way; another errno is the answer
    // itself and stays set for the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A kernel without faccessat2 takes the descriptor's path instead.
    return ::faccessat(AT_FDCWD, ProcPath(inFD).c_str(), W_OK, AT_EACCESS) == 0;
}

// Writes the parts over the open file inFD, under the lock an open for
// writing takes: its size first, then the bytes, then a sync.
VError WriteInPlace(int inFD, const void* const* inParts, const size_t* inSizes, int inCount, VError& outAction)
{
    // Zeroed start and length cover the whole file however long it grows, and the zero process id
    // is required for this kind of lock. The lock belongs to the open file, so closing the
    // descriptor gives it up.
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_SETLK does not wait. A lock held elsewhere may be reported as EACCES or EAGAIN;
    // callers get EAGAIN for both.
    if (::fcntl(inFD, F_OFD_SETLK, &lock) != 0)
        return MakeNativeStatus(errno == EACCES ? EAGAIN : Errno());
    int64_t total = 0;
    for (int i = 0; i < inCount; ++i)
        total += static_cast<int64_t>(inSizes[i]);
    // outAction is set before each step, so that after a failure it tells which step failed.
    outAction = MakeToolboxError(219);
    // Setting the size first removes the tail of a longer old content: parts of 3 and 5 bytes over
    // a file of 20 cut it to 8, and the second part then starts at position 3. From here on the
    // old content is lost, even if a write fails.
    if (::ftruncate(inFD, total) != 0)
        return LastNativeStatus();
    outAction = MakeToolboxError(216);
    int64_t position = 0;
    for (int i = 0; i < inCount; ++i) {
        int64_t done = 0;
        if (const int32_t status = WriteAll(inFD, inParts[i], inSizes[i], position, done); status != 0)
            return MakeNativeStatus(status);
        position += done;
    }
    outAction = MakeToolboxError(217);
    return ::fsync(inFD) == 0 ? VE_OK : LastNativeStatus();
}

// The item's parent and name of inPath's file or of inFolder plus inName.
VFilePath ChildPath(const VFilePath& inFolder, const VString& inName)
{
    VFilePath path(inFolder);
    path.ToSubFile(inName);
    return path;
}

} // namespace

// struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The time is
// taken as UTC and the fraction of a second is dropped. A time gmtime_r cannot express clears
// outTime.
void TimeFromUnix(const struct timespec& inTime, VTime& outTime)
{
    struct tm parts{};
    const time_t seconds = inTime.tv_sec;
    if (::gmtime_r(&seconds, &parts) == nullptr) {
        outTime.Clear();
        return;
    }
    outTime.FromUTCTime(static_cast<int16_t>(parts.tm_year + 1900), static_cast<int16_t>(parts.tm_mon + 1),
                        static_cast<int16_t>(parts.tm_mday), static_cast<int16_t>(parts.tm_hour),
                        static_cast<int16_t>(parts.tm_min), static_cast<int16_t>(parts.tm_sec), 0);
}

// The reverse of TimeFromUnix: timegm reads the fields as UTC, where mktime would apply the local
// time zone. The milliseconds are not carried over, and tv_nsec stays 0.
struct timespec UnixFromTime(const VTime& inTime)
{
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    inTime.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    struct tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    struct timespec result{};
    result.tv_sec = ::timegm(&parts);
    return result;
}

namespace {
// Declared ahead because PosixNameOf uses it before its definition, which stands with the
// resolver's helpers.
std::string UTF8Of(const VString& inText);
} // namespace

// The length is passed along, so the text does not depend on a terminating zero.
VString FromUTF8(const std::string& inBytes)
{
    return VString(inBytes.data(), static_cast<uint32_t>(inBytes.size()), VTC_UTF_8);
}

// A POSIX name cannot hold "/", so the colon name "a/b" becomes "a:b" on disk; ColonNameOf is the
// way back.
std::string PosixNameOf(const VString& inColonName)
{
    VString name(inColonName);
    name.Exchange(uint16_t('/'), uint16_t(':'));
    return UTF8Of(name);
}

VString ColonNameOf(const std::string& inPosixName)
{
    VString name = FromUTF8(inPosixName);
    name.Exchange(uint16_t(':'), uint16_t('/'));
    return name;
}

// Call it directly after the failed system call: a close or unlink in between may put another
// value into errno.
VError LastNativeStatus()
{
    return MakeNativeStatus(Errno());
}

// ---------------------------------------------------------------------------
// Resolver

XLinuxItem::~XLinuxItem()
{
    // The item owns both descriptors. Negative means none, as 0 is a valid descriptor.
    if (fParent >= 0)
        ::close(fParent);
    if (fRoot >= 0)
        ::close(fRoot);
}

namespace {

// These three are shared by the whole process and may be read from several threads, hence atomic.
// sNoOpenat2 is set the first time openat2 turns out to be unavailable and is not cleared again,
// so later calls go straight to the walk.
std::atomic<bool> sWalkForced{false};
std::atomic<bool> sNoOpenat2{false};
std::atomic<XLinuxItem::WalkHook> sWalkHook{nullptr};

constexpr int kMostLinks = 40; // as the kernel's ELOOP limit

// One UTF-16 unit needs at most 3 bytes in UTF-8, since a surrogate pair takes 4 for its two
// units. A text of 5 units thus gets 16 bytes, and the string is then cut to what was written.
std::string UTF8Of(const VString& inText)
{
    const uint32_t capacity = static_cast<uint32_t>(inText.GetLength()) * 3 + 1;
    std::string bytes(capacity, '\0');
    bytes.resize(inText.ToBlock(bytes.data(), capacity, VTC_UTF_8, false, false));
    return bytes;
}

// The path a descriptor names, from /proc; empty when it cannot be read.
std::string RealPathOf(int inFD)
{
    // readlink writes no terminator, so the string is made from the returned length.
    char real[PATH_MAX + 1];
    const ssize_t length = ::readlink(ProcPath(inFD).c_str(), real, PATH_MAX);
    return length > 0 ? std::string(real, static_cast<size_t>(length)) : std::string();
}

// Puts the components of inText ("/" between them) in front of ioPending.
void PushComponents(const std::string& inText, std::deque<std::string>& ioPending)
{
    // Empty pieces are dropped, so leading, trailing and doubled "/" have no effect: "a//b/" in
    // front of "c" gives a, b, c.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= inText.size()) {
        const size_t slash = inText.find('/', start);
        const size_t end = slash == std::string::npos ? inText.size() : slash;
        if (end > start)
            parts.push_back(inText.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // Pushing to the front turns the order round, so the parts are taken from last to first.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        ioPending.push_front(*part);
}

// The walk: every component opened O_PATH|O_NOFOLLOW from the folder before
// it; a link is read from the descriptor just opened (what was opened is what
// is read, whatever is swapped in later) and its text resolved in place of
// it; ".." pops a folder the walk entered, never the root.
int WalkBeneath(int inRoot, const std::string& inRootText, const std::string& inRelative, int inFlags,
                mode_t inMode)
{
    // Each folder entered stays open until the walk leaves it, so ".." returns to the very folder
    // passed through and not to whatever its parent has become. The root descriptor belongs to the
    // caller and is not in this list.
    std::vector<int> folders; // entered below the root, owned
    auto closeAll = [&folders] {
        for (int fd : folders)
            ::close(fd);
        folders.clear();
    };
    // errno is set after the closes, which could change it.
    auto fail = [&closeAll](int inErrno) {
        closeAll();
        errno = inErrno;
        return -1;
    };
    auto current = [&folders, inRoot] { return folders.empty() ? inRoot : folders.back(); };
    // The same rule as the kernel's: with O_NOFOLLOW, or with O_CREAT and O_EXCL together, a link
    // in the last place is not followed.
    const bool followFinal = (inFlags & O_NOFOLLOW) == 0 && (inFlags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    // An empty relative path leaves nothing pending; the loop is skipped and the root itself is
    // opened at the end.
    std::deque<std::string> pending;
    PushComponents(inRelative, pending);
    int links = 0;
    while (!pending.empty()) {
        // A copy is needed, since pop_front destroys the element.
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".")
            continue;
        // With "a/../../b" the first ".." leaves a and the second finds no folder entered, so the
        // walk fails with EXDEV, the errno openat2 gives for the same escape.
        if (name == "..") {
            if (folders.empty())
                return fail(EXDEV);
            ::close(folders.back());
            folders.pop_back();
            continue;
        }
        // Called just before the component is opened, with the folder it is looked up in; "." and
        // ".." do not reach it.
        if (XLinuxItem::WalkHook hook = sWalkHook.load())
            hook(current(), name.c_str());
        // Judged anew in each round, because a link in the last place may put further components
        // behind it.
        const bool last = pending.empty();
        // The kernel leaves a final link alone under these flags, so the caller's open can be made
        // at once from the folder reached.
        if (last && !followFinal) {
            const int fd = ::openat(current(), name.c_str(), inFlags | O_CLOEXEC, inMode);
            const int saved = errno;
            closeAll();
            errno = saved;
            return fd;
        }
        // O_PATH with O_NOFOLLOW opens a link itself where an ordinary open would fail with ELOOP,
        // and it needs no read permission on the item.
        const int fd = ::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Reached for O_CREAT without O_EXCL, as the two together were dealt with above. A
            // missing component before the last is an error even when creating.
            if (last && errno == ENOENT && (inFlags & O_CREAT) != 0) {
                // Made here, never through a link planted meanwhile.
                const int made = ::openat(current(), name.c_str(), inFlags | O_NOFOLLOW | O_CLOEXEC, inMode);
                const int saved = errno;
                closeAll();
                errno = saved;
                return made;
            }
            return fail(errno);
        }
        struct stat info{};
        if (::fstat(fd, &info) != 0) {
            const int saved = errno;
            ::close(fd);
            return fail(saved);
        }
        if (S_ISLNK(info.st_mode)) {
            char text[PATH_MAX + 1];
            // The empty name reads the link behind the descriptor, so no second lookup by name
            // takes place.
            const ssize_t length = ::readlinkat(fd, "", text, PATH_MAX);
            const int saved = errno;
            ::close(fd);
            if (length <= 0)
                return fail(length == 0 ? ENOENT : saved);
            // Counted over the whole walk and not per component, so links that lead round in a
            // circle end here: the 41st link fails.
            if (++links > kMostLinks)
                return fail(ELOOP);
            std::string target(text, static_cast<size_t>(length));
            if (target[0] == '/') {
                // Absolute: followed only when it names the root or a place below it.
                std::string below;
                // The root may have been named through links, so a target is compared with the
                // text it was given as and with its real path. Both carry the final "/": beneath
                // "/srv/data/", the target "/srv/data/x/y" leaves "x/y" and "/srv/data" leaves
                // ".", while "/srv/database" matches neither and is refused.
                const std::string real = RealPathOf(inRoot);
                for (const std::string& root : {inRootText, real.empty() || real == "/" ? real : real + "/"}) {
                    if (root.empty())
                        continue;
                    if (target.compare(0, root.size(), root) == 0) {
                        below = target.substr(root.size());
                        break;
                    }
                    if (target + "/" == root) {
                        below = ".";
                        break;
                    }
                }
                if (below.empty())
                    return fail(EXDEV);
                // The remaining text counts from the root, so the folders entered so far no longer
                // apply. A relative target keeps them, because it counts from the folder that
                // holds the link.
                closeAll();
                target = below;
            }
            // The target takes the link's place ahead of what is still to come: a link to "x/y"
            // with z pending gives x, y, z. Links and ".." within the target thus go through the
            // same checks.
            PushComponents(target, pending);
            continue;
        }
        if (last) {
            // Not a link: opened again with the caller's flags, never through
            // a link swapped in meanwhile.
            ::close(fd);
            const int result = ::openat(current(), name.c_str(), inFlags | O_NOFOLLOW | O_CLOEXEC, inMode);
            const int saved = errno;
            closeAll();
            errno = saved;
            return result;
        }
        // Anything but a folder cannot have components below it.
        if (!S_ISDIR(info.st_mode)) {
            ::close(fd);
            return fail(ENOTDIR);
        }
        // The list now owns the descriptor, and the next component is opened from it.
        folders.push_back(fd);
    }
    // The walk ended on a folder (the root, or a "..").
    const int result = ::openat(current(), ".", (inFlags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC, inMode);
    const int saved = errno;
    closeAll();
    errno = saved;
    return result;
}

} // namespace

// Answers a descriptor the caller owns, or -1 with errno set. openat2 lets the kernel do the whole
// confined lookup in one call; the walk takes over when that call is not available or has answered
// EXDEV.
int OpenBeneath(int inRoot, const std::string& inRootText, const std::string& inRelative, int inFlags,
                mode_t inMode)
{
    if (!sWalkForced.load() && !sNoOpenat2.load()) {
        struct open_how how{};
        how.flags = static_cast<uint64_t>(inFlags | O_CLOEXEC);
        how.mode = (inFlags & (O_CREAT | O_TMPFILE)) != 0 ? inMode : 0;
        // RESOLVE_BENEATH refuses a lookup that leaves the root at any step, and
        // RESOLVE_NO_MAGICLINKS the links of /proc that jump straight to an open item.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // The kernel answers ENOENT for an empty path; "." names the root itself.
        const char* path = inRelative.empty() ? "." : inRelative.c_str();
        const long fd = ::syscall(SYS_openat2, inRoot, path, &how, sizeof(how));
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EPERM) {
            // A filter that refuses the call, or a file that refuses the
            // access (an immutable file opened for writing): a plain probe tells.
            struct open_how probe{};
            probe.flags = O_PATH | O_CLOEXEC;
            probe.resolve = RESOLVE_BENEATH;
            const long probed = ::syscall(SYS_openat2, inRoot, ".", &probe, sizeof(probe));
            // The probe worked, so the refusal concerns the file. errno is put back because the
            // probe and its close may have changed it.
            if (probed >= 0) {
                ::close(static_cast<int>(probed));
                errno = EPERM;
                return -1;
            }
            // From here a refused call is treated like a missing one.
            errno = ENOSYS;
        }
        // Errors other than these two are the real answer and go to the caller. After EXDEV the
        // walk serves this one lookup, and the next still tries openat2 first.
        if (errno == ENOSYS)
            sNoOpenat2.store(true); // not in this kernel, or refused by a filter
        else if (errno != EXDEV)
            return -1;
        // EXDEV: openat2 refuses every absolute link; the walk follows those
        // that lead back beneath the root and refuses the rest.
    }
    return WalkBeneath(inRoot, inRootText, inRelative, inFlags, inMode);
}

// Applies to lookups that start after it, in the whole process; false gives openat2 its turn again
// unless it was found unavailable.
void XLinuxItem::SetBeneathWalkForced(bool inForced)
{
    sWalkForced.store(inForced);
}

// Null takes the hook away. Lookups that openat2 completes do not call it.
void XLinuxItem::SetWalkHook(WalkHook inHook)
{
    sWalkHook.store(inHook);
}

std::string XLinuxItem::PosixOf(const VFilePath& inPath)
{
    VString posix;
    inPath.GetPosixPath(posix);
    return UTF8Of(posix);
}

// The identifier makes a clash unlikely but is not relied on: callers create with O_EXCL or
// symlinkat, and both fail on a name already in use.
std::string XLinuxItem::TempName()
{
    VUUID id(true);
    VString text;
    id.GetString(text);
    std::string name(static_cast<size_t>(text.GetLength()) + 6, '\0');
    name.resize(text.ToBlock(name.data(), static_cast<uint32_t>(name.size()), VTC_UTF_8, false, false));
    return name + ".temp";
}

// Splits the path into its folder and its last name, the name in POSIX form. A path without a
// parent has no entry to act on and counts as a bad name.
int32_t XLinuxItem::Resolve(const VFilePath& inPath)
{
    if (!inPath.IsValid() || !inPath.HasParent())
        return kNativeBadName;
    VFilePath parent(inPath);
    parent.ToParent();
    VString name;
    inPath.GetName(name);
    return Resolve(parent, PosixNameOf(name));
}

// Expects fName to be set and a file system to be present, as Resolve sees to. A folder inside the
// root sets fRoot, fRootText and fBeneath besides fParent, and OpenItem uses them to follow links
// beneath the root.
int32_t XLinuxItem::ResolveBeneath(const VFilePath& inFolder)
{
    const VFilePath& root = fFileSystem->GetRoot();
    if (!root.IsValid() || !root.IsFolder())
        return EXDEV; // an invalid root authorizes nothing
    const bool inside = inFolder.IsSameOrChildOf(root);
    if (!inside) {
        // Only the root itself may sit outside it: its parent is reached by path.
        VFilePath self(inFolder);
        // With the root "/srv/data/", the folder "/srv/" and the name "data" give the root itself
        // and are accepted; another name in "/srv/" gives EXDEV. In this case fRoot stays -1, so
        // later opens start from the parent.
        self.ToSubFolder(ColonNameOf(fName));
        if (!self.IsValid() || !self.GetPath().EqualToStringRaw(root.GetPath()))
            return EXDEV;
        fParent = ::open(PosixOf(inFolder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return fParent >= 0 ? 0 : errno == ENOENT || errno == ENOTDIR ? kNativeFolderNotFound : Errno();
    }
    // Kept as text too, so that absolute links into the root can be recognised.
    fRootText = PosixOf(root);
    fRoot = ::open(fRootText.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fRoot < 0)
        return errno == ENOENT || errno == ENOTDIR ? kNativeFolderNotFound : Errno();
    VString below;
    inFolder.GetRelativePosixPath(root, below);
    fBeneath = UTF8Of(below);
    // fBeneath still names the folder alone here; the item's name is added after this open. For
    // the folder "a/" and the name "f" it ends as "a/f".
    fParent = OpenBeneath(fRoot, fRootText, fBeneath, O_PATH | O_DIRECTORY);
    // An empty text means the root itself; a "/" added to it would turn the path into an absolute
    // one.
    if (!fBeneath.empty() && fBeneath.back() != '/')
        fBeneath += '/';
    fBeneath += fName;
    if (fParent >= 0)
        return 0;
    return errno == ENOENT || errno == ENOTDIR ? kNativeFolderNotFound : Errno();
}

// An item may be resolved again: the earlier descriptors are closed and set to -1 before anything
// can fail, so that none is closed twice.
int32_t XLinuxItem::Resolve(const VFilePath& inFolder, const std::string& inName)
{
    if (fParent >= 0)
        ::close(fParent);
    if (fRoot >= 0)
        ::close(fRoot);
    fParent = -1;
    fRoot = -1;
    fBeneath.clear();
    fName = inName;
    // The name must be one plain component, as it goes to the system calls unchanged. The length 2
    // keeps the zero byte in the set searched for; without it the set would be "/" alone.
    if (!inFolder.IsValid() || !inFolder.IsFolder() || inName.empty() || inName == "." || inName == ".." ||
        inName.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return kNativeBadName;
    // The limit counts bytes of UTF-8, not characters.
    if (inName.size() > NAME_MAX)
        return ENAMETOOLONG;
    if (fFileSystem != nullptr)
        return ResolveBeneath(inFolder);
    // Without a file system nothing is confined, and links in the folder's path are followed as
    // usual.
    fParent = ::open(PosixOf(inFolder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fParent >= 0)
        return 0;
    // A missing folder has a code of its own, so callers can tell it from a missing file; several
    // of them turn it into "file not found".
    return errno == ENOENT || errno == ENOTDIR ? kNativeFolderNotFound : Errno();
}

// Turns a real path into one that starts with the root as the file system names it, or an empty
// text when it lies elsewhere. If "/data/" is the root and leads to "/mnt/d", then "/mnt/d/a/f"
// becomes "/data/a/f".
std::string XLinuxItem::NamedBeneathRoot(const std::string& inRealPath) const
{
    if (fFileSystem == nullptr)
        return inRealPath;
    // The root's own path may go through links: its real path is compared.
    std::string root = fRoot >= 0 ? RealPathOf(fRoot) : std::string();
    if (root.empty())
        return std::string();
    // The final "/" keeps a neighbour such as "/mnt/dx" from matching "/mnt/d".
    if (root.back() != '/')
        root += '/';
    // Sizes that differ by one mean that just the final "/" is lacking: "/mnt/d" against
    // "/mnt/d/".
    if (inRealPath.size() + 1 == root.size() && root.compare(0, inRealPath.size(), inRealPath) == 0)
        return fRootText.substr(0, fRootText.size() - 1); // the root itself
    if (inRealPath.size() <= root.size() || inRealPath.compare(0, root.size(), root) != 0)
        return std::string();
    return fRootText + inRealPath.substr(root.size());
}

int XLinuxItem::OpenItem(int inFlags, mode_t inMode) const
{
    // When a final link may be followed beneath a root, the whole path is looked up again from the
    // root, since a plain openat on the parent would follow the link out of it. When it is not
    // followed, the parent already resolved is enough.
    const bool followFinal = (inFlags & O_NOFOLLOW) == 0 && (inFlags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    if (fRoot >= 0 && followFinal)
        return OpenBeneath(fRoot, fRootText, fBeneath, inFlags, inMode);
    return ::openat(fParent, fName.c_str(), inFlags | O_CLOEXEC, inMode);
}

// For callers that want a file: a folder at the path and a missing parent folder both answer "file
// not found". outStat is meaningful when the status is 0, and describes the link itself unless
// inFollow is set.
int32_t XLinuxItem::ResolveFile(const VFilePath& inPath, struct stat& outStat, bool inFollow)
{
    int32_t status = Resolve(inPath);
    if (status == 0)
        status = inFollow ? StatTarget(outStat) : StatItem(outStat);
    if (status == kNativeFolderNotFound || (status == 0 && S_ISDIR(outStat.st_mode)))
        return kNativeFileNotFound;
    return status;
}

int32_t XLinuxItem::StatItem(struct stat& outStat) const
{
    // Describes the entry itself, so a link whose target is missing still counts as present.
    if (::fstatat(fParent, fName.c_str(), &outStat, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    return errno == ENOENT || errno == ENOTDIR ? kNativeFileNotFound : Errno();
}

int32_t XLinuxItem::StatTarget(struct stat& outStat) const
{
    // Beneath a root the target is opened by the confined lookup and described through its
    // descriptor; fstatat by name would follow a link anywhere.
    if (fRoot >= 0) {
        const StFD fd(OpenItem(O_PATH));
        if (fd.Get() >= 0 && ::fstat(fd.Get(), &outStat) == 0)
            return 0;
    } else if (::fstatat(fParent, fName.c_str(), &outStat, 0) == 0) {
        return 0;
    }
    return errno == ENOENT || errno == ENOTDIR ? kNativeFileNotFound : Errno();
}

int XLinuxItem::OpenParentForSync() const
{
    // fParent is an O_PATH descriptor, which fsync refuses, so the same folder is opened again for
    // reading.
    return ::openat(fParent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// ---------------------------------------------------------------------------
// Files

XLinuxFile::~XLinuxFile()
{
    // Owned here once CachedPosixPath has installed it; null when the text was not asked for.
    delete fPosixPath.load();
}

const VFilePath& XLinuxFile::Path() const
{
    return fOwner->GetPath();
}

VFileSystem* XLinuxFile::FileSystem() const
{
    return fOwner->GetFileSystem();
}

// Builds the text at the first request and shares it without a lock. The reference stays good as
// long as the cache's owner, and the text is not built again, so inPath has to stay the same for a
// given cache.
const std::string& CachedPosixPath(std::atomic<std::string*>& ioCache, const VFilePath& inPath)
{
    std::string* path = ioCache.load(std::memory_order_acquire);
    if (path != nullptr)
        return *path;
    std::string* made = new std::string(XLinuxItem::PosixOf(inPath));
    // Releasing the pointer here, and acquiring it above, makes the finished text visible to
    // whoever sees the pointer. When the exchange fails, path receives the pointer installed by
    // the other task.
    if (ioCache.compare_exchange_strong(path, made, std::memory_order_acq_rel))
        return *made;
    delete made; // another task installed its copy first
    return *path;
}

const std::string& XLinuxFile::PosixPath() const
{
    return CachedPosixPath(fPosixPath, Path());
}

VError XLinuxFile::GetPosixPath(VString& outPath) const
{
    // The text is given out for a file that exists; the check is made at each call, whatever the
    // cache holds.
    if (!Exists())
        return MakeNativeStatus(kNativeFileNotFound);
    const std::string& path = PosixPath();
    outPath.FromBlock(path.data(), static_cast<uint32_t>(path.size()), VTC_UTF_8);
    return VE_OK;
}

bool XLinuxFile::Exists() const
{
    // A link counts whatever it leads to, and a folder does not. An error on the way, such as a
    // folder that may not be searched, also reads as false.
    XLinuxItem item(FileSystem());
    struct stat info{};
    return item.Resolve(Path()) == 0 && item.StatItem(info) == 0 && !S_ISDIR(info.st_mode);
}

VError XLinuxFile::Create(uint32_t inOptions, mode_t inMode) const
{
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status);
    // O_EXCL makes creation and the test for an existing entry one step. A link at the name gives
    // EEXIST, even one that leads nowhere.
    StFD fd(item.OpenItem(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, inMode));
    if (fd.Get() >= 0)
        return VE_OK;
    if (errno == ENOENT)
        return MakeNativeStatus(kNativeFolderNotFound);
    // Without FO_OVERWRITE an existing entry is reported as EEXIST. With it the file is opened and
    // emptied, following a final link; O_NONBLOCK keeps a FIFO without a reader from holding up
    // that open.
    if (errno != EEXIST || (inOptions & FO_OVERWRITE) == 0)
        return LastNativeStatus();
    // Emptied in place: the entry, its mode and owner stay.
    fd.Reset(item.OpenItem(O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
    return VE_OK;
}

// Opens first, then checks what was opened, then locks, and empties the file last. A failure on
// the way closes the descriptor through StFD and leaves outDesc null.
VError XLinuxFile::Open(int32_t inAccess, uint32_t inOptions, VFileDesc** outDesc) const
{
    *outDesc = nullptr;
    // A range test, so it depends on the order of the access values.
    if (inAccess < FA_READ || inAccess > FA_MAX_READ_WRITE)
        return MakeNativeStatus(kNativeBadAccess);
    if ((inOptions & FO_RESOURCE_FORK) != 0)
        return MakeNativeStatus(EOPNOTSUPP);
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status == kNativeFolderNotFound ? kNativeFileNotFound : status);

    // O_NONBLOCK keeps the open of a FIFO or a device from waiting; it is taken off again further
    // down.
    const int base = O_CLOEXEC | O_NONBLOCK;
    const bool wantsWrite = inAccess != FA_READ;
    StFD fd;
    bool writable = wantsWrite;
    // Content follows a final link. A missing file is made only with O_EXCL,
    // which never follows a link planted meanwhile; a race retries the open.
    for (int attempt = 0; attempt < 4 && fd.Get() < 0; ++attempt) {
        // Each round tries the existing file, then a new one. EEXIST from the creation means that
        // somebody made the file in between, and the next round opens it. A link to nothing gives
        // ENOENT and EEXIST in turn until the four rounds are used up, and ends as "file not
        // found".
        fd.Reset(item.OpenItem(base | (wantsWrite ? O_RDWR : O_RDONLY)));
        // FA_MAX_READ_WRITE takes what it can get: when writing is refused the file is opened for
        // reading, and writable records it for the lock and the access handed out.
        if (fd.Get() < 0 && inAccess == FA_MAX_READ_WRITE && errno != ENOENT) {
            writable = false;
            fd.Reset(item.OpenItem(base | O_RDONLY));
        }
        if (fd.Get() >= 0 || errno != ENOENT)
            break;
        if ((inOptions & FO_CREATE_IF_MISSING) == 0)
            return MakeNativeStatus(kNativeFileNotFound);
        // An earlier round may have fallen back to reading; the new file is asked for with the
        // full access again.
        writable = wantsWrite;
        fd.Reset(item.OpenItem(base | O_CREAT | O_EXCL | (wantsWrite ? O_RDWR : O_RDONLY),
                          0666));
        if (fd.Get() < 0 && errno != EEXIST)
            return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
    }
    if (fd.Get() < 0)
        return errno == ENOENT || errno == EEXIST ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();

    struct stat info{};
    if (::fstat(fd.Get(), &info) != 0)
        return LastNativeStatus();
    // A folder can be opened for reading, so it has to be refused after the fact.
    if (S_ISDIR(info.st_mode))
        return MakeNativeStatus(kNativeFileNotFound);
    // The caller expects ordinary blocking reads and writes. The other flags are read first so
    // that they are kept.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return LastNativeStatus();

    // FA_READ takes no lock. FA_SHARED, and FA_MAX_READ_WRITE that fell back to reading, take a
    // shared lock, and the other accesses an exclusive one. The call does not wait: a conflicting
    // lock gives EAGAIN.
    if (inAccess != FA_READ && S_ISREG(info.st_mode)) {
        struct flock lock{};
        lock.l_type = static_cast<short>(inAccess == FA_SHARED || !writable ? F_RDLCK : F_WRLCK);
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0)
            return MakeNativeStatus(errno == EACCES ? EAGAIN : Errno());
    }
    // Emptied after the lock was obtained; O_TRUNC in the open would have wiped a file that
    // somebody else holds locked.
    if ((inOptions & FO_OVERWRITE) != 0 && S_ISREG(info.st_mode) && ::ftruncate(fd.Get(), 0) != 0)
        return LastNativeStatus();
    // The descriptor carries the access really obtained, so a fallback to reading shows as
    // FA_READ.
    const FileAccess access = inAccess == FA_MAX_READ_WRITE && !writable ? FA_READ : static_cast<FileAccess>(inAccess);
    *outDesc = new VFileDesc(fOwner, fd.Release(), access);
    return VE_OK;
}

// A short way for reading, with one open by full path and no lock. Null covers every reason for
// not taking it, a missing file among them, and gives no error code.
VFileDesc* XLinuxFile::OpenRegularForRead(int64_t& outSize) const
{
    // A confined file opens beneath its root only: the resolver's path.
    if (FileSystem() != nullptr)
        return nullptr;
    const VFilePath& path = Path();
    if (!path.IsValid() || !path.HasParent())
        return nullptr;
    const std::string& posix = PosixPath();
    // open stops at a zero byte and would open the file named by the text before it.
    if (posix.empty() || posix.find('\0') != std::string::npos)
        return nullptr;
    // O_NONBLOCK keeps a FIFO planted at the path from blocking the open; a
    // regular file's reads ignore it, and the descriptor is never handed out.
    StFD fd(::open(posix.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info{};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    outSize = info.st_size;
    return new VFileDesc(fOwner, fd.Release(), FA_READ);
}

// Writes the new content to a sibling, syncs it and renames it over the file, so a reader finds
// the old content or the new one whole. Where a sibling cannot stand in for the file, the file is
// written in place and that guarantee does not hold.
VError XLinuxFile::ReplaceContent(const void* const* inParts, const size_t* inSizes, int inCount,
                                  VError& outAction) const
{
    outAction = MakeToolboxError(602);
    XLinuxItem item(FileSystem());
    int32_t status = item.Resolve(Path());
    if (status != 0)
        return MakeNativeStatus(status == kNativeFolderNotFound ? kNativeFileNotFound : status);

    // Where the content lives: the file, or the file a link names.
    struct stat old{};
    bool existed = false;
    XLinuxItem target(FileSystem());
    // Points to the item whose folder and name are used from here on: the file itself or, for a
    // link, its target. Both live to the end of the method.
    const XLinuxItem* place = &item;
    // An entry that cannot be described is treated as not there; the creation below then succeeds
    // or reports the error.
    if (item.StatItem(old) == 0) {
        if (S_ISDIR(old.st_mode))
            return MakeNativeStatus(kNativeFileNotFound);
        if (S_ISLNK(old.st_mode)) {
            StFD linked(item.OpenItem(O_PATH | O_CLOEXEC));
            if (linked.Get() < 0) {
                // A link that leaves the file system's root (EXDEV), names a
                // missing file (ENOENT) or goes round (ELOOP): refused, as
                // Open with FO_CREATE_IF_MISSING refuses it. No file is made
                // through a link, and the link is never replaced.
                return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
            }
            const std::string real = RealPathOf(linked.Get());
            if (real.empty())
                return LastNativeStatus();
            // Reached again by the path the file system names it by.
            const std::string text = item.NamedBeneathRoot(real);
            if (text.empty())
                return MakeNativeStatus(EXDEV);
            // "/data/a/f" is divided into the folder "/data/a/", whose "/" marks it as a folder,
            // and the name "f".
            const size_t slash = text.rfind('/');
            VFilePath folder(FromUTF8(text.substr(0, slash + 1)), FPS_POSIX);
            if ((status = target.Resolve(folder, text.substr(slash + 1))) != 0)
                return MakeNativeStatus(status);
            if (target.StatItem(old) != 0 || !S_ISREG(old.st_mode))
                return MakeNativeStatus(kNativeFileNotFound);
            place = &target;
            existed = true;
        } else {
            existed = true;
        }
    }

    // The caller must be allowed to write the file itself, as an open for
    // writing asks: a folder it may write does not let it replace the file.
    // The file is held O_PATH and asked, not opened for writing.
    StFD current;
    if (existed) {
        // The name is opened once and old is read again from that descriptor, so the rights, owner
        // and mode used below belong to one and the same file.
        current.Reset(::openat(place->Parent(), place->Name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (current.Get() < 0 || ::fstat(current.Get(), &old) != 0)
            return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
        if (S_ISLNK(old.st_mode) || S_ISDIR(old.st_mode))
            return MakeNativeStatus(S_ISLNK(old.st_mode) ? ELOOP : kNativeFileNotFound); // swapped in meanwhile
        if (!MayWrite(current.Get()))
            return LastNativeStatus();
    }
    // False for a new file and for an existing entry such as a FIFO or a device; neither is
    // written in place below.
    const bool regular = existed && S_ISREG(old.st_mode);
    // Written in place, the file is opened for writing, which a running
    // program still refuses.
    auto writeInPlace = [&]() {
        const StFD writable(
            ::openat(place->Parent(), place->Name(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (writable.Get() < 0)
            return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
        return WriteInPlace(writable.Get(), inParts, inSizes, inCount, outAction);
    };

    // A sibling replaces the file whole when it can carry all the file has
    // (owner, group, mode, extended attributes and ACLs, its one link);
    // otherwise the file is written in place.
    bool inPlace = regular && old.st_nlink > 1;
    // More than one link rules the sibling out, because a rename would replace this name and leave
    // the others on the old content.
    std::string temp;
    StFD fd;
    for (int attempt = 0; attempt < 15 && fd.Get() < 0 && !inPlace; ++attempt) {
        temp = XLinuxItem::TempName();
        fd.Reset(::openat(place->Parent(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          existed ? (old.st_mode & 07777) : 0666));
        // A name already taken is tried again with another, up to 15 times. Any other failure ends
        // the method for a new file, while an existing regular file can still be written itself.
        if (fd.Get() < 0 && errno != EEXIST) {
            if (!regular)
                return LastNativeStatus();
            inPlace = true; // a folder the caller may not write, say
        }
    }
    if (fd.Get() < 0 && !inPlace)
        return MakeNativeStatus(EEXIST);
    if (fd.Get() >= 0 && existed) {
        // For an entry that is not a regular file the owner is passed on if possible, and a
        // refusal is ignored.
        const bool carried = regular ? CarryAttributes(current.Get(), fd.Get(), old)
                                     : (::fchown(fd.Get(), old.st_uid, old.st_gid), true);
        if (!carried) {
            // The temporary sibling has to be gone before the file is written in place, as nothing
            // later would remove it.
            fd.Reset();
            ::unlinkat(place->Parent(), temp.c_str(), 0);
            inPlace = true;
        }
    }
    if (inPlace)
        return writeInPlace();

    int64_t position = 0;
    outAction = MakeToolboxError(216);
    // The parts follow one another without a gap, and the first failed write ends the loop through
    // status.
    for (int i = 0; i < inCount && status == 0; ++i) {
        int64_t done = 0;
        status = WriteAll(fd.Get(), inParts[i], inSizes[i], position, done);
        position += done;
    }
    // The content is synced before the rename; in the other order a crash could leave the name on
    // a file whose bytes had not reached the disk.
    if (status == 0) {
        outAction = MakeToolboxError(217);
        if (::fsync(fd.Get()) != 0)
            status = Errno();
    }
    fd.Reset();
    bool renamed = false;
    if (status == 0) {
        outAction = MakeToolboxError(602);
        renamed = ::renameat(place->Parent(), temp.c_str(), place->Parent(), place->Name()) == 0;
        if (!renamed)
            status = Errno();
    }
    // Whatever failed, the sibling is removed and the file still has its old content.
    if (!renamed) {
        ::unlinkat(place->Parent(), temp.c_str(), 0);
        // A file that cannot be replaced (a mount point, say) is still written.
        if (regular && (status == EBUSY || status == EPERM || status == EACCES))
            return writeInPlace();
        return MakeNativeStatus(status);
    }
    // An error from the folder's sync is reported although the new content is already in place.
    outAction = MakeToolboxError(217);
    return MakeNativeStatus(SyncFolder(*place));
}

VError XLinuxFile::Copy(const VFilePath& inDest, VFile** outFile, uint32_t inOptions, bool inLinkAsLink) const
{
    return Transfer(inDest, outFile, inOptions, false, inLinkAsLink);
}

// A move concerns the entry, so a link is moved as a link and its target stays where it is.
VError XLinuxFile::Move(const VFilePath& inDest, VFile** outFile, uint32_t inOptions) const
{
    return Transfer(inDest, outFile, inOptions, true, true);
}

VError XLinuxFile::Transfer(const VFilePath& inDest, VFile** outFile, uint32_t inOptions, bool inMove,
                            bool inLinkAsLink) const
{
    if (outFile != nullptr)
        *outFile = nullptr;
    XLinuxItem source(FileSystem());
    struct stat info{};
    // Describes the entry itself; whether a link is followed is decided further down, when the
    // content is copied.
    int32_t status = source.ResolveFile(Path(), info);
    if (status != 0)
        return MakeNativeStatus(status);

    VFilePath folder(inDest);
    VString newName;
    // A destination that is a file gives the new name, while a folder keeps the source's:
    // "/a/x.txt" to "/b/" becomes "/b/x.txt".
    if (inDest.IsFile())
        inDest.GetFileName(newName, true);
    else
        Path().GetFileName(newName, true);
    folder.ToFolder();
    const VFilePath destPath = ChildPath(folder, newName);
    XLinuxItem dest;
    if ((status = dest.Resolve(destPath)) != 0)
        return MakeNativeStatus(status);

    const bool replace = (inOptions & FO_OVERWRITE) != 0;
    struct stat existing{};
    if (dest.StatItem(existing) == 0) {
        if (!replace)
            return MakeNativeStatus(EEXIST);
        if (S_ISDIR(existing.st_mode))
            return MakeNativeStatus(EISDIR);
        // Onto itself (the same entry, or a hard link of it): nothing is removed.
        struct stat target{};
        // Device and inode together identify a file. Renaming one hard link over another of the
        // same file does nothing and still reports success, so that case is refused here.
        const bool sameEntry = existing.st_dev == info.st_dev && existing.st_ino == info.st_ino;
        // A copy may read through a link. If the link leads to the destination, the file would be
        // replaced by a copy of itself.
        const bool sameContent = !inMove && source.StatTarget(target) == 0 && existing.st_dev == target.st_dev &&
                                 existing.st_ino == target.st_ino;
        if (sameEntry || sameContent)
            return MakeNativeStatus(EINVAL);
    }
    // Something may appear at the destination after the check above; this flag has the kernel
    // refuse it with EEXIST in the same step as the rename.
    const unsigned int noReplace = replace ? 0 : RENAME_NOREPLACE;

    bool copy = !inMove;
    if (inMove) {
        // Within one mount a move is a single rename and no content is touched. EXDEV means that
        // the two folders lie on different mounts, and the move becomes a copy followed by a
        // removal.
        if (::renameat2(source.Parent(), source.Name(), dest.Parent(), dest.Name(), noReplace) == 0)
            status = SyncFolder(dest);
        else if (errno == EXDEV)
            copy = true;
        else
            return LastNativeStatus();
    }
    if (copy) {
        // Built under a temp sibling of the destination, then renamed over it.
        const std::string temp = XLinuxItem::TempName();
        if (S_ISLNK(info.st_mode) && inLinkAsLink) {
            // For a link st_size is the length of its text; the extra room holds the terminator
            // that readlinkat does not write.
            std::vector<char> text(static_cast<size_t>(info.st_size) + 2);
            const ssize_t length = ::readlinkat(source.Parent(), source.Name(), text.data(), text.size() - 1);
            if (length < 0)
                return LastNativeStatus();
            text[static_cast<size_t>(length)] = '\0';
            if (::symlinkat(text.data(), dest.Parent(), temp.c_str()) != 0)
                return LastNativeStatus();
        } else {
            // Follows a link that is to be copied by content, beneath the source's root when it
            // has one. O_NONBLOCK keeps a FIFO from blocking before the check below refuses it.
            StFD from(source.OpenItem(O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            struct stat content{};
            if (from.Get() < 0)
                return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
            if (::fstat(from.Get(), &content) != 0)
                return LastNativeStatus();
            if (!S_ISREG(content.st_mode))
                return MakeNativeStatus(S_ISDIR(content.st_mode) ? kNativeFileNotFound : EINVAL);
            // Open to the owner alone while it is being filled; the source's mode is given once
            // the content is complete.
            StFD to(::openat(dest.Parent(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (to.Get() < 0)
                return LastNativeStatus();
            status = CopyContent(from.Get(), to.Get(), content.st_size);
            if (status == 0 && ::fchmod(to.Get(), content.st_mode & 07777) != 0)
                status = Errno();
            if (status == 0) {
                // The times come after the content, because each write would set the modification
                // time again.
                const struct timespec times[2] = {content.st_atim, content.st_mtim};
                if (::futimens(to.Get(), times) != 0)
                    status = Errno();
            }
            if (status == 0 && ::fsync(to.Get()) != 0)
                status = Errno();
        }
        if (status == 0 && ::renameat2(dest.Parent(), temp.c_str(), dest.Parent(), dest.Name(), noReplace) != 0)
            status = Errno();
        // A temporary file whose copying or rename failed is removed, and the source is still
        // there.
        if (status != 0) {
            ::unlinkat(dest.Parent(), temp.c_str(), 0);
            return MakeNativeStatus(status);
        }
        status = SyncFolder(dest);
        // The source goes last, once the copy and its folder entry are synced: an interruption can
        // leave both files but not lose both. If the removal fails, the error is reported and the
        // copy stays.
        if (status == 0 && inMove && ::unlinkat(source.Parent(), source.Name(), 0) != 0)
            status = Errno();
    }
    if (status != 0)
        return MakeNativeStatus(status);
    // The new object is bound to the source's file system when that covers the destination, and to
    // none otherwise.
    if (outFile != nullptr)
        *outFile = new VFile(destPath, FileSystem() != nullptr && FileSystem()->IsAuthorized(destPath)
                                           ? FileSystem()
                                           : nullptr);
    return VE_OK;
}

VError XLinuxFile::Rename(const VString& inName, VFile** outFile) const
{
    if (outFile != nullptr)
        *outFile = nullptr;
    XLinuxItem item(FileSystem());
    struct stat info{};
    int32_t status = item.ResolveFile(Path(), info);
    if (status != 0)
        return MakeNativeStatus(status);
    VFilePath renamed(Path());
    // The name is changed on a copy of the path, so a refused name leaves this object's path as it
    // was.
    if (!renamed.SetFileName(inName, true) || !renamed.IsValid())
        return MakeNativeStatus(kNativeBadName);
    XLinuxItem to(FileSystem());
    if ((status = to.Resolve(renamed)) != 0)
        return MakeNativeStatus(status);
    // Does not overwrite: a name in use gives EEXIST, decided by the kernel in one step with the
    // rename.
    if (::renameat2(item.Parent(), item.Name(), to.Parent(), to.Name(), RENAME_NOREPLACE) != 0)
        return LastNativeStatus();
    if (outFile != nullptr)
        *outFile = new VFile(renamed, FileSystem());
    return VE_OK;
}

VError XLinuxFile::Delete() const
{
    XLinuxItem item(FileSystem());
    struct stat info{};
    int32_t status = item.ResolveFile(Path(), info);
    if (status != 0)
        return MakeNativeStatus(status);
    // Removes the entry itself, so for a link the target remains. Without AT_REMOVEDIR the call
    // refuses a folder that took the file's place after the check.
    return ::unlinkat(item.Parent(), item.Name(), 0) == 0 ? VE_OK : LastNativeStatus();
}

VError XLinuxFile::Exchange(const VFile& inOther) const
{
    XLinuxItem one(FileSystem());
    XLinuxItem two(inOther.GetFileSystem());
    struct stat info{};
    // Each side is resolved in its own file system, and any failure on either side reads as "file
    // not found".
    for (auto [item, path] : {std::pair<XLinuxItem*, const VFilePath*>{&one, &Path()}, {&two, &inOther.GetPath()}}) {
        if (item->Resolve(*path) != 0 || item->StatItem(info) != 0 || S_ISDIR(info.st_mode))
            return MakeNativeStatus(kNativeFileNotFound);
    }
    // The two names change places in one step, so neither is missing at any moment. Both must lie
    // on the same mount; otherwise the call gives EXDEV.
    if (::renameat2(one.Parent(), one.Name(), two.Parent(), two.Name(), RENAME_EXCHANGE) != 0)
        return LastNativeStatus();
    return VE_OK;
}

VError XLinuxFile::GetSize(int64_t* outSize) const
{
    XLinuxItem item(FileSystem());
    struct stat info{};
    // Asks for the target, so a link gives the size of the file it leads to and not the length of
    // its own text.
    int32_t status = item.ResolveFile(Path(), info, true);
    if (status != 0)
        return MakeNativeStatus(status);
    if (outSize != nullptr)
        *outSize = info.st_size;
    return VE_OK;
}

VError XLinuxFile::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const
{
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status == kNativeFolderNotFound ? kNativeFileNotFound : status);
    struct statx info{};
    // statx is used because struct stat has no time of creation. A link is described itself.
    if (::statx(item.Parent(), item.Name(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
    if (S_ISDIR(info.stx_mode))
        return MakeNativeStatus(kNativeFileNotFound);
    auto toSpec = [](const struct statx_timestamp& inStamp) {
        struct timespec spec{};
        spec.tv_sec = inStamp.tv_sec;
        spec.tv_nsec = inStamp.tv_nsec;
        return spec;
    };
    if (outModification != nullptr)
        TimeFromUnix(toSpec(info.stx_mtime), *outModification);
    // Not every file system records the creation; the mask tells whether it was delivered, and the
    // modification time is given otherwise.
    if (outCreation != nullptr)
        TimeFromUnix(toSpec((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime), *outCreation);
    if (outAccess != nullptr)
        TimeFromUnix(toSpec(info.stx_atime), *outAccess);
    return VE_OK;
}

// The creation time is accepted and ignored, as Linux has no call to set it.
VError XLinuxFile::SetTimeAttributes(const VTime* inModification, const VTime*, const VTime* inAccess) const
{
    XLinuxItem item(FileSystem());
    struct stat info{};
    int32_t status = item.ResolveFile(Path(), info);
    if (status != 0)
        return MakeNativeStatus(status);
    // The order is fixed by utimensat: access first, modification second. UTIME_OMIT leaves a time
    // alone, so a null argument changes nothing.
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (inAccess != nullptr)
        times[0] = UnixFromTime(*inAccess);
    if (inModification != nullptr)
        times[1] = UnixFromTime(*inModification);
    if (::utimensat(item.Parent(), item.Name(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastNativeStatus();
    return VE_OK;
}

VError XLinuxFile::GetFileAttributes(uint32_t& ioAttributes) const
{
    XLinuxItem item(FileSystem());
    struct stat info{};
    int32_t status = item.ResolveFile(Path(), info);
    if (status != 0)
        return MakeNativeStatus(status);
    // Just the two bits determined here are replaced; the caller's others are kept, and after a
    // failure nothing has changed.
    uint32_t attributes = ioAttributes & ~(FATT_LOCKED | FATT_HIDDEN);
    if (item.GetName()[0] == '.')
        attributes |= FATT_HIDDEN;
    // The flag is read through an open file, so a file the caller may not read is reported as not
    // locked rather than as an error.
    if (S_ISREG(info.st_mode)) {
        const StFD fd(item.OpenItem(O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        int flags = 0;
        if (fd.Get() >= 0 && ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0)
            attributes |= FATT_LOCKED;
    }
    ioAttributes = attributes;
    return VE_OK;
}

VError XLinuxFile::SetFileAttributes(uint32_t inAttributes) const
{
    // Compares with the present state first. A request that changes neither bit succeeds without
    // touching the file, and bits other than these two are ignored.
    uint32_t current = 0;
    if (const VError status = GetFileAttributes(current); status != VE_OK)
        return status;
    // Hidden is the name's leading "."; it changes only by renaming.
    if ((current & FATT_HIDDEN) != (inAttributes & FATT_HIDDEN))
        return MakeNativeStatus(EOPNOTSUPP);
    if ((current & FATT_LOCKED) == (inAttributes & FATT_LOCKED))
        return VE_OK;
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status);
    const StFD fd(item.OpenItem(O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    // O_NOFOLLOW makes the open of a link fail with ELOOP, which is reported as not supported.
    if (fd.Get() < 0 || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0)
        return errno == ELOOP ? MakeNativeStatus(EOPNOTSUPP) : LastNativeStatus();
    // The flags read before are written back with this one bit changed, so the file's other flags
    // survive. Linux demands a special privilege for changing the immutable bit.
    flags = (inAttributes & FATT_LOCKED) != 0 ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0 ? VE_OK : LastNativeStatus();
}

VError XLinuxFile::GetVolumeFreeSpace(int64_t* outFree, int64_t* outTotal) const
{
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status == kNativeFolderNotFound ? kNativeFileNotFound : status);
    // Opened through a final link, so the figures are those of the volume that holds the content.
    const StFD fd(item.OpenItem(O_PATH | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
    struct statvfs info{};
    if (::fstatvfs(fd.Get(), &info) != 0)
        return LastNativeStatus();
    // f_bavail counts the blocks open to ordinary users, without those kept for the superuser.
    // Blocks are in units of f_frsize: 1000 blocks of 4096 bytes give 4,096,000.
    if (outFree != nullptr)
        *outFree = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
    if (outTotal != nullptr)
        *outTotal = static_cast<int64_t>(info.f_blocks) * static_cast<int64_t>(info.f_frsize);
    return VE_OK;
}

// Type and creator: 8 bytes, little-endian, in an extended attribute; absent reads 0.
VError XLinuxFile::GetFinderInfo(uint32_t outCodes[2]) const
{
    // Cleared first, so a link, a file without the attribute and a failure all leave zeros.
    outCodes[0] = outCodes[1] = 0;
    XLinuxItem item(FileSystem());
    struct stat info{};
    int32_t status = item.ResolveFile(Path(), info);
    if (status != 0)
        return MakeNativeStatus(status);
    if (S_ISLNK(info.st_mode))
        return VE_OK; // links carry no user attributes
    const StFD fd(item.OpenItem(O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return LastNativeStatus();
    // An attribute shorter than 8 bytes leaves the rest at 0; a longer one does not fit and is
    // reported as an error.
    uint8_t bytes[8] = {};
    const ssize_t got = ::getxattr(ProcPath(fd.Get()).c_str(), kFinderInfoName, bytes, sizeof(bytes));
    if (got < 0)
        return errno == ENODATA || errno == ENOTSUP ? VE_OK : LastNativeStatus();
    for (int i = 0; i < 2; ++i) {
        // The first byte is the lowest: 01 02 00 00 reads as 0x0201, whatever the byte order of
        // the machine.
        outCodes[i] = static_cast<uint32_t>(bytes[i * 4]) | static_cast<uint32_t>(bytes[i * 4 + 1]) << 8 |
                      static_cast<uint32_t>(bytes[i * 4 + 2]) << 16 | static_cast<uint32_t>(bytes[i * 4 + 3]) << 24;
    }
    return VE_OK;
}

VError XLinuxFile::SetFinderCode(int inIndex, uint32_t inCode) const
{
    // Both codes share one attribute, so the pair is read, one half replaced and the whole written
    // back. Index 0 is the type and 1 the creator.
    uint32_t codes[2];
    if (const VError status = GetFinderInfo(codes); status != VE_OK)
        return status;
    codes[inIndex] = inCode;
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status);
    const StFD fd(item.OpenItem(O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ELOOP ? MakeNativeStatus(EOPNOTSUPP) : LastNativeStatus();
    struct stat info{};
    if (::fstat(fd.Get(), &info) != 0)
        return LastNativeStatus();
    // GetFinderInfo answers zeros for a link, but a code could not be stored on one, so writing is
    // refused.
    if (S_ISLNK(info.st_mode))
        return MakeNativeStatus(EOPNOTSUPP);
    uint8_t bytes[8];
    // Byte i belongs to code i / 4 and is shifted by 8 * (i % 4): byte 5 is codes[1] >> 8. This is
    // the order GetFinderInfo reads.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(codes[i / 4] >> (8 * (i % 4)));
    if (::setxattr(ProcPath(fd.Get()).c_str(), kFinderInfoName, bytes, sizeof(bytes), 0) != 0)
        return LastNativeStatus();
    return VE_OK;
}

VError XLinuxFile::GetKind(uint32_t* outType) const
{
    uint32_t codes[2];
    const VError status = GetFinderInfo(codes);
    if (status == VE_OK && outType != nullptr)
        *outType = codes[0];
    return status;
}

VError XLinuxFile::GetCreator(uint32_t* outCreator) const
{
    uint32_t codes[2];
    const VError status = GetFinderInfo(codes);
    if (status == VE_OK && outCreator != nullptr)
        *outCreator = codes[1];
    return status;
}

VError XLinuxFile::SetKind(uint32_t inType) const
{
    return SetFinderCode(0, inType);
}

VError XLinuxFile::SetCreator(uint32_t inCreator) const
{
    return SetFinderCode(1, inCreator);
}

VError XLinuxFile::GetPermissions(uint16_t* outMode) const
{
    XLinuxItem item(FileSystem());
    struct stat info{};
    int32_t status = item.ResolveFile(Path(), info);
    if (status != 0)
        return MakeNativeStatus(status);
    // The mask keeps the nine permission bits with the set-ID and sticky bits, and drops the file
    // type.
    if (outMode != nullptr)
        *outMode = static_cast<uint16_t>(info.st_mode & 07777);
    return VE_OK;
}

VError XLinuxFile::SetPermissions(uint16_t inBits) const
{
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status == kNativeFolderNotFound ? kNativeFileNotFound : status);
    // Pinned to the entry itself: a link met here is refused, never its target changed.
    const StFD fd(item.OpenItem(O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ENOENT ? MakeNativeStatus(kNativeFileNotFound) : LastNativeStatus();
    struct stat info{};
    if (::fstat(fd.Get(), &info) != 0)
        return LastNativeStatus();
    if (S_ISDIR(info.st_mode))
        return MakeNativeStatus(kNativeFileNotFound);
    if (S_ISLNK(info.st_mode))
        return MakeNativeStatus(EOPNOTSUPP);
    // The bits are added to those the file has and none is taken away: 0644 with 0111 gives 0755.
    const mode_t mode = (info.st_mode | inBits) & 07777;
    // fchmod refuses an O_PATH descriptor; its /proc path reaches the same file without another
    // lookup by name.
    if (::chmod(ProcPath(fd.Get()).c_str(), mode) != 0)
        return LastNativeStatus();
    return VE_OK;
}

bool XLinuxFile::IsWritableByAll() const
{
    uint16_t mode = 0;
    // True when at least one of the three write bits is set, so 0644 gives true and 0444 false.
    // The caller's own rights play no part, and a failure reads as false.
    return GetPermissions(&mode) == VE_OK && (mode & 0222) != 0;
}

VError XLinuxFile::CreateAlias(const VFilePath& inTarget) const
{
    if (!inTarget.IsValid())
        return MakeNativeStatus(kNativeBadName);
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return MakeNativeStatus(status);
    // The target is stored as text and need not exist. A folder's final "/" is dropped, so "/a/b/"
    // becomes "/a/b", while "/" alone is kept.
    std::string target = XLinuxItem::PosixOf(inTarget);
    if (target.size() > 1 && target.back() == '/')
        target.pop_back();
    // Linked under a temp name, then renamed over what is there.
    const std::string temp = XLinuxItem::TempName();
    // symlinkat cannot replace an entry. The rename does it in one step, so an existing file or
    // link is at no moment missing.
    if (::symlinkat(target.c_str(), item.Parent(), temp.c_str()) != 0)
        return LastNativeStatus();
    if (::renameat(item.Parent(), temp.c_str(), item.Parent(), item.Name()) != 0) {
        // The status is taken before unlinkat can change errno.
        const VError status = LastNativeStatus();
        ::unlinkat(item.Parent(), temp.c_str(), 0);
        return status;
    }
    return VE_OK;
}

VError XLinuxFile::ResolveAlias(VFilePath& outTarget) const
{
    // Reads one link and does not go on to further links that its target may be. outTarget stays
    // cleared when the link is missing or cannot be read.
    outTarget.Clear();
    XLinuxItem item(FileSystem());
    struct stat info{};
    if (item.Resolve(Path()) != 0 || item.StatItem(info) != 0 || S_ISDIR(info.st_mode) || !S_ISLNK(info.st_mode))
        return VE_FILE_NOT_FOUND;
    // Sized by the link's own length; a link that grew meanwhile is read again.
    std::vector<char> text(static_cast<size_t>(info.st_size) + 1);
    ssize_t length = 0;
    while (true) {
        length = ::readlinkat(item.Parent(), item.Name(), text.data(), text.size());
        if (length < 0)
            return LastNativeStatus();
        // A result that fills the buffer may have been cut off, so only a shorter one is accepted:
        // a text of 10 bytes gets a buffer of 11 and ends the loop at once.
        if (static_cast<size_t>(length) < text.size())
            break;
        text.resize(text.size() * 2);
    }
    std::string linked(text.data(), static_cast<size_t>(length));
    struct stat target{};
    // A path object tells a folder by its final separator, which link texts usually lack. A target
    // that cannot be reached is left as the text has it.
    if (item.StatTarget(target) == 0 && S_ISDIR(target.st_mode) && (linked.empty() || linked.back() != '/'))
        linked += '/';
    const VString posix(linked.data(), static_cast<uint32_t>(linked.size()), VTC_UTF_8);
    // A relative text counts from the folder holding the link, not from the process's working
    // folder.
    if (!linked.empty() && linked[0] == '/') {
        outTarget.FromFullPath(posix, FPS_POSIX);
    } else {
        VFilePath folder(Path());
        folder.ToFolder();
        outTarget.FromRelativePath(folder, posix, FPS_POSIX);
    }
    return outTarget.IsValid() ? VE_OK : VE_FILE_NOT_FOUND;
}

bool XLinuxFile::IsAliasFile() const
{
    XLinuxItem item(FileSystem());
    struct stat info{};
    return item.Resolve(Path()) == 0 && item.StatItem(info) == 0 && S_ISLNK(info.st_mode);
}

// ---------------------------------------------------------------------------
// Open files

XLinuxFileDesc::~XLinuxFileDesc()
{
    // The descriptor is owned; closing it also gives up the lock taken when the file was opened.
    if (fFD >= 0)
        ::close(fFD);
}

int32_t XLinuxFileDesc::GetSize(int64_t& outSize) const
{
    struct stat info{};
    if (::fstat(fFD, &info) != 0)
        return Errno();
    outSize = info.st_size;
    return 0;
}

int32_t XLinuxFileDesc::SetSize(int64_t inSize) const
{
    if (inSize < 0)
        return EINVAL;
    // Growing fills the new part with zeros. The mark is not moved, so after shrinking it may lie
    // beyond the end.
    return ::ftruncate(fFD, inSize) == 0 ? 0 : Errno();
}

// Reads from the mark or from the given position, and in both cases leaves the mark behind the
// last byte read. The mark is this object's own; the kernel's offset is not used.
int32_t XLinuxFileDesc::Read(void* outBuffer, int64_t inCount, int64_t inPosition, bool inAtMark, int64_t& outDone)
{
    outDone = 0;
    const int64_t start = inAtMark ? fPos : inPosition;
    if (inCount < 0 || start < 0)
        return EINVAL;
    char* bytes = static_cast<char*>(outBuffer);
    int32_t status = 0;
    while (outDone < inCount) {
        const ssize_t done = ::pread(fFD, bytes + outDone, static_cast<size_t>(inCount - outDone), start + outDone);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            status = Errno();
            break;
        }
        // The end of the file is a status, and the bytes before it still count: 10 bytes asked at
        // 95 in a file of 100 give outDone 5, kNativeEndOfFile and the mark at 100.
        if (done == 0) {
            status = kNativeEndOfFile;
            break;
        }
        outDone += done;
    }
    fPos = start + outDone;
    return status;
}

int32_t XLinuxFileDesc::Write(const void* inBytes, int64_t inCount, int64_t inPosition, bool inAtMark,
                              int64_t& outDone)
{
    outDone = 0;
    const int64_t start = inAtMark ? fPos : inPosition;
    if (inCount < 0 || start < 0)
        return EINVAL;
    // Nothing to write leaves the mark where it is, even with an explicit position; a Read of 0
    // bytes moves it there.
    if (inCount == 0)
        return 0;
    const int32_t status = WriteAll(fFD, inBytes, static_cast<size_t>(inCount), start, outDone);
    // After a failure the mark stands behind the bytes that were written.
    fPos = start + outDone;
    return status;
}

// The mark may be set beyond the end of the file, but not before its start: from 10, an offset of
// -4 gives 6, while -11 gives EINVAL and leaves it at 10.
int32_t XLinuxFileDesc::SetPos(int64_t inOffset, bool inFromStart)
{
    const int64_t target = inFromStart ? inOffset : fPos + inOffset;
    if (target < 0)
        return EINVAL;
    fPos = target;
    return 0;
}

int32_t XLinuxFileDesc::Flush() const
{
    // Returns once the system reports the content and the file's size as stored; a folder entry
    // made for the file is not covered.
    return ::fsync(fFD) == 0 ? 0 : Errno();
}

} // namespace qurn
