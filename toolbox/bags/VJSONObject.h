// VJSONObject.h - the reference-counted JSON containers.
//
// A VJSONObject maps property names to values and remembers the order in
// which names were first set; a VJSONArray is a sequence of values with
// 1-based positions. Both are shared between the values that hold them (a new
// container has one reference, its creator's) and take part in the cycle
// tracking of VJSONGraph: every time a container is stored in another their
// records are connected, and the release of a container that may lie on a
// cycle first tries to collect the cycle.
//
// Threads: a container is not locked and is used by one thread at a time; only
// the reference counts and sCount change atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IRefCountable.h"
#include "VJSONValue.h"

namespace qurn {

class VJSONCloner;
class VJSONGraph;
class VJSONWriter;

// Hash of a whole name, keyed by a secret chosen once per process, so that
// outside text cannot pick names that all collide.
struct VStringSeededHash {
    size_t operator()(const VString& inText) const noexcept;
};

// Same length and the same UTF-16 units: case-sensitive, no normalisation.
struct VStringRawEqual {
    bool operator()(const VString& inA, const VString& inB) const noexcept
    {
        return inA.EqualToStringRaw(inB);
    }
};

template <class T>
using unordered_map_VString = std::unordered_map<VString, T, VStringSeededHash, VStringRawEqual>;

class VJSONObject : public VObject, public IRefCountable {
public:
    // A property's value and its 0-based position in the order of first insertion.
    using Entry = std::pair<VJSONValue, uint32_t>;
    using PropertyTable = unordered_map_VString<Entry>;

    VJSONObject();
    ~VJSONObject() override;

    // Before the reference goes, collects the unreachable group this object
    // may close a cycle of (VJSONGraph).
    int32_t Release(const char* inDebugInfo = nullptr) const override;

    // A copy of the property's value (sharing strings and containers), or
    // undefined when there is no such property.
    virtual VJSONValue GetProperty(const VString& inName) const;
    // An undefined value removes the property. A new name is added last; an
    // existing one keeps its place. False only when memory runs out.
    virtual bool SetProperty(const VString& inName, const VJSONValue& inValue);
    // Properties after the removed one move up by one; a missing name changes nothing.
    virtual void RemoveProperty(const VString& inName);
    virtual bool IsEmpty() const;
    // Removes every property; the cycle-tracking record stays.
    virtual void Clear();
    // "[object Object]"; returns 0.
    virtual VError GetString(VString& outText) const;
    // A deep copy into `outValue` (VJSONGraph.h tells how sharing is kept).
    virtual VError Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const;
    // Sets every property of the other object here through SetProperty (only
    // the names missing here when `inOnlyMissing`); a shallow merge, in the
    // other's insertion order. Returns 0.
    virtual VError MergeWith(const VJSONObject* inOther, bool inOnlyMissing);
    // A subclass that writes its own JSON text does it here, sets *outError and
    // answers true; the base answers false and lets the writer write the properties.
    virtual bool DoStringify(VString& ioText, VJSONWriter& ioWriter, VError* outError) const;

    size_t GetCount() const { return fProperties.size(); }
    // The table, in no particular order; the ordered iterator gives insertion order.
    const PropertyTable& GetProperties() const { return fProperties; }

    // The number of live objects.
    static int32_t sCount;

private:
    friend class VJSONGraph;

    PropertyTable fProperties;
    VJSONGraph* fGraph = nullptr;
};

class VJSONArray : public VObject, public IRefCountable {
public:
    VJSONArray();
    ~VJSONArray() override;

    int32_t Release(const char* inDebugInfo = nullptr) const override;

    size_t GetCount() const { return fValues.size(); }
    // The element at a 1-based position; undefined outside 1 to the count.
    const VJSONValue& GetNth(size_t inPosition) const
    {
        return (inPosition >= 1 && inPosition <= fValues.size()) ? fValues[inPosition - 1] : VJSONValue::sUndefined;
    }
    const std::vector<VJSONValue>& GetValues() const { return fValues; }

    // Appends a copy. False only when memory runs out.
    bool Push(const VJSONValue& inValue);
    // Replaces the element at a position from 1 to the count; other positions change nothing.
    void SetNth(size_t inPosition, const VJSONValue& inValue);
    // Cuts the elements beyond the count, or appends undefined values up to it.
    // False only when memory runs out.
    bool Resize(size_t inCount);
    void Clear();
    // The elements' texts (VJSONValue::GetString) joined with ','; an array met
    // again inside its own text gives the empty text, as JavaScript's join does.
    VError GetString(VString& outText) const;
    // A deep copy into `outValue`. An array met again while its own copy is
    // being made (a cycle of arrays) gives undefined there.
    VError Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const;

    static int32_t sCount;

private:
    friend class VJSONGraph;
    friend class VJSONValue;

    // GetString with the arrays whose text is being made.
    VError _GetString(VString& outText, std::vector<const VJSONArray*>& ioOpen) const;

    std::vector<VJSONValue> fValues;
    VJSONGraph* fGraph = nullptr;
};

// The properties of an object in insertion order. The object must not change
// while the iterator is in use.
class VJSONPropertyConstOrderedIterator : public VObject {
public:
    explicit VJSONPropertyConstOrderedIterator(const VJSONObject* inObject);

    bool IsValid() const { return fCurrent < fEntries.size(); }
    VJSONPropertyConstOrderedIterator& operator++()
    {
        ++fCurrent;
        return *this;
    }
    const VString& GetName() const { return fEntries[fCurrent]->first; }
    const VJSONValue& GetValue() const { return fEntries[fCurrent]->second.first; }

    // The object's entries placed by position (empty for a null object).
    static void CaptureOrdered(const VJSONObject* inObject,
                               std::vector<const VJSONObject::PropertyTable::value_type*>& outEntries);

private:
    std::vector<const VJSONObject::PropertyTable::value_type*> fEntries;
    size_t fCurrent = 0;
};

} // namespace qurn
