// CDiagRec.h - one diagnostic record of a handle, and the driver's table of
// SQLSTATEs with their standard messages.
#pragma once

#include "Eodbc3ErrorCode.h"
#include "VString.h"

#include <cstdint>

class CDiagRec {
public:
    struct ErrorRow {
        const char* fSQLState; // five characters
        const char* fMessage;  // the standard message
    };

    // Indexed by Eodbc3ErrorCode.
    static const ErrorRow sErrorsArray[kSQLState_Count];
    // Put between the standard message and a non-empty specific text.
    static const char* const sHeaderEnd; // ":\n"

    CDiagRec(Eodbc3ErrorCode inCode, const qurn::VString& inText, int32_t inNativeError);

    // The row of a code; codes outside the table read as HY000.
    static const ErrorRow& GetRow(Eodbc3ErrorCode inCode);
    // The SQLSTATE of a code ("HY000" for codes outside the table).
    static const char* GetSQLState(Eodbc3ErrorCode inCode) { return GetRow(inCode).fSQLState; }
    // True when the code's SQLSTATE is of class "01".
    static bool IsWarning(Eodbc3ErrorCode inCode);

    Eodbc3ErrorCode GetCode() const { return fCode; }
    int32_t GetNativeError() const { return fNativeError; }
    const char* GetSQLState() const { return GetSQLState(fCode); }
    const qurn::VString& GetText() const { return fText; }

    // The row of the rowset (from 1) the record is about: a fetch's row in
    // error or with a warning; kRowNumberUnknown (ODBC's
    // SQL_ROW_NUMBER_UNKNOWN) for any other record.
    static constexpr int64_t kRowNumberUnknown = -2;
    int64_t GetRowNumber() const { return fRowNumber; }
    void SetRowNumber(int64_t inRow) { fRowNumber = inRow; }

    // The standard message, then sHeaderEnd and the specific text when that
    // is not empty.
    void GetFullText(qurn::VString& outText) const;

private:
    Eodbc3ErrorCode fCode;
    int32_t fNativeError;
    qurn::VString fText;
    int64_t fRowNumber = kRowNumberUnknown;
};
