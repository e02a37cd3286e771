// FuzzValues.h - a value's stream form, for the targets and the seed writer.
#pragma once

#include "VPtrStream.h"
#include "VValue.h"

#include <string>

namespace qurn_fuzz {

// The bytes a value writes to a stream (in the other byte order with inSwap).
inline std::string StreamForm(const qurn::VValue& inValue, bool inSwap = false)
{
    qurn::VPtrStream stream;
    stream.SetNeedSwap(inSwap);
    stream.OpenWriting();
    inValue.WriteToStream(&stream);
    stream.CloseWriting(true);
    const char* bytes = static_cast<const char*>(stream.GetDataPtr());
    return bytes == nullptr ? std::string() : std::string(bytes, stream.GetDataSize());
}

} // namespace qurn_fuzz
