// DatabaseFile.cpp - the identity of the server's database file, the close
// of a connection whose file has left its path, and the watch that lets go
// of the file.
#include "DatabaseFile.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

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
    return true;
}

void DatabaseFile::Watch()
{
    if (fKeeper != nullptr && !fWatch.joinable())
        fWatch = std::thread([this] { WatchLoop(); });
}

void DatabaseFile::Close()
{
    {
        std::lock_guard<std::mutex> hold(fLock);
        fClosing = true;
    }
    fWake.notify_all();
    if (fWatch.joinable())
        fWatch.join();
    if (fKeeper == nullptr)
        return;
    if (!fReleased && (fReleasing || !PathNamesFile(fPath, fFile))) {
        BeginRelease();
        EmptyLogAndTakeNames(true);
    }
    sqlite3_close_v2(fKeeper);
    fKeeper = nullptr;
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
    // file's log is still beside the path, and whatever opened the file now
    // at the path would take that log for its own.
    fWake.notify_all();
}

void DatabaseFile::WatchLoop()
{
    bool failed = false; // the last try found the log held by another process
    for (;;) {
        bool ready = false;
        {
            std::unique_lock<std::mutex> hold(fLock);
            // Woken early when a release begins and when the last connection
            // leaves; a failed try waits its step.
            if (!fClosing && (failed || !(fReleasing && fJoined == 0)))
                fWake.wait_for(hold, std::chrono::milliseconds(kWatchStepMs));
            if (fClosing)
                return;
            ready = fReleasing && fJoined == 0;
        }
        if (!fReleasing) {
            if (!PathNamesFile(fPath, fFile))
                BeginRelease();
        } else if (ready) {
            if (EmptyLogAndTakeNames(!failed))
                return;
            failed = true;
        }
    }
}

bool DatabaseFile::EmptyLogAndTakeNames(bool inTellFailure)
{
    // No connection of the server's reads the log any more: the whole log
    // goes into the file the keeper has open, synced, and the log is cut.
    sqlite3_busy_timeout(fKeeper, kEmptyLogWaitMs);
    int logFrames = -1;
    int copiedFrames = -1;
    if (sqlite3_wal_checkpoint_v2(fKeeper, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames) != SQLITE_OK) {
        if (inTellFailure)
            Tell("the database path " + fPath +
                 " no longer names the file the server started with, and that file's log cannot be written into it "
                 "yet (" + sqlite3_errmsg(fKeeper) +
                 "): another process reads it. Trying again; until then the sessions wait, and nothing may open the "
                 "file now at the path.");
        return false;
    }
    ReleaseConnection(fKeeper);
    // The names go only while they are still those of the log and the index
    // the keeper has open (the keeper holds them, so no other file took
    // their numbers): a log of another file is never removed.
    if (fLog && PathNamesFile(fLogBase + "-wal", *fLog))
        ::unlink((fLogBase + "-wal").c_str());
    if (fIndex && PathNamesFile(fLogBase + "-shm", *fIndex))
        ::unlink((fLogBase + "-shm").c_str());
    // Where they were, and the path that led there when a link is on the way.
    std::error_code ignored;
    const bool linked = std::filesystem::absolute(fPath, ignored).lexically_normal().string() != fLogBase;
    Tell("the database path " + fPath +
         " no longer names the file the server started with: the log of that file is written into it, and its -wal "
         "and -shm are gone from " +
         fLogBase + (linked ? " (where " + fPath + " led)" : std::string()) +
         ". Sessions are refused from now on; start the server again to serve the file now at the path.");
    // The line first, then the sessions: a client told of the move finds the
    // line said.
    {
        std::lock_guard<std::mutex> hold(fLock);
        fReleased = true;
    }
    fWake.notify_all();
    return true;
}

} // namespace kyvo::server
