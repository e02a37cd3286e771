// VErrorBase.h - one recorded error, and the functions that raise errors.
//
// Every failing toolbox function returns its VError and records a VErrorBase
// in the current task's innermost error context (see VErrorContext.h), on any
// thread. Nothing unwinds: callers go on testing the returned code.
//
// An error is shared by reference count and does not change once made. Its
// texts come from the localizer registered for its component; without one,
// 'POSX' errors take the system's text for their errno value.
#pragma once

#include "IRefCountable.h"
#include "VError.h"
#include "VObject.h"
#include "VString.h"

#include <cstdint>
#include <map>

namespace qurn {

class VLong;
class VLong8;
class VValueBag;
template <class T, class V>
class StBagKeyNoDefault;
class StPackedDictionaryKey;

// The names under which errors are saved in bags (include StBagKey.h to use
// the typed keys).
namespace ErrorBagKeys {
extern const StBagKeyNoDefault<int64_t, VLong8> error_code;
extern const StBagKeyNoDefault<int32_t, VLong> os_error_code;
extern const StBagKeyNoDefault<int64_t, VLong8> action_error_code;
extern const StBagKeyNoDefault<int32_t, VLong> task_id;
extern const StBagKeyNoDefault<VString, VString> task_name;
// Element names.
extern const StPackedDictionaryKey parameters;
extern const StPackedDictionaryKey error;
extern const StPackedDictionaryKey error_stack;
} // namespace ErrorBagKeys

// Gives the texts of one component's error codes. Implemented by the modules
// that own a component.
class ILocalizer {
public:
    virtual ~ILocalizer() = default;
    // Writes the text of the code into outText; false when it has none.
    virtual bool LocalizeErrorCode(VError inError, VString& outText) = 0;
};

class VErrorBase : public VObject, public IRefCountable {
public:
    // Every constructor gives the error an empty parameter bag of its own.
    // Codes 0, task 0, no name: for loading.
    VErrorBase();
    // An error of the calling thread's task; the action code is the error code.
    VErrorBase(VError inError, int32_t inNativeError);
    // A copy with the same codes and task and a deep copy of the parameters;
    // its reference count starts at 1.
    VErrorBase(const VErrorBase& inOther);
    ~VErrorBase() override;

    VErrorBase& operator=(const VErrorBase&) = delete;

    VError GetError() const { return fError; }
    int32_t GetNativeError() const { return fNativeError; }
    VError GetActionError() const { return fActionError; }
    // The operation that failed, when it differs from the error (file errors).
    void SetActionError(VError inAction) { fActionError = inAction; }
    int32_t GetTaskID() const { return fTaskID; }

    // The parameters: named values that fill the placeholders of the texts
    // ("p1".."p3" from _ThrowError, "error_description" and
    // "action_description" as fallback texts). Never null; owned by the error.
    VValueBag* GetBag() { return fBag; }
    const VValueBag* GetBag() const { return fBag; }

    // Sets the attributes "error_code", "os_error_code", "action_error_code",
    // "task_id" and "task_name", and makes a copy of the parameters the only
    // "parameters" element of the bag. Returns 0, or VE_MEMORY_FULL.
    VError SaveToBag(VValueBag& ioBag) const;
    // Takes each of those attributes that is present (absent ones leave the
    // field as it is) and a copy of the first "parameters" element when there
    // is one. Returns 0, or VE_MEMORY_FULL with the error unchanged.
    VError LoadFromBag(const VValueBag& inBag);

    // Writes the error into ioBuffer; ioSize gives the buffer's size in bytes
    // and receives the bytes written. While the toolbox is started (from
    // Init to DeInit, which the process's start and stop call): the whole
    // dump of DumpToString (error string, description with its parameters
    // filled, location, action, task) as native UTF-16 without a terminator,
    // cut to the buffer, answering VTC_UTF_16. Otherwise a one-line UTF-8
    // form, "Error code: <number>, component: '<four characters>', task ID:
    // <id>", cut to fit and always terminated when the size is not 0,
    // answering VTC_UTF_8.
    CharSet DebugDump(char* ioBuffer, int32_t& ioSize) const override;

    // "Error code: <number>", with " (OS error: <native>)" when there is a native code.
    virtual void GetErrorString(VString& outText) const;
    // The localizer's text, else the system's text of a 'POSX' code; empty when none.
    virtual void GetErrorDescription(VString& outText) const;
    // The localizer's text for the action code when it says more than the
    // description; empty otherwise.
    virtual void GetActionDescription(VString& outText) const;
    // "qurnkit" for the toolbox's own errors, "component: 'ABCD'" for others.
    virtual void GetLocation(VString& outText) const;
    // The name of the raising task; outTaskID (may be null) receives its number.
    virtual void GetTaskName(VString& outName, int32_t* outTaskID = nullptr) const;
    // Error string, description, location and action, one a line, then the task.
    virtual void DumpToString(VString& outText) const;

    // The call stack is not recorded: leaves the text unchanged.
    void GetStackCrawl(VString& outText) const;

    // The toolbox code of a classic native status code, or inFallback when it has none; 0 for 0.
    static VError NativeErrorToVError(int32_t inNativeError, VError inFallback);
    // inError unchanged unless it is an encoded native code (component 0, number
    // not 0), which is mapped as NativeErrorToVError does.
    static VError EncodedNativeErrorToVError(VError inError, VError inFallback);
    // The number of an encoded native code; 0 for any code with a component.
    static int32_t VErrorToNativeError(VError inError);
    // The system's text of a classic native status code: none exists here, so always empty.
    static void GetNativeErrorString(int32_t inNativeError, VString& outText);

    // The registry of localizers by component. It does not own them and takes
    // no lock: register at start, before other threads raise errors.
    static void RegisterLocalizer(uint32_t inComponent, ILocalizer* inLocalizer);
    static void UnregisterLocalizer(uint32_t inComponent);
    static ILocalizer* GetLocalizer(uint32_t inComponent);
    // True, text untouched, for code 0; true with the text when the localizer
    // has one; otherwise clears the text and returns false.
    bool CallLocalizer(ILocalizer* inLocalizer, VError inError, VString& outText) const;

    // The process start and stop: between them debug dumps are whole.
    static bool Init();
    static void DeInit();

private:
    VError fError = VE_OK;
    int32_t fNativeError = 0;
    VError fActionError = VE_OK;
    int32_t fTaskID = 0;
    VString fTaskName;
    VValueBag* fBag = nullptr;
};

// An error whose description is a text given by the code that raised it.
class VErrorUserGenerated : public VErrorBase {
public:
    VErrorUserGenerated(VError inError, const VString& inText);
    void GetErrorDescription(VString& outText) const override;
    void DumpToString(VString& outText) const override;

private:
    VString fText;
};

// An error received from another process with its text already made.
class VErrorImported : public VErrorBase {
public:
    VErrorImported(VError inError, const VString& inText);
    void GetErrorDescription(VString& outText) const override;
    void GetLocation(VString& outText) const override;
    void DumpToString(VString& outText) const override;

private:
    VString fText;
};

// Records an error with up to three text parameters ("p1", "p2", "p3").
void _ThrowError(VError inError, const VString* inP1 = nullptr, const VString* inP2 = nullptr,
                 const VString* inP3 = nullptr);

// Records an errno value under the 'POSX' component, keeping it as the native
// code, and returns that 'POSX' code; 0 records nothing and returns 0.
VError _ThrowNativeError(int32_t inNativeError);

// Records an error object made by the caller, taking over the caller's reference.
void _PushRetainedError(VErrorBase* inError);

// Records a VErrorUserGenerated with the text and returns the code.
VError vThrowUserGeneratedError(VError inError, const VString& inText);

// Records the code and returns it, for `return vThrowError(code);`.
inline VError vThrowError(VError inError)
{
    _ThrowError(inError);
    return inError;
}

} // namespace qurn
