// SqlScript.h - statements of a script read from standard input.
#pragma once

#include <string>
#include <vector>

namespace kyvo::query {

// Splits SQL text at the semicolons that end statements. A semicolon inside
// a 'string', a "quoted" or [bracketed] name, a -- comment or a /* comment */
// belongs to the statement. Statements are trimmed; those made only of
// blanks and comments are dropped, other comments stay in the text.
std::vector<std::string> SplitStatements(const std::string& inScript);

} // namespace kyvo::query
