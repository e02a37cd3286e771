// Tests of the Unicode forms on raw buffers.
#include "UnicodeCodecs_p.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VString.h"

namespace qurn {
namespace {

using Units = std::vector<UniChar>;
using Bytes = std::vector<uint8_t>;

// Every Unicode scalar value, in order, as UTF-16.
Units AllScalarValues()
{
    // The list holds 63,488 characters of one unit and 1,048,576 pairs, 2,160,640 units in all.
    // The round trips below compare against it unit by unit.
    Units units;
    for (uint32_t cp = 0; cp <= utf::kMaxCodePoint; ++cp) {
        // Surrogates are not scalar values. Left in, they would be replaced or refused by the
        // encoders, and the text could not come back unchanged.
        if (utf::IsSurrogate(cp))
            continue;
        if (cp < 0x10000) {
            units.push_back(static_cast<UniChar>(cp));
        } else {
            // For U+1F600 the offset is 0xF600: its upper ten bits are 0x3D and give 0xD83D, its
            // lower ten bits are 0x200 and give 0xDE00.
            units.push_back(static_cast<UniChar>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<UniChar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

// Decodes UTF-8 the way a stream reader does: chunks of inChunk bytes, the
// unconsumed tail carried into the next chunk, one U+FFFD for a tail left at
// the end of the data.
Units DecodeInChunks(const Bytes& inBytes, size_t inChunk)
{
    Units result;
    Bytes pending;
    size_t offset = 0;
    while (offset < inBytes.size()) {
        const size_t take = std::min(inChunk, inBytes.size() - offset);
        pending.insert(pending.end(), inBytes.begin() + offset, inBytes.begin() + offset + take);
        offset += take;
        // A byte never yields more than one unit, since even four bytes give only two, so the room
        // cannot run out. That matters because the decoder also returns true when it stops for
        // lack of room, and unread bytes would then look like an incomplete sequence.
        Units out(pending.size() + 1);
        size_t consumed = 0, produced = 0;
        EXPECT_TRUE(utf::DecodeUTF8(pending.data(), pending.size(), &consumed, out.data(), out.size(), &produced));
        result.insert(result.end(), out.begin(), out.begin() + produced);
        // Only the consumed bytes go. With chunks of one byte, E2 82 AC is offered as E2, then E2
        // 82, then all three, and only the third call takes anything away.
        pending.erase(pending.begin(), pending.begin() + consumed);
    }
    // The tail is one unfinished sequence and counts as one error however long it is: F0 9F 98
    // leaves three bytes here and adds a single U+FFFD.
    if (!pending.empty())
        result.push_back(utf::kReplacementChar);
    return result;
}

TEST(UnicodeCodecs, EveryScalarValueRoundTripsThroughUTF8)
{
    const Units all = AllScalarValues();
    // Three bytes per unit is the worst case: a unit standing alone needs at most three bytes, and
    // a pair needs four for its two units.
    Bytes bytes(all.size() * 3);
    size_t consumed = 0, produced = 0;
    ASSERT_TRUE(utf::EncodeUTF8(all.data(), all.size(), &consumed, bytes.data(), bytes.size(), &produced));
    // A true result is not enough, because the encoder also returns true when it stops for lack of
    // room. The consumed count shows that the whole text was taken.
    ASSERT_EQ(consumed, all.size());
    bytes.resize(produced);

    // The bytes are those of an independent encoder.
    std::string reference(bytes.size(), '\0');
    int32_t referenceLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(reference.data(), static_cast<int32_t>(reference.size()), &referenceLength,
                reinterpret_cast<const UChar*>(all.data()), static_cast<int32_t>(all.size()), &status);
    // The reference buffer has no room for a closing zero byte when both lengths agree. ICU
    // reports that as a warning, and U_SUCCESS accepts warnings.
    ASSERT_TRUE(U_SUCCESS(status));
    ASSERT_EQ(static_cast<size_t>(referenceLength), bytes.size());
    ASSERT_EQ(0, std::memcmp(reference.data(), bytes.data(), bytes.size()));

    // One unit per byte is enough, since ASCII gives one unit for one byte and longer sequences
    // give fewer units than bytes.
    Units back(bytes.size());
    ASSERT_TRUE(utf::DecodeUTF8(bytes.data(), bytes.size(), &consumed, back.data(), back.size(), &produced));
    EXPECT_EQ(consumed, bytes.size());
    back.resize(produced);
    EXPECT_TRUE(back == all);
}

TEST(UnicodeCodecs, EveryScalarValueRoundTripsThroughUTF32AndWideInBothByteOrders)
{
    const Units all = AllScalarValues();
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "native");
        // Four bytes per UTF-16 unit is more than needed: a pair takes two units but only one
        // 4-byte unit, hence the resize to what was produced.
        Bytes bytes(all.size() * 4);
        size_t consumed = 0, produced = 0;
        ASSERT_TRUE(utf::EncodeUTF32(all.data(), all.size(), swap, &consumed, bytes.data(), bytes.size(), &produced));
        ASSERT_EQ(consumed, all.size());
        bytes.resize(produced);
        EXPECT_EQ(bytes.size() / 4, 0x10FFFFu + 1 - 0x800); // one unit per scalar value

        Units back(all.size());
        ASSERT_TRUE(utf::DecodeUTF32(bytes.data(), bytes.size(), swap, &consumed, back.data(), back.size(), &produced));
        back.resize(produced);
        EXPECT_TRUE(back == all);

        // The wide form holds one character per 4-byte unit as well.
        Bytes wide(all.size() * 4);
        // The list has no unpaired surrogates, which the UTF-32 encoder refuses and the wide one
        // passes through. Without them both outputs must be the same byte for byte, in either byte
        // order.
        ASSERT_TRUE(utf::EncodeWide(all.data(), all.size(), swap, &consumed, wide.data(), wide.size(), &produced));
        wide.resize(produced);
        EXPECT_TRUE(wide == bytes);
        Units wideBack(all.size());
        ASSERT_TRUE(utf::DecodeWide(wide.data(), wide.size(), swap, &consumed, wideBack.data(), wideBack.size(),
                                    &produced));
        wideBack.resize(produced);
        EXPECT_TRUE(wideBack == all);
    }
}

TEST(UnicodeCodecs, ASCIIRunsOfEveryLengthBetweenOtherCharactersAgreeWithICU)
{
    // The block paths take sixteen at a time: runs around that size, between
    // characters of each length, must come out as a plain encoder writes them.
    const UniChar others[][2] = {{0xE9, 0}, {0x20AC, 0}, {0xD83D, 0xDE00}, {0xD800, 0}};
    // Lengths from 0 to 40 cover no run at all, runs just below, at and above one block and two
    // blocks, and a remainder of up to eight after the second block.
    for (size_t run = 0; run <= 40; ++run) {
        Units units;
        for (const auto& other : others) {
            units.insert(units.end(), run, static_cast<UniChar>('a' + run % 26));
            // A zero in the second place marks a character of a single unit. The 0xD800 entry is
            // always unpaired: a letter follows it or, when the run is empty, the text ends there.
            units.push_back(other[0]);
            if (other[1] != 0)
                units.push_back(other[1]);
        }
        units.insert(units.end(), run, 'z');
        SCOPED_TRACE(run);

        Bytes bytes(units.size() * 3 + 1);
        size_t consumed = 0, produced = 0;
        ASSERT_TRUE(utf::EncodeUTF8(units.data(), units.size(), &consumed, bytes.data(), bytes.size(), &produced));
        ASSERT_EQ(consumed, units.size());
        bytes.resize(produced);
        // The eight spare bytes let a slightly longer ICU result show up as a different string
        // instead of failing for lack of room.
        std::string reference(bytes.size() + 8, '\0');
        int32_t referenceLength = 0;
        UErrorCode status = U_ZERO_ERROR;
        // The substituting form is needed because u_strToUTF8 fails on the unpaired 0xD800. With
        // U+FFFD as the substitute ICU writes EF BF BD, as the encoder under test does.
        u_strToUTF8WithSub(reference.data(), static_cast<int32_t>(reference.size()), &referenceLength,
                           reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), 0xFFFD,
                           nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        reference.resize(referenceLength);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), reference);

        // The encoder with just enough room, and the decoder, agree too.
        Bytes tight(bytes.size());
        // The destination has exactly the size of the result. An encoder that wants spare room for
        // a whole block near the end would stop early and leave zero bytes in the vector, which
        // the comparison shows.
        ASSERT_TRUE(utf::EncodeUTF8(units.data(), units.size(), &consumed, tight.data(), tight.size(), &produced));
        EXPECT_EQ(tight, bytes);
        Units back(bytes.size());
        ASSERT_TRUE(utf::DecodeUTF8(bytes.data(), bytes.size(), &consumed, back.data(), back.size(), &produced));
        back.resize(produced);
        Units expected = units;
        // The surrogate became U+FFFD when it was encoded, so the decoder cannot give it back. The
        // expected text gets the same change before the comparison.
        for (auto& unit : expected)
            if (unit == 0xD800)
                unit = utf::kReplacementChar;
        EXPECT_EQ(back, expected);
    }
}

// One row of bytes and the units they must decode to, used by three tests. The name becomes the
// end of the test's name, so it must be unique and hold only letters, digits and underscores.
struct UTF8Case {
    const char* fName;
    Bytes fBytes;
    Units fExpected;
};

// GoogleTest finds this function through the namespace of UTF8Case. Without it a failure would
// show the raw bytes of the struct instead of the row's name.
void PrintTo(const UTF8Case& inCase, std::ostream* outStream) { *outStream << inCase.fName; }

constexpr UniChar R = utf::kReplacementChar;

// Each R stands for the longest run of bytes that could still begin a well-formed sequence, or for
// one byte that cannot begin any. F0 9F 98 followed by 41 gives one R and keeps the 41. F0 80 80
// AF gives four, because after F0 the second byte must be at least 90, so no two of these bytes
// belong together. For the same reason ED A0 80, a surrogate, gives three, and F4 90 80 80, above
// U+10FFFF, gives four.
const UTF8Case sUTF8Cases[] = {
    {"ascii", {0x41, 0x42}, {0x41, 0x42}},
    {"two_bytes", {0xC3, 0xA9}, {0xE9}},
    {"three_bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
    {"four_bytes", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
    {"last_scalar", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
    {"noncharacter_is_well_formed", {0xEF, 0xBF, 0xBF}, {0xFFFF}},
    {"nul", {0x00}, {0x0000}},
    {"overlong_slash", {0xC0, 0xAF}, {R, R}},
    {"overlong_nul", {0xC0, 0x80}, {R, R}},
    {"overlong_three_bytes", {0xE0, 0x80, 0xAF}, {R, R, R}},
    {"overlong_four_bytes", {0xF0, 0x80, 0x80, 0xAF}, {R, R, R, R}},
    {"high_surrogate", {0xED, 0xA0, 0x80}, {R, R, R}},
    {"low_surrogate", {0xED, 0xBF, 0xBF}, {R, R, R}},
    {"above_max", {0xF4, 0x90, 0x80, 0x80}, {R, R, R, R}},
    {"f5_lead", {0xF5, 0x80, 0x80, 0x80}, {R, R, R, R}},
    {"five_byte_form", {0xF8, 0x88, 0x80, 0x80, 0x80}, {R, R, R, R, R}},
    {"six_byte_form", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {R, R, R, R, R, R}},
    {"stray_continuation", {0x80}, {R}},
    {"fe_ff", {0xFE, 0xFF}, {R, R}},
    {"missing_continuation_keeps_quote", {0xC3, 0x22, 0x41}, {R, 0x22, 0x41}},
    {"cut_three_byte_keeps_quote", {0xE2, 0x82, 0x27}, {R, 0x27}},
    {"cut_four_byte_keeps_ascii", {0xF0, 0x9F, 0x98, 0x41}, {R, 0x41}},
    {"truncated_two_byte_at_end", {0x41, 0xC3}, {0x41, R}},
    {"truncated_three_byte_at_end", {0xE2, 0x82}, {R}},
    {"truncated_four_byte_at_end", {0xF0, 0x9F, 0x98}, {R}},
    {"invalid_then_truncated", {0xC0, 0xF0, 0x9F}, {R, R}},
    {"maximal_subparts",
     {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
     {0x61, R, R, R, 0x62, R, 0x63, R, R, 0x64}},
    {"long_ascii_run_then_multibyte",
     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xC3, 0xA9, 'i',
      '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 0x80},
     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xE9, 'i',
      '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', R}},
};

class UTF8DecodeTest : public testing::TestWithParam<UTF8Case> {};

TEST_P(UTF8DecodeTest, Whole)
{
    // A chunk as long as the data makes a single decoder call, and only an unfinished sequence at
    // the very end reaches the helper's own replacement.
    EXPECT_EQ(DecodeInChunks(GetParam().fBytes, GetParam().fBytes.size()), GetParam().fExpected);
}

TEST_P(UTF8DecodeTest, ByteAtATime)
{
    // Here the decoder must tell after every byte whether a sequence is merely unfinished or
    // already wrong. E0 alone has to wait, but E0 80 can no longer become valid, and the result
    // must still be three replacements with the 0xAF that follows.
    EXPECT_EQ(DecodeInChunks(GetParam().fBytes, 1), GetParam().fExpected);
}

// A string decodes the bytes once into a buffer sized by a count of the
// units: the same units whole, after a text already there, and repeated into
// a long text where ill-formed sequences give more units than were counted.
TEST_P(UTF8DecodeTest, IntoAString)
{
    const UTF8Case& c = GetParam();
    // The range is taken from the length and not up to a zero unit, so the row whose only
    // character is U+0000 is compared as one unit and not as an empty text.
    const auto unitsOf = [](const VString& inText) {
        return Units(inText.GetCPointer(), inText.GetCPointer() + inText.GetLength());
    };
    // Only rows without a replacement pin the count. A row that does expect U+FFFD because of bad
    // bytes may be counted lower than what is decoded.
    if (std::find(c.fExpected.begin(), c.fExpected.end(), R) == c.fExpected.end()) {
        EXPECT_EQ(utf::CountUTF8Units(c.fBytes.data(), c.fBytes.size()), c.fExpected.size());
    }

    // The old content must be replaced completely. It is longer than many rows' results, so
    // leftovers or a stale length would show.
    VString text("was here");
    text.FromBlock(c.fBytes.data(), static_cast<uint32_t>(c.fBytes.size()), VTC_UTF_8);
    EXPECT_EQ(unitsOf(text), c.fExpected);

    VString appended("prefix ");
    appended.AppendBlock(c.fBytes.data(), static_cast<uint32_t>(c.fBytes.size()), VTC_UTF_8);
    Units expected = unitsOf(VString("prefix "));
    expected.insert(expected.end(), c.fExpected.begin(), c.fExpected.end());
    EXPECT_EQ(unitsOf(appended), expected);

    // An 'x' after each copy ends a sequence cut off at its end as the end
    // of the text does.
    Bytes many;
    // The list still holds the prefix case and has to be emptied before the long text is built up
    // in it.
    expected.clear();
    for (int i = 0; i < 3000; ++i) {
        many.insert(many.end(), c.fBytes.begin(), c.fBytes.end());
        many.push_back('x');
        expected.insert(expected.end(), c.fExpected.begin(), c.fExpected.end());
        expected.push_back('x');
    }
    // The string now holds a short result, so this call must replace it and also grow it far
    // beyond its earlier size.
    text.FromBlock(many.data(), static_cast<uint32_t>(many.size()), VTC_UTF_8);
    EXPECT_EQ(unitsOf(text), expected);
    if (std::find(c.fExpected.begin(), c.fExpected.end(), R) == c.fExpected.end()) {
        EXPECT_EQ(utf::CountUTF8Units(many.data(), many.size()), expected.size());
    }
}

INSTANTIATE_TEST_SUITE_P(UnicodeCodecs, UTF8DecodeTest, testing::ValuesIn(sUTF8Cases),
                         [](const testing::TestParamInfo<UTF8Case>& inInfo) { return inInfo.param.fName; });

TEST(UnicodeCodecs, UTF8DecodeOfASCIIEndingOnABlockReadsNothingPastTheText)
{
    // Texts whose ASCII run ends exactly at the end of a sixteen-byte block,
    // in blocks of exactly their size: nothing past them may be read (the
    // sanitizer build sees such a read).
    for (size_t length : {16, 32, 48, 18}) {
        SCOPED_TRACE(length);
        std::unique_ptr<uint8_t[]> text(new uint8_t[length]);
        std::memset(text.get(), 'a', length);
        // Only 18 takes this branch: two bytes for the accented letter, then sixteen letters that
        // end exactly with the text.
        if (length % 16 != 0)
            text[0] = 0xC3, text[1] = 0xA9; // "é" in front: the run starts one byte later
        Units units(length);
        size_t consumed = 0, produced = 0;
        ASSERT_TRUE(utf::DecodeUTF8(text.get(), length, &consumed, units.data(), units.size(), &produced));
        EXPECT_EQ(consumed, length);
        // The last unit written is the last letter, so the run was decoded to its end. For 18
        // bytes that is unit 17, since the accented letter takes one unit.
        EXPECT_EQ(units[produced - 1], 'a');
    }
}

TEST(UnicodeCodecs, UTF8DecodeStopsBeforeACharacterThatDoesNotFit)
{
    const Bytes bytes = {0xF0, 0x9F, 0x98, 0x80};
    UniChar out[2] = {};
    // The odd starting values show that the decoder sets both counts even when it takes nothing.
    size_t consumed = 99, produced = 99;
    // The character needs a pair and there is room for one unit, so neither half is written and
    // the result is still true. A caller that sees nothing consumed must offer more room, because
    // calling again with the same room makes no progress.
    EXPECT_TRUE(utf::DecodeUTF8(bytes.data(), bytes.size(), &consumed, out, 1, &produced));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);

    // A long ASCII run into a short destination fills it exactly.
    const std::string text(40, 'x');
    // The array has one unit more than the decoder is told about. It must stay zero, which shows
    // that a block of sixteen is not written past the 20 units allowed.
    UniChar some[21] = {};
    EXPECT_TRUE(utf::DecodeUTF8(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &consumed, some, 20,
                                &produced));
    EXPECT_EQ(consumed, 20u);
    EXPECT_EQ(produced, 20u);
    EXPECT_EQ(some[20], 0);

    // A null source of length zero is valid input, and both counts must go back from 20 to 0.
    EXPECT_TRUE(utf::DecodeUTF8(nullptr, 0, &consumed, out, 2, &produced));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
}

struct UTF8EncodeCase {
    const char* fName;
    Units fUnits;
    Bytes fExpected;
};

TEST(UnicodeCodecs, UTF8EncodeWritesReplacementForUnpairedSurrogates)
{
    // In high_high_low the first surrogate is followed by another high one, so it alone is
    // replaced and the second still joins the low one. The bmp row holds the limits of each
    // length: 7F takes one byte, 80 and 7FF take two, 800 and FFFF take three.
    const UTF8EncodeCase cases[] = {
        {"pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
        {"trailing_high", {0x41, 0xD83D}, {0x41, 0xEF, 0xBF, 0xBD}},
        {"high_then_other", {0xD83D, 0x41}, {0xEF, 0xBF, 0xBD, 0x41}},
        {"high_high_low", {0xD83D, 0xD83D, 0xDE00}, {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
        {"lone_low", {0xDC00}, {0xEF, 0xBF, 0xBD}},
        {"bmp", {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fName);
        Bytes out(c.fUnits.size() * 4);
        size_t consumed = 0, produced = 0;
        EXPECT_TRUE(utf::EncodeUTF8(c.fUnits.data(), c.fUnits.size(), &consumed, out.data(), out.size(), &produced));
        // Everything is consumed, even a high surrogate at the very end, which is replaced at once
        // and not held back. A caller that encodes in pieces therefore must not cut a pair in two.
        EXPECT_EQ(consumed, c.fUnits.size());
        out.resize(produced);
        EXPECT_EQ(out, c.fExpected);
    }
}

TEST(UnicodeCodecs, UTF8EncodeStopsBeforeWhatDoesNotFitAndCountsWithoutDestination)
{
    Units units(40, 'a');
    units.push_back(0x20AC);
    units.push_back('b');
    Bytes out(42);
    size_t consumed = 0, produced = 0;
    EXPECT_TRUE(utf::EncodeUTF8(units.data(), units.size(), &consumed, out.data(), out.size(), &produced));
    EXPECT_EQ(consumed, 40u); // the euro sign needs three bytes, two are left
    EXPECT_EQ(produced, 40u);

    // With a null destination nothing is written, but the size still acts as a limit. At 1000 the
    // whole text counts 40 + 3 + 1 = 44 bytes. At 41 the count stops before the euro sign, just as
    // a real buffer of that size would.
    EXPECT_TRUE(utf::EncodeUTF8(units.data(), units.size(), &consumed, nullptr, 1000, &produced));
    EXPECT_EQ(consumed, units.size());
    EXPECT_EQ(produced, 44u);
    EXPECT_TRUE(utf::EncodeUTF8(units.data(), units.size(), &consumed, nullptr, 41, &produced));
    EXPECT_EQ(consumed, 40u);
    EXPECT_EQ(produced, 40u);
}

TEST(UnicodeCodecs, WideToUTF8JoinsPairsAndReplacesWhatIsNotAScalarValue)
{
    // The two surrogates in the middle join into the same four bytes as 0x1F600. D800 has no low
    // surrogate after it, two values lie above the last code point, and DC00 stands alone, so four
    // replacements follow: 1 + 4 + 4 + 4 * 3 = 21 bytes.
    const uint32_t wide[] = {0x41, 0x1F600, 0xD83D, 0xDE00, 0xD800, 0x110000, 0x7FFFFFFF, 0xDC00};
    Bytes out(64);
    size_t consumed = 0, produced = 0;
    EXPECT_TRUE(utf::EncodeUTF8FromUTF32(wide, 8, &consumed, out.data(), out.size(), &produced));
    // This function counts its input in 4-byte units, whereas the UTF-32 and wide decoders below
    // count theirs in bytes.
    EXPECT_EQ(consumed, 8u);
    out.resize(produced);
    const Bytes expected = {0x41, 0xF0, 0x9F, 0x98, 0x80, 0xF0, 0x9F, 0x98, 0x80, 0xEF, 0xBF, 0xBD,
                            0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD};
    EXPECT_EQ(out, expected);
}

TEST(UnicodeCodecs, UTF32FailuresStopOrSkipAsDocumented)
{
    // Big-endian encoding of a pair.
    const Units pair = {0xD83D, 0xDE00};
    Bytes out(8);
    size_t consumed = 0, produced = 0;
    // The third argument asks for the reverse of the machine's byte order, so the big-endian bytes
    // expected here hold on a little-endian machine.
    EXPECT_TRUE(utf::EncodeUTF32(pair.data(), 2, true, &consumed, out.data(), out.size(), &produced));
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(produced, 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0x00, 0x01, 0xF6, 0x00}));

    // An unpaired surrogate stops the encoding before it.
    const Units lone = {0x41, 0xD83D, 0x42};
    // False means bad input and not lack of room. The letter before the surrogate is already
    // written, and the consumed count points at the unit that was refused.
    EXPECT_FALSE(utf::EncodeUTF32(lone.data(), 3, false, &consumed, out.data(), out.size(), &produced));
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(produced, 4u);

    UniChar units[8] = {};
    const Bytes surrogate = {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0xD8, 0x00};
    // A surrogate value stops the decoder in front of it, with the letter before it kept.
    EXPECT_FALSE(utf::DecodeUTF32(surrogate.data(), surrogate.size(), true, &consumed, units, 8, &produced));
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(produced, 1u);

    const Bytes tooLarge = {0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00};
    // A value above U+10FFFF is handled differently from a surrogate: it is skipped without
    // writing anything, the decoding goes on to 0x42, and the result is false all the same. Only
    // the consumed count tells a caller whether the input was read on after the failure.
    EXPECT_FALSE(utf::DecodeUTF32(tooLarge.data(), tooLarge.size(), true, &consumed, units, 8, &produced));
    EXPECT_EQ(consumed, 8u); // the partial unit at the end is not read
    ASSERT_EQ(produced, 1u);
    EXPECT_EQ(units[0], 0x42);

    EXPECT_TRUE(utf::DecodeUTF32(nullptr, 0, false, &consumed, units, 8, &produced));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);

    // Room runs out: the decoding stops before the character that does not
    // fit, with true, as UTF-8 does, so that a caller gives more room.
    const Bytes letterAndPair = {0x00, 0x00, 0x00, 0x41, 0x00, 0x01, 0xF6, 0x00};
    EXPECT_TRUE(utf::DecodeUTF32(letterAndPair.data(), 8, true, &consumed, units, 1, &produced));
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(produced, 1u);
    // The source now starts at the pair, so one unit of room lets nothing through, and two units,
    // as in the next call, take it whole.
    EXPECT_TRUE(utf::DecodeUTF32(letterAndPair.data() + 4, 4, true, &consumed, units, 1, &produced));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
    EXPECT_TRUE(utf::DecodeUTF32(letterAndPair.data() + 4, 4, true, &consumed, units, 2, &produced));
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(produced, 2u);
}

TEST(UnicodeCodecs, WideFormKeepsSupplementaryCharactersAndAnyUTF16)
{
    // A supplementary character is one wide unit and comes back as its pair;
    // lone surrogates stored one per unit pass through unchanged; a value that
    // is no character becomes U+FFFD.
    const uint32_t wide[] = {0x1F600, 0xD800, 0x41, 0xDC00, 0x110000};
    UniChar units[8] = {};
    size_t consumed = 0, produced = 0;
    // Unlike UTF-32, the wide form returns true for stored surrogates and for the value above the
    // last code point. Five wide units become six, since only the first needs two.
    EXPECT_TRUE(utf::DecodeWide(reinterpret_cast<const uint8_t*>(wide), sizeof(wide), false, &consumed, units, 8,
                                &produced));
    EXPECT_EQ(consumed, sizeof(wide));
    EXPECT_EQ(Units(units, units + produced), (Units{0xD83D, 0xDE00, 0xD800, 0x41, 0xDC00, R}));

    const Units text = {0xD83D, 0xDE00, 0xD800, 0x41, 0xDC00};
    uint32_t back[5] = {};
    EXPECT_TRUE(utf::EncodeWide(text.data(), text.size(), false, &consumed, reinterpret_cast<uint8_t*>(back),
                                sizeof(back), &produced));
    EXPECT_EQ(consumed, 5u);
    // Five units give four wide ones, 16 bytes, because the leading pair fills a single unit.
    EXPECT_EQ(produced, 16u);
    EXPECT_EQ(back[0], 0x1F600u);
    EXPECT_EQ(back[1], 0xD800u);
    EXPECT_EQ(back[3], 0xDC00u);

    // A pair is never split by a short destination.
    const Units pairFirst = {0xD83D, 0xDE00, 0x41};
    // Room is counted in bytes here: four hold the joined pair, and the letter after it is left
    // for the next call.
    EXPECT_TRUE(utf::EncodeWide(pairFirst.data(), 3, false, &consumed, reinterpret_cast<uint8_t*>(back), 4,
                                &produced));
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(produced, 4u);
    UniChar one[1];
    // In the other direction the same character needs two units, so room for one leaves it unread.
    EXPECT_TRUE(utf::DecodeWide(reinterpret_cast<const uint8_t*>(wide), 4, false, &consumed, one, 1, &produced));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
}

TEST(UnicodeCodecs, WideFormConvertsInPlace)
{
    // Wide to UTF-16 over the start of the source, and back again.
    uint32_t buffer[6] = {0x48, 0x1F600, 0x69, 0xE9, 0x10FFFF, 0x21};
    const uint32_t original[6] = {0x48, 0x1F600, 0x69, 0xE9, 0x10FFFF, 0x21};
    UniChar* units = reinterpret_cast<UniChar*>(buffer);
    size_t consumed = 0, produced = 0;
    // Each 4-byte source unit yields at most two 2-byte units, so writing forward never overtakes
    // reading. The room of 12 units is the same 24 bytes as the source.
    ASSERT_TRUE(utf::DecodeWide(reinterpret_cast<const uint8_t*>(buffer), sizeof(buffer), false,
                                &consumed, units, 12, &produced));
    ASSERT_EQ(produced, 8u);
    EXPECT_EQ(Units(units, units + 8), (Units{0x48, 0xD83D, 0xDE00, 0x69, 0xE9, 0xDBFF, 0xDFFF, 0x21}));

    // This way the text grows from 16 to 24 bytes over itself. Writing forward would destroy
    // unread input: the first wide unit covers bytes 0 to 3, where the second UTF-16 unit still
    // waits. The encoder has to produce the right result in spite of this overlap.
    ASSERT_TRUE(utf::EncodeWide(units, 8, false, &consumed, reinterpret_cast<uint8_t*>(buffer), sizeof(buffer),
                                &produced));
    EXPECT_EQ(consumed, 8u);
    EXPECT_EQ(produced, sizeof(buffer));
    EXPECT_EQ(0, std::memcmp(buffer, original, sizeof(buffer)));
}

} // namespace
} // namespace qurn
