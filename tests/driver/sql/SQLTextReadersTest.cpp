// The three readers of SQL text in sql/ (the statement's kind, the
// transaction verbs, the rewriter's passes) step over comments, literals and
// quoted names with one token reader. Their answers on many random texts are
// pinned here by a digest per reader, recorded from the readers as they were
// before they shared it (the rewriter's since it removes a repeated name only
// where it is an alias, issue 73): a change in how any of them reads a text
// shows here.
#include "SQLRewriter.h"
#include "StatementKind.h"
#include "TransactionVerbs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using qurn::VString;

namespace {

// Pieces of SQL text that the readers treat each in their own way: the words
// they look for, the parts they step over (closed and unclosed), blanks,
// characters that start or end nothing, '$' and letters past ASCII (inside a
// word for the transaction verbs, between words for the statement's kind).
const std::u16string kFragments[] = {
    u"SELECT", u"select", u"WITH", u"RECURSIVE", u"INSERT", u"REPLACE", u"UPDATE", u"DELETE", u"VALUES",
    u"CREATE", u"create", u"TEMP", u"TEMPORARY", u"UNIQUE", u"TRIGGER", u"INDEX", u"TABLE", u"VIEW", u"DROP",
    u"ALTER", u"DOMAIN", u"CHARACTER", u"GRANT", u"REVOKE", u"CALL", u"call", u"BEGIN", u"begin", u"END",
    u"end", u"COMMIT", u"ROLLBACK", u"TO", u"SAVEPOINT", u"RELEASE", u"EXPLAIN", u"WHERE CURRENT OF", u"WHERE",
    u"CURRENT", u"OF", u"AS", u"FROM", u"COMMITTED", u"ENDING", u"ROLLBACK TO", u"WITH c AS (", u"{call",
    u"CREATE TRIGGER g BEGIN", u"CREATE TEMP TRIGGER", u"EXPLAIN CREATE TRIGGER", u"; END;", u"a", u"b", u"a a", u"x1", u"_y", u"1", u"12e3",
    u"$", u"$v", u"a$", u"\u00e9", u"caf\u00e9", u"\u00df", u"\u0436", u"\u20ac", u"\U0001F600",
    u"{", u"}", u"?=", u"(", u")", u";", u";;", u",", u"?", u"\\_", u"\\", u"=", u"*", u"-", u"/", u".",
    u" ", u"  ", u"\t", u"\n", u"\r\n",
    u"--", u"-- c\n", u"-- ; COMMIT", u"/*", u"*/", u"/* c */", u"/* ; END */", u"/*/",
    u"'", u"'x'", u"'it''s'", u"''", u"'a", u"'; COMMIT'",
    u"\"", u"\"n\"", u"\"a\"\"b\"", u"\"x]\"", u"\"\"", u"\"q\" \"q\"", u"\"; END\"",
    u"`", u"`m`", u"`a``b`", u"`q` `q`", u"[", u"]", u"[n]", u"[a\"b]", u"[; END]", u"[a]]",
};

// A text of up to 16 fragments, each after a blank or right after the last.
std::u16string RandomText(std::mt19937& ioRandom)
{
    constexpr size_t kCount = sizeof kFragments / sizeof kFragments[0];
    std::u16string text;
    const uint32_t fragments = ioRandom() % 17;
    for (uint32_t i = 0; i < fragments; ++i) {
        if (ioRandom() % 2 == 0)
            text += u' ';
        text += kFragments[ioRandom() % kCount];
    }
    return text;
}

VString ToVString(const std::u16string& inUnits)
{
    VString text;
    text.FromUniChars(reinterpret_cast<const uint16_t*>(inUnits.data()), static_cast<int32_t>(inUnits.size()));
    return text;
}

// A 64-bit FNV-1a digest of what a reader answered, text after text.
class Digest {
public:
    void Add(uint64_t inValue)
    {
        for (int i = 0; i < 8; ++i) {
            fValue ^= (inValue >> (8 * i)) & 0xFF;
            fValue *= 0x100000001B3ULL;
        }
    }
    void Add(const char* inText)
    {
        const std::string text(inText);
        Add(text.size());
        for (char c : text)
            Add(static_cast<uint64_t>(static_cast<unsigned char>(c)));
    }
    void Add(const VString& inText)
    {
        Add(static_cast<uint64_t>(inText.GetLength()));
        for (int32_t i = 0; i < inText.GetLength(); ++i)
            Add(inText.GetCPointer()[i]);
    }
    uint64_t Value() const { return fValue; }

private:
    uint64_t fValue = 0xCBF29CE484222325ULL;
};

} // namespace

// Each reader's answers on 20,000 random texts, against those recorded from
// the readers before they shared their stepping. A mismatch names the reader
// whose reading changed; if the change is meant, run the readers before and
// after it side by side on these texts to see each text that reads otherwise,
// then record the new digest.
TEST(SQLTextReadersTest, AnswersOnRandomTextsAreThoseRecorded)
{
    const VString keywords("SELECT,FROM,WHERE,AS,a");
    Digest kind, verbs, quoted, aliases, aliasesNoKeywords, escapes, markers, rewrite;
    std::mt19937 random(20241216);
    for (int round = 0; round < 20000; ++round) {
        const VString text = ToVString(RandomText(random));

        const StatementKind statementKind = KindOfStatement(text);
        kind.Add(statementKind.fName);
        kind.Add(static_cast<uint64_t>(static_cast<int64_t>(statementKind.fCode)));

        const std::vector<ETransactionVerb> of = TransactionVerbs::Of(text);
        verbs.Add(of.size());
        for (ETransactionVerb verb : of)
            verbs.Add(static_cast<uint64_t>(verb));

        VString copy(text);
        SQLRewriter::ConvertQuotedIdentifiers(copy);
        quoted.Add(copy);
        copy = text;
        SQLRewriter::RemoveRepeatedAliases(copy, &keywords);
        aliases.Add(copy);
        copy = text;
        SQLRewriter::RemoveRepeatedAliases(copy, nullptr);
        aliasesNoKeywords.Add(copy);
        copy = text;
        SQLRewriter::RemoveUnderscoreEscapes(copy);
        escapes.Add(copy);
        markers.Add(static_cast<uint64_t>(SQLRewriter::CountParameterMarkers(text)));
        copy = text;
        rewrite.Add(static_cast<uint64_t>(SQLRewriter::Rewrite(copy, &keywords)));
        rewrite.Add(copy);
    }
    const struct {
        const char* reader;
        const Digest& digest;
        uint64_t recorded;
    } readers[] = {
        {"KindOfStatement", kind, 0x080a436d554cdef7},
        {"TransactionVerbs::Of", verbs, 0xe03f7acd44ca4ca2},
        {"SQLRewriter::ConvertQuotedIdentifiers", quoted, 0xd2a02c678f9d48f3},
        {"SQLRewriter::RemoveRepeatedAliases, keywords", aliases, 0x6780cba5f2714543},
        {"SQLRewriter::RemoveRepeatedAliases, none", aliasesNoKeywords, 0x8bc8f2d1bd02b5a3},
        {"SQLRewriter::RemoveUnderscoreEscapes", escapes, 0xbbe9ee5c631225c4},
        {"SQLRewriter::CountParameterMarkers", markers, 0x3dff9a945e4f8086},
        {"SQLRewriter::Rewrite", rewrite, 0xe0195d0f0af4285c},
    };
    for (const auto& r : readers)
        EXPECT_EQ(r.digest.Value(), r.recorded) << r.reader << std::hex << ": 0x" << r.digest.Value();
}
