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
    return static_cast<size_t>(SipHash(ProcessHashKey(), reinterpret_cast<const uint8_t*>(inText.GetCPointer()),
                                       static_cast<size_t>(inText.GetLength()) * sizeof(uint16_t)));
}

// ---------------------------------------------------------------------------
// Objects

int32_t VJSONObject::sCount = 0;

VJSONObject::VJSONObject() : fProperties(10) { VInterlocked::Increment(&sCount); }

VJSONObject::~VJSONObject()
{
    VJSONGraph::ReleaseSlot(fGraph);
    VInterlocked::Decrement(&sCount);
    // The entries go with the table.
}

int32_t VJSONObject::Release(const char* inDebugInfo) const
{
    if (VJSONGraph::IsPossiblyCyclic(fGraph))
        VJSONGraph::ReleaseObjectDependenciesIfNecessary(const_cast<VJSONObject*>(this));
    return IRefCountable::Release(inDebugInfo);
}

VJSONValue VJSONObject::GetProperty(const VString& inName) const
{
    auto found = fProperties.find(inName);
    return found == fProperties.end() ? VJSONValue::sUndefined : found->second.first;
}

bool VJSONObject::SetProperty(const VString& inName, const VJSONValue& inValue)
{
    if (inValue.IsUndefined()) {
        RemoveProperty(inName);
        return true;
    }
    try {
        auto found = fProperties.find(inName);
        if (found != fProperties.end()) {
            found->second.first = inValue;
        } else {
            VString name(inName);
            if (name.GetLength() != inName.GetLength())
                return false; // the name could not be copied
            const uint32_t position = static_cast<uint32_t>(fProperties.size());
            fProperties.emplace(std::move(name), Entry(inValue, position));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    VJSONGraph::Connect(&fGraph, inValue);
    return true;
}

void VJSONObject::RemoveProperty(const VString& inName)
{
    auto found = fProperties.find(inName);
    if (found == fProperties.end())
        return;
    const uint32_t position = found->second.second;
    for (auto& [name, entry] : fProperties) {
        if (entry.second > position)
            --entry.second;
    }
    // The entry leaves the table before its value is released.
    auto node = fProperties.extract(found);
}

bool VJSONObject::IsEmpty() const { return fProperties.empty(); }

void VJSONObject::Clear()
{
    // Emptied aside: releasing the values may reach this object again.
    PropertyTable former;
    former.swap(fProperties);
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
    std::vector<std::pair<VString, VJSONValue>> passed;
    try {
        std::vector<const PropertyTable::value_type*> ordered;
        VJSONPropertyConstOrderedIterator::CaptureOrdered(inOther, ordered);
        passed.reserve(ordered.size());
        for (const PropertyTable::value_type* entry : ordered) {
            if (entry != nullptr && (!inOnlyMissing || fProperties.find(entry->first) == fProperties.end()))
                passed.emplace_back(entry->first, entry->second.first);
        }
    } catch (const std::bad_alloc&) {
        return vThrowError(VE_MEMORY_FULL);
    }
    for (const auto& [name, value] : passed)
        SetProperty(name, value);
    return VE_OK;
}

bool VJSONObject::DoStringify(VString&, VJSONWriter&, VError*) const { return false; }

// ---------------------------------------------------------------------------
// Arrays

int32_t VJSONArray::sCount = 0;

VJSONArray::VJSONArray() { VInterlocked::Increment(&sCount); }

VJSONArray::~VJSONArray()
{
    VJSONGraph::ReleaseSlot(fGraph);
    VInterlocked::Decrement(&sCount);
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
    std::vector<const VJSONArray*> open;
    return _GetString(outText, open);
}

VError VJSONArray::_GetString(VString& outText, std::vector<const VJSONArray*>& ioOpen) const
{
    if (fValues.empty() || std::find(ioOpen.begin(), ioOpen.end(), this) != ioOpen.end()) {
        outText.Clear();
        return VE_OK;
    }
    std::vector<VString> texts;
    try {
        ioOpen.push_back(this);
        texts.resize(fValues.size());
    } catch (const std::bad_alloc&) {
        if (!ioOpen.empty() && ioOpen.back() == this)
            ioOpen.pop_back();
        return vThrowError(VE_JSON_JOIN_FAILED);
    }
    for (size_t i = 0; i < fValues.size(); ++i) {
        const VJSONValue& value = fValues[i];
        VError err = value.IsArray() ? value.GetArray()->_GetString(texts[i], ioOpen) : value.GetString(texts[i]);
        if (err != VE_OK)
            break;
    }
    ioOpen.pop_back();
    if (!outText.Join(texts, ','))
        return vThrowError(VE_JSON_JOIN_FAILED);
    return VE_OK;
}

// ---------------------------------------------------------------------------
// Ordered iteration

void VJSONPropertyConstOrderedIterator::CaptureOrdered(
    const VJSONObject* inObject, std::vector<const VJSONObject::PropertyTable::value_type*>& outEntries)
{
    outEntries.clear();
    if (inObject == nullptr)
        return;
    try {
        outEntries.assign(inObject->GetCount(), nullptr);
    } catch (const std::bad_alloc&) {
        _ThrowError(VE_MEMORY_FULL);
        return;
    }
    for (const auto& entry : inObject->GetProperties()) {
        if (entry.second.second < outEntries.size())
            outEntries[entry.second.second] = &entry;
    }
}

VJSONPropertyConstOrderedIterator::VJSONPropertyConstOrderedIterator(const VJSONObject* inObject)
{
    CaptureOrdered(inObject, fEntries);
}

} // namespace qurn
