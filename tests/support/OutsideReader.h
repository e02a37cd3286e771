// OutsideReader.h - another program's connection to a database file, in a
// process of its own (its locks are its own): it opens the file, begins a
// read transaction and reads, then holds that transaction until End, when it
// commits and ends. While it reads, the writes committed after its read
// cannot go into the file. The test program links SQLite.
#pragma once

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kyvo::test {

class OutsideReader {
public:
    // inRead: the read that begins its transaction.
    explicit OutsideReader(const std::string& inPath, const std::string& inRead = "SELECT count(*) FROM u")
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        fPid = ::fork();
        if (fPid == 0) {
            // The test's end of each pipe is the test's alone: its close is
            // the word to end.
            ::close(toChild[1]);
            ::close(fromChild[0]);
            sqlite3* database = nullptr;
            char began = 'n';
            if (sqlite3_open_v2(inPath.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(database, ("BEGIN; " + inRead).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
                began = 'y';
            (void)!::write(fromChild[1], &began, 1);
            char word = 0;
            (void)!::read(toChild[0], &word, 1); // the test's word, or its end
            const bool committed = sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(database);
            ::_exit(committed ? 0 : 1);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        fToChild = toChild[1];
        char began = 0;
        fReading = fPid > 0 && ::read(fromChild[0], &began, 1) == 1 && began == 'y';
        ::close(fromChild[0]);
    }
    ~OutsideReader() { End(); }
    OutsideReader(const OutsideReader&) = delete;
    OutsideReader& operator=(const OutsideReader&) = delete;

    // True once its read transaction has read.
    bool Reading() const { return fReading; }
    // Ends the read (COMMIT) and the process; true when it committed.
    bool End()
    {
        if (fPid <= 0) {
            if (fToChild >= 0)
                ::close(fToChild);
            fToChild = -1;
            return false;
        }
        ::close(fToChild);
        fToChild = -1;
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fPid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t fPid = -1;
    int fToChild = -1;
    bool fReading = false;
};

} // namespace kyvo::test
