// The stream forms of values as they come from a server or a file: every
// value kind (booleans to decimals, times, durations, strings, blobs, UUIDs,
// value bags with their packed dictionaries of attributes) and a packed
// dictionary on its own, in either byte order. The first byte picks the
// reader and the order. A value read whole must write a form that reads back
// as the same value: writing it again gives the same bytes.
#include "FuzzSupport.h"
#include "FuzzValues.h"

#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VConstPtrStream.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VPackedDictionary_with_backstore.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VUUID.h"
#include "VValueBag.h"
#include "VWord.h"

#include <memory>
#include <string>

namespace {

using namespace qurn;

// A new value of the reader chosen (all registered by their descriptors).
VValue* NewValue(uint8_t inChoice)
{
    switch (inChoice % 13) {
    case 0: return new VBoolean();
    case 1: return new VByte();
    case 2: return new VWord();
    case 3: return new VLong();
    case 4: return new VLong8();
    case 5: return new VReal();
    case 6: return new VFloat();
    case 7: return new VTime();
    case 8: return new VDuration();
    case 9: return new VString();
    case 10: return new VBlobWithPtr();
    case 11: return new VUUID();
    default: return new VValueBag();
    }
}

void Dispose(VValue* inValue)
{
    if (auto* bag = dynamic_cast<VValueBag*>(inValue))
        bag->Release();
    else
        delete inValue;
}

struct ValueDeleter {
    void operator()(VValue* inValue) const { Dispose(inValue); }
};
using ValuePtr = std::unique_ptr<VValue, ValueDeleter>;

VError Read(VValue& ioValue, const void* inBytes, size_t inSize, bool inSwap)
{
    VConstPtrStream stream(inBytes, static_cast<uint32_t>(inSize));
    stream.SetNeedSwap(inSwap);
    stream.OpenReading();
    const VError err = ioValue.ReadFromStream(&stream);
    stream.CloseReading();
    return err;
}

void FuzzDictionary(const uint8_t* inData, size_t inSize, bool inSwap)
{
    VPackedDictionary_with_backstore<VPackedValue_VValueSingle> dictionary;
    VConstPtrStream stream(inData, static_cast<uint32_t>(inSize));
    stream.SetNeedSwap(inSwap);
    stream.OpenReading();
    const VError err = dictionary.ReadFromStream(&stream);
    stream.CloseReading();
    if (err != VE_OK) {
        qurn_fuzz::Check(dictionary.GetCount() == 0, "a dictionary that failed to read kept entries");
        return;
    }
    for (size_t i = 1; i <= dictionary.GetCount(); ++i) {
        VString name;
        dictionary.GetNthValue(static_cast<int32_t>(i), &name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 16)
        return 0;
    qurn_fuzz::Input input(inData, inSize);
    const uint8_t choice = input.TakeByte();
    const bool swap = (choice & 0x80) != 0;
    if ((choice & 0x7F) == 0x7F) {
        FuzzDictionary(input.Data(), input.Size(), swap);
        return 0;
    }
    ValuePtr value(NewValue(choice & 0x7F));
    if (Read(*value, input.Data(), input.Size(), swap) != VE_OK)
        return 0;
    const std::string once = qurn_fuzz::StreamForm(*value, swap);
    ValuePtr again(NewValue(choice & 0x7F));
    qurn_fuzz::Check(Read(*again, once.data(), once.size(), swap) == VE_OK, "a value written does not read back");
    qurn_fuzz::Check(qurn_fuzz::StreamForm(*again, swap) == once, "a value read back writes other bytes");
    return 0;
}
