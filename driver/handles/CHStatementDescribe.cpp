// CHStatementDescribe.cpp - what the statement tells about its result columns
// and parameters, read from its implementation descriptors.
#include "CHStatement.h"

#include "CHDescriptor.h"
#include "DescriptorTypes_p.h"

#include <algorithm>

namespace {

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

int16_t ClampRecord(uint16_t inNumber) { return static_cast<int16_t>(std::min<uint16_t>(inNumber, 32767)); }

// The fields SQLColAttribute answers: ODBC 3's, the ODBC 2 column attributes
// 0 to 18 (SQL_COLUMN_COUNT to SQL_COLUMN_LABEL, which share the numbers 2, 6
// and 8 to 18 with ODBC 3's), and the other fields of an IRD record.
bool IsColumnAttribute(uint16_t inField)
{
    switch (inField) {
    case 26:   // SQL_DESC_DATETIME_INTERVAL_PRECISION
    case 33:   // SQL_DESC_PARAMETER_TYPE
    case 35:   // SQL_DESC_ROWVER
    case 1004: // SQL_DESC_OCTET_LENGTH_PTR
    case 1007: // SQL_DESC_DATETIME_INTERVAL_CODE
    case 1009: // SQL_DESC_INDICATOR_PTR
    case 1010: // SQL_DESC_DATA_PTR
    case 1001: // SQL_DESC_COUNT
    case 1002: // SQL_DESC_TYPE
    case 1003: // SQL_DESC_LENGTH
    case 1005: // SQL_DESC_PRECISION
    case 1006: // SQL_DESC_SCALE
    case 1008: // SQL_DESC_NULLABLE
    case 1011: // SQL_DESC_NAME
    case 1012: // SQL_DESC_UNNAMED
    case 1013: // SQL_DESC_OCTET_LENGTH
    case 22:   // SQL_DESC_BASE_COLUMN_NAME
    case 23:   // SQL_DESC_BASE_TABLE_NAME
    case 27:   // SQL_DESC_LITERAL_PREFIX
    case 28:   // SQL_DESC_LITERAL_SUFFIX
    case 29:   // SQL_DESC_LOCAL_TYPE_NAME
    case 32:   // SQL_DESC_NUM_PREC_RADIX
        return true;
    default:
        return inField <= 18;
    }
}

} // namespace

bool CHStatement::DescribeCol(uint16_t inColumn, SColumnDescription& outDescription)
{
    CHDescriptor* ird = GetIRD();
    if (ird == nullptr) {
        PushError(kSQLState_HY000, "Unrecoverable error: No ImplementationRowDescriptor.");
        return false;
    }
    int16_t column = ClampRecord(inColumn);
    // A column outside the IRD: its errors reach this statement through it.
    AttributeValue* name = ird->GetAttributePtr(1011 /* SQL_DESC_NAME */, column, eAccess_DriverRead);
    AttributesPage* record = ird->GetRecord(column);
    if (name == nullptr || record == nullptr)
        return false;
    outDescription.fName = *name->fText;
    if (record->fUTF8Pending)
        _CountTextCharacters();
    int16_t type = record->GetConciseType();
    // A result's text is wide on the wire (its values' type), whatever SQL
    // type describes it.
    const bool wide = record->fValueType == eType_WCHAR || kyvo::desc::CanonicalType(type, GetODBCVersion()) == eType_WCHAR;
    if (GetWindevFlag() && wide) {
        outDescription.fType = 1; // SQL_CHAR
        outDescription.fSize = 255;
    } else if (GetOpenQueryFlag() && wide) {
        outDescription.fType = -1; // SQL_LONGVARCHAR
        outDescription.fSize = 65535;
    } else {
        outDescription.fType = static_cast<int16_t>(wide ? 12 /* SQL_VARCHAR */ : ShownType(type));
        // The column size, which a result's description keeps in SQL_DESC_LENGTH.
        outDescription.fSize = static_cast<uint64_t>(std::max<int64_t>(record->GetLength(), 0));
    }
    outDescription.fDecimalDigits = ird->GetDecimalDigits(static_cast<uint16_t>(column));
    outDescription.fNullable = record->GetNullable();
    return true;
}

int CHStatement::ColAttribute(uint16_t inColumn, uint16_t inField, qurn::VString& outText, int64_t& outNumber)
{
    // The ODBC 2 column attributes. ODBC 2's length is the octet length, its
    // precision the column size (SQL_DESC_LENGTH, where SQL_DESC_PRECISION
    // holds a time's fraction digits), its scale the decimal digits.
    int32_t field = inField;
    switch (inField) {
    case 0: field = CHDescriptor::kField_Count; break;
    case 1: field = 1011; break; // SQL_DESC_NAME
    case 2: field = 2; break;    // SQL_DESC_CONCISE_TYPE
    case 3: field = 1013; break; // SQL_DESC_OCTET_LENGTH
    case 4: field = 1003; break; // SQL_DESC_LENGTH
    case 5: field = 1006; break; // SQL_DESC_SCALE, then the decimal digits
    case 7: field = 1008; break; // SQL_DESC_NULLABLE
    case 15: field = 23; break;  // SQL_DESC_BASE_TABLE_NAME
    default: break;
    }
    if (!IsColumnAttribute(inField)) {
        PushError(kSQLState_HY091);
        return kColAttribute_Failed;
    }
    CHDescriptor* ird = GetIRD();
    if (ird == nullptr) {
        PushError(kSQLState_HY000, "Unrecoverable error: No ImplementationRowDescriptor.");
        return kColAttribute_Failed;
    }
    // A field the IRD cannot give says why (07009 for a column it does not
    // have) through the records it reports on this statement.
    const int32_t before = CountDiagRecs();
    AttributeValue* slot = ird->GetAttributePtr(field, ClampRecord(inColumn), eAccess_AppRead);
    if (slot == nullptr) {
        if (CountDiagRecs() == before)
            PushError(kSQLState_HY001, "Can't get the attribute/option value.");
        return kColAttribute_Failed;
    }
    if (slot->fKind == kAttrKind_Text) {
        outText = *slot->fText;
        return kColAttribute_Text;
    }
    int64_t value = SlotAsInteger(*slot);
    if (inField == 5) // SQL_COLUMN_SCALE: a time's fraction digits too
        value = ird->GetDecimalDigits(static_cast<uint16_t>(ClampRecord(inColumn)));
    if (field == 2) {
        // The type SQLDescribeCol answers: date and time types as the
        // application's version and compatibility flags want them.
        int32_t type = static_cast<int32_t>(value);
        if (kyvo::desc::CanonicalType(type, GetODBCVersion()) == eType_WCHAR)
            type = 12; // SQL_VARCHAR
        value = ShownType(type);
    }
    outNumber = value;
    return kColAttribute_Number;
}

bool CHStatement::DescribeParam(uint16_t inNumber, SColumnDescription& outDescription)
{
    CHDescriptor* ipd = GetIPD();
    int16_t count = ipd != nullptr ? ipd->GetSQL_DESC_COUNT() : 0;
    AttributesPage* record = ipd != nullptr ? ipd->GetRecord(ClampRecord(inNumber)) : nullptr;
    if (inNumber == 0 || static_cast<int32_t>(inNumber) > count || record == nullptr) {
        PushError(kSQLState_07009);
        return false;
    }
    int32_t type = record->GetConciseType();
    outDescription.fType = static_cast<int16_t>(type);
    outDescription.fSize = static_cast<uint64_t>(std::max<int64_t>(record->GetOctetLength(), 0));
    outDescription.fDecimalDigits = ipd->GetDecimalDigits(inNumber);
    outDescription.fNullable = record->GetNullable();
    int32_t canonical = kyvo::desc::CanonicalType(type, GetODBCVersion());
    if (canonical == eType_None || canonical == eType_DEFAULT) {
        // The server described nothing (kyvo-liteserver never does): a text of
        // the driver's text size, which a parameter bound with this
        // description takes, and any value converts to.
        outDescription.fType = 12; // SQL_VARCHAR
        outDescription.fSize = static_cast<uint64_t>(CHDescriptor::GetColumnDigitsWidth(eType_CHAR, GetOpenQueryFlag()));
        outDescription.fDecimalDigits = 0;
        outDescription.fNullable = 2; // SQL_NULLABLE_UNKNOWN
    } else if (canonical == eType_BINARY) {
        outDescription.fSize = 0;
        outDescription.fDecimalDigits = 0;
    } else if (canonical == eType_CHAR || canonical == eType_WCHAR) {
        outDescription.fType = 1; // SQL_CHAR
        outDescription.fSize = 0;
        outDescription.fDecimalDigits = 0;
    }
    return true;
}
