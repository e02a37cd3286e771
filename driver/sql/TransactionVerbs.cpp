// TransactionVerbs.cpp - statements of a text and their transaction verbs.
//
// The text is read as the server's SQL reads it: a statement ends at a
// semicolon, except inside the body of CREATE TRIGGER ... BEGIN ... END, whose
// statements end with semicolons of their own. A small state machine over
// the words CREATE, TEMP, TRIGGER, END and EXPLAIN finds those bodies.
#include "TransactionVerbs.h"

#include "SQLTokens_p.h"

#include <string>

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

} // namespace

std::vector<ETransactionVerb> TransactionVerbs::Of(const qurn::VString& inText)
{
    std::vector<ETransactionVerb> verbs;
    SQLTokenReader reader(inText, EWordUnits::kServerName);
    uint8_t state = 0;
    bool inStatement = false;
    bool rollback = false;
    ETransactionVerb verb = ETransactionVerb::kNone;
    SQLToken token;
    while (reader.Next(token)) {
        const std::string word = token.fKind == ESQLToken::kWord ? reader.Upper(token) : std::string();
        const EToken kind = KindOf(reader, token, word);
        if (kind != kBlank && kind != kSemi) {
            if (!inStatement) {
                inStatement = true;
                verb = VerbOfFirstWord(word);
                rollback = word == "ROLLBACK";
            } else if (rollback && word == "TO") {
                verb = ETransactionVerb::kRollbackTo;
            }
        }
        state = kNext[state][kind];
        if (kind == kSemi && state == kStart && inStatement) {
            verbs.push_back(verb);
            inStatement = false;
        }
    }
    if (inStatement)
        verbs.push_back(verb);
    return verbs;
}
