// UnicodeCodecs_p.h - conversions between UTF-16 units and the Unicode byte
// forms, on raw buffers. The converter classes are thin shells around these.
//
// Common contract: the functions convert as much as fits, always set both
// counts (units or bytes consumed from the source, units or bytes written),
// and stop before a character that does not fit. Nothing is allocated.
#pragma once

#include "CharSet.h"

#include <cstddef>
#include <cstdint>

namespace qurn::utf {

constexpr UniChar kReplacementChar = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

inline bool IsHighSurrogate(uint32_t inValue) { return inValue >= 0xD800 && inValue <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t inValue) { return inValue >= 0xDC00 && inValue <= 0xDFFF; }
inline bool IsSurrogate(uint32_t inValue) { return inValue >= 0xD800 && inValue <= 0xDFFF; }
inline uint32_t JoinSurrogates(uint32_t inHigh, uint32_t inLow)
{
    return 0x10000 + ((inHigh - 0xD800) << 10) + (inLow - 0xDC00);
}
inline uint32_t SwapBytes32(uint32_t inValue) { return __builtin_bswap32(inValue); }
inline UniChar SwapBytes16(UniChar inValue) { return static_cast<UniChar>(__builtin_bswap16(inValue)); }

// How many surrogates the units hold that are not half of a pair: a high
// one that no low one follows (at the end too) or a low one alone.
size_t CountLoneSurrogates(const UniChar* inUnits, size_t inCount);

// UTF-8 to UTF-16, as RFC 3629 requires. Each ill-formed sequence (a stray
// continuation byte, an overlong form, an encoded surrogate, a value above
// U+10FFFF, a lead byte whose sequence breaks off) becomes one U+FFFD for its
// maximal valid subpart, and decoding resumes at the byte that broke it.
// A well-formed but incomplete sequence at the very end of the source is left
// unconsumed, so a caller feeding chunks carries it over to the next one; a
// caller at the end of its data writes one U+FFFD in its place. Always true.
bool DecodeUTF8(const uint8_t* inSource, size_t inSourceBytes, size_t* outBytesConsumed,
                UniChar* outDest, size_t inDestUnits, size_t* outUnitsProduced);

// The UTF-16 units DecodeUTF8 gives for well-formed UTF-8 (every byte but a
// continuation byte starts a character, and a 4-byte one takes two units),
// so that a caller can size its buffer before decoding once. Ill-formed text
// may decode to more units than this count.
size_t CountUTF8Units(const uint8_t* inSource, size_t inSourceBytes);

// UTF-16 to UTF-8. A surrogate pair becomes one 4-byte character; an unpaired
// surrogate (a high one at the end of the source included) becomes U+FFFD
// (EF BF BD). With a null destination nothing is written and the bytes that
// would be written are counted, still limited by inDestBytes. Always true.
bool EncodeUTF8(const UniChar* inSource, size_t inSourceUnits, size_t* outUnitsConsumed,
                uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced);

// 32-bit code points (4-byte wchar_t) to UTF-8. A high surrogate followed by a
// low one is joined; any other surrogate and any value above U+10FFFF becomes
// U+FFFD. Null destination as in EncodeUTF8. Always true.
bool EncodeUTF8FromUTF32(const uint32_t* inSource, size_t inSourceUnits, size_t* outUnitsConsumed,
                         uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced);

// UTF-32 bytes (byte-swapped first when inSwap) to UTF-16. Only whole 4-byte
// units are read. A surrogate value stops the conversion with false before it;
// a value above U+10FFFF is skipped (counted as consumed) and makes the final
// result false. A character that does not fit (a supplementary one needs two
// units) stops the conversion before it, as in UTF-8: that is no failure, so
// a caller with little room tries again with more.
bool DecodeUTF32(const uint8_t* inSource, size_t inSourceBytes, bool inSwap, size_t* outBytesConsumed,
                 UniChar* outDest, size_t inDestUnits, size_t* outUnitsProduced);

// UTF-16 to UTF-32 bytes (big-endian when inSwap). An unpaired surrogate stops
// the conversion with false before it, as does a lack of room.
bool EncodeUTF32(const UniChar* inSource, size_t inSourceUnits, bool inSwap, size_t* outUnitsConsumed,
                 uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced);

// 4-byte wide units (byte-swapped first when inSwap) to UTF-16. A value up to
// U+FFFF is one unit as it stands (so UTF-16 units stored one per wide unit
// pass through unchanged), a value up to U+10FFFF a surrogate pair, anything
// larger U+FFFD. Works forward, so the destination may overlap the start of
// the source. Always true.
bool DecodeWide(const uint8_t* inSource, size_t inSourceBytes, bool inSwap, size_t* outBytesConsumed,
                UniChar* outDest, size_t inDestUnits, size_t* outUnitsProduced);

// UTF-16 to 4-byte wide units (byte-swapped when inSwap). A surrogate pair is
// one wide unit; any other unit is zero-extended, so every UTF-16 text comes
// back unchanged through DecodeWide. Writes from the last unit to the first,
// so the destination may overlap the start of the source. Always true.
bool EncodeWide(const UniChar* inSource, size_t inSourceUnits, bool inSwap, size_t* outUnitsConsumed,
                uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced);

} // namespace qurn::utf
