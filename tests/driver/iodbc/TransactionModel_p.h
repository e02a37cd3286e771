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
#include <cstdint>
#include <initializer_list>
#include <random>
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

// Random texts for a session whose transaction the model follows, from a
// fixed seed: each a few statements that mix writes (of keys k1, k2...),
// failing statements and the statements of transactions and savepoints, in
// the forms the server takes for them. The session's own choices draw from
// the same numbers (Pick), so that a seed gives one session.
class TransactionTextMaker {
public:
    using Kind = ModelStatement::Kind;

    explicit TransactionTextMaker(uint32_t inSeed)
        : fRandom(inSeed)
    {
    }

    uint32_t Pick(uint32_t inCount) { return std::uniform_int_distribution<uint32_t>(0, inCount - 1)(fRandom); }

    // A text for a session in the state inModel, as the model reads it and
    // as its statements are written; returns them joined by "; ". It often
    // begins a transaction when none is open, and ends the one open
    // otherwise; one of several statements often ends by releasing or
    // rolling back to a savepoint that it leaves open.
    std::string Text(const TransactionModel& inModel, std::vector<ModelStatement>& outText,
                     std::vector<std::string>& outSQL)
    {
        outText.clear();
        outSQL.clear();
        for (uint32_t length = 1 + Pick(5); outText.size() < length;) {
            TransactionModel after = inModel;
            after.RunText(outText);
            Kind kind = Draw();
            if (outText.empty() && Pick(3) != 0) {
                const bool open = inModel.InTransaction();
                kind = Pick(2) == 0 ? (open ? Kind::kCommit : Kind::kBegin) : (open ? Kind::kRollback : Kind::kSavepoint);
            } else if (outText.size() + 1 == length && length > 1 && !after.Savepoints().empty() && Pick(3) != 0) {
                kind = Pick(3) == 0 ? Kind::kRollbackTo : Kind::kRelease;
            }
            ModelStatement next;
            outSQL.push_back(Statement(kind, after.Savepoints(), next));
            outText.push_back(next);
        }
        std::string joined;
        for (const std::string& statement : outSQL)
            joined += (joined.empty() ? "" : "; ") + statement;
        return joined;
    }

private:
    std::string One(std::initializer_list<const char*> inForms)
    {
        return std::string(*(inForms.begin() + Pick(static_cast<uint32_t>(inForms.size()))));
    }

    // A kind of statement, each drawn as often as its share (in hundredths).
    Kind Draw()
    {
        static const std::pair<Kind, uint32_t> kKinds[] = {
            {Kind::kWrite, 25},    {Kind::kFail, 3},      {Kind::kBegin, 10},   {Kind::kCommit, 6},
            {Kind::kRollback, 3},  {Kind::kSavepoint, 25}, {Kind::kRelease, 18}, {Kind::kRollbackTo, 10}};
        uint32_t weight = Pick(100);
        for (const auto& [kind, share] : kKinds) {
            if (weight < share)
                return kind;
            weight -= share;
        }
        return Kind::kWrite;
    }

    // A savepoint's name in one of the forms the server takes for it.
    std::string NameText(const std::string& inName)
    {
        const std::string upper(1, static_cast<char>(inName[0] - 'a' + 'A'));
        switch (Pick(6)) {
        case 0: return upper;
        case 1: return "\"" + inName + "\"";
        case 2: return "[" + upper + "]";
        case 3: return "`" + inName + "`";
        case 4: return "'" + inName + "'";
        default: return inName;
        }
    }

    // A statement of the kind and its text. A savepoint's name is more often
    // than not one of those open (inOpen), else one of three.
    std::string Statement(Kind inKind, const std::vector<std::string>& inOpen, ModelStatement& outStatement)
    {
        const uint32_t choice = Pick(4);
        outStatement = ModelStatement();
        outStatement.fKind = inKind;
        outStatement.fName = inOpen.empty() || choice == 0 ? std::string(1, static_cast<char>('a' + Pick(3)))
                             : choice == 1                 ? inOpen.back()
                                                           : inOpen[Pick(static_cast<uint32_t>(inOpen.size()))];
        switch (inKind) {
        case Kind::kWrite:
            outStatement.fKey = "k" + std::to_string(++fKeyNumber);
            return "INSERT INTO t VALUES ('" + outStatement.fKey + "')";
        case Kind::kFail:
            return "INSERT INTO nosuch VALUES (1)";
        case Kind::kBegin:
            return One({"BEGIN", "BEGIN TRANSACTION", "begin deferred"});
        case Kind::kCommit:
            return One({"COMMIT", "END", "END TRANSACTION", "commit transaction"});
        case Kind::kRollback:
            return One({"ROLLBACK", "ROLLBACK TRANSACTION"});
        case Kind::kSavepoint:
            return "SAVEPOINT " + NameText(outStatement.fName);
        case Kind::kRelease:
            return One({"RELEASE ", "RELEASE SAVEPOINT "}) + NameText(outStatement.fName);
        case Kind::kRollbackTo:
            return One({"ROLLBACK TO ", "ROLLBACK TRANSACTION TO SAVEPOINT "}) + NameText(outStatement.fName);
        case Kind::kQuery:
            break;
        }
        return "SELECT count(*) FROM t";
    }

    std::mt19937 fRandom;
    int fKeyNumber = 0;
};

} // namespace kyvo::test
