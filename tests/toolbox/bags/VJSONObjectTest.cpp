#include "VJSONObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <unordered_set>

#include "VJSONGraph.h"
#include "VJSONWriter.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

std::string Text(const VString& inText) { return valuetext_p::ToUTF8(inText); }

// "name=number" for each property, in insertion order.
std::string Ordered(const VJSONObject* inObject)
{
    std::string out;
    for (VJSONPropertyConstOrderedIterator it(inObject); it.IsValid(); ++it)
        out += Text(it.GetName()) + "=" + std::to_string(static_cast<int>(it.GetValue().GetNumber())) + " ";
    return out;
}

struct Holder {
    VJSONObject* fObject = new VJSONObject;
    ~Holder() { fObject->Release(); }
};

TEST(VJSONObjectTest, PropertiesKeepTheOrderOfFirstInsertion)
{
    Holder h;
    VJSONObject* o = h.fObject;
    EXPECT_TRUE(o->IsEmpty());
    EXPECT_TRUE(o->SetProperty(VString("a"), VJSONValue(1.0)));
    EXPECT_TRUE(o->SetProperty(VString("b"), VJSONValue(2.0)));
    EXPECT_TRUE(o->SetProperty(VString("c"), VJSONValue(3.0)));
    o->RemoveProperty(VString("a"));
    o->SetProperty(VString("d"), VJSONValue(4.0));
    EXPECT_EQ(Ordered(o), "b=2 c=3 d=4 ");
    o->SetProperty(VString("b"), VJSONValue(5.0));
    EXPECT_EQ(Ordered(o), "b=5 c=3 d=4 ");

    // Undefined removes, as RemoveProperty does; a missing name changes nothing.
    o->SetProperty(VString("c"), VJSONValue::sUndefined);
    o->RemoveProperty(VString("missing"));
    o->SetProperty(VString("e"), VJSONValue(6.0));
    EXPECT_EQ(Ordered(o), "b=5 d=4 e=6 ");
    EXPECT_TRUE(o->GetProperty(VString("c")).IsUndefined());

    // Names are compared unit for unit.
    o->SetProperty(VString("B"), VJSONValue(7.0));
    EXPECT_EQ(o->GetProperty(VString("b")).GetNumber(), 5.0);
    EXPECT_EQ(o->GetProperty(VString("B")).GetNumber(), 7.0);
    EXPECT_EQ(o->GetCount(), 4u);

    VString text;
    EXPECT_EQ(o->GetString(text), VE_OK);
    EXPECT_EQ(Text(text), "[object Object]");
    o->Clear();
    EXPECT_TRUE(o->IsEmpty());
    EXPECT_EQ(Ordered(o), "");
}

// Past a few members the names are indexed: lookups, replacements, removals
// and copies must keep finding every name and the order of first insertion.
TEST(VJSONObjectTest, ManyPropertiesKeepTheirOrderThroughRemovals)
{
    Holder h;
    VJSONObject* o = h.fObject;
    std::string expected;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(o->SetProperty(VString(("n" + std::to_string(i)).c_str()), VJSONValue(1.0 * i)));
    for (int i = 0; i < 100; i += 3)
        o->RemoveProperty(VString(("n" + std::to_string(i)).c_str()));
    o->SetProperty(VString("n50"), VJSONValue(500.0)); // keeps its place
    o->SetProperty(VString("n0"), VJSONValue(-1.0));   // a removed name comes back last
    for (int i = 1; i < 100; ++i) {
        if (i % 3 != 0)
            expected += "n" + std::to_string(i) + "=" + std::to_string(i == 50 ? 500 : i) + " ";
    }
    expected += "n0=-1 ";
    EXPECT_EQ(Ordered(o), expected);
    EXPECT_EQ(o->GetCount(), 67u);
    for (int i = 0; i < 100; ++i) {
        const VJSONValue value = o->GetProperty(VString(("n" + std::to_string(i)).c_str()));
        EXPECT_EQ(value.IsUndefined(), i % 3 == 0 && i != 0) << i;
    }
    VJSONCloner cloner;
    VJSONValue copy;
    ASSERT_EQ(o->Clone(copy, cloner), VE_OK);
    EXPECT_EQ(Ordered(copy.GetObject()), expected);
    EXPECT_EQ(copy.GetObject()->GetProperty(VString("n98")).GetNumber(), 98.0);
    copy.GetObject()->SetProperty(VString("n98"), VJSONValue(0.0));
    EXPECT_EQ(o->GetProperty(VString("n98")).GetNumber(), 98.0);

    // Back to a few members: found in order again.
    for (int i = 1; i < 100; ++i)
        o->RemoveProperty(VString(("n" + std::to_string(i)).c_str()));
    EXPECT_EQ(Ordered(o), "n0=-1 ");
    EXPECT_EQ(o->GetProperty(VString("n0")).GetNumber(), -1.0);
    EXPECT_EQ(o->GetLongestProbe(), 0u);
}

// Removals leave holes that later sets, lookups, merges and copies must
// never see: random sets and removals (by name and by undefined), checked
// against a plain ordered list, with the empty name among the names.
TEST(VJSONObjectTest, RandomSetsAndRemovalsMatchAnOrderedList)
{
    std::mt19937 random(52);
    for (const int names : {6, 40, 500}) {
        Holder h;
        VJSONObject* o = h.fObject;
        std::vector<std::pair<std::string, int>> model;
        auto nameOf = [](int inIndex) { return inIndex == 0 ? std::string() : "k" + std::to_string(inIndex); };
        for (int step = 0; step < 20 * names; ++step) {
            const std::string name = nameOf(static_cast<int>(random() % static_cast<unsigned>(names)));
            auto at = std::find_if(model.begin(), model.end(), [&](const auto& inItem) { return inItem.first == name; });
            switch (random() % 4) {
            case 0:
            case 1:
                ASSERT_TRUE(o->SetProperty(VString(name.c_str()), VJSONValue(1.0 * step)));
                if (at == model.end())
                    model.emplace_back(name, step);
                else
                    at->second = step;
                break;
            case 2: o->RemoveProperty(VString(name.c_str())); [[fallthrough]];
            default:
                o->SetProperty(VString(name.c_str()), VJSONValue::sUndefined);
                if (at != model.end())
                    model.erase(at);
                break;
            }
            ASSERT_EQ(o->GetCount(), model.size());
            const VJSONValue found = o->GetProperty(VString(name.c_str()));
            at = std::find_if(model.begin(), model.end(), [&](const auto& inItem) { return inItem.first == name; });
            ASSERT_EQ(found.IsUndefined(), at == model.end()) << names << " " << step;
            if (at != model.end()) {
                ASSERT_EQ(found.GetNumber(), at->second);
            }
            if (step % (names * 2) == 0 || step + 1 == 20 * names) {
                std::string expected;
                for (const auto& [modelName, value] : model)
                    expected += modelName + "=" + std::to_string(value) + " ";
                // Merges, copies and the JSON text carry the members alone.
                Holder merged;
                merged.fObject->MergeWith(o, false);
                ASSERT_EQ(Ordered(merged.fObject), expected) << names << " " << step;
                VJSONCloner cloner;
                VJSONValue copied;
                ASSERT_EQ(o->Clone(copied, cloner), VE_OK);
                ASSERT_EQ(Ordered(copied.GetObject()), expected) << names << " " << step;
                ASSERT_EQ(copied.GetObject()->GetCount(), model.size());
                std::string json = "{";
                for (const auto& [modelName, value] : model)
                    json += (json.size() > 1 ? ",\"" : "\"") + modelName + "\":" + std::to_string(value);
                VString text;
                ASSERT_EQ(VJSONWriter(kJSONQuoted).StringifyObject(o, text), VE_OK);
                ASSERT_EQ(Text(text), json + "}") << names << " " << step;
                ASSERT_EQ(Ordered(o), expected);
            }
        }
        EXPECT_LT(o->GetLongestProbe(), 100u);
    }
}

TEST(VJSONObjectTest, MergeWithBothWays)
{
    Holder target, other;
    target.fObject->SetProperty(VString("a"), VJSONValue(1.0));
    target.fObject->SetProperty(VString("b"), VJSONValue(2.0));
    other.fObject->SetProperty(VString("b"), VJSONValue(20.0));
    other.fObject->SetProperty(VString("c"), VJSONValue(30.0));

    // New names come in the other object's order.
    Holder keep;
    keep.fObject->MergeWith(target.fObject, false);
    EXPECT_EQ(Ordered(keep.fObject), "a=1 b=2 ");
    EXPECT_EQ(keep.fObject->MergeWith(other.fObject, true), VE_OK);
    EXPECT_EQ(Ordered(keep.fObject), "a=1 b=2 c=30 ");

    EXPECT_EQ(target.fObject->MergeWith(other.fObject, false), VE_OK);
    EXPECT_EQ(Ordered(target.fObject), "a=1 b=20 c=30 ");
    EXPECT_EQ(target.fObject->MergeWith(target.fObject, false), VE_OK);
    EXPECT_EQ(Ordered(target.fObject), "a=1 b=20 c=30 ");
    EXPECT_EQ(target.fObject->MergeWith(nullptr, false), VE_OK);

    // A shallow merge shares the containers.
    VJSONValue inner(JSON_array);
    other.fObject->SetProperty(VString("d"), inner);
    target.fObject->MergeWith(other.fObject, true);
    EXPECT_EQ(target.fObject->GetProperty(VString("d")).GetArray(), inner.GetArray());
}

// Names that share their first and last eight units must not all fall on one hash.
TEST(VJSONObjectTest, NamesAreHashedWhole)
{
    VStringSeededHash hash;
    std::unordered_set<size_t> hashes;
    for (int i = 0; i < 1000; ++i)
        hashes.insert(hash(VString(("prefix__" + std::to_string(i) + "__suffix").c_str())));
    EXPECT_EQ(hashes.size(), 1000u);
    EXPECT_EQ(hash(VString("same name")), hash(VString("same name")));

    Holder h;
    for (int i = 0; i < 1000; ++i)
        h.fObject->SetProperty(VString(("prefix__" + std::to_string(i) + "__suffix").c_str()), VJSONValue(1.0 * i));
    EXPECT_GT(h.fObject->GetLongestProbe(), 0u); // the names are indexed
    // Linear probing at half load: a seed may give a run of a dozen or more,
    // but names that shared a hash would give a run of about a thousand.
    EXPECT_LT(h.fObject->GetLongestProbe(), 100u);
    EXPECT_EQ(h.fObject->GetProperty(VString("prefix__500__suffix")).GetNumber(), 500.0);
}

TEST(VJSONArrayTest, PositionsAndResize)
{
    VJSONValue value(JSON_array);
    VJSONArray* a = value.GetArray();
    EXPECT_TRUE(a->Resize(3));
    ASSERT_EQ(a->GetCount(), 3u);
    for (size_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(a->GetNth(i).IsUndefined());

    a->SetNth(0, VJSONValue(9.0));
    a->SetNth(4, VJSONValue(9.0));
    a->SetNth(1, VJSONValue(1.0));
    a->SetNth(3, VJSONValue(3.0));
    EXPECT_EQ(a->GetCount(), 3u);
    VString text;
    EXPECT_EQ(a->GetString(text), VE_OK);
    EXPECT_EQ(Text(text), "1,,3");
    EXPECT_TRUE(a->GetNth(0).IsUndefined());
    EXPECT_TRUE(a->GetNth(4).IsUndefined());

    EXPECT_TRUE(a->Resize(1));
    EXPECT_EQ(a->GetCount(), 1u);
    EXPECT_EQ(a->GetNth(1).GetNumber(), 1.0);
    EXPECT_TRUE(a->Push(VJSONValue(VString("x"))));
    EXPECT_EQ(a->GetNth(2).IsString(), true);
    a->Clear();
    EXPECT_EQ(a->GetCount(), 0u);
    text = VString("not empty");
    EXPECT_EQ(a->GetString(text), VE_OK);
    EXPECT_EQ(Text(text), "");
}

// An array inside its own text gives the empty text, as JavaScript's join does.
TEST(VJSONArrayTest, TextOfAnArrayHoldingItselfEnds)
{
    VJSONValue direct(JSON_array);
    direct.GetArray()->Push(VJSONValue(1.0));
    direct.GetArray()->Push(direct);
    VString text;
    EXPECT_EQ(direct.GetString(text), VE_OK);
    EXPECT_EQ(Text(text), "1,");

    VJSONValue outer(JSON_array), inner(JSON_array);
    outer.GetArray()->Push(VJSONValue(VString("a")));
    outer.GetArray()->Push(inner);
    inner.GetArray()->Push(VJSONValue(2.0));
    inner.GetArray()->Push(outer);
    EXPECT_EQ(outer.GetString(text), VE_OK);
    EXPECT_EQ(Text(text), "a,2,");
    EXPECT_EQ(inner.GetString(text), VE_OK);
    EXPECT_EQ(Text(text), "2,a,");

    // The same array twice side by side is no cycle: both texts are written.
    VJSONValue twice(JSON_array), leaf(JSON_array);
    leaf.GetArray()->Push(VJSONValue(7.0));
    twice.GetArray()->Push(leaf);
    twice.GetArray()->Push(leaf);
    EXPECT_EQ(twice.GetString(text), VE_OK);
    EXPECT_EQ(Text(text), "7,7");
}

} // namespace
} // namespace qurn
