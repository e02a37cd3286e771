// Descriptors and statement attributes through the built driver, as an
// application reaches them.
#include "DriverLibrary.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Tests reach the driver through this one shared instance, so what they check is the exported
// functions and not internal classes.
DriverLibrary& D() { return DriverLibrary::Get(); }

// Collects the SQLSTATEs of a handle by reading records 1, 2 and so on until one does not come
// back with SQL_SUCCESS; a handle without records gives an empty vector. Comparing the whole list
// also catches surplus records. Read it right after the call under test, because the next ODBC
// call on the same handle replaces its diagnostics.
std::vector<std::wstring> States(SQLSMALLINT type, SQLHANDLE handle)
{
    std::vector<std::wstring> states;
    for (SQLSMALLINT n = 1;; ++n) {
        DiagRecord record = GetDiag(type, handle, n);
        if (record.fResult != SQL_SUCCESS)
            break;
        // Inserting at the front reverses the driver's numbering: with HY092 as record 1 and 07009
        // as record 2, the result is {07009, HY092}.
        states.insert(states.begin(), record.fState); // oldest first
    }
    return states;
}

// Gives each test an environment, a connection and a statement. The connection is never opened, so
// these tests need no server and cover only what the driver answers from its own handles.
class ODBCDescriptorAPITest : public ::testing::Test {
protected:
    // The order is fixed: the ODBC version has to be set before a connection is allocated, and the
    // statement needs the connection. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &fEnv), SQL_SUCCESS);
        ASSERT_EQ(D().SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
    }
    void TearDown() override { D().SQLFreeHandle(SQL_HANDLE_ENV, fEnv); }

    // Answers one of the descriptors currently associated with fStmt, or nullptr after a recorded
    // failure. It uses EXPECT because ASSERT cannot be used in a function that returns a value. An
    // implicit descriptor obtained this way belongs to the statement and is not the caller's to
    // free.
    SQLHDESC StmtDesc(SQLINTEGER attribute)
    {
        SQLHDESC desc = nullptr;
        EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, attribute, &desc, 0, nullptr), SQL_SUCCESS);
        return desc;
    }
    // Reads integer and pointer fields of any width into one SQLLEN. A field of type SQLSMALLINT
    // fills only the low two bytes on a little-endian machine, so callers mask with 0xFFFF or cast
    // back to SQLSMALLINT before comparing. Pointer fields are compared with the address cast to
    // SQLLEN.
    SQLLEN DescInt(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field)
    {
        SQLLEN value = 0;
        EXPECT_EQ(D().SQLGetDescFieldW(desc, record, field, &value, sizeof(value), nullptr), SQL_SUCCESS)
            << "field " << field;
        return value;
    }

    SQLHENV fEnv = nullptr;
    SQLHDBC fDbc = nullptr;
    // A test that frees this statement has to store a live one here before it calls StmtDesc
    // again.
    SQLHSTMT fStmt = nullptr;
};

} // namespace

TEST_F(ODBCDescriptorAPITest, DescriptorFieldsAndRecords)
{
    SQLHDESC desc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &desc), SQL_SUCCESS);
    // Starting at -1 shows that the 0 expected below was really written by the driver.
    SQLSMALLINT count = -1;
    EXPECT_EQ(D().SQLGetDescFieldW(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 0);

    // Concise type rules through the exported functions.
    EXPECT_EQ(D().SQLSetDescFieldW(desc, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_INTEGER), 0),
              SQL_SUCCESS);
    // Only the concise type was set; the precision follows from it. 10 is the number of decimal
    // digits in the largest 32-bit integer, 2147483647.
    SQLSMALLINT precision = 0;
    EXPECT_EQ(D().SQLGetDescFieldW(desc, 1, SQL_DESC_PRECISION, &precision, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(precision, 10);
    SQLLEN display = -1;
    EXPECT_EQ(D().SQLGetDescFieldW(desc, 1, SQL_DESC_DISPLAY_SIZE, &display, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(display, 10);

    // A record by SQLSetDescRec, read back by SQLGetDescRecW and field by field.
    char buffer[32];
    SQLLEN octets = 0, indicator = 0;
    ASSERT_EQ(D().SQLSetDescRec(desc, 2, SQL_C_CHAR, 0, sizeof(buffer), 0, 0, buffer, &octets, &indicator),
              SQL_SUCCESS);
    // The descriptor keeps the address of the buffer and not its contents, so the same pointer has
    // to come back.
    SQLPOINTER data = nullptr;
    EXPECT_EQ(D().SQLGetDescFieldW(desc, 2, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data, buffer);
    SQLWCHAR name[16];
    const SQLWCHAR colName[] = L"price";
    // The name is not among the arguments of SQLSetDescRec and has to be set as a field of its
    // own.
    ASSERT_EQ(D().SQLSetDescFieldW(desc, 2, SQL_DESC_NAME, const_cast<SQLWCHAR*>(colName), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT nameLength = 0, type = 0, subType = -1, scale = -1, nullable = -1;
    SQLLEN length = 0;
    // SQLGetDescRecW takes the capacity of the name buffer in characters, hence std::size and not
    // sizeof. SQLGetDescFieldW, used in CopyDescriptor, takes bytes instead.
    ASSERT_EQ(D().SQLGetDescRecW(desc, 2, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &type, &subType, &length, &precision,
                                 &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"price");
    EXPECT_EQ(nameLength, 5); // characters of the name, not of the buffer
    EXPECT_EQ(type, SQL_C_CHAR);
    // Only datetime and interval types have a subtype, so a character type answers 0; the start
    // value of -1 proves that it was written.
    EXPECT_EQ(subType, 0);
    EXPECT_EQ(length, static_cast<SQLLEN>(sizeof(buffer)));

    // Without a buffer: the name's length.
    ASSERT_EQ(D().SQLGetDescRecW(desc, 2, nullptr, 0, &nameLength, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(nameLength, 5);

    // A cut name: terminated, 01004, the whole name's length.
    ASSERT_EQ(D().SQLGetDescRecW(desc, 2, name, 3, &nameLength, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              SQL_SUCCESS_WITH_INFO);
    // A capacity of 3 leaves room for two characters and the terminator, so "price" becomes "pr".
    // The length stays 5, from which an application can work out that it needs 6 characters.
    EXPECT_EQ(std::wstring(name), L"pr");
    EXPECT_EQ(nameLength, 5);
    EXPECT_EQ(States(SQL_HANDLE_DESC, desc), std::vector<std::wstring>{L"01004"});

    // Fields the application only reads.
    EXPECT_EQ(D().SQLSetDescFieldW(desc, 2, SQL_DESC_NULLABLE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR);
    // One refused call leaves two records here, and the comparison covers both.
    EXPECT_EQ(States(SQL_HANDLE_DESC, desc), (std::vector<std::wstring>{L"HY092", L"HY092"}));
    // The application allocated this descriptor and may free it, unlike the implicit ones of a
    // statement.
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
}

TEST_F(ODBCDescriptorAPITest, StatementAttributes)
{
    // All bits are set beforehand, so a driver that wrote only four bytes would leave
    // 0xFFFFFFFF00000001 here instead of 1.
    SQLULEN size = ~static_cast<SQLULEN>(0);
    SQLINTEGER length = 0;
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(size, 1u); // the whole SQLULEN is written
    // The size of an SQLULEN in bytes, which ties this check to a 64-bit build.
    EXPECT_EQ(length, 8);
    // ODBC 2's SQL_ROWSET_SIZE is SQLExtendedFetch's own setting: the row
    // array size of SQLFetch and SQLFetchScroll stays as it was.
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ROWSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
    // Integer attributes travel in the pointer argument itself: 10 is the value, not an address.
    EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ROWSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
    // A null pointer means the value 0 here, a rowset without rows. It is refused, and the 10 set
    // before has to survive, which the read below confirms.
    EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ROWSET_SIZE, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HY024"});
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ROWSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 10u);

    EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HYC00"});
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    // The variable still held 10 from the rowset check, so the 0 comes from the driver and shows
    // that the refused 5 was not stored.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HYC00"});
    // The driver's own attribute is not the application's to read: HY092 alone.
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, 1000, &size, 0, nullptr), SQL_ERROR);
    // Reading diagnostics does not clear them, so the message can be checked first and the list of
    // states after it.
    EXPECT_NE(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fMessage.find(L"You tried to access a private attribute."),
              std::wstring::npos);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HY092"});
    // 77 names no cursor type at all and is refused, while the known but unsupported types below
    // are replaced by another.
    EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(77), 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HY024"});
    // The cursors are forward-only or static: a keyset-driven or dynamic
    // one is made static, and the application is told.
    for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
        // A replaced value still counts as success, but with information: 01S02 says that the
        // option value was changed, and only reading the attribute back tells the application
        // which cursor it got.
        EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"01S02"});
        EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, &size, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(size, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    }

    // The implementation descriptors can be read, not set.
    SQLHDESC ird = StmtDesc(SQL_ATTR_IMP_ROW_DESC);
    EXPECT_NE(ird, nullptr);
    EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_IMP_ROW_DESC, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HY092"});
    // An implicit descriptor lives as long as its statement. The refusal is recorded on the
    // descriptor itself, so the handle must still be valid for the next line to read it.
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, ird), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, ird), std::vector<std::wstring>{L"HY017"});
}

TEST_F(ODBCDescriptorAPITest, BindingThroughTheStatement)
{
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // Column 0 is the bookmark column, and SQL_C_CHAR is not a type it can be bound as.
    EXPECT_EQ(D().SQLBindCol(fStmt, 0, SQL_C_CHAR, &value, 4, &indicator), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"07006"});
    // Binding column 3 alone makes the count 3, not 1, because SQL_DESC_COUNT is the highest
    // record number in use and not the number of bound columns.
    ASSERT_EQ(D().SQLBindCol(fStmt, 3, SQL_C_ULONG, &value, 0, &indicator), SQL_SUCCESS);
    SQLHDESC ard = StmtDesc(SQL_ATTR_APP_ROW_DESC);
    EXPECT_EQ(DescInt(ard, 0, SQL_DESC_COUNT) & 0xFFFF, 3);
    SQLPOINTER pointer = nullptr;
    EXPECT_EQ(D().SQLGetDescFieldW(ard, 3, SQL_DESC_INDICATOR_PTR, &pointer, 0, nullptr), SQL_SUCCESS);
    // The last argument of SQLBindCol ends up as the indicator pointer of the record.
    EXPECT_EQ(pointer, &indicator);
    // SQLBindCol was given only the C type; the unsigned flag has to be derived from it.
    SQLSMALLINT concise = 0, isUnsigned = 0;
    D().SQLGetDescFieldW(ard, 3, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr);
    D().SQLGetDescFieldW(ard, 3, SQL_DESC_UNSIGNED, &isUnsigned, 0, nullptr);
    EXPECT_EQ(concise, SQL_C_ULONG);
    EXPECT_EQ(isUnsigned, SQL_TRUE);
    // Header field through the ARD: the statement's rowset size.
    SQLULEN arraySize = 0;
    EXPECT_EQ(D().SQLGetDescFieldW(ard, 0, SQL_DESC_ARRAY_SIZE, &arraySize, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(arraySize, 1u);
    // The ARD's header field and the statement attribute are two ways to the same value: 4 written
    // through the descriptor is read back through the statement.
    EXPECT_EQ(D().SQLSetDescFieldW(ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    SQLULEN size = 0;
    EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 4u);

    // Parameters: input only, a value pointer or an indicator pointer is needed.
    EXPECT_EQ(D().SQLBindParameter(fStmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, &indicator),
              SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HY105"});
    // With neither a value nor an indicator there is nothing to take the parameter from. An
    // indicator alone is enough, as the next call shows, since it can mark the parameter as NULL.
    EXPECT_EQ(D().SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"HY009"});
    EXPECT_EQ(D().SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0, &indicator),
              SQL_SUCCESS);
    EXPECT_EQ(D().SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, &indicator),
              SQL_SUCCESS);
    SQLHDESC apd = StmtDesc(SQL_ATTR_APP_PARAM_DESC);
    EXPECT_EQ(DescInt(apd, 0, SQL_DESC_COUNT) & 0xFFFF, 2);
    // An APD takes no SQL_C_DEFAULT; errors of the implicit descriptor show on it.
    EXPECT_EQ(D().SQLSetDescFieldW(apd, 2, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_DEFAULT), 0),
              SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, apd), std::vector<std::wstring>{L"HY003"});

    // Unbinding empties the ARD and resetting parameters empties the APD. The descriptors are not
    // replaced, so the handles fetched earlier can still be read.
    EXPECT_EQ(D().SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(DescInt(ard, 0, SQL_DESC_COUNT) & 0xFFFF, 0);
    EXPECT_EQ(D().SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(DescInt(apd, 0, SQL_DESC_COUNT) & 0xFFFF, 0);
}

TEST_F(ODBCDescriptorAPITest, NothingToDescribeBeforeAResult)
{
    SQLSMALLINT count = -1;
    // Without a prepared or executed statement the counts are answered as 0 with SQL_SUCCESS; the
    // start value of -1 shows that they were written.
    EXPECT_EQ(D().SQLNumResultCols(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(D().SQLNumParams(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    SQLWCHAR name[8];
    SQLSMALLINT nameLength = 0, type = 0;
    EXPECT_EQ(D().SQLDescribeColW(fStmt, 1, name, 8, &nameLength, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    // States lists the oldest first, so HY092 is the newer record and the one an application reads
    // as record 1. The parameter variant below leaves 07009 alone.
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), (std::vector<std::wstring>{L"07009", L"HY092"}));
    EXPECT_EQ(D().SQLDescribeParam(fStmt, 1, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::wstring>{L"07009"});
    SQLLEN number = -1;
    // SQL_DESC_COUNT is a header field and belongs to no column, so column 0 is accepted even
    // without a result.
    EXPECT_EQ(D().SQLColAttributeW(fStmt, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 0);
}

// Regression (issue 14): freeing a statement left its explicit descriptor
// associated with it; using the descriptor afterwards read the freed statement.
TEST_F(ODBCDescriptorAPITest, ExplicitDescriptorOutlivesItsStatement)
{
    // The descriptor is allocated on the connection and not on the statement, which is why it can
    // outlive the statement.
    SQLHDESC desc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &desc), SQL_SUCCESS);
    ASSERT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    SQLINTEGER value = 0;
    ASSERT_EQ(D().SQLBindCol(fStmt, 1, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
    // The binding was made through the statement but is found in the explicit descriptor, which
    // now serves as its ARD.
    EXPECT_EQ(DescInt(desc, 0, SQL_DESC_COUNT) & 0xFFFF, 1);
    ASSERT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);

    // SQL_DROP frees the statement itself, so fStmt is a dead handle from here until the end of
    // the test.
    ASSERT_EQ(D().SQLFreeStmt(fStmt, SQL_DROP), SQL_SUCCESS);
    // Its records and header fields are its own; a record pushed on it
    // reaches no freed statement.
    EXPECT_EQ(DescInt(desc, 1, SQL_DESC_CONCISE_TYPE) & 0xFFFF, SQL_C_LONG);
    EXPECT_EQ(DescInt(desc, 0, SQL_DESC_ARRAY_SIZE), 7);
    // 12345 is no valid type. The failing call matters because it makes the driver push a
    // diagnostic record on a descriptor whose statement is gone.
    EXPECT_EQ(D().SQLSetDescFieldW(desc, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(12345), 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, desc), std::vector<std::wstring>{L"HY003"});

    // Another statement takes it; freeing the descriptor gives that
    // statement its implicit ARD back.
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &stmt), SQL_SUCCESS);
    SQLHDESC implicitARD = nullptr;
    // The implicit ARD has to be asked for before the explicit one is set; afterwards the
    // attribute answers the explicit descriptor.
    ASSERT_EQ(D().SQLGetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, &implicitARD, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(D().SQLSetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    // Freed while still associated, so the driver has to detach it from the statement first.
    ASSERT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    SQLHDESC current = nullptr;
    ASSERT_EQ(D().SQLGetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, &current, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(current, implicitARD);
    EXPECT_EQ(D().SQLBindCol(stmt, 1, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
    // Leaves the fixture with a live statement in place of the dropped one.
    fStmt = stmt;
}

TEST_F(ODBCDescriptorAPITest, CopyDescriptor)
{
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // Binding column 2 and leaving column 1 out makes the copy carry a count of 2 and not just a
    // single record.
    ASSERT_EQ(D().SQLBindCol(fStmt, 2, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS);
    const SQLWCHAR label[] = L"n";
    SQLHDESC ard = StmtDesc(SQL_ATTR_APP_ROW_DESC);
    ASSERT_EQ(D().SQLSetDescFieldW(ard, 2, SQL_DESC_NAME, const_cast<SQLWCHAR*>(label), SQL_NTS), SQL_SUCCESS);
    SQLHDESC copy = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &copy), SQL_SUCCESS);
    ASSERT_EQ(D().SQLCopyDesc(ard, copy), SQL_SUCCESS);
    EXPECT_EQ(DescInt(copy, 0, SQL_DESC_COUNT) & 0xFFFF, 2);
    // SQL_C_SLONG is -16. In the zeroed SQLLEN its two bytes read as 65520, and the cast restores
    // the sign.
    EXPECT_EQ(static_cast<SQLSMALLINT>(DescInt(copy, 2, SQL_DESC_CONCISE_TYPE)), SQL_C_SLONG);
    // The address is copied, not the value: both descriptors now point to the same application
    // variable.
    EXPECT_EQ(DescInt(copy, 2, SQL_DESC_DATA_PTR), reinterpret_cast<SQLLEN>(&value));
    // The allocation type is not copied. The source is an implicit descriptor, but the copy stays
    // one allocated by the application.
    EXPECT_EQ(DescInt(copy, 0, SQL_DESC_ALLOC_TYPE) & 0xFFFF, SQL_DESC_ALLOC_USER);
    SQLWCHAR name[8] = {};
    EXPECT_EQ(D().SQLGetDescFieldW(copy, 2, SQL_DESC_NAME, name, sizeof(name), nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"n");

    // Nothing is copied into an IRD; a source that is no descriptor is refused.
    SQLHDESC ird = StmtDesc(SQL_ATTR_IMP_ROW_DESC);
    // The error belongs to the target of the copy, so the diagnostics are read from the IRD.
    EXPECT_EQ(D().SQLCopyDesc(copy, ird), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, ird), std::vector<std::wstring>{L"HY016"});
    EXPECT_EQ(D().SQLCopyDesc(fStmt, copy), SQL_INVALID_HANDLE);
}

// Regression (issue 72): SQLCopyDesc carries every field but the allocation
// type: the header fields the source has, into those the target keeps (an
// implicit target's are its statement's attributes, with their checks).
TEST_F(ODBCDescriptorAPITest, CopyCarriesTheHeaderFields)
{
    SQLLEN offset = 0;
    SQLUSMALLINT operations[4] = {};
    SQLUSMALLINT statuses[4] = {};
    SQLULEN fetched = 0;
    // The first four attributes are header fields of the ARD, the last two of the IRD. Operation
    // and status pointers use different arrays because both map to SQL_DESC_ARRAY_STATUS_PTR, each
    // in its own descriptor; equal addresses would hide a mix-up. Nothing is fetched, so the
    // pointers are only stored and compared.
    const struct {
        SQLINTEGER attribute;
        SQLPOINTER value;
    } settings[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4)},
        {SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(24)},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset},
        {SQL_ATTR_ROW_OPERATION_PTR, operations},
        {SQL_ATTR_ROW_STATUS_PTR, statuses},
        {SQL_ATTR_ROWS_FETCHED_PTR, &fetched},
    };
    for (const auto& setting : settings)
        ASSERT_EQ(D().SQLSetStmtAttrW(fStmt, setting.attribute, setting.value, 0), SQL_SUCCESS) << setting.attribute;

    // An ARD's four fields into a descriptor of the application; it has no
    // rows processed to give.
    SQLHDESC fromARD = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &fromARD), SQL_SUCCESS);
    ASSERT_EQ(D().SQLCopyDesc(StmtDesc(SQL_ATTR_APP_ROW_DESC), fromARD), SQL_SUCCESS);
    EXPECT_EQ(DescInt(fromARD, 0, SQL_DESC_ARRAY_SIZE), 4);
    EXPECT_EQ(DescInt(fromARD, 0, SQL_DESC_BIND_TYPE), 24);
    EXPECT_EQ(DescInt(fromARD, 0, SQL_DESC_BIND_OFFSET_PTR), reinterpret_cast<SQLLEN>(&offset));
    EXPECT_EQ(DescInt(fromARD, 0, SQL_DESC_ARRAY_STATUS_PTR), reinterpret_cast<SQLLEN>(operations));
    // Still the target's own null pointer, although the source statement has a rows-fetched
    // pointer set: that one sits in its IRD.
    EXPECT_EQ(DescInt(fromARD, 0, SQL_DESC_ROWS_PROCESSED_PTR), 0);

    // An IRD's two fields; the array size stays the target's.
    SQLHDESC fromIRD = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &fromIRD), SQL_SUCCESS);
    ASSERT_EQ(D().SQLCopyDesc(StmtDesc(SQL_ATTR_IMP_ROW_DESC), fromIRD), SQL_SUCCESS);
    EXPECT_EQ(DescInt(fromIRD, 0, SQL_DESC_ARRAY_STATUS_PTR), reinterpret_cast<SQLLEN>(statuses));
    EXPECT_EQ(DescInt(fromIRD, 0, SQL_DESC_ROWS_PROCESSED_PTR), reinterpret_cast<SQLLEN>(&fetched));
    // The source statement has an array size of 4, but in its ARD. The 1 shows that copying the
    // IRD does not bring it along.
    EXPECT_EQ(DescInt(fromIRD, 0, SQL_DESC_ARRAY_SIZE), 1);

    // Into another statement's implicit ARD and APD: its attributes. Its IRD
    // keeps its own status array; its APD takes no array size but 1, and a
    // copy that would give it more is refused whole.
    SQLHSTMT other = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &other), SQL_SUCCESS);
    SQLHDESC otherARD = nullptr;
    SQLHDESC otherAPD = nullptr;
    ASSERT_EQ(D().SQLGetStmtAttrW(other, SQL_ATTR_APP_ROW_DESC, &otherARD, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(D().SQLGetStmtAttrW(other, SQL_ATTR_APP_PARAM_DESC, &otherAPD, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(D().SQLCopyDesc(fromARD, otherARD), SQL_SUCCESS);
    // Reads an attribute of the second statement as an SQLULEN, which holds integers and addresses
    // alike. It starts from 0, so an unset pointer compares equal to 0.
    auto attribute = [&](SQLINTEGER inAttribute) {
        SQLULEN value = 0;
        EXPECT_EQ(D().SQLGetStmtAttrW(other, inAttribute, &value, 0, nullptr), SQL_SUCCESS) << inAttribute;
        return value;
    };
    EXPECT_EQ(attribute(SQL_ATTR_ROW_ARRAY_SIZE), 4u);
    EXPECT_EQ(attribute(SQL_ATTR_ROW_BIND_TYPE), 24u);
    EXPECT_EQ(attribute(SQL_ATTR_ROW_BIND_OFFSET_PTR), reinterpret_cast<SQLULEN>(&offset));
    EXPECT_EQ(attribute(SQL_ATTR_ROW_OPERATION_PTR), reinterpret_cast<SQLULEN>(operations));
    EXPECT_EQ(attribute(SQL_ATTR_ROW_STATUS_PTR), 0u);
    // fromARD still carries the array size 4, which would become this statement's parameter set
    // size.
    EXPECT_EQ(D().SQLCopyDesc(fromARD, otherAPD), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DESC, otherAPD), std::vector<std::wstring>{L"HYC00"});
    EXPECT_EQ(attribute(SQL_ATTR_PARAMSET_SIZE), 0u);
    // A bind type of 24 and the offset pointer are acceptable by themselves, as the second copy
    // shows. That they are still 0 proves that the refused copy stored none of its fields.
    EXPECT_EQ(attribute(SQL_ATTR_PARAM_BIND_TYPE), 0u);
    EXPECT_EQ(attribute(SQL_ATTR_PARAM_BIND_OFFSET_PTR), 0u);
    EXPECT_EQ(DescInt(otherAPD, 0, SQL_DESC_COUNT) & 0xFFFF, 0);
    // With the array size lowered to 1 the same copy is accepted, and the set size goes from 0 to
    // 1.
    ASSERT_EQ(D().SQLSetDescFieldW(fromARD, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    EXPECT_EQ(D().SQLCopyDesc(fromARD, otherAPD), SQL_SUCCESS);
    EXPECT_EQ(attribute(SQL_ATTR_PARAMSET_SIZE), 1u);
    EXPECT_EQ(attribute(SQL_ATTR_PARAM_BIND_TYPE), 24u);
    EXPECT_EQ(attribute(SQL_ATTR_PARAM_BIND_OFFSET_PTR), reinterpret_cast<SQLULEN>(&offset));
    EXPECT_EQ(attribute(SQL_ATTR_PARAM_OPERATION_PTR), reinterpret_cast<SQLULEN>(operations));

    // A descriptor copied onto itself stays as it is.
    EXPECT_EQ(D().SQLCopyDesc(fromARD, fromARD), SQL_SUCCESS);
    // The 1 set above is still there; a copy that cleared its target first would have lost its own
    // source.
    EXPECT_EQ(DescInt(fromARD, 0, SQL_DESC_ARRAY_SIZE), 1);
}
