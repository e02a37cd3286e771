// VJSONObject.cpp - the JSON containers.

#include "VJSONObject.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <random>

#include "VErrorBase.h"
#include "VInterlocked.h"
#include "VJSONGraph.h"
#include "VJSONOpenContainers_p.h"

namespace qurn {

// ---------------------------------------------------------------------------
// Names

namespace {

struct HashKey {
    uint64_t k0;
    uint64_t k1;
};

// Chosen once per process from the system's random source.
const HashKey& ProcessHashKey()
{
    static const HashKey key = [] {
        HashKey k{};
        if (getrandom(&k, sizeof(k), 0) != static_cast<ssize_t>(sizeof(k))) {
            std::random_device device;
            const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            k.k0 = (uint64_t{device()} << 32 | device()) ^ now;
            k.k1 = (uint64_t{device()} << 32 | device()) ^ reinterpret_cast<uintptr_t>(&k);
        }
        return k;
    }();
    return key;
}

inline uint64_t Rotl(uint64_t inX, int inBits) { return (inX << inBits) | (inX >> (64 - inBits)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void Round()
    {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    }
    void Absorb(uint64_t inWord)
    {
        v3 ^= inWord;
        Round();
        Round();
        v0 ^= inWord;
    }
};

// SipHash-2-4 of a byte block.
uint64_t SipHash(const HashKey& inKey, const uint8_t* inBytes, size_t inSize)
{
    SipState s{inKey.k0 ^ 0x736f6d6570736575ULL, inKey.k1 ^ 0x646f72616e646f6dULL, inKey.k0 ^ 0x6c7967656e657261ULL,
               inKey.k1 ^ 0x7465646279746573ULL};
    const size_t whole = inSize & ~size_t{7};
    for (size_t at = 0; at < whole; at += 8) {
        uint64_t word;
        std::memcpy(&word, inBytes + at, 8);
        s.Absorb(word);
    }
    uint64_t last = static_cast<uint64_t>(inSize) << 56;
    for (size_t at = whole; at < inSize; ++at)
        last |= static_cast<uint64_t>(inBytes[at]) << (8 * (at - whole));
    s.Absorb(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace

size_t VStringSeededHash::operator()(const VString& inText) const noexcept
{
    return HashUnits(inText.GetCPointer(), inText.GetLength());
}

size_t VStringSeededHash::HashUnits(const uint16_t* inUnits, int32_t inCount) noexcept
{
    return static_cast<size_t>(SipHash(ProcessHashKey(), reinterpret_cast<const uint8_t*>(inUnits),
                                       static_cast<size_t>(inCount) * sizeof(uint16_t)));
}

// ---------------------------------------------------------------------------
// Releasing what a container holds

namespace {

// Deleting a container releases what it holds, which may delete more
// containers: up to kNestedReleases levels deep on this thread that goes by
// recursion. A deletion deeper down releases what it holds through a list
// instead, and so do the deletions it sets off: they only add to the list,
// innermost last, and that deletion releases the list's containers one
// after the other, in the order recursion would have (first item first,
// all it holds before the next item). A chain of containers built in code
// hundreds of thousands of levels deep is so deleted with a bounded stack.
constexpr int kNestedReleases = 64;
struct Releasing {
    int fNested = 0;                       // deletions running by recursion
    std::vector<VJSONValue>* fList = nullptr; // the list, while one is released
};
thread_local Releasing tReleasing;

inline VJSONValue& ValueOf(VJSONObject::Member& ioMember) { return ioMember.fValue; }
inline VJSONValue& ValueOf(VJSONValue& ioValue) { return ioValue; }

// Releases the items through the list (starting it when none is being
// released).
template <class Item>
[[gnu::noinline]] void ReleaseThroughList(std::vector<Item>& ioItems, Releasing& ioReleasing)
{
    if (ioReleasing.fList != nullptr) {
        // The objects and arrays leave the items for the list; the rest go
        // with the items.
        for (auto item = ioItems.rbegin(); item != ioItems.rend(); ++item) {
            VJSONValue& value = ValueOf(*item);
            if (!value.IsObject() && !value.IsArray())
                continue;
            try {
                ioReleasing.fList->push_back(std::move(value));
            } catch (const std::bad_alloc&) {
                // Without room to put it aside it goes with the items.
            }
        }
        return;
    }
    std::vector<VJSONValue> list;
    ioReleasing.fList = &list;
    ReleaseThroughList(ioItems, ioReleasing);
    while (!list.empty()) {
        // Released at the end of the step, once out of the list.
        const VJSONValue next(std::move(list.back()));
        list.pop_back();
    }
    ioReleasing.fList = nullptr;
}

// Called by a container's destructor with its items.
template <class Item>
inline void ReleaseHeldContainers(std::vector<Item>& ioItems)
{
    Releasing& releasing = tReleasing;
    if (releasing.fList != nullptr || releasing.fNested >= kNestedReleases) {
        ReleaseThroughList(ioItems, releasing);
        return;
    }
    ++releasing.fNested;
    ioItems.clear();
    --releasing.fNested;
}

} // namespace

// ---------------------------------------------------------------------------
// Objects

namespace {

// Objects of up to this many members are searched in order, without an index.
constexpr size_t kLinearMembers = 8;

bool SameUnits(const VInlineString& inName, const uint16_t* inUnits, int32_t inCount)
{
    return inName.fLength == inCount &&
           (inCount == 0 || std::memcmp(inName.fString, inUnits, static_cast<size_t>(inCount) * 2) == 0);
}

// An index slot: the hash's upper 32 bits above the position plus 1.
uint64_t SlotOf(size_t inHash, size_t inPosition)
{
    return (uint64_t{static_cast<uint32_t>(inHash >> 32)} << 32) | (inPosition + 1);
}

constexpr uint64_t kPositionMask = 0xFFFFFFFF;
// The slot of a removed member: a position no member has (positions stay
// below 0xFFFFFFFE).
constexpr uint64_t kTombstone = kPositionMask;
constexpr size_t kNoSlot = SIZE_MAX;

// Room for inCount items; false when it cannot be had.
template <class Item>
bool TryReserve(std::vector<Item>& ioItems, size_t inCount)
{
    try {
        ioItems.reserve(inCount);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace

int32_t VJSONObject::sCount = 0;

VJSONObject::VJSONObject() { VInterlocked::Increment(&sCount); }

VJSONObject::~VJSONObject()
{
    VJSONGraph::ReleaseSlot(fGraph);
    VInterlocked::Decrement(&sCount);
    // The index goes first, while the heap holds no freed member yet: a
    // large block freed after many small ones makes the allocator sort
    // them all.
    std::vector<uint64_t>().swap(fIndex);
    ReleaseHeldContainers(fMembers);
}

int32_t VJSONObject::Release(const char* inDebugInfo) const
{
    if (VJSONGraph::IsPossiblyCyclic(fGraph))
        VJSONGraph::ReleaseObjectDependenciesIfNecessary(const_cast<VJSONObject*>(this));
    return IRefCountable::Release(inDebugInfo);
}

ptrdiff_t VJSONObject::_Find(const uint16_t* inUnits, int32_t inCount) const
{
    if (fIndex.empty()) {
        for (size_t i = 0; i < fMembers.size(); ++i) {
            const VJSONValue& name = fMembers[i].fName;
            if (name.IsString() && SameUnits(name.GetInlineString(), inUnits, inCount))
                return static_cast<ptrdiff_t>(i);
        }
        return -1;
    }
    const size_t slot = _FindSlot(VStringSeededHash::HashUnits(inUnits, inCount), inUnits, inCount);
    return slot == kNoSlot ? -1 : static_cast<ptrdiff_t>((fIndex[slot] & kPositionMask) - 1);
}

size_t VJSONObject::_FindSlot(size_t inHash, const uint16_t* inUnits, int32_t inCount) const
{
    const uint64_t tag = SlotOf(inHash, 0) & ~kPositionMask;
    const size_t mask = fIndex.size() - 1;
    for (size_t slot = inHash & mask;; slot = (slot + 1) & mask) {
        const uint64_t entry = fIndex[slot];
        if (entry == 0)
            return kNoSlot;
        if ((entry & ~kPositionMask) == tag && entry != kTombstone) {
            const size_t position = static_cast<size_t>(entry & kPositionMask) - 1;
            if (SameUnits(fMembers[position].fName.GetInlineString(), inUnits, inCount))
                return slot;
        }
    }
}

void VJSONObject::_Reindex()
{
    if (fMembers.size() <= kLinearMembers) {
        std::vector<uint64_t>().swap(fIndex);
        return;
    }
    size_t capacity = 32;
    while (capacity < 2 * fMembers.size())
        capacity *= 2;
    std::vector<uint64_t> index(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < fMembers.size(); ++i) {
        if (!fMembers[i].fName.IsString())
            continue; // a hole
        const VInlineString name = fMembers[i].fName.GetInlineString();
        const size_t hash = VStringSeededHash::HashUnits(name.fString, name.fLength);
        size_t slot = hash & mask;
        while (index[slot] != 0)
            slot = (slot + 1) & mask;
        index[slot] = SlotOf(hash, i);
    }
    fIndex.swap(index);
}

void VJSONObject::_Compact()
{
    if (fHoles != 0) {
        // Moving members neither allocates nor releases anything.
        fMembers.erase(std::remove_if(fMembers.begin(), fMembers.end(), IsHole), fMembers.end());
        fHoles = 0;
    }
    try {
        _Reindex();
    } catch (const std::bad_alloc&) {
        // Without room for a new index the members are searched in order.
        std::vector<uint64_t>().swap(fIndex);
    }
}

bool VJSONObject::_Append(VJSONValue&& inName, VJSONValue&& inValue)
{
    // May throw std::bad_alloc; the caller turns it into false.
    const size_t position = fMembers.size();
    if (position >= 0xFFFFFFFEu)
        return false;
    const VInlineString name = inName.GetInlineString();
    fMembers.push_back(Member{std::move(inName), std::move(inValue)});
    if (fMembers.size() > kLinearMembers) {
        if (fIndex.empty() || 2 * fMembers.size() > fIndex.size()) {
            try {
                _Reindex();
            } catch (const std::bad_alloc&) {
                fMembers.pop_back();
                throw;
            }
        } else {
            const size_t hash = VStringSeededHash::HashUnits(name.fString, name.fLength);
            const size_t mask = fIndex.size() - 1;
            size_t slot = hash & mask;
            while (fIndex[slot] != 0)
                slot = (slot + 1) & mask;
            fIndex[slot] = SlotOf(hash, position);
        }
    }
    return true;
}

VJSONValue VJSONObject::GetProperty(const VString& inName) const
{
    const ptrdiff_t found = _Find(inName.GetCPointer(), inName.GetLength());
    return found < 0 ? VJSONValue::sUndefined : fMembers[static_cast<size_t>(found)].fValue;
}

bool VJSONObject::SetProperty(const VString& inName, const VJSONValue& inValue)
{
    if (inValue.IsUndefined()) {
        RemoveProperty(inName);
        return true;
    }
    const ptrdiff_t found = _Find(inName.GetCPointer(), inName.GetLength());
    if (found >= 0) {
        fMembers[static_cast<size_t>(found)].fValue = inValue;
    } else {
        VJSONValue name(JSON_string);
        if (inName.GetLength() > 0) {
            name.SetString(inName);
            if (!name.IsString())
                return false; // the name could not be shared or copied
        }
        try {
            if (!_Append(std::move(name), VJSONValue(inValue)))
                return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    VJSONGraph::Connect(&fGraph, inValue);
    return true;
}

bool VJSONObject::SetMember(VJSONValue&& inName, VJSONValue&& inValue)
{
    const VInlineString name = inName.GetInlineString();
    if (inValue.IsUndefined()) {
        RemoveProperty(VString(name));
        return true;
    }
    VJSONGraph::Connect(&fGraph, inValue);
    const ptrdiff_t found = _Find(name.fString, name.fLength);
    if (found >= 0) {
        fMembers[static_cast<size_t>(found)].fValue = std::move(inValue);
        return true;
    }
    try {
        return _Append(inName.IsString() ? std::move(inName) : VJSONValue(JSON_string), std::move(inValue));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool VJSONObject::ReserveMembers(size_t inCount) { return TryReserve(fMembers, inCount); }

void VJSONObject::RemoveProperty(const VString& inName)
{
    const uint16_t* units = inName.GetCPointer();
    const int32_t count = inName.GetLength();
    size_t position;
    if (fIndex.empty()) {
        const ptrdiff_t found = _Find(units, count);
        if (found < 0)
            return;
        position = static_cast<size_t>(found);
    } else {
        const size_t slot = _FindSlot(VStringSeededHash::HashUnits(units, count), units, count);
        if (slot == kNoSlot)
            return;
        position = static_cast<size_t>((fIndex[slot] & kPositionMask) - 1);
        fIndex[slot] = kTombstone;
    }
    // The member leaves the object before its value is released: releasing
    // it may reach this object again.
    Member removed = std::move(fMembers[position]);
    fMembers[position].fName.SetUndefined();
    fMembers[position].fValue.SetUndefined();
    // As many holes as tombstones: with the members' count they keep the
    // index at most half full.
    ++fHoles;
    if (fIndex.empty() || 2 * fHoles > fMembers.size())
        _Compact();
}

bool VJSONObject::IsEmpty() const { return GetCount() == 0; }

void VJSONObject::Clear()
{
    // Emptied aside: releasing the values may reach this object again.
    std::vector<Member> former;
    former.swap(fMembers);
    fHoles = 0;
    std::vector<uint64_t>().swap(fIndex);
}

size_t VJSONObject::GetLongestProbe() const
{
    size_t longest = 0;
    if (fIndex.empty())
        return 0;
    const size_t mask = fIndex.size() - 1;
    for (const Member& member : fMembers) {
        if (IsHole(member))
            continue;
        const VInlineString name = member.fName.GetInlineString();
        const size_t hash = VStringSeededHash::HashUnits(name.fString, name.fLength);
        const size_t found = _FindSlot(hash, name.fString, name.fLength);
        longest = std::max(longest, ((found - (hash & mask)) & mask) + 1);
    }
    return longest;
}

VError VJSONObject::GetString(VString& outText) const
{
    outText.FromString(VJSONValue::sObjectString());
    return VE_OK;
}

VError VJSONObject::MergeWith(const VJSONObject* inOther, bool inOnlyMissing)
{
    if (inOther == nullptr || inOther == this)
        return VE_OK;
    // Taken aside first: a SetProperty of a subclass may change the other object.
    // New names take their places in the other's order.
    std::vector<Member> passed;
    try {
        passed.reserve(inOther->GetCount());
        for (const Member& member : inOther->fMembers) {
            const VInlineString name = member.fName.GetInlineString();
            if (IsHole(member))
                continue;
            if (!inOnlyMissing || _Find(name.fString, name.fLength) < 0)
                passed.push_back(member);
        }
    } catch (const std::bad_alloc&) {
        return vThrowError(VE_MEMORY_FULL);
    }
    for (const Member& member : passed)
        SetProperty(VString(member.fName.GetInlineString()), member.fValue);
    return VE_OK;
}

bool VJSONObject::DoStringify(VString&, VJSONWriter&, VError*) const { return false; }

// ---------------------------------------------------------------------------
// Open containers

bool VJSONOpenContainers::Contains(const void* inContainer) const
{
    const size_t scanned = std::min(fOpen.size(), kScanned);
    if (std::find(fOpen.begin(), fOpen.begin() + static_cast<ptrdiff_t>(scanned), inContainer) !=
        fOpen.begin() + static_cast<ptrdiff_t>(scanned))
        return true;
    return fOpen.size() > kScanned && fDeep.count(inContainer) != 0;
}

void VJSONOpenContainers::Enter(const void* inContainer)
{
    fOpen.push_back(inContainer);
    if (fOpen.size() > kScanned) {
        try {
            fDeep.insert(inContainer);
        } catch (...) {
            fOpen.pop_back();
            throw;
        }
    }
}

void VJSONOpenContainers::Leave()
{
    if (fOpen.size() > kScanned)
        fDeep.erase(fOpen.back());
    fOpen.pop_back();
}

// ---------------------------------------------------------------------------
// Arrays

int32_t VJSONArray::sCount = 0;

VJSONArray::VJSONArray() { VInterlocked::Increment(&sCount); }

VJSONArray::~VJSONArray()
{
    VJSONGraph::ReleaseSlot(fGraph);
    VInterlocked::Decrement(&sCount);
    ReleaseHeldContainers(fValues);
}

int32_t VJSONArray::Release(const char* inDebugInfo) const
{
    if (VJSONGraph::IsPossiblyCyclic(fGraph))
        VJSONGraph::ReleaseArrayDependenciesIfNecessary(const_cast<VJSONArray*>(this));
    return IRefCountable::Release(inDebugInfo);
}

bool VJSONArray::Push(const VJSONValue& inValue)
{
    try {
        fValues.push_back(inValue);
    } catch (const std::bad_alloc&) {
        return false;
    }
    VJSONGraph::Connect(&fGraph, inValue);
    return true;
}

bool VJSONArray::Push(VJSONValue&& inValue)
{
    VJSONGraph::Connect(&fGraph, inValue);
    try {
        fValues.push_back(std::move(inValue));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool VJSONArray::Reserve(size_t inCount) { return TryReserve(fValues, inCount); }

void VJSONArray::SetNth(size_t inPosition, const VJSONValue& inValue)
{
    if (inPosition < 1 || inPosition > fValues.size())
        return;
    fValues[inPosition - 1] = inValue;
    VJSONGraph::Connect(&fGraph, inValue);
}

bool VJSONArray::Resize(size_t inCount)
{
    while (fValues.size() > inCount) {
        // Each cut element leaves the array before it is released.
        VJSONValue cut(std::move(fValues.back()));
        fValues.pop_back();
    }
    try {
        fValues.resize(inCount);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void VJSONArray::Clear()
{
    std::vector<VJSONValue> former;
    former.swap(fValues);
}

VError VJSONArray::GetString(VString& outText) const
{
    // Depth first with a stack of its own, since arrays built in code nest
    // as deep as memory allows. The text is written as the walk goes, into
    // one string: an array's text is never copied into the one around it, so
    // that a deep chain costs the length of its text. Each frame is an array
    // whose text is being written; an array met again inside its own text
    // gives the empty text.
    struct Frame {
        const VJSONArray* fArray;
        int32_t fStart;           // where the array's text begins
        size_t fNext = 0;         // the element to write next
        bool fStopped = false;    // an element failed: the rest stay empty
    };
    if (fValues.empty()) {
        outText.Clear();
        return VE_OK;
    }
    VString text;
    std::vector<Frame> stack;
    VJSONOpenContainers open;
    // Appends units; false when the text cannot grow.
    auto append = [&text](const UniChar* inUnits, int32_t inCount) {
        const int32_t before = text.GetLength();
        if (inCount > 0)
            text.AppendUniChars(inUnits, inCount);
        return text.GetLength() == before + inCount;
    };
    const UniChar comma = ',';
    // Starts an array's text; false when it cannot (that array's text is then
    // empty and the error recorded).
    auto begin = [&](const VJSONArray* inArray) {
        bool opened = false;
        try {
            if (stack.size() == stack.capacity())
                stack.reserve(2 * stack.size() + 16);
            open.Enter(inArray);
            opened = true;
            stack.push_back(Frame{inArray, text.GetLength()});
        } catch (const std::bad_alloc&) {
            if (opened)
                open.Leave();
            vThrowError(VE_JSON_JOIN_FAILED);
            return false;
        }
        return true;
    };
    // The array on top is done (or its text could not be written, which
    // empties it): an error stops the other elements of the array around
    // it, and is not passed on. Answers true once the first array is done.
    VError result = VE_OK;
    auto end = [&](bool inWritten) {
        const Frame done = stack.back();
        open.Leave();
        stack.pop_back();
        if (!inWritten) {
            text.Truncate(done.fStart);
            result = vThrowError(VE_JSON_JOIN_FAILED);
        }
        if (stack.empty())
            return true;
        if (!inWritten)
            stack.back().fStopped = true;
        ++stack.back().fNext;
        return false;
    };

    if (!begin(this))
        return VE_JSON_JOIN_FAILED;
    for (;;) {
        Frame& frame = stack.back();
        const size_t count = frame.fArray->fValues.size();
        if (frame.fStopped || frame.fNext >= count) {
            // The elements not written are empty, each after its comma.
            bool written = true;
            for (size_t i = frame.fNext; i < count && written; ++i)
                written = append(&comma, 1);
            if (end(written))
                break;
            continue;
        }
        if (frame.fNext > 0 && !append(&comma, 1)) {
            if (end(false))
                break;
            continue;
        }
        const VJSONValue& value = frame.fArray->fValues[frame.fNext];
        const VJSONArray* array = value.GetArray();
        if (array != nullptr && !array->fValues.empty() && !open.Contains(array)) {
            if (!begin(array)) {
                // That element stays empty (begin may have moved the stack).
                stack.back().fStopped = true;
                ++stack.back().fNext;
            }
            continue;
        }
        if (array == nullptr) {
            VString element;
            const VError error = value.GetString(element);
            if (!append(element.GetCPointer(), element.GetLength())) {
                if (end(false))
                    break;
                continue;
            }
            if (error != VE_OK)
                frame.fStopped = true;
        }
        ++frame.fNext;
    }
    if (result != VE_OK)
        return result;
    // Into the caller's string as a join of one part would put it, so that a
    // string with a maximum length refuses it as it refuses a join.
    std::vector<VString> whole(1);
    whole[0].Swap(text);
    return outText.Join(whole, ',') ? VE_OK : vThrowError(VE_JSON_JOIN_FAILED);
}

} // namespace qurn
