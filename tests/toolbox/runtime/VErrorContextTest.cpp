/*
 * Checks the container that collects a thread's errors: their order and lookup, the out-of-memory
 * mark, copying, and the way to and from value bags. Errors are shared by reference between
 * contexts, while flags and filters belong to a single context. Parameters set on a context are
 * written into the bag of each error at the moment it is pushed, so they have to be set first. The
 * last test reads the errors of the whole task as one stack.
 */
#include "VErrorContext.h"

#include "VErrorBase.h"
#include "VValueBag.h"
#include "StErrorContextInstaller.h"
#include "VBagArray.h"
#include "VErrorTaskContext.h"
#include "VLong.h"
#include "VString.h"

#include <gtest/gtest.h>

using namespace qurn;

namespace {

// kA and kOtherComponentA share the number 1 and differ only in the component, so a lookup that
// compared numbers alone would find the wrong error.
const VError kA = MakeVError('test', 1);
const VError kB = MakeVError('test', 2);
const VError kOtherComponentA = MakeVError('tess', 1);

// The context takes its own reference in PushError. After the Release here it is the sole owner,
// which the reference counts checked below depend on.
void Push(VErrorContext& ioContext, VError inCode)
{
    VErrorBase* error = new VErrorBase(inCode, 0);
    EXPECT_TRUE(ioContext.PushError(error));
    error->Release();
}

} // namespace

TEST(VErrorContext, KeepsErrorsInOrderAndFindsWholeCodes)
{
    VErrorContext context;
    EXPECT_TRUE(context.IsKeepingErrors());
    EXPECT_FALSE(context.IsSilent());
    EXPECT_EQ(context.GetLastError(), VE_OK);
    EXPECT_EQ(context.GetFirst(), nullptr);
    EXPECT_FALSE(context.PushError(nullptr));

    Push(context, kA);
    Push(context, kB);
    Push(context, kA);
    EXPECT_EQ(context.GetErrorCount(), 3u);
    EXPECT_EQ(context.GetFirst()->GetError(), kA);
    EXPECT_EQ(context.GetLastError(), kA);
    // Two errors carry kA, and Find returns the older one. GetErrorAt counts from 0, so index 1 is
    // the second error, unlike GetNth on bag arrays, which starts at 1.
    EXPECT_EQ(context.Find(kA), context.GetFirst());
    EXPECT_EQ(context.Find(kB), context.GetErrorAt(1));
    EXPECT_EQ(context.Find(kOtherComponentA), nullptr);
    EXPECT_TRUE(context.DebugDisplay());

    // One matching code in the list is enough, and an empty list matches nothing.
    EXPECT_TRUE(context.FindAny({kOtherComponentA, kB}));
    EXPECT_FALSE(context.FindAny({kOtherComponentA}));
    EXPECT_FALSE(context.FindAny({}));

    context.Flush();
    EXPECT_TRUE(context.IsEmpty());
    EXPECT_FALSE(context.DebugDisplay());
}

TEST(VErrorContext, OutOfMemoryMarkIsCombinedNotReplaced)
{
    VErrorContext failed;
    Push(failed, VE_MEMORY_FULL);
    EXPECT_TRUE(failed.FailedForMemory());

    VErrorContext later;
    Push(later, kA);
    EXPECT_FALSE(later.FailedForMemory());

    // Merging in a context without the mark must not clear it. The mark is the "or" of both sides,
    // and it travels with the errors in the other direction too.
    failed.PushErrors(later);
    EXPECT_TRUE(failed.FailedForMemory());
    EXPECT_EQ(failed.GetErrorCount(), 2u);

    later.PushErrors(failed);
    EXPECT_TRUE(later.FailedForMemory());

    // Flush resets the mark along with the errors.
    failed.Flush();
    EXPECT_FALSE(failed.FailedForMemory());
}

TEST(VErrorContext, CopySharesErrorsButNotFiltersOrFlags)
{
    VErrorContext source;
    // Sets both flags and a filter to non-default values, so the copy's defaults below can't be
    // inherited ones. Errors pushed explicitly are still stored with keeping turned off: both
    // arrive in the copy.
    source.SetSilent(true);
    source.SetKeepingErrors(false);
    source.AddErrorToFilter(kB);
    Push(source, VE_MEMORY_FULL);
    Push(source, kA);

    VErrorContext* copy = new VErrorContext(source);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetErrorCount(), 2u);
    EXPECT_EQ(copy->GetLast(), source.GetLast());
    // One reference belongs to the source and one to the copy, which shows that the error object
    // is shared and not cloned. Releasing the copy brings the count back to 1.
    EXPECT_EQ(source.GetLast()->GetRefCount(), 2);
    EXPECT_TRUE(copy->FailedForMemory());
    EXPECT_TRUE(copy->IsKeepingErrors());
    EXPECT_FALSE(copy->IsSilent());
    EXPECT_FALSE(copy->IsErrorFiltered(kB));
    copy->Release();
    EXPECT_EQ(source.GetLast()->GetRefCount(), 1);
}

TEST(VErrorContextBag, ParametersGoIntoPushedErrorsAndErrorsRoundTrip)
{
    const StPackedDictionaryKey where("where");
    VErrorContext context;
    // Passing false only looks and gives null while no parameters exist; passing true creates the
    // bag when needed.
    EXPECT_EQ(context.GetParametersForPushedErrors(false), nullptr);
    context.GetParametersForPushedErrors(true)->SetAttribute(where, VString("import"));
    Push(context, kA);
    VString text;
    EXPECT_TRUE(context.GetFirst()->GetBag()->GetAttribute(where, text));
    EXPECT_TRUE(text.EqualToStringRaw(VString("import")));

    // A copy clones the parameters rather than sharing them.
    VErrorContext* copy = new VErrorContext(context);
    ASSERT_NE(copy->GetParametersForPushedErrors(false), nullptr);
    EXPECT_NE(copy->GetParametersForPushedErrors(false), context.GetParametersForPushedErrors(false));
    copy->Release();

    // Toolbox error 100 stands for full memory, so the loaded context has to show the mark again
    // as well as the two codes.
    Push(context, MakeToolboxError(100));
    VValueBag saved;
    EXPECT_EQ(context.SaveToBag(saved), VE_OK);

    VErrorContext loaded;
    EXPECT_EQ(loaded.LoadFromBag(saved), VE_OK);
    ASSERT_EQ(loaded.GetErrorCount(), 2u);
    EXPECT_EQ(loaded.GetFirst()->GetError(), kA);
    EXPECT_TRUE(loaded.GetFirst()->GetBag()->GetAttribute(where, text));
    EXPECT_TRUE(loaded.FailedForMemory());

    // Pushing from a bag applies this context's own parameters.
    VErrorContext pushed;
    // The saved errors already carry "import" under this key. The receiving context's "export" has
    // to replace it.
    pushed.GetParametersForPushedErrors(true)->SetAttribute(where, VString("export"));
    pushed.PushErrorsFromBag(saved);
    ASSERT_EQ(pushed.GetErrorCount(), 2u);
    EXPECT_TRUE(pushed.GetLast()->GetBag()->GetAttribute(where, text));
    EXPECT_TRUE(text.EqualToStringRaw(VString("export")));

    VValueBag nothing;
    // Loading an empty bag keeps the two errors loaded before; it does not flush the context.
    EXPECT_EQ(loaded.LoadFromBag(nothing), VE_OK);
    EXPECT_EQ(loaded.GetErrorCount(), 2u);
}

// The task's errors become "__ERROR" elements, outermost context first.
TEST(VErrorTaskContextBag, BuildErrorStackDescribesEveryError)
{
    qurn::StErrorContextInstaller scope;
    qurn::vThrowError(qurn::MakeVError('srvr', 57));
    qurn::vThrowError(qurn::MakeToolboxError(100));
    qurn::VValueBag stack;
    qurn::VErrorTaskContext::BuildErrorStack(stack);
    qurn::VBagArray* errors = stack.GetElements(qurn::StPackedDictionaryKey("__ERROR"));
    ASSERT_NE(errors, nullptr);
    // At least two, not exactly two, because contexts further out in the task may add errors of
    // their own. They come first in the list, so the two thrown here are found by counting back
    // from the end.
    ASSERT_GE(errors->GetCount(), 2);
    const int32_t last = errors->GetCount();
    qurn::VString signature;
    qurn::VLong code;
    ASSERT_TRUE(errors->GetNth(last - 1)->GetAttribute(qurn::StPackedDictionaryKey("componentSignature"), signature));
    EXPECT_TRUE(signature.EqualToStringRaw(qurn::VString("srvr")));
    ASSERT_TRUE(errors->GetNth(last - 1)->GetAttribute(qurn::StPackedDictionaryKey("errCode"), code));
    EXPECT_EQ(code.GetLong(), 57);
    ASSERT_TRUE(errors->GetNth(last)->GetAttribute(qurn::StPackedDictionaryKey("errCode"), code));
    EXPECT_EQ(code.GetLong(), 100);
    EXPECT_NE(errors->GetNth(last)->GetAttribute(qurn::StPackedDictionaryKey("message")), nullptr);
}
