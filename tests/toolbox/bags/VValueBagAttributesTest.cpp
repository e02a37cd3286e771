/*
 * Checks attributes as seen through a bag, using one table of sample values that covers eleven
 * value kinds. The samples go through setting, reading, same-size replacement, removal and a
 * stream with and without byte swapping, and each result is compared with the object that was
 * stored. The remaining tests cover typed constant keys, where a default value stands for an
 * absent attribute, and the search for a child element by attribute value.
 */
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BagTestStream_p.h"
#include "StBagKey.h"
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

StPackedDictionaryKey Key(const std::string& inName)
{
    return StPackedDictionaryKey(inName.data(), static_cast<uint32_t>(inName.size()));
}

// One value of each kind, and a second value of the same kind and size.
struct KindCase {
    const char* fName;
    // Returns a new object that the caller must own. Numbers 0 and 1 give the pair used for
    // replacement, and 3 gives a further sample.
    std::function<VValueSingle*(int)> fMake;
};

// The order matters: "string" is at index 9, which the stream test addresses directly. Samples 0
// and 1 must pack to the same size, as "text" and "TEXT" do, or the in-place check fails. The uuid
// entry ignores its number, so tests keep the objects they made and compare with those.
std::vector<KindCase> Kinds()
{
    return {
        {"boolean", [](int i) { auto v = new VBoolean(); v->FromBoolean(i % 2 == 1); return v; }},
        {"byte", [](int i) { auto v = new VByte(); v->FromLong(-5 - i); return v; }},
        {"word", [](int i) { auto v = new VWord(); v->FromLong(1234 + i); return v; }},
        {"long", [](int i) { auto v = new VLong(); v->FromLong(-123456 - i); return v; }},
        {"long8", [](int i) { auto v = new VLong8(); v->FromLong8((int64_t{1} << 40) + i); return v; }},
        {"real", [](int i) { auto v = new VReal(); v->FromReal(3.25 + i); return v; }},
        {"duration", [](int i) { return new VDuration(90000 + i); }},
        {"time", [](int i) { return new VTime(uint64_t{63000000000000} + static_cast<uint64_t>(i)); }},
        {"uuid", [](int) { return new VUUID(true); }},
        {"string", [](int i) { return new VString(i == 0 ? "text" : "TEXT"); }},
        {"float", [](int i) { auto v = new VFloat(); v->FromReal(1.5 + i); return v; }},
    };
}

TEST(VValueBagAttributesTest, EveryKindSetReadReplacedRemoved)
{
    VValueBag bag;
    std::vector<std::unique_ptr<VValueSingle>> firsts;
    std::vector<std::unique_ptr<VValueSingle>> seconds;
    for (const KindCase& k : Kinds()) {
        firsts.emplace_back(k.fMake(0));
        seconds.emplace_back(k.fMake(1));
        bag.SetAttribute(Key(k.fName), *firsts.back());
    }
    const auto kinds = Kinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        const VValueSingle* stored = bag.GetAttribute(Key(kinds[i].fName));
        ASSERT_NE(stored, nullptr) << kinds[i].fName;
        EXPECT_EQ(stored->GetValueInfo()->GetKind(), firsts[i]->GetValueInfo()->GetKind()) << kinds[i].fName;
        EXPECT_TRUE(stored->EqualTo(*firsts[i], true)) << kinds[i].fName;
    }

    // Same-size replacements go into the words in place (a fresh bag, so no
    // value is cached yet).
    VValueBag fresh;
    for (size_t i = 0; i < kinds.size(); ++i)
        fresh.SetAttribute(Key(kinds[i].fName), *firsts[i]);
    for (size_t i = 0; i < kinds.size(); ++i) {
        fresh.SetAttribute(Key(kinds[i].fName), *seconds[i]);
        // Checked after each replacement, so that a kind whose size changed is reported by name.
        EXPECT_FALSE(fresh.GetAttributes().IsRepackNeeded()) << kinds[i].fName;
    }
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Generate supplies an object of the sample's own kind, so this read involves no
        // conversion between kinds.
        std::unique_ptr<VValue> out(seconds[i]->GetValueInfo()->Generate());
        ASSERT_TRUE(fresh.GetAttribute(Key(kinds[i].fName), *out->IsVValueSingle()));
        EXPECT_TRUE(out->IsVValueSingle()->EqualTo(*seconds[i], true)) << kinds[i].fName;
    }

    // Reading converts kinds.
    VReal real;
    ASSERT_TRUE(bag.GetAttribute(Key("long"), real));
    EXPECT_EQ(real.GetReal(), -123456.0);
    VLong8 number;
    ASSERT_TRUE(bag.GetAttribute(Key("word"), number));
    EXPECT_EQ(number.GetLong8(), 1234);

    for (size_t i = 0; i < kinds.size(); ++i)
        bag.RemoveAttribute(Key(kinds[i].fName));
    // Eleven removals must leave nothing behind: neither an entry nor a leftover word in the
    // packed store.
    EXPECT_TRUE(bag.IsEmpty());
    EXPECT_TRUE(bag.GetAttributes().GetWords().empty());
}

TEST(VValueBagAttributesTest, EveryKindThroughSwappedStreams)
{
    const auto kinds = Kinds();
    std::vector<std::unique_ptr<VValueSingle>> values;
    for (bool swap : {false, true}) {
        VValueBag bag;
        values.clear();
        for (const KindCase& k : kinds) {
            // Sample 3 makes the boolean true, since 3 % 2 is 1, and the byte -8.
            values.emplace_back(k.fMake(3));
            bag.SetAttribute(Key(k.fName), *values.back());
        }
        // A changed size leaves a cached value that the write must pack.
        bag.SetAttribute(Key("string"), VString("a much longer text than before"));
        // Index 9 is the place of "string" in the table; the expected value has to follow the
        // change just made in the bag.
        values[9].reset(new VString("a much longer text than before"));

        BagTestStream stream;
        stream.SetNeedSwap(swap);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        ASSERT_EQ(bag.GetAttributes().WriteToStream(&stream, true), VE_OK);
        stream.CloseWriting();
        // Taken after the write, because packing the longer string changes the words; an earlier
        // copy would not match what was read back.
        const std::vector<uint16_t> words = bag.GetAttributes().GetWords();

        VValueBag::Attributes back;
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        ASSERT_EQ(back.ReadFromStream(&stream), VE_OK);
        stream.CloseReading();
        EXPECT_EQ(back.GetWords(), words);
        for (size_t i = 0; i < kinds.size(); ++i) {
            const VValueSingle* value = back.GetValue(Key(kinds[i].fName));
            ASSERT_NE(value, nullptr) << kinds[i].fName;
            EXPECT_TRUE(value->EqualTo(*values[i], true)) << kinds[i].fName << (swap ? " swapped" : "");
        }
    }
}

TEST(VValueBagAttributesTest, ConstantKeys)
{
    static const StBagKeyNoDefault<int32_t, VLong> sCount("count");
    static const StBagKeyNoDefault<bool, VBoolean> sFlag("flag");
    static const StBagKeyNoDefault<VString, VString> sName("name");
    // With a default, Get returns the value itself and needs no success flag; the keys above
    // return a bool and fill an output argument.
    static const StBagKeyWithDefault<uint32_t, VLong> sLevel("level", 4);

    VValueBag bag;
    sCount.Set(bag, 42);
    sFlag.Set(bag, true);
    sName.Set(bag, VString("n"));
    int32_t count = 0;
    bool flag = false;
    VString name;
    ASSERT_TRUE(sCount.Get(bag, count));
    ASSERT_TRUE(sFlag.Get(bag, flag));
    ASSERT_TRUE(sName.Get(bag, name));
    EXPECT_EQ(count, 42);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(name.EqualToUSASCIICString("n"));

    EXPECT_EQ(sLevel.Get(bag), 4u);
    sLevel.Set(bag, 2);
    EXPECT_EQ(sLevel.Get(bag), 2u);
    sLevel.Set(bag, 4); // the default removes the attribute
    // Asks the bag directly, because sLevel.Get would answer 4 whether the attribute was stored or
    // absent.
    EXPECT_EQ(bag.GetAttribute(sLevel), nullptr);

    sCount.Remove(bag);
    EXPECT_FALSE(sCount.Get(bag, count));
}

TEST(VValueBagAttributesTest, AbsentAttributeMatchesNoZero)
{
    VValueBag bag;
    for (int i = 0; i < 2; ++i) {
        VValueBag* child = new VValueBag();
        // The first child stays without "n" and the second gets 7, so a search for 0 can succeed
        // just by mistaking absence for zero.
        if (i == 1)
            child->SetAttribute(Key("n"), VLong(7));
        bag.AddElement(Key("item"), child);
        // Gives up the reference from new; the bag keeps the child alive from here on.
        child->Release();
    }
    EXPECT_EQ(bag.RetainUniqueElementWithAttribute(Key("item"), Key("n"), VLong(0)), nullptr);
    VValueBag* found = bag.RetainUniqueElementWithAttribute(Key("item"), Key("n"), VLong(7));
    ASSERT_NE(found, nullptr);
    // A successful search hands the caller a reference of its own, which must be released; the
    // null result above needs none.
    found->Release();
}

} // namespace
} // namespace qurn
