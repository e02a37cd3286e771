// Text and bytes written piece by piece: a piece at an offset is the whole
// conversion from that offset on, cut by the rules below, on random
// values (text beyond ASCII and above U+FFFF, lone surrogates, blobs as bytes
// and as hexadecimal text, numbers and times as text) and random buffer
// lengths down to none; a reading moved to another C type's form goes on at
// the same character.
#include "CSQLParser.h"

#include "StringUtils.h"
#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using qurn::VString;
using qurn::VValueSingle;

namespace {

constexpr uint8_t kFill = 0xEE;

// What one write into a buffer gave.
struct Piece {
    std::vector<uint8_t> buffer; // the buffer, kFill where nothing was written
    int64_t length = 0;
    int64_t delivered = 0;
    Eodbc3ErrorCode status = kSQLState_00000;

    bool operator==(const Piece& inOther) const
    {
        return buffer == inOther.buffer && length == inOther.length && delivered == inOther.delivered &&
               status == inOther.status;
    }
};

std::string Show(const Piece& inPiece)
{
    std::string text = "length " + std::to_string(inPiece.length) + ", delivered " +
                       std::to_string(inPiece.delivered) + ", state " + std::to_string(inPiece.status) + ", bytes";
    static const char kDigits[] = "0123456789abcdef";
    for (uint8_t b : inPiece.buffer) {
        text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

void PrintTo(const Piece& inPiece, std::ostream* outStream) { *outStream << Show(inPiece); }

// The value converted whole into a buffer that holds it, at offset 0.
std::vector<uint8_t> WholeForm(const VValueSingle& inValue, int32_t inCType)
{
    std::vector<uint8_t> whole(8192, kFill);
    CSQLParser holder(qurn::VTC_UTF_8);
    holder._AdoptBuffer(whole.data(), static_cast<int64_t>(whole.size()));
    holder._SetType(inCType);
    holder._Init(inValue, 0, 0);
    EXPECT_EQ(holder.GetStatus(), kSQLState_00000);
    whole.resize(static_cast<size_t>(holder.GetLength()));
    return whole;
}

// What inWrite(holder) writes into a buffer of inCapacity bytes adopted by a
// holder of the C type.
template <class Write>
Piece Written(int32_t inCType, int64_t inCapacity, qurn::CharSet inCharSet, Write&& inWrite)
{
    Piece piece;
    piece.buffer.assign(static_cast<size_t>(inCapacity), kFill);
    CSQLParser holder(inCharSet);
    holder._AdoptBuffer(piece.buffer.data(), inCapacity);
    holder._SetType(inCType);
    inWrite(holder);
    piece.length = holder.GetLength();
    piece.delivered = holder.GetDelivered();
    piece.status = holder.GetStatus();
    return piece;
}

// The value converted at each call, from the offset on (a bound column, and
// every call of SQLGetData before the converted form was kept).
Piece Converted(const VValueSingle& inValue, int32_t inCType, int64_t inCapacity, int64_t inOffset)
{
    return Written(inCType, inCapacity, qurn::VTC_UTF_8,
                   [&](CSQLParser& ioHolder) { ioHolder._Init(inValue, 0, inOffset); });
}

// The rules of a piece, from the whole form (text with its terminator, or
// the bytes): the rest from the offset when it fits; else, for text, as many
// whole characters as fit before the terminator, the buffer's end zeroed;
// with the byte rule (SQLGetData's), a narrow piece is the buffer less its
// terminator whatever character its end falls in. A number or time whose
// first inWhole characters do not fit is 22003 at offset 0, and nothing is
// written.
// In a narrow set other than UTF-8, inCharactersWithin(limit) gives the bytes
// of the whole characters that end at or before byte limit.
Piece Expected(const std::vector<uint8_t>& inWhole, int32_t inCType, int64_t inWholeChars, int64_t inCapacity,
               int64_t inOffset, bool inByteRule,
               const std::function<int64_t(int64_t)>& inCharactersWithin = nullptr)
{
    Piece piece;
    piece.buffer.assign(static_cast<size_t>(inCapacity), kFill);
    const auto total = static_cast<int64_t>(inWhole.size());
    const int64_t skip = std::clamp<int64_t>(inOffset, 0, total);
    const int64_t remaining = total - skip;
    piece.length = total;
    auto copy = [&](int64_t inCount) {
        std::copy(inWhole.begin() + skip, inWhole.begin() + skip + inCount, piece.buffer.begin());
    };
    if (inCType == SQL_C_BINARY) {
        piece.delivered = inCapacity > 0 ? std::min(remaining, inCapacity) : 0;
        copy(piece.delivered);
        piece.status = remaining > piece.delivered ? kSQLState_01004 : kSQLState_00000;
        return piece;
    }
    const int64_t unit = inCType == SQL_C_WCHAR ? 4 : 1;
    if (skip == 0 && remaining > inCapacity && inWholeChars > 0 && (inWholeChars + 1) * unit > inCapacity) {
        piece.length = 0;
        piece.status = kSQLState_22003;
        return piece;
    }
    if (inCapacity == 0 || remaining == 0) {
        piece.status = remaining > 0 ? kSQLState_01004 : kSQLState_00000;
        return piece;
    }
    if (remaining <= inCapacity) {
        copy(remaining);
        piece.delivered = remaining - unit;
        return piece;
    }
    const int64_t room = std::max<int64_t>(inCapacity / unit - 1, 0) * unit;
    int64_t data = room;
    if (unit == 1 && inByteRule)
        data = room;
    else if (unit == 1 && inCharactersWithin != nullptr)
        data = std::max<int64_t>(inCharactersWithin(skip + data) - skip, 0);
    else if (unit == 1)
        while (data > 0 && (inWhole[static_cast<size_t>(skip + data)] & 0xC0) == 0x80)
            --data;
    copy(data);
    std::fill(piece.buffer.begin() + data, piece.buffer.end(), 0);
    piece.delivered = data;
    piece.status = kSQLState_01004;
    return piece;
}

// A random text of up to inMaxUnits UTF-16 units: ASCII, two- and
// three-byte characters, pairs above U+FFFF, now and then a lone surrogate.
VString RandomText(std::mt19937& ioRandom, int32_t inMaxUnits)
{
    std::uniform_int_distribution<int32_t> count(0, inMaxUnits);
    std::uniform_int_distribution<int> pick(0, 99);
    VString text;
    for (int32_t n = count(ioRandom); text.GetLength() < n;) {
        const int kind = pick(ioRandom);
        if (kind < 50) {
            text.AppendUniChar(static_cast<uint16_t>(0x20 + pick(ioRandom) % 0x5F));
        } else if (kind < 65) {
            text.AppendUniChar(static_cast<uint16_t>(0xA0 + pick(ioRandom) * 7));
        } else if (kind < 80) {
            text.AppendUniChar(static_cast<uint16_t>(0x3041 + pick(ioRandom) * 13));
        } else if (kind < 97) {
            const uint32_t c = 0x10000 + static_cast<uint32_t>(pick(ioRandom)) * 1237;
            text.AppendUniChar(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.AppendUniChar(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            text.AppendUniChar(static_cast<uint16_t>(kind == 97 ? 0xD83D : 0xDC00));
        }
    }
    return text;
}

// The text as a set holds it: in a set of a byte a character each character
// it lacks becomes its substitute '?', since a value the set cannot hold has
// no narrow form (22018). UTF-8 takes the text as it is.
VString HeldBy(qurn::CharSet inSet, const VString& inText)
{
    if (inSet == qurn::VTC_UTF_8)
        return inText;
    int64_t size = 0;
    char* converted = StringUtils::CreateCString(inSet, inText, &size);
    VString held;
    if (converted != nullptr && size > 1)
        held.FromBlock(converted, static_cast<uint32_t>(size - 1), inSet);
    std::free(converted);
    return held;
}

struct Case {
    std::shared_ptr<VValueSingle> value;
    bool numberOrTime = false; // a text whose integer digits a cut may not reach
};

// Random values: mostly texts and blobs, some numbers and times.
Case RandomValue(std::mt19937& ioRandom)
{
    std::uniform_int_distribution<int> pick(0, 99);
    const int kind = pick(ioRandom);
    if (kind < 55)
        return {std::make_shared<VString>(RandomText(ioRandom, pick(ioRandom) < 10 ? 400 : 40))};
    if (kind < 85) {
        std::vector<uint8_t> bytes(static_cast<size_t>(pick(ioRandom) % 48));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(ioRandom());
        return {std::make_shared<qurn::VBlobWithPtr>(bytes.data(), static_cast<uint32_t>(bytes.size()))};
    }
    switch (kind % 5) {
    case 0: return {std::make_shared<qurn::VLong>(static_cast<int32_t>(ioRandom())), true};
    case 1: return {std::make_shared<qurn::VReal>(static_cast<double>(ioRandom()) / 7.0), true};
    case 2: return {std::make_shared<qurn::VBoolean>(kind % 2 == 0), true};
    case 3: return {std::make_shared<qurn::VDuration>(static_cast<int64_t>(ioRandom() % 86400000)), true};
    default: {
        auto time = std::make_shared<qurn::VTime>();
        time->FromUTCTime(2024, 2, 29, 13, 45, 56, static_cast<int16_t>(ioRandom() % 1000));
        return {time, true};
    }
    }
}

// The characters before a number's or a time's fraction (all of them with
// an exponent).
int64_t WholeChars(const std::vector<uint8_t>& inForm, int32_t inCType)
{
    const size_t unit = inCType == SQL_C_WCHAR ? 4 : 1;
    const size_t chars = inForm.size() / unit - 1;
    size_t point = chars;
    for (size_t i = 0; i < chars; ++i) {
        const uint8_t c = inForm[i * unit];
        if (c == 'E' || c == 'e')
            return static_cast<int64_t>(chars);
        if (c == '.' && point == chars)
            point = i;
    }
    return static_cast<int64_t>(point);
}

// A buffer length: often tiny, else up to a little more than the value.
int64_t RandomCapacity(std::mt19937& ioRandom, size_t inTotal)
{
    std::uniform_int_distribution<int> pick(0, 99);
    if (pick(ioRandom) < 40)
        return pick(ioRandom) % 10;
    return 1 + static_cast<int64_t>(ioRandom() % (inTotal + inTotal / 4 + 2));
}

} // namespace

// The conversion at an offset gives exactly the piece the rules give, on
// random values, C types and buffer lengths.
TEST(CSQLParserPiecesTest, AnOffsetGivesThePieceOfTheWholeConversion)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 600; ++round) {
        const Case value = RandomValue(random);
        for (const int32_t cType : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY}) {
            if (cType == SQL_C_BINARY && value.numberOrTime)
                continue;
            const std::vector<uint8_t> whole = WholeForm(*value.value, cType);
            const int64_t wholeChars = value.numberOrTime ? WholeChars(whole, cType) : 0;
            int64_t offset = 0;
            for (int call = 0; call < 2000; ++call) {
                const int64_t capacity = RandomCapacity(random, whole.size());
                SCOPED_TRACE("round " + std::to_string(round) + ", C type " + std::to_string(cType) +
                             ", offset " + std::to_string(offset) + ", buffer " + std::to_string(capacity));
                const Piece expected = Expected(whole, cType, wholeChars, capacity, offset, false);
                const Piece got = Converted(*value.value, cType, capacity, offset);
                ASSERT_EQ(got, expected);
                offset += got.delivered;
                if (got.status != kSQLState_01004 && got.status != kSQLState_22003)
                    break;
            }
        }
    }
}

namespace {

// A piece written from a form made once.
Piece FromForm(const CSQLParser::Pieces& inPieces, int32_t inCType, int64_t inCapacity, int64_t inOffset,
               qurn::CharSet inCharSet = qurn::VTC_UTF_8)
{
    return Written(inCType, inCapacity, inCharSet,
                   [&](CSQLParser& ioHolder) { ioHolder._WritePiece(inPieces, inOffset, true); });
}

} // namespace

// A form made once gives every piece the conversion at each call gave, and
// a piece into a buffer with room for a byte of data always takes some: the
// pieces make the whole value.
TEST(CSQLParserPiecesTest, AFormMadeOnceGivesThePiecesAndEveryPieceMovesOn)
{
    std::mt19937 random(1216);
    for (int round = 0; round < 600; ++round) {
        const Case value = RandomValue(random);
        for (const int32_t cType : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY}) {
            CSQLParser maker(qurn::VTC_UTF_8);
            maker._SetType(cType);
            CSQLParser::Pieces pieces;
            const bool made = maker._MakePieces(*value.value, pieces);
            // A number or a time has no binary form to read in pieces.
            ASSERT_EQ(made, !(cType == SQL_C_BINARY && value.numberOrTime));
            if (!made)
                continue;
            ASSERT_TRUE(pieces.Holds(cType, qurn::VTC_UTF_8));
            EXPECT_FALSE(pieces.Holds(cType, qurn::VTC_ShiftJIS));
            const std::vector<uint8_t> whole = WholeForm(*value.value, cType);
            ASSERT_EQ(pieces.Size(), static_cast<int64_t>(whole.size()));
            const int64_t wholeChars = value.numberOrTime ? WholeChars(whole, cType) : 0;
            const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 4 : 0;
            // The buffer that holds a byte of data besides the terminator.
            const int64_t roomForData = cType == SQL_C_CHAR ? 2 : cType == SQL_C_WCHAR ? 8 : 1;
            std::vector<uint8_t> read;
            int64_t offset = 0;
            Eodbc3ErrorCode status = kSQLState_01004;
            for (int call = 0; call < 4000 && status != kSQLState_00000; ++call) {
                const int64_t capacity = RandomCapacity(random, whole.size());
                SCOPED_TRACE("round " + std::to_string(round) + ", C type " + std::to_string(cType) +
                             ", offset " + std::to_string(offset) + ", buffer " + std::to_string(capacity));
                const Piece got = FromForm(pieces, cType, capacity, offset);
                ASSERT_EQ(got, Expected(whole, cType, wholeChars, capacity, offset, true));
                if (got.status == kSQLState_01004 && capacity >= roomForData) {
                    ASSERT_GT(got.delivered, 0) << "a piece with room for data that gives none";
                }
                if (got.status != kSQLState_22003) {
                    read.insert(read.end(), got.buffer.begin(),
                                got.buffer.begin() + std::max<int64_t>(got.delivered, 0));
                    offset += got.delivered;
                    status = got.status;
                }
            }
            ASSERT_EQ(status, kSQLState_00000);
            EXPECT_EQ(read, std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<ptrdiff_t>(terminator)));
        }
    }
}

namespace {

// The bytes of the longest prefix of whole characters of inText whose own
// conversion to inCharSet fits inLimit (a surrogate pair is one character, a
// lone surrogate one of its own): every prefix converted, the longest that
// fits taken.
int64_t LongestPrefixWithin(qurn::CharSet inCharSet, const VString& inText, int64_t inLimit)
{
    const int32_t n = inText.GetLength();
    const uint16_t* u = inText.GetCPointer();
    int64_t fits = 0;
    for (int32_t end = 0; end < n;) {
        end += (u[end] & 0xFC00) == 0xD800 && end + 1 < n && (u[end + 1] & 0xFC00) == 0xDC00 ? 2 : 1;
        VString prefix;
        inText.GetSubString(1, end, prefix);
        int64_t size = 0;
        char* converted = StringUtils::CreateCString(inCharSet, prefix, &size);
        std::free(converted);
        if (size - 1 <= inLimit)
            fits = std::max(fits, size - 1);
    }
    return fits;
}

} // namespace

// In a set of one byte a character (Mac Roman, the other set a connection
// may take, among them), a narrow piece ends where the longest
// prefix of the text that fits ends, on random texts the set holds and
// buffer lengths: read on from a form made once (forward, and now and then
// back), and converted at each call.
TEST(CSQLParserPiecesTest, InAnySetAPieceEndsAfterTheLongestPrefixThatFits)
{
    const qurn::CharSet sets[] = {qurn::VTC_DefaultTextExport, qurn::VTC_ISO_8859_1, qurn::VTC_MacArabic};
    std::mt19937 random(107);
    for (const qurn::CharSet set : sets) {
        for (int round = 0; round < 40; ++round) {
            const VString text = HeldBy(set, RandomText(random, round % 8 == 0 ? 600 : 60));
            int64_t size = 0;
            char* converted = StringUtils::CreateCString(set, text, &size);
            ASSERT_NE(converted, nullptr) << set;
            const std::vector<uint8_t> whole(converted, converted + size);
            std::free(converted);
            const auto within = [&](int64_t inLimit) { return LongestPrefixWithin(set, text, inLimit); };

            CSQLParser maker(set);
            maker._SetType(SQL_C_CHAR);
            CSQLParser::Pieces pieces;
            ASSERT_TRUE(maker._MakePieces(text, pieces));
            ASSERT_EQ(pieces.Size(), size);
            int64_t offset = 0;
            for (int call = 0; call < 60; ++call) {
                const int64_t capacity = RandomCapacity(random, whole.size());
                SCOPED_TRACE("set " + std::to_string(set) + ", round " + std::to_string(round) + ", offset " +
                             std::to_string(offset) + ", buffer " + std::to_string(capacity));
                const Piece got = FromForm(pieces, SQL_C_CHAR, capacity, offset, set);
                ASSERT_EQ(got, Expected(whole, SQL_C_CHAR, 0, capacity, offset, true, within));
                const Piece again = Written(SQL_C_CHAR, capacity, set, [&](CSQLParser& ioHolder) {
                    ioHolder._Init(text, 0, offset);
                });
                ASSERT_EQ(again, Expected(whole, SQL_C_CHAR, 0, capacity, offset, false, within));
                offset = random() % 8 == 0 ? static_cast<int64_t>(random() % whole.size()) : offset + got.delivered;
                if (offset >= size - 1)
                    break;
            }
        }
    }
}

namespace {

// The form of a value for a C type in a set (null when it has none).
std::unique_ptr<CSQLParser::Pieces> FormOf(const VValueSingle& inValue, int32_t inCType, qurn::CharSet inCharSet)
{
    auto pieces = std::make_unique<CSQLParser::Pieces>();
    CSQLParser maker(inCharSet);
    maker._SetType(inCType);
    return maker._MakePieces(inValue, *pieces) ? std::move(pieces) : nullptr;
}

int64_t DataBytes(const CSQLParser::Pieces& inPieces, int32_t inCType)
{
    return inPieces.Size() - (inCType == SQL_C_CHAR ? 1 : inCType == SQL_C_WCHAR ? 4 : 0);
}

} // namespace

// A reading moved to another C type's form goes on before the same
// character of the value's text, on random texts (pairs above U+FFFF, lone
// surrogates) in UTF-8 and texts they hold in sets of a byte a character,
// and on blobs
// (whose text is two hexadecimal digits a byte). The places between
// characters are found from the forms of the text's prefixes; any other
// place has no counterpart, except between the narrow text and the bytes of
// a text, which are the same bytes.
TEST(CSQLParserPiecesTest, AReadingMovedToAnotherCTypeGoesOnAtTheSameCharacter)
{
    const qurn::CharSet sets[] = {qurn::VTC_UTF_8, qurn::VTC_DefaultTextExport, qurn::VTC_ISO_8859_1};
    const int32_t types[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY};
    std::mt19937 random(72);
    for (int round = 0; round < 300; ++round) {
        const qurn::CharSet set = sets[round % 3];
        const bool isBlob = round % 4 == 3;
        // The value, and its prefixes of 0, 1, 2... characters of its text.
        std::shared_ptr<VValueSingle> value;
        std::vector<std::shared_ptr<VValueSingle>> prefixes;
        if (isBlob) {
            std::vector<uint8_t> bytes(static_cast<size_t>(random() % 24));
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random());
            value = std::make_shared<qurn::VBlobWithPtr>(bytes.data(), static_cast<uint32_t>(bytes.size()));
            for (size_t digits = 0; digits <= bytes.size() * 2; ++digits)
                prefixes.push_back(
                    std::make_shared<qurn::VBlobWithPtr>(bytes.data(), static_cast<uint32_t>(digits / 2)));
        } else {
            const VString text = HeldBy(set, RandomText(random, 40));
            value = std::make_shared<VString>(text);
            const uint16_t* u = text.GetCPointer();
            const int32_t n = text.GetLength();
            for (int32_t end = 0;;) {
                auto prefix = std::make_shared<VString>();
                text.GetSubString(1, end, *prefix);
                prefixes.push_back(prefix);
                if (end == n)
                    break;
                StringUtils::NextCharacter(u, n, end);
            }
        }
        // Per C type, where each character starts (-1: inside a blob's byte).
        std::vector<std::vector<int64_t>> starts(3);
        for (size_t t = 0; t < 3; ++t) {
            for (size_t k = 0; k < prefixes.size(); ++k) {
                if (isBlob && types[t] == SQL_C_BINARY) {
                    starts[t].push_back(k % 2 == 0 ? static_cast<int64_t>(k / 2) : -1);
                    continue;
                }
                // A blob's text prefix of an odd count of digits: the
                // prefix of one byte more, less its last digit.
                std::unique_ptr<CSQLParser::Pieces> form;
                int64_t less = 0;
                if (isBlob && k % 2 == 1) {
                    const auto& bytes = static_cast<const qurn::VBlob&>(*value);
                    std::vector<uint8_t> data(k / 2 + 1);
                    (void)bytes.GetData(data.data(), static_cast<uint32_t>(data.size()), 0);
                    qurn::VBlobWithPtr longer(data.data(), static_cast<uint32_t>(data.size()));
                    form = FormOf(longer, types[t], set);
                    less = types[t] == SQL_C_WCHAR ? 4 : 1;
                } else {
                    form = FormOf(*prefixes[k], types[t], set);
                }
                ASSERT_NE(form, nullptr);
                starts[t].push_back(DataBytes(*form, types[t]) - less);
            }
        }
        for (size_t from = 0; from < 3; ++from) {
            const auto fromForm = FormOf(*value, types[from], set);
            ASSERT_NE(fromForm, nullptr);
            for (size_t to = 0; to < 3; ++to) {
                const auto toForm = FormOf(*value, types[to], set);
                ASSERT_NE(toForm, nullptr);
                const bool sameBytes = !isBlob && types[from] != SQL_C_WCHAR && types[to] != SQL_C_WCHAR;
                for (int64_t offset = 0; offset <= DataBytes(*fromForm, types[from]); ++offset) {
                    SCOPED_TRACE("round " + std::to_string(round) + ", C type " + std::to_string(types[from]) +
                                 " to " + std::to_string(types[to]) + ", offset " + std::to_string(offset));
                    int64_t expected = -1;
                    if (sameBytes) {
                        expected = offset;
                    } else {
                        const auto at = std::find(starts[from].begin(), starts[from].end(), offset);
                        if (at != starts[from].end())
                            expected = starts[to][static_cast<size_t>(at - starts[from].begin())];
                    }
                    int64_t moved = -7;
                    const bool done = CSQLParser::Pieces::MoveOffset(*fromForm, offset, *toForm, moved);
                    ASSERT_EQ(done, expected >= 0);
                    ASSERT_EQ(moved, done ? expected : -7);
                }
            }
        }
    }
}
