// StatementKind.cpp - the kind of a statement from its first words.
#include "StatementKind.h"

#include <string>
#include <vector>

namespace {

// The words of a text, upper-cased ASCII, outside comments, string literals
// and quoted or bracketed names (each of which is an empty word); a "{" of an
// escape is a word of its own. With inOutsideParentheses only the words
// outside parentheses. At most inMost words are read.
std::vector<std::string> LeadingWords(const qurn::VString& inSQL, size_t inMost, bool inOutsideParentheses = false)
{
    std::vector<std::string> words;
    int32_t depth = 0;
    const uint16_t* u = inSQL.GetCPointer();
    const int32_t n = inSQL.GetLength();
    int32_t i = 0;
    // Skips to the unit after the closing inClose (a doubled one stays inside).
    const auto skipQuoted = [&](uint16_t inClose) {
        for (++i; i < n; ++i) {
            if (u[i] != inClose)
                continue;
            if (inClose != ']' && i + 1 < n && u[i + 1] == inClose) {
                ++i;
                continue;
            }
            ++i;
            return;
        }
    };
    while (i < n && words.size() < inMost) {
        const uint16_t c = u[i];
        if (c == '-' && i + 1 < n && u[i + 1] == '-') {
            while (i < n && u[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && u[i + 1] == '*') {
            i += 2;
            while (i < n && !(u[i] == '*' && i + 1 < n && u[i + 1] == '/'))
                ++i;
            i = i < n ? i + 2 : n;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            skipQuoted(c == '[' ? ']' : c);
            if (depth == 0 || !inOutsideParentheses)
                words.emplace_back();
        } else if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : (depth > 0 ? -1 : 0);
            ++i;
        } else if (c == '{') {
            words.emplace_back("{");
            ++i;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            std::string word;
            while (i < n && ((u[i] >= 'A' && u[i] <= 'Z') || (u[i] >= 'a' && u[i] <= 'z') ||
                             (u[i] >= '0' && u[i] <= '9') || u[i] == '_')) {
                word += static_cast<char>(u[i] >= 'a' && u[i] <= 'z' ? u[i] - 32 : u[i]);
                ++i;
            }
            if (depth == 0 || !inOutsideParentheses)
                words.push_back(word);
        } else {
            ++i;
        }
    }
    return words;
}

// Whether the words hold "WHERE CURRENT OF" (a positioned statement).
bool IsPositioned(const qurn::VString& inSQL)
{
    const std::vector<std::string> words = LeadingWords(inSQL, 100000);
    for (size_t i = 0; i + 2 < words.size(); ++i)
        if (words[i] == "WHERE" && words[i + 1] == "CURRENT" && words[i + 2] == "OF")
            return true;
    return false;
}

struct Named {
    const char* fWords; // the words after CREATE, DROP or ALTER
    StatementKind fKind;
};

constexpr Named kCreate[] = {
    {"TABLE", {"CREATE TABLE", 77}},         {"INDEX", {"CREATE INDEX", -1}},
    {"VIEW", {"CREATE VIEW", 84}},           {"SCHEMA", {"CREATE SCHEMA", 64}},
    {"DOMAIN", {"CREATE DOMAIN", 23}},       {"ASSERTION", {"CREATE ASSERTION", 6}},
    {"CHARACTER", {"CREATE CHARACTER SET", 8}}, {"COLLATION", {"CREATE COLLATION", 10}},
    {"TRANSLATION", {"CREATE TRANSLATION", 79}},
};
constexpr Named kDrop[] = {
    {"TABLE", {"DROP TABLE", 32}},         {"INDEX", {"DROP INDEX", -2}},
    {"VIEW", {"DROP VIEW", 36}},           {"SCHEMA", {"DROP SCHEMA", 31}},
    {"DOMAIN", {"DROP DOMAIN", 27}},       {"ASSERTION", {"DROP ASSERTION", 24}},
    {"CHARACTER", {"DROP CHARACTER SET", 25}}, {"COLLATION", {"DROP COLLATION", 26}},
    {"TRANSLATION", {"DROP TRANSLATION", 33}},
};
constexpr Named kAlter[] = {
    {"TABLE", {"ALTER TABLE", 4}},
    {"DOMAIN", {"ALTER DOMAIN", 3}},
};

template <size_t N>
StatementKind Find(const Named (&inTable)[N], const std::string& inWord)
{
    for (const Named& entry : inTable)
        if (inWord == entry.fWords)
            return entry.fKind;
    return {"", 0};
}

} // namespace

StatementKind KindOfStatement(const qurn::VString& inSQL)
{
    std::vector<std::string> words = LeadingWords(inSQL, 4);
    if (words.empty())
        return {"", 0};
    if (words[0] == "{")
        return words.size() > 1 && words[1] == "CALL" ? StatementKind{"CALL", 7} : StatementKind{"", 0};
    std::string first = words[0];
    if (first == "WITH") {
        // The statement after its common table expressions.
        first.clear();
        for (const std::string& word : LeadingWords(inSQL, 100000, true)) {
            if (word == "SELECT" || word == "VALUES" || word == "INSERT" || word == "REPLACE" || word == "UPDATE" ||
                word == "DELETE") {
                first = word;
                break;
            }
        }
    }
    if (first == "SELECT" || first == "VALUES")
        return {"SELECT CURSOR", 85};
    if (first == "INSERT" || first == "REPLACE")
        return {"INSERT", 50};
    if (first == "UPDATE")
        return IsPositioned(inSQL) ? StatementKind{"DYNAMIC UPDATE CURSOR", 81} : StatementKind{"UPDATE WHERE", 82};
    if (first == "DELETE")
        return IsPositioned(inSQL) ? StatementKind{"DYNAMIC DELETE CURSOR", 38} : StatementKind{"DELETE WHERE", 19};
    if (first == "GRANT")
        return {"GRANT", 48};
    if (first == "REVOKE")
        return {"REVOKE", 59};
    if (first == "CALL")
        return {"CALL", 7};
    // CREATE [UNIQUE] INDEX, CREATE [TEMP | TEMPORARY] TABLE.
    size_t at = 1;
    if (at < words.size() && (words[at] == "UNIQUE" || words[at] == "TEMP" || words[at] == "TEMPORARY"))
        ++at;
    const std::string second = at < words.size() ? words[at] : std::string();
    if (first == "CREATE")
        return Find(kCreate, second);
    if (first == "DROP")
        return Find(kDrop, second);
    if (first == "ALTER")
        return Find(kAlter, second);
    return {"", 0};
}
