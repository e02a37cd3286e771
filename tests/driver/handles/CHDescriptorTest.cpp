#include "CHDescriptor.h"

#include "DescriptorTestSupport_p.h"
#include "StringUtils.h"

#include <sql.h>
#include <sqlext.h>

#include <cwchar>

using namespace desctest;

namespace {

class CHDescriptorTest : public StatementFixture {};

struct ConciseCase {
    const char* fName;
    int32_t fType;
    int64_t fRadix;
    int64_t fDisplay;
    int64_t fPrecision;
    int64_t fVerboseType;
    int64_t fSubcode;
};

} // namespace

TEST_F(CHDescriptorTest, CountGrowsAndShrinksTheRecords)
{
    CHDescriptor* desc = NewDescriptor();
    EXPECT_EQ(Field(desc, 0, SQL_DESC_COUNT), 0);
    EXPECT_NE(desc->GetRecord(0), nullptr); // the bookmark record
    EXPECT_EQ(desc->GetRecord(1), nullptr);

    SetField(desc, 0, SQL_DESC_COUNT, 3);
    EXPECT_EQ(desc->GetSQL_DESC_COUNT(), 3);
    EXPECT_NE(desc->GetRecord(3), nullptr);
    SetField(desc, 0, SQL_DESC_COUNT, 1);
    EXPECT_EQ(desc->GetSQL_DESC_COUNT(), 1);
    EXPECT_EQ(desc->GetRecord(2), nullptr);
    SetField(desc, 0, SQL_DESC_COUNT, -5);
    EXPECT_EQ(desc->GetSQL_DESC_COUNT(), 0);
    EXPECT_NE(desc->GetRecord(0), nullptr);
    EXPECT_EQ(Field(desc, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
    EXPECT_EQ(Field(fStmt->GetImplicitARD(), 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);
}

TEST_F(CHDescriptorTest, ConciseTypeSetsTheFieldsItImplies)
{
    const ConciseCase cases[] = {
        {"integer", SQL_INTEGER, 2, 10, 10, SQL_INTEGER, 0},
        {"numeric", SQL_NUMERIC, 10, 15, 16, SQL_NUMERIC, 0},
        {"decimal is numeric", SQL_DECIMAL, 10, 15, 16, SQL_DECIMAL, 0},
        {"char takes the octet length", SQL_CHAR, 0, 40, 40, SQL_CHAR, 0},
        {"wide char too", SQL_WCHAR, 0, 40, 40, SQL_WCHAR, 0},
        {"binary too", SQL_VARBINARY, 0, 40, 40, SQL_VARBINARY, 0},
        {"float is double precision", SQL_FLOAT, 10, 15, 53, SQL_FLOAT, 0},
        {"real", SQL_REAL, 10, 15, 24, SQL_REAL, 0},
        {"bigint", SQL_BIGINT, 2, 19, 19, SQL_BIGINT, 0},
        {"bit", SQL_BIT, 2, 5, 1, SQL_BIT, 0},
        {"guid", SQL_GUID, 2, 32, 32, SQL_GUID, 0},
        {"date", SQL_TYPE_DATE, 0, 10, 0, SQL_DATETIME, SQL_CODE_DATE},
        {"time", SQL_TYPE_TIME, 0, 8, 0, SQL_DATETIME, SQL_CODE_TIME},
        {"timestamp", SQL_TYPE_TIMESTAMP, 0, 20, 0, SQL_DATETIME, SQL_CODE_TIMESTAMP},
        {"default on a row descriptor", SQL_C_DEFAULT, 4, 0, 0, SQL_C_DEFAULT, 0},
    };
    CHDescriptor* ard = fStmt->GetImplicitARD();
    ard->SetSQL_DESC_COUNT(1);
    for (const ConciseCase& c : cases) {
        SCOPED_TRACE(c.fName);
        SetField(ard, 1, SQL_DESC_OCTET_LENGTH, 40);
        SetField(ard, 1, SQL_DESC_CONCISE_TYPE, c.fType);
        ASSERT_EQ(ard->GetState(), kSQL_SUCCESS) << LastText(*ard);
        EXPECT_EQ(Field(ard, 1, SQL_DESC_CONCISE_TYPE), c.fType); // reads back as set
        EXPECT_EQ(Field(ard, 1, SQL_DESC_NUM_PREC_RADIX), c.fRadix);
        EXPECT_EQ(Field(ard, 1, SQL_DESC_DISPLAY_SIZE), c.fDisplay);
        EXPECT_EQ(Field(ard, 1, SQL_DESC_PRECISION), c.fPrecision);
        EXPECT_EQ(Field(ard, 1, SQL_DESC_TYPE), c.fVerboseType);
        EXPECT_EQ(Field(ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE), c.fSubcode);
    }
}

TEST_F(CHDescriptorTest, VerboseTypeWithSubcodeMakesTheConciseType)
{
    CHDescriptor* desc = NewDescriptor();
    SetField(desc, 1, SQL_DESC_TYPE, SQL_DATETIME);
    SetField(desc, 1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP);
    EXPECT_EQ(Field(desc, 1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
    SetField(desc, 1, SQL_DESC_TYPE, SQL_C_SLONG);
    EXPECT_EQ(Field(desc, 1, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);

    // A verbose type left without its subcode cannot be bound.
    int32_t buffer = 0;
    SetField(desc, 2, SQL_DESC_TYPE, SQL_DATETIME);
    SetField(desc, 2, SQL_DESC_DATA_PTR, reinterpret_cast<intptr_t>(&buffer));
    EXPECT_EQ(States(*desc), (std::vector<std::string>{"HY021"}));
    EXPECT_EQ(desc->GetRecord(2)->GetDataPtr(), nullptr);
    SetField(desc, 2, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE);
    SetField(desc, 2, SQL_DESC_DATA_PTR, reinterpret_cast<intptr_t>(&buffer));
    EXPECT_EQ(desc->GetState(), kSQL_SUCCESS);
    EXPECT_EQ(desc->GetRecord(2)->GetDataPtr(), &buffer);
}

TEST_F(CHDescriptorTest, RefusedTypesStoreNothing)
{
    CHDescriptor* apd = fStmt->GetImplicitAPD();
    apd->SetSQL_DESC_COUNT(1);
    SetField(apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_LONG);
    SetField(apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_DEFAULT);
    EXPECT_EQ(apd->GetState(), kSQL_ERROR);
    EXPECT_EQ(States(*apd), (std::vector<std::string>{"HY003"}));
    EXPECT_EQ(LastText(*apd), "SQL_C_DEFAULT supported only for row descriptors.");
    SetField(apd, 1, SQL_DESC_CONCISE_TYPE, -50);
    EXPECT_EQ(LastText(*apd), "The parameter Type wasn't a valid data type.");
    EXPECT_EQ(Field(apd, 1, SQL_DESC_CONCISE_TYPE), SQL_C_LONG);
}

TEST_F(CHDescriptorTest, FieldsTheApplicationOnlyReads)
{
    CHDescriptor* ard = fStmt->GetImplicitARD();
    ard->SetSQL_DESC_COUNT(1);
    SetField(ard, 1, SQL_DESC_NULLABLE, 1);
    EXPECT_EQ(States(*ard), (std::vector<std::string>{"HY092", "HY092"}));
    ard->FlushErrors();
    EXPECT_EQ(Field(ard, 1, SQL_DESC_NULLABLE), 0);
    EXPECT_EQ(ard->GetState(), kSQL_SUCCESS);
    // Alloc type is read-only; the IRD is read-only as a whole.
    SetField(ard, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_USER);
    EXPECT_EQ(States(*ard), (std::vector<std::string>{"HY091"}));
    SetField(fStmt->GetImplicitIRD(), 0, SQL_DESC_COUNT, 2);
    EXPECT_EQ(States(*fStmt->GetImplicitIRD()), (std::vector<std::string>{"HY016"}));
    SetField(ard, 1, SQL_DESC_MAXIMUM_SCALE, 2);
    EXPECT_EQ(States(*ard), (std::vector<std::string>{"HY092"}));
}

TEST_F(CHDescriptorTest, RecordsOutsideTheCount)
{
    CHDescriptor* desc = NewDescriptor();
    desc->FlushErrors();
    EXPECT_EQ(Field(desc, 2, SQL_DESC_CONCISE_TYPE), 0);
    EXPECT_EQ(States(*desc), (std::vector<std::string>{"07009", "HY092", "HY001"}));
    // Writing a field past the count makes the records up to it.
    SetField(desc, 2, SQL_DESC_OCTET_LENGTH, 12);
    EXPECT_EQ(desc->GetState(), kSQL_SUCCESS);
    EXPECT_EQ(desc->GetSQL_DESC_COUNT(), 2);
    EXPECT_EQ(Field(desc, 2, SQL_DESC_OCTET_LENGTH), 12);
}

TEST_F(CHDescriptorTest, TextFieldsRoundTripAndOwnTheirText)
{
    CHDescriptor* desc = NewDescriptor();
    const wchar_t name[] = L"colonne_\u00e9";
    desc->SetAttribute(SQL_DESC_NAME, const_cast<wchar_t*>(name), SQL_NTS, 1, eAccess_AppWrite);
    ASSERT_EQ(desc->GetState(), kSQL_SUCCESS);
    wchar_t out[32] = {};
    int64_t length = sizeof(out);
    desc->GetAttribute(SQL_DESC_NAME, out, length, 1, eAccess_AppRead);
    EXPECT_STREQ(out, name);
    EXPECT_EQ(length, static_cast<int64_t>(std::wcslen(name) * 4));
}

TEST_F(CHDescriptorTest, HeaderFieldsAreTheStatementsAttributes)
{
    CHDescriptor* ard = fStmt->GetImplicitARD();
    CHDescriptor* apd = fStmt->GetImplicitAPD();
    EXPECT_EQ(Field(ard, 0, SQL_DESC_ARRAY_SIZE), 1);

    // Written through a descriptor, stored in the statement (it used to be
    // accepted and dropped).
    SetField(ard, 0, SQL_DESC_ARRAY_SIZE, 20);
    EXPECT_EQ(ard->GetState(), kSQL_SUCCESS);
    EXPECT_EQ(fStmt->GetRowArraySize(), 20u);
    SQLULEN fetched = 0;
    SQLULEN processed = 0;
    SQLUSMALLINT statuses[4] = {};
    SQLUSMALLINT operations[4] = {};
    // The IRD takes the two pointers the fetch reports through, and nothing else.
    CHDescriptor* ird = fStmt->GetImplicitIRD();
    SetField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, reinterpret_cast<intptr_t>(&fetched));
    SetField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, reinterpret_cast<intptr_t>(statuses));
    EXPECT_EQ(ird->GetState(), kSQL_SUCCESS);
    EXPECT_EQ(fStmt->GetAttributePointer(SQL_ATTR_ROWS_FETCHED_PTR), &fetched);
    EXPECT_EQ(fStmt->GetAttributePointer(SQL_ATTR_ROW_STATUS_PTR), statuses);
    SetField(ird, 0, SQL_DESC_BIND_TYPE, 8);
    EXPECT_EQ(States(*ird), (std::vector<std::string>{"HY016"}));
    ird->FlushErrors();
    // Each descriptor's status array is its own attribute.
    SetField(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, reinterpret_cast<intptr_t>(operations));
    EXPECT_EQ(fStmt->GetAttributePointer(SQL_ATTR_ROW_OPERATION_PTR), operations);
    EXPECT_EQ(fStmt->GetAttributePointer(SQL_ATTR_ROW_STATUS_PTR), statuses);
    SetField(fStmt->GetImplicitIPD(), 0, SQL_DESC_ARRAY_STATUS_PTR, reinterpret_cast<intptr_t>(statuses));
    SetField(apd, 0, SQL_DESC_ARRAY_STATUS_PTR, reinterpret_cast<intptr_t>(operations));
    EXPECT_EQ(fStmt->GetAttributePointer(SQL_ATTR_PARAM_STATUS_PTR), statuses);
    EXPECT_EQ(fStmt->GetAttributePointer(SQL_ATTR_PARAM_OPERATION_PTR), operations);
    SetField(fStmt->GetImplicitIPD(), 0, SQL_DESC_ROWS_PROCESSED_PTR, reinterpret_cast<intptr_t>(&processed));
    EXPECT_EQ(fStmt->GetAttributePointer(SQL_ATTR_PARAMS_PROCESSED_PTR), &processed);
    SetField(apd, 0, SQL_DESC_BIND_TYPE, 24);
    EXPECT_EQ(fStmt->GetAttributeValue(SQL_ATTR_PARAM_BIND_TYPE), 24);
    EXPECT_EQ(Field(apd, 0, SQL_DESC_BIND_TYPE), 24);

    // The statement's own checks apply, and are reported on the descriptor.
    SetField(apd, 0, SQL_DESC_ARRAY_SIZE, 5);
    EXPECT_EQ(apd->GetState(), kSQL_ERROR);
    EXPECT_EQ(States(*apd), (std::vector<std::string>{"HYC00"}));
    EXPECT_EQ(Field(apd, 0, SQL_DESC_ARRAY_SIZE), 0);

    // The IRD cannot reach the array size.
    ird->FlushErrors();
    Field(ird, 0, SQL_DESC_ARRAY_SIZE);
    EXPECT_EQ(ird->GetState(), kSQL_ERROR);
    EXPECT_EQ(LastText(*ird), "Can't get the attribute/option value.");

    // A descriptor the application allocated keeps its own, from the start.
    CHDescriptor* unused = NewDescriptor();
    EXPECT_EQ(Field(unused, 0, SQL_DESC_ARRAY_SIZE), 1);
    EXPECT_EQ(Field(unused, 0, SQL_DESC_BIND_TYPE), SQL_BIND_BY_COLUMN);
    EXPECT_EQ(unused->GetState(), kSQL_SUCCESS);
}

TEST_F(CHDescriptorTest, RowsFetchedAreWrittenAtFullWidth)
{
    SQLULEN fetched = ~static_cast<SQLULEN>(0);
    fStmt->SetAttribute(SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0, 0, eAccess_AppWrite);
    fStmt->GetImplicitIRD()->UpdateSQL_ATTR_ROWS_FETCHED_PTR(0x100000002ULL);
    EXPECT_EQ(fetched, 0x100000002ULL);
    fStmt->GetImplicitIRD()->UpdateSQL_ATTR_ROWS_FETCHED_PTR(3);
    EXPECT_EQ(fetched, 3u);
}

TEST_F(CHDescriptorTest, BindFillsTheRecord)
{
    CHDescriptor* ard = fStmt->GetImplicitARD();
    ard->SetSQL_DESC_COUNT(4);
    int32_t data = 0;
    SQLLEN indicator = 0;
    ard->Bind(1, SQL_C_LONG, &data, 0, &indicator);
    AttributesPage& r = *ard->GetRecord(1);
    EXPECT_EQ(r.GetDataPtr(), &data);
    EXPECT_EQ(r.GetIndicatorPtr(), &indicator);
    EXPECT_EQ(r.GetOctetLengthPtr(), &indicator);
    EXPECT_EQ(r.GetNullable(), 1);
    EXPECT_EQ(Field(ard, 1, SQL_DESC_TYPE), SQL_INTEGER);
    EXPECT_EQ(Field(ard, 1, SQL_DESC_UNSIGNED), 0);
    EXPECT_EQ(r.GetOctetLength(), 4);
    EXPECT_EQ(StringUtils::ToUTF8(*r[kDesc_TypeName].fText), "INT32");

    // Unsigned C types stay unsigned.
    ard->Bind(2, SQL_C_ULONG, &data, 0, &indicator);
    EXPECT_EQ(Field(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_ULONG);
    EXPECT_EQ(Field(ard, 2, SQL_DESC_UNSIGNED), 1);

    // Text takes the buffer length; a timestamp the structure's size.
    char text[50];
    ard->Bind(3, SQL_C_CHAR, text, sizeof(text), &indicator);
    EXPECT_EQ(Field(ard, 3, SQL_DESC_OCTET_LENGTH), 50);
    EXPECT_EQ(Field(ard, 3, SQL_DESC_PRECISION), 50);
    SQL_TIMESTAMP_STRUCT ts;
    ard->Bind(4, SQL_C_TYPE_TIMESTAMP, &ts, 0, nullptr);
    EXPECT_EQ(Field(ard, 4, SQL_DESC_LENGTH), 16);
    EXPECT_EQ(Field(ard, 4, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(Field(ard, 4, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
    ard->Bind(0, SQL_C_BOOKMARK, &data, 0, nullptr);
    EXPECT_EQ(Field(ard, 0, SQL_DESC_NULLABLE), 0);
}

TEST_F(CHDescriptorTest, DescriptorErrorsReachTheStatement)
{
    CHDescriptor* ard = fStmt->GetImplicitARD();
    Field(ard, 7, SQL_DESC_TYPE);
    EXPECT_EQ(ard->GetState(), kSQL_ERROR);
    EXPECT_EQ(fStmt->GetState(), kSQL_ERROR);
    EXPECT_EQ(States(*fStmt), States(*ard));
    // Clearing the statement clears its descriptors.
    fStmt->FlushErrors();
    EXPECT_EQ(ard->CountDiagRecs(), 0);
}

TEST_F(CHDescriptorTest, StaticTypeHelpers)
{
    int16_t subcode = -1;
    EXPECT_EQ(CHDescriptor::GetVerboseDatetimeDatatypes(91, &subcode), 9);
    EXPECT_EQ(subcode, 1);
    EXPECT_EQ(CHDescriptor::GetVerboseDatetimeDatatypes(92, &subcode), 9);
    EXPECT_EQ(subcode, 2);
    EXPECT_EQ(CHDescriptor::GetVerboseDatetimeDatatypes(110, &subcode), 10);
    EXPECT_EQ(subcode, 10);
    EXPECT_EQ(CHDescriptor::GetVerboseDatetimeDatatypes(4, &subcode), 4);
    EXPECT_EQ(subcode, 0);
    EXPECT_EQ(CHDescriptor::GetVerboseDatetimeDatatypes(93, nullptr), 9);
    EXPECT_EQ(CHDescriptor::GetColumnDigitsWidth(-8, true), 2147483647);
    EXPECT_EQ(CHDescriptor::GetColumnDigitsWidth(-8, false), 256);
    EXPECT_EQ(CHDescriptor::GetColumnDigitsWidth(4, false), 10);
    EXPECT_EQ(CHDescriptor::GetColumnDigitsWidth(93, false), 23);
    EXPECT_EQ(CHDescriptor::GetColumnDigitsWidth(42, false), 0);
}
