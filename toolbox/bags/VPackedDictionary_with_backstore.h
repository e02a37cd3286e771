// VPackedDictionary_with_backstore.h - the attribute store of a bag.
//
// Values live in one block of 16-bit words (kind word, then raw data in
// native order, padded to whole words), in slot order without gaps. A value
// becomes an object only when asked for, and the object is then cached in
// its slot. A cached object may differ from its words; the repack flag says
// so, and _Pack brings the words up to date before they leave (stream, copy).
#pragma once

#include <cstdint>
#include <vector>

#include "VPackedDictionary_base.h"
#include "VPackedValue_VValueSingle.h"

namespace qurn {

class VString;
class VValueSingle;

struct _VPackedDictionary_with_backstore_slot {
    uint32_t fKeyOffset;
    uint32_t fWordIndex;
    VValueSingle* fCached; // owned; null while the value lives only in the words
};

template <class POLICY>
class VPackedDictionary_with_backstore;

template <>
class VPackedDictionary_with_backstore<VPackedValue_VValueSingle>
    : public VPackedDictionary_base<_VPackedDictionary_with_backstore_slot> {
public:
    VPackedDictionary_with_backstore() = default;
    // Packs the source when needed (clearing its flag); the copy has no cached objects.
    VPackedDictionary_with_backstore(const VPackedDictionary_with_backstore& inOther);
    ~VPackedDictionary_with_backstore() override;

    // Replaces the value of the key, or appends it.
    void SetValue(const StPackedDictionaryKey& inKey, const VValueSingle& inValue);
    // Replaces the value of the key; false when the key is absent.
    bool SetExistingValue(const StPackedDictionaryKey& inKey, const VValueSingle& inValue);
    // Adds the key and value. A name is held once: when the key is already
    // present its value is replaced instead.
    void Append(const StPackedDictionaryKey& inKey, const VValueSingle& inValue);
    // Adds a key with inByteCount bytes of zero words and no kind; the new
    // slot index, or GetCount() on failure.
    size_t _Append(const StPackedDictionaryKey& inKey, uint32_t inByteCount);

    // The value object (owned by the dictionary, valid until the key changes)
    // or null when absent or of an unregistered kind.
    const VValueSingle* GetValue(const StPackedDictionaryKey& inKey) const;
    // The same; the caller may change the object, so the repack flag is set.
    VValueSingle* GetValue(const StPackedDictionaryKey& inKey);
    // Copies the value into outValue converting kinds; false when absent.
    bool GetValue(const StPackedDictionaryKey& inKey, VValueSingle& outValue) const;
    // The value of slot inIndex (1-based) and its name; out of range the name
    // is cleared and null answered.
    const VValueSingle* GetNthValue(int32_t inIndex, VString* outName) const;
    VValueSingle* GetNthValue(int32_t inIndex, VString* outName);

    void Clear(const StPackedDictionaryKey& inKey);
    // Empties the dictionary, deleting the cached objects.
    void Destroy();

    // Writes the cached objects back into the words.
    void _Pack() const;
    bool IsRepackNeeded() const { return fRepack; }
    void SetRepackNeeded() { fRepack = true; }

    // Key section, word count, words (brought into the stream's order).
    VError WriteToStream(VStream* inStream, bool inWithIndex) const;
    // Reads what WriteToStream wrote. Every value must be of a registered kind
    // and the values must fill the word count exactly; on failure the
    // dictionary is left empty and the error returned.
    VError ReadFromStream(VStream* inStream);

    // The word store, for inspection.
    const std::vector<uint16_t>& GetWords() const { return fWords; }

private:
    VValueSingle* _Materialize(size_t inIndex) const;
    uint32_t _SlotWordCount(size_t inIndex) const;
    void _DeleteCached();
    VError _ReadValues(VStream* inStream);
    void _SwapValues(bool inFromNative) const;

    mutable std::vector<uint16_t> fWords;
    mutable bool fRepack = false;
};

} // namespace qurn
