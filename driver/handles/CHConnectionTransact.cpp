// CHConnectionTransact.cpp - transactions of a connection: one COMMIT or
// ROLLBACK request for the whole connection, whatever statements it has; in
// manual-commit mode (SQL_ATTR_AUTOCOMMIT off) a BEGIN before the first
// statement of each transaction; and what the connection knows of the
// server's transaction, from its replies or from the statements that ran.
#include "CHConnection.h"

#include "CHStatement.h"
#include "ODBCParsing.h"
#include "StringUtils.h"
#include "TransactionVerbs.h"
#include "VLong8.h"

#include <memory>
#include <string>
#include <vector>

using namespace qurn;

namespace {

// Opens a transaction whether or not one is open: outside one it begins
// one, inside one it only marks a place that COMMIT and ROLLBACK end with
// the rest.
const char kOpenAnyway[] = "SAVEPOINT kyvo_transaction";

const char kLostRefusalText[] =
    "The transaction was rolled back when a statement of it was stopped; end it with SQLEndTran before "
    "running statements.";
const char kLostCommitText[] =
    "The transaction was rolled back when a statement of it was stopped: nothing of it was committed.";

// True when the request's verb is one of inVerbs.
bool HasVerb(const VString& inRequestText, std::initializer_list<const char*> inVerbs)
{
    for (const char* verb : inVerbs) {
        if (!StringUtils::BeginsWithASCIINoCase(inRequestText, verb))
            continue;
        const int32_t after = static_cast<int32_t>(std::char_traits<char>::length(verb)) + 1;
        if (inRequestText.GetLength() < after || inRequestText.GetUniChar(after) == '\r')
            return true;
    }
    return false;
}

} // namespace

int16_t CHConnection::_SendTransactionText(const char* inText)
{
    VString encoded;
    StringUtils::B64Encode(VString(inText), encoded);
    VString header("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: ");
    header.AppendString(encoded);
    header.AppendString(VString("\r\nOUTPUT-MODE: RELEASE"));
    VString reply;
    if (Request(GetOwnBuffer(), header, &reply, nullptr, 0) != kSQL_ERROR) {
        // A reply that describes an update result carries its count: read it,
        // so that no byte of this reply is left for the next one.
        std::unique_ptr<std::vector<VString>> types(ODBCParsing::CreateStringVector(L"Result-Type", reply));
        if (types != nullptr && !types->empty() && StringUtils::BeginsWithASCIINoCase(types->front(), "Update-Count")) {
            VLong8 count;
            if (count.ReadFromStream(this) != VE_OK && IsStateClear())
                PushError(kSQLState_08S01, "Can't get update count from server.");
        }
    }
    _FollowStatement(VString(inText), !reply.IsEmpty(), !reply.IsEmpty() && GetState() != kSQL_ERROR);
    return GetState();
}

bool CHConnection::_IsManualCommit()
{
    AttributeValue* slot = GetAttributePtr(kConnAttr_Autocommit, 0, eAccess_DriverRead);
    if (slot == nullptr) {
        // Reading our own attribute cannot fail for a reason the caller
        // should see.
        _FlushDiagRecs();
        SetState(kSQL_SUCCESS);
        return false;
    }
    switch (slot->fKind) {
    case kAttrKind_Int16:
        return slot->fInt16 == 0;
    case kAttrKind_Int64:
        return slot->fInt64 == 0;
    default:
        return slot->fInt32 == 0;
    }
}

int16_t CHConnection::_BeginTransactionIfManual(const VString& inStatementText)
{
    if (_CallCancelled())
        return PushError(kSQLState_HY008);
    if (fTransactionLost)
        return PushError(kSQLState_25000, kLostRefusalText);
    if (!_IsManualCommit()) {
        _EndTransactionNobodyBegan();
        _FindApplicationTransaction(inStatementText);
        return GetState();
    }
    if (fTransaction.State() == ETransactionState::kOpen)
        return GetState();
    // A text whose first statement begins or ends the transaction does it
    // itself; an empty one runs nothing. Any other runs in the transaction
    // begun here, one whose first statement is a SAVEPOINT too: outside a
    // transaction that would begin one, which its RELEASE commits.
    const std::vector<ETransactionVerb> verbs = TransactionVerbs::Of(inStatementText);
    if (verbs.empty() || verbs.front() == ETransactionVerb::kBegin || verbs.front() == ETransactionVerb::kEnd)
        return GetState();
    return _BeginTransactionIfManual();
}

int16_t CHConnection::_BeginTransactionIfManual()
{
    if (_CallCancelled())
        return PushError(kSQLState_HY008);
    if (fTransactionLost)
        return PushError(kSQLState_25000, kLostRefusalText);
    if (!_IsManualCommit()) {
        _EndTransactionNobodyBegan();
        return GetState();
    }
    if (fTransaction.State() == ETransactionState::kOpen)
        return GetState();
    const bool none = fTransaction.State() == ETransactionState::kNone;
    _SendTransactionText(none ? "BEGIN" : kOpenAnyway);
    // A transaction begun afresh holds no work yet (a savepoint may open
    // inside one that does).
    if (none && IsStateClear())
        fWorkSinceBegin = false;
    return GetState();
}

void CHConnection::_FollowStatement(const VString& inStatementText, bool inAnswered, bool inRan)
{
    _FollowText(inStatementText, inAnswered, inRan);
    // In autocommit mode a transaction is the application's when a text that
    // succeeded may have left it open (BEGIN, SAVEPOINT, a RELEASE whose
    // end is not known), whatever else that text did: the application ends
    // it, never the driver. One that a text whose call failed or was given
    // up left is nobody's.
    if (fTransaction.State() == ETransactionState::kNone)
        fApplicationTransaction = false;
    else if (inRan && !_IsManualCommit())
        fApplicationTransaction = true;
}

void CHConnection::_FollowText(const VString& inStatementText, bool inAnswered, bool inRan)
{
    // A server that tells its state has said it in the reply; a request that
    // got no reply leaves the connection lost (the next login starts anew).
    if (fOffersTransactionState || !inAnswered)
        return;
    const std::vector<TransactionStatement> statements = TransactionVerbs::Statements(inStatementText);
    if (!inRan) {
        // Some statements may have run before the one that failed, and a
        // failing statement may have made the server roll back by itself
        // (INSERT OR ROLLBACK): unless nothing could have been open, nobody
        // knows now.
        bool touches = false;
        for (const TransactionStatement& statement : statements)
            touches = touches || TransactionVerbs::HandlesTransaction(statement.fVerb);
        if (fTransaction.State() != ETransactionState::kNone || touches)
            fTransaction.Set(ETransactionState::kUnknown);
        return;
    }
    // Every statement ran: followed in order, they tell what is open now.
    fTransaction.FollowRan(statements);
}

void CHConnection::_AskTransactionState(VString& ioHeader, const VString& inRequestText)
{
    // Statements run with these; a window of rows only reads, and an error
    // in its reply leaves the state unknown.
    fRequestChangesData = HasVerb(inRequestText, {"EXECUTE-STATEMENT", "BULK-MODIFY"});
    fRequestRunsStatements = fRequestChangesData || HasVerb(inRequestText, {"FETCH-RESULT"});
    fTransactionStateAsked =
        fOffersTransactionState && fRequestRunsStatements && !HasVerb(inRequestText, {"FETCH-RESULT"});
    if (fTransactionStateAsked)
        ioHeader.AppendString(VString("\r\nTRANSACTION-STATE: Y"));
}

void CHConnection::_TakeTransactionState(const VString& inReplyHeader, bool inOK)
{
    if (!fTransactionStateAsked) {
        // A statement that failed on the server may have ended the
        // transaction (an error can make the server roll back by itself).
        if (!inOK && fRequestRunsStatements && fTransaction.State() == ETransactionState::kOpen)
            fTransaction.Set(ETransactionState::kUnknown);
        return;
    }
    fTransactionStateAsked = false;
    _TakeTransactionStateLine(inReplyHeader);
}

void CHConnection::_TakeTransactionStateLine(const VString& inReplyHeader)
{
    VString value;
    fTransaction.Set(ETransactionState::kUnknown);
    if (ODBCParsing::GetHeaderValue(L"Transaction-State", inReplyHeader, value)) {
        value.RemoveWhiteSpaces(true, true);
        if (StringUtils::EqualASCIINoCase(value, "OPEN"))
            fTransaction.Set(ETransactionState::kOpen);
        else if (StringUtils::EqualASCIINoCase(value, "NONE"))
            fTransaction.Set(ETransactionState::kNone);
    }
}

void CHConnection::SQLEndTran(int16_t inCompletionType)
{
    // A connection without a server has no transaction to end (an
    // environment ends those of its connected connections only).
    if (_GetSocket() == nullptr)
        return;
    // The statements have no part of their own: each keeps its result over
    // either end (CHStatement::SQLEndTran), so that ending a transaction
    // costs the same however many statements the connection holds.
    // A transaction a cancel took with it cannot be committed: what the
    // server may still hold of it is rolled back, and a commit says so.
    const bool lost = fTransactionLost;
    _SendTransactionText(inCompletionType == 1 || lost ? "ROLLBACK" : "COMMIT");
    if (!lost || !IsStateClear())
        return;
    fTransactionLost = false;
    if (inCompletionType != 1)
        PushError(kSQLState_25S03, kLostCommitText);
}

void CHConnection::_EndTransactionOfFailedText()
{
    // Manual-commit mode keeps its transaction over a refused statement.
    if (fTransaction.State() == ETransactionState::kNone || fTransactionLost || _IsManualCommit())
        return;
    // The refused statement's records are its own by now.
    FlushErrors();
    _SendTransactionText("ROLLBACK");
}

void CHConnection::_FindApplicationTransaction(const VString& inStatementText)
{
    // Only while the application's own transaction may or may not be open
    // (a statement refused in it, then perhaps a RELEASE of a savepoint made
    // before, with a server that does not tell its state), and only before a
    // text that may begin one: should it fail, the transaction it began is
    // ended, and the application's left alone, which needs to know whose is
    // open.
    if (fTransaction.State() != ETransactionState::kUnknown || !fApplicationTransaction || fTransactionLost)
        return;
    bool begins = false;
    for (ETransactionVerb verb : TransactionVerbs::Of(inStatementText))
        begins = begins || verb == ETransactionVerb::kBegin || verb == ETransactionVerb::kSavepoint;
    if (!begins)
        return;
    const int16_t before = GetState();
    // A BEGIN is refused inside a transaction alone. One that goes through
    // found none open: it is rolled back at once, and no transaction is the
    // application's now.
    if (_SendTransactionText("BEGIN") != kSQL_ERROR)
        _SendTransactionText("ROLLBACK");
    else if (fTransaction.State() == ETransactionState::kUnknown && IsAlive())
        fTransaction.Set(ETransactionState::kOpen);
    // The housekeeping's records are nobody's; a lost server shows at the
    // statement's own request.
    _FlushDiagRecs();
    SetState(before);
}

void CHConnection::_EndTransactionNobodyBegan()
{
    // In autocommit mode, a transaction that may be open without being the
    // application's was left by a text whose reply was given up, or whose
    // state the driver could not follow: before the next statement runs in
    // it (and is lost with it when the connection ends), it goes. What is
    // known to be open, or not, needs nothing.
    if (fTransaction.State() != ETransactionState::kUnknown || fApplicationTransaction || fTransactionLost)
        return;
    const int16_t before = GetState();
    _SendTransactionText("ROLLBACK");
    // A server that answered has no transaction now, whether or not it had
    // one (a server may refuse a ROLLBACK without a transaction); the
    // housekeeping's records are nobody's. A lost server shows at the
    // statement's own request.
    if (fTransaction.State() == ETransactionState::kUnknown && IsAlive())
        fTransaction.Set(ETransactionState::kNone);
    _FlushDiagRecs();
    SetState(before);
}
