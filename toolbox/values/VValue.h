// VValue.h - the abstract typed value and the registry of value kinds.
//
// Every column, parameter, bag attribute and array element is a VValue. A
// value carries a null flag and a dirty flag; a new value is dirty and not
// null. Each kind has a 16-bit number under which a VValueInfo descriptor is
// registered; the descriptor creates values of the kind and works on their raw
// data (the form WriteToPtr writes).
#pragma once

#include <cstdint>

#include "VError.h"
#include "VObject.h"

namespace qurn {

class VBlob;
class VCompareOptions;
class VJSONValue;
class VStream;
class VString;
class VValueInfo;
class VValueSingle;

// The result of every value comparison. Callers treat all but CR_EQUAL as unequal.
enum CompareResult : int32_t {
    CR_SMALLER = -1,
    CR_EQUAL = 0,
    CR_BIGGER = 1,
    CR_UNRELEVANT = -1000, // no ordering exists (empty or multi-element values)
};

// Kind numbers of the registry.
using ValueKind = uint16_t;
constexpr ValueKind VK_EMPTY = 0;
constexpr ValueKind VK_BOOLEAN = 1;
constexpr ValueKind VK_BYTE = 2;
constexpr ValueKind VK_WORD = 3;
constexpr ValueKind VK_LONG = 4;
constexpr ValueKind VK_LONG8 = 5;
constexpr ValueKind VK_REAL = 6;
constexpr ValueKind VK_FLOAT = 7;
constexpr ValueKind VK_TIME = 8;
constexpr ValueKind VK_DURATION = 9;
constexpr ValueKind VK_STRING = 10;
constexpr ValueKind VK_BLOB = 11;
constexpr ValueKind VK_UUID = 13;
constexpr ValueKind VK_BAG = 200;
constexpr ValueKind VK_UNDEFINED = 65535;

// The root's answer to the JSON operations of kinds without a JSON form.
constexpr VError VE_UNIMPLEMENTED = MakeToolboxError(2);

class VValue : public VObject {
public:
    VValue() = default;
    VValue(const VValue& inOther) : VObject(), fFlags(inOther.fFlags) {}
    VValue& operator=(const VValue&) = delete;
    ~VValue() override = default;

    // The descriptor of the value's kind; the root answers kind 65535.
    virtual const VValueInfo* GetValueInfo() const;
    virtual void Clear() {}

    virtual const VValueSingle* IsVValueSingle() const { return nullptr; }
    virtual VValueSingle* IsVValueSingle() { return nullptr; }

    // JSON forms; the root records and returns VE_UNIMPLEMENTED.
    virtual VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0);
    virtual VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const;
    virtual VError FromJSONValue(const VJSONValue& inValue);
    virtual VError GetJSONValue(VJSONValue& outValue) const;

    // Comparisons with another value of the same kind, or with raw data of the
    // kind (the "Ptr" forms). The root answers equality for all of them.
    virtual CompareResult CompareToSameKindWithOptions(const VValue* inValue,
                                                       const VCompareOptions& inOptions) const;
    virtual bool EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const;
    virtual CompareResult CompareToSameKindPtrWithOptions(const void* inPtr,
                                                          const VCompareOptions& inOptions) const;
    virtual bool EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const;
    virtual CompareResult Swap_CompareToSameKindPtrWithOptions(const void* inPtr,
                                                               const VCompareOptions& inOptions) const;

    virtual CompareResult CompareToSameKind(const VValue* inValue, bool inDiacritical = false) const;
    virtual CompareResult CompareBeginingToSameKind(const VValue* inValue, bool inDiacritical = false) const;
    virtual bool EqualToSameKind(const VValue* inValue, bool inDiacritical = false) const;
    virtual bool FromValueSameKind(const VValue* inValue);

    virtual CompareResult CompareToSameKindPtr(const void* inPtr, bool inDiacritical = false) const;
    virtual CompareResult Swap_CompareToSameKindPtr(const void* inPtr, bool inDiacritical = false) const;
    virtual CompareResult CompareBeginingToSameKindPtr(const void* inPtr, bool inDiacritical = false) const;
    virtual CompareResult IsTheBeginingToSameKindPtr(const void* inPtr, bool inDiacritical = false) const;
    virtual bool EqualToSameKindPtr(const void* inPtr, bool inDiacritical = false) const;

    // Wildcard variants; the root forwards them to their plain twins.
    virtual CompareResult CompareToSameKind_Like(const VValue* inValue, bool inDiacritical = false) const;
    virtual CompareResult CompareBeginingToSameKind_Like(const VValue* inValue, bool inDiacritical = false) const;
    virtual bool EqualToSameKind_Like(const VValue* inValue, bool inDiacritical = false) const;
    virtual CompareResult CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const;
    virtual CompareResult Swap_CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const;
    virtual CompareResult CompareBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const;
    virtual CompareResult IsTheBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const;
    virtual bool EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const;
    virtual bool Swap_EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const;

    // Raw form (native order unless `inSwap`): load answers the address just
    // after what it read, write the address just after what it wrote.
    virtual const void* LoadFromPtr(const void* inPtr, bool inSwap = false);
    virtual void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const;
    virtual uint32_t GetSpace(uint32_t inLimit = 0) const;
    virtual uint32_t GetFullSpaceOnDisk() const;

    // Stream form; the root reads and writes nothing and answers the stream's pending error.
    virtual VError ReadFromStream(VStream* inStream, int32_t inParam = 0);
    virtual VError WriteToStream(VStream* inStream, int32_t inParam = 0) const;

    virtual VError Flush(void* inDataPtr, void* inContext) const;
    virtual void SetReservedBlobNumber(int32_t inBlobNum);
    virtual VValue* FullyClone(bool inForAPush = false) const;
    virtual void RestoreFromPop(void* inContext);
    virtual void Detach(bool inMayEmpty = false);
    virtual void SetOutsidePath(const VString& inPath, bool inRelative = false);
    virtual void GetOutsidePath(VString& outPath, bool* outRelative = nullptr);
    virtual void SetOutsideSuffixe(const VString& inSuffix);
    virtual bool IsOutsidePath();
    virtual VError ReloadFromOutsidePath();
    virtual bool ForcePathIfEmpty();
    virtual void SetForcePathIfEmpty(bool inForce);
    virtual void SetHintRecNum(int32_t inTableNum, int32_t inFieldNum, int32_t inRecNum);
    virtual void AssociateRecord(void* inPrimKey, int32_t inFieldNum);
    virtual VError ReadRawFromStream(VStream* inStream, int32_t inParam = 0);
    virtual VBlob* GetDataBlob() const;

    // An independent copy that the caller owns and deletes; null without memory.
    virtual VValue* Clone() const = 0;
    virtual bool CanBeEvaluated() const { return true; }

    bool IsNull() const { return (fFlags & kFlagNull) != 0; }
    bool IsDirty() const { return (fFlags & kFlagDirty) != 0; }
    void SetNull(bool inNull);
    void SetDirty(bool inDirty);

    static CompareResult InvertCompResult(CompareResult inResult);

    // The registry of kinds, keyed by the descriptor's true kind.
    static void RegisterValueInfo(const VValueInfo* inInfo);
    static void UnregisterValueInfo(const VValueInfo* inInfo);
    static const VValueInfo* ValueInfoFromValueKind(ValueKind inKind);
    // A new value of the kind (owned by the caller), or null for an unknown kind.
    static VValue* NewValueFromValueKind(ValueKind inKind);

protected:
    // Hooks called when a flag changes.
    virtual void DoNullChanged() {}
    virtual void DoDirtyChanged() {}

    static constexpr uint8_t kFlagNull = 0x01;
    static constexpr uint8_t kFlagDirty = 0x02;

    uint8_t fFlags = kFlagDirty;
};

} // namespace qurn
