// The walks over bags with a stack of their own (sorting, overriding, the
// JSON and stream writers) against the plain recursive rules, on random
// trees: several element names, lists of several bags, empty lists, bags
// shared between lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BagTestStream_p.h"
#include "VBagArray.h"
#include "VString.h"
#include "VValueBag.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

using valuetext_p::ToUTF8;

StPackedDictionaryKey Key(const std::string& inName)
{
    return StPackedDictionaryKey(inName.data(), static_cast<uint32_t>(inName.size()));
}

// A bag as plain data; children may be shared by several lists.
struct Node {
    std::vector<std::pair<std::string, std::string>> fAttributes;
    std::vector<std::pair<std::string, std::vector<Node*>>> fElements;
};

class Forest {
public:
    explicit Forest(uint32_t inSeed) : fRandom(inSeed) {}

    Node* New()
    {
        fNodes.push_back(std::make_unique<Node>());
        return fNodes.back().get();
    }

    int Pick(int inCount) { return static_cast<int>(fRandom() % static_cast<uint32_t>(inCount)); }

    // A random tree down to inDepth more levels. A finished bag (never one
    // of the bags being made, so no cycle) is sometimes put in a list again.
    Node* Make(int inDepth)
    {
        static const char* const sNames[] = {"a", "b", "c", "d", "e"};
        Node* node = New();
        for (int k = Pick(3); k > 0; --k) {
            const std::string name = Pick(8) == 0 ? "____objectunic" : "k" + std::to_string(Pick(3));
            SetAttribute(*node, name, std::to_string(Pick(100)));
        }
        if (inDepth > 0) {
            for (int n = Pick(4); n > 0; --n) {
                std::vector<Node*>& list = ListOf(*node, sNames[Pick(5)]);
                if (Pick(10) == 0)
                    continue; // the name stays with an empty list
                for (int b = 1 + Pick(3); b > 0; --b)
                    list.push_back(!fDone.empty() && Pick(6) == 0 ? fDone[static_cast<size_t>(Pick(static_cast<int>(fDone.size())))]
                                                                  : Make(inDepth - 1 - Pick(2)));
            }
        }
        fDone.push_back(node);
        return node;
    }

    static void SetAttribute(Node& ioNode, const std::string& inName, const std::string& inValue)
    {
        for (auto& attribute : ioNode.fAttributes) {
            if (attribute.first == inName) {
                attribute.second = inValue;
                return;
            }
        }
        ioNode.fAttributes.emplace_back(inName, inValue);
    }

    static std::vector<Node*>* FindList(Node& ioNode, const std::string& inName)
    {
        for (auto& element : ioNode.fElements) {
            if (element.first == inName)
                return &element.second;
        }
        return nullptr;
    }

    static std::vector<Node*>& ListOf(Node& ioNode, const std::string& inName)
    {
        if (std::vector<Node*>* list = FindList(ioNode, inName))
            return *list;
        ioNode.fElements.emplace_back(inName, std::vector<Node*>());
        return ioNode.fElements.back().second;
    }

    // A copy of every bag below, shared ones copied once per place, as a
    // bag's copy makes them.
    Node* Copy(const Node& inNode)
    {
        Node* copy = New();
        copy->fAttributes = inNode.fAttributes;
        for (const auto& [name, list] : inNode.fElements) {
            std::vector<Node*>& copies = ListOf(*copy, name);
            for (const Node* child : list)
                copies.push_back(Copy(*child));
        }
        return copy;
    }

private:
    std::mt19937 fRandom;
    std::vector<std::unique_ptr<Node>> fNodes;
    std::vector<Node*> fDone;
};

// The bags of a tree, each node made once so that shared nodes give shared
// bags. The caller releases the root.
VValueBag* Build(const Node& inNode, std::map<const Node*, VValueBag*>& ioMade)
{
    if (auto found = ioMade.find(&inNode); found != ioMade.end()) {
        found->second->Retain();
        return found->second;
    }
    VValueBag* bag = new VValueBag();
    ioMade[&inNode] = bag;
    for (const auto& [name, value] : inNode.fAttributes)
        bag->SetAttribute(Key(name), VString(value.c_str()));
    for (const auto& [name, list] : inNode.fElements) {
        if (list.empty()) {
            VBagArray* empty = new VBagArray();
            bag->SetElements(Key(name), empty);
            empty->Release();
        }
        for (const Node* child : list) {
            VValueBag* made = Build(*child, ioMade);
            bag->AddElement(Key(name), made);
            made->Release();
        }
    }
    return bag;
}

VValueBag* Build(const Node& inNode)
{
    std::map<const Node*, VValueBag*> made;
    return Build(inNode, made);
}

std::string Describe(const Node& inNode)
{
    std::string text = "{";
    for (const auto& [name, value] : inNode.fAttributes)
        text += name + "=" + value + ",";
    for (const auto& [name, list] : inNode.fElements) {
        text += name + "[";
        for (const Node* child : list)
            text += Describe(*child);
        text += "]";
    }
    return text + "}";
}

std::string Describe(const VValueBag& inBag)
{
    std::string text = "{";
    VString name;
    for (int32_t i = 1; i <= static_cast<int32_t>(inBag.GetAttributesCount()); ++i) {
        const VValueSingle* value = inBag.GetAttributes().GetNthValue(i, &name);
        VString valueText;
        if (value != nullptr)
            value->GetString(valueText);
        text += ToUTF8(name) + "=" + ToUTF8(valueText) + ",";
    }
    for (int32_t n = 1; n <= inBag.GetElementNamesCount(); ++n) {
        const VBagArray* list = inBag.GetNthElementName(n, &name);
        text += ToUTF8(name) + "[";
        for (int32_t i = 1; list != nullptr && i <= list->GetCount(); ++i)
            text += Describe(*list->GetNth(i));
        text += "]";
    }
    return text + "}";
}

// An ordering table: a row of child names for some element names.
struct Table {
    std::map<std::string, std::vector<std::string>> fRows;
    // The same as the bags take it, with the keys it points to.
    std::vector<std::unique_ptr<StPackedDictionaryKey>> fKeys;
    std::vector<VValueBag::StBagElementsOrdering> fOrderings;

    const StPackedDictionaryKey* KeyOf(const std::string& inName)
    {
        fKeys.push_back(std::make_unique<StPackedDictionaryKey>(Key(inName)));
        return fKeys.back().get();
    }

    void Make(Forest& ioRandom)
    {
        for (const char* name : {"r", "a", "b", "c", "d", "e"}) {
            if (std::string(name) != "r" && ioRandom.Pick(4) == 0)
                continue;
            std::vector<std::string> row = {"a", "b", "c", "d", "e"};
            for (size_t i = row.size(); i > 1; --i)
                std::swap(row[i - 1], row[static_cast<size_t>(ioRandom.Pick(static_cast<int>(i)))]);
            row.resize(static_cast<size_t>(1 + ioRandom.Pick(5)));
            fRows[name] = row;
        }
        for (const auto& [name, row] : fRows) {
            VValueBag::StBagElementsOrdering ordering{KeyOf(name), {}};
            for (size_t c = 0; c < row.size(); ++c)
                ordering.fChildren[c] = KeyOf(row[c]);
            fOrderings.push_back(ordering);
        }
        fOrderings.push_back(VValueBag::StBagElementsOrdering{nullptr, {}});
    }
};

// The sort's rules, recursively: the bag's names sorted after the row
// (unlisted first, equal places keeping their order), then each child with
// element names under a name with a row of its own, after that row.
void SortRecursively(Node& ioNode, const std::vector<std::string>& inRow, const Table& inTable)
{
    auto place = [&inRow](const std::string& inName) {
        const auto found = std::find(inRow.begin(), inRow.end(), inName);
        return found == inRow.end() ? 0 : static_cast<int>(found - inRow.begin()) + 1;
    };
    std::stable_sort(ioNode.fElements.begin(), ioNode.fElements.end(),
                     [&place](const auto& a, const auto& b) { return place(a.first) < place(b.first); });
    for (auto& [name, list] : ioNode.fElements) {
        const auto row = inTable.fRows.find(name);
        if (row == inTable.fRows.end())
            continue;
        for (Node* child : list) {
            if (!child->fElements.empty())
                SortRecursively(*child, row->second, inTable);
        }
    }
}

TEST(BagWalkTest, SortElementsFollowsTheRecursiveRules)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Forest forest(seed);
        Table table;
        table.Make(forest);
        Node* root = forest.Make(5);
        VValueBag* bag = Build(*root);
        bag->SortElements(Key("r"), table.fOrderings.data());
        SortRecursively(*root, table.fRows["r"], table);
        ASSERT_EQ(Describe(*bag), Describe(*root)) << "seed " << seed;
        bag->Release();
    }
}

// The override's rules, recursively: the other's attributes set here, then
// per element name of the other with bags, the single child of both
// overridden in place, else copies of the other's bags added.
void OverrideRecursively(Node& ioTarget, const Node& inOther, Forest& ioForest)
{
    for (const auto& [name, value] : inOther.fAttributes)
        Forest::SetAttribute(ioTarget, name, value);
    for (const auto& [name, list] : inOther.fElements) {
        if (list.empty())
            continue;
        std::vector<Node*>* own = Forest::FindList(ioTarget, name);
        if (list.size() == 1 && own != nullptr && own->size() == 1) {
            OverrideRecursively(*own->front(), *list.front(), ioForest);
            continue;
        }
        for (const Node* child : list) {
            Node* copy = ioForest.Copy(*child);
            Forest::ListOf(ioTarget, name).push_back(copy);
        }
    }
}

TEST(BagWalkTest, OverrideFollowsTheRecursiveRules)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Forest forest(seed);
        Node* target = forest.Make(5);
        Node* other = forest.Copy(*forest.Make(5)); // shares nothing with the target
        VValueBag* targetBag = Build(*target);
        VValueBag* otherBag = Build(*other);
        const std::string otherBefore = Describe(*otherBag);
        ASSERT_TRUE(targetBag->Override(otherBag));
        OverrideRecursively(*target, *other, forest);
        ASSERT_EQ(Describe(*targetBag), Describe(*target)) << "seed " << seed;
        EXPECT_EQ(Describe(*otherBag), otherBefore);
        targetBag->Release();
        otherBag->Release();
    }
}

// The JSON form as the recursive writer made it.
void BagToJSON(const VValueBag& inBag, VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions);

void ListToJSON(const VBagArray* inList, VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions)
{
    AppendBeginJSONArray(ioJSON, ioLevel, inPretty);
    bool first = true;
    for (int32_t i = 1; inList != nullptr && i <= inList->GetCount(); ++i) {
        if (!first)
            ioJSON.AppendUniChar(',');
        first = false;
        BagToJSON(*inList->GetNth(i), ioJSON, ioLevel, inPretty, inOptions);
    }
    AppendEndJSONArray(ioJSON, ioLevel, inPretty);
}

void BagToJSON(const VValueBag& inBag, VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions)
{
    const VString mark("____objectunic");
    AppendBeginJSONObject(ioJSON, ioLevel, inPretty);
    bool first = true;
    VString name;
    for (int32_t i = 1; i <= static_cast<int32_t>(inBag.GetAttributesCount()); ++i) {
        const VValueSingle* value = inBag.GetAttributes().GetNthValue(i, &name);
        if (name.EqualToString(mark, false))
            continue;
        if (!first)
            ioJSON.AppendUniChar(',');
        first = false;
        AppendJSONPropertyName(ioJSON, ioLevel, inPretty, name);
        VString text;
        value->GetJSONString(text, kJSONQuoted);
        ioJSON.AppendString(text);
    }
    for (int32_t n = 1; n <= inBag.GetElementNamesCount(); ++n) {
        const VBagArray* list = inBag.GetNthElementName(n, &name);
        if (!first)
            ioJSON.AppendUniChar(',');
        first = false;
        AppendJSONPropertyName(ioJSON, ioLevel, inPretty, name);
        const VValueBag* firstBag = list != nullptr ? list->GetNth(1) : nullptr;
        if (firstBag != nullptr && (((inOptions & 32) != 0 && list->GetCount() == 1) ||
                                    firstBag->GetAttribute(Key("____objectunic")) != nullptr))
            BagToJSON(*firstBag, ioJSON, ioLevel, inPretty, inOptions);
        else
            ListToJSON(list, ioJSON, ioLevel, inPretty, inOptions);
    }
    AppendEndJSONObject(ioJSON, ioLevel, inPretty);
}

TEST(BagWalkTest, JSONFormIsTheRecursiveWritersText)
{
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        Forest forest(seed);
        VValueBag* bag = Build(*forest.Make(5));
        for (uint32_t options : {0u, 8u, 32u, 40u}) {
            const bool pretty = (options & 8) != 0;
            VString expected;
            int32_t level = 0;
            BagToJSON(*bag, expected, level, pretty, options);
            VString text;
            ASSERT_EQ(bag->GetJSONString(text, options), VE_OK);
            ASSERT_EQ(ToUTF8(text), ToUTF8(expected)) << "seed " << seed << ", options " << options;
            // A list alone, at level 1.
            const VBagArray* list = bag->GetNthElementName(1, nullptr);
            if (list == nullptr)
                continue;
            VString listExpected;
            level = 1;
            ListToJSON(list, listExpected, level, pretty, options);
            VString listText;
            level = 1;
            ASSERT_EQ(list->_GetJSONString(listText, level, pretty, options), VE_OK);
            ASSERT_EQ(ToUTF8(listText), ToUTF8(listExpected)) << "seed " << seed << ", options " << options;
            EXPECT_EQ(level, 1);
        }
        bag->Release();
    }
}

// The minimal stream form as the recursive writer made it: the bag's head,
// then per element name the count of its list and each bag of it.
void BagToStream(const VValueBag& inBag, VStream& ioStream, bool inWithIndex)
{
    if (!inBag._WriteHeadToStream(&ioStream, inWithIndex))
        return;
    for (int32_t n = 1; n <= inBag.GetElementNamesCount(); ++n) {
        const VBagArray* list = inBag.GetNthElementName(n, nullptr);
        const int32_t count = list != nullptr ? list->GetCount() : 0;
        ioStream.Put(static_cast<uint32_t>(count));
        for (int32_t i = 1; i <= count; ++i)
            BagToStream(*list->GetNth(i), ioStream, true);
    }
}

TEST(BagWalkTest, StreamFormIsTheRecursiveWritersBytes)
{
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        Forest forest(seed);
        VValueBag* bag = Build(*forest.Make(5));
        for (bool withIndex : {false, true}) {
            BagTestStream expected;
            ASSERT_EQ(expected.OpenWriting(), VE_OK);
            BagToStream(*bag, expected, withIndex);
            expected.CloseWriting();
            BagTestStream written;
            ASSERT_EQ(written.OpenWriting(), VE_OK);
            ASSERT_EQ(bag->WriteToStreamMinimal(&written, withIndex), VE_OK);
            written.CloseWriting();
            ASSERT_EQ(written.fBytes, expected.fBytes) << "seed " << seed;
        }
        // A list alone: its count, then each bag.
        if (const VBagArray* list = bag->GetNthElementName(1, nullptr)) {
            BagTestStream expected;
            ASSERT_EQ(expected.OpenWriting(), VE_OK);
            expected.Put(static_cast<uint32_t>(list->GetCount()));
            for (int32_t i = 1; i <= list->GetCount(); ++i)
                BagToStream(*list->GetNth(i), expected, true);
            expected.CloseWriting();
            BagTestStream written;
            ASSERT_EQ(written.OpenWriting(), VE_OK);
            ASSERT_EQ(list->WriteToStreamMinimal(&written), VE_OK);
            written.CloseWriting();
            ASSERT_EQ(written.fBytes, expected.fBytes) << "seed " << seed;
        }
        bag->Release();
    }
}

} // namespace
} // namespace qurn
