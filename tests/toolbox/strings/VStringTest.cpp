#include "VString.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VCompareOptions.h"
#include "VStream.h"
#include "StPackedDictionaryKey.h"
#include "VValueBag.h"
#include "VDuration.h"
#include "VLong.h"
#include "VTime.h"
#include "VUUID.h"

namespace qurn {

// Reads the storage state that the tests check.
class VStringTestAccess {
public:
    static bool IsInline(const VString& s) { return s.IsInline(); }
    static int32_t Count(const VString& s)
    {
        if (s.IsInline() || (s.fFlags & VString::kFlagNotShareable) != 0)
            return 0;
        const int32_t* count =
            reinterpret_cast<const int32_t*>(s.fString + ((static_cast<int64_t>(s.fCapacity) + 2) & ~int64_t{1}));
        return std::atomic_ref<const int32_t>(*count).load();
    }
    static uint8_t Flags(const VString& s) { return s.fFlags; }
};

namespace {

using Access = VStringTestAccess;

std::u16string Units(const VString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.GetCPointer()), s.GetLength()); }

std::u16string U(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

VString Heap(int32_t inLength, uint16_t inUnit = 'x')
{
    VString s;
    for (int32_t i = 0; i < inLength; ++i)
        s.AppendUniChar(inUnit);
    return s;
}

// ---------------------------------------------------------------------------
// Storage and growth

TEST(VStringStorage, OneUnitLivesInASixteenUnitBlock)
{
    VString s;
    EXPECT_TRUE(Access::IsInline(s));
    EXPECT_EQ(s.GetCapacity(), 0);
    s.AppendUniChar('a');
    EXPECT_FALSE(Access::IsInline(s));
    EXPECT_EQ(s.GetCapacity(), 13);
    EXPECT_EQ(s.GetCPointer()[1], 0);
    EXPECT_EQ(Access::Count(s), 1);
}

TEST(VStringStorage, GrowthFollowsTheSlackRule)
{
    VString fifty = Heap(50);
    ASSERT_TRUE(fifty._ReallocBuffer(100, true));
    EXPECT_EQ(fifty.GetCapacity(), 157);
    EXPECT_EQ(Units(fifty), std::u16string(50, u'x'));

    VString s;
    ASSERT_TRUE(s._ReallocBuffer(125, true));
    ASSERT_EQ(s.GetCapacity(), 125);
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
    s.AppendUniChar('i');
    EXPECT_FALSE(Access::IsInline(s));
    EXPECT_EQ(Units(s), U("abcdefghi"));
    s.Truncate(2);
    EXPECT_EQ(Units(s), U("ab"));
}

TEST(VStringStorage, GrowthThatWouldOverflowFailsWithTheStringUnchanged)
{
    VString s("abc");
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
        b.SetUniChar(1, 'z');
        EXPECT_NE(b.GetCPointer(), a.GetCPointer());
        EXPECT_EQ(a.GetUniChar(1), 'x');
        EXPECT_EQ(b.GetUniChar(1), 'z');
        EXPECT_EQ(Access::Count(a), 1);
    }
    {
        VString c;
        c.FromString(a);
        EXPECT_EQ(Access::Count(a), 2);
    }
    // Back to one owner: the write happens in place.
    const uint16_t* before = a.GetCPointer();
    a.SetUniChar(2, 'q');
    EXPECT_EQ(a.GetCPointer(), before);
}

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
    EXPECT_EQ(Access::Count(shared), 1);
    EXPECT_EQ(Units(shared), std::u16string(40, u'x'));
}

TEST(VStringSharing, TruncatingASharedBlockToZeroReturnsInline)
{
    VString a = Heap(20);
    VString b(a);
    b.Truncate(0);
    EXPECT_TRUE(Access::IsInline(b));
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(Units(a), std::u16string(20, u'x'));
    EXPECT_EQ(Access::Count(a), 1);

    VString c(a);
    c.Truncate(-5);
    EXPECT_EQ(c.GetLength(), 0);
    EXPECT_EQ(c.GetCPointer()[0], 0);
}

TEST(VStringSharing, RetainBufferHandsOutACountedBlock)
{
    VStr<10> inlineText("hello");
    int32_t length = -1;
    int32_t capacity = -1;
    uint16_t* block = inlineText.RetainBuffer(&length, &capacity);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(capacity, 5);
    EXPECT_TRUE(Access::IsInline(inlineText));
    VInlineString record{length, block, capacity};
    {
        VString fromRecord(record);
        EXPECT_EQ(fromRecord.GetCPointer(), block);
        EXPECT_EQ(Units(fromRecord), U("hello"));
        fromRecord.AppendUniChar('!'); // copies before writing
        EXPECT_EQ(Units(fromRecord), U("hello!"));
    }
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(block), 5), U("hello"));
    VString::ReleaseRetainedBuffer(block, capacity);

    VString heap = Heap(20);
    uint16_t* shared = heap.RetainBuffer(&length, &capacity);
    EXPECT_EQ(shared, heap.GetCPointer());
    EXPECT_EQ(Access::Count(heap), 2);
    VString::ReleaseRetainedBuffer(shared, capacity);
    EXPECT_EQ(Access::Count(heap), 1);

    VString empty;
    EXPECT_EQ(empty.RetainBuffer(&length, &capacity), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(capacity, 0);
}

TEST(VStringSharing, SwapExchangesTexts)
{
    VString heap1 = Heap(20, 'a');
    VString heap2 = Heap(30, 'b');
    const uint16_t* p1 = heap1.GetCPointer();
    heap1.Swap(heap2);
    EXPECT_EQ(heap2.GetCPointer(), p1);
    EXPECT_EQ(Units(heap1), std::u16string(30, u'b'));

    VStr<5> small("hi");
    small.Swap(heap1);
    EXPECT_EQ(Units(small), std::u16string(30, u'b'));
    EXPECT_EQ(Units(heap1), U("hi"));
}

// ---------------------------------------------------------------------------
// Construction

TEST(VStringConstruction, WideTextKeepsCharactersAboveTheBasicPlane)
{
    VString s(L"a\U0001F600b");
    ASSERT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.GetUniChar(2), 0xD83D);
    EXPECT_EQ(s.GetUniChar(3), 0xDE00);

    const wchar_t withZero[] = {L'a', L'b', 0, L'c', L'd'};
    VString counted(withZero, 5);
    EXPECT_EQ(counted.GetLength(), 5);
    EXPECT_EQ(counted.GetUniChar(4), 'c');

    const wchar_t invalid[] = {0x110000, 0};
    EXPECT_EQ(VString(invalid).GetUniChar(1), 0xFFFD);

    VStr<8> constant(3, L"x\U00010000");
    EXPECT_EQ(constant.GetLength(), 3);
    EXPECT_EQ(constant.GetUniChar(2), 0xD800);
}

TEST(VStringConstruction, UTF8AndFourCharCodes)
{
    VString s("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Units(s), std::u16string(u"h\u00E9\u20AC\U0001F600"));
    EXPECT_EQ(Units(VString("a\xFFz")), std::u16string(u"a\uFFFDz"));
    EXPECT_EQ(Units(VOsTypeString('TEXT')), U("TEXT"));
    VString nullPointer(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullPointer.GetLength(), 0);
    EXPECT_FALSE(nullPointer.IsNull());
}

TEST(VStringConstruction, CallerBuffersKeepTheirTerminatorAndLength)
{
    uint16_t buffer[6] = {'a', 'b', 'c', 0, 'z', 'z'};
    VString s(buffer, static_cast<uint32_t>(sizeof(buffer)));
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetCapacity(), 5);
    s.AppendUniChar('d'); // written in the caller's buffer
    EXPECT_EQ(s.GetCPointer(), buffer);
    EXPECT_EQ(buffer[3], 'd');
    EXPECT_EQ(buffer[4], 0);

    uint16_t full[3] = {'x', 'y', 'z'}; // no zero unit inside the buffer
    VString copied(full, static_cast<uint32_t>(sizeof(full)));
    EXPECT_EQ(Units(copied), U("xyz"));
    EXPECT_EQ(copied.GetCPointer()[3], 0);
    EXPECT_EQ(full[2], 'z');

    uint16_t known[4] = {'p', 'q', 'r', 's'};
    VString two(known, 2, static_cast<uint32_t>(sizeof(known)));
    EXPECT_EQ(Units(two), U("pq"));
    EXPECT_EQ(two.GetCPointer()[2], 0);
    EXPECT_EQ(known[2], 'r'); // the caller's data stays as it was
    VString whole(known, 4, static_cast<uint32_t>(sizeof(known)));
    EXPECT_EQ(Units(whole), U("pqrs"));
    EXPECT_EQ(whole.GetCPointer()[4], 0);
    known[2] = 0;
    VString view(known, 2, static_cast<uint32_t>(sizeof(known)));
    EXPECT_EQ(view.GetCPointer(), known);

    VString none(static_cast<uint16_t*>(nullptr), 3, 8u);
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.GetLength(), 0);
}

TEST(VStringConstruction, NewStringCarriesItsInlineBuffer)
{
    VString* s = VString::NewString(40);
    ASSERT_NE(s, nullptr);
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
    EXPECT_TRUE(VString(true).IsNull());
}

TEST(VStringState, UnitsOutsideTheTextAnswerZero)
{
    VString s("abc");
    EXPECT_EQ(s.GetUniChar(0), 0);
    EXPECT_EQ(s.GetUniChar(4), 0);
    EXPECT_EQ(s.GetUniChar(3), 'c');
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
    s.AppendString(Heap(98));
    EXPECT_EQ(s.GetLength(), 100);
    s.AppendUniChar('!');
    EXPECT_EQ(s.GetLength(), 100); // past the maximum: unchanged

    EXPECT_TRUE(s.SetMaxLength(kMAX_VString_Length));
    EXPECT_EQ(s.GetMaxLength(), kMAX_VString_Length);
    s.AppendUniChar('!');
    EXPECT_EQ(s.GetLength(), 101);

    EXPECT_FALSE(s.SetMaxLength(-1));
    EXPECT_FALSE(s.SetMaxLength(0x7FFFFFF0)); // no memory for that: stays free
    EXPECT_EQ(s.GetMaxLength(), kMAX_VString_Length);
    s.AppendUniChar('!');
    EXPECT_EQ(s.GetLength(), 102);
}

TEST(VStringState, MaximumBelowASharedBlockLeavesTheOtherOwnerIntact)
{
    VString a = Heap(40);
    VString b(a);
    ASSERT_TRUE(b.SetMaxLength(10));
    EXPECT_EQ(b.GetLength(), 10);
    EXPECT_EQ(Access::Count(a), 1);
    EXPECT_EQ(a.GetLength(), 40);
    VString c(b);
    c.AppendUniChar('y');
    EXPECT_EQ(c.GetLength(), 11);
}

// ---------------------------------------------------------------------------
// Flat form and descriptor

TEST(VStringFlatForm, RoundTripsAndIgnoresTheTopBitOfTheLength)
{
    VString s("hello");
    EXPECT_EQ(s.GetSpace(), 14u);
    EXPECT_EQ(s.GetSpace(8), 8u);
    alignas(4) char buffer[32] = {};
    EXPECT_EQ(static_cast<char*>(s.WriteToPtr(buffer)), buffer + 14);
    EXPECT_EQ(VString::sInfo.GetSizeOfValueDataPtr(buffer), 14u);

    VString loaded;
    EXPECT_EQ(loaded.LoadFromPtr(buffer), buffer + 14);
    EXPECT_TRUE(loaded.EqualToStringRaw(s));

    const uint32_t flagged = 0x80000003;
    std::memcpy(buffer, &flagged, 4);
    loaded.LoadFromPtr(buffer);
    EXPECT_EQ(Units(loaded), U("hel"));

    char small[8];
    EXPECT_EQ(static_cast<char*>(s.WriteToPtr(small, false, 8)), small + 8);
    uint32_t written;
    std::memcpy(&written, small, 4);
    EXPECT_EQ(written, 2u);

    // Swapped in place and back.
    s.WriteToPtr(buffer);
    VString::sInfo.ByteSwapPtr(buffer, true);
    EXPECT_EQ(static_cast<unsigned char>(buffer[3]), 5);
    VString swapped;
    swapped.LoadFromPtr(buffer, true);
    EXPECT_EQ(Units(swapped), U("hello"));
    EXPECT_EQ(static_cast<char*>(VString::sInfo.ByteSwapPtr(buffer, false)), buffer + 14);
    VValue* generated = VString::sInfo.LoadFromPtr(buffer);
    EXPECT_TRUE(static_cast<VString*>(generated)->EqualToStringRaw(s));
    delete generated;
}

// ---------------------------------------------------------------------------
// Editing

TEST(VStringEditing, InsertRemoveReplaceAndSubStrings)
{
    struct Case {
        const char* name;
        std::function<void(VString&)> edit;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"insert at start", [](VString& s) { s.Insert(VString("XY"), 1); }, "XYabcde"},
        {"insert inside", [](VString& s) { s.Insert(VString("XY"), 3); }, "abXYcde"},
        {"insert past the end appends", [](VString& s) { s.Insert(VString("XY"), 6); }, "abcdeXY"},
        {"insert at 0 does nothing", [](VString& s) { s.Insert(VString("XY"), 0); }, "abcde"},
        {"insert unit", [](VString& s) { s.Insert(uint16_t('!'), 2); }, "a!bcde"},
        {"insert zero unit does nothing", [](VString& s) { s.Insert(uint16_t(0), 2); }, "abcde"},
        {"remove inside", [](VString& s) { s.Remove(2, 2); }, "ade"},
        {"remove past the end", [](VString& s) { s.Remove(4, 10); }, "abc"},
        {"remove outside", [](VString& s) { s.Remove(6, 1); }, "abcde"},
        {"remove negative count", [](VString& s) { s.Remove(1, -1); }, "abcde"},
        {"replace same length", [](VString& s) { s.Replace(VString("XY"), 2, 2); }, "aXYde"},
        {"replace longer", [](VString& s) { s.Replace(VString("WXYZ"), 2, 1); }, "aWXYZcde"},
        {"replace shorter", [](VString& s) { s.Replace(VString("W"), 2, 3); }, "aWe"},
        {"replace at the tail", [](VString& s) { s.Replace(VString("XY"), 5, 3); }, "abcdXY"},
        {"replace count 0", [](VString& s) { s.Replace(VString("XY"), 2, 0); }, "abcde"},
        {"substring", [](VString& s) { s.SubString(2, 3); }, "bcd"},
        {"substring cut at end", [](VString& s) { s.SubString(4, 10); }, "de"},
        {"substring past end is empty", [](VString& s) { s.SubString(6, 2); }, ""},
        {"substring bad position", [](VString& s) { s.SubString(7, 2); }, "abcde"},
        {"truncate", [](VString& s) { s.Truncate(2); }, "ab"},
        {"append itself", [](VString& s) { s.AppendString(s); }, "abcdeabcde"},
        {"insert itself", [](VString& s) { s.Insert(s, 2); }, "aabcdebcde"},
        {"replace by itself", [](VString& s) { s.Replace(s, 2, 1); }, "aabcdecde"},
        {"from unit", [](VString& s) { s.FromUniChar('q'); }, "q"},
        {"from zero unit clears", [](VString& s) { s.FromUniChar(0); }, ""},
        {"exchange units", [](VString& s) { s.Exchange(uint16_t('c'), uint16_t('C')); }, "abCde"},
    };
    for (const Case& c : cases) {
        // On a shared heap block: the second owner must keep its text.
        VString s("abcde");
        VString shared(s);
        c.edit(s);
        EXPECT_EQ(Units(s), U(c.result)) << c.name;
        EXPECT_EQ(Units(shared), U("abcde")) << c.name;
        // In an inline buffer.
        VStr<16> inlineText("abcde");
        c.edit(inlineText);
        EXPECT_EQ(Units(inlineText), U(c.result)) << c.name << " (inline)";
    }
}

TEST(VStringEditing, RemoveOfNothingStillMarksDirty)
{
    VString s("abc");
    s.SetDirty(false);
    s.Remove(2, 0);
    EXPECT_TRUE(s.IsDirty());
    EXPECT_EQ(Units(s), U("abc"));
}

TEST(VStringEditing, GetSubStringIntoAnotherString)
{
    VString s("abcdef");
    VString target("keep");
    s.GetSubString(2, 3, target);
    EXPECT_EQ(Units(target), U("bcd"));
    s.GetSubString(5, 10, target);
    EXPECT_EQ(Units(target), U("ef"));
    s.GetSubString(1, 0, target);
    EXPECT_EQ(target.GetLength(), 0);
    target.FromString(VString("x"));
    s.GetSubString(0, 5, target);
    EXPECT_EQ(target.GetLength(), 0);
    s.GetSubString(2, 2, s);
    EXPECT_EQ(Units(s), U("bc"));
}

TEST(VStringEditing, WhiteSpace)
{
    VString s(" \t a b \t ");
    VString trimmed(s);
    trimmed.TrimeSpaces();
    EXPECT_EQ(Units(trimmed), U("\t a b \t"));
    int32_t leading = -1;
    int32_t trailing = -1;
    s.RemoveWhiteSpaces(true, true, &leading, &trailing);
    EXPECT_EQ(Units(s), U("a b"));
    EXPECT_EQ(leading, 3);
    EXPECT_EQ(trailing, 3);

    VString only("   ");
    only.TrimeSpaces();
    EXPECT_EQ(only.GetLength(), 0);

    VString right("x  ");
    int32_t untouched = -1;
    right.RemoveWhiteSpaces(false, true, &untouched, &trailing);
    EXPECT_EQ(untouched, -1);
    EXPECT_EQ(trailing, 2);
    EXPECT_EQ(Units(right), U("x"));
}

TEST(VStringEditing, CaseAndNormalisation)
{
    VString s("Stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9");
    VString upper(s);
    upper.ToUpperCase();
    EXPECT_EQ(Units(upper), std::u16string(u"STRASSE \u00C9T\u00C9")); // grows by one unit
    upper.ToLowerCase();
    EXPECT_EQ(Units(upper), std::u16string(u"strasse \u00E9t\u00E9"));

    VString composed("\xC3\xA9"); // U+00E9
    composed.Decompose();
    EXPECT_EQ(Units(composed), std::u16string(u"e\u0301"));
    composed.Compose();
    EXPECT_EQ(Units(composed), std::u16string(u"\u00E9"));

    VString nullString(true);
    nullString.ToUpperCase();
    EXPECT_TRUE(nullString.IsNull());
}

TEST(VStringEditing, LineEnds)
{
    const std::u16string mixed = u"a\rb\nc\r\nd";
    struct Case {
        ECarriageReturnMode mode;
        std::u16string result;
    };
    for (const Case& c : {Case{eCRM_CRLF, u"a\r\nb\r\nc\r\nd"}, Case{eCRM_CR, u"a\rb\rc\rd"},
                          Case{eCRM_LF, u"a\nb\nc\nd"}, Case{eCRM_NATIVE, mixed}}) {
        VString s(reinterpret_cast<const uint16_t*>(mixed.c_str()));
        s.SetDirty(false);
        s.ConvertCarriageReturns(c.mode);
        EXPECT_EQ(Units(s), c.result) << c.mode;
        EXPECT_FALSE(s.IsDirty());
    }
    // Units that are no line end survive, 0xFFFF and embedded zeros included.
    const uint16_t odd[] = {'a', 0xFFFF, '\n', 0, 'b', '\r'};
    VString s;
    s.AppendUniChars(odd, 6);
    s.ConvertCarriageReturns(eCRM_CRLF);
    const uint16_t expected[] = {'a', 0xFFFF, '\r', '\n', 0, 'b', '\r', '\n'};
    ASSERT_EQ(s.GetLength(), 8);
    EXPECT_EQ(std::memcmp(s.GetCPointer(), expected, sizeof(expected)), 0);

    EXPECT_EQ(VString("ab\r").GetCarriageReturnMode(eCRM_LF), eCRM_CR);
    EXPECT_EQ(VString("a\r\nb").GetCarriageReturnMode(eCRM_LF), eCRM_CRLF);
    EXPECT_EQ(VString("a\nb\r").GetCarriageReturnMode(eCRM_CR), eCRM_LF);
    EXPECT_EQ(VString("ab").GetCarriageReturnMode(eCRM_NATIVE), eCRM_NATIVE);
}

TEST(VStringEditing, ExchangeUnitsAndPatterns)
{
    VString banana("banana");
    banana.Exchange(uint16_t('a'), uint16_t('b'), 1, kMAX_VString_Length);
    EXPECT_EQ(Units(banana), U("bbnbnb"));
    VString limited("banana");
    limited.Exchange(uint16_t('a'), uint16_t('o'), 3, 1);
    EXPECT_EQ(Units(limited), U("banona"));

    VString text("one TWO two");
    text.Exchange(VString("two"), VString("2"), 1, -1, false);
    EXPECT_EQ(Units(text), U("one 2 2"));
    VString sensitive("one TWO two");
    sensitive.Exchange(VString("two"), VString("2"), 1, -1, true);
    EXPECT_EQ(Units(sensitive), U("one TWO 2"));

    VString raw("aaaa");
    raw.ExchangeRawString(VString("a"), VString("aa"), 1, -1);
    EXPECT_EQ(Units(raw), U("aaaaaaaa"));
    VString counted("x.x.x");
    counted.ExchangeRawString(VString("."), VString(""), 1, 1);
    EXPECT_EQ(Units(counted), U("xx.x"));

    // An empty pattern with no limit ends at once.
    VString unchanged("abc");
    unchanged.ExchangeRawString(VString(""), VString(""), 1, -1);
    unchanged.Exchange(VString(""), VString("z"), 1, -1);
    EXPECT_EQ(Units(unchanged), U("abc"));

    VString self("abab");
    self.ExchangeRawString(self, VString("x"));
    EXPECT_EQ(Units(self), U("x"));
}

TEST(VStringEditing, SplitAndJoin)
{
    struct Case {
        const char* text;
        bool keepEmpty;
        bool trim;
        std::vector<std::string> parts;
        bool found;
    };
    const std::vector<Case> cases = {
        {",a,,b,", false, false, {"a", "b"}, true},
        {",a,,b,", true, false, {"", "a", "", "b", ""}, true},
        {" a , b ", false, true, {"a", "b"}, true},
        {"abc", false, false, {"abc"}, false},
        {"", true, false, {""}, false},
        {"", false, false, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<VString> parts{VString("stale")};
        EXPECT_EQ(VString(c.text).GetSubStrings(uint16_t(','), parts, c.keepEmpty, c.trim), c.found) << c.text;
        ASSERT_EQ(parts.size(), c.parts.size()) << c.text;
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(Units(parts[i]), U(c.parts[i].c_str())) << c.text << " part " << i;
    }

    std::vector<VString> parts;
    EXPECT_TRUE(VString("a::b::").GetSubStrings(VString("::"), parts, true));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Units(parts[1]), U("b"));
    EXPECT_EQ(parts[2].GetLength(), 0);
    EXPECT_FALSE(VString("abc").GetSubStrings(VString(""), parts));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_FALSE(VString("").GetSubStrings(VString(","), parts, true));
    EXPECT_TRUE(parts.empty());

    VString joined("old");
    EXPECT_TRUE(joined.Join({VString("a"), VString(""), VString("bc")}, '/'));
    EXPECT_EQ(Units(joined), U("a//bc"));
    EXPECT_TRUE(joined.Join({joined, joined}, '+'));
    EXPECT_EQ(Units(joined), U("a//bc+a//bc"));
    EXPECT_TRUE(joined.Join({}, '/'));
    EXPECT_EQ(joined.GetLength(), 0);
}

// ---------------------------------------------------------------------------
// Searching

TEST(VStringSearching, FindUnitsAndTexts)
{
    VString s("abcABCabc");
    EXPECT_EQ(s.Find(VString("ABC")), 1);
    EXPECT_EQ(s.Find(VString("ABC"), 1, true), 4);
    EXPECT_EQ(s.Find(VString("abc"), 2, true), 7);
    EXPECT_EQ(s.Find(VString("xyz")), 0);
    EXPECT_EQ(s.Find(VString("a"), 11), 0);
    EXPECT_EQ(s.FindUniChar('c'), 3);
    EXPECT_EQ(s.FindUniChar('c', 4), 9);
    EXPECT_EQ(s.FindUniChar('a', 100, true), 7);
    EXPECT_EQ(s.FindUniChar('a', -3), 1);
    EXPECT_EQ(VString().FindUniChar('a'), 0);
    EXPECT_TRUE(s.BeginsWith(VString("ABCa")));
    EXPECT_FALSE(s.BeginsWith(VString("ABCa"), true));
    EXPECT_TRUE(s.EndsWith(VString("Cabc")));
    EXPECT_TRUE(s.EndsWith(VString("")));
}

TEST(VStringSearching, RawSearchMatchesAPlainScan)
{
    const uint16_t empty[] = {0};
    EXPECT_EQ(VString::FindRawString(empty, 0, empty, 0), 1);
    // Long and short patterns, repetitive texts: compare with a plain scan.
    for (int32_t patternLength : {1, 3, 255, 256, 300}) {
        std::vector<uint16_t> text(2000, 'a');
        std::vector<uint16_t> pattern(static_cast<size_t>(patternLength), 'a');
        pattern.back() = 'b';
        text[1500] = 'b';
        int32_t expected = 0;
        for (int32_t i = 0; i + patternLength <= 2000 && expected == 0; ++i) {
            if (std::equal(pattern.begin(), pattern.end(), text.begin() + i))
                expected = i + 1;
        }
        EXPECT_EQ(VString::FindRawString(text.data(), 2000, pattern.data(), patternLength), expected)
            << patternLength;
    }
}

// ---------------------------------------------------------------------------
// Comparison

TEST(VStringComparison, CaseAndExactness)
{
    VString a("abc");
    VString upper("ABC");
    EXPECT_EQ(a.CompareToString(upper), CR_EQUAL);
    EXPECT_EQ(a.CompareToString(upper, true), CR_BIGGER);
    EXPECT_TRUE(a.EqualToString(upper));
    EXPECT_FALSE(a.EqualToString(upper, true));
    EXPECT_FALSE(a.EqualToStringRaw(upper));
    EXPECT_EQ(VString("ab").CompareToString(a), CR_SMALLER);
    EXPECT_EQ(VString().CompareToString(VString()), CR_EQUAL);
    EXPECT_EQ(a.CompareTo(upper), CR_EQUAL);
    EXPECT_TRUE(a.EqualTo(upper));
    EXPECT_TRUE(a.EqualToString_Like(VString("a@")));
    EXPECT_EQ(a.CompareToString_Like(VString("@c")), CR_EQUAL);
}

TEST(VStringComparison, EmbeddedZerosCount)
{
    const uint16_t first[] = {'a', 'b', 0, 'c'};
    const uint16_t second[] = {'a', 'b', 0, 'd'};
    VString s1;
    s1.AppendUniChars(first, 4);
    VString s2;
    s2.AppendUniChars(second, 4);
    EXPECT_FALSE(s1.EqualToString(s2, true));
    EXPECT_EQ(s1.CompareToString(s2, true), CR_SMALLER);
    EXPECT_FALSE(s1.EqualToStringRaw(s2));
    EXPECT_FALSE(s1.EqualToUSASCIICString("ab"));
    EXPECT_TRUE(VString("ab").EqualToUSASCIICString("ab"));
    EXPECT_FALSE(VString("ab").EqualToUSASCIICString("abc"));
    EXPECT_FALSE(VString("abc").EqualToUSASCIICString("ab"));
    EXPECT_TRUE(VString().EqualToUSASCIICString(nullptr));
}

TEST(VStringComparison, SameKindAndFlatForms)
{
    VString abc("abc");
    VString ab("ab");
    alignas(4) char flatAbc[16];
    alignas(4) char flatAb[16];
    abc.WriteToPtr(flatAbc);
    ab.WriteToPtr(flatAb);

    EXPECT_EQ(abc.CompareToSameKind(&ab), CR_BIGGER);
    EXPECT_EQ(abc.CompareBeginingToSameKind(&ab), CR_EQUAL);
    EXPECT_EQ(ab.CompareBeginingToSameKind(&abc), CR_SMALLER);
    EXPECT_TRUE(abc.EqualToSameKind(&abc));
    EXPECT_EQ(abc.CompareToSameKindPtr(flatAb), CR_BIGGER);
    EXPECT_EQ(abc.Swap_CompareToSameKindPtr(flatAb), CR_SMALLER);
    EXPECT_EQ(abc.CompareBeginingToSameKindPtr(flatAb), CR_EQUAL);
    EXPECT_EQ(ab.IsTheBeginingToSameKindPtr(flatAbc), CR_EQUAL);
    EXPECT_TRUE(abc.EqualToSameKindPtr(flatAbc));
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToData(flatAbc, flatAb), CR_BIGGER);
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToDataBegining(flatAbc, flatAb), CR_EQUAL);

    VCompareOptions options;
    options.SetBeginsWith(true);
    EXPECT_EQ(abc.CompareToSameKindWithOptions(&ab, options), CR_EQUAL);
    EXPECT_NE(ab.CompareToSameKindWithOptions(&abc, options), CR_EQUAL);
    EXPECT_EQ(abc.CompareToSameKindPtrWithOptions(flatAb, options), CR_EQUAL);
    EXPECT_EQ(ab.CompareToSameKindPtrWithOptions(flatAbc, options), CR_EQUAL);
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToDataWithOptions(flatAb, flatAbc, options), CR_EQUAL);

    VCompareOptions like;
    like.SetLike(true);
    VString pattern("a@");
    EXPECT_EQ(abc.CompareToSameKindWithOptions(&pattern, like), CR_EQUAL);
    EXPECT_TRUE(abc.EqualToSameKindWithOptions(&pattern, like));
    like.SetDiacritical(true);
    VString upperPattern("A@");
    EXPECT_FALSE(abc.EqualToSameKindWithOptions(&upperPattern, like));

    // A flat form that does not lie on a 2-byte boundary.
    alignas(4) char shifted[17];
    abc.WriteToPtr(shifted + 1);
    EXPECT_TRUE(abc.EqualToSameKindPtr(shifted + 1));
    // A missing form reads as the empty text.
    EXPECT_EQ(abc.CompareToSameKindPtr(nullptr), CR_BIGGER);
    EXPECT_TRUE(VString().EqualToSameKindPtr(nullptr));
}

TEST(VStringValue, CloneConversionAndKind)
{
    VStr<10> s("text");
    VValue* clone = s.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetValueInfo(), &VString::sInfo);
    EXPECT_TRUE(static_cast<VString*>(clone)->EqualToStringRaw(s));
    delete clone;

    VString nullString(true);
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

// ---------------------------------------------------------------------------
// Encodings and stream form

// A stream over a byte vector; with fUnknownSize it cannot tell its size,
// like a socket.
class BytesStream : public VStream {
public:
    explicit BytesStream(std::vector<uint8_t> inData = {}, bool inUnknownSize = false)
        : fData(std::move(inData)), fUnknownSize(inUnknownSize)
    {
    }
    std::vector<uint8_t> fData;
    bool fUnknownSize;

protected:
    VError DoPutData(const void* inBuffer, uint32_t inCount) override
    {
        const size_t pos = static_cast<size_t>(GetPos());
        if (fData.size() < pos + inCount)
            fData.resize(pos + inCount);
        std::memcpy(fData.data() + pos, inBuffer, inCount);
        return VE_OK;
    }
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        const size_t pos = static_cast<size_t>(GetPos());
        const size_t left = pos < fData.size() ? fData.size() - pos : 0;
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(left, ioCount));
        std::memcpy(outBuffer, fData.data() + pos, count);
        const bool shortRead = count < ioCount;
        ioCount = count;
        return shortRead ? VE_STREAM_EOF : VE_OK;
    }
    int64_t DoGetSize() override { return fUnknownSize ? -1 : static_cast<int64_t>(fData.size()); }
    VError DoSetSize(int64_t inSize) override
    {
        fData.resize(static_cast<size_t>(inSize));
        return VE_OK;
    }
};

std::vector<uint8_t> Written(const VString& inText, bool inBigEndian)
{
    BytesStream stream;
    stream.SetNeedSwap(inBigEndian);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(inText.WriteToStream(&stream), VE_OK);
    stream.CloseWriting();
    return stream.fData;
}

TEST(VStringStream, WritesTheNegatedLengthThenTheUnits)
{
    EXPECT_EQ(Written(VString("ab"), false), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x61, 0x00, 0x62, 0x00}));
    EXPECT_EQ(Written(VString("ab"), true), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x61, 0x00, 0x62}));
    EXPECT_EQ(Written(VString(), false), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Written(VString(true), false), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(VString("ab").GetSizeInStream(), 8u);

    for (bool bigEndian : {false, true}) {
        const VString original(L"h\u00e9llo \U0001F600");
        BytesStream stream(Written(original, bigEndian));
        stream.SetNeedSwap(bigEndian);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        VString back(true);
        EXPECT_EQ(back.ReadFromStream(&stream), VE_OK);
        EXPECT_TRUE(back.EqualToStringRaw(original));
        EXPECT_FALSE(back.IsNull());
    }

    BytesStream empty({0, 0, 0, 0});
    ASSERT_EQ(empty.OpenReading(), VE_OK);
    VString back("old");
    back.SetNull(true);
    EXPECT_EQ(back.ReadFromStream(&empty), VE_OK);
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_FALSE(back.IsNull());
}

TEST(VStringStream, ReadsTheOlderForm)
{
    // Length 2, tag 2 (UTF-16), the units a and b and a zero unit, then a
    // current-form 'c' to show the stream stays in step.
    BytesStream utf16({2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'c', 0});
    ASSERT_EQ(utf16.OpenReading(), VE_OK);
    VString s;
    EXPECT_EQ(s.ReadFromStream(&utf16), VE_OK);
    EXPECT_EQ(Units(s), U("ab"));
    EXPECT_EQ(s.ReadFromStream(&utf16), VE_OK);
    EXPECT_EQ(Units(s), U("c"));

    // Another tag: n + 1 bytes are skipped and the string is left alone.
    BytesStream other({2, 0, 0, 0, 7, 0, 0, 0, 'x', 'y', 0, 0xFF, 0xFF, 0xFF, 0xFF, 'd', 0});
    ASSERT_EQ(other.OpenReading(), VE_OK);
    VString kept("kept");
    EXPECT_EQ(kept.ReadFromStream(&other), VE_OK);
    EXPECT_EQ(Units(kept), U("kept"));
    EXPECT_EQ(kept.ReadFromStream(&other), VE_OK);
    EXPECT_EQ(Units(kept), U("d"));
}

TEST(VStringStream, RefusesLengthsTheStreamCannotHold)
{
    // The lowest 32-bit value, whose negation does not fit, and a length far
    // beyond the stream's bytes.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0x00, 0x00, 0x00, 0x80, 'a', 0},
                                              std::vector<uint8_t>{0x00, 0x00, 0x00, 0xF0, 'a', 0}}) {
        BytesStream stream(bytes);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        VString s("previous");
        EXPECT_NE(s.ReadFromStream(&stream), VE_OK);
        EXPECT_TRUE(s.IsEmpty());
    }

    // A stream that cannot tell its size: the text grows with the units that
    // really arrive, and the end of data is reported.
    BytesStream socketLike({0x00, 0x00, 0x00, 0xF0, 'a', 0, 'b', 0}, true);
    ASSERT_EQ(socketLike.OpenReading(), VE_OK);
    VString s;
    EXPECT_EQ(s.ReadFromStream(&socketLike), VE_STREAM_EOF);
    EXPECT_EQ(Units(s), U("ab"));

    // One unit too many for a stream that knows its size.
    BytesStream shortStream({0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0});
    ASSERT_EQ(shortStream.OpenReading(), VE_OK);
    EXPECT_EQ(s.ReadFromStream(&shortStream), VE_STREAM_EOF);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(VStringBlocks, DecodesFromCharacterSets)
{
    const char utf8[] = "h\xC3\xA9\xF0\x9F\x98\x80";
    VString s(utf8, static_cast<uint32_t>(std::strlen(utf8)), VTC_UTF_8);
    EXPECT_EQ(Units(s), u"h\u00e9\U0001F600");

    const uint16_t units[] = {'a', 'b', 'c'};
    s.FromBlock(units, 5, VTC_UTF_16); // the odd byte is dropped
    EXPECT_EQ(Units(s), U("ab"));
    s.AppendBlock(units + 2, 2, VTC_UTF_16);
    EXPECT_EQ(Units(s), U("abc"));

    const uint32_t wide[] = {'x', 0x1F600};
    s.FromBlock(wide, sizeof(wide), VTC_WCHAR_T);
    EXPECT_EQ(Units(s), u"x\U0001F600");

    const uint8_t withBOM[] = {0xFE, 0xFF, 0x00, 'o', 0x00, 'k'};
    s.FromBlockWithOptionalBOM(withBOM, sizeof(withBOM), VTC_UTF_8);
    EXPECT_EQ(Units(s), U("ok"));
    const char latin[] = "caf\xE9";
    s.FromBlockWithOptionalBOM(latin, 4, VTC_Win32Ansi);
    EXPECT_EQ(Units(s), u"caf\u00e9");

    // A UTF-8 character cut off at the end stands as one replacement character.
    s.FromBlock("a\xE2\x82", 3, VTC_UTF_8);
    EXPECT_EQ(Units(s), u"a\uFFFD");
    s.FromBlock(nullptr, 10, VTC_UTF_8);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(VStringBlocks, ToBlockStaysInsideTheBuffer)
{
    const VString text(L"h\u00e9llo");
    char buffer[16];
    bool truncated = true;
    EXPECT_EQ(text.ToBlock(buffer, sizeof(buffer), VTC_UTF_8, true, false, &truncated), 6u);
    EXPECT_STREQ(buffer, "h\xC3\xA9llo");
    EXPECT_FALSE(truncated);

    EXPECT_EQ(text.ToBlock(buffer, sizeof(buffer), VTC_UTF_8, false, true), 6u);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(std::memcmp(buffer + 1, "h\xC3\xA9llo", 6), 0);

    // Buffers too small for the terminator and prefix: nothing is written,
    // and the truncation is reported.
    for (uint32_t size : {0u, 1u}) {
        for (CharSet set : {VTC_UTF_8, VTC_UTF_16}) {
            std::memset(buffer, 0x55, sizeof(buffer));
            truncated = false;
            EXPECT_EQ(text.ToBlock(buffer + 4, size, set, true, true, &truncated), 0u);
            EXPECT_TRUE(truncated);
            for (char c : buffer)
                EXPECT_EQ(c, 0x55);
        }
    }
    std::memset(buffer, 0x55, sizeof(buffer));
    EXPECT_EQ(text.ToBlock(buffer, 4, VTC_UTF_8, true, false, &truncated), 3u);
    EXPECT_TRUE(truncated);
    EXPECT_STREQ(buffer, "h\xC3\xA9");
    EXPECT_EQ(buffer[4], 0x55);

    uint16_t units[8];
    EXPECT_EQ(text.ToBlock(units, sizeof(units), VTC_UTF_16, true, true), 10u);
    EXPECT_EQ(units[0], 5);
    EXPECT_EQ(units[2], 0xE9);
    EXPECT_EQ(units[6], 0);

    // A count that the prefix byte cannot hold.
    std::vector<char> big(400);
    const VString longText = Heap(300);
    EXPECT_EQ(longText.ToBlock(big.data(), static_cast<uint32_t>(big.size()), VTC_UTF_8, false, true, &truncated), 0u);
    EXPECT_EQ(big[0], 0);
    EXPECT_TRUE(truncated);
}

TEST(VStringXML, EntitiesBothWays)
{
    VString s("a<b & 'c'");
    s.TranscodeToXML(false);
    EXPECT_EQ(Units(s), U("a&lt;b &amp; &apos;c&apos;"));
    s.TranscodeFromXML();
    EXPECT_EQ(Units(s), U("a<b & 'c'"));

    const uint16_t controls[] = {1, 9, 10, 13, 0x1F, 0x7F, '"', '>'};
    s.FromUniChars(controls, 8);
    VString kept(s);
    s.TranscodeToXML(true);
    EXPECT_EQ(Units(s), u"&#x01;\t\n\r&#x1F;&#x7F;&quot;&gt;");
    s.TranscodeFromXML();
    EXPECT_TRUE(s.EqualToStringRaw(kept));
    kept.TranscodeToXML(false);
    EXPECT_EQ(Units(kept), u"\u0001\t\n\r\u001F\u007F&quot;&gt;");

    struct Case {
        const char* fXML;
        std::u16string fText;
    };
    const Case cases[] = {
        {"&#x1F600;", u"\U0001F600"},      // above U+FFFF: a surrogate pair
        {"&#128512;", u"\U0001F600"},      // decimal
        {"&#x41;&#66;", u"AB"},
        {"&#xZZ; &#; &#x41 &foo; &amp", u"&#xZZ; &#; &#x41 &foo; &amp"},
        {"&#x110000; &#0; &#xD800;", u"&#x110000; &#0; &#xD800;"}, // no Unicode characters
    };
    for (const Case& c : cases) {
        VString xml(c.fXML);
        EXPECT_TRUE(xml.FromXMLString(VString(c.fXML)));
        EXPECT_EQ(Units(xml), c.fText) << c.fXML;
    }

    VString out;
    VString(L"\U0001F600<").GetXMLString(out);
    EXPECT_EQ(Units(out), u"\U0001F600&lt;");
}

TEST(VStringJSON, EscapesBothWays)
{
    const uint16_t units[] = {'a', '"', 'b', '\n'};
    VString s;
    s.FromUniChars(units, 4);
    VString json;
    EXPECT_EQ(s.GetJSONString(json, kJSONQuoted), VE_OK);
    EXPECT_EQ(Units(json), U("\"a\\\"b\\n\""));

    const uint16_t controls[] = {8, 9, 11, 12, 13, 0x7F, '\\', '/', 0xE9};
    s.FromUniChars(controls, 9);
    EXPECT_EQ(s.GetJSONString(json), VE_OK);
    EXPECT_EQ(Units(json), u"\\b\\t\\u000B\\f\\r\\u007F\\\\/\u00e9");
    VString back;
    EXPECT_EQ(back.FromJSONString(json), VE_OK);
    EXPECT_TRUE(back.EqualToStringRaw(s));

    // Characters above U+FFFF pass as their surrogate pair, and escaped pairs
    // come back as the character.
    VString emoji(L"x\U0001F600");
    EXPECT_EQ(emoji.GetJSONString(json), VE_OK);
    EXPECT_EQ(Units(json), u"x\U0001F600");
    EXPECT_EQ(back.FromJSONString(VString("\\ud83d\\uDE00!")), VE_OK);
    EXPECT_EQ(Units(back), u"\U0001F600!");

    EXPECT_EQ(back.FromJSONString(VString("a\\u0041")), VE_OK);
    EXPECT_EQ(Units(back), U("aA"));
    EXPECT_EQ(back.FromJSONString(VString("\\q\\u00")), VE_OK);
    EXPECT_EQ(Units(back), U("qu00"));
    EXPECT_EQ(back.FromJSONString(VString("a\\")), VE_OK);
    EXPECT_EQ(Units(back), U("a"));

    EXPECT_EQ(VString("a\"b").GetJSONString(json, kJSONNoEscape | kJSONQuoted), VE_OK);
    EXPECT_EQ(Units(json), U("\"a\"b\""));
    EXPECT_EQ(back.FromJSONString(VString("\\n"), kJSONNoEscape), VE_OK);
    EXPECT_EQ(Units(back), U("\\n"));
    // The target may be the string itself.
    VString self("q\"");
    EXPECT_EQ(self.GetJSONString(self, kJSONQuoted), VE_OK);
    EXPECT_EQ(Units(self), U("\"q\\\"\""));
}

TEST(VStringOtherForms, HashBase64AndByteStrings)
{
    EXPECT_EQ(VString().GetHashValue(), 0u);
    EXPECT_EQ(VString("a").GetHashValue(), 1062u);
    EXPECT_EQ(VString("abc").GetHashValue(), 516202353u);
    EXPECT_EQ(VString("abcdefghijklmnopq").GetHashValue(), VString("abcdefghXjklmnopq").GetHashValue());
    EXPECT_NE(VString("abcdefghijklmnop").GetHashValue(), VString("abcdefghXjklmnop").GetHashValue());

    VString s;
    EXPECT_TRUE(s.EncodeBase64("hello", 5));
    EXPECT_EQ(Units(s), U("aGVsbG8="));
    VMemoryBuffer<1024, 2, 1048576> bytes;
    EXPECT_TRUE(s.DecodeBase64(bytes));
    EXPECT_EQ(std::string(bytes.GetDataPtr(), bytes.GetDataPtr() + bytes.GetDataSize()), "hello");

    VString text(L"\u00e9t\u00e9");
    EXPECT_TRUE(text.EncodeBase64(VTC_UTF_8));
    EXPECT_EQ(Units(text), U("w6l0w6k="));
    EXPECT_TRUE(text.DecodeBase64(VTC_UTF_8));
    EXPECT_EQ(Units(text), u"\u00e9t\u00e9");

    VString bad(L"aGVs\u00e9G8=");
    EXPECT_FALSE(bad.DecodeBase64(bytes));
    EXPECT_EQ(bytes.GetDataSize(), 0u);
    EXPECT_FALSE(VString("a?==").DecodeBase64(bytes));
    VString empty;
    EXPECT_TRUE(empty.DecodeBase64(VTC_UTF_8));
    EXPECT_TRUE(VString("aGk=").DecodeBase64(bytes));
    EXPECT_TRUE(empty.DecodeBase64(bytes)); // empty text: no bytes, success
    EXPECT_EQ(bytes.GetDataSize(), 0u);
    EXPECT_TRUE(VString(" \r\n").DecodeBase64(bytes));
    EXPECT_EQ(bytes.GetDataSize(), 0u);

    uint8_t pascal[8];
    VString::CStringToPString("hello world", pascal, sizeof(pascal));
    EXPECT_EQ(pascal[0], 7);
    EXPECT_EQ(std::memcmp(pascal + 1, "hello w", 7), 0);
    char c[5];
    VString::PStringToCString(pascal, c, sizeof(c));
    EXPECT_STREQ(c, "hell");
    uint8_t copy[4];
    VString::PStringCopy(pascal, copy, sizeof(copy));
    EXPECT_EQ(std::memcmp(copy, pascal, 4), 0);

    char dump[8];
    int32_t size = sizeof(dump);
    EXPECT_EQ(VString("abcdef").DebugDump(dump, size), VTC_UTF_16);
    EXPECT_EQ(size, 6);
    EXPECT_TRUE(VString("abc").IsStringValid());
    EXPECT_TRUE(Heap(40).IsStringValid());
}

// ---------------------------------------------------------------------------
// Numbers and formatting

TEST(VStringNumbers, DecimalAndHexText)
{
    VString s;
    s.FromLong(INT32_MIN);
    EXPECT_EQ(Units(s), U("-2147483648"));
    s.FromLong8(INT64_MIN);
    EXPECT_EQ(Units(s), U("-9223372036854775808"));
    s.FromLong(0);
    EXPECT_EQ(Units(s), U("0"));
    s.FromULong8(UINT64_MAX);
    EXPECT_EQ(Units(s), U("18446744073709551615"));
    s.FromByte(-5);
    EXPECT_EQ(Units(s), U("-5"));
    s.SetNull(true);
    s.FromWord(1234);
    EXPECT_EQ(Units(s), U("1234"));
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(Units(VString::ToString(uint32_t{4294967295u})), U("4294967295"));
    EXPECT_EQ(Units(VString::ToString(int64_t{-12})), U("-12"));
    s.FromBoolean(true);
    EXPECT_EQ(Units(s), U("true"));
    s.FromOsType('TEXT');
    EXPECT_EQ(Units(s), U("TEXT"));
    EXPECT_EQ(Units(s.AppendOsType('ab  ')), U("TEXTab  "));

    s.FromHexLong(uint32_t{255});
    EXPECT_EQ(Units(s), U("FF"));
    s.FromHexLong(uint32_t{255}, true);
    EXPECT_EQ(Units(s), U("0x00FF"));
    s.FromHexLong(int32_t{0}, true);
    EXPECT_EQ(Units(s), U("0x0000"));
    s.FromHexLong(uint8_t{0xAB});
    EXPECT_EQ(Units(s), U("AB"));
    s.FromHexLong(int8_t{10}, true);
    EXPECT_EQ(Units(s), U("0x0A"));
    s.FromHexLong(uint64_t{0x123456789}, true);
    EXPECT_EQ(Units(s), U("0x0000000123456789"));
    s.FromHexLong(int64_t{-1});
    EXPECT_EQ(Units(s), U("FFFFFFFFFFFFFFFF"));
    s.FromHexLong(uint32_t{0x12345}, true);
    EXPECT_EQ(Units(s), U("0x00012345"));
}

TEST(VStringNumbers, ReadingText)
{
    struct Case {
        const char* fText;
        int64_t fLong8;
        int32_t fLong;
    };
    const Case cases[] = {
        {"", 0, 0},           {" 1 234", 1234, 1234},      {"12-3", 123, 123},
        {"-0", 0, 0},         {"3.7", 3, 3},               {"-42abc", -42, -42},
        {"4294967296", 4294967296LL, 0}, {"--7", -7, -7},  {"abc", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VString(c.fText).GetLong8(), c.fLong8) << c.fText;
        EXPECT_EQ(VString(c.fText).GetLong(), c.fLong) << c.fText;
    }
    EXPECT_EQ(VString("40000").GetWord(), 0);
    EXPECT_EQ(VString("-32768").GetWord(), -32768);

    EXPECT_TRUE(VString("TRUE").GetBoolean());
    EXPECT_FALSE(VString("yes").GetBoolean());
    EXPECT_FALSE(VString("1").GetBoolean());
    EXPECT_EQ(VString("ab").GetOsType(), static_cast<uint32_t>('ab  '));
    EXPECT_EQ(VString("TEXTx").GetOsType(), static_cast<uint32_t>('TEXT'));
    EXPECT_EQ(VString("0x1fZ").GetHexLong(), 0x1Fu);
    EXPECT_EQ(VString().GetHexLong(), 0u);

    EXPECT_DOUBLE_EQ(VString("1.5").GetReal(), 1.5);
    EXPECT_DOUBLE_EQ(VString(" -2e3x").GetReal(), -2000.0);
    EXPECT_EQ(VString("nothing").GetReal(), 0.0);

    // A string that is no number answers zero or false through the value interface.
    const VString abc("abc");
    const VValueSingle& value = abc;
    EXPECT_EQ(value.GetByte(), 0);
    EXPECT_EQ(value.GetLong(), 0);
    EXPECT_FALSE(value.GetBoolean());
}

// Switches the calling thread to a locale whose decimal separator is a comma,
// made on the spot from the system's locale sources when none is installed.
class CommaLocale {
public:
    CommaLocale()
    {
        fLocale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        if (fLocale == static_cast<locale_t>(nullptr)) {
            char dir[] = "/tmp/qurn-locale-XXXXXX";
            if (mkdtemp(dir) != nullptr) {
                fDir = dir;
                const std::string command = "localedef -i de_DE -f UTF-8 " + fDir + "/de_DE.UTF-8 >/dev/null 2>&1";
                if (std::system(command.c_str()) == 0) {
                    const char* saved = std::getenv("LOCPATH");
                    const std::string previous = saved != nullptr ? saved : "";
                    setenv("LOCPATH", fDir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
                    // The C library keeps its parse of LOCPATH for good.
                    __lsan_disable();
#endif
                    fLocale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
#if defined(__SANITIZE_ADDRESS__)
                    __lsan_enable();
#endif
                    if (saved != nullptr)
                        setenv("LOCPATH", previous.c_str(), 1);
                    else
                        unsetenv("LOCPATH");
                }
            }
        }
        if (fLocale != static_cast<locale_t>(nullptr))
            fPrevious = uselocale(fLocale);
    }
    ~CommaLocale()
    {
        if (fLocale != static_cast<locale_t>(nullptr)) {
            uselocale(fPrevious);
            freelocale(fLocale);
        }
        if (!fDir.empty())
            std::system(("rm -rf " + fDir).c_str());
    }
    bool IsActive() const { return fLocale != static_cast<locale_t>(nullptr); }

private:
    locale_t fLocale = static_cast<locale_t>(nullptr);
    locale_t fPrevious = static_cast<locale_t>(nullptr);
    std::string fDir;
};

TEST(VStringNumbers, RealsIgnoreTheProcessLocale)
{
    CommaLocale comma;
    if (!comma.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma can be had here";
    char check[16];
    std::snprintf(check, sizeof(check), "%.1f", 1.5);
    ASSERT_STREQ(check, "1,5");

    struct Case {
        double fValue;
        const char* fText;
    };
    const Case cases[] = {{1.5, "1.5"}, {0.1, "0.1"}, {1e20, "1E+20"}, {1.0 / 3, "0.33333333333333"}, {-2.25, "-2.25"}};
    for (const Case& c : cases) {
        VString s;
        s.FromReal(c.fValue);
        EXPECT_EQ(Units(s), U(c.fText));
        EXPECT_NEAR(s.GetReal(), c.fValue, 1e-13);
    }
    VString appended("x=");
    EXPECT_EQ(Units(appended.AppendReal(2.5)), U("x=2.5"));
}

TEST(VStringPrintf, TakesEachArgumentByItsType)
{
    VString name("rows");
    VString s;
    s.Printf("%S has %d %S", &name, 3, &name);
    EXPECT_EQ(Units(s), U("rows has 3 rows"));

    // 64-bit and floating arguments ahead of the extra conversions.
    const VString first("first");
    const VString second(L"s\u00e9cond");
    s.Printf("%lld|%f|%S|%.2e|%ld|%S|%hhd|%zu|%*d|%.*s|%%", INT64_MAX, 2.5, &first, 12345.678,
             static_cast<long>(-7), &second, 300, size_t{9}, 4, 5, 2, "abc");
    EXPECT_EQ(Units(s), u"9223372036854775807|2.500000|first|1.23e+04|-7|s\u00e9cond|44|9|   5|ab|%");

    // %V is the debug text, %A the value's text; bad objects say so.
    VString value("42");
    s.Printf("%V/%A/%A/%S/%S", &value, &value, &name, nullptr, static_cast<VObject*>(&value));
    EXPECT_EQ(Units(s), U("42/42/rows/@@invalid VObject@@/42"));

    // The caller's own semicolons are plain text.
    s.Printf(";;;%S;;;", &name);
    EXPECT_EQ(Units(s), U(";;;rows;;;"));

    // No limit on the output, and appending keeps what was there.
    std::string longText(3000, 'z');
    s.Printf("%s%S", longText.c_str(), &name);
    EXPECT_EQ(s.GetLength(), 3004);
    EXPECT_EQ(Units(s).substr(3000), U("rows"));
    VString log("a");
    log.AppendPrintf(" %u %c %x%S", 7u, 'q', 255u, &name).AppendPrintf("!");
    EXPECT_EQ(Units(log), U("a 7 q ffrows!"));
    log.Printf("%ls %lc %5", L"\u00e9t\u00e9", static_cast<wint_t>(0x1F600));
    EXPECT_EQ(Units(log), u"\u00e9t\u00e9 \U0001F600 %5");
}

TEST(VStringValue, NumbersThroughTheValueInterface)
{
    VString s("42");
    VValueSingle& value = s;
    EXPECT_EQ(value.GetLong(), 42);
    EXPECT_EQ(value.GetLong8(), 42);
    EXPECT_EQ(value.GetWord(), 42);
    EXPECT_DOUBLE_EQ(value.GetReal(), 42.0);
    value.FromReal(0.5);
    EXPECT_EQ(Units(s), U("0.5"));
    value.FromBoolean(false);
    EXPECT_EQ(Units(s), U("false"));
    s.FromULong8(5);
    EXPECT_EQ(Units(s), U("5"));

    VString text("abc");
    VString xml;
    VString("a<b").GetXMLString(xml);
    EXPECT_EQ(Units(xml), U("a&lt;b"));
    EXPECT_TRUE(text.FromXMLString(xml));
    EXPECT_EQ(Units(text), U("a<b"));
    EXPECT_EQ(VString(L"\U0001F600").GetHashValue(), VString(L"\U0001F600").GetHashValue());
}

// A string hands its text to the other kinds and takes theirs.
TEST(VStringValue, OtherKindsReadAndWriteTheirText)
{
    VDuration duration;
    VString("1500").GetValue(duration);
    EXPECT_EQ(duration.GetLong8(), 1500);
    VString s;
    s.FromValue(VDuration(250));
    EXPECT_EQ(Units(s), U("250"));

    VUUID id;
    const VString idText("00112233445566778899AABBCCDDEEFF");
    idText.GetValue(id);
    s.FromValue(id);
    EXPECT_EQ(Units(s), Units(idText));

    VTime time;
    time.FromUTCTime(2024, 3, 5, 1, 2, 3, 0); // the text form keeps whole seconds
    s.FromValue(time);
    VTime back;
    s.GetValue(back);
    EXPECT_TRUE(back == time);

    EXPECT_TRUE(VString("42").EqualTo(VLong(42), true));
}

TEST(VStringFormat, FillsPlaceholdersFromABag)
{
    VValueBag* bag = new VValueBag();
    bag->SetAttribute(StPackedDictionaryKey("name"), VString("{name}"));
    bag->SetAttribute(StPackedDictionaryKey("n"), VString("3"));
    VString s("{name} has {n} rows, {missing}, { n}, {}, {{n}} and {n}}");
    s.Format(bag, false);
    EXPECT_EQ(Units(s), U("{name} has 3 rows, {missing}, { n}, {}, {{n}} and {n}}"));
    s.Format(bag, true);
    EXPECT_EQ(Units(s), U("{name} has 3 rows, , { n}, {}, {{n}} and {n}}"));
    VString untouched("{n}");
    untouched.Format(nullptr, true);
    EXPECT_EQ(Units(untouched), U("{n}"));
    bag->Release();
}

} // namespace
} // namespace qurn
