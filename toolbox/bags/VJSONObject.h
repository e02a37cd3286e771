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
    static size_t HashUnits(const uint16_t* inUnits, int32_t inCount) noexcept;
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
    // A property: its name (a string value sharing the name's text) and its value.
    struct Member {
        VJSONValue fName;
        VJSONValue fValue;
    };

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

    // SetProperty of this class with the name already a string value and the
    // name and value moved in (the name stays with the caller when it is
    // already there); for readers that fill objects they made themselves. An
    // undefined value removes the property.
    bool SetMember(VJSONValue&& inName, VJSONValue&& inValue);
    // Room for this many members in all; false only when memory runs out.
    bool ReserveMembers(size_t inCount);

    size_t GetCount() const { return fMembers.size() - fHoles; }
    // The properties in insertion order, with the holes removals left among
    // them: members whose name is not a string (IsHole), to be passed over.
    const std::vector<Member>& GetMembers() const { return fMembers; }
    static bool IsHole(const Member& inMember) { return !inMember.fName.IsString(); }

    // The most slots a lookup of a present name visits in the name index (0
    // while the object is small enough to be searched in order); with names
    // chosen by outside text it stays small, since the index hashes whole
    // names with a per-process key.
    size_t GetLongestProbe() const;

    // The number of live objects.
    static int32_t sCount;

private:
    friend class VJSONCloner;
    friend class VJSONGraph;

    // The position of a name in fMembers, or -1.
    ptrdiff_t _Find(const uint16_t* inUnits, int32_t inCount) const;
    // The index slot of a name, or SIZE_MAX when absent; the index must exist.
    size_t _FindSlot(size_t inHash, const uint16_t* inUnits, int32_t inCount) const;
    // Rebuilds the index for the members (none for a small object).
    void _Reindex();
    bool _Append(VJSONValue&& inName, VJSONValue&& inValue);
    // Closes the holes removals left and rebuilds the index; never throws
    // (without room for an index the members are searched in order).
    void _Compact();

    // The members in insertion order. A removal leaves a hole in its place
    // (a member whose name is undefined) and a tombstone in the index, so
    // that it costs what an insertion costs; the holes are closed, keeping
    // the order, once they outnumber the members. Reading never changes an
    // object.
    std::vector<Member> fMembers;
    size_t fHoles = 0;
    // Open addressing over the members: each slot holds 32 bits of the name's
    // hash above the member's position plus 1 (0: empty; kTombstone: a
    // removed member, passed over by lookups). Empty while fMembers holds at
    // most kLinearMembers members.
    std::vector<uint64_t> fIndex;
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

    // Appends a copy, or the value itself. False only when memory runs out.
    bool Push(const VJSONValue& inValue);
    bool Push(VJSONValue&& inValue);
    // Room for this many elements in all; false only when memory runs out.
    bool Reserve(size_t inCount);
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
    friend class VJSONCloner;
    friend class VJSONGraph;
    friend class VJSONValue;

    std::vector<VJSONValue> fValues;
    VJSONGraph* fGraph = nullptr;
};

// The properties of an object in insertion order. The object must not change
// while the iterator is in use.
class VJSONPropertyConstOrderedIterator : public VObject {
public:
    explicit VJSONPropertyConstOrderedIterator(const VJSONObject* inObject) : fObject(inObject) { _PassHoles(); }

    bool IsValid() const { return fObject != nullptr && fCurrent < fObject->GetMembers().size(); }
    VJSONPropertyConstOrderedIterator& operator++()
    {
        ++fCurrent;
        _PassHoles();
        return *this;
    }
    // The name, sharing the object's text of it.
    VString GetName() const { return VString(fObject->GetMembers()[fCurrent].fName.GetInlineString()); }
    const VJSONValue& GetValue() const { return fObject->GetMembers()[fCurrent].fValue; }

private:
    void _PassHoles()
    {
        while (IsValid() && VJSONObject::IsHole(fObject->GetMembers()[fCurrent]))
            ++fCurrent;
    }

    const VJSONObject* fObject;
    size_t fCurrent = 0;
};

} // namespace qurn
