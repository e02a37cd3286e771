/*
 * Builds the error objects recorded on tasks, turns them into text or bags, and maps native status
 * codes to toolbox codes. The throw functions create an error and pass it to RecordError, which
 * pushes it onto the task under a per-thread guard. A description comes from the localizer
 * registered for the error's component, else from the system's text for 'POSX' codes, else from a
 * parameter in the error's own bag. DebugDump returns the full text between Init and DeInit and
 * one short line outside that span.
 */
#include "VErrorBase.h"

#include "StBagKey.h"
#include "UnicodeCodecs_p.h"
#include "VBagArray.h"
#include "VLong.h"
#include "VLong8.h"
#include "VStringUTF8_p.h"
#include "VTask.h"
#include "VValueBag.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace qurn {

namespace ErrorBagKeys {
// SaveToBag and LoadFromBag share these keys, so a renamed key leaves bags saved under the old
// name unread. The codes are stored as signed 64-bit values and cast back to VError on loading.
const StBagKeyNoDefault<int64_t, VLong8> error_code("error_code");
const StBagKeyNoDefault<int32_t, VLong> os_error_code("os_error_code");
const StBagKeyNoDefault<int64_t, VLong8> action_error_code("action_error_code");
const StBagKeyNoDefault<int32_t, VLong> task_id("task_id");
const StBagKeyNoDefault<VString, VString> task_name("task_name");
const StPackedDictionaryKey parameters("parameters");
const StPackedDictionaryKey error("error");
const StPackedDictionaryKey error_stack("error_stack");
} // namespace ErrorBagKeys

namespace {

// Indexed in step with the three texts of _ThrowError: index 0 is "p1", index 2 is "p3".
const StPackedDictionaryKey kParameterNames[] = {StPackedDictionaryKey("p1"), StPackedDictionaryKey("p2"),
                                                 StPackedDictionaryKey("p3")};
const StPackedDictionaryKey kErrorDescription("error_description");
const StPackedDictionaryKey kActionDescription("action_description");

// When outText is empty, sets it to the parameter of that name (empty when absent).
void FallBackOnParameter(const VValueBag& inParameters, const StPackedDictionaryKey& inName, VString& outText)
{
    // Text found earlier wins; the parameter only fills a gap.
    if (!outText.IsEmpty())
        return;
    if (!inParameters.GetAttribute(inName, outText))
        outText.Clear();
    // The fallback text may itself name other parameters.
    outText.Format(&inParameters, true);
}

// One step of the mapping in NativeErrorToVError. The first row whose fNative matches decides, so
// a number listed twice would only ever give its first fError.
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
    // errno values of the Linux file calls.
    {ENOSPC, MakeToolboxError(658)},      // disk full
    {EDQUOT, MakeToolboxError(658)},      // quota exhausted
    {EACCES, MakeToolboxError(5)},        // permission denied
    {EPERM, MakeToolboxError(5)},         // operation not permitted
    {EROFS, MakeToolboxError(5)},         // read-only file system
    {EAGAIN, MakeToolboxError(5)},        // locked by another open file
    {ENOMEM, MakeToolboxError(100)},      // memory full
    {ENAMETOOLONG, MakeToolboxError(614)}, // bad name
    {0, VE_UNKNOWN_ERROR},         // end row
};

// The map is built on the first call, so a localizer can be registered while other static objects
// are still being constructed. It holds plain pointers and never releases them: a localizer must
// outlive its registration.
std::map<uint32_t, ILocalizer*>& Localizers()
{
    static std::map<uint32_t, ILocalizer*> sLocalizers;
    return sLocalizers;
}

// Set while the calling thread records an error: an error raised while
// recording one (say, no memory for its text) is dropped instead of recursing.
thread_local bool tRecording = false;

// Consumes the caller's reference: the error is either released here or handed to
// VTask::PushRetainedError, so callers must not touch it afterwards. Null is ignored.
void RecordError(VErrorBase* inError)
{
    if (inError == nullptr)
        return;
    if (tRecording) {
        inError->Release();
        return;
    }
    tRecording = true;
    VTask::PushRetainedError(inError);
    tRecording = false;
}

void AppendASCII(VString& ioText, const char* inASCII)
{
    AppendUTF8Bytes(ioText, inASCII, std::strlen(inASCII));
}

// Splits the component from its top byte down, so 0x7175726E gives "qurn". The buffer needs a
// fifth byte for the closing zero.
void ComponentLetters(VError inError, char outLetters[5])
{
    const uint32_t component = ComponentOf(inError);
    outLetters[0] = static_cast<char>(component >> 24);
    outLetters[1] = static_cast<char>(component >> 16);
    outLetters[2] = static_cast<char>(component >> 8);
    outLetters[3] = static_cast<char>(component);
    outLetters[4] = 0;
}

// The system's text of an errno value; empty when it has none.
void PosixErrorText(int32_t inNumber, VString& outText)
{
    char buffer[1024] = {};
    // The GNU strerror_r may answer a static text instead of filling the buffer.
    const char* text = strerror_r(inNumber, buffer, sizeof buffer);
    // With no system text outText stays as it was, so the caller clears it first.
    if (text != nullptr && text[0] != 0) {
        outText.Clear();
        AppendUTF8Bytes(outText, text, std::strlen(text));
    }
}

} // namespace

// Takes no code and does not ask for the current task; LoadFromBag can fill these in. The bag is
// made even here, because the other methods dereference fBag without testing it.
VErrorBase::VErrorBase() : fBag(new VValueBag()) {}

// The action error starts equal to the error, which GetActionDescription reads as "nothing to add"
// as long as there is no native error. Without a current task object the name is left unset.
VErrorBase::VErrorBase(VError inError, int32_t inNativeError)
    : fError(inError), fNativeError(inNativeError), fActionError(inError), fBag(new VValueBag())
{
    fTaskID = VTask::GetCurrentID();
    if (VTask* task = VTask::GetCurrent())
        task->GetName(fTaskName);
}

// The copy starts with its own reference count and its own bag, so changing the parameters of one
// error leaves the other as it was. The task stays the one that raised the original, not the one
// copying it.
VErrorBase::VErrorBase(const VErrorBase& inOther)
    : VObject(),
      IRefCountable(),
      fError(inOther.fError),
      fNativeError(inOther.fNativeError),
      fActionError(inOther.fActionError),
      fTaskID(inOther.fTaskID),
      fTaskName(inOther.fTaskName),
      fBag(new VValueBag(*inOther.fBag))
{
}

VErrorBase::~VErrorBase()
{
    fBag->Release();
}

// When the parameters cannot be stored the answer is VE_MEMORY_FULL, but the codes and task values
// set before that stay in ioBag.
VError VErrorBase::SaveToBag(VValueBag& ioBag) const
{
    ErrorBagKeys::error_code.Set(ioBag, static_cast<int64_t>(fError));
    ErrorBagKeys::os_error_code.Set(ioBag, fNativeError);
    ErrorBagKeys::action_error_code.Set(ioBag, static_cast<int64_t>(fActionError));
    ErrorBagKeys::task_id.Set(ioBag, fTaskID);
    ErrorBagKeys::task_name.Set(ioBag, fTaskName);
    // A copy, not the error's own bag: whoever changes the saved bag later
    // must not change an error that other contexts share.
    VValueBag* parameters = new VValueBag(*fBag);
    const bool replaced = ioBag.ReplaceElement(ErrorBagKeys::parameters, parameters);
    // Gives up the reference from new, whether or not the replacement worked.
    parameters->Release();
    return replaced ? VE_OK : VE_MEMORY_FULL;
}

// A key missing from the bag leaves the member at its present value, and the answer is VE_OK even
// then.
VError VErrorBase::LoadFromBag(const VValueBag& inBag)
{
    VValueBag* parameters = nullptr;
    if (VBagArray* list = inBag.GetElements(ErrorBagKeys::parameters)) {
        // GetNth counts from 1, so this is the first element. It is copied so that later changes
        // to inBag do not reach this error.
        if (VValueBag* first = list->GetNth(1))
            parameters = new VValueBag(*first);
    }
    int64_t code = 0;
    if (ErrorBagKeys::error_code.Get(inBag, code))
        fError = static_cast<VError>(code);
    ErrorBagKeys::os_error_code.Get(inBag, fNativeError);
    if (ErrorBagKeys::action_error_code.Get(inBag, code))
        fActionError = static_cast<VError>(code);
    ErrorBagKeys::task_id.Get(inBag, fTaskID);
    ErrorBagKeys::task_name.Get(inBag, fTaskName);
    // The old bag is released only once its replacement exists, so fBag is never null.
    if (parameters != nullptr) {
        fBag->Release();
        fBag = parameters;
    }
    return VE_OK;
}

namespace {

// Set from the start of the toolbox to its stop: debug dumps are whole.
std::atomic<bool> sStarted{false};

} // namespace

bool VErrorBase::Init()
{
    sStarted.store(true);
    return true;
}

void VErrorBase::DeInit() { sStarted.store(false); }

// ioSize is in bytes both ways: the room on entry, the length written on return. The caller must
// read the text in the returned character set, UTF-16 or UTF-8, and must not expect a closing zero
// in the UTF-16 form.
CharSet VErrorBase::DebugDump(char* ioBuffer, int32_t& ioSize) const
{
    if (ioBuffer == nullptr || ioSize <= 0) {
        ioSize = 0;
        return VTC_UTF_8;
    }
    if (sStarted.load()) {
        VString dump;
        DumpToString(dump);
        // Whole UTF-16 units only: a buffer of 7 bytes holds 3 units, and ioSize becomes 6.
        int32_t units = std::min(dump.GetLength(), ioSize / 2);
        // A pair cut in two would end the text with half a character.
        if (units > 0 && units < dump.GetLength() && utf::IsHighSurrogate(dump.GetCPointer()[units - 1]))
            --units;
        std::memcpy(ioBuffer, dump.GetCPointer(), static_cast<size_t>(units) * sizeof(uint16_t));
        ioSize = units * static_cast<int32_t>(sizeof(uint16_t));
        return VTC_UTF_16;
    }
    char letters[5];
    ComponentLetters(fError, letters);
    int written = snprintf(ioBuffer, static_cast<size_t>(ioSize), "Error code: %d, component: '%.4s', task ID: %d",
                           static_cast<int>(NumberOf(fError)), letters, static_cast<int>(fTaskID));
    if (written < 0)
        written = 0;
    // snprintf reports the length it wanted; what the buffer holds stops one short of its size.
    ioSize = written < ioSize ? written : ioSize - 1;
    return VTC_UTF_8;
}

void VErrorBase::GetErrorString(VString& outText) const
{
    char line[96];
    if (fNativeError != 0)
        snprintf(line, sizeof line, "Error code: %d (OS error: %d)", static_cast<int>(NumberOf(fError)),
                 static_cast<int>(fNativeError));
    else
        snprintf(line, sizeof line, "Error code: %d", static_cast<int>(NumberOf(fError)));
    outText.Clear();
    AppendASCII(outText, line);
}

// The sources are tried in order: localizer, errno text for 'POSX' codes, native text, then the
// "error_description" parameter. The native text would replace the earlier ones, but
// GetNativeErrorString answers an empty text, so they stand.
void VErrorBase::GetErrorDescription(VString& outText) const
{
    if (fError != VE_OK) {
        ILocalizer* localizer = GetLocalizer(ComponentOf(fError));
        if (localizer != nullptr && localizer->LocalizeErrorCode(fError, outText)) {
            outText.Format(fBag, true);
        } else {
            outText.Clear();
            if (ComponentOf(fError) == kComponentPosix)
                PosixErrorText(NumberOf(fError), outText);
        }
    }
    if (fNativeError != 0) {
        VString native;
        GetNativeErrorString(fNativeError, native);
        if (!native.IsEmpty())
            outText.FromString(native);
    }
    FallBackOnParameter(*fBag, kErrorDescription, outText);
}

void VErrorBase::GetActionDescription(VString& outText) const
{
    // An error from _ThrowNativeError has equal codes but a native number, so it does reach the
    // localizer.
    if (fActionError != fError || fNativeError != 0) {
        if (fActionError != VE_OK)
            CallLocalizer(GetLocalizer(ComponentOf(fActionError)), fActionError, outText);
    } else {
        // The action would only repeat the description.
        outText.Clear();
    }
    FallBackOnParameter(*fBag, kActionDescription, outText);
}

void VErrorBase::GetLocation(VString& outText) const
{
    outText.Clear();
    if (ComponentOf(fError) == kComponentToolbox) {
        AppendASCII(outText, "qurnkit");
        return;
    }
    char letters[5];
    ComponentLetters(fError, letters);
    AppendASCII(outText, "component: '");
    // Exactly four bytes are added, whatever they are; the closing zero is not needed here.
    AppendUTF8Bytes(outText, letters, 4);
    AppendASCII(outText, "'");
}

void VErrorBase::GetTaskName(VString& outName, int32_t* outTaskID) const
{
    outName.FromString(fTaskName);
    if (outTaskID != nullptr)
        *outTaskID = fTaskID;
}

// Empty parts take no line. Toolbox error 5 raised on an unnamed task 7, with no localizer and no
// parameters, gives "Error code: 5", "qurnkit" and "task 7", each ended by a line feed.
void VErrorBase::DumpToString(VString& outText) const
{
    GetErrorString(outText);
    outText.AppendUniChar(u'\n');
    void (VErrorBase::*const texts[])(VString&) const = {&VErrorBase::GetErrorDescription, &VErrorBase::GetLocation,
                                                          &VErrorBase::GetActionDescription};
    for (auto text : texts) {
        VString part;
        (this->*text)(part);
        if (!part.IsEmpty()) {
            outText.AppendString(part);
            outText.AppendUniChar(u'\n');
        }
    }
    char line[48];
    snprintf(line, sizeof line, "task %d", static_cast<int>(fTaskID));
    AppendASCII(outText, line);
    if (!fTaskName.IsEmpty()) {
        AppendASCII(outText, ", name: '");
        outText.AppendString(fTaskName);
        AppendASCII(outText, "'");
    }
    outText.AppendUniChar(u'\n');
}

// The base error holds no crawl and leaves the caller's text untouched.
void VErrorBase::GetStackCrawl(VString&) const {}

// For example, -43 gives toolbox error 600, and a number not in the table gives inFallback.
VError VErrorBase::NativeErrorToVError(int32_t inNativeError, VError inFallback)
{
    for (const NativeErrorRow& row : sErrMap) {
        // The end row is known by its error, not by its native number: 0 also stands in the first
        // row, where it means success.
        if (row.fError == VE_UNKNOWN_ERROR)
            break;
        if (row.fNative == inNativeError)
            return row.fError;
    }
    return inFallback;
}

VError VErrorBase::EncodedNativeErrorToVError(VError inError, VError inFallback)
{
    // Codes that already name a component pass unchanged. A bare 0xFFFFFFD5 has component 0 and
    // reads as -43 once NumberOf makes it signed, so it becomes toolbox error 600.
    if (inError == VE_OK || ComponentOf(inError) != 0)
        return inError;
    return NativeErrorToVError(NumberOf(inError), inFallback);
}

// Only undoes the encoding and does not search the table: a code with a component, even 'POSX',
// gives 0.
int32_t VErrorBase::VErrorToNativeError(VError inError)
{
    return ComponentOf(inError) == 0 ? NumberOf(inError) : 0;
}

void VErrorBase::GetNativeErrorString(int32_t, VString& outText)
{
    outText.Clear();
}

// A second registration for a component replaces the first, and null removes it. When memory runs
// out the registration is dropped silently, and descriptions use their other sources.
void VErrorBase::RegisterLocalizer(uint32_t inComponent, ILocalizer* inLocalizer)
{
    if (inLocalizer == nullptr) {
        UnregisterLocalizer(inComponent);
        return;
    }
    try {
        Localizers()[inComponent] = inLocalizer;
    } catch (const std::bad_alloc&) {
    }
}

void VErrorBase::UnregisterLocalizer(uint32_t inComponent)
{
    Localizers().erase(inComponent);
}

ILocalizer* VErrorBase::GetLocalizer(uint32_t inComponent)
{
    auto& localizers = Localizers();
    // Uses find rather than the index operator, which would add a null entry for each unknown
    // component.
    auto found = localizers.find(inComponent);
    return found != localizers.end() ? found->second : nullptr;
}

bool VErrorBase::CallLocalizer(ILocalizer* inLocalizer, VError inError, VString& outText) const
{
    // Success has no text: the answer is true and outText keeps what it held.
    if (inError == VE_OK)
        return true;
    if (inLocalizer != nullptr && inLocalizer->LocalizeErrorCode(inError, outText)) {
        outText.Format(fBag, true);
        return true;
    }
    // Discards anything the localizer wrote before it gave up.
    outText.Clear();
    return false;
}

VErrorUserGenerated::VErrorUserGenerated(VError inError, const VString& inText)
    : VErrorBase(inError, 0), fText(inText)
{
}

// The caller's text is the description as it stands: no localizer is asked and no parameters are
// filled in.
void VErrorUserGenerated::GetErrorDescription(VString& outText) const
{
    outText.FromString(fText);
}

// The text alone, without the code, location and task lines of the base dump.
void VErrorUserGenerated::DumpToString(VString& outText) const
{
    outText.FromString(fText);
}

VErrorImported::VErrorImported(VError inError, const VString& inText)
    : VErrorBase(inError, 0), fText(inText)
{
}

void VErrorImported::GetErrorDescription(VString& outText) const
{
    outText.FromString(fText);
}

void VErrorImported::GetLocation(VString& outText) const
{
    outText.Clear();
    AppendASCII(outText, "REST Imported Error");
}

void VErrorImported::DumpToString(VString& outText) const
{
    outText.FromString(fText);
}

void _ThrowError(VError inError, const VString* inP1, const VString* inP2, const VString* inP3)
{
    // RecordError would drop the error anyway; testing first avoids allocating an error and its
    // bag while another is being recorded.
    if (tRecording)
        return;
    VErrorBase* error = new VErrorBase(inError, 0);
    const VString* texts[] = {inP1, inP2, inP3};
    for (size_t i = 0; i < 3; ++i) {
        // A missing text leaves its parameter out; the later ones keep their names.
        if (texts[i] != nullptr)
            error->GetBag()->SetAttribute(kParameterNames[i], *texts[i]);
    }
    RecordError(error);
}

// Turns an errno value into a 'POSX' code, records it and returns it; 0 records nothing. The code
// is returned even when the guard keeps it from being recorded, so the caller still sees the
// failure.
VError _ThrowNativeError(int32_t inNativeError)
{
    if (inNativeError == 0)
        return VE_OK;
    const VError error = MakeVError(kComponentPosix, inNativeError);
    if (!tRecording)
        RecordError(new VErrorBase(error, inNativeError));
    return error;
}

void _PushRetainedError(VErrorBase* inError)
{
    RecordError(inError);
}

// Returns inError whether or not it was recorded. Unlike _ThrowNativeError it does not test for
// zero, so a VE_OK code is recorded too.
VError vThrowUserGeneratedError(VError inError, const VString& inText)
{
    if (!tRecording)
        RecordError(new VErrorUserGenerated(inError, inText));
    return inError;
}

} // namespace qurn
