// TransactionTrack.h - what a client knows of the transaction of its session
// on a server that does not tell it: whether one is open, and while one is,
// the savepoints open in it and what began it, followed statement by
// statement through the texts that ran. A text whose every statement ran
// says exactly what it did, from a state known before it; only where the
// state before was not known, or the server did what the statements do not
// say, does the state become unknown.
#pragma once

#include "TransactionVerbs.h"

#include <cstdint>
#include <string>
#include <vector>

enum class ETransactionState : uint8_t { kNone, kOpen, kUnknown };

class TransactionTrack {
public:
    ETransactionState State() const { return fState; }

    // The state as learnt otherwise (a login, the server's word, a request
    // that failed or whose reply was given up): of an open transaction, no
    // savepoint nor what began it is known, only that a savepoint made
    // from now on is not what began it.
    void Set(ETransactionState inState);

    // After a text the server ran whole (its every statement succeeded), its
    // statements in order, as the server runs them: BEGIN opens a
    // transaction (none was open, or it would have failed), COMMIT, END and
    // ROLLBACK end it, SAVEPOINT opens one or marks a place in the one open,
    // ROLLBACK TO goes back to a savepoint (a transaction is open), and
    // RELEASE ends the savepoints from the newest one of its name on: the
    // transaction ends with them when a SAVEPOINT began it, not when a BEGIN
    // did.
    void FollowRan(const std::vector<TransactionStatement>& inStatements);

private:
    void _Follow(const TransactionStatement& inStatement);
    // The newest savepoint named so among those known, or -1.
    int64_t _Find(const std::u16string& inName) const;

    // What began the open transaction, as far as the savepoints known go.
    enum class EStart : uint8_t {
        kBegin,     // a BEGIN: the savepoints known are all there are
        kSavepoint, // the oldest savepoint known
        kBelow,     // something older than every savepoint known
        kUnknown    // the oldest savepoint known, or something older
    };
    ETransactionState fState = ETransactionState::kNone;
    EStart fStart = EStart::kUnknown;
    // The savepoints of the open transaction, oldest first.
    std::vector<std::u16string> fSavepoints;
};
