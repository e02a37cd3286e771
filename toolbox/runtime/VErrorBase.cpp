#include "VErrorBase.h"

#include "VTask.h"

#include <cstdio>
#include <new>

namespace qurn {

namespace {

struct NativeErrorRow {
    int32_t fNative;
    VError fError;
};

// Classic status codes that still arrive encoded in codes without a component.
// Searched in order; the last row closes the table.
constexpr NativeErrorRow sErrMap[] = {
    {0, VE_OK},
    {-108, MakeToolboxError(100)}, // memory full
    {-39, MakeToolboxError(200)},  // end of file
    {-34, MakeToolboxError(658)},  // disk full
    {-43, MakeToolboxError(600)},  // file not found
    {-120, MakeToolboxError(650)}, // directory not found
    {-45, MakeToolboxError(5)},    // file locked
    {-46, MakeToolboxError(5)},    // volume locked
    {-192, MakeToolboxError(401)}, // resource not found
    {-37, MakeToolboxError(614)},  // bad name
    {-54, MakeToolboxError(5)},    // permission denied
    {0, VE_UNKNOWN_ERROR},         // end row
};

void RecordError(VErrorBase* inError)
{
    if (inError != nullptr)
        VTask::PushRetainedError(inError);
}

} // namespace

VErrorBase::VErrorBase() = default;

VErrorBase::VErrorBase(VError inError, int32_t inNativeError)
    : fError(inError), fNativeError(inNativeError), fActionError(inError)
{
    fTaskID = VTask::GetCurrentID();
    if (VTask* task = VTask::GetCurrent())
        fTaskName = task->GetNameUTF8();
}

VErrorBase::VErrorBase(const VErrorBase& inOther)
    : IRefCountable(),
      fError(inOther.fError),
      fNativeError(inOther.fNativeError),
      fActionError(inOther.fActionError),
      fTaskID(inOther.fTaskID),
      fTaskName(inOther.fTaskName)
{
}

VErrorBase::~VErrorBase() = default;

int32_t VErrorBase::DebugDump(char* ioBuffer, int32_t& ioSize) const
{
    constexpr int32_t kUTF8 = 7;
    if (ioBuffer == nullptr || ioSize <= 0) {
        ioSize = 0;
        return kUTF8;
    }
    const uint32_t component = ComponentOf(fError);
    const char letters[5] = {static_cast<char>(component >> 24), static_cast<char>(component >> 16),
                             static_cast<char>(component >> 8), static_cast<char>(component), 0};
    int written = snprintf(ioBuffer, static_cast<size_t>(ioSize), "Error code: %d, component: '%.4s', task ID: %d",
                           static_cast<int>(NumberOf(fError)), letters, static_cast<int>(fTaskID));
    if (written < 0)
        written = 0;
    // snprintf reports the length it wanted; what the buffer holds stops one short of its size.
    ioSize = written < ioSize ? written : ioSize - 1;
    return kUTF8;
}

VError VErrorBase::NativeErrorToVError(int32_t inNativeError, VError inFallback)
{
    for (const NativeErrorRow& row : sErrMap) {
        if (row.fError == VE_UNKNOWN_ERROR)
            break;
        if (row.fNative == inNativeError)
            return row.fError;
    }
    return inFallback;
}

VError VErrorBase::EncodedNativeErrorToVError(VError inError, VError inFallback)
{
    if (inError == VE_OK || ComponentOf(inError) != 0)
        return inError;
    return NativeErrorToVError(NumberOf(inError), inFallback);
}

int32_t VErrorBase::VErrorToNativeError(VError inError)
{
    return ComponentOf(inError) == 0 ? NumberOf(inError) : 0;
}

void _ThrowError(VError inError, const VString*, const VString*, const VString*)
{
    RecordError(new (std::nothrow) VErrorBase(inError, 0));
}

VError _ThrowNativeError(int32_t inNativeError)
{
    if (inNativeError == 0)
        return VE_OK;
    const VError error = MakeVError(kComponentPosix, inNativeError);
    RecordError(new (std::nothrow) VErrorBase(error, inNativeError));
    return error;
}

void _PushRetainedError(VErrorBase* inError)
{
    RecordError(inError);
}

} // namespace qurn
