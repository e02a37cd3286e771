// DatabaseQuery_p.h - what the server's database file holds, read as
// another program reads it (the operator's sqlite3), for the server's tests.
#pragma once

#include <sqlite3.h>

#include <string>

namespace kyvo::test {

// The rows of a query on the database at inPath, as another program (the
// operator's sqlite3) reads them: values joined by '|', rows by ';', or the
// error.
inline std::string Query(const std::string& inPath, const std::string& inSql)
{
    sqlite3* database = nullptr;
    std::string text;
    if (sqlite3_open_v2(inPath.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        text = std::string("cannot open: ") + sqlite3_errmsg(database);
    } else {
        char* error = nullptr;
        const auto row = [](void* ioText, int inCount, char** inValues, char**) {
            std::string& out = *static_cast<std::string*>(ioText);
            if (!out.empty())
                out += ';';
            for (int i = 0; i < inCount; ++i)
                out += (i > 0 ? "|" : "") + std::string(inValues[i] != nullptr ? inValues[i] : "NULL");
            return 0;
        };
        if (sqlite3_exec(database, inSql.c_str(), row, &text, &error) != SQLITE_OK)
            text = std::string("error: ") + (error != nullptr ? error : "?");
        sqlite3_free(error);
    }
    sqlite3_close(database);
    return text;
}

} // namespace kyvo::test
