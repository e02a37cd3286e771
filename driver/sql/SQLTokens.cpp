// SQLTokens.cpp - stepping through SQL text: the parts stepped over whole, and
// the tokens between them.
#include "SQLTokens_p.h"

namespace {

bool IsBlank(char16_t inUnit) { return inUnit == u' ' || (inUnit >= 9 && inUnit <= 13); }

bool IsASCIILetter(char16_t inUnit) { return (inUnit >= u'a' && inUnit <= u'z') || (inUnit >= u'A' && inUnit <= u'Z'); }

bool IsDigit(char16_t inUnit) { return inUnit >= u'0' && inUnit <= u'9'; }

} // namespace

bool SQLTokens::IsCommentStart(std::u16string_view inText, size_t inPos)
{
    if (inPos + 1 >= inText.size())
        return false;
    return (inText[inPos] == u'-' && inText[inPos + 1] == u'-') || (inText[inPos] == u'/' && inText[inPos + 1] == u'*');
}

size_t SQLTokens::QuotedEnd(std::u16string_view inText, size_t inPos)
{
    const char16_t quote = inText[inPos];
    size_t pos = inPos + 1;
    while (pos < inText.size()) {
        if (inText[pos] == quote) {
            if (pos + 1 < inText.size() && inText[pos + 1] == quote) {
                pos += 2;
                continue;
            }
            return pos + 1;
        }
        ++pos;
    }
    return std::u16string_view::npos;
}

size_t SQLTokens::SpanEnd(std::u16string_view inText, size_t inPos)
{
    const size_t length = inText.size();
    if (inPos >= length)
        return inPos;
    const char16_t c = inText[inPos];
    if (c == u'\'' || c == u'"' || c == u'`') {
        const size_t end = QuotedEnd(inText, inPos);
        return end == std::u16string_view::npos ? length : end;
    }
    if (c == u'[') {
        const size_t close = inText.find(u']', inPos + 1);
        return close == std::u16string_view::npos ? length : close + 1;
    }
    if (IsCommentStart(inText, inPos)) {
        if (c == u'-') {
            const size_t lineEnd = inText.find(u'\n', inPos + 2);
            return lineEnd == std::u16string_view::npos ? length : lineEnd + 1;
        }
        const size_t close = inText.find(u"*/", inPos + 2);
        return close == std::u16string_view::npos ? length : close + 2;
    }
    return inPos;
}

std::u16string_view SQLTokens::UnitsOf(const qurn::VString& inText)
{
    const uint16_t* units = inText.GetCPointer();
    if (units == nullptr || inText.GetLength() <= 0)
        return {};
    return {reinterpret_cast<const char16_t*>(units), static_cast<size_t>(inText.GetLength())};
}

SQLTokenReader::SQLTokenReader(const qurn::VString& inText, EWordUnits inWords)
    : SQLTokenReader(SQLTokens::UnitsOf(inText), inWords)
{
}

SQLTokenReader::SQLTokenReader(std::u16string_view inText, EWordUnits inWords)
    : fText(inText),
      fWords(inWords)
{
}

bool SQLTokenReader::IsWordUnit(char16_t inUnit, bool inFirst) const
{
    if (IsASCIILetter(inUnit) || inUnit == u'_')
        return true;
    if (fWords == EWordUnits::kServerName)
        return IsDigit(inUnit) || inUnit == u'$' || inUnit >= 0x80;
    return !inFirst && IsDigit(inUnit);
}

bool SQLTokenReader::Next(SQLToken& outToken)
{
    const size_t length = fText.size();
    if (fPos >= length)
        return false;
    outToken.fStart = fPos;
    const char16_t c = fText[fPos];
    const size_t spanEnd = SQLTokens::SpanEnd(fText, fPos);
    if (spanEnd != fPos) {
        outToken.fKind = SQLTokens::IsCommentStart(fText, fPos) ? ESQLToken::kBlank : ESQLToken::kQuoted;
        fPos = spanEnd;
    } else if (IsBlank(c)) {
        outToken.fKind = ESQLToken::kBlank;
        while (fPos < length && IsBlank(fText[fPos]))
            ++fPos;
    } else if (IsWordUnit(c, true)) {
        outToken.fKind = ESQLToken::kWord;
        while (fPos < length && IsWordUnit(fText[fPos], false))
            ++fPos;
    } else {
        outToken.fKind = ESQLToken::kOther;
        ++fPos;
    }
    outToken.fEnd = fPos;
    return true;
}

std::string SQLTokenReader::Upper(const SQLToken& inToken) const
{
    std::string upper;
    upper.reserve(inToken.fEnd - inToken.fStart);
    for (size_t pos = inToken.fStart; pos < inToken.fEnd; ++pos) {
        const char16_t unit = fText[pos];
        upper.push_back(unit >= u'a' && unit <= u'z' ? static_cast<char>(unit - u'a' + 'A')
                        : unit < 0x80                ? static_cast<char>(unit)
                                                     : '\x7f');
    }
    return upper;
}
