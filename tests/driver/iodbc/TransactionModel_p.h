// TransactionModel_p.h - what a session of the project's server does with the
// texts an application sends through the driver, worked out without them:
// SQLite's transactions and savepoints over a set of keys; a text made one as
// the server makes it (a savepoint of its own from its first write, ended
// before each statement that begins or ends a transaction or a savepoint, and
// a transaction the text began rolled back when it fails); and, in
// manual-commit mode, the transaction the driver begins before a text. The
// judge of the random sessions of TransactionsThroughDriverManagerTest.
//
// This file is an implementation detail of kyvo_iodbc_tests.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kyvo::test {

// One statement of a text.
struct ModelStatement {
    enum class Kind {
        kWrite,      // inserts fKey
        kFail,       // fails (a table that does not exist)
        kBegin,      // BEGIN
        kCommit,     // COMMIT or END
        kRollback,   // ROLLBACK
        kSavepoint,  // SAVEPOINT fName
        kRelease,    // RELEASE fName
        kRollbackTo, // ROLLBACK TO fName
        kQuery       // reads
    };
    Kind fKind = Kind::kQuery;
    std::string fKey;  // kWrite
    std::string fName; // savepoints, as the server compares names (lower case here)
};

class TransactionModel {
public:
    using Kind = ModelStatement::Kind;

    // The keys committed, and those the session sees.
    const std::set<std::string>& Committed() const { return fCommitted; }
    const std::set<std::string>& Seen() const { return fOpen ? fCurrent : fCommitted; }
    bool InTransaction() const { return fOpen; }
    // The names of the savepoints open, oldest first.
    std::vector<std::string> Savepoints() const
    {
        std::vector<std::string> names;
        for (const auto& savepoint : fSavepoints)
            if (savepoint.first != kTextSavepoint)
                names.push_back(savepoint.first);
        return names;
    }

    // In manual-commit mode, before a text: the driver begins a transaction
    // unless one is open or the text's first statement begins or ends one.
    // A text whose first statement the server cannot prepare never gets
    // that far.
    void BeforeTextInManualMode(const std::vector<ModelStatement>& inText)
    {
        if (fOpen || inText.empty())
            return;
        const Kind first = inText.front().fKind;
        if (first != Kind::kBegin && first != Kind::kCommit && first != Kind::kRollback && first != Kind::kFail)
            Begin();
    }

    // Runs a text as the server does; false when it fails.
    bool RunText(const std::vector<ModelStatement>& inText)
    {
        bool textSavepoint = false; // the server's own savepoint is open
        bool textSavepointBegan = false;
        bool textBegan = false; // the open transaction was begun by the text
        const auto fail = [&] {
            if (textSavepoint && fOpen) {
                if (textSavepointBegan) {
                    Close();
                } else {
                    RollbackTo(kTextSavepoint);
                    Release(kTextSavepoint);
                }
            }
            if (textBegan && fOpen)
                Close();
            return false;
        };
        for (const ModelStatement& statement : inText) {
            const bool controls = statement.fKind != Kind::kWrite && statement.fKind != Kind::kFail &&
                                  statement.fKind != Kind::kQuery;
            if (controls && textSavepoint) {
                Release(kTextSavepoint);
                textSavepoint = false;
            }
            switch (statement.fKind) {
            case Kind::kFail:
                return fail();
            case Kind::kQuery:
                break;
            case Kind::kWrite:
                if (!textSavepoint && inText.size() > 1) {
                    textSavepointBegan = !fOpen;
                    Savepoint(kTextSavepoint);
                    textSavepoint = true;
                }
                (fOpen ? fCurrent : fCommitted).insert(statement.fKey);
                break;
            default: {
                const bool openBefore = fOpen;
                if (!Control(statement))
                    return fail();
                if (!fOpen)
                    textBegan = false;
                else if (!openBefore)
                    textBegan = true;
            }
            }
        }
        if (textSavepoint)
            Release(kTextSavepoint);
        return true;
    }

    // SQLEndTran, and the end of the session (the server rolls back).
    void EndTransaction(bool inCommit)
    {
        if (inCommit && fOpen)
            fCommitted = fCurrent;
        Close();
    }

private:
    static constexpr const char* kTextSavepoint = "kyvo_text";

    void Begin()
    {
        fOpen = true;
        fBySavepoint = false;
        fCurrent = fCommitted;
        fSavepoints.clear();
    }
    void Close()
    {
        fOpen = false;
        fSavepoints.clear();
        fCurrent.clear();
    }
    void Savepoint(const std::string& inName)
    {
        if (!fOpen) {
            Begin();
            fBySavepoint = true;
        }
        fSavepoints.emplace_back(inName, fCurrent);
    }
    // The newest savepoint of the name, or -1.
    long Find(const std::string& inName) const
    {
        for (size_t at = fSavepoints.size(); at > 0; --at)
            if (fSavepoints[at - 1].first == inName)
                return static_cast<long>(at - 1);
        return -1;
    }
    bool Release(const std::string& inName)
    {
        const long at = Find(inName);
        if (at < 0)
            return false;
        const bool ends = at == 0 && fBySavepoint;
        fSavepoints.resize(static_cast<size_t>(at));
        if (ends)
            EndTransaction(true);
        return true;
    }
    bool RollbackTo(const std::string& inName)
    {
        const long at = Find(inName);
        if (at < 0)
            return false;
        fCurrent = fSavepoints[static_cast<size_t>(at)].second;
        fSavepoints.resize(static_cast<size_t>(at) + 1);
        return true;
    }
    // A statement that begins or ends a transaction or a savepoint; false
    // when the server refuses it. A COMMIT or ROLLBACK without a transaction
    // is taken and does nothing.
    bool Control(const ModelStatement& inStatement)
    {
        switch (inStatement.fKind) {
        case Kind::kBegin:
            if (fOpen)
                return false;
            Begin();
            return true;
        case Kind::kCommit:
            EndTransaction(true);
            return true;
        case Kind::kRollback:
            EndTransaction(false);
            return true;
        case Kind::kSavepoint:
            Savepoint(inStatement.fName);
            return true;
        case Kind::kRelease:
            return Release(inStatement.fName);
        case Kind::kRollbackTo:
            return RollbackTo(inStatement.fName);
        default:
            return true;
        }
    }

    std::set<std::string> fCommitted;
    bool fOpen = false;
    bool fBySavepoint = false; // a SAVEPOINT began the open transaction
    std::set<std::string> fCurrent;
    std::vector<std::pair<std::string, std::set<std::string>>> fSavepoints; // with the keys seen when made
};

} // namespace kyvo::test
