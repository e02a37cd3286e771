// ODBCTypeInfo.cpp - the type table behind SQLGetTypeInfoW.
#include "ODBCTypeInfo.h"

#include "CHDescriptor.h"
#include "CHStatement.h"
#include "VLong.h"
#include "VLong8.h"
#include "VString.h"
#include "VWord.h"

#include <memory>
#include <new>

namespace {

constexpr const wchar_t* kQuote = L"'";
// The verbose types of dates and times, and of intervals.
constexpr int16_t kSQLDatetime = 9;
constexpr int16_t kSQLInterval = 10;

// SQL_DATA_TYPE and SQL_DATETIME_SUB of the SQL type inCode: the verbose
// type and its subcode for dates, times and intervals, else the code itself
// and no subcode.
struct VerboseType {
    int16_t fType = 0;
    int16_t fSubcode = 0;
    bool fHasSubcode = false;
};

VerboseType VerboseOf(int32_t inCode)
{
    VerboseType verbose;
    const Eodbc3Type canonical = ODBCParsing::ODBC3Datatype(static_cast<int16_t>(inCode), kODBCVersion3);
    const int16_t type = CHDescriptor::GetVerboseDatetimeDatatypes(canonical, &verbose.fSubcode);
    verbose.fHasSubcode = type == kSQLDatetime || type == kSQLInterval;
    verbose.fType = verbose.fHasSubcode ? type : static_cast<int16_t>(inCode);
    return verbose;
}

} // namespace

// type, name, prefix, suffix, create params, nullable, case sensitive,
// searchable, unsigned, fixed precision and scale, auto unique, minimum and
// maximum scale, radix.
const DatatypeDescriptor ODBCTypeInfo::aDatatypes[kDatatypeCount] = {
    {-7, L"BOOLEAN", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
    // Text of any length: SQL_VARCHAR, as results and the catalog describe it.
    {12, L"TEXT", kQuote, kQuote, nullptr, 2, 1, 1, 0, 0, 0, 0, 0, 10},
    {-8, L"TEXT", kQuote, kQuote, nullptr, 2, 1, 1, 0, 0, 0, 0, 0, 10},
    {-6, L"BYTE", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {5, L"INT16", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {4, L"INT32", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {-11, L"UUID", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    {-5, L"INT64", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 1, 0, 0, 10},
    // The server's REAL holds 8-byte reals: a double-precision type.
    {8, L"REAL", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 0, 0, 0, 10},
    {8, L"DOUBLE PRECISION", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 0, 0, 0, 10},
    {2, L"DOUBLE PRECISION", nullptr, nullptr, nullptr, 2, 0, 2, 0, 0, 0, 0, 0, 10},
    {-2, L"BINARY", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
    {91, L"DATE", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
    // Times and time stamps have milliseconds: three fraction digits.
    {92, L"TIME", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 3, 3, 10},
    {93, L"TIMESTAMP", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 3, 3, 10},
    {110, L"DURATION", nullptr, nullptr, nullptr, 2, 0, 2, 1, 0, 0, 0, 0, 10},
};

const ColumnDescriptor ODBCTypeInfo::aColumns[kColumnCount] = {
    {"TYPE_NAME", "VK_TEXT"},
    {"DATA_TYPE", "VK_WORD"},
    {"COLUMN_SIZE", "VK_LONG"},
    {"LITERAL_PREFIX", "VK_TEXT"},
    {"LITERAL_SUFFIX", "VK_TEXT"},
    {"CREATE_PARAMS", "VK_TEXT"},
    {"NULLABLE", "VK_WORD"},
    {"CASE_SENSITIVE", "VK_WORD"},
    {"SEARCHABLE", "VK_WORD"},
    {"UNSIGNED_ATTRIBUTE", "VK_WORD"},
    {"FIXED_PREC_SCALE", "VK_WORD"},
    {"AUTO_UNIQUE_VALUE", "VK_WORD"},
    {"LOCAL_TYPE_NAME", "VK_TEXT"},
    {"MINIMUM_SCALE", "VK_WORD"},
    {"MAXIMUM_SCALE", "VK_WORD"},
    {"SQL_DATA_TYPE", "VK_WORD"},
    {"SQL_DATETIME_SUB", "VK_WORD"},
    {"NUM_PREC_RADIX", "VK_LONG"},
    {"INTERVAL_PRECISION", "VK_WORD"},
};

bool ODBCTypeInfo::SelectDatatypes(int16_t inDataType, EodbcVersion inVersion,
                                   std::vector<const DatatypeDescriptor*>& outRows)
{
    outRows.clear();
    if (inDataType == 0) { // SQL_ALL_TYPES
        for (const DatatypeDescriptor& row : aDatatypes)
            outRows.push_back(&row);
        return true;
    }
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(inDataType, inVersion);
    if (type == eType_None)
        return false;
    // Every type the server has for that SQL type.
    for (const DatatypeDescriptor& row : aDatatypes) {
        if (ODBCParsing::ODBC3Datatype(static_cast<int16_t>(row.fType), kODBCVersion3) == type)
            outRows.push_back(&row);
    }
    return true;
}

std::vector<qurn::VValueSingle*>* ODBCTypeInfo::CreateDatatypeRow(const DatatypeDescriptor& inRow, bool inOpenQuery,
                                                                  int32_t inShown)
{
    auto* row = new (std::nothrow) std::vector<qurn::VValueSingle*>;
    if (row == nullptr)
        return nullptr;
    bool failed = false;
    auto add = [&](qurn::VValueSingle* inValue, bool inMayBeNull = false) {
        if (inValue == nullptr && !inMayBeNull)
            failed = true;
        row->push_back(inValue);
    };
    auto text = [&](const wchar_t* inText) {
        if (inText == nullptr)
            add(nullptr, true);
        else
            add(new qurn::VString(inText));
    };
    auto word = [&](int32_t inValue) { add(new qurn::VWord(static_cast<int16_t>(inValue))); };

    const Eodbc3Type canonical = ODBCParsing::ODBC3Datatype(static_cast<int16_t>(inRow.fType), kODBCVersion3);
    const VerboseType verbose = VerboseOf(inRow.fType);
    try {
        row->reserve(kColumnCount + 1);
        add(new qurn::VLong8(0));
        text(inRow.fTypeName);
        word(inShown != 0 ? inShown : inRow.fType);
        add(new qurn::VLong(CHDescriptor::GetColumnDigitsWidth(canonical, inOpenQuery)));
        text(inRow.fLiteralPrefix);
        text(inRow.fLiteralSuffix);
        text(inRow.fCreateParams);
        word(inRow.fNullable);
        word(inRow.fCaseSensitive);
        word(inRow.fSearchable);
        word(inRow.fUnsignedAttribute);
        word(inRow.fFixedPrecScale);
        word(inRow.fAutoUniqueValue);
        text(inRow.fTypeName);
        word(inRow.fMinimumScale);
        word(inRow.fMaximumScale);
        word(verbose.fType);
        if (verbose.fHasSubcode)
            word(verbose.fSubcode);
        else
            add(nullptr, true); // no subcode but for dates, times and intervals
        add(new qurn::VLong(inRow.fNumPrecRadix));
        word(10); // INTERVAL_PRECISION
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) {
        DeleteRow(row);
        return nullptr;
    }
    return row;
}

qurn::VString ODBCTypeInfo::TypeName(int32_t inCode, Eodbc3Type inValueType)
{
    const Eodbc3Type type = ODBCParsing::ODBC3Datatype(static_cast<int16_t>(inCode), kODBCVersion3);
    const std::unique_ptr<qurn::VString> own(ODBCParsing::CreateTypeNameForRequest(inValueType));
    const wchar_t* first = nullptr;
    for (const DatatypeDescriptor& row : aDatatypes) {
        if (ODBCParsing::ODBC3Datatype(static_cast<int16_t>(row.fType), kODBCVersion3) != type)
            continue;
        const qurn::VString name(row.fTypeName);
        if (own != nullptr && name.EqualToStringRaw(*own))
            return name;
        if (first == nullptr)
            first = row.fTypeName;
    }
    return first != nullptr ? qurn::VString(first) : qurn::VString();
}

ShownTypeFields ShowType(CSQLHandle& inHandle, int32_t inCode)
{
    ShownTypeFields fields;
    fields.fDataType = inHandle.ShownType(inCode);
    const VerboseType verbose = VerboseOf(inCode);
    fields.fSubcode = verbose.fSubcode;
    fields.fHasSubcode = verbose.fHasSubcode;
    // ODBC 3's verbose type; the compatibility flag shows the one code in both.
    fields.fSQLDataType = inHandle.GetMSAccessFlag() ? fields.fDataType : verbose.fType;
    return fields;
}

void ODBCTypeInfo::DeleteRow(std::vector<qurn::VValueSingle*>* inRow)
{
    if (inRow == nullptr)
        return;
    for (qurn::VValueSingle* value : *inRow)
        delete value;
    delete inRow;
}

int16_t internalSQLGetTypeInfo(CHStatement* inStatement, int16_t inDataType)
{
    if (inStatement == nullptr)
        return kSQL_INVALID_HANDLE;
    std::vector<const DatatypeDescriptor*> rows;
    if (!ODBCTypeInfo::SelectDatatypes(inDataType, inStatement->GetODBCVersion(), rows))
        return inStatement->PushError(kSQLState_HY004);
    if (inStatement->IsStateClear())
        inStatement->BuildEmptyResultSet(ODBCTypeInfo::aColumns, ODBCTypeInfo::kColumnCount);
    for (const DatatypeDescriptor* row : rows) {
        if (!inStatement->IsStateClear())
            break;
        AddDatatypeRow(*inStatement, *row);
    }
    return inStatement->GetState();
}

void AddDatatypeRow(CHStatement& ioStatement, const DatatypeDescriptor& inRow)
{
    std::vector<qurn::VValueSingle*>* row =
        ODBCTypeInfo::CreateDatatypeRow(inRow, ioStatement.GetOpenQueryFlag(), ioStatement.ShownType(inRow.fType));
    if (row == nullptr) {
        ioStatement.PushError(kSQLState_HY001, "Memory allocation error.\nCan't allocate a row.");
        return;
    }
    // The result keeps copies of the values.
    ioStatement.AddToRowSet(row);
    ODBCTypeInfo::DeleteRow(row);
}
