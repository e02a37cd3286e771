// SqlScript.cpp - splitting a script into statements.
#include "SqlScript.h"

namespace kyvo::query {

namespace {

// Cuts a script into statements in one pass from left to right, knowing no SQL beyond quotes,
// brackets, comments and semicolons. SplitStatements moves over a quoted text or comment as a
// whole, so only a semicolon met outside them ends a statement. The piece up to that semicolon
// goes to Keep, which trims it, if it held anything besides blanks and comments.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void Keep(std::vector<std::string>& ioStatements, const std::string& inText, size_t inFrom, size_t inTo)
{
    while (inFrom < inTo && IsSpace(inText[inFrom]))
        ++inFrom;
    while (inTo > inFrom && IsSpace(inText[inTo - 1]))
        --inTo;
    if (inTo > inFrom)
        ioStatements.push_back(inText.substr(inFrom, inTo - inFrom));
}

} // namespace

std::vector<std::string> SplitStatements(const std::string& inScript)
{
    std::vector<std::string> statements;
    size_t start = 0;
    size_t i = 0;
    bool hasCode = false; // something besides blanks and comments since start
    const size_t n = inScript.size();
    // Moves i past the closing character; a doubled quote inside a quoted
    // text is an escaped quote. An unclosed text runs to the end.
    const auto skipQuoted = [&](char inClose) {
        ++i;
        while (i < n) {
            if (inScript[i] == inClose) {
                if (inClose != ']' && i + 1 < n && inScript[i + 1] == inClose) {
                    i += 2;
                    continue;
                }
                ++i;
                return;
            }
            ++i;
        }
    };
    while (i < n) {
        const char c = inScript[i];
        if (c == '\'' || c == '"' || c == '`') {
            hasCode = true;
            skipQuoted(c);
        } else if (c == '[') {
            hasCode = true;
            skipQuoted(']');
        } else if (c == '-' && i + 1 < n && inScript[i + 1] == '-') {
            // Stops at the newline, not past it; the newline then counts as a blank of the same
            // statement.
            while (i < n && inScript[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && inScript[i + 1] == '*') {
            const size_t end = inScript.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == ';') {
            if (hasCode)
                Keep(statements, inScript, start, i);
            hasCode = false;
            start = ++i;
        } else {
            hasCode = hasCode || !IsSpace(c);
            ++i;
        }
    }
    // The last statement needs no semicolon.
    if (hasCode)
        Keep(statements, inScript, start, n);
    return statements;
}

} // namespace kyvo::query
