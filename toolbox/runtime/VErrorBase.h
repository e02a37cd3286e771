// VErrorBase.h - one recorded error, and the functions that raise errors.
//
// Every failing toolbox function returns its VError and records a VErrorBase
// in the current task's innermost error context (see VErrorContext.h), on any
// thread. Nothing unwinds: callers go on testing the returned code.
#pragma once

#include "IRefCountable.h"
#include "VError.h"

#include <cstdint>
#include <string>

namespace qurn {

class VString;

class VErrorBase : public IRefCountable {
public:
    // Codes 0, task 0: for loading.
    VErrorBase();
    // An error of the calling thread's task; the action code is the error code.
    VErrorBase(VError inError, int32_t inNativeError);
    // A copy with the same codes and task; its reference count starts at 1.
    VErrorBase(const VErrorBase& inOther);
    ~VErrorBase() override;

    VErrorBase& operator=(const VErrorBase&) = delete;

    VError GetError() const { return fError; }
    int32_t GetNativeError() const { return fNativeError; }
    VError GetActionError() const { return fActionError; }
    int32_t GetTaskID() const { return fTaskID; }
    std::string GetTaskNameUTF8() const { return fTaskName; }

    // Writes a one-line UTF-8 form, "Error code: <number>, component:
    // '<four characters>', task ID: <id>", into ioBuffer. ioSize gives the
    // buffer's size in bytes and receives the bytes written, without the
    // terminator; the text is cut to fit and always terminated when the size
    // is not 0. Returns the character set of the text (7, UTF-8).
    virtual int32_t DebugDump(char* ioBuffer, int32_t& ioSize) const;

    // The toolbox code of a classic native status code, or inFallback when it has none; 0 for 0.
    static VError NativeErrorToVError(int32_t inNativeError, VError inFallback);
    // inError unchanged unless it is an encoded native code (component 0, number
    // not 0), which is mapped as NativeErrorToVError does.
    static VError EncodedNativeErrorToVError(VError inError, VError inFallback);
    // The number of an encoded native code; 0 for any code with a component.
    static int32_t VErrorToNativeError(VError inError);

    static bool Init() { return true; }
    static void DeInit() {}

private:
    VError fError = VE_OK;
    int32_t fNativeError = 0;
    VError fActionError = VE_OK;
    int32_t fTaskID = 0;
    std::string fTaskName;
};

// Records an error with up to three text parameters ("p1", "p2", "p3").
void _ThrowError(VError inError, const VString* inP1 = nullptr, const VString* inP2 = nullptr,
                 const VString* inP3 = nullptr);

// Records an errno value under the 'POSX' component, keeping it as the native
// code, and returns that 'POSX' code; 0 records nothing and returns 0.
VError _ThrowNativeError(int32_t inNativeError);

// Records an error object made by the caller, taking over the caller's reference.
void _PushRetainedError(VErrorBase* inError);

// Records the code and returns it, for `return vThrowError(code);`.
inline VError vThrowError(VError inError)
{
    _ThrowError(inError);
    return inError;
}

} // namespace qurn
