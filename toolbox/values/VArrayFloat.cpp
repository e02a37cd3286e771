/*
 * Reads, searches and compares the elements of a decimal array, converting between generic values
 * and VFloat. Positions passed in count from 1, and single-element reads go through GetEntry, so a
 * position outside the array is treated like a missing entry. Searches and CompareElements index
 * the block directly and let OrZero stand in for missing entries, which keeps the sort order and
 * the binary search in agreement.
 */
#include "VArrayFloat.h"

#include "VArrayScalar.h"

namespace qurn {

namespace {

// A missing entry counts as 0.
const VFloat& OrZero(const VFloat* inEntry)
{
    // Static, so the returned reference stays valid after the call and no temporary is built per
    // missing entry.
    static const VFloat zero;
    return inEntry != nullptr ? *inEntry : zero;
}

int32_t CompareFloats(const VFloat& inA, const VFloat& inB)
{
    return inA < inB ? CR_SMALLER : (inB < inA ? CR_BIGGER : CR_EQUAL);
}

} // namespace

void VArrayFloat::GetFloat(VFloat& outValue, int32_t inPosition) const
{
    const VFloat* entry = GetEntry(inPosition);
    if (entry == nullptr)
        outValue.Clear();
    else
        outValue = *entry;
}

int32_t VArrayFloat::Find(const VValueSingle& inValue, int32_t inStart, bool inForward, CompareMethod inMethod) const
{
    VFloat value;
    inValue.GetFloat(value);
    return Find(value, inStart, inForward, inMethod);
}

int32_t VArrayFloat::Find(const VFloat& inValue, int32_t inStart, bool inForward, CompareMethod inMethod) const
{
    if (fData == nullptr)
        return -1;
    if (!array_p::IsKnownMethod(inMethod))
        return inStart;
    return array_p::FindPosition(fCount, inStart, inForward, [&](int32_t inPosition) {
        return array_p::Meets(OrZero(Entries()[inPosition - 1]), inValue, inMethod);
    });
}

// Needs the entries sorted ascending, missing ones ranked as 0. For (missing, 3, 7) and the value
// 7, position 2 compares smaller, then position 3 matches. With duplicates the hit need not be the
// first.
int32_t VArrayFloat::QuickFind(const VFloat& inValue) const
{
    if (fData == nullptr)
        return -1;
    return array_p::BinarySearch(
        fCount, [&](int32_t inPosition) { return CompareFloats(OrZero(Entries()[inPosition - 1]), inValue); });
}

void VArrayFloat::FromValue(const VValueSingle& inValue, int32_t inPosition)
{
    VFloat value;
    inValue.GetFloat(value);
    FromFloat(value, inPosition);
}

void VArrayFloat::GetValue(VValueSingle& outValue, int32_t inPosition) const
{
    const VFloat* entry = GetEntry(inPosition);
    if (entry == nullptr)
        outValue.Clear();
    else
        outValue.FromFloat(*entry);
}

VValueSingle* VArrayFloat::CloneValue(int32_t inPosition) const
{
    auto* value = new VFloat();
    if (value != nullptr)
        GetValue(*value, inPosition);
    return value;
}

CompareResult VArrayFloat::CompareTo(const VValueSingle& inValue, bool, int32_t inPosition) const
{
    VFloat value;
    inValue.GetFloat(value);
    return static_cast<CompareResult>(CompareFloats(OrZero(GetEntry(inPosition)), value));
}

// inA and inB count from 0 within inData, unlike the positions elsewhere.
int32_t VArrayFloat::CompareElements(uint8_t* inData, int32_t inA, int32_t inB)
{
    VFloat** entries = reinterpret_cast<VFloat**>(inData);
    if (entries[inA] == nullptr && entries[inB] == nullptr)
        return CR_EQUAL;
    return CompareFloats(OrZero(entries[inA]), OrZero(entries[inB]));
}

} // namespace qurn
