// The stream form of value bags, their lists and their element dictionaries;
// bags made from baggable objects.
//
// Outside data never sizes an allocation by itself: a list count is checked
// against the bytes the stream can still deliver (every bag takes at least
// its flags byte) and the list grows as bags arrive; nesting is bounded by
// kBagMaxDepth so a crafted stream cannot exhaust the stack.
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "BagWalk_p.h"
#include "IBaggable.h"
#include "VBagArray.h"
#include "VStream.h"
#include "VString.h"
#include "VValueBag.h"

namespace qurn {

namespace {

// Writes bags and lists in the minimal binary form, reads that form and an older layout back, and
// turns a baggable object into a child bag. The writers walk the whole tree with DepthCheck, then
// again with StreamWriting: a bag puts its flags, attributes and all its element names, and only
// then come its lists, each a count followed by its bags. The readers recurse in the same order,
// from bag to element dictionary to list to bag, passing the depth along and raising it once per
// list. Writer and reader must keep to the same order, as no marker separates the parts.
constexpr uint8_t kHasAttributes = 1;
constexpr uint8_t kHasElements = 2;
// A list count at or past this is refused whatever the stream holds.
constexpr uint32_t kMaxListCount = 0x40000000;

std::atomic<VValueBag::StringArrayReader> sStringArrayReader{nullptr};

// The older layout's names and their count: the count may not pass the
// names, and each name counted must fit a key and appear once.
VError ReadNamesAndCount(VStream* inStream, VValueBag::StringArrayReader inReader,
                         std::vector<StPackedDictionaryKey>& outKeys)
{
    std::vector<VString> names;
    VError err = inReader(inStream, names);
    // Success from the reader is not enough: an error pending on the stream also ends the reading.
    if (err == VE_OK)
        err = inStream->GetLastError();
    if (err != VE_OK)
        return err;
    uint32_t count = 0;
    err = inStream->Get(count);
    if (err != VE_OK)
        return err;
    // Fewer is accepted and the extra names are ignored: of three names, a count of 2 makes two
    // keys, while 4 is refused. The test also bounds the reserve and the indexing of names below.
    if (count > names.size())
        return vThrowError(VE_BAG_BAD_STORED_DATA);
    // Keys may be left half filled after a failure; the caller uses them only on VE_OK.
    try {
        outKeys.reserve(count);
        std::unordered_set<std::string> seen;
        for (uint32_t i = 0; i < count; ++i) {
            const StPackedDictionaryKey& key = outKeys.emplace_back(names[i]);
            // An empty key from a name that was not empty means the name did not fit. A truly
            // empty name is accepted, but like the others only once: the set holds the key's
            // bytes, and a failed insertion means they were seen before.
            if ((key.IsEmpty() && !names[i].IsEmpty()) || !seen.emplace(key.GetKey(), key.GetKeyLength()).second)
                return vThrowError(VE_BAG_BAD_STORED_DATA);
        }
    } catch (const std::bad_alloc&) {
        return vThrowError(VE_MEMORY_FULL);
    }
    return VE_OK;
}

} // namespace

void VValueBag::SetStringArrayReader(StringArrayReader inReader) { sStringArrayReader.store(inReader); }

VError VValueBag::_ReadFromStream_v1(VStream* inStream)
{
    const StringArrayReader reader = sStringArrayReader.load();
    if (reader == nullptr)
        return vThrowError(VE_UNIMPLEMENTED);
    VError err = inStream->GetLastError();
    if (err != VE_OK)
        return err;
    std::vector<StPackedDictionaryKey> keys;
    err = ReadNamesAndCount(inStream, reader, keys);
    // Each attribute is stored as soon as its value is read without error, so those before a
    // failure stay in the bag.
    for (size_t i = 0; err == VE_OK && i < keys.size(); ++i) {
        uint32_t kind = 0;
        err = inStream->Get(kind);
        if (err != VE_OK)
            break;
        // A value that cannot be read cannot be passed over either: only its
        // kind knows its length.
        std::unique_ptr<VValue> value(kind > UINT16_MAX ? nullptr
                                                        : VValue::NewValueFromValueKind(static_cast<ValueKind>(kind)));
        // Null for three cases alike: a kind above 65535, which is ruled out before the cast could
        // cut it to another kind, a kind that gives no value, and a value that is not a single
        // one.
        VValueSingle* single = value == nullptr ? nullptr : value->IsVValueSingle();
        if (single == nullptr) {
            err = vThrowError(VE_BAG_BAD_STORED_DATA);
            break;
        }
        err = single->ReadFromStream(inStream, 0);
        if (err == VE_OK)
            err = inStream->GetLastError();
        if (err == VE_OK)
            fAttributes.SetValue(keys[i], *single);
    }
    if (err != VE_OK)
        return err;
    // ReadNamesAndCount appends without emptying, so leftover attribute names would otherwise be
    // taken for element names.
    keys.clear();
    err = ReadNamesAndCount(inStream, reader, keys);
    if (err != VE_OK || keys.empty())
        return err;
    // Made before the loop because SetElements returns nothing and could not report a lack of
    // memory.
    if (_GetOrCreateElements() == nullptr)
        return vThrowError(VE_MEMORY_FULL);
    for (const StPackedDictionaryKey& key : keys) {
        VBagArray* list = new VBagArray();
        if (list == nullptr)
            return vThrowError(VE_MEMORY_FULL);
        // Depth 0 stands for this bag, so the bags in the list are read at depth 1.
        err = list->_ReadFromStreamMinimal(inStream, 0);
        if (err == VE_OK)
            SetElements(key, list);
        // Gives up the creator's reference on both paths; a stored list lives on through the bag's
        // own reference.
        list->Release();
        if (err != VE_OK)
            return err;
    }
    return VE_OK;
}

VError VValueBag::AddElement(const IBaggable* inObject)
{
    if (inObject == nullptr)
        return VE_OK;
    VValueBag* bag = new VValueBag();
    if (bag == nullptr)
        return vThrowError(VE_MEMORY_FULL);
    VString kind;
    // The name to add under is known only once the object has saved itself. After a failure
    // nothing is added and the new bag is given up.
    const VError err = inObject->SaveToBag(*bag, kind);
    if (err == VE_OK)
        AddElement(StPackedDictionaryKey(kind), bag);
    bag->Release();
    return err;
}

namespace {

// Finds a bag nested deeper than the reader takes.
class DepthCheck {
public:
    BagStep OpenBag(const VValueBag* inBag, int32_t inDepth)
    {
        // Tested before the null test, unlike in the JSON writer: a position without a bag is
        // still written to the stream, so it counts as a level the reader would refuse.
        if (inDepth > kBagMaxDepth)
            return BagStep::kStop;
        // Without element names there are no children to go down to.
        return inBag == nullptr || inBag->GetElementNamesCount() == 0 ? BagStep::kSkip : BagStep::kEnter;
    }
    bool OpenList(const VValueBag&, int32_t, const VBagArray* inList, int32_t& outFirst, int32_t& outLast)
    {
        outFirst = 1;
        outLast = inList != nullptr ? inList->GetCount() : 0;
        return true;
    }
    void CloseList() {}
    void CloseBag(const VValueBag&) {}
};

// Writes the minimal forms as BagWalk visits the bags. A position that holds
// no bag is written as an empty bag; the walk ends once the stream has an
// error pending.
class StreamWriting {
public:
    StreamWriting(VStream* inStream, bool inWithIndex) : fStream(inStream), fWithIndex(inWithIndex) {}

    BagStep OpenBag(const VValueBag* inBag, int32_t inDepth)
    {
        // Asked before each bag, so that a large tree is not walked to its end once the stream has
        // failed.
        if (fStream->GetLastError() != VE_OK)
            return BagStep::kStop;
        // The caller's choice reaches only the outermost bag; nested bags are written with the
        // index.
        const bool withIndex = inDepth == 0 ? fWithIndex : true;
        if (inBag == nullptr) {
            // The list's count already includes this position, so a flags byte must stand for it
            // or the reader would take the next data for this bag.
            fStream->Put(uint8_t{0});
            return BagStep::kSkip;
        }
        return inBag->_WriteHeadToStream(fStream, withIndex) ? BagStep::kEnter : BagStep::kSkip;
    }
    bool OpenList(const VValueBag&, int32_t, const VBagArray* inList, int32_t& outFirst, int32_t& outLast)
    {
        outFirst = 1;
        outLast = inList != nullptr ? inList->GetCount() : 0;
        // The name is already in the bag's head, and the reader expects one list per name, so a
        // missing list still puts a count of 0.
        fStream->Put(static_cast<uint32_t>(outLast));
        return true;
    }
    void CloseList() {}
    void CloseBag(const VValueBag&) {}

private:
    VStream* fStream;
    const bool fWithIndex;
};

} // namespace

VError VValueBag::WriteToStream(VStream* inStream, int32_t) const
{
    DepthCheck check;
    if (!BagWalk::Bag(*this, check))
        return vThrowError(VE_BAG_BAD_STORED_DATA);
    inStream->Put(kBagStreamMagic);
    inStream->Put(kBagStreamVersion);
    inStream->Put(uint16_t{0});
    StreamWriting writing(inStream, true);
    // The walk's answer is not needed: the depth was checked above, and a stream failure shows in
    // the pending error returned below.
    BagWalk::Bag(*this, writing);
    return inStream->GetLastError();
}

VError VValueBag::WriteToStreamMinimal(VStream* inStream, bool inWithIndex) const
{
    DepthCheck check;
    if (!BagWalk::Bag(*this, check))
        return vThrowError(VE_BAG_BAD_STORED_DATA);
    StreamWriting writing(inStream, inWithIndex);
    BagWalk::Bag(*this, writing);
    return inStream->GetLastError();
}

bool VValueBag::_WriteHeadToStream(VStream* inStream, bool inWithIndex) const
{
    const bool hasAttributes = !fAttributes.IsEmpty();
    // A dictionary that exists but holds no names counts as none, so it is not restored on
    // reading.
    const bool hasElements = fElements != nullptr && !fElements->IsEmpty();
    // A bag with both parts gives 3, one with only elements 2, and an empty bag is this single 0
    // byte.
    inStream->Put(static_cast<uint8_t>((hasAttributes ? kHasAttributes : 0) | (hasElements ? kHasElements : 0)));
    if (hasAttributes)
        fAttributes.WriteToStream(inStream, inWithIndex);
    if (hasElements)
        fElements->_WriteKeysToStream(inStream, inWithIndex);
    return hasElements;
}

VError VValueBag::ReadFromStream(VStream* inStream, int32_t)
{
    // Done before the stream is looked at, so the old content is gone even when the reading fails
    // at once.
    Destroy();
    VError err = inStream->GetLastError();
    if (err != VE_OK)
        return err;
    uint32_t magic = 0;
    uint16_t version = 0;
    uint16_t reserved = 0;
    inStream->Get(magic);
    inStream->Get(version);
    // Read only to move past it; its value is not compared.
    inStream->Get(reserved);
    if (magic != kBagStreamMagic)
        return VE_STREAM_BAD_SIGNATURE;
    if (version != kBagStreamVersion)
        return VE_BAG_BAD_VERSION;
    return _ReadFromStreamMinimal(inStream, 0);
}

VError VValueBag::ReadFromStreamMinimal(VStream* inStream) { return _ReadFromStreamMinimal(inStream, 0); }

// Empties nothing by itself: a part whose flag is clear leaves what the bag already held.
// ReadFromStream calls Destroy first for that reason.
VError VValueBag::_ReadFromStreamMinimal(VStream* inStream, int32_t inDepth)
{
    uint8_t flags = 0;
    VError err = inStream->Get(flags);
    if (err != VE_OK)
        return err;
    // Flags 0 to 3 pass; 4 or more means data this reader does not know how to step over.
    if ((flags & ~(kHasAttributes | kHasElements)) != 0)
        return vThrowError(VE_BAG_BAD_STORED_DATA);
    if ((flags & kHasAttributes) != 0) {
        err = fAttributes.ReadFromStream(inStream);
        if (err != VE_OK)
            return err;
    }
    if ((flags & kHasElements) != 0) {
        Elements* elements = _GetOrCreateElements();
        if (elements == nullptr)
            return vThrowError(VE_MEMORY_FULL);
        // The depth is passed on unchanged; the list reader adds one for the bags it holds.
        err = elements->ReadFromStream(inStream, inDepth);
    }
    return err;
}

VError VBagArray::WriteToStreamMinimal(VStream* inStream) const
{
    DepthCheck check;
    if (!BagWalk::List(*this, 1, GetCount(), check))
        return vThrowError(VE_BAG_BAD_STORED_DATA);
    // Put by hand because this walk starts at the bags, with no OpenList for the list itself.
    inStream->Put(static_cast<uint32_t>(fBags.size()));
    StreamWriting writing(inStream, true);
    BagWalk::List(*this, 1, GetCount(), writing);
    return inStream->GetLastError();
}

VError VBagArray::ReadFromStreamMinimal(VStream* inStream) { return _ReadFromStreamMinimal(inStream, 0); }

VError VBagArray::_ReadFromStreamMinimal(VStream* inStream, int32_t inDepth)
{
    VError err = inStream->GetLastError();
    if (err != VE_OK)
        return err;
    uint32_t count = 0;
    err = inStream->Get(count);
    if (err != VE_OK)
        return err;
    if (count >= kMaxListCount)
        return vThrowError(VE_MEMORY_FULL);
    // Answered before the depth test, so a bag at the deepest level may still carry names with
    // empty lists.
    if (count == 0)
        return VE_OK;
    // The depth is that of the bag holding the list. A holder at 511 gives children at 512, the
    // deepest allowed; a holder at 512 may have none. This matches the limit DepthCheck applies
    // when writing.
    if (inDepth >= kBagMaxDepth)
        return vThrowError(VE_BAG_BAD_STORED_DATA);
    // Every bag takes at least its flags byte.
    err = inStream->CheckLengthToRead(count);
    if (err != VE_OK)
        return err;
    for (uint32_t i = 0; i < count; ++i) {
        VValueBag* bag = new VValueBag();
        if (bag == nullptr)
            return vThrowError(VE_MEMORY_FULL);
        err = bag->_ReadFromStreamMinimal(inStream, inDepth + 1);
        // A bag joins the list only once its whole subtree has been read. Bags added before a
        // failure stay in the list, and it is for the caller to drop them.
        if (err == VE_OK && !AddTail(bag))
            err = vThrowError(VE_MEMORY_FULL);
        bag->Release();
        if (err != VE_OK)
            return err;
    }
    return VE_OK;
}

VError VPackedDictionary<VPackedValue_VBagArray>::ReadFromStream(VStream* inStream, int32_t inDepth)
{
    // Each slot owns a reference to its list, so these are given back before the keys are cleared.
    for (auto& slot : fSlots) {
        if (slot.fList != nullptr)
            slot.fList->Release();
    }
    _ClearKeys();
    VError err = inStream->GetLastError();
    if (err == VE_OK)
        err = _ReadKeysFromStream(inStream);
    for (size_t i = 0; err == VE_OK && i < fSlots.size(); ++i) {
        VBagArray* list = new VBagArray();
        if (list == nullptr) {
            err = vThrowError(VE_MEMORY_FULL);
            break;
        }
        // Placed in the slot before it is read, so that after a failure the cleanup below releases
        // this half-read list with the others.
        fSlots[i].fList = list;
        err = list->_ReadFromStreamMinimal(inStream, inDepth);
    }
    // All or nothing: any failure leaves the dictionary empty. Slots after the failing one have no
    // list yet, hence the null test.
    if (err != VE_OK) {
        for (auto& slot : fSlots) {
            if (slot.fList != nullptr)
                slot.fList->Release();
        }
        _ClearKeys();
    }
    return err;
}

} // namespace qurn
