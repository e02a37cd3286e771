/*
 * Keeps lists of child bags under names, with one reference held for each filled slot. Storing a
 * list retains it, removing or replacing it releases it, and the getters hand out the slot's
 * pointer without a reference. Positions come from the base's lookup, where an answer equal to the
 * slot count means that the name is absent.
 */
#include "VPackedDictionary.h"

#include <new>

#include "BagUTF8_p.h"
#include "VBagArray.h"
#include "VString.h"

namespace qurn {

using Lists = VPackedDictionary<VPackedValue_VBagArray>;

Lists::VPackedDictionary(const VPackedDictionary& inOther) : VPackedDictionary_base(inOther)
{
    bool memoryLeft = true;
    for (auto& slot : fSlots) {
        VBagArray* source = slot.fList;
        // The base copied the source's pointer without a reference, so the slot gives it up before
        // a copy of its own goes in.
        slot.fList = nullptr;
        if (source != nullptr && memoryLeft) {
            slot.fList = new VBagArray(*source);
            memoryLeft = slot.fList != nullptr;
        }
    }
}

Lists::~VPackedDictionary()
{
    for (auto& slot : fSlots) {
        if (slot.fList != nullptr)
            slot.fList->Release();
        slot.fList = nullptr;
    }
}

bool Lists::_AppendNew(const StPackedDictionaryKey& inKey, VBagArray* inList)
{
    const size_t i = _AppendKeyAndSlot(inKey, {0, inList});
    if (i == fSlots.size())
        return false;
    // Retained only once the slot exists, so a failed append leaves the reference count alone.
    if (inList != nullptr)
        inList->Retain();
    return true;
}

void Lists::SetValue(const StPackedDictionaryKey& inKey, VBagArray* inList)
{
    const size_t i = _Find(inKey);
    if (i == fSlots.size()) {
        _AppendNew(inKey, inList);
        return;
    }
    VBagArray* former = fSlots[i].fList;
    if (former == inList)
        return;
    // Retain comes before the release below, since the former list may hold the last other
    // reference to the new one.
    if (inList != nullptr)
        inList->Retain();
    fSlots[i].fList = inList;
    if (former != nullptr)
        former->Release();
}

VBagArray* Lists::GetValue(const StPackedDictionaryKey& inKey) const
{
    const size_t i = _Find(inKey);
    return i == fSlots.size() ? nullptr : fSlots[i].fList;
}

VBagArray* Lists::GetNthValue(int32_t inIndex, VString* outName) const
{
    if (inIndex < 1 || static_cast<uint32_t>(inIndex) > GetCount()) {
        if (outName != nullptr)
            outName->Clear();
        return nullptr;
    }
    const size_t i = static_cast<size_t>(inIndex - 1);
    if (outName != nullptr)
        UTF8ToString(GetKeyBytes(i), GetKeyLength(i), *outName);
    return fSlots[i].fList;
}

void Lists::Clear(const StPackedDictionaryKey& inKey)
{
    const size_t i = _Find(inKey);
    if (i == fSlots.size())
        return;
    VBagArray* list = fSlots[i].fList;
    // The slot goes first, so the dictionary no longer points at a list that the release may
    // destroy.
    _RemoveKeyAndSlot(i);
    if (list != nullptr)
        list->Release();
}

} // namespace qurn
