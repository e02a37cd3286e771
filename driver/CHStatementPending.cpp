// CHStatementPending.cpp - the statement operations that belong to execution,
// data at execution and fetching, in the form they take while those parts are
// not in the driver: nothing is ever open, gathered or fetched. Each goes when
// its real body lands in CHStatementExecute.cpp, CHStatementPrepare.cpp or
// CHStatementFetch.cpp.
#include "CHStatement.h"

#include "VBlobWithPtr.h"

bool CHStatement::CloseCursor()
{
    bool wasOpen = fResultOpen;
    fResultOpen = false;
    return wasOpen;
}

void CHStatement::_FlushDataAtExecTotalBuffers()
{
    for (auto& entry : fDataAtExecBuffers)
        delete entry.second;
    fDataAtExecBuffers.clear();
    fSavedIndicators.clear();
}

void CHStatement::SetOpenQueryFetchIndicator(uint16_t, bool) {}

void CHStatement::SQLEndTran(int16_t)
{
    PushError(kSQLState_HYC00);
}
