// SQLRewriter.h - rewriting of an application's SQL text for the server,
// which quotes identifiers with square brackets, and counting of its "?"
// parameter markers. CHConnection::NativeSQL runs it before a statement is
// prepared.
//
// No pass changes what the statement means. String literals ('...', with ''
// standing for one quote), bracketed names, the quoted names that pass 1
// keeps and comments (-- to the end of the line, /* ... */) are never changed
// by any pass but the escapes of pass 3, and markers inside them are not
// counted.
#pragma once

#include "VString.h"

#include <cstdint>

class SQLRewriter {
public:
    SQLRewriter() = delete;

    // Runs the passes below in order on ioSQL and answers the number of
    // parameter markers. inKeywords is the comma-separated list of SQL
    // keywords that pass 2 never removes (may be null).
    static int32_t Rewrite(qurn::VString& ioSQL, const qurn::VString* inKeywords);

    // Pass 1: back-quoted and double-quoted identifiers become bracketed ones
    // ("a""b" is the name a"b); a quoted name followed by one blank (or
    // control character) and the same quoted name again loses the repeated
    // name. A name that brackets cannot hold (one with a "]", or an empty
    // one) keeps its quotes; so does an unclosed one when the rest of the
    // text holds a "]" (otherwise its quote becomes "[" as well).
    static void ConvertQuotedIdentifiers(qurn::VString& ioSQL);

    // Pass 2: a word followed by a blank and the same word again (compared
    // with case and diacritics) loses the second one unless the word is an
    // SQL keyword: a select-list item "name name" becomes "name  name" minus
    // its alias. Text inside parentheses is not looked at; control
    // characters between words become blanks. Texts of 2 characters or
    // fewer are left alone.
    static void RemoveRepeatedAliases(qurn::VString& ioSQL, const qurn::VString* inKeywords);

    // Pass 3: the escape "\_" becomes "_" outside string literals (so the
    // escaped underscore of a LIKE pattern keeps its escape).
    static void RemoveUnderscoreEscapes(qurn::VString& ioSQL);

    // Pass 4: the "?" markers outside literals, quoted or bracketed names
    // and comments, not preceded by a backslash.
    static int32_t CountParameterMarkers(const qurn::VString& inSQL);

    // True when inWord is a whole item of the comma-separated list (case and
    // diacritics ignored).
    static bool IsKeyword(const qurn::VString& inWord, const qurn::VString* inKeywords);
};
