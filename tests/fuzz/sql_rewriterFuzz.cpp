// The SQL rewriter on application text: the passes that turn quoted names into
// bracketed ones, drop repeated aliases and underscore escapes, and count the
// parameter markers, run as CHConnection::NativeSQL runs them; and the split
// of the text into statements that the connection reads transactions from.
#include "FuzzSupport.h"

#include "SQLRewriter.h"
#include "TransactionVerbs.h"
#include "VString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 16)
        return 0;
    qurn::VString sql;
    sql.FromBlock(inData, static_cast<uint32_t>(inSize), qurn::VTC_UTF_8);
    const qurn::VString keywords("SELECT,FROM,WHERE,AS,ORDER,BY,GROUP");

    qurn::VString rewritten(sql);
    const int32_t markers = SQLRewriter::Rewrite(rewritten, &keywords);
    qurn_fuzz::Check(markers >= 0 && markers <= rewritten.GetLength(), "more markers than characters");
    qurn_fuzz::Check(markers == SQLRewriter::CountParameterMarkers(rewritten), "the count differs from a recount");

    qurn::VString without(sql);
    SQLRewriter::Rewrite(without, nullptr);
    SQLRewriter::IsKeyword(sql, &keywords);

    // A statement has at least one character that is not a semicolon.
    const size_t statements = TransactionVerbs::Of(sql).size();
    qurn_fuzz::Check(statements <= static_cast<size_t>(sql.GetLength()), "more statements than characters");
    return 0;
}
