// Exported descriptor functions (SQLCopyDesc among them), and the statement functions that bind and
// describe through descriptors: fields and records, SQLBindCol,
// SQLBindParameter, SQLNumResultCols, SQLDescribeColW, SQLColAttributeW,
// SQLNumParams and SQLDescribeParam.
//
// Lengths and sizes (SQLLEN, SQLULEN) are written at their full 64 bits.
#include "ODBCFrame_p.h"

#include "CHDescriptor.h"
#include "CHStatement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace kyvo;

namespace {

// ODBC passes integer fields inside the pointer argument itself, so the result must not be
// dereferenced. Going through intptr_t keeps the sign: a type of -9 stays -9 when read back. A
// zero becomes a null pointer, which is why SQLSetDescRec cannot tell a zero argument from a null
// one.
SQLPOINTER IntAsPointer(intptr_t inValue) { return reinterpret_cast<SQLPOINTER>(inValue); }

// A column's text into a wide buffer of inBytes bytes (CSQLHandle::
// PutWideName: what fits, 01004 when cut, a buffer of no room too). Answers
// the full text's length in bytes.
int64_t CopyText(CSQLHandle& ioHandle, const qurn::VString* inText, SQLWCHAR* outBuffer, int64_t inBytes)
{
    // A missing text is treated as an empty one, so PutWideName has a string to refer to and the
    // length answered is that of an empty text.
    qurn::VString empty;
    return ioHandle.PutWideName(inText != nullptr ? *inText : empty, outBuffer, inBytes);
}

} // namespace

// --- Descriptor fields and records

KYVO_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                               SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_DESC, DescriptorHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // Value is an integer or an address depending on the field, so it is handed over unread.
        // SetAttribute's refusal comes back through the handle's state, which is the return value
        // here.
        h.SetAttribute(FieldIdentifier, Value, BufferLength, RecNumber, eAccess_AppWrite);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                               SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength,
                                               SQLINTEGER* StringLength)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_DESC, DescriptorHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // The length goes in as the buffer's size and comes back as the value's length. It needs a
        // 64-bit local because GetAttribute updates it in place, while the application's variable
        // is an SQLINTEGER.
        int64_t length = BufferLength;
        h.GetAttribute(FieldIdentifier, Value, length, RecNumber, eAccess_AppRead);
        if (h.IsStateClear() && StringLength != nullptr)
            *StringLength = static_cast<SQLINTEGER>(length);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                            SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                            SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                            SQLLEN* Indicator)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_DESC, DescriptorHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // A zero or null argument leaves its field as it is.
        AttributeParser parsers[] = {
            {SQL_DESC_TYPE, IntAsPointer(Type), 0},
            {SQL_DESC_DATETIME_INTERVAL_CODE, IntAsPointer(SubType), 0},
            {SQL_DESC_OCTET_LENGTH, IntAsPointer(static_cast<intptr_t>(Length)), 0},
            {SQL_DESC_PRECISION, IntAsPointer(Precision), 0},
            {SQL_DESC_SCALE, IntAsPointer(Scale), 0},
            {SQL_DESC_DATA_PTR, Data, 0},
            {SQL_DESC_OCTET_LENGTH_PTR, StringLength, 0},
            {SQL_DESC_INDICATOR_PTR, Indicator, 0},
        };
        // Keep the type ahead of precision and scale in the array: in ODBC, setting SQL_DESC_TYPE
        // may reset those two to defaults, which would undo values set before it. The count
        // follows the array, so an added entry needs no change here.
        h.SetAttributes(static_cast<int32_t>(std::size(parsers)), parsers, RecNumber);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR* Name,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type,
                                             SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision,
                                             SQLSMALLINT* Scale, SQLSMALLINT* Nullable)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_DESC, DescriptorHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // BufferLength and the name's length count characters (four bytes
        // each in the buffer), as in SQLDescribeColW.
        AttributeParser parsers[] = {
            {SQL_DESC_NAME, Name, static_cast<int64_t>(BufferLength) * 4}, {SQL_DESC_TYPE, Type, 0},
            {SQL_DESC_DATETIME_INTERVAL_CODE, SubType, 0}, {SQL_DESC_OCTET_LENGTH, Length, 0},
            {SQL_DESC_PRECISION, Precision, 0},    {SQL_DESC_SCALE, Scale, 0},
            {SQL_DESC_NULLABLE, Nullable, 0},
        };
        // GetAttributes also writes each value's length back into its entry. The name must stay at
        // index 0, since the code below reads its length from parsers[0]. A BufferLength of 10
        // enters as 40 bytes.
        h.GetAttributes(static_cast<int32_t>(std::size(parsers)), parsers, RecNumber);
        if (StringLength != nullptr && Name == nullptr && h.IsStateClear()) {
            // Without a buffer the application asks for the name's length.
            AttributeValue* slot = h.GetAttributePtr(SQL_DESC_NAME, RecNumber, eAccess_AppRead);
            // The count is turned into bytes so that the division below serves both cases: a name
            // of 7 characters gives 28 here and 7 in the output. A missing slot or text gives 0.
            parsers[0].fLength =
                slot != nullptr && slot->fText != nullptr ? StringUtils::CountWideChars(*slot->fText) * 4 : 0;
        }
        // The length is capped at 32767, the largest SQLSMALLINT, so that the cast cannot make it
        // negative.
        if (StringLength != nullptr)
            *StringLength = static_cast<SQLSMALLINT>(std::min<int64_t>(parsers[0].fLength / 4, 32767));
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle)
{
    KYVO_TRACE_ENTRY;
    // The source is read under its connection's gate, then the target written
    // under its own: a copy between two connections never holds both gates,
    // which two copies the other way round would each wait for.
    std::unique_ptr<DescriptorContent> content;
    // These two flags and content carry the outcome to the target's frame. Content set means copy;
    // a live source without content means both handles are the same; a source that is not live
    // gives SQL_INVALID_HANDLE.
    bool sourceLive = false;
    bool noMemory = false;
    // This part runs outside RunFrame, so a failed allocation is caught here: an exception must
    // not leave a function called from C. The error waits in noMemory until the target's frame is
    // open and can record it.
    try {
        // The frame lives until the end of the try block. Moving RunFrame inside that block would
        // hold the source's gate while the target's is taken.
        StHandleFrame source(kHandle_Desc, SourceDescHandle);
        if (source.Get() != nullptr && source.Get()->GetHandleValue() != TargetDescHandle) {
            // Set before the allocation, so the source already counts as live if that fails.
            sourceLive = true;
            content = std::make_unique<DescriptorContent>();
            static_cast<CHDescriptor*>(source.Get())->ReadContent(*content);
        } else {
            sourceLive = source.Get() != nullptr;
        }
    } catch (const std::bad_alloc&) {
        noMemory = true;
    }
    return RunFrame(SQL_HANDLE_DESC, TargetDescHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // Tested before sourceLive, since memory can also run out while the source's frame is
        // being opened. The flag is then still false, and a valid handle would be reported as
        // invalid.
        if (noMemory)
            return h.PushError(kSQLState_HY001);
        if (!sourceLive)
            return SQL_INVALID_HANDLE;
        // A descriptor copied onto itself stays as it is.
        if (content != nullptr)
            static_cast<CHDescriptor&>(h).CopyFrom(*content);
        return h.GetState();
    });
}

// --- Binding

KYVO_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                         SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        // In ODBC a null TargetValue unbinds the column, so it is passed on without a test here. A
        // refused binding shows in the statement's state, not in a result of this call.
        internalSQLBindCol(&statement, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
        statement.SetOpenQueryFetchIndicator(ColumnNumber, true);
        return statement.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                               SQLSMALLINT InputOutputType, SQLSMALLINT ValueType,
                                               SQLSMALLINT ParameterType, SQLULEN ColumnSize,
                                               SQLSMALLINT DecimalDigits, SQLPOINTER ParameterValue,
                                               SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        // ODBC defers ParameterValue and StrLen_or_Ind: their contents are read when the statement
        // is executed, so the application has to keep both alive until then.
        statement.BindParameter(ParameterNumber, InputOutputType, ValueType, ParameterType, ColumnSize,
                                DecimalDigits, ParameterValue, BufferLength, StrLen_or_Ind);
        return statement.GetState();
    });
}

// --- Describing results

KYVO_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount)
{
    KYVO_TRACE_ENTRY;
    // RunCancellableFrame takes no handle type, as it serves statements; the cast to CHStatement
    // relies on that.
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        internalSQLNumResultCols(&statement, ColumnCount);
        return statement.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                              SQLWCHAR* ColumnName, SQLSMALLINT BufferLength,
                                              SQLSMALLINT* NameLength, SQLSMALLINT* DataType, SQLULEN* ColumnSize,
                                              SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        CHStatement::SColumnDescription column;
        // When DescribeCol fails, none of the application's variables is written; the reason is in
        // the statement's state.
        if (!statement.DescribeCol(ColumnNumber, column))
            return statement.GetState();
        // BufferLength counts characters; the name is cut with 01004 (a
        // negative length gives no buffer: the length alone).
        int64_t bytes = CopyText(statement, &column.fName, BufferLength >= 0 ? ColumnName : nullptr,
                                 BufferLength > 0 ? static_cast<int64_t>(BufferLength) * 4 : 0);
        // CopyText answers the full length even for a cut name. With 12 characters and a
        // BufferLength of 5, it is given 20 bytes and returns 48, so NameLength becomes 12 and
        // tells the application what room to provide.
        if (NameLength != nullptr)
            *NameLength = static_cast<SQLSMALLINT>(std::min<int64_t>(bytes / 4, 32767));
        // Each output is optional by itself, so an application may ask for the type alone by
        // passing null for the rest.
        if (DataType != nullptr)
            *DataType = column.fType;
        if (ColumnSize != nullptr)
            *ColumnSize = column.fSize;
        if (DecimalDigits != nullptr)
            *DecimalDigits = column.fDecimalDigits;
        if (Nullable != nullptr)
            *Nullable = column.fNullable;
        return statement.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                               SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                               SQLLEN* NumericAttribute)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        // Zeroed first, so a numeric field or a failed lookup leaves 0 instead of an old value.
        if (StringLength != nullptr)
            *StringLength = 0;
        // The character buffer holds BufferLength bytes: no other size is
        // assumed (a negative length gives none: the length alone).
        int64_t usable = BufferLength > 0 ? BufferLength : 0;
        // A length of 0 keeps the pointer, so CopyText sees a buffer without room and warns with
        // 01004. A negative length drops it, and no warning arises. The unit is bytes: 40 here is
        // the room that 10 means in SQLDescribeColW.
        SQLWCHAR* text = BufferLength >= 0 ? static_cast<SQLWCHAR*>(CharacterAttribute) : nullptr;
        // With no place for an answer the call ends here, before the column and field are looked
        // at.
        if (NumericAttribute == nullptr && StringLength == nullptr && text == nullptr)
            return statement.GetState();
        qurn::VString value;
        int64_t number = 0;
        // ColAttribute fills either value or number, and its result says which. A text leaves
        // NumericAttribute untouched, and a number leaves StringLength at the 0 set above.
        switch (statement.ColAttribute(ColumnNumber, FieldIdentifier, value, number)) {
        case CHStatement::kColAttribute_Text: {
            int64_t bytes = CopyText(statement, &value, text, usable);
            // Not divided by 4, unlike in SQLDescribeColW: a text of 12 characters reports 48.
            if (StringLength != nullptr)
                *StringLength = static_cast<SQLSMALLINT>(std::min<int64_t>(bytes, 32767));
            break;
        }
        case CHStatement::kColAttribute_Number:
            if (NumericAttribute != nullptr)
                *NumericAttribute = static_cast<SQLLEN>(number);
            break;
        // Any other answer writes nothing more; the statement's state explains it.
        default:
            break;
        }
        return statement.GetState();
    });
}

// --- Describing parameters

KYVO_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCount)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        if (ParameterCount != nullptr) {
            // The count is what the implementation parameter descriptor holds at this moment. A
            // statement without that descriptor answers 0, not an error.
            CHDescriptor* ipd = statement.GetIPD();
            *ParameterCount = ipd != nullptr ? ipd->GetSQL_DESC_COUNT() : 0;
        }
        return statement.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                               SQLSMALLINT* DataType, SQLULEN* ParameterSize,
                                               SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        CHStatement::SColumnDescription parameter;
        // Parameters share the columns' description type, but its name is not used here, as ODBC
        // gives this function no argument for one. On failure the outputs stay untouched.
        if (!statement.DescribeParam(ParameterNumber, parameter))
            return statement.GetState();
        if (DataType != nullptr)
            *DataType = parameter.fType;
        if (ParameterSize != nullptr)
            *ParameterSize = parameter.fSize;
        if (DecimalDigits != nullptr)
            *DecimalDigits = parameter.fDecimalDigits;
        if (Nullable != nullptr)
            *Nullable = parameter.fNullable;
        return statement.GetState();
    });
}
