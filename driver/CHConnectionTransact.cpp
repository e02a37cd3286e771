// CHConnectionTransact.cpp - ending the transaction of a connection: one
// COMMIT or ROLLBACK request for the whole connection, whatever statements it
// has.
#include "CHConnection.h"

#include "CHStatement.h"
#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VLong8.h"

#include <memory>

#include <vector>

using namespace qurn;

void CHConnection::SQLEndTran(int16_t inCompletionType)
{
    if (!IsAlive()) {
        PushError(kSQLState_08003, "No database connection.");
        return;
    }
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

    VString text(inCompletionType == 1 ? "ROLLBACK" : "COMMIT");
    VString encoded;
    StringUtils::B64Encode(text, encoded);
    VString header("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: ");
    header.AppendString(encoded);
    header.AppendString(VString("\r\nOUTPUT-MODE: RELEASE"));
    VString reply;
    if (Request(GetOwnBuffer(), header, &reply, nullptr, 0) != kSQL_ERROR) {
        // A reply that describes an update result carries its count: read it,
        // so that no byte of this reply is left for the next one.
        std::unique_ptr<std::vector<VString>> types(ODBCParsing::CreateStringVector(L"Result-Type", reply));
        if (types != nullptr && !types->empty() && types->front().BeginsWith(VString("Update-Count"), false)) {
            VLong8 count;
            if (count.ReadFromStream(this) != VE_OK && IsStateClear())
                PushError(kSQLState_08S01, "Can't get update count from server.");
        }
    }
}
