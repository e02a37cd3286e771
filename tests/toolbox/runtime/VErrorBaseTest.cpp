#include "VErrorBase.h"

#include "StErrorContextInstaller.h"
#include "VErrorContext.h"
#include "VString.h"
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

namespace {

std::string Text(const VString& inText)
{
    std::string ascii;
    for (int32_t i = 1; i <= inText.GetLength(); ++i)
        ascii += static_cast<char>(inText.GetUniChar(i));
    return ascii;
}

class TestLocalizer : public ILocalizer {
public:
    bool LocalizeErrorCode(VError inError, VString& outText) override
    {
        if (NumberOf(inError) != 7)
            return false;
        outText.FromString(VString("seven went wrong"));
        return true;
    }
};

} // namespace

TEST(VErrorBase, TextsOfAnError)
{
    struct Row {
        VError fError;
        int32_t fNative;
        const char* fString;
        const char* fLocation;
    };
    const Row rows[] = {
        {MakeToolboxError(600), 0, "Error code: 600", "qurnkit"},
        {MakeToolboxError(600), -43, "Error code: 600 (OS error: -43)", "qurnkit"},
        {MakeVError(kComponentPosix, 2), 0, "Error code: 2", "component: 'POSX'"},
    };
    for (const Row& row : rows) {
        VErrorBase* error = new VErrorBase(row.fError, row.fNative);
        VString text;
        error->GetErrorString(text);
        EXPECT_EQ(Text(text), row.fString);
        error->GetLocation(text);
        EXPECT_EQ(Text(text), row.fLocation);
        error->Release();
    }

    // A 'POSX' error without localizer describes itself with the system's text.
    VErrorBase* posix = new VErrorBase(MakeVError(kComponentPosix, ENOENT), 0);
    VString description;
    posix->GetErrorDescription(description);
    EXPECT_EQ(Text(description), strerror(ENOENT));
    VString action("unchanged");
    posix->GetActionDescription(action);
    EXPECT_TRUE(action.IsEmpty());
    posix->Release();
}

TEST(VErrorBase, LocalizerGivesTheTextsOfItsComponent)
{
    TestLocalizer localizer;
    const uint32_t component = 'tloc';
    VErrorBase::RegisterLocalizer(component, &localizer);
    EXPECT_EQ(VErrorBase::GetLocalizer(component), &localizer);

    VErrorBase* known = new VErrorBase(MakeVError(component, 7), 0);
    VErrorBase* unknown = new VErrorBase(MakeVError(component, 8), 0);
    VString text;
    known->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "seven went wrong");
    unknown->GetErrorDescription(text);
    EXPECT_TRUE(text.IsEmpty());

    text.FromString(VString("kept"));
    EXPECT_TRUE(known->CallLocalizer(&localizer, VE_OK, text));
    EXPECT_EQ(Text(text), "kept");
    EXPECT_FALSE(known->CallLocalizer(nullptr, known->GetError(), text));
    EXPECT_TRUE(text.IsEmpty());

    known->Release();
    unknown->Release();
    VErrorBase::UnregisterLocalizer(component);
    EXPECT_EQ(VErrorBase::GetLocalizer(component), nullptr);
    VErrorBase::UnregisterLocalizer(component); // nothing registered: no effect
}

TEST(VErrorBase, DumpEndsWithTheRaisingTask)
{
    std::thread([] {
        VErrorBase* anonymous = new VErrorBase(MakeToolboxError(600), 0);
        VString dump;
        anonymous->DumpToString(dump);
        const std::string id = std::to_string(anonymous->GetTaskID());
        EXPECT_EQ(Text(dump), "Error code: 600\nqurnkit\ntask " + id + "\n");
        anonymous->Release();

        VTask::GetCurrent()->SetName(VString("reader"));
        VErrorBase* named = new VErrorBase(MakeToolboxError(600), 0);
        named->DumpToString(dump);
        EXPECT_EQ(Text(dump), "Error code: 600\nqurnkit\ntask " + id + ", name: 'reader'\n");
        VString name;
        int32_t taskID = 0;
        named->GetTaskName(name, &taskID);
        EXPECT_EQ(Text(name), "reader");
        EXPECT_EQ(taskID, named->GetTaskID());
        named->Release();
    }).join();
}

TEST(VErrorBase, UserGeneratedErrorCarriesItsText)
{
    StErrorContextInstaller scope(false, true);
    const VError code = MakeVError('user', 3);
    EXPECT_EQ(vThrowUserGeneratedError(code, VString("the disk is on fire")), code);
    VErrorBase* error = scope.GetContext()->GetLast();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetError(), code);
    VString text;
    error->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "the disk is on fire");
    error->DumpToString(text);
    EXPECT_EQ(Text(text), "the disk is on fire");

    VErrorImported* imported = new VErrorImported(code, VString("from afar"));
    imported->GetLocation(text);
    EXPECT_EQ(Text(text), "REST Imported Error");
    imported->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "from afar");
    imported->Release();
}
