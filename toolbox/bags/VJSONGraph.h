// VJSONGraph.h - freeing cycles between JSON containers, and their deep copy.
//
// Every container that has been stored in another, or has had another stored
// in it, holds a reference to a record. Records form groups (a record's parent
// chain ends at the group's root); connecting two containers merges their
// groups, and a group that may hold a cycle carries a flag on its root. Groups
// only merge and the flag is never cleared.
//
// When a container of a flagged group is released, everything it reaches is
// walked; when every reference to the reached containers comes from inside
// that set, except the one being released, the set is garbage: the
// containers are emptied so that they free each other.
//
// A VJSONCloner copies containers deeply. Each object is copied once and a
// second meeting gives the same copy, so the copy keeps the sharing of
// objects; a reference back to an object whose copy is still being made, or to
// an array whose copy is still being made, becomes undefined, so copying a
// cycle ends. Arrays met twice otherwise are copied twice.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "IRefCountable.h"
#include "VJSONObject.h"

namespace qurn {

class VJSONOpenContainers;

class VJSONGraph : public VObject, public IRefCountable {
public:
    // Records that the container owning `ioStored` has been stored in the
    // container owning `ioHolder`.
    static void Connect(VJSONGraph** ioHolder, VJSONGraph** ioStored);
    // The same with the slot of the container the value holds; other kinds connect nothing.
    static void Connect(VJSONGraph** ioHolder, const VJSONValue& inStored);
    // False for no record, else the flag of the record's group.
    static bool IsPossiblyCyclic(VJSONGraph* inGraph);

    // The collection run by the release of a container of a flagged group,
    // before its reference is given up.
    static void ReleaseObjectDependenciesIfNecessary(VJSONObject* inObject);
    static void ReleaseArrayDependenciesIfNecessary(VJSONArray* inArray);

    // Its two steps: the walk from a container (the visit count counts the
    // start and every reference to a container met; the revisit flag tells
    // that a container was met again), and the check and release.
    static void CollectObjectReferences(VJSONObject* inStart, std::vector<VJSONObject*>& ioObjects,
                                        std::vector<VJSONArray*>& ioArrays, int64_t& ioVisits, bool& ioRevisited);
    static void CollectArrayReferences(VJSONArray* inStart, std::vector<VJSONObject*>& ioObjects,
                                       std::vector<VJSONArray*>& ioArrays, int64_t& ioVisits, bool& ioRevisited);
    static void ReleaseDependenciesIfNecessary(const void* inReleased, std::vector<VJSONObject*>& inObjects,
                                               std::vector<VJSONArray*>& inArrays, int64_t inVisits);

    ~VJSONGraph() override;

private:
    friend class VJSONArray;
    friend class VJSONObject;

    explicit VJSONGraph(bool inPossiblyCyclic) : fPossiblyCyclic(inPossiblyCyclic) {}

    // The root of the record's group; the records on the way are made to
    // point at it straight.
    static VJSONGraph* Root(VJSONGraph* inGraph);
    static void ReleaseIfNecessary(VJSONObject* inObject, VJSONArray* inArray);
    static void Collect(VJSONObject* inObject, VJSONArray* inArray, std::vector<VJSONObject*>& ioObjects,
                        std::vector<VJSONArray*>& ioArrays, int64_t& ioVisits, bool& ioRevisited);
    // Gives up a container's reference to its record and clears the slot;
    // records left without reference go, up their parent chain, without recursion.
    static void ReleaseSlot(VJSONGraph*& ioSlot);

    VJSONGraph* fParent = nullptr;
    bool fPossiblyCyclic = false;
};

class VJSONCloner : public VObject {
public:
    VJSONCloner();
    ~VJSONCloner() override;

    // A copy knows the copies made so far and shares them (an object copied
    // before gives the same copy through either cloner); past that the two are
    // apart: what one copies afterwards the other does not know. A move hands
    // the copies made over and leaves the source empty. A copy being made
    // stays with its cloner: a cloner is neither assigned to nor moved from
    // while it copies (from a subclass's Clone that it calls).
    VJSONCloner(const VJSONCloner& inOther);
    VJSONCloner(VJSONCloner&& ioOther) noexcept;
    VJSONCloner& operator=(const VJSONCloner& inOther);
    VJSONCloner& operator=(VJSONCloner&& ioOther) noexcept;

    // The copy of an object into `outValue`: made on the first meeting, the
    // same copy afterwards; undefined for a null object. Without memory,
    // `outValue` is undefined and VE_MEMORY_FULL is recorded and returned.
    VError CloneObject(const VJSONObject* inObject, VJSONValue& outValue);

private:
    friend class VJSONArray;
    friend class VJSONObject;

    // The copy of the object or of the array into `outValue` and of all it
    // holds, with a stack of its own: containers built in code nest as deep
    // as memory allows. An object of a subclass met inside is copied by its
    // own Clone.
    VError _Copy(const VJSONObject* inObject, const VJSONArray* inArray, VJSONValue& outValue);

    std::map<const VJSONObject*, VJSONValue> fClones;
    // Arrays whose copy is being made (made with the first array copied);
    // each cloner has its own, never copied nor moved.
    std::unique_ptr<VJSONOpenContainers> fOpenArrays;
};

} // namespace qurn
