// The exported fetch functions, as a driver manager calls them: their own
// argument checks and the cursor state they need.
#include "DriverLibrary.h"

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
