// Connection strings with their passwords masked, for the call trace.
#include "StringUtils.h"

#include <gtest/gtest.h>

#include <string>

using qurn::VString;

TEST(MaskConnectionStringValues, EveryPasswordValueAndNothingElse)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"DSN=a;UID=u;PWD=secret", "DSN=a;UID=u;PWD=****"},
        {"PWD=secret;DSN=a", "PWD=****;DSN=a"},
        {" pwd = secret ;DSN=a", " pwd =****;DSN=a"},
        {"PWD={se;c}}ret};DSN=a", "PWD=****;DSN=a"}, // braces may hold ';' and "}}"
        {"PWD={never closed;DSN=a", "PWD=****"},      // an unclosed brace runs to the end
        {"PWD=a;PWD=b", "PWD=****;PWD=****"},         // every occurrence
        {"PWDX=keep;XPWD=keep;PWD", "PWDX=keep;XPWD=keep;PWD"},
        {"DSN=a;;UID=u;", "DSN=a;;UID=u;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        VString masked;
        StringUtils::MaskConnectionStringValues(VString(c.in), "PWD", masked);
        EXPECT_EQ(StringUtils::ToUTF8(masked), c.out) << c.in;
    }
}
