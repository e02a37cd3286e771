#include "TransactionTrack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qurn::VString;

namespace {

// The state as a letter: N none, O open, U unknown.
char Letter(ETransactionState inState) { return "NOU"[static_cast<int>(inState)]; }

ETransactionState StateOf(char inLetter)
{
    return inLetter == 'N' ? ETransactionState::kNone
           : inLetter == 'O' ? ETransactionState::kOpen
                             : ETransactionState::kUnknown;
}

} // namespace

// Texts that ran whole, one after another from a state set before them (N, O
// or U: as a login, the server's word or a failure leaves it), each followed
// by the state it leaves. Whatever else a text did, a transaction its
// statements leave open is known open; the state becomes unknown only where
// a RELEASE may or may not have ended what began before the savepoints seen.
TEST(TransactionTrackTest, TextsThatRanTellWhatIsOpenAfterThem)
{
    const struct {
        const char* what;
        char before;
        std::vector<std::pair<const char*, char>> texts;
    } cases[] = {
        {"a BEGIN with a savepoint released inside",
         'N',
         {{"BEGIN; SAVEPOINT a; INSERT INTO t VALUES ('x'); RELEASE a", 'O'}, {"COMMIT", 'N'}}},
        {"a newer savepoint released inside an older one",
         'N',
         {{"SAVEPOINT b; SAVEPOINT a; RELEASE a; INSERT INTO t VALUES ('x')", 'O'}, {"RELEASE b", 'N'}}},
        {"releasing the savepoint that began it ends it", 'N', {{"SAVEPOINT a; INSERT INTO t VALUES (1); RELEASE a", 'N'}}},
        {"releasing an older savepoint releases the newer ones", 'N', {{"SAVEPOINT a; SAVEPOINT b", 'O'}, {"RELEASE a", 'N'}}},
        {"the newest savepoint of a name goes", 'N', {{"SAVEPOINT a; SAVEPOINT a; RELEASE a", 'O'}, {"RELEASE a", 'N'}}},
        {"names compared as the server does", 'N', {{"SAVEPOINT [My Point]", 'O'}, {"RELEASE \"my point\"", 'N'}}},
        {"a rollback to a savepoint keeps it", 'N', {{"SAVEPOINT a; SAVEPOINT b; ROLLBACK TO a", 'O'}, {"RELEASE a", 'N'}}},
        {"statements separated by texts", 'N', {{"BEGIN", 'O'}, {"SAVEPOINT a", 'O'}, {"RELEASE a", 'O'}, {"END", 'N'}}},
        {"ended and begun again in one text", 'N', {{"BEGIN; COMMIT; SAVEPOINT s; RELEASE s; BEGIN", 'O'}}},
        {"a transaction known open from outside", 'O', {{"SAVEPOINT a; RELEASE a", 'O'}, {"ROLLBACK", 'N'}}},
        {"a release older than the savepoints seen", 'O', {{"SAVEPOINT a", 'O'}, {"RELEASE z", 'U'}}},
        {"a savepoint while the state is unknown", 'U', {{"SAVEPOINT a", 'O'}, {"SAVEPOINT b; RELEASE b", 'O'}, {"RELEASE a", 'U'}}},
        {"a rollback to a savepoint shows one open", 'U', {{"ROLLBACK TO s", 'O'}, {"SAVEPOINT t; RELEASE t", 'O'}}},
        {"a BEGIN that ran shows none was open", 'U', {{"BEGIN; SAVEPOINT a; RELEASE a", 'O'}}},
        {"a COMMIT ends what nobody knew", 'U', {{"INSERT INTO t VALUES (1); COMMIT", 'N'}}},
        {"other statements leave it", 'U', {{"INSERT INTO t VALUES (1); SELECT 1", 'U'}}},
        {"an EXPLAIN begins nothing", 'N', {{"EXPLAIN BEGIN; EXPLAIN SAVEPOINT a", 'N'}}},
        {"nor ends anything", 'O', {{"SAVEPOINT a; EXPLAIN COMMIT; EXPLAIN QUERY PLAN RELEASE a", 'O'}, {"RELEASE a", 'O'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransactionTrack track;
        track.Set(StateOf(c.before));
        for (const auto& [text, after] : c.texts) {
            track.FollowRan(TransactionVerbs::Statements(VString(text)));
            EXPECT_EQ(Letter(track.State()), after) << text;
        }
    }
}
