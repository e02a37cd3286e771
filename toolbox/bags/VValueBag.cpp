#include "VValueBag.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BagUTF8_p.h"
#include "BagWalk_p.h"
#include "VBagArray.h"
#include "VString.h"
#include "VValueSingle.h"

namespace qurn {

namespace {

const VValueInfo_default<VValueBag, VK_BAG> sBagInfo;

StPackedDictionaryKey NameKey(const VPackedDictionary_base<_VPackedDictionary_slot>& inDict, size_t inIndex)
{
    return StPackedDictionaryKey(inDict.GetKeyBytes(inIndex), inDict.GetKeyLength(inIndex));
}

} // namespace

VValueBag::VValueBag(const VValueBag& inOther)
    : VValue(inOther), IRefCountable(inOther), fAttributes(inOther.fAttributes)
{
    if (inOther.fElements != nullptr)
        fElements = new Elements(*inOther.fElements);
}

namespace {

// The element dictionaries of bags released while an outer bag is being
// released on this thread. The outermost release deletes them one after
// the other; the releases they set off only add to the list. A bag nested
// tens of thousands of levels deep is so released with the stack of one.
thread_local std::vector<VValueBag::Elements*>* tReleasing = nullptr;

// Deletes a bag's element dictionary, releasing its lists.
void ReleaseElements(VValueBag::Elements* inElements)
{
    if (inElements == nullptr)
        return;
    if (tReleasing != nullptr) {
        try {
            tReleasing->push_back(inElements);
            return;
        } catch (const std::bad_alloc&) {
            // Without room to put it aside it goes now.
        }
        delete inElements;
        return;
    }
    std::vector<VValueBag::Elements*> releasing;
    tReleasing = &releasing;
    delete inElements;
    while (!releasing.empty()) {
        VValueBag::Elements* next = releasing.back();
        releasing.pop_back();
        delete next;
    }
    tReleasing = nullptr;
}

} // namespace

VValueBag::~VValueBag()
{
    Elements* elements = fElements;
    fElements = nullptr;
    ReleaseElements(elements);
}

const VValueInfo* VValueBag::GetValueInfo() const { return &sBagInfo; }

VValue* VValueBag::Clone() const { return new VValueBag(*this); }

void VValueBag::Destroy()
{
    fAttributes.Destroy();
    Elements* elements = fElements;
    fElements = nullptr;
    ReleaseElements(elements);
}

bool VValueBag::IsEmpty() const { return fAttributes.IsEmpty() && GetElementNamesCount() == 0; }

const StPackedDictionaryKey& VValueBag::CDataAttributeName()
{
    static const StPackedDictionaryKey sKey("<>");
    return sKey;
}

void VValueBag::AppendToCData(const VString& inText)
{
    VValueSingle* value = fAttributes.GetValue(CDataAttributeName());
    if (value == nullptr) {
        fAttributes.SetValue(CDataAttributeName(), inText);
        return;
    }
    if (VString* text = dynamic_cast<VString*>(value)) {
        text->AppendString(inText);
    } else {
        VString joined;
        value->GetString(joined);
        joined.AppendString(inText);
        fAttributes.SetValue(CDataAttributeName(), joined);
    }
    fAttributes.SetRepackNeeded();
}

VValueBag::Elements* VValueBag::_GetOrCreateElements()
{
    if (fElements == nullptr)
        fElements = new Elements();
    return fElements;
}

VBagArray* VValueBag::GetElements(const StPackedDictionaryKey& inName) const
{
    return fElements == nullptr ? nullptr : fElements->GetValue(inName);
}

void VValueBag::SetElements(const StPackedDictionaryKey& inName, VBagArray* inList)
{
    if (Elements* elements = _GetOrCreateElements())
        elements->SetValue(inName, inList);
}

int32_t VValueBag::GetElementNamesCount() const
{
    return fElements == nullptr ? 0 : static_cast<int32_t>(fElements->GetCount());
}

VBagArray* VValueBag::GetNthElementName(int32_t inIndex, VString* outName) const
{
    if (fElements == nullptr) {
        if (outName != nullptr)
            outName->Clear();
        return nullptr;
    }
    return fElements->GetNthValue(inIndex, outName);
}

void VValueBag::AddElement(const StPackedDictionaryKey& inName, VValueBag* inBag)
{
    if (inBag == nullptr)
        return;
    if (VBagArray* list = GetElements(inName)) {
        list->AddTail(inBag);
        return;
    }
    VBagArray* list = new VBagArray();
    if (list == nullptr)
        return;
    if (list->AddTail(inBag))
        SetElements(inName, list);
    list->Release();
}

void VValueBag::RemoveElements(const StPackedDictionaryKey& inName)
{
    if (fElements != nullptr)
        fElements->Clear(inName);
}

bool VValueBag::ReplaceElement(const StPackedDictionaryKey& inName, VValueBag* inBag)
{
    if (inBag == nullptr) {
        RemoveElements(inName);
        return false;
    }
    VBagArray* list = GetElements(inName);
    if (list != nullptr && list->GetCount() == 1 && list->GetNth(1) == inBag)
        return false;
    if (list != nullptr) {
        inBag->Retain(); // it may be in the list being emptied
        list->Destroy();
        const bool added = list->AddTail(inBag);
        inBag->Release();
        return added;
    }
    list = new VBagArray();
    if (list == nullptr || !list->AddTail(inBag) || _GetOrCreateElements() == nullptr) {
        if (list != nullptr)
            list->Release();
        return false;
    }
    SetElements(inName, list);
    list->Release();
    return GetElements(inName) == list;
}

void VValueBag::GetKeysFromPath(const VString& inPath, std::vector<StPackedDictionaryKey>& outKeys)
{
    outKeys.clear();
    const uint16_t* units = inPath.GetCPointer();
    const int32_t length = inPath.GetLength();
    int32_t start = 0;
    std::string bytes;
    for (int32_t i = 0; i <= length; ++i) {
        const bool slash = i < length && units[i] == '/';
        if (!slash && i < length)
            continue;
        if (slash || i > start) {
            UTF16ToUTF8(units + start, i - start, StPackedDictionaryKey::kMaxKeyLength, true, bytes);
            outKeys.emplace_back(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        start = i + 1;
    }
}

void VValueBag::GetKeysFromUTF8PathNoCopy(const char* inPath, std::vector<StPackedDictionaryKey>& outKeys)
{
    outKeys.clear();
    if (inPath == nullptr)
        return;
    // The keys borrow the text: each piece is made a constant key of its own
    // length by building it over a terminated view.
    const char* start = inPath;
    for (const char* p = inPath;; ++p) {
        if (*p == '/' || (*p == 0 && p > start)) {
            outKeys.emplace_back(start, static_cast<uint32_t>(p - start), StPackedDictionaryKey::kBorrow);
            start = p + 1;
        }
        if (*p == 0)
            break;
    }
}

VValueBag* VValueBag::GetUniqueElementByPath(const std::vector<StPackedDictionaryKey>& inKeys) const
{
    const VValueBag* bag = this;
    for (const StPackedDictionaryKey& key : inKeys) {
        VBagArray* list = bag->GetElements(key);
        if (list == nullptr || list->GetCount() == 0)
            return nullptr;
        bag = list->GetNth(1);
        if (bag == nullptr)
            return nullptr;
    }
    return const_cast<VValueBag*>(bag);
}

VValueBag* VValueBag::GetUniqueElementByPath(const VString& inPath) const
{
    std::vector<StPackedDictionaryKey> keys;
    GetKeysFromPath(inPath, keys);
    return GetUniqueElementByPath(keys);
}

VValueBag* VValueBag::GetElementByPathAndCreateIfDontExists(const std::vector<StPackedDictionaryKey>& inKeys)
{
    VValueBag* bag = this;
    for (const StPackedDictionaryKey& key : inKeys) {
        VBagArray* list = bag->GetElements(key);
        VValueBag* next = (list != nullptr && list->GetCount() > 0) ? list->GetNth(1) : nullptr;
        if (next == nullptr) {
            VValueBag* created = new VValueBag();
            if (created == nullptr)
                return nullptr;
            bag->ReplaceElement(key, created);
            created->Release();
            list = bag->GetElements(key);
            next = (list != nullptr && list->GetCount() > 0) ? list->GetNth(1) : nullptr;
            if (next != created)
                return nullptr; // the step could not be stored
        }
        bag = next;
    }
    return bag;
}

bool VValueBag::ReplaceElementByPath(const std::vector<StPackedDictionaryKey>& inKeys, VValueBag* inBag)
{
    if (inKeys.empty())
        return false;
    if (inKeys.size() == 1)
        return ReplaceElement(inKeys[0], inBag);
    const std::vector<StPackedDictionaryKey> parentPath(inKeys.begin(), inKeys.end() - 1);
    if (inBag != nullptr) {
        VValueBag* parent = GetElementByPathAndCreateIfDontExists(parentPath);
        return parent != nullptr && parent->ReplaceElement(inKeys.back(), inBag);
    }
    if (VValueBag* parent = GetUniqueElementByPath(parentPath))
        parent->RemoveElements(inKeys.back());
    return true;
}

VValueBag* VValueBag::RetainUniqueElementWithAttribute(const StPackedDictionaryKey& inElementName,
                                                       const StPackedDictionaryKey& inAttributeName,
                                                       const VValueSingle& inValue) const
{
    VBagArray* list = GetElements(inElementName);
    if (list == nullptr)
        return nullptr;
    std::unique_ptr<VValue> scratchValue(inValue.Clone());
    VValueSingle* scratch = scratchValue ? scratchValue->IsVValueSingle() : nullptr;
    if (scratch == nullptr)
        return nullptr;
    int32_t matches = 0;
    int32_t matchAt = 0;
    for (int32_t i = 1; i <= list->GetCount() && matches < 2; ++i) {
        const VValueBag* bag = list->GetNth(i);
        // A child without the attribute is not one whose attribute equals the
        // value, even when the value is 0 or empty.
        if (bag != nullptr && bag->GetAttribute(inAttributeName, *scratch) && scratch->EqualTo(inValue, false)) {
            ++matches;
            matchAt = i;
        }
    }
    if (matches != 1)
        return nullptr;
    return list->RetainNth(matchAt);
}

VValueBag* VValueBag::GetUniqueElementAnyKind(VString* outName) const
{
    if (GetElementNamesCount() == 1) {
        VBagArray* list = fElements->GetNthValue(1, outName);
        if (list != nullptr && list->GetCount() == 1 && list->GetNth(1) != nullptr)
            return list->GetNth(1);
    }
    if (outName != nullptr)
        outName->Clear();
    return nullptr;
}

void VValueBag::_CopyAttributesFrom(const VValueBag& inOther)
{
    for (uint32_t i = 1; i <= inOther.fAttributes.GetCount(); ++i) {
        const VValueSingle* value = inOther.fAttributes.GetNthValue(static_cast<int32_t>(i), nullptr);
        if (value == nullptr)
            continue; // a kind that is not registered cannot be carried over
        StPackedDictionaryKey key(inOther.fAttributes.GetKeyBytes(i - 1), inOther.fAttributes.GetKeyLength(i - 1));
        fAttributes.SetValue(key, *value);
    }
}

bool VValueBag::_AddClonesOf(const StPackedDictionaryKey& inName, const VBagArray& inList)
{
    for (int32_t i = 1; i <= inList.GetCount(); ++i) {
        const VValueBag* child = inList.GetNth(i);
        if (child == nullptr)
            continue;
        VValueBag* clone = new VValueBag(*child);
        if (clone == nullptr)
            return false;
        AddElement(inName, clone);
        clone->Release();
    }
    return true;
}

bool VValueBag::UnionClone(const VValueBag* inOther)
{
    if (inOther == nullptr)
        return true;
    _CopyAttributesFrom(*inOther);
    for (int32_t n = 1; n <= inOther->GetElementNamesCount(); ++n) {
        const VBagArray* list = inOther->fElements->GetNthValue(n, nullptr);
        if (list != nullptr && !_AddClonesOf(NameKey(*inOther->fElements, static_cast<size_t>(n - 1)), *list))
            return false;
    }
    return true;
}

// Override walks the other bag; beside each of its bags that the walk
// enters goes the bag of this tree it overrides. Where both bags hold one
// child under a name the walk goes down into the other's child; every other
// list of the other bag is cloned in one go.
class VValueBag::OverrideWalk {
public:
    explicit OverrideWalk(VValueBag& ioTarget) : fNext(&ioTarget) {}

    BagStep OpenBag(const VValueBag* inOther, int32_t)
    {
        if (inOther == nullptr)
            return BagStep::kSkip;
        fTargets.push_back(fNext);
        fNext->_CopyAttributesFrom(*inOther);
        return BagStep::kEnter;
    }
    bool OpenList(const VValueBag& inOther, int32_t inName, const VBagArray* inList, int32_t& outFirst,
                  int32_t& outLast)
    {
        if (inList == nullptr || inList->GetCount() == 0)
            return true;
        VValueBag& target = *fTargets.back();
        const StPackedDictionaryKey name = NameKey(*inOther.fElements, static_cast<size_t>(inName - 1));
        VBagArray* ownList = target.GetElements(name);
        if (inList->GetCount() == 1 && ownList != nullptr && ownList->GetCount() == 1 &&
            ownList->GetNth(1) != nullptr) {
            fNext = ownList->GetNth(1);
            outFirst = 1;
            outLast = 1;
            return true;
        }
        return target._AddClonesOf(name, *inList);
    }
    void CloseList() {}
    void CloseBag(const VValueBag&) { fTargets.pop_back(); }

private:
    VValueBag* fNext;                  // the bag the next bag opened overrides
    std::vector<VValueBag*> fTargets; // the bags being overridden, innermost last
};

// SortElements walks the bags to sort. Each list the walk opens keeps the
// table's row its bags are sorted after (none for a name without a row of
// its own, whose bags are passed over), for every bag of the list: the
// lists of a bag's first child open and close before its second child.
class VValueBag::SortWalk {
public:
    SortWalk(const StBagElementsOrdering& inRow, const StBagElementsOrdering* inOrderings)
        : fOrderings(inOrderings), fFirstRow(&inRow)
    {
    }

    BagStep OpenBag(const VValueBag* inBag, int32_t)
    {
        if (inBag == nullptr || inBag->GetElementNamesCount() == 0)
            return BagStep::kSkip;
        const StBagElementsOrdering* row = fListRows.empty() ? fFirstRow : fListRows.back();
        // The walk hands out the bags it visits as constant; they are this
        // tree's own bags, which SortElements changes.
        const_cast<VValueBag*>(inBag)->_SortOwnElements(*row);
        return BagStep::kEnter;
    }
    bool OpenList(const VValueBag& inBag, int32_t inName, const VBagArray* inList, int32_t& outFirst,
                  int32_t& outLast)
    {
        const StBagElementsOrdering* found = nullptr;
        if (inList != nullptr) {
            for (const StBagElementsOrdering* row = fOrderings; row->fElementName != nullptr; ++row) {
                if (inBag.fElements->_Equal(*row->fElementName, static_cast<size_t>(inName - 1))) {
                    found = row;
                    outFirst = 1;
                    outLast = inList->GetCount();
                    break;
                }
            }
        }
        fListRows.push_back(found);
        return true;
    }
    void CloseList() { fListRows.pop_back(); }
    void CloseBag(const VValueBag&) {}

private:
    const StBagElementsOrdering* fOrderings;
    const StBagElementsOrdering* fFirstRow;                // the row of the walk's first bag
    std::vector<const StBagElementsOrdering*> fListRows; // the rows of the open lists, innermost last
};

bool VValueBag::Override(const VValueBag* inOther)
{
    if (inOther == nullptr)
        return true;
    OverrideWalk walk(*this);
    return BagWalk::Bag(*inOther, walk);
}

void VValueBag::SortElements(const StPackedDictionaryKey& inElementName, const StBagElementsOrdering* inOrderings)
{
    if (inOrderings == nullptr || GetElementNamesCount() == 0)
        return;
    for (const StBagElementsOrdering* row = inOrderings; row->fElementName != nullptr; ++row) {
        if (row->fElementName->GetKeyLength() == inElementName.GetKeyLength() &&
            std::equal(inElementName.GetKey(), inElementName.GetKey() + inElementName.GetKeyLength(),
                       row->fElementName->GetKey())) {
            SortWalk walk(*row, inOrderings);
            BagWalk::Bag(*this, walk);
            return;
        }
    }
}

void VValueBag::_SortOwnElements(const StBagElementsOrdering& inRecord)
{
    const int32_t count = GetElementNamesCount();
    if (count < 2)
        return;
    std::vector<std::pair<int32_t, int32_t>> positions; // (name index, position in the row)
    for (int32_t n = 0; n < count; ++n) {
        int32_t position = 0;
        for (int32_t c = 0; c < 10 && inRecord.fChildren[c] != nullptr; ++c) {
            if (fElements->_Equal(*inRecord.fChildren[c], static_cast<size_t>(n))) {
                position = c + 1;
                break;
            }
        }
        positions.emplace_back(n, position);
    }
    // Compare the whole order with the sorted one: a look at neighbours
    // alone misses listed names separated by an unlisted one.
    std::vector<std::pair<int32_t, int32_t>> sorted = positions;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (sorted == positions)
        return;
    Elements* reordered = new Elements();
    bool ok = reordered != nullptr;
    for (size_t k = 0; ok && k < sorted.size(); ++k) {
        const size_t n = static_cast<size_t>(sorted[k].first);
        VBagArray* list = fElements->GetNthValue(static_cast<int32_t>(n + 1), nullptr);
        if (sorted[k].second > 0)
            ok = reordered->_AppendNew(*inRecord.fChildren[sorted[k].second - 1], list);
        else
            ok = reordered->_AppendNew(NameKey(*fElements, n), list);
    }
    if (ok) {
        delete fElements;
        fElements = reordered;
    } else {
        delete reordered;
    }
}

} // namespace qurn
