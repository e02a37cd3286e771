// StatementKind.cpp - the kind of a statement from its first words.
#include "StatementKind.h"

#include "SQLTokens_p.h"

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
    SQLTokenReader reader(inSQL, EWordUnits::kASCIIName);
    SQLToken token;
    while (words.size() < inMost && reader.Next(token)) {
        const bool counted = depth == 0 || !inOutsideParentheses;
        switch (token.fKind) {
        case ESQLToken::kBlank:
            break;
        case ESQLToken::kQuoted:
            if (counted)
                words.emplace_back();
            break;
        case ESQLToken::kWord:
            if (counted)
                words.push_back(reader.Upper(token));
            break;
        case ESQLToken::kOther: {
            const char16_t c = reader.First(token);
            if (c == u'(')
                ++depth;
            else if (c == u')' && depth > 0)
                --depth;
            else if (c == u'{')
                words.emplace_back("{");
            break;
        }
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
