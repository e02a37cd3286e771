#include "VErrorBase.h"

#include "StErrorContextInstaller.h"
#include "VErrorContext.h"
#include "VTask.h"
#include "VTaskMgr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

using namespace qurn;

TEST(VErrorBase, NewErrorCarriesItsCodesAndTask)
{
    const VError code = MakeVError('abcd', -7);
    VErrorBase* error = new VErrorBase(code, 0);
    EXPECT_EQ(error->GetError(), code);
    EXPECT_EQ(ComponentOf(error->GetError()), static_cast<uint32_t>('abcd'));
    EXPECT_EQ(NumberOf(error->GetError()), -7);
    EXPECT_EQ(error->GetActionError(), code);
    EXPECT_EQ(error->GetNativeError(), 0);
    EXPECT_EQ(error->GetTaskID(), VTask::GetCurrentID());

    VErrorBase* copy = new VErrorBase(*error);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetError(), code);
    EXPECT_EQ(copy->GetTaskID(), error->GetTaskID());
    copy->Release();
    error->Release();

    VErrorBase* empty = new VErrorBase;
    EXPECT_EQ(empty->GetError(), VE_OK);
    EXPECT_EQ(empty->GetTaskID(), 0);
    empty->Release();
}

TEST(VErrorBase, NativeCodeTable)
{
    const VError fallback = MakeVError('fall', 1);
    struct Row {
        int32_t fNative;
        VError fExpected;
    };
    const Row rows[] = {
        {0, VE_OK},
        {-108, MakeToolboxError(100)},
        {-39, MakeToolboxError(200)},
        {-43, MakeToolboxError(600)},
        {-46, MakeToolboxError(5)},
        {-54, MakeToolboxError(5)},
        {-37, MakeToolboxError(614)},
        {-1, fallback},
        {2, fallback},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VErrorBase::NativeErrorToVError(row.fNative, fallback), row.fExpected) << row.fNative;

    const VError posix = MakeVError(kComponentPosix, 2);
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(posix, fallback), posix);
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(VE_OK, fallback), VE_OK);
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(MakeVError(0, -108), fallback), MakeToolboxError(100));
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(MakeVError(0, -9999), fallback), fallback);

    EXPECT_EQ(VErrorBase::VErrorToNativeError(posix), 0);
    EXPECT_EQ(VErrorBase::VErrorToNativeError(MakeVError(0, -43)), -43);
}

TEST(VErrorBase, NativeErrorsAreRecordedUnderPosixWithTheirNumber)
{
    StErrorContextInstaller scope(false, true);
    EXPECT_EQ(_ThrowNativeError(0), VE_OK);
    EXPECT_EQ(scope.GetContext()->GetErrorCount(), 0u);

    EXPECT_EQ(_ThrowNativeError(ENOENT), MakeVError(kComponentPosix, ENOENT));
    VErrorBase* error = scope.GetContext()->GetLast();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetError(), MakeVError(kComponentPosix, ENOENT));
    EXPECT_EQ(error->GetNativeError(), ENOENT);
    EXPECT_EQ(error->GetActionError(), error->GetError());
}

TEST(VErrorBase, ThrowErrorRecordsOnTheCallingThreadAndReturnsTheCode)
{
    StErrorContextInstaller scope(false, true);
    EXPECT_EQ(vThrowError(VE_INVALID_PARAMETER), VE_INVALID_PARAMETER);
    EXPECT_EQ(scope.GetLastError(), VE_INVALID_PARAMETER);

    VErrorBase* made = new VErrorBase(VE_ACCESS_DENIED, 13);
    _PushRetainedError(made);
    EXPECT_EQ(scope.GetLastError(), VE_ACCESS_DENIED);
    EXPECT_EQ(scope.GetContext()->GetLast()->GetRefCount(), 1); // only the context's reference
}

TEST(VErrorBase, DebugDumpStaysInsideTheBuffer)
{
    VErrorBase* error = new VErrorBase(MakeVError('POSX', 2), 0);
    const std::string line = "Error code: 2, component: 'POSX', task ID: " + std::to_string(error->GetTaskID());

    char big[128];
    int32_t size = sizeof big;
    EXPECT_EQ(error->DebugDump(big, size), 7);
    EXPECT_EQ(size, static_cast<int32_t>(line.size()));
    EXPECT_EQ(std::string(big), line);

    // A buffer too small for the line gets a cut, terminated text; the bytes
    // around it stay untouched.
    char guarded[24];
    std::memset(guarded, 'Z', sizeof guarded);
    size = 16;
    error->DebugDump(guarded + 4, size);
    EXPECT_EQ(size, 15);
    EXPECT_EQ(std::string(guarded + 4), line.substr(0, 15));
    EXPECT_EQ(guarded[3], 'Z');
    EXPECT_EQ(guarded[20], 'Z');

    size = 0;
    error->DebugDump(guarded, size);
    EXPECT_EQ(size, 0);
    error->Release();
}
