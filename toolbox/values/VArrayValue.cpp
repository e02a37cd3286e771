/*
 * Manages the memory block behind the typed arrays and the operations that need no knowledge of
 * the element kind. Changes of the count go through SetCount, Insert or Delete, which size the
 * block with ResizeBlock and call the virtual element hooks to release, shift or clear entries.
 * The block may be larger than the count needs, so fCount, not fDataSize, says which elements
 * exist. Sorting hands the arrays to MultiCriteriaQSort as ISortable objects, and the stream
 * helpers check a count before a subclass reads its elements.
 */
#include "VArrayValue.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "VMemory.h"
#include "VStream.h"

namespace qurn {

namespace {

constexpr int32_t kArrayTag = 'varr';
constexpr int64_t kMaxBlockBytes = std::numeric_limits<int32_t>::max();
// At most this many arrays are sorted in step.
constexpr int32_t kMaxSynchronized = 15;
// The first elements made for a stream of unknown size.
constexpr int32_t kFirstReadStep = 4096;

} // namespace

VArrayValue::~VArrayValue()
{
    // Only the raw bytes are freed. Overrides of DeleteElements can no longer be reached from a
    // base destructor, so a subclass with owned entries has to release them in its own.
    FreeBlock();
}

void VArrayValue::FreeBlock()
{
    VMemory::DisposePtr(fData);
    fData = nullptr;
    fDataSize = 0;
    fCount = 0;
}

// On failure the members keep their old values, so the array stays usable. An inClearFrom at or
// past inBytes clears nothing, which is how shrinking calls use it.
bool VArrayValue::ResizeBlock(int64_t inBytes, int64_t inClearFrom)
{
    if (inBytes < 0 || inBytes > kMaxBlockBytes)
        return false;
    if (inBytes == 0) {
        VMemory::DisposePtr(fData);
        fData = nullptr;
        fDataSize = 0;
        return true;
    }
    uint8_t* block = fData == nullptr ? static_cast<uint8_t*>(VMemory::NewPtr(static_cast<size_t>(inBytes), kArrayTag))
                                      : static_cast<uint8_t*>(VMemory::SetPtrSize(fData, static_cast<size_t>(inBytes)));
    if (block == nullptr)
        return false;
    // A new block has no old contents to keep, so all of it is cleared whatever the caller passed.
    if (fData == nullptr)
        inClearFrom = 0;
    if (inClearFrom < inBytes)
        std::memset(block + inClearFrom, 0, static_cast<size_t>(inBytes - inClearFrom));
    fData = block;
    fDataSize = static_cast<int32_t>(inBytes);
    return true;
}

bool VArrayValue::SetCount(int32_t inCount)
{
    const int32_t count = std::max(inCount, 0);
    if (count == fCount)
        return true;
    const int64_t bytes = BlockBytesFor(count);
    if (bytes > kMaxBlockBytes)
        return false;
    if (count < fCount) {
        // The entries must be released while the block still holds their pointers and fCount still
        // covers them.
        DeleteElements(count, fCount - count);
        // A block that cannot shrink stays as it is: the count alone matters.
        ResizeBlock(bytes, bytes);
        fCount = count;
        return true;
    }
    // Whatever lies past the old elements is cleared, even in a block that
    // was larger than they needed.
    if (!ResizeBlock(bytes, BlockBytesFor(fCount)))
        return false;
    fCount = count;
    return true;
}

bool VArrayValue::SetDataSize(int32_t inSize)
{
    if (inSize < 0 || inSize < BlockBytesFor(fCount))
        return false;
    if (inSize == fDataSize)
        return true;
    // Clearing starts at the old block size, not at the end of the elements: growing from 12 to 20
    // bytes clears bytes 12 to 19.
    return ResizeBlock(inSize, fDataSize);
}

bool VArrayValue::Insert(int32_t inPosition, int32_t inCount)
{
    if (inPosition < 1 || inPosition > static_cast<int64_t>(fCount) + 1 || inCount < 0)
        return false;
    if (static_cast<int64_t>(fCount) + inCount > std::numeric_limits<int32_t>::max())
        return false;
    if (inCount == 0)
        return true;
    const int32_t oldCount = fCount;
    // The count grows first because MoveElements and InitElements refuse ranges beyond fCount.
    if (!SetCount(oldCount + inCount))
        return false;
    // With 5 elements, Insert(2, 3) moves the 4 elements from index 1 to index 4 and then clears
    // indexes 1 to 3. When appending, the number to move is 0 and nothing is shifted.
    MoveElements(inPosition - 1, inPosition - 1 + inCount, oldCount - (inPosition - 1));
    // The move leaves the old bytes behind. Without this clear, an array of pointers would hold
    // the same entry in two slots.
    InitElements(inPosition - 1, inCount);
    return true;
}

void VArrayValue::Delete(int32_t inPosition, int32_t inCount)
{
    if (fData == nullptr || inPosition < 1 || inCount < 1 ||
        static_cast<int64_t>(inPosition) + inCount - 1 > fCount)
        return;
    const int32_t from = inPosition - 1;
    // Release, move and count must keep this order: the move overwrites the released slots, and
    // its range check needs the old count. With 6 elements, Delete(2, 2) releases indexes 1 and 2,
    // moves 3 elements from index 3 to index 1 and leaves a count of 4.
    DeleteElements(from, inCount);
    MoveElements(from + inCount, from, fCount - (from + inCount));
    fCount -= inCount;
    const int64_t bytes = BlockBytesFor(fCount);
    ResizeBlock(bytes, bytes);
}

void VArrayValue::MoveElements(int32_t inFrom, int32_t inTo, int32_t inCount)
{
    if (inFrom < 0 || inTo < 0 || inFrom == inTo || inCount < 1 || static_cast<int64_t>(inFrom) + inCount > fCount ||
        static_cast<int64_t>(inTo) + inCount > fCount || fData == nullptr)
        return;
    // Source and target may overlap, hence memmove. Bytes are moved as they are: no entry is
    // released or cloned.
    std::memmove(fData + static_cast<int64_t>(inTo) * fElemSize, fData + static_cast<int64_t>(inFrom) * fElemSize,
                 static_cast<size_t>(inCount) * fElemSize);
}

void VArrayValue::DeleteElements(int32_t, int32_t) {}

void VArrayValue::InitElements(int32_t inFrom, int32_t inCount)
{
    if (inFrom < 0 || inCount < 1 || static_cast<int64_t>(inFrom) + inCount > fCount || fData == nullptr)
        return;
    std::memset(fData + static_cast<int64_t>(inFrom) * fElemSize, 0, static_cast<size_t>(inCount) * fElemSize);
}

bool VArrayValue::Copy(const VArrayValue& inOther)
{
    if (&inOther == this)
        return true;
    // The array is emptied before the kinds are compared, so a refused copy leaves it empty too.
    // The self check above has to come first, or this would wipe the source.
    SetCount(0);
    if (inOther.GetValueInfo() != GetValueInfo() || inOther.fElemSize != fElemSize)
        return false;
    // The whole block is copied, including spare bytes beyond the count.
    const int32_t bytes = inOther.fDataSize;
    if (bytes > 0) {
        if (!ResizeBlock(bytes, bytes))
            return false;
        std::memcpy(fData, inOther.fData, static_cast<size_t>(bytes));
    }
    fCount = inOther.fCount;
    return true;
}

void VArrayValue::Sort(int32_t inFrom, int32_t inTo, uint8_t inDescending)
{
    if (inFrom < 1 || inFrom >= inTo || inTo > fCount)
        return;
    ISortable* sortables[2] = {this, nullptr};
    MultiCriteriaQSort(sortables, &inDescending, 1, inFrom - 1, inTo - 1);
}

void VArrayValue::Unsort()
{
    if (fCount < 2)
        return;
    uint8_t* data = LockAndGetData();
    int32_t q = fCount - 1;
    // For 6 elements the exchanged index pairs are 0 and 5, 2 and 2, then 4 and 5; q wraps from -1
    // back to 5 after the second.
    for (int32_t p = 0; p < fCount - 1; p += 2) {
        SwapElements(data, p, q);
        q -= 3;
        if (q < 0)
            q = fCount - 1;
    }
    UnlockData();
}

// Arguments after inFirst get no conversion, so callers must pass them as VArrayValue pointers and
// end the list with a null one. Arrays beyond the limit are ignored. In a longer array, the
// elements past the count of inFirst stay where they are.
void VArrayValue::SynchronizedSort(uint8_t inDescending, VArrayValue* inFirst, ...)
{
    if (inFirst == nullptr)
        return;
    ISortable* sortables[kMaxSynchronized + 1] = {inFirst};
    uint8_t descending[kMaxSynchronized];
    std::fill(descending, descending + kMaxSynchronized, inDescending);
    int32_t taken = 1;
    const int32_t count = inFirst->GetCount();
    bool fits = true;
    va_list others;
    va_start(others, inFirst);
    for (VArrayValue* next = va_arg(others, VArrayValue*); next != nullptr && taken < kMaxSynchronized;
         next = va_arg(others, VArrayValue*)) {
        // The sort exchanges the same indexes in each array, so a shorter one would be accessed
        // past its end.
        if (next->GetCount() < count)
            fits = false;
        sortables[taken++] = next;
    }
    va_end(others);
    sortables[taken] = nullptr;
    if (fits)
        MultiCriteriaQSort(sortables, descending, 1, 0, count - 1);
}

// ---- Appending ----

int32_t VArrayValue::AppendBoolean(bool inValue)
{
    // Like the other Append methods, this lets AppendOne insert a zero element and then calls the
    // setter with the new count as the position; the setter is not called if the insertion fails.
    return AppendOne([&](int32_t inPosition) { FromBoolean(inValue, inPosition); });
}

int32_t VArrayValue::AppendByte(int8_t inValue)
{
    return AppendOne([&](int32_t inPosition) { FromByte(inValue, inPosition); });
}

int32_t VArrayValue::AppendWord(int16_t inValue)
{
    return AppendOne([&](int32_t inPosition) { FromWord(inValue, inPosition); });
}

int32_t VArrayValue::AppendLong(int32_t inValue)
{
    return AppendOne([&](int32_t inPosition) { FromLong(inValue, inPosition); });
}

int32_t VArrayValue::AppendLong8(int64_t inValue)
{
    return AppendOne([&](int32_t inPosition) { FromLong8(inValue, inPosition); });
}

int32_t VArrayValue::AppendReal(double inValue)
{
    return AppendOne([&](int32_t inPosition) { FromReal(inValue, inPosition); });
}

int32_t VArrayValue::AppendFloat(const VFloat& inValue)
{
    return AppendOne([&](int32_t inPosition) { FromFloat(inValue, inPosition); });
}

int32_t VArrayValue::AppendDuration(const VDuration& inValue)
{
    return AppendOne([&](int32_t inPosition) { FromDuration(inValue, inPosition); });
}

int32_t VArrayValue::AppendTime(const VTime& inValue)
{
    return AppendOne([&](int32_t inPosition) { FromTime(inValue, inPosition); });
}

int32_t VArrayValue::AppendString(const VString& inValue)
{
    return AppendOne([&](int32_t inPosition) { FromString(inValue, inPosition); });
}

// ---- Stream forms ----

VError VArrayValue::ReadStreamCount(VStream* inStream, int64_t inMinBytes, int32_t& outCount)
{
    outCount = 0;
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    int32_t count = 0;
    if (inStream->Get(count) != VE_OK)
        return inStream->GetLastError();
    if (count < 0)
        return VE_INVALID_PARAMETER;
    // The product is formed in 64 bits, and outCount stays 0 until this check has passed, so a
    // caller cannot allocate for a refused count.
    if (inStream->CheckLengthToRead(static_cast<uint64_t>(count) * static_cast<uint64_t>(inMinBytes)) != VE_OK)
        return inStream->GetLastError();
    outCount = count;
    return VE_OK;
}

int32_t VArrayValue::ReadStep(VStream* inStream, int32_t inHave, int32_t inCount)
{
    const int32_t left = inCount - inHave;
    if (inStream->GetSizeLeft() >= 0)
        return left;
    // For 10000 elements from a stream of unknown size the steps are 4096, 4096 and 1808.
    return std::min(left, std::max(inHave, kFirstReadStep));
}

// Writes only what precedes the elements. ReadStreamCount starts at the count, so a header must
// have been consumed before it is called.
VError VArrayValue::WriteStreamHead(VStream* inStream, int32_t inParam) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    if (inParam == kArrayStreamWithHeader)
        inStream->Put(static_cast<int32_t>(GetValueKind()));
    return inStream->Put(fCount);
}

} // namespace qurn
