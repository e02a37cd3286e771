// VArrayImage.h - the typed array of pictures (kind 111).
//
// Pictures are values of kind 12, a kind the host registers, not the
// toolbox. Entries are owned single values or missing, kept in a list of
// their own (no element block). Pictures cannot be ordered: sorting and
// shuffling leave the array as it is, and Find answers 0.
//
// Stream form: the count, then each entry's own stream form, or a 32-bit 0
// for a missing entry. Reading needs the kind-12 descriptor: without one, a
// count above 0 cannot be read past; the array is left empty and the read
// answers 2 (unimplemented).
#pragma once

#include <vector>

#include "VArrayValue.h"
#include "VValueSingle.h"

namespace qurn {

class VArrayImage : public VArrayValue {
public:
    explicit VArrayImage(int32_t inCount = 0);
    ~VArrayImage() override;
    VArrayImage(const VArrayImage&) = delete;
    VArrayImage& operator=(const VArrayImage&) = delete;

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override { return nullptr; }
    bool CanBeEvaluated() const override { return false; }
    ValueKind GetElemValueKind() const override { return VK_IMAGE; }

    // Resizes the list: added entries are missing, dropped ones deleted. False without memory.
    bool SetCount(int32_t inCount) override;
    // Adds n missing entries at the end, whatever the position.
    bool Insert(int32_t inPosition, int32_t inCount) override;
    // Does nothing.
    void Delete(int32_t inPosition, int32_t inCount) override;
    // Copies the entries of another picture array (cloned).
    bool Copy(const VArrayValue& inOther) override;
    void DeleteAllElements();

    // The entry at a position; null outside 1 ... count and for a missing one.
    VValueSingle* GetEntry(int32_t inPosition) const;

    using VArrayValue::Find;
    int32_t Find(const VValueSingle& inValue, int32_t inStart = 1, bool inForward = true,
                 CompareMethod inMethod = CM_Equal) const override;
    void Sort(int32_t inFrom, int32_t inTo, uint8_t inDescending = 0) override;
    void Unsort() override {}

    // A clone of a value of kind 12 becomes the entry; other kinds change nothing.
    void FromValue(const VValueSingle& inValue, int32_t inPosition) override;
    // A target of kind 12 takes the entry's content; any other target takes
    // only the entry's null and dirty flags.
    void GetValue(VValueSingle& outValue, int32_t inPosition) const override;
    // A clone of the entry; null for a missing entry or outside 1 ... count.
    VValueSingle* CloneValue(int32_t inPosition) const override;

    void SwapElements(uint8_t*, int32_t, int32_t) override {}
    int32_t CompareElements(uint8_t*, int32_t, int32_t) override { return CR_UNRELEVANT; }

    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;

    static const VValueInfo_array<VArrayImage, VK_ARRAY_IMAGE, char> sInfo;

private:
    std::vector<VValueSingle*> fEntries;
};

} // namespace qurn
