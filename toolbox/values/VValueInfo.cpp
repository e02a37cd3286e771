/*
 * Ties each descriptor's registry entry to its lifetime and gives raw data default answers: equal
 * in comparison, zero in size. The _Like forms call their plain twins virtually, so overriding a
 * plain form covers both.
 */
#include "VValueInfo.h"

namespace qurn {

VValueInfo::VValueInfo(ValueKind inKind) : fKind(inKind), fTrueKind(inKind) { VValue::RegisterValueInfo(this); }

// Only the true kind is the registry key; a differing inKind is kept in the descriptor but adds no
// entry.
VValueInfo::VValueInfo(ValueKind inKind, ValueKind inTrueKind) : fKind(inKind), fTrueKind(inTrueKind)
{
    VValue::RegisterValueInfo(this);
}

// The derived part is already gone here, so unregistering relies on the non-virtual key.
VValueInfo::~VValueInfo() { VValue::UnregisterValueInfo(this); }

CompareResult VValueInfo::CompareTwoPtrToData(const void*, const void*, bool) const { return CR_EQUAL; }

CompareResult VValueInfo::CompareTwoPtrToDataBegining(const void*, const void*, bool) const { return CR_EQUAL; }

CompareResult VValueInfo::CompareTwoPtrToData_Like(const void* inPtr1, const void* inPtr2, bool inDiacritical) const
{
    return CompareTwoPtrToData(inPtr1, inPtr2, inDiacritical);
}

CompareResult VValueInfo::CompareTwoPtrToDataBegining_Like(const void* inPtr1, const void* inPtr2,
                                                           bool inDiacritical) const
{
    return CompareTwoPtrToDataBegining(inPtr1, inPtr2, inDiacritical);
}

CompareResult VValueInfo::CompareTwoPtrToDataWithOptions(const void*, const void*, const VCompareOptions&) const
{
    return CR_EQUAL;
}

uint32_t VValueInfo::GetSizeOfValueDataPtr(const void*) const { return 0; }

uint32_t VValueInfo::GetAvgSpace() const { return 0; }

} // namespace qurn
