// DatabaseFile_p.h - the database file of a test's server read with SQLite
// itself, as the judge of what the driver wrote.
//
// This file is an implementation detail of kyvo_iodbc_tests (and kyvo_client_tests).
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kyvo::test {

using Rows = std::vector<std::vector<std::string>>;

// Every row of a query on the database file itself, each column as SQLite's
// text ("<null>" for NULL).
inline Rows FileRows(const std::string& inPath, const std::string& inSQL)
{
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(inPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << inPath;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, inSQL.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                row.push_back(text == nullptr ? "<null>"
                                              : std::string(reinterpret_cast<const char*>(text),
                                                            static_cast<size_t>(sqlite3_column_bytes(statement, c))));
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace kyvo::test
