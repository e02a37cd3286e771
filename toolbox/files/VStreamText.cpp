// Text on a stream: character sets and byte-order marks, reading text, counts
// of characters and lines, writing (formatted) text.
#include "VStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "StErrorContextInstaller.h"
#include "StStringConverter.h"
#include "VErrorBase.h"
#include "VString.h"
#include "VTextConverters.h"
#include "VToUnicodeConverter.h"

namespace qurn {

namespace {

// GetText(text) converts through a buffer of this size.
constexpr uint32_t kTextBlock = 4096;
// GetText(text, count) reads through a buffer of this size.
constexpr uint32_t kCountBlock = 32;
// Room for what kCountBlock bytes give in any set, with some to spare.
constexpr int32_t kPieceUnits = 8 * kCountBlock;
// More units than one character gives in any set: a surrogate pair, or a code
// of the Mac sets that stands for a sequence (MacJapanese's longest have 4).
constexpr int32_t kLongestCharacter = 8;
// GetTextLine reads blocks of this many bytes: UTF-16 and the others.
constexpr uint32_t kLineBlockUTF16 = 512;
constexpr uint32_t kLineBlockOther = 256;
// Bytes a converter may leave unconsumed at the end of a block before they
// are taken as undecodable: more than any character needs.
constexpr uint32_t kMostCarried = 16;

constexpr UniChar kCR = 13;
constexpr UniChar kLF = 10;

// The width of the units in which line ends are sought, and their order.
struct LineUnits {
    uint32_t fSize;  // 1, 2 or 4 bytes
    bool fBigEndian; // for 2 and 4
};

LineUnits LineUnitsOf(CharSet inCharSet)
{
    switch (inCharSet) {
    case VTC_UTF_16_BIGENDIAN:
        return {2, true};
    case VTC_UTF_16:
        return {2, false};
    case VTC_UTF_32_BIGENDIAN:
    case VTC_UTF_32_RAW_SWAPPED:
        return {4, true};
    case VTC_UTF_32:
    case VTC_WCHAR_T:
        return {4, false};
    default:
        return {1, false};
    }
}

// EBCDIC's own CR and LF (0x0A is another character there).
constexpr uint8_t kEbcdicCR = 0x0D;
constexpr uint8_t kEbcdicLF = 0x25;

// The unit a line end character takes in the set: itself in UTF-16 and
// UTF-32, a byte in the others, ASCII's but in EBCDIC. A character the set
// writes in other than one byte answers a value no byte has.
uint32_t LineEndUnitOf(CharSet inCharSet, LineUnits inUnits, UniChar inChar)
{
    if (inUnits.fSize > 1)
        return inChar;
    if (inCharSet != VTC_EBCDIC_037)
        return inChar & 0xFFu;
    if (inChar == kCR)
        return kEbcdicCR;
    if (inChar == kLF)
        return kEbcdicLF;
    VString one;
    one.AppendUniChar(inChar);
    StStringConverterBase converter(inCharSet, eCRM_NATIVE);
    converter.ConvertString(one, 0);
    if (converter.IsOK() && converter.GetSize() == 1)
        return static_cast<uint8_t>(converter.GetBytes()[0]);
    return 0x100;
}

uint32_t UnitAt(const uint8_t* inBytes, LineUnits inUnits)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < inUnits.fSize; ++i) {
        const uint32_t shift = inUnits.fBigEndian ? 8 * (inUnits.fSize - 1 - i) : 8 * i;
        value |= static_cast<uint32_t>(inBytes[i]) << shift;
    }
    return value;
}

// Converts as the converter's Convert does, but never past bytes that make no
// character: a converter that fails there may have passed over them and
// converted what follows. The longest start of the source that converts is
// then converted instead, tried from the longest down, so that only one call
// succeeds (a converter with a shift state moves it once; a failed call leaves
// it as it was). The source is short: each try costs its length. Answers
// false, with nothing converted, only when the source begins with such bytes.
bool ConvertBeforeBadBytes(VToUnicodeConverter& inConverter, const uint8_t* inSource, uint32_t inBytes,
                           uint32_t* outConsumed, UniChar* outDest, int32_t inRoom, int32_t* outProduced)
{
    *outConsumed = 0;
    *outProduced = 0;
    if (inConverter.Convert(inSource, inBytes, outConsumed, outDest, inRoom, outProduced))
        return true;
    for (uint32_t bytes = inBytes; bytes-- > 0;) {
        uint32_t consumed = 0;
        int32_t produced = 0;
        if (inConverter.Convert(inSource, bytes, &consumed, outDest, inRoom, &produced)) {
            *outConsumed = consumed;
            *outProduced = produced;
            return consumed > 0 || produced > 0;
        }
    }
    *outConsumed = 0;
    *outProduced = 0;
    return false;
}

// Converts as the converter's ConvertString does, appending to ioText; where
// that fails (bytes that make no character are among the source, and it
// gave nothing), the text before the first such bytes is converted in
// pieces, where finding them is cheap. Answers false when such bytes stop
// the conversion, *outConsumed then the bytes before them.
bool ConvertText(VToUnicodeConverter& inConverter, const uint8_t* inSource, uint32_t inBytes, uint32_t* outConsumed,
                 VString& ioText)
{
    *outConsumed = 0;
    if (inBytes == 0 || inConverter.ConvertString(inSource, inBytes, outConsumed, ioText))
        return true;
    uint32_t consumed = 0;
    while (consumed < inBytes) {
        UniChar units[kPieceUnits];
        uint32_t pieceConsumed = 0;
        int32_t produced = 0;
        const uint32_t piece = std::min(inBytes - consumed, kCountBlock);
        if (!ConvertBeforeBadBytes(inConverter, inSource + consumed, piece, &pieceConsumed, units, kPieceUnits,
                                   &produced) ||
            (pieceConsumed == 0 && produced == 0))
            break;
        ioText.AppendUniChars(units, produced);
        consumed += pieceConsumed;
    }
    *outConsumed = consumed;
    // All of them converted: the conversion failed for want of memory.
    return consumed == inBytes;
}

// Records that bytes of the stream make no whole character: 210.
VError TextConversionFailure()
{
    VString message("unterminated unicode conversion.");
    _ThrowError(VE_STREAM_TEXT_CONVERSION_FAILURE, &message);
    return VE_STREAM_TEXT_CONVERSION_FAILURE;
}

} // namespace

VError VStream::GuessCharSetFromLeadingBytes(CharSet inDefault)
{
    if (fError != VE_OK)
        return fError;
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint32_t n = 0;
    {
        StErrorContextInstaller quiet(false, true);
        GetData(bytes, sizeof bytes, &n);
    }
    if (fError != VE_OK && fError != VE_STREAM_EOF)
        return SetCharSet(inDefault);

    CharSet chosen = inDefault;
    uint32_t giveBack = n;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        chosen = VTC_UTF_8;
        giveBack = n - 3;
    } else if (n == 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) {
        chosen = VTC_UTF_32;
        giveBack = 0;
    } else if (n == 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) {
        chosen = VTC_UTF_32_BIGENDIAN;
        giveBack = 0;
    } else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        chosen = VTC_UTF_16;
        giveBack = n - 2;
    } else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        chosen = VTC_UTF_16_BIGENDIAN;
        giveBack = n - 2;
    } else if (n == 4) {
        auto ascii = [](uint8_t inByte) { return inByte >= 1 && inByte <= 127; };
        if (bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0)
            chosen = VTC_UTF_16;
        else if (bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0)
            chosen = VTC_UTF_16_BIGENDIAN;
        else if ((inDefault == VTC_UTF_16 || inDefault == VTC_UTF_16_BIGENDIAN) && ascii(bytes[0]) &&
                 ascii(bytes[1]) && ascii(bytes[2]) && ascii(bytes[3]))
            chosen = VTC_UTF_8;
    }
    if (giveBack > 0)
        UngetData(bytes + (n - giveBack), giveBack);
    return SetCharSet(chosen);
}

VError VStream::WriteBOM()
{
    size_t size = 0;
    const uint8_t* mark = VTextConverters::GetBOMForCharSet(fCharSet, &size);
    for (size_t i = 0; i < size && mark != nullptr; ++i)
        Put(mark[i]);
    return fError;
}

VError VStream::GetText(VString& ioText)
{
    if (fError != VE_OK)
        return fError;
    if (!fReading)
        return Fail(VE_STREAM_NOT_FOR_READ, true);
    uint8_t buffer[kTextBlock];
    uint32_t kept = 0;
    bool readAny = false;
    for (;;) {
        const int64_t size = GetSize();
        const int64_t left = size >= 0 ? size - GetPos() : std::numeric_limits<int64_t>::max();
        const uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(left, kTextBlock - kept));
        uint32_t got = 0;
        if (wanted > 0) {
            StErrorContextInstaller eof({VE_STREAM_EOF});
            GetData(buffer + kept, wanted, &got);
        }
        readAny = readAny || got > 0;
        const uint32_t held = kept + got;
        uint32_t consumed = 0;
        const bool converted = held > 0 && ConvertText(*fToUnicode, buffer, held, &consumed, ioText);
        kept = held - consumed;
        if (kept > 0 && consumed > 0)
            std::memmove(buffer, buffer + consumed, kept);
        if (!converted || (consumed == 0 && (got == 0 || kept == kTextBlock)))
            break;
        if (fError != VE_OK || (size >= 0 && GetPos() >= size))
            break;
    }
    // A medium that cannot tell its size ends with end of data: that is the
    // end of the text.
    if (fError == VE_STREAM_EOF && readAny)
        fError = VE_OK;
    if (fError == VE_OK || fError == VE_STREAM_EOF) {
        // Bytes left that make no character, or a converter whose state
        // holds one that the bytes never completed: 210.
        if (kept > 0 || !fToUnicode->StateEndsText())
            fError = TextConversionFailure();
    }
    return fError;
}

VError VStream::GetText(VString& ioText, int32_t inCount, bool inAllowMore)
{
    if (fError != VE_OK || inCount < 1)
        return fError;
    if (!fReading)
        return Fail(VE_STREAM_NOT_FOR_READ, true);
    const int32_t start = ioText.GetLength();
    const int32_t extra = inAllowMore ? 1 : 0;
    // One unit more than asked, so that a surrogate pair is never split, and
    // at least room for the longest character, which a call that has read
    // nothing else takes whole.
    const int64_t reserve = std::max<int64_t>(static_cast<int64_t>(inCount) + 1, kLongestCharacter);
    if (reserve > std::numeric_limits<int32_t>::max() - static_cast<int64_t>(start))
        return Fail(VE_MEMORY_FULL, true);
    UniChar* units = ioText.GetCPointerForWrite(start + static_cast<int32_t>(reserve));
    if (units == nullptr)
        return Fail(VE_MEMORY_FULL, true);

    StErrorContextInstaller eof({VE_STREAM_EOF});
    int32_t got = 0;
    if (fCharSet == VTC_UTF_16 || fCharSet == VTC_UTF_16_BIGENDIAN) {
        uint32_t bytes = 0;
        GetData(units + start, static_cast<uint32_t>(inCount) * 2, &bytes);
        got = static_cast<int32_t>(bytes / 2);
        if (fCharSet == VTC_UTF_16_BIGENDIAN)
            for (int32_t i = start; i < start + got; ++i)
                units[i] = ByteSwapped(units[i]);
        ioText.Validate(start + got);
        if (bytes % 2 != 0) {
            // A last byte that makes no unit: the units before it are read,
            // then 210.
            const VError before = fError;
            UngetData(reinterpret_cast<uint8_t*>(units + start + got), 1);
            if (before == VE_STREAM_EOF && fError == VE_OK)
                fError = TextConversionFailure();
        }
        return fError;
    }

    // Each pass converts at most the units still wanted, so nothing is
    // converted twice and a converter with a state never has to go back.
    // Bytes that make no character end the text: what comes before them is
    // converted (over as many calls as the count needs), never what follows.
    uint8_t buffer[kCountBlock];
    uint32_t held = 0;
    bool failed = false; // the bytes held begin with some that make no character
    while (got < inCount) {
        const uint32_t wanted = static_cast<uint32_t>(
            std::min<int64_t>(2 * static_cast<int64_t>(inCount - got) + 10, kCountBlock - held));
        uint32_t read = 0;
        if (wanted > 0 && fError == VE_OK)
            GetData(buffer + held, wanted, &read);
        held += read;
        uint32_t consumed = 0;
        int32_t produced = 0;
        const int32_t room = inCount - got + extra;
        failed = !ConvertBeforeBadBytes(*fToUnicode, buffer, held, &consumed, units + start + got, room, &produced);
        // The first character takes more units than the count leaves (a
        // surrogate pair at a count of 1, a Mac code that stands for three or
        // four): it is read whole, past the count, rather than never, so that
        // reading a unit or two at a time ends. The room grows a unit at a
        // time, so that only the first character is converted.
        for (int32_t wider = room + 1; !failed && produced == 0 && consumed == 0 && got == 0 &&
                                       wider <= kLongestCharacter;
             ++wider)
            failed = !ConvertBeforeBadBytes(*fToUnicode, buffer, held, &consumed, units + start, wider, &produced);
        got += produced;
        held -= consumed;
        if (held > 0 && consumed > 0)
            std::memmove(buffer, buffer + consumed, held);
        // At the end of data what is held is still converted, up to bytes
        // that make no character.
        if (failed || (fError != VE_OK && fError != VE_STREAM_EOF) || (produced == 0 && consumed == 0 && read == 0))
            break;
    }
    ioText.Validate(start + got);
    if (failed) {
        // Bytes that make no character: the text before them stays read,
        // they do not, and the stream fails as a reading of the whole would.
        const VError before = fError;
        if (held > 0)
            UngetData(buffer, held);
        if (before == VE_OK || before == VE_STREAM_EOF)
            fError = TextConversionFailure();
        return fError;
    }
    if (held > 0) {
        // Bytes left at the end of the data that make no character end the
        // text as bytes that make no character elsewhere do: 210, never end of
        // data. A character that did not fit the units wanted is still to be read.
        const VError before = fError;
        bool atEnd = before == VE_STREAM_EOF && got < inCount;
        if (atEnd) {
            UniChar probe[kPieceUnits];
            uint32_t probeConsumed = 0;
            int32_t probeProduced = 0;
            atEnd = !ConvertBeforeBadBytes(*fToUnicode, buffer, held, &probeConsumed, probe, kPieceUnits,
                                           &probeProduced) ||
                    probeProduced == 0;
        }
        UngetData(buffer, held);
        if (atEnd && fError == VE_OK)
            fError = TextConversionFailure();
    } else if (fError == VE_STREAM_EOF && !fToUnicode->StateEndsText()) {
        // Every byte read, but the state holds a character they never completed.
        fError = TextConversionFailure();
    }
    return fError;
}

VError VStream::GetTextLine(VString& outLine, bool inKeepLineEnd, std::optional<UniChar> inLineEnd)
{
    outLine.Clear();
    if (fError != VE_OK)
        return fError;
    if (!fReading)
        return Fail(VE_STREAM_NOT_FOR_READ, true);

    StErrorContextInstaller eof({VE_STREAM_EOF});
    const LineUnits unit = LineUnitsOf(fCharSet);
    const uint32_t blockSize = unit.fSize == 2 ? kLineBlockUTF16 : kLineBlockOther;
    const uint32_t crUnit = LineEndUnitOf(fCharSet, unit, kCR);
    const uint32_t lfUnit = LineEndUnitOf(fCharSet, unit, kLF);
    const uint32_t chosenUnit = inLineEnd.has_value() ? LineEndUnitOf(fCharSet, unit, *inLineEnd) : 0;
    auto isLineEnd = [&](uint32_t inUnit) {
        if (inLineEnd.has_value())
            return inUnit == chosenUnit;
        return inUnit == crUnit || inUnit == lfUnit;
    };
    // Bytes not yet converted (the start of a character cut by the block's
    // end) stay at the front of the buffer; a CR that ends a block may take
    // one unit more, to see whether an LF follows.
    uint8_t buffer[kLineBlockUTF16 + kMostCarried + 4];
    uint32_t held = 0;
    bool ended = false;
    // Bytes that make no character met in the line: the text stops before
    // them, as a whole read stops there; they and what follows them are
    // given back from buffer[badAt, readEnd).
    bool bad = false;
    uint32_t badAt = 0;
    uint32_t readEnd = 0;
    while (!ended) {
        uint32_t got = 0;
        GetData(buffer + held, blockSize, &got);
        uint32_t total = held + got;
        const uint32_t whole = total - total % unit.fSize;
        uint32_t end = whole;
        for (uint32_t at = 0; at < whole; at += unit.fSize) {
            if (isLineEnd(UnitAt(buffer + at, unit))) {
                end = at;
                break;
            }
        }
        if (end < whole) {
            ended = true;
            const uint32_t after = end + unit.fSize;
            // The line end's bytes are buffer[end, lineEndStop).
            uint32_t lineEndStop = after;
            const uint32_t found = UnitAt(buffer + end, unit);
            if (!inLineEnd.has_value() && found == crUnit) {
                if (after + unit.fSize > total) {
                    // The CR ends the block: the unit after it tells whether an
                    // LF follows (the buffer has room for it).
                    uint32_t nextGot = 0;
                    GetData(buffer + total, after + unit.fSize - total, &nextGot);
                    total += nextGot;
                }
                if (after + unit.fSize <= total && UnitAt(buffer + after, unit) == lfUnit)
                    lineEndStop = after + unit.fSize;
            }
            uint32_t consumed = 0;
            if (fToUnicode->KeepsState()) {
                // The line end goes through the converter with the line, as in
                // a reading of the whole text: it ends a base64 run of UTF-7
                // and takes ISO-2022-JP back to ASCII, so the run comes whole
                // in this line and the next line starts from the state the
                // whole text has there. The units the line end gives are taken
                // off again (none when the converter read it as part of
                // another character, or of bytes that make none).
                const int32_t lineStart = outLine.GetLength();
                bad = !ConvertText(*fToUnicode, buffer, lineEndStop, &consumed, outLine);
                if (consumed >= end) {
                    int32_t length = outLine.GetLength();
                    for (uint32_t at = consumed; at > end && length > lineStart; at -= unit.fSize) {
                        if (outLine.GetUniChar(length) != UnitAt(buffer + at - unit.fSize, unit))
                            break;
                        --length;
                    }
                    if (length < outLine.GetLength())
                        outLine.Truncate(length);
                }
            } else if (end > 0) {
                bad = !ConvertText(*fToUnicode, buffer, end, &consumed, outLine);
            }
            if (bad) {
                badAt = consumed;
                readEnd = total;
                break;
            }
            if (consumed < end)
                outLine.AppendBlock(buffer + consumed, end - consumed, fCharSet);
            if (total > lineEndStop)
                UngetData(buffer + lineEndStop, total - lineEndStop);
            if (inKeepLineEnd)
                outLine.AppendUniChar(inLineEnd.has_value() ? *inLineEnd : kCR);
            break;
        }
        uint32_t consumed = 0;
        if (!ConvertText(*fToUnicode, buffer, whole, &consumed, outLine)) {
            bad = true;
            badAt = consumed;
            readEnd = total;
            break;
        }
        held = total - consumed;
        if (held > kMostCarried) {
            // Bytes the converter will not take: they stand for what they are.
            outLine.AppendBlock(buffer + consumed, whole - consumed, fCharSet);
            consumed = whole;
            held = total - whole;
        }
        if (held > 0 && consumed > 0)
            std::memmove(buffer, buffer + consumed, held);
        if (got == 0 || fError != VE_OK)
            break;
    }
    if (bad) {
        // The text before the bytes that make no character is the last line
        // of the text; a line without any is none, and the text ends with
        // 210 there. The bytes go back for the next call, which meets them
        // alone.
        if (outLine.IsEmpty()) {
            if (fError == VE_OK || fError == VE_STREAM_EOF)
                fError = TextConversionFailure();
            return fError;
        }
        UngetData(buffer + badAt, readEnd - badAt);
        if (inKeepLineEnd)
            outLine.AppendUniChar(kCR);
        if (fError == VE_STREAM_EOF)
            fError = VE_OK;
        return fError;
    }
    if (ended) {
        if (fError == VE_STREAM_EOF)
            fError = VE_OK; // the CR LF pair, or the last line, met the end
        return fError;
    }
    // The data end without a line end. The lines are those of a reading of
    // the whole text: bytes that make no text (a shift sequence, the '+'
    // that opens a UTF-7 run) make no line, and bytes left that make no
    // character end the text with 210 after the text before them, which this
    // call gives as a line when it has some.
    if (held > 0) {
        uint32_t taken = 0;
        // In a set with a state the converter has taken all it can: what it
        // left would read otherwise alone (the letters of a base64 run, half
        // a two-byte character).
        if (!fToUnicode->KeepsState()) {
            UniChar units[kPieceUnits];
            int32_t produced = 0;
            if (ConvertBeforeBadBytes(*fToUnicode, buffer, held, &taken, units, kPieceUnits, &produced))
                outLine.AppendUniChars(units, produced);
        }
        if (taken < held && (fError == VE_OK || fError == VE_STREAM_EOF)) {
            if (!outLine.IsEmpty())
                UngetData(buffer + taken, held - taken); // for the next call, which meets them alone
            else
                fError = TextConversionFailure();
        }
    }
    const bool text = !outLine.IsEmpty();
    if (inKeepLineEnd && text)
        outLine.AppendUniChar(kCR);
    if (fError == VE_STREAM_EOF) {
        if (text)
            fError = VE_OK;
        else if (!fToUnicode->StateEndsText())
            fError = TextConversionFailure(); // the state holds a character that the data never completed
    }
    return fError;
}

VError VStream::PutText(const VString& inText)
{
    StStringConverterBase converter(fCharSet, fCarriageReturnMode);
    converter.ConvertString(inText, 0);
    if (fError != VE_OK)
        return fError;
    if (!fWriting)
        return Fail(VE_STREAM_NOT_FOR_WRITE, true);
    if (!converter.IsOK())
        return Fail(VE_STREAM_NO_TEXT_CONVERTER, true);
    return PutData(converter.GetBytes(), converter.GetSize());
}

VError VStream::PutPrintf(const char* inFormat, ...)
{
    va_list arguments;
    va_start(arguments, inFormat);
    const VError err = PutVPrintf(inFormat, arguments);
    va_end(arguments);
    return err;
}

VError VStream::PutVPrintf(const char* inFormat, va_list inArgs)
{
    VStr<255> text;
    text.VPrintf(inFormat, inArgs);
    return PutText(text);
}

} // namespace qurn
