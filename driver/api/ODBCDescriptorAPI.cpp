// Exported descriptor functions, and the statement functions that bind and
// describe through descriptors: fields and records, SQLBindCol,
// SQLBindParameter, SQLNumResultCols, SQLDescribeColW, SQLColAttributeW,
// SQLNumParams and SQLDescribeParam.
//
// Lengths and sizes (SQLLEN, SQLULEN) are written at their full 64 bits.
#include "ODBCFrame_p.h"

#include "CHDescriptor.h"
#include "CHStatement.h"
#include "DescriptorTypes_p.h"

#include <algorithm>
#include <cstring>

using namespace kyvo;

namespace {

SQLPOINTER IntAsPointer(intptr_t inValue) { return reinterpret_cast<SQLPOINTER>(inValue); }

// The text of a slot into a wide buffer of inBytes bytes (terminated; 01004 on
// the handle when cut). Answers the full text's length in bytes.
int64_t CopyText(CSQLHandle& ioHandle, const qurn::VString* inText, SQLWCHAR* outBuffer, int64_t inBytes)
{
    qurn::VString empty;
    const qurn::VString& text = inText != nullptr ? *inText : empty;
    int64_t fullBytes = StringUtils::CountWideChars(text) * 4;
    if (outBuffer != nullptr && inBytes >= 4) {
        bool truncated = false;
        StringUtils::WriteWide(text, reinterpret_cast<wchar_t*>(outBuffer), inBytes / 4, &truncated);
        if (truncated)
            ioHandle.PushError(kSQLState_01004);
    }
    return fullBytes;
}

int64_t SlotAsInteger(const AttributeValue& inSlot)
{
    switch (inSlot.fKind) {
    case kAttrKind_Int16:
        return inSlot.fInt16;
    case kAttrKind_Int32:
        return inSlot.fInt32;
    default:
        return inSlot.fInt64;
    }
}

} // namespace

// --- Descriptor fields and records

KYVO_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                               SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength)
{
    return RunFrame(SQL_HANDLE_DESC, DescriptorHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        h.SetAttribute(FieldIdentifier, Value, BufferLength, RecNumber, eAccess_AppWrite);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                               SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength,
                                               SQLINTEGER* StringLength)
{
    return RunFrame(SQL_HANDLE_DESC, DescriptorHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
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
        h.SetAttributes(static_cast<int32_t>(std::size(parsers)), parsers, RecNumber);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR* Name,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type,
                                             SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision,
                                             SQLSMALLINT* Scale, SQLSMALLINT* Nullable)
{
    return RunFrame(SQL_HANDLE_DESC, DescriptorHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // BufferLength counts bytes, four a character.
        AttributeParser parsers[] = {
            {SQL_DESC_NAME, Name, BufferLength},   {SQL_DESC_TYPE, Type, 0},
            {SQL_DESC_DATETIME_INTERVAL_CODE, SubType, 0}, {SQL_DESC_OCTET_LENGTH, Length, 0},
            {SQL_DESC_PRECISION, Precision, 0},    {SQL_DESC_SCALE, Scale, 0},
            {SQL_DESC_NULLABLE, Nullable, 0},
        };
        h.GetAttributes(static_cast<int32_t>(std::size(parsers)), parsers, RecNumber);
        if (StringLength != nullptr)
            *StringLength = static_cast<SQLSMALLINT>(parsers[0].fLength);
        return h.GetState();
    });
}

// --- Binding

KYVO_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                         SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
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
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        statement.BindParameter(ParameterNumber, InputOutputType, ValueType, ParameterType, ColumnSize,
                                DecimalDigits, ParameterValue, BufferLength, StrLen_or_Ind);
        return statement.GetState();
    });
}

// --- Describing results

KYVO_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount)
{
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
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
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        CHDescriptor* ird = statement.GetIRD();
        if (ird == nullptr)
            return statement.PushError(kSQLState_HY000, "Unrecoverable error: No ImplementationRowDescriptor.");
        int16_t column = static_cast<int16_t>(std::min<SQLUSMALLINT>(ColumnNumber, 32767));
        // Errors of the IRD reach the statement through the descriptor.
        AttributeValue* name = ird->GetAttributePtr(SQL_DESC_NAME, column, eAccess_DriverRead);
        if (name == nullptr)
            return statement.GetState();
        AttributesPage* record = ird->GetRecord(column);
        if ((ColumnName != nullptr && BufferLength != 0) || NameLength != nullptr) {
            // BufferLength counts characters.
            int64_t bytes = CopyText(statement, name->fText, ColumnName,
                                     BufferLength > 0 ? static_cast<int64_t>(BufferLength) * 4 : 0);
            if (NameLength != nullptr)
                *NameLength = static_cast<SQLSMALLINT>(std::min<int64_t>(bytes / 4, 32767));
        }
        int16_t type = record != nullptr ? record->GetConciseType() : 1;
        bool wide = kyvo::desc::CanonicalType(type, statement.GetODBCVersion()) == -8;
        if (statement.GetWindevFlag() && wide) {
            if (DataType != nullptr)
                *DataType = SQL_CHAR;
            if (ColumnSize != nullptr)
                *ColumnSize = 255;
        } else {
            bool typeWritten = false;
            if (DataType != nullptr) {
                *DataType = wide ? SQL_VARCHAR : type;
                typeWritten = true;
            }
            if (statement.GetOpenQueryFlag() && wide) {
                if (typeWritten)
                    *DataType = SQL_LONGVARCHAR;
                if (ColumnSize != nullptr)
                    *ColumnSize = 65535;
            } else if (ColumnSize != nullptr && record != nullptr) {
                *ColumnSize = static_cast<SQLULEN>(std::max<int64_t>(record->GetOctetLength(), 0));
            }
        }
        if (DecimalDigits != nullptr)
            *DecimalDigits = ird->GetDecimalDigits(static_cast<uint16_t>(column));
        if (Nullable != nullptr && record != nullptr)
            *Nullable = record->GetNullable();
        return statement.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                               SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                               SQLLEN* NumericAttribute)
{
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        if (StringLength != nullptr)
            *StringLength = 0;
        // The ODBC 2 column attributes.
        int32_t field = FieldIdentifier;
        switch (FieldIdentifier) {
        case 0: field = SQL_DESC_COUNT; break;
        case 1: field = SQL_DESC_NAME; break;
        case 2: field = SQL_DESC_CONCISE_TYPE; break;
        case 3: field = SQL_DESC_OCTET_LENGTH; break;
        case 4: field = SQL_DESC_PRECISION; break;
        case 5: field = SQL_DESC_SCALE; break;
        case 7: field = SQL_DESC_NULLABLE; break;
        case 15: field = SQL_DESC_BASE_TABLE_NAME; break;
        default: break;
        }
        // The application's buffer holds BufferLength bytes; no other size is assumed.
        int64_t usable = BufferLength > 0 ? BufferLength : 0;
        bool wantsText = CharacterAttribute != nullptr && usable >= 4;
        if (NumericAttribute == nullptr && StringLength == nullptr && !wantsText)
            return statement.GetState();
        CHDescriptor* ird = statement.GetIRD();
        if (ird == nullptr)
            return statement.PushError(kSQLState_HY000, "Unrecoverable error: No ImplementationRowDescriptor.");
        int16_t column = static_cast<int16_t>(std::min<SQLUSMALLINT>(ColumnNumber, 32767));
        AttributeValue* slot = ird->GetAttributePtr(field, column, eAccess_AppRead);
        if (slot == nullptr) {
            statement.PushError(kSQLState_HY001, "Can't get the attribute/option value.");
            return statement.GetState();
        }
        if (slot->fKind == kAttrKind_Text) {
            int64_t bytes = CopyText(statement, slot->fText, static_cast<SQLWCHAR*>(wantsText ? CharacterAttribute
                                                                                                : nullptr),
                                     usable);
            if (StringLength != nullptr)
                *StringLength = static_cast<SQLSMALLINT>(std::min<int64_t>(bytes, 32767));
            return statement.GetState();
        }
        int64_t value = SlotAsInteger(*slot);
        if (field == SQL_DESC_CONCISE_TYPE) {
            int32_t type = static_cast<int32_t>(value);
            if (kyvo::desc::CanonicalType(type, statement.GetODBCVersion()) == -8)
                type = SQL_CHAR;
            value = statement.GetHackedType(kyvo::desc::CanonicalType(type, statement.GetODBCVersion()));
        }
        if (NumericAttribute != nullptr)
            *NumericAttribute = static_cast<SQLLEN>(value);
        return statement.GetState();
    });
}

// --- Describing parameters

KYVO_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCount)
{
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        if (ParameterCount != nullptr) {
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
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        CHDescriptor* ipd = statement.GetIPD();
        if (ipd == nullptr || ParameterNumber == 0 ||
            ParameterNumber > static_cast<SQLUSMALLINT>(std::max<int16_t>(ipd->GetSQL_DESC_COUNT(), 0)))
            return statement.PushError(kSQLState_07009);
        AttributesPage* record = ipd->GetRecord(static_cast<int16_t>(ParameterNumber));
        if (record == nullptr)
            return statement.PushError(kSQLState_07009);
        int32_t type = record->GetConciseType();
        uint64_t size = static_cast<uint64_t>(std::max<int64_t>(record->GetOctetLength(), 0));
        int16_t digits = ipd->GetDecimalDigits(ParameterNumber);
        int32_t canonical = kyvo::desc::CanonicalType(type, statement.GetODBCVersion());
        if (canonical == -2) {
            size = 0;
            digits = 0;
        } else if (canonical == 1 || canonical == -8) {
            type = SQL_CHAR;
            size = 0;
            digits = 0;
        }
        if (DataType != nullptr)
            *DataType = static_cast<SQLSMALLINT>(type);
        if (ParameterSize != nullptr)
            *ParameterSize = size;
        if (DecimalDigits != nullptr)
            *DecimalDigits = digits;
        if (Nullable != nullptr)
            *Nullable = record->GetNullable();
        return statement.GetState();
    });
}
