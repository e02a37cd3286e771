// The exported functions of execution, as a driver manager calls them: their
// own argument checks and the order in which they may be called.
#include "DriverLibrary.h"

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

} // namespace

TEST(ODBCExecuteAPITest, ArgumentAndSequenceChecks)
{
    UnconnectedStatement s;
    char data[] = "abc";
    struct Case {
        const char* what;
        SQLRETURN result;
        const wchar_t* state;
        SQLRETURN (*call)(UnconnectedStatement&, char*);
    };
    const Case cases[] = {
        {"SQLPutData without data", SQL_ERROR, L"HY009",
         [](UnconnectedStatement& t, char*) { return D().SQLPutData(t.stmt, nullptr, 3); }},
        {"SQLPutData with a bad length", SQL_ERROR, L"HY090",
         [](UnconnectedStatement& t, char* p) { return D().SQLPutData(t.stmt, p, -5); }},
        {"SQLPutData outside data at execution", SQL_SUCCESS_WITH_INFO, L"01000",
         [](UnconnectedStatement& t, char* p) { return D().SQLPutData(t.stmt, p, SQL_NTS); }},
        {"SQLParamData outside data at execution", SQL_ERROR, L"HY010",
         [](UnconnectedStatement& t, char*) {
             SQLPOINTER token = nullptr;
             return D().SQLParamData(t.stmt, &token);
         }},
        {"SQLExecute before anything was prepared", SQL_ERROR, L"HY010",
         [](UnconnectedStatement& t, char*) { return D().SQLExecute(t.stmt); }},
        {"SQLPrepareW with an empty text", SQL_ERROR, L"HY090",
         [](UnconnectedStatement& t, char*) {
             SQLWCHAR empty[] = L"";
             return D().SQLPrepareW(t.stmt, empty, SQL_NTS);
         }},
        {"SQLRowCount without a pointer", SQL_ERROR, L"HY009",
         [](UnconnectedStatement& t, char*) { return D().SQLRowCount(t.stmt, nullptr); }},
        {"SQLCloseCursor without a cursor", SQL_ERROR, L"24000",
         [](UnconnectedStatement& t, char*) { return D().SQLCloseCursor(t.stmt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(s, data), c.result);
        EXPECT_EQ(s.State(), c.state);
    }
    // Without a result there is no next one; cancelling an idle statement is fine.
    EXPECT_EQ(D().SQLMoreResults(s.stmt), SQL_NO_DATA);
    EXPECT_EQ(D().SQLCancel(s.stmt), SQL_SUCCESS);
    // A null is put without data.
    EXPECT_EQ(D().SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS_WITH_INFO);
}
