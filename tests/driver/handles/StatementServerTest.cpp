// Preparing and executing against the project's server, with the effects
// read back from its database file: parameters of several C types, data at
// execution, update counts, batches, failed statements, cursors, and the end
// of transactions.
#include "ServerStatementSupport_p.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "StringUtils.h"
#include "XBsdTCPSocket.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qurn;

namespace {

using kyvo::test::DiagTexts;

class StatementServer : public kyvo::test::ServerStatementFixture {
protected:
    static kyvo::test::LiteServerOptions Options()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount REAL, stamp TEXT, data BLOB);"
                          "INSERT INTO t (id, name) VALUES (1, 'one'), (2, 'two'), (3, 'three');";
        return options;
    }

    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        StDriverLock lock;
        // The connection's own socket and LOGIN, without the connection keys.
        ConnectTo(fServer);
        if (HasFatalFailure())
            return;
        fStatement = NewStatement();
        ASSERT_NE(fStatement, nullptr);
    }

    int16_t ExecDirect(const char* inSQL) { return kyvo::test::ExecDirect(*fStatement, inSQL); }
    int16_t Prepare(const char* inSQL)
    {
        fStatement->FlushErrors();
        return internalSQLPrepare(fStatement, VString(inSQL));
    }
    int16_t Exec(void** outToken = nullptr)
    {
        fStatement->FlushErrors();
        return internalSQLExecute(*fStatement, outToken);
    }
    int64_t RowCount()
    {
        int64_t count = -1;
        internalSQLRowCount(fStatement, &count);
        return count;
    }

    // One text value read from the database file (empty for NULL or no row).
    std::string Query(const std::string& inSQL)
    {
        sqlite3* db = nullptr;
        std::string text;
        if (sqlite3_open_v2(fServer.DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, inSQL.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
                text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                            static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return text;
    }

    kyvo::test::LiteServer fServer{Options()};
};

} // namespace

TEST_F(StatementServer, PreparedInsertWithParameters)
{
    SQLINTEGER id = 10;
    char name[] = "ten";
    SQLLEN nts = SQL_NTS;
    double amount = 12.5;
    TIMESTAMP_STRUCT stamp{2001, 12, 25, 23, 59, 58, 500000000};
    unsigned char bytes[] = {0x01, 0x00, 0xFE};
    SQLLEN byteCount = 3;

    StDriverLock lock;
    ASSERT_EQ(Prepare("INSERT INTO t (id, name, amount, stamp, data) VALUES (?, ?, ?, ?, ?)"), kSQL_SUCCESS)
        << DiagTexts(*fStatement);
    fStatement->BindParameter(1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    fStatement->BindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, name, 4, &nts);
    fStatement->BindParameter(3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &amount, 0, nullptr);
    fStatement->BindParameter(4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0, 0, &stamp, 0, nullptr);
    fStatement->BindParameter(5, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 3, 0, bytes, 3, &byteCount);
    ASSERT_EQ(Exec(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(RowCount(), 1);

    // The same prepared statement again with other values.
    id = 11;
    std::strcpy(name, "elv");
    amount = -1.25;
    ASSERT_EQ(Exec(), kSQL_SUCCESS) << DiagTexts(*fStatement);

    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 10"), "ten");
    EXPECT_EQ(Query("SELECT amount FROM t WHERE id = 10"), "12.5");
    EXPECT_EQ(Query("SELECT hex(data) FROM t WHERE id = 10"), "0100FE");
    EXPECT_NE(Query("SELECT stamp FROM t WHERE id = 10").find("2001-12-25 23:59:58"), std::string::npos);
    EXPECT_EQ(Query("SELECT name || ':' || amount FROM t WHERE id = 11"), "elv:-1.25");
}

TEST_F(StatementServer, EscapeLiteralsAndNullsAsText)
{
    char stamp[] = "{ts '1999-12-31 23:59:59'}";
    char empty[] = "";
    SQLLEN zero = 0;
    SQLLEN nullData = SQL_NULL_DATA;
    StDriverLock lock;
    ASSERT_EQ(Prepare("UPDATE t SET stamp = ?, name = ?, amount = ? WHERE id = 1"), kSQL_SUCCESS)
        << DiagTexts(*fStatement);
    fStatement->BindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, stamp, 0, nullptr);
    fStatement->BindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, empty, 1, &zero);
    fStatement->BindParameter(3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &zero, 0, &nullData);
    ASSERT_EQ(Exec(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(RowCount(), 1);
    EXPECT_NE(Query("SELECT stamp FROM t WHERE id = 1").find("1999-12-31"), std::string::npos);
    // An empty text is a value, not NULL.
    EXPECT_EQ(Query("SELECT typeof(name) FROM t WHERE id = 1"), "text");
    EXPECT_EQ(Query("SELECT typeof(amount) FROM t WHERE id = 1"), "null");
}

TEST_F(StatementServer, DataAtExecutionInPieces)
{
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    StDriverLock lock;
    ASSERT_EQ(Prepare("UPDATE t SET name = ? WHERE id = 2"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    fStatement->BindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, reinterpret_cast<void*>(1), 0,
                              &atExec);
    for (const char* pieces : {"abc|defgh|ij", "xy|z"}) {
        ASSERT_EQ(Exec(), kSQL_NEED_DATA);
        void* token = nullptr;
        ASSERT_EQ(Exec(&token), kSQL_NEED_DATA);
        EXPECT_EQ(token, reinterpret_cast<void*>(1));
        std::string all(pieces);
        std::string expected;
        for (size_t start = 0; start <= all.size();) {
            size_t bar = all.find('|', start);
            std::string piece = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            fStatement->FlushErrors();
            EXPECT_EQ(fStatement->PutData(piece.c_str(), static_cast<int64_t>(piece.size())), kSQL_SUCCESS);
            expected += piece;
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        ASSERT_EQ(Exec(&token), kSQL_SUCCESS) << DiagTexts(*fStatement);
        EXPECT_EQ(Query("SELECT name FROM t WHERE id = 2"), expected);
    }
}

TEST_F(StatementServer, UpdateCountsAndBatches)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("UPDATE t SET amount = 1 WHERE id >= 2"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(RowCount(), 2);

    // A batch: an update count first, then a row set described after it.
    ASSERT_EQ(ExecDirect("UPDATE t SET amount = 2 WHERE id = 1; SELECT id, name FROM t WHERE id >= 2"), kSQL_SUCCESS)
        << DiagTexts(*fStatement);
    EXPECT_EQ(RowCount(), 1);
    fStatement->FlushErrors();
    ASSERT_EQ(internalSQLMoreResults(*fStatement), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(fStatement->GetIRD()->GetSQL_DESC_COUNT(), 2);
    EXPECT_EQ(fStatement->GetResultIndex(), 1);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(internalSQLMoreResults(*fStatement), kSQL_NO_DATA);
    EXPECT_EQ(Query("SELECT amount FROM t WHERE id = 1"), "2.0");
    fStatement->FlushErrors();
    fStatement->CloseCursor();

    // The connection still answers after all of it.
    ASSERT_EQ(ExecDirect("DELETE FROM t"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(RowCount(), 3);
}

TEST_F(StatementServer, ServerErrorsAreReported)
{
    StDriverLock lock;
    EXPECT_EQ(Prepare("SELECT * FROM nowhere"), kSQL_ERROR);
    const CDiagRec* record = fStatement->GetDiagRec(1);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->GetSQLState(), "HY000");
    EXPECT_NE(StringUtils::ToUTF8(record->GetText()).find("nowhere"), std::string::npos);

    EXPECT_EQ(ExecDirect("INSERT INTO t (id) VALUES (1)"), kSQL_ERROR);
    // And the statement works again afterwards.
    ASSERT_EQ(ExecDirect("UPDATE t SET name = 'uno' WHERE id = 1"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "uno");
}

TEST_F(StatementServer, CursorCloseAndDescription)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("SELECT id, name AS label FROM t ORDER BY id"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    ASSERT_EQ(fStatement->GetIRD()->GetSQL_DESC_COUNT(), 2);
    EXPECT_EQ(StringUtils::ToUTF8(fStatement->GetIRD()->GetRecord(2)->GetName()), "label");
    EXPECT_EQ(RowCount(), 3);
    fStatement->FlushErrors();
    EXPECT_TRUE(fStatement->CloseCursor());
    EXPECT_TRUE(fStatement->IsStateClear()) << DiagTexts(*fStatement);
    EXPECT_FALSE(fStatement->CloseCursor());
    ASSERT_EQ(ExecDirect("UPDATE t SET name = 'x' WHERE id = 3"), kSQL_SUCCESS) << DiagTexts(*fStatement);
}

TEST_F(StatementServer, CommitAndRollbackSeenInTheDatabase)
{
    StDriverLock lock;
    CHConnection* connection = static_cast<CHConnection*>(fDbc);
    ASSERT_EQ(ExecDirect("BEGIN"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    ASSERT_EQ(ExecDirect("UPDATE t SET name = 'gone' WHERE id = 1"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    connection->FlushErrors();
    connection->SQLEndTran(SQL_ROLLBACK);
    EXPECT_TRUE(connection->IsStateClear()) << DiagTexts(*connection);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "one");

    ASSERT_EQ(ExecDirect("BEGIN"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    ASSERT_EQ(ExecDirect("UPDATE t SET name = 'kept' WHERE id = 1"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    connection->FlushErrors();
    connection->SQLEndTran(SQL_COMMIT);
    EXPECT_TRUE(connection->IsStateClear()) << DiagTexts(*connection);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "kept");

    // Without an open transaction a commit is harmless.
    connection->FlushErrors();
    connection->SQLEndTran(SQL_COMMIT);
    EXPECT_TRUE(connection->IsStateClear()) << DiagTexts(*connection);
}

// A handle whose own last call failed takes no part in the end of a
// transaction: the rollback of the connection, or of the environment, ends
// it all the same and succeeds, and the handle keeps that call's state and
// records.
TEST_F(StatementServer, AHandleWhoseLastCallFailedDoesNotStopTheEndOfATransaction)
{
    CHConnection* connection = static_cast<CHConnection*>(fDbc);
    for (CSQLHandle* ender : {fDbc, fEnv}) {
        SCOPED_TRACE(ender == fEnv ? "environment" : "connection");
        {
            StDriverLock lock;
            ASSERT_EQ(ExecDirect("BEGIN"), kSQL_SUCCESS) << DiagTexts(*fStatement);
            ASSERT_EQ(ExecDirect("UPDATE t SET name = 'gone' WHERE id = 1"), kSQL_SUCCESS) << DiagTexts(*fStatement);
            ASSERT_EQ(ExecDirect("SELECT nosuch FROM t"), kSQL_ERROR);
            connection->FlushErrors();
            if (ender == fEnv)
                connection->PushError(kSQLState_HY000, "The connection's last call failed.");
        }
        const int32_t statementRecords = fStatement->CountDiagRecs();
        const int32_t connectionRecords = connection->CountDiagRecs();
        ender->FlushErrors();
        ender->SQLEndTran(SQL_ROLLBACK);
        EXPECT_EQ(ender->GetState(), kSQL_SUCCESS) << DiagTexts(*ender);
        EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "one");
        EXPECT_EQ(fStatement->GetState(), kSQL_ERROR);
        EXPECT_EQ(fStatement->CountDiagRecs(), statementRecords);
        if (ender == fEnv) {
            EXPECT_EQ(connection->GetState(), kSQL_ERROR);
            EXPECT_EQ(connection->CountDiagRecs(), connectionRecords);
        }
    }
}

TEST_F(StatementServer, ManualCommitModeAndSwitchingBack)
{
    StDriverLock lock;
    CHConnection* connection = static_cast<CHConnection*>(fDbc);
    auto autocommit = [&](intptr_t inValue) {
        connection->FlushErrors();
        connection->SetAttribute(kConnAttr_Autocommit, reinterpret_cast<void*>(inValue), 0, 0, eAccess_AppWrite);
        return connection->GetState();
    };

    // Manual mode: nothing is seen before the commit, a rollback undoes.
    ASSERT_EQ(autocommit(0), kSQL_SUCCESS) << DiagTexts(*connection);
    ASSERT_EQ(ExecDirect("UPDATE t SET name = 'undone' WHERE id = 1"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "one");
    connection->FlushErrors();
    connection->SQLEndTran(SQL_ROLLBACK);
    EXPECT_TRUE(connection->IsStateClear()) << DiagTexts(*connection);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "one");

    // Switching autocommit back on commits the open transaction.
    ASSERT_EQ(ExecDirect("UPDATE t SET name = 'committed' WHERE id = 1"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "one");
    EXPECT_EQ(autocommit(1), kSQL_SUCCESS) << DiagTexts(*connection);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "committed");

    // And statements are their own transactions again.
    ASSERT_EQ(ExecDirect("UPDATE t SET name = 'at once' WHERE id = 1"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 1"), "at once");
}
