// DatabaseFile.h - the database file the server started with: which file its
// path names, and how a connection lets go of that file once the path names
// another one or none.
#pragma once

#include <sys/types.h>

#include <string>

struct sqlite3;

namespace kyvo::server {

// A file as the system knows it, whatever path leads to it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file that inPath names (links followed); false when it names none.
bool IdentifyFile(const std::string& inPath, FileIdentity& outIdentity);

// True while inPath names the file inFile.
bool PathNamesFile(const std::string& inPath, const FileIdentity& inFile);

// True when the file that the connection's main database has open is no
// longer the one at its path (moved, replaced or removed).
bool DatabaseFileMoved(sqlite3* inDatabase);

// Empties the log (-wal) of a connection whose file has left its path, just
// before the connection is closed: at the close SQLite neither writes a
// moved file's log back nor removes it, and the next file at the path would
// read that log's pages as its own. The connection's transaction is rolled
// back first; the log is written into the file the connection has open and
// cut, both through SQLite's open descriptors, so that nothing is done to
// whatever the paths name now. A log that another connection still reads is
// left to the last one to close.
void EmptyLogOfMovedFile(sqlite3* inDatabase);

// What a client is told once the database path no longer names the file
// the server started with: the operator's way out.
extern const char kDatabaseFileReplaced[];

} // namespace kyvo::server
