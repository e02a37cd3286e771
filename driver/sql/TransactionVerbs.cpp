// TransactionVerbs.cpp - statements of a text and their transaction verbs.
//
// The text is read as the server's SQL reads it: a statement ends at a
// semicolon, except inside the body of CREATE TRIGGER ... BEGIN ... END, whose
// statements end with semicolons of their own. A small state machine over
// the words CREATE, TEMP, TRIGGER, END and EXPLAIN finds those bodies.
#include "TransactionVerbs.h"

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

bool IsBlank(char16_t inUnit) { return inUnit == u' ' || (inUnit >= 9 && inUnit <= 13); }

bool IsWordUnit(char16_t inUnit)
{
    return (inUnit >= u'a' && inUnit <= u'z') || (inUnit >= u'A' && inUnit <= u'Z') ||
           (inUnit >= u'0' && inUnit <= u'9') || inUnit == u'_' || inUnit == u'$' || inUnit >= 0x80;
}

// One token of the text: its kind and, for a word, its ASCII letters upper-cased.
struct Token {
    EToken fKind = kOther;
    bool fWord = false;
    std::string fUpper;
};

class Scanner {
public:
    explicit Scanner(const qurn::VString& inText)
        : fUnits(reinterpret_cast<const char16_t*>(inText.GetCPointer())),
          fLength(inText.GetCPointer() != nullptr && inText.GetLength() > 0 ? static_cast<size_t>(inText.GetLength()) : 0)
    {
    }

    bool Next(Token& outToken)
    {
        if (fPos >= fLength)
            return false;
        outToken = Token();
        const char16_t c = fUnits[fPos];
        if (IsBlank(c)) {
            while (fPos < fLength && IsBlank(fUnits[fPos]))
                ++fPos;
            outToken.fKind = kBlank;
        } else if (c == u'-' && At(fPos + 1) == u'-') {
            while (fPos < fLength && fUnits[fPos] != u'\n')
                ++fPos;
            outToken.fKind = kBlank;
        } else if (c == u'/' && At(fPos + 1) == u'*') {
            fPos += 2;
            while (fPos < fLength && !(fUnits[fPos] == u'*' && At(fPos + 1) == u'/'))
                ++fPos;
            fPos = fPos < fLength ? fPos + 2 : fLength;
            outToken.fKind = kBlank;
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            // A literal or a quoted name; a doubled quote stays inside.
            ++fPos;
            while (fPos < fLength) {
                if (fUnits[fPos] == c) {
                    if (At(fPos + 1) == c) {
                        fPos += 2;
                        continue;
                    }
                    break;
                }
                ++fPos;
            }
            fPos = fPos < fLength ? fPos + 1 : fLength;
        } else if (c == u'[') {
            while (fPos < fLength && fUnits[fPos] != u']')
                ++fPos;
            fPos = fPos < fLength ? fPos + 1 : fLength;
        } else if (c == u';') {
            ++fPos;
            outToken.fKind = kSemi;
        } else if (IsWordUnit(c)) {
            outToken.fWord = true;
            while (fPos < fLength && IsWordUnit(fUnits[fPos])) {
                const char16_t unit = fUnits[fPos++];
                outToken.fUpper.push_back(unit >= u'a' && unit <= u'z' ? static_cast<char>(unit - u'a' + 'A')
                                          : unit < 0x80                ? static_cast<char>(unit)
                                                                       : '\x7f');
            }
            const std::string& w = outToken.fUpper;
            if (w == "CREATE")
                outToken.fKind = kCreate;
            else if (w == "TEMP" || w == "TEMPORARY")
                outToken.fKind = kTemp;
            else if (w == "TRIGGER")
                outToken.fKind = kTrigger;
            else if (w == "END")
                outToken.fKind = kEndWord;
            else if (w == "EXPLAIN")
                outToken.fKind = kExplain;
        } else {
            ++fPos;
        }
        return true;
    }

private:
    char16_t At(size_t inPos) const { return inPos < fLength ? fUnits[inPos] : u'\0'; }

    const char16_t* fUnits;
    size_t fLength;
    size_t fPos = 0;
};

ETransactionVerb VerbOfFirstWord(const Token& inToken)
{
    if (!inToken.fWord)
        return ETransactionVerb::kNone;
    const std::string& w = inToken.fUpper;
    if (w == "BEGIN")
        return ETransactionVerb::kBegin;
    if (w == "COMMIT" || w == "END" || w == "ROLLBACK")
        return ETransactionVerb::kEnd;
    if (w == "SAVEPOINT")
        return ETransactionVerb::kSavepoint;
    if (w == "RELEASE")
        return ETransactionVerb::kRelease;
    return ETransactionVerb::kNone;
}

} // namespace

std::vector<ETransactionVerb> TransactionVerbs::Of(const qurn::VString& inText)
{
    std::vector<ETransactionVerb> verbs;
    Scanner scanner(inText);
    uint8_t state = 0;
    bool inStatement = false;
    bool rollback = false;
    ETransactionVerb verb = ETransactionVerb::kNone;
    Token token;
    while (scanner.Next(token)) {
        if (token.fKind != kBlank && token.fKind != kSemi) {
            if (!inStatement) {
                inStatement = true;
                verb = VerbOfFirstWord(token);
                rollback = token.fWord && token.fUpper == "ROLLBACK";
            } else if (rollback && token.fWord && token.fUpper == "TO") {
                verb = ETransactionVerb::kRollbackTo;
            }
        }
        state = kNext[state][token.fKind];
        if (token.fKind == kSemi && state == kStart && inStatement) {
            verbs.push_back(verb);
            inStatement = false;
        }
    }
    if (inStatement)
        verbs.push_back(verb);
    return verbs;
}
