// The exported fetch functions, as a driver manager calls them: their own
// argument checks and the cursor state they need.
#include "DriverLibrary.h"
#include "LiteServer.h"

#include <string>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

} // namespace

TEST(ODBCFetchAPITest, ArgumentAndCursorChecks)
{
    UnconnectedStatement s;
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    EXPECT_EQ(D().SQLGetData(s.stmt, 1, SQL_C_SLONG, nullptr, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(s.State(), L"HY009");
    EXPECT_EQ(D().SQLFetchScroll(s.stmt, 7, 0), SQL_ERROR);
    EXPECT_EQ(s.State(), L"HY106");
    // Without a result there is nothing to fetch and no row to read.
    EXPECT_EQ(D().SQLFetch(s.stmt), SQL_ERROR);
    EXPECT_EQ(D().SQLGetData(s.stmt, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(D().SQLFetch(nullptr), SQL_INVALID_HANDLE);
}

// SQLGetData reads into an interval at ODBC's default seconds precision (6
// digits) and into a numeric at scale 0; with SQL_ARD_TYPE it takes the C
// type, the precision and the scale of the ARD's record, set with
// SQLSetDescField and never bound.
TEST(ODBCFetchAPITest, GetDataWithTheARDsTypeTakesItsPrecisionAndScale)
{
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE spans (iv INTERVAL, n NUMERIC);"
                      "INSERT INTO spans VALUES ('00:00:04.250', 12.345), ('00:00:04.250', 12.345);";
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedStatement s;
    ASSERT_TRUE(s.Connect(server.ConnectionString()));
    SQLWCHAR query[] = L"SELECT iv, n FROM spans";
    ASSERT_EQ(D().SQLExecDirectW(s.stmt, query, SQL_NTS), SQL_SUCCESS);
    SQLHDESC ard = nullptr;
    ASSERT_EQ(D().SQLGetStmtAttrW(s.stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    const auto set = [&](SQLSMALLINT inRecord, SQLSMALLINT inField, intptr_t inValue) {
        ASSERT_EQ(D().SQLSetDescFieldW(ard, inRecord, inField, reinterpret_cast<SQLPOINTER>(inValue), 0), SQL_SUCCESS);
    };
    set(1, SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_SECOND);
    set(1, SQL_DESC_PRECISION, 3);
    set(2, SQL_DESC_CONCISE_TYPE, SQL_C_NUMERIC);
    set(2, SQL_DESC_PRECISION, 10);
    set(2, SQL_DESC_SCALE, 2);

    SQL_INTERVAL_STRUCT span{};
    SQL_NUMERIC_STRUCT number{};
    SQLLEN indicator = 0;
    ASSERT_EQ(D().SQLFetch(s.stmt), SQL_SUCCESS);
    ASSERT_EQ(D().SQLGetData(s.stmt, 1, SQL_C_INTERVAL_SECOND, &span, sizeof span, &indicator), SQL_SUCCESS);
    EXPECT_EQ(span.intval.day_second.second, 4u);
    EXPECT_EQ(span.intval.day_second.fraction, 250000u);
    ASSERT_EQ(D().SQLGetData(s.stmt, 2, SQL_C_NUMERIC, &number, sizeof number, &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s.State(), L"01S07");
    EXPECT_EQ(number.scale, 0);
    EXPECT_EQ(number.val[0], 12);

    ASSERT_EQ(D().SQLFetch(s.stmt), SQL_SUCCESS);
    ASSERT_EQ(D().SQLGetData(s.stmt, 1, SQL_ARD_TYPE, &span, sizeof span, &indicator), SQL_SUCCESS);
    EXPECT_EQ(span.intval.day_second.second, 4u);
    EXPECT_EQ(span.intval.day_second.fraction, 250u);
    ASSERT_EQ(D().SQLGetData(s.stmt, 2, SQL_ARD_TYPE, &number, sizeof number, &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s.State(), L"01S07");
    EXPECT_EQ(number.scale, 2);
    EXPECT_EQ(number.val[0] | number.val[1] << 8, 1234);
    D().SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
    D().SQLDisconnect(s.dbc);
}
