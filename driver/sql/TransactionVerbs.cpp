// TransactionVerbs.cpp - statements of a text and their transaction verbs.
//
// The text is read as the server's SQL reads it: a statement ends at a
// semicolon, except inside the body of CREATE TRIGGER ... BEGIN ... END, whose
// statements end with semicolons of their own. A small state machine over
// the words CREATE, TEMP, TRIGGER, END and EXPLAIN finds those bodies.
#include "TransactionVerbs.h"

#include "SQLTokens_p.h"

#include <string>
#include <string_view>

namespace {

enum EToken : uint8_t { kSemi, kBlank, kOther, kExplain, kCreate, kTemp, kTrigger, kEndWord, kTokenKinds };

// Where a text stands between statements: 1 is the start of a statement
// (a semicolon that leads there ends one), 5 to 7 are inside a trigger's body.
constexpr uint8_t kStart = 1;
constexpr uint8_t kNext[8][kTokenKinds] = {
    //  semi blank other explain create temp trigger end
    {1, 0, 2, 3, 4, 2, 2, 2}, // 0: nothing yet
    {1, 1, 2, 3, 4, 2, 2, 2}, // 1: start of a statement
    {1, 2, 2, 2, 2, 2, 2, 2}, // 2: inside an ordinary statement
    {1, 3, 3, 2, 4, 2, 2, 2}, // 3: after EXPLAIN
    {1, 4, 2, 2, 2, 4, 5, 2}, // 4: after CREATE (and TEMP)
    {6, 5, 5, 5, 5, 5, 5, 5}, // 5: inside a trigger's body
    {6, 6, 5, 5, 5, 5, 5, 7}, // 6: after a semicolon of the body
    {1, 7, 5, 5, 5, 5, 5, 5}, // 7: after the body's END
};

// The kind of a token for the state machine; inWord is a word's units
// upper-cased (see SQLTokenReader::Upper), empty for any other token.
EToken KindOf(const SQLTokenReader& inReader, const SQLToken& inToken, const std::string& inWord)
{
    switch (inToken.fKind) {
    case ESQLToken::kBlank:
        return kBlank;
    case ESQLToken::kQuoted:
        return kOther;
    case ESQLToken::kOther:
        return inReader.First(inToken) == u';' ? kSemi : kOther;
    case ESQLToken::kWord:
        break;
    }
    if (inWord == "CREATE")
        return kCreate;
    if (inWord == "TEMP" || inWord == "TEMPORARY")
        return kTemp;
    if (inWord == "TRIGGER")
        return kTrigger;
    if (inWord == "END")
        return kEndWord;
    if (inWord == "EXPLAIN")
        return kExplain;
    return kOther;
}

// The verb of a statement that begins with the word inWord (empty when it
// begins with another token).
ETransactionVerb VerbOfFirstWord(const std::string& inWord)
{
    if (inWord == "BEGIN")
        return ETransactionVerb::kBegin;
    if (inWord == "COMMIT" || inWord == "END" || inWord == "ROLLBACK")
        return ETransactionVerb::kEnd;
    if (inWord == "SAVEPOINT")
        return ETransactionVerb::kSavepoint;
    if (inWord == "RELEASE")
        return ETransactionVerb::kRelease;
    return ETransactionVerb::kNone;
}

// A savepoint's name as the server compares names: the token's quotes taken
// off, a doubled quote inside standing for one (brackets hold none), and
// ASCII letters upper-cased.
std::u16string NameOf(std::u16string_view inToken, ESQLToken inKind)
{
    std::u16string_view units = inToken;
    char16_t quote = 0;
    if (inKind == ESQLToken::kQuoted && !units.empty()) {
        quote = units.front() == u'[' ? u']' : units.front();
        units.remove_prefix(1);
        // An unclosed one runs to the end of the text.
        if (!units.empty() && units.back() == quote)
            units.remove_suffix(1);
        if (quote == u']')
            quote = 0;
    }
    std::u16string name;
    name.reserve(units.size());
    for (size_t pos = 0; pos < units.size(); ++pos) {
        const char16_t unit = units[pos];
        if (quote != 0 && unit == quote && pos + 1 < units.size() && units[pos + 1] == quote)
            ++pos;
        name.push_back(unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit);
    }
    return name;
}

} // namespace

std::vector<TransactionStatement> TransactionVerbs::Statements(const qurn::VString& inText)
{
    std::vector<TransactionStatement> statements;
    const std::u16string_view text = SQLTokens::UnitsOf(inText);
    SQLTokenReader reader(text, EWordUnits::kServerName);
    uint8_t state = 0;
    bool inStatement = false;
    bool rollback = false;
    TransactionStatement current;
    // The statement's last token but its first (a savepoint's name is last).
    SQLToken last;
    bool hasLast = false;
    const auto close = [&] {
        if (current.fVerb == ETransactionVerb::kSavepoint || current.fVerb == ETransactionVerb::kRelease ||
            current.fVerb == ETransactionVerb::kRollbackTo) {
            if (hasLast && last.fKind != ESQLToken::kOther)
                current.fName = NameOf(text.substr(last.fStart, last.fEnd - last.fStart), last.fKind);
        }
        statements.push_back(std::move(current));
        current = TransactionStatement();
        inStatement = false;
    };
    SQLToken token;
    while (reader.Next(token)) {
        const std::string word = token.fKind == ESQLToken::kWord ? reader.Upper(token) : std::string();
        const EToken kind = KindOf(reader, token, word);
        if (kind != kBlank && kind != kSemi) {
            if (!inStatement) {
                inStatement = true;
                current.fVerb = VerbOfFirstWord(word);
                rollback = word == "ROLLBACK";
                hasLast = false;
            } else {
                if (rollback && word == "TO")
                    current.fVerb = ETransactionVerb::kRollbackTo;
                last = token;
                hasLast = true;
            }
        }
        state = kNext[state][kind];
        if (kind == kSemi && state == kStart && inStatement)
            close();
    }
    if (inStatement)
        close();
    return statements;
}

std::vector<ETransactionVerb> TransactionVerbs::Of(const qurn::VString& inText)
{
    std::vector<ETransactionVerb> verbs;
    for (const TransactionStatement& statement : Statements(inText))
        verbs.push_back(statement.fVerb);
    return verbs;
}
