/*
 * Supplies the fallback behaviour of single values. JSON and XML text pass through the virtual
 * GetString and FromString, so a kind that overrides those two gets both forms without further
 * code. Getters without an override either clear the target or leave it as it was. ConvertTo
 * creates a value of the wanted kind, fills it through the virtual GetValue and copies the null
 * flag last.
 */
#include "VValueSingle.h"

#include <cstring>

#include "VString.h"

namespace qurn {

CharSet VValueSingle::DebugDump(char* outBuffer, int32_t& ioSize) const
{
    VString text;
    GetString(text);
    // Whole UTF-16 units are counted, so an odd size loses its last byte: 7 gives 3 units and
    // ioSize ends as 6 at most.
    int32_t units = ioSize > 0 ? ioSize / 2 : 0;
    if (units > text.GetLength())
        units = text.GetLength();
    if (units > 0 && outBuffer != nullptr)
        std::memcpy(outBuffer, text.GetCPointer(), static_cast<size_t>(units) * 2);
    else
        units = 0;
    ioSize = units * 2;
    return VTC_UTF_16;
}

VError VValueSingle::FromJSONString(const VString& inJSON, uint32_t)
{
    FromString(inJSON);
    return VE_OK;
}

VError VValueSingle::GetJSONString(VString& outJSON, uint32_t) const
{
    GetString(outJSON);
    return VE_OK;
}

// The kinds these targets belong to are not defined at this level; their own
// getters and setters carry the conversions, and the defaults leave them alone.
void VValueSingle::GetFloat(VFloat&) const {}

void VValueSingle::GetDuration(VDuration&) const {}

void VValueSingle::GetTime(VTime&) const {}

void VValueSingle::GetVUUID(VUUID&) const {}

void VValueSingle::GetString(VString& outValue) const { outValue.Clear(); }

void VValueSingle::GetValue(VValueSingle& outValue) const { outValue.Clear(); }

void VValueSingle::GetXMLString(VString& outText, uint32_t) const { GetString(outText); }

bool VValueSingle::FromXMLString(const VString& inText)
{
    FromString(inText);
    return true;
}

VValueSingle* VValueSingle::ConvertTo(int32_t inKind) const
{
    if (inKind < 0 || inKind > 0xFFFF)
        return nullptr;
    VValue* value = NewValueFromValueKind(static_cast<ValueKind>(inKind));
    if (value == nullptr)
        return nullptr;
    VValueSingle* single = value->IsVValueSingle();
    if (single == nullptr) {
        delete value;
        return nullptr;
    }
    GetValue(*single);
    // Has to follow GetValue, because the setter it reaches sets the target's null flag itself.
    single->SetNull(IsNull());
    return single;
}

bool VValueSingle::EqualTo(const VValueSingle& inValue, bool inDiacritical) const
{
    return CompareTo(inValue, inDiacritical) == CR_EQUAL;
}

} // namespace qurn
