// Statement attributes through the iODBC driver manager: SQLGetStmtAttr and
// SQLGetStmtAttrW write the whole SQLULEN of every ODBC 3 statement attribute.
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::ServerKind;
using kyvo::test::States;

namespace {

constexpr int kRows = 10;

std::string InitSql()
{
    return "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
           "INSERT INTO t WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
           std::to_string(kRows) + ") SELECT n, 'v' || n FROM c;";
}

// What SQLGetStmtAttr (an application's narrow call) or SQLGetStmtAttrW
// writes for a statement attribute into 8 bytes filled with inFill.
struct Written {
    SQLRETURN result;
    uint64_t value;
};
Written ReadAttribute(SQLHSTMT inStatement, SQLINTEGER inAttribute, bool inWide, uint8_t inFill)
{
    uint64_t value = 0;
    std::memset(&value, inFill, sizeof value);
    const SQLRETURN result = inWide ? SQLGetStmtAttrW(inStatement, inAttribute, &value, 0, nullptr)
                                    : SQLGetStmtAttr(inStatement, inAttribute, &value, 0, nullptr);
    return {result, value};
}

class StatementAttributeWidthsTest
    : public kyvo::test::SuiteServer<StatementAttributeWidthsTest, kyvo::test::DriverManagerFixture> {
public:
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = InitSql();
        return options;
    }
};

// Every statement attribute that ODBC 3 gives an SQLULEN (or a pointer)
// comes whole into a buffer filled with 0xAA, through the narrow call and the
// wide one: what a buffer filled with zeros reads, and the value set where
// the test sets one.
TEST_F(StatementAttributeWidthsTest, EveryAttributeIsAWholeSQLULEN)
{
    ASSERT_TRUE(sServer->Started()) << sServer->Error();
    ConnectTo(*sServer, "KyvoWidths");
    ASSERT_FALSE(HasFatalFailure());
    SQLULEN processed = 0;
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[4] = {};
    SQLUSMALLINT operations[4] = {};
    SQLLEN offset = 0;
    SQLUINTEGER bookmark = 0;
    const auto pointer = [](const void* inAddress) { return reinterpret_cast<uint64_t>(inAddress); };
    constexpr uint64_t kRead = ~uint64_t{0}; // not set: whatever zeros read
    struct Case {
        SQLINTEGER attribute;
        uint64_t set; // the value set first, or kRead
        uint64_t read;
    } const cases[] = {
        {SQL_ATTR_APP_PARAM_DESC, kRead, kRead},
        {SQL_ATTR_APP_ROW_DESC, kRead, kRead},
        {SQL_ATTR_IMP_PARAM_DESC, kRead, kRead},
        {SQL_ATTR_IMP_ROW_DESC, kRead, kRead},
        {SQL_ATTR_ASYNC_ENABLE, kRead, SQL_ASYNC_ENABLE_OFF},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
        {SQL_ATTR_CONCURRENCY, kRead, SQL_CONCUR_READ_ONLY},
        {SQL_ATTR_CURSOR_SCROLLABLE, kRead, SQL_SCROLLABLE},
        {SQL_ATTR_CURSOR_SENSITIVITY, kRead, SQL_INSENSITIVE},
        {SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, SQL_TRUE},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, pointer(&bookmark), pointer(&bookmark)},
        {SQL_ATTR_KEYSET_SIZE, 7, 7},
        {SQL_ATTR_MAX_LENGTH, kRead, 0},
        {SQL_ATTR_MAX_ROWS, 5, 5},
        {SQL_ATTR_METADATA_ID, kRead, kRead},
        {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_NOSCAN_ON},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, pointer(&offset), pointer(&offset)},
        {SQL_ATTR_PARAM_BIND_TYPE, 24, 24},
        {SQL_ATTR_PARAM_OPERATION_PTR, pointer(operations), pointer(operations)},
        {SQL_ATTR_PARAM_STATUS_PTR, pointer(statuses), pointer(statuses)},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, pointer(&processed), pointer(&processed)},
        {SQL_ATTR_PARAMSET_SIZE, kRead, kRead},
        {SQL_ATTR_QUERY_TIMEOUT, 11, 11},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_RD_OFF},
        {SQL_ATTR_ROW_ARRAY_SIZE, 4, 4},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, pointer(&offset), pointer(&offset)},
        {SQL_ATTR_ROW_BIND_TYPE, 16, 16},
        {SQL_ATTR_ROW_NUMBER, kRead, 0},
        {SQL_ATTR_ROW_OPERATION_PTR, pointer(operations), pointer(operations)},
        {SQL_ATTR_ROW_STATUS_PTR, pointer(statuses), pointer(statuses)},
        {SQL_ATTR_ROWS_FETCHED_PTR, pointer(&fetched), pointer(&fetched)},
        {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, SQL_SC_NON_UNIQUE},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_UB_VARIABLE},
    };
    for (const Case& c : cases) {
        if (c.set != kRead) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, c.attribute, reinterpret_cast<SQLPOINTER>(c.set), 0)))
                << c.attribute << " " << Records();
        }
    }
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(c.attribute) + (wide ? " SQLGetStmtAttrW" : " SQLGetStmtAttr"));
            const Written zeros = ReadAttribute(fStmt, c.attribute, wide, 0x00);
            const Written filled = ReadAttribute(fStmt, c.attribute, wide, 0xAA);
            EXPECT_EQ(zeros.result, SQL_SUCCESS) << Records();
            EXPECT_EQ(filled.result, SQL_SUCCESS) << Records();
            EXPECT_EQ(filled.value, zeros.value) << std::hex << filled.value;
            if (c.read != kRead) {
                EXPECT_EQ(filled.value, c.read) << std::hex << filled.value;
            }
        }
    }
}

} // namespace
