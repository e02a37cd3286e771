// TransactionVerbs.h - what a statement text does to the transaction: the
// text split into its statements as the server splits it (blanks, comments,
// literals and quoted names stepped over, the semicolons inside a trigger's
// body kept with it), and for each statement whether it begins, ends or
// otherwise touches a transaction.
#pragma once

#include "VString.h"

#include <cstdint>
#include <vector>

enum class ETransactionVerb : uint8_t {
    kNone,       // any other statement
    kBegin,      // BEGIN ...
    kEnd,        // COMMIT, END, or ROLLBACK without TO: the transaction ends
    kRollbackTo, // ROLLBACK ... TO ...: back to a savepoint, the transaction goes on
    kSavepoint,  // SAVEPOINT name: a transaction is open afterwards
    kRelease     // RELEASE ...: may end the transaction its savepoint began
};

class TransactionVerbs {
public:
    TransactionVerbs() = delete;

    // One verb per statement of the text, in order. A stretch holding
    // nothing but blanks, comments and semicolons is no statement; an
    // unclosed literal, quoted name or comment runs to the end of the text.
    static std::vector<ETransactionVerb> Of(const qurn::VString& inText);

    // True for the verbs of statements that begin, end or step inside a
    // transaction themselves (every verb but kNone).
    static bool HandlesTransaction(ETransactionVerb inVerb) { return inVerb != ETransactionVerb::kNone; }
};
