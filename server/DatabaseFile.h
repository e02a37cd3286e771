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

// Why inPath cannot be the server's database (empty when it can): SQLite
// reads a name that begins with "file:" as a URI, whose query may open
// another file than the one the server keeps to, or open it read-only.
std::string DatabasePathProblem(const std::string& inPath);

// Makes the database file at inPath when nothing is there (a link on the
// way leads to the name made), readable and writable by its owner alone
// whatever the umask: SQLite gives the log and its index the file's mode. A
// file that exists is left as it is.
void MakeFileIfMissing(const std::string& inPath);

// The file the server serves, watched while it runs. SQLite finds a
// database's log (-wal) and the log's index (-shm) beside the name the
// database is opened by: a file put at the path would read the old file's
// log as its own, and the old file opened by the name it has now would lack
// it. So once the path names another file or none (seen by the watch, at
// most kWatchStep later, or by a session), the server lets go of its file:
// from then on no connection is opened, the statements that run are stopped
// (their sessions' cancel tests answer true) and every session's connection
// leaves the file (ReleaseConnection, at the session's next wait, or its
// close). At once, whatever the sessions still do (only a connection being
// opened, which opens the log by its name, is waited for), the log and its
// index leave the path for where they belong (Relocate):
// - beside the name the file has now, when the server can learn it (its
//   descriptor names the file wherever a rename took it on the same file
//   system): opened by that name, the file holds every acknowledged write,
//   and what writes there writes the same log; while the log is not yet in
//   the file, it follows the file's name at each look, and a name found with
//   a log of its own beside it (the file opened there without the server's)
//   means the log never goes into the file: it is moved to free names;
// - beside a link to the file made for them ("<file>.old-<inode>", or under
//   those names without a link), when the file has names the server cannot
//   learn (another file renamed over the path, a link elsewhere): meanwhile
//   the server holds SQLite's pending lock on the file, so that nothing opens
//   it by any name (nothing could write it beside another log);
// - nowhere, once the file has no name left: the log goes with it.
// Once no session holds the file, the keeper, a connection of the server's
// own that holds it open from the start, writes the whole log into it as
// soon as no reader of another process still reads the file as it was
// before some of the log's writes, and removes the log's names (beside a
// name of the file, only while no other program has the file open). Sessions
// are refused, and told (WaitReleased), once the log is in the file or
// where it belongs: no client learns of the move while the old file's log
// is still at the path.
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
    // While the log waits beside a link for a reader of another process, the
    // stop waits for that reader, saying so once on the standard error,
    // until inStopNow answers true (asked every kWaitStepMs; without it the
    // stop does not wait), and leaves the log where it is then; once the
    // reader has ended, the log goes into the file and the link and the log's
    // names are removed. A log beside the file's own name is left there,
    // where SQLite finds it.
    void Close(const std::function<bool()>& inStopNow = nullptr);

    const std::string& Path() const { return fPath; }

    // True while the path names the file and the server has not begun to let
    // go of it; a path found changed begins the letting go.
    bool InPlace();
    // True once the server lets go of the file; it never takes it up again.
    bool Releasing() const { return fReleasing.load(); }
    // True once nothing of the file's log is at the path: in the file, or
    // where it belongs, away from the path.
    bool Released() const { return fReleased.load(); }
    // Waits until the server has let go of the file (Released), asking
    // inGiveUp every kWaitStepMs meanwhile; false when it answered true
    // first. A session waits so before it tells its client anything once the
    // server lets go: no client learns of the move while the old file's log
    // is still at the path.
    bool WaitReleased(const std::function<bool()>& inGiveUp);

    // A session's connection joins the file before it opens it, and leaves it
    // once it is closed or released. Join is false once the server lets go.
    // A joined connection is being opened until Opened: it opens the log by
    // its name at its first read, so the log's names stay until then.
    bool Join();
    void Opened();
    void Leave();

    // How often the watch looks at the path.
    static constexpr int kWatchStepMs = 250;
    // How often a session waiting for the release asks whether to give up.
    static constexpr int kWaitStepMs = 100;

private:
    // Where the log of a file that has left its path is.
    enum class LogPlace {
        kNamed, // beside fLogAt: where SQLite found it, or the name the file had since
        kKept,  // beside fKept, away from the path, the pending lock held
        kGone,  // in the file, its names gone, or forsaken
    };
    // How the file is named now.
    enum class Naming {
        kLearnt,  // by the name its descriptor gives
        kUnknown, // by names the server cannot learn
        kNone,    // by none: removed
    };

    void WatchLoop();
    void BeginRelease();
    // The name the file has now (outName, with kLearnt).
    Naming FileNaming(std::string& outName) const;
    // The log is beside the name the file has now, where SQLite finds it.
    bool LogBesideOwnName() const;
    // Moves the log to where it belongs (see the class), saying so on the
    // standard error; a log that cannot be moved from a name the file no
    // longer has stays there, told once. inStopping: a stop does it.
    void Relocate(bool inStopping);
    // Once no session holds the file: writes the log into the file and
    // removes its names, says so and tells the sessions (true), or, while a
    // reader of another process keeps the log from the file, says where the
    // log waits (once) and tells the sessions when it is away from the path
    // (false); beside the file's name, the names stay while another program
    // has the file open (false, the sessions told).
    bool Finish(bool inStopping);
    // The stop's wait for the reader (see Close).
    void WaitAtStop(const std::function<bool()>& inStopNow);
    // True once every write of the log is in the file (synced), though a
    // reader of another process may still read the log.
    bool LogInFile();
    // Moves the log's names from beside inFrom to beside inTo, the log first;
    // none is moved when one cannot be (outTaken: a file of another is at one
    // of inTo's names). Names the operator moved elsewhere are not chased.
    bool MoveNames(const std::string& inFrom, const std::string& inTo, bool& outTaken);
    // Moves the log beside a new name, never one that is or was another
    // file's, made a link to the file when inLink (fKept, fLinked; without a
    // link fKept is still a free name); false with outWhyNot when they could
    // not be moved (they stay where they were).
    bool MoveLogAway(bool inLink, std::string& outWhyNot);
    // The file was opened as inName beside a log of its own: the server's log
    // is moved to free names, and never written into the file.
    void Forsake(const std::string& inName);
    // Removes the log's names beside the file's name (fLogAt) once no other
    // program has the file open, the log wholly in the file: true once gone.
    bool TakeNamesWhenAlone();
    // Removes inBase's -wal and -shm while they are still the keeper's log
    // and index.
    void RemoveNames(const std::string& inBase) const;
    // SQLite's pending lock on the file, held so that no connection of
    // another program begins to read it: true once held.
    bool HoldPending();
    void LetPendingGo();
    // True when another program has the file open in SQLite (or when the
    // server cannot tell).
    bool OthersHaveItOpen() const;
    // Lets the sessions tell their clients (Released).
    void TellSessions();
    // "the database path ... no longer names the file the server started with"
    std::string LeftThePath() const;
    // inBase, with the path that led there when it is where SQLite first
    // found the log through a link.
    std::string Where(const std::string& inBase) const;

    std::string fPath;
    // The file's name as SQLite found it, links resolved: the log and its
    // index were beside it, named after it.
    std::string fLogBase;
    FileIdentity fFile;
    std::optional<FileIdentity> fLog;   // the -wal the keeper has open, when in WAL mode
    std::optional<FileIdentity> fIndex; // its -shm
    int fFileHandle = -1;               // the file itself (O_PATH): its name now, a link to it
    // The file opened to read and write, for SQLite's locks on it. Closing
    // any descriptor of the file would end every lock the process holds on
    // it, those of SQLite's connections among them: it is closed last.
    int fLockHandle = -1;
    bool fLinksRefused = false;
    sqlite3* fKeeper = nullptr; // used by the watch, and by Close once the watch has ended
    // So are these: where the log is, and where it was moved.
    LogPlace fLogPlace = LogPlace::kNamed;
    std::string fLogAt; // with kNamed
    std::string fKept;  // with kKept
    bool fLinked = false;      // fKept is a link to the file
    bool fPendingHeld = false; // by fLockHandle
    bool fForsaken = false;    // the log is never written into the file
    bool fRelocated = false;   // the first move since the release began is done
    bool fToldStuck = false;   // that the log could not leave a name the file no longer has
    bool fToldWaiting = false; // that the log waits for a reader
    bool fToldInFile = false;  // that the log is in the file, its names left to another program
    bool fToldStopping = false;
    std::atomic<bool> fReleasing{false};
    std::atomic<bool> fReleased{false};
    std::mutex fLock; // guards what follows
    std::condition_variable fWake;
    int fJoined = 0;
    int fOpening = 0;
    bool fClosing = false;
    std::thread fWatch;
};

} // namespace kyvo::server
