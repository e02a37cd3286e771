#include "ODBCTypeInfo.h"

#include "StringUtils.h"
#include "VValueSingle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using qurn::VString;

namespace {

// The row numbers of aDatatypes that a DataType selects.
std::vector<int> Selected(int16_t inDataType, EodbcVersion inVersion, bool* outKnown = nullptr)
{
    std::vector<const DatatypeDescriptor*> rows;
    const bool known = ODBCTypeInfo::SelectDatatypes(inDataType, inVersion, rows);
    if (outKnown != nullptr)
        *outKnown = known;
    std::vector<int> numbers;
    for (const DatatypeDescriptor* row : rows)
        numbers.push_back(static_cast<int>(row - ODBCTypeInfo::aDatatypes));
    return numbers;
}

std::string Text(const qurn::VValueSingle* inValue)
{
    if (inValue == nullptr)
        return "<null>";
    VString text;
    inValue->GetString(text);
    return StringUtils::ToUTF8(text);
}

struct RowDeleter {
    void operator()(std::vector<qurn::VValueSingle*>* inRow) const { ODBCTypeInfo::DeleteRow(inRow); }
};
using RowPtr = std::unique_ptr<std::vector<qurn::VValueSingle*>, RowDeleter>;

} // namespace

TEST(ODBCTypeInfoTest, DataTypesSelectRows)
{
    EXPECT_EQ(Selected(0, kODBCVersion3).size(), 16u);
    const std::tuple<int16_t, EodbcVersion, std::vector<int>> cases[] = {
        {4, kODBCVersion3, {5}},       // SQL_INTEGER: INT32
        {12, kODBCVersion3, {1}},      // SQL_VARCHAR: TEXT of type 12
        {1, kODBCVersion3, {1}},       // SQL_CHAR: the same
        {-9, kODBCVersion3, {2}},      // SQL_WVARCHAR: TEXT of type -8
        {3, kODBCVersion3, {10}},      // SQL_DECIMAL: DOUBLE PRECISION of type 2
        {2, kODBCVersion3, {10}},
        {6, kODBCVersion3, {8, 9}},    // SQL_FLOAT is double precision: REAL and DOUBLE PRECISION
        {8, kODBCVersion3, {8, 9}},
        {7, kODBCVersion3, {}},        // SQL_REAL: the server has no 4-byte real
        {91, kODBCVersion3, {12}},
        {9, kODBCVersion2, {12}},      // ODBC 2's SQL_DATE
        {92, kODBCVersion3, {13}},
        {10, kODBCVersion2, {13}},
        {93, kODBCVersion3, {14}},
        {101, kODBCVersion3, {15}},    // every interval type
        {113, kODBCVersion3, {15}},
        {-85, kODBCVersion2, {15}},
        {-4, kODBCVersion3, {11}},     // SQL_LONGVARBINARY
        {-11, kODBCVersion3, {6}},
        {99, kODBCVersion3, {}},       // SQL_C_DEFAULT: known, no row
    };
    for (const auto& [dataType, version, rows] : cases) {
        bool known = false;
        EXPECT_EQ(Selected(dataType, version, &known), rows) << dataType << " version " << version;
        EXPECT_TRUE(known) << dataType;
    }
    bool known = true;
    EXPECT_TRUE(Selected(1000, kODBCVersion3, &known).empty());
    EXPECT_FALSE(known);
}

TEST(ODBCTypeInfoTest, RowsCarryTheTableAndTheDescriptorSizes)
{
    const int32_t sizes[] = {1, 256, 256, 3, 5, 10, 36, 19, 15, 15, 10, 0, 10, 12, 23, 10};
    for (int i = 0; i < ODBCTypeInfo::kDatatypeCount; ++i) {
        const DatatypeDescriptor& d = ODBCTypeInfo::aDatatypes[i];
        SCOPED_TRACE(i);
        RowPtr row(ODBCTypeInfo::CreateDatatypeRow(d, false));
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->size(), 20u);
        const auto& v = *row;
        EXPECT_EQ(Text(v[0]), "0");
        EXPECT_EQ(Text(v[1]), Text(v[13])); // TYPE_NAME, LOCAL_TYPE_NAME
        EXPECT_EQ(v[2]->GetWord(), d.fType);
        EXPECT_EQ(v[3]->GetLong(), sizes[i]);
        const bool text = d.fType == 12 || d.fType == -8;
        EXPECT_EQ(Text(v[4]), text ? "'" : "<null>");
        EXPECT_EQ(Text(v[5]), text ? "'" : "<null>");
        EXPECT_EQ(v[6], nullptr);
        EXPECT_EQ(v[7]->GetWord(), 2);
        // SQL_DATETIME or SQL_INTERVAL with a subcode, or the type with none.
        const bool datetime = d.fType == 91 || d.fType == 92 || d.fType == 93 || d.fType == 110;
        EXPECT_EQ(v[16]->GetWord(), datetime ? (d.fType == 110 ? 10 : 9) : d.fType);
        EXPECT_EQ(v[17] == nullptr, !datetime);
        EXPECT_EQ(v[18]->GetLong(), 10);
        EXPECT_EQ(v[19]->GetWord(), 10);
    }

    struct Expect {
        int row;
        const char* name;
        int16_t autoUnique, sqlDataType, subcode;
    };
    const Expect expects[] = {
        {0, "BOOLEAN", 0, -7, -1}, {5, "INT32", 1, 4, -1}, {12, "DATE", 0, 9, 1},
        {13, "TIME", 0, 9, 2},     {14, "TIMESTAMP", 0, 9, 3}, {15, "DURATION", 0, 10, 10},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        RowPtr row(ODBCTypeInfo::CreateDatatypeRow(ODBCTypeInfo::aDatatypes[e.row], false));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Text((*row)[1]), e.name);
        EXPECT_EQ((*row)[12]->GetWord(), e.autoUnique);
        EXPECT_EQ((*row)[16]->GetWord(), e.sqlDataType);
        EXPECT_EQ(Text((*row)[17]), e.subcode < 0 ? "<null>" : std::to_string(e.subcode));
    }
}

TEST(ODBCTypeInfoTest, OpenQueryMakesTextUnbounded)
{
    for (int i : {1, 2}) {
        RowPtr row(ODBCTypeInfo::CreateDatatypeRow(ODBCTypeInfo::aDatatypes[i], true));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ((*row)[3]->GetLong(), 2147483647);
    }
    RowPtr row(ODBCTypeInfo::CreateDatatypeRow(ODBCTypeInfo::aDatatypes[5], true));
    EXPECT_EQ((*row)[3]->GetLong(), 10);
}

TEST(ODBCTypeInfoTest, ColumnsAreNamedAndTyped)
{
    EXPECT_STREQ(ODBCTypeInfo::aColumns[0].fName, "TYPE_NAME");
    EXPECT_STREQ(ODBCTypeInfo::aColumns[18].fName, "INTERVAL_PRECISION");
    for (const ColumnDescriptor& column : ODBCTypeInfo::aColumns) {
        Eodbc3Type type = eType_None;
        int32_t size = 0;
        EXPECT_TRUE(ODBCParsing::GetType(VString(column.fTypeName), type, size, false)) << column.fName;
    }
}

// The catalog names a column's type as the type table lists it for the
// column's code: the server's name of each type is listed with its code,
// and a real among the doubles keeps its own name.
TEST(ODBCTypeInfoTest, TheCatalogsTypeNamesAreListedWithTheirCodes)
{
    const std::tuple<int32_t, Eodbc3Type, const char*> cases[] = {
        {-7, eType_BIT, "BOOLEAN"},       {12, eType_WCHAR, "TEXT"},       {12, eType_CHAR, "TEXT"},
        {-6, eType_TINYINT, "BYTE"},      {5, eType_SMALLINT, "INT16"},    {4, eType_INTEGER, "INT32"},
        {-5, eType_BIGINT, "INT64"},      {-11, eType_GUID, "UUID"},       {8, eType_REAL, "REAL"},
        {8, eType_DOUBLE, "DOUBLE PRECISION"}, {-2, eType_BINARY, "BINARY"}, {91, eType_DATE, "DATE"},
        {92, eType_TIME, "TIME"},         {93, eType_TIMESTAMP, "TIMESTAMP"}, {110, eType_INTERVAL, "DURATION"},
    };
    for (const auto& [code, valueType, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StringUtils::ToUTF8(ODBCTypeInfo::TypeName(code, valueType)), name);
        std::vector<const DatatypeDescriptor*> rows;
        ASSERT_TRUE(ODBCTypeInfo::SelectDatatypes(static_cast<int16_t>(code), kODBCVersion3, rows));
        bool listed = false;
        for (const DatatypeDescriptor* row : rows)
            listed = listed || (row->fType == code && StringUtils::ToUTF8(VString(row->fTypeName)) == name);
        EXPECT_TRUE(listed);
    }
}
