// VPackedDictionary.h - the element store of a bag: names to lists of child bags.
//
// The dictionary holds one reference on each list in its slots.
#pragma once

#include "VPackedDictionary_base.h"

namespace qurn {

class VBagArray;

struct _VPackedDictionary_slot {
    uint32_t fKeyOffset;
    VBagArray* fList; // one reference held, or null
};

class VPackedValue_VBagArray {};

template <class POLICY>
class VPackedDictionary;

template <>
class VPackedDictionary<VPackedValue_VBagArray> : public VPackedDictionary_base<_VPackedDictionary_slot> {
public:
    VPackedDictionary() = default;
    // Copies the names; every list is copied with every bag in it. When
    // memory runs out the remaining names hold no list.
    VPackedDictionary(const VPackedDictionary& inOther);
    ~VPackedDictionary() override;

    // Stores the list under the name (added when absent), retained; the list
    // it replaces is released. A null list leaves the name with no list.
    void SetValue(const StPackedDictionaryKey& inKey, VBagArray* inList);
    // The list under the name, not retained, or null.
    VBagArray* GetValue(const StPackedDictionaryKey& inKey) const;
    // Whether the name is present (it may hold no list).
    bool HasKey(const StPackedDictionaryKey& inKey) const { return _Find(inKey) != fSlots.size(); }
    // The list of the n-th name (1-based) and the name; out of range the name is cleared.
    VBagArray* GetNthValue(int32_t inIndex, VString* outName) const;
    // Removes the name and releases its list.
    void Clear(const StPackedDictionaryKey& inKey);
    // Reads the key section and one list form per name, children of a bag
    // at depth inDepth. On failure the dictionary is left empty.
    VError ReadFromStream(VStream* inStream, int32_t inDepth = 0);
    // Appends a name known to be absent with its list (retained); false on failure.
    bool _AppendNew(const StPackedDictionaryKey& inKey, VBagArray* inList);
};

} // namespace qurn
