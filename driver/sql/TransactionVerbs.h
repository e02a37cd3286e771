// TransactionVerbs.h - what a statement text does to the transaction: the
// text split into its statements as the server splits it (blanks, comments,
// literals and quoted names stepped over, the semicolons inside a trigger's
// body kept with it), and for each statement whether it begins, ends or
// otherwise touches a transaction, and the savepoint it names.
#pragma once

#include "VString.h"

#include <cstdint>
#include <string>
#include <vector>

enum class ETransactionVerb : uint8_t {
    kNone,       // any other statement
    kBegin,      // BEGIN ...
    kEnd,        // COMMIT, END, or ROLLBACK without TO: the transaction ends
    kRollbackTo, // ROLLBACK ... TO ...: back to a savepoint, the transaction goes on
    kSavepoint,  // SAVEPOINT name: a transaction is open afterwards
    kRelease     // RELEASE ...: may end the transaction its savepoint began
};

// One statement of a text.
struct TransactionStatement {
    ETransactionVerb fVerb = ETransactionVerb::kNone;
    // For SAVEPOINT, RELEASE and ROLLBACK TO, the savepoint's name (the
    // statement's last token) as the server compares names: its quotes
    // taken off (a doubled quote inside stands for one), ASCII letters
    // upper-cased, other units as they are. Empty when the statement has no
    // token after its first word, and for the other verbs.
    std::u16string fName;
};

class TransactionVerbs {
public:
    TransactionVerbs() = delete;

    // One verb per statement of the text, in order. A stretch holding
    // nothing but blanks, comments and semicolons is no statement; an
    // unclosed literal, quoted name or comment runs to the end of the text.
    static std::vector<ETransactionVerb> Of(const qurn::VString& inText);

    // The same statements with the savepoints they name.
    static std::vector<TransactionStatement> Statements(const qurn::VString& inText);

    // True for the verbs of statements that begin, end or step inside a
    // transaction themselves (every verb but kNone).
    static bool HandlesTransaction(ETransactionVerb inVerb) { return inVerb != ETransactionVerb::kNone; }
};
