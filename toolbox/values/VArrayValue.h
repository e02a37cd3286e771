// VArrayValue.h - base of the typed arrays (kinds 100 to 109 and 111).
//
// An array holds a count of elements of one kind in one block of memory
// (tag 'varr'); bytes added to the block are always zero, so a new element is
// 0, false or a missing entry. Public positions run from 1 to the count; the
// block-level operations (MoveElements, DeleteElements, InitElements and
// those of ISortable) take 0-based indexes.
//
// Sizes are computed in 64 bits: a count whose block would not fit 2^31 - 1
// bytes is refused (SetCount, Insert and SetDataSize answer false and change
// nothing). Arrays record no error in the task's error context; their stream
// reads answer 100 (memory), 200 (fewer bytes than the form needs) or 3 (a
// count no array can have).
//
// One thread uses an array at a time; nothing takes a lock.
#pragma once

#include <cstdint>

#include "ISortable.h"
#include "VValueInfo.h"
#include "VValueMultiple.h"

namespace qurn {

class VStream;

constexpr ValueKind VK_ARRAY_BOOLEAN = 100;
constexpr ValueKind VK_ARRAY_BYTE = 101;
constexpr ValueKind VK_ARRAY_WORD = 102;
constexpr ValueKind VK_ARRAY_LONG = 103;
constexpr ValueKind VK_ARRAY_LONG8 = 104;
constexpr ValueKind VK_ARRAY_REAL = 105;
constexpr ValueKind VK_ARRAY_FLOAT = 106;
constexpr ValueKind VK_ARRAY_TIME = 107;
constexpr ValueKind VK_ARRAY_DURATION = 108;
constexpr ValueKind VK_ARRAY_STRING = 109;
constexpr ValueKind VK_ARRAY_IMAGE = 111;
// Pictures: a kind the host registers, not the toolbox.
constexpr ValueKind VK_IMAGE = 12;

// The write parameter that puts the 32-bit header 0x0000FFFF before an
// array's stream form.
constexpr int32_t kArrayStreamWithHeader = 'VVAL';

// The element a linear search looks for, compared with the value given.
enum CompareMethod : int32_t {
    CM_Equal = 0,
    CM_Smaller = 1,
    CM_SmallerOrEqual = 2,
    CM_BiggerOrEqual = -2,
    CM_Bigger = -1,
};

// Descriptor of an array kind: Generate and LoadFromPtr give an empty array.
template <class A, ValueKind K, class Element>
class VValueInfo_array : public VValueInfo_default<A, K> {
public:
    using ElementType = Element;
};

class VArrayValue : public VValueMultiple, public ISortable {
public:
    ~VArrayValue() override;

    // Empties the array.
    void Clear() override { SetCount(0); }
    // Arrays have no flat form: nothing is read or written.
    const void* LoadFromPtr(const void* inPtr, bool = false) override { return inPtr; }
    void* WriteToPtr(void* outPtr, bool = false, uint32_t = 0) const override { return outPtr; }
    bool CanBeEvaluated() const override { return true; }

    int32_t GetCount() const override { return fCount; }
    virtual ValueKind GetElemValueKind() const = 0;

    // Makes the array hold max(n, 0) elements: dropped entries are released,
    // added ones are zero. False, with nothing changed, when the block cannot
    // be had.
    virtual bool SetCount(int32_t inCount);
    // Inserts n zero elements before the position (count + 1 appends). False,
    // with nothing changed, for a position outside 1 ... count + 1, a negative
    // n, or without memory.
    virtual bool Insert(int32_t inPosition, int32_t inCount);
    // Removes elements position ... position + n - 1, releasing owned entries;
    // nothing happens unless the whole range lies in the array.
    virtual void Delete(int32_t inPosition, int32_t inCount);
    // The position of the first element from inStart on (toward the end or
    // toward 1) that meets the method against the value; -1 when none.
    virtual int32_t Find(const VValueSingle& inValue, int32_t inStart = 1, bool inForward = true,
                         CompareMethod inMethod = CM_Equal) const = 0;
    // Sorts positions from ... to (1 <= from < to <= count; otherwise nothing).
    virtual void Sort(int32_t inFrom, int32_t inTo, uint8_t inDescending = 0);
    // Rearranges the elements by a fixed pattern: with p from 0 up by 2 and q
    // from count - 1 down by 3 (wrapping to count - 1), elements p and q are
    // exchanged while p < count - 1.
    virtual void Unsort();
    // Stores the value converted to the element kind at the position.
    virtual void FromValue(const VValueSingle& inValue, int32_t inPosition) = 0;
    // Hands the element to the target's setter of the element kind.
    virtual void GetValue(VValueSingle& outValue, int32_t inPosition) const = 0;
    // A new single value of the element kind holding the element; the caller owns it.
    virtual VValueSingle* CloneValue(int32_t inPosition) const = 0;
    // Replaces the elements by a copy of another array of the same kind
    // (owned entries are cloned). False, leaving this array empty, for an
    // array of another kind or without memory.
    virtual bool Copy(const VArrayValue& inOther);
    uint8_t* LockAndGetData() const override { return fData; }
    void UnlockData() const override {}
    // Block-level moves and clears, 0-based; nothing happens for a range
    // outside the count.
    virtual void MoveElements(int32_t inFrom, int32_t inTo, int32_t inCount);
    // Releases the owned entries of the range (nothing for plain numbers).
    virtual void DeleteElements(int32_t inFrom, int32_t inCount);
    virtual void InitElements(int32_t inFrom, int32_t inCount);

    bool ValidIndex(int32_t inPosition) const { return inPosition >= 1 && inPosition <= fCount; }
    int32_t GetDataSize() const { return fDataSize; }
    // Resizes the block to exactly inSize bytes, clearing added bytes; the
    // count stays. False for a size below what the count needs, or without
    // memory.
    bool SetDataSize(int32_t inSize);
    void Destroy() { SetCount(0); }

    // Inserts one element at the end and sets it with the setter of the
    // type; answers the new count, or the old one (nothing written) when the
    // element cannot be added.
    int32_t AppendBoolean(bool inValue);
    int32_t AppendByte(int8_t inValue);
    int32_t AppendWord(int16_t inValue);
    int32_t AppendLong(int32_t inValue);
    int32_t AppendLong8(int64_t inValue);
    int32_t AppendReal(double inValue);
    int32_t AppendFloat(const VFloat& inValue);
    int32_t AppendDuration(const VDuration& inValue);
    int32_t AppendTime(const VTime& inValue);
    int32_t AppendString(const VString& inValue);

    // Sorts inFirst by its elements and gives every further array (up to a
    // null pointer; at most 15 arrays in all) the same permutation. Nothing
    // happens when one of them has fewer elements than inFirst.
    static void SynchronizedSort(uint8_t inDescending, VArrayValue* inFirst, ...);

protected:
    explicit VArrayValue(int32_t inElemSize) : fElemSize(inElemSize) {}
    // The copy is made by the member's copy constructor through Copy.
    VArrayValue(const VArrayValue& inOther) : VValueMultiple(inOther), ISortable(), fElemSize(inOther.fElemSize) {}

    // The count of a stream form, read and checked: a negative count answers
    // 3, a count whose inMinBytes-per-element form the stream cannot still
    // deliver answers 200; answers the stream's error otherwise.
    static VError ReadStreamCount(VStream* inStream, int64_t inMinBytes, int32_t& outCount);
    // How many elements to add next while reading inCount of them, inHave
    // read: all at once when the stream knows its size (checked before),
    // else growing with what has arrived, so a claimed count allocates at
    // most twice what came.
    static int32_t ReadStep(VStream* inStream, int32_t inHave, int32_t inCount);
    // The header of the "VVAL" write parameter and the count.
    VError WriteStreamHead(VStream* inStream, int32_t inParam) const;

    // Inserts one element at the end and hands its position to inSet; the
    // new count, or the old one when the element cannot be added.
    template <class Set>
    int32_t AppendOne(Set inSet)
    {
        if (!Insert(fCount + 1, 1))
            return fCount;
        inSet(fCount);
        return fCount;
    }

    // The bytes of the block that holds inCount elements.
    virtual int64_t BlockBytesFor(int32_t inCount) const { return static_cast<int64_t>(fElemSize) * inCount; }
    // Frees the block; the count becomes 0 (owned entries must be released before).
    void FreeBlock();
    // Resizes the block to inBytes, clearing bytes from inClearFrom on; false
    // without memory (the old block then stays).
    bool ResizeBlock(int64_t inBytes, int64_t inClearFrom);

    int32_t fElemSize;
    int32_t fCount = 0;
    uint8_t* fData = nullptr;
    int32_t fDataSize = 0;
};

} // namespace qurn
