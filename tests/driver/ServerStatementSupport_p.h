// ServerStatementSupport_p.h - what the statement tests against a server
// share: an environment (ODBC 3) and a connection made through the driver's
// internal allocation, the connection's socket to the project's server (with
// its LOGIN) or to a scripted peer, statements on it, a reader of a handle's
// records and an ExecDirect made of the internal halves.
//
// This file is an implementation detail of kyvo_driver_tests.
#pragma once

#include "LiteServer.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "StringUtils.h"
#include "VPtrStream.h"
#include "VValueSingle.h"
#include "XBsdTCPSocket.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kyvo::test {

// "SQLSTATE text" of every record of a handle, newest first, one a line.
inline std::string DiagTexts(CSQLHandle& inHandle)
{
    std::string all;
    for (int16_t n = 1; n <= inHandle.CountDiagRecs(); ++n) {
        const CDiagRec* record = inHandle.GetDiagRec(n);
        all += std::string(record->GetSQLState()) + " " + StringUtils::ToUTF8(record->GetText()) + "\n";
    }
    return all;
}

// The SQLSTATE of record inNumber of a handle ("" when there is none).
inline std::string DiagState(CSQLHandle& inHandle, int16_t inNumber = 1)
{
    const CDiagRec* record = inHandle.GetDiagRec(inNumber);
    return record != nullptr ? record->GetSQLState() : std::string();
}

// A value's stream form, as it travels on the wire.
inline std::string Bytes(const qurn::VValueSingle& inValue)
{
    qurn::VPtrStream stream;
    stream.OpenWriting();
    inValue.WriteToStream(&stream);
    stream.CloseWriting();
    return std::string(static_cast<const char*>(stream.GetDataPtr()), stream.GetDataSize());
}

// The header of a request (identifier and verb to CR LF CR LF) and its payload.
inline std::string HeaderOf(const std::string& inRequest)
{
    return inRequest.substr(0, inRequest.find("\r\n\r\n") + 4);
}
inline std::string PayloadOf(const std::string& inRequest)
{
    return inRequest.substr(inRequest.find("\r\n\r\n") + 4);
}

// As the exported functions do: records cleared, then the internal halves
// (prepare, and execute when the prepare succeeded).
inline int16_t ExecDirect(CHStatement& ioStatement, const char* inSQL)
{
    ioStatement.FlushErrors();
    int16_t result = internalSQLPrepare(&ioStatement, qurn::VString(inSQL));
    if (static_cast<uint16_t>(result) > 1)
        return result;
    return internalSQLExecute(ioStatement, nullptr);
}

// An environment and a connection under it, freed with the environment after
// each test. Derived fixtures call the helpers from their SetUp (holding the
// driver lock where they need it) and check HasFatalFailure() after each.
class ServerStatementFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        StDriverLock lock;
        delete fEnv;
    }

    // The environment asking for ODBC 3 and the connection.
    void AllocateConnection()
    {
        StDriverLock lock;
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &fEnv), kSQL_SUCCESS);
        fEnv->SetAttribute(SQL_ATTR_ODBC_VERSION, reinterpret_cast<void*>(SQL_OV_ODBC3), 0, 0, eAccess_AppWrite);
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, fEnv, &fDbc), kSQL_SUCCESS);
        fConnection = static_cast<CHConnection*>(fDbc);
    }

    // The connection's own socket to the server and its LOGIN, without the
    // connection keys.
    void LogIn(const LiteServer& inServer)
    {
        StDriverLock lock;
        fConnection->_SetSocket(
            qurn::XBsdTCPSocket::NewClientConnectedSock(inServer.Host().c_str(), inServer.Port(), 10000));
        ASSERT_NE(fConnection->_GetSocket(), nullptr);
        fConnection->_UseLoginTimeLimit(true);
        ASSERT_EQ(fConnection->_SendLogin(qurn::VString(inServer.User().c_str()),
                                          qurn::VString(inServer.Password().c_str())),
                  kSQL_SUCCESS)
            << DiagTexts(*fDbc);
        fConnection->_UseLoginTimeLimit(false);
    }

    // The connection's socket to a scripted peer on the loopback port, no
    // LOGIN and no time limit.
    void UsePeer(uint16_t inPort)
    {
        StDriverLock lock;
        fConnection->_SetSocket(qurn::XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", inPort, 10000));
        fConnection->_UseLoginTimeLimit(false);
    }

    // AllocateConnection, then LogIn.
    void ConnectTo(const LiteServer& inServer)
    {
        AllocateConnection();
        if (HasFatalFailure())
            return;
        LogIn(inServer);
    }

    CHStatement* NewStatement()
    {
        StDriverLock lock;
        CSQLHandle* statement = nullptr;
        EXPECT_EQ(internalSQLAllocHandle(kHandle_Stmt, fDbc, &statement), kSQL_SUCCESS);
        return static_cast<CHStatement*>(statement);
    }

    // Calls on the test's statement as the exported functions make them:
    // records cleared, then the internal half. Fetch fills the extended row
    // status array.
    int16_t Fetch(int16_t inOrientation = SQL_FETCH_NEXT, int64_t inOffset = 0)
    {
        fStatement->FlushErrors();
        return internalFetchScroll(*fStatement, inOrientation, inOffset, fStatement->GetExtendedStatusArray());
    }
    int16_t SetPos(uint64_t inRow, uint16_t inOperation)
    {
        fStatement->FlushErrors();
        return internalSQLSetPos(*fStatement, inRow, inOperation, SQL_LOCK_NO_CHANGE);
    }
    int16_t Bulk(int16_t inOperation)
    {
        fStatement->FlushErrors();
        return internalSQLBulkOperations(*fStatement, inOperation);
    }
    void SetRowset(uint64_t inRows) { fStatement->SetAttributeValue(SQL_ATTR_ROW_ARRAY_SIZE, int64_t(inRows)); }
    void SetPointer(int32_t inAttribute, void* inPointer)
    {
        fStatement->SetAttributeValue(inAttribute, static_cast<int64_t>(reinterpret_cast<intptr_t>(inPointer)));
    }

    CSQLHandle* fEnv = nullptr;
    CSQLHandle* fDbc = nullptr;
    CHConnection* fConnection = nullptr;
    CHStatement* fStatement = nullptr;
};

} // namespace kyvo::test
