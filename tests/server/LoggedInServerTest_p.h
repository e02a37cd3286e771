// LoggedInServerTest_p.h - a server started on a schema and a protocol client
// logged in to it, for the server's statement tests.
#pragma once

#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <gtest/gtest.h>

#include <string>

namespace kyvo::test {

class LoggedInServerTest : public ::testing::Test {
protected:
    explicit LoggedInServerTest(const std::string& inSchema)
        : fServer(Options(inSchema))
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        ASSERT_TRUE(fClient.Connected());
        ASSERT_TRUE(fClient.Login(fServer.User(), fServer.Password()));
    }
    static LiteServerOptions Options(const std::string& inSchema)
    {
        LiteServerOptions options;
        options.initSql = inSchema;
        return options;
    }
    LiteServer fServer;
    ProtocolClient fClient{fServer.Port()};
};

} // namespace kyvo::test
