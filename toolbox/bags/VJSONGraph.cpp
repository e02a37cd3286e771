// VJSONGraph.cpp - cycle tracking, collection and deep copy of JSON containers.

#include "VJSONGraph.h"

#include <algorithm>
#include <new>
#include <tuple>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "VErrorBase.h"
#include "VJSONOpenContainers_p.h"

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

VJSONCloner::VJSONCloner() = default;

VJSONCloner::~VJSONCloner() = default;

VJSONCloner::VJSONCloner(const VJSONCloner& inOther) : VObject(inOther), fClones(inOther.fClones) {}

VJSONCloner::VJSONCloner(VJSONCloner&& ioOther) noexcept : VObject(ioOther), fClones(std::move(ioOther.fClones))
{
    ioOther.fClones.clear();
}

VJSONCloner& VJSONCloner::operator=(const VJSONCloner& inOther)
{
    // Made apart first, so that a copy that runs out of memory leaves this one as it was.
    std::map<const VJSONObject*, VJSONValue> clones(inOther.fClones);
    fClones.swap(clones);
    return *this;
}

VJSONCloner& VJSONCloner::operator=(VJSONCloner&& ioOther) noexcept
{
    if (this != &ioOther) {
        fClones = std::move(ioOther.fClones);
        ioOther.fClones.clear();
    }
    return *this;
}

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

// A copy in the making: the new container and its items so far, the
// copied container's items read one after the other. An item that holds a
// container takes that container's copy once it is made.
struct CopyFrame {
    const VJSONObject* fObject; // the object copied, or
    const VJSONArray* fArray;   // the array
    VJSONObject* fObjectCopy;
    VJSONArray* fArrayCopy;
    // Where the finished copy goes: the caller's value or the cloner's entry
    // of the object; null for the last item of the frame below.
    VJSONValue* fOut;
    std::vector<VJSONObject::Member> fMembers{}; // with the holes, as the index
    std::vector<VJSONValue> fValues{};
    size_t fNext = 0;
    size_t fHoles = 0;
    VError fError = VE_OK;
    bool fOpened = false; // the array is among the cloner's open arrays

    size_t Count() const { return fObject != nullptr ? fObject->GetMembers().size() : fArray->GetCount(); }
    const VJSONValue& Item(size_t inAt) const
    {
        return fObject != nullptr ? fObject->GetMembers()[inAt].fValue : fArray->GetValues()[inAt];
    }
    VJSONValue& LastCopied() { return fObject != nullptr ? fMembers.back().fValue : fValues.back(); }
};

bool IsPlainObject(const VJSONObject& inObject) { return typeid(inObject) == typeid(VJSONObject); }

} // namespace

VError VJSONCloner::_Copy(const VJSONObject* inObject, const VJSONArray* inArray, VJSONValue& outValue)
{
    std::vector<CopyFrame> stack;
    // A copy is finished (or could not be made): it goes where it belongs,
    // and into the last item of the frame below, which is then connected to
    // it; an error ends that frame's items. Answers true once the first
    // container's copy is done.
    auto deliver = [&stack](VJSONValue&& inCopy, VError inError, VJSONValue* inOut) {
        if (inOut != nullptr)
            *inOut = std::move(inCopy);
        if (stack.empty())
            return true;
        CopyFrame& below = stack.back();
        VJSONValue& item = below.LastCopied();
        if (inOut != nullptr)
            item = *inOut;
        else
            item = std::move(inCopy);
        VJSONGraph::Connect(below.fObjectCopy != nullptr ? &below.fObjectCopy->fGraph : &below.fArrayCopy->fGraph,
                            item);
        if (inError != VE_OK)
            below.fError = inError;
        return false;
    };
    // Starts the copy of a container; answers true when it is already over
    // (an array whose copy is being made gives undefined; a container that
    // cannot be made gives undefined and VE_MEMORY_FULL) and delivered.
    VError result = VE_OK;
    auto begin = [&](const VJSONObject* inFrom, const VJSONArray* inFromArray, VJSONValue* inOut) {
        if (inFromArray != nullptr && fOpenArrays != nullptr && fOpenArrays->Contains(inFromArray))
            return deliver(VJSONValue(), result = VE_OK, inOut);
        bool room = true;
        try {
            if (stack.size() == stack.capacity())
                stack.reserve(2 * stack.size() + 16);
        } catch (const std::bad_alloc&) {
            room = false;
        }
        VJSONObject* objectCopy = nullptr;
        VJSONArray* arrayCopy = nullptr;
        if (room && inFrom != nullptr)
            objectCopy = new VJSONObject;
        else if (room)
            arrayCopy = new VJSONArray;
        if (objectCopy == nullptr && arrayCopy == nullptr)
            return deliver(VJSONValue(), result = vThrowError(VE_MEMORY_FULL), inOut);
        stack.push_back(CopyFrame{inFrom, inFromArray, objectCopy, arrayCopy, inOut});
        CopyFrame& frame = stack.back();
        try {
            if (inFrom != nullptr) {
                frame.fMembers.reserve(inFrom->fMembers.size());
            } else {
                if (fOpenArrays == nullptr)
                    fOpenArrays = std::make_unique<VJSONOpenContainers>();
                fOpenArrays->Enter(inFromArray);
                frame.fOpened = true;
                frame.fValues.reserve(inFromArray->fValues.size());
            }
        } catch (const std::bad_alloc&) {
            frame.fError = vThrowError(VE_MEMORY_FULL);
        }
        return false;
    };

    if (begin(inObject, inArray, &outValue))
        return result;
    for (;;) {
        CopyFrame& frame = stack.back();
        if (frame.fError == VE_OK && frame.fNext < frame.Count()) {
            // Another item: as it is, or without its container until the
            // container's copy is made.
            const size_t at = frame.fNext++;
            const VJSONValue& item = frame.Item(at);
            const VJSONObject* object = item.GetObject();
            const VJSONArray* array = item.GetArray();
            const bool container = object != nullptr || array != nullptr;
            try {
                if (frame.fObject != nullptr) {
                    const VJSONObject::Member& member = frame.fObject->fMembers[at];
                    if (VJSONObject::IsHole(member))
                        ++frame.fHoles;
                    // Members are aggregates: braces, which every compiler
                    // takes (not emplace_back's parentheses).
                    if (container)
                        frame.fMembers.push_back(VJSONObject::Member{member.fName, VJSONValue()});
                    else
                        frame.fMembers.push_back(VJSONObject::Member{member.fName, member.fValue});
                } else if (container) {
                    frame.fValues.emplace_back();
                } else {
                    frame.fValues.emplace_back(item);
                }
            } catch (const std::bad_alloc&) {
                frame.fError = vThrowError(VE_MEMORY_FULL);
                continue;
            }
            if (array != nullptr) {
                if (begin(nullptr, array, nullptr))
                    return result;
            } else if (object != nullptr) {
                // An object is copied once: a later meeting gives the same
                // copy, a meeting while its copy is made the entry's
                // undefined value.
                std::map<const VJSONObject*, VJSONValue>::iterator entry;
                bool inserted = false;
                try {
                    std::tie(entry, inserted) = fClones.try_emplace(object);
                } catch (const std::bad_alloc&) {
                    if (deliver(VJSONValue(), vThrowError(VE_MEMORY_FULL), nullptr))
                        return result;
                    continue;
                }
                if (!inserted) {
                    deliver(VJSONValue(entry->second), VE_OK, nullptr);
                } else if (!IsPlainObject(*object)) {
                    const VError error = object->Clone(entry->second, *this);
                    deliver(VJSONValue(entry->second), error, nullptr);
                } else if (begin(object, nullptr, &entry->second)) {
                    return result;
                }
            }
            continue;
        }
        // The copy is finished: its items become the new container's (after
        // an error it stays empty).
        VJSONValue copy;
        if (VJSONObject* made = frame.fObjectCopy) {
            if (frame.fError == VE_OK) {
                try {
                    made->fIndex = frame.fObject->fIndex;
                    made->fHoles = frame.fHoles;
                    made->fMembers.swap(frame.fMembers);
                    // Positions as the index has them, unless the object
                    // changed while it was copied.
                    if (made->fMembers.size() != frame.fObject->fMembers.size() || made->fHoles != frame.fObject->fHoles)
                        made->_Compact();
                } catch (const std::bad_alloc&) {
                    frame.fError = vThrowError(VE_MEMORY_FULL);
                }
            }
            copy.SetObject(made);
            made->Release();
        } else {
            if (frame.fError == VE_OK)
                frame.fArrayCopy->fValues.swap(frame.fValues);
            if (frame.fOpened)
                fOpenArrays->Leave();
            copy.SetArray(frame.fArrayCopy);
            frame.fArrayCopy->Release();
        }
        const VError error = frame.fError;
        VJSONValue* out = frame.fOut;
        stack.pop_back();
        if (deliver(std::move(copy), error, out))
            return error;
    }
}

VError VJSONObject::Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const
{
    return ioCloner._Copy(this, nullptr, outValue);
}

VError VJSONArray::Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const
{
    return ioCloner._Copy(nullptr, this, outValue);
}

} // namespace qurn
