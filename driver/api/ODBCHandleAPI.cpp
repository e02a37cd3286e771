// Exported functions that make, free and end handles.
#include "ODBCFrame_p.h"

#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCInternal.h"

using namespace kyvo;

// A new handle under the parent (none for an environment), given to the
// application as its value (CSQLHandle::GetHandleValue), never its address.
static SQLRETURN AllocAndGive(SQLSMALLINT HandleType, CSQLHandle* inParent, SQLHANDLE* OutputHandle)
{
    CSQLHandle* handle = nullptr;
    const SQLRETURN result =
        internalSQLAllocHandle(HandleType, inParent, OutputHandle != nullptr ? &handle : nullptr);
    if (OutputHandle != nullptr)
        *OutputHandle = handle != nullptr ? handle->GetHandleValue() : SQL_NULL_HANDLE;
    return result;
}

static SQLRETURN AllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle)
{
    try {
        if (HandleType == SQL_HANDLE_ENV) {
            if (InputHandle != nullptr)
                return SQL_ERROR;
            StDriverLock lock;
            return AllocAndGive(SQL_HANDLE_ENV, nullptr, OutputHandle);
        }
        // The parent's gate: its set of children changes.
        StHandleFrame frame(0, InputHandle);
        if (frame.Get() == nullptr)
            return SQL_INVALID_HANDLE;
        CSQLHandle* parent = frame.Get();
        int16_t parentType = parent->GetType();
        parent->FlushErrors();
        int16_t wanted = HandleType == SQL_HANDLE_DBC                                        ? kHandle_Env
                         : (HandleType == SQL_HANDLE_STMT || HandleType == SQL_HANDLE_DESC) ? kHandle_Dbc
                                                                                             : kHandle_None;
        if (wanted == kHandle_None || parentType != wanted) {
            parent->PushError(kSQLState_HY092);
            return SQL_INVALID_HANDLE;
        }
        return AllocAndGive(HandleType, parent, OutputHandle);
    } catch (...) {
        return SQL_ERROR;
    }
}

KYVO_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle)
{
    // Each new environment reads the trace settings afresh.
    if (HandleType == SQL_HANDLE_ENV)
        ConfigureTrace();
    KYVO_TRACE_ENTRY;
    return TraceResult(AllocHandle(HandleType, InputHandle, OutputHandle));
}

KYVO_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(HandleType, Handle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        if (HandleType == SQL_HANDLE_DESC) {
            int16_t allocType = 0;
            int64_t length = sizeof(allocType);
            h.GetAttribute(CHDescriptor::kField_AllocType, &allocType, length, 0, eAccess_DriverRead);
            if (allocType == SQL_DESC_ALLOC_AUTO)
                return h.PushError(kSQLState_HY017, "Invalid use of an automatically allocated descriptor handle.");
        }
        delete &h;
        return SQL_SUCCESS;
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        switch (Option) {
        case SQL_CLOSE:
            statement.CloseCursor();
            break;
        case SQL_DROP:
            delete &statement;
            return SQL_SUCCESS;
        case SQL_UNBIND:
            statement.UnbindColumns();
            break;
        case SQL_RESET_PARAMS:
            statement.ResetParameters();
            break;
        default:
            break;
        }
        return statement.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(HandleType, Handle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        if (HandleType != SQL_HANDLE_ENV && HandleType != SQL_HANDLE_DBC)
            h.PushError(kSQLState_HY092, "Only SQL_HANDLE_ENV or SQL_HANDLE_DBC allowed for Handle type.");
        if (h.IsStateClear()) {
            if (CompletionType != SQL_COMMIT && CompletionType != SQL_ROLLBACK)
                return h.PushError(kSQLState_HY012, "Only SQL_ROLLBACK or SQL_COMMIT allowed for Completion type.");
            h.SQLEndTran(CompletionType);
        }
        return h.GetState();
    });
}
