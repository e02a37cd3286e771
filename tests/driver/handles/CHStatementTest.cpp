#include "CHStatement.h"

#include "DescriptorTestSupport_p.h"
#include "ODBCParsing.h"
#include "StringUtils.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace desctest;

namespace {

class CHStatementTest : public StatementFixture {
protected:
    // A statement attribute read as the application reads it, into a buffer
    // full of a pattern: answers the value and the bytes written.
    std::pair<uint64_t, int64_t> Read(int32_t inAttribute)
    {
        uint64_t value = 0xA5A5A5A5A5A5A5A5ULL;
        int64_t length = 0;
        fStmt->FlushErrors();
        fStmt->GetAttribute(inAttribute, &value, length, 0, eAccess_AppRead);
        return {value, length};
    }
    void Set(int32_t inAttribute, void* inValue)
    {
        fStmt->FlushErrors();
        fStmt->SetAttribute(inAttribute, inValue, 0, 0, eAccess_AppWrite);
    }
};

struct AttributeErrorCase {
    const char* fName;
    int32_t fAttribute;
    int64_t fValue;
    int16_t fState;
    const char* fSQLState;
    const char* fText;
};

} // namespace

TEST_F(CHStatementTest, DefaultsAreWrittenAtFullWidth)
{
    const std::pair<int32_t, uint64_t> defaults[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, 1}, {SQL_ATTR_CONCURRENCY, 1}, {SQL_ATTR_METADATA_ID, 1},
        {SQL_ATTR_PARAMSET_SIZE, 0},  {SQL_ATTR_MAX_ROWS, 0},    {SQL_ATTR_RETRIEVE_DATA, 1},
    };
    for (const auto& [attribute, value] : defaults) {
        SCOPED_TRACE(attribute);
        auto [read, length] = Read(attribute);
        EXPECT_EQ(read, value);
        EXPECT_EQ(length, 8); // SQLULEN
    }
    EXPECT_EQ(Read(SQL_ATTR_APP_ROW_DESC).first, reinterpret_cast<uint64_t>(fStmt->GetImplicitARD()));
    EXPECT_EQ(Read(SQL_ATTR_IMP_PARAM_DESC).first, reinterpret_cast<uint64_t>(fStmt->GetImplicitIPD()));
    // Kinds of the implicit descriptors.
    EXPECT_EQ(fStmt->GetImplicitAPD()->GetKind(), 17);
    EXPECT_EQ(fStmt->GetImplicitIPD()->GetKind(), 18);
    EXPECT_EQ(fStmt->GetImplicitARD()->GetKind(), 20);
    EXPECT_EQ(fStmt->GetImplicitIRD()->GetKind(), 24);
    EXPECT_EQ(fStmt->GetImplicitARD()->GetDescriptorType(), 20 | 32);
    // They are children of the connection.
    EXPECT_EQ(fStmt->GetImplicitARD()->GetParent(), fDbc);

    Set(SQL_ATTR_MAX_ROWS, AsValue(0x123456789LL));
    EXPECT_EQ(Read(SQL_ATTR_MAX_ROWS).first, 0x123456789ULL);
}

TEST_F(CHStatementTest, AttributeErrors)
{
    CHStatement* other = NewStatement();
    CSQLHandle* otherDbc = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, fEnv, &otherDbc), kSQL_SUCCESS);
    CHDescriptor* foreign = NewDescriptor(otherDbc);
    int notAHandle = 0;
    const AttributeErrorCase cases[] = {
        {"paramset size", SQL_ATTR_PARAMSET_SIZE, 5, kSQL_ERROR, "HYC00", CHStatement::kNoParameterArrays},
        {"the largest paramset size", SQL_ATTR_PARAMSET_SIZE, -1, kSQL_ERROR, "HYC00",
         CHStatement::kNoParameterArrays},
        {"no parameter set", SQL_ATTR_PARAMSET_SIZE, 0, kSQL_SUCCESS_WITH_INFO, "01S02",
         "SQL_ATTR_PARAMSET_SIZE must be set to 1."},
        {"async", SQL_ATTR_ASYNC_ENABLE, 1, kSQL_ERROR, "HYC00",
         "SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF."},
        {"private attribute", 1000, 8, kSQL_ERROR, "HY092", "You tried to access a private attribute."},
        {"unknown attribute", 4242, 0, kSQL_ERROR, "HY092", "CSQLHandle:_GetAvailableAttribute"},
        {"implementation descriptor", SQL_ATTR_IMP_ROW_DESC, 0, kSQL_ERROR, "HY092",
         "You tried to access SQL_ATTR_IMP_XXX_DESC private attribute."},
        {"read-only row number", SQL_ATTR_ROW_NUMBER, 3, kSQL_ERROR, "HY092", "SQL_ATTR_ROW_NUMBER is read-only."},
        {"bad concurrency", SQL_ATTR_CONCURRENCY, 9, kSQL_ERROR, "HY024", "Invalid attribute value."},
        {"empty rowset", SQL_ATTR_ROW_ARRAY_SIZE, 0, kSQL_ERROR, "HY024", "Invalid attribute value."},
        {"not a descriptor", SQL_ATTR_APP_ROW_DESC, reinterpret_cast<intptr_t>(&notAHandle), kSQL_ERROR, "HY105",
         "The value is not a descriptor handle."},
        {"another statement's descriptor", SQL_ATTR_APP_PARAM_DESC,
         reinterpret_cast<intptr_t>(other->GetImplicitAPD()->GetHandleValue()), kSQL_ERROR, "HY017",
         "Invalid use of an automatically allocated descriptor handle."},
        {"another connection's descriptor", SQL_ATTR_APP_ROW_DESC,
         reinterpret_cast<intptr_t>(foreign->GetHandleValue()), kSQL_ERROR,
         "HY024", "The descriptor belongs to another connection."},
    };
    for (const AttributeErrorCase& c : cases) {
        SCOPED_TRACE(c.fName);
        uint64_t before = fStmt->GetAttributeValue(c.fAttribute);
        Set(c.fAttribute, AsValue(c.fValue));
        EXPECT_EQ(fStmt->GetState(), c.fState);
        EXPECT_EQ(States(*fStmt), (std::vector<std::string>{c.fSQLState}));
        EXPECT_EQ(LastText(*fStmt), c.fText);
        EXPECT_EQ(static_cast<uint64_t>(fStmt->GetAttributeValue(c.fAttribute)), before); // unchanged
    }
    // The application cannot read the driver's own attribute either: HY092
    // alone says so.
    Read(1000);
    EXPECT_EQ(States(*fStmt), (std::vector<std::string>{"HY092"}));
    // The driver can, and only 0 and 8 are values.
    fStmt->FlushErrors();
    fStmt->SetAttribute(1000, AsValue(3), 0, 0, eAccess_DriverWrite);
    EXPECT_EQ(LastText(*fStmt), "Illegal value for SQLKyvo_ATTR_DYNAMIC_BIND.");
    fStmt->FlushErrors();
    fStmt->SetAttribute(1000, AsValue(8), 0, 0, eAccess_DriverWrite);
    EXPECT_TRUE(fStmt->IsDynamicBind());
    // METADATA_ID stays 1 whatever is set.
    Set(SQL_ATTR_METADATA_ID, AsValue(0));
    EXPECT_EQ(Read(SQL_ATTR_METADATA_ID).first, 1u);
}

// The four attributes that describe a cursor take what the driver provides
// (forward-only or static, insensitive, read-only), 01S02 for a value given
// that is not that, and stay consistent whichever is set.
TEST_F(CHStatementTest, CursorAttributesAnswerWhatTheCursorIs)
{
    struct Case {
        const char* fName;
        int32_t fAttribute;
        int64_t fValue;
        int16_t fState;
        // SQL_ATTR_CURSOR_TYPE, _CURSOR_SCROLLABLE, _CURSOR_SENSITIVITY, _CONCURRENCY after it.
        uint64_t fType, fScrollable, fSensitivity, fConcurrency;
    };
    const Case cases[] = {
        {"read only", SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, kSQL_SUCCESS, 0, 0, SQL_INSENSITIVE, 1},
        {"lock", SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, kSQL_SUCCESS_WITH_INFO, 0, 0, SQL_INSENSITIVE, 1},
        {"row versions", SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER, kSQL_SUCCESS_WITH_INFO, 0, 0, SQL_INSENSITIVE, 1},
        {"values", SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, kSQL_SUCCESS_WITH_INFO, 0, 0, SQL_INSENSITIVE, 1},
        {"unspecified", SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, kSQL_SUCCESS, 0, 0, SQL_UNSPECIFIED, 1},
        {"insensitive", SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, kSQL_SUCCESS, SQL_CURSOR_STATIC,
         SQL_SCROLLABLE, SQL_INSENSITIVE, 1},
        {"sensitive", SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, kSQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC,
         SQL_SCROLLABLE, SQL_INSENSITIVE, 1},
        {"scrollable", SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, kSQL_SUCCESS, SQL_CURSOR_STATIC, SQL_SCROLLABLE,
         SQL_UNSPECIFIED, 1},
        {"static", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, kSQL_SUCCESS, SQL_CURSOR_STATIC, SQL_SCROLLABLE,
         SQL_INSENSITIVE, 1},
        {"dynamic", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, kSQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC,
         SQL_SCROLLABLE, SQL_INSENSITIVE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        // From the defaults: forward-only, not scrollable, unspecified, read-only.
        for (const auto& [attribute, value] : {std::pair<int32_t, int64_t>{SQL_ATTR_CURSOR_TYPE, 0},
                                               {SQL_ATTR_CURSOR_SCROLLABLE, 0},
                                               {SQL_ATTR_CURSOR_SENSITIVITY, 0},
                                               {SQL_ATTR_CONCURRENCY, 1}})
            fStmt->SetAttributeValue(attribute, value);
        Set(c.fAttribute, AsValue(c.fValue));
        EXPECT_EQ(fStmt->GetState(), c.fState);
        EXPECT_EQ(States(*fStmt), c.fState == kSQL_SUCCESS ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"01S02"});
        EXPECT_EQ(Read(SQL_ATTR_CURSOR_TYPE).first, c.fType);
        EXPECT_EQ(Read(SQL_ATTR_CURSOR_SCROLLABLE).first, c.fScrollable);
        EXPECT_EQ(Read(SQL_ATTR_CURSOR_SENSITIVITY).first, c.fSensitivity);
        EXPECT_EQ(Read(SQL_ATTR_CONCURRENCY).first, c.fConcurrency);
    }
    // Back to forward-only by either road; a value ODBC does not have
    // changes nothing.
    for (const auto& [attribute, value] : {std::pair<int32_t, int64_t>{SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
                                           {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE}}) {
        Set(SQL_ATTR_CURSOR_TYPE, AsValue(SQL_CURSOR_STATIC));
        Set(attribute, AsValue(value));
        EXPECT_EQ(fStmt->GetState(), kSQL_SUCCESS);
        EXPECT_EQ(Read(SQL_ATTR_CURSOR_TYPE).first, static_cast<uint64_t>(SQL_CURSOR_FORWARD_ONLY));
        EXPECT_EQ(Read(SQL_ATTR_CURSOR_SCROLLABLE).first, static_cast<uint64_t>(SQL_NONSCROLLABLE));
    }
    for (const auto& [attribute, value] : {std::pair<int32_t, int64_t>{SQL_ATTR_CURSOR_SENSITIVITY, 3},
                                           {SQL_ATTR_CURSOR_SCROLLABLE, 2}, {SQL_ATTR_CONCURRENCY, 0}}) {
        SCOPED_TRACE(attribute);
        Set(attribute, AsValue(value));
        EXPECT_EQ(States(*fStmt), (std::vector<std::string>{"HY024"}));
        EXPECT_EQ(Read(SQL_ATTR_CURSOR_TYPE).first, static_cast<uint64_t>(SQL_CURSOR_FORWARD_ONLY));
        EXPECT_EQ(Read(SQL_ATTR_CURSOR_SENSITIVITY).first, static_cast<uint64_t>(SQL_INSENSITIVE));
        EXPECT_EQ(Read(SQL_ATTR_CONCURRENCY).first, static_cast<uint64_t>(SQL_CONCUR_READ_ONLY));
    }
}

TEST_F(CHStatementTest, ExplicitDescriptorsComeAndGo)
{
    CHDescriptor* desc = NewDescriptor();
    Set(SQL_ATTR_APP_ROW_DESC, desc->GetHandleValue());
    ASSERT_EQ(fStmt->GetState(), kSQL_SUCCESS);
    EXPECT_EQ(fStmt->GetARD(), desc);
    EXPECT_EQ(desc->GetStatement(), fStmt);
    EXPECT_EQ(desc->GetDescriptorType(), 32 | 4);
    // Setting the same one again keeps it associated.
    Set(SQL_ATTR_APP_ROW_DESC, desc->GetHandleValue());
    EXPECT_EQ(desc->GetStatement(), fStmt);
    // A null handle brings the implicit one back.
    Set(SQL_ATTR_APP_ROW_DESC, nullptr);
    EXPECT_EQ(fStmt->GetARD(), fStmt->GetImplicitARD());
    EXPECT_EQ(desc->GetStatement(), nullptr);

    // Binding goes to the current ARD.
    Set(SQL_ATTR_APP_ROW_DESC, desc->GetHandleValue());
    int32_t data = 0;
    fStmt->BindCol(2, SQL_C_LONG, &data, 0, nullptr);
    EXPECT_EQ(desc->GetSQL_DESC_COUNT(), 2);
    EXPECT_EQ(fStmt->GetImplicitARD()->GetSQL_DESC_COUNT(), 0);

    // Freeing the descriptor gives the statement its implicit one back.
    {
        StDriverLock lock;
        delete desc;
    }
    EXPECT_EQ(fStmt->GetARD(), fStmt->GetImplicitARD());
    EXPECT_EQ(Read(SQL_ATTR_APP_ROW_DESC).first, reinterpret_cast<uint64_t>(fStmt->GetImplicitARD()));
}

// The driver reads an attribute it names (a fetch's row array size, bind
// offset, row number...) straight from its slot; it finds what a read of any
// attribute finds, the application's own APD and ARD set or not, and a write
// goes where such a read looks.
TEST_F(CHStatementTest, NamedAttributeReadsFindWhatTheGeneralReadFinds)
{
    std::mt19937_64 random(74);
    auto everyAttribute = [&]<size_t... kIndex>(std::index_sequence<kIndex...>, auto&& inCheck) {
        (inCheck.template operator()<statement_attributes::kAttributes[kIndex].fAttribute>(), ...);
    };
    auto check = [&]<int32_t kAttribute>() {
        SCOPED_TRACE(kAttribute);
        EXPECT_EQ(fStmt->Attribute<kAttribute>(), fStmt->GetAttributeValue(kAttribute));
        if constexpr (kAttribute < SQL_ATTR_APP_ROW_DESC || kAttribute > SQL_ATTR_IMP_PARAM_DESC) {
            const int64_t original = fStmt->GetAttributeValue(kAttribute);
            const int64_t value = static_cast<int64_t>(random() % 100000);
            fStmt->SetAttributeValue<kAttribute>(value);
            EXPECT_EQ(fStmt->GetAttributeValue(kAttribute), value);
            fStmt->SetAttributeValue(kAttribute, value + 1);
            EXPECT_EQ(fStmt->Attribute<kAttribute>(), value + 1);
            fStmt->SetAttributeValue<kAttribute>(original); // pointers among them
        }
    };
    constexpr auto all = std::make_index_sequence<std::size(statement_attributes::kAttributes)>();
    everyAttribute(all, check); // the statement's own descriptors
    CHDescriptor* ard = NewDescriptor();
    CHDescriptor* apd = NewDescriptor();
    Set(SQL_ATTR_APP_ROW_DESC, ard->GetHandleValue());
    Set(SQL_ATTR_APP_PARAM_DESC, apd->GetHandleValue());
    ASSERT_EQ(fStmt->GetARD(), ard);
    ASSERT_EQ(fStmt->GetAPD(), apd);
    everyAttribute(all, check);
    // What the named writes gave the application's descriptors is theirs.
    int64_t arraySize = 0;
    int64_t length = 0;
    ard->GetAttribute(SQL_DESC_ARRAY_SIZE, &arraySize, length, 0, eAccess_AppRead);
    EXPECT_EQ(arraySize, fStmt->Attribute<SQL_ATTR_ROW_ARRAY_SIZE>());
    {
        StDriverLock lock;
        delete ard;
    }
    Set(SQL_ATTR_APP_PARAM_DESC, nullptr);
    everyAttribute(all, check); // the statement's own again
}

// Regression (issue 14): a freed statement left its application descriptor
// pointing at it.
TEST_F(CHStatementTest, FreedStatementLeavesNoDescriptorPointingAtIt)
{
    CHDescriptor* desc = NewDescriptor();
    CHStatement* stmt = NewStatement();
    void* implicitARD = stmt->GetImplicitARD()->GetHandleValue();
    stmt->SetAttribute(SQL_ATTR_APP_PARAM_DESC, desc->GetHandleValue(), 0, 0, eAccess_AppWrite);
    ASSERT_EQ(desc->GetStatement(), stmt);
    {
        StDriverLock lock;
        delete stmt;
    }
    EXPECT_EQ(desc->GetStatement(), nullptr);
    EXPECT_FALSE(CSQLHandle::IsLive(implicitARD)); // implicit ones go with it
    // Its header fields are its own; a record pushed on it reaches no freed
    // statement.
    EXPECT_EQ(Field(desc, 0, SQL_DESC_ARRAY_SIZE), 1);
    SetField(desc, 1, SQL_DESC_CONCISE_TYPE, 12345);
    EXPECT_EQ(States(*desc), (std::vector<std::string>{"HY003"}));
    // The descriptor serves another statement.
    fStmt->SetAttribute(SQL_ATTR_APP_PARAM_DESC, desc->GetHandleValue(), 0, 0, eAccess_AppWrite);
    EXPECT_EQ(fStmt->GetAPD(), desc);
}

// Statements and the application's descriptors of one connection, shared,
// set again and freed in random orders: after every step each statement's ARD
// and APD are the descriptors it was last given while they live, and its own
// otherwise; a descriptor's associated statement, when it has one, is live
// and holds it. What is left goes with its connection, in the order of its
// children.
TEST_F(CHStatementTest, SharedDescriptorsAndStatementsFreedInRandomOrders)
{
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](size_t inCount) { return static_cast<size_t>(random() % inCount); };
        CSQLHandle* dbc = nullptr;
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, fEnv, &dbc), kSQL_SUCCESS);
        struct Held {
            CHStatement* fStatement;
            CHDescriptor* fARD = nullptr;
            CHDescriptor* fAPD = nullptr;
        };
        std::vector<Held> statements;
        std::vector<CHDescriptor*> descriptors;
        for (int i = 0; i < 30; ++i)
            descriptors.push_back(NewDescriptor(dbc));
        for (int i = 0; i < 300; ++i) {
            CSQLHandle* stmt = nullptr;
            ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, dbc, &stmt), kSQL_SUCCESS);
            statements.push_back({static_cast<CHStatement*>(stmt)});
        }
        auto give = [&](Held& ioHeld, bool inRowSide, CHDescriptor* inDesc) {
            ioHeld.fStatement->FlushErrors();
            ioHeld.fStatement->SetAttribute(inRowSide ? SQL_ATTR_APP_ROW_DESC : SQL_ATTR_APP_PARAM_DESC,
                                            inDesc != nullptr ? inDesc->GetHandleValue() : nullptr, 0, 0,
                                            eAccess_AppWrite);
            ASSERT_EQ(ioHeld.fStatement->GetState(), kSQL_SUCCESS);
            (inRowSide ? ioHeld.fARD : ioHeld.fAPD) = inDesc;
        };
        auto check = [&] {
            for (const Held& held : statements) {
                ASSERT_EQ(held.fStatement->GetARD(),
                          held.fARD != nullptr ? held.fARD : held.fStatement->GetImplicitARD());
                ASSERT_EQ(held.fStatement->GetAPD(),
                          held.fAPD != nullptr ? held.fAPD : held.fStatement->GetImplicitAPD());
            }
            for (CHDescriptor* desc : descriptors) {
                const CHStatement* user = desc->GetStatement();
                const bool holds = std::any_of(statements.begin(), statements.end(), [&](const Held& held) {
                    return held.fStatement == user && (held.fARD == desc || held.fAPD == desc);
                });
                ASSERT_TRUE(user == nullptr || holds);
            }
        };
        // Many statements to a descriptor.
        for (Held& held : statements) {
            give(held, true, descriptors[pick(descriptors.size())]);
            if (random() % 2 == 0)
                give(held, false, descriptors[pick(descriptors.size())]);
        }
        check();
        StDriverLock lock;
        for (int step = 0; step < 500 && !(statements.empty() && descriptors.empty()); ++step) {
            const uint32_t what = random() % 4;
            if (what == 0 && !statements.empty()) {
                const bool rowSide = random() % 2 == 0;
                give(statements[pick(statements.size())], rowSide,
                     descriptors.empty() || random() % 4 == 0 ? nullptr : descriptors[pick(descriptors.size())]);
            } else if (what == 1 && !statements.empty()) {
                const size_t at = pick(statements.size());
                delete statements[at].fStatement;
                statements.erase(statements.begin() + static_cast<std::ptrdiff_t>(at));
            } else if (what == 2 && !descriptors.empty()) {
                const size_t at = pick(descriptors.size());
                CHDescriptor* desc = descriptors[at];
                void* value = desc->GetHandleValue();
                delete desc;
                ASSERT_FALSE(CSQLHandle::IsLive(value));
                descriptors.erase(descriptors.begin() + static_cast<std::ptrdiff_t>(at));
                for (Held& held : statements) {
                    if (held.fARD == desc)
                        held.fARD = nullptr;
                    if (held.fAPD == desc)
                        held.fAPD = nullptr;
                }
            }
            check();
        }
        ASSERT_FALSE(statements.empty() && descriptors.empty()); // some go with the connection
        delete dbc;
    }
}

TEST_F(CHStatementTest, BindColChecks)
{
    char text[8];
    fStmt->BindCol(0, SQL_C_CHAR, text, sizeof(text), nullptr);
    EXPECT_EQ(States(*fStmt), (std::vector<std::string>{"07006"}));
    fStmt->FlushErrors();
    fStmt->BindCol(1, -77, text, sizeof(text), nullptr);
    EXPECT_EQ(LastText(*fStmt), "The argument Type was neither a valid data type nor SQL_C_DEFAULT.");
    fStmt->FlushErrors();
    fStmt->BindCol(5, SQL_C_DEFAULT, text, sizeof(text), nullptr);
    EXPECT_EQ(fStmt->GetState(), kSQL_SUCCESS);
    EXPECT_EQ(fStmt->GetARD()->GetSQL_DESC_COUNT(), 5);
    fStmt->BindCol(2, SQL_C_CHAR, nullptr, 0, nullptr); // a null target unbinds
    EXPECT_EQ(fStmt->GetARD()->GetRecord(2)->GetDataPtr(), nullptr);
    fStmt->UnbindColumns();
    EXPECT_EQ(fStmt->GetARD()->GetSQL_DESC_COUNT(), 0);
    EXPECT_NE(fStmt->GetARD()->GetRecord(0), nullptr);
}

TEST_F(CHStatementTest, BindParameterChecks)
{
    int32_t value = 7;
    SQLLEN indicator = 0;
    struct Case {
        const char* fName;
        uint16_t fNumber;
        int16_t fInOut;
        int16_t fValueType;
        int16_t fParameterType;
        void* fData;
        const char* fSQLState;
    } const cases[] = {
        // The protocol has no output parameters (issue 13).
        {"output", 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, &value, "HY105"},
        {"input-output", 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, &value, "HY105"},
        {"default twice", 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_C_DEFAULT, &value, "HY003"},
        {"no type", 1, SQL_PARAM_INPUT, -77, -77, &value, "HY003"},
        {"parameter 0", 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, &value, "07009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        fStmt->FlushErrors();
        fStmt->BindParameter(c.fNumber, c.fInOut, c.fValueType, c.fParameterType, 0, 0, c.fData, 0, &indicator);
        EXPECT_EQ(States(*fStmt), (std::vector<std::string>{c.fSQLState}));
        EXPECT_EQ(fStmt->GetAPD()->GetSQL_DESC_COUNT(), 0); // nothing bound
    }
    // Without a value pointer, an indicator is enough (a null, data at
    // execution); without either there is nothing to read.
    fStmt->FlushErrors();
    fStmt->BindParameter(1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(States(*fStmt), (std::vector<std::string>{"HY009"}));
    EXPECT_EQ(fStmt->GetAPD()->GetSQL_DESC_COUNT(), 0);
    fStmt->FlushErrors();
    fStmt->BindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, nullptr, 0, &indicator);
    ASSERT_EQ(fStmt->GetState(), kSQL_SUCCESS);
    EXPECT_EQ(fStmt->GetAPD()->GetRecord(1)->GetDataPtr(), nullptr);
    // SQL_C_DEFAULT stands for ODBC's default C type of the SQL type: the
    // decimals are read as text, never as a numeric structure.
    const std::pair<int16_t, int16_t> defaults[] = {
        {SQL_CHAR, SQL_C_CHAR},
        {SQL_VARCHAR, SQL_C_CHAR},
        {SQL_LONGVARCHAR, SQL_C_CHAR},
        {SQL_WCHAR, SQL_C_WCHAR},
        {SQL_WVARCHAR, SQL_C_WCHAR},
        {SQL_WLONGVARCHAR, SQL_C_WCHAR},
        {SQL_DECIMAL, SQL_C_CHAR},
        {SQL_NUMERIC, SQL_C_CHAR},
        {SQL_BIT, SQL_C_BIT},
        {SQL_TINYINT, SQL_C_STINYINT},
        {SQL_SMALLINT, SQL_C_SSHORT},
        {SQL_INTEGER, SQL_C_SLONG},
        {SQL_BIGINT, SQL_C_SBIGINT},
        {SQL_REAL, SQL_C_FLOAT},
        {SQL_FLOAT, SQL_C_DOUBLE},
        {SQL_DOUBLE, SQL_C_DOUBLE},
        {SQL_BINARY, SQL_C_BINARY},
        {SQL_VARBINARY, SQL_C_BINARY},
        {SQL_LONGVARBINARY, SQL_C_BINARY},
        {SQL_TYPE_DATE, SQL_C_TYPE_DATE},
        {SQL_TYPE_TIME, SQL_C_TYPE_TIME},
        {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
        {SQL_INTERVAL_YEAR, SQL_C_INTERVAL_YEAR},
        {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND},
        {SQL_GUID, SQL_C_GUID},
    };
    for (const auto& [sqlType, cType] : defaults) {
        SCOPED_TRACE(sqlType);
        fStmt->BindParameter(1, SQL_PARAM_INPUT, SQL_C_DEFAULT, sqlType, 0, 0, &value, 0, &indicator);
        ASSERT_EQ(fStmt->GetState(), kSQL_SUCCESS);
        EXPECT_EQ(fStmt->GetAPD()->GetRecord(1)->GetConciseType(), cType);
    }
    fStmt->ResetParameters();
    fStmt->FlushErrors();
    fStmt->BindParameter(2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 10, 0, &value, 0, &indicator);
    ASSERT_EQ(fStmt->GetState(), kSQL_SUCCESS);
    CHDescriptor* apd = fStmt->GetAPD();
    EXPECT_EQ(apd->GetSQL_DESC_COUNT(), 2);
    EXPECT_EQ(apd->GetRecord(2)->GetConciseType(), SQL_C_SLONG); // the parameter type's C type stands in
    EXPECT_EQ(apd->GetRecord(2)->GetDataPtr(), &value);
    EXPECT_EQ(apd->GetRecord(2)->GetIndicatorPtr(), &indicator);
    EXPECT_EQ(fStmt->GetIPD()->GetSQL_DESC_COUNT(), 0); // the server describes the IPD
    fStmt->ResetParameters();
    EXPECT_EQ(apd->GetSQL_DESC_COUNT(), 0);
}

TEST_F(CHStatementTest, DescribesColumnsFromTheIRD)
{
    CHDescriptor* ird = fStmt->GetImplicitIRD();
    ird->SetSQL_DESC_COUNT(3);
    ird->Bind(1, eType_WCHAR, nullptr, 80, nullptr);
    ird->Bind(2, eType_TIMESTAMP, nullptr, 16, nullptr);
    ird->Bind(3, eType_INTEGER, nullptr, 4, nullptr);
    const wchar_t name[] = L"title";
    ird->SetAttribute(SQL_DESC_NAME, const_cast<wchar_t*>(name), SQL_NTS, 1, eAccess_DriverWrite);
    ASSERT_EQ(ird->GetState(), kSQL_SUCCESS);

    CHStatement::SColumnDescription column;
    ASSERT_TRUE(fStmt->DescribeCol(1, column));
    EXPECT_EQ(StringUtils::ToUTF8(column.fName), "title");
    EXPECT_EQ(column.fType, SQL_VARCHAR);
    EXPECT_EQ(column.fSize, 80u);
    EXPECT_EQ(column.fNullable, 1);
    ASSERT_TRUE(fStmt->DescribeCol(3, column));
    EXPECT_EQ(column.fType, SQL_INTEGER);
    EXPECT_EQ(column.fSize, 4u);
    EXPECT_FALSE(fStmt->DescribeCol(4, column));
    EXPECT_EQ(States(*fStmt), (std::vector<std::string>{"07009", "HY092"}));

    fStmt->FlushErrors();
    qurn::VString text;
    int64_t number = 0;
    EXPECT_EQ(fStmt->ColAttribute(2, SQL_DESC_CONCISE_TYPE, text, number), CHStatement::kColAttribute_Number);
    EXPECT_EQ(number, SQL_TYPE_TIMESTAMP); // what SQLDescribeCol answers
    EXPECT_EQ(fStmt->ColAttribute(1, SQL_COLUMN_TYPE, text, number), CHStatement::kColAttribute_Number);
    EXPECT_EQ(number, SQL_VARCHAR); // wide text shown as SQLDescribeCol shows it
    EXPECT_EQ(fStmt->ColAttribute(1, SQL_COLUMN_LENGTH, text, number), CHStatement::kColAttribute_Number);
    EXPECT_EQ(number, 80);
    EXPECT_EQ(fStmt->ColAttribute(1, SQL_DESC_NAME, text, number), CHStatement::kColAttribute_Text);
    EXPECT_EQ(StringUtils::ToUTF8(text), "title");
    EXPECT_EQ(fStmt->ColAttribute(0, SQL_COLUMN_COUNT, text, number), CHStatement::kColAttribute_Number);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(fStmt->ColAttribute(1, 9999, text, number), CHStatement::kColAttribute_Failed);
    EXPECT_EQ(fStmt->GetState(), kSQL_ERROR);

    int16_t count = -1;
    internalSQLNumResultCols(fStmt, &count);
    EXPECT_EQ(count, 3);
}

TEST_F(CHStatementTest, DescribesParametersFromTheIPD)
{
    CHDescriptor* ipd = fStmt->GetImplicitIPD();
    ipd->SetSQL_DESC_COUNT(4);
    ipd->Bind(1, eType_CHAR, nullptr, 0, nullptr);
    ipd->Bind(2, eType_INTEGER, nullptr, 0, nullptr);
    ipd->Bind(3, eType_BINARY, nullptr, 0, nullptr);
    // Record 4 is one the server did not describe: a text of the driver's
    // text size, whose nullability is not known.
    struct Case {
        uint16_t fNumber;
        int16_t fType;
        uint64_t fSize;
        int16_t fNullable;
    } const cases[] = {{1, SQL_CHAR, 0, SQL_NULLABLE},
                       {2, SQL_INTEGER, 4, SQL_NULLABLE},
                       {3, SQL_BINARY, 0, SQL_NULLABLE},
                       {4, SQL_VARCHAR, 256, SQL_NULLABLE_UNKNOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fNumber);
        CHStatement::SColumnDescription parameter;
        ASSERT_TRUE(fStmt->DescribeParam(c.fNumber, parameter));
        EXPECT_EQ(parameter.fType, c.fType);
        EXPECT_EQ(parameter.fSize, c.fSize);
        EXPECT_EQ(parameter.fNullable, c.fNullable);
    }
    CHStatement::SColumnDescription parameter;
    EXPECT_FALSE(fStmt->DescribeParam(0, parameter));
    EXPECT_FALSE(fStmt->DescribeParam(5, parameter));
    EXPECT_EQ(States(*fStmt), (std::vector<std::string>{"07009", "07009"}));
}

TEST_F(CHStatementTest, AnUnconnectedConnectionIsNoConnection)
{
    EXPECT_EQ(fStmt->_GetParentIfConnected(), nullptr);
    EXPECT_EQ(States(*fStmt), (std::vector<std::string>{"08003"}));
    EXPECT_EQ(LastText(*fStmt), "No database connection.");
}

TEST_F(CHStatementTest, AStatementNeedsAConnection)
{
    StDriverLock lock;
    CHStatement orphan(fEnv);
    EXPECT_TRUE(orphan.HasConstructorFailed());
    EXPECT_EQ(LastText(*fEnv), "Not an available parent.");
}

// A parameter's interval SQL type is kept as its own code, ODBC 2's numbers
// (SQL_INTERVAL_YEAR -80 to SQL_INTERVAL_MINUTE_TO_SECOND -92, years to
// months third) in ODBC 3's: it says which fields a text parameter gives.
// Every other type is kept canonical.
TEST(CHStatementParameterTypes, AnIntervalKeepsItsOwnCode)
{
    EXPECT_EQ(CHStatement::ParameterSQLType(SQL_INTERVAL_DAY, kODBCVersion3), SQL_INTERVAL_DAY);
    EXPECT_EQ(CHStatement::ParameterSQLType(SQL_INTERVAL_MINUTE_TO_SECOND, kODBCVersion3),
              SQL_INTERVAL_MINUTE_TO_SECOND);
    EXPECT_EQ(CHStatement::ParameterSQLType(-80, kODBCVersion2), SQL_INTERVAL_YEAR);
    EXPECT_EQ(CHStatement::ParameterSQLType(-82, kODBCVersion2), SQL_INTERVAL_YEAR_TO_MONTH);
    EXPECT_EQ(CHStatement::ParameterSQLType(-83, kODBCVersion2), SQL_INTERVAL_DAY);
    EXPECT_EQ(CHStatement::ParameterSQLType(-92, kODBCVersion2), SQL_INTERVAL_MINUTE_TO_SECOND);
    EXPECT_EQ(CHStatement::ParameterSQLType(SQL_VARCHAR, kODBCVersion3), eType_CHAR);
    EXPECT_EQ(CHStatement::ParameterSQLType(SQL_TYPE_DATE, kODBCVersion3), eType_DATE);
}
