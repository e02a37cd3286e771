#include "VBagArray.h"

#include <new>
#include <vector>

#include "VValueBag.h"

namespace qurn {

namespace {

// Lists being copied on this thread whose bags are still to be copied, each
// retained until then. The outermost copy copies them one after the other;
// the copies it sets off only add to the list, so a bag nested tens of
// thousands of levels deep is copied with the stack of one.
struct PendingCopy {
    VBagArray* fTarget;
    const VBagArray* fSource;
};
thread_local std::vector<PendingCopy>* tCopying = nullptr;

} // namespace

VBagArray::VBagArray(const VBagArray& inOther) : VObject(), IRefCountable()
{
    if (tCopying != nullptr) {
        try {
            tCopying->push_back(PendingCopy{this, &inOther});
            Retain();
        } catch (const std::bad_alloc&) {
            // Without room to put it aside the copy ends here, empty.
        }
        return;
    }
    std::vector<PendingCopy> pending;
    tCopying = &pending;
    _AddCopiesOf(inOther);
    while (!pending.empty()) {
        const PendingCopy next = pending.back();
        pending.pop_back();
        next.fTarget->_AddCopiesOf(*next.fSource);
        next.fTarget->Release();
    }
    tCopying = nullptr;
}

void VBagArray::_AddCopiesOf(const VBagArray& inOther)
{
    for (VValueBag* bag : inOther.fBags) {
        if (bag == nullptr)
            continue;
        VValueBag* copy = new VValueBag(*bag);
        if (copy == nullptr)
            break;
        const bool added = AddTail(copy);
        copy->Release();
        if (!added)
            break;
    }
}

VBagArray::~VBagArray() { Destroy(); }

void VBagArray::Destroy()
{
    std::vector<VValueBag*> bags;
    bags.swap(fBags);
    for (VValueBag* bag : bags) {
        if (bag != nullptr)
            bag->Release();
    }
}

VValueBag* VBagArray::GetNth(int32_t inIndex) const
{
    if (inIndex < 1 || inIndex > GetCount())
        return nullptr;
    return fBags[static_cast<size_t>(inIndex - 1)];
}

bool VBagArray::AddTail(VValueBag* inBag) { return AddNth(inBag, GetCount() + 1); }

bool VBagArray::AddNth(VValueBag* inBag, int32_t inIndex)
{
    if (inBag == nullptr)
        return false;
    if (inIndex < 1)
        inIndex = 1;
    if (inIndex > GetCount() + 1)
        inIndex = GetCount() + 1;
    try {
        fBags.insert(fBags.begin() + (inIndex - 1), inBag);
    } catch (const std::bad_alloc&) {
        return false;
    }
    inBag->Retain();
    return true;
}

void VBagArray::SetNth(VValueBag* inBag, int32_t inIndex)
{
    if (inBag == nullptr || inIndex < 1 || inIndex > GetCount())
        return;
    VValueBag*& at = fBags[static_cast<size_t>(inIndex - 1)];
    if (at == inBag)
        return;
    inBag->Retain();
    VValueBag* former = at;
    at = inBag;
    if (former != nullptr)
        former->Release();
}

void VBagArray::DeleteNth(int32_t inIndex)
{
    if (inIndex < 1 || inIndex > GetCount())
        return;
    VValueBag* bag = fBags[static_cast<size_t>(inIndex - 1)];
    fBags.erase(fBags.begin() + (inIndex - 1));
    if (bag != nullptr)
        bag->Release();
}

void VBagArray::Delete(const VValueBag* inBag)
{
    const int32_t at = Find(inBag);
    if (at > 0)
        DeleteNth(at);
}

int32_t VBagArray::Find(const VValueBag* inBag) const
{
    for (size_t i = 0; i < fBags.size(); ++i) {
        if (fBags[i] == inBag)
            return static_cast<int32_t>(i + 1);
    }
    return 0;
}

VValueBag* VBagArray::RetainNth(int32_t inIndex) const
{
    VValueBag* bag = GetNth(inIndex);
    if (bag == nullptr)
        return new VValueBag();
    bag->Retain();
    return bag;
}

} // namespace qurn
