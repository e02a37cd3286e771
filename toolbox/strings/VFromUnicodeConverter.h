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
    // VE_STRING_CONVERSION_FAILED is recorded and false returned; when the
    // converter refuses a unit (UTF-32 and a lone surrogate), false is
    // returned with nothing recorded and the bytes before it in the buffer.
    // The buffer stays valid and the caller frees it in every case. The units
    // are a whole text (see ConvertToEnd), and outSubstituted (when given)
    // counts its characters written as the set's substitute.
    virtual bool ConvertRealloc(const UniChar* inSource, int32_t inSourceUnits, void*& ioBuffer,
                                uint32_t& ioBytesUsed, uint32_t inExtraBytes, uint32_t* outSubstituted = nullptr);

    // Converts as many whole characters as fit into inDestBytes bytes. Both
    // counts are always set; on failure they tell how far it got. A character
    // the set cannot hold is written as the set's substitute (see
    // ConvertToEnd), which only ConvertToEnd and ConvertRealloc count.
    virtual bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                         uint32_t inDestBytes, uint32_t* outBytesProduced) = 0;
    // Convert for a source that runs to the end of its text. A character the
    // set cannot hold is written as the set's substitute, never as another
    // character nor as nothing (an invisible one, U+200B or U+FEFF, included),
    // and counted in outSubstituted (when given): the loss the caller is told
    // of. The substitute is '?' in the set's bytes in every set but the
    // Unicode forms, which hold every character. A lone surrogate (a high one
    // that no low one follows, the one that ends the text included, or a low
    // one alone) goes as the set writes one anywhere in a text, whatever its
    // place:
    // - UTF-16 (1, 2), the 32-bit units (5, 6) and UTF-7 (8) hold any 16-bit
    //   unit: they write it as it is, and it reads back unchanged;
    // - UTF-8 (7) has no form for it and writes its substitute U+FFFD in its
    //   place, counted as a loss;
    // - UTF-32 (3, 4) has no form for it and refuses it: the conversion
    //   stops before it with false;
    // - the other sets write '?', as for any character they cannot hold.
    // A surrogate pair is one character in every set. The base calls Convert
    // and counts nothing, for a set that holds every character; a converter
    // whose Convert leaves a high surrogate that ends its source for the low
    // half of the next call, or that substitutes, overrides this.
    virtual bool ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed,
                              void* outDest, uint32_t inDestBytes, uint32_t* outBytesProduced,
                              uint32_t* outSubstituted = nullptr);

    // The most bytes one UTF-16 unit takes on the byte side, to size buffers.
    virtual int32_t GetCharSize() const = 0;
};

} // namespace qurn
