#include "DriverLibrary.h"

namespace {
DriverLibrary& D() { return DriverLibrary::Get(); }
} // namespace

TEST(CHEnvironmentAPITest, AttributesAndTheODBCVersion)
{
    SQLHENV env = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    struct Case {
        SQLINTEGER attribute;
        SQLINTEGER value;
    } defaults[] = {{SQL_ATTR_ODBC_VERSION, 3}, {SQL_ATTR_CONNECTION_POOLING, 0}, {SQL_ATTR_CP_MATCH, 0},
                    {SQL_ATTR_OUTPUT_NTS, 1}};
    for (const Case& c : defaults) {
        SQLINTEGER value = -1;
        SQLINTEGER length = 0;
        EXPECT_EQ(D().SQLGetEnvAttr(env, c.attribute, &value, 4, &length), SQL_SUCCESS) << c.attribute;
        EXPECT_EQ(value, c.value) << c.attribute;
        EXPECT_EQ(length, 4);
    }

    EXPECT_EQ(D().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0), SQL_SUCCESS);
    SQLINTEGER version = 0;
    EXPECT_EQ(D().SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, 2);

    EXPECT_EQ(D().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)380, 0), SQL_ERROR);
    DiagRecord r = GetDiag(SQL_HANDLE_ENV, env, 1);
    EXPECT_EQ(r.fState, L"HY024");
    EXPECT_EQ(r.fMessage, L"Invalid attribute value:\nAvailable are: SQL_OV_ODBC3=3 or SQL_OV_ODBC2=2.");
    EXPECT_EQ(D().SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(version, 2);

    struct Warning {
        SQLINTEGER attribute;
        SQLINTEGER value;
        SQLINTEGER kept;
        const wchar_t* text;
    } warnings[] = {
        {SQL_ATTR_CP_MATCH, 1, 0, L"No connection pooling supported: Changed for SQL_CP_STRICT_MATCH."},
        {SQL_ATTR_OUTPUT_NTS, 0, 1, L"SQL_TRUE assumed for SQL_ATTR_OUTPUT_NTS"},
    };
    for (const Warning& w : warnings) {
        EXPECT_EQ(D().SQLSetEnvAttr(env, w.attribute, (SQLPOINTER)(intptr_t)w.value, 0), SQL_SUCCESS_WITH_INFO);
        r = GetDiag(SQL_HANDLE_ENV, env, 1);
        EXPECT_EQ(r.fState, L"01S02");
        EXPECT_EQ(r.fMessage, std::wstring(L"Option value changed:\n") + w.text);
        SQLINTEGER value = -1;
        EXPECT_EQ(D().SQLGetEnvAttr(env, w.attribute, &value, 4, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, w.kept);
    }

    SQLINTEGER value = 0;
    EXPECT_EQ(D().SQLGetEnvAttr(env, 12345, &value, 4, nullptr), SQL_ERROR);
    // The class's refusal alone.
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, env, 1).fState, L"HY092");
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, env, 2).fResult, SQL_NO_DATA);
    EXPECT_EQ(D().SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, nullptr, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, env, 1).fState, L"HY009");

    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}
