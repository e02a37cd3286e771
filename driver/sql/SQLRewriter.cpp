// SQLRewriter.cpp - the rewriting passes over SQL text.
//
// The passes work on a copy of the text's UTF-16 units and hand the result
// back to the string once. Every pass steps over the parts of the text that
// it must not touch with SQLTokens::SpanEnd: string literals, bracketed names
// and comments (and after pass 1, the quoted names that it keeps as they are
// written); the alias pass reads the tokens between them (SQLTokenReader).
#include "SQLRewriter.h"

#include "SQLTokens_p.h"
#include "StringUtils.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Units = std::u16string;

constexpr char16_t kSingleQuote = u'\'';
constexpr char16_t kDoubleQuote = u'"';
constexpr char16_t kBackQuote = u'`';
constexpr char16_t kOpenBracket = u'[';
constexpr char16_t kCloseBracket = u']';

Units ToUnits(const qurn::VString& inText) { return Units(SQLTokens::UnitsOf(inText)); }

void FromUnits(const Units& inUnits, qurn::VString& outText)
{
    outText.FromUniChars(reinterpret_cast<const uint16_t*>(inUnits.data()), static_cast<int32_t>(inUnits.size()));
}

} // namespace

// --- Pass 1

void SQLRewriter::ConvertQuotedIdentifiers(qurn::VString& ioSQL)
{
    Units text = ToUnits(ioSQL);
    bool changed = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        if (c != kDoubleQuote && c != kBackQuote) {
            const size_t spanEnd = SQLTokens::SpanEnd(text, pos);
            pos = spanEnd != pos ? spanEnd : pos + 1;
            continue;
        }
        const char16_t quote = c;
        // The name: up to the closing quote, or to the end of the text when
        // it is not closed. A doubled quote inside is one quote character.
        const size_t close = SQLTokens::QuotedEnd(text, pos);
        const size_t end = close == Units::npos ? text.size() : close;
        Units name;
        for (size_t at = pos + 1; at < (close == Units::npos ? end : end - 1); ++at) {
            name.push_back(text[at]);
            if (text[at] == quote)
                ++at; // the second of a doubled quote
        }
        // Brackets cannot hold a name with a ']' (nor an empty one): such a
        // name keeps the quotes it is written with, and the server reads it
        // as it is written. An unclosed one is left alone with the rest of
        // the text, unless brackets hold that rest as it was.
        if (name.empty() || name.find(kCloseBracket) != Units::npos) {
            pos = end;
            continue;
        }
        changed = true;
        if (close == Units::npos) {
            text.replace(pos, end - pos, Units(1, kOpenBracket) + name);
            break;
        }
        text.replace(pos, end - pos, Units(1, kOpenBracket) + name + Units(1, kCloseBracket));
        pos += name.size() + 2;
    }
    if (changed)
        FromUnits(text, ioSQL);
}

// --- Pass 2

bool SQLRewriter::IsKeyword(const qurn::VString& inWord, const qurn::VString* inKeywords)
{
    if (inKeywords == nullptr || inWord.IsEmpty())
        return false;
    const Units list = ToUnits(*inKeywords);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(u',', start);
        if (end == Units::npos)
            end = list.size();
        if (end - start == static_cast<size_t>(inWord.GetLength())) {
            qurn::VString item;
            item.FromUniChars(reinterpret_cast<const uint16_t*>(list.data() + start), static_cast<int32_t>(end - start));
            if (StringUtils::EqualASCIINoCase(item, inWord))
                return true;
        }
        start = end + 1;
    }
    return false;
}

namespace {

// A token of the alias pass that is not a blank or a comment.
struct AliasToken : SQLToken {
    bool fAfterBlank = false; // a blank or a comment stands right before it
};

// The list a level of parentheses is in, as far as the alias pass follows it.
enum class EAliasList : uint8_t {
    kNone,
    kColumns, // a select list, from SELECT to FROM or the clause after it
    kTables,  // the FROM list of a SELECT, to the clause after it
};

struct AliasLevel {
    EAliasList fList = EAliasList::kNone;
    bool fItemStart = false;   // the next token begins an item of the list
    bool fAfterSelect = false; // the last token was SELECT: DISTINCT or ALL may follow
    size_t fColumns = 0;       // which select list of the text, for kColumns
};

bool IsWordIn(const std::string& inUpper, std::initializer_list<const char*> inWords)
{
    for (const char* word : inWords)
        if (inUpper == word)
            return true;
    return false;
}

// The words after which a select list's item, or a whole select list, is over.
bool EndsColumns(const std::string& inUpper)
{
    return IsWordIn(inUpper,
                    {"FROM", "WHERE", "GROUP", "HAVING", "WINDOW", "ORDER", "LIMIT", "UNION", "INTERSECT", "EXCEPT",
                     "RETURNING"});
}

// The words after which a table of a FROM list is over.
bool EndsTable(const std::string& inUpper)
{
    return EndsColumns(inUpper) || IsWordIn(inUpper, {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL",
                                                      "ON", "USING", "INDEXED", "NOT"});
}

// Whether inToken, after a name and its repeat, ends the item of the list.
bool EndsItem(const Units& inText, const SQLTokenReader& inReader, const AliasToken& inToken, EAliasList inList)
{
    if (inToken.fKind == ESQLToken::kOther) {
        const char16_t c = inText[inToken.fStart];
        return c == u',' || c == u';' || c == u')';
    }
    if (inToken.fKind != ESQLToken::kWord)
        return false;
    const std::string word = inReader.Upper(inToken);
    return inList == EAliasList::kColumns ? EndsColumns(word) : EndsTable(word);
}

// A name: a word that is not a number or a "$" parameter, or a quoted or
// bracketed name (not a string literal).
bool IsName(const Units& inText, const AliasToken& inToken)
{
    const char16_t first = inText[inToken.fStart];
    if (inToken.fKind == ESQLToken::kQuoted)
        return first != kSingleQuote;
    return inToken.fKind == ESQLToken::kWord && !(first >= u'0' && first <= u'9') && first != u'$';
}

// What a name or a string literal names, as SQLite matches an alias: without
// its quotes (a doubled quote as one) and ASCII letters in lower case.
Units FoldedName(const Units& inText, const AliasToken& inToken)
{
    size_t start = inToken.fStart;
    size_t end = inToken.fEnd;
    char16_t close = 0;
    if (inToken.fKind == ESQLToken::kQuoted) {
        const char16_t open = inText[start];
        close = open == kOpenBracket ? kCloseBracket : open;
        ++start;
        if (end > start && inText[end - 1] == close)
            --end;
    }
    Units folded;
    for (size_t pos = start; pos < end; ++pos) {
        const char16_t unit = inText[pos];
        folded.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit);
        if (close != kCloseBracket && unit == close)
            ++pos; // the second of a doubled quote
    }
    return folded;
}

} // namespace

void SQLRewriter::RemoveRepeatedAliases(qurn::VString& ioSQL, const qurn::VString* inKeywords)
{
    Units text = ToUnits(ioSQL);
    if (text.size() <= 2)
        return;
    const Units original = text;

    // Control characters outside parentheses (and outside literals, names
    // and comments) become blanks, but for a first one.
    int32_t depth = 0;
    for (size_t pos = text[0] < 32 ? 1 : 0; pos < text.size();) {
        const size_t spanEnd = SQLTokens::SpanEnd(text, pos);
        if (spanEnd != pos) {
            pos = spanEnd;
            continue;
        }
        const char16_t c = text[pos];
        if (c == u'(')
            ++depth;
        else if (c == u')' && depth > 0)
            --depth;
        else if (c < 32 && depth == 0)
            text[pos] = u' ';
        ++pos;
    }

    // The reader reads the text as it is until the repeats are removed.
    SQLTokenReader reader(text, EWordUnits::kServerName);
    std::vector<AliasToken> tokens;
    {
        SQLToken token;
        bool afterBlank = false;
        while (reader.Next(token)) {
            if (token.fKind == ESQLToken::kBlank) {
                afterBlank = true;
                continue;
            }
            tokens.push_back({token, afterBlank});
            afterBlank = false;
        }
    }

    // A repeated name can go where it is an alias: in the place of the whole
    // item of a select list or of a FROM list after its first name, the next
    // token ending the item. An alias of a select list stays when another
    // name or literal of the list reads as the same name: ORDER BY takes the
    // first item whose alias it names, so the alias of another item would be
    // taken in its place. So does the alias of a rowid, which names the
    // result's column.
    struct Repeat {
        size_t fToken;
        size_t fColumns; // the select list it is in, or kInFromList
    };
    constexpr size_t kInFromList = SIZE_MAX;
    std::vector<Repeat> repeats;
    std::vector<std::unordered_map<Units, size_t>> columnNames; // how often each select list has a name or literal
    std::vector<AliasLevel> levels(1);
    std::string previousWord; // the token before, when it is a word
    const auto equal = [&](const AliasToken& inA, const AliasToken& inB) {
        return inA.fEnd - inA.fStart == inB.fEnd - inB.fStart &&
               text.compare(inA.fStart, inA.fEnd - inA.fStart, text, inB.fStart, inB.fEnd - inB.fStart) == 0;
    };
    const auto isKeyword = [&](const AliasToken& inToken) {
        if (inToken.fKind != ESQLToken::kWord)
            return false;
        qurn::VString word;
        word.FromUniChars(reinterpret_cast<const uint16_t*>(text.data() + inToken.fStart),
                          static_cast<int32_t>(inToken.fEnd - inToken.fStart));
        return IsKeyword(word, inKeywords);
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const AliasToken& token = tokens[i];
        AliasLevel& level = levels.back();
        const std::string word = token.fKind == ESQLToken::kWord ? reader.Upper(token) : std::string();
        const std::string lastWord = std::exchange(previousWord, word);
        const bool itemStart = level.fItemStart;
        const bool afterSelect = level.fAfterSelect;
        level.fItemStart = false;
        level.fAfterSelect = false;
        if (token.fKind == ESQLToken::kOther) {
            const char16_t c = text[token.fStart];
            if (c == u'(') {
                levels.emplace_back();
            } else if (c == u')') {
                if (levels.size() > 1)
                    levels.pop_back();
            } else if (c == u';') {
                levels.assign(1, AliasLevel());
            } else if (c == u',' && level.fList != EAliasList::kNone) {
                level.fItemStart = true;
            }
            continue;
        }
        if (token.fKind == ESQLToken::kWord) {
            if (word == "SELECT") {
                level.fList = EAliasList::kColumns;
                level.fColumns = columnNames.size();
                columnNames.emplace_back();
                level.fItemStart = true;
                level.fAfterSelect = true;
                continue;
            }
            if (level.fList == EAliasList::kColumns && afterSelect && (word == "DISTINCT" || word == "ALL")) {
                level.fItemStart = true;
                continue;
            }
            if (word == "FROM" && lastWord == "DISTINCT")
                continue; // the operator IS [NOT] DISTINCT FROM
            if (level.fList == EAliasList::kColumns && word == "FROM") {
                level.fList = EAliasList::kTables;
                level.fItemStart = true;
                continue;
            }
            if (level.fList == EAliasList::kTables && word == "JOIN") {
                level.fItemStart = true;
                continue;
            }
            if (level.fList != EAliasList::kNone && EndsColumns(word)) {
                level.fList = EAliasList::kNone;
                continue;
            }
        }
        if (level.fList == EAliasList::kColumns && (IsName(text, token) || token.fKind == ESQLToken::kQuoted))
            ++columnNames[level.fColumns][FoldedName(text, token)];
        if (!itemStart || level.fList == EAliasList::kNone || i + 1 >= tokens.size())
            continue;
        const AliasToken& alias = tokens[i + 1];
        if (!IsName(text, token) || !alias.fAfterBlank || !equal(token, alias) || isKeyword(token))
            continue;
        if (i + 2 < tokens.size() && !EndsItem(text, reader, tokens[i + 2], level.fList))
            continue;
        repeats.push_back({i + 1, level.fList == EAliasList::kColumns ? level.fColumns : kInFromList});
    }

    // The text without the repeats, in order.
    Units kept;
    size_t from = 0;
    for (const Repeat& repeat : repeats) {
        const AliasToken& alias = tokens[repeat.fToken];
        if (repeat.fColumns != kInFromList) {
            const Units folded = FoldedName(text, alias);
            if (columnNames[repeat.fColumns][folded] != 2)
                continue; // the name and its alias are not alone in the list
            if (folded == u"rowid" || folded == u"oid" || folded == u"_rowid_")
                continue; // without its alias, the rowid of a table with an INTEGER PRIMARY KEY takes its name
        }
        kept.append(text, from, alias.fStart - from);
        from = alias.fEnd;
    }
    if (from != 0) {
        kept.append(text, from, Units::npos);
        text = std::move(kept);
    }
    if (text != original)
        FromUnits(text, ioSQL);
}

// --- Pass 3

void SQLRewriter::RemoveUnderscoreEscapes(qurn::VString& ioSQL)
{
    Units text = ToUnits(ioSQL);
    bool changed = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        if (c == kSingleQuote || SQLTokens::IsCommentStart(text, pos)) {
            pos = SQLTokens::SpanEnd(text, pos);
            continue;
        }
        if (c == kOpenBracket || c == kDoubleQuote || c == kBackQuote) {
            // Bracketed and quoted names are unescaped, but a quote in them
            // opens nothing.
            size_t end = SQLTokens::SpanEnd(text, pos);
            for (size_t inside = pos + 1; inside + 1 < end; ++inside) {
                if (text[inside] == u'\\' && text[inside + 1] == u'_') {
                    text.erase(inside, 1);
                    --end;
                    changed = true;
                }
            }
            pos = end;
            continue;
        }
        if (c == u'\\' && pos + 1 < text.size() && text[pos + 1] == u'_') {
            text.erase(pos, 1);
            changed = true;
        }
        ++pos;
    }
    if (changed)
        FromUnits(text, ioSQL);
}

// --- Pass 4

int32_t SQLRewriter::CountParameterMarkers(const qurn::VString& inSQL)
{
    const Units text = ToUnits(inSQL);
    int32_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        const size_t spanEnd = SQLTokens::SpanEnd(text, pos);
        if (spanEnd != pos) {
            pos = spanEnd;
            continue;
        }
        if (c == u'\\') {
            pos += 2; // the character after a backslash is not a marker
            continue;
        }
        if (c == u'?')
            ++count;
        ++pos;
    }
    return count;
}

// --- All passes

int32_t SQLRewriter::Rewrite(qurn::VString& ioSQL, const qurn::VString* inKeywords)
{
    ConvertQuotedIdentifiers(ioSQL);
    RemoveRepeatedAliases(ioSQL, inKeywords);
    RemoveUnderscoreEscapes(ioSQL);
    const int32_t markers = CountParameterMarkers(ioSQL);
    ioSQL.RemoveWhiteSpaces();
    return markers;
}
