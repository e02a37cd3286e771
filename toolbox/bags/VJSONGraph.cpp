// VJSONGraph.cpp - cycle tracking, collection and deep copy of JSON containers.

#include "VJSONGraph.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>

#include "VErrorBase.h"

namespace qurn {

// ---------------------------------------------------------------------------
// Records

VJSONGraph::~VJSONGraph()
{
    VJSONGraph* parent = fParent;
    fParent = nullptr;
    ReleaseSlot(parent);
}

void VJSONGraph::ReleaseSlot(VJSONGraph*& ioSlot)
{
    VJSONGraph* record = ioSlot;
    ioSlot = nullptr;
    // A group is used by one thread at a time, so a record whose count is 1
    // goes with this release: its parent is taken over first, so that
    // deleting it does not recurse up a long chain.
    while (record != nullptr) {
        if (record->GetRefCount() > 1) {
            record->IRefCountable::Release();
            return;
        }
        VJSONGraph* parent = record->fParent;
        record->fParent = nullptr;
        record->IRefCountable::Release();
        record = parent;
    }
}

VJSONGraph* VJSONGraph::Root(VJSONGraph* inGraph)
{
    VJSONGraph* root = inGraph;
    while (root->fParent != nullptr)
        root = root->fParent;
    // The caller holds inGraph; every later record on the way is held here
    // while it is re-pointed, since giving up its child's reference may be its last.
    VJSONGraph* record = inGraph;
    while (record->fParent != nullptr && record->fParent != root) {
        VJSONGraph* next = record->fParent;
        next->Retain();
        root->Retain();
        record->fParent = root;
        next->IRefCountable::Release();
        if (record != inGraph)
            record->IRefCountable::Release();
        record = next;
    }
    if (record != inGraph)
        record->IRefCountable::Release();
    return root;
}

void VJSONGraph::Connect(VJSONGraph** ioHolder, VJSONGraph** ioStored)
{
    if (ioHolder == nullptr || ioStored == nullptr)
        return;
    if (ioHolder == ioStored) {
        // A container stored in itself.
        if (*ioHolder == nullptr)
            *ioHolder = new VJSONGraph(true);
        else
            Root(*ioHolder)->fPossiblyCyclic = true;
        return;
    }
    if (*ioHolder == nullptr && *ioStored == nullptr) {
        VJSONGraph* record = new VJSONGraph(false);
        if (record == nullptr)
            return;
        record->Retain();
        *ioHolder = record;
        *ioStored = record;
        return;
    }
    if (*ioHolder == nullptr) {
        (*ioStored)->Retain();
        *ioHolder = *ioStored;
        return;
    }
    if (*ioStored == nullptr) {
        (*ioHolder)->Retain();
        *ioStored = *ioHolder;
        return;
    }
    VJSONGraph* holderRoot = Root(*ioHolder);
    VJSONGraph* storedRoot = Root(*ioStored);
    if (holderRoot == storedRoot) {
        // Connecting two members of one group may close a cycle.
        holderRoot->fPossiblyCyclic = true;
        return;
    }
    if (storedRoot->fPossiblyCyclic)
        holderRoot->fPossiblyCyclic = true;
    holderRoot->Retain();
    storedRoot->fParent = holderRoot;
}

void VJSONGraph::Connect(VJSONGraph** ioHolder, const VJSONValue& inStored)
{
    if (VJSONObject* object = inStored.GetObject())
        Connect(ioHolder, &object->fGraph);
    else if (VJSONArray* array = inStored.GetArray())
        Connect(ioHolder, &array->fGraph);
}

bool VJSONGraph::IsPossiblyCyclic(VJSONGraph* inGraph)
{
    return inGraph != nullptr && Root(inGraph)->fPossiblyCyclic;
}

// ---------------------------------------------------------------------------
// Collection

void VJSONGraph::Collect(VJSONObject* inObject, VJSONArray* inArray, std::vector<VJSONObject*>& ioObjects,
                         std::vector<VJSONArray*>& ioArrays, int64_t& ioVisits, bool& ioRevisited)
{
    // Depth first with a stack of its own: nesting may be deep.
    struct Item {
        VJSONObject* fObject;
        VJSONArray* fArray;
    };
    std::unordered_set<const void*> listed(ioObjects.begin(), ioObjects.end());
    listed.insert(ioArrays.begin(), ioArrays.end());
    std::vector<Item> stack{{inObject, inArray}};
    auto push = [&stack](const VJSONValue& inValue) {
        if (VJSONObject* object = inValue.GetObject())
            stack.push_back({object, nullptr});
        else if (VJSONArray* array = inValue.GetArray())
            stack.push_back({nullptr, array});
    };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        ++ioVisits;
        const void* container = item.fObject != nullptr ? static_cast<const void*>(item.fObject) : item.fArray;
        if (!listed.insert(container).second) {
            ioRevisited = true;
            continue;
        }
        if (item.fObject != nullptr) {
            ioObjects.push_back(item.fObject);
            for (const VJSONObject::Member& member : item.fObject->fMembers)
                push(member.fValue);
        } else {
            ioArrays.push_back(item.fArray);
            for (const VJSONValue& value : item.fArray->fValues)
                push(value);
        }
    }
}

void VJSONGraph::CollectObjectReferences(VJSONObject* inStart, std::vector<VJSONObject*>& ioObjects,
                                         std::vector<VJSONArray*>& ioArrays, int64_t& ioVisits, bool& ioRevisited)
{
    if (inStart != nullptr)
        Collect(inStart, nullptr, ioObjects, ioArrays, ioVisits, ioRevisited);
}

void VJSONGraph::CollectArrayReferences(VJSONArray* inStart, std::vector<VJSONObject*>& ioObjects,
                                        std::vector<VJSONArray*>& ioArrays, int64_t& ioVisits, bool& ioRevisited)
{
    if (inStart != nullptr)
        Collect(nullptr, inStart, ioObjects, ioArrays, ioVisits, ioRevisited);
}

void VJSONGraph::ReleaseDependenciesIfNecessary(const void*, std::vector<VJSONObject*>& inObjects,
                                                std::vector<VJSONArray*>& inArrays, int64_t inVisits)
{
    // Every reference to the set is one the walk met, the one being released
    // included, exactly when the counts add up to the visits.
    int64_t references = 0;
    for (VJSONObject* object : inObjects)
        references += object->GetRefCount();
    for (VJSONArray* array : inArrays)
        references += array->GetRefCount();
    if (references != inVisits)
        return;
    // Held while they are emptied, and out of tracking so that the releases
    // below collect nothing more.
    for (VJSONObject* object : inObjects) {
        object->Retain();
        ReleaseSlot(object->fGraph);
    }
    for (VJSONArray* array : inArrays) {
        array->Retain();
        ReleaseSlot(array->fGraph);
    }
    for (VJSONObject* object : inObjects)
        object->Clear();
    for (VJSONArray* array : inArrays)
        array->Clear();
    // All but the one being released go now; that one goes with its own release.
    for (VJSONObject* object : inObjects)
        object->Release();
    for (VJSONArray* array : inArrays)
        array->Release();
}

void VJSONGraph::ReleaseIfNecessary(VJSONObject* inObject, VJSONArray* inArray)
{
    std::vector<VJSONObject*> objects;
    std::vector<VJSONArray*> arrays;
    int64_t visits = 0;
    bool revisited = false;
    try {
        Collect(inObject, inArray, objects, arrays, visits, revisited);
    } catch (const std::bad_alloc&) {
        return; // nothing is collected this time
    }
    if (revisited)
        ReleaseDependenciesIfNecessary(inObject != nullptr ? static_cast<const void*>(inObject) : inArray, objects,
                                       arrays, visits);
}

void VJSONGraph::ReleaseObjectDependenciesIfNecessary(VJSONObject* inObject) { ReleaseIfNecessary(inObject, nullptr); }

void VJSONGraph::ReleaseArrayDependenciesIfNecessary(VJSONArray* inArray) { ReleaseIfNecessary(nullptr, inArray); }

// ---------------------------------------------------------------------------
// Deep copy

VError VJSONCloner::CloneObject(const VJSONObject* inObject, VJSONValue& outValue)
{
    if (inObject == nullptr) {
        outValue.SetUndefined();
        return VE_OK;
    }
    try {
        // Map entries stay in place while the copy inserts more.
        auto [entry, inserted] = fClones.try_emplace(inObject);
        VError err = VE_OK;
        if (inserted)
            err = inObject->Clone(entry->second, *this);
        outValue = entry->second;
        return err;
    } catch (const std::bad_alloc&) {
        outValue.SetUndefined();
        return vThrowError(VE_MEMORY_FULL);
    }
}

namespace {

// Replaces a container held by a copied value with its copy and connects it
// to the copy's record.
VError CloneInPlace(VJSONValue& ioValue, VJSONGraph** ioHolder, VJSONCloner& ioCloner)
{
    VError err = VE_OK;
    if (VJSONArray* array = ioValue.GetArray()) {
        VJSONValue copy;
        err = array->Clone(copy, ioCloner);
        ioValue = std::move(copy);
    } else if (VJSONObject* object = ioValue.GetObject()) {
        VJSONValue copy;
        err = ioCloner.CloneObject(object, copy);
        ioValue = std::move(copy);
    }
    VJSONGraph::Connect(ioHolder, ioValue);
    return err;
}

} // namespace

VError VJSONObject::Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const
{
    VJSONObject* copy = new VJSONObject;
    if (copy == nullptr) {
        outValue.SetUndefined();
        return vThrowError(VE_MEMORY_FULL);
    }
    VError err = VE_OK;
    try {
        std::vector<Member> members(fMembers); // with its holes, as the index
        for (Member& member : members) {
            err = CloneInPlace(member.fValue, &copy->fGraph, ioCloner);
            if (err != VE_OK)
                break;
        }
        if (err == VE_OK) {
            copy->fIndex = fIndex;
            copy->fHoles = fHoles;
            copy->fMembers.swap(members);
        }
    } catch (const std::bad_alloc&) {
        err = vThrowError(VE_MEMORY_FULL);
    }
    outValue.SetObject(copy);
    copy->Release();
    return err;
}

VError VJSONArray::Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const
{
    std::vector<const VJSONArray*>& open = ioCloner.fOpenArrays;
    if (std::find(open.begin(), open.end(), this) != open.end()) {
        outValue.SetUndefined();
        return VE_OK;
    }
    VJSONArray* copy = new VJSONArray;
    if (copy == nullptr) {
        outValue.SetUndefined();
        return vThrowError(VE_MEMORY_FULL);
    }
    VError err = VE_OK;
    bool opened = false;
    try {
        open.push_back(this);
        opened = true;
        std::vector<VJSONValue> values(fValues);
        for (VJSONValue& value : values) {
            err = CloneInPlace(value, &copy->fGraph, ioCloner);
            if (err != VE_OK)
                break;
        }
        if (err == VE_OK)
            copy->fValues.swap(values);
    } catch (const std::bad_alloc&) {
        err = vThrowError(VE_MEMORY_FULL);
    }
    if (opened)
        open.pop_back();
    outValue.SetArray(copy);
    copy->Release();
    return err;
}

} // namespace qurn
