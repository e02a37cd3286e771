// ODBCInternal.h - the internal halves of the exported functions that the
// driver's own work reaches as well. None clears records unless it says so.
// The caller holds the driver lock (StDriverLock) around each call.
#pragma once

#include "CSQLHandle.h"
#include "VString.h"

// A new handle of the type under the parent (none for an environment). The
// first environment of the process is preceded by a hidden one that is never
// handed out, so that the pool never empties and the toolbox stays started.
// Answers SQL_SUCCESS with the handle in *outHandle, or SQL_ERROR with null.
int16_t internalSQLAllocHandle(int16_t inType, CSQLHandle* inParent, CSQLHandle** outHandle);

// Connects a connection handle with a connection string. The 17 keys are
// gathered from the string, then the data source's odbc.ini section (when
// "DSN" is given), then the defaults; a value of "*" counts as not given. The
// completion mode (SQL_DRIVER_NOPROMPT 0, COMPLETE 1, PROMPT 2,
// COMPLETE_REQUIRED 3) decides whether the connect dialog is shown; where no
// dialog can be shown, a mode that needs one fails with IM008. When
// outCompleted is given it receives the completed connection string for a
// buffer of inOutCapacity characters (terminator not counted) and 01000 is
// pushed. Answers the handle state, or SQL_NO_DATA when the user cancelled the
// dialog.
int16_t internalSQLDriverConnectW(CSQLHandle* inConnection, void* inParentWindow,
                                  const qurn::VString& inConnectionString, int16_t inCompletion,
                                  qurn::VString* outCompleted = nullptr, int64_t inOutCapacity = 0);

// The connection string of a data source, user and password: each value is
// passed so that nothing in it can add or change a key. "PWD" only when the
// password is not empty.
void BuildConnectString(const qurn::VString& inDSN, const qurn::VString& inUser, const qurn::VString& inPassword,
                        qurn::VString& outConnectionString);
