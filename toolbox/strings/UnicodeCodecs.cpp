// UnicodeCodecs.cpp - the Unicode forms on raw buffers.
#include "UnicodeCodecs_p.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qurn::utf {

namespace {

// The bytes may lie at any alignment, since memcpy copies them rather than reading through a cast
// pointer. Without a swap they count as being in the machine's own byte order.
inline uint32_t Load32(const uint8_t* inBytes, bool inSwap)
{
    uint32_t value;
    std::memcpy(&value, inBytes, 4);
    return inSwap ? SwapBytes32(value) : value;
}

inline void Store32(uint8_t* outBytes, uint32_t inValue, bool inSwap)
{
    if (inSwap)
        inValue = SwapBytes32(inValue);
    std::memcpy(outBytes, &inValue, 4);
}

// Tests size only: a surrogate would give 3 and a value above U+10FFFF would give 4. Callers
// therefore put U+FFFD in place of such values before they ask for the length.
inline size_t UTF8Length(uint32_t inCodePoint)
{
    if (inCodePoint < 0x80)
        return 1;
    if (inCodePoint < 0x800)
        return 2;
    if (inCodePoint < 0x10000)
        return 3;
    return 4;
}

// Writes a scalar value (at most U+10FFFF) of the given UTF-8 length.
inline void WriteUTF8(uint8_t* outDest, uint32_t inCodePoint, size_t inLength)
{
    // The length must be the one UTF8Length gives for this value, and the caller must have checked
    // the room. U+20AC with length 3 gives E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are
    // 0x02 and the last six are 0x2C.
    switch (inLength) {
    case 1:
        outDest[0] = static_cast<uint8_t>(inCodePoint);
        break;
    case 2:
        outDest[0] = static_cast<uint8_t>(0xC0 | (inCodePoint >> 6));
        outDest[1] = static_cast<uint8_t>(0x80 | (inCodePoint & 0x3F));
        break;
    case 3:
        outDest[0] = static_cast<uint8_t>(0xE0 | (inCodePoint >> 12));
        outDest[1] = static_cast<uint8_t>(0x80 | ((inCodePoint >> 6) & 0x3F));
        outDest[2] = static_cast<uint8_t>(0x80 | (inCodePoint & 0x3F));
        break;
    default:
        outDest[0] = static_cast<uint8_t>(0xF0 | (inCodePoint >> 18));
        outDest[1] = static_cast<uint8_t>(0x80 | ((inCodePoint >> 12) & 0x3F));
        outDest[2] = static_cast<uint8_t>(0x80 | ((inCodePoint >> 6) & 0x3F));
        outDest[3] = static_cast<uint8_t>(0x80 | (inCodePoint & 0x3F));
        break;
    }
}

} // namespace

size_t CountLoneSurrogates(const UniChar* inUnits, size_t inCount)
{
    size_t count = 0;
    for (size_t i = 0; i < inCount; ++i) {
        if (!IsSurrogate(inUnits[i]))
            continue;
        // A low surrogate seen here is a lone one, because the low half of a pair is stepped over
        // below. In D800 D800 DC00 the first unit counts, as no low one follows it, and the other
        // two form a pair, so the result is 1.
        if (!IsHighSurrogate(inUnits[i]) || i + 1 == inCount || !IsLowSurrogate(inUnits[i + 1]))
            ++count;
        else
            ++i; // the pair's low half
    }
    return count;
}

bool DecodeUTF8(const uint8_t* inSource, size_t inSourceBytes, size_t* outBytesConsumed,
                UniChar* outDest, size_t inDestUnits, size_t* outUnitsProduced)
{
    const uint8_t* src = inSource;
    // A null source or destination makes an empty range whatever its size says, so the loop is not
    // entered and both counts come back as 0. Unlike EncodeUTF8, a null destination does not count
    // the output here.
    const uint8_t* const srcEnd = inSource + (inSource != nullptr ? inSourceBytes : 0);
    UniChar* dst = outDest;
    UniChar* const dstEnd = outDest + (outDest != nullptr ? inDestUnits : 0);

    // After a block that holds other bytes, the block test waits until the
    // scalar loop has passed that block, so mixed text does not pay for it
    // at every character.
    const uint8_t* blockRetry = src;
    while (src < srcEnd && dst < dstEnd) {
#if defined(__SSE2__)
        // Runs of ASCII go sixteen bytes at a time. The length is tested
        // before the byte: after a run that ends the text, src is at its end.
        while (srcEnd - src >= 16 && dstEnd - dst >= 16 && src >= blockRetry && *src < 0x80) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            // One bit for each byte, set when the byte is 0x80 or above; zero means that all
            // sixteen are ASCII.
            const int highBits = _mm_movemask_epi8(bytes);
            if (highBits != 0) {
                // The lowest set bit is the number of ASCII bytes before the first other byte: a
                // block starting with three letters and then C3 A9 has bit 3 as its lowest, so
                // three units are copied. The zero test above is needed because __builtin_ctz is
                // undefined for 0.
                const int ascii = __builtin_ctz(static_cast<unsigned>(highBits));
                for (int i = 0; i < ascii; ++i)
                    dst[i] = src[i];
                // Set before src moves, so that it marks the end of the whole block and not
                // sixteen bytes past the first non-ASCII byte.
                blockRetry = src + 16;
                src += ascii;
                dst += ascii;
                break;
            }
            const __m128i zero = _mm_setzero_si128();
            // Interleaving with zero bytes puts a zero high byte after each character, which on
            // this little-endian platform is the UTF-16 unit.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(bytes, zero));
            src += 16;
            dst += 16;
        }
        // The block loop may have used up the source or the destination, and the code below reads
        // *src and writes a unit without testing again.
        if (src == srcEnd || dst == dstEnd)
            break;
#endif
        const uint8_t lead = *src;
        if (lead < 0x80) {
            *dst++ = lead;
            ++src;
            continue;
        }

        // The well-formed sequences (Unicode table 3-7): the lead byte fixes the
        // number of trailing bytes and the range of the first one.
        size_t trailing;
        uint32_t value;
        // These bounds hold for the first trailing byte only. Some lead bytes narrow them below,
        // and the loop over the trailing bytes widens them again after the first one.
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            value = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            value = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90; // no overlong forms
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            // A continuation byte out of place, C0, C1 or F5 to FF.
            *dst++ = kReplacementChar;
            ++src;
            continue;
        }

        // The bytes after the lead byte. The loop condition ensures src < srcEnd, so the
        // subtraction cannot wrap.
        const size_t available = static_cast<size_t>(srcEnd - src) - 1;
        size_t taken = 0;
        bool broken = false;
        for (; taken < trailing && taken < available; ++taken) {
            const uint8_t next = src[1 + taken];
            if (next < low || next > high) {
                broken = true;
                break;
            }
            low = 0x80;
            high = 0xBF;
            // Each trailing byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
            // 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // Tested before the cut-off case, so a wrong byte near the end is replaced at once and not
        // left for the next chunk. E2 82 41 consumes two bytes for one U+FFFD and then reads 41 as
        // a letter. ED A0 80 gives three U+FFFD: A0 is out of range after ED, and then A0 and 80
        // are each out of place.
        if (broken) {
            // The maximal subpart becomes one U+FFFD; the byte that broke it is read again.
            *dst++ = kReplacementChar;
            src += 1 + taken;
            continue;
        }
        if (taken < trailing)
            break; // a well-formed start cut off by the end of this chunk

        // U+1F600 leaves 0xF600 after the subtraction; its upper bits are 0x3D and its lower ten
        // 0x200, which gives D83D DE00. With one unit of room left, the loop ends before src
        // moves, so the whole character stays unconsumed.
        if (value >= 0x10000) {
            if (dstEnd - dst < 2)
                break;
            value -= 0x10000;
            dst[0] = static_cast<UniChar>(0xD800 + (value >> 10));
            dst[1] = static_cast<UniChar>(0xDC00 + (value & 0x3FF));
            dst += 2;
        } else {
            *dst++ = static_cast<UniChar>(value);
        }
        src += 1 + trailing;
    }

    if (outBytesConsumed != nullptr)
        *outBytesConsumed = static_cast<size_t>(src - inSource);
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = static_cast<size_t>(dst - outDest);
    return true;
}

size_t CountUTF8Units(const uint8_t* inSource, size_t inSourceBytes)
{
    size_t units = 0;
    size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each byte giving 1, less 1 for a continuation
    // byte (0x80 to 0xBF: below -64 as a signed byte), plus 1 for a 4-byte
    // lead (0xF0 and above). The byte lanes add up to 2 per block, so they
    // are summed into the count every 127 blocks.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i continuationBelow = _mm_set1_epi8(-64);
    const __m128i fourByteLead = _mm_set1_epi8(static_cast<char>(0xF0));
    // Written as a subtraction, which cannot wrap because at never passes inSourceBytes.
    while (inSourceBytes - at >= 16) {
        __m128i lanes = zero;
        // A lane grows by at most 2 per block, so 127 blocks reach 254 and still fit in a byte. A
        // block more could make 256, which wraps to 0 and loses units without notice.
        for (int block = 0; block < 127 && inSourceBytes - at >= 16; ++block, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSource + at));
            const __m128i continuation = _mm_cmplt_epi8(bytes, continuationBelow);       // -1 or 0
            // SSE2 has no unsigned byte comparison, so a byte is 0xF0 or above exactly when its
            // maximum with 0xF0 is the byte itself. The result is -1, and subtracting it adds the
            // second unit: F0 9F 98 80 contributes 2, 0, 0 and 0.
            const __m128i lead = _mm_cmpeq_epi8(_mm_max_epu8(bytes, fourByteLead), bytes); // -1 or 0
            lanes = _mm_add_epi8(lanes, _mm_sub_epi8(_mm_add_epi8(one, continuation), lead));
        }
        // The sum of differences from zero adds the eight lanes of each half into a 64-bit number.
        // Each is at most 8 * 254 = 2032, so reading the low 32 bits loses nothing.
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        units += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    // Takes the last bytes, fewer than sixteen after the block loop, or the whole text where SSE2
    // is absent. Both ways must apply the same rule, or the count would depend on the platform.
    for (; at < inSourceBytes; ++at) {
        const uint8_t byte = inSource[at];
        units += static_cast<size_t>((byte & 0xC0) != 0x80) + static_cast<size_t>(byte >= 0xF0);
    }
    return units;
}

bool EncodeUTF8(const UniChar* inSource, size_t inSourceUnits, size_t* outUnitsConsumed,
                uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced)
{
    const UniChar* src = inSource;
    const UniChar* const srcEnd = inSource + (inSource != nullptr ? inSourceUnits : 0);
    size_t produced = 0;
    // As in DecodeUTF8: after a block that holds other units, the block test
    // waits until the scalar loop has passed it.
    const UniChar* blockRetry = src;

    while (src < srcEnd) {
#if defined(__SSE2__)
        // Runs of ASCII go sixteen units at a time.
        if (outDest != nullptr && src >= blockRetry && *src < 0x80) {
            // These bits are clear in a unit exactly when it is below 0x80.
            const __m128i nonAsciiMask = _mm_set1_epi16(static_cast<short>(0xFF80));
            while (srcEnd - src >= 16 && inDestBytes - produced >= 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
                const __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAsciiMask);
                // Both halves are tested at once through their OR. On a mixed block nothing has
                // been written or consumed yet; the scalar code below takes it from its first
                // unit, and blockRetry keeps this test away until then.
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) {
                    blockRetry = src + 16;
                    break;
                }
                // The packing saturates to 0 to 255, but every unit here is below 0x80, so each
                // one comes through unchanged.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(outDest + produced), _mm_packus_epi16(a, b));
                src += 16;
                produced += 16;
            }
            if (src == srcEnd)
                break;
        }
#endif
        // A unit needs at most three bytes, and a pair needs four for its two units. Ten units
        // left thus require 30 bytes of room. Once the condition holds it stays true, since each
        // step uses no more than three bytes per unit consumed.
        if (outDest != nullptr && inDestBytes - produced >= 3 * static_cast<size_t>(srcEnd - src)) {
            // Room for the worst case (three bytes a unit): no room checks.
            uint8_t* dst = outDest + produced;
            while (src < srcEnd) {
                const uint32_t unit = *src;
                if (unit < 0x80) {
#if defined(__SSE2__)
                    // The same conditions let the block loop run on the next pass, as at least 48
                    // bytes of room remain here. It then either consumes the block or moves
                    // blockRetry beyond it. Going back under looser conditions could make the
                    // outer loop spin without progress.
                    if (src >= blockRetry && srcEnd - src >= 16)
                        break; // back to the block loop
#endif
                    *dst++ = static_cast<uint8_t>(unit);
                    ++src;
                } else if (unit < 0x800) {
                    dst[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
                    dst[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
                    dst += 2;
                    ++src;
                } else if (!IsSurrogate(unit)) {
                    dst[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
                    dst[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
                    dst[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
                    dst += 3;
                    ++src;
                } else if (IsHighSurrogate(unit) && src + 1 < srcEnd && IsLowSurrogate(src[1])) {
                    // Safe to join only because both halves were tested; JoinSurrogates does no
                    // checking and needs a high and a low surrogate in that order.
                    WriteUTF8(dst, JoinSurrogates(unit, src[1]), 4);
                    dst += 4;
                    src += 2;
                } else {
                    WriteUTF8(dst, kReplacementChar, 3);
                    dst += 3;
                    ++src;
                }
            }
            // The fast loop advances only its own pointer, so the count must be brought up to date
            // before the outer loop uses it to work out the room.
            produced = static_cast<size_t>(dst - outDest);
            continue;
        }

        // One character per pass, used when room may run out or when there is no destination. It
        // must give the same bytes as the fast loop above, or the output would depend on the size
        // of the buffer.
        uint32_t value = *src;
        size_t units = 1;
        if (IsHighSurrogate(value)) {
            if (src + 1 < srcEnd && IsLowSurrogate(src[1])) {
                value = JoinSurrogates(value, src[1]);
                units = 2;
            } else {
                value = kReplacementChar;
            }
        } else if (IsLowSurrogate(value)) {
            value = kReplacementChar;
        }
        const size_t length = UTF8Length(value);
        // The character is left whole in the source: src has not moved, so the consumed count ends
        // before a pair and never between its halves.
        if (inDestBytes - produced < length)
            break;
        if (outDest != nullptr)
            WriteUTF8(outDest + produced, value, length);
        // Advances without a destination too, which is how a measuring call gets its byte count,
        // still held to inDestBytes.
        produced += length;
        src += units;
    }

    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = static_cast<size_t>(src - inSource);
    if (outBytesProduced != nullptr)
        *outBytesProduced = produced;
    return true;
}

bool EncodeUTF8FromUTF32(const uint32_t* inSource, size_t inSourceUnits, size_t* outUnitsConsumed,
                         uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced)
{
    size_t taken = 0;
    size_t produced = 0;
    const size_t count = inSource != nullptr ? inSourceUnits : 0;
    while (taken < count) {
        uint32_t value = inSource[taken];
        size_t units = 1;
        // D83D followed by DE00 is read as U+1F600 and written as the four bytes F0 9F 98 80, with
        // two source units consumed. Tested before the replacement below, which would otherwise
        // turn each half into its own U+FFFD.
        if (IsHighSurrogate(value) && taken + 1 < count && IsLowSurrogate(inSource[taken + 1])) {
            value = JoinSurrogates(value, inSource[taken + 1]);
            units = 2;
        } else if (IsSurrogate(value) || value > kMaxCodePoint) {
            value = kReplacementChar;
        }
        const size_t length = UTF8Length(value);
        if (inDestBytes - produced < length)
            break;
        if (outDest != nullptr)
            WriteUTF8(outDest + produced, value, length);
        produced += length;
        taken += units;
    }
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = taken;
    if (outBytesProduced != nullptr)
        *outBytesProduced = produced;
    return true;
}

bool DecodeUTF32(const uint8_t* inSource, size_t inSourceBytes, bool inSwap, size_t* outBytesConsumed,
                 UniChar* outDest, size_t inDestUnits, size_t* outUnitsProduced)
{
    // One to three bytes left over at the end are neither read nor counted as consumed, so a
    // caller can see that they remain.
    const size_t count = inSource != nullptr ? inSourceBytes / 4 : 0;
    const size_t room = outDest != nullptr ? inDestUnits : 0;
    size_t taken = 0;
    size_t produced = 0;
    bool ok = true;
    while (taken < count) {
        const uint32_t value = Load32(inSource + 4 * taken, inSwap);
        if (value > kMaxCodePoint) {
            ok = false; // not a character: skipped, and the result tells
            // Skipping needs no room, so such a value is consumed even when the destination is
            // already full.
            ++taken;
            continue;
        }
        // Unlike the value above, a surrogate is not consumed: the count points at it, and the
        // units written before it remain valid.
        if (IsSurrogate(value)) {
            ok = false;
            break;
        }
        // A character that does not fit is left for more room: no failure.
        if (value >= 0x10000) {
            // A pair needs two units. With one left, neither half is written and the character
            // stays unconsumed.
            if (room - produced < 2)
                break;
            outDest[produced++] = static_cast<UniChar>(0xD800 + ((value - 0x10000) >> 10));
            outDest[produced++] = static_cast<UniChar>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            if (produced == room)
                break;
            outDest[produced++] = static_cast<UniChar>(value);
        }
        ++taken;
    }
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = 4 * taken;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = produced;
    return ok;
}

bool EncodeUTF32(const UniChar* inSource, size_t inSourceUnits, bool inSwap, size_t* outUnitsConsumed,
                 uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced)
{
    const size_t count = inSource != nullptr ? inSourceUnits : 0;
    // Whole 4-byte slots only; a remainder of one to three bytes in the destination stays
    // untouched.
    const size_t room = outDest != nullptr ? inDestBytes / 4 : 0;
    size_t taken = 0;
    size_t written = 0;
    bool ok = true;
    while (taken < count) {
        uint32_t value = inSource[taken];
        size_t units = 1;
        if (IsHighSurrogate(value)) {
            // A high surrogate at the end of the source fails like any other unpaired one, so a
            // caller feeding chunks must not split a pair between two calls.
            if (taken + 1 >= count || !IsLowSurrogate(inSource[taken + 1])) {
                ok = false;
                break;
            }
            value = JoinSurrogates(value, inSource[taken + 1]);
            units = 2;
        } else if (IsLowSurrogate(value)) {
            ok = false;
            break;
        }
        // A full destination gives false here, whereas DecodeUTF32 gives true. The consumed count
        // is the same for a full buffer and for a bad surrogate, so the result alone does not tell
        // them apart.
        if (written == room) {
            ok = false;
            break;
        }
        Store32(outDest + 4 * written, value, inSwap);
        ++written;
        taken += units;
    }
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = taken;
    if (outBytesProduced != nullptr)
        *outBytesProduced = 4 * written;
    return ok;
}

bool DecodeWide(const uint8_t* inSource, size_t inSourceBytes, bool inSwap, size_t* outBytesConsumed,
                UniChar* outDest, size_t inDestUnits, size_t* outUnitsProduced)
{
    const size_t count = inSource != nullptr ? inSourceBytes / 4 : 0;
    const size_t room = outDest != nullptr ? inDestUnits : 0;
    size_t taken = 0;
    size_t produced = 0;
    // Each wide unit is read whole before its (at most four) bytes of output
    // are written, and output never overtakes input.
    while (taken < count && produced < room) {
        // After n wide units 4 * n bytes have been read and at most 4 * n written, which is what
        // makes a destination at the start of the source work.
        const uint32_t value = Load32(inSource + 4 * taken, inSwap);
        if (value <= 0xFFFF) {
            outDest[produced++] = static_cast<UniChar>(value);
        } else if (value <= kMaxCodePoint) {
            // Only one unit of room is left, so the pair is not begun and the wide unit stays
            // unconsumed.
            if (room - produced < 2)
                break;
            outDest[produced++] = static_cast<UniChar>(0xD800 + ((value - 0x10000) >> 10));
            outDest[produced++] = static_cast<UniChar>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            outDest[produced++] = kReplacementChar;
        }
        ++taken;
    }
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = 4 * taken;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = produced;
    return true;
}

bool EncodeWide(const UniChar* inSource, size_t inSourceUnits, bool inSwap, size_t* outUnitsConsumed,
                uint8_t* outDest, size_t inDestBytes, size_t* outBytesProduced)
{
    const size_t count = inSource != nullptr ? inSourceUnits : 0;
    const size_t room = outDest != nullptr ? inDestBytes / 4 : 0;

    // First find how much fits, never splitting a pair...
    size_t taken = 0;
    size_t written = 0;
    while (taken < count && written < room) {
        // Pairs count as one slot, so the number of slots can be smaller than the number of units:
        // D800 D83D DE00 takes three units and two slots.
        if (IsHighSurrogate(inSource[taken]) && taken + 1 < count && IsLowSurrogate(inSource[taken + 1]))
            taken += 2;
        else
            ++taken;
        ++written;
    }

    // ...then write from the last unit to the first, so that a destination
    // over the start of the source is not overwritten before it is read.
    size_t unit = taken;
    size_t slot = written;
    // Going backward finds the same pairs as the pass above, since a low surrogate right after a
    // high one is a pair in either direction. So slot reaches 0 just when unit does. Were the two
    // passes to pair differently, slot would run below 0 or leave a gap at the start.
    while (unit > 0) {
        uint32_t value = inSource[unit - 1];
        if (IsLowSurrogate(value) && unit >= 2 && IsHighSurrogate(inSource[unit - 2])) {
            value = JoinSurrogates(inSource[unit - 2], value);
            unit -= 2;
        } else {
            unit -= 1;
        }
        // For four units without pairs, the first write covers bytes 12 to 15 while the units
        // still to be read lie in bytes 0 to 5.
        Store32(outDest + 4 * --slot, value, inSwap);
    }

    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = taken;
    if (outBytesProduced != nullptr)
        *outBytesProduced = 4 * written;
    return true;
}

} // namespace qurn::utf
