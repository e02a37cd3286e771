// SqlText.cpp - a small SQL scanner.
#include "SqlText.h"

#include <array>
#include <cstdint>

namespace kyvo::server {

namespace {

// What a byte is to the scanner: a blank (space, tab, line feed, vertical
// tab, form feed, carriage return), a unit of a word (ASCII letters and
// digits, '_', '$', every byte past ASCII) or anything else. A table: the
// scanner asks at every byte of every text the server runs.
enum ByteClass : uint8_t { kOtherByte, kBlankByte, kWordByte };

constexpr std::array<uint8_t, 256> MakeByteClasses()
{
    std::array<uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        const bool word = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
                          b == '$' || b >= 0x80;
        const bool blank = b == ' ' || (b >= '\t' && b <= '\r');
        classes[static_cast<size_t>(b)] = word ? kWordByte : blank ? kBlankByte : kOtherByte;
    }
    return classes;
}

constexpr std::array<uint8_t, 256> kByteClasses = MakeByteClasses();

inline bool IsBlank(char c) { return kByteClasses[static_cast<unsigned char>(c)] == kBlankByte; }
inline bool IsWordChar(char c) { return kByteClasses[static_cast<unsigned char>(c)] == kWordByte; }
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The end of the blanks or the comment at inPos, a place in the text ("--"
// to the end of its line, "/*" to the next "*/" or the end of the text);
// inPos when neither is there. Inline: the scanner asks at every token.
inline size_t BlankEnd(std::string_view inText, size_t inPos)
{
    const size_t n = inText.size();
    const char c = inText[inPos];
    if (IsBlank(c)) {
        size_t i = inPos + 1;
        while (i < n && IsBlank(inText[i]))
            ++i;
        return i;
    }
    if ((c == '-' || c == '/') && inPos + 1 < n && inText[inPos + 1] == (c == '-' ? '-' : '*')) {
        if (c == '-') {
            const size_t end = inText.find('\n', inPos + 2);
            return end == std::string_view::npos ? n : end;
        }
        const size_t end = inText.find("*/", inPos + 2);
        return end == std::string_view::npos ? n : end + 2;
    }
    return inPos;
}

// Calls inVisit(token, offsetAfterToken) for each token.
template <class Visit> void Scan(std::string_view inText, Visit inVisit)
{
    int depth = 0;
    size_t i = 0;
    const size_t n = inText.size();
    while (i < n) {
        const char c = inText[i];
        if (const size_t blankEnd = BlankEnd(inText, i); blankEnd != i) {
            i = blankEnd;
        } else if (c == '\'') {
            // A literal: doubled quotes stay inside.
            ++i;
            while (i < n) {
                if (inText[i] == '\'') {
                    if (i + 1 < n && inText[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            size_t j = i + 1;
            std::string name;
            while (j < n) {
                if (inText[j] == close) {
                    if (close != ']' && j + 1 < n && inText[j + 1] == close) {
                        name += close;
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += inText[j++];
            }
            i = j < n ? j + 1 : n;
            inVisit(SqlToken{SqlToken::Quoted, name, depth}, i);
        } else if (c == '?') {
            ++i;
            while (i < n && inText[i] >= '0' && inText[i] <= '9')
                ++i;
            inVisit(SqlToken{SqlToken::Marker, "?", depth}, i);
        } else if (IsWordChar(c)) {
            size_t j = i;
            while (j < n && IsWordChar(inText[j]))
                ++j;
            std::string word(inText.substr(i, j - i));
            for (char& w : word)
                w = UpperAscii(w);
            i = j;
            inVisit(SqlToken{SqlToken::Word, word, depth}, i);
        } else {
            if (c == ')' && depth > 0)
                --depth;
            const int at = depth;
            if (c == '(')
                ++depth;
            ++i;
            inVisit(SqlToken{SqlToken::Sign, std::string(1, c), at}, i);
        }
    }
}

} // namespace

std::vector<SqlToken> TokenizeSql(std::string_view inText)
{
    std::vector<SqlToken> tokens;
    Scan(inText, [&](SqlToken&& inToken, size_t) { tokens.push_back(std::move(inToken)); });
    return tokens;
}

size_t StatementStart(std::string_view inText)
{
    size_t i = 0;
    while (i < inText.size()) {
        const size_t blankEnd = BlankEnd(inText, i);
        if (blankEnd != i)
            i = blankEnd;
        else if (inText[i] == ';')
            ++i;
        else
            break;
    }
    return i;
}

size_t CountMarkers(std::string_view inText)
{
    size_t count = 0;
    Scan(inText, [&](const SqlToken& inToken, size_t) {
        if (inToken.type == SqlToken::Marker)
            ++count;
    });
    return count;
}

bool MentionsSystemTables(std::string_view inText)
{
    bool found = false;
    Scan(inText, [&](const SqlToken& inToken, size_t) {
        if (found || (inToken.type != SqlToken::Word && inToken.type != SqlToken::Quoted))
            return;
        constexpr std::string_view kPrefix = "_USER_";
        const std::string& text = inToken.text;
        if (text.size() < kPrefix.size())
            return;
        bool same = true;
        for (size_t k = 0; k < kPrefix.size() && same; ++k)
            same = UpperAscii(text[k]) == kPrefix[k];
        found = same;
    });
    return found;
}

bool IsSingleTableSelect(std::string_view inText, size_t& outListEnd)
{
    std::vector<std::pair<SqlToken, size_t>> tokens;
    Scan(inText, [&](SqlToken&& inToken, size_t inEnd) { tokens.emplace_back(std::move(inToken), inEnd); });
    if (tokens.size() < 4 || tokens[0].first.type != SqlToken::Word || tokens[0].first.text != "SELECT")
        return false;
    if (tokens[1].first.type == SqlToken::Word && (tokens[1].first.text == "DISTINCT" || tokens[1].first.text == "ALL"))
        return false;
    bool inFrom = false;
    bool seenFrom = false;
    size_t fromItems = 0;
    size_t fromStart = 0;
    for (size_t k = 1; k < tokens.size(); ++k) {
        const SqlToken& token = tokens[k].first;
        if (token.depth != 0)
            continue;
        if (inFrom && token.type == SqlToken::Quoted) {
            if (fromItems == 0)
                fromItems = 1;
            continue;
        }
        if (token.type == SqlToken::Sign && token.text == ";")
            return k + 1 == tokens.size() && seenFrom && fromItems == 1 && (outListEnd = fromStart, true);
        if (token.type != SqlToken::Word && !(inFrom && token.type == SqlToken::Sign))
            continue;
        const std::string& w = token.text;
        if (w == "GROUP" || w == "UNION" || w == "INTERSECT" || w == "EXCEPT" || w == "JOIN" || w == "WINDOW" ||
            w == "HAVING" || w == "NATURAL" || w == "CROSS" || w == "VALUES")
            return false;
        if (w == "FROM") {
            if (seenFrom)
                return false;
            seenFrom = true;
            inFrom = true;
            fromStart = tokens[k].second - 4; // the word's end, less its 4 letters
            continue;
        }
        if (inFrom) {
            if (w == "WHERE" || w == "ORDER" || w == "LIMIT") {
                inFrom = false;
            } else if (w == ",") {
                return false;
            } else if (w == "(") {
                return false; // a sub-query or table function
            } else if (fromItems == 0 && token.type == SqlToken::Word) {
                fromItems = 1;
            }
        }
    }
    if (!seenFrom || fromItems != 1)
        return false;
    outListEnd = fromStart;
    return true;
}

std::string QuoteName(std::string_view inName)
{
    std::string quoted = "\"";
    for (char c : inName) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace kyvo::server
