// SQLTokens_p.h - how the readers of SQL text in this room step through it:
// comments, string literals, quoted and bracketed names are stepped over as a
// whole, the same way for every reader. The rewriter edits its text as it goes
// and asks where a part ends (SQLTokens); its alias pass, the statement's kind
// and the transaction verbs read tokens (SQLTokenReader).
//
// The parts stepped over: a comment from "--" to the end of its line (the
// line feed included) or from "/*" to the next "*/"; a string literal in
// single quotes, a name in double quotes or back quotes, each with a doubled
// quote standing for one quote inside; a name in brackets up to the first
// "]". One that is not closed runs to the end of the text.
#pragma once

#include "VString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SQLTokens {
public:
    SQLTokens() = delete;

    // True when a comment ("--" or "/*") starts at inPos.
    static bool IsCommentStart(std::u16string_view inText, size_t inPos);

    // The end (one past) of the text quoted with inText[inPos] that starts at
    // inPos, a doubled quote standing for one quote inside; npos when it is
    // not closed.
    static size_t QuotedEnd(std::u16string_view inText, size_t inPos);

    // The end (one past) of the comment, literal, quoted or bracketed name
    // that starts at inPos, or inPos when none starts there.
    static size_t SpanEnd(std::u16string_view inText, size_t inPos);

    // The units of a text (empty for a null one).
    static std::u16string_view UnitsOf(const qurn::VString& inText);
};

enum class ESQLToken : uint8_t {
    kBlank,  // blanks (space, U+0009 to U+000D) or one comment
    kQuoted, // a string literal, a quoted or bracketed name
    kWord,   // a word, made of the units EWordUnits names
    kOther,  // one other unit: a mark, a semicolon, a parenthesis, a brace...
};

// What a word is made of.
enum class EWordUnits : uint8_t {
    kASCIIName,  // ASCII letters, digits and '_', not begun by a digit; '$'
                 // and units past ASCII are others
    kServerName, // as the server reads a word: ASCII letters, digits, '_', '$'
                 // and every unit past ASCII, in any order
};

struct SQLToken {
    ESQLToken fKind = ESQLToken::kOther;
    size_t fStart = 0;
    size_t fEnd = 0; // one past
};

// The tokens of a text in order. The text must outlive the reader.
class SQLTokenReader {
public:
    SQLTokenReader(const qurn::VString& inText, EWordUnits inWords);
    SQLTokenReader(std::u16string_view inText, EWordUnits inWords);

    // The next token; false at the end of the text.
    bool Next(SQLToken& outToken);

    // The first unit of a token (all of a kOther one).
    char16_t First(const SQLToken& inToken) const { return fText[inToken.fStart]; }

    // A token's units as bytes: ASCII letters upper-cased, other ASCII as it
    // is, units past ASCII as 0x7F.
    std::string Upper(const SQLToken& inToken) const;

private:
    bool IsWordUnit(char16_t inUnit, bool inFirst) const;

    std::u16string_view fText;
    EWordUnits fWords;
    size_t fPos = 0;
};
