/*
 * Checks the connect string built from a source, user and password: a value containing a semicolon
 * is wrapped in braces, so its text stays one value.
 */
#include "ODBCInternal.h"

#include "StringUtils.h"

#include <gtest/gtest.h>

namespace {
std::string U8(const qurn::VString& s) { return StringUtils::ToUTF8(s); }
} // namespace

TEST(ODBCInternalTest, ConnectStringQuotesItsValues)
{
    qurn::VString cs;
    BuildConnectString(qurn::VString("src"), qurn::VString("x;Server=elsewhere"), qurn::VString("p;w"), cs);
    EXPECT_EQ(U8(cs), "DSN=src;UID={x;Server=elsewhere};PWD={p;w}");
    // Passing the filled cs again shows that old content is replaced; an empty password drops PWD,
    // while an empty user keeps its key.
    BuildConnectString(qurn::VString("src"), qurn::VString(""), qurn::VString(""), cs);
    EXPECT_EQ(U8(cs), "DSN=src;UID=");
    qurn::VString server;
    EXPECT_FALSE(StringUtils::GetValueFromKey(qurn::VString("Server"), cs, server));
}
