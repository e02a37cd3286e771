// DescriptorTestSupport_p.h - a connection with a statement, made through the
// driver's internal allocation, and a reader of a handle's SQLSTATEs.
#pragma once

#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "StringUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace desctest {

// The SQLSTATEs of a handle's records, oldest first.
inline std::vector<std::string> States(const CSQLHandle& inHandle)
{
    std::vector<std::string> states;
    for (int32_t n = inHandle.CountDiagRecs(); n >= 1; --n)
        states.push_back(inHandle.GetDiagRec(static_cast<int16_t>(n))->GetSQLState());
    return states;
}

// The specific text of the newest record, "" when none.
inline std::string LastText(const CSQLHandle& inHandle)
{
    const CDiagRec* record = inHandle.GetDiagRec(1);
    return record != nullptr ? StringUtils::ToUTF8(record->GetText()) : std::string();
}

inline void* AsValue(int64_t inValue) { return reinterpret_cast<void*>(static_cast<intptr_t>(inValue)); }

// An environment, a connection under it and a statement under that; freed
// with the environment.
class StatementFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        StDriverLock lock;
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &fEnv), kSQL_SUCCESS);
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, fEnv, &fDbc), kSQL_SUCCESS);
        fStmt = NewStatement();
        ASSERT_NE(fStmt, nullptr);
    }
    void TearDown() override
    {
        StDriverLock lock;
        delete fEnv;
    }

    CHStatement* NewStatement()
    {
        CSQLHandle* stmt = nullptr;
        EXPECT_EQ(internalSQLAllocHandle(kHandle_Stmt, fDbc, &stmt), kSQL_SUCCESS);
        return static_cast<CHStatement*>(stmt);
    }
    CHDescriptor* NewDescriptor(CSQLHandle* inConnection = nullptr)
    {
        CSQLHandle* desc = nullptr;
        EXPECT_EQ(internalSQLAllocHandle(kHandle_Desc, inConnection != nullptr ? inConnection : fDbc, &desc),
                  kSQL_SUCCESS);
        return static_cast<CHDescriptor*>(desc);
    }

    // A field of a descriptor record read as the application reads it.
    int64_t Field(CSQLHandle* inDesc, int16_t inRecord, int32_t inField)
    {
        int64_t value = 0;
        int64_t length = sizeof(value);
        int32_t kind = 0;
        inDesc->GetAttribute(inField, &value, length, inRecord, eAccess_AppRead, &kind);
        if (kind == kAttrKind_Int16)
            return static_cast<int16_t>(value);
        if (kind == kAttrKind_Int32)
            return static_cast<int32_t>(value);
        return value;
    }
    void SetField(CSQLHandle* inDesc, int16_t inRecord, int32_t inField, int64_t inValue)
    {
        inDesc->FlushErrors();
        inDesc->SetAttribute(inField, AsValue(inValue), 0, inRecord, eAccess_AppWrite);
    }

    CSQLHandle* fEnv = nullptr;
    CSQLHandle* fDbc = nullptr;
    CHStatement* fStmt = nullptr;
};

} // namespace desctest
