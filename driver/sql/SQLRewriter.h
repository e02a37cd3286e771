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
    // ("a""b" is the name a"b). A name that brackets cannot hold (one with a
    // "]", or an empty one) keeps its quotes; so does an unclosed one when the
    // rest of the text holds a "]" (otherwise its quote becomes "[" as well).
    static void ConvertQuotedIdentifiers(qurn::VString& ioSQL);

    // Pass 2: a name repeated as its own alias loses the repeat ("SELECT a a,
    // [b] [b] FROM t t" becomes "SELECT a , [b]  FROM t "), and nothing else
    // changes what the statement means. The repeat goes only where it is the
    // alias of a name standing alone as an item of a select list or of the
    // FROM list of a SELECT: the two names the same (case and diacritics
    // count; quoted names compared as pass 1 leaves them), apart by blanks or
    // comments, and the item over after them. The result's column then has
    // the name its table declares (which may differ in case). The repeat
    // stays when the name is an SQL keyword of inKeywords (may be null), when
    // another name or literal of the same select list reads as the same name
    // (an ORDER BY naming it would otherwise find the other), or when it is a
    // rowid (ROWID, OID, _ROWID_: without the alias the column would take the
    // name of an INTEGER PRIMARY KEY). Operators, numbers, literals,
    // parameters and names in any other place stay. Control characters
    // outside parentheses, literals, names and comments become blanks, but
    // for the text's first character. Texts of 2 characters or fewer are
    // left alone.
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
