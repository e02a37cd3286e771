/*
 * Checks how an error object gets its codes, texts and parameters, and how it reaches the error
 * context of the running thread. Codes pair a component with a signed number, and native numbers
 * are turned into them by table or kept under the POSIX component. Descriptions come from a
 * localizer, the system text or the error's own parameter bag, with placeholders filled from that
 * bag, and dumps combine these texts with the location and the task. Errors are reference counted:
 * whoever creates one with new calls Release, unless the reference is handed over. Tests that
 * install a context, register a localizer or start the toolbox change state outside the error, so
 * they undo it before they end.
 */
#include "VErrorBase.h"

#include "StErrorContextInstaller.h"
#include "StBagKey.h"
#include "VBagArray.h"
#include "VErrorContext.h"
#include "VString.h"
#include "VTask.h"
#include "VTaskMgr.h"
#include "VLong.h"
#include "VLong8.h"
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

using namespace qurn;

// The copy starts with a reference count of 1 whatever the source holds, so the two objects need
// one Release each.
TEST(VErrorBase, NewErrorCarriesItsCodesAndTask)
{
    // A negative number shows that the sign survives being packed with the component: NumberOf has
    // to give back -7, not a large positive value.
    const VError code = MakeVError('abcd', -7);
    VErrorBase* error = new VErrorBase(code, 0);
    EXPECT_EQ(error->GetError(), code);
    EXPECT_EQ(ComponentOf(error->GetError()), static_cast<uint32_t>('abcd'));
    EXPECT_EQ(NumberOf(error->GetError()), -7);
    // With no separate action given, the action code starts out equal to the error code.
    // LoadFromBag can make the two differ later.
    EXPECT_EQ(error->GetActionError(), code);
    EXPECT_EQ(error->GetNativeError(), 0);
    EXPECT_EQ(error->GetTaskID(), VTask::GetCurrentID());

    VErrorBase* copy = new VErrorBase(*error);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetError(), code);
    EXPECT_EQ(copy->GetTaskID(), error->GetTaskID());
    copy->Release();
    error->Release();

    // The default constructor does not look up the current task. Its task ID stays 0, which makes
    // it a neutral target for LoadFromBag.
    VErrorBase* empty = new VErrorBase;
    EXPECT_EQ(empty->GetError(), VE_OK);
    EXPECT_EQ(empty->GetTaskID(), 0);
    empty->Release();
}

TEST(VErrorBase, NativeCodeTable)
{
    // The fallback has a component of its own, so a result equal to it can't be mistaken for a
    // mapped toolbox code.
    const VError fallback = MakeVError('fall', 1);
    struct Row {
        int32_t fNative;
        VError fExpected;
    };
    // Both -46 and -54 map to toolbox error 5, so the native number can't be recovered from the
    // mapped code. Zero is success and ignores the fallback, while -1 and 2 are not in the table
    // and return it.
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
    // The native number is added to the failure message because all rows share one check and the
    // line alone would not tell which row failed.
    for (const Row& row : rows)
        EXPECT_EQ(VErrorBase::NativeErrorToVError(row.fNative, fallback), row.fExpected) << row.fNative;

    // Component 0 marks a code that merely wraps a native number. Such a code goes through the
    // table, so -108 becomes toolbox error 100 and the unlisted -9999 becomes the fallback. A code
    // with a real component, like this one, passes through unchanged, and so does VE_OK.
    const VError posix = MakeVError(kComponentPosix, 2);
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(posix, fallback), posix);
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(VE_OK, fallback), VE_OK);
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(MakeVError(0, -108), fallback), MakeToolboxError(100));
    EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(MakeVError(0, -9999), fallback), fallback);

    // Going back yields a number only for the wrapped form: the POSIX code gives 0 although its
    // number is 2, while component 0 with -43 gives -43.
    EXPECT_EQ(VErrorBase::VErrorToNativeError(posix), 0);
    EXPECT_EQ(VErrorBase::VErrorToNativeError(MakeVError(0, -43)), -43);
}

TEST(VErrorBase, NativeErrorsAreRecordedUnderPosixWithTheirNumber)
{
    // The throw functions are not handed a context. They record in the one this scope installs for
    // the thread, which is why the scope has to exist before the first throw.
    StErrorContextInstaller scope(false, true);
    // Native 0 means success, so no error object is pushed and the count stays at zero.
    EXPECT_EQ(_ThrowNativeError(0), VE_OK);
    EXPECT_EQ(scope.GetContext()->GetErrorCount(), 0u);

    // The errno value becomes the number of a POSIX code directly instead of going through the
    // native table, and it is also stored unchanged as the native error.
    EXPECT_EQ(_ThrowNativeError(ENOENT), MakeVError(kComponentPosix, ENOENT));
    VErrorBase* error = scope.GetContext()->GetLast();
    // ASSERT rather than EXPECT: the lines after it dereference the pointer, so the test has to
    // stop here if nothing was recorded.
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

    // The reference obtained from new passes to the context through _PushRetainedError, so there
    // is no Release here. Releasing as well would drop the context's only reference.
    VErrorBase* made = new VErrorBase(VE_ACCESS_DENIED, 13);
    _PushRetainedError(made);
    EXPECT_EQ(scope.GetLastError(), VE_ACCESS_DENIED);
    EXPECT_EQ(scope.GetContext()->GetLast()->GetRefCount(), 1); // only the context's reference
}

// Covers the short 8-bit form, given while the toolbox is not started. The size argument goes in
// as the buffer's capacity and comes back as the length written, without the terminating zero.
TEST(VErrorBase, DebugDumpStaysInsideTheBuffer)
{
    VErrorBase* error = new VErrorBase(MakeVError('POSX', 2), 0);
    // The task ID depends on the thread running the test, so the expected line is built from the
    // error's own value.
    const std::string line = "Error code: 2, component: 'POSX', task ID: " + std::to_string(error->GetTaskID());

    char big[128];
    int32_t size = sizeof big;
    EXPECT_EQ(error->DebugDump(big, size), 7);
    EXPECT_EQ(size, static_cast<int32_t>(line.size()));
    EXPECT_EQ(std::string(big), line);

    // A buffer too small for the line gets a cut, terminated text; the bytes
    // around it stay untouched.
    char guarded[24];
    // The fill byte marks what must not be written. The dump gets the 16 bytes at indexes 4 to 19,
    // which makes 3 and 20 the nearest bytes outside on either side.
    std::memset(guarded, 'Z', sizeof guarded);
    size = 16;
    error->DebugDump(guarded + 4, size);
    // One of the 16 bytes goes to the terminator, leaving 15 characters of text.
    EXPECT_EQ(size, 15);
    EXPECT_EQ(std::string(guarded + 4), line.substr(0, 15));
    EXPECT_EQ(guarded[3], 'Z');
    EXPECT_EQ(guarded[20], 'Z');

    // With a capacity of 0 there is no room even for the terminator, so the reported length has to
    // stay 0.
    size = 0;
    error->DebugDump(guarded, size);
    EXPECT_EQ(size, 0);
    error->Release();
}

namespace {

// Narrows each UTF-16 unit to one char, so it suits ASCII texts only. VString positions start at
// 1, hence the loop from 1 up to and including the length.
std::string Text(const VString& inText)
{
    std::string ascii;
    for (int32_t i = 1; i <= inText.GetLength(); ++i)
        ascii += static_cast<char>(inText.GetUniChar(i));
    return ascii;
}

// Answers by number alone and ignores the component, so one class serves tests that register it
// under different components. Number 9 gives a template with one placeholder the test fills and
// one it leaves without a value, 7 gives a fixed text, and other numbers are refused.
class TestLocalizer : public ILocalizer {
public:
    bool LocalizeErrorCode(VError inError, VString& outText) override
    {
        if (NumberOf(inError) == 9) {
            outText.FromString(VString("cannot open {p1}{missing}"));
            return true;
        }
        // A refusal leaves outText as it was; emptying the text is up to the caller, as the check
        // with number 8 shows.
        if (NumberOf(inError) != 7)
            return false;
        outText.FromString(VString("seven went wrong"));
        return true;
    }
};

} // namespace

// While the toolbox is started a debug dump is the whole dump, in UTF-16: the
// texts with their parameters in place, the location and the task.
TEST(VErrorBase, DebugDumpIsTheWholeDumpWhileStarted)
{
    VErrorBase* error = new VErrorBase(MakeVError('dmpE', 7), 0);
    // Both the template and the value for its placeholder live in the same bag. The dump looks up
    // p1 there, so "cannot open {p1}" comes out as "cannot open x.txt".
    error->GetBag()->SetAttribute(StPackedDictionaryKey("error_description"), VString("cannot open {p1}"));
    error->GetBag()->SetAttribute(StPackedDictionaryKey("p1"), VString("x.txt"));
    VString whole;
    error->DumpToString(whole);
    ASSERT_NE(Text(whole).find("cannot open x.txt\ncomponent: 'dmpE'\n"), std::string::npos) << Text(whole);
    // Four UTF-16 units, or 8 bytes, but only three characters: the last two units form one
    // surrogate pair.
    const uint16_t pair[] = {u'a', u'b', 0xd83d, 0xde00};
    // Init switches DebugDump from the short 8-bit line to the full UTF-16 dump, and DeInit
    // switches it back. Only EXPECT checks stand between the two, because a failing ASSERT would
    // leave the test early, skip DeInit and change what later dump tests see.
    ASSERT_TRUE(VErrorBase::Init());
    {
        VString dump;
        // The qualified name selects the overload that fills a VString, since the buffer overload
        // of VErrorBase hides the one inherited from VObject.
        error->VObject::DebugDump(dump);
        EXPECT_EQ(Text(dump), Text(whole));

        // A small buffer gets the start of it.
        char buffer[21];
        // The odd capacity of 21 holds ten whole two-byte units, so 20 bytes are written: the text
        // "cannot ope" in UTF-16.
        int32_t size = sizeof buffer;
        EXPECT_EQ(error->DebugDump(buffer, size), VTC_UTF_16);
        EXPECT_EQ(size, 20);
        EXPECT_EQ(std::memcmp(buffer, whole.GetCPointer(), 20), 0);

        // A surrogate pair is never cut in two.
        VErrorUserGenerated* emoji = new VErrorUserGenerated(MakeVError('dmpE', 8), [&] {
            VString text;
            text.AppendUniChars(pair, 4);
            return text;
        }());
        // Six bytes would hold 'a', 'b' and the first half of the pair. That half is dropped,
        // leaving two units, or 4 bytes.
        size = 6;
        EXPECT_EQ(emoji->DebugDump(buffer, size), VTC_UTF_16);
        EXPECT_EQ(size, 4);
        // Eight bytes fit the text exactly and all are used. Unlike the 8-bit form, the UTF-16
        // form sets no room aside for a terminator, so readers must rely on the returned size.
        size = 8;
        emoji->DebugDump(buffer, size);
        EXPECT_EQ(size, 8);
        EXPECT_EQ(std::memcmp(buffer, pair, 8), 0);
        emoji->Release();
    }
    VErrorBase::DeInit();
    VString line;
    error->VObject::DebugDump(line);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The task ID after the prefix varies and is left out.
    EXPECT_EQ(Text(line).rfind("Error code: 7, component: 'dmpE'", 0), 0u) << Text(line);
    error->Release();
}

// The error string shows the number without its component and adds the OS error only when the
// native code is not 0. Toolbox errors have the library's name as their location, while the POSIX
// row shows its component signature.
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
    // The action code equals the error code and there is no action parameter, so no action text
    // exists. Starting with a filled string proves that the call empties it instead of leaving old
    // text behind.
    VString action("unchanged");
    posix->GetActionDescription(action);
    EXPECT_TRUE(action.IsEmpty());
    posix->Release();
}

// The registry hands back the very pointer it was given, here that of a local object. It has to be
// unregistered before the test returns, or the registry would keep a dangling pointer.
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
    // The localizer refuses number 8 and there is no other source for a text. The string still
    // held "seven went wrong" from the call before, so it must have been cleared.
    unknown->GetErrorDescription(text);
    EXPECT_TRUE(text.IsEmpty());

    // VE_OK counts as handled and leaves the text alone. A null localizer reports failure and
    // empties it, so callers can't take a true result as proof that a text was written.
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
    // A new thread brings a task without a name, which the first dump relies on. Naming it here
    // also leaves the name of the main test thread's task alone.
    std::thread([] {
        VErrorBase* anonymous = new VErrorBase(MakeToolboxError(600), 0);
        VString dump;
        anonymous->DumpToString(dump);
        const std::string id = std::to_string(anonymous->GetTaskID());
        EXPECT_EQ(Text(dump), "Error code: 600\nqurnkit\ntask " + id + "\n");
        anonymous->Release();

        VTask::GetCurrent()->SetName(VString("reader"));
        // The name is set before this error is created, so the dump can show it. The ID from the
        // first error is reused in the expected text because both errors come from the same task.
        VErrorBase* named = new VErrorBase(MakeToolboxError(600), 0);
        named->DumpToString(dump);
        // The same string is passed in again, and the exact match shows that DumpToString replaces
        // its content rather than appending.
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
    // The returned code equals the one passed in, so a caller can raise the error and return its
    // code in one statement.
    EXPECT_EQ(vThrowUserGeneratedError(code, VString("the disk is on fire")), code);
    VErrorBase* error = scope.GetContext()->GetLast();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetError(), code);
    VString text;
    error->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "the disk is on fire");
    // For a user generated error the dump is the bare text, without the location and task lines
    // that other errors get.
    error->DumpToString(text);
    EXPECT_EQ(Text(text), "the disk is on fire");

    // An imported error reports a fixed location in place of its component, although its code is
    // the same 'user' code as above. It is never pushed, so the test releases it itself.
    VErrorImported* imported = new VErrorImported(code, VString("from afar"));
    imported->GetLocation(text);
    EXPECT_EQ(Text(text), "REST Imported Error");
    imported->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "from afar");
    imported->Release();
}

namespace {

// The parameter of that name as UTF-8, or "<absent>".
std::string Parameter(const VErrorBase& inError, const char* inName)
{
    VString value;
    // A missing attribute gets its own marker so that it can be told apart from one that is
    // present but empty.
    if (!inError.GetBag()->GetAttribute(StPackedDictionaryKey(inName), value))
        return "<absent>";
    return Text(value);
}

} // namespace

// The position of an argument decides its parameter name. With first, null and third, p2 stays
// absent and the third text is still p3; it does not move up into the gap.
TEST(VErrorBaseBag, ThrowErrorPutsItsTextsInTheirOwnParameters)
{
    StErrorContextInstaller scope(false, true);
    const VString first = VString("first"), second = VString("second"), third = VString("third");
    struct Row {
        const VString* fP1;
        const VString* fP2;
        const VString* fP3;
        const char* fExpected[3];
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, {"<absent>", "<absent>", "<absent>"}},
        {&first, &second, &third, {"first", "second", "third"}},
        {&first, nullptr, &third, {"first", "<absent>", "third"}},
        {nullptr, &second, nullptr, {"<absent>", "second", "<absent>"}},
    };
    // The rows share one context and their errors pile up in it, so GetLast is needed to reach the
    // one just thrown. The pointer is borrowed from the context and must not be released here.
    for (const Row& row : rows) {
        _ThrowError(VE_INVALID_PARAMETER, row.fP1, row.fP2, row.fP3);
        VErrorBase* error = scope.GetContext()->GetLast();
        ASSERT_NE(error, nullptr);
        ASSERT_NE(error->GetBag(), nullptr);
        EXPECT_EQ(Parameter(*error, "p1"), row.fExpected[0]);
        EXPECT_EQ(Parameter(*error, "p2"), row.fExpected[1]);
        EXPECT_EQ(Parameter(*error, "p3"), row.fExpected[2]);
        // The texts are stored as attributes of the bag, so no child elements may appear.
        EXPECT_EQ(error->GetBag()->GetElementNamesCount(), 0);
    }
}

TEST(VErrorBaseBag, EveryConstructorGivesAnEmptyBagAndTheCopyClonesIt)
{
    VErrorBase* empty = new VErrorBase;
    ASSERT_NE(empty->GetBag(), nullptr);
    EXPECT_TRUE(empty->GetBag()->IsEmpty());
    empty->Release();

    VErrorBase* error = new VErrorBase(VE_INVALID_PARAMETER, 0);
    ASSERT_NE(error->GetBag(), nullptr);
    EXPECT_TRUE(error->GetBag()->IsEmpty());
    error->GetBag()->SetAttribute(StPackedDictionaryKey("p1"), VString("kept"));
    // The parent bag holds its own reference after AddElement, so the creator's can be dropped at
    // once and the child stays reachable.
    VValueBag* child = new VValueBag;
    error->GetBag()->AddElement(StPackedDictionaryKey("child"), child);
    child->Release();

    VErrorBase* copy = new VErrorBase(*error);
    ASSERT_NE(copy->GetBag(), nullptr);
    EXPECT_NE(copy->GetBag(), error->GetBag());
    EXPECT_EQ(Parameter(*copy, "p1"), "kept");
    // Comparing the nested bags shows that the clone is deep. If only the outer bag were
    // duplicated, both errors would share the child and a change through one would appear in the
    // other.
    ASSERT_NE(copy->GetBag()->GetElements(StPackedDictionaryKey("child")), nullptr);
    EXPECT_NE(copy->GetBag()->GetElements(StPackedDictionaryKey("child"))->GetNth(1),
              error->GetBag()->GetElements(StPackedDictionaryKey("child"))->GetNth(1));

    // The two bags are independent from now on.
    copy->GetBag()->SetAttribute(StPackedDictionaryKey("p1"), VString("changed"));
    EXPECT_EQ(Parameter(*error, "p1"), "kept");
    // The source goes first on purpose: the copy's bag has to remain readable after the original
    // is gone.
    error->Release();
    EXPECT_EQ(Parameter(*copy, "p1"), "changed");
    copy->Release();
}

TEST(VErrorBaseBag, SaveAndLoadRoundTrip)
{
    VErrorBase* error = nullptr;
    {
        StErrorContextInstaller scope(false, true);
        _ThrowNativeError(ENOENT);
        error = scope.GetContext()->GetLast();
        // The pointer from GetLast is borrowed and the context ends with this block. The extra
        // reference keeps the error alive until the Release at the end of the test.
        error->Retain();
    }
    error->GetBag()->SetAttribute(StPackedDictionaryKey("p2"), VString("detail"));

    VValueBag saved;
    // Attributes and a "parameters" element already there are replaced, other content stays.
    ErrorBagKeys::error_code.Set(saved, 99);
    saved.SetAttribute(StPackedDictionaryKey("other"), VString("stays"));
    VValueBag* stale = new VValueBag;
    // The same bag is added twice so that saving must remove more than the first stale element.
    // Exactly one "parameters" element may be left afterwards.
    saved.AddElement(ErrorBagKeys::parameters, stale);
    saved.AddElement(ErrorBagKeys::parameters, stale);
    stale->Release();
    EXPECT_EQ(error->SaveToBag(saved), VE_OK);

    // The error code is read through a 64-bit integer and cast back to VError, while the native
    // code fits a 32-bit one.
    int64_t code = 0;
    EXPECT_TRUE(ErrorBagKeys::error_code.Get(saved, code));
    EXPECT_EQ(static_cast<VError>(code), error->GetError());
    int32_t native = 0;
    EXPECT_TRUE(ErrorBagKeys::os_error_code.Get(saved, native));
    EXPECT_EQ(native, ENOENT);
    EXPECT_TRUE(saved.GetAttribute(StPackedDictionaryKey("other")) != nullptr);
    ASSERT_NE(saved.GetElements(ErrorBagKeys::parameters), nullptr);
    EXPECT_EQ(saved.GetElements(ErrorBagKeys::parameters)->GetCount(), 1);
    // The saved parameters are a copy: changing them leaves the error alone.
    VValueBag* savedParameters = saved.GetElements(ErrorBagKeys::parameters)->GetNth(1);
    ASSERT_NE(savedParameters, error->GetBag());
    savedParameters->SetAttribute(StPackedDictionaryKey("p2"), VString("edited"));
    EXPECT_EQ(Parameter(*error, "p2"), "detail");
    // Puts back the value edited above, because the load below reads this same bag and expects
    // "detail".
    savedParameters->SetAttribute(StPackedDictionaryKey("p2"), VString("detail"));

    // Starts from a default error with code VE_OK and task ID 0, so the values compared below must
    // have come from the bag.
    VErrorBase* loaded = new VErrorBase;
    EXPECT_EQ(loaded->LoadFromBag(saved), VE_OK);
    EXPECT_EQ(loaded->GetError(), error->GetError());
    EXPECT_EQ(loaded->GetNativeError(), ENOENT);
    EXPECT_EQ(loaded->GetActionError(), error->GetActionError());
    EXPECT_EQ(loaded->GetTaskID(), error->GetTaskID());
    VString loadedName, errorName;
    loaded->GetTaskName(loadedName);
    error->GetTaskName(errorName);
    EXPECT_TRUE(loadedName.EqualToStringRaw(errorName));
    EXPECT_EQ(Parameter(*loaded, "p2"), "detail");
    // Loading clones the parameters, so the error does not share a bag with the saved data.
    EXPECT_NE(loaded->GetBag(), savedParameters);
    loaded->Release();
    error->Release();
}

// A key missing from the bag means "keep the current value", not "reset to zero", so fields can be
// updated one at a time.
TEST(VErrorBaseBag, LoadingAPartialBagKeepsWhatIsMissing)
{
    VErrorBase* error = new VErrorBase(MakeVError('abcd', 5), 7);
    error->GetBag()->SetAttribute(StPackedDictionaryKey("p1"), VString("mine"));
    const int32_t taskID = error->GetTaskID();

    VValueBag partial;
    // Only the action code is present. It becomes 'wxyz' 9 while the error code stays 'abcd' 5, so
    // the two now differ.
    ErrorBagKeys::action_error_code.Set(partial, static_cast<int64_t>(MakeVError('wxyz', 9)));
    EXPECT_EQ(error->LoadFromBag(partial), VE_OK);
    EXPECT_EQ(error->GetError(), MakeVError('abcd', 5));
    EXPECT_EQ(error->GetNativeError(), 7);
    EXPECT_EQ(error->GetActionError(), MakeVError('wxyz', 9));
    EXPECT_EQ(error->GetTaskID(), taskID);
    EXPECT_EQ(Parameter(*error, "p1"), "mine"); // no "parameters" element: they stay

    // Several "parameters" elements: the first one counts.
    VValueBag withParameters;
    // Adds two "parameters" elements in this order. Loading takes p1 from the first, so "mine"
    // becomes "first", and "second" is ignored.
    for (const char* text : {"first", "second"}) {
        VValueBag* parameters = new VValueBag;
        parameters->SetAttribute(StPackedDictionaryKey("p1"), VString(text));
        withParameters.AddElement(ErrorBagKeys::parameters, parameters);
        parameters->Release();
    }
    EXPECT_EQ(error->LoadFromBag(withParameters), VE_OK);
    EXPECT_EQ(error->GetError(), MakeVError('abcd', 5));
    EXPECT_EQ(Parameter(*error, "p1"), "first");

    // An empty bag changes nothing.
    VValueBag nothing;
    EXPECT_EQ(error->LoadFromBag(nothing), VE_OK);
    EXPECT_EQ(error->GetActionError(), MakeVError('wxyz', 9));
    EXPECT_EQ(Parameter(*error, "p1"), "first");
    error->Release();
}

TEST(VErrorBaseBag, PlaceholdersAreFilledFromTheParameters)
{
    TestLocalizer localizer;
    const uint32_t component = 'tlo2';
    VErrorBase::RegisterLocalizer(component, &localizer);
    // Number 9 makes the localizer return "cannot open {p1}{missing}". With p1 set to "base.db"
    // and nothing stored under the other name, the result is "cannot open base.db".
    VErrorBase* error = new VErrorBase(MakeVError(component, 9), 0);
    error->GetBag()->SetAttribute(StPackedDictionaryKey("p1"), VString("base.db"));
    VString text;
    error->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "cannot open base.db"); // unknown names are removed
    // Calling the localizer directly fills the placeholders too, so the substitution does not
    // depend on going through GetErrorDescription.
    EXPECT_TRUE(error->CallLocalizer(&localizer, error->GetError(), text));
    EXPECT_EQ(Text(text), "cannot open base.db");
    error->Release();
    VErrorBase::UnregisterLocalizer(component);

    // The fallback parameters are filled too; the action falls back the same way.
    VErrorBase* plain = new VErrorBase(MakeVError('none', 1), 0);
    plain->GetBag()->SetAttribute(StPackedDictionaryKey("p1"), VString("x.txt"));
    plain->GetBag()->SetAttribute(StPackedDictionaryKey("error_description"), VString("{p1} is locked{p9}"));
    plain->GetBag()->SetAttribute(StPackedDictionaryKey("action_description"), VString("saving {p1}"));
    plain->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "x.txt is locked");
    plain->GetActionDescription(text);
    EXPECT_EQ(Text(text), "saving x.txt");
    plain->Release();
}

// Fixes the order of the sources: the description stored in the bag is used only when neither a
// localizer nor the system supplies a text.
TEST(VErrorBaseBag, DescriptionParametersAreTheLastFallback)
{
    VErrorBase* error = new VErrorBase(MakeVError('none', 1), 0);
    error->GetBag()->SetAttribute(StPackedDictionaryKey("error_description"), VString("what went wrong"));
    error->GetBag()->SetAttribute(StPackedDictionaryKey("action_description"), VString("while doing this"));
    VString text;
    error->GetErrorDescription(text);
    EXPECT_EQ(Text(text), "what went wrong");
    // Same action and error code: only the parameter can give an action text.
    error->GetActionDescription(text);
    EXPECT_EQ(Text(text), "while doing this");
    error->Release();

    // A system text wins over the parameter.
    VErrorBase* posix = new VErrorBase(MakeVError(kComponentPosix, ENOENT), 0);
    posix->GetBag()->SetAttribute(StPackedDictionaryKey("error_description"), VString("fallback"));
    posix->GetErrorDescription(text);
    EXPECT_EQ(Text(text), std::strerror(ENOENT));
    posix->Release();

    // Code 0 without parameters: the description stays empty.
    VErrorBase* empty = new VErrorBase;
    // The string still holds the system text from above. It is cleared first so that the check
    // shows that code 0 adds no text of its own.
    text.Clear();
    empty->GetErrorDescription(text);
    EXPECT_TRUE(text.IsEmpty());
    empty->Release();
}
