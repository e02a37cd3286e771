// DatabaseFile.cpp - the identity of the server's database file, the close
// of a connection whose file has left its path, and the watch that lets go
// of the file.
#include "DatabaseFile.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kyvo::server {

namespace {

// How long emptying the log waits for another connection's reading or
// writing to end before it leaves the log to that connection's close.
constexpr int kEmptyLogWaitMs = 1000;

// One line on the server's standard error, for its operator.
void Tell(const std::string& inLine)
{
    std::fprintf(stderr, "kyvo-liteserver: %s\n", inLine.c_str());
    std::fflush(stderr);
}

bool NameExists(const std::string& inPath)
{
    struct stat status {};
    return ::lstat(inPath.c_str(), &status) == 0;
}

// The name under /proc that leads to the file a descriptor has open.
std::string ProcPath(int inHandle)
{
    return "/proc/self/fd/" + std::to_string(inHandle);
}

// Removes inPath while it still names inFile: a name another file has
// taken since is left alone.
void RemoveIfStill(const std::string& inPath, const FileIdentity& inFile)
{
    if (PathNamesFile(inPath, inFile))
        ::unlink(inPath.c_str());
}

// SQLite's locks on a database file (its unix VFS): a connection takes a
// read lock on the pending byte for a moment while it takes its shared lock,
// a read lock on the range after it, which it keeps while it has a database
// in WAL mode open; one that wants the file alone takes a write lock on the
// pending byte first, and no connection begins to read while another holds
// that.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// A lock of inType on inLength bytes of the file from inStart.
struct flock LockOn(short inType, off_t inStart, off_t inLength)
{
    struct flock lock {};
    lock.l_type = inType;
    lock.l_whence = SEEK_SET;
    lock.l_start = inStart;
    lock.l_len = inLength;
    return lock;
}

// How long a move of the log's names waits for the pending lock, which
// another program holds only while it takes its shared lock.
constexpr int kPendingWaitMs = 200;

// Renames inFrom to inTo, which must not exist: never over another file.
bool RenameToNew(const std::string& inFrom, const std::string& inTo)
{
    if (::renameat2(AT_FDCWD, inFrom.c_str(), AT_FDCWD, inTo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot promise it: the name was free a moment ago.
    if (errno != EINVAL || NameExists(inTo))
        return false;
    return ::rename(inFrom.c_str(), inTo.c_str()) == 0;
}

} // namespace

const char kDatabaseFileReplaced[] =
    "The database file was replaced or removed after the server started; the server uses no other file. Stop the "
    "server, put the database file in place, then start the server again.";

bool IdentifyFile(const std::string& inPath, FileIdentity& outIdentity)
{
    struct stat status {};
    if (::stat(inPath.c_str(), &status) != 0)
        return false;
    outIdentity.device = status.st_dev;
    outIdentity.inode = status.st_ino;
    return true;
}

bool PathNamesFile(const std::string& inPath, const FileIdentity& inFile)
{
    FileIdentity now;
    return IdentifyFile(inPath, now) && now == inFile;
}

bool DatabaseFileMoved(sqlite3* inDatabase)
{
    // SQLite compares the file it holds open with the one at the path it was
    // opened by.
    int moved = 0;
    return inDatabase != nullptr &&
           sqlite3_file_control(inDatabase, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

void EmptyLogOfMovedFile(sqlite3* inDatabase)
{
    // The connection no longer answers to its session: a stop asked of it
    // (sqlite3_interrupt, which only the next statement clears) or its
    // progress test would end the checkpoint. A checkpoint needs the
    // connection outside any transaction.
    sqlite3_progress_handler(inDatabase, 0, nullptr, nullptr);
    sqlite3_busy_timeout(inDatabase, kEmptyLogWaitMs);
    sqlite3_exec(inDatabase, sqlite3_get_autocommit(inDatabase) == 0 ? "ROLLBACK" : "SELECT 1", nullptr, nullptr,
                 nullptr);
    sqlite3_wal_checkpoint_v2(inDatabase, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void ReleaseConnection(sqlite3* inDatabase)
{
    if (inDatabase == nullptr)
        return;
    // Nothing stops what follows (the progress test of a released session
    // answers true); a reset statement ends its read of the log.
    sqlite3_progress_handler(inDatabase, 0, nullptr, nullptr);
    for (sqlite3_stmt* statement = sqlite3_next_stmt(inDatabase, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(inDatabase, statement))
        sqlite3_reset(statement);
    if (sqlite3_get_autocommit(inDatabase) == 0)
        sqlite3_exec(inDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
    // At its close SQLite would write the log back and remove the log and
    // its index by their names, were the file at its path again.
    int persist = 1;
    sqlite3_file_control(inDatabase, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_db_config(inDatabase, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

std::string DatabasePathProblem(const std::string& inPath)
{
    // As SQLite tells a URI from a file name: by these five characters.
    if (inPath.compare(0, 5, "file:") != 0)
        return std::string();
    return "the database " + inPath + " is a URI, which SQLite may read as another file or open read-only: "
           "--database takes the path of a file (./" + inPath + " names a file whose name begins with file:)";
}

void MakeFileIfMissing(const std::string& inPath)
{
    // SQLite makes a missing file with the mode the umask leaves (0644 under
    // the usual 022), and would follow a link on the way to the name it
    // leads to: so does this, a few links deep.
    std::string path = inPath;
    for (int step = 0; step < 40; ++step) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0) {
            if (!S_ISLNK(status.st_mode))
                return; // a file that exists keeps its mode
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(path, error);
            if (error)
                return;
            path = (std::filesystem::path(path).parent_path() / target).string();
            continue;
        }
        if (errno != ENOENT)
            return;
        const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0) {
            if (errno == EEXIST)
                continue; // made meanwhile: looked at again
            return;       // SQLite's open says why
        }
        // Whatever the umask took away, or left.
        ::fchmod(made, 0600);
        ::close(made);
        return;
    }
}

DatabaseFile::~DatabaseFile() { Close(); }

bool DatabaseFile::Keep(const std::string& inPath, sqlite3* inKeeper, std::string& outError)
{
    fPath = inPath;
    fKeeper = inKeeper;
    // The keeper holds no transaction (one the start-up SQL left open goes),
    // and reads once, so that it holds the log and its index open from now
    // on: their names at the path stay theirs while it is open.
    if (sqlite3_get_autocommit(fKeeper) == 0)
        sqlite3_exec(fKeeper, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(fKeeper, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    // SQLite keeps them beside the file it opened, by the name it found for
    // it through any link on the way.
    const char* opened = sqlite3_db_filename(fKeeper, "main");
    fLogBase = opened != nullptr && *opened != '\0' ? opened : fPath;
    fLogAt = fLogBase;
    FileIdentity log;
    FileIdentity index;
    if (IdentifyFile(fLogBase + "-wal", log) && IdentifyFile(fLogBase + "-shm", index)) {
        fLog = log;
        fIndex = index;
    }
    // The sessions open this file and no other: the path is looked up while
    // the file is open, and must still name it.
    if (!IdentifyFile(fPath, fFile) || DatabaseFileMoved(fKeeper)) {
        outError = "the database " + fPath + " was moved or removed while the server started";
        sqlite3_close_v2(fKeeper);
        fKeeper = nullptr;
        return false;
    }
    // The file itself, whatever its names become: its descriptor tells the
    // name it has, and a stop may have to give it one (a descriptor O_PATH
    // takes no part in SQLite's locks, and its close ends none).
    fFileHandle = ::open(fPath.c_str(), O_PATH | O_CLOEXEC);
    struct stat status {};
    if (fFileHandle >= 0 &&
        (::fstat(fFileHandle, &status) != 0 || FileIdentity{status.st_dev, status.st_ino} != fFile)) {
        ::close(fFileHandle);
        fFileHandle = -1;
    }
    if (fFileHandle >= 0)
        fLockHandle = ::open(ProcPath(fFileHandle).c_str(), O_RDWR | O_CLOEXEC);
    return true;
}

void DatabaseFile::Watch()
{
    if (fKeeper != nullptr && !fWatch.joinable())
        fWatch = std::thread([this] { WatchLoop(); });
}

void DatabaseFile::Close(const std::function<bool()>& inStopNow)
{
    {
        std::lock_guard<std::mutex> hold(fLock);
        fClosing = true;
    }
    fWake.notify_all();
    if (fWatch.joinable())
        fWatch.join();
    if (fKeeper != nullptr) {
        if (fLogPlace != LogPlace::kGone && (fReleasing || !PathNamesFile(fPath, fFile))) {
            BeginRelease();
            Relocate(true);
            // A log beside the file's own name is where SQLite finds it: the
            // stop leaves it there. Elsewhere it waits for the reader.
            if (!Finish(true) && !LogBesideOwnName())
                WaitAtStop(inStopNow);
            ReleaseConnection(fKeeper);
        }
        sqlite3_close_v2(fKeeper);
        fKeeper = nullptr;
    }
    // Last: no connection of the server's holds the file any more.
    LetPendingGo();
    if (fLockHandle >= 0) {
        ::close(fLockHandle);
        fLockHandle = -1;
    }
    if (fFileHandle >= 0) {
        ::close(fFileHandle);
        fFileHandle = -1;
    }
}

std::string DatabaseFile::LeftThePath() const
{
    // Moved back, it is the server's file no more all the same.
    if (PathNamesFile(fPath, fFile))
        return "the database file the server started with left its path " + fPath + " while the server ran";
    return "the database path " + fPath + " no longer names the file the server started with";
}

std::string DatabaseFile::Where(const std::string& inBase) const
{
    std::error_code ignored;
    return inBase + (inBase == fLogBase && std::filesystem::absolute(fPath, ignored).lexically_normal().string() !=
                                               fLogBase
                         ? " (where " + fPath + " led)"
                         : std::string());
}

DatabaseFile::Naming DatabaseFile::FileNaming(std::string& outName) const
{
    outName.clear();
    if (fFileHandle < 0)
        return Naming::kUnknown;
    // The descriptor gives the name the file was opened by, wherever a rename
    // took it ("... (deleted)" once that name is gone): taken only while it
    // leads to the file.
    std::error_code error;
    const std::filesystem::path name =
        std::filesystem::read_symlink(ProcPath(fFileHandle), error);
    if (!error && PathNamesFile(name.string(), fFile)) {
        outName = name.string();
        return Naming::kLearnt;
    }
    // A link of the server's own is no name of the operator's.
    struct stat status {};
    if (::fstat(fFileHandle, &status) != 0)
        return Naming::kUnknown;
    const nlink_t own = fLogPlace == LogPlace::kKept && fLinked && PathNamesFile(fKept, fFile) ? 1 : 0;
    return status.st_nlink <= own ? Naming::kNone : Naming::kUnknown;
}

bool DatabaseFile::LogBesideOwnName() const
{
    std::string name;
    return fLogPlace == LogPlace::kNamed && FileNaming(name) == Naming::kLearnt && name == fLogAt;
}

bool DatabaseFile::LogInFile()
{
    // A passive checkpoint copies every write that no reader still needs
    // the file without, and syncs the file once it has copied the last.
    int logFrames = -1;
    int copiedFrames = -1;
    return sqlite3_wal_checkpoint_v2(fKeeper, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames) ==
               SQLITE_OK &&
           logFrames == copiedFrames;
}

bool DatabaseFile::HoldPending()
{
    if (fPendingHeld)
        return true;
    if (fLockHandle < 0)
        return false;
    // A lock of the descriptor's own, apart from the process's locks that
    // SQLite's connections hold (and end) on the file.
    struct flock lock = LockOn(F_WRLCK, kPendingByte, 1);
    for (int waited = 0; waited <= kPendingWaitMs; ++waited) {
        if (::fcntl(fLockHandle, F_OFD_SETLK, &lock) == 0) {
            fPendingHeld = true;
            return true;
        }
        if (errno != EAGAIN && errno != EACCES)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void DatabaseFile::LetPendingGo()
{
    if (!fPendingHeld)
        return;
    struct flock lock = LockOn(F_UNLCK, kPendingByte, 1);
    ::fcntl(fLockHandle, F_OFD_SETLK, &lock);
    fPendingHeld = false;
}

bool DatabaseFile::OthersHaveItOpen() const
{
    if (fLockHandle < 0)
        return true;
    // The process's own locks are not seen: those of the server's connections.
    struct flock lock = LockOn(F_WRLCK, kSharedFirst, kSharedSize);
    return ::fcntl(fLockHandle, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

bool DatabaseFile::TakeNamesWhenAlone()
{
    // As SQLite's own last close does: no other program has the file open,
    // nor begins to read it meanwhile, and every write of the log, whoever
    // made it, is in the file.
    if (!HoldPending())
        return false;
    const bool alone = !OthersHaveItOpen() && LogInFile();
    if (alone)
        RemoveNames(fLogAt);
    LetPendingGo();
    return alone;
}

void DatabaseFile::RemoveNames(const std::string& inBase) const
{
    // The names go only while they are still those of the log and the index
    // the keeper has open (the keeper holds them, so no other file took
    // their numbers): a log of another file is never removed.
    if (fLog)
        RemoveIfStill(inBase + "-wal", *fLog);
    if (fIndex)
        RemoveIfStill(inBase + "-shm", *fIndex);
}

bool DatabaseFile::MoveNames(const std::string& inFrom, const std::string& inTo, bool& outTaken)
{
    outTaken = false;
    const std::pair<const char*, const std::optional<FileIdentity>*> names[] = {{"-wal", &fLog}, {"-shm", &fIndex}};
    // Where a name is taken by another file, nothing moves.
    for (const auto& [suffix, identity] : names)
        if (*identity && !PathNamesFile(inTo + suffix, **identity) && NameExists(inTo + suffix)) {
            outTaken = true;
            return false;
        }
    // The log first, as a release takes the names away: its index alone
    // tells nothing.
    bool moved[2] = {false, false};
    for (size_t n = 0; n < 2; ++n) {
        const auto& [suffix, identity] = names[n];
        if (!*identity || PathNamesFile(inTo + suffix, **identity) || !PathNamesFile(inFrom + suffix, **identity))
            continue;
        if (!RenameToNew(inFrom + suffix, inTo + suffix)) {
            const int why = errno;
            outTaken = why == EEXIST;
            // Back where they were, should one name have gone.
            if (n == 1 && moved[0])
                RenameToNew(inTo + names[0].first, inFrom + names[0].first);
            errno = why;
            return false;
        }
        moved[n] = true;
    }
    return true;
}

bool DatabaseFile::MoveLogAway(bool inLink, std::string& outWhyNot)
{
    // A new name, never one that is or was another file's, beside the log.
    std::string kept;
    bool linked = false;
    std::string linkError = inLink ? "the file is not held" : "";
    for (int n = 1; n < 1000 && kept.empty(); ++n) {
        std::string name = fLogBase + ".old-" + std::to_string(fFile.inode) + (n > 1 ? "-" + std::to_string(n) : "");
        if (NameExists(name) || NameExists(name + "-wal") || NameExists(name + "-shm"))
            continue;
        if (inLink && fFileHandle >= 0 && !fLinksRefused &&
            ::linkat(AT_FDCWD, ProcPath(fFileHandle).c_str(), AT_FDCWD, name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            linked = true;
        else if (inLink && fFileHandle >= 0 && !fLinksRefused && errno == EEXIST)
            continue; // taken meanwhile
        else if (inLink && fFileHandle >= 0)
            linkError = std::strerror(fLinksRefused ? EMLINK : errno);
        // Without a link the log still leaves the path, under names an
        // operator can put a copy of the file beside.
        kept = std::move(name);
    }
    if (kept.empty()) {
        outWhyNot = "no free name beside it";
        return false;
    }
    bool taken = false;
    if (!MoveNames(fLogAt, kept, taken)) {
        outWhyNot = taken ? "a name beside it was taken meanwhile" : std::strerror(errno);
        if (linked)
            RemoveIfStill(kept, fFile);
        return false;
    }
    fKept = std::move(kept);
    fLinked = linked;
    outWhyNot = std::move(linkError);
    return true;
}

void DatabaseFile::Forsake(const std::string& inName)
{
    // Two logs now claim the file, and SQLite joins neither with the other:
    // the server's goes where nothing pairs it with the file, and the
    // keeper never writes it in.
    std::string whyNot;
    const bool moved = MoveLogAway(false, whyNot);
    fForsaken = true;
    const std::string held = moved ? fKept + "-wal and -shm" : Where(fLogAt) + "-wal and -shm";
    if (moved) {
        fLogPlace = LogPlace::kKept;
        fLinked = false;
    }
    Tell(LeftThePath() + ", and that file was opened as " + inName +
         " beside a -wal or -shm of its own before the server could move its log there: the writes the server's "
         "log holds beyond the file's last checkpoint can no longer go into the file, and the server never writes "
         "them there. That log is " + (moved ? "moved to " : "left at ") + held +
         (moved ? "" : " (" + whyNot + ")") + "; " + inName + " is served by SQLite as it is now.");
}

void DatabaseFile::Relocate(bool inStopping)
{
    // A file that is not in WAL mode has no log beside it to move.
    if (fLogPlace == LogPlace::kGone || fForsaken || !fLog)
        return;
    std::string name;
    const Naming naming = FileNaming(name);
    if (naming == Naming::kNone) {
        // Removed rather than moved: no name leads to the file any more, and
        // its log goes with it, whatever the sessions still do.
        const std::string from = fLogPlace == LogPlace::kKept ? fKept : fLogAt;
        ReleaseConnection(fKeeper);
        RemoveNames(from);
        if (fLogPlace == LogPlace::kKept && fLinked)
            RemoveIfStill(fKept, fFile);
        LetPendingGo();
        fLogPlace = LogPlace::kGone;
        Tell(LeftThePath() + ", and that file has no name left (it was removed): its -wal and -shm are gone from " +
             Where(from) + " with it." +
             (inStopping ? " The server stops."
                         : " Sessions are refused from now on; start the server again to serve the file now at the "
                           "path."));
        TellSessions();
        return;
    }
    // Beside a link until the log is in the file: the file has no name the
    // server can learn (or had none it could move the log to).
    if (fLogPlace == LogPlace::kKept)
        return;
    int why = 0;
    if (naming == Naming::kLearnt) {
        // Where the names are already (moved with the file, or the same place
        // by another road), nothing moves.
        if (name == fLogAt || (fLog && PathNamesFile(name + "-wal", *fLog) &&
                               (!fIndex || PathNamesFile(name + "-shm", *fIndex)))) {
            fLogAt = name;
            return;
        }
        // No other program begins to read the file while its log's names
        // move: none finds the one without the other.
        HoldPending();
        bool taken = false;
        const bool moved = MoveNames(fLogAt, name, taken);
        why = errno;
        LetPendingGo();
        if (taken) {
            Forsake(name);
            return;
        }
        if (moved) {
            const std::string from = fLogAt;
            fLogAt = name;
            fToldStuck = false;
            if (from == fLogBase)
                Tell(LeftThePath() + ": its -wal and -shm are moved from beside " + Where(from) + " to beside " +
                     name + ", the name that file has now, where SQLite finds them: "
                     "opened by that name, the file holds every write the server acknowledged. Until the server "
                     "says the log is written into it, move that file only with its -wal and -shm, or open it by "
                     "its next name only once the server says they are there too.");
            else
                Tell("the file the server started with is now " + name + ": its -wal and -shm are moved from beside " +
                     from + " to beside it, where SQLite finds them.");
            return;
        }
        if (fLogAt != fLogBase) {
            // Beside a name the file had since and has no longer: tried again
            // at each look, told once.
            if (!fToldStuck)
                Tell("the file the server started with is now " + name + ", but its -wal and -shm cannot be moved "
                     "from beside " + fLogAt + " to beside it (" + std::strerror(why) + "); trying again. Until "
                     "then, open that file by no name.");
            fToldStuck = true;
            return;
        }
        // Still beside the path: kept beside a link of its own instead.
    }
    // Beside a link, and no program begins to read the file meanwhile: by a
    // name the server cannot learn, it would read the file without its log.
    const bool held = HoldPending();
    std::string whyNot;
    if (!MoveLogAway(true, whyNot)) {
        LetPendingGo();
        if (!fToldStuck)
            Tell(LeftThePath() + ": its -wal and -shm cannot be moved away from " + Where(fLogAt) + " (" + whyNot +
                 "). Trying again; until then the sessions wait, and nothing may open the file now at the path.");
        fToldStuck = true;
        return;
    }
    fLogPlace = LogPlace::kKept;
    fToldStuck = false;
    const std::string unknown =
        naming == Naming::kLearnt
            ? ", and its -wal and -shm cannot be moved beside " + name + ", the name that file has now (" +
                  std::strerror(why) + ")"
            : ", and the server cannot learn the name that file has now";
    const std::string until =
        held ? " Until the server says the log is written into the file, nothing can open that file by any name "
               "(SQLite answers \"database is locked\")."
             : " Until the server says the log is written into the file, open that file by no name: by another "
               "than " + fKept + " it lacks the writes in the log.";
    if (fLinked)
        Tell(LeftThePath() + unknown + ": its -wal and -shm are moved away from the path, beside " + fKept +
             ", a link to that file made for them." + until);
    else
        Tell(LeftThePath() + unknown + ": its -wal and -shm are moved away from the path, to " + fKept +
             "-wal and -shm (no link to that file could be made: " + whyNot + ")." + until);
}

bool DatabaseFile::Finish(bool inStopping)
{
    if (fLogPlace == LogPlace::kGone)
        return true;
    const std::string then = inStopping ? " The server stops."
                                        : " Sessions are refused from now on; start the server again to serve the "
                                          "file now at the path.";
    if (fForsaken) {
        ReleaseConnection(fKeeper);
        fLogPlace = LogPlace::kGone;
        TellSessions();
        return true;
    }
    const bool beside = LogBesideOwnName();
    // No connection of the server's reads the log any more, and the keeper
    // waits for nobody. The whole log goes into the file the keeper has
    // open, synced, and the log is cut; another process that reads the file
    // as it is now leaves the log whole, and goes on with it.
    sqlite3_busy_timeout(fKeeper, 0);
    const bool cut = sqlite3_wal_checkpoint_v2(fKeeper, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
                     SQLITE_OK;
    if (cut || LogInFile()) {
        ReleaseConnection(fKeeper);
        const std::string reading = cut ? "" : "; another process still reads that file";
        if (fLogPlace == LogPlace::kKept) {
            if (fLinked)
                RemoveIfStill(fKept, fFile);
            RemoveNames(fKept);
            LetPendingGo();
            Tell(LeftThePath() + ": the log of that file is written into it, and its -wal and -shm are gone from " +
                 fKept + (fLinked ? ", the link made for them gone too" : "") + reading + "." +
                 (inStopping ? " The server stops." : fToldWaiting ? "" : then));
        } else if (!beside) {
            // Beside a name the file no longer has: nothing of it stays.
            RemoveNames(fLogAt);
            Tell(LeftThePath() + ": the log of that file is written into it, and its -wal and -shm are gone from " +
                 Where(fLogAt) + reading + "." + then);
        } else if (TakeNamesWhenAlone()) {
            Tell(LeftThePath() + (fToldInFile ? ": its -wal and -shm are gone from " + Where(fLogAt) +
                                                    ", no other program having that file open any more."
                                              : ": the log of that file is written into it, and its -wal and -shm "
                                                "are gone from " +
                                                    Where(fLogAt) + "." + then));
        } else {
            // Another program has the file open by its name, and may write
            // there: the names stay, looked at again at each step.
            if (!fToldInFile)
                Tell(LeftThePath() + ": the log of that file is written into it; its -wal and -shm stay beside " +
                     Where(fLogAt) + " while another program has that file open, holding nothing the file lacks." +
                     then);
            fToldInFile = true;
            TellSessions();
            return false;
        }
        fLogPlace = LogPlace::kGone;
        TellSessions();
        return true;
    }
    // A reader of another process still reads the file as it was before some
    // of the log's writes: they cannot go into the file before it ends.
    // Until then the log stays where it is, away from the path, or at a name
    // the file no longer has, where the sessions wait.
    if (fLogPlace == LogPlace::kNamed && !beside) {
        if (inStopping && !fToldStopping)
            Tell("stopping: " + LeftThePath() + ", and another process still reads that file as it was before the "
                 "server's last writes: its -wal and -shm are still beside " + Where(fLogAt) + ". Waiting for that "
                 "reader; a second SIGTERM or SIGINT stops now and leaves them there, where nothing may open the "
                 "path before they are gone.");
        fToldStopping = fToldStopping || inStopping;
        return false;
    }
    const std::string reader = LeftThePath() +
                               ", and another process still reads that file as it was before the server's last "
                               "writes, which cannot be written into it before that reader ends its read";
    if (inStopping) {
        if (!fToldStopping) {
            if (fLogPlace == LogPlace::kKept)
                Tell("stopping: the log of the file the server started with is beside " + fKept +
                     (fLinked ? ", a link to that file," : "") +
                     " until another process ends a read of that file begun before the server's last writes. "
                     "Waiting for that reader; a second SIGTERM or SIGINT stops now and leaves it there: once the "
                     "reader is gone, " +
                     (fLinked ? fKept + " opened with sqlite3" : "a copy of that file put at " + fKept) +
                     " holds every write the server acknowledged.");
            else
                Tell("stopping: " + reader + ": its -wal and -shm stay beside " + Where(fLogAt) +
                     ", where SQLite finds them. Opened by that name once the reader has ended, the file takes "
                     "them in.");
        }
        fToldStopping = true;
    } else if (!fToldWaiting) {
        if (fLogPlace == LogPlace::kKept)
            Tell(reader + ": its -wal and -shm stay beside " + fKept + (fLinked ? ", the link made for them" : "") +
                 ". Sessions are refused from now on. Once that reader ends, the log is written into the file, and " +
                 (fLinked ? fKept + " and its -wal and -shm are" : fKept + "-wal and -shm are") +
                 " removed. Should the server end before, "
                 "once the reader is gone, " +
                 (fLinked ? fKept + " opened with sqlite3 holds every write the server acknowledged, and writes "
                                    "them into the file as it closes."
                          : "a copy of that file put at " + fKept +
                                " and opened with sqlite3 holds every write the server acknowledged."));
        else
            Tell(reader + ": its -wal and -shm stay beside " + Where(fLogAt) +
                 ", where SQLite finds them. Sessions are refused from now on. Meanwhile that file may be opened, "
                 "read and written by that name, and holds every write the server acknowledged; move it only "
                 "together with its -wal and -shm. Once that reader ends, the log is written into the file.");
        fToldWaiting = true;
    }
    TellSessions();
    return false;
}

void DatabaseFile::WaitAtStop(const std::function<bool()>& inStopNow)
{
    for (;;) {
        Relocate(true);
        if (Finish(true))
            return;
        if (!inStopNow || inStopNow()) {
            Tell("stopped without waiting further: the log of the file the server started with stays beside " +
                 (fLogPlace == LogPlace::kKept ? fKept : fLogAt) + ".");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    }
}

bool DatabaseFile::InPlace()
{
    if (fReleasing)
        return false;
    if (PathNamesFile(fPath, fFile))
        return true;
    BeginRelease();
    return false;
}

bool DatabaseFile::Join()
{
    std::lock_guard<std::mutex> hold(fLock);
    if (fReleasing)
        return false;
    ++fJoined;
    ++fOpening;
    return true;
}

void DatabaseFile::Opened()
{
    {
        std::lock_guard<std::mutex> hold(fLock);
        --fOpening;
    }
    fWake.notify_all();
}

void DatabaseFile::Leave()
{
    {
        std::lock_guard<std::mutex> hold(fLock);
        --fJoined;
    }
    fWake.notify_all();
}

bool DatabaseFile::WaitReleased(const std::function<bool()>& inGiveUp)
{
    std::unique_lock<std::mutex> hold(fLock);
    while (!fReleased) {
        hold.unlock();
        const bool giveUp = inGiveUp();
        hold.lock();
        if (giveUp)
            return false;
        if (!fReleased)
            fWake.wait_for(hold, std::chrono::milliseconds(kWaitStepMs));
    }
    return true;
}

void DatabaseFile::BeginRelease()
{
    {
        // Under the lock: a connection joins before the release or not at all.
        std::lock_guard<std::mutex> hold(fLock);
        if (fReleasing)
            return;
        fReleasing = true;
    }
    // Nothing is told yet, to the clients or on the standard error: the old
    // file's log is still at the path, and whatever opened the file now at
    // the path would take that log for its own.
    fWake.notify_all();
}

void DatabaseFile::WatchLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(fLock);
            // A release whose log has not moved yet is acted on at once; else
            // a step, or less when the last connection leaves.
            if (!fClosing && !(fReleasing && !fRelocated))
                fWake.wait_for(hold, std::chrono::milliseconds(kWatchStepMs));
            if (fClosing)
                return;
        }
        if (!fReleasing) {
            if (PathNamesFile(fPath, fFile))
                continue;
            BeginRelease();
        }
        bool alone = false;
        {
            // A connection being opened reads the log by its name: the names
            // move once none is.
            std::unique_lock<std::mutex> hold(fLock);
            fWake.wait(hold, [this] { return fClosing || fOpening == 0; });
            if (fClosing)
                return;
            alone = fJoined == 0;
        }
        Relocate(false);
        fRelocated = true;
        if (alone && Finish(false))
            return;
    }
}

void DatabaseFile::TellSessions()
{
    // The line first, then the sessions: a client told of the move finds the
    // line said.
    {
        std::lock_guard<std::mutex> hold(fLock);
        fReleased = true;
    }
    fWake.notify_all();
}

} // namespace kyvo::server
