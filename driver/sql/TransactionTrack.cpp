// TransactionTrack.cpp - the transaction of a session followed through the
// statements that ran.
#include "TransactionTrack.h"

void TransactionTrack::Set(ETransactionState inState)
{
    fState = inState;
    fStart = EStart::kBelow;
    fSavepoints.clear();
}

void TransactionTrack::FollowRan(const std::vector<TransactionStatement>& inStatements)
{
    for (const TransactionStatement& statement : inStatements)
        _Follow(statement);
}

int64_t TransactionTrack::_Find(const std::u16string& inName) const
{
    // A statement without a name ran only where the server takes another
    // form than this follower reads: it finds nothing.
    if (fState != ETransactionState::kOpen || inName.empty())
        return -1;
    for (size_t at = fSavepoints.size(); at > 0; --at) {
        if (fSavepoints[at - 1] == inName)
            return static_cast<int64_t>(at - 1);
    }
    return -1;
}

void TransactionTrack::_Follow(const TransactionStatement& inStatement)
{
    switch (inStatement.fVerb) {
    case ETransactionVerb::kNone:
        return;
    case ETransactionVerb::kBegin:
        // It ran: no transaction was open.
        Set(ETransactionState::kOpen);
        fStart = EStart::kBegin;
        return;
    case ETransactionVerb::kEnd:
        Set(ETransactionState::kNone);
        return;
    case ETransactionVerb::kSavepoint: {
        const ETransactionState before = fState;
        if (before != ETransactionState::kOpen) {
            Set(ETransactionState::kOpen);
            // Outside a transaction it begins one; whether one was open is
            // not known when the state was not.
            fStart = before == ETransactionState::kNone ? EStart::kSavepoint : EStart::kUnknown;
        }
        fSavepoints.push_back(inStatement.fName);
        return;
    }
    case ETransactionVerb::kRollbackTo: {
        // It ran: a transaction is open, and the savepoint is in it, which
        // stays; those after it are gone.
        const int64_t at = _Find(inStatement.fName);
        if (at < 0)
            Set(ETransactionState::kOpen);
        else
            fSavepoints.resize(static_cast<size_t>(at) + 1);
        return;
    }
    case ETransactionVerb::kRelease: {
        // It ran: the newest savepoint of its name went, with those after it.
        const int64_t at = _Find(inStatement.fName);
        if (at < 0) {
            // Older than the savepoints known, or the state before was not
            // what it seemed: whether it began the transaction is not known.
            Set(ETransactionState::kUnknown);
            return;
        }
        fSavepoints.resize(static_cast<size_t>(at));
        if (at > 0 || fStart == EStart::kBegin || fStart == EStart::kBelow)
            return;
        // The oldest savepoint known went, and with it the transaction when
        // it began it.
        Set(fStart == EStart::kSavepoint ? ETransactionState::kNone : ETransactionState::kUnknown);
        return;
    }
    }
}
