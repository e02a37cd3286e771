/*
 * Exercises bags and bag lists in memory: paths, copies, merging, sorting, lookup and character
 * data. Results are read back through the bags, with ElementNames turning the order of the names
 * into one string and HasText comparing one attribute. Reference counts matter throughout: adding
 * a bag takes a reference of its own, so a test releases the bags it creates, while pointers from
 * path lookups are borrowed from the parent. The tests of deep copies and overrides walk the
 * result and its source side by side in a loop, so the checks themselves need no deep stack.
 */
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BagTestChain_p.h"
#include "VBagArray.h"
#include "VLong.h"
#include "VString.h"

namespace qurn {
namespace {

// Takes the length without the closing zero, so an empty name gives a key of length 0.
StPackedDictionaryKey Key(const char* inName) { return StPackedDictionaryKey(inName, static_cast<uint32_t>(strlen(inName))); }

// Puts a space after each name, so "a" and "b" give "a b " and a bag without elements gives an
// empty string. Positions start at 1. Characters are narrowed to one byte, which limits this to
// ASCII names.
std::string ElementNames(const VValueBag& inBag)
{
    std::string names;
    for (int32_t n = 1; n <= inBag.GetElementNamesCount(); ++n) {
        VString name;
        inBag.GetNthElementName(n, &name);
        for (int32_t i = 0; i < name.GetLength(); ++i)
            names.push_back(static_cast<char>(name.GetCPointer()[i]));
        names.push_back(' ');
    }
    return names;
}

// False both when the attribute is missing and when its text differs. The lookup comes first, so
// the comparison runs only on a text that was filled in.
bool HasText(const VValueBag& inBag, const char* inName, const char* inText)
{
    VString out;
    return inBag.GetAttribute(Key(inName), out) && out.EqualToUSASCIICString(inText);
}

TEST(VValueBagTest, ElementsAndPaths)
{
    VValueBag bag;
    EXPECT_TRUE(bag.IsEmpty());
    std::vector<StPackedDictionaryKey> keys;
    VValueBag::GetKeysFromPath(VString("a/b/c"), keys);
    // Creates the missing bags "a", "b" and "c" on the way down. The result belongs to its parent
    // and is not released here; asking again for the same path must give the same bag, not a
    // second one.
    VValueBag* c = bag.GetElementByPathAndCreateIfDontExists(keys);
    ASSERT_NE(c, nullptr);
    c->SetAttribute(Key("x"), VString("deep"));
    EXPECT_EQ(bag.GetUniqueElementByPath(VString("a/b/c")), c);
    EXPECT_EQ(bag.GetUniqueElementByPath(VString("a/b/d")), nullptr);
    // An empty path has no steps, so the lookup ends at the bag it started from.
    EXPECT_EQ(bag.GetUniqueElementByPath(VString("")), &bag);
    EXPECT_EQ(bag.GetElementByPathAndCreateIfDontExists(keys), c);

    VValueBag* other = new VValueBag();
    // From here on c is no longer used, as the bag has let go of it. The new bag now has two
    // references, one from the tree and one from this test.
    EXPECT_TRUE(bag.ReplaceElementByPath(keys, other));
    EXPECT_EQ(bag.GetUniqueElementByPath(VString("a/b/c")), other);
    EXPECT_TRUE(bag.ReplaceElement(Key("top"), other));
    // The same bag is already in that place, so the answer is false and no further reference is
    // taken. The count of 3 is made up of "a/b/c", "top" and this test.
    EXPECT_FALSE(bag.ReplaceElement(Key("top"), other));
    EXPECT_EQ(other->GetRefCount(), 3);
    // Replacing with null removes the element and drops its reference, while "a" and "b" remain.
    // That is why the root still has two names for the check further down.
    EXPECT_TRUE(bag.ReplaceElementByPath(keys, nullptr));
    EXPECT_EQ(bag.GetUniqueElementByPath(VString("a/b/c")), nullptr);
    EXPECT_EQ(other->GetRefCount(), 2);
    other->Release();

    VString name;
    EXPECT_EQ(bag.GetUniqueElementAnyKind(&name), nullptr); // two names
    bag.RemoveElements(Key("top"));
    // With "top" gone there is one name holding one bag, which is what this lookup asks for.
    EXPECT_NE(bag.GetUniqueElementAnyKind(&name), nullptr);
    EXPECT_TRUE(name.EqualToUSASCIICString("a"));
    VValueBag* second = new VValueBag();
    bag.AddElement(Key("a"), second);
    second->Release();
    // There is one name but two bags under it, so nothing unique is found. The name still held "a"
    // from the call before; its length of 0 shows that a miss clears it.
    EXPECT_EQ(bag.GetUniqueElementAnyKind(&name), nullptr);
    EXPECT_EQ(name.GetLength(), 0);

    bag.RemoveElements(Key("a"));
    EXPECT_TRUE(bag.IsEmpty()); // the element store exists but holds no name
}

// Both splitters must agree on the edge cases: an empty piece at the start or in the middle is
// kept as an empty key, one after a final slash is dropped, and an empty path gives no keys.
TEST(VValueBagTest, SplittingPaths)
{
    struct Case {
        const char* fPath;
        std::vector<std::string> fKeys;
    };
    const Case cases[] = {
        {"a/b", {"a", "b"}},   {"a//b", {"a", "", "b"}}, {"a/b/", {"a", "b"}},
        {"/a", {"", "a"}},     {"", {}},                 {"a", {"a"}},
    };
    for (const Case& c : cases) {
        std::vector<StPackedDictionaryKey> keys;
        // The VString is a temporary and gone before the keys are read below, so these keys must
        // not depend on it. The path given to the second splitter is a literal that outlives its
        // keys.
        VValueBag::GetKeysFromPath(VString(c.fPath), keys);
        std::vector<StPackedDictionaryKey> borrowed;
        VValueBag::GetKeysFromUTF8PathNoCopy(c.fPath, borrowed);
        ASSERT_EQ(keys.size(), c.fKeys.size()) << c.fPath;
        ASSERT_EQ(borrowed.size(), c.fKeys.size()) << c.fPath;
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(std::string(keys[i].GetKey(), keys[i].GetKeyLength()), c.fKeys[i]) << c.fPath;
            EXPECT_EQ(std::string(borrowed[i].GetKey(), borrowed[i].GetKeyLength()), c.fKeys[i]) << c.fPath;
        }
    }
    // A long piece is cut after the last whole character within 255 bytes.
    std::wstring wide(100, L'\u20AC');
    std::vector<StPackedDictionaryKey> keys;
    VValueBag::GetKeysFromPath(VString(wide.c_str()), keys);
    ASSERT_EQ(keys.size(), 1u);
    // The character takes three bytes in UTF-8, so the piece is 300 bytes long. 85 whole
    // characters make exactly 255, and the other 15 are cut off.
    EXPECT_EQ(keys[0].GetKeyLength(), 255u);
}

TEST(VValueBagTest, CopiesAreDeep)
{
    VValueBag* bag = new VValueBag();
    bag->SetAttribute(Key("name"), VString("root"));
    // The test keeps its own reference to the child until the end. Its count is therefore 2, and a
    // copy that shared the child would raise it to 3.
    VValueBag* child = new VValueBag();
    child->SetAttribute(Key("name"), VString("child"));
    bag->AddElement(Key("kid"), child);
    // Leave a cached, changed attribute so the copy must pack first.
    bag->GetAttributes().GetValue(Key("name"))->FromString(VString("root, renamed"));

    // The result comes typed as VValue, so it has to be cast back. It carries one reference, which
    // the test releases at the end.
    VValue* cloneValue = bag->Clone();
    VValueBag* clone = dynamic_cast<VValueBag*>(cloneValue);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_TRUE(HasText(*clone, "name", "root, renamed"));
    VValueBag* clonedChild = clone->GetUniqueElementByPath(VString("kid"));
    ASSERT_NE(clonedChild, nullptr);
    EXPECT_NE(clonedChild, child);
    // Changing the original after the copy was made shows the two are independent: the cloned
    // child must still say "child".
    child->SetAttribute(Key("name"), VString("changed"));
    EXPECT_TRUE(HasText(*clonedChild, "name", "child"));

    VBagArray* list = bag->GetElements(Key("kid"));
    // Copying the list copies the bags in it as well. The child's count stays at 2, so the new
    // list holds a bag of its own.
    VBagArray listCopy(*list);
    EXPECT_EQ(listCopy.GetCount(), 1);
    EXPECT_NE(listCopy.GetNth(1), child);
    EXPECT_EQ(child->GetRefCount(), 2);

    child->Release();
    bag->Release();
    clone->Release();
}

// Copies of bags built in code tens of thousands of levels deep, with two
// children a level (so lists wait their turn), are whole and are released
// without exhausting the stack.
TEST(VValueBagTest, DeepCopiesAreWhole)
{
    // Gives 30001 bags along the "c" path. All but the deepest get a leaf that records their
    // level, so a copy with levels mixed up or missing can be told apart from a whole one.
    constexpr int kLevels = 30000;
    VValueBag* root = MakeChain(kLevels);
    VValueBag* at = root;
    for (int level = 0; level < kLevels; ++level) {
        VValueBag* leaf = new VValueBag();
        leaf->SetAttribute(Key("level"), VLong(level));
        at->AddElement(Key("leaf"), leaf);
        leaf->Release();
        at = at->GetUniqueElementByPath(VString("c"));
    }
    VValue* cloneValue = root->Clone();
    VValueBag* clone = dynamic_cast<VValueBag*>(cloneValue);
    ASSERT_NE(clone, nullptr);
    // Merging into an empty bag amounts to a full copy, so the same walk can check it and the
    // clone.
    VValueBag unioned;
    EXPECT_TRUE(unioned.UnionClone(root));
    for (const VValueBag* copy : {static_cast<const VValueBag*>(clone), static_cast<const VValueBag*>(&unioned)}) {
        const VValueBag* original = root;
        int levels = 0;
        for (; copy != nullptr && levels <= kLevels; ++levels) {
            // At no level may the copy share a bag with the source; both pointers move down
            // together to compare them.
            ASSERT_NE(copy, original);
            VLong level;
            // The deepest bag has no leaf, so there is nothing to look up there.
            if (levels < kLevels) {
                ASSERT_TRUE(copy->GetUniqueElementByPath(VString("leaf"))->GetAttribute(Key("level"), level));
                ASSERT_EQ(level.GetLong(), levels);
            }
            copy = copy->GetUniqueElementByPath(VString("c"));
            original = original->GetUniqueElementByPath(VString("c"));
        }
        // One more than the number of steps, because the root is counted too.
        EXPECT_EQ(levels, kLevels + 1);
    }
    clone->Release();
    root->Release();
}

TEST(VBagArrayTest, Positions)
{
    VBagArray* list = new VBagArray();
    VValueBag* a = new VValueBag();
    VValueBag* b = new VValueBag();
    EXPECT_FALSE(list->AddTail(nullptr));
    EXPECT_TRUE(list->AddTail(a));
    // Position 0 lies before the first entry, so b goes to the front and the list becomes b, a.
    EXPECT_TRUE(list->AddNth(b, 0)); // inserted first
    EXPECT_EQ(list->Find(b), 1);
    EXPECT_EQ(list->Find(a), 2);
    // Puts a in b's place, so the list holds a twice. b is left with the test's reference alone,
    // and a has three: two from the list and one from the test.
    list->SetNth(a, 1);
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(a->GetRefCount(), 3);
    list->SetNth(b, 7); // out of range: nothing
    // Removes one of the two entries for a, not both, which leaves a count of 1.
    list->Delete(a);
    EXPECT_EQ(list->GetCount(), 1);
    // Position 0 holds no bag, and the answer is a new empty bag rather than null. It belongs to
    // the caller, who has to release it like any other.
    VValueBag* fresh = list->RetainNth(0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetRefCount(), 1);
    EXPECT_TRUE(fresh->IsEmpty());
    fresh->Release();
    list->DeleteNth(1);
    EXPECT_EQ(a->GetRefCount(), 1);
    list->Release();
    a->Release();
    b->Release();
}

// Merges the same source in two ways. Attributes behave alike, with the source winning, but
// children under a shared name are merged into the existing bag by Override and appended as
// further bags by UnionClone.
TEST(VValueBagTest, UnionCloneAndOverride)
{
    VValueBag target;
    target.SetAttribute(Key("keep"), VString("target"));
    target.SetAttribute(Key("both"), VString("target"));
    VValueBag* one = new VValueBag();
    one->SetAttribute(Key("level"), VString("target"));
    target.AddElement(Key("one"), one);
    one->Release();

    VValueBag source;
    source.SetAttribute(Key("both"), VString("source"));
    VValueBag* sourceOne = new VValueBag();
    sourceOne->SetAttribute(Key("extra"), VString("source"));
    source.AddElement(Key("one"), sourceOne);
    sourceOne->Release();
    VValueBag* sourceNew = new VValueBag();
    source.AddElement(Key("new"), sourceNew);
    sourceNew->Release();

    // Works on a copy, so that target is unchanged when the second half starts from it again.
    VValueBag overridden(target);
    ASSERT_TRUE(overridden.Override(&source));
    EXPECT_TRUE(HasText(overridden, "keep", "target"));
    EXPECT_TRUE(HasText(overridden, "both", "source"));
    ASSERT_EQ(overridden.GetElements(Key("one"))->GetCount(), 1); // overridden in place
    // The one bag under "one" holds the attributes of both sides: "level" was there before and
    // "extra" came from the source.
    VValueBag* merged = overridden.GetElements(Key("one"))->GetNth(1);
    EXPECT_TRUE(HasText(*merged, "level", "target"));
    EXPECT_TRUE(HasText(*merged, "extra", "source"));
    ASSERT_NE(overridden.GetElements(Key("new")), nullptr);
    // The target had no "new", so the source's bag is cloned in; sharing the pointer would tie the
    // two trees together.
    EXPECT_NE(overridden.GetElements(Key("new"))->GetNth(1), sourceNew);

    VValueBag united(target);
    ASSERT_TRUE(united.UnionClone(&source));
    // A null source is accepted as nothing to add and reported as success. The counts below stay
    // the same.
    EXPECT_TRUE(united.UnionClone(nullptr));
    EXPECT_TRUE(HasText(united, "both", "source"));
    EXPECT_EQ(united.GetElements(Key("one"))->GetCount(), 2); // appended
    EXPECT_EQ(united.GetElements(Key("new"))->GetCount(), 1);
}

// Override and SortElements on bags built in code tens of thousands of
// levels deep reach the deepest level without exhausting the stack.
constexpr int kDeepLevels = 40000;

TEST(VValueBagTest, DeepOverrideReachesEveryLevel)
{
    VValueBag* target = MakeChain(kDeepLevels);
    VValueBag* source = MakeChain(kDeepLevels + 1); // one level more: its deepest is cloned in
    VValueBag* at = source;
    for (int level = 0; at != nullptr; ++level) {
        // The level is set on the source only, so finding it in the target at some depth proves
        // that the override got that far.
        at->SetAttribute(Key("level"), VLong(level));
        at = at->GetUniqueElementByPath(VString("c"));
    }
    target->SetAttribute(Key("keep"), VString("target"));
    ASSERT_TRUE(target->Override(source));
    EXPECT_TRUE(HasText(*target, "keep", "target"));
    const VValueBag* copy = target;
    const VValueBag* original = source;
    int levels = 0;
    for (; copy != nullptr && levels <= kDeepLevels + 1; ++levels) {
        VLong level;
        ASSERT_TRUE(copy->GetAttribute(Key("level"), level));
        ASSERT_EQ(level.GetLong(), levels);
        ASSERT_NE(copy, original);
        // The deepest bag has no "c" list, hence the null case. Elsewhere a count of 2 would mean
        // the source's child was appended.
        const VBagArray* list = copy->GetElements(Key("c"));
        ASSERT_TRUE(list == nullptr || list->GetCount() == 1); // overridden in place, not appended
        copy = copy->GetUniqueElementByPath(VString("c"));
        original = original->GetUniqueElementByPath(VString("c"));
    }
    // The source has 40001 levels under its root, which makes 40002 bags; the target had one fewer
    // before the merge.
    EXPECT_EQ(levels, kDeepLevels + 2);
    target->Release();
    source->Release();
}

TEST(VValueBagTest, DeepSortReachesEveryLevel)
{
    // The table stores the addresses of these keys, so they are static along with it.
    static const StPackedDictionaryKey sA("a");
    static const StPackedDictionaryKey sB("b");
    // Each row names a parent element and the order of its children; the row with a null key ends
    // the table. Every level below the root is itself called "a", so this one row serves the
    // entire chain.
    static const VValueBag::StBagElementsOrdering sTable[] = {
        {&sA, {&sA, &sB}},
        {nullptr, {}},
    };
    // Each level holds a leaf "b" before the next level "a".
    VValueBag* root = new VValueBag();
    VValueBag* at = root;
    for (int level = 0; level < kDeepLevels; ++level) {
        VValueBag* leaf = new VValueBag();
        at->AddElement(Key("b"), leaf);
        leaf->Release();
        VValueBag* next = new VValueBag();
        at->AddElement(Key("a"), next);
        next->Release();
        at = next;
    }
    // The root has no name of its own, so the caller says which row applies to it.
    root->SortElements(sA, sTable);
    int levels = 0;
    // Unsorted levels would give "b a ", the order in which they were filled. The deepest bag has
    // no children and gives an empty string.
    for (const VValueBag* bag = root; bag != nullptr; bag = bag->GetUniqueElementByPath(VString("a")), ++levels) {
        ASSERT_EQ(ElementNames(*bag), levels < kDeepLevels ? "a b " : "") << "at level " << levels;
    }
    EXPECT_EQ(levels, kDeepLevels + 1);
    root->Release();
}

TEST(VValueBagTest, RetainUniqueElementWithAttribute)
{
    VValueBag bag;
    // One child matches "a", two match "b", and the last has no id at all.
    const char* ids[] = {"a", "b", "b", nullptr};
    for (const char* id : ids) {
        VValueBag* child = new VValueBag();
        if (id != nullptr)
            child->SetAttribute(Key("id"), VString(id));
        bag.AddElement(Key("item"), child);
        child->Release();
    }
    VValueBag* found = bag.RetainUniqueElementWithAttribute(Key("item"), Key("id"), VString("a"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, bag.GetElements(Key("item"))->GetNth(1));
    // The bag found comes with an extra reference for the caller. The calls below return null, so
    // there is nothing to release after them.
    EXPECT_EQ(found->GetRefCount(), 2); // the list's and ours
    found->Release();
    // Two children match, so neither is unique and the answer is null, just as when none matches.
    EXPECT_EQ(bag.RetainUniqueElementWithAttribute(Key("item"), Key("id"), VString("b")), nullptr);
    EXPECT_EQ(bag.RetainUniqueElementWithAttribute(Key("none"), Key("id"), VString("a")), nullptr);
    // The child without the attribute does not match the empty text.
    EXPECT_EQ(bag.RetainUniqueElementWithAttribute(Key("item"), Key("id"), VString("")), nullptr);
}

TEST(VValueBagTest, SortElements)
{
    static const StPackedDictionaryKey sRoot("root");
    static const StPackedDictionaryKey sP("P");
    static const StPackedDictionaryKey sQ("Q");
    // Both rows ask for Q before P. R and S, which the cases also use, are not listed in either.
    static const VValueBag::StBagElementsOrdering sTable[] = {
        {&sRoot, {&sQ, &sP}},
        {&sP, {&sQ, &sP}},
        {nullptr, {}},
    };
    struct Case {
        std::vector<const char*> fNames;
        const char* fSorted;
    };
    // Names that are not listed come first and the listed ones follow in table order: in P, R, Q
    // the R moves to the front and Q and P change places.
    const Case cases[] = {
        {{"P", "R", "Q"}, "R Q P "}, // listed names apart from each other still get sorted
        {{"S", "P", "Q"}, "S Q P "},
        {{"P", "Q"}, "Q P "},
        {{"Q", "P"}, "Q P "},
    };
    for (const Case& c : cases) {
        VValueBag bag;
        for (const char* name : c.fNames) {
            VValueBag* child = new VValueBag();
            bag.AddElement(Key(name), child);
            child->Release();
        }
        // A child named P is sorted after P's row.
        VValueBag* p = bag.GetUniqueElementByPath(VString("P"));
        // Filled in the wrong order on purpose, so that "Q P " below can only come from sorting
        // the children as well.
        for (const char* name : {"P", "Q"}) {
            VValueBag* grandChild = new VValueBag();
            p->AddElement(Key(name), grandChild);
            grandChild->Release();
        }
        bag.SortElements(sRoot, sTable);
        EXPECT_EQ(ElementNames(bag), c.fSorted);
        EXPECT_EQ(ElementNames(*bag.GetUniqueElementByPath(VString("P"))), "Q P ");
    }
    VValueBag untouched;
    VValueBag* child = new VValueBag();
    untouched.AddElement(Key("P"), child);
    // The same bag stands under both names and holds one reference for each, so a single Release
    // gives up the test's own.
    untouched.AddElement(Key("Q"), child);
    child->Release();
    // The table has no row for "other", so the order in which the elements were added is kept.
    untouched.SortElements(Key("other"), sTable);
    EXPECT_EQ(ElementNames(untouched), "P Q ");
}

TEST(VValueBagTest, CData)
{
    VValueBag bag;
    bag.AppendToCData(VString("ab"));
    bag.AppendToCData(VString("cd"));
    // Character data is stored as an attribute under the name "<>". The second append extends the
    // first text instead of replacing it.
    EXPECT_TRUE(HasText(bag, "<>", "abcd"));
    EXPECT_EQ(bag.GetValueInfo()->GetKind(), VK_BAG);
    // Compares addresses: looking the kind up must lead to the very object that the bag reports.
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_BAG), bag.GetValueInfo());
}

} // namespace
} // namespace qurn
