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

// Removes inPath while it still names inFile: a name another file has
// taken since is left alone.
void RemoveIfStill(const std::string& inPath, const FileIdentity& inFile)
{
    if (PathNamesFile(inPath, inFile))
        ::unlink(inPath.c_str());
}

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
    // The file itself, whatever its names become: a stop may have to give it
    // one (a descriptor O_PATH takes no part in SQLite's locks).
    fFileHandle = ::open(fPath.c_str(), O_PATH | O_CLOEXEC);
    struct stat status {};
    if (fFileHandle >= 0 &&
        (::fstat(fFileHandle, &status) != 0 || FileIdentity{status.st_dev, status.st_ino} != fFile)) {
        ::close(fFileHandle);
        fFileHandle = -1;
    }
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
            if (fLogPlace == LogPlace::kKept)
                Tell("stopping: the log of the file the server started with is beside " + fKept +
                     (fLinked ? ", a link to that file," : "") +
                     " until another process ends a read of that file begun before the server's last writes. "
                     "Waiting for that reader; a second SIGTERM or SIGINT stops now and leaves it there.");
            else
                fLogPlace = LetGo(true, true);
            if (fLogPlace != LogPlace::kGone)
                WaitAtStop(inStopNow);
        }
        sqlite3_close_v2(fKeeper);
        fKeeper = nullptr;
    }
    if (fFileHandle >= 0) {
        ::close(fFileHandle);
        fFileHandle = -1;
    }
}

std::string DatabaseFile::LeftThePath() const
{
    return "the database path " + fPath + " no longer names the file the server started with";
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

bool DatabaseFile::MoveLogTo(const std::string& inKept)
{
    // The log first, as a release takes the names away: its index alone
    // tells nothing.
    bool moved = true;
    if (fLog && PathNamesFile(fLogBase + "-wal", *fLog))
        moved = RenameToNew(fLogBase + "-wal", inKept + "-wal");
    if (moved && fIndex && PathNamesFile(fLogBase + "-shm", *fIndex))
        moved = RenameToNew(fLogBase + "-shm", inKept + "-shm");
    return moved;
}

bool DatabaseFile::MoveLogAway(std::string& outWhyNot)
{
    // A new name, never one that is or was another file's, beside the log.
    std::string kept;
    bool linked = false;
    std::string linkError = "the file is not held";
    for (int n = 1; n < 1000 && kept.empty(); ++n) {
        std::string name = fLogBase + ".old-" + std::to_string(fFile.inode) + (n > 1 ? "-" + std::to_string(n) : "");
        if (NameExists(name) || NameExists(name + "-wal") || NameExists(name + "-shm"))
            continue;
        if (fFileHandle >= 0 && !fLinksRefused &&
            ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fFileHandle)).c_str(), AT_FDCWD, name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            linked = true;
        else if (fFileHandle >= 0 && !fLinksRefused && errno == EEXIST)
            continue; // taken meanwhile
        else if (fFileHandle >= 0)
            linkError = std::strerror(fLinksRefused ? EMLINK : errno);
        // Without a link the log still leaves the path, under names an
        // operator can put a copy of the file beside.
        kept = std::move(name);
    }
    if (kept.empty()) {
        outWhyNot = "no free name beside it";
        return false;
    }
    if (!MoveLogTo(kept)) {
        outWhyNot = std::strerror(errno);
        // Back where SQLite finds it by the path, should one name have gone.
        if (fLog && PathNamesFile(kept + "-wal", *fLog))
            RenameToNew(kept + "-wal", fLogBase + "-wal");
        if (fIndex && PathNamesFile(kept + "-shm", *fIndex))
            RenameToNew(kept + "-shm", fLogBase + "-shm");
        if (linked && PathNamesFile(kept, fFile))
            ::unlink(kept.c_str());
        return false;
    }
    fKept = std::move(kept);
    fLinked = linked;
    if (!linked)
        outWhyNot = std::move(linkError);
    return true;
}

DatabaseFile::LogPlace DatabaseFile::LetGo(bool inTellFailure, bool inStopping)
{
    const std::string then = inStopping ? " The server stops."
                                        : " Sessions are refused from now on; start the server again to serve the "
                                          "file now at the path.";
    // Where the log was, and the path that led there when a link is on the way.
    std::error_code ignored;
    const std::string where =
        fLogBase + (std::filesystem::absolute(fPath, ignored).lexically_normal().string() != fLogBase
                        ? " (where " + fPath + " led)"
                        : std::string());
    // No connection of the server's reads the log any more, and the keeper
    // waits for nobody: the log stays at the path no longer than it must.
    // The whole log goes into the file the keeper has open, synced, and the
    // log is cut.
    sqlite3_busy_timeout(fKeeper, 0);
    if (sqlite3_wal_checkpoint_v2(fKeeper, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK) {
        ReleaseConnection(fKeeper);
        TakeNamesAndTell(fLogBase, LeftThePath() + ": the log of that file is written into it, and its -wal and -shm "
                                                   "are gone from " + where + "." + then);
        return LogPlace::kGone;
    }
    // Another process reads the file, but as it is now: its log goes into it
    // all the same, and the reader goes on with the log it has open.
    if (LogInFile()) {
        ReleaseConnection(fKeeper);
        TakeNamesAndTell(fLogBase, LeftThePath() + ": the log of that file is written into it, and its -wal and -shm "
                                                   "are gone from " + where + "; another process still reads that file." +
                                       then);
        return LogPlace::kGone;
    }
    struct stat status {};
    if (fFileHandle >= 0 && ::fstat(fFileHandle, &status) == 0 && status.st_nlink == 0) {
        // Removed rather than moved: no name leads to the file any more, and
        // its log goes with it.
        ReleaseConnection(fKeeper);
        TakeNamesAndTell(fLogBase, LeftThePath() + ", and that file has no name left (it was removed): its -wal and "
                                                   "-shm are gone from " + where + " with it." + then);
        return LogPlace::kGone;
    }
    // A reader of another process still reads the file as it was before some
    // of the log's writes: they cannot go into the file before it ends. Until
    // then the log stays with the file, away from the path.
    const std::string reader = std::string(inStopping ? "stopping: " : "") + LeftThePath() +
                               ", and another process still reads that file as it was before the server's last "
                               "writes, which cannot be written into it before that reader ends its read";
    std::string whyNot;
    if (!MoveLogAway(whyNot)) {
        if (inTellFailure)
            Tell(reader + "; its -wal and -shm cannot be moved away from " + where + " meanwhile (" + whyNot + ")." +
                 (inStopping ? " Waiting for that reader; a second SIGTERM or SIGINT stops now and leaves them "
                               "there, where nothing may open the path before they are gone."
                             : " Trying again; until then the sessions wait, and nothing may open the file now at "
                               "the path."));
        return LogPlace::kAtPath;
    }
    const std::string waiting = inStopping ? " Waiting for that reader; once it ends" : " Once that reader ends";
    if (fLinked)
        Tell(reader + ": its -wal and -shm are moved away from the path, beside " + fKept +
             ", a link to that file made for them." + (inStopping ? "" : " Sessions are refused from now on.") +
             waiting + ", the log is written into the file, and " + fKept + " and its -wal and -shm are removed." +
             (inStopping ? " A second SIGTERM or SIGINT stops now and leaves them:" : " Should the server end before,") +
             " once the reader is gone, " + fKept +
             " opened with sqlite3 holds every write the server acknowledged, and writes them into the file as it "
             "closes.");
    else
        Tell(reader + ": its -wal and -shm are moved away from the path, to " + fKept + "-wal and -shm (no link to "
                      "that file could be made: " + whyNot + ")." +
             (inStopping ? "" : " Sessions are refused from now on.") + waiting +
             ", the log is written into the file, and " + fKept + "-wal and -shm are removed." +
             (inStopping ? " A second SIGTERM or SIGINT stops now and leaves them:" : " Should the server end before,") +
             " once the reader is gone, a copy of that file put at " + fKept +
             " and opened with sqlite3 holds every write the server acknowledged.");
    TellSessions();
    return LogPlace::kKept;
}

bool DatabaseFile::EmptyKeptLog(bool inStopping)
{
    if (!LogInFile())
        return false;
    ReleaseConnection(fKeeper);
    if (fLinked && PathNamesFile(fKept, fFile))
        ::unlink(fKept.c_str());
    TakeNamesAndTell(fKept, LeftThePath() + ": the log of that file is written into it, and its -wal and -shm are "
                                            "gone from " + fKept + (fLinked ? ", the link made for them gone too." : ".") +
                                (inStopping ? " The server stops." : ""));
    fLogPlace = LogPlace::kGone;
    return true;
}

void DatabaseFile::WaitAtStop(const std::function<bool()>& inStopNow)
{
    for (;;) {
        if (fLogPlace == LogPlace::kKept ? EmptyKeptLog(true) : (fLogPlace = LetGo(false, true)) == LogPlace::kGone)
            return;
        if (!inStopNow || inStopNow()) {
            ReleaseConnection(fKeeper);
            Tell("stopped without waiting further: the log of the file the server started with stays beside " +
                 (fLogPlace == LogPlace::kKept ? fKept : fLogBase) + ".");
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
    return true;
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
    bool tried = false; // the log was not taken away at the last try
    for (;;) {
        bool ready = false;
        {
            std::unique_lock<std::mutex> hold(fLock);
            // Woken early when a release begins and when the last connection
            // leaves; a try that did not end it waits its step.
            if (!fClosing && (tried || !(fReleasing && fJoined == 0)))
                fWake.wait_for(hold, std::chrono::milliseconds(kWatchStepMs));
            if (fClosing)
                return;
            ready = fReleasing && fJoined == 0;
        }
        if (!fReleasing) {
            if (!PathNamesFile(fPath, fFile))
                BeginRelease();
        } else if (ready) {
            if (fLogPlace == LogPlace::kKept ? EmptyKeptLog(false)
                                             : (fLogPlace = LetGo(!tried, false)) == LogPlace::kGone)
                return;
            tried = true;
        }
    }
}

void DatabaseFile::TakeNamesAndTell(const std::string& inBase, const std::string& inLine)
{
    // The names go only while they are still those of the log and the index
    // the keeper has open (the keeper holds them, so no other file took
    // their numbers): a log of another file is never removed.
    if (fLog)
        RemoveIfStill(inBase + "-wal", *fLog);
    if (fIndex)
        RemoveIfStill(inBase + "-shm", *fIndex);
    Tell(inLine);
    TellSessions();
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
