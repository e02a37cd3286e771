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

// Connects with a connection string. Connecting is not part of this build:
// HYC00 on the connection, SQL_ERROR.
int16_t internalSQLDriverConnectW(CSQLHandle* inConnection, const qurn::VString& inConnectionString,
                                  int16_t inCompletion);

// The connection string of a data source, user and password: each value is
// passed so that nothing in it can add or change a key. "PWD" only when the
// password is not empty.
void BuildConnectString(const qurn::VString& inDSN, const qurn::VString& inUser, const qurn::VString& inPassword,
                        qurn::VString& outConnectionString);
