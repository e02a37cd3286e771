// DatabaseFile.h - the database file the server started with: which file its
// path names, and how the server lets go of that file once the path names
// another one or none.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

// Makes a connection let go of its file for good: its statements are reset
// and its transaction rolled back, so that it reads and holds nothing of the
// log, and its close neither writes the log into the file nor removes the
// log or its index by their names (which may then be another file's).
void ReleaseConnection(sqlite3* inDatabase);

// What a client is told once the database path no longer names the file
// the server started with: the operator's way out.
extern const char kDatabaseFileReplaced[];

// Makes the database file at inPath when nothing is there (a link on the
// way leads to the name made), readable and writable by its owner alone
// whatever the umask: SQLite gives the log and its index the file's mode. A
// file that exists is left as it is.
void MakeFileIfMissing(const std::string& inPath);

// The file the server serves, watched while it runs. SQLite finds a
// database's log (-wal) and the log's index (-shm) by the database's path, so
// a file put at the path would read them as its own: once the path names
// another file or none (seen by the watch, at most kWatchStep later, or by a
// session), the server lets go of its file. From then on no connection is
// opened; the statements that run are stopped (their sessions' cancel tests
// answer true); every session's connection leaves the file
// (ReleaseConnection, at the session's next wait, or its close); then the
// keeper, a connection of the server's own that holds the file open from the
// start, takes the log away from the path at once, waiting for nobody: it
// writes the whole log into the file through its open descriptors and takes
// the log's names away, or, while a reader of another process still reads
// the file as it was before some of the log's writes, moves the log and its
// index beside a link to the file made for them ("<file>.old-<inode>", by
// which SQLite finds them), and writes the log in once that reader has ended.
// Only then are the sessions refused, and told (WaitReleased): whatever opens
// the path once a client or the standard error has learnt of the move finds
// nothing of the old file, and the old file, reached through any other link
// or that one, holds every committed write, whenever the server ends.
class DatabaseFile {
public:
    DatabaseFile() = default;
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    // Takes inKeeper, a connection that has read the database at inPath, and
    // keeps it open; notes the file, its log and the log's index. False
    // (inKeeper closed) when the path no longer names the connection's file.
    bool Keep(const std::string& inPath, sqlite3* inKeeper, std::string& outError);
    // For tests: every link to the file fails as on a file system without
    // hard links (EMLINK).
    void RefuseLinks() { fLinksRefused = true; }
    // Watches the path from a thread of its own until Close.
    void Watch();
    // Ends the watch once the sessions are gone: a file that has left its
    // path is let go of now, then the keeper is closed (a file still at its
    // path then gets its log written back and removed, as SQLite does).
    // While the log waits away from the path for a reader of another process
    // (moved then or before), the stop waits for that reader, saying so once
    // on the standard error, until inStopNow answers true (asked every
    // kWaitStepMs; without it the stop does not wait), and leaves the log
    // where it is then; once the reader has ended, the log goes into the file
    // and the link and the log's names are removed.
    void Close(const std::function<bool()>& inStopNow = nullptr);

    const std::string& Path() const { return fPath; }

    // True while the path names the file and the server has not begun to let
    // go of it; a path found changed begins the letting go.
    bool InPlace();
    // True once the server lets go of the file; it never takes it up again.
    bool Releasing() const { return fReleasing.load(); }
    // True once nothing of the file's log is at the path: in the file, or
    // beside a link to it, away from the path.
    bool Released() const { return fReleased.load(); }
    // Waits until the server has let go of the file (Released), asking
    // inGiveUp every kWaitStepMs meanwhile; false when it answered true
    // first. A session waits so before it tells its client anything once the
    // server lets go: no client learns of the move while the old file's log
    // is still at the path.
    bool WaitReleased(const std::function<bool()>& inGiveUp);

    // A session's connection joins the file before it opens it, and leaves it
    // once it is closed or released. Join is false once the server lets go.
    bool Join();
    void Leave();

    // How often the watch looks at the path.
    static constexpr int kWatchStepMs = 250;
    // How often a session waiting for the release asks whether to give up.
    static constexpr int kWaitStepMs = 100;

private:
    // Where the log of a file that has left its path is.
    enum class LogPlace {
        kAtPath, // still beside the file as SQLite named it: nothing may open the path
        kKept,   // beside fKept, away from the path, until another process's reader ends
        kGone,   // in the file, its names gone
    };

    void WatchLoop();
    void BeginRelease();
    // Takes the log away from the path without waiting (see the class), says
    // so on the standard error, and tells the sessions once it is away; a
    // log that cannot be moved stays at the path, told with inTellFailure.
    // inStopping: a stop does it.
    LogPlace LetGo(bool inTellFailure, bool inStopping);
    // With the log kept: once the reader has ended, writes the log into the
    // file and removes the link and the log's names there; false before.
    bool EmptyKeptLog(bool inStopping);
    // The stop's wait for the reader (see Close).
    void WaitAtStop(const std::function<bool()>& inStopNow);
    // True once every write of the log is in the file (synced), though a
    // reader of another process may still read the log.
    bool LogInFile();
    // Makes a link to the file beside the log (fKept, fLinked; without a link
    // fKept is still a free name) and moves the log and its index there; false
    // with outWhyNot when they could not be moved (they stay at the path).
    bool MoveLogAway(std::string& outWhyNot);
    // Moves the log and its index that are still the keeper's at the path to
    // inKept's -wal and -shm; false when one of them could not be moved.
    bool MoveLogTo(const std::string& inKept);
    // Takes away inBase's -wal and -shm while they are still the keeper's log
    // and index, and tells that the file is let go of; no client is told
    // before.
    void TakeNamesAndTell(const std::string& inBase, const std::string& inLine);
    // Lets the sessions tell their clients (Released).
    void TellSessions();
    // "the database path ... no longer names the file the server started with"
    std::string LeftThePath() const;

    std::string fPath;
    // The file's name as SQLite found it, links resolved: the log and its
    // index are beside it, named after it.
    std::string fLogBase;
    FileIdentity fFile;
    std::optional<FileIdentity> fLog;   // the -wal the keeper has open, when in WAL mode
    std::optional<FileIdentity> fIndex; // its -shm
    int fFileHandle = -1;               // the file itself (O_PATH), for a link to it
    bool fLinksRefused = false;
    sqlite3* fKeeper = nullptr; // used by the watch, and by Close once the watch has ended
    // So are these: where the log is, and where it was moved.
    LogPlace fLogPlace = LogPlace::kAtPath;
    std::string fKept;
    bool fLinked = false; // fKept is a link to the file
    std::atomic<bool> fReleasing{false};
    std::atomic<bool> fReleased{false};
    std::mutex fLock; // guards what follows
    std::condition_variable fWake;
    int fJoined = 0;
    bool fClosing = false;
    std::thread fWatch;
};

} // namespace kyvo::server
