// DatabaseFile.cpp - the identity of the server's database file and the close
// of a connection whose file has left its path.
#include "DatabaseFile.h"

#include <sqlite3.h>

#include <sys/stat.h>

namespace kyvo::server {

namespace {

// How long emptying the log waits for another connection's reading or
// writing to end before it leaves the log to that connection's close.
constexpr int kEmptyLogWaitMs = 1000;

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

} // namespace kyvo::server
