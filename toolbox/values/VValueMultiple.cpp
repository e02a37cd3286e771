/*
 * Gives multi-element values default setters that pass numbers on to wider types until FromReal,
 * which drops them, and a comparison that finds no ordering.
 */
#include "VValueMultiple.h"

namespace qurn {

ValueKind VValueMultiple::GetValueKind() const { return VK_UNDEFINED; }

void VValueMultiple::FromBoolean(bool inValue, int32_t inIndex) { FromWord(inValue ? 1 : 0, inIndex); }

void VValueMultiple::FromByte(int8_t inValue, int32_t inIndex) { FromLong(inValue, inIndex); }

void VValueMultiple::FromWord(int16_t inValue, int32_t inIndex) { FromLong(inValue, inIndex); }

void VValueMultiple::FromLong(int32_t inValue, int32_t inIndex) { FromReal(static_cast<double>(inValue), inIndex); }

// A double holds every integer exactly only up to 2^53: 9007199254740993 arrives as
// 9007199254740992, so a kind that needs full long8 precision overrides this.
void VValueMultiple::FromLong8(int64_t inValue, int32_t inIndex) { FromReal(static_cast<double>(inValue), inIndex); }

void VValueMultiple::FromReal(double, int32_t) {}

void VValueMultiple::FromFloat(const VFloat&, int32_t) {}

void VValueMultiple::FromString(const VString&, int32_t) {}

void VValueMultiple::FromDuration(const VDuration&, int32_t) {}

void VValueMultiple::FromTime(const VTime&, int32_t) {}

CompareResult VValueMultiple::CompareTo(const VValueSingle&, bool, int32_t) const { return CR_UNRELEVANT; }

} // namespace qurn
