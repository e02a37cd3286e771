// JSON containers built in code nest as deep as memory allows: they are
// released, copied and given their texts with stacks of their own, and the
// writer refuses them past the readers' depth. On graphs of normal depth
// (sharing, cycles, holes left by removals) the copy and the text follow
// the recursive rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "JSONTestCounts_p.h"
#include "StErrorContextInstaller.h"
#include "VJSONGraph.h"
#include "VJSONObject.h"
#include "VJSONWriter.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

using valuetext_p::ToUTF8;

// The live containers made by a test are all freed when it ends.
class VJSONWalkTest : public JSONLiveCountsTest {};

constexpr int kDeep = 300000;

enum class Kind { kObjects, kArrays, kMixed };

bool IsArrayLevel(Kind inKind, int inLevel)
{
    return inKind == Kind::kArrays || (inKind == Kind::kMixed && inLevel % 2 == 1);
}

// Containers nested inLevels deep, each holding the next (an object under
// "next", an array as its only element), the deepest the number 7.
VJSONValue MakeChain(int inLevels, Kind inKind)
{
    VJSONValue inner(7.0);
    for (int level = inLevels - 1; level >= 0; --level) {
        VJSONValue outer(IsArrayLevel(inKind, level) ? JSON_array : JSON_object);
        if (outer.IsArray())
            outer.GetArray()->Push(std::move(inner));
        else
            outer.GetObject()->SetProperty(VString("next"), inner);
        inner = std::move(outer);
    }
    return inner;
}

const VJSONValue& Next(const VJSONValue& inValue)
{
    if (const VJSONArray* array = inValue.GetArray())
        return array->GetNth(1);
    if (const VJSONObject* object = inValue.GetObject())
        return object->GetMembers().front().fValue;
    return VJSONValue::sUndefined;
}

// The copy has the chain's levels, each its own container of the same
// kind, and the number at the end.
void ExpectCopyOfChain(const VJSONValue& inChain, const VJSONValue& inCopy, int inLevels, Kind inKind)
{
    const VJSONValue* original = &inChain;
    const VJSONValue* copy = &inCopy;
    for (int level = 0; level < inLevels; ++level) {
        const JSONType type = IsArrayLevel(inKind, level) ? JSON_array : JSON_object;
        ASSERT_EQ(copy->GetType(), type) << "at level " << level;
        ASSERT_NE(type == JSON_array ? static_cast<const void*>(copy->GetArray()) : copy->GetObject(),
                  type == JSON_array ? static_cast<const void*>(original->GetArray()) : original->GetObject());
        copy = &Next(*copy);
        original = &Next(*original);
    }
    ASSERT_TRUE(copy->IsNumber());
    EXPECT_EQ(copy->GetNumber(), 7.0);
}

TEST_F(VJSONWalkTest, ChainsHundredsOfThousandsDeepAreCopiedWrittenAndReleased)
{
    for (Kind kind : {Kind::kObjects, Kind::kArrays, Kind::kMixed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        {
            VJSONValue chain = MakeChain(kDeep, kind);
            const int32_t arrays = kind == Kind::kObjects ? 0 : kind == Kind::kArrays ? kDeep : kDeep / 2;
            EXPECT_EQ(LiveArrays(), arrays);
            EXPECT_EQ(LiveObjects(), kDeep - arrays);

            VJSONValue copy;
            {
                VJSONCloner cloner;
                if (chain.IsObject())
                    EXPECT_EQ(cloner.CloneObject(chain.GetObject(), copy), VE_OK);
                else
                    EXPECT_EQ(chain.GetArray()->Clone(copy, cloner), VE_OK);
            }
            ExpectCopyOfChain(chain, copy, kDeep, kind);
            EXPECT_EQ(LiveObjects() + LiveArrays(), 2 * kDeep);

            // An array's text is its element's: the number at the end of
            // arrays alone; an object's text holds none of its own.
            VString text("before");
            EXPECT_EQ(chain.GetString(text), VE_OK);
            EXPECT_EQ(ToUTF8(text), kind == Kind::kArrays ? "7" : "[object Object]");

            // Deeper than a reader takes: refused, the texts left as they were.
            StErrorContextInstaller quiet(false, true);
            VJSONWriter writer;
            text = VString("before");
            EXPECT_EQ(writer.StringifyValue(chain, text), VE_JSON_CANNOT_WRITE);
            EXPECT_EQ(ToUTF8(text), "before");
            std::string utf8("before");
            EXPECT_EQ(writer.StringifyValueToUTF8(chain, utf8), VE_JSON_CANNOT_WRITE);
            EXPECT_EQ(utf8, "before");
            EXPECT_EQ(writer.GetLevel(), 0);

            copy.SetUndefined();
            EXPECT_EQ(LiveObjects() + LiveArrays(), kDeep);
        }
        EXPECT_EQ(LiveObjects(), 0);
        EXPECT_EQ(LiveArrays(), 0);
    }
}

// The text of arrays alone, nested as deep.
TEST_F(VJSONWalkTest, TextOfArraysHundredsOfThousandsDeep)
{
    VJSONValue chain = MakeChain(kDeep, Kind::kArrays);
    VString text;
    EXPECT_EQ(chain.GetArray()->GetString(text), VE_OK);
    EXPECT_EQ(ToUTF8(text), "7");
    // The deepest array holding the first: met again inside its own text.
    VJSONValue* deepest = &chain;
    for (int level = 1; level < kDeep; ++level)
        deepest = const_cast<VJSONValue*>(&Next(*deepest));
    deepest->GetArray()->Push(chain);
    EXPECT_EQ(chain.GetString(text), VE_OK);
    EXPECT_EQ(ToUTF8(text), "7,");
    // The cycle goes whole with the last outside reference.
}

// The deepest container holding the first closes a cycle through every
// level: the release of the last outside reference collects it whole.
TEST_F(VJSONWalkTest, CycleThroughHundredsOfThousandsOfLevelsIsCollected)
{
    for (Kind kind : {Kind::kObjects, Kind::kMixed}) {
        {
            VJSONValue chain = MakeChain(kDeep, kind);
            const VJSONValue* deepest = &chain;
            for (int level = 1; level < kDeep; ++level)
                deepest = &Next(*deepest);
            if (VJSONArray* array = deepest->GetArray())
                array->Push(chain);
            else
                deepest->GetObject()->SetProperty(VString("first"), chain);
            VJSONValue copy;
            {
                VJSONCloner cloner;
                EXPECT_EQ(cloner.CloneObject(chain.GetObject(), copy), VE_OK);
            }
            EXPECT_EQ(LiveObjects() + LiveArrays(), 2 * kDeep);
        }
        EXPECT_EQ(LiveObjects(), 0);
        EXPECT_EQ(LiveArrays(), 0);
    }
}

// Random graphs: a tree of containers with back references to containers
// on the way down (cycles), references to objects made before (sharing),
// a few to arrays made before, and holes left by removals.
class RandomGraph {
public:
    explicit RandomGraph(uint32_t inSeed) : fRandom(inSeed) {}
    ~RandomGraph()
    {
        // Emptied first: cycles are not all collectable.
        for (VJSONValue& container : fAll) {
            if (VJSONObject* object = container.GetObject())
                object->Clear();
            else if (VJSONArray* array = container.GetArray())
                array->Clear();
        }
    }

    int Pick(int inCount) { return static_cast<int>(fRandom() % static_cast<uint32_t>(inCount)); }

    VJSONValue Make(int inDepth, bool inArray)
    {
        VJSONValue container(inArray ? JSON_array : JSON_object);
        fAll.push_back(container);
        fPath.push_back(container);
        // Objects of more than eight members have an index, which a
        // removal leaves a hole in.
        const int items = Pick(inDepth > 0 ? (inArray ? 10 : 20) : 4);
        for (int i = 0; i < items; ++i) {
            VJSONValue item = MakeItem(inDepth);
            if (VJSONArray* array = container.GetArray())
                array->Push(item);
            else
                container.GetObject()->SetProperty(VString(("m" + std::to_string(Pick(20))).c_str()), item);
        }
        if (VJSONObject* object = container.GetObject()) {
            for (int k = Pick(5); k > 0; --k)
                object->RemoveProperty(VString(("m" + std::to_string(Pick(20))).c_str()));
        }
        fPath.pop_back();
        return container;
    }

    const std::vector<VJSONValue>& All() const { return fAll; }

private:
    VJSONValue MakeItem(int inDepth)
    {
        const int choice = Pick(100);
        if (choice < 30)
            return VJSONValue(static_cast<double>(Pick(10)));
        if (choice < 35)
            return VJSONValue(VString(("s" + std::to_string(Pick(10))).c_str()));
        if (choice < 38)
            return Pick(2) == 0 ? VJSONValue::sTrue : VJSONValue::sNull;
        if (choice < 62 && inDepth > 0)
            return Make(inDepth - 1 - Pick(2), Pick(2) == 0);
        if (choice < 72)
            return fPath[static_cast<size_t>(Pick(static_cast<int>(fPath.size())))];
        if (choice < 86 || (choice < 92 && fCrossArrays >= 3))
            return MadeBefore(false);
        if (choice < 92) {
            ++fCrossArrays;
            return MadeBefore(true);
        }
        return VJSONValue();
    }

    // An object or an array made before, or undefined when there is none.
    VJSONValue MadeBefore(bool inArray)
    {
        std::vector<const VJSONValue*> found;
        for (const VJSONValue& container : fAll) {
            if (container.IsArray() == inArray)
                found.push_back(&container);
        }
        if (found.empty())
            return VJSONValue();
        return *found[static_cast<size_t>(Pick(static_cast<int>(found.size())))];
    }

    std::mt19937 fRandom;
    std::vector<VJSONValue> fAll;  // every container made
    std::vector<VJSONValue> fPath; // the containers being made
    int fCrossArrays = 0;
};

std::string ScalarText(const VJSONValue& inValue)
{
    switch (inValue.GetType()) {
    case JSON_null: return "n";
    case JSON_true: return "t";
    case JSON_false: return "f";
    case JSON_undefined: return "u";
    case JSON_number: return std::to_string(inValue.GetNumber());
    case JSON_string: return "s" + ToUTF8(VString(inValue.GetInlineString()));
    default: return "?";
    }
}

// What a copy looks like: each container at its first meeting with a number
// in the order met ("O3{...}", "A4[...]", a member's hole "_"), later
// meetings as "#3". The copy's index must find each member, and no
// container of the copy may be one of the originals.
class CopyText {
public:
    explicit CopyText(const std::vector<VJSONValue>& inOriginals)
    {
        for (const VJSONValue& value : inOriginals)
            fOriginals.insert(value.IsObject() ? static_cast<const void*>(value.GetObject()) : value.GetArray());
    }

    std::string Of(const VJSONValue& inValue)
    {
        const void* container =
            inValue.IsObject() ? static_cast<const void*>(inValue.GetObject()) : inValue.GetArray();
        if (container == nullptr)
            return ScalarText(inValue);
        if (fOriginals.count(container) != 0)
            return "!original";
        if (auto found = fIds.find(container); found != fIds.end())
            return "#" + std::to_string(found->second);
        const int id = fNextId++;
        fIds[container] = id;
        std::string text;
        if (const VJSONObject* object = inValue.GetObject()) {
            text = "O" + std::to_string(id) + "{";
            for (const VJSONObject::Member& member : object->GetMembers()) {
                if (VJSONObject::IsHole(member)) {
                    text += "_,";
                    continue;
                }
                const VString name(member.fName.GetInlineString());
                const VJSONValue found = object->GetProperty(name);
                if (found.GetType() != member.fValue.GetType() ||
                    (found.IsObject() && found.GetObject() != member.fValue.GetObject()) ||
                    (found.IsArray() && found.GetArray() != member.fValue.GetArray()))
                    text += "!index";
                text += ToUTF8(name) + ":" + Of(member.fValue) + ",";
            }
            return text + "}";
        }
        text = "A" + std::to_string(id) + "[";
        for (const VJSONValue& value : inValue.GetArray()->GetValues())
            text += Of(value) + ",";
        return text + "]";
    }

private:
    std::set<const void*> fOriginals;
    std::map<const void*, int> fIds;
    int fNextId = 0;
};

// The same text made from the originals by the copy's recursive rules: an
// object is copied once (a meeting while its copy is made gives undefined,
// a later one the same copy); an array at each meeting (undefined while its
// own copy is made).
class ExpectedCopyText {
public:
    std::string Of(const VJSONValue& inValue)
    {
        if (const VJSONObject* object = inValue.GetObject()) {
            if (auto found = fObjects.find(object); found != fObjects.end())
                return found->second < 0 ? "u" : "#" + std::to_string(found->second);
            const int id = fNextId++;
            fObjects[object] = -1;
            std::string text = "O" + std::to_string(id) + "{";
            for (const VJSONObject::Member& member : object->GetMembers()) {
                if (VJSONObject::IsHole(member))
                    text += "_,";
                else
                    text += ToUTF8(VString(member.fName.GetInlineString())) + ":" + Of(member.fValue) + ",";
            }
            fObjects[object] = id;
            return text + "}";
        }
        if (const VJSONArray* array = inValue.GetArray()) {
            if (fOpenArrays.count(array) != 0)
                return "u";
            const int id = fNextId++;
            fOpenArrays.insert(array);
            std::string text = "A" + std::to_string(id) + "[";
            for (const VJSONValue& value : array->GetValues())
                text += Of(value) + ",";
            fOpenArrays.erase(array);
            return text + "]";
        }
        return ScalarText(inValue);
    }

private:
    std::map<const VJSONObject*, int> fObjects; // -1 while the copy is made
    std::set<const VJSONArray*> fOpenArrays;
    int fNextId = 0;
};

VError CloneWith(VJSONCloner& ioCloner, const VJSONValue& inValue, VJSONValue& outCopy)
{
    if (const VJSONObject* object = inValue.GetObject())
        return ioCloner.CloneObject(object, outCopy);
    return inValue.GetArray()->Clone(outCopy, ioCloner);
}

TEST_F(VJSONWalkTest, CopiesFollowTheRecursiveRules)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RandomGraph graph(seed);
        const VJSONValue first = graph.Make(6, seed % 2 == 0);
        const VJSONValue second = graph.Make(4, seed % 3 == 0);
        // One cloner for both: the objects they share are copied once.
        VJSONCloner cloner;
        VJSONValue firstCopy, secondCopy;
        ASSERT_EQ(CloneWith(cloner, first, firstCopy), VE_OK);
        ASSERT_EQ(CloneWith(cloner, second, secondCopy), VE_OK);
        ExpectedCopyText expected;
        CopyText copied(graph.All());
        ASSERT_EQ(copied.Of(firstCopy), expected.Of(first)) << "seed " << seed;
        ASSERT_EQ(copied.Of(secondCopy), expected.Of(second)) << "seed " << seed;
    }
}

// An array's text by the recursive rules: the elements' texts joined with
// ','; an array met again inside its own text gives the empty text; an
// element whose text fails keeps what it wrote, and the elements after it
// in its array are empty; that error goes no further.
VError ExpectedText(const VJSONArray& inArray, std::vector<const VJSONArray*>& ioOpen, VString& outText)
{
    if (inArray.GetCount() == 0 || std::find(ioOpen.begin(), ioOpen.end(), &inArray) != ioOpen.end()) {
        outText.Clear();
        return VE_OK;
    }
    std::vector<VString> texts(inArray.GetCount());
    ioOpen.push_back(&inArray);
    for (size_t i = 0; i < inArray.GetCount(); ++i) {
        const VJSONValue& value = inArray.GetValues()[i];
        const VError err =
            value.IsArray() ? ExpectedText(*value.GetArray(), ioOpen, texts[i]) : value.GetString(texts[i]);
        if (err != VE_OK)
            break;
    }
    ioOpen.pop_back();
    return outText.Join(texts, ',') ? VE_OK : VE_JSON_JOIN_FAILED;
}

// An object whose text is written in part, then fails.
class FailingTextObject : public VJSONObject {
public:
    VError GetString(VString& outText) const override
    {
        outText = VString("part");
        return VE_MEMORY_FULL;
    }
};

TEST_F(VJSONWalkTest, TextsFollowTheRecursiveRules)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RandomGraph graph(seed);
        graph.Make(6, true);
        // Elements whose text fails, in a graph of two in three.
        if (seed % 3 != 0) {
            std::mt19937 random(seed);
            VJSONObject* failing = new FailingTextObject;
            const VJSONValue failingValue(failing);
            failing->Release();
            for (const VJSONValue& container : graph.All()) {
                VJSONArray* array = container.GetArray();
                if (array != nullptr && array->GetCount() > 0 && random() % 3 == 0)
                    array->SetNth(1 + random() % array->GetCount(), failingValue);
            }
        }
        for (const VJSONValue& container : graph.All()) {
            if (!container.IsArray())
                continue;
            std::vector<const VJSONArray*> open;
            VString expected("stale");
            ASSERT_EQ(ExpectedText(*container.GetArray(), open, expected), VE_OK);
            VString text("stale");
            ASSERT_EQ(container.GetArray()->GetString(text), VE_OK);
            ASSERT_EQ(ToUTF8(text), ToUTF8(expected)) << "seed " << seed;
        }
    }
}

} // namespace
} // namespace qurn
