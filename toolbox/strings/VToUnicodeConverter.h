// VToUnicodeConverter.h - the family of converters that turn bytes of a
// character set into UTF-16 units.
//
// Converters are shared and reference counted (a new one holds one reference
// for its creator). Except for the platform converters of sets with shift
// states they keep no state between calls and may be used from any thread.
#pragma once

#include "CharSet.h"
#include "IRefCountable.h"
#include "VObject.h"

#include <cstdint>

namespace qurn {

class VString;

class VToUnicodeConverter : public VObject, public IRefCountable {
public:
    VToUnicodeConverter() = default;
    ~VToUnicodeConverter() override = default;

    // False for a converter that cannot convert anything (no converter serves
    // its character set).
    virtual bool IsValid() const { return true; }

    // Appends the characters of the source to the string and reports the
    // bytes consumed. An incomplete character at the end is left unconsumed
    // (not an error), so a reader of chunks carries it over. On failure the
    // string keeps its old text, the consumed count is 0 and, when the string
    // could not grow, VE_STRING_CONVERSION_FAILED is recorded.
    virtual bool ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                               VString& ioString);

    // Converts as many whole characters of the source as fit into inDestUnits
    // units. An incomplete character at the end of the source is left
    // unconsumed (not an error): a caller that reads in chunks carries it over.
    // A set with a state may instead take it into its state, where the bytes
    // before it read otherwise without it: StateEndsText tells at the end.
    // Both counts are always set; on failure they tell how far it got.
    virtual bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                         UniChar* outDest, int32_t inDestUnits, int32_t* outUnitsProduced) = 0;

    // The most bytes one UTF-16 unit takes on the byte side, to size buffers.
    virtual int32_t GetCharSize() const { return 2; }

    // Forgets the shift state that earlier calls left, so that the next call
    // starts a new text. Nothing to do for a converter without state.
    virtual void ResetState() {}

    // Whether earlier calls leave a state that the next call reads with (a
    // shift state, a base64 run): a reader that cuts the text must still give
    // the converter every byte of it, line ends too.
    virtual bool KeepsState() const { return false; }

    // Whether the state that earlier calls left may end a text: false when it
    // holds the start of a character that the bytes given so far never
    // completed (the bits of a UTF-7 base64 run that make no unit and are not
    // zero). Always true for a converter without state, which leaves such
    // bytes unconsumed instead.
    virtual bool StateEndsText() { return true; }

protected:
    // ConvertString for a set in which inPerBytes bytes give at most inUnits units.
    bool ConvertStringWithRoom(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                               VString& ioString, uint32_t inUnits, uint32_t inPerBytes);
};

} // namespace qurn
