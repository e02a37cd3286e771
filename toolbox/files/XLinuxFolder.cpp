/*
 * Carries out folder operations on Linux: testing, making, emptying, renaming and trashing a
 * folder, handling its attributes, finding system folders and stepping through entries. Operations
 * take the path from the owning VFolder and have XLinuxItem resolve it to a parent descriptor plus
 * a name, or go through OpenSelf when they need a descriptor of the folder itself. The iterators
 * for files and for folders both wrap XLinuxItemIterator, which filters raw directory entries and
 * turns them into VFilePath values. Failures are read from errno straight after the failing call,
 * so nothing that may change errno belongs in between.
 */
#include "XLinuxFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "VFile.h"
#include "VFileSystem.h"
#include "VFolder.h"
#include "VTaskMgr.h"
#include "VTime.h"
#include "XLinuxFile.h"

namespace qurn {

namespace {

constexpr int32_t kNativeBadName = -37;

std::atomic<XLinuxFolder::DescendHook> sDescendHook{nullptr};

// Falls back to EIO when errno is 0, so a failure path can't return 0 and be taken for success.
int32_t Errno()
{
    return errno != 0 ? errno : EIO;
}

// Maps ENOENT and ENOTDIR to the caller's own "missing" code and passes other errors through. It
// reads errno, so call it directly after the call that failed.
int32_t MissingAs(int32_t inMissing)
{
    return errno == ENOENT || errno == ENOTDIR ? inMissing : Errno();
}

// The entries of an open folder (not "." nor ".."), with their d_type; at
// most inMost of them.
int32_t ReadListing(int inFolder, std::vector<std::pair<std::string, unsigned char>>& outEntries,
                    size_t inMost = SIZE_MAX)
{
    // Opening "." gives a second descriptor with its own read position. closedir() closes that one
    // and leaves the caller's inFolder open and unmoved.
    const int fd = ::openat(inFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Errno();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return Errno();
    }
    // readdir() returns null both at the end and on an error; only errno tells them apart, so it
    // must be 0 before the loop.
    errno = 0;
    size_t read = 0;
    const struct dirent* entry = nullptr;
    // The limit is tested before the next read and counts accepted entries only. With inMost 1, as
    // HoldsNothing passes, reading stops at the first entry that is neither "." nor "..".
    while (read < inMost && (entry = ::readdir(dir)) != nullptr) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            outEntries.emplace_back(entry->d_name, entry->d_type);
            ++read;
        }
    }
    // Saved before closedir(), which may overwrite errno.
    const int32_t status = errno;
    ::closedir(dir);
    return status;
}

// Trusts d_type when the file system fills it in and asks fstatat() otherwise. A link is not
// followed, so a link to a folder counts as a non-folder. An entry that has vanished also gives
// false.
bool IsFolderEntry(int inFolder, const std::string& inName, unsigned char inType)
{
    if (inType != DT_UNKNOWN)
        return inType == DT_DIR;
    struct stat info{};
    return ::fstatat(inFolder, inName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Empties an open folder: subfolders first (with inRecursive), then the rest.
// A subfolder is entered only through openat(O_NOFOLLOW|O_DIRECTORY): one
// swapped for a link since the listing is removed as the link it now is.
int32_t EmptyFolder(int inFolder, bool inRecursive)
{
    // The listing is complete and its directory stream closed before anything is removed or
    // entered, so deleting can't disturb the reading, and the recursion holds one open descriptor
    // per level.
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (const int32_t status = ReadListing(inFolder, entries); status != 0)
        return status;
    // Pass 0 removes subfolders and pass 1 the rest. Without inRecursive, pass 0 does nothing and
    // pass 1 skips the subfolders, so they stay and the result is still 0.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, type] : entries) {
            const bool folder = IsFolderEntry(inFolder, name, type);
            if (pass == 0 && folder && inRecursive) {
                // Loaded once into a local, so a concurrent SetDescendHook(nullptr) can't clear
                // the pointer between the test and the call.
                if (const XLinuxFolder::DescendHook hook = sDescendHook.load())
                    hook(inFolder, name.c_str());
                StFD sub(::openat(inFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub.Get() < 0) {
                    // ENOENT means someone else removed the subfolder already, which is the wanted
                    // outcome. ELOOP or ENOTDIR means the name is no longer a real folder, so it
                    // is unlinked as a plain entry.
                    if (errno == ENOENT)
                        continue;
                    if (errno != ELOOP && errno != ENOTDIR)
                        return Errno();
                    if (::unlinkat(inFolder, name.c_str(), 0) != 0 && errno != ENOENT)
                        return Errno();
                    continue;
                }
                if (const int32_t status = EmptyFolder(sub.Get(), true); status != 0)
                    return status;
                // The descriptor is closed before yielding and before the now empty subfolder is
                // removed by name from its parent.
                sub.Reset();
                VTaskMgr::Get()->Yield();
                if (::unlinkat(inFolder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                    return Errno();
            } else if (pass == 1 && !folder) {
                // ENOENT is also expected without outside interference: where d_type is
                // DT_UNKNOWN, a subfolder removed in pass 0 can't be examined any more, counts as
                // a non-folder here and is unlinked a second time.
                if (::unlinkat(inFolder, name.c_str(), 0) != 0 && errno != ENOENT)
                    return Errno();
            }
        }
    }
    return 0;
}

// Takes HOME only when it is an absolute path, then the password database entry of the real user
// ID. An empty string means no usable home, and callers have to check for it.
std::string Home()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    struct passwd entry{};
    struct passwd* found = nullptr;
    // getpwuid_r() puts the strings of the entry into this buffer, so pw_dir is valid only while
    // it lives; returning a std::string copies the text out in time.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

// An XDG base directory: the variable when it holds an absolute path, else
// the default below the home folder. Empty without a home.
std::string XdgDir(const char* inVariable, const char* inDefault)
{
    if (const char* value = std::getenv(inVariable); value != nullptr && value[0] == '/')
        return value;
    const std::string home = Home();
    return home.empty() ? home : home + "/" + inDefault;
}

// XDG_DOCUMENTS_DIR of the file xdg-user-dirs writes: "$HOME/..." or an
// absolute path in double quotes; anything else is ignored.
std::string DocumentsDir()
{
    const std::string home = Home();
    const std::string config = XdgDir("XDG_CONFIG_HOME", ".config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    std::string found;
    // With no config folder the stream was opened on "/user-dirs.dirs"; the empty() test keeps
    // that file from being read. When several lines match, the last usable one wins.
    while (!config.empty() && std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        // 18 is the length of "XDG_DOCUMENTS_DIR=", so the value starts at start + 18.
        if (start == std::string::npos || line.compare(start, 18, "XDG_DOCUMENTS_DIR=") != 0)
            continue;
        std::string value = line.substr(start + 18);
        if (value.size() < 2 || value.front() != '"' || value.find('"', 1) == std::string::npos)
            continue;
        value = value.substr(1, value.find('"', 1) - 1);
        std::string text;
        for (size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it taken literally; a lone backslash
            // at the end stays.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            text += value[i];
        }
        // The character after "$HOME" must be "/" or the end. With home "/home/u", "$HOME/Docs"
        // becomes "/home/u/Docs", while "$HOMEX/Docs" is ignored.
        if (text.compare(0, 5, "$HOME") == 0 && (text.size() == 5 || text[5] == '/'))
            found = home.empty() ? std::string() : home + text.substr(5);
        else if (!text.empty() && text[0] == '/')
            found = text;
    }
    // Without a usable setting the home folder itself stands in, which may be empty;
    // GetSystemFolder turns that into -120.
    return found.empty() ? home : found;
}

// Makes every missing folder of an absolute path with mode 0700.
int32_t MakeChain(const std::string& inPath)
{
    // Cuts the path at each "/" after the first character and at its end: "/a/b" makes "/a" and
    // then "/a/b". Existing parts give EEXIST and are passed over.
    for (size_t at = 1; at <= inPath.size(); ++at) {
        if (at != inPath.size() && inPath[at] != '/')
            continue;
        const std::string part = inPath.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return Errno();
    }
    // EEXIST is also what mkdir() reports for a file of that name, so a final check that the whole
    // path is a folder is needed. stat() follows links, so a link to a folder is accepted.
    struct stat info{};
    if (::stat(inPath.c_str(), &info) != 0)
        return MissingAs(-120);
    return S_ISDIR(info.st_mode) ? 0 : -120;
}

// Percent-escapes a path for a .trashinfo file; "/" stays.
std::string EscapePath(const std::string& inPath)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and c >> 4
    // would index outside digits. A space, 0x20, gives digits[2] and digits[0], so "%20".
    for (const unsigned char c : inPath) {
        if (std::isalnum(c) != 0 || std::strchr("/-_.!~*'()", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace

void XLinuxFolder::SetDescendHook(DescendHook inHook)
{
    sDescendHook.store(inHook);
}

XLinuxFolder::~XLinuxFolder()
{
    // The cached string belongs to this object, so a reference obtained from PosixPath() must not
    // be kept beyond it. Deleting null is harmless when no path was cached.
    delete fPosixPath.load();
}

const VFilePath& XLinuxFolder::Path() const
{
    return fOwner->GetPath();
}

VFileSystem* XLinuxFolder::FileSystem() const
{
    return fOwner->GetFileSystem();
}

const std::string& XLinuxFolder::PosixPath() const
{
    return CachedPosixPath(fPosixPath, Path());
}

// Leaves outFD closed on failure. The folder is opened relative to its resolved parent, except the
// root, which has none. Without inFollow a final link is refused.
int32_t XLinuxFolder::OpenSelf(int inFlags, bool inFollow, StFD& outFD) const
{
    outFD.Reset();
    if (!Path().IsValid() || !Path().IsFolder())
        return kNativeBadName;
    const int flags = inFlags | O_DIRECTORY | O_CLOEXEC | (inFollow ? 0 : O_NOFOLLOW);
    if (!Path().HasParent()) {
        outFD.Reset(::open("/", flags));
        return outFD.Get() >= 0 ? 0 : Errno();
    }
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return status;
    outFD.Reset(item.OpenItem(flags));
    if (outFD.Get() >= 0)
        return 0;
    // ENOTDIR covers a file at this path, and ELOOP or ENOTDIR a final link that was not to be
    // followed. All count as "no folder here", -120, and some callers turn that into -43.
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? -120 : Errno();
}

bool XLinuxFolder::Exists(bool inResolveAliases) const
{
    StFD self;
    // O_PATH needs no read permission on the folder itself, so an unreadable folder still counts
    // as existing.
    return OpenSelf(O_PATH, inResolveAliases, self) == 0;
}

bool XLinuxFolder::HoldsNothing() const
{
    StFD self;
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (OpenSelf(O_RDONLY, true, self) != 0 || ReadListing(self.Get(), entries, 1) != 0)
        return true;
    return entries.empty();
}

int32_t XLinuxFolder::Create(mode_t inMode) const
{
    if (!Path().IsValid() || !Path().IsFolder())
        return kNativeBadName;
    if (!Path().HasParent())
        return EEXIST;
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return status;
    if (::mkdirat(item.Parent(), item.Name(), inMode) == 0)
        return 0;
    // The parent was resolved before, so ENOENT here means it went away in the meantime and is
    // reported as a missing folder.
    return errno == ENOENT ? -120 : Errno();
}

int32_t XLinuxFolder::Delete() const
{
    if (!Path().HasParent())
        return Path().IsValid() ? EBUSY : kNativeBadName;
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return status;
    struct stat info{};
    // A file or a link at this name is reported as -120 and left alone. A folder that still has
    // entries passes this test and fails in unlinkat() with an errno value.
    if (item.StatItem(info) != 0 || !S_ISDIR(info.st_mode))
        return -120;
    return ::unlinkat(item.Parent(), item.Name(), AT_REMOVEDIR) == 0 ? 0 : MissingAs(-120);
}

int32_t XLinuxFolder::DeleteContents(bool inRecursive) const
{
    if (!Path().HasParent())
        return Path().IsValid() ? EBUSY : kNativeBadName; // the root is never emptied
    StFD self;
    // A final link is not followed: emptying a folder never reaches through one.
    const int32_t status = OpenSelf(O_RDONLY, false, self);
    const int fd = self.Get();
    return status != 0 ? status : EmptyFolder(fd, inRecursive);
}

int32_t XLinuxFolder::MoveToTrash() const
{
    if (!Path().HasParent())
        return Path().IsValid() ? EBUSY : kNativeBadName;
    XLinuxItem item(FileSystem());
    if (const int32_t status = item.Resolve(Path()); status != 0)
        return status;
    struct stat info{};
    if (item.StatItem(info) != 0)
        return -120;
    // The trailing "/" has to go, or the first rfind('/') below would find it and yield the item
    // itself instead of its parent.
    std::string path = PosixPath();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();

    // The home trash when it is on the item's file system, else the one of
    // the item's mount point, $topdir/.Trash-$uid.
    std::string trash;
    std::string shown = path;
    const std::string data = XdgDir("XDG_DATA_HOME", ".local/share");
    struct stat there{};
    // The device numbers must match because the item is moved by a rename, which can't cross file
    // systems.
    if (!data.empty() && MakeChain(data + "/Trash") == 0 && ::stat((data + "/Trash").c_str(), &there) == 0 &&
        there.st_dev == info.st_dev) {
        trash = data + "/Trash";
    } else {
        std::string top = path;
        // Climbs while the parent is on the item's device. For "/mnt/usb/a/b" with a volume
        // mounted at "/mnt/usb", it stops there because "/mnt" has another device number.
        while (top.size() > 1) {
            const size_t slash = top.rfind('/');
            const std::string up = slash == 0 ? "/" : top.substr(0, slash);
            struct stat upInfo{};
            if (::stat(up.c_str(), &upInfo) != 0 || upInfo.st_dev != info.st_dev)
                break;
            top = up;
        }
        // For that example and user 1000, trash is "/mnt/usb/.Trash-1000" and shown is "a/b": this
        // trash records paths relative to its top folder, the home trash absolute ones. A top of
        // "/" is dropped so that the result doesn't start with "//".
        trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(::getuid());
        shown = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
    }
    for (const char* sub : {"/files", "/info"}) {
        if (const int32_t status = MakeChain(trash + sub); status != 0)
            return status;
    }
    // Both folders are held open, so the steps below work in the same two folders even if the
    // trash path is renamed meanwhile.
    const StFD files(::open((trash + "/files").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const StFD infos(::open((trash + "/info").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (files.Get() < 0 || infos.Get() < 0)
        return Errno();

    // The .trashinfo is made first, O_EXCL, which reserves the name.
    char date[32];
    const time_t now = ::time(nullptr);
    struct tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
    const std::string content =
        "[Trash Info]\nPath=" + EscapePath(shown) + "\nDeletionDate=" + date + "\n";
    const std::string base = item.GetName();
    // Tries "name", then "name.2", "name.3" and so on up to "name.999"; after that the caller gets
    // EEXIST.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        const std::string infoName = name + ".trashinfo";
        StFD out(::openat(infos.Get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.Get() < 0) {
            // Another trashed item already owns this .trashinfo name, so move on to the next
            // number.
            if (errno == EEXIST)
                continue;
            return Errno();
        }
        int32_t status = static_cast<int32_t>(::write(out.Get(), content.data(), content.size()));
        status = status == static_cast<int32_t>(content.size()) && ::fsync(out.Get()) == 0 ? 0 : Errno();
        out.Reset();
        if (status == 0 && ::renameat2(item.Parent(), item.Name(), files.Get(), name.c_str(), RENAME_NOREPLACE) != 0)
            status = Errno();
        // The files folder holds an item of this name that had no .trashinfo. The reservation just
        // made is withdrawn and the next number tried.
        if (status == EEXIST) {
            ::unlinkat(infos.Get(), infoName.c_str(), 0);
            continue;
        }
        // On failure the .trashinfo is removed again, or the trash would list an item that was
        // never moved there.
        if (status != 0)
            ::unlinkat(infos.Get(), infoName.c_str(), 0);
        return status;
    }
    return EEXIST;
}

int32_t XLinuxFolder::Rename(const VString& inName, VFilePath& outPath) const
{
    // outPath is changed before any check, so after a failure it can already hold the new name.
    // Callers should use it only when the result is 0.
    outPath = Path();
    if (!Path().HasParent() || !outPath.SetName(inName) || !outPath.IsValid())
        return kNativeBadName;
    XLinuxItem from(FileSystem());
    XLinuxItem to(FileSystem());
    if (const int32_t status = from.Resolve(Path()); status != 0)
        return status;
    if (const int32_t status = to.Resolve(outPath); status != 0)
        return status;
    struct stat info{};
    // StatItem and the S_ISDIR test keep this method to real folders; anything else at the old
    // name is answered with -120 before the rename.
    if (from.StatItem(info) != 0 || !S_ISDIR(info.st_mode))
        return -120;
    if (::renameat2(from.Parent(), from.Name(), to.Parent(), to.Name(), RENAME_NOREPLACE) != 0)
        return Errno();
    return 0;
}

int32_t XLinuxFolder::Move(const VFilePath& inDestFolder, const VString& inName, VFilePath& outPath) const
{
    VString name(inName);
    // An empty inName keeps the folder's present name.
    if (name.IsEmpty())
        Path().GetName(name);
    outPath = inDestFolder;
    outPath.ToSubFolder(name);
    if (!Path().HasParent() || !outPath.IsValid())
        return kNativeBadName;
    XLinuxItem from(FileSystem());
    XLinuxItem to; // the destination's own path
    if (const int32_t status = from.Resolve(Path()); status != 0)
        return status;
    struct stat info{};
    if (from.StatItem(info) != 0 || !S_ISDIR(info.st_mode))
        return -43;
    // A missing parent on the destination side is turned from -120 into -43, while the source's
    // own Resolve status above is passed on unchanged. Callers can thus tell the two apart.
    if (const int32_t status = to.Resolve(outPath); status != 0)
        return status == -120 ? -43 : status;
    if (::renameat2(from.Parent(), from.Name(), to.Parent(), to.Name(), RENAME_NOREPLACE) != 0)
        return Errno();
    return 0;
}

int32_t XLinuxFolder::Exchange(const VFilePath& inOther) const
{
    XLinuxItem one(FileSystem());
    XLinuxItem two;
    if (const int32_t status = one.Resolve(Path()); status != 0)
        return status;
    if (const int32_t status = two.Resolve(inOther); status != 0)
        return status;
    // Both names must exist for an exchange. It happens in one step, so neither name is absent at
    // any moment.
    return ::renameat2(one.Parent(), one.Name(), two.Parent(), two.Name(), RENAME_EXCHANGE) == 0 ? 0 : Errno();
}

int32_t XLinuxFolder::SetTimeAttributes(const VTime* inModification, const VTime* inAccess) const
{
    StFD self;
    const int32_t status = OpenSelf(O_PATH, false, self);
    const int fd = self.Get();
    if (status != 0)
        return status == -120 ? -43 : status;
    // Tested after OpenSelf, so a call with two nulls still reports a missing folder.
    if (inModification == nullptr && inAccess == nullptr)
        return 0;
    struct timespec times[2];
    // utimensat() takes the access time at index 0 and the modification time at index 1.
    // UTIME_OMIT leaves a time as it is, and tv_sec is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (inAccess != nullptr)
        times[0] = UnixFromTime(*inAccess);
    if (inModification != nullptr)
        times[1] = UnixFromTime(*inModification);
    return ::utimensat(fd, "", times, AT_EMPTY_PATH) == 0 ? 0 : Errno();
}

int32_t XLinuxFolder::GetTimeAttributes(VTime* outModification, VTime* outCreation, VTime* outAccess) const
{
    // The requested times are cleared first, so a failure below leaves cleared values rather than
    // old ones.
    for (VTime* time : {outModification, outCreation, outAccess}) {
        if (time != nullptr)
            time->Clear();
    }
    StFD self;
    const int32_t status = OpenSelf(O_PATH, false, self);
    const int fd = self.Get();
    if (status != 0)
        return status;
    struct statx info{};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return Errno();
    auto toSpec = [](const struct statx_timestamp& inStamp) {
        struct timespec spec{};
        spec.tv_sec = inStamp.tv_sec;
        spec.tv_nsec = inStamp.tv_nsec;
        return spec;
    };
    if (outModification != nullptr)
        TimeFromUnix(toSpec(info.stx_mtime), *outModification);
    // Not every file system records a birth time. stx_mask tells whether the kernel supplied it;
    // if not, the modification time stands in.
    if (outCreation != nullptr)
        TimeFromUnix(toSpec((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime), *outCreation);
    if (outAccess != nullptr)
        TimeFromUnix(toSpec(info.stx_atime), *outAccess);
    return 0;
}

int32_t XLinuxFolder::GetVolumeSizes(int64_t* outFree, int64_t* outTotal) const
{
    StFD self;
    const int32_t status = OpenSelf(O_PATH, true, self);
    const int fd = self.Get();
    if (status != 0)
        return status;
    struct statvfs info{};
    if (::fstatvfs(fd, &info) != 0)
        return Errno();
    // f_bavail counts the blocks open to unprivileged users, and f_frsize is the unit of both
    // counts: 1000 blocks of 4096 bytes give 4096000. The casts come before the product to keep it
    // in 64 bits. The total includes reserved blocks, so total minus free can exceed the space in
    // use.
    if (outFree != nullptr)
        *outFree = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
    if (outTotal != nullptr)
        *outTotal = static_cast<int64_t>(info.f_blocks) * static_cast<int64_t>(info.f_frsize);
    return 0;
}

int32_t XLinuxFolder::GetPermissions(uint16_t& outMode) const
{
    StFD self;
    const int32_t status = OpenSelf(O_PATH, false, self);
    const int fd = self.Get();
    if (status != 0)
        return status == -120 ? -43 : status;
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return Errno();
    // The mask drops the file type bits: 040755 becomes 0755. Set-ID and sticky bits are kept.
    outMode = static_cast<uint16_t>(info.st_mode & 07777);
    return 0;
}

int32_t XLinuxFolder::SetPermissions(uint16_t inMode) const
{
    StFD self;
    const int32_t status = OpenSelf(O_PATH, false, self);
    const int fd = self.Get();
    if (status != 0)
        return status == -120 ? -43 : status;
    // fchmod() refuses an O_PATH descriptor, so chmod() goes through its /proc/self/fd entry,
    // which leads to the very folder that was opened. This needs /proc to be mounted.
    char proc[48];
    std::snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
    return ::chmod(proc, inMode & 07777) == 0 ? 0 : Errno();
}

int32_t XLinuxFolder::MakeWritableByAll() const
{
    uint16_t mode = 0;
    if (GetPermissions(mode) != 0)
        mode = 0;
    // Bits already set survive: 01755 becomes 01777, with the sticky bit kept.
    return SetPermissions(static_cast<uint16_t>(mode | 0777));
}

bool XLinuxFolder::IsWritableByAll() const
{
    uint16_t mode = 0;
    return GetPermissions(mode) == 0 && (mode & 0222) != 0;
}

int32_t XLinuxFolder::IsHidden(bool& outHidden) const
{
    outHidden = false;
    // Links are not followed here, so a link to a folder gives -43.
    if (!Exists(false))
        return -43;
    VString name;
    Path().GetName(name);
    outHidden = name.GetLength() > 0 && name.GetCPointer()[0] == u'.';
    return 0;
}

int32_t XLinuxFolder::GetSystemFolder(int32_t inKind, bool inCreate, bool inPreferencesInSupport, VFilePath& outPath)
{
    outPath.Clear();
    std::string path;
    // Kinds that must not be made on demand, 0 and 10, switch this off whatever inCreate says.
    bool creatable = inCreate;
    switch (inKind) {
    case 0: {
        char exe[PATH_MAX + 1];
        // readlink() adds no terminating zero, so the returned length sets the end of the text.
        // Cutting after the last "/" turns "/usr/bin/app" into "/usr/bin/".
        const ssize_t length = ::readlink("/proc/self/exe", exe, PATH_MAX);
        if (length <= 0)
            return -120;
        path.assign(exe, static_cast<size_t>(length));
        path.resize(path.rfind('/') + 1);
        creatable = false;
        break;
    }
    case 1:
        path = DocumentsDir();
        break;
    case 2:
        if (const char* temp = std::getenv("TMPDIR"); temp != nullptr && temp[0] == '/')
            path = temp;
        else
            path = "/tmp";
        break;
    case 3:
        path = "/etc/init.d"; // the machine's scripts run at boot
        break;
    case 4:
        path = inPreferencesInSupport ? "/var/lib" : "/etc/xdg";
        break;
    case 5:
        path = inPreferencesInSupport ? XdgDir("XDG_DATA_HOME", ".local/share") : XdgDir("XDG_CONFIG_HOME", ".config");
        break;
    case 6:
        path = "/var/lib";
        break;
    case 7:
        path = XdgDir("XDG_DATA_HOME", ".local/share");
        break;
    case 8:
        path = "/var/cache";
        break;
    case 9:
        path = XdgDir("XDG_CACHE_HOME", ".cache");
        break;
    case 10:
        path = Home();
        creatable = false;
        break;
    default:
        return -120;
    }
    if (path.empty())
        return -120;
    // Trailing slashes are removed here and exactly one is put back below, so "/tmp//" ends up as
    // "/tmp/". The root stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (!creatable)
            return -120;
        // Missing parents are made as well, with the mode 0700 that MakeChain uses.
        if (const int32_t status = MakeChain(path); status != 0)
            return status;
    }
    if (path != "/")
        path += '/';
    if (!outPath.FromFullPath(FromUTF8(path), FPS_POSIX) || !outPath.IsFolder()) {
        outPath.Clear();
        return -120;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Iterators

XLinuxItemIterator::XLinuxItemIterator(const VFilePath& inFolder, uint32_t inOptions, bool inFolders,
                                       const VFileSystem* inFileSystem)
    : fFolder(inFolder), fFileSystem(inFileSystem), fOptions(inOptions), fFolders(inFolders)
{
    // If the options don't ask for the kind this iterator delivers, fFD stays -1 and the first
    // NextPath() returns false.
    if ((inOptions & (inFolders ? FI_WANT_FOLDERS : FI_WANT_FILES)) == 0 || !inFolder.IsValid() ||
        !inFolder.IsFolder())
        return;
    fPosixFolder = XLinuxItem::PosixOf(inFolder);
    if (inFileSystem != nullptr && inFolder.HasParent()) {
        XLinuxItem self(inFileSystem);
        if (self.Resolve(inFolder) == 0)
            fFD = self.OpenItem(O_RDONLY | O_DIRECTORY);
    } else {
        fFD = ::open(fPosixFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fFD < 0)
        return;
    // Callers may delete items while iterating with this option. What readdir() returns for a
    // folder changed during reading is unspecified, so names come from a finished list; if listing
    // fails, it is emptied instead of serving a part.
    if ((inOptions & FI_ITERATE_DELETE) != 0) {
        if (ReadListing(fFD, fListing) != 0)
            fListing.clear();
        return;
    }
    // fdopendir() takes over the descriptor it is given. A separate one keeps fFD usable for the
    // fstatat() calls in NextPath and lets the destructor close each exactly once.
    const int fd = ::openat(fFD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fDir = ::fdopendir(fd);
    if (fDir == nullptr)
        ::close(fd);
}

XLinuxItemIterator::~XLinuxItemIterator()
{
    if (fDir != nullptr)
        ::closedir(static_cast<DIR*>(fDir));
    if (fFD >= 0)
        ::close(fFD);
}

bool XLinuxItemIterator::NextName(std::string& outName, unsigned char& outType)
{
    if (fFD < 0)
        return false;
    if ((fOptions & FI_ITERATE_DELETE) != 0) {
        if (fNext >= fListing.size())
            return false;
        outName = fListing[fNext].first;
        outType = fListing[fNext].second;
        ++fNext;
        return true;
    }
    if (fDir == nullptr)
        return false;
    while (const struct dirent* entry = ::readdir(static_cast<DIR*>(fDir))) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        outName = entry->d_name;
        outType = entry->d_type;
        return true;
    }
    return false;
}

// Loops until an entry passes every filter. outPath may be overwritten by entries that are then
// skipped, so its value means nothing when the result is false.
bool XLinuxItemIterator::NextPath(VFilePath& outPath)
{
    std::string name;
    unsigned char type = DT_UNKNOWN;
    while (NextName(name, type)) {
        // Judged by the entry's own name, so a resolved link is hidden by the link's name, not its
        // target's.
        if (name[0] == '.' && (fOptions & FI_WANT_INVISIBLES) == 0)
            continue;
        if (type == DT_UNKNOWN) {
            struct stat info{};
            if (::fstatat(fFD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            // Whatever is neither folder nor link, such as a socket or a device, is treated as a
            // file.
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_LNK && (fOptions & FI_RESOLVE_ALIASES) != 0) {
            struct stat info{};
            if (::fstatat(fFD, name.c_str(), &info, 0) != 0)
                continue; // dangling
            const bool folder = S_ISDIR(info.st_mode);
            if (folder != fFolders)
                continue;
            // The caller gets the target's real path, so two links to one folder yield the same
            // path twice. The joined text relies on fPosixFolder ending with "/".
            char* real = ::realpath((fPosixFolder + name).c_str(), nullptr);
            if (real == nullptr)
                continue;
            std::string text(real);
            std::free(real);
            // The slash marks the path as a folder for FromFullPath; the IsFolder() comparison
            // below rejects a result of the wrong kind.
            if (folder && text != "/")
                text += '/';
            if (!outPath.FromFullPath(FromUTF8(text), FPS_POSIX) || outPath.IsFolder() != folder)
                continue;
        } else {
            if ((type == DT_DIR) != fFolders)
                continue;
            outPath = fFolder;
            const VString itemName = ColonNameOf(name);
            // Bytes that are not UTF-8 read as U+FFFD, and the path would name
            // another item; only a name holding U+FFFD needs to be written back.
            if (itemName.FindUniChar(0xFFFD) != 0 && PosixNameOf(itemName) != name)
                continue;
            if (fFolders)
                outPath.ToSubFolder(itemName);
            else
                outPath.ToSubFile(itemName);
            if (!outPath.IsValid())
                continue;
        }
        if (fFileSystem != nullptr && !outPath.IsChildOf(fFileSystem->GetRoot()))
            continue; // outside the file system's root
        // This is the entry's name in the folder read, which for a resolved link differs from the
        // last part of outPath. The count covers only items handed out.
        fLastName = name;
        ++fCount;
        return true;
    }
    return false;
}

// fItems is built from fFileSystem, and members are initialised in the order of their declaration,
// so fFileSystem must stay declared before fItems.
XLinuxFolderIterator::XLinuxFolderIterator(const VFolder* inFolder, uint32_t inOptions)
    : fFileSystem(inFolder->GetFileSystem()), fItems(inFolder->GetPath(), inOptions, true, fFileSystem)
{
}

// Each call creates a new object that the caller takes over. It carries the same file system as
// the folder being read.
VFolder* XLinuxFolderIterator::Next()
{
    VFilePath path;
    return fItems.NextPath(path) ? new VFolder(path, fFileSystem) : nullptr;
}

// Differs from the folder iterator in passing false for inFolders, so FI_WANT_FILES must be among
// the options or no item comes out. The declaration order of the members matters here too.
XLinuxFileIterator::XLinuxFileIterator(const VFolder* inFolder, uint32_t inOptions)
    : fFileSystem(inFolder->GetFileSystem()), fItems(inFolder->GetPath(), inOptions, false, fFileSystem)
{
}

VFile* XLinuxFileIterator::Next()
{
    VFilePath path;
    return fItems.NextPath(path) ? new VFile(path, fFileSystem) : nullptr;
}

} // namespace qurn
