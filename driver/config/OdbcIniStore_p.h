// OdbcIniStore_p.h - not part of the driver's interface: the text editing of
// odbc.ini on a plain buffer, and the fault switches the tests use to make a
// read or a write fail part-way.
#pragma once

#include <cstdint>
#include <optional>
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
// false, text unchanged, unless both exist. The section goes with the
// comments that lead to its header (the comment lines right above it, no
// blank line between) and those right under its last entry; a note set
// apart by a blank line stays, and so do the comments that lead to the
// next header.
bool RemoveDataSource(std::string& ioText, const char* inName);

// A key to write: a value, or none to remove the key.
using KeyValue = std::pair<std::string, std::optional<std::string>>;

// Writes keys into a section in place: a key with a value is set where its
// first line is (the line keeps its place, the key's spelling, the blanks
// around '=' and its line end; later lines of the key stay as they are), or
// added after the section's last line that is neither blank nor a comment,
// with the line end of the section's header; a key without a value loses
// every line of it. A missing section is appended. Nothing else changes.
// False, text unchanged, for a name, key or value SetValue refuses.
bool UpdateSection(std::string& ioText, const char* inSection, const std::vector<KeyValue>& inKeys);

// What a section brings into another file: what a removal takes of it, its
// leading comments (the lines above its header) and the lines after its
// header up to its own last line, without the blank lines under it.
struct CarriedSection {
    std::string leading;
    std::string body;
};

// A data source written by the setup: its section, that of inOldName when
// it is given and there (it takes the name inName, and a section and listing
// lines of inName give way) or else that of inName, keeps its place and all
// it holds, and UpdateSection writes inKeys into it; its line in "[ODBC Data
// Sources]" (the old name's, renamed) gets kOdbcIniDriverName, or one is
// added. With inReplaceOther, a data source of inName that is not inOldName's
// (every one of inName when inOldName is empty) gives way too, with its
// leading comments, and one of that name is written afresh. A data source
// with no section gets one appended, with the lines of inCarried. Names in
// "[ODBC Data Sources]" are matched whole. False, text unchanged, for a
// name, key or value SetValue refuses.
bool UpdateDataSource(std::string& ioText, const std::string& inName, const std::string& inOldName,
                      const std::vector<KeyValue>& inKeys, const CarriedSection& inCarried,
                      bool inReplaceOther = false);

// A section and its leading comments; empty when it is absent.
CarriedSection SectionToCarry(const std::string& inText, const char* inName);

// Whether the text has a data source of that name: its section, or its line
// in "[ODBC Data Sources]".
bool HasDataSource(const std::string& inText, const char* inName);

// Section names in file order.
void ListSections(const std::string& inText, std::vector<std::string>& ioNames);

} // namespace odbcini
} // namespace kyvo
