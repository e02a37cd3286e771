/*
 * Writes value bags to a stream held in memory, reads them back, and compares both the raw bytes
 * and the bags that result. Write and Read each open their own stream and share only the byte
 * vector, so a test can cut, change or hand-build the bytes between the two; the swap setting has
 * to match on both sides. MakeRichBag gives a broad sample, Nested and MakeChain give the same
 * deep shape as bytes and as bags, and OlderLayout builds input for _ReadFromStream_v1.
 * MakeRichBag and BagWith hand their caller one reference to release.
 */
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BagTestChain_p.h"
#include "BagTestStream_p.h"
#include "VArrayString.h"
#include "VBagArray.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VUUID.h"
#include "VWord.h"

namespace qurn {
namespace {

// A std::string made from a literal lives until the end of the caller's full expression, so the
// bytes are still there while the bag call that takes the key runs.
StPackedDictionaryKey Key(const std::string& inName)
{
    return StPackedDictionaryKey(inName.data(), static_cast<uint32_t>(inName.size()));
}

// Returns the finished bytes by value. The checks are EXPECT rather than ASSERT because a fatal
// assertion returns without a value, which a function with a result cannot do.
std::vector<uint8_t> Write(const VValueBag& inBag, bool inSwap, bool inWithKind = false)
{
    BagTestStream stream;
    stream.SetNeedSwap(inSwap);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    // PutValue goes through the stream, and its output is read back with GetValue, which creates
    // the bag itself. WriteToStream output is read into a bag the caller already has.
    EXPECT_EQ(inWithKind ? stream.PutValue(inBag) : inBag.WriteToStream(&stream), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    return stream.fBytes;
}

// Reads the 'VBAG' form, or the older layout.
VError Read(const std::vector<uint8_t>& inBytes, bool inSwap, VValueBag& outBag, bool inOlderLayout = false)
{
    BagTestStream stream;
    stream.fBytes = inBytes;
    stream.SetNeedSwap(inSwap);
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    // The error of the bag's reader is what the caller gets. outBag stays as the reader left it,
    // so a test can also check what remains after a failed read.
    const VError err = inOlderLayout ? outBag._ReadFromStream_v1(&stream) : outBag.ReadFromStream(&stream);
    stream.CloseReading();
    return err;
}

// Every attribute kind, more than six names (so an index travels), a
// character-data text, a child list of three bags with their own children, a
// name with no list and a child with elements but no attributes.
VValueBag* MakeRichBag()
{
    // The new bag starts with one reference, which passes to the caller. Both round trip and
    // damage tests hold it in a pointer that calls Release.
    VValueBag* bag = new VValueBag();
    VBoolean yes(true);
    bag->SetAttribute(Key("boolean"), yes);
    VByte byte;
    byte.FromLong(-7);
    bag->SetAttribute(Key("byte"), byte);
    VWord word;
    word.FromLong(1234);
    bag->SetAttribute(Key("word"), word);
    bag->SetAttribute(Key("long"), VLong(-123456));
    // Bit 50 lies outside 32 bits, so a value narrowed to a long on the way would not come back
    // the same.
    bag->SetAttribute(Key("long8"), VLong8(int64_t{1} << 50));
    bag->SetAttribute(Key("real"), VReal(0.1));
    VFloat single;
    single.FromReal(1.5);
    bag->SetAttribute(Key("float"), single);
    bag->SetAttribute(Key("duration"), VDuration(90061001));
    bag->SetAttribute(Key("time"), VTime(uint64_t{63000000000000}));
    bag->SetAttribute(Key("uuid"), VUUID(true));
    bag->SetAttribute(Key("string"), VString("short"));
    // Sets the same name a second time with a longer text, so the stored value has to grow. Only
    // this second text is expected after the round trip.
    bag->SetAttribute(Key("string"), VString("a longer text that needs a repack \u00e9\u4e2d"));
    bag->AppendToCData(VString("character data"));
    // AddElement takes a reference of its own. Releasing the child and grandchild right after
    // adding them leaves the enclosing bag as their sole owner, so releasing the outer bag frees
    // the whole tree.
    for (int i = 0; i < 3; ++i) {
        VValueBag* child = new VValueBag();
        child->SetAttribute(Key("n"), VLong(i));
        VValueBag* grandchild = new VValueBag();
        grandchild->SetAttribute(Key("deep"), VString("leaf"));
        child->AddElement(Key("inner"), grandchild);
        grandchild->Release();
        bag->AddElement(Key("item"), child);
        child->Release();
    }
    VValueBag* bare = new VValueBag();
    VValueBag* leaf = new VValueBag();
    bare->AddElement(Key("leaf"), leaf);
    leaf->Release();
    bag->AddElement(Key("bare"), bare);
    bare->Release();
    // A null list still records the name. After reading, GetElements gives an empty list for it
    // rather than null, and the name counts as one of three.
    bag->SetElements(Key("nolist"), nullptr);
    return bag;
}

// Fixes the layout byte by byte, so a change that writer and reader share, and that a round trip
// would not notice, still fails here.
TEST(VValueBagStreamTest, EmptyBagAndHeader)
{
    VValueBag empty;
    // Nine bytes for an empty bag: four of signature, four of version and one of flags. In the
    // swapped form the version bytes are 0, 1, 0, 0 and not 0, 0, 0, 1, so they are two 16-bit
    // fields that are swapped one by one.
    const std::vector<uint8_t> little = Write(empty, false);
    EXPECT_EQ(little, (std::vector<uint8_t>{'G', 'A', 'B', 'V', 1, 0, 0, 0, 0}));
    const std::vector<uint8_t> big = Write(empty, true);
    EXPECT_EQ(big, (std::vector<uint8_t>{'V', 'B', 'A', 'G', 0, 1, 0, 0, 0}));

    // The bag holds an attribute beforehand to show that reading this form replaces the content.
    // The older layout behaves differently and adds to it.
    VValueBag bag;
    bag.SetAttribute(Key("left"), VLong(1));
    EXPECT_EQ(Read(little, false, bag), VE_OK);
    EXPECT_TRUE(bag.IsEmpty());
    EXPECT_EQ(bag.GetElementNamesCount(), 0);

    struct Case {
        std::vector<uint8_t> fBytes;
        bool fSwap;
        VError fError;
    };
    const Case cases[] = {
        {big, false, VE_STREAM_BAD_SIGNATURE},      // the other byte order
        {little, true, VE_STREAM_BAD_SIGNATURE},
        {{'G', 'A', 'B', 'W', 1, 0, 0, 0, 0}, false, VE_STREAM_BAD_SIGNATURE},
        {{'G', 'A', 'B', 'V', 2, 0, 0, 0, 0}, false, VE_BAG_BAD_VERSION},
        {{'G', 'A'}, false, VE_STREAM_BAD_SIGNATURE}, // short: the magic reads as 0
        {{'G', 'A', 'B', 'V', 1, 0, 0, 0, 4}, false, VE_BAG_BAD_STORED_DATA}, // unknown flag
    };
    // Each damaged header has its own expected error, and in each case the attribute set
    // beforehand must be gone, so a failed read does not leave the old content in place.
    for (const Case& c : cases) {
        VValueBag target;
        target.SetAttribute(Key("left"), VLong(1));
        EXPECT_EQ(Read(c.fBytes, c.fSwap, target), c.fError);
        EXPECT_EQ(target.GetAttributesCount(), 0u);
    }

    // Element names without attributes: flags 2 and no attribute section.
    VValueBag parent;
    // The smallest bag with an element: no attributes of its own and one child that is empty.
    VValueBag* child = new VValueBag();
    parent.AddElement(Key("c"), child);
    child->Release();
    const std::vector<uint8_t> bytes = Write(parent, false);
    // The 2 after the name count is the size of the packed names: one length byte plus the single
    // character of "c". The child adds just its flags byte, 0, because signature and version are
    // written once, for the outermost bag.
    const std::vector<uint8_t> expected{'G', 'A', 'B', 'V', 1, 0, 0, 0, 2, // header, flags
                                        1, 0, 0, 0, 2, 0, 0, 0, 1, 'c', 0, // one name "c", no index
                                        1, 0, 0, 0, 0};                    // one empty bag
    EXPECT_EQ(bytes, expected);
}

// Runs all four combinations of byte order and form. Writing the copy again must give identical
// bytes, which also covers attributes and order that the checks by name leave out.
TEST(VValueBagStreamTest, RichBagRoundTrips)
{
    // Bags are reference counted, so the deleter calls Release instead of delete. It also runs
    // when an ASSERT leaves the test early.
    std::unique_ptr<VValueBag, void (*)(VValueBag*)> bag(MakeRichBag(), [](VValueBag* b) { b->Release(); });
    for (bool swap : {false, true}) {
        for (bool withKind : {false, true}) {
            const std::vector<uint8_t> bytes = Write(*bag, swap, withKind);
            VValueBag* copy = nullptr;
            if (withKind) {
                BagTestStream stream;
                stream.fBytes = bytes;
                stream.SetNeedSwap(swap);
                ASSERT_EQ(stream.OpenReading(), VE_OK);
                VValue* value = stream.GetValue();
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(stream.GetLastError(), VE_OK);
                copy = dynamic_cast<VValueBag*>(value);
                ASSERT_NE(copy, nullptr);
                // Nothing may be left over: a reader that stopped short would leave the next value
                // in a longer stream misaligned.
                EXPECT_EQ(stream.GetSizeLeft(), 0);
                stream.CloseReading();
            } else {
                copy = new VValueBag();
                ASSERT_EQ(Read(bytes, swap, *copy), VE_OK);
            }
            // The same bytes again, and the values as they were.
            EXPECT_EQ(Write(*copy, swap, withKind), bytes);
            // Compared with the source bag's value, since the sample does not spell this one out
            // as a literal.
            const VValueSingle* uuid = copy->GetAttribute(Key("uuid"));
            ASSERT_NE(uuid, nullptr);
            EXPECT_TRUE(uuid->EqualTo(*bag->GetAttribute(Key("uuid"))));
            VString text;
            ASSERT_TRUE(copy->GetAttribute(Key("string"), text));
            EXPECT_TRUE(text.EqualTo(VString("a longer text that needs a repack \u00e9\u4e2d"), true));
            VReal real;
            ASSERT_TRUE(copy->GetAttribute(Key("real"), real));
            EXPECT_EQ(real.GetReal(), 0.1);
            ASSERT_NE(copy->GetElements(Key("item")), nullptr);
            EXPECT_EQ(copy->GetElements(Key("item"))->GetCount(), 3);
            // Positions in a bag list start at 1, so GetNth(3) is the last of the three items. Its
            // "inner" child shows that the nested bags came along too.
            VValueBag* deep = copy->GetElements(Key("item"))->GetNth(3)->GetUniqueElementByPath(VString("inner"));
            ASSERT_NE(deep, nullptr);
            EXPECT_TRUE(deep->GetAttribute(Key("deep"))->EqualTo(VString("leaf")));
            EXPECT_NE(copy->GetUniqueElementByPath(VString("bare/leaf")), nullptr);
            // The names are "item", "bare" and "nolist"; the last counts although it holds no
            // bags.
            EXPECT_EQ(copy->GetElementNamesCount(), 3);
            EXPECT_EQ(copy->GetElements(Key("nolist"))->GetCount(), 0);
            copy->Release();
        }
    }
}

// Two kinds of damage: streams cut short, and a list count that the remaining bytes cannot fill.
TEST(VValueBagStreamTest, DamagedStreamsEndInAnError)
{
    std::unique_ptr<VValueBag, void (*)(VValueBag*)> bag(MakeRichBag(), [](VValueBag* b) { b->Release(); });
    for (bool swap : {false, true}) {
        const std::vector<uint8_t> bytes = Write(*bag, swap);
        // Takes each length from 0 up to one byte less than the whole. The full length is left
        // out, as it is the one that reads well.
        for (size_t n = 0; n < bytes.size(); ++n) {
            VValueBag copy;
            const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_NE(Read(prefix, swap, copy), VE_OK) << n;
        }
    }

    // A huge list count in a short stream is refused before anything is
    // allocated for it; from 0x40000000 on, whatever the stream holds.
    for (uint32_t count : {0x3FFFFFFFu, 0x40000000u, 0xFFFFFFFFu, 100u}) {
        // The fixed part is a header, flags 2, one name "c" and no index, which puts the reader
        // right at the list count. The count follows with its low byte first: 100 becomes 100, 0,
        // 0, 0.
        std::vector<uint8_t> bytes{'G', 'A', 'B', 'V', 1, 0, 0, 0, 2, 1, 0, 0, 0, 2, 0, 0, 0, 1, 'c', 0};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
        bytes.insert(bytes.end(), 10, 0); // ten empty bags' flags
        VValueBag copy;
        // Even the count of 100 must fail: a bag takes at least its flags byte, and only ten bytes
        // follow. The name "c" was already read by then, so the zero below shows that the failed
        // read removes it again.
        EXPECT_NE(Read(bytes, false, copy), VE_OK) << count;
        EXPECT_EQ(copy.GetElementNamesCount(), 0);
    }
}

// A stream of inLevels bags nested one in another under "c".
std::vector<uint8_t> Nested(int inLevels)
{
    // The eight bytes of signature and version stand once at the front. The flags of the outermost
    // bag are the first byte of the first level.
    std::vector<uint8_t> bytes{'G', 'A', 'B', 'V', 1, 0, 0, 0};
    // Sixteen bytes a level: flags 2, name count 1, names size 2, the name "c" with its length, no
    // index, and a list count of 1. The bag announced by that count is the next level.
    const uint8_t level[] = {2, 1, 0, 0, 0, 2, 0, 0, 0, 1, 'c', 0, 1, 0, 0, 0};
    for (int i = 0; i < inLevels; ++i)
        bytes.insert(bytes.end(), std::begin(level), std::end(level));
    // The flags of the deepest bag, which is empty. Nested(n) therefore holds n + 1 bags in 8 +
    // 16n + 1 bytes; for n = 2 that is 41.
    bytes.push_back(0);
    return bytes;
}

// Checks both sides of the limit, then a depth far past it, where a reader that recursed without a
// bound could run out of stack.
TEST(VValueBagStreamTest, NestingIsBounded)
{
    VValueBag bag;
    EXPECT_EQ(Read(Nested(kBagMaxDepth), false, bag), VE_OK);
    std::string path = "c";
    for (int i = 1; i < kBagMaxDepth; ++i)
        path += "/c";
    EXPECT_NE(bag.GetUniqueElementByPath(VString(path.c_str())), nullptr);
    // The bag still holds the full chain from the first read. Being empty afterwards means that
    // the old content and the partly read levels are both gone.
    EXPECT_EQ(Read(Nested(kBagMaxDepth + 1), false, bag), VE_BAG_BAD_STORED_DATA);
    EXPECT_TRUE(bag.IsEmpty());
    EXPECT_EQ(Read(Nested(100000), false, bag), VE_BAG_BAD_STORED_DATA);
    EXPECT_TRUE(bag.IsEmpty());
}

// Bags built in code as deep as the reader takes are written as the reader
// reads them; one level more is refused before anything is written, and so
// is a list whose bags (at depth 1) go as deep. Tens of thousands of levels
// are written, refused and released without exhausting the stack.
TEST(VValueBagStreamTest, WritingRefusesWhatReadingRefuses)
{
    // The expected results for one chain depth, first for the chain written as a bag and then for
    // the same chain inside a list.
    struct Case {
        int fLevels;
        VError fBag;
        VError fList; // of a list holding the bag
    };
    // The list puts its bags one level down, so its limit comes one level sooner: a chain of
    // kBagMaxDepth levels can be written by itself but not in a list.
    for (const Case& c : {Case{kBagMaxDepth - 1, VE_OK, VE_OK}, Case{kBagMaxDepth, VE_OK, VE_BAG_BAD_STORED_DATA},
                          Case{kBagMaxDepth + 1, VE_BAG_BAD_STORED_DATA, VE_BAG_BAD_STORED_DATA},
                          Case{100000, VE_BAG_BAD_STORED_DATA, VE_BAG_BAD_STORED_DATA}}) {
        SCOPED_TRACE(c.fLevels);
        VValueBag* chain = MakeChain(c.fLevels);
        BagTestStream stream;
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        EXPECT_EQ(chain->WriteToStream(&stream), c.fBag);
        stream.CloseWriting();
        if (c.fBag == VE_OK) {
            // Ties MakeChain to Nested: the bags built in code must give exactly the bytes that
            // the reading test uses for the same number of levels.
            EXPECT_EQ(stream.fBytes, Nested(c.fLevels));
            VValueBag back;
            EXPECT_EQ(Read(stream.fBytes, false, back), VE_OK);
        } else {
            // An empty stream shows that the depth is checked before the first byte goes out, so a
            // refusal leaves no partial bag behind.
            EXPECT_TRUE(stream.fBytes.empty());
        }
        BagTestStream minimal;
        ASSERT_EQ(minimal.OpenWriting(), VE_OK);
        EXPECT_EQ(chain->WriteToStreamMinimal(&minimal, true), c.fBag);
        minimal.CloseWriting();
        // The minimal form lacks the eight bytes of signature and version and is otherwise the
        // same size. A refused chain writes nothing here either.
        EXPECT_EQ(minimal.fBytes.size(), c.fBag == VE_OK ? stream.fBytes.size() - 8 : 0);

        VBagArray list;
        // The list takes its own reference, and the chain is released at the end of the loop body,
        // so it is valid for all three writes.
        list.AddTail(chain);
        BagTestStream listStream;
        ASSERT_EQ(listStream.OpenWriting(), VE_OK);
        EXPECT_EQ(list.WriteToStreamMinimal(&listStream), c.fList);
        listStream.CloseWriting();
        if (c.fList == VE_OK) {
            ASSERT_EQ(listStream.OpenReading(), VE_OK);
            VBagArray back;
            EXPECT_EQ(back.ReadFromStreamMinimal(&listStream), VE_OK);
            EXPECT_EQ(back.GetCount(), 1);
        } else {
            EXPECT_TRUE(listStream.fBytes.empty());
        }
        chain->Release();
    }
}

// The older layout, written field by field.
class OlderLayout {
public:
    // The other methods append to this stream in the order they are called and return the object
    // for chaining. The reader expects attribute names, a count, kind and value pairs, element
    // names, a count, then the lists; the caller keeps that order.
    explicit OlderLayout(bool inSwap)
    {
        fStream.SetNeedSwap(inSwap);
        fStream.OpenWriting();
    }
    // A names array; a null entry is a missing one.
    OlderLayout& Names(std::initializer_list<const char*> inNames)
    {
        // The array has a slot for each entry, filled by positions that start at 1. A null entry
        // is skipped but still moves the position on, so its slot stays unset and later names keep
        // their places.
        VArrayString names(static_cast<int32_t>(inNames.size()));
        int32_t position = 1;
        for (const char* name : inNames) {
            if (name != nullptr)
                names.FromString(VString(name), position);
            ++position;
        }
        names.WriteToStream(&fStream);
        return *this;
    }
    OlderLayout& Count(uint32_t inCount)
    {
        // Written as given, with no check against the names or values around it. This is what lets
        // a test state a count that does not match.
        fStream.Put(inCount);
        return *this;
    }
    // The kind is not checked against the value, so a test can pair a long with a kind that does
    // not exist.
    OlderLayout& Value(uint32_t inKind, const VValue& inValue)
    {
        fStream.Put(inKind);
        inValue.WriteToStream(&fStream);
        return *this;
    }
    // A list form of the bags, whose references it takes.
    OlderLayout& List(const std::vector<VValueBag*>& inBags)
    {
        VBagArray list;
        for (VValueBag* bag : inBags) {
            // Once the list has its own reference, the caller's is given up. The bags live until
            // the list goes at the end of this method, so a pointer passed in is not to be used
            // afterwards.
            list.AddTail(bag);
            bag->Release();
        }
        list.WriteToStreamMinimal(&fStream);
        return *this;
    }
    // Ends the chain: the stream is closed for writing, so nothing can be appended after this
    // call.
    std::vector<uint8_t> Bytes()
    {
        fStream.CloseWriting();
        return fStream.fBytes;
    }

private:
    BagTestStream fStream;
};

// Returns a bag with one reference, which OlderLayout::List takes over when the bag is passed to
// it.
VValueBag* BagWith(const char* inName, int32_t inValue)
{
    VValueBag* bag = new VValueBag();
    bag->SetAttribute(Key(inName), VLong(inValue));
    return bag;
}

TEST(VValueBagStreamTest, OlderLayoutIsRead)
{
    // Both tests of the older layout call this before their first read; the tests of the 'VBAG'
    // form do without it.
    InstallBagStringArrayReader();
    // By hand: names ["a"], one long 7; no element names.
    const std::vector<uint8_t> small{1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, // ["a"]
                                     1, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0,                   // kind 4, 7
                                     0, 0, 0, 0, 0, 0, 0, 0};                              // [], 0
    VValueBag bag;
    // This attribute must survive: the older reader adds to the bag, so the count below is 2,
    // "kept" and "a".
    bag.SetAttribute(Key("kept"), VBoolean(true));
    ASSERT_EQ(Read(small, false, bag, true), VE_OK);
    EXPECT_EQ(bag.GetAttributesCount(), 2u);
    ASSERT_NE(bag.GetAttribute(Key("a")), nullptr);
    EXPECT_EQ(bag.GetAttribute(Key("a"))->GetLong(), 7);
    EXPECT_EQ(bag.GetElementNamesCount(), 0);

    for (bool swap : {false, true}) {
        // Released once withChild holds it. The reference to withChild itself is given up by List,
        // which is why no Release for it follows.
        VValueBag* nested = BagWith("deep", 3);
        VValueBag* withChild = BagWith("n", 2);
        withChild->AddElement(Key("inner"), nested);
        nested->Release();
        // Five names but a count of 4: the values go to the names in order and "spare" gets none.
        // Fewer values than names is allowed, while more is an error.
        const std::vector<uint8_t> bytes = OlderLayout(swap)
                                               .Names({"text", "number", "real", "uuid", "spare"})
                                               .Count(4)
                                               .Value(VK_STRING, VString("h\u00e9llo"))
                                               .Value(VK_LONG8, VLong8(int64_t{1} << 40))
                                               .Value(VK_REAL, VReal(0.1))
                                               .Value(VK_UUID, VUUID("0123456789ABCDEF0123456789ABCDEF"))
                                               .Names({"item", "empty"})
                                               .Count(2)
                                               .List({BagWith("n", 1), withChild})
                                               .List({})
                                               .Bytes();
        VValueBag read;
        ASSERT_EQ(Read(bytes, swap, read, true), VE_OK) << swap;
        VString text;
        ASSERT_TRUE(read.GetAttribute(Key("text"), text));
        EXPECT_TRUE(text.EqualTo(VString("h\u00e9llo"), true));
        EXPECT_EQ(read.GetAttribute(Key("number"))->GetLong8(), int64_t{1} << 40);
        EXPECT_EQ(read.GetAttribute(Key("real"))->GetReal(), 0.1);
        EXPECT_TRUE(read.GetAttribute(Key("uuid"))->EqualTo(VUUID("0123456789ABCDEF0123456789ABCDEF")));
        // A name without a value does not become an attribute, not even an empty one.
        EXPECT_EQ(read.GetAttribute(Key("spare")), nullptr);
        ASSERT_NE(read.GetElements(Key("item")), nullptr);
        ASSERT_EQ(read.GetElements(Key("item"))->GetCount(), 2);
        // The second bag of the list is withChild; the value 3 found below it shows that nested
        // bags are read in this layout too.
        const VValueBag* inner = read.GetElements(Key("item"))->GetNth(2)->GetUniqueElementByPath(VString("inner"));
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->GetAttribute(Key("deep"))->GetLong(), 3);
        EXPECT_EQ(read.GetElements(Key("empty"))->GetCount(), 0);

        // Every cut of the stream ends in an error.
        for (size_t n = 0; n < bytes.size(); ++n) {
            // A fresh bag for each cut, because this reader keeps what the bag already holds.
            VValueBag cut;
            const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_NE(Read(prefix, swap, cut, true), VE_OK) << n;
        }
    }
}

// Nine of the cases write the whole sequence, so the fault in their label is the one that has to
// be noticed; the three "huge" ones stop right after the count. Only the presence of an error is
// checked, not which one.
TEST(VValueBagStreamTest, DamagedOlderLayoutEndsInAnError)
{
    InstallBagStringArrayReader();
    // 300 bytes do not fit a key, whose length is at most 255. The reader must refuse such a name,
    // whereas splitting a path cuts it.
    const std::string overlong(300, 'x');
    // Gives each case a writer of its own, since Bytes closes the stream.
    auto layout = [] { return OlderLayout(false); };
    struct Case {
        const char* fWhat;
        std::vector<uint8_t> fBytes;
    };
    // The kind 0x10004 is chosen because its low 16 bits are 4, the kind of a long: a reader that
    // narrowed it first would accept the value.
    const Case cases[] = {
        // More values than names: they would be read under no name.
        {"count past names",
         layout().Names({"a"}).Count(2).Value(VK_LONG, VLong(1)).Value(VK_LONG, VLong(2)).Names({}).Count(0).Bytes()},
        // A short stream whose count says 2^32 - 1.
        {"huge count", layout().Names({"a"}).Count(0xFFFFFFFF).Bytes()},
        // An unknown kind cannot be passed over: what follows would be misread.
        {"unregistered kind",
         layout().Names({"a", "b"}).Count(2).Value(9999, VLong(1)).Value(VK_LONG, VLong(2)).Names({}).Count(0).Bytes()},
        {"kind past 16 bits", layout().Names({"a"}).Count(1).Value(0x10004, VLong(1)).Names({}).Count(0).Bytes()},
        {"bag as attribute", layout().Names({"a"}).Count(1).Value(VK_BAG, VValueBag()).Names({}).Count(0).Bytes()},
        {"missing name", layout().Names({nullptr}).Count(1).Value(VK_LONG, VLong(1)).Names({}).Count(0).Bytes()},
        {"repeated name",
         layout().Names({"a", "a"}).Count(2).Value(VK_LONG, VLong(1)).Value(VK_LONG, VLong(2)).Names({}).Count(0).Bytes()},
        {"overlong name",
         layout().Names({overlong.c_str()}).Count(1).Value(VK_LONG, VLong(1)).Names({}).Count(0).Bytes()},
        {"element count past names", layout().Names({}).Count(0).Names({"e"}).Count(2).List({}).List({}).Bytes()},
        {"repeated element name", layout().Names({}).Count(0).Names({"e", "e"}).Count(2).List({}).List({}).Bytes()},
        {"huge list count", layout().Names({}).Count(0).Names({"e"}).Count(1).Count(0x3FFFFFFF).Bytes()},
        {"huge names count", layout().Count(0x7FFFFFFF).Bytes()},
    };
    for (const Case& test : cases) {
        VValueBag bag;
        EXPECT_NE(Read(test.fBytes, false, bag, true), VE_OK) << test.fWhat;
    }
}

} // namespace
} // namespace qurn
