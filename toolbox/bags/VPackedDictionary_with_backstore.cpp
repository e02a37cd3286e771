/*
 * Keeps single values under names, packed one after another in a block of 16-bit words: a kind
 * word, then the value's data. A slot knows where its words start and may also hold an object made
 * from them. Once that object exists it is what readers get, and the words may lag behind it;
 * fRepack records this, and writing to a stream packs the objects back into the words first. Slots
 * follow the order of their words without gaps, which the size calculation, removal and reading
 * all rely on.
 */
#include "VPackedDictionary_with_backstore.h"

#include <utility>

#include "BagUTF8_p.h"
#include "VString.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

namespace qurn {

namespace {

using Dictionary = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;

uint16_t KindOf(const VValueSingle& inValue) { return inValue.GetValueInfo()->GetKind(); }

} // namespace

Dictionary::VPackedDictionary_with_backstore(const VPackedDictionary_with_backstore& inOther)
    : VPackedDictionary_base(inOther)
{
    if (inOther.fRepack) {
        inOther._Pack();
        inOther.fRepack = false;
    }
    fWords = inOther.fWords;
    // The copied pointers belong to the other dictionary; keeping them would delete each object
    // twice.
    for (auto& slot : fSlots)
        slot.fCached = nullptr;
}

Dictionary::~VPackedDictionary_with_backstore() { _DeleteCached(); }

void Dictionary::_DeleteCached()
{
    for (auto& slot : fSlots) {
        delete slot.fCached;
        // Nulled because the slots can outlive this call, and the destructor runs the same loop
        // again.
        slot.fCached = nullptr;
    }
}

void Dictionary::Destroy()
{
    _DeleteCached();
    _ClearKeys();
    fWords.clear();
    fRepack = false;
}

uint32_t Dictionary::_SlotWordCount(size_t inIndex) const
{
    // A slot's words end where the next slot's begin, or at the end of the block for the last one.
    // Starts 0, 3 and 7 in a block of 12 words give counts 3, 4 and 5.
    const uint32_t end = inIndex + 1 < fSlots.size() ? fSlots[inIndex + 1].fWordIndex
                                                    : static_cast<uint32_t>(fWords.size());
    return end - fSlots[inIndex].fWordIndex;
}

void Dictionary::SetValue(const StPackedDictionaryKey& inKey, const VValueSingle& inValue)
{
    if (!SetExistingValue(inKey, inValue))
        Append(inKey, inValue);
}

bool Dictionary::SetExistingValue(const StPackedDictionaryKey& inKey, const VValueSingle& inValue)
{
    const size_t i = _Find(inKey);
    if (i == fSlots.size())
        return false;
    // The words are overwritten directly only while the slot has no object, because readers prefer
    // the object and would miss the change. Otherwise the value goes to the object and the words
    // are stale until the next packing.
    auto& slot = fSlots[i];
    if (slot.fCached == nullptr &&
        VPackedValue_VValueSingle::SaveValueCheckSpace(inValue, fWords.data() + slot.fWordIndex))
        return true;
    VPackedValue_VValueSingle::SetValue(inValue, slot.fCached);
    fRepack = true;
    return true;
}

size_t Dictionary::_Append(const StPackedDictionaryKey& inKey, uint32_t inByteCount)
{
    const size_t wordIndex = fWords.size();
    try {
        // Rounds the bytes up to whole words, in 64 bits so that adding one cannot wrap. The new
        // words are zeroed, which also fixes the value of a padding byte.
        fWords.resize(wordIndex + (uint64_t{inByteCount} + 1) / 2, 0);
    } catch (const std::bad_alloc&) {
        return fSlots.size();
    }
    const size_t i = _AppendKeyAndSlot(inKey, {0, static_cast<uint32_t>(wordIndex), nullptr});
    if (i == fSlots.size())
        fWords.resize(wordIndex); // the words grown for a key that could not be stored
    return i;
}

void Dictionary::Append(const StPackedDictionaryKey& inKey, const VValueSingle& inValue)
{
    // Two slots of one name would be found differently by the linear and the
    // hashed lookups; the name keeps one slot.
    if (SetExistingValue(inKey, inValue))
        return;
    const uint32_t space = inValue.GetSpace(0);
    // Two bytes more for the kind word: a value of 5 bytes asks for 7 and gets 4 words, the last
    // byte being padding.
    const size_t i = _Append(inKey, space + 2);
    if (i == fSlots.size())
        return;
    // Taken after the append, since growing the block may move it.
    uint16_t* data = fWords.data() + fSlots[i].fWordIndex;
    data[0] = KindOf(inValue);
    inValue.WriteToPtr(data + 1, false);
}

// Makes the slot's object from its words on first use and keeps it; the slot owns it. The words
// still hold the same value, so fRepack is not touched here. The answer is null when the kind is
// not registered, loading fails or the value is not a single value.
VValueSingle* Dictionary::_Materialize(size_t inIndex) const
{
    auto& slot = fSlots[inIndex];
    if (slot.fCached != nullptr)
        return slot.fCached;
    const uint16_t* data = fWords.data() + slot.fWordIndex;
    const VValueInfo* info = VValue::ValueInfoFromValueKind(data[0]);
    if (info == nullptr)
        return nullptr;
    VValue* value = info->LoadFromPtr(data + 1, false);
    if (value == nullptr)
        return nullptr;
    slot.fCached = value->IsVValueSingle();
    if (slot.fCached == nullptr)
        delete value;
    return slot.fCached;
}

const VValueSingle* Dictionary::GetValue(const StPackedDictionaryKey& inKey) const
{
    const size_t i = _Find(inKey);
    return i == fSlots.size() ? nullptr : _Materialize(i);
}

VValueSingle* Dictionary::GetValue(const StPackedDictionaryKey& inKey)
{
    const size_t i = _Find(inKey);
    VValueSingle* value = i == fSlots.size() ? nullptr : _Materialize(i);
    // The caller can change the object through this pointer unnoticed, so the flag is set when the
    // pointer is handed out, not when it is used.
    if (value != nullptr)
        fRepack = true;
    return value;
}

// Answers whether the name is present, not whether a value was delivered: a stored kind that is
// not registered gives true and leaves outValue as it was.
bool Dictionary::GetValue(const StPackedDictionaryKey& inKey, VValueSingle& outValue) const
{
    const size_t i = _Find(inKey);
    if (i == fSlots.size())
        return false;
    const auto& slot = fSlots[i];
    if (slot.fCached != nullptr) {
        slot.fCached->GetValue(outValue);
        return true;
    }
    const uint16_t* data = fWords.data() + slot.fWordIndex;
    if (VValue::ValueInfoFromValueKind(data[0]) == nullptr)
        return true;
    // With matching kinds the words load straight into outValue and no object is made; other kinds
    // go through the slot's object, which converts.
    if (KindOf(outValue) == data[0]) {
        outValue.LoadFromPtr(data + 1, false);
        return true;
    }
    if (const VValueSingle* value = _Materialize(i))
        value->GetValue(outValue);
    return true;
}

const VValueSingle* Dictionary::GetNthValue(int32_t inIndex, VString* outName) const
{
    if (inIndex < 1 || static_cast<uint32_t>(inIndex) > GetCount()) {
        if (outName != nullptr)
            outName->Clear();
        return nullptr;
    }
    const size_t i = static_cast<size_t>(inIndex - 1);
    if (outName != nullptr)
        UTF8ToString(GetKeyBytes(i), GetKeyLength(i), *outName);
    return _Materialize(i);
}

VValueSingle* Dictionary::GetNthValue(int32_t inIndex, VString* outName)
{
    // The cast to const picks the other overload; without it this method would call itself.
    VValueSingle* value = const_cast<VValueSingle*>(std::as_const(*this).GetNthValue(inIndex, outName));
    if (value != nullptr)
        fRepack = true;
    return value;
}

void Dictionary::Clear(const StPackedDictionaryKey& inKey)
{
    const size_t i = _Find(inKey);
    if (i == fSlots.size())
        return;
    delete fSlots[i].fCached;
    fSlots[i].fCached = nullptr;
    const uint32_t first = fSlots[i].fWordIndex;
    // Counted while the next slot's start is still in place. With starts 0, 3 and 7, clearing the
    // second name removes 4 words and moves the third start to 3.
    const uint32_t count = _SlotWordCount(i);
    fWords.erase(fWords.begin() + first, fWords.begin() + first + count);
    for (size_t j = i + 1; j < fSlots.size(); ++j)
        fSlots[j].fWordIndex -= count;
    _RemoveKeyAndSlot(i);
}

// Brings the words up to date with the objects. It first tries to save each object over its slot's
// present words, and lays out a new block only when one is turned down. The objects stay in their
// slots afterwards.
void Dictionary::_Pack() const
{
    bool inPlace = true;
    for (auto& slot : fSlots) {
        if (slot.fCached != nullptr &&
            !VPackedValue_VValueSingle::SaveValueCheckSpace(*slot.fCached, fWords.data() + slot.fWordIndex)) {
            inPlace = false;
            break;
        }
    }
    if (inPlace)
        return;
    std::vector<uint16_t> words;
    // New starts are kept apart until the block is complete, because _SlotWordCount still needs
    // the old ones during the loop and running out of memory must leave the old layout usable.
    std::vector<uint32_t> indexes;
    try {
        indexes.reserve(fSlots.size());
        for (size_t i = 0; i < fSlots.size(); ++i) {
            const auto& slot = fSlots[i];
            indexes.push_back(static_cast<uint32_t>(words.size()));
            if (slot.fCached != nullptr) {
                const uint32_t space = slot.fCached->GetSpace(0);
                const size_t at = words.size();
                // One kind word plus the data rounded up to words: 5 bytes give (5 + 3) / 2 = 4.
                words.resize(at + (uint64_t{space} + 3) / 2, 0);
                words[at] = KindOf(*slot.fCached);
                slot.fCached->WriteToPtr(words.data() + at + 1, false);
            } else {
                const uint16_t* begin = fWords.data() + slot.fWordIndex;
                words.insert(words.end(), begin, begin + _SlotWordCount(i));
            }
        }
    } catch (const std::bad_alloc&) {
        return; // the words stay as they were; the flag stays set with the caller
    }
    fWords.swap(words);
    for (size_t i = 0; i < fSlots.size(); ++i)
        fSlots[i].fWordIndex = indexes[i];
}

void Dictionary::_SwapValues(bool inFromNative) const
{
    for (size_t i = 0; i < fSlots.size(); ++i) {
        uint16_t* data = fWords.data() + fSlots[i].fWordIndex;
        // The kind must be in native order to look up how its data is swapped, so it is read
        // before the swap on the way out and after it on the way back. Data of an unregistered
        // kind keeps its byte order.
        const uint16_t nativeKind = inFromNative ? data[0] : __builtin_bswap16(data[0]);
        data[0] = __builtin_bswap16(data[0]);
        if (const VValueInfo* info = VValue::ValueInfoFromValueKind(nativeKind))
            info->ByteSwapPtr(data + 1, inFromNative);
    }
}

VError Dictionary::WriteToStream(VStream* inStream, bool inWithIndex) const
{
    if (fRepack) {
        _Pack();
        fRepack = false;
    }
    _WriteKeysToStream(inStream, inWithIndex);
    inStream->Put(static_cast<uint32_t>(fWords.size()));
    if (!fWords.empty()) {
        const bool swap = inStream->NeedSwap();
        // The block itself is swapped for the stream and swapped back after writing, as later
        // reads expect native order.
        if (swap)
            _SwapValues(true);
        inStream->PutData(fWords.data(), static_cast<uint32_t>(fWords.size() * 2));
        if (swap)
            _SwapValues(false);
    }
    return inStream->GetLastError();
}

VError Dictionary::ReadFromStream(VStream* inStream)
{
    // Emptied before the stream is checked, so a stream already in error also leaves no old values
    // behind.
    Destroy();
    VError err = inStream->GetLastError();
    if (err != VE_OK)
        return err;
    err = _ReadKeysFromStream(inStream);
    if (err == VE_OK)
        err = _ReadValues(inStream);
    if (err != VE_OK)
        Destroy();
    return err;
}

// Gives the slots made by the key section their starts, by walking the words in slot order; it
// must therefore run after the keys are read.
VError Dictionary::_ReadValues(VStream* inStream)
{
    uint32_t count = 0;
    VError err = inStream->Get(count);
    if (err != VE_OK)
        return err;
    std::vector<uint8_t> bytes;
    err = ReadBlockFromStream(inStream, uint64_t{count} * 2, bytes);
    if (err != VE_OK)
        return err;
    try {
        fWords.resize(count);
    } catch (const std::bad_alloc&) {
        return vThrowError(VE_MEMORY_FULL);
    }
    if (count > 0)
        std::memcpy(fWords.data(), bytes.data(), bytes.size());
    const bool swap = inStream->NeedSwap();
    uint32_t index = 0;
    for (auto& slot : fSlots) {
        if (index >= count)
            return vThrowError(VE_BAG_BAD_STORED_DATA);
        uint16_t* data = fWords.data() + index;
        const uint16_t kind = swap ? __builtin_bswap16(data[0]) : data[0];
        uint64_t size = 0;
        // Bytes left after this slot's kind word: at index 7 of 12 words, 4 words or 8 bytes. The
        // check above keeps the subtraction from wrapping.
        const uint64_t available = uint64_t{count - index - 1} * 2;
        // Measured while the data is still in stream order, so that nothing is swapped before its
        // size is known.
        if (!VPackedValue_VValueSingle::MeasureStoredData(kind, data + 1, available, swap, size))
            return vThrowError(VE_BAG_BAD_STORED_DATA);
        if (swap) {
            data[0] = kind;
            VValue::ValueInfoFromValueKind(kind)->ByteSwapPtr(data + 1, false);
        }
        slot.fWordIndex = index;
        // The same rounding as in _Pack, which lands on the next slot's kind word.
        index += static_cast<uint32_t>((size + 3) / 2);
    }
    // Words left over would be counted as part of the last slot, so the block must be used up
    // exactly.
    if (index != count)
        return vThrowError(VE_BAG_BAD_STORED_DATA);
    return VE_OK;
}

} // namespace qurn
