// SQLRewriter.cpp - the rewriting passes over SQL text.
//
// The passes work on a copy of the text's UTF-16 units and hand the result
// back to the string once. Every pass steps over the parts of the text that
// it must not touch with SQLTokens::SpanEnd: string literals, bracketed names
// and comments (and after pass 1, the quoted names that it keeps as they are
// written).
#include "SQLRewriter.h"

#include "SQLTokens_p.h"
#include "StringUtils.h"

#include <string>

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

bool IsBlankOrControl(char16_t inUnit)
{
    return inUnit <= 32;
}

bool EqualExact(const Units& inText, size_t inPos, const Units& inPattern)
{
    return inPos + inPattern.size() <= inText.size() && inText.compare(inPos, inPattern.size(), inPattern) == 0;
}

// One word of the alias pass with where it starts in the text.
struct Word {
    Units fText;
    size_t fStart = 0;
    bool fHasLiteral = false; // a literal inside never matches anything

    void Clear()
    {
        fText.clear();
        fStart = 0;
        fHasLiteral = false;
    }
    bool IsEmpty() const { return fText.empty() && !fHasLiteral; }
    void Append(char16_t inUnit, size_t inPos)
    {
        if (IsEmpty())
            fStart = inPos;
        fText.push_back(inUnit);
    }
    void AddLiteral(size_t inPos)
    {
        if (IsEmpty())
            fStart = inPos;
        fHasLiteral = true;
    }
};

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
        // The name as written, quotes included, to recognise a repeat of it.
        const Units written = text.substr(pos, end - pos);
        text.replace(pos, end - pos, Units(1, kOpenBracket) + name + Units(1, kCloseBracket));
        pos += name.size() + 2;
        if (pos < text.size() && IsBlankOrControl(text[pos])) {
            const size_t alias = pos + 1;
            if (EqualExact(text, alias, written) &&
                (alias + written.size() == text.size() || text[alias + written.size()] != quote)) {
                text.erase(alias, written.size());
            }
            ++pos;
        }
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

void SQLRewriter::RemoveRepeatedAliases(qurn::VString& ioSQL, const qurn::VString* inKeywords)
{
    Units text = ToUnits(ioSQL);
    if (text.size() <= 2)
        return;
    const Units original = text;
    bool inParentheses = false;
    char16_t closer = 0;
    size_t pos = 0;
    Word first;
    Word second;
    do {
        if (pos < text.size()) {
            const char16_t c = text[pos];
            if (IsBlankOrControl(c) || c == u',' || c == u';')
                ++pos;
        }
        first.Clear();
        second.Clear();
        Word* current = &first;
        while (pos < text.size()) {
            const char16_t c = text[pos];
            if (closer != 0) {
                current->Append(c, pos);
                if (c == closer)
                    closer = 0;
                ++pos;
                continue;
            }
            if (inParentheses) {
                const size_t spanEnd = SQLTokens::SpanEnd(text, pos);
                if (spanEnd != pos) {
                    pos = spanEnd;
                    continue;
                }
                if (c == u')')
                    inParentheses = false;
                ++pos;
                continue;
            }
            if (c == kSingleQuote) {
                current->AddLiteral(pos);
                pos = SQLTokens::SpanEnd(text, pos);
                continue;
            }
            const bool comment = SQLTokens::IsCommentStart(text, pos);
            if (comment || IsBlankOrControl(c) || c == u',' || c == u';') {
                if (!comment && c < 32)
                    text[pos] = u' ';
                if (current->IsEmpty()) {
                    // nothing
                } else if (current == &second) {
                    break;
                } else if (c == u',' || c == u';') {
                    first.Clear();
                } else {
                    current = &second;
                }
                pos = comment ? SQLTokens::SpanEnd(text, pos) : pos + 1;
                continue;
            }
            if (c == u'(') {
                first.Clear();
                second.Clear();
                current = &first;
                inParentheses = true;
                ++pos;
                continue;
            }
            if (c == kOpenBracket)
                closer = kCloseBracket;
            else if (c == kDoubleQuote || c == kBackQuote)
                closer = c; // a doubled quote closes and opens again
            current->Append(c, pos);
            ++pos;
        }
        if (second.IsEmpty())
            continue; // the walk ran to the end of the text
        bool same = !first.IsEmpty() && !first.fHasLiteral && !second.fHasLiteral;
        if (same) {
            qurn::VString firstWord;
            qurn::VString secondWord;
            FromUnits(first.fText, firstWord);
            FromUnits(second.fText, secondWord);
            same = firstWord.EqualToString(secondWord, true) && !IsKeyword(firstWord, inKeywords);
        }
        if (same) {
            text.erase(second.fStart, pos - second.fStart);
            pos = second.fStart;
        } else {
            // The second word opens the next round.
            pos = second.fStart;
        }
    } while (pos + 1 < text.size());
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
