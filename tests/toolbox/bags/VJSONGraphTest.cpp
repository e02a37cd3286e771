#include "VJSONGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "JSONTestCounts_p.h"

namespace qurn {
namespace {

// The live containers made by a test are all freed when it ends.
class VJSONGraphTest : public JSONLiveCountsTest {};

TEST_F(VJSONGraphTest, ObjectHoldingItselfIsFreed)
{
    {
        VJSONValue object(JSON_object);
        object.SetProperty(VString("self"), object);
        object.SetProperty(VString("text"), VJSONValue(VString("payload")));
        EXPECT_EQ(object.GetObject()->GetRefCount(), 2);
        EXPECT_EQ(LiveObjects(), 1);
    }
    EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(VJSONGraphTest, ArraysHoldingEachOther)
{
    // One outside reference, to the first: releasing it frees both.
    {
        VJSONValue first(JSON_array);
        {
            VJSONValue second(JSON_array);
            first.GetArray()->Push(second);
            second.GetArray()->Push(first);
        }
        EXPECT_EQ(LiveArrays(), 2);
    }
    EXPECT_EQ(LiveArrays(), 0);

    // A second outside reference, to the second: the first release frees nothing.
    VJSONValue* first = new VJSONValue(JSON_array);
    VJSONValue* second = new VJSONValue(JSON_array);
    first->GetArray()->Push(*second);
    second->GetArray()->Push(*first);
    second->GetArray()->Push(VJSONValue(5.0));
    VJSONArray* secondArray = second->GetArray();
    delete first;
    EXPECT_EQ(LiveArrays(), 2);
    // What is still held is intact.
    ASSERT_EQ(secondArray->GetCount(), 2u);
    ASSERT_TRUE(secondArray->GetNth(1).IsArray());
    EXPECT_EQ(secondArray->GetNth(1).GetArray()->GetNth(1).GetArray(), secondArray);
    delete second;
    EXPECT_EQ(LiveArrays(), 0);
}

TEST_F(VJSONGraphTest, ObjectHoldingOneArrayTwice)
{
    {
        VJSONValue object(JSON_object);
        VJSONValue array(JSON_array);
        object.SetProperty(VString("a"), array);
        object.SetProperty(VString("b"), array);
        // The creator's reference still holds the array: only the object goes.
        VJSONValue kept(array);
        array.SetUndefined();
        object.SetUndefined();
        EXPECT_EQ(LiveObjects(), 0);
        EXPECT_EQ(LiveArrays(), 1);
        EXPECT_EQ(kept.GetArray()->GetRefCount(), 1);
    }
    {
        VJSONValue object(JSON_object);
        {
            VJSONValue array(JSON_array);
            object.SetProperty(VString("a"), array);
            object.SetProperty(VString("b"), array);
        }
        EXPECT_EQ(LiveArrays(), 1);
    }
    EXPECT_EQ(LiveObjects(), 0);
    EXPECT_EQ(LiveArrays(), 0);
}

// A cycle reached only through a container that is not on it goes with that container.
TEST_F(VJSONGraphTest, CycleBehindAPlainHolder)
{
    {
        VJSONValue top(JSON_object);
        VJSONValue left(JSON_object), right(JSON_array);
        left.SetProperty(VString("right"), right);
        right.GetArray()->Push(left);
        right.GetArray()->Push(VJSONValue(JSON_object));
        top.SetProperty(VString("cycle"), left);
        EXPECT_EQ(LiveObjects(), 3);
    }
    EXPECT_EQ(LiveObjects(), 0);
    EXPECT_EQ(LiveArrays(), 0);
}

// The collection a release runs frees what the released container reaches
// when nothing outside that holds any of it: so a cycle goes with the last
// reference to it from outside only when that reference leads to the cycle.
// Released last through a container the cycle holds, or when two cycles share
// a container that nothing leads to both of, the cycles stay (until broken).
TEST_F(VJSONGraphTest, WhatIsReleasedLastDecidesWhetherACycleIsFreed)
{
    // "document": 0 an object holding an array that holds it back, and an
    // object (1) that it holds.
    auto document = [](bool inBroken) {
        VJSONValue top(JSON_object), ring(JSON_array), inner(JSON_object);
        top.SetProperty(VString("ring"), ring);
        ring.GetArray()->Push(top);
        top.SetProperty(VString("inner"), inner);
        if (inBroken)
            top.GetObject()->RemoveProperty(VString("ring"));
        return std::vector<VJSONValue>{top, inner};
    };
    // "shared": 0 and 1 objects holding themselves and a third object, which
    // both share; with a root, 2 an array holding both.
    auto shared = [](bool inRoot) {
        VJSONValue first(JSON_object), second(JSON_object), common(JSON_object);
        first.SetProperty(VString("self"), first);
        second.SetProperty(VString("self"), second);
        first.SetProperty(VString("common"), common);
        second.SetProperty(VString("common"), common);
        std::vector<VJSONValue> held{first, second};
        if (inRoot) {
            VJSONValue root(JSON_array);
            root.GetArray()->Push(first);
            root.GetArray()->Push(second);
            held.push_back(root);
        }
        return held;
    };
    struct Case {
        const char* fShape;
        std::function<std::vector<VJSONValue>()> fMake;
        std::vector<size_t> fOrder; // of the program's releases
        int32_t fStaying;           // containers left
    };
    const Case cases[] = {
        {"document, the inner object released first", [&] { return document(false); }, {1, 0}, 0},
        {"document, the inner object released last", [&] { return document(false); }, {0, 1}, 3},
        {"document, cycle broken, inner object last", [&] { return document(true); }, {0, 1}, 0},
        {"two cycles sharing an object", [&] { return shared(false); }, {0, 1}, 3},
        {"two cycles sharing an object, other order", [&] { return shared(false); }, {1, 0}, 3},
        {"two cycles sharing an object, their root last", [&] { return shared(true); }, {0, 1, 2}, 0},
        {"two cycles sharing an object, their root first", [&] { return shared(true); }, {2, 0, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fShape);
        std::vector<VJSONValue> held = c.fMake();
        // The containers that may stay: those reached from the first two
        // references (raw pointers, which hold nothing).
        std::vector<VJSONObject*> objects;
        std::vector<VJSONArray*> arrays;
        {
            std::vector<const VJSONValue*> todo{&held[0], &held[1]};
            while (!todo.empty()) {
                const VJSONValue* value = todo.back();
                todo.pop_back();
                if (VJSONObject* object = value->GetObject()) {
                    if (std::find(objects.begin(), objects.end(), object) != objects.end())
                        continue;
                    objects.push_back(object);
                    for (const VJSONObject::Member& member : object->GetMembers())
                        todo.push_back(&member.fValue);
                } else if (VJSONArray* array = value->GetArray()) {
                    if (std::find(arrays.begin(), arrays.end(), array) != arrays.end())
                        continue;
                    arrays.push_back(array);
                    for (const VJSONValue& item : array->GetValues())
                        todo.push_back(&item);
                }
            }
        }
        for (size_t at : c.fOrder)
            held[at].SetUndefined();
        EXPECT_EQ(LiveObjects() + LiveArrays(), c.fStaying);
        if (LiveObjects() + LiveArrays() != 0) {
            // What stays is whole: emptying its containers frees it.
            ASSERT_EQ(static_cast<size_t>(LiveObjects() + LiveArrays()), objects.size() + arrays.size());
            for (VJSONObject* object : objects)
                object->Retain();
            for (VJSONArray* array : arrays)
                array->Retain();
            for (VJSONObject* object : objects)
                object->Clear();
            for (VJSONArray* array : arrays)
                array->Clear();
            for (VJSONObject* object : objects)
                object->Release();
            for (VJSONArray* array : arrays)
                array->Release();
        }
        EXPECT_EQ(LiveObjects() + LiveArrays(), 0);
    }
}

// Records of merged groups form parent chains; a long one goes without recursion.
TEST_F(VJSONGraphTest, LongChainOfRecords)
{
    constexpr int kCount = 200000;
    std::vector<VJSONValue> holders;
    holders.reserve(kCount);
    VJSONValue previousLeaf;
    for (int i = 0; i < kCount; ++i) {
        VJSONValue holder(JSON_array), leaf(JSON_array);
        holder.GetArray()->Push(leaf);
        if (!previousLeaf.IsUndefined())
            holder.GetArray()->Push(previousLeaf);
        holders.push_back(holder);
        previousLeaf = leaf;
    }
    previousLeaf.SetUndefined();
    while (!holders.empty())
        holders.pop_back();
}

TEST_F(VJSONGraphTest, CloneKeepsTheSharingOfObjects)
{
    VJSONValue source(JSON_object);
    VJSONValue inner(JSON_object);
    inner.SetProperty(VString("n"), VJSONValue(1.0));
    source.SetProperty(VString("x"), inner);
    source.SetProperty(VString("y"), inner);
    VJSONValue list(JSON_array);
    list.GetArray()->Push(inner);
    source.SetProperty(VString("list"), list);
    source.SetProperty(VString("list2"), list);

    VJSONValue copy;
    {
        VJSONCloner cloner;
        EXPECT_EQ(source.GetObject()->Clone(copy, cloner), VE_OK);
    }
    ASSERT_TRUE(copy.IsObject());
    EXPECT_NE(copy.GetObject(), source.GetObject());
    VJSONObject* x = copy.GetProperty(VString("x")).GetObject();
    ASSERT_NE(x, nullptr);
    EXPECT_NE(x, inner.GetObject());
    EXPECT_EQ(copy.GetProperty(VString("y")).GetObject(), x);
    EXPECT_EQ(x->GetProperty(VString("n")).GetNumber(), 1.0);
    // Arrays are copied at each meeting; the objects inside still map to one copy.
    VJSONArray* copiedList = copy.GetProperty(VString("list")).GetArray();
    VJSONArray* copiedList2 = copy.GetProperty(VString("list2")).GetArray();
    ASSERT_NE(copiedList, nullptr);
    ASSERT_NE(copiedList2, nullptr);
    EXPECT_NE(copiedList, list.GetArray());
    EXPECT_NE(copiedList, copiedList2);
    EXPECT_EQ(copiedList->GetNth(1).GetObject(), x);

    // The copy is independent of its source.
    x->SetProperty(VString("n"), VJSONValue(2.0));
    EXPECT_EQ(inner.GetProperty(VString("n")).GetNumber(), 1.0);

    VJSONCloner cloner;
    VJSONValue none(5.0);
    EXPECT_EQ(cloner.CloneObject(nullptr, none), VE_OK);
    EXPECT_TRUE(none.IsUndefined());
}

TEST_F(VJSONGraphTest, CloneOfCyclesEnds)
{
    // Through an object: the self-reference becomes undefined.
    VJSONValue object(JSON_object);
    object.SetProperty(VString("self"), object);
    object.SetProperty(VString("n"), VJSONValue(3.0));
    VJSONValue copy;
    {
        VJSONCloner cloner;
        EXPECT_EQ(cloner.CloneObject(object.GetObject(), copy), VE_OK);
    }
    ASSERT_TRUE(copy.IsObject());
    EXPECT_TRUE(copy.GetProperty(VString("self")).IsUndefined());
    EXPECT_EQ(copy.GetProperty(VString("n")).GetNumber(), 3.0);

    // Through arrays only, directly and through another array.
    VJSONValue direct(JSON_array);
    direct.GetArray()->Push(VJSONValue(1.0));
    direct.GetArray()->Push(direct);
    VJSONValue first(JSON_array), second(JSON_array);
    first.GetArray()->Push(second);
    second.GetArray()->Push(first);
    VJSONValue directCopy, firstCopy;
    {
        VJSONCloner cloner;
        EXPECT_EQ(direct.GetArray()->Clone(directCopy, cloner), VE_OK);
        EXPECT_EQ(first.GetArray()->Clone(firstCopy, cloner), VE_OK);
    }
    ASSERT_TRUE(directCopy.IsArray());
    ASSERT_EQ(directCopy.GetArray()->GetCount(), 2u);
    EXPECT_EQ(directCopy.GetArray()->GetNth(1).GetNumber(), 1.0);
    EXPECT_TRUE(directCopy.GetArray()->GetNth(2).IsUndefined());
    ASSERT_TRUE(firstCopy.IsArray());
    const VJSONValue& secondCopy = firstCopy.GetArray()->GetNth(1);
    ASSERT_TRUE(secondCopy.IsArray());
    EXPECT_NE(secondCopy.GetArray(), second.GetArray());
    EXPECT_TRUE(secondCopy.GetArray()->GetNth(1).IsUndefined());
}

// Issue 75: the cloner could no longer be copied or moved, and code that
// copied one stopped compiling. A copy shares the copies made so far and is
// apart afterwards; a move hands them over and leaves the source empty; each
// keeps its own arrays in the making, so both copy arrays (and cycles of
// arrays) after the other is gone.
static_assert(std::is_copy_constructible_v<VJSONCloner> && std::is_copy_assignable_v<VJSONCloner>);
static_assert(std::is_nothrow_move_constructible_v<VJSONCloner> && std::is_nothrow_move_assignable_v<VJSONCloner>);

TEST_F(VJSONGraphTest, ClonersCopyAndMove)
{
    VJSONValue shared(JSON_object);
    VJSONValue loop(JSON_array);
    loop.GetArray()->Push(loop);
    shared.SetProperty(VString("loop"), loop);
    VJSONValue later(JSON_object);
    auto copyOf = [](VJSONCloner& ioCloner, const VJSONValue& inObject) {
        VJSONValue copy;
        EXPECT_EQ(ioCloner.CloneObject(inObject.GetObject(), copy), VE_OK);
        EXPECT_TRUE(copy.IsObject());
        return copy.GetObject();
    };

    auto original = std::make_unique<VJSONCloner>();
    VJSONObject* sharedCopy = copyOf(*original, shared);
    VJSONCloner copied(*original);
    VJSONCloner assigned;
    copyOf(assigned, later);
    assigned = copied;
    // Held here, so that no copy made after the cloner is gone can take its
    // address.
    VJSONValue laterCopyHeld;
    EXPECT_EQ(original->CloneObject(later.GetObject(), laterCopyHeld), VE_OK);
    VJSONObject* laterCopy = laterCopyHeld.GetObject();
    original.reset();
    for (VJSONCloner* cloner : {&copied, &assigned}) {
        EXPECT_EQ(copyOf(*cloner, shared), sharedCopy);
        EXPECT_NE(copyOf(*cloner, later), laterCopy); // copied after the copy was made
        VJSONValue loopCopy;
        EXPECT_EQ(loop.GetArray()->Clone(loopCopy, *cloner), VE_OK);
        ASSERT_TRUE(loopCopy.IsArray());
        EXPECT_TRUE(loopCopy.GetArray()->GetNth(1).IsUndefined());
    }
    EXPECT_NE(copyOf(copied, later), copyOf(assigned, later));

    VJSONCloner moved(std::move(copied));
    EXPECT_EQ(copyOf(moved, shared), sharedCopy);
    EXPECT_NE(copyOf(copied, shared), sharedCopy); // emptied: a new copy
    VJSONCloner moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(copyOf(moveAssigned, shared), sharedCopy);
    EXPECT_NE(copyOf(moved, shared), sharedCopy);
    VJSONCloner& same = moveAssigned;
    moveAssigned = same;
    moveAssigned = std::move(same);
    EXPECT_EQ(copyOf(moveAssigned, shared), sharedCopy);
}

// A copy that holds one object twice is itself freed when released.
TEST_F(VJSONGraphTest, CopiesAreFreed)
{
    {
        VJSONValue source(JSON_object);
        VJSONValue inner(JSON_object);
        source.SetProperty(VString("a"), inner);
        source.SetProperty(VString("b"), inner);
        inner.SetProperty(VString("back"), source);
        VJSONValue copy;
        VJSONCloner cloner;
        EXPECT_EQ(cloner.CloneObject(source.GetObject(), copy), VE_OK);
        EXPECT_EQ(LiveObjects(), 4);
        EXPECT_TRUE(copy.GetProperty(VString("a")).GetProperty(VString("back")).IsUndefined());
    }
    EXPECT_EQ(LiveObjects(), 0);
}

} // namespace
} // namespace qurn
