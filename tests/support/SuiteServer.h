// SuiteServer.h - one kyvo-liteserver that the tests of a suite share. A
// fixture derives from SuiteServer<itself, the fixture it would derive from>
// and gives the server's options in a public static ServerOptions(); the
// server starts before the suite's first test and stops after its last. Each
// test checks sServer->Started() before it uses the server.
#pragma once

#include "LiteServer.h"

#include <gtest/gtest.h>

namespace kyvo::test {

template <class Suite, class Base = ::testing::Test>
class SuiteServer : public Base {
public:
    static void SetUpTestSuite() { sServer = new LiteServer(Suite::ServerOptions()); }
    static void TearDownTestSuite()
    {
        delete sServer;
        sServer = nullptr;
    }

protected:
    static inline LiteServer* sServer = nullptr;
};

} // namespace kyvo::test
