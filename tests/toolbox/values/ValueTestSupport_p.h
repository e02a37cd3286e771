// ValueTestSupport_p.h - helpers of the value tests: stream forms as byte
// vectors, and the process's handle manager for the handle blobs.
#pragma once

#include <string>
#include <vector>

#include "VConstPtrStream.h"
#include "VMemSlotMgr.h"
#include "VMemory.h"
#include "VPtrStream.h"
#include "VString.h"
#include "VValue.h"
#include "VValueText_p.h"

namespace qurn::testing_p {

using Bytes = std::vector<uint8_t>;

inline Bytes StreamBytes(const VValue& inValue, bool inSwap = false)
{
    VPtrStream stream;
    stream.SetNeedSwap(inSwap);
    stream.OpenWriting();
    inValue.WriteToStream(&stream);
    stream.CloseWriting(true);
    const uint8_t* p = static_cast<const uint8_t*>(stream.GetDataPtr());
    return p == nullptr ? Bytes() : Bytes(p, p + stream.GetDataSize());
}

// Reads the value from the bytes; answers the read's result.
inline VError ReadBytes(VValue& ioValue, const Bytes& inBytes, bool inSwap = false)
{
    VConstPtrStream stream(inBytes.data(), static_cast<uint32_t>(inBytes.size()));
    stream.SetNeedSwap(inSwap);
    stream.OpenReading();
    VError err = ioValue.ReadFromStream(&stream);
    stream.CloseReading();
    return err;
}

inline std::string Text(const VString& inText) { return valuetext_p::ToUTF8(inText); }

// Installs the process's handle manager for the test's duration.
class StHandleManager {
public:
    StHandleManager() : fPrevious(VMemory::sMemoryMgr) { VMemory::sMemoryMgr = VMemSlotMgr::Get(); }
    ~StHandleManager() { VMemory::sMemoryMgr = fPrevious; }

private:
    VMemoryMgr* fPrevious;
};

} // namespace qurn::testing_p
