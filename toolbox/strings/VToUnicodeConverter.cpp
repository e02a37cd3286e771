// VToUnicodeConverter.cpp
#include "VToUnicodeConverter.h"

#include "VErrorBase.h"
#include "VFromUnicodeConverter.h"
#include "VString.h"

namespace qurn {

bool VToUnicodeConverter::ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                        VString& ioString)
{
    // Every byte gives at most one unit in every set served here.
    return ConvertStringWithRoom(inSource, inSourceBytes, outBytesConsumed, ioString, 1, 1);
}

bool VToUnicodeConverter::ConvertStringWithRoom(const void* inSource, uint32_t inSourceBytes,
                                                uint32_t* outBytesConsumed, VString& ioString, uint32_t inUnits,
                                                uint32_t inPerBytes)
{
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = 0;
    const uint8_t* const source = static_cast<const uint8_t*>(inSource);
    if (source == nullptr)
        return inSourceBytes == 0;

    const int32_t oldLength = ioString.GetLength();
    int32_t length = oldLength;
    uint32_t consumedTotal = 0;
    bool ok = true;
    while (ok) {
        const uint32_t remaining = inSourceBytes - consumedTotal;
        const int64_t room = static_cast<int64_t>(remaining) / inPerBytes * inUnits + 1;
        UniChar* units = nullptr;
        if (static_cast<int64_t>(length) + room < kMAX_VString_Length)
            units = ioString.GetCPointerForWrite(length + static_cast<int32_t>(room));
        if (units == nullptr) {
            const VString reason("conversion failed (EnsureSize failed).");
            _ThrowError(VE_STRING_CONVERSION_FAILED, &reason);
            ok = false;
            break;
        }
        uint32_t consumed = 0;
        int32_t produced = 0;
        ok = Convert(source + consumedTotal, remaining, &consumed, units + length, static_cast<int32_t>(room),
                     &produced);
        if (!ok) {
            units[oldLength] = 0; // the old text is untouched; only its terminator was overwritten
            break;
        }
        length += produced;
        consumedTotal += consumed;
        // Done when everything is read, or when what is left is the start of
        // a character that the source cuts off.
        if (consumedTotal == inSourceBytes || (consumed == 0 && produced == 0))
            break;
    }
    if (ok && length != oldLength)
        ok = ioString.Validate(length);
    if (!ok) {
        if (ioString.GetLength() == oldLength && ioString.GetCapacity() > oldLength)
            ioString.GetCPointerForWrite(oldLength)[oldLength] = 0;
        return false;
    }
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = consumedTotal;
    return true;
}

} // namespace qurn
