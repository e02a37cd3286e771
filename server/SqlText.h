// SqlText.h - what the server needs to know of SQL text without parsing it:
// its parameter markers, its top-level words, where a statement begins and
// whether it names the system tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kyvo::server {

// One word or sign of SQL text, outside string literals, quoted or bracketed
// names and comments.
struct SqlToken {
    enum Type { Word, Quoted, Marker, Sign };
    Type type;
    std::string text;  // words upper-cased; quoted names as written
    int depth;         // parenthesis depth where it stands
};

// Splits the text into tokens. Literals ('...') are dropped, quoted names
// ("...", [...], `...`) become Quoted tokens, '?' a Marker.
std::vector<SqlToken> TokenizeSql(std::string_view inText);

// Where the statement of a text begins: past the blanks, comments and
// semicolons in front of its first word or sign (SQLite hands a statement
// back with the empty statements before it, ";;" or a statement commented
// out, in its text). The text's size when nothing else is in it.
size_t StatementStart(std::string_view inText);

// The number of '?' parameter markers outside literals, quoted names and comments.
size_t CountMarkers(std::string_view inText);

// True when the text names one of the server's system tables (_USER_...).
bool MentionsSystemTables(std::string_view inText);

// True when the text is a plain SELECT over a single table in its FROM clause
// (no DISTINCT, grouping, compound or join at the top level): the shape whose
// rows can be changed through the result. Then outListEnd is the offset of the
// top-level FROM, where a rowid column can be put after the select list (so
// that the list's own items keep their numbers: ORDER BY 1 still names the
// first of them).
bool IsSingleTableSelect(std::string_view inText, size_t& outListEnd);

// The name as an SQL quoted name: in double quotes, each one inside doubled.
std::string QuoteName(std::string_view inName);

} // namespace kyvo::server
