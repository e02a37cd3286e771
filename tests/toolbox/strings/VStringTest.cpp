// VStringTest.cpp - the string's storage: growth, sharing, construction,
// state, the flat form and the value kind.
#include "VString.h"
#include "VStringTestSupport_p.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qurn {
namespace {

using namespace vstringtest;

// ---------------------------------------------------------------------------
// Storage and growth

TEST(VStringStorage, OneUnitLivesInASixteenUnitBlock)
{
    VString s;
    EXPECT_TRUE(Access::IsInline(s));
    EXPECT_EQ(s.GetCapacity(), 0);
    s.AppendUniChar('a');
    EXPECT_FALSE(Access::IsInline(s));
    // A block holds the text, a zero unit, padding to an even offset and a 32-bit count, as
    // Access::Count computes it. For capacity 13 the count starts at unit (13 + 2) & ~1 = 14 and
    // takes two units, so the block is 16 units long.
    EXPECT_EQ(s.GetCapacity(), 13);
    EXPECT_EQ(s.GetCPointer()[1], 0);
    EXPECT_EQ(Access::Count(s), 1);
}

// With an odd capacity the whole block is capacity + 3 units, so the three figures here stand for
// blocks of 160, 128 and 304 units, each a multiple of 16. A change to the block layout or to the
// growth rule shows up here first.
TEST(VStringStorage, GrowthFollowsTheSlackRule)
{
    VString fifty = Heap(50);
    ASSERT_TRUE(fifty._ReallocBuffer(100, true));
    EXPECT_EQ(fifty.GetCapacity(), 157);
    EXPECT_EQ(Units(fifty), std::u16string(50, u'x'));

    VString s;
    ASSERT_TRUE(s._ReallocBuffer(125, true));
    ASSERT_EQ(s.GetCapacity(), 125);
    // Writing through the raw pointer does not change the string's length. Validate(125) has to
    // follow, and the three units appended later land behind the 125 and give 128.
    uint16_t* units = s.GetCPointerForWrite(125);
    for (int i = 0; i < 125; ++i)
        units[i] = 'y';
    ASSERT_TRUE(s.Validate(125));
    const uint16_t three[] = {'a', 'b', 'c'};
    s.AppendUniChars(three, 3);
    EXPECT_EQ(s.GetCapacity(), 301);
    EXPECT_EQ(s.GetLength(), 128);
}

TEST(VStringStorage, InlineTextNeedsNoBlockUntilItOutgrowsTheBuffer)
{
    VStr<8> s("abcdefgh");
    EXPECT_TRUE(Access::IsInline(s));
    EXPECT_EQ(s.GetCapacity(), 8);
    // The ninth unit no longer fits the eight of the object's own buffer, so the text has to move
    // to a block with its first eight units intact.
    s.AppendUniChar('i');
    EXPECT_FALSE(Access::IsInline(s));
    EXPECT_EQ(Units(s), U("abcdefghi"));
    s.Truncate(2);
    EXPECT_EQ(Units(s), U("ab"));
}

TEST(VStringStorage, GrowthThatWouldOverflowFailsWithTheStringUnchanged)
{
    VString s("abc");
    // The address is kept to show that a refused request neither moves nor frees the storage. All
    // three calls must report false, including the one that is allowed to discard the content.
    const uint16_t* before = s.GetCPointer();
    for (int32_t n : {kMAX_VString_Length, 0x7FFFFFF0}) {
        EXPECT_FALSE(s._PrepareWriteKeepContent(n)) << n;
        EXPECT_FALSE(s._PrepareWriteTrashContent(n)) << n;
        EXPECT_FALSE(s._ReallocBuffer(n, true)) << n;
    }
    const uint16_t unit = 'u';
    VString almostFull;
    almostFull.AppendUniChars(&unit, 1);
    EXPECT_EQ(almostFull.GetLength(), 1);
    EXPECT_EQ(s.GetCPointer(), before);
    EXPECT_EQ(Units(s), U("abc"));
    VString tail("d");
    // The refused requests must leave the string usable, so an ordinary append still has to grow
    // it.
    s.AppendString(tail);
    EXPECT_EQ(Units(s), U("abcd"));
}

// ---------------------------------------------------------------------------
// Sharing

TEST(VStringSharing, ACopySharesAndAWriteUnshares)
{
    VString a = Heap(20);
    {
        VString b(a);
        EXPECT_EQ(b.GetCPointer(), a.GetCPointer());
        EXPECT_EQ(Access::Count(a), 2);
        // Positions count from 1, so this replaces the first unit. b must move to a block of its
        // own before writing, or the change would show up in a as well.
        b.SetUniChar(1, 'z');
        EXPECT_NE(b.GetCPointer(), a.GetCPointer());
        EXPECT_EQ(a.GetUniChar(1), 'x');
        EXPECT_EQ(b.GetUniChar(1), 'z');
        EXPECT_EQ(Access::Count(a), 1);
    }
    {
        VString c;
        // Assignment shares the block just as copy construction does. The scope ends c's
        // ownership, which brings the count back to 1 for the write below.
        c.FromString(a);
        EXPECT_EQ(Access::Count(a), 2);
    }
    // Back to one owner: the write happens in place.
    const uint16_t* before = a.GetCPointer();
    a.SetUniChar(2, 'q');
    EXPECT_EQ(a.GetCPointer(), before);
}

// Text in an object's own buffer or in a caller's array has no count and can vanish before the
// copy does. A copy of such a string therefore needs storage of its own.
TEST(VStringSharing, ConstantsAndCallerBuffersAreCopiedNeverShared)
{
    VStr<4> constant(3, L"abc");
    EXPECT_TRUE(Access::IsInline(constant));
    VString copy(constant);
    EXPECT_NE(copy.GetCPointer(), constant.GetCPointer());
    EXPECT_EQ(Units(copy), U("abc"));

    uint16_t buffer[8] = {'h', 'i', 0};
    VString wrapped(buffer, static_cast<uint32_t>(sizeof(buffer)));
    VString other;
    other.FromString(wrapped);
    EXPECT_NE(other.GetCPointer(), buffer);
    EXPECT_EQ(Units(other), U("hi"));
}

// The target starts out on constant text and then takes over a counted block. Its state has to
// follow the storage it now uses, or the later append would write into heap's text or leave the
// count at 2.
TEST(VStringSharing, ShareAfterBeingAConstantReleasesByCount)
{
    VStr<4> s(3, L"abc");
    VString heap = Heap(30);
    s.FromString(heap);
    EXPECT_EQ(s.GetCPointer(), heap.GetCPointer());
    EXPECT_EQ(Access::Count(heap), 2);
    EXPECT_EQ(Access::Flags(s) & 0x50, 0);
    s.AppendUniChar('!');
    EXPECT_EQ(Access::Count(heap), 1);
    EXPECT_EQ(Units(heap), std::u16string(30, u'x'));
}

// The threads only copy from the common string and never write to it. In 286 of its 2000 rounds
// each thread changes its copy, which must first give up the common block while others are taking
// and dropping it.
TEST(VStringSharing, CountsStayExactAcrossThreads)
{
    VString shared = Heap(40);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 2000; ++i) {
                VString copy(shared);
                if (i % 7 == 0)
                    copy.SetUniChar(1, static_cast<uint16_t>('a' + t));
                VString other;
                other.FromString(copy);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The count is read only after every join, when a single owner is left. A lost increment or
    // decrement in any of the rounds would leave a figure other than 1, or free the block too
    // early.
    EXPECT_EQ(Access::Count(shared), 1);
    EXPECT_EQ(Units(shared), std::u16string(40, u'x'));
}

TEST(VStringSharing, TruncatingASharedBlockToZeroReturnsInline)
{
    VString a = Heap(20);
    VString b(a);
    // An empty string needs no block, so b gives up its share and goes back to its inline state.
    // Writing a zero unit into the common block instead would cut off a's text.
    b.Truncate(0);
    EXPECT_TRUE(Access::IsInline(b));
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(Units(a), std::u16string(20, u'x'));
    EXPECT_EQ(Access::Count(a), 1);

    VString c(a);
    // A negative length counts as zero, and the terminator must still be readable afterwards.
    c.Truncate(-5);
    EXPECT_EQ(c.GetLength(), 0);
    EXPECT_EQ(c.GetCPointer()[0], 0);
}

TEST(VStringSharing, RetainBufferHandsOutACountedBlock)
{
    VStr<10> inlineText("hello");
    // Both start at -1, a value no string reports, so an output that is left unwritten fails the
    // checks.
    int32_t length = -1;
    int32_t capacity = -1;
    // Inline text cannot be handed out directly because it lives and dies with the object. The
    // caller gets a separate block cut to the text, with capacity 5 for "hello", while the string
    // itself stays inline.
    uint16_t* block = inlineText.RetainBuffer(&length, &capacity);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(capacity, 5);
    EXPECT_TRUE(Access::IsInline(inlineText));
    VInlineString record{length, block, capacity};
    {
        VString fromRecord(record);
        // A string built from the record uses the block itself without copying. The caller still
        // holds its own reference, so the append below has to move to new storage, and the block
        // must outlive the string.
        EXPECT_EQ(fromRecord.GetCPointer(), block);
        EXPECT_EQ(Units(fromRecord), U("hello"));
        fromRecord.AppendUniChar('!'); // copies before writing
        EXPECT_EQ(Units(fromRecord), U("hello!"));
    }
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(block), 5), U("hello"));
    // The caller's reference ends here. The capacity goes along with the pointer because the
    // count's place depends on it: for capacity 5 it lies at unit (5 + 2) & ~1 = 6.
    VString::ReleaseRetainedBuffer(block, capacity);

    VString heap = Heap(20);
    uint16_t* shared = heap.RetainBuffer(&length, &capacity);
    EXPECT_EQ(shared, heap.GetCPointer());
    EXPECT_EQ(Access::Count(heap), 2);
    VString::ReleaseRetainedBuffer(shared, capacity);
    EXPECT_EQ(Access::Count(heap), 1);

    VString empty;
    // An empty string has no block to hand out, so there is nothing to release. Both outputs are
    // still set and do not keep the values of the previous call.
    EXPECT_EQ(empty.RetainBuffer(&length, &capacity), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(capacity, 0);
}

TEST(VStringSharing, SwapExchangesTexts)
{
    VString heap1 = Heap(20, 'a');
    VString heap2 = Heap(30, 'b');
    const uint16_t* p1 = heap1.GetCPointer();
    // Two strings on blocks trade their pointers, so no text is copied.
    heap1.Swap(heap2);
    EXPECT_EQ(heap2.GetCPointer(), p1);
    EXPECT_EQ(Units(heap1), std::u16string(30, u'b'));

    VStr<5> small("hi");
    // An inline buffer is part of its object and cannot change hands. Here the 30 units must end
    // up with a string whose own buffer holds only five, and "hi" must go the other way.
    small.Swap(heap1);
    EXPECT_EQ(Units(small), std::u16string(30, u'b'));
    EXPECT_EQ(Units(heap1), U("hi"));
}

// ---------------------------------------------------------------------------
// Construction

TEST(VStringConstruction, WideTextKeepsCharactersAboveTheBasicPlane)
{
    // A character above U+FFFF becomes a surrogate pair, so three characters give four units.
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    VString s(L"a\U0001F600b");
    ASSERT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.GetUniChar(2), 0xD83D);
    EXPECT_EQ(s.GetUniChar(3), 0xDE00);

    const wchar_t withZero[] = {L'a', L'b', 0, L'c', L'd'};
    // With an explicit count a zero is ordinary text, and reading goes on behind it.
    VString counted(withZero, 5);
    EXPECT_EQ(counted.GetLength(), 5);
    EXPECT_EQ(counted.GetUniChar(4), 'c');

    // 0x110000 lies just past the last Unicode code point, 0x10FFFF, so the replacement character
    // takes its place.
    const wchar_t invalid[] = {0x110000, 0};
    EXPECT_EQ(VString(invalid).GetUniChar(1), 0xFFFD);

    // The count is in UTF-16 units and not in wide characters: 'x' and the two halves of U+10000
    // make 3.
    VStr<8> constant(3, L"x\U00010000");
    EXPECT_EQ(constant.GetLength(), 3);
    EXPECT_EQ(constant.GetUniChar(2), 0xD800);
}

TEST(VStringConstruction, UTF8AndFourCharCodes)
{
    VString s("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Units(s), std::u16string(u"h\u00E9\u20AC\U0001F600"));
    // The byte 0xFF cannot occur in UTF-8. It turns into one replacement character and decoding
    // resumes with the next byte.
    EXPECT_EQ(Units(VString("a\xFFz")), std::u16string(u"a\uFFFDz"));
    EXPECT_EQ(Units(VOsTypeString('TEXT')), U("TEXT"));
    // A null pointer gives an empty string, which is not the same as a null value.
    VString nullPointer(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullPointer.GetLength(), 0);
    EXPECT_FALSE(nullPointer.IsNull());
}

TEST(VStringConstruction, CallerBuffersKeepTheirTerminatorAndLength)
{
    uint16_t buffer[6] = {'a', 'b', 'c', 0, 'z', 'z'};
    // The size is in bytes: 12 bytes are 6 units, one of them reserved for the terminator, which
    // leaves capacity 5. The length comes from the first zero unit, so the two 'z' behind it count
    // as free room.
    VString s(buffer, static_cast<uint32_t>(sizeof(buffer)));
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetCapacity(), 5);
    s.AppendUniChar('d'); // written in the caller's buffer
    EXPECT_EQ(s.GetCPointer(), buffer);
    EXPECT_EQ(buffer[3], 'd');
    EXPECT_EQ(buffer[4], 0);

    uint16_t full[3] = {'x', 'y', 'z'}; // no zero unit inside the buffer
    // All three units are text and the terminator has no place, so the string has to copy them to
    // its own storage.
    VString copied(full, static_cast<uint32_t>(sizeof(full)));
    EXPECT_EQ(Units(copied), U("xyz"));
    EXPECT_EQ(copied.GetCPointer()[3], 0);
    EXPECT_EQ(full[2], 'z');

    uint16_t known[4] = {'p', 'q', 'r', 's'};
    // The text ends at unit 2, where the caller has 'r'. Ending it in place would overwrite that
    // unit, so the two units are copied.
    VString two(known, 2, static_cast<uint32_t>(sizeof(known)));
    EXPECT_EQ(Units(two), U("pq"));
    EXPECT_EQ(two.GetCPointer()[2], 0);
    EXPECT_EQ(known[2], 'r'); // the caller's data stays as it was
    VString whole(known, 4, static_cast<uint32_t>(sizeof(known)));
    EXPECT_EQ(Units(whole), U("pqrs"));
    EXPECT_EQ(whole.GetCPointer()[4], 0);
    known[2] = 0;
    // Now a zero already stands right behind the two units, so the caller's buffer can serve as it
    // is.
    VString view(known, 2, static_cast<uint32_t>(sizeof(known)));
    EXPECT_EQ(view.GetCPointer(), known);

    // Without a buffer the given length means nothing, and the result is a null value.
    VString none(static_cast<uint16_t*>(nullptr), 3, 8u);
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.GetLength(), 0);
}

TEST(VStringConstruction, NewStringCarriesItsInlineBuffer)
{
    VString* s = VString::NewString(40);
    ASSERT_NE(s, nullptr);
    // The requested room comes with the object, so text of up to 40 units needs no block. The
    // caller owns the string and deletes it.
    EXPECT_EQ(s->GetCapacity(), 40);
    s->AppendString(VString("some text"));
    EXPECT_TRUE(Access::IsInline(*s));
    EXPECT_EQ(s->GetLength(), 9);
    delete s;
}

// ---------------------------------------------------------------------------
// Flags, units and maximum length

TEST(VStringState, NullDirtyAndClear)
{
    VString s("abc");
    EXPECT_TRUE(s.IsDirty());
    // A new string counts as changed. The flag is cleared first so that the check below proves
    // SetNull sets it again.
    s.SetDirty(false);
    s.SetNull(true);
    EXPECT_TRUE(s.IsNull());
    EXPECT_TRUE(s.IsDirty());
    EXPECT_EQ(s.GetLength(), 0);
    VString copy(s);
    EXPECT_TRUE(copy.IsNull());
    s.Clear();
    EXPECT_FALSE(s.IsNull());

    VString target("x");
    target.FromString(copy);
    EXPECT_TRUE(target.IsNull());
    // A bool argument selects the null state; it is not turned into the text "true".
    EXPECT_TRUE(VString(true).IsNull());
}

TEST(VStringState, UnitsOutsideTheTextAnswerZero)
{
    VString s("abc");
    EXPECT_EQ(s.GetUniChar(0), 0);
    EXPECT_EQ(s.GetUniChar(4), 0);
    EXPECT_EQ(s.GetUniChar(3), 'c');
    // Position 4 is one past the end. Setting a unit replaces existing text and does not extend
    // it.
    EXPECT_FALSE(s.SetUniChar(4, 'x'));
    EXPECT_FALSE(s.Validate(-1));
    EXPECT_FALSE(s.Validate(s.GetCapacity() + 1));
}

TEST(VStringState, MaximumLengthBoundsGrowthAndCanBeLifted)
{
    VString s("ab");
    EXPECT_EQ(s.GetMaxLength(), kMAX_VString_Length);
    ASSERT_TRUE(s.SetMaxLength(100)); // above the current capacity: room is made
    EXPECT_EQ(s.GetMaxLength(), 100);
    EXPECT_GE(s.GetCapacity(), 100);
    // 2 + 98 units reach the maximum exactly, which is still allowed; the single unit after that
    // is refused.
    s.AppendString(Heap(98));
    EXPECT_EQ(s.GetLength(), 100);
    s.AppendUniChar('!');
    EXPECT_EQ(s.GetLength(), 100); // past the maximum: unchanged

    EXPECT_TRUE(s.SetMaxLength(kMAX_VString_Length));
    EXPECT_EQ(s.GetMaxLength(), kMAX_VString_Length);
    s.AppendUniChar('!');
    EXPECT_EQ(s.GetLength(), 101);

    EXPECT_FALSE(s.SetMaxLength(-1));
    // Raising the maximum makes room at once, so a size that cannot be allocated makes the call
    // fail and leaves the old maximum in force.
    EXPECT_FALSE(s.SetMaxLength(0x7FFFFFF0)); // no memory for that: stays free
    EXPECT_EQ(s.GetMaxLength(), kMAX_VString_Length);
    s.AppendUniChar('!');
    EXPECT_EQ(s.GetLength(), 102);
}

TEST(VStringState, MaximumBelowASharedBlockLeavesTheOtherOwnerIntact)
{
    VString a = Heap(40);
    VString b(a);
    // A maximum below the current length cuts the text to 10 units. As the block is shared, b has
    // to leave it first so that a keeps all 40.
    ASSERT_TRUE(b.SetMaxLength(10));
    EXPECT_EQ(b.GetLength(), 10);
    EXPECT_EQ(Access::Count(a), 1);
    EXPECT_EQ(a.GetLength(), 40);
    // The maximum belongs to the string and not to its text: the copy takes the 10 units but may
    // grow to 11.
    VString c(b);
    c.AppendUniChar('y');
    EXPECT_EQ(c.GetLength(), 11);
}

// ---------------------------------------------------------------------------
// Flat form and descriptor

TEST(VStringFlatForm, RoundTripsAndIgnoresTheTopBitOfTheLength)
{
    VString s("hello");
    // The flat form is a 4-byte length followed by two bytes per unit, with no terminator: 4 + 5 *
    // 2 = 14. A limit of 8 bytes leaves room for (8 - 4) / 2 = 2 units.
    EXPECT_EQ(s.GetSpace(), 14u);
    EXPECT_EQ(s.GetSpace(8), 8u);
    alignas(4) char buffer[32] = {};
    EXPECT_EQ(static_cast<char*>(s.WriteToPtr(buffer)), buffer + 14);
    EXPECT_EQ(VString::sInfo.GetSizeOfValueDataPtr(buffer), 14u);

    VString loaded;
    EXPECT_EQ(loaded.LoadFromPtr(buffer), buffer + 14);
    EXPECT_TRUE(loaded.EqualToStringRaw(s));

    // Only the length word is replaced. Without its top bit it reads 3, so the first three units
    // of the "hello" still in the buffer are loaded.
    const uint32_t flagged = 0x80000003;
    std::memcpy(buffer, &flagged, 4);
    loaded.LoadFromPtr(buffer);
    EXPECT_EQ(Units(loaded), U("hel"));

    char small[8];
    // When the text does not fit, the stored length must be that of the shortened text, 2 here, or
    // a reader would run past the 8 bytes.
    EXPECT_EQ(static_cast<char*>(s.WriteToPtr(small, false, 8)), small + 8);
    uint32_t written;
    std::memcpy(&written, small, 4);
    EXPECT_EQ(written, 2u);

    // Swapped in place and back.
    s.WriteToPtr(buffer);
    // The flag tells which order the data is in beforehand, since the length is needed to find the
    // units to swap. True means native order. On a little-endian machine the 5 moves from byte 0
    // to byte 3.
    VString::sInfo.ByteSwapPtr(buffer, true);
    EXPECT_EQ(static_cast<unsigned char>(buffer[3]), 5);
    VString swapped;
    // Loading with the flag swaps while reading and leaves the buffer as it was, so the next call
    // still finds swapped data to turn back.
    swapped.LoadFromPtr(buffer, true);
    EXPECT_EQ(Units(swapped), U("hello"));
    EXPECT_EQ(static_cast<char*>(VString::sInfo.ByteSwapPtr(buffer, false)), buffer + 14);
    // This form creates a new value of the string kind, which the caller has to delete.
    VValue* generated = VString::sInfo.LoadFromPtr(buffer);
    EXPECT_TRUE(static_cast<VString*>(generated)->EqualToStringRaw(s));
    delete generated;
}

// ---------------------------------------------------------------------------
// Value kind

TEST(VStringValue, CloneConversionAndKind)
{
    VStr<10> s("text");
    VValue* clone = s.Clone();
    ASSERT_NE(clone, nullptr);
    // The inline room of a VStr is a matter of storage only; its clone reports the same kind as a
    // plain string.
    EXPECT_EQ(clone->GetValueInfo(), &VString::sInfo);
    EXPECT_TRUE(static_cast<VString*>(clone)->EqualToStringRaw(s));
    delete clone;

    VString nullString(true);
    // Conversion returns a new object owned by the caller, and the null state has to survive it.
    VValueSingle* converted = nullString.ConvertTo(VK_STRING);
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(converted->IsNull());
    delete converted;

    VString target;
    s.GetValue(target);
    EXPECT_TRUE(target.EqualToStringRaw(s));
    VString appended("n=");
    appended.AppendValue(s);
    EXPECT_EQ(Units(appended), U("n=text"));
    VString sum = VString("ab") + VString("cd");
    EXPECT_EQ(Units(sum), U("abcd"));
}

} // namespace
} // namespace qurn
