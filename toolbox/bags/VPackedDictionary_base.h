// VPackedDictionary_base.h - names of a packed dictionary and their lookup.
//
// All names live in one byte block (a length byte, then the UTF-8 bytes, per
// slot, without gaps); slots are kept in insertion order and each name is
// present once. From kHashThreshold names on, lookups go through a hash index
// that is built lazily and dropped by every removal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "StPackedDictionaryKey.h"
#include "VErrorBase.h"
#include "VHashKeyMap.h"
#include "VObject.h"
#include "VStream.h"

namespace qurn {

// Stored dictionary data that does not add up (lengths running past their
// block, names repeated, kinds not registered).
constexpr VError VE_BAG_BAD_STORED_DATA = MakeToolboxError(275);

constexpr uint32_t kHashThreshold = 6;

// Reads inCount bytes into outBytes, growing it as the bytes arrive so that
// a length read from the stream is never trusted for one big allocation.
VError ReadBlockFromStream(VStream* inStream, uint64_t inCount, std::vector<uint8_t>& outBytes);

template <class SLOT>
class VPackedDictionary_base : public VObject {
public:
    VPackedDictionary_base() = default;
    VPackedDictionary_base(const VPackedDictionary_base& inOther)
        : VObject(), fKeys(inOther.fKeys), fSlots(inOther.fSlots)
    {
    }
    VPackedDictionary_base& operator=(const VPackedDictionary_base&) = delete;
    ~VPackedDictionary_base() override = default;

    uint32_t GetCount() const { return static_cast<uint32_t>(fSlots.size()); }
    bool IsEmpty() const { return fSlots.empty(); }
    bool HasHashKeyMap() const { return !fHashMap.IsEmpty(); }
    uint32_t GetHashKeyMapSize() const { return fHashMap.GetSize(); }

    // The bytes and length of the name of slot inIndex (0-based).
    const char* GetKeyBytes(size_t inIndex) const
    {
        return reinterpret_cast<const char*>(fKeys.data() + fSlots[inIndex].fKeyOffset + 1);
    }
    uint32_t GetKeyLength(size_t inIndex) const { return fKeys[fSlots[inIndex].fKeyOffset]; }

    // Builds the index when there is none and there are enough names; answers
    // whether an index is present.
    bool BuildHashKeyMapIfNecessary() const
    {
        if (fHashMap.IsEmpty() && fSlots.size() >= kHashThreshold) {
            if (fHashMap.Rebuild(GetCount()))
                _FillHashKeyMap();
        }
        return !fHashMap.IsEmpty();
    }

    void _FillHashKeyMap() const
    {
        for (size_t i = 0; i < fSlots.size(); ++i) {
            if (!fHashMap.Put(StPackedDictionaryKey::GetHashCode(GetKeyBytes(i), GetKeyLength(i)),
                              static_cast<uint32_t>(i))) {
                fHashMap.Clear();
                return;
            }
        }
    }

    bool _Equal(const StPackedDictionaryKey& inKey, size_t inSlot) const
    {
        return GetKeyLength(inSlot) == inKey.GetKeyLength() &&
               std::memcmp(GetKeyBytes(inSlot), inKey.GetKey(), inKey.GetKeyLength()) == 0;
    }

    // The slot index of the key, or GetCount() when absent.
    size_t _Find(const StPackedDictionaryKey& inKey) const
    {
        if (BuildHashKeyMapIfNecessary())
            return _FindWithMap(inKey);
        for (size_t i = 0; i < fSlots.size(); ++i) {
            if (_Equal(inKey, i))
                return i;
        }
        return fSlots.size();
    }

    // Follows the probe chain from the key's hash to the first empty entry,
    // so an absent name costs a few comparisons, not one per slot. Only an
    // index with no empty entry left falls back to comparing every slot.
    size_t _FindWithMap(const StPackedDictionaryKey& inKey) const
    {
        const size_t size = fHashMap.GetSize();
        size_t entry = inKey.GetHash() % size;
        for (size_t probes = 0; probes < size; ++probes) {
            const uint32_t slot = fHashMap.GetEntryAt(entry);
            if (slot == _VHashKeyMap::kEmpty)
                return fSlots.size();
            if (slot < fSlots.size() && _Equal(inKey, slot))
                return slot;
            entry = entry + 1 == size ? 0 : entry + 1;
        }
        for (size_t i = 0; i < fSlots.size(); ++i) {
            if (_Equal(inKey, i))
                return i;
        }
        return fSlots.size();
    }

    // Appends the name and the slot (its key offset is set here); answers the
    // new slot index, or GetCount() when the key cannot be stored (longer than
    // a length byte can say) or memory runs out. Callers make sure the name is
    // not present yet.
    size_t _AppendKeyAndSlot(const StPackedDictionaryKey& inKey, SLOT inSlot)
    {
        const size_t end = fSlots.size();
        if (!inKey.IsValid())
            return end;
        const size_t keyOffset = fKeys.size();
        try {
            // Room for both first, so that nothing is half added; the blocks
            // grow by half their size at least, or appending would copy them
            // whole every time.
            _Grow(fKeys, keyOffset + 1 + inKey.GetKeyLength());
            _Grow(fSlots, end + 1);
        } catch (const std::bad_alloc&) {
            return end;
        }
        fKeys.push_back(static_cast<uint8_t>(inKey.GetKeyLength()));
        fKeys.insert(fKeys.end(), reinterpret_cast<const uint8_t*>(inKey.GetKey()),
                     reinterpret_cast<const uint8_t*>(inKey.GetKey()) + inKey.GetKeyLength());
        inSlot.fKeyOffset = static_cast<uint32_t>(keyOffset);
        fSlots.push_back(inSlot);
        // The index grows once its row's capacity is passed, which keeps
        // the probe chains short.
        if (!fHashMap.IsEmpty() &&
            (_VHashKeyMap::_ComputeHashVectorSize(GetCount()) != fHashMap.GetSize() ||
             !fHashMap.Put(inKey.GetHash(), static_cast<uint32_t>(end)))) {
            if (fHashMap.Rebuild(GetCount()))
                _FillHashKeyMap();
        }
        return end;
    }

    // Removes the name and the slot, and drops the index.
    void _RemoveKeyAndSlot(size_t inIndex)
    {
        const uint32_t offset = fSlots[inIndex].fKeyOffset;
        const uint32_t removed = fKeys[offset] + 1u;
        fKeys.erase(fKeys.begin() + offset, fKeys.begin() + offset + removed);
        for (size_t i = inIndex + 1; i < fSlots.size(); ++i)
            fSlots[i].fKeyOffset -= removed;
        fSlots.erase(fSlots.begin() + static_cast<std::ptrdiff_t>(inIndex));
        fHashMap.Clear();
    }

    void _ClearKeys()
    {
        fKeys.clear();
        fSlots.clear();
        fHashMap.Clear();
    }

    // Slot count, key block size, key block, index flag and (flag 1) the index.
    VError _WriteKeysToStream(VStream* inStream, bool inWithIndex) const
    {
        const bool withIndex = inWithIndex && BuildHashKeyMapIfNecessary();
        inStream->Put(GetCount());
        inStream->Put(static_cast<uint32_t>(fKeys.size()));
        if (!fKeys.empty())
            inStream->PutData(fKeys.data(), static_cast<uint32_t>(fKeys.size()));
        inStream->Put(static_cast<uint8_t>(withIndex ? 1 : 0));
        if (withIndex)
            fHashMap.WriteToStream(inStream);
        return inStream->GetLastError();
    }

    // Reads the key section; new slots are zeroed. Names must add up to the
    // key block exactly and appear once; a stored index is skipped and
    // rebuilt from the names. On failure the dictionary is left empty.
    VError _ReadKeysFromStream(VStream* inStream)
    {
        _ClearKeys();
        VError err = _ReadKeys(inStream);
        if (err != VE_OK)
            _ClearKeys();
        return err;
    }

protected:
    template <class V>
    static void _Grow(V& ioBlock, size_t inSize)
    {
        if (inSize > ioBlock.capacity())
            ioBlock.reserve(std::max(inSize, ioBlock.capacity() + ioBlock.capacity() / 2));
    }

    VError _ReadKeys(VStream* inStream)
    {
        uint32_t count = 0;
        uint32_t size = 0;
        inStream->Get(count);
        inStream->Get(size);
        VError err = inStream->GetLastError();
        if (err != VE_OK)
            return err;
        // Every name takes at least its length byte.
        if (count > size)
            return vThrowError(VE_BAG_BAD_STORED_DATA);
        err = ReadBlockFromStream(inStream, size, fKeys);
        if (err != VE_OK)
            return err;
        // Repeated names are found through the index, built as the names
        // come (a few names are compared one with another).
        if (count >= kHashThreshold && !fHashMap.Rebuild(count))
            return vThrowError(VE_MEMORY_FULL);
        try {
            fSlots.reserve(count);
        } catch (const std::bad_alloc&) {
            return vThrowError(VE_MEMORY_FULL);
        }
        size_t offset = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (offset >= fKeys.size() || offset + 1 + fKeys[offset] > fKeys.size())
                return vThrowError(VE_BAG_BAD_STORED_DATA);
            SLOT slot{};
            slot.fKeyOffset = static_cast<uint32_t>(offset);
            fSlots.push_back(slot);
            const StPackedDictionaryKey key(GetKeyBytes(i), GetKeyLength(i), StPackedDictionaryKey::kBorrow);
            bool repeated = false;
            if (fHashMap.IsEmpty()) {
                for (uint32_t j = 0; j < i && !repeated; ++j)
                    repeated = _Equal(key, j);
            } else {
                // The index holds the names before this one only.
                repeated = _FindWithMap(key) < i;
                if (!repeated && !fHashMap.Put(key.GetHash(), i))
                    return vThrowError(VE_BAG_BAD_STORED_DATA);
            }
            if (repeated)
                return vThrowError(VE_BAG_BAD_STORED_DATA);
            offset += 1 + fKeys[offset];
        }
        if (offset != fKeys.size())
            return vThrowError(VE_BAG_BAD_STORED_DATA);
        uint8_t flag = 0;
        err = inStream->Get(flag);
        if (err != VE_OK)
            return err;
        if (flag > 1)
            return vThrowError(VE_BAG_BAD_STORED_DATA);
        if (flag == 1) {
            uint32_t entries = 0;
            err = inStream->Get(entries);
            if (err != VE_OK)
                return err;
            std::vector<uint8_t> skipped;
            err = ReadBlockFromStream(inStream, uint64_t{entries} * 4, skipped);
            if (err != VE_OK)
                return err;
        }
        BuildHashKeyMapIfNecessary();
        return VE_OK;
    }

    std::vector<uint8_t> fKeys;
    mutable std::vector<SLOT> fSlots;
    mutable _VHashKeyMap fHashMap;
};

} // namespace qurn
