// CHStatementPending.cpp - the statement operations that belong to fetching,
// in the form they take while fetching is not in the driver. Each goes when
// its real body lands in CHStatementFetch.cpp.
#include "CHStatement.h"

void CHStatement::SetOpenQueryFetchIndicator(uint16_t, bool) {}
