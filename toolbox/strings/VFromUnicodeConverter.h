// VFromUnicodeConverter.h - the family of converters that turn UTF-16 units
// into bytes of a character set.
//
// Converters are shared and reference counted (a new one holds one reference
// for its creator). Except for the platform (ICU) converters they keep no
// state between calls and may be used from any thread.
#pragma once

#include "CharSet.h"
#include "IRefCountable.h"
#include "VError.h"
#include "VObject.h"

#include <cstdint>

namespace qurn {

// A conversion could not get the memory it needed.
constexpr VError VE_STRING_CONVERSION_FAILED = MakeToolboxError(300);

class VFromUnicodeConverter : public VObject, public IRefCountable {
public:
    VFromUnicodeConverter() = default;
    ~VFromUnicodeConverter() override = default;

    // False for a converter that cannot convert anything.
    virtual bool IsValid() const { return true; }

    // Appends the conversion of all the units to ioBuffer, a block of the
    // process allocator (null to start one) holding ioBytesUsed bytes, growing
    // it as needed; inExtraBytes more bytes are always left free after the
    // result for the caller (a terminator), and never written here. On success
    // ioBytesUsed counts the bytes now in the buffer. When memory runs out,
    // VE_STRING_CONVERSION_FAILED is recorded and false returned; the buffer
    // stays valid and the caller frees it in every case. The units are a
    // whole text (see ConvertToEnd).
    virtual bool ConvertRealloc(const UniChar* inSource, int32_t inSourceUnits, void*& ioBuffer,
                                uint32_t& ioBytesUsed, uint32_t inExtraBytes);

    // Converts as many whole characters as fit into inDestBytes bytes. Both
    // counts are always set; on failure they tell how far it got.
    virtual bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                         uint32_t inDestBytes, uint32_t* outBytesProduced) = 0;
    // Convert for a source that runs to the end of its text: a high surrogate
    // that ends it, which Convert leaves for a low half to come, is a lone one
    // and converted as one in the middle of a text would be.
    bool ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                      uint32_t inDestBytes, uint32_t* outBytesProduced);

    // The most bytes one UTF-16 unit takes on the byte side, to size buffers.
    virtual int32_t GetCharSize() const = 0;
};

} // namespace qurn
