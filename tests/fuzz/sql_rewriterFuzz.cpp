// The SQL rewriter on application text: the passes that turn quoted names into
// bracketed ones, drop repeated aliases and underscore escapes, and count the
// parameter markers, run as CHConnection::NativeSQL runs them.
#include "FuzzSupport.h"

#include "SQLRewriter.h"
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
    return 0;
}
