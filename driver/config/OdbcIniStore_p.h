// OdbcIniStore_p.h - not part of the driver's interface: the text editing of
// odbc.ini on a plain buffer, and the fault switches the tests use to make a
// read or a write fail part-way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyvo {

// The text a missing or empty file starts from when something is written.
extern const char kOdbcIniTemplate[];

// Faults for tests; -1 / false in normal use. A read fails once this many
// bytes were read; a write into the temporary file fails once this many
// bytes were written; the final rename fails.
struct OdbcIniFaults {
    int64_t failReadAfterBytes = -1;
    int64_t failWriteAfterBytes = -1;
    bool failRename = false;
};
OdbcIniFaults& OdbcIniFaultsForTesting();

namespace odbcini {

// The value of a key in a section of the text; false when the section or key
// is absent or the value is empty.
bool GetValue(const std::string& inText, const char* inSection, const char* inKey, std::string& outValue);

// Sets one entry (every earlier line of that key in the section is removed,
// the new line goes at the end of the section's used part; a missing section
// is appended). False, text unchanged, for a name or value that could change
// the file's structure (line ends, control characters, ']' in a section
// name, '=' in a key...).
bool SetValue(std::string& ioText, const char* inSection, const char* inKey, const char* inValue);

// Removes a data source's section and its line in "[ODBC Data Sources]";
// false, text unchanged, unless both exist.
bool RemoveDataSource(std::string& ioText, const char* inName);

// Section names in file order.
void ListSections(const std::string& inText, std::vector<std::string>& ioNames);

} // namespace odbcini
} // namespace kyvo
