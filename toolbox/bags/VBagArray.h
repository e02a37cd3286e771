// VBagArray.h - the list of child bags kept under one element name.
//
// Reference counted; holds one reference on each bag. Positions are 1-based.
#pragma once

#include <cstdint>
#include <vector>

#include "IRefCountable.h"
#include "VError.h"
#include "VObject.h"

namespace qurn {

class VStream;
class VString;
class VValueBag;

class VBagArray : public VObject, public IRefCountable {
public:
    VBagArray() = default;
    // A deep copy: every bag is copied, in order; when memory runs out the copy
    // ends there. However deep the bags nest, the copy takes the stack of one level.
    VBagArray(const VBagArray& inOther);
    VBagArray& operator=(const VBagArray&) = delete;
    ~VBagArray() override;

    // Writes the list as a JSON array of objects at the level; its bags are
    // at depth 1 (VValueBag::_GetJSONString).
    VError _GetJSONString(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions) const;

    int32_t GetCount() const { return static_cast<int32_t>(fBags.size()); }
    // The bag at the position, not retained; null out of range.
    VValueBag* GetNth(int32_t inIndex) const;

    // Appends the bag, retained; false for a null bag or without memory.
    bool AddTail(VValueBag* inBag);
    // Inserts at inIndex (below 1: first, past the end: last), retained.
    bool AddNth(VValueBag* inBag, int32_t inIndex);
    // Replaces the bag at a valid position by another bag (retained; the former released).
    void SetNth(VValueBag* inBag, int32_t inIndex);
    void DeleteNth(int32_t inIndex);
    // Removes the first position holding the bag.
    void Delete(const VValueBag* inBag);
    // The first position holding the bag, 0 when absent.
    int32_t Find(const VValueBag* inBag) const;
    // The bag at the position, retained; out of range a new empty bag, so never null.
    VValueBag* RetainNth(int32_t inIndex) const;
    // Releases every bag and leaves the list empty.
    void Destroy();

    // Count, then each bag's minimal form (its bags at depth 1: one with
    // children deeper than kBagMaxDepth is refused with 275, nothing written).
    // Reading appends to the list and
    // keeps the bags read before an error.
    VError WriteToStreamMinimal(VStream* inStream) const;
    VError ReadFromStreamMinimal(VStream* inStream);
    VError _ReadFromStreamMinimal(VStream* inStream, int32_t inDepth);

private:
    // Appends a copy of each bag of the other list, in order, until memory runs out.
    void _AddCopiesOf(const VBagArray& inOther);

    std::vector<VValueBag*> fBags;
};

} // namespace qurn
