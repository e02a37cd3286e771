// The sample database of ./run (scripts/run/sample.sql), given as the
// server's start-up SQL at every start: a start after the first changes
// nothing, so rows changed or deleted stay so, and a start that fails part
// way leaves nothing of the sample.
#include "SqlEngine.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using kyvo::server::SqlEngine;

namespace {

std::string SampleSql()
{
    std::ifstream in(KYVO_SAMPLE_SQL_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The database of a test, opened as the server opens it for its start-up SQL.
class SampleScriptTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Close();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::remove((fPath + suffix).c_str());
    }
    sqlite3* Open()
    {
        Close();
        sqlite3_open(fPath.c_str(), &fDatabase);
        return fDatabase;
    }
    void Close()
    {
        sqlite3_close(fDatabase);
        fDatabase = nullptr;
    }
    // The server's start: the file opened, the start-up SQL run, closed.
    bool Start(const std::string& inSql)
    {
        std::string why;
        const bool ran = SqlEngine::RunScript(Open(), inSql, why);
        Close();
        return ran;
    }
    // The rows of a query, "a|b" a line.
    std::string Rows(const std::string& inSql)
    {
        std::string rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(Open(), inSql.c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                rows += (c > 0 ? "|" : "") + std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows += "\n";
        }
        sqlite3_finalize(statement);
        Close();
        return rows;
    }

    std::string fPath = ::testing::TempDir() + "kyvo_sample_" + std::to_string(getpid()) + ".sqlite";
    sqlite3* fDatabase = nullptr;
};

TEST_F(SampleScriptTest, AStartAfterTheFirstChangesNothing)
{
    const std::string sample = SampleSql();
    ASSERT_FALSE(sample.empty()) << KYVO_SAMPLE_SQL_PATH;
    ASSERT_TRUE(Start(sample));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM customers"), "3\n");
    EXPECT_EQ(Rows("SELECT id FROM orders ORDER BY id"), "1\n2\n3\n");

    // A user's changes, then the next start.
    ASSERT_TRUE(Start("DELETE FROM orders WHERE id = 3; DELETE FROM customers WHERE id = 3;"
                      "UPDATE customers SET city = 'Oxford' WHERE id = 1;"));
    ASSERT_TRUE(Start(sample));
    EXPECT_EQ(Rows("SELECT id, city FROM customers ORDER BY id"), "1|Oxford\n2|Paris\n");
    EXPECT_EQ(Rows("SELECT id FROM orders ORDER BY id"), "1\n2\n");
    EXPECT_EQ(Rows("SELECT name FROM sqlite_temp_master"), "");

    // A table dropped is made again with its rows; the other one keeps its own.
    ASSERT_TRUE(Start("DROP TABLE orders;"));
    ASSERT_TRUE(Start(sample));
    EXPECT_EQ(Rows("SELECT id FROM orders ORDER BY id"), "1\n2\n3\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM customers"), "2\n");
}

TEST_F(SampleScriptTest, AFirstStartThatFailsLeavesNothingOfTheSample)
{
    // A statement that fails stops the script inside its transaction, as a
    // full disk or a stop would.
    std::string broken = SampleSql();
    const size_t orders = broken.find("INSERT INTO orders");
    ASSERT_NE(orders, std::string::npos);
    broken.insert(orders, "SELECT no_such_column FROM customers;\n");
    EXPECT_FALSE(Start(broken));
    EXPECT_EQ(Rows("SELECT name FROM sqlite_master"), "");
    // The next start makes the whole sample.
    ASSERT_TRUE(Start(SampleSql()));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM customers"), "3\n");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM orders"), "3\n");
}

} // namespace
