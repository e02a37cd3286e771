/*
 * Pins down how the dictionary packs named values into 16-bit words, finds them again and moves
 * them through a stream. Small dictionaries are searched name by name; from six names on a hash
 * index is used, and a removal drops it until it is needed again. A longer replacement value stays
 * cached beside the words until a stream write packs it. The stream tests take written bytes,
 * patch them at computed offsets and read them back, expecting an error and an empty dictionary
 * for damaged data.
 */
#include "VPackedDictionary_with_backstore.h"

#include <gtest/gtest.h>

#include <string>

#include "BagTestStream_p.h"
#include "VLong.h"
#include "VString.h"

namespace qurn {
namespace {

using Attributes = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;

std::string Name(int i) { return "name" + std::to_string(i); }

// Callers use the key within the same full expression, while the string passed in is still alive.
StPackedDictionaryKey Key(const std::string& inName)
{
    return StPackedDictionaryKey(inName.data(), static_cast<uint32_t>(inName.size()));
}

TEST(StPackedDictionaryKeyTest, HashLooksAtSixteenBytes)
{
    // Sixteen bytes all count; longer keys use the first and last eight only.
    EXPECT_NE(StPackedDictionaryKey::GetHashCode("abcdefghijklmnop", 16),
              StPackedDictionaryKey::GetHashCode("abcdefghXjklmnop", 16));
    // Of 17 bytes only index 8 lies outside both the first eight (0 to 7) and the last eight (9 to
    // 16), so changing it leaves the hash alone. In the 16-byte keys above, index 8 opens the last
    // eight and counts.
    EXPECT_EQ(StPackedDictionaryKey::GetHashCode("abcdefghijklmnopq", 17),
              StPackedDictionaryKey::GetHashCode("abcdefghXjklmnopq", 17));
    EXPECT_EQ(StPackedDictionaryKey::GetHashCode("", 0), 0u);

    Attributes dict;
    // These two names share a hash code, so only a comparison of the whole name can keep them
    // apart.
    dict.SetValue(Key("abcdefghijklmnopq"), VString("one"));
    dict.SetValue(Key("abcdefghXjklmnopq"), VString("two"));
    VString out;
    ASSERT_TRUE(dict.GetValue(Key("abcdefghXjklmnopq"), out));
    EXPECT_TRUE(out.EqualToUSASCIICString("two"));
}

TEST(StPackedDictionaryKeyTest, OverlongKeysAreRefused)
{
    const std::string longName(256, 'x');
    EXPECT_FALSE(Key(longName).IsValid());
    // 257 is tried as well as 256 because, cut down to one length byte, they would read as 1 and
    // 0, and 1 would pass for a usable length.
    EXPECT_FALSE(Key(longName + "y").IsValid());
    EXPECT_TRUE(StPackedDictionaryKey(VString(longName.c_str())).IsEmpty());
    // 85 three-byte characters fit, 86 do not.
    std::wstring wide(85, L'\u20AC');
    // U+20AC takes three bytes in UTF-8, so 85 of them make exactly 255 bytes and one more makes
    // 258.
    EXPECT_EQ(StPackedDictionaryKey(wide.c_str()).GetKeyLength(), 255u);
    wide.push_back(L'\u20AC');
    EXPECT_TRUE(StPackedDictionaryKey(wide.c_str()).IsEmpty());

    // A constant name that long is kept by the key but never stored.
    StPackedDictionaryKey constant(longName.c_str());
    EXPECT_FALSE(constant.IsValid());
    Attributes dict;
    dict.SetValue(Key("a"), VString("1"));
    // The call is silently ignored: no entry is added, and the one already there keeps its value.
    dict.SetValue(constant, VString("lost"));
    EXPECT_EQ(dict.GetCount(), 1u);
    VString out;
    ASSERT_TRUE(dict.GetValue(Key("a"), out));
    EXPECT_TRUE(out.EqualToUSASCIICString("1"));
}

TEST(VPackedDictionaryTest, IndexIsBuiltFromSixNamesAndDroppedByRemoval)
{
    Attributes dict;
    for (int i = 0; i < 5; ++i)
        dict.SetValue(Key(Name(i)), VString(Name(i).c_str()));
    // Five names stay below the threshold, so nothing is built and lookups scan the names.
    EXPECT_FALSE(dict.BuildHashKeyMapIfNecessary());
    dict.SetValue(Key(Name(5)), VString(Name(5).c_str()));
    EXPECT_NE(dict.GetValue(Key(Name(0))), nullptr);
    EXPECT_TRUE(dict.HasHashKeyMap());
    EXPECT_EQ(dict.GetHashKeyMapSize(), 11u);
    for (int i = 6; i < 19; ++i)
        dict.SetValue(Key(Name(i)), VString(Name(i).c_str()));
    // A removal can shift the slots that index entries refer to, so the whole index goes instead
    // of being patched.
    dict.Clear(Key(Name(18)));
    EXPECT_FALSE(dict.HasHashKeyMap());
    EXPECT_EQ(dict.GetValue(Key(Name(18))), nullptr);
    EXPECT_EQ(dict.GetHashKeyMapSize(), 41u); // rebuilt for 18 names
    // Both numbers exceed 2147483647 but fit in 32 unsigned bits, so signed arithmetic in the size
    // computation would show up here.
    EXPECT_EQ(_VHashKeyMap::_ComputeHashVectorSize(2537720636u), 4106118251u);

    // Thirteen removals take 18 names down to five, under the threshold again, so the survivors
    // must be found by scanning.
    for (int i = 17; i >= 5; --i)
        dict.Clear(Key(Name(i)));
    EXPECT_FALSE(dict.BuildHashKeyMapIfNecessary());
    for (int i = 0; i < 5; ++i) {
        VString out;
        ASSERT_TRUE(dict.GetValue(Key(Name(i)), out)) << i;
        EXPECT_TRUE(out.EqualToUSASCIICString(Name(i).c_str()));
    }
}

TEST(VPackedDictionaryTest, OneNameOneSlot)
{
    // Appending a present name replaces its value, so hashed and linear
    // lookups always find the same slot.
    for (int names : {3, 10}) {
        Attributes dict;
        for (int i = 0; i < names; ++i)
            dict.SetValue(Key(Name(i)), VString("first"));
        // With 3 names the append has to notice "name1" without an index, with 10 the index
        // applies; either way the count must not grow.
        dict.Append(Key(Name(1)), VString("second"));
        EXPECT_EQ(dict.GetCount(), static_cast<uint32_t>(names));
        VString out;
        ASSERT_TRUE(dict.GetValue(Key(Name(1)), out));
        EXPECT_TRUE(out.EqualToUSASCIICString("second"));
    }
}

TEST(VPackedDictionaryTest, ReplaceInPlaceOrRepack)
{
    Attributes dict;
    dict.SetValue(Key("a"), VString("abc"));
    dict.SetValue(Key("b"), VString("xy"));
    // Same size: rewritten in the words.
    dict.SetValue(Key("a"), VString("def"));
    EXPECT_FALSE(dict.IsRepackNeeded());
    // Longer: cached, flag set, and the stream form carries the new text.
    dict.SetValue(Key("a"), VString("a longer text"));
    EXPECT_TRUE(dict.IsRepackNeeded());

    BagTestStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // Writing packs the cached text into the words first, which is why the repack flag is clear
    // afterwards.
    ASSERT_EQ(dict.WriteToStream(&stream, true), VE_OK);
    stream.CloseWriting();
    EXPECT_FALSE(dict.IsRepackNeeded());

    Attributes copy;
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    ASSERT_EQ(copy.ReadFromStream(&stream), VE_OK);
    stream.CloseReading();
    VString out;
    ASSERT_TRUE(copy.GetValue(Key("a"), out));
    EXPECT_TRUE(out.EqualToUSASCIICString("a longer text"));
    ASSERT_TRUE(copy.GetValue(Key("b"), out));
    EXPECT_TRUE(out.EqualToUSASCIICString("xy"));

    // Changing the object handed out by the non-const lookup is picked up.
    copy.GetValue(Key("b"))->FromString(VString("changed"));
    // The edit went through a pointer, with no SetValue call to announce it, so copying has to
    // take the changed object into account and not just the packed words.
    Attributes copied(copy);
    ASSERT_TRUE(copied.GetValue(Key("b"), out));
    EXPECT_TRUE(out.EqualToUSASCIICString("changed"));
}

TEST(VPackedDictionaryTest, IndexGrowsWithItsNamesAndFindsEveryOne)
{
    // The index is resized when its row's capacity is passed, not only when
    // it is full, so probe chains stay short and absent names cost little.
    Attributes dict;
    const int count = 1000;
    // Each name is looked up before it is appended, so the index is in use all through the growth
    // and not just built once at the end.
    for (int i = 0; i < count; ++i) {
        if (dict.GetValue(Key(Name(i))) == nullptr)
            dict.Append(Key(Name(i)), VLong(i));
    }
    // Growing step by step must end at the same size that one computation for 1000 names gives.
    EXPECT_EQ(dict.GetHashKeyMapSize(), _VHashKeyMap::_ComputeHashVectorSize(count));
    for (int i = 0; i < count; ++i) {
        VLong out;
        ASSERT_TRUE(dict.GetValue(Key(Name(i)), out)) << i;
        EXPECT_EQ(out.GetLong(), i);
    }
    for (int i = count; i < count + 100; ++i)
        EXPECT_EQ(dict.GetValue(Key(Name(i))), nullptr) << i;
}

TEST(VPackedDictionaryTest, NthValueAndClear)
{
    Attributes dict;
    dict.SetValue(Key("one"), VString("1"));
    dict.SetValue(Key("two"), VString("22"));
    dict.SetValue(Key("three"), VString("333"));
    VString name("junk");
    // Positions count from 1, so with three entries both 0 and 4 are out of range. A failed call
    // also empties the name, so "junk" must not survive.
    EXPECT_EQ(dict.GetNthValue(0, &name), nullptr);
    EXPECT_EQ(name.GetLength(), 0);
    EXPECT_EQ(dict.GetNthValue(4, &name), nullptr);
    // Removing the middle entry closes the gap and moves "three" from position 3 to 2; removing an
    // absent name changes nothing.
    dict.Clear(Key("two"));
    dict.Clear(Key("absent"));
    const VValueSingle* value = dict.GetNthValue(2, &name);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(name.EqualToUSASCIICString("three"));
    VString text;
    value->GetString(text);
    EXPECT_TRUE(text.EqualToUSASCIICString("333"));
}

// Eight names are enough for an index in the stream. Each name is five characters long, which the
// offsets in the damaged-stream test rely on. The factor 7 gives values of two lengths, such as
// "value 7" and "value 14".
Attributes MakeBig()
{
    Attributes dict;
    for (int i = 0; i < 8; ++i)
        dict.SetValue(Key(Name(i)), VString(("value " + std::to_string(i * 7)).c_str()));
    return dict;
}

TEST(VPackedDictionaryTest, SwappedStreamRoundTrip)
{
    for (bool swap : {false, true}) {
        Attributes dict = MakeBig();
        const std::vector<uint16_t> before = dict.GetWords();
        BagTestStream stream;
        stream.SetNeedSwap(swap);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        ASSERT_EQ(dict.WriteToStream(&stream, true), VE_OK);
        stream.CloseWriting();
        // Swapping bytes for the stream must not leave the dictionary's own words swapped.
        EXPECT_EQ(dict.GetWords(), before);

        Attributes back;
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        ASSERT_EQ(back.ReadFromStream(&stream), VE_OK);
        stream.CloseReading();
        EXPECT_EQ(back.GetWords(), before);
        EXPECT_TRUE(back.HasHashKeyMap());
        for (int i = 0; i < 8; ++i) {
            VString out;
            ASSERT_TRUE(back.GetValue(Key(Name(i)), out));
            EXPECT_TRUE(out.EqualToUSASCIICString(("value " + std::to_string(i * 7)).c_str()));
        }
    }
}

// outDict may still hold an earlier result, which lets callers check that a failed read clears it.
VError ReadBack(const std::vector<uint8_t>& inBytes, Attributes& outDict)
{
    BagTestStream stream;
    stream.fBytes = inBytes;
    stream.OpenReading();
    VError err = outDict.ReadFromStream(&stream);
    stream.CloseReading();
    return err;
}

// Copies bytewise because offsets such as 57 are not aligned for a 32-bit store. The value lands
// in host byte order, and four bytes must exist from inAt on.
void Put32(std::vector<uint8_t>& ioBytes, size_t inAt, uint32_t inValue) { std::memcpy(&ioBytes[inAt], &inValue, 4); }

TEST(VPackedDictionaryTest, BadStreamsAreRefused)
{
    Attributes dict = MakeBig();
    BagTestStream stream;
    stream.OpenWriting();
    dict.WriteToStream(&stream, true);
    stream.CloseWriting();
    const std::vector<uint8_t> good = stream.fBytes;
    const uint32_t keyBlock = 8 * 6; // "nameN" with its length byte
    // The slot count and the key block size take four bytes each, so the 48-byte block starts at 8
    // and the flag byte sits at 56.
    const size_t flagAt = 8 + keyBlock;
    // Flag, index size and 11 index entries put the word count at 56 + 1 + 4 + 44 = 105 and the
    // first word at 109.
    const size_t wordCountAt = flagAt + 1 + 4 + 4 * 11;
    const size_t wordsAt = wordCountAt + 4;

    Attributes back;
    ASSERT_EQ(ReadBack(good, back), VE_OK);

    // Every truncation fails and leaves the dictionary empty.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        // At the first cut, back still holds the eight names of the good read, so a failure has to
        // discard old contents too.
        EXPECT_NE(ReadBack(std::vector<uint8_t>(good.begin(), good.begin() + cut), back), VE_OK) << cut;
        EXPECT_EQ(back.GetCount(), 0u);
    }

    struct Case {
        const char* fWhat;
        size_t fAt;
        uint32_t fValue;
        bool fByte;
    };
    // Offset 8 + 6 * 6 = 44 is the length byte of the seventh name, from where 200 runs past the
    // block's end at 56. Offset 8 + 6 + 5 = 19 is the last character of the second name, turning
    // "name1" into "name0".
    const Case cases[] = {
        {"huge slot count", 0, 0x7FFFFFFF, false},
        {"slot count off by one", 0, 9, false},
        {"huge key block", 4, 0xFFFFFFF0, false},
        {"length byte past the block", 8 + 6 * 6, 200, true},
        {"repeated name", 8 + 6 + 5, '0', true},
        {"bad index flag", flagAt, 7, true},
        {"huge index", flagAt + 1, 0x3FFFFFFF, false},
        {"huge word count", wordCountAt, 0x7FFFFFFF, false},
        {"unregistered kind", wordsAt, 999, false},
        {"string longer than the store", wordsAt + 2, 5000, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.fByte)
            bad[c.fAt] = static_cast<uint8_t>(c.fValue);
        else if (c.fAt == wordsAt)
            std::memcpy(&bad[c.fAt], &c.fValue, 2);
        else
            Put32(bad, c.fAt, c.fValue);
        EXPECT_NE(ReadBack(bad, back), VE_OK) << c.fWhat;
        EXPECT_EQ(back.GetCount(), 0u) << c.fWhat;
    }

    // A repeated name among few names (no index) too.
    Attributes few;
    few.SetValue(Key("ab"), VLong(1));
    few.SetValue(Key("ac"), VLong(2));
    BagTestStream fewStream;
    fewStream.OpenWriting();
    few.WriteToStream(&fewStream, true);
    fewStream.CloseWriting();
    std::vector<uint8_t> repeated = fewStream.fBytes;
    ASSERT_EQ(ReadBack(repeated, back), VE_OK);
    // Each entry is a length byte and two characters, so the second starts at 11 and its last
    // character is at 13.
    repeated[8 + 3 + 2] = 'b'; // "ac" becomes "ab"
    EXPECT_EQ(ReadBack(repeated, back), VE_BAG_BAD_STORED_DATA);
    EXPECT_EQ(back.GetCount(), 0u);

    // A stored index is not trusted: garbage entries are rebuilt from the names.
    std::vector<uint8_t> garbageIndex = good;
    // The entries start behind the flag and the index size, at 61, and end at 105. Pointing all of
    // them at slot 3 would hide the other names if the stored entries were used.
    for (size_t i = 0; i < 11; ++i)
        Put32(garbageIndex, flagAt + 5 + 4 * i, 3);
    ASSERT_EQ(ReadBack(garbageIndex, back), VE_OK);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(back.GetValue(Key(Name(i))), nullptr) << i;
}

} // namespace
} // namespace qurn
