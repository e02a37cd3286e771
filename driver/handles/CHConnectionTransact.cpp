// CHConnectionTransact.cpp - transactions of a connection: one COMMIT or
// ROLLBACK request for the whole connection, whatever statements it has, and
// in manual-commit mode (SQL_ATTR_AUTOCOMMIT off) a BEGIN before the first
// statement of each transaction.
#include "CHConnection.h"

#include "CHStatement.h"
#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VLong8.h"

#include <memory>
#include <vector>

using namespace qurn;

namespace {

// The first word of a statement text, upper-cased.
VString FirstWord(const VString& inText)
{
    VString text(inText);
    text.RemoveWhiteSpaces();
    int32_t end = 1;
    while (end <= text.GetLength()) {
        uint16_t c = text.GetUniChar(end);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            break;
        ++end;
    }
    VString word;
    text.GetSubString(1, end - 1, word);
    word.ToUpperCase();
    return word;
}

bool IsOneOf(const VString& inWord, std::initializer_list<const char*> inWords)
{
    for (const char* word : inWords) {
        if (inWord.EqualToStringRaw(VString(word)))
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
    VString word = FirstWord(inStatementText);
    if (IsOneOf(word, {"COMMIT", "ROLLBACK", "END"})) {
        // The application ends the transaction itself.
        fTransactionOpen = false;
        return GetState();
    }
    if (IsOneOf(word, {"BEGIN", "SAVEPOINT", "RELEASE"})) {
        fTransactionOpen = fTransactionOpen || word.EqualToStringRaw(VString("BEGIN"));
        return GetState();
    }
    if (fTransactionOpen || !_IsManualCommit())
        return GetState();
    if (_SendTransactionText("BEGIN") != kSQL_ERROR)
        fTransactionOpen = true;
    return GetState();
}

void CHConnection::SQLEndTran(int16_t inCompletionType)
{
    // A connection without a server has no transaction to end (an
    // environment ends those of its connected connections only).
    if (_GetSocket() == nullptr)
        return;
    // Each statement does its own part first: a rollback ends its result
    // (and releases what the server holds for it).
    std::vector<CSQLHandle*> children(GetChildren().begin(), GetChildren().end());
    for (CSQLHandle* child : children) {
        if (child->GetType() != kHandle_Stmt)
            continue;
        child->SQLEndTran(inCompletionType);
        if (!child->IsStateClear())
            PushError(kSQLState_HY000, "ChildHandle error.");
    }
    if (!IsStateClear())
        return;
    _SendTransactionText(inCompletionType == 1 ? "ROLLBACK" : "COMMIT");
    fTransactionOpen = false;
}
