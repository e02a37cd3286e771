// XLinuxToUnicodeConverter.h - bytes of a legacy character set (Mac, Windows,
// DOS, ISO and East Asian code pages, UTF-7) to UTF-16: through ICU, or for
// the Mac sets ICU lacks through tables of our own.
//
// Bytes that the set does not define become U+FFFD. An incomplete character
// at the end of the source is left unconsumed. A set with shift states
// (ISO-2022-JP, UTF-7) keeps its state from one call to the next, so text
// given in pieces decodes as in one piece; ResetState starts afresh. In a
// base64 run of UTF-7 a byte may carry bits of two units: when the room ends
// after the first, that byte counts as consumed and the bits left over wait
// in the state for the next call, so any room of one unit or more makes
// progress. Likewise, where the bytes before an incomplete character would
// read otherwise without it (a base64 run whose last unit ends inside a byte,
// an escape sequence that is unfinished alone and illegal with the byte after
// it), the character's bytes count as consumed and wait in the state;
// StateEndsText tells whether the state holds such a character. Such a
// converter has one owner at a time (the registry makes one per request);
// calls are serialised all the same.
#pragma once

#include "VCriticalSection.h"
#include "VToUnicodeConverter.h"

struct UConverter;

namespace qurn {

namespace mactables {
class MacTable;
}

class XLinuxToUnicodeConverter : public VToUnicodeConverter {
public:
    explicit XLinuxToUnicodeConverter(CharSet inCharSet);
    ~XLinuxToUnicodeConverter() override;

    // A new converter for the set (one reference for the caller), or null when
    // there is none for it.
    static XLinuxToUnicodeConverter* New(CharSet inCharSet);

    // The Mac text encoding that names the set (base in the low 16 bits,
    // variant in bits 16-25, Unicode format in bits 26-31): Unicode for the
    // Unicode forms, 0 (Mac Roman) for the system default, else the Mac
    // encoding of the set's row; 0xFFFF for a set without one. It names the set
    // beside a Mac's text services; the conversions here do not use it.
    static uint32_t CharSetToTextEncoding(CharSet inCharSet);

    bool IsValid() const override { return fConverter != nullptr || fTable != nullptr; }
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                 int32_t inDestUnits, int32_t* outUnitsProduced) override;
    // A code of the Mac tables may give more units than it has bytes: the
    // string gets room for them.
    bool ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                       VString& ioString) override;
    void ResetState() override;
    bool KeepsState() const override { return fStateful; }
    // Asks a copy of the state to end the text as ICU does at the end of its
    // input.
    bool StateEndsText() override;

    CharSet GetCharSet() const { return fCharSet; }

private:
    // Decodes the first inSourceBytes bytes in pieces that cannot overflow the
    // destination; false with zero counts on an error.
    bool ConvertPieces(const char* inSource, uint32_t inSourceBytes, char16_t* outDest, int32_t inDestUnits,
                       uint32_t* outConsumed, int32_t* outProduced);

    CharSet fCharSet;
    UConverter* fConverter;
    const mactables::MacTable* fTable;
    bool fStateful;
    bool fBase64; // UTF-7 and IMAP mailbox names: UTF-16 in base64 runs
    VCriticalSection fLock;
};

} // namespace qurn
