// VArrayOwned.h - the common part of the typed arrays whose elements are
// owned objects (decimals, strings): the block holds one pointer per element,
// null for a missing entry, which is not an empty value.
//
// Dropping elements (SetCount, Delete, a missing marker read, the
// destructor) deletes their entries; Copy clones them, so two arrays never
// share an entry. The stream form of each entry is a 32-bit marker followed
// by the element's own stream form, or the marker "NULL" for a missing entry.
#pragma once

#include <utility>

#include "VArrayValue.h"
#include "VStream.h"

namespace qurn {

// "NULL": the marker of a missing entry.
constexpr int32_t kArrayMissingMarker = 'NULL';

template <class A, class E, int32_t Marker>
class VArrayOwned : public VArrayValue {
public:
    ~VArrayOwned() override { DeleteElements(0, fCount); }

    const VValueInfo* GetValueInfo() const override { return &A::sInfo; }
    VValue* Clone() const override { return new A(static_cast<const A&>(*this)); }

    // The entry at a position; null outside 1 ... count and for a missing one.
    E* GetEntry(int32_t inPosition) const { return ValidIndex(inPosition) ? Entries()[inPosition - 1] : nullptr; }

    void DeleteElements(int32_t inFrom, int32_t inCount) override
    {
        if (inFrom < 0 || inCount < 1 || static_cast<int64_t>(inFrom) + inCount > fCount || fData == nullptr)
            return;
        E** entries = Entries();
        for (int32_t i = inFrom; i < inFrom + inCount; ++i) {
            delete entries[i];
            entries[i] = nullptr;
        }
    }

    bool Copy(const VArrayValue& inOther) override
    {
        if (&inOther == this)
            return true;
        if (!VArrayValue::Copy(inOther))
            return false;
        E** entries = Entries();
        for (int32_t i = 0; i < fCount; ++i) {
            if (entries[i] == nullptr)
                continue;
            entries[i] = new E(*entries[i]);
            if (entries[i] == nullptr) {
                // The entries not cloned yet are the other array's: forget them.
                for (int32_t j = i + 1; j < fCount; ++j)
                    entries[j] = nullptr;
                SetCount(0);
                return false;
            }
        }
        return true;
    }

    void SwapElements(uint8_t* inData, int32_t inA, int32_t inB) override
    {
        E** entries = reinterpret_cast<E**>(inData);
        std::swap(entries[inA], entries[inB]);
    }

    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override
    {
        if (WriteStreamHead(inStream, inParam) != VE_OK)
            return inStream == nullptr ? VE_INVALID_PARAMETER : inStream->GetLastError();
        for (int32_t i = 0; i < fCount; ++i) {
            const E* entry = Entries()[i];
            if (entry == nullptr) {
                inStream->Put(kArrayMissingMarker);
            } else if (inStream->Put(Marker) == VE_OK) {
                VError err = entry->WriteToStream(inStream);
                if (err != VE_OK)
                    return err;
            }
            if (inStream->GetLastError() != VE_OK)
                break;
        }
        return inStream->GetLastError();
    }

    // Reads a count and one marker per entry: the entry's marker is followed
    // by its stream form, any other leaves the entry missing. A negative
    // count (3), or a count the stream knows it cannot deliver at 4 bytes an
    // entry (200), leaves the array as it was and allocates nothing; a
    // failure later leaves the entries read before it.
    VError ReadFromStream(VStream* inStream, int32_t = 0) override
    {
        int32_t count = 0;
        VError err = ReadStreamCount(inStream, sizeof(int32_t), count);
        if (err != VE_OK)
            return err;
        SetCount(0);
        int32_t have = 0;
        while (have < count) {
            if (have == fCount && !SetCount(have + ReadStep(inStream, have, count)))
                return VE_MEMORY_FULL;
            int32_t marker = 0;
            if (inStream->Get(marker) != VE_OK)
                break;
            if (marker == Marker) {
                E* entry = new E();
                if (entry == nullptr) {
                    SetCount(have);
                    return VE_MEMORY_FULL;
                }
                Entries()[have] = entry;
                err = entry->ReadFromStream(inStream);
                if (err != VE_OK) {
                    SetCount(have);
                    return err;
                }
            }
            ++have;
        }
        SetCount(have);
        err = inStream->GetLastError();
        return err == VE_OK && have < count ? VE_STREAM_EOF : err;
    }

protected:
    explicit VArrayOwned(int32_t inCount) : VArrayValue(sizeof(E*)) { SetCount(inCount); }
    VArrayOwned(const VArrayOwned& inOther) : VArrayValue(inOther) { Copy(inOther); }

    E** Entries() const { return reinterpret_cast<E**>(fData); }

    // Stores a copy of the value: a clone into a missing entry, else a copy
    // into the existing one. Nothing outside 1 ... count.
    template <class V>
    void StoreEntry(const V& inValue, int32_t inPosition)
    {
        if (!ValidIndex(inPosition))
            return;
        E*& entry = Entries()[inPosition - 1];
        if (entry == nullptr)
            entry = new E(inValue);
        else
            *entry = inValue;
    }
};

} // namespace qurn
