/*
 * Supplies the root behaviour that value kinds inherit and keeps the process-wide map from kind
 * number to descriptor. The equality, swapped and beginning comparisons end in a few virtual
 * primitives that answer equality here, so a kind that overrides a primitive changes them too.
 * Descriptors enter the map from their constructors and leave it from their destructors; creating
 * a value by number looks the descriptor up and lets it generate the object. The flag setters do
 * nothing when the asked state already holds.
 */
#include "VValue.h"

#include <map>
#include <new>

#include "VCompareOptions.h"
#include "VEmpty.h"
#include "VErrorBase.h"
#include "VJSONObject.h"
#include "VStream.h"
#include "VValueInfo.h"

namespace qurn {

namespace {

using Registry = std::map<ValueKind, const VValueInfo*>;

// The registry is made by the first registration, which may run during the
// load-time construction of any descriptor, so it is reached through a pointer
// that is zero before dynamic initialisation. It lives until the process ends.
Registry* sInfos = nullptr;

Registry* GetRegistry(bool inCreate)
{
    // Without memory the pointer stays null; RegisterValueInfo then skips the descriptor, and a
    // later registration tries again.
    if (sInfos == nullptr && inCreate)
        sInfos = new (std::nothrow) Registry;
    return sInfos;
}

} // namespace

const VValueInfo* VValue::GetValueInfo() const
{
    // Built on the first call, and its constructor enters it in the registry, so calling this
    // function is what registers kind 65535. Callers that need this effect name VValue::
    // explicitly, because a virtual call could reach an override instead.
    static const VValueInfo_default<VEmpty, VK_UNDEFINED> sInfo;
    return &sInfo;
}

namespace {

// Kind 65535 is registered while the program loads, with the other kinds, so
// that the registry is complete before any thread reads it.
[[maybe_unused]] const bool sUndefinedKindRegistered = VEmpty().VValue::GetValueInfo() != nullptr;

} // namespace

VError VValue::FromJSONString(const VString&, uint32_t) { return vThrowError(VE_UNIMPLEMENTED); }

VError VValue::GetJSONString(VString&, uint32_t) const { return vThrowError(VE_UNIMPLEMENTED); }

VError VValue::FromJSONValue(const VJSONValue&) { return vThrowError(VE_UNIMPLEMENTED); }

VError VValue::GetJSONValue(VJSONValue& outValue) const
{
    // Set before the error is returned, so a caller that ignores the error finds an undefined
    // value, not a stale one.
    outValue.SetUndefined();
    return vThrowError(VE_UNIMPLEMENTED);
}

namespace {

const VString& DiacriticalName()
{
    // A local static is built at first use, so it does not depend on the load order of other
    // files; writer and reader share this one key.
    static const VString name("diacritical");
    return name;
}

} // namespace

VError VCompareOptions::ToJSON(VJSONObject* ioObject) const
{
    if (ioObject == nullptr)
        return VE_INVALID_PARAMETER;
    if (!ioObject->SetProperty(DiacriticalName(), IsDiacritical() ? VJSONValue::sTrue : VJSONValue::sFalse))
        return vThrowError(VE_MEMORY_FULL);
    return VE_OK;
}

VError VCompareOptions::FromJSON(const VJSONObject* inObject)
{
    if (inObject == nullptr)
        return VE_INVALID_PARAMETER;
    const VJSONValue value = inObject->GetProperty(DiacriticalName());
    // A property that is not a boolean leaves the option as it was, and the call still succeeds.
    if (value.IsBool())
        SetDiacritical(value.IsTrue());
    return VE_OK;
}

// Does not go through CompareToSameKind: a kind that overrides only the plain form still answers
// equality here.
CompareResult VValue::CompareToSameKindWithOptions(const VValue*, const VCompareOptions&) const { return CR_EQUAL; }

bool VValue::EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const
{
    return CompareToSameKindWithOptions(inValue, inOptions) == CR_EQUAL;
}

CompareResult VValue::CompareToSameKindPtrWithOptions(const void*, const VCompareOptions&) const { return CR_EQUAL; }

bool VValue::EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    return CompareToSameKindPtrWithOptions(inPtr, inOptions) == CR_EQUAL;
}

CompareResult VValue::Swap_CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    // The primitive compares this value with the data; the swapped form wants the data against
    // this value, so smaller (-1) becomes bigger (1).
    return InvertCompResult(CompareToSameKindPtrWithOptions(inPtr, inOptions));
}

CompareResult VValue::CompareToSameKind(const VValue*, bool) const { return CR_EQUAL; }

CompareResult VValue::CompareBeginingToSameKind(const VValue* inValue, bool inDiacritical) const
{
    return CompareToSameKind(inValue, inDiacritical);
}

bool VValue::EqualToSameKind(const VValue* inValue, bool inDiacritical) const
{
    return CompareToSameKind(inValue, inDiacritical) == CR_EQUAL;
}

bool VValue::FromValueSameKind(const VValue*) { return false; }

CompareResult VValue::CompareToSameKindPtr(const void*, bool) const { return CR_EQUAL; }

CompareResult VValue::Swap_CompareToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    return InvertCompResult(CompareToSameKindPtr(inPtr, inDiacritical));
}

CompareResult VValue::CompareBeginingToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    return CompareToSameKindPtr(inPtr, inDiacritical);
}

CompareResult VValue::IsTheBeginingToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    return CompareToSameKindPtr(inPtr, inDiacritical);
}

bool VValue::EqualToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    return CompareToSameKindPtr(inPtr, inDiacritical) == CR_EQUAL;
}

CompareResult VValue::CompareToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    return CompareToSameKind(inValue, inDiacritical);
}

CompareResult VValue::CompareBeginingToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    return CompareBeginingToSameKind(inValue, inDiacritical);
}

bool VValue::EqualToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    return EqualToSameKind(inValue, inDiacritical);
}

CompareResult VValue::CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    return CompareToSameKindPtr(inPtr, inDiacritical);
}

CompareResult VValue::Swap_CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    // Inverts the plain comparison, not CompareToSameKindPtr_Like, so a kind with its own wildcard
    // matching has to override this method as well.
    return InvertCompResult(CompareToSameKindPtr(inPtr, inDiacritical));
}

CompareResult VValue::CompareBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    return CompareBeginingToSameKindPtr(inPtr, inDiacritical);
}

CompareResult VValue::IsTheBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    return IsTheBeginingToSameKindPtr(inPtr, inDiacritical);
}

bool VValue::EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    return EqualToSameKindPtr(inPtr, inDiacritical);
}

bool VValue::Swap_EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    return EqualToSameKindPtr(inPtr, inDiacritical);
}

// Returning the pointer unmoved says that no bytes were consumed, which agrees with WriteToPtr and
// with the size 0 from GetSpace.
const void* VValue::LoadFromPtr(const void* inPtr, bool) { return inPtr; }

void* VValue::WriteToPtr(void* outPtr, bool, uint32_t) const { return outPtr; }

uint32_t VValue::GetSpace(uint32_t) const { return 0; }

uint32_t VValue::GetFullSpaceOnDisk() const { return GetSpace(0); }

VError VValue::ReadFromStream(VStream* inStream, int32_t)
{
    return inStream != nullptr ? inStream->GetLastError() : vThrowError(VE_INVALID_PARAMETER);
}

VError VValue::WriteToStream(VStream* inStream, int32_t) const
{
    return inStream != nullptr ? inStream->GetLastError() : vThrowError(VE_INVALID_PARAMETER);
}

VError VValue::Flush(void*, void*) const { return VE_OK; }

void VValue::SetReservedBlobNumber(int32_t) {}

VValue* VValue::FullyClone(bool) const { return Clone(); }

void VValue::RestoreFromPop(void*) {}

void VValue::Detach(bool) {}

void VValue::SetOutsidePath(const VString&, bool) {}

void VValue::GetOutsidePath(VString&, bool*) {}

void VValue::SetOutsideSuffixe(const VString&) {}

bool VValue::IsOutsidePath() { return false; }

VError VValue::ReloadFromOutsidePath() { return VE_OK; }

bool VValue::ForcePathIfEmpty() { return false; }

void VValue::SetForcePathIfEmpty(bool) {}

void VValue::SetHintRecNum(int32_t, int32_t, int32_t) {}

void VValue::AssociateRecord(void*, int32_t) {}

VError VValue::ReadRawFromStream(VStream* inStream, int32_t inParam) { return ReadFromStream(inStream, inParam); }

VBlob* VValue::GetDataBlob() const { return nullptr; }

void VValue::SetNull(bool inNull)
{
    if (IsNull() == inNull)
        return;
    // Taken before the hook runs, since DoNullChanged may alter the dirty flag itself.
    const bool wasDirty = IsDirty();
    if (inNull)
        fFlags |= kFlagNull;
    else
        fFlags &= static_cast<uint8_t>(~kFlagNull);
    // The flag is stored first, so the hook sees the new state through IsNull.
    DoNullChanged();
    // The hook may have touched the flags: the asked value wins.
    if (inNull)
        fFlags |= kFlagNull;
    else
        fFlags &= static_cast<uint8_t>(~kFlagNull);
    // A null change also makes the value dirty. If the hooks leave the flags alone, SetNull(true)
    // on flags 0x00 gives 0x01, then 0x03 and a call of the dirty hook; on flags 0x02 it gives
    // 0x03 and no such call.
    if (!wasDirty) {
        fFlags |= kFlagDirty;
        DoDirtyChanged();
    }
}

void VValue::SetDirty(bool inDirty)
{
    if (IsDirty() == inDirty)
        return;
    if (inDirty)
        fFlags |= kFlagDirty;
    else
        fFlags &= static_cast<uint8_t>(~kFlagDirty);
    DoDirtyChanged();
}

// CR_EQUAL and CR_UNRELEVANT come back unchanged; plain negation would turn -1000 into 1000, which
// is no CompareResult value.
CompareResult VValue::InvertCompResult(CompareResult inResult)
{
    if (inResult == CR_SMALLER)
        return CR_BIGGER;
    if (inResult == CR_BIGGER)
        return CR_SMALLER;
    return inResult;
}

void VValue::RegisterValueInfo(const VValueInfo* inInfo)
{
    if (inInfo == nullptr)
        return;
    // This runs inside the VValueInfo constructor, before the derived part exists, so only the
    // non-virtual GetTrueKind may be called. The map holds the bare pointer without owning it, and
    // a second descriptor with the same true kind replaces the first.
    if (Registry* registry = GetRegistry(true))
        (*registry)[inInfo->GetTrueKind()] = inInfo;
}

void VValue::UnregisterValueInfo(const VValueInfo* inInfo)
{
    if (inInfo == nullptr)
        return;
    // Asks for the map without creating it, as teardown has no use for an empty one; erasing an
    // absent kind does nothing.
    if (Registry* registry = GetRegistry(false))
        registry->erase(inInfo->GetTrueKind());
}

const VValueInfo* VValue::ValueInfoFromValueKind(ValueKind inKind)
{
    // Kind 65535 is registered by the first use of the root's descriptor.
    if (inKind == VK_UNDEFINED)
        static_cast<void>(VEmpty().VValue::GetValueInfo());
    Registry* registry = GetRegistry(false);
    if (registry == nullptr)
        return nullptr;
    auto found = registry->find(inKind);
    return found == registry->end() ? nullptr : found->second;
}

VValue* VValue::NewValueFromValueKind(ValueKind inKind)
{
    const VValueInfo* info = ValueInfoFromValueKind(inKind);
    return info == nullptr ? nullptr : info->Generate();
}

} // namespace qurn
